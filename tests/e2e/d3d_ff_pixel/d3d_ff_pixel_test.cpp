// The fixed-function pixel program, end to end: a Direct3D device with no
// pixel shader bound sets texture-stage states and draws pre-transformed
// triangles; the buffer passes the real kernel-mode driver to the chip
// model, and the program words decoded from it carry the stage's
// operation. A changed stage state loads another program; an unchanged one
// loads none; returning to a state loads its program again.
#include <cmath>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "layer/draw/draw_ops.h"
#include "layer/shader/objects/shader_objects.h"
#include "platform/chip/engines.h"
#include "tests/support/d3d_device.h"
#include "tests/support/ps_hw_disasm.h"
#include "tests/support/d3d_linked_road.h"
#include "tools/decoder/command_decoder.h"
#include "tools/decoder/draw_packets.h"

namespace {

using nivra_test::DecodeCommands;

constexpr ULONG kFvfXyzRhwDiffuse = 0x44;
constexpr ULONG kVertexWords = 5;
constexpr uint32_t kAluTarget = 0x20030000, kTexTarget = 0x21030000, kConstTarget = 0x22030000;

// Texture-stage states, operations and arguments.
constexpr ULONG kTssColorOp = 1, kTssColorArg1 = 2, kTssColorArg2 = 3, kTssAlphaOp = 4, kTssAlphaArg1 = 5;
constexpr ULONG kStateTextureFactor = 60;
constexpr ULONG kOpDisable = 1, kOpSelectArg1 = 2, kOpModulate = 4;
constexpr ULONG kArgDiffuse = 0, kArgTexture = 2, kArgTFactor = 3;

// One draw's program as it reached the chip: ALU records and texture words.
struct Loaded {
    std::vector<std::string> alu, tex;
    size_t loads = 0;
};

class D3dFfPixel : public nivra_test::D3dLinkedRoadTest {
protected:
    void SetUp() override {
        D3dLinkedRoadTest::SetUp();
        if (HasFatalFailure()) return;
        UseVertices(kFvfXyzRhwDiffuse, vertices, kVertexWords * 4);
    }

    void Stage0(ULONG colorOp, ULONG arg1, ULONG arg2, ULONG alphaOp, ULONG alphaArg1) {
        Tss(0, kTssColorOp, colorOp);
        Tss(0, kTssColorArg1, arg1);
        Tss(0, kTssColorArg2, arg2);
        Tss(0, kTssAlphaOp, alphaOp);
        Tss(0, kTssAlphaArg1, alphaArg1);
        Tss(1, kTssColorOp, kOpDisable);
    }
    // Flushes the draws since the last flush, lets the chip run them, and
    // decodes per draw the program loads that came after the draw before it.
    std::vector<Loaded> RunDraws() {
        const std::vector<uint32_t> words = FlushAndRun();
        const auto stream = DecodeCommands(words);
        EXPECT_TRUE(stream.complete) << stream.ToString();
        const auto draws = nivra_test::DecodeDrawPackets(words);
        std::vector<Loaded> out(draws.size());
        for (const auto& p : stream.Commands()) {
            if (p.word2 != kAluTarget && p.word2 != kTexTarget) continue;
            size_t n = 0;
            while (n < draws.size() && draws[n].offset < p.offset) ++n;
            if (n == draws.size()) continue;
            Loaded& l = out[n];
            ++l.loads;
            if (p.word2 == kTexTarget)
                for (uint32_t w : p.data) l.tex.push_back(ps_hw_disasm::Tex(w));
            else
                for (size_t i = 0; i + 4 <= p.data.size(); i += 4) l.alu.push_back(ps_hw_disasm::Alu(&p.data[i]));
        }
        return out;
    }

