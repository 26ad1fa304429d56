// Instruction decoder and liveness.
#include "layer/vscodegen/jit_decode.h"

#include <cstring>

namespace {

// Opcodes that get special treatment below have names; the length, source-count and range tables
// use plain numbers for the rest.
constexpr ULONG kOpNop = 0, kOpSub = 3, kOpRcp = 6, kOpRsq = 7, kOpDp3 = 8, kOpDp4 = 9, kOpExp = 14,
                kOpLog = 15, kOpLit = 16, kOpM4x4 = 20, kOpM4x3 = 21, kOpM3x4 = 22, kOpM3x3 = 23, kOpM3x2 = 24,
                kOpCrs = 33, kOpNrm = 36, kOpSincos = 37, kOpSetp = 94, kOpExpp = 78, kOpLogp = 79, kOpSwz = 104;
constexpr ULONG kOpComment = 0xFFFE, kOpEnd = 0xFFFF;

// These opcodes are known only while JitExtensionOpcodes() is on. With it off they have length 0
// before version 2.0 and belong to neither opcode set from 2.0 on, so JitDecodeInstruction fails
// on them in both cases.
bool Extension(ULONG op) {
    return JitExtensionOpcodes() && (op == 101 || op == 102 || op == 103 || op == 104 || op == 107);
}
bool InRange(ULONG v, ULONG lo, ULONG hi) { return v >= lo && v <= hi; }

// Opcodes the program handles itself (flow control, declarations, definitions).
bool KnownUndecoded(ULONG op) {
    // Such an instruction still gets a record, flagged kJitDecNotDecoded, and is stepped over by
    // its token length. An opcode in neither this set nor the decoded one fails the unit.
    return op == kOpNop || InRange(op, 25, 31) || InRange(op, 38, 43) || op == 47 || op == 48 || op == 81 ||
           InRange(op, 0xFFFD, 0xFFFF);
}

// These take one component of their first source. The decoder spreads that component over all four
// lanes, so liveness finds the same component whichever lanes are written.
bool ScalarSource(ULONG op) {
    return op == kOpRcp || op == kOpRsq || op == kOpExp || op == kOpLog || op == kOpExpp || op == kOpLogp ||
           op == kOpSincos;
}

struct LiveEntry {
    uint8_t type;
    uint16_t number;
    uint8_t mask;
};
// The banks JitRegisterAddress accepts, constants aside, come to 32 + 16 + 1 + 5 + 4 + 12 + 1 = 71
// registers, so 128 entries leave room to spare.
constexpr ULONG kLiveEntries = 128;

// Components that later instructions still want, one unordered entry per register. No entry has an
// empty mask: Add ignores one, and Remove drops an entry when its last bit clears.
struct LiveSet {
    LiveEntry e[kLiveEntries];
    ULONG count = 0;
    bool overflow = false;
    LiveEntry* Find(ULONG type, ULONG number) {
        for (ULONG i = 0; i < count; ++i)
            if (e[i].type == type && e[i].number == number) return &e[i];
        return nullptr;
    }
    void Add(ULONG type, ULONG number, ULONG mask) {
        if (!mask) return;
        // Constants are never written, so they need no entry.
        if (type == 2 || type == 7) return;
        if (LiveEntry* f = Find(type, number)) {
            f->mask = uint8_t(f->mask | mask);
            return;
        }
        if (count == kLiveEntries) {
            overflow = true;
            return;
        }
        e[count++] = {uint8_t(type), uint16_t(number), uint8_t(mask)};
    }
    // Dropping an entry moves the last one into its place, so a pointer from Find must not be used
    // after this call.
    void Remove(LiveEntry* f, ULONG mask) {
        f->mask = uint8_t(f->mask & ~mask);
        if (!f->mask) *f = e[--count];
    }
};

// A swizzle packs four 2-bit selectors, lowest bits for x. With 0x1B, lane 0 selects component 3
// and lane 3 selects component 0.
ULONG Selector(ULONG swizzle, ULONG c) { return (swizzle >> (2 * c)) & 3; }

}  // namespace

