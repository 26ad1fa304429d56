// DrawPrimitives2 frames through the whole road: the older model's runtime
// stand-in hands command buffers (render states, viewport, transforms,
// lights, material, texture stages, FVF vertices in user memory, indexed
// and non-indexed draws) to the driver's callback for a device made through
// the Direct3D runtime stand-in on a generation-4 adapter; the buffers the
// driver fills go through the real kernel-mode driver to the chip model's
// 3D engine. Each frame is read back through a lock of the render target
// and compared with a reference rasterized here from Direct3D's
// fixed-function rules and with the same scene drawn through the
// Direct3D 9 device functions, within 2 steps a channel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "UserModeDX/front/d3d_device.h"
#include "UserModeDX/legacy/legacy_callbacks.h"
#include "layer/core/hw3d_context.h"
#include "platform/ddrt/ddrt.h"
#include "tests/support/d3d_linked_road.h"
#include "tests/support/d3d_scene_device.h"
#include "tests/support/ref_raster.h"

namespace {

constexpr ULONG kSide = 64;
constexpr ULONG kFvfXyzDiffuse = 0x2 | 0x40;
constexpr ULONG kFvfXyzNormal = 0x2 | 0x10;
constexpr ULONG kRsCull = 22, kRsLighting = 137, kRsZEnable = 7, kRsTextureFactor = 60, kRsAmbient = 139;
constexpr ULONG kRsSpecular = 29;
constexpr ULONG kTsColorOp = 1, kTsColorArg1 = 2, kTsColorArg2 = 3, kTsAlphaOp = 4, kTsAlphaArg1 = 5;
constexpr ULONG kOpDisable = 1, kOpSelectArg1 = 2, kOpModulate = 4;
constexpr ULONG kArgDiffuse = 0, kArgTFactor = 3;
constexpr ULONG kWorld = 256, kView = 2, kProjection = 3;

using Matrix = ref_raster::Matrix;

Matrix Identity() {
    Matrix m{};
    for (int i = 0; i < 4; ++i) m[i][i] = 1.0f;
    return m;
}
Matrix Multiply(const Matrix& a, const Matrix& b) {
    Matrix m{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 4; ++k) m[r][c] += a[r][k] * b[k][c];
    return m;
}
// A left-handed perspective projection: x and y over a 90-degree field,
// z from near 1 to far 10 onto 0..1, w the eye z.
Matrix Perspective() {
    Matrix m{};
    const float zn = 1.0f, zf = 10.0f;
    m[0][0] = 1.0f;
    m[1][1] = 1.0f;
    m[2][2] = zf / (zf - zn);
    m[2][3] = 1.0f;
    m[3][2] = -zn * zf / (zf - zn);
    return m;
}
void ToFloats(const Matrix& m, float (&out)[16]) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out[4 * r + c] = m[r][c];
}

// What a scene sets and draws, the same through either road.
struct Scene {
    ULONG fvf;
    ULONG stride_words;
    std::vector<uint32_t> vertices;       // two triangles
    std::vector<ref_raster::Color> lit;   // the colour each vertex takes under Direct3D's rules
    Matrix world, view, projection;
    bool lighting = false;
    ULONG colour_op = kOpSelectArg1;       // stage 0 over DIFFUSE and TFACTOR
    ULONG texture_factor = 0xFFFFFFFF;
    float material[17] = {};
    D3DDDI_LIGHT light = {};
};

uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// Two triangles with a vertex colour each, on a slant in depth.
Scene ColouredScene(ULONG colour_op) {
    Scene s;
    s.fvf = kFvfXyzDiffuse;
    s.stride_words = 4;
    struct V {
        float x, y, z;
        uint32_t c;
    } v[6] = {
        {-1.5f, -1.5f, 3.0f, 0xFFFF0000}, {1.5f, -1.2f, 4.0f, 0xFF00FF00}, {-1.2f, 1.5f, 2.5f, 0xFF0000FF},
        {0.2f, 0.4f, 2.0f, 0xFFFFFF00}, {1.8f, 0.3f, 3.5f, 0xFF00FFFF}, {0.9f, 1.9f, 3.0f, 0xFFFF00FF},
    };
    for (const V& e : v) s.vertices.insert(s.vertices.end(), {Bits(e.x), Bits(e.y), Bits(e.z), e.c});
    s.world = Identity();
    s.world[3][0] = 0.1f;  // moved right a little
    s.view = Identity();
    s.projection = Perspective();
    s.colour_op = colour_op;
    s.texture_factor = 0xFF806040;
    const ref_raster::Color factor = ref_raster::FromArgb(s.texture_factor);
    for (const V& e : v) {
        ref_raster::Color c = ref_raster::FromArgb(e.c);
        if (colour_op == kOpModulate) c = {c.r * factor.r, c.g * factor.g, c.b * factor.b, c.a};
        s.lit.push_back(c);
    }
    return s;
}

