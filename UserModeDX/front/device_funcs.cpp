// The device function table. Each slot finds the core device in the wrapper
// and forwards; the entries that hand out object handles take them from
// the wrapper's handle map first, and the argument checks of the slot are
// made here before anything is called.
#include "UserModeDX/front/device_funcs.h"

#include <atomic>
#include <cstring>
#include <type_traits>

#include "UserModeDX/front/blits.h"
#include "UserModeDX/front/d3d_device.h"
#include "UserModeDX/front/layer_calls.h"
#include "UserModeDX/front/palettes.h"
#include "UserModeDX/front/queries.h"
#include "UserModeDX/front/render_targets.h"
#include "UserModeDX/front/resources.h"
#include "UserModeDX/front/runtime_callbacks.h"
#include "UserModeDX/front/shaders.h"
#include "UserModeDX/front/state_block.h"
#include "UserModeDX/front/streams.h"
#include "UserModeDX/front/transform_light.h"
#include "UserModeDX/front/video_decode.h"
#include "UserModeDX/front/video_process.h"
#include "layer/cmdbuf/cmdbuf_manager.h"
#include "layer/core/hw3d_context.h"
#include "layer/draw/draw_request.h"
#include "layer/hal/hw_ops.h"
#include "layer/core/mem_alloc.h"
#include "platform/win32/win32.h"

