// Generation-4 emit handlers: API values to register-image words and their
// dirty bits.
#include <functional>
#include <utility>

#include "layer/hw3d/g4_handlers.h"
#include "tests/layer/hw3d/hw3d_fixture.h"

namespace {

using hw3dtest::Hw3DTest;
using Words = std::vector<std::pair<ULONG, ULONG>>;  // image word, value bits 0-23

// set changes the states, then id and sub name the handler to run. want and pending are not
// exhaustive: a word or dirty bit that a case leaves out isn't checked.
struct Case {
    const char* name;
    std::function<void()> set;
    ULONG id;
    ULONG sub;
    Words want;
    std::vector<ULONG> pending;
};

TEST_F(Hw3DTest, HandlersWriteTheirWords) {
    Open();
    SurfaceObject depth{}, texture{}, volume{};
    // With this format word 1 gets its stencil bit 0x10; a later case swaps in 0x101D and expects
    // the bit clear.
    depth.format = 0x2033;
    texture.level_count = 5;
    volume.level_count = 1;
    volume.kind_flags = kSurfKindVolume;
    // Writes the state only; the loop marks the id that makes a handler read it.
    auto stage = [this](ULONG s, ULONG state, ULONG v) { hw_->stage_state[s][state] = v; };
    // The cases run in order on one context and start from what earlier ones left, so they can't
    // be moved freely: the one-sided stencil case clears just the two-sided state and expects the
    // front-face values set before it. Alpha reference and fog colour are scaled by 1024 / 255, so
    // 0x40 gives 257, or 0x101.
    const Case cases[] = {
        {"depth function", [&] { SetRs(kRsZFunc, 4); }, HwStateDepthFunc, 0, {{19, 3u << 16}}, {19}},
        {"alpha reference 255", [&] { SetRs(kRsAlphaRef, 255); SetRs(kRsAlphaFunc, 8); }, HwStateAlphaRef, 0,
         {{51, (7u << 12) | 1024}}, {51}},
        {"alpha reference 0x40", [&] { SetRs(kRsAlphaRef, 0x40); SetRs(kRsAlphaFunc, 1); }, HwStateAlphaFunc, 0,
         {{51, 0x101}}, {51}},
        {"two-sided stencil",
         [&] {
             hw_->depth = &depth;
             SetRs(kRsStencilEnable, 1);
             // Reference, mask and write mask pack into 0x123456, which both faces receive, in
             // words 35 and 37.
             SetRs(kRsStencilRef, 0x12);
             SetRs(kRsStencilMask, 0x34);
             SetRs(kRsStencilWriteMask, 0x56);
             // Values go in less one, the function at bit 16 and fail, z-fail and pass at bits 6,
             // 3 and 0, so the front face is (4 << 16) | (1 << 6) | (2 << 3) | 3, or 0x40053. The
             // back face below gives (5 << 6) | (6 << 3) | 7, or 0x177.
             SetRs(kRsStencilFail, 2), SetRs(kRsStencilZFail, 3), SetRs(kRsStencilPass, 4), SetRs(kRsStencilFunc, 5);
             SetRs(kRsCcwStencilFail, 6), SetRs(kRsCcwStencilZFail, 7), SetRs(kRsCcwStencilPass, 8);
             SetRs(kRsCcwStencilFunc, 1);
             SetRs(kRsTwoSidedStencil, 1);
         },
         HwStateTwoSidedStencil, 0, {{35, 0x123456}, {36, 0x40053}, {37, 0x123456}, {38, 0x177}, {1, 0x10}},
         {1, 35, 36, 37, 38}},
        {"one-sided stencil: the back face takes the front",
         [&] { SetRs(kRsTwoSidedStencil, 0); }, HwStateStencilRef, 0, {{36, 0x40053}, {38, 0x40053}}, {36, 38}},
        {"stencil without its depth format", [&] { depth.format = 0x101D; }, HwStateStencilEnable, 0, {{1, 0}}, {1}},
        {"depth write with a depth surface",
         [&] { SetRs(kRsZEnable, 1), SetRs(kRsZWriteEnable, 1), hw_->depth_enable = 1; }, HwStateDepthEnable, 0,
         {{0, 0xC}}, {0}},
        // ZENABLE false clears only the depth-enable flag; the depth type stays.
        {"depth off: no depth write whatever ZWRITEENABLE", [&] { hw_->depth_enable = 0; }, HwStateDepthEnable, 0,
         {{0, 0x8}}, {0}},
        {"no depth surface", [&] { hw_->depth = nullptr; }, HwStateDepthWrite, 0, {{0, 0}}, {0}},
        // Dither sets word 0 bit 3, which also says a depth surface is bound,
        // and the dither word, which says it alone.
        {"dither on", [&] { SetRs(kRsDitherEnable, 1); }, HwStateDither, 0, {{0, 0x8}, {nivra::kG4WordDither, 1}},
         {0, nivra::kG4WordDither}},
        {"dither off", [&] { SetRs(kRsDitherEnable, 0); }, HwStateDither, 0, {{0, 0}, {nivra::kG4WordDither, 0}},
         {0, nivra::kG4WordDither}},
        {"cull counter-clockwise", [&] { SetRs(kRsCullMode, 3); }, HwStateCullMode, 0, {{1, 0x80}, {2130, 0x100}},
         {1}},
        {"colour writes with sRGB",
         [&] { SetRs(kRsColorWriteEnable, 0xF), SetRs(kRsSrgbWriteEnable, 1); }, HwStateSrgbWrite, 0,
         {{83, 0x5F}}, {83}},
        // A perspective projection's w range: table fog of w (word 112 bit 4
        // clear), start and end as they are; the unit range: fog of z.
        {"fog of w",
         [&] {
             // Words 115 and 119 take the top 16 bits of a float: 2.0 is 0x40000000, so 0x4000,
             // and 10.0 gives 0x4120. The next case changes only the range, and both ends come out
             // as 1.0, or 0x3F80.
             SetRsFloat(kRsFogStart, 2.0f), SetRsFloat(kRsFogEnd, 10.0f);
             hw_->w_info[0] = 1.0f, hw_->w_info[1] = 20.0f;
         },
         HwStateFogRange, 0, {{112, 0}, {115, 0x4000}, {119, 0x4120}}, {112, 115, 119}},
        {"fog of z", [&] { hw_->w_info[1] = 1.0f; }, HwStateFogRange, 0, {{112, 0x10}, {115, 0x3F80}, {119, 0x3F80}},
         {112}},
        {"fog colour", [&] { SetRs(kRsFogColor, 0x00FF8000); }, HwStateFogColor, 0,
         {{113, 514u << 12}, {114, 1024}}, {113, 114}},
        {"fixed point size clamped to the maximum",
         [&] { SetRsFloat(kRsPointSize, 100.0f), SetRsFloat(kRsPointSizeMin, 1.0f), SetRsFloat(kRsPointSizeMax, 64.0f); },
         HwStatePointSize, 0, {{2137, 0x428000}, {2138, 0x428000}}, {2137, 2138}},
        {"anisotropic magnification, linear minification",
         [&] {
             // These filters stay set for the next case, which only swaps in the volume texture,
             // so the fall back to linear comes from the texture and not from the states.
             stage(2, kTssMagFilter, 3), stage(2, kTssMinFilter, 2), stage(2, kTssMipFilter, 1);
             stage(2, kTssMaxAnisotropy, 4);
             hw_->sampler_texture[2] = &texture;
         },
         HwStateMagFilter, 2, {{G4FilterWord(2), 0x44511}, {G4AddressWord(2), 0x10000}}, {}},
        {"anisotropic on a volume texture becomes linear", [&] { hw_->sampler_texture[2] = &volume; },
         HwStateMinFilter, 2, {{G4FilterWord(2), 0x42491}, {G4AddressWord(2), 0x90000}}, {}},
        {"level of detail",
         [&] {
             hw_->sampler_texture[2] = &texture;
             stage(2, kTssMipFilter, 2), stage(2, kTssMaxMipLevel, 2);
             // The bias is stored in 32nds from bit 12 up: 1.0 is 32, which gives the 0x20000 in
             // the word.
             hw_->stage_state[2][kTssMipLodBias] = FloatBits(1.0f);
         },
         HwStateMipLodBias, 2, {{G4LodWord(2), 0x20102}}, {}},
        // A negative bias keeps its sign in the 10-bit field (-1.0 in 32nds).
        {"negative level-of-detail bias",
         [&] { hw_->stage_state[2][kTssMipLodBias] = FloatBits(-1.0f); }, HwStateMipLodBias, 2,
         {{G4LodWord(2), 0x3E0102}}, {}},
        {"level of detail without a texture", [&] { hw_->sampler_texture[2] = nullptr; }, HwStateMaxMipLevel, 2,
         {{G4LodWord(2), 0}}, {}},
        {"address modes", [&] { stage(4, kTssAddressU, 1), stage(4, kTssAddressV, 5), stage(4, kTssAddressW, 6); },
         HwStateAddressV, 4, {{G4AddressWord(4), 2 | (7 << 3) | (1 << 6)}}, {}},
        {"border, clamp and mirror", [&] { stage(4, kTssAddressU, 4), stage(4, kTssAddressV, 3), stage(4, kTssAddressW, 2); },
         HwStateAddressU, 4, {{G4AddressWord(4), 0 | (1 << 3) | (3 << 6)}}, {}},
        {"wrap sets", [&] { SetRs(kRsWrap0 + 5, 1), SetRs(kRsWrap0 + 2, 2); }, HwStateWrap, 5,
         {{1831, 0x80}}, {1831}},
        {"wrap set 2", [] {}, HwStateWrap, 2, {{1830, 0x400}}, {1830}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, a dirty bit left by an earlier case could pass for one set by this case.
        ClearPending();
        c.set();
        Mark(c.id, c.sub);
        CtxFlushPendingState(hw_);
        for (const auto& [word, value] : c.want) {
            EXPECT_EQ(Value(word), value) << "word " << word;
            // Handlers replace bits 0-23 and have to keep the top byte, or the value would be sent
            // to another register.
            EXPECT_EQ(img_[word] & 0xFF000000u, G4RegisterOf(word)) << "register number of word " << word;
        }
        // The sampler cases list nothing here, since their dirty bits are kept per sampler and
        // have a test of their own.
        for (ULONG word : c.pending) EXPECT_TRUE(Pending(word)) << "word " << word;
    }
    // The surfaces are locals, so the context must not point to them once the test returns,
    // whichever case ran last.
    hw_->depth = nullptr;
    hw_->sampler_texture[2] = nullptr;
}

TEST_F(Hw3DTest, SamplerHandlersSetTheirSamplersDirtyBits) {
    Open();
    ClearPending();
    hw_->stage_state[3][kTssMagFilter] = 2;
    Mark(HwStateMagFilter, 3);
    Mark(HwStateAddressU, 3);  // shares the filter's address bit
    Mark(HwStateMipLodBias, 1);
    CtxFlushPendingState(hw_);
    // The filter handler sets both bits, in line with the table above, where a filter change also
    // shows in the address word.
    EXPECT_EQ(s_->dirty.sampler[3], kG4SamplerDirtyFilter | kG4SamplerDirtyAddress);
    EXPECT_EQ(s_->dirty.sampler[1], kG4SamplerDirtyLod);
    EXPECT_EQ(s_->dirty.change_count, 3u);
    EXPECT_EQ(s_->dirty.sampler_pending, 1u);
    EXPECT_EQ(s_->dirty.kernel, 0u);
    // Wrap sets mark the two wrap entries.
    Mark(HwStateWrap, 7);
    CtxFlushPendingState(hw_);
    // A single set marks both entries, whichever of the two wrap words holds its flags.
    EXPECT_EQ(s_->dirty.entries, (1u << 11) | (1u << 12));
    EXPECT_EQ(s_->dirty.wrap_pending, 1u);
}

TEST_F(Hw3DTest, QuadFiltersCopyTheirKernel) {
    struct Case {
        ULONG mag, min;
        const ULONG* kernel;
    };
    // Filter 4 selects the pyramidal kernel and 5 the Gaussian one, whether it is set for
    // magnification or minification. When the two disagree, as in the last row, the magnification
    // filter decides.
    const Case cases[] = {{4, 1, kG4PyramidalKernel}, {1, 5, kG4GaussianKernel}, {5, 4, kG4GaussianKernel}};
    Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mag * 10 + c.min);
        ClearPending();
        hw_->stage_state[0][kTssMagFilter] = c.mag;
        hw_->stage_state[0][kTssMinFilter] = c.min;
        // One id is enough although both filters change, because the minification handler looks at
        // both.
        Mark(HwStateMinFilter, 0);
        CtxFlushPendingState(hw_);
        // The values, each word keeping its register number.
        for (ULONG i = 0; i < 32; ++i) EXPECT_EQ(img_[kG4KernelFirst + i], G4RegisterOf(kG4KernelFirst + i) | c.kernel[i]) << i;
        // One dirty bit for each of the 32 kernel words.
        EXPECT_EQ(s_->dirty.kernel, 0xFFFFFFFFu);
    }
    // The loop compares the image with the same tables the handler is meant to copy, so it can't
    // notice a wrong table entry. These values pin the tables themselves.
    EXPECT_EQ(kG4PyramidalKernel[0], 0x000F011Fu);
    EXPECT_EQ(kG4PyramidalKernel[31], 0x00140120u);
    EXPECT_EQ(kG4GaussianKernel[9], 0x000E821Eu);
    EXPECT_EQ(kG4GaussianKernel[31], 0x001A8C20u);
}

