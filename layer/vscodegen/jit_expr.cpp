// Expression graph: building, value numbering, live marking, teardown.
#include "layer/vscodegen/jit_expr.h"

#include <cstring>
#include <initializer_list>

// One block of the graph's arena. data is just the first byte of the payload, which runs on past
// the struct for size bytes. The newest chunk heads the list and is the one allocations are tried
// in.
struct JitArenaChunk {
    JitArenaChunk* next;
    size_t used, size;
    alignas(16) uint8_t data[1];
};

namespace {

constexpr size_t kChunkBytes = 64 * 1024;
// One bit per slot: 4135 bytes hold 33080 bits. They must cover kJitSlotRows, because SetBit does
// no range check.
constexpr ULONG kBitmapBytes = 4135;

// Makes room for one more element by adding step to the capacity. Elements move by memcpy, so T
// must be trivially copyable, and pointers into the old array become invalid. On failure the old
// array and capacity stay as they were.
template <typename T>
bool Grow(T*& array, ULONG count, ULONG& cap, ULONG step) {
    if (count < cap) return true;
    const ULONG n = cap + step;
    auto* a = static_cast<T*>(JitAlloc(sizeof(T) * n));
    if (!a) return false;
    if (array) std::memcpy(a, array, sizeof(T) * count);
    JitFree(array);
    array = a;
    cap = n;
    return true;
}

bool SlotKind(ULONG k) { return k == kKindPlain || k == kKindIndex || k == kKindDest; }
// Plain, index and destination kinds name the same storage, so a value written as a destination is
// found when read as a plain operand. Other kinds match only themselves.
bool KindsMatch(ULONG a, ULONG b) { return a == b || (SlotKind(a) && SlotKind(b)); }

// Slot 13 is bit 5 of byte 1.
void SetBit(uint8_t* bits, ULONG s) { bits[s >> 3] = uint8_t(bits[s >> 3] | (1u << (s & 7))); }

// Takes one destination away from a node when another node is bound to it. A node left without a
// live name no longer has to be stored. The name's memory stays in the arena.
void RemoveName(JitExprNode* n, uint64_t value) {
    for (JitExprName** p = &n->names; *p; p = &(*p)->next)
        if ((*p)->value == value) {
            *p = (*p)->next;
            return;
        }
}

// Searches the bindings that have no slot, newest first.
JitExprTempBinding* FindOther(JitExprGraph* g, uint64_t value, ULONG kind) {
    for (ULONG i = g->other_count; i-- > 0;)
        if (g->others[i].value == value && KindsMatch(g->others[i].kind, kind)) return &g->others[i];
    return nullptr;
}

void AddOther(JitExprGraph* g, uint64_t value, JitExprNode* node, ULONG kind) {
    if (!Grow(g->others, g->other_count, g->other_cap, 256)) return JitExprFail(g, kJitOutOfMemory);
    g->others[g->other_count++] = {value, node, kind};
}

// ---- the slot table ----

ULONG SlotHash(ULONG row) { return row * 2654435761u; }

// Linear probing in a table whose capacity is a power of two. Row 0 marks an empty entry, and the
// loop ends only because SlotEntry keeps at least half the entries empty.
JitExprSlot* ProbeSlot(JitExprSlot* slots, ULONG cap, ULONG row) {
    for (ULONG i = SlotHash(row) & (cap - 1);; i = (i + 1) & (cap - 1))
        if (slots[i].row == row || slots[i].row == 0) return &slots[i];
}

// Doubles the table, starting at 64, and places each row again, since its position depends on the
// capacity. Entry pointers taken earlier are invalid afterwards.
bool GrowSlots(JitExprGraph* g) {
    const ULONG cap = g->slot_cap ? 2 * g->slot_cap : 64;
    auto* slots = static_cast<JitExprSlot*>(JitAlloc(sizeof(JitExprSlot) * cap));
    if (!slots) return false;
    std::memset(slots, 0, sizeof(JitExprSlot) * cap);
    for (ULONG i = 0; i < g->slot_cap; ++i)
        if (g->slots[i].row) *ProbeSlot(slots, cap, g->slots[i].row) = g->slots[i];
    JitFree(g->slots);
    g->slots = slots;
    g->slot_cap = cap;
    return true;
}

// The entry of a slot, made when missing; null when out of memory.
JitExprSlot* SlotEntry(JitExprGraph* g, ULONG slot) {
    // Rows are stored as slot + 1 so that slot 0 differs from an empty entry.
    const ULONG row = slot + 1;
    if (g->slot_cap) {
        JitExprSlot* e = ProbeSlot(g->slots, g->slot_cap, row);
        if (e->row) return e;
    }
    // Grows before the table is more than half full: with 64 entries, the 33rd row gives 2 * 33 =
    // 66 and doubles it. A row already present has returned above, so lookups do not grow the
    // table.
    if (2 * (g->slot_used + 1) > g->slot_cap && !GrowSlots(g)) {
        JitExprFail(g, kJitOutOfMemory);
        return nullptr;
    }
    // Probes again, because growing moves the entries.
    JitExprSlot* e = ProbeSlot(g->slots, g->slot_cap, row);
    e->row = row;
    ++g->slot_used;
    return e;
}

// Binds destination (d, k) to q.
void Bind(JitExprGraph* g, uint64_t d, ULONG k, JitExprNode* q) {
    if (!q) return;
    const ULONG slot = SlotKind(k) ? JitExprSlotIndex(g, d) : kJitSlotRows;
    // A destination must lie in the slot table; kJitSlotRows means that it does not.
    if (k == kKindDest && slot >= kJitSlotRows) return JitExprFail(g, kJitFailed);
    JitExprSlot* entry = slot < kJitSlotRows ? SlotEntry(g, slot) : nullptr;
    if (slot < kJitSlotRows && !entry) return;
    if (entry) {
        if (JitExprNode* old = entry->current) RemoveName(old, d);
        entry->current = q;
    } else if (JitExprTempBinding* b = FindOther(g, d, k)) {
        RemoveName(b->node, d);
        b->node = q;
    } else {
        AddOther(g, d, q, k);
    }
    JitExprName* name = JitExprNewName(g, d, k == kKindTemp);
    if (!name) return;
    // last_writer and the written bit record definitions made by the block. JitExprNewLeaf checks
    // last_writer to tell whether a read sees a value from before the block.
    if (k != kKindTemp && entry) {
        entry->last_writer = q;
        SetBit(g->written, slot);
    }
    name->next = q->names;
    q->names = name;
}

// ---- the value-number index ----

bool Indexed(ULONG op) { return op != kExLoadAddr && op != kExGetRelAddr && op != kExLink; }

JitExprNode* ResolvedRight(JitExprNode* n) { return n->right ? JitExprResolve(n->right) : nullptr; }

// The hash mixes node addresses, so callers must pass resolved operands. An entry can be found
// only while its operands still resolve to the nodes they had on insertion.
ULONG VnHash(ULONG op, const JitExprNode* l, const JitExprNode* r) {
    uint64_t h = op * 0x9E3779B97F4A7C15ull;
    h ^= static_cast<uint64_t>(reinterpret_cast<uintptr_t>(l)) * 0xC2B2AE3D27D4EB4Full;
    h = (h ^ (h >> 29)) * 0xBF58476D1CE4E5B9ull;
    h ^= static_cast<uint64_t>(reinterpret_cast<uintptr_t>(r)) * 0x94D049BB133111EBull;
    return static_cast<ULONG>(h ^ (h >> 32));
}

bool VnMatches(JitExprNode* n, ULONG op, const JitExprNode* l, const JitExprNode* r) {
    return n->op == op && JitExprResolve(n->left) == l && ResolvedRight(n) == r;
}

// The slot of the key: its node, or the empty slot where it would go.
JitExprNode** VnSlot(JitExprGraph* g, ULONG op, const JitExprNode* l, const JitExprNode* r) {
    const ULONG mask = g->vn_cap - 1;
    for (ULONG i = VnHash(op, l, r) & mask;; i = (i + 1) & mask) {
        JitExprNode** slot = &g->vn_slots[i];
        if (!*slot || VnMatches(*slot, op, l, r)) return slot;
    }
}

void VnPut(JitExprGraph* g, JitExprNode* n);

bool VnGrow(JitExprGraph* g) {
    const ULONG cap = g->vn_cap ? 2 * g->vn_cap : 256;
    auto* slots = static_cast<JitExprNode**>(JitAlloc(sizeof(JitExprNode*) * cap));
    if (!slots) return false;
    std::memset(slots, 0, sizeof(JitExprNode*) * cap);
    JitExprNode** old = g->vn_slots;
    const ULONG old_cap = g->vn_cap;
    // The new table goes in before the old nodes are entered again, because VnPut works on the
    // graph's current table. With the capacity doubled, these insertions cannot trigger another
    // growth.
    g->vn_slots = slots;
    g->vn_cap = cap;
    g->vn_used = 0;
    for (ULONG i = 0; i < old_cap; ++i)
        if (old[i]) VnPut(g, old[i]);
    JitFree(old);
    return true;
}

// The newest node of a key replaces an older one.
void VnPut(JitExprGraph* g, JitExprNode* n) {
    if (!g->vn_slots || !Indexed(n->op)) return;
    // Running out of memory here is no error: the index is dropped and JitExprFindNode scans the
    // nodes instead.
    if (2 * (g->vn_used + 1) > g->vn_cap && !VnGrow(g)) {
        JitFree(g->vn_slots);  // value numbering goes back to the scan
        g->vn_slots = nullptr;
        g->vn_cap = g->vn_used = 0;
        return;
    }
    JitExprNode** slot = VnSlot(g, n->op, JitExprResolve(n->left), ResolvedRight(n));
    if (!*slot) ++g->vn_used;
    // The index comparison is needed because growing re-enters nodes in table order, not in
    // creation order. Keeping the newest gives the same answer as the backward scan.
    if (!*slot || (*slot)->index < n->index) *slot = n;
}

// Enters the nodes that already exist; later ones are added by Allocate. If the table cannot be
// made, building goes on with the scan.
void VnStart(JitExprGraph* g) {
    if (!VnGrow(g)) return;
    for (ULONG i = 0; i < g->node_count && g->vn_slots; ++i) VnPut(g, g->nodes[i]);
}

void VnStop(JitExprGraph* g) {
    JitFree(g->vn_slots);
    g->vn_slots = nullptr;
    g->vn_cap = g->vn_used = 0;
}

JitExprNode* VnFind(JitExprGraph* g, ULONG op, const JitExprNode* l, const JitExprNode* r) {
    JitExprNode* n = *VnSlot(g, op, l, r);
    return n;
}

// Creates a node whose remaining fields are zero from the arena. Its index is its creation order,
// which the newest-wins lookups and JitExprMarkLive rely on.
JitExprNode* Allocate(JitExprGraph* g, ULONG op, JitExprNode* left, JitExprNode* right, ULONG tag) {
    if (!Grow(g->nodes, g->node_count, g->node_cap, 256)) {
        JitExprFail(g, kJitOutOfMemory);
        return nullptr;
    }
    auto* n = static_cast<JitExprNode*>(JitExprArenaAlloc(g, sizeof(JitExprNode)));
    if (!n) return nullptr;
    n->op = op;
    n->left = left;
    n->right = right;
    n->tag = tag;
    n->last_use = 0xFFFF;
    n->index = g->node_count;
    if (left) ++left->uses;
    // A node used as both operands counts as one use, so x * x adds 1 to x.
    if (right && right != left) ++right->uses;
    g->nodes[g->node_count++] = n;
    if (g->vn_slots) VnPut(g, n);
    return n;
}

// Returns the node now bound to the value, or makes a leaf for a value not yet seen. Repeated
// reads thus share one node until the location is written again.
JitExprNode* Operand(JitExprGraph* g, uint64_t v, ULONG k, ULONG tag, bool* created) {
    if (created) *created = false;
    if (JitExprNode* n = JitExprFindBinding(g, v, k)) return n;
    if (created) *created = true;
    return JitExprNewLeaf(g, v, k, tag);
}

// True for comparisons that give the same result with swapped operands: a >= b is b <= a.
bool Mirror(ULONG a, ULONG b) {
    return (a == kExCmpGe && b == kExCmpLe) || (a == kExCmpLe && b == kExCmpGe) || (a == kExCmpGt && b == kExCmpLt) ||
           (a == kExCmpLt && b == kExCmpGt);
}

// Queues an operation; nodes are made from the queue in JitExprGraphBuild. Once the graph has
// failed, calls do nothing, so callers can append without checking each time.
void Append(JitExprGraph* g, const JitExprOp& op) {
    if (g->status) return;
    if (!Grow(g->ops, g->op_count, g->op_cap, 32)) return JitExprFail(g, kJitOutOfMemory);
    g->ops[g->op_count++] = op;
}

// A result must be stored if one of its non-temporary names is live after the block. Without a
// block, no node counts as stored.
ULONG StoredFlag(JitExprGraph* g, JitExprNode* n) {
    for (JitExprName* m = n->names; m; m = m->next)
        if (!m->temporary && g->block && g->block->IsLive(ULONG(m->value))) return 1;
    return 0;
}

}  // namespace

