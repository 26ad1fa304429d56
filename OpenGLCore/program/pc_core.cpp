// The program compiler's state, pools, symbol table and component parsers.
#include "OpenGLCore/program/pc_core.h"

#include <atomic>
#include <cstring>

#include "layer/core/mem_alloc.h"

namespace {

// Builds and tears down a program compiler and provides the storage and services its grammars work
// with. Creation allocates the pools, the symbol hash and a copy of the source text; parsing then
// runs the installed language, which can declare symbols and append instructions and operands
// through the functions here. Symbols, operands, instructions and strings live in pools owned by
// the compiler, so they are not freed singly but go with it, while the hash table uses a small
// separate heap. The first error recorded stays, and it has to be reported before the compiler is
// freed.
struct PoolShape {
    uint32_t flags;
    uint32_t first_exponent;
    uint32_t element_size;
};

// Row i becomes pool i when a compiler is created, so the rows must follow the order of the pool
// ids. The middle number is the exponent of the first block, which holds one element more than
// that power of two: 7 gives 129 elements.
constexpr PoolShape kPoolShapes[kPcPoolCount] = {
    {10, 0, 1},
    {6, 10, sizeof(PcBindingItem)},
    {6, 10, sizeof(PcBindingElement)},
    {6, 10, sizeof(PcSymbol)},
    {6, 10, sizeof(PcSourceOperand)},
    {6, 7, sizeof(PcDestOperand)},
    {6, 7, sizeof(PcInstruction)},
    {5, 10, sizeof(PcConstantSlot)},
    {5, 10, sizeof(void*)},
    {6, 0, 24},
    {6, 10, sizeof(PcBindingDesc)},
    {6, 10, sizeof(PcRelativeAddress)},
    {10, 0, 4},
    {5, 4, 4},
    {10, 0, 8},
    {22, 0, 4},
    {22, 0, 4},
    {5, 4, 4},
};

// The largest block a pool asks for: far above any program the limits
// accept, far below what a 32-bit size can hold.
constexpr uint32_t kMaxBlockExponent = 26;

// Set once by the grammars (and by tests); read by every compile.
std::atomic<const PcLanguage*> g_languages[2] = {nullptr, nullptr};

// Returns null on failure. Callers leave fields unset and take fresh hash slots as empty, so this
// code depends on blocks arriving filled with zeros.
void* LayerBlock(size_t size) {
    void* p = nullptr;
    if (HostAllocTagged(size, kTag3D, &p) != kLayerOk) return nullptr;
    return p;
}

// Header and data are allocated apart; if the data fails, the header is released and the pool is
// unchanged. Making the new block the pool's current one is left to the caller.
PcPoolBlock* NewBlock(const PcPool& pool, uint32_t exponent, PcPoolBlock* prev) {
    const uint64_t elements = (uint64_t(1) << exponent) + 1;
    const uint64_t bytes = elements * pool.element_size;
    auto* b = static_cast<PcPoolBlock*>(LayerBlock(sizeof(PcPoolBlock)));
    if (!b) return nullptr;
    b->base = static_cast<uint8_t*>(LayerBlock(bytes));
    if (!b->base) {
        HostFree(b);
        return nullptr;
    }
    // Marks the start of the last element, not the byte past the block. Exponent 4 with 4-byte
    // elements gives 17 elements in 68 bytes, and end is base + 64, which is why BlockBytes adds
    // one element back.
    b->end = b->base + bytes - pool.element_size;
    b->pos = b->base;
    b->exponent = exponent;
    b->prev = prev;
    return b;
}

// Goes from the newest block to the oldest, reading each link before its header is freed. Clearing
// the head leaves a second call nothing to do.
void FreePool(PcPool& pool) {
    for (PcPoolBlock* b = pool.block; b;) {
        PcPoolBlock* prev = b->prev;
        HostFree(b->base);
        HostFree(b);
        b = prev;
    }
    pool.block = nullptr;
}

size_t BlockBytes(const PcPoolBlock* b, const PcPool& pool) { return size_t(b->end - b->base) + pool.element_size; }

}  // namespace

// Other kinds are ignored. The table has two places indexed by distance from the vertex kind, so
// the fragment kind must be the next number. The release store pairs with the acquire load at
// compiler creation, which makes the language's contents visible along with its pointer.
void __glPcSetLanguage(uint32_t kind, const PcLanguage* language) {
    if (kind == kPcKindVertex || kind == kPcKindFragment) g_languages[kind - kPcKindVertex].store(language, std::memory_order_release);
}

