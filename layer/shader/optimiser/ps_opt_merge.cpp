// The merge passes: neighbouring ALU records that write disjoint components
// of one register become one record, and a full plain move goes into the
// second destination of the record that produced its source.
#include <cstring>

#include "layer/shader/optimiser/ps_opt_internal.h"

using namespace psopt;

namespace {

// Shortens the ALU program in two independent ways. ScOptMerge walks the graph nodes in order,
// folds one or two following records into the first by combining selects or by building a
// multiply-add, and only flags the folded ones; the array is rebuilt once after the walk, so node
// indexes and edges stay usable until then. ScOptMergeSimpleMove uses no graph: it works on the
// records and switch bits in args, one run at a time, and compacts both in place. The two
// constants are the selects that read 1.0 and 0.0 in place of a register component.
constexpr uint32_t kOne = 4, kZero = 5;

bool Paired(const ScHwInstDesc& d) { return (d.flags & (kScDescPsNextCoissued | kScDescPsCoissued)) != 0; }

bool SameReg(const ScHwPsAluInst& a, uint32_t i, const ScHwPsAluInst& b, uint32_t j) {
    return SrcFile(a, i) == SrcFile(b, j) && SrcNum(a, i) == SrcNum(b, j);
}
bool SameMod(const ScHwPsAluInst& a, uint32_t i, const ScHwPsAluInst& b, uint32_t j) { return SrcMod(a, i) == SrcMod(b, j); }
bool SameSource(const ScHwPsAluInst& a, const ScHwPsAluInst& b) { return SameReg(a, 0, b, 0) && SameMod(a, 0, b, 0); }
// File 2 with file 3 passes; two operands of file 2, or two of file 3, keep the callers from
// building a multiply-add out of them.
bool BothTexOrConst(const ScHwPsAluInst& a, const ScHwPsAluInst& b) {
    const uint32_t fa = SrcFile(a, 0), fb = SrcFile(b, 0);
    return fa == fb && (fa == 2 || fa == 3);
}
// A record whose operands name the previous result reads another record
// once it moves to an earlier position.
bool ReadsPrevious(const ScHwPsAluInst& a) {
    // The three operand fields are checked whatever the op uses, so a leftover file 4 in an unused
    // one also blocks the merge.
    for (uint32_t s = 0; s < 3; ++s)
        if (SrcFile(a, s) == 4) return true;
    return false;
}

// Takes b's select for each component b writes and keeps a's for the rest, so the masks must be
// disjoint. With b's mask 0x8, a select word 0x053 and b's component 3 selecting 0, the result is
// 0x050.
void WithSelects(ScHwPsAluInst& a, const ScHwPsAluInst& b, uint32_t sources) {
    const uint32_t m = Mask(b);
    for (uint32_t s = 0; s < sources; ++s) {
        uint32_t swz = SrcSwz(a, s);
        for (uint32_t c = 0; c < 4; ++c)
            if ((m >> c) & 1) swz = WithSel(swz, c, Sel(SrcSwz(b, s), c));
        SetSrcSwz(a, s, swz);
    }
}

// Merge b (and c) into a by selects.
void MergeSelects(ScDepGraph* g, uint32_t a, uint32_t b, uint32_t sources) {
    ScHwPsAluInst& ra = *Rec(g, a);
    const ScHwPsAluInst& rb = *Rec(g, b);
    WithSelects(ra, rb, sources);
    SetMask(ra, Mask(ra) | Mask(rb));
    Node(g, a).inst.dst[0].mask = Mask(ra);
    Node(g, b).inst.flags |= kScDescPsRemoved;
}

// A becomes src0 * src1 + src2 with each move's source for its components.
void MultiplyAddForm(ScDepGraph* g, uint32_t a, uint32_t b, int32_t c) {
    ScHwPsAluInst& ra = *Rec(g, a);
    const ScHwPsAluInst rb = *Rec(g, b);
    const uint32_t ma = Mask(ra), mb = Mask(rb);
    const uint32_t mc = c >= 0 ? Mask(*Rec(g, static_cast<uint32_t>(c))) : 0;
    const uint32_t bswz = SrcSwz(rb, 0);
    uint32_t s0 = SrcSwz(ra, 0), s1 = bswz, s2 = 0;
    // Each component is arranged so that one term carries the value. With masks 0x1 and 0x2,
    // identity selects and no third move, s0 becomes 0x113 and s1 0x853: component 0 is a * 1.0 +
    // 0.0 and component 1 is 1.0 * b + 0.0.
    for (uint32_t k = 0; k < 4; ++k) {
        const uint32_t bit = 1u << k;
        if (ma & bit) s1 = WithSel(s1, k, kOne), s2 = WithSel(s2, k, kZero);
        else if (mb & bit) s0 = WithSel(s0, k, kOne), s1 = WithSel(s1, k, Sel(bswz, k)), s2 = WithSel(s2, k, kZero);
        else if (mc & bit) s0 = WithSel(s0, k, kZero), s1 = WithSel(s1, k, kZero);
        else s2 = WithSel(s2, k, kZero);
    }
    // Source 0 keeps a's register and modifier; the op, its selects and the other two operands
    // change.
    ScSetBits(&ra.w[3], 16, 5, 0);
    SetSrc(ra, 1, SrcFile(rb, 0), SrcNum(rb, 0));
    SetSrcMod(ra, 1, SrcMod(rb, 0));
    SetSrcSwz(ra, 1, s1);
    if (c >= 0) {
        const ScHwPsAluInst& rc = *Rec(g, static_cast<uint32_t>(c));
        SetSrc(ra, 2, SrcFile(rc, 0), SrcNum(rc, 0));
        SetSrcMod(ra, 2, SrcMod(rc, 0));
        // Fills every select of s2 afresh, since the loop above leaves the third move's components
        // at 0, which would select component 0.
        for (uint32_t k = 0; k < 4; ++k)
            s2 = WithSel(s2, k, ((mc >> k) & 1) ? Sel(SrcSwz(rc, 0), k) : kZero);
        Node(g, static_cast<uint32_t>(c)).inst.flags |= kScDescPsRemoved;
    } else {
        ScSetBits(&ra.w[0], 22, 3, 5);  // the literal operand: its number field stays
        SetSrcMod(ra, 2, 0);
        s2 = 0xB6D;
    }
    SetSrcSwz(ra, 0, s0);
    SetSrcSwz(ra, 2, s2);
    SetMask(ra, ma | mb | mc);
    ScHwInstDesc& d = Node(g, a).inst;
    d.dst[0].mask = Mask(ra);
    Node(g, b).inst.flags |= kScDescPsRemoved;
}

bool OneDest(ScDepGraph* g, uint32_t i) { return Node(g, i).inst.dstCount == 1 && !HasDst2(*Rec(g, i)); }

}  // namespace

