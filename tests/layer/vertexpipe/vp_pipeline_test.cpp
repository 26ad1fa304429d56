// The software vertex pipeline end to end against a double-precision
// per-vertex reference, with rejection, outcodes, blending, validation and
// bad input.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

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
#include "platform/base/fault.h"
#include "tools/layer_host/fake_host.h"

#include "tests/layer/vertexpipe/vp_test_fixture.h"

namespace {

std::vector<float> SevenVertices() {
    return {0, 0, 0, 1, 1, 0, -1, 0.5f, 2, 0.25f, -0.75f, 1, 2, 2, 3, -2, -1, 0.5f, 0.1f, 0.2f, 0.3f};
}

TEST_F(PipelineFixture, SevenVerticesMatchTheReferenceWithTheFirstAtSlotFour) {
    const std::vector<float> v = SevenVertices();
    ASSERT_EQ(Draw(v.data(), 7, kFvfXyz, 12), kVpDrawReady);
    EXPECT_EQ(d.out_format, 0x4u);
    EXPECT_EQ(d.out_stride_bytes, 16u);
    EXPECT_EQ(d.out_size_words, 12u * 4u);  // 7 rounded up to whole batches plus one
    for (ULONG i = 0; i < 7; ++i) ExpectNear(i, Reference(&v[3 * i]));
    // The scratch block starts four vertex slots before vertex 0.
    EXPECT_EQ(static_cast<const UCHAR*>(d.out_buffer) - 4 * 16, static_cast<const UCHAR*>(ops->vertex_scratch));
}

TEST_F(PipelineFixture, TheDrawPathsRecordCarriesTheOutputsAndTheClipFlag) {
    EnableGuardBandBlock();
    std::vector<float> v = SevenVertices();
    SwDrawRecord r{};
    r.primitive_type = 4;
    r.vertices = v.data();
    r.vertex_count = 7;
    r.path_flags = kDrawPathClipStage;
    hw->vp_decl.input_format = kFvfXyz;
    ASSERT_EQ(RunSoftwareVertexPipeline(&ctx, &r), kVpProcessed);
    EXPECT_EQ(r.output_decl, 0x4u);
    EXPECT_EQ(r.output_stride, 16u);
    EXPECT_EQ(r.output_size, 8u * 16u);  // from vertex 0 to the end of the 12 slots
    const float* first = static_cast<const float*>(r.output);
    const Ref ref = Reference(&v[0]);
    EXPECT_NEAR(first[0], ref.x, 1e-3);
    EXPECT_EQ(r.assemble, 0u);  // every vertex inside the viewport
    v[3] = 400.0f;              // vertex 1 far outside the band
    r.assemble = 0;
    ASSERT_EQ(RunSoftwareVertexPipeline(&ctx, &r), kVpProcessed);
    EXPECT_EQ(r.assemble, 1u);
    EXPECT_NE(DrawScratch(&ctx)[1] & 0xF000u, 0u);
}

TEST_F(PipelineFixture, FetchReadsNothingPastTheStream) {
    // Seven vertices that end exactly at an inaccessible page.
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    auto* map = static_cast<UCHAR*>(mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(map, MAP_FAILED);
    ASSERT_EQ(mprotect(map + page, page, PROT_NONE), 0);
    const std::vector<float> v = SevenVertices();
    UCHAR* at = map + page - v.size() * 4;
    std::memcpy(at, v.data(), v.size() * 4);
    for (ULONG flags : {0u, kSwDrawDeferredOutput, kSwDrawGuardBand}) {
        SCOPED_TRACE(flags);
        if (flags == kSwDrawGuardBand && !hw->draw.viewport_block) {
            // A block made after the viewport's change was taken: it is set all the same.
            EnableGuardBandBlock();
            hw->vp_dirty &= ~kHw3DVpDirtyViewport;
        }
        ASSERT_EQ(Draw(at, 7, kFvfXyz, 12, flags), kVpDrawReady);
        for (ULONG i = 0; i < 7; ++i) ExpectNear(i, Reference(&v[3 * i]));
    }
    munmap(map, 2 * page);
}

TEST_F(PipelineFixture, AllLeftOfTheViewportIsNothingToDrawInBothLoops) {
    std::vector<float> v;
    for (int i = 0; i < 9; ++i) v.insert(v.end(), {-50.0f - i, 0.0f, 1.0f});
    EXPECT_EQ(Draw(v.data(), 9, kFvfXyz, 12), kVpNothingToDraw);                          // two-pass
    EXPECT_EQ(Draw(v.data(), 9, kFvfXyz, 12, kSwDrawDeferredOutput), kVpNothingToDraw);  // single pass
    EXPECT_EQ(Draw(v.data(), 8, kFvfXyz, 12, kSwDrawDeferredOutput), kVpNothingToDraw);  // no remainder
    // Points left of the viewport are drawn (only near and far count for points).
    EXPECT_EQ(Draw(v.data(), 9, kFvfXyz, 12, 0, 1), kVpDrawReady);
    std::vector<float> far;
    for (int i = 0; i < 6; ++i) far.insert(far.end(), {0.0f, 0.0f, 500.0f});
    EXPECT_EQ(Draw(far.data(), 6, kFvfXyz, 12, 0, 1), kVpNothingToDraw);
    // Without clipping nothing is rejected.
    hw->render_state[136] = 0;
    EXPECT_EQ(Draw(v.data(), 9, kFvfXyz, 12), kVpDrawReady);
}

TEST_F(PipelineFixture, TwoPassRedoesOnlyTheBatchesBeforeTheFirstVisible) {
    std::vector<float> v;
    for (int i = 0; i < 40; ++i) {
        const bool visible = i >= 20 && i < 24;  // batch 5
        v.insert(v.end(), {visible ? 0.1f : -80.0f, 0.0f, 1.0f});
    }
    ASSERT_EQ(Draw(v.data(), 40, kFvfXyz, 12), kVpDrawReady);
    EXPECT_EQ(P()->redoBatches, 6u);
    for (ULONG i = 0; i < 40; ++i) ExpectNear(i, Reference(&v[3 * i]));
}

TEST_F(PipelineFixture, EachUserPlaneSetsItsOwnBit) {
    EnableGuardBandBlock();
    hw->render_state[136] = 0;
    const float v[12] = {0, 0, 0, 0.1f, 0, 0, 0, 0.1f, 0, 0, 0, 0.2f};
    for (ULONG k = 0; k < 6; ++k) {
        SCOPED_TRACE(k);
        hw->render_state[152] = 1u << k;
        const float plane[4] = {-1, 0, 0, 0.05f};  // x < 0.05 inside: vertex 1 outside
        std::memcpy(hw->clip_plane[k], plane, sizeof plane);
        ASSERT_EQ(Draw(v, 4, kFvfXyz, 12, kSwDrawGuardBand), kVpDrawReady);
        const ULONG* codes = DrawScratch(&ctx);
        EXPECT_EQ(codes[0], 0u);
        EXPECT_EQ(codes[1], 0x40u << k);
        std::memset(hw->clip_plane[k], 0, sizeof plane);
    }
}

TEST_F(PipelineFixture, UserPlanesAndGuardBandBitsInTheOutcodeArray) {
    EnableGuardBandBlock();
    hw->render_state[136] = 0;
    hw->render_state[152] = 0x3F;  // six user planes
    for (ULONG k = 0; k < 6; ++k) {
        const float plane[4] = {0, 0, 0, k == 2 ? -1.0f : 1.0f};  // plane 2 cuts everything
        std::memcpy(hw->clip_plane[k], plane, sizeof plane);
    }
    // Vertex 0 inside, vertex 1 right of the viewport inside the band, vertex 2 far right beyond it.
    const float v[12] = {0, 0, 0, 4.0f, 0, 0, 500, 0, 0, 0, 0.2f, 0};
    ASSERT_EQ(Draw(v, 4, kFvfXyz, 12, kSwDrawGuardBand), kVpDrawReady);
    const ULONG* codes = DrawScratch(&ctx);
    EXPECT_EQ(codes[0], 0x40u << 2);
    EXPECT_EQ(codes[1], (0x40u << 2) | 0x2u);
    EXPECT_EQ(codes[2] & 0xF000u, 0x2000u);
    EXPECT_EQ(d.clip_or & 0x2002u, 0x2002u);
}

TEST_F(PipelineFixture, BlendWeightGivesTheWeightedMatrixSum) {
    BuildVertexPipeline(hw, 0x10);  // clip-space output
    hw->render_state[151] = 1;  // one weight
    hw->transform[kHw3DTransformWorld + 1][12] = 4.0f;  // world 1 moves x by 4
    hw->render_state[136] = 0;
    const float v[4 * 4] = {1, 2, 3, 0.25f, 1, 2, 3, 1.0f, 1, 2, 3, 0.0f, 0, 0, 0, 0.5f};
    ASSERT_EQ(Draw(v, 4, kFvfXyzB1, 16), kVpDrawReady);
    // Clip x of 0.25 C0 + 0.75 C1 is that of a world shift of 3 (x' = 0.5x + 0.5w).
    for (ULONG k = 0; k < 4; ++k) {
        const double shift = 4.0 * (1.0 - v[4 * k + 3]);
        const double x = (v[4 * k] + shift) * 1.5;
        const float* o = Out(k);
        const double wk = v[4 * k + 2] + 5.0;
        EXPECT_NEAR(o[0], 0.5 * x + 0.5 * wk, 1e-4) << k;
        EXPECT_NEAR(o[3], wk, 1e-5) << k;
    }
}

TEST_F(PipelineFixture, IndexedBlendingTakesAMatrixPerLaneAndClampsIndices) {
    BuildVertexPipeline(hw, 0x10);
    hw->render_state[151] = 256;  // zero weights: one matrix by index
    hw->render_state[167] = 1;
    hw->render_state[136] = 0;
    for (ULONG j = 0; j < 4; ++j) hw->transform[kHw3DTransformWorld + j][12] = 10.0f * static_cast<float>(j);
    // XYZB1 with the packed index as its only "weight".
    struct V {
        float x, y, z;
        ULONG index;
    } v[4] = {{0, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 0, 3}, {0, 0, 0, 200}};
    hw->vp_decl.input_format = kFvfXyzB1 | 0x1000;
    ASSERT_EQ(Draw(v, 4, kFvfXyzB1 | 0x1000, 16), kVpDrawReady);
    const double xs[4] = {0, 10, 30, 30};  // index 200 is clamped to 3
    for (ULONG k = 0; k < 4; ++k) EXPECT_NEAR(Out(k)[0], 0.5 * xs[k] * 1.5 + 0.5 * 5.0, 1e-4) << k;
    // The per-draw combined matrix of world 0 is untouched by the indexed products.
    EXPECT_EQ(g_vpMatrices.combined[0][12], 0.5f * 5.0f);
}

struct ValidationCase {
    const char* name;
    ULONG prim;
    ULONG fvf;
    ULONG rs, value, rs2, value2;
    ULONG result, flagsMask, flags, outFormat, stride;
};

TEST_F(PipelineFixture, ValidationByRenderState) {
    const ValidationCase cases[] = {
        {"plain", 4, kFvfXyz, 0, 0, 0, 0, kVpDrawReady, 0xFFFFFFFF, kVpClipping, 0x4, 4},
        {"scaled points", 1, kFvfXyz, 157, 1, 0, 0, kVpDrawReady, 0x3F00000, 0x3D00000, 0x24, 5},
        {"tween without a second position", 4, kFvfXyz, 151, 255, 0, 0, kVpCannotRun, 0, 0, 0, 0},
        {"indexed two matrices, two weights packed", 4, kFvfXyzB1 | 0x1000, 151, 2, 167, 1, kVpCannotRun, 0, 0, 0, 0},
        {"indexed two matrices, four weights packed", 4, kFvfXyzB4 | 0x1000, 151, 2, 167, 1, kVpDrawReady, 0xC0006,
         0xC0006, 0x4, 4},
        {"blend with too few weights", 4, kFvfXyzB1, 151, 3, 0, 0, kVpCannotRun, 0, 0, 0, 0},
        {"lighting without a normal", 4, kFvfXyz, 137, 1, 0, 0, kVpDrawReady, 0x80300008, 0x80100000, 0x44, 5},
        {"vertex fog into specular", 4, kFvfXyz | 0x40, 28, 1, 140, 3, kVpDrawReady, 0x4100000, 0x4100000, 0xC4, 6},
        {"texture count above eight", 4, kFvfXyz | 0xF00, 0, 0, 0, 0, kVpDrawReady, 0, 0, 0x804, 4 + 16},
    };
    std::vector<float> buf(64 * 8, 0.5f);
    for (const ValidationCase& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        hw = new Hw3DContext{};
        SetUp();
        if (c.rs) hw->render_state[c.rs] = c.value;
        if (c.rs2) hw->render_state[c.rs2] = c.value2;
        ULONG stride = 12 + ((c.fvf >> 1 & 7) > 1 ? 4 * ((c.fvf >> 1 & 7) - 2) : 0) + ((c.fvf & 0x40) ? 4 : 0);
        stride += 8 * ((c.fvf >> 8) & 0xF);
        ASSERT_EQ(Draw(buf.data(), 4, c.fvf, stride, 0, c.prim), c.result);
        if (c.result != kVpDrawReady) continue;
        EXPECT_EQ(P()->flags & c.flagsMask, c.flags);
        EXPECT_EQ(d.out_format & 0xFFFF, c.outFormat);
        EXPECT_EQ(d.out_stride_bytes, 4 * c.stride);
    }
}

TEST_F(PipelineFixture, PointSizeFromTheStateScaledAndClamped) {
    float v[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    float size = 3.0f, lo = 5.0f, hi = 4.0f;
    std::memcpy(&hw->render_state[154], &size, 4);
    ASSERT_EQ(Draw(v, 4, kFvfXyz, 12, 0, 1), kVpDrawReady);
    EXPECT_EQ(Out(0)[4], 3.0f);
    std::memcpy(&hw->render_state[155], &lo, 4);
    std::memcpy(&hw->render_state[166], &hi, 4);
    ASSERT_EQ(Draw(v, 4, kFvfXyz, 12, 0, 1), kVpDrawReady);
    EXPECT_EQ(Out(3)[4], 4.0f);  // a minimum above the maximum gives the maximum
    float one = 1.0f, big = 1e6f;
    std::memcpy(&hw->render_state[155], &one, 4);
    std::memcpy(&hw->render_state[166], &big, 4);
    hw->render_state[157] = 1;  // scaling with A = 1, B = C = 0
    ASSERT_EQ(Draw(v, 4, kFvfXyz, 12, 0, 1), kVpDrawReady);
    // Exact in the scalar stages; the packed ones take the approximate
    // reciprocal square root (about 12 bits).
    EXPECT_NEAR(Out(1)[4], 3.0f * 480.0f, 1440.0 / 2048.0);
}

TEST_F(PipelineFixture, DeclarationStreamsAreBoundedAndLockedForTheRun) {
    alignas(16) static float data[7 * 3];
    const std::vector<float> v = SevenVertices();
    std::memcpy(data, v.data(), sizeof data);
    SurfaceObject* vb = new SurfaceObject{};
    vb->data = data;
    vb->size_bytes = sizeof data;
    hw->stream_buffer[0] = vb;
    hw->stream[0].stride = 12;
    hw->vp_decl = {};
    hw->vp_decl.input_format = kFvfXyz;
    hw->vp_decl.element_count = 1;
    hw->vp_decl.element[0] = {0, 0, 0, 0, 0};
    d = VpDraw{};
    d.primitive_type = 4;
    d.vertex_count = 7;
    EXPECT_EQ(VpRunDraw(&ctx, &d), kVpDrawReady);
    for (ULONG i = 0; i < 7; ++i) ExpectNear(i, Reference(&v[3 * i]));
    EXPECT_EQ(vb->lock_count, 0u);

    struct Case {
        const char* name;
        ULONG count;
        LONG base;
        const USHORT* indices;
        ULONG index_count;
        ULONG result;
    };
    static const USHORT inside[3] = {0, 6, 2}, past[3] = {0, 7, 2};
    const Case cases[] = {
        {"exactly the buffer", 7, 0, nullptr, 0, kVpDrawReady},
        {"short buffer", 8, 0, nullptr, 0, kVpCannotRun},
        {"base past the end", 7, 1, nullptr, 0, kVpCannotRun},
        {"negative base", 2, -1, nullptr, 0, kVpCannotRun},
        {"indices inside", 0, 0, inside, 3, kVpDrawReady},
        {"index past the buffer", 0, 0, past, 3, kVpCannotRun},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        d = VpDraw{};
        d.primitive_type = 4;
        d.vertex_count = c.count;
        d.base_vertex = c.base;
        d.indices = c.indices;
        d.index_count = c.index_count;
        EXPECT_EQ(VpRunDraw(&ctx, &d), c.result);
        EXPECT_EQ(vb->lock_count, 0u);
    }
    EXPECT_EQ(d.vertex_count, 8u);  // the largest index + 1 is written back
    hw->stream_buffer[0] = nullptr;
    delete vb;
}

TEST_F(PipelineFixture, BadInputIsRefusedWithoutCrashing) {
    const std::vector<float> v = SevenVertices();
    EXPECT_EQ(Draw(v.data(), 7, kFvfXyz, 12, kSwDrawGuardBand), kVpCannotRun);  // no viewport block yet
    hw->pipeline = nullptr;
    EXPECT_EQ(Draw(v.data(), 7, kFvfXyz, 12), kVpCannotRun);
    hw->pipeline = static_cast<VpPipeline*>(block);
    d = VpDraw{};
    d.user_vertices = v.data();
    d.vertex_count = 2;
    d.base_vertex = -1;
    EXPECT_EQ(VpRunDraw(&ctx, &d), kVpCannotRun);
    // Output storage beyond what can be had.
    EXPECT_EQ(Draw(v.data(), 0xFFFFFFF0u, kFvfXyz, 12), kVpNoScratch);
    // NaN positions and a zero-sized viewport run through.
    const float nan3[12] = {NAN, NAN, NAN, 0, 0, 0, NAN, 1, 2, 3, 4, 5};
    hw->render_state[136] = 0;
    EXPECT_EQ(Draw(nan3, 4, kFvfXyz, 12), kVpDrawReady);
    EnableGuardBandBlock();
    hw->viewport = {0, 0, 0, 0, 0.0f, 1.0f};
    hw->vp_dirty |= kHw3DVpDirtyViewport;
    EXPECT_EQ(Draw(v.data(), 7, kFvfXyz, 12, kSwDrawGuardBand), kVpDrawReady);
}

TEST_F(PipelineFixture, FailedAllocationsReportNoStorage) {
    const std::vector<float> v = SevenVertices();
    plat::FaultArm("alloc", 1);  // the output vertices
    EXPECT_EQ(Draw(v.data(), 7, kFvfXyz, 12), kVpNoScratch);
    plat::FaultArm("alloc", 1);  // deferred: after the first batch
    EXPECT_EQ(Draw(v.data(), 7, kFvfXyz, 12, kSwDrawDeferredOutput), kVpNoScratch);
    EnableGuardBandBlock();
    ASSERT_EQ(Draw(v.data(), 7, kFvfXyz, 12), kVpDrawReady);  // output storage now exists
    plat::FaultArm("alloc", 1);  // the clip words
    EXPECT_EQ(Draw(v.data(), 7, kFvfXyz, 12, kSwDrawGuardBand), kVpNoScratch);
    plat::FaultDisarm("alloc");
    EXPECT_EQ(Draw(v.data(), 7, kFvfXyz, 12, kSwDrawGuardBand), kVpDrawReady);
}

TEST_F(PipelineFixture, UnlitColoursAndTextureSetsAreCopiedThrough) {
    // Diffuse colour and two texture sets in (two and four floats).
    std::vector<float> v(4 * 10);
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>(i);
    ASSERT_EQ(Draw(v.data(), 4, kFvfXyz | 0x40 | 0x200 | (2u << 18), 40), kVpDrawReady);
    EXPECT_EQ(d.out_stride_bytes, 4u * (4 + 1 + 2 + 4));
    for (ULONG k = 0; k < 4; ++k) {
        const float* in = &v[10 * k];
        EXPECT_EQ(std::memcmp(Out(k) + 4, in + 3, 4), 0);  // the diffuse word
        EXPECT_EQ(std::memcmp(Out(k) + 5, in + 4, 24), 0);  // both sets
    }
}

}  // namespace

namespace {

// The stage sets by processor: packed forms only in the 32-bit builds with
// SSE, scalar with the scalar-stages option or without SSE.
TEST_F(PipelineFixture, ProcessorFeaturesChooseTheStageSet) {
    const std::vector<float> v = SevenVertices();
    struct Case {
        LONG features;
        uint64_t app_flags;
        bool packed;
    };
#if defined(__i386__)
    const Case cases[] = {{7, 0, true}, {3, 0, true}, {1, 0, false}, {0, 0, false}, {7, 8, false}};
#else
    const Case cases[] = {{7, 0, false}, {0, 0, false}};
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.features);
        VpSetCpuFeatureOverride(c.features);
        ctx.app_flags = c.app_flags;
        BuildVertexPipeline(hw, 0);
        EXPECT_EQ(P()->scalarStages, static_cast<ULONG>(c.app_flags >> 3));
        EXPECT_EQ(g_vpStages.transform != VpTransformPositionsScreen, c.packed);
        EXPECT_EQ(g_vpStages.fullFetch != VpFetchAttributes, c.packed);
        hw->vp_dirty = kHw3DVpDirtyAll;
        ASSERT_EQ(Draw(v.data(), 7, kFvfXyz, 12), kVpDrawReady);
        for (ULONG i = 0; i < 7; ++i) ExpectNear(i, Reference(&v[3 * i]));
        // A clip w of exactly 0: rhw 20000 in both; the scalar form keeps 5e-5 in the register.
        const float zero_w[12] = {0, 0, -5, 0, 0, 1, 0, 0, 1, 0, 0, 1};
        hw->render_state[136] = 0;
        ASSERT_EQ(Draw(zero_w, 4, kFvfXyz, 12), kVpDrawReady);
        EXPECT_EQ(Out(0)[3], 20000.0f);
        EXPECT_EQ(g_vpRegs.clip[3].v[0] == 0.0f, c.packed);
        hw->render_state[136] = 1;
    }
    VpSetCpuFeatureOverride(-1);
    ctx.app_flags = 0;
}

}  // namespace

