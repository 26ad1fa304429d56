// Software texture sampling: nanoseconds per texel for nearest, bilinear
// and trilinear sampling of RGBA8, 5-6-5 and DXT1 textures, each as a ratio
// to reading the same number of texels from a plain RGBA8 array by index,
// in the same run.
#include <cstdio>
#include <vector>

#include "OpenGLCore/core/gl_enums.h"
#include "OpenGLCore/softrast/sr_texsample.h"
#include "bench/bench_ratio.h"
#include "bench/gl_softrast/soft_bench_texture.h"

namespace {

// Builds one 64 x 64 mipmapped texture per format, sets up a sampling unit for it with Pick, then
// has Run filter 1024 fixed coordinates through that unit. PlainArray reads as many texels as the
// mode counts per sample, which makes the two times comparable. The registered benchmark and main
// walk the same format and mode tables.
constexpr uint32_t kSize = 64, kSamples = 1024;

struct Texture {
    nivra_bench::SoftBenchTexture texture;
    GlTextureObject& tex = texture.tex;
    SoftTexUnit unit{};
    std::vector<float> coords;

    explicit Texture(uint32_t row) : texture(row, kSize) {
        for (uint32_t i = 0; i < kSamples; ++i) {
            // Both moduli are prime and keep the coordinates from 0 to just under 1: sample 30
            // gets 113/997 and 748/991.
            coords.push_back(float((i * 37) % 997) / 997.0f);
            coords.push_back(float((i * 91) % 991) / 991.0f);
            coords.push_back(0);
        }
    }
    // The unit is set up from the parameters written here, so call this after a filter change and
    // before Run.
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
        // Computed ahead so that Run times only the reads. The odd multiplier makes 4096
        // successive values of i reach each of the 4096 texels once, scattered: 0, 2481, 866 and
        // so on.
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
// Nearest and bilinear set both filters alike, so it does not matter which one applies. Trilinear
// counts 4 texels on each of two levels, hence 8.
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
// The arguments index kFormats and kModes, so a new table row needs its index added here.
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
