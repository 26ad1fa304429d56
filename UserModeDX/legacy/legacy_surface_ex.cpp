// The binding of surface handles for a process's DirectDraw local: the
// tracking node's table of handles, the Direct3D devices drawing for the
// local (whose bindings follow a handle to its new surface), and
// CreateSurfaceEx, which walks a surface's attachments (mip levels, cube
// faces, back buffers) associating each handle with its layer object; a
// system-memory surface gets objects over the caller's memory.
#include "UserModeDX/legacy/legacy_surface_ex.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "UserModeDX/front/d3d_device.h"
#include "UserModeDX/front/device_funcs.h"
#include "UserModeDX/front/layer_calls.h"
#include "UserModeDX/front/resources.h"
#include "UserModeDX/front/streams.h"
#include "UserModeDX/legacy/dp2_interpreter.h"
#include "UserModeDX/legacy/legacy_exec_buffers.h"
#include "UserModeDX/legacy/legacy_surface_formats.h"
#include "UserModeDX/legacy/pixel_format.h"
#include "layer/core/hw3d_context.h"
#include "layer/core/mem_alloc.h"
#include "layer/surface/format_codes.h"

namespace {

constexpr ULONG kHandleStep = 1024;
constexpr ULONG kNv12 = D3dFourCc('N', 'V', '1', '2'), kDxt1 = D3dFourCc('D', 'X', 'T', '1');
constexpr ULONG kCubeFaceBits = 0xFC00;  // the six face bits of dwCaps2, +X first
constexpr ULONG kOtherFaces[] = {0x800, 0x1000, 0x2000, 0x4000, 0x8000};
constexpr ULONG kMipSubLevel = 0x10000;               // dwCaps2: a lower mip level
constexpr ULONG kLightMips = 0x400, kAutoMips = 0x800;  // dwCaps3
constexpr ULONG kMaxWalk = 64;     // surfaces one attachment walk follows
constexpr ULONG kMaxLevels = 32;   // levels of a side that fits 32 bits

D3dLegacyDriverGlobal* GlobalOf(const DD_DIRECTDRAW_GLOBAL* dd) {
    return dd ? static_cast<D3dLegacyDriverGlobal*>(dd->dhpdev) : nullptr;
}

ULONG HandleOf(const DD_SURFACE_LOCAL* s) { return s->lpSurfMore ? s->lpSurfMore->dwSurfaceHandle : 0; }
ULONG Caps2Of(const DD_SURFACE_LOCAL* s) { return s->lpSurfMore ? s->lpSurfMore->ddsCapsEx.dwCaps2 : 0; }
ULONG Caps3Of(const DD_SURFACE_LOCAL* s) { return s->lpSurfMore ? s->lpSurfMore->ddsCapsEx.dwCaps3 : 0; }
ULONG FourCcOf(const DD_SURFACE_LOCAL* s) {
    const DDPIXELFORMAT& f = s->lpGbl->ddpfSurface;
    return (f.dwFlags & DDPF_FOURCC) ? f.dwFourCC : 0;
}
bool IsVideoFormat(const DD_SURFACE_LOCAL* s) {
    const ULONG f = s->lpGbl ? FourCcOf(s) : 0;
    return f == kNv12 || f == kLegacyFourCcMotionCompAux;
}
SurfaceObject* ObjectOf(const DD_SURFACE_LOCAL* s) { return reinterpret_cast<SurfaceObject*>(s->lpGbl->dwReserved1); }

bool IsDxt(ULONG fourcc) { return D3dBlockSurfaceSize(4, 4, fourcc) && D3dFormatBitsPerPixel(fourcc) <= 8; }

// The lower levels laid over a caller's memory with its top level, freed
// with it (the layer does not chain objects over caller memory).
struct CallerLevels {
    LayerContext* ctx;
    std::vector<SurfaceObject*> levels;
};
struct LowerLevels {
    std::mutex mu;
    std::unordered_map<const SurfaceObject*, CallerLevels> of;
};
LowerLevels& Levels() {
    static LowerLevels state;
    return state;
}

// Frees an object this path made over the caller's memory, with its levels.
void FreeCallerObject(LayerContext* ctx, SurfaceObject* top) {
    D3dLegacyFreeCallerLevels(top);
    const SurfaceServices* sv = D3dSurfaces(ctx);
    ctx->error_word = 0;
    if (sv && sv->Free) sv->Free(ctx, top);
}

// The resource flags a lent surface shows the device functions.
ULONG LentFlags(const LayerContext* ctx, SurfaceObject* s) {
    const ULONG kind = D3dSurfParam(ctx, s, kSurfParamKind);
    ULONG flags = 0;
    if (kind & kSurfKindTexture) flags |= D3DDDIRF_TEXTURE;
    if (kind & kSurfKindCubeMap) flags |= D3DDDIRF_CUBEMAP;
    if (kind & kSurfKindVolume) flags |= D3DDDIRF_VOLUME;
    if (kind & kSurfKindRenderTarget) flags |= D3DDDIRF_RENDERTARGET;
    if (kind & kSurfKindDepth) flags |= D3DDDIRF_ZBUFFER;
    if (kind & kSurfKindVertex) flags |= D3DDDIRF_VERTEXBUFFER;
    return flags;
}

// The device's state applies at once while it lives, also while a state
// block is recorded (the value the bindings leave is about to go).
class ApplyNow {
public:
    explicit ApplyNow(D3dDevice* d) : d_(d), recording_(d->recording), block_(d->current_block) {
        d->recording = 0;
        d->current_block = d->state_block;
    }
    ~ApplyNow() {
        d_->recording = recording_;
        d_->current_block = block_;
    }
    ApplyNow(const ApplyNow&) = delete;
    ApplyNow& operator=(const ApplyNow&) = delete;

private:
    D3dDevice* d_;
    ULONG recording_;
    void* block_;
};

// Moves every binding of resource value `from` to `to` through the device
// functions, as the runtime would set them.
void MoveBindings(D3dDevice* d, ULONG_PTR from, ULONG_PTR to) {
    const ApplyNow now(d);
    const D3DDDI_DEVICEFUNCS& funcs = D3dDeviceFuncsImage();
    HANDLE h = d->wrapper;
    const auto call = [&](ULONG slot, const void* args) {
        if (const PFND3DDDI_DEVICEFUNC f = funcs.slot[slot - 1]) f(h, args);
    };
    HANDLE value = reinterpret_cast<HANDLE>(to);
    for (ULONG i = 0; i < kHw3DRenderTargets; ++i) {
        if (d->target_value[i] != from) continue;
        const D3DDDIARG_SETRENDERTARGET a = {i, value, 0};
        call(kSlotSetRenderTarget, &a);
    }
    if (d->depth_value == from) {
        const D3DDDIARG_SETDEPTHSTENCIL a = {value};
        call(kSlotSetDepthStencil, &a);
    }
    Hw3DContext* hw = d->hw3d;
    if (!hw) return;
    for (ULONG stage = 0; stage < kHw3DTextureStages; ++stage) {
        if (hw->stage_state[stage][0] != from) continue;
        const D3DDDIARG_SETTEXTURE a = {stage, value};
        call(kSlotSetTexture, &a);
    }
    for (ULONG i = 0; i < kD3dStreams; ++i) {
        if (d->stream_table[i].value != from) continue;
        const D3DDDIARG_SETSTREAMSOURCE a = {i, value, hw->stream[i].offset, hw->stream[i].stride};
        call(kSlotSetStreamSource, &a);
    }
    if (d->stream_table[kD3dStreams].value == from) {
        const D3DDDIARG_SETINDICES a = {value, hw->index.stride};
        call(kSlotSetIndices, &a);
    }
}

// ---- the walk of one CreateSurfaceEx ----

struct Walk {
    D3dLegacyContextRecord* r;
    LayerContext* ctx;
    D3dSurfaceTrackNode* node;
    std::vector<ULONG> handles;  // associated by this walk (released when it fails)
};

HRESULT Fail(Walk& w, HRESULT hr) {
    for (ULONG h : w.handles) D3dReleaseSurfaceHandle(w.node, h);
    w.handles.clear();
    return hr;
}

HRESULT Associate(Walk& w, ULONG handle, SurfaceObject* object) {
    const HRESULT hr = D3dAssociateSurfaceHandle(w.node, handle, object);
    if (hr == S_OK && handle && object) w.handles.push_back(handle);
    return hr;
}

// The handle's object, when this path made it over the caller's memory,
// is freed; the handle is let go.
void LetGo(Walk& w, DD_SURFACE_LOCAL* s) {
    const ULONG handle = HandleOf(s);
    SurfaceObject* old = D3dTrackedSurface(w.node, handle);
    D3dReleaseSurfaceHandle(w.node, handle);
    if (old && D3dSurfParam(w.ctx, old, kSurfParamLocation) == kSurfLocationSystem) {
        FreeCallerObject(w.ctx, old);
        if (ObjectOf(s) == old) s->lpGbl->dwReserved1 = 0;
    }
}

// The bytes of one level of `pitch`: block rows of a DXT format.
uint64_t LevelBytes(ULONG fourcc, ULONG width, ULONG height, ULONG pitch) {
    if (IsDxt(fourcc)) {
        if (width < 5 || height < 4) {
            const uint64_t bytes = uint64_t{(height + 3) & ~3u} * ((width + 3) & ~3u);
            return fourcc == kDxt1 ? bytes / 2 : bytes;
        }
        return uint64_t{pitch} * height / 4;
    }
    return uint64_t{pitch} * height;
}

// An object over the caller's memory of a system-memory surface (and, for
// light-weight mip maps, its lower levels after it), checked against the
// caller's memory: each row inside the pitch, every level inside the
// bytes the runtime gave (the top level alone when it gave no size).
HRESULT OverCallerMemory(Walk& w, DD_SURFACE_LOCAL* s, ULONG kind, SurfaceObject** out) {
    *out = nullptr;
    DD_SURFACE_GLOBAL* gbl = s->lpGbl;
    const ULONG caps = s->ddsCaps.dwCaps;
    LegacyPixelFormat pf = {};
    ULONG code = LF_P8, width = static_cast<ULONG>(gbl->lPitch), height = 1, fourcc = 0;
    if (!(caps & DDSCAPS_EXECUTEBUFFER)) {
        code = D3dLegacySurfaceCode(w.r->driver_global, w.ctx, gbl->ddpfSurface, caps, Caps2Of(s), &pf);
        if (!D3dLegacyFormatServed(code)) return DDERR_INVALIDPIXELFORMAT;
        width = gbl->wWidth;
        height = gbl->wHeight;
        fourcc = (pf.flags & kLegacyPfFourCc) ? pf.fourcc : 0;
    }
    ULONG depth = 1;
    if (Caps2Of(s) & DDSCAPS2_VOLUME) depth = std::max(1u, s->lpSurfMore->ddsCapsEx.dwCaps4 & 0xFFFF);
    const ULONG bits = pf.bit_count ? pf.bit_count : D3dFormatBitsPerPixel(fourcc);
    uint64_t row = width;
    ULONG rows = height;
    D3dDxtAdjustWidthPitch(fourcc, bits ? bits : 8, &row, &rows);
    const uint64_t size = gbl->dwUserMemSize;
    if (gbl->lPitch <= 0 || width == 0 || height == 0 || row > static_cast<ULONG>(gbl->lPitch))
        return DDERR_INVALIDPARAMS;
    const ULONG pitch = static_cast<ULONG>(gbl->lPitch);
    // Without a recorded size the caller's memory is taken to hold one
    // slice of the top level, no more; the layer's sizes are 32-bit.
    const uint64_t top = uint64_t{pitch} * rows * depth;
    if (top > (size ? size : uint64_t{pitch} * rows) || top > 0xFFFFFFFFu) return DDERR_INVALIDPARAMS;

    SurfCreateDesc desc = D3dLegacySurfaceDesc(width, height, code, kind, pf);
    desc.depth = depth;
    desc.system_memory = gbl->fpVidMem;
    desc.system_pitch = pitch;
    desc.system_slice_pitch = static_cast<ULONG>(uint64_t{pitch} * rows);
    SurfaceObject* made = nullptr;
    if (D3dLegacyPlace(w.ctx, desc, kSurfLocationSystem, &made) != 0 || !made) return E_OUTOFMEMORY;

    const bool light = (Caps3Of(s) & (kLightMips | kAutoMips)) && s->lpSurfMore->dwMipMapCount == 0 &&
                       (caps & DDSCAPS_TEXTURE);
    if (light) {
        // The lower levels follow the top level in the same memory, each
        // with the pitch its width needs.
        std::vector<SurfaceObject*> levels;
        const SurfaceServices* sv = D3dSurfaces(w.ctx);
        uint64_t offset = LevelBytes(fourcc, width, height, pitch);
        ULONG lw = width, lh = height;
        HRESULT hr = S_OK;
        SurfaceObject* previous = made;
        for (ULONG level = 1; level < kMaxLevels && (lw > 1 || lh > 1); ++level) {
            lw = std::max(1u, lw / 2);
            lh = std::max(1u, lh / 2);
            const bool dxt = IsDxt(fourcc);
            const uint64_t row_bits = uint64_t{lw} * bits;
            const ULONG round = fourcc == kDxt1 ? 16 : 32;
            const ULONG lpitch = static_cast<ULONG>((row_bits + round - 1) / round * round / 8 * (dxt ? 4 : 1));
            const uint64_t bytes = LevelBytes(fourcc, lw, lh, lpitch);
            if (!size || offset + bytes > size) {
                hr = DDERR_INVALIDPARAMS;
                break;
            }
            SurfCreateDesc ld = D3dLegacySurfaceDesc(lw, lh, code, kind, pf);
            ld.system_memory = gbl->fpVidMem + offset;
            ld.system_pitch = lpitch;
            SurfaceObject* l = nullptr;
            if (D3dLegacyPlace(w.ctx, ld, kSurfLocationSystem, &l) != 0 || !l) {
                hr = E_OUTOFMEMORY;
                break;
            }
            if (sv && sv->Link) sv->Link(w.ctx, previous, l);
            levels.push_back(l);
            previous = l;
            offset += bytes;
        }
        {
            std::lock_guard<std::mutex> lock(Levels().mu);
            Levels().of[made] = {w.ctx, std::move(levels)};
        }
        if (hr != S_OK) {
            FreeCallerObject(w.ctx, made);
            return hr;
        }
    }
    *out = made;
    return S_OK;
}

// One surface of a walk: a system-memory surface gets a new object over
// its memory (the handle's old one freed after the devices moved on), a
// video-memory surface its own object; one without memory lets go.
HRESULT BindOne(Walk& w, DD_SURFACE_LOCAL* s, ULONG kind) {
    DD_SURFACE_GLOBAL* gbl = s->lpGbl;
    const ULONG handle = HandleOf(s);
    if (!gbl->fpVidMem) {
        LetGo(w, s);
        return S_OK;
    }
    // An object over the caller's memory that no handle names would serve
    // no device and outlive its levels.
    if (!handle) return S_OK;
    SurfaceObject* old = D3dTrackedSurface(w.node, handle);
    const bool old_ours = old && D3dSurfParam(w.ctx, old, kSurfParamLocation) == kSurfLocationSystem;
    if (s->ddsCaps.dwCaps & DDSCAPS_SYSTEMMEMORY) {
        SurfaceObject* made = nullptr;
        if (const HRESULT hr = OverCallerMemory(w, s, kind, &made); hr != S_OK) {
            LetGo(w, s);
            return hr;
        }
        if (const HRESULT hr = Associate(w, handle, made); hr != S_OK) {
            FreeCallerObject(w.ctx, made);
            return hr;
        }
        gbl->dwReserved1 = reinterpret_cast<ULONG_PTR>(made);
    } else if (!ObjectOf(s)) {
        // No object of ours: the handle names nothing.
        LetGo(w, s);
        return S_OK;
    } else if (const HRESULT hr = Associate(w, handle, ObjectOf(s)); hr != S_OK) {
        return hr;
    }
    if (old_ours && old != D3dTrackedSurface(w.node, handle)) FreeCallerObject(w.ctx, old);
    return S_OK;
}

// A texture from `first` along its lower levels: the first attached
// texture (or video-format surface) holding the first surface's face bits
// and the lower-level bit. Each surface once; a walk longer than any mip
// chain is refused.
HRESULT BindTextureChain(Walk& w, DD_SURFACE_LOCAL* first) {
    const ULONG faces = Caps2Of(first) & kCubeFaceBits;
    std::vector<const DD_SURFACE_LOCAL*> seen;
    for (DD_SURFACE_LOCAL* s = first; s; s = D3dFindAttachedSurfaceByCaps(s, DDSCAPS_TEXTURE, faces | kMipSubLevel)) {
        if (std::find(seen.begin(), seen.end(), s) != seen.end()) break;
        if (!s->lpGbl || seen.size() == kMaxWalk) return Fail(w, DDERR_INVALIDPARAMS);
        seen.push_back(s);
        if (const HRESULT hr = BindOne(w, s, kSurfKindTexture); hr != S_OK) return Fail(w, hr);
    }
    return S_OK;
}

// A video-memory surface and its attachments up to the first 3D-device or
// video-format surface after it, each re-associated with its object.
HRESULT BindAttachmentChain(Walk& w, DD_SURFACE_LOCAL* first) {
    std::vector<const DD_SURFACE_LOCAL*> seen;
    for (DD_SURFACE_LOCAL* s = first; s; s = D3dFindAttachedSurfaceByCaps(s, 0, 0)) {
        if (std::find(seen.begin(), seen.end(), s) != seen.end()) break;
        if (!s->lpGbl || seen.size() == kMaxWalk) return Fail(w, DDERR_INVALIDPARAMS);
        seen.push_back(s);
        if (const HRESULT hr = BindOne(w, s, 0); hr != S_OK) return Fail(w, hr);
        if (s != first && ((s->ddsCaps.dwCaps & DDSCAPS_3DDEVICE) || IsVideoFormat(s))) break;
    }
    return S_OK;
}

HRESULT Bind(Walk& w, DD_SURFACE_LOCAL* s) {
    const ULONG caps = s->ddsCaps.dwCaps;
    if (caps & DDSCAPS_TEXTURE) {
        if (!(Caps2Of(s) & DDSCAPS2_CUBEMAP)) return BindTextureChain(w, s);
        if (!HandleOf(s)) return S_OK;
        // The cube (its +X face) and then each other face with its levels;
        // every face's object names the others.
        if (const HRESULT hr = BindTextureChain(w, s); hr != S_OK) return hr;
        SurfaceObject* faces[6] = {ObjectOf(s)};
        for (ULONG i = 0; i < 5; ++i) {
            DD_SURFACE_LOCAL* f = D3dFindAttachedSurfaceByCaps(s, DDSCAPS_TEXTURE, kOtherFaces[i]);
            if (!f || f == s) continue;
            if (const HRESULT hr = BindTextureChain(w, f); hr != S_OK) return Fail(w, hr);
            faces[i + 1] = ObjectOf(f);
        }
        const SurfaceServices* sv = D3dSurfaces(w.ctx);
        for (ULONG a = 0; a < 6 && sv && sv->SetFaceSurface; ++a)
            for (ULONG b = 0; b < 6 && faces[a]; ++b) sv->SetFaceSurface(faces[a], b, faces[b]);
        return S_OK;
    }
    if (!s->lpGbl->fpVidMem) {
        LetGo(w, s);
        return S_OK;
    }
    if (caps & DDSCAPS_EXECUTEBUFFER) return BindOne(w, s, kSurfKindVertex);
    if ((caps & DDSCAPS_OFFSCREENPLAIN) && (caps & DDSCAPS_SYSTEMMEMORY)) return BindOne(w, s, 0);
    return BindAttachmentChain(w, s);
}

}  // namespace

