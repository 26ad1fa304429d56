// Operand fields and record builders of the table-driven front end: D3D9
// registers mapped to operand kinds, source and destination fields, the
// ALU and texture record layouts, the output list and the flow fix-ups.
#include <cstring>

#include "layer/core/mem_alloc.h"
#include "layer/shader/frontend/fe_front.h"

namespace {

// Register tokens become small bit fields, and the fields are packed into four-word records that
// end on the compile state's output list. A mapper first resolves a token to a kind and a number,
// asking the front end's register files where a register is renamed; the kind then picks the
// select range inside the field. A record starts from a skeleton, which clears it, then takes its
// destination and sources, and is copied when appended. Flow bookkeeping is indexed by the list's
// current count, so a flow instruction is recorded before its own record is appended.
ULONG TypeOf(ULONG token) { return ((token >> 28) & 7) | ((token >> 8) & 0x18); }
ULONG NumOf(ULONG token) { return token & 0x7FF; }

bool KnownVersion(ULONG v) { return (v >= kFePs10 && v <= kFePs14) || v == kFePs20 || v == kFePs30; }
bool Ps1x(ULONG v) { return v >= kFePs10 && v <= kFePs13; }

// Source register select of a kind (11 bits), or -1 for the whole-field kinds.
ULONG SrcSelect(ULONG kind, ULONG n) {
    // Most kinds share four 64-entry windows that start at 0, 64, 128 and 192. A bias moves the
    // number to its slot in the window and the mask keeps it from spilling into the next one: kind
    // 2 with number 5 gives 64 + 1 = 65.
    switch (kind) {
        case 0: return n & 0x3F;
        case 1: return 64 + (n & 0x3F);
        case 2: return 64 + ((n - 4) & 0x3F);
        case 3: return 128 + (n & 0x3F);
        case 4: return 128 + ((n + 16) & 0x3F);
        case 5: return 128 + ((n - 32) & 0x3F);
        case 6: return 128 + ((n - 4) & 0x3F);
        case 7: return 128 + ((n - 3) & 0x3F);
        case 8: return n ? 0xBE : 0xBF;
        case 9:
        case 14: return 192 + (n & 0x3F);
        case 10: return 192 + ((n + 12) & 0x3F);
        case 11: return 192 + ((n + 13) & 0x3F);
        case 12: return 192 + ((n + 14) & 0x3F);
        case 13: return 192 + ((n - 32) & 0x3F);
        case 15: {
            // The number is read as nine-bit two's complement around 256: 5 gives 261, while 0x1FF
            // is -1 and gives 255. Numbers 0 to 255 land on 256 to 511.
            const LONG s = (n & 0x100) ? LONG(n & 0x1FF) - 512 : LONG(n & 0x1FF);
            return ULONG(256 + s) & 0x7FF;
        }
        default: return 0;
    }
}

// Destination selects are not source selects: kind 1 starts at 96 here but at 64 when read.
// ScFeDstField keeps only the low eight bits of the result.
ULONG DstSelect(ULONG kind, ULONG n) {
    switch (kind) {
        case 0: return n & 0x1F;
        case 1: return 96 + (n & 0x1F);
        case 2: return 64 + (n & 0x1F);
        case 3: return 32 + (n & 0x1F);
        case 4: return 32 + ((n - 16) & 0x1F);
        case 5: return (n + 2) & 0x1FF;
        case 6: return (n + 1) & 0x1FF;
        case 16: return (n + 4) & 0x1FF;
        case 17: return (n + 8) & 0x1FF;
        default: return 0;
    }
}

// Three bits a component with x highest, so xyzw (0, 1, 2, 3) gives 0x530. Values past 3 are used
// too: kFeConstOne holds 4 in all four places and kFeConstZero holds 5.
ULONG Selects(ULONG x, ULONG y, ULONG z, ULONG w) {
    return ((x & 7) << 13) | ((y & 7) << 10) | ((z & 7) << 7) | ((w & 7) << 4);
}

// Kind and number of a register; `dst` picks the destination column.
ULONG MapRegister(ULONG token, ScFeCompileState*, ScFrontEnd* fe, bool dst, ULONG* kind, ULONG* number) {
    if (!fe || !KnownVersion(fe->version)) return 0;
    const ULONG type = TypeOf(token);
    ULONG n = NumOf(token);
    ScFeRegRequest r = {kFeRegTemp, n, 0, 0, 0, 0};
    switch (type) {
        case 0:
            // Temporaries are renamed by the register file. Its calls report success as 0, the
            // reverse of this function, and leave the index in ans_index.
            if (ScRegFileUse(&fe->regs, &r) != 0) return 0;
            *kind = 1, n = r.ans_index;
            break;
        case 1: *kind = 9; break;
        case 2:
            // A register that has no place in the asked column still returns 1 and leaves kind and
            // number as they were, which is why the token functions below clear both first.
            if (dst) return 1;
            *kind = 15;
            break;
        case 3:
            // ps_1_0 to ps_1_3 can write texture registers, so these go through their own register
            // file and become kind 1. Otherwise they are inputs placed after the two colours: t0
            // becomes number 2 of kind 9, t3 number 5.
            if (Ps1x(fe->version)) {
                r.type = kFeRegTexture;
                if (ScRegFileUse(&fe->regs, &r) != 0) return 0;
                *kind = 1, n = r.ans_index;
            } else {
                *kind = 9, n += 2;
            }
            break;
        case 7: *kind = 4; break;
        case 8:
            if (!dst) return 1;
            *kind = 16;
            break;
        case 9:
            if (!dst) return 1;
            *kind = 17;
            break;
        case 10:
            if (dst) return 1;
            *kind = 22;
            break;
        case 14: *kind = 3; break;
        case 15:
            if (dst) return 1;
            *kind = 20;
            break;
        case 17:
            if (dst || n > 1) return 1;
            *kind = n == 0 ? 10 : 11;
            break;
        case 18:
            if (dst) return 1;
            *kind = 21;
            break;
        case 19: *kind = 6; break;
        default: return 1;
    }
    *number = n;
    return 1;
}

ULONG AppendNode(ULONG kind, const ScFeRecord* r, ScFeCompileState* s) {
    if (!s || !s->emits || !r) return 0;
    ScFeEmitList* l = s->emits;
    // The cap equals the length of the fixup array, so the index of an appended record always fits
    // there.
    if (l->count >= kFeMaxRecords) return 0;
    void* p = nullptr;
    if (ScFeAlloc(sizeof(ScFeEmitNode), kTagLayer, &p) != 0) return 0;
    ScFeEmitNode* n = static_cast<ScFeEmitNode*>(p);
    n->kind = kind;
    // The words are copied, so the caller's record can be a local and can be reused.
    std::memcpy(n->w, r->w, sizeof(n->w));
    n->prev = l->last;
    if (l->last) l->last->next = n;
    else l->first = n;
    l->last = n;
    ++l->count;
    return 1;
}

// Bits [lo, lo + width) of the record set to `v`.
void PutBits(ScFeRecord* r, ULONG lo, ULONG width, uint64_t v) {
    // Clears as well as sets, so packing a field again replaces it instead of merging. Going bit
    // by bit lets a field straddle words: the first ALU source, at bit 56, has 8 bits in w[1] and
    // 19 in w[2].
    for (ULONG i = 0; i < width; ++i) {
        const ULONG bit = lo + i, word = bit / 32, shift = bit % 32;
        if ((v >> i) & 1) r->w[word] |= 1u << shift;
        else r->w[word] &= ~(1u << shift);
    }
}

}  // namespace

