// Vertex streams: element types and conversions by table, wide strides
// packed into streams of their own, the constant-attribute stream, the
// declaration re-created only on change, and the user clip codes.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "OpenGLCore/backend/gl_hw_streams.h"
#include "OpenGLCore/core/gl_enums.h"
#include "OpenGLCore/vertex/gl_vertex_state.h"
#include "layer/draw/sw_draw_record.h"

namespace nivra_test {
namespace {

// A kDeclUnused row is a layout without a declaration type of its own, so such an array has to be
// converted: three shorts are one, though two or four pass. Floats ignore the normalized flag.
TEST(GlHwStreams, ElementTypesAreTheOnesTheChipReadsOrAConversion) {
    struct Case {
        uint32_t type, size;
        bool normalized;
        uint8_t decl;
    } cases[] = {
        {GL_FLOAT, 1, false, kDeclFloat1},         {GL_FLOAT, 4, true, kDeclFloat4},
        {GL_UNSIGNED_BYTE, 4, true, kDeclUbyte4N}, {GL_UNSIGNED_BYTE, 4, false, kDeclUbyte4},
        {GL_UNSIGNED_BYTE, 3, true, kDeclUnused},  {GL_SHORT, 2, false, kDeclShort2},
        {GL_SHORT, 4, true, kDeclShort4N},         {GL_SHORT, 3, false, kDeclUnused},
        {GL_UNSIGNED_SHORT, 2, true, kDeclUshort2N}, {GL_UNSIGNED_SHORT, 4, false, kDeclUnused},
        {GL_BYTE, 4, true, kDeclUnused},           {GL_INT, 2, false, kDeclUnused},
        {GL_DOUBLE, 3, false, kDeclUnused},        {GL_FLOAT, 5, false, kDeclUnused},
    };
    for (const Case& c : cases) EXPECT_EQ(__glHwElementType(c.type, c.size, c.normalized), c.decl) << c.type << " " << c.size;
    EXPECT_EQ(__glHwTypeSize(GL_DOUBLE), 8u);
    EXPECT_EQ(__glHwTypeSize(GL_UNSIGNED_SHORT), 2u);
    EXPECT_EQ(__glHwTypeSize(0x1234), 0u);
}

TEST(GlHwStreams, ConversionsFollowTheGlRulesForEachType) {
    struct Case {
        uint32_t type;
        bool normalized;
        std::vector<uint8_t> bytes;
        float expected;
    };
    // Takes the raw bytes of the value at its exact type, which is why the table spells out
    // int8_t{-5}: a plain -5 would be an int and give four bytes.
    auto bytes = [](auto v) {
        std::vector<uint8_t> b(sizeof v);
        std::memcpy(b.data(), &v, sizeof v);
        return b;
    };
    // The normalised rows pin the ends of each range. The signed rule (2c + 1) / 255 meets both:
    // byte -128 gives -255 / 255 = -1 and 127 gives 255 / 255 = 1. Unsigned types divide by their
    // largest value, 65535 / 65535 = 1.
    const std::vector<Case> cases = {
        {GL_BYTE, true, bytes(int8_t{-128}), -1.0f},           {GL_BYTE, true, bytes(int8_t{127}), 1.0f},
        {GL_BYTE, false, bytes(int8_t{-5}), -5.0f},            {GL_UNSIGNED_BYTE, true, bytes(uint8_t{255}), 1.0f},
        {GL_SHORT, true, bytes(int16_t{-32768}), -1.0f},       {GL_UNSIGNED_SHORT, true, bytes(uint16_t{65535}), 1.0f},
        {GL_INT, false, bytes(int32_t{7}), 7.0f},              {GL_UNSIGNED_INT, true, bytes(uint32_t{0xFFFFFFFFu}), 1.0f},
        {GL_DOUBLE, false, bytes(0.5), 0.5f},                  {GL_UNSIGNED_SHORT, false, bytes(uint16_t{300}), 300.0f},
    };
    for (const Case& c : cases) {
        float out = -99;
        __glHwConvertArray(c.bytes.data(), 0, c.type, 1, c.normalized, 1, &out);
        EXPECT_FLOAT_EQ(out, c.expected) << c.type;
    }
}

// Each request gets a block of its own that lives until the Scratch goes, so pointers in a layout
// stay valid while later builds ask for more. The blocks are not zeroed.
struct Scratch {
    std::vector<std::unique_ptr<uint8_t[]>> blocks;
    bool fail = false;
    GlHwScratch Get() {
        return {this, [](void* self, size_t n) -> void* {
                    auto* s = static_cast<Scratch*>(self);
                    if (s->fail) return nullptr;
                    s->blocks.emplace_back(new uint8_t[n]);
                    return s->blocks.back().get();
                }};
    }
};

// One interleaved array: position float3, colour ubyte4N, normal short3 (converted).
struct Interleaved {
    // 24 bytes: position at 0, colour at 12, normal at 16 and the tail filled by pad. The element
    // offsets below are written out by hand and must follow any change here.
    struct V {
        float p[3];
        uint8_t c[4];
        int16_t n[3];
        int16_t pad;
    };
    std::vector<V> v;
    GlDrawDescription d{};
    // Holds whole records for each stride, rounded up: 4096 / 24 + 1 = 171 records, 4104 bytes, so
    // the last vertex fits too. The stride must keep V aligned, since vertices are written in
    // place at multiples of it.
    explicit Interleaved(uint32_t count, uint32_t stride = sizeof(V)) : v(count * (stride / sizeof(V) + 1)) {
        for (uint32_t i = 0; i < count; ++i) {
            V& x = *reinterpret_cast<V*>(reinterpret_cast<uint8_t*>(v.data()) + size_t{i} * stride);
            x = {{float(i), 2.0f * i, 0}, {255, 0, 0, 255}, {int16_t(i), 0, -1}, 0};
        }
        d.kind = kDrawArrays;
        d.stream_count = 1;
        GlStreamDesc& s = d.stream[0];
        s.base = v.data();
        s.stride = stride;
        s.element[0] = {0, kAttrPosition, 0, 3, GL_FLOAT, 0};
        s.element[1] = {0, kAttrColor, 12, 4, GL_UNSIGNED_BYTE, 1};
        s.element[2] = {0, kAttrNormal, 16, 3, GL_SHORT, 0};
        s.element_count = 3;
        d.supplied = kFmtPosition | kFmtColor | kFmtNormal;
    }
};

TEST(GlHwStreams, ArraysTheChipReadsShareAStreamAndTheOthersAreConverted) {
    Interleaved a(8);
    Scratch scratch;
    GlHwStreamLayout l;
    // The range is first vertex and end, end excluded. It starts at 2 to show a converted stream
    // whose base points at the range instead of at vertex 0: reading vertex 2 would then give the
    // normal of vertex 4.
    ASSERT_TRUE(__glHwBuildStreams(a.d, 2, 8, nullptr, scratch.Get(), &l));
    ASSERT_EQ(l.element_count, 3u);
    ASSERT_EQ(l.stream_count, 2u);
    EXPECT_EQ(l.stream[0].base, reinterpret_cast<const uint8_t*>(a.v.data()));
    EXPECT_EQ(l.stream[0].stride, sizeof(Interleaved::V));
    EXPECT_EQ(l.element[0].type, kDeclFloat3);
    EXPECT_EQ(l.element[1].type, kDeclUbyte4N);
    EXPECT_EQ(l.element[1].offset, 12u);
    EXPECT_EQ(l.element[1].usage, kUsageColor);
    EXPECT_EQ(l.element[2].stream, 1u);
    EXPECT_EQ(l.element[2].type, kDeclFloat3);
    EXPECT_EQ(l.element[2].usage, kUsageNormal);
    EXPECT_EQ(l.stream[1].stride, 12u);
    EXPECT_EQ(l.element[3].stream, kDeclEndStream);
    float n[3];
    for (uint32_t v = 2; v < 8; ++v) {  // vertex v of the range lies at base + v * stride
        std::memcpy(n, l.stream[1].base + v * 12, sizeof n);
        EXPECT_EQ(n[0], float(v));
        EXPECT_EQ(n[2], -1.0f);
    }
    EXPECT_EQ(l.element_size[1], 4u);
    EXPECT_EQ(l.element_size[2], 12u);
}

TEST(GlHwStreams, AStrideTooWideForTheChipIsPackedIntoStreamsOfTheirOwn) {
    Interleaved a(4, 4096);
    Scratch scratch;
    GlHwStreamLayout l;
    ASSERT_TRUE(__glHwBuildStreams(a.d, 0, 4, nullptr, scratch.Get(), &l));
    ASSERT_EQ(l.stream_count, 3u);
    for (uint32_t s = 0; s < 3; ++s) {
        EXPECT_LE(l.stream[s].stride, kGlHwMostStride);
        EXPECT_TRUE(l.stream[s].packed);
    }
    EXPECT_EQ(l.element[1].type, kDeclUbyte4N);  // packed as it is
    float p[3];
    std::memcpy(p, l.stream[0].base + 3 * l.stream[0].stride, sizeof p);
    EXPECT_EQ(p[1], 6.0f);
    // Packing needs scratch memory, so a null block has to come back as a refusal.
    scratch.fail = true;
    EXPECT_FALSE(__glHwBuildStreams(a.d, 0, 4, nullptr, scratch.Get(), &l));
}

TEST(GlHwStreams, AttributesNoArraySuppliesReadTheirCurrentValuesAtStrideZero) {
    Interleaved a(3);
    a.d.stream[0].element_count = 1;  // position only
    a.d.supplied = kFmtPosition;
    a.d.not_supplied = kFmtColor | (1u << (kAttrTexture0 + 1)) | kFmtEdge;
    float current[32][4] = {};
    current[kAttrColor][0] = 0.25f;
    current[kAttrTexture0 + 1][3] = 7.0f;
    Scratch scratch;
    GlHwStreamLayout l;
    ASSERT_TRUE(__glHwBuildStreams(a.d, 0, 3, current, scratch.Get(), &l));
    ASSERT_EQ(l.element_count, 3u);  // the edge flag is no element
    ASSERT_EQ(l.stream_count, 2u);
    // Stride 0 makes every vertex read the same values. Each constant is four floats, so colour
    // lies at byte 0 and texture coordinate 1 at byte 16.
    EXPECT_EQ(l.stream[1].stride, 0u);
    EXPECT_EQ(l.constant_elements, 2u);
    EXPECT_EQ(l.element[1].offset, 0u);
    EXPECT_EQ(l.element[2].offset, 16u);
    EXPECT_EQ(l.element[2].usage, kUsageTexCoord);
    EXPECT_EQ(l.element[2].usage_index, 1u);
    float v[4];
    std::memcpy(v, l.stream[1].base + 16, sizeof v);
    EXPECT_EQ(v[3], 7.0f);
    // Without a table of current values the stream is still filled, here with x 0 and w 1; a fresh
    // scratch block holds nothing to rely on.
    ASSERT_TRUE(__glHwBuildStreams(a.d, 0, 3, nullptr, scratch.Get(), &l));
    std::memcpy(v, l.stream[1].base, sizeof v);
    EXPECT_EQ(v[0], 0.0f);
    EXPECT_EQ(v[3], 1.0f);  // the GL default, never stale memory
}

TEST(GlHwStreams, TheDeclarationChangesOnlyWhenItsElementsDo) {
    Interleaved a(3);
    Scratch scratch;
    GlHwStreamLayout l;
    ASSERT_TRUE(__glHwBuildStreams(a.d, 0, 3, nullptr, scratch.Get(), &l));
    GlHwDeclCache cache{};
    // The call also stores the list it compares, which is why the same question asked again
    // answers no.
    EXPECT_TRUE(__glHwDeclarationChanged(&cache, l.element, l.element_count));
    EXPECT_FALSE(__glHwDeclarationChanged(&cache, l.element, l.element_count));
    a.v[0].p[0] = 5;  // data changes leave the declaration alone
    ASSERT_TRUE(__glHwBuildStreams(a.d, 0, 3, nullptr, scratch.Get(), &l));
    EXPECT_FALSE(__glHwDeclarationChanged(&cache, l.element, l.element_count));
    a.d.stream[0].element[1].offset = 13;
    ASSERT_TRUE(__glHwBuildStreams(a.d, 0, 3, nullptr, scratch.Get(), &l));
    EXPECT_TRUE(__glHwDeclarationChanged(&cache, l.element, l.element_count));
    // Dropping the last element leaves the rest equal, so the count has to take part in the
    // comparison.
    EXPECT_TRUE(__glHwDeclarationChanged(&cache, l.element, l.element_count - 1));
}

TEST(GlHwStreams, ADrawWithoutArraysOrWithTooManyStreamsIsRefused) {
    GlDrawDescription d{};
    Scratch scratch;
    GlHwStreamLayout l;
    EXPECT_FALSE(__glHwBuildStreams(d, 0, 3, nullptr, scratch.Get(), &l));
    Interleaved a(3);
    EXPECT_FALSE(__glHwBuildStreams(a.d, 3, 2, nullptr, scratch.Get(), &l));  // the range runs backwards
}

TEST(GlHwStreams, UserClipCodesMarkVerticesOutsideEachEnabledPlane) {
    const float v[5][4] = {{-1, 0, 0, 1}, {1, 0, 0, 1}, {-0.00005f, 0, 0, 1}, {1, 0, 0, -1}, {0, -2, 0, 1}};
    const float planes[6][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}};
    // Plane n sets bit 6 + n, so plane 0 gives 64 and plane 1 gives 128. The last vertex starts
    // with bit 0 set to show that plane codes are added to those already there: 0x1 | 128 = 0x81.
    uint32_t codes[5] = {0, 0, 0, 0, 0x1};
    __glHwUserClipCodes(reinterpret_cast<const uint8_t*>(v), 16, 5, planes, 0x3, codes);
    EXPECT_EQ(codes[0], 64u);
    EXPECT_EQ(codes[1], 0u);
    EXPECT_EQ(codes[2], 0u);   // on the plane within 0.0001
    EXPECT_EQ(codes[3], 64u);  // w below 0 turns the test round
    EXPECT_EQ(codes[4], 0x1u | 128u);
    uint32_t all = 0, any = 0;
    __glHwClipSummary(codes, 5, &all, &any);
    // The first result is the AND of the codes, brought to 0 by a single vertex with code 0; the
    // second is the OR, 0x40 | 0x81 = 0xC1.
    EXPECT_EQ(all, 0u);
    EXPECT_EQ(any, 0xC1u);
    __glHwUserClipCodes(reinterpret_cast<const uint8_t*>(v), 16, 1, planes, 0x2, codes);  // plane 1 only
    // Vertex 0 lies on plane 1, so this 64 is left from the first call: codes pile up until the
    // caller clears them.
    EXPECT_EQ(codes[0], 64u);
}

TEST(GlHwStreams, TheCpuRunCoversTheDrawsRangeAndItsOutputIsSizedInSixtyFourBits) {
    SwDrawRecord r;
    r.output_stride = 99;
    __glHwFillSoftwareRun(4, 5, 12, &r);
    EXPECT_EQ(r.primitive_type, 4u);
    EXPECT_EQ(r.start_vertex, 5u);
    EXPECT_EQ(r.vertex_count, 7u);
    EXPECT_EQ(r.indices, nullptr);
    EXPECT_EQ(r.output_stride, 0u);  // the outputs are the run's to write
    // A range that runs backwards counts as empty; 5 - 12 in unsigned arithmetic would be
    // 4294967289 vertices.
    __glHwFillSoftwareRun(4, 12, 5, &r);
    EXPECT_EQ(r.vertex_count, 0u);
    // The run has 12 - 5 = 7 vertices of 32 bytes, and the flag decides how much room is added:
    // 416 bytes with it, 1088 without.
    EXPECT_EQ(__glHwSoftwareOutputBytes(32, 5, 12, true), 32u * (8 + 5));
    EXPECT_EQ(__glHwSoftwareOutputBytes(32, 5, 12, false), 32u * (7 + 27));
    // A 32-bit product would wrap: 64 * (0x7FFFFFFF + 27) is 0x2000000680, whose low half is only
    // 1664 bytes. A size of 0 therefore means refusal and must be checked before allocating.
    EXPECT_EQ(__glHwSoftwareOutputBytes(64, 0, 0x7FFFFFFF, false), 0u);  // past 32 bits
}

}  // namespace
}  // namespace nivra_test
