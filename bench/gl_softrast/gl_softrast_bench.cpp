// Vertices per second through the software device: loading the batch and
// splitting it into triangles, each vertex converted into a SoftVertex and
// handed to the rasterizer (no drawable is current: nothing is stored),
// against a copy of the same processed vertices in the same run.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "OpenGLCore/softrast/sr_batch.h"
#include "OpenGLCore/softrast/sr_device.h"
#include "OpenGLCore/softrast/sr_validate.h"
#include "bench/bench_ratio.h"
#include "tools/gl_host/gl_clip_host.h"

namespace {

// As separate triangles this makes 3000 / 3 = 1000 of them; as a strip, 3000 - 2 = 2998.
constexpr uint32_t kVertices = 3000;
constexpr uint32_t kStride = 5;  // x, y, z, 1/w, colour

// The batch keeps raw pointers into vertices and codes, so these are sized once in the constructor
// and must not be resized afterwards.
struct Host {
    nivra_tools::ClipHostContext clip;
    std::vector<float> vertices;
    std::vector<uint32_t> codes;
    std::vector<float> copy;
    Host() {
        GlContext* ctx = clip.ctx;
        // Set before the attach call, so that os.calloc already leads to the standard heap when
        // the rasterizer is attached.
        ctx->os.calloc = [](GlContext*, size_t n, size_t size) { return std::calloc(n, size); };
        if (!__glAttachSoftwareRasterizer(ctx)) std::abort();
        __glSoftValidate(ctx);
        vertices.assign(size_t(kVertices) * kStride, 0.0f);
        codes.assign(kVertices, 0);
        copy.assign(vertices.size(), 0.0f);
        for (uint32_t i = 0; i < kVertices; ++i) {
            float* v = &vertices[size_t(i) * kStride];
            // Spreads the positions over 600 by 400: vertex 601 lands at x = 1 and y = 4207 % 400
            // = 207.
            v[0] = float(i % 600), v[1] = float((i * 7) % 400), v[2] = 0.5f, v[3] = 1;
            const uint32_t color = 0xFF8040FFu;
            // Copies the bits of the packed colour into the fifth float; an assignment would
            // convert the number instead. That float starts at byte 16, which color_offset repeats
            // below.
            std::memcpy(&v[4], &color, 4);
        }
        GlSoftBatch& b = ctx->soft_batch;
        b = {};
        b.valid = 1;
        b.vertex_format = 0x40;
        b.vertices = vertices.data();
        b.clip_codes = codes.data();
        b.vertex_count = kVertices;
        // The batch counts in bytes where kStride counts floats: 4 * 5 = 20.
        b.stride = 4 * kStride;
        b.has_color = 1;
        b.color_offset = 16;
        GlDrawDescription& d = clip.Draw();
        d.kind = kDrawImmediate;
        d.vertex_count = kVertices;
        d.index_count = 0;
    }
    // The destructor body runs before the members are destroyed, so the context still exists for
    // the detach.
    ~Host() { __glSoftDetach(clip.ctx, 0, 0, 0, 0); }
    // The order matters: the batch is loaded, the routine is picked for the mode, and only then is
    // the drawBatch pointer read and called.
    void Draw(uint32_t mode) {
        __glSoftLoadBatch(clip.ctx);
        __glSoftPickDrawBatch(clip.ctx, mode);
        SoftState(clip.ctx)->drawBatch(clip.ctx);
    }
    void Copy() {
        // Copies 15000 floats, 60000 bytes, the same vertices that Draw works through.
        std::memcpy(copy.data(), vertices.data(), vertices.size() * sizeof(float));
        benchmark::DoNotOptimize(copy.data());
    }
};

void BM_SoftBatch(benchmark::State& state) {
    Host host;
    for (auto _ : state) {
        host.Draw(uint32_t(state.range(0)));
        benchmark::DoNotOptimize(SoftState(host.clip.ctx)->currentVertex);
    }
    // Items are vertices, so the reported rate is vertices per second for both modes.
    state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(BM_SoftBatch)->Arg(4)->Arg(5);

}  // namespace

int main(int argc, char** argv) {
    nivra_bench::RunBenchmarks(&argc, argv);
    Host host;
    const struct {
        const char* name;
        uint32_t mode;
    } kModes[] = {{"GL_TRIANGLES", 4}, {"GL_TRIANGLE_STRIP", 5}};
    for (const auto& m : kModes) {
        const nivra_bench::Side side =
            nivra_bench::SideBySide([&] { host.Draw(m.mode); }, [&] { host.Copy(); }, 2000);
        // Converts nanoseconds a batch into vertices a second: 30000 ns would give 3000 / 30000 *
        // 1e9 = 100 million.
        std::printf("software batch, %s: %.0f vertices/s, vertex copy %.0f vertices/s, ratio %.2f\n", m.name,
                    kVertices / side.ns * 1e9, kVertices / side.floor_ns * 1e9, side.Ratio());
    }
    return 0;
}
