// Untransformed draws through the draw entry points: the dispatcher runs the
// software vertex pipeline and the per-primitive writer reads stream 0 at the
// processed vertices, which hold the reference's screen positions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "layer/vertexpipe/vp_pipeline.h"
#include "tests/layer/draw/draw_fixture.h"
#include "tools/vertexpipe_reference/vp_light_reference.h"

namespace {

using drawtest::DrawTest;
using drawtest::Rec;

class VpDrawPathTest : public DrawTest {
protected:
    void SetUp() override {
        DrawTest::SetUp();
        Open();
        block_ = std::aligned_alloc(16, kVpPipelineBytes);
        std::memset(block_, 0, kVpPipelineBytes);
        hw_->pipeline = static_cast<VpPipeline*>(block_);
        for (auto& m : hw_->transform)
            for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
        float* proj = hw_->transform[kHw3DTransformProjection];
        proj[0] = 1.5f, proj[5] = 2.0f, proj[10] = 100.0f / 99.0f, proj[11] = 1.0f, proj[14] = -100.0f / 99.0f;
        proj[15] = 0.0f;
        hw_->transform[kHw3DTransformView][14] = 5.0f;
        hw_->viewport = {0, 0, 640, 480, 0.0f, 1.0f};
        hw_->vp_dirty = kHw3DVpDirtyAll;
        BuildVertexPipeline(hw_.get(), 0);
        stages_.RunPipeline = RunSoftwareVertexPipeline;
        // Nine XYZ vertices at offset 4 of a vertex buffer, the layout of the format.
        for (int i = 0; i < 9; ++i) {
            const float v[3] = {0.1f * static_cast<float>(i) - 0.4f, 0.05f * static_cast<float>(i), 0.25f * static_cast<float>(i)};
            std::memcpy(vertices_ + 4 + 12 * i, v, sizeof v);
        }
        buffers_[0].data = vertices_;
        buffers_[0].size_bytes = 4 + 12 * 9;
        BindStream(0, &buffers_[0], 12, 4 + 12 * 9);
        UseLayout(1, 12, drawtest::kFvfXyz);
        layout_.flags = kLayoutDecoded;
        layout_.element_count = 1;
        layout_.element[0] = {};
        layout_.element[0].usage = kUsagePosition;
        layout_.element[0].size = 12;
        UseFormat(drawtest::kFvfXyz);
    }
    void TearDown() override {
        VpForgetPipeline(hw_->pipeline);
        hw_->pipeline = nullptr;
        std::free(block_);
        DrawTest::TearDown();
    }
    void* block_ = nullptr;
};

TEST_F(VpDrawPathTest, TheWriterDrawsTheProcessedVertices) {
    DrawRequest r = {};
    r.primitive_count = 3;  // a triangle list of nine vertices
    DrawPrimitive(ctx_, 4, &r);
    const Hw3DStreamRecord& s0 = Rec().stream0;
    ASSERT_EQ(s0.stride, 16u);
    ASSERT_NE(s0.address, 0u);
    const auto* out = reinterpret_cast<const float*>(static_cast<uintptr_t>(s0.address));
    for (int i = 0; i < 9; ++i) {
        float p[3];
        std::memcpy(p, vertices_ + 4 + 12 * i, sizeof p);
        const double w = p[2] + 5.0;
        const double x = 0.5 * (1.5 * p[0]) + 0.5 * w, y = 0.5 * (2.0 * p[1]) + 0.5 * w;
        const double z = (100.0 / 99.0) * (p[2] + 5.0) - 100.0 / 99.0;
        EXPECT_NEAR(out[4 * i], 640.0 * x / w, 1e-3) << i;
        EXPECT_NEAR(out[4 * i + 1], 480.0 - 480.0 * y / w, 1e-3) << i;
        EXPECT_NEAR(out[4 * i + 2], z / w, 1e-5) << i;
        EXPECT_NEAR(out[4 * i + 3], 1.0 / w, 1e-6) << i;
    }
    // Stream 0 is the application's again after the draw.
    EXPECT_EQ(hw_->stream[0].stride, 12u);
    EXPECT_EQ(hw_->stream_buffer[0], &buffers_[0]);
}

// An indexed draw whose smallest index is 3, through the pipeline and the
// software assembly: the processed vertices and their clip words start at
// the smallest index, so the triangle with a vertex behind the near plane
// is cut and the other goes on as indices.
TEST_F(VpDrawPathTest, AnIndexedDrawAboveIndexZeroIsClippedByItsOwnWords) {
    for (ULONG g = 0; g < kAsmGroupCount; ++g) stages_.Assemble[g] = DrawDefaultStages()->Assemble[g];
    // The viewport block a clip-stage draw made before.
    void* block = nullptr;
    ASSERT_EQ(HostAllocTagged(kVpViewportBlockBytes, kDrawViewportTag, &block), kLayerOk);
    hw_->draw.viewport_block = static_cast<VpViewportBlock*>(block);
    VpInitGuardBand(hw_.get());
    Rec().path_flags = kDrawPathClipStage | kDrawPathSwAssembly;
    // Vertices 0-2 far outside the band (unused); 3-5 and 6-8 in front,
    // but vertex 7 behind the near plane (w 0.5).
    for (int i = 0; i < 9; ++i) {
        const float z = i == 7 ? -4.5f : 0.0f;
        const float v[3] = {i < 3 ? 50.0f : 0.1f * static_cast<float>(i % 3), 0.05f * static_cast<float>(i), z};
        std::memcpy(vertices_ + 4 + 12 * i, v, sizeof v);
    }
    static const USHORT kIndices[6] = {3, 4, 5, 6, 7, 8};
    hw_->index_buffer = nullptr;
    hw_->index = {};
    hw_->index.stride = 2;
    hw_->index.address = reinterpret_cast<uintptr_t>(kIndices);
    hw_->index.size = sizeof kIndices;
    DrawIndexedRequest r = {};
    r.min_index = 3;
    r.vertex_count = 6;
    r.primitive_count = 2;
    r.edge_flags = kDrawNoEdgeFlags;
    DrawIndexedPrimitive(ctx_, kPrimTriangleList, &r);

    ASSERT_EQ(Rec().drawn.size(), 2u) << Log();
    EXPECT_EQ(Rec().drawn[0].slot, 8u);
    EXPECT_EQ(Rec().drawn[0].indices, (std::vector<ULONG>{3, 4, 5}));
    const drawtest::Drawn& cut = Rec().drawn[1];
    ASSERT_EQ(cut.slot, 2u);
    ASSERT_EQ(cut.prims, 2u);  // one vertex behind: two triangles
    ASSERT_EQ(cut.vertices.size(), 6u * 16u);
    auto screen = [&](int i, float* out) {
        float p[3];
        std::memcpy(p, vertices_ + 4 + 12 * i, sizeof p);
        const double w = p[2] + 5.0;
        out[0] = static_cast<float>(640.0 * (0.5 * (1.5 * p[0]) + 0.5 * w) / w);
        out[1] = static_cast<float>(480.0 - 480.0 * (0.5 * (2.0 * p[1]) + 0.5 * w) / w);
    };
    // 6, I(7 towards 6), I(7 towards 8); 6, I(7 towards 8), 8.
    float want6[2], want8[2], got[4];
    screen(6, want6);
    screen(8, want8);
    const uint8_t* out = cut.vertices.data();
    for (int k : {0, 3, 5}) {
        SCOPED_TRACE(k);
        std::memcpy(got, out + 16 * k, sizeof got);
        const float* want = k == 5 ? want8 : want6;
        EXPECT_NEAR(got[0], want[0], 1e-3);
        EXPECT_NEAR(got[1], want[1], 1e-3);
        EXPECT_GT(got[2], 0.0f);
    }
    for (int k : {1, 2, 4}) {
        std::memcpy(got, out + 16 * k, sizeof got);
        EXPECT_EQ(got[2], 0.0f) << k;  // made on the near plane
    }
}

// A lit, fogged, textured cube: 36 vertices of position, normal and one
// coordinate set through the draw entry point; the processed vertices the
// writer reads carry the model's colours, fog bytes and coordinates.
TEST_F(VpDrawPathTest, ALitFoggedTexturedCubeCarriesTheModelsOutputs) {
    const float n[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    std::vector<vpref::Vertex> vs;
    for (const auto& f : n) {
        // Two axes across the face, corners in the order of two triangles.
        const int a = f[0] != 0 ? 1 : 0, b = f[2] != 0 ? 1 : 2;
        const float corner[6][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, -1}, {1, 1}, {-1, 1}};
        for (const auto& c : corner) {
            vpref::Vertex v;
            double p[3] = {0.5 * f[0], 0.5 * f[1], 0.5 * f[2]};
            p[a] = 0.5 * c[0];
            p[b] = 0.5 * c[1];
            v.position = {p[0], p[1], p[2]};
            v.normal = {f[0], f[1], f[2]};
            v.tex[0] = 0.5 + 0.5 * c[0];
            v.tex[1] = 0.5 - 0.5 * c[1];
            vs.push_back(v);
        }
    }
    alignas(16) static float data[36 * 8];
    for (size_t i = 0; i < vs.size(); ++i) {
        const vpref::Vertex& v = vs[i];
        const float w[8] = {float(v.position.x), float(v.position.y), float(v.position.z), float(v.normal.x),
                            float(v.normal.y),   float(v.normal.z),   float(v.tex[0]),     float(v.tex[1])};
        std::memcpy(&data[8 * i], w, sizeof w);
    }
    buffers_[0].data = data;
    buffers_[0].size_bytes = sizeof data;
    hw_->stream[0] = {};
    BindStream(0, &buffers_[0], 32, sizeof data);
    hw_->stream[0].offset = 0;
    constexpr ULONG kFvf = 0x112;  // XYZ, normal, one set
    UseLayout(1, 32, kFvf);
    layout_.flags = kLayoutDecoded;
    layout_.element_count = 3;
    layout_.element[0] = {};
    layout_.element[0].usage = kUsagePosition;
    layout_.element[1] = {};
    layout_.element[1].usage = kUsageNormal;
    layout_.element[1].offset = 12;
    layout_.element[2] = {};
    layout_.element[2].usage = kUsageTexCoord;
    layout_.element[2].offset = 24;
    UseFormat(kFvf);

    // A turned world, one directional light with a highlight, linear fog and
    // a texture matrix that scales and shifts set 0.
    float* world = hw_->transform[kHw3DTransformWorld];
    const float c = std::cos(0.6f), s = std::sin(0.6f);
    const float turn[16] = {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1};
    std::memcpy(world, turn, sizeof turn);
    float* tex = hw_->transform[0];
    tex[0] = 2.0f, tex[5] = 0.5f, tex[8] = 0.25f;  // (u, v, 1, 0): the third row shifts
    hw_->stage_state[0][11] = 0;
    hw_->stage_state[0][24] = 2;
    const float mat[17] = {0.8f, 0.7f, 0.6f, 1.0f, 0.3f, 0.3f, 0.3f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f,
                           0.05f, 0.0f, 0.1f, 0.0f, 20.0f};
    std::memcpy(hw_->material, mat, sizeof mat);
    Hw3DLight& l = hw_->vp_light[0];
    l = {};
    l.type = 3;
    const float white[4] = {1, 1, 1, 1}, dim[4] = {0.2f, 0.2f, 0.2f, 1};
    std::memcpy(l.diffuse, white, 16);
    std::memcpy(l.specular, white, 16);
    std::memcpy(l.ambient, dim, 16);
    const float dir[3] = {-0.3f, -0.5f, 1.0f};
    std::memcpy(l.direction, dir, 12);
    hw_->vp_light_count = 1;
    ULONG* rs = hw_->render_state;
    rs[137] = 1;           // lighting
    rs[29] = 1;            // specular
    rs[139] = 0x00202020;  // ambient
    rs[28] = 1;            // fog
    rs[140] = 3;           // linear vertex fog
    const float start = 4.0f, end = 6.0f;
    std::memcpy(&rs[36], &start, 4);
    std::memcpy(&rs[37], &end, 4);
    hw_->vp_dirty = kHw3DVpDirtyAll;

    DrawRequest r = {};
    r.primitive_count = 12;
    DrawPrimitive(ctx_, 4, &r);
    const Hw3DStreamRecord& s0 = Rec().stream0;
    ASSERT_EQ(s0.stride, 32u);  // position, diffuse, specular with fog, two floats
    const auto* out = reinterpret_cast<const UCHAR*>(static_cast<uintptr_t>(s0.address));
    ASSERT_NE(out, nullptr);
    for (size_t i = 0; i < vs.size(); ++i) {
        SCOPED_TRACE(i);
        const vpref::Eye eye = vpref::EyeSpace(hw_.get(), vs[i], vpref::Blend::kNone, 0);
        const vpref::Lit lit = vpref::Light(hw_.get(), vs[i], eye);
        ULONG words[4];
        std::memcpy(words, out + 32 * i + 16, 16);
        int b[3];
        vpref::Bytes(lit.diffuse, b);
        EXPECT_NEAR(int((words[0] >> 16) & 0xFF), b[0], 1);
        EXPECT_NEAR(int((words[0] >> 8) & 0xFF), b[1], 1);
        EXPECT_NEAR(int(words[0] & 0xFF), b[2], 1);
        EXPECT_EQ(words[0] >> 24, 0xFFu);
        vpref::Bytes(lit.specular, b);
        EXPECT_NEAR(int((words[1] >> 16) & 0xFF), b[0], 1);
        EXPECT_NEAR(int(words[1] & 0xFF), b[2], 1);
        EXPECT_NEAR(int(words[1] >> 24), vpref::FogByte(vpref::Fog(hw_.get(), eye)), 1);
        double t[4];
        ASSERT_EQ(vpref::TexCoords(hw_.get(), 0, vs[i], eye, t), 2);
        float uv[2];
        std::memcpy(uv, &words[2], 8);
        EXPECT_NEAR(uv[0], t[0], 1e-6);
        EXPECT_NEAR(uv[1], t[1], 1e-6);
    }
}

}  // namespace
