// Generation-4 pre-draw validation (program and constant words) and the
// state upload's blocks.
#include <algorithm>
#include <array>
#include <tuple>

#include "layer/hw3d/g4_vertex_upload.h"
#include "tools/decoder/command_decoder.h"
#include "tests/layer/hw3d/hw3d_fixture.h"

namespace {

using hw3dtest::Hw3DTest;
using Header = std::tuple<ULONG, ULONG, ULONG>;  // header, count, target

// The block headers in a run of words (filler skipped, payloads stepped over).
std::vector<Header> Headers(const std::vector<ULONG>& w) {
    std::vector<Header> out;
    for (size_t i = 0; i + 3 < w.size();) {
        if (w[i] == kG4Filler) {
            ++i;
            continue;
        }
        if (w[i] != kG4RegisterHeader && w[i] != kG4LoadHeader) {
            ADD_FAILURE() << "word " << i << " is no header: " << std::hex << w[i];
            break;
        }
        out.emplace_back(w[i], w[i + 1], w[i + 2]);
        size_t n = i + 4;
        if (w[i] == kG4LoadHeader) {
            n += w[i + 1];
        } else {
            while (n < w.size() && w[n] != kG4Filler && w[n] != kG4RegisterHeader && w[n] != kG4LoadHeader) ++n;
        }
        i = n;
    }
    return out;
}

// The payload of the load block at `target`, empty when there is none.
std::vector<ULONG> Payload(const std::vector<ULONG>& w, ULONG target) {
    for (size_t i = 0; i + 3 < w.size(); ++i)
        if (w[i] == kG4LoadHeader && w[i + 2] == target && i + 4 + w[i + 1] <= w.size())
            return std::vector<ULONG>(w.begin() + static_cast<long>(i) + 4,
                                      w.begin() + static_cast<long>(i + 4 + w[i + 1]));
    return {};
}

class ValidateTest : public Hw3DTest {
protected:
    void SetUp() override {
        Hw3DTest::SetUp();
        Open();
        CtxValidateState(ctx_);  // the first, whole-state upload
        Written();
        program_.version = 0xFFFF0200;
        program_.stage_count = 1;
    }
    std::vector<ULONG> Validate() {
        EXPECT_EQ(G4ValidateBeforeDraw(ctx_), 1u);
        return Written();
    }
    G4PixelProgram program_{};
};

TEST_F(ValidateTest, AProgramWithoutInstructionsSendsNoProgramWords) {
    EXPECT_TRUE(Validate().empty());
    ASSERT_EQ(G4SetPixelShader(ctx_, &program_), kLayerOk);
    // Only the driver's constants the shader reads (c16-c22), no program words.
    EXPECT_EQ(Headers(Validate()), (std::vector<Header>{{kG4LoadHeader, 28, 0x22030040}}));
    EXPECT_TRUE(Validate().empty());
}

TEST_F(ValidateTest, AProgramIsSentOnceWithItsControlWords) {
    program_.alu_count = 2;
    program_.tex_count = 1;
    for (ULONG i = 0; i < 2; ++i)
        for (ULONG k = 0; k < 4; ++k) program_.alu[i][k] = 0x100 * i + k;
    program_.tex[0] = 0x7777;
    for (ULONG i = 0; i < 32; ++i) program_.control[0][i] = i;
    program_.control[1][14] = 0xBAD;  // the second variant is not asked for
    ASSERT_EQ(G4SetPixelShader(ctx_, &program_), kLayerOk);
    // The first upload may have sent the fixed-function program already.
    const ULONG stamp = s_->program_stamp + 1;
    const std::vector<ULONG> want = {
        kG4RegisterHeader, kG4RegisterSelect, kG4RegisterTarget, kG4Filler,
        30 | 14 | 0x90000000, 31 | 0x91000000, (1u << 16) | 2 | 0x92000000, 27 | 0x93000000, 28 | 0x94000000,
        21 | 0x95000000, 22 | 0x96000000, 23 | 0x97000000, 24 | 0x98000000, 25 | 0x99000000, 26 | 0x9A000000,
        stamp | 0x9B000000,
        kG4LoadHeader, 8, 0x20030000, kG4Filler, 0, 1, 2, 3, 0x100, 0x101, 0x102, 0x103,
        kG4LoadHeader, 1, 0x21030000, kG4Filler, 0x7777};
    const std::vector<ULONG> w = Validate();
    ASSERT_GE(w.size(), want.size());
    EXPECT_EQ(std::vector<ULONG>(w.begin(), w.begin() + static_cast<long>(want.size())), want);
    // Then the driver's constants the shader reads.
    EXPECT_EQ(Headers(std::vector<ULONG>(w.begin() + static_cast<long>(want.size()), w.end())),
              (std::vector<Header>{{kG4LoadHeader, 28, 0x22030040}}));
    // The same program with the same stamp is not sent again.
    EXPECT_TRUE(Validate().empty());
    program_.stamp = 2;
    const std::vector<ULONG> again = Validate();
    ASSERT_GT(again.size(), 16u);
    EXPECT_EQ(again[15], (stamp + 1) | 0x9B000000);  // the next program stamp
}

TEST_F(ValidateTest, TargetModesAndTheOverrideTurnBit16OfControlWord14Off) {
    program_.alu_count = 1;
    program_.control[0][14] = 0x10000 | 0x40;
    SurfaceObject t0{}, t1{};
    struct Case {
        const char* name;
        ULONG mode, bits0, bits1, override_set;  // bits per pixel of targets 0 and 1 (0: none bound)
        bool cleared;
    };
    const Case cases[] = {
        {"mode 2, a 32-bit target", 2, 32, 0, 0, true},
        {"mode 3, two 16-bit targets", 3, 16, 16, 0, true},
        {"mode 7, a 32-bit target", 7, 32, 16, 0, true},
        {"mode 2, one 16-bit target", 2, 16, 0, 0, false},
        {"mode 2, 16- and 32-bit targets", 2, 16, 32, 0, false},
        {"mode 1, a 32-bit target", 1, 32, 0, 0, false},
        {"mode 2, no target", 2, 0, 0, 0, false},
        {"the override", 0, 0, 0, 1, true},
    };
    ULONG stamp = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s_->target_mode = c.mode;
        s_->target_override = c.override_set;
        t0.format = c.bits0 << 8;
        t1.format = c.bits1 << 8;
        hw_->render_target[0] = c.bits0 ? &t0 : nullptr;
        hw_->render_target[1] = c.bits1 ? &t1 : nullptr;
        program_.stamp = ++stamp;  // sent again
        ASSERT_EQ(G4SetPixelShader(ctx_, &program_), kLayerOk);
        const std::vector<ULONG> w = Validate();
        ASSERT_GT(w.size(), 4u);
        EXPECT_EQ(w[4], (c.cleared ? 0x40u : 0x10040u) | 0x90000000);
        // The record keeps its own word.
        EXPECT_EQ(program_.control[0][14], 0x10040u);
    }
    hw_->render_target[0] = hw_->render_target[1] = nullptr;
}

