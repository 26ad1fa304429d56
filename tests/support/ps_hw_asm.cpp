/*
 * Builds hardware pixel programs from text. Assemble cuts the text at each bar and sends every
 * piece to Tex or Alu, which parse the fields and hand a packed record to EmitTex or EmitAlu. The
 * parsing helpers share a cursor passed by pointer and move it past what they accept, so the
 * callers compare it with the string's end to reject leftovers. The emitters also record how the
 * two streams interleave, through lastKind and the switch bits, and so must run in program order.
 */
#include "tests/support/ps_hw_asm.h"

#include <cctype>
#include <cstring>
#include <sstream>
#include <vector>

#include "layer/shader/pixel/ps_hw.h"

namespace ps_hw_asm {

bool EmitAlu(Program* p, const ScHwPsAluInst& a);
bool EmitTex(Program* p, uint32_t w);

namespace {

// The state's data pointers aim at arrays in the same object, so they have to be set again
// whenever a state is copied in from another Program.
void Fix(Program& p) {
    p.state.aluData = p.alu;
    p.state.texData = p.tex;
}

// Keeps empty pieces: "a,,b" gives three strings and an empty input gives one empty string, so a
// caller may read element 0 without a check. The separator must not be empty, or the search would
// never advance.
std::vector<std::string> Split(const std::string& s, const std::string& sep) {
    std::vector<std::string> out;
    size_t from = 0;
    while (true) {
        const size_t at = s.find(sep, from);
        out.push_back(s.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos) break;
        from = at + sep.size();
    }
    return out;
}

std::string Trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return s.substr(a, b - a);
}

// Reads decimal digits from *at. Without a digit it fails and leaves both outputs alone; otherwise
// *at stops on the first non-digit, so "12.x" read from 0 gives 12 and position 2.
bool Number(const std::string& s, size_t* at, uint32_t* v) {
    size_t i = *at;
    uint32_t n = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) n = n * 10 + (s[i++] - '0');
    if (i == *at) return false;
    *at = i;
    *v = n;
    return true;
}

// Without a dot the mask is full. After a dot each letter sets its bit, x as bit 0 up to w as bit
// 3, so ".xw" gives 9; a dot with no channel letter after it fails.
bool Mask(const std::string& s, size_t* at, uint32_t* mask) {
    *mask = 0xF;
    if (*at >= s.size() || s[*at] != '.') return true;
    ++*at;
    *mask = 0;
    while (*at < s.size()) {
        const char* p = std::strchr("xyzw", s[*at]);
        // strchr also finds the terminator when the character looked up is NUL, hence the second
        // test; the parsers below repeat it.
        if (!p || !*p) break;
        *mask |= 1u << (p - "xyzw");
        ++*at;
    }
    return *mask != 0;
}

// "r0", "t1", "oC0", "oDepth", "q1" (upper temporary, file 3).
bool Dest(const std::string& s, size_t* at, uint32_t* file, uint32_t* num) {
    // Depth is number 4 of the output file. compare accepts a position equal to the length and
    // reports a mismatch, so empty text falls through to the size check below.
    if (s.compare(*at, 6, "oDepth") == 0) {
        *at += 6, *file = 2, *num = 4;
        return true;
    }
    if (s.compare(*at, 2, "oC") == 0) {
        *at += 2, *file = 2;
        return Number(s, at, num);
    }
    if (*at >= s.size()) return false;
    const char c = s[(*at)++];
    *file = c == 'r' ? 0 : c == 't' ? 1 : c == 'q' ? 3 : 9;
    // 9 marks an unknown file letter. Numbers stop at 15 because the packed destination number has
    // four bits.
    return *file != 9 && Number(s, at, num) && *num < 16;
}

