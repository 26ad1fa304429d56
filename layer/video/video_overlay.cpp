/*
 * Keeps one overlay state per video object and turns the overlay calls into requests to the
 * generation's row, which drives two overlay engines. VideoAlignOverlayRect stores the
 * description, VideoInitOverlayColorControls makes the overlay active, and VideoUpdateOverlay
 * shows it; flips, moves, colour keys and controls are refused before it is active. In the state,
 * `desc` holds what the caller asked for and the shown_ fields what the outputs are given. Changes
 * go out per carrying output and end with a flush of the command buffer. The last three functions
 * turn a request into register pairs for one engine or both.
 */
#include "layer/video/video_overlay.h"

#include <cstring>

#include "layer/cmdbuf/cmdbuf_manager.h"
#include "layer/core/layer_context.h"
#include "layer/core/mem_alloc.h"
#include "layer/core/options.h"
#include "layer/video/video_engine_blt.h"
#include "layer/video/video_gen_ops.h"
#include "layer/video/video_object.h"
#include "layer/video/video_overlay_regs.h"
#include "nivra/video_engine_words.h"

using namespace nivra;

namespace {

// Right and bottom are exclusive, so a rectangle of zero width or height and one with swapped
// edges both count as empty.
bool Empty(const OverlayRect& r) { return r.right <= r.left || r.bottom <= r.top; }

// The byte offset of the source rectangle's first pixel (two bytes a pixel
// for the packed formats the overlay shows).
ULONG StartOffset(const OverlayProgramRequest& q) {
    // With pitch 1440, top 2 and left 8 this is 2 * 1440 + 8 * 2 = 2896.
    return ULONG(q.source.top) * q.pitch + ULONG(q.source.left) * 2;
}

// Null without a context or a current object; callers answer that with kVideoRefused or skip the
// row's calls.
const VideoOps* Row(LayerContext* ctx) { return ctx && ctx->video ? ctx->video->row : nullptr; }

// Colour controls as the options give them, each within its range.
constexpr const WCHAR* kControlOptions[] = {u"NivraDW_OverlayBrightness", u"NivraDW_OverlayContrast",
                                            u"NivraDW_OverlayHue", u"NivraDW_OverlaySaturation"};
constexpr const WCHAR* kGammaOptions[] = {u"NivraDW_OverlayGammaR", u"NivraDW_OverlayGammaG",
                                          u"NivraDW_OverlayGammaB"};
constexpr const WCHAR* kPanelOption = u"NivraDW_OverlayPanel";
// Entry i here, in kControlOptions and in the `fields` of ReadControlOptions means the same
// control, so the three lists must keep one order.
constexpr LONG kControlLow[] = {0, 0, -180, 0}, kControlHigh[] = {10000, 20000, 180, 20000};

// Expects the controls to hold their defaults already: an option that is missing or out of range
// leaves its field as it was.
void ReadControlOptions(LayerContext* ctx, VideoOverlayState* s) {
    LONG* fields[] = {&s->controls.brightness, &s->controls.contrast, &s->controls.hue, &s->controls.saturation};
    for (ULONG i = 0; i < 4; ++i) {
        ULONG v = 0;
        if (OptReadValue(ctx, kControlOptions[i], &v) != kLayerOk) continue;
        // Options are read as unsigned words, so a hue of -180 arrives as 0xFFFFFF4C and needs the
        // cast before the range test. A value out of range is dropped, not clamped: brightness
        // 10001 changes nothing.
        const LONG read = static_cast<LONG>(v);
        if (read >= kControlLow[i] && read <= kControlHigh[i]) *fields[i] = read;
    }
    for (ULONG i = 0; i < 3; ++i) {
        ULONG v = 100;
        // Gamma is held in hundredths, 100 being neutral; unlike the colour controls it is taken
        // as read, without a range test.
        s->gamma[i] = OptReadValue(ctx, kGammaOptions[i], &v) == kLayerOk ? v : 100;
    }
    ULONG panel = 0;
    s->panel = OptReadValue(ctx, kPanelOption, &panel) == kLayerOk && panel ? 1 : 0;
}

// Whether output i carries the overlay (slot 18, query 1 or 2).
bool Answers(LayerContext* ctx, ULONG op, ULONG output) {
    // `active` starts at 0, so a missing row, a failed query and a query that leaves the word
    // alone all mean no.
    const VideoOps* row = Row(ctx);
    VideoOverlayQuery q{op, output, 0};
    return row && row->OverlayActive(ctx, &q) == 0 && q.active;
}

// The control-word bits of an engine: the output routing, the mirrors and
// the field shown.
ULONG ControlBits(const VideoOverlayState* s, ULONG engine) {
    // Starts from the routing bits kept for the engine and adds the rest. An even field sets
    // kOvControlField alone, an odd one kOvControlOddField as well, and field 0 neither.
    ULONG bits = s->control[engine];
    if (s->desc.flags & kOverlayMirrorLeftRight) bits |= kOvControlMirrorX;
    if (s->desc.flags & kOverlayMirrorUpDown) bits |= kOvControlMirrorY;
    if (s->field) bits |= kOvControlField | (s->field == kOverlayFieldOdd ? kOvControlOddField : 0);
    return bits;
}

// Sends the key of the stored description to one engine, so a new key must be in `desc` before the
// call.
ULONG Keys(LayerContext* ctx, const VideoOverlayState* s, ULONG engine) {
    const VideoOps* row = Row(ctx);
    if (!row) return kVideoRefused;
    VideoColourKeyRequest k{s->desc.key_kind, s->desc.key_low, s->desc.key_high, engine, 0};
    return row->Overlay12(ctx, &k);
}

ULONG Flush(LayerContext* ctx) { return CmdBufFlushAndReset(ctx) == kLayerOk ? 0 : kVideoRefused; }

// Slot 13: the video processor's pass over the shown surface. Without a
// processor it does nothing and the engines show the surface itself.
void Process(LayerContext* ctx) {
    // With a null request the slot works on the overlay state of the current object and may
    // replace the shown surface there. Its result is dropped: callers go on with whatever
    // shown_surface then holds.
    if (const VideoOps* row = Row(ctx)) row->Overlay13(ctx, nullptr);
}

// Programs output i's engine with `surface` in the output's rectangles:
// slots 15, 12 and 9.
ULONG ProgramOutput(LayerContext* ctx, VideoOverlayState* s, ULONG i, SurfaceObject* surface, ULONG pitch) {
    const VideoOps* row = Row(ctx);
    if (!row) return kVideoRefused;
    const ULONG engine = VideoOverlayEngine(s, i);
    OverlayOutputRequest out{i};
    // Each step returns on its first failure, so the engine is not programmed by slot 9 when the
    // output or its colour key was refused.
    if (const ULONG r = row->Overlay15(ctx, &out)) return r;
    if (const ULONG r = Keys(ctx, s, engine)) return r;
    OverlayProgramRequest q{surface, pitch, s->out_source[i], s->out_dest[i], engine, ControlBits(s, engine)};
    return row->Overlay9(ctx, &q);
}

// Every output that carries the overlay shows the shown surface: the
// output rectangles, the ring when the panel option asks for it, else the
// engine programmed directly.
ULONG ShowOutputs(LayerContext* ctx, VideoOverlayState* s) {
    const VideoOps* row = Row(ctx);
    if (!row) return kVideoRefused;
    for (ULONG i = 0; i < kOverlayOutputs; ++i) {
        // The mark is cleared for each output, carrying or not, so a later flip does not take the
        // ring path on the strength of an earlier showing.
        s->ring_shown &= ~(1u << i);
        if (!Answers(ctx, kOverlayQueryCarries, i)) continue;
        OverlayOutputRequest out{i};
        // Slot 14 comes before ProgramOutput, which reads this output's out_source and out_dest.
        if (const ULONG r = row->Overlay14(ctx, &out)) return r;
        if (s->panel && VideoShowOverlaySurface(ctx, i, kOverlayShow) == 0) s->panel = 0;
        // An output that now shows from its ring must not have its engine programmed with the
        // plain surface as well.
        if (Answers(ctx, kOverlayQueryRing, i)) continue;
        if (const ULONG r = ProgramOutput(ctx, s, i, s->shown_surface, s->desc.pitch)) return r;
    }
    return 0;
}

// A new surface on outputs already shown: slot 11 on each.
ULONG FlipOutputs(LayerContext* ctx, VideoOverlayState* s) {
    const VideoOps* row = Row(ctx);
    if (!row) return kVideoRefused;
    for (ULONG i = 0; i < kOverlayOutputs; ++i) {
        if (!Answers(ctx, kOverlayQueryCarries, i)) continue;
        if (s->ring_shown & (1u << i)) {
            if (const ULONG r = VideoShowOverlaySurface(ctx, i, kOverlayShow)) return r;
            continue;
        }
        const ULONG engine = VideoOverlayEngine(s, i);
        OverlayProgramRequest q{s->shown_surface, s->desc.pitch, s->out_source[i], s->out_dest[i], engine,
                                ControlBits(s, engine)};
        if (const ULONG r = row->Overlay11(ctx, &q)) return r;
    }
    return 0;
}

// The surface shown again after a change of it: reprogrammed while not yet
// shown, else flipped.
ULONG ShowAgain(LayerContext* ctx, VideoOverlayState* s) {
    Process(ctx);
    // Remembers which path applies. `shown` becomes true only after the outputs succeed, so after
    // a failed first showing the next call does the full programming again.
    const bool was_shown = s->shown;
    if (!was_shown) {
        s->shown_source = s->desc.source;
        s->shown_dest = s->desc.dest;
    }
    if (const ULONG r = was_shown ? FlipOutputs(ctx, s) : ShowOutputs(ctx, s)) return r;
    s->shown = true;
    return Flush(ctx);
}

// Sends the stored controls to each carrying output and stops at the first one that fails.
ULONG ControlsOnOutputs(LayerContext* ctx, const VideoOverlayState* s) {
    const VideoOps* row = Row(ctx);
    if (!row) return kVideoRefused;
    for (ULONG i = 0; i < kOverlayOutputs; ++i) {
        if (!Answers(ctx, kOverlayQueryCarries, i)) continue;
        VideoColourControlRequest c{i, s->controls, VideoOverlayEngine(s, i)};
        if (const ULONG r = row->Overlay17(ctx, &c)) return r;
    }
    return 0;
}

}  // namespace

