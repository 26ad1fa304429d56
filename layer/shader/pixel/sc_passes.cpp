// The pixel program passes after lowering: optimiser calls, the stream
// merge with its output moves, the chip fix-ups and the final layout.
//
// Registers are compared by a small id: 0-15 temporaries (source file 0,
// destination kind 0, destination kind 3 as number + 12), 16-31 the second
// bank (source file 3, destination kind 1), 32-36 the outputs
// (destination kind 2). Source numbers 12-15 and 32-35 of file 0 are the
// interpolated inputs and take part in no dependency.
#include "layer/shader/pixel/sc_passes.h"

#include <cstring>
#include <initializer_list>
#include <utility>

#include "layer/shader/pixel/sc_work_area.h"

namespace {

// Sits in word 3 of the later instruction of a pair and ties it to the one directly before. A step
// that moves, splits or swaps instructions has to bring this bit into line with the new
// neighbours.
constexpr uint32_t kPairBit = 1u << 26;
constexpr int32_t kNoReg = -1;
constexpr int32_t kOutputBase = 32;
// Users copy it and overwrite the operand fields, so a change to its bits reaches both MoveOutput
// and ScChipFixupPassB.
constexpr ScHwPsAluInst kMoveTemplate = {{0x01C00530, 0x301C0053, 0x00F00005, 0x00000020}};

bool IsInput(uint32_t file, uint32_t num) { return file == 0 && ((num >= 12 && num <= 15) || (num >= 32 && num <= 35)); }

// Constants give kNoReg and so never block a move. File 3 number 2 becomes 18, the id DstId gives
// kind 1 number 2, which is what lets reads and writes be compared.
int32_t SrcId(const ScHwPsAluInst& a, uint32_t s) {
    const uint32_t file = ScAluGetSrcFile(&a, s), num = ScAluGetSrcReg(&a, s);
    if (file == 0) return IsInput(file, num) ? kNoReg : static_cast<int32_t>(num & 15);
    if (file == 3) return 16 + static_cast<int32_t>(num & 15);
    return kNoReg;
}

// Kind 3 wraps within the 16 temporaries: number 2 becomes 14, number 5 becomes 17 & 15 = 1.
// Output numbers above 4 have no id.
int32_t DstId(uint32_t kind, uint32_t num) {
    switch (kind) {
    case 0: return static_cast<int32_t>(num & 15);
    case 1: return 16 + static_cast<int32_t>(num & 15);
    case 2: return num <= 4 ? kOutputBase + static_cast<int32_t>(num) : kNoReg;
    default: return static_cast<int32_t>((num + 12) & 15);
    }
}

struct Regs {
    int32_t reads[3];
    int32_t writes[2];
    uint32_t nr, nw;
};

Regs RegsOf(const ScMergedEntry& e) {
    Regs r{};
    if (e.kind == kScKindAlu) {
        const ScHwPsAluInst a{{e.w[0], e.w[1], e.w[2], e.w[3]}};
        for (uint32_t s = 0; s < 3; ++s)
            if (int32_t id = SrcId(a, s); id != kNoReg) r.reads[r.nr++] = id;
        if (int32_t id = DstId(ScBits(e.w[3], 10, 2), ScBits(e.w[3], 6, 4)); id != kNoReg) r.writes[r.nw++] = id;
        // Six zero bits mean no second destination, so kind 0, number 0 cannot be expressed there.
        // An output in this field is not recorded.
        if (ScBits(e.w[3], 0, 6) != 0)
            if (int32_t id = DstId(ScBits(e.w[3], 4, 2), ScBits(e.w[3], 0, 4)); id != kNoReg && id < kOutputBase)
                r.writes[r.nw++] = id;
    } else {
        // A texture word reads the second-bank register in bits 12-15, so 3 there is id 19, and it
        // writes a temporary only when bit 20 is set.
        const uint32_t t = e.w[0];
        r.reads[r.nr++] = 16 + static_cast<int32_t>(ScBits(t, 12, 4));
        if (t & (1u << 20)) r.writes[r.nw++] = static_cast<int32_t>(ScBits(t, 16, 4));
    }
    return r;
}

bool Has(const int32_t* list, uint32_t n, int32_t id) {
    for (uint32_t i = 0; i < n; ++i)
        if (list[i] == id) return true;
    return false;
}

bool Paired(const ScMergedEntry& e) { return e.kind == kScKindAlu && (e.w[3] & kPairBit); }

// lastWrite has the merged position of the last write to each output, -1 for none, and must follow
// each reordering. texEnd stays fixed: once an entry is lifted behind the textures, slot texEnd +
// 1 is the one just after it.
struct Merge {
    ScMergedEntry e[kScMaxMerged];
    uint32_t count;
    int32_t lastWrite[5];
    int32_t texEnd;  // merged position ending the latest texture block
};

// Moves entries [from, from + len) to just before position `to` (to > from).
void Lift(Merge& m, uint32_t from, uint32_t len, uint32_t to) {
    // Room for a pair, the longest run MoveOutput lifts. With from 1, len 1 and to 4, entries 2
    // and 3 slide to 1 and 2 and the lifted one lands in 3.
    ScMergedEntry tmp[2];
    std::memcpy(tmp, &m.e[from], len * sizeof(ScMergedEntry));
    std::memmove(&m.e[from], &m.e[from + len], (to - from - len) * sizeof(ScMergedEntry));
    std::memcpy(&m.e[to - len], tmp, len * sizeof(ScMergedEntry));
    for (int32_t& w : m.lastWrite)
        if (w >= static_cast<int32_t>(from + len) && w < static_cast<int32_t>(to)) w -= static_cast<int32_t>(len);
}

// Moves the last write of output o to just before `target`, or redirects it
// through a free register and a move at the target. False when neither was
// possible.
bool MoveOutput(Merge& m, uint32_t o, uint32_t target) {
    // The output must have been written: both call sites rule out -1 first.
    const uint32_t pos = static_cast<uint32_t>(m.lastWrite[o]);
    uint32_t start = pos, len = 1;
    // A pair travels as a unit. ScMergeInstructionStreams has already undone pairs around an
    // output write unless both halves write that output, so the last write is the later half.
    if (Paired(m.e[pos]) && pos > 0 && m.e[pos - 1].kind == kScKindAlu) {
        start = pos - 1;
        len = 2;
    }
    if (target > m.count) target = m.count;
    if (target <= start + len) return true;
    const uint32_t check = ScCheckMove(m.e, m.count, start, target, 0);
    if (check == 0) {
        Lift(m, start, len, target);
        m.lastWrite[o] = static_cast<int32_t>(target - 1);
        return true;
    }
    if (check == 1) return true;
    if (m.count + 1 > kScMaxMerged) return false;
    int32_t temps[16], bank[10];
    // The register must be untouched from the original write to the end of the program, because
    // the value waits in it until the move.
    const uint32_t free = ScFindFreeRegisters(m.e, pos, m.count - 1, temps, bank);
    if (!(free & ((1u << 24) | (1u << 25)))) return false;
    ScMergedEntry mov{};
    std::memcpy(mov.w, kMoveTemplate.w, sizeof mov.w);
    mov.kind = kScKindAlu;
    // Bit 11 without bit 10 makes the destination kind 2, an output; its number o goes in below.
    mov.w[3] &= ~((1u << 10) | (1u << 17) | (1u << 20));
    mov.w[3] |= (1u << 11) | (1u << 16) | (1u << 18) | (1u << 19) | (1u << 23);
    ScSetBits(&mov.w[3], 6, 4, o);
    ScMergedEntry& w = m.e[pos];
    if (free & (1u << 24)) {
        uint32_t n = 0;
        while (temps[n] < 0) ++n;
        ScSetBits(&mov.w[2], 8, 8, n);
        ScSetBits(&w.w[3], 10, 2, 0);
        ScSetBits(&w.w[3], 6, 4, n);
    } else {
        uint32_t n = 0;
        while (bank[n] < 0) ++n;
        // The eight bits cover the number and the low two file bits, so 0xC0 + n reads file 3,
        // number n. The matching destination is kind 1.
        ScSetBits(&mov.w[2], 8, 8, 0xC0 + n);
        ScSetBits(&w.w[3], 10, 2, 1);
        ScSetBits(&w.w[3], 6, 4, n);
    }
    if (pos + 1 < m.count && Paired(m.e[pos + 1])) m.e[pos + 1].w[3] &= ~kPairBit;
    std::memmove(&m.e[target + 1], &m.e[target], (m.count - target) * sizeof(ScMergedEntry));
    m.e[target] = mov;
    ++m.count;
    // The insertion pushed these positions up by one, and the output's last write is now the move
    // itself.
    for (int32_t& lw : m.lastWrite)
        if (lw >= static_cast<int32_t>(target)) ++lw;
    m.lastWrite[o] = static_cast<int32_t>(target);
    return true;
}

// Counts from the instructions in p, not from the merged list, so it holds whether or not the new
// order was written back. Two writes of one colour count once; output 4 is depth.
void CountOutputs(ScProgramState* p) {
    uint32_t colours = 0;
    p->depthWritten = 0;
    p->texOutputFlag = 0;
    for (uint32_t i = 0; i < p->aluCount; ++i) {
        const uint32_t w3 = p->aluData[i].w[3];
        const uint32_t k0 = ScBits(w3, 10, 2), n0 = ScBits(w3, 6, 4) + (k0 == 3 ? 12 : 0);
        const uint32_t k1 = ScBits(w3, 4, 2), n1 = ScBits(w3, 0, 4) + ((k1 == 3 && (w3 & 0x20)) ? 12 : 0);
        for (auto [k, n] : {std::pair{k0, n0}, std::pair{k1, n1}}) {
            if (k != 2) continue;
            if (n < 4) colours |= 1u << n;
            if (n == 4) p->depthWritten = 1;
        }
    }
    for (uint32_t j = 0; j < p->texCount; ++j)
        if (ScBits(p->texData[j], 21, 3) == 2) p->texOutputFlag = 1;
    p->colorOutputCount = 0;
    for (uint32_t b = 0; b < 4; ++b) p->colorOutputCount += (colours >> b) & 1;
}

// Writes a merged order back into the lists and the bit sets; false (and
// nothing written) when the ALU list cannot hold it.
bool WriteBack(ScProgramState* p, const ScMergedEntry* e, uint32_t count) {
    uint32_t alus = 0, texs = 0;
    for (uint32_t i = 0; i < count; ++i) (e[i].kind == kScKindAlu ? alus : texs)++;
    if (alus > kScMaxAlu || texs > kScMaxTex) return false;
    if (alus && !ScArrayAt(p->aluArray, alus - 1)) return false;
    if (texs && !ScArrayAt(p->texArray, texs - 1)) return false;
    p->aluData = reinterpret_cast<ScHwPsAluInst*>(p->aluArray->data);
    p->texData = reinterpret_cast<uint32_t*>(p->texArray->data);
    std::memset(p->aluKindBits, 0, sizeof p->aluKindBits);
    std::memset(p->texKindBits, 0, sizeof p->texKindBits);
    uint32_t a = 0, t = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // A kind bit marks an entry whose successor is of the other kind. For ALU, ALU, texture,
        // ALU this sets ALU bit 1 and texture bit 0; the last entry never gets one.
        const bool nextOther = i + 1 < count && e[i + 1].kind != e[i].kind;
        if (e[i].kind == kScKindAlu) {
            std::memcpy(p->aluData[a].w, e[i].w, 16);
            if (nextOther) ScSetAluKindBit(p, a);
            ++a;
        } else {
            p->texData[t] = e[i].w[0];
            if (nextOther) ScSetTexKindBit(p, t);
            ++t;
        }
    }
    p->aluCount = a;
    p->texCount = t;
    if (count) {
        if (e[0].kind == kScKindAlu)
            p->programFlags |= kScFlagBeginsWithAlu;
        else
            p->programFlags &= ~kScFlagBeginsWithAlu;
    }
    return true;
}

}  // namespace

