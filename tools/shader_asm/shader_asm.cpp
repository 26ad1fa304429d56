// The test assembler and disassembler of Direct3D 9 shader token streams.
#include "tools/shader_asm/shader_asm.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace shader_asm {

namespace {

// Input declaration usages of vertex shaders: "position", "texcoord1", ...
// as the usage token's usage (bits 0-3) and usage index (bits 16-19).
bool DeclUsage(const std::string& m, uint32_t* usage) {
    // The order of this table is the encoding: an entry's position is the usage number written to
    // the token, so inserting or moving a name changes what the later ones assemble to.
    static const char* const kUsages[] = {"position", "blendweight", "blendindices", "normal", "psize", "texcoord",
                                          "tangent", "binormal", "tessfactor", "positiont", "color", "fog",
                                          "depth", "sample"};
    for (uint32_t u = 0; u < 14; ++u) {
        const size_t n = std::strlen(kUsages[u]);
        // "positiont" also begins with "position", but the "t" left over is no digit, so the
        // search goes on to its own entry. "texcoord12" leaves "12" and gives 5 | 12 << 16 =
        // 0x000C0005.
        if (m.compare(0, n, kUsages[u]) != 0) continue;
        const std::string rest = m.substr(n);
        // With at most two digits let through, std::stoul can neither throw nor overflow. No
        // digits mean index 0; 16 to 99 are refused below because the index field has four bits.
        if (rest.size() > 2 || rest.find_first_not_of("0123456789") != std::string::npos) continue;
        const uint32_t index = rest.empty() ? 0 : uint32_t(std::stoul(rest));
        if (index > 15) continue;
        *usage = u | index << 16;
        return true;
    }
    return false;
}

// `control` lands at bit 16 of the instruction token, which lets several names share one opcode:
// texld, texldp and texldb are all 66, with controls 0, 1 and 2.
struct OpName {
    const char* name;
    uint32_t op;
    uint32_t control;
};

// Statement searches this by name, OpText by number. Where two names share a number with control
// 0, the earlier one is printed, so 66 comes back as "tex" and 64 as "texcoord". Names must stay
// free of underscores, since Statement cuts modifiers off at them before it looks here.
const OpName kOps[] = {
    {"nop", 0, 0},        {"mov", 1, 0},         {"add", 2, 0},          {"sub", 3, 0},         {"mad", 4, 0},
    {"mul", 5, 0},        {"rcp", 6, 0},         {"rsq", 7, 0},          {"dp3", 8, 0},         {"dp4", 9, 0},
    {"min", 10, 0},       {"max", 11, 0},        {"slt", 12, 0},         {"sge", 13, 0},        {"exp", 14, 0},
    {"log", 15, 0},       {"lit", 16, 0},        {"dst", 17, 0},         {"lrp", 18, 0},        {"frc", 19, 0},
    {"m4x4", 20, 0},      {"m4x3", 21, 0},       {"m3x4", 22, 0},        {"m3x3", 23, 0},       {"m3x2", 24, 0},
    {"call", 25, 0},      {"callnz", 26, 0},     {"loop", 27, 0},        {"ret", 28, 0},        {"endloop", 29, 0},
    {"label", 30, 0},     {"dcl", 31, 0},        {"pow", 32, 0},         {"crs", 33, 0},        {"sgn", 34, 0},
    {"abs", 35, 0},       {"nrm", 36, 0},        {"sincos", 37, 0},      {"rep", 38, 0},        {"endrep", 39, 0},
    {"if", 40, 0},        {"ifc", 41, 0},        {"else", 42, 0},        {"endif", 43, 0},      {"break", 44, 0},
    {"breakc", 45, 0},    {"mova", 46, 0},       {"defb", 47, 0},        {"defi", 48, 0},       {"texcoord", 64, 0},
    {"texcrd", 64, 0},    {"texkill", 65, 0},    {"tex", 66, 0},         {"texld", 66, 0},      {"texldp", 66, 1},
    {"texldb", 66, 2},    {"texbem", 67, 0},     {"texbeml", 68, 0},     {"texreg2ar", 69, 0},  {"texreg2gb", 70, 0},
    {"texm3x2pad", 71, 0}, {"texm3x2tex", 72, 0}, {"texm3x3pad", 73, 0}, {"texm3x3tex", 74, 0}, {"texm3x3spec", 76, 0},
    {"texm3x3vspec", 77, 0}, {"expp", 78, 0},    {"logp", 79, 0},        {"cnd", 80, 0},        {"def", 81, 0},
    {"texreg2rgb", 82, 0}, {"texdp3tex", 83, 0}, {"texm3x2depth", 84, 0}, {"texdp3", 85, 0},    {"texm3x3", 86, 0},
    {"texdepth", 87, 0},  {"cmp", 88, 0},        {"bem", 89, 0},         {"dp2add", 90, 0},     {"dsx", 91, 0},
    {"dsy", 92, 0},       {"texldd", 93, 0},     {"setp", 94, 0},        {"texldl", 95, 0},     {"breakp", 96, 0},
};

// A numbered register needs digits after its prefix; one that is not numbered must match the whole
// name.
struct RegName {
    const char* prefix;
    uint32_t type;
    bool numbered;
};
// Longest prefixes first.
const RegName kRegs[] = {
    {"oDepth", 9, false}, {"oPos", 4, false}, {"oFog", 4, false}, {"oPts", 4, false}, {"vPos", 17, false},
    {"vFace", 17, false}, {"oC", 8, true},    {"oD", 5, true},    {"oT", 6, true},    {"aL", 15, false},
    {"r", 0, true},       {"v", 1, true},     {"c", 2, true},     {"t", 3, true},     {"a", 3, true},
    {"s", 10, true},      {"i", 7, true},     {"b", 14, true},    {"p", 19, true},    {"o", 6, true},
};

// The casts keep std::isspace defined for bytes above 127. Trimming also removes the '\r' of a
// "\r\n" line end, since Assemble splits at '\n'.
std::string Trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return s.substr(a, b - a);
}