// Creates the state on first use, with zeroed fields, neutral controls and gamma 100. Null means
// no current object or no memory.
VideoOverlayState* VideoOverlayOf(LayerContext* ctx) {
    VideoObject* v = ctx ? ctx->video : nullptr;
    if (!v) return nullptr;
    if (!v->overlay) {
        void* block = nullptr;
        if (HostAllocTagged(sizeof(VideoOverlayState), kTagVideo, &block) != kLayerOk || !block) return nullptr;
        std::memset(block, 0, sizeof(VideoOverlayState));
        v->overlay = static_cast<VideoOverlayState*>(block);
        v->overlay->controls = kVideoColourNeutral;
        for (ULONG& g : v->overlay->gamma) g = 100;
    }
    return v->overlay;
}

// Frees memory only and does not touch the engines; VideoDestroyOverlay has to run first if the
// overlay is still in use.
void VideoOverlayRelease(VideoObject* v) {
    if (!v || !v->overlay) return;
    HostFree(v->overlay);
    v->overlay = nullptr;
}

ULONG VideoAlignOverlayRect(LayerContext* ctx, const OverlayDescription* desc) {
    VideoOverlayState* s = VideoOverlayOf(ctx);
    if (!s || !desc || !desc->surface || Empty(desc->source) || Empty(desc->dest)) return kVideoRefused;
    if (desc->source.left < 0 || desc->source.top < 0) return kVideoRefused;
    // The state keeps its own copy, so the rounding below leaves the caller's rectangle as it was.
    s->desc = *desc;
    if (desc->format == kOverlayFormatPacked422) {
        // A pixel pair shares its chroma: the edges stay on pair starts.
        s->desc.source.left &= ~1L;
        s->desc.source.right &= ~1L;
        // Rounding can empty a narrow rectangle: 5 to 9 becomes 4 to 8, but 4 to 5 becomes 4 to 4
        // and is refused.
        if (Empty(s->desc.source)) return kVideoRefused;
    }
    const VideoOps* row = Row(ctx);
    OverlaySelectRequest select{ctx->unit, 0, 0};
    return row ? row->Overlay8(ctx, &select) : kVideoRefused;
}

