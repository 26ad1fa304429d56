// Frames on the chip that runs vertex programs (Brenix HP), entering only
// through the Direct3D device functions: a vs_1_1 shader and the
// fixed-function transform draw untransformed vertices, from one stream or
// two, and the chip's 3D engine runs the loaded program on every vertex,
// clips, divides and maps to the viewport; a perspective frame under table
// fog of w; a dithered frame on a 16-bit target. Each frame, read back
// through a lock of the render target, is compared with the reference
// rasterizer's picture of the same vertices transformed, clipped, mapped and
// fogged by Direct3D 9's rules in the test (the dithered one with what an
// ordered dither keeps: the mean of each 4x4 block); the engine's fault log
// stays empty.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/d3d_linked_road.h"
#include "tests/support/d3d_scene_device.h"
#include "tests/support/ref_raster.h"
#include "tests/support/vs_asm.h"

namespace {

using scenes::kSize;
constexpr ULONG kPrimTriangleList = 4;
constexpr ULONG kRsDitherEnable = 26, kRsFogEnable = 28, kRsFogColor = 34, kRsFogTableMode = 35, kRsFogStart = 36, kRsFogEnd = 37;
constexpr ULONG kFogLinear = 3;
constexpr ULONG kTssColorOp = 1, kTssColorArg1 = 2, kTssAlphaOp = 4, kTssAlphaArg1 = 5;
constexpr ULONG kOpSelectArg1 = 2;
constexpr ULONG kTsView = 2, kTsProjection = 3, kTsWorld = 256;
// Declaration types and usages.
constexpr UCHAR kFloat3 = 2, kColor = 4, kPosition = 0, kUsageColor = 10;
constexpr ref_raster::Tolerance kTolerance = {2, 6};

using ref_raster::Matrix;

Matrix Multiply(const Matrix& a, const Matrix& b) {
    Matrix r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k) r[i][j] += a[i][k] * b[k][j];
    return r;
}
Matrix Identity() { return {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}; }
Matrix Translate(float x, float y, float z) {
    Matrix m = Identity();
    m[3] = {x, y, z, 1};
    return m;
}
// D3DXMatrixPerspectiveFovLH of 90 degrees, aspect 1, near 1, far 20.
Matrix Perspective() {
    const float zn = 1, zf = 20;
    Matrix m{};
    m[0][0] = 1, m[1][1] = 1, m[2][2] = zf / (zf - zn), m[2][3] = 1, m[3][2] = -zn * zf / (zf - zn);
    return m;
}

struct ModelVertex {
    float x, y, z;
    uint32_t color;
};

// The scene: a quad at z = 4 and a triangle reaching from z = 0.5 (before
// the near plane, so that it is cut) to z = 6.
std::vector<ModelVertex> Scene() {
    const uint32_t r = 0xFFFF2020u, g = 0xFF20FF20u, b = 0xFF2020FFu, w = 0xFFF0F0F0u;
    return {{-3, 3, 4, r},  {3, 3, 4, g},      {-3, -3, 4, b},    {3, 3, 4, g},      {3, -3, 4, w},
            {-3, -3, 4, b}, {-0.3f, 0.2f, 0.5f, w}, {2, 2, 6, r}, {1.5f, -2.5f, 6, g}};
}

uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// Direct3D 9's picture: v x M, clipped, mapped to the 64 x 64 viewport.
ref_raster::Image Expected(const std::vector<ModelVertex>& list, const Matrix& m,
                           const ref_raster::State& state = {}) {
    std::vector<ref_raster::ClipVertex> clip;
    for (const ModelVertex& v : list) clip.push_back(ref_raster::Transformed(v.x, v.y, v.z, m, ref_raster::FromArgb(v.color)));
    ref_raster::Image img(kSize, kSize);
    img.Clear(0xFF000000u, 1.0);
    ref_raster::DrawTriangles(&img, state, ref_raster::ClipToScreen(clip, {0, 0, kSize, kSize, 0, 1}));
    return img;
}

