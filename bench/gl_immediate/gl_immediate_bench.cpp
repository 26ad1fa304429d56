// Immediate mode through the entry stubs against the recording back end:
// (1) glBegin(GL_TRIANGLES) with colour, normal, texture coordinate and
// position per vertex, as a ratio to a plain copy of the same vertex data;
// (2) 10^5 quads each in its own glBegin/glEnd, as a ratio to the same
// vertices in one batch.
#include <cstdio>
#include <vector>

#include "OpenGLCore/core/gl_dispatch.h"
#include "bench/bench_ratio.h"
#include "tools/gl_host/gl_recording_backend.h"

namespace {

using V = void(GLAPIENTRY*)();
using E1 = void(GLAPIENTRY*)(GLenum);
using F2 = void(GLAPIENTRY*)(GLfloat, GLfloat);
using F3 = void(GLAPIENTRY*)(GLfloat, GLfloat, GLfloat);

template <class F>
F Stub(GlSlot s) {
    return reinterpret_cast<F>(const_cast<void*>(__glStubOf(s)));
}

struct Rig {
    nivra_test::GlRecordingBackEnd backend;
    nivra_test::GlTestContext context;
};
Rig* g = nullptr;

E1 begin;
V end, flush;
F3 color, normal, vertex;
F2 texcoord;

constexpr int kVertices = 300;  // one batch of the first benchmark
constexpr int kQuads = 1000;    // quads of one round of the second
float g_data[kVertices][12];
float g_copy[kVertices][12];

void Forget() {
    g->backend.ClearCalls();
    g->backend.draws.clear();
}

void ImmediateTriangles() {
    begin(4);
    for (const float* v : g_data) {
        color(v[0], v[1], v[2]);
        normal(v[3], v[4], v[5]);
        texcoord(v[6], v[7]);
        vertex(v[8], v[9], v[10]);
    }
    end();
    flush();
    Forget();
}

void PlainCopy() {
    for (int i = 0; i < kVertices; ++i)
        for (int k = 0; k < 12; ++k) g_copy[i][k] = g_data[i][k];
    benchmark::DoNotOptimize(g_copy);
}

void Quad() {
    vertex(0, 0, 0);
    vertex(1, 0, 0);
    vertex(1, 1, 0);
    vertex(0, 1, 0);
}

void TinyQuads() {
    for (int q = 0; q < kQuads; ++q) {
        begin(7);
        Quad();
        end();
    }
    flush();
    Forget();
}

void OneBatch() {
    begin(7);
    for (int q = 0; q < kQuads; ++q) Quad();
    end();
    flush();
    Forget();
}

void BM_ImmediateTriangles(benchmark::State& state) {
    for (auto _ : state) ImmediateTriangles();
}
void BM_PlainCopy(benchmark::State& state) {
    for (auto _ : state) PlainCopy();
}
void BM_TinyQuads(benchmark::State& state) {
    for (auto _ : state) TinyQuads();
}
void BM_OneBatch(benchmark::State& state) {
    for (auto _ : state) OneBatch();
}
BENCHMARK(BM_ImmediateTriangles);
BENCHMARK(BM_PlainCopy);
BENCHMARK(BM_TinyQuads);
BENCHMARK(BM_OneBatch);

}  // namespace

int main(int argc, char** argv) {
    g = new Rig;
    GlContext* ctx = g->context.ctx;
    // Lighting with colour material and texture unit 0: the pipeline reads
    // all four attributes.
    ctx->vtx->cap.override_mode = 1;
    ctx->vtx->cap.override_mask = 0x1 | 0x4 | 0x8 | 0x100;
    ctx->imm.in_use_stale = 1;
    begin = Stub<E1>(kSlot_glBegin);
    end = Stub<V>(kSlot_glEnd);
    flush = Stub<V>(kSlot_glFlush);
    color = Stub<F3>(kSlot_glColor3f);
    normal = Stub<F3>(kSlot_glNormal3f);
    vertex = Stub<F3>(kSlot_glVertex3f);
    texcoord = Stub<F2>(kSlot_glTexCoord2f);
    for (int i = 0; i < kVertices; ++i)
        for (int k = 0; k < 12; ++k) g_data[i][k] = static_cast<float>(i * 12 + k) * 0.001f;
    nivra_bench::RunBenchmarks(&argc, argv);
    const nivra_bench::Side tri = nivra_bench::SideBySide(&ImmediateTriangles, &PlainCopy, 2000);
    const nivra_bench::Side quads = nivra_bench::SideBySide(&TinyQuads, &OneBatch, 100);
    std::printf("immediate-mode vertices (colour, normal, texture, position): %.1f Mvertices/s, %.2f ns per vertex, "
                "plain copy %.2f ns, ratio %.2f\n",
                kVertices / tri.ns * 1000.0, tri.ns / kVertices, tri.floor_ns / kVertices, tri.Ratio());
    std::printf("tiny glBegin/glEnd quads: %.2f ns per quad, one batch %.2f ns, ratio %.2f\n", quads.ns / kQuads,
                quads.floor_ns / kQuads, quads.Ratio());
    delete g;
    return 0;
}
