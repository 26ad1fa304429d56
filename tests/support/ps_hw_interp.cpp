/*
 * Executes a pixel shader in two forms on plain float registers. RunHw decodes packed hardware
 * words and holds each ALU result in a Pending until the registers may change, while RunD3d
 * interprets intermediate records one after another. Both go through the same Log2, Rcp, Rsq, Frc
 * and Sample, so an edge case such as dividing by zero gives the same number on either side.
 */
#include "tests/support/ps_hw_interp.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "layer/shader/sc_program.h"

namespace ps_hw_interp {
namespace {

uint32_t Bits(uint32_t w, uint32_t lo, uint32_t n) { return (w >> lo) & ((1u << n) - 1); }

// Zero gives a large finite value in place of an infinity, so a later multiplication by zero
// yields 0 and not NaN. The sign of x is ignored.
float Log2(float x) { return x == 0 ? -1e30f : std::log2(std::fabs(x)); }
float Rcp(float x) { return x == 0 ? 1e30f : 1.0f / x; }
float Rsq(float x) { return x == 0 ? 1e30f : 1.0f / std::sqrt(std::fabs(x)); }
// The result is not negative for finite input: -0.25 gives 0.75.
float Frc(float x) { return x - std::floor(x); }

// One unpacked source. swz holds four three-bit selectors, the first channel's in the top bits.
struct Operand {
    uint32_t file, num, swz, mod;
};

// The index masks keep register numbers inside their arrays. Files with no register behind them
// read as 0, except where a selector asks for the constant 1.
Vec Fetch(const HwMachine& m, const Operand& o) {
    Vec v{};
    const Vec* reg = nullptr;
    switch (o.file) {
    case 0: reg = &m.temp[o.num & 15]; break;
    case 1: reg = &m.input[o.num & 7]; break;
    case 2: reg = &m.constant[o.num & 63]; break;
    case 3: reg = &m.tex[o.num & 15]; break;
    default: break;
    }
    for (uint32_t c = 0; c < 4; ++c) {
        const uint32_t s = (o.swz >> (9 - 3 * c)) & 7;
        v[c] = s == 4 ? 1.0f : s == 5 ? 0.0f : (reg && s < 4 ? (*reg)[s] : 0.0f);
    }
    // The modifier bits combine and their order matters: with mod 5, 0.75 becomes (0.75 - 0.5) * 2
    // = 0.5. Negation comes last, so mod 13 gives -0.5.
    for (float& f : v) {
        if (o.mod & 1) f -= 0.5f;
        if (o.mod & 2) f = 1.0f - f;
        if (o.mod & 4) f *= 2.0f;
        if (o.mod & 8) f = -f;
    }
    return v;
}

// A computed result with its targets, not yet written. A null target is skipped by Commit; the
// others point into the machine, which must outlive it.
struct Pending {
    Vec* reg = nullptr;
    Vec* reg2 = nullptr;
    Vec value{};
    uint32_t mask = 0;
};

// Computes one ALU record without changing a register. The machine is taken as non-const because
// the returned Pending carries writable pointers into it.
Pending Execute(HwMachine& m, const uint32_t w[4]) {
    const Operand s[3] = {
        {Bits(w[2], 14, 3), Bits(w[2], 8, 6), Bits(w[1], 28, 4) | Bits(w[2], 0, 8) << 4, Bits(w[1], 24, 4)},
        {Bits(w[1], 18, 3), Bits(w[1], 12, 6), Bits(w[1], 0, 12), Bits(w[0], 28, 4)},
        {Bits(w[0], 22, 3), Bits(w[0], 16, 6), Bits(w[0], 4, 12), Bits(w[0], 0, 4)},
    };
    const Vec a = Fetch(m, s[0]), b = Fetch(m, s[1]), c = Fetch(m, s[2]);
    Vec r{};
    const uint32_t op = Bits(w[3], 16, 5);
    auto each = [&](auto f) {
        for (uint32_t k = 0; k < 4; ++k) r[k] = f(a[k], b[k], c[k]);
    };
    auto fill = [&](float v) { r = {v, v, v, v}; };
    // The scalar operations read w of the first source and spread the result over four channels.
    // An opcode with no case leaves zeros, which are still written under the mask.
    switch (op) {
    case 0: case 16: each([](float x, float y, float z) { return x * y + z; }); break;
    case 2: fill(a[0] * b[0] + a[1] * b[1] + a[2] * b[2]); break;
    case 3: fill(a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]); break;
    case 4: fill(std::exp2(a[3])); break;
    case 5: fill(Log2(a[3])); break;
    case 6: fill(Rcp(a[3])); break;
    case 7: fill(Rsq(a[3])); break;
    case 9: each([](float x, float y, float z) { return x >= 0 ? y : z; }); break;
    // The comparison is strict, so exactly 0.5 picks the third source; CMP above picks the second
    // at exactly 0.
    case 10: each([](float x, float y, float z) { return x > 0.5f ? y : z; }); break;
    case 11: each([](float x, float y, float) { return std::max(x, y); }); break;
    case 12: each([](float x, float y, float) { return std::min(x, y); }); break;
    case 13: r = a; break;
    case 14: each([](float x, float, float) { return Frc(x); }); break;
    case 15: r = {std::cos(a[3]), std::sin(a[3]), 0, 0}; break;
    // The weight is the third source: x = 8, y = 4, z = 0.25 gives 2 + 3 = 5.
    case 17: each([](float x, float y, float z) { return z * x + (1 - z) * y; }); break;
    default: break;
    }
    // Scaling comes before the clamp: 0.75 with scale 1 and saturation becomes 1.5, then 1.
    static const float kScale[8] = {1, 2, 4, 8, 1, 0.5f, 0.25f, 0.125f};
    for (float& f : r) {
        f *= kScale[Bits(w[3], 13, 3)];
        if (Bits(w[3], 12, 1)) f = std::min(1.0f, std::max(0.0f, f));
    }
    Pending p;
    // Destination files: 0 temporary, 1 texture register, 2 output (4 the
    // depth), 3 the upper temporaries r12-r15.
    auto reg = [&m](uint32_t file, uint32_t num) -> Vec* {
        switch (file) {
        case 0: return &m.temp[num];
        case 1: return &m.tex[num];
        // An output number above 4 has no register, so its result is dropped.
        case 2: return num <= 4 ? &m.out[num] : nullptr;
        default: return num < 4 ? &m.temp[12 + num] : nullptr;
        }
    };
    p.reg = reg(Bits(w[3], 10, 2), Bits(w[3], 6, 4));
    // The second destination (file 2: none) takes the same result.
    if (Bits(w[3], 4, 2) != 2) p.reg2 = reg(Bits(w[3], 4, 2), Bits(w[3], 0, 4));
    p.value = r;
    p.mask = Bits(w[2], 20, 4);
    return p;
}

// Both destinations share one mask, and channels outside it keep their old values.
void Commit(const Pending& p) {
    for (Vec* reg : {p.reg, p.reg2})
        if (reg)
            for (uint32_t c = 0; c < 4; ++c)
                if ((p.mask >> c) & 1) (*reg)[c] = p.value[c];
}

}  // namespace