uint64_t JitVector(ULONG number) { return reinterpret_cast<uintptr_t>(JitConstantVectorAddress(number)); }

// The first failure is kept; later ones do not replace it.
void JitExprFail(JitExprGraph* g, ULONG status) {
    if (!g->status) g->status = status;
}

void* JitExprArenaAlloc(JitExprGraph* g, size_t size) {
    // Rounds up to 16 so that the next allocation stays aligned: 40 bytes take 48.
    size = (size + 15) & ~size_t{15};
    JitArenaChunk* c = g->arena;
    if (!c || c->used + size > c->size) {
        // A request above 64 KB gets a chunk of its own size. Arena memory is released only as a
        // whole, in JitExprGraphDestroy.
        const size_t bytes = size > kChunkBytes ? size : kChunkBytes;
        c = static_cast<JitArenaChunk*>(JitAlloc(sizeof(JitArenaChunk) + bytes));
        if (!c) {
            JitExprFail(g, kJitOutOfMemory);
            return nullptr;
        }
        c->size = bytes;
        c->next = g->arena;
        g->arena = c;
    }
    void* p = c->data + c->used;
    c->used += size;
    std::memset(p, 0, size);
    return p;
}

JitExprName* JitExprNewName(JitExprGraph* g, uint64_t value, uint8_t temporary) {
    auto* n = static_cast<JitExprName*>(JitExprArenaAlloc(g, sizeof(JitExprName)));
    if (n) {
        n->value = value;
        n->temporary = temporary;
    }
    return n;
}