// Accepts an optional minus, a register or literal, an optional swizzle and an optional modifier
// in angle brackets, in that order.
bool Source(const std::string& text, ScHwSrc* src) {
    std::string s = Trim(text);
    *src = {kHwFileNone, 0, kHwSwzIdentity, 0};
    size_t at = 0;
    if (at < s.size() && s[at] == '-') src->mod = kHwModNeg, ++at;
    // Passing npos as the length makes "1" or "0" match only when it is the whole remainder. Such
    // a constant is the literal file with a fixed swizzle and has no register number.
    if (s.compare(at, std::string::npos, "1") == 0) return src->file = kHwFileLit, src->swz = kHwSwzOne, true;
    if (s.compare(at, std::string::npos, "0") == 0) return src->file = kHwFileLit, src->swz = kHwSwzZero, true;
    if (s.compare(at, 3, "lit") == 0) {
        src->file = kHwFileLit;
        at += 3;
    } else {
        // A letter's position is its file code, in the order the disassembler's table uses.
        static const char kFiles[] = "rvctp";
        const char* f = at < s.size() ? std::strchr(kFiles, s[at]) : nullptr;
        if (!f || !*f) return false;
        src->file = static_cast<uint32_t>(f - kFiles);  // p: the previous result (file 4)
        ++at;
        if (!Number(s, &at, &src->num) || src->num > 63) return false;
    }
    if (at < s.size() && s[at] == '.') {
        ++at;
        uint32_t sel[4];
        // A swizzle needs exactly four selectors, so ".xy" fails. The characters 1 and 0 become
        // selectors 4 and 5.
        for (uint32_t c = 0; c < 4; ++c) {
            const char* p = at < s.size() ? std::strchr("xyzw10", s[at]) : nullptr;
            if (!p || !*p) return false;
            sel[c] = static_cast<uint32_t>(p - "xyzw10");
            ++at;
        }
        src->swz = ScHwSwz(sel[0], sel[1], sel[2], sel[3]);
    }
    if (at < s.size() && s[at] == '<') {
        ++at;
        uint32_t m = 0;
        if (!Number(s, &at, &m) || at >= s.size() || s[at] != '>') return false;
        // The disassembler prints the whole modifier, sign bit included. Masking with 7 drops that
        // bit, since the minus has already set it: "-r0<9>" adds just 1 here.
        src->mod |= m & 7;
        ++at;
    }
    return at == s.size();
}

