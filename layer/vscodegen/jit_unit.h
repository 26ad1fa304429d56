// What the arithmetic code generator needs of the compile step: the shader's
// version, the variant, the constant file, the routine information and the
// run parameters (the variant's input mask), the code buffer, the
// per-operation counters, and the first failure seen. The instructions that
// own arithmetic blocks answer which register-file offsets are live after
// them and whether they sit inside a loop.
#pragma once
#include <cstdint>
#include "layer/vscodegen/jit_asm.h"
#include "layer/vscodegen/jit_shader.h"

class JitTreeGenerator;

constexpr ULONG kJitOperationCount = 39;
constexpr ULONG kJitVs20Version = 0xFFFE0200;
// Above this version token EXPP, LOGP and storeaddr take their vs_2_0 forms.
constexpr ULONG kJitVs2xThreshold = 0xFFFE01FF;

struct JitCompileUnit {
    ULONG version = 0;
    ULONG variant = 0;
    JitConstantFile* constants = nullptr;
    JitRoutineInfo* info = nullptr;
    JitRunParams* params = nullptr;
    JitCodeBuffer* code = nullptr;
    JitTreeGenerator* tree = nullptr;
    ULONG op_counts[kJitOperationCount] = {};
    ULONG status = 0;  // kJitOk, or the first failure (4 bad input, 3 out of memory)
};

inline void JitUnitFail(JitCompileUnit* unit, ULONG status) {
    if (unit->status == 0) unit->status = status;
}

class JitInstruction {
public:
    virtual ~JitInstruction() = default;
    // Nonzero when the register-file row at `offset` is read after this instruction.
    virtual ULONG IsLive(ULONG offset) = 0;
    virtual bool InLoop() { return false; }
};