ULONG VideoGetOverlayInfo(LayerContext* ctx, OverlayDescription* out, ULONG* shared) {
    // Reads the state directly rather than through VideoOverlayOf, so a mere question does not
    // allocate one. The rectangles returned are the rounded ones.
    VideoOverlayState* s = ctx && ctx->video ? ctx->video->overlay : nullptr;
    if (!s || !s->active || !out) return kVideoRefused;
    *out = s->desc;
    // The adapter's notify operation answers no questions in this build:
    // no adapter reports a shared overlay.
    if (shared) *shared = 0;
    return 0;
}

// Needs the description from VideoAlignOverlayRect, whose surface and format become the owner's.
// Each successful call adds a use that VideoDestroyOverlay must take back; a failing output
// returns before the use is counted.
ULONG VideoInitOverlayColorControls(LayerContext* ctx) {
    VideoOverlayState* s = VideoOverlayOf(ctx);
    const VideoOps* row = Row(ctx);
    if (!s || !row) return kVideoRefused;
    s->controls = kVideoColourNeutral;
    ReadControlOptions(ctx, s);
    for (ULONG i = 0; i < kOverlayOutputs; ++i) {
        if (!Answers(ctx, kOverlayQueryCarries, i)) continue;
        OverlayOutputRequest out{i};
        if (const ULONG r = row->Overlay15(ctx, &out)) return r;
        // The processor's values: the gamma of red, green and blue (stored
        // in hundredths) and the block's fourth value, neutral.
        const VideoProcessorValues values{{s->gamma[0] / 100.0f, s->gamma[1] / 100.0f, s->gamma[2] / 100.0f, 1.0f}};
        // `values` lives for this turn of the loop only, so the row has to copy it during the
        // call. A stored gamma of 150 is passed as 1.5.
        row->SetupStep(ctx, reinterpret_cast<ULONG_PTR>(&values), 4);
    }
    ++s->uses;
    s->active = true;
    s->owner = s->desc.surface;
    s->owner_format = s->desc.format;
    return 0;
}

