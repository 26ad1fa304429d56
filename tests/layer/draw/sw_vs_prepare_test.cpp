// CPU vertex-shader draw preparation: the culling decision, the triangle
// cull over pre-pass clip codes and positions, and the dense renumbering
// of the surviving vertices.
#include <memory>
#include <vector>

#include "layer/draw/sw_vs_prepare.h"
#include "layer/vscodegen/jit_shader.h"
#include "tests/layer/draw/draw_fixture.h"

namespace drawtest {
namespace {

TEST(VsCullDecision, ByTheCodeSizesOfTheThreeVariants) {
    struct Case {
        ULONG force, s0, s1, s2;
        ULONG ratio, constant, max_pos;
        LONG decision;
    };
    const Case cases[] = {
        {1, 1000, 300, 1000, 50, 16, 1536, kCullPays},        // 500 + 16 + 300 = 816 < 1000
        {1, 816, 300, 1000, 50, 16, 1536, kCullDoesNotPay},   // equal does not pay
        {1, 817, 300, 1000, 50, 16, 1536, kCullPays},
        {1, 318, 300, 3, 50, 16, 1536, kCullPays},            // 150 / 100 truncates to 1: 317 < 318
        {1, 317, 300, 3, 50, 16, 1536, kCullDoesNotPay},
        {0, 0, 1535, 0, 50, 16, 1536, kCullPays},
        {0, 0, 1536, 0, 50, 16, 1536, kCullDoesNotPay},
        {0, 0, 100, 0, 50, 16, 100, kCullDoesNotPay},
    };
    for (const Case& c : cases) {
        DriverOptions o = {};
        o.NivraDW_ForceSWTLPath = c.force;
        o.NivraDW_SWCULLRATIOSWVS = c.ratio;
        o.NivraDW_SWCULLCONSTSWVS = c.constant;
        o.NivraDW_SWCULLMAXOPOSHWVS = c.max_pos;
        const ULONG sizes[3] = {c.s0, c.s1, c.s2};
        EXPECT_EQ(ScCullDecisionFor(&o, sizes), c.decision) << c.force << " " << c.s0 << " " << c.s1;
    }
}

class VsCullTest : public ::testing::Test {
protected:
    void SetUp() override {
        cs_ = std::make_unique<ScCullScratch>();
        list_.assign(64, 0xEEEE);
        cs_->compacted = list_.data();
        cs_->compacted_capacity = 64;
        cs_->low = 0xFFFFFFFF;
        cs_->high = 0;
    }
    void TearDown() override { cs_->compacted = nullptr; }
    // Vertex `v` (relative to the minimum) at (x, y).
    void At(ULONG v, float x, float y) {
        pos_[4 * v] = x;
        pos_[4 * v + 1] = y;
    }
    std::unique_ptr<ScCullScratch> cs_;
    std::vector<USHORT> list_;
    float pos_[64] = {};
};

TEST_F(VsCullTest, TrianglesAreKeptByClipCodesAndWinding) {
    // Vertices 10-15 (minimum 10): 10, 11, 12 one winding, 10, 12, 11 the other.
    At(0, 0, 0), At(1, 1, 0), At(2, 0, 1), At(3, 5, 5), At(4, 6, 5), At(5, 5, 6);
    struct Case {
        std::vector<USHORT> tri;
        std::vector<ULONG> codes;  // of vertices 10-15
        ULONG cull;
        bool kept;
    };
    const Case cases[] = {
        {{10, 11, 12}, {0, 0, 0}, 2, true},    // the winding test is false: cull mode 2 keeps it
        {{10, 12, 11}, {0, 0, 0}, 2, false},
        {{10, 11, 12}, {0, 0, 0}, 3, false},
        {{10, 12, 11}, {0, 0, 0}, 3, true},
        // All three outside the same guard-band plane, whatever the winding.
        {{10, 11, 12}, {0x1000, 0x1001, 0x1000}, 2, false},
        // Crossing planes without a common one: kept, even culled wound.
        {{10, 12, 11}, {0x1000, 0, 0x2000}, 2, true},
        // A vertex the draw did not process.
        {{10, 11, 16}, {0, 0, 0}, 2, false},
        {{9, 11, 12}, {0, 0, 0}, 2, false},
    };
    for (const Case& c : cases) {
        SetUp();
        for (size_t i = 0; i < c.codes.size(); ++i) cs_->clip_codes[i] = c.codes[i];
        const ULONG n = ScCullTriangleList(cs_.get(), c.tri.data(), 3, 10, 6, pos_, c.cull);
        EXPECT_EQ(n, c.kept ? 3u : 0u) << c.tri[0] << c.tri[1] << c.tri[2] << " cull " << c.cull;
        if (c.kept) {
            EXPECT_EQ(std::vector<USHORT>(list_.begin(), list_.begin() + 3), c.tri);
            EXPECT_EQ(cs_->marks[c.tri[1]], 1u);
        } else {
            EXPECT_EQ(cs_->marks[11], 0u);
        }
        std::memset(cs_->marks, 0, sizeof cs_->marks);
    }
}

TEST_F(VsCullTest, CompactionRenumbersTheSurvivorsDensely) {
    const std::vector<USHORT> kept = {20, 3, 9, 9, 5, 6, 10, 3, 20};
    for (USHORT v : kept) {
        cs_->marks[v] = 1;
        cs_->low = std::min<ULONG>(cs_->low, v);
        cs_->high = std::max<ULONG>(cs_->high, v);
    }
    std::vector<USHORT> list = kept;
    EXPECT_EQ(ScCompactMarked(cs_.get(), list.data(), static_cast<ULONG>(list.size())), 6u);
    EXPECT_EQ(list, (std::vector<USHORT>{5, 0, 3, 3, 1, 2, 4, 0, 5}));
    // Groups of four: 3 5 6 9 from 3, then 10 20 from 10 (10 - 3 opens it), padded.
    ASSERT_EQ(cs_->source_count, 8u);
    EXPECT_EQ(std::vector<USHORT>(cs_->source, cs_->source + 8), (std::vector<USHORT>{0, 2, 3, 6, 7, 10, 0, 0}));
    for (USHORT v : kept) EXPECT_EQ(cs_->marks[v], 0u);
}

TEST(VsOutput, FormatCodeOfTheOutputBlock) {
    JitOutputFormat f = {};
    f.stride = 36;
    f.color[0] = 16;
    f.texture[0] = 20;  // two floats
    f.texture[1] = 28;  // two floats to the stride
    EXPECT_EQ(ScOutputFormatCode(&f), 0x244u);
    f.color[1] = 20;
    f.texture[0] = 24;  // one float
    EXPECT_EQ(ScOutputFormatCode(&f), 0x2C4u | (3u << 16));
}

class VsPrepareTest : public DrawTest {};

TEST_F(VsPrepareTest, WithoutAVertexShaderNothingRuns) {
    Open();
    UseFormat(0x142);
    SwDrawRecord record = {};
    record.vertex_count = 3;
    EXPECT_EQ(ScPrepareVertexShaderForDraw(ctx_, &record), 1u);
    EXPECT_EQ(ScPrepareVertexShaderForDrawOps(ctx_, &record), 1u);
    EXPECT_EQ(ScGetCpuVertexShaderRoutine(ctx_), nullptr);
    // No compaction scratch: the pre-pass is not allowed and declines.
    hw_->render_state[kRsCullMode] = 2;
    EXPECT_FALSE(DrawCullingAllowed(hw_.get()));
    DrawIndexedRequest r = {};
    DrawCullResult out = {};
    EXPECT_EQ(DrawCullingPrePass(ctx_, &r, &record, &out), kCullDeclined);
}

}  // namespace
}  // namespace drawtest
