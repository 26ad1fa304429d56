// Per-version parsers, preparation and walkers of the table-driven front
// end. Parsers read the private token copy, bounded by its byte size,
// into instruction nodes; preparation binds the used registers (and pairs
// co-issued ps_1_x / ps_1_4 instructions); walkers hand each node to its
// opcode-table handler, finish and flatten the records and write the
// resolved branch offsets.
#include <cmath>
#include <cstring>

#include "layer/core/mem_alloc.h"
#include "layer/shader/frontend/fe_front.h"

namespace {

// Bound used by Clamp: the largest finite float, so an infinite constant becomes a finite one.
constexpr float kFloatMax = 3.4028235e38f;

// The register type is split in a parameter token: bits 28 to 30 hold its low three bits and bits
// 11 and 12 its high two. A token 0xA0000800 gives 2 from the low part and 8 from the high part,
// so type 10.
ULONG TypeOf(ULONG t) { return ((t >> 28) & 7) | ((t >> 8) & 0x18); }
ULONG Op(ULONG t) { return t & 0xFFFF; }
// Counts the tokens that follow the instruction token, so code that skips by it must add one for
// the instruction itself.
ULONG LengthOf(ULONG t) { return (t >> 24) & 0xF; }

// A cursor over the state's token copy.
struct Reader {
    const ULONG* t;
    ULONG n;    // tokens
    ULONG pos;  // next token
    // Tells whether k tokens remain at pos. Testing pos against n first keeps the subtraction from
    // wrapping, and comparing k with the remainder avoids a sum that could overflow. With n = 10
    // and pos = 8, Has(2) holds and Has(3) does not.
    bool Has(ULONG k) const { return pos <= n && k <= n - pos; }
};

// The capacity is stored after the allocation succeeds, so ParseDef, which compares def_count with
// it, cannot index a table that was not made.
ULONG AllocDefs(ScFeCompileState* s, ULONG n) {
    void* p = nullptr;
    if (!ScFeAllocArray20(&p, n)) return 0;
    s->defs = static_cast<ScFeConstDef*>(p);
    s->def_capacity = n;
    return 1;
}

// Creates the integer table on first need and keeps an existing one. ps_3_0 calls it before
// parsing, ps_2_0 when the first matching DEFI turns up.
ULONG EnsureInts(ScFeCompileState* s) {
    if (s->ints) return 1;
    void* p = nullptr;
    if (!ScFeAllocArray20b(&p, kFeIntDefs)) return 0;
    s->ints = static_cast<ScFeIntDef*>(p);
    return 1;
}

ULONG EnsureBools(ScFeCompileState* s) {
    if (s->bools) return 1;
    void* p = nullptr;
    if (!ScFeAllocArray8(&p, kFeBoolDefs)) return 0;
    s->bools = static_cast<ScFeBoolDef*>(p);
    return 1;
}

// Copies the stream and sets up the reader after the version token.
ULONG Begin(const ScFeShaderDesc* d, ScFeCompileState* s, ULONG defs, Reader* r) {
    // The size is in bytes, and 8 is the least that holds the version token and one more. Bytes
    // after the last whole token are dropped: a size of 11 gives 2 tokens.
    if (!d || !s || !d->tokens || d->size < 8) return 0;
    const ULONG n = d->size / 4;
    if (!AllocDefs(s, defs)) return 0;
    void* p = nullptr;
    if (!ScFeAllocBytes(&p, n * 4)) return 0;
    ScFeCopy(p, d->tokens, size_t(n) * 4);
    s->tokens = static_cast<ULONG*>(p);
    s->token_bytes = n * 4;
    *r = {s->tokens, n, 1};
    return 1;
}

// Accepts type 2 alone. Checking bits 11 and 12 as well matters, because types 10, 18 and 26 share
// the same low three bits.
bool IsConstDst(ULONG t) { return ((t >> 28) & 7) == 2 && ((t >> 11) & 3) == 0; }

// Limits infinities to the finite range and leaves NaN as it is. The ps_2_0 and ps_3_0 parsers ask
// for this; the ps_1_x and ps_1_4 ones store the constants unchanged.
float Clamp(float v) {
    if (std::isnan(v)) return v;
    return v > kFloatMax ? kFloatMax : v < -kFloatMax ? -kFloatMax : v;
}

// DEF at the reader (instruction token at pos): 1 recorded, 0 refused.
ULONG ParseDef(Reader* r, ScFeCompileState* s, bool clamp) {
    // A DEF takes six tokens: the instruction, the destination and four floats. All must be
    // present before anything is recorded.
    if (!r->Has(6)) return 0;
    const ULONG dst = r->t[r->pos + 1];
    if (!IsConstDst(dst) || s->def_count >= s->def_capacity) return 0;
    ScFeConstDef& d = s->defs[s->def_count++];
    d.reg = dst & 0x7FF;
    // Copies the bit patterns of four tokens into four floats; a numeric conversion of the tokens
    // would give other values.
    std::memcpy(d.value, &r->t[r->pos + 2], 16);
    if (clamp)
        for (float& v : d.value) v = Clamp(v);
    r->pos += 6;
    return 1;
}

// DEFI / DEFB at the reader: 1 recorded or skipped, 0 refused.
ULONG ParseIntBoolDef(Reader* r, ScFeCompileState* s) {
    const ULONG op = Op(r->t[r->pos]);
    const ULONG len = op == kFeOpDefI ? 6 : 3;
    if (!r->Has(len)) return 0;
    const ULONG dst = r->t[r->pos + 1];
    const ULONG want = op == kFeOpDefI ? 7 : 14;
    if (TypeOf(dst) != want) {  // not recorded; the instruction is skipped by its length
        // The length field may carry pos beyond the stream here. The caller's loop then stops
        // without reading again and refuses the shader for lack of an end token.
        r->pos += 1 + LengthOf(r->t[r->pos]);
        return 1;
    }
    if (op == kFeOpDefI) {
        if (!EnsureInts(s) || s->int_count >= kFeIntDefs) return 0;
        ScFeIntDef& d = s->ints[s->int_count++];
        d.reg = dst & 0x7FF;
        for (ULONG i = 0; i < 4; ++i) {
            ULONG v = r->t[r->pos + 2 + i];
            // The most negative integer has no positive counterpart in 32 bits, so it is stored as
            // -2147483647. Negating a stored value therefore cannot overflow.
            if (v == 0x80000000u) v = 0x80000001u;
            d.value[i] = int32_t(v);
        }
    } else {
        if (!EnsureBools(s) || s->bool_count >= kFeBoolDefs) return 0;
        ScFeBoolDef& d = s->bools[s->bool_count++];
        d.reg = dst & 0x7FF;
        // Any nonzero token counts as true, so the table holds just 0 or 1.
        d.value = r->t[r->pos + 2] != 0;
    }
    r->pos += len;
    return 1;
}

ScFeInstNode* NewInst(ScFeCompileState* s) { return ScAppendInstNodes(s->insts, &s->next_id, 1); }

// Returns 0 at the end token, 1 after a skipped comment, 2 otherwise; -1 on
// a comment that passes the end of the stream.
int Comment(Reader* r) {
    const ULONG tok = r->t[r->pos];
    if (tok == kFeOpEnd) return 0;
    if (Op(tok) != kFeOpComment) return 2;
    const ULONG len = (tok >> 16) & 0x7FFF;
    if (!r->Has(1 + len)) return -1;
    r->pos += 1 + len;
    return 1;
}

// ps_1_x and ps_1_4 operands: 1 with the source count, -1 = skipped alone.
int Ps1Operands(ULONG op, bool ps14, ULONG* srcs) {
    switch (op) {
        case kFeOpMov: *srcs = 1; return 1;
        case kFeOpAdd: case kFeOpSub: case kFeOpMul: case kFeOpDp3: case kFeOpDp4: *srcs = 2; return 1;
        case kFeOpBem: *srcs = 2; return ps14 ? 1 : -1;
        case kFeOpMad: case kFeOpLrp: case kFeOpCnd: case kFeOpCmp: *srcs = 3; return 1;
        case kFeOpTexCoord: case kFeOpTex: *srcs = ps14 ? 1 : 0; return 1;
        case kFeOpTexKill: *srcs = 0; return 1;
        case kFeOpTexDepth: *srcs = 0; return ps14 ? 1 : -1;
        case 67: case 68: case 69: case 70: case 71: case 72: case 73: case 74: case 77: case 82: case 83:
        case 84: case 85: case 86:
            *srcs = 1;
            return ps14 ? -1 : 1;
        case 76: *srcs = 2; return ps14 ? -1 : 1;  // TEXM3x3SPEC
        default: return -1;
    }
}

// Shared parser of ps_1_x and ps_1_4, with room for eight DEF constants. Success comes from one
// place, the end token; a stream that runs out first is refused even if each instruction in it was
// read.
ULONG ParsePs1Family(const ScFeShaderDesc* d, ScFeCompileState* s, bool ps14) {
    Reader r;
    if (!Begin(d, s, 8, &r)) return 0;
    while (r.pos < r.n) {
        const int c = Comment(&r);
        if (c == 0) return 1;
        if (c < 0) return 0;
        if (c == 1) continue;
        const ULONG tok = r.t[r.pos];
        const ULONG op = Op(tok);
        if (op == kFeOpDef) {
            if (!ParseDef(&r, s, false)) return 0;
            continue;
        }
        ULONG srcs = 0;
        if (Ps1Operands(op, ps14, &srcs) < 0) {
            ++r.pos;
            continue;
        }
        // Checks the instruction token, the destination and the sources together before a node is
        // made, so a cut-off instruction does not leave a half-filled node in the list.
        if (!r.Has(2 + srcs)) return 0;
        ScFeInstNode* n = NewInst(s);
        if (!n) return 0;
        n->inst = tok;
        n->dst = r.t[r.pos + 1];
        // Bit 31 marks a parameter token, so the destination counts as 1 when that bit is set and
        // as 0 otherwise. Register marking and pairing ignore a destination whose count is 0.
        n->dst_count = n->dst >> 31;
        n->src_count = srcs;
        for (ULONG i = 0; i < srcs; ++i) n->src[i] = r.t[r.pos + 2 + i];
        r.pos += 2 + srcs;
    }
    return 0;  // no end token within the stream
}

// Operand shape of ps_2_0 / ps_3_0 opcodes: -1 when not listed.
int Ps2Shape(ULONG op, ULONG version, ULONG* srcs) {
    switch (op) {
        case 0: case 28: case 29: case 39: case 42: case 43: case 44: *srcs = 0; return 0;
        case 25: case 30: case 38: case 40: case 96: *srcs = 1; return 0;
        case 26: case 27: case 41: case 45: *srcs = 2; return 0;
        case 1: case 6: case 7: case 14: case 15: case 19: case 35: case 36: case 91: case 92: *srcs = 1; return 1;
        case kFeOpSinCos: *srcs = version < kFePs30 ? 3 : 1; return 1;
        case 2: case 3: case 5: case 8: case 9: case 10: case 11: case 20: case 21: case 22: case 23: case 24:
        case 32: case 33: case 66: case 94: case 95: *srcs = 2; return 1;
        case 4: case 18: case 88: case 90: *srcs = 3; return 1;
        case 65: *srcs = 0; return 1;
        case 93: *srcs = 4; return 1;
        default: return -1;
    }
}

// Whether ps_2_0 reads the opcode's operands (the rest is skipped).
bool Ps20Reads(ULONG op) {
    return (op >= 1 && op <= 11) || op == 14 || op == 15 || (op >= 18 && op <= 26) || op == 28 || op == 30 ||
           op == 32 || op == 33 || (op >= 35 && op <= 45) || op == 65 || op == 66 || op == 88 ||
           (op >= 90 && op <= 94) || op == 96;
}

// One instruction through the operand table: 1 read, 0 refused.
ULONG ParseInstOperands(Reader* r, ScFeCompileState* s, ULONG version, ULONG srcs, bool dst) {
    const ULONG tok = r->t[r->pos];
    const bool pred = (tok >> 28) & 1;
    const ULONG need = 1 + (dst ? 1 : 0) + (pred ? 1 : 0) + srcs;
    if (!r->Has(need)) return 0;
    ScFeInstNode* n = NewInst(s);
    if (!n) return 0;
    ULONG at = r->pos + 1;
    n->inst = tok;
    if (dst) {
        n->dst = r->t[at++];
        n->dst_count = 1;
    }
    if (pred) {
        n->pred = r->t[at++];
        n->predicated = 1;
    }
    // The largest count Ps2Shape gives is 4, which matches the limit of four sources that register
    // marking applies.
    for (ULONG i = 0; i < srcs; ++i) n->src[i] = r->t[at++];
    n->src_count = srcs;
    (void)version;
    r->pos = at;
    return 1;
}

// A length of 0 still moves the reader by one token, so the parse loop advances on each pass.
ULONG SkipByLength(Reader* r) {
    const ULONG len = LengthOf(r->t[r->pos]);
    if (!r->Has(1 + len)) return 0;
    r->pos += 1 + len;
    return 1;
}

// Shared parser of ps_2_0 and ps_3_0. Declarations and constant definitions go into tables on the
// state, other opcodes become nodes or are skipped by length, and as in the ps_1 parser only the
// end token gives success.
ULONG ParsePs2Family(const ScFeShaderDesc* d, ScFeCompileState* s, ULONG version) {
    const bool v3 = version == kFePs30;
    Reader r;
    if (!Begin(d, s, v3 ? 224 : 32, &r)) return 0;
    // ps_3_0 gets both tables even if the shader defines no integer or boolean constant; ps_2_0
    // makes them on demand.
    if (v3 && (!EnsureInts(s) || !EnsureBools(s))) return 0;
    while (r.pos < r.n) {
        const int c = Comment(&r);
        if (c == 0) return 1;
        if (c < 0) return 0;
        if (c == 1) continue;
        const ULONG tok = r.t[r.pos];
        const ULONG op = Op(tok);
        if (op == kFeOpDcl) {
            const ULONG len = LengthOf(tok);
            // ps_2_0 insists on exactly two tokens after DCL. ps_3_0 steps over other lengths
            // without recording them.
            if (!v3 && len != 2) return 0;
            if (!r.Has(1 + len)) return 0;
            if (v3 && len == 2) {
                // May be null: the declarations are then still stepped over but leave no record.
                // ScAllocPsV3Extra has to run before the parse for them to be kept.
                ScFeV3Extra* x = static_cast<ScFeV3Extra*>(s->extra);
                const ULONG first = r.t[r.pos + 1], reg = r.t[r.pos + 2];
                const ULONG type = TypeOf(reg), num = reg & 0x7FF;
                if (x && type == 1 && num < 10) {
                    // The first DCL token holds the usage in bits 0 to 3 and its index in bits 16
                    // to 19, and the register token holds the write mask in bits 16 to 19. A first
                    // token of 0x80020005 stores 5 and 2. A repeated declaration of the same
                    // register replaces the earlier one.
                    x->inputs[num] = {1, first & 0xF, (first >> 16) & 0xF, UCHAR((reg >> 16) & 0xF), {}};
                } else if (x && type == 10 && num < 16) {
                    x->samplers[num] = {1, (first >> 27) & 0xF};
                } else if (x && type == 17 && num <= 1) {
                    (num == 0 ? x->position : x->face) = 1;
                }
            }
            r.pos += 1 + len;
            continue;
        }
        if (op == kFeOpDef) {
            if (!ParseDef(&r, s, true)) return 0;
            continue;
        }
        if (op == kFeOpDefI || op == kFeOpDefB) {
            if (!ParseIntBoolDef(&r, s)) return 0;
            continue;
        }
        ULONG srcs = 0;
        const int dst = Ps2Shape(op, version, &srcs);
        if (dst < 0 || (!v3 && !Ps20Reads(op))) {
            if (!SkipByLength(&r)) return 0;
            continue;
        }
        if (!ParseInstOperands(&r, s, version, srcs, dst == 1)) return 0;
    }
    return 0;
}

// ---- preparation ----

ULONG MarkOne(ScFeRegFileSet* set, ULONG token) {
    const ULONG type = TypeOf(token), n = token & 0x7FF;
    ScFeUsedBits* b = type == 0 ? &set->used_temp : type == 3 ? &set->used_texture : nullptr;
    if (!b) return 0;
    if (!b->bits || n >= 32 * b->words) return 1;
    b->bits[n / 32] |= 1u << (n % 32);
    return 0;
}

bool SameReg(ULONG a, ULONG b) { return TypeOf(a) == TypeOf(b) && (a & 0x7FF) == (b & 0x7FF); }

// ---- walking ----

const ScOpcodeTableRow* RowOf(const ScOpcodeTableRow* table, ULONG op) {
    return op < kFeTableRows ? &table[op] : nullptr;
}

// An opcode beyond the table, or a row without a handler, yields 0, which makes the walkers refuse
// the whole shader.
ULONG RunHandler(const ScOpcodeTableRow* table, ScFeCompileState* s, ScFeInstNode* n, ScFrontEnd* fe) {
    const ScOpcodeTableRow* row = RowOf(table, Op(n->inst));
    if (!row || !row->handler) return 0;
    return row->handler(nullptr, s, n, fe);
}

// Finishes the records appended since the cursor and moves it to the last.
void FinishNew(ScFeCompileState* s) {
    ScFeEmitList* l = s->emits;
    ScFeEmitNode* n = l->cursor ? l->cursor->next : l->first;
    for (; n; n = n->next) ScFinalizeEmitRecord(n);
    l->cursor = l->last;
}

// Main loop for the versions below ps_3_0. Each round skips empty flow blocks, runs one
// instruction or one co-issued pair, then finishes the records this appended. The ps1x flag turns
// on pair handling and patch turns on the branch offsets.
ULONG WalkWith(ScFeCompileState* s, ScFrontEnd* fe, const ScOpcodeTableRow* table, bool ps1x, bool patch) {
    if (!s || !fe || !s->insts || !s->emits) return 0;
    ScFeInstNode* n = s->insts->first;
    while ((n = ScSkipEmptyFlow(n)) != nullptr) {
        ScFeInstNode* next = n->next;
        if (ps1x && (n->flags & 3) == kFePairFirst && n->next) {
            if (!ScExpandCoissue(s, fe, n)) return 0;
            // ScExpandCoissue has run both halves, so the walk continues after the second;
            // otherwise that half would be emitted twice.
            next = n->next->next;
        } else if (!RunHandler(table, s, n, fe)) {
            return 0;
        }
        FinishNew(s);
        n = next;
    }
    if (!ScFlattenEmitList(s)) return 0;
    // Has to follow the flattening, because the offsets are written into the flat array and not
    // into the list.
    if (patch) ScPatchFlowOffsets(s, fe);
    return 1;
}

}  // namespace

