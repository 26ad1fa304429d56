// The generated fixed-function pixel shaders as exact token lists, read
// back through the tests' disassembler.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UserModeDX/front/shader_tokens.h"
#include "UserModeDX/legacy/ff_ps_assemble.h"
#include "tests/UserModeDX/legacy/ff_disassembler.h"

namespace {

using Lines = std::vector<std::string>;

// D3DTOP and D3DTA values.
constexpr ULONG kDisable = 1, kSelect1 = 2, kModulate = 4, kAdd = 7, kLerp = 26, kBumpEnvMap = 22,
                kDotProduct3 = 24, kModAlphaAddColour = 18;
constexpr ULONG kDiffuse = 0, kCurrent = 1, kTexture = 2, kTemp = 5;

// A stage that writes its result to CURRENT and reads two texture coordinates. Fields not set
// here, such as the third arguments, the colour key and the transform flags, stay zero, and tests
// that need them assign them afterwards.
FfPsStage Stage(ULONG cop, ULONG c1, ULONG c2, ULONG aop, ULONG a1, ULONG a2, ULONG texture = kFfTexture2D) {
    FfPsStage s = {};
    s.colour_op = cop;
    s.colour_arg1 = c1;
    s.colour_arg2 = c2;
    s.alpha_op = aop;
    s.alpha_arg1 = a1;
    s.alpha_arg2 = a2;
    s.texture = texture;
    s.coord_count = 2;
    s.result_arg = kCurrent;
    return s;
}

// When ok is false, lines and words stay empty, so a test that compares only the lines also fails
// if assembly was refused.
struct Built {
    bool ok;
    Lines lines;
    std::vector<uint32_t> words;
};

// `checked`: the shader must pass the device's check of ps_2_0 streams.
Built Build(const FfPsInput& in, ULONG capacity = 12290 / 4, bool checked = true) {
    // The capacity counts 32-bit words, so the default 12290 / 4 is 3072 words.
    std::vector<ULONG> buffer(capacity, 0);
    ULONG first = 0, size = 0, flags = 0;
    Built b;
    b.ok = D3dFfPsAssemble(in, buffer.data(), capacity, &first, &size, &flags);
    if (b.ok) {
        // The assembler gives the start of the shader as a word index but its size in bytes: an
        // 8-word shader reports 32, and 32 / 4 words are copied.
        b.words.assign(buffer.begin() + first, buffer.begin() + first + size / 4);
        b.lines = nivra_test::Disassemble(b.words.data(), b.words.size());
        // Every shader is one the device's shader check accepts.
        const D3dShaderLimits limits = {0, 0, 0, 0xFFFF0200, 12, 1};
        if (checked) {
            EXPECT_TRUE(D3dShaderTokensValid(limits, true, b.words.data(), size)) << b.lines.size();
        }
    }
    return b;
}

TEST(FfPsAssembleTest, NoStageIsTheDiffuseColour) {
    FfPsInput in = {};
    Built b = Build(in);
    ASSERT_TRUE(b.ok);
    EXPECT_EQ(b.lines, (Lines{"ps_2_0", "dcl_pp v0", "mov_pp oC0, v0", "end"}));
    // The published layout, lengths and partial precision included.
    EXPECT_EQ(b.words, (std::vector<uint32_t>{0xFFFF0200, 0x0200001F, 0x80000000, 0x902F0000, 0x02000001, 0x802F0800,
                                              0x90E40000, 0x0000FFFF}));
    // The specular colour in v1 is added to the colour channels only. Alpha is therefore moved
    // separately, and the result passes through r8 instead of going straight from v0 to oC0.
    in.specular = 1;
    b = Build(in);
    EXPECT_EQ(b.lines, (Lines{"ps_2_0", "dcl_pp v0", "dcl_pp v1", "add_sat_pp r8.xyz, v0, v1", "mov_pp r8.w, v0",
                              "mov_pp oC0, r8", "end"}));
}

TEST(FfPsAssembleTest, SingleStageModulate) {
    FfPsInput in = {};
    in.active_stages = 1;
    in.stage[0] = Stage(kModulate, kTexture, kDiffuse, kSelect1, kTexture, kDiffuse);
    const Built b = Build(in);
    // Colour and alpha use different operations, so each gets its own instruction with a write
    // mask.
    EXPECT_EQ(b.lines, (Lines{"ps_2_0", "dcl_pp v0", "dcl t0.xy", "dcl_2d s0", "texld_pp r0, t0, s0",
                              "mul_sat_pp r8.xyz, r0, v0", "mov_pp r8.w, r0", "mov_pp oC0, r8", "end"}));
    // Selecting the texture for both pairs is one instruction.
    in.stage[0] = Stage(kSelect1, kTexture, kDiffuse, kSelect1, kTexture, kDiffuse);
    // With matching operations and arguments the two masked writes merge into one full write.
    // Nothing reads diffuse any more, so v0 is not declared either.
    EXPECT_EQ(Build(in).lines, (Lines{"ps_2_0", "dcl t0.xy", "dcl_2d s0", "texld_pp r0, t0, s0", "mov_pp r8, r0",
                                      "mov_pp oC0, r8", "end"}));
}

TEST(FfPsAssembleTest, TwoStagesSharingACoordinateDeclareItOnce) {
    FfPsInput in = {};
    in.active_stages = 2;
    in.texcoord_map = 0x00;  // both read t0
    in.stage[0] = Stage(kModulate, kTexture, kDiffuse, kSelect1, kDiffuse, kDiffuse);
    in.stage[1] = Stage(kAdd, kTexture, kCurrent, kSelect1, kCurrent, kCurrent);
    const Built b = Build(in);
    // The shared coordinate is declared once, but each stage keeps its own sampler and its own
    // texture register, s0 with r0 and s1 with r1. Stage 1 reads the result of stage 0 from r8 as
    // CURRENT.
    EXPECT_EQ(b.lines, (Lines{"ps_2_0", "dcl_pp v0", "dcl t0.xy", "dcl_2d s0", "dcl_2d s1", "texld_pp r0, t0, s0",
                              "mul_sat_pp r8.xyz, r0, v0", "mov_pp r8.w, v0", "texld_pp r1, t0, s1",
                              "add_sat_pp r8.xyz, r1, r8", "mov_pp r8.w, r8", "mov_pp oC0, r8", "end"}));
}

TEST(FfPsAssembleTest, BumpMappingPerturbsTheNextStageAndLastEmitsNothing) {
    FfPsInput in = {};
    in.active_stages = 2;
    // Four bits per stage, stage 0 lowest: 0x10 gives t0 to stage 0 and t1 to stage 1.
    in.texcoord_map = 0x10;
    in.stage[0] = Stage(kBumpEnvMap, kTexture, kCurrent, kSelect1, kCurrent, kCurrent);
    in.stage[1] = Stage(kSelect1, kTexture, kCurrent, kSelect1, kTexture, kCurrent);
    // The bump stage writes no colour. Its texel r0 is multiplied by the two pairs of c11 and
    // added to t1, and stage 1 samples at the resulting r11 instead of t1.
    EXPECT_EQ(Build(in).lines,
              (Lines{"ps_2_0", "dcl t0.xy", "dcl_2d s0", "dcl t1.xy", "dcl_2d s1", "texld_pp r0, t0, s0",
                     "dp2add_pp r11.x, r0, c11, t1.x", "dp2add_pp r11.y, r0, c11.zwzw, t1.y", "texld_pp r1, r11, s1",
                     "mov_pp r8, r1", "mov_pp oC0, r8", "end"}));
    // On the last active stage: nothing for the stage.
    in.active_stages = 1;
    // With no following stage to perturb, the texture is not even sampled, though its coordinate
    // and sampler are still declared. The output is the untouched diffuse colour.
    EXPECT_EQ(Build(in).lines, (Lines{"ps_2_0", "dcl_pp v0", "dcl t0.xy", "dcl_2d s0", "mov_pp oC0, v0", "end"}));
}

TEST(FfPsAssembleTest, TextureArgumentWithoutATextureReadsDiffuse) {
    FfPsInput in = {};
    in.active_stages = 1;
    in.stage[0] = Stage(kSelect1, kTexture, kDiffuse, kSelect1, kTexture, kDiffuse, kFfNoTexture);
    // Diffuse is copied into r0, the register a texture load would have filled, so the stage still
    // reads r0 as its texture argument. No sampler is declared, but t0 is.
    EXPECT_EQ(Build(in).lines, (Lines{"ps_2_0", "dcl_pp v0", "dcl t0.xy", "mov_pp r0, v0", "mov_pp r8, r0",
                                      "mov_pp oC0, r8", "end"}));
}

TEST(FfPsAssembleTest, ColourOnlyAlphaOperationsKeepTheAlphaAndTempIsZeroed) {
    FfPsInput in = {};
    in.active_stages = 1;
    in.stage[0] = Stage(kDotProduct3, kTexture, kDiffuse, kModAlphaAddColour, kTexture, kDiffuse);
    // The dot product writes all four channels, so the alpha operation of the stage produces no
    // instruction.
    EXPECT_EQ(Build(in).lines, (Lines{"ps_2_0", "dcl_pp v0", "dcl t0.xy", "dcl_2d s0", "texld_pp r0, t0, s0",
                                      "dp3_sat_pp r8, r0_bx2, v0_bx2", "mov_pp oC0, r8", "end"}));
    in.stage[0] = Stage(kModAlphaAddColour, kTexture, kDiffuse, kDotProduct3, kTexture, kDiffuse);
    // An operation that exists only for colour leaves alpha at its current value, which on the
    // first stage is the alpha of diffuse.
    EXPECT_EQ(Build(in).lines,
              (Lines{"ps_2_0", "dcl_pp v0", "dcl t0.xy", "dcl_2d s0", "texld_pp r0, t0, s0",
                     "mad_sat_pp r8.xyz, r0.w, v0, r0", "mov_pp r8.w, v0.w", "mov_pp oC0, r8", "end"}));
    in.stage[0] = Stage(kLerp, kTemp, kDiffuse, kSelect1, kDiffuse, kDiffuse);
    in.stage[0].colour_arg0 = kTemp;
    const Lines l = Build(in).lines;
    // Stops the test before l[2] is read from a list that is too short.
    ASSERT_GE(l.size(), 4u);
    // The temporary register r9 must be given a value before the stage reads it as an argument.
    // Only this line is compared, so the test does not depend on how the lerp itself is written.
    EXPECT_EQ(l[2], "mov_pp r9, c1.z");
}

TEST(FfPsAssembleTest, UnknownOperationsAndArgumentsAreRefusedAndTheBufferIsBounded) {
    FfPsInput in = {};
    in.active_stages = 1;
    // One past kLerp (26). The three refusals here each break a single field: the colour
    // operation, a colour argument, then the alpha operation.
    in.stage[0] = Stage(27, kTexture, kDiffuse, kSelect1, kTexture, kDiffuse);
    EXPECT_FALSE(Build(in).ok);
    in.stage[0] = Stage(kModulate, 7, kDiffuse, kSelect1, kTexture, kDiffuse);
    EXPECT_FALSE(Build(in).ok);
    in.stage[0] = Stage(kModulate, kTexture, kDiffuse, 0, kTexture, kDiffuse);
    EXPECT_FALSE(Build(in).ok);
    // Eight stages of everything fit the buffer; a smaller one fails cleanly.
    in.active_stages = 8;
    // Each stage combines a cube texture, a three-argument operation for both colour and alpha, a
    // colour key, transform flags and four coordinates, to make the shader long.
    for (ULONG s = 0; s < 8; ++s) {
        in.stage[s] = Stage(kLerp, kTexture, kCurrent, kLerp, kTexture, kCurrent, kFfTextureCube);
        in.stage[s].colour_arg0 = kTemp;
        in.stage[s].alpha_arg0 = kDiffuse;
        in.stage[s].colour_key = 1;
        in.stage[s].transform_flags = 0x104;
        in.stage[s].coord_count = 4;
    }
    // Each stage reads the coordinate set of its own number, so none of the eight declarations can
    // be shared.
    in.texcoord_map = 0x76543210;
    in.specular = 1;
    // The colour keys of stages 5-7 live in c32-c34, past the 32 constants
    // an application's ps_2_0 stream may name.
    const Built full = Build(in, 12290 / 4, false);
    ASSERT_TRUE(full.ok);
    // Counted from the body offset, only 20 words remain, too few for this shader. The assembler
    // must report failure, and Build then leaves the buffer unread.
    EXPECT_FALSE(Build(in, kFfPsBodyOffsetWords + 20).ok);
    (void)kDisable;
}

}  // namespace
