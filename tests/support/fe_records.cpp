// Decoder, disassembler and interpreter of the front end's records, and the
// Direct3D 9 reference they are compared with.
#include "tests/support/fe_records.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace fe_records {

namespace {

// Only op 7 of the record interpreter needs it: that op takes its angle in whole turns, while the
// reference's opcode 37 takes radians.
constexpr double kPi = 3.14159265358979323846;

// Splits a 28-bit operand field: the modifier in bits 0-3, four 3-bit selectors from bit 4 up with
// x's the highest, the register in bits 16-26. Selectors of 0x530 read as x, y, z, w. Bit 27 stays
// out of `reg`, because Decode reads it as a flag of its own in two of the arithmetic operands.
Operand OperandOf(uint64_t field) {
    Operand o;
    o.field = field;
    o.reg = uint32_t(field >> 16) & 0x7FF;
    for (int i = 0; i < 4; ++i) o.sel[i] = uint32_t(field >> (13 - 3 * i)) & 7;
    o.mod = uint32_t(field) & 0xF;
    return o;
}

// Gathers a field bit by bit, so one that crosses a word boundary needs no special case: bits
// 28-55 take four bits from word 0 and 24 from word 1. `width` must not exceed 64.
uint64_t Bits(const uint32_t* w, unsigned lo, unsigned width) {
    uint64_t v = 0;
    for (unsigned i = 0; i < width; ++i) {
        const unsigned b = lo + i;
        v |= uint64_t((w[b / 32] >> (b % 32)) & 1) << i;
    }
    return v;
}

// Indexed by a 3-bit selector, so all eight entries must be there; 6 and 7 print as "?" and make
// Machine::Run give up on the record.
const char* kSel = "xyzw10??";

std::string OperandText(const Operand& o) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%03x.%c%c%c%c/%u", o.reg, kSel[o.sel[0]], kSel[o.sel[1]], kSel[o.sel[2]],
                  kSel[o.sel[3]], o.mod);
    return buf;
}

// Applies one source modifier to all four channels; code 5 turns 0.75 into 0.5 and code 13 into
// -0.5. `ok` is only ever cleared here, so a caller can pass the same flag for several operands
// and test it once at the end.
Vec4 Apply(Vec4 v, uint32_t mod, bool* ok) {
    for (double& x : v) {
        switch (mod) {
            case 0: break;
            case 8: x = -x; break;
            case 1: x = x - 0.5; break;
            case 9: x = -(x - 0.5); break;
            case 5: x = 2 * x - 1; break;
            case 13: x = -(2 * x - 1); break;
            case 2: x = 1 - x; break;
            case 4: x = 2 * x; break;
            case 12: x = -2 * x; break;
            case 7: x = std::fabs(x); break;
            case 15: x = -std::fabs(x); break;
            default: *ok = false;
        }
    }
    return v;
}

double Dot(const Vec4& a, const Vec4& b, int n) {
    double s = 0;
    for (int i = 0; i < n; ++i) s += a[i] * b[i];
    return s;
}

Vec4 Splat(double v) { return {v, v, v, v}; }

}  // namespace

// Unpacks four words. The flags and offsets before the branch are read whatever the kind, and they
// share bits with the operands: `if_end` is the top bit of the second arithmetic operand's field
// and `loop_end` that of the third's. Whether they mean anything depends on the record.
Record Decode(const uint32_t* w, uint32_t kind) {
    Record r;
    r.kind = kind;
    std::memcpy(r.w, w, 16);
    r.op = (w[3] >> 3) & 0x1F;
    r.call_mark = (w[3] >> 8) & 1;
    r.if_end = (w[1] >> 23) & 1;
    r.loop_end = (w[0] >> 27) & 1;
    r.kind_bits = w[0] & 0xF;
    r.w1_offset = (w[1] >> 3) & 0x1FF;
    r.w0_offset = (w[0] >> 7) & 0x1FF;
    if (kind == 1) {
        const uint32_t d = (w[2] >> 19) & 0xFFF;
        r.dst = d >> 4, r.mask = d & 0xF;
        r.sat = w[2] >> 31;
        r.shift = w[3] & 7;
        r.pred_mask = (w[3] >> 9) & 0xF;
        r.pred_neg = (w[3] >> 13) & 1;
        r.src[0] = OperandOf(Bits(w, 56, 27));
        r.src[1] = OperandOf(Bits(w, 28, 28));
        r.src[2] = OperandOf(Bits(w, 0, 28));
    } else {
        const uint32_t d = (w[2] >> 19) & 0x7FF;
        r.dst = d >> 4, r.mask = d & 0xF;
        // The operands of this kind are 23 bits wide and carry no modifier. Shifting them up by
        // four puts register and selectors where OperandOf looks for them and leaves the modifier
        // 0, which Apply passes through.
        r.src[0] = OperandOf(Bits(w, 60, 23) << 4);
        r.src[2] = OperandOf(Bits(w, 32, 23) << 4);
        r.src[3] = OperandOf(Bits(w, 4, 23) << 4);
        r.stage = w[3] >> 28;
        r.sampler_swizzle = (w[3] >> 14) & 0xFF;
    }
    return r;
}

