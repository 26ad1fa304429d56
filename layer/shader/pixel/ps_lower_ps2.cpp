// Lowering of ps_2_0 instructions into hardware pixel records: one member
// per opcode, the macros the hardware lacks expanded into fixed sequences
// over scratch temporaries.
#include "layer/shader/pixel/ps_hw.h"
#include "layer/shader/pixel/ps_lower_ps2.h"
#include "layer/shader/pixel/ps_lower_members.h"
#include "layer/shader/pixel/sc_substitute.h"
#include "layer/shader/pixel/sc_work_area.h"

namespace {

// Scale factor that AngleInto applies, read at run time from x of constant 22 and not held here as
// a literal. ScPs2Prepare's bank rule moves operand constants above 15 up by 16, so c16 becomes 32
// and 22 lies in the gap, where no renumbered operand lands.
const ScHwSrc kK22x{kHwFileConst, kHwConst22, ScHwSwzAll(kSelX), 0};

// Fits only per-channel operations, where a channel outside the destination mask has no effect.
// Dot products and scalar operations read channels the mask doesn't name, so they must not take
// their sources through this.
ScHwSrc Z(const ScPs2Operands& o, uint32_t i) { return ScHwZeroOutside(o.s[i], o.d.mask); }

void Emit(ScShaderProgram* p, uint32_t op, const ScHwDst& d, const ScHwSrc& a, const ScHwSrc& b = kHwUnused,
          const ScHwSrc& c = kHwUnused, bool co = false) {
    ScHwEmitAlu(p, ScHwMakeAlu(op, d, a, b, c, co));
}
// A record into scratch temporary t (all channels, no scale or saturate).
void EmitT(ScShaderProgram* p, uint32_t op, uint32_t t, const ScHwSrc& a, const ScHwSrc& b = kHwUnused,
           const ScHwSrc& c = kHwUnused) {
    ScHwEmitAlu(p, ScHwMakeAlu(op, ScHwTempDst(t), a, b, c), true);
}

// The register of s with all four selects `sel` and no modifier.
ScHwSrc Filled(const ScHwSrc& s, uint32_t sel) { return {s.file, s.num, ScHwSwzAll(sel), 0}; }

// Shared path for one-source operations. The result is 0 on success and on failure alike, here and
// in the other lowerings; a failure is visible only in the fault state that ScPs2Prepare reads.
uint32_t Unary(ScShaderProgram* p, const ScIrInst* r, uint32_t op, bool zero) {
    const ScPs2Operands o = ScPs2Prepare(p, r, zero);
    if (!o.ok) return 0;
    // Scalar operations take their input in the w select, whatever the destination mask. With a
    // mask of x only, Z would treat w as outside the mask, so the zero flag chooses between the
    // two forms. Only a move passes the co-issue flag on.
    Emit(p, op, o.d, zero ? Z(o, 0) : ScHwCompose(o.s[0], kSelZero, kSelZero, kSelZero, kSelW), kHwUnused, kHwUnused,
         op == kHwMov && o.coissue);
    return 0;
}

uint32_t Binary(ScShaderProgram* p, const ScIrInst* r, uint32_t op) {
    const ScPs2Operands o = ScPs2Prepare(p, r, true);
    if (o.ok) Emit(p, op, o.d, Z(o, 0), Z(o, 1));
    return 0;
}

// Expands a matrix macro into one dot product per row, row i writing channel i alone. Swizzle
// masking stays off because each dot product needs its full inputs even though it writes a single
// channel.
uint32_t Matrix(ScShaderProgram* p, const ScIrInst* r, uint32_t rows, bool dp4) {
    const ScPs2Operands o = ScPs2Prepare(p, r, false);
    if (!o.ok) return 0;
    // Taken from the untouched instruction, because the copy in o.c has already been renumbered
    // and adding a row index to that would skip the bank check below.
    const uint32_t base = r->w[3];
    const uint32_t type = D3dRegTypeOf(base);
    for (uint32_t i = 0; i < rows; ++i) {
        uint32_t num = D3dRegNum(base) + i;
        // The bank rule has to be applied per row, as a matrix can straddle the boundary: four
        // rows from c14 read 14, 15, 32 and 33.
        if (type == kD3dRegConst && num > 15) num += 16;
        // The low 11 bits hold the register number; the remaining bits carry over, so each row
        // keeps the type and modifiers of the first.
        const uint32_t row = (base & ~0x7FFu) | (num & 0x7FF);
        ScHwSrc a = o.s[0], b = ScHwPackSrc(p, row);
        if (!dp4) {
            a = ScHwCompose(a, kSelX, kSelY, kSelZ, kSelZero);
            b = ScHwCompose(b, kSelX, kSelY, kSelZ, kSelZero);
        }
        ScHwDst d = o.d;
        d.mask = 1u << i;
        Emit(p, dp4 ? kHwDp4 : kHwDp3, d, a, b);
    }
    return 0;
}

// The scale-and-SINCOS core of SINCOS and opcodes 105 / 106: the angle in
// scratch t (copied first when a shares the lower constant bank with c22).
void AngleInto(ScShaderProgram* p, const ScHwSrc& a, uint32_t t) {
    ScHwSrc s = a;
    if (a.file == kHwFileConst && a.num < 16) {
        EmitT(p, kHwMov, t, a);
        s = ScHwTempSrc(t);
    }
    EmitT(p, kHwMad, t, s, kK22x, kHwZero);
}

}  // namespace

