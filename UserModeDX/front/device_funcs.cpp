// The device function table. Each slot finds the core device in the wrapper
// and forwards; the entries that hand out object handles take them from
// the wrapper's handle map first, and the argument checks of the slot are
// made here before anything is called.
#include "UserModeDX/front/device_funcs.h"

#include <cstring>
#include <mutex>

#include "UserModeDX/front/d3d_device.h"
#include "UserModeDX/front/layer_calls.h"
#include "UserModeDX/front/resources.h"
#include "UserModeDX/front/runtime_callbacks.h"
#include "layer/core/hw3d_context.h"
#include "layer/hal/hw_ops.h"
#include "layer/core/mem_alloc.h"

namespace {

constexpr HRESULT kNotHandled = 1;

D3dDeviceWrapper* Wrapper(HANDLE h) { return static_cast<D3dDeviceWrapper*>(h); }

template <typename T>
const T* Arg(const void* p) {
    return static_cast<const T*>(p);
}
template <typename T>
T* MutableArg(const void* p) {
    return static_cast<T*>(const_cast<void*>(p));
}

// ---- entries that answer at once ----

HRESULT ReturnZero(HANDLE, const void*) { return S_OK; }
HRESULT ReturnOne(HANDLE, const void*) { return kNotHandled; }
HRESULT ReturnNotImpl(HANDLE, const void*) { return E_NOTIMPL; }

// ---- state ----

// Render states go to the 3D context's copy: a change is stored and its
// internal state id marked.
struct StateId {
    ULONG state;
    ULONG id;
    ULONG bit;
};
constexpr StateId kRenderStateIds[] = {
    {7, 3, 0},   {8, 5, 0},   {9, 6, 0},   {10, 7, 0},  {14, 8, 0},  {15, 9, 0},  {16, 10, 0}, {19, 11, 0},
    {20, 12, 0}, {22, 13, 0}, {23, 14, 0}, {24, 15, 0}, {25, 16, 0}, {26, 17, 0}, {27, 18, 0}, {28, 19, 0},
    {29, 20, 0}, {34, 21, 0}, {35, 22, 0}, {36, 23, 0}, {37, 24, 0}, {38, 25, 0}, {40, 27, 0}, {47, 29, 0},
    {52, 32, 0}, {53, 33, 0}, {54, 34, 0}, {55, 35, 0}, {56, 36, 0}, {57, 37, 0}, {58, 38, 0}, {59, 39, 0},
    {128, 42, 0}, {129, 42, 1}, {130, 42, 2}, {131, 42, 3}, {132, 42, 4}, {133, 42, 5}, {134, 42, 6},
    {135, 42, 7}, {136, 43, 0}, {154, 59, 0}, {155, 60, 0}, {156, 62, 0}, {166, 61, 0}, {168, 69, 0},
    {171, 71, 0}, {174, 72, 0}, {175, 74, 0}, {176, 75, 0}, {185, 76, 0}, {186, 77, 0}, {187, 78, 0},
    {188, 79, 0}, {189, 80, 0}, {190, 69, 1}, {191, 69, 2}, {192, 69, 3}, {193, 81, 0}, {195, 30, 0},
    {206, 83, 0}, {207, 84, 0}, {208, 85, 0}, {209, 86, 0},
};

HRESULT SetRenderState(HANDLE h, const void* p) {
    D3dDevice* d = D3dDeviceOf(h);
    const auto* rs = Arg<D3DDDIARG_RENDERSTATE>(p);
    if (!d || !rs) return E_INVALIDARG;
    Hw3DContext* hw = d->hw3d;
    if (!hw || rs->State >= kHw3DRenderStates || d->recording) return S_OK;
    if (hw->render_state[rs->State] == rs->Value) return S_OK;
    hw->render_state[rs->State] = rs->Value;
    for (const StateId& s : kRenderStateIds) {
        if (s.state == rs->State) D3dMarkHwStateDirty(hw, s.id | (s.bit << 16));
    }
    return S_OK;
}

// ---- draws ----

struct DrawArgs {
    ULONG PrimitiveType;
    ULONG VStart;
    ULONG PrimitiveCount;
};
struct DrawIndexedArgs {
    ULONG PrimitiveType;
    LONG BaseVertexIndex;
    ULONG MinIndex;
    ULONG NumVertices;
    ULONG StartIndex;
    ULONG PrimitiveCount;
};

HRESULT DrawPrimitive(HANDLE h, const void* p) {
    D3dDevice* d = D3dDeviceOf(h);
    const auto* a = Arg<DrawArgs>(p);
    const DrawServices* dr = d ? D3dDraws(d->layer) : nullptr;
    if (!d || !a) return E_INVALIDARG;
    if (dr && dr->DrawPrimitive) {
        DrawRecord r = {};
        r.start = a->VStart;
        r.primitive_count = a->PrimitiveCount;
        r.flag_word = 0xFFFFFFFF;
        r.one = 1;
        dr->DrawPrimitive(d->layer, a->PrimitiveType, &r);
    }
    return S_OK;
}

HRESULT DrawIndexedPrimitive(HANDLE h, const void* p) {
    D3dDevice* d = D3dDeviceOf(h);
    const auto* a = Arg<DrawIndexedArgs>(p);
    const DrawServices* dr = d ? D3dDraws(d->layer) : nullptr;
    if (!d || !a) return E_INVALIDARG;
    if (dr && dr->DrawIndexedPrimitive) {
        DrawRecord r = {};
        r.base_vertex = a->BaseVertexIndex;
        r.start = a->StartIndex;
        r.vertex_count = a->NumVertices;
        r.primitive_count = a->PrimitiveCount;
        r.min_index = a->MinIndex;
        r.flag_word = 0xFFFFFFFF;
        r.one = 1;
        dr->DrawIndexedPrimitive(d->layer, a->PrimitiveType, &r);
    }
    return S_OK;
}

// ---- lights ----

HRESULT DestroyLight(HANDLE h, const void* p) {
    D3dDevice* d = D3dDeviceOf(h);
    const auto* a = Arg<D3DDDIARG_DESTROYLIGHT>(p);
    if (!d || !a) return E_INVALIDARG;
    D3dFfVertexState* v = d->ff_vertex;
    if (!v || !v->lights || v->light_count == 0) return S_OK;
    // The table holds light_count entries: an index at the count is outside.
    if (a->Index >= v->light_count || v->lights[a->Index].enabled) return kNotHandled;
    v->lights[a->Index].in_use = 0;
    return S_OK;
}

// ---- argument checks of the state, blit and fill slots ----

// All four coordinates 0 or more, left below right and top below bottom.
bool WellFormed(const D3DDDI_RECT& r) {
    return r.left >= 0 && r.top >= 0 && r.right >= 0 && r.bottom >= 0 && r.left < r.right && r.top < r.bottom;
}
bool WellFormed(const D3DDDIBOX_UM& b) { return b.Left < b.Right && b.Top < b.Bottom && b.Front < b.Back; }

D3dResource* Usable(D3dDevice* d, HANDLE h) { return d ? D3dUsableResource(d, h) : nullptr; }

// The state, blit, fill and palette handlers take over after the checks.
HRESULT VolBlt(HANDLE h, const void* p) {
    const auto* a = Arg<D3DDDIARG_VOLUMEBLT>(p);
    D3dDevice* d = D3dDeviceOf(h);
    if (!a || !Usable(d, a->hDstResource) || !Usable(d, a->hSrcResource) || !WellFormed(a->SrcBox)) return E_INVALIDARG;
    return S_OK;
}
HRESULT BufBlt(HANDLE h, const void* p) {
    const auto* a = Arg<D3DDDIARG_BUFFERBLT>(p);
    D3dDevice* d = D3dDeviceOf(h);
    if (!a || !Usable(d, a->hDstResource) || !Usable(d, a->hSrcResource)) return E_INVALIDARG;
    return S_OK;
}
HRESULT TexBlt(HANDLE h, const void* p) {
    const auto* a = Arg<D3DDDIARG_TEXBLT>(p);
    D3dDevice* d = D3dDeviceOf(h);
    if (!a || !Usable(d, a->hDstResource) || !Usable(d, a->hSrcResource) || !WellFormed(a->SrcRect)) return E_INVALIDARG;
    return S_OK;
}
HRESULT Clear(HANDLE h, const void* p) {
    const auto* a = Arg<D3DDDIARG_CLEAR_UM>(p);
    if (!D3dDeviceOf(h) || !a || (a->NumRect && !a->pRect)) return E_INVALIDARG;
    for (ULONG i = 0; i < a->NumRect; ++i) {
        if (!WellFormed(a->pRect[i])) return E_INVALIDARG;
    }
    return S_OK;
}
HRESULT SetPalette(HANDLE h, const void* p) {
    const auto* a = Arg<D3DDDIARG_SETPALETTE>(p);
    if (!a || !Usable(D3dDeviceOf(h), a->hResource)) return E_INVALIDARG;
    return S_OK;
}
HRESULT SetStreamSource(HANDLE h, const void* p) {
    const auto* a = Arg<D3DDDIARG_SETSTREAMSOURCE>(p);
    if (!a || !D3dDeviceOf(h)) return E_INVALIDARG;
    if (!a->hVertexBuffer) return S_OK;
    return Usable(D3dDeviceOf(h), a->hVertexBuffer) ? S_OK : E_INVALIDARG;
}
HRESULT Blt(HANDLE h, const void* p) {
    const auto* a = Arg<D3DDDIARG_BLT>(p);
    D3dDevice* d = D3dDeviceOf(h);
    if (!a) return E_INVALIDARG;
    const D3dResource* src = Usable(d, a->hSrcResource);
    const D3dResource* dst = Usable(d, a->hDstResource);
    if (!src || !dst || a->SrcSubResourceIndex >= src->count || a->DstSubResourceIndex >= dst->count ||
        !WellFormed(a->SrcRect) || !WellFormed(a->DstRect))
        return E_INVALIDARG;
    return S_OK;
}
template <typename T>
HRESULT Fill(HANDLE h, const void* p) {
    const auto* a = Arg<T>(p);
    const D3dResource* r = a ? Usable(D3dDeviceOf(h), a->hResource) : nullptr;
    if (!r || a->SubResourceIndex >= r->count || !WellFormed(a->DstRect)) return E_INVALIDARG;
    return S_OK;
}
HRESULT SetRenderTarget(HANDLE h, const void* p) {
    const auto* a = Arg<D3DDDIARG_SETRENDERTARGET>(p);
    D3dDevice* d = D3dDeviceOf(h);
    if (!d || !a || a->RenderTargetIndex >= kHw3DRenderTargets) return E_INVALIDARG;
    const D3dResource* r = D3dGetResource(d, reinterpret_cast<ULONG_PTR>(a->hRenderTarget));
    if (r == kNoResource) return E_INVALIDARG;
    if (!r) return a->RenderTargetIndex == 0 ? E_INVALIDARG : S_OK;  // unbinds, but never target 0
    if (a->SubResourceIndex >= r->count || !D3dSubresourceSurface(r, a->SubResourceIndex)) return E_INVALIDARG;
    return S_OK;
}
HRESULT SetDepthStencil(HANDLE h, const void* p) {
    const auto* a = Arg<D3DDDIARG_SETDEPTHSTENCIL>(p);
    D3dDevice* d = D3dDeviceOf(h);
    if (!d || !a || D3dGetResource(d, reinterpret_cast<ULONG_PTR>(a->hZBuffer)) == kNoResource) return E_INVALIDARG;
    return S_OK;
}

// The face rotation of mipmap generation: the last cube resource given and
// its face counter, kept for the whole process (under a lock: devices of
// two threads may call at once).
struct FaceRotation {
    std::mutex mu;
    const D3dResource* last = nullptr;
    ULONG face = 0;
};
FaceRotation& Rotation() {
    static FaceRotation r;
    return r;
}

HRESULT GenerateMipSubLevels(HANDLE h, const void* p) {
    const auto* a = Arg<D3DDDIARG_GENERATEMIPSUBLEVELS>(p);
    D3dDevice* d = D3dDeviceOf(h);
    const D3dResource* r = a ? Usable(d, a->hResource) : nullptr;
    if (!r) return E_INVALIDARG;
    ULONG face = 0;
    {
        FaceRotation& rot = Rotation();
        std::lock_guard<std::mutex> lock(rot.mu);
        if (!(r->flags & D3DDDIRF_CUBEMAP)) {
            rot.face = 0;
        } else if (rot.last == r) {
            rot.face = (rot.face + 1) % 6;
        } else {
            rot.face = 0;
        }
        rot.last = (r->flags & D3DDDIRF_CUBEMAP) ? r : nullptr;
        face = rot.face;
    }
    const ULONG per_face = (r->flags & D3DDDIRF_CUBEMAP) ? r->count / 6 : 0;
    SurfaceObject* s = D3dResourceSurface(r, face * per_face);
    const SurfaceServices* sv = D3dSurfaces(d->layer);
    if (sv && sv->CopyRegion && s) sv->CopyRegion(d->layer, s, a->FilterType);
    return S_OK;
}

// ---- callbacks ----

HRESULT SetPriority(HANDLE h, const void* p) {
    if (!h) return E_INVALIDARG;
    return D3dSetPriority(D3dDeviceOf(h), Arg<D3DDDIARG_SETPRIORITY>(p));
}

HRESULT Lock(HANDLE h, const void* p) {
    const HRESULT hr = LH_Lock(D3dDeviceOf(h), MutableArg<D3DDDIARG_LOCK>(p));
    return hr == S_OK || hr == D3DERR_WASSTILLDRAWING ? hr : E_OUTOFMEMORY;
}
HRESULT Unlock(HANDLE h, const void* p) { return LH_Unlock(D3dDeviceOf(h), Arg<D3DDDIARG_UNLOCK>(p)); }
HRESULT CreateResource(HANDLE h, const void* p) {
    return D3dCreateResource(D3dDeviceOf(h), MutableArg<D3DDDIARG_CREATERESOURCE>(p));
}
HRESULT DestroyResource(HANDLE h, const void* p) {
    D3dDevice* d = D3dDeviceOf(h);
    if (!d) return E_INVALIDARG;
    D3dFlush(d);
    return D3dDestroyResource(d, const_cast<void*>(p));
}
HRESULT OpenResource(HANDLE h, const void* p) {
    return D3dOpenResource(D3dDeviceOf(h), MutableArg<D3DDDIARG_OPENRESOURCE>(p));
}
HRESULT SetDisplayMode(HANDLE h, const void* p) {
    return D3dSetDisplayMode(D3dDeviceOf(h), Arg<D3DDDIARG_SETDISPLAYMODE>(p));
}
HRESULT Present(HANDLE h, const void* p) { return D3dPresent(D3dDeviceOf(h), Arg<D3DDDIARG_PRESENT>(p)); }
HRESULT Flush(HANDLE h, const void*) { return D3dFlush(D3dDeviceOf(h)); }
HRESULT QueryResidency(HANDLE h, const void* p) {
    return D3dQueryResourceResidency(D3dDeviceOf(h), Arg<D3DDDIARG_QUERYRESOURCERESIDENCY>(p));
}
HRESULT DestroyDevice(HANDLE h, const void*) { return D3dDestroyDeviceEntry(h); }

// ---- handle entries ----

// Creates take a handle (step 1, or step 2 for vertex declarations) and
// write it into the runtime's block; the object itself is made by the
// shader and state-block code of the layer when it is installed.
template <ULONG Step>
HRESULT CreateWithHandle(HANDLE h, const void* p) {
    auto* a = MutableArg<D3DDDIARG_HANDLE>(p);
    if (!Wrapper(h) || !a) return E_INVALIDARG;
    const ULONG handle = D3dAllocHandle(Wrapper(h), Step);
    if (!handle) return E_OUTOFMEMORY;
    a->hObject = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(handle));
    return S_OK;
}
HRESULT DeleteWithHandle(HANDLE h, const void* p) {
    D3dDevice* d = D3dDeviceOf(h);
    if (!d) return E_INVALIDARG;
    D3dFlush(d);
    D3dFreeHandle(Wrapper(h), static_cast<ULONG>(reinterpret_cast<uintptr_t>(p)));
    return S_OK;
}

