// Small pieces the front end's handlers share: component selects of a
// source field, temporaries from the register files, constant and sampler
// operands, and the append of a finished ALU record.
#pragma once
#include "layer/shader/frontend/fe_front.h"

namespace fe_util {

constexpr ULONG kOne = 4, kZero = 5;  // selects of the constants one and zero

inline ULONG SelectOf(uint64_t field, ULONG i) { return ULONG(field >> (13 - 3 * i)) & 7; }
inline uint64_t WithSelects(uint64_t field, ULONG x, ULONG y, ULONG z, ULONG w) {
    field &= ~uint64_t(0xFFF0);
    return field | ((x & 7) << 13) | ((y & 7) << 10) | ((z & 7) << 7) | ((w & 7) << 4);
}
// The field with its own select of component i in all four positions.
inline uint64_t Replicate(uint64_t field, ULONG i) {
    const ULONG c = SelectOf(field, i);
    return WithSelects(field, c, c, c, c);
}
inline uint64_t WithW(uint64_t field, ULONG w) {
    return WithSelects(field, SelectOf(field, 0), SelectOf(field, 1), SelectOf(field, 2), w);
}
inline uint64_t Temp(ULONG t, ULONG x = 0, ULONG y = 1, ULONG z = 2, ULONG w = 3, ULONG mod = 0) {
    return ScFeSrcField(1, t, x, y, z, w, mod);
}
inline ULONG TempDst(ULONG t, ULONG mask) { return ScFeDstField(1, t, mask); }
// The constant register of one and zero with any selects.
inline uint64_t Const(ULONG x, ULONG y, ULONG z, ULONG w) { return WithSelects(0xBD0000, x, y, z, w); }
// Hardware constant register k (the bump-matrix and luminance registers).
inline uint64_t HwConst(ULONG k, ULONG x, ULONG y, ULONG z, ULONG w) {
    return WithSelects(uint64_t(0x100 + (k & 0xFF)) << 16, x, y, z, w);
}
inline uint64_t Sampler(ULONG stage) { return (uint64_t(0xE4) << 32) | (uint64_t(stage & 0xF) << 28) | 0x530; }
inline uint64_t CompareOperand(ULONG comparison) {
    return ScFeSrcField(14, ScFeCompareCode(comparison), 5, 5, 5, 5, 0);
}
inline ULONG ControlOf(const ScFeInstNode* n) { return (n->inst >> 16) & 0xFF; }

// A temporary of the type-1 file: 1 with its index, 0 when none is free.
inline ULONG TakeTemp(ScFrontEnd* fe, ULONG* t) {
    ScFeRegRequest r = {kFeRegTemp, 0, 0, 0, 0, 0};
    if (ScRegFileAllocate(&fe->regs, &r) != 0) return 0;
    *t = r.ans_index;
    return 1;
}
inline ULONG GiveTemp(ScFrontEnd* fe, ULONG t) {
    ScFeRegRequest r = {kFeRegTemp, t, 0, 0, 0, 0};
    return ScRegFileRelease(&fe->regs, &r) == 0;
}

// Destination field, slots and append of an ALU record: 1 appended.
inline ULONG PutAlu(ScFeRecord r, ULONG dst, const uint64_t* slots, ULONG count, ScFeCompileState* s) {
    ScFeSetAluDest(dst, &r);
    ScFePackAluSources(slots, count, &r);
    return ScFeAppendAlu(&r, s);
}
inline ScFeRecord Plain(ULONG op) {
    ScFeRecord r;
    ScFeAluSkeleton(&r, op, 0, 0);
    return r;
}
inline ScFeRecord FromInst(ULONG op, const ScFeInstNode* n) {
    ScFeRecord r;
    ScFeAluFromInst(&r, op, n);
    return r;
}
// Source fields of the node's first `count` sources: 1 when all were built.
inline ULONG Sources(const ScFeInstNode* n, ULONG count, ScFeCompileState* s, ScFrontEnd* fe, uint64_t* out) {
    if (count > 4 || count > n->src_count) return 0;
    for (ULONG i = 0; i < count; ++i)
        if (!ScFeSrcFromToken(n->src[i], s, fe, &out[i])) return 0;
    return 1;
}
// Selects of a TEXKILL operand from a write mask: the set components in
// order (at most three), the rest filled with the last, w = zero; 0 for an
// empty mask.
inline ULONG KillSelects(ULONG mask, ULONG sel[4]) {
    ULONG k = 0;
    for (ULONG c = 0; c < 4 && k < 3; ++c)
        if (mask & (1u << c)) sel[k++] = c;
    if (!k) return 0;
    for (ULONG i = k; i < 3; ++i) sel[i] = sel[k - 1];
    sel[3] = kZero;
    return 1;
}

}  // namespace fe_util
