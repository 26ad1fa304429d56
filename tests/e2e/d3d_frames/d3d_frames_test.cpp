// Whole frames through the whole road: a Direct3D device on a
// generation-4 adapter, its command buffers through the real kernel-mode
// driver to the chip model with its 3D engine, clears its render target,
// sets state, draws, presents; the frame read back from the render target
// is compared with an image the reference rasterizer of the tests makes
// from the same vertices and state (tests/support/ref_raster.h), within
// kTolerance.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "platform/chip/engines.h"
#include "tests/support/d3d_device.h"
#include "tests/support/d3d_linked_road.h"
#include "tests/support/d3d_scene_device.h"
#include "tests/support/ref_raster.h"
#include "tools/shader_asm/shader_asm.h"
#include "tools/decoder/command_decoder.h"

namespace {

using ref_raster::Blend;
using ref_raster::Color;
using ref_raster::Image;
using ref_raster::State;
using ref_raster::Texture;
using ref_raster::Tolerance;
using ref_raster::Vertex;

constexpr ULONG kSize = 64;
constexpr ULONG kClearTarget = 0x1, kClearDepth = 0x2;
constexpr ULONG kFvfXyz = 0x2, kFvfXyzRhw = 0x4, kFvfDiffuse = 0x40, kFvfTex1 = 0x100, kFvfTex2 = 0x200;
constexpr ULONG kPrimTriangleList = 4;
// The pixel constants of the 3D engine's load: 4 words a register from c0.
constexpr uint32_t kConstTarget = 0x22030000;

// Render states and their values.
constexpr ULONG kRsZEnable = 7, kRsZWriteEnable = 14, kRsSrcBlend = 19, kRsDestBlend = 20, kRsCullMode = 22,
                kRsZFunc = 23, kRsAlphaBlendEnable = 27, kRsLighting = 137;
constexpr ULONG kCullNone = 1, kCmpLessEqual = 4;
// Texture-stage and sampler states and their values.
constexpr ULONG kTssColorOp = 1, kTssColorArg1 = 2, kTssColorArg2 = 3, kTssAlphaOp = 4, kTssAlphaArg1 = 5,
                kTssAlphaArg2 = 6, kTssAddressU = 13, kTssAddressV = 14, kTssMagFilter = 16, kTssMinFilter = 17,
                kTssMipFilter = 18;
constexpr ULONG kOpDisable = 1, kOpSelectArg1 = 2, kOpModulate = 4;
constexpr ULONG kArgDiffuse = 0, kArgTexture = 2;
constexpr ULONG kFilterNone = 0;
// Transforms.
constexpr ULONG kTsView = 2, kTsProjection = 3, kTsWorld = 256;

// Every frame is within this of its reference: each channel within 2 steps
// of 255, and at most 4 pixels beyond that, all on triangle edges (a pixel
// beside it was drawn by another triangle or none).
constexpr Tolerance kTolerance = {2, 4};

// A vertex of a scene: position (screen space, or model space for the
// untransformed scene), 1/w, D3DCOLOR diffuse, two coordinate sets.
struct SceneVertex {
    double x, y, z, rhw;
    uint32_t diffuse;
    double u = 0, v = 0, u1 = 0, v1 = 0;
};

uint32_t Bits(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

// An 8 x 8 checkerboard of two colours.
Texture Checker(uint32_t a, uint32_t b) {
    Texture t;
    t.width = t.height = 8;
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x) t.argb.push_back(((x ^ y) & 1) ? b : a);
    return t;
}

// A 4 x 4 texture whose colour and alpha change from texel to texel.
Texture Gradient() {
    Texture t;
    t.width = t.height = 4;
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x)
            t.argb.push_back((0x30u + 0x40u * x) << 24 | (0xFFu - 0x30u * y) << 16 | (0x20u + 0x50u * x) << 8 |
                             (0x40u * y));
    return t;
}

class D3dFrames : public nivra_test::D3dLinkedRoadTest {
protected:
    void BeforeOpen() override { InstallSurfacesAndVertexPipeline(); }

