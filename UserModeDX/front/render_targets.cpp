// Render-target binding, Clear, buffer blits, device validation and the
// colour key of the older surface interface.
#include "UserModeDX/front/render_targets.h"

#include "UserModeDX/front/blits.h"
#include "UserModeDX/front/layer_calls.h"
#include "UserModeDX/front/resources.h"
#include "UserModeDX/front/surface_formats.h"
#include "UserModeDX/front/surface_records.h"
#include "layer/context/ctx_hw3d.h"

namespace {

constexpr ULONG kIdRenderTarget = 2, kIdTargetFormat = 192;
constexpr ULONG kSurfParamTargetFormat = 23, kSurfParamLevel = 17, kSurfParamVideoOffset = 8;
constexpr ULONG kSurfPtrHead = 40;
constexpr ULONG kTargetFlag = 0x1000000;  // SetSurfaceInfo id 2: the surface is a render target
constexpr ULONG kRsScissorTest = 174, kRsSrgbWrite = 194;

ULONG TargetLimit(const D3dDevice* d) {
    const D3DCAPS9* caps = d->caps ? d->caps->descriptor[0].caps9 : nullptr;
    const ULONG n = caps && caps->NumSimultaneousRTs ? caps->NumSimultaneousRTs : 1;
    return n < kHw3DRenderTargets ? n : kHw3DRenderTargets;
}

bool UpdateLinked(D3dDevice* d, SurfaceObject* s) {
    const SurfaceServices* sv = D3dSurfaces(d->layer);
    return !(sv && sv->UpdateLinkedCopies && sv->UpdateLinkedCopies(d->layer, s) != 0);
}

// The format word, the parent entry and the per-slot words of a bound
// target (a sub-surface: its chain head, a flag and its mip level).
void DeriveTargetWords(D3dDevice* d, ULONG index, SurfaceObject* s) {
    Hw3DContext* hw = d->hw3d;
    const ULONG kind = D3dSurfParam(d->layer, s, kSurfParamKind);
    hw->rt_format = (kind & (kSurfKindTexture | kSurfKindResampled)) ? 0 : D3dSurfParam(d->layer, s, kSurfParamTargetFormat);
    D3dMarkHwStateDirty(hw, kIdTargetFormat);
    // A level or face other than the chain's first is a sub-surface.
    auto* head = static_cast<SurfaceObject*>(D3dSurfPointer(d->layer, s, kSurfPtrHead));
    const bool sub = head && head != s;
    d->target_parent[index] = sub ? head : s;
    d->target_word[index][0] = sub ? 1 : 0;
    d->target_word[index][1] = sub ? D3dSurfParam(d->layer, s, kSurfParamLevel) : 0;
    if (index == 0) {
        hw->rt_subresource = s;
        hw->rt_level = d->target_word[0][1];
        hw->rt_face = sub ? s->face : 0;
    }
}

// Clamps a rectangle to [0, width) x [0, height); false when nothing is left.
bool Limit(LONG64 r[4], LONG64 width, LONG64 height) {
    auto clamp = [](LONG64 v, LONG64 hi) { return v < 0 ? 0 : (v > hi ? hi : v); };
    r[0] = clamp(r[0], width);
    r[1] = clamp(r[1], height);
    r[2] = clamp(r[2], width);
    r[3] = clamp(r[3], height);
    return r[0] < r[2] && r[1] < r[3];
}

}  // namespace

HRESULT D3dSetRenderTarget(D3dDevice* d, ULONG index, D3dTargetBinding target, D3dTargetBinding depth) {
    Hw3DContext* hw = d ? d->hw3d : nullptr;
    if (!hw || index >= TargetLimit(d)) return E_INVALIDARG;
    // Render target 0 cannot be left without a surface: refused before
    // anything changes.
    if (target.change && !target.surface && index == 0) return E_INVALIDARG;
    const bool target_changed = target.change && (!target.surface || target.surface != hw->render_target[index]);
    const bool depth_changed = depth.change && depth.surface != hw->depth;
    if (target_changed && !target.surface) {
        d->target_value[index] = 0;
        d->target_parent[index] = nullptr;
        d->target_word[index][0] = d->target_word[index][1] = 0;
        CtxBindRenderTarget(d->layer, index, nullptr, 1);
        D3dMarkHwStateDirty(hw, kIdRenderTarget | (index << 16));
    } else if (target_changed) {
        SurfaceInfoRecord flag = {target.surface, kSurfInfoKind, kTargetFlag};
        SetSurfaceInfo(d->layer, &flag);
        d->target_value[index] = target.value;
        if (!UpdateLinked(d, target.surface)) return E_OUTOFMEMORY;
        CtxBindRenderTarget(d->layer, index, target.surface, 1);
        DeriveTargetWords(d, index, target.surface);
    }
    if (depth_changed) {
        if (depth.surface && !UpdateLinked(d, depth.surface)) return E_OUTOFMEMORY;
        CtxBindRenderTarget(d->layer, 0, depth.surface, 0);
        d->depth_value = depth.surface ? depth.value : 0;
    }
    if ((target_changed && target.surface) || depth_changed)
        D3dMarkHwStateDirty(hw, kIdRenderTarget | ((target_changed ? index : 0) << 16));
    return S_OK;
}

