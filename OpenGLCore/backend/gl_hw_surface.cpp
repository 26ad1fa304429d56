// Hardware surfaces of the GL back end.
#include "OpenGLCore/backend/gl_hw_surface.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "OpenGLCore/backend/gl_hw_backend.h"
#include "OpenGLCore/backend/gl_hw_clear.h"
#include "OpenGLCore/backend/gl_hw_sync.h"
#include "OpenGLCore/backend/gl_hw_target.h"
#include "layer/core/layer_context.h"
#include "layer/core/subobjects.h"
#include "layer/surface/format_codes.h"
#include "layer/surface/surface_blt.h"
#include "layer/surface/surface_lock.h"
#include "layer/surface/surface_object.h"
#include "layer/surface/surface_place.h"

namespace {

// The default placement, wrapped so that it has the type of the replaceable function pointer.
uint32_t LayerPlace(LayerContext* device, SurfacePlaceDesc* desc) { return PlaceSurface(device, desc); }

// The placement seam, the eviction and the discard switch are process-wide
// atomics; the stream table is reached under its lock by every context.
std::atomic<GlHwPlaceFn> g_place{&LayerPlace};
// Null until a function is installed, and then allocation simply fails without a retry after
// eviction.
std::atomic<GlHwEvictFn> g_evict{nullptr};
std::atomic<bool> g_discard{true};
// Guards g_streams and the contents of its slots. The functions below that take it call SlotOf and
// AllocStream while holding it, and as it is not recursive those helpers must not lock it again.
std::mutex g_lock;
// A state refers to its entry by index + 1, so a stream_slot of 0 means it has none.
GlHwStreamBuffer* g_streams[kGlHwStreamSlots];

constexpr uint32_t RoundUp4(uint32_t n) { return (n + 3u) & ~3u; }

GlHwPlaceFn Place() { return g_place.load(); }

// An index outside the owner table, such as a negative one, gives owner 0.
uint32_t Owner(const GlHwBackEndState* state, int32_t index) {
    return index >= 0 && static_cast<uint32_t>(index) < kGlHwOwnerValues ? state->owners[index] : 0;
}

// The follow-ups of window buffers.
void ClearWholeDepth(LayerContext* device, SurfaceObject* s, bool stencil) {
    // The request starts zeroed, so the stencil value cleared to is 0, and depth goes to 1.0, the
    // far end of the range.
    ClearRequest r{};
    r.flags = kGlHwClearWholeDepth | kClearDepth | (stencil ? kClearStencil : 0);
    r.depth = 1.0f;
    r.depth_surface = s;
    ClearSurfaces(device, &r);
}

}  // namespace

// Null puts the layer's own placement back.
void __glHwSetPlaceSurface(GlHwPlaceFn place) { g_place = place ? place : &LayerPlace; }
void __glHwSetEvictForAllocation(GlHwEvictFn evict) { g_evict = evict; }
// The pointer is loaded once, so a change by another thread between the test and the call cannot
// turn it null. False tells the callers that a further try is pointless.
bool __glHwEvictForAllocation(GlContext* ctx, GlHwBackEndState* state) {
    const GlHwEvictFn evict = g_evict.load();
    return evict && evict(ctx, state);
}
void __glHwSetDiscardSwitch(bool on) { g_discard = on; }
bool __glHwDiscardSwitch() { return g_discard.load(); }

