// The pixel-program handle table, the pool of 64 records behind the
// fixed-function program cache, the alternative program of pixel hardware
// revision 2, and the release of records.
#pragma once
#include <cstdint>

#include "layer/shader/pixel/sc_work_area.h"

// 0 (also when the table exists), 3 out of memory.
uint32_t ScAllocPixelShaderTable(ScCompileWorkArea* wa);
// The record of handle h prepared for a new shader; null when out of memory
// (table unchanged) or h cannot be addressed.
ScShaderProgram* ScGetPixelShaderSlot(ScCompileWorkArea* wa, int32_t h);
// The record of h when h lies inside the table, else null.
ScShaderProgram* ScPixelShaderRecord(ScCompileWorkArea* wa, int64_t h);
// Releases the record of h (nothing when out of range).
void ScDeletePixelShaderSlot(ScCompileWorkArea* wa, int64_t h);
void ScFreePixelShaderTable(ScCompileWorkArea* wa);

// Frees the lists, definitions and owned token copy of a record (not the
// record itself) and clears it.
void ScReleaseProgramStorage(ScShaderProgram* r);
// Fresh instruction arrays for a program state: true, or false with none.
bool ScAllocProgramLists(ScProgramState* p, uint32_t aluCount, uint32_t texCount);
void ScFreeProgramLists(ScProgramState* p);

uint32_t ScAllocCompiledProgramPool(ScCompileWorkArea* wa);
void ScFreeCompiledProgramPool(ScCompileWorkArea* wa);
void ScResetFfPixelProgram(ScCompileWorkArea* wa, ScProgramState* p);

// The six instructions an alternative program adds after each qualifying
// texture instruction.
extern const ScHwPsAluInst kScAltTemplates[6];
void ScBuildAltPixelProgram(ScShaderProgram* r);
void ScCollectAltRegisterMasks(ScShaderProgram* r);
uint32_t ScEmitAltPixelProgram(ScShaderProgram* r);
void ScFreeAltPixelProgram(ScShaderProgram* r);
// Frees the variants of a base record, oldest first.
void ScFreeProgramVariants(ScShaderProgram* base);
