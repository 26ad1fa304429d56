// The VC-1 inter writer of a 720x576 P picture (1620 macroblocks: one
// forward vector, or four with the chroma prediction, loop-filter masks)
// in ns per macroblock against a plain loop storing as many register pairs,
// and the register-shadow flush against a memcpy of its words, in one run.
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/bench_ratio.h"
#include "layer/video/video_codegen.h"
#include "layer/video/video_codegen_words.h"
#include "layer/video/video_object.h"
#include "layer/video/video_processor.h"
#include "tools/layer_host/video_rig.h"

namespace {

constexpr ULONG kAcross = 45, kDown = 36, kMacroblocks = kAcross * kDown;
constexpr ULONG kCommandWords = 0x40000;

void Put16(std::vector<UCHAR>& b, size_t at, ULONG v) {
    b[at] = static_cast<UCHAR>(v);
    b[at + 1] = static_cast<UCHAR>(v >> 8);
}

struct Setup {
    fake::VideoRig rig;
    LayerContext* ctx = nullptr;
    std::vector<UCHAR> params = std::vector<UCHAR>(kVideoPictureParamsBytes);
    std::vector<UCHAR> records = std::vector<UCHAR>(kVc1RecordInterBytes * kMacroblocks);
    std::vector<UCHAR> residual = std::vector<UCHAR>(64);
    SurfaceObject pictures[3] = {};
    std::vector<UCHAR> memory = std::vector<UCHAR>(3 * 720 * 576 * 3 / 2);

    bool Start() {
        if (!rig.Start(kCommandWords)) return false;
        ctx = rig.ctx;
        if (!rig.Decoder()) return false;
        VideoDecodeModeRecord mode{};
        mode.mode = 161;
        if (VideoSetDecodeMode(ctx, &mode) != 0) return false;
        for (ULONG i = 0; i < 3; ++i) {
            pictures[i].pitch_bytes = 720;
            pictures[i].height = 576;
            pictures[i].size_bytes = 720 * 576 * 3 / 2;
            pictures[i].video_offset = 0x100000 * (i + 1);
            pictures[i].data = memory.data() + i * (720 * 576 * 3 / 2);
            VideoFrameRequest begin{i, &pictures[i]};
            if (VideoBeginFrame(ctx, &begin) != 0) return false;
        }
        Put16(params, 0, 1);
        Put16(params, 2, 1);
        Put16(params, 4, 2);
        Put16(params, 8, kAcross - 1);
        Put16(params, 10, kDown - 1);
        params[17] = 3;
        params[22] = 0x08;
        for (ULONG i = 0; i < kMacroblocks; ++i) {
            const size_t at = size_t{kVc1RecordInterBytes} * i;
            Put16(records, at, i);
            const bool four = i % 3 == 0;
            Put16(records, at + 2, four ? 0x8 : 0x2);
            Put16(records, at + 8, (i % 7) << 6 | (four && i % 2 ? 1u << 12 : 0));
            for (ULONG k = 0; k < 4; ++k) {
                Put16(records, at + kVc1RecordVectors + 4 * k, (i * 5 + k * 3) % 64);
                Put16(records, at + kVc1RecordVectors + 4 * k + 2, (i * 3 + k) % 32);
            }
        }
        return true;
    }
    ULONG Submit(ULONG kind, const std::vector<UCHAR>& data, ULONG count) {
        return rig.Submit(kind, data.data(), static_cast<ULONG>(data.size()), count);
    }
    ULONG Picture() {
        if (const ULONG e = Submit(kVideoKindPictureParams, params, 0)) return e;
        if (const ULONG e = Submit(kVideoKindMacroblocks, records, kMacroblocks)) return e;
        return Submit(kVideoKindResidual, residual, 0);
    }
};

Setup g_setup;

void BM_Vc1InterPicture(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(g_setup.Picture());
    state.SetItemsProcessed(state.iterations() * int64_t{kMacroblocks});
}
BENCHMARK(BM_Vc1InterPicture);

}  // namespace

int main(int argc, char** argv) {
    if (!g_setup.Start() || g_setup.Picture() != 0) {
        std::printf("video codegen bench: set-up failed\n");
        return 1;
    }
    nivra_bench::RunBenchmarks(&argc, argv);
    // Floor of the writer: as many pairs as a picture's macroblocks carry
    // (up to eleven each; counted as eight), stored in a plain loop.
    constexpr ULONG kPairs = kMacroblocks * 8;
    std::vector<ULONG> out(2 * kPairs);
    auto plain = [&] {
        for (ULONG k = 0; k < kPairs; ++k) {
            out[2 * k] = 0xC10 + 4 * (k & 7);
            out[2 * k + 1] = k * 0x9E3779B1u;
        }
        benchmark::DoNotOptimize(out.data());
    };
    const nivra_bench::Side w = nivra_bench::SideBySide([&] { g_setup.Picture(); }, plain, 20);
    std::printf("VC-1 inter writer: %8.1f ns per macroblock, %5.2fx the plain pair loop\n", w.ns / kMacroblocks,
                w.Ratio());
    // The shadow flush (its 40 pairs of the WMV9/VC-1 form) against a memcpy
    // of as many words.
    const VdecShadow& shadow = g_setup.ctx->video->processor->codegen->shadow;
    std::vector<ULONG> words(2 * 40 + 4);
    auto copy = [&] {
        std::memcpy(words.data(), &shadow, sizeof(ULONG) * words.size());
        benchmark::DoNotOptimize(words.data());
    };
    const nivra_bench::Side f = nivra_bench::SideBySide([&] { VdecFlushRegisterShadow(g_setup.ctx); }, copy, 20);
    std::printf("register shadow flush: %8.1f ns, %5.2fx a memcpy of its words\n", f.ns, f.Ratio());
    return 0;
}
