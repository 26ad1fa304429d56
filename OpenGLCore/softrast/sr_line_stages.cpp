// The line stages and the drivers of the line stage list.
#include <cmath>

#include "OpenGLCore/softrast/sr_line.h"
#include "OpenGLCore/softrast/sr_color.h"
#include "OpenGLCore/softrast/sr_span.h"
#include "OpenGLCore/softrast/sr_stencil.h"

namespace {

// spanLength is signed: a negative value counts as an empty run and one above kSoftSpanCapacity is
// cut to it, so the loops and copies sized here never pass that many pixels.
uint32_t Length(const SoftSpanWork& w) {
    return w.spanLength < 0 ? 0u : w.spanLength > int32_t(kSoftSpanCapacity) ? kSoftSpanCapacity : uint32_t(w.spanLength);
}

// Runs `test(i, x, y, carry)` along the run (the live pixels when masked;
// carry: the step that led to pixel i). Failing pixels lose their mask
// bit; the return is a stage's.
template <bool Masked, typename Test>
uint8_t AlongRun(GlContext* ctx, Test test) {
    SoftRasterState* s = SoftState(ctx);
    SoftSpanWork& w = s->work;
    const uint32_t n = Length(w);
    uint32_t* mask = SoftSpanMask(s);
    // An unmasked stage begins with every pixel live, so that a failing test only has to clear
    // bits and the stages after it can go on masked.
    if (!Masked) SoftFillMask(mask, n);
    SoftLineCursor c(w.lineWalk);
    bool failed = false, carry = false;
    for (uint32_t i = 0; i < n; ++i) {
        // The cursor moves before the mask is looked at: dead pixels must still take their step,
        // or the error term and the position of each later live pixel would be wrong.
        if (i) carry = c.Next();
        if (Masked && !SoftMaskBit(mask, i)) continue;
        if (!test(i, c.x, c.y, carry)) {
            SoftClearMaskBit(mask, i);
            failed = true;
        }
    }
    // The result depends on the form. Masked, 1 means that no pixel is left. Unmasked, 0 means
    // that all passed and the mask can be ignored, while 1 means that the mask now counts, with
    // spanRejected set as well when nothing survived.
    if (Masked) return SoftMaskEmpty(mask, n) ? 1 : 0;
    if (!failed) return 0;
    if (SoftMaskEmpty(mask, n)) w.spanRejected = 1;
    return 1;
}

bool InClip(const GlContext* ctx, int32_t x, int32_t y) {
    const int32_t* r = ctx->xform.clip_rect;
    return x >= r[0] && x < r[2] && y >= r[1] && y < r[3];
}

// The stencil value has no storage of its own: it is one byte inside the depth pixel, so a
// bitOffset of 24 selects byte 3 of that pixel.
uint8_t* StencilByte(const SoftStencilBuffer* st, int32_t x, int32_t y) {
    return SoftPixelAddress(st->depth->loc, x, y) + st->bitOffset / 8;
}

template <bool Masked>
uint8_t RectTest(GlContext* ctx) {
    SoftRasterState* s = SoftState(ctx);
    const SoftLineWalk& w = s->work.lineWalk;
    const uint32_t n = Length(s->work);
    // Only the unmasked form takes the shortcut. It returns 0 without filling the mask, which an
    // unmasked result of 0 allows.
    if (!Masked && n && InClip(ctx, w.x, w.y)) {
        // Both ends inside: so is every pixel between them.
        const int64_t last = int64_t(n) - 1;
        // The position reached if each of the steps were a carry step, computed in 64 bits so that
        // a long run cannot overflow.
        const int64_t cx = w.x + last * w.dxCarry, cy = w.y + last * w.dyCarry;
        int64_t inc = w.errorInc, err = w.error;
        // A negative increment carries when the error borrows below zero. Mirroring the error
        // turns those borrows into ordinary overflows: error 0 with increment -1 becomes
        // 0x7FFFFFFF with 1, which carries on the first step just as the cursor does.
        if (inc < 0) inc = -inc, err = 0x7FFFFFFF - err;
        // The number of carry steps in closed form, since each one takes 2^31 off the error. With
        // error and increment both 0x40000000 and three steps the sum is 2^32, so k is 2; the
        // cursor carries on steps one and three.
        const int64_t k = (last * inc + err) >> 31;
        // The real last pixel: k carry steps and the remaining plain ones, whose order does not
        // matter to the sum.
        const int64_t tx = w.x + k * w.dxCarry + (last - k) * w.dx, ty = w.y + k * w.dyCarry + (last - k) * w.dy;
        auto inside = [ctx](int64_t x, int64_t y) {
            const int32_t* r = ctx->xform.clip_rect;
            return x >= r[0] && x < r[2] && y >= r[1] && y < r[3];
        };
        if (inside(cx, cy) || inside(tx, ty)) return 0;
    }
    return AlongRun<Masked>(ctx, [ctx](uint32_t, int32_t x, int32_t y, bool) { return InClip(ctx, x, y); });
}

template <bool Masked>
uint8_t StencilTest(GlContext* ctx) {
    SoftRasterState* s = SoftState(ctx);
    const SoftStencilBuffer* st = SoftStencilRecord(ctx);
    // The number picks the table: 0 holds the test result, 1 the byte to store on stencil failure,
    // 2 the one on depth failure and 3 the one on a pass.
    const uint8_t* test = __glSoftStencilTable(s, 0);
    const uint8_t* fail = __glSoftStencilTable(s, 1);
    return AlongRun<Masked>(ctx, [&](uint32_t, int32_t x, int32_t y, bool) {
        uint8_t* b = StencilByte(st, x, y);
        // The test looks at the masked value, but the operation tables are indexed by the whole
        // stored byte. The failure value is written here because the pixel leaves the mask and the
        // later stages skip it.
        if (test[*b & st->valueMask]) return true;
        *b = fail[*b];
        return false;
    });
}

template <bool Masked>
uint8_t StencilPass(GlContext* ctx) {
    SoftRasterState* s = SoftState(ctx);
    const SoftStencilBuffer* st = SoftStencilRecord(ctx);
    const uint8_t* pass = __glSoftStencilTable(s, 3);
    // The lambda passes every pixel, so no mask bit is lost and the stage reports 0 whatever
    // AlongRun returns.
    AlongRun<Masked>(ctx, [&](uint32_t, int32_t x, int32_t y, bool) {
        uint8_t* b = StencilByte(st, x, y);
        *b = pass[*b];
        return true;
    });
    return 0;
}

// Depth test along the run; Ops: the stencil byte follows the result.
template <bool Masked, bool Ops>
uint8_t DepthTest(GlContext* ctx) {
    SoftRasterState* s = SoftState(ctx);
    const SoftDepthBuffer* z = SoftDepthRecord(ctx);
    const SoftDepthWalk d = SoftDepthWalk::Of(z, s->work);
    const SoftStencilBuffer* st = Ops ? SoftStencilRecord(ctx) : nullptr;
    const uint8_t* pass = Ops ? __glSoftStencilTable(s, 3) : nullptr;
    const uint8_t* zfail = Ops ? __glSoftStencilTable(s, 2) : nullptr;
    const SoftDepthTestPtrFn test = s->depthTestPtrFn;
    return AlongRun<Masked>(ctx, [&](uint32_t i, int32_t x, int32_t y, bool) {
        // Never beyond the buffers, whatever the stages before did.
        if (!InClip(ctx, x, y)) return false;
        const bool ok = test(ctx, d.Value(i), SoftPixelAddress(z->loc, x, y)) != 0;
        // Both outcomes update the stencil, so this has to happen before the pixel is dropped for
        // failing. A pixel outside the clip rectangle has already returned, with depth and stencil
        // untouched.
        if (Ops) {
            uint8_t* b = StencilByte(st, x, y);
            *b = ok ? pass[*b] : zfail[*b];
        }
        return ok;
    });
}

template <bool Masked>
uint8_t Coverage(GlContext* ctx) {
    SoftRasterState* s = SoftState(ctx);
    const SoftLineAAValues& v = s->work.lineAA;
    // Half the width less half a pixel: up to this distance from the centre line a pixel is fully
    // covered, and over the next whole pixel the coverage falls to 0.
    const float h = SoftLineWidth(ctx) * 0.5f - 0.5f;
    const float len = v.length;
    const bool stipple = (s->modeWord & kModeLineStipple) != 0;
    const uint32_t pattern = ctx->state.raster.stipple_pattern;
    float* colors = SoftSpanColors(s, 0);
    float a = v.along, c = v.across;
    return AlongRun<Masked>(ctx, [&](uint32_t i, int32_t, int32_t, bool carry) {
        if (i) {
            a += carry ? v.alongCarry : v.alongStep;
            c += carry ? v.acrossCarry : v.acrossStep;
        }
        // With width 3, h is 1, so a pixel 1.25 across gets 1 - 1.25 + 1 = 0.75. Beyond h + 1 the
        // value is negative and the pixel is dropped.
        float e = c > h ? h - c + 1.0f : c < -h ? h + c + 1.0f : 1.0f;
        if (e < 0.0f) return false;
        // The ends fade over one pixel centred on the end point: with length 10, a pixel at 9.75
        // keeps 0.75. Below 0.5 only the ramp of the start applies, so at most one of the two
        // factors is used.
        if (a >= 0.5f && a > len - 0.5f) e *= len - 0.5f - a + 1.0f;
        if (a < 0.5f) e *= a + 0.5f;
        if (e < 0.0f) return false;
        if (stipple) {
            // The stipple is filtered rather than switched: the two neighbouring pattern bits are
            // weighted by the fraction. With a scale of 1 and g = 2.25, bit 2 counts 0.75 and bit
            // 3 counts 0.25. Masking with 15 repeats the 16-bit pattern.
            const float g = v.stippleOffset + (a > 0.5f ? a : 0.5f);
            const float fi = std::floor(g), f = g - fi;
            const uint32_t b0 = (pattern >> (uint32_t(SoftTrunc(fi * v.stippleScale)) & 15)) & 1;
            const uint32_t b1 = (pattern >> (uint32_t(SoftTrunc((fi + 1.0f) * v.stippleScale)) & 15)) & 1;
            e *= float(b0) * (1.0f - f) + float(b1) * f;
        }
        // Written as a negation so that a NaN is rejected together with zero.
        if (!(e > 0.0f)) return false;
        // Coverage goes into alpha alone; red, green and blue stay as they were.
        colors[4 * i + 3] *= e;
        return true;
    });
}

template <bool Masked>
uint8_t Store(GlContext* ctx) {
    SoftRasterState* s = SoftState(ctx);
    SoftColorBuffer* c = s->work.spanColorBuffer;
    // Without a record or a store function the stage does nothing and lets the list go on.
    if (!c || !c->store) return 0;
    const float* colors = SoftSpanColors(s, 0);
    AlongRun<Masked>(ctx, [&](uint32_t i, int32_t x, int32_t y, bool) {
        SoftFragment f{x, y, 0, {colors[4 * i], colors[4 * i + 1], colors[4 * i + 2], colors[4 * i + 3]}};
        c->store(ctx, c, &f);
        return true;
    });
    return 0;
}

// A channel rounded to the nearest integer (ties to even) and kept inside
// its field, so a value a hair above the maximum never spills into the
// neighbouring channel.
inline uint32_t Round16(float v, uint32_t top) {
    const float r = std::nearbyint(v);
    // The negated comparison also sends NaN to 0, so the cast below only sees positive values.
    // With a top of 31, 31.6 rounds to 32 and comes back as 31.
    if (!(r > 0.0f)) return 0;
    return r >= float(top) ? top : uint32_t(r);
}

// How Store16 gets its colour: kFlat uses the first pixel's for the whole run, kEach reads one per
// pixel, and kDither adds a position-dependent offset to that before rounding.
enum class Colors { kFlat, kEach, kDither };

template <bool Masked, Colors Mode>
uint8_t Store16(GlContext* ctx) {
    SoftRasterState* s = SoftState(ctx);
    SoftColorBuffer* c = s->work.spanColorBuffer;
    if (!c) return 0;
    const float* colors = SoftSpanColors(s, 0);
    // The largest value of each field: mask 0xF800 with shift 11 gives 31.
    const uint32_t top[3] = {c->mask[0] >> c->shift[0], c->mask[1] >> c->shift[1], c->mask[2] >> c->shift[2]};
    AlongRun<Masked>(ctx, [&](uint32_t i, int32_t x, int32_t y, bool) {
        const float* col = Mode == Colors::kFlat ? colors : colors + 4 * i;
        // The offset repeats every four pixels both ways: x = 5, y = 2 reads entry 9.
        const float d = Mode == Colors::kDither ? __glDitherOffsets[((y & 3) << 2) | (x & 3)] : 0.0f;
        const uint16_t p = uint16_t((Round16(col[0] + d, top[0]) << c->shift[0]) |
                                    (Round16(col[1] + d, top[1]) << c->shift[1]) |
                                    (Round16(col[2] + d, top[2]) << c->shift[2]));
        std::memcpy(SoftPixelAddress(c->loc, x, y), &p, 2);
        return true;
    });
    return 0;
}

template <bool Masked>
uint8_t WidePasses(GlContext* ctx) {
    SoftRasterState* s = SoftState(ctx);
    SoftSpanWork& w = s->work;
    // One mask word holds 32 pixels, so a run of 33 needs two.
    const uint32_t words = (Length(w) + 31) >> 5;
    uint32_t* mask = SoftSpanMask(s);
    // The stages clear bits as pixels fail, so the incoming mask is kept and put back before each
    // later pass; otherwise a pixel failing in one row would be missing from the next.
    if (Masked) std::memcpy(w.passMask, mask, words * 4);
    const SoftLineWalk start = w.lineWalk;
    for (int32_t pass = 0; pass < w.widthPasses; ++pass) {
        if (Masked && pass) std::memcpy(mask, w.passMask, words * 4);
        w.spanRejected = 0;
        bool masked = Masked;
        // The repeated part ends before the colour stage index; the buffer driver does the rest.
        // `masked` starts as this driver's form, may be changed by the stages, and then picks the
        // matching driver.
        if (__glSoftRunStages(ctx, s->lineStages, s->lineStagesMasked, s->lineStageFirst, s->lineColorStageIndex,
                              &masked))
            masked ? s->lineBufferDriverMasked(ctx) : s->lineBufferDriver(ctx);
        // Each pass moves the whole walk one pixel across the major axis: an x-major line of three
        // passes starting at y = 10 covers rows 10, 11 and 12.
        if (w.lineWalk.yMajor) ++w.lineWalk.x;
        else ++w.lineWalk.y;
    }
    // The walk and the rejection flag belong to the whole run, so the shift, or a last pass that
    // lost all its pixels, must not be left behind.
    w.lineWalk = start;
    w.spanRejected = 0;
    return 0;
}

template <bool Masked>
uint8_t FrontAndBack(GlContext* ctx) {
    SoftRasterState* s = SoftState(ctx);
    SoftSpanWork& w = s->work;
    const uint32_t n = Length(w);
    float* colors = SoftSpanColors(s, 0);
    uint32_t* mask = SoftSpanMask(s);
    // The stages from the colour index on may change the colours and the mask, so the second
    // buffer has to start from the same input as the first.
    std::memcpy(w.saveColors, colors, size_t(n) * 4 * sizeof(float));
    if (Masked) std::memcpy(w.saveMask, mask, ((n + 31) >> 5) * 4);
    const uint32_t slots[2] = {kSoftSlotFront, kSoftSlotBack};
    for (int k = 0; k < 2; ++k) {
        if (k) {
            std::memcpy(colors, w.saveColors, size_t(n) * 4 * sizeof(float));
            if (Masked) std::memcpy(mask, w.saveMask, ((n + 31) >> 5) * 4);
        }
        w.spanColorBuffer = SoftRecord<SoftColorBuffer>(ctx->draw_drawable, slots[k]);
        w.spanRejected = 0;
        bool masked = Masked;
        // Only the colour part of the list is repeated; the tests before it have run once for both
        // buffers.
        __glSoftRunStages(ctx, s->lineStages, s->lineStagesMasked, s->lineColorStageIndex, s->lineStageCount, &masked);
    }
    w.spanRejected = 0;
    return 0;
}

}  // namespace

