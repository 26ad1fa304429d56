// Chains of surface objects: their creation and filling, the memory of a
// chain (system memory from the layer's heaps, video memory through the
// runtime's allocation callback), and their destruction.
#include <algorithm>
#include <cstring>

#include "layer/context/ctx_hw3d.h"
#include "layer/core/mem_alloc.h"
#include "layer/hal/hw_ops.h"
#include "layer/surface/format_codes.h"
#include "layer/surface/surface_host_calls.h"
#include "layer/surface/surface_internal.h"
#include "layer/surface/surface_lock.h"
#include "layer/surface/surface_manager.h"
#include "layer/surface/surface_object.h"
#include "layer/surface/surface_place.h"
#include "nivra/allocation_private_data.h"

using surf::RoundUp;

namespace {

// Compared with word 2 of the pixel format record that the description points to, not with the
// layer's own format codes.
constexpr ULONG kD3dFormatR16F = 111;
constexpr ULONG kD3dFormatR32F = 114;
constexpr uint64_t kAppFlagR16FAsR32F = 0x800000;
constexpr ULONG kAlignTarget = 512;  // render targets, depth and back buffers
constexpr ULONG kAlignOther = 256;

// Gives the smallest n with 2^n >= v: 5 gives 3, 256 gives 8, and both 0 and 1 give 0. The shift
// is 64 bits wide so that values above 2^31 can end at 32.
ULONG Log2Up(ULONG v) {
    ULONG n = 0;
    while (n < 32 && (uint64_t{1} << n) < v) ++n;
    return n;
}

SurfaceObject* NewObject(LayerContext* ctx) {
    void* block = nullptr;
    if (HostAllocTagged(sizeof(SurfaceObject), kTagSurface, &block) != kLayerOk || !block) return nullptr;
    auto* s = static_cast<SurfaceObject*>(block);
    // The record pointer points into the object itself, so after a whole-object copy it has to be
    // set again, as InitSurfaceChain does for the further objects.
    s->allocation_record = &s->allocation_block;
    s->allocation_block.reserved = 1;
    s->head = s;
    s->layer_context = ctx;
    s->allocation_index = kSurfNoAllocationIndex;
    return s;
}

// Frees the objects alone and not any surface memory they hold, so it suits only a chain that has
// just been linked and not yet filled.
void FreeObjects(SurfaceObject* first) {
    while (first) {
        SurfaceObject* next = first->next;
        HostFree(first);
        first = next;
    }
}

// A cube map has one run of levels per face: 10 levels make 60 objects, and the same levels
// without the cube bit make 10.
ULONG ObjectsOf(ULONG kind, ULONG levels) { return (kind & kSurfKindCubeMap) ? levels * 6 : levels; }

}  // namespace

