// The finishing stage of a hardware vertex program: padding, flow-control
// distances, the vertex optimiser passes over the dependency graph
// (remove redundants, fold unnecessary moves, reorder inside blocks), the
// second renumbering of temporaries and the last input read.
#include <algorithm>
#include <cstring>
#include "layer/shader/optimiser/sc_depgraph.h"
#include "layer/shader/vertex/vs_hw_encode.h"
#include "layer/shader/vertex/vs_hw_finish.h"

namespace {

// Turns an encoded vertex program into its final form, working in place on the instruction array
// of the context's program. Flow distances are filled in first, while the slots recorded by the
// encoders still match the program. The passes then run in a fixed order: dead instructions go,
// plain moves are folded into their readers, and blocks are reordered. Each pass rebuilds the
// shared dependency graph, because the slot numbers in it go stale as soon as instructions move.
// Straight-line programs get their temporaries recounted last, and the last input read is taken
// from the result.
constexpr uint16_t kCodeLatch = 16;
constexpr uint16_t kCodeA0 = 17;

// Accepts 0 to kVsFlowDistMax inclusive. A backward or too long distance returns false and leaves
// the word as it was, so the caller can refuse the program instead of encoding a truncated jump.
bool SetDistance(ULONG& word, LONG d) {
    if (d < 0 || d > static_cast<LONG>(kVsFlowDistMax)) return false;
    word = VsSetFlowDist(word, static_cast<ULONG>(d));
    return true;
}

bool FillDistances(ScVsContext* ctx) {
    ScVsProgram* p = ctx->program;
    const ScVsFlowRecord& f = ctx->flow;
    auto in = [&](ULONG slot) { return slot < p->inst_count; };
    for (ULONG i = 0; i < f.call_count; ++i) {
        const ScVsCallRecord& c = f.calls[i];
        // A target of ~0u means that no label matched the call after it was recorded. A call in
        // slot 3 whose label stands at slot 10 gets distance 7.
        if (!in(c.call_slot) || c.target_slot == ~0u) return false;
        if (!SetDistance(p->inst[c.call_slot].w[1], LONG(c.target_slot) - LONG(c.call_slot))) return false;
    }
    for (ULONG i = 0; i < f.if_count; ++i) {
        const ScVsIfRecord& r = f.ifs[i];
        if (!in(r.if_slot)) return false;
        if (r.else_slot != ~0u) {
            if (!in(r.else_slot)) return false;
            // The extra 1 lands the false path behind the ELSE instruction, not on it. With IF at
            // 4, ELSE at 7 and ENDIF at 10, the IF gets 4 (slot 8) and the ELSE gets 3 (slot 10).
            // Without an ELSE the IF jumps straight to the ENDIF slot.
            if (!SetDistance(p->inst[r.if_slot].w[2], LONG(r.else_slot) - LONG(r.if_slot) + 1)) return false;
            if (!SetDistance(p->inst[r.else_slot].w[1], LONG(r.endif_slot) - LONG(r.else_slot))) return false;
        } else if (!SetDistance(p->inst[r.if_slot].w[2], LONG(r.endif_slot) - LONG(r.if_slot))) {
            return false;
        }
    }
    const ScVsLoopRecord* lists[2] = {f.loops, f.reps};
    const ULONG counts[2] = {f.loop_count, f.rep_count};
    for (ULONG l = 0; l < 2; ++l)
        for (ULONG i = 0; i < counts[l]; ++i) {
            const ScVsLoopRecord& r = lists[l][i];
            if (!in(r.start) || r.end == ~0u) return false;
            // The recorded end is the first slot after the body, so the distance reaches the last
            // body slot: start 2 and end 6 give 3, which is slot 5. An empty body gives 0.
            if (!SetDistance(p->inst[r.start].w[2], LONG(r.end) - LONG(r.start) - 1)) return false;
        }
    return true;
}

bool ReadsLatch(const ScHwInstDesc& d) {
    for (uint16_t s = 0; s < d.srcCount; ++s)
        if (d.src[s].reg == kCodeLatch) return true;
    return false;
}
bool WritesLatch(const ScHwInstDesc& d) { return d.dstCount && d.dst[0].reg == kCodeLatch; }

// Builds the graph over the program's first `count` instructions; false
// when an insertion is refused (the pass is then abandoned).
bool BuildGraph(ScDepGraph* g, const ScVsProgram* p, ULONG count) {
    ScResetDepGraph(g);
    for (ULONG i = 0; i < count; ++i) {
        ScHwInstDesc d;
        ScDecodeHwInst(&p->inst[i], i, &d);
        if (ScDepGraphAddInst(g, &d) != kScGraphOk) return false;
    }
    // A move of a constant into the latch and the scalar operation that
    // reads it right after form one pair.
    for (ULONG i = 0; i + 1 < count; ++i) {
        // Testing i + 1 < count keeps the pair inside the program and also holds for a count of 0.
        // The latch read is taken from the descriptor stored in the graph, so the first loop must
        // have added every node already.
        const ScVsHwInst& a = p->inst[i];
        const ScVsHwInst& b = p->inst[i + 1];
        ULONG op_b = VsOpcode(b.w[3]);
        if (VsOpcode(a.w[3]) == kVsOpMov && (a.w[3] & kVsDstLatch) && VsSrcFile(a.w[0]) >= kVsFileConst &&
            op_b >= kVsOpExp && op_b <= kVsOpRsq && ReadsLatch(g->nodes[i + 1].inst))
            if (ScDepGraphAddEdge(g, i + 1, i, kScEdgeTrue) != kScGraphOk) return false;
    }
    return true;
}

// Keeps the instructions with keep[i] set (in order), the closing pair
// after them; block ranges follow the kept instructions.
void Compact(ScVsProgram* p, const bool* keep) {
    // Works in place: n never passes i, so an instruction is copied down before its slot is
    // overwritten. The map gives each old slot its new one, or -1 when dropped; keep = 1,0,1,1
    // yields 0,-1,1,2.
    ULONG count = p->inst_count;
    LONG map[kVsProgramSlots];
    ULONG n = 0;
    for (ULONG i = 0; i < count; ++i) {
        map[i] = keep[i] ? static_cast<LONG>(n) : -1;
        if (keep[i]) p->inst[n++] = p->inst[i];
    }
    for (ULONG i = n; i < count; ++i) p->inst[i] = {};
    ULONG blocks = 0;
    // A block shrinks to its first and last surviving slots, and one with no survivors disappears.
    // With the map 0,-1,1,2 a block 0..2 becomes 0..1. Writing back into the same array works
    // because blocks never exceeds b.
    for (ULONG b = 0; b < p->block_count; ++b) {
        LONG first = -1, last = -1;
        for (ULONG i = p->blocks[b].first; i <= p->blocks[b].last && i < count; ++i)
            if (map[i] >= 0) {
                if (first < 0) first = map[i];
                last = map[i];
            }
        if (first >= 0) p->blocks[blocks++] = {ULONG(first), ULONG(last)};
    }
    p->block_count = blocks;
    p->inst_count = n;
    // The closing pair is not part of the body, so callers must keep both of its instructions;
    // otherwise n - 2 would count wrongly or wrap below zero.
    p->body_length = n - 2;
}

LayerStatus RemoveRedundants(ScDepGraph* g, ScVsProgram* p) {
    ULONG count = p->inst_count;
    // Fewer than two instructions cannot hold the closing pair, and count - 2 below would wrap.
    if (count < 2 || !BuildGraph(g, p, count)) return kLayerFailed;
    bool live[kVsProgramSlots] = {};
    // The closing pair and every output write stay, with what they read.
    live[count - 1] = live[count - 2] = true;
    for (ULONG i = 0; i < count; ++i)
        if (g->nodes[i].nodeFlags & kScNodeOutput) live[i] = true;
    // Walks from the end so that a live instruction marks its producers before they are visited,
    // which makes one pass enough for predecessors in lower slots. Only true edges carry liveness;
    // ordering edges do not keep an instruction alive.
    for (ULONG i = count; i-- > 0;) {
        if (!live[i]) continue;
        const ScDepNode& n = g->nodes[i];
        for (uint16_t e = 0; e < n.predCount; ++e)
            if (n.preds[e].kinds & kScEdgeTrue) live[n.preds[e].node] = true;
    }
    ULONG kept = 0;
    for (ULONG i = 0; i < count; ++i) kept += live[i];
    if (kept < count) Compact(p, live);
    return kLayerOk;
}

ULONG Compose(ULONG consumer_sel, ULONG move_sel) {
    ULONG out = 0;
    for (ULONG lane = 0; lane < 4; ++lane) {
        ULONG s = (consumer_sel >> VsSelShift(lane)) & 7;
        // A lane selector is itself a lane number, so it can index the move's selectors; selectors
        // above kVsSelW name no lane and pass through unchanged. With mov r1, v0.yxzw a read of
        // r1.xxyy becomes v0.yyxx.
        if (s <= kVsSelW) s = (move_sel >> VsSelShift(s)) & 7;
        out |= s << VsSelShift(lane);
    }
    return out;
}

bool WritesTemp(const ScVsHwInst& in, ULONG reg) {
    // The write mask is ignored on purpose of the check: a write to a single component already
    // counts as a write of the register.
    return VsOpcode(in.w[3]) != kVsOpNop && VsDstKind(in.w[3]) == kVsKindTemp && VsDstIndex(in.w[3]) == reg;
}

// One round: folds the moves whose checks hold on this graph; true when
// one was folded.
bool FoldMovesOnce(ScDepGraph* g, ScVsProgram* p, bool* removed, bool* failed) {
    ULONG count = p->inst_count;
    ULONG body = p->body_length;
    if (!BuildGraph(g, p, count)) {
        *failed = true;
        return false;
    }
    // Marks consumers rewritten in this round. The graph still describes their old operands, so
    // they are neither folded as moves nor accepted as consumers again until the next round
    // rebuilds it.
    bool touched[kVsProgramSlots] = {};
    bool any = false;
    for (ULONG i = 0; i < body; ++i) {
        if (removed[i] || touched[i]) continue;
        const ScVsHwInst& mv = p->inst[i];
        ULONG w3 = mv.w[3], w0 = mv.w[0];
        ULONG file = VsSrcFile(w0);
        // Only a plain full copy qualifies: all four components, no saturate, latch, auxiliary or
        // return bit, no relative addressing and no negate. Those effects would be lost with the
        // move, since just the register and its selectors are carried over to the consumer.
        if (VsOpcode(w3) != kVsOpMov || VsDstKind(w3) != kVsKindTemp || VsDstMask(w3) != 0xF ||
            (w3 & (kVsDstLatch | kVsDstSaturate | kVsDstAux | kVsDstReturn | kVsRelMask)) ||
            (w0 & kVsSrcNegate) || (file != kVsFileTemp && file != kVsFileInput))
            continue;
        ULONG d = VsDstIndex(w3), s = VsSrcIndex(w0);
        const ScDepNode& node = g->nodes[i];
        // A move without successors is left alone here.
        bool ok = node.succCount > 0;
        for (uint16_t e = 0; e < node.succCount && ok; ++e) {
            if (!(node.succs[e].kinds & kScEdgeTrue)) continue;
            ULONG c = node.succs[e].node;
            // A consumer in the closing pair blocks the fold, so those two instructions keep
            // reading a temporary. Because the move is deleted as a whole, one unsuitable consumer
            // is enough to keep it.
            if (c >= body || removed[c] || touched[c]) ok = false;
            // Every read of d in the consumer comes from this move.
            const ScDepNode& cn = g->nodes[c];
            // If another instruction also supplies part of d, as in a full move followed by a
            // write of d.x, renaming the operand would lose that part.
            for (uint16_t q = 0; q < cn.predCount && ok; ++q)
                if (cn.preds[q].node != i && (cn.preds[q].kinds & kScEdgeTrue) && WritesTemp(p->inst[cn.preds[q].node], d))
                    ok = false;
            // The source still holds the moved value at the consumer.
            for (ULONG j = i + 1; j < c && ok; ++j)
                if (!removed[j] && file == kVsFileTemp && WritesTemp(p->inst[j], s)) ok = false;
            // The consumer reads one input at most.
            if (file == kVsFileInput)
                for (ULONG w = 0; w < 3 && ok; ++w) {
                    ULONG cw = p->inst[c].w[w];
                    // An existing input operand rejects the fold even if it names the same
                    // register. Two reads of d in one consumer are fine, as both turn into the
                    // same input s.
                    if (VsSrcFile(cw) == kVsFileInput) ok = false;
                }
        }
        // A true successor that reads d only through the latch or a0 is not
        // a consumer this fold can rewrite.
        for (uint16_t e = 0; e < node.succCount && ok; ++e) {
            if (!(node.succs[e].kinds & kScEdgeTrue)) continue;
            const ScVsHwInst& cw = p->inst[node.succs[e].node];
            bool reads = false;
            for (ULONG w = 0; w < 3; ++w)
                if (VsSrcFile(cw.w[w]) == kVsFileTemp && VsSrcIndex(cw.w[w]) == d) reads = true;
            if (!reads) ok = false;
        }
        if (!ok) continue;
        // Rewriting starts only after every true successor has passed, so a rejected move leaves
        // no consumer half changed.
        for (uint16_t e = 0; e < node.succCount; ++e) {
            if (!(node.succs[e].kinds & kScEdgeTrue)) continue;
            ULONG c = node.succs[e].node;
            ScVsHwInst& cw = p->inst[c];
            for (ULONG w = 0; w < 3; ++w) {
                if (VsSrcFile(cw.w[w]) != kVsFileTemp || VsSrcIndex(cw.w[w]) != d) continue;
                ULONG sel = Compose(cw.w[w] & kVsSrcSelMask, w0 & kVsSrcSelMask);
                // The consumer's own negate is kept. The move had none, so there are no signs to
                // combine.
                cw.w[w] = VsSrcWord(cw.w[w], file, s, sel, cw.w[w] & kVsSrcNegate);
            }
            touched[c] = true;
        }
        removed[i] = true;
        any = true;
    }
    return any;
}

LayerStatus RemoveMoves(ScDepGraph* g, ScVsProgram* p) {
    bool removed[kVsProgramSlots] = {};
    bool failed = false;
    // The copy covers the whole program, so a graph failure in a later round also undoes the folds
    // of earlier rounds.
    ScVsProgram saved;
    std::memcpy(&saved, p, sizeof(saved));
    bool any = false;
    // Each successful round removes at least one instruction, so the loop ends. Chains need
    // several rounds: for mov r1, v0; mov r2, r1; add r3, r2, c0 the first round makes the second
    // move read v0, and the next folds that into the add.
    while (FoldMovesOnce(g, p, removed, &failed)) {
        any = true;
        // Later rounds see the program without the folded moves.
        bool keep[kVsProgramSlots];
        for (ULONG i = 0; i < p->inst_count; ++i) keep[i] = !removed[i];
        Compact(p, keep);
        // The flags refer to slots from before the compaction and must not carry over to the
        // renumbered program.
        std::memset(removed, 0, sizeof(removed));
    }
    if (failed) {
        std::memcpy(p, &saved, sizeof(saved));
        return kLayerFailed;
    }
    (void)any;
    return kLayerOk;
}

bool OutputsOverlap(const ScHwInstDesc& a, const ScHwInstDesc& b) {
    // Writes to the same register with separate components, such as masks 0x3 and 0xC, do not
    // overlap and may change places.
    for (uint16_t i = 0; i < a.outCount; ++i)
        for (uint16_t j = 0; j < b.outCount; ++j)
            if (a.out[i].reg == b.out[j].reg && (a.out[i].mask & b.out[j].mask)) return true;
    return false;
}

LayerStatus Reorder(ScDepGraph* g, ScVsProgram* p) {
    ULONG count = p->inst_count;
    if (!BuildGraph(g, p, count)) return kLayerFailed;
    for (ULONG b = 0; b < p->block_count; ++b) {
        ULONG first = p->blocks[b].first, last = p->blocks[b].last;
        if (last >= count || first > last) continue;
        if (p->inst[last].w[3] & kVsDstReturn) {
            if (last == first) continue;
            --last;  // the return stays the block's last instruction
        }
        ULONG n = last - first + 1;
        if (n <= 2) continue;
        // Units: an instruction that reads the latch stays right behind the
        // latch write before it.
        ULONG unit_of[kVsProgramSlots];
        ULONG unit_first[kVsProgramSlots];
        ULONG units = 0;
        for (ULONG i = first; i <= last; ++i) {
            const ScHwInstDesc& d = g->nodes[i].inst;
            // Moving another latch write between the two would change the value read. A unit can
            // grow beyond two when an instruction both reads and writes the latch.
            bool glue = i > first && ReadsLatch(d) && WritesLatch(g->nodes[i - 1].inst);
            if (!glue) unit_first[units++] = i;
            unit_of[i] = units - 1;
        }
        ULONG rank[kVsProgramSlots] = {};
        for (ULONG i = first; i <= last; ++i) {
            ULONG u = unit_of[i];
            const ScDepNode& nd = g->nodes[i];
            for (uint16_t e = 0; e < nd.predCount; ++e) {
                ULONG q = nd.preds[e].node;
                // A unit's rank is the length of the longest dependency chain leading to it within
                // the block. Every edge kind counts here, not just true ones, so overwrites keep
                // their order too. Units are contiguous and visited in slot order, so the earlier
                // unit's rank is already final.
                if (q >= first && q < i && unit_of[q] != u) rank[u] = std::max(rank[u], rank[unit_of[q]] + 1);
            }
            // Overlapping output writes are ordered explicitly, so the later one still decides the
            // final value.
            for (ULONG q = first; q < i; ++q)
                if (unit_of[q] != u && OutputsOverlap(g->nodes[q].inst, nd.inst))
                    rank[u] = std::max(rank[u], rank[unit_of[q]] + 1);
        }
        ULONG order[kVsProgramSlots];
        for (ULONG u = 0; u < units; ++u) order[u] = u;
        // Equal ranks keep program order. Ranks 0,1,0,1 give the unit order 0,2,1,3, which places
        // independent work between a producer and its reader.
        std::stable_sort(order, order + units, [&](ULONG a, ULONG c) { return rank[a] < rank[c]; });
        ScVsHwInst copy[kVsProgramSlots];
        ULONG k = 0;
        for (ULONG o = 0; o < units; ++o) {
            ULONG u = order[o];
            ULONG end = u + 1 < units ? unit_first[u + 1] : last + 1;
            for (ULONG i = unit_first[u]; i < end; ++i) copy[k++] = p->inst[i];
        }
        // The block is assembled in a separate buffer because its old slots are still being read.
        // Its length stays the same, so slots outside it do not shift.
        std::memcpy(&p->inst[first], copy, n * sizeof(ScVsHwInst));
    }
    return kLayerOk;
}

ScVsOperandPair DstPair(ULONG w3) {
    // The first field is false for a no-operation, whose destination bits therefore do not count
    // as a use of a temporary.
    return {VsOpcode(w3) != kVsOpNop, VsDstKind(w3), VsDstIndex(w3)};
}
ScVsOperandPair SrcPair(ULONG w) { return {true, VsSrcFile(w), VsSrcIndex(w)}; }

}  // namespace

