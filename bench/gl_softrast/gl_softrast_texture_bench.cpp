// Software texture sampling: nanoseconds per texel for nearest, bilinear
// and trilinear sampling of RGBA8, 5-6-5 and DXT1 textures, each as a ratio
// to reading the same number of texels from a plain RGBA8 array by index,
// in the same run.
#include <cstdio>
#include <vector>

#include "OpenGLCore/core/gl_enums.h"
#include "OpenGLCore/softrast/sr_texsample.h"
#include "bench/bench_ratio.h"

namespace {

constexpr uint32_t kSize = 64, kSamples = 1024;

struct Texture {
    GlTextureLevel levels[kGlTextureLevels]{};
    std::vector<uint8_t> memory[kGlTextureLevels];
    GlTextureObject tex{};
    SoftTexUnit unit{};
    std::vector<float> coords;

    explicit Texture(uint32_t row) {
        tex.faces[0] = levels;
        tex.params.wrap[0] = tex.params.wrap[1] = tex.params.wrap[2] = GL_REPEAT;
        tex.params.max_lod = 1000, tex.params.min_lod = -1000, tex.params.max_level = 1000;
        const TextureFormatDesc* d = __glTextureFormat(row);
        for (uint32_t k = 0, n = kSize; n; ++k, n /= 2) {
            GlTextureLevel& l = levels[k];
            const size_t bytes = d->compressed ? size_t((n + 3) / 4) * ((n + 3) / 4) * (d->bits / 8)
                                               : size_t(n) * n * (d->bits / 8);
            memory[k].resize(bytes);
            for (size_t i = 0; i < bytes; ++i) memory[k][i] = uint8_t(i * 2654435761u >> 13);
            l.memory = memory[k].data();
            l.width = l.height = l.inner[0] = l.inner[1] = n;
            l.depth = l.inner[2] = 1;
            l.area = n * n;
            l.inner_f[0] = l.inner_f[1] = float(n), l.inner_f[2] = 1;
            int lg = 0;
            for (uint32_t m = n; m > 1; m >>= 1) ++lg;
            l.log2[0] = l.log2[1] = lg;
            l.desc = d;
            l.base_format = GL_RGBA;
        }
        for (uint32_t i = 0; i < kSamples; ++i) {
            coords.push_back(float((i * 37) % 997) / 997.0f);
            coords.push_back(float((i * 91) % 991) / 991.0f);
            coords.push_back(0);
        }
    }
    void Pick(GLenum minf, GLenum magf) {
        tex.params.min_filter = minf, tex.params.mag_filter = magf;
        __glSoftPickTextureUnit(&unit, &tex, 2, 0, nullptr);
    }
    void Run(float rhoSq) {
        uint8_t out[4] = {};
        uint32_t sum = 0;
        for (uint32_t i = 0; i < kSamples; ++i) {
            __glSoftTexFilter(&unit, &coords[i * 3], rhoSq, out);
            sum += out[0];
        }
        benchmark::DoNotOptimize(sum);
    }
};

// The floor: `texels` texels a sample read from a plain RGBA8 array by index.
struct PlainArray {
    std::vector<uint32_t> texels = std::vector<uint32_t>(kSize * kSize, 0x12345678u);
    std::vector<uint32_t> index;
    explicit PlainArray(uint32_t perSample) {
        for (uint32_t i = 0; i < kSamples * perSample; ++i) index.push_back((i * 2654435761u) % (kSize * kSize));
    }
    void Run() {
        uint32_t sum = 0;
        for (uint32_t i : index) sum += texels[i] & 0xFF;
        benchmark::DoNotOptimize(sum);
    }
};

struct Mode {
    const char* name;
    GLenum minf, magf;
    float rhoSq;
    uint32_t texels;  // per sample
};
const Mode kModes[] = {{"nearest", GL_NEAREST, GL_NEAREST, 0, 1},
                       {"bilinear", GL_LINEAR, GL_LINEAR, 0, 4},
                       {"trilinear", GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, 6.0f, 8}};
const struct {
    const char* name;
    uint32_t row;
} kFormats[] = {{"RGBA8", 18}, {"5-6-5", 15}, {"DXT1", 24}};

void BM_SoftTexSample(benchmark::State& state) {
    Texture t(kFormats[state.range(0)].row);
    const Mode& m = kModes[state.range(1)];
    t.Pick(m.minf, m.magf);
    for (auto _ : state) t.Run(m.rhoSq);
    state.SetItemsProcessed(state.iterations() * kSamples * m.texels);
}
BENCHMARK(BM_SoftTexSample)->ArgsProduct({{0, 1, 2}, {0, 1, 2}});

}  // namespace

int main(int argc, char** argv) {
    nivra_bench::RunBenchmarks(&argc, argv);
    for (const auto& f : kFormats) {
        Texture t(f.row);
        for (const Mode& m : kModes) {
            t.Pick(m.minf, m.magf);
            PlainArray plain(m.texels);
            const nivra_bench::Side side = nivra_bench::SideBySide([&] { t.Run(m.rhoSq); }, [&] { plain.Run(); }, 500);
            const double texels = double(kSamples) * m.texels;
            std::printf("%s %s: %.2f ns a texel, plain RGBA8 read %.2f ns a texel, ratio %.2f\n", f.name, m.name,
                        side.ns / texels, side.floor_ns / texels, side.Ratio());
        }
    }
    return 0;
}