// ---- optimiser calls ----

ScPassPlan ScPixelPassPlan(uint32_t chipKind, uint32_t revision, bool variant) {
    // Chip kind 5 at revision 2 gets all three without the variant, and just fixupAB with it.
    ScPassPlan plan{};
    plan.fixupAB = chipKind == 5 || chipKind == 6;
    plan.altProgram = !variant && revision == 2;
    plan.fixupC = !variant && chipKind == 5;
    return plan;
}

int32_t ScOptimizerLevel(uint32_t chipKind) { return chipKind == 4 ? 2 : (chipKind >= 5 && chipKind <= 7) ? 4 : 0; }

// The lists, counts and bit sets are passed as pointers into p, so the optimiser can edit the
// program in place. startsWithAlu is a copy of the flag, so the arguments are filled afresh for
// each run.
void ScFillOptimizerArgs(const ScCompileWorkArea* wa, ScProgramState* p, ScOptimizerArgs* args) {
    *args = {};
    args->passMask = wa->psPassMask;
    args->hwLevel = ScOptimizerLevel(wa->chipKind);
    args->texWords = p->texData;
    args->aluRecords = p->aluData;
    args->texCount = &p->texCount;
    args->aluCount = &p->aluCount;
    args->texSwitchBits = p->texKindBits;
    args->aluSwitchBits = p->aluKindBits;
    args->programFlags = &p->programFlags;
    args->startsWithAlu = p->programFlags & kScFlagBeginsWithAlu;
}