// Appends one zero-operand node at the tail and numbers it from next_id, or 0 if no counter is
// given. Counts other than 1 are refused. The next pointer is not set here although list walks
// stop at null, so this depends on ScFeAlloc returning zeroed memory.
ScFeInstNode* ScAppendInstNodes(ScFeInstList* list, ULONG* next_id, ULONG n) {
    if (!list || n != 1) return nullptr;
    void* p = nullptr;
    if (ScFeAlloc(sizeof(ScFeInstNode), kTagLayer, &p) != 0) return nullptr;
    ScFeInstNode* node = static_cast<ScFeInstNode*>(p);
    node->id = next_id ? (*next_id)++ : 0;
    node->prev = list->last;
    if (list->last) list->last->next = node;
    else list->first = node;
    list->last = node;
    ++list->count;
    return node;
}

ULONG ScParsePs1x(const ScFeShaderDesc* d, ScFeCompileState* s) { return ParsePs1Family(d, s, false); }
ULONG ScParsePs14(const ScFeShaderDesc* d, ScFeCompileState* s) { return ParsePs1Family(d, s, true); }
ULONG ScParsePs20(const ScFeShaderDesc* d, ScFeCompileState* s) { return ParsePs2Family(d, s, kFePs20); }
ULONG ScParsePsV3(const ScFeShaderDesc* d, ScFeCompileState* s) { return ParsePs2Family(d, s, kFePs30); }