namespace {

// Equals 1, so it passes a SUCCEEDED test while still differing from S_OK. A caller has to compare
// the value itself to tell "not handled" from "done".
constexpr HRESULT kNotHandled = 1;

// The device handle given to every slot is the wrapper's own address, so this is a plain cast
// without a check. Its users call it only after D3dDeviceOf has returned a device for the same
// handle.
D3dDeviceWrapper* Wrapper(HANDLE h) { return static_cast<D3dDeviceWrapper*>(h); }

// All slots share one signature with an untyped argument; this gives the argument its type. A null
// pointer stays null, so the handler's own test of the result still catches a missing argument.
template <typename T>
const T* Arg(const void* p) {
    return static_cast<const T*>(p);
}
// For slots that also answer through their argument block, such as the new handle in hShader or
// hQuery or the count in NumPasses. It removes the const that the common slot signature adds.
template <typename T>
T* MutableArg(const void* p) {
    return static_cast<T*>(const_cast<void*>(p));
}

// ---- entries that answer at once ----

HRESULT ReturnZero(HANDLE, const void*) { return S_OK; }
// Answers the patch draws and MultiplyTransform: nothing is done, and the caller is told so by a
// value that is not a failure code.
HRESULT ReturnOne(HANDLE, const void*) { return kNotHandled; }
HRESULT ReturnNotImpl(HANDLE, const void*) { return E_NOTIMPL; }

// ---- state ----

// While a state block is recorded these record; otherwise they apply.
HRESULT SetRenderState(HANDLE h, const void* p) {
    D3dDevice* d = D3dDeviceOf(h);
    const auto* rs = Arg<D3DDDIARG_RENDERSTATE>(p);
    if (!d || !rs) return E_INVALIDARG;
    // One state is passed as an array of one, so the single set takes the same path as a run of
    // states.
    D3dSetRenderStates(d, rs, 1);
    return S_OK;
}
HRESULT SetTextureStageState(HANDLE h, const void* p) {
    D3dDevice* d = D3dDeviceOf(h);
    const auto* a = Arg<D3DDDIARG_TEXTURESTAGESTATE>(p);
    if (!d || !a) return E_INVALIDARG;
    D3dSetTextureStageStates(d, a, 1);
    return S_OK;
}
HRESULT SetTexture(HANDLE h, const void* p) {
    D3dDevice* d = D3dDeviceOf(h);
    const auto* a = Arg<D3DDDIARG_SETTEXTURE>(p);
    if (!d || !a) return E_INVALIDARG;
    // Binding a texture is expressed as state 0 of its stage, with the handle as the value. It
    // therefore goes through the same call as other stage states, recording included. The value
    // field is a ULONG, so the low 32 bits of the handle are what is kept; a null handle becomes
    // value 0.
    const D3DDDIARG_TEXTURESTAGESTATE r = {a->Stage, 0, static_cast<ULONG>(reinterpret_cast<uintptr_t>(a->hTexture))};
    D3dSetTextureStageStates(d, &r, 1);
    return S_OK;
}

// Viewport, depth range, w range and scissor are block fields while a
// block is recorded.
D3dStateBlock* Recording(D3dDevice* d) {
    // Null means "apply now" to the four handlers below. That is the answer when nothing is being
    // recorded, and also when the recording flag is set but no current block exists, so they never
    // write through a null block.
    return d->recording ? static_cast<D3dStateBlock*>(d->current_block) : nullptr;
}
HRESULT SetViewport(HANDLE h, const void* p) {
    D3dDevice* d = D3dDeviceOf(h);
    const auto* a = Arg<D3DDDIARG_VIEWPORTINFO>(p);
    if (!d || !a) return E_INVALIDARG;
    // While recording, the values go only into the block and the device's live viewport is left
    // alone. The mask bit marks the field as held by the block; without it the stored numbers
    // could not be told from fields that were never set.
    if (D3dStateBlock* b = Recording(d)) {
        b->viewport[0] = a->X;
        b->viewport[1] = a->Y;
        b->viewport[2] = a->Width;
        b->viewport[3] = a->Height;
        b->mask_a |= kSbViewport;
    } else {
        D3dSetViewport(d, a->X, a->Y, a->Width, a->Height);
    }
    return S_OK;
}
HRESULT SetZRange(HANDLE h, const void* p) {
    D3dDevice* d = D3dDeviceOf(h);
    const auto* a = Arg<D3DDDIARG_ZRANGE>(p);
    if (!d || !a) return E_INVALIDARG;
    // Same split as in SetViewport: either the block receives both depth limits and its mask bit,
    // or the device is changed at once, never both.
    if (D3dStateBlock* b = Recording(d)) {
        b->z_range[0] = a->MinZ;
        b->z_range[1] = a->MaxZ;
        b->mask_a |= kSbZRange;
    } else {
        D3dSetZRange(d, a->MinZ, a->MaxZ);
    }
    return S_OK;
}
HRESULT UpdateWInfo(HANDLE h, const void* p) {
    D3dDevice* d = D3dDeviceOf(h);
    const auto* a = Arg<D3DDDIARG_WINFO>(p);
    if (!d || !a) return E_INVALIDARG;
    // The near and far w values are recorded as a pair under one mask bit, so a block holds both
    // of them or neither.
    if (D3dStateBlock* b = Recording(d)) {
        b->w_info[0] = a->WNear;
        b->w_info[1] = a->WFar;
        b->mask_a |= kSbWInfo;
    } else {
        D3dUpdateWInfo(d, a->WNear, a->WFar);
    }
    return S_OK;
}
HRESULT SetScissorRect(HANDLE h, const void* p) {
    D3dDevice* d = D3dDeviceOf(h);
    const auto* a = Arg<D3DDDI_RECT>(p);
    if (!d || !a) return E_INVALIDARG;
    if (D3dStateBlock* b = Recording(d)) {
        // The rectangle is copied by value, because the argument belongs to the caller and the
        // block outlives this call. It is stored as given, without the WellFormed test that the
        // blit slots apply.
        b->scissor = *a;
        b->mask_a |= kSbScissor;
    } else {
        D3dSetScissorRect(d, *a);
    }
    return S_OK;
}

// ---- draws ----

struct DrawArgs {
    // Laid over the caller's raw argument by Arg, so the order and the sizes of the fields are
    // part of the interface. Adding or reordering a field would make the draw read wrong values
    // without any compile error.
    ULONG PrimitiveType;
    ULONG VStart;
    ULONG PrimitiveCount;
};
// Also a view of the caller's memory, so the layout is fixed. BaseVertexIndex is signed: a draw
// may shift its indices downwards as well as upwards.
struct DrawIndexedArgs {
    ULONG PrimitiveType;
    LONG BaseVertexIndex;
    ULONG MinIndex;
    ULONG NumVertices;
    ULONG StartIndex;
    ULONG PrimitiveCount;
};

// The layer's draw entry points; their results are not the runtime's
// business: the front end reports success, except on a chip generation the
// layer has no draw packets for, where every draw fails (and says so once).
HRESULT DrawResult(ULONG result) {
    // Every other result of the layer, failures included, becomes S_OK here. Code that needs the
    // layer's real result has to look at it before this call.
    if (result != kDrawNotAvailable) return S_OK;
    // One flag for the whole process, not one per device. exchange returns the old value, so even
    // with several threads drawing at once exactly one of them sees false and prints the message.
    static std::atomic<bool> said{false};
    if (!said.exchange(true))
        OutputDebugStringA("NivraUMD: this chip generation has no draw packets: draws fail with D3DERR_NOTAVAILABLE\r\n");
    return D3DERR_NOTAVAILABLE;
}
// The non-indexed draws: DrawPrimitive from a start vertex, DrawPrimitive2
// (the runtime's draw of vertices it holds in user memory, pre-transformed
// ones among them) from a byte offset in stream 0.
HRESULT NonIndexedDraw(HANDLE h, ULONG type, ULONG start, ULONG count, bool start_is_offset) {
    D3dDevice* d = D3dDeviceOf(h);
    if (!d) return E_INVALIDARG;
    // Both the service table and the single entry in it may be absent. Either case leaves draw
    // null, and the draw is then skipped but still counted and reported as a success.
    const DrawServices* dr = D3dDraws(d->layer);
    const auto draw = dr ? (start_is_offset ? dr->DrawPrimitive2 : dr->DrawPrimitive) : nullptr;
    if (draw) {
        DrawRequest r = {};
        r.start = start;
        // Tells the layer how to read start: as a vertex number when 0, as a byte offset into
        // stream 0 when 1. It has to agree with the entry chosen above.
        r.start_is_offset = start_is_offset ? 1 : 0;
        r.primitive_count = count;
        r.edge_flags = kDrawNoEdgeFlags;
        r.one = 1;
        if (const HRESULT hr = DrawResult(draw(d->layer, type, &r)); hr != S_OK) return hr;
    }
    // Reached only when the draw was not refused: a draw that ends in D3DERR_NOTAVAILABLE returns
    // earlier and leaves the counter as it was.
    ++d->draw_counter;
    return S_OK;
}
HRESULT DrawPrimitive(HANDLE h, const void* p) {
    const auto* a = Arg<DrawArgs>(p);
    // The argument has to be tested here because its fields are read to make the call; the device
    // is tested inside NonIndexedDraw.
    return a ? NonIndexedDraw(h, a->PrimitiveType, a->VStart, a->PrimitiveCount, false) : E_INVALIDARG;
}
HRESULT DrawPrimitive2(HANDLE h, const void* p) {
    const auto* a = Arg<D3DDDIARG_DRAWPRIMITIVE2>(p);
    return a ? NonIndexedDraw(h, a->PrimitiveType, a->FirstVertexOffset, a->PrimitiveCount, true) : E_INVALIDARG;
}

// The indexed draws: DrawIndexedPrimitive from a base vertex and a start
// index, DrawIndexedPrimitive2 (the runtime's draw of vertices and indices it
// holds in user memory) from their byte offsets.
using IndexedEntry = ULONG (*)(LayerContext*, ULONG, DrawIndexedRequest*);
// The request is taken by value, so completing it here does not touch the caller's copy. Both
// indexed slots fill in their own request and meet here for the range check, the call and the
// counting.
HRESULT IndexedDraw(D3dDevice* d, IndexedEntry draw, ULONG type, DrawIndexedRequest r) {
    // Checked before the layer sees the draw, so a refused range sends nothing and is not counted.
    // With min_index 10 and vertex_count 5 the vertices are 10 to 14, and 14 must not exceed the
    // device's limit.
    if (!D3dVertexRangeAllowed(d, r.min_index, r.vertex_count)) return D3DERR_INVALIDCALL;
    if (draw) {
        r.one = 1;
        if (const HRESULT hr = DrawResult(draw(d->layer, type, &r)); hr != S_OK) return hr;
    }
    ++d->draw_counter;
    return S_OK;
}
HRESULT DrawIndexedPrimitive(HANDLE h, const void* p) {
    D3dDevice* d = D3dDeviceOf(h);
    const auto* a = Arg<DrawIndexedArgs>(p);
    if (!d || !a) return E_INVALIDARG;
    const DrawServices* dr = D3dDraws(d->layer);
    DrawIndexedRequest r = {};
    // The signed base is carried as its 32-bit pattern: -1 becomes 0xFFFFFFFF, and adding that in
    // 32-bit arithmetic steps back by one.
    r.base_vertex = static_cast<ULONG>(a->BaseVertexIndex);
    r.start_index = a->StartIndex;
    r.vertex_count = a->NumVertices;
    r.primitive_count = a->PrimitiveCount;
    // The range check in IndexedDraw uses this value as the caller gave it, that is, before the
    // base vertex is added to the indices.
    r.min_index = a->MinIndex;
    r.edge_flags = kDrawNoEdgeFlags;
    // A missing service table is passed on as a null entry. IndexedDraw then still checks the
    // vertex range, but skips the call to the layer.
    return IndexedDraw(d, dr ? dr->DrawIndexedPrimitive : nullptr, a->PrimitiveType, r);
}
// The indices handed with the draw become the user-memory index buffer
// first.
HRESULT DrawIndexedPrimitive2(HANDLE h, const void* p) {
    D3dDevice* d = D3dDeviceOf(h);
    const auto* a = Arg<D3DDDIARG_DRAWINDEXEDPRIMITIVE2_UM>(p);
    if (!d || !a) return E_INVALIDARG;
    // Has to come before the draw, which takes its indices from this binding. It is done before
    // the range check too, so the new index buffer stays bound even when IndexedDraw refuses the
    // draw.
    D3dSetIndicesUm(d, a->IndicesSize, a->pIndexBuffer);
    const DrawServices* dr = D3dDraws(d->layer);
    DrawIndexedRequest r = {};
    // Here the base and the start are byte offsets rather than element numbers, which is why this
    // request must go to the DrawIndexedPrimitive2 entry and not to the plain indexed one.
    r.base_vertex = static_cast<ULONG>(a->Draw.BaseVertexOffset);
    r.start_index = a->Draw.StartIndexOffset;
    r.vertex_count = a->Draw.NumVertices;
    r.primitive_count = a->Draw.PrimitiveCount;
    r.min_index = a->Draw.MinIndex;
    // The field holds either the address of the caller's edge flags or the marker for "none". A
    // null pointer has to be turned into the marker, since the field itself is a plain integer.
    r.edge_flags = a->pFlagBuffer ? reinterpret_cast<uintptr_t>(a->pFlagBuffer) : kDrawNoEdgeFlags;
    return IndexedDraw(d, dr ? dr->DrawIndexedPrimitive2 : nullptr, a->Draw.PrimitiveType, r);
}

// ---- lights ----

HRESULT DestroyLight(HANDLE h, const void* p) {
    D3dDevice* d = D3dDeviceOf(h);
    const auto* a = Arg<D3DDDIARG_DESTROYLIGHT>(p);
    if (!d || !a) return E_INVALIDARG;
    D3dFfVertexState* v = d->ff_vertex;
    // Without a light table there is nothing to destroy, and that counts as success. This test
    // also has to precede the next one, which indexes the table.
    if (!v || !v->lights || v->light_count == 0) return S_OK;
    // The table holds light_count entries: an index at the count is outside.
    if (a->Index >= v->light_count || v->lights[a->Index].enabled) return kNotHandled;
    // Only the mark is cleared: the entry stays in the table and light_count does not shrink, so
    // the indices of the other lights remain valid. An enabled light does not get this far; it has
    // to be disabled first.
    v->lights[a->Index].created = 0;
    return S_OK;
}
HRESULT CreateLight(HANDLE h, const void* p) {
    D3dDevice* d = D3dDeviceOf(h);
    const auto* a = Arg<D3DDDIARG_CREATELIGHT>(p);
    if (!d || !a) return E_INVALIDARG;
    // The index is passed as a list of one, by its address in the argument.
    return D3dCreateLight(d, &a->Index, 1);
}
HRESULT SetLight(HANDLE h, const void* p) {
    D3dDevice* d = D3dDeviceOf(h);
    const auto* a = Arg<D3DDDIARG_SETLIGHT>(p);
    if (!d || !a) return E_INVALIDARG;
    // The callee answers zero for success; whatever else it returns is reported to the runtime as
    // a lack of memory.
    return D3dSetLight(d, a->Index, a->Type, a->pLightData) ? E_OUTOFMEMORY : S_OK;
}
HRESULT SetMaterial(HANDLE h, const void* p) {
    D3dDevice* d = D3dDeviceOf(h);
    const auto* a = Arg<D3DDDIARG_SETMATERIAL>(p);
    if (!d || !a) return E_INVALIDARG;
    D3dSetMaterial(d, a->Value);
    return S_OK;
}
HRESULT SetTransform(HANDLE h, const void* p) {
    D3dDevice* d = D3dDeviceOf(h);
    const auto* a = Arg<D3DDDIARG_SETTRANSFORM>(p);
    if (!d || !a) return E_INVALIDARG;
    D3dSetTransform(d, a->State, a->Matrix);
    return S_OK;
}
HRESULT SetClipPlane(HANDLE h, const void* p) {
    D3dDevice* d = D3dDeviceOf(h);
    const auto* a = Arg<D3DDDIARG_SETCLIPPLANE>(p);
    if (!d || !a) return E_INVALIDARG;
    D3dSetClipPlane(d, a->Index, a->Plane);
    return S_OK;
}

// ---- argument checks of the state, blit and fill slots ----

// All four coordinates 0 or more, left below right and top below bottom.
bool WellFormed(const D3DDDI_RECT& r) {
    // Right and bottom are exclusive, so an empty rectangle is refused as well: left 5 and right 5
    // fails, left 5 and right 6 is one pixel wide.
    return r.left >= 0 && r.top >= 0 && r.right >= 0 && r.bottom >= 0 && r.left < r.right && r.top < r.bottom;
}
// Box coordinates are unsigned, so the tests against zero that a rectangle needs are left out.
// Each of the three extents must be at least 1.
bool WellFormed(const D3DDDIBOX_UM& b) { return b.Left < b.Right && b.Top < b.Bottom && b.Front < b.Back; }

// A null device gives a null resource. The blit handlers rely on this: once their resource is not
// null, the device is known to be there too and may be used.
D3dResource* Usable(D3dDevice* d, HANDLE h) { return d ? D3dUsableResource(d, h) : nullptr; }
// The surface kinds that may be rendered into.
constexpr ULONG kTargetKinds = kSurfKindRenderTarget | kSurfKindPrimary | kSurfKindBackBuffer;

// The state, blit, fill and palette handlers take over after the checks.
HRESULT VolBlt(HANDLE h, const void* p) {
    const auto* a = Arg<D3DDDIARG_VOLUMEBLT>(p);
    D3dDevice* d = D3dDeviceOf(h);
    // A null argument also ends up as a null resource, so the single check below covers argument,
    // device and handle. It must test the resources first, because only then may it read
    // a->SrcBox.
    const D3dResource* dst = a ? Usable(d, a->hDstResource) : nullptr;
    const D3dResource* src = a ? Usable(d, a->hSrcResource) : nullptr;
    if (!dst || !src || !WellFormed(a->SrcBox)) return E_INVALIDARG;
    // The layer's order puts the depth pair last: left, top, right, bottom, front, back. The order
    // in which the values are listed here matters, not their names.
    const ULONG box[6] = {a->SrcBox.Left, a->SrcBox.Top, a->SrcBox.Right, a->SrcBox.Bottom, a->SrcBox.Front, a->SrcBox.Back};
    // A resource without surfaces has nothing to copy and the call succeeds. This must come before
    // surface 0 is taken from either side. The buffer and texture blits below refuse the same case
    // instead.
    if (!dst->count || !src->count) return S_OK;
    return D3dBltHresult(
        D3dVolBlt(d, D3dResourceSurface(dst, 0), D3dResourceSurface(src, 0), a->DstX, a->DstY, a->DstZ, box));
}
HRESULT BufBlt(HANDLE h, const void* p) {
    const auto* a = Arg<D3DDDIARG_BUFFERBLT>(p);
    D3dDevice* d = D3dDeviceOf(h);
    const D3dResource* dst = a ? Usable(d, a->hDstResource) : nullptr;
    const D3dResource* src = a ? Usable(d, a->hSrcResource) : nullptr;
    // The counts are checked together with the handles, since the call below takes surface 0 of
    // both resources.
    if (!dst || !src || !dst->count || !src->count) return E_INVALIDARG;
    return D3dBufBlt(d, D3dResourceSurface(dst, 0), D3dResourceSurface(src, 0), a->DstOffset, a->SrcOffset,
                     a->SrcSize);
}
HRESULT TexBlt(HANDLE h, const void* p) {
    const auto* a = Arg<D3DDDIARG_TEXBLT>(p);
    D3dDevice* d = D3dDeviceOf(h);
    const D3dResource* dst = a ? Usable(d, a->hDstResource) : nullptr;
    const D3dResource* src = a && a->hSrcResource ? Usable(d, a->hSrcResource) : nullptr;
    if (!dst || !src || !dst->count || !src->count || !WellFormed(a->SrcRect)) return E_INVALIDARG;
    const LONG rect[4] = {a->SrcRect.left, a->SrcRect.top, a->SrcRect.right, a->SrcRect.bottom};
    // The face number alone does not show a cube map, because the first face is 0. The flags of
    // either resource decide that case; a face other than 0 is taken as a cube map in any event.
    const bool cube = (dst->flags & D3DDDIRF_CUBEMAP) || (src->flags & D3DDDIRF_CUBEMAP) || a->CubeMapFace;
    return D3dTexBlt(d, D3dResourceSurface(dst, 0), D3dResourceSurface(src, 0), a->DstX, a->DstY, rect,
                     a->CubeMapFace, cube);
}
HRESULT Clear(HANDLE h, const void* p) {
    const auto* a = Arg<D3DDDIARG_CLEAR_UM>(p);
    // A count of zero is allowed and needs no array; a count without an array is refused before
    // the loop would read it.
    if (!D3dDeviceOf(h) || !a || (a->NumRect && !a->pRect)) return E_INVALIDARG;
    // All rectangles are checked before any clearing starts. If the third of three is malformed,
    // the first two are not cleared either, so a refused call leaves the target unchanged.
    for (ULONG i = 0; i < a->NumRect; ++i) {
        if (!WellFormed(a->pRect[i])) return E_INVALIDARG;
    }
    return D3dClear(D3dDeviceOf(h), a, a->pRect, a->NumRect);
}
HRESULT SetPalette(HANDLE h, const void* p) {
    const auto* a = Arg<D3DDDIARG_SETPALETTE>(p);
    D3dDevice* d = D3dDeviceOf(h);
    const D3dResource* r = a ? Usable(d, a->hResource) : nullptr;
    // The palette is tied to surface 0 of the resource, so a resource with no surfaces cannot take
    // one.
    if (!r || !r->count) return E_INVALIDARG;
    return D3dSetPalette(d, a->PaletteHandle, a->PaletteFlags, D3dResourceSurface(r, 0));
}
HRESULT UpdatePalette(HANDLE h, const void* p) {
    const auto* a = Arg<D3DDDIARG_UPDATEPALETTE>(p);
    D3dDevice* d = D3dDeviceOf(h);
    if (!d || !a) return E_INVALIDARG;
    return D3dUpdatePalette(d, a->PaletteHandle, a->StartIndex, a->NumEntries, a->pEntries);
}
HRESULT SetStreamSource(HANDLE h, const void* p) {
    const auto* a = Arg<D3DDDIARG_SETSTREAMSOURCE>(p);
    D3dDevice* d = D3dDeviceOf(h);
    if (!a || !d) return E_INVALIDARG;
    // Only a handle that is not null is looked up. A null handle is a legal argument and is passed
    // on as 0.
    if (a->hVertexBuffer && !Usable(d, a->hVertexBuffer)) return E_INVALIDARG;
    D3dSetStreamSource(d, a->Stream, reinterpret_cast<ULONG_PTR>(a->hVertexBuffer), a->Offset, a->Stride);
    return S_OK;
}
HRESULT SetStreamSourceUm(HANDLE h, const void* p) {
    const auto* a = Arg<D3DDDIARG_SETSTREAMSOURCEUM>(p);
    D3dDevice* d = D3dDeviceOf(h);
    if (!a || !d) return E_INVALIDARG;
    // User memory comes as a bare pointer with no resource behind it, so unlike SetStreamSource
    // there is no handle to look up.
    D3dSetStreamSourceUm(d, a->Stream, a->Stride, a->pUMBuffer);
    return S_OK;
}
HRESULT SetIndices(HANDLE h, const void* p) {
    const auto* a = Arg<D3DDDIARG_SETINDICES>(p);
    D3dDevice* d = D3dDeviceOf(h);
    if (!a || !d) return E_INVALIDARG;
    // As with the vertex streams, a null index buffer is let through as 0, while a handle that
    // does not resolve to a usable resource is refused with the old binding kept.
    if (a->hIndexBuffer && !Usable(d, a->hIndexBuffer)) return E_INVALIDARG;
    D3dSetIndices(d, reinterpret_cast<ULONG_PTR>(a->hIndexBuffer), a->Stride);
    return S_OK;
}
HRESULT SetIndicesUm(HANDLE h, const void* p) {
    const auto* a = Arg<D3DDDIARG_SETINDICESUM>(p);
    D3dDevice* d = D3dDeviceOf(h);
    if (!a || !d) return E_INVALIDARG;
    D3dSetIndicesUm(d, a->IndexSize, a->pUMBuffer);
    return S_OK;
}
HRESULT SetStreamSourceFreq(HANDLE h, const void* p) {
    const auto* a = Arg<D3DDDIARG_SETSTREAMSOURCEFREQ>(p);
    D3dDevice* d = D3dDeviceOf(h);
    if (!a || !d) return E_INVALIDARG;
    D3dSetStreamSourceFreq(d, a->Stream, a->Divider);
    return S_OK;
}
HRESULT Blt(HANDLE h, const void* p) {
    const auto* a = Arg<D3DDDIARG_BLT>(p);
    D3dDevice* d = D3dDeviceOf(h);
    // Only the argument needs its own test, since it is read on the next line. A missing device
    // shows up as two null resources.
    if (!a) return E_INVALIDARG;
    const D3dResource* src = Usable(d, a->hSrcResource);
    const D3dResource* dst = Usable(d, a->hDstResource);
    // Subresource indices run from 0 to count - 1: with 6 surfaces, index 5 passes and 6 is
    // refused. This also rejects resources with no surfaces, which makes it valid to take surface
    // 0 below.
    if (!src || !dst || a->SrcSubResourceIndex >= src->count || a->DstSubResourceIndex >= dst->count ||
        !WellFormed(a->SrcRect) || !WellFormed(a->DstRect))
        return E_INVALIDARG;
    const LONG src_rect[4] = {a->SrcRect.left, a->SrcRect.top, a->SrcRect.right, a->SrcRect.bottom};
    const LONG dst_rect[4] = {a->DstRect.left, a->DstRect.top, a->DstRect.right, a->DstRect.bottom};
    // Each side is described by two surfaces: the first of the resource and the one selected by
    // the subresource index. The rectangles are passed as pointers to the local arrays, so the
    // structure must not be kept beyond this call. Flags is cut to its low eight bits.
    const D3dBltArgs b = {D3dResourceSurface(src, 0), D3dResourceSurface(src, a->SrcSubResourceIndex), src_rect,
                          D3dResourceSurface(dst, 0), D3dResourceSurface(dst, a->DstSubResourceIndex), dst_rect,
                          static_cast<UCHAR>(a->Flags)};
    return D3dBltHresult(D3dBlt(d, &b, a->ColorKey));
}
// Two overloads hide the one difference between the fill arguments, the name of the value field,
// so that Fill can be written once for both.
ULONG FillValue(const D3DDDIARG_COLORFILL* a) { return a->Color; }
ULONG FillValue(const D3DDDIARG_DEPTHFILL* a) { return a->Depth; }
// Serves both the colour and the depth fill slot: after the same checks, both go to D3dColorFill,
// with a colour or a depth as the value.
template <typename T>
HRESULT Fill(HANDLE h, const void* p) {
    const auto* a = Arg<T>(p);
    D3dDevice* d = D3dDeviceOf(h);
    const D3dResource* r = a ? Usable(d, a->hResource) : nullptr;
    // The order of the tests matters: a null argument has already made r null, so the reads of a's
    // fields are reached only when the argument exists.
    if (!r || a->SubResourceIndex >= r->count || !WellFormed(a->DstRect)) return E_INVALIDARG;
    const LONG rect[4] = {a->DstRect.left, a->DstRect.top, a->DstRect.right, a->DstRect.bottom};
    return D3dBltHresult(D3dColorFill(d, D3dResourceSurface(r, a->SubResourceIndex), rect, FillValue(a)));
}
HRESULT SetRenderTarget(HANDLE h, const void* p) {
    const auto* a = Arg<D3DDDIARG_SETRENDERTARGET>(p);
    D3dDevice* d = D3dDeviceOf(h);
    // The index selects a render target slot of the device; valid values are 0 to
    // kHw3DRenderTargets - 1.
    if (!d || !a || a->RenderTargetIndex >= kHw3DRenderTargets) return E_INVALIDARG;
    // Three outcomes are told apart: kNoResource is a bad handle and is refused, null stands for
    // no resource and clears the target, and anything else is the resource to bind. Testing only
    // for null would mix up an unbind with an error.
    const D3dResource* r = D3dGetResource(d, reinterpret_cast<ULONG_PTR>(a->hRenderTarget));
    if (r == kNoResource) return E_INVALIDARG;
    SurfaceObject* s = nullptr;
    if (r) {
        // The surface is fetched only after its index has passed the range test, and a null
        // surface is refused. A resource that was given can therefore never turn silently into an
        // unbind.
        if (a->SubResourceIndex >= r->count || !(s = D3dSubresourceSurface(r, a->SubResourceIndex))) return E_INVALIDARG;
        // Only a surface made for rendering is a render target: not a
        // buffer, nor a texture created without render-target use.
        if (!(D3dSurfParam(d->layer, s, kSurfParamKind) & kTargetKinds)) return E_INVALIDARG;
    }
    // The two descriptions are the render target and the depth buffer. kLeaveTarget keeps the
    // depth buffer as it is, whereas a true flag with a null surface replaces the target by
    // nothing.
    return D3dSetRenderTarget(d, a->RenderTargetIndex, {true, s, reinterpret_cast<ULONG_PTR>(a->hRenderTarget)},
                              kLeaveTarget);
}
HRESULT SetDepthStencil(HANDLE h, const void* p) {
    const auto* a = Arg<D3DDDIARG_SETDEPTHSTENCIL>(p);
    D3dDevice* d = D3dDeviceOf(h);
    if (!d || !a) return E_INVALIDARG;
    const D3dResource* r = D3dGetResource(d, reinterpret_cast<ULONG_PTR>(a->hZBuffer));
    if (r == kNoResource) return E_INVALIDARG;
    // A resource without surfaces is treated like no resource: s stays null, the kind and size
    // checks are skipped and the depth buffer is cleared.
    SurfaceObject* s = r && r->count ? D3dSubresourceSurface(r, 0) : nullptr;
    // A depth buffer, at least as wide and as high as render target 0.
    if (s) {
        LayerContext* ctx = d->layer;
        // Compared with the target bound at this moment. If there is no hardware context or no
        // target 0, the size is not checked, so the outcome depends on whether the target or the
        // depth buffer is set first.
        SurfaceObject* target = d->hw3d ? d->hw3d->render_target[0] : nullptr;
        if (!(D3dSurfParam(ctx, s, kSurfParamKind) & kSurfKindDepth)) return E_INVALIDARG;
        // Both sizes must reach the target's; a larger depth buffer is fine. For a 1280 by 1024
        // target, 2048 by 2048 passes, while 2048 by 768 fails on its height.
        if (target && (D3dSurfParam(ctx, s, kSurfParamWidth) < D3dSurfParam(ctx, target, kSurfParamWidth) ||
                       D3dSurfParam(ctx, s, kSurfParamHeight) < D3dSurfParam(ctx, target, kSurfParamHeight)))
            return E_INVALIDARG;
    }
    // Mirror of SetRenderTarget: here the render target is left alone and the depth buffer is
    // replaced. There is one depth buffer, so the index is simply 0.
    return D3dSetRenderTarget(d, 0, kLeaveTarget, {true, s, reinterpret_cast<ULONG_PTR>(a->hZBuffer)});
}
HRESULT ValidateDevice(HANDLE h, const void* p) {
    auto* a = MutableArg<D3DDDIARG_VALIDATEDEVICE>(p);
    // Starts at 0 and is written back whatever the result, so the caller gets a defined pass count
    // even after a failure. A null argument only loses the count; the result is still returned.
    ULONG passes = 0;
    const HRESULT hr = D3dValidateDevice(D3dDeviceOf(h), &passes);
    if (a) a->NumPasses = passes;
    return hr;
}

HRESULT GenerateMipSubLevels(HANDLE h, const void* p) {
    const auto* a = Arg<D3DDDIARG_GENERATEMIPSUBLEVELS>(p);
    D3dDevice* d = D3dDeviceOf(h);
    const D3dResource* r = a ? Usable(d, a->hResource) : nullptr;
    // Levels are generated for the chains of textures and cube textures.
    if (!r || !(r->flags & D3DDDIRF_TEXTURE) || (r->flags & D3DDDIRF_VOLUME)) return E_INVALIDARG;
    // The face rotation: the device's last cube resource and its face
    // counter (each device has its own).
    const bool cube = (r->flags & D3DDDIRF_CUBEMAP) != 0;
    // Each call for the same cube moves on by one face: the first call takes face 0, the second
    // face 1, the sixth face 5 and the seventh face 0 again. Any other resource in between starts
    // the cube over at face 0.
    d->mip_face = cube && d->mip_last == r ? (d->mip_face + 1) % 6 : 0;
    // Kept only to be compared with the next resource, not to be read through. A texture that is
    // not a cube stores null, which ends the rotation.
    d->mip_last = cube ? r : nullptr;
    const ULONG face = d->mip_face;
    // Surfaces are stored face after face. A cube with 60 surfaces has 10 per face, so face 2
    // starts at surface 20 and covers 20 to 29. A plain texture is one chain with all its
    // surfaces.
    const ULONG per_face = cube ? r->count / 6 : r->count;
    // The division gives 0 for a cube with fewer than 6 surfaces; such a resource has no full
    // chain per face and is refused.
    if (!r->count || !per_face) return E_INVALIDARG;
    return D3dGenerateMipSubLevels(d, r, cube ? face * per_face : 0, per_face, a->FilterType);
}

// ---- callbacks ----

HRESULT SetPriority(HANDLE h, const void* p) {
    if (!h) return E_INVALIDARG;
    return D3dSetPriority(D3dDeviceOf(h), Arg<D3DDDIARG_SETPRIORITY>(p));
}

HRESULT Lock(HANDLE h, const void* p) {
    // The argument is passed as writable although the slot receives it as const. Only the result
    // is translated here.
    const HRESULT hr = LH_Lock(D3dDeviceOf(h), MutableArg<D3DDDIARG_LOCK>(p));
    // A refused argument stays the application's error; any other failure
    // is a lack of memory.
    return hr == S_OK || hr == D3DERR_WASSTILLDRAWING || hr == D3DERR_INVALIDCALL ? hr : E_OUTOFMEMORY;
}
HRESULT Unlock(HANDLE h, const void* p) { return LH_Unlock(D3dDeviceOf(h), Arg<D3DDDIARG_UNLOCK>(p)); }
HRESULT CreateResource(HANDLE h, const void* p) {
    return D3dCreateResource(D3dDeviceOf(h), MutableArg<D3DDDIARG_CREATERESOURCE>(p));
}
// Whether committed, unsubmitted work may use a surface of the resource
// (an unusable handle: as if it did).
bool InUnsubmittedWork(D3dDevice* d, const void* handle) {
    const D3dResource* r = D3dUsableResource(d, const_cast<void*>(handle));
    if (!r) return true;
    // Stops at the first surface that may still be in use, because one is enough to make the flush
    // necessary.
    for (ULONG i = 0; i < r->count; ++i)
        if (CmdBufMayReference(d->layer, D3dResourceSurface(r, i))) return true;
    return false;
}
HRESULT DestroyResource(HANDLE h, const void* p) {
    D3dDevice* d = D3dDeviceOf(h);
    // Tested here since the next step reads d->layer. The argument p is the resource handle
    // itself, not a pointer to a structure, so Arg is not used.
    if (!d) return E_INVALIDARG;
    // Only work that may use the resource goes to the chip before it goes.
    if (InUnsubmittedWork(d, p)) D3dFlush(d);
    // Must follow the check above: the flush hands over work that may use these surfaces, and that
    // has to happen while they still exist.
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
// Receives the slot's handle itself, where its neighbours resolve the core device first.
HRESULT DestroyDevice(HANDLE h, const void*) { return D3dDestroyDeviceEntry(h); }

// ---- handle entries ----

// Shaders and declarations: create hands the layer the tokens (or
// elements) under a handle of the wrapper's map, which goes back to the
// map when the create fails; delete and set take the handle as the
// argument itself.
using ShaderCreateFn = HRESULT (*)(D3dDevice*, ULONG, ULONG, const void*);
using ShaderDeleteFn = void (*)(D3dDevice*, ULONG);

// Step is passed to the handle map: 1 for shader functions and 2 for declarations. Args decides
// where size and data are read from, and Create is the call that builds the object under the new
// handle.
template <ULONG Step, typename Args, ShaderCreateFn Create>
HRESULT CreateShaderEntry(HANDLE h, const void* p) {
    auto* a = MutableArg<Args>(p);
    D3dDevice* d = D3dDeviceOf(h);
    if (!d || !a) return E_INVALIDARG;
    ULONG size = 0;
    const void* data = nullptr;
    // Has to be a compile-time choice: each argument type has only its own pair of fields, so an
    // ordinary if would not compile. The size is an element count for declarations and the code
    // size for shaders.
    if constexpr (std::is_same_v<Args, D3DDDIARG_CREATEVERTEXSHADERDECL>) {
        size = a->NumVertexElements;
        data = a->pVertexElements;
    } else {
        size = a->CodeSize;
        data = a->pCode;
    }
    if (size && !data) return E_INVALIDARG;
    // Taken before the create, because the object is stored under this handle. Zero means that the
    // map had none to give.
    const ULONG handle = D3dAllocHandle(Wrapper(h), Step);
    if (!handle) return E_OUTOFMEMORY;
    const HRESULT hr = Create(d, handle, size, data);
    // Anything but S_OK counts as a failure, other success codes included. The handle goes back to
    // the map, and hShader is left as the caller had it.
    if (hr != S_OK) {
        D3dFreeHandle(Wrapper(h), handle);
        return hr;
    }
    a->hShader = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(handle));
    return S_OK;
}
// Handles leave this table as 32-bit numbers widened to a pointer, so taking the low 32 bits gives
// the same number back.
ULONG HandleArg(const void* p) { return static_cast<ULONG>(reinterpret_cast<uintptr_t>(p)); }
template <ShaderDeleteFn Delete>
HRESULT DeleteShaderEntry(HANDLE h, const void* p) {
    D3dDevice* d = D3dDeviceOf(h);
    if (!d) return E_INVALIDARG;
    // The pending draws hold copies of the shader's program words; only a
    // buffer that may point at the layer's memory goes to the chip first.
    if (CmdBufMayReferenceHostMemory(d->layer)) D3dFlush(d);
    // The object goes first and its handle after it. In the other order the map could give out the
    // number again while the old object is still registered under it.
    Delete(d, HandleArg(p));
    D3dFreeHandle(Wrapper(h), HandleArg(p));
    return S_OK;
}
template <HRESULT (*Set)(D3dDevice*, ULONG)>
HRESULT SetShaderEntry(HANDLE h, const void* p) {
    D3dDevice* d = D3dDeviceOf(h);
    // The handle is passed on without a check here, 0 included; the result is that of the set
    // function.
    return d ? Set(d, HandleArg(p)) : E_INVALIDARG;
}
HRESULT SetVertexShaderDecl(HANDLE h, const void* p) {
    D3dDevice* d = D3dDeviceOf(h);
    if (!d) return E_INVALIDARG;
    // Separate from SetShaderEntry because no result is taken from this call: the slot answers
    // S_OK once the device is found.
    D3dSetVertexShaderDecl(d, HandleArg(p));
    return S_OK;
}
// T is the element type of the constants: float, LONG for the integer set and ULONG for the
// boolean set. It must match the set function, since the caller's registers arrive as an untyped
// pointer.
template <typename T, void (*Set)(D3dDevice*, ULONG, ULONG, const T*)>
HRESULT SetConstEntry(HANDLE h, const void* p) {
    D3dDevice* d = D3dDeviceOf(h);
    const auto* a = Arg<D3DDDIARG_SETSHADERCONST>(p);
    // A count of zero may come with a null pointer; any other count needs the registers.
    if (!d || !a || (a->Count && !a->pRegisters)) return E_INVALIDARG;
    Set(d, a->Register, a->Count, static_cast<const T*>(a->pRegisters));
    return S_OK;
}

// Begin and create take a handle from the wrapper's map; delete gives it
// back once the block is gone.
HRESULT StateSet(HANDLE h, const void* p) {
    auto* a = MutableArg<D3DDDIARG_STATESET>(p);
    D3dDevice* d = D3dDeviceOf(h);
    if (!d || !a) return E_INVALIDARG;
    // Operations 0 and 5 are the ones that make a new block and so need a handle; all others name
    // an existing block.
    if (a->Operation == 0 || a->Operation == 5) {
        // During a recording no second block is started: operation 5 fails and operation 0 answers
        // success without doing anything. Returning before the allocation means that no handle is
        // used up.
        if (d->recording) return a->Operation == 5 ? E_FAIL : S_OK;
        const ULONG handle = D3dAllocHandle(Wrapper(h), 1);
        if (!handle) return E_OUTOFMEMORY;
        // Stored before the call because D3dStateSet receives only the argument and learns the new
        // handle from it.
        a->hStateBlock = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(handle));
        const HRESULT hr = D3dStateSet(d, a);
        // The handle is given back only if no block took it: none is found under it and none is
        // current. After a successful begin the block is the current one, and freeing its handle
        // then would let another object get the same number.
        if (!D3dGetStateBlock(d, handle) && d->current_block == nullptr) D3dFreeHandle(Wrapper(h), handle);
        return hr;
    }
    // Read before the call, which gets the argument as writable, so the check afterwards uses the
    // handle the caller passed in.
    const ULONG handle = static_cast<ULONG>(reinterpret_cast<uintptr_t>(a->hStateBlock));
    const HRESULT hr = D3dStateSet(d, a);
    // A delete frees the handle only when the block is really gone. If the lookup still finds it,
    // the number stays reserved. Handle 0 is left out since the map uses it for "none".
    if (a->Operation == 2 && handle != 0 && !D3dGetStateBlock(d, handle)) D3dFreeHandle(Wrapper(h), handle);
    return hr;
}

