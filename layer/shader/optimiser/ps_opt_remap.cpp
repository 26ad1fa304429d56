// The register remap pass: every temporary and texture register is split
// into live ranges per component, and each range that starts at a write
// gets a register of its own from one of three classes (temporaries 0-11,
// texture registers 0-15, upper temporaries 12-15), chosen to keep the
// per-instruction read and write limits and the chances of co-issue.
// Temporary components read before any write read the constant 0.0; a
// texture register read before any write keeps its number while its
// incoming value lives. Only register fields and selects change.
#include <cstring>
#include <initializer_list>

#include "layer/core/mem_alloc.h"
#include "layer/shader/optimiser/ps_opt_internal.h"

using namespace psopt;

namespace {

// Renames registers in two walks over the graph nodes, with the node index as position. The first
// walk marks reads, writes and live spans for each old register component; the second gives each
// range that starts at a write a new register and rewrites copies of the instructions. Entries are
// indexed by old names throughout and hold the current range's new name, so the sources at a
// position must be rewritten before its destinations. Placing a range ranks the classes, takes the
// first free number and moves the range's uses from the old masks to the new. The copies replace
// the program at the end, if no step failed.
constexpr uint32_t kPositions = 272;
// Class values are not array indexes; Slot turns 0, 1 and 8 into 0, 1 and 2. kClassEnd closes a
// ranked list that has fewer than three entries.
constexpr int32_t kClassTemp = 0, kClassTex = 1, kClassUpper = 8, kClassEnd = 9;
constexpr int32_t kClassOther = -1;  // not tracked
// Bits of one byte per position, so a position can be read, written and live at once.
constexpr uint8_t kMarkRead = 0x01, kMarkLiveIn = 0x02, kMarkTexRead = 0x04, kMarkWrite = 0x08, kMarkTexWrite = 0x10,
                  kMarkLive = 0x20;
// Used without written-first means the first access was a read, which for a texture register is an
// incoming value.
constexpr uint32_t kFlagUsed = 1, kFlagWrittenFirst = 2;
constexpr uint32_t kSelectZero = 5;  // the constant 0.0
// Four entries for each register: 12 * 4 = 48, 48 + 16 * 4 = 112, and 112 + 4 * 4 = 128, the size
// of the entry array. The bases and kClassRegs must change together.
constexpr uint32_t kEntryBase[3] = {0, 48, 112};
constexpr uint32_t kClassRegs[3] = {12, 16, 4};

}  // namespace

// State of one component of one register under its old name. The new number and class are those of
// the range in force at the position being rewritten, and the next range overwrites them.
struct ScRemapComponentEntry {
    // While allocating: the start of the current range.
    int32_t lastRead;
    int32_t lastWrite;  // while allocating: the end of the current range
    // Keeps its value after the marking walk; ScRemapRewriteSources uses it to tell whether a
    // temporary has been written yet.
    int32_t firstWrite;
    uint32_t flags;
    int32_t newNumber;
    int32_t newClass;
    uint8_t marks[kPositions];
};
static_assert(sizeof(ScRemapComponentEntry) == 296);

struct ScRemapWorkArea {
    ScRemapComponentEntry entry[128];
    // Bit n at [slot][position] stands for register n. A use starts in the old masks and moves to
    // the new ones when ScRemapAllocRange places its range, so old and new together show what a
    // position uses.
    uint32_t oldRead[3][kPositions];
    uint32_t oldWrite[3][kPositions];
    uint32_t newRead[3][kPositions];
    uint32_t newWrite[3][kPositions];
    uint32_t texPositions[kScGraphSetWords];
    // Indexed like entry, but by new register: the last position at which the component is taken.
    int32_t busyUntil[128];
    uint32_t newTex[kScMaxTex];
    ScHwPsAluInst newAlu[kScMaxAlu];
    int32_t prevClass, prevNumber;    // the last main destination, read by file-4 sources
    int32_t prev2Class, prev2Number;  // its second destination
    uint16_t tempsInUse, texInUse;
};

