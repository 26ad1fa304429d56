// Colour tables, convolution filters, histogram and minmax through the
// entry stubs: definitions and their queries, errors, reads, and what the
// tables and statistics do inside a transfer.
#include <cfloat>
#include <climits>
#include <cmath>
#include <vector>

#include "tests/OpenGLCore/pixel/imaging_fixture.h"

namespace nivra_test {
namespace {

// Each test drives the fixture's context in a fixed pattern: define an object through an entry
// stub, take the error, then check the result by query, by read-back or by looking straight into
// the context's imaging state. Behaviour tests go on to enable the stage and push a few float
// pixels through Run, comparing the output with values worked out by hand. Tables, filters and
// statistics stay defined between calls of one test, so later steps often rely on what earlier
// ones left. Error() also clears what it returns, so a check covers the calls made since the
// previous one.
constexpr GLenum kNoError = GL_NO_ERROR;
constexpr GLboolean kTrue = 1, kFalse = 0;

// ---- colour tables ----

TEST_F(ImagingTest, ColourTableDefinitionsReportWidthFormatAndSizes) {
    // The six size fields follow the order of the GL size queries, red, green, blue, alpha,
    // luminance, intensity, because the loop below reaches them as GL_COLOR_TABLE_RED_SIZE + k.
    // Reordering the fields or the sizes array would compare the wrong pairs.
    struct Case {
        GLenum target, internal;
        GLsizei width;
        GLint r, g, b, a, l, i;
    };
    // A component that the base format has reports 8 bits whatever precision was asked for, and
    // one it lacks reports 0: GL_R3_G3_B2 gives 8, 8, 8 and GL_LUMINANCE12_ALPHA4 gives 8 for
    // both. The format query returns the sized name as it was passed. Width 0 is a legal
    // definition.
    const Case cases[] = {
        {GL_COLOR_TABLE, GL_RGBA8, 256, 8, 8, 8, 8, 0, 0},
        {GL_POST_CONVOLUTION_COLOR_TABLE, GL_RGB, 16, 8, 8, 8, 0, 0, 0},
        {GL_POST_COLOR_MATRIX_COLOR_TABLE, GL_LUMINANCE12_ALPHA4, 4, 0, 0, 0, 8, 8, 0},
        {GL_COLOR_TABLE, GL_INTENSITY16, 1, 0, 0, 0, 0, 0, 8},
        {GL_COLOR_TABLE, GL_ALPHA4, 8, 0, 0, 0, 8, 0, 0},
        {GL_COLOR_TABLE, GL_R3_G3_B2, 2, 8, 8, 8, 0, 0, 0},
        {GL_PROXY_COLOR_TABLE, GL_RGBA, 4096, 8, 8, 8, 8, 0, 0},
        {GL_PROXY_POST_CONVOLUTION_COLOR_TABLE, GL_LUMINANCE, 32768, 0, 0, 0, 0, 8, 0},
        {GL_PROXY_POST_COLOR_MATRIX_COLOR_TABLE, GL_RGBA2, 0, 8, 8, 8, 8, 0, 0},
    };
    // Sized for the widest case. The client format is RGBA in every case, even for a one-component
    // table, so 32768 entries read 4 x 32768 bytes.
    std::vector<uint8_t> data(4 * 32768, 7);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.target << " " << c.internal << std::dec << " " << c.width);
        ImGl::ColorTable(c.target, c.internal, c.width, GL_RGBA, GL_UNSIGNED_BYTE, data.data());
        ASSERT_EQ(Error(), kNoError);
        EXPECT_EQ(ImGl::TableInt(c.target, GL_COLOR_TABLE_WIDTH), c.width);
        EXPECT_EQ(ImGl::TableInt(c.target, GL_COLOR_TABLE_FORMAT), static_cast<GLint>(c.internal));
        const GLint sizes[6] = {c.r, c.g, c.b, c.a, c.l, c.i};
        for (int k = 0; k < 6; ++k) EXPECT_EQ(ImGl::TableInt(c.target, GL_COLOR_TABLE_RED_SIZE + k), sizes[k]) << k;
    }
    // The proxies hold no storage; the real table holds 256 x 4 floats.
    EXPECT_EQ(Imaging(ctx).tables[3].storage, nullptr);
    ASSERT_NE(Imaging(ctx).tables[0].storage, nullptr);
}

TEST_F(ImagingTest, ColourTableErrorsLeaveTheTableAsItWas) {
    std::vector<float> data(4 * 16384, 0.5f);
    // The valid table that each failing call below has to leave in place; its width of 4 is what
    // the checks look for.
    ImGl::ColorTable(GL_COLOR_TABLE, GL_RGBA, 4, GL_RGBA, GL_FLOAT, data.data());
    struct Case {
        GLenum target, internal;
        GLsizei width;
        GLenum format, type, error;
    };
    // Widths must be powers of two, hence the refusal of 255. The size check on client data counts
    // bytes: 16384 RGBA floats are 262144 bytes and fail, while 8192 of them, 131072 bytes, are
    // accepted in the next test. Unlike the storage limit tested there, this check raises an error
    // for a proxy as well.
    const Case cases[] = {
        {GL_TEXTURE_2D, GL_RGBA, 4, GL_RGBA, GL_FLOAT, GL_INVALID_ENUM},
        {GL_COLOR_TABLE, GL_DEPTH_COMPONENT, 4, GL_RGBA, GL_FLOAT, GL_INVALID_ENUM},
        {GL_COLOR_TABLE, 3, 4, GL_RGBA, GL_FLOAT, GL_INVALID_ENUM},  // no component counts as formats
        {GL_COLOR_TABLE, GL_RGBA, 255, GL_RGBA, GL_FLOAT, GL_INVALID_VALUE},
        {GL_COLOR_TABLE, GL_RGBA, -4, GL_RGBA, GL_FLOAT, GL_INVALID_VALUE},
        {GL_COLOR_TABLE, GL_RGBA, 4, GL_RGBA, GL_BITMAP, GL_INVALID_ENUM},
        {GL_COLOR_TABLE, GL_RGBA, 4, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, GL_INVALID_ENUM},
        {GL_COLOR_TABLE, GL_RGBA, 16384, GL_RGBA, GL_FLOAT, GL_TABLE_TOO_LARGE},  // the client check
        {GL_PROXY_COLOR_TABLE, GL_RGBA, 16384, GL_RGBA, GL_FLOAT, GL_TABLE_TOO_LARGE},
        {GL_COLOR_TABLE, GL_RGBA, 4, GL_COLOR_INDEX, GL_FLOAT, GL_INVALID_ENUM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.target << " " << c.internal << " " << c.type);
        ImGl::ColorTable(c.target, c.internal, c.width, c.format, c.type, data.data());
        EXPECT_EQ(Error(), c.error);
        EXPECT_EQ(ImGl::TableInt(GL_COLOR_TABLE, GL_COLOR_TABLE_WIDTH), 4);
    }
    // A definition between Begin and End is refused. The error is read after End because
    // glGetError is itself not allowed inside the pair.
    PixelGl::Begin(GL_POINTS);
    ImGl::ColorTable(GL_COLOR_TABLE, GL_RGBA, 8, GL_RGBA, GL_FLOAT, data.data());
    PixelGl::End();
    EXPECT_EQ(Error(), GL_INVALID_OPERATION);
    EXPECT_EQ(ImGl::TableInt(GL_COLOR_TABLE, GL_COLOR_TABLE_WIDTH), 4);
}

