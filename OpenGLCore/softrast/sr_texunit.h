// The software rasterizer's record of one texture unit: the functions and
// level-of-detail limits validation chooses for it, and the fragment being
// textured on it.
#pragma once
#include <cstdint>

#include "OpenGLCore/core/gl_context.h"

struct GlTextureObject;
struct GlTextureLevel;

// The level-of-detail limits of the texture a unit samples.
struct SoftTexLod {
    float maxLevelF;    // the last level addressed
    float minRhoSq, maxRhoSq;
    int32_t lastLevel;  // the largest log2 size of level 0
    float magThreshold; // rho squared up to which the magnification filter runs
};

struct SoftTexUnit;
// Samplers: (unit, level, coordinates in texel units, out R G B A).
using SoftTexSamplerFn = void (*)(const SoftTexUnit* u, const GlTextureLevel* level, const float* c, uint8_t* out);
// Filters: (unit, lambda, coordinates in [0, 1] units (overwritten), out).
using SoftTexFilterFn = void (*)(const SoftTexUnit* u, float lambda, float* c, uint8_t* out);
using SoftTexEnvFn = void (*)(GlContext* ctx, float* color, const float* primary, const uint8_t* texel, uint32_t unit);
using SoftTexSampleFn = void (*)(GlContext* ctx, float* color, const float* primary, const float* coords, float rhoSq,
                                 uint32_t unit);
// Polygon: (context, derivatives ds, dt, dr, dq along x then y, s, t, r, q, unit).
using SoftTexRhoPolyFn = float (*)(GlContext* ctx, const float* deriv, float s, float t, float r, float q,
                                   uint32_t unit);
// Line: (context, the line's window x0, y0, x1, y1 and s0, t0, s1, t1, then
// a, b, d of the line rasterizer, unit).
using SoftTexRhoLineFn = float (*)(GlContext* ctx, const float* line, float a, float b, float d, uint32_t unit);

// The fragment being textured on a unit (written by the span stage).
struct SoftTexFragment {
    uint8_t texelCached;
    float s, t, r;
    float rhoSq;
    uint8_t cachedTexel[4];
};

// The functions and limits of one texture unit.
struct SoftTexUnit {
    const GlTextureObject* tex;  // in force, null when the unit does not texture
    uint32_t targetCode;         // 1 1D, 2 2D, 3 3D, 4 cube map, 5 rectangle
    uint32_t face;               // the cube face being sampled (0 otherwise)
    GLenum baseFormat;           // of the base level
    float lodBias;
    SoftTexLod lod;
    SoftTexRhoLineFn lineRhoSqFn;
    SoftTexRhoPolyFn polyRhoSqFn;
    SoftTexSampleFn texSampleFn, texSampleEntryFn;
    SoftTexEnvFn envApply;
    SoftTexFilterFn magFilter, minFilter;
    SoftTexSamplerFn sampleLinear, sampleNearest;
    SoftTexFragment texFragment;
};
constexpr uint32_t kSoftTexUnits = 8;
