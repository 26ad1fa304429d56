// The GL back end's format tables by table: layer code to Direct3D format
// (every row and an unknown code), Direct3D format to pixel-format
// description, the round trip through both, colour and depth formats by bit
// count, texture format indices, mip-level counts and pool placements.
#include <gtest/gtest.h>

#include <cstring>

#include "OpenGLCore/backend/gl_hw_formats.h"
#include "UserModeDX/front/surface_formats.h"

namespace nivra_test {
namespace {

TEST(GlHwFormats, LayerCodesGiveTheirDirect3DFormatAndUnknownCodesGiveZero) {
    struct Row {
        // A d3d of 0 stands for "no Direct3D format", so the last rows pin the value a caller must
        // test for before it passes the result on.
        uint32_t code, d3d;
    };
    const Row rows[] = {
        {0x802, 41},     {0x805, 50},     {0x806, 28},     {0x80C, 151},    {0x80E, GlHwFourCc('A', 'I', '4', '4')},
        {0x80F, 150},    {0x811, 154},    {0x812, 155},    {0x813, 52},     {0x1014, 156},
        {0x1018, 23},    {0x1019, 25},    {0x101A, 24},    {0x101B, 26},    {0x101C, 30},
        {0x101D, 80},    {0x1021, 60},    {0x1022, 61},    {0x1023, GlHwFourCc('Y', 'U', 'Y', '2')},
        {0x1024, GlHwFourCc('U', 'Y', 'V', 'Y')},          {0x1027, GlHwFourCc('N', 'V', '2', '1')},
        {0x1028, 81},    {0x1029, 51},    {0x102B, GlHwFourCc('K', 'm', '4', '0')},            {0x102C, 111},
        {0x182E, 152},   {0x182F, 20},    {0x2030, 21},    {0x2031, 22},    {0x2032, 77},
        {0x2033, 75},    {0x2034, 62},    {0x2035, 63},    {0x2036, 64},    {0x2037, 65},
        {0x2038, 32},    {0x2039, 33},    {0x203A, 35},    {0x203B, 31},    {0x203C, 34},
        {0x203D, 112},   {0x203E, 114},   {0x2041, 67},    {0x2044, GlHwFourCc('A', 'Y', 'U', 'V')},
        {0x10400, GlHwFourCc('D', 'X', 'T', '1')},         {0x20807, GlHwFourCc('D', 'X', 'T', '2')},
        {0x20809, GlHwFourCc('D', 'X', 'T', '4')},
        // Codes without a Direct3D format.
        {0, 0},          {0x803, 0},      {0x2040, 0},     {0x8048, 0},     {0xFFFFFFFF, 0},
    };
    // EXPECT lets the loop carry on after a mismatch, so one run reports every wrong row, with its
    // code in hex as the table writes it.
    for (const Row& r : rows) EXPECT_EQ(__glHwFormatFromInternalFormat(r.code), r.d3d) << std::hex << r.code;
}

TEST(GlHwFormats, EveryLayerCodeTheDirect3DDriverMapsGivesTheSameFormat) {
    // The Direct3D driver's own map is the cross-check: wherever both give
    // a format for a code, it is the same one, but for the depth codes, which
    // that map names by their first (lockable or private) alias.
    uint32_t compared = 0;
    // The bound lies just past 0x20809, the largest code the table above maps to a format, so the
    // scan takes in 0x10400 and the 0x208xx codes as well as the small ones.
    for (uint32_t code = 0; code < 0x30000; ++code) {
        const uint32_t ours = __glHwFormatFromInternalFormat(code), theirs = LayerFormatToD3dFormat(code);
        // A code that only one of the two maps knows is skipped: the maps may cover different sets
        // of codes, and only where they overlap must they agree.
        if (!ours || !theirs) continue;
        ++compared;
        // Three depth codes differ by design: this back end gives 80, 77 and 75 (see the table
        // above) where the other map gives 70, 76 and 74. For other codes the expected value is
        // simply ours.
        const uint32_t alias = code == 0x101D ? 70 : code == 0x2032 ? 76 : code == 0x2033 ? 74 : ours;
        EXPECT_EQ(theirs, alias) << std::hex << code;
    }
    // Without this floor the loop would pass with nothing compared, for example if one map
    // returned 0 for every code.
    EXPECT_GT(compared, 30u);
}

TEST(GlHwFormats, Direct3DFormatsGiveTheirPixelFormatDescription) {
    struct Row {
        // For colour formats the masks run red, green, blue, alpha: format 23 splits its 16 bits
        // into 0xF800, 0x7E0 and 0x1F and has 0 for alpha. Other kinds of format use the same four
        // words for their own fields.
        uint32_t d3d, bits, flags, mask[4];
    };
    const Row rows[] = {
        {21, 32, 0x41, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}}, {22, 32, 0x40, {0xFF0000, 0xFF00, 0xFF, 0}},
        {23, 16, 0x40, {0xF800, 0x7E0, 0x1F, 0}},             {24, 16, 0x40, {0x7C00, 0x3E0, 0x1F, 0}},
        {25, 16, 0x41, {0x7C00, 0x3E0, 0x1F, 0x8000}},        {26, 16, 0x41, {0xF00, 0xF0, 0xF, 0xF000}},
        {41, 8, 0x60, {0, 0, 0, 0}},                          {50, 8, 0x20000, {0xFF, 0, 0, 0}},
        {60, 16, 0x80000, {0xFF, 0xFF00, 0, 0}},              {61, 16, 0xC0000, {0x1F, 0x3E0, 0xFC00, 0}},
        {62, 32, 0x240000, {0xFF, 0xFF00, 0xFF0000, 0}},      {75, 32, 0x4400, {8, 0xFFFFFF, 0xFF000000, 0}},
        {77, 32, 0x400, {0, 0xFFFFFF, 0, 0}},                 {80, 16, 0x400, {0, 0xFFFF, 0, 0}},
    };
    for (const Row& r : rows) {
        // A stale description: every word is rewritten.
        GlHwPixelFormat pf;
        std::memset(&pf, 0xAB, sizeof(pf));
        // ASSERT stops here because a refused format would leave the 0xAB filler in place, and the
        // field checks below would then only add noise.
        ASSERT_TRUE(__glHwDescribeSurfaceFormat(r.d3d, &pf)) << r.d3d;
        EXPECT_EQ(pf.size, 32u);
        EXPECT_EQ(pf.flags, r.flags) << r.d3d;
        // None of these rows is a four-character format, so the field must be cleared; left
        // untouched it would read 0xABABABAB.
        EXPECT_EQ(pf.fourcc, 0u);
        EXPECT_EQ(pf.bit_count, r.bits) << r.d3d;
        for (int i = 0; i < 4; ++i) EXPECT_EQ(pf.mask[i], r.mask[i]) << r.d3d << " mask " << i;
    }
}

TEST(GlHwFormats, BitCountOnlyFormatsWriteTheCountAndUnusedFormatsNothing) {
    struct Row {
        uint32_t d3d, bits;
    };
    const Row counted[] = {{20, 24}, {28, 8}, {52, 8}, {153, 8}, {30, 16}, {51, 16}, {70, 16}, {81, 16}, {111, 16},
                           {GlHwFourCc('Y', 'U', 'Y', '2'), 16}, {32, 32}, {34, 32}, {64, 32}, {112, 32},
                           {114, 32}, {GlHwFourCc('N', 'V', '2', '1'), 12}, {GlHwFourCc('D', 'X', 'T', '1'), 4},
                           {GlHwFourCc('D', 'X', 'T', '5'), 4}};
    for (const Row& r : counted) {
        GlHwPixelFormat pf{};
        // The 7 is a marker. These formats may set bit_count alone, so the marker and the zeroed
        // mask must both come through the call unchanged.
        pf.flags = 7;
        ASSERT_TRUE(__glHwDescribeSurfaceFormat(r.d3d, &pf)) << r.d3d;
        EXPECT_EQ(pf.bit_count, r.bits) << r.d3d;
        EXPECT_EQ(pf.flags, 7u) << "only the count is written";
        EXPECT_EQ(pf.mask[3], 0u);
    }
    // These two 32-bit formats fill in more than the count: the last mask must cover the top two
    // bits. That is why they are kept out of the list above, which expects that mask to stay 0.
    for (uint32_t d3d : {31u, 35u}) {
        GlHwPixelFormat pf{};
        ASSERT_TRUE(__glHwDescribeSurfaceFormat(d3d, &pf));
        EXPECT_EQ(pf.bit_count, 32u);
        EXPECT_EQ(pf.mask[3], 0xC0000000u);
    }
    // Having a Direct3D format does not imply having a description: 152 and three of these
    // four-character formats come out of the layer code table above, yet are refused here. The 0
    // is what an unknown layer code gives, so feeding that result straight in fails cleanly.
    for (uint32_t d3d : {0u, 152u, GlHwFourCc('K', 'm', '4', '0'), GlHwFourCc('A', 'I', '4', '4'),
                         GlHwFourCc('A', '4', 'I', '4'), GlHwFourCc('A', 'Y', 'U', 'V'), 27u, 36u, 999u}) {
        GlHwPixelFormat pf{};
        // The 5 shows that a refusal leaves the caller's description as it was.
        pf.bit_count = 5;
        EXPECT_FALSE(__glHwDescribeSurfaceFormat(d3d, &pf)) << d3d;
        EXPECT_EQ(pf.bit_count, 5u);
    }
    // Format 21 is described when there is somewhere to write, so this failure comes from the null
    // pointer alone.
    EXPECT_FALSE(__glHwDescribeSurfaceFormat(21, nullptr));
}

TEST(GlHwFormats, RoundTripFromLayerCodeThroughDirect3DFormatToDescription) {
    // Layer codes 8-15 give the bits per pixel: the description of each
    // code's Direct3D format agrees with it.
    for (uint32_t code : {0x802u, 0x805u, 0x806u, 0x813u, 0x1018u, 0x1019u, 0x101Au, 0x101Bu, 0x101Cu, 0x101Du,
                          0x1021u, 0x1022u, 0x1028u, 0x1029u, 0x102Cu, 0x182Fu, 0x2030u, 0x2031u, 0x2032u,
                          0x2033u, 0x2034u, 0x2038u, 0x203Au, 0x203Bu, 0x203Eu}) {
        GlHwPixelFormat pf{};
        const uint32_t d3d = __glHwFormatFromInternalFormat(code);
        ASSERT_NE(d3d, 0u) << std::hex << code;
        ASSERT_TRUE(__glHwDescribeSurfaceFormat(d3d, &pf)) << std::hex << code;
        // Worked through: 0x1018 >> 8 is 0x10, so 16 bits; 0x182F gives 0x18, so 24; 0x2030 gives
        // 0x20, so 32.
        EXPECT_EQ(pf.bit_count, (code >> 8) & 0xFF) << std::hex << code;
    }
}

TEST(GlHwFormats, ColourAndDepthFormatsByBitCount) {
    struct Row {
        bool depth;
        // A bit count with no match, such as 24 for colour or 8 for depth, has code 0 and flag 0:
        // the call then returns 0 and leaves the description alone. Depth 24 and depth 32 share
        // one code.
        uint32_t bits, code, flag, mask[4];
    };
    const Row rows[] = {
        {false, 8, 0x803, 0x40, {0xE0, 0x1C, 0x3, 0}},
        {false, 16, 0x1018, 0x40, {0xF800, 0x7E0, 0x1F, 0}},
        {false, 32, 0x2030, 0x40, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}},
        {false, 128, 0x8048, 0x40, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}},
        {false, 24, 0, 0, {0, 0, 0, 0}},
        {true, 16, 0x101D, 0x400, {0x1F0000, 0x3F00, 0x1F, 0}},
        {true, 24, 0x2032, 0x400, {0xFF0000, 0xFF00, 0xFF, 0}},
        {true, 32, 0x2032, 0x400, {0xFF0000, 0xFF00, 0xFF, 0}},
        {true, 8, 0, 0, {0, 0, 0, 0}},
    };
    for (const Row& r : rows) {
        // A new zeroed description per row keeps the masks of one row from satisfying the checks
        // of the next.
        GlHwPixelFormat pf{};
        pf.flags = 0x1;  // the flag is added to what is there
        const uint32_t code = r.depth ? __glHwDepthFormatForBits(r.bits, &pf) : __glHwColorFormatForBits(r.bits, &pf);
        EXPECT_EQ(code, r.code) << r.depth << " " << r.bits;
        EXPECT_EQ(pf.flags, 0x1u | r.flag) << r.depth << " " << r.bits;
        for (int i = 0; i < 4; ++i) EXPECT_EQ(pf.mask[i], r.mask[i]) << r.depth << " " << r.bits;
    }
}