TEST_F(ImagingTest, StorageAboveTheLimitEmptiesTheTable) {
    // Here the data is small but the table is not: 16384 RGBA entries are 65536 bytes from the
    // client, yet 16384 x 4 floats, or 262144 bytes, once stored. This failure comes later than
    // the argument checks, and the old table of 8192 entries is gone afterwards instead of being
    // kept.
    std::vector<uint8_t> data(4 * 16384, 1);
    // 8192 RGBA entries fit exactly.
    ImGl::ColorTable(GL_COLOR_TABLE, GL_RGBA, 8192, GL_RGBA, GL_FLOAT, std::vector<float>(4 * 8192).data());
    EXPECT_EQ(Error(), kNoError);
    EXPECT_EQ(ImGl::TableInt(GL_COLOR_TABLE, GL_COLOR_TABLE_WIDTH), 8192);
    // 16384 of them pass the client check as bytes but not the storage limit.
    ImGl::ColorTable(GL_COLOR_TABLE, GL_RGBA, 16384, GL_RGBA, GL_UNSIGNED_BYTE, data.data());
    EXPECT_EQ(Error(), GL_TABLE_TOO_LARGE);
    EXPECT_EQ(ImGl::TableInt(GL_COLOR_TABLE, GL_COLOR_TABLE_WIDTH), 0);
    EXPECT_EQ(ImGl::TableInt(GL_COLOR_TABLE, GL_COLOR_TABLE_FORMAT), 0);
    EXPECT_EQ(ImGl::TableInt(GL_COLOR_TABLE, GL_COLOR_TABLE_RED_SIZE), 0);
    // The proxy records no error and reads back width 0.
    ImGl::ColorTable(GL_PROXY_COLOR_TABLE, GL_RGBA, 16384, GL_RGBA, GL_UNSIGNED_BYTE, data.data());
    EXPECT_EQ(Error(), kNoError);
    EXPECT_EQ(ImGl::TableInt(GL_PROXY_COLOR_TABLE, GL_COLOR_TABLE_WIDTH), 0);
}