TEST_F(ValidateTest, TheProgramsStageWordsAreMergedIntoTheStagesItUses) {
    const ULONG w0 = 179, w1 = 179 + 49, w2 = 179 + 2 * 49;
    img_[w0] |= 0x5;  // a stage handler's field
    const ULONG before2 = img_[w2];
    program_.stage_count = 2;
    program_.stage_words[0] = 0x00ABC123;
    program_.stage_words[1] = 0x00001000;
    program_.stage_words[2] = 0x00FFF000;  // past the stage count
    ASSERT_EQ(G4SetPixelShader(ctx_, &program_), kLayerOk);
    const std::vector<ULONG> w = Validate();
    EXPECT_EQ(img_[w0] & kG4ValueMask, 0xABC005u);
    EXPECT_EQ(img_[w1] & 0x00FFF000, 0x1000u);
    EXPECT_EQ(img_[w2], before2);
    // Both changed words reach the stream with the register words.
    EXPECT_NE(std::find(w.begin(), w.end(), img_[w0]), w.end());
    EXPECT_NE(std::find(w.begin(), w.end(), img_[w1]), w.end());
    EXPECT_EQ(std::find(w.begin(), w.end(), img_[w2]), w.end());
    // Merged again unchanged: nothing to send.
    EXPECT_TRUE(Validate().empty());
}

