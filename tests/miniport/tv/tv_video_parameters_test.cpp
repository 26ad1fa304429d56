// VIDEOPARAMETERS through DxgkDdiDispatchIoRequest: on the integrated-
// encoder family the set reaches the encoder through the video-BIOS
// services; on the encoder-bus family the set is refused and the get is the
// short one; the record and its values are checked.
#include <optional>

#include "miniport/tv/tv_video_parameters.h"
#include "platform/base/fault.h"
#include "platform/base/registry.h"
#include "tests/miniport/tv/tv_fixture.h"

namespace nivra_test {
namespace {

using nivra::VideoParameters;
using namespace nivra;

constexpr uint8_t kBrightnessReg = 0x12, kContrastReg = 0x10, kFlickerReg = 0x20;

// Brightness in percent onto the 64 steps of the encoder (minimum 32 on the
// I2C layouts, 0 in the block): percent x 64 / 100, at most 63.
struct PercentCase {
    uint32_t percent;
    uint32_t steps;
};
constexpr PercentCase kBrightness[] = {{50, 32}, {100, 63}, {0, 0}, {1, 0}, {99, 63}};

TEST_F(TvTest, BrightnessAndContrastReachTheIntegratedEncoder) {
    BootTv(TvBoard(kDevParvexP100, 17));
    for (const PercentCase& c : kBrightness) {
        SCOPED_TRACE(c.percent);
        VideoParameters p = Record(kVpCommandSet, kVpBrightness);
        p.brightness = c.percent;
        ASSERT_EQ(Parameters(p), 0u);
        EXPECT_EQ((EncoderReg(kBrightnessReg) >> 8) & 0x3F, c.steps);
    }
    VideoParameters p = Record(kVpCommandSet, kVpContrast);
    p.contrast = 50;  // 256 steps
    ASSERT_EQ(Parameters(p), 0u);
    EXPECT_EQ(EncoderReg(kContrastReg), 128u);

    VideoParameters got{};
    ASSERT_EQ(Parameters(Record(kVpCommandGet, 0), &got), 0u);
    EXPECT_EQ(got.contrast, 50u);
    EXPECT_EQ(got.brightness, 0u + 63 * 100 / 64);  // the last brightness set was 99
}

TEST_F(TvTest, BrightnessReachesAnI2cEncoderThroughTheBios) {
    BootTv(TvBoard(kDevParvexP100, 1));
    VideoParameters p = Record(kVpCommandSet, kVpBrightness);
    p.brightness = 50;
    ASSERT_EQ(Parameters(p), 0u);
    EXPECT_EQ(EncoderReg(kBrightnessReg), 32u + 32);
    p.brightness = 100;
    ASSERT_EQ(Parameters(p), 0u);
    EXPECT_EQ(EncoderReg(kBrightnessReg), 32u + 63);
}

TEST_F(TvTest, FlickerFilterLevelsFromPerMille) {
    BootTv(TvBoard(kDevParvexP100, 17));
    VideoParameters p = Record(kVpCommandSet, kVpFlickerFilter);
    p.flicker_filter = 1000;  // range 8: level 7
    ASSERT_EQ(Parameters(p), 0u);
    EXPECT_EQ(EncoderReg(kFlickerReg), 7u);
    VideoParameters got{};
    ASSERT_EQ(Parameters(Record(kVpCommandGet, 0), &got), 0u);
    EXPECT_EQ(got.flicker_filter, 1000u);
    EXPECT_EQ(got.mode, 1u);  // graphics while the filter is on

    p.flicker_filter = 100;  // level 0: filter off
    ASSERT_EQ(Parameters(p), 0u);
    EXPECT_EQ(EncoderReg(kFlickerReg), 0u);
    ASSERT_EQ(Parameters(Record(kVpCommandGet, 0), &got), 0u);
    EXPECT_EQ(got.flicker_filter, 0u);
    EXPECT_EQ(got.mode, 2u);
    // The store form keeps the setting under its names for the next start.
    const auto status = plat::RegGetValue(kDxgkAdapterRegistryKey, "TvFlickerFilterStatus");
    ASSERT_TRUE(status && status->data.size() >= 4);
    EXPECT_EQ(status->data[0], 0u);
    ASSERT_TRUE(plat::RegGetValue(kDxgkAdapterRegistryKey, "TvFlickerFilterNTSC").has_value());
}

// The standard group: the chip takes the standard and the four standards are
// written, so the adapter's next power-up starts in it; a refusal of the
// video BIOS ends the request with 87 and writes nothing.
TEST_F(TvTest, StandardSetIsKeptForTheNextStart) {
    BootTv(TvBoard(kDevParvexP100, 1));
    auto technology = [] {
        const auto v = plat::RegGetValue(kDxgkAdapterRegistryKey, "TvTechnology");
        return v && v->data.size() >= 4 ? std::optional<uint32_t>(v->data[0]) : std::nullopt;
    };
    ASSERT_EQ(technology(), 1u);  // the start's NTSC
    VideoParameters p = Record(kVpCommandSet, kVpTvStandard);
    p.tv_standard = kVpStandardPalB;
    plat::FaultArm("cbios.4f14.0007", 1, -1, true);
    EXPECT_EQ(Parameters(p), 87u);
    plat::FaultResetAll();
    EXPECT_EQ(technology(), 1u);

    ASSERT_EQ(Parameters(p), 0u);
    EXPECT_EQ(technology(), 2u);
    auto* table = dxgk::DriverTable(driver);
    ASSERT_EQ(table->DxgkDdiSetPowerState(Ctx(), DISPLAY_ADAPTER_HW_ID, PowerDeviceD3, PowerActionSleep),
              STATUS_SUCCESS);
    Hw()->tv.standard = 0;  // whatever the power loss left
    ASSERT_EQ(table->DxgkDdiSetPowerState(Ctx(), DISPLAY_ADAPTER_HW_ID, PowerDeviceD0, PowerActionNone),
              STATUS_SUCCESS);
    VideoParameters got{};
    ASSERT_EQ(Parameters(Record(kVpCommandGet, 0), &got), 0u);
    EXPECT_EQ(got.tv_standard, kVpStandardPalB);
}

TEST_F(TvTest, OverscanRoundsUpToTheNextLevel) {
    BootTv(TvBoard(kDevParvexP100, 17));
    VideoParameters p = Record(kVpCommandSet, kVpOverscan);
    p.overscan_x = 833;
    p.overscan_y = 834;
    ASSERT_EQ(Parameters(p), 0u);
    EXPECT_EQ(Hw()->tv.window[0].h_level, 1u);
    EXPECT_EQ(Hw()->tv.window[0].v_level, 2u);
    VideoParameters got{};
    ASSERT_EQ(Parameters(Record(kVpCommandGet, 0), &got), 0u);
    EXPECT_NE(got.flags & kVpOverscan, 0u);
    EXPECT_EQ(got.overscan_x, 833u);
    EXPECT_EQ(got.overscan_y, 875u);
}

TEST(TvMappings, OverscanLevelsAndStandards) {
    const struct {
        uint32_t overscan, level;
    } kLevels[] = {{0, 0}, {800, 0}, {801, 1}, {833, 1}, {834, 2}, {875, 2}, {900, 3}, {916, 4}, {917, 5}, {1000, 5}};
    for (const auto& c : kLevels) EXPECT_EQ(TvOverscanToLevel(c.overscan), c.level) << c.overscan;
    EXPECT_EQ(TvLevelToOverscan(5), 1000u);
    EXPECT_EQ(TvLevelToOverscan(9), 1000u);
    EXPECT_EQ(TvStandardWord(2), kVpStandardPalB);
    EXPECT_EQ(TvStandardWord(0), kVpStandardNtscJ);
    EXPECT_EQ(TvStandardWord(7), kVpStandardNtscM);
    EXPECT_EQ(TvStandardIndex(kVpStandardNtscJ), 0u);
    EXPECT_EQ(TvStandardIndex(0x10), 1u);
}

TEST_F(TvTest, BadRecordsAreRefusedWithoutTouchingTheEncoder) {
    BootTv(TvBoard(kDevParvexP100, 17));
    const uint32_t before = EncoderReg(kBrightnessReg);
    VideoParameters p = Record(kVpCommandSet, kVpBrightness);
    p.brightness = 50;
    VideoParameters wrong = p;
    wrong.guid.data4[7] ^= 1;
    EXPECT_EQ(Parameters(wrong), 87u);
    EXPECT_EQ(Parameters(p, nullptr, kVideoParametersSize - 1), 87u);
    EXPECT_EQ(Parameters(p, nullptr, kVideoParametersSize, kVideoParametersSize - 1), 87u);
    VideoParameters command = p;
    command.command = 3;
    EXPECT_EQ(Parameters(command), 87u);
    const struct {
        uint32_t flags;
        uint32_t VideoParameters::*field;
        uint32_t value;
    } kHuge[] = {
        {kVpBrightness, &VideoParameters::brightness, 101},
        {kVpContrast, &VideoParameters::contrast, 0xFFFFFFFF},
        {kVpFlickerFilter, &VideoParameters::flicker_filter, 1001},
        {kVpOverscan, &VideoParameters::overscan_x, 0x80000000},
    };
    for (const auto& c : kHuge) {
        VideoParameters h = Record(kVpCommandSet, c.flags | kVpBrightness);
        h.brightness = 50;
        h.*c.field = c.value;
        EXPECT_EQ(Parameters(h), 87u) << c.flags;
    }
    EXPECT_EQ(EncoderReg(kBrightnessReg), before);
    // A position outside the window is refused.
    VideoParameters pos = Record(kVpCommandSet, kVpPosition);
    pos.position_x = 100000;
    EXPECT_EQ(Parameters(pos), 87u);
}

TEST_F(TvTest, BiosFailureEndsTheSetWithItsStatus) {
    BootTv(TvBoard(kDevParvexP100, 17));
    VideoParameters p = Record(kVpCommandSet, kVpBrightness | kVpContrast);
    p.brightness = 50;
    p.contrast = 50;
    ASSERT_EQ(Parameters(Record(kVpCommandGet, 0)), 0u);  // the encoder descriptor is set up
    const uint32_t contrast = EncoderReg(kContrastReg);
    plat::FaultArm("cbios.4f14.0607", 1);
    EXPECT_EQ(Parameters(p), 87u);
    EXPECT_EQ(EncoderReg(kContrastReg), contrast);  // later groups not run
    EXPECT_EQ(Parameters(p), 0u);
    EXPECT_EQ(EncoderReg(kContrastReg), 128u);
}

TEST_F(TvTest, EncoderBusFamilyRefusesTheSetAndAnswersTheShortGet) {
    BootTv(TvBoard(kDevMolvarM400, 1));
    const uint32_t before = EncoderReg(kBrightnessReg);
    VideoParameters p = Record(kVpCommandSet, kVpBrightness);
    p.brightness = 50;
    EXPECT_EQ(Parameters(p), 87u);
    EXPECT_EQ(EncoderReg(kBrightnessReg), before);
    VideoParameters got{};
    ASSERT_EQ(Parameters(Record(kVpCommandGet, 0), &got), 0u);
    EXPECT_EQ(got.mode, 2u);
    EXPECT_EQ(got.tv_standard, kVpStandardNtscM);  // index 1, the start's NTSC
    EXPECT_EQ(got.max_unscaled_x, 640u);
    EXPECT_EQ(got.max_unscaled_y, 480u);
    EXPECT_EQ(got.available_modes, 3u);
}

TEST_F(TvTest, BoardWithoutTvAnswersNoStandard) {
    Boot(TvBoard(kDevParvexP100, 17));
    VideoParameters got{};
    ASSERT_EQ(Parameters(Record(kVpCommandGet, 0), &got), 0u);
    EXPECT_EQ(got.flags, 0u);
    EXPECT_EQ(got.tv_standard, kVpStandardNone);
    EXPECT_EQ(got.available_standards, kVpStandardNone);
}

}  // namespace
}  // namespace nivra_test