void ScRunPixelOptimizer(ScCompileWorkArea* wa, ScProgramState* p) {
    if (!wa || !p || wa->psPassMask == 0) return;
    ScOptimizerArgs args;
    ScFillOptimizerArgs(wa, p, &args);
    ScOptimize(&args, wa->depGraph);
}

void ScRunPixelRemapPass(ScCompileWorkArea* wa, ScProgramState* p) {
    if (!wa || !p || wa->psPassMask == 0) return;
    ScOptimizerArgs args;
    ScFillOptimizerArgs(wa, p, &args);
    ScOptimizeRemap(&args, wa->depGraph);
}

// ---- merge ----

uint32_t ScCheckMove(const ScMergedEntry* e, uint32_t count, uint32_t a, uint32_t b, uint32_t) {
    // 1 means there is nothing to move, 0 that the way is free or a position lies outside the
    // list. A conflict gives the blocking position in the low half and its kind above.
    if (a == b) return 1;
    if (a >= count || b > count) return 0;
    const Regs mv = RegsOf(e[a]);
    const bool down = b > a;
    // Moving down ends just before b: a = 2, b = 5 tests entries 3 and 4. Moving up from 5 to 2
    // tests 2, 3 and 4.
    const uint32_t lo = down ? a + 1 : b, hi = down ? b : a;
    for (uint32_t k = lo; k < hi; ++k) {
        const Regs o = RegsOf(e[k]);
        // A reader of a register the moved entry writes would see another value after the move.
        // Two writes of one register would change which is last; that is reported as
        // kScConflictTexWrite for either kind of entry.
        for (uint32_t i = 0; i < mv.nw; ++i) {
            if (Has(o.reads, o.nr, mv.writes[i]))
                return k | ((e[k].kind == kScKindTex ? kScConflictTexRead : kScConflictAlu) << 16);
            if (Has(o.writes, o.nw, mv.writes[i])) return k | (kScConflictTexWrite << 16);
        }
        // The moved entry would read a source already overwritten or not yet written. Such a
        // conflict sends MoveOutput to its detour through a free register.
        for (uint32_t i = 0; i < mv.nr; ++i)
            if (Has(o.writes, o.nw, mv.reads[i])) return k | (kScConflictAlu << 16);
    }
    return 0;
}