#include <thread>

namespace {

struct Rig : PipelineFixture {
    void TestBody() override {}
};

// Two devices drawing on two threads at once each get their own results.
TEST(VpThreads, TwoDevicesDrawAtTheSameTime) {
    Rig a, b;
    a.SetUp();
    b.SetUp();
    b.hw->transform[kHw3DTransformView][14] = 9.0f;  // a different scene
    std::vector<float> v;
    for (int i = 0; i < 64; ++i) {
        const std::vector<float> seven = SevenVertices();
        v.insert(v.end(), seven.begin(), seven.end());
    }
    const ULONG n = static_cast<ULONG>(v.size() / 3);
    bool ok[2] = {true, true};
    auto run = [&](Rig& r, bool* good) {
        for (int i = 0; i < 300 && *good; ++i) {
            if (r.Draw(v.data(), n, kFvfXyz, 12) != kVpDrawReady) *good = false;
            for (ULONG k = 0; k < n && *good; ++k) {
                const Ref ref = r.Reference(&v[3 * k]);
                if (std::fabs(r.Out(k)[0] - ref.x) > 1e-3 || std::fabs(r.Out(k)[3] - ref.rhw) > 1e-6) *good = false;
            }
        }
    };
    std::thread ta(run, std::ref(a), &ok[0]);
    std::thread tb(run, std::ref(b), &ok[1]);
    ta.join();
    tb.join();
    EXPECT_TRUE(ok[0]);
    EXPECT_TRUE(ok[1]);
    a.TearDown();
    b.TearDown();
}

}  // namespace