// Later errors are dropped because the field no longer holds kPcNoError. Creation must therefore
// set the field to that value before any allocation can report an error.
void __glPcSetError(ProgramCompiler* pc, int32_t number) {
    if (pc && pc->scan.error == kPcNoError) pc->scan.error = number;
}

// Puts an 8-byte header before the caller's block and keeps the size in its first word. The limit
// leaves room for the header: the total is at most 0xFFFFFFF8 and still fits 32 bits.
void* __glPcHeapAlloc(size_t size) {
    if (size > 0xFFFFFFF0u) return nullptr;
    auto* p = static_cast<uint32_t*>(LayerBlock(size + 8));
    if (!p) return nullptr;
    p[0] = static_cast<uint32_t>(size);
    return p + 2;  // keeps the caller's block 8-byte aligned
}

// Steps back over the header, so it takes only null or pointers from __glPcHeapAlloc; a pool
// pointer has no such header.
void __glPcHeapFree(void* block) {
    if (block) HostFree(static_cast<uint32_t*>(block) - 2);
}

// Cuts the request from the newest block and opens a larger one when it does not fit; room left in
// older blocks is not searched. Only a full fixed pool records an error. The other null results
// leave the error state alone, so callers must handle null themselves.
void* __glPcAlloc(ProgramCompiler* pc, uint32_t pool_id, uint32_t count) {
    if (!pc || !pc->pools || pool_id >= kPcPoolCount) return nullptr;
    PcPool& pool = pc->pools->pools[pool_id];
    const bool variable = (pool.flags & kPoolVariable) != 0;
    // Pools that are not variable hand out one element whatever the count. The byte pool adds one
    // for a terminating NUL, so a request for 3 takes 4 bytes.
    uint64_t n = variable ? uint64_t(count) + (pool_id == kPoolBytes ? 1 : 0) : 1;
    if (n == 0) n = 1;
    const uint64_t bytes = n * pool.element_size;
    PcPoolBlock* b = pool.block;
    if (b && uint64_t(BlockBytes(b, pool)) - uint64_t(b->pos - b->base) >= bytes) {
        void* p = b->pos;
        b->pos += bytes;
        return p;
    }
    // A fixed pool gets a first block but no second.
    if (b && (pool.flags & kPoolFixed)) {
        __glPcSetError(pc, kPcErrFixedPool);
        return nullptr;
    }
    // A new block of the next size, large enough for the request (and for
    // the old contents of a contiguous pool).
    const uint64_t used = b ? uint64_t(b->pos - b->base) : 0;
    // A contiguous pool needs its old contents and the request together in the one new block;
    // other pools need room for the request alone.
    const uint64_t need = ((pool.flags & kPoolContiguous) ? used : 0) + bytes;
    uint32_t exponent = b ? b->exponent + 1 : pool.first_exponent;
    // Skips sizes that are too small. With 1-byte elements, a need of 100 passes exponent 6, which
    // holds 65, and settles on 7, which holds 129.
    while (((uint64_t(1) << exponent) + 1) * pool.element_size < need) {
        if (++exponent > kMaxBlockExponent) return nullptr;
    }
    // Catches the case where the step up from the last block already passed the limit and the loop
    // did not run.
    if (exponent > kMaxBlockExponent) return nullptr;
    PcPoolBlock* fresh = NewBlock(pool, exponent, b);
    if (!fresh) return nullptr;
    // Replaces the old block instead of chaining to it, and takes its link before freeing it.
    // Pointers into a contiguous pool die when it grows; the blocks of other pools stay put, so
    // their pointers last as long as the compiler.
    if ((pool.flags & kPoolContiguous) && b) {
        std::memcpy(fresh->base, b->base, size_t(used));
        fresh->pos = fresh->base + used;
        fresh->prev = b->prev;
        HostFree(b->base);
        HostFree(b);
    }
    pool.block = fresh;
    void* p = fresh->pos;
    fresh->pos += bytes;
    return p;
}

