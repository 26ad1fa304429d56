// Pixel-transfer arithmetic on single pixels: the validation that
// condenses the transfer and imaging state, the transfer-aware format
// stages (scale, bias and colour maps), the index and stencil shift,
// offset and maps, depth scale and bias, and the lookup tables of the
// fast draw path.
#include <cmath>
#include <cstring>

#include "OpenGLCore/pixel/imaging_state.h"
#include "OpenGLCore/pixel/pixel_convert.h"
#include "OpenGLCore/pixel/pixel_transfer.h"

namespace {

// Magnitudes the 1.5 x 2^23 rounding handles exactly.
constexpr float kRoundLimit = 4194303.0f;  // 2^22 - 1

// Does no checks: the map must hold floats and the index must already be clamped or masked to its
// size.
float MapEntry(const PixelMap& m, int32_t i) { return static_cast<const float*>(m.data)[i]; }

// The settings of one colour channel, gathered once per span or table build so that the inner
// loops need not look them up again.
struct ColorChannel {
    float scale, bias;
    const PixelMap* map;  // null: no colour map
};

// Scale comes before bias, and the map comes last. Scale 2 and bias -0.5 take 0.5 to 0.5. Without
// a map the result is not clamped here, so it may leave [0, 1].
float TransferValue(const ColorChannel& c, float v) {
    float p = c.scale * v;  // single precision, as the transfer arithmetic is defined
    p = c.bias + p;
    return c.map ? __glColorMapLookup(*c.map, p) : p;
}

// The map pointers refer to the context's own maps and are good only while those stay in place.
void Channels(GlContext* ctx, ColorChannel out[4]) {
    const GlPixelState& p = PixState(ctx);
    const PixelTransferState& t = p.transfer;
    const bool map = p.mapColor != 0;
    out[0] = {t.redScale, t.redBias, map ? &p.maps[kMapRtoR] : nullptr};
    out[1] = {t.greenScale, t.greenBias, map ? &p.maps[kMapGtoG] : nullptr};
    out[2] = {t.blueScale, t.blueBias, map ? &p.maps[kMapBtoB] : nullptr};
    out[3] = {t.alphaScale, t.alphaBias, map ? &p.maps[kMapAtoA] : nullptr};
}

// N input floats per pixel; Src[c] names the input of output c (-1: the
// transferred default colour). Luminance feeds R, G and B from input 0.
template <int N, int R, int G, int B, int A>
void TransferColor(GlContext* ctx, PixelOpDesc* d, const void* in, void* out) {
    ColorChannel ch[4];
    Channels(ctx, ch);
    // Outputs without an input take this precomputed colour, so __glValidatePixelTransfer must
    // have run since the transfer state or the maps last changed.
    const float* def = PixState(ctx).derived.transferredDefaultColor;
    constexpr int kSrc[4] = {R, G, B, A};
    auto* src = static_cast<const float*>(in);
    auto* dst = static_cast<float*>(out);
    for (int32_t i = 0; i < d->spanWidth; ++i, src += N, dst += 4)
        for (int c = 0; c < 4; ++c) dst[c] = kSrc[c] >= 0 ? TransferValue(ch[c], src[kSrc[c]]) : def[c];
}

// The shift of the index stages, limited by the buffer's bits.
int32_t LimitedShift(int32_t s, uint32_t bits) {
    const int32_t b = static_cast<int32_t>(bits);
    // Only shifts above the bit count are reduced. With 8 bits, 33 becomes 1, 20 becomes 8 and 40
    // becomes 8; negative shifts pass unchanged.
    if (s > b) {
        s %= 32;
        if (s > b) s = b;
    }
    return s;
}
// Shifts left for positive s and right for negative s, then adds the offset with 32-bit
// wraparound. With n = 5 and offset 3, s = 2 gives 23 and s = -1 gives 5. The unsigned types avoid
// signed overflow, the remainder keeps the count below 32, and the 64-bit negation covers the
// smallest int.
int32_t ShiftOffset(int32_t n, int32_t s, int32_t offset) {
    uint32_t v;
    if (s >= 0)
        v = static_cast<uint32_t>(n) << (s % 32);
    else
        v = static_cast<uint32_t>(n >> ((-static_cast<int64_t>(s)) % 32));
    return static_cast<int32_t>(v + static_cast<uint32_t>(offset));
}
// The mask acts as a modulo only for power-of-two sizes: with 256 entries, 300 becomes 44 and -1
// becomes 255.
int32_t MapIndex(const PixelMap& m, int32_t n) { return n & (m.size - 1); }

// A NaN in either value counts as active, since it equals neither 1 nor 0.
bool NotIdentity(float scale, float bias) { return !(scale == 1.0f) || !(bias == 0.0f); }

// Tables already present are kept and reused. If an allocation fails, the earlier ones stay in
// their slots and a later call asks only for those still absent.
bool AllocTables(GlContext* ctx, float* tables[4]) {
    for (int i = 0; i < 4; ++i) {
        if (!tables[i]) tables[i] = static_cast<float*>(ctx->os.calloc(ctx, 256, sizeof(float)));
        if (!tables[i]) return false;
    }
    return true;
}

}  // namespace

