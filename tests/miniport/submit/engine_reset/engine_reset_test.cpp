// Engine reset and re-initialisation: an idle engine gets no register
// write, a hung one the register sequence of its chip kind (the sequencer
// reset, the table reload, the ring restart), a reset that cannot bring the
// engine back reports the timeout and leaves the ring to the next
// submission.
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "miniport/submit/engine_reset.h"
#include "miniport/submit/ring.h"
#include "tests/miniport/submit/ring/ring_fixture.h"

namespace ring_test {
namespace {

// A CPU register write: width, register-window offset, value.
using Write = std::tuple<unsigned, uint32_t, uint32_t>;

// Reduces the chip model's trace to register-window writes in the order they were made. Port
// writes and entries without an offset are dropped, and reads never appear, so a register read
// between two writes leaves no gap in the lists compared below.
std::vector<Write> CpuWrites(plat::ChipModel* chip) {
    std::vector<Write> v;
    for (const plat::TraceEntry& e : chip->Trace()) {
        if (e.kind == plat::TraceEntry::RegWrite && e.has_offset) {
            v.emplace_back(e.width, static_cast<uint32_t>(e.offset), static_cast<uint32_t>(e.value));
        }
    }
    return v;
}

// The reload as its description gives it, for the table of one chip kind.
std::vector<Write> ExpectedReload(const std::vector<uint32_t>& kind_table) {
    // Built by hand from literal values rather than from the driver's tables, so a changed word in
    // the driver shows up as a mismatch. Order matters: each select on 0x43C decides where the
    // following data words on 0x440 go.
    std::vector<Write> w;
    auto reg = [&](uint32_t o, uint32_t v) { w.emplace_back(32u, o, v); };
    auto select = [&](uint32_t s) { reg(0x43C, s); };
    auto data = [&](uint32_t v) { reg(0x440, v); };
    // Both ends are included, with the index in the top byte: run(0x30, 0x36) gives seven words,
    // 0x30000000 to 0x36000000.
    auto run = [&](uint32_t first, uint32_t last) {
        for (uint32_t t = first; t <= last; ++t) data(t << 24);
    };
    for (uint32_t r = 0; r <= 0x38; r += 4) reg(r, 0);
    // Sixteen registers 32 bytes apart, the last at 0x1FE0.
    for (uint32_t r = 0x1E00; r <= 0x1FE0; r += 32) reg(r, 0);
    select(0x10000);
    run(0, 0x9A);
    // The loop index sits in the top byte of the select: 0x00020000, 0x01020000, up to 0x0F020000,
    // each followed by 49 data words.
    for (uint32_t i = 0; i < 16; ++i) {
        select((i << 24) | 0x20000);
        run(0, 0x30);
    }
    for (uint32_t i = 0; i < 16; ++i) {
        select((i << 24) | 0x20020000);
        run(0x30, 0x36);
    }
    select(nivra::kCmdFormStreamTail);
    run(0, 0x0D);
    select(0x12030000);
    for (uint32_t v : {0x00030003u, 0x03030300u, 0x00040004u, 0x04040400u, 0x01010001u, 0x00010101u, 0x00050005u,
                       0x05050500u, 0x01060006u, 0x05060601u, 0x020B000Bu, 0x00020202u, 0x020D000Du, 0x050D0D02u,
                       0x00080008u, 0x08080800u, 0x0109000Cu, 0x08090C01u, 0x020B000Bu, 0x080A0A02u}) {
        data(v);
    }
    select(0x15030000);
    for (uint32_t v : {0x41E03C05u, 0x07714434u, 0x11B36CA5u, 0x2176E565u, 0x377BD680u}) data(v);
    select(0x17030000);
    for (uint32_t v : {0x40D0340Du, 0x41A0681Au, 0x42709C27u, 0x0330CC33u, 0x04711C47u, 0x05715C57u, 0x0711C471u,
                       0x08721C87u, 0x0AA2A8AAu, 0x0C731CC7u, 0x0F63D8F6u, 0x11C4711Cu, 0x13D4F53Du, 0x15B56D5Bu,
                       0x1755D575u, 0x18E6398Eu, 0x1BA6E9BAu, 0x1E1785E1u, 0x20581605u, 0x22689A26u, 0x26198661u,
                       0x296A5A96u, 0x2C5B16C5u, 0x2F1BC6F1u, 0x31AC6B1Au, 0x340D0340u, 0x364D9364u, 0x386E1B86u,
                       0x3A6E9BA6u, 0x3C6F1BC6u, 0x3E4F93E4u}) {
        data(v);
    }
    select(0x30000);
    for (int i = 0; i < 16; ++i) data(0);
    select(0x11030000);
    for (int i = 0; i < 32; ++i) data(0);
    select(0x14030000);
    for (int i = 0; i < 8; ++i) data(0);
    select(0x40000);
    run(0, 0x52);
    // An empty table leaves out the select as well as the data, so such a kind must never write
    // 0xFE0000 to 0x43C.
    if (!kind_table.empty()) {
        select(0xFE0000);
        for (uint32_t v : kind_table) data(v);
    }
    // The reload ends on the other select and data pair, 0x41C and 0x420, with fetching turned
    // off. The port is selected again before the second word, and both selects are part of the
    // expected sequence.
    reg(0x41C, 0x100000);
    reg(0x420, nivra::kCmdFetchOff);
    reg(0x41C, 0x100000);
    reg(0x420, 0x02000000);
    return w;
}

// One chip kind to test. The device id decides which chip is booted, the name becomes the test's
// suffix, and an empty table means the kind has none.
struct KindCase {
    const char* name;
    uint16_t device_id;
    std::vector<uint32_t> table;  // kind 5's memory word is filled in by the test
};

// The adapter is booted in the test body because the device id comes from the parameter.
class EngineResetTest : public RingAdapterTest, public testing::WithParamInterface<KindCase> {};

TEST_P(EngineResetTest, HungEngineGetsTheRegisterSequenceOfItsKind) {
    const KindCase& c = GetParam();
    BootRing(c.device_id);
    std::vector<uint32_t> table = c.table;
    // The extra word goes second and depends on the booted adapter's memory size, so it can only
    // be computed after BootRing. With 256 MB it is 0x01000000 + 0x100 * 0x1000 = 0x01100000.
    if (c.device_id == nivra::kDevBrenixHP) table.insert(table.begin() + 1, 0x01000000 + (Hw()->memory_size >> 20) * 0x1000);
    // Read before the reset, which sets and then clears bit 6 of this register; the expected
    // values are derived from what it held beforehand.
    const uint8_t seq1a = chip->Vga(plat::VgaFile::Sequencer, 0x1A);
    eng->SetStuck(true);
    // Drops the writes made while booting, so the trace starts with the reset's own.
    chip->TraceClear();
    ASSERT_EQ(EngineReset(Ctx()), STATUS_SUCCESS);

    // Ten writes come before the reload. Byte writes go in index and data pairs through 0x83C4 and
    // 0x83C5; index 0x1A gets its old value with bit 6 set, then with it cleared, so 0x03 would
    // give 0x43 and then 0x03. The last write zeroes the interrupt enables, which stay off until
    // the ring has restarted.
    std::vector<Write> expected = {
        {8, 0x83C4, 0x4E}, {8, 0x83C5, 0x0F}, {8, 0x83C4, 0x4E}, {8, 0x83C5, 0x00},
        {8, 0x83C4, 0x1A}, {8, 0x83C4, 0x1A}, {8, 0x83C5, uint32_t(seq1a | 0x40)},
        {8, 0x83C4, 0x1A}, {8, 0x83C5, uint32_t(seq1a & 0xBF)}, {32, 0x200, 0},
    };
    const std::vector<Write> reload = ExpectedReload(table);
    expected.insert(expected.end(), reload.begin(), reload.end());
    const std::vector<Write> got = CpuWrites(chip);
    // Must stop the test on failure: std::equal and the loop below read expected.size() entries of
    // got without checking its end.
    ASSERT_GE(got.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), got.begin()));
    // Names only the first write that differs, since one missing write would shift all the later
    // ones.
    for (size_t i = 0; i < expected.size(); ++i) {
        if (got[i] != expected[i]) {
            ADD_FAILURE() << "write " << i << ": got " << std::get<1>(got[i]) << "=" << std::get<2>(got[i]);
            break;
        }
    }
    // Then the ring restarts at its first word and the interrupts come back.
    const uint32_t start = RingBus(Hw(), Hw()->ring.start);
    std::vector<Write> rest(got.begin() + expected.size(), got.end());
    // Ring start, end and tail are bus addresses, each sent as a low and a high word after one
    // select. The tail is set 16 bytes before the start, and fetching is turned on only after all
    // the addresses are in place.
    const std::vector<Write> restart = {
        {32, 0x41C, 0x100000},
        {32, 0x420, nivra::CmdAddressLow(nivra::kCmdTagRingStartLow, start)},
        {32, 0x420, nivra::CmdAddressHigh(nivra::kCmdTagRingStartHigh, start)},
        {32, 0x420, nivra::CmdAddressLow(nivra::kCmdTagRingEndLow, start + kRingBytes)},
        {32, 0x420, nivra::CmdAddressHigh(nivra::kCmdTagRingEndHigh, start + kRingBytes)},
        {32, 0x420, nivra::CmdAddressLow(nivra::kCmdTagTailLow, start - 16)},
        {32, 0x420, nivra::CmdAddressHigh(nivra::kCmdTagTailHigh, start - 16)},
        {32, 0x420, 0x66FFFFF0},
        {32, 0x420, 0x670000FF},
        {32, 0x420, nivra::kCmdFetchOn},
    };
    // The one extra write is the interrupt enables. The exact count also rules out stray writes
    // and makes rest.back() valid.
    ASSERT_EQ(rest.size(), restart.size() + 1);
    EXPECT_TRUE(std::equal(restart.begin(), restart.end(), rest.begin()));
    EXPECT_EQ(std::get<1>(rest.back()), 0x200u);
    // Only bits 31, 23 and 21 are required; other enable bits may differ.
    EXPECT_EQ(std::get<2>(rest.back()) & 0x80A00000u, 0x80A00000u);
    // The driver's write pointer must return to the start together with the engine, or the next
    // submission would be written away from where fetching resumes.
    EXPECT_EQ(Hw()->ring.wp, Hw()->ring.start);

