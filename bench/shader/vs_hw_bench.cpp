// Compile time of one hardware vertex shader of 16, 64 and 200
// instructions, with the optimiser passes off and on, against the parse
// stage alone on the same stream in the same run.
#include <cstdio>
#include <memory>
#include <vector>

#include "bench/bench_ratio.h"
#include "layer/core/host_services.h"
#include "layer/shader/optimiser/sc_depgraph.h"
#include "layer/shader/vertex/vs_hw_context.h"

namespace {

// Generates straight-line vs_1_1 token streams of a chosen length and takes them through the
// vertex compiler's stage table. Param encodes one register operand, and Stream assembles whole
// programs from such operands. Compiler owns the context, the output program, the constants and
// the dependency graph, and reuses them from one call to the next. Its Parse runs the first stage
// alone, as the floor, while Compile runs parse, bind, encode and finish with a given pass mask.
// main checks that each stream compiles before it times the two.
uint32_t Param(uint32_t type, uint32_t number) {
    // The register type is split: its low three bits go to bits 28-30 and the next two to bits
    // 11-12. Type 2, number 4 gives 0xA0000004, and type 8, number 0 gives 0x80000800.
    return 0x80000000u | number | ((type & 7) << 28) | (((type >> 3) & 3) << 11);
}

// A straight-line vs_1_1 stream: a transform, then a mix of arithmetic
// over eight temporaries, inputs and constants.
std::vector<uint32_t> Stream(int instructions) {
    std::vector<uint32_t> t = {0xFFFE0101u};
    // Mask 0xF writes all four components, and the default swizzle 0xE4 selects x, y, z, w in
    // order.
    auto dst = [](uint32_t type, uint32_t n) { return Param(type, n) | (0xFu << 16); };
    auto src = [](uint32_t type, uint32_t n, uint32_t swz = 0xE4) { return Param(type, n) | (swz << 16); };
    t.insert(t.end(), {20u, dst(0, 0), src(1, 0), src(2, 0)});  // m4x4 r0, v0, c0
    static const uint32_t kOps[] = {2, 5, 4, 9, 11, 6};        // add mul mad dp4 max rcp
    // The m4x4 before the loop and the mov after it each count as one, so the loop adds
    // instructions - 2 and a request for 16 gives 16.
    for (int i = 1; i < instructions - 1; ++i) {
        uint32_t op = kOps[i % 6];
        uint32_t d = static_cast<uint32_t>(i % 8);
        t.push_back(op);
        t.push_back(dst(0, d));
        // Two of three instructions read the register written just before, since (d + 7) % 8 is d
        // - 1 with wrap-around; this builds long dependency chains. Every third one reads an
        // input, v0 to v3, instead.
        t.push_back(i % 3 ? src(0, (d + 7) % 8) : src(1, static_cast<uint32_t>(i % 4)));
        // Version 1 opcode tokens carry no length, so the operand count must match the opcode: rcp
        // has one source, mad three and the rest two. At i = 8 the result is mad r0, r7, c12, r0.
        // Constants run from c4 to c63, clear of the matrix in c0-c3.
        if (op != 6) t.push_back(src(2, static_cast<uint32_t>(4 + i % 60)));
        if (op == 4) t.push_back(src(0, d));
    }
    t.insert(t.end(), {1u, dst(4, 0), src(0, 0)});  // mov oPos, r0
    t.push_back(0x0000FFFFu);
    return t;
}

struct Compiler {
    std::unique_ptr<ScVsContext> ctx = std::make_unique<ScVsContext>();
    std::unique_ptr<ScVsProgram> program = std::make_unique<ScVsProgram>();
    std::vector<float> constants = std::vector<float>(kVsLargeBaseFloat + kVsMaxLargeBases);
    ScVsDeviceState device{};
    ScDepGraph* graph = nullptr;

    Compiler() {
        HostCreateHeap();
        graph = ScAllocDepGraph(kScGraphMaxNodes);
        // The device state holds plain pointers into the constants and to the graph, so the vector
        // must not be resized while the Compiler is in use.
        device = {constants.data(), static_cast<ULONG>(constants.size()), 0, graph};
    }
    ~Compiler() { ScFreeDepGraph(graph); }

    LayerStatus Parse(const std::vector<uint32_t>& t) {
        ScVsCompileRequest req{1, static_cast<ULONG>(t.size() * 4), t.data(), &device};
        return ScVsStageTable[0].parse(ctx.get(), &req);
    }
    LayerStatus Compile(const std::vector<uint32_t>& t, ULONG mask) {
        // The request points at device, so the mask has to be set here before the stages run; it
        // stays set until the next Compile.
        device.vs_pass_mask = mask;
        ScVsCompileRequest req{1, static_cast<ULONG>(t.size() * 4), t.data(), &device};
        const ScVsStageRow& r = ScVsStageTable[0];
        // The stages share ctx and depend on this order. A nonzero status ends the compile at once
        // and is returned unchanged.
        if (LayerStatus st = r.parse(ctx.get(), &req)) return st;
        if (LayerStatus st = r.bind(ctx.get(), &req)) return st;
        *program = {};
        // The encoder gets its output through ctx, so the pointer is set before encode, to a
        // program cleared of the previous result.
        ctx->program = program.get();
        if (LayerStatus st = r.encode(ctx.get(), &req)) return st;
        return r.finish(ctx.get(), &req);
    }
};

void BM_Compile(benchmark::State& state) {
    // One static Compiler serves all six argument pairs, so its construction is not timed and its
    // buffers are reused.
    static Compiler c;
    std::vector<uint32_t> t = Stream(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(c.Compile(t, static_cast<ULONG>(state.range(1))));
}
BENCHMARK(BM_Compile)->Args({16, 0})->Args({16, 7})->Args({64, 0})->Args({64, 7})->Args({200, 0})->Args({200, 7});

}  // namespace

int main(int argc, char** argv) {
    nivra_bench::RunBenchmarks(&argc, argv);
    Compiler c;
    for (int n : {16, 64, 200}) {
        std::vector<uint32_t> t = Stream(n);
        for (ULONG mask : {0u, 7u}) {
            // The status is checked once here because the timed calls below discard it.
            if (c.Compile(t, mask) != 0) {
                std::printf("vs_hw: the %d-instruction stream did not compile\n", n);
                return 1;
            }
            nivra_bench::Side s = nivra_bench::SideBySide([&] { benchmark::DoNotOptimize(c.Compile(t, mask)); },
                                                          [&] { benchmark::DoNotOptimize(c.Parse(t)); }, 200);
            std::printf("vs_hw compile, %3d instructions, passes %s: %.0f ns, parse alone %.0f ns, ratio %.1f\n", n,
                        mask ? "on " : "off", s.ns, s.floor_ns, s.Ratio());
        }
    }
    return 0;
}