    void SetUp() override {
        D3dLinkedRoadTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(AddEngine3d());
        engines = plat::ChipEnginesOf(chip);
        scene = std::make_unique<scenes::SceneDevice>(d.get());
        scene->MakeTarget();
        ASSERT_NO_FATAL_FAILURE(Rs(kRsCullMode, kCullNone));
        ASSERT_NO_FATAL_FAILURE(Rs(kRsLighting, 0));
        ASSERT_NO_FATAL_FAILURE(Rs(kRsZEnable, 0));
    }

    // A D24S8 depth buffer of the target's size, bound.
    void MakeDepth() { scene->MakeDepth(D3DDDIFMT_D24S8); }

    // An A8R8G8B8 texture in video memory with the texels of `t`.
    HANDLE MakeTexture(const Texture& t) { return scene->MakeTexture(t.width, t.height, t.argb); }

    void Rs(ULONG state, ULONG value) {
        const D3DDDIARG_RENDERSTATE r = {state, value};
        ASSERT_EQ(d->Call(kSlotSetRenderState, &r), S_OK);
    }
    // Stage 0 modulates the texture by the diffuse colour (colour and
    // alpha), or takes the diffuse colour; stage 1 is off.
    void Stage0(bool textured) {
        const ULONG op = textured ? kOpModulate : kOpSelectArg1, arg1 = textured ? kArgTexture : kArgDiffuse;
        Tss(0, kTssColorOp, op);
        Tss(0, kTssColorArg1, arg1);
        Tss(0, kTssColorArg2, kArgDiffuse);
        Tss(0, kTssAlphaOp, op);
        Tss(0, kTssAlphaArg1, arg1);
        Tss(0, kTssAlphaArg2, kArgDiffuse);
        Tss(1, kTssColorOp, kOpDisable);
        Tss(1, kTssAlphaOp, kOpDisable);
    }
    // The texture of a stage with its filter (1 point, 2 linear, no mip
    // filter) and address mode (1 wrap, 2 mirror, 3 clamp).
    void Sampler(ULONG stage, HANDLE texture, const Texture& t) {
        const D3DDDIARG_SETTEXTURE set = {stage, texture};
        ASSERT_EQ(d->Call(kSlotSetTexture, &set), S_OK);
        const ULONG filter = t.filter == ref_raster::Filter::Point ? 1 : 2;
        Tss(stage, kTssMagFilter, filter);
        Tss(stage, kTssMinFilter, filter);
        Tss(stage, kTssMipFilter, kFilterNone);
        Tss(stage, kTssAddressU, static_cast<ULONG>(t.address_u));
        Tss(stage, kTssAddressV, static_cast<ULONG>(t.address_v));
    }
    void Blending(bool on) {
        Rs(kRsAlphaBlendEnable, on);
        if (on) {
            Rs(kRsSrcBlend, static_cast<ULONG>(Blend::SrcAlpha));
            Rs(kRsDestBlend, static_cast<ULONG>(Blend::InvSrcAlpha));
        }
    }
    void Depth(bool test, bool write) {
        Rs(kRsZEnable, test);
        Rs(kRsZWriteEnable, write);
        Rs(kRsZFunc, kCmpLessEqual);
    }
    void Clear(ULONG flags, uint32_t colour, float depth) { scene->Clear(flags, colour, depth, 0); }

