// The vertex-shader code generator's machine: one register file per 3D
// context that generated code addresses at fixed displacements (every shader
// register as four lanes of four components), the constant file shared by
// every shader of the machine, the process-wide layout and constant-vector
// tables, and the constant setters. Results: 0 success, 1 bad argument,
// 3 out of memory, 4 failure.
#pragma once
#include <cstddef>
#include <cstdint>
#include "platform/base/types.h"

struct LayerContext;
struct JitShader;

constexpr ULONG kJitOk = 0;
constexpr ULONG kJitBadArgument = 1;
constexpr ULONG kJitOutOfMemory = 3;
constexpr ULONG kJitFailed = 4;

constexpr bool kJit64 = sizeof(void*) == 8;

// Bank offsets of the register file (identical in both builds).
constexpr ULONG kJitTempBase = 0x0000;
constexpr ULONG kJitAddrBase = 0x0800;
constexpr ULONG kJitInputBase = 0x0840;
constexpr ULONG kJitPosBase = 0x0C40;
constexpr ULONG kJitFogBase = 0x0C80;
constexpr ULONG kJitPtsBase = 0x0CC0;
constexpr ULONG kJitColorBase = 0x0D80;
constexpr ULONG kJitTexBase = 0x0E80;
constexpr ULONG kJitStagingBase = 0x1280;
constexpr ULONG kJitPredicateBase = 0x12C0;
constexpr ULONG kJitRegisterBytes = 64;
constexpr ULONG kJitScalarStart = 0x1300;  // first byte past p0

// Scalar words of the running routine. The 64-bit and 32-bit offsets differ
// where a word holds an address. The working words (loop, call and
// relative-addressing state) each own their slot; the stacks the generated
// code saves into have a reserved area of their own past the working words
// instead of growing down into p0 or the other words.
struct JitScalarLayout {
    ULONG fetch_entry, output_entry, saved_sp, cleared_word;
    ULONG working[8];
    ULONG save_area, save_area_bytes;
    ULONG file_size;
};
constexpr JitScalarLayout kJitScalars64 = {0x1340, 0x1348, 0x1350, 0x1360,
                                           {0x1300, 0x1330, 0x1358, 0x135C, 0x1364, 0x1368, 0x1388, 0x138C},
                                           0x1390, 0x20, 5040};
constexpr JitScalarLayout kJitScalars32 = {0x1340, 0x1344, 0x1348, 0x1354,
                                           {0x1300, 0x1330, 0x134C, 0x1350, 0x1358, 0x135C, 0x137C, 0x1380},
                                           0x1384, 0x1C, 5024};
inline constexpr const JitScalarLayout& kJitScalars = kJit64 ? kJitScalars64 : kJitScalars32;
constexpr ULONG kJitRegFileSize = kJitScalars.file_size;

// The process-wide layout table the code generator computes register
// addresses from (register n of a bank is at bank + 64*n). Read-only.
struct JitMachineLayout {
    ULONG temp, address, input, raster, pos, fog, pts, attribute, color[4], texture, output3, staging, predicate;
    JitScalarLayout scalars;
};
extern const JitMachineLayout kJitLayout;

struct JitConstantFile {
    void* raw;
    uint8_t* float_base;  // 32-byte aligned
    uint8_t* int_base;
    uint8_t* plain_base;
    uint64_t raw_size;
};

struct JitMachine {
    alignas(16) uint8_t regs[kJitRegFileSize];
    void* raw;                   // the allocation, freed on destruction
    JitConstantFile* constants;  // shared by every shader of the machine
    void* exec;                  // writable view of the executable block
    HANDLE exec_companion;
    LayerContext* exec_owner;
    ULONG exec_capacity;
};

constexpr ULONG kJitFloatConstants = 8192;
constexpr ULONG kJitIntConstants = 2048;
constexpr ULONG kJitBoolConstants = 2048;
constexpr ULONG kJitFirstExecBlock = 64 * 1024;

// ---- process-wide ----
ULONG JitInitialize();
void JitInitSwitches();
// Code-generator switches (extension opcodes, the SSE2 and SSE variants of
// the tree generator) and the heuristics word; bit 0x400000 turns on jump
// relaxation in the assembler.
constexpr ULONG kJitHeuristicRelax = 0x400000;
ULONG JitHeuristics();
// Nonzero while the driver's extension opcodes 101-107 are accepted.
ULONG JitExtensionOpcodes();
// The switches that let a compile use the SSE2 and the SSE tree generator.
ULONG JitTreeSse2Enabled();
ULONG JitTreeSseEnabled();
void JitSetTreeSwitches(ULONG sse2, ULONG sse);  // tests
void JitSetHeuristics(ULONG word);  // tests
// Address of constant vector 1..15 (null outside).
const void* JitConstantVectorAddress(ULONG number);

// Allocation for the code generator's objects (layer heap, zero-filled).
void* JitAlloc(size_t size);
void JitFree(void* block);

// ---- machine ----
ULONG JitCreateMachine(JitMachine** out);
void JitInitMachineLayout(JitMachine* machine);
ULONG JitResetMachine(JitMachine* machine);
ULONG JitDestroyMachine(JitMachine** machine);
// The subsystem's entry for the layer's sub-object table (the result of the
// destruction is kept on the machine when the block cannot be released).
void JitDestroyMachineEntry(JitMachine** machine);
void JitInitializeEntry();
// Address of shader register `n` of the bank at `bank`.
inline float* JitRegister(JitMachine* m, ULONG bank, ULONG n) {
    return reinterpret_cast<float*>(m->regs + bank + kJitRegisterBytes * n);
}

// ---- constant file ----
ULONG JitCreateConstantFile(JitConstantFile* file, ULONG floats, ULONG ints, ULONG bools);  // 1 ok, 0 failed
void JitClearConstantFile(JitConstantFile* file);
void JitFreeConstantFile(JitConstantFile* file);
float* JitFloatConstantAddress(JitConstantFile* file, LONG i);
float* JitPlainFloatConstantAddress(JitConstantFile* file, LONG i);
int32_t* JitIntConstantAddress(JitConstantFile* file, LONG i);
uint32_t* JitBoolConstantWord(JitConstantFile* file, LONG i);
LONG JitConstantOffset(JitConstantFile* file, const void* address);

// Constant setters; they write into the shader's (the machine's) file.
ULONG JitSetFloatConstants(JitShader* shader, ULONG start, ULONG count, const float* values);
ULONG JitSetAllFloatConstants(JitShader* shader, ULONG count, const float* values);
ULONG JitSetIntConstants(JitShader* shader, ULONG start, ULONG count, const int32_t* values);
ULONG JitSetBoolConstants(JitShader* shader, ULONG start, ULONG count, const uint8_t* values);
// The same on a file directly.
ULONG JitFileSetFloats(JitConstantFile* file, ULONG start, ULONG count, const float* values);
ULONG JitFileSetInts(JitConstantFile* file, ULONG start, ULONG count, const int32_t* values);
ULONG JitFileSetBools(JitConstantFile* file, ULONG start, ULONG count, const uint8_t* values);
