// The generation-4 row's pixel-shader slots over the compiler's operations.
#include "layer/hw3d/g4_shader_slots.h"
#include "layer/shader/ps_compile.h"

ULONG_PTR G4SlotSetupCompileWorkArea(LayerContext* ctx, ULONG_PTR, ULONG_PTR, ULONG_PTR) {
    return ScSetupCompileWorkArea(ctx);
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
