// A disassembler of the tests for Direct3D 9 shader tokens, written from
// the published token layout: one line per instruction in assembly
// notation ("mad_sat r3.xyz, -r0, r2.w, c98").
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace nivra_test {

// Turns a stream of shader tokens into lines of text, so that a test can compare a whole shader
// with a list of strings. Disassemble walks the stream with a single index, and the opcode decides
// how many of the following tokens an instruction consumes. The Token helpers each decode one
// token already fetched and keep no state. Whether the stream is a pixel shader is read from its
// version token and passed down, since register type 3 is named differently there.
inline std::string TokenRegister(uint32_t t, bool pixel) {
    // The register type is split: bits 28-30 hold its low three bits and bits 11-12 its high two.
    // 0x802F0800 gives 0 | 8 = 8, which is oC0.
    const uint32_t type = ((t >> 28) & 7) | ((t >> 8) & 0x18);
    const uint32_t n = t & 0x7FF;
    switch (type) {
    case 0: return "r" + std::to_string(n);
    case 1: return "v" + std::to_string(n);
    case 2: return "c" + std::to_string(n);
    case 3: return (pixel ? "t" : "a") + std::to_string(n);
    case 4: return n == 0 ? "oPos" : n == 1 ? "oFog" : "oPts";
    case 5: return "oD" + std::to_string(n);
    case 6: return "oT" + std::to_string(n);
    case 8: return "oC" + std::to_string(n);
    case 10: return "s" + std::to_string(n);
    default: return "?" + std::to_string(type) + "_" + std::to_string(n);
    }
}

// A full mask prints nothing, so "r8" means that all four channels are written; 0x7 gives ".xyz".
inline std::string TokenMask(uint32_t mask) {
    if (mask == 0xF) return "";
    std::string s = ".";
    for (int i = 0; i < 4; ++i)
        if (mask & (1u << i)) s += "xyzw"[i];
    return s;
}

inline std::string TokenSource(uint32_t t, bool pixel) {
    const uint32_t swz = (t >> 16) & 0xFF;
    const uint32_t mod = (t >> 24) & 0xF;
    std::string r = TokenRegister(t, pixel);
    // 0xE4 is the identity swizzle xyzw and is left out.
    if (swz != 0xE4) {
        std::string s;
        // Two bits per channel, x lowest: 0xEE reads 2, 3, 2, 3 and prints "zwzw".
        for (int i = 0; i < 4; ++i) s += "xyzw"[(swz >> (2 * i)) & 3];
        // A replicated channel shortens to one letter, so 0xFF prints ".w".
        if (s[0] == s[1] && s[1] == s[2] && s[2] == s[3]) s.resize(1);
        r += "." + s;
    }
    switch (mod) {
    case 1: return "-" + r;
    case 2: return r + "_bias";
    case 4: return r + "_bx2";
    case 6: return "1-" + r;
    case 11: return "abs(" + r + ")";
    default: return r;
    }
}

// Only the register and mask are printed here; the saturate, precision and shift bits of the same
// token become suffixes of the instruction name in Disassemble.
inline std::string TokenDestination(uint32_t t, bool pixel) { return TokenRegister(t, pixel) + TokenMask((t >> 16) & 0xF); }

// Lines of the stream; the first is the version ("vs_1_1", "ps_2_0"), the
// last "end". Unknown opcodes show as "op<n>".
inline std::vector<std::string> Disassemble(const uint32_t* tokens, size_t count) {
    std::vector<std::string> out;
    // Must precede the read of tokens[0].
    if (!count) return out;
    const bool pixel = (tokens[0] >> 16) == 0xFFFF;
    out.push_back(std::string(pixel ? "ps_" : "vs_") + std::to_string((tokens[0] >> 8) & 0xFF) + "_" +
                  std::to_string(tokens[0] & 0xFF));
    struct Op {
        uint32_t code;
        const char* name;
        // Source tokens after the destination. The walk advances by this count, so a wrong entry
        // would misread everything that follows it.
        int sources;
    };
    static const Op kOps[] = {{1, "mov", 1},  {2, "add", 2},  {3, "sub", 2},    {4, "mad", 3},     {5, "mul", 2},
                              {6, "rcp", 1},  {7, "rsq", 1},  {8, "dp3", 2},    {9, "dp4", 2},     {10, "min", 2},
                              {11, "max", 2}, {12, "slt", 2}, {13, "sge", 2},   {14, "exp", 1},    {16, "lit", 1},
                              {17, "dst", 2}, {18, "lrp", 3}, {20, "m4x4", 2},  {21, "m4x3", 2},   {23, "m3x3", 2},
                              {35, "abs", 1}, {65, "texkill", 0}, {66, "texld", 2}, {90, "dp2add", 3}};
    size_t i = 1;
    while (i < count) {
        const uint32_t t = tokens[i++];
        if (t == 0x0000FFFF) {
            out.push_back("end");
            break;
        }
        const uint32_t code = t & 0xFFFF;
        // A declaration has no source operands: a usage token comes first, then the register
        // token.
        if (code == 31) {
            const uint32_t usage = tokens[i++];
            const uint32_t reg = tokens[i++];
            std::string name = "dcl";
            const uint32_t type = ((reg >> 28) & 7) | ((reg >> 8) & 0x18);
            if (type == 10) {
                const uint32_t kind = (usage >> 27) & 0xF;
                name += kind == 2 ? "_2d" : kind == 3 ? "_cube" : kind == 4 ? "_volume" : "_?";
            } else if (!pixel) {
                static const char* kUsage[] = {"position", "blendweight", "blendindices", "normal", "psize", "texcoord",
                                               "tangent",  "binormal",    "tessfactor",   "positiont", "color", "fog",
                                               "depth",    "sample"};
                // The usage index is appended even when it is 0, as in "dcl_texcoord0".
                const uint32_t u = usage & 0x1F;
                name += "_" + (u < 14 ? std::string(kUsage[u]) : "usage" + std::to_string(u)) +
                        std::to_string((usage >> 16) & 0xF);
            }
            const uint32_t mod = (reg >> 20) & 0xF;
            if (mod & 2) name += "_pp";
            out.push_back(name + " " + TokenDestination(reg, pixel));
            continue;
        }
        const Op* op = nullptr;
        for (const Op& o : kOps)
            if (o.code == code) op = &o;
        if (!op) {
            out.push_back("op" + std::to_string(code));
            // Without a table entry the operand count is unknown, so the walk stops here and no
            // "end" line follows.
            break;
        }
        const uint32_t d = tokens[i++];
        std::string name = op->name;
        // Bit 16 of the instruction token marks the projected form of the texture load.
        if (code == 66 && (t & 0x10000)) name = "texldp";
        const uint32_t mod = (d >> 20) & 0xF;
        const uint32_t shift = (d >> 24) & 0xF;
        // The suffix order is part of the expected strings: saturate, shift, then precision, as in
        // "mul_sat_pp".
        if (mod & 1) name += "_sat";
        if (shift == 1) name += "_x2";
        if (shift == 2) name += "_x4";
        if (mod & 2) name += "_pp";
        std::string line = name + " " + TokenDestination(d, pixel);
        for (int k = 0; k < op->sources; ++k) line += ", " + TokenSource(tokens[i++], pixel);
        out.push_back(line);
    }
    return out;
}

}  // namespace nivra_test
