// The graphics kernel stand-in's paging with the driver: evictions of a
// placed allocation to system pages and back, fills, the multipass loop and
// its failures. Built buffers are run here by the CPU interpreter, the way
// the submission path runs paging buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "miniport/submit/cpu_interpreter.h"
#include "platform/base/physmem.h"
#include "platform/chip/engines.h"
#include "platform/dxgkrnl/paging.h"
#include "nivra/chip_ids.h"
#include "platform/dxgkrnl/allocations.h"
#include "tests/support/started_adapter.h"
#include "tests/miniport/submit/paging/mdl_pages.h"

namespace {

constexpr uint32_t kPage = 4096;

// A started Molvar-family adapter whose chip has its engines, with its
// segments queried; paging buffers are run by the CPU interpreter.
class StandInPagingTest : public nivra_test::StartedAdapterTest {
protected:
    void SetUp() override {
        // The factory is registered ahead of Boot so that the chip is created with its engines.
        // TearDown removes it last, after the base fixture has shut down.
        plat::ChipRegisterComponentFactory(plat::ChipAddEngines);
        StartedAdapterTest::SetUp();
        plat::ChipConfig c;
        c.device_id = nivra::kDevBrenixHD;
        c.bars[0] = {plat::ChipBarKind::FrameBuffer, 0xC0000000, 0x08000000};
        c.bars[1] = {plat::ChipBarKind::Registers, 0xFE800000, 0x80000};
        Boot(c);
        ASSERT_EQ(dxgk::QuerySegments(device), STATUS_SUCCESS);
        dxgk::SetPagingSubmit([this](dxgk::Device*, const dxgk::PagingBuffer& b) {
            ++submitted;
            // The buffer's used size is in bytes while the interpreter counts 32-bit words, hence
            // the division by 4.
            return CpuExecuteBuffer(Ctx(), static_cast<const uint32_t*>(b.cpu), b.used / 4, kCpuBufferKernel,
                                    nullptr);
        });
    }
    void TearDown() override {
        NtosSetPagesForMdlBehaviour(false, 0);
        StartedAdapterTest::TearDown();
        plat::ChipUnregisterComponentFactory(plat::ChipAddEngines);
    }

    D3DKMT_HANDLE Primary() {
        D3DKMDT_SHAREDPRIMARYSURFACEDATA data{1024, 768, D3DDDIFMT_A8R8G8B8, {60, 1}, 0};
        D3DKMT_HANDLE h = 0;
        EXPECT_EQ(dxgk::CreateStandardAllocation(device, D3DKMDT_STANDARDALLOCATION_SHAREDPRIMARYSURFACE, &data, &h),
                  STATUS_SUCCESS);
        return h;
    }
    dxgk::AllocationView View(D3DKMT_HANDLE h) {
        dxgk::AllocationView v{};
        EXPECT_TRUE(dxgk::FindAllocation(device, h, &v));
        return v;
    }
    uint8_t* Video(uint64_t offset) { return chip->FrameBuffer() + offset; }
    // The sequence depends on the seed alone, so a failure repeats exactly. Bits 16 to 23 of the
    // state are taken because the lowest bits of such a generator repeat after very few steps.
    static void Scribble(uint8_t* p, size_t n, uint32_t seed) {
        for (size_t i = 0; i < n; ++i) {
            seed = seed * 1103515245u + 12345u;
            p[i] = uint8_t(seed >> 16);
        }
    }

