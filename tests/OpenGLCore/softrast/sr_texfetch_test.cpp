// Texel fetch by format row: the channel expansions (5-, 6- and 16-bit fields
// full scale give 254, 10-bit ones 255), which bytes each base format writes, border
// colours, bordered addressing (2D corner, 1D single row, indices held
// inside the level), rows of any width, 3D slices, the S3TC blocks in both
// DXT1 colour modes and both DXT5 alpha modes, and the default texel of the
// rows without a fetch.
#include <array>

#include "OpenGLCore/core/gl_enums.h"
#include "OpenGLCore/softrast/sr_texfetch.h"
#include "tests/OpenGLCore/softrast/sr_tex_fixture.h"

namespace nivra_test {
namespace {

using Texel = std::array<int, 4>;
constexpr int kKeep = 0xAA;  // the caller's byte, left where the format writes nothing

Texel Fetch(TexFixture& f, const GlTextureLevel& l, int32_t row, int32_t col, bool volume = false, int32_t slice = 0) {
    uint8_t out[4] = {kKeep, kKeep, kKeep, kKeep};
    __glSoftLevelFetch(&l, volume)(&l, &f.tex, slice, row, col, out);
    return {out[0], out[1], out[2], out[3]};
}

struct RowCase {
    uint32_t row;
    std::vector<uint8_t> bytes;  // one stored texel
    Texel want;
};

TEST(SoftTexFetch, ExpandsEveryUncompressedRow) {
    const int K = kKeep;
    const RowCase cases[] = {
        {0, {0x80}, {K, K, K, 0x80}},
        {1, {0xFF, 0xFF}, {K, K, K, 254}},             // 65535 x 255/65535 in single precision
        {1, {0x00, 0x80}, {K, K, K, 127}},             // 32768 -> 127.50 truncated
        {4, {0x33}, {0x33, 0x33, 0x33, K}},
        {5, {0xFF, 0xFF}, {254, 254, 254, K}},
        {8, {0x44}, {0x44, 0x44, 0x44, 0x44}},
        {9, {0x01, 0x01}, {0, 0, 0, 0}},               // 257 x 255/65535 is a hair below 1
        {12, {0xA3}, {0x33, 0x33, 0x33, 0xAA}},        // L = 3 x 17, A = 10 x 17
        {13, {0x12, 0x34}, {0x12, 0x12, 0x12, 0x34}},
        {14, {0xFF, 0xFF, 0x00, 0x00}, {254, 254, 254, 0}},
        {15, {0xFF, 0xFF}, {254, 254, 254, K}},        // full-scale 5 and 6 bits
        {15, {0x1F, 0xF8}, {254, 0, 254, K}},
        {15, {0xE0, 0x07}, {0, 254, 0, K}},
        {15, {0x10, 0x84}, {131, 129, 131, K}},        // 16 x 8.2258 = 131.6, 32 x 4.0476 = 129.5
        {16, {0x21, 0xF3}, {0x33, 0x22, 0x11, 0xFF}},  // full-scale 4 bits give 255
        {17, {0x1F, 0x80}, {0, 0, 254, 255}},
        {17, {0x00, 0x7C}, {254, 0, 0, 0}},
        {18, {1, 2, 3, 4}, {3, 2, 1, 4}},
        {19, {1, 2, 3, 4}, {3, 2, 1, 255}},
        // 1023 x 0.24926686 (single precision) is 255.0000007: full-scale 10 bits give 255.
        {20, {0xFF, 0x03, 0x00, 0x40}, {0, 0, 255, 85}},  // B full scale, A = 1
        {20, {0x00, 0x00, 0xF0, 0xBF}, {255, 0, 0, 170}}, // R full scale, A = 2
        {20, {0x00, 0xF8, 0x0F, 0x00}, {0, 254, 0, 0}},   // G 1022: 254.75
    };
    for (const RowCase& c : cases) {
        TexFixture f;
        const GlTextureLevel& l = f.Make(0, c.row, 1, 1, 1, 0, c.bytes, 0);
        EXPECT_EQ(Fetch(f, l, 0, 0), c.want) << "row " << c.row;
    }
}

std::vector<uint8_t> Ramp(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i);
    return v;
}

TEST(SoftTexFetch, BorderColourOutsideUnborderedLevels) {
    TexFixture f;
    f.Border(1.0f, 0.5f, 0.0f, 0.25f);
    const GlTextureLevel& rgba = f.Make(0, 18, 2, 2, 1, 0, std::vector<uint8_t>(16, 9), GL_RGBA);
    EXPECT_EQ(Fetch(f, rgba, -1, 0), (Texel{255, 127, 0, 63}));
    EXPECT_EQ(Fetch(f, rgba, 0, 2), (Texel{255, 127, 0, 63}));
    EXPECT_EQ(Fetch(f, rgba, 1, 1), (Texel{9, 9, 9, 9}));
    const GlTextureLevel& alpha = f.Make(1, 0, 2, 2, 1, 0, Ramp(4), GL_ALPHA);
    EXPECT_EQ(Fetch(f, alpha, 2, 0), (Texel{kKeep, kKeep, kKeep, 63}));
    const GlTextureLevel& lum = f.Make(2, 4, 2, 2, 1, 0, Ramp(4), GL_LUMINANCE);
    EXPECT_EQ(Fetch(f, lum, 0, -1), (Texel{255, 255, 255, kKeep}));  // luminance takes the red border
    const GlTextureLevel& rgb = f.Make(3, 19, 2, 2, 1, 0, std::vector<uint8_t>(16), GL_RGB);
    EXPECT_EQ(Fetch(f, rgb, 0, -1), (Texel{255, 127, 0, 255}));
}

TEST(SoftTexFetch, AddressesWithTheStoredRowLength) {
    TexFixture f;
    // 3 x 2 luminance texels: row 1 starts at byte 3, not at 1 << log2(3).
    const GlTextureLevel& l = f.Make(0, 4, 3, 2, 1, 0, Ramp(6), GL_LUMINANCE);
    EXPECT_EQ(Fetch(f, l, 1, 0)[0], 3);
    EXPECT_EQ(Fetch(f, l, 1, 2)[0], 5);
    // 2 x 2 x 2: slice 1 starts at width x height.
    const GlTextureLevel& v = f.Make(1, 4, 2, 2, 2, 0, Ramp(8), GL_LUMINANCE);
    EXPECT_EQ(Fetch(f, v, 1, 0, true, 1)[0], 6);
    f.Border(0.2f, 0, 0, 0);
    EXPECT_EQ(Fetch(f, v, 0, 0, true, 2)[0], 51);
}

TEST(SoftTexFetch, BorderedLevelsReadTheStoredBorderAndStayInside) {
    TexFixture f;
    // 2 x 2 inside a 4 x 4 stored image.
    const GlTextureLevel& l = f.Make(0, 4, 2, 2, 1, 1, Ramp(16), GL_LUMINANCE);
    const struct { int32_t row, col, want; } cases[] = {
        {-1, -1, 0}, {0, 0, 5}, {1, 1, 10}, {2, 2, 15}, {-1, 2, 3},
        {3, 3, 15}, {-5, 0, 1}, {0, 9, 7},  // beyond the border: held to the border texel
    };
    for (const auto& c : cases) EXPECT_EQ(Fetch(f, l, c.row, c.col)[0], c.want) << c.row << "," << c.col;
    // A bordered 1D level is one stored row of 5.
    const GlTextureLevel& one = f.Make(1, 4, 3, 1, 1, 1, Ramp(5), GL_LUMINANCE);
    ASSERT_EQ(one.height, 1u);
    EXPECT_EQ(Fetch(f, one, 0, -1)[0], 0);
    EXPECT_EQ(Fetch(f, one, 0, 3)[0], 4);
    EXPECT_EQ(Fetch(f, one, 0, 4)[0], 4);
    // 1 x 1 x 1 inside 3 x 3 x 3: the centre is texel 13.
    const GlTextureLevel& v = f.Make(2, 4, 1, 1, 1, 1, Ramp(27), GL_LUMINANCE);
    f.levels[2].height = f.levels[2].depth = 3;
    f.levels[2].area = 9;
    EXPECT_EQ(Fetch(f, v, 0, 0, true, 0)[0], 13);
    EXPECT_EQ(Fetch(f, v, -1, -1, true, -1)[0], 0);
    EXPECT_EQ(Fetch(f, v, 1, 1, true, 1)[0], 26);
}

// A colour block: end points c0, c1 and the row-0 index byte.
std::vector<uint8_t> ColorBlock(uint16_t c0, uint16_t c1, uint8_t row0) {
    return {uint8_t(c0), uint8_t(c0 >> 8), uint8_t(c1), uint8_t(c1 >> 8), row0, 0, 0, 0};
}

TEST(SoftTexFetch, Dxt1BothColourModes) {
    TexFixture f;
    // Four colours (c0 > c1): pure red and pure blue, codes 0-3 across row 0;
    // end points 31 x 255/31 = 254.99999 before truncation.
    std::vector<uint8_t> two = ColorBlock(0xF800, 0x001F, 0xE4);
    const std::vector<uint8_t> green = ColorBlock(0x07E0, 0x07E0, 0x00);  // second block: all code 0
    two.insert(two.end(), green.begin(), green.end());
    for (uint32_t row : {24u, 25u}) {
        const GlTextureLevel& l = f.Make(0, row, 8, 4, 1, 0, two, GL_RGBA);
        const int a = row == 25 ? 255 : kKeep;
        EXPECT_EQ(Fetch(f, l, 0, 0), (Texel{254, 0, 0, a}));
        EXPECT_EQ(Fetch(f, l, 0, 1), (Texel{0, 0, 254, a}));
        EXPECT_EQ(Fetch(f, l, 0, 2), (Texel{169, 0, 84, a}));  // (2 x 255 + 0) / 3 = 169.99
        EXPECT_EQ(Fetch(f, l, 0, 3), (Texel{84, 0, 169, a}));
        EXPECT_EQ(Fetch(f, l, 0, 5), (Texel{0, 254, 0, a}));   // block 1
        EXPECT_EQ(Fetch(f, l, 1, 0), (Texel{254, 0, 0, a}));   // rows 1-3 index 0
    }
    // Three colours (c0 <= c1): code 2 the mean, code 3 black, transparent in row 25.
    const std::vector<uint8_t> three = ColorBlock(0x001F, 0xF800, 0xE4);
    const GlTextureLevel& rgb = f.Make(0, 24, 4, 4, 1, 0, three, GL_RGB);
    EXPECT_EQ(Fetch(f, rgb, 0, 2), (Texel{127, 0, 127, kKeep}));
    EXPECT_EQ(Fetch(f, rgb, 0, 3), (Texel{0, 0, 0, kKeep}));
    const GlTextureLevel& rgba = f.Make(0, 25, 4, 4, 1, 0, three, GL_RGBA);
    EXPECT_EQ(Fetch(f, rgba, 0, 2), (Texel{127, 0, 127, 255}));
    EXPECT_EQ(Fetch(f, rgba, 0, 3), (Texel{0, 0, 0, 0}));
    f.Border(0, 1, 0, 1);
    EXPECT_EQ(Fetch(f, rgba, 4, 0), (Texel{0, 255, 0, 255}));
}

TEST(SoftTexFetch, Dxt3AndDxt5Alpha) {
    TexFixture f;
    // DXT3: row 0 alphas 1, 2, 3, 4 (x 17); the colour half always four-colour.
    std::vector<uint8_t> b3 = {0x21, 0x43, 0, 0, 0, 0, 0, 0};
    const std::vector<uint8_t> c = ColorBlock(0x001F, 0xF800, 0xE4);
    b3.insert(b3.end(), c.begin(), c.end());
    const GlTextureLevel& l3 = f.Make(0, 26, 4, 4, 1, 0, b3, GL_RGBA);
    EXPECT_EQ(Fetch(f, l3, 0, 0), (Texel{0, 0, 254, 17}));
    EXPECT_EQ(Fetch(f, l3, 0, 3), (Texel{169, 0, 84, 68}));  // not black although c0 < c1
    // DXT5, alpha0 > alpha1: eight-value ramp; codes 2 and 7 in row 0.
    std::vector<uint8_t> b5 = {200, 100, 0x3A, 0, 0, 0, 0, 0};
    b5.insert(b5.end(), c.begin(), c.end());
    const GlTextureLevel& l5 = f.Make(0, 27, 4, 4, 1, 0, b5, GL_RGBA);
    EXPECT_EQ(Fetch(f, l5, 0, 0)[3], (6 * 200 + 100 + 3) / 7);
    EXPECT_EQ(Fetch(f, l5, 0, 1)[3], (200 + 6 * 100 + 3) / 7);
    EXPECT_EQ(Fetch(f, l5, 2, 2)[3], 200);
    // alpha0 <= alpha1: six values then 0 and 255; code 2 at texel (3, 3) (bit 45).
    std::vector<uint8_t> b6 = {100, 200, 0x3E, 0, 0, 0, 0, 0x40};
    b6.insert(b6.end(), c.begin(), c.end());
    const GlTextureLevel& l6 = f.Make(0, 27, 4, 4, 1, 0, b6, GL_RGBA);
    EXPECT_EQ(Fetch(f, l6, 0, 0)[3], 0);
    EXPECT_EQ(Fetch(f, l6, 0, 1)[3], 255);
    EXPECT_EQ(Fetch(f, l6, 3, 3)[3], (4 * 100 + 200 + 2) / 5);
}

TEST(SoftTexFetch, RowsWithoutFetchGiveTheDefaultTexel) {
    TexFixture f;
    for (uint32_t row : {2u, 3u, 6u, 7u, 10u, 11u, 21u, 22u, 23u}) {
        EXPECT_EQ(__glSoftRowFetch(__glTextureFormat(row), kSoftFetchPlain), nullptr) << row;
        const GlTextureLevel& l = f.Make(0, row, 1, 1, 1, 0, std::vector<uint8_t>(4, 0x77), GL_DEPTH_COMPONENT);
        EXPECT_EQ(Fetch(f, l, 0, 0), (Texel{0, 0, 0, 255})) << row;
    }
    // The compressed rows have no volume fetch; a level without an image none at all.
    EXPECT_EQ(__glSoftRowFetch(__glTextureFormat(24), kSoftFetchVolume), nullptr);
    EXPECT_EQ(__glSoftRowFetch(__glEmptyTextureFormat(), kSoftFetchPlain), nullptr);
    GlTextureLevel empty{};
    empty.desc = __glEmptyTextureFormat();
    EXPECT_EQ(Fetch(f, empty, 0, 0), (Texel{0, 0, 0, 255}));
    EXPECT_EQ(Fetch(f, empty, 0, 0, true), (Texel{0, 0, 0, 255}));
}

}  // namespace
}  // namespace nivra_test