// With point sprites the coordinate field of word 1827 counts the point
// size too: (size + 2) / 3 whole pixels plus the program's coordinates,
// the size as the point-size register holds it (clamped to the maximum).
TEST_F(ValidateTest, PointSpritesCountThePointSizeInTheCoordinateField) {
    program_.texcoord_count = 2;
    program_.texcoord_size[0] = program_.texcoord_size[1] = 2;
    ASSERT_EQ(G4SetPixelShader(ctx_, &program_), kLayerOk);
    s_->features.point_sprite_mode = 1;
    SetRsFloat(kRsPointSizeMin, 0.0f);
    SetRsFloat(kRsPointSizeMax, 256.0f);
    struct Case {
        float size;
        ULONG field;
    };
    const Case cases[] = {
        {1.0f, 1 + 2}, {2.0f, 1 + 2}, {4.0f, 2 + 2}, {7.5f, 3 + 2}, {64.0f, 22 + 2},
        {0.0f, 0 + 2},  // below one pixel
        {200.0f, 31},   // the 5-bit field stops at its largest value
        {1000.0f, 31},  // clamped to the maximum 256 first
    };
    SetRs(kRsPointSpriteEnable, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        SetRsFloat(kRsPointSize, c.size);
        Mark(HwStatePointSize);
        ASSERT_EQ(CtxValidateState(ctx_), kLayerOk);
        EXPECT_EQ(Value(1827) & 0x1F, c.field);
        EXPECT_EQ(Value(2135) >> 12, 0xFu);  // the first coordinate's nibble: all four
    }
    // Without sprites the field keeps its value and coordinate 0 its size.
    SetRs(kRsPointSpriteEnable, 0);
    SetRsFloat(kRsPointSize, 4.0f);
    Mark(HwStatePointSize);
    ASSERT_EQ(CtxValidateState(ctx_), kLayerOk);
    EXPECT_EQ(Value(1827) & 0x1F, 31u);
    EXPECT_EQ(Value(2135) >> 12, 0xCu);
}

TEST_F(ValidateTest, ConstantBlocksFollowTheShaderVersion) {
    program_.first_constant = 2;
    program_.constant_count = 1;
    program_.constants[2][0] = 1.0f;
    struct Case {
        ULONG version;
        std::vector<Header> want;
        ULONG first_value;  // the first constant word
    };
    // Before ps_2_0 the 16 vectors go converted as the upper-bank copy at
    // c32. The driver's blocks (c16-c22, c48-c54) follow when their words
    // change: converted, then raw; ps_2_0 wants only the first, unchanged since.
    const Header lower{kG4LoadHeader, 28, 0x22030040}, upper{kG4LoadHeader, 28, 0x220300C0};
    const Header copy{kG4LoadHeader, 64, 0x22030080};
    const Case cases[] = {
        {0xFFFF0104, {{kG4LoadHeader, 4, 0x22030008}, copy, lower, upper}, 1u << 12},
        {0xFFFF0105, {{kG4LoadHeader, 4, 0x22030008}, copy, lower, upper}, 0x3F800000},
        {0xFFFF0200, {{kG4LoadHeader, 4, 0x22030008}}, 0x3F800000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::hex);
        SCOPED_TRACE(c.version);
        program_.version = c.version;
        ASSERT_EQ(G4SetPixelShader(ctx_, &program_), kLayerOk);
        const std::vector<ULONG> w = Validate();
        EXPECT_EQ(Headers(w), c.want);
        ASSERT_GE(w.size(), 5u);
        EXPECT_EQ(w[4], c.first_value);
        if (c.version < 0xFFFF0200) {
            const std::vector<ULONG> copy_words = Payload(w, 0x22030080);
            ASSERT_EQ(copy_words.size(), 64u);
            EXPECT_EQ(copy_words[8], 1u << 12);  // c2, read as c34
        }
        // A bound shader with nothing dirty writes no constant block.
        EXPECT_TRUE(Validate().empty());
    }
}

