// The dependency graph: allocation, reset, node insertion with the register
// table, and edge operations.
#include "layer/shader/optimiser/sc_depgraph.h"

#include <cstring>

#include "layer/core/mem_alloc.h"

namespace {

// Hands back zeroed memory, so counts, bit sets and pointers in a fresh graph all start out empty.
// An error status and a null block both come back as null.
void* Alloc(size_t bytes) {
    void* p = nullptr;
    if (HostAllocTagged(bytes, kTag3D, &p) != kLayerOk || !p) return nullptr;
    std::memset(p, 0, bytes);
    return p;
}

// Node sets are arrays of 32-bit words: node 70 is bit 6 of word 2. Nothing is range-checked here,
// so callers must keep n below the 288 bits a set holds.
bool SetHas(const uint32_t* set, uint32_t n) { return (set[n / 32] >> (n % 32)) & 1; }
void SetPut(uint32_t* set, uint32_t n) { set[n / 32] |= 1u << (n % 32); }
void SetDrop(uint32_t* set, uint32_t n) { set[n / 32] &= ~(1u << (n % 32)); }

// The returned pointer aims into the list itself, which lets ScDepGraphAddEdge OR further kinds
// into an edge in place.
ScDepEdge* FindEdge(ScDepEdge* list, uint16_t count, uint32_t node) {
    for (uint16_t i = 0; i < count; ++i)
        if (list[i].node == node) return &list[i];
    return nullptr;
}

// Clears kinds from one side of an edge; the entry goes only when no kind is left, so kinds 5
// minus 4 keeps a true edge of 1. Removal moves the last entry into the gap, so list order is not
// kept and a caller walking the list by index must allow for that.
void DropEdge(ScDepEdge* list, uint16_t* count, uint32_t* set, uint32_t node, uint16_t kinds) {
    for (uint16_t i = 0; i < *count; ++i) {
        if (list[i].node != node) continue;
        list[i].kinds = static_cast<uint16_t>(list[i].kinds & ~kinds);
        if (list[i].kinds == 0) {
            list[i] = list[*count - 1];
            --*count;
            SetDrop(set, node);
        }
        return;
    }
}

// usedNodes is one past the highest node touched and bounds what ScResetDepGraph clears. Code that
// puts data into a node must call this, or the data survives the reset.
void Touch(ScDepGraph* g, uint32_t node) {
    if (node + 1 > g->usedNodes) g->usedNodes = static_cast<uint16_t>(node + 1);
}

// Keeps the longest chain seen so far: level 2 with a predecessor at 3 becomes 4, while level 5
// with the same predecessor stays 5.
uint16_t Raise(uint16_t level, uint16_t from) { return from + 1 > level ? static_cast<uint16_t>(from + 1) : level; }

}  // namespace

ScDepGraph* ScAllocDepGraph(uint32_t capacity) {
    if (capacity == 0 || capacity > kScGraphMaxNodes) return nullptr;
    auto* g = static_cast<ScDepGraph*>(Alloc(sizeof(ScDepGraph)));
    if (!g) return nullptr;
    g->nodes = static_cast<ScDepNode*>(Alloc(sizeof(ScDepNode) * capacity));
    g->regTable = static_cast<ScDepRegTable*>(Alloc(sizeof(ScDepRegTable)));
    // Both allocations are tried before the check. The graph was zeroed, so one that failed is
    // null and ScFreeDepGraph skips it.
    if (!g->nodes || !g->regTable) {
        ScFreeDepGraph(g);
        return nullptr;
    }
    g->capacity = static_cast<uint16_t>(capacity);
    return g;
}

uint32_t ScFreeDepGraph(ScDepGraph* graph) {
    if (!graph) return 0;
    // A failed free is remembered, and the remaining blocks are still freed. The graph itself goes
    // last because the other two pointers are read from it.
    uint32_t failed = 0;
    if (graph->nodes && HostFree(graph->nodes) != kLayerOk) failed = 1;
    if (graph->regTable && HostFree(graph->regTable) != kLayerOk) failed = 1;
    if (HostFree(graph) != kLayerOk) failed = 1;
    return failed;
}

