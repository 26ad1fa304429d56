/*
 * Moves spans of pixels between the software buffers and arrays of floats, and offers this as a
 * table of functions for the pixel code. Reads clip the span, convert the stored values and leave
 * 0 where there is no pixel. Writes clip to the draw record and the clip rectangle, then turn
 * colours and depths into fragments, while stencil values are stored directly. LockBuffer
 * validates the state and maps buffers before such access, noting them in pixelMapped so that
 * UnlockBuffer releases just those.
 */
#include "OpenGLCore/softrast/sr_pixel_spans.h"

#include <cstring>

#include "OpenGLCore/core/gl_enums.h"
#include "OpenGLCore/core/gl_transform.h"
#include "OpenGLCore/softrast/sr_depth.h"
#include "OpenGLCore/softrast/sr_device.h"
#include "OpenGLCore/softrast/sr_pixel_ops.h"
#include "OpenGLCore/softrast/sr_stencil.h"
#include "OpenGLCore/softrast/sr_texsample.h"
#include "OpenGLCore/softrast/sr_validate.h"
#include "OpenGLCore/vertex/gl_vertex_state.h"

namespace {

constexpr uint32_t kSlotDepth = 6, kSlotStencil = 7;
// What a pixel operation mapped, kept in the state until it unmaps.
constexpr uint32_t kMappedDrawColor = 0x1, kMappedDrawDepth = 0x2, kMappedReadColor = 0x4, kMappedReadDepth = 0x8;

GlDrawableBuffers* ReadDrawable(GlContext* ctx) {
    // A read drawable that is missing or has no marker falls back to the draw drawable.
    GlDrawableBuffers* r = ctx->read_drawable;
    return r && r->marker ? r : ctx->draw_drawable;
}

// The colour record of a side, null when the side has no records.
const SoftColorBuffer* ColorOf(GlContext* ctx, GlPixelBuffer which) {
    SoftRasterState* s = SoftState(ctx);
    const GlDrawableBuffers* d = which == GlPixelBuffer::Read ? ReadDrawable(ctx) : ctx->draw_drawable;
    // The marker is checked before the cached record pointers are used, so a drawable without
    // records gives null even if the state still holds a pointer.
    if (!s || !d || !d->marker) return nullptr;
    return which == GlPixelBuffer::Read ? s->readColorBuffer : s->drawColorBuffer;
}

// The columns [x0, x1) of row y of a span of n from x that lie in the
// record and in [lo, hi); false when none do.
bool ClipRun(const SoftBufferLocation& l, int32_t x, int32_t y, int32_t n, int64_t lo, int64_t hi, int64_t* x0,
             int64_t* x1) {
    // Rejects an unmapped record and a row outside it before any column is computed. The sums are
    // made in 64 bits, so x + n cannot overflow.
    if (!l.base || y < 0 || y >= l.height || n <= 0) return false;
    *x0 = x > lo ? x : lo;
    if (*x0 < 0) *x0 = 0;
    *x1 = int64_t(x) + n < hi ? int64_t(x) + n : hi;
    // A span of 10 from x = -3 in a record 5 wide comes out as [0, 5), provided lo and hi leave it
    // alone.
    if (*x1 > l.width) *x1 = l.width;
    return *x0 < *x1;
}

// The masks describe a 32-bit word; in little-endian memory this one is laid out blue, green, red,
// alpha. A zero alpha mask is accepted too, and the reader then has to supply alpha itself.
bool IsBGRA8(const SoftColorBuffer* c) {
    return c->loc.bytesPerPixel == 4 && c->mask[0] == 0xFF0000 && c->mask[1] == 0xFF00 && c->mask[2] == 0xFF &&
           (c->mask[3] == 0 || c->mask[3] == 0xFF000000u);
}
bool Is565(const SoftColorBuffer* c) {
    return c->loc.bytesPerPixel == 2 && c->mask[0] == 0xF800 && c->mask[1] == 0x7E0 && c->mask[2] == 0x1F;
}

void ValidateIfDirty(GlContext* ctx) {
    if (__glSoftNeedsValidation(ctx)) __glSoftValidate(ctx);
}

// The texture environment of every texturing unit applied to `color`
// (buffer units), with the raster position's coordinates over their q.
void TextureColor(GlContext* ctx, float* color) {
    SoftRasterState* s = SoftState(ctx);
    if (!(s->modeWord & kModeTexture)) return;
    const GlRasterPos& rp = Vtx(ctx).raster;
    // The incoming colour is copied first because each unit overwrites `color`, while every unit
    // also needs the untouched primary colour.
    const float primary[4] = {color[0], color[1], color[2], color[3]};
    for (uint32_t u = 0; u < kSoftTexUnits; ++u) {
        const SoftTexUnit& unit = s->texUnits[u];
        if (!unit.tex || !unit.texSampleEntryFn) continue;
        float c[4] = {0, 0, 0, 1};
        // A unit beyond the raster position's stored coordinates uses the default (0, 0, 0, 1).
        if (u < sizeof rp.texture / sizeof rp.texture[0]) std::memcpy(c, rp.texture[u], sizeof c);
        // A q of 0 is replaced by 1 to avoid dividing by zero.
        const float q = c[3] != 0.0f ? c[3] : 1.0f;
        const float coords[3] = {c[0] / q, c[1] / q, c[2] / q};
        // Units run in rising order, each taking the colour the one before it left.
        unit.texSampleEntryFn(ctx, color, primary, coords, 1.0f, u);
    }
}

}  // namespace