TEST_F(ValidateTest, DirtyFixedFunctionBlocksWithoutAShader) {
    s_->ff_stage_pairs_dirty = 0x5;  // pairs 0 and 2
    s_->ff_block28_dirty = 1;
    EXPECT_EQ(Headers(Validate()), (std::vector<Header>{{kG4LoadHeader, 8, 0x22030080},
                                                       {kG4LoadHeader, 8, 0x22030090},
                                                       {kG4LoadHeader, 28, 0x220300C0}}));
    EXPECT_TRUE(Validate().empty());
    // With whole blocks (the converted-constant option) every validation sends them.
    s_->features.converted_constants = 1;
    EXPECT_EQ(Headers(Validate()), (std::vector<Header>{{kG4LoadHeader, 64, 0x22030000},
                                                       {kG4LoadHeader, 28, 0x22030040},
                                                       {kG4LoadHeader, 28, 0x220300C0}}));
}

// The words of seven constant vectors, converted (12 fraction bits in 24)
// or raw.
std::vector<ULONG> VectorWords(const std::vector<std::array<float, 4>>& v, bool convert) {
    std::vector<ULONG> out;
    for (const auto& x : v)
        for (float f : x)
            out.push_back(convert ? static_cast<ULONG>(static_cast<int32_t>(f * 4096.0f)) & 0xFFFFFF : FloatBits(f));
    return out;
}

class DriverConstantsTest : public ValidateTest {
protected:
    void SetStage(ULONG stage, ULONG state, float v) {
        hw_->stage_state[stage][state] = FloatBits(v);
        Mark(87 + state, stage);  // the id of a texture-stage state
    }
    void SetUp() override {
        ValidateTest::SetUp();
        SetStage(1, kTssBumpEnvMat00, 0.5f);
        SetStage(1, kTssBumpEnvMat01, -0.25f);
        SetStage(1, kTssBumpEnvMat10, 0.125f);
        SetStage(1, kTssBumpEnvMat11, 1.5f);
        SetStage(5, kTssBumpEnvMat00, 2.0f);
        SetStage(1, kTssBumpEnvLScale, 2.0f);
        SetStage(1, kTssBumpEnvLOffset, -0.5f);
        SetStage(6, kTssBumpEnvLScale, 0.25f);
        CtxFlushPendingState(hw_);
        Written();
    }
    // c16-c22: stage 1's matrix as (M00, M11, M01, M10), its luminance in
    // c20.zw, and c22.
    std::vector<std::array<float, 4>> Lower(float m01 = -0.25f) const {
        return {{0, 0, 0, 0}, {0.5f, 1.5f, m01, 0.125f}, {0, 0, 0, 0}, {0, 0, 0, 0},
                {0, 0, 2.0f, -0.5f}, {0, 0, 0, 0}, {1.0f, -0.5f, 1.0f, 0}};
    }
    // c48-c54: stage 5's matrix, stage 6's luminance in c53.xy, c22's copy.
    std::vector<std::array<float, 4>> Upper(float l5 = 0) const {
        return {{0, 0, 0, 0}, {2.0f, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0},
                {0, 0, 0, l5}, {0.25f, 0, 0, 0}, {1.0f, -0.5f, 1.0f, 0}};
    }
};

TEST_F(DriverConstantsTest, AShaderGetsTheStageStatesBumpLuminanceAndC22) {
    struct Case {
        ULONG version;
        bool convert;
        bool upper;  // ps_1_x reads the matrices of stages 4-7 too
    };
    const Case cases[] = {{0xFFFF0101, true, true}, {0xFFFF0104, true, true}, {0xFFFF0200, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::hex);
        SCOPED_TRACE(c.version);
        program_.version = c.version;
        ASSERT_EQ(G4SetPixelShader(ctx_, &program_), kLayerOk);
        hw_->reemit = 1;  // a context the chip did not hold
        const std::vector<ULONG> w = Validate();
        EXPECT_EQ(Payload(w, 0x22030040), VectorWords(Lower(), c.convert));
        EXPECT_EQ(Payload(w, 0x220300C0), c.upper ? VectorWords(Upper(), c.convert) : std::vector<ULONG>{});
        hw_->reemit = 0;
        EXPECT_TRUE(Validate().empty());  // nothing changed, nothing sent
        ASSERT_EQ(G4SetPixelShader(ctx_, nullptr), kLayerOk);
    }
}