// Lit by one directional light: diffuse = material diffuse x light diffuse
// x max(0, N . -direction), alpha the material's; no ambient or specular.
Scene LitScene() {
    Scene s;
    s.fvf = kFvfXyzNormal;
    s.stride_words = 6;
    s.lighting = true;
    struct V {
        float x, y, z, nx, ny, nz;
    } v[6] = {
        {-1.5f, -1.5f, 3.0f, 0, 0, -1}, {1.5f, -1.5f, 3.0f, 0, 0.6f, -0.8f}, {-1.5f, 1.5f, 3.0f, 0.6f, 0, -0.8f},
        {0.0f, 0.0f, 2.5f, 0, 0, -1},   {1.5f, 0.0f, 2.5f, 0, 0, -1},        {0.0f, 1.5f, 2.5f, 0, -0.6f, -0.8f},
    };
    for (const V& e : v)
        s.vertices.insert(s.vertices.end(), {Bits(e.x), Bits(e.y), Bits(e.z), Bits(e.nx), Bits(e.ny), Bits(e.nz)});
    s.world = Identity();
    s.view = Identity();
    s.projection = Perspective();
    const float diffuse[4] = {0.8f, 0.6f, 0.4f, 1.0f};
    std::memcpy(s.material, diffuse, sizeof diffuse);  // diffuse; ambient, specular, emissive 0
    s.light.Type = 3;
    s.light.Diffuse[0] = s.light.Diffuse[1] = s.light.Diffuse[2] = 1.0f;
    s.light.Direction[2] = 1.0f;  // into the screen
    s.light.Range = 100.0f;
    for (const V& e : v) {
        const double n_dot_l = std::max(0.0, -static_cast<double>(e.nz));  // N . (0, 0, -1)
        s.lit.push_back({diffuse[0] * n_dot_l, diffuse[1] * n_dot_l, diffuse[2] * n_dot_l, diffuse[3]});
    }
    return s;
}

// The reference frame: the vertices through world x view x projection,
// Direct3D's clipping and viewport, Gouraud-shaded in their colours.
ref_raster::Image Reference(const Scene& s) {
    const Matrix m = Multiply(Multiply(s.world, s.view), s.projection);
    std::vector<ref_raster::ClipVertex> clip;
    for (size_t i = 0; i < 6; ++i) {
        float p[3];
        std::memcpy(p, &s.vertices[i * s.stride_words], sizeof p);
        clip.push_back(ref_raster::Transformed(p[0], p[1], p[2], m, s.lit[i]));
    }
    ref_raster::Image image(kSide, kSide);
    image.Clear(0xFF000000, 1.0);
    const ref_raster::Viewport vp = {0, 0, kSide, kSide, 0, 1};
    ref_raster::DrawTriangles(&image, ref_raster::State{}, ref_raster::ClipToScreen(clip, vp));
    return image;
}

class D3dLegacyFrames : public nivra_test::D3dLinkedRoadTest {
protected:
    void BeforeOpen() override { InstallSurfacesAndVertexPipeline(); }
    void SetUp() override {
        D3dLinkedRoadTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(AddEngine3d());
        dev = std::make_unique<scenes::SceneDevice>(d.get(), kSide);
        dev->MakeTarget();
        DdrtDisplayInfo display = {};
        display.bits_per_pixel = 32;
        HRESULT hr = E_FAIL;
        old = ddrt::Runtime::Start(D3dLegacyDriverInit, D3dLegacyDriverFree, d->handle(), display, nullptr, &hr);
        ASSERT_EQ(hr, S_OK);
    }
    void TearDown() override {
        old.reset();
        dev.reset();
        D3dLinkedRoadTest::TearDown();
    }

