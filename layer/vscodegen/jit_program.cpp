// Whole shaders: token copy, declarations and definitions, the program's
// instruction list with inlined calls, reachable sets and liveness, and the
// flow-control classes.
#include "layer/vscodegen/jit_program.h"

#include <cstring>
#include <initializer_list>
#include <new>

namespace {

// Opcodes.
enum : ULONG {
    kOpNop = 0, kOpSub = 3, kOpCall = 25, kOpCallNz = 26, kOpLoop = 27, kOpRet = 28, kOpEndLoop = 29,
    kOpLabel = 30, kOpDcl = 31, kOpRep = 38, kOpEndRep = 39, kOpIf = 40, kOpIfc = 41, kOpElse = 42,
    kOpEndIf = 43, kOpBreak = 44, kOpBreakc = 45, kOpDefB = 47, kOpDefI = 48, kOpDef = 81, kOpBreakp = 96,
    // 222 and 223 are internal markers put around inlined bodies by Inliner::Expand; Validate
    // refuses them in an incoming stream.
    kOpInlineEnd = 222, kOpInlineBegin = 223, kOpComment = 0xFFFE, kOpEnd = 0xFFFF,
};
constexpr ULONG kTypeBool = 14, kTypeLoop = 15, kTypeLabel = 18, kTypePredicate = 19;
// Bits tested in JitHeuristics(): the first turns the liveness pass on, the second lets a break
// leave its loop early, the third lets code outside loops skip the break mask.
constexpr ULONG kLivenessBit = 0x4000000, kEarlyExitBit = 0x2000000, kLoopMaskBit = 0x1000000;
constexpr ULONG kMaxInlineDepth = 4;
// Bounds the inlined stream. Subroutines that each call the next one several times multiply at
// every level, so a short shader could otherwise grow without a useful limit.
constexpr ULONG kMaxStreamTokens = 1u << 18;
constexpr ULONG kMaxIfDepth = 4096;
constexpr ULONG kMaxIterations = 255;

// Opcodes that can be gathered into a Block. Whatever is not listed here is a declaration, a
// definition or flow control, and ends the current run.
bool Arithmetic(ULONG op) {
    return op == 1 || op == 2 || op == kOpSub || (op >= 4 && op <= 24) || (op >= 32 && op <= 37) || op == 46 ||
           op == 78 || op == 79 || op == 94 || (op >= 101 && op <= 104) || op == 107;
}
// Bits 24-27 hold the number of tokens after the opcode, so 0x03000001 is four tokens long. This
// relies on JitCopyTokens, which fills the field in for versions that leave it out and drops
// comments, whose length lies elsewhere.
ULONG Length(const uint32_t* p) { return ((p[0] >> 24) & 0xF) + 1; }
ULONG Op(const uint32_t* p) { return p[0] & 0xFFFF; }
// Parameter tokens a flow-control instruction carries.
LONG FlowParams(ULONG op) {
    // The -1 for an unlisted opcode makes Validate refuse the shader, so Build meets no
    // flow-control token it cannot handle.
    switch (op) {
    case kOpRet: case kOpEndLoop: case kOpEndRep: case kOpElse: case kOpEndIf: case kOpBreak:
    case kOpInlineBegin: case kOpInlineEnd: return 0;
    case kOpCall: case kOpRep: case kOpIf: case kOpBreakp: case kOpLabel: return 1;
    case kOpCallNz: case kOpLoop: case kOpIfc: case kOpBreakc: return 2;
    default: return -1;
    }
}
ULONG ComparePredicate(ULONG code) {
    // Translates the token's comparison code into the cmpps immediate. Greater and
    // greater-or-equal (1 and 3) become not-less-or-equal (6) and not-less-than (5), which are
    // also true for NaN operands. Codes 0 and 7 give 0xFF, which Compare::Resolve refuses.
    static const uint8_t kMap[8] = {0xFF, 6, 0, 5, 1, 4, 2, 0xFF};
    return kMap[code & 7];
}

// ---- emission helpers (32-bit operations on eax-edi, identical in both builds) ----
void Ld(JitCodeBuffer* b, ULONG r, ULONG base, LONG disp) { JitEmitRegMem(b, 0x8B, r, base, disp, 0, 0); }
void St(JitCodeBuffer* b, ULONG base, LONG disp, ULONG r) { JitEmitRegMem(b, 0x89, r, base, disp, 0, 0); }
// The opcodes passed here store into the r/m operand, so `dst` goes in the r/m field and `src` in
// the reg field: 0x89 is mov dst, src and 0x21 is and dst, src.
void Alu(JitCodeBuffer* b, uint8_t op, ULONG dst, ULONG src) { JitEmitRegReg(b, op, src, dst, 0, 0); }
// `ext` picks the operation of opcode 0x81: 0 add, 4 and, 6 xor, 7 cmp. No REX prefix is written,
// so `r` must be one of the eight low registers and the operation is 32 bits wide.
void AluImm(JitCodeBuffer* b, ULONG ext, ULONG r, uint32_t imm) {
    JitEmitByte(b, 0x81);
    JitEmitByte(b, uint8_t(0xC0 | (ext << 3) | r));
    JitEmitDword(b, imm);
}
void AndImm(JitCodeBuffer* b, ULONG r, uint32_t v) { AluImm(b, 4, r, v); }
void XorImm(JitCodeBuffer* b, ULONG r, uint32_t v) { AluImm(b, 6, r, v); }
void AddImm(JitCodeBuffer* b, ULONG r, uint32_t v) { AluImm(b, 0, r, v); }
void CmpImm(JitCodeBuffer* b, ULONG r, uint32_t v) { AluImm(b, 7, r, v); }
void TestImm(JitCodeBuffer* b, ULONG r, uint32_t v) {
    JitEmitByte(b, 0xF7);
    JitEmitByte(b, uint8_t(0xC0 | r));
    JitEmitDword(b, v);
}
void Shl(JitCodeBuffer* b, ULONG r, uint8_t n) {
    JitEmitByte(b, 0xC1);
    JitEmitByte(b, uint8_t(0xE0 | r));
    JitEmitByte(b, n);
}
// A mov leaves the flags alone, unlike the xor idiom for zero, so it can stand between a test and
// its jump.
void MovImm(JitCodeBuffer* b, ULONG r, uint32_t v) { JitEmitOpDword(b, uint8_t(0xB8 + r), v); }
void Je(JitCodeBuffer* b, ULONG l) { JitEmitJccLabel(b, 0x840F, l); }
void Jne(JitCodeBuffer* b, ULONG l) { JitEmitJccLabel(b, 0x850F, l); }
void Jmp(JitCodeBuffer* b, ULONG l) { JitEmitJmpLabel(b, 0xE9, l); }

// Indexed by a four-bit lane set, bit 0 being the first lane: entry 5 (binary 0101) selects lanes
// 0 and 2. Entries are 16 bytes, so a mask word with its lanes in bits 4-7 is already a byte
// offset: 0x50 is 80, the start of entry 5. movaps needs the 16-byte alignment.
alignas(16) const uint32_t kLaneMasks[16][4] = {
    {0, 0, 0, 0}, {~0u, 0, 0, 0}, {0, ~0u, 0, 0}, {~0u, ~0u, 0, 0}, {0, 0, ~0u, 0}, {~0u, 0, ~0u, 0},
    {0, ~0u, ~0u, 0}, {~0u, ~0u, ~0u, 0}, {0, 0, 0, ~0u}, {~0u, 0, 0, ~0u}, {0, ~0u, 0, ~0u},
    {~0u, ~0u, 0, ~0u}, {0, 0, ~0u, ~0u}, {~0u, 0, ~0u, ~0u}, {0, ~0u, ~0u, ~0u}, {~0u, ~0u, ~0u, ~0u},
};

// movaps xmm0, lane-mask entry [eax]; movaps [mask vector], xmm0.
void LoadLaneMask(JitCodeBuffer* b) {
    // Expects the mask word in eax and leaves eax and the flags unchanged; Block::Emit tests the
    // word before this code and jumps on the result after it. The 64-bit form goes through r8
    // because a 32-bit displacement cannot hold an arbitrary address.
    if (b->mode32) {
        const uint8_t bytes[] = {0x0F, 0x28, 0x04, 0x05};
        JitEmitBytes(b, bytes, 4);
        JitEmitDword(b, uint32_t(reinterpret_cast<uintptr_t>(kLaneMasks)));
    } else {
        JitEmitMovImm64(b, kR8, uint64_t(reinterpret_cast<uintptr_t>(kLaneMasks)));
        JitEmitRegMemIndex(b, 0x28, 0, 0, kR8, kRax, 0, 1);
    }
    JitEmit0FMem(b, 0x29, 0, kRbx, LONG(kJitMaskVector));
}

// A byte stack in the machine: its index word and array.
struct Stack {
    JitCodeBuffer* b;
    // Offsets from rbx. The index word names the current top entry and not the next free one, so
    // index 0 means that just the base entry is present.
    ULONG index, array;
    // The register that carries the index while `r` carries the data. Except for Top with `wrap`,
    // the operations destroy it, so a caller must keep nothing live in ecx when it works with eax,
    // or in eax otherwise.
    ULONG Scratch(ULONG r) const { return r == kRax ? kRcx : kRax; }
    void LoadByte(ULONG r, ULONG x) const { JitEmitRegMemIndex(b, 0xB6, r, LONG(array), kRbx, x, 0, 1); }
    // Stores the low byte of `r`. Without a REX prefix the numbers 4-7 would mean ah to bh, so `r`
    // has to be eax, ecx, edx or ebx.
    void StoreByte(ULONG x, ULONG r) const { JitEmitRegMemIndex(b, 0x88, r, LONG(array), kRbx, x, 0, 0); }
    // With `wrap` the scratch register survives through a push and pop. Only moves are emitted, so
    // flags survive too.
    void Top(ULONG r, bool wrap = false) const {
        const ULONG x = Scratch(r);
        if (wrap) JitEmitPush(b, x);
        Ld(b, x, kRbx, LONG(index));
        LoadByte(r, x);
        if (wrap) JitEmitPop(b, x);
    }
    // Drops the top entry and returns the one beneath it, not the entry dropped: with index 2 the
    // index becomes 1 and `r` receives array[1]. The add changes the flags.
    void PopTop(ULONG r) const {
        const ULONG x = Scratch(r);
        Ld(b, x, kRbx, LONG(index));
        AddImm(b, x, ~0u);
        LoadByte(r, x);
        St(b, kRbx, LONG(index), x);
    }
    // Raises the index first and then stores, so the new entry becomes the top. Nothing in the
    // emitted code checks for overflow; Build and LinkCalls refuse shaders that nest too deep.
    void Push(ULONG r) const {
        const ULONG x = Scratch(r);
        Ld(b, x, kRbx, LONG(index));
        AddImm(b, x, 1);
        St(b, kRbx, LONG(index), x);
        StoreByte(x, r);
    }
    // Overwrites the top without moving the index, using moves alone, so the flags stay as they
    // were.
    void SetTop(ULONG r) const {
        const ULONG x = Scratch(r);
        Ld(b, x, kRbx, LONG(index));
        StoreByte(x, r);
    }
    void Drop(ULONG n) const {
        // Subtracts straight from the index word in memory, so no register is touched, but the
        // flags are.
        JitEmitRegMem(b, 0x81, 5, kRbx, LONG(index), 0, 0);
        JitEmitDword(b, n);
    }
    // Leaves one base entry, which lets Top work outside any IF or loop. Destroys eax and ecx.
    void Reset(ULONG v) const {
        MovImm(b, kRax, v);
        Alu(b, 0x31, kRcx, kRcx);
        St(b, kRbx, LONG(index), kRcx);
        JitEmitRegMem(b, 0x88, kRax, kRbx, LONG(array), 0, 0);
    }
};
Stack CondStack(JitCodeBuffer* b) { return {b, JitFlowWords().cond_index, JitFlowWords().cond_array}; }
Stack BreakStack(JitCodeBuffer* b) { return {b, JitFlowWords().break_index, JitFlowWords().break_array}; }
void StoreMask(JitCodeBuffer* b, ULONG r) { St(b, kRbx, LONG(JitFlowWords().mask_word), r); }

}  // namespace