TEST_F(DriverConstantsTest, AChangedStageStateSendsItsBlockAgainAndOnlyThat) {
    program_.version = 0xFFFF0104;
    ASSERT_EQ(G4SetPixelShader(ctx_, &program_), kLayerOk);
    Validate();
    EXPECT_TRUE(Validate().empty());

    // BUMPENVMAT01 of stage 1: c16-c22 again.
    SetStage(1, kTssBumpEnvMat01, 0.75f);
    CtxFlushPendingState(hw_);
    std::vector<ULONG> w = Validate();
    EXPECT_EQ(Headers(w), (std::vector<Header>{{kG4LoadHeader, 28, 0x22030040}}));
    EXPECT_EQ(Payload(w, 0x22030040), VectorWords(Lower(0.75f), true));
    // BUMPENVLOFFSET of stage 5: c48-c54 again.
    SetStage(5, kTssBumpEnvLOffset, 1.0f);
    CtxFlushPendingState(hw_);
    w = Validate();
    EXPECT_EQ(Headers(w), (std::vector<Header>{{kG4LoadHeader, 28, 0x220300C0}}));
    EXPECT_EQ(Payload(w, 0x220300C0), VectorWords(Upper(1.0f), true));
    // A state set to the value it holds changes nothing on the chip.
    SetStage(1, kTssBumpEnvMat01, 0.75f);
    CtxFlushPendingState(hw_);
    EXPECT_TRUE(Validate().empty());

    // ps_2_0 reads c22 only: a change of stage 5 sends nothing.
    program_.version = 0xFFFF0200;
    ASSERT_EQ(G4SetPixelShader(ctx_, &program_), kLayerOk);
    EXPECT_EQ(Headers(Validate()), (std::vector<Header>{{kG4LoadHeader, 28, 0x22030040}}));  // raw now
    SetStage(5, kTssBumpEnvMat11, 3.0f);
    CtxFlushPendingState(hw_);
    EXPECT_TRUE(Validate().empty());

    // The fixed-function constants go again where the shader's were (the
    // stage pairs where ps_1_4's upper-bank copy went), and take c16-c22 and
    // c48-c54: the shader then gets its own again.
    ASSERT_EQ(G4SetPixelShader(ctx_, nullptr), kLayerOk);
    std::vector<Header> ff;
    for (ULONG i = 0; i < 8; ++i) ff.emplace_back(kG4LoadHeader, 8, 0x22030080 + 8 * i);
    ff.emplace_back(kG4LoadHeader, 24, 0x22030040);
    ff.emplace_back(kG4LoadHeader, 28, 0x220300C0);
    EXPECT_EQ(Headers(Validate()), ff);
    ASSERT_EQ(G4SetPixelShader(ctx_, &program_), kLayerOk);
    EXPECT_EQ(Headers(Validate()), (std::vector<Header>{{kG4LoadHeader, 28, 0x22030040}}));
}

TEST_F(DriverConstantsTest, Ps20ConstantsAbove15GoToTheUpperBank) {
    program_.version = 0xFFFF0200;
    program_.constant_count = 32;
    program_.constants[15][0] = 4.0f;
    program_.constants[16][0] = 3.0f;
    program_.constants[22][0] = 7.0f;  // the program's c22 is hardware c38, never the driver's
    ASSERT_EQ(G4SetPixelShader(ctx_, &program_), kLayerOk);
    std::vector<ULONG> w = Validate();
    EXPECT_EQ(Headers(w), (std::vector<Header>{{kG4LoadHeader, 64, 0x22030000},
                                              {kG4LoadHeader, 64, 0x22030080},
                                              {kG4LoadHeader, 28, 0x22030040}}));
    EXPECT_EQ(Payload(w, 0x22030000)[60], FloatBits(4.0f));
    EXPECT_EQ(Payload(w, 0x22030080)[0], FloatBits(3.0f));
    EXPECT_EQ(Payload(w, 0x22030080)[24], FloatBits(7.0f));
    EXPECT_EQ(Payload(w, 0x22030040), VectorWords(Lower(), false));
    // With whole blocks: the same banks, c22 with them.
    s_->features.converted_constants = 1;
    w = Validate();
    EXPECT_EQ(Payload(w, 0x22030080)[0], FloatBits(3.0f));
    EXPECT_EQ(Payload(w, 0x22030040), VectorWords(Lower(), false));
}

