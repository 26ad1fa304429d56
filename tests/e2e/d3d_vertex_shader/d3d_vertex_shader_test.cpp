// A vertex-shader draw end to end on the software vertex path: a Direct3D
// device creates a vs_1_1 (or Direct3D 8's vs_1_0) shader writing oPos and
// oD0 and a declaration of position and colour, culls counter-clockwise triangles and draws an
// indexed mesh of which half the triangles face away. The CPU runs the
// generated pre-pass and cull, shades the survivors and sends them to the
// chip model through the real kernel-mode driver; the draw packets hold the
// front-facing triangles with the reference interpreter's outputs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "UserModeDX/front/shaders.h"
#include "layer/core/options.h"
#include "layer/draw/draw_ops.h"
#include "layer/shader/objects/shader_objects.h"
#include "platform/base/registry.h"
#include "platform/chip/engines.h"
#include "tests/support/d3d_device.h"
#include "tests/support/d3d_linked_road.h"
#include "tests/support/vs_asm.h"
#include "tools/vs_reference/vs_interpreter.h"
#include "tools/decoder/command_decoder.h"
#include "tools/decoder/draw_packets.h"

// The display device key of the Win32 stand-in (its header clashes with the
// kernel stand-in's).
extern const char* const kWin32DefaultDisplayKey;

namespace {

constexpr ULONG kRsCullMode = 22, kCullCcw = 3;
constexpr ULONG kViewWidth = 256, kViewHeight = 160;

class D3dVertexShader : public nivra_test::D3dLinkedRoadTest {
protected:
    void BeforeOpen() override {
        // The culling pre-pass on, and paying whenever the position variant
        // is smaller than the whole shader (the options are read under the
        // display device's key when the device is made).
        const std::string key = kWin32DefaultDisplayKey;
        plat::RegSetDword(key, "NivraDW_SwCull", 1);
        plat::RegSetDword(key, "NivraDW_SWCULLRATIOSWVS", 0);
        plat::RegSetDword(key, "NivraDW_SWCULLCONSTSWVS", 0);
    }
};

struct MeshVertex {
    float x, y, z;
    uint32_t colour;
};

// A 4 x 2 grid of quads over most of the view; the first triangle of each
// quad winds one way, the second the other, so that one of each pair faces
// away whatever the projection.
void Mesh(std::vector<MeshVertex>* vertices, std::vector<uint16_t>* indices) {
    for (int row = 0; row <= 2; ++row) {
        for (int col = 0; col <= 4; ++col) {
            const uint32_t n = uint32_t(row * 5 + col);
            const uint32_t colour = 0x80000000u | (n * 17u) << 16 | (255u - n * 13u) << 8 | (n * 29u & 0xFFu);
            vertices->push_back({-0.8f + 0.4f * float(col), 0.6f - 0.6f * float(row), 0.2f + 0.05f * float(n), colour});
        }
    }
    for (uint16_t row = 0; row < 2; ++row) {
        for (uint16_t col = 0; col < 4; ++col) {
            const uint16_t a = uint16_t(row * 5 + col), b = uint16_t(a + 1), c = uint16_t(a + 5), e = uint16_t(c + 1);
            indices->insert(indices->end(), {a, b, c, b, c, e});
        }
    }
}

// The shader: a projection in c0-c3 whose w grows with z, and a colour
// scale; as vs_1_1 and as Direct3D 8's vs_1_0, which declares no inputs and
// finds the position in v0 and the diffuse colour in v5.
const std::string kProjection = "dp4 oPos.x, v0, c0; dp4 oPos.y, v0, c1; dp4 oPos.z, v0, c2; dp4 oPos.w, v0, c3;";
const std::string kShaders[] = {"vs_1_1; dcl_position v0; dcl_color v1;" + kProjection + "mul oD0, v1, c4",
                                "vs_1_0;" + kProjection + "mul oD0, v5, c4"};
const float kConstants[5][4] = {
    {1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.5f, 0.0f}, {0.0f, 0.0f, 0.5f, 1.0f},
    {1.0f, 0.5f, 0.25f, 1.0f}};

// The interpreter's screen-space vertex: position divided by w in the
// viewport, 1/w, and the colour as a D3DCOLOR.
struct ScreenVertex {
    float x, y, z, rhw;
    uint32_t colour;
};
ScreenVertex Reference(const std::vector<uint32_t>& tokens, const MeshVertex& v) {
    vsref::State s;
    vsref::Reset(&s);
    s.in[0] = {{v.x, v.y, v.z, 1.0f}};
    s.in[1] = {{float(v.colour >> 16 & 0xFF) / 255.0f, float(v.colour >> 8 & 0xFF) / 255.0f,
                float(v.colour & 0xFF) / 255.0f, float(v.colour >> 24) / 255.0f}};
    s.in[5] = s.in[1];
    std::memcpy(s.c, kConstants, sizeof kConstants);
    EXPECT_TRUE(vsref::Run(tokens.data(), tokens.size(), &s));
    const float rhw = 1.0f / s.pos.v[3];
    auto byte = [](float f) { return uint32_t(std::lround(std::fmin(std::fmax(f, 0.0f), 1.0f) * 255.0f)); };
    const vsref::Vec4& c = s.color[0];
    return {(s.pos.v[0] * rhw + 1.0f) * 0.5f * kViewWidth, (1.0f - s.pos.v[1] * rhw) * 0.5f * kViewHeight,
            s.pos.v[2] * rhw, rhw, byte(c.v[3]) << 24 | byte(c.v[0]) << 16 | byte(c.v[1]) << 8 | byte(c.v[2])};
}

// Clockwise on the screen (y down): kept when counter-clockwise ones are culled.
bool Clockwise(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c) {
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x) > 0.0f;
}

