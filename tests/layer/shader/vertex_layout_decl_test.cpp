// Layouts of Direct3D 9 declarations, the OpenGL host's declarations and
// older-style declaration tokens; the stream map.
#include "shader_fixture.h"

namespace shadertest {
namespace {

using E = D3dVertexElement9;

class DeclTest : public ShaderTest {
protected:
    void SetUp() override {
        ShaderTest::SetUp();
        Open();
    }
    LayerStatus Decode(const std::vector<E>& e, bool gl = false) {
        layout_ = VertexLayout{};
        return gl ? ScDecodeDeclGl(ctx_, e.data(), ULONG(e.size()), &layout_)
                  : ScDecodeDecl9(ctx_, e.data(), ULONG(e.size()), &layout_);
    }
    std::vector<ULONG> Fillers() const {
        std::vector<ULONG> out;
        for (ULONG i = 0; i < layout_.element_count; ++i)
            if (layout_.element[i].filler) out.push_back(layout_.element[i].size);
        return out;
    }
    VertexLayout layout_{};
};

TEST_F(DeclTest, ElementsMapToRegistersAndTheDerivedCode) {
    ASSERT_EQ(Decode(SimpleDecl()), kLayerOk);
    EXPECT_EQ(layout_.derived_code, uint64_t(kFvfXyz | kFvfDiffuse | 0x100));
    EXPECT_EQ(layout_.vertex_size, 24u);
    EXPECT_EQ(layout_.flags, kLayoutDecoded);
    EXPECT_EQ(layout_.element[2].reg, kRegTexCoord0);
    EXPECT_EQ(layout_.element[1].format, kElemColor);

    // Blend weights make the position kind; texture sets 0 and 2 give a count
    // of 3 and their size bits; blend weights after the normal are out of order.
    ASSERT_EQ(Decode({{0, 0, kDeclFloat3, 0, kUsagePosition, 0},
                      {0, 12, kDeclFloat3, 0, kUsageNormal, 0},
                      {0, 24, kDeclFloat3, 0, kUsageBlendWeight, 0},
                      {0, 36, kDeclFloat1, 0, kUsageTexCoord, 0},
                      {0, 40, kDeclFloat4, 0, kUsageTexCoord, 2},
                      {0, 56, kDeclUbyte4, 0, kUsageBlendIndices, 0},
                      {0, 60, kDeclFloat3, 0, kUsagePosition, 1}}),
              kLayerOk);
    const uint64_t want = 0xA | kFvfNormal | (3u << 8) | (3u << 16) | (2u << 20) | kDerivedBlendIndices |
                          kDerivedPosition2;
    EXPECT_EQ(layout_.derived_code, want);
    EXPECT_EQ(layout_.blend_count, 3u);
    EXPECT_TRUE(layout_.flags & kLayoutOutOfOrder);
    EXPECT_EQ(layout_.element[6].reg, kRegPosition2);

    ASSERT_EQ(Decode({{0, 0, kDeclFloat4, 0, kUsagePositionT, 0}, {0, 16, kDeclColor, 0, kUsageColor, 0},
                      {0, 20, kDeclColor, 0, kUsageColor, 0}}),
              kLayerOk);
    EXPECT_EQ(layout_.derived_code, uint64_t(kFvfXyzRhw | kFvfDiffuse));
    EXPECT_EQ(layout_.declaration_only, 1u);
    EXPECT_EQ(layout_.diffuse_offset, 16u);  // the repeated colour is ignored
}

TEST_F(DeclTest, GapsAreCountedAndCoveredByFillers) {
    // 2 bytes: counted only; 20 bytes: fillers of 16 and 4; a second stream.
    ASSERT_EQ(Decode({{0, 0, kDeclFloat3, 0, kUsagePosition, 0},
                      {0, 14, kDeclColor, 0, kUsageColor, 0},
                      {0, 38, kDeclFloat2, 0, kUsageTexCoord, 0},
                      {1, 0, kDeclFloat3, 0, kUsageNormal, 0},
                      {0, 46, kDeclUnused, 0, 0, 0},
                      {0xFF, 0, kDeclUnused, 0, 0, 0}}),
              kLayerOk);
    EXPECT_EQ(Fillers(), (std::vector<ULONG>{16, 4}));
    EXPECT_EQ(layout_.element_count, 6u);
    EXPECT_EQ(layout_.data_element_count, 4u);
    EXPECT_EQ(layout_.stream0_stride, 46u);
    EXPECT_EQ(layout_.vertex_size, 58u);
    EXPECT_EQ(layout_.stream_count, 2u);
    EXPECT_EQ(layout_.stream_mask, 3u);
    // Runs: position; colour; texture set; the normal of stream 1.
    ASSERT_EQ(layout_.run_count, 4u);
    EXPECT_EQ(layout_.run[3].stream, 1u);
    EXPECT_EQ(layout_.run[3].length, 12u);
    ScResetVertexStreamMap(&layout_, true);
    EXPECT_EQ(layout_.run_count, 1u);
    EXPECT_EQ(layout_.run[0].length, 58u);
}

TEST_F(DeclTest, InvalidElementsAreRefused) {
    const std::vector<std::vector<E>> bad = {
        {{16, 0, kDeclFloat3, 0, kUsagePosition, 0}},                                             // stream 16
        {{0, 0, kDeclFloat3, 1, kUsagePosition, 0}},                                              // a method
        {{0, 0, 18, 0, kUsagePosition, 0}},                                                       // no such type
        {{0, 0, kDeclFloat3, 0, kUsageDepth, 0}},                                                 // no register
        {{0, 0, kDeclFloat2, 0, kUsageTexCoord, 8}},                                              // ninth set
        {{0, 0, kDeclFloat3, 0, kUsagePositionT, 0}},                                             // POSITIONT not FLOAT4
        {{0, 0, kDeclFloat2, 0, kUsageTexCoord, 1}, {0, 8, kDeclFloat2, 0, kUsageTexCoord, 1}},   // set twice
        // Backwards past the element before: a negative gap.
        {{0, 0, kDeclFloat3, 0, kUsagePosition, 0}, {0, 12, kDeclFloat3, 0, kUsageNormal, 0},
         {0, 4, kDeclColor, 0, kUsageColor, 0}},
        // A gap whose fillers would not fit the 32 elements.
        {{0, 0, kDeclFloat3, 0, kUsagePosition, 0}, {0, 12 + 16 * 32, kDeclColor, 0, kUsageColor, 0}},
    };
    for (size_t i = 0; i < bad.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Decode(bad[i]), kLayerBadArgument);
        EXPECT_EQ(layout_.element_count, 0u);
        EXPECT_EQ(layout_.flags, 0u);
    }
    // Stepping back over the element before is allowed.
    EXPECT_EQ(Decode({{0, 0, kDeclFloat3, 0, kUsagePosition, 0}, {0, 12, kDeclFloat3, 0, kUsageNormal, 0},
                      {0, 12, kDeclColor, 0, kUsageColor, 0}}),
              kLayerOk);
    // Through the entry point the layout stays empty and no slot runs.
    layer_stubs::ClearLogs();
    EXPECT_EQ(CreateDecl(3, bad[0]), kLayerBadArgument);
    EXPECT_TRUE(Called({kScSlotCreateDecl}).empty());
}

TEST_F(DeclTest, TheOpenGlHostAliasesSharedOffsets) {
    ASSERT_EQ(Decode({{0, 0, kDeclFloat3, 0, kUsagePosition, 0},
                      {0, 12, kDeclFloat4, 0, kUsageTexCoord, 0},
                      {0, 12, kDeclFloat4, 0, kUsageTexCoord, 1},
                      {0, 28, kDeclUbyte4, 0, kUsageBlendIndices, 2}},
                     true),
              kLayerOk);
    EXPECT_EQ(layout_.element[2].alias, 1u);
    EXPECT_EQ(layout_.element[2].first_at_offset, 1u);
    EXPECT_EQ(layout_.vertex_size, 32u);
    EXPECT_EQ(layout_.element[3].reg, kRegGlBlendIndices0 + 2);
    EXPECT_TRUE(layout_.derived_code & kDerivedBlendIndices);
    // The Direct3D decoder sees the same offset as stepping back.
    ASSERT_EQ(Decode({{0, 0, kDeclFloat3, 0, kUsagePosition, 0}, {0, 28, kDeclUbyte4, 0, kUsageBlendIndices, 2}}),
              kLayerOk);
    EXPECT_EQ(layout_.element[1 + Fillers().size()].reg, kRegBlendIndices);
    EXPECT_FALSE(layout_.derived_code & kDerivedBlendIndices);
}

// Older-style tokens.
constexpr ULONG Stream(ULONG n) { return 0x20000000 | n; }
constexpr ULONG Data(ULONG reg, ULONG type) { return 0x40000000 | (type << 16) | reg; }
constexpr ULONG Skip(ULONG dwords) { return 0x50000000 | (dwords << 16); }
constexpr ULONG Const(ULONG address, ULONG count) { return 0x80000000 | (count << 25) | address; }
constexpr ULONG Ext(ULONG count) { return 0xA0000000 | (count << 24); }
constexpr ULONG kEnd = 0xFFFFFFFF;

TEST_F(DeclTest, OlderTokensDecodeElementsSkipsAndConstants) {
    const std::vector<ULONG> t = {Stream(0), Data(0, 2), Skip(5), Data(5, 4), Ext(2), 0, 0, Const(10, 2),
                                  1, 2, 3, 4, 5, 6, 7, 8, Stream(1), Data(7, 1), Data(9, 3), kEnd, Data(3, 2)};
    ASSERT_EQ(ScDecodeDeclDx8(ctx_, t.data(), ULONG(t.size()), &layout_, true), kLayerOk);
    EXPECT_EQ(Fillers(), (std::vector<ULONG>{16, 4}));
    EXPECT_EQ(layout_.stream0_stride, 36u);
    EXPECT_EQ(layout_.vertex_size, 36u + 24u);
    EXPECT_EQ(layout_.stream_mask, 3u);
    ASSERT_EQ(layout_.const_count, 2u);
    EXPECT_EQ(layout_.const_registers.p[1], 11u);
    EXPECT_EQ(layout_.const_values.p[4], 5u);
    // Sets 0 and 2 leave a gap: no texture count.
    EXPECT_EQ(layout_.derived_code, uint64_t(kFvfXyz | kFvfDiffuse | (2u << 20)));
    EXPECT_EQ(layout_.declaration_only, 1u);
    ScFreeLayoutBuffers(ctx_, &layout_);

    // With a function the derived code is not worked out.
    ASSERT_EQ(ScDecodeDeclDx8(ctx_, t.data(), ULONG(t.size()), &layout_, false), kLayerOk);
    EXPECT_EQ(layout_.derived_code, 0u);
    ScFreeLayoutBuffers(ctx_, &layout_);

    // Constants past the limits block's count: both buffers go, the walk stops.
    ULONG* lim = static_cast<ULONG*>(ctx_->limits_block);
    const ULONG floats = lim[kLimitsVsFloatWord];
    lim[kLimitsVsFloatWord] = 100;
    const std::vector<ULONG> past = {Const(0, 1), 1, 2, 3, 4, Const(99, 2), 1, 2, 3, 4, 5, 6, 7, 8, Data(0, 2)};
    ASSERT_EQ(ScDecodeDeclDx8(ctx_, past.data(), ULONG(past.size()), &layout_, true), kLayerOk);
    lim[kLimitsVsFloatWord] = floats;
    EXPECT_EQ(layout_.const_values.p, nullptr);
    EXPECT_EQ(layout_.const_registers.p, nullptr);
    EXPECT_EQ(layout_.element_count, 0u);
}

TEST_F(DeclTest, OlderTokensThatRunPastTheirWordsAreRefused) {
    const std::vector<std::vector<ULONG>> bad = {
        {Stream(0), Const(0, 2), 1, 2, 3, 4},  // four words short
        {Ext(3), 0},                           // two words short
        {Data(17, 2)},                         // no such register
        {Data(0, 8)},                          // no such type
    };
    for (size_t i = 0; i < bad.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ScDecodeDeclDx8(ctx_, bad[i].data(), ULONG(bad[i].size()), &layout_, true), kLayerBadArgument);
        EXPECT_EQ(layout_.element_count, 0u);
        EXPECT_EQ(layout_.const_values.p, nullptr);
    }
}

}  // namespace
}  // namespace shadertest