// Collects the temp and texture registers named by all destinations and sources, then binds them
// to file entries. The walk depends on this, since handlers look registers up among the bound
// entries. Here 1 means failure, the reverse of the parsers, and the preparation functions below
// turn it round.
ULONG ScMarkUsedRegisters(ScFrontEnd* fe, ScFeCompileState* s) {
    if (!fe || !s || !s->insts) return 1;
    for (ScFeInstNode* n = s->insts->first; n; n = n->next) {
        if (n->dst_count && MarkOne(&fe->regs, n->dst) != 0) return 1;
        for (ULONG i = 0; i < n->src_count && i < 4; ++i)
            if (MarkOne(&fe->regs, n->src[i]) != 0) return 1;
    }
    return ScRegFileBindUsed(&fe->regs, nullptr) == 1 ? 1 : 0;
}

// Bit 30 of an instruction marks it as issued together with the one before it. Both halves must
// see register values from before the pair, but the walk emits them one after the other, so the
// dependencies found here decide the order ScExpandCoissue uses.
void ScPairCoissue(ScFeCompileState* s) {
    if (!s || !s->insts) return;
    for (ScFeInstNode* n = s->insts->first; n; n = n->next) {
        // Clears the pair role left in this node. The node gets kFePairFirst later, when its
        // successor is visited, so the clearing does not undo a mark made in this pass.
        n->flags &= ~3u;
        if (!((n->inst >> 30) & 1) || !n->prev) continue;
        ScFeInstNode* first = n->prev;
        // a has a bit for each source of the second half that reads the first's destination, and b
        // a bit for each source of the first that reads the second's destination.
        ULONG a = 0, b = 0;
        for (ULONG i = 0; i < n->src_count && i < 4; ++i)
            if (first->dst_count && SameReg(n->src[i], first->dst)) a |= 1u << i;
        for (ULONG i = 0; i < first->src_count && i < 4; ++i)
            if (n->dst_count && SameReg(first->src[i], n->dst)) b |= 1u << i;
        ULONG mode = 0, bits = 0;
        // With a first half that writes r0 from r1 and a second that writes r1 from r0, a and b
        // are both 1: neither order keeps the old values, so mode 2 asks for a temporary. If a
        // alone is set, mode 1 runs the second half first. If b alone is set, the written order
        // already works and the mode stays 0.
        if (a && b) mode = 2, bits = (b << kFeMaskBShift) | (a << kFeMaskAShift);
        else if (a) mode = 1, bits = a << kFeMaskAShift;
        const ULONG keep = ~((0x3Fu << kFePairModeShift) | (0xFu << kFeMaskBShift) | (0xFu << kFeMaskAShift));
        for (ScFeInstNode* x : {first, n}) x->flags = (x->flags & keep) | (mode << kFePairModeShift) | bits;
        first->flags = (first->flags & ~3u) | kFePairFirst;
    }
}