uint64_t ScFeSrcField(ULONG kind, ULONG number, ULONG x, ULONG y, ULONG z, ULONG w, ULONG modifier) {
    // Kinds 20 and 21 take no selects or modifier; the number sits from bit 7. Number 3 of kind 20
    // gives 0x800180.
    if (kind == 20) return 0x800000 + ((number & 0x1FF) << 7);
    if (kind == 21) return 0x810000 + ((number & 0x1FF) << 7);
    // The modifier fills bits 0 to 3, the selects 4 to 15, the register 16 and up. Kind 1, number
    // 2, read as xyzw, is (66 << 16) | 0x530 = 0x420530.
    return (uint64_t(SrcSelect(kind, number)) << 16) | Selects(x, y, z, w) | (modifier & 0xF);
}

ULONG ScFeDstField(ULONG kind, ULONG number, ULONG mask) {
    return ((DstSelect(kind, number) << 4) | (mask & 0xF)) & 0xFFF;
}

uint64_t ScFeLabelField(ULONG n) { return ScFeSrcField(20, n, 0, 0, 0, 0, 0); }
uint64_t ScFeLabelFieldAlt(ULONG n) { return ScFeSrcField(21, n, 0, 0, 0, 0, 0); }

ULONG ScFeMapSrcRegister(ULONG token, ScFeCompileState* s, ScFrontEnd* fe, ULONG* kind, ULONG* number) {
    if (!MapRegister(token, s, fe, false, kind, number)) return 0;
    // A value of 1 here is D3D9 relative addressing. Kind 9 then becomes 23, which ScFeTexSrcField
    // encodes with its own base.
    if (((token >> 13) & 7) == 1 && *kind == 9) *kind = 23;
    return 1;
}