    uint32_t submitted = 0;
};

TEST_F(StandInPagingTest, EvictionAndRestoreMoveTheContents) {
    const D3DKMT_HANDLE h = Primary();
    const dxgk::AllocationView v = View(h);
    ASSERT_EQ(v.segment, 1u);
    const size_t bytes = v.info.Size;
    std::vector<uint8_t> contents(bytes);
    Scribble(contents.data(), bytes, 99);
    std::memcpy(Video(v.offset), contents.data(), bytes);

    NtosSetPagesForMdlBehaviour(true, 0);  // scattered pages: one packet per page
    MDL* backing = nullptr;
    ASSERT_EQ(dxgk::EvictAllocation(device, h, &backing), STATUS_SUCCESS);
    ASSERT_NE(backing, nullptr);
    EXPECT_TRUE(paging_test::MdlPagesEqual(backing, contents.data(), bytes));
    EXPECT_GE(submitted, 1u);

    // The video copy is wiped between the two moves. Otherwise a restore that did nothing would
    // still find the old bytes in place and pass.
    std::memset(Video(v.offset), 0, bytes);
    ASSERT_EQ(dxgk::RestoreAllocation(device, h, backing), STATUS_SUCCESS);
    EXPECT_EQ(std::memcmp(Video(v.offset), contents.data(), bytes), 0);

    const auto log = dxgk::PagingLog();
    ASSERT_EQ(log.size(), 2u);
    for (const dxgk::PagingRecord& r : log) {
        EXPECT_EQ(r.operation, DXGK_OPERATION_TRANSFER);
        EXPECT_EQ(r.status, STATUS_SUCCESS);
        // As many buffers were submitted as build calls were made, so no call of the eviction or
        // the restore ended without a buffer to run.
        EXPECT_EQ(r.buffers, r.calls);
        EXPECT_GT(r.bytes, 0u);
    }
    // Scattered pages: one channel transfer per page, each way.
    const uint64_t pages = (bytes + kPage - 1) / kPage;
    EXPECT_EQ(plat::ChipEnginesOf(chip)->Stats().dma_transfers, 2 * pages);
    EXPECT_EQ(plat::ChipEnginesOf(chip)->FaultText(), "");
}

TEST_F(StandInPagingTest, FillThroughTheStandIn) {
    const D3DKMT_HANDLE h = Primary();
    const dxgk::AllocationView v = View(h);
    std::memset(Video(v.offset), 0, v.size);
    std::vector<std::vector<uint8_t>> built;
    ASSERT_EQ(dxgk::PageFill(device, v.driver_allocation, v.segment, v.offset, v.info.Size, 0x00C0FFEE, &built),
              STATUS_SUCCESS);
    ASSERT_EQ(built.size(), 1u);
    const auto* words = reinterpret_cast<const uint32_t*>(Video(v.offset));
    size_t wrong = 0;
    // Mismatches are summed and checked once, so a bad fill reports one count instead of a failure
    // for each of its words.
    for (size_t i = 0; i < v.info.Size / 4; ++i) wrong += words[i] != 0x00C0FFEE;
    EXPECT_EQ(wrong, 0u);
}

TEST_F(StandInPagingTest, FailuresEndTheOperation) {
    const D3DKMT_HANDLE h = Primary();
    const dxgk::AllocationView v = View(h);
    // The submit routine's failure is the operation's.
    dxgk::SetPagingSubmit([](dxgk::Device*, const dxgk::PagingBuffer&) { return STATUS_IO_TIMEOUT; });
    EXPECT_EQ(dxgk::PageFill(device, v.driver_allocation, 1, v.offset, kPage, 0), STATUS_IO_TIMEOUT);
    // A build the driver refuses.
    EXPECT_EQ(dxgk::PageFill(device, v.driver_allocation, 1, v.offset + 4, kPage, 0), STATUS_INVALID_PARAMETER);
    // Without a submit routine the buffers are only built.
    dxgk::SetPagingSubmit(nullptr);
    EXPECT_EQ(dxgk::PageFill(device, v.driver_allocation, 1, v.offset, kPage, 0), STATUS_SUCCESS);
    // This copy is taken after exactly three fills, one record each, failed ones included. In the
    // last record no buffer counts as submitted, yet the built bytes are still added up.
    const auto log = dxgk::PagingLog();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].status, STATUS_IO_TIMEOUT);
    EXPECT_EQ(log[1].status, STATUS_INVALID_PARAMETER);
    EXPECT_EQ(log[2].buffers, 0u);
    EXPECT_GT(log[2].bytes, 0u);

    MDL* backing = nullptr;
    EXPECT_EQ(dxgk::EvictAllocation(device, 0x7777, &backing), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(backing, nullptr);
    ASSERT_EQ(dxgk::StopDevice(device), STATUS_SUCCESS);
    EXPECT_EQ(dxgk::PageFill(device, v.driver_allocation, 1, v.offset, kPage, 0), STATUS_INVALID_PARAMETER);
}

}  // namespace