    // The scene through the Direct3D 9 device functions.
    std::vector<uint32_t> ThroughDeviceFunctions(const Scene& s) {
        dev->Viewport(0, 0, kSide, kSide);
        dev->Rs(kRsCull, 1);
        dev->Rs(kRsZEnable, 0);
        dev->Rs(kRsLighting, s.lighting ? 1 : 0);
        dev->Rs(kRsAmbient, 0);
        dev->Rs(kRsSpecular, 0);
        dev->Rs(kRsTextureFactor, s.texture_factor);
        float m[16];
        ToFloats(s.world, m);
        dev->Transform(kWorld, reinterpret_cast<const float(&)[16]>(m));
        ToFloats(s.view, m);
        dev->Transform(kView, reinterpret_cast<const float(&)[16]>(m));
        ToFloats(s.projection, m);
        dev->Transform(kProjection, reinterpret_cast<const float(&)[16]>(m));
        if (s.lighting) {
            dev->Material(s.material);
            dev->Light(0, s.light);
        }
        dev->Tss(0, kTsColorOp, s.colour_op);
        dev->Tss(0, kTsColorArg1, kArgDiffuse);
        dev->Tss(0, kTsColorArg2, kArgTFactor);
        dev->Tss(0, kTsAlphaOp, kOpSelectArg1);
        dev->Tss(0, kTsAlphaArg1, kArgDiffuse);
        dev->Tss(1, kTsColorOp, kOpDisable);
        dev->Tss(1, kTsAlphaOp, kOpDisable);
        dev->Clear(0x1, 0xFF000000u, 1.0f, 0);
        dev->Fvf(s.fvf);
        dev->Triangles(s.vertices, s.stride_words, false);
        FlushAndRun();
        return dev->ReadTarget();
    }

    // The scene as DrawPrimitives2 buffers: the state in a first buffer, the
    // draws (the first triangle non-indexed, the second indexed) in a second.
    std::vector<uint32_t> ThroughDrawPrimitives2(const Scene& s) {
        ddrt::CommandBuffer state;
        state.Command(D3DDP2OP_RENDERSTATE, 6);
        for (const auto& rs : {D3DHAL_DP2RENDERSTATE{kRsCull, 1}, D3DHAL_DP2RENDERSTATE{kRsZEnable, 0},
                               D3DHAL_DP2RENDERSTATE{kRsLighting, s.lighting ? 1u : 0u},
                               D3DHAL_DP2RENDERSTATE{kRsAmbient, 0}, D3DHAL_DP2RENDERSTATE{kRsSpecular, 0},
                               D3DHAL_DP2RENDERSTATE{kRsTextureFactor, s.texture_factor}})
            state.Record(rs);
        state.Command(D3DDP2OP_VIEWPORTINFO, 1);
        state.Record(D3DHAL_DP2VIEWPORTINFO{0, 0, kSide, kSide});
        state.Command(D3DDP2OP_ZRANGE, 1);
        state.Record(D3DHAL_DP2ZRANGE{0.0f, 1.0f});
        state.Command(D3DDP2OP_SETTRANSFORM, 3);
        for (const auto& [type, matrix] : {std::pair{kWorld, s.world}, std::pair{kView, s.view},
                                           std::pair{kProjection, s.projection}}) {
            D3DHAL_DP2SETTRANSFORM t = {type, {}};
            ToFloats(matrix, t.matrix);
            state.Record(t);
        }
        if (s.lighting) {
            D3DHAL_DP2SETMATERIAL m = {};
            std::memcpy(m.Value, s.material, sizeof m.Value);
            state.Command(D3DDP2OP_SETMATERIAL, 1);
            state.Record(m);
            state.Command(D3DDP2OP_CREATELIGHT, 1);
            state.Record(D3DHAL_DP2CREATELIGHT{0});
            D3DLIGHT7 l;
            static_assert(sizeof l == sizeof s.light);
            std::memcpy(&l, &s.light, sizeof l);
            state.Command(D3DDP2OP_SETLIGHT, 2);
            state.Record(D3DHAL_DP2SETLIGHT{0, D3DHAL_SETLIGHT_DATA});
            state.Record(l);
            state.Record(D3DHAL_DP2SETLIGHT{0, D3DHAL_SETLIGHT_ENABLE});
        }
        state.Command(D3DDP2OP_TEXTURESTAGESTATE, 7);
        for (const auto& t : {D3DHAL_DP2TEXTURESTAGESTATE{0, kTsColorOp, s.colour_op},
                              D3DHAL_DP2TEXTURESTAGESTATE{0, kTsColorArg1, kArgDiffuse},
                              D3DHAL_DP2TEXTURESTAGESTATE{0, kTsColorArg2, kArgTFactor},
                              D3DHAL_DP2TEXTURESTAGESTATE{0, kTsAlphaOp, kOpSelectArg1},
                              D3DHAL_DP2TEXTURESTAGESTATE{0, kTsAlphaArg1, kArgDiffuse},
                              D3DHAL_DP2TEXTURESTAGESTATE{1, kTsColorOp, kOpDisable},
                              D3DHAL_DP2TEXTURESTAGESTATE{1, kTsAlphaOp, kOpDisable}})
            state.Record(t);
        state.Command(D3DDP2OP_CLEAR, 1);
        state.Record(D3DHAL_DP2CLEAR{1, 0xFF000000u, 1.0f, 0});
        state.Record(RECTL_DD{0, 0, kSide, kSide});
        EXPECT_EQ(Run(state, s).ddrval, DD_OK);

        ddrt::CommandBuffer draws;
        draws.Command(D3DDP2OP_SETVERTEXSHADERDECL, 1);
        draws.Record(D3DHAL_DP2VERTEXSHADER{s.fvf});
        draws.Command(D3DDP2OP_SETSTREAMSOURCEUM, 1);
        draws.Record(D3DHAL_DP2SETSTREAMSOURCEUM{0, s.stride_words * 4});
        draws.Command(D3DDP2OP_TRIANGLELIST, 1);
        draws.Words({0});
        draws.Command(D3DDP2OP_INDEXEDTRIANGLELIST2, 1);
        draws.Words({3, 1, 2, 0});  // vertices 4, 5, 3: the same triangle, its winding kept
        EXPECT_EQ(Run(draws, s).ddrval, DD_OK);
        FlushAndRun();
        return dev->ReadTarget();
    }