TEST_F(ImagingTest, AFailedTableAllocationLeavesAnEmptyTable) {
    const float data[4 * 4] = {0.1f, 0.2f, 0.3f, 0.4f};
    // The two FailAllocation calls bracket the definition alone, so the transfer further down runs
    // without a forced failure.
    GlRecordingBackEnd::FailAllocation(1);
    ImGl::ColorTable(GL_COLOR_TABLE, GL_RGBA, 4, GL_RGBA, GL_FLOAT, data);
    GlRecordingBackEnd::FailAllocation(0);
    EXPECT_EQ(Error(), GL_OUT_OF_MEMORY);
    EXPECT_EQ(ImGl::TableInt(GL_COLOR_TABLE, GL_COLOR_TABLE_WIDTH), 0);
    EXPECT_EQ(ImGl::TableInt(GL_COLOR_TABLE, GL_COLOR_TABLE_FORMAT), 0);
    // Enabled, the missing table changes nothing in a transfer.
    ImGl::Enable(GL_COLOR_TABLE);
    // These values lie in [0, 1] and are exact in binary, so neither clamping nor rounding can
    // alter them and the output can be compared byte for byte.
    const float in[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    float out[4];
    ASSERT_TRUE(Run(1, 1, in, out));
    EXPECT_EQ(0, std::memcmp(in, out, sizeof in));
}

TEST_F(ImagingTest, SubTablesReplaceTheirRangeOnly) {
    // Entry i holds i in all four components, so a value read back names the entry it came from.
    std::vector<uint8_t> table(256 * 4);
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 4; ++c) table[4 * i + c] = static_cast<uint8_t>(i);
    ImGl::ColorTable(GL_COLOR_TABLE, GL_RGBA, 256, GL_RGBA, GL_UNSIGNED_BYTE, table.data());
    // Ten zero entries from 250 would end at 260, past the 256 entries, so the whole call is
    // refused and not cut short; six end exactly at 256 and fit. INT_MAX with a count of 2 is
    // there because a 32-bit sum of start and count would overflow, and a range test on that sum
    // could let the call through.
    const uint8_t patch[10 * 4] = {};
    ImGl::ColorSubTable(GL_COLOR_TABLE, 250, 10, GL_RGBA, GL_UNSIGNED_BYTE, patch);
    EXPECT_EQ(Error(), GL_INVALID_VALUE);
    ImGl::ColorSubTable(GL_COLOR_TABLE, INT_MAX, 2, GL_RGBA, GL_UNSIGNED_BYTE, patch);
    EXPECT_EQ(Error(), GL_INVALID_VALUE);
    ImGl::ColorSubTable(GL_COLOR_TABLE, -1, 2, GL_RGBA, GL_UNSIGNED_BYTE, patch);
    EXPECT_EQ(Error(), GL_INVALID_VALUE);
    ImGl::ColorSubTable(GL_PROXY_COLOR_TABLE, 0, 2, GL_RGBA, GL_UNSIGNED_BYTE, patch);
    EXPECT_EQ(Error(), GL_INVALID_ENUM);
    ImGl::ColorSubTable(GL_COLOR_TABLE, 250, 6, GL_RGBA, GL_UNSIGNED_BYTE, patch);
    EXPECT_EQ(Error(), kNoError);
    // The fill value differs from the zeros expected at the end of the table, so a read that
    // writes nothing cannot pass.
    std::vector<uint8_t> back(256 * 4, 0xEE);
    ImGl::GetColorTable(GL_COLOR_TABLE, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
    for (int i = 0; i < 256; ++i) EXPECT_EQ(back[4 * i], i < 250 ? i : 0) << i;
    // A copy of a sub-table is held to the table's width too.
    ImGl::CopyColorSubTable(GL_COLOR_TABLE, 250, 0, 0, 10);
    EXPECT_EQ(Error(), GL_INVALID_VALUE);
    ImGl::CopyColorSubTable(GL_COLOR_TABLE, INT_MAX, 0, 0, INT_MAX);
    EXPECT_EQ(Error(), GL_INVALID_VALUE);
    // The full range is accepted, since a start of 0 and a count of 256 end exactly at the width.
    ImGl::CopyColorSubTable(GL_COLOR_TABLE, 0, 0, 0, 256);
    EXPECT_EQ(Error(), kNoError);
}

TEST_F(ImagingTest, TablesReadBackInEveryFormat) {
    // All eight values differ, so a swapped component or entry shows up in the comparison.
    const float entries[2 * 4] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f};
    ImGl::ColorTable(GL_COLOR_TABLE, GL_RGBA, 2, GL_RGBA, GL_FLOAT, entries);
    // Maps each output position to a component of the stored entry. Luminance comes from red
    // alone, not from a sum: entry 0 reads as 0.1, where adding red, green and blue would give
    // 0.6.
    struct Case {
        GLenum format;
        int n;
        int src[4];  // entry component of each output component
    };
    const Case cases[] = {
        {GL_RED, 1, {0}},          {GL_GREEN, 1, {1}},         {GL_BLUE, 1, {2}},
        {GL_ALPHA, 1, {3}},        {GL_RGB, 3, {0, 1, 2}},     {GL_RGBA, 4, {0, 1, 2, 3}},
        {GL_BGR, 3, {2, 1, 0}},    {GL_BGRA, 4, {2, 1, 0, 3}}, {GL_ABGR_EXT, 4, {3, 2, 1, 0}},
        {GL_LUMINANCE, 1, {0}},    {GL_LUMINANCE_ALPHA, 2, {0, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        float out[8];
        std::fill(std::begin(out), std::end(out), -1.0f);
        ImGl::GetColorTable(GL_COLOR_TABLE, c.format, GL_FLOAT, out);
        ASSERT_EQ(Error(), kNoError);
        for (int e = 0; e < 2; ++e)
            for (int k = 0; k < c.n; ++k) EXPECT_FLOAT_EQ(out[e * c.n + k], entries[e * 4 + c.src[k]]) << e << k;
        // The element just past the data must still hold the -1 fill, which catches a read that
        // writes too much. Four-component formats fill all 8 floats and leave no spare element to
        // look at, hence the condition.
        if (2 * c.n < 8) {
            EXPECT_EQ(out[2 * c.n], -1.0f);
        }
    }
    // An intensity table reads its one value into every component.
    const float one[2] = {0.25f, 0.75f};
    ImGl::ColorTable(GL_POST_CONVOLUTION_COLOR_TABLE, GL_INTENSITY, 2, GL_RED, GL_FLOAT, one);
    uint8_t bytes[8];
    ImGl::GetColorTable(GL_POST_CONVOLUTION_COLOR_TABLE, GL_RGBA, GL_UNSIGNED_BYTE, bytes);
    // Bytes are rounded to nearest: 0.25 x 255 = 63.75 gives 64 and 0.75 x 255 = 191.25 gives 191.
    // Bytes 3 and 7 are the alphas of the two entries, showing that intensity reaches alpha too.
    EXPECT_EQ(bytes[0], 64);
    EXPECT_EQ(bytes[3], 64);
    EXPECT_EQ(bytes[7], 191);
    // A table never defined writes nothing; a proxy cannot be read.
    float untouched[4] = {-1, -1, -1, -1};
    ImGl::GetColorTable(GL_POST_COLOR_MATRIX_COLOR_TABLE, GL_RGBA, GL_FLOAT, untouched);
    EXPECT_EQ(untouched[0], -1.0f);
    ImGl::GetColorTable(GL_PROXY_COLOR_TABLE, GL_RGBA, GL_FLOAT, untouched);
    EXPECT_EQ(Error(), GL_INVALID_ENUM);
    // A packed type is refused for a table read even though its four fields match GL_RGBA.
    // Convolution filters differ here: FilterErrors has a packed type that is accepted.
    ImGl::GetColorTable(GL_COLOR_TABLE, GL_RGBA, GL_UNSIGNED_INT_8_8_8_8, untouched);
    EXPECT_EQ(Error(), GL_INVALID_ENUM);
}

TEST_F(ImagingTest, ALuminanceTableOfTheLargestWidthMovesWhole) {
    // 32768 one-component entries: far more than one span of pixels.
    std::vector<uint8_t> table(32768);
    // The i / 256 term makes each block of 256 entries differ from the one before. With i * 7
    // alone the bytes would repeat every 256 entries, and a block copied to the wrong place would
    // go unnoticed; with it, entry 0 is 0 and entry 256 is 1.
    for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint8_t>(i * 7 + i / 256);
    ImGl::ColorTable(GL_COLOR_TABLE, GL_LUMINANCE, 32768, GL_LUMINANCE, GL_UNSIGNED_BYTE, table.data());
    ASSERT_EQ(Error(), kNoError);
    std::vector<uint8_t> back(32768, 0);
    ImGl::GetColorTable(GL_COLOR_TABLE, GL_LUMINANCE, GL_UNSIGNED_BYTE, back.data());
    EXPECT_EQ(back, table);
}

TEST_F(ImagingTest, TableParametersAreStoredButNotApplied) {
    const GLint two[4] = {2, 2, 2, 2};
    ImGl::ColorTableParameteriv(GL_COLOR_TABLE, GL_COLOR_TABLE_SCALE, two);
    GLfloat f[4] = {};
    ImGl::GetColorTableParameterfv(GL_COLOR_TABLE, GL_COLOR_TABLE_SCALE, f);
    EXPECT_EQ(f[0], 2.0f);
    const GLfloat half[4] = {0.5f, 0.5f, 0.5f, 1.5f};
    ImGl::ColorTableParameterfv(GL_COLOR_TABLE, GL_COLOR_TABLE_BIAS, half);
    GLint i[4] = {};
    ImGl::GetColorTableParameteriv(GL_COLOR_TABLE, GL_COLOR_TABLE_BIAS, i);
    // The integer query drops the fraction: 0.5 reads as 0 and 1.5 as 1, where rounding to nearest
    // would give 2 for the latter.
    EXPECT_EQ(i[0], 0);
    EXPECT_EQ(i[3], 1);
    // The entries are stored as given.
    const float entries[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    ImGl::ColorTable(GL_COLOR_TABLE, GL_RGBA, 1, GL_RGBA, GL_FLOAT, entries);
    float back[4];
    ImGl::GetColorTable(GL_COLOR_TABLE, GL_RGBA, GL_FLOAT, back);
    // With the scale of 2 and bias of 0.5 set above, an applied red would be 0.25 x 2 + 0.5 = 1.0;
    // the read must still give 0.25.
    EXPECT_EQ(back[0], 0.25f);
    // Proxies take no parameters but answer the other queries.
    ImGl::ColorTableParameterfv(GL_PROXY_COLOR_TABLE, GL_COLOR_TABLE_SCALE, half);
    EXPECT_EQ(Error(), GL_INVALID_ENUM);
    ImGl::GetColorTableParameterfv(GL_PROXY_COLOR_TABLE, GL_COLOR_TABLE_SCALE, f);
    EXPECT_EQ(Error(), GL_INVALID_ENUM);
    EXPECT_EQ(ImGl::TableInt(GL_PROXY_COLOR_TABLE, GL_COLOR_TABLE_WIDTH), 0);
    // The width can be queried through this family of calls but not set, so it is refused as a
    // parameter name. A null pointer with a valid name is a value error instead.
    ImGl::ColorTableParameterfv(GL_COLOR_TABLE, GL_COLOR_TABLE_WIDTH, half);
    EXPECT_EQ(Error(), GL_INVALID_ENUM);
    ImGl::ColorTableParameterfv(GL_COLOR_TABLE, GL_COLOR_TABLE_SCALE, nullptr);
    EXPECT_EQ(Error(), GL_INVALID_VALUE);
}

TEST_F(ImagingTest, CopiedTablesAreZeroAndEveryDefinitionMarksItsTable) {
    const GLenum targets[3] = {GL_COLOR_TABLE, GL_POST_CONVOLUTION_COLOR_TABLE, GL_POST_COLOR_MATRIX_COLOR_TABLE};
    // The softPixelDirty bit that belongs to each table, in the order of targets. The comparison
    // below is for equality, so a call that marked a second table as well would fail.
    const uint32_t bits[3] = {0x20, 0x40, 0x80};
    for (int t = 0; t < 3; ++t) {
        // Both masks are cleared on each pass so that the bits seen afterwards come from this one
        // call.
        P().softPixelDirty = 0;
        ctx->state.summary = 0;
        ImGl::CopyColorTable(targets[t], GL_RGB, 0, 0, 64);
        EXPECT_EQ(P().softPixelDirty, bits[t]);
        EXPECT_NE(ctx->state.summary & kDirtyPixelState, 0u);
        // Filled with -1 so that the zeros checked below must have been written by the read.
        std::vector<float> back(64 * 3, -1.0f);
        ImGl::GetColorTable(targets[t], GL_RGB, GL_FLOAT, back.data());
        for (float v : back) ASSERT_EQ(v, 0.0f);
    }
    P().softPixelDirty = 0;
    // Defining a proxy leaves the change bits alone, as no table used by a transfer has changed.
    // The null data pointer is enough because a proxy stores no entries.
    ImGl::ColorTable(GL_PROXY_COLOR_TABLE, GL_RGBA, 4, GL_RGBA, GL_FLOAT, nullptr);
    EXPECT_EQ(P().softPixelDirty, 0u);
    ImGl::CopyColorTable(GL_PROXY_COLOR_TABLE, GL_RGB, 0, 0, 4);
    EXPECT_EQ(Error(), GL_INVALID_ENUM);
}

TEST_F(ImagingTest, LookupsInsideATransferClampTheirIndex) {
    // A red ramp in which entry i is i / 255, with alpha 1 in every entry and green and blue left
    // at 0. An output red therefore tells which entry was used, and an output alpha of 1 from an
    // input of 0.2 shows that alpha was looked up too.
    std::vector<float> table(256 * 4);
    for (int i = 0; i < 256; ++i) {
        table[4 * i] = static_cast<float>(i) / 255.0f;
        table[4 * i + 3] = 1.0f;
    }
    ImGl::ColorTable(GL_COLOR_TABLE, GL_RGBA, 256, GL_RGBA, GL_FLOAT, table.data());
    ImGl::Enable(GL_COLOR_TABLE);
    // Signed sources are clamped by the transfer before the lookup; a float
    // outside [0, 1] reaches it through the post-convolution table after a
    // 1x1 filter that scales by 3 (values clamped to the table's ends).
    const float in[4 * 4] = {0.5f, 0.0f, 0.0f, 0.2f, -0.1f, 0, 0, 0, 2.0f, 0, 0, 0, NAN, 0, 0, 0};
    float out[4 * 4];
    // The second pixel's red of -0.1 must land on entry 0 and the third's 2.0 on entry 255. The
    // NaN pixel is there to show that the transfer completes; its result is not checked.
    ASSERT_TRUE(Run(4, 1, in, out));
    EXPECT_FLOAT_EQ(out[0], 128.0f / 255.0f);  // (int)(0.5 x 255 + 0.5) = 128
    EXPECT_FLOAT_EQ(out[3], 1.0f);
    EXPECT_FLOAT_EQ(out[4], 0.0f);
    EXPECT_FLOAT_EQ(out[8], 1.0f);
    // The first table is turned off so that the values below reach the filter as given and not as
    // table entries.
    ImGl::Disable(GL_COLOR_TABLE);
    ImGl::ColorTable(GL_POST_CONVOLUTION_COLOR_TABLE, GL_RGBA, 256, GL_RGBA, GL_FLOAT, table.data());
    ImGl::Enable(GL_POST_CONVOLUTION_COLOR_TABLE);
    const float three[4] = {3.0f, 3.0f, 3.0f, 3.0f};
    ImGl::ConvolutionFilter2D(GL_CONVOLUTION_2D, GL_RGBA, 1, 1, GL_RGBA, GL_FLOAT, three);
    ImGl::Enable(GL_CONVOLUTION_2D);
    const float src[4 * 3] = {0.5f, 0, 0, 0, -0.2f, 0, 0, 0, 0.1f, 0, 0, 0};
    ASSERT_TRUE(Run(3, 1, src, out));
    EXPECT_FLOAT_EQ(out[0], 1.0f);  // 1.5 clamps to the last entry
    EXPECT_FLOAT_EQ(out[4], 0.0f);
    EXPECT_FLOAT_EQ(out[8], 77.0f / 255.0f);  // (int)(0.3 x 255 + 0.5) = 77
    // The post-convolution table is looked up without a filter too (for a
    // texture-like destination), but not for the imaging set-ups' own
    // descriptors (destination dimensions 0).
    ImGl::Disable(GL_CONVOLUTION_2D);
    ASSERT_TRUE(Run(1, 1, src, out));
    EXPECT_FLOAT_EQ(out[0], 128.0f / 255.0f);
    // The last argument is the number of destination dimensions. The same pixel gives 128 / 255,
    // about 0.502, when the table is used and exactly 0.5 when it is skipped, so the two paths can
    // be told apart.
    ASSERT_TRUE(Run(1, 1, src, out, 0));
    EXPECT_FLOAT_EQ(out[0], 0.5f);
}

TEST_F(ImagingTest, EachTableFormatLooksUpItsComponents) {
    // With two entries, an input of 0 selects the first and 1 the second, so red and blue read
    // entry 0 while green and alpha read entry 1. For GL_RGBA that gives 0.1, 0.6, 0.3, 0.8.
    // Components the table's format lacks pass through unchanged: an alpha table leaves 0, 1, 0 in
    // the colours, and a luminance table leaves alpha at 1.
    struct Case {
        GLenum internal, format;
        std::vector<float> entries;  // two entries
        float expect[4];             // for input (0.0, 1.0, 0.0, 1.0)
    };
    const Case cases[] = {
        {GL_ALPHA, GL_ALPHA, {0.3f, 0.6f}, {0.0f, 1.0f, 0.0f, 0.6f}},
        {GL_LUMINANCE, GL_LUMINANCE, {0.3f, 0.6f}, {0.3f, 0.6f, 0.3f, 1.0f}},
        {GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA, {0.3f, 0.1f, 0.6f, 0.2f}, {0.3f, 0.6f, 0.3f, 0.2f}},
        {GL_INTENSITY, GL_RED, {0.3f, 0.6f}, {0.3f, 0.6f, 0.3f, 0.6f}},
        {GL_RGB, GL_RGB, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f}, {0.1f, 0.5f, 0.3f, 1.0f}},
        {GL_RGBA, GL_RGBA, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f}, {0.1f, 0.6f, 0.3f, 0.8f}},
    };
    ImGl::Enable(GL_COLOR_TABLE);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.internal);
        ImGl::ColorTable(GL_COLOR_TABLE, c.internal, 2, c.format, GL_FLOAT, c.entries.data());
        const float in[4] = {0.0f, 1.0f, 0.0f, 1.0f};
        float out[4];
        ASSERT_TRUE(Run(1, 1, in, out));
        for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(out[k], c.expect[k]) << k;
    }
}

