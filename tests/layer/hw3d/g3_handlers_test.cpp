// The generation-3 emit handlers: state values to register-image words and
// the register blocks they mark.
#include <algorithm>

#include "tests/layer/hw3d/g3_fixture.h"

namespace {

using hw3dtest::G3Packet;
using hw3dtest::G3Test;

// Operations and functions count from 1 in the render states and from 0 in the words, so each goes
// in less one. Words 19 and 20 share block 6; the enable bit is in word 2, which goes out with
// block 0.
TEST_F(G3Test, StencilWordsWhileOnAndOnlyTheEnableBitWhenOff) {
    OpenG3();
    Settle();
    SetRs(kRsStencilEnable, 1);
    SetRs(kRsStencilPass, 3);
    SetRs(kRsStencilFail, 2);
    SetRs(kRsStencilZFail, 8);
    SetRs(kRsStencilFunc, 6);
    SetRs(kRsStencilRef, 0x1A5);
    SetRs(kRsStencilMask, 0xF0);
    SetRs(kRsStencilWriteMask, 0x0F);
    Mark(HwStateStencilEnable);
    Mark(HwStateStencilRef);
    Process();
    // Pass 3 gives 2 at bit 16, fail 2 gives 1 at bit 6, z-fail 8 gives 7 at bit 3 and function 6
    // gives 5 at bit 0. The top byte is the register number.
    EXPECT_EQ(img3_[20], 0x24000000u | (2u << 16) | (1u << 6) | (7u << 3) | 5u);
    // The reference keeps its low byte, 0x1A5 becoming 0xA5, so it can't spill into the register
    // number above it.
    EXPECT_EQ(img3_[19], 0x23A5F00Fu);
    EXPECT_TRUE(img3_[2] & 0x4000);
    EXPECT_EQ(Listed(), (std::vector<ULONG>{0, 6}));
    ForgetBlocks();

    SetRs(kRsStencilEnable, 0);
    SetRs(kRsStencilRef, 0);
    Mark(HwStateStencilEnable);
    Process();
    EXPECT_FALSE(img3_[2] & 0x4000);
    EXPECT_EQ(img3_[19], 0x23A5F00Fu);  // kept as they were
    EXPECT_EQ(img3_[20] & 0xFF000000u, 0x24000000u);
    EXPECT_EQ(Listed(), (std::vector<ULONG>{0}));
}

// The scale picks the number format. At 1.0 the ends are clamped to 0..1 and stored in 24 bits,
// 0.5 giving 0x7FFFFF. At 2.0 they are floats split over two words, the low 24 bits and then the
// top byte: 4.0 is 0x40800000, so 0x800000 and 0x40.
TEST_F(G3Test, LinearFogByTable) {
    struct Case {
        float scale;  // the program's fog scale (1.0: none)
        float start, end;
        ULONG w42, w43, w46, w47_low;
        // The reciprocal is 256 / (end - start), so 2.0 to 4.0 gives 0x80. Equal ends have none,
        // hence -1. A -2 matches neither branch of the check, and such a row tests only the
        // register number of word 44.
        LONG recip;  // -1: the reciprocal words keep their values
    };
    const Case cases[] = {
        {1.0f, 0.0f, 1.0f, 0, 0, 0xFFFFFF, 0, 0x100},
        {1.0f, 0.0f, 0.5f, 0, 0, 0x7FFFFF, 0, 0x200},
        {1.0f, -3.0f, 2.0f, 0, 0, 0xFFFFFF, 0, 0x100},       // negative start 0, end past 1 all ones
        {1.0f, 0.5f, 0.5f, 0x7FFFFF, 0, 0x7FFFFF, 0, -1},     // start equal to end
        {2.0f, 2.0f, 4.0f, 0, 0x40, 0x800000, 0x40, 0x80},
        {2.0f, 3.0f, 3.3f, 0x400000, 0x40, 0x540000, 0x40, -2},   // end 3.3125
        {2.0f, 1.0f, 7.5f, 0x800000, 0x3F, 0xF80000, 0x40, -2},   // end 7.75
        {2.0f, -200.0f, 600.0f, 0, 0, 0x480000, 0x44, -2},        // the fixed pair
    };
    OpenG3();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + " " + std::to_string(c.end));
        Settle();
        G3Program(hw_)->fog_scale[0] = c.scale;
        // Recognisable values under the right register numbers, so that a row which must keep both
        // words can show it.
        img3_[44] = 0x55000ABC;
        img3_[45] = 0x56000DEF;
        SetRs(kRsFogEnable, 1);
        SetRs(kRsFogTableMode, 3);
        SetRsFloat(kRsFogStart, c.start);
        SetRsFloat(kRsFogEnd, c.end);
        SetRsFloat(kRsFogDensity, 0.0f);
        Mark(HwStateFogEnd);
        Process();
        EXPECT_EQ(img3_[39], 0x50000003u | (c.scale != 1.0f ? 0x10u : 0u));
        EXPECT_EQ(V(42), c.w42);
        EXPECT_EQ(V(43), c.w43);
        EXPECT_EQ(V(46), c.w46);
        EXPECT_EQ(V(47) & 0xFF, c.w47_low);
        // The reciprocal is split, its low four bits in word 44 and the rest in word 45: 0x200
        // gives 0 and 0x20.
        if (c.recip == -1) {
            EXPECT_EQ(img3_[44], 0x55000ABCu);
            EXPECT_EQ(img3_[45], 0x56000DEFu);
        } else if (c.recip >= 0) {
            EXPECT_EQ(V(45), static_cast<ULONG>(c.recip) >> 4);
            EXPECT_EQ(V(44), static_cast<ULONG>(c.recip) & 0xF);
        }
        EXPECT_EQ(img3_[44] >> 24, 0x55u);
        EXPECT_EQ(Listed(), (std::vector<ULONG>{11, 0}));
    }
}