// One switch turns the request into a placement description and picks the field that receives the
// surface, a single placement call serves all kinds, and a second switch does the work that needs
// the finished surface. False means that no usable surface was made. A request of kind none
// succeeds without touching anything.
bool __glHwAllocSurface(GlHwBackEndState* state, GlHwSurface* request) {
    if (!state || !request || !state->device) return false;
    if (request->kind == kGlHwSurfNone) return true;
    SurfacePlaceDesc d{};
    GlHwPixelFormat pf{};
    SurfaceObject** slot = nullptr;
    auto* buffer = static_cast<GlHwBufferRequest*>(request->object);
    GlHwDisplayMode mode{};
    switch (request->kind) {
    case kGlHwSurfPrimary: {
        // The primary shows display mode 0 or 1 of the adapter, at the
        // mode's size and depth.
        if (!buffer) return false;
        const uint32_t index = __glHwDisplayModeIndex(static_cast<uint32_t>(request->flags));
        if (!__glHwGetDisplayMode(state, index, &mode)) return false;
        // The device's unit is changed before the placement call, which is handed this same
        // device.
        state->device->unit = index;
        d.format = __glHwColorFormatForBits(mode.bits, &pf);
        if (!d.format) return false;
        // The size, depth and bytes per pixel go back into the caller's request, because for the
        // primary they come from the display mode and not from the caller.
        buffer->width = d.width = mode.width;
        buffer->height = d.height = mode.height;
        buffer->bits = mode.bits;
        buffer->bytes_per_pixel = mode.bits / 8;
        d.pitch = mode.pitch;
        d.location = kSurfLocationLocal;
        d.kind = kSurfKindPrimary | kSurfKindRenderTarget;
        slot = &buffer->surface;
        break;
    }
    case kGlHwSurfBackBuffer:
    case kGlHwSurfRenderTexture:
        if (!buffer) return false;
        d.format = __glHwColorFormatForBits(buffer->bits, &pf);
        d.width = buffer->width;
        d.height = buffer->height;
        d.location = kSurfLocationLocal;
        if (request->kind == kGlHwSurfBackBuffer) {
            d.kind = kSurfKindBackBuffer | kSurfKindRenderTarget;
        } else {
            d.kind = kSurfKindTexture | kSurfKindRenderTarget;
            // A render texture gets a full mip chain for its size, unlike a back buffer, whose
            // level count stays 0.
            d.levels = __glHwCountMipLevels(buffer->width, buffer->height, 1, 0);
        }
        slot = &buffer->surface;
        break;
    case kGlHwSurfDepth:
    case kGlHwSurfDepthStencil:
        if (!buffer) return false;
        if (request->kind == kGlHwSurfDepth) {
            d.format = __glHwDepthFormatForBits(buffer->bits, &pf);
        } else {
            d.format = LF_D24S8;
            pf.flags = kGlHwPfDepth | kGlHwPfStencil;
            pf.mask[0] = 0xFF0000;
            pf.mask[1] = 0xFF00;
            pf.mask[2] = 0xFF;
        }
        d.width = buffer->width;
        d.height = buffer->height;
        d.location = kSurfLocationLocal;
        d.kind = kSurfKindDepth | kSurfKindRenderTarget;
        slot = &buffer->surface;
        break;
    case kGlHwSurfRaw:
        // A raw surface sets no format and no location; both remain 0, and the caller's flags are
        // used directly as the surface kind.
        if (!buffer) return false;
        d.width = buffer->width;
        d.height = buffer->height;
        d.levels = 0xFFFF;
        d.kind = static_cast<uint32_t>(request->flags);
        d.create_flags = kSurfCreateChainOnly;
        slot = &buffer->surface;
        break;
    case kGlHwSurfTexture: {
        auto* t = static_cast<GlHwTextureRecord*>(request->object);
        if (!t) return false;
        bool described = false;
        d.format = __glHwTextureFormat(t->format_index, &pf, &described);
        if (!d.format) return false;
        d.width = t->width;
        d.height = t->height;
        d.depth = t->depth;
        d.sub_level = static_cast<uint32_t>(request->first_level);
        d.levels = static_cast<uint32_t>(request->level_count);
        // New textures start in system memory (pool 0); the retried
        // allocation names its pool in the record.
        const int32_t placement = __glHwPoolFlags(t->pool);
        // A negative answer marks a pool without placement flags. It has to be tested before the
        // cast, which would turn it into a large set of location bits.
        if (placement < 0) return false;
        d.location = static_cast<uint32_t>(placement);
        d.kind = static_cast<uint32_t>(request->flags);
        // A texture whose chain exists has it filled; a new one is created
        // and filled in one step.
        d.create_flags = t->surface ? kSurfCreateFillOnly : 0;
        // For a format the table does not describe, the cleared record makes the test after the
        // switch pass no pixel format at all.
        if (!described) pf = GlHwPixelFormat{};
        slot = &t->surface;
        break;
    }
    case kGlHwSurfBuffer: {
        auto* b = static_cast<GlHwBufferSurface*>(request->object);
        if (!b) return false;
        const int32_t placement = __glHwPoolFlags(b->pool);
        // An empty buffer is refused here, which also keeps the width non-zero for the division
        // below.
        if (placement < 0 || !b->size) return false;
        // One byte per pixel, so that the surface holds `size` bytes (a
        // format without bits gets the layer's smallest block), in rows of
        // kGlHwBufferRowBytes: the layer aligns a surface's height, which
        // would multiply the memory of one long row.
        d.format = LF_L8;
        d.width = b->size < kGlHwBufferRowBytes ? b->size : kGlHwBufferRowBytes;
        // Rounded up, so a buffer one byte longer than a row gets two rows, and the surface holds
        // at least `size` bytes.
        d.height = (b->size + d.width - 1) / d.width;
        // Too many rows would exceed the height limit, so such a buffer falls back to one single
        // row of its full size.
        if (d.height > kGlHwBufferMostRows) d.width = b->size, d.height = 1;
        d.location = static_cast<uint32_t>(placement);
        d.kind = kSurfKindVertex;
        slot = &b->surface;
        break;
    }
    default:
        return false;  // an unknown kind
    }
    // Only a filled-in description is passed on. It lives on this function's stack, so the pointer
    // is valid just for the placement call.
    if (pf.flags || pf.bit_count) {
        pf.size = sizeof(GlHwPixelFormat);
        d.pixel_format = reinterpret_cast<const ULONG*>(&pf);
    }
    // A stale pointer here could pass for the result of the call. A texture keeps its pointer,
    // since an existing chain is what the fill-only flag refers to.
    if (request->kind != kGlHwSurfTexture) *slot = nullptr;
    d.out = slot;
    // Success needs both a zero status and a surface in the slot. After a failure the slot is
    // null, so callers can use it as the sign that nothing is held.
    if (Place()(state->device, &d) != 0 || !*slot) {
        *slot = nullptr;
        return false;
    }
    SurfaceObject* s = *slot;
    switch (request->kind) {
    case kGlHwSurfPrimary:
        // The primary shows memory the display mode has already laid out, so its offset is taken
        // from the mode.
        SetSurfaceParam(s, kGlHwSurfParamOffset, mode.offset);
        SetSurfaceParam(s, kGlHwSurfParamOwner, Owner(state, request->owner_index));
        break;
    case kGlHwSurfBackBuffer:
        __glHwFillSurface(state, s, 0, 0xFFFFFFFFu, nullptr);
        SetSurfaceParam(s, kGlHwSurfParamOwner, Owner(state, request->owner_index));
        break;
    case kGlHwSurfDepth:
    case kGlHwSurfDepthStencil:
        SetSurfaceParam(s, kGlHwSurfParamOwner, Owner(state, request->owner_index));
        // Depth and stencil start at known values, and stencil is cleared only when the surface
        // was requested with it.
        ClearWholeDepth(state->device, s, request->kind == kGlHwSurfDepthStencil);
        break;
    case kGlHwSurfBuffer: {
        auto* b = static_cast<GlHwBufferSurface*>(request->object);
        b->cpu = GetSurfacePointer(s, kGlHwSurfPointerCpu);
        // A buffer in a kernel allocation has its CPU address from the
        // layer's lock, whose mapping a buffer keeps until it is freed.
        void* mapped = nullptr;
        // Only tried when the layer gave no pointer. If the lock fails as well, cpu stays null
        // while the allocation still succeeds, so a caller that writes through cpu must test it,
        // as AllocStream does.
        if (!b->cpu && __glHwLockSurface(state, s, &mapped, nullptr)) b->cpu = mapped;
        b->offset = GetSurfaceParam(s, kGlHwSurfParamOffset);
        break;
    }
    default:
        break;
    }
    return true;
}