ULONG VideoUpdateOverlay(LayerContext* ctx) {
    VideoOverlayState* s = VideoOverlayOf(ctx);
    if (!s || !s->active || !s->desc.surface) return kVideoRefused;
    const VideoOps* row = Row(ctx);
    if (!row) return kVideoRefused;
    if (s->desc.flags & kOverlayFlagProcessor) {
        // The processor shows the video: the engines stay off.
        if (!s->panel) {
            // Collects the engines behind the carrying outputs as a mask, one bit per engine:
            // engine 1 alone gives 2, both give 3.
            ULONG engines = 0;
            for (ULONG i = 0; i < kOverlayOutputs; ++i)
                if (Answers(ctx, kOverlayQueryCarries, i)) engines |= 1u << VideoOverlayEngine(s, i);
            if (const ULONG r = row->Overlay10(ctx, &engines)) return r;
        }
        return Flush(ctx);
    }
    if (VideoStatusFlags(s->desc.surface) & (kVideoFlagField | kVideoFlagHalfWidth)) Process(ctx);
    s->shown_source = s->desc.source;
    s->shown_dest = s->desc.dest;
    s->shown_surface = s->desc.surface;
    if (const ULONG r = ShowOutputs(ctx, s)) return r;
    // Set only after each carrying output was programmed; from here on VideoFlipOverlay uses the
    // shorter flip path.
    s->shown = true;
    return Flush(ctx);
}

ULONG VideoSetOverlayPosition(LayerContext* ctx, LONG left, LONG top) {
    VideoOverlayState* s = VideoOverlayOf(ctx);
    if (!s || !s->active || !s->shown_surface || left < 0 || top < 0) return kVideoRefused;
    const LONG width = s->desc.dest.right - s->desc.dest.left, height = s->desc.dest.bottom - s->desc.dest.top;
    // Subtracting from the limit avoids overflow in left + width and keeps right and bottom within
    // 0xFFFF: a window 720 wide may start at 64815 at most.
    if (left > 0xFFFF - width || top > 0xFFFF - height) return kVideoRefused;
    s->desc.dest = {left, top, left + width, top + height};
    // The two differ when the processor has put its own frame in place of the surface. The window
    // is one of its inputs, so that frame is made again for the new position.
    if (s->shown_surface != s->desc.surface) Process(ctx);
    s->shown_dest = s->desc.dest;
    // A move changes the output rectangles, which the flip path does not work out again, so the
    // full programming runs.
    if (const ULONG r = ShowOutputs(ctx, s)) return r;
    return Flush(ctx);
}

// Takes over only the surface and pitch; rectangles, format and key stay those of the stored
// description.
ULONG VideoFlipOverlay(LayerContext* ctx, SurfaceObject* surface, ULONG pitch, ULONG flags) {
    VideoOverlayState* s = VideoOverlayOf(ctx);
    if (!s || !s->active || !surface) return kVideoRefused;
    s->desc.surface = surface;
    s->desc.pitch = pitch;
    // The even flag wins when both are given; without either the whole frame is shown.
    s->field = flags & kOverlayFlipEven ? kOverlayFieldEven : flags & kOverlayFlipOdd ? kOverlayFieldOdd : 0;
    s->shown_surface = surface;
    if (const ULONG r = ShowAgain(ctx, s)) return r;
    // Marked only after the showing succeeded; VideoBeginFrame clears the bit when the surface is
    // decoded into again.
    surface->embedded_block2[0] |= kVideoStatusPresented;
    return 0;
}