namespace {

int32_t Slot(int32_t cls) { return cls == kClassTemp ? 0 : cls == kClassTex ? 1 : cls == kClassUpper ? 2 : -1; }
bool Tracked(int32_t cls) { return Slot(cls) >= 0; }
// Needs a tracked class, since Slot gives -1 for others. Texture register 3, component 2 is 48 +
// 12 + 2 = 62.
uint32_t EntryIndex(int32_t cls, int32_t num, uint32_t c) {
    return kEntryBase[Slot(cls)] + static_cast<uint32_t>(num) * 4 + c;
}
ScRemapComponentEntry& Entry(ScRemapWorkArea* wa, int32_t cls, int32_t num, uint32_t c) {
    return wa->entry[EntryIndex(cls, num, c)];
}
bool Has(const ScRemapComponentEntry& e, int32_t pos, uint8_t m) {
    return pos >= 0 && pos < static_cast<int32_t>(kPositions) && (e.marks[pos] & m) != 0;
}
bool LiveAt(const ScRemapComponentEntry& e, int32_t pos) { return Has(e, pos, kMarkLive); }
bool TexAt(const ScRemapWorkArea* wa, uint32_t pos) {
    return pos < kScGraphSetWords * 32 && ((wa->texPositions[pos / 32] >> (pos % 32)) & 1);
}
uint32_t PopCount(uint32_t v) {
    uint32_t n = 0;
    for (; v; v &= v - 1) ++n;
    return n;
}

// A register operand as class and number; false when the number lies
// outside its class (the pass then leaves the program alone).
bool SourceClass(uint32_t file, uint32_t num, int32_t* cls, int32_t* n) {
    *cls = kClassOther, *n = 0;
    // Number 13 becomes upper temporary 1; 16 and above make the pass give up.
    if (file == 0) {
        if (num < 12) *cls = kClassTemp, *n = static_cast<int32_t>(num);
        else if (num < 16) *cls = kClassUpper, *n = static_cast<int32_t>(num - 12);
        else return false;
    } else if (file == 3) {
        if (num >= 16) return false;
        *cls = kClassTex, *n = static_cast<int32_t>(num);
    }
    return true;
}
bool DestClass(uint32_t file, uint32_t num, int32_t* cls, int32_t* n) {
    *cls = kClassOther, *n = 0;
    if (file == 0) return SourceClass(0, num, cls, n);
    if (file == 1) *cls = kClassTex, *n = static_cast<int32_t>(num);
    // An upper-temporary destination (file 3) is written by no range of
    // the pass; its readers would lose the value.
    return file != 3;
}

// Resolves source s of a record: its class and number, file 4 through the
// recorded previous destination. False when the pass must give up.
bool ResolveSource(const ScHwPsAluInst& r, uint32_t s, const ScRemapWorkArea* wa, int32_t* cls, int32_t* n) {
    const uint32_t file = SrcFile(r, s), num = SrcNum(r, s);
    // An even number means the main destination, an odd one the second. This holds only while
    // records are visited in program order, as both walks do.
    if (file == 4) {
        *cls = (num & 1) ? wa->prev2Class : wa->prevClass;
        *n = (num & 1) ? wa->prev2Number : wa->prevNumber;
        return true;
    }
    return SourceClass(file, num, cls, n);
}

void NoteRead(ScRemapWorkArea* wa, int32_t cls, int32_t num, uint32_t c, int32_t p, uint8_t extra) {
    ScRemapComponentEntry& e = Entry(wa, cls, num, c);
    wa->oldRead[Slot(cls)][p] |= 1u << num;
    e.marks[p] |= static_cast<uint8_t>(kMarkRead | extra);
    int32_t start = -1;
    if (e.lastWrite < 0) {
        // Never written: a texture register holds an incoming value, a
        // temporary holds nothing.
        if (cls == kClassTex) {
            // Liveness starts at position 0 for the first such read, because lastRead is -1 and
            // the span begins one after it.
            e.marks[p] |= kMarkRead | kMarkLiveIn | kMarkTexRead;
            start = e.lastRead + 1;
        }
    } else {
        // A span begins after the write, not on it: written at 2 and read at 5 and 8, a component
        // is live at 3 to 5, then 6 to 8.
        start = e.lastWrite + 1 > e.lastRead + 1 ? e.lastWrite + 1 : e.lastRead + 1;
    }
    if (start >= 0)
        for (int32_t q = start; q <= p; ++q) e.marks[q] |= kMarkLive;
    e.flags |= kFlagUsed;
    e.lastRead = p;
}

void NoteWrite(ScRemapWorkArea* wa, int32_t cls, int32_t num, uint32_t c, int32_t p, uint8_t extra) {
    ScRemapComponentEntry& e = Entry(wa, cls, num, c);
    wa->oldWrite[Slot(cls)][p] |= 1u << num;
    e.marks[p] |= static_cast<uint8_t>(kMarkWrite | extra);
    // Reads at a position are noted before writes, so an instruction that reads and writes the
    // component does not count as writing it first.
    if (e.lastRead < 0) e.flags |= kFlagWrittenFirst;
    e.flags |= kFlagUsed;
    e.lastWrite = p;
    if (e.firstWrite < 0) e.firstWrite = p;
}

bool AluReads(ScRemapWorkArea* wa, const ScHwPsAluInst& r, int32_t p) {
    for (uint32_t s = 0; s < 3; ++s) {
        int32_t cls, n;
        if (!ResolveSource(r, s, wa, &cls, &n)) return false;
        if (!Tracked(cls)) continue;
        for (uint32_t c = 0; c < 4; ++c) {
            const uint32_t sel = Sel(SrcSwz(r, s), c);
            // Selects of 4 and up read constants. The write mask is not consulted, so a select for
            // an unwritten component still counts as a read.
            if (sel < 4) NoteRead(wa, cls, n, sel, p, 0);
        }
    }
    return true;
}

bool AluWrites(ScRemapWorkArea* wa, const ScHwPsAluInst& r, int32_t p) {
    int32_t cls, n, cls2, n2;
    if (!DestClass(DstFile(r), DstNum(r), &cls, &n)) return false;
    if (!DestClass(Dst2File(r), Dst2Num(r), &cls2, &n2)) return false;
    if (!HasDst2(r)) cls2 = kClassOther;
    for (uint32_t c = 0; c < 4; ++c) {
        if (!((Mask(r) >> c) & 1)) continue;
        if (Tracked(cls)) NoteWrite(wa, cls, n, c, p, 0);
        if (Tracked(cls2)) NoteWrite(wa, cls2, n2, c, p, 0);
    }
    // Runs after the record's own reads, so a file 4 source sees the destination of an earlier
    // record.
    if (Tracked(cls)) {
        wa->prevClass = cls, wa->prevNumber = n;
        wa->prev2Class = cls2, wa->prev2Number = n2;
    }
    return true;
}

// The class and number of a texture word's destination (temporaries 12-15
// are the upper temporaries, as ALU operands read them).
void TexDestClass(uint32_t w, int32_t* cls, int32_t* n) {
    const uint32_t d = TexDst(w);
    *cls = d < 12 ? kClassTemp : kClassUpper;
    *n = static_cast<int32_t>(d < 12 ? d : d - 12);
}

uint32_t TexSelect(uint32_t w, uint32_t c) { return ScBits(w, 10 - 2 * c, 2); }
bool TexHasDest(uint32_t w) { return ScBits(w, 20, 1) != 0; }

// Both records of a co-issued pair read before either writes; a run of
// more than two marked records is not taken apart.
bool IsPairStart(ScDepGraph* g, uint32_t i) {
    return IsAlu(g, i) && (Node(g, i).inst.flags & kScDescPsNextCoissued);
}
bool PairOk(ScDepGraph* g, uint32_t i) {
    const uint32_t n = g->nodeCount;
    return i + 1 < n && IsAlu(g, i + 1) && (Node(g, i + 1).inst.flags & kScDescPsCoissued) &&
           !(Node(g, i + 1).inst.flags & kScDescPsNextCoissued);
}

}  // namespace

