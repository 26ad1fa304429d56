/*
 * Pushes one span through an ordered list of stages that share the work record, the colour arrays
 * and a bit mask in the raster state. Tests clear mask bits, the colour and texture stages fill or
 * change the colours, and the store hands the result to the colour buffer's own function. Return
 * values steer the driver: a plain form returns 1 when it has built a mask or rejected the span, a
 * masked form returns 1 when the run should stop. Colour and texture interpolants are stepped in
 * local copies, so the record keeps describing the first pixel.
 */
#include "OpenGLCore/softrast/sr_span.h"

#include "OpenGLCore/core/gl_enums.h"
#include "OpenGLCore/softrast/sr_color.h"
#include "OpenGLCore/softrast/sr_depth.h"
#include "OpenGLCore/softrast/sr_stencil.h"
#include "OpenGLCore/softrast/sr_validate.h"

namespace {

// Every loop over the span takes its count from here, which keeps it within the span arrays: a
// negative length counts as 0, a longer one as the capacity.
uint32_t Length(const SoftSpanWork& w) {
    return w.spanLength < 0 ? 0u : w.spanLength > int32_t(kSoftSpanCapacity) ? kSoftSpanCapacity : uint32_t(w.spanLength);
}

// The return of a stage that tested every pixel: 0 when none failed, 1
// when some did (all: spanRejected set too); masked: 1 when none is left.
uint8_t Verdict(SoftSpanWork& w, const uint32_t* mask, uint32_t n, bool masked, bool failed) {
    if (masked) return SoftMaskEmpty(mask, n) ? 1 : 0;
    if (!failed) return 0;
    if (SoftMaskEmpty(mask, n)) w.spanRejected = 1;
    return 1;
}

// Runs `test(i)` for the span's pixels (the live ones when masked); a
// pixel that fails loses its mask bit. The unmasked form builds the mask.
template <bool Masked, typename Test>
uint8_t EachPixel(GlContext* ctx, Test test) {
    SoftRasterState* s = SoftState(ctx);
    SoftSpanWork& w = s->work;
    const uint32_t n = Length(w);
    uint32_t* mask = SoftSpanMask(s);
    // The loop below only clears bits, so the mask has to start with every pixel live.
    if (!Masked) SoftFillMask(mask, n);
    bool failed = false;
    for (uint32_t i = 0; i < n; ++i) {
        // Pixels already rejected must not reach the test, because some tests also update the
        // stencil byte.
        if (Masked && !SoftMaskBit(mask, i)) continue;
        if (!test(i)) {
            SoftClearMaskBit(mask, i);
            failed = true;
        }
    }
    return Verdict(w, mask, n, Masked, failed);
}

uint8_t* StencilStart(GlContext* ctx) { return SoftState(ctx)->work.spanStencilAddr; }

// Depth test over the span; Ops: the stencil byte follows the result.
template <bool Masked, bool Ops>
uint8_t DepthStage(GlContext* ctx) {
    SoftRasterState* s = SoftState(ctx);
    const SoftDepthBuffer* z = SoftDepthRecord(ctx);
    const SoftDepthWalk d = SoftDepthWalk::Of(z, s->work);
    uint8_t* p = s->work.spanDepthAddr;
    const int32_t size = z->loc.bytesPerPixel;
    const SoftStencilBuffer* st = SoftStencilRecord(ctx);
    uint8_t* sp = Ops ? StencilStart(ctx) : nullptr;
    // Stencil bytes are stepped by the depth record's pixel size, not by one byte.
    const int32_t ssize = Ops ? st->depth->loc.bytesPerPixel : 0;
    const uint8_t* pass = Ops ? __glSoftStencilTable(s, 3) : nullptr;
    const uint8_t* zfail = Ops ? __glSoftStencilTable(s, 2) : nullptr;
    const SoftDepthTestPtrFn test = s->depthTestPtrFn;
    // The depth result picks the table, and the old stencil byte indexes it to give the new one.
    // This has to happen inside the test, as a pixel that fails depth is dropped from the mask and
    // no later stage would update it.
    return EachPixel<Masked>(ctx, [&](uint32_t i) {
        const bool ok = test(ctx, d.Value(i), p + ptrdiff_t(i) * size) != 0;
        if (Ops) {
            uint8_t* b = sp + ptrdiff_t(i) * ssize;
            *b = ok ? pass[*b] : zfail[*b];
        }
        return ok;
    });
}

template <bool Masked>
uint8_t StencilTestStage(GlContext* ctx) {
    SoftRasterState* s = SoftState(ctx);
    const SoftStencilBuffer* st = SoftStencilRecord(ctx);
    uint8_t* sp = StencilStart(ctx);
    const int32_t size = st->depth->loc.bytesPerPixel;
    const uint8_t* test = __glSoftStencilTable(s, 0);
    const uint8_t* fail = __glSoftStencilTable(s, 1);
    const uint32_t vm = Masked ? ctx->state.raster.stencil_effective.front.value_mask : 0xFFu;
    // Only failing pixels are updated here, since they leave the mask at once. The byte of a
    // passing pixel is left for a later stage, which knows the depth result or applies the pass
    // table.
    return EachPixel<Masked>(ctx, [&](uint32_t i) {
        uint8_t* b = sp + ptrdiff_t(i) * size;
        if (test[*b & vm]) return true;
        *b = fail[*b];
        return false;
    });
}

// Applies the pass table without testing anything, so it returns 0 and never changes the mask.
template <bool Masked>
uint8_t StencilPassStage(GlContext* ctx) {
    SoftRasterState* s = SoftState(ctx);
    const SoftStencilBuffer* st = SoftStencilRecord(ctx);
    uint8_t* sp = StencilStart(ctx);
    const int32_t size = st->depth->loc.bytesPerPixel;
    const uint8_t* pass = __glSoftStencilTable(s, 3);
    const uint32_t n = Length(s->work);
    const uint32_t* mask = SoftSpanMask(s);
    for (uint32_t i = 0; i < n; ++i) {
        if (Masked && !SoftMaskBit(mask, i)) continue;
        uint8_t* b = sp + ptrdiff_t(i) * size;
        *b = pass[*b];
    }
    return 0;
}

template <bool Masked>
uint8_t AlphaStage(GlContext* ctx) {
    SoftRasterState* s = SoftState(ctx);
    const float* c = SoftSpanColors(s, 0);
    const uint8_t* table = s->alphaTable;
    // Without a table every pixel fails. The index comes from the fourth component of colour set
    // 0, so that set must be filled before this stage.
    return EachPixel<Masked>(ctx, [&](uint32_t i) { return table && table[__glSoftAlphaIndex(s, c[4 * i + 3])] != 0; });
}

template <bool Masked>
uint8_t StippleStage(GlContext* ctx) {
    SoftRasterState* s = SoftState(ctx);
    SoftSpanWork& w = s->work;
    // Turns the row so that bit 0 belongs to the span's first pixel: at spanX = 35 the rotation is
    // 3 and column 3 moves to bit 0. A rotation of 0 is skipped because a shift by 32 is
    // undefined. The pattern repeats every 32 pixels, so one word serves the whole mask.
    const uint32_t rot = uint32_t(w.spanX) & 31;
    uint32_t word = __glSoftStippleRow(ctx, w.spanY);
    if (rot) word = (word >> rot) | (word << (32 - rot));
    const uint32_t n = Length(w);
    uint32_t* mask = SoftSpanMask(s);
    if (!word) {
        w.spanRejected = 1;
        return 1;
    }
    for (uint32_t k = 0; k < (n + 31) >> 5; ++k) mask[k] = Masked ? mask[k] & word : word;
    if (Masked && SoftMaskEmpty(mask, n)) {
        w.spanRejected = 1;
        return 1;
    }
    // The plain form has written a mask even if no pixel was lost, so it always reports 1 here to
    // switch the driver to the masked list.
    return Masked ? 0 : 1;
}

template <bool Masked>
uint8_t TextureStage(GlContext* ctx) {
    SoftRasterState* s = SoftState(ctx);
    SoftSpanWork& w = s->work;
    const uint32_t units = SoftTexturingUnits(s);
    if (!units) return 0;
    const uint32_t n = Length(w);
    float* colors = SoftSpanColors(s, 0);
    const uint32_t* mask = SoftSpanMask(s);
    float run[kSoftTexUnits][5];
    // Works on a copy, so a second run over the same span starts from the same values.
    std::memcpy(run, w.texInterp, sizeof run);
    for (uint32_t i = 0; i < n; ++i) {
        float pre[4];
        float* color = colors + 4 * i;
        std::memcpy(pre, color, sizeof pre);
        const bool live = !Masked || SoftMaskBit(mask, i);
        for (uint32_t u = 0; u < kSoftTexUnits; ++u) {
            if (!(units & (1u << u))) continue;
            float* v = run[u];
            int32_t qbits;
            std::memcpy(&qbits, &v[3], 4);
            SoftTexFragment& f = s->texUnits[u].texFragment;
            f.texelCached = 0;
            // Compared as a signed integer, the bits of a zero, negative or extremely small q fall
            // at or below the limit, so no reciprocal is taken of them. Rejected pixels get zero
            // coordinates too, but their interpolants still advance below to keep later pixels in
            // step.
            if (live && qbits > 0x3FFFFE) {
                const float k = 1.0f / v[3];
                f.s = v[0] * k, f.t = v[1] * k, f.r = v[2] * k, f.rhoSq = v[4] * k;
            } else {
                f.s = f.t = f.r = f.rhoSq = 0.0f;
            }
            const float* dx = w.texGradients[u].dx;
            for (int c = 0; c < 5; ++c) v[c] += dx[c];
        }
        // Sampling waits until every unit's texFragment is set, so a sampler that looks at another
        // unit finds this pixel's values there.
        for (uint32_t u = 0; u < kSoftTexUnits; ++u) {
            if (!(units & (1u << u))) continue;
            SoftTexUnit& t = s->texUnits[u];
            const float coords[3] = {t.texFragment.s, t.texFragment.t, t.texFragment.r};
            t.texSampleFn(ctx, color, pre, coords, t.texFragment.rhoSq, u);
        }
    }
    return 0;
}

template <bool Masked>
uint8_t StoreStage(GlContext* ctx) {
    SoftRasterState* s = SoftState(ctx);
    SoftSpanWork& w = s->work;
    SoftColorBuffer* c = w.spanColorBuffer;
    if (!c) return 0;
    // The store function receives only the context, so the span has to be described in the state
    // before the call.
    s->span = SoftSpan{w.spanX, w.spanY, Length(w), SoftSpanColors(s, 0), SoftSpanMask(s), c};
    SoftSpanFn store = Masked ? c->spanStoreMasked : c->spanStore;
    if (store) store(ctx);
    return 0;
}

}  // namespace

