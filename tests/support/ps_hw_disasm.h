// A disassembler of generation-4 hardware pixel programs for tests: ALU
// records ("MAD r0.xyz, r1, 1, c2", "+MOV r0.w, t1") and texture words
// ("TEX r1 <- t1, s1", "KILL t2"), so golden tests show a readable diff.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct ScProgramState;

namespace ps_hw_disasm {

std::string Alu(const uint32_t w[4]);
std::string Tex(uint32_t word);
// The program's instructions in program order, one string each.
std::vector<std::string> Listing(const ScProgramState& p);
// The listing joined with " | ".
std::string Joined(const ScProgramState& p);

}  // namespace ps_hw_disasm