// ---- queries ----

HANDLE QueryHandle(ULONG id) { return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(id)); }
ULONG QueryId(HANDLE h) { return static_cast<ULONG>(reinterpret_cast<uintptr_t>(h)); }

HRESULT CreateQuery(HANDLE h, const void* p) {
    D3dDevice* d = D3dDeviceOf(h);
    auto* a = MutableArg<D3DDDIARG_CREATEQUERY>(p);
    if (!d || !a) return E_INVALIDARG;
    // Query ids come from the device's own counter, not from the wrapper's handle map, so they are
    // not given back on destroy.
    const ULONG id = d->query_counter;
    const HRESULT hr = D3dCreateQuery(d, id, a->QueryType);
    if (hr != S_OK) return hr;
    // Advanced only after success. If the counter is 7 and the create fails, the next create tries
    // 7 again; after a success the caller holds 7 and the next query gets 8.
    ++d->query_counter;
    a->hQuery = QueryHandle(id);
    return S_OK;
}

HRESULT DestroyQuery(HANDLE h, const void* p) {
    D3dDevice* d = D3dDeviceOf(h);
    if (!d) return E_INVALIDARG;
    // Like the shader deletes, this slot gets the handle itself as its argument and not a
    // structure.
    return D3dDestroyQuery(d, static_cast<ULONG>(reinterpret_cast<uintptr_t>(p)));
}