// An arbitrary but repeatable formula that mixes stage and coordinates differently in each
// channel, so a wrong stage shows in the result. Stage 2 at (1, 0.5, 0, 1) gives (1, 0.5, 0.2,
// 0.625).
Vec Sample(uint32_t stage, const Vec& c) {
    const float s = static_cast<float>(stage);
    return {0.25f * s + 0.5f * c[0], c[0] - c[1], 0.75f * c[2] + 0.1f * s, 0.5f + 0.125f * c[3]};
}

// Sets constants, texture registers and inputs; temporaries, outputs and the kill flag keep their
// values.
void FillFixedInputs(HwMachine* m) {
    // Values lie between -0.75 and 1.5. Each register with k % 3 == 1 is lowered by 1, which
    // brings in negatives: constant[1][2] is 0.25 + 2 / 8 - 1 = -0.5.
    for (uint32_t k = 0; k < 64; ++k)
        for (uint32_t c = 0; c < 4; ++c)
            m->constant[k][c] = 0.25f + static_cast<float>((k * 7 + c * 3) % 11) / 8.0f - (k % 3 == 1 ? 1.0f : 0.0f);
    for (uint32_t k = 0; k < 16; ++k)
        for (uint32_t c = 0; c < 4; ++c) m->tex[k][c] = static_cast<float>((k * 5 + c) % 9) / 4.0f - 0.8f;
    for (uint32_t k = 0; k < 8; ++k)
        for (uint32_t c = 0; c < 4; ++c) m->input[k][c] = static_cast<float>((k + c * 3) % 7) / 6.0f;
}

