// Instruction translation: each arithmetic instruction becomes per-component
// three-address records over the code generator's operations.
#include "layer/vscodegen/jit_expr.h"

#include <initializer_list>

// In each row the first number is 1 where the operation takes two operands, and the second is 1
// where they may change places: add and mul have it, sub does not, since 5 - 3 is not 3 - 5.
const JitOperationInfo kJitOperations[kJitOperationCount] = {
    {"nop", 0, 0, 0, 0, 0},         {"link", 0, 0, 0, 0, 1},       {"add", 1, 1, 0x58, 0, 2},
    {"assign", 0, 0, 0x28, 0, 1},   {"sub", 1, 0, 0x5C, 0, 2},     {"mul", 1, 1, 0x59, 0, 4},
    // maxps and minps answer their second operand when either is NaN and
    // tell -0 from +0 by position: their operands keep their order.
    {"max", 1, 0, 0x5F, 0, 2},      {"min", 1, 0, 0x5D, 0, 2},     {"rcp", 0, 0, 0x53, 0, 4},
    {"rsq", 0, 0, 0x52, 0, 4},      {"xor", 1, 1, 0x57, 0, 2},     {"load", 0, 0, 0x28, 0, 1},
    {"loadaddr", 0, 0, 0, 0, 1},    {"loadclc", 0, 0, 0x28, 0, 1}, {"loadabs", 0, 0, 0x28, 0, 1},
    {"f2i", 0, 0, 0, 0, 1},         {"i2f", 0, 0, 0, 0, 1},        {"and", 1, 1, 0x54, 0, 2},
    {"or", 1, 1, 0x56, 0, 2},       {"pow", 1, 0, 0, 0, 8},        {"cmpgt", 1, 0, 0xC2, 6, 2},
    {"cmplt", 1, 0, 0xC2, 1, 2},    {"cmpge", 1, 0, 0xC2, 5, 2},   {"cmpne", 1, 1, 0xC2, 4, 2},
    {"cmple", 1, 0, 0xC2, 2, 0},    {"cmpeq", 1, 1, 0xC2, 0, 0},   {"exppx", 0, 0, 0, 0, 0},
    {"exppz", 0, 0, 0, 0, 0},       {"logpx", 0, 0, 0, 0, 0},      {"logpy", 0, 0, 0, 0, 0},
    {"logpz", 0, 0, 0, 0, 0},       {"exp", 0, 0, 0, 0, 0},        {"log", 0, 0, 0, 0, 5},
    {"floor", 0, 0, 0, 0, 0},       {"storeaddr", 0, 0, 0, 0, 0},  {"sin", 0, 0, 0, 0, 0},
    {"cos", 0, 0, 0, 0, 0},         {"litz", 1, 0, 0, 0, 0},       {"getreladdr", 0, 0, 0, 0, 0},
};

namespace {

constexpr ULONG T = kKindTemp, V = kKindVector, D = kKindDest;

// Carries what one translation needs to append records. Temporaries are handed out downward: the
// loaded sources start at a, and scratch is t - 1, t - 2 and so on, where t is the counter as it
// stood at the start. Scratch(n) lowers the shared counter afterwards, so later code gets other
// numbers.
struct Tx {
    JitExprGraph* g;
    const JitDecodedInstruction* r;
    ULONG a;  // first source temporary
    ULONG tag;
    ULONG mask;
    ULONG t;  // scratch temporaries lie below this one

