// The HDTV path's position window and position registers of each family:
// the integrated-encoder chips by HDTV mode code and model, the two further
// families without any, the encoder-bus chips through the encoder.
#include "miniport/core/hw_access.h"
#include "miniport/core/tv_state.h"
#include "miniport/tv/tv_window.h"
#include "tests/miniport/tv/tv_fixture.h"

namespace nivra_test {
namespace {

using namespace nivra;

constexpr uint32_t Size(uint32_t w, uint32_t h) { return w << 16 | h; }

class TvHdtvWindowTest : public TvTest {
protected:
    void BootHdtv(uint16_t device, uint8_t type = 17, uint8_t revision = 0) {
        TearDown();
        StartedAdapterTest::SetUp();
        plat::ChipConfig c = TvBoard(device, type);
        c.bios_version = (c.bios_version & ~0xFFu) | revision;  // the version word's low byte
        BootTv(c);
        Hw()->display.active_devices |= kDevHdtv;
    }
    TvWindow& W() { return Hw()->tv.window[kTvPathHdtv]; }
};

TEST_F(TvHdtvWindowTest, WindowByModeCodeAndModel) {
    const struct {
        uint16_t device;
        uint8_t revision;
        uint32_t code;
        uint32_t h[3];
        uint32_t direction;
    } kCases[] = {
        {kDevSondrelS100, 0, 0, {137, 231, 246}, 0},   {kDevParvexP100, 0, 0, {0, 7, 15}, 1},
        {kDevSondrelS100, 0, 16, {207, 233, 255}, 0},  {kDevParvexP100, 0, 16, {224, 231, 255}, 0},
        {kDevSondrelS100, 2, 32, {153, 204, 255}, 0},  {kDevSondrelS100, 3, 32, {0, 41, 65}, 0},
        {kDevSondrelS300, 2, 32, {0, 7, 15}, 1},       {kDevSondrelS100, 0, 48, {96, 119, 132}, 0},
        {kDevParvexP200, 0, 48, {2, 7, 15}, 1},        {kDevSondrelS100, 0, 64, {112, 136, 160}, 0},
        {kDevParvexP100, 0, 64, {128, 136, 159}, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.device << " code " << std::dec << c.code);
        BootHdtv(c.device, 17, c.revision);
        Hw()->tv.hdtv_code = c.code;
        W().h_position = 300;  // outside every window: becomes the default
        W().v_position = 5;    // the vertical window is 0/0/0
        W().v_direction = 1;
        TvUpdateWindowLimits(Ctx(), kTvPathHdtv);
        EXPECT_EQ(W().h_min, c.h[0]);
        EXPECT_EQ(W().h_default, c.h[1]);
        EXPECT_EQ(W().h_max, c.h[2]);
        EXPECT_EQ(W().h_direction, c.direction);
        EXPECT_EQ(W().v_direction, 0u);
        EXPECT_EQ(W().v_min + W().v_default + W().v_max, 0u);
        EXPECT_EQ(W().h_position, c.h[1]);
        EXPECT_EQ(W().v_position, 0u);
    }
}

// A position request on the HDTV path lands in the register of the code and
// model: 0x8A on model 9 and for codes 16 and 64, else the nibble of 0x5D
// of the controller that drives HDTV alone (the second's copy reached with
// 0x2A bit 0 set, which is restored).
TEST_F(TvHdtvWindowTest, PositionRegistersByCodeModelAndController) {
    const struct {
        uint16_t device;
        uint32_t code;
        bool iga2;
        uint32_t m;           // the request's horizontal offset
        uint8_t seq8a, seq5d, iga2_copy;
    } kCases[] = {
        {kDevSondrelS100, 0, false, 10, 147, 0xA5, 0x05},  // 137 + 10 in 0x8A
        {kDevParvexP100, 16, false, 3, 227, 0xA5, 0x05},   // 224 + 3 in 0x8A
        {kDevParvexP100, 0, false, 3, 0, 0xAC, 0x05},      // direction 1: 15 - 3 in the low nibble
        {kDevParvexP100, 32, true, 5, 0, 0xA5, 0xA5},      // 15 - 5 = 10 in the high nibble of the copy
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.device << " code " << std::dec << c.code);
        BootHdtv(c.device);
        Hw()->tv.hdtv_code = c.code;
        Hw()->display.iga_output[0].devices = c.iga2 ? kDevCrt : kDevHdtv;
        Hw()->display.iga_output[1].devices = c.iga2 ? kDevHdtv : 0;
        WriteSequencerRegister(Hw(), 0x8A, 0);
        WriteSequencerRegister(Hw(), 0x5D, 0xA5);
        WriteSequencerRegister(Hw(), 0x2A, 0x00);
        WriteSequencerRegister(Hw(), 0x2A, 0x01);
        WriteSequencerRegister(Hw(), 0x5D, 0x05);  // the second controller's copy
        WriteSequencerRegister(Hw(), 0x2A, 0x40);
        ASSERT_EQ(TvSetPositionFromRequest(Ctx(), static_cast<int32_t>(c.m), 0, kTvPathHdtv), 1u);
        EXPECT_EQ(ReadSequencerRegister(Hw(), 0x8A), c.seq8a);
        EXPECT_EQ(ReadSequencerRegister(Hw(), 0x5D), c.seq5d);
        EXPECT_EQ(Encoders()->HdtvPositionIga2(), c.iga2_copy);
        EXPECT_EQ(ReadSequencerRegister(Hw(), 0x2A), 0x40);
        // Read back through the slot: horizontal << 8 | vertical (0xA0's low six bits).
        WriteSequencerRegister(Hw(), 0xA0, 0xC7);
        const uint32_t h = W().h_position;
        EXPECT_EQ(Ctx()->chip_ops.hdtv_read_position(Ctx()), h << 8 | 7);
    }
}

// The two further families have no HDTV window: the position slots do
// nothing and the read answers 0.
TEST_F(TvHdtvWindowTest, FurtherFamiliesLeaveTheHdtvRegistersAlone) {
    BootHdtv(kDevKetrinK400, 1);
    Hw()->tv.hdtv_code = 16;
    W() = TvWindow{};
    W().h_max = 20;
    WriteSequencerRegister(Hw(), 0x8A, 0x33);
    ASSERT_EQ(TvSetPositionFromRequest(Ctx(), 4, 0, kTvPathHdtv), 1u);
    EXPECT_EQ(W().h_max, 20u);
    EXPECT_EQ(ReadSequencerRegister(Hw(), 0x8A), 0x33);
    EXPECT_EQ(Ctx()->chip_ops.hdtv_read_position(Ctx()), 0u);
}

// The encoder-bus chips: the HDTV position goes to the encoder's position
// registers like the TV one (type 1: a larger offset moves down from the maximum vertically).
TEST_F(TvHdtvWindowTest, EncoderBusWritesTheEncoder) {
    BootHdtv(kDevMolvarM400, 1);
    W() = TvWindow{};
    W().h_min = 0x100, W().h_max = 0x140;
    W().v_min = 0x10, W().v_max = 0x20;
    TvUpdateWindowLimits(Ctx(), kTvPathHdtv);  // the encoder's direction flags
    ASSERT_EQ(TvSetPositionFromRequest(Ctx(), 0x12, 3, kTvPathHdtv), 1u);
    EXPECT_EQ(Encoders()->I2c()->Reg(0x30), 0x12);        // 0x112: low byte
    EXPECT_EQ(Encoders()->I2c()->Reg(0x31) & 0x03, 0x01);  // and its high bits
    EXPECT_EQ(Encoders()->I2c()->Reg(0x32), 0x13);        // vertical: minimum + 3
    EXPECT_EQ(Ctx()->chip_ops.hdtv_read_position(Ctx()), 0x12u << 8 | 3);
}

// Slot 12 of the Ketrin family at vertical contraction level 5 (the overscan
// request of 1000): sequencer 0x7E follows the vertical position; a mode
// 720 pixels wide is left alone.
TEST_F(TvHdtvWindowTest, KetrinPositionMovesSequencer7E) {
    BootHdtv(kDevKetrinK100, 1);
    const struct {
        uint32_t standard, mode, flicker;
        uint32_t o;        // the request's vertical offset
        uint8_t seq89, seq7e;
    } kCases[] = {
        {1, Size(640, 480), 0, 0, 19, 7},  {1, Size(640, 480), 0, 4, 15, 15}, {0, Size(640, 480), 1, 2, 17, 11},
        {2, Size(800, 600), 0, 0, 10, 3},  {2, Size(800, 600), 0, 4, 6, 11},
        {2, Size(800, 600), 1, 4, 6, 0x5A},  // the flicker filter on: 0x7E untouched
        {3, Size(640, 480), 0, 0, 49, 0x5A}, // another PAL index: untouched
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.standard << " " << c.o);
        Hw()->tv.standard = c.standard;
        Hw()->tv.mode_size = c.mode;
        Hw()->tv.flicker_status = c.flicker;
        ASSERT_EQ(Request(0x2324AC, {1000}, 4, 0).status, 0u);
        WriteSequencerRegister(Hw(), 0x7E, 0x5A);
        ASSERT_EQ(Request(0x23249C, {0, c.o}, 8, 0).status, 0u);
        EXPECT_EQ(ReadSequencerRegister(Hw(), 0x89), c.seq89);
        EXPECT_EQ(ReadSequencerRegister(Hw(), 0x7E), c.seq7e);
    }
    Hw()->tv.mode_size = Size(720, 480);
    WriteSequencerRegister(Hw(), 0x8A, 0x11);
    ASSERT_EQ(Request(0x23249C, {3, 0}, 8, 0).status, 0u);
    EXPECT_EQ(ReadSequencerRegister(Hw(), 0x8A), 0x11);
}

}  // namespace
}  // namespace nivra_test