bool ScOptMerge(ScOptimizerArgs* args, ScDepGraph* g) {
    const uint32_t n = g->nodeCount;
    if (n < 2) return false;
    bool merged = false;
    uint32_t i = 0;
    while (i + 1 < n) {
        const uint32_t a = i, b = i + 1;
        // The first of the two must be an ALU record, and the second must not need its result;
        // otherwise the walk moves on by one so the second gets a turn as the first.
        if (!IsAlu(g, a) || HasEdge(g, a, b, kScEdgeTrue)) {
            ++i;
            continue;
        }
        // The second record cannot start a merge either, so both are passed over.
        if (!IsAlu(g, b) || Paired(Node(g, b).inst)) {
            i += 2;
            continue;
        }
        const ScHwInstDesc& da = Node(g, a).inst;
        const ScHwInstDesc& db = Node(g, b).inst;
        ScHwPsAluInst& ra = *Rec(g, a);
        const ScHwPsAluInst& rb = *Rec(g, b);
        // Saturation and scale hold for a whole record, so they must match, as must the
        // destination register. The first record may read the previous result because it stays in
        // place; the second moves up by one and may not.
        const bool pair = !Paired(da) && !(da.flags & kScDescPsRemoved) && OneDest(g, a) && OneDest(g, b) &&
                          da.srcCount == db.srcCount && !(Mask(ra) & Mask(rb)) && DstFile(ra) == DstFile(rb) &&
                          DstNum(ra) == DstNum(rb) && Sat(ra) == Sat(rb) && Scale(ra) == Scale(rb) && !ReadsPrevious(rb);
        if (!pair) {
            ++i;
            continue;
        }
        // Op 0 uses three sources, and each has one register and one modifier, so the two records
        // may differ only in selects and mask.
        if (Op(ra) == 0 && Op(rb) == 0) {
            bool same = true;
            for (uint32_t s = 0; s < 3; ++s) same = same && SameReg(ra, s, rb, s) && SameMod(ra, s, rb, s);
            if (same) {
                MergeSelects(g, a, b, 3);
                merged = true;
                i += 2;
            } else {
                ++i;
            }
            continue;
        }
        if (Op(ra) != 13 || Op(rb) != 13) {
            ++i;
            continue;
        }
        const uint32_t c = i + 2;
        bool triple = false;
        // A third move can join when it writes components that neither of the first two does and
        // needs no result of theirs. The scales must be 0; the second record's equals the first's
        // by the earlier test.
        if (c < n && IsAlu(g, c)) {
            const ScHwPsAluInst& rc = *Rec(g, c);
            triple = Op(rc) == 13 && OneDest(g, c) && !Paired(Node(g, c).inst) && Scale(rc) == 0 &&
                     DstFile(rc) == DstFile(ra) && DstNum(rc) == DstNum(ra) && !(Mask(rc) & (Mask(ra) | Mask(rb))) &&
                     Sat(rc) == Sat(ra) && Scale(ra) == 0 && !HasEdge(g, a, c, kScEdgeTrue) &&
                     !HasEdge(g, b, c, kScEdgeTrue) && !ReadsPrevious(rc);
        }
        // The multiply-add forms read 1.0 and 0.0 through each operand's
        // modifier: only unmodified sources give the moves' values.
        auto plain = [](const ScHwPsAluInst& r) { return SrcMod(r, 0) == 0 && SrcFile(r, 0) <= 3; };
        if (SameSource(ra, rb)) {
            if (triple && SameSource(ra, *Rec(g, c))) {
                MergeSelects(g, a, b, 1);
                MergeSelects(g, a, c, 1);
                merged = true;
                i += 3;
            } else if (triple) {
                const ScHwPsAluInst& rc = *Rec(g, c);
                if (BothTexOrConst(ra, rc) || !plain(ra) || !plain(rb) || !plain(rc)) {
                    ++i;
                } else {
                    MultiplyAddForm(g, a, b, static_cast<int32_t>(c));
                    merged = true;
                    i += 3;
                }
            } else {
                MergeSelects(g, a, b, 1);
                merged = true;
                i += 2;
            }
            continue;
        }
        if (BothTexOrConst(ra, rb) || !plain(ra) || !plain(rb)) {
            ++i;
            continue;
        }
        if (triple) {
            const ScHwPsAluInst& rc = *Rec(g, c);
            const uint32_t fc = SrcFile(rc, 0);
            // The third source must not repeat file 2 or 3 either. When it does, the walk steps on
            // by one, and the second and third record are tried as a pair.
            if ((fc == 3 && (SrcFile(ra, 0) == 3 || SrcFile(rb, 0) == 3)) ||
                (fc == 2 && (SrcFile(ra, 0) == 2 || SrcFile(rb, 0) == 2)) || !plain(rc)) {
                ++i;
                continue;
            }
            MultiplyAddForm(g, a, b, static_cast<int32_t>(c));
            merged = true;
            i += 3;
            continue;
        }
        MultiplyAddForm(g, a, b, -1);
        merged = true;
        i += 2;
    }
    if (merged) ScRebuildPixelAluArray(args, g);
    return merged;
}