    // The ring works again.
    const dxgk::Submission s = Submit(PairsPacket({{0x2100, 9}}));
    ASSERT_EQ(s.status, STATUS_SUCCESS);
    EXPECT_TRUE(dxgk::WaitForFence(device, s.fence));
    EXPECT_EQ(chip->Register(0x2100), 9u);
    EXPECT_EQ(eng->FaultText(), "");
}

// The kind5 table is one word short here, as the test inserts the word that depends on memory
// size. Kind12 has no table but still expects the full ring restart.
INSTANTIATE_TEST_SUITE_P(
    Kinds, EngineResetTest,
    testing::Values(
        KindCase{"kind4", nivra::kDevMolvarM400,
                 {0x00000004, 0x08000000, 0x0A0000C1, 0x0B0000DB, 0x0C0000D3, 0x0D0000C3, 0x0E000081, 0x12000080,
                  0x130000DF, 0x200F008B, 0x40008408, 0x44000000, 0x46000000, 0x47000400}},
        KindCase{"kind5", nivra::kDevBrenixHP,
                 {0x00001004, 0x0800004B, 0x0A000049, 0x0B0000FB, 0x0C000001, 0x0D0000CB, 0x0E000009, 0x12000000,
                  0x130000DB, 0x200F0000, 0x40008408, 0x44000000, 0x46000000, 0x47000400}},
        KindCase{"kind6", nivra::kDevBrenixHD,
                 {0x00001004, 0x0800004B, 0x0A000049, 0x0B0000FB, 0x0C000001, 0x0D0000CB, 0x0E000009, 0x12000000,
                  0x130000DB, 0x20000000, 0x40008408, 0x44000000, 0x46000000, 0x47000400}},
        KindCase{"kind7", nivra::kDevBrenixHC,
                 {0x00001004, 0x08000249, 0x0A0002C9, 0x0B0002FB, 0x0C000000, 0x0D0002CB, 0x0E000009, 0x10000049,
                  0x110002FF, 0x12000008, 0x130002DB, 0x20000000, 0x40008408, 0x44000000, 0x46000000, 0x47000404}},
        KindCase{"kind12", nivra::kDevBrenixEvolution, {}}),
    [](const testing::TestParamInfo<KindCase>& i) { return std::string(i.param.name); });

