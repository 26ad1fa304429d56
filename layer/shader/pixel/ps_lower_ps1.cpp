// Lowering of ps_1_0 - ps_1_3 instructions: the arithmetic members (also
// used by ps_1_4), and the texture-addressing members with the
// texm3x2 / texm3x3 sequences that collect their rows in one accumulator.
#include "layer/shader/pixel/ps_hw.h"
#include "layer/shader/pixel/ps_lower_members.h"
#include "layer/shader/pixel/ps_lower_ps2.h"
#include "layer/shader/pixel/sc_work_area.h"

namespace {

// One arithmetic record after preparation. c is the rewritten copy and s the packed sources; ok
// stays false for null arguments or a fault, so members need to test only that.
struct Ops {
    ScIrInst c;
    uint32_t n;
    ScHwDst d;
    ScHwSrc s[3];
    bool coissue;
    bool ok;
};

// The arithmetic skeleton: modifier expansion, read ports (not for MOV),
// then packing (DP3 with the keep-w flag set).
Ops Alu(ScShaderProgram* p, const ScIrInst* r, bool readPorts, bool keepW = false) {
    Ops o{};
    if (!p || !p->ir || !r) return o;
    o.c = *r;
    o.n = ScHwSourceCount(p, o.c);
    ScExpandSourceModifiers(p, r, &o.c, false);
    // Runs after the modifier expansion because it has to work on the sources as rewritten in c.
    if (readPorts) ScResolveReadPorts(p, &o.c);
    // The flag is raised only while this record's operands are packed and dropped right after, so
    // it can't affect another instruction.
    p->ir->keepW = keepW ? 1 : 0;
    o.d = ScHwPackDst(p, o.c.w[1]);
    for (uint32_t i = 0; i < 3; ++i) o.s[i] = i < o.n ? ScHwPackSrc(p, o.c.w[2 + i]) : kHwUnused;
    p->ir->keepW = 0;
    // Read from the original record, not from the rewritten copy.
    o.coissue = (r->w[8] & kScPairHwCoissue) != 0;
    o.ok = !ScHwFaulted(p);
    return o;
}

ScHwSrc M(const Ops& o, uint32_t i) { return ScHwZeroOutside(o.s[i], o.d.mask); }

void Emit(ScShaderProgram* p, uint32_t op, const ScHwDst& d, const ScHwSrc& a, const ScHwSrc& b = kHwUnused,
          const ScHwSrc& c = kHwUnused, bool co = false) {
    ScHwEmitAlu(p, ScHwMakeAlu(op, d, a, b, c, co));
}

void EmitT(ScShaderProgram* p, uint32_t op, uint32_t t, uint32_t mask, const ScHwSrc& a, const ScHwSrc& b = kHwUnused,
           const ScHwSrc& c = kHwUnused) {
    ScHwEmitAlu(p, ScHwMakeAlu(op, ScHwTempDst(t, mask), a, b, c));
}

// ---- texture stages ----

struct Tex {
    ScIrInst c;
    uint32_t stage;  // N: the destination's register number, also the sampler
    ScHwDst d;       // tN
    ScHwSrc s[3];
    bool ok;
};

Tex Stage(ScShaderProgram* p, const ScIrInst* r, bool modifiers, bool markAndProject) {
    Tex t{};
    if (!p || !p->ir || !r) return t;
    t.c = *r;
    const uint32_t n = ScHwSourceCount(p, t.c);
    // The true argument sets texture addressing apart from the arithmetic members, which pass
    // false.
    if (modifiers) ScExpandSourceModifiers(p, r, &t.c, true);
    t.stage = D3dRegNum(t.c.w[1]) & 0xF;
    t.d = ScHwPackDst(p, t.c.w[1]);
    for (uint32_t i = 0; i < 3; ++i) t.s[i] = i < n ? ScHwPackSrc(p, t.c.w[2 + i]) : kHwUnused;
    t.ok = !ScHwFaulted(p);
    // A fault returns before any program state is touched, so a rejected record does not mark its
    // stage as used.
    if (!t.ok || !markAndProject) return t;
    p->state.texStagesUsed |= 1u << t.stage;
    // Emitted here, ahead of the member's own instructions, so that those read tN after
    // projection.
    if ((p->state.projectedStages >> t.stage) & 1) ScEmitTexProjection(p, t.stage, t.d.num);
    return t;
}

ScHwSrc TexSrc(uint32_t hw) { return {kHwFileTex, hw & 0x3F, kHwSwzIdentity, 0}; }
// Intermediate writes to tN pass keepScale as false. The destination's scale and saturate may be
// applied once only, by the write that delivers the result.
ScHwDst TexDst(const ScHwDst& d, uint32_t mask, bool keepScale) {
    return {kHwDstTex, d.num, mask, keepScale ? d.scale : 0, keepScale ? d.sat : 0};
}
// Forces w to one; Xyz0 below forces it to zero, and All spreads one component over all four.
ScHwSrc Xyz1(const ScHwSrc& s) { return ScHwCompose(s, kSelX, kSelY, kSelZ, kSelOne); }
ScHwSrc Xyz0(const ScHwSrc& s) { return ScHwCompose(s, kSelX, kSelY, kSelZ, kSelZero); }
ScHwSrc All(const ScHwSrc& s, uint32_t c) { return ScHwCompose(s, c, c, c, c); }

void Sample(ScShaderProgram* p, uint32_t stage, uint32_t texSwz, uint32_t coordHw, uint32_t dstTemp) {
    ScHwEmitTex(p, ScHwMakeTex(kHwTexSample, stage, texSwz, coordHw, dstTemp));
    // The sample fills the whole temporary, so all four components are recorded as written.
    ScHwMarkWritten(p, dstTemp, 0xF);
}

// SAMPLE r_a at tN; MOV tN <- r_a with the destination's scale and saturate.
void SampleBack(ScShaderProgram* p, const Tex& t, uint32_t ra) {
    Sample(p, t.stage, kHwTexSwzIdentity, t.d.num, ra);
    Emit(p, kHwMov, TexDst(t.d, 0xF, true), ScHwTempSrc(ra));
}

// Bump-environment matrix and luminance constants of a stage.
uint32_t BumpConst(uint32_t n) { return n < 4 ? 16 + n : 48 + n - 4; }
ScHwSrc Const(uint32_t num, uint32_t swz) { return {kHwFileConst, num, swz, 0}; }

uint32_t TexReg2(ScShaderProgram* p, const ScIrInst* r, uint32_t texSwz, bool modifiers) {
    const Tex t = Stage(p, r, modifiers, false);
    if (!t.ok) return 0;
    const uint32_t ra = ScHwTakeTemp(p);
    // The sampler comes from the destination's stage, but the coordinates come from the source
    // register, arranged by texSwz.
    Sample(p, t.stage, texSwz, t.s[0].num, ra);
    Emit(p, kHwMov, TexDst(t.d, 0xF, true), ScHwTempSrc(ra));
    ScHwReleaseTemp(p, ra);
    return 0;
}

// ---- matrix sequences ----

void EndSequence(ScShaderProgram* p) {
    // Both fields go back to zero with the release. The next sequence starts only from a row count
    // of zero.
    ScHwReleaseTemp(p, p->ir->matrixAcc);
    p->ir->matrixRows = 0;
    p->ir->matrixAcc = 0;
}

// One row: MOV r_b.xyz <- tM.xyz0; DP3 acc.<ch> <- tN.xyz1 . r_b.xyz1. The
// scratch r_b is released unless kept for the caller (its index).
uint32_t Row(ScShaderProgram* p, const Tex& t, uint32_t ch, bool keep = false) {
    // The selector ch doubles as the bit index of the write mask, so each row fills one component
    // of the accumulator and leaves the earlier ones alone.
    const uint32_t rb = ScHwTakeTemp(p);
    EmitT(p, kHwMov, rb, 0x7, Xyz0(t.s[0]));
    EmitT(p, kHwDp3, p->ir->matrixAcc, 1u << ch, Xyz1(TexSrc(t.d.num)), Xyz1(ScHwTempSrc(rb)));
    if (!keep) ScHwReleaseTemp(p, rb);
    return rb;
}

// The closing member's state check: `rows` pads must precede it.
bool Closing(ScShaderProgram* p, const Tex& t, uint32_t rows) {
    // A fault already raised by Stage is not raised again. With rows = 0 the check means that no
    // sequence may be open, which is how the texm3x2 pad uses it.
    if (!t.ok) return false;
    if (p->ir->matrixRows != rows) {
        ScHwFault(p);  // a closer without its pads
        return false;
    }
    return true;
}

}  // namespace