// Both lists start with their own index and get -1 where an entry between `from` and `to`, both
// included, uses the register. With temporaries 0 and 1 and bank register 0 in use, 14 and 9
// remain, packed as 14 | 9 << 12 with bits 24 and 25 set.
uint32_t ScFindFreeRegisters(const ScMergedEntry* e, uint32_t from, uint32_t to, int32_t* temps, int32_t* bank) {
    for (int32_t i = 0; i < 16; ++i) temps[i] = i;
    for (int32_t i = 0; i < 10; ++i) bank[i] = i;
    for (uint32_t k = from; k <= to && k < kScMaxMerged; ++k) {
        const Regs r = RegsOf(e[k]);
        for (uint32_t i = 0; i < r.nr + r.nw; ++i) {
            const int32_t id = i < r.nr ? r.reads[i] : r.writes[i - r.nr];
            if (id >= 0 && id < 16) temps[id] = -1;
            if (id >= 16 && id < 26) bank[id - 16] = -1;
        }
    }
    uint32_t nt = 0, nb = 0;
    for (int32_t i = 0; i < 16; ++i) nt += temps[i] >= 0;
    for (int32_t i = 0; i < 10; ++i) nb += bank[i] >= 0;
    return nt | (nb << 12) | (nt ? 1u << 24 : 0) | (nb ? 1u << 25 : 0);
}

// Lays both streams out in program order, then tries to carry output writes that come before the
// end of the last texture block behind it. The lists are rewritten only if something moved; the
// outputs are recounted either way.
void ScMergeInstructionStreams(ScProgramState* p) {
    if (!p) return;
    Merge m{};
    for (int32_t& w : m.lastWrite) w = -1;
    m.texEnd = -1;
    ScOrderEntry order[kScMaxOrder];
    const uint32_t n = ScProgramOrder(p, order);
    for (uint32_t i = 0; i < n && m.count < kScMaxMerged; ++i) {
        const uint32_t idx = order[i].index;
        ScMergedEntry& e = m.e[m.count];
        e = {};
        e.kind = order[i].kind;
        if (order[i].kind == kScKindTex) {
            e.w[0] = p->texData[idx];
            // A set bit means an ALU instruction follows. The last block may have none, so the
            // final texture word also counts as an end.
            if (ScTestTexKindBit(p, idx) || idx + 1 == p->texCount) m.texEnd = static_cast<int32_t>(m.count);
            ++m.count;
            continue;
        }
        // Pair bits are cleared in p itself, so the change holds even if no write moves and
        // nothing is written back.
        ScHwPsAluInst& a = p->aluData[idx];
        if (ScBits(a.w[3], 10, 2) == 2) {
            const uint32_t out = ScBits(a.w[3], 6, 4);
            if (out <= 4) m.lastWrite[out] = static_cast<int32_t>(m.count);
            auto sameOutput = [&](const ScHwPsAluInst& b) {
                return ScBits(b.w[3], 10, 2) == 2 && ScBits(b.w[3], 6, 4) == out;
            };
            // A pair around an output write survives only if both halves write that output. The
            // bit sits on the later half, so it is looked for here and otherwise on the next
            // instruction, before that one is copied.
            if (idx > 0 && (a.w[3] & kPairBit)) {
                if (!sameOutput(p->aluData[idx - 1])) a.w[3] &= ~kPairBit;
            } else if (idx + 1 < p->aluCount && (p->aluData[idx + 1].w[3] & kPairBit)) {
                if (!sameOutput(p->aluData[idx + 1])) p->aluData[idx + 1].w[3] &= ~kPairBit;
            }
        }
        std::memcpy(e.w, a.w, 16);
        ++m.count;
    }
    bool moved = false;
    if (m.texEnd >= 0) {
        int32_t movedEnd = -1;
        for (uint32_t o = 0; o < 5; ++o) {
            if (m.lastWrite[o] < 0 || m.lastWrite[o] >= m.texEnd) continue;
            uint32_t target = static_cast<uint32_t>(m.texEnd) + 1;
            // Each moved output goes behind the one moved before it, which keeps them in ascending
            // order. If one cannot be moved the round stops, and earlier moves stay.
            if (movedEnd >= 0 && static_cast<uint32_t>(movedEnd) + 1 > target) target = static_cast<uint32_t>(movedEnd) + 1;
            if (!MoveOutput(m, o, target)) break;
            moved = true;
            movedEnd = m.lastWrite[o];
        }
        // Second round: colour outputs keep the order of their numbers.
        for (uint32_t o = 1; o < 4; ++o) {
            // Neighbouring numbers are compared and both must be written: with output 1 missing, 0
            // and 2 are left as they stand.
            if (m.lastWrite[o] < 0 || m.lastWrite[o - 1] < 0 || m.lastWrite[o] > m.lastWrite[o - 1]) continue;
            if (!MoveOutput(m, o, static_cast<uint32_t>(m.lastWrite[o - 1]) + 1)) break;
            moved = true;
        }
    }
    // If the lists cannot hold the merged order, p keeps its own.
    if (moved) WriteBack(p, m.e, m.count);
    CountOutputs(p);
}

