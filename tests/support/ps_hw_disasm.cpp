/*
 * Prints packed instructions by cutting out bit fields and looking them up in name tables. Listing
 * takes the sequence from ScProgramOrder and passes each entry to Alu or Tex; Joined glues the
 * results into one line. Defaults such as a full mask, an identity swizzle or a scale of one print
 * as nothing.
 */
#include "tests/support/ps_hw_disasm.h"

#include "layer/shader/program/sc_program.h"

namespace ps_hw_disasm {
namespace {

// n must stay below 32, as a shift by the full width is undefined.
uint32_t Bits(uint32_t w, uint32_t lo, uint32_t n) { return (w >> lo) & ((1u << n) - 1); }

const char* OpName(uint32_t op) {
    static const char* const kNames[32] = {"MAD", "OP1", "DP3", "DP4", "EXP", "LOG", "RCP", "RSQ", "OP8", "CMP", "CND",
                                           "MAX", "MIN", "MOV", "FRC", "SINCOS", "MADM", "LRP"};
    // The table's entries from 18 on are null, so the bound keeps a null pointer out of the
    // string.
    return op < 18 ? kNames[op] : "OP?";
}

std::string Swizzle(uint32_t swz) {
    // Three bits per channel with x on top: selectors 0, 1, 2, 3 make 0x053, the identity.
    if (swz == 0x053) return "";
    static const char kSel[8] = {'x', 'y', 'z', 'w', '1', '0', '?', '?'};
    std::string s = ".";
    for (uint32_t c = 0; c < 4; ++c) s += kSel[(swz >> (9 - 3 * c)) & 7];
    return s;
}

std::string Src(uint32_t file, uint32_t num, uint32_t swz, uint32_t mod) {
    std::string s = (mod & 8) ? "-" : "";
    // 0x924 is selector 4 four times and 0xB6D is selector 5 four times, the constants one and
    // zero.
    if (file == 5 && swz == 0x924) return s + "1";
    if (file == 5 && swz == 0xB6D) return s + "0";
    static const char* const kFile[8] = {"r", "v", "c", "t", "p", "lit", "?", "-"};
    s += kFile[file & 7];
    if (file != 5) s += std::to_string(num);
    s += Swizzle(swz);
    if (mod & 7) s += "<" + std::to_string(mod) + ">";
    return s;
}

std::string Mask(uint32_t m) {
    if (m == 0xF) return "";
    std::string s = ".";
    for (uint32_t c = 0; c < 4; ++c)
        if ((m >> c) & 1) s += "xyzw"[c];
    return s;
}

}  // namespace

// Word 3 holds the opcode, result modifiers and destinations; the write mask and sources fill
// words 2 down to 0.
std::string Alu(const uint32_t w[4]) {
    std::string s = Bits(w[3], 26, 1) ? "+" : "";
    s += OpName(Bits(w[3], 16, 5));
    static const char* const kScale[8] = {"", "_x2", "_x4", "_x8", "_?", "_d2", "_d4", "_d8"};
    s += kScale[Bits(w[3], 13, 3)];
    if (Bits(w[3], 12, 1)) s += "_sat";
    const uint32_t file = Bits(w[3], 10, 2), num = Bits(w[3], 6, 4);
    s += " ";
    if (file == 2) s += num == 4 ? "oDepth" : "oC" + std::to_string(num);
    else s += (file == 1 ? "t" : file == 3 ? "q" : "r") + std::to_string(num);
    // A second destination (file 2 there means none).
    const uint32_t f2 = Bits(w[3], 4, 2), n2 = Bits(w[3], 0, 4);
    if (f2 != 2) s += std::string("/") + (f2 == 1 ? "t" : f2 == 3 ? "q" : "r") + std::to_string(n2);
    s += Mask(Bits(w[2], 20, 4));
    // Each row is file, number, swizzle, modifier. The first source's swizzle straddles two words:
    // its low four bits top word 1 and its high eight start word 2.
    const uint32_t src[3][4] = {
        {Bits(w[2], 14, 3), Bits(w[2], 8, 6), Bits(w[1], 28, 4) | Bits(w[2], 0, 8) << 4, Bits(w[1], 24, 4)},
        {Bits(w[1], 18, 3), Bits(w[1], 12, 6), Bits(w[1], 0, 12), Bits(w[0], 28, 4)},
        {Bits(w[0], 22, 3), Bits(w[0], 16, 6), Bits(w[0], 4, 12), Bits(w[0], 0, 4)},
    };
    // File 7 marks an unused source, which is left out.
    for (const auto& o : src)
        if (o[0] != 7) s += ", " + Src(o[0], o[1], o[2], o[3]);
    return s;
}

std::string Tex(uint32_t w) {
    const uint32_t op = Bits(w, 20, 3), swz = Bits(w, 4, 8);
    std::string coord = "t" + std::to_string(Bits(w, 12, 4));
    // 0x1B selects x, y, z, w at two bits each, highest pair first, hence the loop down from 3.
    if (swz != 0x1B) {
        coord += ".";
        for (int c = 3; c >= 0; --c) coord += "xyzw"[(swz >> (2 * c)) & 3];
    }
    // Sampler 0 is left out for KILL; the assembler fills in 0 when none is written.
    if (op == 4) return "KILL " + coord + (Bits(w, 0, 4) ? ", s" + std::to_string(Bits(w, 0, 4)) : "");
    const char* name = op == 1 ? "TEX" : op == 3 ? "TEXB" : op == 7 ? "TEXP" : "TEX?";
    return std::string(name) + " r" + std::to_string(Bits(w, 16, 4)) + " <- " + coord + ", s" +
           std::to_string(Bits(w, 0, 4));
}

std::vector<std::string> Listing(const ScProgramState& p) {
    std::vector<std::string> out;
    ScOrderEntry order[kScMaxOrder];
    const uint32_t n = ScProgramOrder(&p, order);
    for (uint32_t i = 0; i < n; ++i)
        out.push_back(order[i].kind == kScKindAlu ? Alu(p.aluData[order[i].index].w) : Tex(p.texData[order[i].index]));
    return out;
}

// An empty program gives an empty string, which Assemble accepts as a program without
// instructions.
std::string Joined(const ScProgramState& p) {
    std::string s;
    for (const std::string& line : Listing(p)) s += (s.empty() ? "" : " | ") + line;
    return s;
}

}  // namespace ps_hw_disasm
