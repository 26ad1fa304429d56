// Encoders of the one-instruction vertex operations, the moves with their
// address-register loads, and the fusion of FRC + ADD into a floor.
#include "layer/shader/vertex/vs_hw_encode.h"

namespace {

constexpr ULONG kSrc0 = 1, kSrc01 = 3;

// Which operand a word takes.
enum WordKind { kKeep, kSrcA, kSrcB, kSrcC, kOne, kZero };

// One instruction: each word from a source of the record, a literal, or
// kept; `sel_w` (when not ~0) replaces the w selector of words 0 and 1.
void EmitOne(ScVsContext* ctx, const ScVsIrInst& inst, ULONG op, ULONG placed, WordKind w0, WordKind w1,
             WordKind w2, ULONG sel_w = ~0u) {
    ScVsHwInst* s = VsReserve(ctx, 1);
    if (!s) return;
    ScVsRel rel = VsRelOf(ctx, inst, placed);
    const WordKind kinds[3] = {w0, w1, w2};
    for (ULONG i = 0; i < 3; ++i) {
        ULONG& w = s->w[i];
        switch (kinds[i]) {
        case kKeep: break;
        case kSrcA: case kSrcB: case kSrcC: {
            ULONG ir = inst.src[kinds[i] - kSrcA];
            ULONG sel = VsIrSelectors(ir);
            if (sel_w != ~0u && i < 2) sel = (sel & ~(7u << VsSelShift(3))) | (sel_w << VsSelShift(3));
            w = VsSrcOf(w, ir, sel, VsIrNegate(ir));
            break;
        }
        case kOne: w = VsSrcOne(w); break;
        case kZero: w = VsSrcZero(w); break;
        }
    }
    s->w[3] = VsDstOf(s->w[3], inst.dst, op, rel);
    VsCommit(ctx, 1);
}

// Negate for "the operand minus": set when the source has no modifier.
ULONG NegateUnlessModified(ULONG ir) { return VsIrModifier(ir) == 0 ? 1 : 0; }

}  // namespace

void ScEncodeVsAdd(ScVsContext* ctx, const ScVsIrInst& i) { EmitOne(ctx, i, kVsOpMad, kSrc01, kSrcA, kOne, kSrcB); }
void ScEncodeVsMad(ScVsContext* ctx, const ScVsIrInst& i) { EmitOne(ctx, i, kVsOpMad, 7, kSrcA, kSrcB, kSrcC); }
void ScEncodeVsMul(ScVsContext* ctx, const ScVsIrInst& i) { EmitOne(ctx, i, kVsOpMad, kSrc01, kSrcA, kSrcB, kZero); }
void ScEncodeVsDp3(ScVsContext* ctx, const ScVsIrInst& i) {
    EmitOne(ctx, i, kVsOpDot, kSrc01, kSrcA, kSrcB, kKeep, kVsSelZero);
}
void ScEncodeVsDp4(ScVsContext* ctx, const ScVsIrInst& i) { EmitOne(ctx, i, kVsOpDot, kSrc01, kSrcA, kSrcB, kKeep); }
void ScEncodeVsMin(ScVsContext* ctx, const ScVsIrInst& i) { EmitOne(ctx, i, kVsOpMin, kSrc01, kSrcA, kSrcB, kKeep); }
void ScEncodeVsMax(ScVsContext* ctx, const ScVsIrInst& i) { EmitOne(ctx, i, kVsOpMax, kSrc01, kSrcA, kSrcB, kKeep); }
void ScEncodeVsSlt(ScVsContext* ctx, const ScVsIrInst& i) { EmitOne(ctx, i, kVsOpSlt, kSrc01, kSrcA, kSrcB, kKeep); }
void ScEncodeVsSge(ScVsContext* ctx, const ScVsIrInst& i) { EmitOne(ctx, i, kVsOpSge, kSrc01, kSrcA, kSrcB, kKeep); }
void ScEncodeVsFrc(ScVsContext* ctx, const ScVsIrInst& i) { EmitOne(ctx, i, kVsOpFrc, kSrc0, kSrcA, kKeep, kKeep); }
void ScEncodeVsLit(ScVsContext* ctx, const ScVsIrInst& i) { EmitOne(ctx, i, kVsOpLit, kSrc0, kSrcA, kKeep, kKeep); }
void ScEncodeVsSgn(ScVsContext* ctx, const ScVsIrInst& i) { EmitOne(ctx, i, kVsOpSgn, kSrc0, kSrcA, kKeep, kKeep); }
void ScEncodeVsFloor(ScVsContext* ctx, const ScVsIrInst& i) {
    EmitOne(ctx, i, kVsOpFloor, kSrc0, kSrcA, kKeep, kKeep);
}