ULONG VideoRefreshOverlaySurface(LayerContext* ctx, SurfaceObject* surface) {
    if (!surface) return 0;
    const ULONG format = surface->format;
    const bool planar = format == kOverlayFormatPrivate || format == kOverlayFormatNv12;
    ULONG& flags = surface->embedded_block2[0];
    // The flags change even when no overlay is active. With the next line, a planar surface goes
    // from 0x57 to 0x40 and a packed one from 0x46 to 0x53.
    flags = planar ? flags & ~0x13u : flags | 0x11u;
    flags &= ~0x04u;
    VideoOverlayState* s = ctx && ctx->video ? ctx->video->overlay : nullptr;
    // Only a packed surface that is on the outputs itself is shown again; in the other cases the
    // new flags are all there is to do.
    if (!s || !s->active || !s->shown || planar || s->shown_surface != surface) return 0;
    return ShowAgain(ctx, s) == 0 ? 0 : 4;
}

ULONG VideoSetOverlayParams(LayerContext* ctx, ULONG key_kind, ULONG key_low, ULONG key_high) {
    VideoOverlayState* s = VideoOverlayOf(ctx);
    if (!s || !s->active) return kVideoRefused;
    // Stored before sending because Keys reads them from here, and ProgramOutput sends them again
    // whenever an output is reprogrammed.
    s->desc.key_kind = key_kind, s->desc.key_low = key_low, s->desc.key_high = key_high;
    for (ULONG i = 0; i < kOverlayOutputs; ++i) {
        if (!Answers(ctx, kOverlayQueryCarries, i)) continue;
        if (const ULONG r = Keys(ctx, s, VideoOverlayEngine(s, i))) return r;
    }
    return Flush(ctx);
}

// Does not need an active overlay: a fresh state answers with the neutral controls.
ULONG VideoGetOverlayColorControls(LayerContext* ctx, VideoColourControls* out) {
    VideoOverlayState* s = VideoOverlayOf(ctx);
    if (!s || !out) return kVideoRefused;
    *out = s->controls;
    return 0;
}

ULONG VideoSetOverlayColorControls(LayerContext* ctx, const VideoColourControls& controls) {
    VideoOverlayState* s = VideoOverlayOf(ctx);
    if (!s || !s->active) return kVideoRefused;
    // ControlsOnOutputs reads the controls from the state, so they are stored first; they stay
    // stored if an output then fails.
    s->controls = controls;
    if (const ULONG r = ControlsOnOutputs(ctx, s)) return r;
    return Flush(ctx);
}

// Each call takes back one use, so after three initialisations the first two calls only count down
// and the third shuts the overlay off. VideoDestroyObject sets the count to 1 to get there at
// once.
ULONG VideoDestroyOverlay(LayerContext* ctx) {
    VideoOverlayState* s = VideoOverlayOf(ctx);
    if (!s || !s->uses) return kVideoRefused;
    if (--s->uses) return 0;
    const VideoOps* row = Row(ctx);
    // The ring is hidden and the engines turned off while the state still describes them. Results
    // are not looked at, so the state is cleared even when a step fails.
    VideoShowOverlaySurface(ctx, 0, kOverlayShowHide);
    if (row) {
        row->Overlay10(ctx, nullptr);
        for (ULONG i = 0; i < kOverlayOutputs; ++i)
            if (Answers(ctx, kOverlayQueryCarries, i)) row->Overlay16(ctx, nullptr);
    }
    // The controls outlive the reset and can still be read; the next VideoInitOverlayColorControls
    // replaces them. The rest is cleared, so the overlay must be described and initialised again
    // before use.
    const VideoColourControls controls = s->controls;
    std::memset(s, 0, sizeof *s);
    s->controls = controls;
    for (ULONG& g : s->gamma) g = 100;
    return Flush(ctx);
}

// Handles the refresh call alone; other calls and null arguments answer 0. The refresh itself
// gives 0, or 4 when showing again failed.
int32_t VideoOverlayDeviceCall(LayerContext* ctx, ULONG call, const void* args) {
    if (call != kVideoCallRefreshOverlay || !args) return 0;
    const auto* request = static_cast<const SurfLockRequest*>(args);
    return static_cast<int32_t>(VideoRefreshOverlaySurface(ctx, request->surface));
}

