/*
 * Sets up and tears down the driver global of the older driver model. D3dLegacyDriverInit checks
 * its input, fills a new global from the Direct3D device wrapper and the display information,
 * registers it, and only then writes the runtime's callback table and hands the global back. A
 * failure therefore leaves the table and init->global as they were. D3dLegacyDriverFree undoes
 * this in turn: registration, legacy context record, then the memory.
 */
#include "UserModeDX/legacy/legacy_callbacks.h"

#include <cstring>

#include "UserModeDX/front/d3d_device.h"
#include "UserModeDX/legacy/dp2_interpreter.h"
#include "UserModeDX/legacy/legacy_exec_buffers.h"
#include "UserModeDX/legacy/legacy_flip.h"
#include "UserModeDX/legacy/legacy_lock_blit.h"
#include "UserModeDX/legacy/legacy_overlay.h"
#include "UserModeDX/legacy/legacy_registry.h"
#include "UserModeDX/legacy/legacy_surface.h"
#include "layer/core/mem_alloc.h"

ULONG D3dLegacyCanCreateExecuteBuffer(DD_CANCREATESURFACEDATA* data) {
    if (!data) return DDHAL_DRIVER_NOTHANDLED;
    // A missing surface description counts as caps of 0 and so ends in DDERR_INVALIDCAPS. The call
    // still reports itself handled, since the result travels in ddRVal.
    const ULONG caps = data->lpDDSurfaceDesc ? data->lpDDSurfaceDesc->ddsCaps.dwCaps : 0;
    constexpr ULONG kNeeded = DDSCAPS_VIDEOMEMORY | DDSCAPS_EXECUTEBUFFER;
    data->ddRVal = (caps & kNeeded) == kNeeded ? DD_OK : DDERR_INVALIDCAPS;
    return DDHAL_DRIVER_HANDLED;
}

HRESULT D3dLegacyDriverInit(DdrtDriverInit* init) {
    if (!init || !init->callbacks || !init->display) return E_INVALIDARG;
    auto* wrapper = static_cast<D3dDeviceWrapper*>(init->d3d_device);
    if (!wrapper || !D3dDeviceOf(wrapper)) return E_INVALIDARG;
    void* p = nullptr;
    if (HostAllocTagged(sizeof(D3dLegacyDriverGlobal), kTagLayer, &p) != kLayerOk || !p) return E_OUTOFMEMORY;
    auto* g = static_cast<D3dLegacyDriverGlobal*>(p);
    // The legacy context's layer context reaches the kernel as the device's
    // does: through the Direct3D runtime's callbacks of that device.
    g->host_record = wrapper->host_record;
    g->adapter_handle = reinterpret_cast<ULONG_PTR>(wrapper->runtime_device);
    g->adapter_info = wrapper->adapter_info;
    const DdrtDisplayInfo& display = *init->display;
    g->flip_interval = display.flip_interval;
    g->display_bpp = display.bits_per_pixel;
    static_assert(sizeof(LegacyPixelFormat) + 4 == sizeof(DDPIXELFORMAT));
    // LegacyPixelFormat is DDPIXELFORMAT without its leading 4-byte dwSize, so the copy starts at
    // dwFlags and takes 28 of the 32 bytes. The assertion above stops the build if the two sizes
    // drift apart.
    std::memcpy(&g->display_format, &display.pixel_format.dwFlags, sizeof g->display_format);
    g->primary_memory = display.primary_memory;
    g->rows_padded = display.rows_padded;
    g->overlay_disabled = display.overlay_disabled;
    g->d3d_device = init->d3d_device;
    g->scan_line = init->scan_line;
    g->scan_context = init->scan_context;
    g->flip = init->flip;
    g->flip_context = init->flip_context;
    g->local = init->local;
    g->device_record = nullptr;
    // Any result but S_OK counts as failure, and the global is freed here because the caller has
    // not been given it.
    if (const HRESULT hr = D3dRegisterGlobalDevice(g); hr != S_OK) {
        HostFree(g);
        return hr;
    }

    *init->callbacks = {};
    // The table was cleared just above, so an entry not assigned in this list is null for the
    // runtime.
    init->callbacks->DrawPrimitives2 = D3dLegacyDrawPrimitives2;
    init->callbacks->UpdateOverlay = D3dLegacyUpdateOverlay;
    init->callbacks->SetOverlayPosition = D3dLegacySetOverlayPosition;
    init->callbacks->Lock = D3dLegacyLock;
    init->callbacks->Unlock = D3dLegacyUnlock;
    init->callbacks->Blt = D3dLegacyBlt;
    init->callbacks->GetBltStatus = D3dLegacyGetBltStatus;
    init->callbacks->Flip = D3dLegacyFlip;
    init->callbacks->GetFlipStatus = D3dLegacyGetFlipStatus;
    init->callbacks->WaitForVerticalBlank = D3dLegacyWaitForVerticalBlank;
    init->callbacks->GetScanLine = D3dLegacyGetScanLine;
    init->callbacks->CanCreateExecuteBuffer = D3dLegacyCanCreateExecuteBuffer;
    init->callbacks->CanCreateSurface = D3dLegacyCanCreateSurface;
    init->callbacks->CreateSurface = D3dLegacyCreateSurface;
    init->callbacks->CreateSurfaceEx = D3dLegacyCreateSurfaceEx;
    init->callbacks->DestroySurface = D3dLegacyDestroySurface;
    init->callbacks->AddAttachedSurface = D3dLegacyAddAttachedSurface;
    init->callbacks->CreateExecuteBuffer = D3dLegacyCreateExecuteBuffer;
    init->callbacks->DestroyExecuteBuffer = D3dLegacyDestroyExecuteBuffer;
    init->callbacks->LockExecuteBuffer = D3dLegacyLockExecuteBuffer;
    init->callbacks->UnlockExecuteBuffer = D3dLegacyUnlockExecuteBuffer;
    D3dSetParseUnknownCommandCallback(init->parse_unknown);
    init->global = g;
    return S_OK;
}

void D3dLegacyDriverFree(void* global) {
    auto* g = static_cast<D3dLegacyDriverGlobal*>(global);
    if (!g) return;
    // Unregistering comes first, while the global and its context record are both still intact.
    D3dUnregisterGlobalDevice(g);
    if (D3dLegacyContextRecord* r = g->private_slot) {
        D3dReleaseLegacyContext(r);
        // A record a device still uses outlives the global.
        if (g->private_slot == r) r->driver_global = nullptr;
    }
    HostFree(g);
}
