// The TV encoders of the chip model as the driver reaches them: the I2C
// encoder at 0x40 on its own bus, the integrated block at 0xC000, the ROM's
// TV record through the video-BIOS services, and the colour attribute
// requests landing in the encoder's registers.
#include <cmath>

#include "miniport/bios/cbios_call.h"
#include "miniport/core/hw_access.h"
#include "miniport/tv/tv_contraction.h"
#include "miniport/tv/tv_encoder.h"
#include "platform/base/fault.h"
#include "tests/miniport/tv/tv_fixture.h"

namespace nivra_test {
namespace {

constexpr uint32_t kBrightnessRange = 0x232458, kBrightnessSet = 0x23245C;
constexpr uint32_t kContrastSet = 0x232484, kSaturationSet = 0x232494;

TEST_F(TvTest, I2cEncoderAnswersAtAddress0x40OnItsOwnBus) {
    BootTv(TvBoard(nivra::kDevMolvarM400, 1));
    plat::TvEncoderDevice* enc = Encoders()->I2c();
    ASSERT_NE(enc, nullptr);
    enc->ClearLog();
    ASSERT_EQ(CbiosI2cWriteByte(Hw(), 0x40, 0x5A), 1u);
    EXPECT_EQ(enc->Reg(0x40), 0x5A);
    uint8_t v = 0;
    ASSERT_EQ(CbiosI2cReadByte(Hw(), 0x40, &v), 1u);
    EXPECT_EQ(v, 0x5A);
    ASSERT_EQ(enc->Log().size(), 2u);
    EXPECT_TRUE(enc->Log()[0].write);
    EXPECT_FALSE(enc->Log()[1].write);
    EXPECT_EQ(enc->Log()[1].index, 0x40);
    // The DDC buses do not carry it.
    EXPECT_EQ(I2c()->Bus(plat::kI2cBusCrt)->GetStats().bytes_written, 0u);

    enc->SetNack(true);
    EXPECT_EQ(CbiosI2cWriteByte(Hw(), 0x40, 0x11), 0u);
    EXPECT_EQ(enc->Reg(0x40), 0x5A);
    Encoders()->Disconnect();
    EXPECT_EQ(CbiosI2cReadByte(Hw(), 0x40, &v), 0u);
}

TEST_F(TvTest, IntegratedBlockHolds256WordsAt0xC000) {
    BootTv(TvBoard(nivra::kDevMolvarM400, 17));
    EXPECT_EQ(Encoders()->I2c(), nullptr);
    TvEncoderWrite(Hw(), 5, 0x12345678);
    EXPECT_EQ(Encoders()->Integrated(5), 0x12345678u);
    EXPECT_EQ(TvEncoderRead(Hw(), 5), 0x12345678u);
    TvEncoderWriteByte(Hw(), 5, 0xAB);
    EXPECT_EQ(Encoders()->Integrated(5), 0x123456ABu);
    EXPECT_EQ(TvEncoderReadByte(Hw(), 5), 0xAB);
    const uint32_t writes = Encoders()->IntegratedWrites();
    TvEncoderWrite(Hw(), 256, 1);  // outside the block: not written
    EXPECT_EQ(Encoders()->IntegratedWrites(), writes);
    EXPECT_EQ(TvEncoderRead(Hw(), 256), 0u);
}

TEST_F(TvTest, BiosEncoderQueryAnswersFromTheRomRecord) {
    BootTv(TvBoard(nivra::kDevParvexP100, 14, 0x24));
    BiosCallBlock b{};
    b.eax = 0x4F14;
    b.ebx = 0x0107;
    ASSERT_EQ(TvCallBios(Ctx(), &b), 0u);
    EXPECT_EQ(b.edx, 14u);
    EXPECT_EQ((b.ecx >> 8) & 0x7F, 0x24u);
    EXPECT_NE(b.ecx & 0x8000, 0u);  // adaptive flicker filter present

    plat::FaultArm("cbios.4f14.0107", 1);
    EXPECT_EQ(TvCallBios(Ctx(), &b), 87u);
}

TEST_F(TvTest, BoardWithoutEncoderAnswersTheQueryWithFailure) {
    BootTv(TvBoard(nivra::kDevParvexP100, 0));
    uint32_t ecx = 0;
    EXPECT_EQ(TvCallOem(Ctx(), 0x0107, 0, 0, &ecx), 87u);
    EXPECT_EQ(Encoders()->I2c(), nullptr);
}

// Colour attribute requests on the encoder-bus family reach the registers
// of each encoder layout: brightness sits at 0x12 (minimum 32, 64 steps on
// the I2C layouts; bits 8-13, minimum 0 in the block), contrast at 0x10.
struct LayoutCase {
    uint8_t type;
    uint32_t brightness_range;
    uint32_t brightness_reg_for_32;
    uint32_t brightness_reg_for_max;
};

TEST_F(TvTest, AttributeRequestsProgramEachEncoderLayout) {
    const LayoutCase kCases[] = {
        {1, 64, 64, 95},               // plain layout
        {15, 64, 64, 95},              // gain layout, not in gain mode
        {17, 64, 32u << 8, 63u << 8},  // integrated block
    };
    for (const LayoutCase& c : kCases) {
        SCOPED_TRACE(c.type);
        TearDown();
        StartedAdapterTest::SetUp();
        BootTv(TvBoard(nivra::kDevMolvarM400, c.type));
        std::vector<uint8_t> out;
        ASSERT_EQ(Request(kBrightnessRange, {}, 0, 4, &out).status, 0u);
        EXPECT_EQ(DwordAt(out, 0), (c.brightness_range - 1) << 16);
        ASSERT_EQ(Request(kBrightnessSet, {32}, 4, 0).status, 0u);
        EXPECT_EQ(EncoderReg(0x12) & 0x3FFF, c.brightness_reg_for_32);
        ASSERT_EQ(Request(kBrightnessSet, {63}, 4, 0).status, 0u);
        EXPECT_EQ(EncoderReg(0x12) & 0x3FFF, c.brightness_reg_for_max);
        // Beyond the chip's range: refused, the register keeps its value.
        EXPECT_EQ(Request(kBrightnessSet, {64}, 4, 0).status, 87u);
        EXPECT_EQ(EncoderReg(0x12) & 0x3FFF, c.brightness_reg_for_max);
        ASSERT_EQ(Request(kContrastSet, {200}, 4, 0).status, 0u);
        EXPECT_EQ(EncoderReg(0x10) & 0xFF, 200u);
    }
}

TEST_F(TvTest, WholeRegisterItemsAreWrittenWithoutReadingThem) {
    BootTv(TvBoard(nivra::kDevMolvarM400, 1));
    ASSERT_EQ(Request(kBrightnessSet, {1}, 4, 0).status, 0u);  // the descriptor is set up
    plat::TvEncoderDevice* enc = Encoders()->I2c();
    enc->ClearLog();
    ASSERT_EQ(Request(kBrightnessSet, {5}, 4, 0).status, 0u);
    ASSERT_EQ(enc->Log().size(), 1u);
    EXPECT_TRUE(enc->Log()[0].write);
    EXPECT_EQ(enc->Log()[0].index, 0x12);
    EXPECT_EQ(enc->Log()[0].value, 37);
}

TEST_F(TvTest, PlainLayoutCopiesSaturationToItsFurtherRegister) {
    BootTv(TvBoard(nivra::kDevMolvarM400, 1));
    ASSERT_EQ(Request(kSaturationSet, {99}, 4, 0).status, 0u);
    EXPECT_EQ(EncoderReg(0x11), 99u);
    EXPECT_EQ(EncoderReg(0x14), 99u);
}

TEST_F(TvTest, GainEncoderTakesSaturationThroughUAndVGains) {
    // Capability bit 0x04 puts the type-15 encoder in gain mode.
    BootTv(TvBoard(nivra::kDevMolvarM400, 15, 0x04));
    // Hue index 30 (0 degrees): both gains equal the saturation.
    ASSERT_EQ(Ctx()->chip_ops.tv_colour_set(Ctx(), kTvItemCodeHue, 30), 0u);
    ASSERT_EQ(Request(kSaturationSet, {100}, 4, 0).status, 0u);
    EXPECT_EQ(EncoderReg(0x16), 100u);
    EXPECT_EQ(EncoderReg(0x17), 100u);
    // Hue index 0 (-30 degrees): U = 86 - 50, V = 86 + 50.
    ASSERT_EQ(Ctx()->chip_ops.tv_colour_set(Ctx(), kTvItemCodeHue, 0), 0u);
    EXPECT_EQ(EncoderReg(0x16), 36u);
    EXPECT_EQ(EncoderReg(0x17), 136u);
    EXPECT_EQ(EncoderReg(0x15), 0u);
    // Brightness in gain mode has 60 steps.
    std::vector<uint8_t> out;
    ASSERT_EQ(Request(kBrightnessRange, {}, 0, 4, &out).status, 0u);
    EXPECT_EQ(DwordAt(out, 0), 59u << 16);
}

TEST(TvHueTables, EveryEntryWithinOneUnitOfTheAngle) {
    const double kPi = std::acos(-1.0);
    for (uint32_t h = 0; h < kHueSteps; ++h) {
        const double a = (static_cast<double>(h) - 30.0) * kPi / 180.0;
        EXPECT_LE(std::fabs(kHueCos[h] - 100000.0 * std::cos(a)), 1.0) << h;
        EXPECT_LE(std::fabs(kHueSin[h] - 100000.0 * std::sin(a)), 1.0) << h;
    }
    int32_t u = 0, v = 0;
    TvSaturationGains(100, 61, &u, &v);
    EXPECT_EQ(u, 0);
    EXPECT_EQ(v, 0);
}

TEST_F(TvTest, RefusedI2cTransferFailsTheSet) {
    BootTv(TvBoard(nivra::kDevMolvarM400, 1));
    ASSERT_EQ(Request(kBrightnessSet, {10}, 4, 0).status, 0u);
    Encoders()->I2c()->SetNack(true);
    EXPECT_EQ(Request(kBrightnessSet, {20}, 4, 0).status, kTvStatusEncoderIo);
    Encoders()->I2c()->SetNack(false);
    EXPECT_EQ(EncoderReg(0x12), 42u);
    // The next request works again.
    ASSERT_EQ(Request(kBrightnessSet, {20}, 4, 0).status, 0u);
    EXPECT_EQ(EncoderReg(0x12), 52u);
}

TEST_F(TvTest, EncoderRegisterRequestsStayInsideTheEncoder) {
    BootTv(TvBoard(nivra::kDevMolvarM400, 17));
    EXPECT_EQ(Request(0x2324B4, {256}, 4, 4).status, 87u);
    EXPECT_EQ(Request(0x2324B8, {0x100000, 1, 0xFF}, 12, 0).status, 87u);
    EXPECT_EQ(Request(0x2324C0, {999, 1, 0xFF}, 12, 0).status, 87u);
    // Inside: the model's registers, the write under its mask.
    Encoders()->SetIntegrated(0xFF, 0x12345678);
    std::vector<uint8_t> out;
    ASSERT_EQ(Request(0x2324B4, {0xFF}, 4, 4, &out).status, 0u);
    EXPECT_EQ(DwordAt(out, 0), 0x12345678u);
    ASSERT_EQ(Request(0x2324C0, {0xFF, 0xAAAAAAAA, 0x0000FF00}, 12, 0).status, 0u);
    EXPECT_EQ(Encoders()->Integrated(0xFF), 0x1234AA78u);
}

TEST_F(TvTest, EncoderRegisterRequestsOverI2c) {
    BootTv(TvBoard(nivra::kDevMolvarM400, 1));
    ASSERT_EQ(Request(0x2324B8, {0x50, 0x3C, 0xFF}, 12, 0).status, 0u);
    EXPECT_EQ(EncoderReg(0x50), 0x3Cu);
    std::vector<uint8_t> out;
    ASSERT_EQ(Request(0x2324BC, {0x50}, 4, 4, &out).status, 0u);
    EXPECT_EQ(DwordAt(out, 0), 0x3Cu);
    Encoders()->I2c()->SetNack(true);
    EXPECT_EQ(Request(0x2324B8, {0x50, 0x11, 0xFF}, 12, 0).status, kTvStatusEncoderIo);
    EXPECT_EQ(EncoderReg(0x50), 0x3Cu);
}

}  // namespace
}  // namespace nivra_test

