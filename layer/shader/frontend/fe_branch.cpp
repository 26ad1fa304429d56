// Flow-control handlers of the ps_2_0 and ps_3_0 tables. A branch or loop
// record is registered with the flow tracker at the index it takes; the
// fix-up entry of that index says which word receives the offset that the
// walker writes once the tracker has resolved it. A refusal of the tracker
// (nesting, unknown label, unmatched closer) fails the compile.
#include "layer/shader/frontend/fe_front.h"
#include "layer/shader/frontend/fe_handler_util.h"

using namespace fe_util;

namespace {

constexpr uint64_t kScratchSrc = 0x00A00530;  // the scratch condition register
constexpr ULONG kScratchDst = 0x2F;
constexpr ULONG kIfEnd = 1u << 23;    // word 1: the record ends an if block
constexpr ULONG kLoopEnd = 1u << 27;  // word 0: the record ends a loop

ULONG LabelOf(uint64_t field) { return ULONG(field >> 7) & 0x1FF; }

// Registers the record about to be appended, fills its slots and appends.
ULONG Branch(ScFeCompileState* s, ScFrontEnd* fe, ULONG op, ULONG code, ULONG saturate, const uint64_t* slots,
             ULONG count, ULONG label, ULONG word1, ULONG word0) {
    if (!ScFeRecordFlow(op, label, s, fe, word1, word0)) return 0;
    ScFeRecord r;
    ScFeAluSkeleton(&r, code, 0, saturate);
    ScFePackAluSources(slots, count, &r);
    ScFeFlowKindBits(op, &r.w[0]);
    return ScFeAppendAlu(&r, s);
}

// The compare into the scratch condition register of IFC and BREAKC.
ULONG Compare(ScFeCompileState* s, ScFeInstNode* n, ScFrontEnd* fe) {
    uint64_t src[3] = {};
    if (!Sources(n, 2, s, fe, src)) return 0;
    src[2] = CompareOperand(ControlOf(n));
    return PutAlu(Plain(6), kScratchDst, src, 3, s);
}

// A closer marks the last record (or a NOP of its own when that record
// cannot take the mark) and registers the index of the next record.
ULONG Close(ScFeCompileState* s, ScFrontEnd* fe, ULONG op) {
    if (!s || !s->emits || !fe || !s->emits->last) return 0;  // nothing to close at the program start
    const bool endif = op == kFeOpEndIf;
    if (ScFeFlowNeedsClose(op, s)) {
        ScFeRecord r = {};
        ScFeSetFlowBits(&r, endif, !endif);
        if (!ScFeAppendAlu(&r, s)) return 0;
    } else {
        ScFeEmitNode* last = s->emits->last;
        last->w[endif ? 1 : 0] |= endif ? kIfEnd : kLoopEnd;
    }
    return ScFeRecordFlow(op, 0, s, fe, 0, 0);
}

ULONG Ok(ScFeCompileState* s, ScFeInstNode* n, ScFrontEnd* fe, ULONG sources) {
    return s && s->emits && n && fe && n->src_count >= sources;
}

}  // namespace

ULONG ScFeCall(void*, ScFeCompileState* s, ScFeInstNode* n, ScFrontEnd* fe) {
    uint64_t label = 0;
    if (!Ok(s, n, fe, 1) || !ScFeSrcFromToken(n->src[0], s, fe, &label)) return 0;
    const uint64_t slots[3] = {kFeConstZeroAlt, label, ScFeLabelFieldAlt(1)};
    return Branch(s, fe, kFeOpCall, 24, 1, slots, 3, LabelOf(label), 1, 0);
}

ULONG ScFeCallNz(void*, ScFeCompileState* s, ScFeInstNode* n, ScFrontEnd* fe) {
    uint64_t src[2] = {};
    if (!Ok(s, n, fe, 2) || !Sources(n, 2, s, fe, src)) return 0;
    const uint64_t slots[3] = {src[1], src[0], ScFeLabelFieldAlt(1)};
    return Branch(s, fe, kFeOpCallNz, 24, 1, slots, 3, LabelOf(src[0]), 1, 0);
}

ULONG ScFeRet(void*, ScFeCompileState* s, ScFeInstNode* n, ScFrontEnd* fe) {
    // RET marks the record before it; a program cannot start with one.
    if (!Ok(s, n, fe, 0) || !s->emits->last) return 0;
    s->emits->last->w[3] |= 1u << 8;
    return ScFeRecordFlow(kFeOpRet, 0, s, fe, 0, 0);
}

