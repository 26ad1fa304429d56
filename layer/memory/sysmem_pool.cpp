// System-memory blocks, the block pool and the executable-memory wrappers.
#include "layer/memory/sysmem_pool.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "layer/core/host_requests.h"
#include "layer/core/host_services.h"
#include "layer/core/layer_context.h"
#include "layer/core/mem_alloc.h"
#include "platform/win32/win32.h"

namespace {

std::atomic<SysMemReservationFn> g_reservation_notify{nullptr};

void Notify(LayerContext* ctx, ULONG event) {
    if (SysMemReservationFn fn = g_reservation_notify.load()) fn(ctx, event);
}

}  // namespace

void SysMemInstallReservationNotify(SysMemReservationFn fn) { g_reservation_notify.store(fn); }

namespace {

std::atomic<SysMemAllocateFn> g_fallback_allocate{nullptr};
std::atomic<SysMemFreeFn> g_fallback_free{nullptr};

// Pools live in host records that several contexts share; one lock keeps
// their entries consistent.
std::mutex& PoolLock() {
    // Released with the library (a driver the runtime unloads leaves nothing).
    static std::mutex state;
    return state;
}

// Pool block request (0x2325C0, 72 bytes) and block release (0x2325C4 and
// the reserve releases, the first 64 bytes of the same form).
struct PoolBlockRequest {
    uint64_t handles[2];  // +0, +8
    ULONG pages;          // +16
    ULONG reserved20;
    uint64_t base;        // +24
    uint64_t cpu;         // +32
    uint64_t cpu_copy;    // +40
    ULONG word48;         // +48
    ULONG reserved52;
    ULONG size;           // +56
    ULONG reserved60;
    UCHAR map_process;    // +64 (72-byte form): 1 = map into the calling process
    UCHAR reserved65[7];
};
static_assert(sizeof(PoolBlockRequest) == kHostNull72Bytes);
static_assert(offsetof(PoolBlockRequest, pages) == 16 && offsetof(PoolBlockRequest, base) == 24);
static_assert(offsetof(PoolBlockRequest, cpu) == 32 && offsetof(PoolBlockRequest, word48) == 48);
static_assert(offsetof(PoolBlockRequest, size) == 56 && offsetof(PoolBlockRequest, map_process) == 64);

ULONG_PTR HandleOf(LayerContext* ctx) { return CtxHostHandle(ctx); }

ULONG Send(ULONG_PTR host, ULONG code, void* record, ULONG size) {
    ULONG returned = 0;
    return HostServiceRequest(host, code, record, size, record, size, &returned);
}

ULONG SendRelease(ULONG_PTR host, const uint64_t handles[2], uint64_t base, uint64_t cpu, ULONG word48,
                  ULONG size) {
    PoolBlockRequest r = {};
    r.handles[0] = handles[0];
    r.handles[1] = handles[1];
    r.base = base;
    r.cpu = r.cpu_copy = cpu;
    r.word48 = word48;
    r.size = size;
    return Send(host, kHostReqNull64, &r, kHostNull64Bytes);
}

SysMemPool* PoolOf(const LayerContext* ctx) { return ctx && ctx->host_record ? ctx->host_record->pool : nullptr; }

bool PoolOn(const LayerContext* ctx) {
    const SysMemPool* pool = PoolOf(ctx);
    return pool && !pool->off;
}

ULONG UnitsOf(ULONG size) { return static_cast<ULONG>((uint64_t{size} + kSysMemUnitBytes - 1) / kSysMemUnitBytes); }

ULONG RunMask(ULONG position, ULONG units) {
    const uint64_t run = (uint64_t{1} << units) - 1;
    return static_cast<ULONG>(run << position);
}

// ---- pool internals (lock held) ----

SysMemPool* ReferenceLocked(LayerContext* ctx) {
    HostRecord* host = ctx ? ctx->host_record : nullptr;
    if (!host) return nullptr;
    if (!host->pool) {
        void* block = nullptr;
        if (HostAllocTagged(sizeof(SysMemPool), kTagBlockPool, &block) != kLayerOk || !block) return nullptr;
        host->pool = static_cast<SysMemPool*>(block);
    }
    // The context's field says whether it holds one use of the pool.
    if (ctx->sys_mem_pool != host->pool) {
        ++host->pool->use_count;
        ctx->sys_mem_pool = host->pool;
    }
    return host->pool;
}

LONG FindEntryLocked(LayerContext* ctx, SysMemPool* pool) {
    for (ULONG i = 0; i < pool->count; ++i) {
        if (pool->entries[i].cpu == 0) return static_cast<LONG>(i);
    }
    if (pool->count < pool->capacity) return static_cast<LONG>(pool->count++);
    const uint64_t grown = uint64_t{pool->capacity} + pool->capacity / 2 + 100;
    if (grown * sizeof(SysMemPoolEntry) > 0x7FFFFFFF) return -1;
    void* array = nullptr;
    TypedBlockRequest req = {kTypedBlockPool, static_cast<ULONG>(grown * sizeof(SysMemPoolEntry)), kTagBlockPool,
                             nullptr, &array};
    if (CtxAllocTypedBlock(ctx, &req) != kLayerOk || !array) return -1;
    if (pool->entries) {
        std::memcpy(array, pool->entries, pool->capacity * sizeof(SysMemPoolEntry));
        void* old = pool->entries;
        TypedBlockFree free_req = {kTypedBlockPool, &old};
        CtxFreeTypedBlock(ctx, &free_req);
    }
    pool->entries = static_cast<SysMemPoolEntry*>(array);
    const ULONG index = pool->capacity;
    pool->capacity = static_cast<ULONG>(grown);
    pool->count = index + 1;
    return static_cast<LONG>(index);
}

void ClearBlock(SysMemBlock* block) {
    block->cpu = block->base = 0;
    block->size = 0;
    block->handles[0] = block->handles[1] = 0;
}

void TakeUnits(SysMemPoolEntry& e, ULONG index, ULONG position, ULONG units, ULONG size, SysMemBlock* block) {
    e.free_units -= units;
    e.free_mask &= ~RunMask(position, units);
    block->cpu = e.cpu + uint64_t{position} * kSysMemUnitBytes;
    block->base = e.base + uint64_t{position} * kSysMemUnitBytes;
    block->size = size;
    block->block_class = kSysMemClassPool;
    block->pool_index = index;
    block->handles[0] = e.handles[0];
    block->handles[1] = e.handles[1];
    block->word16 = 0;
}

// Gives a descriptor's units back; false when the descriptor does not name
// units of a live entry that are in use.
bool FreeUnitsLocked(HostRecord* host, SysMemBlock* block) {
    SysMemPool* pool = host ? host->pool : nullptr;
    if (!pool || block->pool_index >= pool->count || block->size == 0) return false;
    SysMemPoolEntry& e = pool->entries[block->pool_index];
    if (e.cpu == 0 || block->cpu < e.cpu || block->cpu - e.cpu >= kSysMemPoolBlockBytes) return false;
    const ULONG position = static_cast<ULONG>((block->cpu - e.cpu) / kSysMemUnitBytes);
    const ULONG units = UnitsOf(block->size);
    if (units == 0 || position + units > kSysMemPoolUnits) return false;
    const ULONG run = RunMask(position, units);
    if (e.free_mask & run) return false;  // already free
    e.free_units += units;
    e.free_mask |= run;
    if (e.free_units >= kSysMemPoolUnits) {
        SendRelease(host->service_handle, e.handles, e.base, e.cpu, 0, e.pages * kSysMemPageBytes);
        e = SysMemPoolEntry{};
        std::memset(block, 0, sizeof(*block));
    }
    return true;
}

void ReleasePoolLocked(LayerContext* ctx, HostRecord* host, SysMemPool* pool) {
    for (ULONG i = 0; i < pool->count; ++i) {
        SysMemPoolEntry& e = pool->entries[i];
        if (e.cpu) SendRelease(host->service_handle, e.handles, e.base, e.cpu, 0, e.pages * kSysMemPageBytes);
    }
    if (pool->entries) {
        void* old = pool->entries;
        TypedBlockFree free_req = {kTypedBlockPool, &old};
        CtxFreeTypedBlock(ctx, &free_req);
    }
    HostFree(pool);
    host->pool = nullptr;
}

ULONG ClassOfType(ULONG type) {
    switch (type) {
    case 0: return kSysMemClassHost;
    case 1: return kSysMemClassPool;
    case 2: return 0x80000004u;
    case 3: return kSysMemClassPages;
    default: return kSysMemClassReserved;
    }
}

}  // namespace

