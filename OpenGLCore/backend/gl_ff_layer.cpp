// The layer's shader services behind the fixed-function generators.
#include "OpenGLCore/backend/gl_ff_layer.h"

#include "layer/core/subobjects.h"
#include "layer/shader/objects/shader_objects.h"

namespace {

// Wraps the layer's pixel and vertex shader entry points in functions that take plain handles,
// token pointers and counts, and offers them through one table. The create, delete and set
// functions pack their arguments into a record on the stack and pass its address, so the record
// lives just for the call. Results of create and set go back unchanged.
uint32_t CreatePs(LayerContext* d, int32_t handle, const uint32_t* tokens, uint32_t bytes) {
    const ScCreateRecord r{handle, tokens, bytes};
    return ScHostServices()->CreatePixelShader(d, &r);
}
void DeletePs(LayerContext* d, int32_t handle) {
    const ScHandleRecord r{handle};
    ScDeletePixelShader(d, &r);
}
uint32_t SetPs(LayerContext* d, int32_t handle) {
    const ScHandleRecord r{handle};
    return ScHostServices()->SetPixelShader(d, &r);
}
void PsConstants(LayerContext* d, uint32_t first, uint32_t count, const float* values) {
    ScHostServices()->StorePixelConstants(d, first, count, values);
}
uint32_t CreateVs(LayerContext* d, int32_t handle, const uint32_t* tokens, uint32_t bytes) {
    const ScVsCreateArgs a{handle, tokens, bytes};
    return ScCreateVertexShader(d, &a);
}
void DeleteVs(LayerContext* d, int32_t handle) {
    const ScVsDeleteArgs a{handle, 1};
    ScDeleteVertexShader(d, &a);
}
uint32_t SetVs(LayerContext* d, int32_t handle) {
    const ScHandleArgs a{handle};
    return ScSetVertexShader(d, &a);
}
void VsConstants(LayerContext* d, uint32_t first, uint32_t count, const float* values) {
    ScStoreVertexConstants(d, kScConstFloat, first, count, values);
}

// The functions are matched to the members of GlFfLayerOps by position. CreatePs and CreateVs have
// the same type, so swapping them would still compile.
const GlFfLayerOps kOps = {CreatePs, DeletePs, SetPs, PsConstants, CreateVs, DeleteVs, SetVs, VsConstants};

}  // namespace

const GlFfLayerOps& __glHwLayerShaderOps() { return kOps; }