// For cases that do not vary by chip kind. Each test starts the adapter itself, because one of
// them needs a start without a ring.
class EngineResetStateTest : public RingAdapterTest {};

TEST_F(EngineResetStateTest, IdleEngineWritesNothing) {
    BootRing();
    chip->TraceClear();
    ASSERT_EQ(EngineReset(Ctx()), STATUS_SUCCESS);
    EXPECT_TRUE(CpuWrites(chip).empty());
    // CpuWrites leaves out port writes, so they are checked separately.
    for (const plat::TraceEntry& e : chip->Trace()) EXPECT_NE(e.kind, plat::TraceEntry::PortOut);
    EXPECT_EQ(eng->Stats().engine_resets, 0u);
}

TEST_F(EngineResetStateTest, KindWithoutATableSkipsItsReload) {
    // A Ketrin-family part: no kind table, no ring memory.
    Add();
    // The engines are attached between Add and Start, and are reached through the chip below
    // because this test does not use BootRing.
    plat::ChipAddEngines(chip);
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    plat::ChipEnginesOf(chip)->SetStuck(true);
    chip->TraceClear();
    ASSERT_EQ(EngineReset(Ctx()), STATUS_SUCCESS);
    const std::vector<Write> got = CpuWrites(chip);
    for (const Write& w : got) EXPECT_NE(w, Write(32, 0x43C, 0xFE0000));
    const std::vector<Write> reload = ExpectedReload({});
    // The 11 is the ten reset writes plus the interrupt enables; the check keeps the comparison at
    // offset 10 within got.
    ASSERT_GE(got.size(), reload.size() + 11);
    EXPECT_TRUE(std::equal(reload.begin(), reload.end(), got.begin() + 10));
    // The exact size shows that no ring restart writes follow the reload.
    EXPECT_EQ(got.size(), 10 + reload.size() + 1);  // and the interrupt enables
}