bool JitNodeStackInit(JitNodeStack* s) {
    s->items = static_cast<JitExprNode**>(JitAlloc(sizeof(JitExprNode*) * JitNodeStack::kCapacity));
    s->top = 0;
    s->overflow = false;
    return s->items != nullptr;
}
void JitNodeStackFree(JitNodeStack* s) {
    JitFree(s->items);
    s->items = nullptr;
}
// A push beyond the fixed capacity drops the node and sets overflow, so a walk must check the flag
// before trusting its result.
void JitNodeStackPush(JitNodeStack* s, JitExprNode* n) {
    if (s->top >= JitNodeStack::kCapacity) {
        s->overflow = true;
        return;
    }
    s->items[s->top++] = n;
}
// Null means empty, which ends the loop in JitExprMarkLive.
JitExprNode* JitNodeStackPop(JitNodeStack* s) { return s->top ? s->items[--s->top] : nullptr; }
JitExprNode* JitNodeStackPeek(JitNodeStack* s) { return s->top ? s->items[s->top - 1] : nullptr; }

// Clears the graph without freeing anything, so it must not run on one that still owns memory.
// After a failure the parts already allocated stay in the graph for JitExprGraphDestroy.
ULONG JitExprGraphInit(JitExprGraph* g, JitCompileUnit* unit, JitInstruction* block) {
    std::memset(g, 0, sizeof(*g));
    g->unit = unit;
    g->block = block;
    g->constants = unit->constants;
    g->float_base = unit->constants ? reinterpret_cast<uintptr_t>(unit->constants->float_base) : 0;
    const bool slots = GrowSlots(g);
    g->written = static_cast<uint8_t*>(JitAlloc(kBitmapBytes));
    g->read_first = static_cast<uint8_t*>(JitAlloc(kBitmapBytes));
    g->ops = static_cast<JitExprOp*>(JitAlloc(sizeof(JitExprOp) * 32));
    g->op_cap = 32;
    if (!slots || !g->written || !g->read_first || !g->ops) {
        JitExprFail(g, kJitOutOfMemory);
        return kJitOutOfMemory;
    }
    return kJitOk;
}

