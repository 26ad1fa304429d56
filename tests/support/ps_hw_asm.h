// A mini-assembler of lowered pixel programs for tests: reads back the
// disassembler's syntax ("MAD r0.xyz, r1, c2 | +RCP r0.w, r3 | TEX r1 <-
// t1, s1") into ALU records and texture words with their switch bits and
// start flag, so optimiser cases read as before / after text.
#pragma once
#include <cstdint>
#include <string>

#include "layer/shader/optimiser/sc_optimize.h"
#include "layer/shader/program/sc_program.h"

namespace ps_hw_asm {

// A program with its own arrays; `state` points at them.
struct Program {
    ScHwPsAluInst alu[kScMaxAlu]{};
    uint32_t tex[kScMaxTex]{};
    ScProgramState state{};
    Program();
    Program(const Program& o);
    Program& operator=(const Program& o);
};

// Appends the instructions of `text` (separated by " | ") to `out`;
// false with a message for text it cannot read.
bool Assemble(const std::string& text, Program* out, std::string* error = nullptr);
// The optimiser's request block over the program.
ScOptimizerArgs Args(Program& p, uint32_t passMask, int32_t hwLevel);

}  // namespace ps_hw_asm