SurfaceObject* D3dTrackedSurface(const D3dSurfaceTrackNode* node, ULONG handle) {
    if (!node || !node->first_table || handle >= node->first_capacity) return nullptr;
    return reinterpret_cast<SurfaceObject*>(static_cast<uintptr_t>(node->first_table[handle]));
}

HRESULT D3dAssociateSurfaceHandle(D3dSurfaceTrackNode* node, ULONG handle, SurfaceObject* surface) {
    if (!node || handle == 0 || !surface) return S_OK;
    if (handle >= node->first_capacity) {
        if (handle >= kD3dMaxTrackedHandles) return E_OUTOFMEMORY;
        const ULONG capacity = (handle / kHandleStep + 1) * kHandleStep;
        void* grown = nullptr;
        if (HostAllocTagged(uint64_t{capacity} * sizeof(uint64_t), kTagLayer, &grown) != kLayerOk || !grown)
            return E_OUTOFMEMORY;
        std::memset(grown, 0, uint64_t{capacity} * sizeof(uint64_t));
        if (node->first_table) {
            std::memcpy(grown, node->first_table, uint64_t{node->first_capacity} * sizeof(uint64_t));
            HostFree(node->first_table);
        }
        node->first_table = static_cast<uint64_t*>(grown);
        node->first_capacity = capacity;
    }
    // The devices drawing for the node move their bindings of the handle
    // to the surface first; then the node names it.
    for (D3dDevice* d : D3dDevicesOfTrackNode(node))
        if (const HRESULT hr = D3dLegacyBindDeviceHandle(d, handle, surface); hr != S_OK) return hr;
    node->first_table[handle] = reinterpret_cast<uintptr_t>(surface);
    return S_OK;
}

