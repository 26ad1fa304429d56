// The default stage table of the draw paths. The vertex input is the
// shader objects' (layer/draw/draw_shader_input.cpp); the CPU vertex
// shader and its culling pre-pass are layer/draw/sw_vs_prepare.h, the clip
// stage layer/draw/sw_clip.h, the assembly groups layer/draw/sw_assembly.h;
// the scratch-ring service is a stand-in until its part is built. The
// clears queued on the bound depth surface run before every draw.
#include "layer/draw/draw_internal.h"
#include "layer/draw/sw_assembly.h"
#include "layer/draw/sw_clip.h"
#include "layer/draw/sw_vs_prepare.h"
#include "layer/surface/surface_blt.h"

namespace {

void ApplyQueuedDepthClears(LayerContext* ctx) { ApplyDeferredDepthClears(ctx); }
void BeginScratchStream(LayerContext*, ULONG, ULONG) {}

constexpr DrawStages kDefault = {
    DrawInputFixedFunctionFormat, DrawInputVertexShader, DrawInputHandle, DrawInputLayout, DrawInputSetDecl,
    DrawInputSetShader, DrawInputLayoutToken, DrawInputRestoreLayout, DrawInputHasCpuRoutine,
    RunSoftwareVertexPipeline, ScPrepareVertexShaderForDraw, ScPrepareVertexShaderForDrawOps, DrawCullingPrePass,
    DrawCullingAllowed, SwClipDraw,
    {SwAssembleSolidGroup, SwAssembleWireframeGroup, SwAssemblePointFillGroup, SwAssembleLinePointGroup},
    ApplyQueuedDepthClears, BeginScratchStream,
};

}  // namespace

const DrawStages* DrawDefaultStages() { return &kDefault; }
