// The TV output's tables: value names, HDTV submodes, the BIOS version
// text, the CRTC timing image, the integrated encoder's position windows, shrunk windows and the
// position requests.
#include <string>

#include "miniport/bios/cbios_i2c.h"
#include "miniport/core/hw_access.h"
#include "miniport/core/tv_state.h"
#include "miniport/tv/tv_crtc_timing.h"
#include "miniport/tv/tv_devices.h"
#include "miniport/tv/tv_names.h"
#include "miniport/tv/tv_sense.h"
#include "miniport/tv/tv_window.h"
#include "platform/chip/clocks.h"
#include "platform/chip/i2c_bus.h"
#include "tests/miniport/tv/tv_fixture.h"

namespace nivra_test {
namespace {

using namespace nivra;

// Packs width into the high 16 bits and height into the low 16, the form that mode_size uses:
// Size(640, 480) is 0x028001E0. The height must stay below 65536, or it would run into the width.
constexpr uint32_t Size(uint32_t w, uint32_t h) { return w << 16 | h; }

// Builds a value name as a caller would: the buffer already holds the prefix and TvStandardName
// appends the standard's part in place. A refusal (0) is turned into "-", so one string comparison
// covers both the text and the result.
std::u16string Name(uint32_t standard, uint32_t mode, uint32_t path = 0, uint32_t hdtv = 0) {
    TvHwState tv{};
    tv.standard = standard;
    tv.mode_size = mode;
    tv.hdtv_code = hdtv;
    char16_t buffer[kTvNameBufferChars] = u"TvFlickerFilter";
    if (!TvStandardName(tv, path, buffer, kTvNameBufferChars)) return u"-";
    return buffer;
}

TEST(TvNames, StandardPartOfTheValueNames) {
    // The suffix depends on standard and mode size together: standard 3 gives PAL4 at 1024x768 but
    // PAL3 at 928x704, while NTSC at 640x480 carries no digit.
    EXPECT_EQ(Name(3, Size(1024, 768)), u"TvFlickerFilterPAL4");
    EXPECT_EQ(Name(3, Size(928, 704)), u"TvFlickerFilterPAL3");
    EXPECT_EQ(Name(7, Size(800, 600)), u"TvFlickerFilterPAL2");
    EXPECT_EQ(Name(2, Size(720, 576)), u"TvFlickerFilterPAL1");
    EXPECT_EQ(Name(0, Size(640, 480)), u"TvFlickerFilterNTSC");
    EXPECT_EQ(Name(1, Size(1024, 768)), u"TvFlickerFilterNTSC4");
    EXPECT_EQ(Name(8, Size(640, 480)), u"-");  // no standard
    const struct {
        uint32_t code;
        const char16_t* name;
    } kHdtv[] = {{64, u"TvFlickerFilterHDTV480I"}, {48, u"TvFlickerFilterHDTV480P"}, {32, u"TvFlickerFilterHDTV720P"},
                 {0, u"TvFlickerFilterHDTV1080P"}, {16, u"TvFlickerFilterHDTV1080I"}, {8, u"-"}};
    // Path 1 takes its name from hdtv_code alone; standard and mode size are 0 here. Code 0 is a
    // real entry (1080P), so zero cannot mean "none", whereas 8 is refused.
    for (const auto& c : kHdtv) EXPECT_EQ(Name(0, 0, 1, c.code), c.name) << c.code;
    EXPECT_EQ(Name(9, 0, 2), u"TvFlickerFilter");  // another path: nothing appended
}

TEST(TvNames, AppendStaysInsideTheBuffer) {
    TvHwState tv{};
    tv.standard = 3;
    tv.mode_size = Size(1024, 768);
    // The four characters past the size passed to the function are guards: they hold '#', and a
    // write beyond the limit would show there.
    char16_t buffer[kTvNameBufferChars + 4];
    for (char16_t& c : buffer) c = u'#';
    for (uint32_t i = 0; i < kTvNameBufferChars - 4; ++i) buffer[i] = u'x';
    buffer[kTvNameBufferChars - 4] = 0;  // 46 characters: "PAL4" and its zero do not fit
    EXPECT_EQ(TvStandardName(tv, 0, buffer, kTvNameBufferChars), 0u);
    // A refused append leaves the old terminator in place, so the caller's prefix is still a valid
    // string with no partial suffix.
    EXPECT_EQ(buffer[kTvNameBufferChars - 4], 0);
    EXPECT_EQ(buffer[kTvNameBufferChars], u'#');
    // Now 45 characters, the four of "PAL4" and the zero make exactly 50. The last slot still held
    // '#' from the fill, so finding a zero there proves that the terminator was written.
    buffer[kTvNameBufferChars - 5] = 0;  // 45: it fits exactly
    EXPECT_EQ(TvStandardName(tv, 0, buffer, kTvNameBufferChars), 1u);
    EXPECT_EQ(buffer[kTvNameBufferChars - 1], 0);
    EXPECT_EQ(buffer[kTvNameBufferChars], u'#');
}

// The code is both input and output. Code 40 on an encoder-bus chip comes back as 48 but yields
// the 1024x768 family, not the 720x480 sizes that an incoming 48 gets, so the sizes cannot be
// derived from the returned code. Sizes run from the base down to the smallest.
TEST(TvHdtvSubmodes, SizesOfEachCode) {
    const struct {
        uint32_t code;
        bool encoder_bus;
        uint32_t code_after;
        uint32_t sizes[3];
    } kCases[] = {
        {32, false, 32, {Size(1280, 720), Size(1200, 672), Size(1104, 624)}},
        {64, false, 64, {Size(720, 480), Size(672, 448), Size(624, 416)}},
        {0, false, 0, {Size(1920, 1080), Size(1792, 1008), Size(1648, 928)}},
        {40, true, 48, {Size(1024, 768), Size(960, 720), Size(880, 672)}},
        {48, false, 48, {Size(720, 480), Size(672, 448), Size(624, 416)}},
    };
    for (const auto& c : kCases) {
        // A local copy is passed because the call may rewrite the code; the table entry stays
        // available for the trace text.
        uint32_t code = c.code, sizes[3] = {};
        ASSERT_TRUE(TvHdtvSubmodeSizes(&code, c.encoder_bus, sizes)) << c.code;
        EXPECT_EQ(code, c.code_after);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(sizes[i], c.sizes[i]) << c.code << " " << i;
    }
    uint32_t code = 65, sizes[3] = {};
    EXPECT_FALSE(TvHdtvSubmodeSizes(&code, false, sizes));
}

// The last argument counts characters including the terminating zero. The text has 11, so 12 fits
// exactly, 14 leaves two leading spaces, and 11 is refused with 87 because the zero has no room.
// The version's highest byte is printed first.
TEST(TvBiosVersion, TextIsPaddedOnTheLeft) {
    char16_t text[16];
    ASSERT_EQ(FormatBiosVersionWide(0x01020A0B, text, 12), 0u);
    EXPECT_EQ(std::u16string(text), u"01.02.0A.0B");
    ASSERT_EQ(FormatBiosVersionWide(0x01020A0B, text, 14), 0u);
    EXPECT_EQ(std::u16string(text), u"  01.02.0A.0B");
    EXPECT_EQ(FormatBiosVersionWide(0xFFFFFFFF, text, 11), 87u);
    EXPECT_EQ(FormatBiosVersionWide(0xFFFFFFFF, text, 0), 87u);
    EXPECT_EQ(FormatBiosVersionWide(0xFFFFFFFF, nullptr, 12), 87u);
}

// Model 1 (Parvex P100) windows through slot 10 as the attribute requests
// and position requests use them.
class TvWindowTest : public TvTest {
protected:
    void SetUp() override {
        TvTest::SetUp();
        BootTv(TvBoard(kDevParvexP100, 17));
    }
    // Window of path 0, the TV path. It refers to the live adapter state, so each use sees what
    // the last call left there.
    TvWindow& W() { return Hw()->tv.window[0]; }
};

// Each triple is minimum, default, maximum. Level 0 is not the same as no level: NTSC at 640x480
// keeps its horizontal window, but the vertical one moves from 15/17/19 to 37/42/47.
TEST_F(TvWindowTest, IntegratedTablesByStandardModeAndLevel) {
    const struct {
        uint32_t standard, mode, level;  // level 8: the sequencer holds none (L = 5)
        uint32_t h[3], v[3];
    } kCases[] = {
        {0, Size(640, 480), 8, {154, 177, 187}, {15, 17, 19}},
        {0, Size(640, 480), 0, {154, 177, 187}, {37, 42, 47}},
        {1, Size(800, 600), 8, {143, 170, 197}, {21, 32, 48}},
        {2, Size(800, 600), 3, {192, 207, 224}, {19, 28, 29}},
        {3, Size(640, 480), 2, {138, 152, 166}, {52, 57, 62}},
        {2, Size(720, 540), 8, {192, 223, 235}, {16, 24, 24}},
    };
    for (const auto& c : kCases) {
        // Standard and level in one number: 3002 is standard 3 at level 2.
        SCOPED_TRACE(c.standard * 1000 + c.level);
        Hw()->tv.standard = c.standard;
        Hw()->tv.mode_size = c.mode;
        // A level counts only while sequencer 0x70 holds 0x02; it is then taken from 0x7D.
        // Clearing 0x70 is enough for the other cases, whatever an earlier case left in 0x7D.
        if (c.level < 8) {
            WriteSequencerRegister(Hw(), 0x70, 0x02);
            WriteSequencerRegister(Hw(), 0x7D, static_cast<uint8_t>(c.level));
        } else {
            WriteSequencerRegister(Hw(), 0x70, 0x00);
        }
        // The operation fills the window and also returns its vertical maximum.
        EXPECT_EQ(Ctx()->chip_ops.tv_set_window_for_mode(Ctx()), c.v[2]);
        EXPECT_EQ(W().h_min, c.h[0]);
        EXPECT_EQ(W().h_default, c.h[1]);
        EXPECT_EQ(W().h_max, c.h[2]);
        EXPECT_EQ(W().v_min, c.v[0]);
        EXPECT_EQ(W().v_default, c.v[1]);
        EXPECT_EQ(W().v_max, c.v[2]);
    }
}

// The model decides the horizontal window of NTSC at 640x480 (L = 5): model 1
// 154/177/187, model 11 154/184/255, whatever chip kind the start recorded.
TEST_F(TvTest, WindowsFollowTheChipModel) {
    const struct {
        uint16_t device;
        uint32_t h[3];
    } kCases[] = {{kDevParvexP100, {154, 177, 187}}, {kDevSondrelS300, {154, 184, 255}}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.device);
        TearDown();
        StartedAdapterTest::SetUp();
        BootTv(TvBoard(c.device, 17));
        // Standard, mode size and level are set alike after each boot, so only the device can
        // account for a different window.
        Hw()->tv.standard = 0;
        Hw()->tv.mode_size = Size(640, 480);
        WriteSequencerRegister(Hw(), 0x70, 0x00);
        Ctx()->chip_ops.tv_set_window_for_mode(Ctx());
        const TvWindow& w = Hw()->tv.window[0];
        EXPECT_EQ(w.h_min, c.h[0]);
        EXPECT_EQ(w.h_default, c.h[1]);
        EXPECT_EQ(w.h_max, c.h[2]);
    }
}

// The distance d is the smaller of default - minimum and maximum - default, applied to both sides.
// For 106/128/144 the sides are 22 and 16, so d = 16 and the window becomes 112..144. With equal
// sides, as in 143/170/197, shrinking changes nothing.
TEST_F(TvWindowTest, ShrunkWindowIsSymmetricAboutItsDefault) {
    Hw()->tv.shrunk[0] = 1;
    Hw()->tv.standard = 0;
    Hw()->tv.mode_size = Size(800, 600);  // 143/170/197: d = 27
    W().h_position = 300;
    TvUpdateWindowLimits(Ctx(), 0);
    EXPECT_EQ(W().h_min, 143u);
    EXPECT_EQ(W().h_max, 197u);
    EXPECT_EQ(W().h_position, 170u);  // outside: the default
    Hw()->tv.mode_size = Size(720, 480);  // 106/128/144: d = 16
    TvUpdateWindowLimits(Ctx(), 0);
    EXPECT_EQ(W().h_min, 112u);
    EXPECT_EQ(W().h_max, 144u);
    EXPECT_EQ(W().v_min, 28u);  // 16/32/36: d = 4
    EXPECT_EQ(W().v_max, 36u);
}

// Requests carry offsets, not positions: the horizontal one counts up from the minimum, the
// vertical one down from the maximum, so {10, 1} gives 154 + 10 = 164 and 19 - 1 = 18.
TEST_F(TvWindowTest, PositionRequestsWithinRangeAndShrinkExtent) {
    Hw()->tv.standard = 0;
    Hw()->tv.mode_size = Size(640, 480);  // H 154..187 (33), V 15..19 (4) at L = 5
    std::vector<uint8_t> out;
    ASSERT_EQ(Request(0x23249C, {10, 1}, 8, 0).status, 0u);
    EXPECT_EQ(W().h_position, 164u);  // minimum + t
    EXPECT_EQ(W().v_position, 18u);   // maximum - u
    EXPECT_EQ(ReadSequencerRegister(Hw(), 0x8A), 164);
    EXPECT_EQ(ReadSequencerRegister(Hw(), 0x89), 18);
    // The horizontal range is 187 - 154 = 33, so 34 is refused outright, not limited, and the
    // position stays although the vertical offset is valid.
    EXPECT_EQ(Request(0x23249C, {34, 1}, 8, 0).status, 87u);  // beyond H
    EXPECT_EQ(W().h_position, 164u);
    // Shrunk by b = 5: the window becomes 167..187 (d = 10, range 20); offsets
    // up to 20 + 2b are taken, less b.
    Hw()->tv.shrunk[0] = 1;
    Hw()->tv.shrink_h[0] = 5;
    // Called directly, the function returns 1 for success and 0 for refusal, the reverse sense of
    // the request's status. Here 12 - 5 = 7 is added to the shrunk minimum 167.
    ASSERT_EQ(TvSetPositionFromRequest(Ctx(), 12, 0, 0), 1u);
    EXPECT_EQ(W().h_position, 167u + 7);
    ASSERT_EQ(TvSetPositionFromRequest(Ctx(), 30, 0, 0), 1u);
    EXPECT_EQ(W().h_position, 187u);  // t = 25 limited to 20
    EXPECT_EQ(TvSetPositionFromRequest(Ctx(), 31, 0, 0), 0u);
    EXPECT_EQ(TvSetPositionFromRequest(Ctx(), 0, 5, 0), 0u);  // V = 4, no vertical extent
    // The horizontal offset 0 was acceptable in the last call, yet nothing moved: both axes are
    // checked before either is stored.
    EXPECT_EQ(W().h_position, 187u);
}

// This road takes absolute positions, unlike the offset request: 160 and 16 are compared directly
// with 154..187 and 15..19. A vertical 40 is refused, and the get command then still reports the
// last accepted pair.
TEST_F(TvWindowTest, VideoParametersPositionIsCheckedAgainstTheWindow) {
    Hw()->tv.standard = 0;
    Hw()->tv.mode_size = Size(640, 480);
    VideoParameters p = Record(kVpCommandSet, kVpPosition);
    p.position_x = 160;
    p.position_y = 16;
    ASSERT_EQ(Parameters(p), 0u);
    EXPECT_EQ(ReadSequencerRegister(Hw(), 0x8A), 160);
    EXPECT_EQ(ReadSequencerRegister(Hw(), 0x89), 16);
    p.position_y = 40;
    EXPECT_EQ(Parameters(p), 87u);
    EXPECT_EQ(ReadSequencerRegister(Hw(), 0x89), 16);
    VideoParameters got{};
    ASSERT_EQ(Parameters(Record(kVpCommandGet, 0), &got), 0u);
    EXPECT_EQ(got.position_x, 160u);
    EXPECT_EQ(got.position_y, 16u);
}

}  // namespace
}  // namespace nivra_test


