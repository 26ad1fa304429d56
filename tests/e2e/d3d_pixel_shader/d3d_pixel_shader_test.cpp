// A Direct3D device creates and sets a ps_2_0 shader through its device
// functions; the layer compiles it at create time and the validation of a
// draw through the device loads its instructions.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "UserModeDX/front/render_state.h"
#include "layer/draw/draw_ops.h"
#include "layer/context/ctx_hw3d.h"
#include "layer/hw3d/g4_slots.h"
#include "layer/hw3d/g4_state.h"
#include "layer/shader/pixel/ps_compile.h"
#include "layer/shader/objects/shader_objects.h"
#include "tests/support/d3d_device.h"
#include "tests/support/ps_hw_disasm.h"
#include "tools/shader_asm/shader_asm.h"
#include "tools/decoder/command_decoder.h"
#include "tools/decoder/draw_packets.h"

namespace {

using nivra_test::D3dDeviceTest;

// One pre-transformed triangle through the device (SetFVF, the vertices in
// user memory, DrawPrimitive2): the draw runs the state validation.
void DrawTriangle(d3d9rt::Device* dev) {
    static const float vertices[3][5] = {{0, 0, 0.5f, 1, 0}, {8, 0, 0.5f, 1, 0}, {0, 8, 0.5f, 1, 0}};
    ASSERT_EQ(dev->Call(kSlotSetVertexShaderDecl, reinterpret_cast<const void*>(uintptr_t{0x44})), S_OK);
    const D3DDDIARG_SETSTREAMSOURCEUM stream = {0, sizeof vertices[0], vertices};
    ASSERT_EQ(dev->Call(kSlotSetStreamSourceUm, &stream), S_OK);
    const D3DDDIARG_DRAWPRIMITIVE2 draw = {4, 0, 1};
    ASSERT_EQ(dev->Call(kSlotDrawPrimitive2, &draw), S_OK);
}

TEST_F(D3dDeviceTest, APixelShaderIsCompiledAtCreateAndLoadedByTheDrawValidation) {
    // The layer's shader services, as the driver's OpenAdapter installs
    // them, over the fixture's stand-ins.
    ShaderInstallSubObjects();
    DrawInstallSubObjects();
    d3d9rt::Device* dev = OpenAndCreate();
    ASSERT_NE(dev, nullptr);
    D3dDevice* core = Core(dev);
    const std::vector<uint32_t> tokens = shader_asm::Tokens(
        "ps_2_0; dcl t0; dcl_2d s0; def c1, 0.5, 0.5, 0.5, 1; texld r0, t0, s0; mul r0, r0, c1; mov oC0, r0");
    D3DDDIARG_CREATESHADER create = {nullptr, static_cast<ULONG>(tokens.size() * 4), tokens.data()};
    ASSERT_EQ(dev->Call(kSlotCreatePixelShader, &create), S_OK);
    LayerContext* layer = core->layer;
    ASSERT_NE(layer, nullptr);
    ASSERT_NE(layer->current_3d, nullptr);
    ASSERT_EQ(layer->subobjects->shaders, ScHostServices());
    ScCompileWorkArea* wa = layer->current_3d->sc_work_area;
    ASSERT_NE(wa, nullptr);

    // The front end may hand the layer a shared handle of its own.
    ASSERT_EQ(dev->Call(kSlotSetPixelShader, create.hShader), S_OK);
    const int32_t handle = wa->ps.currentHandle;
    ASSERT_NE(handle, 0);
    const ScShaderProgram* r = ScPixelProgramOf(layer, handle);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->inUse, 1u);
    EXPECT_EQ(r->state.version, 0xFFFF0200u);
    EXPECT_EQ(r->state.texCount, 1u);
    EXPECT_EQ(r->state.aluCount, 2u);

