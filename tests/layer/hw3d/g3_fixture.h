// A layer context of a generation-3 chip on the fake host whose 3D context
// is the real generation-3 one, with the runtime's command buffer; the
// words written are read back as generation-3 state packets.
#pragma once
#include <cstring>
#include <vector>

#include "layer/hw3d/g3_state.h"
#include "tests/layer/hw3d/hw3d_fixture.h"
#include "tools/decoder/g3_state_packets.h"

namespace hw3dtest {

using nivra_test::DecodeG3Packets;
using nivra_test::G3Packet;

class G3Test : public Hw3DTest {
protected:
    void SetUp() override {
        Hw3DTest::SetUp();
        table3_ = layer_stubs::Table();
        Hw3DFillSubObjects(&table3_, 3);
        LayerInstallSubObjects(nivra::kChipGen3, &table3_);
    }
    void OpenG3(uint16_t device = nivra::kDevKetrinK400) {
        Open(device);
        g3_ = G3Of(hw_);
        img3_ = G3Image(hw_);
        ASSERT_NE(g3_, nullptr);
        ASSERT_EQ(hw_->row, Hw3DRowGen3());
    }
    // Processes the marks and forgets the blocks they marked.
    void Settle() {
        CtxFlushPendingState(hw_);
        ForgetBlocks();
    }
    void ForgetBlocks() {
        std::memset(G3BlockFlags(hw_), 0, kG3Blocks);
        g3_->block_count = 0;
    }
    void Process() { CtxFlushPendingState(hw_); }
    std::vector<G3Packet> Packets() { return DecodeG3Packets(Written()); }
    std::vector<ULONG> Listed() const {
        const USHORT* list = G3BlockList(hw_);
        return std::vector<ULONG>(list, list + g3_->block_count);
    }
    ULONG V(ULONG word) const { return img3_[word] & kG3ValueMask; }
    static void ExpectEven(const std::vector<G3Packet>& packets) {
        for (const G3Packet& p : packets) EXPECT_EQ(p.total() % 2, 0u) << std::hex << p.target;
    }

    LayerSubObjects table3_{};
    G3State* g3_ = nullptr;
    ULONG* img3_ = nullptr;
};

}  // namespace hw3dtest
