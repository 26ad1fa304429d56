// The interpreter of generation-4 pixel programs as the chip holds them: ALU
// instructions of four words, texture words, and the program order (which
// list the program continues in after each instruction). Co-issued ALU
// instructions read the registers before either writes. Texture sampling is
// the caller's: the interpreter hands each sample to a function.
#pragma once
#include <array>
#include <cstdint>

namespace ps_hw_interp {

using Vec = std::array<float, 4>;

constexpr uint32_t kHwMaxAlu = 96;
constexpr uint32_t kHwMaxTex = 32;
constexpr uint32_t kHwOrderBits = 24;  // bits used of each order word
constexpr uint32_t kHwAluOrderWords = 4;
constexpr uint32_t kHwTexOrderWords = 2;

// Texture-word operations (bits 20-22).
constexpr uint32_t kHwTexSample = 1, kHwTexBias = 3, kHwTexKill = 4, kHwTexProjected = 7;

struct HwMachine {
    Vec temp[16]{};
    Vec tex[16]{};
    Vec input[8]{};
    Vec constant[64]{};
    Vec out[5]{};  // colour outputs 0-3, depth 4
    bool killed = false;
    uint32_t tex_written = 0;  // bit k: an ALU instruction wrote texture register k
};

// A program: the word lists and the order sets. Bit i of the ALU set (24
// bits a word): after ALU instruction i the program continues with texture
// words; bit i of the texture set: after texture word i it continues with
// ALU instructions (so does it after the last texture word).
struct HwProgram {
    const uint32_t* alu = nullptr;  // 4 words an instruction
    uint32_t alu_count = 0;
    const uint32_t* tex = nullptr;
    uint32_t tex_count = 0;
    uint32_t alu_order[kHwAluOrderWords] = {};
    uint32_t tex_order[kHwTexOrderWords] = {};
    bool begins_with_alu = false;
};

struct HwStep {
    bool alu;
    uint8_t index;
};
constexpr uint32_t kHwMaxSteps = kHwMaxAlu + kHwMaxTex;

// The instructions in program order (room for kHwMaxSteps); the step count.
uint32_t HwOrder(const HwProgram& p, HwStep* out);

// The first instruction the interpreter cannot run: null when every one can,
// else what is wrong (with *alu and *index saying which).
const char* HwUnsupported(const HwProgram& p, bool* alu, uint32_t* index);

// True when an ALU instruction writes the depth output (output 4).
bool HwWritesDepth(const HwProgram& p);

// A texture word's sample: the word (sampler in bits 0-3, operation in bits
// 20-22, coordinate register in bits 12-15) and its coordinates, swizzled
// and, for the projected sample, divided by w.
using HwSampler = Vec (*)(void* context, uint32_t word, const Vec& coord, const HwMachine& m);

// Runs the steps of HwOrder; a kill sets m->killed and the program runs on.
void HwRun(const HwProgram& p, const HwStep* steps, uint32_t count, HwMachine* m, HwSampler sample, void* context);

}  // namespace ps_hw_interp
