// The transfer driver and the transfer stages: the stage lists it builds,
// scale and bias, the colour maps and index maps, the fast draw path's
// lookup tables, and the run functions of drawing, reading and copying
// over a memory drawable (zoom, rows wider than a span, clipping, locks).
#include <cmath>
#include <limits>

#include "OpenGLCore/pixel/imaging_state.h"
#include "tests/OpenGLCore/pixel/pixel_fixture.h"
#include "tests/support/gl_memory_drawable.h"

namespace nivra_test {
namespace {

using GL = PixelGl;

class PixelTransferTest : public PixelTest {
protected:
    // The base set-up has to come first, because P() reaches into the context state.
    void SetUp() override {
        PixelTest::SetUp();
        // With alignment 1 rows have no padding and client memory at any address counts as
        // aligned. The tests can then use small byte arrays, such as three-byte RGB rows, and a
        // test that wants the other behaviour sets the alignment itself.
        P().pack.alignment = P().unpack.alignment = 1;
    }
    // The stage list an image transfer plans (run on a one-pixel image).
    int32_t StagesFor(GLenum sf, GLenum st, const void* src, GLenum df, GLenum dt, void* dst, uint8_t transfer = 1) {
        EXPECT_TRUE(Transfer(1, 1, 1, sf, st, src, df, dt, dst, transfer));
        // The descriptor still holds its stage list after the run, so the count can be read here.
        return desc->stageCount;
    }
    // Sends float pixels through the transfer with the current modes and returns four floats per
    // pixel. The buffer is first sized for one-component input, the largest case, and then cut
    // down: three GL_RGB floats get room for 12 and return 4.
    std::vector<float> ToRgbaFloat(GLenum format, const std::vector<float>& in) {
        std::vector<float> out(4 * in.size(), -9.0f);
        // A format other than GL_RGB and GL_RGBA counts as one component, so pass only formats for
        // which that holds, such as GL_RED.
        const int32_t n = format == GL_RGB ? 3 : (format == GL_RGBA ? 4 : 1);
        EXPECT_TRUE(Transfer(static_cast<int32_t>(in.size()) / n, 1, 1, format, GL_FLOAT, in.data(), GL_RGBA, GL_FLOAT,
                             out.data()));
        out.resize(in.size() / n * 4);
        return out;
    }
    // A failed assertion in here leaves just this helper, and the calling test carries on.
    void SetMap(GLenum map, const std::vector<float>& v) {
        GL::PixelMapfv(map, static_cast<GLsizei>(v.size()), v.data());
        ASSERT_EQ(GL::GetError(), GL_NO_ERROR);
    }
};

TEST_F(PixelTransferTest, IdenticalLayoutsTakeNoStageAndMisalignedOnesTheGeneralList) {
    // The source is forced onto a multiple of 4, which guarantees that src + 1 further down is
    // misaligned for an unpack alignment of 4.
    alignas(4) uint8_t src[8] = {1, 2, 3, 4, 5, 6, 7, 8}, dst[8] = {};
    EXPECT_EQ(StagesFor(GL_RGBA, GL_UNSIGNED_BYTE, src, GL_RGBA, GL_UNSIGNED_BYTE, dst), 1);  // the row copy added
    // Planning by hand shows the list before a run adds to it. StagesFor can only show the count
    // after the run, which is 1 for a plain copy.
    PixelTransferPlan plan{kPixKindMemory, kPixKindMemory, kPixOpImage};
    __glResetPixelOpDesc(desc);
    ASSERT_TRUE(__glInitImageSource(ctx, desc, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, src));
    ASSERT_TRUE(__glInitImageDest(ctx, desc, GL_RGBA, GL_UNSIGNED_BYTE, dst));
    ASSERT_TRUE(__glPlanPixelTransfer(ctx, desc, &plan));
    EXPECT_EQ(desc->stageCount, 0);  // the probe: the plan itself has no stage
    EXPECT_EQ(0, std::memcmp(src, dst, 4));
    // Unpack alignment 4 from an address that is not a multiple of 4.
    P().unpack.alignment = 4;
    // The descriptor is shared by all the transfers of a test, so it is reset before each set-up;
    // otherwise stages and fields of the previous plan could remain.
    __glResetPixelOpDesc(desc);
    ASSERT_TRUE(__glInitImageSource(ctx, desc, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, src + 1));
    ASSERT_TRUE(__glInitImageDest(ctx, desc, GL_RGBA, GL_UNSIGNED_BYTE, dst));
    ASSERT_TRUE(__glPlanPixelTransfer(ctx, desc, &plan));
    EXPECT_TRUE(plan.srcMisaligned);
    EXPECT_GT(desc->stageCount, 0);
    // Transfer modes turn the copy into the general list too.
    P().unpack.alignment = 1;
    GL::PixelTransferf(GL_RED_SCALE, 0.5f);
    EXPECT_GT(StagesFor(GL_RGBA, GL_UNSIGNED_BYTE, src, GL_RGBA, GL_UNSIGNED_BYTE, dst), 1);
    EXPECT_EQ(dst[0], 1);  // (1/255 halved) x 255 + 0.5 truncates to 1
}

TEST_F(PixelTransferTest, ScaleAndBiasAreUnclampedAndTheDefaultColourIsClamped) {
    GL::PixelTransferf(GL_RED_SCALE, 2.0f);
    GL::PixelTransferf(GL_RED_BIAS, 0.5f);
    GL::PixelTransferf(GL_GREEN_BIAS, 2.0f);
    // Red is 1 x 2 + 0.5 = 2.5 and green 0 + 2 = 2. Blue has neither scale nor bias, and alpha is
    // missing from the source, so it comes from the default colour.
    const std::vector<float> rgb = ToRgbaFloat(GL_RGB, {1.0f, 0.0f, 0.25f});
    EXPECT_EQ(rgb[0], 2.5f);  // clamping happens later, on the destination side
    EXPECT_EQ(rgb[1], 2.0f);
    EXPECT_EQ(rgb[2], 0.25f);
    EXPECT_EQ(rgb[3], 1.0f);
    // Only red is in the source, and it gets its bias as 0 x 2 + 0.5. Green is taken from the
    // default colour, where 0 + 2 has already been clamped to 1, unlike the green of the pixel
    // above.
    const std::vector<float> red = ToRgbaFloat(GL_RED, {0.0f});
    EXPECT_EQ(red[0], 0.5f);
    EXPECT_EQ(red[1], 1.0f);  // the default colour's green, clamped
    EXPECT_EQ(P().derived.colorTransferActive, 1);
    // A byte destination clamps nothing either: 2.5 x 255 + 0.5 wraps.
    const float one[3] = {1.0f, 0.0f, 0.0f};
    uint8_t out[3] = {};
    ASSERT_TRUE(Transfer(1, 1, 1, GL_RGB, GL_FLOAT, one, GL_RGB, GL_UNSIGNED_BYTE, out));
    // 638 is 2 x 256 + 126, so the byte holds 126 and not 255.
    EXPECT_EQ(out[0], static_cast<uint8_t>(638));
    // NaN and infinite scales reach the destination as defined values.
    GL::PixelTransferf(GL_RED_SCALE, std::numeric_limits<float>::quiet_NaN());
    GL::PixelTransferf(GL_GREEN_SCALE, std::numeric_limits<float>::infinity());
    ASSERT_TRUE(Transfer(1, 1, 1, GL_RGB, GL_FLOAT, one, GL_RGB, GL_UNSIGNED_BYTE, out));
    EXPECT_EQ(out[0], 0);
    // Identity state: no colour transfer and the plain default colour.
    for (GLenum p : {GL_RED_SCALE, GL_GREEN_SCALE}) GL::PixelTransferf(p, 1.0f);
    for (GLenum p : {GL_RED_BIAS, GL_GREEN_BIAS}) GL::PixelTransferf(p, 0.0f);
    // The result is not needed. The transfer is run so that the derived state is worked out again
    // from the modes just restored.
    ToRgbaFloat(GL_RED, {0.0f});
    EXPECT_EQ(P().derived.colorTransferActive, 0);
    const float* def = P().derived.transferredDefaultColor;
    EXPECT_EQ(def[0] + def[1] + def[2], 0.0f);
    EXPECT_EQ(def[3], 1.0f);
}

TEST_F(PixelTransferTest, ColourMapsRoundTheirIndexToEvenAndClampIt) {
    GL::PixelTransferi(GL_MAP_COLOR, 1);
    // With the default one-entry maps every component becomes 0.
    std::vector<float> v = ToRgbaFloat(GL_RGBA, {0.3f, 0.6f, 0.9f, 1.0f});
    for (float f : v) EXPECT_EQ(f, 0.0f);
    std::vector<float> ramp(256);
    // Entry i holds i / 255, so the value a lookup returns tells which entry was read.
    for (int i = 0; i < 256; ++i) ramp[i] = static_cast<float>(i) / 255.0f;
    SetMap(GL_PIXEL_MAP_R_TO_R, ramp);
    // The bias comes before the map, so a source of 0 turns the bias itself into the value looked
    // up. This is how the test reaches values below 0 and above 1.
    GL::PixelTransferf(GL_RED_BIAS, -0.3f);  // v' = -0.3 reads entry 0
    EXPECT_EQ(ToRgbaFloat(GL_RED, {0.0f})[0], 0.0f);
    GL::PixelTransferf(GL_RED_BIAS, 7.0f);  // the last entry
    EXPECT_EQ(ToRgbaFloat(GL_RED, {0.0f})[0], 1.0f);
    GL::PixelTransferf(GL_RED_BIAS, 0.0f);
    EXPECT_EQ(ToRgbaFloat(GL_RED, {0.5f})[0], ramp[128]);  // 127.5 rounds to the even 128
    EXPECT_EQ(__glColorMapLookup(P().maps[kMapRtoR], 0.5f / 255.0f * 3.0f), ramp[2]);  // 1.5 -> 2
    EXPECT_EQ(__glColorMapLookup(P().maps[kMapRtoR], std::numeric_limits<float>::infinity()), 1.0f);
    // A NaN fails each comparison with a bound, so the lookup needs a defined outcome for it. It
    // reads entry 0, while infinity is clamped to the last entry.
    EXPECT_EQ(__glColorMapLookup(P().maps[kMapRtoR], std::numeric_limits<float>::quiet_NaN()), 0.0f);
}

TEST_F(PixelTransferTest, IndexShiftOffsetAndMaps) {
    std::vector<float> itor(256);
    for (int i = 0; i < 256; ++i) itor[i] = static_cast<float>(i) / 1000.0f;
    SetMap(GL_PIXEL_MAP_I_TO_R, itor);
    // Colour index 300 into RGBA: I_TO_R at 300 AND 255, whatever GL_MAP_COLOR says.
    const float index[1] = {300.0f};
    float rgba[4];
    ASSERT_TRUE(Transfer(1, 1, 1, GL_COLOR_INDEX, GL_FLOAT, index, GL_RGBA, GL_FLOAT, rgba));
    // 300 AND 255 is 44. The index wraps by masking instead of being clamped, which is why index
    // maps need a power of two as their size.
    EXPECT_EQ(rgba[0], itor[44]);
    // I_TO_G was never loaded, so its single zero entry answers for each index.
    EXPECT_EQ(rgba[1], 0.0f);
    // Index to index uses I_TO_I only with GL_MAP_COLOR.
    const float iToI[2] = {7, 9};
    GL::PixelMapfv(GL_PIXEL_MAP_I_TO_I, 2, iToI);
    float out = 0;
    const float five[1] = {5.0f};
    ASSERT_TRUE(Transfer(1, 1, 1, GL_COLOR_INDEX, GL_FLOAT, five, GL_COLOR_INDEX, GL_FLOAT, &out));
    EXPECT_EQ(out, 5.0f);
    GL::PixelTransferi(GL_MAP_COLOR, 1);
    ASSERT_TRUE(Transfer(1, 1, 1, GL_COLOR_INDEX, GL_FLOAT, five, GL_COLOR_INDEX, GL_FLOAT, &out));
    EXPECT_EQ(out, 9.0f);  // 5 AND 1
    GL::PixelTransferi(GL_MAP_COLOR, 0);
    // Stencil shifts limited by the stencil bits (8 here).
    ctx->config.stencil_bits = 8;
    // The shift is limited first, then applied, and the offset is added last. A shift of 40
    // becomes 8 and gives 1 << 8 = 256; 20 is cut to the 8 stencil bits with the same result; 3
    // shifted by 2 plus 5 is 17. Float input and output let the negative case show its sign.
    const struct {
        int shift, offset;
        float in, out;
    } cases[] = {
        {40, 0, 1, 256},   // 40 mod 32
        {20, 0, 1, 256},   // above the bits: the bits
        {-3, 0, -16, -2},  // arithmetic right shift keeps the sign
        {2, 5, 3, 17},
    };
    for (const auto& c : cases) {
        GL::PixelTransferi(GL_INDEX_SHIFT, c.shift);
        GL::PixelTransferi(GL_INDEX_OFFSET, c.offset);
        ASSERT_TRUE(Transfer(1, 1, 1, GL_STENCIL_INDEX, GL_FLOAT, &c.in, GL_STENCIL_INDEX, GL_FLOAT, &out));
        EXPECT_EQ(out, c.out) << c.shift;
    }
    // GL_MAP_STENCIL: S_TO_S at the index AND (size - 1).
    GL::PixelTransferi(GL_INDEX_SHIFT, 0);
    // The last case left shift 2 and offset 5 behind. With them, index 6 would become 29, and 29
    // AND 3 would pick entry 1 instead of entry 2.
    GL::PixelTransferi(GL_INDEX_OFFSET, 0);
    const GLuint sToS[4] = {10, 11, 12, 13};
    GL::PixelMapuiv(GL_PIXEL_MAP_S_TO_S, 4, sToS);
    GL::PixelTransferi(GL_MAP_STENCIL, 1);
    const float six[1] = {6.0f};
    ASSERT_TRUE(Transfer(1, 1, 1, GL_STENCIL_INDEX, GL_FLOAT, six, GL_STENCIL_INDEX, GL_FLOAT, &out));
    EXPECT_EQ(out, 12.0f);
}

TEST_F(PixelTransferTest, DepthScaleAndBiasClamp) {
    GL::PixelTransferf(GL_DEPTH_SCALE, 2.0f);
    GL::PixelTransferf(GL_DEPTH_BIAS, 0.5f);
    // 0.4 x 2 + 0.5 is 1.3 and -1 x 2 + 0.5 is -1.5, so one value passes each end of the range.
    // Depth is clamped even for a float destination, where colours keep their excess.
    const float in[2] = {0.4f, -1.0f};
    float out[2];
    ASSERT_TRUE(Transfer(2, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, in, GL_DEPTH_COMPONENT, GL_FLOAT, out));
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[1], 0.0f);
    // Without applyTransfer the modes are not applied.
    ASSERT_TRUE(Transfer(2, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, in, GL_DEPTH_COMPONENT, GL_FLOAT, out, 0));
    EXPECT_EQ(out[0], 0.4f);
}

TEST_F(PixelTransferTest, FastDrawLookupTables) {
    GL::PixelTransferf(GL_RED_SCALE, 0.5f);
    GL::PixelTransferf(GL_BLUE_BIAS, 2.0f);
    // Validation brings the derived state up to date but builds no tables. They stay marked
    // invalid until the build call below fills them.
    __glValidatePixelTransfer(ctx);
    PixelTransferDerived& d = P().derived;
    EXPECT_EQ(d.colorLutValid, 0);
    ASSERT_TRUE(__glBuildColorTransferLuts(ctx, &d));
    EXPECT_EQ(d.colorLutValid, 1);
    // The tables are indexed by the source byte and hold values on a 0..255 scale: 255 halved is
    // 127.5, with the fraction kept. Green has no scale or bias, so entry 51 maps to itself.
    EXPECT_EQ(d.colorLut[0][255], 127.5f);
    EXPECT_EQ(d.colorLut[1][51], 51.0f);
    EXPECT_EQ(d.colorLut[2][0], 255.0f);  // clamped without a map
    // Index tables: the shift is a multiplication, not limited by the bits.
    std::vector<float> itog(8);
    for (int i = 0; i < 8; ++i) itog[i] = static_cast<float>(i) / 8.0f;
    SetMap(GL_PIXEL_MAP_I_TO_G, itog);
    GL::PixelTransferi(GL_INDEX_SHIFT, 1);
    GL::PixelTransferi(GL_INDEX_OFFSET, 1);
    // The new map, shift and offset reach the derived state only through another validation, which
    // has to come before the index tables are built.
    __glValidatePixelTransfer(ctx);
    EXPECT_EQ(d.indexLutValid, 0);
    ASSERT_TRUE(__glBuildIndexTransferLuts(ctx, &d));
    EXPECT_EQ(d.indexLutValid, 1);
    // The first subscript is the channel, here green, and the second the source index.
    EXPECT_EQ(d.indexLut[1][2], itog[5]);  // 2 x 2 + 1
    EXPECT_EQ(d.indexLut[1][4], itog[1]);  // 9 AND 7
}

TEST_F(PixelTransferTest, LookupTableAllocationFailureLeavesThemInvalid) {
    PixelTransferDerived& d = P().derived;
    // There are four colour tables, one per channel, so each pass makes the build fail at a
    // different one.
    for (uint32_t nth = 1; nth <= 4; ++nth) {
        // Releasing the tables makes each pass start with all four still to be allocated. A table
        // left from an earlier pass could change which allocation is the nth.
        for (float*& t : d.colorLut) {
            ctx->os.free(ctx, t);
            t = nullptr;
        }
        d.colorLutValid = 0;
        GlRecordingBackEnd::FailAllocation(nth);
        EXPECT_FALSE(__glBuildColorTransferLuts(ctx, &d)) << nth;
        GlRecordingBackEnd::FailAllocation(0);
        EXPECT_EQ(d.colorLutValid, 0);
    }
    // The last failed pass may have left some tables in place, and a build with memory available
    // still has to finish from there.
    EXPECT_TRUE(__glBuildColorTransferLuts(ctx, &d));
}

TEST_F(PixelTransferTest, ImagingStateSetsItsBits) {
    // The validation reads the imaging enables and the records' sizes.
    GlEnableState& e = ctx->state.enables;
    e.post_convolution_color_table = 1;
    // Both filters are enabled at once so that the choice between them can be checked.
    e.convolution_2d = e.separable_2d = 1;
    GlImagingState& s = Imaging(ctx);
    // The records only borrow these arrays. They are large enough for the sizes entered below: 16
    // table entries and 5 x 3 filter texels, of four floats each.
    float entries[16 * 4] = {}, texels[5 * 3 * 4] = {};
    s.tables[kTablePostConvolution].storage = entries;
    s.tables[kTablePostConvolution].width = 16;
    s.filters[kFilter2D].storage = texels;
    s.filters[kFilter2D].width = 5;
    s.filters[kFilter2D].height = 3;
    __glValidatePixelTransfer(ctx);
    const PixelTransferDerived& d = P().derived;
    EXPECT_EQ(d.imagingOps, kImagingPostConvTable | kImagingConvolution);
    EXPECT_EQ(d.filter2D, &P().imaging.filters[1]);  // 2D wins over separable
    // The deltas are 1 minus the filter size: 1 - 5 = -4 and 1 - 3 = -2, the pixels an image loses
    // when the filter has to fit inside it.
    EXPECT_EQ(d.filter2DWidthDelta, -4);
    EXPECT_EQ(d.filter2DHeightDelta, -2);
    // A filter without storage reads as size 0: no width change.
    s.filters[kFilter2D].storage = nullptr;
    __glValidatePixelTransfer(ctx);
    EXPECT_EQ(d.filter2DWidthDelta, 0);
    // The arrays are local to this test, so no record may still point at them when the fixture is
    // torn down. The filter's pointer was cleared above.
    s.tables[kTablePostConvolution].storage = nullptr;
}

TEST_F(PixelTransferTest, RowsWiderThanASpanAreSplitIntoChunks) {
    // Three full spans and a short one of five pixels, so both the step between chunks and the
    // shorter last chunk are run.
    const int32_t width = 3 * kPixelSpanPixels + 5;
    // The 16 extra bytes act as a guard that shows a write beyond the row's end.
    std::vector<uint8_t> src(4 * static_cast<size_t>(width)), dst(src.size() + 16, 0xEE);
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 7);
    ASSERT_TRUE(Transfer(width, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, src.data(), GL_BGRA, GL_UNSIGNED_BYTE, dst.data()));
    for (int32_t i = 0; i < width; ++i) {
        ASSERT_EQ(dst[4 * i], src[4 * i + 2]) << i;
        ASSERT_EQ(dst[4 * i + 2], src[4 * i]) << i;
    }
    EXPECT_EQ(dst[src.size()], 0xEE);
    // Bitmaps too: bit positions carry over chunk boundaries.
    std::vector<uint8_t> bits((static_cast<size_t>(width) + 7) / 8 + 1);
    for (size_t i = 0; i < bits.size(); ++i) bits[i] = static_cast<uint8_t>(i * 37 + 1);
    std::vector<uint8_t> back(bits.size(), 0);
    // Skipping three pixels starts the row in the middle of a byte on both sides. The buffers have
    // one byte more than the width needs, which leaves room for the shifted bits.
    P().unpack.skipPixels = P().pack.skipPixels = 3;
    ASSERT_TRUE(Transfer(width, 1, 1, GL_COLOR_INDEX, GL_BITMAP, bits.data(), GL_COLOR_INDEX, GL_BITMAP, back.data(), 0));
    for (int32_t i = 3; i < width + 3; ++i)
        ASSERT_EQ((back[i / 8] >> (7 - i % 8)) & 1, (bits[i / 8] >> (7 - i % 8)) & 1) << i;
}

