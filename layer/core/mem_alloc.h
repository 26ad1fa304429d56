// The layer's allocators. Every block of the layer and of the Direct3D front
// end comes zero-filled from the host's private heap through these calls:
// tagged blocks, typed blocks with per-kind statistics, per-context blocks
// that follow the context's client kind, reallocation and growable arrays.
// Failures are layer status codes (3 out of memory, 7 typed block failed).
#pragma once
#include <cstddef>
#include <cstdint>
#include "layer/core/layer_context.h"
#include "layer/core/layer_status.h"
#include "platform/base/types.h"

// Allocation tags of the layer: four characters as written ('DKm2' is D, K,
// m, 2). The allocators accept them and do not use them.
constexpr ULONG LayerTag(char a, char b, char c, char d) {
    return static_cast<ULONG>(static_cast<uint8_t>(a)) | (static_cast<ULONG>(static_cast<uint8_t>(b)) << 8) |
           (static_cast<ULONG>(static_cast<uint8_t>(c)) << 16) | (static_cast<ULONG>(static_cast<uint8_t>(d)) << 24);
}
constexpr ULONG kTagLayer = LayerTag('D', 'K', 'm', ' ');   // general blocks, arrays, cells
constexpr ULONG kTagSurface = LayerTag('D', 'K', 'm', '0');
constexpr ULONG kTag3D = LayerTag('D', 'K', 'm', '1');
constexpr ULONG kTagContext = LayerTag('D', 'K', 'm', '2');
constexpr ULONG kTagCmdBuf = LayerTag('D', 'K', 'm', '3');
constexpr ULONG kTagDrawOps = LayerTag('D', 'K', 'm', '4');
constexpr ULONG kTagResource = LayerTag('D', 'K', 'm', '6');
constexpr ULONG kTagSharedCell = LayerTag('D', 'K', 'm', '7');
constexpr ULONG kTagBlockPool = LayerTag('D', 'K', 'm', '8');
constexpr ULONG kTagVideo = LayerTag('D', 'K', 'm', '9');

// Owner id the surface code and the block pool store in their records.
constexpr ULONG kLayerOwnerId = 12345678;

// ---- tagged and plain blocks ----

LayerStatus HostAllocTagged(uint64_t size, ULONG tag, void** out);
LayerStatus HostFree(void* block);

// Block record of HostAllocBlock: {size, tag, flags (bit 0 zero fill), block}.
struct HostBlockRecord {
    uint64_t size;
    ULONG tag;
    ULONG flags;
    void* block;
};
LayerStatus HostAllocBlock(HostBlockRecord* record);
// Frees the block in the record's first field when set and clears it.
LayerStatus HostFreeBlock(void** record);

// The plain heap pair (client kind 4).
LayerStatus HostAllocZeroed(uint64_t size, ULONG tag, void** out);
LayerStatus HostFreeZeroed(void* block);

// Reallocation: a new zero-filled block of `new_size`, the first `keep`
// bytes copied (at most the new size), the old block freed. On failure the
// old block stays valid, *out is null and the result is 3.
LayerStatus HostRealloc(void* old_block, uint64_t keep, uint64_t new_size, void** out);
LayerStatus HostReallocPlain(void* old_block, uint64_t keep, uint64_t new_size, void** out);
LayerStatus CtxRealloc(LayerContext* ctx, void* old_block, uint64_t keep, uint64_t new_size, void** out);

// Growable arrays: grows *array by `add` elements of `element_size` bytes,
// keeping the first *count elements, and adds `add` to *count. 3 when out
// of memory, when the new size is 0 on an empty array, or when the size
// does not fit the heap's 32-bit size (array and count unchanged).
LayerStatus HostGrowArray(void** array, ULONG* count, ULONG add, ULONG element_size);
LayerStatus HostGrowArrayPlain(void** array, ULONG* count, ULONG add, ULONG element_size);
LayerStatus CtxGrowArray(LayerContext* ctx, void** array, ULONG* count, ULONG add, ULONG element_size);

// Per-context blocks: the plain pair for client kind 4, else the heap pair.
LayerStatus CtxAlloc(LayerContext* ctx, uint64_t size, ULONG tag, void** out);
LayerStatus CtxFree(LayerContext* ctx, void* block);

// ---- typed blocks ----

constexpr ULONG kTypedBlockKinds = 21;  // kinds 0..20
constexpr ULONG kTypedBlockMarker = 0xDEADBEEF;

enum TypedBlockKind : ULONG {
    kTypedCmdBuf0 = 0,
    kTypedCmdBuf1 = 1,
    kTypedHwInfo = 2,
    kTypedAdapterRecord = 5,
    kTypedKind6 = 6,
    kTypedSurfaceMemory = 8,
    kTypedHalRows = 10,
    kTypedLimits = 11,
    kTypedKind12 = 12,
    kTypedBlockPool = 13,
};

// Record a kind-8 descriptor points to; it receives the descriptor's size.
struct TypedBlockTarget {
    ULONG size;
};
// Descriptor of a kind-8 block (surface memory).
struct TypedBlockDescriptor {
    ULONG size;                // first word: the block's size
    ULONG marker;              // receives kTypedBlockMarker
    void* block;               // receives the block
    TypedBlockTarget* target;  // receives the size (may be null)
};

struct TypedBlockRequest {
    ULONG kind;
    ULONG size;
    ULONG tag;
    TypedBlockDescriptor* descriptor;  // kind 8 only, may be null
    void** out;
};
struct TypedBlockFree {
    ULONG kind;
    void** block;  // the field holding the block; cleared
};

struct TypedBlockStats {
    ULONG count;
    void* last_block;
    ULONG marker;
};

// 0, or 7 when the block cannot be allocated (*out cleared), the kind is
// out of range or the size is 0.
LayerStatus CtxAllocTypedBlock(LayerContext* ctx, TypedBlockRequest* request);
// 1 when the block is null; else frees it, clears the field, 0.
LayerStatus CtxFreeTypedBlock(LayerContext* ctx, TypedBlockFree* request);
// A copy of the statistics entry of `kind` (zeros for an unknown kind).
TypedBlockStats TypedBlockStatsOf(ULONG kind);
// Forgets the statistics as if no typed block had been allocated (tests).
void TypedBlockStatsReset();

// ---- small blocks and constant helpers ----

LayerStatus HostAllocCell(void** out);   // 8 bytes
LayerStatus HostFreeIfSet(void* block);
LayerStatus HostAllocSmall(void** out);  // 32 bytes

// Reads and rewrites the object's first byte under a fault guard: 1 when
// that works or the pointer is null, 0 when the object cannot be touched.
ULONG CtxTouchObject(void* object);

ULONG HostGetOwnerId();
ULONG_PTR HostReturnArgument(ULONG value);
// 1 when both are nonzero, else 8.
ULONG CtxCheckPair(const void* pointer, ULONG flag);
LayerStatus CtxNoOp(LayerContext* ctx);
LayerStatus CtxPreCheck(LayerContext* ctx);
// Constant stubs of the operation rows.
ULONG HostReturnOne();
ULONG HostReturnZero();
ULONG HostStoreOne(ULONG* out);
void HostDoNothing();
