// Paging through the whole kernel road: the graphics kernel stand-in builds
// the eviction of a placed allocation, its scheduler submits the paging
// buffers (SubmitCommand with the paging flag) and waits for their fences;
// the CPU runs them, or, when the engine fetches system memory, the engine
// calls them. Either way the DMA channels move the bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/base/physmem.h"
#include "platform/dxgkrnl/allocations.h"
#include "platform/dxgkrnl/paging.h"
#include "platform/dxgkrnl/scheduler.h"
#include "tests/miniport/submit/ring/ring_fixture.h"
#include "tests/miniport/submit/paging/mdl_pages.h"

namespace {

constexpr uint32_t kPage = 4096;

class PagingRoadTest : public ring_test::RingAdapterTest, public testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        RingAdapterTest::SetUp();
        BootRing();
        ASSERT_EQ(dxgk::QuerySegments(device), STATUS_SUCCESS);
        if (GetParam()) Hw()->feature_flags |= kFeatureEngineFetchesSystemMemory;
    }
    void TearDown() override {
        NtosSetPagesForMdlBehaviour(false, 0);
        RingAdapterTest::TearDown();
    }
};

TEST_P(PagingRoadTest, EvictionAndRestoreThroughSubmission) {
    D3DKMDT_SHAREDPRIMARYSURFACEDATA data{1024, 768, D3DDDIFMT_R5G6B5, {60, 1}, 0};
    D3DKMT_HANDLE h = 0;
    ASSERT_EQ(dxgk::CreateStandardAllocation(device, D3DKMDT_STANDARDALLOCATION_SHAREDPRIMARYSURFACE, &data, &h),
              STATUS_SUCCESS);
    dxgk::AllocationView v{};
    ASSERT_TRUE(dxgk::FindAllocation(device, h, &v));
    const size_t bytes = v.info.Size;
    std::vector<uint8_t> contents(bytes);
    for (size_t i = 0; i < bytes; ++i) contents[i] = uint8_t(i * 7 + (i >> 12));
    uint8_t* video = chip->FrameBuffer() + v.offset;
    std::memcpy(video, contents.data(), bytes);

    NtosSetPagesForMdlBehaviour(true, 0);
    const ULONG fence_before = dxgk::SubmittedFence(device);
    MDL* backing = nullptr;
    ASSERT_EQ(dxgk::EvictAllocation(device, h, &backing), STATUS_SUCCESS);
    EXPECT_TRUE(paging_test::MdlPagesEqual(backing, contents.data(), bytes));
    std::memset(video, 0, bytes);
    ASSERT_EQ(dxgk::RestoreAllocation(device, h, backing), STATUS_SUCCESS);
    EXPECT_EQ(std::memcmp(video, contents.data(), bytes), 0);

    // Every paging buffer went through SubmitCommand and its fence came back.
    const ULONG fence_after = dxgk::SubmittedFence(device);
    uint32_t buffers = 0;
    for (const dxgk::PagingRecord& r : dxgk::PagingLog()) buffers += r.buffers;
    EXPECT_EQ(fence_after - fence_before, buffers);
    EXPECT_GE(dxgk::CompletedFence(device), fence_after);
    EXPECT_EQ(eng->Stats().calls > 0, GetParam()) << "the engine calls paging buffers only when it fetches them";
    EXPECT_EQ(eng->FaultText(), "");
}

INSTANTIATE_TEST_SUITE_P(Runner, PagingRoadTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& i) {
                             return std::string(i.param ? "EngineFetches" : "CpuRuns");
                         });

}  // namespace
