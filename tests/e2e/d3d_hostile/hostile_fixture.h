// The machine of the hostile-input tests: a Direct3D device on a
// generation-4 adapter whose frames the chip model's 3D engine renders,
// driven only through the runtime stand-in's device functions. Its 64 x 64
// render target lies between two guard render targets made just before and
// after it and filled with a guard colour; after every hostile case
// `CheckAfterCase` runs the buffer, checks the engine's fault log, the
// guards and the runtime's guard zones, and renders an ordinary frame that
// must come out pixel for pixel as the Direct3D 9 rules give it.
//
// Other suites derive from `HostileFrameTest` and use its steps
// (hostile_steps.h): resources, state, declarations, streams and draws,
// and the read-back of a surface.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/chip/engines.h"
#include "tests/e2e/d3d_hostile/hostile_steps.h"
#include "tests/support/d3d_linked_road.h"

namespace hostile {

class HostileFrameTest : public HostileSteps<nivra_test::D3dLinkedRoadTest> {
protected:
    // The layer's own surfaces and its software vertex pipeline, as the
    // driver's module load installs them.
    void BeforeOpen() override { InstallSurfacesAndVertexPipeline(); }

    void SetUp() override {
        D3dLinkedRoadTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(AddEngine3d());
        engines = plat::ChipEnginesOf(chip);
        guard_before = Create(D3DDDIFMT_A8R8G8B8, D3DDDIPOOL_VIDEOMEMORY, D3DDDIRF_RENDERTARGET, kSize, kSize);
        target = Create(D3DDDIFMT_A8R8G8B8, D3DDDIPOOL_VIDEOMEMORY, D3DDDIRF_RENDERTARGET, kSize, kSize);
        guard_after = Create(D3DDDIFMT_A8R8G8B8, D3DDDIPOOL_VIDEOMEMORY, D3DDDIRF_RENDERTARGET, kSize, kSize);
        for (HANDLE g : {guard_before, guard_after}) {
            ASSERT_NO_FATAL_FAILURE(BindTarget(g));
            ASSERT_NO_FATAL_FAILURE(Clear(kGuardColour));
        }
        ASSERT_NO_FATAL_FAILURE(BindTarget(target));
        ASSERT_NO_FATAL_FAILURE(PlainState());
        ASSERT_NO_FATAL_FAILURE(Run());
        MakePretransformed();
        plat::LogClear();
    }

    // ---- running and checking ----

    // Flushes, lets the chip run the buffer and checks it did so without a
    // fault (what it could not render is in the fault log).
    void Run() {
        ASSERT_EQ(d->Call(kSlotFlush, nullptr), S_OK);
        const auto renders = d->CallsNamed("RenderCb");
        if (renders.empty()) return;
        EXPECT_EQ(renders.back().result, S_OK);
        EXPECT_TRUE(dxgk::WaitForFence(device, renders.back().d));
        EXPECT_EQ(engines->FaultText(), "");
    }
    // An ordinary frame after a case: the plain state, the pre-transformed
    // declaration and a rectangle from application memory over a cleared
    // target, compared pixel for pixel with the rules' picture.
    void OrdinaryFrame() {
        ASSERT_NO_FATAL_FAILURE(BindTarget(target));
        ASSERT_NO_FATAL_FAILURE(PlainState());
        ASSERT_NO_FATAL_FAILURE(Clear(kClearColour));
        ordinary = Rectangle(float(kQuadLeft), float(kQuadTop), float(kQuadRight), float(kQuadBottom), kQuadColour);
        SetDeclaration(pretransformed);
        ASSERT_NO_FATAL_FAILURE(StreamUm(0, ordinary.data(), sizeof(ScreenVertex)));
        ASSERT_NO_FATAL_FAILURE(DrawPrimitive(kTriangleList, 0, 2));
        ASSERT_NO_FATAL_FAILURE(Run());
        ExpectFrame(RectangleFrame(kQuadLeft, kQuadTop, kQuadRight, kQuadBottom, kQuadColour, kClearColour));
    }
    void ExpectFrame(const std::vector<uint32_t>& want) {
        const std::vector<uint32_t> got = ReadSurface(target);
        ASSERT_EQ(got.size(), want.size());
        int wrong = 0;
        for (size_t i = 0; i < got.size() && wrong < 8; ++i) {
            if (got[i] == want[i]) continue;
            ++wrong;
            ADD_FAILURE() << "pixel (" << i % kSize << ", " << i / kSize << ") is 0x" << std::hex << got[i]
                          << ", not 0x" << want[i];
        }
    }
    // What every case ends with: the buffer runs without an engine fault,
    // the guard targets and the runtime's guard zones are untouched, and an
    // ordinary frame renders right.
    void CheckAfterCase(const std::string& what) {
        SCOPED_TRACE(what);
        ASSERT_NO_FATAL_FAILURE(Run());
        for (HANDLE g : {guard_before, guard_after}) {
            const std::vector<uint32_t> pixels = ReadSurface(g);
            EXPECT_EQ(pixels, std::vector<uint32_t>(kSize * kSize, kGuardColour)) << "a guard target changed";
        }
        EXPECT_TRUE(d->GuardsIntact());
        ASSERT_NO_FATAL_FAILURE(OrdinaryFrame());
        plat::LogClear();
    }

    plat::ChipEngines* engines = nullptr;
    HANDLE guard_before = nullptr, target = nullptr, guard_after = nullptr;
    std::vector<ScreenVertex> ordinary;
};

}  // namespace hostile
