// System memory that the chip reads (surfaces, vertex and index buffers,
// video buffers, staging copies): runtime allocations on a WDDM host, with
// the layer's own heap blocks and host block requests as the fallback, and a
// pool of 64 KB blocks cut into 32 units of 2 KB for small blocks of the
// older driver model. Also the executable-memory wrappers of the vertex
// machine.
#pragma once
#include <cstddef>
#include <cstdint>
#include "layer/core/layer_status.h"
#include "platform/base/types.h"

struct LayerContext;
struct HostRecord;

// Block classes.
constexpr ULONG kSysMemClassPages = 1;    // page block of the host (0x232624 to release)
constexpr ULONG kSysMemClassHost = 2;     // freed by the registered class-2 routine
constexpr ULONG kSysMemClassPool = 4;     // pool units or a host block (0x2325C4 to release)
constexpr ULONG kSysMemClassReserved = 8;

constexpr ULONG kSysMemTypes = 5;          // request types 0..4
constexpr ULONG kSysMemNotImplemented = 120;  // the host's "not implemented" answer

// Block descriptor (88 bytes in both trees), owned by the caller.
struct SysMemBlock {
    uint64_t cpu;          // +0 CPU address of the block
    uint64_t base;         // +8 base address of the block
    uint64_t word16;       // +16
    ULONG size;            // +24 bytes
    ULONG block_class;     // +28 1, 2, 4 or 8
    ULONG word32;          // +32
    ULONG type;            // +36 request type
    ULONG alignment;       // +40
    ULONG type0_value;     // +44
    ULONG pool_index;      // +48 pool entry index
    ULONG reserved52;
    uint64_t handles[2];   // +56 handle words of the block
    ULONG request_word;    // +72 sent with block requests
    ULONG reserved76[3];
};
static_assert(sizeof(SysMemBlock) == 88);
static_assert(offsetof(SysMemBlock, size) == 24 && offsetof(SysMemBlock, pool_index) == 48);
static_assert(offsetof(SysMemBlock, handles) == 56 && offsetof(SysMemBlock, request_word) == 72);

struct SurfaceObject;
struct SurfCreateDesc;

// What the placement of a surface adds to a runtime allocation: the
// layer's 72-byte request record (the head of the allocation private
// data), the runtime resource it belongs to, the surface and its create
// description.
constexpr ULONG kSysMemRequestRecordBytes = 72;
struct SysMemSurfaceAllocation {
    uint8_t record[kSysMemRequestRecordBytes];
    uint64_t runtime_resource;
    SurfaceObject* surface;
    const SurfCreateDesc* description;
};

// Allocation request, filled by the caller.
struct SysMemRequest {
    ULONG type;            // 0..4
    ULONG type0_value;
    ULONG size;            // bytes
    ULONG alignment;       // a power of two
    ULONG padded_size;     // out: size + alignment - 1
    uint64_t aligned_cpu;  // out
    uint64_t aligned_base; // out
    SysMemBlock* block;    // the caller's descriptor
    // Set when the block is the memory of a surface (null otherwise).
    const SysMemSurfaceAllocation* surface = nullptr;
};

// Pool entry (64 bytes): one 64 KB block of 32 units.
struct SysMemPoolEntry {
    uint64_t base;         // +0
    uint64_t cpu;          // +8 0 = entry free
    ULONG pages;           // +16 4 KB pages, a multiple of 16
    ULONG free_units;      // +20
    ULONG free_mask;       // +24 bit set = unit free
    ULONG reserved28;
    uint64_t handles[2];   // +32
    ULONG owner;           // +48
    ULONG reserved52[3];
};
static_assert(sizeof(SysMemPoolEntry) == 64);

constexpr ULONG kSysMemUnitBytes = 2048;
constexpr ULONG kSysMemPoolUnits = 32;
constexpr ULONG kSysMemPoolBlockBytes = kSysMemUnitBytes * kSysMemPoolUnits;  // 64 KB
constexpr ULONG kSysMemPageBytes = 4096;
constexpr ULONG kSysMemPoolPageGrain = 16;

// The pool, kept in the host record.
struct SysMemPool {
    ULONG use_count;
    ULONG capacity;
    ULONG count;
    SysMemPoolEntry* entries;  // typed block (kind 13)
    ULONG off;                 // nonzero: the pool is off
};

// Told of every block reserved (event kSysMemReserved) and released
// (kSysMemReleased) through the reserve requests. The adapter rows install
// their slot-9 entry here, so this folder needs nothing of theirs.
constexpr ULONG kSysMemReserved = 0;
constexpr ULONG kSysMemReleased = 1;
using SysMemReservationFn = LayerStatus (*)(LayerContext* ctx, ULONG event);
void SysMemInstallReservationNotify(SysMemReservationFn fn);

// Fallback routines a host registers for hosts that answer 120.
using SysMemAllocateFn = LayerStatus (*)(LayerContext* ctx, SysMemRequest* request);
using SysMemFreeFn = LayerStatus (*)(LayerContext* ctx, SysMemBlock* block);
// Frees a class-2 block by its two handle words.
using SysMemClass2FreeFn = void (*)(ULONG_PTR value, uint64_t handle0, uint64_t handle1);
struct SysMemFreeRoutine {
    ULONG_PTR value;
    SysMemClass2FreeFn routine;
};

// ---- allocation and release ----

// 0, 3 (no request or no descriptor, bad type) or kLayerNoSpace (the
// runtime refused, or no block of the layer's own heap could be made).
// SysMemFree: 0, 3, or kLayerBadRequest when the runtime refused the release.
LayerStatus SysMemAllocate(LayerContext* ctx, SysMemRequest* request);
LayerStatus SysMemFree(LayerContext* ctx, SysMemBlock* block);
void SysMemSetFallbacks(SysMemAllocateFn allocate, SysMemFreeFn free);
void SysMemSetFreeRoutine(LayerContext* ctx, const SysMemFreeRoutine* record);
void* SysMemAllocBlock(LayerContext* ctx, ULONG size, ULONG block_class, SysMemBlock* block);
void SysMemReleaseBlock(LayerContext* ctx, SysMemBlock* block);

// ---- the block pool ----

void* SysMemPoolAlloc(LayerContext* ctx, ULONG size, SysMemBlock* block);
ULONG SysMemPoolFreeUnits(HostRecord* host, SysMemBlock* block);
LONG SysMemPoolFindEntry(LayerContext* ctx);
ULONG SysMemPoolReference(LayerContext* ctx);
ULONG SysMemPoolRelease(LayerContext* ctx);
// Creation creates nothing (the pool lives in the host record): 0.
LayerStatus SysMemPoolCreate(LayerContext* ctx, SysMemPool** out);
// Releases one use of the pool and clears *pool. 0.
LayerStatus SysMemPoolDestroy(LayerContext* ctx, SysMemPool** pool);

ULONG SysMemReserve(LayerContext* ctx, SysMemBlock* block);
ULONG SysMemUnreserve(LayerContext* ctx, SysMemBlock* block);

// Lowest position of n consecutive set bits of `word`, or -1.
LONG FindBitRun(ULONG word, ULONG n);
LayerStatus SysMemQueryPooling(LayerContext* ctx, ULONG* out);
ULONG SysMemStub1();
ULONG SysMemStub2();
ULONG SysMemStub3();

// ---- executable memory ----

constexpr ULONG kHostFreeNothing = 8255;
ULONG HostAllocExecutable(LayerContext* ctx, ULONG size, ULONG unused, void** address, HANDLE* heap);
ULONG HostFreeExecutable(LayerContext* ctx, void* address, HANDLE heap);