const JitFlowLayout& JitFlowWords() {
    // Working words: mask vector, mask word, condition index and array,
    // break index and array; the loop saves follow the break array's last
    // entry inside the reserved save area.
    static const JitFlowLayout layout = {
        kJitScalars.working[2], kJitScalars.working[4], kJitScalars.working[5],
        kJitScalars.working[6], kJitScalars.working[7], kJitScalars.save_area + 4,
    };
    // Room for one entry more than the deepest nesting, because of the base entry that Reset
    // writes. The next check does the same for the break array; the last one covers eight bytes
    // for each loop level below the outermost.
    static_assert(kJitScalars.working[5] + kJitMaxLaneDepth + 1 <= kJitScalars.working[6]);
    static_assert(kJitScalars.working[7] + kJitMaxLoopDepth < kJitScalars.save_area + 4);
    static_assert(kJitScalars.save_area + 4 + 8 * (kJitMaxLoopDepth - 1) <=
                  kJitScalars.save_area + kJitScalars.save_area_bytes);
    return layout;
}

// ---- token copy, declarations, definitions ----

ULONG JitCopyTokens(const uint32_t* t, ULONG count, ULONG variant, uint32_t* out, ULONG room) {
    // Writes a normalized copy: comments and NOPs gone, lengths present in each opcode token, and
    // END as the last token. Returns the number of tokens written, or 0 for a bad version, a
    // truncated stream, too little room or a missing END.
    if (!t || count < 2 || room < 2) return 0;
    const ULONG version = t[0];
    if ((version & 0xFFFF0000u) != 0xFFFE0000u || version < kJitVs10Version || version > kJitVs30Version) return 0;
    ULONG n = 0;
    out[n++] = version;
    for (ULONG i = 1; i < count;) {
        const uint32_t* p = t + i;
        const ULONG op = Op(p);
        if (op == kOpEnd) {
            if (n >= room) return 0;
            out[n++] = 0x0000FFFF;
            return n;
        }
        const ULONG len = JitTokenLength(p, version);
        // Compared with what is left instead of adding to `i`, so a huge length cannot wrap round
        // and pass.
        if (len == 0 || len > count - i) return 0;
        i += len;
        // These have to go: Length() reads four bits, while a comment keeps its size in a wider
        // field, so later walks would step into the comment's text.
        if (op == kOpComment || op == kOpNop) continue;
        // Looks at the first parameter of everything but declarations and definitions. Variant 2
        // leaves out instructions that name register 0 of type 4; variant 1 keeps those and leaves
        // out the other registers of type 4 and all of types 5 and 6.
        if (len >= 2 && op != kOpDcl && op != kOpDef && op != kOpDefI && op != kOpDefB) {
            const ULONG type = JitRegisterType(p[1]), reg = JitRegisterNumber(p[1]);
            const bool pos = type == 4 && reg == 0;
            if (variant == 2 && pos) continue;
            if (variant == 1 && ((type == 4 && reg != 0) || type == 5 || type == 6)) continue;
        }
        // Keeps one token in reserve for END after each copied instruction.
        if (len + 1 > room - n) return 0;
        std::memcpy(out + n, p, 4 * len);
        // Shader models before 2.0 do not carry the length in the opcode token, so it is written
        // in here: a three-token MOV 0x00000001 becomes 0x02000001. The rest of the file depends
        // on it through Length().
        if (version < kJitVs20Version) out[n] = (out[n] & 0xF0FFFFFFu) | ((len - 1) << 24);
        n += len;
    }
    return 0;  // no END
}

namespace {
// Fixed-function slot (register-file offset) of a vs_3_0 output usage, and
// its routine-information word; 0 when it has none.
ULONG OutputSlot(ULONG usage, ULONG index, ULONG* word) {
    switch (usage) {
    case 0: *word = 0; return kJitPosBase;
    case 4: *word = 1; return kJitPtsBase;
    // Each register takes 64 bytes, four components of 16 bytes, so texture coordinate 3 goes to
    // kJitTexBase + 192 and sets information word 10.
    case 5: if (index < 8) { *word = 7 + index; return kJitTexBase + 64 * index; } return 0;
    case 10: if (index < 4) { *word = 2 + index; return kJitColorBase + 64 * index; } return 0;
    case 11: *word = 6; return kJitFogBase;
    default: return 0;
    }
}
// Each recorded output declaration can add up to four pairs, one for each component in its write
// mask.
constexpr ULONG kOutputMapPairs = kJitOutputDeclWords * 4;
}  // namespace

bool JitScanDeclarations(JitCompileUnit* unit, JitShader* s, const uint32_t* copy, ULONG count) {
    ULONG* w = unit->info->word;
    const bool vs30 = copy[0] >= kJitVs30Version;
    if (vs30 && !s->output_map) {
        // The map belongs to the shader, not to the compile unit, and a map that already exists is
        // used again.
        s->output_map = static_cast<JitOutputPair*>(JitAlloc(sizeof(JitOutputPair) * kOutputMapPairs));
        if (!s->output_map) {
            JitUnitFail(unit, kJitOutOfMemory);
            return false;
        }
        s->output_map_count = 0;
        unit->params->output_decl_count = 0;
    }
    for (ULONG i = 1; i < count && Op(copy + i) != kOpEnd; i += Length(copy + i)) {
        const uint32_t* p = copy + i;
        // Checked before the parameter tokens are read, so a declaration cut off by the end of the
        // stream fails the unit.
        if (Length(p) > count - i) {
            JitUnitFail(unit, kJitFailed);
            return false;
        }
        if (Op(p) != kOpDcl) continue;
        if (Length(p) < 3) {
            JitUnitFail(unit, kJitFailed);
            return false;
        }
        const ULONG type = JitRegisterType(p[2]), reg = JitRegisterNumber(p[2]);
        const ULONG usage = p[1] & 0xF, index = (p[1] >> 16) & 0xF;
        uint64_t addr = 0;
        if (type == 1) {
            // The address goes unused for inputs; a register that yields none stops the scan.
            if (!JitRegisterAddress(unit, p[2], &addr)) return false;
            // Usage, index and register number are kept in three parallel lists at words 24, 40
            // and 56. They lie 16 words apart, so a seventeenth entry would run into the next
            // list; further inputs are passed over.
            if (w[23] >= 16) continue;
            w[24 + w[23]] = usage;
            w[40 + w[23]] = index;
            w[56 + w[23]] = reg;
            ++w[23];
        } else if (type == 6 && vs30) {
            if (!JitRegisterAddress(unit, p[2], &addr)) return false;
            const ULONG mask = (p[2] >> 16) & 0xF;
            JitRunParams* params = unit->params;
            // The declarations fill the words up to the end of the parameter block.
            if (params->output_decl_count >= kJitOutputDeclWords) {
                JitUnitFail(unit, kJitFailed);
                return false;
            }
            // Usage sits from bit 9, index from bit 13, register from bit 17 and the write mask in
            // the top four bits. Usage 5, index 2, register 3 with mask 3 gives 0x30064A00.
            params->output_decls[params->output_decl_count++] = (usage << 9) | (index << 13) | (reg << 17) | (mask << 28);
            ULONG word = 0;
            const ULONG slot = OutputSlot(usage, index, &word);
            if (!slot) continue;
            // A position counts as written only when all four components are in the mask; for
            // other usages one declaration is enough.
            if (usage == 0) w[0] = mask == 0xF ? 1 : w[0];
            else w[word] = 1;
            ULONG k = 0;
            // Packs the declared components to the front of the fixed slot. With mask 1010 (y and
            // w) the pairs are slot + 0 with the register's + 16, and slot + 16 with its + 48.
            for (ULONG c = 0; c < 4; ++c) {
                if (!(mask & (1u << c))) continue;
                if (s->output_map_count < kOutputMapPairs)
                    s->output_map[s->output_map_count++] = {slot + 16 * k, ULONG(addr) + 16 * c};
                ++k;
            }
            // After the loop `k` is the number of components declared, recorded for each texture
            // coordinate.
            if (usage == 5) w[15 + index] = k;
        }
    }
    return true;
}

bool JitCollectDefinitions(JitShader* s, const uint32_t* t, ULONG count) {
    // Gathers DEF, DEFI and DEFB values into the shader's three lists. The counts start at zero,
    // so a repeated call replaces the old lists; a false return can leave them partly filled.
    s->float_def_count = s->int_def_count = s->bool_def_count = 0;
    for (ULONG i = 1; i < count && Op(t + i) != kOpEnd; i += Length(t + i)) {
        const uint32_t* p = t + i;
        const ULONG op = Op(p);
        if (Length(p) > count - i) return false;
        if (op != kOpDef && op != kOpDefI && op != kOpDefB) continue;
        // DEFB has the opcode, the register and one value; DEF and DEFI have the opcode, the
        // register and four values.
        const ULONG need = op == kOpDefB ? 3 : 6;
        if (Length(p) < need) return false;
        const ULONG n = JitRegisterNumber(p[1]);
        JitDefinition d = {};
        d.index = n;
        if (op == kOpDef) {
            if (n >= kJitFloatConstants || s->float_def_count >= 256) return false;
            std::memcpy(d.value, p + 2, 16);
            s->float_defs[s->float_def_count++] = d;
        } else if (op == kOpDefI) {
            if (n >= 16 || s->int_def_count >= 16) return false;
            for (ULONG c = 0; c < 3; ++c) {
                // Integers are stored times 64, the size of one register in the register file.
                // Loop code can then use them as byte offsets directly, and it counts in steps of
                // 64 to match: a count of 3 is stored as 192. The unsigned product keeps negative
                // steps well defined.
                const uint32_t v = p[2 + c] * 64u;
                std::memcpy(d.value + 4 * c, &v, 4);
            }
            s->int_defs[s->int_def_count++] = d;
        } else {
            if (n >= 16 || s->bool_def_count >= 16) return false;
            d.value[0] = p[2] != 0;
            s->bool_defs[s->bool_def_count++] = d;
        }
    }
    return true;
}