// Marks registers before pairing and turns the inverted result into 1 for success. ps_1_4 shares
// it, but its walk does not expand pairs and runs the nodes in list order.
ULONG ScPrepPs1x(ScFrontEnd* fe, ScFeCompileState* s) {
    if (ScMarkUsedRegisters(fe, s) == 1) return 0;
    ScPairCoissue(s);
    return 1;
}
ULONG ScPrepPs14(ScFrontEnd* fe, ScFeCompileState* s) { return ScPrepPs1x(fe, s); }
ULONG ScPrepPs20(ScFrontEnd* fe, ScFeCompileState* s) { return ScMarkUsedRegisters(fe, s) == 1 ? 0 : 1; }
ULONG ScPrepPsV3(ScFrontEnd* fe, ScFeCompileState* s) { return ScPrepPs20(fe, s); }

// Returns the first node that needs a handler, or null at the end of the list. It repeats, so
// several empty blocks in a row go at once. For LOOP, LOOP, ENDLOOP, ENDLOOP the outer LOOP is
// kept, because its neighbour is another LOOP; the inner pair is dropped when the walk reaches it.
ScFeInstNode* ScSkipEmptyFlow(ScFeInstNode* n) {
    while (n) {
        const ULONG op = Op(n->inst);
        const ULONG next = n->next ? Op(n->next->inst) : kFeOpEnd;
        if ((op == kFeOpLoop && next == kFeOpEndLoop) || (op == kFeOpRep && next == kFeOpEndRep)) {
            n = n->next->next;
            continue;
        }
        // An ELSE with nothing before ENDIF goes alone. An ELSE right after
        // the IF stays: dropping it would run its branch on the wrong side.
        if (op == kFeOpElse && next == kFeOpEndIf) {
            n = n->next;
            continue;
        }
        break;
    }
    return n;
}

