// Triangle set-up and scan conversion: plane gradients of every
// interpolated attribute, the two edges of each half walked with a
// fixed-point digital differential analyser, one span a row handed to the
// span driver. Pixel (i, j) is sampled at the window point (i + 1, j + 1).
#pragma once
#include <cstdint>

#include "OpenGLCore/softrast/sr_state.h"

void __glSoftFillTriangle(GlContext* ctx, SoftVertex* v0, SoftVertex* v1, SoftVertex* v2);
void __glSoftSetLeftEdge(GlContext* ctx, float x, float slope);
void __glSoftSetRightEdge(SoftEdge* edge, float x, float slope);
void __glSoftWalkSpans(GlContext* ctx, int32_t first, int32_t end);
// The depth and stencil addresses of the left edge's pixel on `row`, and
// the draw record as the store's.
void __glSoftStartSpanAddresses(GlContext* ctx, int32_t row);

// The shared parts of both triangle fills.
// Orders p, q, r by y (smallest first) with the fill's comparison network.
void __glSoftOrderByY(SoftVertex* p, SoftVertex* q, SoftVertex* r, SoftVertex** a, SoftVertex** b, SoftVertex** c);
// The attribute gradients of a triangle ordered a, b, c (k = 1 / area).
struct SoftTriangleSetup {
    const SoftVertex* v[3];  // a, b, c
    float dxac, dxbc, dyac, dybc, k;
    float tex[3][kSoftTexUnits][5];  // s, t, r, q, rho of each vertex per unit (perspective applied)
};
void __glSoftTriangleGradients(GlContext* ctx, SoftTriangleSetup* t);
// First-pixel values and row steps of every attribute for a new left edge
// at vertex `vertex` of t, (dx, dy) from it to the first pixel's sample point.
void __glSoftSetEdgeAttributes(GlContext* ctx, const SoftTriangleSetup* t, uint32_t vertex, float dx, float dy);
// __glSoftSetLeftEdge at x on row `row`, then the attributes from `vertex`.
void __glSoftStartLeftEdge(GlContext* ctx, const SoftTriangleSetup* t, uint32_t vertex, float x, float slope,
                           int32_t row);
// Both halves of a triangle ordered a, b, c (t's differences give the long
// and lower slopes, the vertices the starts and the upper slope): the edges
// started as the fill starts them, each half's rows walked by `walk`;
// returns the sum of what the walks returned.
using SoftHalfWalk = uint32_t (*)(GlContext* ctx, int32_t first, int32_t end, void* user);
uint32_t __glSoftWalkHalves(GlContext* ctx, const SoftTriangleSetup* t, float area, SoftHalfWalk walk, void* user);
// Row steps of the running values after the left edge moved (carry or plain).
void __glSoftStepLeftEdge(GlContext* ctx);
// The running values moved by n pixels along the row (n may be negative).
void __glSoftAdvanceAlongRow(GlContext* ctx, int32_t n);
