/*
 * Decodes the packed ALU and texture words of a program and executes them on the registers of an
 * HwMachine. HwOrder merges the two word lists into one step list, which HwRun then walks.
 * HwUnsupported is meant to run first, because execution reports no errors: an unknown field just
 * reads as zero or writes nowhere. An ALU step is split into Execute, which reads and computes,
 * and Commit, which writes, so that HwRun can fit a co-issued partner's reads between the two.
 */
#include "platform/pixel/ps_hw_interp.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace ps_hw_interp {
namespace {

// n must stay below 32, since a shift by the full width is undefined; the widest field read here
// is 12 bits.
uint32_t Bits(uint32_t w, uint32_t lo, uint32_t n) { return (w >> lo) & ((1u << n) - 1); }
// Bit i lives in word i / 24, so i = 30 is bit 6 of word 1. An index past the set reads as clear.
bool OrderBit(const uint32_t* set, uint32_t words, uint32_t i) {
    return i / kHwOrderBits < words && ((set[i / kHwOrderBits] >> (i % kHwOrderBits)) & 1u);
}

// Zero gives a large finite number here and in Rcp and Rsq instead of an infinity, so a later
// multiply by 0 yields 0 and not NaN.
float Log2(float x) { return x == 0 ? -1e30f : std::log2(std::fabs(x)); }
float Rcp(float x) { return x == 0 ? 1e30f : 1.0f / x; }
float Rsq(float x) { return x == 0 ? 1e30f : 1.0f / std::sqrt(std::fabs(x)); }
float Frc(float x) { return x - std::floor(x); }

struct Operand {
    uint32_t file, num, swz, mod;
};

// The three sources of an ALU instruction: src0, src1, src2.
void Sources(const uint32_t w[4], Operand s[3]) {
    // The swizzle of src0 straddles two words: its low four bits are the top of w[1], its high
    // eight the bottom of w[2].
    s[0] = {Bits(w[2], 14, 3), Bits(w[2], 8, 6), Bits(w[1], 28, 4) | Bits(w[2], 0, 8) << 4, Bits(w[1], 24, 4)};
    s[1] = {Bits(w[1], 18, 3), Bits(w[1], 12, 6), Bits(w[1], 0, 12), Bits(w[0], 28, 4)};
    s[2] = {Bits(w[0], 22, 3), Bits(w[0], 16, 6), Bits(w[0], 4, 12), Bits(w[0], 0, 4)};
}

// Source files: 0 temporary, 1 input colour, 2 constant, 3 texture register,
// 5 literal (its selects 1.0 and 0.0 only), 7 unused.
Vec Fetch(const HwMachine& m, const Operand& o) {
    Vec v{};
    const Vec* reg = nullptr;
    switch (o.file) {
    // The register number has six bits, more than most files hold, so the masks wrap it into the
    // array: temporary 17 reads r1.
    case 0: reg = &m.temp[o.num & 15]; break;
    case 1: reg = &m.input[o.num & 7]; break;
    case 2: reg = &m.constant[o.num & 63]; break;
    case 3: reg = &m.tex[o.num & 15]; break;
    default: break;
    }
    for (uint32_t c = 0; c < 4; ++c) {
        // Three bits a lane with x on top, so the plain xyzw swizzle is 0x053.
        const uint32_t s = (o.swz >> (9 - 3 * c)) & 7;
        v[c] = s == 4 ? 1.0f : s == 5 ? 0.0f : (reg && s < 4 ? (*reg)[s] : 0.0f);
    }
    // The order of the modifiers matters: modifier 5 biases, then doubles, taking 0.75 to 0.25 and
    // then 0.5. Literals pass through here too, so 1.0 with modifier 8 becomes -1.0.
    for (float& f : v) {
        if (o.mod & 1) f -= 0.5f;
        if (o.mod & 2) f = 1.0f - f;
        if (o.mod & 4) f *= 2.0f;
        if (o.mod & 8) f = -f;
    }
    return v;
}

// A computed result that is not yet written. The pointers lead into the HwMachine given to
// Execute, so that machine must stay in place until Commit.
struct Pending {
    Vec* reg = nullptr;
    Vec* reg2 = nullptr;
    Vec value{};
    uint32_t mask = 0;
    uint32_t tex_bits = 0;  // texture registers it writes
};

bool KnownOpcode(uint32_t op) { return op == 0 || (op >= 2 && op <= 7) || (op >= 9 && op <= 17); }

// Destination files: 0 temporary, 1 texture register, 2 output (4 the
// depth), 3 the upper temporaries r12-r15.
Vec* Destination(HwMachine& m, uint32_t file, uint32_t num) {
    // Null stands for a register that does not exist, and Commit skips it. Files 0 and 1 need no
    // check because num is a four-bit field and both arrays hold 16.
    switch (file) {
    case 0: return &m.temp[num];
    case 1: return &m.tex[num];
    case 2: return num <= 4 ? &m.out[num] : nullptr;
    default: return num < 4 ? &m.temp[12 + num] : nullptr;
    }
}

// Changes no register: it reads all sources, computes, and returns the write for Commit.
Pending Execute(HwMachine& m, const uint32_t w[4]) {
    Operand s[3];
    Sources(w, s);
    const Vec a = Fetch(m, s[0]), b = Fetch(m, s[1]), c = Fetch(m, s[2]);
    Vec r{};
    const uint32_t op = Bits(w[3], 16, 5);
    auto each = [&](auto f) {
        for (uint32_t k = 0; k < 4; ++k) r[k] = f(a[k], b[k], c[k]);
    };
    auto fill = [&](float v) { r = {v, v, v, v}; };
    switch (op) {
    case 0: case 16: each([](float x, float y, float z) { return x * y + z; }); break;
    case 2: fill(a[0] * b[0] + a[1] * b[1] + a[2] * b[2]); break;
    case 3: fill(a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]); break;
    // The scalar operations, 4 to 7 and 15, take their input from the w lane of src0.
    case 4: fill(std::exp2(a[3])); break;
    case 5: fill(Log2(a[3])); break;
    case 6: fill(Rcp(a[3])); break;
    case 7: fill(Rsq(a[3])); break;
    // Here 0 picks src1, while in opcode 10 the test is strict and exactly 0.5 picks src2.
    case 9: each([](float x, float y, float z) { return x >= 0 ? y : z; }); break;
    case 10: each([](float x, float y, float z) { return x > 0.5f ? y : z; }); break;
    case 11: each([](float x, float y, float) { return std::max(x, y); }); break;
    case 12: each([](float x, float y, float) { return std::min(x, y); }); break;
    case 13: r = a; break;
    case 14: each([](float x, float, float) { return Frc(x); }); break;
    case 15: r = {std::cos(a[3]), std::sin(a[3]), 0, 0}; break;
    // src2 is the weight of src0: with 8, 4 and weight 0.25 the result is 2 + 3 = 5.
    case 17: each([](float x, float y, float z) { return z * x + (1 - z) * y; }); break;
    default: break;
    }
    static const float kScale[8] = {1, 2, 4, 8, 1, 0.5f, 0.25f, 0.125f};
    // The scale comes before the clamp, so 0.75 doubled and clamped gives 1. The argument order of
    // min and max also turns NaN into 0.
    for (float& f : r) {
        f *= kScale[Bits(w[3], 13, 3)];
        if (Bits(w[3], 12, 1)) f = std::min(1.0f, std::max(0.0f, f));
    }
    Pending p;
    const uint32_t file = Bits(w[3], 10, 2), num = Bits(w[3], 6, 4);
    p.reg = Destination(m, file, num);
    if (file == 1) p.tex_bits |= 1u << num;
    // The second destination (file 2: none) takes the same result.
    const uint32_t file2 = Bits(w[3], 4, 2), num2 = Bits(w[3], 0, 4);
    if (file2 != 2) {
        p.reg2 = Destination(m, file2, num2);
        if (file2 == 1) p.tex_bits |= 1u << num2;
    }
    p.value = r;
    // One lane mask serves both destinations.
    p.mask = Bits(w[2], 20, 4);
    return p;
}

