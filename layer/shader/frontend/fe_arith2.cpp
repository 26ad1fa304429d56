// ps_2_0 arithmetic handlers (one record, or a short expansion through a
// borrowed temporary), the ps_1_4 texture-stage handlers and the texture
// handlers of the ps_1_4 and ps_2_0 tables. Only the last record of an
// expansion carries the instruction's shift, saturate and predicate.
#include "layer/shader/frontend/fe_front.h"
#include "layer/shader/frontend/fe_handler_util.h"

using namespace fe_util;

namespace {

// One record: operation `op` of the node's sources into its destination.
ULONG Single(ScFeCompileState* s, ScFeInstNode* n, ScFrontEnd* fe, ULONG op) {
    if (!s || !n || !fe) return 0;
    ULONG dst = 0;
    uint64_t src[4] = {};
    // An ALU record has three source slots, so further node sources are ignored. The node's own
    // count is passed on, which lets one-source and two-source operations share this path.
    const ULONG count = n->src_count > 3 ? 3 : n->src_count;
    if (!ScFeDstFromToken(n->dst, s, fe, &dst) || !Sources(n, count, s, fe, src)) return 0;
    return PutAlu(FromInst(op, n), dst, src, count, s);
}

// The order matters: the values index kNeed in Expand.
enum Expansion { kPow, kCrs, kNrm, kSinCos, kDp2Add };

ULONG Expand(ScFeCompileState* s, ScFeInstNode* n, ScFrontEnd* fe, Expansion e) {
    if (!s || !n || !fe) return 0;
    // Fewest sources each expansion needs, in the order of the enum. The check comes before any
    // register is borrowed.
    static const ULONG kNeed[5] = {2, 2, 1, 1, 3};
    if (n->src_count < kNeed[e]) return 0;
    ULONG dst = 0;
    if (!ScFeDstFromToken(n->dst, s, fe, &dst)) return 0;
    ULONG t = 0;
    // Last early return. Every later failure is carried in ok so that control reaches GiveTemp.
    if (!TakeTemp(fe, &t)) return 0;
    uint64_t src[4] = {};
    // SINCOS resolves only its first source; operands after it are ignored.
    bool ok = Sources(n, e == kSinCos ? 1 : kNeed[e], s, fe, src) != 0;
    const ULONG td = TempDst(t, 0xF);
    const uint64_t s0 = src[0], s1 = src[1];
    if (ok) {
        switch (e) {
            case kPow: {
                // s0 to the power s1 as exp(log|s0| x s1). With s0 = -4 and s1 = 0.5 the temporary
                // holds 2, then 1, and the result is 2. The absolute value keeps the logarithm
                // away from negative input.
                const uint64_t a[1] = {ScFeSetAbsolute(s0)}, b[3] = {Temp(t), s1, kFeConstZero}, c[1] = {Temp(t)};
                ok = PutAlu(Plain(9), td, a, 1, s) && PutAlu(Plain(1), td, b, 3, s) && PutAlu(FromInst(8, n), dst, c, 1, s);
                break;
            }
            case kCrs: {
                // The selects come from the operand's own swizzle, so the rotations below apply on
                // top of it. Using plain 0, 1, 2 would drop a swizzle written in the shader.
                const ULONG x = SelectOf(s0, 0), y = SelectOf(s0, 1), z = SelectOf(s0, 2);
                // The subtracted half goes first: t = s0.zxy x s1.yzx, then the result is s0.yzx x
                // s1.zxy - t. For s0 = (0, 1, 0) and s1 = (1, 0, 0), t is (0, 0, 1) and the result
                // (0, 0, -1).
                const uint64_t a[3] = {WithSelects(s0, z, x, y, kZero), WithSelects(s1, y, z, x, kZero), kFeConstZero};
                const uint64_t b[3] = {WithSelects(s0, y, z, x, kZero), WithSelects(s1, z, x, y, kZero),
                                       Temp(t, 0, 1, 2, 3, 8)};
                ok = PutAlu(Plain(1), td, a, 3, s) && PutAlu(FromInst(1, n), dst, b, 3, s);
                break;
            }
            case kNrm: {
                // Dot product of s0 with itself, reciprocal square root, then the scale. (3, 4, 0)
                // gives 25, then 0.2, then (0.6, 0.8, 0). The dot product covers three components,
                // but the final multiply scales w too.
                const uint64_t a[2] = {s0, s0}, b[1] = {Temp(t, 0, 0, 0, 0)}, c[3] = {s0, Temp(t), kFeConstZero};
                ok = PutAlu(Plain(2), td, a, 2, s) && PutAlu(Plain(11), td, b, 1, s) && PutAlu(FromInst(1, n), dst, c, 3, s);
                break;
            }
            case kSinCos: {
                // The angle is multiplied by the scale constant before operation 7 sees it. The
                // scaling record is plain, so the instruction's modifiers act on the result and
                // not on the angle.
                const uint64_t a[3] = {s0, kFeSinCosScaleField, kFeConstZero}, b[1] = {Temp(t)};
                ok = PutAlu(Plain(1), td, a, 3, s) && PutAlu(FromInst(7, n), dst, b, 1, s);
                break;
            }
            case kDp2Add: {
                // The x product and s2 go in first, then the y product is added. s0 = (2, 3), s1 =
                // (4, 5) and s2 = 1 give 2 x 4 + 1 = 9, then 3 x 5 + 9 = 24. s2 is not replicated,
                // so each component adds its own part of s2.
                const uint64_t a[3] = {Replicate(s0, 0), Replicate(s1, 0), src[2]};
                const uint64_t b[3] = {Replicate(s0, 1), Replicate(s1, 1), Temp(t)};
                ok = PutAlu(Plain(1), td, a, 3, s) && PutAlu(FromInst(1, n), dst, b, 3, s);
                break;
            }
        }
    }
    // The temporary goes back whether or not the records were appended, and a failed return fails
    // the instruction too.
    const bool released = GiveTemp(fe, t);
    return ok && released;
}

// Rows of a matrix product: row i writes component i from register s1 + i.
ULONG Matrix(ScFeCompileState* s, ScFeInstNode* n, ScFrontEnd* fe, ULONG rows, ULONG op) {
    if (!s || !n || !fe || n->src_count < 2) return 0;
    ULONG dst = 0;
    uint64_t src[2] = {};
    if (!ScFeDstFromToken(n->dst, s, fe, &dst) || !Sources(n, 2, s, fe, src)) return 0;
    // The low 11 bits of the token are the register number; the loop advances them and leaves the
    // other token bits alone.
    const ULONG tok = n->src[1], num = tok & 0x7FF;
    for (ULONG i = 0; i < rows; ++i) {
        // Each row register through the mapper: a temporary row is bound
        // like any other (or the compile fails), not taken by number.
        ULONG kind = 0, index = 0;
        // Masking the sum keeps a carry out of the type and modifier bits above the number.
        if (!ScFeMapSrcRegister((tok & ~0x7FFu) | ((num + i) & 0x7FF), s, fe, &kind, &index)) return 0;
        // The rows are read with the identity swizzle; only the low four bits of the resolved s1,
        // its modifiers, carry over to each row.
        const uint64_t slots[2] = {src[0], ScFeSrcField(kind, index, 0, 1, 2, 3, ULONG(src[1] & 0xF))};
        // The row's bit replaces the write mask, so row 2 writes z alone. Each row is a final
        // result, so each record takes the instruction's modifiers, unlike the steps in Expand.
        if (!PutAlu(FromInst(op, n), (dst & ~0xFu) | (1u << i), slots, n->src_count > 3 ? 3 : n->src_count, s))
            return 0;
    }
    return 1;
}

// Texture record of a ps_2_0 / ps_3_0 texld: operands from the tokens with
// their own swizzles; `op` 0 takes the code from the texture kind.
ULONG Sample(ScFeCompileState* s, ScFeInstNode* n, ScFrontEnd* fe, ULONG op, ULONG operands) {
    if (!s || !n || !fe || n->src_count < operands) return 0;
    // Only the plain texld passes 0 and depends on the control bits; the gradient and
    // explicit-level forms pass a fixed operation.
    if (!op) op = ScFeTexOpCode(ControlOf(n));
    if (!op) return 0;  // a kind above 2 has no operation
    ScFeRecord r;
    ScFeTexSkeleton(&r, op);
    ULONG dst = 0;
    if (!ScFeTexRegFromToken(n->dst, s, fe, &dst)) return 0;
    ScFeSetTexDest(dst, &r);
    uint64_t ops[4] = {};
    for (ULONG i = 0; i < operands; ++i)
        if (!ScFeTexSrcFromToken(n->src[i], s, fe, &ops[i])) return 0;
    ScFePackTexOperands(ops, operands, &r);
    return ScFeAppendTex(&r, s);
}

}  // namespace

