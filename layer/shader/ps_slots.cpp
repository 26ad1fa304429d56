// The generation-4 row's pixel-shader slots over the compiler's operations,
// and the entry the shader objects hand pixel-shader records to.
#include "layer/hw3d/g4_shader_slots.h"
#include "layer/core/layer_context.h"
#include "layer/shader/ps_compile.h"
#include "layer/shader/ps_operation.h"
#include "layer/shader/shader_objects.h"

// Adapts the compiler's typed operations to the uniform slot signature of a context and three
// integer arguments, and offers the call in the other direction. Slots that need a record take its
// address from the first argument and ignore the rest. ScPixelShaderOperation sends a slot number
// and record through ScRowCall.
ULONG_PTR G4SlotSetupCompileWorkArea(LayerContext* ctx, ULONG_PTR, ULONG_PTR, ULONG_PTR) {
    return ScSetupCompileWorkArea(ctx);
}
ULONG_PTR G4SlotTeardownCompileWorkArea(LayerContext* ctx, ULONG_PTR, ULONG_PTR, ULONG_PTR) {
    ScTeardownCompileWorkArea(ctx);
    return 0;
}
ULONG_PTR G4SlotCompilePixelShader(LayerContext* ctx, ULONG_PTR a, ULONG_PTR, ULONG_PTR) {
    // The integer is cast back unchecked, so the caller must pass the address of a ScCreateRecord
    // here; set and delete expect a ScHandleRecord.
    return ScCompilePixelShader(ctx, reinterpret_cast<const ScCreateRecord*>(a));
}
ULONG_PTR G4SlotSetPixelShader(LayerContext* ctx, ULONG_PTR a, ULONG_PTR, ULONG_PTR) {
    return ScHwSetPixelShader(ctx, reinterpret_cast<const ScHandleRecord*>(a));
}
ULONG_PTR G4SlotDeletePixelShader(LayerContext* ctx, ULONG_PTR a, ULONG_PTR, ULONG_PTR) {
    return ScHwDeletePixelShader(ctx, reinterpret_cast<const ScHandleRecord*>(a));
}
ULONG_PTR G4SlotMarkPixelShaderChanged(LayerContext* ctx, ULONG_PTR, ULONG_PTR, ULONG_PTR) {
    return ScHwMarkPixelShaderChanged(ctx);
}

LayerStatus ScPixelShaderOperation(LayerContext* ctx, ULONG slot, const void* record) {
    // A null context gives a null hardware context, and both are still passed on to ScRowCall.
    Hw3DContext* hw = ctx ? ctx->current_3d : nullptr;
    return static_cast<LayerStatus>(ScRowCall(ctx, hw, slot, reinterpret_cast<ULONG_PTR>(record)));
}
