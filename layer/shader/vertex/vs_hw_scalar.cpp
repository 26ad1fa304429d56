// Encoders of the vertex operations that need the scalar unit or several
// instructions; the scalar latch carries values between the instructions
// of one operation.
#include "layer/shader/vertex/vs_hw_encode.h"

namespace {

// Clears the three-bit selector of the fourth lane and puts another in its place; used with
// kVsSelZero it makes a four-component dot product ignore w.
ULONG WithW(ULONG selectors, ULONG w) {
    return (selectors & ~(7u << VsSelShift(3))) | (w << VsSelShift(3));
}
// Gives the opposite of the operand's own sign. The parser lets through no modifier other than
// negate, so this single bit covers both cases: x is read as -x, and -x as x.
ULONG NegateUnlessModified(ULONG ir) { return VsIrModifier(ir) == 0 ? 1 : 0; }

// The read of a scalar operation's source, from s[0]: the scalar unit reads
// a constant through the latch (a move with the component broadcast first).
// Returns the index of the instruction that carries the operation.
ULONG ScalarSource(ScVsHwInst* s, ULONG src, ULONG negate, ScVsRel rel) {
    s[0].w[0] = VsSrcOf(s[0].w[0], src, VsSelBroadcast(VsIrSwz(src, 3)), negate);
    // A source outside the constant file is read directly, and the operation shares its slot;
    // callers reserve one slot more for a constant, which must agree with this test.
    if (VsIrRegType(src) != kD3dConst) return 0;
    // The sign and the relative addressing belong to this move, where the constant is really read;
    // the latch is then read back without negation.
    s[0].w[3] = VsDstLatch(s[0].w[3], 0xF, kVsOpMov, rel);
    s[1].w[0] = VsSrcLatch(s[1].w[0], kVsSelWwww);
    return 1;
}

}  // namespace

void ScEncodeVsScalar(ScVsContext* ctx, const ScVsIrInst& inst, ULONG op) {
    ULONG src = inst.src[0];
    ULONG n = VsIrRegType(src) == kD3dConst ? 2 : 1;
    ScVsHwInst* s = VsReserve(ctx, n);
    if (!s) return;
    ScVsRel rel = VsRelOf(ctx, inst, 1);
    ULONG i = ScalarSource(s, src, VsIrNegate(src), rel);
    s[i].w[3] = VsDstOf(s[i].w[3], inst.dst, op, rel);
    VsCommit(ctx, n);
}

void ScEncodeVsRcp(ScVsContext* ctx, const ScVsIrInst& i) { ScEncodeVsScalar(ctx, i, kVsOpRcp); }