ULONG ScFeRcp(void*, ScFeCompileState* s, ScFeInstNode* n, ScFrontEnd* fe) { return Single(s, n, fe, 10); }
ULONG ScFeRsq(void*, ScFeCompileState* s, ScFeInstNode* n, ScFrontEnd* fe) { return Single(s, n, fe, 11); }
ULONG ScFeMin(void*, ScFeCompileState* s, ScFeInstNode* n, ScFrontEnd* fe) { return Single(s, n, fe, 15); }
ULONG ScFeMax(void*, ScFeCompileState* s, ScFeInstNode* n, ScFrontEnd* fe) { return Single(s, n, fe, 14); }
ULONG ScFeExp(void*, ScFeCompileState* s, ScFeInstNode* n, ScFrontEnd* fe) { return Single(s, n, fe, 8); }
ULONG ScFeLog(void*, ScFeCompileState* s, ScFeInstNode* n, ScFrontEnd* fe) { return Single(s, n, fe, 9); }
ULONG ScFeFrc(void*, ScFeCompileState* s, ScFeInstNode* n, ScFrontEnd* fe) { return Single(s, n, fe, 17); }
ULONG ScFeDsx(void*, ScFeCompileState* s, ScFeInstNode* n, ScFrontEnd* fe) { return Single(s, n, fe, 4); }
ULONG ScFeDsy(void*, ScFeCompileState* s, ScFeInstNode* n, ScFrontEnd* fe) { return Single(s, n, fe, 5); }

