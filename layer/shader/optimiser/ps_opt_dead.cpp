// Dead instruction removal and the removal of plain moves whose readers
// can read the move's source directly.
#include <cstring>
#include <initializer_list>

#include "layer/shader/optimiser/ps_opt_internal.h"

using namespace psopt;

namespace {

// The new program built from the nodes kept, in node order.
struct Rebuilt {
    // Records are gathered here before anything is written back, because the decode leaves each
    // descriptor pointing into the program arrays that the result then overwrites.
    ScHwPsAluInst alu[kScMaxAlu];
    uint32_t tex[kScMaxTex];
    uint32_t aluBits[kScAluKindWords];
    uint32_t texBits[kScTexKindWords];
    uint32_t aluCount, texCount;
    bool startsWithAlu;
};

// Walks the nodes kept and lays out records, words and switch bits; a
// texture word that survives before the first ALU record makes the program
// begin with a texture instruction.
template <typename Keep>
void Layout(ScDepGraph* g, Rebuilt* out, Keep keep, bool copyTex) {
    // PutBit only ever sets bits, so the switch words must start at zero.
    std::memset(out, 0, sizeof *out);
    int32_t lastKind = 0;  // 1 ALU, 2 texture
    bool seenAlu = false, texFirst = false;
    for (uint32_t i = 0; i < g->nodeCount; ++i) {
        if (!keep(i)) continue;
        if (IsAlu(g, i)) {
            // The switch bit belongs to the last instruction before the kind changes. For ALU,
            // ALU, texture the bit goes to ALU record 1. The count is at least 1 here, since
            // lastKind is set only after something was stored.
            if (lastKind == 2) PutBit(out->texBits, out->texCount - 1);
            if (out->aluCount >= kScMaxAlu) continue;
            out->alu[out->aluCount++] = *Rec(g, i);
            seenAlu = true;
            lastKind = 1;
        } else {
            if (lastKind == 1) PutBit(out->aluBits, out->aluCount - 1);
            if (!seenAlu) texFirst = true;
            if (out->texCount >= kScMaxTex) continue;
            // Without copyTex the words stay zero, so such a caller must not write `tex` back to
            // the program.
            out->tex[out->texCount++] = copyTex ? *TexWord(g, i) : 0;
            lastKind = 2;
        }
    }
    // With no texture word ahead of the first ALU record, and also with no node kept at all, the
    // program counts as starting with an ALU record.
    out->startsWithAlu = !texFirst;
}

// The start is held in two places, the argument field and a bit of the program flags. The next
// graph build reads the field, so the two have to change together.
void SetStart(ScOptimizerArgs* args, bool alu) {
    args->startsWithAlu = alu ? kScFlagBeginsWithAlu : 0;
    if (alu) *args->programFlags |= kScFlagBeginsWithAlu;
    else *args->programFlags &= ~kScFlagBeginsWithAlu;
}

// Ids 0 to 15 are temps and 16 to 31 texture registers, as the decode numbers them. `mask` is
// written only on a match, so callers set it beforehand.
bool IsDestId(const ScHwInstDesc& m, uint16_t id, uint32_t* mask) {
    for (uint32_t d = 0; d < m.dstCount; ++d)
        if (m.dst[d].reg == id) {
            if (mask) *mask = m.dst[d].mask;
            return true;
        }
    return false;
}

// Register limits of a co-issued pair once the move's source replaces its
// destination in the operands of the pair's readers of the move.
bool PairPortsFit(ScDepGraph* g, uint32_t first, uint32_t second, uint32_t move) {
    const ScHwInstDesc& m = Node(g, move).inst;
    const ScHwPsAluInst& mv = *Rec(g, move);
    uint32_t seen[8];
    uint32_t n = 0;
    uint32_t temps = 0, texs = 0, inputs = 0, lowConst = 0, highConst = 0;
    for (uint32_t node : {first, second}) {
        if (!IsAlu(g, node)) continue;
        const ScHwPsAluInst& r = *Rec(g, node);
        // Only a node with a true edge from the move gets the substitution; its partner may name
        // the same register yet hold another value in it.
        const bool reader = HasEdge(g, move, node, kScEdgeTrue);
        for (uint32_t s = 0; s < 3; ++s) {
            uint32_t file = SrcFile(r, s), num = SrcNum(r, s);
            if (file == 0 || file == 3) {
                const uint16_t id = static_cast<uint16_t>((file == 3 ? 16 : 0) + (num & 15));
                if (reader && IsDestId(m, id, nullptr)) file = SrcFile(mv, 0), num = SrcNum(mv, 0);
            }
            if (file > 3) continue;
            // Keys are formed after the substitution, so the new source costs nothing extra when
            // the pair already reads it. If the move reads constant 5 and the partner does too,
            // both give 0x205 and count once.
            const uint32_t key = file << 8 | num;
            bool dup = false;
            for (uint32_t k = 0; k < n; ++k) dup = dup || seen[k] == key;
            if (dup) continue;
            seen[n++] = key;
            if (file == 0) ++temps;
            else if (file == 3) ++texs;
            else if (file == 1) ++inputs;
            else if (num <= 23) ++lowConst;
            else if (num >= 32 && num <= 55) ++highConst;
        }
    }
    // Temps from 12 upward count towards the same limit of three here, which is tighter than the
    // separate upper limit in ScPairRegLimitsOk.
    return temps <= 3 && texs <= 2 && inputs <= 2 && lowConst <= 1 && highConst <= 1;
}

// The two-bit coordinate selects of a texture word (x, y, z, w).
constexpr uint32_t kTexSelLo[4] = {10, 8, 6, 4};

// A texture word that reads the move's destination can take the move's
// source only when each component it selects is written by the move and
// comes from a component of the source: a texture select holds no 0.0 or
// 1.0. The word's own selects count, also for a kill, whose tracked
// components are fixed.
bool TexSelectsFit(const ScHwInstDesc& m, const ScHwPsAluInst& mv, uint32_t word) {
    uint32_t mask = 0;
    if (!IsDestId(m, static_cast<uint16_t>(16 + TexCoord(word)), &mask)) return true;
    const uint32_t swz = SrcSwz(mv, 0);
    for (uint32_t c = 0; c < 4; ++c) {
        const uint32_t sel = ScBits(word, kTexSelLo[c], 2);
        // With a move that writes mask 3, a word selecting z has sel 2, and 3 >> 2 leaves bit 0
        // clear, so the move has to stay.
        if (!((mask >> sel) & 1) || Sel(swz, sel) > 3) return false;
    }
    return true;
}

struct Succ {
    uint16_t node, kinds;
};

// Copies the edges out because Remove adds and deletes edges while it goes through them; reading
// the node's own list would skip or repeat entries.
uint32_t Successors(ScDepGraph* g, uint32_t i, Succ* out) {
    const ScDepNode& n = Node(g, i);
    for (uint32_t k = 0; k < n.succCount; ++k) out[k] = {n.succs[k].node, n.succs[k].kinds};
    return n.succCount;
}

bool Candidate(ScDepGraph* g, uint32_t i) {
    const ScDepNode& node = Node(g, i);
    const ScHwInstDesc& d = node.inst;
    if (!(d.flags & kScDescPsMove) || (node.nodeFlags & kScNodeOutput) || (d.flags & kScDescPsRemoved)) return false;
    const ScHwPsAluInst& r = *Rec(g, i);
    // Saturation, scale or a source modifier changes the value, so reading the source directly
    // would not give the same result.
    if (Sat(r) || Scale(r) || SrcMod(r, 0)) return false;
    const uint32_t file = SrcFile(r, 0);
    // Only register and constant sources can stand in for the destination.
    if (file > 3 || d.dstCount == 0) return false;
    // A move issued with the instruction before it reads the values from
    // before that instruction's writes: its readers could not.
    if ((d.flags & kScDescPsCoissued) && i > 0) {
        const ScHwInstDesc& p = Node(g, i - 1).inst;
        for (uint32_t s = 0; s < d.srcCount; ++s)
            if (IsDestId(p, d.src[s].reg, nullptr)) return false;
    }
    // Anti and output edges lead to nodes that overwrite the move's source or its destination.
    // minOther stays at 128 when there are none.
    uint32_t minOther = 128, maxTrue = 0;
    for (uint32_t k = 0; k < node.succCount; ++k) {
        const ScDepEdge& e = node.succs[k];
        if ((e.kinds & (kScEdgeAnti | kScEdgeOutput)) && e.node < minOther) minOther = e.node;
        if ((e.kinds & kScEdgeTrue) && e.node > maxTrue) maxTrue = e.node;
    }
    // If the move is read at node 9 but its source is rewritten at node 7, node 9 would pick up
    // the new value. Equal numbers pass, because a node reads its sources before it writes.
    if (minOther < maxTrue) return false;
    const bool dstTex = DstFile(r) == 1 || (HasDst2(r) && Dst2File(r) == 1);
    for (uint32_t k = 0; k < node.succCount; ++k) {
        const ScDepEdge& e = node.succs[k];
        if (!(e.kinds & kScEdgeTrue)) continue;
        const uint32_t s = e.node;
        const ScDepNode& sn = Node(g, s);
        if (IsTex(g, s)) {
            // A texture word reads its coordinates from a texture register only.
            if (file != 3 || !TexSelectsFit(d, r, *TexWord(g, s))) return false;
            continue;
        }
        const ScHwPsAluInst& sr = *Rec(g, s);
        for (uint32_t o = 0; o < 3; ++o)
            if (SrcFile(sr, o) == 4) return false;  // the previous result: not a named register
        if (file == 0 && dstTex && IsTex(g, s)) return false;
        // When the source is a texture register, a reader is refused as soon as any of its tracked
        // sources is one, the move's own destination included.
        if (file == 3)
            for (uint32_t q = 0; q < sn.inst.srcCount; ++q)
                if (sn.inst.src[q].reg >= 16 && sn.inst.src[q].reg < 32) return false;
        // A reader that already names a constant in any operand cannot take one more from the
        // move.
        if (file == 2)
            for (uint32_t o = 0; o < 3; ++o)
                if (SrcFile(sr, o) == 2) return false;
        // This counts operands, not distinct registers, so an input named twice by the reader
        // already blocks the move.
        if (file == 1) {
            uint32_t inputs = 0;
            for (uint32_t o = 0; o < 3; ++o) inputs += SrcFile(sr, o) == 1;
            if (inputs > 1) return false;
        }
        // A reader that is half of a co-issued pair shares its register limits with its partner,
        // so the check covers both records, whichever half the reader is.
        if ((sn.inst.flags & kScDescPsNextCoissued) && s + 1 < g->nodeCount && !PairPortsFit(g, s, s + 1, i))
            return false;
        if ((sn.inst.flags & kScDescPsCoissued) && s > 0 && !PairPortsFit(g, s - 1, s, i)) return false;
    }
    // A move that writes only some components leaves the others to an earlier write. It can go
    // only when no reader selects one of those others.
    return Mask(r) == 0xF || ScMovReadersCovered(i, g);
}

// Rewrites the readers of move i to read its source; false when the graph
// could not follow (the walk then stops taking moves).
bool Remove(ScDepGraph* g, uint32_t i) {
    ScDepNode& mn = Node(g, i);
    ScHwInstDesc& m = mn.inst;
    const ScHwPsAluInst mv = *Rec(g, i);
    const uint32_t file = SrcFile(mv, 0), num = SrcNum(mv, 0), swz = SrcSwz(mv, 0);
    // Inputs and constants have no id in the graph, as no instruction writes them; -1 marks that
    // case.
    const int32_t srcId = file == 0 ? static_cast<int32_t>(num & 15) : file == 3 ? static_cast<int32_t>(16 + (num & 15)) : -1;
    // The node stays in the graph, so indices do not shift; ScRebuildPixelAluArray drops the
    // record later.
    m.flags |= kScDescPsRemoved;
    Succ succ[kScGraphMaxNodes];
    const uint32_t sc = Successors(g, i, succ);
    Succ other[kScGraphMaxNodes];
    uint32_t oc = 0;
    for (uint32_t k = 0; k < sc; ++k) {
        const uint32_t s = succ[k].node;
        ScDepNode& sn = Node(g, s);
        if (!(succ[k].kinds & kScEdgeTrue)) {
            other[oc++] = succ[k];
            continue;
        }
        if (IsAlu(g, s)) {
            ScHwPsAluInst& sr = *Rec(g, s);
            bool done[3] = {false, false, false};
            for (uint32_t q = 0; q < sn.inst.srcCount; ++q) {
                ScHwInstSource& e = sn.inst.src[q];
                if (!IsDestId(m, e.reg, nullptr)) continue;
                for (uint32_t o = 0; o < 3; ++o) {
                    const uint32_t f = SrcFile(sr, o), nn = SrcNum(sr, o) & 15;
                    const bool names = (e.reg >= 16) ? (f == 3 && 16 + nn == e.reg) : (f == 0 && nn == e.reg);
                    if (done[o] || !names) continue;
                    // Each operand is rewritten at most once. When the reader names the
                    // destination in two operands, its second descriptor source then goes on to
                    // the second operand.
                    done[o] = true;
                    SetSrc(sr, o, file, num);
                    uint32_t ns = SrcSwz(sr, o);
                    for (uint32_t c = 0; c < 4; ++c) {
                        const uint32_t sel = Sel(ns, c);
                        // Selects are chained through the move. If the move's swizzle maps x to w,
                        // a reader's select 0 becomes 3. Selects of 4 and up do not name a
                        // component and stay as they are.
                        if (sel < 4) ns = WithSel(ns, c, Sel(swz, sel));
                    }
                    SetSrcSwz(sr, o, ns);
                    break;
                }
                for (uint32_t c = 0; c < 4; ++c)
                    if (e.select[c] < 4) e.select[c] = static_cast<uint8_t>(Sel(swz, e.select[c]));
                // Register 0 is only a filler for an untracked source: the selects are set to
                // none, so no component of it counts as read.
                e.reg = static_cast<uint16_t>(srcId < 0 ? 0 : srcId);
                if (srcId < 0)
                    for (uint32_t c = 0; c < 4; ++c) e.select[c] = kScSelectNone;
            }
        } else {
            uint32_t* w = TexWord(g, s);
            ScHwInstSource& e = sn.inst.src[0];
            if (sn.inst.srcCount && IsDestId(m, e.reg, nullptr)) {
                // Candidate lets a texture reader through only when the source is a texture
                // register, so num and srcId are valid here and each mapped select fits its two
                // bits.
                ScSetBits(w, 12, 4, num & 15);
                for (uint32_t c = 0; c < 4; ++c) {
                    const uint32_t sel = ScBits(*w, kTexSelLo[c], 2);
                    const uint32_t ms = Sel(swz, sel);
                    ScSetBits(w, kTexSelLo[c], 2, ms);
                    // The descriptor's selects are mapped apart from the word's, since for a kill
                    // the two can differ.
                    if (e.select[c] < 4) e.select[c] = static_cast<uint8_t>(Sel(swz, e.select[c]));
                }
                e.reg = static_cast<uint16_t>(srcId);
            }
        }
        // This node read the move's result and also overwrites the move's source, so after the
        // rewrite it reads a register that it writes itself.
        if (succ[k].kinds & kScEdgeAnti) sn.nodeFlags |= kScNodeSelfRead;
    }
    bool ok = true;
    ScDepEdge preds[kScGraphMaxPreds];
    const uint32_t pc = mn.predCount;
    // The producers are saved before the edges change, because the loop below needs the full list
    // for every reader.
    std::memcpy(preds, mn.preds, sizeof(ScDepEdge) * pc);
    for (uint32_t k = 0; k < sc; ++k) {
        const uint32_t s = succ[k].node;
        // Readers now use the move's source, so whatever overwrites it must stay behind them. If
        // node 2 writes t1, node 4 moves it to t3, node 6 reads t3 and node 8 rewrites t1, then
        // node 8 gains an anti edge from 6.
        if (succ[k].kinds == kScEdgeTrue)
            for (uint32_t o = 0; o < oc; ++o)
                if (other[o].node != s && ScDepGraphAddEdge(g, other[o].node, s, kScEdgeAnti) != 0) ok = false;
        // In the same example node 6 gains a true edge from node 2, the producer it now reads
        // directly.
        if (succ[k].kinds & kScEdgeTrue)
            for (uint32_t p = 0; p < pc; ++p)
                if ((preds[p].kinds & kScEdgeTrue) && ScDepGraphAddEdge(g, s, preds[p].node, kScEdgeTrue) != 0) ok = false;
        ScDepGraphRemoveEdge(g, s, i, 0xFFFF);
    }
    for (uint32_t p = 0; p < pc; ++p) ScDepGraphRemoveEdge(g, i, preds[p].node, 0xFFFF);
    // The next record was paired with the move. Left set, its mark would pair it with whatever
    // record ends up before it.
    if (i + 1 < g->nodeCount && (Node(g, i + 1).inst.flags & kScDescPsCoissued)) {
        Node(g, i + 1).inst.flags &= ~kScDescPsCoissued;
        if (IsAlu(g, i + 1)) SetCoissued(*Rec(g, i + 1), false);
    }
    if ((m.flags & kScDescPsCoissued) && i > 0) Node(g, i - 1).inst.flags &= ~kScDescPsNextCoissued;
    // On false the operands are already rewritten and the move is already flagged; only the edges
    // are incomplete.
    return ok;
}

}  // namespace

