// Lighting, material and fog state with their setters and queries, the
// colour-material application and the selection-hit recorder.
#pragma once
#include <cstdint>
#include <vector>

#include "OpenGLCore/core/gl_entries.h"
#include "OpenGLCore/core/gl_types.h"

struct GlContext;

struct GlMaterial {
    float ambient[4], diffuse[4], specular[4], emission[4];
    float shininess;
    float indexes[3];
};
static_assert(sizeof(GlMaterial) == 20 * 4);
struct GlLight {
    float ambient[4], diffuse[4], specular[4];
    float position[4];      // as given
    float eye_position[4];  // eye space
    float eye_direction[4]; // eye space, w 0
    float exponent, cutoff;
    float attenuation[3];   // constant, linear, quadratic
};
static_assert(sizeof(GlLight) == 29 * 4);
constexpr uint32_t kGlLightRecords = 32;

struct GlLightingState {
    GLenum cm_face, cm_mode;
    GLenum shade_model;
    float model_ambient[4];
    uint32_t local_viewer, two_side;
    GLenum color_control;
    GlMaterial front, back;
    GlLight light[kGlLightRecords];
};
struct GlFogState {
    GLenum mode;
    float color[4];
    float density, start, end;
    uint32_t reserved0;  // written by no setter
    float index;
    uint32_t reserved1;  // written by no setter
    GLenum coord_source;
};
struct GlSelectHit {
    uint8_t pending;
    float min_depth, max_depth;
};

void __glSetLight(GlContext* ctx, uint32_t light, GLenum pname, const float* v);
void __glSetLightModel(GlContext* ctx, GLenum pname, const float* v);
void __glSetMaterial(GlContext* ctx, GLenum face, GLenum pname, const float* v);
void __glApplyColorMaterial(GlContext* ctx, GLenum face, GLenum mode, const float* color);
void __glSetFog(GlContext* ctx, GLenum pname, const float* v);
void __glClampColor(float dst[4], const float* v);
void __glSelectHit(GlContext* ctx, float window_z, float depth_scale);
// The colour deferred while colour material is on (flag 0x8) is applied to
// the materials with the given face and mode, and the flag cleared.
void __glApplyDeferredColor(GlContext* ctx, GLenum face, GLenum mode);
// A colour integer as a float: (2i + 1) / (2^32 - 1).
float __glIntColorToFloat(int32_t i);
void __glInitLightingState(GlContext* ctx);
void __glInitFogState(GlContext* ctx);
const std::vector<GlExecEntry>& __glLightingEntries();