uint8_t __glSoftLineStipple(GlContext* ctx) {
    SoftSpanWork& w = SoftState(ctx)->work;
    const uint32_t pattern = ctx->state.raster.stipple_pattern;
    const uint32_t repeat = ctx->state.raster.stipple_factor ? ctx->state.raster.stipple_factor : 1;
    // Only an unmasked form exists, because the counter has to advance on every pixel. The bit and
    // count live in the work record, so the next run continues the pattern. From bit 0, factor 2
    // and pattern 0x0005 give two pixels on, two off, two on, then off.
    return AlongRun<false>(ctx, [&](uint32_t, int32_t, int32_t, bool) {
        const bool on = (pattern >> w.stippleBit) & 1;
        if (++w.stippleCount >= repeat) w.stippleCount = 0, w.stippleBit = (w.stippleBit + 1) & 15;
        return on;
    });
}

uint8_t __glSoftLineRectTest(GlContext* ctx) { return RectTest<false>(ctx); }
uint8_t __glSoftLineRectTestMasked(GlContext* ctx) { return RectTest<true>(ctx); }
uint8_t __glSoftLineStencilTest(GlContext* ctx) { return StencilTest<false>(ctx); }
uint8_t __glSoftLineStencilTestMasked(GlContext* ctx) { return StencilTest<true>(ctx); }
uint8_t __glSoftLineStencilPassOp(GlContext* ctx) { return StencilPass<false>(ctx); }
uint8_t __glSoftLineStencilPassOpMasked(GlContext* ctx) { return StencilPass<true>(ctx); }
uint8_t __glSoftLineDepthStencilOp(GlContext* ctx) { return DepthTest<false, true>(ctx); }
uint8_t __glSoftLineDepthStencilOpMasked(GlContext* ctx) { return DepthTest<true, true>(ctx); }
uint8_t __glSoftLineDepthTest(GlContext* ctx) { return DepthTest<false, false>(ctx); }
uint8_t __glSoftLineDepthTestMasked(GlContext* ctx) { return DepthTest<true, false>(ctx); }
uint8_t __glSoftLineCoverage(GlContext* ctx) { return Coverage<false>(ctx); }
uint8_t __glSoftLineCoverageMasked(GlContext* ctx) { return Coverage<true>(ctx); }
uint8_t __glSoftLineStore(GlContext* ctx) { return Store<false>(ctx); }
uint8_t __glSoftLineStoreMasked(GlContext* ctx) { return Store<true>(ctx); }
uint8_t __glSoftLineStore16Dither(GlContext* ctx) { return Store16<false, Colors::kDither>(ctx); }
uint8_t __glSoftLineStore16DitherMasked(GlContext* ctx) { return Store16<true, Colors::kDither>(ctx); }
uint8_t __glSoftLineStore16(GlContext* ctx) { return Store16<false, Colors::kEach>(ctx); }
uint8_t __glSoftLineStore16Masked(GlContext* ctx) { return Store16<true, Colors::kEach>(ctx); }
uint8_t __glSoftLineStore16Flat(GlContext* ctx) { return Store16<false, Colors::kFlat>(ctx); }
uint8_t __glSoftLineStore16FlatMasked(GlContext* ctx) { return Store16<true, Colors::kFlat>(ctx); }
uint8_t __glSoftLineWidePasses(GlContext* ctx) { return WidePasses<false>(ctx); }
uint8_t __glSoftLineWidePassesMasked(GlContext* ctx) { return WidePasses<true>(ctx); }
uint8_t __glSoftLineFrontAndBack(GlContext* ctx) { return FrontAndBack<false>(ctx); }
uint8_t __glSoftLineFrontAndBackMasked(GlContext* ctx) { return FrontAndBack<true>(ctx); }
