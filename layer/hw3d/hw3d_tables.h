// The 3D hardware state of the layer as a host installs it: the operation
// row of the 3D context and the dirty-state table of each generation built
// here (generations 3 and 4), filled into a sub-object table; and the
// generation-5 row, whose 3D state is not built here.
#pragma once
#include "layer/core/subobjects.h"
#include "platform/base/types.h"

// The generation-4 and generation-3 rows of the 3D context.
const Hw3DRow* Hw3DRowGen4();
const Hw3DRow* Hw3DRowGen3();
// The generation-5 row: the layer's interim row (work-buffer sizes only)
// with slot 26, which every generation has, so that vertex declarations
// get their layout records. The host installs it with the interim
// dirty-state table.
const Hw3DRow* Hw3DRowGen5();
// Contexts holding a use of the buffer the generation-3 contexts share.
ULONG Gen3SharedBufferUsers();
// Sets the 3D members of `table` (row and dirty-state table) for chip
// generation `generation`: generation 4 gets its row and the table of kinds
// 4, 6 and 7 (the context takes the kind-5 table itself on a kind-5 chip),
// generation 3 its row and table; other generations keep what the table
// holds.
void Hw3DFillSubObjects(LayerSubObjects* table, ULONG generation);

// Slots the rows of generations 3 and 4 share (the generation-5 row 26 too): 26 allocates a zeroed
// 952-byte vertex layout record (3 when out of memory), 41 answers the
// draw-path flags (none in this build).
constexpr ULONG kHw3DVertexLayoutBytes = 952;
ULONG_PTR Hw3DAllocVertexLayoutRecord(LayerContext* ctx, ULONG_PTR out, ULONG_PTR, ULONG_PTR);
ULONG_PTR Hw3DQueryDrawPath(LayerContext* ctx, ULONG_PTR out, ULONG_PTR, ULONG_PTR);