namespace {

TEST_F(PipelineFixture, FogAndGeneratedTextureOutputs) {
    std::vector<float> v(4 * 8, 0.5f);
    hw->render_state[28] = 1;   // fog
    hw->render_state[140] = 3;  // linear vertex fog
    const float same = 10.0f;
    std::memcpy(&hw->render_state[36], &same, 4);
    std::memcpy(&hw->render_state[37], &same, 4);
    ASSERT_EQ(Draw(v.data(), 4, kFvfXyz, 12), kVpDrawReady);
    EXPECT_EQ(P()->fogScale, 1.0f / 16777216.0f);
    EXPECT_EQ(d.out_format, 0x84u);  // fog in the specular alpha byte
    ctx.host_interface_version = 0x20000;
    ASSERT_EQ(Draw(v.data(), 4, kFvfXyz, 12), kVpDrawReady);
    EXPECT_EQ(d.out_format, 0x2004u);  // fog as its own float
    EXPECT_EQ(d.out_stride_bytes, 20u);
    ctx.host_interface_version = 0;
    hw->render_state[28] = 0;

    // A sphere map with a transform count of 3 outputs three floats.
    hw->row = nullptr;
    hw->stage_state[0][11] = 0x40000;
    hw->stage_state[0][24] = 3;
    hw->vp_decl.input_format = kFvfXyz | 0x10 | 0x100;
    ASSERT_EQ(Draw(v.data(), 4, kFvfXyz | 0x10 | 0x100, 32), kVpDrawReady);
    EXPECT_EQ(d.out_format, 0x4u | 0x100u | (1u << 16));
    EXPECT_EQ(d.out_stride_bytes, 4u * (4 + 3));
    EXPECT_EQ(d.out_texcoord_count, 1u);
    EXPECT_NE(P()->flags & (kVpTexGen | kVpTexTransform | kVpEyeNormal), 0u);
}

}  // namespace