int32_t __glRoundIndex(float v) {
    // NaN must leave early: it fails both limit tests below and would reach the bit trick, which
    // has no meaning for it.
    if (!(v == v)) return 0;
    if (v > kRoundLimit || v < -kRoundLimit) {
        // Beyond the addition's range a float is already a whole number (or
        // a half): round it to even in the wide type and keep the low 32
        // bits, as the index masks and wraps that follow expect.
        long double r = std::nearbyint(static_cast<long double>(v));
        // Bounds the value, infinities included, inside the 64-bit range, because converting a
        // larger one to an integer is undefined.
        if (r > 9.2e18L) r = 9.2e18L;
        if (r < -9.2e18L) r = -9.2e18L;
        return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(r))));
    }
    // Adding 1.5 x 2^23 puts the sum where neighbouring floats are 1 apart, so the conversion to
    // float itself rounds, ties to even in the default rounding mode.
    const float sum = static_cast<float>(static_cast<long double>(v) + 12582912.0L);
    uint32_t bits;
    std::memcpy(&bits, &sum, sizeof bits);
    // The low 23 bits now hold the rounded value plus 2^22, which is taken off again. For 2.5 the
    // sum becomes 12582914, the bits read 4194306 and the result is 2; for 3.5 it is 4.
    return static_cast<int32_t>(bits & 0x7fffff) - 0x400000;
}

// Maps [0, 1] onto the entries by nearest index: with 256 entries, 0.5 gives 127.5, which rounds
// to entry 128. Values outside use the end entries, NaN uses entry 0, and an empty map gives 0.
float __glColorMapLookup(const PixelMap& map, float v) {
    if (!map.data || map.size < 1) return 0.0f;
    float x = static_cast<float>(map.size - 1) * v;
    // The index clamp below bounds the result; bounding x first keeps
    // infinities and huge values in the rounding's range.
    if (x > static_cast<float>(map.size)) x = static_cast<float>(map.size);
    if (x < -1.0f) x = -1.0f;
    int32_t i = __glRoundIndex(x);
    if (i < 0) i = 0;
    if (i > map.size - 1) i = map.size - 1;
    return MapEntry(map, i);
}