// Expects dst as a hardware register number, already packed. A coordinate outside the temporaries
// is addressed in place with its swizzle folded into the fetch; a temporary is first moved into a
// texture register.
void ScPs2EmitTexture(ScShaderProgram* p, uint32_t op, uint32_t sampler, uint32_t coord, uint32_t dst) {
    if (D3dRegTypeOf(coord) != kD3dRegTemp) {
        uint32_t w = 0;
        ScPackSrcOperand(p, coord, &w, true);
        // A kill always uses the identity swizzle, so one on the coordinate is dropped on this
        // path.
        const uint32_t swz = op == kHwTexKill ? kHwTexSwzIdentity : ScHwTexSwzFromPacked(w);
        ScHwEmitTex(p, ScHwMakeTex(op, sampler, swz, ScHwSrcFromPacked(w).num, dst));
        return;
    }
    const uint32_t r = ScHwTakeTex(p);
    // The move applies the coordinate's swizzle and modifiers, which is why the fetch after it
    // uses identity. The register is released only once the fetch has been emitted.
    ScHwEmitAlu(p, ScHwMakeAlu(kHwMov, {kHwDstTex, r, 0xF, 0, 0}, ScHwPackSrc(p, coord)));
    ScHwEmitTex(p, ScHwMakeTex(op, sampler, kHwTexSwzIdentity, r, dst));
    ScHwReleaseTex(p, r);
}

namespace {

uint32_t Texture(ScShaderProgram* p, const ScIrInst* r, uint32_t op) {
    if (!p || !r) return 0;
    ScIrInst c = *r;
    const uint32_t coord = c.w[2];
    // A plain sample from a texture register clears that register's stage bit, so t3 clears bit 3.
    // The test uses the original coordinate, before modifier expansion can rewrite the copy; the
    // modulo keeps the shift below 32.
    if (op == kHwTexSample && D3dRegTypeOf(coord) == kD3dRegTexture) p->stageMask &= ~(1u << (D3dRegNum(coord) % 32));
    ScExpandSourceModifiers(p, r, &c, true);
    const ScHwDst d = ScHwPackDst(p, c.w[1]);
    const uint32_t sampler = D3dRegNum(c.w[3]) & 0xF;
    ScPs2EmitTexture(p, op, sampler, c.w[2], d.num);
    // A fetch fills all four channels, so the whole register is marked whatever mask the
    // instruction had.
    if (d.file == kHwDstTemp) ScHwMarkWritten(p, d.num, 0xF);
    return 0;
}

}  // namespace