namespace surf {

// The host's description kept in the object: the caller's, or one made
// from the placement request.
void KeepHostDesc(SurfaceObject* s, const SurfacePlaceDesc* d) {
    SurfCreateDesc* h = HostDesc(s);
    // A host description is taken over whole. The fields of the request are used only when there
    // is none, and the two are not merged.
    if (d->host) {
        *h = *d->host;
        return;
    }
    std::memset(h, 0, sizeof(*h));
    h->placement = d->location;
    h->width = d->width;
    h->height = d->height;
    h->depth = d->depth ? d->depth : 1;
    h->levels = d->levels;
    h->format = d->format;
    h->kind = d->kind;
    h->flags2 = d->flags2;
    h->faces = (d->kind & kSurfKindCubeMap) ? 6 : 1;
    h->runtime_resource = d->caller_value;
    if (d->kernel_handle) h->create_flags |= kSurfCreateExisting;
}

LayerStatus AllocateMemory(LayerContext* ctx, SurfaceObject* s, uint64_t size, ULONG alignment,
                           const SurfacePlaceDesc* d, ULONG hint) {
    // The padded size must fit 32 bits as well as the size itself, because the private data and
    // the runtime request below narrow it to 32-bit fields.
    if (size == 0 || !Fits32(size) || !Fits32(size + alignment)) return kLayerBadArgument;
    // Kept in a local because the object's location is rewritten below for value 9, while the
    // later choices still need the requested one.
    const ULONG location = s->location;
    if (location == kSurfLocationSystem || location == kSurfLocationSystemPages || location == 9) {
        void* block = nullptr;
        // Up to alignment - 1 bytes can be lost in front of the aligned start, so the block is
        // made larger by that much.
        const uint64_t padded = size + alignment - 1;
        const LayerStatus st = location == kSurfLocationSystemPages ? HostAllocZeroed(padded, kTagSurface, &block)
                                                                   : HostAllocTagged(padded, kTagSurface, &block);
        if (st != kLayerOk || !block) return kLayerOutOfMemory;
        if (location == 9) s->location = kSurfLocationSystem;
        // The unaligned pointer is kept for freeing, and own_memory records which of the two
        // allocators made it. ReleaseMemory needs both.
        s->own_block = block;
        s->own_memory = location == kSurfLocationSystemPages ? kSurfLocationSystemPages : kSurfLocationSystem;
        // Rounds up to the alignment, which must be a power of two. With alignment 256 a block at
        // 0x1010 becomes 0x110F, and the mask brings it to 0x1100.
        const uintptr_t aligned = (reinterpret_cast<uintptr_t>(block) + alignment - 1) & ~uintptr_t{alignment - 1};
        s->data = reinterpret_cast<void*>(aligned);
        s->allocation_block.pointer = s->data;
        s->video_offset = 0;
        return kLayerOk;
    }
    // Video memory: the runtime's allocation, with the private data the
    // kernel-mode driver builds the allocation from.
    nivra::AllocationPrivateData head = {};
    head.Placement = location == kSurfLocationNonLocal ? nivra::kPlacementAperture : nivra::kPlacementLocal;
    head.Flags = (hint & 0x400) ? nivra::kAllocFlagFromEnd : 0;
    head.Size = static_cast<uint32_t>(size);
    head.Alignment = alignment;
    std::memcpy(head.Request, &hint, sizeof hint);
    // The kernel reads the surface's geometry only for pixel depths it
    // knows; other surfaces are plain sized blocks to it.
    const ULONG bpp = s->bits_per_pixel;
    if (bpp == 8 || bpp == 16 || bpp == 32) head.SurfaceObject = reinterpret_cast<uintptr_t>(s);
    head.SurfaceDescription = reinterpret_cast<uintptr_t>(HostDesc(s));
    SysMemSurfaceAllocation sa = {};
    // The length is that of the record field, so the private data structure must be at least that
    // large.
    std::memcpy(sa.record, &head, sizeof sa.record);
    // Without a request the resource comes from the description kept in the object, so
    // KeepHostDesc has to run before this point.
    sa.runtime_resource = d ? d->caller_value : HostDesc(s)->runtime_resource;
    sa.surface = s;
    sa.description = HostDesc(s);
    SysMemRequest req = {};
    req.type = 0;
    req.size = static_cast<ULONG>(size);
    req.alignment = alignment;
    // The block to fill lies inside the object. HasMemory and ReleaseMemory later read their
    // answer from it.
    req.block = MemoryBlock(s);
    req.surface = &sa;
    if (SysMemAllocate(ctx, &req) != kLayerOk) {
        // Wipes whatever the failed request left in the block, so that HasMemory does not report
        // memory and ReleaseMemory does not try to free it.
        std::memset(s->memory_block, 0, sizeof(s->memory_block));
        return kLayerOutOfMemory;
    }
    SysMemBlock* b = MemoryBlock(s);
    if (b->handles[1]) {
        s->allocation_handle = static_cast<ULONG>(b->handles[1]);
        s->data = nullptr;  // reached through a lock
    } else if (b->cpu) {
        // A host without the runtime's allocation: a block of the layer's
        // own that stands for video memory.
        s->data = reinterpret_cast<void*>(static_cast<uintptr_t>(req.aligned_cpu));
    }
    s->allocation_block.pointer = s->data;
    s->video_offset = 0;
    return kLayerOk;
}

// Handles both owners of memory, the runtime block and the layer's own heap block. The records are
// cleared afterwards, so a second call finds nothing to free.
void ReleaseMemory(LayerContext* ctx, SurfaceObject* s) {
    SysMemBlock* b = MemoryBlock(s);
    if (b->handles[0] || b->handles[1] || b->cpu) SysMemFree(ctx, b);
    std::memset(s->memory_block, 0, sizeof(s->memory_block));
    if (s->own_block) {
        // The free call has to match the allocator AllocateMemory used, which own_memory tells.
        if (s->own_memory == kSurfLocationSystemPages) HostFreeZeroed(s->own_block);
        else HostFree(s->own_block);
    }
    s->own_block = nullptr;
    s->own_memory = 0;
}

// Looks at the allocation records and not at the data pointer: video memory behind a handle has
// null data, while memory supplied by the creator has data that the object does not own.
bool HasMemory(SurfaceObject* s) {
    const SysMemBlock* b = MemoryBlock(s);
    return s->own_block || b->handles[0] || b->handles[1] || b->cpu;
}

}  // namespace surf

