// The token-stream legaliser: records, passes and flattening.
#include "OpenGLCore/program/program_legalize.h"

#include <cstring>

#include "layer/core/mem_alloc.h"

namespace {

// Splits a shader token stream into a linked list of records, one per instruction, rewrites them
// until each fits its shader version's limits on register reads, and joins them into a new stream.
// __glLegalizeProgramTokens drives this: InitState picks the limits and the length function from
// the version token, ParseStream splits, the legalise callback runs the passes and Flatten
// rebuilds. The passes share one ProgramLegalizeState and reach each other through its function
// pointers. That state owns the records and the new stream, so it must outlive every use of the
// description's tokens and then go to __glReleaseLegalizeState.
constexpr uint32_t kTempLimit = 32;  // above every version's temporary count
// Kept apart from the -1 that passes return when no temporary is free: __glLegalizeProgramTokens
// turns this one into 3 and every other failure into 4.
constexpr int kPassOutOfMemory = -3;  // a pass's result when a record could not be made

// Callers depend on zero-filled memory: Insert sets only the links it needs, and InitState leaves
// `length` unset for some versions.
void* Block(size_t size) {
    void* p = nullptr;
    return HostAllocTagged(size, kTag3D, &p) == kLayerOk ? p : nullptr;
}

bool IsDeclaration(uint32_t op) { return op == kOpDcl || op == kOpDefb || op == kOpDefi || op == kOpDef; }

// A comment's payload is raw data, so reading it as operands would mark registers the program
// never uses.
bool HasOperands(uint32_t op) { return op != kOpEnd && op != kOpComment && op != 0; }

// Positions of the source tokens of a record (the relative-address token
// after a relatively addressed vertex source is not one).
struct Sources {
    // Indexes into the record, not token values, so that callers can rewrite an operand in place
    // and find its address token at the next index.
    uint32_t at[kTokRecordMax];
    uint32_t n = 0;
};

// Relies on the layout opcode, destination, sources. In a vertex ADD whose first source is
// relatively addressed, the tokens are opcode, destination, source, address, source, and the
// result is positions 2 and 4.
Sources SourcesOf(const ProgramLegalizeState* st, const ProgramTokenRecord* r) {
    Sources s;
    const uint32_t op = TokOpcode(r->tokens[0]);
    if (!HasOperands(op) || IsDeclaration(op) || op == kOpTexkill) return s;
    const uint32_t last = op == 104 ? 3 : r->count;  // the extended swizzle's raw token is not a source
    for (uint32_t i = 2; i < last && i < r->count; ++i) {
        s.at[s.n++] = i;
        if (st->vertex && (r->tokens[i] & kTokRelative)) ++i;
    }
    return s;
}

bool HasDest(const ProgramTokenRecord* r) {
    const uint32_t op = TokOpcode(r->tokens[0]);
    return HasOperands(op) && !IsDeclaration(op) && op != kOpTexkill && r->count >= 2;
}

// Only version 2.0 streams carry the instruction length in bits 24-27, counted without the opcode
// token: a record of 4 tokens stores 3. It must be called after every change of `count`, or the
// flattened stream would announce a wrong length.
void SetLength(const ProgramLegalizeState* st, ProgramTokenRecord* r) {
    if (st->version > 31) r->tokens[0] = (r->tokens[0] & ~0x0F000000u) | ((r->count - 1) << 24);
}

// Copies the tokens, so callers may pass local arrays. A null `at` appends; otherwise the record
// goes directly before or after `at`. Null means a bad count or no memory, with the list
// unchanged.
ProgramTokenRecord* Insert(ProgramLegalizeState* st, ProgramTokenRecord* at, bool before, const uint32_t* tokens,
                           uint32_t count) {
    if (count == 0 || count > kTokRecordMax) return nullptr;
    auto* r = static_cast<ProgramTokenRecord*>(Block(sizeof(ProgramTokenRecord)));
    if (!r) return nullptr;
    std::memcpy(r->tokens, tokens, count * sizeof(uint32_t));
    r->count = count;
    if (!at) {  // at the end
        ProgramTokenRecord** link = &st->records;
        ProgramTokenRecord* prev = nullptr;
        while (*link) {
            prev = *link;
            link = &(*link)->next;
        }
        r->prev = prev;
        *link = r;
    } else if (before) {
        r->next = at;
        r->prev = at->prev;
        if (at->prev)
            at->prev->next = r;
        else
            st->records = r;
        at->prev = r;
    } else {
        r->prev = at;
        r->next = at->next;
        if (at->next) at->next->prev = r;
        at->next = r;
    }
    return r;
}

// Frees the record as well as unlinking it, so a walk must fetch `next` before removing the record
// it stands on.
void Remove(ProgramLegalizeState* st, ProgramTokenRecord* r) {
    if (!r) return;
    if (r->prev)
        r->prev->next = r->next;
    else
        st->records = r->next;
    if (r->next) r->next->prev = r->prev;
    HostFree(r);
}

// The version token is a record of its own at the head, hence the start at its successor. The
// result is null when nothing but declarations follows.
ProgramTokenRecord* FirstInstruction(ProgramLegalizeState* st) {
    ProgramTokenRecord* r = st->records ? st->records->next : nullptr;  // after the version
    while (r && IsDeclaration(TokOpcode(r->tokens[0]))) r = r->next;
    return r;
}

// Marks the temporaries an operand token names.
void MarkTemp(uint32_t token, bool* used) {
    if (TokRegType(token) == kRegTemp && TokRegNum(token) < kTempLimit) used[TokRegNum(token)] = true;
}

// Temporaries that hold nothing later instructions read, from `from` on: a
// temporary is free when its first access is a full-mask write or when no
// instruction reads it again. Temporaries the program never names are
// taken first (lowest first), then the other free ones.
int FindFreeTemps(ProgramLegalizeState* st, ProgramTokenRecord* from, uint32_t wanted, uint32_t* out) {
    bool read[kTempLimit] = {};
    bool killed[kTempLimit] = {};
    bool named[kTempLimit] = {};
    for (ProgramTokenRecord* r = st->records; r; r = r->next) {
        const Sources s = SourcesOf(st, r);
        for (uint32_t i = 0; i < s.n; ++i) MarkTemp(r->tokens[s.at[i]], named);
        if (HasDest(r)) MarkTemp(r->tokens[1], named);
    }
    // Sources are looked at before the destination because an instruction reads before it writes:
    // MOV r0, r0 leaves r0 in use. A write with a partial mask does not end the old value, since
    // the other components may still be read.
    for (ProgramTokenRecord* r = from; r; r = r->next) {
        const Sources s = SourcesOf(st, r);
        for (uint32_t i = 0; i < s.n; ++i) {
            const uint32_t t = r->tokens[s.at[i]];
            if (TokRegType(t) == kRegTemp && TokRegNum(t) < kTempLimit && !killed[TokRegNum(t)]) read[TokRegNum(t)] = true;
        }
        if (HasDest(r)) {
            const uint32_t d = r->tokens[1];
            if (TokRegType(d) == kRegTemp && TokRegNum(d) < kTempLimit && TokMask(d) == 0xF && !read[TokRegNum(d)])
                killed[TokRegNum(d)] = true;
        }
    }
    uint32_t found = 0;
    for (int pass = 0; pass < 2; ++pass) {
        for (uint32_t t = 0; t < st->temp_count && t < kTempLimit && found < wanted; ++t) {
            // Pass 0 accepts only temporaries the program never names, pass 1 only named ones.
            // With r0 and r1 named, r1 still read later and three temporaries in all, r2 is
            // offered first and r0 second.
            if (read[t] || named[t] != (pass == 1)) continue;
            out[found++] = t;
        }
    }
    return found == wanted ? 0 : -1;
}

// Moves every read of the register at source position `pos` into a free
// temporary, each reading source keeping its own swizzle and modifier.
int SpillSource(ProgramLegalizeState* st, ProgramTokenRecord* r, uint32_t pos) {
    const uint32_t src = r->tokens[pos];
    const bool rel = st->vertex && (src & kTokRelative);
    const uint32_t rel_token = rel ? r->tokens[pos + 1] : 0;
    uint32_t temp = 0;
    if (st->find_free_temps(st, r, 1, &temp) != 0) return -1;
    // The MOV copies the whole register: swizzle (bits 16-23) and modifier (bits 24-27) are
    // cleared from the source, because each rewritten read applies its own. Leaving them in would
    // apply them twice.
    uint32_t mov[4] = {kOpMov, TokReg(kRegTemp, temp) | kTokFullMask,
                       (src & ~(0xFFu << 16) & ~(0xFu << 24)) | kTokIdentitySwizzle, rel_token};
    const uint32_t mov_count = rel ? 4 : 3;
    ProgramTokenRecord* m = Insert(st, r, true, mov, mov_count);
    if (!m) return kPassOutOfMemory;
    SetLength(st, m);
    // Rebuild the record with the reads of that register on the temporary.
    uint32_t out[kTokRecordMax];
    uint32_t n = 0;
    const Sources s = SourcesOf(st, r);
    uint32_t next_source = 0;
    for (uint32_t i = 0; i < r->count; ++i) {
        const bool is_source = next_source < s.n && s.at[next_source] == i;
        if (!is_source) {
            out[n++] = r->tokens[i];
            continue;
        }
        ++next_source;
        const uint32_t t = r->tokens[i];
        const bool t_rel = st->vertex && (t & kTokRelative);
        // Relative reads match only if their address tokens match too, since the same base with
        // another address component is a different register.
        const bool same = TokRegType(t) == TokRegType(src) && TokRegNum(t) == TokRegNum(src) && t_rel == rel &&
                          (!rel || r->tokens[i + 1] == rel_token);
        if (same) {
            // Bits 16-27, the read's own swizzle and modifier, survive; only the register changes.
            // For c5.x and a negated c5.y, one MOV serves both reads.
            out[n++] = (t & (0xFFFu << 16)) | TokReg(kRegTemp, temp);
            if (t_rel) ++i;  // the relative token goes with it
        } else {
            out[n++] = t;
            if (t_rel) out[n++] = r->tokens[++i];
        }
    }
    std::memcpy(r->tokens, out, n * sizeof(uint32_t));
    r->count = n;
    SetLength(st, r);
    return 0;
}

// Brings the number of distinct registers of one type read by the instruction down to `limit`.
// Repeated reads of one register count once, whatever their swizzles. For MAD r0, c0, c1, c2 with
// a limit of 1, c2 is spilled, then c1, and the third round finds only c0 and returns 0.
int LimitRegs(ProgramLegalizeState* st, ProgramTokenRecord* r, uint32_t type, uint32_t limit) {
    for (;;) {
        // The distinct registers of the type, in the order they are read.
        const Sources s = SourcesOf(st, r);
        uint32_t distinct[kTokRecordMax];
        uint32_t n = 0;
        uint32_t over = 0;
        for (uint32_t i = 0; i < s.n; ++i) {
            const uint32_t t = r->tokens[s.at[i]];
            if (TokRegType(t) != type) continue;
            bool seen = false;
            for (uint32_t k = 0; k < n; ++k) {
                const uint32_t u = r->tokens[distinct[k]];
                const bool rel_t = st->vertex && (t & kTokRelative), rel_u = st->vertex && (u & kTokRelative);
                if (TokRegNum(u) == TokRegNum(t) && rel_t == rel_u &&
                    (!rel_t || r->tokens[distinct[k] + 1] == r->tokens[s.at[i] + 1]))
                    seen = true;
            }
            if (!seen) distinct[n++] = s.at[i];
        }
        if (n <= limit) return 0;
        over = distinct[n - 1];  // the last one beyond the limit
        // Each spill removes one distinct register, so the loop ends. Positions are gathered anew
        // every round because dropping an address token shifts the ones after it. The record now
        // reads the temporary just used, so the next search cannot hand it out again.
        if (const int rc = SpillSource(st, r, over); rc != 0) return rc;
    }
}

// Lets the texture instruction write a whole temporary and adds a MOV behind it to the real
// destination. The MOV reuses the original destination token, so its write mask still applies.
int FixTexDest(ProgramLegalizeState* st, ProgramTokenRecord* r) {
    const uint32_t dest = r->tokens[1];
    if (TokRegType(dest) == kRegTemp) return 0;
    uint32_t temp = 0;
    if (st->find_free_temps(st, r, 1, &temp) != 0) return -1;
    r->tokens[1] = TokReg(kRegTemp, temp) | kTokFullMask;
    const uint32_t mov[3] = {kOpMov, dest, TokReg(kRegTemp, temp) | kTokIdentitySwizzle};
    ProgramTokenRecord* m = Insert(st, r, false, mov, 3);
    if (!m) return kPassOutOfMemory;
    SetLength(st, m);
    return 0;
}

// Swaps modifier 0 with 1 and 0xB with 0xC, so toggling twice gives back the same token.
uint32_t ToggleNegate(uint32_t src) {
    const uint32_t mod = (src >> 24) & 0xF;
    const uint32_t flipped = mod == 0 ? 1 : mod == 1 ? 0 : mod == 0xB ? 0xC : mod == 0xC ? 0xB : mod;
    return (src & ~(0xFu << 24)) | (flipped << 24);
}

// Rewrites SUB as ADD with a negated second source, and vertex floor as s - frc(s). It edits
// records in place and inserts behind the current one, so the walk also visits what it has just
// added.
int ExpandOps(ProgramLegalizeState* st) {
    for (ProgramTokenRecord* r = st->first_instruction(st); r; r = r->next) {
        const uint32_t op = TokOpcode(r->tokens[0]);
        if (op == kOpSub) {
            const Sources s = SourcesOf(st, r);
            if (s.n < 2) continue;
            r->tokens[0] = (r->tokens[0] & ~0xFFFFu) | kOpAdd;
            // The second source is found through SourcesOf, as an address token after the first
            // source moves it from position 3 to 4.
            r->tokens[s.at[1]] = ToggleNegate(r->tokens[s.at[1]]);
        } else if (op == kOpFloor && st->vertex) {
            const Sources s = SourcesOf(st, r);
            if (s.n < 1 || r->count < 3) continue;
            uint32_t t[2];
            // The search starts at this record, which reads s, so neither temporary can be s's
            // register. That matters because SUB reads s again after FRC has written its result.
            if (st->find_free_temps(st, r, 2, t) != 0) return -1;
            const uint32_t dest = r->tokens[1];
            uint32_t src[2] = {r->tokens[2], 0};
            const uint32_t src_count = (r->tokens[2] & kTokRelative) && r->count > 3 ? 2 : 1;
            if (src_count == 2) src[1] = r->tokens[3];
            // FRC a, s
            uint32_t frc[4] = {kOpFrc, TokReg(kRegTemp, t[0]) | kTokFullMask, src[0], src[1]};
            // SUB b, s, a (turned into ADD when the walk reaches it)
            uint32_t sub[5] = {kOpSub, TokReg(kRegTemp, t[1]) | kTokFullMask, src[0], src[1], 0};
            // The third operand follows s and its optional address token: index 3 for a plain
            // source, 4 for a relative one.
            sub[1 + 1 + src_count] = TokReg(kRegTemp, t[0]) | kTokIdentitySwizzle;
            // MOV d, b
            const uint32_t mov[3] = {kOpMov, dest, TokReg(kRegTemp, t[1]) | kTokIdentitySwizzle};
            // Both insertions go directly behind the record, so the last instruction is inserted
            // first; the order becomes FRC, SUB, MOV. For s = -1.25, FRC gives 0.75 and SUB gives
            // -2.
            ProgramTokenRecord* m = Insert(st, r, false, mov, 3);
            ProgramTokenRecord* b = m ? Insert(st, r, false, sub, 3 + src_count) : nullptr;
            if (!b) return kPassOutOfMemory;
            SetLength(st, m);
            SetLength(st, b);
            std::memcpy(r->tokens, frc, sizeof frc);
            r->count = 2 + src_count;
            SetLength(st, r);
        }
    }
    return 0;
}

// Spilled MOVs land before the current record and are not visited by this walk; with a single
// source they need no limiting.
int LimitMadLrp(ProgramLegalizeState* st) {
    for (ProgramTokenRecord* r = st->first_instruction(st); r; r = r->next) {
        const uint32_t op = TokOpcode(r->tokens[0]);
        if (op != kOpMad && op != kOpLrp) continue;
        if (int rc = st->limit_regs(st, r, kRegConst, st->constant_reads); rc != 0) return rc;
        if (int rc = st->limit_regs(st, r, kRegInput, st->input_reads); rc != 0) return rc;
    }
    return 0;
}

// The texture destination is fixed first; the MOV this adds is the next record the walk reaches.
// Records LimitMadLrp has already handled pass through unchanged.
int LimitAll(ProgramLegalizeState* st) {
    for (ProgramTokenRecord* r = st->first_instruction(st); r; r = r->next) {
        if (!st->vertex && TokOpcode(r->tokens[0]) == kOpTex && r->count >= 2) {
            if (int rc = st->fix_tex_dest(st, r); rc != 0) return rc;
        }
        if (int rc = st->limit_regs(st, r, kRegConst, st->constant_reads); rc != 0) return rc;
        if (int rc = st->limit_regs(st, r, kRegInput, st->input_reads); rc != 0) return rc;
        if (!st->vertex) {
            if (int rc = st->limit_regs(st, r, kRegTexture, st->texture_reads); rc != 0) return rc;
        }
    }
    return 0;
}

// Sets the state up from the version token; false for a version the
// legaliser does not know.
bool InitState(ProgramLegalizeState* st, uint32_t version) {
    // The pointers let a legalise callback use these file-local helpers. The passes themselves
    // call limit_regs, fix_tex_dest and find_free_temps through the state, so replacing one of
    // those changes the passes too.
    st->expand_ops = &ExpandOps;
    st->limit_mad_lrp = &LimitMadLrp;
    st->limit_all = &LimitAll;
    st->insert = &Insert;
    st->remove = &Remove;
    st->limit_regs = &LimitRegs;
    st->fix_tex_dest = &FixTexDest;
    st->find_free_temps = &FindFreeTemps;
    st->first_instruction = &FirstInstruction;
    st->input_reads = 1;
    st->texture_reads = 1;
    if (version == 0xFFFE0200u) {
        st->vertex = 1;
        st->version = 0x20;
        st->temp_count = 16;
        st->limits[0] = 2;
        st->limits[1] = 16;
        st->constant_reads = 1;
        st->texture_reads = 0;
        st->length = &__glTokLengthVs20;
        return true;
    }
    st->vertex = 0;
    // `length` stays null here, which is how __glLegalizeProgramTokens knows to leave these
    // versions alone.
    if (version >= 0xFFFF0100u && version <= 0xFFFF0103u) {
        st->version = 0x13;
        return true;
    }
    if (version == 0xFFFF0104u) {
        st->version = 0x14;
        st->temp_count = 6;
        const uint32_t l[6] = {16, 8, 6, 2, 3, 2};
        std::memcpy(st->limits, l, sizeof l);
        st->constant_reads = 2;
        st->length = &__glTokLengthPs14;
        return true;
    }
    if (version == 0xFFFF0200u) {
        st->version = 0x20;
        st->temp_count = 12;
        const uint32_t l[6] = {16, 32, 8, 2, 3, 1};
        std::memcpy(st->limits, l, sizeof l);
        st->constant_reads = 1;
        st->length = &__glTokLengthPs20;
        return true;
    }
    return false;
}

void FreeRecords(ProgramLegalizeState* st) {
    while (st->records) Remove(st, st->records);
}

// One record for the version and one per instruction; false when a length
// is outside 1-6 or runs past the stream.
int ParseStream(ProgramLegalizeState* st) {
    if (!Insert(st, nullptr, false, st->stream, 1)) return 3;
    for (uint32_t i = 1; i < st->stream_count;) {
        const uint32_t len = st->length(st->stream[i]);
        // A length of 0 marks an opcode the version's table does not list. As i is below
        // stream_count, the subtraction cannot wrap: with 10 tokens and i = 8, a length of 4
        // exceeds the remaining 2 and is refused.
        if (len < 1 || len > kTokRecordMax || len > st->stream_count - i) return 1;
        if (!Insert(st, nullptr, false, st->stream + i, len)) return 3;
        // Anything behind the end token gets no record and so is absent from the flattened stream.
        if (TokOpcode(st->stream[i]) == kOpEnd) break;
        i += len;
    }
    return 0;
}

int Flatten(ProgramLegalizeState* st) {
    uint64_t n = 0;
    for (ProgramTokenRecord* r = st->records; r; r = r->next) n += r->count;
    // The upper bound keeps the byte size within 32 bits: 0x3FFFFFFF tokens are 0xFFFFFFFC bytes.
    if (n == 0 || n > 0x3FFFFFFFu) return 1;
    auto* flat = static_cast<uint32_t*>(Block(size_t(n) * 4));
    if (!flat) return 3;
    uint32_t k = 0;
    for (ProgramTokenRecord* r = st->records; r; r = r->next) {
        std::memcpy(flat + k, r->tokens, r->count * 4);
        k += r->count;
    }
    HostFree(st->flat);
    st->flat = flat;
    st->flat_count = k;
    return 0;
}

}  // namespace