void ScEncodeVsSub(ScVsContext* ctx, const ScVsIrInst& inst) {
    ScVsHwInst* s = VsReserve(ctx, 1);
    if (!s) return;
    ScVsRel rel = VsRelOf(ctx, inst, kSrc01);
    s->w[0] = VsSrcPlain(s->w[0], inst.src[0]);
    s->w[1] = VsSrcOne(s->w[1]);
    s->w[2] = VsSrcOf(s->w[2], inst.src[1], VsIrSelectors(inst.src[1]), NegateUnlessModified(inst.src[1]));
    s->w[3] = VsDstOf(s->w[3], inst.dst, kVsOpMad, rel);
    VsCommit(ctx, 1);
}

void ScEncodeVsAbs(ScVsContext* ctx, const ScVsIrInst& inst) {
    ScVsHwInst* s = VsReserve(ctx, 1);
    if (!s) return;
    ScVsRel rel = VsRelOf(ctx, inst, kSrc0);
    s->w[0] = VsSrcPlain(s->w[0], inst.src[0]);
    s->w[1] = VsSrcOf(s->w[1], inst.src[0], VsIrSelectors(inst.src[0]), NegateUnlessModified(inst.src[0]));
    s->w[3] = VsDstOf(s->w[3], inst.dst, kVsOpMax, rel);
    VsCommit(ctx, 1);
}

void ScEncodeVsDst(ScVsContext* ctx, const ScVsIrInst& inst) {
    ScVsHwInst* s = VsReserve(ctx, 1);
    if (!s) return;
    ScVsRel rel = VsRelOf(ctx, inst, kSrc01);
    ULONG a = inst.src[0], b = inst.src[1];
    s->w[0] = VsSrcOf(s->w[0], a, VsSelectors(kVsSelOne, VsIrSel(a, 1), VsIrSel(a, 2), kVsSelOne), VsIrNegate(a));
    s->w[1] = VsSrcOf(s->w[1], b, VsSelectors(kVsSelOne, VsIrSel(b, 1), kVsSelOne, VsIrSel(b, 3)), VsIrNegate(b));
    s->w[2] = VsSrcZero(s->w[2]);
    s->w[3] = VsDstOf(s->w[3], inst.dst, kVsOpMad, rel);
    VsCommit(ctx, 1);
}

void ScEncodeVsDph(ScVsContext* ctx, const ScVsIrInst& inst) {
    ScVsHwInst* s = VsReserve(ctx, 1);
    if (!s) return;
    ScVsRel rel = VsRelOf(ctx, inst, kSrc01);
    ULONG a = inst.src[0];
    ULONG sel = (VsIrSelectors(a) & ~(7u << VsSelShift(3))) | (kVsSelOne << VsSelShift(3));
    s->w[0] = VsSrcOf(s->w[0], a, sel, VsIrNegate(a));
    s->w[1] = VsSrcPlain(s->w[1], inst.src[1]);
    s->w[3] = VsDstOf(s->w[3], inst.dst, kVsOpDot, rel);
    VsCommit(ctx, 1);
}

