// Expression-tree code generator.
#include "layer/vscodegen/jit_tree.h"

#include <cstring>
#include <initializer_list>
#include <new>

#include "layer/vscodegen/jit_emit.h"
#include "layer/vscodegen/jit_math.h"

namespace {

alignas(16) const uint32_t kMantissa[4] = {0x007FFFFF, 0x007FFFFF, 0x007FFFFF, 0x007FFFFF};

constexpr ULONG kNone = 0xFFFF;
constexpr ULONG kLookAhead = 15;
constexpr ULONG kQueued = 6, kEmitting = 7, kKept = 8, kDone = 9, kWalking = 60;

const void* Vec(ULONG n) { return JitConstantVectorAddress(n); }

// SSE opcodes (after 0F).
enum : uint8_t {
    kMovaps = 0x28, kMovapsStore = 0x29, kAddps = 0x58, kAndps = 0x54, kAndnps = 0x55, kOrps = 0x56, kSubps = 0x5C,
    kCmpps = 0xC2, kCvt5B = 0x5B, kPaddd = 0xFE, kPsubd = 0xFA, kPand = 0xDB, kMovhlps = 0x12, kMovlhps = 0x16,
    kCvttps2pi = 0x2C, kCvtps2pi = 0x2D, kCvtpi2ps = 0x2A, kMovqLoad = 0x6F, kMovqStore = 0x7F,
};

JitOperand Reg(ULONG r) { return {0, r, 0, 0, 0, nullptr}; }
JitOperand Mem(ULONG base, LONG disp) { return {1, 0, base, 0, disp, nullptr}; }
JitOperand MemIndex(ULONG base, ULONG index, LONG disp) { return {2, 0, base, index, disp, nullptr}; }
JitOperand Abs(const void* p) { return {3, 0, 0, 0, 0, p}; }

const void* Routine(ULONG op, ULONG column) {
    switch (op) {
    case kExPow: return JitMathRoutine(column ? kJitMathPowSse2 : kJitMathPowMmx);
    case kExExppz:
    case kExExp: return JitMathRoutine(column ? kJitMathExp2Sse2 : kJitMathExp2Mmx);
    case kExLogpz:
    case kExLog: return JitMathRoutine(column ? kJitMathLog2Sse2 : kJitMathLog2Mmx);
    case kExSin: return JitMathRoutine(kJitMathSin);
    case kExCos: return JitMathRoutine(kJitMathCos);
    case kExLitz: return JitMathRoutine(kJitMathPowLit);
    default: return nullptr;
    }
}

bool IsCall(ULONG op) { return Routine(op, 1) != nullptr; }

// The register-file bank a relatively addressed component lies in: its
// start and its size in bytes (0 outside the banks with an indexed form).
void Bank(uint64_t value, ULONG* base, ULONG* size) {
    *base = 0;
    *size = 0;
    if (value < kJitAddrBase) *size = kJitAddrBase;
    else if (value >= kJitInputBase && value < kJitPosBase) *base = kJitInputBase, *size = kJitPosBase - kJitInputBase;
}

}  // namespace

// ---- construction ----

JitTreeGenerator::JitTreeGenerator(JitCompileUnit* unit, JitConstantFile* constants, JitCodeBuffer* code)
    : constants_(constants), code_(code), unit_(unit), xmm_count_(code->mode32 ? 8 : 16) {
    end_label_ = JitNewLabel(code);
}

JitTreeGenerator::~JitTreeGenerator() {
    JitFree(schedule_);
    JitFree(deferred_);
}

JitTreeGenerator* JitTreeGenerator::Create(JitCompileUnit* unit, JitConstantFile* constants, JitCodeBuffer* code) {
    if (JitTreeSse2Enabled()) {
        void* p = JitAlloc(sizeof(JitTreeGenerator));
        return p ? new (p) JitTreeGenerator(unit, constants, code) : nullptr;
    }
    if (JitTreeSseEnabled()) {
        void* p = JitAlloc(sizeof(JitTreeGeneratorSse));
        return p ? new (p) JitTreeGeneratorSse(unit, constants, code) : nullptr;
    }
    return nullptr;
}

void JitTreeGenerator::Destroy(JitTreeGenerator* g) {
    if (!g) return;
    g->~JitTreeGenerator();
    JitFree(g);
}

void JitTreeGenerator::SetPredicate(bool on, const ULONG swizzle[4], bool negate) {
    predicated_ = on;
    predicate_not_ = negate;
    for (ULONG c = 0; c < 4; ++c) predicate_swizzle_[c] = swizzle ? swizzle[c] & 3 : c;
}

ULONG JitTreeGenerator::RoutineColumn() const { return 1; }

// ---- encoding helpers ----

