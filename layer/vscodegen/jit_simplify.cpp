// Graph simplification: values known to be non-negative, algebraic rules
// switched by the heuristics word, and removal of the links they leave.
#include "layer/vscodegen/jit_expr.h"

#include <initializer_list>

namespace {

// Has to differ from the states 1, 4 and 5 that the passes below leave behind, since it marks a
// node whose children are on the stack but which has not been visited yet.
constexpr ULONG kInProgress = 50;

bool IsVec(JitExprNode* n, ULONG v) { return JitExprIsConstantVector(n, JitVector(v)); }
bool IsAbsMask(JitExprNode* n) { return IsVec(n, kVecAbs) || IsVec(n, kVecAbs2) || IsVec(n, 15); }

// Post-order walk from `root` over the children `kids` gives, visiting each
// node once (nodes in state `done` are skipped); `visit` runs after a node's
// children and sets its state. Two stack entries per level at most; a graph
// deeper than the stack fails with 4.
template <typename Kids, typename Visit>
void PostOrder(JitExprGraph* g, JitExprNode* root, ULONG done, Kids kids, Visit visit) {
    if (!root || root->state == done || g->status) return;
    JitNodeStack stack;
    if (!JitNodeStackInit(&stack)) return JitExprFail(g, kJitOutOfMemory);
    JitNodeStackPush(&stack, root);
    while (JitExprNode* n = JitNodeStackPeek(&stack)) {
        if (stack.overflow) break;
        // A node shared by two parents can be pushed twice before its visit; the second entry is
        // dropped here.
        if (n->state == done) {
            JitNodeStackPop(&stack);
            continue;
        }
        // The first sight of a node only pushes its children above it. When it is on top again
        // they are finished and it can be visited. Right is pushed before left, so the left
        // subtree is handled first.
        if (n->state != kInProgress) {
            n->state = kInProgress;
            JitExprNode* c[2];
            kids(n, c);
            if (c[1] && c[1]->state != done) JitNodeStackPush(&stack, c[1]);
            if (c[0] && c[0]->state != done) JitNodeStackPush(&stack, c[0]);
            continue;
        }
        JitNodeStackPop(&stack);
        visit(n);
        n->state = done;
    }
    if (stack.overflow) JitExprFail(g, kJitFailed);
    JitNodeStackFree(&stack);
}

JitExprNode* VectorNode(JitExprGraph* g, ULONG v, ULONG tag) {
    if (JitExprNode* n = JitExprFindBinding(g, JitVector(v), kKindVector)) return n;
    return JitExprNewLeaf(g, JitVector(v), kKindVector, tag);
}

JitExprNode* Inner(JitExprGraph* g, ULONG op, JitExprNode* a, JitExprNode* b, ULONG tag) {
    JitExprNode* n = JitExprFindNode(g, op, a, b);
    if (!n) n = JitExprNewNode(g, op, a, b, tag);
    // State 4 is the done state of JitExprSimplify, so a walk that reaches this node later skips
    // it and Rules is not run on it.
    if (n) n->state = 4;
    return n;
}

// Turns s into an alias of v in place; parents keep pointing at s until JitExprRemoveLinks
// redirects them. If v is null, FinalTarget stops at s itself.
void Link(JitExprNode* s, JitExprNode* v) {
    s->op = kExLink;
    s->left = v;
    s->right = nullptr;
}

void Set(JitExprNode* s, ULONG op, JitExprNode* l, JitExprNode* r) {
    s->op = op;
    s->left = l;
    s->right = r;
}

// Makes s equal to -v by flipping the sign bit. If either node is null, s keeps its old form.
void NegateAround(JitExprGraph* g, JitExprNode* s, JitExprNode* v) {
    JitExprNode* sign = VectorNode(g, kVecSign, s->tag);
    if (v && sign) Set(s, kExXor, v, sign);
}

// The value s negates, or null.
JitExprNode* NegOf(JitExprGraph* g, JitExprNode* n) {
    const ULONG side = JitExprNegationSide(g, n);
    return side == 1 ? JitExprRight(n) : side == 2 ? JitExprLeft(n) : nullptr;
}

bool Same(JitExprNode* s) {
    JitExprNode* l = JitExprLeft(s);
    return l && s->right && l == JitExprRight(s);
}

// Cancels negations or moves them outward. The blocks run in order and test s->op afresh, so one
// rewrite can feed a later block: add(-3, 5) becomes sub(5, 3), which the subtraction block then
// looks at.
void FoldNegations(JitExprGraph* g, JitExprNode* s) {
    const ULONG tag = s->tag;
    if (s->op == kExAdd) {
        JitExprNode *l = JitExprLeft(s), *r = JitExprRight(s);
        JitExprNode *x = NegOf(g, l), *y = NegOf(g, r);
        if (x && y) NegateAround(g, s, Inner(g, kExAdd, x, y, tag));
        else if (x) Set(s, kExSub, r, x);
        else if (y) Set(s, kExSub, l, y);
    }
    if (s->op == kExSub) {
        JitExprNode *l = JitExprLeft(s), *r = JitExprRight(s);
        JitExprNode *x = NegOf(g, l), *y = NegOf(g, r);
        // -x - y is -(x + y), and -x - -y is y - x: with x = 3 and y = 5 the latter gives 2 either
        // way.
        if (x && !y) NegateAround(g, s, Inner(g, kExAdd, x, r, tag));
        else if (x && y) Set(s, kExSub, y, x);
        else if (y) Set(s, kExAdd, l, y);
    }
    if (s->op == kExMul) {
        JitExprNode *l = JitExprLeft(s), *r = JitExprRight(s);
        JitExprNode *x = NegOf(g, l), *y = NegOf(g, r);
        if (x && y) Set(s, kExMul, x, y);
        else if (x) NegateAround(g, s, Inner(g, kExMul, x, r, tag));
        else if (y) NegateAround(g, s, Inner(g, kExMul, l, y, tag));
    }
    if (s->op == kExMax || s->op == kExMin) {
        JitExprNode *x = NegOf(g, JitExprLeft(s)), *y = NegOf(g, JitExprRight(s));
        // Negation reverses order, so the opposite operation goes inside: max(-2, -3) is -2, which
        // is -min(2, 3).
        if (x && y) NegateAround(g, s, Inner(g, s->op == kExMax ? kExMin : kExMax, x, y, tag));
    }
    // Cosine is even, so the negation is dropped; sine is odd, so it moves outside.
    if (s->op == kExCos) {
        if (JitExprNode* x = NegOf(g, JitExprLeft(s))) Set(s, kExCos, x, nullptr);
    } else if (s->op == kExSin) {
        if (JitExprNode* x = NegOf(g, JitExprLeft(s))) NegateAround(g, s, Inner(g, kExSin, x, nullptr, tag));
    }
    if (s->op == kExAnd) {
        JitExprNode *l = JitExprLeft(s), *r = JitExprRight(s);
        if (IsAbsMask(r))
            if (JitExprNode* x = NegOf(g, l)) Set(s, kExAnd, x, r);
        if (IsAbsMask(l))
            if (JitExprNode* x = NegOf(g, r)) Set(s, kExAnd, l, x);
    }
    // Comes last because a block above may have made s the negation of a value that is itself
    // negated. The two flips cancel and s links to the inner value.
    if (JitExprNode* v = NegOf(g, s))
        if (JitExprNode* w = NegOf(g, v)) Link(s, w);
}

bool IsCompare(JitExprNode* k) {
    return k && (k->op == kExCmpGt || k->op == kExCmpLt || k->op == kExCmpGe || k->op == kExCmpNe);
}
// The compare k when c is and(1.0, k) or and(k, 1.0).
JitExprNode* MaskedCompare(JitExprNode* c) {
    if (!c || c->op != kExAnd) return nullptr;
    JitExprNode *l = JitExprLeft(c), *r = JitExprRight(c);
    if (IsVec(l, kVecOne) && IsCompare(r)) return r;
    if (IsVec(r, kVecOne) && IsCompare(l)) return l;
    return nullptr;
}

// The rules down to 0x10000 return as soon as one makes s a link. Those after them run in sequence
// on whatever s->op has become, so a product turned into an and still reaches FoldNegations.
void Rules(JitExprGraph* g, JitExprNode* s, ULONG h) {
    const ULONG op = s->op;
    JitExprNode *L = s->left ? JitExprLeft(s) : nullptr, *R = s->right ? JitExprRight(s) : nullptr;
    // Depends on the nonneg marks, so JitExprMarkNonNegative has to run first. No heuristics bit
    // guards this rule.
    if (op == kExAnd && IsAbsMask(R) && L && L->nonneg) return Link(s, s->left);
    // For an x that is not NaN, x >= x, x == x and x <= x hold, so the compare equals an all-ones
    // mask; the opposite compares below give zero.
    if ((h & 0x100) && (op == kExCmpGe || op == kExCmpEq || op == kExCmpLe) && Same(s))
        return Link(s, VectorNode(g, kVecAllOnes, s->tag));
    if ((h & 0x200) && (op == kExCmpLt || op == kExCmpNe || op == kExCmpGt) && Same(s))
        return Link(s, VectorNode(g, kVecZero, s->tag));
    if ((h & 0x2000) && (op == kExMax || op == kExMin || op == kExAnd || op == kExOr) && Same(s))
        return Link(s, s->left);
    if (h & 0x4000) {
        if (IsVec(R, kVecZero)) {
            if (op == kExMul || op == kExAnd) return Link(s, R);
            if (op == kExAdd || op == kExSub || op == kExXor || op == kExOr) return Link(s, s->left);
        }
        // kExSub is absent on this side because 0 - x is -x, not x.
        if (IsVec(L, kVecZero)) {
            if (op == kExAdd || op == kExXor || op == kExOr) return Link(s, s->right);
            if (op == kExMul || op == kExAnd) return Link(s, s->left);
        }
    }
    if ((h & 0x8000) && op == kExAnd) {
        if (IsVec(R, kVecAllOnes)) return Link(s, s->left);
        if (IsVec(L, kVecAllOnes)) return Link(s, s->right);
    }
    if ((h & 0x10000) && op == kExMul) {
        if (IsVec(R, kVecOne)) return Link(s, s->left);
        if (IsVec(L, kVecOne)) return Link(s, s->right);
    }
    // and(1.0, k) is 1.0 or 0.0, so multiplying by it keeps or zeroes the other operand, which an
    // and with the mask k does directly: 5 * and(1.0, all ones) and and(5, all ones) are both 5.
    if ((h & 0x20000) && s->op == kExMul) {
        if (JitExprNode* k = MaskedCompare(R)) Set(s, kExAnd, s->left, k);
        else if (JitExprNode* k2 = MaskedCompare(L)) Set(s, kExAnd, k2, s->right);
    }
    if (h & 0x1000) FoldNegations(g, s);
    if ((h & 0x80000) && s->op == kExLoadAddr) {
        JitExprNode* a = JitExprLeft(s);
        if (a && a->op == kExStoreAddr) {
            JitExprNode* src = JitExprLeft(a);
            // A register takes 64 bytes and the range is half open, so constant 2 covers lo + 128
            // to lo + 191.
            const uint64_t lo = g->float_base, hi = lo + 64ull * kJitFloatConstants;
            if (src && src->op == kExLoad && src->value >= lo && src->value < hi) s->from_constant = 1;
        }
    }
}

// Works from the marks of the operands, which the post-order walk has set by then. False means
// only that nothing is known, so a case left out costs an optimization and not a wrong result.
bool NonNegative(JitExprNode* n) {
    JitExprNode* l = n->left;
    switch (n->op) {
    case kExLoadAbs:
        return n->value == JitVector(kVecOne) || n->value == JitVector(kVecZero) || n->value == JitVector(kVecTiny) ||
               n->value == JitVector(kVecHalf) || n->value == JitVector(kVecThree) || n->value == JitVector(kVecLitMax);
    // A square, recognized by both operands being the same node: -3 * -3 is 9.
    case kExMul: return l && l == n->right;
    case kExMax: return (l && l->nonneg) || (n->right && n->right->nonneg);
    case kExAnd: {
        JitExprNode* r = JitExprRight(n);
        return IsAbsMask(r) || IsVec(r, kVecOne);
    }
    case kExExppx:
    case kExExp: return true;
    case kExAssign: case kExRcp: case kExRsq: case kExPow: case kExFloor: case kExLitz:
        return l && l->nonneg;
    // A sum or a minimum is non-negative only when both of its operands are.
    case kExAdd:
    case kExMin: return l && l->nonneg && n->right && n->right->nonneg;
    default: return false;
    }
}

JitExprNode* FinalTarget(JitExprNode* n) {
    while (n && n->op == kExLink && n->left) n = n->left;
    return n;
}

// Passes on what the link carried, since the link drops out of the graph: its names, less those
// the target already has, and its place among the roots. This changes g->roots, so a caller must
// not be iterating over it.
void HandOver(JitExprGraph* g, JitExprNode* link) {
    JitExprNode* target = FinalTarget(link);
    if (!target || target == link) return;
    while (JitExprName* m = link->names) {
        link->names = m->next;
        bool dup = false;
        for (JitExprName* t = target->names; t; t = t->next) dup = dup || t->value == m->value;
        if (!dup) {
            m->next = target->names;
            target->names = m;
        }
    }
    if (link->stored) {
        link->stored = 0;
        JitExprRemoveRoot(g, link);
        JitExprAddRoot(g, target);
        target->stored = 1;
    }
}

JitExprNode** CopyRoots(JitExprGraph* g, ULONG* count) {
    *count = g->root_count;
    // The extra slot keeps the size above zero for a graph without roots. The caller frees the
    // copy with JitFree.
    auto* copy = static_cast<JitExprNode**>(JitAlloc(sizeof(JitExprNode*) * (g->root_count + 1)));
    if (!copy) {
        JitExprFail(g, kJitOutOfMemory);
        return nullptr;
    }
    for (ULONG i = 0; i < g->root_count; ++i) copy[i] = g->roots[i];
    return copy;
}

}  // namespace

