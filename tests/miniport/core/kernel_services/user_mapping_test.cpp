// Mapping kernel memory into the calling process: the user-mapping record
// round trip, its invalid cases, the caller's kernel buffer, the frame-buffer
// share through the physical-memory section, and failure of each step.
#include <cstring>
#include <string>
#include <vector>
#include "platform/base/fault.h"
#include "platform/base/log.h"
#include "platform/base/userguard.h"
#include "tests/miniport/core/kernel_services/kernel_services_fixture.h"

using nivra::UserMappingRecord;

namespace {

using UserMappingTest = KernelServicesTest;

UserMappingRecord Request(ULONG size, uint32_t word0 = 0x11, uint32_t word1 = 0x22) {
    UserMappingRecord r{};
    r.CallerWords[0] = word0;
    r.CallerWords[1] = word1;
    r.Size = size;
    return r;
}

void* Ptr(uint64_t field) { return reinterpret_cast<void*>(static_cast<uintptr_t>(field)); }

TEST_F(UserMappingTest, MapAndUnmapRoundTrip) {
    NtosSetCurrentProcess(0x300);
    UserMappingRecord r = Request(5000);
    ASSERT_EQ(MapBufferForUser(ctx_.get(), &r), STATUS_SUCCESS);
    EXPECT_EQ(r.Size, 8192u);
    EXPECT_EQ(r.SavedWord0, 0x11u);
    EXPECT_EQ(r.SavedWord1, 0x22u);
    ASSERT_NE(r.Mdl, 0u);
    ASSERT_NE(r.KernelBuffer, 0u);
    ASSERT_NE(r.UserAddress, 0u);
    // Contiguous memory below 4 GB, visible through the user mapping.
    EXPECT_EQ(plat::TrackedLiveCountKind("contiguous"), 1u);
    EXPECT_LE(GetPhysicalAddress(Ptr(r.KernelBuffer)) + r.Size - 1, 0xFFFFFFFFu);
    EXPECT_TRUE(plat::UserRangeValid(Ptr(r.UserAddress), r.Size, plat::USER_RW));
    EXPECT_EQ(NtosUserMappingCount(0x300), 1u);
    static_cast<uint8_t*>(Ptr(r.UserAddress))[8191] = 0x42;
    EXPECT_EQ(static_cast<uint8_t*>(Ptr(r.KernelBuffer))[8191], 0x42);

    const void* user = Ptr(r.UserAddress);
    EXPECT_EQ(UnmapBufferForUser(ctx_.get(), &r), STATUS_SUCCESS);
    EXPECT_FALSE(plat::UserRangeValid(user, 1, plat::USER_READ));
    // The same record a second time names no mapping.
    EXPECT_EQ(UnmapBufferForUser(ctx_.get(), &r), static_cast<NTSTATUS>(ERROR_INVALID_PARAMETER));
    ExpectNothingLeft();
}

TEST_F(UserMappingTest, UnmapFromAnotherProcessAttachesToTheOwner) {
    NtosSetCurrentProcess(0x300);
    UserMappingRecord r = Request(PAGE_SIZE);
    ASSERT_EQ(MapBufferForUser(ctx_.get(), &r), STATUS_SUCCESS);
    NtosSetCurrentProcess(0x100);
    EXPECT_EQ(UnmapBufferForUser(ctx_.get(), &r), STATUS_SUCCESS);
    ExpectNothingLeft();
}

TEST_F(UserMappingTest, InvalidRequestsGive87AndAllocateNothing) {
    UserMappingRecord live = Request(PAGE_SIZE);
    ASSERT_EQ(MapBufferForUser(ctx_.get(), &live), STATUS_SUCCESS);
    const size_t blocks = plat::TrackedLiveCount();

    AdapterContext no_hw{};
    uint8_t foreign[64];
    struct Case {
        const char* name;
        AdapterContext* ctx;
        bool null_record;
        UserMappingRecord record;
    };
    std::vector<Case> cases = {
        {"no record", ctx_.get(), true, Request(PAGE_SIZE)},
        {"size 0", ctx_.get(), false, Request(0)},
        {"size rounds past 4 GB", ctx_.get(), false, Request(0xFFFFF001u)},
        {"largest size", ctx_.get(), false, Request(0xFFFFFFFFu)},
        {"no hardware state", &no_hw, false, Request(PAGE_SIZE)},
        {"foreign kernel buffer", ctx_.get(), false, Request(PAGE_SIZE)},
        {"live buffer too small", ctx_.get(), false, Request(2 * PAGE_SIZE)},
    };
    cases[5].record.KernelBuffer = reinterpret_cast<uintptr_t>(foreign);
    cases[6].record.KernelBuffer = live.KernelBuffer;
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MapBufferForUser(c.ctx, c.null_record ? nullptr : &c.record),
                  static_cast<NTSTATUS>(ERROR_INVALID_PARAMETER));
        EXPECT_EQ(plat::TrackedLiveCount(), blocks);
        EXPECT_EQ(NtosGetCounters().user_mappings, 1u);
    }

    // Unmap requests that do not name the live mapping exactly.
    std::vector<std::pair<const char*, UserMappingRecord>> unmaps;
    UserMappingRecord r = live;
    r.SavedWord0 = 0;
    unmaps.emplace_back("first saved word 0", r);
    r = live;
    r.Mdl = reinterpret_cast<uintptr_t>(foreign);
    unmaps.emplace_back("forged descriptor", r);
    r = live;
    r.UserAddress += PAGE_SIZE;
    unmaps.emplace_back("other user address", r);
    r = live;
    r.KernelBuffer = reinterpret_cast<uintptr_t>(foreign);
    unmaps.emplace_back("other kernel buffer", r);
    r = live;
    r.Size = 2 * PAGE_SIZE;
    unmaps.emplace_back("other size", r);
    for (auto& [name, rec] : unmaps) {
        SCOPED_TRACE(name);
        EXPECT_EQ(UnmapBufferForUser(ctx_.get(), &rec), static_cast<NTSTATUS>(ERROR_INVALID_PARAMETER));
        EXPECT_EQ(plat::TrackedLiveCount(), blocks);
        EXPECT_EQ(NtosGetCounters().user_mappings, 1u);
    }
    EXPECT_EQ(UnmapBufferForUser(ctx_.get(), nullptr), static_cast<NTSTATUS>(ERROR_INVALID_PARAMETER));

    EXPECT_EQ(UnmapBufferForUser(ctx_.get(), &live), STATUS_SUCCESS);
    ExpectNothingLeft();
}

