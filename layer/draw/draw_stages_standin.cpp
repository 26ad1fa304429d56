// The default stage table of the draw paths. The vertex input is the
// shader objects' (layer/draw/draw_shader_input.cpp); the CPU vertex
// shader, the culling pre-pass, the software clip stage, the software
// assembly groups and the scratch-ring service are stand-ins until their
// parts are built: they draw nothing. The clears queued on the bound depth
// surface run before every draw.
#include "layer/draw/draw_internal.h"
#include "layer/surface/surface_blt.h"

namespace {

// No CPU vertex shader yet: nothing is processed.
ULONG PrepareVertexShader(LayerContext*, SwDrawRecord*) { return 1; }
ULONG CullingPrePass(LayerContext*, DrawIndexedRequest*, SwDrawRecord*, DrawCullResult*) { return kCullDeclined; }
bool CullingAllowed(Hw3DContext*) { return false; }
ULONG ClipDraw(LayerContext*, SwDrawRecord*) { return 0; }
void Assemble(LayerContext*, SwDrawRecord*, void*, ULONG) {}
void ApplyQueuedDepthClears(LayerContext* ctx) { ApplyDeferredDepthClears(ctx); }
void BeginScratchStream(LayerContext*, ULONG, ULONG) {}

constexpr DrawStages kDefault = {
    DrawInputFixedFunctionFormat, DrawInputVertexShader, DrawInputHandle, DrawInputLayout, DrawInputSetDecl,
    DrawInputSetShader, DrawInputLayoutToken, DrawInputRestoreLayout, DrawInputHasCpuRoutine,
    RunSoftwareVertexPipeline, PrepareVertexShader, PrepareVertexShader, CullingPrePass,
    CullingAllowed, ClipDraw, {Assemble, Assemble, Assemble, Assemble}, ApplyQueuedDepthClears,
    BeginScratchStream,
};

}  // namespace

const DrawStages* DrawDefaultStages() { return &kDefault; }