ULONG ScFeMapDstRegister(ULONG token, ScFeCompileState* s, ScFrontEnd* fe, ULONG* kind, ULONG* number) {
    return MapRegister(token, s, fe, true, kind, number);
}

LONG ScFeSrcModifierCode(ULONG m) {
    // Indexed by the D3D9 modifier. Bit 3 of a code is the negation, so x2 is 4 and its negated
    // form 12; complement (6) and not (13) share code 2.
    static const LONG kCodes[16] = {0, 8, 1, 9, 5, 13, 2, 4, 12, -1, -1, 7, 15, 2, -1, -1};
    return kCodes[m & 0xF];
}

ULONG ScFeSrcFromToken(ULONG token, ScFeCompileState* s, ScFrontEnd* fe, uint64_t* field) {
    ULONG kind = 0, number = 0;
    if (!field || !ScFeMapSrcRegister(token, s, fe, &kind, &number)) return 0;
    const ULONG x = (token >> 16) & 3, y = (token >> 18) & 3, z = (token >> 20) & 3, w = (token >> 22) & 3;
    const ULONG mod = (token >> 24) & 0xF;
    if (mod != 9 && mod != 10) {
        const LONG code = ScFeSrcModifierCode(mod);
        if (code < 0) return 0;  // 14 and 15 are not D3D9 modifiers
        *field = ScFeSrcField(kind, number, x, y, z, w, ULONG(code));
        return 1;
    }
    // DZ / DW: the source times the reciprocal of its z or w, through two
    // temporaries.
    ScFeRegRequest a = {kFeRegTemp, 0, 0, 0, 0, 0}, b = a;
    if (ScRegFileAllocate(&fe->regs, &a) != 0) return 0;
    if (ScRegFileAllocate(&fe->regs, &b) != 0) {
        // The first temporary goes back here, or a refused source would leave it occupied.
        ScFeRegRequest ra = {kFeRegTemp, a.ans_index, 0, 0, 0, 0};
        ScRegFileRelease(&fe->regs, &ra);
        return 0;
    }
    const ULONG c = mod == 9 ? 2 : 3;
    // The product is taken on all four components in order; the token's own swizzle is applied
    // only when the result is read from b.
    const uint64_t plain = ScFeSrcField(kind, number, 0, 1, 2, 3, 0);
    ScFeRecord rcp;
    ScFeAluSkeleton(&rcp, 10, 0, 0);
    ScFeSetAluDest(ScFeDstField(1, a.ans_index, 0xF), &rcp);
    // The divisor component, z (2) for DZ or w (3) for DW, fills all four selects, so a holds the
    // same reciprocal everywhere.
    const uint64_t rs[1] = {ScFeSrcField(kind, number, c, c, c, c, 0)};
    ScFePackAluSources(rs, 1, &rcp);
    ScFeRecord mul;
    ScFeAluSkeleton(&mul, 1, 0, 0);
    ScFeSetAluDest(ScFeDstField(1, b.ans_index, 0xF), &mul);
    // The zero constant in the third slot leaves just the product of the first two.
    const uint64_t ms[3] = {plain, ScFeSrcField(1, a.ans_index, 0, 1, 2, 3, 0), kFeConstZero};
    ScFePackAluSources(ms, 3, &mul);
    const ULONG ok = ScFeAppendAlu(&rcp, s) && ScFeAppendAlu(&mul, s);
    *field = ScFeSrcField(1, b.ans_index, x, y, z, w, 0);
    ScFeRegRequest ra = {kFeRegTemp, a.ans_index, 0, 0, 0, 0}, rb = {kFeRegTemp, b.ans_index, 0, 0, 0, 0};
    ScRegFileRelease(&fe->regs, &ra);
    ScRegFileRelease(&fe->regs, &rb);
    return ok;
}

