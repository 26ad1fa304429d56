// The chip model's video processor: a 720x480 YUY2 frame copied 1:1,
// enlarged to 1280x720 and converted to X8R8G8B8, per destination pixel,
// against a memset of the same target in the same run.
#include <cstdio>
#include <cstring>

#include "bench/bench_ratio.h"
#include "nivra/video_engine_words.h"
#include "platform/base/fault.h"
#include "platform/chip/chip_model.h"
#include "platform/chip/video_window_engine.h"
#include "platform/hal/hal.h"
#include "platform/hal/io.h"

namespace {

constexpr uint32_t kSource = 0x100000, kDest = 0x400000;

struct Case {
    const char* name;
    uint32_t dw, dh, dest_format, bytes;
};
constexpr Case kCases[] = {
    {"YUY2 1:1 to X8R8G8B8", 720, 480, nivra::kVwDestX8R8G8B8, 4},
    {"YUY2 enlarged to X8R8G8B8", 1280, 720, nivra::kVwDestX8R8G8B8, 4},
    {"YUY2 1:1 to YUY2", 720, 480, nivra::kVwDestYuy2, 2},
};

uint32_t Half(uint32_t s, uint32_t d) {
    if (s == d) return 0;
    return s < d ? nivra::kVwScaleUp | uint32_t(((((uint64_t(s) - 1) << 21) / (d - 1) - 1) >> 10) + 1)
                 : nivra::kVwScaleDown | uint32_t((((uint64_t(d) << 21) / s - 1) >> 10) + 1);
}

}  // namespace

int main(int argc, char** argv) {
    nivra_bench::RunBenchmarks(&argc, argv);
    plat::FaultResetAll();
    plat::BusDetachAll();
    plat::HalReset();
    auto* chip = new plat::ChipModel(plat::ChipConfig());
    chip->Attach();
    plat::ChipAddVideoWindow(chip);
    plat::ChipVideoWindow* window = plat::ChipVideoWindowOf(chip);
    for (uint32_t i = 0; i < 720 * 480 * 2; ++i) chip->FrameBuffer()[kSource + i] = uint8_t(i * 13);
    auto w = [&](uint32_t reg, uint32_t v) { chip->WindowWrite(nivra::kVwWindowBase + reg, v); };
    int status = 0;
    for (const Case& c : kCases) {
        const nivra::VwProcessorBank& b = nivra::kVwBank1;
        w(b.colour[0], nivra::kVwColourNeutralA);
        w(b.colour[1], nivra::kVwColourNeutralB);
        w(b.origin, 0);
        w(b.luma, kSource);
        w(b.chroma, kSource);
        w(b.source_format, c.dest_format);
        w(b.source_size, nivra::VwSourceSize(720 * 2, 480));
        w(b.control2, nivra::VwControl2(c.dw));
        w(b.scaling, Half(720, c.dw) | Half(480, c.dh) << 16);
        w(b.dest_pitch, nivra::VwDestPitch(c.dw * c.bytes, c.dh));
        w(b.source_pitch, 720 * 2);
        w(b.dest_offset, kDest);
        const uint64_t before = window->Stats().pixels;
        auto run = [&] { w(b.start, nivra::kVwStart); };
        run();
        if (window->Stats().pixels - before != uint64_t(c.dw) * c.dh || !window->FaultText().empty()) {
            std::printf("%s: the processor did not write its target: %s\n", c.name, window->FaultText().c_str());
            status = 1;
            continue;
        }
        const size_t bytes = size_t(c.dw) * c.dh * c.bytes;
        const nivra_bench::Side s =
            nivra_bench::SideBySide(run, [&] { std::memset(chip->FrameBuffer() + kDest, 0x5A, bytes); }, 5);
        const double pixels = double(c.dw) * c.dh;
        std::printf("%-26s %4ux%-4u: %6.2f ns a pixel, memset of the target %6.3f ns; ratio %6.1f\n", c.name, c.dw,
                    c.dh, s.ns / pixels, s.floor_ns / pixels, s.Ratio());
    }
    plat::ChipDestroy(chip);
    return status;
}
