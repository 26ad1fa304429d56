// The pixel converters and the converter table, and the linear-to-tiled copy.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "layer/surface/converters.h"
#include "layer/surface/format_codes.h"

namespace {

// One pixel through one converter. `in` is the source pixel packed into the low bits of a ULONG,
// first byte lowest. `out` is compared with the whole ULONG returned, so stray bits above a 1-, 2-
// or 3-byte result fail too.
struct Case {
    const char* what;
    ULONG source, destination, in, out;
};

TEST(Converters, ByPair) {
    // The expected values fix the rounding. Widening repeats the top bits: 0x8A31 holds 17 in its
    // three fields, and 5 bits give 17<<3 | 17>>2 = 0x8C while 6 bits give 17<<2 | 17>>4 = 0x45.
    // Narrowing to 4 bits turns 9 into 1 but 8 into 0, and 0xFF stays 0xF. Grey comes out one low
    // for equal channels (0xFF gives 0xFE, 0x55 gives 0x54), which is why L4A4 0x5A becomes 0x54AA
    // and not 0x55AA in L8A8.
    const Case cases[] = {
        {"5-6-5 widens red", LF_R5G6B5, LF_A8R8G8B8, 0xF800, 0xFFFF0000},
        {"5-6-5 widens green", LF_R5G6B5, LF_A8R8G8B8, 0x07E0, 0xFF00FF00},
        {"5 and 6 bits repeat their top bits", LF_R5G6B5, LF_A8R8G8B8, 0x8A31, 0xFF8C458C},
        {"1-bit alpha set", LF_A1R5G5B5, LF_A8R8G8B8, 0x8000, 0xFF000000},
        {"1-bit alpha clear", LF_A1R5G5B5, LF_A8R8G8B8, 0x7FFF, 0x00FFFFFF},
        {"4 bits widen", LF_A4R4G4B4, LF_A8R8G8B8, 0xF731, 0xFF773311},
        {"8 to 4 rounds up from 9", LF_A8R8G8B8, LF_A4R4G4B4, 0xFF090807, 0xF100},
        {"8 to 4 saturates", LF_A8R8G8B8, LF_A4R4G4B4, 0xFFFFFFFF, 0xFFFF},
        {"8 to 5 and 6 truncate", LF_A8R8G8B8, LF_R5G6B5, 0xFF0F0707, 0x0820},
        {"8 to 1 takes the top bit", LF_A8R8G8B8, LF_A1R5G5B5, 0x80FF0000, 0xFC00},
        {"8 to 1 below half", LF_A8R8G8B8, LF_A1R5G5B5, 0x7FFF0000, 0x7C00},
        {"grey of white is 254", LF_A8R8G8B8, LF_L8, 0xFFFFFFFF, 0xFE},
        {"grey to the GL code", LF_R5G6B5, LF_L8_GL, 0xFFFF, 0xFE},
        {"grey widens to colour", LF_L8, LF_A8R8G8B8, 0x7F, 0xFF7F7F7F},
        {"grey copies between grey codes", LF_L8, LF_L8_GL, 0xFF, 0xFF},
        {"and back", LF_L8_GL, LF_L8, 0x81, 0x81},
        {"alpha-only copies to the GL grey", LF_A8, LF_L8_GL, 0x42, 0x42},
        {"alpha-only is white with alpha", LF_A8, LF_A8R8G8B8, 0x80, 0x80FFFFFF},
        {"alpha-only to 1-5-5-5", LF_A8, LF_A1R5G5B5, 0x80, 0xFFFF},
        {"alpha-only to 4-4-4-4", LF_A8, LF_A4R4G4B4, 0x80, 0x8FFF},
        {"alpha-only destination takes alpha", LF_A8R8G8B8, LF_A8, 0x12345678, 0x12},
        {"grey source alpha is opaque", LF_L8, LF_R8G8B8A8, 0x10, 0x101010FF},
        {"grey to 1-5-5-5 sets alpha at bit 15", LF_L8_GL, LF_A1R5G5B5, 0xFF, 0xFFFF},
        {"grey to 4-4-4-4 is opaque", LF_L8, LF_A4R4G4B4, 0x00, 0xF000},
        {"luminance nibble and alpha nibble", LF_L4A4, LF_A8R8G8B8, 0x5A, 0xAA555555},
        {"to luminance-alpha nibbles", LF_A8R8G8B8, LF_L4A4, 0xAA555555, 0x5B},
        {"colour to L4A4 keeps alpha", LF_R5G6B5, LF_L4A4, 0x0000, 0x0F},
        {"luminance high byte, alpha low", LF_L8A8, LF_A8R8G8B8, 0x8040, 0x40808080},
        {"to luminance-alpha bytes", LF_A8R8G8B8, LF_L8A8, 0x40808080, 0x7F40},
        {"L8A8 to R8G8B8A8", LF_L8A8, LF_R8G8B8A8, 0x8040, 0x80808040},
        {"L8A8 to L4A4", LF_L8A8, LF_L4A4, 0xFF00, 0xF0},
        {"L4A4 to L8A8 keeps alpha", LF_L4A4, LF_L8A8, 0x5A, 0x54AA},
        {"ABGR to L8A8: alpha in the low byte", LF_A8B8G8R8, LF_L8A8, 0x10FFFFFF, 0xFE10},
        {"24-bit red in byte 0", LF_B8G8R8, LF_A8R8G8B8, 0x030201, 0xFF010203},
        {"24-bit blue in byte 0", LF_R8G8B8, LF_A8R8G8B8, 0x030201, 0xFF030201},
        {"to 24-bit", LF_A8R8G8B8, LF_B8G8R8, 0xFF010203, 0x030201},
        {"ARGB to ABGR", LF_A8R8G8B8, LF_A8B8G8R8, 0x80112233, 0x80332211},
        {"ARGB to RGBA", LF_A8R8G8B8, LF_R8G8B8A8, 0x80112233, 0x11223380},
        {"RGBA to ARGB", LF_R8G8B8A8, LF_A8R8G8B8, 0x11223380, 0x80112233},
        {"5-6-5 to RGBA keeps every byte", LF_R5G6B5, LF_R8G8B8A8, 0xF800, 0xFF0000FF},
        {"4-4-4-4 to RGBA keeps alpha", LF_A4R4G4B4, LF_R8G8B8A8, 0x1F00, 0xFF000011},
        {"XBGR is opaque", LF_X8B8G8R8, LF_A8R8G8B8, 0x00332211, 0xFF112233},
        {"XBGR to 1-5-5-5", LF_X8B8G8R8, LF_A1R5G5B5, 0x00FFFFFF, 0xFFFF},
        {"ARGB drops alpha into XRGB", LF_A8R8G8B8, LF_X8R8G8B8, 0x80112233, 0x00112233},
        {"5-6-5 into XRGB", LF_R5G6B5, LF_X8R8G8B8, 0xFFFF, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The lookup answers null for a pair without a converter. The ASSERT below stops the whole
        // test there, since calling through the null pointer would crash and hide which row
        // failed.
        const PixelConverter fn = LookupFormatConverter(c.source, c.destination);
        ASSERT_NE(fn, nullptr);
        // The last three arguments are the same for every row, and the expected result is stated
        // from the pixel value alone.
        EXPECT_EQ(fn(c.in, 0, 7, 3), c.out);
    }
}

TEST(Converters, EveryPairOfTheColourSetButIdenticalOnes) {
    // Twelve codes give 144 ordered pairs: 132 must have a converter and the 12 on the diagonal
    // must not. A code added here therefore needs converters to and from all the others.
    const ULONG set[] = {LF_L8_GL,    LF_L4A4, LF_L8,     LF_A8,       LF_R5G6B5,   LF_A1R5G5B5,
                         LF_A4R4G4B4, LF_L8A8, LF_B8G8R8, LF_A8R8G8B8, LF_A8B8G8R8, LF_R8G8B8A8};
    for (ULONG s : set)
        for (ULONG d : set) {
            SCOPED_TRACE(testing::Message() << std::hex << s << " -> " << d);
            // Comparing two booleans checks both directions at once: a missing converter fails,
            // and so does one registered for a format onto itself.
            EXPECT_EQ(LookupFormatConverter(s, d) != nullptr, s != d);
        }
}

TEST(Converters, PairsWithoutAConverter) {
    // A converter in one direction says nothing about the other: R8G8B8 and X8B8G8R8 both convert
    // to A8R8G8B8 in the table above, yet nothing converts back to them.
    const std::pair<ULONG, ULONG> none[] = {
        {LF_X8R8G8B8, LF_A8R8G8B8},  // only ARGB and 5-6-5 go into XRGB, nothing comes out of it
        {LF_A8R8G8B8, LF_R8G8B8},    {LF_A8R8G8B8, LF_X8B8G8R8}, {LF_YUY2, LF_A8R8G8B8}, {LF_A8R8G8B8, LF_YUY2},
        {LF_DXT1, LF_A8R8G8B8},      {LF_S8, LF_A8},             {0x999, LF_A8R8G8B8},   {LF_P8, LF_A8R8G8B8},
    };
    for (const auto& [s, d] : none) {
        SCOPED_TRACE(testing::Message() << std::hex << s << " -> " << d);
        EXPECT_EQ(LookupFormatConverter(s, d), nullptr);
    }
    // Column 0 holds nothing, and indices beyond the table give null.
    for (ULONG i = 0; i < kFormatConverterColumns; ++i) {
        // FormatConverterIndex gives 0 for codes without an index, so row 0 and column 0 must stay
        // empty for a lookup with such a code to end in null.
        EXPECT_EQ(FormatConverterAt(0, i), nullptr);
        EXPECT_EQ(FormatConverterAt(i, 0), nullptr);
    }
    // The column count is the first index out of range. 45 is the index of A8R8G8B8, a valid one,
    // so each of these two calls tests the bound of one argument.
    EXPECT_EQ(FormatConverterAt(kFormatConverterColumns, 45), nullptr);
    EXPECT_EQ(FormatConverterAt(45, kFormatConverterColumns), nullptr);
}

// Sources and destinations of exactly the pixels' size, each followed by a
// guard byte: a converter that reads or writes a whole word past a 1-, 2-
// or 3-byte pixel touches the guard (and the sanitizer tree reports the read).
TEST(Converters, ReadAndWriteExactlyThePixelsBytes) {
    struct Pair {
        ULONG source, destination;
    };
    // The pairs cover the size changes 1 to 3, 1 to 2, 2 to 1, 3 to 2, 4 to 3 and 3 to 4 bytes,
    // where a word-sized access at the last pixel would run over.
    const Pair pairs[] = {{LF_A8, LF_B8G8R8},      {LF_L8, LF_R5G6B5},     {LF_R5G6B5, LF_A8},
                          {LF_B8G8R8, LF_L8A8},    {LF_A8R8G8B8, LF_B8G8R8}, {LF_B8G8R8, LF_A8R8G8B8}};
    for (const Pair& p : pairs) {
        SCOPED_TRACE(testing::Message() << std::hex << p.source << " -> " << p.destination);
        constexpr ULONG kPixels = 5;
        const ULONG in = LfBytesPerPixel(p.source), out = LfBytesPerPixel(p.destination);
        // All source bits are set so that no converted byte can come out as 0xA5: channels and
        // alpha become 0xFF and grey becomes 0xFE. The vector ends with the last pixel.
        std::vector<uint8_t> src(in * kPixels, 0xFF);
        // 0xA5 does two jobs: in the extra last byte it shows an overrun, and in the others it
        // marks bytes that were not written. Five 3-byte pixels, for example, make 15 bytes and
        // one guard.
        std::vector<uint8_t> dst(out * kPixels + 1, 0xA5);
        ASSERT_EQ(ConvertPixels(p.source, src.data(), p.destination, dst.data(), kPixels), kLayerOk);
        EXPECT_EQ(dst.back(), 0xA5);
        // Every destination byte was written.
        for (ULONG i = 0; i + 1 < dst.size(); ++i) EXPECT_NE(dst[i], 0xA5) << i;
    }
    // One byte each is less than an A8R8G8B8 pixel needs, so the refusal has to come before any
    // pixel is read or written.
    uint8_t a = 0, b = 0;
    EXPECT_EQ(ConvertPixels(LF_YUY2, &a, LF_A8R8G8B8, &b, 1), kLayerFailed);
}

TEST(Converters, PixelLoadAndStoreTouchOnlyTheirBytes) {
    uint8_t buf[6] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    EXPECT_EQ(LoadPixel(buf, 1), 0x11u);
    // Bytes load lowest first. With three bytes the top byte of the result must be 0 and not the
    // 0x44 that follows in the buffer.
    EXPECT_EQ(LoadPixel(buf, 3), 0x332211u);
    EXPECT_EQ(LoadPixel(buf, 4), 0x44332211u);
    // Three bytes of 0xAABBCCDD go to buf[1] to buf[3] as DD, CC, BB. The 0xAA is dropped, and
    // both neighbours, buf[0] and buf[4], keep their values.
    StorePixel(buf + 1, 3, 0xAABBCCDD);
    EXPECT_EQ(buf[0], 0x11);
    EXPECT_EQ(buf[1], 0xDD);
    EXPECT_EQ(buf[3], 0xBB);
    EXPECT_EQ(buf[4], 0x55);
}

// ---- linear to tiled ----

struct TiledFixture : testing::Test {
    std::vector<ULONG> source = std::vector<ULONG>(16 * 16);
    // Four tiles of 256 bytes hold the 16x16 destination. 0xEE marks bytes the copy has not
    // touched.
    std::vector<uint8_t> tiles = std::vector<uint8_t>(4 * 256, 0xEE);
    TiledCopy copy{};
    void SetUp() override {
        // Each texel carries its own index under a set top bit. The conversion to X8R8G8B8 clears
        // the top byte, so finding the bare index in a tile proves both the position and that the
        // converter ran.
        for (ULONG i = 0; i < source.size(); ++i) source[i] = 0x80000000u | i;
        copy.source = source.data();
        copy.source_bytes = source.size() * 4;
        copy.source_pitch = 16 * 4;
        copy.source_format = LF_A8R8G8B8;
        copy.destination = tiles.data();
        copy.destination_bytes = tiles.size();
        copy.destination_width = 16;  // two tiles of 8 texels per row of tiles
        copy.destination_format = LF_X8R8G8B8;
        copy.right = 16;
        copy.bottom = 16;
    }
    // Reads a texel back by computing the layout independently of the copy: 8x8 texels of 4 bytes
    // per tile, two tiles per row. Texel (9, 10) is in tile 1 + 2*1 = 3, at byte 3*256 + 4*(1 +
    // 8*2) = 836.
    ULONG TiledTexel(ULONG x, ULONG y) {
        const ULONG tile = x / 8 + 2 * (y / 8);
        ULONG v;
        std::memcpy(&v, &tiles[tile * 256 + 4 * ((x % 8) + 8 * (y % 8))], 4);
        return v;
    }
};

TEST_F(TiledFixture, EachTexelLandsInItsTileThroughTheConverter) {
    copy.left = 3;
    copy.top = 5;
    copy.right = 12;
    copy.bottom = 10;
    ASSERT_EQ(ConvertLinearToTiled(&copy), kLayerOk);
    for (ULONG y = 0; y < 16; ++y)
        for (ULONG x = 0; x < 16; ++x) {
            // The rectangle is half open, and 3..12 by 5..10 crosses the tile edge at 8 in both
            // directions, so all four tiles take part.
            const bool inside = x >= 3 && x < 12 && y >= 5 && y < 10;
            EXPECT_EQ(TiledTexel(x, y), inside ? (y * 16 + x) : 0xEEEEEEEEu) << x << "," << y;
        }
}

TEST_F(TiledFixture, RefusedRequestsWriteNothing) {
    struct Case {
        const char* what;
        void (*change)(TiledCopy&);
        LayerStatus status;
    };
    // A pair without a converter reports kLayerFailed and bad geometry kLayerBadArgument. The
    // 24-bit case belongs to the second group although A8R8G8B8 does convert to B8G8R8: the tiled
    // copy refuses that pixel size.
    const Case cases[] = {
        {"no converter", [](TiledCopy& c) { c.destination_format = LF_YUY2; }, kLayerFailed},
        {"24-bit destination", [](TiledCopy& c) { c.destination_format = LF_B8G8R8; }, kLayerBadArgument},
        {"destination too small", [](TiledCopy& c) { c.destination_bytes = 3 * 256; }, kLayerBadArgument},
        {"source too small", [](TiledCopy& c) { c.source_bytes -= 1; }, kLayerBadArgument},
        {"wider than the destination", [](TiledCopy& c) { c.destination_width = 8; }, kLayerBadArgument},
        {"empty rectangle", [](TiledCopy& c) { c.right = c.left; }, kLayerBadArgument},
        {"inverted rectangle", [](TiledCopy& c) { c.top = 12, c.bottom = 4; }, kLayerBadArgument},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // SetUp undoes the previous row's change, but it does not write left or top. The one row
        // that changes top stands last for that reason; a row added after it would start with top
        // at 12.
        SetUp();
        c.change(copy);
        EXPECT_EQ(ConvertLinearToTiled(&copy), c.status);
        for (uint8_t b : tiles) ASSERT_EQ(b, 0xEE);
    }
    EXPECT_EQ(ConvertLinearToTiled(nullptr), kLayerBadArgument);
}

TEST_F(TiledFixture, SixteenBitTilesHoldSixteenTexelsPerRow) {
    copy.destination_format = LF_R5G6B5;
    // A 256-byte tile of 2-byte texels is 16 wide and 8 high, so the 16x8 rectangle fills the
    // first tile exactly. Texel (15, 7) is its last, at byte 2*(15 + 16*7) = 254.
    copy.destination_width = 32;  // two tiles of 16 texels
    copy.right = 16;
    copy.bottom = 8;
    for (ULONG& v : source) v = 0xFFFF0000;  // opaque red
    ASSERT_EQ(ConvertLinearToTiled(&copy), kLayerOk);
    uint16_t t;
    std::memcpy(&t, &tiles[2 * (15 + 16 * 7)], 2);  // texel (15, 7), first tile
    EXPECT_EQ(t, 0xF800);
    EXPECT_EQ(tiles[256], 0xEE);  // the second tile is untouched
}

}  // namespace
