// Encoders of vs_2_0 static flow control: calls, labels, returns, IF
// blocks on boolean constants, loops and repeats, and the driver's floor
// load of a0. Targets are recorded in the context's flow-control record
// and resolved by the finishing stage. Every list is bounded; a closer
// without its opener fails the compile.
#include "layer/shader/vertex/vs_hw_encode.h"

namespace {

// Word 1 and word 2 markers: file, index 0, bits 10-13 as given.
ULONG Marker(ULONG old, ULONG file, ULONG bit10) {
    // The file, index and bits 10-13 are cleared first, so nothing left in the slot shows through
    // there; the remaining bits of the old word survive. A nonzero bit10 sets just that one bit.
    ULONG w = (old & ~(kVsSrcFileMask | kVsSrcIndexMask | (0xFu << 10))) | (file << kVsSrcFileShift);
    return w | (bit10 ? (1u << 10) : 0);
}
ULONG FlowOp(ULONG old, ULONG op, bool call) {
    // The saturate bit distinguishes a call from IF and ELSE, which share the branch opcode. It is
    // cleared first so that a bit left in the slot cannot turn an IF into a call.
    ULONG w = (old & ~(kVsOpMask | kVsDstSaturate)) | (op << kVsOpShift);
    return call ? w | kVsDstSaturate : w;
}
// The fixed first operand of CALL and ELSE: file 4, index 2, selectors 1111.
ULONG FixedOperand(ULONG old) { return VsSrcWord(old, kVsFileSpecial, 2, VsSelBroadcast(kVsSelOne), 0); }
// A register operand with the given selectors and the source's negate.
ULONG Operand(ULONG old, ULONG ir, ULONG selectors) { return VsSrcOf(old, ir, selectors, VsIrNegate(ir)); }

bool IsLoopEnd(const ScVsIrInst* i) {
    return i && (VsIrOpcode(*i) == kD3dEndLoop || VsIrOpcode(*i) == kD3dEndRep);
}

bool IsFlowOpcode(ULONG op) {
    return (op >= kD3dCall && op <= kD3dLabelOp) || (op >= kD3dRep && op <= kD3dBreakc);
}

void EncodeCall(ScVsContext* ctx, const ScVsIrInst& inst, const ScVsIrInst* next, ULONG condition) {
    ScVsFlowRecord& f = ctx->flow;
    // A call directly before a loop end is followed by a no-operation, so the loop's last body
    // slot is not the call. A call at slot 5 puts the no-operation at 6, and the loop end is then
    // recorded as 7.
    ULONG n = IsLoopEnd(next) ? 2 : 1;
    ScVsHwInst* s = VsReserve(ctx, n);
    if (!s) return;
    ULONG slot = ctx->program->inst_count;
    if (VsIrRegType(inst.src[0]) == kD3dLabel) {
        if (f.call_count == kVsMaxFlowEntries) return VsFail(ctx);
        // The target stays ~0u until the label is encoded; the finishing stage rejects a call
        // whose target is still unset.
        f.calls[f.call_count++] = {slot, ~0u, VsIrRegNum(inst.src[0])};
    }
    // A condition of ~0u stands for an unconditional call and selects the fixed operand.
    s[0].w[0] = condition == ~0u ? FixedOperand(s[0].w[0]) : Operand(s[0].w[0], condition, kVsSelXyzw);
    s[0].w[1] = Marker(s[0].w[1], kVsFileFlowA, 0);
    s[0].w[2] = Marker(s[0].w[2], kVsFileFlowB, 1);
    s[0].w[3] = FlowOp(s[0].w[3], kVsOpBranch, true);
    if (n == 2) s[1].w[3] = VsSetOpcode(s[1].w[3], kVsOpNop);
    ctx->program->inst_count = slot + n;
}

void EncodeLoopHead(ScVsContext* ctx, ULONG ir_counter, bool repeat) {
    ScVsFlowRecord& f = ctx->flow;
    ScVsEncodeState& e = ctx->enc;
    ScVsHwInst* s = VsReserve(ctx, 1);
    if (!s) return;
    ULONG slot = ctx->program->inst_count;
    ULONG& count = repeat ? f.rep_count : f.loop_count;
    ScVsLoopRecord* list = repeat ? f.reps : f.loops;
    if (count == kVsMaxFlowEntries || e.loop_depth == kVsMaxFlowEntries * 2) return VsFail(ctx);
    list[count] = {slot, ~0u};
    // Loops and repeats have separate lists but share one stack, so their nesting is checked
    // together. The top bit marks a repeat and the rest is the list index: the third repeat pushes
    // 0x80000002.
    e.loop_stack[e.loop_depth++] = count | (repeat ? 0x80000000u : 0);
    ++count;
    s->w[0] = Operand(s->w[0], ir_counter, VsSelectors(kVsSelX, kVsSelY, kVsSelZ, kVsSelZero));
    s->w[1] = Marker(s->w[1], kVsFileFlowA, 1);
    s->w[2] = Marker(s->w[2], kVsFileFlowB, 0);
    s->w[3] = FlowOp(s->w[3], kVsOpLoopStart, false);
    ctx->program->inst_count = slot + 1;
}

void EncodeLoopEnd(ScVsContext* ctx, const ScVsIrInst* prev, bool repeat) {
    ScVsEncodeState& e = ctx->enc;
    if (e.loop_depth == 0) return VsFail(ctx);
    ULONG top = e.loop_stack[e.loop_depth - 1];
    // Closing a repeat with a loop end, or the reverse, fails here, even if an outer entry of the
    // right kind exists.
    if (((top & 0x80000000u) != 0) != repeat) return VsFail(ctx);
    // ENDIF writes no instruction, so its recorded slot would be the first one after the loop. The
    // no-operation gives that branch a landing slot inside the body.
    if (prev && VsIrOpcode(*prev) == kD3dEndIf) {
        ScVsHwInst* s = VsReserve(ctx, 1);
        if (!s) return;
        s->w[3] = VsSetOpcode(s->w[3], kVsOpNop);
        ++ctx->program->inst_count;
    }
    // No loop-end instruction is written. The end is the next free slot, read after the optional
    // no-operation so that the body includes it.
    --e.loop_depth;
    (repeat ? ctx->flow.reps : ctx->flow.loops)[top & 0x7FFFFFFFu].end = ctx->program->inst_count;
}

}  // namespace