class D3dEngineFrames : public nivra_test::D3dLinkedRoadTest {
protected:
    uint16_t DeviceId() const override { return nivra::kDevBrenixHP; }
    void BeforeOpen() override { InstallSurfacesAndVertexPipeline(); }
    void SetUp() override {
        D3dLinkedRoadTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(AddEngine3d());
        dev = std::make_unique<scenes::SceneDevice>(d.get());
        ASSERT_NO_FATAL_FAILURE(Target(D3DDDIFMT_A8R8G8B8));
    }
    // A 64 x 64 render target of `format`, bound, with the viewport, the
    // state of the frames and a black clear.
    void Target(D3DDDIFORMAT format) {
        dev->MakeTarget(format);
        dev->DiffuseFrame();
        ASSERT_FALSE(HasFailure());
    }

    // A resource of one level in video memory, of `count` surfaces (six
    // faces of a cube map).
    HANDLE Create(D3DDDIFORMAT format, ULONG flags, const D3DDDI_SURFACEINFO* surfaces, ULONG count) {
        return dev->Create(format, flags, surfaces, count);
    }
    void Rs(ULONG state, ULONG value) {
        const D3DDDIARG_RENDERSTATE r = {state, value};
        ASSERT_EQ(d->Call(kSlotSetRenderState, &r), S_OK);
    }
    void Transform(ULONG which, const Matrix& m) {
        D3DDDIARG_SETTRANSFORM t = {};
        t.State = which;
        std::memcpy(&t.Matrix, &m, sizeof m);
        ASSERT_EQ(d->Call(kSlotSetTransform, &t), S_OK);
    }
    // A declaration of a float3 position and a D3DCOLOR, in one stream or
    // in streams 0 and 1, set.
    void Declaration(bool two_streams) {
        const D3DDDIVERTEXELEMENT one[2] = {{0, 0, kFloat3, 0, kPosition, 0}, {0, 12, kColor, 0, kUsageColor, 0}};
        const D3DDDIVERTEXELEMENT two[2] = {{0, 0, kFloat3, 0, kPosition, 0}, {1, 0, kColor, 0, kUsageColor, 0}};
        D3DDDIARG_CREATEVERTEXSHADERDECL decl = {nullptr, 2, two_streams ? two : one};
        ASSERT_EQ(d->Call(kSlotCreateVertexShaderDecl, &decl), S_OK);
        ASSERT_EQ(d->Call(kSlotSetVertexShaderDecl, decl.hShader), S_OK);
    }
    // The vertices of `list` in stream 0 (position and colour), or positions
    // in stream 0 and colours in stream 1; a triangle list of them.
    void DrawList(const std::vector<ModelVertex>& list, bool two_streams) {
        streams.emplace_back();
        streams.emplace_back();
        std::vector<uint32_t>& a = streams[streams.size() - 2];
        std::vector<uint32_t>& b = streams.back();
        for (const ModelVertex& v : list) {
            const float p[3] = {v.x, v.y, v.z};
            uint32_t w[3];
            std::memcpy(w, p, 12);
            a.insert(a.end(), w, w + 3);
            (two_streams ? b : a).push_back(v.color);
        }
        const D3DDDIARG_SETSTREAMSOURCEUM s0 = {0, two_streams ? 12u : 16u, a.data()};
        ASSERT_EQ(d->Call(kSlotSetStreamSourceUm, &s0), S_OK);
        if (two_streams) {
            const D3DDDIARG_SETSTREAMSOURCEUM s1 = {1, 4, b.data()};
            ASSERT_EQ(d->Call(kSlotSetStreamSourceUm, &s1), S_OK);
        }
        const ULONG draw[3] = {kPrimTriangleList, 0, ULONG(list.size() / 3)};
        ASSERT_EQ(d->Call(kSlotDrawPrimitive, draw), S_OK);
    }
    // A shader (by default vs_1_1): v0 x c0-c3 into the position, v1 into
    // the diffuse colour.
    static constexpr const char* kShader11 =
        "vs_1_1; dcl_position v0; dcl_color v1;"
        "dp4 oPos.x, v0, c0; dp4 oPos.y, v0, c1; dp4 oPos.z, v0, c2; dp4 oPos.w, v0, c3; mov oD0, v1";
    static constexpr const char* kShader20 =
        "vs_2_0; dcl_position v0; dcl_color v1; m4x4 r0, v0, c0; mov oPos, r0; mov oD0, v1";
    void Shader(const Matrix& m, const char* text = kShader11) {
        std::string error;
        const std::vector<uint32_t> tokens = nivra_test::AssembleVs(text, &error);
        ASSERT_FALSE(tokens.empty()) << error;
        D3DDDIARG_CREATESHADER create = {nullptr, ULONG(tokens.size() * 4), tokens.data()};
        ASSERT_EQ(d->Call(kSlotCreateVertexShaderFunc, &create), S_OK);
        ASSERT_EQ(d->Call(kSlotSetVertexShaderFunc, create.hShader), S_OK);
        float columns[16];
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i) columns[4 * j + i] = m[i][j];
        const D3DDDIARG_SETSHADERCONST c = {0, 4, columns};
        ASSERT_EQ(d->Call(kSlotSetVertexShaderConst, &c), S_OK);
    }

    // Presents the target, lets the chip run the buffer (the engine's fault
    // log stays empty) and reads the frame back through a lock, pixels of
    // `bytes` bytes.
    std::vector<uint32_t> PresentAndRead(uint32_t bytes = 4) {
        dev->Present();
        FlushAndRun();
        return dev->ReadTarget(bytes);
    }
    void ExpectFrame(const ref_raster::Image& reference) {
        const std::vector<uint32_t> frame = PresentAndRead();
        const ref_raster::Comparison c = ref_raster::Compare(reference, frame, kTolerance);
        EXPECT_TRUE(c.Within(kTolerance)) << c.report;
        EXPECT_TRUE(d->GuardsIntact());
    }

    // Six bands across the target, each of one three-component texture
    // coordinate (the same at its corners), drawn with stage 0 taking the
    // texture `texture` point sampled, through a vs_1_1 shader passing the
    // position and the coordinate; the frame compared with the bands in the
    // colours the test worked out for them. With `max_mip_level` the levels
    // are point sampled from that level on (D3DSAMP_MAXMIPLEVEL).
    void TexturedBands(HANDLE texture, const std::vector<std::array<float, 3>>& coords,
                       const std::vector<uint32_t>& colours, ULONG max_mip_level = 0) {
        const D3DDDIARG_SETTEXTURE set = {0, texture};
        ASSERT_EQ(d->Call(kSlotSetTexture, &set), S_OK);
        constexpr ULONG kTssMagFilter = 16, kTssMinFilter = 17, kTssMipFilter = 18, kTssMaxMipLevel = 20;
        constexpr ULONG kArgTexture = 2, kPoint = 1;
        Tss(0, kTssColorOp, kOpSelectArg1);
        Tss(0, kTssColorArg1, kArgTexture);
        Tss(0, kTssAlphaOp, kOpSelectArg1);
        Tss(0, kTssAlphaArg1, kArgTexture);
        Tss(0, kTssMagFilter, kPoint);
        Tss(0, kTssMinFilter, kPoint);
        Tss(0, kTssMipFilter, max_mip_level ? kPoint : 0);
        Tss(0, kTssMaxMipLevel, max_mip_level);
        std::string error;
        const std::vector<uint32_t> tokens = nivra_test::AssembleVs(
            "vs_1_1; dcl_position v0; dcl_texcoord v1;"
            "dp4 oPos.x, v0, c0; dp4 oPos.y, v0, c1; dp4 oPos.z, v0, c2; dp4 oPos.w, v0, c3; mov oT0.xyz, v1",
            &error);
        ASSERT_FALSE(tokens.empty()) << error;
        D3DDDIARG_CREATESHADER create = {nullptr, ULONG(tokens.size() * 4), tokens.data()};
        ASSERT_EQ(d->Call(kSlotCreateVertexShaderFunc, &create), S_OK);
        ASSERT_EQ(d->Call(kSlotSetVertexShaderFunc, create.hShader), S_OK);
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        const D3DDDIARG_SETSHADERCONST c = {0, 4, identity};
        ASSERT_EQ(d->Call(kSlotSetVertexShaderConst, &c), S_OK);
        constexpr UCHAR kUsageTexCoord = 5;
        const D3DDDIVERTEXELEMENT elements[2] = {{0, 0, kFloat3, 0, kPosition, 0}, {0, 12, kFloat3, 0, kUsageTexCoord, 0}};
        D3DDDIARG_CREATEVERTEXSHADERDECL decl = {nullptr, 2, elements};
        ASSERT_EQ(d->Call(kSlotCreateVertexShaderDecl, &decl), S_OK);
        ASSERT_EQ(d->Call(kSlotSetVertexShaderDecl, decl.hShader), S_OK);
        std::vector<uint32_t>& words = streams.emplace_back();
        std::vector<ModelVertex> expected;
        const float n = float(coords.size());
        for (size_t band = 0; band < coords.size(); ++band) {
            const float x0 = -1 + 2 * float(band) / n, x1 = -1 + 2 * float(band + 1) / n;
            const float corners[6][2] = {{x0, 1}, {x1, 1}, {x0, -1}, {x1, 1}, {x1, -1}, {x0, -1}};
            for (const auto& p : corners) {
                const float v[6] = {p[0], p[1], 0.5f, coords[band][0], coords[band][1], coords[band][2]};
                uint32_t w[6];
                std::memcpy(w, v, sizeof v);
                words.insert(words.end(), w, w + 6);
                expected.push_back({p[0], p[1], 0.5f, colours[band]});
            }
        }
        const D3DDDIARG_SETSTREAMSOURCEUM s0 = {0, 24, words.data()};
        ASSERT_EQ(d->Call(kSlotSetStreamSourceUm, &s0), S_OK);
        const ULONG draw[3] = {kPrimTriangleList, 0, ULONG(2 * coords.size())};
        ASSERT_EQ(d->Call(kSlotDrawPrimitive, draw), S_OK);
        ExpectFrame(Expected(expected, Identity()));
    }

    std::unique_ptr<scenes::SceneDevice> dev;  // resources, present and read-back
    std::vector<std::vector<uint32_t>> streams;  // the application's vertices, alive until the flush
};