// A null surface is accepted and the answer is true in either case, so the result says nothing
// about whether something was released. The index matters only for a mode other than 0.
bool __glHwFreeSurface(LayerContext* device, SurfaceObject* surface, uint32_t mode, uint32_t index) {
    // Mode 0 releases the whole chain; the texture hooks' modes release one level.
    SurfaceRelease r{surface, mode == 0 ? kSurfReleaseChain : kSurfReleaseLevel, index, mode == 0 ? 0u : 1u};
    if (surface) FreeSurface(device, &r);
    return true;
}

// A successful lock has to be ended with __glHwUnlockSurface. On failure neither output is
// written, so callers should set them beforehand.
bool __glHwLockSurface(GlHwBackEndState* state, SurfaceObject* surface, void** address, uint32_t* pitch) {
    if (!state || !surface || !address) return false;
    ULONG locked = 0;
    void* data = nullptr;
    SurfaceAppLock lock{surface, 0, &locked, &data, 0, nullptr};
    // A lock that reports success without an address counts as failed.
    if (LockSurfaceForApp(state->device, &lock) != kLayerOk || !data) return false;
    *address = data;
    if (pitch) *pitch = GetSurfaceParam(surface, kGlHwSurfParamPitch);
    return true;
}

bool __glHwUnlockSurface(GlHwBackEndState* state, SurfaceObject* surface) {
    ULONG ended = 0;
    SurfaceAccessRelease r{surface, 0, &ended};
    if (state && surface) ReleaseSurfaceAccess(state->device, &r);
    return true;
}

