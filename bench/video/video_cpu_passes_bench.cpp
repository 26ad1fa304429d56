// The CPU video passes per pixel on 720x480 and 1920x1080 frames, each
// against a plain loop copying the same bytes (the pass's output) in the
// same run: NV12 to YUY2, the byte-pair swap, YUY2 to X8R8G8B8, the ProcAmp
// pass, the field interpolation and the sub-picture blend.
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/bench_ratio.h"
#include "layer/video/byte_pairs.h"
#include "layer/video/video_cpu_passes.h"

namespace {

struct Frame {
    ULONG width, height;
    // The declaration order matters: out takes its size from yuy2 and copy from rgb, and members
    // are initialised in the order declared here, whatever the initialiser list says.
    std::vector<UCHAR> nv12, yuy2, out, rgb, copy, subpicture;
    // The surfaces hold raw pointers into the vectors above. A copied Frame would still point at
    // the buffers of the first, so the passes take it by reference.
    SurfaceObject nv12_surface{}, yuy2_surface{}, out_surface{};
    Frame(ULONG w, ULONG h)
        : width(w), height(h), nv12(size_t(w) * h * 3 / 2), yuy2(size_t(w) * h * 2), out(yuy2.size()),
          rgb(size_t(w) * h * 4), copy(rgb.size()), subpicture(size_t(w) * h) {
        for (size_t i = 0; i < nv12.size(); ++i) nv12[i] = UCHAR(i * 7);
        for (size_t i = 0; i < yuy2.size(); ++i) yuy2[i] = UCHAR(i * 13);
        for (size_t i = 0; i < subpicture.size(); ++i) subpicture[i] = UCHAR(i % 7 ? 0x83 : 0);
        nv12_surface.format = 0x80B, nv12_surface.width = w, nv12_surface.height = h, nv12_surface.aligned_height = h;
        nv12_surface.pitch_bytes = w, nv12_surface.size_bytes = ULONG(nv12.size()), nv12_surface.data = nv12.data();
        yuy2_surface.format = 0x1023, yuy2_surface.width = w, yuy2_surface.height = h, yuy2_surface.pitch_bytes = 2 * w;
        yuy2_surface.data = yuy2.data();
        out_surface = yuy2_surface;
        out_surface.data = out.data();
    }
    VideoPlane Yuy2() { return {yuy2.data(), 2 * width, width, height}; }
    VideoPlane Out() { return {out.data(), 2 * width, width, height}; }
};

struct Pass {
    const char* name;
    void (*run)(Frame&);
    // Size of the pass's output, used as the length of the plain copy it is measured against.
    size_t (*bytes)(const Frame&);
};

size_t Yuy2Bytes(const Frame& f) { return f.yuy2.size(); }
size_t RgbBytes(const Frame& f) { return f.rgb.size(); }

// The entries run in this order on one Frame. The first pass fills out, and the swap, ProcAmp,
// interpolation and blend then work on it in place, so each starts from what the earlier ones and
// its own previous rounds left. The RGB conversion reads yuy2 and leaves out alone.
const Pass kPasses[] = {
    {"NV12 to YUY2", [](Frame& f) { VideoConvertNv12ToYuy2(&f.nv12_surface, &f.out_surface); }, Yuy2Bytes},
    {"byte-pair swap", [](Frame& f) { VideoSwapBytePairs(&f.out_surface); }, Yuy2Bytes},
    {"YUY2 to X8R8G8B8",
     [](Frame& f) { VideoYuy2ToRgb(f.Yuy2(), {f.rgb.data(), 4 * f.width, f.width, f.height}, 0x2031); }, RgbBytes},
    {"ProcAmp",
     [](Frame& f) {
         VideoCpuProcAmp(f.Out(), {0, 0, LONG(f.width), LONG(f.height)}, {10, 1.2f, 15, 0.9f});
     },
     Yuy2Bytes},
    {"field interpolation", [](Frame& f) { VideoCpuFieldInterpolate(f.Out(), kVideoFieldTop); }, Yuy2Bytes},
    {"sub-picture blend",
     [](Frame& f) {
         VideoSubpicture sp{};
         // Multiplication binds tighter than the OR, so each entry is a grey step under a fixed
         // top byte: entry 15 is 0x01E1E1E1.
         for (ULONG i = 0; i < 16; ++i) sp.palette[i] = 0x01000000 | i * 0x0F0F0F;
         sp.data = f.subpicture.data();
         sp.pitch = f.width;
         // Source and destination are both the full frame, so the blend covers every pixel without
         // scaling.
         sp.source = sp.dest = {0, 0, LONG(f.width), LONG(f.height)};
         VideoSubpictureBlend(f.Out(), &sp, 1);
     },
     Yuy2Bytes},
};

}  // namespace

int main(int argc, char** argv) {
    nivra_bench::RunBenchmarks(&argc, argv);
    for (const auto& size : {std::pair<ULONG, ULONG>{720, 480}, {1920, 1080}}) {
        Frame f(size.first, size.second);
        const double pixels = double(f.width) * f.height;
        for (const Pass& p : kPasses) {
            const size_t bytes = p.bytes(f);
            // The copy stays in bounds because rgb and copy have equal size and no pass reports
            // more than that: at 720x480 the RGB output is 1382400 bytes and the YUY2 output half
            // of it.
            const nivra_bench::Side s = nivra_bench::SideBySide([&] { p.run(f); },
                                                                [&] { std::memcpy(f.copy.data(), f.rgb.data(), bytes); }, 10);
            std::printf("%-20s %4ux%-4u: %6.2f ns a pixel, copying the same bytes %6.2f ns; ratio %6.1f\n", p.name,
                        f.width, f.height, s.ns / pixels, s.floor_ns / pixels, s.Ratio());
        }
    }
    return 0;
}
