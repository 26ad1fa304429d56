// The dependency graph of a program's hardware instructions, shared by the
// pixel and vertex optimiser passes: one node per instruction (numbered by
// its position in program order) holding its decoded descriptor and its
// edges, with a register table that remembers, per register component, the
// last writer and the readers since.
#pragma once
#include <cstdint>

#include "layer/shader/program/sc_inst_desc.h"

constexpr uint32_t kScGraphMaxNodes = 272;
constexpr uint32_t kScGraphPixelNodes = 128;
constexpr uint32_t kScGraphMaxPreds = 12;
constexpr uint32_t kScGraphMaxOutputs = 72;
constexpr uint32_t kScGraphRegisters = 50;
constexpr uint32_t kScGraphOutputBase = 32;  // output writes use entries 32 + output
constexpr uint32_t kScGraphSetWords = 9;     // 288-bit node sets

// Edge kinds.
constexpr uint16_t kScEdgeTrue = 1, kScEdgeAnti = 2, kScEdgeOutput = 4;
// Node flags.
constexpr uint32_t kScNodeOutput = 1, kScNodeRoot = 2, kScNodeSelfRead = 4;

// Results of ScDepGraphAddInst.
constexpr uint32_t kScGraphOk = 0;
constexpr uint32_t kScGraphRefused = 2;  // index at capacity, register 50 or above, more than 12 predecessors

struct ScDepEdge {
    uint16_t node;
    uint16_t kinds;
};

struct ScDepNode {
    ScHwInstDesc inst;
    ScDepEdge preds[kScGraphMaxPreds];
    ScDepEdge succs[kScGraphMaxNodes];
    uint32_t predSet[kScGraphSetWords];
    uint32_t succSet[kScGraphSetWords];
    uint16_t predCount;
    uint16_t succCount;
    uint16_t depth;      // longest chain of true dependencies leading here
    uint16_t depthAll;   // longest chain of any dependencies
    uint32_t nodeFlags;
};

struct ScDepRegEntry {
    uint16_t hasWriter;
    uint16_t lastWriter;
    uint16_t readerCount;
    uint16_t readers[kScGraphMaxNodes + 1];
    uint32_t readerSet[kScGraphSetWords];
    uint16_t prevWriter;
    uint16_t hasPrevWriter;
};

struct ScDepRegTable {
    ScDepRegEntry entry[kScGraphRegisters][4];
    uint32_t outputSet[kScGraphSetWords];
    uint32_t rootSet[kScGraphSetWords];
};

// The part of the graph the passes walk.
struct ScDepGraphView {
    ScDepNode* nodes;
    uint16_t* roots;
    uint16_t* outputs;
    uint16_t nodeCount;
    uint16_t rootCount;
    uint16_t outputCount;
};

struct ScDepGraph {
    uint16_t capacity;
    ScDepNode* nodes;
    uint16_t roots[kScGraphMaxNodes];
    uint16_t outputs[kScGraphMaxOutputs];
    uint16_t nodeCount;
    uint16_t rootCount;
    uint16_t outputCount;
    ScDepRegTable* regTable;
    uint16_t usedNodes;    // nodes below this may hold data since the last reset
    uint64_t usedRegs;     // register entries that may hold data
};

// A graph of `capacity` nodes (at most 272), cleared; null when out of memory.
ScDepGraph* ScAllocDepGraph(uint32_t capacity);
// 0, or non-zero when a free failed.
uint32_t ScFreeDepGraph(ScDepGraph* graph);
uint32_t ScResetDepGraph(ScDepGraph* graph);
ScDepGraphView ScDepGraphNodes(ScDepGraph* graph);
// Adds the instruction as node desc->index with its edges: 0, or
// kScGraphRefused (the pass using the graph is then abandoned).
uint32_t ScDepGraphAddInst(ScDepGraph* graph, const ScHwInstDesc* desc);
uint32_t ScDepGraphSetNode(ScDepGraph* graph, uint32_t index, const ScHwInstDesc* desc);
// Adds (ORs) kinds into the edge pred -> node: 0, or kScGraphRefused when
// node already has 12 predecessors or an index is out of range.
uint32_t ScDepGraphAddEdge(ScDepGraph* graph, uint32_t node, uint32_t pred, uint16_t kinds);
uint32_t ScDepGraphRemoveEdge(ScDepGraph* graph, uint32_t node, uint32_t pred, uint16_t kinds);
// 1 when node `from` has `to` as successor with one of `kinds` (-1: any).
uint32_t ScDepGraphHasSucc(const ScDepGraph* graph, uint32_t from, uint32_t to, int32_t kinds);
uint32_t ScDepGraphHasPred(const ScDepGraph* graph, uint32_t node, uint32_t pred, int32_t kinds);
uint32_t ScDepGraphHasEdge(const ScDepGraphView* view, uint32_t from, uint32_t to, int32_t kinds);
