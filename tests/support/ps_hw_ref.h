// Reference interpreters for tests of the pixel back end: one runs a
// lowered hardware program (the chip model's interpreter of the words,
// platform/pixel, over a program state in its program order), the other runs
// the Direct3D 9 semantics of the same shader's intermediate records.
// Texture sampling is a deterministic function of (stage, coordinates) in
// both.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "platform/pixel/ps_hw_interp.h"

struct ScProgramState;
struct ScIrInst;

namespace ps_hw_interp {

// What a texture stage returns for coordinates c.
Vec Sample(uint32_t stage, const Vec& c);

// The program's words and order sets as the chip holds them.
HwProgram HwProgramOf(const ScProgramState& p);

// Runs the program's instructions in program order, texture words sampling
// with Sample.
void RunHw(const ScProgramState& p, HwMachine* m);
// Fixed values of constants, texture registers and inputs for comparing two
// programs over the same inputs.
void FillFixedInputs(HwMachine* m);

struct D3dMachine {
    Vec temp[32]{};
    Vec tex[8]{};
    Vec input[8]{};
    Vec constant[32]{};
    Vec out[4]{};
    Vec bump[8]{};  // bump-environment matrix of a stage: M00, M01, M10, M11
    float depth = 0;
    bool killed = false;
};

// Runs intermediate records with Direct3D 9 pixel-shader semantics
// (ps_2_0 arithmetic, texld, texkill; the ps_1_x arithmetic with its
// source modifiers and result shifts); false for an opcode it does not know.
bool RunD3d(const ScIrInst* records, uint32_t count, D3dMachine* m);

}  // namespace ps_hw_interp
