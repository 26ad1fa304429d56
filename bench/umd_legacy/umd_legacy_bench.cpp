// The validation of both fixed-function generators before a draw whose
// state is cached, against comparing the 7 vertex and 34 pixel key words
// with a stored copy; and the vertex constant upload after a world-matrix
// change (clip, eye-space and normal matrices) against the plain double
// 4x4 products of the same matrices. Each prints its ratio to the floor.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "UserModeDX/front/d3d_device.h"
#include "UserModeDX/legacy/ff_ps_select.h"
#include "UserModeDX/legacy/ff_vertex_state.h"
#include "UserModeDX/legacy/ff_vs_select.h"
#include "UserModeDX/legacy/legacy_callbacks.h"
#include "UserModeDX/front/streams.h"
#include "platform/ddrt/ddrt.h"
#include "bench/bench_ratio.h"
#include "bench/d3d_device_rig.h"

namespace {

// Times four pieces of the fixed-function and legacy path, each next to a cheap floor that does
// the least comparable work. Setup builds one Bench, keeps it in g and returns the same object on
// later calls. The timed functions and the floors that read its buffers use g unchecked, so Setup
// must come before them. The legacy runtime is started on the rig's own device handle, so replayed
// command buffers and direct calls on core act on one device. main runs the registered benchmarks
// first and then prints the side-by-side ratios.
struct Bench {
    nivra_bench::D3dDeviceRig rig;
    D3dDevice* core = nullptr;
    std::unique_ptr<ddrt::Runtime> old;
    std::unique_ptr<ddrt::CommandBuffer> commands, merge;
    std::vector<uint32_t> vertices = std::vector<uint32_t>(64 * 4, 0);
    std::vector<USHORT> indices = std::vector<USHORT>(64 * 3);
    // Divisors for the per-command and per-index figures: 1 + 32 * 3 = 97 commands, and 64 * 3 =
    // 192 indices.
    ULONG command_count = 0, merged_indices = 0;
};
Bench* g = nullptr;

Bench* Setup() {
    if (g) return g;
    g = new Bench;
    nivra_bench::MakeD3dDevice(&g->rig);
    g->core = D3dDeviceOf(g->rig.device->handle());
    const ULONG fvf = 0x2 | 0x10 | 0x40 | 0x100;  // position, normal, diffuse, one set
    // The FVF code travels in the pointer argument itself as a value (0x152 here), not as the
    // address of a variable.
    g->rig.device->Call(kSlotSetVertexShaderDecl, reinterpret_cast<const void*>(uintptr_t{fvf}));
    const D3DDDIARG_RENDERSTATE lighting = {137, 1};
    g->rig.device->Call(kSlotSetRenderState, &lighting);
    D3DDDI_LIGHT l = {};
    l.Type = 3;
    l.Diffuse[0] = l.Diffuse[1] = l.Diffuse[2] = 1.0f;
    l.Direction[2] = 1.0f;
    const D3DDDIARG_CREATELIGHT create = {0};
    g->rig.device->Call(kSlotCreateLight, &create);
    // The light is created first, then filled with its data, then enabled. Lighting is on as well,
    // so the cached vertex program is a lit one.
    const D3DDDIARG_SETLIGHT data = {0, 2, &l}, enable = {0, 0, nullptr};
    g->rig.device->Call(kSlotSetLight, &data);
    g->rig.device->Call(kSlotSetLight, &enable);
    const D3DDDIARG_TEXTURESTAGESTATE modulate = {0, 1, 4};
    g->rig.device->Call(kSlotSetTextureStageState, &modulate);
    // The first validation builds both shaders; the rest hit.
    D3dFfValidateVertexProgram(g->core, 4);
    D3dFfValidatePixelShader(g->core);

    const DdrtDisplayInfo display = {32, {}, nullptr, 0, 1, 0};
    HRESULT hr = E_FAIL;
    g->old = ddrt::Runtime::Start(D3dLegacyDriverInit, D3dLegacyDriverFree, g->rig.device->handle(), display, nullptr, &hr);
    if (!g->old) std::exit(1);
    // State changes and small draws: a render state, a texture-stage state
    // and a one-triangle draw, 32 times, after the stream.
    g->commands = std::make_unique<ddrt::CommandBuffer>();
    ddrt::CommandBuffer& c = *g->commands;
    // Stream 0 with a 16-byte stride matches the vertex array (four 32-bit words a vertex) and the
    // vertex_size that Call passes.
    c.Command(D3DDP2OP_SETSTREAMSOURCEUM, 1);
    c.Record(D3DHAL_DP2SETSTREAMSOURCEUM{0, 16});
    ++g->command_count;
    for (ULONG i = 0; i < 32; ++i) {
        c.Command(D3DDP2OP_RENDERSTATE, 1);
        // The low byte differs on each pass and starts again at 0 on a replay, so no write in the
        // buffer repeats the value before it. The stage state below alternates 0 and 1 for the
        // same effect.
        c.Record(D3DHAL_DP2RENDERSTATE{60, 0xFF000000u | i});  // TEXTUREFACTOR
        c.Command(D3DDP2OP_TEXTURESTAGESTATE, 1);
        c.Record(D3DHAL_DP2TEXTURESTAGESTATE{0, 3, i & 1});  // COLORARG2
        c.Command(D3DDP2OP_INDEXEDTRIANGLELIST2, 1);
        // The first word is the base vertex, the other three are indices relative to it. The last
        // triangle therefore reaches vertex 31 + 2 = 33, inside the 64 supplied.
        c.Words({static_cast<USHORT>(i), 0, 1, 2});
        c.Align4();
        g->command_count += 3;
    }
    // 64 records of one triangle each, merged into one draw.
    for (size_t i = 0; i < g->indices.size(); ++i) g->indices[i] = static_cast<USHORT>(i % 60);
    g->merge = std::make_unique<ddrt::CommandBuffer>();
    g->merge->Command(D3DDP2OP_DRAWINDEXEDPRIMITIVE, 64);
    // Each record starts where the one before ended: record 5 reads indices 15 to 17. The 64
    // records together cover the 192 indices without a gap, and the index values stay below 60,
    // within the 64 vertices.
    for (ULONG i = 0; i < 64; ++i) g->merge->Record(D3DHAL_DP2DRAWINDEXEDPRIMITIVE{4, 0, 0, 64, 3 * i, 1});
    g->merged_indices = 64 * 3;
    return g;
}

ddrt::Dp2Call Call() {
    ddrt::Dp2Call call;
    call.fvf = 0x42;
    call.vertices = g->vertices.data();
    call.vertex_size = 16;
    call.vertex_count = 64;
    return call;
}
void Interpret() { g->old->DrawPrimitives2(*g->commands, Call()); }
volatile ULONG g_walk;
// Kept out of line, with the count stored in a volatile, so that the walk can't be dropped as
// unused work.
__attribute__((noinline)) void WalkHeaders() {
    // The same buffer walked by its headers with the record sizes known.
    const uint8_t* p = g->commands->data();
    const uint8_t* end = p + g->commands->size();
    ULONG n = 0;
    while (p < end) {
        D3DHAL_DP2COMMAND c;
        std::memcpy(&c, p, sizeof c);
        // A triangle list holds a 2-byte base and 6 bytes a triangle; the other commands in this
        // buffer have 8-byte records. A new command in Setup with another record size needs its
        // own case here, or the walk loses its place.
        const size_t bytes = c.bCommand == D3DDP2OP_INDEXEDTRIANGLELIST2 ? 2 + 6u * c.wCount : 8u * c.wCount;
        p += sizeof c + bytes;
        // Skips the padding that Align4 may add. The outer mask turns a distance of 4 into 0 when
        // p is already aligned: one triangle takes 8 bytes and needs none, two take 14 and need 2.
        if (c.bCommand == D3DDP2OP_INDEXEDTRIANGLELIST2) p += (4 - (reinterpret_cast<uintptr_t>(p) & 3)) & 3;
        ++n;
    }
    g_walk = n;
}
void Merge() {
    // Setting the indices is part of the timed work, so the figure covers this call as well as the
    // merged draw.
    D3dSetIndicesUm(g->core, 2, g->indices.data());
    g->old->DrawPrimitives2(*g->merge, Call());
}
USHORT g_copy[64 * 3];
__attribute__((noinline)) void CopyIndices() {
    std::memcpy(g_copy, g->indices.data(), sizeof g_copy);
    benchmark::DoNotOptimize(g_copy);
}

void Validate() {
    D3dFfValidateVertexProgram(g->core, 4);
    D3dFfValidatePixelShader(g->core);
}

// Both rows stay zero and therefore equal, so the compare has to cover the full key length and
// can't stop at an early difference.
ULONG g_keys[2][kFfVsKeyWords + kFfPsKeyWords];
volatile ULONG g_sink;
__attribute__((noinline)) void CompareKeys() {
    g_sink = std::memcmp(g_keys[0], g_keys[1], sizeof g_keys[0]) != 0;
}

// The upload after a world change: world 0 dirty for a lit program.
void Upload(ULONG round) {
    FfVertexState* v = &g->core->ff_vertex->ff;
    // The matrix is written straight into the state rather than through a device function, so the
    // dirty bits have to be set by hand. The x translation cycles through 0 to 7, which gives
    // consecutive rounds different matrices.
    v->world[0][12] = static_cast<float>(round & 7);
    v->dirty[0] |= 0x11;
    const FfProgramCacheNode lit = {1, 0, 0, 0};
    D3dFfUploadVertexConstants(nullptr, v, &lit);
}
double g_out[3][16];
__attribute__((noinline)) void Products(ULONG round) {
    const FfVertexState* v = &g->core->ff_vertex->ff;
    float world[16];
    // Works on a copy so that the floor leaves the device's world matrix alone.
    std::memcpy(world, v->world[0], sizeof world);
    world[12] = static_cast<float>(round & 7);
    const double* vp = v->view_projection;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            double a = 0, b = 0;
            for (int k = 0; k < 4; ++k) {
                // Row-vector order, world on the left: a builds the clip matrix and b the
                // eye-space matrix. Only row 3 depends on the round, but all 16 elements are
                // computed again.
                a += world[r * 4 + k] * vp[k * 4 + c];
                b += world[r * 4 + k] * v->view[k * 4 + c];
            }
            g_out[0][r * 4 + c] = a;
            g_out[1][r * 4 + c] = b;
        }
    }
    benchmark::DoNotOptimize(g_out);
}