TEST_F(G3Test, OtherFogModesWriteTheDensityOrAskForTheProgram) {
    OpenG3();
    Settle();
    // EXP uses the density alone, so the start and end words have to come through unchanged.
    const ULONG before[] = {img3_[42], img3_[43], img3_[46]};
    SetRs(kRsFogEnable, 1);
    SetRs(kRsFogTableMode, 1);  // EXP
    SetRsFloat(kRsFogDensity, 0.5f);
    Mark(HwStateFogDensity);
    Process();
    EXPECT_EQ(img3_[39], 0x50000001u);
    // The density is stored in 1024ths from bit 8 up, 0.5 giving 512. The low byte, which takes
    // the top byte of the end in linear mode, is 0 here.
    EXPECT_EQ(V(47), 512u << 8);
    EXPECT_EQ(img3_[42], before[0]);
    EXPECT_EQ(img3_[43], before[1]);
    EXPECT_EQ(img3_[46], before[2]);
    // Fog off with a program that writes fog: the template's fog bit and a
    // new upload of the program.
    SetRs(kRsFogEnable, 0);
    G3Program(hw_)->writes_fog = 1;
    Mark(HwStateFogEnable);
    Process();
    EXPECT_EQ(img3_[39], 0x50000000u);
    EXPECT_TRUE(img3_[1] & 0x200);
    EXPECT_EQ(G3Program(hw_)->reupload, 1u);
}

// A legacy bias step is 0x400, or 0x100 with a 2-byte depth buffer, and its sign follows the depth
// function: negative for 4 (less-equal), positive for 5 (greater), no bias for 3 (equal). So 15
// with function 4 is -0x3C00, which is 0xFFC400 in 24 bits, while 16 is out of range and gives 0.
// The float bias keeps its own sign and is clamped to plus or minus 0x7FFFFF; the lower limit
// reads 0x800001.
TEST_F(G3Test, DepthBiasLimitsAndSignByTable) {
    struct Case {
        ULONG zbias;
        float depth_bias;
        ULONG zfunc;
        ULONG depth_bytes;  // 0: no depth buffer
        ULONG want;
    };
    const Case cases[] = {
        {0, 0.0f, 4, 0, 0},          {1, 0.0f, 4, 0, 0xFFFC00},  {15, 0.0f, 4, 0, 0xFFC400},
        {16, 0.0f, 4, 0, 0},         {1, 0.0f, 5, 0, 0x400},     {1, 0.0f, 3, 0, 0},
        {1, 0.0f, 7, 2, 0x100},      {0, 1e9f, 5, 4, 0x7FFFFF},  {0, -1e9f, 2, 4, 0x800001},
    };
    OpenG3();
    // Declared outside the loop because hw_->depth may still point to it when the next case
    // settles.
    SurfaceObject depth{};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.zbias) + " " + std::to_string(c.zfunc));
        Settle();
        depth.bytes_per_pixel = c.depth_bytes;
        hw_->depth = c.depth_bytes ? &depth : nullptr;
        SetRs(kRsZBias, c.zbias);
        SetRsFloat(kRsDepthBias, c.depth_bias);
        SetRs(kRsZFunc, c.zfunc);
        Mark(c.depth_bias != 0.0f ? HwStateDepthBias : HwStateDepthBiasLegacy);
        Process();
        EXPECT_EQ(V(13), c.want);
        EXPECT_EQ(V(6), c.want);
        // Bit 0 is set only for a bias other than 0, so a row that wants 0 also shows the bit
        // cleared after a row that set it.
        EXPECT_EQ(img3_[16], 0x19000000u | (c.want ? 1u : 0u));
        EXPECT_EQ(img3_[17], 0x20FFFFFFu);
        EXPECT_EQ(img3_[18], 0x2103FF00u);
        EXPECT_EQ(Listed().front(), 3u);
    }
    // depth is a local, so the context must let go of it before the test returns.
    hw_->depth = nullptr;
}