    // A triangle list: x, y, z (and 1/w when pre-transformed), the diffuse
    // colour, and `sets` coordinate sets.
    void DrawList(const std::vector<SceneVertex>& list, bool pre_transformed, int sets) {
        const ULONG fvf = (pre_transformed ? kFvfXyzRhw : kFvfXyz) | kFvfDiffuse |
                          (sets == 2 ? kFvfTex2 : sets == 1 ? kFvfTex1 : 0);
        ASSERT_EQ(d->Call(kSlotSetVertexShaderDecl, FvfHandle(fvf)), S_OK);
        std::vector<uint32_t>& words = streams.emplace_back();
        for (const SceneVertex& v : list) {
            words.insert(words.end(), {Bits(float(v.x)), Bits(float(v.y)), Bits(float(v.z))});
            if (pre_transformed) words.push_back(Bits(float(v.rhw)));
            words.push_back(v.diffuse);
            const double uv[4] = {v.u, v.v, v.u1, v.v1};
            for (int i = 0; i < 2 * sets; ++i) words.push_back(Bits(float(uv[i])));
        }
        const ULONG stride = static_cast<ULONG>(words.size() / list.size()) * 4;
        const D3DDDIARG_SETSTREAMSOURCEUM stream = {0, stride, words.data()};
        ASSERT_EQ(d->Call(kSlotSetStreamSourceUm, &stream), S_OK);
        const ULONG draw[3] = {kPrimTriangleList, 0, static_cast<ULONG>(list.size() / 3)};
        ASSERT_EQ(d->Call(kSlotDrawPrimitive, draw), S_OK);
    }

    // Presents the target, lets the chip run the buffer (without a fault)
    // and reads the frame back from the target's memory.
    std::vector<uint32_t> PresentAndRead() {
        scene->Present();
        FlushAndRun();
        return scene->ReadTarget();
    }

    // The last pixel-constant load in `words` holds register `reg` with
    // these values.
    static void ExpectConstant(const std::vector<uint32_t>& words, ULONG reg, const float (&v)[4]) {
        const auto stream = nivra_test::DecodeCommands(words);
        ASSERT_TRUE(stream.complete) << stream.ToString();
        std::vector<uint32_t> got;
        for (const auto& p : stream.Commands()) {
            if (p.word2 > kConstTarget + 4 * reg || kConstTarget + 4 * reg + 4 > p.word2 + p.data.size()) continue;
            const size_t at = kConstTarget + 4 * reg - p.word2;
            got.assign(p.data.begin() + static_cast<std::ptrdiff_t>(at), p.data.begin() + static_cast<std::ptrdiff_t>(at + 4));
        }
        EXPECT_EQ(got, (std::vector<uint32_t>{Bits(v[0]), Bits(v[1]), Bits(v[2]), Bits(v[3])}));
    }

    void ExpectFrame(const Image& reference) {
        const std::vector<uint32_t> frame = PresentAndRead();
        const ref_raster::Comparison c = ref_raster::Compare(reference, frame, kTolerance);
        EXPECT_TRUE(c.Within(kTolerance)) << c.report;
        EXPECT_TRUE(d->GuardsIntact());
    }

    plat::ChipEngines* engines = nullptr;
    std::unique_ptr<scenes::SceneDevice> scene;
    std::vector<std::vector<uint32_t>> streams;  // the application's vertices, alive until the flush
};

// The reference's vertex of a pre-transformed scene vertex, as the device
// got it (single precision).
Vertex Screen(const SceneVertex& s) {
    Vertex v;
    v.x = float(s.x), v.y = float(s.y), v.z = float(s.z), v.rhw = float(s.rhw);
    v.diffuse = ref_raster::FromArgb(s.diffuse);
    v.tex[0][0] = float(s.u), v.tex[0][1] = float(s.v), v.tex[1][0] = float(s.u1), v.tex[1][1] = float(s.v1);
    return v;
}
std::vector<Vertex> Screen(const std::vector<SceneVertex>& list) {
    std::vector<Vertex> out;
    for (const SceneVertex& s : list) out.push_back(Screen(s));
    return out;
}

// Two triangles of the rectangle (x0, y0) - (x1, y1), clockwise, with the
// corners' colours and coordinates from the top left round.
std::vector<SceneVertex> Quad(double x0, double y0, double x1, double y1, double z, const uint32_t c[4],
                              double u0 = 0, double v0 = 0, double u1 = 1, double v1 = 1) {
    const SceneVertex tl = {x0, y0, z, 1, c[0], u0, v0}, tr = {x1, y0, z, 1, c[1], u1, v0},
                      br = {x1, y1, z, 1, c[2], u1, v1}, bl = {x0, y1, z, 1, c[3], u0, v1};
    return {tl, tr, br, tl, br, bl};
}