namespace {

// Register ids of destination and source codes: temporaries 0-15, texture
// registers 16-31; -1 for none, -2 for a source number of no known register.
int32_t DestId(uint32_t file, uint32_t num) {
    if (file == 0) return static_cast<int32_t>(num);
    if (file == 1) return static_cast<int32_t>(16 + num);
    if (file == 3) return static_cast<int32_t>((num + 12) & 15);
    return -1;
}
int32_t SourceId(uint32_t file, uint32_t num) {
    // Numbers 32 to 35 of file 0 are temporaries 12 to 15 again: 33 gives id 13. File 4 depends on
    // the record before, so it counts as unknown.
    if (file == 0) return num < 16 ? static_cast<int32_t>(num) : num >= 32 && num < 36 ? static_cast<int32_t>(num - 20) : -2;
    if (file == 3) return static_cast<int32_t>(16 + (num & 15));
    return file == 4 ? -2 : -1;
}

bool Writes(const ScHwPsAluInst& r, int32_t id) {
    return DestId(DstFile(r), DstNum(r)) == id || (HasDst2(r) && DestId(Dst2File(r), Dst2Num(r)) == id);
}

// Whether record r reads or writes register `id`.
bool Touches(const ScHwPsAluInst& r, int32_t id) {
    for (uint32_t s = 0; s < 3; ++s) {
        // An unknown source might be the register asked about, so it counts as a touch.
        const int32_t src = SourceId(SrcFile(r, s), SrcNum(r, s));
        if (src == id || src == -2) return true;
    }
    return Writes(r, id);
}

}  // namespace