// ---- instruction objects ----

ULONG JitInstruction::IsLive(ULONG offset) {
    // Answers "live" whenever the sets cannot tell: when the liveness pass is off, or for offsets
    // past the 2048 bytes they track. Each bit stands for one 16-byte component, so offset 1040 is
    // bit 65, found in word 1 at bit 1.
    if (!(JitHeuristics() & kLivenessBit) || offset >= 2048) return 1;
    const ULONG bit = offset / 16;
    return (live_out[bit / 64] >> (bit % 64)) & 1;
}

// Binds the label that jumps to this instruction use. Overrides call it before emitting anything,
// otherwise such a jump would land past their first bytes.
void JitInstruction::Emit() { JitBindLabel(code, label); }

bool JitInstruction::UpdateLiveness() {
    // One step of a backward data-flow pass. What is live after the instruction is the union of
    // live_in over everything reachable from it, not just its direct successors; that can keep too
    // much alive but not too little. The result tells Liveness whether live_in changed and another
    // round is needed.
    const uint64_t old[2] = {live_in[0], live_in[1]};
    live_out[0] = live_out[1] = 0;
    for (ULONG i = 0; i < program->Count(); ++i)
        if ((reachable[i / 64] >> (i % 64)) & 1) {
            live_out[0] |= program->At(i)->live_in[0];
            live_out[1] |= program->At(i)->live_in[1];
        }
    uint64_t use[2], def[2];
    Uses(use);
    Defs(def);
    live_in[0] = use[0] | (live_out[0] & ~def[0]);
    live_in[1] = use[1] | (live_out[1] & ~def[1]);
    return live_in[0] != old[0] || live_in[1] != old[1];
}

namespace {

void SetBit(uint64_t set[2], uint64_t offset) {
    // Offsets beyond the tracked 2048 bytes are dropped. That covers the absolute constant
    // addresses which Compare::Uses may pass in.
    if (offset < 2048) set[offset / 1024] |= uint64_t{1} << ((offset / 16) % 64);
}

class Entry : public JitInstruction {
public:
    ULONG Kind() const override { return kJitKindEntry; }
    void Emit() override {
        JitInstruction::Emit();
        unit->tree->EmitPrologue();
        // Entry, one block and exit make three objects, and such a program has no flow control.
        // From four on, both stacks get a base entry and the mask word is set with all four lanes
        // on (0xF0).
        if (program->Count() >= 4) {
            CondStack(code).Reset(0xF0);
            BreakStack(code).Reset(0xF0);
            MovImm(code, kRax, 0xF0);
            StoreMask(code, kRax);
        }
    }
};

class Exit : public JitInstruction {
public:
    ULONG Kind() const override { return kJitKindExit; }
    void Emit() override {
        JitInstruction::Emit();
        unit->tree->EmitEpilogue();
    }
};

// Emits no instructions of its own. It keeps the bounds of an inlined body visible in the
// instruction list and still takes an index and a label there.
class Marker : public JitInstruction {
public:
    explicit Marker(ULONG kind) : kind_(kind) {}
    ULONG Kind() const override { return kind_; }

private:
    ULONG kind_;
};

// A run of arithmetic instructions from `token` up to `end`, compiled as one expression graph.
// Prepare decodes the run and builds the graph; Uses and Defs read the graph for the liveness
// pass; Emit generates the code. Prepare therefore has to come first.
class Block : public JitInstruction {
public:
    ~Block() override {
        JitExprGraphDestroy(&graph_);
        JitDecodedFree(&records_);
    }
    ULONG Kind() const override { return kJitKindBlock; }
    void Prepare(bool small) override {
        // Scratch registers are accepted during this one decode and refused again right after it,
        // so shader code cannot name them.
        unit->allow_scratch = scratch;
        ULONG status = JitDecodeRun(unit, token, end, &records_);
        unit->allow_scratch = 0;
        if (!status) {
            JitComputeLiveness(unit, &records_, small);
            status = JitExprGraphInit(&graph_, unit, this);
            if (!status) status = JitExprGraphBuild(&graph_, &records_);
        }
        // A failure is recorded in the program, which stops Compile. With prepared_ false the
        // other methods treat the block as empty and do not touch a half-built graph.
        if (status) program->Fail(status);
        prepared_ = !status;
    }
    void Defs(uint64_t set[2]) override {
        set[0] = set[1] = 0;
        // A masked or predicated store keeps the old value in the lanes it
        // skips, so it kills nothing.
        if (!prepared_ || masked || predicated) return;
        Bits(JitExprDefBits(&graph_), set);
    }
    void Uses(uint64_t set[2]) override {
        set[0] = set[1] = 0;
        if (prepared_) Bits(JitExprUseBits(&graph_), set);
    }
    // An unmasked block is generated once. A masked one is skipped when no lane is active;
    // otherwise it has two versions, a masked one and a faster one for when all four lanes are
    // active, chosen at run time from the mask word.
    void Emit() override {
        JitInstruction::Emit();
        if (!prepared_) return;
        JitTreeGenerator* tree = unit->tree;
        ULONG status = 0;
        if (!masked) {
            BeforeGenerate();
            status = Generate(false, true);
        } else {
            const ULONG done = JitNewLabel(code), full = JitNewLabel(code);
            Ld(code, kRax, kRbx, LONG(JitFlowWords().mask_word));
            // Sets the flags for the Je below. The lane mask loaded in between leaves them alone
            // and is needed by the masked version.
            TestImm(code, kRax, 0xF0);
            LoadLaneMask(code);
            Je(code, program->NextLabel(this));
            // A predicate may switch lanes off even when the mask word is full, so just the masked
            // version is generated.
            if (predicated) {
                status = Generate(true, true);
            } else {
                // eax still holds the mask word here, as loading the lane mask reads it without
                // changing it.
                CmpImm(code, kRax, 0xF0);
                Je(code, full);
                status = Generate(true, true);
                Jmp(code, done);
                JitBindLabel(code, full);
                // The same graph is generated a second time, so the state left by the first
                // generation is cleared. `first` is false in the second call, which then goes
                // straight to GenerateBlock.
                JitExprResetCodegen(&graph_);
                if (!status) status = Generate(false, false);
            }
            JitBindLabel(code, done);
        }
        // The generator is shared by all blocks, so mask and predicate settings must not leak into
        // the next one.
        tree->SetMasked(false);
        tree->SetPredicate(false, nullptr, false);
        if (status) program->Fail(status);
    }

    const uint32_t* end = nullptr;
    // Destination and address tokens of a relative write. A block has room for one such write, so
    // Build closes the block right after it.
    uint32_t rel_token = 0, rel_address = 0;
    bool relative = false, predicated = false;
    uint8_t scratch = 0;  // an operand copy of a compare

protected:
    virtual void BeforeGenerate() {}
    ULONG Generate(bool masked_code, bool first) {
        JitTreeGenerator* tree = unit->tree;
        tree->SetMasked(masked_code);
        SetPredicate(tree);
        ULONG status = first ? JitGenerateGraph(tree, &graph_) : tree->GenerateBlock(&graph_);
        if (!status && relative) status = CopyRelative(masked_code);
        return status;
    }
    virtual void SetPredicate(JitTreeGenerator* tree) { tree->SetPredicate(false, nullptr, false); }
    // The staged value goes to the destination register indexed by aL,
    // the index wrapped to the register's bank.
    ULONG CopyRelative(bool masked_code) {
        const ULONG type = JitRegisterType(rel_token);
        // `wrap` is the offset of the bank's last register: 0x7C0 for 32 registers of 64 bytes,
        // 0x3C0 for 16. Masking with it makes an index beyond the end wrap round: r30 with aL = 3
        // gives 1920 + 192 = 0x840, which becomes 0x40, the offset of r1.
        ULONG bank = 0, wrap = 0;
        if (type == 0) bank = kJitTempBase, wrap = 0x7C0;
        else if (type == 6) bank = kJitTexBase, wrap = 0x3C0;
        else return kJitFailed;
        if (JitRegisterType(rel_address) != kTypeLoop) return kJitFailed;
        uint64_t addr = 0;
        if (!JitRegisterAddress(unit, rel_token, &addr)) return kJitFailed;
        // edi holds aL already multiplied by 64, so it adds directly to the register's byte offset
        // within its bank.
        Alu(code, 0x89, kRax, kRdi);
        AddImm(code, kRax, uint32_t(addr - bank));
        AndImm(code, kRax, wrap);
        const ULONG write = (rel_token >> 16) & 0xF;
        if (masked_code) JitEmit0FMem(code, 0x28, 2, kRbx, LONG(kJitMaskVector));
        for (ULONG c = 0; c < 4; ++c) {
            if (!(write & (1u << c))) continue;
            const LONG at = LONG(bank + 16 * c);
            JitEmit0FMem(code, 0x28, 0, kRbx, LONG(kJitStagingBase + 16 * c));
            // Blends as (new and mask) or (old and not mask). andnps destroys the register that
            // holds the mask, so xmm1 is loaded again from xmm2 for each component.
            if (masked_code) {
                JitEmit0F(code, 0x28, 1, 2);
                JitEmit0F(code, 0x54, 0, 1);
                JitEmit0FMemIndex(code, 0x55, 1, at, kRbx, kRax);
                JitEmit0F(code, 0x56, 0, 1);
            }
            JitEmit0FMemIndex(code, 0x29, 0, at, kRbx, kRax);
        }
        return 0;
    }
    void Bits(const uint8_t* bytes, uint64_t set[2]) {
        if (!bytes) return;
        // Translates a bitmap indexed by the graph's slots into one indexed by 16-byte rows of the
        // register file. Its 128 rows are what the two 64-bit words of a set can hold.
        for (ULONG b = 0; b < 128; ++b) {
            const ULONG slot = JitExprSlotIndex(&graph_, 16ull * b);
            if (slot < kJitSlotRows && ((bytes[slot >> 3] >> (slot & 7)) & 1)) SetBit(set, 16ull * b);
        }
    }

