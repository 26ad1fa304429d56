// The raster position through the GL 1.4 vertex rules, for one vertex on
// the CPU: the modelview and projection transforms, the view volume and
// the user clip planes, the viewport and depth range, the lit or current
// colours, the fog coordinate and the texture coordinates under their
// texture matrices.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "OpenGLCore/backend/gl_hw_backend.h"
#include "OpenGLCore/backend/gl_hw_emit.h"
#include "OpenGLCore/backend/gl_hw_validate.h"
#include "OpenGLCore/core/gl_enums.h"
#include "OpenGLCore/core/gl_pipeline.h"
#include "OpenGLCore/vertex/gl_vertex_state.h"

namespace {

// Carries one vertex through the fixed vertex stages and leaves the result in the context's vertex
// state. The entry point goes from object to eye to clip space, stops there if the point is
// clipped, and only then fills in window coordinates, colours, fog and texture coordinates. With
// lighting on, the colours come from the lighting helpers, which need the eye position and an
// eye-space normal; otherwise they are the clamped current ones. The valid flag is written last on
// success and is the only field written for a clipped vertex.
constexpr uint32_t kRasterTextureUnits = 5;  // the units the raster position keeps

// Column-major product: row r, column c is m[4 * c + r]. Sums run in double and are rounded once
// per component. in and out must not overlap, because out[r] is written while later rows still
// read all of in.
void Transform(const float m[16], const float in[4], float out[4]) {
    for (int r = 0; r < 4; ++r) {
        double v = 0;
        for (int c = 0; c < 4; ++c) v += double(m[4 * c + r]) * in[c];
        out[r] = float(v);
    }
}

float Dot3(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
// A zero vector stays zero instead of being divided by its length, which covers a light placed
// exactly on the vertex.
void Normalize3(float v[3]) {
    const float l = std::sqrt(Dot3(v, v));
    if (l > 0)
        for (int i = 0; i < 3; ++i) v[i] /= l;
}
// A NaN fails the first comparison and comes out as 0.
float Clamp01(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

// The normal in eye space: the inverse transpose of the modelview's upper
// 3 x 3, normalised when GL_NORMALIZE or GL_RESCALE_NORMAL is on.
void EyeNormal(const GlContext* ctx, const float mv[16], const float n[3], float out[3]) {
    double m[16], inv[16];
    for (int i = 0; i < 16; ++i) m[i] = mv[i];
    // A singular modelview has no inverse; the normal is then passed through untransformed, but
    // can still be normalised below.
    if (!__glHwInvertMatrix(m, inv)) {
        std::memcpy(out, n, 3 * sizeof(float));
    } else {
        // Indexing by 4 * r + k applies the transpose of the inverse. A modelview that scales by 2
        // has 0.5 in its inverse, so (0, 0, 1) becomes (0, 0, 0.5) until it is normalised.
        for (int r = 0; r < 3; ++r) out[r] = float(inv[4 * r] * n[0] + inv[4 * r + 1] * n[1] + inv[4 * r + 2] * n[2]);
    }
    if (ctx->state.enables.normalize || ctx->state.enables.rescale_normal) Normalize3(out);
}

// The front material with the colour-material substitution of the current colour.
GlMaterial FrontMaterial(const GlContext* ctx, const float color[4]) {
    const GlLightingState& lt = ctx->state.lighting;
    // Works on a copy, so the substitution does not reach the stored material.
    GlMaterial m = lt.front;
    if (!ctx->state.enables.color_material || (lt.cm_face != GL_FRONT && lt.cm_face != GL_FRONT_AND_BACK)) return m;
    // All four components are replaced, so a diffuse substitution also brings in the current
    // alpha, which Light uses for the primary colour.
    const size_t n = 4 * sizeof(float);
    switch (lt.cm_mode) {
    case GL_AMBIENT: std::memcpy(m.ambient, color, n); break;
    case GL_DIFFUSE: std::memcpy(m.diffuse, color, n); break;
    case GL_AMBIENT_AND_DIFFUSE: std::memcpy(m.ambient, color, n), std::memcpy(m.diffuse, color, n); break;
    case GL_EMISSION: std::memcpy(m.emission, color, n); break;
    case GL_SPECULAR: std::memcpy(m.specular, color, n); break;
    default: break;
    }
    return m;
}

// GL's lighting equation for the front face at eye position `eye` with the
// eye normal `n`: the primary colour, and the secondary one when the
// specular term is kept apart.
void Light(const GlContext* ctx, const float eye[4], const float n[3], const float color[4], float primary[4],
           float secondary[4]) {
    const GlLightingState& lt = ctx->state.lighting;
    const GlMaterial m = FrontMaterial(ctx, color);
    float c[3], s[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) c[i] = m.emission[i] + m.ambient[i] * lt.model_ambient[i];
    const float e[3] = {eye[3] ? eye[0] / eye[3] : eye[0], eye[3] ? eye[1] / eye[3] : eye[1],
                        eye[3] ? eye[2] / eye[3] : eye[2]};
    for (uint32_t i = 0; i < kGlLightSlots; ++i) {
        if (!ctx->state.enables.light[i]) continue;
        const GlLight& l = lt.light[i];
        float vp[3], att = 1.0f;
        // A nonzero w is a positional light: vp runs from the vertex to the light and distance
        // attenuates it. With w at 0 the position is itself the direction and att stays 1.
        if (l.eye_position[3] != 0.0f) {
            for (int k = 0; k < 3; ++k) vp[k] = l.eye_position[k] / l.eye_position[3] - e[k];
            const float d = std::sqrt(Dot3(vp, vp));
            // Factors of 1, 0 and 0.25 at distance 2 give 1 + 0 + 1 = 2, so att is 0.5.
            const float denominator = l.attenuation[0] + l.attenuation[1] * d + l.attenuation[2] * d * d;
            att = denominator > 0 ? 1.0f / denominator : 1.0f;
        } else {
            std::memcpy(vp, l.eye_position, sizeof vp);
        }
        Normalize3(vp);
        // A cutoff of 180 means no cone, so the spot term is skipped.
        if (l.cutoff != 180.0f) {
            float dir[3] = {l.eye_direction[0], l.eye_direction[1], l.eye_direction[2]};
            Normalize3(dir);
            // vp points towards the light and dir away from it, hence the minus sign. With a
            // cutoff of 60 degrees the limit is 0.5: a cosine of 0.4 makes att 0, which removes
            // this light's ambient share as well.
            const float cosine = -Dot3(vp, dir);
            att *= cosine < std::cos(l.cutoff * 0.017453292f) ? 0.0f : std::pow(std::max(cosine, 0.0f), l.exponent);
        }
        const float diffuse = std::max(Dot3(n, vp), 0.0f);
        float h[3];
        if (lt.local_viewer) {
            float v[3] = {-e[0], -e[1], -e[2]};
            Normalize3(v);
            for (int k = 0; k < 3; ++k) h[k] = vp[k] + v[k];
        } else {
            // Without a local viewer the eye direction is the constant (0, 0, 1).
            h[0] = vp[0], h[1] = vp[1], h[2] = vp[2] + 1.0f;
        }
        Normalize3(h);
        const float nh = std::max(Dot3(n, h), 0.0f);
        // A surface facing away from the light gets no highlight, even where the half vector would
        // give one.
        const float specular = diffuse > 0.0f ? (m.shininess > 0 ? std::pow(nh, m.shininess) : 1.0f) : 0.0f;
        for (int k = 0; k < 3; ++k) {
            c[k] += att * (l.ambient[k] * m.ambient[k] + diffuse * l.diffuse[k] * m.diffuse[k]);
            s[k] += att * specular * l.specular[k] * m.specular[k];
        }
    }
    const bool separate = lt.color_control == GL_SEPARATE_SPECULAR_COLOR;
    for (int k = 0; k < 3; ++k) {
        // With c at 0.8 and s at 0.5, the combined mode clamps 1.3 to 1, while the separate mode
        // keeps 0.8 here and 0.5 in the secondary colour.
        primary[k] = Clamp01(separate ? c[k] : c[k] + s[k]);
        secondary[k] = separate ? Clamp01(s[k]) : 0.0f;
    }
    primary[3] = Clamp01(m.diffuse[3]);
    secondary[3] = 0.0f;
}

}  // namespace

// position is the address of four floats. Returns 0 when the context, its vertex state, the
// position or a matrix is missing, and 1 otherwise, also for a clipped point.
uint64_t __glHwTransformRasterPos(GlContext* ctx, uintptr_t position, uintptr_t, uintptr_t, uintptr_t) {
    if (!ctx || !ctx->vtx || !position) return 0;
    const GlMatrixRecord* mv = ctx->xform.modelview_top;
    const GlMatrixRecord* pr = ctx->xform.projection_top;
    if (!mv || !pr) return 0;
    GlVertexState& vs = *ctx->vtx;
    GlRasterPos& r = vs.raster;
    const float* p = reinterpret_cast<const float*>(position);
    float eye[4], clip[4];
    Transform(mv->matrix.m, p, eye);
    Transform(pr->matrix.m, eye, clip);
    // Outside the view volume or a user plane: the raster position is invalid.
    const float w = clip[3];
    // Testing w first rejects zero and negative values, so the divisions by w further down are
    // well defined. The volume's bounds are inclusive.
    bool inside = w > 0.0f;
    for (int k = 0; k < 3 && inside; ++k) inside = clip[k] >= -w && clip[k] <= w;
    const uint32_t planes = ctx->state.enables.clip_plane_mask;
    for (uint32_t i = 0; i < kGlClipPlanes && inside; ++i) {
        if (!(planes & (1u << i))) continue;
        const float* q = ctx->state.raster.clip_planes[i];
        inside = q[0] * eye[0] + q[1] * eye[1] + q[2] * eye[2] + q[3] * eye[3] >= 0.0f;
    }
    if (!inside) {
        // The other raster fields keep their earlier values.
        r.valid = 0;
        return 1;
    }
    const GlPipelineReads pipe = __glPipelineReads(ctx);
    const int32_t* vp = ctx->state.viewport;
    const float xd = clip[0] / w, yd = clip[1] / w, zd = clip[2] / w;
    // In a viewport 640 wide at x 0, xd = 0.5 lands at 1.5 * 0.5 * 640 = 480.
    r.window[0] = vp[0] + (xd + 1.0f) * 0.5f * vp[2];
    const float yw = vp[1] + (yd + 1.0f) * 0.5f * vp[3];
    r.window[1] = static_cast<float>(ctx->config.height) - yw;  // the drawable's rows run from the top
    r.window[2] = pipe.depth_near + (zd + 1.0f) * 0.5f * (pipe.depth_far - pipe.depth_near);
    r.window[3] = w;
    float color[4];
    __glGetCurrent(ctx, kAttrColor, color);
    if (ctx->state.enables.lighting) {
        float given[4], normal[3];
        __glGetCurrent(ctx, kAttrNormal, given);
        EyeNormal(ctx, mv->matrix.m, given, normal);
        Light(ctx, eye, normal, color, r.color, r.secondary);
    } else {
        for (int k = 0; k < 4; ++k) r.color[k] = Clamp01(color[k]);
        for (int k = 0; k < 4; ++k) r.secondary[k] = Clamp01(vs.current[kAttrSecondary][k]);
    }
    r.fog = pipe.fog_source_coordinate ? vs.current[kAttrFog][0] : std::fabs(eye[2]);
    for (uint32_t u = 0; u < kRasterTextureUnits && u < kGlTextureUnits; ++u) {
        // A unit without a texture matrix record copies its coordinates, as an identity matrix
        // would.
        const GlMatrixRecord* tm = ctx->xform.texture_top[u];
        if (tm) Transform(tm->matrix.m, vs.current[kAttrTexture0 + u], r.texture[u]);
        else std::memcpy(r.texture[u], vs.current[kAttrTexture0 + u], sizeof r.texture[u]);
    }
    r.valid = 1;
    return 1;
}