class D3dVertexShaderVersions : public D3dVertexShader, public ::testing::WithParamInterface<std::string> {};

TEST_P(D3dVertexShaderVersions, TheChipGetsTheFrontFacingTrianglesWithTheShadersOutputs) {
    D3dDevice* core = D3dDeviceOf(d->handle());
    ASSERT_NE(core, nullptr);
    ASSERT_NE(core->layer->options->NivraDW_ForceSWTLPath, 0u);  // the software vertex path
    ASSERT_NE(core->layer->options->NivraDW_SwCull, 0u);

    std::string error;
    const std::vector<uint32_t> tokens = nivra_test::AssembleVs(GetParam(), &error);
    ASSERT_FALSE(tokens.empty()) << error;
    BindVertexShader(tokens);
    const D3DDDIARG_SETSHADERCONST constants = {0, 5, &kConstants[0][0]};
    ASSERT_EQ(d->Call(kSlotSetVertexShaderConst, &constants), S_OK);
    const D3DDDIARG_RENDERSTATE cull = {kRsCullMode, kCullCcw};
    ASSERT_EQ(d->Call(kSlotSetRenderState, &cull), S_OK);
    const D3DDDIARG_VIEWPORTINFO view = {0, 0, kViewWidth, kViewHeight};
    ASSERT_EQ(d->Call(kSlotSetViewport, &view), S_OK);
    const D3DDDIARG_ZRANGE z = {0.0f, 1.0f};
    ASSERT_EQ(d->Call(kSlotSetZRange, &z), S_OK);

    std::vector<MeshVertex> vertices;
    std::vector<uint16_t> indices;
    Mesh(&vertices, &indices);
    const D3DDDIARG_SETSTREAMSOURCEUM stream = {0, sizeof(MeshVertex), vertices.data()};
    ASSERT_EQ(d->Call(kSlotSetStreamSourceUm, &stream), S_OK);
    const D3DDDIARG_SETINDICESUM ib = {2, indices.data()};
    ASSERT_EQ(d->Call(kSlotSetIndicesUm, &ib), S_OK);
    const ULONG triangles = ULONG(indices.size() / 3);
    // Type, base vertex, minimum index, vertices, start index, primitives.
    const ULONG draw[6] = {4, 0, 0, ULONG(vertices.size()), 0, triangles};
    ASSERT_EQ(d->Call(kSlotDrawIndexedPrimitive, draw), S_OK);
    ASSERT_EQ(d->Call(kSlotFlush, nullptr), S_OK);
    const d3d9rt::CallbackCall render = d->CallsNamed("RenderCb").back();
    ASSERT_EQ(render.result, S_OK);
    ASSERT_TRUE(dxgk::WaitForFence(device, render.d));
    EXPECT_EQ(plat::ChipEnginesOf(chip)->FaultText(), "");

    std::vector<uint32_t> words(render.data.size() / 4);
    std::memcpy(words.data(), render.data.data(), words.size() * 4);
    const auto packets = nivra_test::DecodeDrawPackets(words);
    ASSERT_FALSE(packets.empty()) << nivra_test::DecodeCommands(words).ToString();
    // The reference: the interpreter's vertices of the triangles that face
    // the viewer, in draw order.
    std::vector<ScreenVertex> ref;
    for (const MeshVertex& v : vertices) ref.push_back(Reference(tokens, v));
    std::vector<ScreenVertex> expected;
    for (ULONG t = 0; t < triangles; ++t) {
        const ScreenVertex& a = ref[indices[3 * t]], &b = ref[indices[3 * t + 1]], &c = ref[indices[3 * t + 2]];
        if (Clockwise(a, b, c)) expected.insert(expected.end(), {a, b, c});
    }
    ASSERT_EQ(expected.size(), indices.size() / 2);  // half the mesh faces away

    // What reached the chip: transformed vertices of x, y, z, rhw and the
    // diffuse colour, three a triangle.
    std::vector<ScreenVertex> drawn;
    for (const auto& p : packets) {
        ASSERT_EQ(p.data.size(), p.count * 5u);
        for (size_t k = 0; k + 5 <= p.data.size(); k += 5) {
            ScreenVertex v;
            std::memcpy(&v, &p.data[k], sizeof v);
            drawn.push_back(v);
        }
    }
    ASSERT_EQ(drawn.size(), expected.size());
    auto channels_near = [](uint32_t a, uint32_t b) {
        for (int shift = 0; shift < 32; shift += 8)
            if (std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)) > 1) return false;
        return true;
    };
    for (size_t k = 0; k < drawn.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(drawn[k].x, expected[k].x, 1e-3f);
        EXPECT_NEAR(drawn[k].y, expected[k].y, 1e-3f);
        EXPECT_NEAR(drawn[k].z, expected[k].z, 1e-5f);
        EXPECT_NEAR(drawn[k].rhw, expected[k].rhw, 1e-5f);
        EXPECT_TRUE(channels_near(drawn[k].colour, expected[k].colour))
            << std::hex << drawn[k].colour << " " << expected[k].colour;
    }
    EXPECT_TRUE(d->GuardsIntact());
}