struct StateSetArgs {
    ULONG Operation;  // 0 begin, 1 end, 2 delete, 3 apply, 4 capture, 5 create
    HANDLE hStateBlock;
};
HRESULT StateSet(HANDLE h, const void* p) {
    auto* a = MutableArg<StateSetArgs>(p);
    if (!Wrapper(h) || !a) return E_INVALIDARG;
    if (a->Operation == 0 || a->Operation == 5) {
        const ULONG handle = D3dAllocHandle(Wrapper(h), 1);
        if (!handle) return E_OUTOFMEMORY;
        a->hStateBlock = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(handle));
    } else if (a->Operation == 2) {
        D3dFreeHandle(Wrapper(h), static_cast<ULONG>(reinterpret_cast<uintptr_t>(a->hStateBlock)));
    }
    return S_OK;
}

// ---- queries ----

D3dQuery* FindQuery(D3dDevice* d, ULONG id) {
    for (D3dListNode* n = d->queries.next; n != &d->queries; n = n->next) {
        auto* q = reinterpret_cast<D3dQuery*>(n);
        if (q->id == id) return q;
    }
    return nullptr;
}

HRESULT CreateQuery(HANDLE h, const void* p) {
    D3dDevice* d = D3dDeviceOf(h);
    auto* a = MutableArg<D3DDDIARG_CREATEQUERY>(p);
    if (!d || !a) return E_INVALIDARG;
    void* block = nullptr;
    if (HostAllocTagged(sizeof(D3dQuery), kTagLayer, &block) != kLayerOk || !block) return E_OUTOFMEMORY;
    auto* q = static_cast<D3dQuery*>(block);
    q->id = d->query_counter++;
    q->type = a->QueryType;
    D3dListInsertBefore(&d->queries, &q->node);
    a->hQuery = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(q->id));
    return S_OK;
}

