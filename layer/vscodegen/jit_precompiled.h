// The precompiled routine table: token streams with finished machine code,
// keyed by length and a CRC of the tokens' low bytes. Stored code carries
// placeholders for the addresses of the runtime math routines (patched once
// in the table's own code), of the constant vectors and of the machine's
// constant file (patched in every copy). The built-in table is empty: every
// shader goes to the compile unit; tests install their own table.
#pragma once
#include <cstddef>
#include <cstdint>
#include "platform/base/types.h"

struct JitPrecompiledEntry {
    ULONG token_bytes;
    ULONG code_size;
    ULONG hash;
    ULONG variant;
    ULONG ref_count;
    ULONG input_masks[3];
    const ULONG* refs;        // constant-file reference offsets
    const uint32_t* tokens;
    uint8_t* code;
};
static_assert(sizeof(JitPrecompiledEntry) == (sizeof(void*) == 8 ? 56 : 44));
constexpr ULONG kJitRoutineInfoBytes = 288;

struct JitPrecompiledTable {
    JitPrecompiledEntry* entries;  // sorted by token length
    const uint8_t (*infos)[kJitRoutineInfoBytes];
    ULONG count;
};

// Placeholders: constant vectors 1-15, then the runtime routines.
constexpr uint64_t kJitVectorPlaceholder = 0xF4F4F400;
constexpr uint64_t kJitRoutinePlaceholderFirst = 0xF4F4F410;
constexpr uint64_t kJitRoutinePlaceholderLast = 0xF4F4F419;

// Installs `table` (null: the built-in one) and gives back the one before.
const JitPrecompiledTable* JitSetPrecompiledTable(const JitPrecompiledTable* table);

void JitInitCrcTable();
ULONG JitHashTokens(const uint32_t* tokens, ULONG length_bytes);
LONG JitFindPrecompiledRoutine(ULONG length_bytes, const uint32_t* tokens, ULONG* code_size, ULONG variant);
uint8_t* JitCopyPrecompiledCode(LONG index);  // heap block, null when out of range or out of memory
void JitPatchConstantVectors(uint8_t* code, LONG index);
void JitPatchConstantFile(LONG index, uint8_t* code, const void* float_base);
ULONG JitPrecompiledInputMask(LONG index, ULONG variant);
const uint8_t* JitPrecompiledRoutineInfo(LONG index);
void JitPatchRoutineAddresses();
// The address a routine placeholder stands for (0 when none).
uintptr_t JitRoutineForPlaceholder(uint64_t key);