namespace nivra_test {
namespace {

// Contraction of the I2C encoders, read back from the encoder model.
TEST_F(TvTest, SteppedContractionMovesWidthAndScale) {
    BootTv(TvBoard(nivra::kDevMolvarM400, 14));
    ASSERT_TRUE(TvEnsureEncoder(Ctx()));
    // Power-on: w = 0x140 (registers 97, 95), s = 0x120 (88, 86).
    ASSERT_TRUE(TvSteppedContraction(Ctx(), 3, 1));
    EXPECT_EQ((EncoderReg(97) & 0x0F) << 8 | EncoderReg(95), 0x140u - 10);
    EXPECT_EQ((EncoderReg(88) >> 4) << 8 | EncoderReg(86), 0x121u);
    ASSERT_TRUE(TvSteppedContraction(Ctx(), 1, 3));  // back
    EXPECT_EQ((EncoderReg(97) & 0x0F) << 8 | EncoderReg(95), 0x140u);
    EXPECT_EQ((EncoderReg(88) >> 4) << 8 | EncoderReg(86), 0x120u);
    ASSERT_TRUE(TvSteppedContraction(Ctx(), 7, 1));  // level 7 counts as 4
    EXPECT_EQ((EncoderReg(97) & 0x0F) << 8 | EncoderReg(95), 0x140u - 15);
    Encoders()->I2c()->SetNack(true);
    EXPECT_FALSE(TvSteppedContraction(Ctx(), 2, 1));
}

// The overscan request (0x2324AC) of the encoder-bus chips: its level (833
// level 1, 900 level 3, 1000 level 5) steps the gain encoder's contraction
// from the stored level (0 at start): five pixels of width and one unit of
// scale per level, the target limited to 4; the plain encoder takes the
// level's base and scale. A refused transfer fails the request and keeps
// the overscan it answered before.
TEST_F(TvTest, OverscanRequestContractsTheEncoder) {
    BootTv(TvBoard(nivra::kDevMolvarM400, 14));
    auto width = [&] { return (EncoderReg(97) & 0x0F) << 8 | EncoderReg(95); };
    auto scale = [&] { return (EncoderReg(88) >> 4) << 8 | EncoderReg(86); };
    const struct {
        uint32_t overscan, width, scale;
    } kSteps[] = {{900, 0x140 - 15, 0x121}, {833, 0x140 - 5, 0x120}, {1000, 0x140 - 20, 0x121}, {1000, 0x140 - 20, 0x122}};
    for (const auto& c : kSteps) {
        SCOPED_TRACE(c.overscan);
        ASSERT_EQ(Request(0x2324AC, {c.overscan}, 4, 0).status, 0u);
        EXPECT_EQ(width(), c.width);
        EXPECT_EQ(scale(), c.scale);
    }
    std::vector<uint8_t> out;
    ASSERT_EQ(Request(0x2324A8, {}, 0, 4, &out).status, 0u);
    EXPECT_EQ(DwordAt(out, 0), 1000u);
    Encoders()->I2c()->SetNack(true);
    EXPECT_EQ(Request(0x2324AC, {833}, 4, 0).status, kTvStatusEncoderIo);
    Encoders()->I2c()->SetNack(false);
    ASSERT_EQ(Request(0x2324A8, {}, 0, 4, &out).status, 0u);
    EXPECT_EQ(DwordAt(out, 0), 1000u);

    TearDown();
    StartedAdapterTest::SetUp();
    BootTv(TvBoard(nivra::kDevMolvarM400, 1));
    ASSERT_EQ(Request(0x2324AC, {833}, 4, 0).status, 0u);  // level 1 of 8 steps: base 0x60 + 16 x 7
    EXPECT_EQ(((EncoderReg(96) >> 4) & 3) << 8 | EncoderReg(95), 0xD0u);
    EXPECT_EQ(((EncoderReg(88) >> 4) & 3) << 8 | EncoderReg(86), 0x300u * 1024 / (0xD0 + 1024));
}

// The other families keep the levels in the TV window: NTSC on a Ketrin
// chip takes rows H-A and V-A of the level, and the position falls back to
// the new window's default.
TEST_F(TvTest, OverscanRequestMovesTheWindowOfTheFurtherFamilies) {
    BootTv(TvBoard(nivra::kDevKetrinK100, 1));
    Hw()->tv.standard = 0;
    Hw()->tv.window[0].h_position = Hw()->tv.window[0].v_position = 0;
    ASSERT_EQ(Request(0x2324AC, {833}, 4, 0).status, 0u);
    EXPECT_EQ(ReadSequencerRegister(Hw(), 0x8A), 230);  // H-A[1] 192/230/255
    EXPECT_EQ(ReadSequencerRegister(Hw(), 0x89), 37);   // V-A[1] 32/37/42
    ASSERT_EQ(Request(0x2324AC, {1000}, 4, 0).status, 0u);
    EXPECT_EQ(Hw()->tv.window[0].h_max, 160u);           // H-A[5]
    EXPECT_EQ(ReadSequencerRegister(Hw(), 0x8A), 143);
}

// Slot 43 of the encoder-bus chips: the adaptive level's range (register
// 0x21 holds levels 2-9) for type 2 only; the integrated encoder has no
// adaptive filter.
TEST_F(TvTest, AdaptiveFlickerRangeOfTheEncoder) {
    BootTv(TvBoard(nivra::kDevMolvarM400, 1));
    uint32_t range = 0;
    EXPECT_EQ(Ctx()->chip_ops.tv_adaptive_range(Ctx(), 2, &range), 0u);
    EXPECT_EQ(range, 8u);
    EXPECT_EQ(Ctx()->chip_ops.tv_adaptive_range(Ctx(), 1, &range), 87u);
    Hw()->tv.encoder_type = 17;
    EXPECT_EQ(Ctx()->chip_ops.tv_adaptive_range(Ctx(), 2, &range), 1u);
}

TEST_F(TvTest, PlainContractionLevelIntoBaseAndScale) {
    BootTv(TvBoard(nivra::kDevMolvarM400, 1));
    ASSERT_TRUE(TvEnsureEncoder(Ctx()));
    const struct {
        uint32_t level, base;
    } kCases[] = {{0, 0x60 + 16 * 8}, {3, 0x60 + 16 * 5}, {8, 0x60}, {12, 0x60}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.level);
        ASSERT_TRUE(TvApplyContractionLevel(Ctx(), c.level));
        EXPECT_EQ(((EncoderReg(96) >> 4) & 3) << 8 | EncoderReg(95), c.base);
        const uint32_t g = 0x300u * 1024 / (c.base + 1024);  // scale source 0x300 (registers 82, 81)
        EXPECT_EQ(((EncoderReg(88) >> 4) & 3) << 8 | EncoderReg(86), g);
        uint32_t level = 99;
        ASSERT_TRUE(TvReadContractionLevel(Ctx(), &level));
        EXPECT_EQ(level, c.level > 8 ? 8u : c.level);
    }
}

}  // namespace
}  // namespace nivra_test