#include "layer/shader/objects/shader_objects.h"
#include "layer/shader/objects/vertex_layout.h"

namespace {

// A declaration of the shader objects: position on stream 1, a filler,
// second texture set, read through the elements the layout names.
TEST_F(PipelineFixture, TheCurrentLayoutOfTheShaderObjectsNamesTheStreams) {
    auto* tables = new ScShaderTables{};
    auto* layout = new VertexLayout{};
    layout->flags = kLayoutDecoded;
    layout->derived_code = kFvfXyz;
    layout->element_count = 3;
    layout->element[0] = {};
    layout->element[0].stream = 1;
    layout->element[0].offset = 4;
    layout->element[0].usage = kUsagePosition;
    layout->element[1] = {};
    layout->element[1].filler = 1;
    layout->element[2] = {};
    layout->element[2].stream = 1;
    layout->element[2].usage = kUsageTangent;  // not read by the pipeline
    tables->current_layout = layout;
    hw->shader_tables = tables;

    std::vector<float> data;
    const std::vector<float> v = SevenVertices();
    for (ULONG i = 0; i < 7; ++i) data.insert(data.end(), {9.0f, v[3 * i], v[3 * i + 1], v[3 * i + 2]});
    hw->stream[1].address = reinterpret_cast<uintptr_t>(data.data());
    hw->stream[1].stride = 16;
    hw->stream[1].size = static_cast<ULONG>(data.size() * 4);
    d = VpDraw{};
    d.primitive_type = 4;
    d.vertex_count = 7;
    EXPECT_EQ(VpRunDraw(&ctx, &d), kVpDrawReady);
    EXPECT_EQ(hw->vp_decl.element_count, 1u);
    for (ULONG i = 0; i < 7; ++i) ExpectNear(i, Reference(&v[3 * i]));
    d.vertex_count = 8;  // one vertex past the stream's size
    EXPECT_EQ(VpRunDraw(&ctx, &d), kVpCannotRun);
    hw->shader_tables = nullptr;
    delete layout;
    delete tables;
}

}  // namespace