// The compiled shader runs on the chip: the quad and the cut triangle as
// Direct3D draws them, from one stream and from two, of vs_1_1 and vs_2_0.
struct ShaderFrame {
    const char* name;
    bool two_streams;
    bool vs20;
};
class D3dEngineShaderFrames : public D3dEngineFrames, public ::testing::WithParamInterface<ShaderFrame> {};

TEST_P(D3dEngineShaderFrames, AVertexShaderDrawsThroughTheChipsProgram) {
    const Matrix m = Multiply(Translate(0.5f, 0, 0), Perspective());
    ASSERT_NO_FATAL_FAILURE(Declaration(GetParam().two_streams));
    ASSERT_NO_FATAL_FAILURE(Shader(m, GetParam().vs20 ? kShader20 : kShader11));
    ASSERT_NO_FATAL_FAILURE(DrawList(Scene(), GetParam().two_streams));
    ExpectFrame(Expected(Scene(), m));
}
INSTANTIATE_TEST_SUITE_P(Shaders, D3dEngineShaderFrames,
                         ::testing::Values(ShaderFrame{"OneStream", false, false}, ShaderFrame{"TwoStreams", true, false},
                                           ShaderFrame{"Vs20", false, true}),
                         [](const ::testing::TestParamInfo<ShaderFrame>& i) { return i.param.name; });

