// Parse, check and emit one program text without the layer, for the
// grammar tests: the result, the error number and message, and the stream.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "OpenGLCore/program/fp_grammar.h"
#include "OpenGLCore/program/pc_emit.h"
#include "OpenGLCore/program/vp_grammar.h"
#include "tests/OpenGLCore/program/pc_heap.h"
#include "tools/shader_asm/shader_asm.h"

namespace pc_test {

struct Compiled {
    int rc = -1;
    int32_t error = kPcNoError;
    std::string text;
    std::vector<uint32_t> tokens;
};

inline void InstallLanguages() {
    __glArbVpInstall();
    __glArbFpInstall();
}

inline Compiled CompileText(uint32_t kind, const char* text) {
    Compiled out;
    ProgramCompileRequest req{};
    req.text = text;
    req.text_length = uint32_t(std::strlen(text));
    InstallLanguages();
    ProgramCompiler* pc = __glPcCreateCompiler(kind, &req);
    if (!pc) return out;
    out.rc = __glPcParse(pc) != 0 || __glPcCheckLimits(pc) != 0 ? 1 : 0;
    if (out.rc == 0) {
        const uint32_t* t = nullptr;
        uint32_t bytes = 0;
        out.rc = __glPcEmitTokens(pc, &t, &bytes);
        if (out.rc == 0) out.tokens.assign(t, t + bytes / 4);
    }
    out.error = pc->scan.error;
    char message[256] = {};
    req.error_text = message;
    req.error_buffer_size = sizeof message;
    __glReportProgramError(pc, &req);
    out.text = message;
    __glPcFreeCompiler(pc);
    return out;
}

// A compiler of `kind` that has parsed `text` (rc the parse's result).
struct Parsed {
    ProgramCompileRequest req{};
    ProgramCompiler* pc = nullptr;
    int rc = -1;
    Parsed(uint32_t kind, const char* text) {
        req.text = text;
        req.text_length = uint32_t(std::strlen(text));
        InstallLanguages();
        pc = __glPcCreateCompiler(kind, &req);
        if (pc) rc = __glPcParse(pc);
    }
    ~Parsed() { __glPcFreeCompiler(pc); }
};

// `program` compiles to the stream of the assembly `want`.
inline void ExpectStream(uint32_t kind, const char* program, const char* want) {
    const Compiled got = CompileText(kind, program);
    ASSERT_EQ(got.rc, 0) << got.text;
    EXPECT_EQ(shader_asm::Disassemble(got.tokens), shader_asm::Disassemble(shader_asm::Tokens(want)));
}

// Each allocation of the compile of `program` failed once in turn: nothing
// leaks, and with every allocation granted it compiles.
inline void ExpectEveryFailureLeaksNothing(uint32_t kind, const char* program) {
    bool done = false;
    for (long n = 1; n < 400 && !done; ++n) {
        CountingHeap::Install(n);
        const Compiled got = CompileText(kind, program);
        done = got.rc == 0 && CountingHeap::calls < n;
        EXPECT_EQ(CountingHeap::live, 0) << "allocation " << n;
    }
    EXPECT_TRUE(done);
}

}  // namespace pc_test
