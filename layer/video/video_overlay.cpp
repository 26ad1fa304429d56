#include "layer/video/video_overlay.h"

#include <cstring>

#include "layer/cmdbuf/cmdbuf_manager.h"
#include "layer/core/layer_context.h"
#include "layer/core/mem_alloc.h"
#include "layer/video/video_engine_blt.h"
#include "layer/video/video_object.h"
#include "layer/video/video_overlay_regs.h"
#include "nivra/video_engine_words.h"

using namespace nivra;

namespace {

bool Empty(const OverlayRect& r) { return r.right <= r.left || r.bottom <= r.top; }

// The byte offset of the source rectangle's first pixel (two bytes a pixel
// for the packed formats the overlay shows).
ULONG StartOffset(const OverlayProgramRequest& q) {
    return ULONG(q.source.top) * q.pitch + ULONG(q.source.left) * 2;
}

const VideoOps* Row(LayerContext* ctx) { return ctx && ctx->video ? ctx->video->row : nullptr; }

ULONG Program(LayerContext* ctx, VideoOverlayState* s, SurfaceObject* surface, ULONG pitch, ULONG slot) {
    const VideoOps* row = Row(ctx);
    if (!row) return kVideoRefused;
    OverlayProgramRequest q{surface, pitch, s->shown_source, s->shown_dest};
    return slot == 11 ? row->Overlay11(ctx, &q) : row->Overlay9(ctx, &q);
}

ULONG Keys(LayerContext* ctx, const VideoOverlayState* s) {
    const VideoOps* row = Row(ctx);
    if (!row) return kVideoRefused;
    VideoColourKeyRequest k{s->desc.key_kind, s->desc.key_low, s->desc.key_high, 0, 0};
    return row->Overlay12(ctx, &k);
}

ULONG Controls(LayerContext* ctx, const VideoOverlayState* s) {
    const VideoOps* row = Row(ctx);
    if (!row) return kVideoRefused;
    VideoColourControlRequest c{0, s->controls, 0};
    return row->Overlay17(ctx, &c);
}

ULONG Flush(LayerContext* ctx) { return CmdBufFlushAndReset(ctx) == kLayerOk ? 0 : kVideoRefused; }

}  // namespace

VideoOverlayState* VideoOverlayOf(LayerContext* ctx) {
    VideoObject* v = ctx ? ctx->video : nullptr;
    if (!v) return nullptr;
    if (!v->overlay) {
        void* block = nullptr;
        if (HostAllocTagged(sizeof(VideoOverlayState), kTagVideo, &block) != kLayerOk || !block) return nullptr;
        std::memset(block, 0, sizeof(VideoOverlayState));
        v->overlay = static_cast<VideoOverlayState*>(block);
        v->overlay->controls = kVideoColourNeutral;
    }
    return v->overlay;
}

void VideoOverlayRelease(VideoObject* v) {
    if (!v || !v->overlay) return;
    HostFree(v->overlay);
    v->overlay = nullptr;
}

ULONG VideoAlignOverlayRect(LayerContext* ctx, const OverlayDescription* desc) {
    VideoOverlayState* s = VideoOverlayOf(ctx);
    if (!s || !desc || !desc->surface || Empty(desc->source) || Empty(desc->dest)) return kVideoRefused;
    if (desc->source.left < 0 || desc->source.top < 0) return kVideoRefused;
    s->desc = *desc;
    if (desc->format == kOverlayFormatPacked422) {
        // A pixel pair shares its chroma: the edges stay on pair starts.
        s->desc.source.left &= ~1L;
        s->desc.source.right &= ~1L;
        if (Empty(s->desc.source)) return kVideoRefused;
    }
    return 0;
}

ULONG VideoInitOverlayColorControls(LayerContext* ctx) {
    VideoOverlayState* s = VideoOverlayOf(ctx);
    if (!s) return kVideoRefused;
    s->controls = kVideoColourNeutral;
    if (const ULONG r = Controls(ctx, s)) return r;
    ++s->uses;
    s->active = true;
    s->owner = s->desc.surface;
    s->owner_format = s->desc.format;
    return 0;
}

ULONG VideoUpdateOverlay(LayerContext* ctx) {
    VideoOverlayState* s = VideoOverlayOf(ctx);
    if (!s || !s->active || !s->desc.surface) return kVideoRefused;
    s->shown_source = s->desc.source;
    s->shown_dest = s->desc.dest;
    s->shown_surface = s->desc.surface;
    if (const ULONG r = Keys(ctx, s)) return r;
    if (const ULONG r = Program(ctx, s, s->shown_surface, s->desc.pitch, 9)) return r;
    s->shown = true;
    return Flush(ctx);
}