// ---- allocation and release ----

void SysMemSetFallbacks(SysMemAllocateFn allocate, SysMemFreeFn free) {
    g_fallback_allocate.store(allocate);
    g_fallback_free.store(free);
}

void SysMemSetFreeRoutine(LayerContext* ctx, const SysMemFreeRoutine* record) {
    if (!ctx || !record) return;
    ctx->sysmem_free_value = record->value;
    ctx->sysmem_free_routine = record->routine;
}

void* SysMemAllocBlock(LayerContext* ctx, ULONG size, ULONG block_class, SysMemBlock* block) {
    if (!block || size == 0) return nullptr;
    void* p = nullptr;
    if (HostAllocTagged(size, kTagBlockPool, &p) != kLayerOk || !p) return nullptr;
    block->cpu = block->base = reinterpret_cast<uintptr_t>(p);
    block->size = size;
    const ULONG cls = block_class & 0xF;
    block->block_class = cls == kSysMemClassReserved ? 0 : cls;
    // The block is the layer's own: its release frees it to the layer heap.
    block->word16 = reinterpret_cast<uintptr_t>(p);
    return p;
}

void SysMemReleaseBlock(LayerContext* ctx, SysMemBlock* block) {
    if (!block) return;
    const ULONG_PTR host = HandleOf(ctx);
    void* own = reinterpret_cast<void*>(static_cast<uintptr_t>(block->word16));
    if (block->type == 4 && PoolOn(ctx)) {
        if (block->block_class == kSysMemClassPool) SysMemUnreserve(ctx, block);
        if (own) HostFree(own);
        block->word16 = 0;
        block->cpu = block->base = 0;
        block->size = 0;
        return;
    }
    if (own) {
        // A block of the layer heap goes back there; no host request names it.
        HostFree(own);
        block->word16 = 0;
        block->cpu = block->base = 0;
        block->size = 0;
        return;
    }
    switch (block->block_class) {
    case kSysMemClassPool: {
        bool pooled = false;
        if (PoolOn(ctx) && block->size >= 1 && block->size <= kSysMemPoolBlockBytes && ctx->host_mode != kHostModeWddm) {
            std::lock_guard<std::mutex> lock(PoolLock());
            pooled = FreeUnitsLocked(ctx->host_record, block);
        }
        if (!pooled) SendRelease(host, block->handles, block->base, block->cpu, block->word32, block->size);
        break;
    }
    case kSysMemClassPages: {
        HostPageBlockRequest r = {};
        r.block = r.block_copy = reinterpret_cast<void*>(static_cast<uintptr_t>(block->cpu));
        Send(host, kHostReqFreePages, &r, sizeof(r));
        break;
    }
    case kSysMemClassHost:
        if (ctx && ctx->sysmem_free_routine) {
            ctx->sysmem_free_routine(ctx->sysmem_free_value, block->handles[0], block->handles[1]);
        }
        break;
    default: return;
    }
    block->size = 0;
    block->cpu = block->base = 0;
}