std::string Disassemble(const Record& r) {
    char buf[256];
    if (r.kind == 1) {
        std::snprintf(buf, sizeof buf, "alu op%-2u d%03x.%x%s sh%u p%x%s  %s %s %s%s%s", r.op, r.dst, r.mask,
                      r.sat ? " sat" : "", r.shift, r.pred_mask, r.pred_neg ? "!" : "",
                      OperandText(r.src[0]).c_str(), OperandText(r.src[1]).c_str(), OperandText(r.src[2]).c_str(),
                      r.if_end ? " if-end" : "", r.loop_end ? " loop-end" : "");
    } else {
        std::snprintf(buf, sizeof buf, "tex op%-2u d%03x.%x  %s s%u.%02x  %s %s", r.op, r.dst, r.mask,
                      OperandText(r.src[0]).c_str(), r.stage, r.sampler_swizzle, OperandText(r.src[2]).c_str(),
                      OperandText(r.src[3]).c_str());
    }
    return buf;
}

// Expects four words in `flat` for each entry of `kinds`. The printed index counts from 0, so a
// failure that Machine::Run answers as n is the line numbered n - 1.
std::string Disassemble(const uint32_t* flat, const uint32_t* kinds, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        char head[32];
        std::snprintf(head, sizeof head, "%3zu: ", i);
        out += head + Disassemble(Decode(&flat[4 * i], kinds[i])) + "\n";
    }
    return out;
}

// Stands in for a texture fetch with a smooth function of the stage and the first three
// coordinates, always within 0-1. Machine and Reference both call it, so equal coordinates give
// equal colours and a wrong stage or coordinate shows up in the result.
Vec4 Sample(uint32_t stage, const Vec4& c) {
    Vec4 v;
    for (int i = 0; i < 4; ++i)
        v[i] = 0.5 + 0.5 * std::sin(1.3 * c[0] * (i + 1) + 0.7 * c[1] - 0.4 * c[2] * (i + 2) + 0.37 * stage + i);
    return v;
}

// A register never written reads as zeros, and the lookup does not create it.
Vec4 Machine::Temp(uint32_t index) const {
    const auto it = regs.find(kTempSrc + index);
    return it == regs.end() ? Vec4{} : it->second;
}