// ---- chip fix-ups ----

namespace {

// Collects the channels read, whatever the register. Selects of 4 and above name no channel, so a
// swizzle of 0, 0, 1, 4 gives mask 3.
uint32_t ReadMask(const ScHwPsAluInst& a) {
    uint32_t m = 0;
    for (uint32_t s = 0; s < 3; ++s) {
        if (ScAluGetSrcFile(&a, s) == 7) continue;
        for (uint32_t c = 0; c < 4; ++c)
            if (uint32_t sel = ScAluGetSrcSwizzle(&a, s, c); sel < 4) m |= 1u << sel;
    }
    return m;
}
uint32_t WriteMaskOf(const ScHwPsAluInst& a) { return ScBits(a.w[2], 20, 4); }
uint32_t OpOf(const ScHwPsAluInst& a) { return ScBits(a.w[3], 16, 5); }

// Source kinds as the fix-up compares them: file 0 at 12 or above is the
// second temporary bank (240).
void SourceKinds(const ScHwPsAluInst& a, uint32_t* kind, uint32_t* num) {
    for (uint32_t s = 0; s < 3; ++s) {
        kind[s] = ScAluGetSrcFile(&a, s);
        num[s] = ScAluGetSrcReg(&a, s);
        if (kind[s] == 0 && num[s] >= 12) {
            kind[s] = 240;
            num[s] -= 12;
        }
    }
}

}  // namespace

// Acts on pairs whose later half reads, as source 2, a different register of the same kind as some
// source of the earlier half. The operation classes decide whether the pair is swapped, split or
// left.
void ScChipFixupPassA(ScProgramState* p) {
    if (!p) return;
    for (uint32_t i = 1; i < p->aluCount; ++i) {
        ScHwPsAluInst& later = p->aluData[i];
        ScHwPsAluInst& earlier = p->aluData[i - 1];
        // A kind bit on the earlier one means texture words lie between the two, so the pair is
        // not considered.
        if (!(later.w[3] & kPairBit) || ScTestAluKindBit(p, i - 1)) continue;
        uint32_t ek[3], en[3], lk[3], ln[3];
        SourceKinds(earlier, ek, en);
        SourceKinds(later, lk, ln);
        bool clash = false;
        for (uint32_t s = 0; s < 3; ++s)
            if ((ek[s] == 0 || ek[s] == 2 || ek[s] == 240) && ek[s] == lk[2] && en[s] != ln[2]) clash = true;
        if (!clash) continue;
        const uint32_t ce = ScClassifyAluOp(OpOf(earlier), nullptr), cl = ScClassifyAluOp(OpOf(later), nullptr);
        if (ce == 1 && cl == 2) {
            const ScHwPsAluInst t = earlier;
            earlier = later;
            later = t;
            // The pair bit belongs to the second position, so it changes instruction with the
            // swap.
            earlier.w[3] &= ~kPairBit;
            later.w[3] |= kPairBit;
        } else if (ce == 2 && cl == 2) {
            // Channels alone are compared, not register numbers, so unrelated registers with
            // overlapping channels also end the pair.
            if ((ReadMask(earlier) & WriteMaskOf(later)) || (ReadMask(later) & WriteMaskOf(earlier)))
                later.w[3] &= ~kPairBit;
        }
    }
}