    JitDecodedArray records_;
    JitExprGraph graph_ = {};
    bool prepared_ = false;
};

class PredicatedBlock : public Block {
public:
    PredicatedBlock(uint32_t pred_token) {
        predicated = true;
        // Two bits for each component from bit 16 on: the predicate component that guards each
        // destination component. Source modifier 13 is the logical NOT.
        for (ULONG c = 0; c < 4; ++c) swizzle_[c] = (pred_token >> (16 + 2 * c)) & 3;
        not_ = ((pred_token >> 24) & 0xF) == 13;
    }

protected:
    void SetPredicate(JitTreeGenerator* tree) override { tree->SetPredicate(true, swizzle_, not_); }

private:
    ULONG swizzle_[4];
    bool not_;
};

// An operand of a compare: x component of a register or constant.
struct CompareOperand {
    // `base` and `disp` form the operand of the emitted instruction, while `address` keeps the
    // resolved location for the liveness sets.
    ULONG base = kRbx;
    LONG disp = 0;
    uint64_t address = 0;
};
bool ResolveOperand(JitCompileUnit* unit, uint32_t token, CompareOperand* o) {
    const ULONG type = JitRegisterType(token);
    if (type != 0 && type != 1 && type != 2) return false;
    uint64_t a = 0;
    if (!JitRegisterAddress(unit, token, &a)) return false;
    // A compare reads one component, the one named by the lowest two swizzle bits; components lie
    // 16 bytes apart.
    a += 16ull * ((token >> 16) & 3);
    o->address = a;
    // Small values are register-file offsets, reached through rbx. Anything else is a real pointer
    // into the constants and is turned into a displacement from float_base, which rsi stands for
    // in the generated code.
    if (a < 0x10000) {
        o->base = kRbx;
        o->disp = LONG(a);
    } else {
        o->base = kRsi;
        o->disp = LONG(int64_t(a) - int64_t(reinterpret_cast<uintptr_t>(unit->constants->float_base)));
    }
    return true;
}

template <class T, class... A>
T* New(A... args) {
    // Returns null when memory runs out. Append accepts null and reports failure, so callers can
    // pass the result on unchecked. Objects made here must go through Delete, which runs the
    // destructor before JitFree.
    void* mem = JitAlloc(sizeof(T));
    return mem ? new (mem) T(args...) : nullptr;
}
void Delete(JitInstruction* o) {
    if (!o) return;
    o->~JitInstruction();
    JitFree(o);
}

// The two operands of IFC and BREAKC. An operand with a source modifier or
// relative addressing is first copied by a MOV of its own (an arithmetic
// block run by the owner) into a scratch register, whose x component the
// compare then reads.
struct Compare {
    CompareOperand op[2];
    Block* sub[2] = {};
    // Tokens of the MOVs made for the operands. The blocks in `sub` point into this array, so a
    // Compare must stay where it is while they exist.
    uint32_t copy[2][4] = {};
    ULONG predicate = 0;
    ~Compare() {
        Delete(sub[0]);
        Delete(sub[1]);
    }
    // Fills both operands, each read either in place or from a scratch register filled by a MOV.
    // False for a bad comparison code, for a missing or surplus token, for an unsupported register
    // or when memory runs out.
    bool Resolve(JitInstruction* owner, const uint32_t* p) {
        predicate = ComparePredicate((p[0] >> 16) & 7);
        if (predicate == 0xFF) return false;
        const uint32_t* q = p + 1;
        const uint32_t* stop = p + Length(p);
        for (ULONG i = 0; i < 2; ++i) {
            if (q >= stop) return false;
            const uint32_t t = *q++;
            const bool rel = (t & 0x2000) != 0;
            uint32_t address = 0;
            if (rel) {
                if (q >= stop) return false;
                address = *q++;
            }
            if (!rel && ((t >> 24) & 0xF) == 0) {
                if (!ResolveOperand(owner->unit, t, &op[i])) return false;
                continue;
            }
            // Scratch registers are numbers 3 and 4 of type 4, 64 bytes each from kJitPosBase. The
            // MOV is written as tokens: 0x02000001 has two parameters, 0x03000001 has a third for
            // the address token, and 0xC00F0003 + i is the destination with all four components
            // written.
            const ULONG scratch = kJitPosBase + 64 * (3 + i);
            copy[i][0] = rel ? 0x03000001u : 0x02000001u;
            copy[i][1] = 0xC00F0003u + i;
            copy[i][2] = t;
            copy[i][3] = address;
            Block* b = New<Block>();
            if (!b) return false;
            sub[i] = b;
            // These blocks are not in the program's list, so Append does not fill in their fields
            // and it is done by hand here. They share the owner's index, and the Compare owns and
            // deletes them.
            b->unit = owner->unit;
            b->program = owner->program;
            b->code = owner->code;
            b->label = JitNewLabel(owner->code);
            b->index = owner->index;
            b->token = copy[i];
            b->end = copy[i] + (rel ? 4 : 3);
            // Lets this block's decode accept the scratch destination.
            b->scratch = 1;
            op[i] = {kRbx, LONG(scratch), scratch};
        }
        return q == stop;
    }
    void Prepare() {
        for (Block* b : sub)
            if (b) b->Prepare(false);
    }
    void Uses(uint64_t set[2]) {
        set[0] = set[1] = 0;
        for (ULONG i = 0; i < 2; ++i) {
            // With a copy, the registers read are those of the MOV, not the scratch register that
            // the compare itself loads.
            if (sub[i]) {
                uint64_t u[2];
                sub[i]->Uses(u);
                set[0] |= u[0];
                set[1] |= u[1];
            } else {
                SetBit(set, op[i].address);
            }
        }
    }
    // edx = movmskps of the compare.
    void Emit(JitCodeBuffer* b) {
        // The copies run first: the compare reads their scratch registers, and their code is free
        // to overwrite xmm0.
        for (Block* s : sub)
            if (s) s->Emit();
        JitEmit0FMem(b, 0x28, 0, op[0].base, op[0].disp);
        // cmpps sets a lane to all ones where the comparison holds; movmskps then gathers the sign
        // bits, so bit n of edx is the result of lane n.
        JitEmit0FMemImm8(b, 0xC2, 0, op[1].base, op[1].disp, uint8_t(predicate));
        JitEmit0F(b, 0x50, kRdx, 0);
    }
};

// edx = movmskps of the predicate component (negated when `negate`).
void EmitPredicate(JitCodeBuffer* b, ULONG offset, bool negate) {
    JitEmit0FMem(b, 0x28, 0, kRbx, LONG(offset));
    JitEmit0F(b, 0x50, kRdx, 0);
    // Flips the four lane bits and leaves the rest of edx zero.
    if (negate) XorImm(b, kRdx, 15);
}

class LoopEnd;

// LOOP and REP. In the generated code ebp counts the iterations in steps of 64 and edi holds aL;
// REP leaves edi as it is. Both registers are shared by nested loops, so an inner loop saves the
// outer values first.
class Loop : public JitInstruction {
public:
    explicit Loop(bool rep) : rep_(rep) {}
    ULONG Kind() const override { return rep_ ? kJitKindRep : kJitKindLoop; }
    // The integer constant's count, start and step in the constant file.
    bool Resolve(uint32_t int_token) {
        if (JitRegisterType(int_token) != 7) return false;
        const ULONG n = JitRegisterNumber(int_token);
        if (n >= 16) return false;
        // Offset of the constant from rsi: the count is stored there, the start value 4 bytes on
        // and the step 8 bytes on.
        count_ = JitConstantOffset(unit->constants, JitIntConstantAddress(unit->constants, LONG(n)));
        return true;
    }
    void Emit() override;

    // Set by Build at the matching end. Emit uses its exit label, so an unclosed loop has to be
    // refused before any code is emitted.
    LoopEnd* end = nullptr;
    ULONG depth = 0, lane_depth = 0;
    bool has_break = false;
    ULONG body = 0;

