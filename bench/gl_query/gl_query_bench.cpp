// The cost of reading state back: glGetFloatv and glGetIntegerv of a single
// value against a plain read of the same field, and
// glPushAttrib/glPopAttrib(GL_ALL_ATTRIB_BITS) against a memcpy of the bytes
// a push saves (there and back).
#include <cstdio>
#include <cstring>
#include <vector>

#include "OpenGLCore/core/gl_attrib.h"
#include "OpenGLCore/core/gl_query.h"
#include "bench/bench_ratio.h"
#include "tools/gl_host/gl_recording_backend.h"

namespace {

// Both queries return one value, so element 0 of the output array is the whole answer.
constexpr GLenum kFogStart = 0x0B63, kDepthFunc = 0x0B74;

// Members are destroyed in reverse order, so the context goes before the back end it was created
// after.
struct Rig {
    nivra_test::GlRecordingBackEnd backend;
    nivra_test::GlTestContext context;
};
// The measured functions take no arguments and reach the context through this pointer. It is valid
// only between the new and the delete in main.
Rig* g = nullptr;

// Volatile sinks force a store on each call, so neither the queries nor the plain reads can be
// optimised away.
volatile float g_float_sink;
volatile GLint g_int_sink;
GLfloat g_float_out[16];
GLint g_int_out[16];
std::vector<unsigned char> g_saved, g_live;

// The volatile reference forces a fresh load of the field on each call; otherwise the compiler
// could read it once and reuse the value.
void PlainFloatRead() { g_float_sink = static_cast<volatile GlFogState&>(g->context.ctx->state.fog).start; }
void PlainIntRead() {
    g_int_sink = static_cast<GLint>(static_cast<volatile GlRasterState&>(g->context.ctx->state.raster).depth_func);
}
void GetFloat() {
    __glim_GetFloatv(kFogStart, g_float_out);
    g_float_sink = g_float_out[0];
}
void GetInteger() {
    __glim_GetIntegerv(kDepthFunc, g_int_out);
    g_int_sink = g_int_out[0];
}
// Each push is matched by a pop, so the attribute stack is as deep after a round as before it,
// however many rounds run.
void PushPop() {
    __glim_PushAttrib(GL_ALL_ATTRIB_BITS);
    __glim_PopAttrib();
}
// ClobberMemory makes the compiler treat memory as read and changed, so it can't drop the first
// copy or fold the two into one.
void CopyThereAndBack() {
    std::memcpy(g_saved.data(), g_live.data(), g_saved.size());
    benchmark::ClobberMemory();
    std::memcpy(g_live.data(), g_saved.data(), g_saved.size());
    benchmark::ClobberMemory();
}

void BM_GetFloatv(benchmark::State& state) {
    for (auto _ : state) GetFloat();
}
void BM_GetIntegerv(benchmark::State& state) {
    for (auto _ : state) GetInteger();
}
void BM_PushPopAllAttribBits(benchmark::State& state) {
    for (auto _ : state) PushPop();
}
BENCHMARK(BM_GetFloatv);
BENCHMARK(BM_GetIntegerv);
BENCHMARK(BM_PushPopAllAttribBits);

}  // namespace

int main(int argc, char** argv) {
    // The registered benchmarks dereference g, so the rig must exist before they run.
    g = new Rig;
    // Both buffers get the same size, as CopyThereAndBack uses g_saved.size() for both directions.
    // Left empty, they would make the memcpy side measure nothing.
    g_saved.resize(__glAttribSavedBytes());
    g_live.resize(__glAttribSavedBytes());
    nivra_bench::RunBenchmarks(&argc, argv);
    const auto get_float = nivra_bench::SideBySide(&GetFloat, &PlainFloatRead, 1000000);
    const auto get_int = nivra_bench::SideBySide(&GetInteger, &PlainIntRead, 1000000);
    const auto stack = nivra_bench::SideBySide(&PushPop, &CopyThereAndBack, 100000);
    std::printf("glGetFloatv: %.2f ns, plain read %.2f ns, ratio %.2f\n", get_float.ns, get_float.floor_ns,
                get_float.Ratio());
    std::printf("glGetIntegerv: %.2f ns, plain read %.2f ns, ratio %.2f\n", get_int.ns, get_int.floor_ns,
                get_int.Ratio());
    std::printf("glPushAttrib/glPopAttrib(GL_ALL_ATTRIB_BITS): %.2f ns, memcpy of %zu bytes there and back %.2f ns, "
                "ratio %.2f\n",
                stack.ns, g_saved.size(), stack.floor_ns, stack.Ratio());
    delete g;
    return 0;
}
