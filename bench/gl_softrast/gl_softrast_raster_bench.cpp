// The software rasterizer's fill: a flat 2048-pixel span through the span
// driver as a ratio to a memset of the same pixels; large triangles (flat,
// smooth, depth-tested, textured nearest and trilinear, blended) per pixel
// as ratios to the flat triangle fill; and the set-up of 1-, 4- and
// 16-pixel triangles, per pixel as ratios to the same flat fill; all in the
// same run, on a 2048 x 64 drawable of 8-8-8-8 colour and 24-bit depth.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "OpenGLCore/core/gl_enums.h"
#include "OpenGLCore/softrast/sr_device.h"
#include "OpenGLCore/softrast/sr_span.h"
#include "OpenGLCore/softrast/sr_texenv.h"
#include "OpenGLCore/softrast/sr_texsample.h"
#include "OpenGLCore/softrast/sr_validate.h"
#include "bench/bench_ratio.h"
#include "bench/gl_softrast/soft_bench_texture.h"
#include "tools/gl_host/gl_soft_host.h"

namespace {

constexpr int kWidth = 2048, kHeight = 64;

struct Host {
    nivra_tools::SoftHost soft{kWidth, kHeight};
    nivra_bench::SoftBenchTexture texture{18, 64};  // RGBA8
    GlContext* const ctx = soft.ctx();

    Host() {
        // With alternating depths every pixel passes GL_NOTEQUAL and is written.
        ctx->state.raster.depth_func = GL_NOTEQUAL;
        GlRasterState& r = ctx->state.raster;
        r.blend_src_rgb = r.blend_src_alpha = GL_SRC_ALPHA;
        r.blend_dst_rgb = r.blend_dst_alpha = GL_ONE_MINUS_SRC_ALPHA;
    }

    enum Mode : uint32_t { kFlat = 0, kSmooth = 1, kDepth = 2, kNearest = 4, kTrilinear = 8, kBlend = 16 };
    // The state of `mode`, validated, with the buffers mapped.
    void Set(uint32_t mode) {
        if (SoftState(ctx)->lockMask) __glSoftUnlockBuffer(ctx, GL_DEPTH_COMPONENT, 0);
        GlEnableState& e = ctx->state.enables;
        e.depth_test = (mode & kDepth) != 0;
        e.blend = (mode & kBlend) != 0;
        e.dither = 0;
        e.unit[0].target_in_force = (mode & (kNearest | kTrilinear)) ? 2 : 0;
        ctx->state.lighting.shade_model = (mode & kSmooth) ? GL_SMOOTH : GL_FLAT;
        soft.Validate();
        SoftRasterState* s = SoftState(ctx);
        if (mode & (kNearest | kTrilinear)) {
            GlTexParams& p = texture.tex.params;
            p.min_filter = (mode & kNearest) ? GL_NEAREST : GL_LINEAR_MIPMAP_LINEAR;
            p.mag_filter = (mode & kNearest) ? GL_NEAREST : GL_LINEAR;
            __glSoftPickTextureUnit(&s->texUnits[0], &texture.tex, 2, 0, __glSoftPickTexEnv(GL_MODULATE, GL_RGBA));
        }
        __glSoftLockBuffer(ctx, GL_RGBA, 0);
        if (s->lockMask) __glSoftLockBuffer(ctx, GL_DEPTH_COMPONENT, 0);
    }
    static SoftVertex Vertex(float x, float y, float z, uint32_t argb, float s, float t) {
        SoftVertex v{};
        v.x = x, v.y = y, v.z = z * float(0xFFFFFF00u), v.rhw = 1, v.w = 1;
        v.frontColor[0] = float((argb >> 16) & 0xFF), v.frontColor[1] = float((argb >> 8) & 0xFF);
        v.frontColor[2] = float(argb & 0xFF), v.frontColor[3] = float(argb >> 24);
        v.color = v.frontColor, v.specular = v.frontSpecular;
        v.texCoord[0][0] = s, v.texCoord[0][1] = t, v.texCoord[0][3] = 1;
        return v;
    }
    void Triangle(SoftVertex* a, SoftVertex* b, SoftVertex* c) {
        SoftRasterState* s = SoftState(ctx);
        s->currentVertex = c;
        s->polygonFillFn(ctx, a, b, c);
    }
    // Alternating depths: under GL_NOTEQUAL every pixel is tested and written.
    void Large(int k) {
        const float z = (k & 1) ? 0.25f : 0.75f;
        SoftVertex a = Vertex(0.5f, 0.5f, z, 0x80FF0000, 0, 0), b = Vertex(1024.5f, 0.5f, z, 0x8000FF00, 16, 0),
                   c = Vertex(0.5f, 64.5f, z, 0x800000FF, 0, 1);
        Triangle(&a, &b, &c);
    }
    // `count` triangles of about `pixels` pixels each across the drawable.
    void Small(int pixels, int count) {
        const float side = pixels == 1 ? 1.5f : pixels == 4 ? 3.0f : 6.0f;
        for (int k = 0; k < count; ++k) {
            const float x = 0.5f + float((k * 13) % (kWidth - 8)), y = 0.5f + float((k * 7) % (kHeight - 8));
            SoftVertex a = Vertex(x, y, 0.5f, 0xFFFF0000, 0, 0), b = Vertex(x + side, y, 0.5f, 0xFFFF0000, 1, 0),
                       c = Vertex(x, y + side, 0.5f, 0xFFFF0000, 0, 1);
            Triangle(&a, &b, &c);
        }
    }
    void Span() {
        SoftRasterState* s = SoftState(ctx);
        SoftSpanWork& w = s->work;
        w.spanX = 0, w.spanY = 3, w.spanLength = kWidth;
        w.spanColor[0][0] = 200, w.spanColor[0][1] = 100, w.spanColor[0][2] = 50, w.spanColor[0][3] = 255;
        w.spanColorBuffer = s->drawColorBuffer;
        s->spanDriver(ctx);
        benchmark::DoNotOptimize(soft.memory[0].data());
    }
    void Memset() {
        std::memset(soft.memory[0].data() + size_t(3) * kWidth * 4, 0x5A, size_t(kWidth) * 4);
        benchmark::DoNotOptimize(soft.memory[0].data());
    }
    // Pixels the large triangle covers (its area, by the sample rule).
    static double LargePixels() { return 1024.0 * 64.0 / 2.0; }
};

void BM_SoftTriangle(benchmark::State& state) {
    Host host;
    host.Set(uint32_t(state.range(0)));
    int k = 0;
    for (auto _ : state) host.Large(k++);
    state.SetItemsProcessed(state.iterations() * int64_t(Host::LargePixels()));
}
BENCHMARK(BM_SoftTriangle)->Arg(0)->Arg(1)->Arg(3)->Arg(5)->Arg(9)->Arg(17);

}  // namespace

