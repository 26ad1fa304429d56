// The token checksum, the substitute lookup and the swizzle masking.
#include <memory>

#include "layer/shader/pixel/sc_substitute.h"
#include "tests/layer/shader/ps_work_area_fixture.h"

namespace shadertest {
namespace {

TEST(Checksum, IsCrc32Bzip2OverTheLowByteOfEachToken) {
    uint32_t table[256] = {};
    const uint32_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    uint32_t count = 0;
    EXPECT_EQ(ScCrcTokens(table, digits, 9, &count, 0), 0xFC891918u);
    EXPECT_EQ(count, 9u);
    EXPECT_NE(table[1], 0u);
    // Higher bytes do not enter it.
    uint32_t high[9];
    for (int i = 0; i < 9; ++i) high[i] = digits[i] | 0xAB0000u;
    EXPECT_EQ(ScCrcTokens(table, high, 9, nullptr, 0), 0xFC891918u);
    EXPECT_FALSE(ScTokensEqual(digits, high, 9));
    EXPECT_EQ(ScCrcTokens(table, digits, 0, &count, 0), 0u);
}

TEST(Checksum, TheWholeStreamCountIsBoundedByTheLength) {
    const std::vector<uint32_t> t = shader_asm::Tokens("ps_1_1; mov r0, v0");
    EXPECT_EQ(ScSubstituteTokenCount(t.data(), static_cast<uint32_t>(t.size() * 4), 1), t.size());
    // No end token inside the length: nothing to checksum.
    EXPECT_EQ(ScSubstituteTokenCount(t.data(), static_cast<uint32_t>((t.size() - 1) * 4), 1), 0u);
    // Versions 4 and up carry the count in their second token.
    const uint32_t v4[] = {0xFFFF0400, 3, 0};
    EXPECT_EQ(ScSubstituteTokenCount(v4, 12, 1), 3u);
    const uint32_t v4long[] = {0xFFFF0400, 100, 0};
    EXPECT_EQ(ScSubstituteTokenCount(v4long, 12, 1), 0u);
}

class SubstituteTest : public WorkAreaTest {
protected:
    void SetUp() override {
        WorkAreaTest::SetUp();
        entries_ = std::make_unique<ScSubstituteEntry[]>(2);
        std::memset(entries_.get(), 0, 2 * sizeof(ScSubstituteEntry));
    }
    // Entry e replaces `tokens` with one ALU and one texture instruction.
    void Fill(ScSubstituteEntry& e, const std::vector<uint32_t>& tokens) {
        std::memcpy(e.tokens, tokens.data(), tokens.size() * 4);
        uint32_t table[256] = {};
        e.checksum = ScCrcTokens(table, tokens.data(), static_cast<uint32_t>(tokens.size()), nullptr, 0);
        e.aluCount = 1;
        e.alu[0][3] = 0x1234;
        e.texCount = 1;
        e.tex[0] = 0x100000;
        e.constCount = 1;
        e.consts[0] = {2, {1, 2, 3, 4}};
        e.params12[0] = 4;       // register count
        e.params12[1] = 0x8000;  // flags
        e.params12[2] = 0xFF;    // input mask: highest bit 8
        e.params12[11] = 0x55;
    }
    std::unique_ptr<ScSubstituteEntry[]> entries_;
};

TEST_F(SubstituteTest, AMatchingStreamReceivesTheProgramAndTheFlagsOfTheChipKind) {
    const std::vector<uint32_t> t = shader_asm::Tokens("ps_1_1; mov r0, v0");
    Fill(entries_[0], t);
    const ScSubstituteTable table{entries_.get(), 1};
    struct Case {
        uint32_t kind, flags;
    };
    for (const Case& c : {Case{4, 0x18000}, Case{5, 0}, Case{3, 0x8000}}) {
        SCOPED_TRACE(c.kind);
        wa_->chipKind = c.kind;
        ScShaderProgram* r = Slot();
        ASSERT_EQ(ScFindSubstitutePixelShader(wa_, t.data(), static_cast<uint32_t>(t.size() * 4), r, 1, &table), 1u);
        EXPECT_EQ(r->state.aluCount, 1u);
        EXPECT_EQ(r->state.aluData[0].w[3], 0x1234u);
        EXPECT_EQ(r->state.texData[0], 0x100000u);
        EXPECT_EQ(r->defCount, 1u);
        EXPECT_EQ(r->defs[0].v[2], 3.0f);
        EXPECT_EQ(r->stageMask, 0x55u);
        EXPECT_EQ(r->state.programFlags, c.flags);
        EXPECT_TRUE(ScTokensEqual(r->tokens, t.data(), static_cast<uint32_t>(t.size())));
    }
}

TEST_F(SubstituteTest, AStreamThatOnlySharesTheChecksumIsNotReplaced) {
    const std::vector<uint32_t> t = shader_asm::Tokens("ps_1_1; mov r0, v0");
    std::vector<uint32_t> other = t;
    other[2] ^= 0x00010000;  // a higher byte of the destination: same checksum
    Fill(entries_[0], t);
    const ScSubstituteTable table{entries_.get(), 1};
    ScShaderProgram* r = Slot();
    EXPECT_EQ(ScFindSubstitutePixelShader(wa_, other.data(), static_cast<uint32_t>(other.size() * 4), r, 1, &table), 0u);
    EXPECT_EQ(r->state.aluCount, 0u);
    EXPECT_EQ(r->tokens, nullptr);
    // The built-in table is empty.
    EXPECT_EQ(ScFindSubstitutePixelShader(wa_, t.data(), static_cast<uint32_t>(t.size() * 4), r, 1), 0u);
}

TEST(SwizzleMask, SourcesRepeatTheFirstWrittenComponent) {
    struct Case {
        const char* text;
        uint32_t swizzle;  // of every source after masking
    };
    const Case cases[] = {
        {"ps_2_0; mad r0.xy, r1.wzyx, r2.wzyx, r3.wzyx", 0xFB},  // wzww
        {"ps_2_0; dp3 r0.x, r1.xyzw, r2.xyzw", 0x24},               // xyzx
        {"ps_2_0; mov r0.zw, r1.xyzw", 0xEA},                       // zzzw
        {"ps_2_0; rcp r0.x, r1.y", 0x55},                           // left alone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::vector<uint32_t> t = shader_asm::Tokens(c.text);
        ScIrInst inst{};
        inst.w[0] = t[1];
        inst.w[1] = t[2];
        uint32_t n = 0;
        for (size_t i = 3; i + 1 < t.size(); ++i) inst.w[2 + n++] = t[i];
        inst.w[6] = n;
        ScMaskSourceSwizzles(nullptr, &inst);
        for (uint32_t i = 0; i < n; ++i) EXPECT_EQ(D3dSwizzle(inst.w[2 + i]), c.swizzle) << "source " << i;
    }
    EXPECT_EQ(ScMaskSwizzleToWriteMask(0, 0x80E40000) >> 16 & 0xFF, 0x00u);
}

}  // namespace
}  // namespace shadertest