// Walks the two streams in the order ScProgramOrder returns. ALU results pass through a Pending so
// that a co-issued pair reads the same register state.
void RunHw(const ScProgramState& p, HwMachine* m) {
    ScOrderEntry order[kScMaxOrder];
    const uint32_t n = ScProgramOrder(&p, order);
    Pending held;
    bool holding = false;
    for (uint32_t i = 0; i < n; ++i) {
        if (order[i].kind == kScKindAlu) {
            const uint32_t* w = p.aluData[order[i].index].w;
            // Execution must come before the held result is committed. In "MOV r0, c1 | +MOV r1.w,
            // r0" the second record has to see the old r0.
            const Pending next = Execute(*m, w);
            // A co-issued record read the registers before its partner wrote.
            if (holding) Commit(held);
            held = next;
            holding = true;
            // Bit 26 of word 3 is the co-issue flag. If the next instruction is an ALU record
            // carrying it, the write waits; otherwise it happens now, so the next instruction sees
            // it.
            if (i + 1 < n && order[i + 1].kind == kScKindAlu && Bits(p.aluData[order[i + 1].index].w[3], 26, 1))
                continue;
            Commit(held);
            holding = false;
            continue;
        }
        if (holding) Commit(held);
        holding = false;
        const uint32_t w = p.texData[order[i].index];
        const uint32_t op = Bits(w, 20, 3), swz = Bits(w, 4, 8);
        const Vec& reg = m->tex[Bits(w, 12, 4)];
        Vec c{};
        for (uint32_t k = 0; k < 4; ++k) c[k] = reg[(swz >> (6 - 2 * k)) & 3];
        // A negative x, y or z kills the pixel; w is ignored and zero passes. The flag stays set
        // and execution goes on.
        if (op == 4) {
            for (uint32_t k = 0; k < 3; ++k) m->killed = m->killed || c[k] < 0;
            continue;
        }
        // w is divided last and becomes 1, so x, y and z still see the original divisor. A zero w
        // leaves the coordinates undivided.
        if (op == 7 && c[3] != 0)
            for (float& f : c) f /= c[3];
        m->temp[Bits(w, 16, 4)] = Sample(Bits(w, 0, 4), c);
    }
    if (holding) Commit(held);
}

