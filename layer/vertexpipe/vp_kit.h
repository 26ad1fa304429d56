// The software vertex pipeline's four-lane register routines (its matrix
// routines are in layer/math/math_mat4.h). A four-lane register is four
// floats, lane k belonging to vertex k of a batch. Output registers must
// differ from the inputs unless a routine says otherwise.
#pragma once
#include "layer/math/math_mat4.h"
#include "platform/base/types.h"

// ---- four-lane transforms (per-lane forms take four matrices in a row) ----

void Lane4TransformPoint4(const float* x, const float* y, const float* z, const float* m, float* ox, float* oy,
                          float* oz, float* ow);
void Lane4TransformPoint4PerLane(const float* x, const float* y, const float* z, const float* m4, float* ox,
                                 float* oy, float* oz, float* ow);
void Lane4TransformPoint3(const float* x, const float* y, const float* z, const float* m, float* ox, float* oy,
                          float* oz);
void Lane4TransformPoint3PerLane(const float* x, const float* y, const float* z, const float* m4, float* ox,
                                 float* oy, float* oz);
void Lane4TransformPoint2(const float* x, const float* y, const float* z, const float* m, float* ox, float* oy);
void Lane4TransformPoint1(const float* x, const float* y, const float* z, const float* m, float* ox);
void Lane4TransformVector4(const float* x, const float* y, const float* z, const float* w, const float* m, float* ox,
                           float* oy, float* oz, float* ow);
// Direction times the transpose of the upper-left 3x3 (no translation).
void Lane4TransformNormal(const float* x, const float* y, const float* z, const float* m, float* ox, float* oy,
                          float* oz);
void Lane4TransformNormalPerLane(const float* x, const float* y, const float* z, const float* m4, float* ox,
                                 float* oy, float* oz);

// ---- four-lane vector routines ----

// out = in / length, a zero vector staying zero; outputs may be the inputs.
void Lane4Normalize3(float* ox, float* oy, float* oz, const float* x, const float* y, const float* z);
// a = a + (b - a) x t, in place.
void Lane4Lerp3(float* ax, float* ay, float* az, const float* t, const float* bx, const float* by, const float* bz);
// Six view-volume outcode bits per lane from the sign bits (-0.0 counts).
void Lane4ClipCodes(ULONG* codes, const float* x, const float* y, const float* z, const float* w);
// Adds guard-band bits 0x1000-0x8000 to lanes with any of bits 0-3 set:
// gx = x p + w q, gy = y r + w s tested against [0, w].
void Lane4GuardBandCodes(ULONG* codes, const float* x, const float* y, const float* w, const float* p, const float* q,
                         const float* r, const float* s);
// r = e - 2 (n . e) n.
void Lane4Reflect(float* ox, float* oy, float* oz, const float* ex, const float* ey, const float* ez, const float* nx,
                  const float* ny, const float* nz);
// The sphere-map coordinates of the reflection of e about n; w = 1. A
// reflection of (0, 0, 1) gives (0.5, 0.5).
void Lane4SphereMap(float* ou, float* ov, float* ow, const float* ex, const float* ey, const float* ez,
                    const float* nx, const float* ny, const float* nz);
// H = normalise(L - P / |P|); outputs may be the inputs; zero lengths give zero.
void Lane4HalfwayLocal(float* ox, float* oy, float* oz, const float* lx, const float* ly, const float* lz,
                       const float* px, const float* py, const float* pz);
// Four records of four words into four registers.
void Lane4Transpose4(const float* const* records, float* ox, float* oy, float* oz, float* ow);