// Gouraud triangles of pre-transformed vertices over a cleared target: a
// quad of two triangles sharing its diagonal, a triangle of the other
// winding over it, one partly outside the target, and one whose vertices'
// 1/w differ (its colours perspective-correct).
TEST_F(D3dFrames, GouraudTrianglesOfPreTransformedVertices) {
    ASSERT_NO_FATAL_FAILURE(Stage0(false));
    ASSERT_NO_FATAL_FAILURE(Clear(kClearTarget, 0xFF203040, 1.0f));
    const uint32_t corners[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    std::vector<SceneVertex> scene = Quad(4.5, 4.25, 40.5, 30.75, 0.5, corners);
    const std::vector<SceneVertex> more = {
        // Counter-clockwise.
        {20.25, 10.5, 0.5, 1, 0xFFFFFF00}, {12.0, 40.0, 0.5, 1, 0xFF00FFFF}, {36.75, 40.0, 0.5, 1, 0xFFFF00FF},
        // Beyond the right and the bottom edge.
        {44.0, 36.0, 0.5, 1, 0xFF808080}, {90.0, 50.0, 0.5, 1, 0xFFFF8000}, {50.0, 80.0, 0.5, 1, 0xFF0080FF},
        // 1/w from 1 to 0.2.
        {2.0, 44.0, 0.5, 1, 0xFFFF0000}, {30.0, 46.0, 0.5, 0.2, 0xFF00FF00}, {6.0, 62.5, 0.5, 0.5, 0xFF0000FF},
    };
    scene.insert(scene.end(), more.begin(), more.end());
    ASSERT_NO_FATAL_FAILURE(DrawList(scene, true, 0));

    Image reference(kSize, kSize);
    reference.Clear(0xFF203040, 1);
    ref_raster::DrawTriangles(&reference, State{}, Screen(scene));
    ExpectFrame(reference);
    EXPECT_EQ(engines->Stats3d().triangles, 5u);
}

// A camera for the untransformed scene: a left-handed perspective
// projection (near 1, far 100, about 53 degrees wide), the view 5 back, the
// 64 x 64 viewport with depth 0-1.
struct Camera {
    float world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 5, 1};
    float proj[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 100.0f / 99.0f, 1, 0, 0, -100.0f / 99.0f, 0};

    // Row vector times world, view and projection; the divide and the
    // viewport map, in double precision.
    Vertex ToScreen(const SceneVertex& s) const {
        double v[4] = {float(s.x), float(s.y), float(s.z), 1.0};
        for (const float* m : {world, view, proj}) {
            double o[4];
            for (int c = 0; c < 4; ++c) o[c] = v[0] * m[c] + v[1] * m[4 + c] + v[2] * m[8 + c] + v[3] * m[12 + c];
            std::memcpy(v, o, sizeof v);
        }
        Vertex out;
        out.x = kSize * (1 + v[0] / v[3]) / 2;
        out.y = kSize * (1 - v[1] / v[3]) / 2;
        out.z = v[2] / v[3];
        out.rhw = 1 / v[3];
        out.diffuse = ref_raster::FromArgb(s.diffuse);
        out.tex[0][0] = float(s.u), out.tex[0][1] = float(s.v);
        return out;
    }
};

// A texture of a scene: its texels, filter and address modes, and the
// device's resource with them.
struct SceneTexture {
    Texture texels;
    HANDLE handle = nullptr;
};

// A scene with a depth buffer: each draw goes to the device and, with the
// same state, into the reference.
class D3dDepthScene : public D3dFrames {
protected:
    void SetUp() override {
        D3dFrames::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(MakeDepth());
    }
    void Begin(uint32_t clear_colour) {
        reference.Clear(clear_colour, 1);
        ASSERT_NO_FATAL_FAILURE(Clear(kClearTarget | kClearDepth, clear_colour, 1.0f));
    }
    SceneTexture Make(const Texture& t) { return {t, MakeTexture(t)}; }

