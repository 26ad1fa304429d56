// glProgramEnvParameter4f through the entry stub with the stored value
// (nothing to do) and with a new one, against a plain store of the four
// floats; and binding 256 program names in turn in the direct namespace of
// ARB programs and in the hashed one of vertex shaders, against finding
// the same names in a standard hash map.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>

#include "OpenGLCore/core/gl_dispatch.h"
#include "OpenGLCore/core/gl_enums.h"
#include "bench/bench_ratio.h"
#include "tools/gl_host/gl_recording_backend.h"

namespace {

constexpr uint32_t kNames = 256;

template <class F>
F Of(GlSlot slot) {
    return reinterpret_cast<F>(const_cast<void*>(__glStubOf(slot)));
}
using EnvFn = void(GLAPIENTRY*)(GLenum, GLuint, GLfloat, GLfloat, GLfloat, GLfloat);
using BindProgramFn = void(GLAPIENTRY*)(GLenum, GLuint);
using BindShaderFn = void(GLAPIENTRY*)(GLuint);

float g_step = 0;
void EnvEqual() {
    static const EnvFn env = Of<EnvFn>(kSlot_glProgramEnvParameter4f);
    env(GL_VERTEX_PROGRAM_ARB, 7, 1.0f, 2.0f, 3.0f, 4.0f);
}
void EnvChanged() {
    static const EnvFn env = Of<EnvFn>(kSlot_glProgramEnvParameter4f);
    g_step += 1.0f;
    env(GL_VERTEX_PROGRAM_ARB, 8, g_step, 2.0f, 3.0f, 4.0f);
}
float g_store[96][4];
void PlainStore() {
    g_step += 1.0f;
    float* p = g_store[7];
    p[0] = g_step, p[1] = 2.0f, p[2] = 3.0f, p[3] = 4.0f;
    benchmark::DoNotOptimize(p);
}

uint32_t g_next = 0;
void BindDirect() {
    static const BindProgramFn bind = Of<BindProgramFn>(kSlot_glBindProgram);
    bind(GL_VERTEX_PROGRAM_ARB, 1 + (g_next++ % kNames));
}
void BindHashed() {
    static const BindShaderFn bind = Of<BindShaderFn>(kSlot_glBindVertexShaderEXT);
    bind(1 + (g_next++ % kNames));
}
struct Object {
    uint32_t name;
};
std::unordered_map<uint32_t, Object*> g_map;
Object* g_bound = nullptr;
void MapLookup() {
    g_bound = g_map.find(1 + (g_next++ % kNames))->second;
    benchmark::DoNotOptimize(g_bound);
}

void* PlainAlloc(GlContext*, size_t bytes) { return std::calloc(1, bytes); }
void* PlainCalloc(GlContext*, size_t count, size_t size) { return std::calloc(count, size); }
void PlainFree(GlContext*, void* p) { std::free(p); }

void BM_EnvEqual(benchmark::State& state) {
    for (auto _ : state) EnvEqual();
}
void BM_EnvChanged(benchmark::State& state) {
    for (auto _ : state) EnvChanged();
}
void BM_BindDirect(benchmark::State& state) {
    for (auto _ : state) BindDirect();
}
void BM_BindHashed(benchmark::State& state) {
    for (auto _ : state) BindHashed();
}
void BM_MapLookup(benchmark::State& state) {
    for (auto _ : state) MapLookup();
}
BENCHMARK(BM_EnvEqual);
BENCHMARK(BM_EnvChanged);
BENCHMARK(BM_BindDirect);
BENCHMARK(BM_BindHashed);
BENCHMARK(BM_MapLookup);

}  // namespace

int main(int argc, char** argv) {
    auto* backend = new nivra_test::GlRecordingBackEnd;
    auto* context = new nivra_test::GlTestContext;
    GlContext* ctx = context->ctx;
    ctx->os.alloc = &PlainAlloc;
    ctx->os.calloc = &PlainCalloc;
    ctx->os.free = &PlainFree;
    // Every name has its object and this context's record before timing.
    for (uint32_t n = 1; n <= kNames; ++n) {
        BindDirect();
        BindHashed();
        g_map.emplace(n, new Object{n});
    }
    EnvEqual();
    nivra_bench::RunBenchmarks(&argc, argv);
    const nivra_bench::Side equal = nivra_bench::SideBySide(&EnvEqual, &PlainStore, 200000);
    const nivra_bench::Side changed = nivra_bench::SideBySide(&EnvChanged, &PlainStore, 200000);
    const nivra_bench::Side direct = nivra_bench::SideBySide(&BindDirect, &MapLookup, 200000);
    const nivra_bench::Side hashed = nivra_bench::SideBySide(&BindHashed, &MapLookup, 200000);
    std::printf("environment parameter, equal value: %.1f ns, plain store %.1f ns, ratio %.2f\n", equal.ns,
                equal.floor_ns, equal.Ratio());
    std::printf("environment parameter, changed value: %.1f ns, plain store %.1f ns, ratio %.2f\n", changed.ns,
                changed.floor_ns, changed.Ratio());
    std::printf("bind in the direct namespace: %.1f ns, hash map lookup %.1f ns, ratio %.2f\n", direct.ns,
                direct.floor_ns, direct.Ratio());
    std::printf("bind in the hashed namespace: %.1f ns, hash map lookup %.1f ns, ratio %.2f\n", hashed.ns,
                hashed.floor_ns, hashed.Ratio());
    // The context keeps the plain heap's blocks: it is left to the exit.
    (void)context;
    (void)backend;
    return 0;
}
