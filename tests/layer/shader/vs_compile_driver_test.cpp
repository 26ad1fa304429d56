// The hardware vertex-shader compile driver on a generation-4 context
// whose row carries its operations: the pools and their growth, the
// negative pool, set and delete, the forced software path, the
// fixed-function program cache, allocation failures, and the validation
// that fetches the programs.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "layer/core/options.h"
#include "layer/hw3d/g4_vertex_upload.h"
#include "layer/hw3d/g4_writer.h"
#include "layer/hw3d/hw3d_tables.h"
#include "layer/shader/fixed/ff_ps_hw.h"
#include "layer/shader/objects/shader_objects.h"
#include "layer/shader/driver/vs_compile_driver.h"
#include "platform/base/fault.h"
#include "tests/layer/shader/ps_compile_fixture.h"
#include "tests/support/vs_asm.h"
#include "tests/support/vs_hw_sim.h"

namespace shadertest {
namespace {

class VsDriverTest : public CompileTest {
protected:
    void SetUp() override {
        CompileTest::SetUp();
        ShaderFillSubObjects(&table_);
        LayerInstallSubObjects(kSubObjectsAllRows, &table_);
        Open();
        ScCompileWorkArea* wa = Wa();
        ASSERT_NE(wa, nullptr);
        wa->row = *hw_->row;
        hw_->row = &wa->row;
        ASSERT_EQ(ScInstallHwVertexShaders(ctx_, &wa->row), kLayerOk);
        c_ = static_cast<ScVsCompiler*>(wa->vsContextPools);
        ASSERT_NE(c_, nullptr);
        tokens_ = nivra_test::AssembleVs("vs_1_1; def c5, 1, 2, 3, 4; dcl_position v0; m4x4 oPos, v0, c0; mov oD0, c5");
        ASSERT_FALSE(tokens_.empty());
    }
    ULONG_PTR CreateVs(LONG handle) {
        const ScVsCreateArgs a{handle, tokens_.data(), static_cast<ULONG>(tokens_.size() * 4)};
        return Row(12, reinterpret_cast<ULONG_PTR>(&a));
    }
    ULONG_PTR SetVs(LONG handle) {
        const ScHandleArgs a{handle};
        return Row(15, reinterpret_cast<ULONG_PTR>(&a));
    }
    ULONG_PTR DeleteVs(LONG handle) {
        const ScVsDeleteArgs a{handle, 0};
        return Row(22, reinterpret_cast<ULONG_PTR>(&a));
    }
    ScVsCompiler* c_ = nullptr;
    std::vector<uint32_t> tokens_;
};

TEST_F(VsDriverTest, PoolsGrowByHandleAndNegativeHandlesUseTheirOwnPool) {
    EXPECT_EQ(c_->capacity[0], 40u);
    EXPECT_EQ(c_->capacity[1], 40u);
    ASSERT_EQ(CreateVs(41), 0u);
    EXPECT_EQ(c_->capacity[0], 81u);
    ASSERT_NE(ScVsContextOf(c_, 41), nullptr);
    EXPECT_TRUE(nivra_test::VsProgramDecodes(*ScVsContextOf(c_, 41)->program));
    ASSERT_EQ(CreateVs(-1), 0u);
    EXPECT_EQ(ScVsContextOf(c_, -1), c_->pool[1][0]);
    EXPECT_EQ(c_->capacity[1], 40u);
    // A second growth past the first: blocks of other lengths are freed right
    // (the fixture's teardown checks that nothing is left).
    ASSERT_EQ(CreateVs(200), 0u);
    EXPECT_EQ(c_->capacity[0], 240u);
    // Handles past the cap are refused and change nothing.
    EXPECT_EQ(CreateVs(LONG(kVsMaxHandleIndex)), kLayerOutOfMemory);
    EXPECT_EQ(c_->capacity[0], 240u);
}

TEST_F(VsDriverTest, SetSelectsTheProgramAndRefusesUnknownHandles) {
    ASSERT_EQ(CreateVs(3), 0u);
    EXPECT_EQ(SetVs(4), 1u);       // unused
    EXPECT_EQ(SetVs(500), 1u);     // beyond the pool
    EXPECT_EQ(SetVs(-7), 1u);
    ASSERT_EQ(SetVs(3), 0u);
    EXPECT_EQ(c_->currentHandle, 3);
    const ScVsProgram* p = nullptr;
    EXPECT_EQ(ScGetCurrentVertexProgram(ctx_, &p), 0u);
    EXPECT_EQ(p, ScVsContextOf(c_, 3)->program);
    // The definition reached the constant store.
    ASSERT_NE(hw_->shader_tables, nullptr);
    ASSERT_GT(hw_->shader_tables->constants.float_count, 5u);
    EXPECT_EQ(hw_->shader_tables->constants.floats[5][2], 3.0f);
    // Deleting the current handle clears the selection.
    EXPECT_EQ(DeleteVs(3), 0u);
    EXPECT_EQ(c_->currentHandle, 0);
    EXPECT_EQ(ScVsContextOf(c_, 3), nullptr);
    EXPECT_EQ(ScGetCurrentVertexProgram(ctx_, &p), 5u);
    EXPECT_EQ(SetVs(3), 1u);
}

TEST_F(VsDriverTest, ForcedSoftwarePathUsesTheSharedOperations) {
    DriverOptions opts = *ctx_->options;
    opts.NivraDW_ForceSWTLPath = 1;
    DriverOptions* kept = ctx_->options;
    ctx_->options = &opts;
    hw_->mode = 4;
    EXPECT_EQ(CreateVs(2), Hw3DRowGen4()->slot[12](ctx_, 0, 0, 0));
    EXPECT_EQ(ScVsContextOf(c_, 2), nullptr);  // nothing compiled
    hw_->mode = 0;
    ASSERT_EQ(CreateVs(2), 0u);
    hw_->mode = 4;
    EXPECT_EQ(DeleteVs(2), 0u);
    EXPECT_NE(ScVsContextOf(c_, 2), nullptr);  // the hardware context stays
    EXPECT_EQ(SetVs(9), 0u);                   // the shared set answers
    // The software queries of slots 11 and 21 are set and answer what the
    // shared row's operations answer (null, as it has none), and null
    // without the forced path.
    ASSERT_NE(hw_->row, nullptr);
    for (ULONG slot : {11u, 21u}) {
        ASSERT_NE(hw_->row->slot[slot], nullptr) << slot;
        const Hw3DSlotFn shared = Hw3DRowGen4()->slot[slot];
        EXPECT_EQ(hw_->row->slot[slot](ctx_, 0, 0, 0), shared ? shared(ctx_, 0, 0, 0) : 0) << slot;
        hw_->mode = 0;
        EXPECT_EQ(hw_->row->slot[slot](ctx_, 0, 0, 0), 0u) << slot;
        hw_->mode = 4;
    }
    ctx_->options = kept;
}

TEST_F(VsDriverTest, FifthFixedFunctionFormatReplacesTheLeastUsedEntry) {
    const ULONG formats[] = {0x102, 0x112, 0x142, 0x202, 0x212};
    const ScVsProgram* p = nullptr;
    for (int i = 0; i < 4; ++i) {
        hw_->vp_decl.input_format = formats[i];
        ASSERT_EQ(ScGetFixedFunctionVertexProgram(ctx_, &p), 1u);
        EXPECT_TRUE(nivra_test::VsProgramDecodes(*p));
    }
    // Uses: 0x102 three times, 0x112 once, 0x142 twice, 0x202 twice.
    for (ULONG f : {0x102u, 0x102u, 0x142u, 0x202u}) {
        hw_->vp_decl.input_format = f;
        ASSERT_EQ(ScGetFixedFunctionVertexProgram(ctx_, &p), 1u);
    }
    hw_->vp_decl.input_format = formats[4];
    ASSERT_EQ(ScGetFixedFunctionVertexProgram(ctx_, &p), 1u);
    EXPECT_EQ(c_->ff[1].key, 0x212u);
    EXPECT_EQ(c_->ff[1].useCount, 1u);
    EXPECT_EQ(c_->ff[0].key, 0x102u);
    EXPECT_EQ(c_->ff[0].useCount, 3u);
    // A pre-transformed format passes its inputs through.
    hw_->vp_decl.input_format = 0x144;
    ASSERT_EQ(ScGetFixedFunctionVertexProgram(ctx_, &p), 1u);
    EXPECT_EQ(p->inst_count, 3u);
}

TEST_F(VsDriverTest, FailureAtEveryAllocationLeavesThePoolsAsTheyWere) {
    // Creation.
    for (uint32_t n = 1; n <= 5; ++n) {
        const size_t live = Live();
        ScVsCompiler* made = nullptr;
        const ScVsPoolRequest req{0, 2, &made};
        plat::FaultArm("alloc", n);
        const LayerStatus st = ScCreateVsContextPools(&req);
        const bool reached = plat::FaultArmed("alloc");
        plat::FaultDisarm("alloc");
        if (st == kLayerOk) {
            EXPECT_TRUE(reached);
            ScDestroyVsContextPools(made);
        } else {
            EXPECT_EQ(st, kLayerOutOfMemory);
            EXPECT_EQ(made, nullptr);
        }
        EXPECT_EQ(Live(), live) << n;
    }
    // Growth and first compile.
    for (uint32_t n = 1; n <= 6; ++n) {
        const size_t live = Live();
        plat::FaultArm("alloc", n);
        const ULONG_PTR st = CreateVs(60);
        const bool reached = plat::FaultArmed("alloc");
        plat::FaultDisarm("alloc");
        if (st != 0) {
            EXPECT_EQ(st, kLayerOutOfMemory) << n;
            EXPECT_EQ(c_->capacity[0], 40u) << n;
            EXPECT_EQ(Live(), live) << n;
        } else {
            EXPECT_TRUE(reached);
            break;
        }
    }
    EXPECT_EQ(c_->capacity[0], 100u);
}

// The validation of a draw loads the fixed-function vertex program, then
// the compiled one, and the fixed-function pixel program.
TEST_F(VsDriverTest, ValidationFetchesThePrograms) {
    hw_->vp_decl.input_format = 0x142;
    hw_->stage_state[0][1] = 4;  // MODULATE
    hw_->stage_state[0][2] = 2;
    hw_->stage_state[0][3] = 0;
    hw_->stage_state[0][4] = 2;
    hw_->stage_state[0][5] = 2;
    hw_->stage_state[1][1] = 1;
    Row(9);
    ASSERT_NE(c_->loaded, nullptr);
    EXPECT_EQ(c_->loaded, &c_->ff[0].program);
    ASSERT_NE(c_->loadedPixel, nullptr);
    EXPECT_EQ(s_->ff_program.alu_count, c_->loadedPixel->state.aluCount);
    EXPECT_GT(s_->ff_program.alu_count, 0u);
    ASSERT_EQ(CreateVs(1), 0u);
    ASSERT_EQ(SetVs(1), 0u);
    Row(9);
    EXPECT_EQ(c_->loaded, ScVsContextOf(c_, 1)->program);
}

// The payload of the first load at `target` in a run of words, empty when
// there is none.
std::vector<ULONG> LoadAt(const std::vector<ULONG>& w, ULONG target) {
    for (size_t i = 0; i + 3 < w.size(); ++i)
        if (w[i] == kG4LoadHeader && w[i + 2] == target && i + 4 + w[i + 1] <= w.size())
            return std::vector<ULONG>(w.begin() + long(i) + 4, w.begin() + long(i + 4 + w[i + 1]));
    return {};
}

// Loading a program sends it once per stamp; a load without command space
// sends nothing and leaves it for the next; a new compile of the handle
// and a switch of the stream send it again.
TEST_F(VsDriverTest, LoadingSendsAProgramOncePerStampAndAfterASwitch) {
    ASSERT_EQ(CreateVs(1), 0u);
    ASSERT_EQ(SetVs(1), 0u);  // c5 of the shader into the constant store
    const ScVsHandleContext* h = ScVsContextOf(c_, 1);
    ASSERT_NE(h, nullptr);
    const std::vector<ULONG> words(&h->program->inst[0].w[0], &h->program->inst[0].w[0] + 4 * h->program->inst_count);
    ASSERT_FALSE(words.empty());
    hw_->reemit = 0;
    Written();
    void* buffer = ctx_->cmd_buffer;
    ctx_->cmd_buffer = nullptr;
    ctx_->cmd_buffer_size = 0;
    EXPECT_EQ(ScLoadVertexProgram(ctx_, h->program, h->stamp), kG4NoSpace);
    EXPECT_TRUE(Written().empty());
    ctx_->cmd_buffer = buffer;
    ctx_->cmd_buffer_size = static_cast<ULONG>(command_.size() * 4);
    ASSERT_EQ(ScLoadVertexProgram(ctx_, h->program, h->stamp), kLayerOk);
    std::vector<ULONG> w = Written();
    EXPECT_EQ(LoadAt(w, kG4VertexProgramTarget), words);
    EXPECT_EQ(LoadAt(w, kG4VertexConstantTarget).size(), 4u * kG4VertexConstantRegisters);
    ASSERT_EQ(ScLoadVertexProgram(ctx_, h->program, h->stamp), kLayerOk);
    EXPECT_TRUE(Written().empty());

    ASSERT_EQ(CreateVs(1), 0u);  // the same words, a new stamp
    ASSERT_EQ(ScLoadVertexProgram(ctx_, h->program, h->stamp), kLayerOk);
    w = Written();
    EXPECT_EQ(LoadAt(w, kG4VertexProgramTarget), words);
    EXPECT_TRUE(LoadAt(w, kG4VertexConstantTarget).empty());
    hw_->reemit = 1;
    ASSERT_EQ(ScLoadVertexProgram(ctx_, h->program, h->stamp), kLayerOk);
    w = Written();
    EXPECT_EQ(LoadAt(w, kG4VertexProgramTarget), words);
    EXPECT_EQ(LoadAt(w, kG4VertexConstantTarget).size(), 4u * kG4VertexConstantRegisters);
}

}  // namespace
}  // namespace shadertest