// Peels the line from the outside: the co-issue plus sign, the name up to the first space, the
// suffixes from the name's end, then the operands between commas, destination first.
bool Alu(const std::string& line, Program* p, std::string* err) {
    std::string s = line;
    bool co = false;
    if (!s.empty() && s[0] == '+') co = true, s = s.substr(1);
    const size_t sp = s.find(' ');
    if (sp == std::string::npos) return *err = "no operands: " + line, false;
    std::string name = s.substr(0, sp);
    ScHwDst d{};
    static const char* const kScale[8] = {"", "_x2", "_x4", "_x8", "", "_d2", "_d4", "_d8"};
    // "_sat" comes last in the name, so it must go before a scale suffix can be seen: "MAD_x2_sat"
    // becomes "MAD_x2" with sat set, then "MAD" with scale 1.
    if (name.size() > 4 && name.compare(name.size() - 4, 4, "_sat") == 0) d.sat = 1, name.resize(name.size() - 4);
    for (uint32_t k = 1; k < 8; ++k) {
        const size_t n = std::strlen(kScale[k]);
        if (n && name.size() > n && name.compare(name.size() - n, n, kScale[k]) == 0) d.scale = k, name.resize(name.size() - n);
    }
    static const char* const kOps[18] = {"MAD", "OP1", "DP3", "DP4", "EXP", "LOG", "RCP", "RSQ", "OP8", "CMP", "CND",
                                         "MAX", "MIN", "MOV", "FRC", "SINCOS", "MADM", "LRP"};
    // 32 does not fit the five-bit opcode field, so it can stand for "not found". The index in
    // kOps is the opcode itself.
    uint32_t op = 32;
    for (uint32_t k = 0; k < 18; ++k)
        if (name == kOps[k]) op = k;
    if (op == 32) return *err = "unknown opcode: " + line, false;
    const std::vector<std::string> parts = Split(s.substr(sp + 1), ",");
    std::string dst = Trim(parts[0]);
    size_t at = 0;
    // File 2 as second destination means there is none, which is why an output is refused after
    // the slash.
    uint32_t f2 = 2, n2 = 0;
    if (!Dest(dst, &at, &d.file, &d.num)) return *err = "bad destination: " + line, false;
    if (at < dst.size() && dst[at] == '/') {
        ++at;
        if (!Dest(dst, &at, &f2, &n2) || f2 == 2) return *err = "bad second destination: " + line, false;
    }
    // One mask follows both destinations, as in "r0/q1.xyz".
    if (!Mask(dst, &at, &d.mask) || at != dst.size()) return *err = "bad write mask: " + line, false;
    if (parts.size() > 4) return *err = "too many sources: " + line, false;
    ScHwSrc src[3] = {kHwUnused, kHwUnused, kHwUnused};
    for (size_t k = 1; k < parts.size(); ++k)
        if (!Source(parts[k], &src[k - 1])) return *err = "bad source: " + line, false;
    ScHwPsAluInst a = ScHwMakeAlu(op, d, src[0], src[1], src[2], co);
    // The second destination fills the low six bits of word 3, file above number: "/q1" gives 3 <<
    // 4 | 1 = 49.
    if (f2 != 2) ScSetBits(&a.w[3], 0, 6, f2 << 4 | n2);
    if (!EmitAlu(p, a)) return *err = "too many ALU records", false;
    return true;
}

bool Tex(const std::string& s, Program* p, std::string* err) {
    // "TEX r1 <- t1.xyzw, s1", "KILL t2" or "KILL t2, s1".
    const size_t sp = s.find(' ');
    const std::string name = s.substr(0, sp);
    uint32_t op = name == "TEX" ? 1 : name == "TEXB" ? 3 : name == "TEXP" ? 7 : name == "KILL" ? 4 : 0;
    if (!op || sp == std::string::npos) return *err = "unknown texture instruction: " + s, false;
    std::string rest = s.substr(sp + 1);
    uint32_t dst = 0;
    // KILL has no arrow and no destination, so its dst stays 0.
    if (op != 4) {
        const size_t arrow = rest.find("<-");
        if (arrow == std::string::npos) return *err = "no arrow: " + s, false;
        const std::string d = Trim(rest.substr(0, arrow));
        size_t at = 1;
        if (d.empty() || d[0] != 'r' || !Number(d, &at, &dst) || at != d.size() || dst > 15)
            return *err = "bad texture destination: " + s, false;
        rest = rest.substr(arrow + 2);
    }
    const std::vector<std::string> parts = Split(rest, ",");
    const std::string c = Trim(parts[0]);
    size_t at = 1;
    uint32_t coord = 0, sampler = 0, swz = kHwTexSwzIdentity;
    if (c.empty() || c[0] != 't' || !Number(c, &at, &coord) || coord > 15) return *err = "bad coordinate: " + s, false;
    if (at < c.size() && c[at] == '.') {
        swz = 0;
        // Two bits per channel, first letter highest: ".xyzw" packs to 0, 1, 2, 3 = 0x1B.
        for (uint32_t k = 0; k < 4; ++k) {
            const char* q = at + 1 + k < c.size() ? std::strchr("xyzw", c[at + 1 + k]) : nullptr;
            if (!q || !*q) return *err = "bad coordinate swizzle: " + s, false;
            swz |= static_cast<uint32_t>(q - "xyzw") << (6 - 2 * k);
        }
        at += 5;
    }
    if (at != c.size()) return *err = "bad coordinate: " + s, false;
    // If no sampler is given, the number stays 0.
    if (parts.size() > 1) {
        const std::string sm = Trim(parts[1]);
        size_t k = 1;
        if (sm.empty() || sm[0] != 's' || !Number(sm, &k, &sampler) || k != sm.size() || sampler > 15)
            return *err = "bad sampler: " + s, false;
    }
    const ScHwPsTexWord w = ScHwMakeTex(op, sampler, swz, coord, dst);
    if (!EmitTex(p, w.w)) return *err = "too many texture words", false;
    return true;
}

}  // namespace