// The end of an address-register load reading `in` (a source word, with
// the relative fields `rel`): MOVA rounds to nearest with halves up, so it
// first adds 0.5 into the latch; then the value is floored into the latch
// and the latch loaded into a0, which therefore always takes an integer.
// Returns the number of instructions written.
static ULONG WriteA0Tail(ScVsHwInst* s, ULONG in, ScVsRel rel, bool mova, ULONG mask, ULONG sat) {
    ULONG i = 0;
    if (mova) {
        s[0].w[0] = in;
        s[0].w[1] = VsSrcOne(s[0].w[1]);
        s[0].w[2] = VsSrcDriver(s[0].w[2], kVsDriverFactors, VsSelBroadcast(2));
        s[0].w[3] = VsDstLatch(s[0].w[3], 0xF, kVsOpMad, rel);
        in = VsSrcLatch(s[1].w[0], kVsSelXyzw);
        rel = {0, 0};
        i = 1;
    }
    s[i].w[0] = in;
    s[i].w[3] = VsDstLatch(s[i].w[3], 0xF, kVsOpFloor, rel);
    s[i + 1].w[0] = VsSrcLatch(s[i + 1].w[0], kVsSelXyzw);
    s[i + 1].w[1] = s[i + 1].w[2] = 0;
    s[i + 1].w[3] = VsDstA0(s[i + 1].w[3], mask, sat, kVsOpLoadA0, {0, 0});
    return i + 2;
}

// The address-register loads of MOV and MOVA. The source's selectors are
// applied once, by the instruction that reads the source; the later steps
// of a sequence read their intermediate with the identity selectors.
static void EncodeA0Load(ScVsContext* ctx, const ScVsIrInst& inst, bool direct, bool mova) {
    ULONG src = inst.src[0];
    ScVsRel rel = VsRelOf(ctx, inst, kSrc0);
    ULONG mask = VsIrMask(inst.dst), sat = VsIrSaturate(inst.dst);
    const ULONG tail = mova ? 3 : 2;
    if (direct) {
        ScVsHwInst* s = VsReserve(ctx, tail);
        if (!s) return;
        ULONG slot = ctx->program->inst_count;
        WriteA0Tail(s, VsSrcPlain(s[0].w[0], src), rel, mova, mask, sat);
        VsRecordSlot(ctx, slot, kVsRecW0);
        ctx->program->inst_count = slot + tail;
        return;
    }
    ScVsEncodeState& e = ctx->enc;
    if (e.addr_load_count == kVsMaxTempUses) return VsFail(ctx);
    bool from_const = VsIrRegType(src) == kD3dConst;
    ULONG n = (from_const ? 2 : 1) + tail;
    ScVsHwInst* s = VsReserve(ctx, n);
    if (!s) return;
    ULONG slot = ctx->program->inst_count;
    ULONG m = e.rel_count;
    e.addr_load_slot[e.addr_load_count] = slot;
    e.addr_load_flag[e.addr_load_count] = from_const ? 1 : 0;
    ++e.addr_load_count;
    ULONG k = 0;
    if (from_const) {
        // The constant into the scratch temporary, then the offset added.
        s[0].w[0] = VsSrcPlain(s[0].w[0], src);
        s[0].w[1] = s[0].w[2] = 0;
        s[0].w[3] = VsDstWord(s[0].w[3], kVsKindTemp, 0, 0xF, 0, 0, kVsOpMov, rel.mode, rel.comp) | kVsDstAux;
        s[1].w[0] = VsSrcTemp(s[1].w[0], 0, kVsSelXyzw);
        s[1].w[3] = VsDstTemp(s[1].w[3], 0, 0xF, kVsOpMad);
        k = 1;
    } else {
        s[0].w[0] = VsSrcPlain(s[0].w[0], src);
        s[0].w[3] = VsDstWord(s[0].w[3], kVsKindTemp, 0, 0xF, 0, 0, kVsOpMad, rel.mode, rel.comp) | kVsDstAux;
    }
    s[k].w[1] = VsSrcOne(s[k].w[1]);
    s[k].w[2] = VsSrcDriver(s[k].w[2], 10 + m / 4, VsSelBroadcast(m % 4));
    // The instruction after the offset reads the scratch temporary (its
    // index is filled in after packing).
    WriteA0Tail(s + k + 1, VsSrcTemp(s[k + 1].w[0], 0, kVsSelXyzw), {0, 0}, mova, mask, sat);
    VsRecordSlot(ctx, slot, kVsRecW0);
    ctx->program->inst_count = slot + n;
}

