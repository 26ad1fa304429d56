// Substitute shaders (ready-made hardware programs recognised by a checksum
// of the shader's tokens) and the masking of source swizzles to the
// destination's write mask.
#pragma once
#include <cstdint>

#include "layer/shader/program/sc_program.h"

struct ScCompileWorkArea;

constexpr uint32_t kScSubstituteTokens = 535;

struct ScSubstituteEntry {
    uint32_t checksum;
    uint32_t tokens[kScSubstituteTokens];
    uint32_t constCount;
    ScConstDef consts[32];
    uint32_t alu[kScMaxAlu][4];
    uint32_t tex[kScMaxTex];
    uint32_t params6[6];
    uint8_t block8[8];
    uint8_t block40[40];
    uint32_t aluCount;
    uint32_t texCount;
    // [0] register count, [1] program flags, [2] input mask, [11] a word the
    // record receives unchanged (its stage mask).
    uint32_t params12[12];
};

struct ScSubstituteTable {
    const ScSubstituteEntry* entries;
    uint32_t count;
};
// The built-in table (empty in this build).
const ScSubstituteTable* ScPixelSubstituteTable();

void ScBuildCrcTable(uint32_t* table);
// CRC-32/BZIP2 over the low byte of each of the first tokens; `count`
// receives the token count (found from the stream when `wholeStream`, at
// most `maxTokens`). 0 for no tokens.
uint32_t ScCrcTokens(uint32_t* table, const uint32_t* tokens, uint32_t maxTokens, uint32_t* count, int wholeStream);
bool ScTokensEqual(const uint32_t* a, const uint32_t* b, uint32_t count);
// The token count of a stream of `length` bytes (bounded by it).
uint32_t ScSubstituteTokenCount(const uint32_t* tokens, uint32_t length, int wholeStream);

// 1 when a substitute of `table` (the built-in one when null) was installed
// in the record, else 0.
uint32_t ScFindSubstitutePixelShader(ScCompileWorkArea* wa, const uint32_t* tokens, uint32_t length,
                                     ScShaderProgram* program, int wholeStream,
                                     const ScSubstituteTable* table = nullptr);
// The vertex twin: its table is empty in this build, so it never matches.
uint32_t ScFindSubstituteVertexShader(ScCompileWorkArea* wa, const uint32_t* tokens, uint32_t length, void* context,
                                      int wholeStream);

void ScMaskSourceSwizzles(ScShaderProgram* program, ScIrInst* inst);
uint32_t ScMaskSwizzleToWriteMask(uint32_t mask, uint32_t token);
