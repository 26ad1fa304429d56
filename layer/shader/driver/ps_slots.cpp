// The generation-4 row's pixel-shader slots over the compiler's operations,
// and the entry the shader objects hand pixel-shader records to.
#include "layer/hw3d/g4_shader_slots.h"
#include "layer/core/layer_context.h"
#include "layer/shader/fixed/ff_ps_hw.h"
#include "layer/shader/pixel/ps_compile.h"
#include "layer/shader/objects/ps_operation.h"
#include "layer/shader/pixel/sc_work_area.h"
#include "layer/shader/objects/shader_objects.h"
#include "layer/shader/driver/vs_compile_driver.h"

// Adapts the compiler's typed pixel-shader calls to the row's slot signature, a context and three
// plain words. A record travels as the first word and is cast back to its type inside the slot;
// the other two words go unread. ScPixelShaderOperation works the other way round: it casts a
// record to a word and has ScRowCall pass it to the numbered slot for the current 3D context.
ULONG_PTR G4SlotSetupCompileWorkArea(LayerContext* ctx, ULONG_PTR, ULONG_PTR, ULONG_PTR) {
    return ScSetupCompileWorkArea(ctx);
}
void G4LoadFixedFunctionPixelProgram(LayerContext* ctx) {
    const ScShaderProgram* r = ScLoadFfPixelProgram(ctx);
    ScCompileWorkArea* wa = ctx && ctx->current_3d ? ctx->current_3d->sc_work_area : nullptr;
    // A load that yields no program, or a work area without a vertex compiler, leaves the
    // loadedPixel noted earlier as it was.
    if (r && wa && wa->vsContextPools) static_cast<ScVsCompiler*>(wa->vsContextPools)->loadedPixel = r;
}
ULONG_PTR G4SlotTeardownCompileWorkArea(LayerContext* ctx, ULONG_PTR, ULONG_PTR, ULONG_PTR) {
    ScTeardownCompileWorkArea(ctx);
    return 0;
}
ULONG_PTR G4SlotCompilePixelShader(LayerContext* ctx, ULONG_PTR a, ULONG_PTR, ULONG_PTR) {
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
    // Without a layer context hw is null, and that null is passed on to ScRowCall.
    Hw3DContext* hw = ctx ? ctx->current_3d : nullptr;
    return static_cast<LayerStatus>(ScRowCall(ctx, hw, slot, reinterpret_cast<ULONG_PTR>(record)));
}