TEST_F(G3Test, AlphaTestWordsKeepTheirRegisterAndEachOthersField) {
    OpenG3();
    Settle();
    SetRs(kRsAlphaFunc, 6);
    SetRs(kRsAlphaRef, 0x80);
    Mark(HwStateAlphaFunc);
    Mark(HwStateAlphaRef);
    Process();
    EXPECT_EQ(img3_[22], 0x33000580u);
    EXPECT_EQ(Listed(), (std::vector<ULONG>{7}));  // one block for both
    // 0x1FF doesn't fit the 8-bit field: it has to end up as 0xFF and leave alone the function
    // above it, where 6 is stored as 5.
    SetRs(kRsAlphaRef, 0x1FF);
    Mark(HwStateAlphaRef);
    Process();
    EXPECT_EQ(img3_[22], 0x330005FFu);
}

TEST_F(G3Test, ModeWordBitsByTable) {
    struct Case {
        // id names the handler that is run for rs, and the two names need not agree: the
        // HwStateDither row checks the alpha-blend bit. off is 2 for the fill mode, because
        // wireframe leaves the bit clear.
        ULONG rs, value, off, id, bits;
    };
    const Case cases[] = {
        {kRsAlphaTestEnable, 1, 0, HwStateAlphaTestEnable, 0x800},
        {kRsAlphaBlendEnable, 1, 0, HwStateDither, 0x1},
        {kRsZWriteEnable, 1, 0, HwStateSpecularEnable, 0x8},
        {kRsEdgeAntialias, 1, 0, HwStateEdgeAntialias, 0x8000},
        {kRsFillMode, 3, 2, HwStateFillMode, 0x20000},
    };
    OpenG3();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        Settle();
        SetRs(c.rs, c.value);
        Mark(c.id);
        Process();
        EXPECT_EQ(img3_[2] & c.bits, c.bits);
        EXPECT_TRUE(G3BlockMarked(hw_, 0));
        SetRs(c.rs, c.off);
        Mark(c.id);
        Process();
        EXPECT_EQ(img3_[2] & c.bits, 0u);
    }
    // The host's flags of ids 26 and 171.
    for (ULONG i = 0; i < 2; ++i) {
        Settle();
        g3_->host_flag[i] = 1;
        Mark(i == 0 ? HwStateStateFlag0 : HwStateStateFlag1);
        Process();
        EXPECT_EQ(img3_[2] & (0x100u << i), 0x100u << i);
        EXPECT_EQ(Listed(), (std::vector<ULONG>{0}));
    }
    // Wireframe sets the fill field of the draw template, point clears it.
    SetRs(kRsFillMode, 2);
    Mark(HwStateFillMode);
    Process();
    // The fill mode spans two words, bit 0x20000 of word 2 for solid and the 0xE000 field of word
    // 0 for wireframe. A change has to update both, or the earlier mode would linger in one of
    // them.
    EXPECT_EQ(img3_[0] & 0xE000, 0xE000u);
    EXPECT_EQ(img3_[2] & 0x20000, 0u);
    SetRs(kRsFillMode, 1);
    Mark(HwStateFillMode);
    Process();
    EXPECT_EQ(img3_[0] & 0xE000, 0u);
}

