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
class JitProgram;
class JitInstruction;

constexpr ULONG kJitOperationCount = 39;
constexpr ULONG kJitVs10Version = 0xFFFE0100;  // the oldest stream taken (Direct3D 8's vs_1_0)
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
    // Whole-shader compile (null or 0 for a lone block).
    JitShader* shader = nullptr;
    uint32_t* copy = nullptr;  // the variant's filtered tokens
    ULONG copy_count = 0;      // tokens in the copy, END included
    JitProgram* program = nullptr;
    // Set while a compare's operand copy is decoded: its destination is a
    // scratch register of the rasteriser-output bank (numbers 3 and 4).
    uint8_t allow_scratch = 0;
};

inline void JitUnitFail(JitCompileUnit* unit, ULONG status) {
    if (unit->status == 0) unit->status = status;
}

// One object of a program's instruction list: an arithmetic block or a
// flow-control token. Register sets hold one bit per 16-byte component of
// the 32 temporaries (offsets below 2048).
class JitInstruction {
public:
    virtual ~JitInstruction() = default;
    // Nonzero when the register-file row at `offset` is read after this instruction.
    virtual ULONG IsLive(ULONG offset);
    virtual bool InLoop() { return in_loop != 0; }
    virtual void Prepare(bool /*small*/) {}
    virtual void Emit();
    virtual void Defs(uint64_t set[2]) { set[0] = set[1] = 0; }
    virtual void Uses(uint64_t set[2]) { set[0] = set[1] = 0; }
    virtual ULONG Kind() const { return 0; }
    // Liveness transfer: true when live-in changed.
    bool UpdateLiveness();

    JitCompileUnit* unit = nullptr;
    JitProgram* program = nullptr;
    JitCodeBuffer* code = nullptr;
    const uint32_t* token = nullptr;
    ULONG label = 0;
    ULONG index = 0;
    uint8_t masked = 0, subroutine = 0, in_loop = 0;
    uint64_t reachable[8] = {};  // bit i: object i of the program can follow this one
    uint64_t live_in[2] = {}, live_out[2] = {};
};
