// User command buffers that the CPU runs: Render refuses a buffer with a
// write no user buffer may make; a DMA buffer that reaches submission with
// one anyway (built without Render) ends at that write, moves nothing, and
// the submission's fence is still written and reported.
#include <gtest/gtest.h>

#include "platform/dxgkrnl/scheduler.h"
#include "tests/miniport/submit/ring/ring_fixture.h"

namespace {

using ring_test::PairsPacket;
using ring_test::RingAdapterTest;
using ring_test::Words;

constexpr uint32_t kRegA = 0x2100;  // plain registers of the video engine window
constexpr uint32_t kRegB = 0x2104;

class CpuRoadTest : public RingAdapterTest {
protected:
    void SetUp() override {
        RingAdapterTest::SetUp();
        dxgk::SchedulerConfig config;
        config.dma_segment_id = kSegmentSystem;  // every buffer is run by the CPU
        BootRing(nivra::kDevMolvarM400, config);
    }
};

TEST_F(CpuRoadTest, RefusedWritesEndTheBufferAndTheFenceIsStillWritten) {
    struct Case {
        const char* what;
        Words refused;  // the packet the interpreter refuses
    };
    const Case cases[] = {
        {"a DMA channel start", PairsPacket({{0xE48, 0x1000}, {0xE90, 3}})},
        {"the upper window", {nivra::CmdHeader(nivra::kCmdFormUpperStream, 0x6C), 1, 0, nivra::kCmdFiller, 5, 0, 0, 0}},
        {"the interrupt enables", PairsPacket({{0x200, 0}})},
        {"the ring-control port",
         {nivra::kCmdEndBlock[0], nivra::kCmdPortSelect, nivra::kCmdSelectRingControl, nivra::kCmdFiller,
          nivra::CmdPortWord(nivra::kCmdTagFetch, 0), nivra::kCmdFiller, nivra::kCmdFiller, nivra::kCmdFiller}},
    };
    ULONG transfers = 0;
    for (const Case& c : cases) {
        chip->SetRegister(kRegA, 0);
        chip->SetRegister(kRegB, 0);
        Words cmd = PairsPacket({{kRegA, 1}});
        cmd.insert(cmd.end(), c.refused.begin(), c.refused.end());
        const Words rest = PairsPacket({{kRegB, 2}});
        cmd.insert(cmd.end(), rest.begin(), rest.end());
        const dxgk::Submission refused = Submit(cmd);
        EXPECT_EQ(refused.status, STATUS_ILLEGAL_INSTRUCTION) << c.what;
        EXPECT_EQ(refused.stage, "Render") << c.what;
        const dxgk::Submission s = SubmitUserDmaBuffer(cmd);
        ASSERT_EQ(s.status, STATUS_SUCCESS) << c.what << ": " << s.stage;
        ASSERT_TRUE(dxgk::WaitForFence(device, s.fence)) << c.what;
        EXPECT_EQ(chip->Register(kRegA), 1u) << c.what;
        EXPECT_EQ(chip->Register(kRegB), 0u) << c.what;
        EXPECT_EQ(eng->Stats().dma_transfers, transfers) << c.what;
        EXPECT_TRUE(eng->Ring().running) << c.what;
        EXPECT_EQ(eng->FaultText(), "") << c.what;
    }
}

}  // namespace