ULONG ScFeDstFromToken(ULONG token, ScFeCompileState* s, ScFrontEnd* fe, ULONG* field) {
    ULONG kind = 0, number = 0;
    if (!field || !ScFeMapDstRegister(token, s, fe, &kind, &number)) return 0;
    *field = ScFeDstField(kind, number, (token >> 16) & 0xF);
    return 1;
}

ULONG ScFeTexRegFromToken(ULONG token, ScFeCompileState* s, ScFrontEnd* fe, ULONG* field) {
    ULONG kind = 0, number = 0;
    if (!field || !ScFeMapDstRegister(token, s, fe, &kind, &number)) return 0;
    // For kind 1 and numbers up to 31 the result equals ScFeDstField: number 2 with mask 0xF gives
    // 0x62F. Other kinds keep their mask with a zero register part.
    const ULONG mask = (token >> 16) & 0xF;
    *field = kind == 1 ? (((number << 4) & 0x1FF) | mask | 0x600) : mask;
    return 1;
}

uint64_t ScFeTexSrcField(ULONG kind, ULONG number, ULONG x, ULONG y, ULONG z, ULONG w, ULONG modifier) {
    switch (kind) {
        case 0:
        case 1:
        case 9:
        case 10:
        case 15: return ScFeSrcField(kind, number, x, y, z, w, modifier);
        // A sampler field runs past 32 bits: the number in bits 28 to 31, the swizzle byte in 32
        // to 39 (xyzw gives 0xE4). Only slot 1 of ScFePackTexOperands takes it apart this way.
        case 22: {
            const uint64_t extra = (x & 3) | ((y & 3) << 2) | ((z & 3) << 4) | ((w & 3) << 6);
            return (extra << 32) | (uint64_t(number & 0xF) << 28) | (modifier & 0xF);
        }
        case 23: return (uint64_t(0x4C0 + (number & 0x3F)) << 16) | Selects(x, y, z, w) | (modifier & 0xF);
        default: return Selects(x, y, z, w) | (modifier & 0xF);
    }
}

ULONG ScFeTexSrcFromToken(ULONG token, ScFeCompileState* s, ScFrontEnd* fe, uint64_t* field) {
    ULONG kind = 0, number = 0;
    if (!field || !ScFeMapSrcRegister(token, s, fe, &kind, &number)) return 0;
    *field = ScFeTexSrcField(kind, number, (token >> 16) & 3, (token >> 18) & 3, (token >> 20) & 3,
                             (token >> 22) & 3, 0);
    return 1;
}

