// A Direct3D device creates and sets pixel shaders through its device
// functions; the draws' command buffers, as they reach the kernel, carry
// the shader's instructions and constants in the chip's form, loaded again
// only when they change.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "UserModeDX/front/render_state.h"
#include "layer/draw/draw_ops.h"
#include "layer/shader/objects/shader_objects.h"
#include "tests/support/d3d_device.h"
#include "tests/support/ps_hw_disasm.h"
#include "tools/shader_asm/shader_asm.h"
#include "tools/decoder/command_decoder.h"
#include "tools/decoder/draw_packets.h"

namespace {

using nivra_test::D3dDeviceTest;

// Load targets of the pixel program: ALU instructions (four words each),
// texture instructions (one word each), constants (+ 4 words a register).
constexpr uint32_t kAluLoad = 0x20030000, kTexLoad = 0x21030000, kConstantLoads = 0x2203;

// Texture-stage states of the bump-environment matrix and luminance.
constexpr ULONG kBumpEnvMat00 = 7, kBumpEnvMat01 = 8, kBumpEnvMat10 = 9, kBumpEnvMat11 = 10;
constexpr ULONG kBumpEnvLScale = 22;

ULONG Bits(float f) {
    ULONG b = 0;
    std::memcpy(&b, &f, 4);
    return b;
}

class PixelShaderRoad : public D3dDeviceTest {
protected:
    void SetUp() override {
        D3dDeviceTest::SetUp();
        // The layer's shader and draw services, as the driver's OpenAdapter
        // installs them, over the fixture's stand-ins.
        ShaderInstallSubObjects();
        DrawInstallSubObjects();
        dev = OpenAndCreate();
        ASSERT_NE(dev, nullptr);
    }
    void StageState(ULONG stage, ULONG state, float value) {
        const D3DDDIARG_TEXTURESTAGESTATE r = {stage, state, Bits(value)};
        ASSERT_EQ(dev->Call(kSlotSetTextureStageState, &r), S_OK);
    }
    HANDLE Create(const char* text) {
        const std::vector<uint32_t> tokens = shader_asm::Tokens(text);
        D3DDDIARG_CREATESHADER create = {nullptr, static_cast<ULONG>(tokens.size() * 4), tokens.data()};
        EXPECT_EQ(dev->Call(kSlotCreatePixelShader, &create), S_OK);
        return create.hShader;
    }
    void CreateAndSet(const char* text) { ASSERT_EQ(dev->Call(kSlotSetPixelShader, Create(text)), S_OK); }
    // One pre-transformed triangle through the device (SetFVF, the vertices
    // in user memory, DrawPrimitive2): the draw runs the state validation.
    void Draw() {
        static const float vertices[3][5] = {{0, 0, 0.5f, 1, 0}, {8, 0, 0.5f, 1, 0}, {0, 8, 0.5f, 1, 0}};
        ASSERT_EQ(dev->Call(kSlotSetVertexShaderDecl, reinterpret_cast<const void*>(uintptr_t{0x44})), S_OK);
        const D3DDDIARG_SETSTREAMSOURCEUM stream = {0, sizeof vertices[0], vertices};
        ASSERT_EQ(dev->Call(kSlotSetStreamSourceUm, &stream), S_OK);
        const D3DDDIARG_DRAWPRIMITIVE2 draw = {4, 0, 1};
        ASSERT_EQ(dev->Call(kSlotDrawPrimitive2, &draw), S_OK);
    }
    using Loads = std::map<uint32_t, std::vector<uint32_t>>;
    // Flushes, and gives for each draw since the last call the payload of
    // every pixel-program load its validation wrote before its draw packet,
    // by target. The draws share their command buffer, so a draw that
    // changes nothing loads nothing (a new buffer opens with the whole state).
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
                const uint32_t kind = p.word2 >> 16;
                if (p.word2 == kAluLoad || p.word2 == kTexLoad || kind == kConstantLoads) pending[p.word2] = p.data;
            }
            for (; next < packets.size(); ++next) {
                draws.push_back(pending);
                pending.clear();
            }
        }
        seen = renders.size();
        return draws;
    }
    // The ALU instructions of a draw's program load, disassembled.
    static std::vector<std::string> Alu(const Loads& loads) {
        std::vector<std::string> out;
        const auto it = loads.find(kAluLoad);
        if (it == loads.end()) return out;
        for (size_t i = 0; i + 4 <= it->second.size(); i += 4) out.push_back(ps_hw_disasm::Alu(&it->second[i]));
        return out;
    }
    static std::string Joined(const std::vector<std::string>& alu) {
        std::string out;
        for (const std::string& a : alu) out += a + " | ";
        return out;
    }
    // Register `reg` of the constant loads of a draw, when one carried it.
    static bool Constant(const Loads& loads, uint32_t reg, std::vector<uint32_t>* out) {
        for (const auto& [target, data] : loads) {
            if ((target >> 16) != kConstantLoads) continue;
            const uint32_t first = (target & 0xFFFF) / 4;
            if (reg >= first && 4 * (reg - first) + 4 <= data.size()) {
                out->assign(data.begin() + 4 * (reg - first), data.begin() + 4 * (reg - first) + 4);
                return true;
            }
        }
        return false;
    }

    d3d9rt::Device* dev = nullptr;
    size_t seen = 0;
};

