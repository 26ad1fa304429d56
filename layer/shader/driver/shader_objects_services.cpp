// The shader services the hosts call, over the entry points, and their
// installation into the sub-object tables.
#include "layer/core/chip_row.h"
#include "layer/core/hw3d_context.h"
#include "layer/shader/fixed/ff_ps_tokens.h"
#include "layer/shader/pixel/ps_compile.h"
#include "layer/shader/objects/shader_objects.h"

namespace {

// Gives the hosts one set of shader calls and turns their generic records and ranges into the
// argument structures of the entry points. The calls are gathered in kServices, which
// ScHostServices hands out and ShaderFillSubObjects puts into a sub-object table, together with
// the two deletes, the destroy routine and the fixed-function generator. ShaderInstallSubObjects
// runs that fill over the tables of the chip rows. The argument structures are locals, so they
// last only as long as the call.
ULONG CreatePs(LayerContext* ctx, const ScCreateRecord* r) { return ScCreatePixelShader(ctx, r); }
ULONG SetPs(LayerContext* ctx, const ScHandleRecord* r) { return ScSetPixelShader(ctx, r); }
void InvalidatePs(LayerContext* ctx) { ScInvalidatePixelShaderState(ctx, nullptr); }
ULONG CreateVs(LayerContext* ctx, const ScCreateRecord* r) {
    if (!r) return kLayerBadArgument;
    const ScVsCreateArgs args = {r->handle, r->data, r->size};
    return ScCreateVertexShader(ctx, &args);
}
ULONG SetVs(LayerContext* ctx, const ScHandleRecord* r) {
    if (!r) return kLayerBadArgument;
    const ScHandleArgs args = {r->handle};
    return ScSetVertexShader(ctx, &args);
}
ULONG CreateDecl(LayerContext* ctx, const ScCreateRecord* r) {
    if (!r) return kLayerBadArgument;
    const ScDeclCreateArgs args = {r->handle, static_cast<const D3dVertexElement9*>(r->data), r->size};
    return ScCreateVertexDecl(ctx, &args);
}
void SetDecl(LayerContext* ctx, const ScHandleRecord* r) {
    // A void service has no result to carry an error, so a null record is dropped silently here
    // and in the two void deletes below.
    if (!r) return;
    const ScHandleArgs args = {r->handle};
    ScSetVertexDecl(ctx, &args);
}
void DeleteDecl(LayerContext* ctx, const ScHandleRecord* r) {
    if (!r) return;
    const ScHandleArgs args = {r->handle};
    ScDeleteVertexDecl(ctx, &args);
}
// The record holds the declaration followed by the function.
ULONG CreateDx8(LayerContext* ctx, const ScCreateRecord* r, ULONG decl_size, ULONG func_size) {
    // The sum is taken in 64 bits: a decl_size of 0xFFFFFFF0 and a func_size of 0x20 would wrap to
    // 0x10 in 32 bits and pass the size test. Null data is accepted only for an empty record,
    // where both sizes must then be 0.
    if (!r || uint64_t(decl_size) + func_size > r->size || (r->size && !r->data)) return kLayerBadArgument;
    const uint8_t* bytes = static_cast<const uint8_t*>(r->data);
    // With a decl_size of 24 the function starts at byte 24 of the data. A func_size of 0 passes a
    // null function, not a pointer to the end of the declaration.
    const ScDx8CreateArgs args = {r->handle, func_size ? reinterpret_cast<const ULONG*>(bytes + decl_size) : nullptr,
                                  func_size, reinterpret_cast<const ULONG*>(bytes), decl_size};
    return ScCreateVertexShaderDx8(ctx, &args);
}
void DeleteDx8(LayerContext* ctx, const ScHandleRecord* r) {
    if (!r) return;
    const ScHandleArgs args = {r->handle};
    ScDeleteVertexShaderAndDecl(ctx, &args);
}
ULONG SelectInput(LayerContext* ctx, const ScHandleRecord* r) {
    if (!r) return kLayerBadArgument;
    const ScHandleArgs args = {r->handle};
    return ScSelectVertexInput(ctx, &args);
}
constexpr ULONG kConstantsVertex = 1;
void ConstantsChanged(LayerContext* ctx, ULONG kind, ULONG first, ULONG count) {
    // Changes of other constant kinds are ignored here, so only vertex ranges are marked.
    if (kind != kConstantsVertex) return;
    const ScConstRangeArgs args = {first, count};
    ScMarkVertexConstantsDirty(ctx, &args);
}
void StoreConstants(LayerContext* ctx, ULONG type, ULONG first, ULONG count, const void* values) {
    ScStoreVertexConstants(ctx, type, first, count, values);
}
void StorePixelConstants(LayerContext* ctx, ULONG first, ULONG count, const float* values) {
    ScStorePixelConstants(ctx, first, count, values);
}
// The host deletes only shaders it created: its delete is forced, so that a
// row that does not mark records created still has their copies freed.
ULONG DeleteVs(LayerContext* ctx, const ScHandleRecord* r) {
    if (!r) return kLayerBadArgument;
    const ScVsDeleteArgs args = {r->handle, 1};
    return ScDeleteVertexShader(ctx, &args);
}
ULONG DeletePs(LayerContext* ctx, const ScHandleRecord* r) { return ScDeletePixelShader(ctx, r); }

// Filled by position: the order here must follow the member order of ShaderServices. Two entries
// of the same signature could change places without a compile error.
const ShaderServices kServices = {CreatePs, SetPs,      InvalidatePs, CreateVs,    SetVs,
                                  CreateDecl, SetDecl,  DeleteDecl,   CreateDx8,   DeleteDx8,
                                  SelectInput, ConstantsChanged, StoreConstants, StorePixelConstants};

}  // namespace

const ShaderServices* ScHostServices() { return &kServices; }

void ShaderFillSubObjects(LayerSubObjects* table) {
    if (!table) return;
    table->shaders = &kServices;
    table->ScDeleteVertexShader = DeleteVs;
    table->ScDeletePixelShader = DeletePs;
    table->ScDestroyShaderObjects = ScDestroyShaderObjects;
    // The table's entry gets a 3D context while the generator wants the layer context, so
    // hw->layer is checked and passed on.
    table->GenerateFixedFunctionPixelShader = [](Hw3DContext* hw) -> ULONG {
        return hw && hw->layer ? GenerateFixedFunctionPixelShader(hw->layer) : ULONG{kLayerBadArgument};
    };
}

void ShaderInstallSubObjects() {
    // Static, so the tables outlive this call; there is one for each chip row.
    static LayerSubObjects tables[kChipRowCount];
    LayerRefillSubObjects(tables, ShaderFillSubObjects);
}
