// System-memory blocks and the block pool.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "layer/core/host_requests.h"
#include "layer/core/host_services.h"
#include "layer/core/layer_context.h"
#include "layer/memory/sysmem_pool.h"
#include "platform/base/alloc.h"
#include "platform/base/fault.h"
#include "platform/win32/win32.h"
#include "tools/layer_host/fake_host.h"

namespace {

// The host's side of the pool: 0x2325C0 hands out 64 KB blocks (from the
// allocation tracker), 0x2325C4 takes them back; every request is logged.
struct PoolHost {
    std::vector<ULONG> codes;
    std::map<uint64_t, void*> blocks;  // CPU address -> block
    std::vector<uint64_t> released;
    bool refuse_blocks = false;
    ULONG allocate_answer = kSysMemNotImplemented;
    int allocate_calls = 0;
    ULONG reserve_answer = 0;
};
PoolHost g_pool;
HostServices g_services;

ULONG Request(ULONG_PTR, ULONG code, const void* in, ULONG in_size, void* out, ULONG out_size, ULONG*) {
    g_pool.codes.push_back(code);
    auto* rec = static_cast<UCHAR*>(out);
    if (code == kHostReqNull72) {
        if (in_size != 72 || out_size != 72 || g_pool.refuse_blocks) return 1;
        ULONG pages = 0;
        std::memcpy(&pages, rec + 16, 4);
        void* block = plat::TrackedAlloc(pages * 4096u, plat::MakeTag("pool"), "pool");
        const uint64_t cpu = reinterpret_cast<uintptr_t>(block);
        const uint64_t base = 0x10000000 + g_pool.blocks.size() * 0x10000;
        const uint64_t handle = 0xA0 + g_pool.blocks.size();
        std::memcpy(rec + 0, &handle, 8);
        std::memcpy(rec + 24, &base, 8);
        std::memcpy(rec + 32, &cpu, 8);
        g_pool.blocks[cpu] = block;
        return 0;
    }
    if (code == kHostReqNull64) {
        if (in_size != 64) return 1;
        uint64_t cpu = 0;
        std::memcpy(&cpu, static_cast<const UCHAR*>(in) + 32, 8);
        g_pool.released.push_back(cpu);
        auto it = g_pool.blocks.find(cpu);
        if (it != g_pool.blocks.end()) {
            plat::TrackedFree(it->second);
            g_pool.blocks.erase(it);
        }
        return 0;
    }
    if (code == kHostReqPool995 || code == kHostReqPool996) return g_pool.reserve_answer;
    return 1;
}

ULONG Allocate(LayerContext*, SysMemRequest*) {
    ++g_pool.allocate_calls;
    return g_pool.allocate_answer;
}
ULONG Deallocate(LayerContext*, SysMemBlock*) { return g_pool.allocate_answer; }

class SysMem : public ::testing::Test {
protected:
    void SetUp() override {
        fake::Reset();
        g_pool = PoolHost{};
        g_services = *HostGetServices();
        g_services.ServiceRequest = Request;
        g_services.Allocate = Allocate;
        g_services.Deallocate = Deallocate;
        HostInstallServices(&g_services);
        SysMemSetFallbacks(nullptr, nullptr);
        host.service_handle = 0x5150;
        ctx.host_record = &host;
        ctx.host_mode = 0;
        ctx.kind = 4;
    }
    void TearDown() override {
        SysMemPoolRelease(&ctx);
        EXPECT_EQ(host.pool, nullptr);
        EXPECT_EQ(plat::TrackedLiveCount(), 0u);
    }
    SysMemPoolEntry& Entry(ULONG i) { return host.pool->entries[i]; }