// A compare record selects s0 when s0 >= 0 and otherwise its negation: -3 fails the test and gives
// 3. Toggling the sign also works for a source that is already negated.
ULONG ScFeAbs(void*, ScFeCompileState* s, ScFeInstNode* n, ScFrontEnd* fe) {
    if (!s || !n || !fe) return 0;
    ULONG dst = 0;
    uint64_t src[1] = {};
    if (!ScFeDstFromToken(n->dst, s, fe, &dst) || !Sources(n, 1, s, fe, src)) return 0;
    const uint64_t slots[3] = {src[0], src[0], ScFeToggleNegate(src[0])};
    return PutAlu(FromInst(12, n), dst, slots, 3, s);
}

ULONG ScFeSetp(void*, ScFeCompileState* s, ScFeInstNode* n, ScFrontEnd* fe) {
    if (!s || !n || !fe || n->src_count < 2) return 0;
    ULONG dst = 0;
    uint64_t src[3] = {};
    if (!ScFeDstFromToken(n->dst, s, fe, &dst) || !Sources(n, 2, s, fe, src)) return 0;
    // The comparison is not a token source: it comes from the control bits of the instruction and
    // fills the third slot.
    src[2] = CompareOperand(ControlOf(n));
    return PutAlu(FromInst(6, n), dst, src, 3, s);
}

ULONG ScFeM4x4(void*, ScFeCompileState* s, ScFeInstNode* n, ScFrontEnd* fe) { return Matrix(s, n, fe, 4, 3); }
// The first digit is the width of the dot product and the second the number of rows: M4x3 is three
// rows of operation 3 (DP4), while M3x4 is four rows of operation 2 (DP3).
ULONG ScFeM4x3(void*, ScFeCompileState* s, ScFeInstNode* n, ScFrontEnd* fe) { return Matrix(s, n, fe, 3, 3); }
ULONG ScFeM3x4(void*, ScFeCompileState* s, ScFeInstNode* n, ScFrontEnd* fe) { return Matrix(s, n, fe, 4, 2); }
ULONG ScFeM3x3(void*, ScFeCompileState* s, ScFeInstNode* n, ScFrontEnd* fe) { return Matrix(s, n, fe, 3, 2); }
ULONG ScFeM3x2(void*, ScFeCompileState* s, ScFeInstNode* n, ScFrontEnd* fe) { return Matrix(s, n, fe, 2, 2); }