void ScDecodeHwInst(const ScVsHwInst* inst, ULONG index, ScHwInstDesc* out) {
    std::memset(out, 0, sizeof(*out));
    out->index = static_cast<uint16_t>(index);
    out->inst = inst->w;
    ULONG w3 = inst->w[3];
    ULONG op = VsOpcode(w3);
    auto add_src = [&](uint16_t code, ULONG selectors_word) {
        ScHwInstSource& s = out->src[out->srcCount++];
        s.reg = code;
        for (ULONG lane = 0; lane < 4; ++lane) s.select[lane] = static_cast<uint8_t>(VsSrcSel(selectors_word, lane));
    };
    // Only temporaries, the latch and a0 become sources. Inputs and directly addressed constants
    // add none, so mov r1, v0 ends up flagged as kScDescVsNoRead.
    for (ULONG i = 0; i < 3; ++i) {
        ULONG w = inst->w[i];
        ULONG file = VsSrcFile(w);
        if (file == kVsFileTemp) {
            add_src(static_cast<uint16_t>(VsSrcIndex(w)), w);
        } else if ((file == kVsFileSpecial && VsSrcIndex(w) == 0) ||
                   (file == kVsFileNone && i == 2 && op == kVsOpMatrixLast)) {
            add_src(kCodeLatch, w);
        } else if (file >= kVsFileConst && VsRelMode(w3) == 1) {
            ScHwInstSource& s = out->src[out->srcCount++];
            s.reg = kCodeA0;
            // Only the lane named by the address component is a real read; the others get 5, which
            // is outside the lane numbers 0 to 3. Component 2 gives 5,5,2,5.
            for (ULONG lane = 0; lane < 4; ++lane) s.select[lane] = lane == VsRelComp(w3) ? uint8_t(lane) : uint8_t(5);
            out->flags |= kScDescVsReadsA0;
        }
    }
    if (out->srcCount == 0) out->flags |= kScDescVsNoRead;
    if (op == kVsOpMov) out->flags |= kScDescVsMove;
    ULONG kind = VsDstKind(w3), idx = VsDstIndex(w3), mask = VsDstMask(w3);
    bool latch = (w3 & kVsDstLatch) != 0;
    auto primary = [&](uint16_t code) {
        out->dst[0] = {code, 0, mask};
        out->dstCount = 1;
    };
    auto output = [&](uint16_t reg) {
        out->out[0] = {reg, 0, mask};
        out->outCount = 1;
        out->flags |= kScDescVsWritesOutput;
    };
    if (op == kVsOpNop && !latch) return;
    // At most one destination is recorded, in either the register list or the output list. An
    // output destination with the latch bit counts as a latch write, and an unused destination as
    // a write of output 0.
    if (kind == kVsKindTemp) primary(static_cast<uint16_t>(idx));
    else if ((kind == kVsKindSpecial && idx == 0 && latch) || (kind == kVsKindOutput && latch)) primary(kCodeLatch);
    else if (kind == kVsKindSpecial && idx == 1) {
        primary(kCodeA0);
        // Loading a0 is not a copy between ordinary registers, so the move flag set above is
        // withdrawn.
        out->flags &= ~kScDescVsMove;
    } else if (kind == kVsKindOutput) output(static_cast<uint16_t>(idx));
    else if (kind == kVsKindUnused) output(0);
}

