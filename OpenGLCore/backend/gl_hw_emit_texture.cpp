// Texture-unit emitters: a unit's sampler values and texture surface in the
// layer's per-unit state. The layer's handlers read the Direct3D stage
// states, whose codes the GL translation already gives (the address mode of
// GL_CLAMP is the layer's own code 6).
#include <cstring>

#include "OpenGLCore/backend/gl_ff_texenv.h"
#include "OpenGLCore/backend/gl_hw_backend.h"
#include "OpenGLCore/backend/gl_hw_emit.h"
#include "OpenGLCore/backend/gl_hw_residency.h"
#include "OpenGLCore/objects/gl_texture.h"
#include "layer/hw3d/dirty_ids.h"
#include "layer/hw3d/g4_state.h"

namespace {

ULONG Bits(float f) {
    ULONG u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// The GL record packs the border colour A B G R from the top byte; the
// layer's is a Direct3D colour, A R G B.
ULONG D3dColor(uint32_t abgr) {
    return (abgr & 0xFF00FF00u) | ((abgr & 0xFFu) << 16) | ((abgr >> 16) & 0xFFu);
}

}  // namespace

void __glHwEmitTextureSampler(GlContext* ctx, Hw3DContext* hw, GlHwBackEndState* s, const GlTextureObject* t,
                              uint32_t unit_flags, uint32_t bits, uint32_t u, const GlFfSamplerOptions* options) {
    if (!t || !hw || u >= 8 || u >= kHw3DSamplers) return;
    GlFfSampler& rec = s->emit.sampler[u];
    const float unit_bias = ctx->tex ? ctx->tex->unit[u].env.lod_bias : 0.0f;
    const uint64_t wrote = __glHwTranslateSampler(t->params, unit_bias, unit_flags, bits, kGlHwMaxLevels, options, &rec);
    ULONG* st = hw->stage_state[u];
    struct Put {
        uint32_t id;
        ULONG state;
        ULONG value;
        ULONG mark;
    };
    const Put puts[] = {
        {kGlFfSampAddressU, kTssAddressU, rec.address[0], HwStateAddressU},
        {kGlFfSampAddressV, kTssAddressV, rec.address[1], HwStateAddressV},
        {kGlFfSampAddressW, kTssAddressW, rec.address[2], HwStateAddressW},
        {kGlFfSampBorder, kTssBorderColor, D3dColor(rec.border), HwStateBorderColor},
        {kGlFfSampMag, kTssMagFilter, rec.mag, HwStateMagFilter},
        {kGlFfSampMin, kTssMinFilter, rec.min, HwStateMinFilter},
        {kGlFfSampMin, kTssMipFilter, rec.mip, HwStateMipFilter},
        {kGlFfSampLodBias, kTssMipLodBias, Bits(rec.lod_bias), HwStateMipLodBias},
        // Direct3D's most detailed level is GL's lowest level in use.
        {kGlFfSampLevels, kTssMaxMipLevel, rec.min_level, HwStateMaxMipLevel},
        {kGlFfSampAniso, kTssMaxAnisotropy, rec.anisotropy, HwStateMaxAnisotropy},
    };
    for (const Put& p : puts) {
        if (!(wrote & GlFfSamplerBit(p.id))) continue;
        st[p.state] = p.value;
        __glHwMarkStateDirty(hw, p.mark | (u << 16));
    }
}

void __glHwEmitTextureSurface(GlContext*, const GlTextureObject* t, Hw3DContext* hw, uint32_t u) {
    if (!hw || u >= kHw3DSamplers) return;
    const GlHwTexture* r = t ? __glHwTextureRecord(t) : nullptr;
    SurfaceObject* surface = r ? r->hw.surface : nullptr;
    if (hw->sampler_texture[u] == surface) return;
    hw->sampler_texture[u] = surface;
    __glHwMarkStateDirty(hw, HwStateTexture | (u << 16));
}