// ---- histogram and minmax ----

TEST_F(ImagingTest, HistogramBinsCountByTheirFormat) {
    // Four bins give the index (int)(v x 3 + 0.5), the luminance counter taking v from red. Each
    // pixel adds one count, so the six pixels below must account for a total of 6.
    ImGl::Histogram(GL_HISTOGRAM, 4, GL_LUMINANCE, kFalse);
    ImGl::Enable(GL_HISTOGRAM);
    const float in[6 * 4] = {0.0f, 0, 0, 1, 0.2f, 0, 0, 1, 0.5f, 0, 0, 1,
                             1.0f, 0, 0, 1, 7.0f, 0, 0, 1, -3.0f, 0, 0, 1};
    float out[6 * 4];
    // Float sources are clamped first; 7 and -3 count at the ends either way.
    ASSERT_TRUE(Run(6, 1, in, out));
    EXPECT_FLOAT_EQ(out[4], 0.2f);  // not a sink: the pixels go on
    GLuint counts[4] = {};
    ImGl::GetHistogram(GL_HISTOGRAM, kFalse, GL_LUMINANCE, GL_UNSIGNED_INT, counts);
    ASSERT_EQ(Error(), kNoError);
    EXPECT_EQ(counts[0], 2u);  // 0.0 and -3.0
    EXPECT_EQ(counts[1], 1u);  // (int)(0.6 + 0.5) = 1
    EXPECT_EQ(counts[2], 1u);  // (int)(1.5 + 0.5) = 2
    EXPECT_EQ(counts[3], 2u);  // 1.0 and 7.0
    // An RGBA histogram interleaves its counters; a read with reset clears
    // them.
    ImGl::Histogram(GL_HISTOGRAM, 2, GL_RGBA8, kFalse);
    const float px[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    ASSERT_TRUE(Run(1, 1, px, out));
    GLushort rgba[8] = {};
    ImGl::GetHistogram(GL_HISTOGRAM, kTrue, GL_RGBA, GL_UNSIGNED_SHORT, rgba);
    // Bin 0 comes first with its four counters, then bin 1. Red and blue are 0 and count in bin 0,
    // green and alpha are 1 and count in bin 1. Counts are returned as plain numbers, not scaled
    // to the range of the type: one hit reads as 1 in an unsigned short.
    const GLushort expect[8] = {1, 0, 1, 0, 0, 1, 0, 1};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(rgba[i], expect[i]) << i;
    ImGl::GetHistogram(GL_HISTOGRAM, kFalse, GL_RGBA, GL_UNSIGNED_SHORT, rgba);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(rgba[i], 0) << i;
}

TEST_F(ImagingTest, SinksEndTheTransfer) {
    // The histogram comes before minmax in the transfer, so its sink flag alone is enough to stop
    // the pixels from reaching either minmax or the destination. Alpha 0.75 falls in bin
    // (int)(0.75 x 1 + 0.5) = 1.
    ImGl::Histogram(GL_HISTOGRAM, 2, GL_ALPHA, kTrue);
    ImGl::Minmax(GL_MINMAX, GL_ALPHA, kFalse);
    ImGl::Enable(GL_HISTOGRAM);
    ImGl::Enable(GL_MINMAX);
    const float in[4] = {0.5f, 0.5f, 0.5f, 0.75f};
    float out[4] = {-1, -1, -1, -1};
    ASSERT_TRUE(Run(1, 1, in, out));
    EXPECT_EQ(out[0], -1.0f);  // nothing reached the destination
    GLuint counts[2] = {};
    ImGl::GetHistogram(GL_HISTOGRAM, kFalse, GL_ALPHA, GL_UNSIGNED_INT, counts);
    EXPECT_EQ(counts[1], 1u);
    // The histogram's sink also held the minmax stage back.
    float mm[2] = {};
    ImGl::GetMinmax(GL_MINMAX, kFalse, GL_ALPHA, GL_FLOAT, mm);
    // These are the starting values set by glMinmax, reversed so that the first pixel to arrive
    // replaces both.
    EXPECT_EQ(mm[0], FLT_MAX);
    EXPECT_EQ(mm[1], -FLT_MAX);
    // A minmax sink alone: the values change, nothing is written.
    ImGl::Disable(GL_HISTOGRAM);
    ImGl::Minmax(GL_MINMAX, GL_ALPHA, kTrue);
    ASSERT_TRUE(Run(1, 1, in, out));
    EXPECT_EQ(out[0], -1.0f);
    ImGl::GetMinmax(GL_MINMAX, kFalse, GL_ALPHA, GL_FLOAT, mm);
    EXPECT_EQ(mm[0], 0.75f);
    EXPECT_EQ(mm[1], 0.75f);
}

TEST_F(ImagingTest, MinmaxKeepsMinimaThenMaximaAndResetsToTheLargestFloats) {
    // Before any glMinmax the values are 0.
    for (float v : Imaging(ctx).minmax.values) EXPECT_EQ(v, 0.0f);
    ImGl::Minmax(GL_MINMAX, GL_RGB, kFalse);
    // A reference into the context, not a copy, so the checks below see later changes without a
    // query.
    const GlMinmax& m = Imaging(ctx).minmax;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(m.values[i], FLT_MAX);
        EXPECT_EQ(m.values[3 + i], -FLT_MAX);
    }
    // An RGB minmax uses six values, three minima and then three maxima; the element after them
    // keeps its initial 0.
    EXPECT_EQ(m.values[6], 0.0f);
    ImGl::Enable(GL_MINMAX);
    // Red runs 0.1, 0.4, NaN, green 0.9, 0.2, 0.3 and blue 0.5, 0.6, 0.7. The NaN affects red
    // alone: the same pixel's blue of 0.7 still becomes the maximum. The zero alphas are ignored
    // because the format is RGB.
    const float in[3 * 4] = {0.1f, 0.9f, 0.5f, 0.0f, 0.4f, 0.2f, 0.6f, 0, NAN, 0.3f, 0.7f, 0};
    float out[3 * 4];
    ASSERT_TRUE(Run(3, 1, in, out, 2));
    float mm[6];
    ImGl::GetMinmax(GL_MINMAX, kTrue, GL_RGB, GL_FLOAT, mm);
    const float expect[6] = {0.1f, 0.2f, 0.5f, 0.4f, 0.9f, 0.7f};  // a NaN changes neither
    for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(mm[i], expect[i]) << i;
    // The read reset the values.
    EXPECT_EQ(m.values[0], FLT_MAX);
    // GL_UNSIGNED_SHORT_5_6_5 holds three fields, so pairing it with the four-component GL_RGBA is
    // an operation error and not an enum error.
    ImGl::GetMinmax(GL_MINMAX, kFalse, GL_RGBA, GL_UNSIGNED_SHORT_5_6_5, mm);
    EXPECT_EQ(Error(), GL_INVALID_OPERATION);
    ImGl::GetMinmax(GL_HISTOGRAM, kFalse, GL_RGBA, GL_FLOAT, mm);
    EXPECT_EQ(Error(), GL_INVALID_ENUM);
}

