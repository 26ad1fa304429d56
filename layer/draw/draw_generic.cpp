// The generic slots 14-17 of the rows: the choice between the row's
// per-primitive writers and the software vertex path, and what follows
// every draw; the generation-3 form with its two-pass loop.
#include <cstring>

#include "layer/core/options.h"
#include "layer/core/subobjects.h"
#include "layer/draw/draw_internal.h"
#include "layer/shader/driver/vs_compile_driver.h"
#include "layer/surface/surface_object.h"
#include "layer/context/ctx_hw3d.h"

namespace {

constexpr ULONG kSurfParamDrawFlags = 44;  // kind_flags2
constexpr ULONG kDrawFlagCarried = 0x100;  // carried from the legacy texture to the render target
constexpr ULONG kPrepareAfterDraw = 7;

const DriverOptions* Options(LayerContext* ctx) { return ctx ? ctx->options : nullptr; }

// Step 5: bit 0x100 of the legacy texture's property 44 joins the render
// target's.
void CarryTextureFlag(Hw3DContext* hw) {
    SurfaceObject* texture = hw->draw.legacy_texture;
    SurfaceObject* target = hw->render_target[0];
    if (!texture || !target) return;
    const ULONG bit = GetSurfaceParam(texture, kSurfParamDrawFlags) & kDrawFlagCarried;
    SetSurfaceParam(target, kSurfParamDrawFlags, GetSurfaceParam(target, kSurfParamDrawFlags) | bit);
}

// Step 6: after a draw that emitted commands.
void AfterCommands(LayerContext* ctx, ULONG indexed, ULONG word) {
    if (!ctx->validated) return;
    SurfaceManager* sm = ctx->surface_manager;
    if (sm && sm->row && sm->row->SmDrawHook) {
        const ULONG pair[2] = {indexed, word};
        sm->row->SmDrawHook(ctx, pair);
    }
    const DriverOptions* o = Options(ctx);
    if (o && o->NivraDW_InvalidateCache) CtxPrepareEngine(ctx, kPrepareAfterDraw);
}

void MarkDeferredDecl(Hw3DContext* hw) {
    if (!hw->draw.deferred_decl) return;
    DrawMark(hw, kDrawIdVertexDecl);
    hw->draw.deferred_decl = 0;
}

// How a row's generic slot differs (the table of differences by row).
enum Refusal { kRefuseFirst, kRefuseOnHardware, kRefuseNever };
struct Form {
    Refusal refusal;
    bool path_choice;  // false: the hardware slot only, without step 4 and 5
    bool carry_flag;   // step 5
};

ULONG Prim(LayerContext* ctx, ULONG type, DrawRequest* r) { return DrawCallPrim(ctx, type, r); }
ULONG Prim(LayerContext* ctx, ULONG type, DrawIndexedRequest* r) { return DrawCallIndexedPrim(ctx, type, r); }
ULONG Software(LayerContext* ctx, ULONG type, DrawRequest* r) { return DrawWithSoftwareVertices(ctx, type, r); }
ULONG Software(LayerContext* ctx, ULONG type, DrawIndexedRequest* r) {
    return DrawIndexedWithSoftwareVertices(ctx, type, r);
}
ULONG IndexedOf(const DrawRequest*) { return 0; }
ULONG IndexedOf(const DrawIndexedRequest*) { return 1; }
ULONG WordOf(const DrawRequest* r) { return r->notification; }
ULONG WordOf(const DrawIndexedRequest* r) { return r->indices_prepared; }

template <typename Request>
ULONG Generic(LayerContext* ctx, ULONG type, Request* request, const Form& form) {
    Hw3DContext* hw = ctx ? ctx->current_3d : nullptr;
    if (!hw || !request) return kDrawFailed;
    ctx->validated = 0;
    request->writer_word = 0;
    if (hw->draw.ff_skip_draw) return kDrawFailed;
    if (form.refusal == kRefuseFirst && hw->draw.draw_refused) return kDrawFailed;
    ULONG result;
    if (form.path_choice && DrawTakesSoftwarePath(ctx, hw)) {
        result = Software(ctx, type, request);
    } else {
        if (form.refusal == kRefuseOnHardware && hw->draw.draw_refused) return kDrawFailed;
        // The application's vertices go to the writers (not those a software
        // path processed for an earlier draw).
        hw->draw.vertex_path = kHw3DVertexPathHardware;
        result = Prim(ctx, type, request);
    }
    if (form.path_choice) {
        MarkDeferredDecl(hw);
        if (form.carry_flag) CarryTextureFlag(hw);
    }
    AfterCommands(ctx, IndexedOf(request), WordOf(request));
    return result;
}

constexpr Form kGen4Draw = {kRefuseFirst, true, true};
constexpr Form kGen4Indexed = {kRefuseFirst, true, false};
constexpr Form kGen4Draw2 = {kRefuseOnHardware, true, false};
constexpr Form kGen5Draw = {kRefuseFirst, true, false};
constexpr Form kKind5Draw = {kRefuseNever, true, true};
constexpr Form kKind5Indexed = {kRefuseNever, true, false};
constexpr Form kKind5Draw2 = {kRefuseNever, false, false};

// ---- generation 3 ----

SwDrawRecord* FillRecord(LayerContext* ctx, ULONG type, const DrawRequest* r) {
    SwDrawRecord* rec = &ctx->draw_ops->sw_record;
    std::memset(rec, 0, sizeof *rec);
    rec->primitive_type = type;
    rec->start_vertex = r->start;
    rec->vertices = r->vertices;
    rec->vertex_count = VertexCountForPrimitives(type, r->primitive_count);
    return rec;
}
SwDrawRecord* FillRecord(LayerContext* ctx, ULONG type, const DrawIndexedRequest* r) {
    SwDrawRecord* rec = &ctx->draw_ops->sw_record;
    std::memset(rec, 0, sizeof *rec);
    rec->primitive_type = type;
    rec->start_vertex = r->base_vertex;
    rec->indices = static_cast<const USHORT*>(r->indices);
    rec->start_index = r->start_index;
    rec->min_index = r->min_index;
    rec->index_count = VertexCountForPrimitives(type, r->primitive_count);
    rec->vertex_count = r->vertex_count;
    return rec;
}

ULONG PrimOnce(LayerContext* ctx, SwDrawRecord* record, void* request, ULONG indexed, ULONG type) {
    (void)record;
    return indexed ? DrawCallIndexedPrim(ctx, type, static_cast<DrawIndexedRequest*>(request))
                   : DrawCallPrim(ctx, type, static_cast<DrawRequest*>(request));
}

// One draw of the generation-3 slots 14/15. `stop` is set when the draw
// ends the generic slot at once.
template <typename Request>
ULONG Gen3DrawOnce(LayerContext* ctx, Hw3DContext* hw, ULONG type, Request* request, bool* stop) {
    const DriverOptions* o = Options(ctx);
    if (o && o->NivraDW_ForceSWTLPath && !DrawPreTransformed(ctx, hw)) return Software(ctx, type, request);
    hw->draw.vertex_path = kHw3DVertexPathHardware;
    const ULONG result = Prim(ctx, type, request);
    if (result == 0) return result;
    if (!hw->draw.sw_fallback) {
        *stop = true;
        return result;
    }
    // The hardware cannot draw the state: process the vertices on the CPU
    // and draw them through the same slot.
    const DrawStages* st = DrawStagesOf(ctx);
    SwDrawRecord* record = FillRecord(ctx, type, request);
    const bool ff = st->FixedFunctionFormat(hw) != 0;
    if (ff) {
        hw->draw.vertex_path = kHw3DVertexPathFixedFunction;
        const ULONG vp = st->RunPipeline(ctx, record);
        if (vp == kVpNothingToDraw || vp == kVpNothingToDraw2) return kDrawNothing;
    } else {
        hw->draw.vertex_path = kHw3DVertexPathCpuShader;
        if (st->PrepareVertexShaderOps(ctx, record) != 0) return kDrawFailed;
    }
    return DrawProcessedVertices(ctx, hw, record, request, IndexedOf(request), type, !ff, PrimOnce);
}

template <typename Request>
ULONG Gen3Generic(LayerContext* ctx, ULONG type, Request* request, bool hardware_only, bool carry) {
    Hw3DContext* hw = ctx ? ctx->current_3d : nullptr;
    if (!hw || !request) return kDrawFailed;
    DrawOps* ops = ctx->draw_ops;
    ops->pass_flags &= ~(kDrawPassFirst | kDrawPassSecond);
    ops->two_pass = G3TwoPass{};
    ULONG result = kDrawNothing;
    do {
        Gen3TwoPassBegin(ctx, hw);
        ctx->validated = 0;
        request->writer_word = 0;
        bool stop = false;
        if (hardware_only || ctx->kind != kClientKindDirect3D) {
            // Other clients draw through the hardware slots as the other rows do.
            result = Prim(ctx, type, request);
        } else {
            result = Gen3DrawOnce(ctx, hw, type, request, &stop);
        }
        if (stop) {
            Gen3TwoPassAbandon(ctx, hw);
            return result;
        }
    } while (Gen3TwoPassNext(ctx, hw) == 1);
    if (carry) CarryTextureFlag(hw);
    AfterCommands(ctx, IndexedOf(request), WordOf(request));
    return result;
}

}  // namespace