// Clears the whole record, so it has to run before the destination, sources or flow bits are set.
void ScFeAluSkeleton(ScFeRecord* r, ULONG op, ULONG shift, ULONG saturate) {
    std::memset(r, 0, sizeof(*r));
    if (saturate) r->w[2] |= 0x80000000u;
    r->w[3] = (shift & 7) | ((op & 0x1F) << 3);
}

void ScFeAluFromInst(ScFeRecord* r, ULONG op, const ScFeInstNode* node) {
    const ULONG scale = (node->dst >> 24) & 0xF;
    // D3D9 stores the result scale as a signed power of two: 1 to 3 multiply by 2, 4 and 8, while
    // D to F divide by 8, 4 and 2. Other values leave the shift at 0.
    ULONG shift = 0;
    if (scale >= 1 && scale <= 3) shift = scale;
    else if (scale >= 0xD) shift = 0xD + 7 - scale;  // D, E, F -> 7, 6, 5
    const ULONG sat = op != 24 && ((node->dst >> 20) & 1);
    ScFeAluSkeleton(r, op, shift, sat);
    if (!node->predicated) return;
    ULONG mask = 0;
    // Only a swizzle that repeats one component, or the identity 0xE4, gives a mask: 0x55 repeats
    // y and gives 2.
    switch ((node->pred >> 16) & 0xFF) {
        case 0x00: mask = 1; break;
        case 0x55: mask = 2; break;
        case 0xAA: mask = 4; break;
        case 0xFF: mask = 8; break;
        case 0xE4: mask = 15; break;
        default: mask = 0;
    }
    r->w[3] |= mask << 9;
    // Modifier 13 is the D3D9 "not", so this bit inverts the predicate.
    if (((node->pred >> 24) & 0xF) == 13) r->w[3] |= 1u << 13;
}

// Touches bits 19 to 30 only; the saturate bit above and the first source below keep their values.
void ScFeSetAluDest(ULONG field, ScFeRecord* r) { r->w[2] = (r->w[2] & ~(0xFFFu << 19)) | ((field & 0xFFF) << 19); }
void ScFeSetTexDest(ULONG field, ScFeRecord* r) { ScFeSetAluDest(field, r); }

void ScFePackAluSources(const uint64_t* slots, ULONG count, ScFeRecord* r) {
    if (!slots || !r || count == 0) return;
    if (count > 3) count = 3;
    // The first source ends at bit 82, just under the destination. Register fields need 27 bits
    // but the other two slots are 28 wide, and ScFeSetFlowBits writes their top bits, so packing
    // them after that call clears those bits.
    PutBits(r, 56, 27, slots[0] & 0x7FFFFFF);
    if (count > 1) PutBits(r, 28, 28, slots[1] & 0xFFFFFFF);
    if (count > 2) PutBits(r, 0, 28, slots[2] & 0xFFFFFFF);
}

void ScFePackTexOperands(const uint64_t* slots, ULONG count, ScFeRecord* r) {
    if (!slots || !r || count == 0) return;
    if (count > 4) count = 4;
    // The shift drops the modifier nibble, which has no place in a texture record.
    PutBits(r, 60, 23, (slots[0] >> 4) & 0x7FFFFF);
    if (count > 1) {
        const uint64_t f = slots[1];
        PutBits(r, 96 + 14, 8, (f >> 32) & 0xFF);
        // The sampler number is stored twice, whole in the top four bits of w[3] and split in two:
        // sampler 5 sets bit 31 of w[2] to 1 and the low bits of w[3] to 2.
        PutBits(r, 96 + 28, 4, (f >> 28) & 0xF);
        PutBits(r, 64 + 31, 1, (f >> 28) & 1);
        PutBits(r, 96, 3, (f >> 29) & 7);
    }
    if (count > 2) PutBits(r, 32, 23, (slots[2] >> 4) & 0x7FFFFF);
    if (count > 3) PutBits(r, 4, 23, (slots[3] >> 4) & 0x7FFFFF);
}

