/*
 * Turns the fixed-function vertex state into shader constants, one dirty group at a time, clearing
 * a group's bits once its registers are written. The upload refreshes the view-projection product
 * first because the world matrices are built from it, then serves lights, texture matrices and the
 * small feature registers. Groups the current node or lighting state does not use keep their bits
 * and are written when a later draw needs them. Each write goes through an Upload, which records
 * it in the state's register arrays and reports it to the layer.
 */
#include "UserModeDX/legacy/ff_vertex_state.h"

#include <cmath>
#include <cstring>

#include "UserModeDX/front/d3d_device.h"
#include "layer/hw3d/dirty_ids.h"
#include "layer/math/math_routines.h"
#include "layer/core/subobjects.h"

namespace {

constexpr uint64_t kFfNanWorkaround = 0x10000000;
constexpr ULONG kScKindVertexConstants = 1;  // ConstantsChanged kind

struct Upload {
    LayerContext* ctx;
    FfVertexState* s;
    bool scan_nans;

    // The registers reach the layer's constant store through the shader
    // services, which also mark the vertex constants dirty.
    void Mark(ULONG reg, ULONG count) {
        // changed is set even without a context or shader services; just the callbacks are skipped
        // then. The store call precedes the notice, so the notice follows the data.
        for (ULONG r = reg; r < reg + count; ++r) s->changed[r] = 1;
        const ShaderServices* sc = ctx && ctx->subobjects ? ctx->subobjects->shaders : nullptr;
        if (!sc) return;
        if (sc->StoreVertexConstants) sc->StoreVertexConstants(ctx, kScConstFloat, reg, count, s->constants[reg]);
        if (sc->ConstantsChanged) sc->ConstantsChanged(ctx, kScKindVertexConstants, reg, count);
    }
    void Store(ULONG reg, float x, float y, float z, float w) {
        float* c = s->constants[reg];
        c[0] = x;
        c[1] = y;
        c[2] = z;
        c[3] = w;
        Mark(reg, 1);
    }
    // A matrix block was written at `reg`: report it and note its NaNs.
    void Matrix(ULONG reg) {
        Mark(reg, 4);
        if (!scan_nans) return;
        bool nan = false;
        for (ULONG r = reg; r < reg + 4; ++r) {
            for (int k = 0; k < 4; ++k) nan = nan || std::isnan(s->constants[r][k]);
        }
        // One bit covers four registers: a matrix at register 132 is block 33, which is bit 1 of
        // word 1. A matrix without NaNs clears its bit, so an earlier NaN does not linger.
        const ULONG block = reg / 4;
        const ULONG bit = 1u << (block % 32);
        if (nan) {
            s->nan_blocks[block / 32] |= bit;
        } else {
            s->nan_blocks[block / 32] &= ~bit;
        }
    }
    float* At(ULONG reg) { return s->constants[reg]; }
};

// World 0 has its own base and the later worlds follow a second one: i = 2 gives kFfRegWorldView1
// + 4. Program::Blend repeats this arithmetic, so both must change together.
ULONG WorldViewRegister(ULONG i) { return i ? kFfRegWorldView1 + 4 * (i - 1) : kFfRegWorldView0; }
ULONG ClipRegister(ULONG i) { return i ? kFfRegClip1 + 4 * (i - 1) : kFfRegClip0; }
ULONG NormalRegister(ULONG i) { return i ? kFfRegNormal1 + 4 * (i - 1) : kFfRegNormal0; }

void ViewProjection(Upload& u) {
    FfVertexState* s = u.s;
    ULONG& low = s->dirty[0];
    if (!(low & (kFfDirtyProjection | kFfDirtyView))) return;
    if (low & kFfDirtyProjection) {
        MathTrampoline02(u.At(kFfRegProjection), s->projection);
        u.Matrix(kFfRegProjection);
    }
    MathTrampoline06(s->view_projection, s->view, s->projection);
    // With a clip plane enabled, view_projection is first multiplied by clip_adjust. For row
    // vectors that turns x into 0.5x + 0.5w, and y likewise, so the range -w..w becomes 0..w.
    if (s->hw_values && (s->hw_values->clip_plane_enable & 0x3F)) {
        double adjusted[16];
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c) {
                double sum = 0;
                for (int k = 0; k < 4; ++k) sum += s->view_projection[r * 4 + k] * s->clip_adjust[k * 4 + c];
                adjusted[r * 4 + c] = sum;
            }
        }
        MathTrampoline04(s->inverse_clip, adjusted);
        if (s->hw) D3dMarkHwStateDirty(s->hw, HwStateClipPlanes);
    }
    low &= ~(kFfDirtyProjection | kFfDirtyView);
}

