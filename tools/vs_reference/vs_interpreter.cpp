// Reference interpreter of vertex-shader arithmetic.
#include "tools/vs_reference/vs_interpreter.h"

#include <cmath>
#include <cstring>
#include <map>
#include <vector>

namespace vsref {
namespace {

// Version tokens compare as plain numbers, so 0xFFFE0101 is below kVs20 and a test with >= covers
// all later models.
constexpr uint32_t kVs20 = 0xFFFE0200, kVs30 = 0xFFFE0300;

uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}
float Float(uint32_t u) {
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

// The register type is split over the token: its low three bits sit at bit 28, its high two at bit
// 11. Type 19 is thus stored as 3 and 2. Types 11 to 13 are further constant banks and fold into
// type 2.
uint32_t Type(uint32_t t) {
    const uint32_t v = (((t >> 11) & 3) << 3) | ((t >> 28) & 7);
    return v == 11 || v == 12 || v == 13 ? 2 : v;
}
// Each further constant bank continues the numbering 2048 higher, so register 5 of type 12 is
// constant 4101. Use it together with Type, which hides the bank.
uint32_t Number(uint32_t t) {
    const uint32_t v = (((t >> 11) & 3) << 3) | ((t >> 28) & 7);
    const uint32_t n = t & 0x7FF;
    return v == 11 ? n + 2048 : v == 12 ? n + 4096 : v == 13 ? n + 6144 : n;
}

// Counts the instruction token itself too. Zero means the opcode is unknown, and Build then
// refuses the stream.
int Length(const uint32_t* p, uint32_t version) {
    const uint32_t op = p[0] & 0xFFFF;
    // A comment block carries its own length in bits 16 to 30, whatever the version.
    if (op == 0xFFFE) return int((p[0] >> 16) & 0x7FFF) + 1;
    if (op == 0xFFFF) return 1;
    // From 2.0 on the token states how many tokens follow it; older streams need the table below,
    // where opcode 4 gives 5 for itself, a destination and three sources.
    if (version >= kVs20) return int((p[0] >> 24) & 0xF) + 1;
    switch (op) {
    case 0: return 1;
    case 31: return 3;
    case 1: case 6: case 7: case 14: case 15: case 16: case 19: case 78: case 79: case 101: case 103: return 3;
    case 2: case 3: case 5: case 8: case 9: case 10: case 11: case 12: case 13: case 17: case 20: case 21:
    case 22: case 23: case 24: case 102: case 104: case 107: return 4;
    case 4: return 5;
    default: return 0;
    }
}

// Min and Max return the second operand when either one is NaN, as minps and maxps do: Min(NaN, 1)
// is 1, but Min(1, NaN) is NaN. Operand order therefore matters to callers.
float Min(float a, float b) { return a < b ? a : b; }
float Max(float a, float b) { return a > b ? a : b; }

struct Machine {
    State* s;
    uint32_t version;

    // `loop`: the index is aL (constants wrap at 8192 registers), else a0
    // (256 registers); indexed inputs and temporaries wrap in their bank.
    float* Reg(uint32_t type, uint32_t n, int rel, bool loop = false) {
        // The sum is unsigned, so a negative index wraps and the masks bring it into the bank: n =
        // 2 with rel = -3 gives temporary 31.
        const uint32_t i = n + uint32_t(rel);
        switch (type) {
        case 0: return rel ? s->r[i & 31].v : n < 32 ? s->r[n].v : nullptr;
        case 1: return rel ? s->in[i & 15].v : n < 16 ? s->in[n].v : nullptr;
        // With a0, c250 indexed by 10 reads constant 4; with aL it reads constant 260.
        case 2: return s->c[i & (loop || !rel ? 8191 : 255)].v;
        case 4: return n == 0 ? s->pos.v : n == 1 ? s->fog.v : n == 2 ? s->pts.v : nullptr;
        case 5: return n < 4 ? s->color[n].v : nullptr;
        // An index past the twelve outputs is not wrapped but yields null, which makes Run refuse
        // the stream.
        case 6: return rel ? (i < 12 ? s->out[i].v : nullptr) : n < 12 ? s->out[n].v : nullptr;
        default: return nullptr;
        }
    }
};

}  // namespace

float Floor(float x) {
    // From 2^24 on every float is already a whole number. The negated test also lets NaN and
    // infinity through unchanged.
    if (!(std::fabs(x) < 16777216.0f)) return x;
    return std::floor(x);
}

// Inputs, the position and the first eight outputs start as (0, 0, 0, 1); everything else starts
// as zero.
void Reset(State* s) {
    std::memset(s, 0, sizeof(*s));
    for (auto& v : s->in) v.v[3] = 1.0f;
    s->pos.v[3] = 1.0f;
    for (int n = 0; n < 8; ++n) s->out[n].v[3] = 1.0f;
}

namespace {

// Flow-control structure of a stream: for each opening token the index of
// its ELSE and its closing token, for each LABEL its body.
struct Flow {
    std::vector<const uint32_t*> at;  // instruction starts, END last
    std::vector<size_t> partner;      // IF -> ELSE or ENDIF, ELSE -> ENDIF, LOOP/REP <-> END*, BREAK -> loop end
    std::map<uint32_t, size_t> labels;
    // Succeeds only on reaching END with no IF or loop left open. Each recorded instruction lies
    // wholly inside the stream by its length.
    bool Build(const uint32_t* p, const uint32_t* end, uint32_t version) {
        std::vector<size_t> ifs, loops;
        for (;;) {
            if (p >= end) return false;
            const uint32_t op = p[0] & 0xFFFF;
            const int len = Length(p, version);
            if (len <= 0 || p + len > end) return false;
            // Comments and no-ops get no index, so Run never meets them.
            if (op == 0xFFFE || op == 0) {
                p += len;
                continue;
            }
            const size_t i = at.size();
            at.push_back(p);
            partner.push_back(0);
            if (op == 0xFFFF) return ifs.empty() && loops.empty();
            switch (op) {
            case 40: case 41: ifs.push_back(i); break;
            // ELSE takes the place of its IF on the stack, so ENDIF then fills in the partner of
            // ELSE. Jumping to partner + 1 therefore enters the ELSE body from a false IF, and
            // passes ENDIF from the end of a true branch.
            case 42: if (ifs.empty()) return false; partner[ifs.back()] = i; ifs.back() = i; break;
            case 43: if (ifs.empty()) return false; partner[ifs.back()] = i; ifs.pop_back(); break;
            case 27: case 38: loops.push_back(i); break;
            case 29: case 39:
                if (loops.empty()) return false;
                partner[loops.back()] = i;
                partner[i] = loops.back();
                loops.pop_back();
                break;
            // The closing token has not been reached yet, so this holds the index of the opening
            // one. Run does not read it; it leaves a loop through its frame.
            case 44: case 45: case 96: if (loops.empty()) return false; partner[i] = loops.back(); break;
            // Points at the instruction after the label. If a label number occurs twice, the later
            // one wins.
            case 30: labels[Number(p[1])] = i + 1; break;
            default: break;
            }
            p += len;
        }
    }
};

// With a NaN operand every code except 5 is false. The predicate compare in Run treats NaN
// differently, so the two cannot be merged.
bool Compare(uint32_t code, float x, float y) {
    switch (code) {
    case 1: return x > y;
    case 2: return x == y;
    case 3: return x >= y;
    case 4: return x < y;
    case 5: return x != y;
    case 6: return x <= y;
    default: return false;
    }
}

}  // namespace

// Works directly on *s, so the state may already be changed when a later instruction makes it
// return false.
bool Run(const uint32_t* tokens, size_t count, State* s) {
    if (count == 0) return false;
    Machine m{s, tokens[0]};
    const uint32_t version = tokens[0];
    const uint32_t* end = tokens + count;
    Flow flow;
    if (!flow.Build(tokens + 1, end, version)) return false;
    // One active loop: top is its first body instruction, end its closing token and left the
    // passes still due, counting the current one. saved_al brings back the outer loop's aL; REP
    // loops leave aL alone.
    struct Frame {
        size_t top, end;
        int32_t left, step, saved_al;
        bool rep;
    };
    std::vector<Frame> loops;
    std::vector<size_t> calls;
    // The x selection of a compare operand at *q (with its address token).
    auto component = [&](const uint32_t*& q, float* out) -> bool {
        // q is a reference and moves past the operand and its address token, so a second call
        // reads the next operand.
        const uint32_t t = *q++;
        int rel = 0;
        bool loop = false;
        if (t & 0x2000) {
            const uint32_t rt = *q++;
            loop = Type(rt) == 15;
            // aL is kept in bytes, 64 per register, while a0 already is a register index.
            rel = loop ? s->aL / 64 : s->a0[(rt >> 16) & 3];
        }
        const float* r = m.Reg(Type(t), Number(t), rel, loop);
        if (!r) return false;
        float v = r[(t >> 16) & 3];
        const uint32_t mod = (t >> 24) & 0xF;
        // Absolute value comes before negation, so modifier 0xC gives -|v|.
        if (mod == 0xB || mod == 0xC) v = std::fabs(v);
        if (mod == 1 || mod == 0xC) v = -v;
        *out = v;
        return true;
    };
    auto predicate = [&](uint32_t t) {
        bool on = s->p0[(t >> 16) & 3] != 0;
        return ((t >> 24) & 0xF) == 13 ? !on : on;
    };
    auto boolean = [&](uint32_t t) {
        if (Type(t) == 19) return predicate(t);
        const bool on = s->b[Number(t) & 15] != 0;
        return ((t >> 24) & 0xF) == 13 ? !on : on;
    };
    auto leave = [&](size_t* pc) {
        // Copied, not referenced, because pop_back destroys the frame while its fields are still
        // needed.
        const Frame f = loops.back();
        loops.pop_back();
        if (!f.rep) s->aL = f.saved_al;
        *pc = f.end + 1;
    };
    size_t steps = 0;
    for (size_t pc = 0; pc < flow.at.size();) {
        // Bounds streams that would run on endlessly, such as a label that keeps calling back
        // through huge loops.
        if (++steps > 10000000) return false;
        const uint32_t* p = flow.at[pc];
        const uint32_t op = p[0] & 0xFFFF;
        if (op == 0xFFFF) break;
        switch (op) {
        case 31: case 30: ++pc; continue;
        // The definition takes effect when execution reaches it and overwrites the value the
        // caller put in that constant.
        case 81: {
            float v[4];
            std::memcpy(v, p + 2, 16);
            for (int c = 0; c < 4; ++c) s->c[Number(p[1]) & 8191].v[c] = v[c];
            ++pc;
            continue;
        }
        case 48:
            for (int c = 0; c < 4; ++c) s->ic[Number(p[1]) & 15][c] = int32_t(p[2 + c]);
            ++pc;
            continue;
        case 47: s->b[Number(p[1]) & 15] = p[2] != 0; ++pc; continue;
        case 27: case 38: {
            // LOOP names aL first, so its integer constant is the second operand; REP has only the
            // constant.
            const int32_t* ic = s->ic[Number(op == 27 ? p[2] : p[1]) & 15];
            Frame f{pc + 1, flow.partner[pc], ic[0], ic[2], s->aL, op == 38};
            // A count of zero or less skips the body before aL is touched.
            if (ic[0] <= 0) {
                pc = f.end + 1;
                continue;
            }
            if (op == 27) s->aL = ic[1] * 64;
            loops.push_back(f);
            ++pc;
            continue;
        }
        case 29: case 39: {
            Frame& f = loops.back();
            // aL advances before the count is tested. With count 3, start 2 and step 1 the body
            // sees aL as 128, 192 and 256; leaving then restores the saved value.
            if (!f.rep) s->aL += f.step * 64;
            if (--f.left > 0) {
                pc = f.top;
            } else {
                leave(&pc);
            }
            continue;
        }
        case 44: leave(&pc); continue;
        case 45: case 41: {
            float x = 0, y = 0;
            const uint32_t* q = p + 1;
            if (!component(q, &x) || !component(q, &y)) return false;
            const bool t = Compare((p[0] >> 16) & 7, x, y);
            if (op == 45) {
                if (t) leave(&pc);
                else ++pc;
            } else {
                pc = t ? pc + 1 : flow.partner[pc] + 1;
            }
            continue;
        }
        case 96: if (predicate(p[1])) leave(&pc); else ++pc; continue;
        case 40: pc = boolean(p[1]) ? pc + 1 : flow.partner[pc] + 1; continue;
        case 42: pc = flow.partner[pc] + 1; continue;
        case 43: ++pc; continue;
        case 25: case 26: {
            if (op == 26 && !boolean(p[2])) {
                ++pc;
                continue;
            }
            const auto l = flow.labels.find(Number(p[1]));
            // An unknown label, or a call when 16 are already pending, refuses the stream.
            if (l == flow.labels.end() || calls.size() >= 16) return false;
            calls.push_back(pc + 1);
            pc = l->second;
            continue;
        }
        case 28:
            // A return outside any call ends the shader normally.
            if (calls.empty()) return true;
            pc = calls.back();
            calls.pop_back();
            continue;
        default: break;
        }
        // Advanced before the arithmetic so that the predicate compare, which continues the loop
        // early, does not repeat itself.
        ++pc;
        const uint32_t* q = p + 1;
        const uint32_t dt = *q++;
        int drel = 0;
        if (dt & 0x2000) {
            const uint32_t rt = version >= kVs20 ? *q++ : 0;
            drel = Type(rt) == 15 ? s->aL / 64 : s->a0[(rt >> 16) & 3];
        }
        bool predicated = (p[0] >> 28) & 1;
        uint32_t pt = 0;
        // The predicate token lies between the destination and the sources, so it must be consumed
        // before any source is read.
        if (predicated) pt = *q++;
        auto source = [&](Vec4* out) -> bool {
            const uint32_t t = *q++;
            int rel = 0;
            bool loop = false;
            if (t & 0x2000) {
                if (version < kVs20) {
                    // Older streams have no address token, and the index is a0.x.
                    rel = s->a0[0];
                } else {
                    const uint32_t rt = *q++;
                    loop = Type(rt) == 15;
                    rel = loop ? s->aL / 64 : s->a0[(rt >> 16) & 3];
                }
            }
            const float* r = Type(t) == 3 ? nullptr : m.Reg(Type(t), Number(t), rel, loop);
            float tmp[4];
            if (Type(t) == 7) {
                for (int c = 0; c < 4; ++c) tmp[c] = float(s->ic[Number(t) & 15][c]);
                r = tmp;
            }
            if (!r) return false;
            const uint32_t swz = (t >> 16) & 0xFF, mod = (t >> 24) & 0xF;
            // Two swizzle bits per component, x lowest: 0xE4 is the identity and 0xFF spreads w
            // over all four.
            for (int c = 0; c < 4; ++c) {
                float v = r[(swz >> (2 * c)) & 3];
                if (mod == 0xB || mod == 0xC) v = std::fabs(v);
                if (mod == 1 || mod == 0xC) v = -v;
                out->v[c] = v;
            }
            return true;
        };
        Vec4 a = {}, b = {}, c = {};
        // Results gather here and are stored only after all sources are read, so a destination may
        // also be a source.
        float res[4] = {0, 0, 0, 0};
        auto dot = [](const Vec4& x, const Vec4& y, int n) {
            // The grouping is part of the result, since float addition is not associative: three
            // components give z + (x + y), four give (x + y) + (z + w).
            float t = (x.v[0] * y.v[0] + x.v[1] * y.v[1]);
            if (n == 3) return x.v[2] * y.v[2] + t;
            return t + (x.v[2] * y.v[2] + x.v[3] * y.v[3]);
        };
        // max(|x|, 1e-18) as maxps takes it: a NaN input gives 1e-18.
        auto rsq = [](float x) { return 1.0f / std::sqrt(Max(std::fabs(x), 1e-18f)); };
        uint32_t mask = (dt >> 16) & 0xF;
        bool address = Type(dt) == 3;
        bool ok = true;
        // Each case computes its result even if a source failed; the values are dropped by the
        // test of ok after the switch.
        switch (op) {
        case 1: case 46:
            ok = source(&a);
            for (int k = 0; k < 4; ++k) res[k] = a.v[k];
            break;
        case 2: case 3:
            ok = source(&a) && source(&b);
            for (int k = 0; k < 4; ++k) res[k] = op == 2 ? a.v[k] + b.v[k] : a.v[k] - b.v[k];
            break;
        case 4:
            ok = source(&a) && source(&b) && source(&c);
            for (int k = 0; k < 4; ++k) res[k] = a.v[k] * b.v[k] + c.v[k];
            break;
        case 5:
            ok = source(&a) && source(&b);
            for (int k = 0; k < 4; ++k) res[k] = a.v[k] * b.v[k];
            break;
        case 6: {
            ok = source(&a);
            const float x = a.v[3];
            // The tiny bias, carrying the sign of x, keeps the divisor from being zero: 0 gives
            // about 1e18 and -0 about -1e18. For ordinary values it vanishes in rounding.
            const float r = 1.0f / (x + std::copysign(1e-18f, x));
            for (float& v : res) v = r;
            break;
        }
        case 7:
            // rsq of 0 is +infinity.
            ok = source(&a);
            for (float& v : res) v = a.v[3] == 0.0f ? INFINITY : rsq(a.v[3]);
            break;
        case 8: case 9:
            ok = source(&a) && source(&b);
            for (float& v : res) v = dot(a, b, op == 8 ? 3 : 4);
            break;
        case 10: case 11:
            ok = source(&a) && source(&b);
            for (int k = 0; k < 4; ++k) res[k] = op == 10 ? Min(a.v[k], b.v[k]) : Max(a.v[k], b.v[k]);
            break;
        case 12: case 13: case 107:
            ok = source(&a) && source(&b);
            // Opcode 13 is the negation of less-than, so a NaN operand gives 1 there and 0 for the
            // other two.
            for (int k = 0; k < 4; ++k) res[k] = (op == 13 ? !(a.v[k] < b.v[k]) : a.v[k] < b.v[k]) ? 1.0f : 0.0f;
            break;
        case 14:
            ok = source(&a);
            for (float& v : res) v = std::exp2(a.v[3]);
            break;
        case 15:
            ok = source(&a);
            for (float& v : res) v = std::log2(std::fabs(a.v[3]));
            break;
        case 16: {
            ok = source(&a);
            // The exponent is clamped before use; a NaN exponent becomes the lower bound, because
            // Max returns its second operand.
            const float x = a.v[0], y = a.v[1], w = Min(Max(a.v[3], -127.9961f), 127.9961f);
            res[0] = 1.0f;
            res[1] = x > 0 ? x : 0.0f;
            res[2] = x > 0 && y > 0 ? std::pow(y, w) : 0.0f;
            res[3] = 1.0f;
            break;
        }
        case 17:
            ok = source(&a) && source(&b);
            res[0] = 1.0f;
            res[1] = a.v[1] * b.v[1];
            res[2] = a.v[2];
            res[3] = b.v[3];
            break;
        case 18:
            ok = source(&a) && source(&b) && source(&c);
            for (int k = 0; k < 4; ++k) res[k] = (b.v[k] - c.v[k]) * a.v[k] + c.v[k];
            break;
        case 19:
            ok = source(&a);
            // The result is not negative for negative input either: -1.25 gives -1.25 + 2 = 0.75.
            for (int k = 0; k < 4; ++k) res[k] = a.v[k] - Floor(a.v[k]);
            break;
        case 20: case 21: case 22: case 23: case 24: {
            ok = source(&a);
            const uint32_t t = *q;
            // Opcode 20 is four rows of four components, 21 three of four, 22 four of three, 23
            // three of three and 24 two of three.
            const int rows = op == 20 || op == 22 ? 4 : op == 24 ? 2 : 3, n = op <= 21 ? 4 : 3;
            for (int row = 0; row < rows && ok; ++row) {
                const uint32_t* saved = q;
                // Rows are consecutive registers, so adding the row to the token raises its
                // register number. q is pointed at this copy, with the address token behind it,
                // and then put back so that each row starts from the same operand.
                uint32_t copy[2] = {t + uint32_t(row), saved[1]};
                const uint32_t* keep = q;
                q = copy;
                ok = source(&b);
                q = keep;
                res[row] = dot(a, b, n);
            }
            // The matrix operand is stepped over once, with its address token if it has one.
            q += (t & 0x2000) && version >= kVs20 ? 2 : 1;
            mask &= (1u << rows) - 1;  // one component per row
            break;
        }
        case 32:
            ok = source(&a) && source(&b);
            for (float& v : res) v = std::pow(std::fabs(a.v[3]), b.v[3]);
            break;
        case 33:
            ok = source(&a) && source(&b);
            res[0] = a.v[1] * b.v[2] - a.v[2] * b.v[1];
            res[1] = a.v[2] * b.v[0] - a.v[0] * b.v[2];
            res[2] = a.v[0] * b.v[1] - a.v[1] * b.v[0];
            mask &= 7;
            break;
        case 34:
            ok = source(&a) && source(&b) && source(&c);
            for (int k = 0; k < 4; ++k) res[k] = a.v[k] != 0 ? std::copysign(1.0f, a.v[k]) : 0.0f;
            break;
        case 35:
            ok = source(&a);
            for (int k = 0; k < 4; ++k) res[k] = std::fabs(a.v[k]);
            break;
        case 36: {
            ok = source(&a);
            // Only x, y and z enter the length, but w is scaled as well. A zero vector stays zero,
            // because rsq then gives a finite 1e9.
            const float r = rsq(a.v[2] * a.v[2] + (a.v[0] * a.v[0] + a.v[1] * a.v[1]));
            for (int k = 0; k < 4; ++k) res[k] = a.v[k] * r;
            break;
        }
        case 37:
            ok = source(&a);
            // Before 3.0 the instruction has two more sources; they are read and must be valid but
            // do not affect the result.
            if (version < kVs30) ok = ok && source(&b) && source(&c);
            res[0] = std::cos(a.v[3]);
            res[1] = std::sin(a.v[3]);
            mask &= 3;
            break;
        case 78:
            ok = source(&a);
            if (version >= kVs20) {
                for (float& v : res) v = std::exp2(a.v[3]);
            } else {
                // The older form splits the exponent: w = 2.5 gives x = 4, y = 0.5 and z = 2^2.5,
                // about 5.66.
                const float f = Floor(a.v[3]);
                res[0] = std::exp2(f);
                res[1] = a.v[3] - f;
                res[2] = std::exp2(a.v[3]);
                res[3] = 1.0f;
            }
            break;
        case 79: {
            ok = source(&a);
            const float x = std::fabs(a.v[3]);
            if (version >= kVs20) {
                for (float& v : res) v = std::log2(x);
            } else {
                // Takes the float apart: for 10 the exponent is 3 and the mantissa 1.25. For 0
                // they are -127 and 1, with z at minus infinity.
                const uint32_t u = Bits(x);
                res[0] = float(int32_t(u >> 23) - 127);
                res[1] = Float((u & 0x007FFFFF) | 0x3F800000);
                res[2] = std::log2(x);
                res[3] = 1.0f;
            }
            break;
        }
        case 94: {
            ok = source(&a) && source(&b);
            const uint32_t cmp = (p[0] >> 16) & 7;
            for (int k = 0; k < 4; ++k) {
                const float x = a.v[k], y = b.v[k];
                bool t = false;
                // Codes 1, 3 and 5 are written as negations, so a NaN operand makes them true and
                // the other three false.
                switch (cmp) {
                case 1: t = !(x <= y); break;
                case 2: t = x == y; break;
                case 3: t = !(x < y); break;
                case 4: t = x < y; break;
                case 5: t = !(x == y); break;
                case 6: t = x <= y; break;
                default: return false;
                }
                if (mask & (1u << k)) s->p0[k] = t ? 0xFFFFFFFF : 0;
            }
            continue;
        }
        case 101: case 103:
            ok = source(&a);
            for (int k = 0; k < 4; ++k) res[k] = Floor(a.v[k]);
            // Opcode 101 writes a0 whatever its destination type. Its value is already whole, so
            // the rounding further down does not change it: 2.7 becomes 2, and Floor(2.5) is 2
            // again.
            address = address || op == 101;
            break;
        case 102:
            ok = source(&a) && source(&b);
            for (float& v : res) v = b.v[3] + ((a.v[0] * b.v[0] + a.v[1] * b.v[1]) + a.v[2] * b.v[2]);
            break;
        case 104: {
            ok = source(&a);
            const uint32_t raw = *q++;
            // The write mask is rebuilt from the operand token, not from the destination. Each
            // byte serves one component: 0x12 gives -z, 4 gives zero, 5 gives one, and a selector
            // above 5 leaves the component unwritten.
            mask = 0;
            for (int k = 0; k < 4; ++k) {
                const uint32_t byte = (raw >> (8 * k)) & 0xFF, sel = byte & 0xF;
                const bool neg = byte & 0x10;
                if (sel <= 3) res[k] = neg ? -a.v[sel] : a.v[sel];
                else if (sel == 4) res[k] = 0.0f;
                else if (sel == 5) res[k] = neg ? -1.0f : 1.0f;
                else continue;
                mask |= 1u << k;
            }
            break;
        }
        default: return false;
        }
        if (!ok) return false;
        const bool saturate = ((dt >> 20) & 0xF) == 1;
        // NaN saturates to 0, since Max returns its second operand.
        if (saturate)
            for (float& v : res) v = Min(Max(v, 0.0f), 1.0f);
        if (address) {
            for (int k = 0; k < 4; ++k)
                if (mask & (1u << k)) {
                    // From 2.0 on the value is rounded to nearest with halves going up: 1.5 gives
                    // 2 and -1.5 gives -1. Older versions round down, so 1.7 gives 1.
                    const float f = version >= kVs20 ? Floor(res[k] + 0.5f) : Floor(res[k]);
                    // NaN and values outside the int32 range become INT32_MIN, as the SSE
                    // conversion gives; a plain cast would be undefined for them.
                    s->a0[k] = std::fabs(f) < 2147483648.0f ? int32_t(f) : INT32_MIN;
                }
        } else {
            float* d = m.Reg(Type(dt), Number(dt), drel);
            if (!d) return false;
            for (int k = 0; k < 4; ++k) {
                if (!(mask & (1u << k))) continue;
                if (predicated) {
                    // Each written component tests the p0 component its own two swizzle bits
                    // select, so one instruction may store some components and keep others.
                    const uint32_t sel = (pt >> (16 + 2 * k)) & 3;
                    bool on = s->p0[sel] != 0;
                    if (((pt >> 24) & 0xF) == 0xD) on = !on;
                    if (!on) continue;
                }
                d[k] = res[k];
            }
        }
    }
    return true;
}

}  // namespace vsref
