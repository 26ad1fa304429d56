// Reference interpreters for tests of the pixel back end: one runs a
// lowered hardware program (ALU records and texture words, co-issued
// records reading before either writes), the other runs the Direct3D 9
// semantics of the same shader's intermediate records. Texture sampling is
// a deterministic function of (stage, coordinates) in both.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

struct ScProgramState;
struct ScIrInst;

namespace ps_hw_interp {

using Vec = std::array<float, 4>;

// What a texture stage returns for coordinates c.
Vec Sample(uint32_t stage, const Vec& c);

struct HwMachine {
    Vec temp[16]{};
    Vec tex[16]{};
    Vec input[8]{};
    Vec constant[64]{};
    Vec out[5]{};  // colour outputs 0-3, depth 4
    bool killed = false;
};

// Runs the program's instructions in program order.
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