    // Valid for depth 1 and up. The outermost loop has no outer values to keep, so depth 1 uses
    // the first eight bytes: edi, then ebp.
    LONG SaveSlot() const { return LONG(JitFlowWords().saves + 8 * (depth - 1)); }
    bool rep_;
    LONG count_ = 0;
};

class LoopEnd : public JitInstruction {
public:
    explicit LoopEnd(Loop* loop) : loop(loop) {}
    ULONG Kind() const override { return loop->rep_ ? kJitKindEndRep : kJitKindEndLoop; }
    void Emit() override {
        JitInstruction::Emit();
        // Advances the counter and, for LOOP, aL. With a count of 3, stored as 192, ebp goes
        // through 64 and 128 back to the body and falls out at 192, so the body runs three times.
        AddImm(code, kRbp, 64);
        if (!loop->rep_) JitEmitRegMem(code, 0x03, kRdi, kRsi, loop->count_ + 8, 0, 0);
        // At most 255 iterations whatever the constant holds, so that a run
        // always ends.
        CmpImm(code, kRbp, 64 * kMaxIterations);
        JitEmitJccLabel(code, 0x8D0F, continue_label);
        JitEmitRegMem(code, 0x3B, kRbp, kRsi, loop->count_, 0, 0);
        JitEmitJccLabel(code, 0x8C0F, loop->body);
        // Target of early exits, and also where the loop ends normally. If the loop has breaks,
        // its entry is dropped from the break stack here and the mask word is rebuilt from the
        // enclosing break mask and the current condition mask, so lanes that left this loop become
        // active again.
        JitBindLabel(code, continue_label);
        if (loop->has_break) {
            BreakStack(code).PopTop(kRcx);
            CondStack(code).Top(kRdx);
            Alu(code, 0x21, kRdx, kRcx);
            StoreMask(code, kRdx);
        }
        // A loop that runs zero times arrives here. It has pushed no break entry, so it must land
        // after the pop, but it still has to restore the outer loop's registers.
        JitBindLabel(code, exit_label);
        if (loop->depth > 0) {
            if (!loop->rep_) Ld(code, kRdi, kRbx, loop->SaveSlot());
            Ld(code, kRbp, kRbx, loop->SaveSlot() + 4);
        }
    }
    Loop* loop;
    ULONG continue_label = 0, exit_label = 0;
};

void Loop::Emit() {
    JitInstruction::Emit();
    // The save comes before the count test because the exit label restores these values even when
    // the body does not run.
    if (depth > 0) {
        if (!rep_) St(code, kRbx, SaveSlot(), kRdi);
        St(code, kRbx, SaveSlot() + 4, kRbp);
    }
    Alu(code, 0x31, kRbp, kRbp);
    if (!rep_) Ld(code, kRdi, kRsi, count_ + 4);
    JitEmitRegMem(code, 0x3B, kRbp, kRsi, count_, 0, 0);
    // Signed comparison, so a zero or negative count skips the loop.
    JitEmitJccLabel(code, 0x8D0F, end->exit_label);
    if (has_break) {
        // The new break entry starts with the lanes active on entry. It is pushed ahead of the
        // body label, so it happens once and not in each iteration.
        Ld(code, kRax, kRbx, LONG(JitFlowWords().mask_word));
        BreakStack(code).Push(kRax);
    }
    JitBindLabel(code, body);
}

class IfBase : public JitInstruction {
public:
    // Links set by Build. An ELSE and its ENDIF do not exist yet when the IF is created, so they
    // are filled in as the later tokens arrive.
    JitInstruction* else_obj = nullptr;
    JitInstruction* endif = nullptr;
    JitInstruction* if_obj = nullptr;
};

// Stores the mask in edx to the mask word, narrowed by the break mask
// inside loops.
void StoreLaneMask(JitInstruction* o) {
    // Takes the new mask in edx and leaves edx and ecx intact, which LaneIf needs for what it
    // pushes afterwards. Hence the wrapped Top: it would otherwise lose ecx.
    JitCodeBuffer* b = o->code;
    if (o->in_loop || !(JitHeuristics() & kLoopMaskBit)) {
        BreakStack(b).Top(kRax, true);
        Alu(b, 0x21, kRax, kRdx);
        StoreMask(b, kRax);
    } else {
        StoreMask(b, kRdx);
    }
}

// The test of a boolean constant's bit (IF and CALLNZ): jumps to `target`
// when the condition fails.
struct BoolTest {
    bool Resolve(JitCompileUnit* unit, uint32_t t) {
        if (JitRegisterType(t) != kTypeBool) return false;
        const ULONG n = JitRegisterNumber(t);
        if (n >= 16) return false;
        word = JitConstantOffset(unit->constants, JitBoolConstantWord(unit->constants, LONG(n)));
        // Boolean constants are packed as bits of a word, so the test needs the word's offset from
        // rsi and a one-bit mask.
        bit = 1u << (n % 32);
        negate = ((t >> 24) & 0xF) == 13;
        return true;
    }
    void EmitSkip(JitCodeBuffer* code, ULONG target) const {
        Ld(code, kRax, kRsi, word);
        TestImm(code, kRax, bit);
        // The jump is the failing case: a negated test skips when the bit is set, a plain one when
        // it is clear. A constant is the same for all lanes, so a jump is enough and no mask
        // changes.
        if (negate) Jne(code, target);
        else Je(code, target);
    }
    LONG word = 0;
    ULONG bit = 0;
    bool negate = false;
};

class BoolIf : public IfBase {
public:
    ULONG Kind() const override { return kJitKindIf; }
    bool Resolve(uint32_t t) { return test_.Resolve(unit, t); }
    void Emit() override {
        JitInstruction::Emit();
        // Goes to the instruction after the ELSE, not to the ELSE itself, because that one emits
        // the jump which ends the taken branch.
        test_.EmitSkip(code, program->NextLabel(else_obj ? else_obj : endif));
    }
    BoolTest test_;
};

class BoolElse : public IfBase {
public:
    ULONG Kind() const override { return kJitKindElse; }
    void Emit() override {
        JitInstruction::Emit();
        Jmp(code, program->NextLabel(endif));
    }
};

class BoolEndIf : public IfBase {
public:
    ULONG Kind() const override { return kJitKindEndIf; }
};

// An IF decided for each lane. Its condition entry holds the active lanes in bits 4-7 and, when
// there is an ELSE, the raw condition result in bits 0-3. With all lanes on and the condition true
// in lanes 0 and 1, the entry is 0x33 and the mask 0x30; LaneElse later turns this into 0xC0.
class LaneIf : public IfBase {
public:
    ULONG Kind() const override { return kJitKindLaneIf; }
    bool ResolvePredicate(uint32_t t) {
        pred_ = kJitPredicateBase + 16 * ((t >> 16) & 3);
        not_ = ((t >> 24) & 0xF) == 13;
        return true;
    }
    bool ResolveCompare(const uint32_t* p) {
        compare_ = true;
        return compare.Resolve(this, p);
    }
    void Prepare(bool) override {
        if (compare_) compare.Prepare();
    }
    void Uses(uint64_t set[2]) override {
        set[0] = set[1] = 0;
        if (compare_) compare.Uses(set);
    }
    void Emit() override {
        JitInstruction::Emit();
        if (compare_) compare.Emit(code);
        else EmitPredicate(code, pred_, not_);
        const Stack cond = CondStack(code);
        Alu(code, 0x85, kRdx, kRdx);
        // When the condition fails in all lanes, control enters the ELSE body directly with the
        // mask unchanged. A copy of the enclosing entry is pushed first, so that LaneEndIf finds
        // the one entry it pops.
        if (else_obj) {
            const ULONG taken = JitNewLabel(code);
            Jne(code, taken);
            cond.Top(kRax);
            cond.Push(kRax);
            Jmp(code, program->NextLabel(else_obj));
            JitBindLabel(code, taken);
            Alu(code, 0x89, kRcx, kRdx);
        } else {
            // Without an ELSE nothing has been pushed yet, so the jump must go past the ENDIF and
            // its pop.
            Je(code, program->NextLabel(endif));
        }
        Shl(code, kRdx, 4);
        // ecx holds the raw condition bits at this point, so Top has to preserve it. The enclosing
        // entry's own low bits are cleared next, as they belong to the outer IF.
        cond.Top(kRax, true);
        AndImm(code, kRax, 0xFFFFFFF0u);
        Alu(code, 0x21, kRdx, kRax);
        StoreLaneMask(this);
        // Added after the mask is stored, so the mask word keeps its low four bits clear and stays
        // a valid offset into kLaneMasks.
        if (else_obj) Alu(code, 0x09, kRdx, kRcx);
        cond.Push(kRdx);
    }

private:
    bool compare_ = false, not_ = false;
    ULONG pred_ = 0;
    Compare compare;
};

class LaneElse : public IfBase {
public:
    ULONG Kind() const override { return kJitKindElse; }
    void Emit() override {
        JitInstruction::Emit();
        const Stack cond = CondStack(code);
        // Inverts the condition bits kept by LaneIf to get the lanes that failed. If there are
        // none, it jumps to the ENDIF's own label, leaving the entry for the ENDIF to pop.
        // Otherwise the entry is replaced by the failed lanes that are active in the enclosing
        // entry.
        cond.Top(kRdx);
        AndImm(code, kRdx, 15);
        XorImm(code, kRdx, 15);
        Je(code, endif->label);
        cond.PopTop(kRax);
        Shl(code, kRdx, 4);
        Alu(code, 0x21, kRdx, kRax);
        cond.Push(kRdx);
        StoreLaneMask(this);
    }
};

class LaneEndIf : public IfBase {
public:
    ULONG Kind() const override { return kJitKindLaneEndIf; }
    void Emit() override {
        JitInstruction::Emit();
        // PopTop hands back the enclosing entry. The break mask is applied to it because lanes may
        // have left the loop inside the IF and must stay off.
        CondStack(code).PopTop(kRdx);
        BreakStack(code).Top(kRcx);
        Alu(code, 0x21, kRdx, kRcx);
        StoreMask(code, kRdx);
    }
};

// BREAK, BREAKC and BREAKP. A break clears lanes from the loop's entry on the break stack; the
// mask word follows, and LaneElse and LaneEndIf apply the same entry later, so these lanes stay
// off until the loop ends.
class Break : public JitInstruction {
public:
    explicit Break(ULONG kind) : kind_(kind) {}
    ULONG Kind() const override { return kind_; }
    bool ResolvePredicate(uint32_t t) {
        pred_ = kJitPredicateBase + 16 * ((t >> 16) & 3);
        not_ = ((t >> 24) & 0xF) == 13;
        return true;
    }
    bool ResolveCompare(const uint32_t* p) {
        compare_ = true;
        return compare.Resolve(this, p);
    }
    void Prepare(bool) override {
        if (compare_) compare.Prepare();
    }
    void Uses(uint64_t set[2]) override {
        set[0] = set[1] = 0;
        if (compare_) compare.Uses(set);
    }
    void Emit() override {
        JitInstruction::Emit();
        const Stack cond = CondStack(code), brk = BreakStack(code);
        if (kind_ == kJitKindBreak && !compare_) {
            // An unconditional break takes out all lanes of the current condition entry. What
            // remains in the break entry are lanes outside the enclosing IF, so the mask word
            // becomes zero.
            brk.Top(kRdx);
            cond.Top(kRcx);
            XorImm(code, kRcx, 0xF0);
            Alu(code, 0x21, kRcx, kRdx);
            // Has to follow the and directly, since it jumps on the zero flag. Skipping SetTop on
            // that path does no harm, because the loop's end pops the entry.
            EarlyExit();
            brk.SetTop(kRcx);
            Alu(code, 0x31, kRax, kRax);
            StoreMask(code, kRax);
            return;
        }
        if (compare_) compare.Emit(code);
        else EmitPredicate(code, pred_, not_);
        // Removes the lanes that are active and meet the condition. With both entries at 0xF0 and
        // the condition true in lane 2, edx goes 0x04, 0x40, 0xB0, and the break entry becomes
        // 0xB0.
        Shl(code, kRdx, 4);
        cond.Top(kRcx);
        Alu(code, 0x21, kRdx, kRcx);
        brk.Top(kRax);
        XorImm(code, kRdx, 0xF0);
        Alu(code, 0x21, kRdx, kRax);
        EarlyExit();
        brk.SetTop(kRdx);
        cond.Top(kRax);
        Alu(code, 0x21, kRax, kRdx);
        StoreMask(code, kRax);
    }