void Commit(HwMachine& m, const Pending& p) {
    for (Vec* reg : {p.reg, p.reg2})
        if (reg)
            for (uint32_t c = 0; c < 4; ++c)
                if ((p.mask >> c) & 1) (*reg)[c] = p.value[c];
    // With an empty mask nothing was written, so the texture register must not be marked.
    if (p.mask) m.tex_written |= p.tex_bits;
}

}  // namespace

// Both counts are clamped first, so at most kHwMaxSteps steps are written. With two texture words,
// three ALU instructions, bit 0 set in both sets and a texture start, the order is T0 A0 T1 A1 A2.
uint32_t HwOrder(const HwProgram& p, HwStep* out) {
    const uint32_t alus = std::min(p.alu_count, kHwMaxAlu), texs = std::min(p.tex_count, kHwMaxTex);
    uint32_t a = 0, t = 0, n = 0;
    bool alu = p.begins_with_alu;
    while (a < alus || t < texs) {
        // A list that has run out hands over to the other whatever the order bits say; the loop
        // condition guarantees that one of them has something left.
        if (alu && a >= alus) alu = false;
        if (!alu && t >= texs) alu = true;
        if (alu) {
            out[n++] = {true, static_cast<uint8_t>(a)};
            if (OrderBit(p.alu_order, kHwAluOrderWords, a)) alu = false;
            ++a;
        } else {
            out[n++] = {false, static_cast<uint8_t>(t)};
            if (OrderBit(p.tex_order, kHwTexOrderWords, t) || t + 1 == texs) alu = true;
            ++t;
        }
    }
    return n;
}

