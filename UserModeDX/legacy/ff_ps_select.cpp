#include "UserModeDX/legacy/ff_ps_select.h"

#include <cstring>

#include "UserModeDX/front/d3d_device.h"
#include "UserModeDX/front/layer_calls.h"
#include "UserModeDX/front/surface_formats.h"
#include "UserModeDX/front/shaders.h"
#include "UserModeDX/legacy/ff_cache_ring.h"
#include "UserModeDX/legacy/ff_ps_assemble.h"
#include "layer/core/subobjects.h"
#include "layer/shader/objects/shader_objects.h"

namespace {

// D3DTSS indices of a stage record.
enum : ULONG {
    kColourOp = 1, kColourArg1 = 2, kColourArg2 = 3, kAlphaOp = 4, kAlphaArg1 = 5, kAlphaArg2 = 6,
    kBumpMat00 = 7, kBumpMat01 = 8, kBumpMat10 = 9, kBumpMat11 = 10, kTexCoordIndex = 11, kLumScale = 22,
    kLumOffset = 23, kTransformFlags = 24, kColourArg0 = 26, kAlphaArg0 = 27, kResultArg = 28, kConstant = 32,
};
constexpr ULONG kTexFactorDirty = 1u << 24;
constexpr ULONG kLuminanceDirty = 0xFF;  // low bits of the pixel block's word
constexpr ULONG kSpecularEnable = 29;
constexpr ULONG kArgTemp = 5;
constexpr ULONG kKindVolume = 0x80000, kKindCube = 0x100000;
constexpr ULONG kSurfPointerDescription = 34;  // the surface's pixel-format description
constexpr ULONG kSavedRegisters = 10;           // c0-c9
constexpr ULONG kMarkedRegisters = 20;          // what a save or restore reports changed
constexpr ULONG kScKindPixelConstants = 0;      // ConstantsChanged kind

const ShaderServices* Services(LayerContext* ctx) { return ctx && ctx->subobjects ? ctx->subobjects->shaders : nullptr; }

float AsFloat(ULONG bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

void Colour(ULONG argb, float out[4]) {
    out[0] = static_cast<float>((argb >> 16) & 0xFF) / 255.0f;
    out[1] = static_cast<float>((argb >> 8) & 0xFF) / 255.0f;
    out[2] = static_cast<float>(argb & 0xFF) / 255.0f;
    out[3] = static_cast<float>(argb >> 24) / 255.0f;
}

ULONG TextureKind(const D3dDevice* d, ULONG s) {
    SurfaceObject* t = d->stage_surface[s];
    if (!t) return kFfNoTexture;
    const ULONG kind = D3dSurfParam(d->layer, t, kSurfParamKind);
    return kind & kKindCube ? kFfTextureCube : kind & kKindVolume ? kFfTextureVolume : kFfTexture2D;
}

// Key word B bit 27: on the oldest interfaces a bound texture whose
// description has no alpha channel and is not block-compressed is keyed
// apart from one that has (the stage reads its alpha differently).
bool OpaqueOldTexture(const D3dDevice* d, ULONG s) {
    SurfaceObject* t = d->stage_surface[s];
    if (d->version_index > 2 || !t) return false;
    const auto* desc = static_cast<const ULONG*>(D3dSurfPointer(d->layer, t, kSurfPointerDescription));
    if (!desc) return true;
    const ULONG flags = desc[1], fourcc = desc[2];
    const ULONG digit = fourcc >> 24;
    const bool dxt = (fourcc & 0x00FFFFFF) == (D3dFourCc('D', 'X', 'T', '1') & 0x00FFFFFF) && digit >= '1' &&
                     digit <= '5';
    return !(flags & 1) && !dxt;
}

bool ColourKeyed(const D3dDevice* d, ULONG s) {
    SurfaceObject* t = d->stage_surface[s];
    return d->ff_pixel->colorkey_enable && t && (D3dSurfParam(d->layer, t, kSurfParamColorKeyFlag) & 1);
}

// The coordinate components stage s reads: the declared set's size, 3 or
// 2 for generated coordinates, the transform count when one is set.
ULONG CoordCount(const D3dDevice* d, ULONG s, ULONG format) {
    const ULONG* st = d->hw3d->stage_state[s];
    static constexpr ULONG kSizes[4] = {2, 3, 4, 1};
    const ULONG gen = st[kTexCoordIndex] >> 16;
    ULONG c = gen == 0 ? kSizes[(format >> (16 + 2 * (st[kTexCoordIndex] & 7))) & 3] : gen <= 3 ? 3 : 2;
    const ULONG n = st[kTransformFlags] & 0xFF;
    if (n >= 1 && n <= 4) c = n;
    return c;
}

ULONG CurrentFormat(D3dDevice* d) {
    D3dShaderView view = {};
    if (!D3dGetShaderView(d, &view)) return 0;
    return view.vertex_input && !(view.vertex_input & 1) ? view.vertex_input : ScInputFormat(d->hw3d);
}

FfPsInput InputOf(const D3dDevice* d, const FfPixelRecord& r) {
    FfPsInput in = {};
    in.active_stages = r.active_stages;
    in.texcoord_map = d->ff_vertex ? d->ff_vertex->ff.pixel_texcoord_map : 0x76543210;
    in.specular = r.key[32];
    for (ULONG s = 0; s < r.active_stages && s < 8; ++s) {
        const ULONG* st = d->hw3d->stage_state[s];
        FfPsStage& o = in.stage[s];
        o.colour_op = st[kColourOp];
        o.colour_arg1 = st[kColourArg1];
        o.colour_arg2 = st[kColourArg2];
        o.colour_arg0 = st[kColourArg0];
        o.alpha_op = st[kAlphaOp];
        o.alpha_arg1 = st[kAlphaArg1];
        o.alpha_arg2 = st[kAlphaArg2];
        o.alpha_arg0 = st[kAlphaArg0];
        o.result_arg = st[kResultArg];
        o.transform_flags = st[kTransformFlags];
        o.texture = TextureKind(d, s);
        o.coord_count = r.coord_count[s];
        o.colour_key = (r.key[4 * s + 1] >> 26) & 1;
    }
    return in;
}

bool CreateShader(D3dDevice* d, FfPixelRecord& r, FfPsCacheNode* node) {
    if (!r.tokens) return false;
    std::memset(r.tokens, 0, r.token_capacity * sizeof(ULONG));
    ULONG first = 0, size = 0;
    if (!D3dFfPsAssemble(InputOf(d, r), r.tokens, r.token_capacity, &first, &size, &r.build_flags)) return false;
    const ScCreateRecord create = {node->handle, r.tokens + first, size};
    const ShaderServices* sc = Services(d->layer);
    return sc && sc->CreatePixelShader && sc->CreatePixelShader(d->layer, &create) == 0;
}

void DeleteShader(LayerContext* ctx, LONG handle) {
    const ScHandleRecord h = {handle};
    if (ctx && ctx->subobjects && ctx->subobjects->ScDeletePixelShader) ctx->subobjects->ScDeletePixelShader(ctx, &h);
}

// True when the node found needs a shader.
bool Lookup(D3dDevice* d, FfPixelRecord& r, FfPsCacheNode** out) {
    if (r.head) {
        FfPsCacheNode* n = r.head;
        do {
            if (n->stages == r.active_stages && !D3dFfPsKeyDiffers(n->key, r.key, r.active_stages)) {
                FfRingUnlink(&r, n);
                FfRingPushFront(&r, n);
                *out = n;
                return false;
            }
            n = n->next;
        } while (n != r.head);
    }
    FfPsCacheNode* node = FfRingTake(&r, r.nodes, kFfPsCacheNodes, [&](LONG h) { DeleteShader(d->layer, h); });
    std::memcpy(node->key, r.key, sizeof node->key);
    node->stages = r.active_stages;
    *out = node;
    return true;
}

void Store(D3dDevice* d, ULONG reg, const float v[4]) {
    float (*c)[4] = static_cast<float (*)[4]>(d->ff_pixel->constant_area);
    if (c) std::memcpy(c[reg], v, 16);
    const ShaderServices* sc = Services(d->layer);
    if (sc && sc->StorePixelConstants) sc->StorePixelConstants(d->layer, reg, 1, v);
}

}  // namespace

bool D3dFfPsKeyDiffers(const ULONG* a, const ULONG* b, ULONG stages) {
    const ULONG n = 4 * (stages > 8 ? 8 : stages);
    for (ULONG i = 0; i < n; ++i)
        if (a[i] != b[i]) return true;
    return a[32] != b[32];
}

void D3dFfDecodeColourKey(ULONG format, ULONG key, float out[4]) {
    auto bits = [&](ULONG lo, ULONG count) { return static_cast<float>((key >> lo) & ((1u << count) - 1)); };
    switch (format) {
    case 0x805: out[0] = out[1] = out[2] = out[3] = bits(0, 8) / 255.0f; break;
    case 0x1018:
        out[0] = bits(11, 5) / 31.0f, out[1] = bits(5, 6) / 63.0f, out[2] = bits(0, 5) / 31.0f, out[3] = 0.0f;
        break;
    case 0x1019: case 0x101A:
        out[0] = bits(10, 5) / 31.0f, out[1] = bits(5, 5) / 31.0f, out[2] = bits(0, 5) / 31.0f, out[3] = bits(15, 1);
        break;
    case 0x101B: case 0x101C:
        out[0] = bits(8, 4) / 15.0f, out[1] = bits(4, 4) / 15.0f, out[2] = bits(0, 4) / 15.0f,
        out[3] = bits(12, 4) / 15.0f;
        break;
    case 0x2030: case 0x2031:
        out[0] = bits(16, 8) / 255.0f, out[1] = bits(8, 8) / 255.0f, out[2] = bits(0, 8) / 255.0f,
        out[3] = bits(24, 8) / 255.0f;
        break;
    default: out[0] = out[1] = out[2] = out[3] = 0.0f; break;
    }
}

void D3dFfPsUpdateKey(D3dDevice* d) {
    D3dFfPixelState* p = d->ff_pixel;
    FfPixelRecord& r = p->ps;
    const ULONG format = CurrentFormat(d);
    const ULONG map = d->ff_vertex ? d->ff_vertex->ff.pixel_texcoord_map : 0x76543210;
    FfPsInput probe = {};
    probe.active_stages = r.active_stages;
    for (ULONG s = 0; s < 8; ++s) {
        const ULONG* st = d->hw3d->stage_state[s];
        if (s < r.active_stages) {
            r.coord_count[s] = CoordCount(d, s, format);
            probe.stage[s] = {st[kColourOp], st[kColourArg1], st[kColourArg2], st[kColourArg0], st[kAlphaOp],
                              st[kAlphaArg1], st[kAlphaArg2], st[kAlphaArg0], 0, 0, 0, 0, 0};
        }
        if (!(p->stage_mask & (1u << s))) continue;
        ULONG* k = &r.key[4 * s];
        k[0] = (st[kColourOp] & 0x1F) | ((st[kColourArg1] & 0x3F) << 5) | ((st[kColourArg2] & 0x3F) << 11) |
               ((st[kColourArg0] & 0x3F) << 17) | ((st[kAlphaOp] & 0x1F) << 23);
        k[1] = (st[kAlphaArg1] & 0x3F) | ((st[kAlphaArg2] & 0x3F) << 6) | ((st[kAlphaArg0] & 0x3F) << 12) |
               ((st[kResultArg] & 0xF) == kArgTemp ? 1u << 18 : 0) | (st[kTransformFlags] & 0x100 ? 1u << 19 : 0) |
               (((map >> (4 * s)) & 7) << 20) | ((r.coord_count[s] & 7) << 23) | (ColourKeyed(d, s) ? 1u << 26 : 0) | (OpaqueOldTexture(d, s) ? 1u << 27 : 0);
        // The texture's kind chooses the sampler declaration: a 2D and a
        // cube texture under the same stage state are different shaders.
        k[2] = TextureKind(d, s);
        k[3] = 0;
    }
    r.samples = 0;
    for (ULONG s = 0; s < r.active_stages && s < 8; ++s)
        if (D3dFfPsStageUsesTexture(probe, s)) r.samples |= 1u << s;
    r.key[32] = d->hw3d->render_state[kSpecularEnable] ? 1 : 0;
    p->stage_mask = 0;
}

void D3dFfUploadPixelConstants(D3dDevice* d) {
    D3dFfPixelState* p = d->ff_pixel;
    float v[4];
    if (p->word & kTexFactorDirty) {
        Colour(p->texture_factor, v);
        Store(d, 2, v);
        p->word &= ~kTexFactorDirty;
    }
    for (ULONG s = 0; s < 8; ++s) {
        const ULONG bit = 1u << s;
        const ULONG* st = d->hw3d->stage_state[s];
        if (p->texture_constant_mask & bit) {
            Colour(st[kConstant], v);
            Store(d, 3 + s, v);
        }
        if (p->bump_matrix_mask & bit) {
            const float m[4] = {AsFloat(st[kBumpMat00]), AsFloat(st[kBumpMat10]), AsFloat(st[kBumpMat01]),
                                AsFloat(st[kBumpMat11])};
            Store(d, 11 + s, m);
        }
        if (p->word & kLuminanceDirty & bit) {
            const float l[4] = {AsFloat(st[kLumScale]), AsFloat(st[kLumOffset]), 0.0f, 0.0f};
            Store(d, 19 + s, l);
        }
        if (p->colorkey_enable && (p->ps.colour_key_dirty & bit)) {
            SurfaceObject* t = d->stage_surface[s];
            if (t) {
                D3dFfDecodeColourKey(D3dSurfParam(d->layer, t, kSurfParamFormat), D3dSurfParam(d->layer, t, kSurfParamColorKey), v);
            } else {
                v[0] = v[1] = v[2] = v[3] = 0.0f;
            }
            Store(d, 27 + s, v);
        }
    }
    p->texture_constant_mask &= ~0xFFu;
    p->bump_matrix_mask &= ~0xFFu;
    p->word &= ~kLuminanceDirty;
    if (p->colorkey_enable) p->ps.colour_key_dirty = 0;
}

void D3dFfValidatePixelShader(D3dDevice* d) {
    D3dFfPixelState* p = d ? d->ff_pixel : nullptr;
    if (!p || !d->hw3d) return;
    D3dShaderView view = {};
    FfPixelRecord& r = p->ps;
    if (!CurrentFormat(d) || !D3dGetShaderView(d, &view)) return;
    if (view.ps_app) {
        r.bound_handle = 0;  // the application's shader replaced ours
        return;
    }
    const ULONG stages = d->layer ? ScGetActiveStageCount(d->layer) : 0;
    r.active_stages = stages > 8 ? 8 : stages;
    if (!p->stage_mask) {
        const ULONG format = CurrentFormat(d);
        for (ULONG s = 0; s < r.active_stages; ++s)
            if (CoordCount(d, s, format) != r.coord_count[s]) p->stage_mask |= 1u << s;
    }
    if (p->stage_mask || !r.bound_handle) {
        if (p->stage_mask) D3dFfPsUpdateKey(d);
        FfPsCacheNode* node = nullptr;
        if (Lookup(d, r, &node) && !CreateShader(d, r, node)) {
            FfRingGiveBack(&r, r.nodes, node);
            d->hw3d->draw.ff_skip_draw = 1;
            return;
        }
        if (node->handle != r.bound_handle) {
            const ScHandleRecord h = {node->handle};
            const ShaderServices* sc = Services(d->layer);
            if (sc && sc->SetPixelShader) sc->SetPixelShader(d->layer, &h);
            r.bound_handle = node->handle;
        }
    }
    const bool dirty = (p->word & (kTexFactorDirty | kLuminanceDirty)) || (p->texture_constant_mask & 0xFF) ||
                       (p->bump_matrix_mask & 0xFF) || (p->colorkey_enable && r.colour_key_dirty);
    if (dirty) {
        D3dFfUploadPixelConstants(d);
        const ShaderServices* sc = Services(d->layer);
        if (sc && sc->InvalidatePixelShaderState) sc->InvalidatePixelShaderState(d->layer);
    }
}

namespace {
void MarkSavedRange(D3dDevice* d) {
    const ShaderServices* sc = Services(d->layer);
    if (sc && sc->ConstantsChanged) sc->ConstantsChanged(d->layer, kScKindPixelConstants, 0, kMarkedRegisters);
    if (sc && sc->InvalidatePixelShaderState) sc->InvalidatePixelShaderState(d->layer);
}
}  // namespace

void D3dFfPsRefreshConstants(D3dDevice* d) {
    D3dFfPixelState* p = d ? d->ff_pixel : nullptr;
    if (!p) return;
    const auto* c = static_cast<const float (*)[4]>(p->constant_area);
    if (p->ps.save_flag && c) {
        std::memcpy(p->ps.saved, c, sizeof p->ps.saved);
        MarkSavedRange(d);
    }
    D3dFfUploadPixelConstants(d);
}

void D3dFfPsRestore(D3dDevice* d) {
    D3dFfPixelState* p = d ? d->ff_pixel : nullptr;
    if (!p) return;
    // Only a saved copy is put back: without one the saved block is empty
    // and would overwrite c0 and c1.
    auto* c = static_cast<float (*)[4]>(p->constant_area);
    if (c && p->ps.save_flag) {
        std::memcpy(c, p->ps.saved, sizeof p->ps.saved);
        // The layer's constant store gets the restored values too.
        const ShaderServices* sc = Services(d->layer);
        if (sc && sc->StorePixelConstants) sc->StorePixelConstants(d->layer, 0, kSavedRegisters, c[0]);
    }
    if (p->ps.bound_handle) {
        const ScHandleRecord h = {p->ps.bound_handle};
        const ShaderServices* sc = Services(d->layer);
        if (sc && sc->SetPixelShader) sc->SetPixelShader(d->layer, &h);
    }
    MarkSavedRange(d);
}

void D3dFfPsReleaseShaders(FfPixelRecord* r, LayerContext* ctx) {
    if (!ctx || !r->nodes) return;
    for (LONG h = -1; h >= r->last_handle; --h) DeleteShader(ctx, h);
}