// A call with both flags is a begin; one with neither is refused.
HRESULT IssueQuery(HANDLE h, const void* p) {
    D3dDevice* d = D3dDeviceOf(h);
    const auto* a = Arg<D3DDDIARG_ISSUEQUERY>(p);
    if (!d || !a) return E_INVALIDARG;
    ULONG flags = 0;
    if (a->Flags & D3DDDIISSUE_BEGIN)
        flags = kQueryBegin;
    else if (a->Flags & D3DDDIISSUE_END)
        flags = kQueryEnd;
    else
        return E_INVALIDARG;
    return D3dIssueQuery(d, QueryId(a->hQuery), flags);
}

HRESULT GetQueryData(HANDLE h, const void* p) {
    D3dDevice* d = D3dDeviceOf(h);
    const auto* a = Arg<D3DDDIARG_GETQUERYDATA>(p);
    if (!d || !a) return E_INVALIDARG;
    D3dQuery* q = D3dFindQuery(d, QueryId(a->hQuery));
    if (!q) return E_INVALIDARG;
    if (q->type != D3DDDIQUERYTYPE_EVENT) return E_OUTOFMEMORY;
    // Without a sync object there is nothing to wait for yet, so the answer is "not ready". The
    // test also guards the two uses below.
    if (!q->sync[0]) return S_FALSE;
    // The poll comes before done is read, so the answer reflects the state at this call and a
    // caller asking repeatedly can see the change.
    CtxPollSyncObject(d->layer, q->sync[0]);
    return q->sync[0]->done ? S_OK : S_FALSE;
}