// Mode 1 promises not to touch data the chip may still read, so the lock need not wait. Mode 2
// gives up the old contents for the same gain. Any other mode is a plain write lock, which may
// wait.
uint32_t __glHwStreamLockFlags(uint32_t mode) {
    switch (mode) {
    case 1: return kGlHwLockWriteOnly | kGlHwLockNoOverwrite;
    case 2: return kGlHwLockWriteOnly | kGlHwLockDiscard;
    default: return kGlHwLockWriteOnly;
    }
}

// Returns with the surface still locked, so each non-null answer needs an unlock. The offset is
// added unchecked; the caller must keep it within the surface.
void* __glHwLockStreamBuffer(GlHwBackEndState* state, SurfaceObject* surface, uint32_t offset, uint32_t mode) {
    if (!state || !surface) return nullptr;
    ULONG locked = 0;
    void* data = nullptr;
    SurfaceAppLock lock{surface, __glHwStreamLockFlags(mode), &locked, &data, 0, nullptr};
    if (LockSurfaceForApp(state->device, &lock) != kLayerOk || !data) return nullptr;
    return static_cast<uint8_t*>(data) + offset;
}

bool __glHwWriteSurfaceBytes(GlHwBackEndState* state, SurfaceObject* surface, uint32_t offset, uint32_t count,
                             const void* source) {
    if (!surface || !source) return false;
    // Added in 64 bits: offset 0xFFFFFFF0 with count 0x20 gives 0x100000010 and is refused, where
    // a 32-bit sum would wrap to 0x10 and pass.
    if (static_cast<uint64_t>(offset) + count > surface->size_bytes) return false;
    void* at = __glHwLockStreamBuffer(state, surface, offset, __glHwDiscardSwitch() ? 2 : 1);
    if (!at) return false;
    std::memcpy(at, source, count);
    return __glHwUnlockSurface(state, surface);
}

// Zero is success here, unlike the bool functions around it: the layer's status is handed on, and
// a null state answers 1.
uint32_t __glHwBlitSurface(GlHwBackEndState* state, int32_t* dest_rect, int32_t* source_rect,
                           SurfaceObject* destination, SurfaceObject* source) {
    if (!state) return 1;
    BltParams params{kBltOpStretch, 0, kBltRopSourceCopy, 0};
    BltRequest r{};
    r.source = source;
    // LONG is 32 bits wide on Windows, so the int32_t rectangles can be passed without conversion.
    r.source_rect = reinterpret_cast<LONG*>(source_rect);
    r.destination = destination;
    r.dest_rect = reinterpret_cast<LONG*>(dest_rect);
    r.params = &params;
    return BltSurface(state->device, &r);
}

// ---- pools ----

namespace {

// Tries the two buffer pools in their order of preference. The pool must be set before each try
// because the allocation reads its placement from it. After a failure the pool still names the
// last one tried, and the caller has to reset it.
bool TryBufferPools(GlHwBackEndState* state, GlHwBufferSurface* buffer) {
    for (uint32_t i = 0; i < 2; ++i) {
        buffer->pool = state->kind_pair[0][i];
        GlHwSurface request{buffer, kGlHwSurfBuffer, 0, 0, 0, 0};
        if (__glHwAllocSurface(state, &request)) return true;
    }
    return false;
}

}  // namespace