ULONG ScFeLabel(void*, ScFeCompileState* s, ScFeInstNode* n, ScFrontEnd* fe) {
    uint64_t label = 0;
    if (!Ok(s, n, fe, 1) || !ScFeSrcFromToken(n->src[0], s, fe, &label)) return 0;
    return ScFeRecordFlow(kFeOpLabel, LabelOf(label), s, fe, 0, 0);
}

ULONG ScFeRep(void*, ScFeCompileState* s, ScFeInstNode* n, ScFrontEnd* fe) {
    uint64_t count = 0;
    if (!Ok(s, n, fe, 1) || !ScFeSrcFromToken(n->src[0], s, fe, &count)) return 0;
    const uint64_t slots[3] = {count, ScFeLabelFieldAlt(1), ScFeLabelFieldAlt(0)};
    return Branch(s, fe, kFeOpRep, 25, 0, slots, 3, 0, 0, 1);
}

ULONG ScFeIf(void*, ScFeCompileState* s, ScFeInstNode* n, ScFrontEnd* fe) {
    uint64_t cond = 0;
    if (!Ok(s, n, fe, 1) || !ScFeSrcFromToken(n->src[0], s, fe, &cond)) return 0;
    const uint64_t slots[3] = {cond, ScFeLabelFieldAlt(1), ScFeLabelFieldAlt(0)};
    return Branch(s, fe, kFeOpIf, 24, 0, slots, 3, LabelOf(cond), 0, 1);
}

ULONG ScFeIfc(void*, ScFeCompileState* s, ScFeInstNode* n, ScFrontEnd* fe) {
    if (!Ok(s, n, fe, 2) || !Compare(s, n, fe)) return 0;
    const uint64_t slots[3] = {kScratchSrc, ScFeLabelFieldAlt(1), ScFeLabelFieldAlt(0)};
    return Branch(s, fe, kFeOpIfc, 24, 0, slots, 3, 0, 0, 1);
}

ULONG ScFeElse(void*, ScFeCompileState* s, ScFeInstNode* n, ScFrontEnd* fe) {
    if (!Ok(s, n, fe, 0)) return 0;
    const uint64_t slots[2] = {kFeConstZeroAlt, ScFeLabelFieldAlt(0)};
    return Branch(s, fe, kFeOpElse, 24, 0, slots, 2, 0, 1, 0);
}

ULONG ScFeBreak(void*, ScFeCompileState* s, ScFeInstNode* n, ScFrontEnd* fe) {
    if (!Ok(s, n, fe, 0)) return 0;
    const uint64_t slots[3] = {kFeConstZeroAlt, ScFeLabelFieldAlt(0), ScFeLabelFieldAlt(1)};
    return Branch(s, fe, kFeOpBreak, 24, 0, slots, 3, 0, 1, 0);
}

ULONG ScFeBreakC(void*, ScFeCompileState* s, ScFeInstNode* n, ScFrontEnd* fe) {
    if (!Ok(s, n, fe, 2) || !Compare(s, n, fe)) return 0;
    const uint64_t slots[3] = {kScratchSrc, ScFeLabelFieldAlt(0), ScFeLabelFieldAlt(1)};
    return Branch(s, fe, kFeOpBreakC, 24, 0, slots, 3, 0, 1, 0);
}

ULONG ScFeBreakP(void*, ScFeCompileState* s, ScFeInstNode* n, ScFrontEnd* fe) {
    uint64_t pred = 0;
    if (!Ok(s, n, fe, 1) || !ScFeSrcFromToken(n->src[0], s, fe, &pred)) return 0;
    const uint64_t slots[3] = {pred, ScFeLabelFieldAlt(0), ScFeLabelFieldAlt(1)};
    return Branch(s, fe, kFeOpBreakP, 24, 0, slots, 3, 0, 1, 0);
}

ULONG ScFeEndRep(void*, ScFeCompileState* s, ScFeInstNode*, ScFrontEnd* fe) { return Close(s, fe, kFeOpEndRep); }
ULONG ScFeEndIf(void*, ScFeCompileState* s, ScFeInstNode*, ScFrontEnd* fe) { return Close(s, fe, kFeOpEndIf); }
ULONG ScFeEndLoop(void*, ScFeCompileState* s, ScFeInstNode*, ScFrontEnd* fe) { return Close(s, fe, kFeOpEndLoop); }

ULONG ScFeLoop(void*, ScFeCompileState* s, ScFeInstNode* n, ScFrontEnd* fe) {
    uint64_t count = 0;
    if (!Ok(s, n, fe, 2) || !ScFeSrcFromToken(n->src[1], s, fe, &count)) return 0;
    const uint64_t slots[3] = {count, ScFeLabelField(1), ScFeLabelField(0)};
    return Branch(s, fe, kFeOpLoop, 25, 0, slots, 3, 0, 0, 1);
}
