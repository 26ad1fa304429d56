// The fence-page escape: one mapping per process (the same address again,
// undone when the process exits or the adapter stops), the physical address
// in the answer, 1022 slots handed out in order and the next refused,
// release and reuse, the slots a process may release, and slots handed to
// two threads at once never shared.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "miniport/core/adapter_context.h"
#include "miniport/submit/fence_page.h"
#include "nivra/escape_fence.h"
#include "platform/base/userguard.h"
#include "tests/support/started_adapter.h"

namespace {

using nivra::FencePageEscape;

class FencePageTest : public nivra_test::StartedAdapterTest {
protected:
    void SetUp() override {
        nivra_test::StartedAdapterTest::SetUp();
        Boot();
    }
    // Copies the request back to out even when the escape fails, so a test can check what a
    // refused request answered.
    NTSTATUS Escape(ULONG op, ULONG slot = 0, FencePageEscape* out = nullptr) {
        FencePageEscape e{nivra::kFenceEscapeKind, op, slot, 0, 0, 0, 0};
        const NTSTATUS s = HandleFencePageEscape(Ctx(), &e, sizeof(e));
        if (out) *out = e;
        return s;
    }
    // Answers 0 for a refusal. That cannot be mistaken for a slot, because slots 0 and 1 are never
    // handed out and the first is 2.
    ULONG Allocate() {
        FencePageEscape e{};
        return Escape(nivra::kFenceEscapeAllocSlot, 0, &e) == STATUS_SUCCESS ? static_cast<ULONG>(e.Result) : 0;
    }
    volatile ULONG* Word(ULONG i) { return nivra::FencePageWord(Ctx()->shared_fence_page, i); }
};

TEST_F(FencePageTest, MapGivesOneMappingPerProcessWithThePhysicalAddress) {
    FencePageEscape e{};
    ASSERT_EQ(Escape(nivra::kFenceEscapeMapPage, 0, &e), STATUS_SUCCESS);
    void* user = reinterpret_cast<void*>(static_cast<uintptr_t>(e.Result));
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(e.PhysicalAddress, static_cast<ULONG>(Ctx()->shared_fence_page_phys));
    EXPECT_NE(e.PhysicalAddress, 0u);
    // The calling process reaches the page through it.
    EXPECT_TRUE(plat::UserRangeValid(user, nivra::kFencePageBytes, plat::USER_RW));
    *Word(7) = 0x1234;
    // Written through the driver's address and read through the process's, so the value matches
    // only if both lead to the same page.
    EXPECT_EQ(static_cast<volatile ULONG*>(user)[7], 0x1234u);
    EXPECT_EQ(NtosUserMappingCount(0x100), 1u);

    // Asked again: the same mapping, nothing new.
    FencePageEscape again{};
    ASSERT_EQ(Escape(nivra::kFenceEscapeMapPage, 0, &again), STATUS_SUCCESS);
    EXPECT_EQ(again.Result, e.Result);
    EXPECT_EQ(FencePageMappingCount(Ctx()), 1u);
    EXPECT_EQ(NtosUserMappingCount(0x100), 1u);

    // Another process gets its own.
    NtosCreateProcess(0x200);
    // The mapping is kept by current process, so the same request now adds a second one, while the
    // physical page behind it stays the same.
    NtosSetCurrentProcess(0x200);
    FencePageEscape other{};
    ASSERT_EQ(Escape(nivra::kFenceEscapeMapPage, 0, &other), STATUS_SUCCESS);
    EXPECT_EQ(FencePageMappingCount(Ctx()), 2u);
    EXPECT_EQ(NtosUserMappingCount(0x200), 1u);
    EXPECT_EQ(other.PhysicalAddress, e.PhysicalAddress);
}

TEST_F(FencePageTest, MappingAndSlotsOfAnEndedProcessAreReleased) {
    const size_t locked = NtosGetCounters().locked_mdls;
    NtosCreateProcess(0x200);
    NtosSetCurrentProcess(0x200);
    ASSERT_EQ(Escape(nivra::kFenceEscapeMapPage), STATUS_SUCCESS);
    const ULONG slot = Allocate();
    ASSERT_EQ(slot, 2u);
    EXPECT_EQ(NtosGetCounters().locked_mdls, locked + 1);
    NtosSetCurrentProcess(0x100);
    ASSERT_EQ(Escape(nivra::kFenceEscapeMapPage), STATUS_SUCCESS);
    EXPECT_EQ(Allocate(), 3u);

    // Process 0x100 is current while 0x200 exits, so the clean-up has to go by the exiting process
    // and not the current one. One mapping and its locked MDL must remain.
    NtosExitProcess(0x200);
    EXPECT_EQ(FencePageMappingCount(Ctx()), 1u);
    EXPECT_EQ(NtosGetCounters().locked_mdls, locked + 1);
    EXPECT_EQ(FencePageSlotsHeld(Ctx(), reinterpret_cast<HANDLE>(0x200)), 0u);
    // A null handle counts the slots of every process: slot 3, held by 0x100, is the one left.
    EXPECT_EQ(FencePageSlotsHeld(Ctx(), nullptr), 1u);
    EXPECT_EQ(Allocate(), 2u);  // the ended process's slot is free again
    EXPECT_EQ(NtosGetCounters().misuse, 0u);
    EXPECT_EQ(NtosGetCounters().bad_unmaps, 0u);
}

TEST_F(FencePageTest, StopUndoesEveryMapping) {
    const size_t routines = NtosGetCounters().process_notify_routines;
    NtosCreateProcess(0x200);
    for (ULONG pid : {0x100u, 0x200u}) {
        NtosSetCurrentProcess(pid);
        ASSERT_EQ(Escape(nivra::kFenceEscapeMapPage), STATUS_SUCCESS);
    }
    NtosSetCurrentProcess(0x100);
    // Stopped while 0x100 is current, so the mapping in 0x200 has to be undone from outside that
    // process.
    ASSERT_EQ(dxgk::StopDevice(device), STATUS_SUCCESS);
    EXPECT_EQ(NtosUserMappingCount(0x100), 0u);
    EXPECT_EQ(NtosUserMappingCount(0x200), 0u);
    EXPECT_EQ(NtosGetCounters().locked_mdls, 0u);
    EXPECT_EQ(NtosGetCounters().bad_unmaps, 0u);
    // The process notify routines go with the last adapter, and come back.
    EXPECT_EQ(NtosGetCounters().process_notify_routines, 0u);
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    EXPECT_EQ(NtosGetCounters().process_notify_routines, routines);
    EXPECT_EQ(FencePageMappingCount(Ctx()), 0u);
}

TEST_F(FencePageTest, SlotsAreHandedOutInOrderUntilTheTableIsFull) {
    // Slots 2 to 1023 make 1022. Each word is filled with ones first, so the zero afterwards can
    // only come from the allocation.
    for (ULONG i = 2; i < 1024; ++i) {
        *Word(i) = 0xFFFFFFFF;
        ASSERT_EQ(Allocate(), i);
        EXPECT_EQ(*Word(i), 0u);  // handed out cleared
    }
    FencePageEscape e{};
    EXPECT_EQ(Escape(nivra::kFenceEscapeAllocSlot, 0, &e), STATUS_INVALID_PARAMETER);
    // Release 5 and take it again: slot 5, cleared once more.
    *Word(5) = 77;
    ASSERT_EQ(Escape(nivra::kFenceEscapeReleaseSlot, 5), STATUS_SUCCESS);
    EXPECT_EQ(*Word(5), 77u);  // release leaves the word
    EXPECT_EQ(Allocate(), 5u);
    EXPECT_EQ(*Word(5), 0u);
    EXPECT_EQ(Allocate(), 0u);
}

TEST_F(FencePageTest, OnlyTheProcessGivenASlotMayReleaseIt) {
    const ULONG mine = Allocate();
    ASSERT_EQ(mine, 2u);
    struct Case {
        const char* name;
        ULONG slot;
        ULONG process;
        NTSTATUS status;
    };
    // The order matters: slot 2 must survive the refused release by 0x200 for its owner's release
    // to succeed, and that release is what makes the last one fail.
    const Case cases[] = {
        {"slot 0", 0, 0x100, STATUS_INVALID_PARAMETER},
        {"slot 1", 1, 0x100, STATUS_INVALID_PARAMETER},
        {"slot 1024", 1024, 0x100, STATUS_INVALID_PARAMETER},
        {"a huge slot", 0xFFFFFFFF, 0x100, STATUS_INVALID_PARAMETER},
        {"a free slot", 9, 0x100, STATUS_INVALID_PARAMETER},
        {"another process's slot", mine, 0x200, STATUS_INVALID_PARAMETER},
        {"its own slot", mine, 0x100, STATUS_SUCCESS},
        {"its own slot twice", mine, 0x100, STATUS_INVALID_PARAMETER},
    };
    NtosCreateProcess(0x200);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NtosSetCurrentProcess(c.process);
        EXPECT_EQ(Escape(nivra::kFenceEscapeReleaseSlot, c.slot), c.status);
    }
    NtosSetCurrentProcess(0x100);
    EXPECT_EQ(FencePageSlotsHeld(Ctx(), nullptr), 0u);
}

