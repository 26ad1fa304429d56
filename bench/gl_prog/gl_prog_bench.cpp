// The per-draw upload of an ARB vertex program: 96 env parameters marked
// changed and sent to the layer's vertex constants through the binding map,
// against a memcpy of the same 96 registers into the layer's constant store.
#include <cstdio>
#include <cstring>
#include <string>

#include "OpenGLCore/backend/gl_prog_arb.h"
#include "OpenGLCore/backend/gl_prog_bind.h"
#include "OpenGLCore/core/gl_enums.h"
#include "OpenGLCore/program/prog_state.h"
#include "bench/bench_ratio.h"
#include "bench/gl_context_rig.h"
#include "layer/core/layer_context.h"
#include "layer/shader/objects/shader_objects.h"

namespace {

// Loads a vertex program that reads its env parameters through an address register, then times two
// ways of filling the same constant registers: the driver's upload and a direct memcpy. The Rig
// constructor finds the program, its binding map and the constant store once, outside the timed
// methods. The benchmarks reach the rig through a global, so main creates it before running them.
constexpr uint32_t kParams = 96;

using BindFn = void(GL32_APIENTRY*)(uint32_t, uint32_t);
using StringFn = void(GL32_APIENTRY*)(uint32_t, uint32_t, int32_t, const void*);

struct Rig : nivra_bench::GlContextRig {
    GlHwArbProgram* program = nullptr;
    float (*store)[4] = nullptr;
    float source[kParams][4] = {};

    Rig() : GlContextRig("gl_prog_bench", 64, 64) {
        // Indexing by a.x leaves the element unknown until the program runs, so all 96 parameters
        // count as used, not just a few.
        const std::string text = "!!ARBvp1.0\nPARAM e[96] = { program.env[0..95] };\nADDRESS a;\n"
                                 "ARL a.x, vertex.position.x;\nMOV result.position, e[a.x];\nEND\n";
        reinterpret_cast<BindFn>(runtime->GetProcAddress("glBindProgramARB"))(GL_VERTEX_PROGRAM_ARB, 1);
        reinterpret_cast<StringFn>(runtime->GetProcAddress("glProgramStringARB"))(
            GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, int32_t(text.size()), text.data());
        program = __glHwArbProgramOf(ctx, Prog(ctx).arb.current[0]);
        if (!program || !program->handle) Fail("the program");
        // A negative entry is treated as a parameter without a register; the comparison needs all
        // 96 to have one.
        for (uint32_t i = 0; i < kParams; ++i)
            if (program->map[kGlHwMapEnv + i] < 0) Fail("the binding map");
        const ScShaderTables* t = ScTablesIfAny(state->device->current_3d);
        if (!t || !t->constants.floats) Fail("the constant store");
        store = t->constants.floats;
    }
    void Upload() {
        GlArbProgramState& a = Prog(ctx).arb;
        // One bit per parameter, so 96 / 32 = 3 words. Marking them on each call gives every
        // iteration the same full set of changes, whatever the previous upload left in the mask.
        for (uint32_t w = 0; w < kParams / 32; ++w) a.env_dirty[0][w] = ~0u;
        __glHwUploadArbProgram(ctx, state, program, false);
    }
    void Copy() {
        // Writes 96 * 16 = 1536 bytes as one run, starting at the register that env parameter 0
        // maps to.
        std::memcpy(store[program->map[kGlHwMapEnv]], source, sizeof source);
        benchmark::DoNotOptimize(store);
    }
};

Rig* g = nullptr;

void BM_Upload(benchmark::State& state) {
    for (auto _ : state) g->Upload();
}
void BM_Memcpy(benchmark::State& state) {
    for (auto _ : state) g->Copy();
}
BENCHMARK(BM_Upload);
BENCHMARK(BM_Memcpy);

}  // namespace

int main(int argc, char** argv) {
    g = new Rig;
    nivra_bench::RunBenchmarks(&argc, argv);
    const nivra_bench::Side side = nivra_bench::SideBySide([] { g->Upload(); }, [] { g->Copy(); }, 20000);
    std::printf("upload of %u changed env parameters: %.0f ns, memcpy of the registers %.0f ns, ratio %.2f\n", kParams,
                side.ns, side.floor_ns, side.Ratio());
    return 0;
}