// ---- arithmetic ----

uint32_t ScLowerPs1Mov(ScShaderProgram* p, const ScIrInst* r) {
    const Ops o = Alu(p, r, false);
    if (o.ok) Emit(p, kHwMov, o.d, M(o, 0), kHwUnused, kHwUnused, o.coissue);
    return 0;
}

uint32_t ScLowerPs1Add(ScShaderProgram* p, const ScIrInst* r) {
    const Ops o = Alu(p, r, true);
    // The sum is computed as s0 * 1 + s1.
    if (o.ok) Emit(p, kHwMad, o.d, M(o, 0), kHwOne, M(o, 1), o.coissue);
    return 0;
}

uint32_t ScLowerPs1Sub(ScShaderProgram* p, const ScIrInst* r) {
    const Ops o = Alu(p, r, true);
    // Computes s1 * -1 + s0, so the second source is the one negated.
    if (o.ok) Emit(p, kHwMad, o.d, M(o, 1), ScHwNegated(kHwOne), M(o, 0), o.coissue);
    return 0;
}

uint32_t ScLowerPs1Mad(ScShaderProgram* p, const ScIrInst* r) {
    const Ops o = Alu(p, r, true);
    if (o.ok) Emit(p, kHwMad, o.d, M(o, 0), M(o, 1), M(o, 2), o.coissue);
    return 0;
}