// ps_2_0: t0 sampled through s0 and scaled by a defined constant. The
// draw loads the sample (the layout marks the last read of the sampled
// register, bit 31), MAD r0, r0, c1, 0 (W3 bit 29 from the same marks) and
// the move to the colour output, with c1 as defined; a second draw that
// changes nothing loads none of it; once the shader is deleted and unset,
// a draw loads a program of its own again.
TEST_F(PixelShaderRoad, AShadersInstructionsAndDefinedConstantsReachTheKernelWithItsFirstDraw) {
    const HANDLE shader =
        Create("ps_2_0; dcl t0; dcl_2d s0; def c1, 0.5, 0.5, 0.5, 1; texld r0, t0, s0; mul r0, r0, c1; mov oC0, r0");
    ASSERT_EQ(dev->Call(kSlotSetPixelShader, shader), S_OK);
    ASSERT_NO_FATAL_FAILURE(Draw());
    ASSERT_NO_FATAL_FAILURE(Draw());
    std::vector<Loads> draws = Draws();
    ASSERT_EQ(draws.size(), 2u);
    Loads& first = draws[0];
    ASSERT_EQ(first.count(kTexLoad), 1u);
    ASSERT_EQ(first[kTexLoad].size(), 1u);
    EXPECT_EQ(ps_hw_disasm::Tex(first[kTexLoad][0]), "TEX r0 <- t0, s0");
    EXPECT_EQ(first[kTexLoad][0], 0xA01001B0u);
    EXPECT_EQ(Alu(first), (std::vector<std::string>{"MAD r0, r0, c1, 0", "MOV oC0, r0"}));
    const uint32_t mad[4] = {0x0140B6D0, 0x30081053, 0x00F00005, 0x20000020};
    ASSERT_EQ(first[kAluLoad].size(), 8u);
    for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(first[kAluLoad][k], mad[k]) << k;
    std::vector<uint32_t> c1;
    ASSERT_TRUE(Constant(first, 1, &c1));
    EXPECT_EQ(c1, (std::vector<uint32_t>{Bits(0.5f), Bits(0.5f), Bits(0.5f), Bits(1.0f)}));
    EXPECT_EQ(draws[1].count(kAluLoad) + draws[1].count(kTexLoad), 0u);

    ASSERT_EQ(dev->Call(kSlotDeletePixelShader, shader), S_OK);
    ASSERT_EQ(dev->Call(kSlotSetPixelShader, nullptr), S_OK);
    ASSERT_NO_FATAL_FAILURE(Draw());
    draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    ASSERT_EQ(draws[0].count(kAluLoad), 1u);
    EXPECT_NE(Alu(draws[0]), (std::vector<std::string>{"MAD r0, r0, c1, 0", "MOV oC0, r0"}));
}

// c16-c22: the matrix of stage 1 in c17 as (M00, M11, M01, M10), its
// luminance in c20.zw, c22 = (angle scale 1, -0.5, gamma 1, 0).
TEST_F(PixelShaderRoad, BumpLuminanceAndC22ReachTheChipWithTheShader) {
    StageState(1, kBumpEnvMat00, 0.5f);
    StageState(1, kBumpEnvMat01, -0.25f);
    StageState(1, kBumpEnvMat10, 0.125f);
    StageState(1, kBumpEnvMat11, 1.5f);
    StageState(1, kBumpEnvLScale, 2.0f);
    ASSERT_NO_FATAL_FAILURE(CreateAndSet("ps_1_1; tex t0; texbem t1, t0; mov r0, t1"));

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
    Draw();
    Draw();
    std::vector<Loads> draws = Draws();
    ASSERT_EQ(draws.size(), 5u);
    // The bump program reads stage 1's matrix from c17; the ps_2_0 SINCOS
    // reads c22.x.
    EXPECT_NE(Joined(Alu(draws[0])).find("c17"), std::string::npos) << Joined(Alu(draws[0]));
    EXPECT_NE(Joined(Alu(draws[3])).find("c22.xxxx"), std::string::npos) << Joined(Alu(draws[3]));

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
