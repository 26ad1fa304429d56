// Shaders deleted while a draw that used them is not yet submitted: the
// draw's words already hold the pixel program and the vertices the vertex
// shader produced, so the deletes hand nothing to the runtime, and the
// pending draw still comes out on the chip with the deleted shaders' colour
// and coverage.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/d3d_hostile/hostile_fixture.h"
#include "tools/shader_asm/shader_asm.h"
#include "tests/support/vs_asm.h"

namespace {

using namespace hostile;

class D3dShaderDelete : public HostileFrameTest {
protected:
    size_t Renders() const { return d->CallsNamed("RenderCb").size(); }
};

TEST_F(D3dShaderDelete, APendingDrawOutlivesItsShadersWithoutASubmission) {
    constexpr uint32_t kMagenta = 0xFFFF00FF;
    const std::vector<uint32_t> ps_tokens = shader_asm::Tokens("ps_2_0; def c0, 1, 0, 1, 1; mov oC0, c0");
    ASSERT_FALSE(ps_tokens.empty());
    std::string error;
    const std::vector<uint32_t> vs_tokens =
        nivra_test::AssembleVs("vs_1_1; dcl_position v0; dcl_color v1; mov oPos, v0; mov oD0, v1", &error);
    ASSERT_FALSE(vs_tokens.empty()) << error;
    D3DDDIARG_CREATESHADER ps = {nullptr, ULONG(ps_tokens.size() * 4), ps_tokens.data()};
    D3DDDIARG_CREATESHADER vs = {nullptr, ULONG(vs_tokens.size() * 4), vs_tokens.data()};
    ASSERT_EQ(d->Call(kSlotCreatePixelShader, &ps), S_OK);
    ASSERT_EQ(d->Call(kSlotCreateVertexShaderFunc, &vs), S_OK);
    const HANDLE decl = Declaration({{0, 0, kTypeFloat3, 0, kUsePosition, 0}, {0, 12, kTypeColor, 0, kUseColor, 0}});

    const std::vector<ModelVertex> quad = ModelQuad(kQuadColour);
    ASSERT_NO_FATAL_FAILURE(Clear(kClearColour));
    ASSERT_EQ(d->Call(kSlotSetPixelShader, ps.hShader), S_OK);
    ASSERT_EQ(d->Call(kSlotSetVertexShaderFunc, vs.hShader), S_OK);
    ASSERT_NO_FATAL_FAILURE(StreamUm(0, quad.data(), sizeof(ModelVertex)));
    ASSERT_NO_FATAL_FAILURE(DrawPrimitive(kTriangleList, 0, 2));
    ASSERT_EQ(d->Call(kSlotSetPixelShader, nullptr), S_OK);
    ASSERT_EQ(d->Call(kSlotSetVertexShaderFunc, nullptr), S_OK);
    SetDeclaration(pretransformed);

    // The deletes, with the draw pending: no callback at all between them.
    const size_t calls = d->calls().size(), renders = Renders();
    ASSERT_EQ(d->Call(kSlotDeletePixelShader, ps.hShader), S_OK);
    ASSERT_EQ(d->Call(kSlotDeleteVertexShaderFunc, vs.hShader), S_OK);
    ASSERT_EQ(d->Call(kSlotDeleteVertexShaderDecl, decl), S_OK);
    EXPECT_EQ(Renders(), renders);
    EXPECT_EQ(d->calls().size(), calls);

    // The pending draw, submitted now, is the deleted shaders' rectangle.
    ASSERT_NO_FATAL_FAILURE(Run());
    EXPECT_EQ(Renders(), renders + 1);
    ExpectFrame(RectangleFrame(kQuadLeft, kQuadTop, kQuadRight, kQuadBottom, kMagenta, kClearColour));
    CheckAfterCase("shaders deleted with their draw pending");
}

}  // namespace