uint32_t ScRemapBuildLiveness(ScOptimizerArgs* args, ScDepGraph* g, ScRemapWorkArea* wa);
uint32_t ScRemapRewriteSources(uint32_t position, ScHwPsAluInst* rec, ScRemapWorkArea* wa);
uint32_t ScRemapRewriteDests(uint32_t position, ScHwPsAluInst* rec, ScRemapWorkArea* wa, uint32_t second, ScDepGraph* g);
uint32_t ScRemapAssignDest(uint32_t position, int32_t* cls, int32_t* num, uint32_t mask, uint32_t second,
                           ScRemapWorkArea* wa, ScDepGraph* g);
uint32_t ScRemapAllocRange(int32_t start, int32_t end, int32_t* cls, int32_t* num, uint32_t mask, ScRemapWorkArea* wa,
                           ScDepGraph* g);
void ScRemapRankClasses(int32_t start, int32_t end, int32_t cls, int32_t num, uint32_t mask, ScRemapWorkArea* wa,
                        int32_t out[3], ScDepGraph* g);
void ScRemapCheckPorts(int32_t a, int32_t b, int32_t cls, int32_t num, uint32_t mask, ScRemapWorkArea* wa, bool* allow8,
                       bool* allow0, bool* allow1, bool checkWrites, bool checkReads);
void ScRemapMoveUse(int32_t position, int32_t oldCls, int32_t oldNum, int32_t newCls, int32_t newNum,
                    ScRemapWorkArea* wa, bool moveWrite, bool moveRead);
uint32_t ScRemapPairCandidate(uint32_t a, uint32_t b, ScDepGraph* g);