    Loop* loop = nullptr;
    ULONG lane_depth = 0;

private:
    // Leaves the loop at once when no lane is left in it.
    void EarlyExit() {
        // Without this heuristic the loop runs on to its count with no lane active.
        if (!(JitHeuristics() & kEarlyExitBit)) return;
        if (lane_depth == loop->lane_depth) {
            Je(code, loop->end->continue_label);
        } else if (loop->lane_depth < lane_depth) {
            const ULONG stay = JitNewLabel(code);
            Jne(code, stay);
            // The jump bypasses the ENDIFs between here and the loop's end, so their condition
            // entries are removed now. With the loop at lane depth 1 and the break at depth 3, two
            // entries go.
            CondStack(code).Drop(lane_depth - loop->lane_depth);
            Jmp(code, loop->end->continue_label);
            JitBindLabel(code, stay);
        }
    }
    ULONG kind_;
    bool compare_ = false, not_ = false;
    ULONG pred_ = 0;
    Compare compare;
};

// A subroutine left after the inlining passes. Its code follows the main
// routine's exit; it opens a 16-byte aligned spill frame of its own (the
// caller's rsp saved at its bottom) whose size is known at its RET.
class SubLabel : public JitInstruction {
public:
    explicit SubLabel(ULONG number) : number(number) {}
    ULONG Kind() const override { return kJitKindLabel; }
    void Emit() override {
        JitInstruction::Emit();
        const ULONG w = code->mode32 ? 0 : 1;
        JitEmitRegReg(code, 0x89, kRsp, kRax, w, 0);            // mov rax, rsp
        // The caller's rsp is kept in rax and stored at the bottom of the aligned area, because
        // the and loses how far the stack pointer moved.
        JitEmitGroupImm32(code, 0x81, 3, 4, kRsp, 0xFFFFFFF0);  // and rsp, -16
        JitEmitGroupImm32(code, 0x81, 3, 5, kRsp, 16);          // sub rsp, 16
        JitEmitRegMem(code, 0x89, kRax, kRsp, 0, w, 0);         // mov [rsp], rax
        JitEmitGroupImm32(code, 0x81, 3, 5, kRsp, 0);           // sub rsp, frame
        // Offset of the four-byte frame size just emitted as zero. SubExit fills it in once the
        // body's spill use is known.
        frame_imm = JitCodeSize(code) - 4;
        // Spill slots are counted afresh for this body, so that the high-water mark read at its
        // RET covers this subroutine alone.
        unit->tree->ResetFrame();
    }
    ULONG number;
    ULONG frame_imm = 0;
    // Deepest loop and per-lane IF nesting inside the body, calls included.
    ULONG own_loops = 0, own_lanes = 0, total_loops = 0, total_lanes = 0;
    uint8_t state = 0;  // 0 not measured, 1 being measured, 2 measured
};

// The RET that closes a subroutine: frame size patched, caller's rsp back.
class SubExit : public JitInstruction {
public:
    explicit SubExit(SubLabel* label) : label_obj(label) {}
    ULONG Kind() const override { return kJitKindExit; }
    // The caller may read any temporary the subroutine wrote.
    void Uses(uint64_t set[2]) override { set[0] = set[1] = ~uint64_t{0}; }
    void Emit() override {
        JitInstruction::Emit();
        // A multiple of 16, so the frame keeps the alignment set up at the label. The same size is
        // patched into the sub there and added back here, which brings rsp to the slot with the
        // caller's value.
        const uint32_t size = 16 * unit->tree->SpillHighWater();
        if (label_obj->frame_imm + 4 <= JitCodeSize(code)) std::memcpy(code->start + label_obj->frame_imm, &size, 4);
        const ULONG w = code->mode32 ? 0 : 1;
        JitEmitGroupImm32(code, 0x81, 3, 0, kRsp, size);  // add rsp, frame
        JitEmitRegMem(code, 0x8B, kRsp, kRsp, 0, w, 0);    // mov rsp, [rsp]
        JitEmitByte(code, 0xC3);
    }
    SubLabel* label_obj;
};

// CALL and CALLNZ of a subroutine the inlining passes left. The caller's
// loop registers and loop save slots are kept on the machine stack around
// the call, so the subroutine's loops may use them from depth 0.
class Call : public JitInstruction {
public:
    Call(ULONG number, bool nz) : number(number), nz_(nz) {}
    ULONG Kind() const override { return nz_ ? kJitKindCallNz : kJitKindCall; }
    // The subroutine may read any temporary.
    void Uses(uint64_t set[2]) override { set[0] = set[1] = ~uint64_t{0}; }
    bool Resolve(uint32_t t) { return test_.Resolve(unit, t); }
    void Emit() override {
        JitInstruction::Emit();
        const ULONG skip = JitNewLabel(code);
        // The skip label lies after the pops, so a call not taken neither pushes nor pops.
        if (nz_) test_.EmitSkip(code, skip);
        const LONG saves = LONG(JitFlowWords().saves);
        const ULONG step = code->mode32 ? 4 : 8;
        const ULONG bytes = 8 * (kJitMaxLoopDepth - 1);
        // Saves the whole loop save area with push [mem], in steps of the machine word. The pops
        // below run in the opposite order, and the subroutine returns with rsp unchanged, so each
        // value goes back to its own place.
        for (ULONG at = 0; at < bytes; at += step) JitEmitRegMem(code, 0xFF, 6, kRbx, saves + LONG(at), 0, 0);
        for (ULONG r : {kRdi, kRbp, kRdx}) JitEmitPush(code, r);
        JitEmitCallLabel(code, target->label);
        for (ULONG r : {kRdx, kRbp, kRdi}) JitEmitPop(code, r);
        for (ULONG at = bytes; at > 0; at -= step) JitEmitRegMem(code, 0x8F, 0, kRbx, saves + LONG(at - step), 0, 0);
        JitBindLabel(code, skip);
    }
    ULONG number;
    SubLabel* target = nullptr;
    SubLabel* owner = nullptr;  // the subroutine the call sits in, null in the main routine
    ULONG loops = 0, lanes = 0;  // nesting at the call
    bool nz_;
    BoolTest test_;
};

// Growable token output for inlining.
struct Out {
    uint32_t* t = nullptr;
    ULONG n = 0, cap = 0;
    bool failed = false;
    void Put(const uint32_t* p, ULONG len) {
        // A failure sticks: later writes do nothing and the callers test `failed` at their next
        // check. The old block stays in `t`, and the JitProgram constructor frees it.
        if (failed) return;
        if (n + len > cap) {
            // Doubles from 1024 tokens, so the copying stays in proportion to the final size. The
            // tokens passed in must not lie in this buffer, since growing frees the old block.
            ULONG c = cap ? cap * 2 : 1024;
            while (c < n + len) c *= 2;
            if (c > kMaxStreamTokens) {
                failed = true;
                return;
            }
            auto* m = static_cast<uint32_t*>(JitAlloc(4ull * c));
            if (!m) {
                failed = true;
                return;
            }
            if (t) std::memcpy(m, t, 4ull * n);
            JitFree(t);
            t = m;
            cap = c;
        }
        std::memcpy(t + n, p, 4ull * len);
        n += len;
    }
    void Put1(uint32_t v) { Put(&v, 1); }
};

struct LabelEntry {
    ULONG number;
    // First token after the LABEL instruction. `ret` points at the RET that ends the body, so
    // [body, ret) is what gets inlined.
    const uint32_t* body;
    const uint32_t* ret;
};

struct Inliner {
    const uint32_t* end;
    LabelEntry labels[64];
    ULONG label_count = 0;
    Out out;
    const LabelEntry* Find(ULONG n) const {
        for (ULONG i = 0; i < label_count; ++i)
            if (labels[i].number == n) return &labels[i];
        return nullptr;
    }
    // Indexed like `labels`: `needed` marks subroutines to which a real call was left, `emitted`
    // those already appended.
    bool needed[64] = {}, emitted[64] = {};
    uint8_t state[64] = {};
    // False when the subroutines reached from [p, stop) call themselves,
    // call an undefined label or call through an index.
    bool Acyclic(const uint32_t* p, const uint32_t* stop) {
        // Depth-first walk: state 1 marks a subroutine on the current path, so meeting it again
        // means recursion, and state 2 one already checked. It runs before Expand, whose depth
        // limit would turn a cycle into real calls that never return.
        for (; p < stop; p += Length(p)) {
            const ULONG op = Op(p);
            if (op != kOpCall && op != kOpCallNz) continue;
            if ((p[1] & 0x2000) || JitRegisterType(p[1]) != kTypeLabel) return false;
            const LabelEntry* l = Find(JitRegisterNumber(p[1]));
            if (!l) return false;
            const ULONG i = ULONG(l - labels);
            if (state[i] == 1) return false;
            if (state[i] == 2) continue;
            state[i] = 1;
            if (!Acyclic(l->body, l->ret)) return false;
            state[i] = 2;
        }
        return true;
    }
    // Appends LABEL, body and RET of every subroutine a call was left to,
    // and of those their bodies' calls were left to in turn.
    void Subroutines() {
        // Expanding one body can leave calls to further subroutines, so the scan repeats until a
        // pass adds nothing. Each label is emitted at most once, which bounds the passes.
        for (bool more = true; more && !out.failed;) {
            more = false;
            for (ULONG i = 0; i < label_count; ++i) {
                if (!needed[i] || emitted[i]) continue;
                emitted[i] = more = true;
                // Steps back over the two tokens of the LABEL instruction, so that Build sees
                // where the body starts.
                out.Put(labels[i].body - 2, 2);
                // Starts again at depth 0, so calls inside this body are inlined four more levels
                // before any is left standing.
                if (!Expand(labels[i].body, labels[i].ret, 0)) {
                    out.failed = true;
                    return;
                }
                out.Put(labels[i].ret, 1);
            }
        }
    }
    // Copies [p, stop) with every call replaced by its body, four levels
    // deep; deeper calls stay calls. False on a call to an undefined label
    // or an indexed call.
    bool Expand(const uint32_t* p, const uint32_t* stop, ULONG depth) {
        for (; p < stop; p += Length(p)) {
            const ULONG op = Op(p);
            if (op != kOpCall && op != kOpCallNz) {
                out.Put(p, Length(p));
                continue;
            }
            if ((p[1] & 0x2000) || JitRegisterType(p[1]) != kTypeLabel) return false;
            const LabelEntry* l = Find(JitRegisterNumber(p[1]));
            if (!l) return false;
            if (depth >= kMaxInlineDepth) {
                // Left as a call; the subroutine is compiled after the main routine.
                out.Put(p, Length(p));
                needed[l - labels] = true;
                continue;
            }
            if (op == kOpCallNz) {
                // CALLNZ becomes IF on the same boolean token, the marked body and ENDIF. The
                // token keeps its negation bit, so the condition means the same.
                out.Put1(0x01000000u | kOpIf);
                out.Put1(p[2]);
            }
            out.Put1(kOpInlineBegin);
            if (!Expand(l->body, l->ret, depth + 1)) return false;
            out.Put1(kOpInlineEnd);
            if (op == kOpCallNz) out.Put1(kOpEndIf);
            // Stops the expansion soon after the output has failed; otherwise the recursion would
            // go on walking a body that may be enormous.
            if (out.failed) return false;
        }
        return !out.failed;
    }
};

}  // namespace

