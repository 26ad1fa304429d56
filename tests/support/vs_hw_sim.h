// Test tools for hardware vertex programs: a disassembler of the 128-bit
// instruction ("MAD o2.xyzw, r0.xyzw, one, c[8][3].x") and a compiled
// program run on the chip's own interpreter of the instruction words
// (platform/vertex), whose open choices are those of the reference
// interpreter of Direct3D 9 semantics (vs_interpreter.h) that the compiled
// programs are checked against.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "layer/shader/vertex/vs_hw_context.h"
#include "platform/vertex/vs_hw_interp.h"

namespace nivra_test {

// One line per instruction; "?" marks what does not decode (selectors 6
// and 7, opcodes no writer produces).
std::string DisassembleVsInst(const ScVsHwInst& inst);
std::string DisassembleVsProgram(const ScVsProgram& program);
// True when every instruction of the program decodes.
bool VsProgramDecodes(const ScVsProgram& program, std::string* bad = nullptr);

using VsVec = vs_hw_interp::Vec;
using VsMachine = vs_hw_interp::Machine;

// Runs a compiled program (its main part ends after the closing pair);
// false when it does not end within the step bound or does not decode.
bool RunVsProgram(const ScVsProgram& program, VsMachine* m);
}  // namespace nivra_test