    // The four components of a register lie 16 bytes apart, so z is at dst + 32.
    uint64_t Dst(ULONG c) const { return r->dst + 16ull * c; }
    uint64_t S(ULONG k, ULONG c) const { return ULONG(a + 4 * k + c); }
    uint64_t Tn(ULONG i) const { return ULONG(t - i); }
    // Bit 0 of the modifier is negation. Bit 1, absolute value, has already been applied by
    // LoadSources, so a source with both comes out as -|x|.
    bool N(ULONG k) const { return (r->src[k].modifier & 1) != 0; }
    bool W(ULONG c) const { return (mask >> c) & 1; }
    void U(uint64_t d, ULONG dk, uint64_t s, ULONG sk, ULONG op) const {
        JitExprAppendUnary(g, d, dk, s, sk, op, tag);
    }
    void B(uint64_t d, ULONG dk, uint64_t s1, ULONG k1, uint64_t s2, ULONG k2, ULONG op) const {
        JitExprAppendBinary(g, d, dk, s1, k1, s2, k2, op, tag);
    }
    void Neg(uint64_t d, ULONG dk, uint64_t s, ULONG sk) const { B(d, dk, s, sk, JitVector(kVecSign), V, kExXor); }
    // Flips the loaded copies in place; the source register itself keeps its value.
    void NegTemps(ULONG k) const {
        for (ULONG c = 0; c < 4; ++c) Neg(S(k, c), T, S(k, c), T);
    }
    void Vec(uint64_t d, ULONG dk, ULONG vector) const { U(d, dk, JitVector(vector), V, kExAssign); }
    // Every written component takes temporary t.
    void Spread(uint64_t t) const {
        for (ULONG c = 0; c < 4; ++c)
            if (W(c)) U(Dst(c), D, t, T, kExAssign);
    }
    void Scratch(ULONG n) { g->temp_counter -= n; }
};

// Copies the first n sources into temporaries, four each. With the counter at 1000 and n = 2,
// source 1 gets 996 to 999 and source 0 gets 992 to 995; the counter ends at 992, and S(k, c) then
// finds its component at 992 + 4k + c.
void LoadSources(JitExprGraph* g, const JitDecodedInstruction* r, ULONG n, ULONG tag) {
    const ULONG counter = g->temp_counter;
    for (ULONG k = n; k-- > 0;) {
        const JitDecodedSource& s = r->src[k];
        const ULONG base = counter - 4 * (n - k);
        auto tmp = [&](ULONG c) { return uint64_t(ULONG(base + c)); };
        if (s.rel_kind == 1 && s.comp[0] < 65537) {
            for (ULONG c = 4; c-- > 0;)
                JitExprAppendSelect(g, tmp(c), T, s.rel_offset, kKindIndex, s.comp[c], kKindIndex, kExLoadAddr, tag, 0);
        } else if (s.rel_kind == 1) {
            JitExprAppendSelect(g, tmp(3), T, s.rel_offset, kKindIndex, s.comp[0], kKindIndex, kExLoadAddr, tag,
                                s.swizzle_byte);
            // Ascending order is needed: temporary 3 holds the address that each step reads, and
            // only the last step, c = 3, overwrites it.
            for (ULONG c = 0; c < 4; ++c)
                JitExprAppendSelect(g, tmp(c), T, tmp(3), T, c + 1, kKindPlain, kExGetRelAddr, tag, 0);
        } else if (s.rel_kind == 2) {
            for (ULONG c = 4; c-- > 0;)
                JitExprAppendUnary(g, tmp(c), T, s.comp[c], s.rel_offset ? kKindLoopOffset : kKindLoop, kExAssign, tag);
        } else if (s.rel_kind == 3) {
            // Nothing is appended, yet the four temporaries stay reserved, because base is
            // computed from k and not from a running count.
            continue;
        } else {
            for (ULONG c = 4; c-- > 0;) JitExprAppendUnary(g, tmp(c), T, s.comp[c], kKindPlain, kExAssign, tag);
        }
        if (s.modifier & 2)
            for (ULONG c = 4; c-- > 0;)
                JitExprAppendBinary(g, tmp(c), T, tmp(c), T, JitVector(kVecAbs), V, kExAnd, tag);
    }
    g->temp_counter = counter - 4 * n;
}

// Multiplies by component, then adds pairs in scratch temporaries. With three components, (1, 2,
// 3) and (4, 5, 6) give the products 4, 10 and 18, then 14 in scratch 4 and 32 in scratch 5.
void Dot(Tx& x, bool four) {
    const ULONG n = four ? 4 : 3;
    for (ULONG i = 0; i < n; ++i) x.B(x.Tn(i + 1), T, x.S(0, i), T, x.S(1, i), T, kExMul);
    uint64_t sum;
    if (four) {
        x.B(x.Tn(5), T, x.Tn(1), T, x.Tn(2), T, kExAdd);
        x.B(x.Tn(6), T, x.Tn(3), T, x.Tn(4), T, kExAdd);
        sum = x.Tn(7);
        x.B(sum, T, x.Tn(5), T, x.Tn(6), T, kExAdd);
    } else {
        x.B(x.Tn(4), T, x.Tn(1), T, x.Tn(2), T, kExAdd);
        sum = x.Tn(5);
        x.B(sum, T, x.Tn(3), T, x.Tn(4), T, kExAdd);
    }
    // Two negated sources cancel, and a single one can be taken out of the whole sum, so one flip
    // at most is needed.
    if (x.N(0) != x.N(1)) x.Neg(sum, T, sum, T);
    x.Spread(sum);
    x.Scratch(four ? 7 : 5);
}

// One Newton-Raphson step of the reciprocal square root of t1 into t1.
void RsqRefined(Tx& x) {
    // Computes y * (3 - x*y*y) / 2 from the estimate y. For x = 4 and y = 0.49 that is 0.245 *
    // 2.0396, about 0.4997. Scratch 1 to 4 are overwritten, so callers keep other values in 5 and
    // above. An x of 0 would multiply infinity by 0, hence the clamp that callers apply first.
    x.U(x.Tn(2), T, x.Tn(1), T, kExRsq);
    x.U(x.Tn(3), T, x.Tn(2), T, kExAssign);
    x.B(x.Tn(2), T, x.Tn(2), T, JitVector(kVecHalf), V, kExMul);
    x.B(x.Tn(3), T, x.Tn(3), T, x.Tn(3), T, kExMul);
    x.B(x.Tn(3), T, x.Tn(3), T, x.Tn(1), T, kExMul);
    x.B(x.Tn(4), T, JitVector(kVecThree), V, x.Tn(3), T, kExSub);
    x.B(x.Tn(1), T, x.Tn(4), T, x.Tn(2), T, kExMul);
}

// `sources`: the first temporary of the loaded sources.
void Translate(JitExprGraph* g, const JitDecodedInstruction* r, ULONG op, ULONG sources) {
    // The low four flag bits are the write mask. The cases read sources from temporaries, so one
    // may write a destination component and still read old values for the next, even when the
    // destination is also a source.
    Tx x{g, r, sources, r->hash, r->flags & 0xF, g->temp_counter};
    const bool n0 = x.N(0);
    bool n1 = x.N(1);
    if (r->opcode == 3) n1 = !n1;  // SUB: ADD with the second source negated
    const uint64_t sign = JitVector(kVecSign);
    switch (op) {
    case 1:
    case 46:
        for (ULONG c = 0; c < 4; ++c) {
            if (!x.W(c)) continue;
            if (n0) x.Neg(x.Dst(c), D, x.S(0, c), T);
            else x.U(x.Dst(c), D, x.S(0, c), T, kExAssign);
            // The address mark is a record of its own after the value. The 0x80000 rule in
            // jit_simplify.cpp looks for this kExStoreAddr beneath a kExLoadAddr.
            if (op == 46 || (r->flags & kJitDecAddressDest)) x.U(x.Dst(c), D, x.Dst(c), D, kExStoreAddr);
        }
        break;
    case 2:
    case 3:
        for (ULONG c = 0; c < 4; ++c) {
            if (!x.W(c)) continue;
            // Negation is folded into the choice and order of the operation: -a + b becomes b - a.
            // Only when both are negated is a flip needed, and -a then takes an extra temporary.
            if (!n0 && !n1) x.B(x.Dst(c), D, x.S(0, c), T, x.S(1, c), T, kExAdd);
            else if (n0 && !n1) x.B(x.Dst(c), D, x.S(1, c), T, x.S(0, c), T, kExSub);
            else if (!n0 && n1) x.B(x.Dst(c), D, x.S(0, c), T, x.S(1, c), T, kExSub);
            else {
                const uint64_t t = ULONG(--g->temp_counter);
                x.Neg(t, T, x.S(0, c), T);
                x.B(x.Dst(c), D, t, T, x.S(1, c), T, kExSub);
            }
        }
        break;
    case 4:
    case 5:
        for (ULONG c = 0; c < 4; ++c) {
            if (!x.W(c)) continue;
            x.B(x.Dst(c), D, x.S(0, c), T, x.S(1, c), T, kExMul);
            // The sign of the product is settled before the third source is added, so -a * b + c
            // does not negate c.
            if (n0 != n1) x.Neg(x.Dst(c), D, x.Dst(c), D);
            if (op == 4) x.B(x.Dst(c), D, x.Dst(c), D, x.S(2, c), T, x.N(2) ? kExSub : kExAdd);
        }
        break;
    case 6: {
        const uint64_t v = x.S(0, 3);
        if (n0) x.Neg(v, T, v, T);
        // The bias keeps the input's sign, so rcp(0) is 1e18 and a small
        // negative input stays negative.
        x.B(x.Tn(5), T, v, T, sign, V, kExAnd);
        x.B(x.Tn(5), T, x.Tn(5), T, JitVector(kVecTiny), V, kExOr);
        x.B(x.Tn(1), T, v, T, x.Tn(5), T, kExAdd);
        x.U(x.Tn(2), T, x.Tn(1), T, kExRcp);
        x.U(x.Tn(3), T, x.Tn(2), T, kExAssign);
        x.U(x.Tn(4), T, x.Tn(2), T, kExAssign);
        // One Newton-Raphson step, 2e - x*e*e, from the estimate e of 1/x. With x = 4 and e = 0.24
        // it gives 0.48 - 0.2304, or 0.2496.
        x.B(x.Tn(2), T, x.Tn(2), T, x.Tn(2), T, kExAdd);
        x.B(x.Tn(3), T, x.Tn(3), T, x.Tn(1), T, kExMul);
        x.B(x.Tn(3), T, x.Tn(3), T, x.Tn(4), T, kExMul);
        x.U(x.Tn(1), T, x.Tn(2), T, kExAssign);
        x.B(x.Tn(1), T, x.Tn(1), T, x.Tn(3), T, kExSub);
        x.Spread(x.Tn(1));
        x.Scratch(5);
        break;
    }
    case 7:
        // rsq of 0 is +infinity. The refined result works on |x| clamped to
        // 1e-18; the unrefined rsq of |x|, kept only where |x| is 0 (+infinity
        // there, 0 elsewhere), is its lower bound.
        x.B(x.Tn(1), T, x.S(0, 3), T, JitVector(kVecAbs), V, kExAnd);
        // The mask and the unrefined value are taken before the clamp overwrites |x|. They sit in
        // scratch 5 and 6, which RsqRefined leaves alone.
        x.B(x.Tn(5), T, x.Tn(1), T, JitVector(kVecZero), V, kExCmpEq);
        x.U(x.Tn(6), T, x.Tn(1), T, kExRsq);
        x.B(x.Tn(6), T, x.Tn(6), T, x.Tn(5), T, kExAnd);
        x.B(x.Tn(1), T, x.Tn(1), T, JitVector(kVecTiny), V, kExMax);
        RsqRefined(x);
        // For an input of 0 the refined value is about 1e9 and the bound is infinity, so infinity
        // wins. Elsewhere the bound is 0 and the refined value stays.
        x.B(x.Tn(1), T, x.Tn(1), T, x.Tn(6), T, kExMax);
        x.Spread(x.Tn(1));
        x.Scratch(6);
        break;
    case 8: Dot(x, false); break;
    case 9: Dot(x, true); break;
    case 10:
    case 11:
        if (n0) x.NegTemps(0);
        if (n1) x.NegTemps(1);
        for (ULONG c = 0; c < 4; ++c)
            if (x.W(c)) x.B(x.Dst(c), D, x.S(0, c), T, x.S(1, c), T, op == 10 ? kExMin : kExMax);
        break;
    case 12:
    case 13:
    case 107:
        if (n0) x.NegTemps(0);
        if (n1) x.NegTemps(1);
        for (ULONG c = 0; c < 4; ++c) {
            if (!x.W(c)) continue;
            // The compare yields a mask of all ones or all zeros, and the and with 1.0 turns it
            // into 1.0 or 0.0. MaskedCompare recognizes this form when the result is later
            // multiplied, except for kinds it does not list.
            x.B(x.Tn(c + 1), T, x.S(0, c), T, x.S(1, c), T, op == 13 ? kExCmpGe : kExCmpLt);
            x.B(x.Dst(c), D, x.Tn(c + 1), T, JitVector(kVecOne), V, kExAnd);
        }
        break;
    case 14:
        if (n0) x.Neg(x.S(0, 3), T, x.S(0, 3), T);
        x.U(x.Tn(1), T, x.S(0, 3), T, kExExp);
        x.Spread(x.Tn(1));
        x.Scratch(1);
        break;
    case 15:
        // The absolute value removes any sign, so n0 is not consulted here.
        x.B(x.Tn(1), T, x.S(0, 3), T, JitVector(kVecAbs), V, kExAnd);
        x.U(x.Tn(1), T, x.Tn(1), T, kExLog);
        x.Spread(x.Tn(1));
        x.Scratch(1);
        break;
    case 16: {
        if (n0)
            for (ULONG c : {0u, 1u, 3u}) x.Neg(x.S(0, c), T, x.S(0, c), T);
        x.B(x.S(0, 3), T, x.S(0, 3), T, JitVector(kVecLitMin), V, kExMax);
        x.B(x.S(0, 3), T, x.S(0, 3), T, JitVector(kVecLitMax), V, kExMin);
        // The second result is x where x > 0 and 0 elsewhere. The y input survives only where x
        // and y are both positive: with x = -1 and y = 0.5, the second result and the first
        // operand of kExLitz are both 0.
        x.B(x.Tn(1), T, x.S(0, 0), T, JitVector(kVecZero), V, kExCmpGt);
        x.B(x.Tn(2), T, x.S(0, 0), T, x.Tn(1), T, kExAnd);
        x.B(x.Tn(4), T, x.S(0, 1), T, JitVector(kVecZero), V, kExCmpGt);
        x.B(x.Tn(1), T, x.Tn(1), T, x.Tn(4), T, kExAnd);
        x.B(x.S(0, 1), T, x.S(0, 1), T, x.Tn(1), T, kExAnd);
        x.B(x.Tn(3), T, x.S(0, 1), T, x.S(0, 3), T, kExLitz);
        if (x.W(0)) x.Vec(x.Dst(0), D, kVecOne);
        if (x.W(1)) x.U(x.Dst(1), D, x.Tn(2), T, kExAssign);
        if (x.W(2)) x.U(x.Dst(2), D, x.Tn(3), T, kExAssign);
        if (x.W(3)) x.Vec(x.Dst(3), D, kVecOne);
        x.Scratch(4);
        break;
    }
    case 17:
        if (x.W(0)) x.Vec(x.Dst(0), D, kVecOne);
        if (x.W(1)) {
            // Only this component combines both sources, so only here can two negations cancel; z
            // comes from source 0 alone and w from source 1 alone.
            x.B(x.Dst(1), D, x.S(0, 1), T, x.S(1, 1), T, kExMul);
            if (n0 != n1) x.Neg(x.Dst(1), D, x.Dst(1), D);
        }
        if (x.W(2)) {
            if (n0) x.Neg(x.Dst(2), D, x.S(0, 2), T);
            else x.U(x.Dst(2), D, x.S(0, 2), T, kExAssign);
        }
        if (x.W(3)) {
            if (n1) x.Neg(x.Dst(3), D, x.S(1, 3), T);
            else x.U(x.Dst(3), D, x.S(1, 3), T, kExAssign);
        }
        break;
    case 18:
        for (ULONG k = 0; k < 3; ++k)
            if (x.N(k)) x.NegTemps(k);
        for (ULONG c = 0; c < 4; ++c) {
            if (!x.W(c)) continue;
            // Evaluates s0 * (s1 - s2) + s2, which needs one multiplication. With 0.25, 8 and 4 it
            // gives 0.25 * 4 + 4, or 5.
            x.B(x.Tn(c + 1), T, x.S(1, c), T, x.S(2, c), T, kExSub);
            x.B(x.Tn(c + 1), T, x.Tn(c + 1), T, x.S(0, c), T, kExMul);
            x.B(x.Dst(c), D, x.Tn(c + 1), T, x.S(2, c), T, kExAdd);
        }
        x.Scratch(4);
        break;
    case 19:
        if (n0) x.NegTemps(0);
        for (ULONG c = 0; c < 4; ++c) x.U(x.Tn(c + 1), T, x.S(0, c), T, kExFloor);
        // Subtracting the floor gives a fraction that is not negative even for negative input:
        // -1.25 - (-2) is 0.75.
        for (ULONG c = 0; c < 4; ++c)
            if (x.W(c)) x.B(x.Dst(c), D, x.S(0, c), T, x.Tn(c + 1), T, kExSub);
        x.Scratch(4);
        break;
    case 32:
        x.B(x.S(0, 3), T, x.S(0, 3), T, JitVector(kVecAbs), V, kExAnd);
        if (n1) x.Neg(x.S(1, 3), T, x.S(1, 3), T);
        x.B(x.Tn(1), T, x.S(0, 3), T, x.S(1, 3), T, kExPow);
        x.Spread(x.Tn(1));
        x.Scratch(1);
        break;
    case 33: {
        static const ULONG kP[3][2] = {{1, 2}, {2, 0}, {0, 1}};
        for (ULONG c = 0; c < 3; ++c) {
            if (!x.W(c)) continue;
            // i and j are the two other components in cyclic order, so x is y0*z1 - z0*y1. One
            // negated source flips the sign, which exchanging the two products achieves without
            // another record.
            const ULONG i = kP[c][0], j = kP[c][1];
            x.B(x.Tn(2), T, x.S(0, i), T, x.S(1, j), T, kExMul);
            x.B(x.Tn(1), T, x.S(0, j), T, x.S(1, i), T, kExMul);
            if (n0 == n1) x.B(x.Dst(c), D, x.Tn(2), T, x.Tn(1), T, kExSub);
            else x.B(x.Dst(c), D, x.Tn(1), T, x.Tn(2), T, kExSub);
        }
        x.Scratch(2);
        break;
    }
    case 34:
        if (n0) x.NegTemps(0);
        for (ULONG c = 0; c < 4; ++c) {
            if (!x.W(c)) continue;
            x.B(x.Tn(1), T, x.S(0, c), T, JitVector(kVecZero), V, kExCmpNe);
            // The sign bit of the input joined to the bits of 1.0 gives 1 or -1, and the compare
            // mask clears that where the input is 0: -7 gives -1 and 0 gives 0.
            x.B(x.Tn(2), T, x.S(0, c), T, sign, V, kExAnd);
            x.B(x.Tn(2), T, x.Tn(2), T, JitVector(kVecOne), V, kExOr);
            x.B(x.Dst(c), D, x.Tn(1), T, x.Tn(2), T, kExAnd);
        }
        x.Scratch(2);
        break;
    case 35:
        for (ULONG c = 0; c < 4; ++c)
            if (x.W(c)) x.B(x.Dst(c), D, x.S(0, c), T, JitVector(kVecAbs), V, kExAnd);
        break;
    case 36:
        for (ULONG i = 0; i < 3; ++i) x.B(x.Tn(i + 1), T, x.S(0, i), T, x.S(0, i), T, kExMul);
        x.B(x.Tn(4), T, x.Tn(1), T, x.Tn(2), T, kExAdd);
        x.B(x.Tn(5), T, x.Tn(3), T, x.Tn(4), T, kExAdd);
        // Keeps the squared length above 0, so a zero vector is scaled by a finite number and
        // stays zero. For (3, 4, 0) the squared length is 25, the scale about 0.2 and the result
        // about (0.6, 0.8, 0).
        x.B(x.Tn(1), T, x.Tn(5), T, JitVector(kVecTiny), V, kExMax);
        RsqRefined(x);
        // Squaring has lost the sign, so the negation goes into the scale once and not into each
        // component.
        if (n0) x.Neg(x.Tn(1), T, x.Tn(1), T);
        for (ULONG c = 0; c < 4; ++c)
            if (x.W(c)) x.B(x.Dst(c), D, x.S(0, c), T, x.Tn(1), T, kExMul);
        x.Scratch(5);
        break;
    case 37: {
        const uint64_t v = x.S(0, 3);
        // Cosine is even, so it can read v before the negation below; only the sine needs the
        // sign.
        if (x.W(0)) x.U(x.Dst(0), D, v, T, kExCos);
        if (x.W(1)) {
            if (n0) x.Neg(v, T, v, T);
            x.U(x.Dst(1), D, v, T, kExSin);
        }
        break;
    }
    case 78: {
        const uint64_t v = x.S(0, 3);
        if (n0) x.Neg(v, T, v, T);
        // Above the threshold each written component gets the same value. Otherwise each component
        // has its own formula, and y is the fraction: 2.5 gives 0.5.
        if (g->unit->version > kJitVs2xThreshold) {
            x.U(x.Tn(1), T, v, T, kExExppz);
            x.Spread(x.Tn(1));
        } else {
            if (x.W(0)) x.U(x.Dst(0), D, v, T, kExExppx);
            if (x.W(1)) {
                x.U(x.Tn(1), T, v, T, kExFloor);
                x.B(x.Dst(1), D, v, T, x.Tn(1), T, kExSub);
            }
            if (x.W(2)) x.U(x.Dst(2), D, v, T, kExExppz);
            if (x.W(3)) x.Vec(x.Dst(3), D, kVecOne);
        }
        x.Scratch(1);
        break;
    }
    case 79: {
        const uint64_t v = x.S(0, 3);
        x.B(v, T, v, T, JitVector(kVecAbs), V, kExAnd);
        if (g->unit->version > kJitVs2xThreshold) {
            x.U(x.Tn(1), T, v, T, kExLogpz);
            x.Spread(x.Tn(1));
        } else {
            if (x.W(0)) x.U(x.Dst(0), D, v, T, kExLogpx);
            if (x.W(1)) x.U(x.Dst(1), D, v, T, kExLogpy);
            if (x.W(2)) x.U(x.Dst(2), D, v, T, kExLogpz);
            if (x.W(3)) x.Vec(x.Dst(3), D, kVecOne);
        }
        x.Scratch(1);
        break;
    }
    case 94: {
        static const ULONG kCmp[8] = {kExNop, kExCmpGt, kExCmpEq, kExCmpGe, kExCmpLt, kExCmpNe, kExCmpLe, kExNop};
        if (n0) x.NegTemps(0);
        if (n1) x.NegTemps(1);
        // The mask is stored as it is, without the and with 1.0 that cases 12, 13 and 107 add.
        for (ULONG c = 0; c < 4; ++c)
            if (x.W(c)) x.B(x.Dst(c), D, x.S(0, c), T, x.S(1, c), T, kCmp[r->comparison & 7]);
        break;
    }
    case 101:
    case 103:
        for (ULONG c = 0; c < 4; ++c) {
            if (!x.W(c)) continue;
            x.U(x.Dst(c), D, x.S(0, c), T, kExFloor);
            if (op == 101) x.U(x.Dst(c), D, x.Dst(c), D, kExStoreAddr);
        }
        break;
    case 102: {
        for (ULONG i = 0; i < 3; ++i) x.B(x.Tn(i + 1), T, x.S(0, i), T, x.S(1, i), T, kExMul);
        x.B(x.Tn(4), T, x.Tn(1), T, x.Tn(2), T, kExAdd);
        x.B(x.Tn(5), T, x.Tn(4), T, x.Tn(3), T, kExAdd);
        for (ULONG c = 0; c < 4; ++c) {
            if (!x.W(c)) continue;
            x.B(x.Dst(c), D, x.S(1, 3), T, x.Tn(5), T, kExAdd);
            if (n0 != n1) x.Neg(x.Dst(c), D, x.Dst(c), D);
        }
        x.Scratch(5);
        break;
    }
    case 104: {
        const ULONG raw = r->src[1].number;
        for (ULONG c = 0; c < 4; ++c) {
            // Each destination component has one byte: the low four bits select and bit 4 negates.
            // With raw 0x05041300, x takes x, y takes -w, z takes 0 and w takes 1.
            const ULONG b = (raw >> (8 * c)) & 0xFF, sel = b & 0xF;
            const bool neg = (b & 0x10) != 0;
            if (sel <= 3) {
                if (neg) x.Neg(x.Dst(c), D, x.S(0, sel), T);
                else x.U(x.Dst(c), D, x.S(0, sel), T, kExAssign);
            } else if (sel == 4) {
                x.Vec(x.Dst(c), D, kVecZero);
            } else if (sel == 5) {
                x.Vec(x.Dst(c), D, neg ? kVecMinusOne : kVecOne);
            }
        }
        break;
    }
    default: break;
    }
}

// Clamps the written components in `mask` to [0, 1].
void Saturate(JitExprGraph* g, const JitDecodedInstruction* r, ULONG mask = 0xF) {
    if (!(r->flags & kJitDecSaturate)) return;
    mask &= r->flags;
    // The destination is the first operand and the constant the second. Since maxps answers its
    // second operand for NaN, a NaN becomes 0 here and stays 0 through the minimum.
    for (ULONG c = 0; c < 4; ++c)
        if (mask & (1u << c))
            JitExprAppendBinary(g, r->dst + 16ull * c, D, r->dst + 16ull * c, D, JitVector(kVecZero), V, kExMax, r->hash);
    for (ULONG c = 0; c < 4; ++c)
        if (mask & (1u << c))
            JitExprAppendBinary(g, r->dst + 16ull * c, D, r->dst + 16ull * c, D, JitVector(kVecOne), V, kExMin, r->hash);
}

// The 0 for other types makes the row check in JitTranslateInstruction fail, so a matrix in a
// fixed register of such a type is refused.
ULONG BankRows(ULONG type) {
    switch (type) {
    case 0: return kJitTemps;
    case 1: return kJitInputs;
    case 2: return kJitFloatConstants;
    default: return 0;
    }
}

}  // namespace

