// Lines: the set-up that walks a segment along its major axis with an
// integer error term and fills the first-pixel values and per-pixel
// increments, the run entries that push the whole run through the line
// stage list, the line stages themselves and the drivers that repeat part
// of the list for wide lines and for the front and back buffers.
#pragma once
#include <cstdint>

#include "OpenGLCore/softrast/sr_state.h"

// Line functions (lineFn).
void __glSoftDrawLine(GlContext* ctx, SoftVertex* v0, SoftVertex* v1);
void __glSoftDrawLineAA(GlContext* ctx, SoftVertex* v0, SoftVertex* v1);
// Fill the line walk; the pixel count (aliased) or the major length
// (antialiased) is 0 for a zero-length segment.
void __glSoftLineSetup(GlContext* ctx, const SoftVertex* v0, const SoftVertex* v1);
void __glSoftLineSetupAA(GlContext* ctx, const SoftVertex* v0, const SoftVertex* v1);

// Run entries.
uint8_t __glSoftLineRun(GlContext* ctx);
uint8_t __glSoftLineRun3(GlContext* ctx);

// Line stages (unmasked, masked).
uint8_t __glSoftLineStipple(GlContext* ctx);
uint8_t __glSoftLineRectTest(GlContext* ctx);
uint8_t __glSoftLineRectTestMasked(GlContext* ctx);
uint8_t __glSoftLineStencilTest(GlContext* ctx);
uint8_t __glSoftLineStencilTestMasked(GlContext* ctx);
uint8_t __glSoftLineStencilPassOp(GlContext* ctx);
uint8_t __glSoftLineStencilPassOpMasked(GlContext* ctx);
uint8_t __glSoftLineDepthStencilOp(GlContext* ctx);
uint8_t __glSoftLineDepthStencilOpMasked(GlContext* ctx);
uint8_t __glSoftLineDepthTest(GlContext* ctx);
uint8_t __glSoftLineDepthTestMasked(GlContext* ctx);
uint8_t __glSoftLineCoverage(GlContext* ctx);
uint8_t __glSoftLineCoverageMasked(GlContext* ctx);
uint8_t __glSoftLineStore(GlContext* ctx);
uint8_t __glSoftLineStoreMasked(GlContext* ctx);
uint8_t __glSoftLineStore16Dither(GlContext* ctx);
uint8_t __glSoftLineStore16DitherMasked(GlContext* ctx);
uint8_t __glSoftLineStore16(GlContext* ctx);
uint8_t __glSoftLineStore16Masked(GlContext* ctx);
uint8_t __glSoftLineStore16Flat(GlContext* ctx);
uint8_t __glSoftLineStore16FlatMasked(GlContext* ctx);
// Drivers.
uint8_t __glSoftLineWidePasses(GlContext* ctx);
uint8_t __glSoftLineWidePassesMasked(GlContext* ctx);
uint8_t __glSoftLineFrontAndBack(GlContext* ctx);
uint8_t __glSoftLineFrontAndBackMasked(GlContext* ctx);

// The line width the rasterizer uses: the context's, limited to the
// implementation's largest (as GL limits it), as a float and as the integer
// width of aliased lines.
inline float SoftLineWidth(const GlContext* ctx) {
    const float w = ctx->state.raster.line_width, top = ctx->impl.line_width_max;
    return top > 0.0f && w > top ? top : w;
}
inline int32_t SoftLineRounded(const GlContext* ctx) {
    const int32_t w = ctx->state.raster.line_rounded;
    const float top = ctx->impl.line_width_max;
    return top >= 1.0f && float(w) > top ? int32_t(top + 0.5f) : w;
}

// A position on the line walk: each Next() takes the plain or the carry
// step and reports which.
struct SoftLineCursor {
    const SoftLineWalk* walk;
    int32_t x, y, error;
    explicit SoftLineCursor(const SoftLineWalk& w) : walk(&w), x(w.x), y(w.y), error(w.error) {}
    bool Next() {
        const uint32_t e = uint32_t(error) + uint32_t(walk->errorInc);
        const bool carry = (e & 0x80000000u) != 0;
        error = int32_t(e & 0x7FFFFFFFu);
        x += carry ? walk->dxCarry : walk->dx;
        y += carry ? walk->dyCarry : walk->dy;
        return carry;
    }
};
