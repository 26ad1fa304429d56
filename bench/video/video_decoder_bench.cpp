// Level-1 decoder programming of a 720x576 intra picture (1620 macroblocks,
// six 8-bit residual blocks each) against the floor: a plain loop storing
// as many register pairs into an array.
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/bench_ratio.h"
#include "layer/video/video_object.h"
#include "layer/video/video_rows.h"
#include "tools/layer_host/video_rig.h"

namespace {

// 720 / 16 = 45 macroblocks across and 576 / 16 = 36 down; the pitch, height and target size in
// Setup have to change with these.
constexpr ULONG kAcross = 45, kDown = 36, kMacroblocks = kAcross * kDown;
constexpr ULONG kCommandWords = 0x40000;

// Stores the low 16 bits of v, low byte first, and drops the rest, so a wider value needs a
// further byte written by the caller.
void Put16(std::vector<UCHAR>& b, size_t at, ULONG v) {
    b[at] = static_cast<UCHAR>(v);
    b[at + 1] = static_cast<UCHAR>(v >> 8);
}

// target.data points into target_memory, so that vector must not be resized once Start() has run.
struct Setup {
    fake::VideoRig rig;
    LayerContext* ctx = nullptr;
    std::vector<UCHAR> params = std::vector<UCHAR>(kVideoPictureParamsBytes);
    std::vector<UCHAR> records = std::vector<UCHAR>(16 * kMacroblocks);
    std::vector<UCHAR> residual = std::vector<UCHAR>(kMacroblocks * 6 * 64, 5);
    SurfaceObject target{};
    std::vector<UCHAR> target_memory = std::vector<UCHAR>(720 * 576 * 3 / 2);

    bool Start() {
        if (!rig.Start(kCommandWords)) return false;
        ctx = rig.ctx;
        VideoInstallDecodeCallbacks(75);
        if (!rig.Decoder()) return false;
        target.pitch_bytes = 720;
        target.height = 576;
        target.size_bytes = static_cast<ULONG>(target_memory.size());
        target.data = target_memory.data();
        VideoFrameRequest begin{0, &target};
        if (VideoBeginFrame(ctx, &begin) != 0) return false;
        // Dimensions are stored minus one: 44 and 35.
        Put16(params, 8, kAcross - 1);
        Put16(params, 10, kDown - 1);
        params[12] = params[13] = 15;
        params[17] = 3;
        params[19] = 1;  // intra
        params[28] = 1;  // 8-bit residuals
        for (ULONG i = 0; i < kMacroblocks; ++i) {
            Put16(records, 16 * i, i);
            Put16(records, 16 * i + 2, 1);
            // Residual position in 32-bit words: six blocks of 64 bytes make 96 words. The last
            // macroblock starts at 1619 * 96 = 155424 (0x25F20), which overflows 16 bits, so byte
            // 6 takes the upper part, 2.
            const ULONG location = i * 6 * 16;
            Put16(records, 16 * i + 4, location & 0xFFFF);
            records[16 * i + 6] = static_cast<UCHAR>(location >> 16);
            Put16(records, 16 * i + 8, 0x3F << 6);
        }
        // The picture parameters go first, and a failure there keeps the records from being
        // submitted.
        return Submit(kVideoKindPictureParams, params, 0) == 0 && Submit(kVideoKindMacroblocks, records, kMacroblocks) == 0;
    }
    ULONG Submit(ULONG kind, const std::vector<UCHAR>& data, ULONG count) {
        return rig.Submit(kind, data.data(), static_cast<ULONG>(data.size()), count);
    }
    // Sends the residual data alone; the parameters and records from Start() are not sent again,
    // so the timed work excludes them.
    ULONG Picture() { return Submit(kVideoKindResidual, residual, 0); }
};

Setup g_setup;

void BM_LevelOnePicture(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(g_setup.Picture());
    state.SetItemsProcessed(state.iterations() * int64_t{kMacroblocks});
}
BENCHMARK(BM_LevelOnePicture);

}  // namespace

int main(int argc, char** argv) {
    // One picture before timing shows that submission succeeds, because the timed loops do not
    // test the result.
    if (!g_setup.Start() || g_setup.Picture() != 0) {
        std::printf("video decoder bench: set-up failed\n");
        return 1;
    }
    nivra_bench::RunBenchmarks(&argc, argv);
    // Floor: as many (register, value) pairs as a picture writes (per
    // macroblock the control word and 6 x 16 residual words), stored in a
    // plain loop.
    constexpr ULONG kPairs = kMacroblocks * (1 + 6 * 16);
    std::vector<ULONG> out(2 * kPairs);
    const ULONG* source = reinterpret_cast<const ULONG*>(g_setup.residual.data());
    auto plain = [&] {
        for (ULONG k = 0; k < kPairs; ++k) {
            out[2 * k] = 0xC80;
            // There are 157140 pairs but 155520 residual words; the modulo wraps the last 1620
            // reads, one per macroblock, back to the start.
            out[2 * k + 1] = source[k % (g_setup.residual.size() / 4)];
        }
        benchmark::DoNotOptimize(out.data());
    };
    const nivra_bench::Side s = nivra_bench::SideBySide([&] { g_setup.Picture(); }, plain, 20);
    std::printf("level-1 decoder programming: %8.1f ns per macroblock, %5.2fx the plain pair loop\n",
                s.ns / kMacroblocks, s.Ratio());
    return 0;
}
