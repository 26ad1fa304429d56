// ARB program strings (glProgramString texts come from applications)
// through the compiler's creation, both scanners and the compile driver
// with both grammars:
// the first byte picks the language, the rest is the text with whatever it
// holds (NULs, bytes above 127, no END, cut anywhere). Every scan ends,
// token positions never run backwards, and every block of the compile is
// given back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "OpenGLCore/program/fp_grammar.h"
#include "OpenGLCore/program/pc_scan.h"
#include "OpenGLCore/program/program_compile.h"
#include "OpenGLCore/program/vp_grammar.h"
#include "layer/core/host_services.h"

namespace {

long g_live = 0;

void* Alloc(ULONG, ULONG size, ULONG) {
    void* p = std::calloc(1, size ? size : 1);
    if (p) ++g_live;
    return p;
}
void Free(void* p) {
    if (!p) return;
    --g_live;
    std::free(p);
}

const HostServices* Heap() {
    static HostServices s = [] {
        HostServices t = kHostServicesD3d;
        t.HeapAlloc = &Alloc;
        t.HeapFree = &Free;
        return t;
    }();
    return &s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    HostInstallServices(Heap());
    __glArbVpInstall();
    __glArbFpInstall();
    const bool vertex = (data[0] & 1) == 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    ProgramCompileRequest r{};
    r.text = text.c_str();
    r.text_length = static_cast<uint32_t>(text.size());
    if (ProgramCompiler* pc = __glPcCreateCompiler(vertex ? kPcKindVertex : kPcKindFragment, &r)) {
        vertex ? __glArbVpScanRestart(pc) : __glArbFpScanRestart(pc);
        PcTokenValue v{};
        SourceLocation loc{};
        int32_t line = 0;
        // Each token takes at least one character of the text.
        for (size_t n = 0; n <= text.size() + 3; ++n) {
            const int code = vertex ? __glArbVpLex(&v, &loc, pc) : __glArbFpLex(&v, &loc, pc);
            if (code == 0) break;
            if (loc.first_line < line || loc.last_column < loc.first_column) std::abort();
            line = loc.first_line;
            if (n == text.size() + 3) std::abort();  // the scan did not end
        }
        __glPcFreeCompiler(pc);
    }
    ProgramLayerOwner owner{};
    char error[64];
    r.error_text = error;
    r.error_buffer_size = sizeof error;
    vertex ? __glCompileVertexProgramText(&owner, &r) : __glCompileFragmentProgramText(&owner, &r);
    __glFreeProgramTable(&owner);
    if (g_live != 0) std::abort();
    HostInstallServices(nullptr);
    return 0;
}