    // The depth test (less or equal) on, the write as asked; blending of the
    // source alpha or none; stage 0 modulating the texture by the diffuse
    // colour, or the diffuse colour alone.
    void DrawBoth(const std::vector<SceneVertex>& list, const SceneTexture* texture, bool depth_write, bool blend) {
        ASSERT_NO_FATAL_FAILURE(Depth(true, depth_write));
        ASSERT_NO_FATAL_FAILURE(Blending(blend));
        ASSERT_NO_FATAL_FAILURE(Stage0(texture != nullptr));
        if (texture) {
            ASSERT_NO_FATAL_FAILURE(Sampler(0, texture->handle, texture->texels));
        }
        ASSERT_NO_FATAL_FAILURE(DrawList(list, camera == nullptr, texture ? 1 : 0));
        State st;
        st.depth_test = true;
        st.depth_write = depth_write;
        st.blend = blend;
        st.src = Blend::SrcAlpha;
        st.dst = Blend::InvSrcAlpha;
        if (texture) st.shader = ref_raster::Modulate(&texture->texels);
        std::vector<Vertex> screen;
        for (const SceneVertex& v : list) screen.push_back(camera ? camera->ToScreen(v) : Screen(v));
        ref_raster::DrawTriangles(&reference, st, screen);
    }

    Image reference{kSize, kSize};
    const Camera* camera = nullptr;  // null: the vertices are pre-transformed
};

// Textured, blended and depth-tested pre-transformed triangles: an opaque
// point-sampled checkerboard quad modulated by Gouraud colours (its
// coordinates wrap), an untextured triangle behind it, a receding
// (perspective) bilinear quad, and last a bilinear, clamped quad with
// texture and vertex alpha in front of them, blended without a depth write.
TEST_F(D3dDepthScene, TexturedBlendedDepthTestedPreTransformedTriangles) {
    Texture checker = Checker(0xFFE8E8E8, 0xFF3050A0), floor = Checker(0xFFFFC040, 0xFF204020), glass = Gradient();
    floor.filter = glass.filter = ref_raster::Filter::Linear;
    glass.address_u = glass.address_v = ref_raster::Address::Clamp;
    const SceneTexture checker_t = Make(checker), floor_t = Make(floor), glass_t = Make(glass);
    ASSERT_NO_FATAL_FAILURE(Begin(0xFF102030));

    // 8 texels over 40 pixels: no pixel centre samples on a texel boundary.
    const uint32_t warm[4] = {0xFFFFFFFF, 0xFFFFFF00, 0xFF00FFFF, 0xFFFFFFFF};
    ASSERT_NO_FATAL_FAILURE(DrawBoth(Quad(4.5, 4.5, 44.5, 44.5, 0.5, warm, -0.5, -0.5, 0.5, 0.5), &checker_t, true, false));
    const std::vector<SceneVertex> behind = {
        {30, 2, 0.75, 1, 0xFFFF0000}, {62, 10, 0.75, 1, 0xFF00FF00}, {50, 40, 0.75, 1, 0xFF0000FF}};
    ASSERT_NO_FATAL_FAILURE(DrawBoth(behind, nullptr, true, false));
    // The far edge at 1/w 0.25, the near one at 1.
    const std::vector<SceneVertex> receding = {
        {10, 47, 0.6, 0.25, 0xFFFFFFFF, 0, 0}, {26, 47, 0.6, 0.25, 0xFFFFFFFF, 2, 0},
        {30, 63.5, 0.3, 1, 0xFFFFFFFF, 2, 2},  {10, 47, 0.6, 0.25, 0xFFFFFFFF, 0, 0},
        {30, 63.5, 0.3, 1, 0xFFFFFFFF, 2, 2},  {2, 63.5, 0.3, 1, 0xFFFFFFFF, 0, 2}};
    ASSERT_NO_FATAL_FAILURE(DrawBoth(receding, &floor_t, true, false));
    const uint32_t tinted[4] = {0xCCFFFFFF, 0xCCFFFFFF, 0x80FF8080, 0x80FF8080};
    ASSERT_NO_FATAL_FAILURE(
        DrawBoth(Quad(24.25, 20.75, 60.75, 58.25, 0.25, tinted, -0.25, -0.25, 1.25, 1.25), &glass_t, false, true));
    ExpectFrame(reference);
}