// Lengths include the opcode token. A comment holds its payload size in bits 16-30, so 3 there
// means 4 tokens; ordinary instructions use bits 24-27 the same way.
uint32_t __glTokLengthVs20(uint32_t t) {
    const uint32_t op = TokOpcode(t);
    if (op == kOpComment) return ((t >> 16) & 0x7FFF) + 1;
    if (op == kOpEnd) return 1;
    if (op == kOpDcl || op == kOpDefb) return 3;
    if (op == kOpDefi || op == kOpDef) return 6;
    return ((t >> 24) & 0xF) + 1;
}

// These streams hold no length in the instruction token, so it follows from the opcode: 5, for
// example, is opcode, destination and three sources. An unlisted opcode gives 0, which makes
// ParseStream give up.
uint32_t __glTokLengthPs14(uint32_t t) {
    const uint32_t op = TokOpcode(t);
    if (op == kOpComment) return ((t >> 16) & 0x7FFF) + 1;
    switch (op) {
    case kOpEnd: return 1;
    case 1: case 64: case 66: return 3;
    case 2: case 3: case 5: case 8: case 9: case 89: return 4;
    case 4: case 18: case 80: case 88: return 5;
    case 65: case 87: return 2;
    case 81: return 6;
    default: return 0;
    }
}