// ---- creation ----

LayerStatus CreateSurfaceChain(LayerContext* ctx, SurfacePlaceDesc* d) {
    // Only allocates and links the objects. Sizes, formats and memory come from InitSurfaceChain,
    // which expects the chain in *d->out. The output is set to null first, so a failed call leaves
    // no stale pointer there.
    if (!d || !d->out) return kLayerBadArgument;
    *d->out = nullptr;
    SurfaceObject* first = NewObject(ctx);
    if (!first) return kLayerOutOfMemory;
    // Only the low 16 bits hold the level count, and a count of 0 means one level.
    const ULONG wanted = std::max<ULONG>(1, d->levels & 0xFFFF);
    const ULONG levels = std::min(surf::MaxLevels(ctx), wanted);
    first->level_count = levels;
    // The volume bit wins when both the volume and the cube bit are set.
    const ULONG dim = (d->kind & kSurfKindVolume) ? kSurfDimVolume : (d->kind & kSurfKindCubeMap) ? kSurfDimCube : kSurfDim2D;
    first->layout_bits = (first->layout_bits & ~kSurfLayoutDimMask) | (dim << kSurfLayoutDimShift);
    const ULONG count = ObjectsOf(d->kind, levels);
    SurfaceObject* prev = first;
    SurfaceObject* face_head = first;
    for (ULONG i = 1; i < count; ++i) {
        SurfaceObject* s = NewObject(ctx);
        if (!s) {
            // The objects linked so far are all reachable from the first one, so freeing from
            // there drops the whole partial chain.
            FreeObjects(first);
            return kLayerOutOfMemory;
        }
        s->layout_bits = first->layout_bits;
        s->level_count = levels;
        s->previous = prev;
        prev->next = s;
        // In a cube map the next face starts once the previous object was the last level. With 3
        // levels, objects 0 to 2 are face 0, objects 3 to 5 are face 1, and so on up to object 17.
        if ((d->kind & kSurfKindCubeMap) && prev->level_index + 1 >= levels) {
            face_head = s;
            s->level_index = 0;
            s->face = prev->face + 1;
        } else {
            s->level_index = prev->level_index + 1;
            s->face = prev->face;
        }
        // In a cube map the head is the first level of the object's own face; otherwise it is the
        // first object of the chain.
        s->head = face_head;
        prev = s;
    }
    *d->out = first;
    if (const SurfaceManagerRow* row = surf::Row(ctx)) row->SmInitFormatDefaults(first);
    return kLayerOk;
}

namespace {

// Fills one object's size-dependent fields from its width, height and depth.
void Size(LayerContext* ctx, SurfaceObject* s) {
    // Reads width, height, depth, format, bits per pixel and kind flags, so the caller must have
    // set them all before.
    const SurfaceManagerRow* row = surf::Row(ctx);
    s->log2_width = Log2Up(s->width);
    s->log2_height = Log2Up(s->height);
    s->log2_depth = (s->kind_flags & kSurfKindCubeMap) ? 0 : Log2Up(s->depth);
    // Has to run before the row size below, which is computed from the aligned width.
    if (row) row->SmAlignSurfaceSize(s);
    ULONG wu = 1, hu = 1;
    if (row) row->SmFormatAlignUnits(ctx, s->format, &wu, &hu);
    // Multiplies in bits before dividing, so formats under one byte per pixel work too: 4 bits at
    // an aligned width of 256 give 128 bytes. The 64-bit product cannot overflow.
    const uint64_t row_bytes = uint64_t{s->bits_per_pixel} * s->aligned_width / 8;
    s->tiles_per_row = static_cast<ULONG>(RoundUp(row_bytes, kSurfTileBytes) / kSurfTileBytes);
    s->height_units = static_cast<ULONG>(RoundUp(s->aligned_height, hu) / (hu ? hu : 1));
    // The bit is also cleared, because a further object starts as a copy of the previous one and
    // could carry an old value.
    if (s->kind_flags & kSurfKindTiled) s->flags |= kSurfFlagTiled;
    else s->flags &= ~kSurfFlagTiled;
}

bool SidesFit(const SurfacePlaceDesc* d) {
    // The width of a vertex surface is not held to the side limit; its size is bounded later by
    // the 32-bit check of the total.
    if (d->kind & kSurfKindVertex) return d->height <= 1 || d->height <= kSurfMaxSide;
    return d->width <= kSurfMaxSide && d->height <= kSurfMaxSide && d->depth <= kSurfMaxSide;
}

ULONG BlockKind(ULONG format) {
    if (format & kLfBlock4Bit) return kSurfKindBlock4Bit;
    if (format & kLfBlock8Bit) return kSurfKindBlock8Bit;
    return 0;
}

}  // namespace