namespace nivra_test {
namespace {

// CRTC timing images worked out by hand from the register layout.
struct TimingCase {
    const char* what;
    uint32_t width, height;
    CrtcTimingRecord record;
    // One expected register: only the bits under the mask are compared. For 640x480, index 0x00
    // gets the low byte of 800 - 5 = 795 (0x31B), 0x01 that of 639 (0x27F), and 0x06 that of 525 -
    // 2 = 523 (0x20B). The vertical values' higher bits are gathered in 0x07.
    struct Reg {
        uint8_t index, mask, value;
    } regs[22];
};

TEST_F(TvTest, StandardCrtcTimingImage) {
    BootTv(TvBoard(kDevParvexP100, 17));
    const TimingCase kCases[] = {
        {"640x480",
         640,
         480,
         {800, 640, 656, 752, {8, 144, 8}, 525, 480, 490, 492, {2, 33, 10}, 25},
         {{0x00, 0xFF, 0x1B}, {0x01, 0xFF, 0x7F}, {0x02, 0xFF, 0x80}, {0x03, 0x1F, 0x1B}, {0x04, 0xFF, 0x90},
          {0x05, 0x9F, 0x10}, {0x5D, 0x17, 0x01}, {0x06, 0xFF, 0x0B}, {0x07, 0xEF, 0x2E}, {0x09, 0x20, 0x00},
          {0x12, 0xFF, 0xDF}, {0x15, 0xFF, 0xDF}, {0x16, 0xFF, 0x0B}, {0x10, 0xFF, 0xEA}, {0x11, 0x0F, 0x0C},
          {0x5E, 0x17, 0x00}}},
        {"1024x768",
         1024,
         768,
         {1344, 1024, 1048, 1184, {24, 136, 160}, 806, 768, 771, 777, {3, 29, 6}, 65},
         {{0x00, 0xFF, 0x3B}, {0x01, 0xFF, 0xFF}, {0x02, 0xFF, 0x00}, {0x03, 0x1F, 0x1E}, {0x04, 0xFF, 0x18},
          {0x05, 0x9F, 0x80}, {0x5D, 0x17, 0x03}, {0x06, 0xFF, 0x24}, {0x07, 0xEF, 0xE5}, {0x09, 0x20, 0x20},
          {0x12, 0xFF, 0xFF}, {0x15, 0xFF, 0xFF}, {0x16, 0xFF, 0x24}, {0x10, 0xFF, 0x03}, {0x11, 0x0F, 0x09},
          {0x5E, 0x17, 0x00}}},
    };
    for (const TimingCase& c : kCases) {
        SCOPED_TRACE(c.what);
        // The controller's mode size is set to match the record before the timing is programmed.
        Hw()->display.iga_mode[0].width = c.width;
        Hw()->display.iga_mode[0].height = c.height;
        // A recognisable value, so that the check after programming can tell a restored register
        // from one left changed.
        WriteCrtcRegister(Hw(), 0x35, 0x3C);
        ASSERT_EQ(HwProgramStandardCrtcTiming(Ctx(), c.record), 0u);
        for (const TimingCase::Reg& r : c.regs) {
            // The array has room for 22 entries and the cases fill 16; the rest are
            // zero-initialised, and a zero mask marks them as unused.
            if (r.mask == 0) continue;
            EXPECT_EQ(ReadCrtcRegister(Hw(), r.index) & r.mask, r.value) << std::hex << int(r.index);
        }
        EXPECT_EQ(ReadCrtcRegister(Hw(), 0x35), 0x3C);  // restored
        // Clock 1 belongs to the first controller and clock 2 to the second, as the part below
        // shows.
        EXPECT_EQ(plat::ChipClocksOf(chip)->Clock(1), c.record.pixel_clock);
    }
    // The second controller: its pixel clock, and sequencer 0x26 left at
    // 0x40. 0x26 is also the CRT's DDC port: the bracket keeps it disabled,
    // and the CRT's EDID reads as before.
    const std::vector<uint8_t> edid = plat::MakeTestEdid(0x01020304, false);
    plat::ChipI2cOf(chip)->ConnectDisplay(plat::kI2cBusCrt, edid);
    Ctx()->display.controller = 1;
    CrtcTimingRecord r = kCases[0].record;
    // r is a copy, so the table's record keeps its 25 while the second controller gets a clock of
    // its own.
    r.pixel_clock = 40;
    ASSERT_EQ(HwProgramStandardCrtcTiming(Ctx(), r), 0u);
    EXPECT_EQ(plat::ChipClocksOf(chip)->Clock(2), 40u);
    EXPECT_EQ(ReadSequencerRegister(Hw(), 0x26) & 0xF0, 0x40);  // the port stays disabled
    // No byte was read on the CRT's bus while the timing was programmed. This must be checked
    // before the EDID read below, which uses the same bus.
    EXPECT_EQ(plat::ChipI2cOf(chip)->Bus(plat::kI2cBusCrt)->GetStats().bytes_read, 0u);
    CbiosI2cSelectBus(Hw()->cbios, kCbiosI2cBusCrt);
    const uint8_t offset = 0;
    std::vector<uint8_t> got(128);
    // Writing offset 0 first sets the EDID's read pointer, so the 128 bytes that follow are its
    // first block.
    ASSERT_TRUE(CbiosI2cWriteBytes(Hw()->cbios, kCbiosEdidAddress, &offset, 1));
    ASSERT_TRUE(CbiosI2cReadBytes(Hw()->cbios, kCbiosEdidAddress, got.data(), 128));
    EXPECT_EQ(got, std::vector<uint8_t>(edid.begin(), edid.begin() + 128));
    Ctx()->display.controller = 0;
    r.pixel_clock = 0;  // a clock the chip cannot run: reported
    EXPECT_EQ(HwProgramStandardCrtcTiming(Ctx(), r), 87u);
}

}  // namespace
}  // namespace nivra_test


