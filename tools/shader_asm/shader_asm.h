// A small assembler and disassembler of Direct3D 9 shader token streams
// (ps_1_0 - ps_3_0, vs_1_1 - vs_3_0) for tests. Statements are separated by
// ';' or new lines:
//
//   "ps_1_4; texld r1, t2; mov r0, r1"
//   "ps_1_1; tex t0; mul r0.rgb, t0, v0; +mov r0.a, c1"
//   "ps_2_0; dcl t0; dcl_2d s0; def c0, 1, 0.5, 0, 1; texld r0, t0, s0; mov oC0, r0"
//
// Destinations take a write mask (.x .xy .rgb .a ...) and the modifiers
// _sat _x2 _x4 _x8 _d2 _d4 _d8 _pp; sources take a swizzle (.x .wzyx ...),
// a leading '-' or "1-", and the suffixes _bias _bx2 _x2 _dz _dw. A leading
// '+' co-issues the instruction. `phase` and `end` assemble their tokens;
// `raw 0x1234` puts one token as it stands; `comment N` puts a comment of N
// zero tokens. The end token is appended unless `noend` is given.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace shader_asm {

struct Result {
    std::vector<uint32_t> tokens;
    std::string error;  // empty on success
    bool ok() const { return error.empty(); }
};

Result Assemble(const std::string& text);
// The tokens of `text`; a failed assembly aborts the calling test through
// an empty vector and the message on stderr.
std::vector<uint32_t> Tokens(const std::string& text);
// One statement per line, for failure messages.
std::string Disassemble(const std::vector<uint32_t>& tokens);
std::string Disassemble(const uint32_t* tokens, size_t count);

// Parameter tokens.
uint32_t Dst(uint32_t type, uint32_t num, uint32_t mask = 0xF, uint32_t mods = 0);
uint32_t Src(uint32_t type, uint32_t num, uint32_t swizzle = 0xE4, uint32_t mod = 0);

}  // namespace shader_asm