TEST_F(ImagingTest, StatisticsDefinitionsAndTheirQueries) {
    // Sizes report the 32-bit counters, not the precision named in the format:
    // GL_LUMINANCE8_ALPHA8 gives 32 for luminance and alpha and 0 for red.
    ImGl::Histogram(GL_HISTOGRAM, 64, GL_LUMINANCE8_ALPHA8, kTrue);
    EXPECT_EQ(ImGl::HistogramInt(GL_HISTOGRAM, GL_HISTOGRAM_WIDTH), 64);
    EXPECT_EQ(ImGl::HistogramInt(GL_HISTOGRAM, GL_HISTOGRAM_FORMAT), static_cast<GLint>(GL_LUMINANCE8_ALPHA8));
    EXPECT_EQ(ImGl::HistogramInt(GL_HISTOGRAM, GL_HISTOGRAM_RED_SIZE), 0);
    EXPECT_EQ(ImGl::HistogramInt(GL_HISTOGRAM, GL_HISTOGRAM_ALPHA_SIZE), 32);
    EXPECT_EQ(ImGl::HistogramInt(GL_HISTOGRAM, GL_HISTOGRAM_LUMINANCE_SIZE), 32);
    EXPECT_EQ(ImGl::HistogramInt(GL_HISTOGRAM, GL_HISTOGRAM_SINK), 1);
    GLfloat f = 0;
    ImGl::GetHistogramParameterfv(GL_HISTOGRAM, GL_HISTOGRAM_WIDTH, &f);
    EXPECT_EQ(f, 64.0f);
    EXPECT_EQ(ImGl::HistogramInt(GL_HISTOGRAM, GL_MINMAX_FORMAT), 0);
    EXPECT_EQ(Error(), GL_INVALID_ENUM);
    // The largest widths: 8192 RGBA, 32768 luminance; one more is too large.
    ImGl::Histogram(GL_PROXY_HISTOGRAM, 8192, GL_RGBA, kFalse);
    // Both maximum widths come to the same storage with 32-bit counters: 8192 x 4 x 4 bytes and
    // 32768 x 1 x 4 bytes are each 131072 bytes. As with colour tables, a proxy that is too large
    // reads back width 0 without an error, while the real target raises one and loses its old
    // definition.
    EXPECT_EQ(ImGl::HistogramInt(GL_PROXY_HISTOGRAM, GL_HISTOGRAM_WIDTH), 8192);
    ImGl::Histogram(GL_PROXY_HISTOGRAM, 16384, GL_RGBA, kFalse);
    EXPECT_EQ(Error(), kNoError);
    EXPECT_EQ(ImGl::HistogramInt(GL_PROXY_HISTOGRAM, GL_HISTOGRAM_WIDTH), 0);
    ImGl::Histogram(GL_HISTOGRAM, 32768, GL_LUMINANCE, kFalse);
    EXPECT_EQ(ImGl::HistogramInt(GL_HISTOGRAM, GL_HISTOGRAM_WIDTH), 32768);
    ImGl::Histogram(GL_HISTOGRAM, 65536, GL_LUMINANCE, kFalse);
    EXPECT_EQ(Error(), GL_TABLE_TOO_LARGE);
    EXPECT_EQ(ImGl::HistogramInt(GL_HISTOGRAM, GL_HISTOGRAM_WIDTH), 0);
    EXPECT_EQ(ImGl::HistogramInt(GL_HISTOGRAM, GL_HISTOGRAM_FORMAT), 0);
    struct Bad {
        GLenum target;
        GLsizei width;
        GLenum internal, error;
    };
    // Intensity is a valid colour table format but not a histogram one, and a width of 3 fails
    // because it is not a power of two.
    const Bad bad[] = {{GL_MINMAX, 4, GL_RGBA, GL_INVALID_ENUM},
                       {GL_HISTOGRAM, 4, GL_INTENSITY, GL_INVALID_ENUM},
                       {GL_HISTOGRAM, 3, GL_RGBA, GL_INVALID_VALUE},
                       {GL_HISTOGRAM, -2, GL_RGBA, GL_INVALID_VALUE}};
    for (const Bad& b : bad) {
        ImGl::Histogram(b.target, b.width, b.internal, kFalse);
        EXPECT_EQ(Error(), b.error);
    }
    ImGl::Minmax(GL_MINMAX, GL_LUMINANCE16, kTrue);
    GLint v = 0;
    ImGl::GetMinmaxParameteriv(GL_MINMAX, GL_MINMAX_FORMAT, &v);
    EXPECT_EQ(v, static_cast<GLint>(GL_LUMINANCE16));
    ImGl::GetMinmaxParameterfv(GL_MINMAX, GL_MINMAX_SINK, &f);
    EXPECT_EQ(f, 1.0f);
    ImGl::Minmax(GL_MINMAX, GL_INTENSITY8, kFalse);
    EXPECT_EQ(Error(), GL_INVALID_ENUM);
    ImGl::Minmax(GL_HISTOGRAM, GL_RGBA, kFalse);
    EXPECT_EQ(Error(), GL_INVALID_ENUM);
    ImGl::ResetHistogram(GL_PROXY_HISTOGRAM);
    EXPECT_EQ(Error(), GL_INVALID_ENUM);
    ImGl::ResetMinmax(GL_HISTOGRAM);
    EXPECT_EQ(Error(), GL_INVALID_ENUM);
}