int main(int argc, char** argv) {
    nivra_bench::RunBenchmarks(&argc, argv);
    Host host;
    host.Set(Host::kFlat);
    const nivra_bench::Side span = nivra_bench::SideBySide([&] { host.Span(); }, [&] { host.Memset(); }, 4000);
    std::printf("flat span of %d pixels: %.0f ns, memset %.0f ns, ratio %.2f\n", kWidth, span.ns, span.floor_ns,
                span.Ratio());
    // Nanoseconds a pixel of the large triangle in `mode`.
    auto large = [&](uint32_t mode) {
        host.Set(mode);
        int k = 0;
        return nivra_bench::TimeNs([&] { host.Large(k++); }, nivra_bench::Rounds(200)) / Host::LargePixels();
    };
    const int repeats = nivra_bench::Quick() ? 1 : 5;
    const struct {
        const char* name;
        uint32_t mode;
    } kLarge[] = {{"smooth", Host::kSmooth},
                  {"smooth, depth-tested", Host::kSmooth | Host::kDepth},
                  {"smooth, textured nearest", Host::kSmooth | Host::kNearest},
                  {"smooth, textured trilinear", Host::kSmooth | Host::kTrilinear},
                  {"smooth, blended", Host::kSmooth | Host::kBlend}};
    for (const auto& c : kLarge) {
        std::vector<double> path, flat;
        for (int r = 0; r < repeats; ++r) flat.push_back(large(Host::kFlat)), path.push_back(large(c.mode));
        const double ns = nivra_bench::Median(path), floor = nivra_bench::Median(flat);
        std::printf("large triangle, %s: %.2f ns a pixel, flat fill %.2f, ratio %.2f\n", c.name, ns, floor, ns / floor);
    }
    for (int pixels : {1, 4, 16}) {
        constexpr int kCount = 1000;
        std::vector<double> path, flat;
        for (int r = 0; r < repeats; ++r) {
            flat.push_back(large(Host::kFlat));
            host.Set(Host::kFlat);
            path.push_back(nivra_bench::TimeNs([&] { host.Small(pixels, kCount); }, nivra_bench::Rounds(50)) / kCount);
        }
        const double ns = nivra_bench::Median(path), floor = nivra_bench::Median(flat);
        std::printf("%d-pixel triangles: %.0f ns a triangle, %.1f ns a pixel, ratio to the flat fill %.1f\n", pixels,
                    ns, ns / pixels, ns / pixels / floor);
    }
    return 0;
}