uint32_t ScLowerPs1Mul(ScShaderProgram* p, const ScIrInst* r) {
    const Ops o = Alu(p, r, true);
    if (o.ok) Emit(p, kHwMad, o.d, M(o, 0), M(o, 1), kHwZero, o.coissue);
    return 0;
}

uint32_t ScLowerPs1Dp3(ScShaderProgram* p, const ScIrInst* r) {
    const Ops o = Alu(p, r, true, true);
    // A dot product reads its components whatever the destination mask is, so the sources are not
    // passed through M, which depends on that mask. DP4 leaves them whole for the same reason.
    if (o.ok) Emit(p, kHwDp3, o.d, Xyz0(o.s[0]), Xyz0(o.s[1]), kHwUnused, o.coissue);
    return 0;
}

uint32_t ScLowerPs1Dp4(ScShaderProgram* p, const ScIrInst* r) {
    const Ops o = Alu(p, r, true);
    if (o.ok) Emit(p, kHwDp4, o.d, o.s[0], o.s[1], kHwUnused, o.coissue);
    return 0;
}

uint32_t ScLowerPs1Lrp(ScShaderProgram* p, const ScIrInst* r) {
    if (!p || !r) return 0;
    // Held across both MADs and released below on the failure path too.
    const uint32_t ra = ScHwTakeTemp(p);
    const Ops o = Alu(p, r, true);
    if (o.ok) {
        // First s1 - s2, then s0 times that plus s2. For a weight of 0.25 between 8 and 4: 8 - 4 =
        // 4, then 0.25 * 4 + 4 = 5. Only this first MAD carries the co-issue flag.
        ScHwEmitAlu(p, ScHwMakeAlu(kHwMad, ScHwTempDst(ra), M(o, 2), ScHwNegated(kHwOne), M(o, 1), o.coissue), true);
        Emit(p, kHwMad, o.d, M(o, 0), ScHwTempSrc(ra), M(o, 2));
    }
    ScHwReleaseTemp(p, ra);
    return 0;
}

uint32_t ScLowerPs1Cnd(ScShaderProgram* p, const ScIrInst* r) {
    const Ops o = Alu(p, r, true);
    // The condition operand goes in unmasked; only the two values chosen between pass through M.
    if (o.ok) Emit(p, kHwCnd, o.d, o.s[0], M(o, 1), M(o, 2), o.coissue);
    return 0;
}

uint32_t ScLowerPs1Cmp(ScShaderProgram* p, const ScIrInst* r) {
    const Ops o = Alu(p, r, true);
    if (o.ok) Emit(p, kHwCmp, o.d, M(o, 0), M(o, 1), M(o, 2), o.coissue);
    return 0;
}

// ---- texture addressing ----

uint32_t ScLowerPs1Tex(ScShaderProgram* p, const ScIrInst* r) {
    const Tex t = Stage(p, r, false, false);
    if (!t.ok) return 0;
    const uint32_t ra = ScHwTakeTemp(p);
    // Sampling writes a temporary, so the texel takes a detour through r_a before it replaces the
    // coordinates in tN.
    SampleBack(p, t, ra);
    ScHwReleaseTemp(p, ra);
    return 0;
}

uint32_t ScLowerPs1TexCoord(ScShaderProgram* p, const ScIrInst* r) {
    const Tex t = Stage(p, r, true, true);
    if (!t.ok) return 0;
    ScHwDst d = TexDst(t.d, 0xF, true);
    // Saturation is forced whatever the record asks for, so the coordinates arrive as a colour in
    // the range 0 to 1, with w set to one.
    d.sat = 1;
    Emit(p, kHwMov, d, Xyz1(TexSrc(t.d.num)), kHwUnused, kHwUnused, (r->w[8] & kScPairHwCoissue) != 0);
    return 0;
}

uint32_t ScLowerPs1TexKill(ScShaderProgram* p, const ScIrInst* r) {
    if (!p || !p->ir || !r) return 0;
    ScIrInst c = *r;
    // A record may come with a source count of zero, and the expansion needs at least one to treat
    // word 2 as an operand.
    if (c.w[6] < 1) c.w[6] = 1;  // the operand is word 2
    ScExpandSourceModifiers(p, r, &c, true);
    const uint32_t src = c.w[2];
    if (D3dRegTypeOf(src) != kD3dRegTemp) {
        const ScHwSrc s = ScHwPackSrc(p, src);
        // The instruction has no destination stage, so the stage to mark and project comes from
        // the source register.
        const uint32_t stage = D3dRegNum(src) & 0xF;
        if (ScHwFaulted(p)) return 0;
        p->state.texStagesUsed |= 1u << stage;
        if ((p->state.projectedStages >> stage) & 1) ScEmitTexProjection(p, stage, s.num);
        ScHwEmitTex(p, ScHwMakeTex(kHwTexKill, 0, kHwTexSwzIdentity, s.num, 0));
    } else {
        const ScHwSrc s = ScHwPackSrc(p, src);
        // The kill instruction addresses the texture file, so a temporary is copied to a scratch
        // texture register first. Its w becomes one, which is never negative and so can't cause a
        // kill.
        const uint32_t h = ScHwTakeTex(p);
        Emit(p, kHwMov, {kHwDstTex, h, 0xF, 0, 0}, Xyz1(s));
        ScHwEmitTex(p, ScHwMakeTex(kHwTexKill, 0, kHwTexSwzIdentity, h, 0));
        ScHwReleaseTex(p, h);
    }
    p->state.texKill = 1;
    return 0;
}