    G4State* s = G4Of(layer->current_3d);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->pixel_program, &wa->image);
    EXPECT_EQ(wa->ps.constants[1][0], 0.5f);
    ASSERT_NO_FATAL_FAILURE(DrawTriangle(dev));
    EXPECT_EQ(s->last_sent, &wa->image);
    EXPECT_EQ(wa->image.alu[0][3], r->state.aluData[0].w[3]);
    // The words the draw loads: the sample, then MAD r0, r0, c1, 0 and the
    // move to the colour output.
    ASSERT_EQ(wa->image.tex_count, 1u);
    EXPECT_EQ(ps_hw_disasm::Tex(wa->image.tex[0]), "TEX r0 <- t0, s0");
    // The layout marks the last read of the sampled register (bit 31).
    EXPECT_EQ(wa->image.tex[0], 0xA01001B0u);
    ASSERT_EQ(wa->image.alu_count, 2u);
    EXPECT_EQ(ps_hw_disasm::Alu(wa->image.alu[0]), "MAD r0, r0, c1, 0");
    EXPECT_EQ(ps_hw_disasm::Alu(wa->image.alu[1]), "MOV oC0, r0");
    // W3 bit 29 comes from the layout's last-read marks.
    const uint32_t mad[4] = {0x0140B6D0, 0x30081053, 0x00F00005, 0x20000020};
    for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(wa->image.alu[0][k], mad[k]) << k;

    ASSERT_EQ(dev->Call(kSlotDeletePixelShader, create.hShader), S_OK);
    EXPECT_EQ(ScPixelProgramOf(layer, handle)->inUse, 0u);
    EXPECT_EQ(s->pixel_program, nullptr);
}

// Texture-stage states of the bump-environment matrix and luminance.
constexpr ULONG kBumpEnvMat00 = 7, kBumpEnvMat01 = 8, kBumpEnvMat10 = 9, kBumpEnvMat11 = 10;
constexpr ULONG kBumpEnvLScale = 22;
constexpr ULONG kConstantLoad = 0xFE03043C;

ULONG Bits(float f) {
    ULONG b = 0;
    std::memcpy(&b, &f, 4);
    return b;
}

class PixelConstantsOnTheRoad : public D3dDeviceTest {
protected:
    void SetUp() override {
        D3dDeviceTest::SetUp();
        ShaderInstallSubObjects();
        dev = OpenAndCreate();
        ASSERT_NE(dev, nullptr);
        core = Core(dev);
    }
    void StageState(ULONG stage, ULONG state, float value) {
        const D3DDDIARG_TEXTURESTAGESTATE r = {stage, state, Bits(value)};
        ASSERT_EQ(dev->Call(kSlotSetTextureStageState, &r), S_OK);
    }
    void CreateAndSet(const char* text) {
        const std::vector<uint32_t> tokens = shader_asm::Tokens(text);
        D3DDDIARG_CREATESHADER create = {nullptr, static_cast<ULONG>(tokens.size() * 4), tokens.data()};
        ASSERT_EQ(dev->Call(kSlotCreatePixelShader, &create), S_OK);
        ASSERT_EQ(dev->Call(kSlotSetPixelShader, create.hShader), S_OK);
    }
    using Loads = std::map<uint32_t, std::vector<uint32_t>>;
    // A triangle drawn through the device; its constant loads are read from
    // the command words once they reach the kernel (Draws).
    void Draw() { ASSERT_NO_FATAL_FAILURE(DrawTriangle(dev)); }
    // Flushes, and gives for each draw since the last call the payload of
    // every constant load its validation wrote before its draw packet, by
    // target. The draws share their command buffer, so a draw that changes
    // nothing loads nothing (a new buffer would open with the whole state).
    std::vector<Loads> Draws() {
        EXPECT_EQ(dev->Call(kSlotFlush, nullptr), S_OK);
        std::vector<Loads> draws;
        const auto renders = dev->CallsNamed("RenderCb");
        for (size_t i = seen; i < renders.size(); ++i) {
            std::vector<uint32_t> words(renders[i].data.size() / 4);
            std::memcpy(words.data(), renders[i].data.data(), words.size() * 4);
            const auto stream = nivra_test::DecodeCommands(words);
            EXPECT_TRUE(stream.complete) << stream.ToString();
            Loads pending;
            auto packets = nivra_test::DecodeDrawPackets(words);
            size_t next = 0;
            for (const auto& p : stream.Commands()) {
                while (next < packets.size() && packets[next].offset <= p.offset) {
                    draws.push_back(pending);
                    pending.clear();
                    ++next;
                }
                if (p.header == kConstantLoad && (p.word2 >> 16) == 0x2203) pending[p.word2] = p.data;
            }
            for (; next < packets.size(); ++next) {
                draws.push_back(pending);
                pending.clear();
            }
        }
        seen = renders.size();
        return draws;
    }
    std::string Program() const {
        const G4PixelProgram& g = core->layer->current_3d->sc_work_area->image;
        std::string out;
        for (ULONG i = 0; i < g.alu_count; ++i) out += ps_hw_disasm::Alu(g.alu[i]) + " | ";
        return out;
    }