void Worlds(Upload& u, const FfProgramCacheNode* node) {
    FfVertexState* s = u.s;
    ULONG& low = s->dirty[0];
    // A weight count of 2 blends three worlds, 0 to 2. Worlds past n are not written and keep
    // their dirty bits.
    ULONG n = (s->hw_values ? s->hw_values->blend_weight_count : 0) + 1;
    if (n > kFfWorlds) n = kFfWorlds;
    const bool eye_space = node && (node->requirements & kFfNeedsEyeSpace);
    // Bit i asks for all matrices of world i, bit i + 4 for the clip matrix alone. Without eye
    // space the full bits stay pending, and the second loop serves the clip matrix.
    if ((low & kFfDirtyWorldFull) && eye_space) {
        for (ULONG i = 0; i < n; ++i) {
            if (!(low & (1u << i))) continue;
            MathTrampoline07(u.At(ClipRegister(i)), s->world[i], s->view_projection);
            u.Matrix(ClipRegister(i));
            MathTrampoline06(s->world_view[i], s->world[i], s->view);
            MathTrampoline03(u.At(NormalRegister(i)), s->world_view[i]);
            u.Matrix(NormalRegister(i));
            MathTrampoline01(u.At(WorldViewRegister(i)), s->world_view[i]);
            u.Matrix(WorldViewRegister(i));
            low &= ~((1u << i) | (1u << (i + 4)));
        }
    }
    for (ULONG i = 0; i < n; ++i) {
        if (!(low & (1u << (i + 4)))) continue;
        MathTrampoline07(u.At(ClipRegister(i)), s->world[i], s->view_projection);
        u.Matrix(ClipRegister(i));
        low &= ~(1u << (i + 4));
    }
}

