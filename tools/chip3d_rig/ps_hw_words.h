// Hand-built generation-4 pixel instruction words for engine tests and
// benchmarks: an ALU record from its operation, destination and three
// operands, and a texture word, in the layout the interpreter reads.
#pragma once
#include <cstdint>

namespace ps_hw_words {

// Operands of the instruction words.
struct Src {
    uint32_t file, num, swz = 0x053, mod = 0;
};
constexpr uint32_t kTemp = 0, kInput = 1, kConst = 2, kTexReg = 3, kLiteral = 5;
constexpr Src kUnused{7, 0};
constexpr Src kZero{kLiteral, 0, 0xB6D};
constexpr uint32_t kOpMad = 0, kOpMov = 13, kOpFrc = 14;
constexpr uint32_t kDstTemp = 0, kDstTex = 1, kDstOut = 2;

struct Alu {
    uint32_t w[4];
};
constexpr Alu AluWords(uint32_t op, uint32_t dfile, uint32_t dnum, Src a, Src b, Src c, bool sat = false,
                       uint32_t mask = 0xF) {
    Alu r{};
    r.w[0] = c.mod | (c.swz << 4) | (c.num << 16) | (c.file << 22) | (b.mod << 28);
    r.w[1] = b.swz | (b.num << 12) | (b.file << 18) | (a.mod << 24) | ((a.swz & 0xF) << 28);
    r.w[2] = (a.swz >> 4) | (a.num << 8) | (a.file << 14) | (mask << 20);
    r.w[3] = 0x20 | (dnum << 6) | (dfile << 10) | (sat ? 1u << 12 : 0u) | (op << 16);
    return r;
}
// Texture operation `op` (1 sample) of sampler `sampler` at coordinate
// `coord` into temporary `dst`.
constexpr uint32_t TexWord(uint32_t op, uint32_t sampler, uint32_t coord, uint32_t dst) {
    return sampler | (0x1B << 4) | (coord << 12) | (dst << 16) | (op << 20) | (sampler << 24) | (2u << 28);
}

}  // namespace ps_hw_words