// The five-bit type is stored in two pieces: its low three bits at 28-30 and its high two at
// 11-12. Type 10 (s) splits into 2 and 1, so s0 is 0xA0000800 before a mask or swizzle is added.
// Bit 31 marks a parameter token.
uint32_t RegToken(uint32_t type, uint32_t num) {
    return 0x80000000u | (num & 0x7FF) | ((type & 7) << 28) | (((type >> 3) & 3) << 11);
}

// Both letter sets give the same numbers, so "xg" is as good as "xy". Callers must test for -1
// before they shift by the result.
int Component(char c) {
    switch (c) {
    case 'x': case 'r': return 0;
    case 'y': case 'g': return 1;
    case 'z': case 'b': return 2;
    case 'w': case 'a': return 3;
    default: return -1;
    }
}

// What one assembly carries from statement to statement. `version` stays 0 until a version
// statement is read, and instruction tokens get their length field from it, so that statement has
// to come before the instructions.
struct Asm {
    uint32_t version = 0;
    std::string error;

    // Keeps the first message, which is the one nearest the cause, and returns false so that a
    // caller can fail in one return statement.
    bool Fail(const std::string& what) {
        if (error.empty()) error = what;
        return false;
    }

    bool Register(std::string s, uint32_t* type, uint32_t* num) {
        for (const RegName& r : kRegs) {
            const size_t n = std::strlen(r.prefix);
            if (s.compare(0, n, r.prefix) != 0) continue;
            const std::string rest = s.substr(n);
            if (!r.numbered) {
                if (!rest.empty()) continue;
                *type = r.type;
                *num = std::strcmp(r.prefix, "vFace") == 0 ? 1 : 0;
                return true;
            }
            // Asking for a digit here stops strtoul from taking a sign or blanks. The check of
            // `end` after it refuses trailing text, so "c0x" falls through to the error.
            if (rest.empty() || !std::isdigit(static_cast<unsigned char>(rest[0]))) continue;
            char* end = nullptr;
            const unsigned long v = std::strtoul(rest.c_str(), &end, 10);
            if (*end) continue;
            *type = r.type;
            *num = static_cast<uint32_t>(v);
            return true;
        }
        return Fail("bad register '" + s + "'");
    }