// Executes the records in order and answers 0 when all ran, or the index plus one of the first it
// cannot execute. Registers, outputs and `killed` live in the object and are not reset here, so
// inputs are set up beforehand and results read afterwards.
size_t Machine::Run(const uint32_t* flat, const uint32_t* kinds, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const Record r = Decode(&flat[4 * i], kinds[i]);
        bool ok = true;
        auto read = [&](const Operand& o) {
            const auto it = regs.find(o.reg);
            const Vec4 v = it == regs.end() ? Vec4{} : it->second;
            Vec4 out;
            for (int c = 0; c < 4; ++c) {
                const uint32_t s = o.sel[c];
                out[c] = s < 4 ? v[s] : s == 4 ? 1.0 : s == 5 ? 0.0 : (ok = false, 0.0);
            }
            return Apply(out, o.mod, &ok);
        };
        Vec4 res = {};
        if (r.kind == 0) {
            Vec4 c = read(r.src[0]);
            // Projects the coordinate in place: (2, 4, 6, 2) becomes (1, 2, 3, 1). This works only
            // because the divisor is the last channel, so it is still unchanged while the others
            // are divided.
            if (r.op == 28)
                for (double& x : c) x /= c[3];
            if (r.op < 26 || r.op > 30) return i + 1;
            const Vec4 s = Sample(r.stage, c);
            // Two bits a channel choose which sampled channel lands there; 0xE4 keeps x, y, z, w
            // in place.
            for (int k = 0; k < 4; ++k) res[k] = s[(r.sampler_swizzle >> (2 * k)) & 3];
        } else {
            const Vec4 a = read(r.src[0]), b = read(r.src[1]), c = read(r.src[2]);
            switch (r.op) {
                case 0: continue;
                case 1: for (int k = 0; k < 4; ++k) res[k] = a[k] * b[k] + c[k]; break;
                case 2: res = Splat(Dot(a, b, 3)); break;
                case 3: res = Splat(Dot(a, b, 4)); break;
                case 4: case 5: res = {}; break;
                case 6: {
                    // The comparison is encoded in the third operand's register number, not in a
                    // value: register 0xE2 gives code 0x22, a >= b. An unlisted code yields 0 in
                    // every channel.
                    const uint32_t code = r.src[2].reg - 0xC0;
                    for (int k = 0; k < 4; ++k) {
                        const double x = a[k], y = b[k];
                        const bool t = code == 0x20 ? x > y : code == 0x21 ? x < y : code == 0x22 ? x >= y
                                     : code == 0x23 ? x <= y : code == 0x24 ? x == y : code == 0x25 ? x != y : false;
                        res[k] = t ? 1.0 : 0.0;
                    }
                    break;
                }
                case 7: res = {std::cos(2 * kPi * a[0]), std::sin(2 * kPi * a[0]), 0, 0}; break;
                case 8: for (int k = 0; k < 4; ++k) res[k] = std::exp2(a[k]); break;
                case 9: for (int k = 0; k < 4; ++k) res[k] = std::log2(std::fabs(a[k])); break;
                case 10: for (int k = 0; k < 4; ++k) res[k] = 1.0 / a[k]; break;
                case 11: for (int k = 0; k < 4; ++k) res[k] = 1.0 / std::sqrt(std::fabs(a[k])); break;
                // Ops 12 and 13 differ only in the threshold: for a = 0.25, op 12 picks b and op
                // 13 picks c.
                case 12: for (int k = 0; k < 4; ++k) res[k] = a[k] >= 0 ? b[k] : c[k]; break;
                case 13: for (int k = 0; k < 4; ++k) res[k] = a[k] > 0.5 ? b[k] : c[k]; break;
                case 14: for (int k = 0; k < 4; ++k) res[k] = std::fmax(a[k], b[k]); break;
                case 15: for (int k = 0; k < 4; ++k) res[k] = std::fmin(a[k], b[k]); break;
                case 16: res = a; break;
                case 17: for (int k = 0; k < 4; ++k) res[k] = a[k] - std::floor(a[k]); break;
                case 20:
                    // A kill is only recorded. The remaining records still run, and nothing in the
                    // loop clears the flag again.
                    for (int k = 0; k < 4; ++k) killed = killed || a[k] < 0;
                    continue;
                case 24: case 25: continue;
                default: return i + 1;
            }
            // The result is scaled before it is clamped: 0.75 with shift 1 and saturation becomes
            // 1.5, then 1. The clamp also turns a NaN into 0, since fmax prefers its numeric
            // argument. Sampled results skip this step.
            static const double kScale[8] = {1, 2, 4, 8, 1, 0.125, 0.25, 0.5};
            for (double& x : res) {
                x *= kScale[r.shift];
                if (r.sat) x = std::fmin(1.0, std::fmax(0.0, x));
            }
        }
        if (!ok) return i + 1;
        Vec4* target = nullptr;
        // Destination numbers differ from source numbers: destination 96 is the first temporary,
        // which operands read as kTempSrc. An unknown destination fails only if its mask would
        // write something.
        if (r.dst >= 96 && r.dst < 128) target = &regs[kTempSrc + r.dst - 96];
        else if (r.dst == 1) target = &regs[kPredSrc];
        else if (r.dst == 2) target = &regs[kScratchSrc];
        else if (r.dst >= 4 && r.dst < 8) target = &colour[r.dst - 4];
        else if (r.dst == 8) target = &depth;
        else if (r.mask) return i + 1;
        if (!target) continue;
        // A copy, because the record may be writing this very register and each channel must be
        // tested against the old value. The lookup may also insert while `target` points into
        // `regs`, so the container has to keep element addresses stable.
        const Vec4 pred = regs[kPredSrc];
        for (int k = 0; k < 4; ++k) {
            if (!((r.mask >> k) & 1)) continue;
            if (r.pred_mask) {
                // A mask of 15 tests each channel by its own predicate channel; 1, 2 and 4 test x,
                // y and z for all channels, and other values w. With mask 2 and no negation,
                // nothing is written when the predicate's y is 0.
                const int pc = r.pred_mask == 15 ? k : r.pred_mask == 1 ? 0 : r.pred_mask == 2 ? 1 : r.pred_mask == 4 ? 2 : 3;
                if ((pred[pc] != 0) == r.pred_neg) continue;
            }
            (*target)[k] = res[k];
        }
    }
    return 0;
}