TEST(GlHwFormats, TextureFormatIndicesAndTheirDescriptions) {
    // The array is sized by the constant, so if the constant grows without a new entry here, the
    // missing codes read as 0 and the comparison below fails. Codes may repeat: indices 24 and 25
    // both give 0x10400.
    const uint32_t codes[kGlHwTextureFormats] = {0x806,  0x10A5, 0x18A6, 0x20A7, 0x805,   0x1028,  0x18A8,
                                                 0x20A9, 0x8AA,  0x10AB, 0x18A3, 0x20A2,  0x813,   0x1029,
                                                 0x20A4, 0x1018, 0x101B, 0x1019, 0x2030,  0x2031,  0x203A,
                                                 0x2032, 0x2033, 0x2040, 0x10400, 0x10400, 0x20807, 0x20809};
    // Only indices 15 to 18 come with a description, so both arrays are indexed by i - 15: index
    // 17 uses entry 2, which is 16 bits with red at 0x7C00.
    const uint32_t described_bits[4] = {16, 16, 16, 32};
    const uint32_t red_mask[4] = {0xF800, 0xF00, 0x7C00, 0xFF0000};
    for (uint32_t i = 0; i < kGlHwTextureFormats; ++i) {
        GlHwPixelFormat pf{};
        // Starting from true means the call has to clear the flag itself for an index without a
        // description.
        bool described = true;
        EXPECT_EQ(__glHwTextureFormat(i, &pf, &described), codes[i]) << i;
        EXPECT_EQ(described, i >= 15 && i <= 18) << i;
        if (described) {
            EXPECT_EQ(pf.bit_count, described_bits[i - 15]);
            EXPECT_EQ(pf.mask[0], red_mask[i - 15]);
        }
    }
    // The first index past the table returns 0, and with null for both outputs it must do so
    // without writing through either.
    EXPECT_EQ(__glHwTextureFormat(kGlHwTextureFormats, nullptr, nullptr), 0u);
}

