// CPU code of vertex shaders: the compile when a shader is set on the
// forced software path, the first-use compile, the list of the 256 most
// recently used shaders, and the upload of marked constants.
#include "shader_fixture.h"

#include "layer/hw3d/g4_shader_slots.h"
#include "layer/vscodegen/jit_machine.h"
#include "layer/vscodegen/jit_shader.h"

namespace shadertest {
namespace {

// Gives a record its CPU shader (not compiled) as a draw path would first.
void GiveCpuShader(LayerContext* ctx, LONG handle) {
    VertexShaderRecord* r = ScRecordOf(ctx->current_3d, handle);
    ASSERT_NE(r, nullptr);
    void* block = nullptr;
    ASSERT_EQ(CtxAlloc(ctx, sizeof(CpuVertexShader), 0, &block), kLayerOk);
    r->cpu = static_cast<CpuVertexShader*>(block);
}

TEST_F(ShaderTest, SetCompilesOnlyOnTheForcedSoftwarePath) {
    struct Case {
        ULONG force, sw_cull;
        ULONG mask;  // variant mask compiled, 0 for none
    };
    for (const Case& c : {Case{0, 0, 0}, Case{0, 1, 0}, Case{1, 0, 1}, Case{1, 1, 7}}) {
        SCOPED_TRACE(std::to_string(c.force) + " " + std::to_string(c.sw_cull));
        Open(c.force, c.sw_cull);
        ASSERT_EQ(CreateSynthetic(2), kLayerOk);
        GiveCpuShader(ctx_, 2);
        layer_stubs::ClearLogs();
        ASSERT_EQ(SetVs(2), kLayerOk);
        const CpuVertexShader* cpu = ScRecordOf(hw_, 2)->cpu;
        EXPECT_EQ(cpu->variant_mask, c.mask);
        EXPECT_EQ(cpu->compiled, c.mask ? 1u : 0u);
        EXPECT_EQ(cpu->output_format != nullptr, c.mask != 0);
        // Slot 33 hears of the output format before slot 15.
        const std::vector<ULONG> want = c.mask ? std::vector<ULONG>{33, 15} : std::vector<ULONG>{15};
        EXPECT_EQ(Called({kScSlotOutputFormat, kScSlotSetVs}), want);
        EXPECT_EQ(cpu->jit != nullptr, c.mask != 0);
        Close();
        SetUp();
    }
}

TEST_F(ShaderTest, SetWithoutTokensOrMachineFails) {
    Open(1);
    ASSERT_EQ(CreateSynthetic(2), kLayerOk);
    GiveCpuShader(ctx_, 2);
    VertexShaderRecord* r = ScRecordOf(hw_, 2);
    void* tokens = r->tokens;
    r->tokens = nullptr;
    EXPECT_EQ(SetVs(2), kLayerFailed);
    r->tokens = tokens;
    // Tokens the code generator does not know: the record stays uncompiled.
    static_cast<uint32_t*>(r->tokens)[1] ^= 0xFF;
    EXPECT_EQ(SetVs(2), kLayerFailed);
    EXPECT_EQ(r->cpu->compiled, 0u);
    EXPECT_EQ(r->cpu->jit, nullptr);
    EXPECT_TRUE(Called({kScSlotSetVs}).empty());
}

TEST_F(ShaderTest, EnsureCompilesOnceWithTheDrawPathsMask) {
    Open();
    ASSERT_EQ(CreateSynthetic(2), kLayerOk);
    EXPECT_EQ(ScEnsureCpuVertexShader(ctx_, 2, 1), kLayerFailed);  // no machine without the software path
    Close();
    SetUp();
    Open(1);
    ASSERT_EQ(CreateSynthetic(2), kLayerOk);
    EXPECT_EQ(ScEnsureCpuVertexShader(ctx_, 3, 1), kLayerBadArgument);
    ASSERT_EQ(ScEnsureCpuVertexShader(ctx_, 2, 7), kLayerOk);
    const CpuVertexShader* cpu = ScRecordOf(hw_, 2)->cpu;
    EXPECT_EQ(cpu->variant_mask, 7u);
    EXPECT_NE(cpu->code_size[0], 0u);
    JitShader* jit = cpu->jit;
    ASSERT_EQ(ScEnsureCpuVertexShader(ctx_, 2, 1), kLayerOk);
    EXPECT_EQ(ScRecordOf(hw_, 2)->cpu->jit, jit);
    EXPECT_EQ(Called({kScSlotOutputFormat}).size(), 1u);
    // Re-creating the handle drops code compiled from the old tokens.
    ASSERT_EQ(CreateSynthetic(2), kLayerOk);
    EXPECT_EQ(ScRecordOf(hw_, 2)->cpu->compiled, 0u);
    EXPECT_EQ(ScRecordOf(hw_, 2)->cpu->jit, nullptr);
}

// The output vertex the generation-4 row lays out from the outputs a
// shader writes: position, point size, the colours, then the texture
// coordinates. An OpenGL shader that writes back colours (oD2, oD3) gets a
// back set of the front set's shape right after it; Direct3D keeps one set.
TEST_F(ShaderTest, OutputFormatPutsTheBackColoursOfOpenGlAfterTheFrontSet) {
    struct Case {
        const char* name;
        ULONG kind;
        bool psize, written[4];                 // oPts, oD0-oD3
        uint16_t color[4], texture0, stride;  // texture set 0 of two floats
    } cases[] = {
        {"front set only", kClientKindOpenGL, false, {true, true, false, false}, {16, 20, 0, 0}, 24, 32},
        {"both sets", kClientKindOpenGL, true, {true, true, true, true}, {20, 24, 28, 32}, 36, 44},
        {"diffuse of each face", kClientKindOpenGL, false, {true, false, true, false}, {16, 0, 20, 0}, 24, 32},
        {"back face alone", kClientKindOpenGL, false, {false, false, true, true}, {16, 20, 24, 28}, 32, 40},
        {"back specular unwritten", kClientKindOpenGL, false, {true, true, true, false}, {16, 20, 24, 28}, 32, 40},
        {"Direct3D", kClientKindDirect3D, false, {true, true, true, true}, {16, 20, 0, 0}, 24, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open(1, 0, c.kind);
        JitRoutineInfo info{};
        info.word[1] = c.psize;
        for (ULONG k = 0; k < 4; ++k) info.word[2 + k] = c.written[k];
        info.word[7] = 1;   // texture set 0
        info.word[15] = 2;  // of two components
        JitOutputFormat f{};
        const ScOutputFormatNotice notice = {nullptr, &info, &f};
        G4SlotVertexOutputFormat(ctx_, reinterpret_cast<ULONG_PTR>(&notice), 0, 0);
        for (ULONG k = 0; k < 4; ++k) EXPECT_EQ(f.color[k], c.color[k]) << k;
        EXPECT_EQ(f.texture[0], c.texture0);
        EXPECT_EQ(f.stride, c.stride);
        Close();
        SetUp();
    }
}

TEST_F(ShaderTest, TheLeastRecentlyUsedOfMoreThan256ShadersLosesItsCode) {
    Open(1);
    const LONG n = LONG(kActiveShaderMax) + 1;
    for (LONG h = 1; h <= n; ++h) ASSERT_EQ(CreateSynthetic(h), kLayerOk);
    for (LONG h = 1; h < n; ++h) {
        ASSERT_EQ(ScEnsureCpuVertexShader(ctx_, h, 1), kLayerOk);
        ScTouchActiveShader(hw_, h);
    }
    ScTouchActiveShader(hw_, 1);  // already listed: moves to the end only
    EXPECT_EQ(Tables()->active_count, kActiveShaderMax);
    EXPECT_EQ(Tables()->active[0], 2);
    EXPECT_EQ(Tables()->active[kActiveShaderMax - 1], 1);
    EXPECT_EQ(ScRecordOf(hw_, 1)->cpu->compiled, 1u);

    ASSERT_EQ(ScEnsureCpuVertexShader(ctx_, n, 1), kLayerOk);
    ScTouchActiveShader(hw_, n);
    const CpuVertexShader* evicted = ScRecordOf(hw_, 2)->cpu;
    EXPECT_EQ(evicted->compiled, 0u);
    EXPECT_EQ(evicted->jit, nullptr);
    EXPECT_EQ(evicted->output_format, nullptr);
    EXPECT_EQ(evicted->variant_mask, 0u);
    EXPECT_EQ(Tables()->active[0], 3);
    EXPECT_EQ(Tables()->active[kActiveShaderMax - 2], 1);
    EXPECT_EQ(Tables()->active[kActiveShaderMax - 1], n);
    EXPECT_EQ(ScRecordOf(hw_, 1)->cpu->compiled, 1u);

    // Deleting a listed shader takes it off the list.
    ASSERT_EQ(DeleteVs(3), kLayerOk);
    EXPECT_EQ(Tables()->active_count, kActiveShaderMax - 1);
    EXPECT_EQ(Tables()->active[0], 4);
    // Release: the code goes, the CPU shader stays; none to release is 1.
    EXPECT_EQ(ScReleaseCpuVertexShader(hw_, 4), kLayerOk);
    EXPECT_EQ(ScRecordOf(hw_, 4)->cpu->compiled, 0u);
    EXPECT_EQ(ScReleaseCpuVertexShader(hw_, 3), kLayerBadArgument);
}

TEST_F(ShaderTest, OnlyMarkedConstantsAreUploadedAndTheirMarksCleared) {
    Open(1);
    ASSERT_EQ(CreateSynthetic(2), kLayerOk);
    ASSERT_EQ(ScEnsureCpuVertexShader(ctx_, 2, 1), kLayerOk);
    JitShader* jit = ScRecordOf(hw_, 2)->cpu->jit;
    ScConstantStore* c = ScConstantsOf(hw_);
    ASSERT_EQ(c->float_count, 256u);
    ASSERT_EQ(c->int_count, 16u);
    ASSERT_EQ(c->bool_count, 16u);
    for (ULONG i = 0; i < 8; ++i) {
        for (ULONG k = 0; k < 4; ++k) c->floats[i][k] = float(10 * i + k);
    }
    c->float_changed[5] = c->float_changed[1] = kFloatChanged;
    c->ints[3] = {{7, 8, 9, 10}, 3, kConstChanged};
    c->ints[4].value[0] = 99;  // not marked
    c->bools[6] = {0x101, 6, kConstChanged};
    UploadShaderConstants(jit, hw_);
    const float* f1 = JitPlainFloatConstantAddress(jit->constants, 1);
    const float* f5 = JitPlainFloatConstantAddress(jit->constants, 5);
    const float* f2 = JitPlainFloatConstantAddress(jit->constants, 2);
    EXPECT_EQ(f1[0], 10.0f);
    EXPECT_EQ(f5[3], 53.0f);
    EXPECT_EQ(f2[0], 0.0f);
    EXPECT_EQ(JitIntConstantAddress(jit->constants, 3)[2], 9 * 64);  // the file keeps them scaled
    EXPECT_EQ(JitIntConstantAddress(jit->constants, 4)[0], 0);
    EXPECT_EQ((*JitBoolConstantWord(jit->constants, 6) >> 6) & 1, 1u);
    EXPECT_EQ(c->float_changed[1] | c->float_changed[5], 0);
    EXPECT_EQ(c->ints[3].flags | c->bools[6].flags, 0);
    // A second upload sends nothing: a value changed without a mark stays out.
    c->floats[1][0] = 77.0f;
    UploadShaderConstants(jit, hw_);
    EXPECT_EQ(f1[0], 10.0f);
}

}  // namespace
}  // namespace shadertest
