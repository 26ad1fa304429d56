// Pixel store, transfer, zoom and map state through the entry stubs:
// defaults, conversions, errors (which leave the state and call no hook),
// the change marks, map loads and reads, allocation failure, the
// format/type checks and the colour scale tables.
#include <cmath>
#include <limits>

#include "tests/OpenGLCore/pixel/pixel_fixture.h"

namespace nivra_test {
namespace {

using GL = PixelGl;
using PixelStateTest = PixelTest;

// Nothing is set before the checks, so they see the state just as the fixture leaves it. A map's
// default is one zero entry, not an empty map, so a lookup through a map that was never loaded
// still has an entry to read.
TEST_F(PixelStateTest, DefaultsOfStoreTransferAndMaps) {
    for (const PixelStoreModes* m : {&P().pack, &P().unpack}) {
        EXPECT_EQ(m->alignment, 4);
        EXPECT_EQ(m->rowLength, 0);
        EXPECT_EQ(m->swapBytes, 0);
    }
    EXPECT_EQ(P().transfer.redScale, 1.0f);
    EXPECT_EQ(P().transfer.depthBias, 0.0f);
    EXPECT_EQ(P().transfer.zoomX, 1.0f);
    // The tables mix float colour maps with index maps. Reading the entry as a 32-bit word serves
    // both, because all zero bits mean 0 as an integer and 0.0 as a float.
    for (const PixelMap& m : P().maps) {
        ASSERT_EQ(m.size, 1);
        EXPECT_EQ(*static_cast<const uint32_t*>(m.data), 0u);
    }
    EXPECT_EQ(ctx->state.read_buffer, GL_BACK);  // double-buffered drawable
}

TEST_F(PixelStateTest, StoreValuesConvertAndBadOnesLeaveTheStateAndCallNoHook) {
    // Each case names the field it should change through a member pointer, which is null for the
    // unknown enum because no field belongs to it. In the refused cases expect is the value the
    // reset below puts there. The alignment is rounded before it is checked, so 3.6 becomes a
    // valid 4. Likewise a row length of -0.4 rounds to 0 and passes, while -0.6 rounds to -1 and
    // is refused. A NaN flag counts as non-zero, and 1e30 saturates.
    const struct {
        bool asFloat;
        GLenum pname;
        float value;
        GLenum error;
        int32_t PixelStoreModes::*field;
        bool pack;
        int32_t expect;
    } cases[] = {
        {true, GL_UNPACK_ALIGNMENT, 3.6f, GL_NO_ERROR, &PixelStoreModes::alignment, false, 4},
        {true, GL_UNPACK_ALIGNMENT, 2.4f, GL_NO_ERROR, &PixelStoreModes::alignment, false, 2},
        {true, GL_UNPACK_ROW_LENGTH, -0.4f, GL_NO_ERROR, &PixelStoreModes::rowLength, false, 0},
        {true, GL_UNPACK_ROW_LENGTH, -0.6f, GL_INVALID_VALUE, &PixelStoreModes::rowLength, false, 0},
        {false, GL_UNPACK_ALIGNMENT, 3, GL_INVALID_VALUE, &PixelStoreModes::alignment, false, 4},
        {true, GL_UNPACK_SWAP_BYTES, std::numeric_limits<float>::quiet_NaN(), GL_NO_ERROR, &PixelStoreModes::swapBytes,
         false, 1},
        {false, GL_PACK_LSB_FIRST, 7, GL_NO_ERROR, &PixelStoreModes::lsbFirst, true, 1},
        {false, GL_PACK_SKIP_IMAGES, 5, GL_NO_ERROR, &PixelStoreModes::skipImages, true, 5},
        {true, GL_PACK_IMAGE_HEIGHT, 9.9f, GL_NO_ERROR, &PixelStoreModes::imageHeight, true, 9},  // truncated
        {true, GL_PACK_SKIP_ROWS, 1e30f, GL_NO_ERROR, &PixelStoreModes::skipRows, true, INT32_MAX},
        {false, GL_PACK_SKIP_PIXELS, -1, GL_INVALID_VALUE, &PixelStoreModes::skipPixels, true, 0},
        {false, 0x0D06, 1, GL_INVALID_ENUM, nullptr, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.pname << " " << c.value);
        // Both directions go back to alignment 4 and zeros before each case. Otherwise a value
        // stored by an earlier case could satisfy a later one, or spoil a case that expects the
        // defaults to survive.
        P().pack = P().unpack = PixelStoreModes{4, 0, 0, 0, 0, 0, 0, 0};
        backend.ClearCalls();
        ctx->state.summary = 0;
        if (c.asFloat)
            GL::PixelStoref(c.pname, c.value);
        else
            GL::PixelStorei(c.pname, static_cast<GLint>(c.value));
        // Reading the error also clears it, so the next case starts without one.
        EXPECT_EQ(GL::GetError(), c.error);
        if (c.field) {
            EXPECT_EQ((c.pack ? P().pack : P().unpack).*c.field, c.expect);
        }
        // A refused value must show no trace at all: neither a hook call nor the dirty bit. An
        // accepted one gives exactly one hook call, even if the stored value equals the old one,
        // as with alignment 4.
        const bool changed = c.error == GL_NO_ERROR;
        EXPECT_EQ(backend.CallsOf(kHookPixelStoreChanged).size(), changed ? 1u : 0u);
        EXPECT_EQ((ctx->state.summary & kDirtyPixelState) != 0, changed);
    }
    // The loop does not reset this mark as it does the summary, so the check covers all the cases
    // together rather than the last one.
    EXPECT_NE(P().softPixelDirty & kSoftPixelStoreChanged, 0u);
}

TEST_F(PixelStateTest, TransferStoresUnclampedFloatsAndRoundsTheIndexWords) {
    GL::PixelTransferf(GL_RED_SCALE, 2.5f);
    GL::PixelTransferf(GL_DEPTH_BIAS, -7.0f);
    // The shift of -1.5 is stored as -2. Truncation would give -1, so this value tells rounding
    // and truncation apart.
    GL::PixelTransferf(GL_INDEX_SHIFT, -1.5f);
    GL::PixelTransferi(GL_INDEX_OFFSET, 3);
    // For the flag, 0.25 counts as true because it is not zero. Rounding it to an integer first
    // would switch the flag off.
    GL::PixelTransferf(GL_MAP_COLOR, 0.25f);
    GL::PixelTransferf(GL_POST_CONVOLUTION_ALPHA_BIAS, 0.5f);
    EXPECT_EQ(GL::GetError(), GL_NO_ERROR);
    EXPECT_EQ(P().transfer.redScale, 2.5f);
    EXPECT_EQ(P().transfer.depthBias, -7.0f);
    EXPECT_EQ(P().transfer.indexShift, -2);
    EXPECT_EQ(P().transfer.indexOffset, 3);
    EXPECT_EQ(P().mapColor, 1);
    EXPECT_EQ(P().transfer.postConvolutionBias[3], 0.5f);
    // One call for each of the six setters above, whether the value went to a float, an index word
    // or a flag.
    EXPECT_EQ(backend.CallsOf(kHookPixelTransferChanged).size(), 6u);
    backend.ClearCalls();
    GL::PixelTransferi(GL_POST_COLOR_MATRIX_RED_SCALE, 1);
    EXPECT_EQ(GL::GetError(), GL_INVALID_ENUM);
    EXPECT_TRUE(backend.CallsOf(kHookPixelTransferChanged).empty());
    // The zoom is stored with its sign and has its own hook and its own soft mark, apart from
    // those of the transfer modes.
    GL::PixelZoom(2.0f, -0.5f);
    EXPECT_EQ(P().transfer.zoomX, 2.0f);
    EXPECT_EQ(P().transfer.zoomY, -0.5f);
    EXPECT_EQ(backend.CallsOf(kHookPixelZoomChanged).size(), 1u);
    EXPECT_NE(P().softPixelDirty & kSoftPixelZoomChanged, 0u);
}

// The error is read only after End, since glGetError is itself not allowed between Begin and End.
// One read stands for all the refused calls, so the state checks that follow are what show that
// each of them did nothing.
TEST_F(PixelStateTest, SettersInsideBeginEndFailAndChangeNothing) {
    GL::Begin(GL_POINTS);
    GL::PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    GL::PixelTransferf(GL_RED_SCALE, 3.0f);
    GL::PixelZoom(3.0f, 3.0f);
    const GLfloat v[2] = {0.5f, 0.5f};
    GL::PixelMapfv(GL_PIXEL_MAP_R_TO_R, 2, v);
    // The 9s are a marker: if the refused getter wrote to the client's array, out[0] would no
    // longer be 9.
    GLfloat out[4] = {9, 9, 9, 9};
    GL::GetPixelMapfv(GL_PIXEL_MAP_R_TO_R, out);
    GL::End();
    EXPECT_EQ(GL::GetError(), GL_INVALID_OPERATION);
    EXPECT_EQ(P().unpack.alignment, 4);
    EXPECT_EQ(P().transfer.redScale, 1.0f);
    EXPECT_EQ(P().transfer.zoomX, 1.0f);
    EXPECT_EQ(P().maps[kMapRtoR].size, 1);
    EXPECT_EQ(out[0], 9.0f);
}

TEST_F(PixelStateTest, MapLoadsConvertTheirValuesAndReadBackInEachType) {
    // The index map rounds these halves to 2 and -2 when it is loaded. Truncation would leave 1
    // and -1.
    const GLfloat half[2] = {1.5f, -1.5f};
    GL::PixelMapfv(GL_PIXEL_MAP_I_TO_I, 2, half);
    // The largest unsigned value is stored as 1.0 in a colour map. That is why the same entry
    // later reads back as 65535 through the short getter and as 4294967295 through the integer
    // one.
    const GLuint full = 4294967295u;
    GL::PixelMapuiv(GL_PIXEL_MAP_A_TO_A, 1, &full);
    // Four entries, because a map addressed by an index needs a power of two as its size.
    const GLushort shorts[4] = {0, 65535, 32768, 1};
    GL::PixelMapusv(GL_PIXEL_MAP_I_TO_G, 4, shorts);
    // Colour maps clamp to 0..1 at load time, so -1 reads back as 0 and 7 as 1, while 0.25 is
    // kept.
    const GLfloat colors[3] = {-1.0f, 0.25f, 7.0f};
    GL::PixelMapfv(GL_PIXEL_MAP_R_TO_R, 3, colors);  // colour maps need no power of two
    EXPECT_EQ(GL::GetError(), GL_NO_ERROR);

    GLfloat f[4] = {};
    GL::GetPixelMapfv(GL_PIXEL_MAP_I_TO_I, f);
    EXPECT_EQ(f[0], 2.0f);
    EXPECT_EQ(f[1], -2.0f);
    GLushort us = 0;
    GL::GetPixelMapusv(GL_PIXEL_MAP_A_TO_A, &us);
    EXPECT_EQ(us, 65535);
    GLuint ui = 0;
    GL::GetPixelMapuiv(GL_PIXEL_MAP_A_TO_A, &ui);
    EXPECT_EQ(ui, 4294967295u);
    GL::GetPixelMapfv(GL_PIXEL_MAP_R_TO_R, f);
    EXPECT_EQ(f[0], 0.0f);
    EXPECT_EQ(f[1], 0.25f);
    EXPECT_EQ(f[2], 1.0f);
    GLushort g[4] = {};
    GL::GetPixelMapusv(GL_PIXEL_MAP_I_TO_G, g);
    EXPECT_EQ(g[0], 0);
    EXPECT_EQ(g[1], 65535);
    EXPECT_EQ(g[2], 32767);  // 32768 / 65535 stored as a float, times 65535, truncated
    // The map hook is told the type of the values given.
    const auto calls = backend.CallsOf(kHookPixelMapChanged);
    // Four loads give four calls, and the reads in between add none. The assertion stops the test
    // before the list is indexed if a call is missing.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].a, GL_FLOAT);
    EXPECT_EQ(calls[1].a, GL_UNSIGNED_INT);
    EXPECT_EQ(calls[2].a, GL_UNSIGNED_SHORT);
}

TEST_F(PixelStateTest, BadMapSizesAreRefusedAndSizeZeroRestoresTheDefault) {
    const GLfloat v[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    // Index maps refuse 3 because it is no power of two, and they refuse 0 as well. The size 1 <<
    // 30 is a power of two, so it is refused for being too large, and this has to happen before
    // the values are read because v holds just four. The last two enums lie directly below and
    // above the valid range.
    const struct {
        GLenum map;
        GLsizei size;
        GLenum error;
    } cases[] = {
        {GL_PIXEL_MAP_I_TO_R, 3, GL_INVALID_VALUE},     {GL_PIXEL_MAP_I_TO_I, 0, GL_INVALID_VALUE},
        {GL_PIXEL_MAP_S_TO_S, -4, GL_INVALID_VALUE},    {GL_PIXEL_MAP_R_TO_R, -1, GL_INVALID_VALUE},
        {GL_PIXEL_MAP_G_TO_G, 1 << 30, GL_INVALID_VALUE}, {GL_PIXEL_MAP_I_TO_A, 1 << 30, GL_INVALID_VALUE},
        {GL_PIXEL_MAP_I_TO_I - 1, 1, GL_INVALID_ENUM},  {GL_PIXEL_MAP_A_TO_A + 1, 1, GL_INVALID_ENUM},
    };
    for (const auto& c : cases) {
        GL::PixelMapfv(c.map, c.size, v);
        EXPECT_EQ(GL::GetError(), c.error) << std::hex << c.map << " " << c.size;
    }
    for (const PixelMap& m : P().maps) EXPECT_EQ(m.size, 1);
    // Loading four entries first gives the reset something to undo. The null pointer is accepted
    // with size 0 since there are no values to fetch.
    GL::PixelMapfv(GL_PIXEL_MAP_B_TO_B, 4, v);
    ASSERT_EQ(P().maps[kMapBtoB].size, 4);
    GL::PixelMapfv(GL_PIXEL_MAP_B_TO_B, 0, nullptr);
    EXPECT_EQ(GL::GetError(), GL_NO_ERROR);
    ASSERT_EQ(P().maps[kMapBtoB].size, 1);
    EXPECT_EQ(*static_cast<const float*>(P().maps[kMapBtoB].data), 0.0f);
    GLfloat wrongEnum = 5;
    GL::GetPixelMapfv(0x0C7A, &wrongEnum);
    EXPECT_EQ(GL::GetError(), GL_INVALID_ENUM);
    EXPECT_EQ(wrongEnum, 5.0f);
}

TEST_F(PixelStateTest, AFailedMapAllocationKeepsTheOldMapAndReportsOutOfMemory) {
    const GLfloat v[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    GL::PixelMapfv(GL_PIXEL_MAP_R_TO_R, 4, v);
    // The address is kept as well as the size, so a map that was released and rebuilt with the
    // same length would still be noticed.
    const void* before = P().maps[kMapRtoR].data;
    backend.ClearCalls();
    // Going back to the default needs an allocation too, so size 0 can run out of memory like any
    // other load. The old map may be given up only once the new block exists.
    for (GLsizei size : {2, 0}) {  // a new map, and the reset to the default
        GlRecordingBackEnd::FailAllocation(1);
        GL::PixelMapfv(GL_PIXEL_MAP_R_TO_R, size, v);
        EXPECT_EQ(GL::GetError(), GL_OUT_OF_MEMORY);
        EXPECT_EQ(P().maps[kMapRtoR].size, 4);
        EXPECT_EQ(P().maps[kMapRtoR].data, before);
    }
    EXPECT_TRUE(backend.CallsOf(kHookPixelMapChanged).empty());
    GLfloat out[4] = {};
    GL::GetPixelMapfv(GL_PIXEL_MAP_R_TO_R, out);
    EXPECT_EQ(out[3], 0.4f);
}

TEST_F(PixelStateTest, ContextCreationFailsCleanlyWhenThePixelStateCannotBeAllocated) {
    // Each allocation of the pixel state (block, ten maps, descriptor,
    // scale tables) failing in turn leaves no block behind.
    const size_t live = GlRecordingBackEnd::LiveBlocks();
    // The failure moves one allocation further on each pass, so each stage of the set-up gets its
    // turn at being interrupted. Creation may give null or a context. Either way the number of
    // live blocks has to return to what it was before the loop.
    for (uint32_t nth = 1; nth <= 20; ++nth) {
        GlOsServices os = GlRecordingBackEnd::Services(nullptr);
        GlRecordingBackEnd::FailAllocation(nth);
        GlDrawableConfig config = GlTestContext::DefaultConfig();
        GlContext* c = __glCreateContext(&os, &config);
        // The failure is disarmed before the context is destroyed, so that one not yet used up
        // cannot hit a later allocation.
        GlRecordingBackEnd::FailAllocation(0);
        if (c) c->methods.destroy(c);
        EXPECT_EQ(GlRecordingBackEnd::LiveBlocks(), live) << nth;
    }
    // The loop worked with other contexts, so the fixture's own is made current again for whatever
    // runs after it.
    __glSetCurrentContext(ctx);
}

TEST_F(PixelStateTest, FormatAndTypeChecks) {
    // A packed type has to match the component count of the format: 5_6_5 holds three, which suits
    // GL_RGB but not GL_BGRA, and 4_4_4_4 holds four, so GL_RGB is refused.
    const struct {
        GLenum format, type, error;
    } draw[] = {
        {GL_RGBA, GL_UNSIGNED_BYTE, GL_NO_ERROR},
        {GL_ABGR_EXT, GL_UNSIGNED_INT_8_8_8_8_REV, GL_NO_ERROR},
        {GL_RGB, GL_UNSIGNED_SHORT_5_6_5, GL_NO_ERROR},
        {GL_BGRA, GL_UNSIGNED_SHORT_5_6_5, GL_INVALID_OPERATION},
        {GL_RGB, GL_UNSIGNED_SHORT_4_4_4_4, GL_INVALID_OPERATION},
        {GL_RGBA, GL_BITMAP, GL_INVALID_ENUM},
        {GL_COLOR_INDEX, GL_BITMAP, GL_NO_ERROR},
        {GL_INTENSITY, GL_UNSIGNED_BYTE, GL_INVALID_ENUM},
        {GL_RGBA, 0x1407, GL_INVALID_ENUM},
    };
    for (const auto& c : draw) {
        EXPECT_EQ(__glCheckPixelFormatType(ctx, c.format, c.type), c.error == GL_NO_ERROR);
        EXPECT_EQ(GL::GetError(), c.error) << std::hex << c.format << " " << c.type;
    }
    // Reads judge some pairs differently from draws. GL_RGBA with GL_BITMAP is an invalid enum in
    // the table above but an invalid operation here, and colour indices cannot be read from an
    // RGBA context although they can be drawn to it.
    const struct {
        GLenum format, type, error;
    } read[] = {
        {GL_COLOR_INDEX, GL_UNSIGNED_BYTE, GL_INVALID_OPERATION},
        {GL_STENCIL_INDEX, GL_BITMAP, GL_NO_ERROR},
        {GL_RGBA, GL_BITMAP, GL_INVALID_OPERATION},
        {GL_LUMINANCE_ALPHA, GL_FLOAT, GL_NO_ERROR},
        {GL_INTENSITY, GL_FLOAT, GL_INVALID_ENUM},
    };
    for (const auto& c : read) {
        EXPECT_EQ(__glCheckReadPixelsArgs(ctx, 1, 1, c.format, c.type), c.error == GL_NO_ERROR);
        EXPECT_EQ(GL::GetError(), c.error) << std::hex << c.format << " " << c.type;
    }
    EXPECT_FALSE(__glCheckDrawPixelsArgs(ctx, -1, 1, GL_RGBA, GL_UNSIGNED_BYTE));
    EXPECT_EQ(GL::GetError(), GL_INVALID_VALUE);
    // A stencil buffer without a depth buffer draws stencil but not depth.
    ctx->config.depth_bits = 0;
    ctx->config.stencil_bits = 8;
    EXPECT_TRUE(__glCheckDrawPixelsArgs(ctx, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE));
    EXPECT_FALSE(__glCheckDrawPixelsArgs(ctx, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT));
    EXPECT_EQ(GL::GetError(), GL_INVALID_OPERATION);
    // A colour-index context draws only indices, stencil and depth.
    ctx->config.pixel_type = 1;
    // This same pair passed in the first table. Only the pixel type of the context has changed.
    EXPECT_FALSE(__glCheckPixelFormatType(ctx, GL_RGBA, GL_UNSIGNED_BYTE));
    EXPECT_EQ(GL::GetError(), GL_INVALID_OPERATION);
}

TEST_F(PixelStateTest, ColourScaleTablesFollowTheChannelMasks) {
    ctx->config.red_mask = 0xF800;
    ctx->config.green_mask = 0x07E0;
    ctx->config.blue_mask = 0x001F;
    ctx->config.alpha_mask = 0;
    // The tables are computed from the masks, so the masks have to be set before this call.
    ASSERT_TRUE(__glInitColorScaleTables(ctx));
    // 8-bit values scaled to 5 and 6 bits: i x (max / 255), max from the mask.
    EXPECT_EQ(P().scaleTables[0][255], 31.0f);
    EXPECT_EQ(P().scaleTables[1][255], 63.0f);
    // Five bits have a maximum of 31, so 128 becomes about 15.56. The tables keep this fraction
    // and do not round it.
    EXPECT_FLOAT_EQ(P().scaleTables[0][128], 128.0f * (31.0f / 255.0f));
    EXPECT_EQ(P().scaleTables[3][200], 200.0f);  // no alpha bits: i x 1.0
    EXPECT_EQ(P().scaleTables[4][0xFF], static_cast<float>(0xF800 & 0xFF));
}

}  // namespace
}  // namespace nivra_test