uint32_t ScMovReadersCovered(uint32_t move, ScDepGraph* g) {
    const ScDepNode& mn = Node(g, move);
    for (uint32_t k = 0; k < mn.succCount; ++k) {
        if (!(mn.succs[k].kinds & kScEdgeTrue)) continue;
        const ScHwInstDesc& s = Node(g, mn.succs[k].node).inst;
        // For a texture word only the first source is looked at, and a word without sources needs
        // nothing.
        const uint32_t n = IsTex(g, mn.succs[k].node) ? (s.srcCount ? 1 : 0) : s.srcCount;
        for (uint32_t q = 0; q < n; ++q) {
            uint32_t mask = 0;
            if (!IsDestId(mn.inst, s.src[q].reg, &mask)) continue;
            // A move with mask 3 does not cover a reader that selects z: 3 >> 2 has bit 0 clear,
            // and the result is 0.
            for (uint32_t c = 0; c < 4; ++c)
                if (s.src[q].select[c] < 4 && !((mask >> s.src[q].select[c]) & 1)) return 0;
        }
    }
    return 1;
}

// Marks what is needed backwards from the outputs and the kills, then lays out only those nodes. A
// kill is a root of its own because it has no destination that another node could read.
uint32_t ScOptRemoveRedundants(ScOptimizerArgs* args, ScDepGraph* g) {
    const uint32_t n = g->nodeCount;
    bool queued[kScGraphMaxNodes] = {}, live[kScGraphMaxNodes] = {};
    uint16_t work[kScGraphMaxNodes];
    uint32_t count = 0;
    for (uint32_t k = 0; k < g->outputCount; ++k)
        if (g->outputs[k] < n && !queued[g->outputs[k]]) queued[g->outputs[k]] = true, work[count++] = g->outputs[k];
    for (uint32_t i = 0; i < n; ++i)
        if ((Node(g, i).inst.flags & kScDescPsKill) && !queued[i]) queued[i] = true, work[count++] = static_cast<uint16_t>(i);
    // The list grows while it is walked. `queued` admits each node once, so `work` cannot outgrow
    // the node count.
    for (uint32_t w = 0; w < count; ++w) {
        const ScDepNode& node = Node(g, work[w]);
        live[work[w]] = true;
        for (uint32_t p = 0; p < node.predCount; ++p) {
            const uint16_t q = node.preds[p].node;
            // Only true edges carry a value. Anti and output edges merely order nodes and must not
            // keep a dead one alive.
            if ((node.preds[p].kinds & kScEdgeTrue) && q < n && !queued[q]) queued[q] = true, work[count++] = q;
        }
    }
    static_assert(kScGraphMaxNodes >= kScMaxAlu + kScMaxTex);
    Rebuilt out;
    Layout(g, &out, [&](uint32_t i) { return live[i]; }, true);
    // Co-issue marks survive only when the partner survives.
    {
        uint32_t a = 0;
        int32_t prev = -1;
        for (uint32_t i = 0; i < n; ++i) {
            if (!live[i]) continue;
            if (IsAlu(g, i)) {
                // Both halves must be live and next to each other. If node 4 pairs with 5 and 4 is
                // dead, prev is at most 3, so 5 loses its mark instead of pairing with an earlier
                // record.
                const bool keep = (Node(g, i).inst.flags & kScDescPsCoissued) && prev >= 0 &&
                                  (Node(g, static_cast<uint32_t>(prev)).inst.flags & kScDescPsNextCoissued) &&
                                  static_cast<uint32_t>(prev) + 1 == i;
                SetCoissued(out.alu[a], keep);
                ++a;
            }
            prev = static_cast<int32_t>(i);
        }
    }
    uint32_t result = 0;
    // When nothing was dropped the arrays already hold this program, so they are left alone and
    // the result is 0.
    if (out.aluCount < *args->aluCount || out.texCount < *args->texCount) {
        std::memcpy(args->aluRecords, out.alu, sizeof(ScHwPsAluInst) * out.aluCount);
        std::memcpy(args->aluSwitchBits, out.aluBits, 4 * sizeof(uint32_t));
        *args->aluCount = out.aluCount;
        std::memcpy(args->texWords, out.tex, sizeof(uint32_t) * out.texCount);
        std::memcpy(args->texSwitchBits, out.texBits, 2 * sizeof(uint32_t));
        *args->texCount = out.texCount;
        result = 1;
    }
    SetStart(args, out.startsWithAlu);
    return result;
}