void JitTranslateInstruction(JitExprGraph* g, const JitDecodedInstruction* r) {
    const ULONG op = r->opcode;
    const ULONG version = g->unit->version;
    // A matrix product is split into one dot product per row: opcodes 20 and 21 use four
    // components, 22 to 24 use three.
    if (op >= 20 && op <= 24) {
        const ULONG rows = op == 20 || op == 22 ? 4 : op == 24 ? 2 : 3;
        // Every row of the matrix must lie in the bank of its first register.
        const JitDecodedSource& m = r->src[1];
        if (m.rel_kind == 0 && m.number + rows > BankRows(m.type)) return JitExprFail(g, kJitFailed);
        // Every row's sources are loaded before the first row is written,
        // so a destination that is also the vector source reads its old value.
        JitDecodedInstruction copies[4];
        ULONG bases[4] = {};
        for (ULONG row = 0; row < rows; ++row) {
            // An unwritten row loads nothing and its copy is not filled in, so the second loop has
            // to test the same bit.
            if (!(r->flags & (1u << row))) continue;
            JitDecodedInstruction& copy = copies[row];
            copy = *r;
            copy.opcode = op <= 21 ? 9 : 8;
            // The write mask shrinks to the bit of this row, so Spread puts the dot product into
            // one component.
            copy.flags = (r->flags & ~0xFu) | (1u << row);
            // The next row is the next register, 64 bytes on: row 2 reads 128 bytes past the
            // first.
            for (ULONG c = 0; c < 4; ++c) copy.src[1].comp[c] += 64ull * row;
            LoadSources(g, &copy, 2, r->hash);
            // Loading the next row lowers the counter again, so the start of this row's sources is
            // kept for Translate.
            bases[row] = g->temp_counter;
        }
        for (ULONG row = 0; row < rows; ++row)
            if (r->flags & (1u << row)) Translate(g, &copies[row], copies[row].opcode, bases[row]);
        // A saturated matrix product is clamped as any other result (its rows only).
        Saturate(g, r, (1u << rows) - 1);
        return;
    }
    LoadSources(g, r, JitSourceCount(op, version), r->hash);
    // LoadSources leaves the counter at the first source temporary, so it serves as the base of
    // the sources here.
    Translate(g, r, op, g->temp_counter);
    Saturate(g, r);
}