TEST_F(ImagingTest, StatisticsCallsSetTheirOwnChangeBits) {
    // The calls are plain function pointers, which the lambdas convert to because they capture
    // nothing.
    struct Case {
        void (*call)();
        uint32_t bit;
    };
    const Case cases[] = {
        {[] { ImGl::Histogram(GL_HISTOGRAM, 4, GL_RGB, kFalse); }, 0x800},
        {[] { ImGl::ResetHistogram(GL_HISTOGRAM); }, 0x800},
        {[] { ImGl::Minmax(GL_MINMAX, GL_RGB, kFalse); }, 0x1000},
        {[] { ImGl::ResetMinmax(GL_MINMAX); }, 0x1000},  // the minmax bit, not the histogram's
        {[] { ImGl::Histogram(GL_PROXY_HISTOGRAM, 4, GL_RGB, kFalse); }, 0},
    };
    // The order of the cases matters little for the bits, as the mask is cleared before each call,
    // but it means both resets act on an object that has just been defined.
    for (const Case& c : cases) {
        P().softPixelDirty = 0;
        c.call();
        EXPECT_EQ(P().softPixelDirty, c.bit);
    }
}

TEST_F(ImagingTest, AFailedCounterAllocationLeavesNoHistogram) {
    GlRecordingBackEnd::FailAllocation(1);
    ImGl::Histogram(GL_HISTOGRAM, 16, GL_RGBA, kFalse);
    GlRecordingBackEnd::FailAllocation(0);
    EXPECT_EQ(Error(), GL_OUT_OF_MEMORY);
    EXPECT_EQ(ImGl::HistogramInt(GL_HISTOGRAM, GL_HISTOGRAM_WIDTH), 0);
    ImGl::Enable(GL_HISTOGRAM);
    const float in[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    float out[4];
    ASSERT_TRUE(Run(1, 1, in, out));
    EXPECT_FLOAT_EQ(out[0], 0.5f);
    // Filled with 9 to show that the read writes nothing when there are no counters, even with
    // reset requested. The transfer before it must likewise pass the pixel on unchanged although
    // the histogram is enabled.
    GLuint counts[4] = {9, 9, 9, 9};
    ImGl::GetHistogram(GL_HISTOGRAM, kTrue, GL_RGBA, GL_UNSIGNED_INT, counts);
    EXPECT_EQ(counts[0], 9u);
}

// ---- convolution filters ----

TEST_F(ImagingTest, FilterDefinitionsAndTheirQueries) {
    // The weights run from -4 to 22, far outside [0, 1], and are whole numbers, so an exact
    // comparison after the read shows that filters are stored without clamping.
    std::vector<float> k(9 * 3);
    for (size_t i = 0; i < k.size(); ++i) k[i] = static_cast<float>(i) - 4.0f;
    ImGl::ConvolutionFilter2D(GL_CONVOLUTION_2D, GL_RGB, 3, 3, GL_RGB, GL_FLOAT, k.data());
    EXPECT_EQ(ImGl::FilterInt(GL_CONVOLUTION_2D, GL_CONVOLUTION_FORMAT), static_cast<GLint>(GL_RGB));
    EXPECT_EQ(ImGl::FilterInt(GL_CONVOLUTION_2D, GL_CONVOLUTION_WIDTH), 3);
    EXPECT_EQ(ImGl::FilterInt(GL_CONVOLUTION_2D, GL_CONVOLUTION_HEIGHT), 3);
    std::vector<float> back(9 * 3, 0.0f);
    ImGl::GetConvolutionFilter(GL_CONVOLUTION_2D, GL_RGB, GL_FLOAT, back.data());
    EXPECT_EQ(back, k);  // nothing clamped
    // A filter reports the base format, GL_RGB for a requested GL_RGB8. Colour tables, histograms
    // and minmax return the sized name instead.
    ImGl::ConvolutionFilter2D(GL_CONVOLUTION_2D, GL_RGB8, 5, 1, GL_RGB, GL_FLOAT, k.data());
    EXPECT_EQ(ImGl::FilterInt(GL_CONVOLUTION_2D, GL_CONVOLUTION_FORMAT), static_cast<GLint>(GL_RGB));
    EXPECT_EQ(ImGl::FilterInt(GL_CONVOLUTION_1D, GL_MAX_CONVOLUTION_HEIGHT), 0);
    EXPECT_EQ(ImGl::FilterInt(GL_CONVOLUTION_1D, GL_MAX_CONVOLUTION_WIDTH), 65535);
    EXPECT_EQ(ImGl::FilterInt(GL_SEPARABLE_2D, GL_MAX_CONVOLUTION_HEIGHT), 65535);
    EXPECT_EQ(ImGl::FilterInt(GL_CONVOLUTION_1D, GL_CONVOLUTION_BORDER_MODE), static_cast<GLint>(GL_REDUCE));
    // Separable: the row and the column come back apart.
    const float row[3] = {0.1f, 0.2f, 0.3f}, column[5] = {1, 2, 3, 4, 5};
    ImGl::SeparableFilter2D(GL_SEPARABLE_2D, GL_LUMINANCE, 3, 5, GL_LUMINANCE, GL_FLOAT, row, column);
    // Each array has one element more than the filter it receives, and that spare element must
    // keep its -1.
    float r[4] = {-1, -1, -1, -1}, c[6] = {-1, -1, -1, -1, -1, -1};
    ImGl::GetSeparableFilter(GL_SEPARABLE_2D, GL_LUMINANCE, GL_FLOAT, r, c, nullptr);
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(r[i], row[i]);
    EXPECT_EQ(r[3], -1.0f);
    for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(c[i], column[i]);
    EXPECT_EQ(c[5], -1.0f);
    // A copy leaves a zero filter of its size.
    ImGl::CopyConvolutionFilter2D(GL_CONVOLUTION_2D, GL_RGBA, 0, 0, 2, 2);
    float z[16];
    std::fill(std::begin(z), std::end(z), -1.0f);
    ImGl::GetConvolutionFilter(GL_CONVOLUTION_2D, GL_RGBA, GL_FLOAT, z);
    for (float v : z) EXPECT_EQ(v, 0.0f);
    // GL holds on to the first error until it is read, so this one check covers every call in the
    // test.
    EXPECT_EQ(Error(), kNoError);
}

TEST_F(ImagingTest, FilterErrors) {
    const float k[4 * 4] = {};
    struct Case {
        GLenum target;
        GLsizei w, h;
        GLenum internal, format, type, error;
    };
    // 65536 is one above the maximum of 65535 that the queries report. Packed types must match the
    // format's component count, so 5_6_5 with GL_RGBA and 8_8_8_8 with GL_RGB are operation
    // errors. The last case is valid, and its five packed pixels take 20 bytes of k.
    const Case cases[] = {
        {GL_CONVOLUTION_2D, -1, 1, GL_RGBA, GL_RGBA, GL_FLOAT, GL_INVALID_VALUE},
        {GL_CONVOLUTION_2D, 65536, 1, GL_RGBA, GL_RGBA, GL_FLOAT, GL_INVALID_VALUE},
        {GL_CONVOLUTION_2D, 1, 65536, GL_RGBA, GL_RGBA, GL_FLOAT, GL_INVALID_VALUE},
        {GL_CONVOLUTION_2D, 1, 1, GL_COLOR_INDEX, GL_RGBA, GL_FLOAT, GL_INVALID_ENUM},
        {GL_CONVOLUTION_2D, 1, 1, GL_RGBA, GL_COLOR_INDEX, GL_FLOAT, GL_INVALID_ENUM},
        {GL_CONVOLUTION_2D, 1, 1, GL_RGBA, GL_RGBA, GL_UNSIGNED_SHORT_5_6_5, GL_INVALID_OPERATION},
        {GL_CONVOLUTION_2D, 1, 1, GL_RGBA, GL_RGB, GL_UNSIGNED_INT_8_8_8_8, GL_INVALID_OPERATION},
        {GL_CONVOLUTION_2D, 1, 1, GL_RGBA, GL_RGBA, GL_BITMAP, GL_INVALID_ENUM},
        {GL_CONVOLUTION_2D, 5, 1, GL_RGBA, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, GL_NO_ERROR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " " << c.h << std::hex << " " << c.internal << " " << c.type);
        ImGl::ConvolutionFilter2D(c.target, c.internal, c.w, c.h, c.format, c.type, k);
        EXPECT_EQ(Error(), c.error);
    }
    ImGl::ConvolutionFilter1D(GL_CONVOLUTION_2D, GL_RGBA, 1, GL_RGBA, GL_FLOAT, k);
    EXPECT_EQ(Error(), GL_INVALID_ENUM);
    ImGl::GetConvolutionFilter(GL_SEPARABLE_2D, GL_RGBA, GL_FLOAT, nullptr);
    EXPECT_EQ(Error(), GL_INVALID_ENUM);
    ImGl::ConvolutionParameteri(GL_CONVOLUTION_2D, GL_CONVOLUTION_FILTER_SCALE, 2);
    EXPECT_EQ(Error(), GL_INVALID_ENUM);
    ImGl::ConvolutionParameteri(GL_CONVOLUTION_2D, GL_CONVOLUTION_BORDER_MODE, GL_REPLICATE_BORDER + 1);
    EXPECT_EQ(Error(), GL_INVALID_ENUM);
    // The float parameter is truncated: GL_CONSTANT_BORDER is 33105, and 33105.7 must select it,
    // where rounding would give 33106.
    ImGl::ConvolutionParameterf(GL_CONVOLUTION_2D, GL_CONVOLUTION_BORDER_MODE, 33105.7f);
    EXPECT_EQ(Error(), kNoError);
    EXPECT_EQ(ImGl::FilterInt(GL_CONVOLUTION_2D, GL_CONVOLUTION_BORDER_MODE), static_cast<GLint>(GL_CONSTANT_BORDER));
    // The null pointer is checked before the target: GL_HISTOGRAM is a wrong target in these
    // calls, yet the result is a value error. With a real pointer, the same target further down
    // gives the enum error.
    ImGl::ConvolutionParameteriv(GL_HISTOGRAM, GL_CONVOLUTION_BORDER_MODE, nullptr);
    EXPECT_EQ(Error(), GL_INVALID_VALUE);
    ImGl::GetConvolutionParameteriv(GL_HISTOGRAM, GL_CONVOLUTION_WIDTH, nullptr);
    EXPECT_EQ(Error(), GL_INVALID_VALUE);
    GLint v;
    ImGl::GetConvolutionParameteriv(GL_HISTOGRAM, GL_CONVOLUTION_WIDTH, &v);
    EXPECT_EQ(Error(), GL_INVALID_ENUM);
    PixelGl::Begin(GL_POINTS);
    ImGl::ConvolutionFilter2D(GL_CONVOLUTION_2D, GL_RGBA, 1, 1, GL_RGBA, GL_FLOAT, k);
    PixelGl::End();
    EXPECT_EQ(Error(), GL_INVALID_OPERATION);
}

TEST_F(ImagingTest, BorderColourIntegersMapOntoMinusOneToOne) {
    // A colour integer c becomes (2c + 1) / (2^32 - 1). The largest integer gives 1, INT_MIN gives
    // -1, and 0 gives 1 / 4294967295, about 2.3e-10 and not zero, which is why the second check
    // needs a tolerance.
    const GLint c[4] = {2147483647, 0, INT_MIN, 0};
    ImGl::ConvolutionParameteriv(GL_CONVOLUTION_2D, GL_CONVOLUTION_BORDER_COLOR, c);
    GLfloat f[4];
    ImGl::GetConvolutionParameterfv(GL_CONVOLUTION_2D, GL_CONVOLUTION_BORDER_COLOR, f);
    EXPECT_FLOAT_EQ(f[0], 1.0f);
    EXPECT_NEAR(f[1], 2.3e-10f, 1e-11f);
    EXPECT_FLOAT_EQ(f[2], -1.0f);
    GLint i[4];
    ImGl::GetConvolutionParameteriv(GL_CONVOLUTION_2D, GL_CONVOLUTION_BORDER_COLOR, i);
    // The integer query returns the stored float cut to a whole number and does not map it back to
    // the full integer range, so 1.0 reads as 1 and not as 2147483647.
    EXPECT_EQ(i[0], 1);
    EXPECT_EQ(i[1], 0);
    EXPECT_EQ(i[2], -1);
    // Unlike the border colour, a filter scale given as integers is converted by value, so 5
    // becomes 5.0.
    const GLint scale[4] = {2, 3, 4, 5};
    ImGl::ConvolutionParameteriv(GL_SEPARABLE_2D, GL_CONVOLUTION_FILTER_SCALE, scale);
    ImGl::GetConvolutionParameterfv(GL_SEPARABLE_2D, GL_CONVOLUTION_FILTER_SCALE, f);
    EXPECT_EQ(f[3], 5.0f);
}

TEST_F(ImagingTest, AFilterThatCannotBeStoredKeepsItsSizeButNoStorage) {
    const float k[4 * 9] = {};
    P().softPixelDirty = 0;
    GlRecordingBackEnd::FailAllocation(1);
    ImGl::ConvolutionFilter2D(GL_CONVOLUTION_2D, GL_RGBA, 3, 3, GL_RGBA, GL_FLOAT, k);
    GlRecordingBackEnd::FailAllocation(0);
    EXPECT_EQ(Error(), GL_OUT_OF_MEMORY);
    EXPECT_EQ(P().softPixelDirty, 0x200u);  // marked whether or not it succeeded
    // The size outlives the failure here, whereas a table or histogram whose allocation fails
    // reads back width 0. A nonzero width is therefore no proof that a filter has storage.
    EXPECT_EQ(ImGl::FilterInt(GL_CONVOLUTION_2D, GL_CONVOLUTION_WIDTH), 3);
    EXPECT_EQ(Imaging(ctx).filters[kFilter2D].storage, nullptr);
    // Nothing convolves with it, and a read writes nothing.
    ImGl::Enable(GL_CONVOLUTION_2D);
    const float in[4] = {0.5f, 0.25f, 0.125f, 1.0f};
    float out[4];
    ASSERT_TRUE(Run(1, 1, in, out));
    EXPECT_EQ(0, std::memcmp(in, out, sizeof in));
    float back[4] = {-1, -1, -1, -1};
    ImGl::GetConvolutionFilter(GL_CONVOLUTION_2D, GL_RGBA, GL_FLOAT, back);
    EXPECT_EQ(back[0], -1.0f);
}

// ---- the whole path ----

TEST_F(ImagingTest, ATransferWithAColourTableAndConvolutionMatchesTheRulesAppliedByHand) {
    // Bytes in, a colour table that inverts red, a 3x1 box on red in
    // replicate mode, a post-convolution table that squares green, bytes
    // out: each step worked out here.
    std::vector<float> invert(256 * 4), square(256 * 4);
    for (int i = 0; i < 256; ++i) {
        const float v = static_cast<float>(i) / 255.0f;
        invert[4 * i] = 1.0f - v;
        invert[4 * i + 1] = v;
        invert[4 * i + 2] = v;
        invert[4 * i + 3] = v;
        square[4 * i] = v;
        square[4 * i + 1] = v * v;
        square[4 * i + 2] = v;
        square[4 * i + 3] = v;
    }
    ImGl::ColorTable(GL_COLOR_TABLE, GL_RGBA, 256, GL_RGBA, GL_FLOAT, invert.data());
    ImGl::ColorTable(GL_POST_CONVOLUTION_COLOR_TABLE, GL_RGBA, 256, GL_RGBA, GL_FLOAT, square.data());
    // Red averages three pixels; green and alpha take the centre tap only.
    const float box[3 * 4] = {1.0f / 3, 0, 0, 0, 1.0f / 3, 1, 0, 1, 1.0f / 3, 0, 0, 0};
    ImGl::ConvolutionFilter2D(GL_CONVOLUTION_2D, GL_RGBA, 3, 1, GL_RGBA, GL_FLOAT, box);
    // The border mode belongs to the filter target. The default, GL_REDUCE, would make the output
    // narrower than the three pixels checked below; replicate keeps all three.
    ImGl::ConvolutionParameteri(GL_CONVOLUTION_2D, GL_CONVOLUTION_BORDER_MODE, GL_REPLICATE_BORDER);
    for (GLenum e : {GL_COLOR_TABLE, GL_CONVOLUTION_2D, GL_POST_CONVOLUTION_COLOR_TABLE}) ImGl::Enable(e);
    ASSERT_EQ(Error(), kNoError);
    // Red is 0, 51, 255, which the inverting table turns into 1, 0.8, 0. With edges replicated the
    // averages are 2.8 / 3, 1.8 / 3 and 0.8 / 3, which give the bytes 238, 153 and 68. Green is
    // 255, 128, 0 and comes out squared as 255, 64 and 0.
    const uint8_t src[3 * 4] = {0, 255, 0, 255, 51, 128, 0, 255, 255, 0, 0, 255};
    uint8_t dst[3 * 4] = {};
    // The descriptor is set up by hand because this test needs bytes at both ends. It has to be
    // reset first, then given its source and destination, before the transfer runs.
    __glResetPixelOpDesc(desc);
    ASSERT_TRUE(__glInitImageSource(ctx, desc, 3, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, src));
    ASSERT_TRUE(__glInitImageDest(ctx, desc, GL_RGBA, GL_UNSIGNED_BYTE, dst));
    desc->dstDimensions = 2;
    ASSERT_TRUE(__glRunImageTransfer(ctx, desc, 1));
    // lookup turns a component into a table index and byte turns one into an output byte. Both
    // clamp to [0, 1] and round to nearest in the same way; index and byte coincide because the
    // tables have 256 entries.
    auto lookup = [](float c) { return static_cast<int>(std::min(std::max(c, 0.0f), 1.0f) * 255.0f + 0.5f); };
    auto byte = [](float c) { return static_cast<uint8_t>(std::min(std::max(c, 0.0f), 1.0f) * 255.0f + 0.5f); };
    float red[3], green[3];
    for (int x = 0; x < 3; ++x) {
        red[x] = invert[4 * lookup(src[4 * x] / 255.0f)];
        green[x] = invert[4 * lookup(src[4 * x + 1] / 255.0f) + 1];
    }
    for (int x = 0; x < 3; ++x) {
        // Repeating the edge pixel is done by holding the neighbour's index to 0 and 2, which is
        // what replicate mode means for a filter three wide.
        const float r = (red[x > 0 ? x - 1 : 0] + red[x] + red[x < 2 ? x + 1 : 2]) / 3.0f;
        const float rOut = square[4 * lookup(r)], gOut = square[4 * lookup(green[x]) + 1];
        // Red is allowed to differ by 1 because summing the three thirds in another order can
        // round to the neighbouring entry. Green takes a single tap of weight 1, so it has to
        // match exactly.
        EXPECT_NEAR(dst[4 * x], byte(rOut), 1) << x;
        EXPECT_EQ(dst[4 * x + 1], byte(gOut)) << x;
        EXPECT_EQ(dst[4 * x + 2], 0) << x;  // blue's taps are all 0
        EXPECT_EQ(dst[4 * x + 3], 255) << x;
    }
}

}  // namespace
}  // namespace nivra_test