TEST_F(ValidateTest, RecordsTheEngineCannotHoldAreRefused) {
    struct Case {
        const char* name;
        ULONG alu, tex, first, count;
        LayerStatus want;
    };
    const Case cases[] = {
        {"96 and 32 instructions", 96, 32, 0, 32, kLayerOk},
        {"97 ALU instructions", 97, 0, 0, 0, kLayerBadArgument},
        {"33 texture instructions", 0, 33, 0, 0, kLayerBadArgument},
        {"constants past the file", 1, 0, 30, 3, kLayerBadArgument},
        {"a first constant past the file", 1, 0, 33, 0, kLayerBadArgument},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        G4PixelProgram p = program_;
        p.alu_count = c.alu;
        p.tex_count = c.tex;
        p.first_constant = c.first;
        p.constant_count = c.count;
        ASSERT_EQ(G4SetPixelShader(ctx_, nullptr), kLayerOk);
        EXPECT_EQ(G4SetPixelShader(ctx_, &p), c.want);
        EXPECT_EQ(s_->pixel_program, c.want == kLayerOk ? &p : nullptr);
        Validate();
        ASSERT_EQ(G4SetPixelShader(ctx_, nullptr), kLayerOk);
    }
    // A fixed-function record that does not fit is never sent.
    s_->ff_program.alu_count = 200;
    hw_->error_word = 0;
    EXPECT_TRUE(Validate().empty());
    EXPECT_NE(hw_->error_word, 0u);
    s_->ff_program.alu_count = 0;
}

TEST_F(ValidateTest, NoCommandSpaceKeepsTheProgramAndStatePending) {
    program_.alu_count = 1;
    ASSERT_EQ(G4SetPixelShader(ctx_, &program_), kLayerOk);
    SetRs(kRsZFunc, 2);
    Mark(HwStateDepthFunc);
    CtxFlushPendingState(hw_);
    void* buffer = ctx_->cmd_buffer;
    ctx_->cmd_buffer = nullptr;
    ctx_->cmd_buffer_size = 0;
    EXPECT_TRUE(Validate().empty());
    EXPECT_TRUE(Pending(19));
    ctx_->cmd_buffer = buffer;
    ctx_->cmd_buffer_size = static_cast<ULONG>(command_.size() * 4);
    const std::vector<ULONG> w = Validate();
    const std::vector<Header> headers = Headers(w);
    ASSERT_EQ(headers.size(), 4u);  // program control words, ALU block, c16-c22, register words
    EXPECT_EQ(std::get<2>(headers[1]), 0x20030000u);
    EXPECT_EQ(w.back(), G4RegisterOf(19) | (1u << 16));
    EXPECT_FALSE(Pending(19));
}