// Bit 0x2000 is the depth test, 0x1000 joins it when writes are on as well, and 0x8 follows
// ZWRITEENABLE even without a buffer. The steps build on each other's states, so their order
// matters.
TEST_F(G3Test, DepthTestBitsFollowTheDepthBufferAndItsWrites) {
    OpenG3();
    SurfaceObject depth{};
    // ZENABLE TRUE as the front end stores it: the enable and the depth type.
    SetRs(kRsZEnable, 1);
    hw_->depth_enable = 1;
    SetRs(kRsZWriteEnable, 1);
    Mark(HwStateDepthEnable);
    Process();
    EXPECT_EQ(img3_[2] & 0x3008, 0x8u);  // no depth buffer: no test, the writes bit alone
    hw_->depth = &depth;
    // The depth-write id rebuilds the test bits too, so the newly bound buffer takes effect
    // without marking HwStateDepthEnable.
    Mark(HwStateDepthWrite);
    Process();
    EXPECT_EQ(img3_[2] & 0x3008, 0x3008u);
    SetRs(kRsZWriteEnable, 0);
    Mark(HwStateDepthWrite);
    Process();
    EXPECT_EQ(img3_[2] & 0x3008, 0x2000u);
    // ZENABLE FALSE clears the enable and keeps the depth type: no test.
    hw_->depth_enable = 0;
    Mark(HwStateDepthEnable);
    Process();
    EXPECT_EQ(img3_[2] & 0x3000, 0u);
    hw_->depth = nullptr;
}

TEST_F(G3Test, ColourWriteMaskByTable) {
    // Mask bits 1, 2 and 4 are red, green and blue and fill bits 16-23, 8-15 and 0-7 of word 37;
    // bit 8 is alpha and fills the low byte of word 38. So 0x6, green and blue, gives 0x00FFFF.
    const std::pair<ULONG, uint64_t> cases[] = {
        {0xF, 0x43FFFFFF44000CFFull}, {0x0, 0x4300000044000C00ull}, {0x1, 0x43FF000044000C00ull},
        {0x6, 0x4300FFFF44000C00ull}, {0x8, 0x4300000044000CFFull},
    };
    OpenG3();
    for (const auto& c : cases) {
        SetRs(kRsColorWriteEnable, c.first);
        Mark(HwStateColorWrite);
        Process();
        EXPECT_EQ((uint64_t{img3_[37]} << 32) | img3_[38], c.second) << c.first;
    }
}

// Shade modes 2, 3 and 4 turn the bit on in these rows without help. Flat shading (1) needs point
// sprites, a point size other than 1.0 or the point-size flag 0x20 in the vertex format. Mode 0
// stays off even with sprites.
TEST_F(G3Test, ShadingDecisionByTable) {
    struct Case {
        ULONG shade, fill, sprite;
        float size;
        ULONG fvf;
        bool on;
    };
    const Case cases[] = {
        {1, 3, 0, 1.0f, 0, false}, {1, 3, 1, 1.0f, 0, true},  {1, 3, 0, 2.0f, 0, true},
        {1, 3, 0, 1.0f, 0x20, true}, {2, 3, 0, 1.0f, 0, true}, {3, 1, 0, 1.0f, 0, true},
        {4, 3, 0, 1.0f, 0, true},  {5, 1, 0, 1.0f, 0, false}, {6, 1, 1, 1.0f, 0, true},
        {0, 3, 1, 1.0f, 0, false},
    };
    OpenG3();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shade);
        SetRs(kRsShadeMode, c.shade);
        SetRs(kRsFillMode, c.fill);
        SetRs(kRsPointSpriteEnable, c.sprite);
        SetRsFloat(kRsPointSize, c.size);
        g3_->fvf = c.fvf;
        Mark(HwStateShadeMode);  // the shade handler asks for the decision
        Process();
        EXPECT_EQ((img3_[2] & 0x20) != 0, c.on);
    }
}