ULONG ScFePow(void*, ScFeCompileState* s, ScFeInstNode* n, ScFrontEnd* fe) { return Expand(s, n, fe, kPow); }
ULONG ScFeCrs(void*, ScFeCompileState* s, ScFeInstNode* n, ScFrontEnd* fe) { return Expand(s, n, fe, kCrs); }
ULONG ScFeNrm(void*, ScFeCompileState* s, ScFeInstNode* n, ScFrontEnd* fe) { return Expand(s, n, fe, kNrm); }
ULONG ScFeSinCos(void*, ScFeCompileState* s, ScFeInstNode* n, ScFrontEnd* fe) { return Expand(s, n, fe, kSinCos); }
ULONG ScFeDp2Add(void*, ScFeCompileState* s, ScFeInstNode* n, ScFrontEnd* fe) { return Expand(s, n, fe, kDp2Add); }

// Operation 16 is the one MOV uses: the coordinate is copied by an ALU record and no texture is
// sampled.
ULONG ScFePs14TexCoord(void*, ScFeCompileState* s, ScFeInstNode* n, ScFrontEnd* fe) { return Single(s, n, fe, 16); }

ULONG ScFePs14Tex(void*, ScFeCompileState* s, ScFeInstNode* n, ScFrontEnd* fe) {
    if (!s || !n || !fe || n->src_count < 1) return 0;
    const ULONG op = ScFeTexOpCode(ControlOf(n));
    ULONG dst = 0;
    uint64_t coord = 0;
    // The coordinate goes through the ALU source path, unlike in Sample, whose operands all use
    // the texture source path.
    if (!op || !ScFeTexRegFromToken(n->dst, s, fe, &dst) || !ScFeSrcFromToken(n->src[0], s, fe, &coord)) return 0;
    ScFeRecord r;
    ScFeTexSkeleton(&r, op);
    ScFeSetTexDest(dst, &r);
    const uint64_t ops[2] = {coord, Sampler(n->dst & 0x7FF)};  // the stage of the destination's number
    ScFePackTexOperands(ops, 2, &r);
    return ScFeAppendTex(&r, s);
}

// dst.xy = s0.xy + M x s1.xy; the stage's constant holds (M00, M11, M01, M10).
ULONG ScFeBem(void*, ScFeCompileState* s, ScFeInstNode* n, ScFrontEnd* fe) {
    if (!s || !n || !fe || n->src_count < 2) return 0;
    static const ULONG kBump[8] = {16, 17, 18, 19, 48, 49, 50, 51};
    // The stage is the destination's register number; the mask keeps the index inside the
    // eight-entry table.
    const ULONG k = kBump[(n->dst & 0x7FF) & 7];
    ULONG dst = 0, kind = 0, num = 0;
    uint64_t src[2] = {};
    // The destination is resolved in two forms: the packed one for writing, and kind and number so
    // that the second record can read the partial sum back.
    if (!ScFeDstFromToken(n->dst, s, fe, &dst) || !Sources(n, 2, s, fe, src) ||
        !ScFeMapDstRegister(n->dst, s, fe, &kind, &num))
        return 0;
    const uint64_t s0 = src[0], s1 = src[1];
    // Diagonal terms first: s0.xy + (M00 x s1.x, M11 x s1.y). With s0 = (1, 1), s1 = (2, 3), M00 =
    // M11 = 1, M01 = 0.5 and M10 = 0, the destination holds (3, 4).
    const uint64_t a[3] = {WithSelects(s1, SelectOf(s1, 0), SelectOf(s1, 1), kZero, kZero),
                           HwConst(k, 0, 1, kZero, kZero), WithSelects(s0, SelectOf(s0, 0), SelectOf(s0, 1), kZero, kZero)};
    // The cross terms swap s1's components and add (M10 x s1.y, M01 x s1.x) to that partial sum;
    // the example ends at (3, 5). This must follow the first record, whose result it reads.
    const uint64_t b[3] = {WithSelects(s1, SelectOf(s1, 1), SelectOf(s1, 0), kZero, kZero),
                           HwConst(k, 3, 2, kZero, kZero), ScFeSrcField(kind, num, 0, 1, 0, 0, 0)};
    return PutAlu(Plain(1), dst, a, 3, s) && PutAlu(FromInst(1, n), dst, b, 3, s);
}

