// The generated fixed-function shaders at draw time.
#include "OpenGLCore/backend/gl_ff_shaders.h"

#include <cstring>
#include <new>

#include "OpenGLCore/backend/gl_hw_backend.h"
#include "OpenGLCore/backend/gl_hw_emit.h"
#include "OpenGLCore/core/gl_enums.h"
#include "OpenGLCore/objects/gl_texture.h"

namespace {

// The base format of a texture's base level (0 when it has none).
GLenum BaseFormat(const GlTextureObject* t) {
    if (!t || !t->faces[0]) return 0;
    const int32_t base = t->params.base_level;
    if (base < 0 || base >= static_cast<int32_t>(kGlTextureLevels)) return 0;
    return t->faces[0][base].base_format;
}

// The emitters' view of the generated programs: the chip's fog is off
// while the pixel shader computes it.
void NoKey(GlContext*, GlHwBackEndState*) {}
void NoLineKey(GlContext*, GlHwBackEndState*, uint32_t) {}
bool PixelFogInForce(const GlHwBackEndState* s) { return s && s->ff && s->ff->pixel_fog; }
constexpr GlHwFfKeyHooks kKeyHooks = {&NoKey, &NoKey, &NoKey, &NoLineKey, &PixelFogInForce};

GlFfState* Make(GlContext* ctx, GlHwBackEndState* s) {
    __glHwSetFfKeyHooks(&kKeyHooks);
    void* block = ctx->os.calloc(ctx, 1, sizeof(GlFfState));
    if (!block) return nullptr;
    auto* ff = new (block) GlFfState{};
    ff->ops = __glHwLayerShaderOps();
    __glHwInitPixelShaderGenerator(&ff->ps, s->device, &ff->ops);
    __glHwInitVertexProgramGenerator(&ff->vs, s->device, &ff->ops);
    for (GlFfEnvFunction& f : ff->env) f = kGlFfEnvRgba;
    return ff;
}

}  // namespace

void __glHwBuildPixelShaderKey(GlContext* ctx, GlFfState* ff, GlPixelShaderKey* key) {
    std::memset(key, 0, sizeof *key);
    // Polygon stipple is the state emitters' bit: kept.
    key->unit[0].w0 = ff->ps.key.unit[0].w0 & kGlFfKeyStipple;
    const GlEnableState& en = ctx->state.enables;
    for (uint32_t u = 0; u < kGlTextureUnits && ctx->tex; ++u) {
        static constexpr uint32_t kCode[6] = {0, 1, 2, 3, 4, 2};
        const uint32_t t = en.unit[u].target_in_force;
        const uint32_t code = t < 6 ? kCode[t] : 0;
        const GlTexUnit& tu = ctx->tex->unit[u];
        if (code) {
            const GlTextureObject* obj = tu.bound[t - 1].object;
            ff->env[u] = __glHwEnvFunctionOf(BaseFormat(obj), obj ? obj->params.depth_mode : 0, ff->env[u]);
        }
        __glHwSetUnitEnable(tu.env, ff->env[u], code, key, u);
        // The coordinates the vertex program passes.
        const uint32_t coords = __glHwCoordCode(ff->vs.ks.key, u);
        key->unit[0].w1 |= (coords == 1 || coords == 3 || coords == 4 ? coords : 2) << (3 * u);
        if (std::memcmp(ff->ps.constants[u + 1], tu.env.color, 16) != 0) __glHwSetPixelEnvColor(&ff->ps, u, tu.env.color);
    }
    // GL adds the secondary colour when colour sum is enabled, and always
    // while lighting with a separate specular colour.
    const bool separate = en.lighting && ctx->state.lighting.color_control == GL_SEPARATE_SPECULAR_COLOR;
    __glHwSetColorSumKey(en.color_sum || separate, key);
    // Exponential fog of the fog coordinate per pixel (2 GL_EXP, 3
    // GL_EXP2) when the unit the vertex program passes it in is the pixel
    // shader's first without a texture.
    const uint32_t fog_unit = __glHwFogCoordUnit(ff->vs.ks.key);
    if (!ff->vertex_program && fog_unit < 8 && fog_unit == __glHwFirstFreeUnit(*key)) {
        const uint32_t code = ((ff->vs.ks.key.k[0] >> kGlFfK0FogShift) & 7) == 4 ? 2 : 3;
        key->unit[0].w0 |= code << kGlFfKeyFogShift;
    }
    const GlFogState& fog = ctx->state.fog;
    const float* c9 = ff->ps.constants[9];
    if (std::memcmp(c9, fog.color, 16) != 0 || ff->ps.constants[10][2] != -fog.density * 1.442694f)
        __glHwSetPixelFog(&ff->ps, fog.color, fog.density);
}