TEST(GlHwFormats, MipLevelCountsAndPoolPlacements) {
    struct Row {
        uint32_t w, h, d, start, levels;
    };
    // The largest of the three dimensions decides: 5x3 halves as 5, 2, 1 and gives 3 levels, and a
    // depth of 16 alone gives 5. The start value is added to the result, so 4x4 from 2 gives 3 + 2
    // = 5.
    const Row rows[] = {{1, 1, 1, 0, 1}, {5, 3, 1, 0, 3}, {256, 256, 1, 0, 9}, {1, 1, 16, 0, 5},
                        {1024, 2, 1, 0, 11}, {4, 4, 1, 2, 5}};
    for (const Row& r : rows) EXPECT_EQ(__glHwCountMipLevels(r.w, r.h, r.d, r.start), r.levels) << r.w << "x" << r.h;
    // The three known pools each give a separate bit; a pool outside 0 to 2 gives -1, which cannot
    // be mistaken for a combination of them.
    EXPECT_EQ(__glHwPoolFlags(0), 1);
    EXPECT_EQ(__glHwPoolFlags(1), 2);
    EXPECT_EQ(__glHwPoolFlags(2), 4);
    EXPECT_EQ(__glHwPoolFlags(3), -1);
}

}  // namespace
}  // namespace nivra_test