LayerStatus SysMemAllocate(LayerContext* ctx, SysMemRequest* request) {
    if (!request || !request->block) return kLayerOutOfMemory;
    const ULONG r = HostAllocate(ctx, request);
    if (r != kSysMemNotImplemented) return r == 0 ? kLayerOk : kLayerNoSpace;
    if (SysMemAllocateFn fallback = g_fallback_allocate.load()) return fallback(ctx, request);

    SysMemBlock* block = request->block;
    std::memset(block, 0, sizeof(*block));
    const ULONG alignment = request->alignment ? request->alignment : 1;
    if (request->type >= kSysMemTypes || (alignment & (alignment - 1)) != 0 ||
        uint64_t{request->size} + alignment - 1 > 0xFFFFFFFFu || request->size == 0) {
        request->block = nullptr;
        return kLayerOutOfMemory;
    }
    const ULONG padded = request->size + alignment - 1;
    block->type = request->type;
    block->alignment = alignment;
    if (request->type == 0) block->type0_value = request->type0_value;
    if (!SysMemAllocBlock(ctx, padded, ClassOfType(request->type), block)) {
        request->block = nullptr;
        return kLayerNoSpace;
    }
    const uint64_t aligned = (block->base + alignment - 1) & ~uint64_t{alignment - 1};
    request->aligned_base = aligned;
    request->aligned_cpu = block->cpu + (aligned - block->base);
    request->padded_size = padded;
    return kLayerOk;
}

