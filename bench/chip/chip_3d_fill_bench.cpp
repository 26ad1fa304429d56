// The chip model's generation-4 3D engine on a 1024x1024 X8R8G8B8 target:
// filled pixels per second for two large triangles covering it, fed as port
// words the way the command stream feeds them (a draw command, the vertex
// data, the next select runs the draw), flat (one colour) and Gouraud (a
// colour per vertex), each as a ratio to a memset of the same pixels in the
// same run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <iterator>

#include "bench/bench_ratio.h"
#include "platform/base/platform_reset.h"
#include "platform/chip/chip_model.h"
#include "platform/chip/engines.h"
#include "platform/hal/io.h"

namespace {

constexpr uint32_t kSide = 1024;
constexpr uint32_t kPitch = kSide * 4;
constexpr uint32_t kTarget = 0x100000;  // video-memory offset of the render target
constexpr uint64_t kPixels = uint64_t{kSide} * kSide;
// The 3D port: the table select and the words it feeds.
constexpr uint32_t kSelect = plat::kEngRegReadAddress, kData = plat::kEngRegTableData;

struct Case {
    const char* name;
    bool flat;             // register 0x02 bit 0: the first vertex's colour
    uint32_t colours[4];   // of the quad's corners
};
const Case kCases[] = {
    {"flat", true, {0xFF3366CCu, 0xFF3366CCu, 0xFF3366CCu, 0xFF3366CCu}},
    {"Gouraud", false, {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu}},
    // Textured triangles: their case goes here once the engine samples
    // textures (a texture bound, the pixel program's sampling words and
    // texture coordinates in the vertices); not rendered yet.
};

uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// A chip with its engines and 3D engine, the register window mapped, the
// target bound and every colour channel written.
struct Rig {
    plat::ChipModel* chip = nullptr;
    plat::ChipEngines* eng = nullptr;
    uint8_t* window = nullptr;

    Rig() {
        plat::PlatformResetBase();
        plat::BusDetachAll();
        plat::HalReset();
        chip = plat::ChipCreate(plat::ChipConfig());
        plat::ChipAddEngine3d(chip);
        eng = plat::ChipEnginesOf(chip);
        window = static_cast<uint8_t*>(plat::MmioMap(chip->BarAddress(0), chip->BarSize(0)));
        if (!eng || !window) return;
        plat::Engine3dBinding b;
        b.has_target = true;
        b.target.offset = kTarget;
        b.target.pitch = kPitch;
        b.target.width = kSide;
        b.target.height = kSide;
        b.target.format = plat::Engine3dFormat::X8R8G8B8;
        eng->Bind3d(b);
        Register(plat::kEng3dRegColorWrite0, 0xF);
    }
    ~Rig() {
        if (window) plat::MmioUnmap(window, chip->BarSize(0));
        plat::ChipDestroy(chip);
        plat::BusDetachAll();
        plat::HalReset();
    }
    bool ok() const { return eng && window; }

    void W(uint32_t offset, uint32_t value) { plat::RegWrite32(window + offset, value); }
    void Register(uint32_t number, uint32_t value) {
        W(kSelect, plat::kEng3dSelectRegisters);
        W(kData, number << 24 | value);
    }

    // Two triangles of pre-transformed vertices (x, y, z, 1/w, diffuse)
    // covering the target, their shared diagonal drawn once.
    void Draw(const Case& c) {
        Register(plat::kEng3dRegRaster, c.flat ? plat::kEng3dFlatShade : 0);
        const float s = static_cast<float>(kSide);
        const float corner[4][2] = {{0, 0}, {s, 0}, {s, s}, {0, s}};
        const int order[6] = {0, 1, 2, 0, 2, 3};
        W(kSelect, plat::kEng3dSelectCommands);
        W(kData, plat::kEng3dDrawTag << 24 | 6);
        W(kSelect, plat::kEng3dSelectData);
        for (int i : order) {
            for (uint32_t w : {Bits(corner[i][0]), Bits(corner[i][1]), Bits(0.5f), Bits(1.0f), c.colours[i]})
                W(kData, w);
        }
        W(kSelect, plat::kEng3dSelectRegisters);  // the draw runs here
        benchmark::DoNotOptimize(chip->FrameBuffer());
    }
    // The floor: the target's pixels written by memset.
    void Memset() {
        uint8_t* target = chip->FrameBuffer() + kTarget;
        std::memset(target, 0x5A, kPixels * 4);
        benchmark::DoNotOptimize(target);
    }
};

Rig& TheRig() {
    static Rig rig;
    return rig;
}

void BM_Fill(benchmark::State& state) {
    const Case& c = kCases[state.range(0)];
    state.SetLabel(c.name);
    for (auto _ : state) TheRig().Draw(c);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kPixels));
}
BENCHMARK(BM_Fill)->DenseRange(0, static_cast<int>(std::size(kCases)) - 1);

void BM_Memset(benchmark::State& state) {
    for (auto _ : state) TheRig().Memset();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kPixels));
}
BENCHMARK(BM_Memset);

}  // namespace

int main(int argc, char** argv) {
    Rig& rig = TheRig();
    if (!rig.ok()) {
        std::printf("no chip with a 3D engine\n");
        return 1;
    }
    nivra_bench::RunBenchmarks(&argc, argv);
    int status = 0;
    for (const Case& c : kCases) {
        // The engine must fill every pixel of the target once a draw, with
        // nothing in its fault log, for the figure to mean anything.
        const uint64_t before = rig.eng->Stats3d().pixels;
        rig.Draw(c);
        const uint64_t filled = rig.eng->Stats3d().pixels - before;
        if (filled != kPixels || !rig.eng->FaultText().empty()) {
            std::printf("%s: the engine filled %llu of %llu pixels; faults: %s\n", c.name,
                        static_cast<unsigned long long>(filled), static_cast<unsigned long long>(kPixels),
                        rig.eng->FaultText().c_str());
            status = 1;
            continue;
        }
        const nivra_bench::Side side = nivra_bench::SideBySide([&] { rig.Draw(c); }, [&] { rig.Memset(); }, 5);
        std::printf("%-8s triangles %ux%u: %8.1f M pixels/s, %7.3f ms a frame; memset of the same pixels "
                    "%8.1f M pixels/s, %7.3f ms; ratio %6.1f\n",
                    c.name, kSide, kSide, side.ns > 0 ? kPixels * 1e3 / side.ns : 0, side.ns / 1e6,
                    side.floor_ns > 0 ? kPixels * 1e3 / side.floor_ns : 0, side.floor_ns / 1e6, side.Ratio());
    }
    return status;
}