// Fills the work area: per component and position the reads, writes and
// live spans, the register masks, and the incoming texture registers.
// 0 when the program holds what the pass does not remap.
uint32_t ScRemapBuildLiveness(ScOptimizerArgs*, ScDepGraph* g, ScRemapWorkArea* wa) {
    std::memset(wa, 0, sizeof *wa);
    for (ScRemapComponentEntry& e : wa->entry) e.lastRead = e.lastWrite = e.firstWrite = e.newNumber = -1;
    for (int32_t& b : wa->busyUntil) b = -1;
    wa->prevClass = wa->prev2Class = kClassOther;
    const uint32_t n = g->nodeCount;
    if (n > kPositions) return 0;
    for (uint32_t i = 0; i < n; ++i) {
        const int32_t p = static_cast<int32_t>(i);
        if (IsTex(g, i)) {
            wa->texPositions[i / 32] |= 1u << (i % 32);
            const uint32_t w = *TexWord(g, i);
            for (uint32_t c = 0; c < 4; ++c)
                NoteRead(wa, kClassTex, static_cast<int32_t>(TexCoord(w)), TexSelect(w, c), p, kMarkRead | kMarkTexRead);
            if (TexHasDest(w)) {
                int32_t cls, num;
                TexDestClass(w, &cls, &num);
                for (uint32_t c = 0; c < 4; ++c) NoteWrite(wa, cls, num, c, p, kMarkTexWrite);
            }
            continue;
        }
        if (Node(g, i).inst.flags & kScDescPsCoissued) return 0;  // a mark not taken by a pair start
        if (IsPairStart(g, i)) {
            if (!PairOk(g, i)) return 0;
            const ScHwPsAluInst &a = *Rec(g, i), &b = *Rec(g, i + 1);
            // Both records share position p. AluWrites also updates the previous destination, so a
            // file 4 source in the second record means the record before the pair.
            if (!AluReads(wa, a, p) || !AluReads(wa, b, p) || !AluWrites(wa, a, p) || !AluWrites(wa, b, p)) return 0;
            ++i;
            continue;
        }
        if (!AluReads(wa, *Rec(g, i), p) || !AluWrites(wa, *Rec(g, i), p)) return 0;
    }
    // From here on these two fields hold the bounds of the current range instead.
    for (ScRemapComponentEntry& e : wa->entry) e.lastRead = e.lastWrite = -1;
    // Texture registers that bring a value in keep their number while it
    // lives.
    for (int32_t j = 0; j < 16; ++j) {
        bool incoming = false;
        for (uint32_t c = 0; c < 4; ++c) {
            const ScRemapComponentEntry& e = Entry(wa, kClassTex, j, c);
            incoming = incoming || ((e.flags & kFlagUsed) && !(e.flags & kFlagWrittenFirst));
        }
        if (!incoming) continue;
        int32_t l = 0;
        // Finds the end l of the incoming span, which goes on while some component passes through
        // unwritten. Live at 0 to 7 with no write gives l = 7.
        for (; l < static_cast<int32_t>(kPositions) - 1; ++l) {
            bool on = false;
            for (uint32_t c = 0; c < 4; ++c) {
                const ScRemapComponentEntry& e = Entry(wa, kClassTex, j, c);
                on = on || (LiveAt(e, l + 1) && LiveAt(e, l) && !Has(e, l, kMarkWrite));
            }
            if (!on) break;
        }
        for (uint32_t c = 0; c < 4; ++c) {
            ScRemapComponentEntry& e = Entry(wa, kClassTex, j, c);
            bool keep = false;
            // Takes in components read inside the span or written before its end, so partial
            // writes that join the value land in the kept register.
            for (int32_t q = 0; q <= l && !keep; ++q) keep = (q < l && Has(e, q, kMarkWrite)) || Has(e, q, kMarkRead);
            if (!keep) continue;
            e.lastRead = 0, e.lastWrite = l, e.newNumber = j, e.newClass = kClassTex;
            // Stops new ranges from taking the component before the incoming value has been read
            // for the last time.
            wa->busyUntil[EntryIndex(kClassTex, j, c)] = l;
        }
    }
    return 1;
}

// Points the sources at the registers their values were given; selects of
// temporary components not written before the position read 0.0. 0 when
// the selects of one source name values in different registers.
uint32_t ScRemapRewriteSources(uint32_t position, ScHwPsAluInst* rec, ScRemapWorkArea* wa) {
    const int32_t pos = static_cast<int32_t>(position);
    for (uint32_t s = 0; s < 3; ++s) {
        int32_t cls, num;
        if (!ResolveSource(*rec, s, wa, &cls, &num)) return 0;
        if (!Tracked(cls)) continue;
        uint32_t swz = SrcSwz(*rec, s), collected = 0;
        bool found = false;
        int32_t newNum = 0, newCls = cls;
        for (uint32_t c = 0; c < 4; ++c) {
            const uint32_t sel = Sel(swz, c);
            if (sel > 3) continue;
            const ScRemapComponentEntry& e = Entry(wa, cls, num, sel);
            // The comparison is strict because a write at this same position comes after the read:
            // with firstWrite 4, position 4 reads 0.0 and position 5 the register.
            if (cls != kClassTex && !(e.firstWrite >= 0 && e.firstWrite < pos)) {
                collected |= 1u << c;
                continue;
            }
            if (e.newNumber < 0) return 0;
            if (!found) {
                newNum = e.newNumber, newCls = e.newClass, found = true;
            } else if (newNum != e.newNumber || newCls != e.newClass) {
                return 0;
            }
        }
        // A source that reads no register any more names register 0 of its
        // class.
        if (!found) newNum = 0, newCls = cls;
        // An unchanged file 4 source stays as it is; one whose register moved is rewritten below
        // to name that register directly.
        if (!collected && newCls == cls && newNum == num) continue;
        for (uint32_t c = 0; c < 4; ++c)
            if ((collected >> c) & 1) swz = WithSel(swz, c, kSelectZero);
        SetSrcSwz(*rec, s, swz);
        // As a source an upper temporary is file 0 with 12 added, so upper 2 becomes number 14; as
        // a destination it is file 3 number 2.
        SetSrc(*rec, s, newCls == kClassTex ? 3 : 0, static_cast<uint32_t>(newCls == kClassUpper ? 12 + newNum : newNum));
    }
    return 1;
}