// The fixed-function transform: the generated program with the device's
// world, view and projection matrices and its viewport mapping.
TEST_F(D3dEngineFrames, TheFixedFunctionTransformDrawsThroughTheGeneratedProgram) {
    const Matrix world = Translate(0.5f, 0, 0), view = Translate(0, 0.25f, 0), proj = Perspective();
    ASSERT_NO_FATAL_FAILURE(Transform(kTsWorld, world));
    ASSERT_NO_FATAL_FAILURE(Transform(kTsView, view));
    ASSERT_NO_FATAL_FAILURE(Transform(kTsProjection, proj));
    ASSERT_NO_FATAL_FAILURE(Declaration(false));
    ASSERT_NO_FATAL_FAILURE(DrawList(Scene(), false));
    ExpectFrame(Expected(Scene(), Multiply(Multiply(world, view), proj)));
}

// Table fog of w under a perspective projection, on the chip whose vertices
// the software vertex pipeline transforms and on the one that runs the
// generated program: the runtime's w range of the projection makes the
// driver send fog of w, and the engine fogs by the eye distance, 1 / the
// interpolated 1/w, as Direct3D 9 does: a wall from z = 2 to z = 10, linear
// fog from 2 to 10.
class D3dEngineFogFrames : public D3dEngineFrames, public ::testing::WithParamInterface<uint16_t> {
protected:
    uint16_t DeviceId() const override { return GetParam(); }
};

