// The passes that run on a lowered pixel program: the two optimiser calls,
// the merge of the two instruction streams, the chip fix-ups of kinds 5 and
// 6, and the final layout (register class, placeholders, constant ranges,
// last-use marks, usage words).
#pragma once
#include <cstdint>

#include "layer/shader/optimiser/sc_optimize.h"
#include "layer/shader/pixel/sc_work_area.h"

// Which passes a compile runs after the stream merge and the remap: chip
// fix-ups A and B (kinds 5 and 6), the alternative program (revision 2,
// not for variants), fix-up C (kind 5, not for variants).
struct ScPassPlan {
    bool fixupAB;
    bool altProgram;
    bool fixupC;
};
ScPassPlan ScPixelPassPlan(uint32_t chipKind, uint32_t revision, bool variant);

// Hardware level handed to the optimiser for a chip kind.
int32_t ScOptimizerLevel(uint32_t chipKind);
void ScFillOptimizerArgs(const ScCompileWorkArea* wa, ScProgramState* p, ScOptimizerArgs* args);
void ScRunPixelOptimizer(ScCompileWorkArea* wa, ScProgramState* p);
void ScRunPixelRemapPass(ScCompileWorkArea* wa, ScProgramState* p);
void ScMergeInstructionStreams(ScProgramState* p);
void ScChipFixupPassA(ScProgramState* p);
void ScChipFixupPassB(ScProgramState* p);
void ScChipFixupPassC(ScProgramState* p);
void ScFinishPixelProgram(ScProgramState* p, uint32_t revision);

// A merged entry: the ALU words (a texture entry: the word in w[0]) and
// its kind.
struct ScMergedEntry {
    uint32_t w[4];
    uint32_t kind;
};
constexpr uint32_t kScMaxMerged = 128;
constexpr uint32_t kScConflictTexRead = 0xF0F0;
constexpr uint32_t kScConflictAlu = 0x0001;
constexpr uint32_t kScConflictTexWrite = 0x0002;
// 1 when a == b; 0 when the entry at a can move to just before b; else
// the conflicting position (low 16 bits) and the conflict code (high 16).
uint32_t ScCheckMove(const ScMergedEntry* e, uint32_t count, uint32_t a, uint32_t b, uint32_t flag);
// Free registers over [from, to]: free temporaries in bits 0-11, free
// second-bank registers in bits 12-23, bit 24 / 25 when any is free.
// `temps` (16) and `bank` (10) receive -1 for used, else the number.
uint32_t ScFindFreeRegisters(const ScMergedEntry* e, uint32_t from, uint32_t to, int32_t* temps, int32_t* bank);

// ALU operand fields.
uint32_t ScAluGetSrcFile(const ScHwPsAluInst* a, uint32_t src);
void ScAluSetSrcFile(ScHwPsAluInst* a, uint32_t src, uint32_t file);
uint32_t ScAluGetSrcReg(const ScHwPsAluInst* a, uint32_t src);
void ScAluSetSrcReg(ScHwPsAluInst* a, uint32_t src, uint32_t reg);
uint32_t ScAluGetSrcSwizzle(const ScHwPsAluInst* a, uint32_t src, uint32_t component);
uint32_t ScAluGetSrcClass(const ScHwPsAluInst* a, uint32_t src);
uint32_t ScAluGetNibble(const ScHwPsAluInst* a, uint32_t selector);
uint32_t ScAluGetDstMode(const ScHwPsAluInst* a, uint32_t selector);
uint32_t ScAluGetDstSel(const ScHwPsAluInst* a, uint32_t selector);
uint32_t ScAluGetDstClass(const ScHwPsAluInst* a, uint32_t selector);
uint32_t ScAluGetDstReg(const ScHwPsAluInst* a, uint32_t selector);
uint32_t ScAluGetWord0Pair(const ScHwPsAluInst* a, uint32_t selector);
