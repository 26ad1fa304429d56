/*
 * Answers the video processor's requests: whether a decode surface may be used, opening and
 * closing with the output surfaces, storing processor values, and scaling a frame into an output
 * for the overlay. The requests share the VideoProcessor of the context's video object, which
 * holds the configuration, the residual ring and the display surfaces. Opening reads the options
 * into the configuration and may place the outputs; frame processing then rotates through them,
 * and closing frees them. Without outputs, frame processing succeeds and leaves the overlay on its
 * source.
 */
#include "layer/video/video_gen_ops.h"

#include <algorithm>
#include <cstring>

#include "layer/cmdbuf/cmdbuf_manager.h"
#include "layer/context/ctx_hw3d.h"
#include "layer/core/layer_context.h"
#include "layer/core/options.h"
#include "layer/video/video_engine_blt.h"
#include "layer/video/video_object.h"
#include "layer/video/video_overlay.h"
#include "layer/video/video_processor.h"
#include "nivra/video_engine_words.h"

namespace {

// The second byte of a format code is its bits per pixel, which KeyFormat and VideoFormatBytes
// rely on: 0x1023 holds 0x10, so 16 bits.
constexpr ULONG kFormatResidual = 0x182E, kFormatYuy2 = 0x1023, kFormatPalettised = 0x80E;
constexpr ULONG kFormatR5G6B5 = 0x1018, kFormatX1R5G5B5 = 0x101A, kFormatX8R8G8B8 = 0x2031;

// Null when the context, its video object or the processor is missing, so one check in a caller
// covers all three.
VideoProcessor* Proc(LayerContext* ctx) { return ctx && ctx->video ? ctx->video->processor : nullptr; }

// Whether the engine still works on the surface: its last fence is not yet
// passed by the completed one.
bool SurfaceInUse(LayerContext* ctx, const SurfaceObject* s) {
    // Without a fence record the surface counts as idle.
    const CmdBufAdapterFences* f = CmdBufFences(ctx);
    return f && !CmdFenceValuePassed(s->fence_value, f->completed[0]);
}
// Looks at the adapter's pending fence instead of one surface's, so work on unrelated surfaces
// also counts as busy.
bool EngineBusy(LayerContext* ctx) {
    const CmdBufAdapterFences* f = CmdBufFences(ctx);
    return f && !CmdFenceValuePassed(f->pending, f->completed[0]);
}

// Needs q->busy to be non-null; VideoQueryDecodeSurface checks that before any path leads here.
ULONG Busy(const VideoDecodeSurfaceQuery* q) {
    *q->busy = 1;
    return kVideoStillBusy;
}

// The next entry of a residual surface's ring.
ULONG NextResidual(VideoProcessor* p, const VideoDecodeSurfaceQuery* q) {
    const SurfaceObject* s = q->surface;
    if (!q->address || !q->ring_length || !s->data) return kVideoRefused;
    VideoResidualRing& ring = p->ring;
    // A different surface, ring length or buffer count starts a new ring; otherwise the position
    // carries over between calls.
    if (ring.surface != s || ring.length != q->ring_length || ring.count != q->count) {
        // The stride of an entry: the surface's bytes times the buffers of
        // an entry, shared by the ring's entries. The product is taken in 64
        // bits (it cannot wrap) and the whole ring must lie inside the
        // surface, so no entry handed out reaches past it.
        const uint64_t total = uint64_t{s->size_bytes} * q->count;
        const uint64_t stride = total / q->ring_length;
        // The check comes before the ring is replaced, so a refused request leaves the previous
        // ring as it was.
        if (stride * q->ring_length > VideoSurfaceBytes(s)) return kVideoRefused;
        ring = {s, q->ring_length, q->count, stride, 0, 0};
    }
    // The pending count is a signed byte: 0xF0..0xFF count below zero.
    LONG pending = static_cast<LONG>(q->pending & 0xFF);
    if ((pending & 0xF0) == 0xF0) pending -= 256;
    // At least two entries must be free: a ring of 4 with 2 pending goes on, with 3 pending it
    // answers busy.
    if (static_cast<LONG>(q->ring_length) - pending < 2) return Busy(q);
    // Steps before handing out, so a new ring starts at entry 1 and reaches entry 0 last. With a
    // stride of 16384 and 4 entries the offsets are 16384, 32768, 49152, 0.
    ring.index = (ring.index + 1) % q->ring_length;
    *q->address = static_cast<UCHAR*>(s->data) + ring.stride * ring.index;
    return 0;
}

// Clears the value first, so callers that ignore the result can still test it when the read leaves
// it unset.
bool ReadOption(LayerContext* ctx, const WCHAR* name, ULONG* value) {
    *value = 0;
    return OptReadValue(ctx, name, value) == kLayerOk;
}

// Clears the slot as well, which makes freeing it again do nothing.
void FreeSurface(LayerContext* ctx, SurfaceObject** s) {
    VideoFreeSurface(ctx, *s);
    *s = nullptr;
}

// Works on a partly made set too, since empty slots are skipped. The count must drop to zero with
// the surfaces, because VideoProcessToOverlay takes a nonzero count as proof that outputs exist.
void FreeAll(LayerContext* ctx, VideoProcessorSurfaces& d) {
    for (SurfaceObject*& s : d.outputs) FreeSurface(ctx, &s);
    for (SurfaceObject*& s : d.keys) FreeSurface(ctx, &s);
    for (SurfaceObject*& s : d.frames) FreeSurface(ctx, &s);
    FreeSurface(ctx, &d.reference);
    FreeSurface(ctx, &d.extra);
    d.output_count = d.output_index = 0;
}

// The output format: the video's own when the engine writes it, else by
// the colour-space conversion mode.
ULONG OutputFormat(ULONG format, ULONG config_c) {
    if (format == kFormatYuy2 || format == kFormatR5G6B5 || format == kFormatX8R8G8B8) return format;
    // With both conversion bits set, the 16-bit format wins.
    if (config_c & kVideoConfigCCsc1) return kFormatR5G6B5;
    if (config_c & kVideoConfigCCsc2) return kFormatX8R8G8B8;
    return kFormatYuy2;
}
// A colour-key surface's format: 5:6:5 for the 16-bit formats, 5:5:5 for
// X1R5G5B5, 8:8:8 otherwise.
ULONG KeyFormat(ULONG format) {
    if (format == kFormatX1R5G5B5) return kFormatX1R5G5B5;
    return ((format >> 8) & 0xFF) == 16 ? kFormatR5G6B5 : kFormatX8R8G8B8;
}

// Returns 4 at the first surface that cannot be placed and leaves the earlier ones in their slots;
// the caller must then run FreeAll. Slots are overwritten without being freed, so they must be
// empty on entry.
ULONG MakeSurfaces(LayerContext* ctx, VideoProcessor* p, const VideoOpenProcessorRequest* r) {
    VideoProcessorSurfaces& d = p->display;
    const ULONG format = OutputFormat(r->format, p->config.caps_c);
    for (ULONG i = 0; i < kVideoProcessorOutputs; ++i) {
        d.outputs[i] = VideoPlaceSurface(ctx, r->width, r->height, format, kVideoOutputKind);
        if (!d.outputs[i]) return 4;
        ++d.output_count;
    }
    if (r->key_surfaces) {
        for (SurfaceObject*& key : d.keys) {
            key = VideoPlaceSurface(ctx, r->width, r->height, KeyFormat(format), kVideoOutputKind);
            if (!key) return 4;
        }
        // The extra surface is placed only along with key surfaces, and only for a configuration
        // with the extended bit.
        if (p->config.caps_b & kVideoConfigBExtended) {
            d.extra = VideoPlaceSurface(ctx, r->width, r->height, kFormatR5G6B5, kVideoOutputKind);
            if (!d.extra) return 4;
        }
    }
    return 0;
}

}  // namespace

