/*
 * Assembles shader text in a single pass: the text is cut into statements, and each statement is
 * encoded as one opcode token followed by its parameter tokens. Name tables supply the opcode and
 * usage numbers, ParseReg turns an operand into a register type and number, and the token builders
 * pack those into 32-bit words. The parameters of a statement are gathered before its opcode token
 * is written, because a vs_2_0 opcode token carries their count. A statement that is rejected
 * discards what was built so far and gives an empty stream.
 */
#include "tests/support/vs_asm.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>

namespace nivra_test {

namespace {

// Register type numbers as they stand in parameter tokens. The three kRast outputs differ only by
// register number: 0 for oPos, 1 for oFog, 2 for oPts. Values above 7 do not fit the token's low
// type field, which is why VsParamToken splits the type.
enum : uint32_t {
    kTemp = 0, kInput = 1, kConst = 2, kAddr = 3, kRast = 4, kAttr = 5, kTex = 6, kInt = 7, kBool = 14,
    kLoop = 15, kLabel = 18,
};

// When dst is set, the first operand is encoded with a write mask; without it, each operand,
// including the first, is encoded as a source with a swizzle, as for call, if or rep.
struct OpInfo {
    uint32_t op;
    bool dst;
};
// Names are matched exactly and without the _sat suffix, which AssembleVs strips first. The dcl_
// and def forms are missing here because AssembleVs encodes them itself; another name not in the
// table fails the assembly.
const std::map<std::string, OpInfo>& Ops() {
    static const std::map<std::string, OpInfo> k = {
        {"nop", {0, false}},    {"mov", {1, true}},     {"add", {2, true}},      {"sub", {3, true}},
        {"mad", {4, true}},     {"mul", {5, true}},     {"rcp", {6, true}},      {"rsq", {7, true}},
        {"dp3", {8, true}},     {"dp4", {9, true}},     {"min", {10, true}},     {"max", {11, true}},
        {"slt", {12, true}},    {"sge", {13, true}},    {"exp", {14, true}},     {"log", {15, true}},
        {"lit", {16, true}},    {"dst", {17, true}},    {"lrp", {18, true}},     {"frc", {19, true}},
        {"m4x4", {20, true}},   {"m4x3", {21, true}},   {"m3x4", {22, true}},    {"m3x3", {23, true}},
        {"m3x2", {24, true}},   {"call", {25, false}},  {"callnz", {26, false}}, {"loop", {27, false}},
        {"ret", {28, false}},   {"endloop", {29, false}}, {"label", {30, false}}, {"pow", {32, true}},
        {"crs", {33, true}},    {"sgn", {34, true}},    {"abs", {35, true}},     {"nrm", {36, true}},
        {"sincos", {37, true}}, {"rep", {38, false}},   {"endrep", {39, false}}, {"if", {40, false}},
        {"else", {42, false}},  {"endif", {43, false}}, {"mova", {46, true}},    {"expp", {78, true}},
        {"logp", {79, true}},
    };
    return k;
}

// Keys carry no index digit: "texcoord3" must be reduced to "texcoord" before the lookup.
const std::map<std::string, uint32_t>& Usages() {
    static const std::map<std::string, uint32_t> k = {
        {"position", 0}, {"blendweight", 1}, {"blendindices", 2}, {"normal", 3}, {"psize", 4},
        {"texcoord", 5}, {"tangent", 6},     {"binormal", 7},     {"color", 10}, {"fog", 11},
    };
    return k;
}

// Blank or empty text gives an empty string. The newline is not in the set because AssembleVs has
// already turned newlines into ';'.
std::string Trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r");
    size_t b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// Splits at commas outside square brackets, so an index expression stays in one piece. An empty
// operand between two commas is kept and later fails as a register, while an empty last one is
// dropped.
std::vector<std::string> SplitOperands(const std::string& s) {
    std::vector<std::string> out;
    int depth = 0;
    std::string cur;
    for (char c : s) {
        if (c == '[') ++depth;
        if (c == ']') --depth;
        if (c == ',' && depth == 0) {
            out.push_back(Trim(cur));
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!Trim(cur).empty()) out.push_back(Trim(cur));
    return out;
}

// Both xyzw and rgba letters work; a letter that is not one of the first three lanes gives 3.
uint32_t Lane(char c) { return c == 'x' || c == 'r' ? 0 : c == 'y' || c == 'g' ? 1 : c == 'z' || c == 'b' ? 2 : 3; }

// A parsed operand without its sign, mask or swizzle. The rel_ fields matter only when relative is
// set, and their defaults mean a0.x.
struct Reg {
    uint32_t type = 0, number = 0;
    bool relative = false;
    uint32_t rel_type = kAddr, rel_comp = 0;
    bool ok = false;
};

// Expects the minus sign and the suffix after the register to be gone already. Text that matches
// no form comes back with ok false.
Reg ParseReg(const std::string& t) {
    Reg r;
    auto num = [&](size_t from) { return static_cast<uint32_t>(std::strtoul(t.c_str() + from, nullptr, 10)); };
    if (t.rfind("c[", 0) == 0) {
        r.type = kConst;
        r.relative = true;
        // For "c[a0.x + 5]" the inner text is "a0.x + 5", which gives component 0 and number 5.
        // The number is read after the '+', so it has to be written last; with no '+' it is 0.
        std::string in = t.substr(2, t.find(']') - 2);
        if (in.find("aL") != std::string::npos) r.rel_type = kLoop;
        size_t dot = in.find("a0.");
        if (dot != std::string::npos) r.rel_comp = Lane(in[dot + 3]);
        size_t plus = in.find('+');
        r.number = plus == std::string::npos ? 0 : static_cast<uint32_t>(std::strtoul(in.c_str() + plus + 1, nullptr, 10));
        r.ok = true;
        return r;
    }
    r.ok = true;
    if (t == "oPos") { r.type = kRast; r.number = 0; }
    else if (t == "oFog") { r.type = kRast; r.number = 1; }
    else if (t == "oPts") { r.type = kRast; r.number = 2; }
    else if (t == "a0") { r.type = kAddr; r.number = 0; }
    else if (t == "aL") { r.type = kLoop; r.number = 0; }
    else if (t.rfind("oD", 0) == 0) { r.type = kAttr; r.number = num(2); }
    else if (t.rfind("oT", 0) == 0) { r.type = kTex; r.number = num(2); }
    else if (!t.empty() && std::strchr("rvcibl", t[0]) && t.size() > 1 && std::isdigit(static_cast<unsigned char>(t[1]))) {
        // The two arrays pair up by position: "v3" finds 'v' at index 1 and so gets kInput. A new
        // letter has to go into both arrays and into the string tested in the condition above.
        static const char kLetters[] = "rvcibl";
        static const uint32_t kTypes[] = {kTemp, kInput, kConst, kInt, kBool, kLabel};
        r.type = kTypes[std::strchr(kLetters, t[0]) - kLetters];
        r.number = num(1);
    } else {
        r.ok = false;
    }
    return r;
}

}  // namespace

// Bit 31 marks a parameter token. The low three type bits go to bits 28-30 and the upper two to
// bits 11-12: type 14 (kBool) with number 3 gives 6 << 28 and 1 << 11, so 0xE0000803.
uint32_t VsParamToken(uint32_t type, uint32_t number) {
    return 0x80000000u | (number & 0x7FF) | ((type & 7) << 28) | (((type >> 3) & 3) << 11);
}
// The write mask takes bits 16-19, with x as the lowest bit.
uint32_t VsDstToken(uint32_t type, uint32_t number, uint32_t mask) {
    return VsParamToken(type, number) | (mask << 16);
}
// The swizzle holds two bits per lane from bit 16, x first, so the default 0xE4 selects x, y, z,
// w. Negation is source modifier 1 in the field at bit 24.
uint32_t VsSrcToken(uint32_t type, uint32_t number, uint32_t swizzle, bool negate) {
    return VsParamToken(type, number) | (swizzle << 16) | (negate ? 1u << 24 : 0);
}

// Writes error only on failure, and only when the pointer is not null. As an example, "mov oD0,
// v1" in vs_1_1 becomes 0x00000001, 0xD00F0000, 0x90E40001.
std::vector<uint32_t> AssembleVs(const std::string& text, std::string* error) {
    std::vector<uint32_t> out;
    auto fail = [&](const std::string& what) {
        if (error) *error = what;
        return std::vector<uint32_t>();
    };
    std::string norm = text;
    for (char& c : norm)
        if (c == '\n') c = ';';
    std::vector<std::string> stmts;
    size_t start = 0;
    while (start <= norm.size()) {
        size_t end = norm.find(';', start);
        if (end == std::string::npos) end = norm.size();
        std::string s = Trim(norm.substr(start, end - start));
        if (!s.empty()) stmts.push_back(s);
        start = end + 1;
    }
    // The version has to be the first statement that is not blank. It also sets v20, which changes
    // both the opcode token and the encoding of relative sources below.
    if (stmts.empty()) return fail("no version");
    bool v20 = false;
    if (stmts[0] == "vs_1_0") out.push_back(0xFFFE0100);
    else if (stmts[0] == "vs_1_1") out.push_back(0xFFFE0101);
    else if (stmts[0] == "vs_2_0") { out.push_back(0xFFFE0200); v20 = true; }
    else return fail("bad version " + stmts[0]);
    for (size_t k = 1; k < stmts.size(); ++k) {
        const std::string& s = stmts[k];
        size_t sp = s.find(' ');
        std::string name = sp == std::string::npos ? s : s.substr(0, sp);
        std::vector<std::string> ops = SplitOperands(sp == std::string::npos ? "" : s.substr(sp + 1));
        std::vector<uint32_t> params;
        uint32_t op;
        if (name.rfind("dcl_", 0) == 0) {
            std::string u = name.substr(4);
            uint32_t index = 0;
            // The trailing digit is the usage index, and without one the index stays 0.
            // "dcl_texcoord3" leaves "texcoord" and index 3, so its usage token is 0x80030005.
            while (!u.empty() && std::isdigit(static_cast<unsigned char>(u.back()))) {
                index = static_cast<uint32_t>(u.back() - '0');
                u.pop_back();
            }
            auto it = Usages().find(u);
            if (it == Usages().end() || ops.size() != 1) return fail("bad dcl " + s);
            Reg r = ParseReg(ops[0]);
            op = 31;
            params = {0x80000000u | it->second | (index << 16), VsDstToken(r.type, r.number)};
        } else if (name == "def" || name == "defi" || name == "defb") {
            Reg r = ParseReg(ops.empty() ? "" : ops[0]);
            if (!r.ok) return fail("bad def " + s);
            op = name == "def" ? 81 : name == "defi" ? 48 : 47;
            // The register goes first with a full mask; the values after it are raw words, not
            // parameter tokens.
            params.push_back(VsDstToken(r.type, r.number));
            for (size_t i = 1; i < ops.size(); ++i) {
                if (name == "def") {
                    float f = std::strtof(ops[i].c_str(), nullptr);
                    uint32_t bits;
                    // Copies the bit pattern and does not convert the number: 1.0 becomes
                    // 0x3F800000.
                    std::memcpy(&bits, &f, 4);
                    params.push_back(bits);
                } else if (name == "defb") {
                    params.push_back(ops[i] == "true" ? 1 : 0);
                } else {
                    params.push_back(static_cast<uint32_t>(std::strtol(ops[i].c_str(), nullptr, 10)));
                }
            }
        } else {
            bool sat = false;
            // The length test keeps the subtraction from wrapping on short names. The suffix has
            // to go before the lookup and comes back as bit 20 of the destination token.
            if (name.size() > 4 && name.compare(name.size() - 4, 4, "_sat") == 0) {
                sat = true;
                name.resize(name.size() - 4);
            }
            auto it = Ops().find(name);
            if (it == Ops().end()) return fail("unknown opcode " + name);
            op = it->second.op;
            for (size_t i = 0; i < ops.size(); ++i) {
                std::string t = ops[i];
                bool neg = false;
                if (!t.empty() && t[0] == '-') {
                    neg = true;
                    t = t.substr(1);
                }
                std::string comps;
                size_t close = t.rfind(']');
                // The search for the suffix starts at the closing bracket. Otherwise "c[a0.x +
                // 3].y" would be cut at the dot inside the brackets.
                size_t dot = t.find('.', close == std::string::npos ? 0 : close);
                if (dot != std::string::npos) {
                    comps = t.substr(dot + 1);
                    t = t.substr(0, dot);
                }
                Reg r = ParseReg(t);
                if (!r.ok) return fail("bad register " + ops[i]);
                if (i == 0 && it->second.dst) {
                    uint32_t mask = 0xF;
                    if (!comps.empty()) {
                        mask = 0;
                        for (char c : comps) mask |= 1u << Lane(c);
                    }
                    params.push_back(VsDstToken(r.type, r.number, mask) | (sat ? 1u << 20 : 0));
                    continue;
                }
                // A short swizzle repeats its last letter over the remaining lanes: ".xy" reads x,
                // y, y, y and gives 0x54.
                uint32_t swz = 0xE4;
                if (!comps.empty()) {
                    swz = 0;
                    for (uint32_t l = 0; l < 4; ++l) swz |= Lane(comps[l < comps.size() ? l : comps.size() - 1]) << (2 * l);
                }
                uint32_t tok = VsSrcToken(r.type, r.number, swz, neg) | (r.relative ? 1u << 13 : 0);
                params.push_back(tok);
                // Bit 13 of the source token flags relative addressing. vs_2_0 also needs a token
                // naming the address register right after the source, while the vs_1_x forms have
                // none. The factor 0x55 copies the two-bit component into all four lanes, so a0.y
                // gives 0xB0550000.
                if (r.relative && v20) {
                    uint32_t rt = VsParamToken(r.rel_type, 0) | (r.rel_comp * 0x55u << 16);
                    params.push_back(rt);
                }
            }
        }
        // In vs_2_0 bits 24 and up hold the number of parameter tokens, including the extra ones
        // for relative addressing: "mov oPos, c[a0.x + 2]" has three, so its opcode token is
        // 0x03000001.
        out.push_back(op | (v20 ? static_cast<uint32_t>(params.size()) << 24 : 0));
        out.insert(out.end(), params.begin(), params.end());
    }
    out.push_back(0x0000FFFF);
    return out;
}

}  // namespace nivra_test
