// The block encoders and decoders on a 1024x1024 image of smooth ramps,
// hard edges and noise (a quarter each):
// - DXT1 and DXT5 compression: blocks per second and RMS error per channel
//   (decoded with the driver's decoders), each as a ratio to the simple
//   reference encoder (bounding-box endpoints, nearest index) on the same
//   image in the same run; an error ratio below 1 is better than the
//   reference, a speed ratio below 1 slower;
// - DXT1 and DXT5 decoding of the whole image to RGBA8, as a ratio to
//   memcpy of the decoded bytes.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "OpenGLCore/pixel/texcomp/block_decoder.h"
#include "OpenGLCore/pixel/texcomp/block_encoder.h"
#include "bench/bench_ratio.h"
#include "tools/texcomp_reference/reference_encoder.h"

namespace {

constexpr int kSize = 1024;
constexpr int kBlocks = (kSize / 4) * (kSize / 4);

std::vector<uint8_t> MakeImage() {
    std::vector<uint8_t> im(size_t(kSize) * kSize * 4);
    std::mt19937 rng(1024);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            uint8_t* p = &im[(size_t(y) * kSize + x) * 4];
            const int quarter = (y / (kSize / 2)) * 2 + x / (kSize / 2);
            if (quarter == 0) {  // ramps
                p[0] = uint8_t(x / 2);
                p[1] = uint8_t(y / 2);
                p[2] = uint8_t((x + y) / 4);
                p[3] = uint8_t(255 - x / 2);
            } else if (quarter == 1) {  // hard edges: stripes and a diagonal
                const bool a = ((x / 7) + (y / 5)) % 2 != 0, b = x - 512 > y;
                p[0] = a ? 230 : 20;
                p[1] = b ? 200 : 40;
                p[2] = a != b ? 90 : 160;
                p[3] = a ? 255 : 0;
            } else if (quarter == 2) {  // noise
                const uint32_t r = rng();
                std::memcpy(p, &r, 4);
            } else {  // smooth colour with a little noise
                p[0] = uint8_t(128 + 100 * std::sin(x * 0.02));
                p[1] = uint8_t(128 + 100 * std::cos(y * 0.03));
                p[2] = uint8_t(64 + rng() % 16);
                p[3] = uint8_t(128 + 120 * std::sin((x + y) * 0.01));
            }
        }
    return im;
}

const std::vector<uint8_t>& Image() {
    static const std::vector<uint8_t> im = MakeImage();
    return im;
}

using Encode = void (*)(const uint8_t* texels, uint8_t* out);
void DriverDxt1(const uint8_t* t, uint8_t* o) { __glEncodeDxt1Block(4, 4, t, o); }
void DriverDxt5(const uint8_t* t, uint8_t* o) { __glEncodeDxt5Block(4, 4, t, o); }

// Compresses the whole image, block by block.
void Compress(Encode encode, int blockBytes, std::vector<uint8_t>& out) {
    const std::vector<uint8_t>& im = Image();
    out.resize(size_t(kBlocks) * blockBytes);
    uint8_t block[64];
    uint8_t* dst = out.data();
    for (int by = 0; by < kSize / 4; ++by)
        for (int bx = 0; bx < kSize / 4; ++bx) {
            for (int r = 0; r < 4; ++r) std::memcpy(block + r * 16, &im[(size_t(by * 4 + r) * kSize + bx * 4) * 4], 16);
            encode(block, dst);
            dst += blockBytes;
        }
}

// Decodes the whole image to RGBA8 rows.
void Decompress(bool dxt5, const std::vector<uint8_t>& blocks, std::vector<uint8_t>& rgba) {
    rgba.resize(size_t(kSize) * kSize * 4);
    uint8_t texels[64];
    const uint8_t* src = blocks.data();
    const int blockBytes = dxt5 ? 16 : 8;
    for (int by = 0; by < kSize / 4; ++by)
        for (int bx = 0; bx < kSize / 4; ++bx, src += blockBytes) {
            if (dxt5)
                __glDecodeDxt5Block(src, texels);
            else
                __glDecodeDxt1AlphaBlock(src, texels);
            for (int r = 0; r < 4; ++r)
                std::memcpy(&rgba[(size_t(by * 4 + r) * kSize + bx * 4) * 4], texels + r * 16, 16);
        }
}

// RMS error per channel (3 for DXT1, 4 for DXT5) of the decoded image.
void RmsErrors(bool dxt5, const std::vector<uint8_t>& blocks, double rms[4]) {
    std::vector<uint8_t> rgba;
    Decompress(dxt5, blocks, rgba);
    const std::vector<uint8_t>& im = Image();
    double sum[4] = {};
    for (size_t i = 0; i < im.size(); ++i) {
        const double d = double(im[i]) - rgba[i];
        sum[i % 4] += d * d;
    }
    for (int c = 0; c < 4; ++c) rms[c] = std::sqrt(sum[c] / (double(kSize) * kSize));
}

void BM_EncodeDxt1(benchmark::State& state) {
    std::vector<uint8_t> out;
    for (auto _ : state) Compress(DriverDxt1, 8, out);
    state.SetItemsProcessed(state.iterations() * kBlocks);
}
void BM_EncodeDxt5(benchmark::State& state) {
    std::vector<uint8_t> out;
    for (auto _ : state) Compress(DriverDxt5, 16, out);
    state.SetItemsProcessed(state.iterations() * kBlocks);
}
BENCHMARK(BM_EncodeDxt1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeDxt5)->Unit(benchmark::kMillisecond);

void Report(const char* name, bool dxt5, Encode driver, Encode reference) {
    const int bb = dxt5 ? 16 : 8;
    std::vector<uint8_t> a, b;
    const nivra_bench::Side side =
        nivra_bench::SideBySide([&] { Compress(driver, bb, a); }, [&] { Compress(reference, bb, b); }, 10, 3);
    double ea[4], eb[4];
    RmsErrors(dxt5, a, ea);
    RmsErrors(dxt5, b, eb);
    std::printf("%s encode: %.0f blocks/s, reference %.0f blocks/s, speed ratio %.3f\n", name, kBlocks / side.ns * 1e9,
                kBlocks / side.floor_ns * 1e9, side.floor_ns / side.ns);
    const char* channels = "RGBA";
    for (int c = 0; c < (dxt5 ? 4 : 3); ++c)
        std::printf("%s RMS error %c: %.2f, reference %.2f, ratio %.3f\n", name, channels[c], ea[c], eb[c],
                    eb[c] > 0 ? ea[c] / eb[c] : 0);
    std::vector<uint8_t> rgba, copy(size_t(kSize) * kSize * 4);
    Decompress(dxt5, a, rgba);
    const nivra_bench::Side dec = nivra_bench::SideBySide([&] { Decompress(dxt5, a, rgba); },
                                                          [&] { std::memcpy(copy.data(), rgba.data(), copy.size()); },
                                                          50, 5);
    std::printf("%s decode to RGBA8: %.2f ms, memcpy of the decoded bytes %.2f ms, ratio %.2f\n", name, dec.ns / 1e6,
                dec.floor_ns / 1e6, dec.Ratio());
}

}  // namespace

int main(int argc, char** argv) {
    nivra_bench::RunBenchmarks(&argc, argv);
    Report("DXT1", false, DriverDxt1, texcomp_reference::EncodeDxt1);
    Report("DXT5", true, DriverDxt5, texcomp_reference::EncodeDxt5);
    return 0;
}
