// A current context with a real clip stage over a 640x480 drawable, the
// viewport over all of it and depth range [0, 1]; draws are described as
// the draw functions leave them and prepared as the back end prepares them.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "OpenGLCore/core/gl_state_enums.h"
#include "OpenGLCore/softrast/clip_clippers.h"
#include "OpenGLCore/softrast/clip_tests.h"
#include "OpenGLCore/vertex/gl_vertex_state.h"
#include "tests/support/gl_clip_batch.h"
#include "tools/gl_host/gl_recording_backend.h"

namespace nivra_test {

constexpr uint32_t kRgba = kVtxColor0;  // one packed colour

class ClipStageTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(t.ctx, nullptr);
        ASSERT_EQ(__glCreateContextClipStage(ctx()), 1);
        s = ctx()->clip_stage;
        SetViewport(0, 0, 640, 480, 0.0f, 1.0f);
    }
    void TearDown() override {
        recorder.reset();
        __glDestroyContextClipStage(ctx());
    }
    GlContext* ctx() { return t.ctx; }
    void SetViewport(int x, int y, int w, int h, float n, float f) {
        int32_t* v = ctx()->state.viewport;
        v[0] = x, v[1] = y, v[2] = w, v[3] = h;
        ctx()->state.raster.depth_near = n;
        ctx()->state.raster.depth_far = f;
        __glComputeViewportXform(ctx(), s);
        s->viewportChanged = 1;
    }
    // The draw as the draw functions describe it, then the back end's
    // preparation: `indices` 32-bit (empty: not indexed).
    void Prepare(ClipBatchBuilder& b, uint32_t mode, uint32_t room, const std::vector<uint32_t>& idx = {},
                 uint32_t kind = kDrawImmediate, uint32_t first = 0) {
        indices = idx;
        b.Build(ctx(), room);
        GlDrawDescription& d = Vtx(ctx()).draw;
        d.primitive = mode;
        d.kind = kind;
        d.first_vertex = first;
        d.vertex_count = first + b.Count();
        d.index_count = uint32_t(indices.size());
        d.index_type = indices.empty() ? 0 : 0x1405;
        d.index_pointer = indices.empty() ? nullptr : indices.data();
        d.index_offset = 0;
        d.edge_flags = edges.empty() ? nullptr : edges.data();
        __glClipStagePrepare(ctx(), s);
        if (!recorder) recorder = std::make_unique<ClipHandBackRecorder>(&ctx()->be);
    }
    // Runs the cell of the back end's primitive table.
    void RunCell(uint32_t row, uint32_t mode) { __glClipTestTable[row - kClipTestFirstRow][mode](&ctx()->be); }
    static ClipInputVertex At(float x, float y, float z, float w = 1, uint32_t color = 0xFFFFFFFF) {
        ClipInputVertex v;
        v.clip[0] = x, v.clip[1] = y, v.clip[2] = z, v.clip[3] = w;
        v.color0 = color;
        return v;
    }
    static ClipInputVertex Coded(uint32_t code) {
        ClipInputVertex v = At(0, 0, 0);
        v.code = code;
        return v;
    }

    GlRecordingBackEnd backend;
    GlTestContext t;
    ClipStageState* s = nullptr;
    std::vector<uint32_t> indices;
    std::vector<uint8_t> edges;
    std::unique_ptr<ClipHandBackRecorder> recorder;
};

}  // namespace nivra_test