void D3dReleaseSurfaceHandle(D3dSurfaceTrackNode* node, ULONG handle) {
    if (!node || !handle) return;
    for (D3dDevice* d : D3dDevicesOfTrackNode(node)) D3dLegacyBindDeviceHandle(d, handle, nullptr);
    if (node->first_table && handle < node->first_capacity) node->first_table[handle] = 0;
}

HRESULT D3dLegacyBindDeviceHandle(D3dDevice* d, ULONG handle, SurfaceObject* surface) {
    if (!d || !handle) return S_OK;
    const ULONG_PTR old = D3dLegacyHandleValue(d, handle);
    const D3dResource* lent = D3dLentResource(d, old);
    if (lent && lent->count && D3dResourceSurface(lent, 0) == surface) return S_OK;
    ULONG_PTR value = 0;
    if (surface && !(value = D3dLendSurface(d, surface, LentFlags(d->layer, surface)))) return E_OUTOFMEMORY;
    if (const HRESULT hr = D3dLegacyAssociateHandle(d, handle, value); hr != S_OK) {
        D3dReturnLentSurface(d, value);
        return hr;
    }
    if (old) MoveBindings(d, old, value);
    if (lent) {
        // A surface about to be freed is bound nowhere any more.
        if (!surface && lent->count) D3dUnbindSurface(d, D3dResourceSurface(lent, 0));
        D3dReturnLentSurface(d, old);
    }
    return S_OK;
}