    HostRecord host{};
    LayerContext ctx{};
};

// ---- the pool ----

TEST_F(SysMem, RequestsTakeWholeUnitsOfOneBlock) {
    struct Case {
        ULONG size;
        ULONG units;
    };
    for (const Case c : {Case{1, 1}, Case{2048, 1}, Case{2049, 2}, Case{6000, 3}, Case{65536, 32}}) {
        SCOPED_TRACE(c.size);
        SysMemBlock block = {};
        void* p = SysMemPoolAlloc(&ctx, c.size, &block);
        ASSERT_NE(p, nullptr);
        const SysMemPoolEntry& e = Entry(block.pool_index);
        EXPECT_EQ(e.pages, 16u);
        EXPECT_EQ(e.free_units, 32u - c.units);
        EXPECT_EQ(block.size, c.size);
        EXPECT_EQ(block.block_class, kSysMemClassPool);
        EXPECT_EQ(block.handles[0], e.handles[0]);
        SysMemPoolFreeUnits(&host, &block);
    }
    EXPECT_EQ(g_pool.codes.size(), 10u);  // each case made and released one block
}

TEST_F(SysMem, UnitsAreHandedOutLowestRunFirstWithinABlock) {
    SysMemBlock a = {}, b = {}, c = {};
    ASSERT_NE(SysMemPoolAlloc(&ctx, 4096, &a), nullptr);   // units 0-1
    ASSERT_NE(SysMemPoolAlloc(&ctx, 2048, &b), nullptr);   // unit 2
    EXPECT_EQ(b.cpu, a.cpu + 4096);
    EXPECT_EQ(b.base, a.base + 4096);
    SysMemPoolFreeUnits(&host, &a);
    EXPECT_EQ(Entry(0).free_mask & 0x7u, 0x3u);
    ASSERT_NE(SysMemPoolAlloc(&ctx, 6144, &c), nullptr);   // three units: not in the hole of two
    EXPECT_EQ(c.cpu, a.cpu + 3 * 2048);
    EXPECT_EQ(g_pool.codes, std::vector<ULONG>{kHostReqNull72});
    SysMemPoolFreeUnits(&host, &b);
    SysMemPoolFreeUnits(&host, &c);
}

TEST_F(SysMem, FreeingTheLastUnitReleasesTheBlock) {
    SysMemBlock a = {}, b = {};
    ASSERT_NE(SysMemPoolAlloc(&ctx, 2048, &a), nullptr);
    ASSERT_NE(SysMemPoolAlloc(&ctx, 30000, &b), nullptr);
    const uint64_t cpu = Entry(0).cpu;
    SysMemPoolFreeUnits(&host, &a);
    EXPECT_TRUE(g_pool.released.empty());
    SysMemPoolFreeUnits(&host, &b);
    ASSERT_EQ(g_pool.released.size(), 1u);
    EXPECT_EQ(g_pool.released[0], cpu);
    EXPECT_EQ(g_pool.codes.back(), kHostReqNull64);
    EXPECT_EQ(Entry(0).cpu, 0u);  // the entry is free again
    EXPECT_EQ(b.cpu, 0u);         // and the descriptor cleared
    EXPECT_EQ(b.size, 0u);
}

TEST_F(SysMem, AFullBlockMakesTheNextRequestTakeANewOne) {
    SysMemBlock full = {}, next = {};
    ASSERT_NE(SysMemPoolAlloc(&ctx, 65536, &full), nullptr);
    ASSERT_NE(SysMemPoolAlloc(&ctx, 100, &next), nullptr);
    EXPECT_EQ(next.pool_index, 1u);
    EXPECT_EQ(Entry(1).free_units, 31u);
    SysMemPoolFreeUnits(&host, &full);
    SysMemPoolFreeUnits(&host, &next);
}

TEST_F(SysMem, BadDescriptorsAndDoubleFreesChangeNothing) {
    SysMemBlock a = {};
    ASSERT_NE(SysMemPoolAlloc(&ctx, 2048, &a), nullptr);
    SysMemBlock copy = a;
    SysMemBlock wrong_index = a;
    wrong_index.pool_index = 7;
    SysMemBlock outside = a;
    outside.cpu += 65536;
    SysMemBlock too_long = a;
    too_long.cpu += 31 * 2048;
    too_long.size = 4096;
    for (SysMemBlock* bad : {&wrong_index, &outside, &too_long}) SysMemPoolFreeUnits(&host, bad);
    EXPECT_EQ(Entry(0).free_units, 31u);
    SysMemPoolFreeUnits(&host, &a);
    SysMemPoolFreeUnits(&host, &copy);  // the block is gone: nothing happens
    EXPECT_EQ(g_pool.released.size(), 1u);
}

// Freeing a block twice while another block lives in the same entry: the
// second free finds its units free already, so the entry is not released
// under the live block (whose memory stays writable).
TEST_F(SysMem, ADoubleFreeBesideALiveBlockKeepsTheEntry) {
    SysMemBlock a = {}, b = {};
    ASSERT_NE(SysMemPoolAlloc(&ctx, 2048, &a), nullptr);
    ASSERT_NE(SysMemPoolAlloc(&ctx, 60 * 1024, &b), nullptr);
    EXPECT_EQ(Entry(0).free_units, 1u);
    const SysMemBlock again = a;
    SysMemPoolFreeUnits(&host, &a);
    EXPECT_EQ(Entry(0).free_units, 2u);
    for (int i = 0; i < 30; ++i) {  // enough repeats to count every unit free
        SysMemBlock copy = again;
        SysMemPoolFreeUnits(&host, &copy);
    }
    EXPECT_EQ(Entry(0).free_units, 2u);
    EXPECT_TRUE(g_pool.released.empty());
    std::memset(reinterpret_cast<void*>(static_cast<uintptr_t>(b.cpu)), 0x5A, b.size);
    SysMemPoolFreeUnits(&host, &b);
    EXPECT_EQ(g_pool.released.size(), 1u);
}

TEST_F(SysMem, RequestsAboveOneBlockOrRefusedBlocksGetNothing) {
    SysMemBlock block = {};
    block.cpu = 1;
    EXPECT_EQ(SysMemPoolAlloc(&ctx, 65537, &block), nullptr);
    EXPECT_EQ(SysMemPoolAlloc(&ctx, 0, &block), nullptr);
    g_pool.refuse_blocks = true;
    EXPECT_EQ(SysMemPoolAlloc(&ctx, 100, &block), nullptr);
    EXPECT_EQ(block.cpu, 0u);
    EXPECT_EQ(block.size, 0u);
}

TEST_F(SysMem, TheEntryArrayGrowsAndFreeEntriesAreReused) {
    std::vector<SysMemBlock> blocks(120);
    for (auto& b : blocks) ASSERT_NE(SysMemPoolAlloc(&ctx, 65536, &b), nullptr);
    EXPECT_EQ(host.pool->capacity, 100u + 50u + 100u);  // 0 -> 100 -> 250
    EXPECT_EQ(host.pool->count, 120u);
    SysMemPoolFreeUnits(&host, &blocks[5]);
    SysMemBlock again = {};
    ASSERT_NE(SysMemPoolAlloc(&ctx, 65536, &again), nullptr);
    EXPECT_EQ(again.pool_index, 5u);
    for (auto& b : blocks) SysMemPoolFreeUnits(&host, &b);
    SysMemPoolFreeUnits(&host, &again);
}

TEST_F(SysMem, TheLastReleaseOfThePoolReleasesEveryBlock) {
    LayerContext second{};
    second.host_record = &host;
    SysMemBlock a = {}, b = {};
    ASSERT_NE(SysMemPoolAlloc(&ctx, 65536, &a), nullptr);
    SysMemPoolReference(&second);
    SysMemPoolReference(&second);  // one use per context
    ASSERT_NE(SysMemPoolAlloc(&second, 100, &b), nullptr);
    EXPECT_EQ(host.pool->use_count, 2u);
    SysMemPool* field = ctx.sys_mem_pool;
    SysMemPoolDestroy(&ctx, &field);
    EXPECT_EQ(field, nullptr);
    ASSERT_NE(host.pool, nullptr);
    EXPECT_TRUE(g_pool.released.empty());
    SysMemPoolDestroy(&second, &second.sys_mem_pool);
    EXPECT_EQ(host.pool, nullptr);
    EXPECT_EQ(g_pool.released.size(), 2u);
    SysMemPoolDestroy(&second, &second.sys_mem_pool);  // nothing held: nothing happens
}

TEST(FindBitRun, FindsTheLowestRunOfSetBits) {
    struct Case {
        ULONG word;
        ULONG n;
        LONG position;
    };
    for (const Case c : {Case{0xFFFFFFFF, 32, 0}, Case{0xFFFFFFFF, 1, 0}, Case{0xFFFFFFF0, 3, 4},
                         Case{0x0000F0F3, 3, 4}, Case{0x0000F0F3, 2, 0}, Case{0x80000000, 1, 31},
                         Case{0x80000000, 2, -1}, Case{0x0, 1, -1}, Case{0xFFFFFFFF, 33, -1},
                         Case{0xFFFFFFFF, 0, -1}}) {
        SCOPED_TRACE(c.word);
        SCOPED_TRACE(c.n);
        EXPECT_EQ(FindBitRun(c.word, c.n), c.position);
    }
}

// ---- allocation and release ----

TEST_F(SysMem, TheRuntimeServesAllocationsWhenItCan) {
    SysMemBlock block = {};
    SysMemRequest req = {1, 0, 4096, 16};
    req.block = &block;
    for (const auto& [answer, result] : {std::pair{0u, kLayerOk}, std::pair{0x80004005u, kLayerNoSpace}}) {
        g_pool.allocate_answer = answer;
        EXPECT_EQ(SysMemAllocate(&ctx, &req), result);
        EXPECT_EQ(SysMemFree(&ctx, &block), result);
    }
    EXPECT_EQ(SysMemAllocate(&ctx, nullptr), kLayerOutOfMemory);
    req.block = nullptr;
    EXPECT_EQ(SysMemAllocate(&ctx, &req), kLayerOutOfMemory);
}

TEST_F(SysMem, NotImplementedFallsBackToAlignedBlocksOfTheLayerHeap) {
    struct Case {
        ULONG type;
        ULONG alignment;
        ULONG block_class;
    };
    for (const Case c : {Case{0, 4096, 2}, Case{1, 64, 4}, Case{2, 16, 4}, Case{3, 256, 1}, Case{4, 32, 0}}) {
        SCOPED_TRACE(c.type);
        SysMemBlock block = {};
        SysMemRequest req = {c.type, 0x77, 1000, c.alignment};
        req.block = &block;
        ASSERT_EQ(SysMemAllocate(&ctx, &req), kLayerOk);
        EXPECT_EQ(req.padded_size, 1000 + c.alignment - 1);
        EXPECT_EQ(req.aligned_base % c.alignment, 0u);
        EXPECT_GE(req.aligned_base, block.base);
        EXPECT_LE(req.aligned_base + 1000, block.base + block.size);
        EXPECT_EQ(req.aligned_cpu - block.cpu, req.aligned_base - block.base);
        EXPECT_EQ(block.block_class, c.block_class);
        EXPECT_EQ(block.type0_value, c.type == 0 ? 0x77u : 0u);
        EXPECT_EQ(plat::TrackedLiveCount(), 1u);
        ASSERT_EQ(SysMemFree(&ctx, &block), kLayerOk);
        EXPECT_EQ(plat::TrackedLiveCount(), 0u);  // back to the layer heap
        EXPECT_EQ(block.cpu, 0u);
    }
    EXPECT_TRUE(g_pool.codes.empty());  // no host request names a layer block
}

TEST_F(SysMem, BadFallbackRequestsAreRefused) {
    SysMemBlock block = {};
    SysMemRequest req = {5, 0, 100, 16};
    req.block = &block;
    EXPECT_EQ(SysMemAllocate(&ctx, &req), kLayerOutOfMemory);
    EXPECT_EQ(req.block, nullptr);
    req = {1, 0, 100, 24};  // not a power of two
    req.block = &block;
    EXPECT_EQ(SysMemAllocate(&ctx, &req), kLayerOutOfMemory);
    req = {1, 0, 0xFFFFFFF0u, 64};  // the padded size would wrap
    req.block = &block;
    EXPECT_EQ(SysMemAllocate(&ctx, &req), kLayerOutOfMemory);
    plat::FaultArm("alloc.heap", 1);
    req = {1, 0, 100, 16};
    req.block = &block;
    EXPECT_EQ(SysMemAllocate(&ctx, &req), kLayerNoSpace);
    EXPECT_EQ(req.block, nullptr);
    EXPECT_EQ(SysMemFree(&ctx, nullptr), kLayerOutOfMemory);
}

LayerStatus FallbackAllocate(LayerContext*, SysMemRequest*) { return 42; }
LayerStatus FallbackFree(LayerContext*, SysMemBlock*) { return 43; }

TEST_F(SysMem, RegisteredFallbacksServeWhatTheRuntimeDoesNot) {
    SysMemSetFallbacks(FallbackAllocate, FallbackFree);
    SysMemBlock block = {};
    SysMemRequest req = {1, 0, 100, 16};
    req.block = &block;
    EXPECT_EQ(SysMemAllocate(&ctx, &req), 42u);
    EXPECT_EQ(SysMemFree(&ctx, &block), 43u);
    SysMemSetFallbacks(nullptr, nullptr);
}

TEST_F(SysMem, HostBlocksAreReleasedByClass) {
    struct Case {
        ULONG block_class;
        ULONG host_mode;
        ULONG code;  // 0: none
    };
    // Class 4 of a WDDM host goes to the host even with the pool on.
    for (const Case c : {Case{4, 1, kHostReqNull64}, Case{1, 0, kHostReqFreePages}, Case{8, 0, 0}}) {
        SCOPED_TRACE(c.block_class);
        g_pool.codes.clear();
        SysMemPoolReference(&ctx);
        ctx.host_mode = c.host_mode;
        SysMemBlock block = {};
        block.cpu = block.base = 0x40000;
        block.size = 4096;
        block.block_class = c.block_class;
        block.type = 1;
        SysMemReleaseBlock(&ctx, &block);
        if (c.code) {
            ASSERT_EQ(g_pool.codes.size(), 1u);
            EXPECT_EQ(g_pool.codes[0], c.code);
            EXPECT_EQ(block.cpu, 0u);
            EXPECT_EQ(block.size, 0u);
        } else {
            EXPECT_TRUE(g_pool.codes.empty());
        }
    }
    ctx.host_mode = 0;
}

int g_class2_calls = 0;
uint64_t g_class2_handle = 0;
void Class2Free(ULONG_PTR value, uint64_t h0, uint64_t) {
    ++g_class2_calls;
    g_class2_handle = h0 + value;
}

TEST_F(SysMem, Class2BlocksGoToTheRegisteredRoutine) {
    const SysMemFreeRoutine routine = {5, Class2Free};
    SysMemSetFreeRoutine(nullptr, &routine);  // no context: ignored
    SysMemSetFreeRoutine(&ctx, &routine);
    SysMemBlock block = {};
    block.block_class = kSysMemClassHost;
    block.handles[0] = 0x100;
    block.cpu = 0x1000;
    g_class2_calls = 0;
    SysMemReleaseBlock(&ctx, &block);
    EXPECT_EQ(g_class2_calls, 1);
    EXPECT_EQ(g_class2_handle, 0x105u);
    EXPECT_EQ(block.cpu, 0u);
}

std::vector<ULONG> g_reservation_events;
LayerStatus RecordReservation(LayerContext*, ULONG event) {
    g_reservation_events.push_back(event);
    return kLayerOk;
}

TEST_F(SysMem, ReserveRequestsSetTheClassOnSuccessOnly) {
    g_reservation_events.clear();
    SysMemInstallReservationNotify(RecordReservation);
    SysMemBlock block = {};
    block.block_class = 8;
    g_pool.reserve_answer = 1;
    EXPECT_EQ(SysMemReserve(&ctx, &block), 0u);
    EXPECT_EQ(block.block_class, 8u);
    g_pool.reserve_answer = 0;
    EXPECT_EQ(SysMemReserve(&ctx, &block), 1u);
    EXPECT_EQ(block.block_class, kSysMemClassPool);
    EXPECT_EQ(SysMemUnreserve(&ctx, &block), 1u);
    EXPECT_EQ(block.block_class, kSysMemClassReserved);
    EXPECT_EQ(g_pool.codes, (std::vector<ULONG>{kHostReqPool995, kHostReqPool995, kHostReqPool996}));
    // The adapter row is told of the reservation and the release, not of the refusal.
    EXPECT_EQ(g_reservation_events, (std::vector<ULONG>{kSysMemReserved, kSysMemReleased}));
    SysMemInstallReservationNotify(nullptr);
    ULONG pooling = 0;
    EXPECT_EQ(SysMemQueryPooling(&ctx, &pooling), kLayerOk);
    EXPECT_EQ(pooling, 1u);
}

// ---- executable memory ----

TEST_F(SysMem, ExecutableMemoryHasAWritableViewAndAnExecutableOne) {
    void* address = reinterpret_cast<void*>(1);
    HANDLE heap = reinterpret_cast<HANDLE>(1);
    EXPECT_EQ(HostAllocExecutable(&ctx, 0, 0, &address, &heap), 0u);
    EXPECT_EQ(address, nullptr);
    EXPECT_EQ(heap, nullptr);
    ASSERT_EQ(HostAllocExecutable(&ctx, 100, 0, &address, &heap), 0u);
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(heap, GetProcessHeap());
    static_cast<UCHAR*>(address)[0] = 0xC3;
    const void* code = ExecMemoryExecutableOf(address);
    ASSERT_NE(code, nullptr);
    EXPECT_NE(code, address);
    EXPECT_EQ(static_cast<const UCHAR*>(code)[0], 0xC3);
    EXPECT_EQ(HostFreeExecutable(&ctx, address, heap), 0u);
    EXPECT_NE(HostFreeExecutable(&ctx, address, heap), 0u);  // the release of a freed region fails
    EXPECT_EQ(HostFreeExecutable(&ctx, nullptr, nullptr), kHostFreeNothing);
    plat::FaultArm("win32.ExecMemoryAlloc", 1);
    EXPECT_EQ(HostAllocExecutable(&ctx, 100, 0, &address, &heap), kLayerMissingPointer);
    EXPECT_EQ(heap, nullptr);
}

}  // namespace