// Condenses the context's state into the derived fields that the stages and table builders read.
// It must run again after a change to the transfer, map or imaging state and before the next span
// that depends on it.
void __glValidatePixelTransfer(GlContext* ctx) {
    GlPixelState& p = PixState(ctx);
    PixelTransferDerived& d = p.derived;
    const PixelTransferState& t = p.transfer;
    d.indexLutValid = 0;
    d.indexTransferActive = p.mapStencil || t.indexShift != 0 || t.indexOffset != 0;
    d.depthTransferActive = NotIdentity(t.depthScale, t.depthBias);
    const bool colorIdentity = !p.mapColor && !NotIdentity(t.redScale, t.redBias) &&
                               !NotIdentity(t.greenScale, t.greenBias) && !NotIdentity(t.blueScale, t.blueBias) &&
                               !NotIdentity(t.alphaScale, t.alphaBias);
    d.colorTransferActive = !colorIdentity;
    // The tables are dropped only while a transfer is active. An inactive state leaves the flag
    // alone, and the next active validation clears it.
    if (d.colorTransferActive) d.colorLutValid = 0;
    if (!d.colorTransferActive) {
        d.transferredDefaultColor[0] = d.transferredDefaultColor[1] = d.transferredDefaultColor[2] = 0.0f;
        d.transferredDefaultColor[3] = 1.0f;
    } else {
        // An absent colour component is 0 and an absent alpha is 1, so scale and bias leave the
        // bias alone for R, G and B, and scale + bias for alpha.
        float alpha = t.alphaScale + t.alphaBias;
        const float raw[4] = {t.redBias, t.greenBias, t.blueBias, alpha};
        for (int c = 0; c < 4; ++c) {
            if (p.mapColor) {
                // Relies on the R, G, B and A maps having consecutive indices in that order.
                d.transferredDefaultColor[c] = __glColorMapLookup(p.maps[kMapRtoR + c], raw[c]);
            } else {
                const float v = raw[c];
                // The comparison with 0 is written so that NaN also ends up as 0.
                d.transferredDefaultColor[c] = v > 1.0f ? 1.0f : (v >= 0.0f ? v : 0.0f);
            }
        }
    }
    // Must come before the imaging inputs are read below, because it fills them.
    __glFillImagingInputs(ctx);
    const PixelImagingInputs& im = p.imaging;
    uint32_t ops = 0;
    if (im.colorTable && im.colorTableWidth[0] > 0) ops |= kImagingColorTable;
    if (im.postConvolutionColorTable && im.colorTableWidth[1] >= 1) ops |= kImagingPostConvTable;
    if (im.postColorMatrixColorTable && im.colorTableWidth[2] > 0) ops |= kImagingPostMatrixTable;
    // A reducing border makes the span shorter by size - 1: a filter of width 5 gives -4. Other
    // border modes keep the size.
    auto delta = [](int32_t size, GLenum border) { return size > 0 && border == GL_REDUCE ? 1 - size : 0; };
    d.filter1D = nullptr;
    d.filter1DWidthDelta = 0;
    if (im.convolution1D) {
        d.filter1D = &im.filters[0];
        d.filter1DWidthDelta = delta(im.filters[0].width, im.filters[0].borderMode);
        ops |= kImagingConvolution;
    }
    d.filter2D = nullptr;
    d.filter2DWidthDelta = d.filter2DHeightDelta = 0;
    // The 2D filter takes precedence over the separable one. Both share filter2D, and the 1D
    // filter sets the same operation bit, so the pointers tell which filter applies.
    if (im.convolution2D)
        d.filter2D = &im.filters[1];
    else if (im.separable2D)
        d.filter2D = &im.filters[2];
    if (d.filter2D) {
        d.filter2DWidthDelta = delta(d.filter2D->width, d.filter2D->borderMode);
        d.filter2DHeightDelta = delta(d.filter2D->height, d.filter2D->borderMode);
        ops |= kImagingConvolution;
    }
    if (__glScaleBiasIsActive(t.postConvolutionScale, t.postConvolutionBias)) ops |= kImagingPostConvScaleBias;
    if (__glScaleBiasIsActive(t.postColorMatrixScale, t.postColorMatrixBias)) ops |= kImagingPostMatrixScaleBias;
    if (im.histogram && im.histogramWidth > 0) ops |= kImagingHistogram;
    if (im.minmax) ops |= kImagingMinmax;
    d.imagingOps = ops;
}

// These stages combine the expansion to RGBA with scale, bias and maps, so they take the place of
// the plain expansion. Null means the format has no such stage.
PixelStage __glTransferFormatStage(GLenum format) {
    switch (format) {
    case GL_RGBA: return &TransferColor<4, 0, 1, 2, 3>;
    case GL_ABGR_EXT: return &TransferColor<4, 3, 2, 1, 0>;
    case GL_BGRA: return &TransferColor<4, 2, 1, 0, 3>;
    case GL_RGB: return &TransferColor<3, 0, 1, 2, -1>;
    case GL_BGR: return &TransferColor<3, 2, 1, 0, -1>;
    case GL_RED: return &TransferColor<1, 0, -1, -1, -1>;
    case GL_GREEN: return &TransferColor<1, -1, 0, -1, -1>;
    case GL_BLUE: return &TransferColor<1, -1, -1, 0, -1>;
    case GL_ALPHA: return &TransferColor<1, -1, -1, -1, 0>;
    case GL_LUMINANCE: return &TransferColor<1, 0, 0, 0, -1>;
    case GL_LUMINANCE_ALPHA: return &TransferColor<2, 0, 0, 0, 1>;
    case GL_DEPTH_COMPONENT: return &__glTransferDepth;
    case GL_STENCIL_INDEX: return &__glTransferStencilIndex;
    case GL_COLOR_INDEX: return &__glTransferColorIndex;
    default: return nullptr;  // GL_INTENSITY has none
    }
}

// Keeps one float per pixel and may run in place. The result is clamped to [0, 1], and NaN becomes
// 0.
void __glTransferDepth(GlContext* ctx, PixelOpDesc* d, const void* in, void* out) {
    const PixelTransferState& t = PixState(ctx).transfer;
    auto* src = static_cast<const float*>(in);
    auto* dst = static_cast<float*>(out);
    for (int32_t i = 0; i < d->spanWidth; ++i) {
        float v = t.depthScale * src[i];
        v = t.depthBias + v;
        dst[i] = v > 1.0f ? 1.0f : (v >= 0.0f ? v : 0.0f);
    }
}