bool __glHwAllocBufferSurface(GlContext* ctx, GlHwBackEndState* state, GlHwBufferSurface* buffer) {
    if (!state || !buffer) return false;
    // When the preferred pool is system memory, the call succeeds without creating a surface. True
    // therefore does not imply a surface or a CPU address.
    if (state->kind_pair[0][0] == 0) {
        buffer->pool = 0;
        buffer->cpu = nullptr;
        return true;
    }
    if (TryBufferPools(state, buffer)) return true;
    // Up to two evictions, each followed by another pass over both pools, since one eviction may
    // not free enough. When nothing could be evicted, the pools are not tried again in that round.
    for (int round = 0; round < 2; ++round)
        if (__glHwEvictForAllocation(ctx, state) && TryBufferPools(state, buffer)) return true;
    // Pool 0 marks the buffer as holding no surface, which makes a later __glHwFreeBufferSurface
    // return at once.
    buffer->pool = 0;
    buffer->surface = nullptr;
    buffer->cpu = nullptr;
    return false;
}

void __glHwFreeBufferSurface(GlHwBackEndState* state, GlHwBufferSurface* buffer) {
    // Pool 0 means there is nothing to give back, so freeing twice does no harm. The size is left
    // alone, and __glHwReserveStreamSpace uses it to make the storage again.
    if (!state || !buffer || buffer->pool == 0) return;
    __glHwFreeSurface(state->device, buffer->surface, 0, 0);
    buffer->surface = nullptr;
    buffer->offset = 0;
    buffer->cpu = nullptr;
    buffer->pool = 0;
}

bool __glHwRetryAllocSurface(GlContext* ctx, GlHwBackEndState* state, GlHwSurface* request) {
    if (!state || !request || !request->object) return false;
    if (request->kind != kGlHwSurfTexture) {
        // Window buffers have their own placement: one eviction, one more try.
        if (__glHwAllocSurface(state, request)) return true;
        return __glHwEvictForAllocation(ctx, state) && __glHwAllocSurface(state, request);
    }
    auto* t = static_cast<GlHwTextureRecord*>(request->object);
    const uint32_t first = state->kind_pair[1][0], second = state->kind_pair[1][1];
    // At most two passes, with one eviction between them. With pools 1 and 2 the order is 1, 2, 2,
    // evict, 1, 2, 2; with both set to 1 it is 1, evict, 1. On success the record's pool names
    // where the texture landed.
    for (bool evicted = false;; evicted = true) {
        t->pool = first;
        if (__glHwAllocSurface(state, request)) return true;
        if (first != second) {
            t->pool = second;
            if (__glHwAllocSurface(state, request)) return true;
            if (second == 2 && __glHwAllocSurface(state, request)) return true;
        }
        if (evicted || !__glHwEvictForAllocation(ctx, state)) return false;
    }
}

// ---- the streaming vertex buffer ----

namespace {

// Call with g_lock held. Null covers both a missing state and a state without a slot.
GlHwStreamBuffer* SlotOf(const GlHwBackEndState* state) {
    return state && state->stream_slot > 0 ? g_streams[state->stream_slot - 1] : nullptr;
}

bool AllocStream(GlContext* ctx, GlHwBackEndState* state, GlHwStreamBuffer* b, uint32_t size) {
    // Recorded before the attempt, so a slot whose allocation fails still knows what size to ask
    // for next time.
    b->buffer.size = size;
    // Success alone is not enough: a system-memory buffer has no surface, and streaming needs both
    // the surface and its CPU address. Whatever was obtained is given back before failing.
    if (!__glHwAllocBufferSurface(ctx, state, &b->buffer) || !b->buffer.surface || !b->buffer.cpu) {
        __glHwFreeBufferSurface(state, &b->buffer);
        return false;
    }
    b->write = static_cast<uint8_t*>(b->buffer.cpu);
    // The end is rounded down to a multiple of 4 to match the rounded steps of the write position.
    b->end = b->write + (size & ~3u);
    // Someone outside may keep the buffer's address; this pointer to their copy, when set, is
    // refreshed each time the storage is replaced.
    if (b->base_slot) *b->base_slot = b->buffer.cpu;
    return true;
}

}  // namespace

