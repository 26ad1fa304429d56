#include "tests/support/vs_hw_sim.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "layer/shader/vertex/vs_hw_word.h"

namespace nivra_test {

namespace {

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
    static const char kSel[] = "xyzw10??";
    uint32_t file = VsSrcFile(w), idx = VsSrcIndex(w);
    char reg[32];
    switch (file) {
    case 0: std::snprintf(reg, sizeof reg, "-"); break;
    case 1: std::snprintf(reg, sizeof reg, "v%u", idx); break;
    case 2: std::snprintf(reg, sizeof reg, "r%u", idx); break;
    case 3: std::snprintf(reg, sizeof reg, idx >= 16 ? "b%u" : "i%u", idx >= 16 ? idx - 16 : idx); break;
    case 4: std::snprintf(reg, sizeof reg, idx == 0 ? "latch" : idx == 1 ? "k" : "s%u", idx); break;
    case 5: case 6: std::snprintf(reg, sizeof reg, "f%u", file); break;
    case 7: std::snprintf(reg, sizeof reg, "d%u", idx); break;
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
    for (uint32_t i = 0; i < 3; ++i)
        if (!SelectorsOk(in.w[i]) && op != kVsOpBranch && op != kVsOpLoopStart) s += " ?sel";
    return s;
}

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
    for (uint32_t i = 0; i < p.inst_count && i < kVsProgramSlots; ++i) {
        char head[16];
        std::snprintf(head, sizeof head, "%3u  ", i);
        s += head + DisassembleVsInst(p.inst[i]) + (i + 2 == p.inst_count ? "   <- closing pair\n" : "\n");
    }
    return s;
}

// ---- shared arithmetic ----
namespace {

// Where the instruction set leaves a result open, the choices of the
// reference interpreter (tests/support/vs_interpreter.h) hold here too.
float Floor(float x) { return std::fabs(x) < 16777216.0f ? std::floor(x) : x; }
float Frc(float x) { return x - Floor(x); }
float Rcp(float x) { return 1.0f / (x + std::copysign(1e-18f, x)); }
float Rsq(float x) {
    float a = std::fabs(x);
    return 1.0f / std::sqrt(a > 1e-18f ? a : 1e-18f);
}
float Log2(float x) { return std::log2(std::fabs(x)); }
float Exp2(float x) { return std::exp2(x); }
VsVec Expp(float x) {
    float f = Floor(x);
    return {{std::exp2(f), x - f, std::exp2(x), 1.0f}};
}
VsVec Logp(float x) {
    float a = std::fabs(x);
    uint32_t u;
    std::memcpy(&u, &a, 4);
    uint32_t m = (u & 0x007FFFFFu) | 0x3F800000u;
    float mant;
    std::memcpy(&mant, &m, 4);
    return {{float(int32_t(u >> 23) - 127), mant, std::log2(a), 1.0f}};
}
VsVec Lit(const VsVec& s) {
    float x = s.v[0], y = s.v[1], w = std::fmin(127.9961f, std::fmax(-127.9961f, s.v[3]));
    return {{1.0f, x > 0 ? x : 0.0f, x > 0 && y > 0 ? std::pow(y, w) : 0.0f, 1.0f}};
}
float Sgn(float x) { return x > 0.0f ? 1.0f : x < 0.0f ? -1.0f : 0.0f; }
float Sat(float x) { return x < 0.0f ? 0.0f : x > 1.0f ? 1.0f : (x != x ? 0.0f : x); }
float Dot4(const VsVec& a, const VsVec& b) {
    return (a.v[0] * b.v[0] + a.v[1] * b.v[1]) + (a.v[2] * b.v[2] + a.v[3] * b.v[3]);
}

// ---- hardware interpreter ----
struct Hw {
    const ScVsProgram& p;
    VsMachine* m;
    VsVec temps[32] = {};
    VsVec latch = {};
    int32_t a0[4] = {};
    int32_t aL = 0;

    VsVec Read(const ScVsHwInst& in, uint32_t word) {
        uint32_t w = in.w[word];
        uint32_t file = VsSrcFile(w), idx = VsSrcIndex(w);
        uint32_t w3 = in.w[3];
        VsVec reg = {};
        switch (file) {
        case 0: if (VsOpcode(w3) == kVsOpMatrixLast && word == 2) reg = latch; break;
        case 1: reg = m->inputs[idx & 15]; break;
        case 2: reg = temps[idx]; break;
        case 3:
            if (idx < 16) for (int l = 0; l < 4; ++l) reg.v[l] = static_cast<float>(m->ints[idx][l]);
            else for (int l = 0; l < 4; ++l) reg.v[l] = m->bools[idx - 16] ? 1.0f : 0.0f;
            break;
        case 4: if (idx == 0) reg = latch; break;
        case 7: reg = m->driver[idx]; break;
        case 5: case 6: break;
        default: {
            int32_t c = static_cast<int32_t>((file - 8) * 32 + idx);
            if (VsRelMode(w3) == 1) c += a0[VsRelComp(w3)];
            if (VsRelMode(w3) == 2) c += aL;
            reg = m->consts[c & 255];
        }
        }
        VsVec out;
        for (uint32_t l = 0; l < 4; ++l) {
            uint32_t s = VsSrcSel(w, l);
            // The literal selectors are not negated (DST and DPH rely on it).
            out.v[l] = s <= 3 ? ((w & 1) ? -reg.v[s] : reg.v[s]) : s == 4 ? 1.0f : 0.0f;
        }
        return out;
    }