bool VsIsFlowOpcode(ULONG op) { return IsFlowOpcode(op); }

void ScEncodeVsCall(ScVsContext* ctx, const ScVsIrInst& inst, const ScVsIrInst* next) {
    EncodeCall(ctx, inst, next, ~0u);
}
void ScEncodeVsCallNz(ScVsContext* ctx, const ScVsIrInst& inst, const ScVsIrInst* next) {
    EncodeCall(ctx, inst, next, inst.src[1]);
}

void ScEncodeVsLabel(ScVsContext* ctx, const ScVsIrInst& inst) {
    ScVsFlowRecord& f = ctx->flow;
    // Patches every call recorded so far with this label number and writes no instruction. Calls
    // must therefore come before their label; a later one keeps ~0u as its target.
    for (ULONG i = 0; i < f.call_count; ++i)
        if (f.calls[i].label == VsIrRegNum(inst.src[0])) f.calls[i].target_slot = ctx->program->inst_count;
}

void ScEncodeVsRet(ScVsContext* ctx, const ScVsIrInst& inst, const ScVsIrInst* prev) {
    ScVsFlowRecord& f = ctx->flow;
    ScVsProgram* p = ctx->program;
    if (f.ret_count == 0 && ctx->has_labels) {
        // The end of the main program: the position epilogue goes here,
        // the subroutines follow it.
        ScVsHwInst* s = VsReserve(ctx, 6);
        if (!s) return;
        // The slot is saved before the epilogue is written, while inst_count still points at its
        // first instruction.
        f.epilogue_slot = p->inst_count;
        f.epilogue_emitted = 1;
        VsWriteTempEpilogue(ctx, 0);
    } else if (prev && !IsFlowOpcode(VsIrOpcode(*prev)) && p->inst_count > 0) {
        // Return after the instruction the previous record wrote.
        p->inst[p->inst_count - 1].w[3] |= kVsDstReturn;
    } else {
        // After a loop end, a closed IF block, a label or at the start: a
        // no-operation carries the return.
        ScVsHwInst* s = VsReserve(ctx, 1);
        if (!s) return;
        // Flow records may leave no instruction of their own at the end, so setting the return bit
        // on the previous slot could attach it to the wrong place.
        s->w[3] = VsSetOpcode(s->w[3], kVsOpNop) | kVsDstReturn;
        ++p->inst_count;
    }
    // The count sends later returns past the epilogue branch, which is taken at most once.
    ++f.ret_count;
}