namespace {

// TEXBEM up to MOV tN <- r_a; r_a is left for the caller.
void Bump(ScShaderProgram* p, const Tex& t, uint32_t ra, uint32_t rb) {
    // Stages 0 to 3 use constants 16 to 19 and stages 4 to 7 use 48 to 51.
    const uint32_t k = BumpConst(t.stage);
    const ScHwSrc tn = TexSrc(t.d.num);
    EmitT(p, kHwMov, ra, 0xF, ScHwWithSwz(t.s[0], kHwSwzIdentity));
    // The diagonal half of the matrix product: offset (x, y) times k.xy, plus the old coordinates.
    // With offset (10, 20), k = (1, 2, 3, 4) and tN = (5, 6) this gives (15, 46).
    EmitT(p, kHwMad, rb, 0xF, ScHwCompose(ScHwTempSrc(ra), kSelX, kSelY, kSelOne, kSelOne),
          Const(k, ScHwSwz(kSelX, kSelY, kSelOne, kSelOne)), ScHwCompose(tn, kSelX, kSelY, kSelOne, kSelOne));
    // The crossed half uses the offset as (y, x) with k.wz: (20 * 4 + 15, 10 * 3 + 46) = (95, 76).
    // Only xy of tN is written, without scale.
    Emit(p, kHwMad, TexDst(t.d, 0x3, false), ScHwCompose(ScHwTempSrc(ra), kSelY, kSelX, kSelOne, kSelOne),
         Const(k, ScHwSwz(kSelW, kSelZ, kSelOne, kSelOne)), ScHwCompose(ScHwTempSrc(rb), kSelX, kSelY, kSelOne, kSelOne));
    SampleBack(p, t, ra);
}

}  // namespace

uint32_t ScLowerPs1TexBem(ScShaderProgram* p, const ScIrInst* r) {
    const Tex t = Stage(p, r, true, true);
    if (!t.ok) return 0;
    const uint32_t ra = ScHwTakeTemp(p), rb = ScHwTakeTemp(p);
    Bump(p, t, ra, rb);
    ScHwReleaseTemp(p, ra);
    ScHwReleaseTemp(p, rb);
    return 0;
}

uint32_t ScLowerPs1TexBemL(ScShaderProgram* p, const ScIrInst* r) {
    const Tex t = Stage(p, r, true, true);
    if (!t.ok) return 0;
    const uint32_t ra = ScHwTakeTemp(p), rb = ScHwTakeTemp(p);
    // Bump ends by putting the texel in tN. r_a then no longer matters and is reused below for the
    // luminance factor.
    Bump(p, t, ra, rb);
    // Two stages share one constant. Stage 3 has index 1, so it reads constant 21, and being odd
    // it takes the scale from z and the offset from w; stage 2 takes them from x and y.
    static const uint32_t kLum[4] = {20, 21, 52, 53};
    const uint32_t l = kLum[(t.stage / 2) & 3];
    const bool odd = t.stage & 1;
    EmitT(p, kHwMad, ra, 0xF, All(t.s[0], kSelZ), Const(l, ScHwSwzAll(odd ? kSelZ : kSelX)),
          Const(l, ScHwSwzAll(odd ? kSelW : kSelY)));
    // Multiplies all four components of the texel in tN by the factor, which is the source's z
    // times the scale plus the offset.
    Emit(p, kHwMad, TexDst(t.d, 0xF, false), ScHwTempSrc(ra), TexSrc(t.d.num), kHwZero);
    ScHwReleaseTemp(p, ra);
    ScHwReleaseTemp(p, rb);
    return 0;
}

// The three variants differ in the swizzle that turns source components into coordinates. Only the
// Rgb form expands source modifiers first.
uint32_t ScLowerPs1TexReg2Ar(ScShaderProgram* p, const ScIrInst* r) { return TexReg2(p, r, 0xC0, false); }
uint32_t ScLowerPs1TexReg2Gb(ScShaderProgram* p, const ScIrInst* r) { return TexReg2(p, r, 0x6A, false); }
uint32_t ScLowerPs1TexReg2Rgb(ScShaderProgram* p, const ScIrInst* r) { return TexReg2(p, r, kHwTexSwzIdentity, true); }

