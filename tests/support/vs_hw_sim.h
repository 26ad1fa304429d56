// Test tools for hardware vertex programs: a disassembler of the 128-bit
// instruction ("MAD o2.xyzw, r0.xyzw, one, c[8][3].x") and an interpreter of
// the opcodes whose meaning the compiler relies on (2-12, 16-22, 24, 26,
// the latch, a0, flow control), with the open choices of the reference
// interpreter of Direct3D 9 semantics (vs_interpreter.h) that the compiled
// programs are checked against. Opcode 14 is run as a lane product so
// that programs run through; its result (output 1) is not compared.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "layer/shader/vertex/vs_hw_context.h"

namespace nivra_test {

// One line per instruction; "?" marks what does not decode (selectors 6
// and 7, opcodes no writer produces).
std::string DisassembleVsInst(const ScVsHwInst& inst);
std::string DisassembleVsProgram(const ScVsProgram& program);
// True when every instruction of the program decodes.
bool VsProgramDecodes(const ScVsProgram& program, std::string* bad = nullptr);

struct VsVec {
    float v[4];
};

struct VsMachine {
    VsVec inputs[16] = {};     // by input slot
    VsVec consts[256] = {};
    int32_t ints[16][4] = {};
    uint32_t bools[16] = {};
    VsVec driver[32] = {};     // file 7
    VsVec outputs[16] = {};    // hardware output numbers
    uint32_t written[16] = {}; // lanes written per output
};

// Runs a compiled program; false when it does not end within the step bound
// or does not decode.
bool RunVsProgram(const ScVsProgram& program, VsMachine* m);
}  // namespace nivra_test