// The type is split in the token: bits 28-30 hold its low three bits and bits 11-12 its high two.
// Type 19 is therefore 3 in the low field and 2 in the high one.
ULONG JitRegisterType(uint32_t token) {
    const ULONG t = (((token >> 11) & 3) << 3) | ((token >> 28) & 7);
    return t == 11 || t == 12 || t == 13 ? 2 : t;
}
// Types 11, 12 and 13 continue the constant numbering in steps of 2048, so type 12 with number 5
// becomes constant 4101. JitRegisterType folds the same three types into 2, so the two functions
// must change together.
ULONG JitRegisterNumber(uint32_t token) {
    const ULONG t = (((token >> 11) & 3) << 3) | ((token >> 28) & 7);
    const ULONG n = token & 0x7FF;
    if (t == 11) return n + 2048;
    if (t == 12) return n + 4096;
    if (t == 13) return n + 6144;
    return n;
}

// Growth may move the array, so record pointers obtained earlier are invalid after a call that
// grows it. New capacities are multiples of 32: index 0 gives 64 records, and index 63 grows that
// to 96. New records are not cleared here; JitDecodeInstruction clears the one it fills.
JitDecodedInstruction* JitDecodedAt(JitDecodedArray* a, ULONG i) {
    if (i + 1 >= a->capacity) {
        const ULONG cap = (i & ~31u) + 64;
        auto* r = static_cast<JitDecodedInstruction*>(JitAlloc(sizeof(JitDecodedInstruction) * cap));
        if (!r) return nullptr;
        if (a->records) std::memcpy(r, a->records, sizeof(JitDecodedInstruction) * a->capacity);
        JitFree(a->records);
        a->records = r;
        a->capacity = cap;
    }
    if (i + 1 > a->size) a->size = i + 1;
    return &a->records[i];
}
void JitDecodedFree(JitDecodedArray* a) {
    JitFree(a->records);
    *a = {};
}

// The length counts the opcode token itself. A comment keeps its payload size in bits 16-30, so 5
// payload tokens give 6. From version 2.0 on, bits 24-27 hold the operand token count and an
// unknown opcode still gets a length; before that the table decides, and 0 means unknown.
ULONG JitTokenLength(const uint32_t* p, ULONG version) {
    const ULONG op = p[0] & 0xFFFF;
    if (op == kOpComment) return ((p[0] >> 16) & 0x7FFF) + 1;
    if (version >= kJitVs20Version) return op == kOpEnd ? 1 : ((p[0] >> 24) & 0xF) + 1;
    switch (op) {
    case 0: case 238: case kOpEnd: return 1;
    case 1: case 6: case 7: case 14: case 15: case 16: case 19: case 31: case 78: case 79: return 3;
    case 2: case kOpSub: case 5: case 8: case 9: case 10: case 11: case 12: case 13: case 17:
    case 20: case 21: case 22: case 23: case 24: return 4;
    case 4: return 5;
    case 81: return 6;
    case 101: case 103: return Extension(op) ? 3 : 0;
    case 102: case 104: case 107: return Extension(op) ? 4 : 0;
    default: return 0;
    }
}

ULONG JitInstructionLength(const uint32_t* p) { return ((p[0] >> 24) & 0xF) + 1; }

ULONG JitSourceCount(ULONG op, ULONG version) {
    switch (op) {
    case 1: case 6: case 7: case 14: case 15: case 16: case 19: case 35: case 36: case 46: case 78: case 79:
        return 1;
    // SINCOS carries two extra constant operands before version 3.0.
    case kOpSincos: return version >= kJitVs30Version ? 1 : 3;
    case 101: case 103: return Extension(op) ? 1 : 0;
    // SUB is taken as ADD with its second source negated.
    case 2: case kOpSub: case 5: case 8: case 9: case 10: case 11: case 12: case 13: case 17:
    case 20: case 21: case 22: case 23: case 24: case 32: case 33: case 94: return 2;
    case 102: case 104: case 107: return Extension(op) ? 2 : 0;
    case 4: case 18: case 34: return 3;
    default: return 0;
    }
}

