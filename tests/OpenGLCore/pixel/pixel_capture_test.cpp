// Client image capture and store: the byte sizes of tightly packed images,
// captures under the unpack store modes, stores under the pack modes, and
// the tight modes of display-list execution.
#include <cstdint>
#include <vector>

#include "OpenGLCore/pixel/pixel_rect_capture.h"
#include "tests/OpenGLCore/pixel/pixel_fixture.h"

namespace nivra_test {
namespace {

using GL = PixelGl;
using CaptureTest = PixelTest;

TEST(ImageByteSize, TightlyPackedSizes) {
    struct Case {
        int32_t w, h, d;
        GLenum format, type;
        int64_t bytes;
    };
    // An empty image has the valid size 0, while -1 means refused. The two must stay apart: 65536
    // x 65536 RGBA bytes are 2^34, which would wrap to 0 in 32 bits and look like an empty image.
    const Case kCases[] = {
        {9, 2, 1, GL_COLOR_INDEX, GL_BITMAP, 4},  // (9 + 7) / 8 bytes a row
        {8, 3, 1, GL_STENCIL_INDEX, GL_BITMAP, 3},
        {3, 2, 1, GL_RGB, GL_UNSIGNED_BYTE, 18},  // no alignment padding
        {5, 1, 1, GL_RGBA, GL_FLOAT, 80},
        {4, 4, 1, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 32},  // packed: one element a pixel
        {7, 3, 1, GL_LUMINANCE_ALPHA, GL_UNSIGNED_SHORT, 84},
        {3, 2, 5, GL_RGB, GL_UNSIGNED_BYTE, 90},
        {0, 100, 1, GL_RGBA, GL_UNSIGNED_BYTE, 0},
        {100, 100, 0, GL_RGBA, GL_UNSIGNED_BYTE, 0},
        // Products beyond 32 bits are refused, not wrapped.
        {65536, 65536, 1, GL_RGBA, GL_UNSIGNED_BYTE, -1},
        {INT32_MAX, INT32_MAX, 1, GL_RGBA, GL_FLOAT, -1},
        {32768, 32768, 4, GL_RGBA, GL_UNSIGNED_BYTE, -1},
        {INT32_MAX, INT32_MAX, 1, GL_COLOR_INDEX, GL_BITMAP, -1},
        {-1, 2, 1, GL_RGBA, GL_UNSIGNED_BYTE, -1},
        {2, 2, -1, GL_RGBA, GL_UNSIGNED_BYTE, -1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << "x" << c.d);
        EXPECT_EQ(__glImageByteSize3D(c.w, c.h, c.d, c.format, c.type), c.bytes);
        // The two-dimensional function takes no depth, so it can be held to the table where the
        // depth is 1, refused sizes included.
        if (c.d == 1) {
            EXPECT_EQ(__glImageByteSize(c.w, c.h, c.format, c.type), c.bytes);
        }
    }
}

// Bit x of row y of a client bitmap laid out with the given row stride,
// skip pixels and bit order.
bool Bit(const std::vector<uint8_t>& mem, int stride, int skipRows, int skipPixels, bool lsbFirst, int x, int y) {
    // Skipped pixels count in bits, so they can move the start into a later byte: with 3 skipped,
    // x = 5 is pixel 8, the first bit of byte 1.
    const int pixel = skipPixels + x;
    const uint8_t byte = mem[static_cast<size_t>((skipRows + y) * stride + pixel / 8)];
    return (byte >> (lsbFirst ? pixel % 8 : 7 - pixel % 8)) & 1;
}
// Reads a bit of a captured image, whose layout is fixed: rows rounded up to whole bytes, high bit
// first, no skips. A width of 13 gives 2 bytes a row, so bit (9, 1) is in byte 3 under mask 0x40.
bool TightBit(const std::vector<uint8_t>& img, int width, int x, int y) {
    return (img[static_cast<size_t>(y * ((width + 7) / 8) + x / 8)] >> (7 - x % 8)) & 1;
}

TEST_F(CaptureTest, BitmapCaptureShiftsBySkipPixelsInEitherBitOrder) {
    // 13 x 3 bitmap, rows of 4 bytes (alignment 4), skip 1 row and 3 pixels.
    std::vector<uint8_t> client(16);
    for (size_t k = 0; k < client.size(); ++k) client[k] = static_cast<uint8_t>(k * 73 + 29);
    for (int lsb = 0; lsb < 2; ++lsb) {
        SCOPED_TRACE(lsb);
        // The alignment stays at its default of 4, so the 2 bytes of a 13-bit row are padded to 4.
        // One skipped row and three image rows fill the 16 client bytes.
        GL::PixelStorei(GL_UNPACK_SKIP_ROWS, 1);
        GL::PixelStorei(GL_UNPACK_SKIP_PIXELS, 3);
        GL::PixelStorei(GL_UNPACK_LSB_FIRST, lsb);
        // The low three bits of 0xEE are not all zero, so the check on the unused bits fails if
        // the capture leaves them as they were.
        std::vector<uint8_t> out(6, 0xEE);
        __glCaptureClientImage(ctx, 13, 3, GL_COLOR_INDEX, GL_BITMAP, client.data(), out.data());
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 13; ++x) ASSERT_EQ(TightBit(out, 13, x, y), Bit(client, 4, 1, 3, lsb, x, y)) << x << "," << y;
            // Thirteen bits fill one byte and the top five bits of the next, which leaves the low
            // three, mask 0x07.
            EXPECT_EQ(out[static_cast<size_t>(y * 2 + 1)] & 0x07, 0) << "bits past the row are cleared";
        }
    }
    // Without LSB-first the first output byte is the client's shifted left by three.
    GL::PixelStorei(GL_UNPACK_LSB_FIRST, 0);
    // The skips of 1 row and 3 pixels are still set from the loop, so the image starts in client
    // byte 4. Its first output byte takes the low five bits of byte 4 and the top three of byte 5.
    std::vector<uint8_t> out(6);
    __glCaptureClientImage(ctx, 13, 3, GL_COLOR_INDEX, GL_BITMAP, client.data(), out.data());
    EXPECT_EQ(out[0], static_cast<uint8_t>((client[4] << 3) | (client[5] >> 5)));
    EXPECT_EQ(GL::GetError(), GL_NO_ERROR);
}

