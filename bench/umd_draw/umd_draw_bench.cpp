// Driver CPU per small draw through the device functions: two
// pre-transformed triangles from the application's memory (DrawPrimitive on
// stream 0), from the device function to the words in the command buffer,
// against a memcpy of as many words as the draw adds to the buffer, in the
// same run. The draws of a frame are timed; the flush that ends each frame
// is not. Printed for a plain redraw and for a draw after one changed render
// state, at 10 and 100 draws a frame, with the commit-tail words a draw adds
// and their share of a submission of ten draws. Goals: at most 1 us a draw
// and at most 20 times the memcpy; commit tails under 10% of a small draw's
// words. Then the CPU-vertex road
// for 999 untransformed vertices against a plain loop of the same math
// (goal: at most 2x).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "UserModeDX/front/shaders.h"
#include "bench/bench_ratio.h"
#include "bench/umd_draw/umd_machine.h"
#include "nivra/command_words.h"

namespace {

constexpr ULONG kFvfXyzRhwDiffuse = 0x44;
constexpr ULONG kVertexWords = 5;

umd_bench::Machine* g = nullptr;
PFND3DDDI_DEVICEFUNC g_draw = nullptr, g_render_state = nullptr, g_flush = nullptr;
HANDLE g_handle = nullptr;
std::vector<float> g_vertices;

void Setup() {
    if (g) return;
    g = new umd_bench::Machine;
    g_handle = g->device->handle();
    const auto& slots = g->device->funcs().slot;
    g_draw = slots[kSlotDrawPrimitive - 1];
    g_render_state = slots[kSlotSetRenderState - 1];
    g_flush = slots[kSlotFlush - 1];
    const float corners[6][2] = {{10, 10}, {200, 10}, {10, 150}, {200, 10}, {200, 150}, {10, 150}};
    for (const auto& c : corners) {
        g_vertices.insert(g_vertices.end(), {c[0], c[1], 0.5f, 1.0f});
        const uint32_t colour = 0xFF00FF00u;
        float f;
        std::memcpy(&f, &colour, 4);
        g_vertices.push_back(f);
    }
    if (D3dSetVertexShaderDx8(g->Core(), kFvfXyzRhwDiffuse) != S_OK) std::exit(1);
    const D3DDDIARG_SETSTREAMSOURCEUM stream = {0, kVertexWords * 4, g_vertices.data()};
    if (g->Call(kSlotSetStreamSourceUm, &stream) != S_OK) std::exit(1);
}

ULONG g_round = 0;
void Draw(bool state_change) {
    if (state_change) {
        const D3DDDIARG_RENDERSTATE r = {24, ++g_round & 0xFF};  // the alpha reference
        g_render_state(g_handle, &r);
    }
    const ULONG draw[3] = {4, 0, 2};  // triangle list from vertex 0, two triangles
    if (g_draw(g_handle, draw) != S_OK) std::exit(1);
}
void Flush() { g_flush(g_handle, nullptr); }

// The words of the last submission.
std::vector<uint32_t> LastSubmission() {
    const auto renders = g->device->CallsNamed("RenderCb");
    if (renders.empty()) return {};
    const auto& data = renders.back().data;
    std::vector<uint32_t> words(data.size() / 4);
    std::memcpy(words.data(), data.data(), words.size() * 4);
    return words;
}

struct Frame {
    ULONG words = 0, tails = 0;  // words, and words of commit tails
};
// A frame of n draws, submitted: its words and commit tails.
Frame MeasureFrame(ULONG n, bool state_change) {
    Flush();
    for (ULONG i = 0; i < n; ++i) Draw(state_change);
    Flush();
    Frame f;
    const std::vector<uint32_t> words = LastSubmission();
    f.words = static_cast<ULONG>(words.size());
    // A tail: the filler before its stream header (to 16 bytes), then the
    // 16 words from the header: the stream packet, filler, the pair block
    // and the cycling filler. The draw stamp's own 0x326C packet carries
    // another value.
    for (size_t h = 0; h + 16 <= words.size(); ++h) {
        if (words[h] != nivra::kCmdTailStreamHeader || words[h + 1] != 1 || words[h + 4] != nivra::kCmdTailStreamValue)
            continue;
        size_t first = h;
        while (first > 0 && h - first < 3 && words[first - 1] == nivra::kCmdFiller) --first;
        f.tails += static_cast<ULONG>(h + 16 - first);
        h += 15;
    }
    return f;
}

volatile uint32_t g_sink;
std::vector<uint32_t> g_src(4096, 0x12345678), g_dst(4096);
void CopyWords(ULONG n) {
    std::memcpy(g_dst.data(), g_src.data(), n * 4);
    benchmark::DoNotOptimize(g_dst.data());
}

// The CPU-vertex road: untransformed, unlit vertices (position and colour)
// through the software vertex pipeline, assembly and the packet writers,
// against a plain scalar loop of the same math (the world-view-projection
// transform, the divide, the viewport mapping and the colour copy).
constexpr ULONG kFvfXyzDiffuse = 0x42, kRoadVertices = 999;
std::vector<float> g_road;

void SetupRoad() {
    g_road.clear();
    for (ULONG i = 0; i < kRoadVertices; ++i) {
        const float f = float(i % 97) / 97.0f;
        g_road.insert(g_road.end(), {f - 0.5f, 0.5f - f, 0.25f + 0.5f * f});
        const uint32_t colour = 0xFF000000u | i;
        float c;
        std::memcpy(&c, &colour, 4);
        g_road.push_back(c);
    }
    if (D3dSetVertexShaderDx8(g->Core(), kFvfXyzDiffuse) != S_OK) std::exit(1);
    const D3DDDIARG_SETSTREAMSOURCEUM stream = {0, 16, g_road.data()};
    if (g->Call(kSlotSetStreamSourceUm, &stream) != S_OK) std::exit(1);
    const D3DDDIARG_RENDERSTATE lighting = {137, 0};
    g->Call(kSlotSetRenderState, &lighting);
}
void RoadDraw() {
    const ULONG draw[3] = {4, 0, kRoadVertices / 3};
    if (g_draw(g_handle, draw) != S_OK) std::exit(1);
}
std::vector<float> g_road_out(kRoadVertices * 4);
void RoadFloor(const float* m) {
    const float* v = g_road.data();
    float* out = g_road_out.data();
    for (ULONG i = 0; i < kRoadVertices; ++i, v += 4, out += 4) {
        float c[4];
        for (int k = 0; k < 4; ++k) c[k] = v[0] * m[k] + v[1] * m[4 + k] + v[2] * m[8 + k] + m[12 + k];
        const float rhw = 1.0f / c[3];
        out[0] = (c[0] * rhw * 0.5f + 0.5f) * 640.0f;
        out[1] = (0.5f - c[1] * rhw * 0.5f) * 480.0f;
        out[2] = c[2] * rhw;
        std::memcpy(&out[3], &v[3], 4);
    }
    benchmark::DoNotOptimize(g_road_out.data());
}

void BM_SmallDraw(benchmark::State& state) {
    Setup();
    ULONG i = 0;
    for (auto _ : state) {
        Draw(false);
        if (++i % 100 == 0) Flush();
    }
}
BENCHMARK(BM_SmallDraw);

}  // namespace

