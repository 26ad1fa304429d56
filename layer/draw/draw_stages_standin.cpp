// The default stage table of the draw paths. The vertex input is the
// shader objects' (layer/draw/draw_shader_input.cpp); the CPU vertex
// shader and its culling pre-pass are layer/draw/sw_vs_prepare.h, the clip
// stage layer/draw/sw_clip.h, the assembly groups layer/draw/sw_assembly.h;
// the two surface services are stand-ins until their parts are built.
#include "layer/draw/draw_internal.h"
#include "layer/draw/sw_assembly.h"
#include "layer/draw/sw_clip.h"
#include "layer/draw/sw_vs_prepare.h"

namespace {

void ApplyDeferredDepthClears(LayerContext*) {}
void BeginScratchStream(LayerContext*, ULONG, ULONG) {}

constexpr DrawStages kDefault = {
    DrawInputFixedFunctionFormat, DrawInputVertexShader, DrawInputHandle, DrawInputLayout, DrawInputSetDecl,
    DrawInputSetShader, DrawInputLayoutToken, DrawInputRestoreLayout, DrawInputHasCpuRoutine,
    RunSoftwareVertexPipeline, ScPrepareVertexShaderForDraw, ScPrepareVertexShaderForDrawOps, DrawCullingPrePass,
    DrawCullingAllowed, SwClipDraw, {SwAssembleSolidGroup, SwAssembleWireframeGroup, SwAssemblePointFillGroup, SwAssembleLinePointGroup}, ApplyDeferredDepthClears,
    BeginScratchStream,
};

}  // namespace

const DrawStages* DrawDefaultStages() { return &kDefault; }
