// Render-target binding and device validation.
#include "UserModeDX/front/render_targets.h"

#include "UserModeDX/front/layer_calls.h"
#include "layer/context/ctx_hw3d.h"

namespace {

constexpr ULONG kIdRenderTarget = 2, kIdTargetFormat = 192;
constexpr ULONG kSurfParamTargetFormat = 23;

ULONG TargetLimit(const D3dDevice* d) {
    const D3DCAPS9* caps = d->caps ? d->caps->descriptor[0].caps9 : nullptr;
    const ULONG n = caps && caps->NumSimultaneousRTs ? caps->NumSimultaneousRTs : 1;
    return n < kHw3DRenderTargets ? n : kHw3DRenderTargets;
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
    if (target_changed) {
        CtxBindRenderTarget(d->layer, index, target.surface, 1);
        if (target.surface) {
            const ULONG kind = D3dSurfParam(d->layer, target.surface, kSurfParamKind);
            hw->rt_format = (kind & 0x60) ? 0 : D3dSurfParam(d->layer, target.surface, kSurfParamTargetFormat);
            D3dMarkHwStateDirty(hw, kIdTargetFormat);
        }
    }
    if (depth_changed) CtxBindRenderTarget(d->layer, 0, depth.surface, 0);
    if (target_changed || depth_changed) D3dMarkHwStateDirty(hw, kIdRenderTarget | ((target_changed ? index : 0) << 16));
    return S_OK;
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