void ScEncodeVsMov(ScVsContext* ctx, const ScVsIrInst& inst, bool load_a0_directly) {
    if (VsIrRegType(inst.dst) == kD3dAddr) return EncodeA0Load(ctx, inst, load_a0_directly, false);
    EmitOne(ctx, inst, kVsOpMov, kSrc0, kSrcA, kKeep, kKeep);
}

void ScEncodeVsMova(ScVsContext* ctx, const ScVsIrInst& inst, bool load_a0_directly) {
    EncodeA0Load(ctx, inst, load_a0_directly, true);
}

void ScEncodeVsMovSwizzled(ScVsContext* ctx, const ScVsIrInst& inst) {
    ULONG bytes = inst.src[1];  // the raw immediate: one byte a component
    ULONG sel = 0, neg_bits = 0, split_bits = 0;
    for (ULONG lane = 0; lane < 4; ++lane) {
        ULONG b = (bytes >> (8 * lane)) & 0xFF;
        sel |= (b & 7) << VsSelShift(lane);
        neg_bits |= ((b >> 4) & 1) << lane;
        split_bits |= ((b >> 7) & 1) << lane;
    }
    ULONG neg = VsIrNegate(inst.src[0]);
    bool split = neg_bits != 0 && neg_bits != 0xF;
    ULONG n = split ? 2 : 1;
    ScVsHwInst* s = VsReserve(ctx, n);
    if (!s) return;
    ScVsRel rel = VsRelOf(ctx, inst, kSrc0);
    ULONG mask = VsIrMask(inst.dst);
    if (!split) {
        s[0].w[0] = VsSrcOf(s[0].w[0], inst.src[0], sel, neg_bits == 0xF ? neg ^ 1 : neg);
        s[0].w[3] = VsDstOf(s[0].w[3], inst.dst, kVsOpMov, rel);
    } else {
        s[0].w[0] = VsSrcOf(s[0].w[0], inst.src[0], sel, neg);
        s[0].w[3] = VsDstOf(s[0].w[3], inst.dst, kVsOpMov, rel, mask & ~split_bits);
        s[1].w[0] = VsSrcOf(s[1].w[0], inst.src[0], sel, neg ^ 1);
        s[1].w[3] = VsDstOf(s[1].w[3], inst.dst, kVsOpMov, rel, mask & split_bits);
    }
    VsCommit(ctx, n);
}

bool ScFuseFrcFloor(const ScVsIrInst& frc, ScVsIrInst* next) {
    if (!next || VsIrRegType(frc.dst) != kD3dTemp || next->dst != frc.dst) return false;
    if (VsIrOpcode(*next) != kD3dAdd) return false;
    ULONG fsrc = frc.src[0];
    ULONG mask = VsIrMask(frc.dst);
    auto same_reg = [](ULONG a, ULONG b) { return (a & 0xFFFF) == (b & 0xFFFF); };  // number and type
    auto is_value = [&](ULONG s) { return same_reg(s, fsrc) && VsIrSwizzle(s) == VsIrSwizzle(fsrc) &&
                                          VsIrRelMode(s) == VsIrRelMode(fsrc); };
    auto is_fraction = [&](ULONG s) {
        if (VsIrRegType(s) != kD3dTemp || VsIrRegNum(s) != VsIrRegNum(frc.dst) || VsIrRelMode(s)) return false;
        for (ULONG lane = 0; lane < 4; ++lane)
            if (((mask >> lane) & 1) && VsIrSwz(s, lane) != lane) return false;
        return true;
    };
    for (ULONG v = 0; v < 2; ++v) {
        ULONG value = next->src[v], fraction = next->src[1 - v];
        if (!is_value(value) || !is_fraction(fraction)) continue;
        // value - fraction: the value carries the FRC source's own
        // modifier, the fraction is negated.
        if (VsIrModifier(value) != VsIrModifier(fsrc) || VsIrModifier(fraction) != 1) continue;
        next->op = (next->op & ~0xFFFFu) | kVsDrvFloor;
        next->src[0] = fsrc;
        next->extra = 1;
        return true;
    }
    return false;
}