// Asks for the length without the NUL because the byte pool adds that byte, which is what makes
// the copy of len + 1 fit. The string must not be null.
char* __glPcCopyString(ProgramCompiler* pc, const char* s) {
    const size_t len = std::strlen(s);
    if (len > 0xFFFFFFFEu) return nullptr;
    auto* p = static_cast<char*>(__glPcAlloc(pc, kPoolBytes, static_cast<uint32_t>(len)));
    if (p) std::memcpy(p, s, len + 1);
    return p;
}

// ---- hash table ----

uint32_t __glPcHashName(const char* name, uint32_t log2_size) {
    // The result depends on log2_size as well as on the name, so it changes when the table grows,
    // and log2_size must be at least 3 for the shift. For 11, the name ab goes from 873 after the
    // a to 3 + 6984 + 882 = 7869, which the caller's mask of 2047 reduces to 1725.
    uint32_t h = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p)
        h = ((h + *p) >> (log2_size - 3)) + 8 * h + 9u * *p;
    return h;
}

namespace {

// Marks a removed slot: address 1 is neither null nor a string. It must not reach strcmp, so keys
// are tested for it first.
const char* const kRemovedKey = reinterpret_cast<const char*>(uintptr_t(1));

bool Live(const PcHashSlot& s) { return s.key && s.key != kRemovedKey; }

PcHashSlot* NewSlots(uint32_t count) {
    return static_cast<PcHashSlot*>(__glPcHeapAlloc(size_t(count) * sizeof(PcHashSlot)));
}

// The slot holding `name`, or the empty slot where it would go. A removed
// slot does not end the search (the name may lie beyond it); the first one
// seen is where an insert reuses room.
PcHashSlot* Probe(PcHashTable* t, const char* name, PcHashSlot** reuse) {
    // Walks forward from the hashed slot, wrapping through the mask, and visits no slot twice, so
    // it ends even when none is empty. The out pointer is written only if the name is absent, and
    // is null if live keys fill the whole table.
    ++t->lookups;
    uint32_t i = __glPcHashName(name, t->log2_size) & t->mask;
    PcHashSlot* removed = nullptr;
    for (uint32_t step = 0; step < t->slot_count; ++step, i = (i + 1) & t->mask) {
        ++t->probes;
        PcHashSlot* s = &t->slots[i];
        if (!s->key) {
            if (reuse) *reuse = removed ? removed : s;
            return nullptr;
        }
        if (s->key == kRemovedKey) {
            if (!removed) removed = s;
            continue;
        }
        if (std::strcmp(s->key, name) == 0) return s;
    }
    if (reuse) *reuse = removed;
    return nullptr;
}

// Doubles the table and enters the live slots again, which drops the removed ones. The new array
// is allocated first, so a failure returns -1 with the table as it was.
int Grow(PcHashTable* t) {
    const uint32_t count = t->slot_count * 2;
    PcHashSlot* slots = NewSlots(count);
    if (!slots) return -1;
    PcHashSlot* old = t->slots;
    const uint32_t old_count = t->slot_count;
    // The size fields must all change before the entries go back in, since Probe reads them. From
    // the first size, 2048 slots become 4096, the exponent 11 becomes 12, the mask 2047 becomes
    // 4095 and the limit 1024 becomes 2048.
    t->slots = slots;
    t->slot_count = count;
    t->slots_end = slots + count;
    t->log2_size += 1;
    t->mask = 2 * t->mask + 1;
    t->load_limit *= 2;
    for (uint32_t i = 0; i < old_count; ++i) {
        if (!Live(old[i])) continue;
        PcHashSlot* at = nullptr;
        Probe(t, old[i].key, &at);
        *at = old[i];
    }
    __glPcHeapFree(old);
    return 0;
}

}  // namespace

PcHashTable* __glPcHashCreate(ProgramCompiler* owner) {
    auto* t = static_cast<PcHashTable*>(__glPcHeapAlloc(sizeof(PcHashTable)));
    if (!t) return nullptr;
    // These numbers must agree: 2048 is 2 to the power 11, the mask is one less, and the limit
    // keeps live entries to half the slots.
    t->log2_size = 11;
    t->slot_count = 2048;
    t->mask = 2047;
    t->load_limit = 1024;
    t->owner = owner;
    t->slots = NewSlots(t->slot_count);
    if (!t->slots) {
        __glPcHeapFree(t);
        return nullptr;
    }
    t->slots_end = t->slots + t->slot_count;
    return t;
}

// Frees the slots and the table but not the keys or values, which the table does not own.
void __glPcHashDestroy(PcHashTable* t) {
    if (!t) return;
    __glPcHeapFree(t->slots);
    __glPcHeapFree(t);
}