// Decodes an instruction into packed operands on a private copy, leaving r as it was. Null
// arguments give a zeroed result with ok false, so callers must test ok before emitting.
ScPs2Operands ScPs2Prepare(ScShaderProgram* p, const ScIrInst* r, bool maskSwizzles, bool bankRule) {
    ScPs2Operands o{};
    if (!p || !r) return o;
    o.c = *r;
    o.n = ScHwSourceCount(p, o.c);
    // Works on the raw tokens and so has to come before packing. For example, c16 becomes 32 and
    // c31 becomes 47, while c15 stays.
    if (bankRule)
        for (uint32_t i = 0; i < o.n; ++i) {
            uint32_t& t = o.c.w[2 + i];
            if (D3dRegTypeOf(t) == kD3dRegConst && D3dRegNum(t) > 15) t = (t & ~0x7FFu) | (D3dRegNum(t) + 16);
        }
    if (maskSwizzles) ScMaskSourceSwizzles(p, &o.c);
    o.d = ScHwPackDst(p, o.c.w[1]);
    // Slots past the source count get the unused operand, so all three entries are always set.
    for (uint32_t i = 0; i < 3; ++i) o.s[i] = i < o.n ? ScHwPackSrc(p, o.c.w[2 + i]) : kHwUnused;
    o.coissue = (r->w[8] & kScPairHwCoissue) != 0;
    // Read last, because the steps above may raise a fault. A fault left by an earlier instruction
    // also clears ok and stops further emission.
    o.ok = !ScHwFaulted(p);
    return o;
}

// Replaces the operand's selects with swz. Temporaries go through a filter first, because a fixed
// pattern can name channels the shader has not written.
ScHwSrc ScPs2FixedSelects(ScShaderProgram* p, const ScHwSrc& s, uint32_t swz) {
    if (s.file == kHwFileTemp) return ScHwWithSwz(s, ScFilterUnwrittenSelects(p, s.num, swz));
    return ScHwWithSwz(s, swz);
}

uint32_t ScLowerPs2Mov(ScShaderProgram* p, const ScIrInst* r) { return Unary(p, r, kHwMov, true); }
uint32_t ScLowerPs2Frc(ScShaderProgram* p, const ScIrInst* r) { return Unary(p, r, kHwFrc, true); }
uint32_t ScLowerPs2Rcp(ScShaderProgram* p, const ScIrInst* r) { return Unary(p, r, kHwRcp, false); }
uint32_t ScLowerPs2Rsq(ScShaderProgram* p, const ScIrInst* r) { return Unary(p, r, kHwRsq, false); }
uint32_t ScLowerPs2Exp(ScShaderProgram* p, const ScIrInst* r) { return Unary(p, r, kHwExp, false); }
uint32_t ScLowerPs2Log(ScShaderProgram* p, const ScIrInst* r) { return Unary(p, r, kHwLog, false); }
uint32_t ScLowerPs2Min(ScShaderProgram* p, const ScIrInst* r) { return Binary(p, r, kHwMin); }
uint32_t ScLowerPs2Max(ScShaderProgram* p, const ScIrInst* r) { return Binary(p, r, kHwMax); }

uint32_t ScLowerPs2Add(ScShaderProgram* p, const ScIrInst* r) {
    const ScPs2Operands o = ScPs2Prepare(p, r, true);
    // Addition is a multiply-add with one as the middle factor: a * 1 + b.
    if (o.ok) Emit(p, kHwMad, o.d, Z(o, 0), kHwOne, Z(o, 1), o.coissue);
    return 0;
}

uint32_t ScLowerPs2Sub(ScShaderProgram* p, const ScIrInst* r) {
    const ScPs2Operands o = ScPs2Prepare(p, r, true);
    // Computes b * -1 + a; with a = 5 and b = 2 that is -2 + 5 = 3.
    if (o.ok) Emit(p, kHwMad, o.d, o.s[1], ScHwNegated(kHwOne), Z(o, 0));
    return 0;
}

uint32_t ScLowerPs2Mul(ScShaderProgram* p, const ScIrInst* r) {
    const ScPs2Operands o = ScPs2Prepare(p, r, true);
    if (o.ok) Emit(p, kHwMad, o.d, Z(o, 0), Z(o, 1), kHwZero);
    return 0;
}