TEST_F(CaptureTest, SwapBytesReversesEachElement) {
    const uint16_t client[4] = {0x1234, 0xABCD, 0x00FF, 0x8001};
    // Swapping works on elements, not on pixels: two luminance-alpha pixels of 16-bit type are
    // four separate 2-byte elements.
    GL::PixelStorei(GL_UNPACK_SWAP_BYTES, 1);
    uint16_t out[4] = {};
    __glCaptureClientImage(ctx, 2, 1, GL_LUMINANCE_ALPHA, GL_UNSIGNED_SHORT, client, out);
    EXPECT_EQ(out[0], 0x3412);
    EXPECT_EQ(out[1], 0xCDAB);
    EXPECT_EQ(out[2], 0xFF00);
    EXPECT_EQ(out[3], 0x0180);
    const uint32_t word = 0x11223344;
    uint32_t back = 0;
    // In a packed type the whole pixel is one element, so all four bytes of the word are reversed.
    __glCaptureClientImage(ctx, 1, 1, GL_RGBA, GL_UNSIGNED_INT_8_8_8_8, &word, &back);
    EXPECT_EQ(back, 0x44332211u);
}

// RGB bytes captured under skips, row length and alignment, then stored
// back under other pack modes: every pixel lands where the modes say and
// the bytes around the image keep their values.
TEST_F(CaptureTest, CapturedImageStoresBackUnderPackModes) {
    constexpr int W = 5, H = 3;
    struct Modes {
        GLint alignment, rowLength, skipRows, skipPixels;
    };
    // The unpack rows are 7 * 3 = 21 bytes, padded to 24. The pack rows come to 15, 16, 28 and 20
    // bytes, so padding, row length and skips are met separately and together.
    const Modes kUnpack{4, 7, 2, 1}, kPack[] = {{1, 0, 0, 0}, {8, 0, 1, 2}, {2, 9, 3, 4}, {4, 6, 0, 1}};
    // Bytes from one row to the next: the row length, or the image width where it is 0, times 3
    // bytes a pixel, rounded up to the alignment.
    auto stride = [](const Modes& m) { return ((m.rowLength ? m.rowLength : W) * 3 + m.alignment - 1) / m.alignment * m.alignment; };
    std::vector<uint8_t> client(static_cast<size_t>(stride(kUnpack) * (kUnpack.skipRows + H)));
    // The odd factor keeps the 120 client bytes distinct, so a byte taken from the wrong place is
    // seen.
    for (size_t k = 0; k < client.size(); ++k) client[k] = static_cast<uint8_t>(k * 7 + 3);
    GL::PixelStorei(GL_UNPACK_ALIGNMENT, kUnpack.alignment);
    GL::PixelStorei(GL_UNPACK_ROW_LENGTH, kUnpack.rowLength);
    GL::PixelStorei(GL_UNPACK_SKIP_ROWS, kUnpack.skipRows);
    GL::PixelStorei(GL_UNPACK_SKIP_PIXELS, kUnpack.skipPixels);
    std::vector<uint8_t> tight(static_cast<size_t>(__glImageByteSize(W, H, GL_RGB, GL_UNSIGNED_BYTE)));
    __glCaptureClientImage(ctx, W, H, GL_RGB, GL_UNSIGNED_BYTE, client.data(), tight.data());
    // Finds component c of pixel (x, y) by the layout rule itself, as a reference independent of
    // the capture and store functions.
    auto at = [&](const std::vector<uint8_t>& mem, const Modes& m, int x, int y, int c) {
        return mem[static_cast<size_t>((m.skipRows + y) * stride(m) + (m.skipPixels + x) * 3 + c)];
    };
    // The capture is checked on its own first, so a failure in the loop below points to the store.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            for (int c = 0; c < 3; ++c) ASSERT_EQ(tight[static_cast<size_t>((y * W + x) * 3 + c)], at(client, kUnpack, x, y, c));
    for (const Modes& m : kPack) {
        SCOPED_TRACE(m.alignment * 1000 + m.rowLength * 100 + m.skipRows * 10 + m.skipPixels);
        GL::PixelStorei(GL_PACK_ALIGNMENT, m.alignment);
        GL::PixelStorei(GL_PACK_ROW_LENGTH, m.rowLength);
        GL::PixelStorei(GL_PACK_SKIP_ROWS, m.skipRows);
        GL::PixelStorei(GL_PACK_SKIP_PIXELS, m.skipPixels);
        const size_t bytes = static_cast<size_t>(stride(m) * (m.skipRows + H));
        // The extra 16 bytes are needed, not just a guard. With alignment 8 and 2 skipped pixels
        // the last row starts at byte 48 and ends before byte 69, past the 64 bytes that stride
        // times rows gives.
        std::vector<uint8_t> mem(bytes + 16, 0xA5);
        __glStoreClientImage(ctx, W, H, GL_RGB, GL_UNSIGNED_BYTE, tight.data(), mem.data());
        std::vector<uint8_t> expect(bytes + 16, 0xA5);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                for (int c = 0; c < 3; ++c)
                    expect[static_cast<size_t>((m.skipRows + y) * stride(m) + (m.skipPixels + x) * 3 + c)] =
                        at(client, kUnpack, x, y, c);
        // Comparing whole buffers also checks the skipped rows, the padding and the tail, which
        // must still hold 0xA5.
        EXPECT_EQ(mem, expect);
    }
}

