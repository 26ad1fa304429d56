// Buffer-object hooks of the GL back end.
#include "OpenGLCore/backend/gl_hw_buffers.h"

#include <cstring>

#include "OpenGLCore/backend/gl_hw_backend.h"
#include "OpenGLCore/backend/gl_hw_sync.h"
#include "OpenGLCore/core/gl_objects.h"

namespace {

// Backs GL buffer objects with hardware surfaces. A record attached to the object holds the
// surface storage and its allocated size; setting data creates or grows it, and updates and
// unmapping write into it. Mapping and reading use the storage when the CPU can reach it and the
// object's own copy otherwise. Before existing storage is overwritten or freed, the context's
// command buffer is flushed, because queued work may still refer to the old bytes.
GlBufferObject* Object(uintptr_t object) { return reinterpret_cast<GlBufferObject*>(object); }
// Accepts a null object, so callers may fetch the record before they check the object itself.
GlHwBufferRecord* Record(GlBufferObject* b) { return b ? static_cast<GlHwBufferRecord*>(b->backend) : nullptr; }

// Storage the CPU writes (pool words 1 and 2: local and non-local memory).
bool Writable(const GlHwBufferRecord* r) { return r && (r->storage.pool == 1 || r->storage.pool == 2); }

// The device may still read what is about to change.
void FlushFor(GlContext* ctx) {
    if (GlHwBackEndState* s = __glHwState(ctx)) __glHwFlushCommandBuffer(s->device);
}

// Where the buffer's bytes are for the CPU: the surface's storage, or the
// object's own copy when it has no hardware surface.
uint8_t* Bytes(GlBufferObject* b, GlHwBufferRecord* r) {
    // Pool 0 means no storage. The fallback can be null too, which __glHwGetBufferSubData checks
    // before it copies.
    if (r && r->storage.pool && r->storage.cpu) return static_cast<uint8_t*>(r->storage.cpu);
    return b->data;
}

// Leaves the record's fields stale; callers overwrite or free the record right afterwards.
void ReleaseStorage(GlContext* ctx, GlHwBufferRecord* r) {
    if (!r || !r->storage.pool) return;
    FlushFor(ctx);
    if (r->storage.surface) __glHwFreeBufferSurface(__glHwState(ctx), &r->storage);
}

}  // namespace

uint64_t __glHwNewBufferObject(GlContext* ctx, uintptr_t object, uintptr_t, uintptr_t, uintptr_t) {
    GlBufferObject* b = Object(object);
    // An existing record is kept, so a repeated call does not lose its storage.
    if (!b || b->backend) return 1;
    b->backend = ctx->os.calloc(ctx, 1, sizeof(GlHwBufferRecord));
    return b->backend ? 1 : 0;
}

uint64_t __glHwBufferData(GlContext* ctx, uintptr_t object, uintptr_t, uintptr_t data, uintptr_t) {
    GlBufferObject* b = Object(object);
    GlHwBackEndState* state = __glHwState(ctx);
    if (!b || !state) return 0;
    if (!b->backend && !__glHwNewBufferObject(ctx, object, 0, 0, 0)) return 0;
    GlHwBufferRecord* r = Record(b);
    // The object's size must already be the new one when this hook runs. Storage only grows: with
    // 256 bytes allocated, a size of 100 reuses them and 300 replaces them. Size 0 on a fresh
    // record allocates nothing and still succeeds.
    if (r->allocated < b->size) {
        // The old contents are not carried over, and the old storage is gone even if the new
        // allocation fails.
        ReleaseStorage(ctx, r);
        *r = GlHwBufferRecord{};
        r->storage.size = b->size;
        if (!__glHwAllocBufferSurface(ctx, state, &r->storage)) {
            // The size is kept only with storage behind it: a retry of the
            // same size allocates again.
            *r = GlHwBufferRecord{};
            return 0;
        }
        r->allocated = b->size;
        r->fence = __glHwContextStreamFence(state, 1);
        r->second = 0;
    } else if (data && r->storage.pool) {
        // Only reused storage that is about to be overwritten needs this; a fresh surface has no
        // earlier work queued on it.
        FlushFor(ctx);
    }
    // Without storage the CPU can reach, the copy is skipped and the answer is still 1.
    uint8_t* to = r->storage.pool ? static_cast<uint8_t*>(r->storage.cpu) : nullptr;
    if (data && to && b->size) std::memcpy(to, reinterpret_cast<const void*>(data), b->size);
    return 1;
}