uint32_t ScResetDepGraph(ScDepGraph* graph) {
    if (!graph) return 0;
    // Only what the build since the last reset touched is cleared.
    ScDepRegTable& rt = *graph->regTable;
    for (uint32_t r = 0; r < kScGraphRegisters; ++r)
        if ((graph->usedRegs >> r) & 1) std::memset(rt.entry[r], 0, sizeof rt.entry[r]);
    std::memset(rt.outputSet, 0, sizeof rt.outputSet);
    std::memset(rt.rootSet, 0, sizeof rt.rootSet);
    const uint32_t used = graph->usedNodes < graph->capacity ? graph->usedNodes : graph->capacity;
    std::memset(graph->nodes, 0, sizeof(ScDepNode) * used);
    // The marks are zeroed only now because the clearing above depends on them. Capacity and both
    // allocations stay for the next build.
    graph->usedNodes = 0;
    graph->usedRegs = 0;
    graph->nodeCount = graph->rootCount = graph->outputCount = 0;
    return 0;
}

// The view borrows the graph's arrays but copies its counts, so instructions added later do not
// show in the counts of an existing view. A null graph gives an all-zero view.
ScDepGraphView ScDepGraphNodes(ScDepGraph* graph) {
    ScDepGraphView v{};
    if (!graph) return v;
    v.nodes = graph->nodes;
    v.roots = graph->roots;
    v.outputs = graph->outputs;
    v.nodeCount = graph->nodeCount;
    v.rootCount = graph->rootCount;
    v.outputCount = graph->outputCount;
    return v;
}

// Replaces only the stored descriptor. Edges, depths, nodeCount and the register table stay as
// they were, so a change of register use is not reflected in the dependencies.
uint32_t ScDepGraphSetNode(ScDepGraph* graph, uint32_t index, const ScHwInstDesc* desc) {
    if (!graph || !desc || index >= graph->capacity) return kScGraphRefused;
    graph->nodes[index].inst = *desc;
    Touch(graph, index);
    return 0;
}

// Each dependency is stored twice, in the predecessor list of node and the successor list of pred,
// each with a matching bit set. A pair of nodes has one entry per list, and repeated calls merge
// their kinds into it.
uint32_t ScDepGraphAddEdge(ScDepGraph* graph, uint32_t node, uint32_t pred, uint16_t kinds) {
    if (!graph || node >= graph->capacity || pred >= graph->capacity) return kScGraphRefused;
    Touch(graph, node);
    Touch(graph, pred);
    ScDepNode& n = graph->nodes[node];
    // An instruction that overwrites a register it reads needs no ordering against itself, so this
    // becomes a node flag and takes no edge slot.
    if (node == pred && (kinds & kScEdgeAnti)) {
        n.nodeFlags |= kScNodeSelfRead;
        return 0;
    }
    ScDepNode& p = graph->nodes[pred];
    ScDepEdge* in = FindEdge(n.preds, n.predCount, pred);
    if (!in) {
        // Past 12 predecessors the node cannot be described: refused, and
        // the pass that builds the graph is abandoned.
        if (n.predCount >= kScGraphMaxPreds || p.succCount >= kScGraphMaxNodes) return kScGraphRefused;
        in = &n.preds[n.predCount++];
        *in = {static_cast<uint16_t>(pred), 0};
        SetPut(n.predSet, pred);
    }
    in->kinds |= kinds;
    ScDepEdge* out = FindEdge(p.succs, p.succCount, node);
    if (!out) {
        out = &p.succs[p.succCount++];
        *out = {static_cast<uint16_t>(node), 0};
        SetPut(p.succSet, node);
    }
    out->kinds |= kinds;
    return 0;
}

// Both sides are dropped together so that the two lists keep mirroring each other. Missing edges
// and indexes out of range are ignored, and depths and the root list are not recomputed.
uint32_t ScDepGraphRemoveEdge(ScDepGraph* graph, uint32_t node, uint32_t pred, uint16_t kinds) {
    if (!graph || node >= graph->capacity || pred >= graph->capacity) return 0;
    ScDepNode& n = graph->nodes[node];
    ScDepNode& p = graph->nodes[pred];
    DropEdge(n.preds, &n.predCount, n.predSet, pred, kinds);
    DropEdge(p.succs, &p.succCount, p.succSet, node, kinds);
    return 0;
}