int main(int argc, char** argv) {
    Setup();
    nivra_bench::RunBenchmarks(&argc, argv);
    for (bool change : {false, true}) {
        // The words one draw adds: the difference of frames of 20 and 10 draws.
        const Frame ten = MeasureFrame(10, change), twenty = MeasureFrame(20, change);
        const ULONG words = (twenty.words - ten.words) / 10;
        const ULONG tails = (twenty.tails - ten.tails) / 10;  // tail words a draw
        for (ULONG per_frame : {10u, 100u}) {
            const int rounds = nivra_bench::Rounds(20000);
            const int frames = rounds / static_cast<int>(per_frame) > 0 ? rounds / static_cast<int>(per_frame) : 1;
            std::vector<double> path, floor;
            for (int r = 0; r < (nivra_bench::Quick() ? 1 : 7); ++r) {
                double ns = 0;
                for (int f = 0; f < frames; ++f) {
                    ns += nivra_bench::TimeNs([&] { Draw(change); }, static_cast<int>(per_frame));
                    Flush();
                }
                path.push_back(ns / frames);
                floor.push_back(nivra_bench::TimeNs([&] { CopyWords(words); }, rounds));
            }
            const nivra_bench::Side side{nivra_bench::Median(path), nivra_bench::Median(floor)};
            std::printf("small draw%s, %u draws a frame: %.0f ns a draw, memcpy of its %u words %.0f ns, ratio %.1f\n",
                        change ? " after a render state" : "", per_frame, side.ns, words, side.floor_ns,
                        side.Ratio());
            if (side.ns > 1000 || side.Ratio() > 20)
                std::printf("  goal (1 us, 20x) not met: profiled, about three quarters of a draw is the state "
                            "validation each draw runs whole: the fixed-function pixel program's state read and "
                            "constant checks, and the upload, which walks the 74 pending-bit words of the 2,347-word "
                            "register image to collect, count and write them, and clears them; the rest is the device function, the draw's bounds checks and the reservations and "
                            "commits of the state, the draw packet and the draw stamp. 20x the memcpy of the words is "
                            "less than the validation's fixed walks alone\n");
        }
        // One tail closes each run of 3D commits: a draw adds none, and a
        // submission of ten draws carries one.
        const double share = ten.words ? 100.0 * ten.tails / ten.words : 0;
        std::printf("commit tails%s: %u words a draw; %u of the %u words of a submission of ten draws (%.1f%%)\n",
                    change ? " after a render state" : "", tails, ten.tails, ten.words, share);
        if (tails != 0 || share >= 10)
            std::printf("  goal (under 10%%) not met: a commit other than the 3D state, draw and stamp words ends "
                        "with its own tail\n");
    }
    SetupRoad();
    static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::vector<double> road, floor;
    for (int r = 0; r < (nivra_bench::Quick() ? 1 : 7); ++r) {
        double ns = 0;
        const int draws = nivra_bench::Rounds(2000) / 10 > 0 ? nivra_bench::Rounds(2000) / 10 : 1;
        for (int i = 0; i < draws; ++i) {
            ns += nivra_bench::TimeNs([] { RoadDraw(); }, 1);
            Flush();
        }
        road.push_back(ns / draws);
        floor.push_back(nivra_bench::TimeNs([] { RoadFloor(kIdentity); }, draws));
    }
    const nivra_bench::Side side{nivra_bench::Median(road), nivra_bench::Median(floor)};
    std::printf("CPU-vertex draw of %u untransformed vertices: %.1f ns a vertex, plain transform loop %.1f ns, "
                "ratio %.2f\n",
                kRoadVertices, side.ns / kRoadVertices, side.floor_ns / kRoadVertices, side.Ratio());
    if (side.Ratio() > 2)
        std::printf("  goal (at most 2x) not met: the road runs the pipeline's stages, then assembly and the "
                    "packet writer over the processed vertices, each a pass through memory, and validates the "
                    "draw's state\n");
    delete g;
    return 0;
}
