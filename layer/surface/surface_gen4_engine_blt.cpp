// The generation-4 engine copy and stretch (slots 6 and 7 of the surface
// manager's row): the source rectangle sampled by the 3D engine into the
// destination rectangle as one textured quad, through the blit of
// surface_blt3d.h. What the engine cannot do (a source outside local video
// memory, a colour key, another raster operation, a rotation, formats it
// neither samples nor writes) is not handled here: the caller's CPU road
// does it.
#include <cstring>

#include "layer/core/layer_context.h"
#include "layer/core/subobjects.h"
#include "layer/surface/format_codes.h"
#include "layer/surface/surface_blt.h"
#include "layer/surface/surface_blt3d.h"
#include "layer/surface/surface_gen4_blt.h"
#include "layer/surface/surface_manager.h"

namespace {

// ps_2_0: dcl t0.xy; dcl_2d s0; texld r0, t0, s0; mov oC0, r0.
constexpr ULONG kCopyProgram[] = {0xFFFF0200, 0x0200001F, 0x80000000, 0xB0030000, 0x0200001F, 0x90000000,
                                  0xA00F0800, 0x03000042, 0x800F0000, 0xB0E40000, 0xA0E40800, 0x02000001,
                                  0x800F0800, 0x80E40000, 0x0000FFFF};
constexpr ULONG kCopyProgramIndex = 1;
constexpr UCHAR kRuntimeLinearFilter = 0x2;  // the runtime's blit flag: linear, else point

// Formats the engine both samples and writes.
bool EngineFormat(ULONG f) { return f == LF_A8R8G8B8 || f == LF_X8R8G8B8 || f == LF_R5G6B5; }

bool EngineReaches(const SurfaceObject* s) {
    return s->location == kSurfLocationLocal && s->allocation_handle != 0 && !(s->kind_flags & kSurfKindVolume) &&
           SurfaceRotation(s) == 0 && EngineFormat(s->format);
}

bool HasServices(const LayerContext* ctx) {
    const LayerSubObjects* subs = ctx->subobjects;
    const ShaderServices* sh = subs ? subs->shaders : nullptr;
    return sh && sh->CreatePixelShader && sh->SetPixelShader && sh->CreateVertexDecl && sh->SetVertexDecl &&
           subs->draws && subs->draws->DrawPrimitive2;
}

bool NonEmpty(const LONG* r) { return r[2] > r[0] && r[3] > r[1]; }

}  // namespace

const ULONG* G4CopyProgram(ULONG* bytes) {
    if (bytes) *bytes = sizeof kCopyProgram;
    return kCopyProgram;
}

ULONG Gen4BltThrough3D(LayerContext* ctx, void* record) {
    auto* rec = static_cast<BltOpRecord*>(record);
    BltRequest* r = rec ? rec->request : nullptr;
    if (!ctx || !r || !r->source || !r->destination || ctx->kind == kClientKindOpenGL || !HasServices(ctx))
        return kSurfNotHandled;
    SurfaceObject* s = r->source;
    SurfaceObject* d = r->destination;
    const BltParams* p = r->params;
    if (p && ((p->operation & kBltOpSourceKey) || ((p->operation & kBltOpRop) && p->rop != kBltRopSourceCopy)))
        return kSurfNotHandled;
    if (!EngineReaches(s) || !EngineReaches(d) || s == d) return kSurfNotHandled;
    const LONG* sr = rec->source_rect;
    if (!NonEmpty(sr) || !NonEmpty(rec->dest_rect)) return kLayerOk;
    Blt3DRequest q = {};
    q.flags = kBlt3DNoBlend;
    q.source_count = 1;
    // The quad's pixels have their centres on whole coordinates, a blit's
    // destination pixel samples the source under its centre: the
    // coordinates move on by half a destination pixel.
    const LONG* dr = rec->dest_rect;
    const float w = static_cast<float>(s->width), h = static_cast<float>(s->height);
    const float du = 0.5f * static_cast<float>(sr[2] - sr[0]) / static_cast<float>(dr[2] - dr[0]);
    const float dv = 0.5f * static_cast<float>(sr[3] - sr[1]) / static_cast<float>(dr[3] - dr[1]);
    q.sources[0] = {s, s->sampler_words[0], 0, {(sr[0] + du) / w, (sr[1] + dv) / h, (sr[2] + du) / w, (sr[3] + dv) / h}};
    q.target = d;
    q.target_rect = rec->dest_rect;
    q.ps_index = kCopyProgramIndex;
    q.ps_tokens = kCopyProgram;
    q.ps_length = sizeof kCopyProgram;
    q.filter = (r->blit_flags & kRuntimeLinearFilter) ? kBlt3DFilterLinear : kBlt3DFilterPoint;
    // A draw that could not be set up leaves the copy to the CPU.
    return Blt3DEngineDraw(ctx, &q) == kLayerOk ? kLayerOk : kSurfNotHandled;
}