// Emits both halves of a pair in an order that preserves the values each half should read. Mode 1
// runs the second half first and mode 0 keeps the written order. Mode 2 saves the first's
// destination in a temporary, runs the first, then runs the second with its affected sources
// reading the temporary.
ULONG ScExpandCoissue(ScFeCompileState* s, ScFrontEnd* fe, ScFeInstNode* first) {
    ScFeInstNode* second = first ? first->next : nullptr;
    if (!second) return 0;
    const ULONG mode = (first->flags >> kFePairModeShift) & 0x3F;
    if (mode == 1) return RunHandler(kFeTablePs1x, s, second, fe) && RunHandler(kFeTablePs1x, s, first, fe);
    if (mode != 2) return RunHandler(kFeTablePs1x, s, first, fe) && RunHandler(kFeTablePs1x, s, second, fe);
    ScFeRegRequest t = {kFeRegTemp, 0, 0xFFFFFFFFu, 0, 0, 0};
    if (ScRegFileAllocate(&fe->regs, &t) != 0) return 0;
    const ULONG index = t.ans_index;
    // The allocation answers with an entry index, but tokens name registers by number, so the
    // index is resolved to the number under which the entry is known.
    ScFeRegRequest res = {kFeRegTemp, index, 0, 0, 0, 0};
    // A refusal is remembered and not returned at once, because the temporary is already taken and
    // must still reach the release below.
    ULONG ok = ScRegFileResolve(&fe->regs, &res) == 0;
    const ULONG reg = res.ans_index & 0x7FF;
    // The first's destination, saved whole before the first overwrites it.
    ScFeInstNode mov = {};
    mov.inst = kFeOpMov;
    // Bit 31 marks a parameter token, the four mask bits write all components, and the zero type
    // bits select the temp file.
    mov.dst = 0x80000000u | (0xFu << 16) | reg;
    mov.dst_count = 1;
    // Builds a source token from the first's destination: its type and number bits are kept, and
    // 0xE4 is the identity swizzle, selecting components 0, 1, 2, 3 in that order.
    mov.src[0] = 0x80000000u | (first->dst & 0x70001800u) | (first->dst & 0x7FF) | (0xE4u << 16);
    mov.src_count = 1;
    mov.id = first->id;
    // Works on a copy so that the second node in the instruction list keeps its original sources.
    ScFeInstNode copy = *second;
    const ULONG a = (first->flags >> kFeMaskAShift) & 0xF;
    // For the sources recorded in the a mask, replaces the register type and number and leaves the
    // swizzle and modifier bits as the shader wrote them.
    for (ULONG i = 0; i < 4; ++i)
        if (a & (1u << i)) copy.src[i] = (copy.src[i] & ~0x70001FFFu) | reg;
    copy.next = copy.prev = nullptr;
    ok = ok && ScFeMov(nullptr, s, &mov, fe) && RunHandler(kFeTablePs1x, s, first, fe) &&
         RunHandler(kFeTablePs1x, s, &copy, fe);
    // Runs whether or not the emission succeeded, so the temporary does not stay in use for the
    // rest of the walk.
    ScFeRegRequest rel = {kFeRegTemp, index, 0, 0, 0, 0};
    if (ScRegFileRelease(&fe->regs, &rel) != 0) ok = 0;
    return ok;
}