void JitTreeGenerator::Sse(uint8_t prefix, uint8_t op, ULONG reg, const JitOperand& o, bool has_imm, uint8_t imm) {
    switch (o.kind) {
    case 0: SseRR(prefix, op, reg, o.reg, has_imm, imm); return;
    case 1:
        if (prefix) JitEmitByte(code_, prefix);
        JitEmitRegMem(code_, op, reg, o.base, o.disp, 0, 1);
        break;
    case 2:
        if (prefix) JitEmitByte(code_, prefix);
        JitEmitRegMemIndex(code_, op, reg, o.disp, o.base, o.index, 0, 1);
        break;
    default: SseAbsolute(prefix, op, reg, o.address, has_imm, imm); return;
    }
    if (has_imm) JitEmitByte(code_, imm);
}
void JitTreeGenerator::SseRR(uint8_t prefix, uint8_t op, ULONG reg, ULONG rm, bool has_imm, uint8_t imm) {
    if (prefix) JitEmitByte(code_, prefix);
    JitEmitRegReg(code_, op, reg, rm, 0, 1);
    if (has_imm) JitEmitByte(code_, imm);
}
void JitTreeGenerator::SseAbsolute(uint8_t prefix, uint8_t op, ULONG reg, const void* address, bool has_imm,
                                   uint8_t imm) {
    JitEmitAbsolute(code_, prefix, 1, op, reg, address, 0, has_imm, imm);
}
// psrld / pslld (ext 2 / 6) by an immediate, on an XMM or an MMX register.
void JitTreeGenerator::ShiftImm(ULONG ext, ULONG reg, uint8_t count, bool mmx) {
    JitEmitGroupImm8(code_, 0x72, 3, ext, reg, count, 0, mmx ? 1 : 2);
}

// ---- operands and registers ----

bool JitTreeGenerator::Reloadable(JitExprNode* v) const {
    return IsLeaf(v) && !v->clobbered && (v->op == kExLoad || v->op == kExLoadAbs || v->op == kExLoadClc);
}

JitOperand JitTreeGenerator::Operand(JitExprNode* n) {
    if (n->reg_count) return Reg(Home(n));
    if (n->spill) return Mem(kRsp, LONG(n->spill - 16));
    if (!Reloadable(n)) {
        Fail(kJitFailed);
        return Reg(0);
    }
    const uintptr_t float_base = reinterpret_cast<uintptr_t>(constants_->float_base);
    if (n->op == kExLoadAbs) return Abs(reinterpret_cast<const void*>(uintptr_t(n->value)));
    if (n->op == kExLoad) {
        if (n->value < 65537) return Mem(kRbx, LONG(n->value));
        return Mem(kRsi, LONG(int64_t(n->value - float_base)));
    }
    // Loop-relative: the aL byte offset (edi, or edx for the offset form)
    // plus the component's place in its bank, kept inside the bank.
    JitEmitRegReg(code_, 0x8B, kRcx, n->kind4 ? kRdx : kRdi, 0, 0);
    if (n->value >= 65537) {
        jitemit::Group32(code_, 0, kRcx, uint32_t(n->value - float_base));
        jitemit::Group32(code_, 4, kRcx, 64 * kJitFloatConstants - 16);
        return MemIndex(kRsi, kRcx, 0);
    }
    ULONG base = 0, size = 0;
    Bank(n->value, &base, &size);
    if (!size) {
        Fail(kJitFailed);
        return Reg(0);
    }
    jitemit::Group32(code_, 0, kRcx, uint32_t(n->value - base));
    jitemit::Group32(code_, 4, kRcx, size - 16);
    return MemIndex(kRbx, kRcx, LONG(base));
}

void JitTreeGenerator::Load(ULONG r, JitExprNode* n) {
    if (n->reg_count && Home(n) == r) return;
    Sse(0, kMovaps, r, Operand(n));
}

void JitTreeGenerator::Bind(ULONG r, JitExprNode* n) {
    Unbind(r);
    contents_[r] = n;
    if (n->reg_count < sizeof(n->regs)) {
        std::memmove(n->regs + 1, n->regs, n->reg_count);
        n->regs[0] = uint8_t(r);
        ++n->reg_count;
    }
}

void JitTreeGenerator::Unbind(ULONG r) {
    JitExprNode* v = contents_[r];
    if (!v) return;
    for (ULONG i = 0; i < v->reg_count; ++i)
        if (v->regs[i] == r) {
            std::memmove(v->regs + i, v->regs + i + 1, v->reg_count - i - 1);
            --v->reg_count;
            break;
        }
    contents_[r] = nullptr;
}

bool JitTreeGenerator::Needed(JitExprNode* v) const {
    if (!v) return false;
    if (v->state == kKept) return true;
    return v->last_use != kNone && v->last_use > pos_;
}

ULONG JitTreeGenerator::NextUse(JitExprNode* v) const {
    if (!v) return kNone;
    const ULONG end = pos_ + 1 + kLookAhead < count_ ? pos_ + 1 + kLookAhead : count_;
    for (ULONG q = pos_ + 1; q < end; ++q)
        if (schedule_[q]->left == v || schedule_[q]->right == v) return q;
    return kNone;
}

ULONG JitTreeGenerator::UsesAhead(JitExprNode* v) const {
    ULONG n = 0;
    const ULONG end = pos_ + 1 + kLookAhead < count_ ? pos_ + 1 + kLookAhead : count_;
    for (ULONG q = pos_ + 1; q < end; ++q)
        if (schedule_[q]->left == v || schedule_[q]->right == v) ++n;
    return n;
}

