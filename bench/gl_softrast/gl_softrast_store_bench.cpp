// The software colour store and depth test per 2048-pixel span: stored
// unblended, blended with the dedicated SRC_ALPHA pair and with a general
// pair, on 16- and 32-bit buffers, each as a ratio to a memcpy of the same
// pixels; the pointer-form depth test of a span as a ratio to a plain
// compare-and-store loop; all in the same run.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "OpenGLCore/core/gl_enums.h"
#include "OpenGLCore/softrast/sr_color.h"
#include "OpenGLCore/softrast/sr_depth.h"
#include "OpenGLCore/softrast/sr_device.h"
#include "OpenGLCore/softrast/sr_validate.h"
#include "bench/bench_ratio.h"
#include "tools/gl_host/gl_clip_host.h"

namespace {

constexpr uint32_t kPixels = kSoftSpanMaxPixels;

// The colour record, the span and the depth buffer hold raw pointers into these vectors, so the
// vectors are sized in the constructor and never resized afterwards.
struct Host {
    nivra_tools::ClipHostContext clip;
    SoftColorBuffer record{};
    SoftDepthBuffer depth{};
    GlDrawableBuffers drawable{};
    std::vector<uint8_t> pixels, copy, depthWords;
    std::vector<float> colors;
    explicit Host(int bits) {
        GlContext* ctx = clip.ctx;
        ctx->os.calloc = [](GlContext*, size_t n, size_t size) { return std::calloc(n, size); };
        if (!__glAttachSoftwareRasterizer(ctx)) std::abort();
        GlRasterState& r = ctx->state.raster;
        // All four channels are writable, so the colour mask holds nothing back from the store.
        for (uint8_t& m : r.color_write) m = 1;
        ctx->state.draw_buffer = GL_BACK;
        r.blend_eq_rgb = r.blend_eq_alpha = GL_FUNC_ADD;
        const uint32_t bytes = uint32_t(bits / 8);
        // Masks in the order red, green, blue, alpha. The 5-6-5 layout has no alpha bits, hence
        // the zero.
        const uint32_t masks565[4] = {0xF800, 0x7E0, 0x1F, 0};
        const uint32_t masks8888[4] = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
        __glSoftInitColorBuffer(&record, bits == 16 ? masks565 : masks8888, bits);
        pixels.assign(kPixels * bytes, 0x40);
        copy.assign(pixels.size(), 0);
        record.loc.base = record.loc.current = pixels.data();
        record.loc.bytesPerPixel = int32_t(bytes);
        // The buffer is a single row, so its whole size is the pitch: kPixels * 2 bytes at 16 bits
        // and kPixels * 4 at 32.
        record.loc.pitchBytes = int32_t(pixels.size());
        record.loc.pitchPixels = int32_t(kPixels);
        colors.resize(size_t(kPixels) * 4);
        // Gives channel values from 0.25 to 30.25: pixel 10, channel 1 is 40 % 31 + 0.25 = 9.25.
        // The fraction means that no value is already a whole number.
        for (uint32_t i = 0; i < kPixels; ++i)
            for (int c = 0; c < 4; ++c) colors[i * 4 + c] = float((i * (c + 3)) % 31) + 0.25f;
        SoftSpan& sp = SoftState(ctx)->span;
        // The span is described once and reused by each Store call. It covers the full row, with
        // &record as its target.
        sp = SoftSpan{0, 0, kPixels, colors.data(), nullptr, &record};
        // A 24-bit depth buffer whose words the span test walks.
        depthWords.assign(size_t(kPixels) * 4, 0x80);
        depth.loc.bytesPerPixel = 4;
        depth.loc.base = depthWords.data();
        GlDrawableConfig cfg{};
        cfg.depth_bits = 24;
        __glSoftInitDepthBuffer(&depth, &cfg);
        // The slot stores the record's address as an integer, so depth must stay in place for as
        // long as the context can reach this drawable.
        drawable.slot[6].record = reinterpret_cast<uintptr_t>(&depth);
        ctx->draw_drawable = &drawable;
    }
    ~Host() {
        // clip is the first member and so the last one destroyed, after drawable. Clearing the
        // pointer keeps the context from holding the address of a dead drawable.
        clip.ctx->draw_drawable = nullptr;
        __glSoftDetach(clip.ctx, 0, 0, 0, 0);
    }
    // Blending off, or on with the pair (src, dst).
    void Blend(bool on, GLenum src = GL_ONE, GLenum dst = GL_ZERO) {
        // State comes first and the picks last, because the picks work from the context: the
        // enable flag, factors and mode word must be complete before __glSoftPickBlend and then
        // pickStore run. The factors are written even with blending off.
        GlContext* ctx = clip.ctx;
        GlRasterState& r = ctx->state.raster;
        ctx->state.enables.blend = on;
        r.blend_src_rgb = r.blend_src_alpha = src;
        r.blend_dst_rgb = r.blend_dst_alpha = dst;
        SoftRasterState* s = SoftState(ctx);
        s->modeWord = on ? kModeBlend : 0;
        __glSoftPickBlend(ctx);
        record.pickStore(ctx, &record);
    }
    void Store() {
        // Calls through the pointer in the record, so Blend has to run before the first Store. The
        // pixels aren't reset between calls, so a blended store works on what the previous one
        // left.
        record.spanStore(clip.ctx);
        benchmark::DoNotOptimize(pixels.data());
    }
    void Copy() {
        std::memcpy(copy.data(), pixels.data(), pixels.size());
        benchmark::DoNotOptimize(copy.data());
    }
    // The span's depth values against the stored words (GL_LESS, writes on).
    void DepthTest() {
        // The table entry is fetched once, outside the loop, so the time a pixel is that of the
        // indirect call and the test itself.
        const SoftDepthTestPtrFn test = __glDepthTestPtrTable[17];
        uint8_t* p = depthWords.data();
        uint32_t passed = 0;
        for (uint32_t i = 0; i < kPixels; ++i, p += 4) passed += test(clip.ctx, (i * 2654435761u) >> 8, p);
        benchmark::DoNotOptimize(passed);
    }
    void CompareLoop() {
        uint8_t* p = depthWords.data();
        uint32_t passed = 0;
        for (uint32_t i = 0; i < kPixels; ++i, p += 4) {
            // The product wraps at 32 bits and the shift leaves a scattered 24-bit depth. The
            // stored words start with 0x808080 in their low 24 bits, so pixel 1, at 0x9E3779,
            // fails, while pixel 2, at 0x3C6EF3, passes. DepthTest uses the same values on the
            // same words.
            const uint32_t v = (i * 2654435761u) >> 8;
            uint32_t w;
            // memcpy reads the word out of a byte array without breaking the aliasing rules.
            std::memcpy(&w, p, 4);
            if (v < (w & 0xFFFFFF)) {
                // Replaces the low 24 bits and keeps the top byte: for pixel 2, 0x80808080 becomes
                // 0x803C6EF3.
                w = v | (w & 0xFF000000);
                std::memcpy(p, &w, 4);
                ++passed;
            }
        }
        benchmark::DoNotOptimize(passed);
    }
};

void BM_SoftSpanStore(benchmark::State& state) {
    Host host(int(state.range(0)));
    // The second argument is only the on/off flag; the factor pair is the same in all four runs.
    host.Blend(state.range(1) != 0, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    for (auto _ : state) host.Store();
    state.SetItemsProcessed(state.iterations() * kPixels);
}
BENCHMARK(BM_SoftSpanStore)->Args({16, 0})->Args({16, 1})->Args({32, 0})->Args({32, 1});

}  // namespace

int main(int argc, char** argv) {
    nivra_bench::RunBenchmarks(&argc, argv);
    const struct {
        const char* name;
        bool blend;
        GLenum src, dst;
    } kCases[] = {{"unblended", false, GL_ONE, GL_ZERO},
                  {"SRC_ALPHA, ONE_MINUS_SRC_ALPHA (dedicated)", true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
                  {"CONSTANT_COLOR, ONE_MINUS_DST_ALPHA (general)", true, GL_CONSTANT_COLOR, GL_ONE_MINUS_DST_ALPHA}};
    for (int bits : {16, 32}) {
        // The pixel size is fixed at construction, so each depth gets its own Host, while the
        // blend cases only switch state on it.
        Host host(bits);
        for (const auto& c : kCases) {
            host.Blend(c.blend, c.src, c.dst);
            const nivra_bench::Side side = nivra_bench::SideBySide([&] { host.Store(); }, [&] { host.Copy(); }, 2000);
            std::printf("%d-bit span of %u pixels, %s: %.0f ns, memcpy %.0f ns, ratio %.2f\n", bits, kPixels, c.name,
                        side.ns, side.floor_ns, side.Ratio());
        }
    }
    // The 32 concerns only the colour buffer, as the constructor sets up a 24-bit depth buffer in
    // both cases. No Blend call is needed because neither side stores colour.
    Host host(32);
    const nivra_bench::Side side =
        nivra_bench::SideBySide([&] { host.DepthTest(); }, [&] { host.CompareLoop(); }, 2000);
    std::printf("depth test of a %u-pixel span (24-bit, GL_LESS): %.0f ns, compare loop %.0f ns, ratio %.2f\n", kPixels,
                side.ns, side.floor_ns, side.Ratio());
    return 0;
}