void Lights(Upload& u) {
    FfVertexState* s = u.s;
    ULONG& low = s->dirty[0];
    ULONG& high = s->dirty[1];
    if ((low & (kFfDirtyLightPosition | kFfDirtyLightColour)) || (high & kFfDirtyLightRaw)) {
        const FfMaterial9& m = s->material;
        // i is the packed light number, counted by kind and then by slot. With a directional light
        // in slot 2 and a point light in slot 0, slot 2 gets i = 0 and slot 0 gets i = 1.
        // Program::Lighting walks kinds and slots in this order too, to choose its registers.
        ULONG i = 0;
        for (ULONG kind = 0; kind < 3; ++kind) {
            for (ULONG slot = 0; slot < kFfLights; ++slot) {
                const ULONG bit = 1u << slot;
                if (!(s->enabled_mask & bit) || !(s->light_masks[kind] & bit)) continue;
                if (s->slot_light[slot] >= s->light_capacity || !s->lights) continue;
                const FfLight9& l = s->lights[s->slot_light[slot]].light;
                // A light whose packed place changed must rewrite all its register groups, since
                // the new place may still hold another light's values.
                if (s->slot_index[slot] != i) {
                    low |= (bit << 8) | (bit << 16);
                    high |= bit << 11;
                    s->slot_index[slot] = static_cast<uint8_t>(i);
                }
                if (low & (bit << 8)) {
                    if (l.type != kFfLightDirectional) {
                        MathTrampoline09(u.At(kFfRegLightPosition + i), l.position, s->view);
                        // The math calls write into the register array directly, so Mark has to be
                        // called by hand once the fourth component is set.
                        u.At(kFfRegLightPosition + i)[3] = 1.0f;
                        u.Mark(kFfRegLightPosition + i, 1);
                    }
                    if (l.type != kFfLightPoint) {
                        float* d = u.At(kFfRegLightDirection + i);
                        MathTrampoline08(d, l.direction, s->view);
                        MathTrampoline10(d);
                        d[3] = 0.0f;
                        u.Mark(kFfRegLightDirection + i, 1);
                    }
                }
                // These products serve programs whose material colours are constants; the raw
                // colours below serve those that multiply by a vertex colour.
                if (low & (bit << 16)) {
                    u.Store(kFfRegLightAmbient + i, l.ambient.r * m.ambient.r, l.ambient.g * m.ambient.g,
                            l.ambient.b * m.ambient.b, 1.0f);
                    u.Store(kFfRegLightDiffuse + i, l.diffuse.r * m.diffuse.r, l.diffuse.g * m.diffuse.g,
                            l.diffuse.b * m.diffuse.b, 1.0f);
                    u.Store(kFfRegLightSpecular + i, l.specular.r * m.specular.r, l.specular.g * m.specular.g,
                            l.specular.b * m.specular.b, 1.0f);
                }
                if (high & (bit << 11)) {
                    u.Store(kFfRegLightAmbientRaw + i, l.ambient.r, l.ambient.g, l.ambient.b, l.ambient.a);
                    u.Store(kFfRegLightDiffuseRaw + i, l.diffuse.r, l.diffuse.g, l.diffuse.b, l.diffuse.a);
                    u.Store(kFfRegLightSpecularRaw + i, l.specular.r, l.specular.g, l.specular.b, l.specular.a);
                    if (l.type != kFfLightDirectional) {
                        if (l.type == kFfLightSpot) {
                            // The program computes saturate(cos * w - x) and raises it to the
                            // falloff. With theta 60 and phi 120 degrees, inner is 0.866, outer
                            // 0.5, x 1.366 and w 2.732, so a cosine of 0.683, halfway between,
                            // gives 0.5. Equal angles take the other branch to avoid dividing by
                            // zero.
                            const float outer = std::cos(l.phi * 0.5f);
                            const float inner = std::cos(l.theta * 0.5f);
                            const float d = inner - outer;
                            if (d != 0.0f) {
                                u.Store(kFfRegSpot + i, outer / d, inner, l.falloff, 1.0f / d);
                            } else {
                                u.Store(kFfRegSpot + i, outer, inner, l.falloff, 1.0f);
                            }
                        }
                        // The range is stored squared because PointSpot compares it with the
                        // squared distance.
                        u.Store(kFfRegAttenuation + i, l.attenuation0, l.attenuation1, l.attenuation2,
                                l.range * l.range);
                    }
                }
                ++i;
            }
        }
        // Every slot has been served (slots not in use have nothing to write).
        low &= ~(kFfDirtyLightPosition | kFfDirtyLightColour);
        high &= ~kFfDirtyLightRaw;
    }
    const float ga_r = static_cast<float>((s->ambient >> 16) & 0xFF) / 255.0f;
    const float ga_g = static_cast<float>((s->ambient >> 8) & 0xFF) / 255.0f;
    const float ga_b = static_cast<float>(s->ambient & 0xFF) / 255.0f;
    const FfMaterial9& m = s->material;
    if (low & kFfDirtySceneColour) {
        u.Store(kFfRegSceneColour, ga_r * m.ambient.r + m.emissive.r, ga_g * m.ambient.g + m.emissive.g,
                ga_b * m.ambient.b + m.emissive.b, 1.0f);
        low &= ~kFfDirtySceneColour;
    }
    if (high & kFfDirtyMaterial) {
        u.Store(kFfRegMaterialDiffuse, m.diffuse.r, m.diffuse.g, m.diffuse.b, m.diffuse.a);
        u.Store(kFfRegMaterialSpecular, m.specular.r, m.specular.g, m.specular.b, m.specular.a);
        u.Store(kFfRegMaterialEmissive, m.emissive.r, m.emissive.g, m.emissive.b, m.emissive.a);
        u.Store(kFfRegMaterialAmbient, m.ambient.r, m.ambient.g, m.ambient.b, m.ambient.a);
        float cutoff = 0.0f;
        // The threshold keeps a zero power out of the division, and the negated test below also
        // turns a NaN into 0.
        if (m.power > 0.001f) MathTrampoline11(&cutoff, 0.001f, 1.0f / m.power);
        if (!(cutoff > 0.0f)) cutoff = 0.0f;
        u.Store(kFfRegMaterialPower, m.power, cutoff, 0.0f, 0.0f);
        high &= ~kFfDirtyMaterial;
    }
}

}  // namespace

