// The scene table to the command stream, in both trees: each scene drives a
// Direct3D device through the runtime stand-in's device functions, on the
// layer's own draw, shader, surface and vertex-pipeline services, with a
// kernel side that answers on its own (the 32-bit tree has no kernel-mode
// driver). Every draw packet carries the vertices the vertex-layout words
// in force before it promise: as many words a vertex as the layout word
// says, a screen-space position (x, y, z, 1/w) first, and the colour and
// coordinate words after it inside the vertex.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "layer/core/chip_row.h"
#include "layer/core/subobjects.h"
#include "layer/draw/draw_ops.h"
#include "layer/shader/objects/shader_objects.h"
#include "layer/surface/surface_manager.h"
#include "layer/vertexpipe/vp_pipeline.h"
#include "nivra/g4_engine_words.h"
#include "tests/e2e/d3d_scenes/scenes.h"
#include "tests/support/d3d_device.h"
#include "tools/decoder/draw_packets.h"
#include "tools/decoder/g4_register_words.h"

namespace {

class D3dSceneStream : public nivra_test::D3dDeviceTest, public ::testing::WithParamInterface<size_t> {
protected:
    void SetUp() override {
        D3dDeviceTest::SetUp();
        // The layer's services as the driver's module load installs them,
        // over the loader's stand-ins.
        DrawInstallSubObjects();
        ShaderInstallSubObjects();
        SurfaceInstallSubObjects();
        static LayerSubObjects tables[kChipRowCount];
        LayerRefillSubObjects(tables, VpFillSubObjects);
        dev = OpenAndCreate();
        ASSERT_NE(dev, nullptr);
    }
    d3d9rt::Device* dev = nullptr;
};

// The layout words as the engine holds them after the writes so far.
struct LayoutWords {
    uint32_t layout = 0, colours = 0, coord_words[2] = {}, coord_sizes = 0;
    bool seen = false;
    void Take(const nivra_test::G4ImageWrite& x) {
        if (x.word == nivra::kG4WordVertexLayout) layout = x.value, seen = true;
        if (x.word == nivra::kG4WordVertexColors) colours = x.value;
        if (x.word == nivra::kG4WordTexCoordWords) coord_words[0] = x.value;
        if (x.word == nivra::kG4WordTexCoordWords + 1) coord_words[1] = x.value;
        if (x.word == nivra::kG4WordTexCoordSizes) coord_sizes = x.value;
    }
};

// What is wrong with one packet under `w`; empty when nothing is.
std::string CheckPacket(const nivra_test::DrawPacketInfo& p, const LayoutWords& w) {
    if (!w.seen) return "a draw packet before any vertex-layout word";
    const uint32_t words = w.layout & 0xFF, form = (w.layout >> 12) & 7;
    // Screen-space vertices: x, y, z and 1/w first, the rest after them.
    constexpr uint32_t kPosition = 4;
    if (words < kPosition) return "a vertex of " + std::to_string(words) + " words";
    if (form != nivra::kG4DataInline) return {};  // indices into the stream the stream words name
    if (p.data.size() < size_t{p.count} * words || p.data.size() >= size_t{p.count} * words + 4)
        return std::to_string(p.data.size()) + " data words for " + std::to_string(p.count) + " vertices of " +
               std::to_string(words) + " words";
    const uint32_t diffuse = w.colours & 0xFF, specular = (w.colours >> 8) & 0xFF, coords = (w.colours >> 16) & 0xF;
    auto outside = [&](uint32_t at, uint32_t size) { return at < kPosition || at + size > words; };
    if (diffuse != nivra::kG4VertexNone && outside(diffuse, 1)) return "the diffuse word outside the vertex's colours";
    if (specular != nivra::kG4VertexNone && outside(specular, 1))
        return "the specular word outside the vertex's colours";
    for (uint32_t i = 0; i < coords && i < 8; ++i) {
        const uint32_t at = (w.coord_words[i / 4] >> (6 * (i % 4))) & 0x3F;
        if (outside(at, ((w.coord_sizes >> (2 * i)) & 3) + 1))
            return "coordinate set " + std::to_string(i) + " outside the vertex's attributes";
    }
    for (uint32_t v = 0; v < p.count; ++v) {
        float position[kPosition];
        std::memcpy(position, &p.data[size_t{v} * words], sizeof position);
        const float x = position[0], y = position[1], z = position[2], rhw = position[3];
        if (!(std::fabs(x) <= 4096 && std::fabs(y) <= 4096 && z >= 0 && z <= 1 && rhw > 0 && std::isfinite(rhw)))
            return "vertex " + std::to_string(v) + " is not a screen-space position";
    }
    return {};
}

TEST_P(D3dSceneStream, TheDrawPacketsCarryTheVerticesTheLayoutWordsPromise) {
    scenes::SceneDevice scene(dev);
    scenes::SceneTable()[GetParam()].run(scene);
    if (HasFailure()) return;
    scene.Present();
    ASSERT_EQ(dev->Call(kSlotFlush, nullptr), S_OK);
    LayoutWords w;
    size_t packets = 0;
    for (const d3d9rt::CallbackCall& render : dev->CallsNamed("RenderCb")) {
        std::vector<uint32_t> words(render.data.size() / 4);
        std::memcpy(words.data(), render.data.data(), words.size() * 4);
        const std::vector<nivra_test::G4ImageWrite> writes = nivra_test::DecodeG4ImageWrites(words);
        size_t next = 0;
        for (const nivra_test::DrawPacketInfo& p : nivra_test::DecodeDrawPackets(words)) {
            for (; next < writes.size() && writes[next].packet < p.offset; ++next) w.Take(writes[next]);
            EXPECT_EQ(CheckPacket(p, w), "") << "packet at word " << p.offset;
            ++packets;
        }
        for (; next < writes.size(); ++next) w.Take(writes[next]);
    }
    EXPECT_GT(packets, 0u) << "no draw packet";
    EXPECT_TRUE(dev->GuardsIntact());
}

INSTANTIATE_TEST_SUITE_P(Table, D3dSceneStream, ::testing::Range<size_t>(0, scenes::SceneTable().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return scenes::SceneTable()[info.param].name;
                         });

}  // namespace