// rsq is +infinity at 0, where the scalar unit's RSQ clamps its input to
// 1e-18: the result is max(RSQ(|x|), -0.5 * LOG(|x|)), whose second term is
// +infinity at 0 and below the first everywhere else (2^(t/2) > t/2 for
// x = 2^-t). RSQ goes to the scratch temporary (its index is filled in
// after packing), the second term to the latch; a constant source reaches
// the scalar unit through the latch.
void ScEncodeVsRsq(ScVsContext* ctx, const ScVsIrInst& inst) {
    ScVsEncodeState& e = ctx->enc;
    // Two scratch entries are added below, so the room for both is checked before a slot is
    // touched.
    if (e.scratch_use_count + 2 > kVsMaxTempUses) return VsFail(ctx);
    ULONG src = inst.src[0];
    bool from_const = VsIrRegType(src) == kD3dConst;
    ULONG n = from_const ? 6 : 4;
    ScVsHwInst* s = VsReserve(ctx, n);
    if (!s) return;
    ScVsRel rel = VsRelOf(ctx, inst, 1);
    ULONG slot = ctx->program->inst_count;
    // RSQ into the scratch temporary, LOG into the latch (the sign of the
    // source does not matter to either).
    ULONG k = ScalarSource(s, src, 0, rel);
    // Index 0 is only a placeholder. Uses are therefore recorded one by one in this encoder: a
    // plain VsCommit would take the scratch for the shader's own temporary 0 and rename it.
    s[k].w[3] = VsDstWord(s[k].w[3], kVsKindTemp, 0, 0xF, 0, 0, kVsOpRsq, rel.mode, rel.comp);
    // Low bits 3 mark the destination word, and the entry for the MAX below uses 0 for its first
    // source.
    e.scratch_use[e.scratch_use_count++] = (slot + k) << 2 | 3;
    if (!from_const) VsRecordSlot(ctx, slot + k, kVsRecW0);
    ++k;
    const ULONG log = k + ScalarSource(s + k, src, 0, rel);
    s[log].w[3] = VsDstLatch(s[log].w[3], 0xF, kVsOpLog, rel);
    if (!from_const) VsRecordSlot(ctx, slot + log, kVsRecW0);
    k = log + 1;
    // With the zero addend the MAD acts as a multiply. For x = 1/16, LOG gives -4 and this step 2,
    // while RSQ gives 4, so the MAX returns 4; for x = 4 the terms are -1 and 0.5, and 0.5 wins.
    s[k].w[0] = VsSrcLatch(s[k].w[0], VsSelBroadcast(kVsSelX), 1);
    s[k].w[1] = VsSrcDriver(s[k].w[1], kVsDriverFactors, VsSelBroadcast(2));
    s[k].w[2] = VsSrcZero(s[k].w[2]);
    s[k].w[3] = VsDstLatch(s[k].w[3], 0xF, kVsOpMad, {0, 0});
    ++k;
    s[k].w[0] = VsSrcTemp(s[k].w[0], 0, VsSelBroadcast(kVsSelX));
    s[k].w[1] = VsSrcLatch(s[k].w[1], VsSelBroadcast(kVsSelX));
    s[k].w[2] = 0;
    s[k].w[3] = VsDstOf(s[k].w[3], inst.dst, kVsOpMax, {0, 0});
    e.scratch_use[e.scratch_use_count++] = (slot + k) << 2 | 0;
    ctx->program->inst_count = slot + n;
    VsRecordSlot(ctx, slot + k, kVsRecDst);
}

void ScEncodeVsExp(ScVsContext* ctx, const ScVsIrInst& i) { ScEncodeVsScalar(ctx, i, kVsOpExp); }
void ScEncodeVsExpp(ScVsContext* ctx, const ScVsIrInst& i) { ScEncodeVsScalar(ctx, i, kVsOpExpp); }
void ScEncodeVsLog(ScVsContext* ctx, const ScVsIrInst& i) { ScEncodeVsScalar(ctx, i, kVsOpLog); }
void ScEncodeVsLogp(ScVsContext* ctx, const ScVsIrInst& i) { ScEncodeVsScalar(ctx, i, kVsOpLogp); }

// Computes exp(b * log|a|) with the latch carrying each intermediate value. For a = -2 and b = 3
// the steps give 2, then 1, then 3, and finally 8.
void ScEncodeVsPow(ScVsContext* ctx, const ScVsIrInst& inst) {
    ScVsHwInst* s = VsReserve(ctx, 4);
    if (!s) return;
    ScVsRel rel = VsRelOf(ctx, inst, 3);
    ULONG a = inst.src[0], b = inst.src[1];
    // The MAX of the operand and its opposite is the absolute value, whichever sign the source
    // carried.
    s[0].w[0] = VsSrcPlain(s[0].w[0], a);
    s[0].w[1] = VsSrcOf(s[0].w[1], a, VsIrSelectors(a), NegateUnlessModified(a));
    s[0].w[3] = VsDstLatch(s[0].w[3], 0xF, kVsOpMax, rel);
    s[1].w[0] = VsSrcLatch(s[1].w[0], VsSelBroadcast(kVsSelX));
    s[1].w[1] = s[1].w[2] = 0;
    s[1].w[3] = VsDstLatch(s[1].w[3], 0x1, kVsOpLog, {0, 0});
    s[2].w[0] = VsSrcLatch(s[2].w[0], VsSelBroadcast(kVsSelX));
    s[2].w[1] = VsSrcPlain(s[2].w[1], b);
    s[2].w[2] = VsSrcZero(s[2].w[2]);
    // The product goes to lane y, and the EXP must read that same lane, as x still holds the
    // logarithm.
    s[2].w[3] = VsDstLatch(s[2].w[3], 0x2, kVsOpMad, rel);
    s[3].w[0] = VsSrcLatch(s[3].w[0], VsSelBroadcast(kVsSelY));
    s[3].w[1] = s[3].w[2] = 0;
    s[3].w[3] = VsDstOf(s[3].w[3], inst.dst, kVsOpExp, {0, 0});
    VsCommit(ctx, 4);
}