// ---- program ----

JitProgram::JitProgram(JitCompileUnit* unit, const uint32_t* tokens, ULONG count) : unit_(unit) {
    // Validates the tokens, collects the labels, writes the inlined stream and builds the
    // instruction objects from it. Errors are kept in the status, which JitCompileUnitInit returns
    // and Compile checks.
    if (!unit->code) {
        Fail(kJitFailed);
        return;
    }
    end_label_ = JitNewLabel(unit->code);
    // Has to come first: the walks below step by Length() and stop at END without checking bounds.
    if (!Validate(tokens, tokens + count)) {
        Fail(kJitFailed);
        return;
    }
    Inliner in;
    in.end = tokens + count;
    const uint32_t* main_end = nullptr;  // first RET or END
    for (const uint32_t* p = tokens + 1; Op(p) != kOpEnd; p += Length(p)) {
        // One past the first RET, so the RET itself is copied into the stream. Without one, the
        // main routine ends at END and Build appends the exit.
        if (Op(p) == kOpRet && !main_end) main_end = p + 1;
        if (Op(p) != kOpLabel) continue;
        // Duplicate numbers are refused because Find would return the first match alone.
        if (in.label_count == 64 || JitRegisterType(p[1]) != kTypeLabel || in.Find(JitRegisterNumber(p[1]))) {
            Fail(kJitFailed);
            return;
        }
        const uint32_t* r = p + Length(p);
        while (Op(r) != kOpRet && Op(r) != kOpEnd) r += Length(r);
        if (Op(r) != kOpRet) {
            Fail(kJitFailed);
            return;
        }
        in.labels[in.label_count++] = {JitRegisterNumber(p[1]), p + Length(p), r};
    }
    if (!main_end) {
        main_end = tokens + 1;
        while (Op(main_end) != kOpEnd) main_end += Length(main_end);
    }
    in.out.Put1(tokens[0]);
    if (!in.Acyclic(tokens + 1, main_end) || !in.Expand(tokens + 1, main_end, 0)) {
        JitFree(in.out.t);
        Fail(kJitFailed);
        return;
    }
    in.Subroutines();
    in.out.Put1(0x0000FFFF);
    if (in.out.failed) {
        JitFree(in.out.t);
        Fail(kJitFailed);
        return;
    }
    // The program takes over the buffer here. The instruction objects point into it, so it lives
    // until the destructor.
    stream_ = in.out.t;
    stream_count_ = in.out.n;
    if (!Build()) {
        Fail(kJitFailed);
        return;
    }
    MarkRegions();
}

JitProgram::~JitProgram() {
    // The objects go before the stream, as their tokens lie in it.
    for (ULONG i = 0; i < count_; ++i) Delete(objects_[i]);
    JitFree(stream_);
}

// Checks every instruction's length and the parameter counts of the
// flow-control tokens; refuses opcodes the generator has no class for.
bool JitProgram::Validate(const uint32_t* p, const uint32_t* end) {
    if (end - p < 2) return false;
    for (++p; p < end; p += Length(p)) {
        const ULONG op = Op(p);
        if (op == kOpEnd) return true;
        // An instruction that reaches past the end is refused before its parameters are used;
        // running out of tokens without an END also gives false.
        if (Length(p) > ULONG(end - p)) return false;
        if (Arithmetic(op) || op == kOpDcl || op == kOpDef || op == kOpDefI || op == kOpDefB) continue;
        if (op == kOpInlineBegin || op == kOpInlineEnd) return false;
        const LONG params = FlowParams(op);
        if (params < 0) return false;
        // A compare's operands may each carry an address token.
        const ULONG extra = op == kOpIfc || op == kOpBreakc ? 2 : 0;
        if (Length(p) < ULONG(params) + 1 || Length(p) > ULONG(params) + 1 + extra) return false;
    }
    return false;
}

bool JitProgram::Append(JitInstruction* o) {
    if (!o || count_ >= kJitMaxObjects) {
        // Append owns the object from the moment it is called, so a refused one is deleted here
        // and the caller must not use it again.
        Delete(o);
        return false;
    }
    o->unit = unit_;
    o->program = this;
    o->code = unit_->code;
    o->label = JitNewLabel(unit_->code);
    o->index = count_;
    objects_[count_++] = o;
    return true;
}

// Turns the inlined stream into instruction objects in one pass. Open loops and IFs are kept on
// two local stacks, so ends and breaks can be linked to their owners; wrong nesting or a failed
// allocation makes the whole build fail.
bool JitProgram::Build() {
    Loop* loops[kJitMaxLoopDepth];
    ULONG loop_depth = 0;
    IfBase** ifs = static_cast<IfBase**>(JitAlloc(sizeof(IfBase*) * kMaxIfDepth));
    if (!ifs) return false;
    ULONG if_depth = 0, lane_depth = 0;
    bool ok = true;
    Block* open = nullptr;
    const uint32_t* p = stream_ + 1;
    auto fail = [&]() {
        ok = false;
        return false;
    };
    bool sub = false;  // past the main routine's RET
    SubLabel* label = nullptr;
    auto add = [&](JitInstruction* o) {
        if (!Append(o)) return fail();
        o->token = p;
        // A subroutine can be called with lanes switched off or from inside a loop, and this is
        // not known here, so its instructions are all treated as masked and in a loop.
        if (sub) o->masked = o->subroutine = o->in_loop = 1;
        return true;
    };
    // The deepest nesting inside the current subroutine.
    auto measure = [&]() {
        if (!label) return;
        if (loop_depth > label->own_loops) label->own_loops = loop_depth;
        if (lane_depth > label->own_lanes) label->own_lanes = lane_depth;
    };
    if (!add(New<Entry>())) {
        JitFree(ifs);
        return false;
    }
    for (; ok && Op(p) != kOpEnd; p += Length(p)) {
        const ULONG op = Op(p);
        const uint32_t* next = p + Length(p);
        if (Arithmetic(op)) {
            const bool predicated = (p[0] >> 28) & 1;
            const bool rel = Length(p) > 1 && (p[1] & 0x2000);
            // A predicated instruction starts a block of its own, since predicate and swizzle
            // apply to a whole block. Others join the open run.
            if (predicated || !open) {
                // The predicate token comes after the destination, and after its address token if
                // the destination is relative: index 2 or 3.
                const uint32_t pred = predicated ? p[(rel ? 3 : 2)] : 0;
                if (predicated && Length(p) < (rel ? 4u : 3u)) {
                    fail();
                    break;
                }
                Block* b = predicated ? New<PredicatedBlock>(pred) : New<Block>();
                if (!add(b)) break;
                open = b;
            }
            open->end = next;
            if (rel) {
                if (Length(p) < 3) {
                    fail();
                    break;
                }
                open->relative = true;
                open->rel_token = p[1];
                open->rel_address = p[2];
            }
            // The relative copy runs after the block's other code, so nothing may follow it in the
            // same block; a following instruction might read the register it writes.
            if (rel || predicated) open = nullptr;
            continue;
        }
        // Any other token ends the run, so a block does not reach across a jump target.
        open = nullptr;
        switch (op) {
        case kOpLoop:
        case kOpRep: {
            if (loop_depth >= kJitMaxLoopDepth) return fail(), JitFree(ifs), false;
            Loop* l = New<Loop>(op == kOpRep);
            if (!add(l)) break;
            // Taken before the depth is raised: the outermost loop has depth 0 and needs no save
            // slot.
            l->depth = loop_depth;
            l->lane_depth = lane_depth;
            l->body = JitNewLabel(unit_->code);
            if (op == kOpLoop && JitRegisterType(p[1]) != kTypeLoop) fail();
            if (!l->Resolve(op == kOpLoop ? p[2] : p[1])) fail();
            loops[loop_depth++] = l;
            measure();
            break;
        }
        case kOpEndLoop:
        case kOpEndRep: {
            // The end has to match the innermost open loop in kind as well, so a LOOP closed by
            // ENDREP is refused.
            if (!loop_depth || loops[loop_depth - 1]->rep_ != (op == kOpEndRep)) {
                fail();
                break;
            }
            Loop* l = loops[--loop_depth];
            auto* e = New<LoopEnd>(l);
            if (!add(e)) break;
            e->continue_label = JitNewLabel(unit_->code);
            e->exit_label = JitNewLabel(unit_->code);
            l->end = e;
            break;
        }
        case kOpRet:
            // A RET inside a loop or IF is refused. The first one outside ends the main routine;
            // each later one has to close an open subroutine.
            if (loop_depth || if_depth || (sub && !label)) {
                fail();
                break;
            }
            if (!sub) {
                if (!add(New<Exit>())) break;
                sub = true;
            } else {
                if (!add(New<SubExit>(label))) break;
                label = nullptr;
            }
            break;
        case kOpLabel: {
            if (!sub || label) {
                fail();
                break;
            }
            auto* l = New<SubLabel>(JitRegisterNumber(p[1]));
            if (!add(l)) break;
            label = l;
            break;
        }
        case kOpCall:
        case kOpCallNz: {
            auto* c = New<Call>(JitRegisterNumber(p[1]), op == kOpCallNz);
            if (!add(c)) break;
            // Kept for LinkCalls. The target stays unset for now, because subroutines come later
            // in the stream than the main routine's calls.
            c->owner = label;
            c->loops = loop_depth;
            c->lanes = lane_depth;
            if (op == kOpCallNz && !c->Resolve(p[2])) fail();
            break;
        }
        case kOpIf:
        case kOpIfc: {
            if (if_depth >= kMaxIfDepth) {
                fail();
                break;
            }
            IfBase* o = nullptr;
            // A boolean constant decides for all lanes at once and needs just a jump. A predicate
            // or a comparison can differ between lanes and needs the condition stack.
            if (op == kOpIf && JitRegisterType(p[1]) != kTypePredicate) {
                auto* b = New<BoolIf>();
                if (!add(b)) break;
                if (!b->Resolve(p[1])) fail();
                o = b;
            } else {
                auto* l = New<LaneIf>();
                if (!add(l)) break;
                if (op == kOpIf ? !l->ResolvePredicate(p[1]) : !l->ResolveCompare(p))
                    fail();
                // Only per-lane IFs count here, as they alone take an entry on the condition
                // stack.
                if (++lane_depth > kJitMaxLaneDepth) fail();
                measure();
                o = l;
            }
            ifs[if_depth++] = o;
            break;
        }
        case kOpElse: {
            if (!if_depth || ifs[if_depth - 1]->else_obj) {
                fail();
                break;
            }
            IfBase* i = ifs[if_depth - 1];
            IfBase* e = i->Kind() == kJitKindLaneIf ? static_cast<IfBase*>(New<LaneElse>())
                                                    : static_cast<IfBase*>(New<BoolElse>());
            if (!add(e)) break;
            e->if_obj = i;
            i->else_obj = e;
            break;
        }
        case kOpEndIf: {
            if (!if_depth) {
                fail();
                break;
            }
            IfBase* i = ifs[--if_depth];
            const bool lane = i->Kind() == kJitKindLaneIf;
            IfBase* e = lane ? static_cast<IfBase*>(New<LaneEndIf>()) : static_cast<IfBase*>(New<BoolEndIf>());
            if (!add(e)) break;
            if (lane) --lane_depth;
            e->if_obj = i;
            e->else_obj = i->else_obj;
            i->endif = e;
            // The ELSE needs the ENDIF too: both ELSE classes jump to it or past it.
            if (i->else_obj) static_cast<IfBase*>(i->else_obj)->endif = e;
            break;
        }
        case kOpBreak:
        case kOpBreakc:
        case kOpBreakp: {
            if (!loop_depth) {
                fail();
                break;
            }
            auto* b = New<Break>(op == kOpBreakp ? ULONG(kJitKindBreakP) : ULONG(kJitKindBreak));
            if (!add(b)) break;
            b->loop = loops[loop_depth - 1];
            // Makes the loop push a break entry and makes MarkRegions mask its body.
            b->loop->has_break = true;
            b->lane_depth = lane_depth;
            if (op == kOpBreakc && !b->ResolveCompare(p)) fail();
            if (op == kOpBreakp && (JitRegisterType(p[1]) != kTypePredicate || !b->ResolvePredicate(p[1]))) fail();
            break;
        }
        case kOpInlineBegin:
            add(New<Marker>(kJitKindInlineBegin));
            break;
        case kOpInlineEnd:
            add(New<Marker>(kJitKindInlineEnd));
            break;
        default:
            break;  // declarations and definitions
        }
    }
    JitFree(ifs);
    if (!ok || loop_depth || if_depth || label) return false;
    // A shader without RET gets its exit here, with its token at END.
    if (!sub) {
        if (!Append(New<Exit>())) return false;
        objects_[count_ - 1]->token = p;
    }
    return LinkCalls();
}