// A residual surface gets its next ring entry; any other surface is only checked for being ready.
// A return of 0 means go ahead, and kVideoStillBusy, with *busy set, means ask again.
ULONG VideoQueryDecodeSurface(LayerContext* ctx, void* request) {
    auto* q = static_cast<VideoDecodeSurfaceQuery*>(request);
    VideoProcessor* p = Proc(ctx);
    if (!p || !q || !q->surface || !q->busy) return kVideoRefused;
    *q->busy = 0;
    const SurfaceObject* s = q->surface;
    if (s->format == kFormatResidual) return NextResidual(p, q);
    // Both flags are needed; any other lock is answered as ready without looking at a fence.
    const bool video_lock = (q->flags & kVideoQueryLockAsync) && (q->flags & kVideoQueryLockVideo);
    if (!video_lock) return 0;
    if (s->format == kFormatYuy2 || s->format == kFormatPalettised) {
        if (!SurfaceInUse(ctx, s)) {
            // An idle answer ends the run of busy ones. The counter belongs to the processor, not
            // to a surface, so queries on different surfaces add to the same run.
            p->ring.busy_retries = 0;
            return 0;
        }
        // Never blocks, except that the last busy answer of a run waits.
        if (++p->ring.busy_retries < kVideoMostBusyRetries) return Busy(q);
        // The run restarts here, so the next busy surface again gets its non-blocking answers
        // before a wait.
        p->ring.busy_retries = 0;
        CtxWaitSurfaceIdle(ctx, const_cast<SurfaceObject*>(s));
        return 0;
    }
    // Other formats are judged by the whole engine's progress, and the no-wait flag skips even
    // that check.
    if (!(q->flags & kVideoQueryLockNoWait) && EngineBusy(ctx)) return Busy(q);
    return 0;
}

