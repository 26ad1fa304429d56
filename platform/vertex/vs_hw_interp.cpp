// The interpreter of hardware vertex programs (see vs_hw_interp.h).
#include "platform/vertex/vs_hw_interp.h"

#include <cmath>
#include <cstring>

namespace vs_hw_interp {

namespace {

// Fields of the words.
uint32_t SrcFile(uint32_t w) { return (w >> 19) & 0xF; }
uint32_t SrcIndex(uint32_t w) { return (w >> 14) & 0x1F; }
// Three bits a lane, with lane 0 in bits 11-13 and lane 3 in bits 2-4.
uint32_t SrcSel(uint32_t w, uint32_t lane) { return (w >> (11 - 3 * lane)) & 7; }
uint32_t Opcode(uint32_t w3) { return (w3 >> 17) & 0x1F; }
uint32_t DstMask(uint32_t w3) { return w3 & 0xF; }
uint32_t DstIndex(uint32_t w3) { return (w3 >> 4) & 0xF; }
// 0 is the address register (index 1 only), 1 a temporary, 2 the output of the given index, 3
// output 0 whatever the index.
uint32_t DstKind(uint32_t w3) { return (w3 >> 8) & 3; }
uint32_t RelComp(uint32_t w3) { return (w3 >> 24) & 3; }
uint32_t RelMode(uint32_t w3) { return (w3 >> 26) & 3; }
// An unsigned distance in instructions, so branches and calls only go forward; a target past the
// end simply ends the run.
uint32_t FlowDist(uint32_t w) { return (w >> 10) & 0x1FF; }
// On a branch the kSaturate bit has another meaning: it marks a call.
constexpr uint32_t kLatch = 1u << 11, kSaturate = 1u << 14, kReturn = 1u << 23;
constexpr uint32_t kFileFlowB = 6;
constexpr uint32_t kOpMatrixLast = 26, kOpLoop = 28, kOpBranch = 29;
// Bounds the instructions of one run, flow control included, since nested loops of up to 65535
// passes each could otherwise go on almost without end.
constexpr uint32_t kStepBound = 100000;
constexpr uint32_t kNesting = 32;

bool Known(uint32_t op) {
    switch (op) {
    case 0: case 2: case 3: case 4: case 5: case 6: case 7: case 8: case 9: case 10: case 11: case 12: case 14:
    case 16: case 17: case 18: case 19: case 20: case 21: case 22: case 24: case 26: case kOpLoop: case kOpBranch:
        return true;
    default: return false;
    }
}

// Where the instruction set leaves a result open, Direct3D 9's reference
// arithmetic decides.
float Floor(float x) { return std::fabs(x) < 16777216.0f ? std::floor(x) : x; }
float Frc(float x) { return x - Floor(x); }
// The tiny offset carries the sign of x, so 0 gives 1e18 and -0 gives -1e18 instead of infinities;
// for ordinary values it vanishes in rounding.
float Rcp(float x) { return 1.0f / (x + std::copysign(1e-18f, x)); }
// The lower limit makes zero give about 1e9; NaN fails the comparison and ends there too.
float Rsq(float x) {
    const float a = std::fabs(x);
    return 1.0f / std::sqrt(a > 1e-18f ? a : 1e-18f);
}
// For 2.5 the lanes are 4, 0.5, about 5.657 and 1.
Vec Expp(float x) {
    const float f = Floor(x);
    return {{std::exp2(f), x - f, std::exp2(x), 1.0f}};
}
Vec Logp(float x) {
    const float a = std::fabs(x);
    uint32_t u;
    std::memcpy(&u, &a, 4);
    // Replacing the exponent bits with those of 1.0 leaves a mantissa in [1, 2). For 10 the lanes
    // are 3, 1.25, about 3.32 and 1.
    const uint32_t m = (u & 0x007FFFFFu) | 0x3F800000u;
    float mant;
    std::memcpy(&mant, &m, 4);
    return {{float(int32_t(u >> 23) - 127), mant, std::log2(a), 1.0f}};
}
Vec Lit(const Vec& s) {
    const float x = s.v[0], y = s.v[1], w = std::fmin(127.9961f, std::fmax(-127.9961f, s.v[3]));
    return {{1.0f, x > 0 ? x : 0.0f, x > 0 && y > 0 ? std::pow(y, w) : 0.0f, 1.0f}};
}
float Sgn(float x) { return x > 0.0f ? 1.0f : x < 0.0f ? -1.0f : 0.0f; }
// NaN fails both range comparisons, so the last test is what turns it into 0.
float Sat(float x) { return x < 0.0f ? 0.0f : x > 1.0f ? 1.0f : (x != x ? 0.0f : x); }
float Dot4(const Vec& a, const Vec& b) {
    // The pairwise grouping is part of the result: float addition is not associative, and another
    // order can change the low bits.
    return (a.v[0] * b.v[0] + a.v[1] * b.v[1]) + (a.v[2] * b.v[2] + a.v[3] * b.v[3]);
}
Vec Splat(float f) { return {{f, f, f, f}}; }

// The registers that live for one run: temporaries, latch, address register and loop counter start
// at zero, while inputs, constants and outputs stay in the caller's Machine.
struct Hw {
    const Program& p;
    Machine* m;
    Vec temps[kVsTemps] = {};
    Vec latch = {};
    int32_t a0[4] = {};
    int32_t aL = 0;

