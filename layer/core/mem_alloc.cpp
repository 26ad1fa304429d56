// The layer's allocators over the host's private heap. Every block is
// zero-filled; sizes beyond the heap's 32-bit size are refused rather than
// cut short.
#include "layer/core/mem_alloc.h"

#include <cstring>
#include <mutex>

#include "layer/core/host_services.h"
#include "platform/win32/win32.h"

namespace {

constexpr uint64_t kMaxHeapBytes = 0xFFFFFFFFu;

bool PlainKind(const LayerContext* ctx) { return ctx && ctx->kind == kClientKindDirect3D; }

void* HeapBlock(uint64_t size) {
    if (size > kMaxHeapBytes) return nullptr;
    return HostHeapAlloc(0, static_cast<ULONG>(size), 0);
}

void* PlainBlock(uint64_t size) {
    if (size > kMaxHeapBytes) return nullptr;
    void* p = HostHeapAllocPlain(static_cast<ULONG>(size));
    if (p) std::memset(p, 0, static_cast<size_t>(size));
    return p;
}

LayerStatus Realloc(void* old_block, uint64_t keep, uint64_t new_size, void** out, bool plain) {
    if (!out) return kLayerMissingPointer;
    void* p = plain ? PlainBlock(new_size) : HeapBlock(new_size);
    if (!p) {
        *out = nullptr;
        return kLayerOutOfMemory;
    }
    // Never copy more than the new block holds.
    const uint64_t n = keep < new_size ? keep : new_size;
    if (old_block && n) std::memcpy(p, old_block, static_cast<size_t>(n));
    if (old_block) plain ? HostHeapFreePlain(old_block) : HostHeapFree(old_block);
    *out = p;
    return kLayerOk;
}

LayerStatus GrowArray(void** array, ULONG* count, ULONG add, ULONG element_size, bool plain) {
    if (!array || !count) return kLayerMissingPointer;
    const uint64_t elements = static_cast<uint64_t>(*count) + add;
    const uint64_t bytes = elements * element_size;  // at most 2^33 * 2^32: no 64-bit overflow
    if (bytes > kMaxHeapBytes || elements > 0xFFFFFFFFu) return kLayerOutOfMemory;
    if (!*array && bytes == 0) return kLayerOutOfMemory;
    void* p = plain ? PlainBlock(bytes) : HeapBlock(bytes);
    if (!p) return kLayerOutOfMemory;
    if (*array) {
        const uint64_t old_bytes = static_cast<uint64_t>(*count) * element_size;
        if (old_bytes) std::memcpy(p, *array, static_cast<size_t>(old_bytes));
        plain ? HostHeapFreePlain(*array) : HostHeapFree(*array);
    }
    *array = p;
    *count += add;
    return kLayerOk;
}

struct TypedStatsTable {
    std::mutex mu;
    bool cleared = false;
    TypedBlockStats entries[kTypedBlockKinds] = {};
};

TypedStatsTable& Stats() {
    // Released with the library (a driver the runtime unloads leaves nothing).
    static TypedStatsTable state;
    return state;
}

}  // namespace

LayerStatus HostAllocTagged(uint64_t size, ULONG tag, void** out) {
    if (!out) return kLayerMissingPointer;
    if (size == 0) return kLayerBadArgument;
    *out = HeapBlock(size);
    return *out ? kLayerOk : kLayerOutOfMemory;
}

LayerStatus HostFree(void* block) {
    HostHeapFree(block);
    return kLayerOk;
}

LayerStatus HostAllocBlock(HostBlockRecord* record) {
    if (!record) return kLayerMissingPointer;
    if (record->size == 0) return kLayerBadArgument;
    record->block = HeapBlock(record->size);
    return record->block ? kLayerOk : kLayerOutOfMemory;
}

LayerStatus HostFreeBlock(void** record) {
    if (record && *record) {
        HostHeapFree(*record);
        *record = nullptr;
    }
    return kLayerOk;
}

LayerStatus HostAllocZeroed(uint64_t size, ULONG tag, void** out) {
    if (!out) return kLayerMissingPointer;
    if (size == 0) return kLayerBadArgument;
    *out = PlainBlock(size);
    return *out ? kLayerOk : kLayerOutOfMemory;
}

LayerStatus HostFreeZeroed(void* block) {
    // A block the heap does not know is refused by the heap and ignored here.
    HostHeapFreePlain(block);
    return kLayerOk;
}

LayerStatus HostRealloc(void* old_block, uint64_t keep, uint64_t new_size, void** out) {
    return Realloc(old_block, keep, new_size, out, false);
}

LayerStatus HostReallocPlain(void* old_block, uint64_t keep, uint64_t new_size, void** out) {
    return Realloc(old_block, keep, new_size, out, true);
}

