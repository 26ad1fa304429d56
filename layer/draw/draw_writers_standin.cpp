// Stand-ins for the draw packet writers of generation 5, which has no draw
// packets and no 3D register image of its own: each records the primitive
// type of the draw in the 3D context, writes nothing and answers
// kDrawNotAvailable, which the host reports as a failed draw. The
// initialisation of the
// generation 4 and 5 rows is theirs already: it turns the software vertex
// path on when TalvexEnableTnL or TalvexEnableVS is set.
#include "layer/draw/draw_internal.h"
#include "layer/draw/draw_writers.h"

namespace {

ULONG Nothing(LayerContext*) { return 0; }

template <ULONG kType>
ULONG Prim(LayerContext* ctx, DrawRequest*) {
    if (ctx && ctx->current_3d) ctx->current_3d->draw.primitive_type = kType;
    return kDrawNotAvailable;
}
template <ULONG kType>
ULONG Indexed(LayerContext* ctx, DrawIndexedRequest*) {
    if (ctx && ctx->current_3d) ctx->current_3d->draw.primitive_type = kType;
    return kDrawNotAvailable;
}

// Slot order: triangle list, strip, fan, line list, line strip, point list.
constexpr DrawPrimFn kPrim[6] = {Prim<kPrimTriangleList>, Prim<kPrimTriangleStrip>, Prim<kPrimTriangleFan>,
                                 Prim<kPrimLineList>,     Prim<kPrimLineStrip>,     Prim<kPrimPointList>};
constexpr DrawIndexedPrimFn kIndexed[6] = {Indexed<kPrimTriangleList>, Indexed<kPrimTriangleStrip>,
                                           Indexed<kPrimTriangleFan>,  Indexed<kPrimLineList>,
                                           Indexed<kPrimLineStrip>,    Indexed<kPrimPointList>};

constexpr DrawWriterSlots Writers(DrawStateFn init) {
    return {init, Nothing,
            {kPrim[0], kPrim[1], kPrim[2], kPrim[3], kPrim[4], kPrim[5]},
            {kIndexed[0], kIndexed[1], kIndexed[2], kIndexed[3], kIndexed[4], kIndexed[5]}};
}

}  // namespace

const DrawWriterSlots kWritersGen5 = Writers(DrawInitForceSoftwarePath);
