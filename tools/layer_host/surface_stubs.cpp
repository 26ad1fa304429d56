// Recording stand-ins for the surface, draw and video services of the layer
// (see layer_stubs.h).
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>

#include "layer/core/layer_context.h"
#include "layer/surface/surface_object.h"
#include "layer/memory/sysmem_pool.h"
#include "nivra/allocation_private_data.h"
#include "platform/base/alloc.h"
#include "platform/base/fault.h"
#include "platform/base/status.h"
#include "platform/base/userguard.h"
#include "tools/layer_host/layer_stubs.h"

namespace layer_stubs {
namespace {

// Stands in for the layer's surface, palette, video and shader services with plain functions
// gathered into three tables, which InstallServices hooks into a context's sub-object table. A map
// ties each SurfaceObject handed out to a Surface record with its descriptor, memory, chain and
// lock count. A surface goes from Create through Place, which gives it memory, to locks and
// finally Free. Most calls append a line of text to Events(), and blits, clears and staged copies
// also keep their descriptors. Named fault points make single calls fail on demand, so a caller's
// error paths can be driven.
struct Surface {
    SurfaceObject* object = nullptr;
    SurfCreateDesc desc = {};
    // Values that have no field in SurfaceObject; GetParam and SetParam fall back to this map.
    std::map<ULONG, ULONG> params;
    std::map<ULONG, void*> pointers;
    // Filled only in the record of the chain's first surface. In the other members it stays empty,
    // and Place, Free and Subresource then treat them as a surface on its own.
    std::vector<SurfaceObject*> chain;  // a texture's levels and faces (the first is this one)
    SurfaceObject* head = nullptr;      // the chain's first surface
    // `system` points into this buffer once Place has sized it, so it must not be resized while a
    // lock's pointer is in use.
    std::vector<uint8_t> memory;        // CPU memory of a surface without a kernel allocation
    void* system = nullptr;             // the caller's memory, or `memory`
    // Place passes the addresses of this block and of `allocation` to SysMemAllocate, so the
    // record has to stay where it is until Free has released the block.
    SysMemBlock block = {};
    SysMemSurfaceAllocation allocation = {};
    // Successful locks not yet given back; Evict refuses when it is zero.
    ULONG locks = 0;
    ULONG layout_flag = 0;
};

}  // namespace

// The list lives on the heap and is not destroyed at exit, so code that runs during static
// destruction can still use it. Entries pile up until a caller clears the returned reference; Blts
// and StagedCopies work the same way.
std::vector<SurfClearDesc>& Clears() {
    static auto* c = new std::vector<SurfClearDesc>;
    return *c;
}
std::vector<SurfBltDesc>& Blts() {
    static auto* c = new std::vector<SurfBltDesc>;
    return *c;
}
std::vector<SurfStagedCopyDesc>& StagedCopies() {
    static auto* c = new std::vector<SurfStagedCopyDesc>;
    return *c;
}

namespace {

// Owns the records. Each sits behind a unique_ptr, so its address survives the move into the map;
// the address of its `desc` is registered as a user range and written into allocation data.
std::map<SurfaceObject*, std::unique_ptr<Surface>>& Surfaces() {
    static auto* s = new std::map<SurfaceObject*, std::unique_ptr<Surface>>;
    return *s;
}

// Gives null for an object that is not in the map, a null pointer included, which lets the
// services turn down unknown surfaces without touching them.
Surface* Find(SurfaceObject* s) {
    auto it = Surfaces().find(s);
    return it == Surfaces().end() ? nullptr : it->second.get();
}

// Rounds a format's bits up to a storage size of 8, 16 or 32: 15 bits become 16, and 24 become 32.
ULONG DepthBits(ULONG format) {
    const ULONG bits = SurfFormatBits(format);
    if (bits <= 8) return 8;
    if (bits <= 16) return 16;
    return 32;
}

SurfaceObject* NewSurface(const SurfCreateDesc& d, ULONG level, ULONG face) {
    auto* object = static_cast<SurfaceObject*>(plat::TrackedAlloc(sizeof(SurfaceObject), plat::MakeTag("surf"), "stub"));
    if (!object) return nullptr;
    auto s = std::make_unique<Surface>();
    s->object = object;
    s->desc = d;
    // Each level halves the size, but not below one: a 16x4 texture has a 2x1 surface at level 3,
    // because 4 >> 3 is 0.
    const ULONG width = std::max<ULONG>(1, d.width >> level);
    const ULONG height = std::max<ULONG>(1, d.height >> level);
    object->kind_flags = d.kind;
    object->kind_flags2 = d.flags2;
    object->level_index = level;
    object->face = face;
    object->format = d.format;
    object->width = width;
    object->height = height;
    object->bits_per_pixel = DepthBits(d.format);
    // Rows are padded to a multiple of four bytes. Three pixels of 16 bits take 6 bytes, so the
    // pitch is 8 bytes and pitch_pixels becomes 4.
    object->pitch_bytes = (width * object->bits_per_pixel / 8 + 3) & ~3u;
    object->pitch_pixels = object->pitch_bytes * 8 / object->bits_per_pixel;
    object->aligned_height = height;
    // These seed the values that GetParam finds through its default case.
    s->params[kSurfParamLocation] = d.placement;
    s->params[kSurfParamRuntimeResource] = static_cast<ULONG>(d.runtime_resource);
    s->params[kSurfParamDepth] = d.depth;
    s->params[kSurfParamCallerPitch] = d.system_pitch;
    // With the caller's memory set here, Place finds `system` filled and allocates nothing for a
    // system-memory surface.
    if (d.system_memory) s->system = reinterpret_cast<void*>(static_cast<uintptr_t>(d.system_memory));
    // Both ranges must be taken back before their memory goes away; DeleteSurface and
    // ForgetSurfaces do so.
    plat::UserRangeAdd(object, sizeof(SurfaceObject), plat::USER_READ);
    plat::UserRangeAdd(&s->desc, sizeof(s->desc), plat::USER_READ);
    Surfaces()[object] = std::move(s);
    return object;
}

// Does nothing for an unknown object. The ranges are removed first, while the iterator still
// reaches the record. Erasing then destroys the record with its CPU memory, but a kernel block is
// not released here, so Free has to do that beforehand.
void DeleteSurface(SurfaceObject* object) {
    auto it = Surfaces().find(object);
    if (it == Surfaces().end()) return;
    plat::UserRangeRemove(object);
    plat::UserRangeRemove(&it->second->desc);
    Surfaces().erase(it);
    plat::TrackedFree(object);
}

ULONG Create(LayerContext*, const SurfCreateDesc* d, SurfaceObject** out) {
    // Recorded before the fault check, so a failed creation shows up in the events too.
    Events().push_back("SurfCreate " + std::to_string(d->width) + "x" + std::to_string(d->height) + " format " +
                       std::to_string(d->format));
    if (plat::FaultHit("stub.SurfCreate")) return kLayerOutOfMemory;
    const ULONG levels = d->levels ? d->levels : 1;
    // The face count matters only when levels are given: 3 levels and 6 faces make 18 surfaces,
    // while 0 levels and 6 faces make one.
    const ULONG faces = d->levels ? (d->faces ? d->faces : 1) : 1;
    std::vector<SurfaceObject*> chain;
    // Faces are the outer loop, so a sub-resource's index is face * levels + level: with 3 levels,
    // face 2 at level 1 is number 7. Subresource relies on this order.
    for (ULONG f = 0; f < faces; ++f) {
        for (ULONG l = 0; l < levels; ++l) {
            SurfaceObject* s = NewSurface(*d, l, f);
            if (!s) {
                // Deleting the objects is enough to undo the work, since no memory has been placed
                // yet. `*out` is left untouched on failure.
                for (SurfaceObject* c : chain) DeleteSurface(c);
                return kLayerOutOfMemory;
            }
            chain.push_back(s);
        }
    }
    // Needs the finished chain. It has at least one member, because both counts are at least 1.
    for (SurfaceObject* c : chain) Find(c)->head = chain[0];
    // The links run on from the last level of one face to the first level of the next.
    for (size_t i = 0; i + 1 < chain.size(); ++i) chain[i]->next = chain[i + 1];
    Find(chain[0])->chain = chain;
    *out = chain[0];
    return 0;
}

// Placement: the memory of a surface, through the host's allocate callback
// as the surface manager makes it.
ULONG Place(LayerContext* ctx, SurfaceObject* object) {
    Events().push_back("SurfPlace");
    Surface* s = Find(object);
    if (!s) return kLayerBadArgument;
    if (plat::FaultHit("stub.SurfPlace")) return kLayerOutOfMemory;
    // Such a surface gets neither CPU memory nor a kernel allocation here, yet the call succeeds.
    if (s->desc.create_flags & kSurfCreateExisting) return 0;
    // Given the first surface, this places the whole chain; given another member, only that one.
    std::vector<SurfaceObject*> chain = s->chain.empty() ? std::vector<SurfaceObject*>{object} : s->chain;
    for (SurfaceObject* c : chain) {
        Surface* cs = Find(c);
        if (cs->desc.placement == kSurfLocationSystem) {
            // Memory that is already there, from the caller or an earlier Place, is kept.
            if (!cs->system) {
                // The product is taken in 64 bits, and a depth of 0 counts as 1. The buffer starts
                // out zeroed.
                cs->memory.assign(uint64_t{c->pitch_bytes} * c->aligned_height * std::max<ULONG>(1, cs->desc.depth), 0);
                cs->system = cs->memory.data();
            }
            continue;
        }
        nivra::AllocationPrivateData head = {};
        // Placements other than system and non-local end up in local memory.
        head.Placement = cs->desc.placement == kSurfLocationNonLocal ? nivra::kPlacementAperture : nivra::kPlacementLocal;
        // At least one 4096-byte unit is asked for: a 16x16 surface of 32 bits needs 64 * 16 =
        // 1024 bytes and gets 4096.
        head.Size = std::max<ULONG>(4096, c->pitch_bytes * c->aligned_height * std::max<ULONG>(1, cs->desc.depth));
        head.Alignment = 4096;
        head.SurfaceObject = reinterpret_cast<uintptr_t>(c);
        head.SurfaceDescription = reinterpret_cast<uintptr_t>(&cs->desc);
        // Copies as many bytes as the record holds, so the record must not be larger than
        // AllocationPrivateData.
        std::memcpy(cs->allocation.record, &head, sizeof cs->allocation.record);
        cs->allocation.runtime_resource = cs->desc.runtime_resource;
        cs->allocation.surface = c;
        cs->allocation.description = &cs->desc;
        SysMemRequest req = {};
        req.size = head.Size;
        req.alignment = head.Alignment;
        req.block = &cs->block;
        req.surface = &cs->allocation;
        // The first failure ends the loop. Members placed before it keep their blocks, which Free
        // recognises by their handles.
        if (SysMemAllocate(ctx, &req) != kLayerOk) return kLayerOutOfMemory;
    }
    return 0;
}

void Free(LayerContext* ctx, SurfaceObject* object) {
    Events().push_back("SurfFree");
    Surface* s = Find(object);
    if (!s) return;
    // Has to be a copy: the first pass of the loop deletes the head's record, and the original
    // vector goes with it.
    std::vector<SurfaceObject*> chain = s->chain.empty() ? std::vector<SurfaceObject*>{object} : s->chain;
    for (SurfaceObject* c : chain) {
        Surface* cs = Find(c);
        // A nonzero handle shows that Place obtained a kernel allocation. The block lies inside
        // the record, so it is released before DeleteSurface destroys it.
        if (cs && (cs->block.handles[0] || cs->block.handles[1])) SysMemFree(ctx, &cs->block);
        if (cs) {
            // A shadow surface attached through SetPointer is freed along with its owner and adds
            // a SurfFree event of its own.
            if (auto* shadow = static_cast<SurfaceObject*>(cs->pointers[kSurfPtrShadow])) Free(ctx, shadow);
        }
        DeleteSurface(c);
    }
}

void Link(LayerContext*, SurfaceObject*, SurfaceObject*) { Events().push_back("SurfLink"); }

// Looks up an index in the order Create laid down. An index past the end gives null, and a surface
// without a chain list answers only to index 0.
SurfaceObject* Subresource(SurfaceObject* chain, ULONG n) {
    Surface* s = Find(chain);
    if (!s) return nullptr;
    if (s->chain.empty()) return n == 0 ? chain : nullptr;
    return n < s->chain.size() ? s->chain[n] : nullptr;
}

// Parameters with a field in SurfaceObject are read from it, so they match what code reading the
// object directly sees. An unknown surface and a parameter that was not set both give 0.
ULONG GetParam(SurfaceObject* object, ULONG id) {
    Surface* s = Find(object);
    if (!s) return 0;
    switch (id) {
    case kSurfParamKind: return object->kind_flags;
    // Only the chain's first surface knows the full count; the other members report 1.
    case kSurfParamChainCount: return s->chain.empty() ? 1 : static_cast<ULONG>(s->chain.size());
    case kSurfParamWidth: return object->width;
    case kSurfParamHeight: return object->height;
    case kSurfParamAlignedHeight: return object->aligned_height;
    case kSurfParamPitchBytes: return object->pitch_bytes;
    case kSurfParamFormat: return object->format;
    case kSurfParamAllocation: return object->allocation_handle;
    case 17: return object->level_index;
    default: {
        auto it = s->params.find(id);
        return it == s->params.end() ? 0 : it->second;
    }
    }
}

// Writes just the one value. Derived fields are not recomputed, so a new width leaves pitch_bytes
// and pitch_pixels as they were.
void SetParam(SurfaceObject* object, ULONG id, ULONG value) {
    Surface* s = Find(object);
    if (!s) return;
    switch (id) {
    case kSurfParamKind: object->kind_flags = value; break;
    case kSurfParamFormat: object->format = value; break;
    case kSurfParamWidth: object->width = value; break;
    case kSurfParamHeight: object->height = value; break;
    case kSurfParamAlignedHeight: object->aligned_height = value; break;
    case kSurfParamPitchBytes: object->pitch_bytes = value; break;
    case kSurfParamAllocation: object->allocation_handle = value; break;
    default: s->params[id] = value; break;
    }
}

// For the mapping, presence in the map decides and not the value: a mapping that was explicitly
// set to null is returned as null, with no fallback to `system`.
void* GetPointer(SurfaceObject* object, ULONG id) {
    Surface* s = Find(object);
    if (!s) return nullptr;
    if (id == 40) return s->head;  // the chain's first surface
    // The CPU memory: a mapping the front end keeps, else system memory.
    if (id == kSurfPtrMapping && !s->pointers.count(id)) return s->system;
    auto it = s->pointers.find(id);
    return it == s->pointers.end() ? nullptr : it->second;
}

// The CPU memory of a system-memory surface is what its locks hand out; on
// a surface with a kernel allocation it is a mapping the front end keeps.
void SetPointer(SurfaceObject* object, ULONG id, void* p) {
    Surface* s = Find(object);
    if (!s) return;
    // Goes by the placement given at creation, so a later SetParam of kSurfParamLocation does not
    // change where the pointer is kept.
    if (id == kSurfPtrMapping && s->desc.placement == kSurfLocationSystem)
        s->system = p;
    else
        s->pointers[id] = p;
}

// A lock: system memory directly, a kernel allocation through the host's
// lock of the allocation.
void LockForApp(LayerContext* ctx, SurfLockRequest* r) {
    // The function returns nothing, so a failure is reported through the context's error_word, and
    // r->data is then left as it was.
    Events().push_back("SurfLock " + std::to_string(r->flags));
    Surface* s = Find(r->surface);
    if (!s) {
        ctx->error_word = static_cast<ULONG>(E_FAIL);
        return;
    }
    if (plat::FaultHit("stub.SurfLock")) {
        ctx->error_word = static_cast<ULONG>(D3DERR_WASSTILLDRAWING);
        return;
    }
    // Counted before the hook runs and taken back if the hook fails, so that Evict accepts only
    // locks that succeeded.
    ++s->locks;
    r->pitch = r->surface->pitch_bytes;
    if (void* m = s->system) {
        r->data = m;
        return;
    }
    const LockHook hook = Cfg().lock_hook;
    // The hook gets the address of this local copy; if it changes the handle, the surface keeps
    // its old one.
    ULONG handle = r->surface->allocation_handle;
    void* data = nullptr;
    // Without a hook the result is -1, so locking a surface that has no CPU memory fails.
    const int32_t hr = hook ? hook(ctx, &handle, &data, r->flags) : -1;
    if (hr != 0) {
        --s->locks;
        ctx->error_word = static_cast<ULONG>(hr);
        return;
    }
    r->data = data;
}

// Ends one lock. It returns 1 for an unknown surface or one that is not locked, and leaves the
// count alone.
ULONG Evict(LayerContext* ctx, SurfLockRequest* r) {
    Events().push_back("SurfUnlock");
    Surface* s = Find(r->surface);
    if (!s || s->locks == 0) return 1;
    --s->locks;
    // Mirrors LockForApp: a surface with CPU memory was locked without the hook, so the unlock
    // hook is skipped for it.
    if (!s->system && Cfg().unlock_hook) Cfg().unlock_hook(ctx, r->surface->allocation_handle);
    return 0;
}

void MarkBindingsDirty(LayerContext*, SurfaceObject*) { Events().push_back("SurfBindingsDirty"); }
// Reports no auxiliary block for any surface, which is why ResetAuxBlock has nothing to do.
ULONG HasAuxBlock(SurfaceObject*) { return 0; }
void ResetAuxBlock(SurfaceObject*) {}
void SetLayoutFlag(SurfaceObject* object, ULONG value) {
    if (Surface* s = Find(object)) s->layout_flag = value;
}
void FlushDeferredFrees(LayerContext*) { Events().push_back("SurfFlushDeferred"); }
ULONG Blt(LayerContext*, const SurfBltDesc* b) {
    Events().push_back("SurfBlt " + std::to_string(b->flags));
    // Stored before the fault check, so Blts() also lists blits that reported failure.
    Blts().push_back(*b);
    return plat::FaultHit("stub.SurfBlt") ? 4 : 0;
}
// The palettes CreatePalette has made and DestroyPalette has not yet freed.
std::set<void*>& Palettes() {
    static auto* p = new std::set<void*>;
    return *p;
}
// Frees only the palettes the stand-in made.
void DestroyPalette(LayerContext*, void* palette) {
    Events().push_back("DestroyPalette");
    // Erasing decides whether to free, so destroying the same palette twice frees it once.
    if (Palettes().erase(palette)) plat::TrackedFree(palette);
}
ULONG CreatePalette(LayerContext*, ULONG kind, ULONG format, ULONG, void** out) {
    Events().push_back("CreatePalette kind " + std::to_string(kind) + " format " + std::to_string(format));
    // A missing output pointer gives 4, while a failed or injected allocation gives 3 and leaves
    // `*out` null.
    if (!out) return 4;
    *out = nullptr;
    if (plat::FaultHit("stub.CreatePalette")) return 3;
    void* p = plat::TrackedAlloc(sizeof(SurfacePalette), plat::MakeTag("palt"), "stub");
    if (!p) return 3;
    // Entries read as zero until SetPaletteEntries writes them.
    std::memset(p, 0, sizeof(SurfacePalette));
    Palettes().insert(p);
    *out = p;
    return 0;
}
ULONG SetPaletteEntries(LayerContext*, void* palette, ULONG first, ULONG count, const ULONG* entries) {
    Events().push_back("SetPaletteEntries " + std::to_string(first) + " " + std::to_string(count));
    // The palette must be a known one before it is written to. Testing `first` on its own keeps
    // the subtraction from wrapping, and comparing `count` with the room left avoids a sum that
    // could overflow. When `first` equals kSurfPaletteEntries, only a count of 0 passes.
    if (plat::FaultHit("stub.SetPaletteEntries") || !Palettes().count(palette) || !entries ||
        first > kSurfPaletteEntries || count > kSurfPaletteEntries - first)
        return 4;
    std::memcpy(static_cast<SurfacePalette*>(palette)->entry + first, entries, count * sizeof(ULONG));
    return 0;
}
void SetPaletteFormat(LayerContext*, void*, ULONG format) {
    Events().push_back("SetPaletteFormat " + std::to_string(format));
}
void SetSurfacePalette(LayerContext*, SurfaceObject* s, void* palette) {
    Events().push_back(palette ? "SetSurfacePalette" : "SetSurfacePalette none");
    // The surface borrows the palette. DestroyPalette does not reset this pointer, so detach the
    // palette with a null call before destroying it.
    if (s) s->palette = static_cast<SurfacePalette*>(palette);
}
void SetColorKey(LayerContext*, SurfaceObject*, ULONG low, ULONG high) {
    Events().push_back("SetColorKey " + std::to_string(low) + " " + std::to_string(high));
}
ULONG UpdateLinkedCopies(LayerContext*, SurfaceObject*) {
    Events().push_back("SurfUpdateLinked");
    return plat::FaultHit("stub.SurfUpdateLinked") ? 3 : 0;
}
void ClearSurfacesStub(LayerContext*, const SurfClearDesc* c) {
    Events().push_back("SurfClear");
    if (c) Clears().push_back(*c);
}
// Keeps the staged copy only; the surface's lock count is lowered by Evict, not here.
ULONG UnlockFromApp(LayerContext*, const SurfStagedCopyDesc* c) {
    Events().push_back("SurfUnlockFromApp");
    if (c) StagedCopies().push_back(*c);
    return 0;
}
void SyncForDraw(LayerContext*, SurfaceObject*) { Events().push_back("SurfSyncForDraw"); }
SurfaceObject* FaceSurface(SurfaceObject* s, ULONG face) { return GetSurfaceFaceSurface(s, face); }

ULONG CopyRegion(LayerContext*, SurfaceObject* s, ULONG filter) {
    // A null surface is logged as face 99 instead of being dereferenced.
    Events().push_back("SurfCopyRegion face " + std::to_string(s ? s->face : 99) + " filter " + std::to_string(filter));
    return plat::FaultHit("stub.SurfCopyRegion") ? 4 : 0;
}

// Filled by position, so the order has to follow the members of SurfaceServices. Functions of the
// same signature, such as MarkBindingsDirty and SyncForDraw, could be swapped without a compile
// error.
const SurfaceServices kSurfaces = {Create,       Place,           Free,          Link,         Subresource,
                                   GetParam,     SetParam,        GetPointer,    SetPointer,   LockForApp,
                                   Evict,        MarkBindingsDirty, HasAuxBlock, ResetAuxBlock, SetLayoutFlag,
                                   FlushDeferredFrees, Blt,       DestroyPalette, CopyRegion,
                                   SyncForDraw,  UpdateLinkedCopies, ClearSurfacesStub, UnlockFromApp,
                                   CreatePalette, SetPaletteEntries, SetPaletteFormat, SetSurfacePalette,
                                   SetColorKey,  SetSurfaceFaceSurface, FaceSurface};

// ---- video ----

int32_t VideoGetCaps(LayerContext*, ULONG type, const void*, void* data, ULONG size) {
    Events().push_back("VideoGetCaps " + std::to_string(type));
    // Clears just the first four bytes, and only if the buffer has them; the rest keeps the
    // caller's contents.
    if (size >= 4 && data) std::memset(data, 0, 4);
    return 0;
}
int32_t VideoDeviceCall(LayerContext*, ULONG slot, const void*) {
    Events().push_back("VideoCall " + std::to_string(slot));
    return plat::FaultHit("stub.VideoCall") ? 1 : 0;
}
// Reports success without an event and leaves the output pointer as the caller set it.
ULONG VideoConvert(LayerContext*, SurfaceObject*, SurfaceObject**) { return 0; }
const VideoServices kVideo = {VideoGetCaps, VideoDeviceCall, VideoConvert};

// Takes a null record, logged as handle 0. It is installed through its own table member and is not
// part of kShaders.
ULONG ScDeletePixelShader(LayerContext*, const ScHandleRecord* r) {
    Events().push_back("ScDeletePixelShader " + std::to_string(r ? r->handle : 0));
    return 0;
}

// Builds the common start of the shader events, for example "ScSetPixelShader 7" for handle 7.
std::string ScName(const char* name, LONG handle) { return std::string(name) + " " + std::to_string(handle); }
ULONG ScCreatePs(LayerContext*, const ScCreateRecord* r) {
    Events().push_back(ScName("ScCreatePixelShader", r->handle) + " size " + std::to_string(r->size));
    return plat::FaultHit("stub.ScCreatePixelShader") ? 1 : 0;
}
ULONG ScSetPs(LayerContext*, const ScHandleRecord* r) {
    Events().push_back(ScName("ScSetPixelShader", r->handle));
    return 0;
}
void ScInvalidatePs(LayerContext*) { Events().push_back("ScInvalidatePixelShaderState"); }
ULONG ScCreateVs(LayerContext*, const ScCreateRecord* r) {
    Events().push_back(ScName("ScCreateVertexShader", r->handle) + " size " + std::to_string(r->size));
    return plat::FaultHit("stub.ScCreateVertexShader") ? 1 : 0;
}
ULONG ScSetVs(LayerContext*, const ScHandleRecord* r) {
    Events().push_back(ScName("ScSetVertexShader", r->handle));
    return 0;
}
ULONG ScCreateDecl(LayerContext*, const ScCreateRecord* r) {
    // For declarations the record's `size` is logged as a count.
    Events().push_back(ScName("ScCreateVertexDecl", r->handle) + " count " + std::to_string(r->size));
    return plat::FaultHit("stub.ScCreateVertexDecl") ? 1 : 0;
}
void ScSetDecl(LayerContext*, const ScHandleRecord* r) { Events().push_back(ScName("ScSetVertexDecl", r->handle)); }
void ScDeleteDecl(LayerContext*, const ScHandleRecord* r) { Events().push_back(ScName("ScDeleteVertexDecl", r->handle)); }
void ScConstants(LayerContext*, ULONG kind, ULONG first, ULONG count) {
    // A nonzero kind means vertex constants: first 0 and count 4 give "ScVertexConstants 0 4".
    Events().push_back(std::string(kind ? "ScVertexConstants " : "ScPixelConstants ") + std::to_string(first) + " " +
                       std::to_string(count));
}
ULONG ScCreateFvf(LayerContext*, const ScCreateRecord* r, ULONG decl_size, ULONG func_size) {
    Events().push_back(ScName("ScCreateVertexShaderFromFvf", r->handle) + " sizes " + std::to_string(decl_size) + " " +
                       std::to_string(func_size));
    return plat::FaultHit("stub.ScCreateVertexShaderFromFvf") ? 1 : 0;
}
void ScDeleteFvf(LayerContext*, const ScHandleRecord* r) { Events().push_back(ScName("ScDeleteVertexShaderAndDecl", r->handle)); }
ULONG ScSelectInput(LayerContext*, const ScHandleRecord* r) {
    Events().push_back(ScName("ScSelectVertexInput", r->handle));
    return 0;
}
// "ScStoreVertexConstants <type> <first> <count> <first value's first word>".
void ScStoreConstants(LayerContext*, ULONG type, ULONG first, ULONG count, const void* values) {
    ULONG word = 0;
    if (values) std::memcpy(&word, values, 4);
    Events().push_back("ScStoreVertexConstants " + std::to_string(type) + " " + std::to_string(first) + " " +
                       std::to_string(count) + " " + std::to_string(word));
}
// "ScStorePixelConstants <first> <count> <first value's first word>".
void ScStorePixel(LayerContext*, ULONG first, ULONG count, const float* values) {
    ULONG word = 0;
    // Copies the raw bits, so a first value of 1.0f is logged as 1065353216 (0x3F800000). Null
    // values log 0.
    if (values) std::memcpy(&word, values, 4);
    Events().push_back("ScStorePixelConstants " + std::to_string(first) + " " + std::to_string(count) + " " +
                       std::to_string(word));
}
// Also filled by position; ScSetDecl, ScDeleteDecl and ScDeleteFvf share one signature, so the
// compiler would not notice them changing places.
const ShaderServices kShaders = {ScCreatePs,   ScSetPs,   ScInvalidatePs, ScCreateVs,  ScSetVs,     ScCreateDecl,
                                 ScSetDecl,    ScDeleteDecl, ScCreateFvf, ScDeleteFvf, ScSelectInput, ScConstants,
                                 ScStoreConstants, ScStorePixel};

}  // namespace

// The tables are static constants, so the stored pointers stay valid for the whole run. Other
// members of `table` are not touched.
void InstallServices(LayerSubObjects* table) {
    table->shaders = &kShaders;
    table->surfaces = &kSurfaces;
    table->video_services = &kVideo;
    table->ScDeletePixelShader = ScDeletePixelShader;
}

// Counts each level and face separately: a cube texture of 3 levels adds 18.
size_t LiveSurfaces() { return Surfaces().size(); }

void ForgetSurfaces() {
    // The ranges go first, because the address of each `desc` is gone once the map is cleared.
    for (auto& [object, s] : Surfaces()) {
        plat::UserRangeRemove(object);
        plat::UserRangeRemove(&s->desc);
    }
    Surfaces().clear();
}


}  // namespace layer_stubs