const char* HwUnsupported(const HwProgram& p, bool* alu, uint32_t* index) {
    *alu = true;
    // A count over the limit returns before *index is set for that list, so only *alu is
    // meaningful then.
    if (p.alu_count > kHwMaxAlu) return "more ALU instructions than the chip holds";
    for (uint32_t i = 0; i < p.alu_count; ++i) {
        *index = i;
        const uint32_t* w = p.alu + 4 * i;
        if (!KnownOpcode(Bits(w[3], 16, 5))) return "an unknown ALU opcode";
        Operand s[3];
        Sources(w, s);
        for (const Operand& o : s)
            if (o.file == 4 || o.file == 6) return "an unknown source register file";
        const uint32_t file = Bits(w[3], 10, 2), num = Bits(w[3], 6, 4);
        // These are the cases in which Destination returns null.
        if ((file == 2 && num > 4) || (file == 3 && num >= 4)) return "an unknown destination register";
        const uint32_t file2 = Bits(w[3], 4, 2), num2 = Bits(w[3], 0, 4);
        if (file2 == 3 && num2 >= 4) return "an unknown second destination register";
    }
    *alu = false;
    if (p.tex_count > kHwMaxTex) return "more texture words than the chip holds";
    for (uint32_t i = 0; i < p.tex_count; ++i) {
        *index = i;
        const uint32_t op = Bits(p.tex[i], 20, 3);
        if (op != kHwTexSample && op != kHwTexBias && op != kHwTexKill && op != kHwTexProjected)
            return "an unknown texture operation";
    }
    return nullptr;
}

bool HwWritesDepth(const HwProgram& p) {
    for (uint32_t i = 0; i < p.alu_count && i < kHwMaxAlu; ++i) {
        const uint32_t* w = p.alu + 4 * i;
        // Only the first destination can reach the outputs, since file 2 in the second means none.
        // A write with an empty mask does not count.
        if (Bits(w[3], 10, 2) == 2 && Bits(w[3], 6, 4) == 4 && Bits(w[2], 20, 4) != 0) return true;
    }
    return false;
}

// Steps whose index lies beyond the program's lists are skipped.
void HwRun(const HwProgram& p, const HwStep* steps, uint32_t count, HwMachine* m, HwSampler sample, void* context) {
    Pending held;
    bool holding = false;
    for (uint32_t i = 0; i < count; ++i) {
        if (steps[i].alu) {
            if (steps[i].index >= p.alu_count) continue;
            const Pending next = Execute(*m, p.alu + 4 * steps[i].index);
            // A co-issued instruction read the registers before its partner wrote.
            if (holding) Commit(*m, held);
            // The partner has computed from the old registers by now. The earlier result is
            // already written, so where both write the same lane the later instruction wins.
            held = next;
            holding = true;
            // Bit 26 of an instruction's last word pairs it with the one before. The result is
            // held only if that instruction is the very next step.
            if (i + 1 < count && steps[i + 1].alu && steps[i + 1].index < p.alu_count &&
                Bits(p.alu[4 * steps[i + 1].index + 3], 26, 1))
                continue;
            Commit(*m, held);
            holding = false;
            continue;
        }
        if (holding) Commit(*m, held);
        holding = false;
        if (steps[i].index >= p.tex_count) continue;
        const uint32_t w = p.tex[steps[i].index];
        const uint32_t op = Bits(w, 20, 3), swz = Bits(w, 4, 8);
        const Vec& reg = m->tex[Bits(w, 12, 4)];
        Vec c{};
        // Two bits a lane with x on top, so 0x1B is the plain xyzw order.
        for (uint32_t k = 0; k < 4; ++k) c[k] = reg[(swz >> (6 - 2 * k)) & 3];
        if (op == kHwTexKill) {
            // Only x, y and z are tested, and a later kill cannot clear the flag.
            for (uint32_t k = 0; k < 3; ++k) m->killed = m->killed || c[k] < 0;
            continue;
        }
        // The loop reaches w last, so the divisor stays intact for x, y and z: (2, 4, 6, 2)
        // becomes (1, 2, 3, 1). A zero w leaves the coordinates undivided.
        if (op == kHwTexProjected && c[3] != 0)
            for (float& f : c) f /= c[3];
        m->temp[Bits(w, 16, 4)] = sample(context, w, c, *m);
    }
    if (holding) Commit(*m, held);
}

}  // namespace ps_hw_interp
