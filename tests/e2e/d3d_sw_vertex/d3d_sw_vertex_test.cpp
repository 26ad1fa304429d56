// Untransformed draws, end to end: a Direct3D device with the forced
// software vertex path sets transforms, viewport, material, lights, fog and
// texture states through the runtime's calls and draws application
// vertices. The command buffer passes the real kernel-mode driver to the
// chip model; the draw packets decoded from it hold the processed vertices,
// compared with a double-precision reference transform and the lighting,
// fog and texture-coordinate model fed with the application's own state.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "UserModeDX/front/shaders.h"
#include "layer/core/chip_row.h"
#include "layer/core/subobjects.h"
#include "layer/draw/draw_ops.h"
#include "layer/shader/objects/shader_objects.h"
#include "layer/vertexpipe/vp_pipeline.h"
#include "platform/chip/engines.h"
#include "tools/vertexpipe_reference/vp_light_reference.h"
#include "tests/support/d3d_device.h"
#include "tests/support/d3d_linked_road.h"
#include "tools/decoder/command_decoder.h"
#include "tools/decoder/draw_packets.h"

namespace {

constexpr ULONG kFvfXyz = 0x2, kFvfXyzNormalTex1 = 0x112;
constexpr ULONG kTsWorld = 256, kTsView = 2, kTsProjection = 3, kTsTexture0 = 16;
constexpr ULONG kPrimTriangleList = 4, kPrimTriangleStrip = 5;

class D3dSwVertex : public nivra_test::D3dLinkedRoadTest {
protected:
    void BeforeOpen() override {
        // The software vertex pipeline, as the driver's module load fills it.
        static LayerSubObjects tables[kChipRowCount];
        LayerRefillSubObjects(tables, VpFillSubObjects);
    }
    void SetUp() override {
        D3dLinkedRoadTest::SetUp();
        if (HasFatalFailure()) return;
        // The model's copy of the application's state, identity transforms.
        for (auto& m : ref->transform)
            for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    }

    // Each setter goes to the device and to the model's copy.
    void Transform(ULONG state, ULONG slot, const float* m) {
        D3DDDIARG_SETTRANSFORM a = {state, {}};
        std::memcpy(a.Matrix, m, sizeof a.Matrix);
        ASSERT_EQ(d->Call(kSlotSetTransform, &a), S_OK);
        std::memcpy(ref->transform[slot], m, sizeof a.Matrix);
    }
    void Rs(ULONG state, ULONG value) {
        const D3DDDIARG_RENDERSTATE r = {state, value};
        ASSERT_EQ(d->Call(kSlotSetRenderState, &r), S_OK);
        ref->render_state[state] = value;
    }
    void RsFloat(ULONG state, float value) {
        ULONG bits;
        std::memcpy(&bits, &value, 4);
        Rs(state, bits);
    }
    void Tss(ULONG stage, ULONG state, ULONG value) {
        const D3DDDIARG_TEXTURESTAGESTATE r = {stage, state, value};
        ASSERT_EQ(d->Call(kSlotSetTextureStageState, &r), S_OK);
        ref->stage_state[stage][state] = value;
    }
    void Viewport640x480() {
        const D3DDDIARG_VIEWPORTINFO vp = {0, 0, 640, 480};
        ASSERT_EQ(d->Call(kSlotSetViewport, &vp), S_OK);
        const D3DDDIARG_ZRANGE z = {0.0f, 1.0f};
        ASSERT_EQ(d->Call(kSlotSetZRange, &z), S_OK);
        ref->viewport = {0, 0, 640, 480, 0.0f, 1.0f};
    }
    // A left-handed perspective projection (near 1, far 100) and a view
    // that moves the scene 5 forward.
    void Camera() {
        float proj[16] = {};
        proj[0] = 1.5f, proj[5] = 2.0f, proj[10] = 100.0f / 99.0f, proj[11] = 1.0f, proj[14] = -100.0f / 99.0f;
        Transform(kTsProjection, kHw3DTransformProjection, proj);
        float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 5, 1};
        Transform(kTsView, kHw3DTransformView, view);
        Viewport640x480();
    }
    void Light(ULONG index, const D3DDDI_LIGHT& l) {
        const D3DDDIARG_CREATELIGHT create = {index};
        ASSERT_EQ(d->Call(kSlotCreateLight, &create), S_OK);
        const D3DDDIARG_SETLIGHT data = {index, 2, &l}, enable = {index, 0, nullptr};
        ASSERT_EQ(d->Call(kSlotSetLight, &data), S_OK);
        ASSERT_EQ(d->Call(kSlotSetLight, &enable), S_OK);
        Hw3DLight& h = ref->vp_light[ref->vp_light_count++];
        h.type = l.Type;
        std::memcpy(h.diffuse, l.Diffuse, 16);
        std::memcpy(h.specular, l.Specular, 16);
        std::memcpy(h.ambient, l.Ambient, 16);
        std::memcpy(h.position, l.Position, 12);
        std::memcpy(h.direction, l.Direction, 12);
        h.range = l.Range, h.falloff = l.Falloff, h.theta = l.Theta, h.phi = l.Phi;
        h.attenuation0 = l.Attenuation0, h.attenuation1 = l.Attenuation1, h.attenuation2 = l.Attenuation2;
    }