// The software path could run vs_3_0 and every constant of its file, but
// the device advertises vs_2_0 with 256 constants: the create refuses more.
TEST_F(D3dVertexShader, TheCreateTakesOnlyWhatTheCapsAdvertise) {
    D3dDevice* core = D3dDeviceOf(d->handle());
    ASSERT_NE(core->layer->options->NivraDW_ForceSWTLPath, 0u);
    ASSERT_EQ(core->caps->descriptor[0].caps9->common.VertexShaderVersion, 0xFFFE0200u);
    const struct {
        std::vector<uint32_t> tokens;
        HRESULT result;
    } cases[] = {
        {nivra_test::AssembleVs("vs_2_0; dcl_position v0; mad oPos, v0, c0, c255"), S_OK},
        {nivra_test::AssembleVs("vs_2_0; dcl_position v0; mad oPos, v0, c0, c256"), D3DERR_INVALIDCALL},
        {{0xFFFE0300, 0x0200001F, 0x80000000, 0x900F0000, 0x0000FFFF}, D3DERR_INVALIDCALL},
    };
    for (const auto& c : cases) {
        D3DDDIARG_CREATESHADER a = {nullptr, ULONG(4 * c.tokens.size()), c.tokens.data()};
        EXPECT_EQ(d->Call(kSlotCreateVertexShaderFunc, &a), c.result) << std::hex << c.tokens[0];
    }
}

INSTANTIATE_TEST_SUITE_P(Versions, D3dVertexShaderVersions, ::testing::ValuesIn(kShaders),
                         [](const ::testing::TestParamInfo<std::string>& i) {
                             return i.param.substr(0, 6);
                         });

}  // namespace