uint32_t ScOptRemoveUnnecessaryMov(ScOptimizerArgs* args, ScDepGraph* g) {
    if (*args->aluCount == 0) return 0;
    bool graphOk = true;
    // Going upwards lets chains collapse: once the first move is removed, a second move that read
    // it already reads the first one's source. The walk ends at the first graph failure, as the
    // edges Candidate relies on are then incomplete.
    for (uint32_t i = 0; i < g->nodeCount && graphOk; ++i)
        if (IsAlu(g, i) && Candidate(g, i)) graphOk = Remove(g, i);
    // Runs after a failure too, because moves already flagged have had their readers rewritten and
    // must leave the program.
    ScRebuildPixelAluArray(args, g);
    return 1;
}

void ScRebuildPixelAluArray(ScOptimizerArgs* args, ScDepGraph* g) {
    Rebuilt out;
    // Texture words are not copied: Remove edits them in place and never flags one as removed, so
    // only their switch bits can change.
    Layout(g, &out, [&](uint32_t i) { return !(Node(g, i).inst.flags & kScDescPsRemoved); }, false);
    std::memcpy(args->aluRecords, out.alu, sizeof(ScHwPsAluInst) * out.aluCount);
    std::memcpy(args->aluSwitchBits, out.aluBits, 4 * sizeof(uint32_t));
    std::memcpy(args->texSwitchBits, out.texBits, 2 * sizeof(uint32_t));
    *args->aluCount = out.aluCount;
    SetStart(args, out.startsWithAlu);
}