    const uint32_t* At(uint32_t pc) const { return p.words + 4 * uint64_t{pc}; }

    Vec Read(const uint32_t* in, uint32_t word) {
        const uint32_t w = in[word], w3 = in[3];
        const uint32_t file = SrcFile(w), idx = SrcIndex(w);
        Vec reg = {};
        switch (file) {
        // File 0 reads as zero, except that the third source of opcode 26 takes the latch through
        // it.
        case 0: if (Opcode(w3) == kOpMatrixLast && word == 2) reg = latch; break;
        case 1: reg = m->inputs[idx & (kVsInputs - 1)]; break;
        case 2: reg = temps[idx]; break;
        case 3:
            // Integers and booleans share one index range: 0-15 are the integers, 16-31 the
            // booleans as 1.0 or 0.0.
            if (idx < 16) for (int l = 0; l < 4; ++l) reg.v[l] = static_cast<float>(m->ints[idx][l]);
            else for (int l = 0; l < 4; ++l) reg.v[l] = m->bools[idx - 16] ? 1.0f : 0.0f;
            break;
        case 4: if (idx == 0) reg = latch; break;
        case 7: reg = m->driver[idx]; break;
        case 5: case 6: break;
        default: {
            // Files 8 to 15 extend the five-bit index, so file 9 with index 3 is constant 35.
            int32_t c = static_cast<int32_t>((file - 8) * 32 + idx);
            if (RelMode(w3) == 1) c += a0[RelComp(w3)];
            if (RelMode(w3) == 2) c += aL;
            // The mask keeps a relative index inside the array: -1 reads the last constant.
            reg = m->consts[static_cast<uint32_t>(c) & (kVsFloatConstants - 1)];
        }
        }
        Vec out;
        for (uint32_t l = 0; l < 4; ++l) {
            const uint32_t s = SrcSel(w, l);
            // Negation applies to register lanes only; the literals 1 and 0 of selectors 4 and 5
            // keep their sign.
            out.v[l] = s <= 3 ? ((w & 1) ? -reg.v[s] : reg.v[s]) : s == 4 ? 1.0f : 0.0f;
        }
        return out;
    }

    void Write(uint32_t w3, const Vec& r) {
        const uint32_t mask = DstMask(w3), kind = DstKind(w3), idx = DstIndex(w3);
        Vec v = r;
        if (w3 & kSaturate)
            for (float& f : v.v) f = Sat(f);
        for (uint32_t l = 0; l < 4; ++l) {
            if (!((mask >> l) & 1)) continue;
            // The latch is written in addition to the destination, after saturation and only in
            // the masked lanes, so an instruction of kind 0 can feed the latch alone.
            if (w3 & kLatch) latch.v[l] = v.v[l];
            if (kind == 1) temps[idx].v[l] = v.v[l];
            if (kind == 2 || kind == 3) {
                const uint32_t o = kind == 3 ? 0 : idx;
                m->outputs[o].v[l] = v.v[l];
                m->written[o] |= 1u << l;
            }
            if (kind == 0 && idx == 1) {
                // Rounds to nearest, by default with ties to even, so 2.5 becomes 2. Values of
                // 65536 and up in size, and NaN, become 0, which keeps the integer conversion
                // defined.
                const float a = std::nearbyint(v.v[l]);
                a0[l] = std::fabs(a) < 65536.0f ? static_cast<int32_t>(a) : 0;
            }
        }
    }

