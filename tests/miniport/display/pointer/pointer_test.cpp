// The hardware pointer: the monochrome conversion and the colour copy into
// the cursor images, the image sizes, the position and control words of
// both pointer engines, and the shape change switching the pointer off.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "miniport/display/scanout/pointer.h"
#include "tests/support/started_adapter.h"

namespace {

// Fixture that drives the pointer calls on a booted adapter. Requests go through the driver's own
// function table, and the tests read the outcome in three places: the cursor image memory, the
// chip's registers and the display record reached through Hw(). A shape has to be set before a
// position, because the position call carries no format and takes it from the last shape.
class PointerTest : public nivra_test::StartedAdapterTest {
protected:
    void SetUp() override {
        StartedAdapterTest::SetUp();
        Boot();
        table = dxgk::DriverTable(driver);
        // The image tests read through this pointer without checking it again. A fatal failure in
        // SetUp keeps the test body from running, so a missing image shows as a failed assertion
        // and not as a crash.
        ASSERT_NE(Hw()->display.cursor_image[kPointerImageMonochrome], nullptr);
    }

    // The argument is zeroed first, so fields not set here reach the driver as zero. The status is
    // handed back unchecked because several tests expect a refusal.
    NTSTATUS Shape(ULONG flags, ULONG width, ULONG height, ULONG pitch, const void* pixels, ULONG source = 0) {
        DXGKARG_SETPOINTERSHAPE a{};
        a.Flags = flags;
        a.Width = width;
        a.Height = height;
        a.Pitch = pitch;
        a.pPixels = pixels;
        a.VidPnSourceId = source;
        return table->DxgkDdiSetPointerShape(Ctx(), &a);
    }
    // The initialiser fills the structure by position: source, x, y, flags. A hidden pointer is a
    // request with no flag set, and its coordinates are still passed.
    NTSTATUS Position(LONG x, LONG y, bool visible, ULONG source = 0) {
        DXGKARG_SETPOINTERPOSITION a{source, x, y, visible ? DXGK_SETPOINTERPOSITIONFLAGS_VISIBLE : 0u};
        return table->DxgkDdiSetPointerPosition(Ctx(), &a);
    }
    // Gives the image as 32-bit words, one for each pixel. Pixel (x, y) is word y * row + x, where
    // row is 32 or 64 depending on the image size chosen for the shape, not on the shape's own
    // width.
    const uint32_t* Image(uint32_t index) {
        return reinterpret_cast<const uint32_t*>(Hw()->display.cursor_image[index]);
    }
    uint32_t Reg(uint32_t offset) { return chip->Register(offset); }