TEST_F(G3Test, TextureStagesBuildTheirWordsAndRefuseLongChainsAndStagesPastSix) {
    OpenG3();
    Settle();
    SurfaceObject level[2]{};
    level[0].format = 4120;
    level[0].level_count = 2;
    level[0].video_offset = 0x123000;
    level[0].pitch_bytes = 256;
    level[0].log2_width = 6;
    level[0].log2_height = 5;
    level[0].next = &level[1];
    level[1].video_offset = 0x124000;
    level[1].pitch_bytes = 128;
    hw_->sampler_texture[1] = &level[0];
    hw_->stage_state[1][kTssAddressU] = 4;  // border
    Mark(HwStateTexture, 1);
    Process();
    // Texture addresses are stored in 4 KB units, 0x123000 becoming 0x123, and the register number
    // goes up by one per level.
    EXPECT_EQ(img3_[G3StageWord(1, 0)], 0x01000123u);
    EXPECT_EQ(img3_[G3StageWord(1, 1)], 0x02000124u);
    EXPECT_EQ(img3_[G3StageWord(1, kG3SwSizeFirst)], 0x2B000000u | 256u | (6u << 16) | (5u << 20));
    // Format 4120 supplies 0x10000, the base-2 logarithms of width and height sit at bits 8 and
    // 12, and two levels give 1 in the low field.
    EXPECT_EQ(V(G3StageWord(1, kG3SwLevelInfo)), 0x10000u | (6u << 8) | (5u << 12) | 1u);
    EXPECT_EQ(img3_[G3StageWord(1, kG3SwBorderMode)], 0x81081000u);
    EXPECT_EQ(g3_->stage_levels[1], 2u);
    std::vector<ULONG> want;
    for (ULONG sub = 0; sub < kG3SubBlocks; ++sub) want.push_back(G3StageBlock(1, sub));
    // The order of marking doesn't matter here, so both lists are sorted; a sub-block that is
    // missing or listed twice still fails the comparison.
    std::vector<ULONG> listed = Listed();
    std::sort(listed.begin(), listed.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(listed, want);
    ForgetBlocks();

    // Eleven levels are more than the engine takes: the stage keeps its words.
    const ULONG kept = img3_[G3StageWord(1, 0)];
    level[0].level_count = 11;
    // The new address would show in the level 0 word if the handler wrote it before refusing the
    // level count.
    level[0].video_offset = 0x999000;
    Mark(HwStateTexture, 1);
    Process();
    EXPECT_EQ(img3_[G3StageWord(1, 0)], kept);
    EXPECT_TRUE(Listed().empty());
    hw_->sampler_texture[1] = nullptr;

    // Stage handlers for a stage past the sixth do nothing.
    for (ULONG id : {HwStateBumpEnvMat00, HwStateBumpEnvLScale, HwStateTexCoordIndex, HwStateAddressU})
        Mark(id, 6);
    Process();
    EXPECT_TRUE(Listed().empty());
}

TEST_F(G3Test, CombinerStatesReachTheStageWordsInTheSameStep) {
    OpenG3();
    Settle();
    SurfaceObject tex{};
    tex.format = 4119;
    tex.level_count = 1;
    hw_->sampler_texture[0] = &tex;
    hw_->stage_state[0][kTssColorOp] = 4;
    hw_->stage_state[0][kTssColorArg1] = 2;
    Mark(HwStateColorOp, 0);  // group 1, forwarded to the stage handler of group 4
    Process();
    EXPECT_EQ(V(G3StageWord(0, kG3SwColorOp)) & 0xFFF, 4u | (2u << 6));
    EXPECT_TRUE(G3BlockMarked(hw_, G3StageBlock(0, kG3SubColorOp)));
    // One Process call has to carry the forwarded id through; a dirty bit left over would put the
    // stage words one step behind.
    EXPECT_FALSE(Hw3DDirtyPending(hw_));
    hw_->sampler_texture[0] = nullptr;
}

TEST_F(G3Test, RenderTargetWordsAndTheirRawPacket) {
    OpenG3();
    Settle();
    Written();
    SurfaceObject rt{};
    rt.video_offset = 0x40000;
    rt.pitch_bytes = 0x1000;
    rt.bytes_per_pixel = 4;
    hw_->render_target[0] = &rt;
    Mark(HwStateRenderTarget);
    Process();
    // The target's address is stored in 16-byte units, 0x40000 becoming 0x4000, unlike the 4 KB
    // units of textures. The pitch goes in as bytes.
    EXPECT_EQ(img3_[3], 0x10004000u);
    EXPECT_EQ(img3_[4], 0x11001000u);
    EXPECT_EQ(img3_[5], 0x12200001u);
    EXPECT_TRUE(G3BlockMarked(hw_, 1));
    EXPECT_TRUE(G3BlockMarked(hw_, 9));
    std::vector<G3Packet> p = Packets();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].target, kG3TargetGeneral);
    // Process writes this packet itself, before any upload, and it carries the address and pitch
    // words but not word 5.
    EXPECT_EQ(p[0].words, (std::vector<uint32_t>{0x10004000u, 0x11001000u}));
    // The same target again: no raw packet.
    Mark(HwStateRenderTarget);
    Process();
    EXPECT_TRUE(Packets().empty());
    hw_->render_target[0] = nullptr;
}

}  // namespace