    void Arith(const uint32_t* in) {
        const uint32_t op = Opcode(in[3]);
        // All sources are copied before Write, so an instruction may overwrite a register it
        // reads.
        const Vec a = Read(in, 0), b = Read(in, 1), c = Read(in, 2);
        Vec r = {};
        switch (op) {
        case 2: for (int l = 0; l < 4; ++l) r.v[l] = a.v[l] * b.v[l] + c.v[l]; break;
        case 3: r = Splat(Dot4(a, b)); break;
        case 4: case 5: r = a; break;
        case 6: for (int l = 0; l < 4; ++l) r.v[l] = Floor(a.v[l]); break;
        case 7: for (int l = 0; l < 4; ++l) r.v[l] = Frc(a.v[l]); break;
        case 8: for (int l = 0; l < 4; ++l) r.v[l] = a.v[l] > b.v[l] ? a.v[l] : b.v[l]; break;
        case 9: for (int l = 0; l < 4; ++l) r.v[l] = a.v[l] < b.v[l] ? a.v[l] : b.v[l]; break;
        // Written as a negated less-than so that it is the exact complement of opcode 11: a NaN
        // operand gives 1 here and 0 there.
        case 10: for (int l = 0; l < 4; ++l) r.v[l] = !(a.v[l] < b.v[l]) ? 1.0f : 0.0f; break;
        case 11: for (int l = 0; l < 4; ++l) r.v[l] = a.v[l] < b.v[l] ? 1.0f : 0.0f; break;
        case 12: for (int l = 0; l < 4; ++l) r.v[l] = Sgn(a.v[l]); break;
        case 14: for (int l = 0; l < 4; ++l) r.v[l] = a.v[l] * b.v[l]; break;
        case 16: r = Splat(std::exp2(a.v[0])); break;
        case 17: r = Expp(a.v[0]); break;
        case 18: r = Splat(std::log2(std::fabs(a.v[0]))); break;
        case 19: r = Logp(a.v[0]); break;
        case 20: r = Splat(Rcp(a.v[0])); break;
        case 21: r = Splat(Rsq(a.v[0])); break;
        case 22: {
            const float ang = a.v[0] * 6.28318530717958647692f;  // sincos takes turns
            r = {{std::cos(ang), std::sin(ang), 0.0f, 0.0f}};
            break;
        }
        case 24: r = Lit(a); break;
        case 26: {  // the last row of a matrix: its dot product into the top lane of the mask
            const uint32_t mask = DstMask(in[3]);
            // With mask 7 the dot product goes to lane 2, and lanes 0 and 1 come from the third
            // source, which can be the latch holding the earlier rows.
            const uint32_t top = mask & 8 ? 3 : mask & 4 ? 2 : mask & 2 ? 1 : 0;
            r = c;
            r.v[top] = Dot4(a, b);
            break;
        }
        // Returning here skips Write, so the destination and the latch stay untouched even if the
        // mask is set.
        default: return;  // 0: no operation
        }
        Write(in[3], r);
    }

