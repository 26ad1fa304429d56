// The interpreter of hardware vertex programs as the chip holds them: 128-bit
// instructions of four words (sources 0-2, then destination, opcode and
// relative addressing), run once a vertex on the input, constant and driver
// registers the caller fills. Where the instruction set leaves a result open
// (reciprocal of 0, logarithm of 0, ...), it takes the reference choices of
// Direct3D 9's vertex-shader arithmetic. Opcode 14, a step of the position
// epilogue, is a lane product.
//
// Source word (words 0-2): bit 0 negate; bits 2-13 four 3-bit selectors (x in
// bits 11-13, y 8-10, z 5-7, w 2-4; 0-3 a component, 4 the value 1, 5 the
// value 0, which negate leaves alone); bits 14-18 the register index; bits
// 19-22 the file: 0 none (source 2 of opcode 26: the latch), 1 input, 2
// temporary, 3 integer (index below 16) and boolean (16 up) constants, 4
// special (index 0 the latch, others read through selectors 4 and 5), 5 and
// 6 flow-control markers, 7 driver registers, 8-15 float constants c0-c255
// in banks of 32.
// Word 3: bits 0-3 the write mask; 4-7 the destination index; 8-9 the kind
// (0 special: a0 at index 1, the latch with bit 11; 1 temporary; 2 output; 3
// output 0); bit 11 the result also goes to the latch; bit 14 saturate (in
// flow control: a call); bits 17-21 the opcode; bit 23 return after this
// instruction; bits 24-25 the address component and 26-27 the relative mode
// (1 a0, 2 the loop counter) of the instruction's constant reads. In the
// flow-control instructions (28 loop, 29 branch) bits 10-18 of word 1 and
// word 2 are forward distances.
#pragma once
#include <cstdint>

namespace vs_hw_interp {

constexpr uint32_t kVsMaxInstructions = 272;
constexpr uint32_t kVsInputs = 16, kVsOutputs = 16, kVsTemps = 32;
constexpr uint32_t kVsFloatConstants = 256, kVsIntConstants = 16, kVsBoolConstants = 16, kVsDriverRegisters = 32;
// Output numbers.
constexpr uint32_t kVsOutPosition = 0, kVsOutProjected = 1, kVsOutColor0 = 2, kVsOutFog = 6, kVsOutPointSize = 7,
                   kVsOutTexCoord0 = 8;

struct Vec {
    float v[4];
};

struct Machine {
    Vec inputs[kVsInputs] = {};
    Vec consts[kVsFloatConstants] = {};
    int32_t ints[kVsIntConstants][4] = {};
    uint32_t bools[kVsBoolConstants] = {};
    Vec driver[kVsDriverRegisters] = {};  // file 7
    Vec outputs[kVsOutputs] = {};
    uint32_t written[kVsOutputs] = {};    // lanes written per output
};

// A loaded program: `count` instructions of four words; it ends after
// instruction `last` (the main program's last; subroutines may follow it).
struct Program {
    const uint32_t* words = nullptr;
    uint32_t count = 0;
    uint32_t last = 0;
};

// The first instruction that does not decode (an unknown opcode, selector 6
// or 7): null when every one does, else what is wrong, with *at its index.
const char* Unsupported(const Program& p, uint32_t* at);

// Runs the program on *m; false when it does not decode or does not end
// within the step bound (the outputs are then what it wrote so far).
bool Run(const Program& p, Machine* m);
// The same for a program Unsupported found nothing in (the engine checks a
// program once a draw, not once a vertex).
bool RunDecoded(const Program& p, Machine* m);

}  // namespace vs_hw_interp
