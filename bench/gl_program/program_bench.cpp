// The program-string compiler per program of a small corpus: the whole
// compile (creation, parse and register assignment, limits, token output,
// legalisation, teardown) and the scanner's pass alone, with the blocks each
// allocates, against a hand-written loop that counts the tokens of the same
// text, in the same run.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "OpenGLCore/program/fp_grammar.h"
#include "OpenGLCore/program/pc_emit.h"
#include "OpenGLCore/program/pc_scan.h"
#include "OpenGLCore/program/program_legalize.h"
#include "OpenGLCore/program/vp_grammar.h"
#include "bench/bench_ratio.h"
#include "layer/core/host_services.h"

namespace {

// Counts the blocks requested through Alloc. The timed runs raise it too, so a reading means
// something only if the counter was zeroed just before the one call being counted.
long g_allocs = 0;
void* Alloc(ULONG, ULONG size, ULONG) {
    ++g_allocs;
    // calloc may return null for a size of zero, which looks like a failed allocation, so an empty
    // request gets one byte. Blocks arrive zeroed.
    return std::calloc(1, size ? size : 1);
}
void Free(void* p) { std::free(p); }

// Starts from a copy of kHostServicesD3d and replaces only the two heap entries. They must be
// replaced together, since Free hands its pointer to std::free, which takes only blocks of the
// matching heap. The table is static, so the address passed on stays valid after the return, and
// repeated calls install the same table.
void InstallHeap() {
    static HostServices s = [] {
        HostServices t = kHostServicesD3d;
        t.HeapAlloc = &Alloc;
        t.HeapFree = &Free;
        return t;
    }();
    HostInstallServices(&s);
}

struct Program {
    bool vertex;
    std::string text;
};

std::vector<Program> Corpus() {
    std::vector<Program> c;
    std::string vp = "!!ARBvp1.0\nATTRIB pos = vertex.position;\nPARAM mvp[4] = { state.matrix.mvp };\nTEMP r0, r1;\n";
    // Two instructions a round, 120 in all. The mask keeps the index within the four rows of mvp:
    // round 5 reads mvp[1].
    for (int i = 0; i < 60; ++i)
        vp += "DP4 r0.x, mvp[" + std::to_string(i & 3) + "], pos;\nMAD r1, r0.xxxx, {1.5e+3, .5, 2., 1}, r1; # step\n";
    c.push_back({true, vp + "MOV result.position, r1;\nEND\n"});
    std::string fp = "!!ARBfp1.0\nTEMP t0, t1;\n";
    // The mask cycles through texture coordinates 0 to 7, so round 9 uses fragment.texcoord[1].
    for (int i = 0; i < 40; ++i)
        fp += "TEX t0, fragment.texcoord[" + std::to_string(i & 7) + "], texture[0], 2D;\nMAD_SAT t1, t0.rgba, "
              "program.local[1], t1;\n";
    c.push_back({false, fp + "MOV result.color, t1;\nEND\n"});
    return c;
}

int ScanOnce(const Program& p) {
    ProgramCompileRequest r{};
    // The request borrows the characters of p.text, so the Program has to outlive the compiler
    // made from it.
    r.text = p.text.c_str();
    r.text_length = static_cast<uint32_t>(p.text.size());
    ProgramCompiler* pc = __glPcCreateCompiler(p.vertex ? kPcKindVertex : kPcKindFragment, &r);
    if (!pc) std::abort();
    // The kind chosen at creation, the restart and the lexer must agree, so all three follow
    // p.vertex.
    p.vertex ? __glArbVpScanRestart(pc) : __glArbFpScanRestart(pc);
    PcTokenValue v{};
    SourceLocation loc{};
    // Counts lexer results up to the first 0, which ends the loop and isn't counted itself.
    int n = 0;
    while ((p.vertex ? __glArbVpLex(&v, &loc, pc) : __glArbFpLex(&v, &loc, pc)) != 0) ++n;
    __glPcFreeCompiler(pc);
    return n;
}

// The compile the driver runs before the layer's create: the stream's length.
uint32_t CompileOnce(const Program& p) {
    ProgramCompileRequest r{};
    r.text = p.text.c_str();
    r.text_length = static_cast<uint32_t>(p.text.size());
    ProgramCompiler* pc = __glPcCreateCompiler(p.vertex ? kPcKindVertex : kPcKindFragment, &r);
    if (!pc) std::abort();
    const uint32_t* tokens = nullptr;
    uint32_t bytes = 0;
    // The steps run strictly left to right, and || stops at the first non-zero result. Aborting
    // there keeps a failed, and therefore shorter, compile out of the timings.
    if (__glPcParse(pc) != 0 || __glPcCheckLimits(pc) != 0 || __glPcEmitTokens(pc, &tokens, &bytes) != 0) std::abort();
    ProgramShaderDesc desc{};
    desc.tokens = tokens;
    desc.token_bytes = bytes;
    ProgramLegalizeState* st = nullptr;
    if (__glLegalizeProgramTokens(&desc, &__glTokDefaultLegalise, &st) != 0) std::abort();
    // The length is taken from desc after legalisation, so it is the one desc holds then and not
    // the one the emitter reported. It is read before desc goes to the release call.
    bytes = desc.token_bytes;
    __glReleaseLegalizeState(&desc, st);
    __glPcFreeCompiler(pc);
    return bytes;
}

// Words and single punctuation characters, comments skipped.
int CountTokens(const std::string& t) {
    int n = 0;
    // The header has no increment: each branch moves i forward by at least one character, which is
    // what ends the loop.
    for (size_t i = 0; i < t.size();) {
        const unsigned char c = static_cast<unsigned char>(t[i]);
        // Stops on the newline without consuming it. The next turn sees it as white space and adds
        // nothing.
        if (c == '#') {
            while (i < t.size() && t[i] != '\n') ++i;
        } else if (std::isalnum(c) || c == '_' || c == '.' || c == '$') {
            // The dot belongs to a word, so r0.x counts as one, while 1.5e+3 counts as three:
            // 1.5e, the plus sign and 3. The cast matters because isalnum is undefined for
            // negative char values.
            while (i < t.size() && (std::isalnum(static_cast<unsigned char>(t[i])) || t[i] == '_' || t[i] == '.' ||
                                    t[i] == '$'))
                ++i;
            ++n;
        } else {
            // Adds one for punctuation and zero for white space, so !!ARBvp1.0 comes to three: two
            // marks and a word.
            n += !std::isspace(c);
            ++i;
        }
    }
    return n;
}

void BM_ScanCorpus(benchmark::State& state) {
    InstallHeap();
    const auto corpus = Corpus();
    for (auto _ : state)
        for (const Program& p : corpus) benchmark::DoNotOptimize(ScanOnce(p));
}
BENCHMARK(BM_ScanCorpus);

void BM_CompileCorpus(benchmark::State& state) {
    // The heap goes in before the two grammar installs and the first compile, and the corpus is
    // built outside the loop so that its string work isn't timed.
    InstallHeap();
    __glArbVpInstall();
    __glArbFpInstall();
    const auto corpus = Corpus();
    for (auto _ : state)
        for (const Program& p : corpus) benchmark::DoNotOptimize(CompileOnce(p));
}
BENCHMARK(BM_CompileCorpus);

}  // namespace