uint32_t ScLowerPs2Mad(ScShaderProgram* p, const ScIrInst* r) {
    const ScPs2Operands o = ScPs2Prepare(p, r, true);
    if (o.ok) Emit(p, kHwMad, o.d, Z(o, 0), Z(o, 1), Z(o, 2));
    return 0;
}

uint32_t ScLowerPs2Cmp(ScShaderProgram* p, const ScIrInst* r) {
    const ScPs2Operands o = ScPs2Prepare(p, r, true);
    if (o.ok) Emit(p, kHwCmp, o.d, Z(o, 0), Z(o, 1), Z(o, 2));
    return 0;
}

uint32_t ScLowerPs2Abs(ScShaderProgram* p, const ScIrInst* r) {
    const ScPs2Operands o = ScPs2Prepare(p, r, true);
    // The compare picks its second operand when the first is at least zero, otherwise the third.
    // For -3 it picks the negated source, 3.
    if (o.ok) Emit(p, kHwCmp, o.d, Z(o, 0), Z(o, 0), ScHwNegated(Z(o, 0)));
    return 0;
}

uint32_t ScLowerPs2Dp3(ScShaderProgram* p, const ScIrInst* r) {
    // The flag must be up while ScPs2Prepare runs and down again afterwards. That is why a failed
    // prepare doesn't return early here: it would leave the flag set for the next instruction.
    if (p && p->ir) p->ir->dotProduct = 1;
    const ScPs2Operands o = ScPs2Prepare(p, r, true);
    if (o.ok)
        Emit(p, kHwDp3, o.d, ScHwCompose(o.s[0], kSelX, kSelY, kSelZ, kSelZero),
             ScHwCompose(o.s[1], kSelX, kSelY, kSelZ, kSelZero));
    if (p && p->ir) p->ir->dotProduct = 0;
    return 0;
}

uint32_t ScLowerPs2Dp4(ScShaderProgram* p, const ScIrInst* r) {
    const ScPs2Operands o = ScPs2Prepare(p, r, true);
    // Sources go in unfiltered, since all four channels add to the sum even when only one is
    // written.
    if (o.ok) Emit(p, kHwDp4, o.d, o.s[0], o.s[1]);
    return 0;
}

uint32_t ScLowerPs2Sge(ScShaderProgram* p, const ScIrInst* r) {
    const ScPs2Operands o = ScPs2Prepare(p, r, true);
    if (!o.ok) return 0;
    const uint32_t t = ScHwTakeTemp(p);
    // The difference a - b goes to scratch and its sign selects the result. Equal inputs give 0,
    // which counts as not negative, so the result is 1.
    EmitT(p, kHwMad, t, Z(o, 0), Filled(o.s[0], kSelOne), ScHwNegated(Z(o, 1)));
    Emit(p, kHwCmp, o.d, ScHwTempSrc(t), kHwOne, kHwZero);
    ScHwReleaseTemp(p, t);
    return 0;
}

uint32_t ScLowerPs2PrivateOp107(ScShaderProgram* p, const ScIrInst* r) {
    const ScPs2Operands o = ScPs2Prepare(p, r, false);
    if (!o.ok) return 0;
    const uint32_t t = ScHwTakeTemp(p);
    // The same difference as in ScLowerPs2Sge with the outcomes swapped, giving 1 only when a < b:
    // 1 and 2 give -1, hence 1, and equal inputs give 0.
    EmitT(p, kHwMad, t, o.s[0], Filled(o.s[0], kSelOne), ScHwNegated(o.s[1]));
    Emit(p, kHwCmp, o.d, ScHwTempSrc(t), kHwZero, kHwOne);
    ScHwReleaseTemp(p, t);
    return 0;
}

