// The cost of the entry stub: glColor3f outside glBegin/glEnd and
// glVertex3f inside, each called through the stub of the runtime's table
// and, as the floor, directly through the entry the stub jumps to.
#include <cstdio>
#include <memory>

#include "OpenGLCore/core/gl_dispatch.h"
#include "bench/bench_ratio.h"
#include "tools/gl_host/gl_recording_backend.h"

namespace {

using Color3f = void(GLAPIENTRY*)(GLfloat, GLfloat, GLfloat);
using Vertex3f = void(GLAPIENTRY*)(GLfloat, GLfloat, GLfloat);

// Looks up each entry twice, as the stub and as the function in the context's own table, and times
// calls through both pointers. Colour is measured with no primitive open, against the outside
// table; vertices are measured between glBegin and glEnd, against the capture table. The pointers
// are globals that main fills before any benchmark runs.
struct Rig {
    nivra_test::GlRecordingBackEnd backend;
    nivra_test::GlTestContext context;
};
Rig* g = nullptr;

template <class F>
F Of(const void* entry) {
    // Nothing checks the type: F must match the slot's parameters and calling convention.
    return reinterpret_cast<F>(const_cast<void*>(entry));
}

// The pointers themselves are volatile, so each call loads its target again and cannot be turned
// into a fixed call.
Color3f volatile color_stub, color_direct;
Vertex3f volatile vertex_stub, vertex_direct;
float x = 0;

void BM_Color3fStub(benchmark::State& state) {
    for (auto _ : state) color_stub(x, 0.5f, 0.25f);
}
void BM_Color3fDirect(benchmark::State& state) {
    for (auto _ : state) color_direct(x, 0.5f, 0.25f);
}
// Only the colour pair is registered; the vertex pair needs the open glBegin that main puts around
// its own measurement.
BENCHMARK(BM_Color3fStub);
BENCHMARK(BM_Color3fDirect);

}  // namespace

int main(int argc, char** argv) {
    g = new Rig;
    GlContext* ctx = g->context.ctx;
    color_stub = Of<Color3f>(__glStubOf(kSlot_glColor3f));
    color_direct = Of<Color3f>(ctx->outside.slots[kSlot_glColor3f]);
    vertex_stub = Of<Vertex3f>(__glStubOf(kSlot_glVertex3f));
    vertex_direct = Of<Vertex3f>(ctx->capture.slots[kSlot_glVertex3f]);
    nivra_bench::RunBenchmarks(&argc, argv);
    const nivra_bench::Side color = nivra_bench::SideBySide([] { color_stub(x, 0.5f, 0.25f); },
                                                            [] { color_direct(x, 0.5f, 0.25f); }, 2000000);
    // Opens the primitive before timing, so that the vertex stub is measured in the inside state
    // that the capture entry belongs to.
    Of<void(GLAPIENTRY*)(GLenum)>(__glStubOf(kSlot_glBegin))(4);
    const nivra_bench::Side vertex = nivra_bench::SideBySide([] { vertex_stub(x, 1.0f, 2.0f); },
                                                             [] { vertex_direct(x, 1.0f, 2.0f); }, 2000000);
    Of<void(GLAPIENTRY*)()>(__glStubOf(kSlot_glEnd))();
    std::printf("glColor3f outside glBegin/glEnd through the stub: %.2f ns, direct %.2f ns, ratio %.2f\n", color.ns,
                color.floor_ns, color.Ratio());
    std::printf("glVertex3f inside glBegin/glEnd through the stub: %.2f ns, direct %.2f ns, ratio %.2f\n", vertex.ns,
                vertex.floor_ns, vertex.Ratio());
    delete g;
    return 0;
}