// The slot returned is good only until the table grows, because growth moves the entries to a new
// array.
PcHashSlot* __glPcHashProbe(PcHashTable* t, const char* name) { return t && name ? Probe(t, name, nullptr) : nullptr; }

// Keeps the key pointer without copying it, so the string must outlive the table. A name already
// present gets the new value and keeps its old key, and the entry count does not change.
int __glPcHashInsert(PcHashTable* t, const char* key, void* value) {
    if (!t || !key) return -1;
    ++t->inserts;
    if (PcHashSlot* s = Probe(t, key, nullptr)) {
        s->value = value;
        return 0;
    }
    // With 1024 entries in the first table, the next new name doubles it before being stored. The
    // place is searched for afterwards because growth moves the slots.
    if (t->entries >= t->load_limit && Grow(t) != 0) return -1;  // "no room"
    PcHashSlot* at = nullptr;
    Probe(t, key, &at);
    if (!at) return -1;
    at->key = key;
    at->value = value;
    ++t->entries;
    return 0;
}

// The slot is marked, not emptied: a search stops at the first empty slot, so names stored beyond
// this one would be lost. An unknown name is ignored.
void __glPcHashRemove(PcHashTable* t, const char* name) {
    PcHashSlot* s = __glPcHashProbe(t, name);
    if (!s) return;
    s->key = kRemovedKey;
    s->value = nullptr;
    --t->entries;
}

// ---- symbols ----

PcSymbol* __glPcDeclareSymbol(ProgramCompiler* pc, const char* name) {
    if (!pc || !name) return nullptr;
    // The hash keeps the pointer it is given, so the name is copied into storage that lives as
    // long as the symbol.
    char* copy = __glPcCopyString(pc, name);
    auto* s = static_cast<PcSymbol*>(__glPcAlloc(pc, kPoolSymbols));
    if (!copy || !s) return nullptr;
    s->name = copy;
    s->reg = -1;
    // The symbol joins the list only once the hash accepts it. A repeated name is not refused: the
    // hash then finds the new symbol while the old one stays in the list.
    if (__glPcHashInsert(pc->symbols.hash, copy, s) != 0) return nullptr;
    s->prev = pc->symbols.last;
    if (pc->symbols.last)
        pc->symbols.last->next = s;
    else
        pc->symbols.first = s;
    pc->symbols.last = s;
    return s;
}

PcSymbol* __glPcFindSymbol(ProgramCompiler* pc, const char* name) {
    PcHashSlot* s = pc ? __glPcHashProbe(pc->symbols.hash, name) : nullptr;
    return s ? static_cast<PcSymbol*>(s->value) : nullptr;
}

PcSymbol* __glPcFindOrDeclareSymbol(ProgramCompiler* pc, const char* name) {
    PcSymbol* s = __glPcFindSymbol(pc, name);
    return s ? s : __glPcDeclareSymbol(pc, name);
}

uintptr_t __glPcGetSymbolField(const PcSymbol* s, uint32_t field) {
    if (!s) return 0;
    switch (field) {
    case kSymKind: return s->kind;
    case kSymRegFile: return s->reg_file;
    // Widened with its sign, so -1 comes back as all ones and converts back to -1.
    case kSymRegister: return static_cast<uintptr_t>(static_cast<intptr_t>(s->reg));
    case kSymBindingList: return s->binding_list;
    case kSymElementCount: return s->element_count;
    case kSymAlias: return reinterpret_cast<uintptr_t>(s->alias);
    case kSymBinding: return reinterpret_cast<uintptr_t>(s->binding);
    default: return 0;
    }
}

