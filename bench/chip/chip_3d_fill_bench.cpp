// The chip model's generation-4 3D engine on a 1024x1024 X8R8G8B8 target:
// filled pixels per second for two large triangles covering it, fed as port
// words the way the command stream feeds them (a draw command, the vertex
// data, the next select runs the draw), flat (one colour) and Gouraud (a
// colour per vertex) and textured (a 256x256 texture sampled bilinear by a
// one-sample pixel program; and a cube map sampled by direction) and
// through a vertex program (model-space
// corners transformed by the loaded program), each as a ratio to a memset
// of the same pixels in the same run; then the vertex program's cost a
// vertex on the engine's interpreter against a plain loop doing the same
// four-component arithmetic.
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
#include "platform/vertex/vs_hw_interp.h"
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
constexpr uint32_t kCube = 0x700000;     // of the cube map's face 0
constexpr uint32_t kFace = kTexSide * kTexSide * 4;

struct Case {
    const char* name;
    bool flat;             // register 0x02 bit 0: the first vertex's colour
    uint32_t colours[4];   // of the quad's corners
    bool textured = false; // TEX r0 <- t0, s0 | MOV oC0, r0 over coordinates 0-4
    bool program = false;  // model-space corners through the vertex program
    bool cube = false;     // the textured program sampling a cube map by a direction at each corner
};
const Case kCases[] = {
    {"flat", true, {0xFF3366CCu, 0xFF3366CCu, 0xFF3366CCu, 0xFF3366CCu}},
    {"Gouraud", false, {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu}},
    {"textured", false, {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}, true},
    {"program", false, {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu}, false, true},
    {"cube", false, {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}, true, false, true},
};