uint32_t ScLowerPs1TexDp3(ScShaderProgram* p, const ScIrInst* r) {
    const Tex t = Stage(p, r, true, true);
    if (!t.ok) return 0;
    const uint32_t ra = ScHwTakeTemp(p);
    EmitT(p, kHwMov, ra, 0x7, Xyz0(t.s[0]));
    // The dot product lands in all four components, and as the final write it carries the
    // destination's scale and saturate.
    Emit(p, kHwDp3, TexDst(t.d, 0xF, true), Xyz1(TexSrc(t.d.num)), Xyz1(ScHwTempSrc(ra)));
    ScHwReleaseTemp(p, ra);
    return 0;
}

uint32_t ScLowerPs1TexDp3Tex(ScShaderProgram* p, const ScIrInst* r) {
    const Tex t = Stage(p, r, true, true);
    if (!t.ok) return 0;
    const uint32_t ra = ScHwTakeTemp(p);
    const ScHwSrc tn = TexSrc(t.d.num);
    EmitT(p, kHwMov, ra, 0x7, Xyz0(t.s[0]));
    Emit(p, kHwDp3, TexDst(t.d, 0xF, false), Xyz1(tn), Xyz1(ScHwTempSrc(ra)));
    // Reduces the coordinates to (dot, 0, 0, 0) before sampling, so only the first one varies.
    Emit(p, kHwMov, TexDst(t.d, 0xF, false), ScHwCompose(tn, kSelX, kSelZero, kSelZero, kSelZero));
    SampleBack(p, t, ra);
    ScHwReleaseTemp(p, ra);
    return 0;
}

uint32_t ScLowerPs1TexM3x2Pad(ScShaderProgram* p, const ScIrInst* r) {
    const Tex t = Stage(p, r, true, true);
    if (!Closing(p, t, 0)) return 0;
    // The accumulator outlives this record. It stays in the IR area until the closing member calls
    // EndSequence.
    p->ir->matrixAcc = ScHwTakeTemp(p);
    Row(p, t, kSelX);
    p->ir->matrixRows = 1;
    return 0;
}

uint32_t ScLowerPs1TexM3x3Pad(ScShaderProgram* p, const ScIrInst* r) {
    const Tex t = Stage(p, r, true, true);
    if (!t.ok) return 0;
    const uint32_t rows = p->ir->matrixRows;
    if (rows > 1) {
        ScHwFault(p);  // a third pad
        return 0;
    }
    // Only the first pad takes an accumulator. The rows go to x and then y, leaving z for the
    // closing member; a third pad faults before any state changes.
    if (rows == 0) p->ir->matrixAcc = ScHwTakeTemp(p);
    Row(p, t, rows == 0 ? kSelX : kSelY);
    p->ir->matrixRows = rows + 1;
    return 0;
}

uint32_t ScLowerPs1TexM3x2Tex(ScShaderProgram* p, const ScIrInst* r) {
    const Tex t = Stage(p, r, true, true);
    if (!Closing(p, t, 1)) return 0;
    const uint32_t acc = p->ir->matrixAcc;
    Row(p, t, kSelY);
    Emit(p, kHwMov, TexDst(t.d, 0xF, false), ScHwCompose(ScHwTempSrc(acc), kSelX, kSelY, kSelOne, kSelOne));
    // The accumulator's rows are already copied to tN, so it can serve as the temporary for the
    // sample.
    SampleBack(p, t, acc);
    EndSequence(p);
    return 0;
}

uint32_t ScLowerPs1TexM3x2Depth(ScShaderProgram* p, const ScIrInst* r) {
    const Tex t = Stage(p, r, true, true);
    if (!Closing(p, t, 1)) return 0;
    const ScHwSrc acc = ScHwTempSrc(p->ir->matrixAcc);
    const uint32_t rb = ScHwTakeTemp(p);
    const ScHwSrc b = ScHwTempSrc(rb);
    EmitT(p, kHwMov, rb, 0xF, t.s[0]);
    EmitT(p, kHwDp3, p->ir->matrixAcc, 0x2, Xyz1(TexSrc(t.d.num)), Xyz1(b));
    // Depth is row x divided by row y, formed as a reciprocal and a saturated multiply. Rows 1 and
    // 4 give 1 * 0.25 = 0.25.
    EmitT(p, kHwRcp, rb, 0x1, All(acc, kSelY));
    ScHwDst sat = ScHwTempDst(rb);
    sat.sat = 1;
    Emit(p, kHwMad, sat, All(acc, kSelX), All(b, kSelX), kHwZero);
    // Puts the absolute value of y into z: y itself if it is not negative, otherwise its negation.
    EmitT(p, kHwCmp, p->ir->matrixAcc, 0x4, All(acc, kSelY), All(acc, kSelY), ScHwNegated(All(acc, kSelY)));
    // Minus the absolute value is at least zero only when y is zero. In that case the result is
    // one instead of the quotient.
    Emit(p, kHwCmp, TexDst(t.d, 0xF, true), ScHwNegated(All(acc, kSelZ)), kHwOne, b);
    ScHwReleaseTemp(p, rb);
    // The depth is also sent to output register 4, and depthWritten records that for the program.
    Emit(p, kHwMov, {kHwDstOut, 4, 0xF, 0, 0}, TexSrc(t.d.num));
    p->state.depthWritten = 1;
    EndSequence(p);
    return 0;
}