void __glTransferStencilIndex(GlContext* ctx, PixelOpDesc* d, const void* in, void* out) {
    const GlPixelState& p = PixState(ctx);
    // Worked out once per span, as neither the shift nor the stencil depth changes within it.
    const int32_t s = LimitedShift(p.transfer.indexShift, ctx->config.stencil_bits);
    const PixelMap& m = p.maps[kMapStoS];
    auto* src = static_cast<const float*>(in);
    auto* dst = static_cast<float*>(out);
    for (int32_t i = 0; i < d->spanWidth; ++i) {
        const int32_t n = ShiftOffset(__glRoundIndex(src[i]), s, p.transfer.indexOffset);
        // This map holds integers, unlike the colour maps, and its data is touched only when
        // stencil mapping is on.
        dst[i] = p.mapStencil ? static_cast<float>(static_cast<const int32_t*>(m.data)[MapIndex(m, n)])
                              : static_cast<float>(n);
    }
}

void __glTransferColorIndex(GlContext* ctx, PixelOpDesc* d, const void* in, void* out) {
    const GlPixelState& p = PixState(ctx);
    const int32_t s = LimitedShift(p.transfer.indexShift, ctx->config.color_bits);
    auto* src = static_cast<const float*>(in);
    auto* dst = static_cast<float*>(out);
    // An index destination keeps one float per pixel and is mapped only if mapColor is set.
    if (d->dstFormat == GL_COLOR_INDEX) {
        const PixelMap& m = p.maps[kMapItoI];
        for (int32_t i = 0; i < d->spanWidth; ++i) {
            const int32_t n = ShiftOffset(__glRoundIndex(src[i]), s, p.transfer.indexOffset);
            dst[i] = p.mapColor ? static_cast<float>(static_cast<const int32_t*>(m.data)[MapIndex(m, n)])
                                : static_cast<float>(n);
        }
        return;
    }
    // Any other destination needs colours, so each index is looked up in the four index-to-colour
    // maps whether or not mapColor is set. One float grows to four, so this path cannot run in
    // place.
    for (int32_t i = 0; i < d->spanWidth; ++i) {
        const int32_t n = ShiftOffset(__glRoundIndex(src[i]), s, p.transfer.indexOffset);
        for (int c = 0; c < 4; ++c) {
            const PixelMap& m = p.maps[kMapItoR + c];
            dst[4 * i + c] = MapEntry(m, MapIndex(m, n));
        }
    }
}

// Tabulates the colour transfer for each byte value, on the 0-255 scale and without rounding. With
// scale 2 and no bias or map, entry 64 is about 128 and entry 200 is clamped to 255. False means a
// table could not be allocated.
bool __glBuildColorTransferLuts(GlContext* ctx, PixelTransferDerived* d) {
    if (!AllocTables(ctx, d->colorLut)) return false;
    ColorChannel ch[4];
    Channels(ctx, ch);
    for (int i = 0; i < 256; ++i) {
        const float v = static_cast<float>(static_cast<long double>(i) / 255.0L);
        for (int c = 0; c < 4; ++c) {
            float r = TransferValue(ch[c], v);
            if (!ch[c].map) r = r > 1.0f ? 1.0f : (r >= 0.0f ? r : 0.0f);
            d->colorLut[c][i] = r * 255.0f;
        }
    }
    // Set only after the tables are complete, so a failed allocation never marks them valid.
    d->colorLutValid = 1;
    return true;
}

bool __glBuildIndexTransferLuts(GlContext* ctx, PixelTransferDerived* d) {
    if (!AllocTables(ctx, d->indexLut)) return false;
    const GlPixelState& p = PixState(ctx);
    const int32_t s = p.transfer.indexShift;
    // The shift expressed as a power of two: 2 gives the factor 4 and -2 gives 0.25.
    const long double f = s >= 0 ? static_cast<long double>(1ull << (s % 32))
                                 : 1.0L / static_cast<long double>(1ull << ((-static_cast<int64_t>(s)) % 32));
    for (int i = 0; i < 256; ++i) {
        const float x = static_cast<float>(static_cast<long double>(i) * f + p.transfer.indexOffset);
        const int32_t n = __glRoundIndex(x);
        for (int c = 0; c < 4; ++c) {
            const PixelMap& m = p.maps[kMapItoR + c];
            // The index wraps to each map's own size, so the four maps may differ in length.
            d->indexLut[c][i] = MapEntry(m, MapIndex(m, n));
        }
    }
    d->indexLutValid = 1;
    return true;
}

bool __glScaleBiasIsActive(const float scale[4], const float bias[4]) {
    for (int i = 0; i < 4; ++i)
        if (NotIdentity(scale[i], bias[i])) return true;
    return false;
}
