// Names of GL objects: 10^5 buffer names generated, each bound (which
// creates its object) and unbound, then all deleted, through the entry
// stubs; the floor is a standard hash map that inserts, finds and erases
// the same names with an object each.
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <unordered_map>
#include <vector>

#include "OpenGLCore/core/gl_dispatch.h"
#include "bench/bench_ratio.h"
#include "tools/gl_host/gl_recording_backend.h"

namespace {

constexpr GLenum kArrayBuffer = 0x8892;
constexpr int kNames = 100000;

template <class F>
F Of(GlSlot slot) {
    return reinterpret_cast<F>(const_cast<void*>(__glStubOf(slot)));
}
using GenFn = void(GLAPIENTRY*)(GLsizei, GLuint*);
using DeleteFn = void(GLAPIENTRY*)(GLsizei, const GLuint*);
using BindFn = void(GLAPIENTRY*)(GLenum, GLuint);

std::vector<GLuint> g_names(kNames);

void GlNames() {
    static const GenFn gen = Of<GenFn>(kSlot_glGenBuffers);
    static const BindFn bind = Of<BindFn>(kSlot_glBindBuffer);
    static const DeleteFn del = Of<DeleteFn>(kSlot_glDeleteBuffers);
    gen(kNames, g_names.data());
    for (GLuint n : g_names) bind(kArrayBuffer, n);
    bind(kArrayBuffer, 0);
    del(kNames, g_names.data());
}

struct Object {
    uint32_t name, size;
    void* data;
};
std::unordered_map<uint32_t, Object*> g_map;
uint32_t g_next = 1;

void MapNames() {
    for (int i = 0; i < kNames; ++i) g_names[i] = g_next + static_cast<uint32_t>(i);
    Object* bound = nullptr;
    for (GLuint n : g_names) {
        auto it = g_map.find(n);
        if (it == g_map.end()) it = g_map.emplace(n, new Object{n, 0, nullptr}).first;
        bound = it->second;
    }
    benchmark::DoNotOptimize(bound);
    for (GLuint n : g_names) {
        auto it = g_map.find(n);
        delete it->second;
        g_map.erase(it);
    }
}

// The context's heap as a plain one (the test heap keeps a set of its
// blocks), and the buffer hooks of a back end that does nothing.
void* PlainAlloc(GlContext*, size_t bytes) { return std::malloc(bytes); }
void* PlainCalloc(GlContext*, size_t count, size_t size) { return std::calloc(count, size); }
void PlainFree(GlContext*, void* p) { std::free(p); }

void BM_GlNames(benchmark::State& state) {
    for (auto _ : state) GlNames();
}
void BM_HashMapNames(benchmark::State& state) {
    for (auto _ : state) MapNames();
}
BENCHMARK(BM_GlNames)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HashMapNames)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    auto* backend = new nivra_test::GlRecordingBackEnd;
    auto* context = new nivra_test::GlTestContext;
    GlContext* ctx = context->ctx;
    for (uint32_t k : {103u, 108u}) ctx->hooks.slot[k] = &__glHwNoOp;
    // Blocks of the test heap allocated so far are freed by free() too.
    ctx->os.alloc = &PlainAlloc;
    ctx->os.calloc = &PlainCalloc;
    ctx->os.free = &PlainFree;
    nivra_bench::RunBenchmarks(&argc, argv);
    const nivra_bench::Side names = nivra_bench::SideBySide(&GlNames, &MapNames, 3000, 5);
    std::printf("gen, bind and delete of %d names: %.0f us, hash map %.0f us, ratio %.2f\n", kNames, names.ns / 1000,
                names.floor_ns / 1000, names.Ratio());
    // The context keeps the plain heap's blocks: it is left to the exit.
    (void)context;
    (void)backend;
    return 0;
}
