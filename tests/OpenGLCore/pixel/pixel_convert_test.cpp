// The converters' exact values, through image transfers between client
// memory and RGBA float storage: the unpack rules of each type (signed
// forms, packed fields, reversed types with BGRA, bitmaps), the pack rules
// with their wrap, the luminance of reads, the bitmap packing.
#include <cmath>

#include "tests/OpenGLCore/pixel/pixel_fixture.h"

namespace nivra_test {
namespace {

// Checks converter results against worked numbers, mostly one pixel at a time. Unpack and Pack
// drive the shared descriptor by hand: reset, source, destination, clamp flags off, run. The other
// tests go through Transfer, which leaves clamping as the init calls set it. Store modes are
// written into the context through P() and stay in force for later transfers of the same test, so
// a second run starts from the modes of the first.
class PixelConvertTest : public PixelTest {
protected:
    // The base SetUp has to come first: ctx is null until it has run, and P() goes through ctx.
    void SetUp() override {
        PixelTest::SetUp();
        P().pack.alignment = P().unpack.alignment = 1;
    }
    // One pixel of (format, type) at `bytes` unpacked to RGBA floats, with
    // no clamp on the way (signed values keep their sign).
    std::vector<float> Unpack(GLenum format, GLenum type, const void* bytes) {
        // -99 is a value no test expects, so a component that the transfer leaves unwritten shows
        // up instead of passing as 0.
        std::vector<float> out(4, -99.0f);
        __glResetPixelOpDesc(desc);
        EXPECT_TRUE(__glInitImageSource(ctx, desc, 1, 1, 1, format, type, bytes));
        EXPECT_TRUE(__glInitImageDest(ctx, desc, GL_RGBA, GL_FLOAT, out.data()));
        // Cleared after both init calls and before the run: a signed source is otherwise clamped
        // to 0..1, and -1.0 would come back as 0.
        desc->srcClampable = desc->dstClampable = 0;
        EXPECT_TRUE(__glRunImageTransfer(ctx, desc, 1));
        return out;
    }
    // RGBA floats packed to (format, type), with no clamp on the way.
    template <class T>
    T Pack(const std::vector<float>& rgba, GLenum format, GLenum type) {
        T out{};
        __glResetPixelOpDesc(desc);
        EXPECT_TRUE(__glInitImageSource(ctx, desc, 1, 1, 1, GL_RGBA, GL_FLOAT, rgba.data()));
        EXPECT_TRUE(__glInitImageDest(ctx, desc, format, type, &out));
        desc->srcClampable = desc->dstClampable = 0;
        EXPECT_TRUE(__glRunImageTransfer(ctx, desc, 1));
        return out;
    }
};

TEST_F(PixelConvertTest, UnpackedComponentValues) {
    const uint8_t ub[4] = {0, 255, 128, 1};
    const std::vector<float> u = Unpack(GL_RGBA, GL_UNSIGNED_BYTE, ub);
    EXPECT_EQ(u[0], 0.0f);
    // The scale is the float nearest 1/255; the product is formed in wider precision and rounded
    // to float once. 255 times it is about 1.00000006, which still rounds to 1.0f.
    EXPECT_EQ(u[1], static_cast<float>(255.0L * 0.003921568859368563f));
    EXPECT_EQ(u[2], static_cast<float>(128.0L * 0.003921568859368563f));
    const int8_t b[4] = {127, -128, 0, -1};
    const std::vector<float> s8 = Unpack(GL_RGBA, GL_BYTE, b);
    EXPECT_EQ(s8[0], 1.0f);
    EXPECT_EQ(s8[1], -1.0f);
    EXPECT_EQ(s8[2], 0.003921568859368563f);  // (2b + 1) / 255: 0 is not 0
    EXPECT_EQ(s8[3], -0.003921568859368563f);
    const int16_t sh[4] = {-32768, 0, 32767, 1};
    const std::vector<float> s16 = Unpack(GL_RGBA, GL_SHORT, sh);
    // Shorts follow the same rule over 65535: (2 * -32768 + 1) / 65535 is -1, 0 gives 1 / 65535,
    // and 32767 gives 1.
    EXPECT_EQ(s16[0], -1.0f);
    EXPECT_EQ(s16[1], 1.5259021893143654e-05f);
    EXPECT_EQ(s16[2], 1.0f);
    const int32_t in[4] = {0, INT32_MAX, INT32_MIN, -1};
    const std::vector<float> s32 = Unpack(GL_RGBA, GL_INT, in);
    // 2 * INT32_MAX + 1 is 4294967295, past the int32 range, so the doubling cannot be done in the
    // source type.
    EXPECT_EQ(s32[0], static_cast<float>(1.0L / 4294967295.0L));
    EXPECT_EQ(s32[1], 1.0f);
    EXPECT_EQ(s32[2], -1.0f);
}

TEST_F(PixelConvertTest, PackedTypesUnpackInTheFormatsOrder) {
    // Plain packed types put the format's first component in the top bits, _REV types in the low
    // bits. So BGRA 8_8_8_8_REV 0x80FF0040 reads blue 0x40, green 0, red 0xFF, alpha 0x80, while
    // ABGR 8_8_8_8 0x11223344 has alpha 0x11 on top and red 0x44 at the bottom. Each field divides
    // by its own maximum, and a format without alpha yields 1.
    const struct {
        GLenum format, type;
        uint32_t word;
        float r, g, b, a;
    } cases[] = {
        {GL_RGB, GL_UNSIGNED_BYTE_3_3_2, 0xFF, 1, 1, 1, 1},
        {GL_RGB, GL_UNSIGNED_BYTE_3_3_2, 0x01, 0, 0, 1.0f / 3, 1},  // the third field divides by 3
        {GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 0xF800, 1, 0, 0, 1},
        {GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 0x07E0 & 0x0400, 0, 32.0f / 63, 0, 1},
        {GL_BGR, GL_UNSIGNED_SHORT_5_6_5_REV, 0x001F, 0, 0, 1, 1},  // first component is blue
        {GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, 0x0001, 0, 0, 0, 1},
        {GL_RGBA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 0x8000, 0, 0, 0, 1},
        {GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, 0x1234, 1.0f / 15, 2.0f / 15, 3.0f / 15, 4.0f / 15},
        {GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, 0x80FF0040, 1, 0, 64.0f / 255, 128.0f / 255},
        {GL_ABGR_EXT, GL_UNSIGNED_INT_8_8_8_8, 0x11223344, 0x44 / 255.0f, 0x33 / 255.0f, 0x22 / 255.0f, 0x11 / 255.0f},
        {GL_RGBA, GL_UNSIGNED_INT_10_10_10_2, 0xFFC00003, 1, 0, 0, 1},
        {GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, 0x400003FF, 1, 0, 0, 1.0f / 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.type << " " << c.word);
        uint8_t bytes[4];
        std::memcpy(bytes, &c.word, 4);  // little-endian: the low bytes are the element's
        const std::vector<float> v = Unpack(c.format, c.type, bytes);
        // Compared within a few units in the last place, because the expected quotients are
        // rounded separately from the converter's own arithmetic.
        EXPECT_FLOAT_EQ(v[0], c.r);
        EXPECT_FLOAT_EQ(v[1], c.g);
        EXPECT_FLOAT_EQ(v[2], c.b);
        EXPECT_FLOAT_EQ(v[3], c.a);
    }
}

TEST_F(PixelConvertTest, BitmapRowsStartAtTheirBitOffset) {
    // Ten pixels from bit offset 3, MSB first: bits 4..0 of byte 0, then 7..3 of byte 1.
    const uint8_t bits[3] = {0x15, 0xA8, 0xFF};  // 0001 0101, 1010 1000
    // Offset 3 plus ten pixels ends at bit 13, inside the second byte; the 0xFF after it would add
    // ones if the reader ran on too far.
    P().unpack.skipPixels = 3;
    float out[10];
    // The last argument 0 turns the pixel transfer step off, so the indices arrive as the raw bits
    // 0 and 1.
    ASSERT_TRUE(Transfer(10, 1, 1, GL_COLOR_INDEX, GL_BITMAP, bits, GL_COLOR_INDEX, GL_FLOAT, out, 0));
    const float msb[10] = {1, 0, 1, 0, 1, 1, 0, 1, 0, 1};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(out[i], msb[i]) << i;
    P().unpack.lsbFirst = 1;  // bits 3..7, then 0..4
    ASSERT_TRUE(Transfer(10, 1, 1, GL_COLOR_INDEX, GL_BITMAP, bits, GL_COLOR_INDEX, GL_FLOAT, out, 0));
    const float lsb[10] = {0, 1, 0, 0, 0, 0, 0, 0, 1, 0};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(out[i], lsb[i]) << i;
}

TEST_F(PixelConvertTest, PackedValuesTruncateAndPlainOnesRoundAndWrap) {
    // Green is 0.5 * 63 = 31.5 and truncates to 31: 0xF800 | 0x03E0 | 0x001F is 0xFBFF. Rounding
    // to 32 would give 0xFC1F.
    EXPECT_EQ(Pack<uint16_t>({1.0f, 0.5f, 1.0f, 1.0f}, GL_RGB, GL_UNSIGNED_SHORT_5_6_5), 0xFBFF);
    EXPECT_EQ((Pack<uint16_t>({0, 0, 0, 0.99f}, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1) & 1), 0);
    EXPECT_EQ(Pack<uint16_t>({1, 0, 0, 1}, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV), 0x8000 | 0x7C00);
    // 0.25 * 255 = 63.75 becomes 63, 127.5 becomes 127 and 191.25 becomes 191; blue, the first
    // component, takes the low byte.
    EXPECT_EQ(Pack<uint32_t>({0.25f, 0.5f, 0.75f, 1.0f}, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV),
              (255u << 24) | (63u << 16) | (127u << 8) | 191u);
    // Plain bytes add one half, truncate toward zero and keep the low 8 bits. 1.5 gives 382.5 +
    // 0.5 = 383, less 256 is 127. -0.25 gives -63.75 + 0.5 = -63.25, cut to -63, which wraps to
    // 193; rounding to the nearest integer would give 192.
    const struct {
        float x;
        uint8_t expect;
    } ubytes[] = {{1.0f, 255}, {0.5f, 128}, {1.5f, 127}, {-0.25f, 193}, {0.0f, 0}};
    for (const auto& c : ubytes)
        EXPECT_EQ(Pack<uint8_t>({c.x, 0, 0, 0}, GL_RED, GL_UNSIGNED_BYTE), c.expect) << c.x;
    // The same steps with a scale of 127: -127 + 0.5 is -126.5, which truncates to -126.
    EXPECT_EQ(Pack<int8_t>({-1.0f, 0, 0, 0}, GL_RED, GL_BYTE), -126);
    // A float cannot hold 4294967295; the nearest one is 2^32, whose low 32 bits are 0, so the
    // scaling needs wider precision to reach the maximum.
    EXPECT_EQ(Pack<uint32_t>({1.0f, 0, 0, 0}, GL_RED, GL_UNSIGNED_INT), 4294967295u);
    EXPECT_EQ(Pack<uint16_t>({2.0f, 0, 0, 0}, GL_RED, GL_UNSIGNED_SHORT), 65534u);  // 131070 keeps its low 16 bits
    // Unclamped infinities and NaN convert to defined values.
    const float inf = std::numeric_limits<float>::infinity();
    // C++ leaves the conversion of infinity or NaN to an integer undefined, so these results
    // depend on explicit handling in the converter.
    EXPECT_EQ(Pack<uint32_t>({inf, 0, 0, 0}, GL_RED, GL_INT), 0xFFFFFFFFu);
    EXPECT_EQ(Pack<uint32_t>({std::nanf(""), 0, 0, 0}, GL_RED, GL_UNSIGNED_INT), 0u);
}

TEST_F(PixelConvertTest, SignedSourcesAreClampedUnlessTheCallerForbidsIt) {
    const int16_t sh[4] = {-32768, 0, 32767, 1};
    float out[4];
    // Transfer does not touch the clamp flags, so the -1.0 that Unpack would return for -32768 is
    // raised to 0 here.
    ASSERT_TRUE(Transfer(1, 1, 1, GL_RGBA, GL_SHORT, sh, GL_RGBA, GL_FLOAT, out));
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[2], 1.0f);
}

TEST_F(PixelConvertTest, IndicesPackMaskedToTheirType) {
    const float index[1] = {300.0f};
    uint8_t b = 0;
    ASSERT_TRUE(Transfer(1, 1, 1, GL_COLOR_INDEX, GL_FLOAT, index, GL_COLOR_INDEX, GL_BYTE, &b, 0));
    // Signed index types keep only their non-negative bits: 300 & 0x7f is 44, and 70000 & 0x7fff
    // below is 4464. There is no saturation to the maximum.
    EXPECT_EQ(b, 300 & 0x7f);
    uint16_t s = 0;
    const float big[1] = {70000.0f};
    ASSERT_TRUE(Transfer(1, 1, 1, GL_STENCIL_INDEX, GL_FLOAT, big, GL_STENCIL_INDEX, GL_SHORT, &s, 0));
    EXPECT_EQ(s, 70000 & 0x7fff);
    uint32_t depth = 0;
    const float one[1] = {1.0f};
    ASSERT_TRUE(Transfer(1, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, one, GL_DEPTH_COMPONENT, kPixTypeDepthStencilWord,
                         &depth, 0));
    // Depth 1.0 fills the low 24 bits, 2^24 - 1, and the top byte of the word reads 0.
    EXPECT_EQ(depth, 0x00FFFFFFu);
}

TEST_F(PixelConvertTest, BitmapPackingKeepsTheBitsAroundThePixels) {
    const float ten[10] = {1, 0, 1, 1, 0, 0, 1, 0, 1, 1};
    uint8_t out[3] = {0x00, 0xF0, 0x5A};
    P().pack.lsbFirst = 1;
    // Bits 0, 2, 3 and 6 are set by the first eight pixels, 1 + 4 + 8 + 64 = 0x4D. The last byte
    // lies beyond the row and guards against a write past its end.
    ASSERT_TRUE(Transfer(10, 1, 1, GL_COLOR_INDEX, GL_FLOAT, ten, GL_COLOR_INDEX, GL_BITMAP, out, 0));
    EXPECT_EQ(out[0], 0x4D);                 // pixels 0-7 in bits 0-7
    EXPECT_EQ(out[1], 0xF3);                 // pixels 8, 9 in bits 0, 1; bits 2-7 kept
    EXPECT_EQ(out[2], 0x5A);
    const float three[3] = {1, 1, 1};
    uint8_t msb[2] = {0x00, 0x00};
    P().pack.lsbFirst = 0;
    // Six skipped pixels leave two bits in the first byte, so the three pixels have to straddle
    // the byte boundary.
    P().pack.skipPixels = 6;
    ASSERT_TRUE(Transfer(3, 1, 1, GL_COLOR_INDEX, GL_FLOAT, three, GL_COLOR_INDEX, GL_BITMAP, msb, 0));
    EXPECT_EQ(msb[0], 0x03);  // bits 1 and 0
    EXPECT_EQ(msb[1], 0x80);  // bit 7 of the next byte
}

TEST_F(PixelConvertTest, SwappedBytesOnBothSides) {
    const uint8_t src[4] = {0x12, 0x34, 0xAB, 0xCD};
    uint8_t dst[4] = {};
    // With only the unpack side swapping, each 16-bit component is stored reversed, bytes 12 34
    // becoming 34 12; the order of the two components does not change.
    P().unpack.swapBytes = 1;
    ASSERT_TRUE(Transfer(1, 1, 1, GL_LUMINANCE_ALPHA, GL_UNSIGNED_SHORT, src, GL_LUMINANCE_ALPHA, GL_UNSIGNED_SHORT, dst));
    EXPECT_EQ(dst[0], 0x34);
    EXPECT_EQ(dst[1], 0x12);
    P().pack.swapBytes = 1;
    // Unpack swapping is still on from the first run, so the two swaps cancel. The match also
    // shows that 16-bit values survive the trip through the converters exactly.
    ASSERT_TRUE(Transfer(1, 1, 1, GL_LUMINANCE_ALPHA, GL_UNSIGNED_SHORT, src, GL_LUMINANCE_ALPHA, GL_UNSIGNED_SHORT, dst));
    EXPECT_EQ(0, std::memcmp(dst, src, 4));
}

}  // namespace
}  // namespace nivra_test