TEST_F(UserMappingTest, CallerBufferIsSharedAndFreedWithItsLastMapping) {
    UserMappingRecord first = Request(2 * PAGE_SIZE);
    ASSERT_EQ(MapBufferForUser(ctx_.get(), &first), STATUS_SUCCESS);
    UserMappingRecord second = Request(PAGE_SIZE, 0x33, 0x44);
    second.KernelBuffer = first.KernelBuffer;
    ASSERT_EQ(MapBufferForUser(ctx_.get(), &second), STATUS_SUCCESS);
    EXPECT_EQ(second.KernelBuffer, first.KernelBuffer);
    EXPECT_NE(second.Mdl, first.Mdl);
    EXPECT_EQ(plat::TrackedLiveCountKind("contiguous"), 1u);

    EXPECT_EQ(UnmapBufferForUser(ctx_.get(), &first), STATUS_SUCCESS);
    EXPECT_EQ(plat::TrackedLiveCountKind("contiguous"), 1u);  // still mapped by the second
    EXPECT_TRUE(plat::UserRangeValid(Ptr(second.UserAddress), PAGE_SIZE, plat::USER_RW));
    EXPECT_EQ(UnmapBufferForUser(ctx_.get(), &second), STATUS_SUCCESS);
    ExpectNothingLeft();
}