uint32_t ScLowerPs2Lrp(ScShaderProgram* p, const ScIrInst* r) {
    const ScPs2Operands o = ScPs2Prepare(p, r, true);
    if (!o.ok) return 0;
    const uint32_t t = ScHwTakeTemp(p);
    // Scratch holds s1 - s2, then the result is s0 * t + s2. With 0.25, 8 and 4, t is 4 and the
    // result 5.
    EmitT(p, kHwMad, t, Z(o, 2), ScHwNegated(kHwOne), Z(o, 1));
    Emit(p, kHwMad, o.d, Z(o, 0), ScHwTempSrc(t), Z(o, 2));
    ScHwReleaseTemp(p, t);
    return 0;
}

uint32_t ScLowerPs2Dst(ScShaderProgram* p, const ScIrInst* r) {
    const ScPs2Operands o = ScPs2Prepare(p, r, false);
    if (o.ok)
        Emit(p, kHwMad, o.d, ScHwCompose(o.s[0], kSelOne, kSelY, kSelZ, kSelOne),
             ScHwCompose(o.s[1], kSelOne, kSelY, kSelOne, kSelW), Filled(o.s[0], kSelZero));
    return 0;
}

// In these five names the first digit picks the dot product width and the second the row count, so
// M4x3 is three four-component products.
uint32_t ScLowerPs2M4x4(ScShaderProgram* p, const ScIrInst* r) { return Matrix(p, r, 4, true); }
uint32_t ScLowerPs2M4x3(ScShaderProgram* p, const ScIrInst* r) { return Matrix(p, r, 3, true); }
uint32_t ScLowerPs2M3x4(ScShaderProgram* p, const ScIrInst* r) { return Matrix(p, r, 4, false); }
uint32_t ScLowerPs2M3x3(ScShaderProgram* p, const ScIrInst* r) { return Matrix(p, r, 3, false); }
uint32_t ScLowerPs2M3x2(ScShaderProgram* p, const ScIrInst* r) { return Matrix(p, r, 2, false); }

uint32_t ScLowerPs2Pow(ScShaderProgram* p, const ScIrInst* r) {
    const ScPs2Operands o = ScPs2Prepare(p, r, false);
    if (!o.ok) return 0;
    const uint32_t t = ScHwTakeTemp(p);
    EmitT(p, kHwLog, t, ScHwCompose(o.s[0], kSelZero, kSelZero, kSelZero, kSelW));
    // Only w carries the product, as the other channels are multiplied by zero; the exponential
    // then reads w. For 4 to the power 3, the base 2 logarithm is 2, the product 6 and the result
    // 64.
    EmitT(p, kHwMad, t, ScHwTempSrc(t), ScHwCompose(o.s[1], kSelZero, kSelZero, kSelZero, kSelW), kHwZero);
    Emit(p, kHwExp, o.d, ScHwTempSrc(t));
    ScHwReleaseTemp(p, t);
    return 0;
}

uint32_t ScLowerPs2Crs(ScShaderProgram* p, const ScIrInst* r) {
    const ScPs2Operands o = ScPs2Prepare(p, r, false);
    if (!o.ok) return 0;
    const uint32_t t = ScHwTakeTemp(p);
    const uint32_t zxy = ScHwSwz(kSelZ, kSelX, kSelY, kSelZero), yzx = ScHwSwz(kSelY, kSelZ, kSelX, kSelZero);
    // Computes the subtracted half, a.zxy * b.yzx; the next record forms a.yzx * b.zxy minus it.
    // For (1,0,0) and (0,1,0) scratch is all zero and the result is (0,0,1).
    EmitT(p, kHwMad, t, ScPs2FixedSelects(p, o.s[0], zxy), ScPs2FixedSelects(p, o.s[1], yzx), kHwZero);
    Emit(p, kHwMad, o.d, ScPs2FixedSelects(p, o.s[0], yzx), ScPs2FixedSelects(p, o.s[1], zxy),
         ScHwNegated(ScHwTempSrc(t)));
    ScHwReleaseTemp(p, t);
    return 0;
}