uint32_t ScLowerPs1TexM3x3(ScShaderProgram* p, const ScIrInst* r) {
    const Tex t = Stage(p, r, true, true);
    if (!Closing(p, t, 2)) return 0;
    Row(p, t, kSelZ);
    // Delivers the three rows with w = 1 and takes no sample, so this write already carries the
    // destination's scale.
    Emit(p, kHwMov, TexDst(t.d, 0xF, true), Xyz1(ScHwTempSrc(p->ir->matrixAcc)));
    EndSequence(p);
    return 0;
}

uint32_t ScLowerPs1TexM3x3Tex(ScShaderProgram* p, const ScIrInst* r) {
    const Tex t = Stage(p, r, true, true);
    if (!Closing(p, t, 2)) return 0;
    const uint32_t acc = p->ir->matrixAcc;
    Row(p, t, kSelZ);
    Emit(p, kHwMov, TexDst(t.d, 0xF, false), Xyz1(ScHwTempSrc(acc)));
    SampleBack(p, t, acc);
    EndSequence(p);
    return 0;
}

uint32_t ScLowerPs1TexM3x3Spec(ScShaderProgram* p, const ScIrInst* r) {
    const Tex t = Stage(p, r, true, true);
    if (!Closing(p, t, 2)) return 0;
    const uint32_t acc = p->ir->matrixAcc;
    const ScHwSrc a = ScHwTempSrc(acc), e = t.s[1];
    const uint32_t rb = ScHwTakeTemp(p);
    const ScHwSrc b = ScHwTempSrc(rb);
    EmitT(p, kHwMov, rb, 0xF, t.s[0]);
    // Done by hand rather than through Row because r_b is needed again below as scratch.
    EmitT(p, kHwDp3, acc, 0x4, TexSrc(t.d.num), b);
    // Builds the reflection 2 * (N.E) / (N.N) * N - E, with N in the accumulator. For N = (0, 0,
    // 2) and E = (1, 0, 1): N.N = 4, N.E = 2, the factor is 2 * 0.25 * 2 = 1, and the result is
    // (-1, 0, 1).
    EmitT(p, kHwDp3, rb, 0x1, a, a);
    EmitT(p, kHwDp3, rb, 0x2, a, e);
    EmitT(p, kHwRcp, rb, 0x1, All(b, kSelX));
    ScHwDst x2 = ScHwTempDst(rb, 0x1);
    x2.scale = 1;
    Emit(p, kHwMad, x2, All(b, kSelX), All(b, kSelY), kHwZero);
    Emit(p, kHwMad, TexDst(t.d, 0xF, false), a, All(b, kSelX), ScHwNegated(e));
    ScHwReleaseTemp(p, rb);
    Sample(p, t.stage, kHwTexSwzIdentity, t.d.num, acc);
    Emit(p, kHwMov, TexDst(t.d, 0xF, true), a);
    EndSequence(p);
    return 0;
}

uint32_t ScLowerPs1TexM3x3VSpec(ScShaderProgram* p, const ScIrInst* r) {
    const Tex t = Stage(p, r, true, true);
    if (!Closing(p, t, 2)) return 0;
    // The two pads belong to registers N - 2 and N - 1, so N must be at least 2.
    const uint32_t n = D3dRegNum(t.c.w[1]);
    if (n < 2) {
        ScHwFault(p);
        return 0;
    }
    const uint32_t acc = p->ir->matrixAcc;
    const ScHwSrc a = ScHwTempSrc(acc);
    const uint32_t re = ScHwTakeTemp(p);
    uint32_t rows[2];
    for (uint32_t k = 0; k < 2; ++k) {
        uint32_t w = 0;
        // Makes a source token of the destination's register type for each pad row, to learn its
        // hardware number. For N = 3 these are registers 1 and 2.
        ScPackSrcOperand(p, (t.c.w[1] & 0x70001800u) | kD3dParamBit | (0xE4u << 16) | (n - 2 + k), &w, false);
        rows[k] = ScHwSrcFromPacked(w).num;
    }
    // The eye vector is collected from the w components of the three coordinate sets. This has to
    // happen before tN is overwritten with the reflection vector.
    EmitT(p, kHwMov, re, 0x1, All(TexSrc(rows[0]), kSelW));
    EmitT(p, kHwMov, re, 0x2, All(TexSrc(rows[1]), kSelW));
    EmitT(p, kHwMov, re, 0x4, All(TexSrc(t.d.num), kSelW));
    // The row's scratch register is kept and reused for the two dot products and the factor.
    const uint32_t rm = Row(p, t, kSelZ, true);
    const ScHwSrc m = ScHwTempSrc(rm);
    EmitT(p, kHwDp3, rm, 0x1, Xyz1(a), Xyz1(a));
    EmitT(p, kHwDp3, rm, 0x2, Xyz1(a), Xyz1(ScHwTempSrc(re)));
    EmitT(p, kHwRcp, rm, 0x1, All(m, kSelX));
    ScHwDst x2 = ScHwTempDst(rm, 0x1);
    x2.scale = 1;
    Emit(p, kHwMad, x2, All(m, kSelX), All(m, kSelY), kHwZero);
    // Scales the normal in place by the doubled factor; the MAD into tN below then subtracts the
    // eye vector.
    EmitT(p, kHwMad, acc, 0xF, a, All(m, kSelX), kHwZero);
    ScHwReleaseTemp(p, rm);
    Emit(p, kHwMad, TexDst(t.d, 0xF, false), a, kHwOne, ScHwNegated(ScHwTempSrc(re)));
    Sample(p, t.stage, kHwTexSwzIdentity, t.d.num, acc);
    Emit(p, kHwMov, TexDst(t.d, 0xF, true), a);
    ScHwReleaseTemp(p, re);
    EndSequence(p);
    return 0;
}