namespace {

// The Direct3D 9 token splits the register type: bits 28-30 give its low three bits, bits 11-12
// its high two. A colour output has only bit 11 set, which gives 8.
uint32_t Type(uint32_t t) { return ((t >> 28) & 7) | ((t >> 8) & 0x18); }
uint32_t Num(uint32_t t) { return t & 0x7FF; }

// Returns null for an unknown type or a number past the array. Read turns that into zeros, RunD3d
// into failure when it is the destination.
Vec* Reg(D3dMachine& m, uint32_t t) {
    const uint32_t n = Num(t);
    switch (Type(t)) {
    case 0: return n < 32 ? &m.temp[n] : nullptr;
    case 1: return n < 8 ? &m.input[n] : nullptr;
    case 2: return n < 32 ? &m.constant[n] : nullptr;
    case 3: return n < 8 ? &m.tex[n] : nullptr;
    case 8: return n < 4 ? &m.out[n] : nullptr;
    default: return nullptr;
    }
}

// offset is added to the register number in the token's low bits, so swizzle and modifier stay the
// same for each matrix row.
Vec Read(D3dMachine& m, uint32_t t, uint32_t offset = 0) {
    Vec* reg = Reg(m, t + offset);
    Vec v{};
    if (!reg) return v;
    for (uint32_t c = 0; c < 4; ++c) v[c] = (*reg)[(t >> (16 + 2 * c)) & 3];
    const uint32_t mod = (t >> 24) & 0xF;
    for (float& f : v) {
        // Here a modifier is one code and not a set of flags as in Fetch: code 5 turns 0.75 into
        // -2 * 0.25 = -0.5.
        switch (mod) {
        case 1: f = -f; break;
        case 2: f -= 0.5f; break;
        case 3: f = 0.5f - f; break;
        case 4: f = 2 * (f - 0.5f); break;
        case 5: f = -2 * (f - 0.5f); break;
        case 6: f = 1 - f; break;
        case 7: f = 2 * f; break;
        case 8: f = -2 * f; break;
        case 11: f = std::fabs(f); break;
        case 12: f = -std::fabs(f); break;
        default: break;
        }
    }
    return v;
}

float Dot(const Vec& a, const Vec& b, uint32_t n) {
    float s = 0;
    for (uint32_t k = 0; k < n; ++k) s += a[k] * b[k];
    return s;
}

}  // namespace