TEST_F(FencePageTest, MalformedRequestsAreRefused) {
    FencePageEscape e{nivra::kFenceEscapeKind, nivra::kFenceEscapeAllocSlot, 0, 0, 0, 0, 0};
    // Sixty-four bytes back the longer lengths, so those requests are wrong in their length alone
    // and still point at readable memory.
    uint8_t big[64] = {};
    std::memcpy(big, &e, sizeof(e));
    EXPECT_EQ(HandleFencePageEscape(Ctx(), big, 40), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(HandleFencePageEscape(Ctx(), big, 64), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(HandleFencePageEscape(Ctx(), big, 31), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(HandleFencePageEscape(Ctx(), nullptr, 32), STATUS_INVALID_PARAMETER);
    e.Kind = 2;
    EXPECT_EQ(HandleFencePageEscape(Ctx(), &e, sizeof(e)), STATUS_INVALID_PARAMETER);
    e.Kind = nivra::kFenceEscapeKind;
    e.Operation = 3;
    EXPECT_EQ(HandleFencePageEscape(Ctx(), &e, sizeof(e)), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(FencePageSlotsHeld(Ctx(), nullptr), 0u);
    // A failed mapping answers address 0.
    plat::FaultArm("ntos.MmMapLockedPagesSpecifyCache", 1);
    FencePageEscape m{};
    EXPECT_EQ(Escape(nivra::kFenceEscapeMapPage, 0, &m), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(m.Result, 0u);
    EXPECT_EQ(FencePageMappingCount(Ctx()), 0u);
    // Pages are locked before they are mapped, so a failed mapping has to unlock them again.
    EXPECT_EQ(NtosGetCounters().locked_mdls, 0u);
}

TEST_F(FencePageTest, TwoThreadsNeverGetTheSameSlot) {
    std::vector<ULONG> got[2];
    // Each thread fills its own vector, which leaves the driver's slot table as the thing they
    // compete for. A 0 means the table is full and ends the loop.
    auto take = [this](std::vector<ULONG>* out) {
        for (;;) {
            const ULONG s = Allocate();
            if (s == 0) return;
            out->push_back(s);
        }
    };
    std::thread a(take, &got[0]);
    std::thread b(take, &got[1]);
    a.join();
    b.join();
    std::set<ULONG> all(got[0].begin(), got[0].end());
    all.insert(got[1].begin(), got[1].end());
    // The two sizes agree only when no slot was given twice. With 1022 different numbers, the
    // lowest 2 and the highest 1023, each slot was handed out exactly once.
    EXPECT_EQ(got[0].size() + got[1].size(), 1022u);
    EXPECT_EQ(all.size(), 1022u);
    EXPECT_EQ(*all.begin(), 2u);
    EXPECT_EQ(*all.rbegin(), 1023u);
}

}  // namespace