void JitExprMarkNonNegative(JitExprGraph* g, JitExprNode* root) {
    PostOrder(
        g, root, 1, [](JitExprNode* n, JitExprNode** c) { c[0] = n->left, c[1] = n->right; },
        [](JitExprNode* n) { n->nonneg = NonNegative(n); });
}

void JitExprSimplify(JitExprGraph* g, JitExprNode* root) {
    const ULONG h = JitHeuristics();
    PostOrder(
        g, JitExprResolve(root), 4,
        [](JitExprNode* n, JitExprNode** c) {
            c[0] = n->left ? JitExprLeft(n) : nullptr;
            c[1] = n->right ? JitExprRight(n) : nullptr;
            if (c[1] == c[0]) c[1] = nullptr;
        },
        [&](JitExprNode* s) { Rules(g, s, h); });
}

void JitExprRemoveLinks(JitExprGraph* g, JitExprNode* root) {
    if (!root || g->status) return;
    JitNodeStack stack;
    if (!JitNodeStackInit(&stack)) return JitExprFail(g, kJitOutOfMemory);
    JitNodeStackPush(&stack, root);
    while (JitExprNode* n = JitNodeStackPop(&stack)) {
        if (n->state == 5) continue;
        n->state = 5;
        // The original children are pushed below, links included. A bypassed link is therefore
        // still popped, hands over its own names then and leads on to its target, so one giver per
        // visit is enough even when both children are links.
        JitExprNode *l = n->left, *r = n->right;
        JitExprNode* giver = n->op == kExLink ? n : nullptr;
        if (l && l->op == kExLink) {
            n->left = FinalTarget(l);
            if (!giver) giver = l;
        }
        if (r && r->op == kExLink) {
            n->right = FinalTarget(r);
            if (giver != n) giver = r;
        }
        if (giver) HandOver(g, giver);
        if (r) JitNodeStackPush(&stack, r);
        if (l) JitNodeStackPush(&stack, l);
        if (stack.overflow) break;
    }
    if (stack.overflow) JitExprFail(g, kJitFailed);
    JitNodeStackFree(&stack);
}

// The order matters: the marks feed Rules, Rules leaves links, and the last pass takes them out. A
// heuristics word of zero turns off all three.
void JitExprOptimize(JitExprGraph* g) {
    if (JitHeuristics() == 0 || g->status) return;
    ULONG count = 0;
    JitExprNode** roots = CopyRoots(g, &count);
    if (!roots) return;
    for (ULONG i = 0; i < count; ++i) JitExprMarkNonNegative(g, roots[i]);
    JitFree(roots);
    for (ULONG i = 0; i < g->root_count && !g->status; ++i) JitExprSimplify(g, g->roots[i]);
    // HandOver replaces entries of g->roots during the last pass, so that pass walks a fresh copy.
    roots = CopyRoots(g, &count);
    if (!roots) return;
    for (ULONG i = 0; i < count && !g->status; ++i) JitExprRemoveLinks(g, roots[i]);
    JitFree(roots);
}
