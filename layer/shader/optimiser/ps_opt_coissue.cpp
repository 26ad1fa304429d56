// Co-issue pairing: marks neighbouring ALU records that the hardware can
// run together. The walks only set marks and descriptor flags; no record
// moves.
#include <initializer_list>

#include "layer/shader/optimiser/ps_opt_internal.h"

using namespace psopt;

namespace {

// An opcode the classifier does not list has class 0. A pair holding one takes the vector rule in
// ScTryCoissuePair, since only classes 1 and 2 are tested by name there.
uint32_t Class(const ScHwPsAluInst& a) { return ScClassifyAluOp(Op(a), nullptr); }

bool SameDest(const ScHwPsAluInst& a, const ScHwPsAluInst& b) {
    return DstFile(a) == DstFile(b) && DstNum(a) == DstNum(b);
}

// The shared write-mask rule: one record writes w only, the other x, y, z only.
bool MasksSplit(const ScHwPsAluInst& first, const ScHwPsAluInst& second) {
    const uint32_t m1 = Mask(first), m2 = Mask(second);
    // Masks 7 then 8, or 8 then 7, pass. Masks 9 then 6 fail although no component is shared,
    // because the record that writes w also writes x.
    if ((m1 & 8) || (m2 & 7)) return !(m2 & 8) && !(m1 & 7);
    return true;
}

// Stricter than ScSameSrc0, which leaves the source modifier out of the comparison.
bool SameSrcWithMod(const ScHwPsAluInst& a, const ScHwPsAluInst& b, uint32_t s) {
    return SrcFile(a, s) == SrcFile(b, s) && SrcNum(a, s) == SrcNum(b, s) && SrcSwz(a, s) == SrcSwz(b, s) &&
           SrcMod(a, s) == SrcMod(b, s);
}

// CountPorts keeps these apart from the other temps because ScPairRegLimitsOk gives the two groups
// separate limits, while Level2LimitsOk adds them together.
bool UpperTempSource(uint32_t num) { return (num >= 12 && num <= 15) || (num >= 32 && num <= 35); }

// One order of the scalar rule.
bool ScalarOrderOk(const ScHwPsAluInst& a, const ScHwPsAluInst& b) {
    const uint32_t oa = Op(a), ob = Op(b);
    const bool bWritesW = (Mask(b) & 8) != 0;
    if (oa >= 4 && oa <= 7) {
        if (!(Mask(a) & 8) && Mask(b) == 8 && SrcMod(a, 0) && SrcMod(b, 0)) return false;
    }
    if ((oa >= 4 && oa <= 7) || oa == 15) {
        if ((ob >= 4 && ob <= 7) || ob == 15) return false;
        // A record of this opcode group shares the pair with a w writer only when both read the
        // same source 0, modifier included. A partner from the same group was already refused
        // above.
        if (bWritesW && !SameSrcWithMod(a, b, 0)) return false;
        return true;
    }
    if (oa == 20 && bWritesW) return true;
    if (oa == 20 || oa == 21) return ScSameSrc0(&a, &b) != 0;
    return true;
}

// Marks (p, q) as a pair in the graph and the second record.
void MarkPair(ScDepGraph* g, uint32_t p, uint32_t q) {
    // The record bit is what outlasts the graph: the next build derives both descriptor flags from
    // it, so the three marks must be set together.
    Node(g, p).inst.flags |= kScDescPsNextCoissued;
    Node(g, q).inst.flags |= kScDescPsCoissued;
    SetCoissued(*Rec(g, q), true);
}

bool IsAluNode(ScDepGraph* g, uint32_t i) { return i < g->nodeCount && IsAlu(g, i); }

// The level-2 mark decision by opcodes and write masks.
bool Level2Marks(const ScHwPsAluInst& first, const ScHwPsAluInst& second) {
    const uint32_t o1 = Op(first), o2 = Op(second), m1 = Mask(first), m2 = Mask(second);
    const bool o2Scalar = (o2 >= 2 && o2 <= 7) || o2 == 15;
    // The caller has already checked that one record writes w alone, so a first mask below 8 means
    // the second is the w writer, and otherwise the first is.
    if (m1 < 8) {
        if (o1 == 0) return !(o2 == 0 || (o2 >= 3 && o2 <= 7) || o2 == 15);
        if ((o1 >= 2 && o1 <= 7) || o1 == 15) return o1 == 2 && o2 == 0;
        return true;
    }
    if (o1 >= 16) return true;
    if (o1 == 0 || (o1 >= 4 && o1 <= 7) || o1 == 15) {
        // With w written first, an opcode 0 partner is refused only when it writes all of x, y and
        // z: mask 7 fails, mask 3 passes.
        if (o2 == 0) return m2 != 7;
        if (o2 == 1) return true;
        return !o2Scalar;
    }
    if (o1 == 2 || o1 == 3) return o1 == 2 && o2 == 0 && m2 != 7;
    return true;
}

// The registers two records read, each counted once; the previous result,
// literals and no source take no port.
struct Ports {
    uint32_t temps = 0, upper = 0, inputs = 0, texs = 0, lowConst = 0, highConst = 0;
};

Ports CountPorts(const ScHwPsAluInst& a, const ScHwPsAluInst& b) {
    Ports p;
    uint32_t seen[6], n = 0;
    for (const ScHwPsAluInst* r : {&a, &b})
        for (uint32_t s = 0; s < 3; ++s) {
            const uint32_t file = SrcFile(*r, s), num = SrcNum(*r, s);
            if (file > 3) continue;
            // The number has six bits, so shifting the file by eight keeps keys distinct: file 2,
            // number 5 gives 0x205. Two records with three sources each give at most six keys,
            // which fills `seen` exactly.
            const uint32_t key = file << 8 | num;
            bool dup = false;
            for (uint32_t k = 0; k < n; ++k) dup = dup || seen[k] == key;
            if (dup) continue;
            seen[n++] = key;
            if (file == 0) ++(UpperTempSource(num) ? p.upper : p.temps);
            else if (file == 1) ++p.inputs;
            else if (file == 3) ++p.texs;
            else ++(num <= 23 ? p.lowConst : p.highConst);
        }
    return p;
}

// The register limits of a level-2 pair.
bool Level2LimitsOk(const ScHwPsAluInst& a, const ScHwPsAluInst& b) {
    const Ports p = CountPorts(a, b);
    // Constants 3 and 30 fit, and so do 30 and 31, but 3 and 5 do not, as only one may be numbered
    // 23 or below.
    return p.temps + p.upper <= 3 && p.inputs <= 2 && p.texs <= 1 && p.lowConst + p.highConst <= 2 && p.lowConst <= 1;
}

}  // namespace

