// The constant registers the hardware vertex programs read besides the
// application's own: the float registers of the fixed-function program
// (matrices, tween weights, texture matrices, fog and point-size factors)
// and the driver registers of file 7 (viewport mapping, user clip planes,
// texture-generation and sincos factors), made from the Direct3D 9 state
// the 3D context keeps. Matrices there act on row vectors; a program takes
// lane j of v x M as a dot product with register j, so a matrix reaches the
// registers as its columns.
#pragma once
#include "layer/shader/fixed/ff_vs_gen.h"

struct Hw3DContext;

constexpr ULONG kVsFloatRegisters = 256, kVsDriverRegisters = 32;
struct ScVsConstantFile {
    float c[kVsFloatRegisters][4];
    float d[kVsDriverRegisters][4];
};

// The driver registers every program reads: D0 and D1 map the projected
// position from normalised device coordinates to the viewport and the depth
// range (x' = X + (1 + x) W / 2, y' = Y + (1 - y) H / 2, z' = MinZ + z
// (MaxZ - MinZ)); D9 holds the factors: .x 2 (the reflection's normal
// scale), .z 0.5 (the sphere-map bias), .w 1 / 2 pi (sincos takes turns).
void ScFillVsDriverConstants(const Hw3DContext* hw, ScVsConstantFile* f);

// The registers the fixed-function program of `key` reads, for the stages
// below `stages`; the others are left as they are:
// - per matrix j of the blend (world j, view V, projection P): the columns
//   of Wj V (eye space, three) or of Wj V P (clip space, four), and rows 0-2
//   of (Wj V)^-1, the transposed normal matrix (Wj V)^-T;
// - the columns of P, of each transformed stage's texture matrix;
// - the tween weights (1 - t, t);
// - fog: .x end / (end - start), .y -1 / (end - start), .z the density
//   scaled for the program's base-2 exponential (log2 e for exp, its square
//   root for exp2);
// - point size: A, B, C; the size, the viewport height, maximum, minimum;
// - enabled user clip planes, given in world space, in clip space: the
//   plane times (V P)^-1 as a column, so that its dot product with the
//   clip position is the world position's with the plane.
void ScFillFfVsConstants(const Hw3DContext* hw, const ScFfVsKey& key, ULONG stages, ScVsConstantFile* f);
// The lighting registers of lit vertices (see ff_vs_gen.h): the enabled
// lights of the 3D context in eye space, the global ambient, the material
// and its power. A spot light whose inner cone is not inside its outer one
// is sharp at the outer cone.
void ScFillFfVsLightConstants(const Hw3DContext* hw, const ScFfVsLights& lights, ScVsConstantFile* f);
