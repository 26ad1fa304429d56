// Texture-coordinate generation: object-linear and eye-linear planes, the
// sphere map, the reflection map and the normal map, over the eye-space
// position and normal of a vertex.
#include "OpenGLCore/vertex/gl_texgen.h"

#include <cmath>

#include "OpenGLCore/core/gl_enums.h"
#include "OpenGLCore/vertex/gl_vertex_state.h"

namespace {

float Plane(const float p[4], const float v[4]) { return p[0] * v[0] + p[1] * v[1] + p[2] * v[2] + p[3] * v[3]; }

void EyeInputs(GlContext* ctx, const float object[4], const float normal[3], GlTexGenInputs* out) {
    GlMatrixRecord* mv = ctx->xform.modelview_top;
    for (int i = 0; i < 4; ++i) out->object[i] = object[i];
    __glTransformPoint(out->eye, object, &mv->matrix);
    const GlEnableState& e = ctx->state.enables;
    const float n[4] = {normal[0], normal[1], normal[2], 0.0f};
    float r[4];
    // The normal times the inverse of the modelview (its inverse transpose
    // times the normal as a column).
    __glTransformEyeVector(ctx, r, n, mv, e.normalize);
    if (e.rescale_normal && !e.normalize) {
        // Scaled by the length of the inverse's third row, as OpenGL rescales.
        const float* m = mv->inverse_transpose.m;
        const double len = std::sqrt(double{m[8]} * m[8] + double{m[9]} * m[9] + double{m[10]} * m[10]);
        const float f = len > 0.0 ? static_cast<float>(1.0 / len) : 1.0f;
        for (int i = 0; i < 3; ++i) r[i] *= f;
    }
    for (int i = 0; i < 3; ++i) out->normal[i] = r[i];
}

// The reflection of the unit eye vector about the normal: r = u - 2n(n.u).
void Reflection(const GlTexGenInputs& in, float r[3]) {
    const double len = std::sqrt(double{in.eye[0]} * in.eye[0] + double{in.eye[1]} * in.eye[1] +
                                 double{in.eye[2]} * in.eye[2]);
    float u[3] = {0.0f, 0.0f, 0.0f};
    if (len > 0.0)
        for (int i = 0; i < 3; ++i) u[i] = static_cast<float>(in.eye[i] / len);
    const float nu = in.normal[0] * u[0] + in.normal[1] * u[1] + in.normal[2] * u[2];
    for (int i = 0; i < 3; ++i) r[i] = u[i] - 2.0f * in.normal[i] * nu;
}

void Coords(GlContext* ctx, uint32_t unit, const GlTexGenInputs& in, const float coord[4], float out[4]) {
    for (int c = 0; c < 4; ++c) out[c] = coord[c];
    const GlTexGenRecord* gen = unit < kGlTextureUnits ? Vtx(ctx).texgen.unit[unit] : nullptr;
    if (!gen) return;
    const uint8_t* enabled = ctx->state.enables.unit[unit].gen;
    float r[3];
    bool have_r = false;
    for (int c = 0; c < 4; ++c) {
        if (!enabled[c]) continue;
        const GlTexGenRecord& g = gen[c];
        switch (g.mode) {
            case GL_OBJECT_LINEAR: out[c] = Plane(g.object_plane, in.object); break;
            case GL_EYE_LINEAR: out[c] = Plane(g.eye_plane, in.eye); break;
            case GL_SPHERE_MAP:
            case GL_REFLECTION_MAP: {
                if (!have_r) Reflection(in, r);
                have_r = true;
                if (g.mode == GL_REFLECTION_MAP) {
                    if (c < 3) out[c] = r[c];
                    break;
                }
                if (c > 1) break;
                const float m = 2.0f * std::sqrt(r[0] * r[0] + r[1] * r[1] + (r[2] + 1.0f) * (r[2] + 1.0f));
                // The eye vector reflected straight back (r = (0, 0, -1))
                // has no sphere-map coordinate: the centre of the map.
                out[c] = m > 0.0f ? r[c] / m + 0.5f : 0.5f;
                break;
            }
            case GL_NORMAL_MAP:
                if (c < 3) out[c] = in.normal[c];
                break;
            default: break;
        }
    }
}

}  // namespace

void __glInstallTexGenFunctions(GlContext* ctx, const GlTexGenRecord* const units[kGlTextureUnits]) {
    GlTexGenPath& t = Vtx(ctx).texgen;
    for (uint32_t u = 0; u < kGlTextureUnits; ++u) t.unit[u] = units[u];
    t.eye_inputs = &EyeInputs;
    t.coords = &Coords;
}