// Untransformed vertices through the software vertex pipeline: a receding
// floor with a bilinear checkerboard (perspective-correct coordinates that
// wrap), a Gouraud triangle standing through it (the depth test hides the
// part below), and a blended, clamped texture in front, without a depth
// write.
TEST_F(D3dDepthScene, TexturedBlendedDepthTestedUntransformedTriangles) {
    const Camera cam;
    camera = &cam;
    const std::pair<ULONG, const float*> transforms[3] = {{kTsWorld, cam.world}, {kTsView, cam.view},
                                                          {kTsProjection, cam.proj}};
    for (const auto& [state, m] : transforms) {
        D3DDDIARG_SETTRANSFORM t = {state, {}};
        std::memcpy(t.Matrix, m, sizeof t.Matrix);
        ASSERT_EQ(d->Call(kSlotSetTransform, &t), S_OK);
    }
    const D3DDDIARG_VIEWPORTINFO vp = {0, 0, kSize, kSize};
    ASSERT_EQ(d->Call(kSlotSetViewport, &vp), S_OK);
    const D3DDDIARG_ZRANGE z = {0.0f, 1.0f};
    ASSERT_EQ(d->Call(kSlotSetZRange, &z), S_OK);
    Texture floor = Checker(0xFFF0F0F0, 0xFF305030), glass = Gradient();
    floor.filter = glass.filter = ref_raster::Filter::Linear;
    glass.address_u = glass.address_v = ref_raster::Address::Clamp;
    const SceneTexture floor_t = Make(floor), glass_t = Make(glass);
    ASSERT_NO_FATAL_FAILURE(Begin(0xFF000000));

    // The floor at y -1 from z -2 to 6, its coordinates 0-2 across, 0-4 deep.
    const SceneVertex n0 = {-1.2, -1, -2, 1, 0xFFFFFFFF, 0, 0}, n1 = {1.2, -1, -2, 1, 0xFFFFFFFF, 2, 0},
                      f1 = {1.2, -1, 6, 1, 0xFFFFFFFF, 2, 4}, f0 = {-1.2, -1, 6, 1, 0xFFFFFFFF, 0, 4};
    ASSERT_NO_FATAL_FAILURE(DrawBoth({f0, f1, n1, f0, n1, n0}, &floor_t, true, false));
    const std::vector<SceneVertex> standing = {
        {-0.8, -1.4, 1.5, 1, 0xFFFF4000}, {0.0, 1.0, 2.0, 1, 0xFF40FF00}, {0.9, -1.4, 2.5, 1, 0xFF0040FF}};
    ASSERT_NO_FATAL_FAILURE(DrawBoth(standing, nullptr, true, false));
    const SceneVertex g0 = {-0.9, 0.8, -1, 1, 0xA0FFFFFF, -0.25, -0.25}, g1 = {0.3, 0.8, -1, 1, 0xA0FFFFFF, 1.25, -0.25},
                      g2 = {0.3, -0.6, -1, 1, 0x60FFFFFF, 1.25, 1.25}, g3 = {-0.9, -0.6, -1, 1, 0x60FFFFFF, -0.25, 1.25};
    ASSERT_NO_FATAL_FAILURE(DrawBoth({g0, g1, g2, g0, g2, g3}, &glass_t, false, true));
    ExpectFrame(reference);
}

