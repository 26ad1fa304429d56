// Changed state, end to end: a Direct3D device draws, sets render and
// texture-stage states through the runtime's state calls and draws again,
// all in one command buffer. Each draw's validation emits what changed; the
// buffer passes the real kernel-mode driver's Render, Patch and
// SubmitCommand to the chip model, and the 3D state words decoded from it
// between two draws are exactly those of the changed states (with the word
// every draw's fetch mode sends), nothing for states left alone or set to
// the value they already had. A new buffer starts with the whole state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "UserModeDX/front/shaders.h"
#include "layer/draw/draw_ops.h"
#include "layer/hw3d/g4_state.h"
#include "layer/hw3d/g4_writer.h"
#include "layer/shader/objects/shader_objects.h"
#include "platform/chip/engines.h"
#include "tests/support/d3d_device.h"
#include "tests/support/d3d_linked_road.h"
#include "tools/decoder/command_decoder.h"
#include "tools/decoder/draw_packets.h"

namespace {

using nivra_test::DecodeCommands;
using nivra_test::RegWrite;

constexpr ULONG kFvfXyzRhwDiffuse = 0x44;
constexpr ULONG kVertexWords = 5;
constexpr uint32_t kStatePort = 0x440;  // the 3D state words' data register
constexpr ULONG kFetchWord = 1821;      // register-image word of the index-buffer bit

// Direct3D render states, texture-stage states and their values.
constexpr ULONG kD3dRsCullMode = 22, kD3dRsZFunc = 23, kD3dRsAlphaRef = 24, kD3dRsAlphaFunc = 25;
constexpr ULONG kD3dRsColorWriteEnable = 168;
constexpr ULONG kD3dTssAddressU = 13, kD3dTssMagFilter = 16;
constexpr ULONG kCmpLess = 2, kCmpGreater = 5, kFilterLinear = 2, kAddressClamp = 3;

class D3dState : public nivra_test::D3dLinkedRoadTest {
protected:
    void SetUp() override {
        D3dLinkedRoadTest::SetUp();
        if (HasFatalFailure()) return;
        UseVertices(kFvfXyzRhwDiffuse, vertices, kVertexWords * 4);
    }

    void Rs(ULONG state, ULONG value) {
        const D3DDDIARG_RENDERSTATE r = {state, value};
        ASSERT_EQ(d->Call(kSlotSetRenderState, &r), S_OK);
    }

    // Flushes the draws made since the last flush and lets the chip run
    // them; per draw, the words of the 3D state port that came after the
    // draw before it, and the number of state packets carrying them.
    struct DrawState {
        std::vector<uint32_t> words;
        size_t packets = 0;
    };
    std::vector<DrawState> RunDraws() {
        const std::vector<uint32_t> words = FlushAndRun();
        const auto stream = DecodeCommands(words);
        EXPECT_TRUE(stream.complete) << stream.ToString();
        const auto draws = nivra_test::DecodeDrawPackets(words);
        std::vector<DrawState> out(draws.size());
        for (const auto& p : stream.Commands()) {
            if (p.header != kG4RegisterHeader) continue;
            size_t n = 0;
            while (n < draws.size() && draws[n].offset < p.offset) ++n;
            if (n == draws.size()) continue;  // after the last draw
            if (p.offset == draws[n].offset) continue;  // the draw command itself
            ++out[n].packets;
            for (const RegWrite& w : p.writes)
                if (w.reg == kStatePort) out[n].words.push_back(w.value);
        }
        return out;
    }

    float vertices[3 * kVertexWords] = {10, 10, 0.5f, 1, 0, 100, 10, 0.5f, 1, 0, 10, 100, 0.5f, 1, 0};
};

TEST_F(D3dState, TheChipGetsTheWordsOfTheChangedStatesAndNoOthers) {
    // A buffer starts with the whole state (another context may have run
    // in between); within it, each draw's validation sends what changed.
    Draw();
    Draw();  // nothing changed
    // Render and texture-stage states changed, one set to the value it
    // already has (culling of counter-clockwise faces).
    Rs(kD3dRsZFunc, kCmpLess);
    Rs(kD3dRsAlphaRef, 0x80);
    Rs(kD3dRsAlphaFunc, kCmpGreater);
    Rs(kD3dRsColorWriteEnable, 0x7);
    Rs(kD3dRsCullMode, 3);
    Tss(0, kD3dTssMagFilter, kFilterLinear);
    Tss(0, kD3dTssAddressU, kAddressClamp);
    Draw();
    // Set again to the same values: nothing to send.
    Rs(kD3dRsZFunc, kCmpLess);
    Tss(0, kD3dTssMagFilter, kFilterLinear);
    Draw();
    // One state back to its first value: its word alone.
    Rs(kD3dRsZFunc, 4);  // LESSEQUAL
    Draw();

    // Every draw marks its fetch mode, which sends the index-buffer word;
    // the rest is the changed render and texture-stage states.
    const uint32_t fetch = G4RegisterOf(kFetchWord);
    const std::vector<DrawState> draws = RunDraws();
    ASSERT_EQ(draws.size(), 5u);
    EXPECT_GE(draws[0].words.size(), 100u);
    EXPECT_EQ(draws[1].words, std::vector<uint32_t>{fetch});
    EXPECT_EQ(draws[1].packets, 1u);
    const std::vector<uint32_t> want = {
        G4RegisterOf(19) | (1u << 16),                        // depth function LESS
        G4RegisterOf(51) | (4u << 12) | 0x202,                // alpha function GREATER and reference
        G4RegisterOf(83) | 0x7,                               // colour writes of target 0
        G4RegisterOf(G4FilterWord(0)) | 0x10000 | 0x2080,     // anisotropy 1 (the default), linear magnification
        G4RegisterOf(G4AddressWord(0)) | (1u << 19) | 0x91,   // its address bit; U clamp, V and W wrap
        fetch,
    };
    EXPECT_EQ(draws[2].words, want);
    // One register block per bank: bank 0 (words 19, 51, 83), bank 5
    // (sampler 0's words 988, 989) and bank 9 (the fetch word).
    EXPECT_EQ(draws[2].packets, 3u);
    EXPECT_EQ(draws[3].words, std::vector<uint32_t>{fetch});
    EXPECT_EQ(draws[4].words, (std::vector<uint32_t>{G4RegisterOf(19) | (3u << 16), fetch}));

    // The next buffer carries the whole state again, with the new values.
    Draw();
    const std::vector<DrawState> next = RunDraws();
    ASSERT_EQ(next.size(), 1u);
    for (uint32_t w : {G4RegisterOf(19) | (3u << 16), want[1], want[2], want[3], want[4]})
        EXPECT_NE(std::find(next[0].words.begin(), next[0].words.end(), w), next[0].words.end()) << std::hex << w;
    EXPECT_TRUE(d->GuardsIntact());
}

}  // namespace