// Nodes and names live in the arena and disappear with it, so pointers to them must not outlive
// this call. The status is cleared too and has to be read beforehand.
void JitExprGraphDestroy(JitExprGraph* g) {
    while (g->arena) {
        JitArenaChunk* next = g->arena->next;
        JitFree(g->arena);
        g->arena = next;
    }
    JitFree(g->nodes);
    JitFree(g->roots);
    JitFree(g->slots);
    JitFree(g->written);
    JitFree(g->read_first);
    JitFree(g->others);
    JitFree(g->ops);
    JitFree(g->vn_slots);
    std::memset(g, 0, sizeof(*g));
}

// Looks a slot up without creating it; null means the block has not touched it.
const JitExprSlot* JitExprFindSlot(const JitExprGraph* g, ULONG slot) {
    if (!g->slot_cap) return nullptr;
    const JitExprSlot* e = ProbeSlot(g->slots, g->slot_cap, slot + 1);
    return e->row ? e : nullptr;
}

// Maps an address to a 16-byte row, register file first and float constants after it. Offset 80 is
// row 5, and float_base + 32 is row kJitRegisterRows + 2. An address that is misaligned or outside
// both areas, such as offset 88, gives kJitSlotRows.
ULONG JitExprSlotIndex(const JitExprGraph* g, uint64_t v) {
    if (v < 65537) return v % 16 == 0 && v / 16 < kJitRegisterRows ? ULONG(v / 16) : kJitSlotRows;
    if (v < g->float_base || (v - g->float_base) % 16) return kJitSlotRows;
    const uint64_t row = (v - g->float_base) / 16;
    return row < 4ull * kJitFloatConstants ? ULONG(row) + kJitRegisterRows : kJitSlotRows;
}