TEST_P(D3dEngineFogFrames, APerspectiveFrameUnderTableFogOfW) {
    const Matrix proj = Perspective();
    ASSERT_NO_FATAL_FAILURE(Transform(kTsWorld, Identity()));
    ASSERT_NO_FATAL_FAILURE(Transform(kTsView, Identity()));
    ASSERT_NO_FATAL_FAILURE(Transform(kTsProjection, proj));
    const D3DDDIARG_WINFO w = {1.0f, 20.0f};
    ASSERT_EQ(d->Call(kSlotUpdateWInfo, &w), S_OK);
    Rs(kRsFogEnable, 1);
    Rs(kRsFogTableMode, kFogLinear);
    Rs(kRsFogStart, Bits(2.0f));
    Rs(kRsFogEnd, Bits(10.0f));
    Rs(kRsFogColor, 0x00FF8000u);
    // A position and a diffuse colour by their vertex format: SetFVF, the
    // code as the declaration handle.
    constexpr ULONG kFvfXyzDiffuse = 0x42;
    ASSERT_EQ(d->Call(kSlotSetVertexShaderDecl, FvfHandle(kFvfXyzDiffuse)), S_OK);
    const uint32_t c = 0xFFFFFFFFu, b = 0xFF2040C0u;
    const std::vector<ModelVertex> wall = {{-2, -2, 2, c}, {-8, 10, 10, b}, {2, -2, 2, c},
                                           {2, -2, 2, c},  {-8, 10, 10, b}, {8, 10, 10, b}};
    ASSERT_NO_FATAL_FAILURE(DrawList(wall, false));
    ref_raster::State fog;
    fog.fog = ref_raster::Fog::Linear;
    fog.fog_of_w = true;
    fog.fog_start = 2, fog.fog_end = 10;
    fog.fog_color = ref_raster::FromArgb(0xFFFF8000u);
    ExpectFrame(Expected(wall, proj, fog));
}
INSTANTIATE_TEST_SUITE_P(Chips, D3dEngineFogFrames, ::testing::Values(nivra::kDevMolvarM400, nivra::kDevBrenixHP),
                         [](const ::testing::TestParamInfo<uint16_t>& i) {
                             return i.param == nivra::kDevBrenixHP ? "VertexPrograms" : "SoftwareVertices";
                         });