// Rewrites a field of word 3 from the register selections in words 2, 1 and 0. A selection whose
// 3-bit file field is 3 has its 4-bit number copied to bits 24 to 27, and bit 22 is set. In word
// 1, file 3 with number 5 adds 0x05400000.
void ScFinalizeEmitRecord(ScFeEmitNode* n) {
    if (!n) return;
    ULONG* w = n->w;
    const bool alu = n->kind == 1;
    // Clears old contents first, since the number is later merged in by OR. Records of kind 1 lose
    // bits 22 to 31; the others lose bits 23 to 27 and keep bit 22 as it was.
    if (alu) w[3] &= ~(0x3FFu << 22);
    else w[3] &= ~(0x1Fu << 23);
    struct Slot {
        ULONG word, file_shift, num_shift;
    };
    // The order matters when several words select file 3: each match overwrites the number before
    // it, so word 0 wins over word 1, and word 1 over word 2.
    static const Slot kSlots[3] = {{2, 14, 8}, {1, 18, 12}, {0, 22, 16}};
    for (ULONG i = 0; i < 3; ++i) {
        // For kind 1 records whose bits 3 to 7 of word 3 equal 6, word 0 is not examined as a
        // register selection.
        if (alu && i == 2 && ((w[3] >> 3) & 0x1F) == 6) continue;
        const Slot& sl = kSlots[i];
        if (((w[sl.word] >> sl.file_shift) & 7) != 3) continue;
        w[3] = (w[3] & ~(0xFu << 24)) | (((w[sl.word] >> sl.num_shift) & 0xF) << 24) | (1u << 22);
    }
}