bool JitIsDecodedOpcode(ULONG op) {
    return InRange(op, 1, 24) || InRange(op, 32, 37) || InRange(op, 44, 46) || InRange(op, 64, 80) ||
           InRange(op, 82, 96) || Extension(op);
}

// Two address spaces share the result: registers give offsets into the register file, while float
// and integer constants give host addresses inside the constant file. Without a constant file, a
// constant operand fails the unit like an out-of-range number.
bool JitRegisterAddress(JitCompileUnit* unit, uint32_t token, uint64_t* address) {
    const ULONG type = JitRegisterType(token), n = JitRegisterNumber(token);
    const ULONG outputs = unit->version >= kJitVs30Version ? kJitOutputs30 : kJitTexOutputs;
    uint64_t a = 0;
    bool ok = true;
    switch (type) {
    case 0: ok = n < kJitTemps; a = kJitTempBase + 64ull * n; break;
    case 1: ok = n < kJitInputs; a = kJitInputBase + 64ull * n; break;
    case 2:
        ok = n < kJitFloatConstants && unit->constants;
        if (ok) a = reinterpret_cast<uintptr_t>(JitFloatConstantAddress(unit->constants, LONG(n)));
        break;
    case 3: ok = n == 0; a = kJitAddrBase; break;
    case 4: ok = n < 3 || (unit->allow_scratch && n < 5); a = kJitPosBase + 64ull * n; break;
    case 5: ok = n < kJitColors; a = kJitColorBase + 64ull * n; break;
    case 6: ok = n < outputs; a = kJitTexBase + 64ull * n; break;
    case 7:
        ok = n < 16 && unit->constants;
        if (ok) a = reinterpret_cast<uintptr_t>(JitIntConstantAddress(unit->constants, LONG(n)));
        break;
    case 19: ok = n == 0; a = kJitPredicateBase; break;
    default: ok = false; break;
    }
    if (!ok) {
        JitUnitFail(unit, kJitFailed);
        return false;
    }
    *address = a;
    return true;
}

// XOR ignores token order, and equal tokens cancel in pairs, so equal hashes do not prove equal
// instructions.
ULONG JitInstructionHash(const uint32_t* p, ULONG length) {
    ULONG h = 0x5A5A5A5A;
    for (ULONG i = 0; i < length; ++i) h ^= p[i];
    return h;
}

// Takes the write mask from r->flags, so the caller must have stored it there first. Nothing is
// recorded without an info block or from version 3.0 on.
void JitRecordOutputWritten(JitCompileUnit* unit, JitDecodedInstruction* r, uint32_t token) {
    if (!unit->info || unit->version >= kJitVs30Version) return;
    ULONG* w = unit->info->word;
    const ULONG type = JitRegisterType(token), n = JitRegisterNumber(token), mask = r->flags & 0xF;
    if (type == 4) {
        if (n == 0 && (mask & 8)) w[0] = 1;
        if (n == 1) w[6] = 1;
        if (n == 2) w[1] = 1;
    } else if (type == 5 && n < 4) {
        w[2 + n] = 1;
    } else if (type == 6 && n < 8) {
        w[7 + n] = 1;
        ULONG high = 0;
        // Keeps the highest component written, counted from 1, as a maximum over all writes to
        // this register. A mask of 0101 gives 3, and a later write of x alone leaves it at 3.
        for (ULONG c = 0; c < 4; ++c)
            if (mask & (1u << c)) high = c + 1;
        if (high > w[15 + n]) w[15 + n] = high;
    }
}