int __glHwCreateStreamBuffer(GlContext* ctx, GlHwBackEndState* state) {
    if (!ctx || !state) return 0;
    std::lock_guard<std::mutex> lock(g_lock);
    // A second call for the same state keeps the existing buffer and reports success.
    if (SlotOf(state)) return 1;
    uint32_t index = 0;
    while (index < kGlHwStreamSlots && g_streams[index]) ++index;
    if (index == kGlHwStreamSlots) return 0;
    // Zeroed, so the buffer starts without a surface and base_slot is null when AllocStream tests
    // it.
    auto* b = static_cast<GlHwStreamBuffer*>(ctx->os.calloc(ctx, 1, sizeof(GlHwStreamBuffer)));
    if (!b) return 0;
    b->owner = state;
    if (!__glHwCreateStreamSyncObjects(b->sync)) {
        ctx->os.free(ctx, b);
        return 0;
    }
    if (!AllocStream(ctx, state, b, kGlHwStreamInitialBytes)) {
        __glHwDestroyStreamSyncObjects(b->sync);
        ctx->os.free(ctx, b);
        return 0;
    }
    // The slot enters the table only once its sync objects and storage exist, so the failure paths
    // above have just their own pieces to undo, in reverse order.
    g_streams[index] = b;
    state->stream_slot = static_cast<int32_t>(index) + 1;
    return 1;
}

void __glHwDestroyStreamBuffer(GlContext* ctx, GlHwBackEndState* state) {
    std::lock_guard<std::mutex> lock(g_lock);
    GlHwStreamBuffer* b = SlotOf(state);
    if (!b) return;
    // The surface goes first, while the state and its device can still release it, and the slot's
    // own memory last.
    __glHwFreeBufferSurface(state, &b->buffer);
    __glHwDestroyStreamSyncObjects(b->sync);
    g_streams[state->stream_slot - 1] = nullptr;
    state->stream_slot = 0;
    ctx->os.free(ctx, b);
}

// Finds room for `size` bytes but does not claim it. The write position moves only in
// __glHwAdvanceStreamBuffer, so a second reservation without an advance in between returns the
// same place. On failure the out pointer is null.
int __glHwReserveStreamSpace(GlContext* ctx, GlHwBackEndState* state, GlHwStreamRequest* request) {
    if (!request) return 0;
    request->out_pointer = nullptr;
    request->out_offset = 0;
    std::lock_guard<std::mutex> lock(g_lock);
    GlHwStreamBuffer* b = SlotOf(state);
    if (!b) return 0;
    const uint32_t size = request->size;
    // A slot whose storage could not be made again gets it now, or nothing.
    if ((!b->buffer.surface || !b->buffer.cpu) && !AllocStream(ctx, state, b, b->buffer.size)) return 0;
    if (size > b->buffer.size) {
        // Replace the buffer by one of the requested size; keep the old
        // size when that fails (the request then fails).
        const uint32_t old_size = b->buffer.size;
        // Queued commands may still read the old buffer, so they are sent before it is freed.
        __glHwFlushCommandBuffer(state->device);
        __glHwFreeBufferSurface(state, &b->buffer);
        if (!AllocStream(ctx, state, b, size)) {
            // The outcome is not tested. If the old size cannot be had either, the slot stays
            // without storage, and the check at the top of the next reservation tries again.
            AllocStream(ctx, state, b, old_size);
            return 0;
        }
    } else if (static_cast<size_t>(b->end - b->write) < RoundUp4(size)) {
        // Wrap: discard the contents, or wait for the chip to finish with them.
        if (g_discard) {
            // The address from the lock is not used, as data is written through the kept CPU
            // pointer. The lock and unlock serve only to tell the layer that the old contents may
            // go. With 96 bytes left, a request for 94 rounds to 96 and still fits, while 98
            // rounds to 100 and wraps.
            if (__glHwLockStreamBuffer(state, b->buffer.surface, 0, 2)) __glHwUnlockSurface(state, b->buffer.surface);
        } else {
            __glHwFlushCommandBuffer(state->device);
        }
        b->write = static_cast<uint8_t*>(b->buffer.cpu);
    } else if (g_discard) {
        // The same pairing in mode 1: the new data goes behind what the chip may still be reading,
        // so no wait is needed.
        if (__glHwLockStreamBuffer(state, b->buffer.surface, 0, 1)) __glHwUnlockSurface(state, b->buffer.surface);
    }
    request->out_pointer = b->write;
    // Counted from the start of the buffer, for a draw that names the surface and an offset
    // instead of a CPU address.
    request->out_offset = static_cast<uint32_t>(b->write - static_cast<uint8_t*>(b->buffer.cpu));
    return 1;
}