    bool Dest(std::string s, uint32_t* out) {
        uint32_t mods = 0, shift = 0;
        // Modifiers were split off with the opcode.
        (void)mods;
        (void)shift;
        // No mask means that all four components are written. With a dot the mask is built up from
        // zero, and the order of letters does not matter: r0.rgb gives 1 | 2 | 4 = 7 and the token
        // 0x80070000.
        uint32_t mask = 0xF;
        const size_t dot = s.find('.');
        if (dot != std::string::npos) {
            mask = 0;
            for (char c : s.substr(dot + 1)) {
                const int k = Component(c);
                if (k < 0) return Fail("bad write mask in '" + s + "'");
                mask |= 1u << k;
            }
            s = s.substr(0, dot);
        }
        uint32_t type, num;
        if (!Register(s, &type, &num)) return false;
        *out = RegToken(type, num) | (mask << 16);
        return true;
    }

    bool Source(std::string s, uint32_t* out) {
        uint32_t mod = 0;
        bool neg = false, comp = false;
        // The sign is taken off before "1-" is looked for, and both before the suffix and the
        // swizzle, so that what remains at the end is a bare register name.
        if (!s.empty() && s[0] == '-') {
            neg = true;
            s = Trim(s.substr(1));
        }
        if (s.compare(0, 2, "1-") == 0) {
            comp = true;
            s = Trim(s.substr(2));
        }
        static const struct { const char* suffix; uint32_t mod; } kSuffix[] = {
            {"_bias", 2}, {"_bx2", 4}, {"_x2", 7}, {"_dz", 9}, {"_db", 9}, {"_dw", 10}, {"_da", 10}};
        for (const auto& x : kSuffix) {
            const size_t n = std::strlen(x.suffix);
            // The suffix is matched at the very end of the operand, so it is written after a
            // swizzle, as in "r0.a_bx2". One suffix at most is taken.
            if (s.size() > n && s.compare(s.size() - n, n, x.suffix) == 0) {
                mod = x.mod;
                s = s.substr(0, s.size() - n);
                break;
            }
        }
        // 0xE4 is the identity swizzle: two bits per component, 0 | 1 << 2 | 2 << 4 | 3 << 6.
        uint32_t swz = 0xE4;
        const size_t dot = s.find('.');
        if (dot != std::string::npos) {
            const std::string sw = s.substr(dot + 1);
            if (sw.empty() || sw.size() > 4) return Fail("bad swizzle in '" + s + "'");
            int sel[4];
            for (size_t i = 0; i < 4; ++i) {
                // A short swizzle repeats its last letter: ".a" selects 3, 3, 3, 3 and gives 0xFF,
                // while ".xy" becomes x, y, y, y and gives 0x54.
                const int k = Component(sw[i < sw.size() ? i : sw.size() - 1]);
                if (k < 0) return Fail("bad swizzle in '" + s + "'");
                sel[i] = k;
            }
            swz = static_cast<uint32_t>(sel[0] | sel[1] << 2 | sel[2] << 4 | sel[3] << 6);
            s = s.substr(0, dot);
        }
        if (comp) mod = 6;
        // The modifier field has no separate sign bit; plain, _bias, _bx2 and _x2 each have a
        // negated code one higher. "-r0_bx2" therefore goes from 4 to 5.
        if (neg) mod = mod == 0 ? 1 : mod == 2 ? 3 : mod == 4 ? 5 : mod == 7 ? 8 : mod;
        uint32_t type, num;
        if (!Register(s, &type, &num)) return false;
        *out = RegToken(type, num) | (swz << 16) | (mod << 24);
        return true;
    }