// Returns 1 when done and 2 to give up, unlike the 0 and 1 of its neighbours, so test it against
// 1.
uint32_t ScRemapRewriteDests(uint32_t position, ScHwPsAluInst* rec, ScRemapWorkArea* wa, uint32_t second,
                             ScDepGraph* g) {
    int32_t cls, num, cls2, num2;
    if (!DestClass(DstFile(*rec), DstNum(*rec), &cls, &num) || !DestClass(Dst2File(*rec), Dst2Num(*rec), &cls2, &num2))
        return 2;
    if (!HasDst2(*rec)) cls2 = kClassOther;
    // Stores the old names, since a later file 4 source looks its value up in the entries by old
    // name.
    if (Tracked(cls)) {
        wa->prevClass = cls, wa->prevNumber = num;
        wa->prev2Class = cls2, wa->prev2Number = num2;
    }
    auto fileOf = [](int32_t c) -> uint32_t { return c == kClassTex ? 1 : c == kClassUpper ? 3 : 0; };
    for (uint32_t d = 0; d < 2; ++d) {
        int32_t c = d ? cls2 : cls, n = d ? num2 : num;
        if (!Tracked(c)) continue;
        const int32_t oc = c, on = n;
        if (!ScRemapAssignDest(position, &c, &n, Mask(*rec), second, wa, g)) return 2;
        if (c == oc && n == on) continue;
        if (d) SetDst2(*rec, fileOf(c), static_cast<uint32_t>(n));
        else SetDst(*rec, fileOf(c), static_cast<uint32_t>(n));
    }
    return 1;
}

// The register of a destination: the current range's when the write
// continues it, a newly allocated one when the write starts a range.
uint32_t ScRemapAssignDest(uint32_t position, int32_t* cls, int32_t* num, uint32_t mask, uint32_t second,
                           ScRemapWorkArea* wa, ScDepGraph* g) {
    if (!Tracked(*cls) || !(mask & 0xF)) return 1;
    const int32_t pos = static_cast<int32_t>(position);
    uint32_t first = 0;
    while (!((mask >> first) & 1)) ++first;
    bool take = false;
    // The first record of the pair may have opened a range at this same position. lastWrite then
    // holds that range's end, so an end beyond pos means this write belongs to it.
    if (second) {
        take = pos < Entry(wa, *cls, *num, first).lastWrite;
    } else {
        // The write joins a range when another component passes through unwritten. With x written
        // at 2, y at 4 and both read at 6, x is live at 4 and 5, so y goes to the register of x.
        for (uint32_t c = 0; c < 4; ++c) {
            const ScRemapComponentEntry& e = Entry(wa, *cls, *num, c);
            take = take || (LiveAt(e, pos + 1) && LiveAt(e, pos) && !Has(e, pos, kMarkWrite));
        }
    }
    if (!take) {
        int32_t j = pos;
        // The value stays while a component of it is live into the next
        // position; a component written again there starts another value.
        auto stays = [&](int32_t q) {
            for (uint32_t c = 0; c < 4; ++c) {
                const ScRemapComponentEntry& e = Entry(wa, *cls, *num, c);
                const bool written = Has(e, q, kMarkWrite);
                // At the start a written component counts too, because its span begins one
                // position later. With x written at 2, y at 4 and both read at 6, the range from 2
                // ends at 6.
                if (LiveAt(e, q + 1) && (q == pos ? written || LiveAt(e, q) : LiveAt(e, q) && !written)) return true;
            }
            return false;
        };
        while (j < static_cast<int32_t>(kPositions) - 1 && stays(j)) ++j;
        uint32_t comps = mask & 0xF;  // a write that nobody reads still needs free components
        for (uint32_t c = 0; c < 4; ++c) {
            const ScRemapComponentEntry& e = Entry(wa, *cls, *num, c);
            // A value passing through the position is held elsewhere.
            if (!Has(e, pos, kMarkWrite) && LiveAt(e, pos) && LiveAt(e, pos + 1)) return 0;
            // Reserves components written or read later in the range too, so a partial write that
            // joins it finds its place held.
            for (int32_t q = pos; q <= j; ++q)
                if ((q < j && Has(e, q, kMarkWrite)) || (q > pos && Has(e, q, kMarkRead))) comps |= 1u << c;
        }
        return ScRemapAllocRange(pos, j, cls, num, comps, wa, g) ? 1 : 0;
    }
    // Every written component continues the one range.
    const ScRemapComponentEntry& f = Entry(wa, *cls, *num, first);
    if (f.newNumber < 0) return 0;
    // One destination field cannot name two registers, so components given different ones make the
    // pass give up.
    for (uint32_t c = first + 1; c < 4; ++c) {
        const ScRemapComponentEntry& e = Entry(wa, *cls, *num, c);
        if (((mask >> c) & 1) && (e.newNumber != f.newNumber || e.newClass != f.newClass)) return 0;
    }
    *cls = f.newClass, *num = f.newNumber;
    return 1;
}

