// The culling decision of the CPU vertex-shader pre-pass, made once at the
// first compile of the current shader, over the synthetic shader of the
// shader objects' fixture (all three variants of one code size); and the
// pre-pass, cull, compacted and ordinary runs end to end.
#include "layer/draw/sw_vs_prepare.h"
#include "layer/draw/sw_draw_record.h"
#include "layer/draw/draw_request.h"
#include "layer/draw/draw_scratch.h"
#include "layer/draw/draw_stages.h"
#include "layer/hw3d/g4_state.h"
#include "tests/layer/shader/shader_fixture.h"

namespace shadertest {
namespace {

class VsDecisionTest : public ShaderTest {
protected:
    // A context with the culling block and a vertex machine, the synthetic
    // shader 2 in force.
    void Start(ULONG force_sw) {
        Open(force_sw, 1);
        if (!hw_->machine) {
            ASSERT_EQ(JitCreateMachine(&hw_->machine), 0u);
        }
        ASSERT_NE(hw_->cull_block, nullptr);
        ASSERT_EQ(CreateSynthetic(2), kLayerOk);
        ASSERT_EQ(SetVs(2), kLayerOk);
        Tables()->current_vs = 2;
    }
    VertexShaderRecord* Record() { return ScRecordOf(hw_, 2); }
    ULONG Prepass() {
        SwDrawRecord record = {};
        DrawIndexedRequest r = {};
        r.vertex_count = 3;
        r.primitive_count = 1;
        return ScCullPrepass(ctx_, positions_, &record, &r);
    }
    float positions_[16] = {};
};

TEST_F(VsDecisionTest, APositionVariantTooLargeForTheHardwarePathDisablesCullingForGood) {
    Start(0);
    const ULONG s1 = ULONG(code_.size());
    ctx_->options->NivraDW_SWCULLMAXOPOSHWVS = s1;
    EXPECT_EQ(Record()->cull_decision, kCullUndecided);
    EXPECT_EQ(Prepass(), 0u);
    EXPECT_EQ(Record()->cull_decision, kCullDoesNotPay);
    ASSERT_NE(Record()->cpu, nullptr);
    EXPECT_EQ(Record()->cpu->compiled, 0u);  // its CPU code freed
    EXPECT_EQ(Record()->cpu->jit, nullptr);
    // Decided: no compile again.
    ctx_->options->NivraDW_SWCULLMAXOPOSHWVS = s1 + 1;
    EXPECT_EQ(Prepass(), 0u);
    EXPECT_EQ(Record()->cpu->compiled, 0u);
}

TEST_F(VsDecisionTest, ASmallPositionVariantPaysAndOnlyItIsCompiled) {
    Start(0);
    ctx_->options->NivraDW_SWCULLMAXOPOSHWVS = ULONG(code_.size()) + 1;
    Prepass();
    EXPECT_EQ(Record()->cull_decision, kCullPays);
    EXPECT_EQ(Record()->cpu->variant_mask, 2u);
}

TEST_F(VsDecisionTest, WithTheSoftwarePathTheFullShaderMustCostMoreThanCulling) {
    // Equal sizes s: 50 x s / 100 + 16 + s >= s, culling does not pay; the
    // code stays, the CPU shades every vertex anyway.
    Start(1);
    EXPECT_EQ(Prepass(), 0u);
    EXPECT_EQ(Record()->cull_decision, kCullDoesNotPay);
    EXPECT_EQ(Record()->cpu->variant_mask, 7u);
    EXPECT_EQ(Record()->cpu->compiled, 1u);
}

// The declaration goes to each shader that runs over the layout, not only
// to the first. (Each draw is too large for any output buffer: the run
// ends after the declaration, before output storage is asked for.)
TEST_F(VsDecisionTest, EveryShaderOverALayoutGetsItsDeclaration) {
    Start(1);
    ASSERT_EQ(CreateSynthetic(4), kLayerOk);
    ASSERT_EQ(CreateDecl(5, SimpleDecl()), kLayerOk);
    const ScHandleArgs decl = {5};
    ASSERT_EQ(ScSetVertexDecl(ctx_, &decl), kLayerOk);
    for (LONG handle : {2, 4}) {
        Tables()->current_vs = ULONG(handle);
        ASSERT_EQ(ScEnsureCpuVertexShader(ctx_, handle, 7), kLayerOk);
        ScRecordOf(hw_, handle)->cpu->output_format->stride = 16;
        SwDrawRecord record = {};
        record.vertex_count = 0x10000000;
        EXPECT_EQ(ScPrepareVertexShaderForDraw(ctx_, &record), 3u) << handle;
        const JitRunParams* p = ScRecordOf(hw_, handle)->cpu->jit->params;
        EXPECT_EQ(p->decl[0].size, 12u) << handle;
        EXPECT_EQ(p->decl[2].offset, 16u) << handle;
        EXPECT_EQ(p->decl[3].end, 1u) << handle;
    }
}

// An indexed triangle list with minimum index 2 over vertices of position
// and colour: one triangle kept, its mirror culled by winding, one wholly
// right of the view dropped, one crossing the view kept.
struct CullVertex {
    float x, y, z;
    ULONG colour;
};
const CullVertex kCullVertices[8] = {
    {9, 9, 0.5f, 0xFF000000}, {9, 9, 0.5f, 0xFF0000FF}, {0, 0, 0.5f, 0xFF00FF00}, {0.5f, 0, 0.5f, 0xFF00FFFF},
    {0, 0.5f, 0.5f, 0xFFFF0000}, {5, 0, 0.5f, 0xFFFF00FF}, {5, 1, -0.5f, 0xFFFFFF00}, {6, 0, 0.5f, 0x00FFFFFF}};
const USHORT kCullIndices[12] = {2, 3, 4, 2, 4, 3, 5, 6, 7, 6, 3, 2};

// The generation row's output layout of a compiled shader: position and
// diffuse colour.
ULONG_PTR PositionAndDiffuse(LayerContext*, ULONG_PTR a, ULONG_PTR, ULONG_PTR) {
    JitOutputFormat* f = reinterpret_cast<const ScOutputFormatNotice*>(a)->format;
    f->color[0] = 16;
    f->stride = 20;
    return 0;
}

class VsCullRunTest : public VsDecisionTest {
protected:
    void Bind() {
        layer_stubs::Row().slot[kScSlotOutputFormat] = PositionAndDiffuse;
        ASSERT_EQ(CreateDecl(5, {{0, 0, kDeclFloat3, 0, kUsagePosition, 0}, {0, 12, kDeclColor, 0, kUsageColor, 0}}),
                  kLayerOk);
        const ScHandleArgs decl = {5};
        ASSERT_EQ(ScSetVertexDecl(ctx_, &decl), kLayerOk);
        hw_->stream[0] = {};
        hw_->stream_buffer[0] = nullptr;
        hw_->stream[0].address = reinterpret_cast<uintptr_t>(kCullVertices);
        hw_->stream[0].stride = sizeof(CullVertex);
        hw_->stream[0].size = sizeof kCullVertices;
        hw_->index_buffer = nullptr;
        hw_->index = {};
        hw_->index.stride = 2;
        hw_->index.address = reinterpret_cast<uintptr_t>(kCullIndices);
        hw_->index.size = sizeof kCullIndices;
        hw_->viewport = {0, 0, 100, 100, 0.0f, 1.0f};
        hw_->render_state[kRsCullMode] = 2;
        ASSERT_TRUE(DrawCullingAllowed(hw_));
        request_.min_index = 2;
        request_.vertex_count = 6;
        request_.primitive_count = 4;
    }
    ScCullScratch* Scratch() { return static_cast<ScCullScratch*>(hw_->cull_block); }
    DrawIndexedRequest request_ = {};
    SwDrawRecord record_ = {};
};

// The fixture's precompiled routine as the pre-pass (position variant
// only): divided positions into the draw scratch, clip codes from the
// minimum index, and the cull over them.
TEST_F(VsCullRunTest, PrecompiledPrepassFeedsTheCull) {
    Start(0);
    ctx_->options->NivraDW_SWCULLMAXOPOSHWVS = 0x100000;
    Bind();
    ULONG n = 0;
    ASSERT_EQ(ScCullTriangles(ctx_, kPrimTriangleList, &record_, &request_, &n), 1u);
    EXPECT_EQ(Record()->cull_decision, kCullPays);
    ASSERT_EQ(n, 6u);
    EXPECT_EQ(std::vector<USHORT>(Scratch()->compacted, Scratch()->compacted + 6),
              (std::vector<USHORT>{2, 3, 4, 6, 3, 2}));
    EXPECT_EQ(Scratch()->low, 2u);
    EXPECT_EQ(Scratch()->high, 6u);
    const float* pos = reinterpret_cast<const float*>(DrawScratch(ctx_));
    for (ULONG k = 0; k < 6; ++k) {
        SCOPED_TRACE(k);
        EXPECT_FLOAT_EQ(pos[4 * k], kCullVertices[k + 2].x);
        EXPECT_FLOAT_EQ(pos[4 * k + 3], 1.0f);
        EXPECT_EQ(Scratch()->clip_codes[k] != 0, kCullVertices[k + 2].x > 1.0f);
    }
    std::memset(Scratch()->marks, 0, sizeof Scratch()->marks);
}

// The code generator's variants of the same tokens end to end: the
// pre-pass, the cull, the survivors numbered densely and shaded from the
// lowest by the indexed variant; then the ordinary run of the whole draw,
// whose processed vertices and clip words start at the minimum index.
TEST_F(VsCullRunTest, GeneratedPrepassCullCompactionAndOrdinaryRun) {
    JitSetPrecompiledTable(nullptr);
    Start(1);
    // Culling pays once the pre-pass is smaller than the whole shader.
    ctx_->options->NivraDW_SWCULLRATIOSWVS = 0;
    ctx_->options->NivraDW_SWCULLCONSTSWVS = 0;
    Bind();
    DrawCullResult out = {};
    ASSERT_EQ(DrawCullingPrePass(ctx_, &request_, &record_, &out), 0u);
    EXPECT_EQ(Record()->cull_decision, kCullPays);
    ASSERT_EQ(out.index_count, 6u);
    EXPECT_EQ(std::vector<USHORT>(out.indices, out.indices + 6), (std::vector<USHORT>{0, 1, 2, 3, 1, 0}));
    ASSERT_EQ(out.vertex_count, 4u);
    EXPECT_EQ(record_.vertex_count, 4u);
    ASSERT_EQ(record_.output_stride, 20u);  // position, diffuse
    const auto* shaded = static_cast<const uint8_t*>(record_.output);
    ASSERT_NE(shaded, nullptr);
    const ULONG survivors[4] = {2, 3, 4, 6};
    for (ULONG j = 0; j < 4; ++j) {
        SCOPED_TRACE(j);
        const CullVertex& v = kCullVertices[survivors[j]];
        float pos[4];
        std::memcpy(pos, shaded + 20 * j, sizeof pos);
        EXPECT_FLOAT_EQ(pos[0], (v.x + 1.0f) * 50.0f);
        EXPECT_FLOAT_EQ(pos[1], (1.0f - v.y) * 50.0f);
        EXPECT_FLOAT_EQ(pos[3], 1.0f);
    }
    for (ULONG x = 0; x < 8; ++x) EXPECT_EQ(Scratch()->marks[x], 0u);

    SwDrawRecord whole = {};
    whole.primitive_type = kPrimTriangleList;
    whole.min_index = 2;
    whole.index_count = 12;
    whole.vertex_count = 6;
    whole.path_flags = kDrawPathSwAssembly;
    ASSERT_EQ(ScPrepareVertexShaderForDraw(ctx_, &whole), 0u);
    ASSERT_EQ(whole.output_stride, 20u);
    const auto* all = static_cast<const uint8_t*>(whole.output);
    const ULONG* clip = DrawScratch(ctx_);
    ASSERT_NE(clip, nullptr);
    for (ULONG x = 2; x < 8; ++x) {
        SCOPED_TRACE(x);
        float pos[2];
        std::memcpy(pos, all + 20 * x, sizeof pos);  // vertex x at output + x x stride
        EXPECT_FLOAT_EQ(pos[0], (kCullVertices[x].x + 1.0f) * 50.0f);
        EXPECT_FLOAT_EQ(pos[1], (1.0f - kCullVertices[x].y) * 50.0f);
        EXPECT_EQ(clip[x - 2] != 0, kCullVertices[x].z < 0.0f);  // the near-plane mask of the assembly
    }
    EXPECT_NE(whole.assemble, 0u);
    Close();
    JitSetPrecompiledTable(&precompiled_);
}

}  // namespace
}  // namespace shadertest