LayerStatus SysMemFree(LayerContext* ctx, SysMemBlock* block) {
    const ULONG r = HostDeallocate(ctx, block);
    if (r != kSysMemNotImplemented) return r == 0 ? kLayerOk : kLayerBadRequest;
    if (SysMemFreeFn fallback = g_fallback_free.load()) return fallback(ctx, block);
    if (!block) return kLayerOutOfMemory;
    SysMemReleaseBlock(ctx, block);
    std::memset(block, 0, sizeof(*block));
    return kLayerOk;
}

// ---- the block pool ----

LONG FindBitRun(ULONG word, ULONG n) {
    if (n == 0 || n > 32) return -1;
    const ULONG run = static_cast<ULONG>((uint64_t{1} << n) - 1);
    for (ULONG p = 0; p + n <= 32; ++p) {
        if (((word >> p) & run) == run) return static_cast<LONG>(p);
    }
    return -1;
}

void* SysMemPoolAlloc(LayerContext* ctx, ULONG size, SysMemBlock* block) {
    if (!block) return nullptr;
    ClearBlock(block);
    // The pool serves blocks of up to one 64 KB pool block.
    if (!ctx || size == 0 || size > kSysMemPoolBlockBytes) return nullptr;
    std::lock_guard<std::mutex> lock(PoolLock());
    SysMemPool* pool = ReferenceLocked(ctx);
    if (!pool || pool->off) return nullptr;
    const ULONG units = UnitsOf(size);
    const ULONG owner = HostGetOwnerId();
    for (ULONG i = 0; i < pool->count; ++i) {
        SysMemPoolEntry& e = pool->entries[i];
        if (!e.cpu || e.free_units < units || e.owner != owner) continue;
        const LONG position = FindBitRun(e.free_mask, units);
        if (position < 0) continue;
        TakeUnits(e, i, static_cast<ULONG>(position), units, size, block);
        return reinterpret_cast<void*>(static_cast<uintptr_t>(block->cpu));
    }
    const LONG index = FindEntryLocked(ctx, pool);
    if (index < 0) return nullptr;
    PoolBlockRequest r = {};
    r.pages = kSysMemPoolBlockBytes / kSysMemPageBytes;  // one pool block: 16 pages
    r.map_process = 1;
    if (Send(HandleOf(ctx), kHostReqNull72, &r, kHostNull72Bytes) != kHostReqServed || r.cpu == 0) return nullptr;
    SysMemPoolEntry& e = pool->entries[index];
    e.base = r.base;
    e.cpu = r.cpu;
    e.pages = r.pages;
    e.owner = owner;
    e.handles[0] = r.handles[0];
    e.handles[1] = r.handles[1];
    e.free_units = kSysMemPoolUnits;
    e.free_mask = 0xFFFFFFFFu;
    TakeUnits(e, static_cast<ULONG>(index), 0, units, size, block);
    return reinterpret_cast<void*>(static_cast<uintptr_t>(block->cpu));
}

