// The finishing stage's parts: the decoder of one hardware vertex
// instruction into the dependency graph's descriptor, the vertex optimiser
// and the second renumbering of temporaries.
#pragma once
#include "layer/shader/program/sc_inst_desc.h"
#include "layer/shader/vertex/vs_hw_context.h"

struct ScDepGraph;

// Register codes: temporaries 0-15, 16 the latch, 17 a0; outputs go to the
// output list.
void ScDecodeHwInst(const ScVsHwInst* inst, ULONG index, ScHwInstDesc* out);
// The last instruction that reads an input (0 when none does).
ULONG ScLastPosWriteIndex(const ScVsHwInst* inst, ULONG count);
// Runs the passes of the program's pass mask: 0, or 4 when the graph is
// missing or a pass was abandoned (that pass leaves the program as it was).
LayerStatus ScVsOptimize(ScVsContext* ctx, ScDepGraph* graph, bool has_flow_control, ULONG mode);
// Rebuilds the temporary records from the instruction words and, above 8
// temporaries, packs and renames them.
void ScVsRepackTemps(ScVsContext* ctx);
