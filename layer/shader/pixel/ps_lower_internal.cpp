// Lowering of the driver's own ps_2_0 shaders: the ps_1_x source modifiers
// go straight into the hardware modifier bits of the modifier-applying MAD,
// LRP uses the hardware's own operation, signed-scaled DP3 operands are
// expanded, and the generators' DP2ADD pair is fused into two MADs.
#include <cstring>

#include "layer/shader/pixel/ps_hw.h"
#include "layer/shader/pixel/ps_lower_members.h"
#include "layer/shader/pixel/ps_lower_ps2.h"
#include "layer/shader/pixel/sc_substitute.h"
#include "layer/shader/pixel/sc_work_area.h"

namespace {

// Hardware modifier bits: 1 bias, 2 complement, 4 times two, 8 negate.
uint32_t InternalModifier(uint32_t d3d) {
    // Each result is a sum of those bits. Negated signed scaling, case 5, is 8 + 4 + 1 = 13: bias,
    // times two, negate. Values outside 1 to 8 give no bits.
    switch (d3d) {
    case 1: return 8;
    case 2: return 1;
    case 3: return 9;
    case 4: return 5;
    case 5: return 13;
    case 6: return 2;
    case 7: return 4;
    case 8: return 12;
    default: return 0;
    }
}

bool HasModifier(const ScIrInst* r) {
    // A record has three source words, so a larger count is clamped before w[2 + i] is read.
    const uint32_t n = r->w[6] < 3 ? r->w[6] : 3;
    for (uint32_t i = 0; i < n; ++i)
        if (D3dSrcMod(r->w[2 + i])) return true;
    return false;
}

// A record packed for the hardware. Callers must test ok before emitting anything from it.
struct Internal {
    ScHwDst d;
    ScHwSrc s[3];
    bool coissue;
    bool ok;
};

Internal Prepare(ScShaderProgram* p, const ScIrInst* r) {
    Internal o{};
    // Swizzle masking edits this copy, and the record in the IR area stays as it was.
    ScIrInst c = *r;
    const uint32_t n = ScHwSourceCount(p, c);
    ScMaskSourceSwizzles(p, &c);
    o.d = ScHwPackDst(p, c.w[1]);
    for (uint32_t i = 0; i < 3; ++i) {
        uint32_t w = 0;
        // Packs through the internal form, so each ps_1_x modifier ends up in the operand's own
        // hardware bits and needs no extra instruction.
        if (i < n) ScPackSrcOperandInternal(p, c.w[2 + i], &w, false);
        o.s[i] = i < n ? ScHwSrcFromPacked(w) : kHwUnused;
    }
    o.coissue = (r->w[8] & kScPairHwCoissue) != 0;
    o.ok = !ScHwFaulted(p);
    return o;
}

enum class Form { Mov, Add, Sub, Mul, Mad };

// Without a source modifier the record goes to the ordinary ps_2 member, so kHwMadMod is used only
// where its modifier bits matter. Every form is then expressed as a * b + c.
uint32_t Mad16(ScShaderProgram* p, const ScIrInst* r, Form f, ScLowerFn twin) {
    if (!p || !r) return 0;
    if (!HasModifier(r)) return twin(p, r);
    const Internal o = Prepare(p, r);
    if (!o.ok) return 0;
    ScHwPsAluInst a{};
    switch (f) {
    case Form::Mov: a = ScHwMakeAlu(kHwMadMod, o.d, o.s[0], kHwOne, kHwZero); break;
    case Form::Add: a = ScHwMakeAlu(kHwMadMod, o.d, o.s[0], kHwOne, o.s[1], o.coissue); break;
    // Computes s[1] * -1 + s[0]; for 5 - 3 that is 3 * -1 + 5 = 2. Negating the constant one
    // leaves the modifier bits already packed into s[1] untouched.
    case Form::Sub: a = ScHwMakeAlu(kHwMadMod, o.d, o.s[1], ScHwNegated(kHwOne), o.s[0]); break;
    case Form::Mul: a = ScHwMakeAlu(kHwMadMod, o.d, o.s[0], o.s[1], kHwZero); break;
    case Form::Mad: a = ScHwMakeAlu(kHwMadMod, o.d, o.s[0], o.s[1], o.s[2]); break;
    }
    ScHwEmitAlu(p, a);
    return 0;
}

// Two bits per component from the low end: 0xEE is 11 10 11 10, which reads z, w, z, w.
constexpr uint32_t kSwzXyzw = 0xE4, kSwzZwzw = 0xEE, kSwzXxxx = 0x00, kSwzYyyy = 0x55;

// Swizzles are left out on purpose, since the two halves of a DP2ADD pair differ in exactly those.
bool SameRegMod(uint32_t a, uint32_t b) {
    return D3dRegTypeOf(a) == D3dRegTypeOf(b) && D3dRegNum(a) == D3dRegNum(b) && D3dSrcMod(a) == D3dSrcMod(b);
}

// P (.x) and Q (.y) of the generators' DP2ADD pair.
bool IsPair(const ScIrInst& p, const ScIrInst& q) {
    if (D3dOpcode(p.w[0]) != kOpDp2Add || D3dOpcode(q.w[0]) != kOpDp2Add || p.w[6] != 3 || q.w[6] != 3) return false;
    // The destinations may differ in the write mask alone: P writes x and Q writes y of the same
    // temporary.
    if ((p.w[1] & ~(0xFu << 16)) != (q.w[1] & ~(0xFu << 16)) || D3dRegTypeOf(p.w[1]) != kD3dRegTemp) return false;
    if (D3dWriteMask(p.w[1]) != 1 || D3dWriteMask(q.w[1]) != 2) return false;
    if (p.w[2] != q.w[2] || D3dRegTypeOf(p.w[2]) != kD3dRegTemp) return false;
    if (D3dRegTypeOf(p.w[3]) != kD3dRegConst || !SameRegMod(p.w[3], q.w[3])) return false;
    // P multiplies by the constant's x and y and Q by its z and w, so one constant register
    // supplies a 2x2 matrix.
    if (D3dSwizzle(p.w[3]) != kSwzXyzw || D3dSwizzle(q.w[3]) != kSwzZwzw) return false;
    const uint32_t ct = D3dRegTypeOf(p.w[4]);
    if ((ct != kD3dRegTemp && ct != kD3dRegTexture) || !SameRegMod(p.w[4], q.w[4])) return false;
    return D3dSwizzle(p.w[4]) == kSwzXxxx && D3dSwizzle(q.w[4]) == kSwzYyyy;
}

// Position of a record in the IR area, or -1.
int32_t IndexOf(const ScShaderProgram* p, const ScIrInst* r) {
    const ScIrArea& ir = *p->ir;
    // A pointer into the record array gives its index directly. A copy is looked up through w[7]
    // and accepted only if it equals the stored record byte for byte.
    if (r >= ir.records && r < ir.records + ir.recordCount) return static_cast<int32_t>(r - ir.records);
    const uint32_t i = r->w[7];
    if (i < ir.recordCount && std::memcmp(&ir.records[i], r, sizeof *r) == 0) return static_cast<int32_t>(i);
    return -1;
}

}  // namespace

