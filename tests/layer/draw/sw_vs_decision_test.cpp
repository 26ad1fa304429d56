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

}  // namespace
}  // namespace shadertest