bool DrawPreTransformed(LayerContext* ctx, Hw3DContext* hw) {
    const ULONG format = DrawStagesOf(ctx)->FixedFunctionFormat(hw);
    return format != 0 && (format & kFvfPositionMask) == kFvfXyzRhw;
}

bool DrawTakesSoftwarePath(LayerContext* ctx, Hw3DContext* hw) {
    const DriverOptions* o = Options(ctx);
    if (ctx->kind != kClientKindDirect3D || DrawPreTransformed(ctx, hw)) return false;
    // A chip that runs vertex programs draws on the software road the
    // fixed-function state it has no program for (lit vertices).
    return (o && o->NivraDW_ForceSWTLPath) || ScFixedFunctionOnSoftwareRoad(ctx);
}

ULONG DrawInitForceSoftwarePath(LayerContext* ctx) {
    DriverOptions* o = ctx ? ctx->options : nullptr;
    if (o && (o->TalvexEnableTnL || o->TalvexEnableVS)) o->NivraDW_ForceSWTLPath = 1;
    return 0;
}

// Rows without draws (generations 0 to 2): every draw is refused.
ULONG DrawRefused(LayerContext*) { return 0; }
ULONG DrawRefusedPrim(LayerContext*, DrawRequest*) { return kDrawFailed; }
ULONG DrawRefusedIndexed(LayerContext*, DrawIndexedRequest*) { return kDrawFailed; }
ULONG DrawRefusedGeneric(LayerContext*, ULONG, DrawRequest*) { return kDrawFailed; }
ULONG DrawRefusedGenericIndexed(LayerContext*, ULONG, DrawIndexedRequest*) { return kDrawFailed; }