void ScPackSrcOperandInternal(ScShaderProgram* p, uint32_t token, uint32_t* out, bool textureForm) {
    if (!out) return;
    // The modifier is removed before the common packer runs and put back afterwards as hardware
    // bits 21 to 24, taken from the original token.
    uint32_t t = token & ~(0xFu << 24);
    // Constants from 16 up are renumbered 16 higher, so c16 becomes 32 and c20 becomes 36, while
    // c15 keeps its number.
    if (D3dRegTypeOf(t) == kD3dRegConst && D3dRegNum(t) >= 16) t = (t & ~0x7FFu) | (D3dRegNum(t) + 16);
    ScPackSrcOperand(p, t, out, textureForm);
    *out = (*out & ~(0xFu << 21)) | InternalModifier(D3dSrcMod(token)) << 21;
}

uint32_t ScLowerPs2MovInternal(ScShaderProgram* p, const ScIrInst* r) { return Mad16(p, r, Form::Mov, ScLowerPs2Mov); }
uint32_t ScLowerPs2AddInternal(ScShaderProgram* p, const ScIrInst* r) { return Mad16(p, r, Form::Add, ScLowerPs2Add); }
uint32_t ScLowerPs2SubInternal(ScShaderProgram* p, const ScIrInst* r) { return Mad16(p, r, Form::Sub, ScLowerPs2Sub); }
uint32_t ScLowerPs2MulInternal(ScShaderProgram* p, const ScIrInst* r) { return Mad16(p, r, Form::Mul, ScLowerPs2Mul); }
uint32_t ScLowerPs2MadInternal(ScShaderProgram* p, const ScIrInst* r) { return Mad16(p, r, Form::Mad, ScLowerPs2Mad); }

// Uses the hardware operation whether or not a source has a modifier. The blend weight is the
// record's first source but the instruction's last operand, hence the order 1, 2, 0.
uint32_t ScLowerPs2LrpInternal(ScShaderProgram* p, const ScIrInst* r) {
    if (!p || !r) return 0;
    const Internal o = Prepare(p, r);
    if (o.ok) ScHwEmitAlu(p, ScHwMakeAlu(kHwLrp, o.d, o.s[1], o.s[2], o.s[0], o.coissue));
    return 0;
}