// Option bits are only added to the configuration here, so a bit set by an earlier open stays set.
// The conversion bits must be in place before MakeSurfaces, which picks the output format by them.
ULONG VideoOpenProcessor(LayerContext* ctx, const void* request) {
    const auto* r = static_cast<const VideoOpenProcessorRequest*>(request);
    VideoProcessor* p = Proc(ctx);
    if (!p || !r) return kVideoRefused;
    VideoDecoderConfig& c = p->config;
    ULONG value;
    ReadOption(ctx, u"UMARegV1Sup", &value);
    if (value == 1) c.caps_a |= kVideoConfigAPrimary;
    if (value == 2) c.caps_a |= kVideoConfigASecondary;
    // Returns success without placing outputs or marking the processor open.
    if (ReadOption(ctx, u"UMARegLomarDisable", &value) && value) return 0;
    ReadOption(ctx, u"UMARegUseLomar2nd", &value);
    if (value) c.caps_d |= kVideoConfigDSecondEngine;
    if (ReadOption(ctx, u"UMARegLomarCSCEnable", &value) && value) {
        ReadOption(ctx, u"UMARegLomarCSC16", &value);
        if (value == 1) c.caps_c |= kVideoConfigCCsc1;
        if (value == 2) c.caps_c |= kVideoConfigCCsc2;
        if (value == 4) c.caps_c |= kVideoConfigCCsc4;
    }
    VideoProcessorSurfaces& d = p->display;
    // Compares against the whole mask, so the processor counts as open only with all bits of
    // kVideoProcessorOpen set.
    const bool open = (d.flags & kVideoProcessorOpen) == kVideoProcessorOpen;
    // Surfaces are placed only on the step from closed to open; a repeated open keeps what is
    // there.
    if (r->create && (c.caps_a & kVideoConfigAOwnOutputs) && !open) {
        if (!r->width || !r->height) return 4;
        if (MakeSurfaces(ctx, p, r) != 0) {
            // Dropping the partial set leaves the slots empty and the processor closed, so a later
            // open can try again.
            FreeAll(ctx, d);
            return 4;
        }
    }
    d.flags |= kVideoProcessorOpen;
    return 0;
}

// A missing processor counts as already closed. Clearing the open flag is what lets the next open
// place surfaces again.
ULONG VideoCloseProcessor(LayerContext* ctx, const void*) {
    VideoProcessor* p = Proc(ctx);
    if (!p) return 0;
    FreeAll(ctx, p->display);
    p->display.flags &= ~(kVideoProcessorOpen | kVideoProcessorDirty);
    return 0;
}