    // True when the program ends, by its last instruction or by running past the end; false when
    // the step bound or a nesting limit stops it, with the outputs written so far left in place.
    bool Run() {
        struct Loop {
            // end is the first instruction after the body, and left counts the passes including
            // the current one.
            uint32_t start, end, left;
            int32_t step;
        };
        Loop loops[kNesting];
        uint32_t depth = 0, calls[kNesting], call_depth = 0;
        uint32_t pc = 0, steps = 0;
        while (pc < p.count) {
            // A loop rather than a single test, because nested loops can end at the same
            // instruction: once the inner one is finished, the outer one must be checked as well.
            // A count of 3 with aL from 0 in steps of 2 runs the body with 0, 2 and 4.
            while (depth && pc == loops[depth - 1].end) {
                Loop& l = loops[depth - 1];
                if (--l.left > 0) {
                    aL += l.step;
                    pc = l.start;
                    break;
                }
                --depth;
            }
            if (++steps > kStepBound) return false;
            const uint32_t* in = At(pc);
            const uint32_t op = Opcode(in[3]);
            uint32_t next = pc + 1;
            if (op == kOpBranch) {
                const bool cond = Read(in, 0).v[0] != 0.0f;
                if (in[3] & kSaturate) {  // a call
                    if (cond) {
                        if (call_depth == kNesting) return false;
                        calls[call_depth++] = pc + 1;
                        // A call takes its distance from the second word, while the if below takes
                        // it from the third.
                        next = pc + FlowDist(in[1]);
                    }
                } else if (SrcFile(in[2]) == kFileFlowB) {  // if: past the block when false
                    if (!cond) next = pc + FlowDist(in[2]);
                } else {  // else: past its block
                    next = pc + FlowDist(in[1]);
                }
            } else if (op == kOpLoop) {
                const Vec v = Read(in, 0);
                // Truncates toward zero; a NaN or oversized count becomes 0, which skips the loop.
                const int32_t count = std::fabs(v.v[0]) < 65536.0f ? static_cast<int32_t>(v.v[0]) : 0;
                // A loop at 4 with distance 3 has the body 5 to 7 and ends at 8.
                const uint32_t end = pc + FlowDist(in[2]) + 1;
                if (count <= 0) {
                    next = end;
                } else {
                    if (depth == kNesting) return false;
                    const int32_t step = std::fabs(v.v[2]) < 65536.0f ? static_cast<int32_t>(v.v[2]) : 0;
                    loops[depth++] = {pc + 1, end, static_cast<uint32_t>(count), step};
                    aL = std::fabs(v.v[1]) < 65536.0f ? static_cast<int32_t>(v.v[1]) : 0;
                }
            } else {
                Arith(in);
            }
            // The return flag works on any opcode, after the instruction has done its work, and
            // overrides its jump. Outside a call it is ignored.
            if ((in[3] & kReturn) && call_depth) next = calls[--call_depth];
            // Tested after execution but before the jump, so the last instruction ends the run
            // even inside a loop or a call.
            if (pc == p.last) return true;
            pc = next;
        }
        return true;
    }
};

}  // namespace

// When an instruction is refused, *at is its index; after success it holds the last index checked
// and means nothing.
const char* Unsupported(const Program& p, uint32_t* at) {
    if (!p.words || p.count == 0 || p.count > kVsMaxInstructions) {
        *at = 0;
        return "no program of 1 to 272 instructions";
    }
    for (uint32_t i = 0; i < p.count; ++i) {
        const uint32_t* in = p.words + 4 * i;
        *at = i;
        const uint32_t op = Opcode(in[3]);
        if (!Known(op)) return "unknown opcode";
        // The distance in bits 10-18 overlaps the selector bits, so valid flow words could look
        // like bad selectors.
        if (op == kOpBranch || op == kOpLoop) continue;  // their words are not selectors
        for (uint32_t w = 0; w < 3; ++w)
            for (uint32_t l = 0; l < 4; ++l)
                if (SrcSel(in[w], l) > 5) return "selector 6 or 7";
    }
    return nullptr;
}

// Checks the whole program on each call; false means either that it was refused or that the run
// was stopped.
bool Run(const Program& p, Machine* m) {
    uint32_t at = 0;
    return !Unsupported(p, &at) && RunDecoded(p, m);
}

// Does no check of its own, so p must already have passed Unsupported: the word pointer and count
// are used as they are, and an unknown opcode would pass silently as no operation.
bool RunDecoded(const Program& p, Machine* m) {
    Hw hw{p, m};
    return hw.Run();
}

}  // namespace vs_hw_interp