// The vertex program's instructions and constant runs go to the vertex
// memories at their registers; counts past the memories and a missing
// command space write nothing.
TEST_F(ValidateTest, VertexProgramAndConstantRunsGoToTheVertexMemories) {
    const ULONG inst[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const ULONG c[8] = {11, 12, 13, 14, 21, 0, 0, 0};
    const G4VertexConstantRun runs[2] = {{5, 1, c}, {kG4VertexBoolRegister, 1, c + 4}};
    ASSERT_EQ(G4UploadVertexProgram(ctx_, inst, 2, runs, 2), kLayerOk);
    const std::vector<ULONG> w = Written();
    const std::vector<Header> want = {{kG4LoadHeader, 8, 0x40030000}, {kG4LoadHeader, 4, 0x41030014},
                                      {kG4LoadHeader, 4, 0x41030440}};
    EXPECT_EQ(Headers(w), want);
    EXPECT_EQ(Payload(w, 0x40030000), std::vector<ULONG>(inst, inst + 8));
    EXPECT_EQ(Payload(w, 0x41030440), std::vector<ULONG>(c + 4, c + 8));

    const G4VertexConstantRun past{kG4VertexConstantRegisters - 1, 2, c};
    EXPECT_EQ(G4UploadVertexProgram(ctx_, inst, kG4VertexInstructions + 1, nullptr, 0), kLayerBadArgument);
    EXPECT_EQ(G4UploadVertexProgram(ctx_, nullptr, 0, &past, 1), kLayerBadArgument);
    EXPECT_EQ(G4UploadVertexProgram(ctx_, nullptr, 0, nullptr, 0), kLayerBadArgument);  // nothing to write
    void* buffer = ctx_->cmd_buffer;
    ctx_->cmd_buffer = nullptr;
    ctx_->cmd_buffer_size = 0;
    EXPECT_EQ(G4UploadVertexProgram(ctx_, inst, 2, runs, 2), kG4NoSpace);
    EXPECT_TRUE(Written().empty());
    ctx_->cmd_buffer = buffer;
    ctx_->cmd_buffer_size = static_cast<ULONG>(command_.size() * 4);
}

TEST_F(ValidateTest, AdjacentBlocksOfOneKindShareAHeaderAndEmptyOnesWriteNothing) {
    const ULONG a[] = {1, 2}, b[] = {3}, c[] = {9}, d[] = {5, 6};
    G4QueueBlock(s_, 40, 2, 0, a);
    G4QueueBlock(s_, 40, 0, 0, nullptr);
    G4QueueBlock(s_, 40, 1, 0, b);
    G4QueueBlock(s_, 5, 1, 0x1234, c);
    G4QueueBlock(s_, 70, 0, 0, nullptr);
    G4QueueBlock(s_, 60, 2, 0, d);
    EXPECT_EQ(G4UploadContextState(ctx_, 0), kLayerOk);
    const std::vector<ULONG> w = Written();
    EXPECT_EQ(w, (std::vector<ULONG>{kG4LoadHeader, 3, 0x10030000 + 8 * 4, kG4Filler, 1, 2, 3, kG4Filler,
                                     kG4RegisterHeader, kG4RegisterSelect, 0x1234, kG4Filler, 9, kG4Filler, kG4Filler,
                                     kG4Filler, kG4LoadHeader, 2, 0x30030000 + 8 * 8, kG4Filler, 5, 6}));
    // The reservation covered exactly these words (and the filler a
    // misaligned start could need).
    EXPECT_GE(ctx_->cmd_buf->last_size, w.size());
    EXPECT_LE(ctx_->cmd_buf->last_size, w.size() + 3);
    // An upload of only an empty entry reserves and writes nothing.
    G4QueueBlock(s_, 68, 0, 0, nullptr);
    EXPECT_EQ(G4UploadContextState(ctx_, 0), kLayerOk);
    EXPECT_TRUE(Written().empty());
}

TEST_F(ValidateTest, TheViewportBlockTakesItsWordsFromTheImage) {
    auto upload = [&](const Hw3DViewport& v) {
        hw_->viewport = v;
        Mark(HwStateViewport);
        CtxFlushPendingState(hw_);
        EXPECT_EQ(G4UploadContextState(ctx_, 0), kLayerOk);
        return Written();
    };
    const std::vector<ULONG> w = upload(Hw3DViewport{1, 2, 640, 480, 0.0f, 1.0f});
    ASSERT_EQ(w.size(), 20u);
    EXPECT_EQ(Headers(w), (std::vector<Header>{{kG4LoadHeader, 16, 0x00030000}}));
    EXPECT_EQ(w[4], G4RegisterOf(1839) | 1);
    EXPECT_EQ(w[6], G4RegisterOf(1841) | 640);
    EXPECT_EQ(w[9], G4RegisterOf(1844) | StateFloatMantissaToFixed(FloatBits(1.0f), 15));
    // A depth range not starting at 0: each end in its own word (the float's
    // bits shifted right by 8).
    const std::vector<ULONG> z = upload(Hw3DViewport{1, 2, 640, 480, 0.25f, 0.75f});
    ASSERT_GE(z.size(), 10u);
    EXPECT_EQ(z[8], G4RegisterOf(1843) | 0x3E8000u);
    EXPECT_EQ(z[9], G4RegisterOf(1844) | 0x3F4000u);
}

}  // namespace