uint32_t ScLowerPs2Nrm(ScShaderProgram* p, const ScIrInst* r) {
    const ScPs2Operands o = ScPs2Prepare(p, r, false);
    if (!o.ok) return 0;
    const uint32_t t = ScHwTakeTemp(p);
    const ScHwSrc ts = ScHwTempSrc(t);
    EmitT(p, kHwDp3, t, o.s[0], o.s[0]);
    // Replaces a squared length of zero with one, so the reciprocal root stays finite and a zero
    // vector comes out as zero.
    EmitT(p, kHwCmp, t, ScHwNegated(ts), kHwOne, ts);
    EmitT(p, kHwRsq, t, ScHwWithSwz(ts, ScHwSwzAll(kSelX)));
    // For (3,0,4) the squared length is 25 and the reciprocal root 0.2, which gives (0.6, 0, 0.8).
    Emit(p, kHwMad, o.d, o.s[0], ts, kHwZero);
    ScHwReleaseTemp(p, t);
    return 0;
}

uint32_t ScLowerPs2SinCos(ScShaderProgram* p, const ScIrInst* r) {
    const ScPs2Operands o = ScPs2Prepare(p, r, false);
    if (!o.ok) return 0;
    const uint32_t t = ScHwTakeTemp(p);
    // Only the first source is used: the scale comes from c22, and the extra constant operands of
    // the ps_2_0 instruction are not read.
    AngleInto(p, ScHwCompose(o.s[0], kSelZero, kSelZero, kSelZero, kSelW), t);
    Emit(p, kHwSinCos, o.d, ScHwTempSrc(t));
    ScHwReleaseTemp(p, t);
    return 0;
}

uint32_t ScLowerPs2Dp2Add(ScShaderProgram* p, const ScIrInst* r) {
    const ScPs2Operands o = ScPs2Prepare(p, r, false);
    if (!o.ok) return 0;
    const uint32_t t = ScHwTakeTemp(p);
    // The two-component product is built in two steps, x0 * x1 + s2 and then y0 * y1 + t. For
    // (1,2), (3,4) and 5 that gives 8, then 16.
    EmitT(p, kHwMad, t, ScHwCompose(o.s[0], kSelX, kSelX, kSelX, kSelX), ScHwCompose(o.s[1], kSelX, kSelX, kSelX, kSelX),
          Z(o, 2));
    Emit(p, kHwMad, o.d, ScHwCompose(o.s[0], kSelY, kSelY, kSelY, kSelY), ScHwCompose(o.s[1], kSelY, kSelY, kSelY, kSelY),
         ScHwTempSrc(t));
    ScHwReleaseTemp(p, t);
    return 0;
}

uint32_t ScLowerPs2PrivateOp102(ScShaderProgram* p, const ScIrInst* r) {
    const ScPs2Operands o = ScPs2Prepare(p, r, false);
    // Treats the first source's w as one, so the result is the three-component dot product plus w
    // of the second source.
    if (o.ok) Emit(p, kHwDp4, o.d, ScHwCompose(o.s[0], kSelX, kSelY, kSelZ, kSelOne), o.s[1]);
    return 0;
}

uint32_t ScLowerPs2PrivateOp103(ScShaderProgram* p, const ScIrInst* r) {
    const ScPs2Operands o = ScPs2Prepare(p, r, false);
    if (!o.ok) return 0;
    const uint32_t t = ScHwTakeTemp(p);
    // Subtracting the fraction rounds down: -1.25 has the fraction 0.75 and gives -2.
    EmitT(p, kHwFrc, t, o.s[0]);
    Emit(p, kHwMad, o.d, o.s[0], kHwOne, ScHwNegated(ScHwTempSrc(t)));
    ScHwReleaseTemp(p, t);
    return 0;
}

