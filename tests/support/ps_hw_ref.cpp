/*
 * Runs hardware programs and Direct3D 9 intermediate records on float registers. For the hardware
 * form, HwProgramOf wraps the program state in a HwProgram view, HwOrder turns that into steps and
 * HwRun executes them, calling back into SampleWord for texture reads. RunD3d is a self-contained
 * interpreter over D3dMachine. Texture reads on both sides end in Sample, which makes their
 * results comparable.
 */
#include "tests/support/ps_hw_ref.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "layer/shader/program/sc_program.h"

namespace ps_hw_interp {
namespace {

// RunD3d builds pow from this, so the value at zero must stay finite: minus infinity times a zero
// exponent would be NaN.
float Log2(float x) { return x == 0 ? -1e30f : std::log2(std::fabs(x)); }
float Rcp(float x) { return x == 0 ? 1e30f : 1.0f / x; }
// The root is taken of the absolute value, so -4 gives 0.5, and zero gives the same large number
// as Rcp.
float Rsq(float x) { return x == 0 ? 1e30f : 1.0f / std::sqrt(std::fabs(x)); }
float Frc(float x) { return x - std::floor(x); }

// Adapter with the signature HwRun takes. The sampler is the low four bits of the texture word;
// the context pointer and machine are not used, so RunHw can pass null.
Vec SampleWord(void*, uint32_t word, const Vec& coord, const HwMachine&) { return Sample(word & 0xF, coord); }

}  // namespace

// Depends on nothing but its arguments, so equal coordinates give equal texels. Swapping x and y
// flips the sign of the second channel, and all-zero coordinates at stage 0 give (0, 0, 0, 0.5).
Vec Sample(uint32_t stage, const Vec& c) {
    const float s = static_cast<float>(stage);
    return {0.25f * s + 0.5f * c[0], c[0] - c[1], 0.75f * c[2] + 0.1f * s, 0.5f + 0.125f * c[3]};
}

// Gives two machines identical inputs without random numbers. Registers it does not set, such as
// temporaries, must already match if two runs are to be compared.
void FillFixedInputs(HwMachine* m) {
    for (uint32_t k = 0; k < 64; ++k)
        for (uint32_t c = 0; c < 4; ++c)
            m->constant[k][c] = 0.25f + static_cast<float>((k * 7 + c * 3) % 11) / 8.0f - (k % 3 == 1 ? 1.0f : 0.0f);
    // The values run from -0.8 to 1.2, so some coordinates are negative and can trigger a kill.
    // The inputs below stay within 0 to 1.
    for (uint32_t k = 0; k < 16; ++k)
        for (uint32_t c = 0; c < 4; ++c) m->tex[k][c] = static_cast<float>((k * 5 + c) % 9) / 4.0f - 0.8f;
    for (uint32_t k = 0; k < 8; ++k)
        for (uint32_t c = 0; c < 4; ++c) m->input[k][c] = static_cast<float>((k + c * 3) % 7) / 6.0f;
}

// Builds a view and copies no instructions: alu and tex point into p's arrays, so p must outlive
// the result.
HwProgram HwProgramOf(const ScProgramState& p) {
    HwProgram h;
    h.alu = p.aluData ? p.aluData[0].w : nullptr;
    // Missing data gives a count of 0, and the count is capped at the array's capacity.
    h.alu_count = p.aluData ? std::min(p.aluCount, kScMaxAlu) : 0;
    h.tex = p.texData;
    h.tex_count = p.texData ? std::min(p.texCount, kScMaxTex) : 0;
    // The low 24 bits of each order word are kept; whatever lies above them is cleared.
    for (uint32_t i = 0; i < kHwAluOrderWords; ++i) h.alu_order[i] = p.aluKindBits[i] & 0xFFFFFF;
    for (uint32_t i = 0; i < kHwTexOrderWords; ++i) h.tex_order[i] = p.texKindBits[i] & 0xFFFFFF;
    h.begins_with_alu = (p.programFlags & kScFlagBeginsWithAlu) != 0;
    return h;
}

void RunHw(const ScProgramState& p, HwMachine* m) {
    const HwProgram h = HwProgramOf(p);
    // The step list has to be built before the run, because HwRun takes the sequence and its
    // length as arguments.
    HwStep steps[kHwMaxSteps];
    const uint32_t n = HwOrder(h, steps);
    HwRun(h, steps, n, m, SampleWord, nullptr);
}

namespace {

// Joins the two parts of the register type: bits 11-12 move down to bits 3-4, above the three bits
// taken from 28-30.
uint32_t Type(uint32_t t) { return ((t >> 28) & 7) | ((t >> 8) & 0x18); }
uint32_t Num(uint32_t t) { return t & 0x7FF; }

// The bounds are this machine's array sizes, so a token naming input 8 or constant 32 gives null
// and not a neighbouring register.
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

// A register that does not exist reads as zeros before swizzle and modifier, so even a "one minus"
// modifier returns 0 for it.
Vec Read(D3dMachine& m, uint32_t t, uint32_t offset = 0) {
    Vec* reg = Reg(m, t + offset);
    Vec v{};
    if (!reg) return v;
    // Two swizzle bits per channel, x's pair lowest at bit 16; the hardware words put the first
    // channel highest.
    for (uint32_t c = 0; c < 4; ++c) v[c] = (*reg)[(t >> (16 + 2 * c)) & 3];
    const uint32_t mod = (t >> 24) & 0xF;
    for (float& f : v) {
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

// Runs the records in order and stops with false at an unknown opcode or a destination without a
// register. A kill sets a flag and does not end the run.
bool RunD3d(const ScIrInst* records, uint32_t count, D3dMachine* m) {
    for (uint32_t i = 0; i < count; ++i) {
        const ScIrInst& r = records[i];
        const uint32_t op = r.w[0] & 0xFFFF, d = r.w[1];
        if (op == 65) {
            // The swizzle bits are filled in so that x, y and z are tested separately; a zero
            // passes.
            const Vec v = Read(*m, r.w[2] | (0xE4u << 16));
            for (uint32_t k = 0; k < 3; ++k) m->killed = m->killed || v[k] < 0;
            continue;
        }
        const Vec a = Read(*m, r.w[2]), b = Read(*m, r.w[3]), c = Read(*m, r.w[4]);
        Vec v{};
        auto each = [&](auto f) {
            for (uint32_t k = 0; k < 4; ++k) v[k] = f(a[k], b[k], c[k]);
        };
        auto fill = [&](float x) { v = {x, x, x, x}; };
        // Starts as the destination's own write mask; the matrix and bem cases change it.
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
        case 18: each([](float x, float y, float z) { return x * (y - z) + z; }); break;
        case 19: each([](float x, float, float) { return Frc(x); }); break;
        case 20: case 21: case 22: case 23: case 24: {
            const uint32_t rows = op == 20 || op == 22 ? 4 : op == 24 ? 2 : 3;
            const uint32_t n = op <= 21 ? 4 : 3;
            // a was copied beforehand, so the rows can be computed one by one into v, and the
            // register changes after the last.
            for (uint32_t k = 0; k < rows; ++k) v[k] = Dot(a, Read(*m, r.w[3], k), n);
            mask = (1u << rows) - 1;
            break;
        }
        case 32: fill(std::exp2(b[3] * Log2(a[3]))); break;
        case 33: v = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0], 0}; break;
        case 35: each([](float x, float, float) { return std::fabs(x); }); break;
        case 36: {
            const float len = Dot(a, a, 3);
            // len is the squared length, so its reciprocal root is the scale: (3, 0, 4) has 25 and
            // is multiplied by 0.2.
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
            // The matrix is stored as M00, M01, M10, M11, so x takes elements 0 and 2 and y takes
            // 1 and 3. The mask then limits the write to x and y.
            v = {a[0] + mb[0] * b[0] + mb[2] * b[1], a[1] + mb[1] * b[0] + mb[3] * b[1], 0, 0};
            mask &= 3;
            break;
        }
        case 66: {
            Vec coord = Read(*m, r.w[2]);
            // The projection flag shares the word with the opcode, which is why op was masked to
            // 16 bits. Without the flag, or with w at 0, the coordinates are used as read.
            if (r.w[0] & 0x10000)
                if (coord[3] != 0)
                    for (float& f : coord) f /= coord[3];
            // ps_1_4: the sampler is the destination's number.
            v = Sample((r.w[6] == 1 ? Num(d) : Num(r.w[3])) & 0xF, coord);
            break;
        }
        case 80: each([](float x, float y, float z) { return x > 0.5f ? y : z; }); break;
        case 88: each([](float x, float y, float z) { return x >= 0 ? y : z; }); break;
        // Two-component dot product plus a scalar, taken from the third source's first channel
        // after its swizzle.
        case 90: fill(a[0] * b[0] + a[1] * b[1] + c[0]); break;
        default: return false;
        }
        static const float kShift[16] = {1, 2, 4, 8, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0.125f, 0.25f, 0.5f};
        // The shift applies before the clamp: 0.75 doubled and saturated gives 1.
        for (float& f : v) f *= kShift[(d >> 24) & 0xF];
        if ((d >> 20) & 1)
            for (float& f : v) f = std::min(1.0f, std::max(0.0f, f));
        Vec* reg = Reg(*m, d);
        if (!reg) return false;
        // Channels outside the mask keep what the register held.
        for (uint32_t k = 0; k < 4; ++k)
            if ((mask >> k) & 1) (*reg)[k] = v[k];
    }
    return true;
}

}  // namespace ps_hw_interp