uint8_t __glSoftNothingStage(GlContext*) { return 0; }

// Both lists are read with the same index, so a stage's two forms must sit at the same position.
// If stage 2 builds the mask, stage 3 is the first taken from the masked list. The caller clears
// spanRejected beforehand, or an old value would end the run at the first mask.
bool __glSoftRunStages(GlContext* ctx, const SoftStageFn* plain, const SoftStageFn* maskedList, uint32_t from,
                       uint32_t to, bool* masked) {
    SoftRasterState* s = SoftState(ctx);
    for (uint32_t i = from; i < to; ++i) {
        if (*masked) {
            if (maskedList[i](ctx)) return false;
        } else if (plain[i](ctx)) {
            if (s->work.spanRejected) return false;
            *masked = true;
        }
    }
    return true;
}

uint8_t __glSoftSpanDriver(GlContext* ctx) {
    SoftRasterState* s = SoftState(ctx);
    s->work.spanRejected = 0;
    bool masked = false;
    __glSoftRunStages(ctx, s->spanStages, s->spanStagesMasked, 0, s->spanStageCount, &masked);
    return 0;
}

// Runs the stages before spanColorStageIndex once and the rest twice, first for the front buffer
// and then for the back. The tests ahead of the index therefore update depth and stencil a single
// time.
uint8_t __glSoftSpanDriverFrontAndBack(GlContext* ctx) {
    SoftRasterState* s = SoftState(ctx);
    SoftSpanWork& w = s->work;
    w.spanRejected = 0;
    bool masked = false;
    const uint32_t at = s->spanColorStageIndex, end = s->spanStageCount;
    if (!__glSoftRunStages(ctx, s->spanStages, s->spanStagesMasked, 0, at, &masked)) return 0;
    const size_t bytes = size_t(Length(w)) * 4 * sizeof(float);
    float* colors = SoftSpanColors(s, 0);
    // The first pass may change the colours in place, so they are kept here and put back before
    // the second.
    std::memcpy(w.saveColors, colors, bytes);
    const SoftStageFn* list = masked ? s->spanStagesMasked : s->spanStages;
    GlDrawableBuffers* d = ctx->draw_drawable;
    w.spanColorBuffer = SoftRecord<SoftColorBuffer>(d, kSoftSlotFront);
    // The form is fixed for both passes and the return values are ignored, so a stage that builds
    // or empties a mask belongs before the index.
    for (uint32_t i = at; i < end; ++i) list[i](ctx);
    std::memcpy(colors, w.saveColors, bytes);
    w.spanColorBuffer = SoftRecord<SoftColorBuffer>(d, kSoftSlotBack);
    for (uint32_t i = at; i < end; ++i) list[i](ctx);
    return 0;
}

