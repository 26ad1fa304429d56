// The chip model's generation-4 3D engine on a 1024x1024 X8R8G8B8 target:
// filled pixels per second for two large triangles covering it, fed as port
// words the way the command stream feeds them (a draw command, the vertex
// data, the next select runs the draw), flat (one colour) and Gouraud (a
// colour per vertex) and textured (a 256x256 texture sampled bilinear by a
// one-sample pixel program), each as a ratio to a memset of the same pixels
// in the same run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <iterator>

#include "bench/bench_ratio.h"
#include "nivra/g4_engine_words.h"
#include "platform/chip/engines.h"
#include "tools/chip3d_rig/chip3d_rig.h"
#include "tools/chip3d_rig/ps_hw_words.h"

namespace {

constexpr uint32_t kSide = 1024;
constexpr uint32_t kPitch = kSide * 4;
constexpr uint32_t kTarget = 0x100000;  // video-memory offset of the render target
constexpr uint64_t kPixels = uint64_t{kSide} * kSide;
// The 3D port: the table select and the words it feeds.
constexpr uint32_t kSelect = plat::kEngRegReadAddress, kData = plat::kEngRegTableData;

constexpr uint32_t kTexSide = 256;
constexpr uint32_t kTexture = 0x600000;  // video-memory offset of the texture

struct Case {
    const char* name;
    bool flat;             // register 0x02 bit 0: the first vertex's colour
    uint32_t colours[4];   // of the quad's corners
    bool textured = false; // TEX r0 <- t0, s0 | MOV oC0, r0 over coordinates 0-4
};
const Case kCases[] = {
    {"flat", true, {0xFF3366CCu, 0xFF3366CCu, 0xFF3366CCu, 0xFF3366CCu}},
    {"Gouraud", false, {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu}},
    {"textured", false, {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}, true},
};

uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// The chip, every colour channel written, the texture and the program's
// words in place.
struct Rig : chip3d_rig::Rig {
    Rig() {
        if (!ok()) return;
        Register(plat::kEng3dRegColorWrite0, 0xF);
        // The texture: a checkerboard of 8-texel squares, bilinear, wrapped.
        uint32_t* texels = reinterpret_cast<uint32_t*>(chip->FrameBuffer() + kTexture);
        for (uint32_t y = 0; y < kTexSide; ++y)
            for (uint32_t x = 0; x < kTexSide; ++x) texels[y * kTexSide + x] = ((x ^ y) & 8) ? 0xFFE0C0A0u : 0xFF203040u;
        Register(nivra::G4SamplerWord(0, 1), (1u << 7) | (1u << 13) | (1u << 4) | (1u << 10));
        Register(nivra::G4SamplerWord(0, 2), 2 | (2 << 3));
        // The program's words; the counts (word 0x92) switch it on per case.
        using namespace ps_hw_words;
        const Alu mov = AluWords(kOpMov, kDstOut, 0, {kTemp, 0}, kUnused, kUnused);
        Load(0x20, {mov.w[0], mov.w[1], mov.w[2], mov.w[3]});
        Load(0x21, {TexWord(1, 0, 0, 0)});
    }
    // Image word `word` (its bank's register).
    void Register(uint32_t word, uint32_t value) {
        W(kSelect, plat::kEng3dSelectRegisters + nivra::G4BankOf(word));
        W(kData, nivra::G4NumberOf(word) << 24 | value);
    }
    void Load(uint32_t memory, std::initializer_list<uint32_t> words) {
        W(kSelect, memory << 24 | plat::kEng3dLoadClass);
        for (uint32_t w : words) W(kData, w);
    }
    // The target through the binding; for the textured case through the
    // image words as the driver sends it, with the layout words (the
    // texture coordinates in words 5 and 6 of a seven-word vertex) and the
    // texture in the binding.
    void Bind(bool textured) {
        plat::Engine3dBinding b;
        b.has_target = !textured;
        b.target.offset = kTarget;
        b.target.pitch = kPitch;
        b.target.width = kSide;
        b.target.height = kSide;
        b.target.format = plat::Engine3dFormat::X8R8G8B8;
        if (textured) {
            const uint32_t rt = nivra::kG4WordRenderTarget;
            Register(rt + nivra::kG4SurfAddressLow, kTarget);
            Register(rt + nivra::kG4SurfAddressHigh, 0);
            Register(rt + nivra::kG4SurfPitch, kPitch);
            Register(rt + nivra::kG4SurfSize, kSide | kSide << 12);
            Register(rt + nivra::kG4SurfFormat, 0x2031 | nivra::kG4SurfBound);
            Register(nivra::kG4WordVertexLayout, 7 | plat::kEng3dTriangleList << 8);
            Register(nivra::kG4WordVertexColors, 4 | nivra::kG4VertexNone << 8 | 1u << 16 | 0xFu << 20);
            Register(nivra::kG4WordTexCoordWords, 5);
            Register(nivra::kG4WordTexCoordSizes, 1);  // two components
            plat::Engine3dTexture& t = b.texture[0];
            t.bound = true;
            t.width = t.height = kTexSide;
            t.offset[0] = kTexture;
            t.pitch[0] = kTexSide * 4;
        }
        eng->Bind3d(b);
        Register(nivra::kG4ProgramCounts, textured ? (1u << 16) | 1 : 0);
    }

    // Two triangles of pre-transformed vertices (x, y, z, 1/w, diffuse)
    // covering the target, their shared diagonal drawn once.
    void Draw(const Case& c) {
        Register(plat::kEng3dRegRaster, c.flat ? plat::kEng3dFlatShade : 0);
        const float s = static_cast<float>(kSide);
        const float corner[4][2] = {{0, 0}, {s, 0}, {s, s}, {0, s}};
        const float uv[4][2] = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
        const int order[6] = {0, 1, 2, 0, 2, 3};
        W(kSelect, plat::kEng3dSelectCommands);
        W(kData, plat::kEng3dDrawTag << 24 | 6);
        W(kSelect, plat::kEng3dSelectData);
        for (int i : order) {
            for (uint32_t w : {Bits(corner[i][0]), Bits(corner[i][1]), Bits(0.5f), Bits(1.0f), c.colours[i]})
                W(kData, w);
            if (c.textured) {
                W(kData, Bits(uv[i][0]));
                W(kData, Bits(uv[i][1]));
            }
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
    TheRig().Bind(c.textured);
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
        rig.Bind(c.textured);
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
