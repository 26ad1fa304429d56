/*
 * Turns hardware vertex instructions into text and runs compiled programs on the chip's
 * interpreter. The text doubles as the validity check: whatever does not decode leaves a '?' in
 * its line, and a program with such a line is refused before it is run. For that reason '?' must
 * not appear in the text of a valid instruction.
 */
#include "tests/support/vs_hw_sim.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "layer/shader/vertex/vs_hw_word.h"

namespace nivra_test {

namespace {

// Null leads to a '?' in the instruction's text, so giving an opcode a name here also makes
// VsProgramDecodes accept it.
const char* OpName(uint32_t op) {
    switch (op) {
    case 0: return "NOP";   case 2: return "MAD";   case 3: return "DOT";  case 4: return "MOV";
    case 5: return "LDA0";  case 6: return "FLR";   case 7: return "FRC";  case 8: return "MAX";
    case 9: return "MIN";   case 10: return "SGE";  case 11: return "SLT"; case 12: return "SGN";
    case 14: return "PROJ"; case 16: return "EXP";  case 17: return "EXPP"; case 18: return "LOG";
    case 19: return "LOGP"; case 20: return "RCP";  case 21: return "RSQ"; case 22: return "SINCOS";
    case 24: return "LIT";  case 26: return "MATL"; case 28: return "LOOP"; case 29: return "BRANCH";
    default: return nullptr;
    }
}

std::string Src(uint32_t w) {
    // Indexed by selector: 0-3 pick a lane, 4 and 5 the constants one and zero, and 6 and 7 print
    // the '?' that marks a bad word.
    static const char kSel[] = "xyzw10??";
    uint32_t file = VsSrcFile(w), idx = VsSrcIndex(w);
    char reg[32];
    switch (file) {
    case 0: std::snprintf(reg, sizeof reg, "-"); break;
    case 1: std::snprintf(reg, sizeof reg, "v%u", idx); break;
    case 2: std::snprintf(reg, sizeof reg, "r%u", idx); break;
    // One file holds both kinds: index 2 prints as i2, index 18 as b2.
    case 3: std::snprintf(reg, sizeof reg, idx >= 16 ? "b%u" : "i%u", idx >= 16 ? idx - 16 : idx); break;
    case 4: std::snprintf(reg, sizeof reg, idx == 0 ? "latch" : idx == 1 ? "k" : "s%u", idx); break;
    case 5: case 6: std::snprintf(reg, sizeof reg, "f%u", file); break;
    case 7: std::snprintf(reg, sizeof reg, "d%u", idx); break;
    // Files from 8 up are banks of 32 constants: file 9 with index 3 is c35.
    default: std::snprintf(reg, sizeof reg, "c%u", (file - 8) * 32 + idx); break;
    }
    std::string s = (w & 1) ? "-" : "";
    s += reg;
    s += '.';
    for (uint32_t l = 0; l < 4; ++l) s += kSel[VsSrcSel(w, l)];
    return s;
}

std::string Dst(uint32_t w3) {
    static const char kMask[] = "xyzw";
    char reg[16];
    uint32_t kind = VsDstKind(w3), idx = VsDstIndex(w3);
    // Formats without %u ignore the extra argument, so the fixed names can share the call.
    if (kind == 0) std::snprintf(reg, sizeof reg, idx == 1 ? "a0" : (w3 & kVsDstLatch) ? "latch" : "s%u", idx);
    else if (kind == 1) std::snprintf(reg, sizeof reg, "r%u", idx);
    else std::snprintf(reg, sizeof reg, "o%u", kind == 3 ? 0 : idx);
    std::string s = reg;
    if (kind == 2 && (w3 & kVsDstLatch)) s += "+latch";
    s += '.';
    for (uint32_t l = 0; l < 4; ++l)
        if ((w3 >> l) & 1) s += kMask[l];
    return s;
}

bool SelectorsOk(uint32_t w) {
    for (uint32_t l = 0; l < 4; ++l)
        if (VsSrcSel(w, l) > 5) return false;
    return true;
}

}  // namespace

std::string DisassembleVsInst(const ScVsHwInst& in) {
    uint32_t w3 = in.w[3];
    uint32_t op = VsOpcode(w3);
    const char* name = OpName(op);
    std::string s = name ? name : "?";
    // Words 1 and 2 hold distances here, not sources, so this form returns before the selector
    // check below. The saturate bit is shown as ".call".
    if (op == kVsOpBranch || op == kVsOpLoopStart) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "%s%s %s d1=%u d2=%u", s.c_str(), (w3 & kVsDstSaturate) ? ".call" : "",
                      Src(in.w[0]).c_str(), VsFlowDist(in.w[1]), VsFlowDist(in.w[2]));
        return buf;
    }
    if (w3 & kVsDstSaturate) s += "_SAT";
    if (op != kVsOpNop) {
        s += " " + Dst(w3);
        for (uint32_t i = 0; i < 3; ++i)
            if (VsSrcFile(in.w[i]) != 0 || (i == 2 && op == kVsOpMatrixLast)) s += ", " + Src(in.w[i]);
    }
    if (VsRelMode(w3)) {
        char buf[24];
        std::snprintf(buf, sizeof buf, " [rel %s.%c]", VsRelMode(w3) == 1 ? "a0" : "aL", "xyzw"[VsRelComp(w3)]);
        s += buf;
    }
    if (w3 & kVsDstReturn) s += " ret";
    // Checks all three words, even one whose file is 0 and which was not printed above.
    for (uint32_t i = 0; i < 3; ++i)
        if (!SelectorsOk(in.w[i]) && op != kVsOpBranch && op != kVsOpLoopStart) s += " ?sel";
    return s;
}

// The lower bound leaves room for the closing pair. When the count itself is out of range, bad is
// left as it was.
bool VsProgramDecodes(const ScVsProgram& p, std::string* bad) {
    if (p.inst_count < 2 || p.inst_count > kVsProgramSlots) return false;
    for (uint32_t i = 0; i < p.inst_count; ++i) {
        std::string line = DisassembleVsInst(p.inst[i]);
        if (line.find('?') != std::string::npos) {
            if (bad) *bad = std::to_string(i) + ": " + line;
            return false;
        }
    }
    return true;
}

std::string DisassembleVsProgram(const ScVsProgram& p) {
    std::string s;
    // The second bound keeps the loop inside the slots even when inst_count is too large.
    for (uint32_t i = 0; i < p.inst_count && i < kVsProgramSlots; ++i) {
        char head[16];
        std::snprintf(head, sizeof head, "%3u  ", i);
        s += head + DisassembleVsInst(p.inst[i]) + (i + 2 == p.inst_count ? "   <- closing pair\n" : "\n");
    }
    return s;
}

// When the program does not decode, the machine is left untouched.
bool RunVsProgram(const ScVsProgram& program, VsMachine* m) {
    if (!VsProgramDecodes(program)) return false;
    vs_hw_interp::Program p;
    static_assert(sizeof(ScVsHwInst) == 16, "four words an instruction");
    p.words = reinterpret_cast<const uint32_t*>(program.inst);
    p.count = program.inst_count;
    // The main part ends with the second instruction of the closing pair, capped at the last
    // instruction: a body of 5 gives 6, both with 7 instructions and with 10. The decode check
    // above guarantees at least two, so the subtraction cannot wrap.
    p.last = program.body_length + 1 < program.inst_count ? program.body_length + 1 : program.inst_count - 1;
    return vs_hw_interp::Run(p, m);
}

}  // namespace nivra_test