ULONG JitTreeGenerator::TakeRegister() {
    ULONG pick = kJitMaxXmm;
    for (ULONG r = 0; r < xmm_count_ && pick == kJitMaxXmm; ++r)
        if (!locks_[r] && !contents_[r]) pick = r;
    for (ULONG r = 0; r < xmm_count_ && pick == kJitMaxXmm; ++r)
        if (!locks_[r] && !Needed(contents_[r])) pick = r;
    if (pick == kJitMaxXmm) {
        ULONG best = 0;
        for (ULONG r = 0; r < xmm_count_; ++r) {
            if (locks_[r]) continue;
            const ULONG next = NextUse(contents_[r]);
            const ULONG distance = next == kNone ? 0xFFFFFFFF : next - pos_;
            if (pick == kJitMaxXmm || distance > best) {
                pick = r;
                best = distance;
            }
        }
    }
    if (pick == kJitMaxXmm) {
        Fail(kJitFailed);
        return 0;
    }
    locks_[pick] = 1;
    KeepOrSpill(pick);
    Unbind(pick);
    return pick;
}

void JitTreeGenerator::SpillValue(JitExprNode* v, ULONG r, bool force) {
    if (v->spill) return;
    if (!force && Reloadable(v)) return;
    ULONG slot = 0;
    for (ULONG s = 1; s < kJitSpillSlots && !slot; ++s) {
        JitExprNode* o = spill_[s];
        if (!o || (!Needed(o) && (!current_ || (o != current_->left && o != current_->right)))) slot = s;
    }
    // Every slot holds a value still needed: the block cannot be compiled.
    if (!slot) return Fail(kJitFailed);
    if (JitExprNode* o = spill_[slot]) o->spill = 0;
    JitEmitRegMem(code_, kMovapsStore, r, kRsp, LONG(16 * (slot - 1)), 0, 1);
    spill_[slot] = v;
    v->spill = 16ull * slot;
    if (slot > spill_high_) spill_high_ = slot;
}

void JitTreeGenerator::KeepOrSpill(ULONG r) {
    JitExprNode* v = contents_[r];
    if (!v || !Needed(v) || v->reg_count > 1) return;
    const ULONG h = JitHeuristics();
    const ULONG next = NextUse(v);
    if (next != kNone && (h & 3)) {
        ULONG far = kJitMaxXmm, far_next = 0, free = kJitMaxXmm;
        for (ULONG f = 0; f < xmm_count_; ++f) {
            if (f == r || locks_[f]) continue;
            if (free == kJitMaxXmm && (!contents_[f] || !Needed(contents_[f]))) free = f;
            const ULONG n = NextUse(contents_[f]);
            const ULONG d = n == kNone ? 0xFFFFFFFF : n;
            if (far == kJitMaxXmm || d > far_next) far = f, far_next = d;
        }
        ULONG target = kJitMaxXmm;
        if ((h & 1) && free != kJitMaxXmm) target = free;
        else if ((h & 2) && far != kJitMaxXmm && next < far_next && contents_[far] && !Needed(contents_[far]))
            target = far;
        if (target != kJitMaxXmm) {
            SseRR(0, kMovaps, target, r);
            Bind(target, v);
            return;
        }
    }
    SpillValue(v, r, false);
}

void JitTreeGenerator::SpillCallerSaved() {
    for (ULONG r = 0; r < 8 && r < xmm_count_; ++r) {
        JitExprNode* v = contents_[r];
        if (v && Needed(v) && !Reloadable(v) && !v->spill && v->reg_count == 1) SpillValue(v, r, false);
    }
}
void JitTreeGenerator::UnbindCallerSaved() {
    for (ULONG r = 0; r < 8 && r < xmm_count_; ++r) Unbind(r);
}

// ---- ordering ----

void JitTreeGenerator::Order() {
    JitExprGraph* g = graph_;
    const ULONG n = g->root_count;
    auto* roots = static_cast<JitExprNode**>(JitAlloc(sizeof(JitExprNode*) * (n + 1)));
    if (!roots) return Fail(kJitOutOfMemory);
    for (ULONG i = 0; i < n; ++i) roots[i] = g->roots[i];
    auto compare = [](JitExprNode* a, JitExprNode* b) {
        const LONG d = LONG(a->tag - b->tag);
        return d <= 0 ? d : d >> 2;
    };
    for (ULONG i = 0; i < n; ++i)
        for (ULONG j = i + 1; j < n; ++j)
            if (compare(roots[i], roots[j]) > 0) {
                JitExprNode* t = roots[i];
                roots[i] = roots[j];
                roots[j] = t;
            }
    if (cap_ < g->node_count + 1) {
        JitFree(schedule_);
        cap_ = g->node_count + 1;
        schedule_ = static_cast<JitExprNode**>(JitAlloc(sizeof(JitExprNode*) * cap_));
        if (!schedule_) {
            cap_ = 0;
            JitFree(roots);
            return Fail(kJitOutOfMemory);
        }
    }
    JitNodeStack stack;
    if (!JitNodeStackInit(&stack)) {
        JitFree(roots);
        return Fail(kJitOutOfMemory);
    }
    auto queue = [&](JitExprNode* v) {
        if (IsLeaf(v) && !v->stored) return;
        if (count_ >= cap_) return Fail(kJitFailed);
        v->position = uint16_t(count_);
        v->scheduled = 1;
        if (v->left) v->left->last_use = uint16_t(count_);
        if (v->right) v->right->last_use = uint16_t(count_);
        if (v->op < kJitOperationCount) ++unit_->op_counts[v->op];
        schedule_[count_++] = v;
    };
    for (ULONG i = 0; i < n && !stack.overflow; ++i) {
        if (roots[i]->state >= kQueued && roots[i]->state != kWalking) continue;
        JitNodeStackPush(&stack, roots[i]);
        while (JitExprNode* v = JitNodeStackPeek(&stack)) {
            if (stack.overflow) break;
            if (v->state == kQueued) {
                JitNodeStackPop(&stack);
                continue;
            }
            if (v->state != kWalking) {
                v->state = kWalking;
                v->last_use = kNone;
                JitExprNode *first = v->left, *second = v->right;
                if (first && second && second->tag < first->tag) first = v->right, second = v->left;
                if (second && second->state != kQueued && second != first) JitNodeStackPush(&stack, second);
                if (first && first->state != kQueued) JitNodeStackPush(&stack, first);
                continue;
            }
            JitNodeStackPop(&stack);
            v->state = kQueued;
            queue(v);
        }
    }
    if (stack.overflow) Fail(kJitFailed);
    JitNodeStackFree(&stack);
    JitFree(roots);
}