// The zero second kind marks an operation with one operand, which is how JitExprGraphBuild tells
// the forms apart.
void JitExprAppendUnary(JitExprGraph* g, uint64_t dst, ULONG dk, uint64_t src, ULONG sk, ULONG op, ULONG tag) {
    Append(g, {op, dst, src, 0, dk, sk, 0, tag, 0});
}
void JitExprAppendBinary(JitExprGraph* g, uint64_t dst, ULONG dk, uint64_t s1, ULONG k1, uint64_t s2, ULONG k2,
                         ULONG op, ULONG tag) {
    Append(g, {op, dst, s1, s2, dk, k1, k2, tag, 0});
}
// For kExLoadAddr and kExGetRelAddr, s2 is a selector number rather than an operand; k2 must still
// be nonzero for the builder to treat it so.
void JitExprAppendSelect(JitExprGraph* g, uint64_t dst, ULONG dk, uint64_t s1, ULONG k1, uint64_t s2, ULONG k2,
                         ULONG op, ULONG tag, uint8_t extra) {
    Append(g, {op, dst, s1, s2, dk, k1, k2, tag, extra});
}

// Values with a slot are found through the table, the rest through the list. Null means nothing in
// the block has bound the value yet.
JitExprNode* JitExprFindBinding(JitExprGraph* g, uint64_t value, ULONG kind) {
    if (SlotKind(kind)) {
        const ULONG slot = JitExprSlotIndex(g, value);
        if (slot < kJitSlotRows) {
            const JitExprSlot* e = JitExprFindSlot(g, slot);
            return e ? e->current : nullptr;
        }
    }
    JitExprTempBinding* b = FindOther(g, value, kind);
    return b ? b->node : nullptr;
}

