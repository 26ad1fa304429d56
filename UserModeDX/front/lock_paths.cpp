/*
 * Routes surface locks and unlocks to the layer's surface services, calls the video service where
 * the format or an overlay needs it, and deletes generated shaders at teardown. Errors travel
 * through the context's error word: each lock or unlock path clears it before its service calls
 * and returns what they left there. The plain helpers make just the surface call, while the other
 * two add the video steps before a lock or after an unlock. A few small lookups for chain items
 * and formats complete the set.
 */
#include "UserModeDX/front/lock_paths.h"

#include "UserModeDX/front/layer_calls.h"
#include "layer/core/options.h"

namespace {

// Layer formats the video object prepares before a lock.
bool IsVideoLockFormat(ULONG f) {
    // Both ends of each range are included; 0x80F lies between the two and does not match.
    return (f >= 0x80B && f <= 0x80E) || (f >= 0x810 && f <= 0x812) || f == 0x1014 || f == 0x1023 ||
           f == 0x1027 || f == 0x102B || f == 0x182E || f == 0x2044;
}
constexpr ULONG kFormatYuy2 = 0x1023;
constexpr ULONG kFormatPrivateVideo = 0x102B;

// A missing service yields 0, which the unlock path takes as success.
int32_t VideoCall(LayerContext* ctx, ULONG slot, const void* args) {
    const VideoServices* v = D3dVideo(ctx);
    return v && v->DeviceCall ? v->DeviceCall(ctx, slot, args) : 0;
}

}  // namespace

HRESULT D3dLockSubresource(LayerContext* ctx, SurfLockRequest* request, ULONG value) {
    const SurfaceServices* sv = D3dSurfaces(ctx);
    SurfaceObject* s = request ? request->surface : nullptr;
    if (!ctx || !sv || !s) return E_FAIL;
    const ULONG format = D3dSurfParam(ctx, s, kSurfParamFormat);
    ctx->error_word = 0;
    if (sv->HasAuxBlock && sv->HasAuxBlock(s) && sv->ResetAuxBlock) sv->ResetAuxBlock(s);
    if (sv->SetLayoutFlag) sv->SetLayoutFlag(s, (request->flags & kSurfLockKeepLayout) ? 1 : 0);
    // An overlay takes this step whatever its format, and it has to come before the lock itself.
    if (IsVideoLockFormat(format) || (D3dSurfParam(ctx, s, kSurfParamKind) & kSurfKindOverlay)) {
        VideoCall(ctx, kVideoCallFourccLock, request);
    }
    if (sv->LockForApp) sv->LockForApp(ctx, request);
    return static_cast<HRESULT>(ctx->error_word);
}

HRESULT D3dLockSurfaceHelper(D3dDevice* device, SurfLockRequest* request) {
    LayerContext* ctx = device ? device->layer : nullptr;
    const SurfaceServices* sv = D3dSurfaces(ctx);
    if (!sv || !sv->LockForApp || !request || !request->surface) return E_FAIL;
    ctx->error_word = 0;
    sv->LockForApp(ctx, request);
    return static_cast<HRESULT>(ctx->error_word);
}

HRESULT D3dUnlockSurfaceHelper(LayerContext* ctx, SurfLockRequest* request) {
    const SurfaceServices* sv = D3dSurfaces(ctx);
    if (!sv || !sv->Evict || !request || !request->surface) return E_FAIL;
    ctx->error_word = 0;
    // A nonzero result takes precedence over whatever the error word holds.
    if (sv->Evict(ctx, request) != 0) return D3DDDIERR_SURFACENOTLOCKED;
    return static_cast<HRESULT>(ctx->error_word);
}

HRESULT D3dUnlockSurfaceWithOverlay(LayerContext* ctx, SurfLockRequest* request, ULONG flag) {
    const SurfaceServices* sv = D3dSurfaces(ctx);
    if (!ctx || !sv || !sv->Evict || !request || !request->surface) return D3DDDIERR_SURFACENOTLOCKED;
    ctx->error_word = 0;
    if (sv->Evict(ctx, request) != 0) return D3DDDIERR_SURFACENOTLOCKED;
    SurfaceObject* s = request->surface;
    // Runs only once the surface is unlocked; a failure here is also reported as not locked, and
    // the later video calls are skipped.
    if (VideoCall(ctx, kVideoCallRefreshOverlay, request) != 0) return D3DDDIERR_SURFACENOTLOCKED;
    const ULONG format = D3dSurfParam(ctx, s, kSurfParamFormat);
    if (format == kFormatYuy2 && flag == 0 && ctx->options) {
        const ULONG mode = ctx->options->NivraDW_TinctoMode;
        if (mode == 256 || mode == 512) VideoCall(ctx, kVideoCallSurfaceHook, s);
    }
    const bool overlay = (D3dSurfParam(ctx, s, kSurfParamKind) & kSurfKindOverlay) != 0;
    // YUY2 surfaces always go on to the refresh below; an overlay does too, unless its format is
    // 0x102B.
    if ((format != kFormatYuy2 && !overlay) || format == kFormatPrivateVideo) return static_cast<HRESULT>(ctx->error_word);
    VideoCall(ctx, kVideoCallRefreshActive, s);
    return static_cast<HRESULT>(ctx->error_word);
}

SurfaceObject* D3dSurfaceFromHandle(const void*, ULONG_PTR value) {
    return reinterpret_cast<SurfaceObject*>(value);
}

void D3dShaderTeardown(D3dDevice* device) {
    if (!device || !device->layer || !device->layer->subobjects) return;
    const LayerSubObjects* subs = device->layer->subobjects;
    // The driver's own shaders of the fixed-function blocks; the
    // application's shaders are deleted with their handles.
    if (device->ff_vertex && subs->ScDeleteVertexShader) {
        // Generated handles count down from -1, and the field holds the lowest one: -3 deletes -1,
        // -2 and -3, while 0 deletes nothing.
        for (LONG h = -1; h >= device->ff_vertex->generated_shaders; --h) {
            ScHandleRecord r = {h};
            subs->ScDeleteVertexShader(device->layer, &r);
        }
    }
    if (device->ff_pixel && subs->ScDeletePixelShader) {
        for (LONG h = -1; h >= device->ff_pixel->generated_shaders; --h) {
            ScHandleRecord r = {h};
            subs->ScDeletePixelShader(device->layer, &r);
        }
    }
}

D3dChainItem* D3dFirstPlainChainItem(D3dChainItem* chain) {
    // Items with bit 16 set are passed over; null means the chain is empty or every item has that
    // bit.
    for (D3dChainItem* i = chain; i; i = i->next) {
        if (!(i->flags & 0x10000)) return i;
    }
    return nullptr;
}

ULONG D3dSurfaceFormatForFlags(ULONG flags) { return (flags & 0x2000) ? 0x101B : 0x1018; }

// Index 0 is the list head. An index past the end gives null: index 2 in a two-item list steps off
// the last item and stops.
D3dChainItem* D3dGetChainItem(D3dChainItem* list, ULONG index) {
    D3dChainItem* i = list;
    while (i && index--) i = i->next;
    return i;
}
