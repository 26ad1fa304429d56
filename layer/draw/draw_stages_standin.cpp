// The default stage table of the draw paths. The vertex input reads the
// DrawOps's own view until the shader objects provide theirs; the CPU
// vertex shader, the culling pre-pass, the software clip stage, the
// software assembly groups and the two surface services are stand-ins
// until their parts are built: they draw nothing.
#include "layer/draw/draw_internal.h"

namespace {

DrawInputStandin* Input(Hw3DContext* hw) {
    LayerContext* ctx = hw ? hw->layer : nullptr;
    return ctx && ctx->draw_ops ? &ctx->draw_ops->input : nullptr;
}
DrawInputStandin* Input(LayerContext* ctx) { return ctx && ctx->draw_ops ? &ctx->draw_ops->input : nullptr; }

ULONG FixedFunctionFormat(Hw3DContext* hw) {
    const DrawInputStandin* in = Input(hw);
    return in ? in->ff_format : 0;
}
ULONG CurrentVertexShader(Hw3DContext* hw) {
    const DrawInputStandin* in = Input(hw);
    return in ? in->vertex_shader : 0;
}
ULONG CurrentInput(Hw3DContext* hw) {
    const DrawInputStandin* in = Input(hw);
    return in ? in->input_handle : 0;
}
bool CurrentLayout(Hw3DContext* hw, DrawLayoutRef* out) {
    DrawInputStandin* in = Input(hw);
    if (!in || !in->has_layout) return false;
    *out = {&in->layout_stride, &in->layout_size, &in->layout_format, in->stream_count, in->stream_mapped};
    return true;
}
// A selection takes effect in the view: an even non-zero handle is a format
// code in force, anything else a declaration.
ULONG SetVertexDecl(LayerContext* ctx, ULONG handle) {
    DrawInputStandin* in = Input(ctx);
    if (!in) return 1;
    in->input_handle = handle;
    in->ff_format = handle && !(handle & 1) ? handle : 0;
    return 0;
}
ULONG SetVertexShader(LayerContext* ctx, ULONG handle) {
    DrawInputStandin* in = Input(ctx);
    if (!in) return 1;
    in->vertex_shader = handle;
    return 0;
}
bool HasCpuRoutine(LayerContext*, ULONG) { return false; }
// No CPU vertex shader yet: nothing is processed.
ULONG PrepareVertexShader(LayerContext*, SwDrawRecord*) { return 1; }
ULONG CullingPrePass(LayerContext*, DrawIndexedRequest*, SwDrawRecord*, DrawCullResult*) { return kCullDeclined; }
bool CullingAllowed(Hw3DContext*) { return false; }
ULONG ClipDraw(LayerContext*, SwDrawRecord*) { return 0; }
void Assemble(LayerContext*, SwDrawRecord*, void*, ULONG) {}
void ApplyDeferredDepthClears(LayerContext*) {}
void BeginScratchStream(LayerContext*, ULONG, ULONG) {}

constexpr DrawStages kDefault = {
    FixedFunctionFormat, CurrentVertexShader, CurrentInput, CurrentLayout, SetVertexDecl, SetVertexShader,
    HasCpuRoutine, RunSoftwareVertexPipeline, PrepareVertexShader, PrepareVertexShader, CullingPrePass,
    CullingAllowed, ClipDraw, {Assemble, Assemble, Assemble, Assemble}, ApplyDeferredDepthClears,
    BeginScratchStream,
};

}  // namespace

const DrawStages* DrawDefaultStages() { return &kDefault; }