void D3dLegacyReleaseDeviceHandles(D3dDevice* d) {
    for (ULONG h = 1; d && h < D3dLegacyHandleCapacity(d); ++h)
        if (D3dLentResource(d, D3dLegacyHandleValue(d, h))) D3dLegacyBindDeviceHandle(d, h, nullptr);
}

DD_SURFACE_LOCAL* D3dFindAttachedSurfaceByCaps(const DD_SURFACE_LOCAL* s, ULONG caps, ULONG caps2) {
    ULONG n = 0;
    for (const DD_ATTACHLIST* a = s ? s->lpAttachList : nullptr; a && n < kD3dMaxAttachments; a = a->lpLink, ++n) {
        DD_SURFACE_LOCAL* t = a->lpAttached;
        if (!t || !t->lpGbl) continue;
        if ((t->ddsCaps.dwCaps & caps) != caps && !IsVideoFormat(t)) continue;
        if ((Caps2Of(t) & caps2) == caps2) return t;
    }
    return nullptr;
}

void D3dDxtAdjustWidthPitch(ULONG fourcc, ULONG bits, uint64_t* width, ULONG* rows) {
    const ULONG pixels = static_cast<ULONG>(std::min<uint64_t>(*width, 0xFFFFFFFFu));
    if (IsDxt(fourcc)) {
        *width = D3dBlockSurfaceSize(pixels, 4, fourcc);
        *rows = static_cast<ULONG>((uint64_t{*rows} + 3) / 4);
        return;
    }
    if (const uint64_t row = D3dBlockSurfaceSize(pixels, 1, fourcc)) {
        *width = row;
        return;
    }
    *width = (uint64_t{pixels} * bits + 7) / 8;
}