// Interprets the Direct3D 9 token stream directly and answers an empty string once it meets the
// end token, otherwise a short reason. Constants and inputs come from the object's fields, and the
// registers it leaves there are the result.
std::string Reference::Run(const std::vector<uint32_t>& t) {
    if (t.empty()) return "empty";
    const bool v3 = t[0] == 0xFFFF0300;
    size_t p = 1;
    // The register type is split in the token: its low three bits sit at 28-30, its high two at
    // 11-12. A sampler token 0xA0000800 gives 2 | 8 = 10.
    auto type_of = [](uint32_t tok) { return ((tok >> 28) & 7) | ((tok >> 8) & 0x18); };
    std::string err;
    auto read = [&](uint32_t tok) {
        const uint32_t type = type_of(tok), n = tok & 0x7FF;
        Vec4 v = {};
        if (type == 0 && n < 32) v = r[n];
        else if (type == 1 && n < 16) v = in[n];
        else if (type == 3 && !v3 && n + 2 < 16) v = in[n + 2];
        else if (type == 2 && n < 256) v = c[n];
        else err = "source register";
        Vec4 out;
        for (int k = 0; k < 4; ++k) out[k] = v[(tok >> (16 + 2 * k)) & 3];
        const uint32_t mod = (tok >> 24) & 0xF;
        for (double& x : out) {
            if (mod == 1) x = -x;
            else if (mod == 11) x = std::fabs(x);
            else if (mod == 12) x = -std::fabs(x);
            else if (mod) err = "source modifier";
        }
        return out;
    };
    // A bad source only sets `err` and reads as zeros, so the current instruction still finishes.
    // Testing `err` before the next token keeps a following end token from reporting success.
    while (p < t.size() && err.empty()) {
        const uint32_t tok = t[p];
        const uint32_t op = tok & 0xFFFF;
        if (tok == 0xFFFF) return "";
        // A comment token holds its own length in bits 16-30, wider than the four-bit length of an
        // instruction, so it must be skipped before that length is read.
        if (op == 0xFFFE) {
            p += 1 + ((tok >> 16) & 0x7FFF);
            continue;
        }
        const uint32_t len = (tok >> 24) & 0xF;
        if (p + len >= t.size()) return "stream";
        const uint32_t* a = &t[p + 1];
        p += 1 + len;
        if (op == 31) continue;
        // A constant defined in the shader replaces whatever the caller put in that register; its
        // four values are raw float bits.
        if (op == 81) {
            float f[4];
            std::memcpy(f, &a[1], 16);
            if ((a[0] & 0x7FF) < 256)
                for (int k = 0; k < 4; ++k) c[a[0] & 0x7FF][k] = f[k];
            continue;
        }
        if (op == 65) {
            const Vec4 v = read(a[0] | (0xE4u << 16));
            killed = killed || v[0] < 0 || v[1] < 0 || v[2] < 0;
            continue;
        }
        const uint32_t dst = a[0];
        auto s = [&](int i) { return read(a[1 + i]); };
        Vec4 res = {};
        uint32_t mask = (dst >> 16) & 0xF;
        // Matrix products: each row is the next register after the second source, with that
        // source's swizzle and modifier kept. With c5 and three rows it reads c5, c6 and c7, and
        // the narrowed mask leaves w untouched.
        auto dots = [&](int rows, int n) {
            const Vec4 x = s(0);
            const uint32_t base = a[2] & 0x7FF;
            for (int i = 0; i < rows; ++i) res[i] = Dot(x, read((a[2] & ~0x7FFu) | (base + i)), n);
            mask &= (1u << rows) - 1;
        };
        switch (op) {
            case 1: res = s(0); break;
            case 2: for (int k = 0; k < 4; ++k) res[k] = s(0)[k] + s(1)[k]; break;
            case 3: for (int k = 0; k < 4; ++k) res[k] = s(0)[k] - s(1)[k]; break;
            case 4: for (int k = 0; k < 4; ++k) res[k] = s(0)[k] * s(1)[k] + s(2)[k]; break;
            case 5: for (int k = 0; k < 4; ++k) res[k] = s(0)[k] * s(1)[k]; break;
            case 6: res = Splat(1.0 / s(0)[0]); break;
            case 7: res = Splat(1.0 / std::sqrt(std::fabs(s(0)[0]))); break;
            case 8: res = Splat(Dot(s(0), s(1), 3)); break;
            case 9: res = Splat(Dot(s(0), s(1), 4)); break;
            case 10: for (int k = 0; k < 4; ++k) res[k] = std::fmin(s(0)[k], s(1)[k]); break;
            case 11: for (int k = 0; k < 4; ++k) res[k] = std::fmax(s(0)[k], s(1)[k]); break;
            case 14: res = Splat(std::exp2(s(0)[0])); break;
            case 15: res = Splat(std::log2(std::fabs(s(0)[0]))); break;
            // Blends by the first source: 0.25 between 8 and 4 gives 0.25 * 8 + 0.75 * 4 = 5.
            case 18: for (int k = 0; k < 4; ++k) res[k] = s(0)[k] * s(1)[k] + (1 - s(0)[k]) * s(2)[k]; break;
            case 19: for (int k = 0; k < 4; ++k) res[k] = s(0)[k] - std::floor(s(0)[k]); break;
            case 20: dots(4, 4); break;
            case 21: dots(3, 4); break;
            case 22: dots(4, 3); break;
            case 23: dots(3, 3); break;
            case 24: dots(2, 3); break;
            case 32: res = Splat(std::pow(std::fabs(s(0)[0]), s(1)[0])); break;
            case 33: {
                const Vec4 x = s(0), y = s(1);
                res = {x[1] * y[2] - x[2] * y[1], x[2] * y[0] - x[0] * y[2], x[0] * y[1] - x[1] * y[0], 0};
                mask &= 7;
                break;
            }
            case 35: for (int k = 0; k < 4; ++k) res[k] = std::fabs(s(0)[k]); break;
            case 36: {
                const Vec4 x = s(0);
                // The length comes from x, y and z alone, but w is scaled too: (3, 0, 4, 10)
                // becomes (0.6, 0, 0.8, 2).
                const double f = 1.0 / std::sqrt(Dot(x, x, 3));
                for (int k = 0; k < 4; ++k) res[k] = x[k] * f;
                break;
            }
            case 37: res = {std::cos(s(0)[0]), std::sin(s(0)[0]), 0, 0}; mask &= 3; break;
            case 88: for (int k = 0; k < 4; ++k) res[k] = s(0)[k] >= 0 ? s(1)[k] : s(2)[k]; break;
            case 90: res = Splat(s(0)[0] * s(1)[0] + s(0)[1] * s(1)[1] + s(2)[0]); break;
            case 66: {
                const uint32_t smp = a[2];
                if (type_of(smp) != 10) return "sampler";
                Vec4 co = s(0);
                // A control value of 1 marks a projected load, divided in place by w as in
                // Machine::Run.
                if (((tok >> 16) & 0xFF) == 1)
                    for (double& x : co) x /= co[3];
                const Vec4 v = Sample(smp & 0xF, co);
                for (int k = 0; k < 4; ++k) res[k] = v[(smp >> (16 + 2 * k)) & 3];
                break;
            }
            default: return "opcode " + std::to_string(op);
        }
        if ((dst >> 20) & 1)
            for (double& x : res) x = std::fmin(1.0, std::fmax(0.0, x));
        const uint32_t type = type_of(dst), n = dst & 0x7FF;
        // Only temporaries and the four colour outputs can be written; any other destination,
        // depth included, ends the run with a reason.
        Vec4* target = type == 0 && n < 32 ? &r[n] : type == 8 && n < 4 ? &oc[n] : nullptr;
        if (!target) return "destination";
        for (int k = 0; k < 4; ++k)
            if ((mask >> k) & 1) (*target)[k] = res[k];
    }
    // Reached when the tokens ran out without an end token, or when a source could not be read.
    return err.empty() ? "no end" : err;
}

}  // namespace fe_records