int __glPcSetSymbolField(ProgramCompiler* pc, PcSymbol* s, uint32_t field, uintptr_t value) {
    if (!s) return -1;
    switch (field) {
    case kSymKind:
        s->kind = static_cast<uint32_t>(value);
        // A fragment symbol gets its counters the first time it takes one of these two kinds;
        // setting the kind again keeps them. If the pool has no memory, the call returns -1 with
        // the kind already changed.
        if (pc && pc->kind == kPcKindFragment && (s->kind == 8 || s->kind == 128) && !s->use_counters) {
            s->use_counters = static_cast<int32_t*>(__glPcAlloc(pc, kPoolUseCounters, 1));
            if (!s->use_counters) return -1;
            s->use_counters[0] = -1;
        }
        return 0;
    case kSymRegFile: s->reg_file = static_cast<uint32_t>(value); return 0;
    case kSymRegister: s->reg = static_cast<int32_t>(static_cast<intptr_t>(value)); return 0;
    case kSymBindingList: s->binding_list = static_cast<uint32_t>(value); return 0;
    case kSymElementCount: s->element_count = static_cast<uint32_t>(value); return 0;
    case kSymAlias: s->alias = reinterpret_cast<PcSymbol*>(value); return 0;
    case kSymBinding: s->binding = reinterpret_cast<void*>(value); return 0;
    case kSymUseElement: {
        // Counts one use of element `value`; elements past the counters are
        // not counted (the grammar has refused the index already).
        const uint32_t n = s->use_counters ? (s->element_count ? s->element_count : 1) : 0;
        if (value < n) ++s->use_counters[2 * value + 1];
        return 0;
    }
    default: return -1;
    }
}

// ---- instructions and operands ----

PcInstruction* __glPcNewInstruction(ProgramCompiler* pc, uint32_t opcode) {
    // A null compiler is caught here, since the allocator returns null for it before pc is read
    // below.
    auto* in = static_cast<PcInstruction*>(__glPcAlloc(pc, kPoolInstructions));
    if (!in) return nullptr;
    in->kind = pc->kind;
    in->opcode = opcode;
    if (opcode == 104) pc->stats.has_swz = 1;
    in->prev = pc->instructions.last;
    if (pc->instructions.last)
        pc->instructions.last->next = in;
    else
        pc->instructions.first = in;
    pc->instructions.last = in;
    return in;
}

PcInstruction* __glPcInsertInstruction(ProgramCompiler* pc, uint32_t kind, uint32_t opcode, PcInstruction* before) {
    // With no successor the instruction is appended, and the kind given by the append is replaced
    // by the requested one.
    if (!before) {
        PcInstruction* in = __glPcNewInstruction(pc, opcode);
        if (in) in->kind = kind;
        return in;
    }
    auto* in = static_cast<PcInstruction*>(__glPcAlloc(pc, kPoolInstructions));
    if (!in) return nullptr;
    in->kind = kind;
    in->opcode = opcode;
    if (opcode == 104) pc->stats.has_swz = 1;
    // The new node takes its links first, because the instruction ahead is still reached through
    // before->prev, which is changed last.
    in->next = before;
    in->prev = before->prev;
    if (before->prev)
        before->prev->next = in;
    else
        pc->instructions.first = in;
    before->prev = in;
    return in;
}

// Returns -1 and changes nothing for a null instruction, an unknown code or more than four
// sources. The value is a pointer for the operand fields and a number for the others, where the
// control and texture fields keep only the low 8 bits.
int __glPcSetInstructionField(PcInstruction* in, uint32_t code, uintptr_t v) {
    if (!in) return -1;
    const auto w = static_cast<uint32_t>(v);
    switch (code) {
    case kFieldOpcode: in->opcode = w; return 0;
    case kFieldModifier: in->result_modifier = w; return 0;
    case kFieldControl: in->control = w & 0xFF; return 0;
    case kFieldTexUnit: in->tex_unit = static_cast<uint8_t>(w); return 0;
    case kFieldTexTarget: in->tex_target = static_cast<uint8_t>(w); return 0;
    case kFieldSourceCount:
        if (w > 4) return -1;
        in->source_count = w;
        return 0;
    // Ignores the value: the flag can be set through here but not cleared.
    case kFieldFlag: in->flag = 1; return 0;
    case kFieldDest: in->dest = reinterpret_cast<PcDestOperand*>(v); return 0;
    default:
        // Four consecutive codes select src[0] to src[3]. The source count is a separate field and
        // is not adjusted.
        if (code >= kFieldSource1 && code < kFieldSource1 + 4) {
            in->src[code - kFieldSource1] = reinterpret_cast<PcSourceOperand*>(v);
            return 0;
        }
        return -1;
    }
}

