// Texture-coordinate generation of the vertex path: the per-coordinate
// generation record the texture units keep, and the two functions a CPU
// vertex path calls per vertex (the eye-space inputs, then a unit's
// coordinates). glTexGen installs them; until then they are null.
#pragma once
#include <cstdint>

#include "OpenGLCore/core/gl_context.h"

// One coordinate's generation (S, T, R or Q of a unit): the mode and both
// planes, the eye plane already in eye coordinates.
struct GlTexGenRecord {
    GLenum mode;
    float eye_plane[4];
    float object_plane[4];
};

// What the generation of one vertex reads: its object and eye positions
// and its normal in eye coordinates (normalised or rescaled as the
// lighting's normal is).
struct GlTexGenInputs {
    float object[4];
    float eye[4];
    float normal[3];
};

// The eye-space inputs from the object position and the object normal.
using GlTexGenEyeFn = void (*)(GlContext* ctx, const float object[4], const float normal[3], GlTexGenInputs* out);
// Unit `unit`'s coordinates of a vertex: the enabled coordinates are
// generated, the others come from `coord` (the vertex's own).
using GlTexGenCoordFn = void (*)(GlContext* ctx, uint32_t unit, const GlTexGenInputs& in, const float coord[4],
                                 float out[4]);

struct GlTexGenPath {
    GlTexGenEyeFn eye_inputs;  // null until a glTexGen installed them
    GlTexGenCoordFn coords;
    const GlTexGenRecord* unit[kGlTextureUnits];  // four records per unit
};

// Installs both functions over the units' records (four per unit, S to Q).
void __glInstallTexGenFunctions(GlContext* ctx, const GlTexGenRecord* const units[kGlTextureUnits]);
