// The overlay's ring of four surfaces of an output's size: with the panel
// option the shown surface is copied into the ring's first surface at its
// place on the output, and the engine shows that copy.
#include "layer/core/layer_context.h"
#include "layer/video/video_object.h"
#include "layer/video/video_overlay.h"
#include "layer/video/video_overlay_regs.h"

namespace {

// Returns the services only when all four calls used here are present, so one null test covers
// them.
const SurfaceServices* Surfaces(LayerContext* ctx) {
    const SurfaceServices* sv = ctx && ctx->subobjects ? ctx->subobjects->surfaces : nullptr;
    return sv && sv->Create && sv->Place && sv->Free && sv->Blt ? sv : nullptr;
}

// Empties each slot through a reference, so a second call finds nulls and frees nothing twice. No
// output counts as showing a copy afterwards.
void FreeRing(LayerContext* ctx, VideoOverlayState* s) {
    const SurfaceServices* sv = Surfaces(ctx);
    for (SurfaceObject*& r : s->ring) {
        if (r && sv) sv->Free(ctx, r);
        r = nullptr;
    }
    s->ring_shown = 0;
}

// Four placed surfaces of the output's size in the shown surface's format;
// on any failure none.
bool MakeRing(LayerContext* ctx, VideoOverlayState* s, ULONG output) {
    // The first slot stands for the whole ring, because a failure below empties all four.
    if (s->ring[0]) return true;
    const SurfaceServices* sv = Surfaces(ctx);
    const ULONG w = s->outputs.width[output], h = s->outputs.height[output];
    if (!sv || !w || !h) return false;
    for (SurfaceObject*& r : s->ring) {
        SurfCreateDesc desc = {};
        desc.placement = kSurfLocationLocal;
        desc.width = w, desc.height = h, desc.depth = 1;
        desc.format = s->desc.format, desc.kind = kSurfKindOverlay;
        SurfaceObject* made = nullptr;
        const bool created = sv->Create(ctx, &desc, &made) == 0 && made;
        // A surface enters the ring only once it is placed. One that was created but not placed is
        // unknown to FreeRing and has to be freed separately.
        if (created && sv->Place(ctx, made) == 0) {
            r = made;
            continue;
        }
        if (created) sv->Free(ctx, made);
        FreeRing(ctx, s);
        return false;
    }
    return true;
}

// The output rectangle clipped to the output.
OverlayRect Clipped(const OverlayRect& r, ULONG w, ULONG h) {
    // On an output 640 wide, -10..700 becomes 0..640, while 700..800 becomes 700..640; the caller
    // takes such a reversed rectangle as empty and refuses it.
    return {r.left < 0 ? 0 : r.left, r.top < 0 ? 0 : r.top, r.right > LONG(w) ? LONG(w) : r.right,
            r.bottom > LONG(h) ? LONG(h) : r.bottom};
}

}  // namespace

// Hiding frees the ring, kinds 8 to 11 succeed without doing anything, and kinds above 12 are
// refused. The others copy the shown surface into ring[0] first; a result of 4 means that the ring
// or the copy failed.
ULONG VideoShowOverlaySurface(LayerContext* ctx, ULONG output, ULONG kind) {
    VideoOverlayState* s = ctx && ctx->video ? ctx->video->overlay : nullptr;
    if (!s || output >= kOverlayOutputs) return kVideoRefused;
    if (kind == kOverlayShowHide) {
        FreeRing(ctx, s);
        return 0;
    }
    if (kind >= 8 && kind <= 11) return 0;
    if (kind > 12) return kVideoRefused;
    if (!s->shown_surface) return kVideoRefused;
    if (!MakeRing(ctx, s, output)) return 4;
    const ULONG w = s->outputs.width[output], h = s->outputs.height[output];
    const OverlayRect place = Clipped(s->out_dest[output], w, h);
    if (place.right <= place.left || place.bottom <= place.top) return kVideoRefused;
    SurfBltDesc blt = {};
    blt.source = s->shown_surface;
    blt.destination = s->ring[0];
    blt.source_rect[0] = s->out_source[output].left, blt.source_rect[1] = s->out_source[output].top;
    blt.source_rect[2] = s->out_source[output].right, blt.source_rect[3] = s->out_source[output].bottom;
    blt.destination_rect[0] = place.left, blt.destination_rect[1] = place.top;
    blt.destination_rect[2] = place.right, blt.destination_rect[3] = place.bottom;
    blt.flags = kSurfBltCopy;
    if (Surfaces(ctx)->Blt(ctx, &blt) != 0) return 4;
    // This kind ends with the copy: none of the slots below is called and ring_shown keeps its
    // value.
    if (kind == kOverlayShowConvert) return 0;
    const VideoOps* row = ctx->video->row;
    if (!row) return kVideoRefused;
    // Slots 15, 12 and 9 show the copy at its place.
    const ULONG engine = VideoOverlayEngine(s, output);
    OverlayOutputRequest out{output};
    if (const ULONG r = row->Overlay15(ctx, &out)) return r;
    VideoColourKeyRequest k{s->desc.key_kind, s->desc.key_low, s->desc.key_high, engine, 0};
    if (const ULONG r = row->Overlay12(ctx, &k)) return r;
    // The copy already sits at its output position in the ring surface, so the same rectangle
    // serves as source and destination.
    OverlayProgramRequest q{s->ring[0], s->ring[0]->pitch_bytes, place, place, engine, s->control[engine]};
    if (const ULONG r = row->Overlay9(ctx, &q)) return r;
    // Reached only when all three slots succeeded; output 1 sets bit 0x2.
    s->ring_shown |= 1u << output;
    return 0;
}