// The cursor q follows the token order: destination, its index token, the predicate, then each
// source with its own index token. It is checked against stop before a token is taken, so a length
// field too short for its operands fails the unit. The record is cleared first, so fields that a
// path does not set read as zero.
const uint32_t* JitDecodeInstruction(JitCompileUnit* unit, JitDecodedInstruction* r, const uint32_t* p,
                                     const uint32_t* end) {
    auto fail = [&]() -> const uint32_t* {
        JitUnitFail(unit, kJitFailed);
        return nullptr;
    };
    if (!p || p >= end) return fail();
    std::memset(r, 0, sizeof(*r));
    const ULONG op = p[0] & 0xFFFF;
    const ULONG length = JitTokenLength(p, unit->version);
    if (length == 0 || length > ULONG(end - p)) return fail();
    r->opcode = op;
    r->hash = JitInstructionHash(p, length);
    if (!JitIsDecodedOpcode(op)) {
        if (!KnownUndecoded(op)) return fail();
        r->flags |= kJitDecNotDecoded;
        return p + length;
    }
    if (op == kOpSetp) {
        r->comparison = (p[0] >> 16) & 7;
        // Codes 1-6 are the comparisons; the others have no operation.
        if (r->comparison == 0 || r->comparison == 7) return fail();
    }
    r->predicated = (p[0] >> 28) & 1;
    r->needed = 1;
    const uint32_t* q = p + 1;
    const uint32_t* stop = p + length;
    if (q >= stop) return fail();
    const uint32_t dt = *q++;
    r->dst_type = JitRegisterType(dt);
    r->dst_number = JitRegisterNumber(dt);
    // Only register-file banks can be written.
    if (r->dst_type == 2 || r->dst_type == 7) return fail();
    if (!JitRegisterAddress(unit, dt, &r->dst)) return nullptr;
    if (r->dst >= kJitAddrBase && r->dst < kJitInputBase) r->flags |= kJitDecAddressDest;
    if (((dt >> 20) & 0xF) == 1) r->flags |= kJitDecSaturate;
    r->flags |= (dt >> 16) & 0xF;
    if (unit->version < kJitVs30Version) JitRecordOutputWritten(unit, r, dt);
    if (dt & 0x2000) {
        if (unit->version >= kJitVs20Version && q++ >= stop) return fail();
        // dst_type and dst_number keep naming the base register while dst points at staging;
        // JitComputeLiveness recognises a relative destination by this address.
        r->dst = kJitStagingBase;
    }
    // The predicate token is stepped over, not decoded; liveness assumes predicate register 0 with
    // all four components.
    if (r->predicated && q++ >= stop) return fail();
    r->source_count = JitSourceCount(op, unit->version);
    for (ULONG i = 0; i < r->source_count; ++i) {
        JitDecodedSource& s = r->src[i];
        if (q >= stop) return fail();
        const uint32_t t = *q++;
        // The second operand of SWZ is a raw token, not a register. It skips the address lookup,
        // and rel_kind 3 makes liveness pass over it.
        if (op == kOpSwz && i == 1) {
            s.rel_kind = 3;
            s.number = t;
            break;
        }
        const ULONG mod = (t >> 24) & 0xF;
        s.modifier = mod == 1 ? 1 : mod == 0xB ? 2 : mod == 0xC ? 3 : 0;
        s.type = JitRegisterType(t);
        s.number = JitRegisterNumber(t);
        if (t & 0x2000) {
            // Relative addressing reaches constants (through a0 or aL) and
            // temporaries and inputs; nothing else has an indexed form.
            if (s.type != 0 && s.type != 1 && s.type != 2) return fail();
            r->flags |= kJitDecRelative0 << i;
            s.rel_kind = 1;
            // Before version 2.0 no index token follows: the index is implicitly a0.x, hence mask
            // 1 and the offset of the first component.
            if (unit->version < kJitVs20Version) {
                s.rel_type = 3;
                s.rel_number = 0;
                s.rel_mask = 1;
                s.rel_offset = kJitAddrBase;
            } else {
                if (q >= stop) return fail();
                const uint32_t rt = *q++;
                s.rel_type = JitRegisterType(rt);
                s.rel_number = JitRegisterNumber(rt);
                if (s.rel_number != 0) return fail();
                if (s.rel_type == 15) {
                    s.rel_kind = 2;
                    s.rel_offset = s.rel_number;
                    s.rel_mask = 0;
                } else if (s.rel_type == 3) {
                    // The index is one a0 component, 16 bytes apart from the next. Selector 2
                    // gives mask 4 and offset kJitAddrBase + 32.
                    const ULONG sel = (rt >> 16) & 3;
                    s.rel_mask = 1u << sel;
                    s.rel_offset = kJitAddrBase + 16 * sel;
                } else {
                    return fail();
                }
            }
        }
        uint64_t base = 0;
        if (!JitRegisterAddress(unit, t, &base)) return nullptr;
        s.swizzle = (t >> 16) & 0xFF;
        s.swizzle_byte = uint8_t(s.swizzle);
        // Each component fills a 16-byte row, so a lane that selects z points at base + 32.
        for (ULONG c = 0; c < 4; ++c) s.comp[c] = base + 16ull * Selector(s.swizzle, c);
        if (i == 0 && ScalarSource(op)) {
            // The component chosen for lane w is used for all lanes. Multiplying by 0x55 repeats
            // the 2-bit selector four times: 2 becomes 0xAA.
            const ULONG w = Selector(s.swizzle, 3);
            for (ULONG c = 0; c < 4; ++c) s.comp[c] = base + 16ull * w;
            s.swizzle = s.swizzle_byte = uint8_t(w * 0x55);
        }
    }
    // From version 2.0 on, decoding resumes where the length field says, even if operand tokens
    // were left unread.
    return unit->version >= kJitVs20Version ? stop : q;
}

