// The 3D hardware state of the layer as a host installs it: the operation
// row of the 3D context and the dirty-state table of each generation built
// here (generation 4), filled into a sub-object table.
#pragma once
#include "layer/core/subobjects.h"
#include "platform/base/types.h"

// The generation-4 row of the 3D context.
const Hw3DRow* Hw3DRowGen4();
// Sets the 3D members of `table` (row and dirty-state table) for chip
// generation `generation`: generation 4 gets its row and the table of kinds
// 4, 6 and 7 (the context takes the kind-5 table itself on a kind-5 chip);
// other generations keep what the table holds.
void Hw3DFillSubObjects(LayerSubObjects* table, ULONG generation);
