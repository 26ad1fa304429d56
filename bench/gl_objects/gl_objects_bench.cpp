// Names of GL objects: 10^5 buffer names generated, each bound (which
// creates its object) and unbound, then all deleted, through the entry
// stubs; the floor is a standard hash map that inserts, finds and erases
// the same names with an object each. And the index-range scan of element
// draws over 8-, 16- and 32-bit indices against a plain min/max loop.
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <unordered_map>
#include <utility>
#include <vector>

#include "OpenGLCore/core/gl_dispatch.h"
#include "OpenGLCore/vertex/gl_arrays.h"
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

// ---- index ranges ----

constexpr uint32_t kIndices = 1 << 16;
std::vector<uint8_t> g_u8(kIndices);
std::vector<uint16_t> g_u16(kIndices);
std::vector<uint32_t> g_u32(kIndices);
uint32_t g_lo, g_end;

template <class T>
void PlainMinMax(const std::vector<T>& v) {
    uint32_t lo = ~0u, hi = 0;
    for (T x : v) {
        lo = x < lo ? x : lo;
        hi = x > hi ? x : hi;
    }
    g_lo = lo;
    g_end = hi + 1;
    benchmark::DoNotOptimize(g_lo);
    benchmark::DoNotOptimize(g_end);
}
template <class T>
void Scan(const std::vector<T>& v, GLenum type) {
    __glScanIndexRange(v.data(), kIndices, type, &g_lo, &g_end);
    benchmark::DoNotOptimize(g_lo);
    benchmark::DoNotOptimize(g_end);
}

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
    uint32_t seed = 12345;
    for (uint32_t i = 0; i < kIndices; ++i) {
        seed = seed * 1103515245u + 12345u;
        g_u8[i] = static_cast<uint8_t>(seed >> 24);
        g_u16[i] = static_cast<uint16_t>(seed >> 16);
        g_u32[i] = seed >> 8;
    }
    const nivra_bench::Side s8 = nivra_bench::SideBySide([] { Scan(g_u8, 0x1401); }, [] { PlainMinMax(g_u8); }, 2000);
    const nivra_bench::Side s16 = nivra_bench::SideBySide([] { Scan(g_u16, 0x1403); }, [] { PlainMinMax(g_u16); }, 2000);
    const nivra_bench::Side s32 = nivra_bench::SideBySide([] { Scan(g_u32, 0x1405); }, [] { PlainMinMax(g_u32); }, 2000);
    for (auto [bits, side] : {std::pair{8, s8}, std::pair{16, s16}, std::pair{32, s32}})
        std::printf("index-range scan of %u %d-bit indices: %.1f us, min/max loop %.1f us, ratio %.2f\n", kIndices, bits,
                    side.ns / 1000, side.floor_ns / 1000, side.Ratio());
    // The context keeps the plain heap's blocks: it is left to the exit.
    (void)context;
    (void)backend;
    return 0;
}