    d3d9rt::Device* dev = nullptr;
    D3dDevice* core = nullptr;
    size_t seen = 0;
};

// c16-c22: the matrix of stage 1 in c17 as (M00, M11, M01, M10), its
// luminance in c20.zw, c22 = (angle scale 1, -0.5, gamma 1, 0).
TEST_F(PixelConstantsOnTheRoad, BumpLuminanceAndC22ReachTheChipWithTheShader) {
    StageState(1, kBumpEnvMat00, 0.5f);
    StageState(1, kBumpEnvMat01, -0.25f);
    StageState(1, kBumpEnvMat10, 0.125f);
    StageState(1, kBumpEnvMat11, 1.5f);
    StageState(1, kBumpEnvLScale, 2.0f);
    ASSERT_NO_FATAL_FAILURE(CreateAndSet("ps_1_1; tex t0; texbem t1, t0; mov r0, t1"));
    EXPECT_NE(Program().find("c17"), std::string::npos) << Program();

    // Five draws in one command buffer: the first loads the constants; an
    // unchanged second loads none; after BUMPENVMAT01 changes the third loads
    // c16-c22 again; then a ps_2_0 shader is set, whose draw loads its c22,
    // and a fifth, unchanged, loads nothing.
    Draw();
    Draw();
    StageState(1, kBumpEnvMat01, 0.75f);
    Draw();
    // A ps_2_0 SINCOS reads c22.x: it goes raw with the shader.
    ASSERT_NO_FATAL_FAILURE(
        CreateAndSet("ps_2_0; def c3, 0.5, 0, 0, 0; sincos r0.xy, c3.x, c4, c5; mov oC0, r0"));
    EXPECT_NE(Program().find("c22.xxxx"), std::string::npos) << Program();
    Draw();
    Draw();
    std::vector<Loads> draws = Draws();
    ASSERT_EQ(draws.size(), 5u);

    // ps_1_x constants are sent in the chip's fixed form (12 fraction bits).
    Loads& loads = draws[0];
    ASSERT_EQ(loads.count(0x22030040), 1u);
    const std::vector<uint32_t>& lower = loads[0x22030040];
    ASSERT_EQ(lower.size(), 28u);
    EXPECT_EQ(std::vector<uint32_t>(lower.begin() + 4, lower.begin() + 8),
              (std::vector<uint32_t>{0x800, 0x1800, 0xFFFC00, 0x200}));
    EXPECT_EQ(lower[18], 0x2000u);  // stage 1's luminance scale in c20.z
    EXPECT_EQ(std::vector<uint32_t>(lower.begin() + 24, lower.end()),
              (std::vector<uint32_t>{0x1000, 0xFFF800, 0x1000, 0}));
    EXPECT_EQ(loads.count(0x220300C0), 1u);  // stages 4-7
    EXPECT_EQ(loads.count(0x22030080), 1u);  // the upper-bank copy of c0-c15

    // Nothing changed: the next draw loads none of them.
    EXPECT_EQ(draws[1].count(0x22030040) + draws[1].count(0x220300C0), 0u);

    // BUMPENVMAT01 changed: c16-c22 again, with the new M01.
    ASSERT_EQ(draws[2].count(0x22030040), 1u);
    EXPECT_EQ(draws[2][0x22030040][6], 0xC00u);
    EXPECT_EQ(draws[2].count(0x220300C0), 0u);

    ASSERT_EQ(draws[3].count(0x22030040), 1u);
    EXPECT_EQ(std::vector<uint32_t>(draws[3][0x22030040].begin() + 24, draws[3][0x22030040].end()),
              (std::vector<uint32_t>{Bits(1.0f), Bits(-0.5f), Bits(1.0f), 0}));
    EXPECT_EQ(draws[3][0x22030040][6], Bits(0.75f));
    EXPECT_EQ(draws[4].count(0x22030040), 0u);
}

}  // namespace