namespace shadertest {
namespace {

// Every load of a run of words into the constant memory, applied in order
// to an image of its registers; `seen` marks the registers loaded.
struct ConstantMemory {
    std::vector<ULONG> words = std::vector<ULONG>(4 * kG4VertexConstantRegisters);
    std::vector<bool> seen = std::vector<bool>(kG4VertexConstantRegisters);
    void Apply(const std::vector<ULONG>& w) {
        for (size_t i = 0; i + 3 < w.size(); ++i) {
            if (w[i] != kG4LoadHeader || (w[i + 2] & 0xFFFF0000u) != kG4VertexConstantTarget) continue;
            const ULONG first = (w[i + 2] & 0xFFFF) / 4, n = w[i + 1];
            for (ULONG k = 0; k < n && i + 4 + k < w.size(); ++k) {
                words[4 * first + k] = w[i + 4 + k];
                seen[first + k / 4] = true;
            }
            i += 3 + n;
        }
    }
    const float* Reg(ULONG n) const { return reinterpret_cast<const float*>(&words[4 * n]); }
};

// The fixed-function program's registers reach the chip with the program:
// the columns of world x view, the projection, the viewport mapping in the
// driver registers; a changed world matrix sends its three registers alone.
TEST_F(VsDriverTest, TheFixedFunctionProgramLoadsTheTransformState) {
    hw_->vp_decl.input_format = 0x42;  // position, diffuse
    hw_->viewport = {0, 0, 640, 480, 0.0f, 1.0f};
    float* world = hw_->transform[kHw3DTransformWorld];
    float* view = hw_->transform[kHw3DTransformView];
    float* proj = hw_->transform[kHw3DTransformProjection];
    for (int i = 0; i < 16; ++i) {
        world[i] = (i % 5 == 0) ? 2.0f : 0.0f;
        view[i] = (i % 5 == 0) ? 1.0f : 0.0f;
        proj[i] = float(i + 1);
    }
    world[15] = 1.0f;
    world[12] = 3.0f;  // translation x
    hw_->reemit = 0;
    Written();
    Row(9);
    ConstantMemory mem;
    mem.Apply(Written());
    ASSERT_NE(c_->loaded, nullptr);
    // c215-c217: the columns of world x view (here the world matrix).
    const float col0[4] = {2, 0, 0, 3}, col1[4] = {0, 2, 0, 0}, col2[4] = {0, 0, 2, 0};
    EXPECT_EQ(std::memcmp(mem.Reg(215), col0, 16), 0);
    EXPECT_EQ(std::memcmp(mem.Reg(216), col1, 16), 0);
    EXPECT_EQ(std::memcmp(mem.Reg(217), col2, 16), 0);
    for (ULONG j = 0; j < 4; ++j) {
        const float col[4] = {proj[j], proj[4 + j], proj[8 + j], proj[12 + j]};
        EXPECT_EQ(std::memcmp(mem.Reg(244 + j), col, 16), 0) << j;
    }
    const float scale[4] = {320, -240, 1, 0}, offset[4] = {320, 240, 0, 0};
    EXPECT_EQ(std::memcmp(mem.Reg(kG4VertexDriverRegister + 0), scale, 16), 0);
    EXPECT_EQ(std::memcmp(mem.Reg(kG4VertexDriverRegister + 1), offset, 16), 0);

    world[12] = 5.0f;
    Row(9);
    ConstantMemory changed;
    changed.Apply(Written());
    for (ULONG n = 0; n < kG4VertexConstantRegisters; ++n) EXPECT_EQ(changed.seen[n], n == 215) << n;
    EXPECT_EQ(changed.Reg(215)[3], 5.0f);
}

// A format whose fixed-function state changed gets a program of the new
// state in its entry (lighting, a light's type, the colour sources
// included); a state whose program does not fit goes to the software road,
// pre-transformed vertices and shaders never.
TEST_F(VsDriverTest, StateChangesRegenerateAndOnlyProgramsPastTheLimitTakeTheSoftwareRoad) {
    hw_->vp_decl.input_format = 0x42;
    const ScVsProgram* plain = nullptr;
    ASSERT_EQ(ScGetFixedFunctionVertexProgram(ctx_, &plain), 1u);
    const ULONG count = plain->inst_count, stamp = c_->fetchedStamp;
    EXPECT_FALSE(ScFixedFunctionOnSoftwareRoad(ctx_));
    hw_->render_state[28] = 1;   // fog on
    hw_->render_state[140] = 3;  // linear vertex fog
    const ScVsProgram* fogged = nullptr;
    ASSERT_EQ(ScGetFixedFunctionVertexProgram(ctx_, &fogged), 1u);
    EXPECT_EQ(fogged, plain);  // the same entry, made again
    EXPECT_GT(fogged->inst_count, count);
    EXPECT_NE(c_->fetchedStamp, stamp);
    EXPECT_NE(fogged->shader_flags & kFfVsFlagFog, 0u);
    EXPECT_EQ(c_->ff[1].key, 0u);

    hw_->render_state[137] = 1;  // lighting
    hw_->vp_light_count = 1;
    hw_->vp_light[0].type = 3;
    const ScVsProgram* lit = nullptr;
    ASSERT_EQ(ScGetFixedFunctionVertexProgram(ctx_, &lit), 1u);
    EXPECT_EQ(lit, plain);
    EXPECT_FALSE(ScFixedFunctionOnSoftwareRoad(ctx_));
    EXPECT_EQ(c_->build.lights.count, 1u);
    EXPECT_EQ(c_->build.lights.type[0], 3u);
    // Colour-vertex on, the diffuse source the vertex's diffuse colour
    // (format 0x42 has it), the ambient one its specular colour (it has none).
    hw_->render_state[141] = 1;
    hw_->render_state[145] = 1;
    hw_->render_state[147] = 2;
    const ULONG litStamp = c_->fetchedStamp;
    ASSERT_EQ(ScGetFixedFunctionVertexProgram(ctx_, &lit), 1u);
    EXPECT_NE(c_->fetchedStamp, litStamp);
    EXPECT_EQ(c_->build.lights.source[kFfVsSrcDiffuse], kFfVsFromDiffuse);
    EXPECT_EQ(c_->build.lights.source[kFfVsSrcAmbient], kFfVsFromMaterial);
    const ULONG sourcesStamp = c_->fetchedStamp;
    hw_->vp_light[0].type = 1;  // the light becomes a point light
    ASSERT_EQ(ScGetFixedFunctionVertexProgram(ctx_, &lit), 1u);
    EXPECT_NE(c_->fetchedStamp, sourcesStamp);
    // Eight spot lights with highlights and eight reflection coordinates
    // do not fit the chip's program.
    hw_->vp_decl.input_format = 0x852;
    hw_->vp_light_count = 8;
    for (Hw3DLight& l : hw_->vp_light) l.type = 2;
    hw_->render_state[29] = 1;
    for (ULONG i = 0; i < 8; ++i) hw_->stage_state[i][11] = 0x30000 | i, hw_->stage_state[i][24] = 4;
    EXPECT_TRUE(ScFixedFunctionOnSoftwareRoad(ctx_));
    hw_->vp_decl.input_format = 0x44;  // pre-transformed
    EXPECT_FALSE(ScFixedFunctionOnSoftwareRoad(ctx_));
    hw_->vp_decl.input_format = 0x52;
    ASSERT_EQ(CreateVs(1), 0u);
    ASSERT_EQ(SetVs(1), 0u);
    EXPECT_FALSE(ScFixedFunctionOnSoftwareRoad(ctx_));
}

// With vertex fog the fixed-function program's fog start and end go into
// register words 42 and 43 (15 fraction bits), marked when they change.
TEST_F(VsDriverTest, FoggedFixedFunctionProgramsSetTheFogRangeWords) {
    G4State* s = G4Of(hw_);
    ULONG* image = G4Image(hw_);
    ASSERT_NE(s, nullptr);
    ASSERT_NE(image, nullptr);
    auto fog = [&](float start, float end) {
        std::memcpy(&hw_->render_state[36], &start, 4);
        std::memcpy(&hw_->render_state[37], &end, 4);
    };
    hw_->vp_decl.input_format = 0x42;
    fog(10.0f, 100.5f);
    const ScVsProgram* p = nullptr;
    ASSERT_EQ(ScGetFixedFunctionVertexProgram(ctx_, &p), 1u);  // no fog: untouched
    EXPECT_EQ(image[42] & kG4ValueMask, 0u);
    EXPECT_FALSE(G4WordPending(s, 42));
    hw_->render_state[28] = 1;   // fog on
    hw_->render_state[140] = 3;  // linear vertex fog
    ASSERT_EQ(ScGetFixedFunctionVertexProgram(ctx_, &p), 1u);
    EXPECT_EQ(image[42] & kG4ValueMask, 10u << 15);
    EXPECT_EQ(image[43] & kG4ValueMask, 201u << 14);
    EXPECT_TRUE(G4WordPending(s, 42));
    EXPECT_TRUE(G4WordPending(s, 43));
    // A changed end on the cached program; a negative start keeps its sign;
    // an end past the 24 bits saturates.
    std::memset(&s->dirty, 0, sizeof s->dirty);
    fog(-0.5f, 1000.0f);
    ASSERT_EQ(ScGetFixedFunctionVertexProgram(ctx_, &p), 1u);
    EXPECT_EQ(image[42] & kG4ValueMask, 0xFFC000u);
    EXPECT_EQ(image[43] & kG4ValueMask, 0x7FFFFFu);
    EXPECT_TRUE(G4WordPending(s, 43));
    std::memset(&s->dirty, 0, sizeof s->dirty);
    ASSERT_EQ(ScGetFixedFunctionVertexProgram(ctx_, &p), 1u);
    EXPECT_FALSE(G4WordPending(s, 42)) << "unchanged words are not sent again";
}

// A compiled program's large bases reach driver register 10 on: each
// handle's own, also after another shader's compile.
TEST_F(VsDriverTest, CompiledProgramsLoadTheirOwnLargeBases) {
    const auto create = [&](LONG handle, const char* text) {
        const std::vector<uint32_t> t = nivra_test::AssembleVs(text);
        ASSERT_FALSE(t.empty()) << text;
        const ScVsCreateArgs a{handle, t.data(), static_cast<ULONG>(t.size() * 4)};
        ASSERT_EQ(Row(12, reinterpret_cast<ULONG_PTR>(&a)), 0u) << text;
    };
    create(1, "vs_1_1; dcl_position v0; mov r0, v0; mov a0.x, r0.x; mov oPos, c[a0.x + 300]");
    create(2, "vs_1_1; dcl_position v0; mov r0, v0; mov a0.x, r0.x; mov oPos, c[a0.x + 400]");
    hw_->viewport = {0, 0, 640, 480, 0.0f, 1.0f};
    ConstantMemory mem;
    for (LONG handle : {1, 2, 1}) {
        ASSERT_EQ(SetVs(handle), 0u);
        Row(9);
        ASSERT_EQ(c_->loaded, ScVsContextOf(c_, handle)->program);
        mem.Apply(Written());
        EXPECT_EQ(mem.Reg(kG4VertexDriverRegister + 10)[0], handle == 1 ? 300.0f : 400.0f) << handle;
        EXPECT_EQ(mem.Reg(kG4VertexDriverRegister + 0)[0], 320.0f);
    }
}

}  // namespace
}  // namespace shadertest