uint32_t ScLowerPs2PrivateOp104(ScShaderProgram* p, const ScIrInst* r) {
    if (!p || !r) return 0;
    ScIrInst one = *r;
    // Capping word 6 at one keeps ScPs2Prepare from packing the immediate as a second source; the
    // source count is checked right after.
    one.w[6] = r->w[6] ? 1 : 0;  // word 3 is the immediate, not a register
    const ScPs2Operands o = ScPs2Prepare(p, &one, false);
    if (!o.ok || o.n != 1) {
        ScHwFault(p);
        return 0;
    }
    const uint32_t imm = r->w[3];
    uint32_t sel[4], neg = 0;
    for (uint32_t c = 0; c < 4; ++c) {
        // Each byte of the immediate describes one channel, lowest byte first: values 0 to 3
        // select a source channel, 4 is zero, 5 is one, and bit 4 negates. A byte of 0x15
        // therefore gives -1. Larger selects fault before any record is emitted.
        const uint32_t b = (imm >> (8 * c)) & 0xFF;
        const uint32_t s = b & 0xF;
        if (s > 5) {
            ScHwFault(p);
            return 0;
        }
        sel[c] = s == 4 ? kSelZero : s == 5 ? kSelOne : s;
        if (b & 0x10) neg |= 1u << c;
    }
    const ScHwSrc a = ScPs2FixedSelects(p, o.s[0], ScHwSwz(sel[0], sel[1], sel[2], sel[3]));
    ScHwDst d = o.d;
    bool co = o.coissue;
    // Negation covers a whole operand, so mixed signs need two moves with disjoint masks: negating
    // only z gives masks 0xB and 0x4. Either move is left out when its mask is empty, and only the
    // positive one can carry the co-issue flag.
    if (const uint32_t pos = ~neg & 0xF) {
        d.mask = pos;
        const ScHwPsAluInst rec = ScHwMakeAlu(kHwMov, d, a, kHwUnused, kHwUnused, co);
        ScEmitAluInst(&p->state, &rec);
        co = false;
    }
    if (neg) {
        d.mask = neg;
        const ScHwPsAluInst rec = ScHwMakeAlu(kHwMov, d, ScHwNegated(a));
        ScEmitAluInst(&p->state, &rec);
    }
    if (o.d.file == kHwDstTemp) ScHwMarkWritten(p, o.d.num, o.d.mask);
    return 0;
}

uint32_t ScLowerPs2PrivateOp105(ScShaderProgram* p, const ScIrInst* r) {
    const ScPs2Operands o = ScPs2Prepare(p, r, false);
    if (!o.ok) return 0;
    // Serves both opcodes: 105 takes the sine from y, the other takes the cosine from x.
    const bool sine = D3dOpcode(r->w[0]) == 105;
    const uint32_t t = ScHwTakeTemp(p), u = ScHwTakeTemp(p);
    AngleInto(p, o.s[0], t);
    // Both channels of the step are computed, so the move reads a written
    // channel whatever the destination mask.
    ScHwDst step = o.d;
    step.file = kHwDstTemp;
    step.num = u;
    step.mask = 0x3;
    ScHwEmitAlu(p, ScHwMakeAlu(kHwSinCos, step, ScHwTempSrc(t)), true);
    ScHwDst d = o.d;
    // The sine and cosine record already inherited the scale and saturate from o.d. Keeping them
    // on the move would apply them twice, turning a doubling into a factor of four.
    d.scale = d.sat = 0;
    Emit(p, kHwMov, d, ScHwWithSwz(ScHwTempSrc(u), ScHwSwzAll(sine ? kSelY : kSelX)));
    ScHwReleaseTemp(p, u);
    ScHwReleaseTemp(p, t);
    return 0;
}

uint32_t ScLowerPs2Tex(ScShaderProgram* p, const ScIrInst* r) { return Texture(p, r, kHwTexSample); }
uint32_t ScLowerPs2TexBias(ScShaderProgram* p, const ScIrInst* r) { return Texture(p, r, kHwTexBias); }
uint32_t ScLowerPs2TexProj(ScShaderProgram* p, const ScIrInst* r) { return Texture(p, r, kHwTexProj); }

uint32_t ScLowerPs2TexKill(ScShaderProgram* p, const ScIrInst* r) {
    if (!p || !r) return 0;
    // A kill writes no register, so nothing is marked as written; its operand is word 2, the
    // register tested. The state flag records that the shader contains a kill.
    ScPs2EmitTexture(p, kHwTexKill, 1, r->w[2], 0);
    p->state.texKill = 1;
    return 0;
}