uint32_t ScDepGraphHasSucc(const ScDepGraph* graph, uint32_t from, uint32_t to, int32_t kinds) {
    if (!graph || from >= graph->capacity || to >= graph->capacity) return 0;
    const ScDepNode& n = graph->nodes[from];
    // The bit set rejects a non-successor without walking a list that can reach 272 entries.
    if (!SetHas(n.succSet, to)) return 0;
    for (uint16_t i = 0; i < n.succCount; ++i)
        if (n.succs[i].node == to) return kinds == -1 || (n.succs[i].kinds & kinds) ? 1 : 0;
    return 0;
}

uint32_t ScDepGraphHasPred(const ScDepGraph* graph, uint32_t node, uint32_t pred, int32_t kinds) {
    return ScDepGraphHasSucc(graph, pred, node, kinds);
}

uint32_t ScDepGraphHasEdge(const ScDepGraphView* view, uint32_t from, uint32_t to, int32_t kinds) {
    if (!view || !view->nodes || from >= kScGraphMaxNodes || to >= kScGraphMaxNodes) return 0;
    const ScDepNode& n = view->nodes[from];
    for (uint16_t i = 0; i < n.succCount; ++i)
        if (n.succs[i].node == to) return kinds == -1 || (n.succs[i].kinds & kinds) ? 1 : 0;
    return 0;
}