Program::Program() { Fix(*this); }
Program::Program(const Program& o) { *this = o; }
Program& Program::operator=(const Program& o) {
    std::memcpy(alu, o.alu, sizeof alu);
    std::memcpy(tex, o.tex, sizeof tex);
    // This also copies o's data pointers, which refer to o's arrays until Fix has run.
    state = o.state;
    Fix(*this);
    return *this;
}

// Appends one record; a full array returns false with nothing changed.
bool EmitAlu(Program* p, const ScHwPsAluInst& a) {
    ScProgramState& s = p->state;
    if (s.aluCount >= kScMaxAlu) return false;
    p->alu[s.aluCount] = a;
    // The first instruction decides the start flag. Later, a change of kind marks the last
    // instruction of the other stream, so ALU, TEX, ALU sets the flag, ALU bit 0 and texture bit
    // 0. This must precede the update of lastKind and the count.
    if (s.aluCount + s.texCount == 0) s.programFlags |= kScFlagBeginsWithAlu;
    else if (s.lastKind == kScKindTex) ScSetTexKindBit(&s, s.texCount - 1);
    s.lastKind = kScKindAlu;
    ++s.aluCount;
    return true;
}

bool EmitTex(Program* p, uint32_t w) {
    ScProgramState& s = p->state;
    if (s.texCount >= kScMaxTex) return false;
    p->tex[s.texCount] = w;
    if (s.aluCount + s.texCount == 0) s.programFlags &= ~kScFlagBeginsWithAlu;
    else if (s.lastKind == kScKindAlu) ScSetAluKindBit(&s, s.aluCount - 1);
    s.lastKind = kScKindTex;
    ++s.texCount;
    return true;
}

// Adds to what the program already holds. On failure the instructions parsed before the bad one
// stay in it.
bool Assemble(const std::string& text, Program* out, std::string* error) {
    std::string dummy;
    std::string* err = error ? error : &dummy;
    Fix(*out);
    // Split would return one empty piece here, which Alu would reject, so empty text is accepted
    // first.
    if (Trim(text).empty()) return true;
    for (const std::string& part : Split(text, "|")) {
        const std::string line = Trim(part);
        // rfind from position 0 is a prefix test. Anything else goes to Alu, which reports unknown
        // names.
        const bool tex = line.rfind("TEX", 0) == 0 || line.rfind("KILL", 0) == 0;
        if (!(tex ? Tex(line, out, err) : Alu(line, out, err))) return false;
    }
    return true;
}

// The block points into p, so p must outlive it and changes made through it land in p.
// startsWithAlu is a value taken now and does not follow later changes of the flags.
ScOptimizerArgs Args(Program& p, uint32_t passMask, int32_t hwLevel) {
    Fix(p);
    ScOptimizerArgs a{};
    a.passMask = passMask;
    a.hwLevel = hwLevel;
    a.texWords = p.tex;
    a.aluRecords = p.alu;
    a.texCount = &p.state.texCount;
    a.aluCount = &p.state.aluCount;
    a.texSwitchBits = p.state.texKindBits;
    a.aluSwitchBits = p.state.aluKindBits;
    a.programFlags = &p.state.programFlags;
    a.startsWithAlu = p.state.programFlags & kScFlagBeginsWithAlu;
    return a;
}

}  // namespace ps_hw_asm
