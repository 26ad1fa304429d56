// Untransformed draws through the draw entry points: the dispatcher runs the
// software vertex pipeline and the per-primitive writer reads stream 0 at the
// processed vertices, which hold the reference's screen positions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "layer/vertexpipe/vp_pipeline.h"
#include "tests/layer/draw/draw_fixture.h"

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

}  // namespace