TEST_F(EngineResetStateTest, LateFenceIsRecoveredThroughTheGraphicsKernelsReset) {
    BootRing();
    eng->SetStuck(true);
    const dxgk::Submission hung = Submit(PairsPacket({{0x2100, 1}}));
    ASSERT_EQ(hung.status, STATUS_SUCCESS);
    // The submission itself succeeds on a hung engine; the hang shows only as a fence that never
    // arrives.
    EXPECT_FALSE(dxgk::WaitForFence(device, hung.fence));
    ASSERT_EQ(dxgk::ResetFromTimeout(device), STATUS_SUCCESS);
    EXPECT_FALSE(eng->Stuck());
    EXPECT_EQ(eng->Stats().engine_resets, 1u);
    EXPECT_EQ(Hw()->vsync_reporting, 1u);  // the restart turns reporting back on
    // A value different from the lost submission's shows that this buffer is the one that ran.
    const dxgk::Submission s = Submit(PairsPacket({{0x2100, 2}}));
    ASSERT_EQ(s.status, STATUS_SUCCESS);
    EXPECT_TRUE(dxgk::WaitForFence(device, s.fence));
    EXPECT_EQ(chip->Register(0x2100), 2u);
    EXPECT_EQ(eng->FaultText(), "");
}

TEST_F(EngineResetStateTest, GraphicsKernelSeesTheResetFailWhenTheEngineStaysHung) {
    BootRing();
    eng->SetStuck(true, /*survives_reset=*/true);
    const dxgk::Submission hung = Submit(PairsPacket({{0x2100, 1}}));
    ASSERT_EQ(hung.status, STATUS_SUCCESS);
    EXPECT_FALSE(dxgk::WaitForFence(device, hung.fence));
    // Cleared by hand so that a 1 seen later can only come from a restart. It must still be 0
    // after the failed reset and become 1 after the successful one.
    Hw()->vsync_reporting = 0;
    // The timeout reaches the graphics kernel, which then does not restart
    // the adapter as if the engine ran again.
    EXPECT_EQ(dxgk::ResetFromTimeout(device), STATUS_IO_TIMEOUT);
    EXPECT_EQ(Hw()->vsync_reporting, 0u);
    EXPECT_TRUE(eng->Stuck());
    // A hang that a reset clears: the second reset succeeds and work flows
    // again.
    eng->SetStuck(true);
    EXPECT_EQ(dxgk::ResetFromTimeout(device), STATUS_SUCCESS);
    EXPECT_EQ(Hw()->vsync_reporting, 1u);
    const dxgk::Submission s = Submit(PairsPacket({{0x2100, 2}}));
    ASSERT_EQ(s.status, STATUS_SUCCESS);
    EXPECT_TRUE(dxgk::WaitForFence(device, s.fence));
    EXPECT_EQ(chip->Register(0x2100), 2u);
    EXPECT_EQ(eng->FaultText(), "");
}