const DrawGenericSlots kGenericGen4 = {
    [](LayerContext* c, ULONG t, DrawRequest* r) { return Generic(c, t, r, kGen4Draw); },
    [](LayerContext* c, ULONG t, DrawIndexedRequest* r) { return Generic(c, t, r, kGen4Indexed); },
    [](LayerContext* c, ULONG t, DrawRequest* r) { return Generic(c, t, r, kGen4Draw2); },
    [](LayerContext* c, ULONG t, DrawIndexedRequest* r) { return Generic(c, t, r, kGen4Draw2); },
};
const DrawGenericSlots kGenericGen5 = {
    [](LayerContext* c, ULONG t, DrawRequest* r) { return Generic(c, t, r, kGen5Draw); },
    [](LayerContext* c, ULONG t, DrawIndexedRequest* r) { return Generic(c, t, r, kGen5Draw); },
    [](LayerContext* c, ULONG t, DrawRequest* r) { return Generic(c, t, r, kGen4Draw2); },
    [](LayerContext* c, ULONG t, DrawIndexedRequest* r) { return Generic(c, t, r, kGen4Draw2); },
};
const DrawGenericSlots kGenericGen4Kind5 = {
    [](LayerContext* c, ULONG t, DrawRequest* r) { return Generic(c, t, r, kKind5Draw); },
    [](LayerContext* c, ULONG t, DrawIndexedRequest* r) { return Generic(c, t, r, kKind5Indexed); },
    [](LayerContext* c, ULONG t, DrawRequest* r) { return Generic(c, t, r, kKind5Draw2); },
    [](LayerContext* c, ULONG t, DrawIndexedRequest* r) { return Generic(c, t, r, kKind5Draw2); },
};
// DrawPrimitive2 and DrawIndexedPrimitive2 take the hardware slot alone
// for the vertices the chip can draw, pre-transformed ones; untransformed
// vertices, which the chip would take for screen positions, go the
// software road of the other two.
namespace {
template <typename Request>
ULONG Gen3Generic2(LayerContext* c, ULONG t, Request* r) {
    Hw3DContext* hw = c ? c->current_3d : nullptr;
    return Gen3Generic(c, t, r, !hw || DrawPreTransformed(c, hw), false);
}
}  // namespace

const DrawGenericSlots kGenericGen3 = {
    [](LayerContext* c, ULONG t, DrawRequest* r) { return Gen3Generic(c, t, r, false, true); },
    [](LayerContext* c, ULONG t, DrawIndexedRequest* r) { return Gen3Generic(c, t, r, false, false); },
    [](LayerContext* c, ULONG t, DrawRequest* r) { return Gen3Generic2(c, t, r); },
    [](LayerContext* c, ULONG t, DrawIndexedRequest* r) { return Gen3Generic2(c, t, r); },
};