namespace {

using hw3dtest::G3Test;

TEST_F(G3Test, StageHandlersMarkTheSubBlockOfTheirStage) {
    struct Case {
        ULONG id, sub, block;
    };
    const Case cases[] = {
        {HwStateAddressU, 0, 17},  {HwStateAddressV, 1, 26},    {HwStateMagFilter, 0, 19},
        {HwStateMipLodBias, 1, 28}, {HwStateBumpEnvLScale, 0, 19}, {HwStateBumpEnvMat00, 1, 33},
        {HwStateTexCoordIndex, 1, 28},
    };
    OpenG3();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " stage " + std::to_string(c.sub));
        Settle();
        Mark(c.id, c.sub);
        Process();
        const std::vector<ULONG> listed = Listed();
        // A handler may mark more than the block in the table, so the list is searched rather than
        // compared.
        EXPECT_NE(std::find(listed.begin(), listed.end(), c.block), listed.end());
    }
    // The wrap state of a coordinate set reaches every stage reading it.
    Settle();
    hw_->stage_state[1][kTssTexCoordIndex] = 2;
    SetRs(kRsWrap0 + 2, 3);
    // The sub-index of HwStateWrap is a coordinate set, not a stage. Set 2 is read by stage 1,
    // whose wrap word gets the 3, while that of stage 0 stays 0.
    Mark(HwStateWrap, 2);
    Process();
    EXPECT_EQ(V(G3StageWord(1, kG3SwWrap)) & 0xF, 3u);
    EXPECT_EQ(V(G3StageWord(0, kG3SwWrap)) & 0xF, 0u);
}

// Coordinate sets 4-7 take their wrap flags from WRAP4-7; BORDER is address
// code 3; a negative mip bias keeps its sign in eighths.
TEST_F(G3Test, StageWordsOfHighCoordinateSetsBorderAndNegativeBias) {
    OpenG3();
    Settle();
    for (ULONG set = 0; set < 8; ++set) SetRs(set < 4 ? kRsWrap0 + set : kRsWrap4 + set - 4, set + 1);
    hw_->stage_state[2][kTssTexCoordIndex] = 5;
    hw_->stage_state[2][kTssAddressU] = 4;  // border
    hw_->stage_state[2][kTssAddressV] = 3;  // clamp
    Mark(HwStateTexCoordIndex, 2);
    Process();
    // Each set holds its number plus one, so set 5 gives 6. The address codes go in less one:
    // border 4 as 3 at bit 8, clamp 3 as 2 at bit 11.
    EXPECT_EQ(V(G3StageWord(2, kG3SwWrap)), 6u | (3u << 8) | (2u << 11));
    struct Bias {
        float value;
        ULONG eighths;
    };
    // The field is six bits of two's complement: -0.5 is -4 eighths, or 0x3C. A bias of -9.0 would
    // be -72, so it is clamped to -32, or 0x20.
    for (const Bias& b : {Bias{-1.0f, 0x38}, Bias{-0.5f, 0x3C}, Bias{-9.0f, 0x20}, Bias{1.25f, 10}}) {
        SCOPED_TRACE(b.value);
        Settle();
        hw_->stage_state[2][kTssMipLodBias] = FloatBits(b.value);
        Mark(HwStateMipLodBias, 2);
        Process();
        EXPECT_EQ((V(G3StageWord(2, kG3SwFilter)) >> 6) & 0x3F, b.eighths);
    }
}

TEST_F(G3Test, ForwardedIdsAreHandledInTheSameStep) {
    OpenG3();
    Settle();
    // A changed vertex input reaches the vertex format words, and through
    // them the shading decision, in one step.
    g3_->fvf = 0x1C4 | 0x20;
    g3_->input_changed = 1;
    SetRs(kRsShadeMode, 1);
    Mark(HwStateFogRange);  // id 138
    Process();
    EXPECT_EQ(g3_->input_changed, 0u);
    EXPECT_EQ(V(1) & 0x7F, 0x31u);  // one coordinate set, diffuse and specular
    EXPECT_EQ(img3_[2] & 0x20, 0x20u);
    EXPECT_FALSE(Hw3DDirtyPending(hw_));
    // The point size asks for the decision again.
    g3_->fvf = 0;
    SetRsFloat(kRsPointSize, 1.0f);
    Mark(HwStatePointSize);
    Process();
    EXPECT_EQ(img3_[2] & 0x20, 0u);
    EXPECT_FALSE(Hw3DDirtyPending(hw_));
}

}  // namespace
