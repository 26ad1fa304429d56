// Arithmetic handlers of the table-driven front end: one multiply-add
// style ALU record per instruction (LRP: two). Operation 1 is
// slot 0 x slot 1 + slot 2, so ADD, SUB and MUL reach it through the
// constants one, minus one and zero.
#include "layer/shader/frontend/fe_front.h"

namespace {

enum Layout { kPlain, kAdd, kSub, kMul };

// Destination and sources are all resolved before the record is appended, so a refused token
// returns 0 without adding an ALU record. max_sources is an upper bound: a node with fewer sources
// keeps its own count.
ULONG Emit(ScFeCompileState* s, ScFeInstNode* n, ScFrontEnd* fe, ULONG op, Layout layout, ULONG max_sources) {
    if (!s || !n || !fe) return 0;
    ScFeRecord r;
    ScFeAluFromInst(&r, op, n);
    ULONG dst = 0;
    if (!ScFeDstFromToken(n->dst, s, fe, &dst)) return 0;
    ScFeSetAluDest(dst, &r);
    const ULONG count = n->src_count < max_sources ? n->src_count : max_sources;
    uint64_t src[3] = {};
    for (ULONG i = 0; i < count; ++i)
        if (!ScFeSrcFromToken(n->src[i], s, fe, &src[i])) return 0;
    uint64_t slots[3] = {src[0], src[1], src[2]};
    ULONG packed = count;
    switch (layout) {
        case kPlain: break;
        case kAdd:
            slots[1] = kFeConstOne, slots[2] = src[1], packed = count + 1;
            break;
        // The negation is done by the multiply, so s1 keeps its own modifiers. With s0 = 5 and s1
        // = 3 the record computes 3 x -1 + 5 = 2.
        case kSub:  // s0 + (-1 x s1)
            slots[0] = src[1], slots[1] = kFeConstMinusOne, slots[2] = src[0], packed = count + 1;
            break;
        case kMul:
            slots[2] = kFeConstZero, packed = count + 1;
            break;
    }
    // The layouts that insert a constant are called with max_sources 2, so they reach exactly 3;
    // the clamp matters only if one of them is given three sources.
    if (packed > 3) packed = 3;
    ScFePackAluSources(slots, packed, &r);
    return ScFeAppendAlu(&r, s);
}

}  // namespace

ULONG ScFeNop(void*, ScFeCompileState* s, ScFeInstNode*, ScFrontEnd*) {
    ScFeRecord r;
    ScFeAluSkeleton(&r, 0, 0, 0);
    return ScFeAppendAlu(&r, s);
}

ULONG ScFeMov(void*, ScFeCompileState* s, ScFeInstNode* n, ScFrontEnd* fe) { return Emit(s, n, fe, 16, kPlain, 1); }
ULONG ScFeAdd(void*, ScFeCompileState* s, ScFeInstNode* n, ScFrontEnd* fe) { return Emit(s, n, fe, 1, kAdd, 2); }
ULONG ScFeSub(void*, ScFeCompileState* s, ScFeInstNode* n, ScFrontEnd* fe) { return Emit(s, n, fe, 1, kSub, 2); }
ULONG ScFeMad(void*, ScFeCompileState* s, ScFeInstNode* n, ScFrontEnd* fe) { return Emit(s, n, fe, 1, kPlain, 3); }
ULONG ScFeMul(void*, ScFeCompileState* s, ScFeInstNode* n, ScFrontEnd* fe) { return Emit(s, n, fe, 1, kMul, 2); }
ULONG ScFeDp3(void*, ScFeCompileState* s, ScFeInstNode* n, ScFrontEnd* fe) { return Emit(s, n, fe, 2, kPlain, 2); }
ULONG ScFeDp4(void*, ScFeCompileState* s, ScFeInstNode* n, ScFrontEnd* fe) { return Emit(s, n, fe, 3, kPlain, 2); }
ULONG ScFeCnd(void*, ScFeCompileState* s, ScFeInstNode* n, ScFrontEnd* fe) { return Emit(s, n, fe, 13, kPlain, 3); }
ULONG ScFeCmp(void*, ScFeCompileState* s, ScFeInstNode* n, ScFrontEnd* fe) { return Emit(s, n, fe, 12, kPlain, 3); }

// dst = s0 x (s1 - s2) + s2 through a temporary t = s1 x 1 + (-s2).
ULONG ScFeLrp(void*, ScFeCompileState* s, ScFeInstNode* n, ScFrontEnd* fe) {
    if (!s || !n || !fe) return 0;
    ScFeRecord second;
    // Only this second record takes the instruction's modifiers. A saturate on the first would cut
    // off a negative s1 - s2.
    ScFeAluFromInst(&second, 1, n);
    ScFeRecord first = {{0, 0, 0, 8}};
    ScFeRegRequest t = {kFeRegTemp, 0, 0, 0, 0, 0};
    // The allocator returns 0 on success. From here on failures go through ok instead of
    // returning, so that the temporary reaches the release below.
    if (ScRegFileAllocate(&fe->regs, &t) != 0) return 0;
    const ULONG temp = t.ans_index;
    ScFeRegRequest rel = {kFeRegTemp, temp, 0, 0, 0, 0};
    ULONG dst = 0;
    uint64_t src[3] = {};
    bool ok = n->src_count >= 3 && ScFeDstFromToken(n->dst, s, fe, &dst);
    for (ULONG i = 0; ok && i < 3; ++i) ok = ScFeSrcFromToken(n->src[i], s, fe, &src[i]) != 0;
    if (ok) {
        // The low four bits are the write mask and the register number sits above them: temporary
        // 2 gives 0x62F.
        ScFeSetAluDest((0x60 + temp) * 16 + 0xF, &first);
        // With s0 = 0.25, s1 = 2 and s2 = 6 the temporary becomes -4, and the second record yields
        // 0.25 x -4 + 6 = 5.
        const uint64_t a[3] = {src[1], kFeConstOne, ScFeToggleNegate(src[2])};
        ScFePackAluSources(a, 3, &first);
        ScFeSetAluDest(dst, &second);
        // The temporary's index goes in from bit 16, so temporary 2 reads as 0x420530. The
        // destination is written only by this record, so it may be the same register as a source.
        const uint64_t b[3] = {src[0], 0x400530 + uint64_t(temp) * 0x10000, src[2]};
        ScFePackAluSources(b, 3, &second);
        ok = ScFeAppendAlu(&first, s) && ScFeAppendAlu(&second, s);
    }
    // Runs on failure as well; a refused release fails the instruction even when both records were
    // appended.
    const ULONG released = ScRegFileRelease(&fe->regs, &rel) == 0;
    return ok && released ? 1 : 0;
}
