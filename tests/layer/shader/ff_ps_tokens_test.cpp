// The fixed-function pixel-shader token generator: exact programs of the
// simple states, the rules of the cascade, the constants, the bounds, and
// a table of cascades that all go through the ps_2_0 compile pipeline.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "layer/context/ctx_hw3d.h"
#include "layer/shader/fixed/ff_ps_tokens.h"
#include "layer/shader/objects/shader_objects.h"
#include "layer/shader/pixel/ps_compile.h"
#include "tools/layer_host/fake_host.h"
#include "platform/base/fault.h"
#include "tests/layer/shader/ff_stage_fixture.h"
#include "tests/layer/shader/ps_compile_fixture.h"
#include "tools/shader_asm/shader_asm.h"

namespace shadertest {
namespace {


struct Built {
    LayerStatus status;
    std::vector<uint32_t> tokens;
    std::string Text() const { return shader_asm::Disassemble(tokens); }
};

Built Build(const FfPsState& s, uint32_t capacity = kFfPsBufferTokens) {
    std::vector<uint32_t> header(kFfPsBufferTokens + 8, 0xCDCDCDCD), body(kFfPsBufferTokens + 8, 0xCDCDCDCD);
    uint32_t n = 0;
    Built b;
    b.status = FfPsBuildTokens(s, header.data(), body.data(), capacity, &n);
    if (b.status == kLayerOk) b.tokens.assign(header.begin(), header.begin() + n);
    EXPECT_EQ(header[kFfPsBufferTokens], 0xCDCDCDCDu);
    EXPECT_EQ(body[kFfPsBufferTokens], 0xCDCDCDCDu);
    return b;
}

std::string Body(const std::vector<uint32_t>& t) { return shader_asm::Disassemble(t); }

// Whether the program holds the tokens of the given statements in a row.
bool Has(const std::vector<uint32_t>& program, const std::string& statements) {
    const std::vector<uint32_t> t = shader_asm::Tokens("ps_2_0; " + statements + "; noend");
    if (t.size() < 2) return false;
    return std::search(program.begin(), program.end(), t.begin() + 1, t.end()) != program.end();
}

TEST(FfPsTokens, NoActiveStageIsTheEightTokenProgram) {
    FfPsState s{};
    const Built b = Build(s);
    ASSERT_EQ(b.status, kLayerOk);
    const std::vector<uint32_t> want = {0xFFFF0200, 0x0200001F, 0x80000000, 0x902F0000,
                                        0x02000001, 0x802F0800, 0x90E40000, 0x0000FFFF};
    EXPECT_EQ(b.tokens, want) << b.Text();
}

TEST(FfPsTokens, ModulateTextureDiffuseWithSelectedTextureAlpha) {
    FfPsState s{};
    s.stageCount = 1;
    s.stage[0] = Stage(MODULATE, TEXTURE, DIFFUSE, SELECTARG1, TEXTURE, DIFFUSE);
    s.fvf = 1u << 16;  // set 0 has three components
    const Built b = Build(s);
    ASSERT_EQ(b.status, kLayerOk);
    const std::vector<uint32_t> want = shader_asm::Tokens(
        "ps_2_0; dcl_pp v0; dcl_pp t0.xyz; dcl_2d_pp s0; texld_pp r0, t0, s0;"
        "mul_sat_pp r1.xyz, r0, v0; mov_sat_pp r1.w, r0; mov_pp oC0, r1");
    EXPECT_EQ(Body(b.tokens), Body(want));
}

TEST(FfPsTokens, StageRules) {
    struct Case {
        const char* name;
        FfPsState state;
        const char* wanted;  // a line of the disassembly that must be present
        const char* absent;  // and one that must not
    };
    std::vector<Case> cases;
    {
        FfPsState s{};
        s.stageCount = 1;
        s.stage[0] = Stage(ADD, TEXTURE | COMPLEMENT, TFACTOR, ADD, TEXTURE | COMPLEMENT, TFACTOR);
        cases.push_back({"identical colour and alpha: one xyzw instruction, complement in four lanes", s,
                         "add_sat_pp r1, r6, c2", "add_sat_pp r1.xyz, r6, c2"});
    }
    {
        FfPsState s{};
        s.stageCount = 1;
        s.stage[0] = Stage(SELECTARG1, TEXTURE, DIFFUSE, SELECTARG1, TEXTURE, DIFFUSE);
        s.stage[0].texFormat = 0x2031;  // X8R8G8B8
        cases.push_back({"X8R8G8B8 sets alpha to one after sampling", s, "texld_pp r0, t0, s0; mov_pp r0.w, c0.y", "mov_sat_pp r1, v0"});
    }
    {
        FfPsState s{};
        s.stageCount = 2;
        s.stage[0] = Stage(SELECTARG1, DIFFUSE, DIFFUSE, SELECTARG1, DIFFUSE, DIFFUSE);
        s.stage[0].resultArg = TEMP;
        s.stage[1] = Stage(ADD, CURRENT, TEMP, ADD, CURRENT, TEMP);
        cases.push_back({"stage 1 reads v0 while r1 was never written", s, "add_sat_pp r1, v0, r2", "add_sat_pp r1, r1, r2"});
    }
    {
        FfPsState s{};
        s.stageCount = 1;
        s.stage[0] = Stage(ADD, TEMP, DIFFUSE, ADD, TEMP, DIFFUSE);
        cases.push_back({"TEMP read before written starts from c1.y", s, "mov_pp r2, c1.y; add_sat_pp r1, r2, v0", "add_sat_pp r1.xyz, r2, v0"});
    }
    {
        FfPsState s{};
        s.stageCount = 1;
        s.stage[0] = Stage(SELECTARG1, TEXTURE | ALPHAREP, DIFFUSE, SELECTARG1, TEXTURE, DIFFUSE);
        s.stage[0].transformFlags = 0x100 | 3;
        cases.push_back({"projected sample divides by the last coordinate; alpha replicate", s,
                         "texldp_pp r0, t0.xyzz, s0; mov_pp r6, r0.w; mov_sat_pp r1.xyz, r6", "mov_sat_pp r1.w, r6"});
    }
    {
        FfPsState s{};
        s.stageCount = 2;
        s.stage[0] = Stage(BUMPLUM, TEXTURE, CURRENT, SELECTARG1, TEXTURE, CURRENT);
        s.stage[1] = Stage(MODULATE, TEXTURE, DIFFUSE, SELECTARG1, TEXTURE, DIFFUSE);
        s.stage[1].texCoordIndex = 1;
        cases.push_back({"luminance bump scales the stage-1 sample", s, "mad_sat_pp r3.z, r0.z, c19.x, c19.y; texld_pp r0, r4, s1; mul_pp r0.xyz, r0, r3.z", "texld_pp r0, t1, s1"});
    }
    {
        FfPsState s{};
        s.stageCount = 1;
        s.colorKeyEnable = 1;
        s.stage[0] = Stage(SELECTARG1, TEXTURE, DIFFUSE, SELECTARG1, TEXTURE, DIFFUSE);
        s.stage[0].texColorKey = 1;
        cases.push_back({"colour key kills near the key", s, "sub_pp r3.xyz, r0, c27; abs_pp r3.xyz, r3; dp3_sat_pp r3, r3, c0.y; sub_pp r3.xyz, r3, c1.x; texkill r3", "mov_pp r0, v0"});
    }
    {
        FfPsState s{};
        s.stageCount = 1;
        s.stage[0] = Stage(DOT3, TEXTURE, DIFFUSE, SELECTARG1, TEXTURE, DIFFUSE);
        cases.push_back({"DOT3 writes all four lanes and ends the stage", s, "sub_pp r4.xyz, v0, c0.x; mul_pp r4.xyz, r4, c0.z; dp3_sat_pp r1, r3, r4; mov_pp oC0, r1", "mov_sat_pp r1.w, r0"});
    }
    for (const Case& c : cases) {
        const Built b = Build(c.state);
        ASSERT_EQ(b.status, kLayerOk) << c.name;
        EXPECT_TRUE(Has(b.tokens, c.wanted)) << c.name << "\n" << b.Text();
        EXPECT_FALSE(Has(b.tokens, c.absent)) << c.name << "\n" << b.Text();
    }
}

TEST(FfPsTokens, SharedCoordinateSetIsDeclaredOnceWithTheFirstMask) {
    FfPsState s{};
    s.stageCount = 2;
    s.stage[0] = Stage(SELECTARG1, TEXTURE, DIFFUSE, SELECTARG1, TEXTURE, DIFFUSE);
    s.stage[0].transformFlags = 2;
    s.stage[1] = Stage(MODULATE, TEXTURE, CURRENT, MODULATE, TEXTURE, CURRENT);
    s.stage[1].transformFlags = 4;
    const Built b = Build(s);
    EXPECT_TRUE(Has(b.tokens, "dcl_pp t0.xy; dcl_2d_pp s0; dcl_2d_pp s1")) << b.Text();
}

TEST(FfPsTokens, BadStatesFailWithFourAndWriteNothingPastTheBuffers) {
    FfPsState s{};
    s.stageCount = 1;
    s.stage[0] = Stage(SELECTARG1, TEXTURE, DIFFUSE, SELECTARG1, TEXTURE, DIFFUSE);
    s.stage[0].texCoordIndex = 8;  // t8 does not exist
    EXPECT_EQ(Build(s).status, kLayerFailed);
    s.stage[0].texCoordIndex = 0x10008;  // generated coordinates read set 8's register too
    EXPECT_EQ(Build(s).status, kLayerFailed);
    // Eight long stages do not fit in 40 tokens.
    FfPsState big{};
    big.stageCount = 200;  // clamped to eight
    for (FfPsStage& st : big.stage)
        st = Stage(LERP, TEXTURE | COMPLEMENT | ALPHAREP, DIFFUSE | COMPLEMENT, LERP, SPECULAR | COMPLEMENT, TFACTOR);
    EXPECT_EQ(Build(big, 40).status, kLayerFailed);
    const Built full = Build(big);
    ASSERT_EQ(full.status, kLayerOk);
    EXPECT_LE(full.tokens.size(), kFfPsBufferTokens);
}

TEST(FfPsTokens, ConstantsByTable) {
    FfPsState s{};
    s.textureFactor = 0x80FF0033;
    s.stage[2].constant = 0xFF000000;
    s.stage[1].bump[0] = 1, s.stage[1].bump[1] = 2, s.stage[1].bump[2] = 3, s.stage[1].bump[3] = 4;
    s.stage[4].lumScale = 0.25f, s.stage[4].lumOffset = 0.5f;
    struct Key { uint32_t format, key; float want[4]; };
    const Key keys[] = {
        {0x805, 0x33, {0.2f, 0.2f, 0.2f, 0.2f}},
        {0x1018, (31u << 11) | (21u << 5) | 0, {1, 21.0f / 63, 0, 0}},
        {0x1019, 0x8000 | (1u << 10) | 31, {1.0f / 31, 0, 1, 1}},
        {0x101C, 0xF0A5, {0, 10.0f / 15, 5.0f / 15, 1}},
        {0x2031, 0x11223344, {0x22 / 255.0f, 0x33 / 255.0f, 0x44 / 255.0f, 0x11 / 255.0f}},
        {0x1023, 0xFFFFFFFF, {0, 0, 0, 0}},
    };
    struct Want { uint32_t reg; float v[4]; };
    const Want table[] = {
        {0, {0.5f, 1, 2, 4}}, {1, {1.0f / 512, 0, 0, 0}}, {2, {1, 0, 0.2f, 128 / 255.0f}},
        {5, {0, 0, 0, 1}}, {12, {1, 3, 2, 4}}, {23, {0.25f, 0.5f, 0, 0}},
    };
    float out[4];
    for (const Want& w : table) {
        ASSERT_EQ(FfPsConstant(s, w.reg, out), 0u);
        for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(out[i], w.v[i]) << "c" << w.reg << " lane " << i;
    }
    for (uint32_t k = 0; k < 6; ++k) {
        s.stage[k].texFormat = keys[k].format;
        s.stage[k].texKeyValue = keys[k].key;
        ASSERT_EQ(FfPsConstant(s, 27 + k, out), 0u);
        for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(out[i], keys[k].want[i]) << "format " << keys[k].format << " lane " << i;
    }
    float untouched[4] = {7, 7, 7, 7};
    EXPECT_EQ(FfPsConstant(s, 35, untouched), 1u);
    EXPECT_EQ(untouched[0], 7.0f);
}

// Every cascade of a table of operations and arguments parses as ps_2_0
// and compiles through the whole pixel pipeline of a generation-4 context.
class FfPsCompileTest : public CompileTest {};

TEST_F(FfPsCompileTest, EveryCascadeCompiles) {
    Open();
    const uint32_t args[] = {DIFFUSE, CURRENT, TEXTURE, TFACTOR, SPECULAR, TEMP, CONSTANT,
                             TEXTURE | COMPLEMENT, DIFFUSE | ALPHAREP, CURRENT | COMPLEMENT | ALPHAREP};
    for (uint32_t op = 1; op <= 26; ++op) {
        for (uint32_t stages = 1; stages <= 8; ++stages) {
            FfPsState s{};
            s.stageCount = stages;
            s.colorKeyEnable = op % 2;
            for (uint32_t i = 0; i < stages; ++i) {
                const uint32_t a = args[(op + i) % 10], b = args[(op * 3 + i) % 10], c = args[(i + 7) % 10];
                FfPsStage st = Stage(i == 0 ? op : (op + i * 5) % 26 + 1, a, b, i % 2 ? op : (op + 3) % 26 + 1, b, c);
                if (st.colorOp == 1) st.colorOp = 4;
                st.colorArg[0] = c;
                st.alphaArg[0] = a;
                st.resultArg = (i + op) % 4 == 0 ? TEMP : CURRENT;
                st.texCoordIndex = i % 3;
                st.transformFlags = (i % 4 == 3) ? 0x100 | 3 : 0;
                st.texKind = (op % 3 == 0) ? 0x100000 : 0;
                st.hasTexture = (op + i) % 5 != 0;
                // At most two colour-key tests: each texkill behind the
                // stage's arithmetic opens a texture phase of its own, and
                // the hardware's phases run out at the third.
                st.texColorKey = i == 1 || i == 3;
                s.stage[i] = st;
            }
            const Built b = Build(s);
            ASSERT_EQ(b.status, kLayerOk) << "op " << op << " stages " << stages;
            EXPECT_EQ(Create(1, b.tokens), 0u) << "op " << op << " stages " << stages << "\n" << b.Text();
        }
    }
}

// Through the context: the stage state becomes pixel shader 0, created and
// bound; the buffers are freed on every path, and a failed buffer leaves
// the bound shader as it was.
TEST_F(FfPsCompileTest, GeneratesAndBindsShaderZeroFromTheContextState) {
    Open();
    hw_->stage_state[0][1] = MODULATE;  // colour op
    hw_->stage_state[0][2] = DIFFUSE;
    hw_->stage_state[0][3] = TFACTOR;
    hw_->stage_state[0][4] = SELECTARG1;
    hw_->stage_state[0][5] = DIFFUSE;
    hw_->stage_state[1][1] = 1;         // stage 1 disabled
    hw_->render_state[60] = 0xFF00FF00;
    ASSERT_EQ(GenerateFixedFunctionPixelShader(ctx_), kLayerOk);
    ASSERT_NE(Record(0), nullptr);
    EXPECT_GT(Record(0)->state.aluCount, 0u);
    EXPECT_EQ(Wa()->ps.currentHandle, 0);
    float c2[4];
    ASSERT_EQ(GetFfPixelShaderConstant(ctx_, 2, c2), 0u);
    EXPECT_FLOAT_EQ(c2[1], 1.0f);
    EXPECT_FLOAT_EQ(c2[3], 1.0f);
    for (uint32_t n = 1; n <= 2; ++n) {
        const size_t before = Live();
        plat::FaultArm("alloc", n);
        EXPECT_EQ(GenerateFixedFunctionPixelShader(ctx_), kLayerOutOfMemory) << n;
        plat::FaultDisarm("alloc");
        EXPECT_EQ(Live(), before) << n;
    }
}

// With NivraDW_MSFFPS the row's fixed-function query asks for the
// generated shader while no application pixel shader is current: the draw's
// validation makes shader 0 from the stages and binds it, its constants the
// state's values (c2 the texture factor) while the application's own stay
// as it set them; an application shader set then takes them back and the
// query answers 0.
TEST_F(FfPsCompileTest, WithTheOptionTheValidationBindsTheGeneratedShaderWithTheStatesConstants) {
    fake::SetOption("NivraDW_MSFFPS", 1);
    ShaderFillSubObjects(&table_);
    LayerInstallSubObjects(kSubObjectsAllRows, &table_);
    Open();
    ASSERT_NE(hw_->row->slot[kHw3DLinkedFixed], nullptr);
    EXPECT_EQ(Row(kHw3DLinkedFixed), 1u);
    hw_->stage_state[0][1] = MODULATE;
    hw_->stage_state[0][2] = DIFFUSE;
    hw_->stage_state[0][3] = TFACTOR;
    hw_->stage_state[0][4] = SELECTARG1;
    hw_->stage_state[0][5] = TFACTOR;
    hw_->stage_state[1][1] = 1;
    hw_->render_state[60] = 0x8000FF00;
    const float app[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    ASSERT_EQ(ScStorePixelConstants(ctx_, 2, 1, app), 0u);
    ASSERT_EQ(CtxValidateState(ctx_), kLayerOk);
    ASSERT_NE(Record(0), nullptr);
    EXPECT_GT(Record(0)->state.aluCount, 0u);
    EXPECT_EQ(Wa()->ps.active, 1u);
    EXPECT_EQ(Wa()->ps.currentHandle, 0);
    EXPECT_EQ(hw_->pixel_shader, &Wa()->image);
    const float factor[4] = {0, 1, 0, 128.0f / 255.0f};
    for (int k = 0; k < 4; ++k) {
        EXPECT_FLOAT_EQ(Wa()->ps.constants[2][k], factor[k]) << k;
        EXPECT_FLOAT_EQ(Wa()->ps.appConstants[2][k], app[k]) << k;
    }
    ASSERT_EQ(Create(1, "ps_2_0; mov oC0, c2"), 0u);
    const ScHandleRecord set = {1};
    ASSERT_EQ(Row(19, reinterpret_cast<ULONG_PTR>(&set)), 0u);
    EXPECT_EQ(Row(kHw3DLinkedFixed), 0u);
    for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(Wa()->ps.constants[2][k], app[k]) << k;
}

// The state read takes from each stage's texture surface its colour key
// (flag and value), its has-alpha bit and the format it was asked for: the
// colour-key test is emitted and c27 + i holds the key; alpha operation
// 0x7FFFFFFF takes argument 1 for a texture with alpha or of a DXT code
// (exactly DXT1-DXT5), argument 2 otherwise.
TEST_F(FfPsCompileTest, TheStateReadTakesTheTexturesKeyAlphaAndFormatFromItsSurface) {
    Open();
    SurfaceObject t{};
    t.kind_flags = kSurfKindTexture;
    t.format = 0x2031;                         // X8R8G8B8
    t.layout_bits |= 1u << 17;                 // property 48: the colour-key flag
    t.param4_word = 0x00336699;                // property 4: the key
    hw_->sampler_texture[0] = &t;
    hw_->colorkey_enable = 1;
    hw_->stage_state[0][1] = SELECTARG1;  // colour: the texture
    hw_->stage_state[0][2] = TEXTURE;
    hw_->stage_state[0][4] = kFfPsAlphaByTexture;
    hw_->stage_state[0][5] = TEXTURE;
    hw_->stage_state[0][6] = DIFFUSE;
    hw_->stage_state[1][1] = 1;
    FfPsState s;
    FfPsReadState(hw_, &s);
    EXPECT_EQ(s.stage[0].texColorKey, 1u);
    EXPECT_EQ(s.stage[0].texKeyValue, 0x00336699u);
    const Built keyed = Build(s);
    ASSERT_EQ(keyed.status, kLayerOk);
    EXPECT_TRUE(Has(keyed.tokens, "sub_pp r3.xyz, r0, c27; abs_pp r3.xyz, r3")) << keyed.Text();
    float c27[4];
    ASSERT_EQ(GetFfPixelShaderConstant(ctx_, 27, c27), 0u);
    EXPECT_FLOAT_EQ(c27[0], 0x33 / 255.0f);
    EXPECT_FLOAT_EQ(c27[2], 0x99 / 255.0f);
    // Without the surface's flag: no test.
    t.layout_bits &= ~(1u << 17);
    FfPsReadState(hw_, &s);
    EXPECT_FALSE(Has(Build(s).tokens, "texkill r3"));

    const auto four = [](char a, char b, char c, char d) {
        return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
    };
    struct Case {
        const char* name;
        uint32_t extra_flags, requested, kind;
        bool second;  // alpha argument 2 (the diffuse)
    };
    const Case cases[] = {
        {"no alpha, not compressed", 0, 0, 0, true},
        {"has alpha", 1, 0, 0, false},
        {"DXT1", 0, four('D', 'X', 'T', '1'), 0, false},
        {"DXT5", 0, four('D', 'X', 'T', '5'), 0, false},
        {"a compressed kind", 0, 0, 0x2000, false},
        {"another code between DXT1 and DXT5", 0, four('A', 'B', 'C', '3'), 0, true},
        {"DXT6", 0, four('D', 'X', 'T', '6'), 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        t.rect_block[1] = c.extra_flags;  // property 81
        t.rect_block[2] = c.requested;    // property 82
        t.kind_flags = kSurfKindTexture | c.kind;
        FfPsReadState(hw_, &s);
        EXPECT_EQ(s.stage[0].texHasAlpha, c.extra_flags & 1);
        EXPECT_EQ(s.stage[0].texRequestedFormat, c.requested);
        EXPECT_EQ(FfPsAlphaTakesSecond(s), c.second);
        const Built b = Build(s);
        ASSERT_EQ(b.status, kLayerOk);
        EXPECT_TRUE(Has(b.tokens, c.second ? "mov_sat_pp r1.w, v0" : "mov_sat_pp r1.w, r0")) << b.Text();
    }
    hw_->sampler_texture[0] = nullptr;
}

}  // namespace
}  // namespace shadertest