// In each record w[0] has the opcode in its low half, w[1] is the destination and w[2] onwards are
// sources. A false return leaves the writes of earlier records in the machine.
bool RunD3d(const ScIrInst* records, uint32_t count, D3dMachine* m) {
    for (uint32_t i = 0; i < count; ++i) {
        const ScIrInst& r = records[i];
        const uint32_t op = r.w[0] & 0xFFFF, d = r.w[1];
        if (op == 65) {
            // 0xE4 is the identity swizzle, x in the lowest pair. A token with empty swizzle bits
            // would otherwise read x for each channel.
            const Vec v = Read(*m, r.w[2] | (0xE4u << 16));
            for (uint32_t k = 0; k < 3; ++k) m->killed = m->killed || v[k] < 0;
            continue;
        }
        // The sources are copied before any write, so a destination may also be a source.
        const Vec a = Read(*m, r.w[2]), b = Read(*m, r.w[3]), c = Read(*m, r.w[4]);
        Vec v{};
        auto each = [&](auto f) {
            for (uint32_t k = 0; k < 4; ++k) v[k] = f(a[k], b[k], c[k]);
        };
        auto fill = [&](float x) { v = {x, x, x, x}; };
        uint32_t mask = (d >> 16) & 0xF;
        switch (op) {
        case 1: v = a; break;
        case 2: each([](float x, float y, float) { return x + y; }); break;
        case 3: each([](float x, float y, float) { return x - y; }); break;
        case 4: each([](float x, float y, float z) { return x * y + z; }); break;
        case 5: each([](float x, float y, float) { return x * y; }); break;
        case 6: fill(Rcp(a[3])); break;
        case 7: fill(Rsq(a[3])); break;
        case 8: fill(Dot(a, b, 3)); break;
        case 9: fill(Dot(a, b, 4)); break;
        case 10: each([](float x, float y, float) { return std::min(x, y); }); break;
        case 11: each([](float x, float y, float) { return std::max(x, y); }); break;
        case 13: each([](float x, float y, float) { return x >= y ? 1.0f : 0.0f; }); break;
        case 14: fill(std::exp2(a[3])); break;
        case 15: fill(Log2(a[3])); break;
        case 17: v = {1, a[1] * b[1], a[2], b[3]}; break;
        // The weight is the first source here but the third in the hardware LRP: 0.25, 8, 4 gives
        // 0.25 * 4 + 4 = 5.
        case 18: each([](float x, float y, float z) { return x * (y - z) + z; }); break;
        case 19: each([](float x, float, float) { return Frc(x); }); break;
        case 20: case 21: case 22: case 23: case 24: {
            // The matrix forms 4x4, 4x3, 3x4, 3x3 and 3x2: n is the vector length and rows the
            // number of results. Row k comes from the register k after the second source, and
            // three rows give mask 7.
            const uint32_t rows = op == 20 || op == 22 ? 4 : op == 24 ? 2 : 3;
            const uint32_t n = op <= 21 ? 4 : 3;
            for (uint32_t k = 0; k < rows; ++k) v[k] = Dot(a, Read(*m, r.w[3], k), n);
            mask = (1u << rows) - 1;
            break;
        }
        // A zero base works through the finite Log2: a positive exponent gives 0 and a zero
        // exponent gives 1.
        case 32: fill(std::exp2(b[3] * Log2(a[3]))); break;
        case 33: v = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0], 0}; break;
        case 35: each([](float x, float, float) { return std::fabs(x); }); break;
        case 36: {
            const float len = Dot(a, a, 3);
            // A zero vector keeps its value. The length comes from x, y and z, but w is scaled
            // too.
            const float s = len <= 0 ? 1.0f : Rsq(len);
            each([s](float x, float, float) { return x * s; });
            break;
        }
        case 37: v = {std::cos(a[3]), std::sin(a[3]), 0, 0}; break;
        case 64: v = a; break;  // ps_1_4 texcrd
        case 87: {                // ps_1_4 texdepth
            const Vec& r5 = m->temp[5];
            m->depth = r5[1] == 0 ? 0.0f : r5[0] / r5[1];
            continue;
        }
        case 89: {  // bem: the stage is the destination's number
            const Vec& mb = m->bump[Num(d) & 7];
            v = {a[0] + mb[0] * b[0] + mb[2] * b[1], a[1] + mb[1] * b[0] + mb[3] * b[1], 0, 0};
            mask &= 3;
            break;
        }
        case 66: {
            Vec coord = Read(*m, r.w[2]);
            // Bit 16 of the opcode word asks for projection: (2, 4, 6, 2) becomes (1, 2, 3, 1).
            if (r.w[0] & 0x10000)
                if (coord[3] != 0)
                    for (float& f : coord) f /= coord[3];
            // ps_1_4: the sampler is the destination's number.
            v = Sample((r.w[6] == 1 ? Num(d) : Num(r.w[3])) & 0xF, coord);
            break;
        }
        case 80: each([](float x, float y, float z) { return x > 0.5f ? y : z; }); break;
        case 88: each([](float x, float y, float z) { return x >= 0 ? y : z; }); break;
        case 90: fill(a[0] * b[0] + a[1] * b[1] + c[0]); break;
        default: return false;
        }
        // The four-bit shift is signed: 1 to 3 multiply by 2, 4, 8, while 13 to 15 stand for -3 to
        // -1 and divide. Saturation follows it.
        static const float kShift[16] = {1, 2, 4, 8, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0.125f, 0.25f, 0.5f};
        for (float& f : v) f *= kShift[(d >> 24) & 0xF];
        if ((d >> 20) & 1)
            for (float& f : v) f = std::min(1.0f, std::max(0.0f, f));
        Vec* reg = Reg(*m, d);
        if (!reg) return false;
        for (uint32_t k = 0; k < 4; ++k)
            if ((mask >> k) & 1) (*reg)[k] = v[k];
    }
    return true;
}

}  // namespace ps_hw_interp
