// Hostile application input through the Direct3D device functions: draws
// past their vertex and index buffers, declarations whose elements pass the
// stream's stride, render-state values outside their enumerations and a
// pixel shader deleted after use. Each case must be refused or made
// harmless without a read outside the application's data (its vertices end
// where an untouchable page begins), and the frames before and after it come
// out as the Direct3D 9 rules give them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/d3d_hostile/hostile_fixture.h"
#include "tools/shader_asm/shader_asm.h"
#include "tests/support/vs_asm.h"

namespace {

using namespace hostile;

constexpr ULONG kStreamSize = sizeof(ScreenVertex);  // 20

// The six vertices of the ordinary rectangle, pre-transformed.
std::vector<ScreenVertex> Quad(uint32_t colour) {
    return Rectangle(float(kQuadLeft), float(kQuadTop), float(kQuadRight), float(kQuadBottom), colour);
}

class D3dHostile : public HostileFrameTest {
protected:
    // Draws and checks that the layer refused it, then the case's check.
    void ExpectRefused(const std::string& what) {
        SCOPED_TRACE(what);
        EXPECT_TRUE(DrawRefused()) << "the draw was not refused";
        CheckAfterCase(what);
    }
};

// ---- draws past their buffers ----

// Six vertices (the rectangle) in a buffer of their size in each pool: a
// draw that fits draws the rectangle, one that does not is refused.
TEST_F(D3dHostile, DrawsPastTheirBuffersAreRefusedAndNothingIsRead) {
    const std::vector<ScreenVertex> quad = Quad(kQuadColour);
    for (const DrawCase& c : DrawCases()) {
        SCOPED_TRACE(c.what);
        GuardedBytes vertices(quad), indices(c.indices);
        ASSERT_NO_FATAL_FAILURE(Clear(kClearColour));
        ASSERT_NO_FATAL_FAILURE(DrawTheCase(c, vertices, indices));
        ASSERT_NO_FATAL_FAILURE(Run());
        EXPECT_EQ(DrawRefused(), c.refused);
        // A refused draw leaves the cleared target.
        ExpectFrame(c.refused ? std::vector<uint32_t>(kSize * kSize, kClearColour)
                              : RectangleFrame(kQuadLeft, kQuadTop, kQuadRight, kQuadBottom, kQuadColour, kClearColour));
        ASSERT_NO_FATAL_FAILURE(CheckAfterCase(c.what));
        ASSERT_NO_FATAL_FAILURE(UnbindTheCase());
    }
}

// Untransformed positions in stream 0 and colours in stream 1, each in a
// system-memory buffer of its own: the colours' buffer bounds the draw as
// the positions' does.
TEST_F(D3dHostile, EveryStreamOfTheDeclarationBoundsTheDraw) {
    struct Position {
        float x, y, z;
    };
    const std::vector<ModelVertex> quad = ModelQuad(kQuadColour);
    std::vector<Position> positions;
    std::vector<uint32_t> colours;
    for (const ModelVertex& v : quad) {
        positions.push_back({v.x, v.y, v.z});
        colours.push_back(v.colour);
    }
    HANDLE two = Declaration({{0, 0, kTypeFloat3, 0, kUsePosition, 0}, {1, 0, kTypeColor, 0, kUseColor, 0}});
    struct Case {
        const char* what;
        ULONG colour_count;  // colours in stream 1's buffer
        bool refused;
    };
    const Case cases[] = {{"both streams hold the draw", 6, false}, {"stream 1 is one vertex short", 5, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GuardedBytes p(positions), k(std::vector<uint32_t>(colours.begin(), colours.begin() + c.colour_count));
        const auto buffer = [&](const GuardedBytes& g) {
            return Create(D3DDDIFMT_VERTEXDATA, D3DDDIPOOL_SYSTEMMEM, D3DDDIRF_VERTEXBUFFER, g.size(), 1, g.data());
        };
        ASSERT_NO_FATAL_FAILURE(Stream(0, buffer(p), 0, sizeof(Position)));
        ASSERT_NO_FATAL_FAILURE(Stream(1, buffer(k), 0, 4));
        SetDeclaration(two);
        ASSERT_NO_FATAL_FAILURE(Clear(kClearColour));
        ASSERT_NO_FATAL_FAILURE(DrawPrimitive(kTriangleList, 0, 2));
        ASSERT_NO_FATAL_FAILURE(Run());
        EXPECT_EQ(DrawRefused(), c.refused);
        ExpectFrame(c.refused ? std::vector<uint32_t>(kSize * kSize, kClearColour)
                              : RectangleFrame(kQuadLeft, kQuadTop, kQuadRight, kQuadBottom, kQuadColour, kClearColour));
        ASSERT_NO_FATAL_FAILURE(CheckAfterCase(c.what));
        ASSERT_NO_FATAL_FAILURE(Stream(0, nullptr, 0, sizeof(Position)));
        ASSERT_NO_FATAL_FAILURE(Stream(1, nullptr, 0, 4));
    }
}

// ---- untransformed vertices: the software pipeline and the code generator ----

enum class Road { SoftwarePipeline, CodeGenerator };

const char kPassThrough[] = "vs_1_1; dcl_position v0; dcl_color v1; mov oPos, v0; mov oD0, v1";

struct UntransformedCase {
    const char* what;
    Road road;
    bool past_stride;  // the colour element at offset 12 of a 12-byte stride
    ULONG start, primitives;
    bool refused;
};

TEST_F(D3dHostile, UntransformedDrawsReadOnlyTheirVertices) {
    const UntransformedCase cases[] = {
        {"software pipeline, the whole buffer", Road::SoftwarePipeline, false, 0, 2, false},
        {"software pipeline, past the buffer", Road::SoftwarePipeline, false, 1, 2, true},
        {"software pipeline, an element past the stride", Road::SoftwarePipeline, true, 0, 2, true},
        {"code generator, the whole buffer", Road::CodeGenerator, false, 0, 2, false},
        {"code generator, past the buffer", Road::CodeGenerator, false, 2, 2, true},
        {"code generator, an element past the stride", Road::CodeGenerator, true, 0, 2, true},
    };
    const std::vector<ModelVertex> quad = ModelQuad(kQuadColour);
    std::string error;
    const std::vector<uint32_t> tokens = nivra_test::AssembleVs(kPassThrough, &error);
    ASSERT_FALSE(tokens.empty()) << error;
    D3DDDIARG_CREATESHADER vs = {nullptr, ULONG(tokens.size() * 4), tokens.data()};
    ASSERT_EQ(d->Call(kSlotCreateVertexShaderFunc, &vs), S_OK);
    for (const UntransformedCase& c : cases) {
        SCOPED_TRACE(c.what);
        // With the colour past the stride, six vertices 12 bytes apart end
        // where the last colour would begin.
        GuardedBytes app(c.past_stride ? 6 * 12 : ULONG(quad.size() * sizeof(ModelVertex)));
        std::memcpy(app.data(), quad.data(), app.size());
        HANDLE vb = Create(D3DDDIFMT_VERTEXDATA, D3DDDIPOOL_SYSTEMMEM, D3DDDIRF_VERTEXBUFFER, app.size(), 1, app.data());
        const ULONG stride = c.past_stride ? 12 : sizeof(ModelVertex);
        ASSERT_NO_FATAL_FAILURE(Stream(0, vb, 0, stride));
        HANDLE decl = Declaration({{0, 0, kTypeFloat3, 0, kUsePosition, 0}, {0, 12, kTypeColor, 0, kUseColor, 0}});
        const bool shader = c.road == Road::CodeGenerator;
        if (shader) {
            ASSERT_EQ(d->Call(kSlotSetVertexShaderFunc, vs.hShader), S_OK);
        }
        ASSERT_NO_FATAL_FAILURE(Clear(kClearColour));
        ASSERT_NO_FATAL_FAILURE(DrawPrimitive(kTriangleList, c.start, c.primitives));
        ASSERT_NO_FATAL_FAILURE(Run());
        EXPECT_EQ(DrawRefused(), c.refused);
        // A fitting draw is the rectangle in the vertices' colour.
        ExpectFrame(c.refused ? std::vector<uint32_t>(kSize * kSize, kClearColour)
                              : RectangleFrame(kQuadLeft, kQuadTop, kQuadRight, kQuadBottom, kQuadColour, kClearColour));
        if (shader) {
            ASSERT_EQ(d->Call(kSlotSetVertexShaderFunc, nullptr), S_OK);
        }
        ASSERT_NO_FATAL_FAILURE(CheckAfterCase(c.what));
        ASSERT_NO_FATAL_FAILURE(Stream(0, nullptr, 0, stride));
        EXPECT_EQ(d->Call(kSlotDeleteVertexShaderDecl, decl), S_OK);
    }
}

// A pre-transformed declaration whose colour starts at the stride's end,
// drawn from application memory: refused, nothing past the data is read.
TEST_F(D3dHostile, AnElementPastTheStrideOfApplicationMemoryIsNotRead) {
    const std::vector<ScreenVertex> quad = Quad(kQuadColour);
    GuardedBytes app(quad);
    HANDLE decl = Declaration({{0, 0, kTypeFloat4, 0, kUsePositionT, 0}, {0, 20, kTypeColor, 0, kUseColor, 0}});
    ASSERT_NO_FATAL_FAILURE(StreamUm(0, app.data(), kStreamSize));
    ASSERT_NO_FATAL_FAILURE(DrawPrimitive(kTriangleList, 0, 2));
    ExpectRefused("colour at offset 20 of a 20-byte stride");
    EXPECT_EQ(d->Call(kSlotDeleteVertexShaderDecl, decl), S_OK);
}

// DrawIndexedPrimitive2 from application memory, whose size the runtime
// does not give: a base offset of whole vertices draws the rectangle; a
// negative one, which the readers would add as a huge unsigned offset, is
// refused, and nothing before or past the data is read.
TEST_F(D3dHostile, DrawIndexedPrimitive2ReadsOnlyFromItsBaseOffset) {
    std::vector<ScreenVertex> vertices = Quad(kQuadColour);
    vertices.insert(vertices.begin(), ScreenVertex{0, 0, 0.5f, 1, 0xFFFFFFFF});
    GuardedBytes app(vertices);
    const std::vector<uint16_t> six = {0, 1, 2, 3, 4, 5};
    struct Case {
        const char* what;
        LONG base_offset;
        bool refused;
    };
    const Case cases[] = {{"one vertex in", LONG(kStreamSize), false},
                          {"one vertex before the data", -LONG(kStreamSize), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(Clear(kClearColour));
        SetDeclaration(pretransformed);
        ASSERT_NO_FATAL_FAILURE(StreamUm(0, app.data(), kStreamSize));
        ASSERT_NO_FATAL_FAILURE(DrawIndexed2(kTriangleList, c.base_offset, 0, 6, 0, 2, six.data(), 2));
        ASSERT_NO_FATAL_FAILURE(Run());
        EXPECT_EQ(DrawRefused(), c.refused);
        ExpectFrame(c.refused ? std::vector<uint32_t>(kSize * kSize, kClearColour)
                              : RectangleFrame(kQuadLeft, kQuadTop, kQuadRight, kQuadBottom, kQuadColour, kClearColour));
        ASSERT_NO_FATAL_FAILURE(CheckAfterCase(c.what));
    }
}

// ---- render states outside their enumerations ----

struct StateCase {
    const char* what;
    ULONG state, value;
};

// Blending ONE, ZERO, ADD is on; a value the device does not define is
// ignored, so the rectangle is drawn in its own colour and the engine gets
// no word it cannot render.
TEST_F(D3dHostile, BlendStatesOutsideTheirEnumerationsAreIgnored) {
    const StateCase cases[] = {
        {"SRCBLEND 0", kRsSrcBlend, 0},          {"SRCBLEND 16", kRsSrcBlend, 16},
        {"SRCBLEND 17", kRsSrcBlend, 17},        {"SRCBLEND 19", kRsSrcBlend, 19},
        {"SRCBLEND 20", kRsSrcBlend, 20},        {"DESTBLEND 0", kRsDestBlend, 0},
        {"DESTBLEND 18", kRsDestBlend, 18},      {"DESTBLEND 0xFFFFFFFF", kRsDestBlend, 0xFFFFFFFF},
        {"BLENDOP 0", kRsBlendOp, 0},            {"BLENDOP 6", kRsBlendOp, 6},
        {"BLENDOP 7", kRsBlendOp, 7},            {"SRCBLENDALPHA 0", kRsSrcBlendAlpha, 0},
        {"DESTBLENDALPHA 16", kRsDestBlendAlpha, 16}, {"BLENDOPALPHA 9", kRsBlendOpAlpha, 9},
        // Separate alpha blending with its states never set: the defaults.
        {"SEPARATEALPHABLENDENABLE", kRsSeparateAlphaBlend, 1},
    };
    const std::vector<ScreenVertex> quad = Quad(kQuadColour);
    for (const StateCase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(Clear(kClearColour));
        Rs(kRsSrcBlend, 2);
        Rs(kRsDestBlend, 1);
        Rs(kRsBlendOp, 1);
        Rs(kRsAlphaBlendEnable, 1);
        Rs(c.state, c.value);
        SetDeclaration(pretransformed);
        ASSERT_NO_FATAL_FAILURE(StreamUm(0, quad.data(), kStreamSize));
        ASSERT_NO_FATAL_FAILURE(DrawPrimitive(kTriangleList, 0, 2));
        ASSERT_NO_FATAL_FAILURE(Run());
        ExpectFrame(RectangleFrame(kQuadLeft, kQuadTop, kQuadRight, kQuadBottom, kQuadColour, kClearColour));
        Rs(kRsSeparateAlphaBlend, 0);
        ASSERT_NO_FATAL_FAILURE(CheckAfterCase(c.what));
    }
}

// ---- a pixel shader deleted after use ----

// A ps_2_0 shader of constant colours is drawn with, unbound and deleted;
// the fixed-function frames that follow take the texture factor (a
// fixed-function constant the chip held before the shader) and the vertex
// colour again: pre-transformed vertices through a declaration, and
// untransformed ones (the software pipeline's) through a declaration and
// through the format code SetFVF sets.
TEST_F(D3dHostile, FixedFunctionFramesAfterAPixelShaderIsDeletedDrawTheirOwnColours) {
    constexpr ULONG kRsTextureFactor = 60, kArgTFactor = 3;
    constexpr ULONG kFvfXyzDiffuse = 0x42;
    constexpr uint32_t kFactor = 0xFF3366CC;
    enum class Input { PreTransformed, UntransformedDeclaration, UntransformedFvf };
    const std::vector<ScreenVertex> quad = Quad(kQuadColour);
    const std::vector<ModelVertex> model = ModelQuad(kQuadColour);
    HANDLE untransformed = Declaration({{0, 0, kTypeFloat3, 0, kUsePosition, 0}, {0, 12, kTypeColor, 0, kUseColor, 0}});
    const auto draw = [&](Input in) {
        ASSERT_NO_FATAL_FAILURE(Clear(kClearColour));
        if (in == Input::PreTransformed) {
            SetDeclaration(pretransformed);
            ASSERT_NO_FATAL_FAILURE(StreamUm(0, quad.data(), kStreamSize));
        } else {
            SetDeclaration(in == Input::UntransformedFvf ? reinterpret_cast<HANDLE>(uintptr_t{kFvfXyzDiffuse})
                                                          : untransformed);
            ASSERT_NO_FATAL_FAILURE(StreamUm(0, model.data(), sizeof(ModelVertex)));
        }
        ASSERT_NO_FATAL_FAILURE(DrawPrimitive(kTriangleList, 0, 2));
        ASSERT_NO_FATAL_FAILURE(Run());
    };
    const auto stage = [&](ULONG arg) {
        Tss(0, kTssColorArg1, arg);
        Tss(0, kTssAlphaArg1, arg);
    };
    const std::vector<uint32_t> tokens = shader_asm::Tokens(
        "ps_2_0; def c0, 1, 0, 1, 1; def c1, 0, 0, 0, 0; def c2, 0, 0, 0, 0; def c3, 0, 0, 0, 0;"
        "add r0, c0, c1; add r0, r0, c2; add r0, r0, c3; mov oC0, r0");
    ASSERT_FALSE(tokens.empty());
    const char* names[] = {"pre-transformed", "untransformed, declaration", "untransformed, SetFVF"};
    for (Input in : {Input::PreTransformed, Input::UntransformedDeclaration, Input::UntransformedFvf}) {
        SCOPED_TRACE(names[int(in)]);
        Rs(kRsTextureFactor, kFactor);
        stage(kArgTFactor);
        ASSERT_NO_FATAL_FAILURE(draw(in));
        ExpectFrame(RectangleFrame(kQuadLeft, kQuadTop, kQuadRight, kQuadBottom, kFactor, kClearColour));
        D3DDDIARG_CREATESHADER ps = {nullptr, ULONG(tokens.size() * 4), tokens.data()};
        ASSERT_EQ(d->Call(kSlotCreatePixelShader, &ps), S_OK);
        ASSERT_EQ(d->Call(kSlotSetPixelShader, ps.hShader), S_OK);
        ASSERT_NO_FATAL_FAILURE(draw(in));
        ExpectFrame(RectangleFrame(kQuadLeft, kQuadTop, kQuadRight, kQuadBottom, 0xFFFF00FF, kClearColour));
        ASSERT_EQ(d->Call(kSlotSetPixelShader, nullptr), S_OK);
        ASSERT_EQ(d->Call(kSlotDeletePixelShader, ps.hShader), S_OK);
        ASSERT_NO_FATAL_FAILURE(draw(in));
        ExpectFrame(RectangleFrame(kQuadLeft, kQuadTop, kQuadRight, kQuadBottom, kFactor, kClearColour));
        // The vertex colour after the texture factor.
        stage(kArgDiffuse);
        ASSERT_NO_FATAL_FAILURE(draw(in));
        ExpectFrame(RectangleFrame(kQuadLeft, kQuadTop, kQuadRight, kQuadBottom, kQuadColour, kClearColour));
        CheckAfterCase("ps_2_0 deleted");
    }
    EXPECT_EQ(d->Call(kSlotDeleteVertexShaderDecl, untransformed), S_OK);
}

}  // namespace