ULONG VideoProgramOverlay(LayerContext* ctx, void* request) {
    const auto* q = static_cast<const OverlayProgramRequest*>(request);
    if (!q || !q->surface || q->engine > 1 || Empty(q->source) || Empty(q->dest) || q->dest.left < 0 ||
        q->dest.top < 0 || q->source.left < 0 || q->source.top < 0)
        return kVideoRefused;
    // The checks above make both differences positive, so the casts to unsigned keep their values.
    const ULONG width = ULONG(q->source.right - q->source.left), height = ULONG(q->source.bottom - q->source.top);
    // Lets through just the routing, mirror and field bits; the on bit is added below, whatever
    // the request holds.
    const ULONG modes = q->control & (kOvControlOutput1 | kOvControlMirrorX | kOvControlMirrorY | kOvControlField |
                                      kOvControlOddField);
    const bool second = q->engine == 1;
    // The start pair carries an offset together with the surface, whose address is patched in; the
    // other words are final. The second engine never gets kOvControlOutput1. The update pair
    // stands last, after the words it covers.
    const VideoEnginePair pairs[] = {
        {second ? kOvSecondaryStart : kOvPrimaryStart, StartOffset(*q), kVideoPatchSource, q->surface},
        {second ? kOvSecondaryPitch : kOvPrimaryPitch, q->pitch, 0, nullptr},
        {second ? kOvSecondaryWindowStart : kOvPrimaryWindowStart, OvCorner(ULONG(q->dest.left), ULONG(q->dest.top)),
         0, nullptr},
        {second ? kOvSecondaryWindowEnd : kOvPrimaryWindowEnd, OvCorner(ULONG(q->dest.right), ULONG(q->dest.bottom)),
         0, nullptr},
        {second ? kOvSecondarySource : kOvPrimarySource, OvCorner(width, height), 0, nullptr},
        {second ? kOvSecondaryControl : kOvPrimaryControl, kOvControlOn | (second ? modes & ~kOvControlOutput1 : modes),
         0, nullptr},
        {kOvUpdate, second ? kOvUpdateSecondary : kOvUpdatePrimary, 0, nullptr},
    };
    return VideoEmitPairs(ctx, pairs, sizeof pairs / sizeof pairs[0]);
}

ULONG VideoOverlayOff(LayerContext* ctx, void* request) {
    // A null request means both engines, and bits above the lowest two are ignored. Mask 2 gives
    // one control pair and the update, mask 3 fills all three pairs, and mask 0 or 4 emits
    // nothing.
    const ULONG engines = request ? *static_cast<const ULONG*>(request) & 3 : 3;
    VideoEnginePair pairs[3];
    ULONG n = 0;
    if (engines & 1) pairs[n++] = {kOvPrimaryControl, 0, 0, nullptr};
    if (engines & 2) pairs[n++] = {kOvSecondaryControl, 0, 0, nullptr};
    if (!n) return 0;
    pairs[n++] = {kOvUpdate, (engines & 1 ? kOvUpdatePrimary : 0) | (engines & 2 ? kOvUpdateSecondary : 0), 0, nullptr};
    return VideoEmitPairs(ctx, pairs, n);
}

ULONG VideoFlipOverlaySurface(LayerContext* ctx, void* request) {
    const auto* q = static_cast<const OverlayProgramRequest*>(request);
    // The destination is not checked because a flip does not write it.
    if (!q || !q->surface || q->engine > 1 || q->source.left < 0 || q->source.top < 0) return kVideoRefused;
    const bool second = q->engine == 1;
    const ULONG modes = q->control & (kOvControlOutput1 | kOvControlMirrorX | kOvControlMirrorY | kOvControlField |
                                      kOvControlOddField);
    // The start word is the surface's patched address: the field shown
    // rides in the control word.
    const VideoEnginePair pairs[] = {
        {second ? kOvSecondaryStart : kOvPrimaryStart, StartOffset(*q), kVideoPatchSource, q->surface},
        {second ? kOvSecondaryControl : kOvPrimaryControl, kOvControlOn | (second ? modes & ~kOvControlOutput1 : modes),
         0, nullptr},
        {kOvUpdate, second ? kOvUpdateSecondary : kOvUpdatePrimary, 0, nullptr}};
    // Only start, control and update go out. Pitch, window and source size stay as the last
    // VideoProgramOverlay set them for this engine.
    return VideoEmitPairs(ctx, pairs, 3);
}