// Squares the length, takes its reciprocal root and scales the source by it. For (3, 0, 4) the
// latch holds 25, then 0.2, and the result is (0.6, 0, 0.8). The destination is written only by
// the last step, so it may be the same register as the source.
void ScEncodeVsNrm(ScVsContext* ctx, const ScVsIrInst& inst) {
    ScVsHwInst* s = VsReserve(ctx, 3);
    if (!s) return;
    ScVsRel rel = VsRelOf(ctx, inst, 1);
    ULONG a = inst.src[0];
    // The zero in w keeps the fourth component out of the length; the final multiply still uses
    // the source's own selectors.
    ULONG sel3 = WithW(VsIrSelectors(a), kVsSelZero);
    s[0].w[0] = VsSrcOf(s[0].w[0], a, sel3, VsIrNegate(a));
    s[0].w[1] = VsSrcOf(s[0].w[1], a, sel3, VsIrNegate(a));
    s[0].w[3] = VsDstLatch(s[0].w[3], 0xF, kVsOpDot, rel);
    s[1].w[0] = VsSrcLatch(s[1].w[0], kVsSelWwww);
    s[1].w[1] = s[1].w[2] = 0;
    s[1].w[3] = VsDstLatch(s[1].w[3], 0xF, kVsOpRsq, {0, 0});
    s[2].w[0] = VsSrcPlain(s[2].w[0], a);
    s[2].w[1] = VsSrcLatch(s[2].w[1], kVsSelXyzw);
    s[2].w[2] = VsSrcZero(s[2].w[2]);
    s[2].w[3] = VsDstOf(s[2].w[3], inst.dst, kVsOpMad, rel);
    VsCommit(ctx, 3);
}

// The source is first scaled by the fourth component of the driver's factor register, because the
// SinCos operation takes its argument in that scaled form from the latch.
void ScEncodeVsSinCos(ScVsContext* ctx, const ScVsIrInst& inst) {
    ScVsHwInst* s = VsReserve(ctx, 2);
    if (!s) return;
    ScVsRel rel = VsRelOf(ctx, inst, 1);
    ULONG a = inst.src[0];
    s[0].w[0] = VsSrcPlain(s[0].w[0], a);
    s[0].w[1] = VsSrcDriver(s[0].w[1], kVsDriverFactors, kVsSelWwww);
    s[0].w[2] = VsSrcZero(s[0].w[2]);
    s[0].w[3] = VsDstLatch(s[0].w[3], 0xF, kVsOpMad, rel);
    s[1].w[0] = VsSrcLatch(s[1].w[0], VsIrSelectors(a));
    s[1].w[3] = VsDstOf(s[1].w[3], inst.dst, kVsOpSinCos, rel);
    VsCommit(ctx, 2);
}

// Evaluates a * (b - c) + c in two steps. With a = 0.25, b = 8 and c = 4 the latch gets 4 and the
// result is 5. The subtraction is a MAD by one with c's sign flipped.
void ScEncodeVsLrp(ScVsContext* ctx, const ScVsIrInst& inst) {
    ScVsHwInst* s = VsReserve(ctx, 2);
    if (!s) return;
    ScVsRel rel = VsRelOf(ctx, inst, 7);
    ULONG a = inst.src[0], b = inst.src[1], c = inst.src[2];
    s[0].w[0] = VsSrcPlain(s[0].w[0], b);
    s[0].w[1] = VsSrcOne(s[0].w[1]);
    s[0].w[2] = VsSrcOf(s[0].w[2], c, VsIrSelectors(c), NegateUnlessModified(c));
    s[0].w[3] = VsDstLatch(s[0].w[3], 0xF, kVsOpMad, rel);
    s[1].w[0] = VsSrcPlain(s[1].w[0], a);
    s[1].w[1] = VsSrcLatch(s[1].w[1], kVsSelXyzw);
    s[1].w[2] = VsSrcPlain(s[1].w[2], c);
    s[1].w[3] = VsDstOf(s[1].w[3], inst.dst, kVsOpMad, rel);
    VsCommit(ctx, 2);
}