void D3dUnbindTargetSurface(D3dDevice* d, SurfaceObject* surface) {
    Hw3DContext* hw = d ? d->hw3d : nullptr;
    if (!hw || !surface) return;
    for (ULONG i = 0; i < kHw3DRenderTargets; ++i) {
        if (hw->render_target[i] != surface && d->target_parent[i] != surface) continue;
        d->target_value[i] = 0;
        d->target_parent[i] = nullptr;
        d->target_word[i][0] = d->target_word[i][1] = 0;
        CtxBindRenderTarget(d->layer, i, nullptr, 1);
        if (i == 0) {
            hw->rt_subresource = nullptr;
            hw->rt_level = hw->rt_face = 0;
        }
        D3dMarkHwStateDirty(hw, kIdRenderTarget | (i << 16));
    }
    if (hw->depth == surface) {
        CtxBindRenderTarget(d->layer, 0, nullptr, 0);
        d->depth_value = 0;
        D3dMarkHwStateDirty(hw, kIdRenderTarget);
    }
}

HRESULT D3dClear(D3dDevice* d, const D3DDDIARG_CLEAR_UM* a, const D3DDDI_RECT* rects, ULONG count) {
    Hw3DContext* hw = d ? d->hw3d : nullptr;
    if (!hw || !a || (count && !rects)) return S_OK;
    D3DDDI_RECT viewport_rect;
    if (count == 0) {
        if (!(a->Flags & kClearFlagViewport)) return S_OK;
        const Hw3DViewport& v = hw->viewport;
        const auto to_long = [](uint64_t x) { return static_cast<LONG>(x > 0x7FFFFFFF ? 0x7FFFFFFF : x); };
        viewport_rect = {to_long(v.x), to_long(v.y), to_long(uint64_t{v.x} + v.width), to_long(uint64_t{v.y} + v.height)};
        rects = &viewport_rect;
        count = 1;
    }
    SurfaceObject* driving = nullptr;
    for (SurfaceObject* s : hw->render_target) {
        if (s) {
            driving = s;
            break;
        }
    }
    const LONG64 width = D3dSurfParam(d->layer, driving, kSurfParamWidth);
    const LONG64 height = D3dSurfParam(d->layer, driving, kSurfParamHeight);
    if (!driving || width == 0 || height == 0) return S_OK;
    const SurfaceServices* sv = D3dSurfaces(d->layer);
    if (!sv || !sv->ClearSurfaces) return S_OK;

    SurfClearDesc c = {};
    c.flags = (a->Flags & kClearFlagTarget) | kSurfClearQueueable;
    const bool srgb = hw->render_state[kRsSrgbWrite] != 0;
    for (ULONG i = 0; i < kHw3DRenderTargets; ++i) {
        c.target[i] = hw->render_target[i];
        if (c.target[i]) c.color[i] = D3dConvertColorFor(d->layer, c.target[i], a->FillColor, srgb);
    }
    if (d->depth_value && hw->depth) {
        c.flags |= a->Flags & (kClearFlagDepth | kClearFlagStencil);
        c.depth_surface = hw->depth;
    }
    c.depth = a->FillDepth;
    c.stencil = a->FillStencil;
    const bool scissor = hw->render_state[kRsScissorTest] != 0;
    for (ULONG i = 0; i < count; ++i) {
        LONG64 r[4] = {rects[i].left, rects[i].top, rects[i].right, rects[i].bottom};
        if (!Limit(r, width, height)) continue;
        if (scissor) {
            r[0] = r[0] > hw->scissor[0] ? r[0] : hw->scissor[0];
            r[1] = r[1] > hw->scissor[1] ? r[1] : hw->scissor[1];
            r[2] = r[2] < hw->scissor[2] ? r[2] : hw->scissor[2];
            r[3] = r[3] < hw->scissor[3] ? r[3] : hw->scissor[3];
            if (r[0] >= r[2] || r[1] >= r[3]) continue;
        }
        for (ULONG k = 0; k < 4; ++k) c.rect[k] = static_cast<LONG>(r[k]);
        sv->ClearSurfaces(d->layer, &c);
    }
    return S_OK;
}