// The kind decides the operation: register and constant reads become loads, loop kinds and vectors
// have their own loads, and other kinds stay kExNop. The leaf becomes the current binding, so
// later reads find it.
JitExprNode* JitExprNewLeaf(JitExprGraph* g, uint64_t value, ULONG kind, ULONG tag) {
    ULONG op = kExNop;
    if (kind == kKindPlain || kind == kKindIndex) op = kExLoad;
    if (kind == kKindLoop || kind == kKindLoopOffset) op = kExLoadClc;
    if (kind == kKindVector) op = kExLoadAbs;
    JitExprNode* n = Allocate(g, op, nullptr, nullptr, tag);
    if (!n) return nullptr;
    n->value = value;
    n->kind4 = kind == kKindLoopOffset;
    const ULONG slot = SlotKind(kind) ? JitExprSlotIndex(g, value) : kJitSlotRows;
    if (slot < kJitSlotRows) {
        JitExprSlot* e = SlotEntry(g, slot);
        if (!e) return nullptr;
        e->current = n;
        if (op == kExLoad) {
            e->first_reader = n;
            // With no earlier write in the block, the load sees the value from before it, which is
            // what read_first reports.
            if (!e->last_writer) SetBit(g->read_first, slot);
        }
    } else if (kind == kKindPlain || kind == kKindIndex) {
        // Only the integer constants lie outside the slot tables.
        const uintptr_t lo = g->constants ? reinterpret_cast<uintptr_t>(JitIntConstantAddress(g->constants, 15)) : 0;
        // Accepts addresses from integer constant 15 up to the float constants, that end excluded.
        // Without a constant file both bounds are 0, so the value is refused.
        if (value < lo || value >= g->float_base) JitExprFail(g, kJitFailed);
        AddOther(g, value, n, kind);
    } else {
        AddOther(g, value, n, kind);
    }
    return n;
}

JitExprNode* JitExprNewNode(JitExprGraph* g, ULONG op, JitExprNode* left, JitExprNode* right, ULONG tag) {
    return Allocate(g, op, left, right, tag);
}

// Follows links to the node that really computes the value; null stays null.
JitExprNode* JitExprResolve(JitExprNode* n) {
    while (n && n->op == kExLink) n = n->left;
    return n;
}
JitExprNode* JitExprLeft(JitExprNode* n) { return JitExprResolve(n->left); }
JitExprNode* JitExprRight(JitExprNode* n) { return JitExprResolve(n->right); }

// Finds an existing node that computes the same value, so the builder need not make a second one.
// The index and the scan must agree on the newest match; a request for a >= b may be answered by
// an existing b <= a.
JitExprNode* JitExprFindNode(JitExprGraph* g, ULONG op, JitExprNode* a, JitExprNode* b) {
    a = JitExprResolve(a);
    b = JitExprResolve(b);
    const JitOperationInfo& info = kJitOperations[op];
    if (g->vn_slots) {
        // The newest of: the same operation on (a, b), on (b, a) when it
        // commutes, and the mirrored comparison on (b, a).
        if (!Indexed(op)) return nullptr;
        JitExprNode* best = VnFind(g, op, a, b);
        auto consider = [&](JitExprNode* n) {
            if (n && (!best || n->index > best->index)) best = n;
        };
        if (info.binary && info.commutative) consider(VnFind(g, op, b, a));
        for (ULONG m : {kExCmpGe, kExCmpLe, kExCmpGt, kExCmpLt})
            if (Mirror(op, m)) consider(VnFind(g, m, b, a));
        return best;
    }
    for (ULONG i = g->node_count; i-- > 0;) {
        JitExprNode* n = g->nodes[i];
        if (n->op != op && !Mirror(op, n->op)) continue;
        if (n->op == kExLoadAddr || n->op == kExGetRelAddr || n->op == kExLink) continue;
        JitExprNode* l = JitExprLeft(n);
        JitExprNode* r = n->right ? JitExprRight(n) : nullptr;
        if (n->op == op && l == a && r == b) return n;
        if (n->op == op && info.binary && info.commutative && l == b && r == a) return n;
        if (n->op != op && l == b && r == a) return n;
    }
    return nullptr;
}