// Built at compile time, so turning a byte into 0..1 is a single lookup, with no start-up order to
// care about.
constexpr SoftByteTable::SoftByteTable() : v() {
    for (int i = 0; i < 256; ++i) v[i] = float(i) * (1.0f / 255.0f);
}
constexpr SoftByteTable __glByteToUnit{};

// ---- readers ----

void __glSoftReadBGRA8(const uint8_t* src, int32_t n, bool alpha, float* out) {
    // Swaps the stored blue, green, red order into RGBA. Without an alpha channel the fourth byte
    // is ignored and alpha reads as 1.
    for (int32_t i = 0; i < n; ++i, src += 4, out += 4) {
        out[0] = __glByteToUnit.v[src[2]];
        out[1] = __glByteToUnit.v[src[1]];
        out[2] = __glByteToUnit.v[src[0]];
        out[3] = alpha ? __glByteToUnit.v[src[3]] : 1.0f;
    }
}

void __glSoftRead565(const uint8_t* src, int32_t n, float* out) {
    for (int32_t i = 0; i < n; ++i, src += 2, out += 4) {
        uint16_t v;
        std::memcpy(&v, src, 2);
        // Every field is divided by its own maximum, so full intensity becomes exactly 1: 0xF81F
        // reads as red 1, green 0, blue 1.
        out[0] = float(v >> 11) / 31.0f;
        out[1] = float((v >> 5) & 63) / 63.0f;
        out[2] = float(v & 31) / 31.0f;
        out[3] = 1.0f;
    }
}

void __glSoftReadColorSpan(GlContext* ctx, const SoftColorBuffer* c, int32_t x, int32_t y, int32_t n, float* out) {
    // The fetched values are in buffer units; __glSoftNormalizeColors has to follow when 0..1 is
    // wanted.
    for (int32_t i = 0; i < n; ++i) c->fetch(ctx, c, x + i, y, out + 4 * int64_t(i));
}

void __glSoftNormalizeColors(const SoftColorBuffer* c, int32_t n, float* colors) {
    for (int32_t i = 0; i < n; ++i)
        for (int k = 0; k < 4; ++k) colors[4 * int64_t(i) + k] *= c->recipMax[k];
}