void D3dLegacyFreeCallerLevels(const SurfaceObject* top) {
    CallerLevels found = {};
    {
        std::lock_guard<std::mutex> lock(Levels().mu);
        auto it = Levels().of.find(top);
        if (it == Levels().of.end()) return;
        found = std::move(it->second);
        Levels().of.erase(it);
    }
    const SurfaceServices* sv = D3dSurfaces(found.ctx);
    for (SurfaceObject* l : found.levels)
        if (sv && sv->Free) sv->Free(found.ctx, l);
}

void D3dLegacyFreeCallerLevelsOf(LayerContext* ctx) {
    std::vector<CallerLevels> found;
    {
        std::lock_guard<std::mutex> lock(Levels().mu);
        for (auto it = Levels().of.begin(); it != Levels().of.end();) {
            if (ctx && it->second.ctx != ctx) {
                ++it;
                continue;
            }
            if (ctx) found.push_back(std::move(it->second));
            it = Levels().of.erase(it);
        }
    }
    const SurfaceServices* sv = D3dSurfaces(ctx);
    for (const CallerLevels& c : found)
        for (SurfaceObject* l : c.levels)
            if (sv && sv->Free) sv->Free(ctx, l);
}

ULONG D3dLegacyCreateSurfaceEx(DD_CREATESURFACEEXDATA* data) {
    if (!data) return DDHAL_DRIVER_NOTHANDLED;
    data->ddRVal = DD_OK;
    DD_DIRECTDRAW_LOCAL* local = data->lpDDLcl;
    DD_SURFACE_LOCAL* s = data->lpDDSLcl;
    D3dLegacyContextRecord* r = local && local->lpGbl ? D3dGetLegacyContext(GlobalOf(local->lpGbl)) : nullptr;
    D3dSurfaceTrackNode* node = D3dFindSurfaceTrackNode(local);
    if (!r || !node || !s || !s->lpGbl || !D3dGetLayerContext(r)) return static_cast<ULONG>(DDERR_GENERIC);
    Walk w = {r, r->layer, node, {}};
    data->ddRVal = Bind(w, s);
    return DDHAL_DRIVER_HANDLED;
}