TEST_F(CaptureTest, BitmapStoreKeepsTheBitsOutsideTheImage) {
    // 10 x 2 bitmap stored with pack skip pixels 4 into rows of 2 bytes
    // (alignment 1): the first four bits and the last two of each row stay.
    const uint8_t tight[4] = {0xB7, 0xC0, 0x5A, 0x40};
    for (int lsb = 0; lsb < 2; ++lsb) {
        SCOPED_TRACE(lsb);
        GL::PixelStorei(GL_PACK_ALIGNMENT, 1);
        GL::PixelStorei(GL_PACK_SKIP_PIXELS, 4);
        GL::PixelStorei(GL_PACK_LSB_FIRST, lsb);
        // Over 0x00 a wrongly set outside bit shows, over 0xFF a wrongly cleared one. 0x96 reads
        // differently in the two bit orders, so outside bits that get reversed show as well.
        for (uint8_t fill : {uint8_t{0x00}, uint8_t{0xFF}, uint8_t{0x96}}) {
            std::vector<uint8_t> mem(4, fill);
            // The old contents are kept because the store has to merge: the outside bits share
            // bytes with the image and are compared with this copy.
            const std::vector<uint8_t> old = mem;
            __glStoreClientImage(ctx, 10, 2, GL_COLOR_INDEX, GL_BITMAP, tight, mem.data());
            const std::vector<uint8_t> img(tight, tight + 4);
            for (int y = 0; y < 2; ++y) {
                for (int p = 0; p < 16; ++p) {
                    // Ten image pixels behind four skipped ones occupy positions 4 to 13 of the 16
                    // in a row.
                    const bool inside = p >= 4 && p < 14;
                    // Image bits come from the tight source at p - 4, high bit first whatever the
                    // pack order. Outside bits are read from the old memory in the order now set.
                    const bool want = inside ? TightBit(img, 10, p - 4, y) : Bit(old, 2, 0, 0, lsb, p, y);
                    ASSERT_EQ(Bit(mem, 2, 0, 0, lsb, p, y), want) << p << "," << y;
                }
            }
        }
    }
}

