// The default stage table of the draw paths. The vertex input is the
// shader objects' (layer/draw/draw_shader_input.cpp); the CPU vertex
// shader and its culling pre-pass are layer/draw/sw_vs_prepare.h, the clip
// stage layer/draw/sw_clip.h, the assembly groups layer/draw/sw_assembly.h;
// the scratch-ring service is the surface layer's (layer/surface/
// surface_lock.h), which records the new staging cursor as the owner of the
// ring's current block. The clears queued on the bound depth surface run
// before every draw.
#include "layer/draw/draw_internal.h"
#include "layer/draw/sw_assembly.h"
#include "layer/draw/sw_clip.h"
#include "layer/draw/sw_vs_prepare.h"
#include "layer/surface/surface_blt.h"
#include "layer/surface/surface_lock.h"

namespace {

void ApplyQueuedDepthClears(LayerContext* ctx) { ApplyDeferredDepthClears(ctx); }
// Staged vertices released up to `cursor`: the scratch ring moves on by
// their words (a context without a ring has nothing to advance).
void AdvanceScratchRing(LayerContext* ctx, ULONG cursor, ULONG words) {
    BeginScratchStream(ctx, reinterpret_cast<void*>(static_cast<uintptr_t>(cursor)), words);
}

constexpr DrawStages kDefault = {
    DrawInputFixedFunctionFormat, DrawInputVertexShader, DrawInputHandle, DrawInputLayout, DrawInputSetDecl,
    DrawInputSetShader, DrawInputLayoutToken, DrawInputRestoreLayout, DrawInputHasCpuRoutine,
    RunSoftwareVertexPipeline, ScPrepareVertexShaderForDraw, ScPrepareVertexShaderForDrawOps, DrawCullingPrePass,
    DrawCullingAllowed, SwClipDraw,
    {SwAssembleSolidGroup, SwAssembleWireframeGroup, SwAssemblePointFillGroup, SwAssembleLinePointGroup},
    ApplyQueuedDepthClears, AdvanceScratchRing,
};

}  // namespace

const DrawStages* DrawDefaultStages() { return &kDefault; }