    // Draws from stream 0 and flushes; the draw packets of the buffer.
    std::vector<nivra_test::DrawPacketInfo> DrawAndFlush(ULONG fvf, const std::vector<float>& vertices, ULONG words,
                                                        ULONG prim, ULONG prims) {
        EXPECT_EQ(d->Call(kSlotSetVertexShaderDecl, FvfHandle(fvf)), S_OK);
        const D3DDDIARG_SETSTREAMSOURCEUM stream = {0, words * 4, vertices.data()};
        EXPECT_EQ(d->Call(kSlotSetStreamSourceUm, &stream), S_OK);
        const ULONG draw[3] = {prim, 0, prims};
        EXPECT_EQ(d->Call(kSlotDrawPrimitive, draw), S_OK);
        EXPECT_EQ(d->Call(kSlotFlush, nullptr), S_OK);
        const auto renders = d->CallsNamed("RenderCb");
        if (renders.empty()) return {};
        const d3d9rt::CallbackCall& render = renders.back();
        EXPECT_EQ(render.result, S_OK);
        std::vector<uint32_t> buffer(render.data.size() / 4);
        std::memcpy(buffer.data(), render.data.data(), buffer.size() * 4);
        decoded = nivra_test::DecodeCommands(buffer).ToString();
        EXPECT_TRUE(dxgk::WaitForFence(device, render.d));
        EXPECT_EQ(plat::ChipEnginesOf(chip)->FaultText(), "");
        return nivra_test::DecodeDrawPackets(buffer);
    }

    // The vertex data of all packets in order.
    static std::vector<uint32_t> Joined(const std::vector<nivra_test::DrawPacketInfo>& packets, ULONG* count) {
        std::vector<uint32_t> out;
        *count = 0;
        for (const auto& p : packets) {
            out.insert(out.end(), p.data.begin(), p.data.end());
            *count += p.count;
        }
        return out;
    }

    std::unique_ptr<Hw3DContext> ref = std::make_unique<Hw3DContext>();
    std::string decoded;
};

struct Screen {
    double x, y, z, rhw;
};

// Row vector times world, view and projection, divide and viewport map.
Screen Reference(const Hw3DContext* hw, const float* p) {
    const float* mats[3] = {hw->transform[kHw3DTransformWorld], hw->transform[kHw3DTransformView],
                            hw->transform[kHw3DTransformProjection]};
    double v[4] = {p[0], p[1], p[2], 1.0};
    for (const float* m : mats) {
        double o[4];
        for (int c = 0; c < 4; ++c) o[c] = v[0] * m[c] + v[1] * m[4 + c] + v[2] * m[8 + c] + v[3] * m[12 + c];
        std::memcpy(v, o, sizeof v);
    }
    const Hw3DViewport& vp = hw->viewport;
    const double xa = 0.5 * v[0] + 0.5 * v[3], ya = 0.5 * v[1] + 0.5 * v[3];
    return {vp.x + vp.width * xa / v[3], (vp.y + vp.height) - vp.height * ya / v[3],
            vp.min_z + (vp.max_z - vp.min_z) * v[2] / v[3], 1.0 / v[3]};
}