TEST_F(UserMappingTest, ReleaseAtStopUndoesEveryMapping) {
    NtosSetCurrentProcess(0x300);
    UserMappingRecord first = Request(PAGE_SIZE);
    ASSERT_EQ(MapBufferForUser(ctx_.get(), &first), STATUS_SUCCESS);
    PHYSICAL_ADDRESS phys = MakePhysical(aperture_phys_);
    PVOID section = nullptr;
    PVOID view = nullptr;
    ASSERT_EQ(MapShareMemory(ctx_.get(), PAGE_SIZE, &phys, &section, &view), STATUS_SUCCESS);
    NtosSetCurrentProcess(0x400);
    UserMappingRecord second = Request(PAGE_SIZE);
    second.KernelBuffer = first.KernelBuffer;
    ASSERT_EQ(MapBufferForUser(ctx_.get(), &second), STATUS_SUCCESS);
    EXPECT_EQ(NtosUserMappingCount(0x300), 2u);
    EXPECT_EQ(NtosUserMappingCount(0x400), 1u);

    ReleaseUserMappings(ctx_.get());
    EXPECT_EQ(NtosUserMappingCount(0x300), 0u);
    EXPECT_EQ(NtosUserMappingCount(0x400), 0u);
    EXPECT_FALSE(NtosIsProcessAttached());
    ExpectNothingLeft();
    EXPECT_EQ(UnmapBufferForUser(ctx_.get(), &first), static_cast<NTSTATUS>(ERROR_INVALID_PARAMETER));
}

TEST_F(UserMappingTest, EachFailingStepLeavesNothing) {
    const struct {
        const char* point;
        NTSTATUS expected;
        const char* message;
    } cases[] = {
        {"ntos.ExAllocatePoolWithTag", static_cast<NTSTATUS>(ERROR_NOT_ENOUGH_MEMORY), nullptr},
        {"ntos.MmAllocateContiguousMemorySpecifyCache", static_cast<NTSTATUS>(ERROR_NOT_ENOUGH_MEMORY), nullptr},
        {"alloc.contiguous", static_cast<NTSTATUS>(ERROR_NOT_ENOUGH_MEMORY), nullptr},
        {"phys.alloc", static_cast<NTSTATUS>(ERROR_NOT_ENOUGH_MEMORY), nullptr},
        {"ntos.IoAllocateMdl", STATUS_INSUFFICIENT_RESOURCES, "MapBufferToUserSpace failed to allocate MDL!\n"},
        {"ntos.MmProbeAndLockPages", STATUS_INSUFFICIENT_RESOURCES, nullptr},
        {"ntos.MmMapLockedPagesSpecifyCache", STATUS_INSUFFICIENT_RESOURCES, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.point);
        plat::LogClear();
        plat::FaultArm(c.point, 1);
        UserMappingRecord r = Request(3 * PAGE_SIZE);
        EXPECT_EQ(MapBufferForUser(ctx_.get(), &r), c.expected);
        plat::FaultDisarm(c.point);
        EXPECT_EQ(r.Mdl == 0 || r.Mdl == ((uint64_t{0x22} << 32) | 0x11), true);
        EXPECT_EQ(r.UserAddress, 0u);
        if (c.message != nullptr) {
            EXPECT_TRUE(plat::LogContains(c.message));
        }
        ExpectNothingLeft();
    }
}

// --- the frame-buffer share ---