// Checks columns only, not rows. The right side is cut by shortening the span: x = 635, length 10
// and a limit of 640 leave 5. The left side is masked instead, because the start values belong to
// pixel 0 and would be wrong for a moved start. It refills the mask, so it has to run before any
// other stage builds one.
uint8_t __glSoftSpanRectTest(GlContext* ctx) {
    SoftRasterState* s = SoftState(ctx);
    SoftSpanWork& w = s->work;
    const int32_t* r = ctx->xform.clip_rect;
    const int32_t x = w.spanX;
    int32_t n = w.spanLength;
    if (int64_t(x) + n <= r[0] || x >= r[2]) {
        w.spanRejected = 1;
        return 1;
    }
    if (int64_t(x) + n > r[2]) n = r[2] - x;
    w.spanLength = n;
    if (x < r[0]) {
        uint32_t* mask = SoftSpanMask(s);
        SoftFillMask(mask, Length(w));
        for (int32_t i = 0; i < r[0] - x; ++i) SoftClearMaskBit(mask, uint32_t(i));
        return 1;
    }
    return 0;
}

uint32_t __glSoftStippleRow(const GlContext* ctx, int32_t y) {
    const SoftRasterState* s = SoftState(const_cast<GlContext*>(ctx));
    // A bottom-up drawable counts rows from the other edge: with a height of 480, y = 0 reads row
    // 479 & 31 = 31.
    const int32_t row = __glSoftDrawableBottomUp(ctx) ? (int32_t(__glSoftDrawableHeight(ctx)) - y - 1) & 31 : y & 31;
    // The pattern is kept as GL gives it: four bytes a row, the leftmost
    // column in the top bit of each byte.
    uint32_t word = 0;
    // Reverses the bit order within each byte: column 10 is bit 5 of the row's second byte and
    // becomes bit 10 of the word.
    for (uint32_t i = 0; i < 32; ++i)
        if ((s->polygonStipple[4 * row + (i >> 3)] >> (7 - (i & 7))) & 1) word |= 1u << i;
    return word;
}