namespace {

// The deepest loop and per-lane IF nesting a subroutine reaches, its calls
// included; false on a cycle.
bool MeasureSubroutine(JitProgram* program, SubLabel* l) {
    // The result is kept after the first visit. A call made at loop depth 1 to a subroutine that
    // reaches depth 2 counts as depth 3; lanes are added up in the same way.
    if (l->state == 2) return true;
    if (l->state == 1) return false;
    l->state = 1;
    l->total_loops = l->own_loops;
    l->total_lanes = l->own_lanes;
    for (ULONG i = 0; i < program->Count(); ++i) {
        const ULONG k = program->At(i)->Kind();
        if (k != kJitKindCall && k != kJitKindCallNz) continue;
        auto* c = static_cast<Call*>(program->At(i));
        if (c->owner != l) continue;
        if (!MeasureSubroutine(program, c->target)) return false;
        if (c->loops + c->target->total_loops > l->total_loops) l->total_loops = c->loops + c->target->total_loops;
        if (c->lanes + c->target->total_lanes > l->total_lanes) l->total_lanes = c->lanes + c->target->total_lanes;
    }
    l->state = 2;
    return true;
}

}  // namespace

// Binds every call left by the inlining to its subroutine and refuses
// calls whose loops or per-lane IFs, added to the caller's, nest deeper
// than the machine's stacks hold.
bool JitProgram::LinkCalls() {
    for (ULONG i = 0; i < count_; ++i) {
        const ULONG k = objects_[i]->Kind();
        if (k != kJitKindCall && k != kJitKindCallNz) continue;
        auto* c = static_cast<Call*>(objects_[i]);
        // All calls are bound before any is measured, because MeasureSubroutine follows the
        // targets of calls other than the one it was started for.
        for (ULONG j = 0; j < count_ && !c->target; ++j)
            if (objects_[j]->Kind() == kJitKindLabel && static_cast<SubLabel*>(objects_[j])->number == c->number)
                c->target = static_cast<SubLabel*>(objects_[j]);
        if (!c->target) return false;
    }
    for (ULONG i = 0; i < count_; ++i) {
        const ULONG k = objects_[i]->Kind();
        if (k != kJitKindCall && k != kJitKindCallNz) continue;
        auto* c = static_cast<Call*>(objects_[i]);
        if (!MeasureSubroutine(this, c->target)) return false;
        // Caller and subroutine share the same condition and break stacks, so their nesting adds
        // up. This check keeps Push within the arrays at run time.
        if (c->loops + c->target->total_loops > kJitMaxLoopDepth ||
            c->lanes + c->target->total_lanes > kJitMaxLaneDepth)
            return false;
    }
    return true;
}

void JitProgram::MarkRegions() {
    // Marks the instructions strictly between a loop or per-lane IF and its end. A loop without a
    // break runs the same lanes throughout, so its body is marked as in a loop but needs no masked
    // code on that account.
    for (ULONG i = 0; i < count_; ++i) {
        const ULONG k = objects_[i]->Kind();
        ULONG last = 0;
        bool lane = false, has_break = false;
        if (k == kJitKindLoop || k == kJitKindRep) {
            auto* l = static_cast<Loop*>(objects_[i]);
            last = l->end->index;
            has_break = l->has_break;
        } else if (k == kJitKindLaneIf) {
            last = static_cast<IfBase*>(objects_[i])->endif->index;
            lane = true;
        } else {
            continue;
        }
        for (ULONG j = i + 1; j < last; ++j) {
            if (!lane) objects_[j]->in_loop = 1;
            if (lane || has_break) objects_[j]->masked = 1;
        }
    }
}

ULONG JitProgram::NextLabel(const JitInstruction* o) const {
    // Where control goes to pass over `o` entirely. After the last object that is end_label_,
    // which Compile binds behind all the code.
    return o->index + 1 < count_ ? objects_[o->index + 1]->label : end_label_;
}

void JitProgram::Reachable() {
    // Walking backwards, `s` collects the instructions that can still run after the current one.
    // An exit empties it, so the main routine does not see the subroutines behind it. A loop end
    // adds everything from the loop's start, because control can go back there.
    uint64_t s[8] = {};
    for (ULONG i = count_; i-- > 0;) {
        JitInstruction* o = objects_[i];
        const ULONG k = o->Kind();
        if (k == kJitKindExit) std::memset(s, 0, sizeof(s));
        if (k == kJitKindEndLoop || k == kJitKindEndRep)
            for (ULONG j = static_cast<LoopEnd*>(o)->loop->index; j < i; ++j) s[j / 64] |= uint64_t{1} << (j % 64);
        std::memcpy(o->reachable, s, sizeof(s));
        s[i / 64] |= uint64_t{1} << (i % 64);
    }
}

void JitProgram::Liveness() {
    for (ULONG i = count_; i-- > 0;)
        if (objects_[i]->UpdateLiveness()) i = count_;
}

ULONG JitProgram::Compile() {
    if (status_) return status_;
    // At most entry, one block and exit, the same limit below which Entry sets up no stacks.
    // Blocks pass it on to JitComputeLiveness.
    small_ = count_ <= 3;
    // The order matters: liveness needs the reachable sets and the graphs made by all the Prepare
    // calls, and IsLive gives final answers only once the liveness pass has settled.
    Reachable();
    for (ULONG i = 0; i < count_ && !status_; ++i) objects_[i]->Prepare(small_);
    if (status_) return status_;
    if (JitHeuristics() & kLivenessBit) Liveness();
    for (ULONG i = 0; i < count_ && !status_; ++i) objects_[i]->Emit();
    JitBindLabel(unit_->code, end_label_);
    return status_;
}

// ---- compile unit ----

ULONG JitCompileUnitInit(JitCompileUnit* unit, JitShader* s, const uint32_t* tokens, ULONG length, ULONG variant) {
    *unit = {};
    // At least two tokens are needed, the version and END. On any failure, what was already
    // allocated stays in the unit for JitCompileUnitRelease; success returns the program's status,
    // which is 0.
    if (!s || !s->constants || !s->info || !s->params || !tokens || length < 8 || variant > 2) return kJitFailed;
    const ULONG count = length / 4;
    unit->version = tokens[0];
    unit->variant = variant;
    unit->shader = s;
    unit->constants = s->constants;
    unit->info = s->info;
    unit->params = s->params;
    unit->code = JitCodeBuffer::Create();
    // One token more than the input, matching the room of count + 1 passed to JitCopyTokens.
    unit->copy = static_cast<uint32_t*>(JitAlloc(4ull * count + 4));
    if (!unit->code || !unit->copy) return kJitOutOfMemory;
    unit->copy_count = JitCopyTokens(tokens, count, variant, unit->copy, count + 1);
    if (!unit->copy_count) return kJitFailed;
    void* mem = JitAlloc(sizeof(JitProgram));
    if (!mem) return kJitOutOfMemory;
    unit->program = new (mem) JitProgram(unit, unit->copy, unit->copy_count);
    return unit->program->Status();
}

ULONG JitCompile(JitCompileUnit* unit) {
    // Unlike JitCompileUnitInit, this returns 1 on success. It needs a unit whose program was
    // built without errors.
    if (!unit->program || unit->program->Status() || !unit->code || unit->code->failed) return kJitFailed;
    unit->code->tokens = unit->copy;
    unit->code->token_bytes = 4 * unit->copy_count;
    unit->tree = JitTreeGenerator::Create(unit, unit->constants, unit->code);
    if (!unit->tree) return kJitFailed;
    const ULONG status = unit->program->Compile();
    // Finishing, clearing the fixups and destroying the generator also happen after a failed
    // compile; the status is looked at afterwards.
    JitFinishCode(unit->code);
    JitClearFixups(unit->code);
    JitTreeGenerator::Destroy(unit->tree);
    unit->tree = nullptr;
    return status || unit->status || unit->code->failed ? kJitFailed : 1;
}

void JitCompileUnitRelease(JitCompileUnit* unit) {
    if (unit->program) {
        // The program was built by placement new in a JitAlloc block, so its destructor is called
        // by hand before the block is freed. It goes before the code buffer, to which its objects
        // hold pointers.
        unit->program->~JitProgram();
        JitFree(unit->program);
    }
    JitCodeBuffer::Destroy(unit->code);
    JitFree(unit->copy);
    unit->program = nullptr;
    unit->code = nullptr;
    unit->copy = nullptr;
}