uint32_t ScOptMergeSimpleMove(ScOptimizerArgs* args) {
    if (!args || !args->aluCount || !args->aluRecords || !args->aluSwitchBits) return 1;
    const uint32_t n = *args->aluCount & 0xFFFF;
    if (n < 2 || n > kScMaxAlu) return 1;
    ScHwPsAluInst* r = args->aluRecords;
    auto bit = [args](uint32_t i) { return (args->aluSwitchBits[i / kScKindBitsPerWord] >> (i % kScKindBitsPerWord)) & 1; };
    bool keep[kScMaxAlu];
    for (uint32_t i = 0; i < n; ++i) keep[i] = true;
    bool changed = false;
    uint32_t start = 0;
    while (start < n) {
        // A set bit marks the last record of a run. A move is matched with a producer inside its
        // own run only.
        uint32_t end = start;
        while (end + 1 < n && !bit(end)) ++end;
        for (uint32_t m = end; m > start; --m) {
            const ScHwPsAluInst& mv = r[m];
            const uint32_t sf = SrcFile(mv, 0), sn = SrcNum(mv, 0);
            // The second destination receives the producer's result as it is, so the move must
            // copy four components with no saturation, scale, modifier or reordering.
            if (Op(mv) != 13 || DstFile(mv) > 1 || (sf != 0 && sf != 3) || HasDst2(mv) || Mask(mv) != 0xF || Sat(mv) ||
                Scale(mv) || SrcMod(mv, 0) || SrcSwz(mv, 0) != kIdentity)
                continue;
            // A move issued with a neighbour, or followed by a reader of the
            // previous result, is not the move's alone to drop.
            if (Coissued(mv) || (m + 1 < n && (Coissued(r[m + 1]) || ReadsPrevious(r[m + 1])))) continue;
            // Texture registers are file 3 as a source but file 1 as a destination.
            const uint32_t wf = sf == 0 ? 0 : 1;
            for (uint32_t w = m; w-- > start;) {
                if (!keep[w]) continue;
                const ScHwPsAluInst& wr = r[w];
                // This test comes before the one on uses, so the producer may itself read the
                // register the move writes: its sources are read before its results are stored.
                if (DstFile(wr) == wf && DstNum(wr) == sn && !HasDst2(wr) && Mask(wr) == 0xF) {
                    // The producer now has a second destination, so if it is a move too, it no
                    // longer qualifies when the walk reaches it.
                    SetDst2(r[w], DstFile(mv), DstNum(mv));
                    keep[m] = false;
                    changed = true;
                    break;
                }
                // Between the producer and the move nothing may use the move's
                // destination or change its source.
                if (Touches(wr, DestId(DstFile(mv), DstNum(mv))) || Writes(wr, SourceId(sf, sn)) || SourceId(sf, sn) < 0) break;
            }
        }
        start = end + 1;
    }
    if (!changed) return 1;
    uint32_t bits[4] = {};
    uint32_t k = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (keep[i]) {
            r[k] = r[i];
            if (bit(i)) bits[k / kScKindBitsPerWord] |= 1u << (k % kScKindBitsPerWord);
            ++k;
        } else if (k > 0) {
            // The dropped record's bit passes to the record before it: if record 2 ended the run
            // and goes, record 1 now ends it. The first record of a run is never dropped, so that
            // one lies in the same run.
            const uint32_t prev = k - 1;
            bits[prev / kScKindBitsPerWord] &= ~(1u << (prev % kScKindBitsPerWord));
            if (bit(i)) bits[prev / kScKindBitsPerWord] |= 1u << (prev % kScKindBitsPerWord);
        }
    }
    std::memcpy(args->aluSwitchBits, bits, sizeof bits);
    *args->aluCount = k;
    return 1;
}