// Negation is an XOR with the sign vector. The result tells which operand is that vector, 1 left
// or 2 right, so the other one is the value being negated.
ULONG JitExprNegationSide(JitExprGraph*, JitExprNode* n) {
    if (!n || n->op != kExXor) return 0;
    if (JitExprIsConstantVector(JitExprLeft(n), JitVector(kVecSign))) return 1;
    if (JitExprIsConstantVector(JitExprRight(n), JitVector(kVecSign))) return 2;
    return 0;
}

bool JitExprIsConstantVector(JitExprNode* n, uint64_t address) {
    return n && n->op == kExLoadAbs && n->value == address;
}

// Leaves the operation as it is, so the value is kept only if the operation commutes or the caller
// mirrors it too.
void JitExprSwapChildren(JitExprNode* n) {
    JitExprNode* t = n->left;
    n->left = n->right;
    n->right = t;
}

// Works in two passes. Records still marked needed are first translated into queued operations;
// then each operation looks up its operands, reuses an equal node or makes one, and binds its
// destination. Two identical multiplications end up as one node with two names, and an assignment
// adds a name without a node.
ULONG JitExprGraphBuild(JitExprGraph* g, JitDecodedArray* records) {
    for (ULONG i = 0; i < records->size && !g->status; ++i) {
        const JitDecodedInstruction& r = records->records[i];
        if (r.flags & kJitDecNotDecoded) continue;
        if (!r.needed) continue;
        JitTranslateInstruction(g, &r);
    }
    VnStart(g);
    for (ULONG i = 0; i < g->op_count && !g->status; ++i) {
        const JitExprOp& o = g->ops[i];
        JitExprNode* q = nullptr;
        JitExprNode* a = nullptr;
        JitExprNode* b = nullptr;
        if (o.src2_kind && o.op == kExLoadAddr) {
            bool created = false;
            a = Operand(g, o.src1, o.src1_kind, o.tag, &created);
            if (!a) break;
            if (created) a->extra = o.extra;
            // These nodes are not in the value-number index, so the selector and extra are
            // compared in a scan, newest first.
            for (ULONG k = g->node_count; k-- > 0;) {
                JitExprNode* n = g->nodes[k];
                if (n->op == kExLoadAddr && n->left == a && !n->right && n->value == o.src2 && n->extra == o.extra) {
                    q = n;
                    break;
                }
            }
        } else if (o.src2_kind && o.op == kExGetRelAddr) {
            a = Operand(g, o.src1, o.src1_kind, o.tag, nullptr);
            if (!a) break;
            for (ULONG k = g->node_count; k-- > 0;) {
                JitExprNode* n = g->nodes[k];
                if (n->op == kExGetRelAddr && n->left == a && !n->right && n->value == o.src2) {
                    q = n;
                    break;
                }
            }
        } else if (o.src2_kind) {
            a = Operand(g, o.src1, o.src1_kind, o.tag, nullptr);
            b = Operand(g, o.src2, o.src2_kind, o.tag, nullptr);
            if (!a || !b) break;
            q = JitExprFindNode(g, o.op, a, b);
        } else if (o.op == kExAssign) {
            q = Operand(g, o.src1, o.src1_kind, o.tag, nullptr);
            if (!q) break;
        } else {
            a = Operand(g, o.src1, o.src1_kind, o.tag, nullptr);
            if (!a) break;
            q = JitExprFindNode(g, o.op, a, nullptr);
        }
        if (!q) {
            const bool selects = o.op == kExLoadAddr || o.op == kExGetRelAddr;
            // A selector is a plain number, so it goes into value and not into the right operand.
            q = Allocate(g, o.op, a, selects ? nullptr : b, o.tag);
            if (!q) break;
            if (selects) q->value = o.src2;
            if (o.op == kExLoadAddr) q->extra = o.extra;
            // Lets the address load find its derived nodes: selector 3 is kept in wide[2].
            if (o.op == kExGetRelAddr && o.src2 >= 1 && o.src2 <= 4 && a->op == kExLoadAddr) a->wide[o.src2 - 1] = q;
            q->temporary = o.dst_kind == kKindTemp;
        }
        // Binding comes after the operand lookup, so x = x + y reads the old x.
        Bind(g, o.dst, o.dst_kind, q);
    }
    VnStop(g);
    return g->status;
}