TEST_F(Hw3DTest, StageHandlersFillTheTextureStateImage) {
    Open();
    ClearPending();
    hw_->stage_state[1][kTssColorOp] = 4;
    hw_->stage_state[1][kTssColorArg1] = 2;
    hw_->stage_state[1][kTssColorArg2] = 1;
    hw_->stage_state[1][kTssAlphaArg2] = 3;
    s_->tex_env_alpha_scale[1] = 4.0f;
    s_->tex_env_rgb_scale[1] = 3.0f;  // not a scale of the engine: the field stays
    // These ids cover the colour and alpha states set above. Stage 1 has words 2 and 3 of the
    // image, the first for colour and the second for alpha.
    for (ULONG id : {88u, 89u, 90u, 93u, 129u, 130u}) Mark(id, 1);
    CtxFlushPendingState(hw_);
    EXPECT_EQ(s_->tex.word[2], 4u | (2u << 11) | (1u << 17));
    // Argument 3 sits at bit 17, as in the colour word. The scale is stored as a power of two, so
    // 4.0 gives 2 at bit 26.
    EXPECT_EQ(s_->tex.word[3], (3u << 17) | (2u << 26));
    EXPECT_EQ(s_->tex.dirty, 1u);
    // Bump matrices go to constant 16 + s in the order 00, 11, 01, 10.
    hw_->stage_state[2][kTssBumpEnvMat00] = FloatBits(1.0f);
    hw_->stage_state[2][kTssBumpEnvMat01] = FloatBits(2.0f);
    hw_->stage_state[2][kTssBumpEnvMat10] = FloatBits(3.0f);
    hw_->stage_state[2][kTssBumpEnvMat11] = FloatBits(4.0f);
    // One entry's id writes the whole matrix: only 10 is marked, yet all four values are expected
    // in the constant.
    Mark(HwStateBumpEnvMat10, 2);
    Mark(HwStateBumpEnvMat00, 5);
    CtxFlushPendingState(hw_);
    EXPECT_EQ(s_->tex.constant[18][0], 1.0f);
    EXPECT_EQ(s_->tex.constant[18][1], 4.0f);
    EXPECT_EQ(s_->tex.constant[18][2], 2.0f);
    EXPECT_EQ(s_->tex.constant[18][3], 3.0f);
    // The mask counts from constant 16, so constant 18 of stage 2 is bit 2 of the first mask word.
    EXPECT_EQ(s_->tex.constant_mask[0], 1u << 2);
    EXPECT_EQ(s_->tex.constant_mask[1], 1u << 1);  // stage 5: constant 49
}

}  // namespace