void JitTreeGenerator::Reschedule() {
    auto placed = [&](JitExprNode* c, ULONG i) { return !c || !c->scheduled || c->position < i; };
    for (ULONG i = 1; i < count_; ++i) {
        const ULONG end = i + 30 < count_ ? i + 30 : count_;
        ULONG best = i;
        LONG best_score = -1;
        for (ULONG j = i; j < end; ++j) {
            JitExprNode* v = schedule_[j];
            if (!placed(v->left, i) || !placed(v->right, i)) continue;
            LONG score = v->left && v->left->last_use == j ? 5 : 1;
            if (v->right && v->right->last_use == j) score += 4;
            bool ready = true;
            for (JitExprNode* c : {v->left, v->right})
                if (c && c->scheduled && LONG(i) - LONG(kJitOperations[c->op].latency) - LONG(c->position) == 0)
                    ready = false;
            if (ready) score += 6;
            if (v->op == kExStoreAddr) score += 3;
            if (score > best_score) best_score = score, best = j;
        }
        if (best == i) continue;
        JitExprNode* moved = schedule_[best];
        std::memmove(schedule_ + i + 1, schedule_ + i, sizeof(JitExprNode*) * (best - i));
        schedule_[i] = moved;
        for (ULONG q = i; q <= best; ++q) schedule_[q]->position = uint16_t(q);
        for (ULONG q = i; q < count_; ++q) {
            JitExprNode* v = schedule_[q];
            if (v->left) v->left->last_use = uint16_t(q);
            if (v->right) v->right->last_use = uint16_t(q);
        }
    }
}

// ---- emission ----

ULONG JitTreeGenerator::GenerateBlock(JitExprGraph* graph) {
    count_ = 0;
    pos_ = 0;
    deferred_count_ = 0;
    std::memset(contents_, 0, sizeof(contents_));
    std::memset(locks_, 0, sizeof(locks_));
    std::memset(spill_, 0, sizeof(spill_));
    status_ = 0;
    graph_ = graph;
    if (!graph->node_count || !graph->root_count) return 0;
    // A graph generated before (masked, then again unmasked) starts afresh.
    for (ULONG i = 0; i < graph->node_count; ++i) {
        JitExprNode* v = graph->nodes[i];
        if (v->state >= kQueued) v->state = 3;
        v->reg_count = 0;
        v->spill = 0;
        v->deferred = nullptr;
        v->scheduled = 0;
        v->clobbered = 0;
        v->last_use = kNone;
    }
    // Value positions are 16-bit and 0xFFFF means none.
    if (graph->node_count >= kNone) return kJitFailed;
    Order();
    if (!status_ && (JitHeuristics() & 0x10) && count_ >= 75) Reschedule();
    for (ULONG p = 0; p < count_ && !status_; ++p) {
        pos_ = p;
        EmitNode(schedule_[p]);
        RunDeferred(p);
    }
    if (!status_) RunDeferred(kNone);
    current_ = nullptr;
    if (!status_ && code_->failed) status_ = kJitOutOfMemory;
    return status_;
}

void JitTreeGenerator::EmitNode(JitExprNode* n) {
    current_ = n;
    n->state = kEmitting;
    if (IsLeaf(n)) {
        if (!n->reg_count) {
            const ULONG r = TakeRegister();
            Load(r, n);
            Bind(r, n);
        }
    } else if (kJitOperations[n->op].binary) {
        EmitBinary(n);
    } else {
        EmitUnary(n);
    }
    Stores(n);
    std::memset(locks_, 0, sizeof(locks_));
}

void JitTreeGenerator::EmitBinary(JitExprNode* n) {
    JitExprNode* l = n->left;
    JitExprNode* r = n->right;
    if (l->reg_count) locks_[Recent(l)] = 1;
    if (r->reg_count) locks_[Recent(r)] = 1;
    if (IsCall(n->op)) return EmitCall(n, l, r);
    const ULONG h = JitHeuristics();
    const JitOperationInfo& info = kJitOperations[n->op];
    if ((h & 4) && info.commutative && l != r) {
        const ULONG ul = UsesAhead(l), ur = UsesAhead(r);
        if (ul > ur || (r->reg_count && !l->reg_count && (IsLeaf(l) || l->spill))) {
            JitExprNode* t = l;
            l = r;
            r = t;
        }
    }
    if ((h & 8) && r != l && !r->reg_count && UsesAhead(r)) {
        bool room = false;
        for (ULONG x = 0; x < xmm_count_; ++x) room = room || (!locks_[x] && !Needed(contents_[x]));
        if (room) {
            const ULONG x = TakeRegister();
            Load(x, r);
            Bind(x, r);
        }
    }
    ULONG d;
    if (l->reg_count) {
        d = Home(l);
        locks_[d] = 1;
    } else {
        d = TakeRegister();
        Load(d, l);
        Bind(d, l);
    }
    // The result overwrites d: keep the left operand elsewhere if it is still needed.
    KeepOrSpill(d);
    Unbind(d);
    const JitOperand src = r == l ? Reg(d) : Operand(r);
    Sse(0, info.opcode, d, src, info.opcode == kCmpps, info.predicate);
    Bind(d, n);
}