    float vertices[3 * kVertexWords] = {10, 10, 0.5f, 1, 0, 100, 10, 0.5f, 1, 0, 10, 100, 0.5f, 1, 0};
};

std::string Joined(const std::vector<std::string>& v) {
    std::string out;
    for (const std::string& s : v) out += s + " | ";
    return out;
}

TEST_F(D3dFfPixel, TheStagesProgramReachesTheChipAndAChangedStageLoadsAnother) {
    Stage0(kOpModulate, kArgTexture, kArgDiffuse, kOpSelectArg1, kArgDiffuse);
    Draw();
    Draw();  // nothing changed
    Stage0(kOpSelectArg1, kArgTFactor, kArgDiffuse, kOpSelectArg1, kArgTFactor);
    Draw();
    Stage0(kOpModulate, kArgTexture, kArgDiffuse, kOpSelectArg1, kArgDiffuse);
    Draw();  // back to the first state

    const std::vector<Loaded> draws = RunDraws();
    ASSERT_EQ(draws.size(), 4u);
    ASSERT_GE(draws[0].loads, 1u);
    ASSERT_FALSE(draws[0].alu.empty());
    // The modulate stage samples stage 0's texture and ends with the move
    // to the colour output.
    EXPECT_EQ(Joined(draws[0].tex), "TEX r1 <- t0, s0 | ");
    EXPECT_EQ(draws[0].alu.back(), "MOV oC0, r1");
    // The second draw's program is the one the chip holds: not loaded again.
    EXPECT_EQ(draws[1].loads, 0u);
    // Colour and alpha both select the texture factor (c2): one xyzw move.
    ASSERT_GE(draws[2].loads, 1u);
    EXPECT_EQ(Joined(draws[2].alu), "MADM_sat r1, 0, 1, c2 | MOV oC0, r1 | ");
    // Back to the first state: its program again.
    ASSERT_GE(draws[3].loads, 1u);
    EXPECT_EQ(Joined(draws[3].alu), Joined(draws[0].alu));
    EXPECT_EQ(Joined(draws[3].tex), Joined(draws[0].tex));
    // A new buffer (another context may have run in between) loads it again.
    Draw();
    const std::vector<Loaded> next = RunDraws();
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(Joined(next[0].alu), Joined(draws[0].alu));
    EXPECT_TRUE(d->GuardsIntact());
}

// The texture factor is the program's c2: the constants reach the chip with
// the program, in the chip's fixed form (12 fraction bits), and again only
// when the factor changes.
TEST_F(D3dFfPixel, TheTextureFactorReachesTheChipAsConstantTwo) {
    auto factor = [&](ULONG argb) {
        const D3DDDIARG_RENDERSTATE r = {kStateTextureFactor, argb};
        ASSERT_EQ(d->Call(kSlotSetRenderState, &r), S_OK);
    };
    auto c2 = [&](const std::vector<uint32_t>& words) {
        std::vector<std::vector<uint32_t>> loads;
        for (const auto& p : DecodeCommands(words).Commands()) {
            if (p.word2 == kConstTarget && p.data.size() >= 12) loads.emplace_back(p.data.begin() + 8, p.data.begin() + 12);
        }
        return loads;
    };
    Stage0(kOpSelectArg1, kArgTFactor, kArgDiffuse, kOpSelectArg1, kArgTFactor);
    factor(0x80FF4000u);
    Draw();
    Draw();  // the same factor: nothing sent again
    const auto first = c2(FlushAndRun());
    ASSERT_EQ(first.size(), 1u);
    // red, green, blue, alpha: 1.0, 0x40 / 255, 0, 0x80 / 255.
    const std::vector<uint32_t> want = {0x1000u, uint32_t(std::lround(64.0 / 255 * 4096)), 0u,
                                        uint32_t(std::lround(128.0 / 255 * 4096))};
    for (size_t k = 0; k < 4; ++k) EXPECT_NEAR(double(first[0][k]), double(want[k]), 1.0) << k;
    factor(0xFF000000u);
    Draw();
    const auto second = c2(FlushAndRun());
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0], (std::vector<uint32_t>{0u, 0u, 0u, 0x1000u}));
}

}  // namespace
