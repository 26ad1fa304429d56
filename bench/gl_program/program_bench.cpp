// The program-string compiler's creation, scan and teardown per program of
// a small corpus, and the blocks it allocates, against a hand-written loop
// that counts the tokens of the same text, in the same run.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "OpenGLCore/program/pc_scan.h"
#include "bench/bench_ratio.h"
#include "layer/core/host_services.h"

namespace {

long g_allocs = 0;
void* Alloc(ULONG, ULONG size, ULONG) {
    ++g_allocs;
    return std::calloc(1, size ? size : 1);
}
void Free(void* p) { std::free(p); }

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
    for (int i = 0; i < 60; ++i)
        vp += "DP4 r0.x, mvp[" + std::to_string(i & 3) + "], pos;\nMAD r1, r0.xxxx, {1.5e+3, .5, 2., 1}, r1; # step\n";
    c.push_back({true, vp + "MOV result.position, r1;\nEND\n"});
    std::string fp = "!!ARBfp1.0\nTEMP t0, t1;\n";
    for (int i = 0; i < 40; ++i)
        fp += "TEX t0, fragment.texcoord[" + std::to_string(i & 7) + "], texture[0], 2D;\nMAD_SAT t1, t0.rgba, "
              "program.local[1], t1;\n";
    c.push_back({false, fp + "MOV result.color, t1;\nEND\n"});
    return c;
}

int ScanOnce(const Program& p) {
    ProgramCompileRequest r{};
    r.text = p.text.c_str();
    r.text_length = static_cast<uint32_t>(p.text.size());
    ProgramCompiler* pc = __glPcCreateCompiler(p.vertex ? kPcKindVertex : kPcKindFragment, &r);
    if (!pc) std::abort();
    p.vertex ? __glArbVpScanRestart(pc) : __glArbFpScanRestart(pc);
    PcTokenValue v{};
    SourceLocation loc{};
    int n = 0;
    while ((p.vertex ? __glArbVpLex(&v, &loc, pc) : __glArbFpLex(&v, &loc, pc)) != 0) ++n;
    __glPcFreeCompiler(pc);
    return n;
}

// Words and single punctuation characters, comments skipped.
int CountTokens(const std::string& t) {
    int n = 0;
    for (size_t i = 0; i < t.size();) {
        const unsigned char c = static_cast<unsigned char>(t[i]);
        if (c == '#') {
            while (i < t.size() && t[i] != '\n') ++i;
        } else if (std::isalnum(c) || c == '_' || c == '.' || c == '$') {
            while (i < t.size() && (std::isalnum(static_cast<unsigned char>(t[i])) || t[i] == '_' || t[i] == '.' ||
                                    t[i] == '$'))
                ++i;
            ++n;
        } else {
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

}  // namespace

int main(int argc, char** argv) {
    nivra_bench::RunBenchmarks(&argc, argv);
    InstallHeap();
    for (const Program& p : Corpus()) {
        volatile int sink = 0;
        const nivra_bench::Side side =
            nivra_bench::SideBySide([&] { sink = ScanOnce(p); }, [&] { sink = CountTokens(p.text); }, 2000);
        g_allocs = 0;
        ScanOnce(p);
        std::printf("%s program of %zu bytes: compiler and scan %.1f us, token-counting loop %.1f us, ratio %.2f; "
                    "%ld allocations\n",
                    p.vertex ? "vertex" : "fragment", p.text.size(), side.ns / 1e3, side.floor_ns / 1e3, side.Ratio(),
                    g_allocs);
        (void)sink;
    }
    HostInstallServices(nullptr);
    return 0;
}