// Copies the linked records into one array of four words each, in list order, so the position in
// the list becomes the record index that flow patching uses. An empty list succeeds without
// allocating and leaves flat_count at 0.
ULONG ScFlattenEmitList(ScFeCompileState* s) {
    if (!s || !s->emits) return 0;
    const ULONG count = s->emits->count;
    // The fixup table is indexed by the same record number, so the count is checked before
    // anything is written to it.
    if (count > kFeMaxRecords) return 0;
    if (count) {
        void* p = nullptr;
        if (!ScFeAllocBytes(&p, count * 16)) return 0;
        s->flat = static_cast<ULONG*>(p);
    }
    ULONG i = 0;
    for (ScFeEmitNode* n = s->emits->first; n && i < count; n = n->next, ++i) {
        std::memcpy(&s->flat[4 * i], n->w, 16);
        s->fixup[i].kind = n->kind;
    }
    s->flat_count = i;
    return 1;
}

// Each flow node names a record by position and carries the offset to store. The flags in the
// fixup table choose the field: nine bits from bit 3 of word 1, nine bits from bit 7 of word 0, or
// both.
void ScPatchFlowOffsets(ScFeCompileState* s, ScFrontEnd* fe) {
    if (!s || !fe) return;
    ScFlowTracker* t = ScFlowTrackerShift(&fe->flow, nullptr);
    ScFlowNode* n = t->first;
    for (ULONG i = 0; i < t->count && n; ++i, n = n->next) {
        const ULONG p = n->position, c = n->offset;
        // Skips a node whose position lies outside the flat array or the fixup table; the
        // remaining nodes are still handled.
        if (p >= s->flat_count || p >= kFeMaxRecords) continue;
        ULONG* w = &s->flat[4 * p];
        if (s->fixup[p].word1_flag) w[1] = (w[1] & ~(0x1FFu << 3)) | ((c & 0x1FF) << 3);
        if (s->fixup[p].word0_flag) {
            // Records with 25 in bits 3 to 7 of word 3 take the offset less one. An offset of 20
            // is stored as 19, which is 0x980 once shifted into place.
            const ULONG v = ((w[3] >> 3) & 0x1F) == 25 ? c - 1 : c;
            w[0] = (w[0] & ~(0x1FFu << 7)) | ((v & 0x1FF) << 7);
        }
    }
}