int main(int argc, char** argv) {
    nivra_bench::RunBenchmarks(&argc, argv);
    InstallHeap();
    __glArbVpInstall();
    __glArbFpInstall();
    for (const Program& p : Corpus()) {
        // Writes to a volatile can't be dropped, so the measured calls keep a visible result.
        volatile uint32_t sink = 0;
        const nivra_bench::Side full =
            nivra_bench::SideBySide([&] { sink = CompileOnce(p); }, [&] { sink = CountTokens(p.text); }, 500);
        const nivra_bench::Side scan =
            nivra_bench::SideBySide([&] { sink = ScanOnce(p); }, [&] { sink = CountTokens(p.text); }, 2000);
        // The timed runs above have raised the counter, so it restarts at zero for one untimed
        // compile.
        g_allocs = 0;
        CompileOnce(p);
        // Saved now because the counter is zeroed again for the scan, whose count is printed
        // straight from g_allocs.
        const long compile_allocs = g_allocs;
        g_allocs = 0;
        ScanOnce(p);
        // Dividing nanoseconds by 1e3 gives microseconds. The loop time shown is the one measured
        // beside the full compile; the scan's ratio comes from its own measurement.
        std::printf("%s program of %zu bytes: full compile %.1f us (ratio %.2f, %ld allocations), scan alone %.1f us "
                    "(ratio %.2f, %ld allocations), token-counting loop %.1f us\n",
                    p.vertex ? "vertex" : "fragment", p.text.size(), full.ns / 1e3, full.Ratio(), compile_allocs,
                    scan.ns / 1e3, scan.Ratio(), g_allocs, full.floor_ns / 1e3);
        (void)sink;
    }
    HostInstallServices(nullptr);
    return 0;
}