void __glHwWindowFold(const GlContext* ctx, const GlHwBackEndState* s, float fold[4]) {
    // Half a pixel in clip units of the viewport.
    const int32_t* vp = ctx->state.viewport;
    fold[0] = vp[2] > 0 ? -1.0f / static_cast<float>(vp[2]) : 0.0f;
    fold[1] = vp[3] > 0 ? (s->emit.flipped ? 1.0f : -1.0f) / static_cast<float>(vp[3]) : 0.0f;
    fold[2] = 0.5f;
    fold[3] = 1.0f;
}

int __glHwMakeFixedFunctionShaders(GlContext* ctx, GlHwBackEndState* s) {
    if (!s) return 0;
    if (!s->ff && !(s->ff = Make(ctx, s))) return 0;
    GlFfState* ff = s->ff;
    // The point emitter decides whether the program writes the point size.
    uint32_t& k1 = ff->vs.ks.key.k[1];
    const uint32_t point_size = s->emit.point_size_key ? kGlFfK1PointSize : 0;
    if ((k1 & kGlFfK1PointSize) != point_size) {
        k1 = (k1 & ~kGlFfK1PointSize) | point_size;
        ff->vs.ks.changed = true;
    }
    float fold[4];
    __glHwWindowFold(ctx, s, fold);
    ff->vs.ks.window_on = true;
    ff->vs.ks.window_dx = fold[0];
    ff->vs.ks.window_dy = fold[1];
    __glHwUpdateFixedFunctionVertexState(ctx, &ff->vs.ks);
    GlPixelShaderKey key;
    __glHwBuildPixelShaderKey(ctx, ff, &key);
    if (std::memcmp(&key, &ff->ps.key, sizeof key) != 0) {
        ff->ps.key = key;
        ff->ps.regenerate = true;
    }
    // The chip's fog modes follow when the pixel shader takes fog over or
    // gives it back.
    const bool pixel_fog = (key.unit[0].w0 & kGlFfKeyFogMask) != 0;
    if (pixel_fog != ff->pixel_fog) {
        ff->pixel_fog = pixel_fog;
        if (Hw3DContext* hw = __glHwContext3D(s)) __glHwEmitFogState(ctx, hw, s, kGlHwPrimFogModes);
    }
    const bool vs_ok = __glHwGetFixedFunctionVertexProgram(&ff->vs);
    const bool ps_ok = __glHwGenPixelShader(&ff->ps);
    if (vs_ok && ff->vs.current_layer_handle != ff->bound_vs &&
        ff->ops.set_vs(s->device, ff->vs.current_layer_handle) == 0)
        ff->bound_vs = ff->vs.current_layer_handle;
    if (ps_ok && ff->ps.current_handle != ff->bound_ps && ff->ops.set_ps(s->device, ff->ps.current_handle) == 0)
        ff->bound_ps = ff->ps.current_handle;
    __glHwUploadFixedFunctionConstants(&ff->vs);
    __glHwUploadPixelShaderConstants(&ff->ps, false);
    return vs_ok && ps_ok ? 1 : 0;
}

void __glHwFreeFixedFunctionShaders(GlContext* ctx, GlHwBackEndState* s) {
    if (!s || !s->ff) return;
    __glHwFreeVertexShaderCache(&s->ff->vs);
    __glHwFreePixelShaderCache(&s->ff->ps);
    s->ff->~GlFfState();
    ctx->os.free(ctx, s->ff);
    s->ff = nullptr;
}