void JitTreeGenerator::EmitCall(JitExprNode* n, JitExprNode* a, JitExprNode* b) {
    SpillCallerSaved();
    const ULONG ha = a->reg_count ? Home(a) : kJitMaxXmm;
    const ULONG hb = b && b->reg_count ? Home(b) : kJitMaxXmm;
    if (b && b != a) {
        if (ha == 1 && hb == 0) {
            SseRR(0, kMovaps, 2, 0);
            SseRR(0, kMovaps, 0, 1);
            SseRR(0, kMovaps, 1, 2);
        } else if (ha == 1) {
            SseRR(0, kMovaps, 0, 1);
            if (hb != 1) Sse(0, kMovaps, 1, Operand(b));
        } else {
            if (hb != 1) Sse(0, kMovaps, 1, Operand(b));
            if (ha != 0) Sse(0, kMovaps, 0, Operand(a));
        }
    } else {
        if (ha != 0) Sse(0, kMovaps, 0, Operand(a));
        if (b) SseRR(0, kMovaps, 1, 0);
    }
    UnbindCallerSaved();
    const bool loop = graph_->block && graph_->block->InLoop();
    if (loop) JitEmitPush(code_, kRdx);
    JitEmitCallAbsolute(code_, Routine(n->op, RoutineColumn()));
    if (loop) JitEmitPop(code_, kRdx);
    Bind(0, n);
}

void JitTreeGenerator::EmitUnary(JitExprNode* n) {
    JitExprNode* o = n->left;
    if (o->reg_count) locks_[Recent(o)] = 1;
    if (n->op == kExGetRelAddr) return;
    if (n->op == kExLoadAddr && n->value >= 65537) return EmitWideLoadAddr(n);
    if (IsCall(n->op)) return EmitCall(n, o, nullptr);
    const ULONG d = TakeRegister();
    switch (n->op) {
    case kExLink:
    case kExAssign: Sse(0, kMovaps, d, Operand(o)); break;
    case kExRcp:
    case kExRsq: Sse(0, kJitOperations[n->op].opcode, d, Operand(o)); break;
    case kExLoadAddr: EmitLoadAddr(d, n, o); break;
    case kExExppx: EmitExppx(d, n, o); break;
    case kExLogpx: EmitLogpx(d, n, o); break;
    case kExLogpy: EmitLogpy(d, n, o); break;
    case kExFloor: EmitFloor(d, n, o); break;
    case kExStoreAddr: EmitStoreAddr(d, n, o); break;
    default: JitEmitByte(code_, 0x90); break;
    }
    Bind(d, n);
    // The address value is read through memory by the relative loads.
    if (n->op == kExStoreAddr) SpillValue(n, d, true);
}

// lea rax, [the index operand]: the a0 component a relative load uses.
void JitTreeGenerator::IndexAddress(JitExprNode* index) {
    const LONG scratch = LONG(kJitScratchArea + 32);
    if (index->spill) {
        JitEmitRegMem(code_, 0x8D, kRax, kRsp, LONG(index->spill - 16), 1, 0);
    } else if (index->op == kExLoad && IsLeaf(index) && index->value < 65537 && !index->clobbered) {
        JitEmitRegMem(code_, 0x8D, kRax, kRbx, LONG(index->value), 1, 0);
    } else if (index->reg_count) {
        JitEmitRegMem(code_, kMovapsStore, Home(index), kRbx, scratch, 0, 1);
        JitEmitRegMem(code_, 0x8D, kRax, kRbx, scratch, 1, 0);
    } else {
        Fail(kJitFailed);
    }
}

void JitTreeGenerator::EmitLoadAddr(ULONG d, JitExprNode* n, JitExprNode* o) {
    ULONG base = 0, size = 0;
    Bank(n->value, &base, &size);
    if (!size) return Fail(kJitFailed);
    IndexAddress(o);
    const uint32_t off = uint32_t(n->value - base), mask = size - 16;
    if (n->from_constant) {
        jitemit::Load32(code_, kRcx, kRax, 0);
        jitemit::Group32(code_, 0, kRcx, off);
        jitemit::Group32(code_, 4, kRcx, mask);
        Sse(0, kMovaps, d, MemIndex(kRbx, kRcx, LONG(base)));
        return;
    }
    for (ULONG k = 0; k < 4; ++k) {
        jitemit::Load32(code_, kRcx, kRax, LONG(4 * k));
        jitemit::Group32(code_, 0, kRcx, off);
        jitemit::Group32(code_, 4, kRcx, mask);
        JitEmitRegMemIndex(code_, 0x8B, kRcx, LONG(base + 4 * k), kRbx, kRcx, 0, 0);
        jitemit::Store32(code_, kRbx, LONG(kJitScratchArea + 4 * k), kRcx);
    }
    Sse(0, kMovaps, d, Mem(kRbx, LONG(kJitScratchArea)));
}