// Fills a chain made by CreateSurfaceChain: first object, face size, memory, then the further
// objects from the first. On failure the chain is not freed. It stays in *d->out with whatever
// memory it already has, and the caller has to destroy it.
LayerStatus InitSurfaceChain(LayerContext* ctx, SurfacePlaceDesc* d) {
    if (!d || !d->out || !*d->out) return kLayerBadArgument;
    if (!SidesFit(d)) return kLayerBadArgument;
    SurfaceObject* first = *d->out;
    const SurfaceManagerRow* row = surf::Row(ctx);
    ULONG pf[kSurfRectWords] = {};
    if (d->pixel_format) std::memcpy(pf, d->pixel_format, sizeof pf);
    // Changes only the local copy that goes into rect_block. The format in the request, from which
    // the bit depth and sizes come, stays as it is.
    if ((surf::AppFlags(ctx) & kAppFlagR16FAsR32F) && pf[2] == kD3dFormatR16F) pf[2] = kD3dFormatR32F;
    if (row) {
        row->SmLayoutFlag25(ctx);
        row->SmPrepareLayout(ctx, first);
    }
    // The object's own count is part of the minimum so that no more levels are laid out than the
    // chain has objects per face.
    const ULONG levels = std::min({surf::MaxLevels(ctx), std::max<ULONG>(1, d->levels & 0xFFFF), first->level_count});
    const ULONG faces = (d->kind & kSurfKindCubeMap) ? 6 : 1;

    first->kind_flags = d->kind | BlockKind(d->format);
    first->kind_flags2 = d->flags2;
    first->width = std::max<ULONG>(1, d->width);
    first->height = std::max<ULONG>(1, d->height);
    first->depth = d->depth ? d->depth : 1;
    first->format = d->format;
    first->bits_per_pixel = LfBitsPerPixel(d->format);
    first->bytes_per_pixel = LfBytesPerPixel(d->format);
    first->create_word = d->create_word;
    std::memcpy(first->rect_block, pf, sizeof pf);
    first->level_count = levels;
    first->layout_bits &= ~kSurfLayoutClearedBits;
    first->location = d->location;
    first->owner_id = d->owner;
    // Must come before the allocation, which hands a pointer to this description to the runtime.
    surf::KeepHostDesc(first, d);
    Size(ctx, first);
    // Without a pitch no level offset can be worked out, so the request is refused before anything
    // is allocated.
    if (first->pitch_bytes == 0) return kLayerBadArgument;

    uint64_t face_size = 0;
    if (d->memory) {
        first->kind_flags |= kSurfKindCreatorMemory;
        // A pitch from the creator replaces the computed one, and the aligned sides fall back to
        // the real ones. This is done before the face size is asked for.
        if (d->pitch) {
            first->requested_pitch = first->pitch_bytes = d->pitch;
            first->aligned_width = first->width;
            first->aligned_height = first->height;
        }
        // The offset of the level after the last one is the size of one face.
        face_size = row ? row->SmLevelOffset(ctx, first, levels) : 0;
        first->data = d->memory;
    } else {
        first->layout_bits &= ~(kSurfLayoutSizeBits | kSurfLayoutBit27);
        if (first->kind_flags & kSurfKindRenderTarget) {
            ULONG wu = 1, hu = 1;
            if (row) row->SmFormatAlignUnits(ctx, first->format, &wu, &hu);
            // Marks render targets that are at most half an alignment unit on either side. With a
            // unit of 64, a width of 32 sets the bits and 33 does not.
            if (first->width * 2 <= wu || first->height * 2 <= hu) first->layout_bits |= kSurfLayoutSizeBits;
        }
        face_size = row ? row->SmLevelOffset(ctx, first, levels) : 0;
    }
    const uint64_t total = face_size * faces;
    // Refuses an empty size (also the result when there is no manager row), the all-ones value,
    // and a total over 32 bits. The total counts six faces for a cube map.
    if (face_size == 0 || face_size == 0xFFFFFFFFu || !surf::Fits32(total)) return kLayerBadArgument;
    const ULONG k = first->kind_flags;
    // A render target that is also a texture gets the smaller alignment, unless it is a depth or
    // back buffer as well.
    const bool target = ((k & kSurfKindRenderTarget) && !(k & kSurfKindTexture)) || (k & (kSurfKindDepth | kSurfKindBackBuffer));
    first->allocation_alignment = target ? kAlignTarget : kAlignOther;
    first->allocation_size = static_cast<ULONG>(total);

    // Memory or a kernel handle from the caller means nothing is allocated here. Otherwise a
    // location must be given.
    if (!d->memory && !d->kernel_handle) {
        if (first->location == 0) return kSurfNoLocation;
        const LayerStatus st = surf::AllocateMemory(ctx, first, total, first->allocation_alignment, d, 0);
        if (st != kLayerOk) {
            first->level_count = 0;
            // Failures other than a bad argument are reported as out of memory.
            return st == kLayerBadArgument ? st : kLayerOutOfMemory;
        }
    }
    // The handle is stored outside the memory block, so HasMemory and ReleaseMemory take no
    // account of it.
    if (d->kernel_handle) first->allocation_handle = static_cast<ULONG>(d->kernel_handle);

    // The further objects: copies of the previous one with their own chain
    // fields, sizes halved per level from the face's first level.
    uint8_t* base = static_cast<uint8_t*>(first->data);
    SurfaceObject* prev = first;
    for (SurfaceObject* s = first->next; s; prev = s, s = s->next) {
        // The links and the position in the chain are put aside, because the copy from the
        // previous object would replace them and the loop itself moves on through s->next.
        SurfaceObject* next = s->next;
        SurfaceObject* previous = s->previous;
        SurfaceObject* head = s->head;
        const ULONG level = s->level_index, face = s->face;
        CopySurfaceObject(s, prev);
        s->next = next;
        s->previous = previous;
        s->head = head;
        s->level_index = level;
        s->face = face;
        // Without this the record pointer would still lead into the object that was copied from.
        s->allocation_record = &s->allocation_block;
        // Only the first object owns the chain's memory. Clearing these fields in the copies keeps
        // destruction from freeing the same block once per level.
        std::memset(s->memory_block, 0, sizeof(s->memory_block));
        s->own_block = nullptr;
        s->own_memory = 0;
        s->kind_flags |= kSurfKindLaterLevel;
        // Halved from the first object's size and never below 1: a width of 100 is 12 at level 3,
        // and at level 7 the shift gives 0, which becomes 1.
        s->width = std::max<ULONG>(1, first->width >> level);
        s->height = std::max<ULONG>(1, first->height >> level);
        if (d->memory && d->pitch) s->pitch_bytes = std::max<ULONG>(1, d->pitch >> level);
        Size(ctx, s);
        // Size can replace the pitch and the aligned sides, so the values for the creator's pitch
        // are written again after it.
        if (d->memory && d->pitch) {
            s->pitch_bytes = std::max<ULONG>(1, d->pitch >> level);
            s->aligned_width = s->width;
            s->aligned_height = s->height;
        }
        // A cube map's offset has to include the face as well as the level; other chains need only
        // the level's offset.
        const ULONG offset = (k & kSurfKindCubeMap) && row ? row->SmFaceLevelOffset(ctx, s, first)
                             : row                       ? row->SmLevelOffset(ctx, first, level)
                                                         : 0;
        s->level_offset = offset;
        s->video_offset = first->video_offset + offset;
        // A null base stays null. Adding the offset would make a pointer that looks valid for
        // memory reached only through a lock.
        s->data = base ? base + offset : nullptr;
        s->allocation_block.pointer = s->data;
    }
    // The sizes of each object: its level's bytes inside its face.
    for (SurfaceObject* s = first; s; s = s->next) {
        // A level ends where the next begins, and the last one ends at the face size. Offsets 0,
        // 0x4000 and 0x5000 with a face size of 0x5800 give 0x4000, 0x1000 and 0x800 bytes.
        const ULONG start = row ? row->SmLevelOffset(ctx, first, s->level_index) : 0;
        const ULONG end = s->level_index + 1 >= levels ? static_cast<ULONG>(face_size)
                          : row                         ? row->SmLevelOffset(ctx, first, s->level_index + 1)
                                                        : 0;
        // An end at or before the start gives 0, where the unsigned subtraction would wrap to a
        // huge size.
        s->size_bytes = end > start ? end - start : 0;
        if (s != first) s->allocation_size = first->allocation_size;
    }
    if (k & kSurfKindSeparateLevels) {
        // Backing is made per object, faces included. A failure midway leaves the backings made so
        // far attached to the chain.
        for (SurfaceObject* s = first; s && row; s = s->next)
            if (row->SmCreateBacking(ctx, s, s->level_index) != kLayerOk) return kLayerOutOfMemory;
    }
    if (row) row->SmInitFormatDefaults(first);
    return kLayerOk;
}