// Dither on an R5G6B5 target: a flat colour between the steps of each
// channel covers every 4x4 block with the two steps around it, as many of
// the upper as keeps the block's mean within 1/16 step of the colour (an
// ordered dither); without dither every pixel takes the nearest step.
TEST_F(D3dEngineFrames, ADitheredFrameOnA16BitTarget) {
    ASSERT_NO_FATAL_FAILURE(Target(D3DDDIFMT_R5G6B5));
    ASSERT_NO_FATAL_FAILURE(Declaration(false));
    const uint32_t colour = 0xFF557799u;  // red 10.33 of 31, green 29.4 of 63, blue 18.6 of 31
    const double want[3] = {0x55 / 255.0 * 31, 0x77 / 255.0 * 63, 0x99 / 255.0 * 31};
    const int shift[3] = {11, 5, 0}, ones[3] = {31, 63, 31};
    const std::vector<ModelVertex> quad = {{-1, 1, 0.5f, colour}, {1, 1, 0.5f, colour}, {-1, -1, 0.5f, colour},
                                           {1, 1, 0.5f, colour},  {1, -1, 0.5f, colour}, {-1, -1, 0.5f, colour}};
    for (bool dither : {true, false}) {
        SCOPED_TRACE(dither ? "dithered" : "not dithered");
        Rs(kRsDitherEnable, dither);
        ASSERT_NO_FATAL_FAILURE(DrawList(quad, false));
        const std::vector<uint32_t> frame = PresentAndRead(2);
        ASSERT_EQ(frame.size(), kSize * kSize);
        for (ULONG by = 0; by < kSize; by += 4)
            for (ULONG bx = 0; bx < kSize; bx += 4)
                for (int k = 0; k < 3; ++k) {
                    double sum = 0;
                    std::array<bool, 2> seen = {false, false};
                    for (ULONG y = by; y < by + 4; ++y)
                        for (ULONG x = bx; x < bx + 4; ++x) {
                            const int v = int((frame[y * kSize + x] >> shift[k]) & ones[k]);
                            const int step = v - int(want[k]);
                            ASSERT_TRUE(step == 0 || step == 1) << k << " at " << x << ", " << y << ": " << v;
                            seen[step] = true;
                            sum += v;
                        }
                    if (dither) {
                        EXPECT_NEAR(sum / 16, want[k], 1.0 / 16 + 1e-9) << "channel " << k << " block " << bx << ", " << by;
                        EXPECT_TRUE(seen[0] && seen[1]) << "channel " << k;
                    } else {
                        EXPECT_EQ(sum / 16, std::floor(want[k] + 0.5)) << "channel " << k;
                    }
                }
    }
    EXPECT_TRUE(d->GuardsIntact());
}

// A cube-mapped frame: six bands, each of one direction (the same at its
// corners), so that each band takes one texel of the face of its major axis:
// the face and texel from Direct3D 9's rules for cube maps, worked out here.
struct CubeTexel {
    uint32_t face, x, y;
};
CubeTexel CubeLookUp(const float d[3], uint32_t size) {
    const float ax = std::fabs(d[0]), ay = std::fabs(d[1]), az = std::fabs(d[2]);
    uint32_t face;
    float sc, tc, ma;
    if (ax >= ay && ax >= az) face = d[0] >= 0 ? 0 : 1, sc = d[0] >= 0 ? -d[2] : d[2], tc = -d[1], ma = ax;
    else if (ay >= az) face = d[1] >= 0 ? 2 : 3, sc = d[0], tc = d[1] >= 0 ? d[2] : -d[2], ma = ay;
    else face = d[2] >= 0 ? 4 : 5, sc = d[2] >= 0 ? d[0] : -d[0], tc = -d[1], ma = az;
    const auto texel = [size](float c) { return std::min(size - 1, uint32_t((c + 1) / 2 * float(size))); };
    return {face, texel(sc / ma), texel(tc / ma)};
}
uint32_t CubeColour(uint32_t face, uint32_t x, uint32_t y) {
    return 0xFF000000u | (40 * face + 20) << 16 | (100 * x + 50) << 8 | (100 * y + 50);
}