void ScFeTexSkeleton(ScFeRecord* r, ULONG op) {
    std::memset(r, 0, sizeof(*r));
    r->w[3] = (op & 0x1F) << 3;
}

ULONG ScFeTexOpCode(ULONG k) { return k == 0 ? 26 : k == 1 ? 28 : k == 2 ? 27 : 0; }

ULONG ScFeAppendEmit(ULONG kind, const ScFeRecord* r, ScFeCompileState* s) { return AppendNode(kind, r, s); }
ULONG ScFeAppendAlu(const ScFeRecord* r, ScFeCompileState* s) { return AppendNode(1, r, s); }
ULONG ScFeAppendTex(const ScFeRecord* r, ScFeCompileState* s) { return AppendNode(0, r, s); }

uint64_t ScFeToggleNegate(uint64_t field) { return field ^ 8; }
// Replaces the whole modifier, so an earlier negation is lost; ScFeToggleNegate afterwards gives
// 15, the negated absolute.
uint64_t ScFeSetAbsolute(uint64_t field) { return (field & ~uint64_t(0xF)) | 7; }

void ScFeFlowKindBits(ULONG opcode, ULONG* word) {
    ULONG bits;
    switch (opcode) {
        case kFeOpCall:
        case kFeOpCallNz: bits = 1; break;
        case kFeOpIf:
        case kFeOpIfc: bits = 2; break;
        case kFeOpElse: bits = 4; break;
        case kFeOpBreak:
        case kFeOpBreakC:
        case kFeOpBreakP: bits = 8; break;
        default: return;
    }
    *word = (*word & ~0xFu) | bits;
}

ULONG ScFeRecordFlow(ULONG opcode, ULONG label, ScFeCompileState* s, ScFrontEnd* fe, ULONG word1_flag,
                     ULONG word0_flag) {
    if (!s || !s->emits || !fe) return 0;
    // This is the index the caller's next appended record will get, so the call has to come before
    // that append.
    const ULONG position = s->emits->count;
    if (position >= kFeMaxRecords) return 0;
    s->fixup[position].word1_flag = word1_flag;
    s->fixup[position].word0_flag = word0_flag;
    s->fixup[position].flow_opcode = opcode;
    const ScFlowRequest r = {opcode, position, label, 0};
    return ScFlowTrackerRecord(&fe->flow, &r);
}

void ScFeMarkFlowRecord(ScFeRecord* r) { r->w[3] |= 1u << 8; }

void ScFeSetFlowBits(ScFeRecord* r, ULONG a, ULONG b) {
    r->w[1] = (r->w[1] & ~(1u << 23)) | ((a & 1) << 23);
    r->w[0] = (r->w[0] & ~(1u << 27)) | ((b & 1) << 27);
}

ULONG ScFeFlowNeedsClose(ULONG opcode, const ScFeCompileState* s) {
    const ScFeEmitNode* last = s && s->emits ? s->emits->last : nullptr;
    if (!last) return 0;
    // A last node means the count is at least 1, so this cannot wrap.
    const ULONG pos = s->emits->count - 1;
    const bool bit23 = (last->w[1] >> 23) & 1;
    if (opcode == kFeOpEndLoop || opcode == kFeOpEndRep) {
        const bool call = pos < kFeMaxRecords && s->fixup[pos].flow_opcode == kFeOpCall;
        return (!call && !bit23) ? 0 : 1;
    }
    if (opcode == kFeOpEndIf) return bit23 ? 1 : 0;
    return 0;
}

ULONG ScFeCompareCode(ULONG c) {
    // Indexed by D3D9 comparison: gt, eq, ge, lt, ne, le. Each of the six codes has bit 5 set, so
    // a result of 0 can only mean an unknown comparison.
    static const ULONG kCodes[7] = {0, 32, 36, 34, 33, 37, 35};
    return c >= 1 && c <= 6 ? kCodes[c] : 0;
}
