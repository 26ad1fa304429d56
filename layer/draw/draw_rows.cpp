// The six DrawOps rows: each joins its generation's per-primitive slots
// with its generic slots. Rows 0 and 1 (generations 0 to 2) have no draws:
// their initialisation and release do nothing and every draw is refused.
#include "layer/draw/draw_internal.h"
#include "layer/draw/draw_writers.h"

namespace {

DrawOpsRow Join(const DrawWriterSlots& w, const DrawGenericSlots& g) {
    return {w.initialise, w.release,
            w.prim[0],    w.prim[1],    w.prim[2],    w.prim[3],    w.prim[4],    w.prim[5],
            w.indexed[0], w.indexed[1], w.indexed[2], w.indexed[3], w.indexed[4], w.indexed[5],
            g.draw,       g.draw_indexed, g.draw2,    g.draw_indexed2};
}

DrawOpsRow Refusing() {
    DrawOpsRow r = {};
    r.Initialise = DrawRefused;
    r.Release = DrawRefused;
    r.TriangleList = r.TriangleStrip = r.TriangleFan = r.LineList = r.LineStrip = r.PointList = DrawRefusedPrim;
    r.IndexedTriangleList = r.IndexedTriangleStrip = r.IndexedTriangleFan = DrawRefusedIndexed;
    r.IndexedLineList = r.IndexedLineStrip = r.IndexedPointList = DrawRefusedIndexed;
    r.DrawPrimitive = r.DrawPrimitive2 = DrawRefusedGeneric;
    r.DrawIndexedPrimitive = r.DrawIndexedPrimitive2 = DrawRefusedGenericIndexed;
    return r;
}

}  // namespace

const DrawOpsRow* DrawRowAt(ULONG index) {
    // Built on first use: the tables of other files may not be initialised
    // when a host installs the draws at load.
    static const DrawOpsRow rows[kDrawRowCount] = {
        Refusing(),
        Refusing(),
        Join(kWritersGen3, kGenericGen3),
        Join(kWritersGen4, kGenericGen4),
        Join(kWritersGen5, kGenericGen5),
        Join(kWritersGen4Kind5, kGenericGen4Kind5),
    };
    return index < kDrawRowCount ? &rows[index] : nullptr;
}