uintptr_t __glPcGetInstructionField(const PcInstruction* in, uint32_t code) {
    if (!in) return 0;
    switch (code) {
    case kFieldOpcode: return in->opcode;
    case kFieldModifier: return in->result_modifier;
    case kFieldControl: return in->control;
    case kFieldTexUnit: return in->tex_unit;
    case kFieldTexTarget: return in->tex_target;
    case kFieldSourceCount: return in->source_count;
    case kFieldFlag: return in->flag;
    case kFieldDest: return reinterpret_cast<uintptr_t>(in->dest);
    default:
        if (code >= kFieldSource1 && code < kFieldSource1 + 4) return reinterpret_cast<uintptr_t>(in->src[code - kFieldSource1]);
        return 0;
    }
}

// The symbol can be read back but not set here: it is fixed when the operand is made, which is
// also where its use is counted.
int __glPcSetOperandField(PcSourceOperand* op, uint32_t code, uintptr_t v) {
    if (!op) return -1;
    switch (code) {
    case kFieldSwizzle: op->swizzle = static_cast<uint32_t>(v); return 0;
    case kFieldNegate: op->negate = static_cast<uint32_t>(v); return 0;
    case kFieldWord: op->word = static_cast<uint32_t>(v); return 0;
    case kFieldRelative: op->relative = reinterpret_cast<PcRelativeAddress*>(v); return 0;
    default: return -1;
    }
}

uintptr_t __glPcGetOperandField(const PcSourceOperand* op, uint32_t code) {
    if (!op) return 0;
    switch (code) {
    case kFieldSwizzle: return op->swizzle;
    case kFieldNegate: return op->negate;
    case kFieldWord: return op->word;
    case kFieldRelative: return reinterpret_cast<uintptr_t>(op->relative);
    case kFieldSymbol: return reinterpret_cast<uintptr_t>(op->symbol);
    default: return 0;
    }
}

int __glPcSetDestMask(PcDestOperand* op, uint32_t mask) {
    if (!op) return -1;
    op->mask = mask & 0xF;
    return 0;
}

PcRelativeAddress* __glPcNewRelativeAddress(ProgramCompiler* pc) {
    return static_cast<PcRelativeAddress*>(__glPcAlloc(pc, kPoolRelative));
}

int __glPcSetRelativeField(PcRelativeAddress* r, uint32_t code, uintptr_t v) {
    if (!r) return -1;
    if (code == kFieldAddress) {
        r->address = reinterpret_cast<PcSourceOperand*>(v);
        return 0;
    }
    if (code == kFieldOffset) {
        // The offset is signed and passes through intptr_t in both directions, so -4 reads back as
        // -4.
        r->offset = static_cast<int32_t>(static_cast<intptr_t>(v));
        return 0;
    }
    return -1;
}

uintptr_t __glPcGetRelativeField(const PcRelativeAddress* r, uint32_t code) {
    if (!r) return 0;
    if (code == kFieldAddress) return reinterpret_cast<uintptr_t>(r->address);
    if (code == kFieldOffset) return static_cast<uintptr_t>(static_cast<intptr_t>(r->offset));
    return 0;
}

namespace {

// Fragment programs: the symbol an ALIAS chain ends on, with one use of the
// element counted.
PcSymbol* CountUse(ProgramCompiler* pc, PcSymbol* s, int32_t element) {
    // Vertex programs keep the symbol as given. The step limit ends a chain of aliases that loops.
    // A negative element still follows the chain but counts nothing.
    if (pc->kind != kPcKindFragment) return s;
    for (int guard = 0; s && s->kind == 32 && s->alias && guard < 4096; ++guard) s = s->alias;
    if (s && element >= 0) __glPcSetSymbolField(pc, s, kSymUseElement, uintptr_t(element));
    return s;
}

}  // namespace

PcSourceOperand* __glPcNewSourceOperand(ProgramCompiler* pc, PcSymbol* symbol, int32_t element) {
    auto* o = static_cast<PcSourceOperand*>(__glPcAlloc(pc, kPoolSources));
    if (!o) return nullptr;
    // Runs after the allocation, so a failed operand counts no use. In a fragment program the
    // operand then refers to the symbol behind an alias, not to the alias.
    PcSymbol* s = CountUse(pc, symbol, element);
    if (s && s->kind == 8 && pc->stats.operand_flag) s->flags |= 1;
    o->symbol = s;
    o->element = element;
    o->swizzle = kPcIdentitySwizzle;
    return o;
}

