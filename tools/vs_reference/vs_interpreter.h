// Reference interpreter of Direct3D 9 vertex-shader arithmetic (vs_1_1 to
// vs_3_0 and the driver's extension opcodes 101-107), one vertex at a time,
// in single precision. Where the instruction set leaves a result open it
// follows the generated code's documented choices: min/max keep the second
// operand on an unordered compare, sge and the other "not less" compares are
// true for NaN, floor keeps values of 2^24 and more (and NaN), rcp biases
// its input by 1e-18 in the input's sign, rsq clamps to 1e-18 (rsq of 0 is
// +infinity, nrm of a zero vector zero), the address register takes a true
// floor in vs_1_x and floor(x + 0.5) from vs_2_0,
// and a0-relative constant indices wrap at 256 registers. Flow control
// (loop, rep, if/else, ifc, break, breakc, breakp, call, callnz, ret) runs
// structured on the one vertex; DEF, DEFI and DEFB set their constants.
#pragma once
#include <cstddef>
#include <cstdint>

namespace vsref {

struct Vec4 {
    float v[4];
};

struct State {
    Vec4 r[32];
    Vec4 in[16];
    Vec4 c[8192];
    int32_t ic[16][4];
    uint8_t b[16];   // boolean constants
    int32_t a0[4];
    int32_t aL;
    uint32_t p0[4];  // all ones where true
    Vec4 pos, fog, pts;
    Vec4 color[4];
    Vec4 out[12];    // texture coordinates / vs_3_0 outputs
};

// Sets every register to zero (inputs and outputs keep w = 1 where the
// machine's defaults do).
void Reset(State* s);

// Runs the instructions after the version token up to END. False (and the
// state partly updated) on an opcode or register it does not know.
bool Run(const uint32_t* tokens, size_t count, State* s);

// Single-precision helpers the tests share with the interpreter.
float Floor(float x);

}  // namespace vsref