void __glSoftReadDepth(const SoftDepthBuffer* z, int32_t x, int32_t y, int32_t n, float* out) {
    // The maximum is shifted down to match the fetched values: 0xFFFF0000 with a shift of 16 gives
    // 65535, and a fetched 65535 then reads as 1. A maximum of 0 yields 0 instead of a division by
    // zero.
    const uint32_t top = z->depthMaxValue >> z->shift;
    const float scale = top ? 1.0f / float(top) : 0.0f;
    for (int32_t i = 0; i < n; ++i) out[i] = float(z->fetch(z, x + i, y)) * scale;
}

void __glSoftReadStencil(const SoftStencilBuffer* st, int32_t x, int32_t y, int32_t n, float* out) {
    // Stencil values are returned as plain numbers and not scaled to 0..1.
    for (int32_t i = 0; i < n; ++i) out[i] = float(__glSoftFetchStencil(st, x + i, y));
}

// ---- the pixel fragment and the writers ----

void __glSoftPixelFragment(GlContext* ctx, SoftColorBuffer* record, const SoftFragment* f) {
    // Works on a copy, so the caller's fragment keeps its own colour. Texturing has to come before
    // fog, and both before the per-fragment operations.
    SoftFragment g = *f;
    TextureColor(ctx, g.color);
    __glSoftFogPixelFragment(ctx, &g);
    SoftState(ctx)->fragmentFn(ctx, record, &g);
}

void __glSoftShadeRasterColor(GlContext* ctx, const SoftColorBuffer* c, float* color) {
    const float* rc = Vtx(ctx).raster.color;
    const float max[4] = {c->redMax, c->greenMax, c->blueMax, c->alphaMax};
    for (int k = 0; k < 4; ++k) {
        // The raster colour is limited to 0..1 before it is scaled to buffer units, the range
        // TextureColor works in.
        const float v = rc[k] < 0.0f ? 0.0f : (rc[k] > 1.0f ? 1.0f : rc[k]);
        color[k] = v * max[k];
    }
    TextureColor(ctx, color);
}

uint32_t __glSoftRasterDepth(GlContext* ctx) {
    const SoftDepthBuffer* z = SoftRecord<SoftDepthBuffer>(ctx->draw_drawable, kSlotDepth);
    const float zw = Vtx(ctx).raster.window[2];
    const double v = double(zw < 0.0f ? 0.0f : (zw > 1.0f ? 1.0f : zw)) * (z ? double(z->depthMaxValue) : 0.0);
    // Halving, truncating and doubling clears the lowest bit: 7 becomes 6. Without a depth record
    // the result is 0.
    return 2u * uint32_t(v / 2.0);
}

namespace {

// The columns of row y a writer may touch: the draw record's pixels inside
// the clip rectangle (the scissor box, the whole drawable without it).
template <typename Each>
void EachDrawPixel(GlContext* ctx, int32_t x, int32_t y, int32_t n, Each each) {
    const SoftColorBuffer* c = ColorOf(ctx, GlPixelBuffer::Draw);
    if (!c) return;
    const int32_t* r = ctx->xform.clip_rect;
    if (y < r[1] || y >= r[3]) return;
    int64_t x0, x1;
    if (!ClipRun(c->loc, x, y, n, r[0], r[2], &x0, &x1)) return;
    // The callback gets the column and its index in the caller's span, so clipped pixels still
    // skip their input: with x = -3 the first visible column, 0, has index 3.
    for (int64_t k = x0; k < x1; ++k) each(int32_t(k), k - x);
}

}  // namespace

