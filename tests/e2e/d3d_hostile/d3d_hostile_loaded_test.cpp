// The hostile draws against the driver library as the runtime loads it, in
// both trees (the 32-bit tree's kernel side answers on its own, so nothing
// is rendered there): every draw past its vertex or index buffer, and every
// declaration element past its stride, on the pre-transformed road, the
// software vertex pipeline and the code generator, is refused without a
// read past the application's data (its memory ends at an untouchable
// page), and the runtime's buffers stay intact.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/d3d_device/d3d_end_to_end.h"
#include "tests/e2e/d3d_hostile/hostile_steps.h"
#include "tests/support/vs_asm.h"

namespace {

using namespace hostile;

class D3dHostileLoaded : public HostileSteps<nivra_test::D3dEndToEnd> {
protected:
    void SetUp() override {
        HostileSteps::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(PlainState());
        MakePretransformed();
        plat::LogClear();
    }
    // Submits what the case wrote and checks the refusal and the buffers.
    void Expect(const char* what, bool refused) {
        SCOPED_TRACE(what);
        EXPECT_EQ(d->Call(kSlotFlush, nullptr), S_OK);
        EXPECT_EQ(DrawRefused(), refused);
        EXPECT_TRUE(d->GuardsIntact());
        plat::LogClear();
    }
};

TEST_F(D3dHostileLoaded, DrawsPastTheirBuffersAreRefused) {
    const std::vector<ScreenVertex> quad =
        Rectangle(float(kQuadLeft), float(kQuadTop), float(kQuadRight), float(kQuadBottom), kQuadColour);
    for (const DrawCase& c : DrawCases()) {
        GuardedBytes vertices(quad), indices(c.indices);
        ASSERT_NO_FATAL_FAILURE(DrawTheCase(c, vertices, indices));
        Expect(c.what, c.refused);
        ASSERT_NO_FATAL_FAILURE(UnbindTheCase());
    }
}

// Position and colour with the colour at the stride (12 bytes): six
// vertices 12 bytes apart end where the last colour would begin.
TEST_F(D3dHostileLoaded, ElementsPastTheStrideAreRefusedOnEveryRoad) {
    std::string error;
    const std::vector<uint32_t> tokens =
        nivra_test::AssembleVs("vs_1_1; dcl_position v0; dcl_color v1; mov oPos, v0; mov oD0, v1", &error);
    ASSERT_FALSE(tokens.empty()) << error;
    D3DDDIARG_CREATESHADER vs = {nullptr, ULONG(tokens.size() * 4), tokens.data()};
    ASSERT_EQ(d->Call(kSlotCreateVertexShaderFunc, &vs), S_OK);
    HANDLE untransformed = Declaration({{0, 0, kTypeFloat3, 0, kUsePosition, 0}, {0, 12, kTypeColor, 0, kUseColor, 0}});
    HANDLE pretransformed_past =
        Declaration({{0, 0, kTypeFloat4, 0, kUsePositionT, 0}, {0, 16, kTypeColor, 0, kUseColor, 0}});
    struct Case {
        const char* what;
        HANDLE declaration;
        bool shader;
        ULONG stride;
    };
    const Case cases[] = {
        {"pre-transformed, colour at the stride", pretransformed_past, false, 16},
        {"software vertex pipeline, colour at the stride", untransformed, false, 12},
        {"code generator, colour at the stride", untransformed, true, 12},
    };
    for (const Case& c : cases) {
        GuardedBytes app(6 * c.stride);
        std::memset(app.data(), 0, app.size());
        SetDeclaration(c.declaration);
        ASSERT_EQ(d->Call(kSlotSetVertexShaderFunc, c.shader ? vs.hShader : nullptr), S_OK);
        ASSERT_NO_FATAL_FAILURE(StreamUm(0, app.data(), c.stride));
        ASSERT_NO_FATAL_FAILURE(DrawPrimitive(kTriangleList, 0, 2));
        Expect(c.what, true);
        ASSERT_NO_FATAL_FAILURE(StreamUm(0, nullptr, c.stride));
    }
}

// Pre-transformed positions and colours in two streams of application
// memory: the packet writers copy a vertex as one run of stream 0, which
// would read past stream 0's positions, so the draw is not written.
TEST_F(D3dHostileLoaded, APreTransformedVertexOverTwoStreamsIsNotReadPastStreamZero) {
    GuardedBytes positions(6 * 16), colours(6 * 4);
    std::memset(positions.data(), 0, positions.size());
    std::memset(colours.data(), 0, colours.size());
    HANDLE two = Declaration({{0, 0, kTypeFloat4, 0, kUsePositionT, 0}, {1, 0, kTypeColor, 0, kUseColor, 0}});
    ASSERT_NO_FATAL_FAILURE(StreamUm(0, positions.data(), 16));
    ASSERT_NO_FATAL_FAILURE(StreamUm(1, colours.data(), 4));
    ASSERT_NO_FATAL_FAILURE(DrawPrimitive(kTriangleList, 0, 2));
    Expect("two streams", false);
    ASSERT_NO_FATAL_FAILURE(StreamUm(0, nullptr, 16));
    ASSERT_NO_FATAL_FAILURE(StreamUm(1, nullptr, 4));
    EXPECT_EQ(d->Call(kSlotDeleteVertexShaderDecl, two), S_OK);
}

}  // namespace
