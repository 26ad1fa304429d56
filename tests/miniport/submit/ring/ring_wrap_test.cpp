// The ring over several laps: enough submissions to pass its end several
// times, with the engine running behind the writer, every fence completed in
// order, the wrap point programmed before the new tail, and the engine
// never finding an unread word overwritten.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "miniport/submit/ring.h"
#include "tests/miniport/submit/ring/ring_fixture.h"

namespace ring_test {
namespace {

// The CPU's command-port words since the trace was cleared.
Words PortWrites(plat::ChipModel* chip) {
    Words v;
    for (const plat::TraceEntry& e : chip->Trace()) {
        if (e.kind == plat::TraceEntry::RegWrite && e.has_offset && e.offset == nivra::kCmdPortData) {
            v.push_back(static_cast<uint32_t>(e.value));
        }
    }
    return v;
}

class RingWrapTest : public RingAdapterTest {};

TEST_F(RingWrapTest, SubmissionsWrapTheRingLapAfterLap) {
    BootRing();
    const uint32_t start = RingBus(Hw(), Hw()->ring.start);
    uint32_t laps = 0;
    ULONG last = 0;
    for (uint32_t i = 1; laps < 3; ++i) {
        ASSERT_LT(i, 100000u) << "the ring never wrapped";
        const uint32_t* before = Hw()->ring.wp;
        chip->TraceClear();
        const dxgk::Submission s = Submit(PairsPacket({{0x2100, i}, {0x2104, ~i}}));
        ASSERT_EQ(s.status, STATUS_SUCCESS) << s.stage << " at submission " << i;
        last = s.fence;
        // The engine runs behind: only every fifth submission is run.
        if (i % 5 == 0) dxgk::RunEngine(device);
        if (Hw()->ring.wp >= before) continue;
        ++laps;
        // The lap ended at the old position: the wrap point comes first,
        // then the tail at the ring's start, then the new words' tail.
        const Words port = PortWrites(chip);
        size_t wrap_at = port.size(), start_tail_at = port.size();
        for (size_t k = 0; k + 1 < port.size(); ++k) {
            if ((port[k] >> 24) == nivra::kCmdTagWrapLow && (port[k + 1] >> 24) == nivra::kCmdTagWrapHigh) {
                wrap_at = k;
                const uint32_t wrap = (port[k] & 0xFFFFFF) | ((port[k + 1] & 0xFF) << 24);
                EXPECT_EQ(wrap % 32, 16u);
                EXPECT_GT(wrap, start);
            }
            const uint32_t t = start - 16;
            if (port[k] == nivra::CmdAddressLow(nivra::kCmdTagTailLow, t) &&
                port[k + 1] == nivra::CmdAddressHigh(nivra::kCmdTagTailHigh, t) && start_tail_at == port.size()) {
                start_tail_at = k;
            }
        }
        ASSERT_LT(wrap_at, port.size()) << "no wrap point at lap " << laps;
        EXPECT_LT(wrap_at, start_tail_at);
        ASSERT_LT(start_tail_at + 2, port.size());
        EXPECT_EQ(port.back() >> 24, nivra::kCmdTagTailHigh);  // the submission's own kick
        // The old lap ends with an end block and the wrap filler.
        EXPECT_EQ(Words(before, before + 8),
                  (Words{nivra::kCmdEndBlock[0], nivra::kCmdEndBlock[1], nivra::kCmdEndBlock[2], nivra::kCmdEndBlock[3],
                         nivra::kCmdWrapPad, nivra::kCmdWrapPad, nivra::kCmdWrapPad, nivra::kCmdWrapPad}));
    }
    ASSERT_TRUE(dxgk::WaitForFence(device, last));
    EXPECT_EQ(chip->Register(0x2100), last);
    EXPECT_EQ(chip->Register(0x2104), ~last);
    EXPECT_EQ(dxgk::CompletedFence(device), last);
    EXPECT_EQ(eng->FaultText(), "");
    EXPECT_GE(eng->Stats().calls, last);
}

// One reservation takes at most kRingMaxReserveDwords.
TEST_F(RingWrapTest, ReservationsAreBounded) {
    BootRing();
    NTSTATUS status = STATUS_SUCCESS;
    EXPECT_EQ(RingReserve(Ctx(), kRingMaxReserveDwords + 1, &status), nullptr);
    EXPECT_EQ(status, STATUS_INVALID_PARAMETER);
    EXPECT_NE(RingReserve(Ctx(), kRingMaxReserveDwords, &status), nullptr);
    EXPECT_EQ(status, STATUS_SUCCESS);
}

// A reservation that would end exactly at the ring's limit (its words and
// the slack a lap keeps before the end) is taken at the ring's start; one
// word less still fits before the end. Every reservation ends inside.
TEST_F(RingWrapTest, AReservationEndingExactlyAtTheLimitWraps) {
    BootRing();
    HwState* hw = Hw();
    const uint64_t end = uint64_t{RingBus(hw, hw->ring.end - 1)} + 4;
    auto room = [&] { return end - RingBus(hw, hw->ring.wp); };
    // Filler words up to a little before the end, the engine keeping up.
    while (room() > 0x200) {
        const uint32_t words = static_cast<uint32_t>(std::min<uint64_t>(kRingMaxReserveDwords, (room() - 0x200) / 4));
        if (words == 0) break;
        NTSTATUS status = STATUS_UNSUCCESSFUL;
        uint32_t* p = RingReserve(Ctx(), words, &status);
        ASSERT_NE(p, nullptr) << status;
        std::fill(p, p + words, nivra::kCmdFiller);
        RingCommit(Ctx(), words);
        dxgk::RunEngine(device);
    }
    const uint32_t slack = 0x40;  // bytes a reservation leaves before the end
    const uint32_t exact = static_cast<uint32_t>((room() - slack) / 4);
    uint32_t* const wp = hw->ring.wp;
    NTSTATUS status = STATUS_UNSUCCESSFUL;
    EXPECT_EQ(RingReserve(Ctx(), exact - 1, &status), wp);
    EXPECT_EQ(status, STATUS_SUCCESS);
    uint32_t* p = RingReserve(Ctx(), exact, &status);
    ASSERT_NE(p, nullptr) << status;
    EXPECT_EQ(p, hw->ring.start);
    EXPECT_LE(p + exact, hw->ring.end);
    std::fill(p, p + exact, nivra::kCmdFiller);
    RingCommit(Ctx(), exact);
    dxgk::RunEngine(device);
    EXPECT_EQ(eng->FaultText(), "");
}

}  // namespace
}  // namespace ring_test
