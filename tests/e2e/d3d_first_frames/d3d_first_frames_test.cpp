// The first frames, end to end: a Direct3D device puts a pre-transformed
// vertex format in force and the application's vertices in stream 0, then
// frame by frame draws two triangles, ends an event query and flushes. Each
// command buffer carries the 3D state, the draw packet with the vertices and
// the fence; it passes the real kernel-mode driver's Render, Patch and
// SubmitCommand to the chip model, which runs it and lands the fence. The
// packets of each frame are printed by kind.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "UserModeDX/front/shaders.h"
#include "layer/draw/draw_ops.h"
#include "layer/shader/objects/shader_objects.h"
#include "layer/surface/surface_manager.h"
#include "nivra/g4_engine_words.h"
#include "platform/chip/engines.h"
#include "tests/support/d3d_device.h"
#include "tests/support/d3d_linked_road.h"
#include "tools/decoder/command_decoder.h"
#include "tools/decoder/draw_packets.h"

namespace {

using nivra_test::DecodeCommands;
using nivra_test::PortEvent;

constexpr ULONG kFvfXyzRhwDiffuse = 0x44;
constexpr ULONG kVertexWords = 5;
constexpr ULONG kFrames = 3;

// Two triangles of pre-transformed vertices: x, y, z, rhw, diffuse.
std::vector<float> Quad(ULONG frame) {
    std::vector<float> v;
    const float corners[6][2] = {{10, 10}, {200, 10}, {10, 150}, {200, 10}, {200, 150}, {10, 150}};
    for (const auto& c : corners) {
        v.insert(v.end(), {c[0] + frame, c[1], 0.5f, 1.0f});
        uint32_t colour = 0xFF00FF00u | frame;
        float f;
        std::memcpy(&f, &colour, 4);
        v.push_back(f);
    }
    return v;
}

class D3dFirstFrames : public nivra_test::D3dLinkedRoadTest {};
// With the layer's own surfaces: resources in the chip's video memory.
class D3dFirstFramesOnTheChip : public nivra_test::D3dLinkedRoadTest {
protected:
    void BeforeOpen() override { SurfaceInstallSubObjects(); }
    // Draws frame 1's quad, flushes and waits until the chip ran it.
    void DrawQuadAndRun() {
        vertices_ = Quad(1);
        ASSERT_NO_FATAL_FAILURE(UseVertices(kFvfXyzRhwDiffuse, vertices_.data(), kVertexWords * 4));
        const ULONG draw[3] = {4, 0, 2};
        ASSERT_EQ(d->Call(kSlotDrawPrimitive, draw), S_OK);
        ASSERT_EQ(d->Call(kSlotFlush, nullptr), S_OK);
        ASSERT_TRUE(dxgk::WaitForFence(device, d->CallsNamed("RenderCb").back().d));
    }
    std::vector<float> vertices_;
};

TEST_F(D3dFirstFrames, PreTransformedTrianglesReachTheChipWithStateAndFence) {
    ASSERT_EQ(d->Call(kSlotSetVertexShaderDecl, FvfHandle(kFvfXyzRhwDiffuse)), S_OK);
    D3DDDIARG_CREATEQUERY query = {D3DDDIQUERYTYPE_EVENT, nullptr};
    ASSERT_EQ(d->Call(kSlotCreateQuery, &query), S_OK);
    for (ULONG frame = 1; frame <= kFrames; ++frame) {
        SCOPED_TRACE(frame);
        const std::vector<float> vertices = Quad(frame);
        const D3DDDIARG_SETSTREAMSOURCEUM stream = {0, kVertexWords * 4, vertices.data()};
        ASSERT_EQ(d->Call(kSlotSetStreamSourceUm, &stream), S_OK);
        const ULONG draw[3] = {4, 0, 2};  // triangle list from vertex 0, two triangles
        ASSERT_EQ(d->Call(kSlotDrawPrimitive, draw), S_OK);
        D3DDDIARG_ISSUEQUERY end = {query.hQuery, D3DDDIISSUE_END};
        ASSERT_EQ(d->Call(kSlotIssueQuery, &end), S_OK);
        ASSERT_EQ(d->Call(kSlotFlush, nullptr), S_OK);
        const d3d9rt::CallbackCall render = d->CallsNamed("RenderCb").back();
        ASSERT_EQ(render.result, S_OK);

        std::vector<uint32_t> words(render.data.size() / 4);
        std::memcpy(words.data(), render.data.data(), words.size() * 4);
        const auto decoded = DecodeCommands(words);
        // The draw packet: six vertices as the application gave them.
        const auto packets = nivra_test::DecodeDrawPackets(words);
        ASSERT_EQ(packets.size(), 1u) << decoded.ToString();
        EXPECT_EQ(packets[0].count, 6u);
        ASSERT_EQ(packets[0].data.size(), 6u * kVertexWords);
        EXPECT_EQ(std::memcmp(packets[0].data.data(), vertices.data(), vertices.size() * 4), 0);
        // The state comes before it and the fence after it.
        const auto commands = decoded.Commands();
        ASSERT_FALSE(commands.empty());
        EXPECT_LT(commands.front().offset, packets[0].offset);
        size_t fences = 0;
        for (const PortEvent& e : decoded.PortEvents()) fences += e.kind == PortEvent::Fence;
        EXPECT_EQ(fences, 1u);
        std::map<std::string, size_t> kinds;
        for (const auto& p : commands) ++kinds[nivra_test::PacketKindName(p.kind)];
        std::printf("frame %u: %zu words, %zu draw packet(s), %zu fence(s); packets by kind:", frame, words.size(),
                    packets.size(), fences);
        for (const auto& k : kinds) std::printf(" %s %zu", k.first.c_str(), k.second);
        std::printf("\n");

        // The chip runs the buffer; the fence lands and the query reports.
        ASSERT_TRUE(dxgk::WaitForFence(device, render.d));
        D3DDDIARG_GETQUERYDATA data = {query.hQuery, nullptr};
        EXPECT_EQ(d->Call(kSlotGetQueryData, &data), S_OK);
        EXPECT_EQ(plat::ChipEnginesOf(chip)->FaultText(), "");
    }
    EXPECT_EQ(d->CallsNamed("RenderCb").size(), kFrames);
    EXPECT_TRUE(d->GuardsIntact());
}

// With the chip's 3D engine the frame's draw lands as pixels: the device
// draws into a render target of its own in video memory, whose address,
// pitch, size and format the driver sends (the kernel patches the address
// in); the engine is told nothing. The target is cleared first, so the
// pixels outside the quad keep the clear colour.
TEST_F(D3dFirstFramesOnTheChip, TheChipRendersTheTrianglesIntoTheRenderTarget) {
    plat::ChipAddEngine3d(chip);
    plat::ChipEngines* eng = plat::ChipEnginesOf(chip);
    ASSERT_TRUE(eng->Has3d());
    constexpr ULONG kWidth = 256, kHeight = 160, kClearColour = 0xFF102030;
    const D3DDDI_SURFACEINFO info = {kWidth, kHeight, 1, nullptr, 0, 0};
    D3DDDIARG_CREATERESOURCE r = {};
    r.Format = D3DDDIFMT_A8R8G8B8;
    r.Pool = D3DDDIPOOL_VIDEOMEMORY;
    r.pSurfList = &info;
    r.SurfCount = 1;
    r.Flags = D3DDDIRF_RENDERTARGET;
    // A first resource takes the start of video memory: the target's
    // address is then one only the kernel's patch can give.
    r.hResource = reinterpret_cast<HANDLE>(uintptr_t{0x7100});
    ASSERT_EQ(d->Call(kSlotCreateResource, &r), S_OK);
    r.hResource = reinterpret_cast<HANDLE>(uintptr_t{0x7101});
    ASSERT_EQ(d->Call(kSlotCreateResource, &r), S_OK);
    const D3DDDIARG_SETRENDERTARGET bind = {0, r.hResource, 0};
    ASSERT_EQ(d->Call(kSlotSetRenderTarget, &bind), S_OK);
    const D3DDDI_RECT whole = {0, 0, LONG{kWidth}, LONG{kHeight}};
    const D3DDDIARG_CLEAR_UM clear = {1, kClearColour, 1.0f, 0, 1, &whole};
    ASSERT_EQ(d->Call(kSlotClear, &clear), S_OK);

    // The default culling (D3DCULL_CCW) keeps the clockwise quad.
    DrawQuadAndRun();
    if (HasFatalFailure()) return;
    EXPECT_EQ(eng->FaultText(), "");
    EXPECT_EQ(eng->Stats3d().draws, 1u);
    // The quad (11, 10) - (201, 150) covers pixels 11-200 by 10-149, its
    // two triangles each once.
    EXPECT_EQ(eng->Stats3d().triangles, 2u);
    EXPECT_EQ(eng->Stats3d().pixels, 190u * 140u);
    // The draw's vertex words reached the engine: five-word vertices of a
    // triangle list sent inline, the diffuse colour in word 4.
    EXPECT_EQ(eng->Register3d(nivra::kG4WordVertexLayout), kVertexWords | 4u << 8);
    EXPECT_EQ(eng->Register3d(nivra::kG4WordVertexColors) & 0xFFFF, 4u | 0xFFu << 8);

    // The target as the application reads it: the quad in its vertex colour
    // within one step a channel (the pixel program's arithmetic rounds), the
    // clear colour exactly around it.
    D3DDDIARG_LOCK lock = {};
    lock.hResource = r.hResource;
    ASSERT_EQ(d->Call(kSlotLock, &lock), S_OK);
    ASSERT_NE(lock.pSurfData, nullptr);
    std::vector<ULONG> pixels(lock.Pitch / 4 * kHeight);
    std::memcpy(pixels.data(), lock.pSurfData, pixels.size() * 4);
    D3DDDIARG_UNLOCK unlock = {r.hResource, 0, 0};
    EXPECT_EQ(d->Call(kSlotUnlock, &unlock), S_OK);
    size_t wrong = 0;
    for (ULONG y = 0; y < kHeight; ++y)
        for (ULONG x = 0; x < kWidth; ++x) {
            const bool in = x >= 11 && x <= 200 && y >= 10 && y <= 149;
            const ULONG want = in ? 0xFF00FF01u : kClearColour;
            const ULONG got = pixels[y * (lock.Pitch / 4) + x];
            bool near = true;
            for (int c = 0; c < 32; c += 8) {
                const int a = int(got >> c & 0xFF), b = int(want >> c & 0xFF);
                near &= in ? (a - b <= 1 && b - a <= 1) : a == b;
            }
            if (!near && wrong++ < 8) ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << got;
        }
    EXPECT_EQ(wrong, 0u);
}

// A texture with mips bound to stage 0 reaches the engine as its words:
// level 0 as a surface (its address patched in by the kernel), the level
// count, and each further level's address inside the same allocation.
TEST_F(D3dFirstFramesOnTheChip, ABoundTexturesLevelsReachTheEngine) {
    plat::ChipAddEngine3d(chip);
    plat::ChipEngines* eng = plat::ChipEnginesOf(chip);
    const D3DDDI_SURFACEINFO levels[3] = {{64, 32, 1, nullptr, 0, 0}, {32, 16, 1, nullptr, 0, 0}, {16, 8, 1, nullptr, 0, 0}};
    D3DDDIARG_CREATERESOURCE r = {};
    r.Format = D3DDDIFMT_A8R8G8B8;
    r.Pool = D3DDDIPOOL_VIDEOMEMORY;
    r.pSurfList = levels;
    r.SurfCount = 3;
    r.MipLevels = 3;
    r.Flags = D3DDDIRF_TEXTURE;
    // A first texture takes the start of video memory.
    r.hResource = reinterpret_cast<HANDLE>(uintptr_t{0x7200});
    ASSERT_EQ(d->Call(kSlotCreateResource, &r), S_OK);
    r.hResource = reinterpret_cast<HANDLE>(uintptr_t{0x7201});
    ASSERT_EQ(d->Call(kSlotCreateResource, &r), S_OK);
    const D3DDDIARG_SETTEXTURE bind = {0, r.hResource};
    ASSERT_EQ(d->Call(kSlotSetTexture, &bind), S_OK);
    DrawQuadAndRun();
    if (HasFatalFailure()) return;
    D3dDevice* core = D3dDeviceOf(d->handle());

    const SurfaceObject* t = core->hw3d->sampler_texture[0];
    ASSERT_NE(t, nullptr);
    auto word = [&](uint32_t k) { return eng->Register3d(nivra::G4SamplerWord(0, k)); };
    auto address = [&](uint32_t first) {
        return uint64_t{eng->Register3d(first)} | uint64_t{eng->Register3d(first + 1)} << 24;
    };
    const uint32_t level0 = nivra::G4SamplerWord(0, nivra::kG4SamplerTexture);
    EXPECT_EQ(word(nivra::kG4SamplerTexture + nivra::kG4SurfFormat), t->format | nivra::kG4SurfBound);
    EXPECT_EQ(word(nivra::kG4SamplerTexture + nivra::kG4SurfSize), 64u | 32u << 12);
    EXPECT_EQ(word(nivra::kG4SamplerLevels), 3u);
    const uint64_t base = address(level0);
    EXPECT_NE(base, 0u);  // an address only the kernel's patch gives
    const SurfaceObject* level = t;
    for (uint32_t l = 1; l < 3; ++l) {
        SCOPED_TRACE(l);
        level = level->next;
        ASSERT_NE(level, nullptr);
        EXPECT_EQ(address(nivra::G4SamplerWord(0, nivra::G4SamplerLevelWord(l))), base + level->video_offset);
        EXPECT_EQ(eng->Register3d(nivra::G4SamplerWord(0, nivra::G4SamplerLevelWord(l)) + 2), level->pitch_bytes);
    }
}

}  // namespace
