// The second-destination pass: a move into the texture register that a
// plain sample reads goes, and the instructions that computed its source
// write that register themselves, as main destination when nothing else
// reads their result, else as second destination.
#include "layer/shader/optimiser/ps_opt_internal.h"

using namespace psopt;

namespace {

bool Paired(const ScHwInstDesc& d) { return (d.flags & (kScDescPsNextCoissued | kScDescPsCoissued)) != 0; }

uint16_t Kinds(const ScDepNode& n, uint32_t pred) {
    for (uint32_t k = 0; k < n.predCount; ++k)
        if (n.preds[k].node == pred) return n.preds[k].kinds;
    return 0;
}

bool Sole(ScDepGraph* g, uint32_t u, uint32_t m) {
    const ScDepNode& n = Node(g, u);
    for (uint32_t k = 0; k < n.succCount; ++k)
        if ((n.succs[k].kinds & kScEdgeTrue) && n.succs[k].node != m && n.succs[k].node != u) return false;
    return true;
}

// Folds move m into its producers for sample s; false leaves both alone.
bool Fold(ScDepGraph* g, uint32_t s, uint32_t m) {
    ScDepNode& mn = Node(g, m);
    const ScHwPsAluInst& mv = *Rec(g, m);
    // Only a move that copies its source unchanged can be written by the
    // producers instead: no modifier, clamp or scale, identity selects for
    // the components it copies.
    if (Op(mv) != 13 || Paired(mn.inst) || HasDst2(mv) || SrcMod(mv, 0) || Sat(mv) || Scale(mv) || DstFile(mv) != 1)
        return false;
    const uint32_t mask = Mask(mv), swz = SrcSwz(mv, 0);
    uint32_t constants = 0;
    for (uint32_t c = 0; c < 4; ++c) {
        if (!((mask >> c) & 1)) continue;
        const uint32_t sel = Sel(swz, c);
        if (sel == 4 || sel == 5) constants |= 1u << c;
        else if (sel != c) return false;
    }
    // Producers: ALU records of one destination, after every earlier
    // reader or writer of the move's destination.
    uint32_t firstProducer = kScGraphMaxNodes, lastOther = 0, producers = 0, written = 0;
    bool anyOther = false;
    int32_t mad = -1;
    for (uint32_t k = 0; k < mn.predCount; ++k) {
        const ScDepEdge& e = mn.preds[k];
        if (e.kinds & kScEdgeTrue) {
            if (!IsAlu(g, e.node) || HasDst2(*Rec(g, e.node)) || Paired(Node(g, e.node).inst) ||
                Node(g, e.node).inst.dstCount != 1)
                return false;
            if (e.node < firstProducer) firstProducer = e.node;
            const ScHwPsAluInst& u = *Rec(g, e.node);
            // A producer writing components the move leaves would change them.
            if (Mask(u) & ~mask) return false;
            written |= Mask(u);
            ++producers;
            if (mad < 0 && Op(u) == 0) mad = static_cast<int32_t>(e.node);
        }
        if (e.kinds & (kScEdgeAnti | kScEdgeOutput)) {
            anyOther = true;
            if (e.node > lastOther) lastOther = e.node;
        }
        if (anyOther && firstProducer != kScGraphMaxNodes && lastOther >= firstProducer) return false;
    }
    if (!producers || (anyOther && lastOther >= firstProducer)) return false;
    // Constant components come from a MAD that nothing else reads and whose
    // result is taken as computed (no scale, no operand modifier).
    if (constants) {
        if (mad < 0 || !Sole(g, static_cast<uint32_t>(mad), m)) return false;
        const ScHwPsAluInst& u = *Rec(g, static_cast<uint32_t>(mad));
        if (Scale(u) || SrcMod(u, 1) || SrcMod(u, 2)) return false;
    }
    if ((written | constants) != mask) return false;

    const uint16_t k = Kinds(Node(g, s), m);
    const uint32_t dfile = DstFile(mv), dnum = DstNum(mv);
    ScDepEdge preds[kScGraphMaxPreds];
    const uint32_t pc = mn.predCount;
    for (uint32_t q = 0; q < pc; ++q) preds[q] = mn.preds[q];
    for (uint32_t q = 0; q < pc; ++q) {
        if (!(preds[q].kinds & kScEdgeTrue)) continue;
        const uint32_t un = preds[q].node;
        ScHwPsAluInst& u = *Rec(g, un);
        ScHwInstDesc& ud = Node(g, un).inst;
        if (static_cast<int32_t>(un) == mad && constants) {
            for (uint32_t c = 0; c < 4; ++c) {
                if (!((constants >> c) & 1)) continue;
                SetSrcSwz(u, 1, WithSel(SrcSwz(u, 1), c, 5));
                SetSrcSwz(u, 2, WithSel(SrcSwz(u, 2), c, Sel(swz, c)));
            }
            SetMask(u, Mask(u) | constants);
            ud.dst[0].mask = Mask(u);
        }
        if (Sole(g, un, m)) {
            SetDst(u, dfile, dnum);
            ud.dst[0].reg = static_cast<uint16_t>(16 + dnum);
        } else {
            SetDst2(u, dfile, dnum);
            ud.dst[1] = {static_cast<uint16_t>(16 + dnum), 0, ud.dst[0].mask};
            ud.dstCount = 2;
        }
        ScDepGraphRemoveEdge(g, m, un, 0xFFFF);
        if (k) ScDepGraphAddEdge(g, s, un, k);
    }
    ScDepGraphRemoveEdge(g, s, m, 0xFFFF);
    mn.inst.flags |= kScDescPsRemoved;
    return true;
}

}  // namespace

bool ScOptSecondDest(ScOptimizerArgs* args, ScDepGraph* g) {
    const uint32_t n = g->nodeCount;
    if (n < 2) return false;
    bool changed = false;
    for (uint32_t s = n - 1; s >= 1; --s) {
        if (IsAlu(g, s) || !IsTex(g, s) || ScBits(*TexWord(g, s), 21, 3) != 0) continue;
        const ScDepNode& sn = Node(g, s);
        int32_t m = -1;
        for (uint32_t k = 0; k < sn.predCount && m < 0; ++k)
            if (sn.preds[k].kinds & kScEdgeTrue) m = sn.preds[k].node;
        if (m < 0 || !IsAlu(g, static_cast<uint32_t>(m)) || (Node(g, m).inst.flags & kScDescPsRemoved)) continue;
        if (Fold(g, s, static_cast<uint32_t>(m))) changed = true;
    }
    if (changed) ScRebuildPixelAluArray(args, g);
    return changed;
}