LayerStatus CtxRealloc(LayerContext* ctx, void* old_block, uint64_t keep, uint64_t new_size, void** out) {
    return Realloc(old_block, keep, new_size, out, PlainKind(ctx));
}

LayerStatus HostGrowArray(void** array, ULONG* count, ULONG add, ULONG element_size) {
    return GrowArray(array, count, add, element_size, false);
}

LayerStatus HostGrowArrayPlain(void** array, ULONG* count, ULONG add, ULONG element_size) {
    return GrowArray(array, count, add, element_size, true);
}

LayerStatus CtxGrowArray(LayerContext* ctx, void** array, ULONG* count, ULONG add, ULONG element_size) {
    return GrowArray(array, count, add, element_size, PlainKind(ctx));
}

LayerStatus CtxAlloc(LayerContext* ctx, uint64_t size, ULONG tag, void** out) {
    if (!out) return kLayerMissingPointer;
    if (size == 0) return kLayerBadArgument;
    *out = PlainKind(ctx) ? PlainBlock(size) : HeapBlock(size);
    return *out ? kLayerOk : kLayerOutOfMemory;
}

LayerStatus CtxFree(LayerContext* ctx, void* block) {
    if (PlainKind(ctx))
        HostHeapFreePlain(block);
    else
        HostHeapFree(block);
    return kLayerOk;
}

LayerStatus CtxAllocTypedBlock(LayerContext* ctx, TypedBlockRequest* request) {
    if (!request || !request->out) return kLayerMissingPointer;
    TypedStatsTable& t = Stats();
    {
        std::lock_guard<std::mutex> lock(t.mu);
        if (!t.cleared) {
            std::memset(t.entries, 0, sizeof t.entries);
            t.cleared = true;
        }
    }
    if (request->kind >= kTypedBlockKinds || request->size == 0) {
        *request->out = nullptr;
        return kLayerRefused;
    }
    void* block = HostHeapAlloc(0, request->size, 0);
    if (!block) {
        *request->out = nullptr;
        return kLayerRefused;
    }
    *request->out = block;
    {
        std::lock_guard<std::mutex> lock(t.mu);
        TypedBlockStats& e = t.entries[request->kind];
        ++e.count;
        e.last_block = block;
        e.marker = kTypedBlockMarker;
    }
    if (request->kind == kTypedSurfaceMemory && request->descriptor) {
        TypedBlockDescriptor* d = request->descriptor;
        d->block = block;
        d->marker = kTypedBlockMarker;
        if (d->target) d->target->size = d->size;
    }
    return kLayerOk;
}

LayerStatus CtxFreeTypedBlock(LayerContext* ctx, TypedBlockFree* request) {
    if (!request || !request->block || !*request->block) return kLayerBadArgument;
    HostHeapFree(*request->block);
    *request->block = nullptr;
    return kLayerOk;
}

TypedBlockStats TypedBlockStatsOf(ULONG kind) {
    if (kind >= kTypedBlockKinds) return TypedBlockStats{};
    TypedStatsTable& t = Stats();
    std::lock_guard<std::mutex> lock(t.mu);
    return t.entries[kind];
}

void TypedBlockStatsReset() {
    TypedStatsTable& t = Stats();
    std::lock_guard<std::mutex> lock(t.mu);
    std::memset(t.entries, 0, sizeof t.entries);
    t.cleared = false;
}

LayerStatus HostAllocCell(void** out) {
    if (!out) return kLayerMissingPointer;
    *out = nullptr;
    *out = HeapBlock(8);
    return *out ? kLayerOk : kLayerOutOfMemory;
}

LayerStatus HostFreeIfSet(void* block) {
    if (block) HostHeapFree(block);
    return kLayerOk;
}

LayerStatus HostAllocSmall(void** out) {
    if (!out) return kLayerMissingPointer;
    *out = HeapBlock(32);
    return *out ? kLayerOk : kLayerOutOfMemory;
}

ULONG CtxTouchObject(void* object) {
    if (!object) return 1;
    // The check reads the first byte and writes it back without faulting.
    return IsBadWritePtr(object, 1) ? 0 : 1;
}

ULONG HostGetOwnerId() { return kLayerOwnerId; }
ULONG_PTR HostReturnArgument(ULONG value) { return value; }
ULONG CtxCheckPair(const void* pointer, ULONG flag) { return pointer && flag ? 1 : kLayerMissingPointer; }
LayerStatus CtxNoOp(LayerContext* ctx) { return kLayerOk; }
LayerStatus CtxPreCheck(LayerContext* ctx) { return kLayerOk; }
ULONG HostReturnOne() { return 1; }
ULONG HostReturnZero() { return 0; }
ULONG HostStoreOne(ULONG* out) {
    if (out) *out = 1;
    return 0;
}
void HostDoNothing() {}