uint32_t ScLowerPs2Dp3Internal(ScShaderProgram* p, const ScIrInst* r) {
    if (!p || !p->ir || !r) return 0;
    if (!HasModifier(r)) return ScLowerPs2Dp3(p, r);
    // Must be set while the operands are prepared and is cleared on the way out, so the next
    // record does not inherit it.
    p->ir->dotProduct = 1;
    ScPs2Operands o = ScPs2Prepare(p, r, false);
    if (o.ok && o.n >= 2) {
        const ScHwSrc k22y{kHwFileConst, kHwConst22, ScHwSwzAll(kSelY), 0};
        uint32_t t[2];
        for (uint32_t i = 0; i < 2; ++i) {
            t[i] = ScHwTakeTemp(p);
            const uint32_t mod = D3dSrcMod(o.c.w[2 + i]);
            // The modifier is dropped from the operand because the MAD below does its arithmetic.
            ScHwSrc x = ScHwPackSrc(p, o.c.w[2 + i] & ~(0xFu << 24));
            // A constant below 16 is copied to the temporary first, so the MAD does not have to
            // read it beside constant 22.
            if (x.file == kHwFileConst && x.num < 16) {
                ScHwEmitAlu(p, ScHwMakeAlu(kHwMov, ScHwTempDst(t[i]), x), true);
                x = ScHwTempSrc(t[i]);
            }
            ScHwDst x2 = ScHwTempDst(t[i]);
            x2.scale = 1;
            // With k the constant's y, the MAD gives 2 * (x + k), or 2 * (-x - k) when negated.
            // Both terms change sign, so the negation covers the whole expression.
            const bool neg = mod == 5;
            ScHwEmitAlu(p, ScHwMakeAlu(kHwMad, x2, x, neg ? ScHwNegated(kHwOne) : kHwOne, neg ? ScHwNegated(k22y) : k22y),
                        true);
        }
        ScHwEmitAlu(p, ScHwMakeAlu(kHwDp3, o.d, ScHwTempSrc(t[0]), ScHwTempSrc(t[1])));
        ScHwReleaseTemp(p, t[1]);
        ScHwReleaseTemp(p, t[0]);
    } else if (o.ok) {
        ScHwFault(p);
    }
    p->ir->dotProduct = 0;
    return 0;
}

uint32_t ScLowerPs2Dp2AddInternal(ScShaderProgram* p, const ScIrInst* r) {
    if (!p || !p->ir || !r) return 0;
    const ScIrArea& ir = *p->ir;
    const int32_t i = IndexOf(p, r);
    // The first half of a pair emits nothing. The second half finds it again at the previous index
    // and emits the code for both.
    if (i >= 0 && static_cast<uint32_t>(i) + 1 < ir.recordCount && IsPair(*r, ir.records[i + 1])) return 0;
    if (i < 1 || !IsPair(ir.records[i - 1], *r)) {
        ScHwFault(p);  // a lone DP2ADD of a generated shader
        return 0;
    }
    ScPs2Operands o = ScPs2Prepare(p, r, false);
    if (!o.ok) return 0;
    ScHwDst d = o.d;
    // The record being lowered writes y only, so the mask is widened to xy to cover both halves.
    d.mask = 0x3;
    const ScHwSrc a = o.s[0], b = o.s[1];
    const ScHwSrc c = ScPs2FixedSelects(p, o.s[2], kHwSwzIdentity);
    // Adds a.x times the constant's x and z to the addend's xy. With a = (2, 3), constant (1, 10,
    // 100, 1000) and addend (5, 7) this leaves (7, 207).
    ScHwEmitAlu(p, ScHwMakeAlu(kHwMad, d, ScPs2FixedSelects(p, a, ScHwSwzAll(kSelX)),
                               ScPs2FixedSelects(p, b, ScHwSwz(kSelX, kSelZ, kSelZ, kSelZ)), c));
    const ScHwSrc ds = ScPs2FixedSelects(p, ScHwTempSrc(d.num), kHwSwzIdentity);
    // Adds a.y times the constant's y and w to the partial sum, giving (7 + 30, 207 + 3000) = (37,
    // 3207), the same as the two separate dot products.
    ScHwEmitAlu(p, ScHwMakeAlu(kHwMad, d, ScPs2FixedSelects(p, a, ScHwSwzAll(kSelY)),
                               ScPs2FixedSelects(p, b, ScHwSwz(kSelY, kSelW, kSelW, kSelW)), ds));
    return 0;
}