// ---- video ----

template <HRESULT (*Fn)(D3dDevice*, const void*)>
HRESULT DecodeEntry(HANDLE h, const void* p) {
    // Only the device is checked here; the argument goes on untyped and as it came, null included.
    // The overlay slots use this entry as well as the decode and video process ones.
    D3dDevice* d = D3dDeviceOf(h);
    return d ? Fn(d, p) : E_INVALIDARG;
}

HRESULT VideoProcessEndFrame(HANDLE h, const void* p) {
    const auto* a = Arg<D3DDDIARG_VIDEOPROCESSENDFRAME>(p);
    // Both the argument and the place for the handle are optional. When both are given, the caller
    // gets back the device handle it passed in.
    if (a && a->pHandleComplete) *a->pHandleComplete = h;
    return S_OK;
}

D3DDDI_DEVICEFUNCS MakeImage() {
    // Zeroed first, so every slot that is not filled below is a null pointer and not a stray
    // value.
    D3DDDI_DEVICEFUNCS f = {};
    // Every Vista slot answers; the state, shader, blit and palette slots
    // answer 0 until their handlers are installed.
    for (ULONG i = 0; i < kD3dDeviceFuncSlotsVista; ++i) f.slot[i] = ReturnZero;
    // Slot constants count from 1 and the array from 0: slot 1 is stored in slot[0]. Each call
    // replaces the default set above, so a slot left out of the list still answers success without
    // doing anything.
    auto set = [&](ULONG slot, PFND3DDDI_DEVICEFUNC fn) { f.slot[slot - 1] = fn; };
    set(kSlotSetRenderState, SetRenderState);
    set(kSlotSetTextureStageState, SetTextureStageState);
    set(kSlotSetTexture, SetTexture);
    set(kSlotValidateDevice, ValidateDevice);
    set(kSlotSetViewport, SetViewport);
    set(kSlotSetZRange, SetZRange);
    set(kSlotUpdateWInfo, UpdateWInfo);
    set(kSlotSetScissorRect, SetScissorRect);
    set(kSlotDrawPrimitive, DrawPrimitive);
    set(kSlotDrawIndexedPrimitive, DrawIndexedPrimitive);
    set(kSlotDrawPrimitive2, DrawPrimitive2);
    set(kSlotDrawIndexedPrimitive2, DrawIndexedPrimitive2);
    set(kSlotDrawRectPatch, ReturnOne);
    set(kSlotDrawTriPatch, ReturnOne);
    set(kSlotStateSet, StateSet);
    set(kSlotSetPriority, SetPriority);
    set(kSlotMultiplyTransform, ReturnOne);
    set(kSlotDestroyLight, DestroyLight);
    set(kSlotCreateLight, CreateLight);
    set(kSlotSetLight, SetLight);
    set(kSlotSetMaterial, SetMaterial);
    set(kSlotSetTransform, SetTransform);
    set(kSlotSetClipPlane, SetClipPlane);
    set(kSlotGetInfo, ReturnNotImpl);
    set(kSlotLock, Lock);
    set(kSlotUnlock, Unlock);
    set(kSlotCreateResource, CreateResource);
    set(kSlotDestroyResource, DestroyResource);
    set(kSlotSetDisplayMode, SetDisplayMode);
    set(kSlotPresent, Present);
    set(kSlotFlush, Flush);
    set(kSlotCreateVertexShaderFunc, CreateShaderEntry<1, D3DDDIARG_CREATESHADER, D3dCreateVertexShaderFunc>);
    set(kSlotDeleteVertexShaderFunc, DeleteShaderEntry<D3dDeleteVertexShaderFunc>);
    set(kSlotSetVertexShaderFunc, SetShaderEntry<D3dSetVertexShaderFunc>);
    set(kSlotCreateVertexShaderDecl,
        CreateShaderEntry<2, D3DDDIARG_CREATEVERTEXSHADERDECL, D3dCreateVertexShaderDecl>);
    set(kSlotDeleteVertexShaderDecl, DeleteShaderEntry<D3dDeleteVertexShaderDecl>);
    set(kSlotSetVertexShaderDecl, SetVertexShaderDecl);
    set(kSlotCreatePixelShader, CreateShaderEntry<1, D3DDDIARG_CREATESHADER, D3dCreatePixelShader>);
    set(kSlotDeletePixelShader, DeleteShaderEntry<D3dDeletePixelShader>);
    set(kSlotSetPixelShader, SetShaderEntry<D3dSetPixelShader>);
    set(kSlotSetVertexShaderConst, SetConstEntry<float, D3dSetVertexShaderConst>);
    set(kSlotSetPixelShaderConst, SetConstEntry<float, D3dSetPixelShaderConst>);
    set(kSlotSetVertexShaderConstI, SetConstEntry<LONG, D3dSetVertexShaderConstI>);
    set(kSlotSetPixelShaderConstI, SetConstEntry<LONG, D3dSetPixelShaderConstI>);
    set(kSlotSetVertexShaderConstB, SetConstEntry<ULONG, D3dSetVertexShaderConstB>);
    set(kSlotSetPixelShaderConstB, SetConstEntry<ULONG, D3dSetPixelShaderConstB>);
    set(kSlotCreateQuery, CreateQuery);
    set(kSlotDestroyQuery, DestroyQuery);
    set(kSlotIssueQuery, IssueQuery);
    set(kSlotGetQueryData, GetQueryData);
    set(kSlotCreateDecodeDevice, DecodeEntry<D3dCreateDecodeDevice>);
    set(kSlotDestroyDecodeDevice, DecodeEntry<D3dDestroyDecodeDevice>);
    set(kSlotSetDecodeRenderTarget, DecodeEntry<D3dSetDecodeRenderTarget>);
    set(kSlotDecodeBeginFrame, DecodeEntry<D3dDecodeBeginFrame>);
    set(kSlotDecodeEndFrame, DecodeEntry<D3dDecodeEndFrame>);
    set(kSlotDecodeExecute, DecodeEntry<D3dDecodeExecute>);
    set(kSlotDecodeExtensionExecute, DecodeEntry<D3dDecodeExtensionExecute>);
    set(kSlotCreateVideoProcessDevice, DecodeEntry<D3dCreateVideoProcessDevice>);
    set(kSlotDestroyVideoProcessDevice, DecodeEntry<D3dDestroyVideoProcessDevice>);
    set(kSlotVideoProcessEndFrame, VideoProcessEndFrame);
    set(kSlotSetVideoProcessRenderTarget, DecodeEntry<D3dSetVideoProcessRenderTarget>);
    set(kSlotVideoProcessBlt, DecodeEntry<D3dVideoProcessBlt>);
    set(kSlotCreateOverlay, DecodeEntry<D3dCreateOverlay>);
    set(kSlotUpdateOverlay, DecodeEntry<D3dUpdateOverlay>);
    set(kSlotFlipOverlay, DecodeEntry<D3dFlipOverlay>);
    set(kSlotGetOverlayColorControls, DecodeEntry<D3dGetOverlayColorControls>);
    set(kSlotSetOverlayColorControls, DecodeEntry<D3dSetOverlayColorControls>);
    set(kSlotDestroyOverlay, DecodeEntry<D3dDestroyOverlay>);
    set(kSlotVolBlt, VolBlt);
    set(kSlotBufBlt, BufBlt);
    set(kSlotTexBlt, TexBlt);
    set(kSlotClear, Clear);
    set(kSlotSetPalette, SetPalette);
    set(kSlotUpdatePalette, UpdatePalette);
    set(kSlotSetStreamSource, SetStreamSource);
    set(kSlotSetStreamSourceUm, SetStreamSourceUm);
    set(kSlotSetIndices, SetIndices);
    set(kSlotSetIndicesUm, SetIndicesUm);
    set(kSlotSetStreamSourceFreq, SetStreamSourceFreq);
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

// The table is built on the first call and then shared by all devices. The language makes
// initialising a local static safe across threads, and the table is const afterwards, so readers
// need no lock.
const D3DDDI_DEVICEFUNCS& D3dDeviceFuncsImage() {
    static const D3DDDI_DEVICEFUNCS image = MakeImage();
    return image;
}

// The image may hold more slots than the caller's table, and copying all of them would write past
// its end. That is why the version decides the length. A null table is ignored.
void D3dCopyDeviceFuncs(D3DDDI_DEVICEFUNCS* out, ULONG runtime_version) {
    if (!out) return;
    // Only as many slots as the runtime's table has: a runtime of the first
    // interface version has 96.
    std::memcpy(out->slot, D3dDeviceFuncsImage().slot, D3dDdiDeviceFuncSlots(runtime_version) * sizeof(PFND3DDDI_DEVICEFUNC));
}

bool D3dVertexRangeAllowed(const D3dDevice* d, uint64_t min, uint64_t count) {
    // Without a device or its capabilities the limit is the largest 32-bit index, so any range
    // that stays within 32 bits passes.
    const uint64_t most = d && d->caps ? d->caps->storage.caps9.common.MaxVertexIndex : 0xFFFFFFFFu;
    // The last vertex is min + count - 1. With a limit of 65535, min 65530 and count 6 ends at
    // 65535 and passes; count 7 fails. The 64-bit sum cannot wrap for 32-bit inputs: 0xFFFFFFFF
    // with count 2 gives 0x100000000 and is refused rather than becoming 0. An empty range is
    // accepted first, because count - 1 has no meaning for it.
    return count == 0 || min + count - 1 <= most;
}
