// The pipeline test fixture: a 3D context with a perspective projection,
// a draw helper and the double-precision reference transform.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "layer/core/hw3d_context.h"
#include "layer/core/layer_context.h"
#include "layer/core/mem_alloc.h"
#include "layer/draw/draw_ops.h"
#include "layer/draw/draw_scratch.h"
#include "layer/vertexpipe/vp_pipeline.h"
#include "tools/layer_host/fake_host.h"

namespace {

// Builds a Hw3DContext by hand around a zeroed pipeline block, runs user-pointer draws through
// VpRunDraw and recomputes the expected screen vertex in doubles. SetUp fills transforms, viewport
// and render states before BuildVertexPipeline reads the context. A test then calls Draw, and Out
// and ExpectNear look at the record that the latest Draw left in d.
constexpr ULONG kFvfXyz = 0x2;
constexpr ULONG kFvfXyzB1 = 0x6, kFvfXyzB4 = 0xC;

void Identity(float* m) {
    for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

// A left-handed perspective projection (near 1, far 100).
void Perspective(float* m) {
    std::memset(m, 0, 64);
    const float zn = 1.0f, zf = 100.0f;
    m[0] = 1.5f;
    m[5] = 2.0f;
    // View depth z becomes (z * 100 - 100) / 99 with w = z, so after the divide z = 1 gives 0 and
    // z = 100 gives 1.
    m[10] = zf / (zf - zn);
    m[11] = 1.0f;
    m[14] = -zn * zf / (zf - zn);
}

struct Ref {
    double x, y, z, rhw;
};

struct PipelineFixture : ::testing::Test {
    LayerContext ctx{};
    Hw3DContext* hw = new Hw3DContext{};
    void* block = nullptr;
    DrawOps* ops = new DrawOps{};
    VpDraw d{};
    ~PipelineFixture() override { delete ops; }

    void SetUp() override {
        fake::Reset();
        ctx.draw_ops = ops;
        block = std::aligned_alloc(16, kVpPipelineBytes);
        std::memset(block, 0, kVpPipelineBytes);
        hw->pipeline = static_cast<VpPipeline*>(block);
        hw->layer = &ctx;
        hw->generation = 4;
        ctx.current_3d = hw;
        for (ULONG i = 0; i < kHw3DTransforms; ++i) Identity(hw->transform[i]);
        Perspective(hw->transform[kHw3DTransformProjection]);
        // Vectors are rows, so element 14 is the z translation: a vertex at z = 0 lands at depth
        // 5, between the near and far planes.
        hw->transform[kHw3DTransformView][14] = 5.0f;  // move the scene forward
        hw->viewport = {0, 0, 640, 480, 0.0f, 1.0f};
        hw->vp_dirty = kHw3DVpDirtyAll;
        hw->render_state[136] = 1;  // clipping
        // memcpy stores the float's bit pattern; assigning to an integer state would convert the
        // value instead.
        float one = 1.0f, big = 64.0f;
        std::memcpy(&hw->render_state[154], &one, 4);
        std::memcpy(&hw->render_state[155], &one, 4);
        std::memcpy(&hw->render_state[166], &big, 4);
        std::memcpy(&hw->render_state[158], &one, 4);
        hw->stream[0].stride = 12;
        BuildVertexPipeline(hw, 0);
    }
    void TearDown() override {
        // The pipeline lives inside block, so it must be forgotten before block is freed.
        VpForgetPipeline(hw->pipeline);
        if (hw->draw.viewport_block) std::free(hw->draw.viewport_block);
        std::free(block);
        delete hw;
        HostFree(ops->scratch_block);
        HostFree(ops->vertex_block);
        *ops = DrawOps{};
    }
    VpPipeline* P() { return hw->pipeline; }

    ULONG Draw(const void* vertices, ULONG count, ULONG fvf, ULONG stride, ULONG flags = 0, ULONG prim = 4) {
        hw->vp_decl.input_format = fvf;
        hw->stream[0].stride = stride;
        // Starts from an empty record so that no output pointer or stride survives from the
        // previous draw.
        d = VpDraw{};
        d.primitive_type = prim;
        d.user_vertices = vertices;
        d.vertex_count = count;
        d.flags = flags;
        return VpRunDraw(&ctx, &d);
    }
    // Call after SetUp and before Draw; TearDown frees the block.
    void EnableGuardBandBlock() {
        hw->draw.viewport_block = static_cast<VpViewportBlock*>(std::calloc(1, sizeof(VpViewportBlock)));
        VpInitGuardBand(hw);
        hw->vp_dirty |= kHw3DVpDirtyViewport;
    }
    // v must be below the vertex count of the last draw; the stride is in bytes.
    const float* Out(ULONG v) const {
        return reinterpret_cast<const float*>(static_cast<const UCHAR*>(d.out_buffer) + size_t{v} * d.out_stride_bytes);
    }

    // The reference transform: row vector times world, view, projection,
    // the clip adjustment, divide and viewport map in double precision.
    Ref Reference(const float* pos, const float* world = nullptr) const {
        // With the fixture's matrices, position (0, 0, 0) reaches w = 5 and comes out as x = 320,
        // y = 240, z = 400/495 (about 0.808), rhw = 0.2.
        const float* mats[3] = {world ? world : hw->transform[kHw3DTransformWorld], hw->transform[kHw3DTransformView],
                                hw->transform[kHw3DTransformProjection]};
        double v[4] = {pos[0], pos[1], pos[2], 1.0};
        for (const float* m : mats) {
            double o[4];
            for (int c = 0; c < 4; ++c) o[c] = v[0] * m[c] + v[1] * m[4 + c] + v[2] * m[8 + c] + v[3] * m[12 + c];
            // Each output component reads all four old ones, so v is replaced only once o is
            // complete.
            std::memcpy(v, o, sizeof v);
        }
        // Moves x and y from -w..w to 0..w; the map below then flips y, so ya = w is the
        // viewport's top edge.
        const double xa = 0.5 * v[0] + 0.5 * v[3], ya = 0.5 * v[1] + 0.5 * v[3];
        const Hw3DViewport& vp = hw->viewport;
        return {vp.x + vp.width * xa / v[3], (vp.y + vp.height) - vp.height * ya / v[3],
                vp.min_z + (vp.max_z - vp.min_z) * v[2] / v[3], 1.0 / v[3]};
    }
    // Tolerances follow the scale of each value: x and y are in pixels, while depth and rhw are
    // small fractions and need tighter bounds.
    void ExpectNear(ULONG v, const Ref& r) const {
        const float* o = Out(v);
        EXPECT_NEAR(o[0], r.x, 1e-3) << "vertex " << v;
        EXPECT_NEAR(o[1], r.y, 1e-3) << "vertex " << v;
        EXPECT_NEAR(o[2], r.z, 1e-5) << "vertex " << v;
        EXPECT_NEAR(o[3], r.rhw, 1e-6) << "vertex " << v;
    }
};

}  // namespace