PcDestOperand* __glPcNewDestOperand(ProgramCompiler* pc, PcSymbol* symbol, int32_t element) {
    auto* o = static_cast<PcDestOperand*>(__glPcAlloc(pc, kPoolDests));
    if (!o) return nullptr;
    o->symbol = CountUse(pc, symbol, element);
    o->element = element;
    // The operand covers all four components until __glPcSetDestMask narrows it.
    o->mask = 0xF;
    return o;
}

// ---- components ----

namespace {

// The colour letters give the same numbers as the position letters, so g and y are both 1.
int Selector(char c) {
    switch (c) {
    case 'x': case 'r': return 0;
    case 'y': case 'g': return 1;
    case 'z': case 'b': return 2;
    case 'w': case 'a': return 3;
    default: return -1;
    }
}

}  // namespace

// Sets one bit for each letter, so xz gives 1 + 4 = 5. Returns 0 for null, empty or bad text and
// then leaves the result unwritten.
int __glPcParseWriteMask(const char* text, uint32_t* mask) {
    if (!text || !*text) return 0;
    uint32_t m = 0;
    for (const char* p = text; *p; ++p) {
        const int sel = Selector(*p);
        if (sel < 0) return 0;
        const uint32_t bit = 1u << sel;
        // The mask is less than twice its highest bit, so one comparison refuses both a repeat and
        // a step back: in zx, the 1 of x is not above 4.
        if (bit <= m) return 0;  // each letter above every earlier one
        m |= bit;
    }
    if (mask) *mask = m;
    return 1;
}

// Packs one selector per byte with the first letter lowest: wzyx gives 0x00010203, and a single w
// is repeated to 0x03030303. Other lengths, such as xyz, are refused.
int __glPcParseSwizzle(const char* text, uint32_t* swizzle) {
    if (!text) return 0;
    const size_t n = std::strlen(text);
    if (n != 1 && n != 4) return 0;
    uint32_t s = 0;
    for (size_t i = 0; i < 4; ++i) {
        const int sel = Selector(text[n == 1 ? 0 : i]);
        if (sel < 0) return 0;
        s |= uint32_t(sel) << (8 * i);
    }
    if (swizzle) *swizzle = s;
    return 1;
}

int __glPcParseComponent(const char* text, uint32_t* component) {
    if (!text || !text[0] || text[1]) return 0;
    const int sel = Selector(text[0]);
    if (sel < 0) return 0;
    if (component) *component = uint32_t(sel);
    return 1;
}

// ---- construction and teardown ----

namespace {

// Texts longer than this are refused: far above what the limits of either
// language let a program hold, and small enough that every size below stays
// in 32 bits.
constexpr uint32_t kMaxTextBytes = 1u << 24;

}  // namespace

// Returns null for a bad kind, missing or overlong text, or lack of memory. Failures after the
// first allocation go through __glPcFreeCompiler, which accepts a partly built compiler.
ProgramCompiler* __glPcCreateCompiler(uint32_t kind, const ProgramCompileRequest* request) {
    if ((kind != kPcKindVertex && kind != kPcKindFragment) || !request || !request->text) return nullptr;
    if (request->text_length > kMaxTextBytes) return nullptr;
    auto* pc = static_cast<ProgramCompiler*>(LayerBlock(sizeof(ProgramCompiler)));
    if (!pc) return nullptr;
    pc->kind = kind;
    pc->scan.error = kPcNoError;
    pc->pools = static_cast<PcPoolSet*>(LayerBlock(sizeof(PcPoolSet)));
    if (!pc->pools) {
        __glPcFreeCompiler(pc);
        return nullptr;
    }
    // The shapes must be in place before the first allocation below, since a pool gets its first
    // block only when something is requested from it.
    for (uint32_t i = 0; i < kPcPoolCount; ++i) {
        pc->pools->pools[i].flags = kPoolShapes[i].flags;
        pc->pools->pools[i].first_exponent = kPoolShapes[i].first_exponent;
        pc->pools->pools[i].element_size = kPoolShapes[i].element_size;
    }
    pc->symbols.hash = __glPcHashCreate(pc);
    pc->scan.token_text = static_cast<char*>(__glPcAlloc(pc, kPoolBytes, kPcTokenTextBytes - 1));
    // The text with CR, LF and NUL appended; bytes after an embedded NUL
    // are kept, the scanners read by length.
    const uint32_t len = request->text_length;
    // The byte pool adds one more, giving len + 3: a 10-byte text takes 13 bytes, and the scan
    // length counts the three appended ones.
    pc->scan.text = static_cast<char*>(__glPcAlloc(pc, kPoolBytes, len + 2));
    if (!pc->symbols.hash || !pc->scan.token_text || !pc->scan.text) {
        __glPcFreeCompiler(pc);
        return nullptr;
    }
    std::memcpy(pc->scan.text, request->text, len);
    pc->scan.text[len] = '\r';
    pc->scan.text[len + 1] = '\n';
    pc->scan.text[len + 2] = '\0';
    pc->scan.length = len + 3;
    pc->scan.pos = 0;
    if (kind == kPcKindFragment) {
        pc->stats.tex_unit_map = static_cast<uint32_t*>(__glPcAlloc(pc, kPoolTexUnitMap));
        // The map is 16 entries of its fixed pool's first block.
        if (!pc->stats.tex_unit_map) {
            __glPcFreeCompiler(pc);
            return nullptr;
        }
        pc->stats.tex_unit_last = pc->stats.tex_unit_map + 15;
        for (uint32_t i = 0; i < 16; ++i) pc->stats.tex_unit_map[i] = 0xFFFFFFFFu;
    }
    // The functions are copied, so a language installed later affects only compilers created after
    // it. With none installed the compiler is still returned, but parsing it fails.
    const PcLanguage* lang = g_languages[kind - kPcKindVertex].load(std::memory_order_acquire);
    if (lang) {
        pc->scan.parse = lang->parse;
        pc->scan.restart = lang->restart;
    }
    return pc;
}