uint8_t __glSoftSpanPolyStipple(GlContext* ctx) { return StippleStage<false>(ctx); }
uint8_t __glSoftSpanPolyStippleMasked(GlContext* ctx) { return StippleStage<true>(ctx); }
uint8_t __glSoftSpanAlphaTest(GlContext* ctx) { return AlphaStage<false>(ctx); }
uint8_t __glSoftSpanAlphaTestMasked(GlContext* ctx) { return AlphaStage<true>(ctx); }
uint8_t __glSoftSpanStencilTest(GlContext* ctx) { return StencilTestStage<false>(ctx); }
uint8_t __glSoftSpanStencilTestMasked(GlContext* ctx) { return StencilTestStage<true>(ctx); }
uint8_t __glSoftSpanDepthTest(GlContext* ctx) { return DepthStage<false, false>(ctx); }
uint8_t __glSoftSpanDepthTestMasked(GlContext* ctx) { return DepthStage<true, false>(ctx); }
uint8_t __glSoftSpanDepthStencilOp(GlContext* ctx) { return DepthStage<false, true>(ctx); }
uint8_t __glSoftSpanDepthStencilOpMasked(GlContext* ctx) { return DepthStage<true, true>(ctx); }
// The depth and stencil stage applies the same pass table, so a list holding both would apply it
// twice.
uint8_t __glSoftSpanStencilPassOp(GlContext* ctx) { return StencilPassStage<false>(ctx); }
uint8_t __glSoftSpanStencilPassOpMasked(GlContext* ctx) { return StencilPassStage<true>(ctx); }
uint8_t __glSoftSpanTexture(GlContext* ctx) { return TextureStage<false>(ctx); }
uint8_t __glSoftSpanTextureMasked(GlContext* ctx) { return TextureStage<true>(ctx); }
uint8_t __glSoftSpanStore(GlContext* ctx) { return StoreStage<false>(ctx); }
uint8_t __glSoftSpanStoreMasked(GlContext* ctx) { return StoreStage<true>(ctx); }