void __glSoftDrawRGBAFloat(GlContext* ctx, int32_t x, int32_t y, int32_t n, const float* in) {
    SoftRasterState* s = SoftState(ctx);
    SoftColorBuffer* c = s->drawColorBuffer;
    const uint32_t depth = __glSoftRasterDepth(ctx);
    // A null record gives zero maxima only to make this line valid; EachDrawPixel then finds no
    // record and never calls the lambda.
    const float max[4] = {c ? c->redMax : 0, c ? c->greenMax : 0, c ? c->blueMax : 0, c ? c->alphaMax : 0};
    EachDrawPixel(ctx, x, y, n, [&](int32_t px, int64_t i) {
        SoftFragment f{px, y, depth, {}};
        for (int k = 0; k < 4; ++k) f.color[k] = in[4 * i + k] * max[k];
        // The input carries only image colours, so it goes through pixelFragmentFn, whereas the
        // depth writer below calls fragmentFn with a colour that is already textured.
        s->pixelFragmentFn(ctx, c, &f);
    });
}

void __glSoftDrawDepthFloat(GlContext* ctx, int32_t x, int32_t y, int32_t n, const float* in) {
    SoftRasterState* s = SoftState(ctx);
    SoftColorBuffer* c = s->drawColorBuffer;
    const SoftDepthBuffer* z = SoftRecord<SoftDepthBuffer>(ctx->draw_drawable, kSlotDepth);
    if (!c || !z) return;
    float color[4];
    // Depth images have no colour of their own, so the raster colour is computed once and given to
    // each fragment.
    __glSoftShadeRasterColor(ctx, c, color);
    const double top = double(z->depthMaxValue);
    EachDrawPixel(ctx, x, y, n, [&](int32_t px, int64_t i) {
        const float v = in[i];
        // Limits the value to 0..1 in double precision, where a 32-bit maximum is exact. NaN fails
        // the first comparison and becomes 0.
        const double d = v > 0.0f ? (v < 1.0f ? double(v) * top : top) : 0.0;
        SoftFragment f{px, y, uint32_t(d), {color[0], color[1], color[2], color[3]}};
        s->fragmentFn(ctx, c, &f);  // colour already shaded with the raster position
    });
}

void __glSoftDrawStencilFloat(GlContext* ctx, int32_t x, int32_t y, int32_t n, const float* in) {
    SoftStencilBuffer* st = SoftRecord<SoftStencilBuffer>(ctx->draw_drawable, kSlotStencil);
    // The stencil bytes lie in the depth record's memory, so it is that record's base which must
    // be mapped.
    if (!__glSoftStencilServed(st) || !st->depth->loc.base) return;
    EachDrawPixel(ctx, x, y, n, [&](int32_t px, int64_t i) {
        const float v = in[i];
        // Limited to the 32-bit range before the cast, with NaN and negatives as 0. The fraction
        // is dropped and the mask keeps the low bits: 300 with a valueMask of 0xFF stores 44.
        const int64_t k = v > 0.0f ? (v < 4294967296.0f ? int64_t(v) : 0xFFFFFFFFll) : 0;
        __glSoftStoreStencil(ctx, st, px, y, uint8_t(uint64_t(k) & st->valueMask));
    });
}

// ---- the pixel device ----