// Despite its name it creates no objects: *d->out must already hold a chain. It also changes kind
// and flags2 in the caller's request.
LayerStatus CreateTextureSurface(LayerContext* ctx, SurfacePlaceDesc* d) {
    if (!d) return kLayerBadArgument;
    d->kind |= kSurfKindTexture;
    // The swizzled layout for video memory where the format table offers it
    // (the adjustment of the create flags decides).
    const bool video = !(d->location & (kSurfLocationSystem | kSurfLocationSystemPages)) || (ctx && ctx->kind == 8);
    if (const SurfaceManagerRow* row = surf::Row(ctx); row && video)
        row->SmAdjustCreateFlags(ctx, d->format, &d->kind, &d->flags2);
    else
        d->kind &= ~kSurfKindTiled;
    return InitSurfaceChain(ctx, d);
}

// ---- destruction ----

LayerStatus ReleaseSurfaceLevel(LayerContext* ctx, SurfaceObject* surface, ULONG level) {
    // The level counts steps along the chain from the given object and is not compared with
    // level_index. From the start of a cube map with 3 levels, 4 reaches face 1, level 1. Stepping
    // past the end succeeds without doing anything.
    SurfaceObject* s = surface;
    for (ULONG i = 0; s && i < level; ++i) s = s->next;
    if (!s) return kLayerOk;
    // The wait comes before the release, since the memory must not go away while the hardware may
    // still use it.
    if (surf::HasMemory(s)) CtxWaitSurfaceIdle(ctx, s);
    if (!(s->kind_flags & kSurfKindSuppliedMemory)) surf::ReleaseMemory(ctx, s);
    if (s->sys_copy) HostFree(s->sys_copy);
    // The pointers are set to null as they are freed, so releasing the same object twice frees
    // nothing twice.
    s->sys_copy = nullptr;
    s->sys_copy_present = 0;
    if (s->backing) HostFree(s->backing);
    s->backing = nullptr;
    if (s->sub_allocation) {
        HostFree(s->sub_allocation);
        s->sub_allocation = nullptr;
    }
    s->data = nullptr;
    return kLayerOk;
}