// ---- ps_1_4 ----

uint32_t ScLowerPs14Mov(ScShaderProgram* p, const ScIrInst* r) {
    if (!p || !p->ir || !r) return 0;
    ScIrInst c = *r;
    const uint32_t n = ScHwSourceCount(p, c);
    ScExpandSourceModifiers(p, r, &c, false);
    // Read ports are resolved here, whereas the ps_1_x MOV skips that step.
    ScResolveReadPorts(p, &c);
    const ScHwDst d = ScHwPackDst(p, c.w[1]);
    const ScHwSrc a = n ? ScHwPackSrc(p, c.w[2]) : kHwUnused;
    if (!ScHwFaulted(p))
        Emit(p, kHwMov, d, ScHwZeroOutside(a, d.mask), kHwUnused, kHwUnused, (r->w[8] & kScPairHwCoissue) != 0);
    return 0;
}

// These arithmetic members need nothing particular to ps_1_4, so a change to a ps_1_x member
// applies to both families.
uint32_t ScLowerPs14Add(ScShaderProgram* p, const ScIrInst* r) { return ScLowerPs1Add(p, r); }
uint32_t ScLowerPs14Sub(ScShaderProgram* p, const ScIrInst* r) { return ScLowerPs1Sub(p, r); }
uint32_t ScLowerPs14Mad(ScShaderProgram* p, const ScIrInst* r) { return ScLowerPs1Mad(p, r); }
uint32_t ScLowerPs14Mul(ScShaderProgram* p, const ScIrInst* r) { return ScLowerPs1Mul(p, r); }
uint32_t ScLowerPs14Dp3(ScShaderProgram* p, const ScIrInst* r) { return ScLowerPs1Dp3(p, r); }
uint32_t ScLowerPs14Dp4(ScShaderProgram* p, const ScIrInst* r) { return ScLowerPs1Dp4(p, r); }
uint32_t ScLowerPs14Lrp(ScShaderProgram* p, const ScIrInst* r) { return ScLowerPs1Lrp(p, r); }
uint32_t ScLowerPs14Cnd(ScShaderProgram* p, const ScIrInst* r) { return ScLowerPs1Cnd(p, r); }
uint32_t ScLowerPs14Cmp(ScShaderProgram* p, const ScIrInst* r) { return ScLowerPs1Cmp(p, r); }

uint32_t ScLowerPs14TexCoord(ScShaderProgram* p, const ScIrInst* r) {
    if (!p || !p->ir || !r) return 0;
    ScIrInst c = *r;
    const uint32_t n = ScHwSourceCount(p, c);
    ScExpandSourceModifiers(p, r, &c, true);
    const ScHwDst d = ScHwPackDst(p, c.w[1]);
    const ScHwSrc a = n ? ScHwPackSrc(p, c.w[2]) : kHwUnused;
    // Unlike the ps_1_x form, this neither forces saturation nor sets w to one, and it marks no
    // stage.
    if (!ScHwFaulted(p)) Emit(p, kHwMov, d, ScHwZeroOutside(a, d.mask));
    return 0;
}

uint32_t ScLowerPs14Tex(ScShaderProgram* p, const ScIrInst* r) {
    if (!p || !p->ir || !r) return 0;
    const uint32_t src = r->w[2];
    const uint32_t mod = D3dSrcMod(src);
    // Tests the original token, before expansion rewrites the copy. A texture source without
    // modifier 9 or 10 clears its bit in stageMask, and the modulo keeps the shift below 32.
    if (D3dRegTypeOf(src) == kD3dRegTexture && mod != 9 && mod != 10) p->stageMask &= ~(1u << (D3dRegNum(src) % 32));
    ScIrInst c = *r;
    if (c.w[6] < 1) c.w[6] = 1;
    ScExpandSourceModifiers(p, r, &c, true);
    const ScHwDst d = ScHwPackDst(p, c.w[1]);
    const uint32_t sampler = D3dRegNum(c.w[1]) & 0xF;
    if (ScHwFaulted(p)) return 0;
    // Receives the source as a token, not packed, while the sampler number follows the destination
    // register.
    ScPs2EmitTexture(p, kHwTexSample, sampler, c.w[2], d.num);
    if (d.file == kHwDstTemp) ScHwMarkWritten(p, d.num, 0xF);
    return 0;
}