HRESULT DestroyQuery(HANDLE h, const void* p) {
    D3dDevice* d = D3dDeviceOf(h);
    if (!d) return E_INVALIDARG;
    D3dQuery* q = FindQuery(d, static_cast<ULONG>(reinterpret_cast<uintptr_t>(p)));
    if (!q) return E_INVALIDARG;
    D3dListUnlink(&q->node);
    for (SyncObject* s : q->sync) {
        if (s) CtxDestroySyncObject(d->layer, s);
    }
    HostFree(q);
    return S_OK;
}

constexpr ULONG kIssueBegin = 2;
constexpr ULONG kIssueEnd = 1;

HRESULT IssueQuery(HANDLE h, const void* p) {
    D3dDevice* d = D3dDeviceOf(h);
    const auto* a = Arg<D3DDDIARG_ISSUEQUERY>(p);
    if (!d || !a) return E_INVALIDARG;
    ULONG code = 0;
    if (a->Flags & D3DDDIISSUE_BEGIN)
        code = kIssueBegin;
    else if (a->Flags & D3DDDIISSUE_END)
        code = kIssueEnd;
    else
        return E_INVALIDARG;
    D3dQuery* q = FindQuery(d, static_cast<ULONG>(reinterpret_cast<uintptr_t>(a->hQuery)));
    if (!q) return E_INVALIDARG;
    // An event query ends with a fence in the command stream.
    if (q->type == D3DDDIQUERYTYPE_EVENT && code == kIssueEnd) {
        if (!q->sync[0] && CtxCreateSyncObject(d->layer, &q->sync[0]) != kLayerOk) return E_OUTOFMEMORY;
        if (CtxSignalSyncObject(d->layer, q->sync[0]) != kLayerOk) return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT GetQueryData(HANDLE h, const void* p) {
    D3dDevice* d = D3dDeviceOf(h);
    const auto* a = Arg<D3DDDIARG_GETQUERYDATA>(p);
    if (!d || !a) return E_INVALIDARG;
    D3dQuery* q = FindQuery(d, static_cast<ULONG>(reinterpret_cast<uintptr_t>(a->hQuery)));
    if (!q) return E_INVALIDARG;
    if (q->type != D3DDDIQUERYTYPE_EVENT) return E_OUTOFMEMORY;
    if (!q->sync[0]) return S_FALSE;
    CtxPollSyncObject(d->layer, q->sync[0]);
    return q->sync[0]->done ? S_OK : S_FALSE;
}

// ---- video ----

template <ULONG Slot, bool FlushFirst>
HRESULT VideoEntry(HANDLE h, const void* p) {
    D3dDevice* d = D3dDeviceOf(h);
    if (!d) return E_INVALIDARG;
    if (FlushFirst) D3dFlush(d);
    const VideoServices* v = D3dVideo(d->layer);
    return v && v->DeviceCall ? v->DeviceCall(d->layer, Slot, p) : S_OK;
}

HRESULT VideoProcessEndFrame(HANDLE h, const void* p) {
    const auto* a = Arg<D3DDDIARG_VIDEOPROCESSENDFRAME>(p);
    if (a && a->pHandleComplete) *a->pHandleComplete = h;
    return S_OK;
}

D3DDDI_DEVICEFUNCS MakeImage() {
    D3DDDI_DEVICEFUNCS f = {};
    // Every Vista slot answers; the state, shader, blit and palette slots
    // answer 0 until their handlers are installed.
    for (ULONG i = 0; i < kD3dDeviceFuncSlotsVista; ++i) f.slot[i] = ReturnZero;
    auto set = [&](ULONG slot, PFND3DDDI_DEVICEFUNC fn) { f.slot[slot - 1] = fn; };
    set(kSlotSetRenderState, SetRenderState);
    set(kSlotDrawPrimitive, DrawPrimitive);
    set(kSlotDrawIndexedPrimitive, DrawIndexedPrimitive);
    set(kSlotDrawRectPatch, ReturnOne);
    set(kSlotDrawTriPatch, ReturnOne);
    set(kSlotStateSet, StateSet);
    set(kSlotSetPriority, SetPriority);
    set(kSlotMultiplyTransform, ReturnOne);
    set(kSlotDestroyLight, DestroyLight);
    set(kSlotGetInfo, ReturnNotImpl);
    set(kSlotLock, Lock);
    set(kSlotUnlock, Unlock);
    set(kSlotCreateResource, CreateResource);
    set(kSlotDestroyResource, DestroyResource);
    set(kSlotSetDisplayMode, SetDisplayMode);
    set(kSlotPresent, Present);
    set(kSlotFlush, Flush);
    set(kSlotCreateVertexShaderFunc, CreateWithHandle<1>);
    set(kSlotDeleteVertexShaderFunc, DeleteWithHandle);
    set(kSlotCreateVertexShaderDecl, CreateWithHandle<2>);
    set(kSlotDeleteVertexShaderDecl, DeleteWithHandle);
    set(kSlotCreatePixelShader, CreateWithHandle<1>);
    set(kSlotDeletePixelShader, DeleteWithHandle);
    set(kSlotCreateQuery, CreateQuery);
    set(kSlotDestroyQuery, DestroyQuery);
    set(kSlotIssueQuery, IssueQuery);
    set(kSlotGetQueryData, GetQueryData);
    set(kSlotCreateDecodeDevice, VideoEntry<kSlotCreateDecodeDevice, false>);
    set(kSlotDestroyDecodeDevice, VideoEntry<kSlotDestroyDecodeDevice, false>);
    set(kSlotSetDecodeRenderTarget, VideoEntry<kSlotSetDecodeRenderTarget, false>);
    set(kSlotDecodeBeginFrame, VideoEntry<kSlotDecodeBeginFrame, false>);
    set(kSlotDecodeEndFrame, VideoEntry<kSlotDecodeEndFrame, false>);
    set(kSlotDecodeExecute, VideoEntry<kSlotDecodeExecute, false>);
    set(kSlotCreateVideoProcessDevice, VideoEntry<kSlotCreateVideoProcessDevice, false>);
    set(kSlotDestroyVideoProcessDevice, VideoEntry<kSlotDestroyVideoProcessDevice, false>);
    set(kSlotVideoProcessEndFrame, VideoProcessEndFrame);
    set(kSlotSetVideoProcessRenderTarget, VideoEntry<kSlotSetVideoProcessRenderTarget, false>);
    set(kSlotVideoProcessBlt, VideoEntry<kSlotVideoProcessBlt, false>);
    set(kSlotCreateOverlay, VideoEntry<kSlotCreateOverlay, false>);
    set(kSlotUpdateOverlay, VideoEntry<kSlotUpdateOverlay, true>);
    set(kSlotFlipOverlay, VideoEntry<kSlotFlipOverlay, true>);
    set(kSlotDestroyOverlay, VideoEntry<kSlotDestroyOverlay, false>);
    set(kSlotVolBlt, VolBlt);
    set(kSlotBufBlt, BufBlt);
    set(kSlotTexBlt, TexBlt);
    set(kSlotClear, Clear);
    set(kSlotSetPalette, SetPalette);
    set(kSlotSetStreamSource, SetStreamSource);
    set(kSlotBlt, Blt);
    set(kSlotColorFill, Fill<D3DDDIARG_COLORFILL>);
    set(kSlotDepthFill, Fill<D3DDDIARG_DEPTHFILL>);
    set(kSlotSetRenderTarget, SetRenderTarget);
    set(kSlotSetDepthStencil, SetDepthStencil);
    set(kSlotGenerateMipSubLevels, GenerateMipSubLevels);
    set(kSlotDestroyDevice, DestroyDevice);
    set(kSlotQueryResourceResidency, QueryResidency);
    set(kSlotOpenResource, OpenResource);
    // Slots 97-99 (the later interface's asynchronous lock, unlock and
    // rename) stay null.
    return f;
}

}  // namespace

const D3DDDI_DEVICEFUNCS& D3dDeviceFuncsImage() {
    static const D3DDDI_DEVICEFUNCS image = MakeImage();
    return image;
}

void D3dCopyDeviceFuncs(D3DDDI_DEVICEFUNCS* out, ULONG runtime_version) {
    if (!out) return;
    // Only as many slots as the runtime's table has: a runtime of the first
    // interface version has 96.
    std::memcpy(out->slot, D3dDeviceFuncsImage().slot, D3dDdiDeviceFuncSlots(runtime_version) * sizeof(PFND3DDDI_DEVICEFUNC));
}