void D3dFfInitVertexState(LayerContext* ctx, FfVertexState* state) {
    if (!state) return;
    static constexpr float kClipAdjust[16] = {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1, 0, 0.5f, 0.5f, 0, 1};
    std::memcpy(state->clip_adjust, kClipAdjust, sizeof kClipAdjust);
    state->colour_vertex = 1;
    state->local_viewer = 1;
    state->point_scale_a = state->point_scale_b = state->point_scale_c = 1.0f;
    state->point_scale_enable = 0;
    state->dirty[1] |= kFfDirtyPointSize | kFfDirtyPointScale;
    if (!state->constants || !state->changed) return;
    Upload u = {ctx, state, false};
    // Programs pick these numbers by swizzle: x is 0, y is 0.5, z is 1 and w is -1. Reordering
    // them would break the c122 swizzles in the assembler.
    u.Store(kFfRegConstants, 0.0f, 0.5f, 1.0f, -1.0f);
}

void D3dFfUploadVertexConstants(LayerContext* ctx, FfVertexState* s, const FfProgramCacheNode* node) {
    if (!s || !s->constants || !s->changed || !s->view_projection || !s->inverse_clip) return;
    Upload u = {ctx, s, ctx && D3dCheckAppWorkaround(ctx, 0, kFfNanWorkaround)};
    ViewProjection(u);
    Worlds(u, node);
    ULONG& high = s->dirty[1];
    if (s->lighting) Lights(u);
    for (ULONG stage = 0; stage < kFfStages; ++stage) {
        if (!(high & (1u << stage))) continue;
        // Stages from 4 up use a second base, so stage 5 starts at kFfRegTexture4 + 4.
        // Program::TexCoord must use the same mapping.
        const ULONG reg = stage < 4 ? kFfRegTexture0 + 4 * stage : kFfRegTexture4 + 4 * (stage - 4);
        MathTrampoline02(u.At(reg), s->texture[stage]);
        u.Matrix(reg);
        high &= ~(1u << stage);
    }
    if (high & kFfDirtyGlobalAmbient) {
        u.Store(kFfRegGlobalAmbient, static_cast<float>((s->ambient >> 16) & 0xFF) / 255.0f,
                static_cast<float>((s->ambient >> 8) & 0xFF) / 255.0f, static_cast<float>(s->ambient & 0xFF) / 255.0f,
                1.0f);
        high &= ~kFfDirtyGlobalAmbient;
    }
    // Two groups share this register: tween factors in x and y, point size and viewport height in
    // z and w. Each fills its own half in place, because Store would overwrite the other.
    float* c32 = u.At(kFfRegTweenPoint);
    if ((high & kFfDirtyTween) && node && node->tweening) {
        c32[0] = s->tween_factor;
        c32[1] = 1.0f - s->tween_factor;
        u.Mark(kFfRegTweenPoint, 1);
        high &= ~kFfDirtyTween;
    }
    if (node && node->point_scaling) {
        if (high & kFfDirtyPointSize) {
            c32[2] = s->hw_values ? s->hw_values->point_size : 1.0f;
            c32[3] = s->hw_values ? static_cast<float>(s->hw_values->viewport_height) : 0.0f;
            u.Mark(kFfRegTweenPoint, 1);
            high &= ~kFfDirtyPointSize;
        }
        if (high & kFfDirtyPointScale) {
            u.Store(kFfRegPointScale, s->point_scale_a, s->point_scale_b, s->point_scale_c, 1.0f);
            high &= ~kFfDirtyPointScale;
        }
    }
    if (node && node->vertex_fog && (high & kFfDirtyFog) && s->hw_values) {
        const FfVertexHwValues& h = *s->hw_values;
        // Linear fog is end_term - distance * reciprocal: start 10 and end 50 give 1.25 and 0.025,
        // so distance 30 yields 0.5. A zero span stores zeros instead of dividing. The factor
        // 1.442694 is about 1 / ln 2, needed because the shader's exp instruction works in base
        // two.
        const float span = h.fog_end - h.fog_start;
        const float end_term = span != 0.0f ? h.fog_end / span : 0.0f;
        const float reciprocal = span != 0.0f ? 1.0f / span : 0.0f;
        u.Store(kFfRegFog, h.fog_density, end_term, h.fog_density * 1.442694f, reciprocal);
        high &= ~kFfDirtyFog;
    }
}
