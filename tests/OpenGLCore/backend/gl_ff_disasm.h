// A small disassembler of the vs_2_0 and ps_2_0 streams the fixed-function
// generators write, for readable golden comparisons: one instruction per
// line, "mul_sat_pp r8.xyz, r0.xyzx, 1-v0.wwww".
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace nivra_test {

// The register type is split in the token: its low three bits sit at bits 28 to 30 and its high
// two at bits 11 and 12. For 0xA00F0800 that is 2 plus 8, type 10, and with number 0 in the low
// eleven bits the name is "s0".
inline std::string FfRegName(uint32_t t, bool ps) {
    const uint32_t type = ((t >> 28) & 7) | ((t >> 8) & 0x18), n = t & 0x7FF;
    const std::string num = std::to_string(n);
    switch (type) {
    case 0: return "r" + num;
    case 1: return "v" + num;
    case 2: return "c" + num;
    // Type 3 has two meanings: a texture coordinate in a pixel shader, the address register in a
    // vertex shader. This is the one case that needs the ps argument.
    case 3: return (ps ? "t" : "a") + num;
    case 4: return n == 0 ? "oPos" : n == 1 ? "oFog" : "oPts";
    case 5: return "oD" + num;
    case 6: return "oT" + num;
    case 7: return "i" + num;
    case 8: return "oC" + num;
    case 10: return "s" + num;
    case 15: return "aL";
    case 17: return n == 0 ? "vPos" : "vFace";
    default: return "?" + std::to_string(type);
    }
}

// Two bits choose the source of each channel, x in the lowest pair: 0xE4 gives ".xyzw" and 0xFF
// gives ".wwww". The swizzle is printed even when it changes nothing.
inline std::string FfSwizzle(uint32_t swz) {
    std::string s = ".";
    for (int i = 0; i < 4; ++i) s += "xyzw"[(swz >> (2 * i)) & 3];
    return s;
}

// Modifier 1 negates, 2 subtracts a half and 6 takes the complement; any other value prints as a
// plain register.
inline std::string FfSrc(uint32_t t, bool ps) {
    std::string r = FfRegName(t, ps);
    const uint32_t mod = (t >> 24) & 0xF;
    std::string s = (mod == 1 ? "-" : mod == 6 ? "1-" : "") + r;
    s += FfSwizzle((t >> 16) & 0xFF);
    if (mod == 2) s += "_bias";
    return s;
}

// A full write mask prints no suffix, so "r8" means all four channels.
inline std::string FfDst(uint32_t t, bool ps) {
    std::string s = FfRegName(t, ps);
    const uint32_t mask = (t >> 16) & 0xF;
    if (mask != 0xF) {
        s += ".";
        for (int i = 0; i < 4; ++i)
            if (mask & (1u << i)) s += "xyzw"[i];
    }
    return s;
}

// The whole token is needed besides the opcode because the projected texture load differs from the
// plain one only in bit 16.
inline std::string FfOpName(uint32_t op, uint32_t tok) {
    switch (op) {
    case 1: return "mov";
    case 2: return "add";
    case 3: return "sub";
    case 4: return "mad";
    case 5: return "mul";
    case 6: return "rcp";
    case 7: return "rsq";
    case 8: return "dp3";
    case 9: return "dp4";
    case 10: return "min";
    case 11: return "max";
    case 14: return "exp";
    case 16: return "lit";
    case 17: return "dst";
    case 18: return "lrp";
    case 20: return "m4x4";
    case 21: return "m4x3";
    case 23: return "m3x3";
    case 27: return "loop";
    case 29: return "endloop";
    case 31: return "dcl";
    case 48: return "defi";
    case 65: return "texkill";
    case 66: return (tok & 0x10000) ? "texldp" : "texld";
    default: return "op" + std::to_string(op);
    }
}

// The instructions after the version token, one per element; "?" entries
// for what it does not know.
inline std::vector<std::string> FfDisassemble(const uint32_t* t, size_t n) {
    std::vector<std::string> out;
    if (n == 0) return out;
    // The high half of the version token tells the kinds apart: 0xFFFF begins a pixel shader.
    const bool ps = (t[0] & 0xFFFF0000u) == 0xFFFF0000u;
    size_t i = 1;
    while (i < n) {
        const uint32_t tok = t[i];
        if (tok == 0x0000FFFF) break;
        const uint32_t op = tok & 0xFFFF, len = (tok >> 24) & 0xF;
        if (i + len >= n + 1) {
            out.push_back("? truncated");
            break;
        }
        std::string s;
        if (op == 31) {
            const uint32_t usage = t[i + 1], dst = t[i + 2];
            const uint32_t type = ((dst >> 28) & 7) | ((dst >> 8) & 0x18);
            // A sampler's declaration keeps its texture kind in bits 27 to 30 of the usage token;
            // a vertex input keeps its usage in the low five bits and the usage index from bit 16.
            if (type == 10) {
                const uint32_t st = (usage >> 27) & 0xF;
                s = std::string("dcl_") + (st == 2 ? "2d" : st == 3 ? "cube" : st == 4 ? "volume" : "?");
            } else if (!ps) {
                static const char* kUsage[] = {"position", "?", "?", "normal", "psize", "texcoord", "?", "?",
                                               "?", "?", "color", "fog"};
                const uint32_t u = usage & 0x1F;
                s = std::string("dcl_") + (u < 12 ? kUsage[u] : "?") + std::to_string((usage >> 16) & 0xF);
            } else {
                s = "dcl";
            }
            if ((dst >> 20) & 2) s += "_pp";
            s += " " + FfDst(dst, ps);
        } else if (op == 48) {
            // The four values are printed as signed integers, straight from the tokens.
            s = "defi " + FfRegName(t[i + 1], ps);
            for (int k = 0; k < 4; ++k) s += ", " + std::to_string(static_cast<int32_t>(t[i + 2 + k]));
        } else {
            s = FfOpName(op, tok);
            size_t k = i + 1;
            const size_t end = i + 1 + len;
            bool first = true;
            // These three opcodes have no destination to print, so even the first operand of
            // texkill goes through the source path and shows a swizzle.
            if (op != 65 && op != 27 && op != 29 && k < end) {
                const uint32_t d = t[k++];
                const uint32_t mod = (d >> 20) & 0xF;
                if (mod & 1) s += "_sat";
                if (mod & 2) s += "_pp";
                s += " " + FfDst(d, ps);
                first = false;
            }
            while (k < end) {
                const uint32_t src = t[k++];
                std::string text = FfSrc(src, ps);
                // Bit 13 marks relative addressing, where one more token names the address
                // register. It is skipped and the index is always written as aL, so c5 becomes
                // "c[aL+5].xyzw"; of the modifiers only negation is kept.
                if ((src & 0x2000) && k < end) {
                    const std::string base = FfRegName(src, ps);
                    text = "c[aL+" + base.substr(1) + "]" + FfSwizzle((src >> 16) & 0xFF);
                    if (((src >> 24) & 0xF) == 1) text = "-" + text;
                    ++k;
                }
                s += (first ? " " : ", ") + text;
                first = false;
            }
        }
        out.push_back(s);
        i += 1 + len;
    }
    return out;
}

// The last line ends with a newline too, and golden strings must match that.
inline std::string FfJoin(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += l + "\n";
    return s;
}

}  // namespace nivra_test