namespace nivra_test {
namespace {

// The standard code through the control requests: the set's low byte 1-4
// picks TV standard index 1, 2, 0, 3, low byte 0 an HDTV mode by the high
// byte; the get answers the code of both. Unknown codes are refused and
// change nothing.
TEST_F(TvTest, StandardCodeSetAndGet) {
    BootTv(TvBoard(nivra::kDevParvexP100, 17));
    const struct {
        uint32_t code;
        uint32_t status;
        uint32_t index, hdtv, got;
    } kCases[] = {
        {0x001, 0, 1, 0, 0x101},  {0x003, 0, 0, 0, 0x103},  {0x004, 0, 3, 0, 0x104},
        {0x300, 0, 3, 32, 0x304}, {0x500, 0, 3, 64, 0x504}, {0x002, 0, 2, 64, 0x502},
        {0x005, 87, 2, 64, 0x502}, {0x600, 87, 2, 64, 0x502}, {0x000, 87, 2, 64, 0x502},
    };
    Hw()->tv.hdtv_code = 0;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(Request(nivra::kCtlSetTvStandard, {c.code, 0}, 8, 0).status, c.status);
        EXPECT_EQ(Hw()->tv.standard, c.index);
        EXPECT_EQ(Hw()->tv.hdtv_code, c.hdtv);
        std::vector<uint8_t> out;
        ASSERT_EQ(Request(nivra::kCtlTvStandard, {}, 0, 4, &out).status, 0u);
        EXPECT_EQ(DwordAt(out, 0), c.got);
    }
}

}  // namespace
}  // namespace nivra_test