// The vertex program: four dot products of input 0 with c0-c3 into the
// position, input 1 moved into the diffuse colour (the words as the
// compiler writes them: sources file << 19 | index << 14 | selectors, word
// 3 mask | index << 4 | kind << 8 | opcode << 17).
constexpr uint32_t kXyzw = 0x14C;
constexpr uint32_t Src(uint32_t file, uint32_t index) { return file << 19 | index << 14 | kXyzw; }
constexpr uint32_t kProgram[5][4] = {
    {Src(1, 0), Src(8, 0), 0, 1u | 2u << 8 | 3u << 17},
    {Src(1, 0), Src(8, 1), 0, 2u | 2u << 8 | 3u << 17},
    {Src(1, 0), Src(8, 2), 0, 4u | 2u << 8 | 3u << 17},
    {Src(1, 0), Src(8, 3), 0, 8u | 2u << 8 | 3u << 17},
    {Src(1, 1), 0, 0, 0xFu | 2u << 4 | 2u << 8 | 4u << 17},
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
            // The vertex program, identity constants, the viewport mapping of
        // D0 and D1 to the target, and its inputs: a float3 position and a
        // D3DCOLOR; the program word switches it on per case.
        W(kSelect, 0x40u << 24 | plat::kEng3dLoadClass);
        for (const auto& inst : kProgram)
            for (uint32_t w : inst) W(kData, w);
        const float half = kSide / 2.0f;
        const float constants[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
        W(kSelect, 0x41u << 24 | plat::kEng3dLoadClass);
        for (const auto& c : constants)
            for (float f : c) W(kData, Bits(f));
        W(kSelect, 0x41u << 24 | plat::kEng3dLoadClass | 4 * 288);
        for (float f : {half, -half, 1.0f, 0.0f, half, half, 0.0f, 0.0f}) W(kData, Bits(f));
        Register(nivra::kG4WordVertexInputs, 0 | 2u << nivra::kG4VertexInputTypeShift | nivra::kG4VertexInputFed);
        Register(nivra::kG4WordVertexInputs + 1, 12 | 4u << nivra::kG4VertexInputTypeShift | nivra::kG4VertexInputFed);
        // The texture: a checkerboard of 8-texel squares, bilinear, wrapped.
        uint32_t* texels = reinterpret_cast<uint32_t*>(chip->FrameBuffer() + kTexture);
        for (uint32_t y = 0; y < kTexSide; ++y)
            for (uint32_t x = 0; x < kTexSide; ++x) texels[y * kTexSide + x] = ((x ^ y) & 8) ? 0xFFE0C0A0u : 0xFF203040u;
        // The cube map: six faces of the same texels, one after another.
        for (uint32_t f = 0; f < 6; ++f)
            std::memcpy(chip->FrameBuffer() + kCube + f * kFace, texels, kFace);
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
    void Bind(bool textured, bool program, bool cube) {
        Register(nivra::kG4WordVertexProgram, program ? 5 | 4u << nivra::kG4VertexProgramLastShift : 0);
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
            t.bound = !cube;
            t.width = t.height = kTexSide;
            t.offset[0] = kTexture;
            t.pitch[0] = kTexSide * 4;
        }
        // The cube map by sampler 0's texture words; a direction of three
        // components in words 5-7 of an eight-word vertex.
        const uint32_t tex = nivra::G4SamplerWord(0, nivra::kG4SamplerTexture);
        Register(tex + nivra::kG4SurfFormat, cube ? 0x2031 | nivra::kG4SurfBound : 0);
        if (cube) {
            Register(nivra::kG4WordVertexLayout, 8 | plat::kEng3dTriangleList << 8);
            Register(nivra::kG4WordTexCoordSizes, 2);  // three components
            Register(tex + nivra::kG4SurfAddressLow, kCube);
            Register(tex + nivra::kG4SurfAddressHigh, 0);
            Register(tex + nivra::kG4SurfPitch, kTexSide * 4);
            Register(tex + nivra::kG4SurfSize, kTexSide | kTexSide << 12);
            Register(nivra::G4SamplerWord(0, nivra::kG4SamplerLevels), 1);
            Register(nivra::G4SamplerWord(0, nivra::kG4SamplerKind), nivra::kG4SamplerKindCube);
            Register(nivra::G4SamplerWord(0, nivra::kG4SamplerFaceStride), kFace);
        } else {
            Register(nivra::G4SamplerWord(0, nivra::kG4SamplerKind), nivra::kG4SamplerKind2d);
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
        const float model[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
        const int order[6] = {0, 1, 2, 0, 2, 3};
        W(kSelect, plat::kEng3dSelectCommands);
        W(kData, plat::kEng3dDrawTag << 24 | 6);
        W(kSelect, plat::kEng3dSelectData);
        for (int i : order) {
            if (c.program) {
                for (uint32_t w : {Bits(model[i][0]), Bits(model[i][1]), Bits(0.5f), c.colours[i]}) W(kData, w);
                continue;
            }
            for (uint32_t w : {Bits(corner[i][0]), Bits(corner[i][1]), Bits(0.5f), Bits(1.0f), c.colours[i]})
                W(kData, w);
            if (c.cube) {  // the +Z face from corner to corner
                for (float f : {model[i][0], model[i][1], 1.0f}) W(kData, Bits(f));
            } else if (c.textured) {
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
    TheRig().Bind(c.textured, c.program, c.cube);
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
        rig.Bind(c.textured, c.program, c.cube);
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
    // The vertex program's cost a vertex: the interpreter against a plain
    // loop doing the same four dot products and move.
    constexpr int kVertices = 4096;
    vs_hw_interp::Machine m;
    for (int j = 0; j < 4; ++j) m.consts[j] = {{j == 0 ? 1.0f : 0.0f, j == 1 ? 1.0f : 0.0f, j == 2 ? 1.0f : 0.0f,
                                                j == 3 ? 1.0f : 0.0f}};
    const vs_hw_interp::Program program{&kProgram[0][0], 5, 4};
    static float in[kVertices][2][4], out[kVertices][2][4];
    for (int v = 0; v < kVertices; ++v)
        for (int k = 0; k < 4; ++k) in[v][0][k] = float(v + k), in[v][1][k] = 0.25f * float(k);
    const nivra_bench::Side vs = nivra_bench::SideBySide(
        [&] {
            for (int v = 0; v < kVertices; ++v) {
                std::memcpy(m.inputs, in[v], sizeof in[v]);
                vs_hw_interp::RunDecoded(program, &m);
                std::memcpy(out[v][0], m.outputs[0].v, 16);
                std::memcpy(out[v][1], m.outputs[2].v, 16);
            }
            benchmark::DoNotOptimize(out);
        },
        [&] {
            for (int v = 0; v < kVertices; ++v) {
                for (int j = 0; j < 4; ++j) {
                    const float* c = m.consts[j].v;
                    out[v][0][j] = (in[v][0][0] * c[0] + in[v][0][1] * c[1]) + (in[v][0][2] * c[2] + in[v][0][3] * c[3]);
                }
                std::memcpy(out[v][1], in[v][1], 16);
            }
            benchmark::DoNotOptimize(out);
        },
        20);
    std::printf("vertex program of 5 instructions: %7.1f ns a vertex on the interpreter, %6.1f ns in a plain "
                "4-component loop; ratio %6.1f\n",
                vs.ns / kVertices, vs.floor_ns / kVertices, vs.Ratio());
    return status;
}