// Puts a.zxy * b.yzx in the latch and subtracts it from a.yzx * b.zxy. For a = (1, 0, 0) and b =
// (0, 1, 0) the first product is zero and the second (0, 0, 1). Both sources are read before or in
// the slot that writes the destination, so it may overlap them.
void ScEncodeVsCrs(ScVsContext* ctx, const ScVsIrInst& inst) {
    ScVsHwInst* s = VsReserve(ctx, 2);
    if (!s) return;
    ScVsRel rel = VsRelOf(ctx, inst, 3);
    ULONG a = inst.src[0], b = inst.src[1];
    // Picks lanes through the operand's own swizzle, so the rotation applies to the vector as the
    // shader wrote it and not to the raw register.
    auto sel = [](ULONG ir, ULONG x, ULONG y, ULONG z) {
        return VsSelectors(VsIrSel(ir, x), VsIrSel(ir, y), VsIrSel(ir, z), kVsSelZero);
    };
    s[0].w[0] = VsSrcOf(s[0].w[0], a, sel(a, 2, 0, 1), VsIrNegate(a));
    s[0].w[1] = VsSrcOf(s[0].w[1], b, sel(b, 1, 2, 0), VsIrNegate(b));
    s[0].w[2] = VsSrcZero(s[0].w[2]);
    s[0].w[3] = VsDstLatch(s[0].w[3], 0x7, kVsOpMad, rel);
    s[1].w[0] = VsSrcOf(s[1].w[0], a, sel(a, 1, 2, 0), VsIrNegate(a));
    s[1].w[1] = VsSrcOf(s[1].w[1], b, sel(b, 2, 0, 1), VsIrNegate(b));
    s[1].w[2] = VsSrcLatch(s[1].w[2], kVsSelXyz0, 1);
    s[1].w[3] = VsDstOf(s[1].w[3], inst.dst, kVsOpMad, rel);
    VsCommit(ctx, 2);
}

// Emits one dot product per matrix row, with row k read from the register k places after the
// second source. The rows before the last collect in the latch, and the last instruction delivers
// the whole vector, so a destination that is also the source vector is not overwritten halfway.
void ScEncodeVsMatrix(ScVsContext* ctx, const ScVsIrInst& inst, ULONG rows, ULONG four_components) {
    ScVsHwInst* s = VsReserve(ctx, rows);
    if (!s) return;
    ScVsRel rel = VsRelOf(ctx, inst, 3);
    ULONG a = inst.src[0], b = inst.src[1];
    ULONG sa = VsIrSelectors(a), sb = VsIrSelectors(b);
    if (!four_components) {
        sa = WithW(sa, kVsSelZero);
        sb = WithW(sb, kVsSelZero);
    }
    for (ULONG k = 0; k < rows; ++k) {
        s[k].w[0] = VsSrcOf(s[k].w[0], a, sa, VsIrNegate(a));
        s[k].w[1] = VsSrcOf(s[k].w[1], b, sb, VsIrNegate(b), k);
        if (k + 1 < rows) {
            // Row k fills lane k alone: masks 1, 2 and 4 for the first three rows of a four-row
            // matrix.
            s[k].w[3] = VsDstLatch(s[k].w[3], 1u << k, kVsOpDot, rel);
        } else {
            s[k].w[2] = VsSrcWord(s[k].w[2], kVsFileNone, 0, kVsSelXyzw, 0);
            // The mask comes from the row count and not from the record: three rows give 0x7, two
            // give 0x3.
            s[k].w[3] = VsDstOf(s[k].w[3], inst.dst, kVsOpMatrixLast, rel, (1u << rows) - 1);
        }
    }
    VsCommit(ctx, rows);
}

void ScEncodeVsM4x4(ScVsContext* ctx, const ScVsIrInst& i) { ScEncodeVsMatrix(ctx, i, 4, 1); }
// The first digit of the name is the number of components per row and the second the number of
// rows, so M4x3 passes 3 rows with four components and M3x4 passes 4 rows with three.
void ScEncodeVsM4x3(ScVsContext* ctx, const ScVsIrInst& i) { ScEncodeVsMatrix(ctx, i, 3, 1); }
void ScEncodeVsM3x4(ScVsContext* ctx, const ScVsIrInst& i) { ScEncodeVsMatrix(ctx, i, 4, 0); }
void ScEncodeVsM3x3(ScVsContext* ctx, const ScVsIrInst& i) { ScEncodeVsMatrix(ctx, i, 3, 0); }
void ScEncodeVsM3x2(ScVsContext* ctx, const ScVsIrInst& i) { ScEncodeVsMatrix(ctx, i, 2, 0); }
