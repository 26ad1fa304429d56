// MPixels/s of the pixel path on 1024x1024 images: client image to RGBA
// float storage and back, for RGBA8, 5-6-5, 4-4-4-4 and GL_BITMAP (index
// floats), with the transfer modes off and on (a scale and a bias), each
// as a ratio to memcpy of the same client bytes measured in the same run.
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "OpenGLCore/pixel/pixel_transfer.h"
#include "bench/bench_ratio.h"
#include "tools/gl_host/gl_recording_backend.h"

namespace {

// Sends a patterned client image through one shared descriptor into float storage and back into a
// second client buffer, timing both directions as one unit. main builds the context, descriptor
// and buffers before any benchmark runs, since the timed functions reach them through globals. The
// transfer modes live in the context and persist between runs, so SetTransfer comes before each
// measurement.
constexpr int32_t kSide = 1024;

struct Rig {
    nivra_test::GlRecordingBackEnd backend;
    nivra_test::GlTestContext context;
};
Rig* g = nullptr;
PixelOpDesc* g_desc = nullptr;

struct Case {
    const char* name;
    GLenum format, type, storage;
    // Size of one client image without row padding; the bitmap takes one bit a pixel, so 1024 / 8
    // * 1024 = 131072 bytes.
    int64_t clientBytes;
};
const Case kCases[] = {
    {"RGBA8", GL_RGBA, GL_UNSIGNED_BYTE, GL_RGBA, 4ll * kSide * kSide},
    {"5-6-5", GL_RGB, GL_UNSIGNED_SHORT_5_6_5, GL_RGBA, 2ll * kSide * kSide},
    {"4-4-4-4", GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, GL_RGBA, 2ll * kSide * kSide},
    {"GL_BITMAP", GL_COLOR_INDEX, GL_BITMAP, GL_COLOR_INDEX, kSide / 8ll * kSide},
};

std::vector<uint8_t> g_client, g_back, g_copy;
std::vector<float> g_storage;

// packedSource picks the direction: false reads the client image and writes the float storage as
// the packed side, true does the reverse. Both directions share g_desc, so it is reset before each
// setup.
void Transfer(GLenum sf, GLenum st, const void* src, GLenum df, GLenum dt, void* dst, bool packedSource) {
    GlContext* ctx = g->context.ctx;
    __glResetPixelOpDesc(g_desc);
    if (packedSource)
        __glInitPackedImageSource(ctx, g_desc, kSide, kSide, 1, sf, st, src);
    else
        __glInitImageSource(ctx, g_desc, kSide, kSide, 1, sf, st, src);
    if (packedSource)
        __glInitImageDest(ctx, g_desc, df, dt, dst);
    else
        __glInitPackedImageDest(ctx, g_desc, df, dt, dst);
    __glRunImageTransfer(ctx, g_desc, 1);
}

void RoundTrip(const Case& c) {
    Transfer(c.format, c.type, g_client.data(), c.storage, GL_FLOAT, g_storage.data(), false);
    Transfer(c.storage, GL_FLOAT, g_storage.data(), c.format, c.type, g_back.data(), true);
}
// Two copies, by way of g_copy, stand against the two transfers of a round trip, so the printed
// memcpy time covers the client bytes moved twice.
void Copy(const Case& c) {
    std::memcpy(g_copy.data(), g_client.data(), static_cast<size_t>(c.clientBytes));
    std::memcpy(g_back.data(), g_copy.data(), static_cast<size_t>(c.clientBytes));
}

// Off writes the neutral values back, because the settings of the last run would otherwise stay.
// The index offset serves the bitmap case, whose storage holds indices rather than red and blue.
void SetTransfer(bool on) {
    GlPixelState& p = PixState(g->context.ctx);
    p.transfer.redScale = on ? 0.5f : 1.0f;
    p.transfer.blueBias = on ? 0.25f : 0.0f;
    p.transfer.indexOffset = on ? 1 : 0;
}

void BM_RoundTrip(benchmark::State& state) {
    const Case& c = kCases[state.range(0)];
    SetTransfer(state.range(1) != 0);
    for (auto _ : state) RoundTrip(c);
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
    state.SetLabel(c.name);
}
BENCHMARK(BM_RoundTrip)->ArgsProduct({{0, 1, 2, 3}, {0, 1}})->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    g = new Rig;
    g_desc = __glAllocPixelOpDesc(g->context.ctx);
    PixState(g->context.ctx).unpack.alignment = PixState(g->context.ctx).pack.alignment = 1;
    g_client.resize(4ull * kSide * kSide);
    for (size_t i = 0; i < g_client.size(); ++i) g_client[i] = static_cast<uint8_t>(i * 13 + 7);
    g_back.resize(g_client.size());
    g_copy.resize(g_client.size());
    g_storage.resize(4ull * kSide * kSide);
    nivra_bench::RunBenchmarks(&argc, argv);
    for (const Case& c : kCases) {
        for (bool on : {false, true}) {
            SetTransfer(on);
            const nivra_bench::Side s = nivra_bench::SideBySide([&] { RoundTrip(c); }, [&] { Copy(c); }, 20, 5);
            // A round trip counts as one image, though its pixels are converted twice: 1048576
            // pixels in 10 ms give about 104.9 MPixels/s.
            const double mpix = s.ns > 0 ? kSide * kSide / (s.ns / 1e9) / 1e6 : 0;
            std::printf("%-9s transfer %-3s: unpack and pack %.1f MPixels/s, %.2f ms; memcpy of the client bytes "
                        "%.3f ms; ratio %.1f\n",
                        c.name, on ? "on" : "off", mpix, s.ns / 1e6, s.floor_ns / 1e6, s.Ratio());
        }
    }
    __glFreePixelOpDesc(g->context.ctx, g_desc);
    delete g;
    return 0;
}