// Handles a paired instruction that reads an interpolated input as source 1 behind a partner that
// reads none. Two instructions go in before the pair, and source 0 of the partner is pointed at
// file 4.
void ScChipFixupPassB(ScProgramState* p) {
    if (!p) return;
    uint32_t blockStart = 0;
    for (uint32_t i = 0; i < p->aluCount; ++i) {
        if (i > 0 && ScTestAluKindBit(p, i - 1)) blockStart = i;
        ScHwPsAluInst cur = p->aluData[i];
        const uint32_t file1 = ScAluGetSrcFile(&cur, 1), in = ScAluGetSrcReg(&cur, 1);
        if (!(cur.w[3] & kPairBit) || !IsInput(file1, in) || i < blockStart + 2) continue;
        const ScHwPsAluInst& pred = p->aluData[i - 1];
        const ScHwPsAluInst& before = p->aluData[i - 2];
        bool predClear = true;
        for (uint32_t s = 0; s < 3; ++s)
            if (IsInput(ScAluGetSrcFile(&pred, s), ScAluGetSrcReg(&pred, s))) predClear = false;
        const bool beforeWrites = ScBits(before.w[3], 10, 2) == 0 && ScBits(before.w[3], 6, 4) == (in & 15);
        if (!predClear || beforeWrites) continue;
        // Two more entries need indices up to aluCount + 1. Without room the pass ends, and
        // rewrites made so far stay.
        if (p->aluCount + 2 > kScMaxAlu || !ScArrayAt(p->aluArray, p->aluCount + 1)) return;
        p->aluData = reinterpret_cast<ScHwPsAluInst*>(p->aluArray->data);
        ScHwPsAluInst first = kMoveTemplate;
        ScSetBits(&first.w[2], 8, 9, 0);
        ScSetBits(&first.w[2], 8, 6, in);
        first.w[3] &= ~((1u << 17) | (1u << 20));
        first.w[3] |= 0xD0FC0;
        ScHwPsAluInst fixed = {{0x0140B6D0, 0xD0140924, 0x00F140B6, 0x04000FE0}};
        if (ScClassifyAluOp(OpOf(cur), nullptr) == 3) {
            // Source 2 of the instruction moves into the inserted one, and 0x101 takes its place:
            // 257 is file 4 (257 >> 6), number 1.
            fixed.w[0] = (ScBits(cur.w[0], 16, 9) << 16) | 0xB6D0;
            ScSetBits(&cur.w[0], 16, 9, 0x101);
        }
        ScHwPsAluInst newPred = pred;
        // Clearing bits 8-15 and setting bit 16 gives file 4, number 0.
        ScSetBits(&newPred.w[2], 8, 8, 0);
        newPred.w[2] |= 1u << 16;
        if (ScAluGetSrcFile(&cur, 0) == 0 && ScAluGetSrcReg(&cur, 0) == in) {
            ScSetBits(&cur.w[2], 8, 8, 0);
            cur.w[2] |= 1u << 16;
        }
        ScHwPsAluInst* d = p->aluData;
        // With i = 4 and 6 instructions, entries 3, 4 and 5 go to 5, 6 and 7. Slots 3 and 4 then
        // take the new ones, 5 and 6 the rewritten pair.
        std::memmove(&d[i + 1], &d[i - 1], (p->aluCount - (i - 1)) * sizeof(ScHwPsAluInst));
        d[i - 1] = first;
        d[i] = fixed;
        d[i + 1] = newPred;
        d[i + 2] = cur;
        // Two insertions at the same place, one for each added instruction, keep the bit set in
        // step with the list.
        ScInsertAluKindBit(p, i - 1);
        ScInsertAluKindBit(p, i - 1);
        p->aluCount += 2;
        i += 2;
    }
}

// Fills texture blocks up to four words by repeating their last word, except a block that opens
// the program. The new list is built in local arrays, so an early return leaves the texture words
// and bits unchanged.
void ScChipFixupPassC(ScProgramState* p) {
    if (!p || p->texCount == 0 || p->texCount > 20) return;
    uint32_t words[kScMaxTex];
    uint32_t ends[kScMaxTex];  // block ends in the new list
    bool aluAfter[kScMaxTex];
    uint32_t n = 0, nb = 0;
    uint32_t j = 0;
    bool first = true;
    const bool opens = !(p->programFlags & kScFlagBeginsWithAlu);
    while (j < p->texCount) {
        uint32_t end = j;
        while (end + 1 < p->texCount && !ScTestTexKindBit(p, end)) ++end;
        const uint32_t len = end - j + 1;
        for (uint32_t k = j; k <= end; ++k) words[n++] = p->texData[k];
        if (len < 4 && !(first && opens)) {
            if (n + 4 - len > kScMaxTex) return;  // would not fit: the list stays as it is
            uint32_t& last = words[n - 1];
            // Bits 31 and 28 leave the original word: each copy gets bit 31, and the final copy
            // alone gets bit 28 if it was set. A single word with bit 28 becomes four, with bit 31
            // on the last three and bit 28 on the fourth.
            const bool mark28 = (last & (1u << 28)) != 0;
            const uint32_t copy = last | (1u << 31);
            last &= ~(1u << 31);
            if (mark28) last &= ~(1u << 28);
            for (uint32_t c = 0; c < 4 - len; ++c) words[n++] = copy & ~(1u << 28);
            if (mark28) words[n - 1] |= 1u << 28;
        }
        // Blocks end at a kind bit, so one with texture words after it has ALU code between; for
        // the final block the bit itself decides.
        aluAfter[nb] = end + 1 < p->texCount || ScTestTexKindBit(p, end);
        ends[nb++] = n - 1;
        first = false;
        j = end + 1;
    }
    if (!ScArrayAt(p->texArray, n - 1)) return;
    p->texData = reinterpret_cast<uint32_t*>(p->texArray->data);
    std::memcpy(p->texData, words, n * 4);
    std::memset(p->texKindBits, 0, sizeof p->texKindBits);
    for (uint32_t b = 0; b < nb; ++b)
        if (aluAfter[b]) ScSetTexKindBit(p, ends[b]);
    p->texCount = n;
}

