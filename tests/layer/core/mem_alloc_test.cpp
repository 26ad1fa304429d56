// The layer's allocators: tagged and plain blocks, reallocation, growable
// arrays with checked sizes, per-context pairs, typed blocks and the object
// touch check.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include "layer/core/host_services.h"
#include "layer/core/layer_context.h"
#include "layer/core/mem_alloc.h"
#include "platform/base/alloc.h"
#include "platform/base/fault.h"
#include "platform/base/platform_reset.h"
#include "platform/win32/win32.h"
#include "tests/support/layer_heap_test.h"

namespace {

// Counts which heap pair served each block, over the Direct3D host's heap.
int g_plain_allocs = 0, g_plain_frees = 0, g_heap_allocs = 0, g_heap_frees = 0;
// Counts the attempt before passing it on, so a failed allocation is counted too. The block still
// comes from the Direct3D host's heap.
void* CountAlloc(ULONG flags, ULONG size, ULONG tag) {
    ++g_heap_allocs;
    return kHostServicesD3d.HeapAlloc(flags, size, tag);
}
void CountFree(void* p) {
    ++g_heap_frees;
    kHostServicesD3d.HeapFree(p);
}
void* CountAllocPlain(ULONG size) {
    ++g_plain_allocs;
    return kHostServicesD3d.HeapAllocPlain(size);
}
// Counts calls, not successful frees: a pointer that the heap refuses still adds one, and
// `BlockRecordsAndThePlainPair` relies on that.
void CountFreePlain(void* p) {
    ++g_plain_frees;
    kHostServicesD3d.HeapFreePlain(p);
}

// Puts counting functions in front of both heap pairs, so a test can tell which pair an allocator
// used although both end in the same host's heap.
class MemTest : public nivra_test::LayerHeapTest {
protected:
    void SetUp() override {
        LayerHeapTest::SetUp();
        // A fatal assertion in the base `SetUp` only leaves that function, so its failure must be
        // tested here before the rest is set up.
        if (HasFatalFailure()) return;
        counting_ = kHostServicesD3d;
        counting_.HeapAlloc = CountAlloc;
        counting_.HeapFree = CountFree;
        counting_.HeapAllocPlain = CountAllocPlain;
        counting_.HeapFreePlain = CountFreePlain;
        HostInstallServices(&counting_);
        // Reset last, after the table is installed, so each test counts from zero and can use
        // exact numbers.
        g_plain_allocs = g_plain_frees = g_heap_allocs = g_heap_frees = 0;
    }
    void TearDown() override {
        // The counting table is a member of the fixture and dies with it, so the default table is
        // put back first. The heap goes next, and only then are the platform layers below it
        // reset.
        HostInstallServices(nullptr);
        HostDestroyHeap();
        Win32Reset();
        plat::PlatformResetBase();
    }
    // Counts tracked heap blocks still allocated. Tests end by expecting 0, so a block forgotten
    // on any path they take fails them.
    static size_t Live() { return plat::TrackedLiveCountKind("heap"); }
    static bool Zero(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        for (size_t i = 0; i < n; ++i)
            if (b[i]) return false;
        return true;
    }
    HostServices counting_{};
};

TEST_F(MemTest, TaggedBlocks) {
    // The marker tells two refusals apart: size 0 leaves the output alone, while running out of
    // memory writes null to it.
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(HostAllocTagged(0, kTagLayer, &p), kLayerBadArgument);
    EXPECT_EQ(p, reinterpret_cast<void*>(1));  // untouched
    ASSERT_EQ(HostAllocTagged(40, kTag3D, &p), kLayerOk);
    EXPECT_TRUE(Zero(p, 40));
    EXPECT_EQ(plat::TrackedSize(p), 40u);
    EXPECT_EQ(HostFree(p), kLayerOk);
    EXPECT_EQ(HostFree(nullptr), kLayerOk);

    // The armed fault fails the next heap allocation and is then used up; calls after it behave
    // normally again.
    plat::FaultArm("alloc.heap", 1);
    EXPECT_EQ(HostAllocTagged(40, kTagLayer, &p), kLayerOutOfMemory);
    EXPECT_EQ(p, nullptr);
    // The heap's size is 32-bit: a larger request is refused, not cut short.
    EXPECT_EQ(HostAllocTagged(0x100000010ull, kTagLayer, &p), kLayerOutOfMemory);
    EXPECT_EQ(HostAllocTagged(8, kTagLayer, nullptr), kLayerMissingPointer);
    EXPECT_EQ(Live(), 0u);
}

TEST_F(MemTest, BlockRecordsAndThePlainPair) {
    // Size 0 is refused before the heap is asked. The same record then works once a size is filled
    // in.
    HostBlockRecord rec{0, kTagLayer, 1, nullptr};
    EXPECT_EQ(HostAllocBlock(&rec), kLayerBadArgument);
    rec.size = 24;
    ASSERT_EQ(HostAllocBlock(&rec), kLayerOk);
    EXPECT_TRUE(Zero(rec.block, 24));
    // `HostFreeBlock` takes the address of the pointer and clears it, so calling it again on the
    // same field is a harmless success.
    void* field = rec.block;
    EXPECT_EQ(HostFreeBlock(&field), kLayerOk);
    EXPECT_EQ(field, nullptr);
    EXPECT_EQ(HostFreeBlock(&field), kLayerOk);

    void* z = nullptr;
    EXPECT_EQ(HostAllocZeroed(0, kTagLayer, &z), kLayerBadArgument);
    ASSERT_EQ(HostAllocZeroed(16, kTagLayer, &z), kLayerOk);
    EXPECT_TRUE(Zero(z, 16));
    // Just one: the size-0 request never reached the heap, and the block record above was served
    // by the other pair.
    EXPECT_EQ(g_plain_allocs, 1);
    EXPECT_EQ(HostFreeZeroed(z), kLayerOk);
    int local = 0;
    EXPECT_EQ(HostFreeZeroed(&local), kLayerOk);  // refused by the heap, ignored here
    // Two calls reached the plain free, the real block and the address of a local. The second
    // still returned `kLayerOk`, so that status does not prove anything was freed.
    EXPECT_EQ(g_plain_frees, 2);

    void* cell = reinterpret_cast<void*>(1);
    ASSERT_EQ(HostAllocCell(&cell), kLayerOk);
    // The cell and small allocators take no size from the caller; their blocks are always 8 and 32
    // bytes.
    EXPECT_EQ(plat::TrackedSize(cell), 8u);
    void* small = nullptr;
    ASSERT_EQ(HostAllocSmall(&small), kLayerOk);
    EXPECT_EQ(plat::TrackedSize(small), 32u);
    HostFreeIfSet(cell);
    HostFreeIfSet(small);
    HostFreeIfSet(nullptr);
    plat::FaultArm("alloc.heap", 1);
    // Set back to a marker, because the pointer still holds the freed cell and the null must be
    // seen to come from the failed call.
    cell = reinterpret_cast<void*>(1);
    EXPECT_EQ(HostAllocCell(&cell), kLayerOutOfMemory);
    EXPECT_EQ(cell, nullptr);
    EXPECT_EQ(Live(), 0u);
}

TEST_F(MemTest, ReallocKeepsThePrefixAndTheOldBlockOnFailure) {
    // Both reallocators must keep the same contract, so the same steps run through each.
    for (bool plain : {false, true}) {
        SCOPED_TRACE(plain ? "plain" : "heap");
        auto realloc_fn = plain ? HostReallocPlain : HostRealloc;
        void* old = nullptr;
        // The old block comes from the tagged allocator even in the plain round. That works here
        // because both pairs lead to one heap.
        ASSERT_EQ(HostAllocTagged(8, kTagLayer, &old), kLayerOk);
        std::memcpy(old, "abcdefgh", 8);

        void* out = reinterpret_cast<void*>(1);
        plat::FaultArm("alloc.heap", 1);
        // The arguments are the old block, the bytes to keep, the new size and the output. On
        // failure the output is null but the old block stays live with its contents, so the caller
        // still owns it.
        EXPECT_EQ(realloc_fn(old, 8, 64, &out), kLayerOutOfMemory);
        EXPECT_EQ(out, nullptr);
        EXPECT_TRUE(Win32IsLiveHeapBlock(old));
        EXPECT_EQ(std::memcmp(old, "abcdefgh", 8), 0);

        // Keeps 6 of the 8 bytes: "gh" is dropped, and the remaining 58 of the 64 bytes must be
        // zero. Success frees the old block, so the caller may not use it again.
        ASSERT_EQ(realloc_fn(old, 6, 64, &out), kLayerOk);
        EXPECT_FALSE(Win32IsLiveHeapBlock(old));
        EXPECT_EQ(std::memcmp(out, "abcdef", 6), 0);
        EXPECT_TRUE(Zero(static_cast<uint8_t*>(out) + 6, 58));

        // Keeping more than the new size copies only what fits.
        void* shrunk = nullptr;
        // Asked to keep 64 bytes in a block of 4, it copies 4. Copying the full 64 would write
        // past the new block.
        ASSERT_EQ(realloc_fn(out, 64, 4, &shrunk), kLayerOk);
        EXPECT_EQ(plat::TrackedSize(shrunk), 4u);
        EXPECT_EQ(std::memcmp(shrunk, "abcd", 4), 0);
        HostFree(shrunk);
    }
    EXPECT_EQ(Live(), 0u);
}

TEST_F(MemTest, GrowArrayByTable) {
    // One call of the grower: the array before it, what is asked for, and the status and count
    // expected afterwards.
    struct Case {
        const char* what;
        ULONG count;  // elements already there (an array exists when > 0)
        ULONG add;
        ULONG element_size;
        LayerStatus status;
        ULONG count_after;
    };
    // Sizes are worked out in more than 32 bits. 0x20000 elements of 0x10000 bytes need
    // 0x200000000; 1 + 0xFFFFFFFF elements would wrap to a count of 0; 0x40000001 elements of 4
    // bytes need 0x100000004, which would wrap to a 4-byte block. A total of zero bytes is refused
    // with the same status.
    const Case cases[] = {
        {"first elements", 0, 4, 8, kLayerOk, 4},
        {"empty array, nothing to add", 0, 0, 8, kLayerOutOfMemory, 0},
        {"empty array, zero-sized elements", 0, 5, 0, kLayerOutOfMemory, 0},
        {"grow", 3, 5, 12, kLayerOk, 8},
        {"bytes past 32 bits", 0x10000, 0x10000, 0x10000, kLayerOutOfMemory, 0x10000},
        {"count past 32 bits", 1, 0xFFFFFFFF, 1, kLayerOutOfMemory, 1},
        {"product wraps 32 bits", 0, 0x40000001, 4, kLayerOutOfMemory, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        void* array = nullptr;
        ULONG count = c.count;
        // Only small cases get a real array, filled with 0x5A so the copied part can be
        // recognised.
        if (c.count && c.count <= 0x100) {
            ASSERT_EQ(HostAllocTagged(static_cast<uint64_t>(c.count) * c.element_size, kTagLayer, &array), kLayerOk);
            std::memset(array, 0x5A, static_cast<size_t>(c.count) * c.element_size);
        } else if (c.count) {
            array = &count;  // never touched: the size check refuses first
        }
        void* before = array;
        EXPECT_EQ(HostGrowArray(&array, &count, c.add, c.element_size), c.status);
        EXPECT_EQ(count, c.count_after);
        // A refusal must leave both the pointer and the count as they were, so the caller's array
        // stays usable.
        if (c.status != kLayerOk) {
            EXPECT_EQ(array, before);
        } else {
            const size_t old_bytes = static_cast<size_t>(c.count) * c.element_size;
            const auto* b = static_cast<const uint8_t*>(array);
            for (size_t i = 0; i < old_bytes; ++i) ASSERT_EQ(b[i], 0x5A);
            // The added elements come zeroed. For "grow", 36 bytes of 0x5A are followed by 60 zero
            // bytes.
            EXPECT_TRUE(Zero(b + old_bytes, static_cast<size_t>(c.add) * c.element_size));
            HostFree(array);
        }
        // After a refusal the test still owns the old array and frees it here; after a success the
        // grower has already freed it. The address of `count` is on the stack and must not go to
        // the heap.
        if (before && before != &count && c.status != kLayerOk) HostFree(before);
    }

    // Out of memory: array and count stay.
    void* array = nullptr;
    ULONG count = 0;
    ASSERT_EQ(HostGrowArray(&array, &count, 2, 4), kLayerOk);
    // The sizes are fine this time, so the refusal comes from the heap itself and not from the
    // size check.
    plat::FaultArm("alloc.heap", 1);
    void* before = array;
    EXPECT_EQ(HostGrowArrayPlain(&array, &count, 2, 4), kLayerOutOfMemory);
    EXPECT_EQ(array, before);
    EXPECT_EQ(count, 2u);
    HostFree(array);
    EXPECT_EQ(Live(), 0u);
}

TEST_F(MemTest, ContextBlocksFollowTheClientKind) {
    LayerContext d3d{};
    d3d.kind = kClientKindDirect3D;
    LayerContext legacy{};
    legacy.kind = kClientKindLegacy;

    void* p = nullptr;
    // A Direct3D context is served by the plain pair, for freeing as well as allocating; a legacy
    // context uses the tagged pair. A block should be freed through a context of the same kind.
    ASSERT_EQ(CtxAlloc(&d3d, 20, kTagResource, &p), kLayerOk);
    EXPECT_TRUE(Zero(p, 20));
    EXPECT_EQ(CtxFree(&d3d, p), kLayerOk);
    EXPECT_EQ(g_plain_allocs, 1);
    EXPECT_EQ(g_plain_frees, 1);
    EXPECT_EQ(g_heap_allocs, 0);

    ASSERT_EQ(CtxAlloc(&legacy, 20, kTagResource, &p), kLayerOk);
    EXPECT_EQ(CtxFree(&legacy, p), kLayerOk);
    EXPECT_EQ(g_heap_allocs, 1);
    EXPECT_EQ(g_heap_frees, 1);
    EXPECT_EQ(CtxAlloc(&legacy, 0, kTagResource, &p), kLayerBadArgument);

    void* array = nullptr;
    ULONG count = 0;
    ASSERT_EQ(CtxGrowArray(&d3d, &array, &count, 3, 4), kLayerOk);
    ASSERT_EQ(CtxRealloc(&d3d, array, 12, 24, &array), kLayerOk);
    // One allocation from `CtxAlloc` above, one from growing and one from reallocating make three.
    // The frees are the first block and the 12-byte array that the reallocation replaced.
    EXPECT_EQ(g_plain_allocs, 3);
    EXPECT_EQ(g_plain_frees, 2);
    CtxFree(&d3d, array);
    EXPECT_EQ(Live(), 0u);
}

TEST_F(MemTest, TypedBlocks) {
    void* block = nullptr;
    TypedBlockRequest req{kTypedAdapterRecord, 64, kTagLayer, nullptr, &block};
    // A null context is accepted by this allocator and by the matching free.
    ASSERT_EQ(CtxAllocTypedBlock(nullptr, &req), kLayerOk);
    EXPECT_TRUE(Zero(block, 64));
    // Statistics are kept per kind and updated by a successful allocation: a running count, the
    // latest block and a marker.
    TypedBlockStats s = TypedBlockStatsOf(kTypedAdapterRecord);
    EXPECT_EQ(s.count, 1u);
    EXPECT_EQ(s.last_block, block);
    EXPECT_EQ(s.marker, kTypedBlockMarker);

    // Kind 8 fills its descriptor and the record it points to.
    TypedBlockTarget target{0};
    TypedBlockDescriptor desc{0x300, 0, nullptr, &target};
    void* surface = nullptr;
    TypedBlockRequest sreq{kTypedSurfaceMemory, 0x300, kTagSurface, &desc, &surface};
    ASSERT_EQ(CtxAllocTypedBlock(nullptr, &sreq), kLayerOk);
    // The new block is reported in two places, the request's output and the descriptor, and its
    // size also goes into the target record.
    EXPECT_EQ(desc.block, surface);
    EXPECT_EQ(desc.marker, kTypedBlockMarker);
    EXPECT_EQ(target.size, 0x300u);

    // Refusals: out of memory, a kind outside the table, size 0.
    void* none = reinterpret_cast<void*>(1);
    TypedBlockRequest bad{kTypedHwInfo, 16, kTagLayer, nullptr, &none};
    // Here a failed heap allocation is reported as `kLayerRefused`, not as the out-of-memory
    // status of the allocators underneath.
    plat::FaultArm("alloc.heap", 1);
    EXPECT_EQ(CtxAllocTypedBlock(nullptr, &bad), kLayerRefused);
    EXPECT_EQ(none, nullptr);
    // The number of kinds is the first value past the table, so it tests the upper bound exactly.
    bad.kind = kTypedBlockKinds;
    EXPECT_EQ(CtxAllocTypedBlock(nullptr, &bad), kLayerRefused);
    bad.kind = kTypedHwInfo;
    bad.size = 0;
    EXPECT_EQ(CtxAllocTypedBlock(nullptr, &bad), kLayerRefused);
    // None of the refused requests may show up in the statistics.
    EXPECT_EQ(TypedBlockStatsOf(kTypedHwInfo).count, 0u);

    TypedBlockFree f{kTypedAdapterRecord, &block};
    EXPECT_EQ(CtxFreeTypedBlock(nullptr, &f), kLayerOk);
    EXPECT_EQ(block, nullptr);
    // The first free cleared the pointer, so this one finds null and returns an error, unlike
    // `HostFreeBlock`, which accepts a cleared field.
    EXPECT_EQ(CtxFreeTypedBlock(nullptr, &f), kLayerBadArgument);
    EXPECT_EQ(TypedBlockStatsOf(kTypedAdapterRecord).count, 1u);  // freeing leaves the statistics
    TypedBlockFree fs{kTypedSurfaceMemory, &surface};
    CtxFreeTypedBlock(nullptr, &fs);
    EXPECT_EQ(Live(), 0u);
}

TEST_F(MemTest, TouchObjectNeverFaults) {
    // A null object counts as good; callers that need a real object must test for null themselves.
    EXPECT_EQ(CtxTouchObject(nullptr), 1u);
    void* p = nullptr;
    ASSERT_EQ(HostAllocTagged(16, kTagLayer, &p), kLayerOk);
    // A known value in the first byte, to show that the touch leaves the contents as they were.
    static_cast<uint8_t*>(p)[0] = 0x42;
    EXPECT_EQ(CtxTouchObject(p), 1u);
    EXPECT_EQ(static_cast<uint8_t*>(p)[0], 0x42);
    HostFree(p);
    EXPECT_EQ(CtxTouchObject(p), 0u);  // freed

    const long page = sysconf(_SC_PAGESIZE);
    // A readable page that cannot be written: being able to read is not enough to pass.
    void* ro = mmap(nullptr, page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(ro, MAP_FAILED);
    EXPECT_EQ(CtxTouchObject(ro), 0u);  // cannot be rewritten
    munmap(ro, page);
    // The address is no longer mapped, so a direct access would crash the test; the check has to
    // report 0 instead.
    EXPECT_EQ(CtxTouchObject(ro), 0u);  // unmapped
}

TEST_F(MemTest, PairCheck) {
    int x = 0;
    // A good pair gives 1, while a null pointer or a zero second value gives the same
    // missing-pointer status, so callers can't tell which half was absent.
    EXPECT_EQ(CtxCheckPair(&x, 1), 1u);
    EXPECT_EQ(CtxCheckPair(nullptr, 1), kLayerMissingPointer);
    EXPECT_EQ(CtxCheckPair(&x, 0), kLayerMissingPointer);
}

}  // namespace