// Fills colour set 0, and set 1 when specular is on, by repeated addition: a start of 10 with a
// step of 2 gives 10, 12, 14. It ignores the mask and returns 0, so the one form fits either list.
uint8_t __glSoftSpanColorSmooth(GlContext* ctx) {
    SoftRasterState* s = SoftState(ctx);
    SoftSpanWork& w = s->work;
    const uint32_t n = Length(w);
    const uint32_t sets = (s->modeWord & kModeSpecular) ? 2 : 1;
    for (uint32_t set = 0; set < sets; ++set) {
        float c[4];
        std::memcpy(c, w.spanColor[set], sizeof c);
        const float* d = w.colorGradients[set].dx;
        float* out = SoftSpanColors(s, set);
        for (uint32_t i = 0; i < n; ++i, out += 4)
            for (int k = 0; k < 4; ++k) out[k] = c[k], c[k] += d[k];
    }
    return 0;
}

uint8_t __glSoftSpanColorFlat(GlContext* ctx) {
    SoftRasterState* s = SoftState(ctx);
    SoftSpanWork& w = s->work;
    const uint32_t n = Length(w);
    const uint32_t sets = (s->modeWord & kModeSpecular) ? 2 : 1;
    for (uint32_t set = 0; set < sets; ++set) {
        float* out = SoftSpanColors(s, set);
        for (uint32_t i = 0; i < n; ++i) std::memcpy(out + 4 * i, w.spanColor[set], 4 * sizeof(float));
    }
    return 0;
}

// Reads set 1, which the colour stages fill only in specular mode, so it must follow one of them
// with that mode on. Sums are limited from above only, and alpha stays as it was.
uint8_t __glSoftSpanSpecularAdd(GlContext* ctx) {
    SoftRasterState* s = SoftState(ctx);
    const uint32_t n = Length(s->work);
    float top[3];
    SoftChannelMax(s, top);
    float* c = SoftSpanColors(s, 0);
    const float* sec = SoftSpanColors(s, 1);
    for (uint32_t i = 0; i < n; ++i, c += 4, sec += 4)
        for (int k = 0; k < 3; ++k) {
            const float v = c[k] + sec[k];
            c[k] = v > top[k] ? top[k] : v;
        }
    return 0;
}
