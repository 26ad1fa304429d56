// The calls between the pixel compile pipeline and the optimiser: the
// request block the pipeline fills, the two optimiser drivers and the ALU
// opcode classes the chip fix-up passes ask for.
#pragma once
#include <cstdint>

#include "layer/shader/optimiser/sc_depgraph.h"
#include "layer/shader/program/sc_program.h"

struct ScOptimizerArgs {
    uint32_t passMask;
    int32_t hwLevel;          // 2 on chip kind 4, 4 on kinds 5-7, else 0
    uint32_t* texWords;
    ScHwPsAluInst* aluRecords;
    uint32_t* texCount;
    uint32_t* aluCount;
    uint32_t* texSwitchBits;
    uint32_t* aluSwitchBits;
    uint32_t* programFlags;
    uint32_t startsWithAlu;   // flags bit 18 at entry
    struct ScPsOptHooks* hooks;  // tests only; null in a compile
};

// What a test can watch and break in a run of the drivers.
struct ScPsOptHooks {
    uint32_t builds;         // graph builds so far
    uint32_t failBuildMask;  // bit n: the n-th build (from 0) fails
    uint32_t failWorkArea;   // the remap's work area is refused
    uint32_t passesRun;      // bit per pass mask bit of each pass that ran
};

// Run the passes of the mask (the register remap aside); 4 when the graph
// is null or a graph build failed, else 0.
uint32_t ScOptimize(ScOptimizerArgs* args, ScDepGraph* graph);
// The register remap and a second co-issue pass: 0 when the remap is not
// selected, 4 for a null graph or a failed build, else the remap's status
// (1 remapped, 2 no work area, 3 gave up; the program unchanged in both).
uint32_t ScOptimizeRemap(ScOptimizerArgs* args, ScDepGraph* graph);
// Class of a 5-bit ALU opcode (0, 1 or 2); stores its source count when
// `operands` is not null.
uint32_t ScClassifyAluOp(uint32_t opcode, uint32_t* operands);
