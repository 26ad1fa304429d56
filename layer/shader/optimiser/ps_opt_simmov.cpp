// Co-issue of simple moves and the fold of the final output move: the
// copies the lowering leaves behind a computation are paired with it or
// absorbed into it.
#include <initializer_list>

#include "layer/shader/optimiser/ps_opt_internal.h"

using namespace psopt;

namespace {

bool PlainFullMove(const ScHwPsAluInst& m) {
    return Op(m) == 13 && Mask(m) == 0xF && Scale(m) == 0 && SrcMod(m, 0) == 0 && SrcSwz(m, 0) == kIdentity;
}

// The destination code a source names for the simple-move pairing; false
// for files that have none.
bool SourceAsDest(const ScHwPsAluInst& m, uint32_t* file, uint32_t* num) {
    const uint32_t f = SrcFile(m, 0), n = SrcNum(m, 0);
    if (f == 0 && n >= 12 && n <= 15) return *file = 3, *num = n - 12, true;
    if (f == 0 && n >= 32 && n <= 35) return *file = 3, *num = n - 32, true;
    if (f == 0) return *file = 0, *num = n, true;
    if (f == 3) return *file = 1, *num = n, true;
    return false;
}

bool Paired(const ScHwInstDesc& d) { return (d.flags & (kScDescPsNextCoissued | kScDescPsCoissued)) != 0; }

// X now writes the output of move `out` (slot and mask in the node, file,
// number and saturate in the record). The clamp stays when either saturated:
// saturation is idempotent and the move has no result scale.
void Redirect(ScDepGraph* g, uint32_t x, const ScHwInstDesc& outDesc, const ScHwPsAluInst& out) {
    ScHwInstDesc& d = Node(g, x).inst;
    d.out[0] = outDesc.out[0];
    d.outCount = 1;
    d.dstCount = 0;
    d.flags |= kScDescPsWritesOutput;
    ScHwPsAluInst& r = *Rec(g, x);
    SetDst(r, DstFile(out), DstNum(out));
    ScSetBits(&r.w[3], 12, 1, Sat(r) | Sat(out));
}

}  // namespace

uint32_t ScMovReadsDest(const ScHwPsAluInst* inst, const ScHwPsAluInst* move) {
    const uint32_t f = SrcFile(*move, 0), n = SrcNum(*move, 0);
    if (DstFile(*inst) == 0) return f == 0 && n == DstNum(*inst);
    if (DstFile(*inst) == 1) return f == 3 && n == DstNum(*inst);
    return 0;
}

uint32_t ScOptCoissueSimMov(ScOptimizerArgs*, ScDepGraph* g) {
    uint32_t i = 0;
    while (i < g->nodeCount) {
        const uint32_t p = i - 1;
        const ScHwInstDesc& md = Node(g, i).inst;
        if (!(md.flags & kScDescPsMove) || i == 0 || Paired(md) || !IsAlu(g, p) || Paired(Node(g, p).inst)) {
            ++i;
            continue;
        }
        ScHwPsAluInst& m = *Rec(g, i);
        ScHwPsAluInst& pr = *Rec(g, p);
        uint32_t file = 0, num = 0;
        bool ok = !HasDst2(m) && !Sat(m) && PlainFullMove(m) && !Coissued(m) && !HasDst2(pr) && Mask(pr) != 0xF &&
                  SourceAsDest(m, &file, &num) && file == DstFile(pr) && num == DstNum(pr);
        if (ok) {
            // No reader of the producer's result after the move.
            const ScDepNode& pn = Node(g, p);
            uint32_t last = 0;
            for (uint32_t k = 0; k < pn.succCount; ++k)
                if ((pn.succs[k].kinds & kScEdgeTrue) && pn.succs[k].node > last) last = pn.succs[k].node;
            ok = last <= i;
        }
        // The pair as it will run: the producer writing the move's
        // destination, the move the components the producer leaves.
        ScHwPsAluInst p2 = pr, m2 = m;
        SetDst(p2, DstFile(m), DstNum(m));
        SetMask(m2, 0xF & ~Mask(pr));
        if (ok) ok = ScPairRegLimitsOk(&p2, &m2) != 0;
        if (ok) {
            const uint32_t cls = ScClassifyAluOp(Op(pr), nullptr);
            if (cls == 1) ok = !ScWritesDepth(&pr, &m) && ScScalarPairOk(&p2, &m2);
            else if (cls == 0) ok = !ScWritesDepth(&pr, &m) && ScVectorPairOk(&p2, &m2);
        }
        if (!ok) {
            ++i;
            continue;
        }
        SetCoissued(m, true);
        SetMask(m, 0xF & ~Mask(pr));
        SetDst(pr, DstFile(m), DstNum(m));
        i += 2;
    }
    return 1;
}