// The first argument carries a pointer to the values as an integer. They are copied into one of
// two sets, chosen by the configuration, so the caller's block is not kept.
ULONG_PTR VideoSetProcessorValues(LayerContext* ctx, ULONG_PTR values, ULONG_PTR) {
    VideoProcessor* p = Proc(ctx);
    const auto* v = reinterpret_cast<const VideoProcessorValues*>(values);
    if (!p || !v) return kVideoRefused;
    const ULONG copy = (p->config.caps_a & kVideoConfigASecondValues) ? 1 : 0;
    std::memcpy(p->display.values[copy], v->value, sizeof v->value);
    p->display.flags |= kVideoProcessorDirty;
    return 0;
}

namespace {

constexpr ULONG kRegSubpictureControl = 0x3C0, kRegSubpictureAddress = 0x3C4;

LONG Extent(LONG from, LONG to) { return to > from ? to - from : 0; }

// The marker and the frame number as they lie in the output: 12 bytes.
struct FrameMarker {
    UCHAR bytes[12];
    explicit FrameMarker(ULONG frame = 0) : bytes{} {
        // Frame 0 yields twelve zero bytes, which serves as the empty buffer for the read-back.
        if (!frame) return;
        std::memcpy(bytes, &kVideoFrameMarker, 8);
        std::memcpy(bytes + 8, &frame, 4);
    }
};

// The window clipped to the output's mode and the source cut by the same
// share; false when nothing of it is left.
bool ClipToMode(VideoProcessFrameRequest* q, VideoRect* source, VideoRect* window) {
    *source = q->source_rect;
    *window = q->dest_rect;
    // The full extents are taken before clipping, because the source is cut by the ratio of
    // clipped to full size.
    const LONG sw = Extent(source->left, source->right), sh = Extent(source->top, source->bottom);
    const LONG dw = Extent(window->left, window->right), dh = Extent(window->top, window->bottom);
    if (!sw || !sh || !dw || !dh) return false;
    // A mode size of zero means no limit. Only the right and bottom edges are clipped; left and
    // top stay as given.
    if (q->mode_width && window->right > LONG(q->mode_width)) window->right = LONG(q->mode_width);
    if (q->mode_height && window->bottom > LONG(q->mode_height)) window->bottom = LONG(q->mode_height);
    const LONG cw = Extent(window->left, window->right), ch = Extent(window->top, window->bottom);
    if (!cw || !ch) return false;
    // A source 720 wide in a window from 300 to 1300 on a mode 800 wide keeps 500 of 1000 columns,
    // so 360 source columns. The product is taken in 64 bits to avoid overflow.
    source->right = source->left + LONG(int64_t{sw} * cw / dw);
    source->bottom = source->top + LONG(int64_t{sh} * ch / dh);
    // The division rounds down, so a thin source can shrink to nothing even when some of the
    // window is left.
    return source->right > source->left && source->bottom > source->top;
}

}  // namespace