TEST_F(D3dEngineFrames, ACubeMappedFrameTakesTheFaceOfEachDirection) {
    // The cube map: six 2x2 faces, point sampled.
    constexpr uint32_t kSide = 2;
    D3DDDI_SURFACEINFO faces[6];
    for (D3DDDI_SURFACEINFO& f : faces) f = {kSide, kSide, 1, nullptr, 0, 0};
    const HANDLE cube = Create(D3DDDIFMT_A8R8G8B8, D3DDDIRF_TEXTURE | D3DDDIRF_CUBEMAP, faces, 6);
    for (uint32_t f = 0; f < 6; ++f) {
        D3DDDIARG_LOCK lock = {};
        lock.hResource = cube;
        lock.SubResourceIndex = f;
        ASSERT_EQ(d->Call(kSlotLock, &lock), S_OK);
        ASSERT_NE(lock.pSurfData, nullptr);
        for (uint32_t y = 0; y < kSide; ++y)
            for (uint32_t x = 0; x < kSide; ++x) {
                const uint32_t c = CubeColour(f, x, y);
                std::memcpy(static_cast<uint8_t*>(lock.pSurfData) + y * lock.Pitch + 4 * x, &c, 4);
            }
        const D3DDDIARG_UNLOCK unlock = {cube, f, 0};
        ASSERT_EQ(d->Call(kSlotUnlock, &unlock), S_OK);
    }
    const float dirs[6][3] = {{1, -0.5f, 0.5f},  {-2, 1, 1},      {0.5f, 1, -0.5f},
                              {-0.5f, -1, -0.5f}, {0.5f, 0.5f, 1}, {0.5f, -0.5f, -1}};
    std::vector<std::array<float, 3>> coords;
    std::vector<uint32_t> colours;
    for (const auto& d : dirs) {
        const CubeTexel t = CubeLookUp(d, kSide);
        coords.push_back({d[0], d[1], d[2]});
        colours.push_back(CubeColour(t.face, t.x, t.y));
    }
    TexturedBands(cube, coords, colours);
}

