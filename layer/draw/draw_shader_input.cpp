// The vertex input of a draw as the shader objects keep it: the current
// selection of the 3D context's shader tables and its layout.
#include "layer/draw/draw_internal.h"
#include "layer/shader/objects/shader_objects.h"

namespace {

ScShaderTables* Tables(Hw3DContext* hw) { return ScTablesIfAny(hw); }

}  // namespace

// A vertex shader in force gives 0; else an even input handle is the format
// code, and a declaration gives the format code its layout amounts to.
ULONG DrawInputFixedFunctionFormat(Hw3DContext* hw) {
    const ScShaderTables* t = Tables(hw);
    return !t || t->current_vs ? 0 : ScInputFormat(hw);
}
ULONG DrawInputVertexShader(Hw3DContext* hw) {
    const ScShaderTables* t = Tables(hw);
    return t ? t->current_vs : 0;
}
ULONG DrawInputHandle(Hw3DContext* hw) {
    const ScShaderTables* t = Tables(hw);
    return t ? t->current_input : 0;
}
bool DrawInputLayout(Hw3DContext* hw, DrawLayoutRef* out) {
    VertexLayout* l = ScInputLayout(hw);
    if (!l) return false;
    *out = {&l->stream0_stride, &l->vertex_size, &l->derived_code, l->stream_count, l->run_count != 0};
    return true;
}
ULONG DrawInputSetDecl(LayerContext* ctx, ULONG handle) {
    const ScHandleArgs args = {static_cast<LONG>(handle)};
    return ScSetVertexDecl(ctx, &args);
}
// The selection is what the draw asked for even when the row's operation
// refuses it, so that the draw's way back is exact.
ULONG DrawInputSetShader(LayerContext* ctx, ULONG handle) {
    const ScHandleArgs args = {static_cast<LONG>(handle)};
    const ULONG result = ScSetVertexShader(ctx, &args);
    if (ScShaderTables* t = Tables(ctx ? ctx->current_3d : nullptr)) t->current_vs = handle;
    return result;
}
void* DrawInputLayoutToken(Hw3DContext* hw) {
    const ScShaderTables* t = Tables(hw);
    return t ? t->current_layout : nullptr;
}
void DrawInputRestoreLayout(Hw3DContext* hw, void* token) {
    if (ScShaderTables* t = Tables(hw)) t->current_layout = static_cast<VertexLayout*>(token);
}
bool DrawInputHasCpuRoutine(LayerContext* ctx, ULONG handle) {
    Hw3DContext* hw = ctx ? ctx->current_3d : nullptr;
    const VertexShaderRecord* r = ScRecordOf(hw, static_cast<LONG>(handle));
    return r && r->cpu && r->cpu->compiled;
}