void JitTreeGenerator::EmitWideLoadAddr(JitExprNode* n) {
    ULONG regs[4];
    for (ULONG c = 0; c < 4; ++c) regs[c] = TakeRegister();
    IndexAddress(n->left);
    const uintptr_t float_base = reinterpret_cast<uintptr_t>(constants_->float_base);
    const uint32_t base = uint32_t(n->value - float_base) & ~0x3Fu;
    for (ULONG c = 0; c < 4; ++c) {
        const LONG component = LONG(16 * ((n->extra >> (2 * c)) & 3));
        if (n->from_constant) {
            if (c == 0) {
                jitemit::Load32(code_, kRcx, kRax, 0);
                jitemit::Group32(code_, 0, kRcx, base);
                jitemit::Group32(code_, 4, kRcx, wrap_mask_);
            }
            Sse(0, kMovaps, regs[c], MemIndex(kRsi, kRcx, component));
            continue;
        }
        for (ULONG k = 0; k < 4; ++k) {
            jitemit::Load32(code_, kRcx, kRax, LONG(4 * k));
            jitemit::Group32(code_, 0, kRcx, base);
            jitemit::Group32(code_, 4, kRcx, wrap_mask_);
            JitEmitRegMemIndex(code_, 0x8B, kRcx, component, kRsi, kRcx, 0, 0);
            jitemit::Store32(code_, kRbx, LONG(kJitScratchArea + 4 * k), kRcx);
        }
        Sse(0, kMovaps, regs[c], Mem(kRbx, LONG(kJitScratchArea)));
    }
    for (ULONG c = 0; c < 4; ++c)
        if (n->wide[c]) Bind(regs[c], n->wide[c]);
}

// d = floor(d) with t and u as scratch: truncation, minus one where that
// rounded up; values of 2^24 and more (and NaN) are their own floor.
void JitTreeGenerator::Floor(ULONG d, ULONG t, ULONG u) {
    SseRR(0, kMovaps, u, d);
    SseRR(0, kMovaps, t, d);
    Truncate(d);
    SseRR(0, kSubps, t, d);
    SseAbsolute(0, kCmpps, t, Vec(kVecZero), true, 1);
    SseAbsolute(0, kAndps, t, Vec(kVecOne));
    SseRR(0, kSubps, d, t);
    SseRR(0, kMovaps, t, u);
    SseAbsolute(0, kAndps, u, Vec(kVecAbs));
    SseAbsolute(0, kCmpps, u, Vec(kVecTwo24), true, 1);
    SseRR(0, kAndps, d, u);
    SseRR(0, kAndnps, u, t);
    SseRR(0, kOrps, d, u);
}

void JitTreeGenerator::Truncate(ULONG d) {
    SseRR(0xF3, kCvt5B, d, d);  // cvttps2dq
    SseRR(0, kCvt5B, d, d);     // cvtdq2ps
}

void JitTreeGenerator::EmitFloor(ULONG d, JitExprNode*, JitExprNode* o) {
    Sse(0, kMovaps, d, Operand(o));
    const ULONG t = TakeRegister(), u = TakeRegister();
    Floor(d, t, u);
}

void JitTreeGenerator::EmitExppx(ULONG d, JitExprNode*, JitExprNode* o) {
    const ULONG c = TakeRegister();
    Sse(0, kMovaps, c, Operand(o));
    const ULONG t = TakeRegister(), u = TakeRegister();
    Floor(c, t, u);
    SseRR(0x66, kCvt5B, d, c);  // cvtps2dq
    SseAbsolute(0x66, kPaddd, d, Vec(kVecInt127));
    ShiftImm(6, d, 23, false);
    SseAbsolute(0x66, kPand, d, Vec(kVecAbs2));
}

void JitTreeGenerator::EmitLogpx(ULONG d, JitExprNode*, JitExprNode* o) {
    Sse(0, kMovaps, d, Operand(o));
    ShiftImm(2, d, 23, false);
    SseAbsolute(0x66, kPsubd, d, Vec(kVecInt127));
    SseRR(0, kCvt5B, d, d);
}

void JitTreeGenerator::EmitLogpy(ULONG d, JitExprNode*, JitExprNode* o) {
    Sse(0, kMovaps, d, Operand(o));
    SseAbsolute(0, kAndps, d, kMantissa);
    SseAbsolute(0, kOrps, d, Vec(kVecOne));
}

// d = the address register's value as a float: vs_2_0 and later round to
// nearest with halves up, floor(x + 0.5); vs_1_x takes the floor (an exact
// negative integer keeps its value). Either way an integer, so the
// conversion that follows does not round.
void JitTreeGenerator::AddressValue(ULONG d, JitExprNode* o) {
    Sse(0, kMovaps, d, Operand(o));
    if (unit_->version > kJitVs2xThreshold) SseAbsolute(0, kAddps, d, Vec(kVecHalf));
    const ULONG t = TakeRegister(), u = TakeRegister();
    Floor(d, t, u);
}

// The address register's value in 64-byte units.
void JitTreeGenerator::EmitStoreAddr(ULONG d, JitExprNode*, JitExprNode* o) {
    AddressValue(d, o);
    SseRR(0xF3, kCvt5B, d, d);
    ShiftImm(6, d, 6, false);
}