// Instructions must arrive in program order, because the register table describes the state left
// by the ones before. Sources are linked first, then register destinations, then outputs; that way
// an instruction reading and writing the same register depends on the earlier writer and not on
// itself.
uint32_t ScDepGraphAddInst(ScDepGraph* graph, const ScHwInstDesc* desc) {
    if (!graph || !desc) return kScGraphRefused;
    const uint32_t a = desc->index;
    if (a >= graph->capacity) return kScGraphRefused;
    // Register codes beyond the table cannot be tracked: refused before
    // anything changes.
    if (desc->srcCount > kScDescSources || desc->dstCount > kScDescRegDests || desc->outCount > kScDescOutputs)
        return kScGraphRefused;
    for (uint32_t s = 0; s < desc->srcCount; ++s)
        if (desc->src[s].reg >= kScGraphRegisters) return kScGraphRefused;
    for (uint32_t d = 0; d < desc->dstCount; ++d)
        if (desc->dst[d].reg >= kScGraphRegisters) return kScGraphRefused;
    // Outputs share the table from entry 32 up, which leaves room for output registers 0 to 17.
    for (uint32_t o = 0; o < desc->outCount; ++o)
        if (kScGraphOutputBase + desc->out[o].reg >= kScGraphRegisters) return kScGraphRefused;

    // From here on a refusal is not rolled back. The node and register marks are set before any
    // edge is made, so ScResetDepGraph also clears a half-added instruction.
    ++graph->nodeCount;
    Touch(graph, a);
    for (uint32_t s = 0; s < desc->srcCount; ++s) graph->usedRegs |= 1ull << desc->src[s].reg;
    for (uint32_t d = 0; d < desc->dstCount; ++d) graph->usedRegs |= 1ull << desc->dst[d].reg;
    for (uint32_t o = 0; o < desc->outCount; ++o) graph->usedRegs |= 1ull << (kScGraphOutputBase + desc->out[o].reg);
    ScDepNode& node = graph->nodes[a];
    node.inst = *desc;
    ScDepRegTable& rt = *graph->regTable;
    bool hasTruePred = false;

    for (uint32_t s = 0; s < desc->srcCount; ++s) {
        for (uint32_t c = 0; c < 4; ++c) {
            const uint8_t sel = desc->src[s].select[c];
            if (sel > 3) continue;
            ScDepRegEntry& e = rt.entry[desc->src[s].reg][sel];
            // A component named by several sources, or repeated in one swizzle, is recorded once
            // per instruction.
            if (SetHas(e.readerSet, a)) continue;
            if (e.hasWriter && e.lastWriter < graph->capacity) {
                uint32_t w = e.lastWriter;
                bool from = true;
                // A co-issued instruction reads the values from before its
                // partner's writes.
                if ((desc->flags & kScDescPsCoissued) && a > 0 && w == a - 1) {
                    // Example: node 2 and then node 4 write a component, and node 5, co-issued
                    // with 4, reads it. The last writer is a - 1, so the true edge comes from node
                    // 2. With no earlier writer there is no true edge.
                    from = e.hasPrevWriter && e.prevWriter < graph->capacity;
                    w = e.prevWriter;
                }
                if (from && w != a) {
                    if (ScDepGraphAddEdge(graph, a, w, kScEdgeTrue) != 0) return kScGraphRefused;
                    // The writer was added earlier, so its depths are already final and one step
                    // suffices.
                    node.depth = Raise(node.depth, graph->nodes[w].depth);
                    node.depthAll = Raise(node.depthAll, graph->nodes[w].depthAll);
                    hasTruePred = true;
                }
            }
            if (e.readerCount < kScGraphMaxNodes + 1) e.readers[e.readerCount++] = static_cast<uint16_t>(a);
            SetPut(e.readerSet, a);
        }
    }

    for (uint32_t d = 0; d < desc->dstCount; ++d) {
        for (uint32_t c = 0; c < 4; ++c) {
            if (!((desc->dst[d].mask >> c) & 1)) continue;
            ScDepRegEntry& e = rt.entry[desc->dst[d].reg][c];
            // Everyone who read the old value must stay ahead of this write. The instruction's own
            // read is in the list too, since sources were handled first.
            for (uint16_t i = 0; i < e.readerCount; ++i) {
                const uint32_t r = e.readers[i];
                if (r >= graph->capacity) continue;
                if (r == a) {
                    node.nodeFlags |= kScNodeSelfRead;
                    continue;
                }
                if (ScDepGraphAddEdge(graph, a, r, kScEdgeAnti) != 0) return kScGraphRefused;
                node.depthAll = Raise(node.depthAll, graph->nodes[r].depthAll);
            }
            // Later writers need no edge to these readers: the output edge to this instruction
            // already orders them.
            e.readerCount = 0;
            std::memset(e.readerSet, 0, sizeof e.readerSet);
            if (e.hasWriter && e.lastWriter < graph->capacity && e.lastWriter != a) {
                if (ScDepGraphAddEdge(graph, a, e.lastWriter, kScEdgeOutput) != 0) return kScGraphRefused;
                node.depthAll = Raise(node.depthAll, graph->nodes[e.lastWriter].depthAll);
            }
            // The writer being replaced is kept for a co-issued partner that still reads the old
            // value.
            if (e.hasWriter) {
                e.prevWriter = e.lastWriter;
                e.hasPrevWriter = 1;
            }
            e.hasWriter = 1;
            e.lastWriter = static_cast<uint16_t>(a);
        }
    }

    // Outputs record neither readers nor a previous writer; only the order between writes matters
    // here.
    for (uint32_t o = 0; o < desc->outCount; ++o) {
        for (uint32_t c = 0; c < 4; ++c) {
            if (!((desc->out[o].mask >> c) & 1)) continue;
            ScDepRegEntry& e = rt.entry[kScGraphOutputBase + desc->out[o].reg][c];
            // A later write of the same output component must stay later.
            if (e.hasWriter && e.lastWriter < graph->capacity && e.lastWriter != a) {
                if (ScDepGraphAddEdge(graph, a, e.lastWriter, kScEdgeOutput) != 0) return kScGraphRefused;
                node.depthAll = Raise(node.depthAll, graph->nodes[e.lastWriter].depthAll);
            }
            e.hasWriter = 1;
            e.lastWriter = static_cast<uint16_t>(a);
        }
    }

    // Only true dependencies count, so a root can still have anti or output predecessors and a
    // depthAll above 0.
    if (!hasTruePred && !SetHas(rt.rootSet, a) && graph->rootCount < kScGraphMaxNodes) {
        node.nodeFlags |= kScNodeRoot;
        SetPut(rt.rootSet, a);
        graph->roots[graph->rootCount++] = static_cast<uint16_t>(a);
    }
    if (desc->outCount && !SetHas(rt.outputSet, a) && graph->outputCount < kScGraphMaxOutputs) {
        node.nodeFlags |= kScNodeOutput;
        SetPut(rt.outputSet, a);
        graph->outputs[graph->outputCount++] = static_cast<uint16_t>(a);
    }
    return 0;
}