uint32_t ScWritesDepth(const ScHwPsAluInst* a, const ScHwPsAluInst* b) {
    return (DstFile(*a) == 2 && DstNum(*a) == 4) || (DstFile(*b) == 2 && DstNum(*b) == 4);
}

uint32_t ScSameSrc0(const ScHwPsAluInst* a, const ScHwPsAluInst* b) {
    return SrcFile(*a, 0) == SrcFile(*b, 0) && SrcNum(*a, 0) == SrcNum(*b, 0) && SrcSwz(*a, 0) == SrcSwz(*b, 0);
}

uint32_t ScSameSrc1(const ScHwPsAluInst* a, const ScHwPsAluInst* b) {
    return SrcFile(*a, 1) == SrcFile(*b, 1) && SrcNum(*a, 1) == SrcNum(*b, 1) && SrcSwz(*a, 1) == SrcSwz(*b, 1);
}

uint32_t ScPairRegLimitsOk(const ScHwPsAluInst* first, const ScHwPsAluInst* second) {
    // Main destinations: one of each kind, a destination named twice counted once.
    uint32_t dkinds = 0;
    const bool same = SameDest(*first, *second);
    for (const ScHwPsAluInst* r : {first, second}) {
        if (r == second && same) break;
        const uint32_t file = DstFile(*r), num = DstNum(*r);
        // Temps 2 and 5 are both kind 1 and clash, while temps 2 and 13 give kinds 1 and 8 and can
        // pair. Any file above 2 shares kind 8 with the upper temps.
        const uint32_t kind = file == 0 ? (num < 12 ? 1u : 8u) : file == 1 ? 2u : file == 2 ? 4u : 8u;
        if (dkinds & kind) return 0;
        dkinds |= kind;
    }
    const Ports p = CountPorts(*first, *second);
    return p.temps <= 3 && p.upper <= 2 && p.inputs <= 2 && p.texs <= 2 && p.lowConst <= 1 && p.highConst <= 1;
}

uint32_t ScScalarPairOk(const ScHwPsAluInst* first, const ScHwPsAluInst* second) {
    if (!MasksSplit(*first, *second)) return 0;
    // The rule is not symmetric, so it has to hold with each record in the leading role.
    return ScalarOrderOk(*first, *second) && ScalarOrderOk(*second, *first);
}

uint32_t ScVectorPairOk(const ScHwPsAluInst* first, const ScHwPsAluInst* second) {
    if (!MasksSplit(*first, *second)) return 0;
    const uint32_t o1 = Op(*first), o2 = Op(*second);
    if (o1 == 3) return 0;
    if (o1 != 2) {
        if (o2 == 3) return 0;
        // A second record with opcode 2 that writes only w must read the same two sources as the
        // first; the modifiers are not compared here.
        if (o2 == 2 && Mask(*second) == 8) return ScSameSrc0(first, second) && ScSameSrc1(first, second);
        return 1;
    }
    if (Mask(*first) == 8) return SameSrcWithMod(*first, *second, 0) && ScSameSrc1(first, second);
    if (!(Mask(*first) & 8)) return o2 != 2 && o2 != 3;
    return 1;
}

