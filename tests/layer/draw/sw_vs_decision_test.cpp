// The culling decision of the CPU vertex-shader pre-pass, made once at the
// first compile of the current shader, over the synthetic shader of the
// shader objects' fixture (all three variants of one code size).
#include "layer/draw/sw_vs_prepare.h"
#include "layer/draw/sw_draw_record.h"
#include "layer/draw/draw_request.h"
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

}  // namespace
}  // namespace shadertest
