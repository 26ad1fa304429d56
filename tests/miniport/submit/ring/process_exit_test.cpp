// Processes ending while another process works: one thread is a process
// that maps the fence page, takes and releases slots and submits command
// buffers; another thread starts processes that map the page and take
// slots, and ends them. The ended processes leave nothing behind, the
// working process keeps its mapping and slots, and every one of its fences
// is reported.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "miniport/submit/fence_page.h"
#include "nivra/escape_fence.h"
#include "tests/miniport/submit/ring/ring_fixture.h"

namespace ring_test {
namespace {

using nivra::FencePageEscape;

constexpr ULONG kWorker = 0x200;
constexpr ULONG kFirstEnding = 0x1000;
constexpr int kRounds = 150;

HANDLE Pid(ULONG id) { return reinterpret_cast<HANDLE>(uintptr_t{id}); }

class ProcessExitTest : public RingAdapterTest {
protected:
    NTSTATUS FenceEscape(ULONG op, ULONG slot = 0, FencePageEscape* out = nullptr) {
        FencePageEscape e{nivra::kFenceEscapeKind, op, slot, 0, 0, 0, 0};
        const NTSTATUS s = dxgk::Escape(device, &e, sizeof(e));
        if (out) *out = e;
        return s;
    }
};

TEST_F(ProcessExitTest, AnExitRacingAnotherProcesssMappingSlotsAndSubmissions) {
    BootRing();
    NtosCreateProcess(kWorker);
    std::atomic<bool> failed{false};
    std::vector<ULONG> fences;
    uint64_t kept_mapping = 0;

    std::thread worker([&] {
        NtosSetCurrentProcess(kWorker);
        FencePageEscape first{};
        if (FenceEscape(nivra::kFenceEscapeMapPage, 0, &first) != STATUS_SUCCESS) failed = true;
        kept_mapping = first.Result;
        FencePageEscape held{};
        if (FenceEscape(nivra::kFenceEscapeAllocSlot, 0, &held) != STATUS_SUCCESS) failed = true;
        for (int i = 0; i < kRounds && !failed; ++i) {
            FencePageEscape again{}, slot{};
            if (FenceEscape(nivra::kFenceEscapeMapPage, 0, &again) != STATUS_SUCCESS || again.Result != first.Result)
                failed = true;
            if (FenceEscape(nivra::kFenceEscapeAllocSlot, 0, &slot) != STATUS_SUCCESS ||
                FenceEscape(nivra::kFenceEscapeReleaseSlot, static_cast<ULONG>(slot.Result)) != STATUS_SUCCESS)
                failed = true;
            const dxgk::Submission s = Submit(PairsPacket({{0x2100, static_cast<uint32_t>(i)}}));
            if (s.status != STATUS_SUCCESS || !dxgk::WaitForFence(device, s.fence)) failed = true;
            fences.push_back(s.fence);
        }
    });
    std::thread ender([&] {
        for (int i = 0; i < kRounds && !failed; ++i) {
            const ULONG id = kFirstEnding + 4 * i;
            NtosCreateProcess(id);
            NtosSetCurrentProcess(id);
            if (FenceEscape(nivra::kFenceEscapeMapPage) != STATUS_SUCCESS ||
                FenceEscape(nivra::kFenceEscapeAllocSlot) != STATUS_SUCCESS)
                failed = true;
            // The system ends it, from a thread of its own.
            NtosSetCurrentProcess(4);
            NtosExitProcess(id);
        }
    });
    worker.join();
    ender.join();
    ASSERT_FALSE(failed);

    // The ended processes hold nothing; the worker keeps its mapping and
    // the one slot it did not give back.
    for (int i = 0; i < kRounds; ++i) {
        const ULONG id = kFirstEnding + 4 * i;
        EXPECT_EQ(NtosUserMappingCount(id), 0u) << id;
        EXPECT_EQ(FencePageSlotsHeld(Ctx(), Pid(id)), 0u) << id;
    }
    EXPECT_EQ(FencePageMappingCount(Ctx()), 1u);
    EXPECT_EQ(NtosUserMappingCount(kWorker), 1u);
    EXPECT_EQ(FencePageSlotsHeld(Ctx(), Pid(kWorker)), 1u);
    EXPECT_EQ(FencePageSlotsHeld(Ctx(), nullptr), 1u);
    EXPECT_TRUE(plat::UserRangeValid(reinterpret_cast<void*>(static_cast<uintptr_t>(kept_mapping)),
                                     nivra::kFencePageBytes, plat::USER_RW));
    // Every submission's fence comes back.
    ASSERT_EQ(fences.size(), size_t{kRounds});
    ASSERT_TRUE(dxgk::WaitForFence(device, fences.back()));
    EXPECT_EQ(dxgk::CompletedFence(device), fences.back());
    EXPECT_EQ(Hw()->ring.fence_faults, 0u);
    EXPECT_EQ(eng->FaultText(), "");
    const NtosCounters c = NtosGetCounters();
    EXPECT_EQ(c.misuse + c.bad_unmaps + c.bad_frees + c.irql_violations, 0u);
}

}  // namespace
}  // namespace ring_test