void ExpectPosition(const uint32_t* words, const Screen& r) {
    float o[4];
    std::memcpy(o, words, sizeof o);
    EXPECT_NEAR(o[0], r.x, 1e-3);
    EXPECT_NEAR(o[1], r.y, 1e-3);
    EXPECT_NEAR(o[2], r.z, 1e-5);
    EXPECT_NEAR(o[3], r.rhw, 1e-6);
}

// Seven XYZ vertices as a strip of five triangles, all inside the frustum:
// the packets carry them screen-transformed, four words each.
TEST_F(D3dSwVertex, SevenVerticesReachTheChipAtTheReferencePositions) {
    Camera();
    const std::vector<float> v = {0, 0, 0, 1, 1, 0, -1, 0.5f, 2, 0.25f, -0.75f, 1, 2, 2, 3, -2, -1, 0.5f, 0.1f, 0.2f, 0.3f};
    const auto packets = DrawAndFlush(kFvfXyz, v, 3, kPrimTriangleStrip, 5);
    ASSERT_FALSE(packets.empty()) << decoded;
    ULONG count = 0;
    const std::vector<uint32_t> words = Joined(packets, &count);
    ASSERT_EQ(count, 7u) << decoded;
    ASSERT_EQ(words.size(), 7u * 4u) << decoded;
    for (ULONG i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        ExpectPosition(&words[4 * i], Reference(ref.get(), &v[3 * i]));
    }
}