TEST_F(EngineResetStateTest, ResetThatCannotBringTheEngineBackReportsTheTimeout) {
    BootRing();
    ASSERT_EQ(Submit(PairsPacket({{0x2100, 1}})).status, STATUS_SUCCESS);
    // Relies on the first submission after boot getting fence 1. One completed buffer shows the
    // ring worked before the hang.
    ASSERT_TRUE(dxgk::WaitForFence(device, 1));
    eng->SetStuck(true, /*survives_reset=*/true);
    const dxgk::Submission lost = Submit(PairsPacket({{0x2100, 2}}));
    ASSERT_EQ(lost.status, STATUS_SUCCESS);
    EXPECT_FALSE(dxgk::WaitForFence(device, lost.fence));
    chip->TraceClear();
    // Calls the reset directly, without the graphics kernel's timeout path, so the status is the
    // driver's own.
    EXPECT_EQ(EngineReset(Ctx()), STATUS_IO_TIMEOUT);
    // No reload after the failed wait.
    for (const Write& w : CpuWrites(chip)) EXPECT_NE(std::get<1>(w), 0x440u);
    // Once the engine recovers, the next submission starts the ring again.
    eng->SetStuck(false);
    // No reset is called between the engine's recovery and this submission, so Submit alone has to
    // get the ring going. Register value 3 tells this buffer from the lost one, which would have
    // written 2.
    const dxgk::Submission s = Submit(PairsPacket({{0x2100, 3}}));
    ASSERT_EQ(s.status, STATUS_SUCCESS);
    EXPECT_TRUE(dxgk::WaitForFence(device, s.fence));
    EXPECT_EQ(chip->Register(0x2100), 3u);
    EXPECT_EQ(eng->FaultText(), "");
}

}  // namespace
}  // namespace ring_test
