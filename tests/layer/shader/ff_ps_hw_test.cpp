// Fixed-function hardware pixel programs: the cache's recency rules, the
// select-class words, and programs that decode and compute what the
// ps_2_0 program of the same state computes after the compile pipeline.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "layer/shader/fixed/ff_ps_hw.h"
#include "layer/shader/pixel/program_pool.h"
#include "tests/layer/shader/ff_stage_fixture.h"
#include "tests/layer/shader/ps_compile_fixture.h"
#include "tests/support/ps_hw_disasm.h"
#include "tests/support/ps_hw_ref.h"

namespace shadertest {
namespace {


FfPsState OneStage(uint32_t factor) {
    FfPsState s{};
    s.stageCount = 1;
    s.stage[0] = Stage(7, DIFFUSE, TFACTOR, 7, DIFFUSE, TFACTOR);
    s.stage[0].constant = factor;  // distinguishes the keys
    s.stage[0].colorArg[0] = factor & 0x3F;
    s.stage[0].alphaArg[0] = factor >> 6;
    return s;
}

class FfCacheTest : public CompileTest {
protected:
    void SetUp() override {
        CompileTest::SetUp();
        Open();
        wa_ = Wa();
        ASSERT_NE(wa_, nullptr);
        ASSERT_EQ(ScAllocCompiledProgramPool(wa_), 0u);
    }
    ScCompileWorkArea* wa_ = nullptr;
    // Looks a state up; the entry number (1-64) and whether it hit.
    std::pair<uint32_t, bool> Look(const FfPsState& s, uint32_t enable = 1) {
        ScFfPsBuildKey(s, &wa_->ffPs);
        ScShaderProgram* r = nullptr;
        const uint32_t miss = ScLookupFfPixelShaderCache(wa_, enable, &r);
        return {static_cast<uint32_t>(r - wa_->pool) + 1, miss == 0};
    }
    std::vector<uint32_t> Order() {
        std::vector<uint32_t> o;
        for (uint32_t e = wa_->ffPs.lru[0].next; e != kScLruEnd && o.size() <= 64; e = wa_->ffPs.lru[e].next) o.push_back(e);
        return o;
    }
};

TEST_F(FfCacheTest, TheSixtyFifthSetupRecyclesTheLeastRecentEntry) {
    for (uint32_t k = 0; k < 64; ++k) {
        const auto r = Look(OneStage(k));
        EXPECT_FALSE(r.second);
        EXPECT_EQ(r.first, k + 1);
    }
    EXPECT_EQ(wa_->ffPs.used, 64u);
    // Setup 0 again is a hit on the tail: it moves to the front and setup
    // 1's entry becomes the tail.
    EXPECT_EQ(Look(OneStage(0)), std::make_pair(1u, true));
    EXPECT_EQ(Order().front(), 1u);
    EXPECT_EQ(Order().back(), 2u);
    EXPECT_EQ(Order().size(), 64u);
    // The 65th distinct setup takes entry 2 (the least recent).
    EXPECT_EQ(Look(OneStage(64)), std::make_pair(2u, false));
    EXPECT_EQ(Order().front(), 2u);
    EXPECT_EQ(Order().back(), 3u);
    EXPECT_EQ(Look(OneStage(1)).second, false);  // setup 1 is gone
    EXPECT_EQ(Look(OneStage(64)).second, true);
}

TEST_F(FfCacheTest, CacheOffRegeneratesEntryOneAndKeyLengthZeroMatches) {
    EXPECT_EQ(Look(OneStage(5), 0), std::make_pair(1u, false));
    EXPECT_EQ(Look(OneStage(5), 0), std::make_pair(1u, false));
    FfPsState none{};
    EXPECT_EQ(Look(none), std::make_pair(1u, false));
    EXPECT_EQ(Look(none), std::make_pair(1u, true));
    EXPECT_EQ(Look(OneStage(5)), std::make_pair(2u, false));
    EXPECT_EQ(Look(none), std::make_pair(1u, true));
    // A stage count above eight keys (and generates) eight stages.
    FfPsState many = OneStage(9);
    for (FfPsStage& st : many.stage) st = many.stage[0];
    many.stageCount = 1000;
    EXPECT_EQ(Look(many).second, false);
    EXPECT_EQ(wa_->ffPs.stageCount, 8u);
    EXPECT_EQ(wa_->pool[2].keyLength, 16u);
    EXPECT_EQ(Look(many).second, true);
    EXPECT_EQ(ScGenFfPixelProgram(many, 1, &wa_->pool[2]), 0u);
}

// The select class: 0 * 1 + argument (fields: modifier, swizzle, number,
// file), or on revision 2 without a complement a move.
TEST_F(FfCacheTest, SelectClassWordsByRevision) {
    struct Case {
        uint32_t revision, arg;
        uint32_t w[4];
    };
    const Case cases[] = {
        {1, TFACTOR, {0x053u << 4 | 2u << 16 | 2u << 22, 0xD0140924, 0x000140B6 | 15u << 20, 0x00101020 | 1u << 6}},
        {1, TFACTOR | COMPLEMENT, {2 | 0x053u << 4 | 2u << 16 | 2u << 22, 0xD0140924, 0x000140B6 | 15u << 20, 0x00101020 | 1u << 6}},
        {2, TFACTOR, {0x01C0B6D0, 0x001C0B6D | 0x3u << 28, 0x05 | 2u << 8 | 2u << 14 | 15u << 20, 0x000D1020 | 1u << 6}},
        {2, TFACTOR | COMPLEMENT, {2 | 0x053u << 4 | 2u << 16 | 2u << 22, 0xD0140924, 0x000140B6 | 15u << 20, 0x00101020 | 1u << 6}},
    };
    for (const Case& c : cases) {
        FfPsState s{};
        s.stageCount = 1;
        s.stage[0] = Stage(2, c.arg, DIFFUSE, 2, c.arg, DIFFUSE);
        ScShaderProgram* r = &wa_->pool[0];
        ASSERT_EQ(ScGenFfPixelProgram(s, c.revision, r), 0u);
        ASSERT_GE(r->state.aluCount, 2u);
        // The finishing pass marks the first record in bit 29.
        const uint32_t got[4] = {r->state.aluData[0].w[0], r->state.aluData[0].w[1], r->state.aluData[0].w[2],
                                 r->state.aluData[0].w[3] & ~(1u << 29)};
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(got[k], c.w[k]) << "revision " << c.revision << " arg " << c.arg << " word " << k;
    }
    // Alpha selected separately: the alpha record co-issues (bit 26).
    FfPsState s{};
    s.stageCount = 1;
    s.stage[0] = Stage(2, TFACTOR, DIFFUSE, 2, DIFFUSE, DIFFUSE);
    ScShaderProgram* r = &wa_->pool[0];
    ASSERT_EQ(ScGenFfPixelProgram(s, 1, r), 0u);
    EXPECT_EQ(r->state.aluData[1].w[3] & (1u << 26), 1u << 26);
    EXPECT_EQ((r->state.aluData[1].w[2] >> 20) & 15, 8u);
}

// Programs over a table of cascades decode with the pixel disassembler and
// give the colour the ps_2_0 program of the same state gives after the
// whole compile pipeline, on random inputs.
class FfHwCompareTest : public CompileTest {
protected:
    // The token generator's program of `s` through the compile pipeline,
    // as shader 1.
    void CompileTokens(const FfPsState& s) {
        std::vector<uint32_t> header(kFfPsBufferTokens), body(kFfPsBufferTokens);
        uint32_t n = 0;
        ASSERT_EQ(FfPsBuildTokens(s, header.data(), body.data(), kFfPsBufferTokens, &n), kLayerOk);
        header.resize(n);
        ASSERT_EQ(Create(1, header), 0u);
    }
    static void ExpectDecodes(const ScShaderProgram* p) {
        for (const std::string& line : ps_hw_disasm::Listing(p->state))
            ASSERT_EQ(line.find('?'), std::string::npos) << ps_hw_disasm::Joined(p->state);
    }
    // A machine with inputs and texture coordinates in [0, 1).
    static ps_hw_interp::HwMachine RandomMachine(std::mt19937& rng) {
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        ps_hw_interp::HwMachine m{};
        for (auto& v : m.input) for (float& f : v) f = unit(rng);
        for (auto& v : m.tex) for (float& f : v) f = unit(rng);
        return m;
    }
    // Output 0 of `mine` on `m` and of shader 1 on `ref` agree.
    void ExpectSameOutput(const ScShaderProgram* mine, ps_hw_interp::HwMachine m, ps_hw_interp::HwMachine ref) {
        ps_hw_interp::RunHw(mine->state, &m);
        ps_hw_interp::RunHw(Record(1)->state, &ref);
        for (int k = 0; k < 4; ++k)
            ASSERT_NEAR(m.out[0][k], ref.out[0][k], 1e-4f)
                << "lane " << k << "\n mine " << ps_hw_disasm::Joined(mine->state) << "\n ref  "
                << ps_hw_disasm::Joined(Record(1)->state);
    }
};

TEST_F(FfHwCompareTest, ProgramsMatchTheTokenGeneratorsProgram) {
    Open();
    ASSERT_EQ(ScAllocCompiledProgramPool(Wa()), 0u);
    const uint32_t args[] = {DIFFUSE, CURRENT, TEXTURE, TFACTOR, SPECULAR, TEMP, CONSTANT,
                             TEXTURE | COMPLEMENT, DIFFUSE | ALPHAREP, CURRENT | COMPLEMENT | ALPHAREP};
    std::mt19937 rng(104);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (uint32_t op = 1; op <= 26; ++op) {
        if (op == 22 || op == 23) continue;  // bump pairs: the test below
        for (uint32_t stages = 1; stages <= 3; ++stages) {
            FfPsState s{};
            s.stageCount = stages;
            s.textureFactor = 0x80406080;
            for (uint32_t i = 0; i < stages; ++i) {
                const uint32_t a = args[(op + i) % 10], b = args[(op * 3 + i) % 10], c = args[(i + 7) % 10];
                uint32_t cop = i == 0 ? op : (op + i * 5) % 26 + 1;
                if (cop == 22 || cop == 23) cop = 4;
                uint32_t aop = i % 2 ? op : (op + 3) % 26 + 1;
                // Colour-only operations leave alpha unwritten, which the two
                // programs read differently (undefined in ps_2_0).
                if (aop == 22 || aop == 23 || aop == 1 || (aop >= 18 && aop <= 24)) aop = 2;
                if (cop == 1 && i > 0) cop = 2;
                FfPsStage st = Stage(cop, a, b, aop, b, c);
                st.colorArg[0] = c;
                st.alphaArg[0] = a;
                st.resultArg = (i + op) % 4 == 0 ? TEMP : CURRENT;
                // One coordinate set for all: the compile pipeline packs the
                // sets a program reads, the direct generator does not.
                st.texCoordIndex = 0;
                st.constant = 0x20C0A040u + i * 0x01020304u;
                s.stage[i] = st;
            }
            SCOPED_TRACE(testing::Message() << "op " << op << " stages " << stages);
            ASSERT_NO_FATAL_FAILURE(CompileTokens(s));
            ScShaderProgram* mine = &Wa()->pool[0];
            ASSERT_EQ(ScGenFfPixelProgram(s, 1, mine), 0u);
            // The chip reads the program order from the control words.
            for (const ScShaderProgram* r : {mine, Record(1)}) {
                uint32_t control[32] = {};
                ScProgramOrderControl(&r->state, control);
                ps_hw_interp::HwProgram h = ps_hw_interp::HwProgramOf(r->state);
                std::memcpy(h.alu_order, control + 23, sizeof h.alu_order);
                std::memcpy(h.tex_order, control + 27, sizeof h.tex_order);
                h.begins_with_alu = control[31] == 1;
                ps_hw_interp::HwStep steps[ps_hw_interp::kHwMaxSteps];
                ScOrderEntry order[kScMaxOrder];
                const uint32_t n = ScProgramOrder(&r->state, order);
                ASSERT_EQ(ps_hw_interp::HwOrder(h, steps), n);
                for (uint32_t i = 0; i < n; ++i) {
                    EXPECT_EQ(steps[i].alu, order[i].kind == kScKindAlu) << i;
                    EXPECT_EQ(steps[i].index, order[i].index) << i;
                }
            }
            ASSERT_NO_FATAL_FAILURE(ExpectDecodes(mine));
            for (int trial = 0; trial < 8; ++trial) {
                ps_hw_interp::HwMachine m = RandomMachine(rng);
                for (uint32_t c = 0; c < 11; ++c) FfPsConstant(s, c, m.constant[c].data());
                ASSERT_NO_FATAL_FAILURE(ExpectSameOutput(mine, m, m));
            }
        }
    }
}

// Bump pairs: the hardware program, with the stage constants where the
// chip holds them (the bump matrix as (M00, M11, M01, M10) at c16 + i, the
// luminance scale and offset two stages to a register at c20), gives what
// the ps_2_0 program of the same state gives: the next stage's texture
// sampled at its coordinates moved by the matrix times the bump texel,
// scaled by the saturated luminance for BUMPENVMAPLUMINANCE.
TEST_F(FfHwCompareTest, BumpPairsMatchTheTokenGeneratorsProgram) {
    Open();
    ASSERT_EQ(ScAllocCompiledProgramPool(Wa()), 0u);
    struct Case {
        const char* name;
        std::vector<FfPsStage> stages;
    };
    FfPsStage bump = Stage(22, TEXTURE, CURRENT, SELECTARG1, TEXTURE, CURRENT);
    FfPsStage lum = Stage(BUMPLUM, TEXTURE, CURRENT, SELECTARG1, TEXTURE, CURRENT);
    const FfPsStage env = Stage(MODULATE, TEXTURE, DIFFUSE, SELECTARG1, DIFFUSE, TEXTURE);
    FfPsStage envSet2 = env;
    envSet2.texCoordIndex = 2;
    FfPsStage projected = envSet2;
    projected.transformFlags = 0x100 | 3;
    FfPsStage envX8 = env;
    envX8.texFormat = 0x2031;  // X8R8G8B8: alpha 1
    envX8.alphaOp = SELECTARG1;
    envX8.alphaArg[1] = TEXTURE;
    const FfPsStage base = Stage(MODULATE, TEXTURE, DIFFUSE, SELECTARG1, TEXTURE, DIFFUSE);
    FfPsStage lum1 = lum;
    lum1.texCoordIndex = 1;
    FfPsStage after = Stage(ADD, CURRENT, TFACTOR, SELECTARG1, CURRENT, TFACTOR);
    after.hasTexture = 0;
    const std::vector<Case> cases = {
        {"bump on stage 0", {bump, env}},
        {"luminance on stage 0, coordinates of set 2", {lum, envSet2}},
        {"a projected environment stage", {bump, projected}},
        {"an environment texture without alpha", {bump, envX8}},
        {"luminance on stage 1 after a modulate, then an add", {base, lum1, envSet2, after}},
        {"a bump stage with nothing after it draws the stages before", {base, bump}},
    };
    std::mt19937 rng(2205);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f), signed1(-1.0f, 1.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FfPsState s{};
        s.stageCount = static_cast<uint32_t>(c.stages.size());
        s.textureFactor = 0x80406080;
        for (uint32_t i = 0; i < s.stageCount; ++i) {
            s.stage[i] = c.stages[i];
            for (float& m : s.stage[i].bump) m = signed1(rng);
            s.stage[i].lumScale = 0.5f + unit(rng);
            s.stage[i].lumOffset = 0.25f * signed1(rng);
        }
        ASSERT_NO_FATAL_FAILURE(CompileTokens(s));
        ScShaderProgram* mine = &Wa()->pool[0];
        for (uint32_t revision : {1u, 2u}) {
            SCOPED_TRACE(revision);
            ASSERT_EQ(ScGenFfPixelProgram(s, revision, mine), 0u);
            ASSERT_NO_FATAL_FAILURE(ExpectDecodes(mine));
            for (int trial = 0; trial < 8; ++trial) {
                ps_hw_interp::HwMachine m = RandomMachine(rng);
                for (auto& v : m.tex) v[3] = 0.5f + unit(rng);  // a projection's divisor
                ps_hw_interp::HwMachine ref = m;
                // The compile pipeline packs the coordinate sets the program
                // reads in order and moves c16 and up to the upper bank.
                uint32_t packed = 0;
                for (uint32_t set = 0; set < 8; ++set) {
                    bool used = false;
                    for (uint32_t i = 0; i < s.stageCount; ++i) used = used || (s.stage[i].texCoordIndex & 7) == set;
                    if (used) ref.tex[packed++] = m.tex[set];
                }
                for (uint32_t k = 0; k < kFfPsConstants; ++k)
                    FfPsConstant(s, k, ref.constant[k < 16 ? k : k + 16].data());
                for (uint32_t k = 0; k < 11; ++k) FfPsConstant(s, k, m.constant[k].data());
                for (uint32_t i = 0; i < 4; ++i) {
                    const float* b = s.stage[i].bump;  // M00, M01, M10, M11
                    m.constant[16 + i] = {b[0], b[3], b[1], b[2]};
                }
                for (uint32_t i = 0; i < 2; ++i)
                    m.constant[20 + i] = {s.stage[2 * i].lumScale, s.stage[2 * i].lumOffset, s.stage[2 * i + 1].lumScale,
                                          s.stage[2 * i + 1].lumOffset};
                ASSERT_NO_FATAL_FAILURE(ExpectSameOutput(mine, m, ref));
            }
        }
    }
}

}  // namespace
}  // namespace shadertest