TEST_F(UserMappingTest, ShareMemoryInsideAndOutsideTheAperture) {
    const uint64_t base = aperture_phys_;
    const uint64_t end = aperture_phys_ + kApertureBytes;
    const struct {
        const char* name;
        uint64_t start;
        SIZE_T size;
        bool inside;
    } cases[] = {
        {"whole aperture", base, kApertureBytes, true},
        {"last page", end - PAGE_SIZE, PAGE_SIZE, true},
        {"unaligned start", base + 0x10, 0x20, true},
        {"size 0", base, 0, false},
        {"before the base", base - PAGE_SIZE, 2 * PAGE_SIZE, false},
        {"runs past the end", end - PAGE_SIZE, 2 * PAGE_SIZE, false},
        {"starts at the end", end, 1, false},
        {"size wraps", base + PAGE_SIZE, SIZE_MAX - 0x800, false},
        {"negative address", 0xFFFFFFFFFFFFF000ull, PAGE_SIZE, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PHYSICAL_ADDRESS phys = MakePhysical(c.start);
        PVOID section = reinterpret_cast<PVOID>(1);
        PVOID address = nullptr;
        const uint32_t opens = plat::FaultCalls("ntos.ZwOpenSection");
        const NTSTATUS s = MapShareMemory(ctx_.get(), c.size, &phys, &section, &address);
        if (!c.inside) {
            EXPECT_EQ(s, STATUS_INVALID_PARAMETER);
            EXPECT_EQ(plat::FaultCalls("ntos.ZwOpenSection"), opens);  // refused before opening
            EXPECT_EQ(section, nullptr);
            EXPECT_EQ(address, nullptr);
            ExpectNothingLeft();
            continue;
        }
        ASSERT_EQ(s, STATUS_SUCCESS);
        ASSERT_NE(section, nullptr);
        EXPECT_EQ(static_cast<uint64_t>(phys.QuadPart), c.start & ~uint64_t{0xFFF});
        EXPECT_EQ(address, aperture_ + (phys.QuadPart - base));
        EXPECT_TRUE(plat::UserRangeValid(address, 1, plat::USER_RW));
        EXPECT_EQ(NtosGetCounters().section_handles, 0u);  // the handle is always closed
        EXPECT_EQ(NtosGetCounters().object_references, 1u);
        EXPECT_EQ(UnmapShareMemory(ctx_.get(), address, NtCurrentProcess(), section), STATUS_SUCCESS);
        ExpectNothingLeft();
    }
}

TEST_F(UserMappingTest, UnshareNeedsAViewThatWasShared) {
    PHYSICAL_ADDRESS phys = MakePhysical(aperture_phys_);
    PVOID section = nullptr;
    PVOID address = nullptr;
    ASSERT_EQ(MapShareMemory(ctx_.get(), PAGE_SIZE, &phys, &section, &address), STATUS_SUCCESS);
    uint8_t foreign[16];
    EXPECT_EQ(UnmapShareMemory(ctx_.get(), address, NtCurrentProcess(), foreign), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(UnmapShareMemory(ctx_.get(), foreign, NtCurrentProcess(), section), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(NtosGetCounters().views_mapped, 1u);
    EXPECT_EQ(NtosGetCounters().misuse, 0u);
    EXPECT_EQ(UnmapShareMemory(ctx_.get(), address, NtCurrentProcess(), section), STATUS_SUCCESS);
    ExpectNothingLeft();
}

TEST_F(UserMappingTest, ShareMemoryFailuresReleaseEverything) {
    const struct {
        const char* point;
        NTSTATUS armed;
        NTSTATUS expected;
        bool message;
    } cases[] = {
        {"ntos.ExAllocatePoolWithTag", -1, STATUS_INSUFFICIENT_RESOURCES, false},
        {"ntos.ZwOpenSection", STATUS_ACCESS_DENIED, STATUS_ACCESS_DENIED, false},
        {"ntos.ObReferenceObjectByHandle", STATUS_INVALID_HANDLE, STATUS_INVALID_HANDLE, false},
        {"ntos.ZwMapViewOfSection", STATUS_NO_MEMORY, STATUS_NO_MEMORY, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.point);
        plat::LogClear();
        plat::FaultArm(c.point, 1, c.armed);
        PHYSICAL_ADDRESS phys = MakePhysical(aperture_phys_);
        PVOID section = nullptr;
        PVOID address = nullptr;
        EXPECT_EQ(MapShareMemory(ctx_.get(), PAGE_SIZE, &phys, &section, &address), c.expected);
        plat::FaultDisarm(c.point);
        EXPECT_EQ(section, nullptr);
        EXPECT_EQ(address, nullptr);
        EXPECT_EQ(plat::LogContains("MapShareMemory: ZwMapViewOfSection failed.\n"), c.message);
        ExpectNothingLeft();
    }
}

}  // namespace
