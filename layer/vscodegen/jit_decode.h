// Instruction decoder and liveness: Direct3D 9 vertex-shader instructions
// become records whose operands are the addresses of their four selected
// components, with modifiers and relative addressing spelled out; a backward
// pass marks results nobody reads and finds the inputs a variant needs.
// Every register number is checked against its bank: a token that names a
// register outside the machine or the constant file fails the compile unit
// with 4 instead of being decoded.
#pragma once
#include <cstdint>
#include "layer/vscodegen/jit_unit.h"

struct JitDecodedSource {
    uint64_t comp[4];  // addresses of the components selected for x, y, z, w
    ULONG rel_kind;    // 0 none, 1 a0, 2 aL, 3 immediate operand
    ULONG modifier;    // 0 none, 1 negate, 2 absolute value, 3 both
    ULONG rel_offset;  // a0 component's register-file offset, or the loop register number
    ULONG type;
    ULONG swizzle;
    uint8_t swizzle_byte;
    ULONG number;      // the raw token for an immediate
    ULONG rel_type, rel_mask, rel_number;
};

constexpr ULONG kJitDecWriteMask = 0xF;
constexpr ULONG kJitDecNotDecoded = 0x400;
constexpr ULONG kJitDecRelative0 = 0x800;  // << source index
constexpr ULONG kJitDecSaturate = 0x40000000;
constexpr ULONG kJitDecAddressDest = 0x80000000;
constexpr ULONG kJitDecSources = 5;

struct JitDecodedInstruction {
    ULONG opcode;
    uint64_t dst;
    ULONG dst_type, dst_number;
    ULONG flags;
    ULONG comparison;
    ULONG hash;
    ULONG source_count;
    JitDecodedSource src[kJitDecSources];
    ULONG needed;
    ULONG predicated;  // bit 28 of the instruction token
};

struct JitDecodedArray {
    JitDecodedInstruction* records = nullptr;
    ULONG capacity = 0;
    ULONG size = 0;
};
// Record i, growing the array; null when out of memory.
JitDecodedInstruction* JitDecodedAt(JitDecodedArray* a, ULONG i);
void JitDecodedFree(JitDecodedArray* a);

// Register-file offsets of the banks' ends (exclusive) used by the checks.
constexpr ULONG kJitTemps = 32, kJitInputs = 16, kJitColors = 4, kJitTexOutputs = 8, kJitOutputs30 = 12;

ULONG JitTokenLength(const uint32_t* instruction, ULONG version);  // 0: unknown opcode
ULONG JitInstructionLength(const uint32_t* instruction);
ULONG JitSourceCount(ULONG opcode, ULONG version);
// Address of the register `token` names; false (unit failed with 4) outside its bank.
bool JitRegisterAddress(JitCompileUnit* unit, uint32_t token, uint64_t* address);
ULONG JitInstructionHash(const uint32_t* instruction, ULONG length);
bool JitIsDecodedOpcode(ULONG opcode);
// Decodes the instruction at `p` (no token at or past `end` is read). Returns
// the next instruction, or null with the unit failed (4) on bad input.
const uint32_t* JitDecodeInstruction(JitCompileUnit* unit, JitDecodedInstruction* record, const uint32_t* p,
                                     const uint32_t* end);
void JitRecordOutputWritten(JitCompileUnit* unit, JitDecodedInstruction* record, uint32_t token);
void JitComputeLiveness(JitCompileUnit* unit, JitDecodedArray* records, bool enabled);
// Decodes a straight-line run of arithmetic instructions up to END or `end`
// into `out`; 0 or the unit's failure.
ULONG JitDecodeRun(JitCompileUnit* unit, const uint32_t* tokens, const uint32_t* end, JitDecodedArray* out);

// Register-token fields.
ULONG JitRegisterType(uint32_t token);
ULONG JitRegisterNumber(uint32_t token);