void ScEncodeVsIf(ScVsContext* ctx, const ScVsIrInst& inst) {
    ScVsEncodeState& e = ctx->enc;
    ScVsHwInst* s = VsReserve(ctx, 1);
    if (!s) return;
    if (VsIrRegType(inst.src[0]) == kD3dConstBool) {
        if (e.cond_depth == kVsMaxFlowEntries) return VsFail(ctx);
        // The entry stores the slot before the count advances. An else_slot of ~0u means no ELSE
        // has been seen, which the ELSE encoder and the finishing stage both test.
        e.cond[e.cond_depth++] = {ctx->program->inst_count, ~0u, 0};
    }
    s->w[0] = Operand(s->w[0], inst.src[0], kVsSelXyzw);
    s->w[1] = Marker(s->w[1], kVsFileFlowA, 1);
    s->w[2] = Marker(s->w[2], kVsFileFlowB, 0);
    s->w[3] = FlowOp(s->w[3], kVsOpBranch, false);
    ++ctx->program->inst_count;
}

void ScEncodeVsElse(ScVsContext* ctx, const ScVsIrInst& inst) {
    ScVsEncodeState& e = ctx->enc;
    // Fails without an open IF and also on a second ELSE for the same one.
    if (e.cond_depth == 0 || e.cond[e.cond_depth - 1].else_slot != ~0u) return VsFail(ctx);
    ScVsHwInst* s = VsReserve(ctx, 1);
    if (!s) return;
    e.cond[e.cond_depth - 1].else_slot = ctx->program->inst_count;
    s->w[0] = FixedOperand(s->w[0]);
    s->w[1] = Marker(s->w[1], kVsFileFlowA, 0);
    // Unlike the IF, the ELSE has no second flow marker: its distance goes into word 1, while the
    // IF's goes into word 2.
    s->w[2] = Marker(s->w[2], kVsFileNone, 0);
    s->w[3] = FlowOp(s->w[3], kVsOpBranch, false);
    ++ctx->program->inst_count;
}

void ScEncodeVsEndIf(ScVsContext* ctx, const ScVsIrInst& inst) {
    ScVsEncodeState& e = ctx->enc;
    ScVsFlowRecord& f = ctx->flow;
    if (e.cond_depth == 0 || f.if_count == kVsMaxFlowEntries) return VsFail(ctx);
    const ScVsCondEntry& top = e.cond[--e.cond_depth];
    // Writes no instruction; the ENDIF slot is simply the next free one. Records are added as
    // blocks close, so an inner IF comes before the outer one.
    f.ifs[f.if_count++] = {top.if_slot, top.else_slot, ctx->program->inst_count};
}

// The counter is the second operand of a loop, whose first is the loop register, but the first
// operand of a repeat.
void ScEncodeVsLoop(ScVsContext* ctx, const ScVsIrInst& inst) { EncodeLoopHead(ctx, inst.src[1], false); }
void ScEncodeVsRep(ScVsContext* ctx, const ScVsIrInst& inst) { EncodeLoopHead(ctx, inst.src[0], true); }
void ScEncodeVsEndLoop(ScVsContext* ctx, const ScVsIrInst& inst, const ScVsIrInst* prev) {
    EncodeLoopEnd(ctx, prev, false);
}
void ScEncodeVsEndRep(ScVsContext* ctx, const ScVsIrInst& inst, const ScVsIrInst* prev) {
    EncodeLoopEnd(ctx, prev, true);
}

void ScEncodeVsNop(ScVsContext* ctx, const ScVsIrInst& inst) {
    ScVsHwInst* s = VsReserve(ctx, 1);
    if (!s) return;
    s->w[3] = VsSetOpcode(s->w[3], kVsOpNop);
    ++ctx->program->inst_count;
}

void ScEncodeVsLoadA0(ScVsContext* ctx, const ScVsIrInst& inst) {
    ScVsHwInst* s = VsReserve(ctx, 2);
    if (!s) return;
    ULONG slot = ctx->program->inst_count;
    ScVsRel rel = VsRelOf(ctx, inst, 1);
    s[0].w[0] = VsSrcPlain(s[0].w[0], inst.src[0]);
    // The floored value travels through the latch to the second instruction, so the two must stay
    // adjacent. Relative addressing applies to this first one, which reads the source; the second
    // gets an empty setting and applies the destination's mask and saturate.
    s[0].w[3] = VsDstLatch(s[0].w[3], 0xF, kVsOpFloor, rel);
    s[1].w[0] = VsSrcLatch(s[1].w[0], kVsSelXyzw);
    s[1].w[1] = s[1].w[2] = 0;
    s[1].w[3] = VsDstA0(s[1].w[3], VsIrMask(inst.dst), VsIrSaturate(inst.dst), kVsOpLoadA0, {0, 0});
    VsRecordSlot(ctx, slot, kVsRecW0);
    ctx->program->inst_count = slot + 2;
}