ULONG ScWalkPs1x(ScFeCompileState* s, ScFrontEnd* fe) { return WalkWith(s, fe, kFeTablePs1x, true, false); }
ULONG ScWalkPs14(ScFeCompileState* s, ScFrontEnd* fe) { return WalkWith(s, fe, kFeTablePs14, false, false); }
ULONG ScWalkPs20(ScFeCompileState* s, ScFrontEnd* fe) { return WalkWith(s, fe, kFeTablePs20, false, true); }

// Separate from WalkWith because ps_3_0 releases registers between groups of texture instructions.
// Pairs do not occur in this path, and branch offsets are patched at the end as for ps_2_0.
ULONG ScWalkPsV3(ScFeCompileState* s, ScFrontEnd* fe) {
    if (!s || !fe || !s->insts || !s->emits) return 0;
    ULONG prev_kind = kFeKindNone;
    for (ScFeInstNode* n = ScSkipEmptyFlow(s->insts->first); n; n = ScSkipEmptyFlow(n->next)) {
        const ScOpcodeTableRow* row = RowOf(kFeTablePsV3, Op(n->inst));
        const ULONG kind = row ? ULONG(row->kind) : kFeKindNone;
        // True at the start of each run of texture instructions, including one that opens the
        // shader. Releasing here and not at each texture instruction lets the instructions of one
        // run hold their entries of file 11 together.
        if (kind == kFeKindTexture && prev_kind != kFeKindTexture) {
            ScFeRegRequest r = {kFeRegFile11, 0, 0, 0, 0, 0};
            if (ScRegFileReleaseFrom(&fe->regs, &r) != 0) return 0;
        }
        prev_kind = kind;
        if (!RunHandler(kFeTablePsV3, s, n, fe)) return 0;
        FinishNew(s);
    }
    if (!ScFlattenEmitList(s)) return 0;
    ScPatchFlowOffsets(s, fe);
    return 1;
}

ULONG ScAllocPs1Extra(ScFeCompileState* s) { return s && ScFeAllocBytes(&s->extra, 4); }
// Also used for the ps_3_0 data. The pointer is cleared after the free, so a second call finds
// nothing to release.
ULONG ScFreePs1Extra(ScFeCompileState* s) {
    if (s && s->extra) ScFeFree(s->extra);
    if (s) s->extra = nullptr;
    return 1;
}
ULONG ScAllocPsV3Extra(ScFeCompileState* s) { return s && ScFeAllocBytes(&s->extra, sizeof(ScFeV3Extra)); }
ULONG ScFreePsV3Extra(ScFeCompileState* s) { return ScFreePs1Extra(s); }