ULONG SysMemPoolFreeUnits(HostRecord* host, SysMemBlock* block) {
    if (!host || !block) return 1;
    std::lock_guard<std::mutex> lock(PoolLock());
    FreeUnitsLocked(host, block);
    return 1;
}

LONG SysMemPoolFindEntry(LayerContext* ctx) {
    std::lock_guard<std::mutex> lock(PoolLock());
    SysMemPool* pool = PoolOf(ctx);
    return pool ? FindEntryLocked(ctx, pool) : -1;
}

ULONG SysMemPoolReference(LayerContext* ctx) {
    std::lock_guard<std::mutex> lock(PoolLock());
    ReferenceLocked(ctx);
    return 1;
}

ULONG SysMemPoolRelease(LayerContext* ctx) {
    if (!ctx || !ctx->sys_mem_pool) return 1;
    std::lock_guard<std::mutex> lock(PoolLock());
    SysMemPool* pool = ctx->sys_mem_pool;
    ctx->sys_mem_pool = nullptr;
    HostRecord* host = ctx->host_record;
    if (!host || host->pool != pool) return 1;
    if (pool->use_count > 0) --pool->use_count;
    if (pool->use_count > 0) return 1;
    ReleasePoolLocked(ctx, host, pool);
    return 1;
}

LayerStatus SysMemPoolCreate(LayerContext*, SysMemPool**) { return kLayerOk; }

LayerStatus SysMemPoolDestroy(LayerContext* ctx, SysMemPool** pool) {
    if (ctx && pool && *pool == ctx->sys_mem_pool) SysMemPoolRelease(ctx);
    if (pool) *pool = nullptr;
    return kLayerOk;
}

ULONG SysMemReserve(LayerContext* ctx, SysMemBlock* block) {
    if (!block) return 0;
    if (Send(HandleOf(ctx), kHostReqPool995, block, sizeof(*block)) != kHostReqServed) return 0;
    Notify(ctx, kSysMemReserved);
    block->block_class = kSysMemClassPool;
    return 1;
}

ULONG SysMemUnreserve(LayerContext* ctx, SysMemBlock* block) {
    if (!block) return 0;
    if (Send(HandleOf(ctx), kHostReqPool996, block, sizeof(*block)) != kHostReqServed) return 0;
    Notify(ctx, kSysMemReleased);
    block->block_class = kSysMemClassReserved;
    return 1;
}

LayerStatus SysMemQueryPooling(LayerContext*, ULONG* out) {
    if (out) *out = 1;
    return kLayerOk;
}

ULONG SysMemStub1() { return kLayerFailed; }
ULONG SysMemStub2() { return kLayerFailed; }
ULONG SysMemStub3() { return kLayerFailed; }

// ---- executable memory ----

// Generated code gets two views of its pages: the address handed out is the
// writable one; the code runs from ExecMemoryExecutableOf(address). No page
// is writable and executable at once.
ULONG HostAllocExecutable(LayerContext*, ULONG size, ULONG, void** address, HANDLE* heap) {
    if (address) *address = nullptr;
    if (heap) *heap = nullptr;
    if (size == 0) return 0;
    if (!address || !heap) return kLayerMissingPointer;
    HANDLE process_heap = GetProcessHeap();
    if (!process_heap) return GetLastError();
    ExecMemory mem = {};
    if (!ExecMemoryAlloc(size, &mem)) return kLayerMissingPointer;
    *heap = process_heap;
    *address = mem.writable;
    return 0;
}

ULONG HostFreeExecutable(LayerContext*, void* address, HANDLE heap) {
    if (!address && !heap) return kHostFreeNothing;
    if (!address) return 0;
    ExecMemory mem = {address, nullptr, 0};
    return ExecMemoryFree(&mem) ? 0 : GetLastError();
}