    D3DHAL_DRAWPRIMITIVES2DATA Run(ddrt::CommandBuffer& buffer, const Scene& s) {
        ddrt::Dp2Call call;
        call.fvf = s.fvf;
        call.vertices = s.vertices.data();
        call.vertex_size = s.stride_words * 4;
        call.vertex_count = static_cast<ULONG>(s.vertices.size() / s.stride_words);
        return old->DrawPrimitives2(buffer, call);
    }

    void Check(const Scene& s) {
        const ref_raster::Image reference = Reference(s);
        // The command buffers first, on the target as it was made.
        const D3dDevice* core = D3dDeviceOf(d->handle());
        const ULONG draws = core->draw_counter;
        const std::vector<uint32_t> through_dp2 = ThroughDrawPrimitives2(s);
        EXPECT_EQ(core->draw_counter, draws + 2);
        // They drew with the generated vertex program and pixel shader.
        EXPECT_LT(core->ff_vertex->ff.bound_handle, 0);
        EXPECT_LT(core->ff_pixel->ps.bound_handle, 0);
        EXPECT_EQ(core->hw3d->draw.ff_skip_draw, 0u);
        const std::vector<uint32_t> through_d3d9 = ThroughDeviceFunctions(s);
        ASSERT_EQ(through_dp2.size(), size_t{kSide} * kSide);
        const ref_raster::Tolerance t;
        const auto vs_reference = ref_raster::Compare(reference, through_dp2, t);
        EXPECT_TRUE(vs_reference.Within(t)) << vs_reference.report;
        const auto d3d9_vs_reference = ref_raster::Compare(reference, through_d3d9, t);
        EXPECT_TRUE(d3d9_vs_reference.Within(t)) << d3d9_vs_reference.report;
        // Both roads, pixel by pixel.
        int worst = 0;
        for (size_t i = 0; i < through_dp2.size(); ++i)
            for (int shift = 0; shift < 32; shift += 8) {
                const int a = (through_dp2[i] >> shift) & 0xFF, b = (through_d3d9[i] >> shift) & 0xFF;
                worst = std::max(worst, std::abs(a - b));
            }
        EXPECT_LE(worst, 2);
        // Something was drawn.
        size_t lit = 0;
        for (uint32_t p : through_dp2) lit += (p & 0xFFFFFF) != 0;
        EXPECT_GT(lit, size_t{kSide} * kSide / 8);
        EXPECT_TRUE(d->GuardsIntact());
    }

    std::unique_ptr<scenes::SceneDevice> dev;
    std::unique_ptr<ddrt::Runtime> old;
};

TEST_F(D3dLegacyFrames, TransformedVertexColours) { Check(ColouredScene(kOpSelectArg1)); }
TEST_F(D3dLegacyFrames, TextureFactorModulatesTheColours) { Check(ColouredScene(kOpModulate)); }
TEST_F(D3dLegacyFrames, DirectionalLightAndMaterial) { Check(LitScene()); }

}  // namespace
