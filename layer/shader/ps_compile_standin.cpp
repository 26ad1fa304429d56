// Stand-in for the pixel compile pipeline: nothing is compiled, so create
// and set succeed without a program (the fixed-function program stays in
// force); delete and invalidate reach the row, which drops what it sent.
#include "layer/shader/ps_compile_standin.h"

#include "layer/core/layer_context.h"
#include "layer/shader/shader_objects.h"

LayerStatus ScPixelShaderOperation(LayerContext* ctx, ULONG slot, const void* record) {
    if (slot == kScSlotCreatePs || slot == kScSlotSetPs) return kLayerOk;
    Hw3DContext* hw = ctx ? ctx->current_3d : nullptr;
    return static_cast<LayerStatus>(ScRowCall(ctx, hw, slot, reinterpret_cast<ULONG_PTR>(record)));
}