TEST_F(PixelTransferTest, PairsThatCannotMeetAndMissingCodecsAreRefused) {
    const float depth[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    uint8_t rgba[16] = {};
    EXPECT_FALSE(Transfer(1, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, depth, GL_RGBA, GL_UNSIGNED_BYTE, rgba));
    EXPECT_EQ(GL::GetError(), GL_INVALID_OPERATION);
    // With the codec slots empty, block images are refused.
    const PixelStageProviders none = {};
    // The providers are global and outlive the test, so they are put back with the null call at
    // the end. Both directions are tried while the slots are empty, first encoding and then
    // decoding.
    __glSetPixelStageProviders(&none);
    EXPECT_FALSE(Transfer(4, 4, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, kPixTypeDxt5, rgba));
    EXPECT_EQ(GL::GetError(), GL_INVALID_OPERATION);
    EXPECT_FALSE(Transfer(4, 4, 1, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, kPixTypeDxt1Rgba, rgba, GL_RGBA, GL_UNSIGNED_BYTE, rgba));
    EXPECT_EQ(GL::GetError(), GL_INVALID_OPERATION);
    __glSetPixelStageProviders(nullptr);
}

// A block codec double: the gather puts four source rows side by side in
// one span, the "encoder" records the first pixel of each of the four rows
// it is given (as the bytes the encoders take) and fills its block.
int g_encodes = 0;
// The first index is the image row, counted on through the encoder calls, and the second is the
// channel. Two calls with four rows each fill the array.
uint8_t g_rows[8][4];
void GatherStage(GlContext*, PixelOpDesc* d, const void* in, void* out) {
    auto* src = static_cast<const uint8_t*>(in);
    auto* dst = static_cast<uint8_t*>(out);
    // The span width counts the pixels of all four rows together, so a quarter of it is one row. A
    // span of 16 pixels at 4 bytes each gives rows of 16 bytes.
    const int64_t row = d->spanWidth / 4 * d->srcPixelStride;
    // Four source rows are read without regard to the end of the image. The driver therefore has
    // to provide the missing rows of the last block itself.
    for (int r = 0; r < 4; ++r) std::memcpy(dst + r * row, src + r * d->srcRowStride, static_cast<size_t>(row));
}
void EncodeStage(GlContext*, PixelOpDesc* d, const void* in, void* out) {
    auto* src = static_cast<const uint8_t*>(in);
    const int32_t w = d->spanWidth / 4;
    for (int r = 0; r < 4; ++r) {
        const int32_t row = g_encodes * 4 + r;
        // An unexpected third call would write past the array. Skipping the record keeps the
        // memory intact, and the call is still counted, so the test notices it.
        if (row < 8)
            for (int c = 0; c < 4; ++c) g_rows[row][c] = src[(r * w) * 4 + c];
    }
    // A DXT5 block takes 16 bytes.
    std::memset(out, 0x5B, 16);
    ++g_encodes;
}
const PixelStageProviders kBlockDouble = {&GatherStage, nullptr, {}, {nullptr, nullptr, nullptr, &EncodeStage}, nullptr, nullptr};

TEST_F(PixelTransferTest, BlockDestinationsRepeatTheLastRowIntoMissingRows) {
    __glSetPixelStageProviders(&kBlockDouble);
    g_encodes = 0;
    // All bytes of row r are r x 10 + 1, so the first byte recorded for a row names the row it
    // came from.
    uint8_t src[6][4 * 4];
    for (int r = 0; r < 6; ++r)
        for (int i = 0; i < 16; ++i) src[r][i] = static_cast<uint8_t>(r * 10 + 1);
    uint8_t blocks[2][16] = {};
    // A width below the row length is what makes the driver gather.
    P().unpack.rowLength = 4;
    EXPECT_TRUE(Transfer(3, 6, 1, GL_RGBA, GL_UNSIGNED_BYTE, src, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, kPixTypeDxt5, blocks));
    EXPECT_EQ(g_encodes, 2);
    // Rows 6 and 7 do not exist in the source. Both are expected to be 51, the value of row 5,
    // which is the last real one.
    for (int r = 0; r < 8; ++r) EXPECT_EQ(g_rows[r][0], (r < 6 ? r : 5) * 10 + 1) << r;
    EXPECT_EQ(blocks[1][0], 0x5B);
    // Its temporary rows come from the context's allocator.
    GlRecordingBackEnd::FailAllocation(1);
    EXPECT_FALSE(Transfer(3, 6, 1, GL_RGBA, GL_UNSIGNED_BYTE, src, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, kPixTypeDxt5, blocks));
    GlRecordingBackEnd::FailAllocation(0);
    EXPECT_EQ(GL::GetError(), GL_OUT_OF_MEMORY);
    __glSetPixelStageProviders(nullptr);
}

TEST_F(PixelTransferTest, ThreeLayerImagesStartEachLayerAtItsStride) {
    // The first pixel of row y in layer l is 2l + y + 1, so a layer taken from the wrong place
    // shows up as a wrong number.
    const uint8_t src[3][2][4] = {{{1, 1, 1, 1}, {2, 2, 2, 2}}, {{3, 3, 3, 3}, {4, 4, 4, 4}}, {{5, 5, 5, 5}, {6, 6, 6, 6}}};
    uint8_t dst[3][4][4];
    std::memset(dst, 0xEE, sizeof dst);
    P().pack.imageHeight = 4;  // layers of four rows: two rows of gap each
    ASSERT_TRUE(Transfer(1, 2, 3, GL_RGBA, GL_UNSIGNED_BYTE, src, GL_RGBA, GL_UNSIGNED_BYTE, dst));
    for (int l = 0; l < 3; ++l) {
        EXPECT_EQ(dst[l][0][0], 2 * l + 1);
        EXPECT_EQ(dst[l][1][0], 2 * l + 2);
        // The gap rows keep their fill, so the transfer steps over them and does not write
        // padding.
        EXPECT_EQ(dst[l][2][0], 0xEE);
    }
}

// ---- framebuffer runs over the memory drawable ----

class PixelFramebufferTest : public PixelTransferTest {
protected:
    void SetUp() override {
        PixelTransferTest::SetUp();
        // Layout() is virtual and is called here and not in a constructor, so that the override of
        // a derived fixture is the one that answers.
        drawable = std::make_unique<MemoryDrawable>(Layout());
        drawable->Attach(ctx);
    }
    void TearDown() override {
        // Each framebuffer test ends with these two checks, which have to run while the drawable
        // still exists: no write outside its memory, and as many unlocks as locks.
        EXPECT_TRUE(drawable->GuardsIntact());
        EXPECT_TRUE(drawable->Balanced());
        drawable.reset();
        PixelTransferTest::TearDown();
    }
    virtual MemoryDrawableLayout Layout() const { return {}; }
    // The software device's draw set-up, as its double: source with the
    // unpack modes, RGBA float spans to the framebuffer writer.
    bool Draw(int32_t w, int32_t h, GLenum format, GLenum type, const void* pixels, float x, float y) {
        __glResetPixelOpDesc(desc);
        if (!__glInitImageSource(ctx, desc, w, h, 1, format, type, pixels)) return false;
        // Depth and stencil keep their own format on the way to the writer. Anything else, colour
        // indices included, arrives there as RGBA.
        desc->dstFormat = format == GL_DEPTH_COMPONENT || format == GL_STENCIL_INDEX ? format : GL_RGBA;
        desc->dstType = GL_FLOAT;
        // The run takes its zoom from the descriptor, so the current state has to be copied over
        // for each draw.
        desc->zoomX = P().transfer.zoomX;
        desc->zoomY = P().transfer.zoomY;
        desc->rasterX = x;
        desc->rasterY = y;
        desc->dstDimensions = 2;
        return __glRunDrawPixels(ctx, desc, kPixKindFramebuffer);
    }
    bool Read(int32_t x, int32_t y, int32_t w, int32_t h, GLenum format, GLenum type, void* pixels) {
        __glResetPixelOpDesc(desc);
        __glInitReadBufferSource(ctx, desc, x, y, w, h, format);
        // A rectangle that lies wholly outside the buffer is a success with nothing to do, so the
        // client's memory is left alone and no error is raised.
        if (!__glClipReadRect(ctx, desc)) return true;
        if (!__glInitImageDest(ctx, desc, format, type, pixels)) return false;
        return __glRunReadPixels(ctx, desc, kPixKindFramebuffer);
    }
    std::unique_ptr<MemoryDrawable> drawable;
};

// These words have alpha in the top byte, followed by red, green and blue, as in the default
// layout of the drawable.
constexpr uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kWhite = 0xFFFFFFFF;

TEST_F(PixelFramebufferTest, DrawWritesTheRowsAtTheRasterPosition) {
    const uint8_t px[2][2][4] = {{{255, 0, 0, 255}, {0, 255, 0, 255}}, {{0, 0, 255, 255}, {255, 255, 255, 255}}};
    // The first row of the image lands on row 1 and the second on row 2, so rows go upwards from
    // the raster position.
    ASSERT_TRUE(Draw(2, 2, GL_RGBA, GL_UNSIGNED_BYTE, px, 3.0f, 1.0f));
    EXPECT_EQ(drawable->Color(3, 1), kRed);
    EXPECT_EQ(drawable->Color(4, 1), kGreen);
    EXPECT_EQ(drawable->Color(3, 2), kBlue);
    EXPECT_EQ(drawable->Color(4, 2), kWhite);
    EXPECT_EQ(drawable->Color(5, 1), 0u);
    EXPECT_EQ(drawable->Color(3, 3), 0u);
}

TEST_F(PixelFramebufferTest, ZoomRepeatsAndSkipsPixelsAndRows) {
    const uint8_t px[4][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
    GL::PixelZoom(2.0f, 0.5f);  // a 2x2 image drawn twice as wide, every second row
    ASSERT_TRUE(Draw(2, 2, GL_RGBA, GL_UNSIGNED_BYTE, px, 0.0f, 0.0f));
    // Rows 0 and 1 of the source: y goes 0 -> 0.5 -> 1.0; the first moves nothing.
    EXPECT_EQ(drawable->Color(0, 0), kBlue);
    // Each pixel covers two columns, so blue takes columns 0 and 1 and white takes 2 and 3.
    EXPECT_EQ(drawable->Color(1, 0), kBlue);
    EXPECT_EQ(drawable->Color(2, 0), kWhite);
    EXPECT_EQ(drawable->Color(3, 0), kWhite);
    EXPECT_EQ(drawable->Color(4, 0), 0u);
    EXPECT_EQ(drawable->Color(0, 1), 0u);
    // Clearing between the draws keeps pixels of the previous zoom from satisfying the next
    // checks.
    drawable->FillColor(0);
    GL::PixelZoom(0.5f, 1.0f);  // every second source pixel
    ASSERT_TRUE(Draw(4, 1, GL_RGBA, GL_UNSIGNED_BYTE, px, 0.0f, 0.0f));
    EXPECT_EQ(drawable->Color(0, 0), kRed);
    // Along the row it is pixels 0 and 2 that survive a zoom of 0.5, whereas of the two rows above
    // the second one survived.
    EXPECT_EQ(drawable->Color(1, 0), kBlue);
    EXPECT_EQ(drawable->Color(2, 0), 0u);
    drawable->FillColor(0);
    GL::PixelZoom(-1.0f, -2.0f);  // leftwards and downwards from the raster position
    ASSERT_TRUE(Draw(2, 1, GL_RGBA, GL_UNSIGNED_BYTE, px, 4.0f, 4.0f));
    // With raster position (4, 4) the first pixel covers the column from 4 down to 3 and the rows
    // from 4 down to 2. It therefore fills column 3 in rows 3 and 2, and row 4 and column 4 stay
    // empty.
    EXPECT_EQ(drawable->Color(3, 3), kRed);
    EXPECT_EQ(drawable->Color(2, 3), kGreen);
    EXPECT_EQ(drawable->Color(3, 2), kRed);
    EXPECT_EQ(drawable->Color(3, 4), 0u);
    EXPECT_EQ(drawable->Color(4, 3), 0u);
}

TEST_F(PixelFramebufferTest, UnusableZoomsDrawNothingAndHugeOnesStayInTheBuffer) {
    const uint8_t px[4] = {255, 0, 0, 255};
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    for (auto [zx, zy] : {std::pair{nan, 1.0f}, {1.0f, nan}, {0.0f, 1.0f}, {1.0f, 0.0f}, {inf, 1.0f}, {1.0f, -inf}}) {
        GL::PixelZoom(zx, zy);
        drawable->writes = 0;
        // An unusable zoom is no failure of the run: it returns true, and the write count shows
        // that nothing was drawn.
        ASSERT_TRUE(Draw(1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px, 0.0f, 0.0f));
        EXPECT_EQ(drawable->writes, 0) << zx << " " << zy;
    }
    GL::PixelZoom(1e30f, 1e30f);
    ASSERT_TRUE(Draw(1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px, 2.0f, 2.0f));
    // The single pixel now covers everything to the right of and above (2, 2), cut off at the
    // edges of the buffer. The column to its left stays empty.
    EXPECT_EQ(drawable->Color(15, 7), kRed);
    EXPECT_EQ(drawable->Color(1, 2), 0u);
    GL::PixelZoom(-3e9f, 1.0f);  // columns far outside the int range to the left
    ASSERT_TRUE(Draw(1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px, 2.0f, 0.0f));
    // The span runs left from column 2 and is clipped at 0, so columns 0 and 1 are the visible
    // part. Column 2 itself is not covered.
    EXPECT_EQ(drawable->Color(0, 0), kRed);
    EXPECT_EQ(drawable->Color(2, 0), 0u);
}

TEST_F(PixelFramebufferTest, ReadPixelsConvertsAndFlipsNothingForBottomUpRows) {
    drawable->SetColor(0, 0, 0xFF336699);
    drawable->SetColor(1, 0, 0x80FFFFFF);
    drawable->SetColor(0, 1, 0x00000000);
    uint8_t out[2][2][4];
    ASSERT_TRUE(Read(0, 0, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, out));
    EXPECT_EQ(out[0][0][0], 0x33);
    EXPECT_EQ(out[0][0][2], 0x99);
    EXPECT_EQ(out[0][1][3], 0x80);
    EXPECT_EQ(out[1][0][3], 0x00);
    // Luminance of a read is the mean of red, green and blue.
    drawable->SetColor(0, 0, 0xFF000000 | (77u << 16) | (153u << 8) | 230u);
    float lum = 0;
    ASSERT_TRUE(Read(0, 0, 1, 1, GL_LUMINANCE, GL_FLOAT, &lum));
    // The mean is 460 / 3 = 153.3 of 255, about 0.6. Adding the three channels would give 1.8, so
    // the two rules cannot be confused here.
    EXPECT_FLOAT_EQ(lum, (77 + 153 + 230) / 3.0f / 255.0f);
    // Outside the buffer nothing is read and the client bytes stay.
    uint8_t keep[4] = {1, 2, 3, 4};
    // Columns -5 and -4 both lie to the left of the buffer, so the rectangle clips to nothing.
    ASSERT_TRUE(Read(-5, 0, 2, 1, GL_RGBA, GL_UNSIGNED_BYTE, keep));
    EXPECT_EQ(keep[0], 1);
}

class PixelWideFramebufferTest : public PixelFramebufferTest {
    MemoryDrawableLayout Layout() const override {
        MemoryDrawableLayout l;
        // One full span and 100 more pixels, so that each row needs a second chunk.
        l.width = kPixelSpanPixels + 100;
        l.height = 2;
        return l;
    }
};

TEST_F(PixelWideFramebufferTest, DrawAndReadRowsWiderThanASpan) {
    const int32_t w = kPixelSpanPixels + 100;
    std::vector<uint8_t> px(4 * static_cast<size_t>(w)), back(px.size());
    // Red holds the low byte of the column number and green the high byte. Each pixel of the row
    // is thus different, and a chunk put in the wrong place cannot go unnoticed.
    for (int32_t i = 0; i < w; ++i) {
        px[4 * i] = static_cast<uint8_t>(i);
        px[4 * i + 1] = static_cast<uint8_t>(i >> 8);
        px[4 * i + 3] = 255;
    }
    ASSERT_TRUE(Draw(w, 1, GL_RGBA, GL_UNSIGNED_BYTE, px.data(), 0.0f, 1.0f));
    EXPECT_EQ(drawable->Color(w - 1, 1), 0xFF000000u | (static_cast<uint32_t>((w - 1) & 0xFF) << 16) |
                                             (static_cast<uint32_t>((w - 1) >> 8) << 8));
    ASSERT_TRUE(Read(0, 1, w, 1, GL_RGBA, GL_UNSIGNED_BYTE, back.data()));
    EXPECT_EQ(back, px);
}

class PixelTopDownFramebufferTest : public PixelFramebufferTest {
    MemoryDrawableLayout Layout() const override {
        MemoryDrawableLayout l;
        // Rows stored from the top down, with 16-bit 5-6-5 pixels that have no alpha field.
        l.topDown = true;
        l.bytesPerPixel = 2;
        l.redMask = 0xF800;
        l.greenMask = 0x07E0;
        l.blueMask = 0x001F;
        l.alphaMask = 0;
        return l;
    }
};

TEST_F(PixelTopDownFramebufferTest, ReadsOfATopDownDrawableStartAtTheBottomRow) {
    drawable->SetColor(0, 7, 0xF800);  // the stored last row is window row 0
    drawable->SetColor(0, 0, 0x001F);
    uint8_t out[2][3];
    // The two RGB rows are three bytes each and fit the array only because the fixture sets the
    // pack alignment to 1. The five red bits, all set, widen to 255.
    ASSERT_TRUE(Read(0, 0, 1, 2, GL_RGB, GL_UNSIGNED_BYTE, out));
    EXPECT_EQ(out[0][0], 255);
    // Window row 7 is the top one and so the first stored row, which holds the blue pixel.
    ASSERT_TRUE(Read(0, 7, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, out));
    EXPECT_EQ(out[0][2], 255);
    EXPECT_EQ(out[0][0], 0);
}

TEST_F(PixelFramebufferTest, IndicesDrawThroughTheirColourMapsAndDepthRoundTrips) {
    // The alpha map has to be loaded too, since its default entry is 0 and the pixels would come
    // out with zero alpha.
    const GLfloat itor[2] = {0.0f, 1.0f}, itoa[2] = {1.0f, 1.0f};
    GL::PixelMapfv(GL_PIXEL_MAP_I_TO_R, 2, itor);
    GL::PixelMapfv(GL_PIXEL_MAP_I_TO_A, 2, itoa);
    const uint8_t indices[2] = {2, 3};  // AND 1: entries 0 and 1
    ASSERT_TRUE(Draw(2, 1, GL_COLOR_INDEX, GL_UNSIGNED_BYTE, indices, 0.0f, 0.0f));
    EXPECT_EQ(drawable->Color(0, 0), 0xFF000000u);
    EXPECT_EQ(drawable->Color(1, 0), 0xFFFF0000u);
    const float depth[2] = {0.5f, 1.0f};
    ASSERT_TRUE(Draw(2, 1, GL_DEPTH_COMPONENT, GL_FLOAT, depth, 0.0f, 2.0f));
    // Half of 0xFFFFFF is 8388607.5, which rounds up to 0x800000.
    EXPECT_EQ(drawable->DepthWord(0, 2) & 0x00FFFFFF, 0x800000u);  // round(0.5 x 0xFFFFFF)
    EXPECT_EQ(drawable->DepthWord(1, 2) & 0x00FFFFFF, 0xFFFFFFu);
    uint32_t back[2] = {};
    ASSERT_TRUE(Read(0, 2, 2, 1, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, back));
    EXPECT_EQ(back[1], 0xFFFFFFFFu);
    // The stored word is slightly more than half, so the read does not give back exactly 0.5. The
    // expected value follows the same path: the 24-bit word as a float fraction, then scaled to 32
    // bits and rounded.
    EXPECT_EQ(back[0], static_cast<uint32_t>(static_cast<float>(8388608.0 / 16777215.0) * 4294967295.0L + 0.5L));
    const uint8_t stencil[1] = {0x5A};
    ASSERT_TRUE(Draw(1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, stencil, 0.0f, 2.0f));
    EXPECT_EQ(drawable->DepthWord(0, 2), 0x5A800000u);  // the depth field kept
}

TEST_F(PixelFramebufferTest, TheDirectDepthReaderNeedsALowAlignedField) {
    const struct {
        // The field has to begin at bit 0 once the shift is applied. 0xFFFFFF00 does so with shift
        // 8, but 0x00FFFF00 with shift 0 still starts at bit 8. A zero mask means there is no
        // depth field to read.
        uint32_t mask, shift;
        bool ok;
    } cases[] = {{0x00FFFFFF, 0, true}, {0xFFFFFF00, 8, true}, {0x00FFFF00, 0, false}, {0, 0, false}};
    for (const auto& c : cases) {
        MemoryDrawableLayout l;
        l.depthMask = c.mask;
        l.depthShift = c.shift;
        MemoryDrawable d(l);
        d.Attach(ctx);
        EXPECT_EQ(__glDepthFastReadOk(ctx), c.ok) << std::hex << c.mask;
    }
    // The drawables of the loop are gone by now, so the context is attached to the fixture's own
    // again before the tear-down.
    drawable->Attach(ctx);
}

TEST_F(PixelFramebufferTest, CopyPixelsMovesARectangle) {
    drawable->SetColor(0, 0, kRed);
    drawable->SetColor(1, 0, kGreen);
    __glResetPixelOpDesc(desc);
    __glInitReadBufferSource(ctx, desc, 0, 0, 2, 1, GL_RGBA);
    desc->dstFormat = GL_RGBA;
    desc->dstType = GL_FLOAT;
    // No zoom is set here, so the copy relies on the one the reset leaves in the descriptor. The
    // two pixels land side by side only if that is 1.
    desc->rasterX = 5;
    desc->rasterY = 3;
    ASSERT_TRUE(__glRunCopyPixels(ctx, desc));
    EXPECT_EQ(drawable->Color(5, 3), kRed);
    EXPECT_EQ(drawable->Color(6, 3), kGreen);
}

TEST_F(PixelFramebufferTest, OverlappingCopiesEqualACopyThroughASeparateBuffer) {
    // The colour depends on column plus row, so neighbours differ in both directions and a copy
    // that reads pixels it has already overwritten gives wrong colours.
    const uint32_t colors[4] = {kRed, kGreen, kBlue, kWhite};
    auto fill = [&] {
        drawable->FillColor(0);
        for (int32_t r = 0; r < 3; ++r)
            for (int32_t x = 0; x < 4; ++x) drawable->SetColor(x, r, colors[(x + r) % 4]);
    };
    auto copy = [&](float rx, float ry) {
        __glResetPixelOpDesc(desc);
        __glInitReadBufferSource(ctx, desc, 0, 0, 4, 3, GL_RGBA);
        desc->dstFormat = GL_RGBA;
        desc->dstType = GL_FLOAT;
        desc->rasterX = rx;
        desc->rasterY = ry;
        return __glRunCopyPixels(ctx, desc);
    };
    fill();
    ASSERT_TRUE(copy(1, 1));  // one to the right and one up: every row and column overlaps
    for (int32_t r = 0; r < 3; ++r)
        for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(drawable->Color(x + 1, r + 1), colors[(x + r) % 4]) << x << "," << r;
    EXPECT_EQ(drawable->Color(0, 0), colors[0]);  // the uncovered corner keeps its pixel
    // The first copy overwrote part of its own source, so the pattern is laid down again before
    // the failing one.
    fill();
    GlRecordingBackEnd::FailAllocation(1);  // the staged rows
    EXPECT_FALSE(copy(1, 1));
    GlRecordingBackEnd::FailAllocation(0);
    EXPECT_EQ(GL::GetError(), GL_OUT_OF_MEMORY);
    // Pixel (1, 1) still has its own colour, index (1 + 1) % 4 = 2. A copy that had started would
    // have put colors[0] there.
    EXPECT_EQ(drawable->Color(1, 1), colors[2]);  // nothing written
}

TEST_F(PixelFramebufferTest, CopyToTextureHoldsTheLocksAndReleasesThemOnEveryPath) {
    drawable->SetColor(0, 0, kBlue);
    uint8_t tex[4] = {};
    // The descriptor is set up afresh for each run, so a failed run cannot influence the next one.
    auto run = [&] {
        __glResetPixelOpDesc(desc);
        __glInitReadBufferSource(ctx, desc, 0, 0, 1, 1, GL_RGBA);
        EXPECT_TRUE(__glInitPackedImageDest(ctx, desc, GL_RGBA, GL_UNSIGNED_BYTE, tex));
        return __glRunCopyTexTransfer(ctx, desc);
    };
    ASSERT_TRUE(run());
    EXPECT_EQ(tex[2], 255);
    EXPECT_EQ(drawable->drawableLocks, 1);
    EXPECT_EQ(drawable->bufferLocks, 1);
    EXPECT_TRUE(drawable->Balanced());
    // Here the drawable lock is already held when the buffer lock fails, so the error path has to
    // release it.
    drawable->failBufferLocks = 1;
    EXPECT_FALSE(run());
    EXPECT_EQ(GL::GetError(), GL_INVALID_OPERATION);
    EXPECT_TRUE(drawable->Balanced());
    // Failing the first lock reports out of memory, not the invalid operation of a failed buffer
    // lock.
    drawable->failDrawableLocks = 1;
    EXPECT_FALSE(run());
    EXPECT_EQ(GL::GetError(), GL_OUT_OF_MEMORY);
    EXPECT_TRUE(drawable->Balanced());
    // The first two runs each obtained the drawable lock. The third failed to get it, so it is not
    // counted and must not be unlocked.
    EXPECT_EQ(drawable->drawableLocks, 2);
}

}  // namespace
}  // namespace nivra_test
