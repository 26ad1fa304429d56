/*
 * Builds and frees a block of vectors, their flag bytes and a device-side copy; the header is
 * zeroed first, so the free routine can also undo a store that was only partly built.
 */
#include "OpenGLCore/lists/list_vector_store.h"

#include <cstring>

namespace {
// Device-side storage is counted in 32 bits.
constexpr uint64_t kMaxStoreBytes = 0x7FFFFFF0u;
}  // namespace

GlVectorStore* __glNewVectorStore(GlContext* ctx, uint32_t n) {
    // Widened before multiplying: n of 0x10000000 gives 0x100000000, which 32 bits would wrap to
    // 0.
    const uint64_t bytes = uint64_t{n} * 16;
    if (n == 0 || bytes > kMaxStoreBytes) return nullptr;
    auto* store = static_cast<GlVectorStore*>(ctx->os.alloc(ctx, sizeof(GlVectorStore)));
    if (!store) return nullptr;
    std::memset(store, 0, sizeof *store);
    store->count = n;
    store->vectors = static_cast<float(*)[4]>(ctx->os.calloc(ctx, n, 16));
    store->flags = store->vectors ? static_cast<uint8_t*>(ctx->os.calloc(ctx, n, 1)) : nullptr;
    if (store->flags)
        store->deviceCopy =
            static_cast<uintptr_t>(ctx->hooks.slot[kHookAllocDeviceStorage](ctx, static_cast<uintptr_t>(bytes), 0, 0, 0));
    // The handle is still 0 when the vectors or flags failed, so one test covers all three parts.
    if (!store->deviceCopy) {
        __glFreeVectorStore(ctx, store);
        return nullptr;
    }
    return store;
}

void __glFreeVectorStore(GlContext* ctx, GlVectorStore* store) {
    if (!store) return;
    if (store->vectors) ctx->os.free(ctx, store->vectors);
    if (store->flags) ctx->os.free(ctx, store->flags);
    if (store->deviceCopy) ctx->hooks.slot[kHookFreeDeviceStorage](ctx, store->deviceCopy, 0, 0, 0);
    ctx->os.free(ctx, store);
}