// Any non-zero parser result becomes 1. A compiler without a parser also gives 1, with no error
// number recorded.
int __glPcParse(ProgramCompiler* pc) {
    if (!pc || !pc->scan.parse) return 1;
    if (pc->scan.restart) pc->scan.restart(pc);
    return pc->scan.parse(pc) != 0 ? 1 : 0;
}

// Feeds the text in pieces and advances the position; 0 means the input is used up. A length of 13
// read 8 bytes at a time gives 8, then 5, then 0.
uint32_t __glPcReadInput(ProgramCompiler* pc, char* buffer, uint32_t n) {
    if (!pc || !buffer || pc->scan.pos >= pc->scan.length) return 0;
    const uint32_t left = pc->scan.length - pc->scan.pos;
    const uint32_t k = n < left ? n : left;
    std::memcpy(buffer, pc->scan.text + pc->scan.pos, k);
    pc->scan.pos += k;
    return k;
}

void __glPcFreeCompiler(ProgramCompiler* pc) {
    if (!pc) return;
    // The scanner block must come from __glPcHeapAlloc, as it is released through the matching
    // free.
    __glPcHeapFree(pc->scan.scanner);
    pc->scan.scanner = nullptr;
    __glPcHashDestroy(pc->symbols.hash);
    if (pc->pools) {
        // The result pools (constant slots, built-in declarations, the
        // texture-unit map) have been read into the request by now; no back
        // end keeps them, so they go with the rest.
        for (uint32_t i = 0; i < kPcPoolCount; ++i) FreePool(pc->pools->pools[i]);
        HostFree(pc->pools);
    }
    HostFree(pc);
}

// Given both arguments, fills in the request and returns 0 whether or not there was an error.
// Without one, the number is kPcNoError and the position -1.
int __glReportProgramError(ProgramCompiler* pc, ProgramCompileRequest* request) {
    if (!pc || !request) return 0;
    if (pc->scan.error != kPcNoError && request->error_text && request->error_buffer_size)
        __glPcFormatError(pc->scan.error, pc->scan.line, pc->scan.column, pc->scan.token_text, request->error_text,
                          request->error_buffer_size);
    request->error_number = pc->scan.error;
    // The byte offset of the error's line and column, inside the text.
    request->error_position = -1;
    if (pc->scan.error != kPcNoError && request->text) {
        uint32_t at = 0;
        for (int32_t line = 0; line < pc->scan.line && at < request->text_length; ++at)
            if (request->text[at] == '\n') ++line;
        const uint32_t column = pc->scan.column > 0 ? uint32_t(pc->scan.column) : 0;
        // Compares with the bytes left before adding, so a large column cannot overflow and the
        // position stops at the end of the text. In the same 5-byte text, column 9 gives 5.
        at = column < request->text_length - at ? at + column : request->text_length;
        request->error_position = int32_t(at);
    }
    return 0;
}