namespace nivra_test {
namespace {

// The arguments are the start set, the attached set, the OEM code and the values of 0xA1 and 0xC4.
// Under OEM code 2 a set sense bit means the device is absent, so a clear one can add HDTV
// although neither set contains it.
TEST(TvSense, SenseBitsOfOem2AndTheOthers) {
    const uint32_t attached = kDevCrt | kDevDvi | kDevDvi2 | kDevCrt2;
    // 0xA1 = 0x04, 0xC4 = 0: TV cleared, HDTV set, the rest from the attached set.
    EXPECT_EQ(TvSenseConnectedDevices(kDevTv, attached, 2, 0x04, 0x00), kDevHdtv | attached);
    // Every sense bit set: only the panel (no sense bit) stays.
    EXPECT_EQ(TvSenseConnectedDevices(0x7F, attached, 2, 0x34, 0x54), kDevPanel);
    // DVI follows the attached set even against the start set.
    EXPECT_EQ(TvSenseConnectedDevices(kDevDvi, kDevCrt, 2, 0x04, 0x10), kDevCrt);
    // Other OEM codes: the attached set, less CRT2 when 0xC4 bit 6 is set.
    EXPECT_EQ(TvSenseConnectedDevices(0, attached, 4, 0xFF, 0x40), attached & ~kDevCrt2);
    // With another OEM code the empty start set takes nothing away and 0xA1 has no effect even at
    // 0xFF; with 0xC4 bit 6 clear, CRT2 stays too.
    EXPECT_EQ(TvSenseConnectedDevices(0, attached, 0, 0xFF, 0x00), attached);
}

}  // namespace
}  // namespace nivra_test