// cls and num come in as the old name and leave as the new one. Tries the ranked classes in order
// and takes the lowest number whose needed components are free; 0 means no class has room.
uint32_t ScRemapAllocRange(int32_t start, int32_t end, int32_t* cls, int32_t* num, uint32_t mask, ScRemapWorkArea* wa,
                           ScDepGraph* g) {
    int32_t order[3];
    ScRemapRankClasses(start, end, *cls, *num, mask, wa, order, g);
    for (int32_t o = 0; o < 3 && order[o] != kClassEnd; ++o) {
        const int32_t nc = order[o];
        const uint32_t regs = kClassRegs[Slot(nc)];
        for (uint32_t k = 0; k < regs; ++k) {
            bool free = true;
            // A range ending at start does not block: its last read at that position happens
            // before this write. A component busy until 6 can be taken by a write at 6.
            for (uint32_t c = 0; c < 4 && free; ++c)
                if ((mask >> c) & 1) free = wa->busyUntil[EntryIndex(nc, static_cast<int32_t>(k), c)] <= start;
            if (!free) continue;
            for (uint32_t c = 0; c < 4; ++c)
                if ((mask >> c) & 1) wa->busyUntil[EntryIndex(nc, static_cast<int32_t>(k), c)] = end;
            if (nc == kClassTemp && wa->tempsInUse < k + 1) wa->tempsInUse = static_cast<uint16_t>(k + 1);
            if (nc == kClassTex && wa->texInUse < k + 1) wa->texInUse = static_cast<uint16_t>(k + 1);
            const int32_t nk = static_cast<int32_t>(k);
            for (uint32_t c = 0; c < 4; ++c) {
                if (!((mask >> c) & 1)) continue;
                ScRemapComponentEntry& e = Entry(wa, *cls, *num, c);
                e.newNumber = nk, e.newClass = nc, e.lastRead = start, e.lastWrite = end;
            }
            // At the start only the write belongs to this range, at the end only the read; a read
            // at the start or a write at the end concerns a neighbouring range.
            ScRemapMoveUse(start, *cls, *num, nc, nk, wa, true, false);
            for (int32_t q = start + 1; q < end; ++q) ScRemapMoveUse(q, *cls, *num, nc, nk, wa, true, true);
            if (end > start) ScRemapMoveUse(end, *cls, *num, nc, nk, wa, false, true);
            *cls = nc, *num = nk;
            return 1;
        }
    }
    return 0;
}

void ScRemapRankClasses(int32_t start, int32_t end, int32_t cls, int32_t num, uint32_t mask, ScRemapWorkArea* wa,
                        int32_t out[3], ScDepGraph* g) {
    const int32_t t = wa->tempsInUse, x = wa->texInUse;
    bool preferTex;
    // Compares the room left under paired limits, at first 3 and 4: with t = 3 and x = 2, 0 < 2
    // prefers a texture register. Beyond 6 temporaries or 8 texture registers in use, the full
    // class sizes 12 and 16 count.
    if (t <= 3 && x <= 4) preferTex = 3 - t < 4 - x;
    else if (t <= 4 && x <= 5) preferTex = static_cast<uint32_t>(4 - t) < static_cast<uint32_t>(3 - x);
    else if (t > 6 || x > 8) preferTex = 12 - t < 16 - x;
    else preferTex = 6 - t < 8 - x;
    bool a8 = true, a0 = true, a1 = true;
    // Same split as in ScRemapAllocRange: write at the start, both inside, read at the end. The
    // three flags can only go from true to false along the way.
    ScRemapCheckPorts(start, -1, cls, num, mask, wa, &a8, &a0, &a1, true, false);
    for (int32_t q = start + 1; q < end; ++q) {
        ScRemapCheckPorts(q, -1, cls, num, mask, wa, &a8, &a0, &a1, true, true);
        // An upper temporary is not given to a range that has a texture instruction strictly
        // inside it.
        if (TexAt(wa, static_cast<uint32_t>(q))) a8 = false;
    }
    ScRemapCheckPorts(end, -1, cls, num, mask, wa, &a8, &a0, &a1, false, true);
    // A score of 0 rules a class out. For an old temporary with all three allowed and no texture
    // preference, temporaries score 5, upper ones 4 and texture registers 1.
    int32_t s8 = a8 ? 4 : 0;
    int32_t s1 = a1 ? (preferTex ? 3 : cls == kClassTex ? 2 : 1) : 0;
    int32_t s0 = a0 ? 1 + (cls == kClassTemp ? 1 : 0) + (preferTex ? 0 : 3) : 0;
    if ((a8 ? 1 : 0) + (a0 ? 1 : 0) + (a1 ? 1 : 0) > 1) {
        // Values that leave a neighbouring pair issuable score higher.
        const int32_t count = g->nodeCount;
        for (int32_t a = start > 0 ? start - 1 : 0; a <= end && a + 1 < count; ++a) {
            if (!ScRemapPairCandidate(static_cast<uint32_t>(a), static_cast<uint32_t>(a + 1), g)) continue;
            // Copies, because a limit broken by the imagined pair must not rule the class out for
            // good.
            bool b8 = a8, b0 = a0, b1 = a1;
            ScRemapCheckPorts(a, a + 1, cls, num, mask, wa, &b8, &b0, &b1, true, true);
            // One issuable pair is worth 5, more than the largest gap of 4 between the base scores
            // of allowed classes.
            if (b8) s8 += 5;
            if (b0) s0 += 5;
            if (b1) s1 += 5;
        }
    }
    const int32_t classes[3] = {kClassUpper, kClassTemp, kClassTex}, scores[3] = {s8, s0, s1};
    int32_t n = 0, sc[3];
    for (int32_t k = 0; k < 3; ++k)
        if (scores[k] > 0) out[n] = classes[k], sc[n++] = scores[k];
    // Higher scores first; equal scores keep the order above.
    for (int32_t i = 1; i < n; ++i)
        for (int32_t j = i; j > 0 && sc[j] > sc[j - 1]; --j) {
            const int32_t tc = out[j], ts = sc[j];
            out[j] = out[j - 1], sc[j] = sc[j - 1];
            out[j - 1] = tc, sc[j - 1] = ts;
        }
    for (; n < 3; ++n) out[n] = kClassEnd;
}

