// Antialiased polygons: each pixel a triangle touches gets the fraction of
// 16 sample positions inside it as an alpha factor. Border pixels go one at
// a time through the per-fragment entry with their attributes at the
// centre of their covered samples; each row's fully covered interior goes
// through the span pipeline as one span.
#pragma once
#include <cstdint>

#include "OpenGLCore/softrast/sr_state.h"

struct SoftAAEdge {
    float A, B, C;
    uint8_t inside;  // the side the triangle's third vertex lies on
};
// value(X, Y) = -(P X + Q Y + S); integer (X, Y) give the value at (X + 0.5, Y + 0.5).
struct SoftAAPlane {
    float P, Q, one, S;
};
struct SoftAAGrid {
    uint32_t n;
    float step, first, last, weight;
    float offset[4];
};

void RasterTriangle(GlContext* ctx, SoftVertex* v0, SoftVertex* v1, SoftVertex* v2);
void __glSoftEdgeSetup(SoftAAEdge* e, const float* p0, const float* p1, const float* p2);
void __glSoftPlaneSetup(GlContext* ctx, SoftAAPlane* plane, const SoftVertex* v0, const SoftVertex* v1,
                        const SoftVertex* v2, float a0, float a1, float a2);
float __glSoftPlaneEval(const SoftAAPlane* plane, float x, float y);
void __glSoftSampleGridSetup(SoftAAGrid* grid, uint32_t n);
// Coverage of the pixel centred at (*x, *y); moves it to the centre of the
// covered samples.
float __glSoftPixelCoverage(const SoftAAEdge* edges, float* x, float* y, const SoftAAGrid* grid);
