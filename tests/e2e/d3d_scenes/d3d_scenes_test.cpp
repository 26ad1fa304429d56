// The scene table end to end: each scene drives a Direct3D device through
// the runtime stand-in's device functions; its command buffers go through
// the real kernel-mode driver to the chip model, whose 3D engine renders
// the frame; the frame read back through a lock of the render target holds
// the colours the scene worked out from the Direct3D 9 rules at its probe
// points, and the engine logged no fault. On the chip with hardware vertex
// programs every draw of a lit scene runs the generated program there.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "UserModeDX/front/d3d_device.h"
#include "layer/core/hw3d_context.h"
#include "layer/core/layer_context.h"
#include "layer/shader/pixel/sc_work_area.h"
#include "nivra/g4_engine_words.h"
#include "platform/base/registry.h"
#include "tests/e2e/d3d_scenes/scenes.h"
#include "tests/support/d3d_linked_road.h"
#include "tools/decoder/draw_packets.h"
#include "tools/decoder/g4_register_words.h"

// The display device's key, under which the options are read (the
// kernel stand-in's).
extern const char* const kWin32DefaultDisplayKey;

namespace {

// The chips the table runs on: the default generation-4 chip and the chip
// with hardware vertex programs.
constexpr uint16_t kSceneChips[] = {nivra::kDevMolvarM400, nivra::kDevBrenixHP};

// Scenes whose frame the chip model's 3D engine does not render yet, with
// what it lacks (their command streams are checked in the stream test).
const std::map<std::string, std::string> kEngineGaps = {};

// The vertex-program word the engine holds at each draw packet of the
// words (0: the vertices are drawn as they are, screen-space positions
// the software road made).
std::vector<uint32_t> ProgramWordAtDraws(const std::vector<uint32_t>& words) {
    const std::vector<nivra_test::G4ImageWrite> writes = nivra_test::DecodeG4ImageWrites(words);
    std::vector<uint32_t> out;
    uint32_t program = 0;
    size_t next = 0;
    for (const nivra_test::DrawPacketInfo& p : nivra_test::DecodeDrawPackets(words)) {
        for (; next < writes.size() && writes[next].packet < p.offset; ++next)
            if (writes[next].word == nivra::kG4WordVertexProgram) program = writes[next].value;
        out.push_back(program);
    }
    return out;
}

struct SceneCase {
    uint16_t chip;
    size_t scene;
};

class D3dScenes : public nivra_test::D3dLinkedRoadTest, public ::testing::WithParamInterface<SceneCase> {
protected:
    uint16_t DeviceId() const override { return GetParam().chip; }
    void BeforeOpen() override { InstallSurfacesAndVertexPipeline(); }
    void SetUp() override {
        D3dLinkedRoadTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(AddEngine3d());
    }
};

TEST_P(D3dScenes, TheFrameHoldsTheColoursOfTheRules) {
    const scenes::Scene& scene = scenes::SceneTable()[GetParam().scene];
    if (const auto gap = kEngineGaps.find(scene.name); gap != kEngineGaps.end()) GTEST_SKIP() << gap->second;
    scenes::SceneDevice dev(d.get());
    scene.run(dev);
    if (HasFailure()) return;
    dev.Present();
    const std::vector<uint32_t> words = FlushAndRun();  // the engine's fault log stays empty
    EXPECT_EQ(scenes::MissedProbes(dev.ReadTarget(), dev.probes()), "");
    if (GetParam().chip == nivra::kDevBrenixHP && scene.name.rfind("Lit", 0) == 0) {
        const std::vector<uint32_t> programs = ProgramWordAtDraws(words);
        EXPECT_FALSE(programs.empty());
        for (size_t i = 0; i < programs.size(); ++i)
            EXPECT_NE(programs[i] & nivra::kG4VertexProgramCountBits, 0u) << "draw " << i << " went to the CPU";
    }
    EXPECT_TRUE(d->GuardsIntact());
}

// The stage scenes again with NivraDW_MSFFPS: the stages' pixel shader is
// the token generator's ps_2_0 program, compiled and bound before each
// draw with the state's constants.
class D3dScenesGeneratedPixelShader : public nivra_test::D3dLinkedRoadTest,
                                      public ::testing::WithParamInterface<size_t> {
protected:
    void BeforeOpen() override {
        plat::RegSetDword(kWin32DefaultDisplayKey, "NivraDW_MSFFPS", 1);
        InstallSurfacesAndVertexPipeline();
    }
    void SetUp() override {
        D3dLinkedRoadTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(AddEngine3d());
    }
};

TEST_P(D3dScenesGeneratedPixelShader, TheFrameHoldsTheColoursOfTheRules) {
    const scenes::Scene& scene = scenes::SceneTable()[GetParam()];
    scenes::SceneDevice dev(d.get());
    scene.run(dev);
    if (HasFailure()) return;
    dev.Present();
    FlushAndRun();
    EXPECT_EQ(scenes::MissedProbes(dev.ReadTarget(), dev.probes()), "");
    // The program bound for the last draw is the generated shader 0.
    const D3dDevice* core = D3dDeviceOf(d->handle());
    ASSERT_TRUE(core && core->layer && core->layer->current_3d && core->layer->current_3d->sc_work_area);
    const ScCompileWorkArea* wa = core->layer->current_3d->sc_work_area;
    EXPECT_EQ(wa->ps.active, 1u);
    EXPECT_EQ(wa->ps.currentHandle, 0);
    EXPECT_TRUE(d->GuardsIntact());
}

std::vector<size_t> StageScenes() {
    std::vector<size_t> out;
    for (size_t i = 0; i < scenes::SceneTable().size(); ++i) {
        const std::string& n = scenes::SceneTable()[i].name;
        if (n.rfind("Stage", 0) == 0 || n == "UntransformedTextured" || n == "SecondStageReadsCurrent") out.push_back(i);
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(Table, D3dScenesGeneratedPixelShader, ::testing::ValuesIn(StageScenes()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return scenes::SceneTable()[info.param].name;
                         });

std::vector<SceneCase> AllCases() {
    std::vector<SceneCase> out;
    for (uint16_t chip : kSceneChips)
        for (size_t i = 0; i < scenes::SceneTable().size(); ++i) out.push_back({chip, i});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Table, D3dScenes, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<SceneCase>& info) {
                             char chip[8];
                             std::snprintf(chip, sizeof chip, "%04X", info.param.chip);
                             return scenes::SceneTable()[info.param.scene].name + "_" + chip;
                         });

}  // namespace