void BM_ValidateHit(benchmark::State& state) {
    Setup();
    for (auto _ : state) Validate();
}
BENCHMARK(BM_ValidateHit);
void BM_UploadWorld(benchmark::State& state) {
    Setup();
    ULONG round = 0;
    for (auto _ : state) Upload(++round);
}
BENCHMARK(BM_UploadWorld);
void BM_Interpret(benchmark::State& state) {
    Setup();
    for (auto _ : state) Interpret();
}
BENCHMARK(BM_Interpret);
void BM_MergeIndices(benchmark::State& state) {
    Setup();
    for (auto _ : state) Merge();
}
BENCHMARK(BM_MergeIndices);

}  // namespace

int main(int argc, char** argv) {
    Setup();
    nivra_bench::RunBenchmarks(&argc, argv);
    ULONG round = 0;
    const nivra_bench::Side hit = nivra_bench::SideBySide([&] { Validate(); }, [&] { CompareKeys(); }, 200000);
    const nivra_bench::Side upload =
        nivra_bench::SideBySide([&] { Upload(++round); }, [&] { Products(++round); }, 100000);
    std::printf("vertex and pixel validation on a cache hit: %.1f ns, key compare %.1f ns, ratio %.1f\n", hit.ns,
                hit.floor_ns, hit.Ratio());
    std::printf("constant upload after a world change: %.1f ns, two 4x4 double products %.1f ns, ratio %.1f\n",
                upload.ns, upload.floor_ns, upload.Ratio());
    // Far fewer rounds than above, since one call replays a whole buffer of 97 commands. Both
    // times are divided by that count for printing, which leaves the ratio unchanged.
    const nivra_bench::Side walk = nivra_bench::SideBySide([&] { Interpret(); }, [&] { WalkHeaders(); }, 2000);
    const double commands = g->command_count;
    std::printf("DrawPrimitives2 per command (state changes and small draws): %.1f ns, header walk %.1f ns, ratio %.1f\n",
                walk.ns / commands, walk.floor_ns / commands, walk.Ratio());
    const nivra_bench::Side merge = nivra_bench::SideBySide([&] { Merge(); }, [&] { CopyIndices(); }, 2000);
    const double n = g->merged_indices;
    std::printf("index merge per index: %.2f ns, memcpy of the indices %.3f ns, ratio %.1f\n", merge.ns / n,
                merge.floor_ns / n, merge.Ratio());
    return 0;
}
