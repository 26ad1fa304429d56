// Render states of a Direct3D device on a generation-3 adapter reaching the
// command buffer the runtime is handed: the front end stores and marks
// them, the pending-work step turns the marks into register-image words and
// uploads the blocks that hold them as generation-3 state packets.
#include <cstring>
#include <vector>

#include "layer/context/ctx_hw3d.h"
#include "layer/hw3d/g3_state.h"
#include "layer/hw3d/g4_state.h"
#include "layer/hw3d/hw3d_tables.h"
#include "tests/support/d3d_device.h"
#include "tools/decoder/g3_state_packets.h"

namespace {

using nivra_test::DecodeG3Packets;
using nivra_test::G3Packet;

class Gen3StateTest : public nivra_test::D3dDeviceTest {
protected:
    void SetUp() override {
        Boot(nivra::kDevKetrinK400);
        dev = OpenAndCreate();
        ASSERT_NE(dev, nullptr);
        core = Core(dev);
        ASSERT_NE(core->hw3d, nullptr);
        ASSERT_EQ(core->hw3d->row, Hw3DRowGen3());
    }
    void Rs(ULONG state, ULONG value) {
        const D3DDDIARG_RENDERSTATE r = {state, value};
        ASSERT_EQ(dev->Call(kSlotSetRenderState, &r), S_OK);
    }
    // The pending-work step as before a draw, then a flush: the packets of
    // the buffer the runtime got.
    std::vector<G3Packet> StepAndFlush() {
        dev->ClearCalls();
        EXPECT_EQ(CtxValidateState(core->layer), kLayerOk);
        EXPECT_EQ(dev->Call(kSlotFlush, nullptr), S_OK);
        std::vector<uint32_t> words;
        for (const auto& call : dev->CallsNamed("RenderCb")) {
            const size_t n = call.data.size() / 4;
            const size_t at = words.size();
            words.resize(at + n);
            std::memcpy(words.data() + at, call.data.data(), n * 4);
        }
        return DecodeG3Packets(words);
    }
    // The general packets after the stage preparation's.
    static std::vector<G3Packet> General(const std::vector<G3Packet>& packets) {
        std::vector<G3Packet> out;
        for (const G3Packet& p : packets)
            if (p.target == kG3TargetGeneral) out.push_back(p);
        return out;
    }

    d3d9rt::Device* dev = nullptr;
    D3dDevice* core = nullptr;
};

TEST_F(Gen3StateTest, ChangedRenderStatesReachTheBufferAsGeneration3Packets) {
    // The first step sends the whole image.
    std::vector<G3Packet> p = StepAndFlush();
    ASSERT_GE(p.size(), 3u);
    for (const G3Packet& q : p) EXPECT_EQ(q.total() % 2, 0u);
    ASSERT_EQ(General(p).size(), 1u);
    EXPECT_EQ(General(p)[0].words.size(), 50u);

    Rs(kRsZFunc, 2);              // LESS
    Rs(kRsStencilEnable, 1);
    Rs(kRsStencilRef, 5);
    Rs(kRsFogColor, 0x80112233);
    Rs(kRsAlphaTestEnable, 1);
    p = StepAndFlush();
    for (const G3Packet& q : p) EXPECT_EQ(q.total() % 2, 0u);
    const std::vector<G3Packet> general = General(p);
    ASSERT_EQ(general.size(), 1u);
    const ULONG* img = G3Image(core->hw3d);
    // In the order of the general mask: the mode word, the depth compare,
    // the stencil words and the fog colour.
    EXPECT_EQ(general[0].words, (std::vector<uint32_t>{0xFE000000u | (img[2] & kG3ValueMask), img[2], 0x15010000u,
                                                       img[19], img[20], 0x51112233u, 0x52000080u, 0x52000080u}));
    EXPECT_EQ(img[2] & 0x4800, 0x4800u);  // stencil and alpha test on
    EXPECT_EQ(img[19], 0x23050000u | 0xFFFFu);

    // Nothing changed: the stage preparation's packet alone.
    p = StepAndFlush();
    EXPECT_TRUE(General(p).empty());
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].target, kG3TargetSetup);

    // A state set to its old value marks nothing and sends nothing.
    Rs(kRsZFunc, 2);
    EXPECT_TRUE(General(StepAndFlush()).empty());
}

}  // namespace