void JitTreeGenerator::EmitFloatToInt(ULONG d, JitExprNode*, JitExprNode* o) { Sse(0xF3, kCvt5B, d, Operand(o)); }

// ---- stores ----

bool JitTreeGenerator::Defer(JitExprNode* n, uint64_t a, ULONG* due) {
    if (a >= kJitInputBase) return false;
    const ULONG slot = JitExprSlotIndex(graph_, a);
    if (slot >= kJitSlotRows) return false;
    const JitExprSlot* bound = JitExprFindSlot(graph_, slot);
    JitExprNode* reader = bound ? bound->first_reader : nullptr;
    // A reader the walk never reached is read by nobody.
    if (!reader || reader == n || reader->state < kQueued || reader->state == kWalking) return false;
    // A reader no node reads is still read where it is queued itself (to be
    // stored elsewhere).
    ULONG last = reader->last_use;
    if (last == kNone) {
        if (!reader->scheduled) return false;
        last = reader->position;
    }
    if (last <= pos_) return false;
    if (reader->state == kKept) {
        // The old value is kept in a register past its position: give it
        // a spill slot of its own and store now.
        Preserve(reader);
        return false;
    }
    *due = last;
    return true;
}

void JitTreeGenerator::Preserve(JitExprNode* reader) {
    if (!reader->spill) {
        if (reader->reg_count) {
            SpillValue(reader, Home(reader), true);
        } else {
            const ULONG r = TakeRegister();
            Load(r, reader);
            Bind(r, reader);
            SpillValue(reader, r, true);
        }
    }
    reader->clobbered = 1;
}

void JitTreeGenerator::Store(JitExprNode* n, uint64_t a) {
    if (!n->reg_count) {
        const ULONG r = TakeRegister();
        Load(r, n);
        Bind(r, n);
    }
    const ULONG x = Recent(n);
    locks_[x] = 1;
    const LONG disp = LONG(a);
    if (!masked_ && !predicated_) {
        JitEmitRegMem(code_, kMovapsStore, x, kRbx, disp, 0, 1);
        return;
    }
    const ULONG m = TakeRegister(), y = TakeRegister();
    if (predicated_) {
        const ULONG sel = predicate_swizzle_[(a / 16) % 4];
        Sse(0, kMovaps, m, Mem(kRbx, LONG(kJitPredicateBase + 16 * sel)));
        if (masked_) Sse(0, predicate_not_ ? kAndnps : kAndps, m, Mem(kRbx, LONG(kJitMaskVector)));
        else if (predicate_not_) SseAbsolute(0, kAndnps, m, Vec(kVecAllOnes));
    } else {
        Sse(0, kMovaps, m, Mem(kRbx, LONG(kJitMaskVector)));
    }
    // The merge works on a copy, so the value's register stays intact.
    SseRR(0, kMovaps, y, x);
    SseRR(0, kAndps, y, m);
    Sse(0, kAndnps, m, Mem(kRbx, disp));
    SseRR(0, kOrps, y, m);
    JitEmitRegMem(code_, kMovapsStore, y, kRbx, disp, 0, 1);
    // The two scratch registers hold nothing: the next store of the same
    // node may take them again (a value with four names would otherwise
    // lock nine of the eight registers of the 32-bit build).
    locks_[m] = locks_[y] = 0;
}

void JitTreeGenerator::Stores(JitExprNode* n) {
    ULONG latest = 0;
    bool deferred = false;
    for (JitExprName* m = n->names; m && !status_; m = m->next) {
        if (m->temporary || !graph_->block || !graph_->block->IsLive(ULONG(m->value))) continue;
        ULONG due = 0;
        if (Defer(n, m->value, &due)) {
            JitExprName* copy = JitExprNewName(graph_, m->value, 0);
            if (!copy) return Fail(kJitOutOfMemory);
            copy->next = n->deferred;
            n->deferred = copy;
            if (due > latest) latest = due;
            deferred = true;
        } else {
            Store(n, m->value);
        }
    }
    if (!deferred) {
        n->state = kDone;
        return;
    }
    if (deferred_count_ == deferred_cap_) {
        const ULONG cap = deferred_cap_ + 32;
        auto* d = static_cast<Deferred*>(JitAlloc(sizeof(Deferred) * cap));
        if (!d) return Fail(kJitOutOfMemory);
        if (deferred_) std::memcpy(d, deferred_, sizeof(Deferred) * deferred_count_);
        JitFree(deferred_);
        deferred_ = d;
        deferred_cap_ = cap;
    }
    deferred_[deferred_count_++] = {latest, n};
    n->state = kKept;
}

void JitTreeGenerator::RunDeferred(ULONG position) {
    for (ULONG i = 0; i < deferred_count_ && !status_;) {
        Deferred e = deferred_[i];
        if (position != kNone && e.due != position) {
            ++i;
            continue;
        }
        deferred_[i] = deferred_[--deferred_count_];
        for (JitExprName* m = e.node->deferred; m; m = m->next) Store(e.node, m->value);
        e.node->deferred = nullptr;
        e.node->state = kDone;
        std::memset(locks_, 0, sizeof(locks_));
    }
}

// ---- prologue and epilogue ----