// Clears the flag of each class that cannot take the range at position a, or at a and b counted as
// one instruction; b is -1 for a single position. A flag is never set to true, so the results of
// several calls add up.
void ScRemapCheckPorts(int32_t a, int32_t b, int32_t cls, int32_t num, uint32_t mask, ScRemapWorkArea* wa, bool* allow8,
                       bool* allow0, bool* allow1, bool checkWrites, bool checkReads) {
    bool* allow[3] = {allow0, allow1, allow8};
    // Indexed by slot. Within its own class the value is already in the count, so more is
    // tolerated: an old temporary may stay with three temporaries read, while a texture value
    // moves there only with one read at most.
    static const uint32_t kReadSame[3] = {3, 2, 2}, kReadOther[3] = {1, 0, 1};
    const int32_t own = Slot(cls);
    auto count = [&](const uint32_t (*oldMask)[kPositions], const uint32_t (*newMask)[kPositions], uint32_t slot) {
        uint32_t bits = 0;
        for (int32_t p : {a, b})
            if (p >= 0 && p < static_cast<int32_t>(kPositions)) bits |= oldMask[slot][p] | newMask[slot][p];
        return PopCount(bits);
    };
    for (uint32_t c = 0; c < 4; ++c) {
        if (!((mask >> c) & 1)) continue;
        const ScRemapComponentEntry& e = Entry(wa, cls, num, c);
        for (int32_t p : {a, b}) {
            if (p < 0 || p >= static_cast<int32_t>(kPositions)) continue;
            const uint8_t m = e.marks[p];
            if (m & (kMarkTexRead | kMarkTexWrite)) {
                // Texture instructions read and write their own files.
                for (int32_t s = 0; s < 3; ++s)
                    if (s != own) *allow[s] = false;
                continue;
            }
            for (uint32_t s = 0; s < 3; ++s) {
                const bool same = static_cast<int32_t>(s) == own;
                if ((m & kMarkRead) && checkReads &&
                    count(wa->oldRead, wa->newRead, s) > (same ? kReadSame[s] : kReadOther[s]))
                    *allow[s] = false;
                if ((m & kMarkWrite) && checkWrites && count(wa->oldWrite, wa->newWrite, s) > (same ? 1u : 0u))
                    *allow[s] = false;
            }
        }
    }
}

void ScRemapMoveUse(int32_t position, int32_t oldCls, int32_t oldNum, int32_t newCls, int32_t newNum,
                    ScRemapWorkArea* wa, bool moveWrite, bool moveRead) {
    if (position < 0 || position >= static_cast<int32_t>(kPositions)) return;
    const int32_t os = Slot(oldCls), ns = Slot(newCls);
    const uint32_t ob = 1u << oldNum, nb = 1u << newNum;
    // Masks have a bit per register, not per component; once moved, the old bit is clear and a
    // further call changes nothing.
    if (moveWrite && (wa->oldWrite[os][position] & ob)) {
        wa->oldWrite[os][position] &= ~ob;
        wa->newWrite[ns][position] |= nb;
    }
    if (moveRead && (wa->oldRead[os][position] & ob)) {
        wa->oldRead[os][position] &= ~ob;
        wa->newRead[ns][position] |= nb;
    }
}