// Tests the pair and, only when it fits, marks it. The caller must already have ruled out a true
// dependency between the two, since this function does not look at edges.
uint32_t ScTryCoissuePair(uint32_t first, uint32_t second, ScDepGraph* g) {
    const ScHwPsAluInst& a = *Rec(g, first);
    const ScHwPsAluInst& b = *Rec(g, second);
    if (!ScPairRegLimitsOk(&a, &b)) return 0;
    const uint32_t c1 = Class(a), c2 = Class(b);
    bool ok;
    // One record of each class passes on the register limits alone. ScOptCoissueL4 has by then
    // refused such a pair when both write a common component of one register.
    if ((c1 == 1 && c2 == 2) || (c1 == 2 && c2 == 1)) ok = true;
    else if (c1 == 1 && c2 == 1) ok = ScScalarPairOk(&a, &b) != 0;
    else ok = ScVectorPairOk(&a, &b) != 0;
    if (!ok) return 0;
    MarkPair(g, first, second);
    return 1;
}

uint32_t ScOptCoissueL4(ScOptimizerArgs*, ScDepGraph* g) {
    uint32_t p = 0;
    while (p < g->nodeCount) {
        // Only ALU records with one register destination pair; a record
        // already issued with the one before it does not start a pair.
        if (!IsAlu(g, p) || HasDst2(*Rec(g, p)) || Coissued(*Rec(g, p))) {
            ++p;
            continue;
        }
        const uint32_t q = p + 1, r = p + 2;
        if (q >= g->nodeCount) break;
        // A record that fails this test can neither join p nor start a pair of its own, so the
        // walk steps over both.
        if (!IsAlu(g, q) || HasDst2(*Rec(g, q))) {
            p += 2;
            continue;
        }
        // The record after q is already marked, so q is the first half of that pair and p cannot
        // have it.
        if (IsAluNode(g, r) && Coissued(*Rec(g, r))) {
            ++p;
            continue;
        }
        if (Coissued(*Rec(g, q))) {
            p += 2;
            continue;
        }
        const ScHwPsAluInst& a = *Rec(g, p);
        const ScHwPsAluInst& b = *Rec(g, q);
        const uint32_t c1 = Class(a), c2 = Class(b);
        bool fits;
        if ((c1 == 1 && c2 == 2) || (c1 == 2 && c2 == 1)) {
            // Writes to different registers may use any masks. On one register, masks 7 and 8 fit,
            // but 7 and 2 both write y and do not.
            fits = !(SameDest(a, b) && (Mask(a) & Mask(b)));
        } else {
            // Records of like class must write one register between them, one of them w alone, and
            // the depth output is excluded.
            const bool wSplit = (Mask(a) == 8 && !(Mask(b) & 8)) || (Mask(b) == 8 && !(Mask(a) & 8));
            fits = wSplit && !(Mask(a) & Mask(b)) && SameDest(a, b) && !ScWritesDepth(&a, &b);
        }
        // A true edge means q reads what p writes. Issued together, q would read the value from
        // before that write.
        if (!fits || HasEdge(g, p, q, kScEdgeTrue)) {
            ++p;
            continue;
        }
        // After a refusal the walk moves by one, so q still gets its chance to start a pair with
        // the record after it.
        p += ScTryCoissuePair(p, q, g) ? 2 : 1;
    }
    return 1;
}

uint32_t ScOptCoissueL2(ScOptimizerArgs*, ScDepGraph* g) {
    uint32_t p = 1;
    while (p + 1 < g->nodeCount) {
        const uint32_t q = p + 1;
        // dstCount counts register destinations only, so a record that writes just an output has 0
        // and is passed over. One that also writes a second register has 2 and is passed over too.
        if (!IsAlu(g, p) || !IsAlu(g, q) || Node(g, p).inst.dstCount != 1 || Node(g, q).inst.dstCount != 1 ||
            Coissued(*Rec(g, p))) {
            ++p;
            continue;
        }
        ScHwPsAluInst& a = *Rec(g, p);
        ScHwPsAluInst& b = *Rec(g, q);
        // A pair already marked stays as it is.
        if (Coissued(b)) {
            p += 2;
            continue;
        }
        const uint32_t m1 = Mask(a), m2 = Mask(b);
        const bool shape = (m1 == 8 && m2 < 8) || (m1 < 8 && m2 == 8);
        // SameDest with the split masks means the pair fills different components of one register,
        // such as mask 7 beside mask 8.
        if (!shape || HasEdge(g, p, q, kScEdgeTrue) || !SameDest(a, b) || !Level2LimitsOk(a, b)) {
            ++p;
            continue;
        }
        if (Level2Marks(a, b)) {
            MarkPair(g, p, q);
            p += 2;
        } else {
            SetCoissued(b, false);
            ++p;
        }
    }
    return 1;
}