    static std::vector<std::string> Operands(const std::string& s) {
        std::vector<std::string> out;
        std::string cur;
        for (char c : s) {
            if (c == ',') {
                out.push_back(Trim(cur));
                cur.clear();
            } else {
                cur += c;
            }
        }
        // Blank text after the last comma adds no operand, so an empty string gives an empty list.
        // An empty operand before a comma is kept, and Register then reports it.
        if (!Trim(cur).empty()) out.push_back(Trim(cur));
        return out;
    }

    bool Statement(std::string st, std::vector<uint32_t>& t, bool* end) {
        st = Trim(st);
        if (st.empty()) return true;
        const size_t sp = st.find_first_of(" \t");
        std::string word = st.substr(0, sp);
        const std::string rest = sp == std::string::npos ? "" : Trim(st.substr(sp));
        // This has to run before the modifier loop, which would split the word at its underscores.
        // "ps_2_0" gives 0xFFFF0200, and an 'x' as the minor version counts as 1, so "ps_2_x"
        // gives 0xFFFF0201.
        if (word.size() == 6 && (word.compare(0, 3, "ps_") == 0 || word.compare(0, 3, "vs_") == 0)) {
            const uint32_t major = static_cast<uint32_t>(word[3] - '0');
            const uint32_t minor = word[5] == 'x' ? 1 : static_cast<uint32_t>(word[5] - '0');
            version = (word[0] == 'p' ? 0xFFFF0000u : 0xFFFE0000u) | (major << 8) | minor;
            t.push_back(version);
            return true;
        }
        if (word == "noend") {
            *end = false;
            return true;
        }
        // This does not clear the caller's flag, so Assemble still appends its own end token
        // unless `noend` is given too.
        if (word == "end") {
            t.push_back(0x0000FFFF);
            return true;
        }
        if (word == "phase") {
            t.push_back(0x0000FFFD);
            return true;
        }
        if (word == "raw") {
            // Base 0 accepts 0x for hexadecimal and takes a leading 0 as octal; the same holds for
            // the count of `comment`.
            t.push_back(static_cast<uint32_t>(std::strtoul(rest.c_str(), nullptr, 0)));
            return true;
        }
        if (word == "comment") {
            const uint32_t n = static_cast<uint32_t>(std::strtoul(rest.c_str(), nullptr, 0));
            // The count sits above the 0xFFFE opcode: "comment 2" puts 0x0002FFFE and two zeros.
            // Keep it at 0x7FFF or less, or it reaches bit 31, which marks parameter tokens.
            t.push_back(0xFFFE | (n << 16));
            for (uint32_t i = 0; i < n; ++i) t.push_back(0);
            return true;
        }
        uint32_t coissue = 0;
        // The '+' must touch the opcode: in "+ mov" the word is the '+' alone and no instruction
        // name is left.
        if (word[0] == '+') {
            coissue = 0x40000000u;
            word = word.substr(1);
        }
        // Instruction and destination modifiers.
        uint32_t dstMods = 0, shift = 0, texType = 0, usage = 0;
        std::string base = word;
        // Peels modifiers off from the right until it meets one it does not know, so they may come
        // in any order. In "mul_x2_sat", _sat sets bit 0 of dstMods, _x2 sets shift 1, and "mul"
        // remains; for r0 the destination token becomes 0x811F0000. The division shifts are
        // negative four-bit numbers: 0xF is -1, a half.
        for (;;) {
            const size_t us = base.rfind('_');
            if (us == std::string::npos || us == 0) break;
            const std::string m = base.substr(us);
            if (m == "_sat") dstMods |= 1;
            else if (m == "_pp") dstMods |= 2;
            else if (m == "_centroid") dstMods |= 4;
            else if (m == "_x2") shift = 1;
            else if (m == "_x4") shift = 2;
            else if (m == "_x8") shift = 3;
            else if (m == "_d2") shift = 0xF;
            else if (m == "_d4") shift = 0xE;
            else if (m == "_d8") shift = 0xD;
            else if (m == "_2d") texType = 2;
            else if (m == "_cube") texType = 3;
            else if (m == "_volume") texType = 4;
            else if (DeclUsage(m.substr(1), &usage)) {}
            else break;
            base = base.substr(0, us);
        }
        const OpName* op = nullptr;
        for (const OpName& o : kOps)
            if (base == o.name) op = &o;
        if (!op) return Fail("unknown instruction '" + word + "'");
        const std::vector<std::string> ops = Operands(rest);
        // From major version 2 on, the instruction token holds the number of parameter tokens that
        // follow it; 1.x tokens leave that field zero.
        const bool withLength = ((version >> 8) & 0xFF) >= 2;
        std::vector<uint32_t> params;
        if (op->op == 81 || op->op == 48 || op->op == 47) {  // def, defi, defb
            // def and defi take a register and four values, defb a register and one value.
            if (ops.size() != (op->op == 47 ? 2u : 5u)) return Fail("def takes a register and values");
            uint32_t d;
            if (!Dest(ops[0], &d)) return false;
            params.push_back(d);
            for (size_t i = 1; i < ops.size(); ++i) {
                if (op->op == 81) {
                    const float f = std::strtof(ops[i].c_str(), nullptr);
                    uint32_t bits;
                    // The constant is stored as the bit pattern of the float, not as a converted
                    // integer: 0.5 becomes 0x3F000000.
                    std::memcpy(&bits, &f, 4);
                    params.push_back(bits);
                } else {
                    // Values of defi and defb are read as numbers, so a boolean is written as 1 or
                    // 0. Negative integers wrap to two's complement: -1 is 0xFFFFFFFF.
                    params.push_back(static_cast<uint32_t>(std::strtol(ops[i].c_str(), nullptr, 0)));
                }
            }
        } else if (op->op == 31) {  // dcl
            if (ops.size() != 1) return Fail("dcl takes one register");
            uint32_t d;
            if (!Dest(ops[0], &d)) return false;
            // The usage token goes ahead of the register token. In ps_2_0, "dcl_2d s0" gives
            // 0x0200001F, 0x90000000, 0xA00F0800. The texture type and the usage are used here
            // alone; other instructions ignore them.
            params.push_back(0x80000000u | (texType << 27) | usage);
            params.push_back(d | (dstMods << 20));
        } else {
            for (size_t i = 0; i < ops.size(); ++i) {
                uint32_t p;
                // The first operand is normally written to. The opcodes listed here read it
                // instead, so it goes through Source and gets a swizzle where a destination has
                // its write mask: the b0 of "if b0" becomes 0xE0E40800. The number of operands is
                // not checked against the instruction.
                const bool dest = i == 0 && op->op != 65 && op->op != 40 && op->op != 26 && op->op != 25 &&
                                  op->op != 27 && op->op != 38 && op->op != 41 && op->op != 45;
                if (dest ? !Dest(ops[i], &p) : !Source(ops[i], &p)) return false;
                if (dest) p |= (dstMods << 20) | (shift << 24);
                params.push_back(p);
            }
        }
        uint32_t inst = op->op | (op->control << 16) | coissue;
        // The count leaves out the instruction token itself: "mov oC0, r0" has two parameters and
        // starts with 0x02000001.
        if (withLength) inst |= (static_cast<uint32_t>(params.size()) & 0xF) << 24;
        t.push_back(inst);
        t.insert(t.end(), params.begin(), params.end());
        return true;
    }
};