uint32_t ScLowerPs14TexKill(ScShaderProgram* p, const ScIrInst* r) {
    if (!p || !p->ir || !r) return 0;
    const uint32_t src = r->w[2];
    // Packs the record's own token without expanding modifiers. As in ps_1_x, a temporary must
    // pass through a scratch texture register.
    const ScHwSrc s = ScHwPackSrc(p, src);
    if (ScHwFaulted(p)) return 0;
    if (D3dRegTypeOf(src) != kD3dRegTemp) {
        ScHwEmitTex(p, ScHwMakeTex(kHwTexKill, 0, kHwTexSwzIdentity, s.num, 0));
    } else {
        const uint32_t h = ScHwTakeTex(p);
        Emit(p, kHwMov, {kHwDstTex, h, 0xF, 0, 0}, Xyz1(s));
        ScHwEmitTex(p, ScHwMakeTex(kHwTexKill, 0, kHwTexSwzIdentity, h, 0));
        ScHwReleaseTex(p, h);
    }
    p->state.texKill = 1;
    return 0;
}

uint32_t ScLowerPs14Bem(ScShaderProgram* p, const ScIrInst* r) {
    if (!p || !p->ir || !r) return 0;
    ScIrInst c = *r;
    const uint32_t n = ScHwSourceCount(p, c);
    if (n < 2) {
        ScHwFault(p);
        return 0;
    }
    ScExpandSourceModifiers(p, r, &c, false);
    ScHwDst d = ScHwPackDst(p, c.w[1]);
    const ScHwSrc a = ScHwPackSrc(p, c.w[2]), b = ScHwPackSrc(p, c.w[3]);
    if (ScHwFaulted(p)) return 0;
    const uint32_t k = BumpConst(D3dRegNum(c.w[1]) & 7);
    // The result is a coordinate pair, so only x and y are written, and the destination scale is
    // off for both MADs.
    d.mask = 0x3;
    d.scale = 0;
    // The second MAD adds to what the first one wrote, so the destination is read back from
    // whichever register file it lives in.
    const ScHwSrc ds = d.file == kHwDstTex ? TexSrc(d.num) : ScHwTempSrc(d.num);
    // The same matrix product as in Bump, with the second source as the offset and the first as
    // the base coordinates, but without a sample afterwards.
    Emit(p, kHwMad, d, ScHwCompose(b, kSelX, kSelY, kSelOne, kSelOne), Const(k, ScHwSwz(kSelX, kSelY, kSelOne, kSelOne)),
         ScHwCompose(a, kSelX, kSelY, kSelOne, kSelOne));
    Emit(p, kHwMad, d, ScHwCompose(b, kSelY, kSelX, kSelOne, kSelOne), Const(k, ScHwSwz(kSelW, kSelZ, kSelOne, kSelOne)),
         ScHwCompose(ds, kSelX, kSelY, kSelOne, kSelOne));
    return 0;
}

uint32_t ScLowerPs14TexDepth(ScShaderProgram* p, const ScIrInst* r) {
    if (!p || !p->ir || !r) return 0;
    const ScHwDst d = ScHwPackDst(p, r->w[1]);
    if (ScHwFaulted(p)) return 0;
    // The instruction has no separate source: the register named as destination holds the two
    // inputs and is read before it is overwritten.
    const ScHwSrc r5 = ScPs2FixedSelects(p, ScHwTempSrc(d.num), kHwSwzIdentity);
    const uint32_t t1 = ScHwTakeTemp(p, true), t2 = ScHwTakeTemp(p, false);
    EmitT(p, kHwRcp, t1, 0xF, All(r5, kSelY));
    // The quotient x / y, made from the reciprocal in t1. Inputs 1 and 4 give 1 * 0.25 = 0.25.
    EmitT(p, kHwMad, t1, 0xF, ScHwTempSrc(t1), All(r5, kSelX), kHwZero);
    EmitT(p, kHwCmp, t2, 0x2, All(r5, kSelY), All(r5, kSelY), ScHwNegated(All(r5, kSelY)));
    ScHwDst out = d;
    out.mask = 0xF;
    Emit(p, kHwCmp, out, ScHwNegated(All(ScHwTempSrc(t2), kSelY)), kHwZero, ScHwTempSrc(t1));
    // Copies the finished value to output register 4, so it must follow the write to the
    // destination register.
    Emit(p, kHwMov, {kHwDstOut, 4, 0xF, 0, 0}, ScHwTempSrc(d.num));
    p->state.depthWritten = 1;
    ScHwReleaseTemp(p, t1);
    ScHwReleaseTemp(p, t2);
    return 0;
}