    const DRIVER_INITIALIZATION_DATA* table = nullptr;
};

// One row of four pixels carries the four AND/XOR combinations.
TEST_F(PointerTest, MonochromeMasksBecomeWordsByTable) {
    struct Case {
        bool a, x;
        uint32_t word;
    };
    // Entry i describes pixel i. The leftmost pixel sits in the top bit of a mask byte, so the
    // four entries give an AND byte of 0x30 (pixels 2 and 3) and an XOR byte of 0x50 (pixels 1 and
    // 3).
    const Case cases[] = {
        {false, false, kPointerMonoBlack},
        {false, true, kPointerMonoInvert},
        {true, false, kPointerMonoClear},
        {true, true, kPointerMonoWhite},
    };
    uint8_t and_byte = 0, xor_byte = 0;
    for (int i = 0; i < 4; ++i) {
        if (cases[i].a) and_byte |= uint8_t(0x80 >> i);
        if (cases[i].x) xor_byte |= uint8_t(0x80 >> i);
    }
    // The whole AND mask comes first and the XOR mask follows it, Pitch * Height bytes later. With
    // one row of one byte, that puts the XOR byte at index 1.
    const uint8_t masks[2] = {and_byte, xor_byte};  // Height 1, Pitch 1
    // 0x4000 bytes are 64 x 64 pixels of four bytes, the largest image. The fill is not zero, so a
    // word the driver leaves untouched in this image cannot pass for a cleared one.
    std::memset(Hw()->display.cursor_image[0], 0xAB, 0x4000);
    ASSERT_EQ(Shape(DXGK_POINTERFLAGS_MONOCHROME, 4, 1, 1, masks), STATUS_SUCCESS);
    const uint32_t* img = Image(kPointerImageMonochrome);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(img[i], cases[i].word) << "pixel " << i;
    // The rest of the 32 x 32 image is cleared.
    for (uint32_t i = 4; i < 32 * 32; ++i) ASSERT_EQ(img[i], 0u) << i;
    EXPECT_EQ(Reg(kRegPointerColourMode), kPointerModeMonochrome);
    EXPECT_EQ(Hw()->display.pointer_format, kPointerFormatMonochrome);
    EXPECT_EQ(Hw()->display.pointer_shape_valid, 1);
}

TEST_F(PointerTest, ImageSizeFollowsTheShape) {
    struct Case {
        ULONG width, height;
        NTSTATUS status;
        uint32_t row_words;  // 0: refused
    };
    // The larger of the two sides picks the image: up to 32 gives rows of 32 words, up to 64 gives
    // rows of 64, and one pixel more is refused. 48 x 20 and 20 x 48 show that either side alone
    // is enough to need the larger image.
    const Case cases[] = {
        {32, 32, STATUS_SUCCESS, 32},
        {48, 20, STATUS_SUCCESS, 64},
        {20, 48, STATUS_SUCCESS, 64},
        {64, 64, STATUS_SUCCESS, 64},
        {65, 10, STATUS_NO_MEMORY, 0},
        {10, 65, STATUS_NO_MEMORY, 0},
    };
    for (const Case& c : cases) {
        // Every pixel white: AND and XOR bits all set.
        const ULONG pitch = (c.width + 7) / 8;
        // Twice the mask size, since AND and XOR masks lie one after the other. For 65 x 10 the
        // pitch is 9 and the buffer 180 bytes, so the refused shapes differ from the accepted ones
        // in size alone.
        std::vector<uint8_t> masks(2 * pitch * c.height, 0xFF);
        EXPECT_EQ(Shape(DXGK_POINTERFLAGS_MONOCHROME, c.width, c.height, pitch, masks.data()), c.status)
            << c.width << "x" << c.height;
        if (!c.row_words) continue;
        const uint32_t* img = Image(kPointerImageMonochrome);
        // The last pixel of row 1 lands one image row on.
        EXPECT_EQ(img[c.row_words + c.width - 1], kPointerMonoWhite) << c.width << "x" << c.height;
        // At full width the next word is already the first pixel of row 2, so there is no padding
        // to look at. For 20 x 48 the word is 64 + 20 = 84, which the 48 x 20 shape before it had
        // made white, so this also shows that an old shape does not remain around a new one.
        if (c.width < c.row_words) {
            EXPECT_EQ(img[c.row_words + c.width], 0u) << c.width << "x" << c.height;
        }
    }
}

TEST_F(PointerTest, ColourPointerHonoursItsPitch) {
    // The pitch comes to 32 bytes for 12 bytes of pixels. Row 1 starts at byte 32; a copy stepping
    // by the width would start it at byte 12 and pick up the 0xEE padding.
    constexpr ULONG kWidth = 3, kHeight = 2, kPitch = kWidth * 4 + 20;  // padding between rows
    std::vector<uint8_t> pixels(kPitch * kHeight, 0xEE);
    for (ULONG y = 0; y < kHeight; ++y) {
        for (ULONG x = 0; x < kWidth; ++x) {
            // Each pixel holds its own coordinates, so a misplaced one shows where it came from:
            // (2, 1) is 0xFF000102.
            const uint32_t v = 0xFF000000u | (y << 8) | x;
            std::memcpy(&pixels[y * kPitch + x * 4], &v, 4);
        }
    }
    ASSERT_EQ(Shape(DXGK_POINTERFLAGS_COLOR, kWidth, kHeight, kPitch, pixels.data()), STATUS_SUCCESS);
    const uint32_t* img = Image(kPointerImageColour);
    for (ULONG y = 0; y < kHeight; ++y) {
        // All 32 columns of the image row are checked, not just the three of the shape, so padding
        // copied along with a row would be found.
        for (ULONG x = 0; x < 32; ++x) {
            const uint32_t want = x < kWidth ? (0xFF000000u | (y << 8) | x) : 0;
            EXPECT_EQ(img[y * 32 + x], want) << x << "," << y;
        }
    }
    EXPECT_EQ(img[kHeight * 32], 0u);
    EXPECT_EQ(Reg(kRegPointerColourMode), kPointerModeColour);
    EXPECT_EQ(Hw()->display.pointer_format, kPointerFormatColour);
}

TEST_F(PointerTest, BadShapesAreRefused) {
    uint8_t masks[16] = {};
    // A pitch of 32 holds eight 32-bit pixels, so the shape's type is what gets refused here. The
    // status differs from that of malformed arguments and matches the one for oversized shapes.
    EXPECT_EQ(Shape(DXGK_POINTERFLAGS_MASKEDCOLOR, 8, 8, 32, masks), STATUS_NO_MEMORY);
    // A pitch that cannot hold a row, missing pixels, an unknown source.
    EXPECT_EQ(Shape(DXGK_POINTERFLAGS_COLOR, 8, 2, 31, masks), STATUS_INVALID_PARAMETER);
    // Nine monochrome pixels need two bytes a row, just as the eight colour pixels above need 32.
    // Both pitches are one byte short.
    EXPECT_EQ(Shape(DXGK_POINTERFLAGS_MONOCHROME, 9, 2, 1, masks), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(Shape(DXGK_POINTERFLAGS_MONOCHROME, 8, 2, 1, nullptr), STATUS_INVALID_PARAMETER);
    // Sources 0 and 1 are accepted elsewhere in these tests, so 2 is the first number out of
    // range.
    EXPECT_EQ(Shape(DXGK_POINTERFLAGS_MONOCHROME, 8, 2, 1, masks, 2), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(table->DxgkDdiSetPointerShape(Ctx(), nullptr), STATUS_INVALID_PARAMETER);
    // No shape was accepted since boot, so the flag must still be clear after all the refusals.
    EXPECT_EQ(Hw()->display.pointer_shape_valid, 0);
}

TEST_F(PointerTest, ColourModeRegistersFollowTheFeatureBits) {
    uint8_t masks[2] = {0xFF, 0xFF};
    // The bits are set after boot, so the shape call itself has to look at them for the two extra
    // registers to be written.
    Hw()->feature_flags |= kFeaturePointerColourMode2 | kFeaturePointerColourMode3;
    ASSERT_EQ(Shape(DXGK_POINTERFLAGS_MONOCHROME, 8, 1, 1, masks), STATUS_SUCCESS);
    EXPECT_EQ(Reg(kRegPointerColourMode2), kPointerModeMonochrome);
    EXPECT_EQ(Reg(kRegPointerColourMode3), kPointerModeMonochrome);
}

// Switching off clears bit 0 of the control word and leaves the other bits. With two engines,
// source 0 uses engine 2 and source 1 uses engine 1. With a single engine, its word must first be
// seen to belong to the source's controller: for source 0, 0x46000001 becomes 0x46000000 but
// 0xC6000001 stays.
TEST_F(PointerTest, NewShapeSwitchesTheSourcesPointerOff) {
    uint8_t masks[2] = {0xFF, 0xFF};
    struct Case {
        const char* what;
        bool single;
        ULONG source;
        uint32_t engine1, engine2;            // control words before
        uint32_t want_engine1, want_engine2;  // after
    };
    const Case cases[] = {
        {"two engines, controller 0", false, 0, 0xC6000001, 0x46000001, 0xC6000001, 0x46000000},
        {"two engines, controller 1", false, 1, 0xC6000001, 0x46000001, 0xC6000000, 0x46000001},
        {"single engine of controller 0", true, 0, 0x46000001, 0, 0x46000000, 0},
        {"single engine of the other controller", true, 0, 0xC6000001, 0, 0xC6000001, 0},
        {"single engine of controller 1", true, 1, 0xC6000001, 0, 0xC6000000, 0},
    };
    for (const Case& c : cases) {
        // Assigned, not combined, so the single-engine bit of one case does not carry over to the
        // next.
        Hw()->feature_flags = c.single ? kFeatureSinglePointerEngine : 0;
        chip->SetRegister(kPointerEngine1.control, c.engine1);
        chip->SetRegister(kPointerEngine2.control, c.engine2);
        // Loaded with a value other than zero, so that reading zero afterwards proves a write.
        // Both are expected to be cleared even when the control word is left alone.
        chip->SetRegister(kRegPointerClear1, 7);
        chip->SetRegister(kRegPointerClear2, 7);
        ASSERT_EQ(Shape(DXGK_POINTERFLAGS_MONOCHROME, 8, 1, 1, masks, c.source), STATUS_SUCCESS) << c.what;
        EXPECT_EQ(Reg(kPointerEngine1.control), c.want_engine1) << c.what;
        EXPECT_EQ(Reg(kPointerEngine2.control), c.want_engine2) << c.what;
        EXPECT_EQ(Reg(kRegPointerClear1), 0u) << c.what;
        EXPECT_EQ(Reg(kRegPointerClear2), 0u) << c.what;
    }
}

TEST_F(PointerTest, PositionAndControlWords) {
    struct Case {
        const char* what;
        bool single;
        bool colour;
        ULONG source;
        LONG x, y;
        PointerEngineRegs regs;
        uint32_t position, offset, control;
    };
    // Position words hold x in the upper half and y in the lower. A negative coordinate becomes 0
    // there and its distance goes into the same half of the offset word: (-10, 30) gives position
    // 30 and offset 10 << 16, and (30, -63) gives position 30 << 16 and offset 63.
    const Case cases[] = {
        {"controller 1, monochrome", false, false, 1, 100, 200, kPointerEngine1, 100u << 16 | 200, 0, kPointerOnMono1},
        {"controller 1, colour", false, true, 1, 5, 6, kPointerEngine1, 5u << 16 | 6, 0, kPointerOnColour1},
        {"controller 0, second engine", false, false, 0, 7, 8, kPointerEngine2, 7u << 16 | 8, 0, kPointerOnMono0},
        {"controller 0, colour", false, true, 0, 7, 8, kPointerEngine2, 7u << 16 | 8, 0, kPointerOnColour0},
        {"controller 0, single engine", true, false, 0, 1, 2, kPointerEngine1, 1u << 16 | 2, 0, kPointerOnMono0},
        {"left of the screen", false, false, 0, -10, 30, kPointerEngine2, 30, 10u << 16, kPointerOnMono0},
        {"above the screen", false, false, 1, 30, -63, kPointerEngine1, 30u << 16, 63, kPointerOnMono1},
    };
    uint8_t masks[2] = {0xFF, 0xFF};
    uint32_t colour_pixel = 0xFFFFFFFF;
    for (const Case& c : cases) {
        Hw()->feature_flags = c.single ? kFeatureSinglePointerEngine : 0;
        ASSERT_EQ(c.colour ? Shape(DXGK_POINTERFLAGS_COLOR, 1, 1, 4, &colour_pixel)
                           : Shape(DXGK_POINTERFLAGS_MONOCHROME, 8, 1, 1, masks),
                  STATUS_SUCCESS);
        // Drops what the shape call recorded, so the last write found below belongs to the
        // position call.
        chip->TraceClear();
        ASSERT_EQ(Position(c.x, c.y, true, c.source), STATUS_SUCCESS) << c.what;
        const uint32_t image = Hw()->display.cursor_image_address[c.colour ? kPointerImageColour
                                                                           : kPointerImageMonochrome];
        EXPECT_EQ(Reg(c.regs.image), image) << c.what;
        EXPECT_EQ(Reg(c.regs.position), c.position) << c.what;
        EXPECT_EQ(Reg(c.regs.offset), c.offset) << c.what;
        EXPECT_EQ(Reg(c.regs.control), c.control) << c.what;
        // The control word is written last.
        const std::vector<plat::TraceEntry> trace = chip->Trace();
        // Entries of other kinds are passed over. The control word must come last because it turns
        // the pointer on, and by then the image, position and offset have to be those of this
        // call.
        const plat::TraceEntry* last = nullptr;
        for (const plat::TraceEntry& e : trace) {
            if (e.kind == plat::TraceEntry::RegWrite) last = &e;
        }
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(last->value, c.control) << c.what;
    }
}

TEST_F(PointerTest, FarOffTheScreenThePointerStaysAndHiddenTurnsItOff) {
    uint8_t masks[2] = {0xFF, 0xFF};
    ASSERT_EQ(Shape(DXGK_POINTERFLAGS_MONOCHROME, 8, 1, 1, masks), STATUS_SUCCESS);
    ASSERT_EQ(Position(10, 10, true), STATUS_SUCCESS);
    chip->TraceClear();
    // An offset of 63 is still accepted in the test above. At -64 even the widest image lies
    // wholly outside, so the call succeeds without touching the chip and the pointer keeps its
    // place at (10, 10).
    EXPECT_EQ(Position(-70, 10, true), STATUS_SUCCESS);
    EXPECT_EQ(Position(10, -64, true), STATUS_SUCCESS);
    EXPECT_TRUE(chip->Trace().empty());
    EXPECT_EQ(Reg(kPointerEngine2.position), 10u << 16 | 10);

    // Hiding writes the whole control word to zero, unlike a shape change, which clears only bit
    // 0.
    EXPECT_EQ(Position(0, 0, false), STATUS_SUCCESS);
    EXPECT_EQ(Reg(kPointerEngine2.control), 0u);
    // A single engine that shows the other controller's pointer is left on.
    Hw()->feature_flags = kFeatureSinglePointerEngine;
    // The engine now carries controller 1's word. Hiding source 0 must leave it, and hiding source
    // 1 must clear it.
    chip->SetRegister(kPointerEngine1.control, kPointerOnMono1);
    EXPECT_EQ(Position(0, 0, false, 0), STATUS_SUCCESS);
    EXPECT_EQ(Reg(kPointerEngine1.control), kPointerOnMono1);
    EXPECT_EQ(Position(0, 0, false, 1), STATUS_SUCCESS);
    EXPECT_EQ(Reg(kPointerEngine1.control), 0u);
    EXPECT_EQ(Position(0, 0, true, 5), STATUS_INVALID_PARAMETER);
}

}  // namespace
