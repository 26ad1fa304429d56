// Memory, descriptor and mapping wrappers: rounding, the cache-type bound,
// the pool tag, descriptor layout, the write-combined fallback and unmapping
// in another process.
#include <cstring>
#include "platform/base/fault.h"
#include "platform/base/log.h"
#include "platform/base/userguard.h"
#include "tests/miniport/core/kernel_services/kernel_services_fixture.h"

namespace {

using MemoryWrappersTest = KernelServicesTest;

TEST_F(MemoryWrappersTest, RoundUpToPage) {
    const struct {
        ULONG size;
        ULONG rounded;
    } cases[] = {
        {0, 0},
        {1, 4096},
        {4096, 4096},
        {4097, 8192},
        {0xFFFFF000u, 0xFFFFF000u},
        {0xFFFFF001u, 0},  // would wrap to 0: refused
        {0xFFFFFFFFu, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(RoundUpToPage(c.size), c.rounded) << std::hex << c.size;
}

TEST_F(MemoryWrappersTest, ContiguousCacheTypeBound) {
    for (ULONG cache = 0; cache <= 7; ++cache) {
        SCOPED_TRACE(cache);
        const uint32_t calls = plat::FaultCalls("ntos.MmAllocateContiguousMemorySpecifyCache");
        void* p = AllocateContiguous(ctx_.get(), 3 * PAGE_SIZE, 0x1000, 0xFFFFFFFF, 0, cache);
        if (cache >= MmMaximumCacheType) {
            EXPECT_EQ(p, nullptr);
            EXPECT_EQ(plat::FaultCalls("ntos.MmAllocateContiguousMemorySpecifyCache"), calls);
            continue;
        }
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(plat::TrackedLiveCountKind("contiguous"), 1u);
        // A free with an out-of-range cache type frees nothing.
        FreeContiguous(ctx_.get(), p, 3 * PAGE_SIZE, MmMaximumCacheType);
        EXPECT_EQ(plat::TrackedLiveCountKind("contiguous"), 1u);
        FreeContiguous(ctx_.get(), p, 3 * PAGE_SIZE, cache);
        EXPECT_EQ(plat::TrackedLiveCountKind("contiguous"), 0u);
    }
    FreeContiguous(ctx_.get(), nullptr, PAGE_SIZE, MmCached);
    ExpectNothingLeft();
}

TEST_F(MemoryWrappersTest, ContiguousHonoursLimitsAndBoundary) {
    // The shared fence page's request: one page between 0x1000 and 4 GB that
    // does not cross a 4 KB boundary.
    void* page = AllocateContiguous(ctx_.get(), PAGE_SIZE, 0x1000, 0xFFFFFFFF, PAGE_SIZE, MmCached);
    ASSERT_NE(page, nullptr);
    const uint64_t phys = GetPhysicalAddress(page);
    EXPECT_GE(phys, 0x1000u);
    EXPECT_LE(phys + PAGE_SIZE - 1, 0xFFFFFFFFu);
    EXPECT_EQ(phys % PAGE_SIZE, 0u);
    // Constraints that RAM cannot meet give null.
    EXPECT_EQ(AllocateContiguous(ctx_.get(), 2 * PAGE_SIZE, 0, 0xFFFFFFFF, PAGE_SIZE, MmCached), nullptr);
    EXPECT_EQ(AllocateContiguous(ctx_.get(), PAGE_SIZE, 0x100000000ull, 0x1FFFFFFFFull, 0, MmCached), nullptr);
    FreeContiguous(ctx_.get(), page, PAGE_SIZE, MmCached);
    ExpectNothingLeft();
}

TEST_F(MemoryWrappersTest, PoolTagAndNullTolerantFree) {
    void* a = AllocateTaggedPool(NonPagedPool, 40);
    void* b = AllocateTaggedPool(NonPagedPool, 40, plat::MakeTag("AgpR"));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(plat::TrackedTag(a), plat::MakeTag("DKmg"));
    EXPECT_EQ(kDriverPoolTag, plat::MakeTag("DKmg"));
    EXPECT_EQ(plat::TrackedTag(b), plat::MakeTag("AgpR"));
    FreeTaggedPool(a);
    FreeTaggedPool(b);
    FreeTaggedPool(nullptr);
    ExpectNothingLeft();
}

TEST_F(MemoryWrappersTest, InitializeMdlLayout) {
    alignas(8) uint8_t storage[sizeof(MDL) + 8 * sizeof(PFN_NUMBER)];
    const struct {
        uintptr_t address;
        ULONG length;
        CSHORT size;
    } cases[] = {
        {0x10000, 0x1000, 48 + 8},
        {0x10FFF, 2, 48 + 16},
        {0x12345, 0x3000, 48 + 32},
        {0x20000, 0, 48},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        std::memset(storage, 0xCC, sizeof(storage));
        auto* mdl = reinterpret_cast<MDL*>(storage);
        InitializeMdl(mdl, reinterpret_cast<void*>(c.address), c.length);
        EXPECT_EQ(mdl->Next, nullptr);
        EXPECT_EQ(mdl->Size, c.size);
        EXPECT_EQ(mdl->MdlFlags, 0);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(mdl->StartVa), c.address & ~uintptr_t{0xFFF});
        EXPECT_EQ(mdl->ByteOffset, c.address & 0xFFF);
        EXPECT_EQ(mdl->ByteCount, c.length);
    }
}

TEST_F(MemoryWrappersTest, LockedPoolMapsForKernelAndUser) {
    void* buffer = AllocateTaggedPool(NonPagedPool, 2 * PAGE_SIZE);
    ASSERT_NE(buffer, nullptr);
    MDL* mdl = AllocateMdl(buffer, 2 * PAGE_SIZE);
    ASSERT_NE(mdl, nullptr);
    ASSERT_EQ(ProbeAndLockPages(mdl, KernelMode), STATUS_SUCCESS);
    void* kernel = MapLockedPages(mdl, KernelMode, MmCached);
    void* user = MapLockedPages(mdl, UserMode, MmCached);
    ASSERT_NE(kernel, nullptr);
    ASSERT_NE(user, nullptr);
    EXPECT_TRUE(plat::UserRangeValid(user, 2 * PAGE_SIZE, plat::USER_RW));
    UnmapLockedPages(user, mdl);
    UnmapLockedPages(kernel, mdl);
    UnlockPages(mdl);
    FreeMdl(mdl);
    FreeTaggedPool(buffer);

    // A user range the guard does not know cannot be locked in user mode.
    uint8_t stray[64];
    MDL* bad = AllocateMdl(stray, sizeof(stray));
    ASSERT_NE(bad, nullptr);
    EXPECT_EQ(ProbeAndLockPages(bad, UserMode), STATUS_ACCESS_VIOLATION);
    FreeMdl(bad);
    ExpectNothingLeft();
}

TEST_F(MemoryWrappersTest, PagesForMdlAreFreedWithTheirDescriptor) {
    MDL* mdl = AllocatePagesForMdl(0, 0xFFFFFFFF, 0, 3 * PAGE_SIZE);
    ASSERT_NE(mdl, nullptr);
    EXPECT_EQ(MmGetMdlByteCount(mdl), 3 * PAGE_SIZE);
    FreePagesAndMdl(mdl);
    FreePagesAndMdl(nullptr);
    ExpectNothingLeft();
    EXPECT_EQ(plat::PhysLivePages(), kApertureBytes / PAGE_SIZE);
}

TEST_F(MemoryWrappersTest, WriteCombinedFallsBackToNonCached) {
    plat::FaultArm("ntos.MmMapIoSpace", 1);  // the write-combined attempt fails
    void* p = MapIoSpaceWriteCombined(aperture_phys_, PAGE_SIZE);
    EXPECT_EQ(p, aperture_);
    EXPECT_EQ(plat::FaultCalls("ntos.MmMapIoSpace"), 2u);
    UnmapIoSpace(p, PAGE_SIZE);
    plat::FaultArm("ntos.MmMapIoSpace", 1, -1, true);
    EXPECT_EQ(MapIoSpaceWriteCombined(aperture_phys_, PAGE_SIZE), nullptr);
    plat::FaultDisarm("ntos.MmMapIoSpace");
    void* q = MapIoSpace(aperture_phys_ + PAGE_SIZE, PAGE_SIZE, MmNonCached);
    EXPECT_EQ(q, aperture_ + PAGE_SIZE);
    UnmapIoSpace(q, PAGE_SIZE);
    UnmapIoSpace(nullptr, PAGE_SIZE);
    ExpectNothingLeft();
}

TEST_F(MemoryWrappersTest, UnmapInAnotherProcess) {
    void* buffer = AllocateTaggedPool(NonPagedPool, PAGE_SIZE);
    MDL* mdl = AllocateMdl(buffer, PAGE_SIZE);
    ASSERT_NE(mdl, nullptr);
    BuildMdlForNonPagedPool(mdl);
    const auto owner = reinterpret_cast<HANDLE>(uintptr_t{0x240});
    NtosSetCurrentProcess(0x240);
    void* user = MapLockedPages(mdl, UserMode, MmCached);
    ASSERT_NE(user, nullptr);

    // From the owner itself: a direct unmap.
    EXPECT_EQ(UnmapLockedPagesInProcess(owner, user, mdl), STATUS_SUCCESS);
    EXPECT_EQ(NtosUserMappingCount(0x240), 0u);

    // From another process: attached to the owner for the unmap.
    user = MapLockedPages(mdl, UserMode, MmCached);
    NtosSetCurrentProcess(0x100);
    EXPECT_EQ(UnmapLockedPagesInProcess(owner, user, mdl), STATUS_SUCCESS);
    EXPECT_EQ(NtosUserMappingCount(0x240), 0u);
    EXPECT_FALSE(NtosIsProcessAttached());

    // A process that cannot be found: nothing is unmapped, and it is said.
    NtosSetCurrentProcess(0x240);
    user = MapLockedPages(mdl, UserMode, MmCached);
    NtosSetCurrentProcess(0x100);
    const uint64_t failures = UnmapLockedPagesInProcessFailures();
    EXPECT_EQ(UnmapLockedPagesInProcess(reinterpret_cast<HANDLE>(uintptr_t{0x999}), user, mdl),
              STATUS_INVALID_PARAMETER);
    EXPECT_EQ(UnmapLockedPagesInProcessFailures(), failures + 1);
    EXPECT_TRUE(plat::LogContains("UnmapLockedPagesInProcess"));
    EXPECT_EQ(NtosUserMappingCount(0x240), 1u);

    EXPECT_EQ(UnmapLockedPagesInProcess(owner, user, mdl), STATUS_SUCCESS);
    FreeMdl(mdl);
    FreeTaggedPool(buffer);
    ExpectNothingLeft();
}

TEST_F(MemoryWrappersTest, SystemTimeFromTheSharedPage) {
    NtosAdvanceClock(0x1122334455LL);
    LARGE_INTEGER wrapped;
    LARGE_INTEGER kernel;
    QuerySystemTime(&wrapped);
    KeQuerySystemTime(&kernel);
    EXPECT_EQ(wrapped.QuadPart, kernel.QuadPart);
    KeStallExecutionProcessor(5);
    QuerySystemTime(&wrapped);
    EXPECT_EQ(wrapped.QuadPart, kernel.QuadPart + 50);
}

}  // namespace
