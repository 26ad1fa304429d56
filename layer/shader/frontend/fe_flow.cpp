// The flow-control tracker of the table-driven front end: one node per
// flow instruction, label chains for calls, nesting frames for loops and
// conditionals, and the branch offsets written when a construct closes.
#include <cstring>

#include "layer/core/mem_alloc.h"
#include "layer/shader/frontend/fe_front.h"

namespace {

// Branch offsets are found by keeping a node for each instruction that jumps and filling in its
// offset once the target position is known. Every node hangs on one owning list; calls are also
// chained under their label, while loops with their breaks, and conditionals, sit in frames on two
// separate stacks. An end instruction or a label makes no node of its own but walks the chain and
// writes the offsets. Instructions have to be recorded in program order, and nodes live until
// ScFlowTrackerFree.
ScFlowNode* NewNode(ScFlowTracker* t, const ScFlowRequest* r) {
    void* p = nullptr;
    if (ScFeAlloc(sizeof(ScFlowNode), kTagLayer, &p) != 0) return nullptr;
    ScFlowNode* n = static_cast<ScFlowNode*>(p);
    n->sequence = t->count;
    n->opcode = r->opcode;
    n->position = r->position;
    n->flag = r->flag;
    if (t->last) t->last->next = n;
    else t->first = n;
    t->last = n;
    ++t->count;
    return n;
}

void Chain(ScFlowNode** first, ScFlowNode** last, ScFlowNode* n) {
    if (*last) (*last)->chain_next = n;
    else *first = n;
    *last = n;
}

// Pushes a frame whose chain starts with `n`; 0 when the stack is full.
ULONG Push(ScFlowStack* s, ScFlowNode* n) {
    if (s->depth >= kFeMaxNesting) return 0;
    void* p = nullptr;
    if (ScFeAlloc(sizeof(ScFlowFrame), kTagLayer, &p) != 0) return 0;
    ScFlowFrame* f = static_cast<ScFlowFrame*>(p);
    // The opening node stays first in the chain, and the closing instruction checks its opcode to
    // see that the pair matches.
    f->first = f->last = n;
    f->below = s->top;
    s->top = f;
    if (!s->first) s->first = n;
    s->last = n;
    ++s->depth;
    return 1;
}

// Pops the top frame into `out` and frees it; 0 on an empty stack.
ULONG Pop(ScFlowStack* s, ScFlowFrame* out) {
    if (!s->top || !s->depth) return 0;
    // The frame is copied out before it is freed, so the caller can still follow its chain. The
    // nodes belong to the tracker's list and stay.
    ScFlowFrame* f = s->top;
    *out = *f;
    s->top = f->below;
    --s->depth;
    ScFeFree(f);
    return 1;
}

void Resolve(ScFlowNode* first, ULONG position, ULONG extra) {
    for (ScFlowNode* n = first; n; n = n->chain_next) n->offset = position - n->position + extra;
}

bool IsIf(ULONG op) { return op == kFeOpIf || op == kFeOpIfc; }

}  // namespace

void ScInitFlowTracker(ScFlowTracker* t) {
    if (!t) return;
    t->reset = ScFlowTrackerReset;
    t->free_nodes = ScFlowTrackerFree;
    t->record = ScFlowTrackerRecord;
    t->shift = ScFlowTrackerShift;
    ScFlowTrackerReset(t);
}

// Drops the pointers without freeing anything, so a tracker that holds nodes goes through
// ScFlowTrackerFree, which ends here. The callbacks are kept.
void ScFlowTrackerReset(ScFlowTracker* t) {
    if (!t) return;
    t->first = t->last = nullptr;
    t->count = 0;
    std::memset(t->labels, 0, sizeof(t->labels));
    t->loops = {};
    t->ifs = {};
    t->cond_counter = 0;
}

void ScFlowTrackerFree(ScFlowTracker* t) {
    if (!t) return;
    // Only the main list is freed, because label chains and frames point at the same nodes.
    ScFlowNode* n = t->first;
    for (ULONG i = 0; i < t->count && n; ++i) {
        ScFlowNode* next = n->next;
        ScFeFree(n);
        n = next;
    }
    // Frames left open by a failed compile go too.
    ScFlowFrame f;
    while (Pop(&t->loops, &f)) {
    }
    while (Pop(&t->ifs, &f)) {
    }
    ScFlowTrackerReset(t);
}