// Entries with a control value are passed over, because the caller hands in the opcode bits alone.
// An unknown opcode gives null, which the caller must handle.
const char* OpText(uint32_t op) {
    for (const OpName& o : kOps)
        if (o.op == op && o.control == 0) return o.name;
    return nullptr;
}

std::string RegText(uint32_t tok) {
    // Undoes the split made by RegToken: shifting right by 8 brings bits 11-12 back to bits 3-4 of
    // the type.
    const uint32_t type = ((tok >> 28) & 7) | ((tok >> 8) & 0x18), num = tok & 0x7FF;
    // Numbered names are tried first, and the first entry of a type wins. Type 3 thus prints as
    // "t" and type 6 as "oT", whichever name was assembled.
    for (const RegName& r : kRegs)
        if (r.type == type && r.numbered) return r.prefix + std::to_string(num);
    for (const RegName& r : kRegs)
        if (r.type == type) return r.prefix;
    return "reg" + std::to_string(type) + "_" + std::to_string(num);
}

}  // namespace

// The masks keep an argument that is too large from spilling into the neighbouring fields. The
// caller has to pass the modifier as its encoded bits.
uint32_t Dst(uint32_t type, uint32_t num, uint32_t mask, uint32_t mods) {
    return RegToken(type, num) | ((mask & 0xF) << 16) | ((mods & 0xF) << 20);
}
uint32_t Src(uint32_t type, uint32_t num, uint32_t swizzle, uint32_t mod) {
    return RegToken(type, num) | ((swizzle & 0xFF) << 16) | ((mod & 0xF) << 24);
}