void JitTreeGenerator::EmitPrologue() {
    for (ULONG r : {kRbx, kRbp, kRsi, kRdi}) JitEmitPush(code_, r);
    JitEmitRegReg(code_, 0x89, kRcx, kRbx, 1, 0);
    JitEmitRegMem(code_, 0xFF, 2, kRbx, LONG(kJitScalars.fetch_entry), 0, 0);
    jitemit::MovImm(code_, kRsi, constants_->float_base);
    if (!frame_open_) {
        JitEmitAlignedFrame(code_, LONG(kJitScalars.saved_sp), kRbx);
        frame_open_ = true;
    }
}

void JitTreeGenerator::EmitEpilogue() {
    JitBindLabel(code_, end_label_);
    if (frame_open_) {
        JitSetFrameSize(code_, 16 * spill_high_);
        JitEmitAlignedFrameEnd(code_);
        frame_open_ = false;
    }
    JitEmitRegMem(code_, 0xFF, 2, kRbx, LONG(kJitScalars.output_entry), 0, 0);
    for (ULONG r : {kRdi, kRsi, kRbp, kRbx}) JitEmitPop(code_, r);
    JitEmitByte(code_, 0xC3);
}

// ---- the SSE variant: integer work in MMX registers ----

namespace {
// cvttps2pi / cvtps2pi of both halves of xmm d into mm0 and mm1 (d changes).
void Halves(JitCodeBuffer* b, uint8_t op, ULONG d) {
    JitEmitRegReg(b, op, 0, d, 0, 1);
    JitEmitRegReg(b, kMovhlps, d, d, 0, 1);
    JitEmitRegReg(b, op, 1, d, 0, 1);
}
}  // namespace

// Truncation of the two halves through mm0 and mm1.
void JitTreeGeneratorSse::Truncate(ULONG d) {
    Halves(code_, kCvttps2pi, d);
    JitEmitRegReg(code_, kCvtpi2ps, d, 1, 0, 1);
    JitEmitRegReg(code_, kMovlhps, d, d, 0, 1);
    JitEmitRegReg(code_, kCvtpi2ps, d, 0, 0, 1);
}

void JitTreeGeneratorSse::EmitExppx(ULONG d, JitExprNode* n, JitExprNode* o) {
    const ULONG c = TakeRegister();
    EmitFloor(c, n, o);
    Halves(code_, kCvttps2pi, c);
    for (ULONG mm = 0; mm < 2; ++mm) {
        JitEmitAbsolute(code_, 0, 1, kPaddd, mm, Vec(kVecInt127));
        ShiftImm(6, mm, 23, true);
        JitEmitAbsolute(code_, 0, 1, kPand, mm, Vec(kVecAbs));
        JitEmitRegMem(code_, kMovqStore, mm, kRbx, LONG(kJitScratchArea + 32 + 8 * mm), 0, 1);
    }
    Sse(0, kMovaps, d, Mem(kRbx, LONG(kJitScratchArea + 32)));
}

void JitTreeGeneratorSse::EmitLogpx(ULONG d, JitExprNode*, JitExprNode* o) {
    Sse(0, kMovaps, d, Operand(o));
    JitEmitRegMem(code_, kMovapsStore, d, kRbx, LONG(kJitScratchArea + 16), 0, 1);
    for (ULONG mm = 0; mm < 2; ++mm) {
        JitEmitRegMem(code_, kMovqLoad, mm, kRbx, LONG(kJitScratchArea + 16 + 8 * mm), 0, 1);
        ShiftImm(2, mm, 23, true);
        JitEmitAbsolute(code_, 0, 1, kPsubd, mm, Vec(kVecInt127));
    }
    JitEmitRegReg(code_, kCvtpi2ps, d, 1, 0, 1);
    JitEmitRegReg(code_, kMovlhps, d, d, 0, 1);
    JitEmitRegReg(code_, kCvtpi2ps, d, 0, 0, 1);
}

void JitTreeGeneratorSse::EmitStoreAddr(ULONG d, JitExprNode*, JitExprNode* o) {
    AddressValue(d, o);
    Halves(code_, kCvttps2pi, d);
    for (ULONG mm = 0; mm < 2; ++mm) {
        ShiftImm(6, mm, 6, true);
        JitEmitRegMem(code_, kMovqStore, mm, kRbx, LONG(kJitScratchArea + 16 + 8 * mm), 0, 1);
    }
    Sse(0, kMovaps, d, Mem(kRbx, LONG(kJitScratchArea + 16)));
}

void JitTreeGeneratorSse::EmitFloatToInt(ULONG d, JitExprNode*, JitExprNode* o) {
    Sse(0, kMovaps, d, Operand(o));
    Halves(code_, kCvttps2pi, d);
    for (ULONG mm = 0; mm < 2; ++mm)
        JitEmitRegMem(code_, kMovqStore, mm, kRbx, LONG(kJitScratchArea + 16 + 8 * mm), 0, 1);
    Sse(0, kMovaps, d, Mem(kRbx, LONG(kJitScratchArea + 16)));
}

ULONG JitGenerateGraph(JitTreeGenerator* tree, JitExprGraph* graph) {
    if (graph->status) return graph->status;
    JitExprMarkLive(graph);
    if (graph->status) return graph->status;
    JitExprOptimize(graph);
    if (graph->status) return graph->status;
    if (!JitExprStoredCount(graph)) return 0;
    return tree->GenerateBlock(graph);
}
