// The generation-5 row of the 3D context. Generation 5's own 3D state is
// not built: the row is the layer's interim one (the work-buffer sizes a
// context needs to exist) plus slot 26, the layout-record allocation every
// generation has; without it each vertex declaration would fail as if
// memory had run out.
#include "layer/core/subobjects.h"
#include "layer/hw3d/hw3d_tables.h"

namespace {

Hw3DRow MakeRow() {
    Hw3DRow r = {};
    const LayerSubObjects* interim = LayerInterimSubObjects();
    if (interim && interim->hw3d_row) r = *interim->hw3d_row;
    r.slot[26] = Hw3DAllocVertexLayoutRecord;
    return r;
}

}  // namespace

const Hw3DRow* Hw3DRowGen5() {
    static const Hw3DRow row = MakeRow();
    return &row;
}