ULONG ScLastPosWriteIndex(const ScVsHwInst* inst, ULONG count) {
    // Despite the name, this looks for input reads. A result of 0 can mean slot 0 or no read at
    // all.
    ULONG last = 0;
    for (ULONG i = 0; i < count; ++i)
        for (ULONG w = 0; w < 3; ++w)
            if (VsSrcFile(inst[i].w[w]) == kVsFileInput) last = i;
    return last;
}

void ScVsRepackTemps(ScVsContext* ctx) {
    ScVsProgram* p = ctx->program;
    ScVsEncodeState& e = ctx->enc;
    e.temp_count = 0;
    e.failed = 0;
    for (ULONG i = 0; i < p->inst_count; ++i) {
        const ScVsHwInst& in = p->inst[i];
        ScVsRecordTempUses(ctx, DstPair(in.w[3]), SrcPair(in.w[0]), SrcPair(in.w[1]), SrcPair(in.w[2]), i);
    }
    // With 8 temporaries or fewer the registers keep their numbers and p->temp_count is not
    // updated.
    if (e.failed || e.temp_count <= 8) return;
    ScVsPackTemps(ctx);
    ScVsRenameTemps(ctx, p->inst, p->inst_count);
    p->temp_count = e.hw_temps;
}

LayerStatus ScVsOptimize(ScVsContext* ctx, ScDepGraph* graph, bool has_flow_control, ULONG mode) {
    ScVsProgram* p = ctx->program;
    ULONG mask = p->pass_mask & 7;
    // An empty mask also skips the repack and the position update below.
    if (!mask) return kLayerOk;
    if (!graph) return kLayerFailed;
    (void)mode;
    LayerStatus result = kLayerOk;
    // Passes that delete instructions are barred under flow control because the distances are
    // already encoded in slots. Reordering keeps the slot count, so it still runs. A failed pass
    // changes the result but does not stop the later ones.
    if (!has_flow_control && (mask & kVsPassRemoveRedundants) && RemoveRedundants(graph, p) != kLayerOk)
        result = kLayerFailed;
    if (!has_flow_control && (mask & kVsPassRemoveMoves) && RemoveMoves(graph, p) != kLayerOk)
        result = kLayerFailed;
    if ((mask & kVsPassReorder) && Reorder(graph, p) != kLayerOk) result = kLayerFailed;
    // Liveness by slot order does not hold across a loop's back edge: the
    // repack runs on straight-line programs only.
    if (!has_flow_control) {
        ScVsRepackTemps(ctx);
        if (p->position_temp >= 0 && p->body_length >= 1) {
            LONG pos = -1;
            for (ULONG i = 0; i < p->body_length; ++i) {
                ULONG w3 = p->inst[i].w[3];
                // Renaming may have moved the position to another temporary, so it is looked up
                // again from the moves to output 0. The last match wins, and the closing pair is
                // pointed at the same register.
                if (VsOpcode(w3) == kVsOpMov && VsDstKind(w3) == kVsKindOutput && VsDstIndex(w3) == 0 &&
                    !(w3 & kVsDstLatch) && VsSrcFile(p->inst[i].w[0]) == kVsFileTemp)
                    pos = static_cast<LONG>(VsSrcIndex(p->inst[i].w[0]));
            }
            if (pos >= 0) {
                p->position_temp = pos;
                for (ULONG i = p->body_length; i < p->inst_count; ++i)
                    p->inst[i].w[0] = VsSetSrcIndex(p->inst[i].w[0], static_cast<ULONG>(pos));
            }
        }
    }
    return result;
}

LayerStatus ScVsFinishProgram(ScVsContext* ctx, const ScVsCompileRequest* request) {
    if (!ctx || !ctx->program) return kLayerBadArgument;
    ScVsProgram* p = ctx->program;
    if (p->inst_count == 1) {
        // A single instruction is padded with a no-operation to two, and no distances or passes
        // are applied.
        p->inst[1].w[3] = VsSetOpcode(p->inst[1].w[3], kVsOpNop);
        p->inst_count = 2;
        return kLayerOk;
    }
    if (ctx->has_flow_control && !FillDistances(ctx)) return kLayerBadArgument;
    ScVsDeviceState* dev = request ? request->device : nullptr;
    p->pass_mask = dev ? dev->vs_pass_mask & 7 : 0;
    // The result is dropped on purpose of the flow here: an abandoned pass does not make the
    // compile fail. Without a device the mask is 0 and nothing is optimised.
    ScVsOptimize(ctx, dev ? dev->graph : nullptr, ctx->has_flow_control != 0, 2);
    // Must follow the optimiser, which can move or remove the instructions that read inputs.
    p->last_input_read = ScLastPosWriteIndex(p->inst, p->inst_count);
    return kLayerOk;
}