ULONG ScFlowTrackerRecord(ScFlowTracker* t, const ScFlowRequest* r) {
    if (!t || !r) return 0;
    ScFlowFrame f;
    switch (r->opcode) {
        case kFeOpCall:
        case kFeOpCallNz: {
            if (r->label >= kFeLabels) return 0;
            ScFlowNode* n = NewNode(t, r);
            if (!n) return 0;
            ScFlowLabel& slot = t->labels[r->label];
            if (!slot.refs) slot.label = r->label;
            ++slot.refs;
            Chain(&slot.first, &slot.last, n);
            return 1;
        }
        case kFeOpLoop:
        case kFeOpRep: {
            // Tested before NewNode so that a refused loop leaves no node on the list.
            if (t->loops.depth >= kFeMaxNesting) return 0;
            ScFlowNode* n = NewNode(t, r);
            return n ? Push(&t->loops, n) : 0;
        }
        case kFeOpRet: return 1;
        case kFeOpEndLoop:
        case kFeOpEndRep: {
            if (!Pop(&t->loops, &f)) return 0;
            const ULONG want = r->opcode == kFeOpEndLoop ? kFeOpLoop : kFeOpRep;
            if (!f.first || f.first->opcode != want) return 0;
            // The chain holds the loop and its breaks: a loop at 3 and a break at 6, closed at 10,
            // get offsets 7 and 4.
            Resolve(f.first, r->position, 0);
            return 1;
        }
        case kFeOpLabel: {
            if (r->label >= kFeLabels) return 0;
            ScFlowLabel& slot = t->labels[r->label];
            // A label is refused unless a call to it was recorded earlier.
            if (!slot.refs) return 0;
            Resolve(slot.first, r->position, 0);
            return 1;
        }
        case kFeOpIf:
        case kFeOpIfc: {
            if (t->ifs.depth >= kFeMaxNesting) return 0;
            ScFlowNode* n = NewNode(t, r);
            if (!n) return 0;
            if (n->flag) n->nesting_id = t->cond_counter++;
            return Push(&t->ifs, n);
        }
        case kFeOpElse: {
            if (!Pop(&t->ifs, &f)) return 0;
            if (!f.first || !IsIf(f.first->opcode)) return 0;
            // Works on a copy because the else takes over the flag of its if, and the request is
            // const.
            ScFlowRequest e = *r;
            if (f.first->flag) e.flag = 1;
            // The extra 1 makes the if land just past the else record: an if at 2 with its else at
            // 5 gets offset 4, which is position 6.
            Resolve(f.first, r->position, 1);
            ScFlowNode* n = NewNode(t, &e);
            if (!n) return 0;
            if (n->flag) n->nesting_id = t->cond_counter;
            return Push(&t->ifs, n);
        }
        case kFeOpEndIf: {
            if (!Pop(&t->ifs, &f)) return 0;
            if (!f.first || !(IsIf(f.first->opcode) || f.first->opcode == kFeOpElse)) return 0;
            if (f.first->flag && t->cond_counter) --t->cond_counter;
            // The frame holds the else when there was one, as the if was already resolved there.
            // An else at 5 closed at 8 gets offset 3.
            Resolve(f.first, r->position, 0);
            return 1;
        }
        case kFeOpBreak:
        case kFeOpBreakC:
        case kFeOpBreakP: {
            // A break joins the innermost loop even when conditionals are open in between, since
            // those sit on the other stack.
            if (!t->loops.top) return 0;
            ScFlowNode* n = NewNode(t, r);
            if (!n) return 0;
            Chain(&t->loops.top->first, &t->loops.top->last, n);
            return 1;
        }
        default: return 0;
    }
}

ScFlowTracker* ScFlowTrackerShift(ScFlowTracker* t, const ScFlowShiftTable* table) {
    // The table has to reach past the last node's position; otherwise the tracker comes back
    // unchanged, with no sign of failure.
    if (!t || !table || !table->values || !t->last || table->length <= t->last->position) return t;
    ScFlowNode* n = t->first;
    for (ULONG i = 0; i < t->count && n; ++i, n = n->next) {
        if (n->position >= table->length) continue;
        // Read before the position changes, since the table is indexed by the old one.
        const ULONG v = table->values[n->position];
        n->position += v;
        n->offset += v;
    }
    return t;
}