void __glHwAdvanceStreamBuffer(GlHwBackEndState* state, uint32_t size) {
    std::lock_guard<std::mutex> lock(g_lock);
    GlHwStreamBuffer* b = SlotOf(state);
    if (!b) return;
    // Round up, as the wrap test does, so that the next request starts past
    // every byte of this one.
    const size_t step = RoundUp4(size);
    // The position never passes the end. Once it is there nothing remains, and the next non-empty
    // request wraps. Comparing the remaining size avoids forming a pointer beyond the buffer.
    b->write = static_cast<size_t>(b->end - b->write) < step ? b->end : b->write + step;
}

// Returns a copy made under the lock, so it may be out of date as soon as another thread moves the
// slot on. Without a slot all fields are zero.
GlHwStreamBuffer __glHwStreamSlot(const GlHwBackEndState* state) {
    std::lock_guard<std::mutex> lock(g_lock);
    const GlHwStreamBuffer* b = SlotOf(state);
    return b ? *b : GlHwStreamBuffer{};
}

// Works through the slots of all contexts, not just the caller's, but only those in pool 1, local
// graphics memory. The result is the number of buffers that could not be made again.
uint32_t __glHwRecreateLocalStreamBuffers(GlContext* ctx, GlHwBackEndState* state) {
    if (!ctx || !state) return 0;
    std::lock_guard<std::mutex> lock(g_lock);
    uint32_t failed = 0;
    for (GlHwStreamBuffer* b : g_streams) {
        // Each surface goes back to, and comes again from, the device of
        // the context that owns the slot.
        if (!b || b->buffer.pool != 1 || !b->owner) continue;
        GlHwBackEndState* owner = b->owner;
        const uint32_t size = b->buffer.size;
        // The owner's queued commands may still refer to the surface, so they are sent before it
        // is released.
        __glHwFlushCommandBuffer(owner->device);
        __glHwFreeBufferSurface(owner, &b->buffer);
        if (!AllocStream(ctx, owner, b, size)) {
            // The old pointers lead into freed memory. The slot itself stays in the table with its
            // size, so its next reservation can make the storage again.
            b->write = b->end = nullptr;
            ++failed;
        }
    }
    return failed;
}

void __glHwInitVertexStreamRecord(GlHwVertexStream* record, uint32_t kind_word) {
    if (!record) return;
    *record = GlHwVertexStream{};
    record->type = kind_word == 1 ? 5 : 4;
    record->usage = 5;
    // The record holds its own address, so a copied or moved record would still point at the old
    // one.
    record->self = record;
}

void __glHwFreeStreamSurface(GlHwBackEndState* state, GlHwVertexStream* record) {
    if (!state || !record || !record->surface) return;
    __glHwFreeSurface(state->device, record->surface, 0, 0);
    // Clearing the pointer turns a repeated call into a no-op.
    record->surface = nullptr;
}

void __glHwFreeVertexStreamRecord(GlContext* ctx, GlHwBackEndState* state, GlHwVertexStream* record) {
    if (!ctx || !record) return;
    // The surface has to go first, as its only pointer here is in the record freed next.
    __glHwFreeStreamSurface(state, record);
    ctx->os.free(ctx, record);
}

namespace {

// The region-copy request of surface-manager operation 39.
struct CopyRegionRequest {
    SurfaceObject* destination;
    SurfaceObject* source;
    uint32_t zero;
    uint32_t value;
    // Passed by address, so the word it points to must outlive the call; __glHwCopySurface keeps
    // it in a local variable.
    const uint32_t* flags;  // the copy kind
    uint32_t parameter;
};
constexpr uint32_t kGlHwCopyKindRegion = 64;

}  // namespace

// The copy is handed to the surface manager, with value and extra passed through uninterpreted. It
// answers false when the device has no manager or the manager lacks this operation, so a caller
// needs another way to copy.
bool __glHwCopySurface(GlHwBackEndState* state, SurfaceObject* destination, uint32_t value, uint32_t extra,
                       SurfaceObject* source) {
    if (!state || !state->device || !destination || !source) return false;
    const SurfaceManager* sm = state->device->surface_manager;
    const SurfaceManagerRow* row = sm ? sm->row : nullptr;
    if (!row || !row->SmCopyRegion) return false;
    const uint32_t kind = kGlHwCopyKindRegion;
    CopyRegionRequest r{destination, source, 0, value, &kind, extra};
    // The kind goes along twice, as the call's own argument and through the request's flags
    // pointer, and both come from the same local so that they agree.
    return row->SmCopyRegion(state->device, &r, kind) == kLayerOk;
}