ULONG VideoFlipOverlay(LayerContext* ctx, SurfaceObject* surface, ULONG pitch, ULONG flags) {
    VideoOverlayState* s = VideoOverlayOf(ctx);
    if (!s || !s->active || !surface) return kVideoRefused;
    s->desc.surface = surface;
    s->desc.pitch = pitch;
    s->field = flags & kOverlayFlipEven ? kOverlayFieldEven : flags & kOverlayFlipOdd ? kOverlayFieldOdd : 0;
    const bool was_shown = s->shown;
    s->shown_surface = surface;
    if (!was_shown) {
        s->shown_source = s->desc.source;
        s->shown_dest = s->desc.dest;
    }
    if (const ULONG r = Program(ctx, s, surface, pitch, was_shown ? 11 : 9)) return r;
    s->shown = true;
    return Flush(ctx);
}

ULONG VideoSetOverlayParams(LayerContext* ctx, ULONG key_kind, ULONG key_low, ULONG key_high) {
    VideoOverlayState* s = VideoOverlayOf(ctx);
    if (!s || !s->active) return kVideoRefused;
    s->desc.key_kind = key_kind, s->desc.key_low = key_low, s->desc.key_high = key_high;
    if (const ULONG r = Keys(ctx, s)) return r;
    return Flush(ctx);
}

ULONG VideoGetOverlayColorControls(LayerContext* ctx, VideoColourControls* out) {
    VideoOverlayState* s = VideoOverlayOf(ctx);
    if (!s || !out) return kVideoRefused;
    *out = s->controls;
    return 0;
}

ULONG VideoSetOverlayColorControls(LayerContext* ctx, const VideoColourControls& controls) {
    VideoOverlayState* s = VideoOverlayOf(ctx);
    if (!s || !s->active) return kVideoRefused;
    s->controls = controls;
    if (const ULONG r = Controls(ctx, s)) return r;
    return Flush(ctx);
}

ULONG VideoDestroyOverlay(LayerContext* ctx) {
    VideoOverlayState* s = VideoOverlayOf(ctx);
    if (!s || !s->uses) return kVideoRefused;
    if (--s->uses) return 0;
    const VideoOps* row = Row(ctx);
    if (row) row->Overlay10(ctx, nullptr);
    const VideoColourControls controls = s->controls;
    std::memset(s, 0, sizeof *s);
    s->controls = controls;
    return Flush(ctx);
}

ULONG VideoProgramOverlay(LayerContext* ctx, void* request) {
    const auto* q = static_cast<const OverlayProgramRequest*>(request);
    if (!q || !q->surface || Empty(q->source) || Empty(q->dest) || q->dest.left < 0 || q->dest.top < 0)
        return kVideoRefused;
    const ULONG width = ULONG(q->source.right - q->source.left), height = ULONG(q->source.bottom - q->source.top);
    const VideoEnginePair pairs[] = {
        {kOvPrimaryStart, StartOffset(*q), kVideoPatchSource, q->surface},
        {kOvPrimaryPitch, q->pitch, 0, nullptr},
        {kOvPrimaryWindowStart, OvCorner(ULONG(q->dest.left), ULONG(q->dest.top)), 0, nullptr},
        {kOvPrimaryWindowEnd, OvCorner(ULONG(q->dest.right), ULONG(q->dest.bottom)), 0, nullptr},
        {kOvPrimarySource, OvCorner(width, height), 0, nullptr},
        {kOvPrimaryControl, kOvControlOn, 0, nullptr},
        {kOvUpdate, kOvUpdatePrimary, 0, nullptr},
    };
    return VideoEmitPairs(ctx, pairs, sizeof pairs / sizeof pairs[0]);
}

ULONG VideoOverlayOff(LayerContext* ctx, void*) {
    const VideoEnginePair pairs[] = {{kOvPrimaryControl, 0, 0, nullptr}, {kOvUpdate, kOvUpdatePrimary, 0, nullptr}};
    return VideoEmitPairs(ctx, pairs, 2);
}

ULONG VideoFlipOverlaySurface(LayerContext* ctx, void* request) {
    const auto* q = static_cast<const OverlayProgramRequest*>(request);
    if (!q || !q->surface) return kVideoRefused;
    const VideoEnginePair pairs[] = {{kOvPrimaryStart, StartOffset(*q), kVideoPatchSource, q->surface},
                                     {kOvUpdate, kOvUpdatePrimary, 0, nullptr}};
    return VideoEmitPairs(ctx, pairs, 2);
}
