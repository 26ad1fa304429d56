// The span pipeline: a run of pixels on one row (or along a line) pushed
// through a list of stages, each working on every pixel before the next
// runs. Stages reject pixels by clearing mask bits; once a mask exists the
// driver runs the masked form of each later stage. The colour, texture,
// specular and alpha-test stages serve the line pipeline too.
#pragma once
#include <cstdint>
#include <cstring>

#include "OpenGLCore/softrast/sr_device.h"
#include "OpenGLCore/softrast/sr_state.h"

// Drivers and the empty operation.
uint8_t __glSoftSpanDriver(GlContext* ctx);
uint8_t __glSoftSpanDriverFrontAndBack(GlContext* ctx);
uint8_t __glSoftNothingStage(GlContext* ctx);

// Stages (unmasked, masked).
uint8_t __glSoftSpanRectTest(GlContext* ctx);
uint8_t __glSoftSpanPolyStipple(GlContext* ctx);
uint8_t __glSoftSpanPolyStippleMasked(GlContext* ctx);
uint8_t __glSoftSpanAlphaTest(GlContext* ctx);
uint8_t __glSoftSpanAlphaTestMasked(GlContext* ctx);
uint8_t __glSoftSpanStencilTest(GlContext* ctx);
uint8_t __glSoftSpanStencilTestMasked(GlContext* ctx);
uint8_t __glSoftSpanDepthTest(GlContext* ctx);
uint8_t __glSoftSpanDepthTestMasked(GlContext* ctx);
uint8_t __glSoftSpanDepthStencilOp(GlContext* ctx);
uint8_t __glSoftSpanDepthStencilOpMasked(GlContext* ctx);
uint8_t __glSoftSpanStencilPassOp(GlContext* ctx);
uint8_t __glSoftSpanStencilPassOpMasked(GlContext* ctx);
uint8_t __glSoftSpanColorSmooth(GlContext* ctx);
uint8_t __glSoftSpanColorFlat(GlContext* ctx);
uint8_t __glSoftSpanTexture(GlContext* ctx);
uint8_t __glSoftSpanTextureMasked(GlContext* ctx);
uint8_t __glSoftSpanSpecularAdd(GlContext* ctx);
// The store: the span's colours into `spanColorBuffer` through its span stores.
uint8_t __glSoftSpanStore(GlContext* ctx);
uint8_t __glSoftSpanStoreMasked(GlContext* ctx);

// Runs stages [from, to) of a list: the unmasked forms until one builds a
// mask, then the masked ones. False when the run ends early (every pixel
// rejected, or none left); `masked` tells which form is in force.
bool __glSoftRunStages(GlContext* ctx, const SoftStageFn* plain, const SoftStageFn* maskedList, uint32_t from,
                       uint32_t to, bool* masked);

// The polygon stipple row of window row y as a word, bit i column i.
uint32_t __glSoftStippleRow(const GlContext* ctx, int32_t y);

// ---- helpers the rasterizers share ----

constexpr uint32_t kSoftSlotFront = 0, kSoftSlotBack = 2, kSoftSlotDepth = 6, kSoftSlotStencil = 7;

inline float* SoftSpanColors(SoftRasterState* s, uint32_t set) { return reinterpret_cast<float*>(s->spanBuffers[set]); }
inline uint32_t* SoftSpanMask(SoftRasterState* s) { return reinterpret_cast<uint32_t*>(s->spanMask); }
inline bool SoftMaskBit(const uint32_t* m, uint32_t i) { return (m[i >> 5] >> (i & 31)) & 1u; }
inline void SoftClearMaskBit(uint32_t* m, uint32_t i) { m[i >> 5] &= ~(1u << (i & 31)); }
// Sets the bits of pixels 0 .. n - 1.
inline void SoftFillMask(uint32_t* m, uint32_t n) {
    const uint32_t words = (n + 31) >> 5;
    for (uint32_t k = 0; k < words; ++k) m[k] = ~0u;
    if (n & 31) m[words - 1] = (1u << (n & 31)) - 1;
}
inline bool SoftMaskEmpty(const uint32_t* m, uint32_t n) {
    for (uint32_t k = 0; k < (n + 31) >> 5; ++k)
        if (m[k]) return false;
    return true;
}
// Units that sample: enabled with a complete texture.
inline uint32_t SoftTexturingUnits(const SoftRasterState* s) {
    uint32_t m = 0;
    for (uint32_t u = 0; u < kSoftTexUnits; ++u)
        if (s->texUnits[u].tex && s->texUnits[u].texSampleFn) m |= 1u << u;
    return m;
}
inline SoftDepthBuffer* SoftDepthRecord(const GlContext* ctx) {
    return SoftRecord<SoftDepthBuffer>(ctx->draw_drawable, kSoftSlotDepth);
}
inline SoftStencilBuffer* SoftStencilRecord(const GlContext* ctx) {
    return SoftRecord<SoftStencilBuffer>(ctx->draw_drawable, kSoftSlotStencil);
}
// The channel maxima of the draw colour record (R, G, B).
inline void SoftChannelMax(const SoftRasterState* s, float* out) {
    const SoftColorBuffer* c = s->drawColorBuffer;
    out[0] = c ? c->redMax : 255.0f;
    out[1] = c ? c->greenMax : 255.0f;
    out[2] = c ? c->blueMax : 255.0f;
}
// 2 x trunc(z / 2) as an unsigned fragment depth (negative gives 0).
inline uint32_t SoftFragmentDepth(float z) {
    const double h = double(z) * 0.5;
    if (!(h > 0.0)) return 0;
    if (h >= 2147483647.0) return 0xFFFFFFFEu;
    return uint32_t(int64_t(h)) * 2u;
}
// Truncation toward zero into 32 bits, limited to the int32 range (NaN gives 0).
inline int32_t SoftTrunc(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return int32_t(-2147483647 - 1);
    return int32_t(v);
}
// A 31-bit fraction of v (0 <= v < 1) and a slope fraction as a 32-bit step.
inline int32_t SoftFraction31(double v) { return SoftTrunc(v * 2147483648.0) & 0x7FFFFFFF; }
inline int32_t SoftStep31(double k) { return int32_t(uint32_t(int64_t(k * 2147483648.0))); }
// error + increment: true on a carry (bit 31 set, then cleared).
inline bool SoftCarry(int32_t* error, int32_t increment) {
    const uint32_t e = uint32_t(*error) + uint32_t(increment);
    *error = int32_t(e & 0x7FFFFFFFu);
    return (e & 0x80000000u) != 0;
}

// Depth values along a span or line run, in stored units: exact at the
// first pixel of every group of 32, the shifted per-pixel increment added
// within a group.
struct SoftDepthWalk {
    uint32_t add, shift, depth;
    int32_t inc32, incShifted;
    static SoftDepthWalk Of(const SoftDepthBuffer* z, const SoftSpanWork& w) {
        return SoftDepthWalk{uint32_t(z->addTerm), z->shift, w.spanDepth, w.depthGradient.dx32,
                             w.depthGradient.dx >> z->shift};
    }
    uint32_t Value(uint32_t i) const {
        const uint32_t group = i >> 5, j = i & 31;
        return add + ((depth + group * uint32_t(inc32)) >> shift) + uint32_t(j) * uint32_t(incShifted);
    }
};