    void Write(uint32_t w3, const VsVec& r) {
        uint32_t mask = VsDstMask(w3), kind = VsDstKind(w3), idx = VsDstIndex(w3);
        VsVec v = r;
        if (w3 & kVsDstSaturate)
            for (float& f : v.v) f = Sat(f);
        for (uint32_t l = 0; l < 4; ++l) {
            if (!((mask >> l) & 1)) continue;
            if (w3 & kVsDstLatch) latch.v[l] = v.v[l];
            if (kind == 1) temps[idx].v[l] = v.v[l];
            if (kind == 2 || kind == 3) {
                uint32_t o = kind == 3 ? 0 : idx;
                m->outputs[o].v[l] = v.v[l];
                m->written[o] |= 1u << l;
            }
            if (kind == 0 && idx == 1) a0[l] = static_cast<int32_t>(std::nearbyint(v.v[l]));
        }
    }

    static VsVec Splat(float f) { return {{f, f, f, f}}; }

    void Arith(const ScVsHwInst& in) {
        uint32_t op = VsOpcode(in.w[3]);
        VsVec a = Read(in, 0), b = Read(in, 1), c = Read(in, 2), r = {};
        switch (op) {
        case 2: for (int l = 0; l < 4; ++l) r.v[l] = a.v[l] * b.v[l] + c.v[l]; break;
        case 3: r = Splat(Dot4(a, b)); break;
        case 4: case 5: r = a; break;
        case 6: for (int l = 0; l < 4; ++l) r.v[l] = Floor(a.v[l]); break;
        case 7: for (int l = 0; l < 4; ++l) r.v[l] = Frc(a.v[l]); break;
        case 8: for (int l = 0; l < 4; ++l) r.v[l] = a.v[l] > b.v[l] ? a.v[l] : b.v[l]; break;
        case 9: for (int l = 0; l < 4; ++l) r.v[l] = a.v[l] < b.v[l] ? a.v[l] : b.v[l]; break;
        case 10: for (int l = 0; l < 4; ++l) r.v[l] = !(a.v[l] < b.v[l]) ? 1.0f : 0.0f; break;
        case 11: for (int l = 0; l < 4; ++l) r.v[l] = a.v[l] < b.v[l] ? 1.0f : 0.0f; break;
        case 12: for (int l = 0; l < 4; ++l) r.v[l] = Sgn(a.v[l]); break;
        case 14: for (int l = 0; l < 4; ++l) r.v[l] = a.v[l] * b.v[l]; break;
        case 16: r = Splat(Exp2(a.v[0])); break;
        case 17: r = Expp(a.v[0]); break;
        case 18: r = Splat(Log2(a.v[0])); break;
        case 19: r = Logp(a.v[0]); break;
        case 20: r = Splat(Rcp(a.v[0])); break;
        case 21: r = Splat(Rsq(a.v[0])); break;
        case 22: {
            float ang = a.v[0] * 6.28318530717958647692f;
            r = {{std::cos(ang), std::sin(ang), 0.0f, 0.0f}};
            break;
        }
        case 24: r = Lit(a); break;
        case 26: {
            uint32_t mask = VsDstMask(in.w[3]);
            uint32_t top = mask & 8 ? 3 : mask & 4 ? 2 : mask & 2 ? 1 : 0;
            r = c;
            r.v[top] = Dot4(a, b);
            break;
        }
        default: return;
        }
        Write(in.w[3], r);
    }

    bool Condition(const ScVsHwInst& in) { return Read(in, 0).v[0] != 0.0f; }

    bool Run() {
        struct Loop { uint32_t start, end, left; int32_t step; };
        Loop loops[32];
        uint32_t depth = 0, calls[32], call_depth = 0;
        uint32_t pc = 0, steps = 0;
        uint32_t stop = p.body_length + 1;
        while (pc < p.inst_count) {
            while (depth && pc == loops[depth - 1].end) {
                Loop& l = loops[depth - 1];
                if (--l.left > 0) {
                    aL += l.step;
                    pc = l.start;
                    break;
                }
                --depth;
            }
            if (++steps > 100000) return false;
            const ScVsHwInst& in = p.inst[pc];
            uint32_t op = VsOpcode(in.w[3]);
            uint32_t next = pc + 1;
            if (op == kVsOpBranch) {
                bool cond = Condition(in);
                if (in.w[3] & kVsDstSaturate) {
                    if (cond) {
                        if (call_depth == 32) return false;
                        calls[call_depth++] = pc + 1;
                        next = pc + VsFlowDist(in.w[1]);
                    }
                } else if (VsSrcFile(in.w[2]) == kVsFileFlowB) {
                    if (!cond) next = pc + VsFlowDist(in.w[2]);
                } else {
                    next = pc + VsFlowDist(in.w[1]);
                }
            } else if (op == kVsOpLoopStart) {
                VsVec v = Read(in, 0);
                int32_t count = static_cast<int32_t>(v.v[0]);
                uint32_t end = pc + VsFlowDist(in.w[2]) + 1;
                if (count <= 0) {
                    next = end;
                } else {
                    if (depth == 32) return false;
                    loops[depth++] = {pc + 1, end, static_cast<uint32_t>(count), static_cast<int32_t>(v.v[2])};
                    aL = static_cast<int32_t>(v.v[1]);
                }
            } else if (OpName(op) == nullptr) {
                return false;
            } else {
                Arith(in);
            }
            if ((in.w[3] & kVsDstReturn) && call_depth) next = calls[--call_depth];
            if (pc == stop) return true;
            pc = next;
        }
        return true;
    }
};

}  // namespace

bool RunVsProgram(const ScVsProgram& program, VsMachine* m) {
    if (!VsProgramDecodes(program)) return false;
    Hw hw{program, m};
    return hw.Run();
}

}  // namespace nivra_test