// Turns tokens into consecutive records for JitComputeLiveness and the expression builder. END
// stops the run without a record, and comments leave no gap in the numbering.
ULONG JitDecodeRun(JitCompileUnit* unit, const uint32_t* tokens, const uint32_t* end, JitDecodedArray* out) {
    const uint32_t* p = tokens;
    for (ULONG i = 0; p && p < end && (*p & 0xFFFF) != kOpEnd; ++i) {
        if ((*p & 0xFFFF) == kOpComment) {
            const ULONG n = JitTokenLength(p, unit->version);
            if (n > ULONG(end - p)) return kJitFailed;
            p += n;
            // Cancels the loop's increment so the next instruction reuses this index. At i = 0 the
            // unsigned value wraps and the increment brings it back to 0.
            --i;
            continue;
        }
        JitDecodedInstruction* r = JitDecodedAt(out, i);
        if (!r) return kJitOutOfMemory;
        p = JitDecodeInstruction(unit, r, p, end);
    }
    if (!p) return unit->status ? unit->status : kJitFailed;
    return unit->status;
}

// Walks backward from the outputs the variant needs. A write with no wanted component is marked
// not needed; otherwise its destination components leave the live set and its sources enter it.
// Inputs still live at the top go into the variant's input mask.
void JitComputeLiveness(JitCompileUnit* unit, JitDecodedArray* records, bool enabled) {
    ULONG* mask_word = unit->params ? &unit->params->input_mask[unit->variant < 3 ? unit->variant : 0] : nullptr;
    if (!enabled) {
        // With the pass off, the needed flags from decoding stay set and all 16 inputs count as
        // read.
        if (mask_word) *mask_word = 0xFFFF;
        return;
    }
    LiveSet live;
    const ULONG v = unit->variant;
    // Variant 1 wants just register 0 of type 4, variant 2 the other outputs, and variant 0 both.
    if (v == 0 || v == 1) live.Add(4, 0, 0xF);
    if (v == 0 || v == 2) {
        live.Add(4, 1, 1);
        live.Add(4, 2, 1);
        for (ULONG n = 0; n < 4; ++n) live.Add(5, n, 0xF);
        const ULONG outs = unit->version >= kJitVs30Version ? kJitOutputs30 : kJitTexOutputs;
        for (ULONG n = 0; n < outs; ++n) live.Add(6, n, 0xF);
    }
    bool all_inputs = false;
    for (ULONG k = records->size; k-- > 0;) {
        JitDecodedInstruction& r = records->records[k];
        if (r.flags & kJitDecNotDecoded) continue;
        const ULONG op = r.opcode;
        const bool matrix = op >= kOpM4x4 && op <= kOpM3x2;
        if (matrix) {
            // Rows read beyond the first: a four-row matrix gives 3. They are spelled out as extra
            // sources for this pass, which fills at most 1 + 4 = 5 entries, and source_count
            // returns to 2 on the way out. Constant rows are not expanded because constants are
            // not tracked.
            const ULONG rows = op == kOpM4x4 || op == kOpM3x4 ? 3 : op == kOpM3x2 ? 1 : 2;
            if (r.src[1].type == 0 || r.src[1].type == 1) {
                for (ULONG j = 1; j <= rows; ++j) {
                    r.src[1 + j] = r.src[1];
                    r.src[1 + j].number += j;
                    for (ULONG c = 0; c < 4; ++c) r.src[1 + j].comp[c] += 64ull * j;
                }
                r.source_count = 2 + rows;
            }
        } else if (!(InRange(op, 1, 19) || InRange(op, 32, 37) || InRange(op, 44, 46) || InRange(op, 64, 80) ||
                     InRange(op, 82, 96) || InRange(op, 101, 104) || op == 107)) {
            continue;
        }
        const ULONG write = r.flags & 0xF;
        LiveEntry* d = live.Find(r.dst_type, r.dst_number);
        // A relative destination goes through the staging register: its
        // target is not known here, so it is kept.
        const bool staged = r.dst == kJitStagingBase;
        if (!staged && (!d || !(d->mask & write))) {
            r.needed = 0;
            if (matrix) r.source_count = 2;
            continue;
        }
        ULONG read = write;
        if (!staged) {
            // If .xy is wanted and .yz is written, just y has to be computed and x stays live
            // above. The mask is read before Remove, which may overwrite the entry. Removal comes
            // before the sources are added, so a register that is both read and written stays live
            // above.
            read = d->mask & write;
            live.Remove(d, write);
        }
        // Dot products, matrix rows and the other operations listed here combine fixed source
        // components whatever the write mask is, so the mask cannot narrow what they read.
        if (op == kOpDp3 || op == kOpM3x4 || op == kOpM3x3 || op == kOpM3x2) read = 7;
        if (op == kOpDp4 || op == kOpLit || op == kOpM4x4 || op == kOpM4x3 || op == kOpCrs || op == kOpNrm) read = 15;
        for (ULONG i = 0; i < r.source_count; ++i) {
            const JitDecodedSource& s = r.src[i];
            if (s.rel_kind == 3) continue;
            ULONG m = 0;
            for (ULONG c = 0; c < 4; ++c)
                if (read & (1u << c)) m |= 1u << Selector(s.swizzle, c);
            // Which input an indexed read reaches is known only at run time, so all 16 are
            // reported.
            if (s.rel_kind != 0 && s.type == 1) all_inputs = true;
            live.Add(s.type, s.number, m);
            // The loop register has offset 0 and is left out here.
            if (s.rel_kind != 0 && s.rel_offset != 0) live.Add(s.rel_type, s.rel_number, s.rel_mask);
        }
        // A predicated instruction reads the predicate register.
        if (r.predicated) live.Add(19, 0, 0xF);
        r.needed = 1;
        if (matrix) r.source_count = 2;
    }
    ULONG inputs = 0;
    for (ULONG i = 0; i < live.count; ++i)
        if (live.e[i].type == 1 && live.e[i].number < 16) inputs |= 1u << live.e[i].number;
    if (all_inputs || live.overflow) inputs = 0xFFFF;
    if (mask_word) *mask_word = inputs;
}