HRESULT D3dBufBlt(D3dDevice* d, SurfaceObject* dst, SurfaceObject* src, ULONG dst_offset, ULONG src_offset,
                  ULONG size) {
    if (!d || !dst || !src) return E_INVALIDARG;
    LayerContext* ctx = d->layer;
    // Compared in 64 bits: an offset near 4 GiB must not wrap round.
    if (D3dBufferBytes(ctx, src) < uint64_t{src_offset} + size || D3dBufferBytes(ctx, dst) < uint64_t{dst_offset} + size)
        return E_INVALIDARG;
    if (size == 0) return S_OK;
    const SurfaceServices* sv = D3dSurfaces(ctx);
    if (!sv || !sv->UnlockFromApp) return E_FAIL;
    const bool src_video = (D3dSurfParam(ctx, src, kSurfParamLocation) & kSurfLocationLocal) != 0;
    const bool dst_video = (D3dSurfParam(ctx, dst, kSurfParamLocation) & kSurfLocationLocal) != 0;
    SurfStagedCopyDesc c = {};
    c.target = dst;
    c.offset = dst_offset;
    c.count = size;
    c.source_surface = src;
    c.source_offset = src_offset;
    if (src_video && dst_video) {
        c.flags = kSurfCopyEngine;
        c.source_address = D3dSurfParam(ctx, src, kSurfParamVideoOffset) + src_offset;
    } else {
        // The buffer's CPU address (the layer's data pointer); a buffer
        // without one is read by the layer under a lock of its own.
        if (auto* data = static_cast<const UCHAR*>(D3dSurfPointer(ctx, src, kSurfPtrMapping)))
            c.source = data + src_offset;
        c.flags = dst_video ? kSurfCopyToVideo : 0;
    }
    return D3dBltHresult(sv->UnlockFromApp(ctx, &c));
}

HRESULT D3dValidateDevice(D3dDevice* d, ULONG* passes) {
    if (!d || !d->layer) return static_cast<HRESULT>(0x8876086B);  // D3DERR_INVALIDDEVICE
    if (passes) *passes = 1;
    const ULONG mask = static_cast<ULONG>(CtxValidateDeviceState(d->layer, nullptr, d->version_index > 4 ? 1 : 0));
    struct Row {
        ULONG bits;
        ULONG result;
    };
    static constexpr Row kRows[] = {
        {0x1, 0x88760819},   {0x2, 0x8876081B},  {0x40, 0x8876081E}, {0x4, 0x8876081A},
        {0x18, 0x88760821},  {0x20, 0x8876081A}, {0x380, 0x88760821}, {0x400, 0x88760818},
        {0x1800, 0x88760826},
    };
    if (!mask) return S_OK;
    for (const Row& r : kRows) {
        if (mask & r.bits) return static_cast<HRESULT>(r.result);
    }
    return static_cast<HRESULT>(0x88760819);
}

ULONG D3dLegacySetColorKey(D3dLegacyColorKeyRequest* r) {
    if (!r) return 1;
    if (!r->device_record) {
        r->status = E_FAIL;
        return 1;
    }
    r->status = S_OK;
    if ((r->flags & kLegacyKeyFlagsNeeded) != kLegacyKeyFlagsNeeded) return 1;
    if (!r->surface) {
        r->status = E_NOTIMPL;
        return 1;
    }
    const LegacyPixelFormat* f = r->format && !(r->format->flags & 0x200) ? r->format : r->primary_format;
    ULONG low = 0, high = 0;
    if (f && (f->flags & (kLegacyPfPalette8 | 0x20000))) {
        low = r->low & 0xFF;
        high = r->high & 0xFF;
    } else if (f && (f->flags & kLegacyPfRgb) && f->bit_count == 16) {
        low = r->low & 0xFFFF;
        high = r->high & 0xFFFF;
    } else if (f && (f->flags & kLegacyPfRgb) && f->bit_count == 32) {
        low = r->low;
        high = r->high;
    } else {
        r->status = E_NOTIMPL;
        return 1;
    }
    const SurfaceServices* sv = D3dSurfaces(r->layer);
    if (sv && sv->SetColorKey) sv->SetColorKey(r->layer, r->surface, low, high);
    if (r->flags & kLegacyKeyOverlay) {
        const VideoServices* v = D3dVideo(r->layer);
        if (v && v->DeviceCall) v->DeviceCall(r->layer, kVideoCallRefreshActive, r->surface);
    }
    return 1;
}

ULONG D3dLegacyReturnOk(HRESULT* status) {
    if (status) *status = 1;
    return 1;
}