bool JitExprAddRoot(JitExprGraph* g, JitExprNode* n) {
    for (ULONG i = 0; i < g->root_count; ++i)
        if (g->roots[i] == n) return true;
    if (!Grow(g->roots, g->root_count, g->root_cap, 64)) {
        JitExprFail(g, kJitOutOfMemory);
        return false;
    }
    // The newest root goes to the front.
    std::memmove(g->roots + 1, g->roots, sizeof(JitExprNode*) * g->root_count);
    g->roots[0] = n;
    ++g->root_count;
    return true;
}

// Closes the gap so the other roots keep their order; a node that is not a root is ignored.
void JitExprRemoveRoot(JitExprGraph* g, JitExprNode* n) {
    for (ULONG i = 0; i < g->root_count; ++i)
        if (g->roots[i] == n) {
            std::memmove(g->roots + i, g->roots + i + 1, sizeof(JitExprNode*) * (g->root_count - i - 1));
            --g->root_count;
            return;
        }
}

// Finds stored nodes and everything they depend on, and returns how many there are. State 0 is
// unvisited, 2 is visited but not reached from a stored node, 3 is live. Roots and states are
// reset first, so the pass can run again after the graph changes.
ULONG JitExprMarkLive(JitExprGraph* g) {
    g->root_count = 0;
    for (ULONG i = 0; i < g->node_count; ++i) g->nodes[i]->state = 0;
    JitNodeStack stack;
    if (!JitNodeStackInit(&stack)) {
        JitExprFail(g, kJitOutOfMemory);
        return 0;
    }
    ULONG live = 0;
    // Newest first, so a node's users are normally visited before it, and an operand of a live
    // node is already marked when its turn comes.
    for (ULONG i = g->node_count; i-- > 0;) {
        JitExprNode* n = g->nodes[i];
        if (n->state != 0) continue;
        n->state = 2;
        n->stored = uint8_t(StoredFlag(g, n));
        if (!n->stored) continue;
        JitExprAddRoot(g, n);
        n->state = 3;
        ++live;
        JitNodeStackPush(&stack, n);
        while (JitExprNode* v = JitNodeStackPop(&stack)) {
            for (JitExprNode* c : {v->left, v->right}) {
                if (!c || c->state == 3) continue;
                // A node in state 2 has had its stored flag computed already.
                if (c->state == 0) {
                    c->stored = uint8_t(StoredFlag(g, c));
                    if (c->stored) JitExprAddRoot(g, c);
                }
                c->state = 3;
                ++live;
                JitNodeStackPush(&stack, c);
            }
        }
        if (stack.overflow) break;
    }
    if (stack.overflow) JitExprFail(g, kJitFailed);
    JitNodeStackFree(&stack);
    return live;
}

// Meaningful only after JitExprMarkLive has filled the root list.
ULONG JitExprStoredCount(const JitExprGraph* g) { return g->root_count; }
// Both bitmaps belong to the graph and go away with it: this one marks slots the block writes, the
// next those it reads before writing.
const uint8_t* JitExprDefBits(const JitExprGraph* g) { return g->written; }
const uint8_t* JitExprUseBits(const JitExprGraph* g) { return g->read_first; }

// Clears the per-node working state of code generation, so a new attempt starts from the same
// graph. Operands, names, use counts and live marks stay.
void JitExprResetCodegen(JitExprGraph* g) {
    for (ULONG i = 0; i < g->node_count; ++i) {
        JitExprNode* n = g->nodes[i];
        n->reg_count = 0;
        n->last_use = 0;
        n->position = 0;
        n->spill = 0;
        n->deferred = nullptr;
        n->scheduled = 0;
        n->clobbered = 0;
    }
}