namespace {

bool Describe(GlContext* ctx, GlPixelBuffer which, GlPixelBufferDesc* out) {
    const SoftColorBuffer* c = ColorOf(ctx, which);
    if (!c) return false;
    const GlDrawableBuffers* d = which == GlPixelBuffer::Read ? ReadDrawable(ctx) : ctx->draw_drawable;
    *out = GlPixelBufferDesc{};
    out->width = d->width;
    out->height = d->height;
    out->topDown = d->bottom_up != 0;
    out->channelMax[0] = c->redMax;
    out->channelMax[1] = c->greenMax;
    out->channelMax[2] = c->blueMax;
    out->channelMax[3] = c->alphaMax;
    // Index pixels are held in the first channel, which is also the one ReadSpan returns for
    // GL_COLOR_INDEX.
    out->indexMask = c->mask[0];
    if (const SoftDepthBuffer* z = SoftRecord<SoftDepthBuffer>(ctx->draw_drawable, kSlotDepth))
        out->depth = {z->depthMask, z->wordShift, 0, z->depthBits};
    return true;
}

bool WantsDepth(GlContext* ctx, GLenum format) {
    // Even a colour image needs the depth buffer mapped when lockMask asks for depth or stencil,
    // since its fragments go through those tests.
    return format == GL_DEPTH_COMPONENT || format == GL_STENCIL_INDEX ||
           (SoftState(ctx)->lockMask & (kLockDepth | kLockStencil)) != 0;
}

bool LockBuffer(GlContext* ctx, GLenum format, GlPixelBuffer which) {
    SoftRasterState* s = SoftState(ctx);
    if (!s || !ColorOf(ctx, which)) return false;
    // The state changed since the last draw reaches the software words.
    __glValidateState(ctx);
    ValidateIfDirty(ctx);
    // This failure comes before anything is mapped, so nothing has to be released after a false
    // result.
    if (which == GlPixelBuffer::Draw && !__glSoftTextureLodsReady(ctx)) return false;  // GL_OUT_OF_MEMORY is recorded
    if (which == GlPixelBuffer::Draw) {
        __glSoftLockBuffer(ctx, GL_RGBA, 0);
        s->pixelMapped |= kMappedDrawColor;
        if (WantsDepth(ctx, format)) {
            __glSoftLockBuffer(ctx, GL_DEPTH_COMPONENT, 0);
            s->pixelMapped |= kMappedDrawDepth;
        }
    } else if (format == GL_DEPTH_COMPONENT || format == GL_STENCIL_INDEX) {
        __glSoftLockBuffer(ctx, GL_DEPTH_COMPONENT, 1);
        s->pixelMapped |= kMappedReadDepth;
    } else {
        __glSoftLockBuffer(ctx, GL_RGBA, 1);
        s->pixelMapped |= kMappedReadColor;
    }
    return true;
}

void UnlockBuffer(GlContext* ctx, GLenum, GlPixelBuffer which) {
    SoftRasterState* s = SoftState(ctx);
    if (!s) return;
    auto release = [&](uint32_t bit, GLenum buffer, int read) {
        // Only what LockBuffer noted is released, and the bit is cleared first, so a repeated
        // unlock of the same side does nothing.
        if (!(s->pixelMapped & bit)) return;
        s->pixelMapped &= ~bit;
        __glSoftUnlockBuffer(ctx, buffer, read);
    };
    if (which == GlPixelBuffer::Draw) {
        release(kMappedDrawColor, GL_RGBA, 0);
        release(kMappedDrawDepth, GL_DEPTH_COMPONENT, 0);
    } else {
        release(kMappedReadColor, GL_RGBA, 1);
        release(kMappedReadDepth, GL_DEPTH_COMPONENT, 1);
    }
}

void ReadSpan(GlContext* ctx, GlPixelBuffer which, GLenum format, int32_t x, int32_t y, int32_t count, float* out) {
    const int per = format == GL_RGBA ? 4 : 1;
    // The whole output is cleared up front: each early return below, and each pixel clipped away,
    // then leaves defined zeros. A negative count clears nothing.
    std::memset(out, 0, size_t(count > 0 ? count : 0) * per * sizeof(float));
    const SoftColorBuffer* c = ColorOf(ctx, which);
    if (!c || count <= 0) return;
    int64_t x0, x1;
    if (format == GL_DEPTH_COMPONENT || format == GL_STENCIL_INDEX) {
        const GlDrawableBuffers* d = ctx->draw_drawable;
        if (format == GL_DEPTH_COMPONENT) {
            const SoftDepthBuffer* z = SoftRecord<SoftDepthBuffer>(d, kSlotDepth);
            if (!__glSoftDepthServed(z) || !ClipRun(z->loc, x, y, count, x, int64_t(x) + count, &x0, &x1)) return;
            // The output is advanced by the columns clipped on the left, keeping each value at its
            // place in the caller's span.
            __glSoftReadDepth(z, int32_t(x0), y, int32_t(x1 - x0), out + (x0 - x));
        } else {
            const SoftStencilBuffer* st = SoftRecord<SoftStencilBuffer>(d, kSlotStencil);
            if (!__glSoftStencilServed(st) || !ClipRun(st->depth->loc, x, y, count, x, int64_t(x) + count, &x0, &x1))
                return;
            __glSoftReadStencil(st, int32_t(x0), y, int32_t(x1 - x0), out + (x0 - x));
        }
        return;
    }
    if (!ClipRun(c->loc, x, y, count, x, int64_t(x) + count, &x0, &x1)) return;
    const int32_t n = int32_t(x1 - x0);
    float* at = out + (x0 - x) * per;
    if (format == GL_COLOR_INDEX) {
        float px[4];
        for (int32_t i = 0; i < n; ++i) c->fetch(ctx, c, int32_t(x0) + i, y, px), at[i] = px[0];
        return;
    }
    const uint8_t* src = SoftPixelAddress(c->loc, int32_t(x0), y);
    // The two common layouts are decoded straight from memory; any other goes through the record's
    // fetch function and is then normalized. All three give RGBA in 0..1.
    if (IsBGRA8(c)) {
        __glSoftReadBGRA8(src, n, c->mask[3] != 0, at);
    } else if (Is565(c)) {
        __glSoftRead565(src, n, at);
    } else {
        __glSoftReadColorSpan(ctx, c, int32_t(x0), y, n, at);
        __glSoftNormalizeColors(c, n, at);
    }
}

void WriteSpan(GlContext* ctx, GLenum format, int32_t x, int32_t y, int32_t count, const float* in) {
    SoftRasterState* s = SoftState(ctx);
    // A colour record is required even for depth and stencil images, because EachDrawPixel clips
    // against it.
    if (!s || !s->drawColorBuffer || !s->fragmentFn) return;
    switch (format) {
    case GL_RGBA: __glSoftDrawRGBAFloat(ctx, x, y, count, in); break;
    case GL_DEPTH_COMPONENT: __glSoftDrawDepthFloat(ctx, x, y, count, in); break;
    case GL_STENCIL_INDEX: __glSoftDrawStencilFloat(ctx, x, y, count, in); break;
    default: break;  // colour indices: the drawables served are RGBA
    }
}

// The draw drawable's sync mutex.
bool LockDrawable(GlContext* ctx) {
    GlDrawableBuffers* d = ctx->draw_drawable;
    // With no drawable, no mutex or no wait function there is nothing to hold, and that counts as
    // success.
    if (!d || !d->sync_mutex || !ctx->os.wait_drawable_mutex) return true;
    return ctx->os.wait_drawable_mutex(d->sync_mutex) != 0;
}
void UnlockDrawable(GlContext* ctx) {
    GlDrawableBuffers* d = ctx->draw_drawable;
    // Repeats the conditions of LockDrawable, so a mutex that was never taken is not released.
    if (d && d->sync_mutex && ctx->os.wait_drawable_mutex && ctx->os.release_drawable_mutex)
        ctx->os.release_drawable_mutex(d->sync_mutex);
}

}  // namespace

// The entries are positional and have to stay in the member order of GlPixelDevice.
const GlPixelDevice __glSoftPixelDevice = {&Describe,     &LockBuffer,     &UnlockBuffer,        &ReadSpan,
                                           &WriteSpan,    &LockDrawable,   &UnlockDrawable,      &__glSoftDrawPixelsDirect,
                                           &__glSoftBitmapFragments};

void __glSoftInstallPixelDevice(GlContext* ctx) {
    // A device that is already set is kept, so calling this again changes nothing; without pixel
    // state it does nothing.
    if (ctx->pixel && !PixState(ctx).device) PixState(ctx).device = &__glSoftPixelDevice;
}
