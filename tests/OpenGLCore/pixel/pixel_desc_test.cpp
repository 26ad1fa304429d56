// The descriptor: size rules, store-mode copies (tightly packed while a
// display list executes), the addressing of both sides with its overflow
// checks, the framebuffer read source and its clipping.
#include "tests/OpenGLCore/pixel/pixel_fixture.h"
#include "tests/support/gl_memory_drawable.h"

namespace nivra_test {
namespace {

using PixelDescTest = PixelTest;

// Three counts are kept apart: elements per pixel in memory, components per pixel once unpacked
// into a span, and bytes per element. A packed RGB 5_6_5 pixel is one 2-byte element that opens
// into 3 components. For the DXT types the element is a whole block, 8 or 16 bytes. The last row
// shows a type with size 0 whose counts still follow the format.
TEST_F(PixelDescTest, SizeRules) {
    const struct {
        GLenum format, type;
        int32_t elements, span, size;
    } cases[] = {
        {GL_RGB, GL_UNSIGNED_BYTE, 3, 3, 1},           {GL_BGRA, GL_FLOAT, 4, 4, 4},
        {GL_LUMINANCE_ALPHA, GL_SHORT, 2, 2, 2},       {GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 1, 3, 2},
        {GL_BGRA, GL_UNSIGNED_INT_2_10_10_10_REV, 1, 4, 4}, {GL_RGBA, kPixTypeNibblePair, 1, 2, 1},
        {GL_RGB, kPixTypeDxt1Rgb, 1, 3, 8},            {GL_RGBA, kPixTypeDxt5, 1, 4, 16},
        {GL_DEPTH_COMPONENT, kPixTypeDepthStencilWord, 1, 1, 4}, {GL_COLOR_INDEX, GL_BITMAP, 1, 1, 1},
        {GL_RGBA, 0x1407, 4, 4, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.format << " " << c.type);
        EXPECT_EQ(__glPixelElementCount(c.format, c.type), c.elements);
        EXPECT_EQ(__glSpanComponentCount(c.format, c.type), c.span);
        EXPECT_EQ(__glElementSize(c.type), c.size);
    }
}

TEST_F(PixelDescTest, SourceAddressingFollowsTheStoreModes) {
    alignas(8) static uint8_t image[4096];
    // The offset adds skipped images, rows and pixels. In the third case ten pixels of 4 bytes
    // make a 40-byte row, so 3 rows and 2 pixels give 3 * 40 + 2 * 4 = 128, although the image is
    // only 3 wide. With an image height of 5, two skipped images are 2 * 5 rows.
    const struct {
        GLenum format, type;
        int32_t width, alignment, rowLength, skipPixels, skipRows, skipImages, imageHeight;
        uint32_t swap;
        int64_t stride, offset;
        int32_t bitOffset;
        // 1 when the source needs neither a byte swap nor a bit shift: the bitmap that skips 16
        // pixels starts on a whole byte and stays plain, the one that skips 11 does not.
        uint8_t plain;
    } cases[] = {
        {GL_RGB, GL_UNSIGNED_BYTE, 5, 4, 0, 0, 0, 0, 0, 0, 16, 0, 0, 1},    // 15 rounded up
        {GL_RGB, GL_UNSIGNED_BYTE, 5, 1, 0, 0, 0, 0, 0, 0, 15, 0, 0, 1},
        {GL_RGBA, GL_UNSIGNED_BYTE, 3, 8, 10, 2, 3, 0, 0, 0, 40, 128, 0, 1},
        {GL_RGBA, GL_UNSIGNED_BYTE, 3, 4, 0, 0, 1, 2, 5, 0, 12, 12 + 2 * 5 * 12, 0, 1},
        {GL_COLOR_INDEX, GL_BITMAP, 20, 1, 0, 11, 2, 0, 0, 0, 3, 7, 3, 0},  // one byte on, bit 3
        {GL_COLOR_INDEX, GL_BITMAP, 20, 4, 0, 16, 0, 0, 0, 0, 4, 2, 0, 1},
        {GL_LUMINANCE, GL_UNSIGNED_SHORT, 3, 4, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0},
        {GL_LUMINANCE, GL_UNSIGNED_BYTE, 3, 4, 0, 1, 0, 0, 0, 1, 4, 1, 0, 1},  // bytes need no swap
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "width " << c.width << " type " << std::hex << c.type);
        // Positional initialiser: alignment, swapBytes, lsbFirst, rowLength, skipRows, skipPixels,
        // skipImages, imageHeight. Rows come before pixels here, the reverse of the case table, so
        // mixing them up compiles without complaint.
        P().unpack = {c.alignment, static_cast<int32_t>(c.swap), 0, c.rowLength, c.skipRows, c.skipPixels, c.skipImages,
                      c.imageHeight};
        __glResetPixelOpDesc(desc);
        ASSERT_TRUE(__glInitImageSource(ctx, desc, c.width, 2, 1, c.format, c.type, image));
        EXPECT_EQ(desc->srcRowStride, c.stride);
        EXPECT_EQ(desc->srcCursor - image, c.offset);
        EXPECT_EQ(desc->srcBitOffset, c.bitOffset);
        EXPECT_EQ(desc->srcPlain, c.plain);
    }
}

TEST_F(PixelDescTest, BlockDestinationsCountRowsAndSkipsInBlocks) {
    static uint8_t image[1024];
    __glResetPixelOpDesc(desc);
    // The destination init takes the image size from the descriptor. No source init runs here to
    // fill it in, so the test sets it by hand.
    desc->width = 10;
    desc->height = 4;
    P().pack.skipPixels = 5;
    ASSERT_TRUE(__glInitImageDest(ctx, desc, GL_RGB, kPixTypeDxt1Rgb, image));
    EXPECT_EQ(desc->dstRowStride, 24);          // three blocks of 8 bytes
    EXPECT_EQ(desc->dstCursor - image, 2 * 8);  // five pixels count as two blocks
}

TEST_F(PixelDescTest, ListExecutionUsesTightlyPackedModes) {
    static uint8_t image[256];
    // Each mode differs from its tightly packed value, so any one that leaked into the list case
    // would change a checked field or address.
    P().unpack = {8, 1, 1, 100, 3, 4, 5, 50};
    P().pack = P().unpack;
    int list = 0;
    // A non-null pointer is what marks a list as executing.
    ctx->list_executing = &list;
    __glResetPixelOpDesc(desc);
    ASSERT_TRUE(__glInitImageSource(ctx, desc, 5, 2, 1, GL_RGB, GL_UNSIGNED_SHORT, image));
    ASSERT_TRUE(__glInitImageDest(ctx, desc, GL_RGB, GL_UNSIGNED_SHORT, image));
    // Cleared before the second half, which needs the normal modes, and because list is a local
    // whose address must not outlive the test.
    ctx->list_executing = nullptr;
    EXPECT_EQ(desc->srcRowLength, 5);
    EXPECT_EQ(desc->srcAlignment, 1);
    EXPECT_EQ(desc->srcSwapBytes, 0u);
    EXPECT_EQ(desc->srcCursor, image);
    // 5 pixels * 3 components * 2 bytes, with no padding; alignment 8 would have made it 32.
    EXPECT_EQ(desc->srcRowStride, 30);
    EXPECT_EQ(desc->dstRowStride, 30);
    EXPECT_EQ(desc->dstCursor, image);
    // Outside the list the modes apply again.
    __glResetPixelOpDesc(desc);
    ASSERT_TRUE(__glInitImageSource(ctx, desc, 5, 2, 1, GL_RGB, GL_UNSIGNED_SHORT, image));
    EXPECT_EQ(desc->srcRowLength, 100);
    // Now the row length of 100 counts instead of the width: 100 * 6 bytes, already a multiple of
    // 8.
    EXPECT_EQ(desc->srcRowStride, 600);
}

TEST_F(PixelDescTest, OffsetsThatOverflowAreRefusedInBothTrees) {
    static uint8_t image[64];
    // An RGBA float pixel takes 16 bytes, so the positive cases reach past 32 bits. In the first,
    // a row is 2^30 * 16 = 2^34 bytes and eight skipped rows make 2^37. The fourth has a 1x1
    // image, so the skip alone must be enough to refuse it.
    const struct {
        PixelStoreModes modes;
        int32_t width, height, depth;
    } cases[] = {
        {{4, 0, 0, 0x40000000, 8, 0, 0, 0}, 4, 4, 1},                // row length x 4 bytes x skip rows
        {{4, 0, 0, 0, 0, 0x7fffffff, 0, 0}, 4, 4, 1},                // skip pixels x 16 bytes
        {{4, 0, 0, 0, 0, 0, 0x10000, 0x10000}, 4, 4, 1},             // skip images x image height x stride
        {{4, 0, 0, 0, 0x7ffffff0, 0, 0, 0}, 1, 1, 1},                // just one far row
        {{4, 0, 0, 0, 0, 0, 0, 0}, 0x7fffffff, 2, 1},                // a huge width
        {{4, 0, 0, 0, 0, 0, 0, 0}, 4096, 4096, 512},                 // 32 GB of images
        {{4, 0, 0, 0, 0, 0, 0, 0}, -1, 2, 1},                        // negative sizes
        {{4, 0, 0, 0, 0, 0, 0, 0}, 2, -3, 1},
    };
    for (const auto& c : cases) {
        P().unpack = c.modes;
        __glResetPixelOpDesc(desc);
        EXPECT_FALSE(__glInitImageSource(ctx, desc, c.width, c.height, c.depth, GL_RGBA, GL_FLOAT, image))
            << c.width << "x" << c.height << "x" << c.depth;
        // Reading the error also clears it, so each pass proves that its own init call raised one.
        EXPECT_EQ(PixelGl::GetError(), GL_INVALID_VALUE);
    }
    // The same modes on the pack side.
    P().unpack = {4, 0, 0, 0, 0, 0, 0, 0};
    // The unpack modes were just put back to harmless values, so the source init succeeds and
    // supplies the 4x4 size; the refusal can then come only from the pack modes.
    P().pack = cases[0].modes;
    __glResetPixelOpDesc(desc);
    ASSERT_TRUE(__glInitImageSource(ctx, desc, 4, 4, 1, GL_RGBA, GL_FLOAT, image));
    EXPECT_FALSE(__glInitImageDest(ctx, desc, GL_RGBA, GL_FLOAT, image));
    EXPECT_EQ(PixelGl::GetError(), GL_INVALID_VALUE);
}

TEST_F(PixelDescTest, ReadClippingAgainstTheReadBuffer) {
    MemoryDrawableLayout layout;
    layout.width = 16;
    layout.height = 8;
    MemoryDrawable drawable(layout);
    drawable.Attach(ctx);
    // The skips record what was cut from the left and the bottom. x = -3 with width 5 covers
    // -3..1, so 2 pixels remain and 3 are skipped. Cutting on the right or at the top only
    // shortens the rectangle. In an 8-row top-down buffer row y is stored at 7 - y, so y = 6
    // starts at stored row 1.
    const struct {
        bool topDown;
        int32_t x, y, width, height;
        bool kept;
        float outX, outY;
        int32_t outWidth, outHeight, skipPixels, skipRows;
    } cases[] = {
        {false, -3, 0, 2, 1, false},
        {false, -3, 0, 5, 1, true, 0, 0, 2, 1, 3, 0},
        {false, 14, 0, 5, 1, true, 14, 0, 2, 1, 0, 0},
        // Below the buffer: the top is clipped from the clipped start, so a
        // rectangle taller than the buffer keeps exactly its rows.
        {false, 0, -2, 1, 12, true, 0, 0, 1, 8, 0, 2},
        {false, 0, -5, 1, 4, false},
        {false, 0, 6, 1, 5, true, 0, 6, 1, 2, 0, 0},
        // Top-down rows: the source y is the stored row, counted from the top.
        {true, 0, 0, 1, 3, true, 0, 7, 1, 3, 0, 0},
        {true, 0, -2, 1, 4, true, 0, 7, 1, 2, 0, 2},  // starts below the window
        {true, 0, 6, 1, 4, true, 0, 1, 1, 2, 0, 0},   // runs off the top
        {true, 0, 9, 1, 4, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << "," << c.y << " " << c.width << "x" << c.height << " topDown "
                                          << c.topDown);
        // The row order belongs to the drawable, so each case attaches a new one before the read
        // source is set up and clipped.
        layout.topDown = c.topDown;
        MemoryDrawable d2(layout);
        d2.Attach(ctx);
        __glResetPixelOpDesc(desc);
        __glInitReadBufferSource(ctx, desc, c.x, c.y, c.width, c.height, GL_RGBA);
        ASSERT_EQ(__glClipReadRect(ctx, desc), c.kept);
        // A rectangle wholly outside is reported only by the return value; the descriptor fields
        // are not checked then.
        if (!c.kept) continue;
        EXPECT_EQ(desc->x, c.outX);
        EXPECT_EQ(desc->y, c.outY);
        EXPECT_EQ(desc->width, c.outWidth);
        EXPECT_EQ(desc->height, c.outHeight);
        // The cut goes into the destination's skips, so the surviving pixels land where they would
        // have been without clipping.
        EXPECT_EQ(desc->dstSkipPixels, c.skipPixels);
        EXPECT_EQ(desc->dstSkipRows, c.skipRows);
    }
}

}  // namespace
}  // namespace nivra_test
