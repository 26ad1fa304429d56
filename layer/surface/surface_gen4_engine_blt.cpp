// The generation-4 engine copy and stretch (slots 6 and 7 of the surface
// manager's row): the source rectangle sampled by the 3D engine into the
// destination rectangle as one textured quad, through the blit of
// surface_blt3d.h. What the engine cannot do (a source outside local video
// memory, a colour key, another raster operation, a rotation, formats it
// neither samples nor writes) is not handled here: the caller's CPU road
// does it.
#include <cstring>

#include <algorithm>

#include "layer/context/ctx_hw3d.h"
#include "layer/core/layer_context.h"
#include "layer/core/subobjects.h"
#include "layer/surface/format_codes.h"
#include "layer/surface/surface_blt.h"
#include "layer/surface/surface_blt3d.h"
#include "layer/surface/surface_gen4_blt.h"
#include "layer/surface/surface_lock.h"
#include "layer/surface/surface_manager.h"
#include "layer/surface/surface_place.h"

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

// What the engine's copy asks of the request and the context.
bool EngineCopyAsked(const LayerContext* ctx, const BltRequest* r) {
    if (!ctx || !r || !r->source || !r->destination || ctx->kind == kClientKindOpenGL || !HasServices(ctx)) return false;
    const BltParams* p = r->params;
    return !(p && ((p->operation & kBltOpSourceKey) || ((p->operation & kBltOpRop) && p->rop != kBltRopSourceCopy)));
}

// The manager's stretch scratch of at least `width` x `height` in local
// video memory, of `format`: kept, or made anew when it is smaller or of
// another format. Null when it cannot be placed.
SurfaceObject* StretchScratch(LayerContext* ctx, ULONG format, ULONG width, ULONG height) {
    SurfaceManager* sm = ctx->surface_manager;
    if (!sm) return nullptr;
    SurfaceObject*& scratch = sm->stretch_scratch;
    if (scratch && (scratch->format != format || scratch->width < width || scratch->height < height)) {
        width = std::max(width, scratch->width);
        height = std::max(height, scratch->height);
        SurfaceRelease r = {scratch, kSurfReleaseChain, 0, 0};
        FreeSurface(ctx, &r);
        scratch = nullptr;
    }
    if (!scratch) {
        SurfacePlaceDesc d = {};
        d.location = kSurfLocationLocal;
        d.width = width;
        d.height = height;
        d.format = format;
        d.out = &scratch;
        if (PlaceSurface(ctx, &d) != kLayerOk) scratch = nullptr;
    }
    return scratch;
}

}  // namespace

ULONG Gen4BltThrough3D(LayerContext* ctx, void* record) {
    auto* rec = static_cast<BltOpRecord*>(record);
    BltRequest* r = rec ? rec->request : nullptr;
    if (!EngineCopyAsked(ctx, r)) return kSurfNotHandled;
    SurfaceObject* s = r->source;
    SurfaceObject* d = r->destination;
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

ULONG Gen4StretchCopy(LayerContext* ctx, void* record) {
    auto* rec = static_cast<BltOpRecord*>(record);
    BltRequest* r = rec ? rec->request : nullptr;
    if (!EngineCopyAsked(ctx, r)) return kSurfNotHandled;
    SurfaceObject* s = r->source;
    const bool system = s->location == kSurfLocationSystem || s->location == kSurfLocationSystemPages;
    if (!system || !s->data || !EngineFormat(s->format) || (s->kind_flags & kSurfKindVolume) || SurfaceRotation(s) ||
        !EngineReaches(r->destination))
        return kSurfNotHandled;
    const LONG* sr = rec->source_rect;
    if (!NonEmpty(sr) || !NonEmpty(rec->dest_rect)) return kLayerOk;
    const ULONG w = static_cast<ULONG>(sr[2] - sr[0]), h = static_cast<ULONG>(sr[3] - sr[1]);
    SurfaceObject* scratch = StretchScratch(ctx, s->format, w, h);
    if (!scratch) return kSurfNotHandled;
    // The source rectangle into the scratch's corner, once the engine is
    // done with what the scratch held before.
    CtxWaitSurfaceIdle(ctx, scratch);
    if (LockSurface(ctx, scratch, kSurfLockWriteOnly) != kLayerOk || !scratch->data) return kSurfNotHandled;
    const ULONG bytes = s->bytes_per_pixel;
    const auto* from = static_cast<const uint8_t*>(s->data) + uint64_t{static_cast<ULONG>(sr[1])} * s->pitch_bytes +
                       uint64_t{static_cast<ULONG>(sr[0])} * bytes;
    for (ULONG y = 0; y < h; ++y)
        std::memcpy(static_cast<uint8_t*>(scratch->data) + uint64_t{y} * scratch->pitch_bytes,
                    from + uint64_t{y} * s->pitch_bytes, uint64_t{w} * bytes);
    if (UnlockSurface(ctx, scratch) != kLayerOk) return kSurfNotHandled;
    BltRequest from_scratch = *r;
    from_scratch.source = scratch;
    BltOpRecord srec = {&from_scratch, {0, 0, static_cast<LONG>(w), static_cast<LONG>(h), 0, 1}, {}};
    std::memcpy(srec.dest_rect, rec->dest_rect, sizeof srec.dest_rect);
    return Gen4BltThrough3D(ctx, &srec);
}