// Destroys one object by default, all from the given one onwards with kSurfDestroyChain, and with
// kSurfDestroyFace added only up to the next face. A failure does not stop the loop, and the
// result is that of the last object destroyed.
LayerStatus DestroySurfaceChain(LayerContext* ctx, SurfaceObject* surface, ULONG flags, ULONG) {
    const SurfaceManagerRow* row = surf::Row(ctx);
    LayerStatus result = kLayerOk;
    SurfaceObject* s = surface;
    const ULONG face = surface ? surface->face : 0;
    while (s) {
        // Saved first because the unlinking below clears the object's own links.
        SurfaceObject* next = s->next;
        // Joins the neighbours to each other, so the objects that remain still form an unbroken
        // chain.
        if (s->previous) s->previous->next = s->next;
        if (s->next) s->next->previous = s->previous;
        s->next = s->previous = nullptr;
        ReleaseSurfaceLevel(ctx, s, 0);
        result = row ? row->SmDestroyBacking(ctx, s) : kLayerOk;
        FreeSurfaceAuxBlock(ctx, s);
        BindSurfacePalette(ctx, s, nullptr);  // lets go of its palette
        HostFree(s);
        if (!(flags & kSurfDestroyChain)) break;
        if ((flags & kSurfDestroyFace) && next && next->face != face) break;
        s = next;
    }
    return result;
}