// A cube texture of two levels (4x4 and 2x2 faces), filled face by face and
// level by level through locks of its sub-resources (all levels of face 0,
// then face 1, ...), sampled at level 0 and then, with the largest mip level
// 1, at level 1 of the face of each direction.
TEST_F(D3dEngineFrames, AMipmappedCubeSamplesTheLevelOfEachFace) {
    constexpr ULONG kLevels = 2, kSide = 4;
    D3DDDI_SURFACEINFO surfaces[6 * kLevels];
    for (ULONG k = 0; k < 6 * kLevels; ++k) surfaces[k] = {kSide >> (k % kLevels), kSide >> (k % kLevels), 1, nullptr, 0, 0};
    const HANDLE cube = dev->Create(D3DDDIFMT_A8R8G8B8, D3DDDIRF_TEXTURE | D3DDDIRF_CUBEMAP, surfaces, 6 * kLevels, kLevels);
    const auto colour = [](ULONG level, ULONG face, ULONG x, ULONG y) {
        return 0xFF000000u | (40 * face + 20) << 16 | (60 * x + 30) << 8 | (60 * y + 30 + 10 * level);
    };
    for (ULONG f = 0; f < 6; ++f)
        for (ULONG l = 0; l < kLevels; ++l) {
            D3DDDIARG_LOCK lock = {};
            lock.hResource = cube;
            lock.SubResourceIndex = f * kLevels + l;
            ASSERT_EQ(d->Call(kSlotLock, &lock), S_OK);
            ASSERT_NE(lock.pSurfData, nullptr);
            for (ULONG y = 0; y < kSide >> l; ++y)
                for (ULONG x = 0; x < kSide >> l; ++x) {
                    const uint32_t c = colour(l, f, x, y);
                    std::memcpy(static_cast<uint8_t*>(lock.pSurfData) + y * lock.Pitch + 4 * x, &c, 4);
                }
            const D3DDDIARG_UNLOCK unlock = {cube, f * kLevels + l, 0};
            ASSERT_EQ(d->Call(kSlotUnlock, &unlock), S_OK);
        }
    const float dirs[6][3] = {{1, -0.6f, 0.1f}, {-2, 0.9f, 1.5f}, {0.7f, 1, -0.2f},
                              {-0.3f, -1, -0.8f}, {0.8f, 0.1f, 1}, {0.2f, -0.7f, -1}};
    for (ULONG level = 0; level < kLevels; ++level) {
        SCOPED_TRACE(level ? "level 1" : "level 0");
        std::vector<std::array<float, 3>> coords;
        std::vector<uint32_t> colours;
        for (const auto& dir : dirs) {
            const CubeTexel t = CubeLookUp(dir, kSide >> level);
            coords.push_back({dir[0], dir[1], dir[2]});
            colours.push_back(colour(level, t.face, t.x, t.y));
        }
        ASSERT_NO_FATAL_FAILURE(TexturedBands(cube, coords, colours, level));
    }
}

// A volume-textured frame: a 2x2x4 volume, six bands of one coordinate
// each, point sampled: texel (floor(2 u), floor(2 v)) of slice floor(4 w),
// as Direct3D 9 samples a volume.
TEST_F(D3dEngineFrames, AVolumeTexturedFrameTakesTheSliceOfEachCoordinate) {
    constexpr uint32_t kSide = 2, kDepth = 4;
    const D3DDDI_SURFACEINFO info = {kSide, kSide, kDepth, nullptr, 0, 0};
    const HANDLE volume = Create(D3DDDIFMT_A8R8G8B8, D3DDDIRF_TEXTURE | D3DDDIRF_VOLUME, &info, 1);
    const auto colour = [](uint32_t x, uint32_t y, uint32_t k) {
        return 0xFF000000u | (60 * k + 30) << 16 | (100 * x + 50) << 8 | (100 * y + 50);
    };
    D3DDDIARG_LOCK lock = {};
    lock.hResource = volume;
    ASSERT_EQ(d->Call(kSlotLock, &lock), S_OK);
    ASSERT_NE(lock.pSurfData, nullptr);
    for (uint32_t k = 0; k < kDepth; ++k)
        for (uint32_t y = 0; y < kSide; ++y)
            for (uint32_t x = 0; x < kSide; ++x) {
                const uint32_t c = colour(x, y, k);
                std::memcpy(static_cast<uint8_t*>(lock.pSurfData) + k * lock.SlicePitch + y * lock.Pitch + 4 * x, &c, 4);
            }
    const D3DDDIARG_UNLOCK unlock = {volume, 0, 0};
    ASSERT_EQ(d->Call(kSlotUnlock, &unlock), S_OK);
    const std::vector<std::array<float, 3>> coords = {{0.25f, 0.25f, 0.1f}, {0.75f, 0.25f, 0.3f}, {0.25f, 0.75f, 0.6f},
                                                      {0.75f, 0.75f, 0.9f}, {0.6f, 0.4f, 0.45f}, {0.1f, 0.9f, 0.8f}};
    std::vector<uint32_t> colours;
    for (const auto& c : coords)
        colours.push_back(colour(uint32_t(c[0] * kSide), uint32_t(c[1] * kSide), uint32_t(c[2] * kDepth)));
    TexturedBands(volume, coords, colours);
}

}  // namespace