uint64_t __glHwBufferSubData(GlContext* ctx, uintptr_t object, uintptr_t, uintptr_t range, uintptr_t data) {
    GlBufferObject* b = Object(object);
    GlHwBufferRecord* r = Record(b);
    if (!b || !range || !data) return 0;
    if (!Writable(r)) return 1;  // nothing in hardware storage to update
    // The range argument is the address of two words, offset then size.
    const auto* words = reinterpret_cast<const uintptr_t*>(range);
    const uint64_t offset = words[0], size = words[1];
    // Testing the offset first keeps the subtraction from wrapping. With 256 bytes allocated and
    // offset 200, a size of 56 passes and 57 fails. The limit is the allocation, which can be
    // larger than the object's current size.
    if (!r->storage.cpu || offset > r->allocated || size > r->allocated - offset) return 0;
    FlushFor(ctx);
    std::memcpy(static_cast<uint8_t*>(r->storage.cpu) + offset, reinterpret_cast<const void*>(data), size);
    return 1;
}

uint64_t __glHwMapBuffer(GlContext*, uintptr_t object, uintptr_t, uintptr_t, uintptr_t) {
    GlBufferObject* b = Object(object);
    if (!b) return 0;
    // Hands out the address itself, without a copy, so it holds only until the storage is replaced
    // or the buffer is deleted.
    return reinterpret_cast<uintptr_t>(Bytes(b, Record(b)));
}

uint64_t __glHwUnmapBuffer(GlContext* ctx, uintptr_t object, uintptr_t, uintptr_t, uintptr_t) {
    GlBufferObject* b = Object(object);
    GlHwBufferRecord* r = Record(b);
    if (!b) return 0;
    if (!r || !r->storage.pool || !r->storage.cpu) return 1;
    const auto* mapping = reinterpret_cast<const uint8_t*>(b->map_pointer);
    auto* storage = static_cast<uint8_t*>(r->storage.cpu);
    // The smaller of the two keeps the copy inside both: a 100-byte object in a 256-byte
    // allocation copies 100.
    const uint32_t bytes = b->size < r->allocated ? b->size : r->allocated;
    if (!mapping) return 1;
    if (mapping == storage) {
        // The application wrote the storage itself: nothing to copy there,
        // but the object's own copy takes the new bytes.
        if (b->data && b->data != storage) std::memcpy(b->data, storage, bytes);
        return 1;
    }
    FlushFor(ctx);
    // memmove allows the mapping to overlap the storage.
    std::memmove(storage, mapping, bytes);
    return 1;
}

uint64_t __glHwDeleteBufferObject(GlContext* ctx, uintptr_t object, uintptr_t, uintptr_t, uintptr_t) {
    GlBufferObject* b = Object(object);
    GlHwBufferRecord* r = Record(b);
    if (!r) return 1;
    // Cleared first, so the object no longer names a record that is being freed and a second
    // delete finds nothing to do. The object itself is not freed here.
    b->backend = nullptr;
    ReleaseStorage(ctx, r);
    ctx->os.free(ctx, r);
    return 1;
}

uint64_t __glHwGetBufferSubData(GlContext*, uintptr_t object, uintptr_t range, uintptr_t destination, uintptr_t) {
    GlBufferObject* b = Object(object);
    if (!b || !range || !destination) return 0;
    const auto* words = reinterpret_cast<const uintptr_t*>(range);
    const uint64_t offset = words[0], size = words[1];
    const uint8_t* from = Bytes(b, Record(b));
    // Bounded by the object's size rather than the allocation, so leftover bytes of a larger
    // earlier buffer are not returned.
    if (!from || offset > b->size || size > b->size - offset) return 0;
    std::memcpy(reinterpret_cast<void*>(destination), from + offset, size);
    return 1;
}

// The hooks share one signature, so the compiler would not notice two of them swapped; the slot
// number alone decides which operation each one serves.
void __glHwInstallBufferHooks(GlContext* ctx) {
    GlHook* h = ctx->hooks.slot;
    h[103] = &__glHwNewBufferObject;
    h[104] = &__glHwBufferData;
    h[105] = &__glHwBufferSubData;
    h[106] = &__glHwMapBuffer;
    h[107] = &__glHwUnmapBuffer;
    h[108] = &__glHwDeleteBufferObject;
    h[109] = &__glHwGetBufferSubData;
}