void ScFoldOutputMove(ScOptimizerArgs* args, ScDepGraph* g) {
    const uint32_t n = g->nodeCount;
    if (n < 2 || !args || !args->aluCount) return;
    const uint32_t mi = n - 1, pi = n - 2;
    const ScHwInstDesc md = Node(g, mi).inst;
    if ((md.flags & (kScDescPsMove | kScDescPsWritesOutput)) != (kScDescPsMove | kScDescPsWritesOutput)) return;
    if (!IsAlu(g, pi)) return;
    // A move issued with its producer reads the register before the write.
    if (md.flags & kScDescPsCoissued) return;
    const uint32_t alus = *args->aluCount & 0xFFFF;
    // The dropped records must be the last ones of the array.
    if (alus < 2 || Rec(g, mi) != &args->aluRecords[alus - 1]) return;
    const ScHwPsAluInst m = *Rec(g, mi);
    if (DstFile(m) != 2 || md.dstCount != 0 || md.srcCount != 1 || md.outCount != 1 || !PlainFullMove(m)) return;
    ScHwInstDesc& pd = Node(g, pi).inst;
    ScHwPsAluInst& pr = *Rec(g, pi);
    const bool pairSecond = (pd.flags & kScDescPsCoissued) != 0;
    if (!(Mask(pr) == 0xF || Paired(pd)) || pd.dstCount != 1 || !ScMovReadsDest(&pr, &m)) return;
    if (Paired(pd)) {
        // The partner is the ALU record before P.
        if (!pairSecond || pi == 0 || !IsAlu(g, pi - 1)) return;
        const uint32_t qi = pi - 1;
        ScHwPsAluInst& q = *Rec(g, qi);
        if (Node(g, qi).inst.dstCount != 1 || !ScMovReadsDest(&q, &m) || (Mask(pr) | Mask(q)) != 0xF) return;
        Redirect(g, pi, md, m);
        Redirect(g, qi, md, m);
        Node(g, mi).inst.flags |= kScDescPsRemoved;
        ClearBit(args->aluSwitchBits, alus - 1);
        *args->aluCount = alus - 1;
        return;
    }
    Redirect(g, pi, md, m);
    Node(g, mi).inst.flags |= kScDescPsRemoved;
    ClearBit(args->aluSwitchBits, alus - 1);
    *args->aluCount = alus - 1;
    // A move fed by a full MAD: the MAD takes the move's swizzle and output.
    if (Op(pr) != 13 || n < 3 || alus < 3 || Rec(g, pi) != &args->aluRecords[alus - 2]) return;
    const uint32_t qi = n - 3;
    const ScHwInstDesc& qd = Node(g, qi).inst;
    if (!IsAlu(g, qi) || Paired(qd) || qd.dstCount != 1) return;
    ScHwPsAluInst& q = *Rec(g, qi);
    const uint32_t swz = SrcSwz(pr, 0);
    if (Scale(pr) || SrcMod(pr, 0) || Op(q) != 0 || Mask(q) != 0xF || !ScMovReadsDest(&q, &pr)) return;
    for (uint32_t c = 0; c < 4; ++c)
        if (Sel(swz, c) > 3) return;
    Node(g, qi).inst.out[0] = Node(g, pi).inst.out[0];
    Node(g, qi).inst.outCount = 1;
    Node(g, qi).inst.dstCount = 0;
    Node(g, qi).inst.flags |= kScDescPsWritesOutput;
    SetDst(q, DstFile(pr), DstNum(pr));
    for (uint32_t s = 0; s < 3; ++s) {
        const uint32_t old = SrcSwz(q, s);
        uint32_t composed = old;
        for (uint32_t c = 0; c < 4; ++c) composed = WithSel(composed, c, Sel(old, Sel(swz, c)));
        SetSrcSwz(q, s, composed);
    }
    ScSetBits(&q.w[3], 12, 1, Sat(q) | Sat(pr));
    Node(g, pi).inst.flags |= kScDescPsRemoved;
    ClearBit(args->aluSwitchBits, alus - 2);
    *args->aluCount = alus - 2;
}