ULONG ScFeTexKill(void*, ScFeCompileState* s, ScFeInstNode* n, ScFrontEnd* fe) {
    if (!s || !n || !fe) return 0;
    ULONG sel[4], kind = 0, num = 0;
    if (!KillSelects((n->dst >> 16) & 0xF, sel)) return 0;  // an empty mask tests nothing
    const bool v3 = fe->version == kFePs30;
    // The register stands in the destination position of the token but is read, not written.
    // ps_3_0 maps it as a destination and the earlier versions as a source.
    if (!(v3 ? ScFeMapDstRegister : ScFeMapSrcRegister)(n->dst, s, fe, &kind, &num)) return 0;
    const uint64_t slots[1] = {ScFeSrcField(kind, num, sel[0], sel[1], sel[2], sel[3], 0)};
    return PutAlu(FromInst(20, n), 0, slots, 1, s);
}

ULONG ScFePs2Tex(void*, ScFeCompileState* s, ScFeInstNode* n, ScFrontEnd* fe) { return Sample(s, n, fe, 0, 2); }
ULONG ScFeTexLdd(void*, ScFeCompileState* s, ScFeInstNode* n, ScFrontEnd* fe) { return Sample(s, n, fe, 29, 4); }
ULONG ScFeTexLdl(void*, ScFeCompileState* s, ScFeInstNode* n, ScFrontEnd* fe) { return Sample(s, n, fe, 30, 2); }

// r5.x / r5.y (1 when r5.y is 0), clamped to [0, 1], into the destination.
ULONG ScFeTexDepth(void*, ScFeCompileState* s, ScFeInstNode* n, ScFrontEnd* fe) {
    if (!s || !n || !fe) return 0;
    ULONG dst = 0, kind = 0, num = 0;
    if (!ScFeDstFromToken(n->dst, s, fe, &dst) || !ScFeMapDstRegister(n->dst, s, fe, &kind, &num)) return 0;
    ULONG a = 0, b = 0;
    if (!TakeTemp(fe, &a)) return 0;
    // The first temporary must go back here, since this return bypasses the common release at the
    // end.
    if (!TakeTemp(fe, &b)) {
        GiveTemp(fe, a);
        return 0;
    }
    const uint64_t y = ScFeSrcField(kind, num, 1, 1, 1, 1, 0), x = ScFeSrcField(kind, num, 0, 0, 0, 0, 0);
    const uint64_t rcp[1] = {y}, div[3] = {x, Temp(a), kFeConstZero};
    const uint64_t guard[3] = {ScFeSrcField(kind, num, 1, 1, 1, 1, 15), kFeConstOne, Temp(b)};  // -|y| >= 0: y = 0
    // Cuts off negative quotients: x = -1 and y = 2 give -0.5, which becomes 0.
    const uint64_t low[3] = {Temp(b), Temp(b), kFeConstZero};
    const uint64_t mov[1] = {Temp(b, 0, 0, 0, 0)};
    // The instruction's modifiers go on the record before this one; this move is built plain and
    // gets only the top bit of word 2.
    ScFeRecord last = Plain(16);
    last.w[2] |= 0x80000000u;
    // The guard has to follow the division, because it replaces the quotient of a zero y with 1.
    // For x = 1 and y = 4 the steps give 0.25, 0.25, 0.25, 0.25. The destination is also the input
    // register, so it is written only by the last record.
    const bool ok = PutAlu(Plain(10), TempDst(a, 0xF), rcp, 1, s) && PutAlu(Plain(1), TempDst(b, 0xF), div, 3, s) &&
                    PutAlu(Plain(12), TempDst(b, 0xF), guard, 3, s) &&
                    PutAlu(FromInst(12, n), TempDst(b, 0xF), low, 3, s) && PutAlu(last, dst, mov, 1, s);
    // The single & makes both releases run even when the first one fails.
    const bool released = GiveTemp(fe, b) & GiveTemp(fe, a);
    return ok && released;
}