Result Assemble(const std::string& text) {
    Result r;
    Asm a;
    bool end = true;
    std::string cur;
    // After the first error the remaining statements are skipped, though `cur` is still cleared.
    // Statement's return value can be ignored because the error text already records a failure.
    auto flush = [&]() {
        if (a.error.empty()) a.Statement(cur, r.tokens, &end);
        cur.clear();
    };
    for (char c : text) {
        if (c == ';' || c == '\n')
            flush();
        else
            cur += c;
    }
    // The last statement often has no separator after it, so it is assembled here. The end token
    // must wait until then, since that statement may be `noend`.
    flush();
    if (end) r.tokens.push_back(0x0000FFFF);
    r.error = a.error;
    return r;
}

std::vector<uint32_t> Tokens(const std::string& text) {
    Result r = Assemble(text);
    if (!r.ok()) {
        std::fprintf(stderr, "shader_asm: %s in \"%s\"\n", r.error.c_str(), text.c_str());
        // Assemble can leave the tokens from before the error in its result; they are dropped here
        // so that a test cannot run half a shader.
        return {};
    }
    return r.tokens;
}

std::string Disassemble(const uint32_t* t, size_t n) {
    std::ostringstream out;
    // Prints one line per token and classifies each by its own bits, without following instruction
    // lengths. The hexadecimal column is the exact token, whatever name stands beside it.
    for (size_t i = 0; i < n; ++i) {
        const uint32_t tok = t[i];
        char hex[16];
        std::snprintf(hex, sizeof hex, "%08X", tok);
        // The first token is always read as the version. Its high half tells pixel from vertex
        // shaders, and the minor number is printed as stored, so ps_2_x shows as ps_2_1.
        if (i == 0) {
            out << hex << "  " << ((tok >> 16) == 0xFFFF ? "ps_" : (tok >> 16) == 0xFFFE ? "vs_" : "?_")
                << ((tok >> 8) & 0xFF) << "_" << (tok & 0xFF) << "\n";
            continue;
        }
        if (tok & 0x80000000u) {
            out << hex << "      " << RegText(tok) << "\n";
            continue;
        }
        const uint32_t op = tok & 0xFFFF;
        if (op == 0xFFFF) out << hex << "  end\n";
        else if (op == 0xFFFD) out << hex << "  phase\n";
        else if (op == 0xFFFE) out << hex << "  comment " << ((tok >> 16) & 0x7FFF) << "\n";
        else {
            const char* name = OpText(op);
            out << hex << "  " << (tok & 0x40000000u ? "+" : "") << (name ? name : "op" + std::to_string(op)) << "\n";
        }
    }
    return out.str();
}

std::string Disassemble(const std::vector<uint32_t>& tokens) { return Disassemble(tokens.data(), tokens.size()); }

}  // namespace shader_asm