// ---- final layout ----

namespace {

// The position indexes the ALU or texture list named by the kind; a kind of -1 means no use.
// Entries are overwritten in program order, so the last use remains.
struct Use {
    int32_t lastRead[3];   // kind, position, operand
    int32_t lastWrite[3];
};

}  // namespace

// Counts registers, picks the register class, replaces placeholder number 15 and walks the program
// in order to mark last reads and writes. An operand's replacement has to come before its use is
// recorded, or the mark would go to the wrong register.
void ScFinishPixelProgram(ScProgramState* p, uint32_t revision) {
    if (!p) return;
    ScOrderEntry order[kScMaxOrder];
    const uint32_t n = ScProgramOrder(p, order);
    // Census.
    uint32_t tempsUsed = 0, inputs = 0, coords = 0, texOutputs = 0;
    auto noteTemp = [&](int32_t id) {
        if (id >= 0 && id < 16) tempsUsed |= 1u << id;
    };
    for (uint32_t i = 0; i < n; ++i) {
        if (order[i].kind == kScKindAlu) {
            const ScHwPsAluInst& a = p->aluData[order[i].index];
            for (uint32_t s = 0; s < 3; ++s) {
                const uint32_t f = ScAluGetSrcFile(&a, s), r = ScAluGetSrcReg(&a, s);
                // Numbers 12-15 take bits 0-3 and 32-35 take bits 4-7, so input 33 is bit 5.
                if (IsInput(f, r)) inputs |= 1u << (r >= 32 ? 4 + (r - 32) : r - 12);
                else if (f == 0) noteTemp(static_cast<int32_t>(r & 15));
            }
            const uint32_t k0 = ScBits(a.w[3], 10, 2);
            if (k0 == 0 || k0 == 3) noteTemp(DstId(k0, ScBits(a.w[3], 6, 4)));
        } else {
            const uint32_t t = p->texData[order[i].index];
            coords |= 1u << ScBits(t, 12, 4);
            if (t & (1u << 20)) noteTemp(static_cast<int32_t>(ScBits(t, 16, 4)));
            if (ScBits(t, 21, 3) == 2) ++texOutputs;
        }
    }
    // The highest number used plus one, not a count of registers: temporaries 0 and 5 give 6.
    uint32_t t = 0;
    for (uint32_t b = 0; b < 16; ++b)
        if ((tempsUsed >> b) & 1) t = b + 1;
    uint32_t iCount = 0;
    for (uint32_t b = 0; b < 32; ++b) iCount += (inputs >> b) & 1;
    iCount += p->extraInput ? 1 : 0;
    uint32_t coordCount = 0;
    for (uint32_t b = 0; b < 16; ++b) coordCount += (coords >> b) & 1;

    // Register class.
    uint32_t c = 0;
    uint32_t& f = p->programFlags;
    // The counts pick the first tier that holds both. At revision 2, 4 temporaries and 5 inputs
    // give 4, while a sixth input moves on to 7. Revisions other than 1 and 2 keep c at 0.
    if (revision == 1) {
        if (t > 8 || iCount > 5) {
            f &= ~kScFlagClassHigh;
            c = 9;
        } else {
            f |= kScFlagClassHigh;
            c = 4;
        }
    } else if (revision == 2) {
        if (t <= 3 && iCount <= 4) {
            f |= kScFlagClassLow | kScFlagClassHigh;
            c = 3;
        } else if (t <= 4 && iCount <= 5) {
            f = (f & ~kScFlagClassLow) | kScFlagClassHigh;
            c = 4;
        } else if (t <= 6 && iCount <= 8) {
            f = (f & ~kScFlagClassHigh) | kScFlagClassLow;
            c = 7;
        } else {
            f &= ~(kScFlagClassLow | kScFlagClassHigh);
            c = 15;
        }
    }
    // Without the extra input the placeholder becomes register 0.
    const uint32_t v = p->extraInput ? c : 0;

    // Placeholders, constant ranges and last uses.
    ScResetRegRanges(p);
    Use use[32];
    for (Use& u : use) {
        for (int32_t& x : u.lastRead) x = -1;
        for (int32_t& x : u.lastWrite) x = -1;
    }
    uint32_t written = 0, consumed = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t idx = order[i].index;
        if (order[i].kind == kScKindAlu) {
            ScHwPsAluInst& a = p->aluData[idx];
            // Old marks are cleared first, so running this again leaves no stale last uses. In
            // words 2, 1 and 0 the bit lies just above the source's file field.
            a.w[2] &= ~(1u << 17);
            a.w[1] &= ~(1u << 21);
            a.w[0] &= ~(1u << 25);
            a.w[3] &= ~((1u << 28) | (1u << 29));
            for (uint32_t s = 0; s < 3; ++s) {
                if (ScAluGetSrcFile(&a, s) == 3 && ScAluGetSrcReg(&a, s) == 15) ScAluSetSrcReg(&a, s, v);
                if (ScAluGetSrcFile(&a, s) == 2) ScNoteRegister(p, ScAluGetSrcReg(&a, s));
                const int32_t id = SrcId(a, s);
                if (id >= 0 && id < 32) {
                    use[id].lastRead[0] = kScKindAlu;
                    use[id].lastRead[1] = static_cast<int32_t>(idx);
                    use[id].lastRead[2] = static_cast<int32_t>(s);
                    // consumed holds temporaries whose latest value has been read; a new write
                    // takes the bit away again.
                    if (id < 16 && use[id].lastWrite[0] >= 0) consumed |= 1u << id;
                }
            }
            if (ScBits(a.w[3], 10, 2) == 1 && ScBits(a.w[3], 6, 4) == 15) ScSetBits(&a.w[3], 6, 4, v);
            if (ScBits(a.w[3], 4, 2) == 1 && ScBits(a.w[3], 0, 4) == 15) ScSetBits(&a.w[3], 0, 4, v);
            for (uint32_t d = 0; d < 2; ++d) {
                const uint32_t kind = d == 0 ? ScBits(a.w[3], 10, 2) : ScBits(a.w[3], 4, 2);
                const uint32_t num = d == 0 ? ScBits(a.w[3], 6, 4) : ScBits(a.w[3], 0, 4);
                if (d == 1 && ScBits(a.w[3], 0, 6) == 0) continue;
                const int32_t id = DstId(kind, num);
                if (id < 0 || id >= 32) continue;
                use[id].lastWrite[0] = kScKindAlu;
                use[id].lastWrite[1] = static_cast<int32_t>(idx);
                use[id].lastWrite[2] = static_cast<int32_t>(d);
                if (id < 16) {
                    written |= 1u << id;
                    consumed &= ~(1u << id);
                }
            }
        } else {
            uint32_t& w = p->texData[idx];
            w &= ~((1u << 31) | (1u << 28));
            if (ScBits(w, 16, 4) == 15) ScSetBits(&w, 16, 4, v);
            if (ScBits(w, 12, 4) == 15) ScSetBits(&w, 12, 4, v);
            const int32_t src = 16 + static_cast<int32_t>(ScBits(w, 12, 4));
            use[src].lastRead[0] = kScKindTex;
            use[src].lastRead[1] = static_cast<int32_t>(idx);
            use[src].lastRead[2] = 0;
            if (w & (1u << 20)) {
                const int32_t id = static_cast<int32_t>(ScBits(w, 16, 4));
                use[id].lastWrite[0] = kScKindTex;
                use[id].lastWrite[1] = static_cast<int32_t>(idx);
                written |= 1u << id;
                consumed &= ~(1u << id);
            }
        }
    }
    p->texOutputMask = 0;
    for (uint32_t id = 0; id < 32; ++id) {
        const Use& u = use[id];
        if (u.lastRead[0] == static_cast<int32_t>(kScKindAlu)) {
            ScHwPsAluInst& a = p->aluData[u.lastRead[1]];
            static const uint32_t kWord[3] = {2, 1, 0}, kBit[3] = {17, 21, 25};
            a.w[kWord[u.lastRead[2]]] |= 1u << kBit[u.lastRead[2]];
        } else if (u.lastRead[0] == static_cast<int32_t>(kScKindTex)) {
            p->texData[u.lastRead[1]] |= 1u << 31;
        }
        if (u.lastWrite[0] == static_cast<int32_t>(kScKindAlu)) {
            // Bit 29 marks the first destination, bit 28 the second.
            p->aluData[u.lastWrite[1]].w[3] |= 1u << (u.lastWrite[2] == 0 ? 29 : 28);
        } else if (u.lastWrite[0] == static_cast<int32_t>(kScKindTex)) {
            p->texData[u.lastWrite[1]] |= 1u << 28;
            // A texture result never read afterwards stays live to the end.
            if (u.lastRead[0] < 0 || (u.lastRead[0] == static_cast<int32_t>(kScKindTex) && u.lastRead[1] <= u.lastWrite[1]))
                p->texOutputMask |= 1u << id;
        }
    }
    ScRegRangeCounts(p);
    p->registerClass = v;
    p->writtenMask = written;
    // At revision 2 temporary 15 is reported as bit 23 of texOutputMask instead of in the written
    // mask.
    if (revision == 2 && (written & (1u << 15))) {
        p->writtenMask &= ~(1u << 15);
        p->texOutputMask |= 1u << 23;
    }
    // The low byte is kept: consumed 3 over an old low byte of 0x41 gives 0x341.
    p->consumedTempMask = (consumed << 8) | (p->consumedTempMask & 0xFF);
    p->inputCount = iCount;
    p->tempCount = t;
    p->texCoordCount = coordCount;
    p->registerCount = t;
    (void)texOutputs;
}