TEST_F(CaptureTest, GetPolygonStippleWithPackSkipKeepsTheLeadingBits) {
    auto stipple = GlStub<void(GLAPIENTRY*)(const GLubyte*)>(kSlot_glPolygonStipple);
    auto get_stipple = GlStub<void(GLAPIENTRY*)(GLubyte*)>(kSlot_glGetPolygonStipple);
    // A stipple of zeros stored over memory of ones makes each written bit visible as a cleared
    // one.
    std::vector<uint8_t> pattern(128, 0x00);
    stipple(pattern.data());
    // Rows of 40 pixels, five bytes at alignment 1; the image covers bits 4 to 35.
    GL::PixelStorei(GL_PACK_ALIGNMENT, 1);
    GL::PixelStorei(GL_PACK_ROW_LENGTH, 40);
    GL::PixelStorei(GL_PACK_SKIP_PIXELS, 4);
    std::vector<uint8_t> mem(160, 0xFF);
    get_stipple(mem.data());
    for (int y = 0; y < 32; ++y) {
        // Bits 4 to 35 are cleared: the low half of byte 0, bytes 1 to 3 and the high half of byte
        // 4. That leaves 0xF0 at the front and 0x0F at the back.
        EXPECT_EQ(mem[static_cast<size_t>(y * 5)], 0xF0) << y;      // the first four bits unchanged
        EXPECT_EQ(mem[static_cast<size_t>(y * 5 + 1)], 0x00) << y;
        EXPECT_EQ(mem[static_cast<size_t>(y * 5 + 4)], 0x0F) << y;  // and the four behind the image
    }
    EXPECT_EQ(GL::GetError(), GL_NO_ERROR);
}

TEST_F(CaptureTest, ThreeDimensionalCaptureHonoursImageModesTwoDimensionalIgnoresThem) {
    // Two 2x2 luminance images of image height 3, skip one image.
    std::vector<uint8_t> client(4 * 3 * 3);
    for (size_t k = 0; k < client.size(); ++k) client[k] = static_cast<uint8_t>(k);
    // Alignment 4 pads the 2-byte rows to 4 bytes, so an image of height 3 takes 12 bytes and the
    // 36 client bytes hold three images.
    GL::PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    GL::PixelStorei(GL_UNPACK_IMAGE_HEIGHT, 3);
    GL::PixelStorei(GL_UNPACK_SKIP_IMAGES, 1);
    std::vector<uint8_t> out(8);
    __glCaptureClientImage3D(ctx, 2, 2, 2, GL_LUMINANCE, GL_UNSIGNED_BYTE, client.data(), out.data());
    // Each byte holds its own offset, so the values name the places read: the first image starts
    // at 12 behind the skipped one, the second at 24, and rows are 4 apart.
    EXPECT_EQ(out, (std::vector<uint8_t>{12, 13, 16, 17, 24, 25, 28, 29}));
    std::vector<uint8_t> flat(4);
    __glCaptureClientImage(ctx, 2, 2, GL_LUMINANCE, GL_UNSIGNED_BYTE, client.data(), flat.data());
    // The skip of one image is still set, yet the two-dimensional capture starts at offset 0.
    EXPECT_EQ(flat, (std::vector<uint8_t>{0, 1, 4, 5}));
}

TEST_F(CaptureTest, ListExecutionUsesTightModes) {
    std::vector<uint8_t> client(12);
    for (size_t k = 0; k < client.size(); ++k) client[k] = static_cast<uint8_t>(k + 1);
    // Each of these modes would spoil the result if it were used. A row length of 100, for
    // example, would put the second 16-bit row 200 bytes on, far beyond the 12-byte client buffer.
    GL::PixelStorei(GL_UNPACK_ROW_LENGTH, 100);
    GL::PixelStorei(GL_UNPACK_SKIP_PIXELS, 2);
    GL::PixelStorei(GL_UNPACK_SWAP_BYTES, 1);
    GL::PixelStorei(GL_PACK_ALIGNMENT, 8);
    GL::PixelStorei(GL_PACK_SKIP_ROWS, 5);
    const int marker = 0;
    // A non-null list_executing puts the context into list execution; the test needs just an
    // address for it.
    ctx->list_executing = &marker;
    std::vector<uint8_t> out(12, 0), back(12, 0);
    __glCaptureClientImage(ctx, 3, 2, GL_LUMINANCE, GL_UNSIGNED_SHORT, client.data(), out.data());
    __glStoreClientImage(ctx, 3, 2, GL_LUMINANCE, GL_UNSIGNED_SHORT, out.data(), back.data());
    // The marker is a local variable, so the pointer is taken back before the test ends and the
    // context does not keep a dangling address.
    ctx->list_executing = nullptr;
    // The 3 x 2 image of 16-bit elements is exactly 12 bytes, so under tight modes both directions
    // are plain copies, with no swapped bytes.
    EXPECT_EQ(out, client);
    EXPECT_EQ(back, client);
}

}  // namespace
}  // namespace nivra_test