// A ps_2_0 shader over pre-transformed triangles: two textures (a point
// checkerboard on set 0, a bilinear mirrored gradient on set 1) mixed by a
// defined constant, times the vertex colour, plus a constant the
// application sets through the device (in the constant load the chip gets).
TEST_F(D3dFrames, APs20ShaderMixesTwoTexturesWithTheVertexColourAndConstants) {
    Texture checker = Checker(0xFFE0E0E0, 0xFF2040A0);
    checker.filter = ref_raster::Filter::Point;
    Texture gradient = Gradient();
    gradient.filter = ref_raster::Filter::Linear;
    gradient.address_u = gradient.address_v = ref_raster::Address::Mirror;
    HANDLE checker_h = MakeTexture(checker), gradient_h = MakeTexture(gradient);
    ASSERT_NO_FATAL_FAILURE(Sampler(0, checker_h, checker));
    ASSERT_NO_FATAL_FAILURE(Sampler(1, gradient_h, gradient));
    const std::vector<uint32_t> tokens = shader_asm::Tokens(
        "ps_2_0; dcl v0; dcl t0; dcl t1; dcl_2d s0; dcl_2d s1; def c0, 0.25, 0.5, 0.75, 1;"
        "texld r0, t0, s0; texld r1, t1, s1; lrp r2, c0, r0, r1; mul r2, r2, v0; add r2, r2, c1; mov oC0, r2");
    ASSERT_FALSE(tokens.empty());
    D3DDDIARG_CREATESHADER create = {nullptr, static_cast<ULONG>(tokens.size() * 4), tokens.data()};
    ASSERT_EQ(d->Call(kSlotCreatePixelShader, &create), S_OK);
    ASSERT_EQ(d->Call(kSlotSetPixelShader, create.hShader), S_OK);
    const float c1f[4] = {0.125f, 0, 0.0625f, 0};
    const D3DDDIARG_SETSHADERCONST set_c1 = {1, 1, c1f};
    ASSERT_EQ(d->Call(kSlotSetPixelShaderConst, &set_c1), S_OK);
    const double c1[4] = {c1f[0], c1f[1], c1f[2], c1f[3]};
    ASSERT_NO_FATAL_FAILURE(Clear(kClearTarget, 0xFF302010, 1.0f));

    // 8 texels over 40 pixels on set 0; set 1 runs past 1 (mirrored).
    const uint32_t colours[4] = {0xFFFFFFFF, 0xFFFF8080, 0xFF80FF80, 0xFF8080FF};
    std::vector<SceneVertex> scene = Quad(6.5, 10.5, 46.5, 50.5, 0.5, colours, 0, 0, 1, 1);
    const double set1[6][2] = {{-0.5, 0}, {1.5, 0}, {1.5, 1.5}, {-0.5, 0}, {1.5, 1.5}, {-0.5, 1.5}};
    for (int i = 0; i < 6; ++i) scene[i].u1 = set1[i][0], scene[i].v1 = set1[i][1];
    const std::vector<SceneVertex> tri = {{40, 30, 0.5, 1, 0xFFFFFF00, 0.1, 0.1, 0, 0},
                                          {62, 60, 0.5, 0.5, 0xFF00FFFF, 0.9, 0.3, 1, 0},
                                          {30, 62, 0.5, 0.25, 0xFFFF00FF, 0.4, 0.9, 0, 1}};
    scene.insert(scene.end(), tri.begin(), tri.end());
    ASSERT_NO_FATAL_FAILURE(DrawList(scene, true, 2));
    ExpectConstant(FlushAndRun(), 1, c1f);

    Image reference(kSize, kSize);
    reference.Clear(0xFF302010, 1);
    State st;
    st.shader = [&](const ref_raster::Fragment& f, Color* out) {
        const Color r0 = checker.Sample(f.tex[0][0], f.tex[0][1]), r1 = gradient.Sample(f.tex[1][0], f.tex[1][1]);
        const double mix[4] = {0.25, 0.5, 0.75, 1};
        const double a[4] = {r0.r, r0.g, r0.b, r0.a}, b[4] = {r1.r, r1.g, r1.b, r1.a};
        const double v[4] = {f.diffuse.r, f.diffuse.g, f.diffuse.b, f.diffuse.a};
        double r2[4];
        for (int k = 0; k < 4; ++k) r2[k] = (mix[k] * a[k] + (1 - mix[k]) * b[k]) * v[k] + c1[k];
        *out = {r2[0], r2[1], r2[2], r2[3]};
        return true;
    };
    ref_raster::DrawTriangles(&reference, st, Screen(scene));
    ExpectFrame(reference);
}

}  // namespace