// Scales one frame into the next output and reports which output to show. With a null request the
// frame comes from the overlay's own state, and the result is also written back there.
ULONG VideoProcessToOverlay(LayerContext* ctx, void* request) {
    VideoProcessor* p = Proc(ctx);
    VideoProcessFrameRequest own = {};
    VideoOverlayState* state = nullptr;
    auto* q = static_cast<VideoProcessFrameRequest*>(request);
    if (!q) {
        state = VideoOverlayOf(ctx);
        if (!state) return kVideoRefused;
        const OverlayRect& s = state->desc.source;
        const OverlayRect& d = state->desc.dest;
        own.source = state->desc.surface;
        own.source_rect = {s.left, s.top, s.right, s.bottom};
        own.dest_rect = {d.left, d.top, d.right, d.bottom};
        own.field = state->field;
        q = &own;
    }
    // Cleared before any early return, so a null here tells the caller that no output was
    // produced.
    q->shown = nullptr;
    if (!q->source) return kVideoRefused;
    if (!p || !p->display.output_count) return 0;  // no processor outputs: the overlay shows the source
    VideoRect source, window;
    if (!ClipToMode(q, &source, &window)) return kVideoRefused;
    // One field of an interleaved frame: the engine reads that field's
    // lines and spreads them over the window's height.
    const ULONG field = q->field & kOverlayFieldOdd    ? nivra::kVwControlFieldOdd
                        : q->field & kOverlayFieldEven ? nivra::kVwControlFieldEven
                                                       : 0;

    VideoProcessorSurfaces& d = p->display;
    // Draws into the output after the current one, and the index moves only once the frame is
    // done. The modulo relies on the zero count having been turned away above.
    const ULONG next = (d.output_index + 1) % d.output_count;
    SurfaceObject* out = d.outputs[next];
    VideoRect dest{0, 0, Extent(window.left, window.right), Extent(window.top, window.bottom)};
    // A window larger than the output is not cropped: the source rectangle stays whole and is
    // scaled to the smaller size.
    dest.right = std::min<LONG>(dest.right, LONG(out->width));
    dest.bottom = std::min<LONG>(dest.bottom, LONG(out->height));

    // A source in the other byte order is read from a converted copy.
    SurfaceObject* src = q->source;
    SurfaceObject* temporary = nullptr;
    if (VideoSwappedPacked(src->format)) {
        temporary = VideoYuy2Copy(ctx, src);
        if (!temporary) return 4;
        src = temporary;
    }
    // From here on failures are carried in r instead of returned, so that the temporary copy is
    // freed on every path.
    ULONG r = 0;
    if (p->blend.control & kVideoBlendOn) {
        const VideoEnginePair sub[] = {{kRegSubpictureControl, p->blend.control, 0, nullptr},
                                       {kRegSubpictureAddress, p->blend.address, 0, nullptr}};
        r = VideoEmitPairs(ctx, sub, 2);
    }
    // The marker at the start of the last row the engine writes.
    const uint64_t marker_at = uint64_t(dest.bottom - 1) * out->pitch_bytes;
    // The number rises even when the pass fails later, so successive passes plant different bytes.
    // With 480 rows and a pitch of 2048 they go at byte 980992.
    FrameMarker marker(++d.frame_number);
    // (A row narrower than the marker keeps part of it: nothing to verify.)
    const bool verify = (p->config.caps_c & kVideoConfigCVerify) && r == 0 &&
                        uint64_t(dest.right) * VideoFormatBytes(out->format) >= sizeof marker.bytes &&
                        VideoSurfaceBytesAt(ctx, out, marker_at, marker.bytes, sizeof marker.bytes, true);
    const VideoScaleRequest scale{src, out, source, dest, field};
    // Must follow the planting of the marker; otherwise the marker would land on top of the
    // finished picture.
    if (r == 0) r = VideoProgramScaleBlt(ctx, &scale);
    VideoFreeSurface(ctx, temporary);
    if (r != 0) return r;
    bool written = true;
    if (verify) {
        // Without this wait the read-back could find the marker merely because the engine had not
        // got there yet.
        CtxWaitSurfaceIdle(ctx, out);
        FrameMarker after;
        // An unchanged marker means the engine did not write the last row. A read-back that fails
        // proves nothing, so the frame then counts as written.
        written = !VideoSurfaceBytesAt(ctx, out, marker_at, after.bytes, sizeof after.bytes, false) ||
                  std::memcmp(after.bytes, marker.bytes, sizeof after.bytes) != 0;
    }
    // If the frame was not written, the index stays and the previous output is shown again.
    if (written) d.output_index = next;
    out = d.outputs[d.output_index];
    q->shown = out;
    q->shown_rect = dest;
    // Only a request built from the overlay's state updates it, pointing the overlay at the output
    // and the part of it that was filled.
    if (state) {
        state->shown_surface = out;
        state->shown_source = {dest.left, dest.top, dest.right, dest.bottom};
    }
    return 0;
}