uint32_t __glTokLengthPs20(uint32_t t) {
    const uint32_t op = TokOpcode(t);
    if (op == kOpComment) return ((t >> 16) & 0x7FFF) + 1;
    switch (op) {
    case kOpEnd: return 1;
    case 1: case 6: case 7: case 14: case 15: case 19: case 31: case 35: case 36: case 103: return 3;
    case 2: case 3: case 5: case 8: case 9: case 10: case 11: case 13: case 17: case 20: case 21: case 22: case 23:
    case 24: case 32: case 33: case 66: case 102: case 104: case 107: return 4;
    case 4: case 18: case 37: case 88: case 90: case 105: case 106: return 5;
    case 65: return 2;
    case 81: return 6;
    default: return 0;
    }
}

// Expansion comes first so that the instructions it creates are held to the read limits as well.
// The first failing pass ends the run.
int __glTokDefaultLegalise(ProgramLegalizeState* st) {
    if (const int rc = st->expand_ops(st); rc != 0) return rc;
    if (const int rc = st->limit_mad_lrp(st); rc != 0) return rc;
    return st->limit_all(st);
}

// Returns 0 on success or when the stream is left as it is, 1 for unusable arguments or an unknown
// version, 3 out of memory, 4 when a pass fails otherwise, such as for want of a temporary. `*out`
// can be set even on failure, so the caller releases it whatever the result.
int __glLegalizeProgramTokens(ProgramShaderDesc* desc, int (*legalise)(ProgramLegalizeState*),
                              ProgramLegalizeState** out) {
    if (out) *out = nullptr;
    if (!desc || !out || !desc->tokens || desc->token_bytes < 4) return 1;
    auto* st = static_cast<ProgramLegalizeState*>(Block(sizeof(ProgramLegalizeState)));
    if (!st) return 3;
    st->stream = desc->tokens;
    st->stream_count = desc->token_bytes / 4;
    if (!InitState(st, st->stream[0])) {
        HostFree(st);
        return 1;
    }
    *out = st;
    if (!st->length) return 0;  // ps_1_0 to ps_1_3 stay as they are
    if (const int rc = ParseStream(st); rc != 0) {
        FreeRecords(st);
        return rc == 3 ? 3 : 0;  // a stream that cannot be split stays unchanged
    }
    // A null callback only splits and rejoins the stream. After a failed pass the description
    // still names the original tokens, as it is switched only once Flatten has succeeded.
    if (const int rc = legalise ? legalise(st) : 0; rc != 0) return rc == kPassOutOfMemory ? 3 : 4;
    if (const int rc = Flatten(st); rc != 0) return rc;
    desc->tokens = st->flat;
    desc->token_bytes = st->flat_count * 4;
    return 0;
}

// Points the description back at the original stream before the flattened one is freed, so it is
// not left dangling. The original is borrowed and not freed here. A null state, as left by an
// early refusal, changes nothing.
void __glReleaseLegalizeState(ProgramShaderDesc* desc, ProgramLegalizeState* st) {
    if (!st) return;
    if (desc) {
        desc->tokens = st->stream;
        desc->token_bytes = st->stream_count * 4;
    }
    FreeRecords(st);
    HostFree(st->flat);
    HostFree(st);
}