// A lit, fogged, textured cube of 36 vertices (position, normal, one set):
// a turned world, a directional light with a highlight and a point light,
// linear vertex fog and a texture matrix on set 0. Each processed vertex is
// position, diffuse, specular with the fog byte and two coordinates.
TEST_F(D3dSwVertex, ALitFoggedTexturedCubeReachesTheChipWithTheModelsOutputs) {
    Camera();
    const float n[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    std::vector<vpref::Vertex> vs;
    std::vector<float> data;
    for (const auto& f : n) {
        const int a = f[0] != 0 ? 1 : 0, b = f[2] != 0 ? 1 : 2;
        const float corner[6][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, -1}, {1, 1}, {-1, 1}};
        for (const auto& c : corner) {
            vpref::Vertex v;
            float p[3] = {0.5f * f[0], 0.5f * f[1], 0.5f * f[2]};
            p[a] = 0.5f * c[0];
            p[b] = 0.5f * c[1];
            v.position = {p[0], p[1], p[2]};
            v.normal = {f[0], f[1], f[2]};
            v.tex[0] = 0.5 + 0.5 * c[0];
            v.tex[1] = 0.5 - 0.5 * c[1];
            vs.push_back(v);
            data.insert(data.end(), {p[0], p[1], p[2], f[0], f[1], f[2], float(v.tex[0]), float(v.tex[1])});
        }
    }
    const float cs = std::cos(0.6f), sn = std::sin(0.6f);
    const float turn[16] = {cs, 0, -sn, 0, 0, 1, 0, 0, sn, 0, cs, 0, 0, 0, 0, 1};
    Transform(kTsWorld, kHw3DTransformWorld, turn);
    // (u, v, 1, 0) times the matrix: the third row shifts.
    float tex[16] = {2, 0, 0, 0, 0, 0.5f, 0, 0, 0.25f, 0, 1, 0, 0, 0, 0, 1};
    Transform(kTsTexture0, 0, tex);
    Tss(0, 11, 0);  // coordinate index: set 0
    Tss(0, 24, 2);  // two transformed components
    D3DDDIARG_SETMATERIAL mat = {{0.8f, 0.7f, 0.6f, 1.0f, 0.3f, 0.3f, 0.3f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.05f,
                                  0.0f, 0.1f, 0.0f, 20.0f}};
    ASSERT_EQ(d->Call(kSlotSetMaterial, &mat), S_OK);
    std::memcpy(ref->material, mat.Value, sizeof mat.Value);
    D3DDDI_LIGHT sun = {};
    sun.Type = 3;
    const float white[4] = {1, 1, 1, 1}, dim[4] = {0.2f, 0.2f, 0.2f, 1}, warm[4] = {0.6f, 0.3f, 0.1f, 1};
    std::memcpy(sun.Diffuse, white, 16);
    std::memcpy(sun.Specular, white, 16);
    std::memcpy(sun.Ambient, dim, 16);
    const float dir[3] = {-0.3f, -0.5f, 1.0f};
    std::memcpy(sun.Direction, dir, 12);
    Light(0, sun);
    D3DDDI_LIGHT lamp = {};
    lamp.Type = 1;
    std::memcpy(lamp.Diffuse, warm, 16);
    std::memcpy(lamp.Specular, warm, 16);
    const float at[3] = {1.5f, 1.0f, -2.0f};
    std::memcpy(lamp.Position, at, 12);
    lamp.Range = 10.0f;
    lamp.Attenuation0 = 0.5f, lamp.Attenuation1 = 0.2f;
    Light(1, lamp);
    Rs(22, 1);            // no culling: all twelve triangles
    Rs(137, 1);           // lighting
    Rs(29, 1);            // specular
    Rs(139, 0x00202020);  // ambient
    Rs(141, 1);           // colour vertex (no vertex colours: the material)
    Rs(142, 1);           // local viewer
    Rs(143, 0);           // no normalisation
    Rs(145, 1), Rs(146, 2), Rs(147, 0), Rs(148, 0);
    Rs(28, 1);            // fog
    Rs(35, 0);            // no table fog
    Rs(140, 3);           // linear vertex fog
    Rs(48, 0);            // depth, not range
    RsFloat(36, 4.0f);
    RsFloat(37, 6.0f);

    const auto packets = DrawAndFlush(kFvfXyzNormalTex1, data, 8, kPrimTriangleList, 12);
    ASSERT_FALSE(packets.empty()) << decoded;
    ULONG count = 0;
    const std::vector<uint32_t> words = Joined(packets, &count);
    ASSERT_EQ(count, 36u) << decoded;
    ASSERT_EQ(words.size(), 36u * 8u) << decoded;
    for (size_t i = 0; i < vs.size(); ++i) {
        SCOPED_TRACE(i);
        const uint32_t* w = &words[8 * i];
        const float p[3] = {float(vs[i].position.x), float(vs[i].position.y), float(vs[i].position.z)};
        ExpectPosition(w, Reference(ref.get(), p));
        const vpref::Eye eye = vpref::EyeSpace(ref.get(), vs[i], vpref::Blend::kNone, 0);
        const vpref::Lit lit = vpref::Light(ref.get(), vs[i], eye);
        int b[3];
        vpref::Bytes(lit.diffuse, b);
        EXPECT_NEAR(int((w[4] >> 16) & 0xFF), b[0], 1);
        EXPECT_NEAR(int((w[4] >> 8) & 0xFF), b[1], 1);
        EXPECT_NEAR(int(w[4] & 0xFF), b[2], 1);
        EXPECT_EQ(w[4] >> 24, 0xFFu);
        vpref::Bytes(lit.specular, b);
        EXPECT_NEAR(int((w[5] >> 16) & 0xFF), b[0], 1);
        EXPECT_NEAR(int((w[5] >> 8) & 0xFF), b[1], 1);
        EXPECT_NEAR(int(w[5] & 0xFF), b[2], 1);
        EXPECT_NEAR(int(w[5] >> 24), vpref::FogByte(vpref::Fog(ref.get(), eye)), 1);
        double t[4];
        ASSERT_EQ(vpref::TexCoords(ref.get(), 0, vs[i], eye, t), 2);
        float uv[2];
        std::memcpy(uv, &w[6], 8);
        EXPECT_NEAR(uv[0], t[0], 1e-6);
        EXPECT_NEAR(uv[1], t[1], 1e-6);
    }
}

}  // namespace
