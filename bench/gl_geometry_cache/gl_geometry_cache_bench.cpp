// The geometry cache through the entry stubs against the recording back
// end: (1) CPU time of a frame of K batches of 100 vertices (colour and
// position each) with caching on, as a ratio to the same frame with
// caching off; (2) one batch of 8,000 vertices replayed (each call compared
// with its record), as a ratio to its capture. Prints the share of batches
// drawn from their copies and the bytes the copies hold. The recording back
// end copies every draw's vertices, which weighs on both sides of (1).
#include <cstdio>

#include "OpenGLCore/core/gl_dispatch.h"
#include "bench/bench_ratio.h"
#include "tools/gl_host/gl_recording_backend.h"

namespace {

using V = void(GLAPIENTRY*)();
using E1 = void(GLAPIENTRY*)(GLenum);
using F3 = void(GLAPIENTRY*)(GLfloat, GLfloat, GLfloat);

template <class F>
F Stub(GlSlot s) {
    return reinterpret_cast<F>(const_cast<void*>(__glStubOf(s)));
}

constexpr int kBatches = 40;          // K
constexpr int kBatchVertices = 100;
constexpr int kLongVertices = 8000;

struct Rig {
    nivra_test::GlRecordingBackEnd backend;
    GlContext* on = nullptr;
    GlContext* off = nullptr;
    nivra_test::GlTestContext* on_ctx = nullptr;
    nivra_test::GlTestContext* off_ctx = nullptr;
};
Rig* g = nullptr;

E1 begin;
V end, flush;
F3 color, vertex;
uint64_t g_batches = 0, g_from_copy = 0;

void Batch(int n, float x0) {
    begin(0);
    for (int i = 0; i < n; ++i) {
        color(0.001f * static_cast<float>(i), 0.5f, 0.25f);
        vertex(x0 + static_cast<float>(i), static_cast<float>(i % 13), 0.0f);
    }
    end();
    flush();
}

void EndFrame(GlContext* ctx) {
    if (ctx == g->on) {
        for (const nivra_test::GlDrawSnapshot& d : g->backend.draws) {
            ++g_batches;
            g_from_copy += d.desc.stream[0].base != ctx->vtx->cap.gc.plain_base;
        }
    }
    ctx->methods.notify_drawable(ctx, kNotifySwap);
    g->backend.ClearCalls();
    g->backend.draws.clear();
}

void Frame(GlContext* ctx) {
    __glSetCurrentContext(ctx);
    for (int b = 0; b < kBatches; ++b) Batch(kBatchVertices, static_cast<float>(b));
    EndFrame(ctx);
}
void FrameOn() { Frame(g->on); }
void FrameOff() { Frame(g->off); }

void Long(GlContext* ctx) {
    __glSetCurrentContext(ctx);
    Batch(kLongVertices, 0);
    EndFrame(ctx);
}
void LongOn() { Long(g->on); }
void LongOff() { Long(g->off); }

void BM_FrameCachingOn(benchmark::State& state) {
    for (auto _ : state) FrameOn();
}
void BM_FrameCachingOff(benchmark::State& state) {
    for (auto _ : state) FrameOff();
}
BENCHMARK(BM_FrameCachingOn);
BENCHMARK(BM_FrameCachingOff);

}  // namespace

int main(int argc, char** argv) {
    g = new Rig;
    g->backend.SetMemoryValue(0x8000000);
    g->on_ctx = new nivra_test::GlTestContext;
    g->backend.SetMemoryValue(0x7FFFFFF);
    g->off_ctx = new nivra_test::GlTestContext;
    g->on = g->on_ctx->ctx;
    g->off = g->off_ctx->ctx;
    begin = Stub<E1>(kSlot_glBegin);
    end = Stub<V>(kSlot_glEnd);
    flush = Stub<V>(kSlot_glFlush);
    color = Stub<F3>(kSlot_glColor3f);
    vertex = Stub<F3>(kSlot_glVertex3f);
    for (int i = 0; i < 3; ++i) FrameOn();  // recorded, copied, replayed from now on
    nivra_bench::RunBenchmarks(&argc, argv);
    g_batches = g_from_copy = 0;
    const nivra_bench::Side frame = nivra_bench::SideBySide(&FrameOn, &FrameOff, 200);
    const double frame_hits = g_batches ? 100.0 * static_cast<double>(g_from_copy) / static_cast<double>(g_batches) : 0;
    const uint64_t held = g->on->vtx->cap.gc.bytes_held;
    for (int i = 0; i < 3; ++i) LongOn();
    const nivra_bench::Side replay = nivra_bench::SideBySide(&LongOn, &LongOff, 200);
    std::printf("frame of %d x %d-vertex batches: caching on %.1f us, off %.1f us, ratio %.2f; %.0f%% of the batches "
                "drawn from their copies, %llu bytes held\n",
                kBatches, kBatchVertices, frame.ns / 1000.0, frame.floor_ns / 1000.0, frame.Ratio(), frame_hits,
                static_cast<unsigned long long>(held));
    std::printf("replay compare of one %d-vertex batch: %.2f ns per call, capture %.2f ns per call, ratio %.2f\n",
                kLongVertices, replay.ns / (2.0 * kLongVertices), replay.floor_ns / (2.0 * kLongVertices),
                replay.Ratio());
    delete g->on_ctx;
    delete g->off_ctx;
    delete g;
    return 0;
}