uint32_t ScRemapPairCandidate(uint32_t a, uint32_t b, ScDepGraph* g) {
    if (a >= g->nodeCount || b >= g->nodeCount || !IsAlu(g, a) || !IsAlu(g, b)) return 0;
    const uint32_t paired = kScDescPsNextCoissued | kScDescPsCoissued;
    if ((Node(g, a).inst.flags & paired) || (Node(g, b).inst.flags & paired)) return 0;
    if (HasEdge(g, a, b, kScEdgeTrue)) return 0;
    const ScHwPsAluInst &x = *Rec(g, a), &y = *Rec(g, b);
    // Records of classes 1 and 2 pair whatever registers they write; other combinations must share
    // the destination register and pass the scalar or vector test.
    const uint32_t c1 = ScClassifyAluOp(Op(x), nullptr), c2 = ScClassifyAluOp(Op(y), nullptr);
    if ((c1 == 1 && c2 == 2) || (c1 == 2 && c2 == 1)) return 1;
    if (DstFile(x) != DstFile(y) || DstNum(x) != DstNum(y) || ScWritesDepth(&x, &y)) return 0;
    return c1 == 1 && c2 == 1 ? ScScalarPairOk(&x, &y) : ScVectorPairOk(&x, &y);
}

// 1 when the program was remapped, 2 when the work area cannot be had, 3
// when the pass gave up; in the last two cases the program is as it was.
uint32_t ScOptRemapRegisters(ScOptimizerArgs* args, ScDepGraph* g) {
    if (!args || !g || !args->aluCount || !args->texCount) return kScRemapGaveUp;
    void* block = nullptr;
    if ((args->hooks && args->hooks->failWorkArea) ||
        HostAllocTagged(sizeof(ScRemapWorkArea), kTagLayer, &block) != kLayerOk || !block)
        return kScRemapNoWorkArea;
    ScRemapWorkArea* wa = static_cast<ScRemapWorkArea*>(block);
    bool ok = ScRemapBuildLiveness(args, g, wa) != 0;
    uint32_t a = 0, t = 0;
    const uint32_t n = g->nodeCount;
    for (uint32_t i = 0; ok && i < n; ++i) {
        if (IsTex(g, i)) {
            if (t >= kScMaxTex) { ok = false; break; }
            uint32_t w = *TexWord(g, i);
            const int32_t coord = static_cast<int32_t>(TexCoord(w));
            // Every component the word reads lies in one texture register.
            const ScRemapComponentEntry& e = Entry(wa, kClassTex, coord, TexSelect(w, 0));
            // The word has one coordinate number for its four selects, so they must agree on the
            // new register.
            for (uint32_t c = 1; c < 4 && ok; ++c) {
                const ScRemapComponentEntry& f = Entry(wa, kClassTex, coord, TexSelect(w, c));
                ok = f.newNumber == e.newNumber && f.newClass == e.newClass;
            }
            if (!ok || e.newNumber < 0 || e.newClass != kClassTex) { ok = false; break; }
            ScSetBits(&w, 12, 4, static_cast<uint32_t>(e.newNumber));
            if (TexHasDest(w)) {
                int32_t cls, num;
                TexDestClass(w, &cls, &num);
                const int32_t oc = cls;
                if (!ScRemapAssignDest(i, &cls, &num, 0xF, 0, wa, g) || cls != oc) { ok = false; break; }
                ScSetBits(&w, 16, 4, static_cast<uint32_t>(cls == kClassUpper ? 12 + num : num));
            }
            wa->newTex[t++] = w;
            continue;
        }
        const bool pair = IsPairStart(g, i);
        const uint32_t records = pair ? 2 : 1;
        if (a + records > kScMaxAlu) { ok = false; break; }
        ScHwPsAluInst* r = &wa->newAlu[a];
        for (uint32_t k = 0; k < records; ++k) r[k] = *Rec(g, i + k);
        // Sources of both records go first, because ScRemapAssignDest overwrites the entries that
        // still name the values read at this position.
        for (uint32_t k = 0; k < records && ok; ++k) ok = ScRemapRewriteSources(i, &r[k], wa) != 0;
        for (uint32_t k = 0; k < records && ok; ++k) ok = ScRemapRewriteDests(i, &r[k], wa, k, g) == 1;
        a += records;
        // The second record gets no position of its own, matching the marking walk.
        i += records - 1;
    }
    // The arrays are replaced whole, so the rewritten counts must equal the program's own.
    ok = ok && a == (*args->aluCount & 0xFFFF) && t == (*args->texCount & 0xFFFF);
    if (ok) {
        if (a) std::memcpy(args->aluRecords, wa->newAlu, a * sizeof(ScHwPsAluInst));
        if (t) std::memcpy(args->texWords, wa->newTex, t * sizeof(uint32_t));
    }
    HostFree(block);
    return ok ? kScRemapDone : kScRemapGaveUp;
}
