/*
 * Answers parameter queries and keeps the processor's frame status, scrambler and blend state.
 * Begin frame writes a marker into the target surface and remembers where; the status query later
 * compares those bytes and takes a change as the sign that decoding is done. The blend calls keep
 * a copy of the control, address and palette words in the processor and send them as register
 * pairs in one packet, so that stopping the blend can reuse the last control word. Apart from the
 * parameter query, the operations do nothing without a processor.
 */
#include "layer/video/video_proc_ops.h"

#include <cstring>

#include "layer/cmdbuf/cmdbuf_packet.h"
#include "layer/core/layer_context.h"
#include "layer/hal/adapter_record.h"
#include "layer/video/video_object.h"
#include "layer/video/video_processor.h"

const UCHAR kVideoProgressiveDevice[16] = {0xC9, 0xA0, 0x54, 0x5A, 0xEC, 0xC7, 0xD9, 0x4B,
                                           0x8E, 0xDE, 0xF3, 0xC7, 0x5D, 0xC4, 0x39, 0x3B};
const UCHAR kVideoBobDevice[16] = {0x6E, 0xA3, 0x5A, 0x33, 0x84, 0x78, 0xA4, 0x43,
                                   0x9C, 0x91, 0x7F, 0x87, 0xFA, 0xF3, 0xE3, 0x7E};

namespace {

constexpr ULONG kFourccNv12 = 0x3231564E, kFourccYuy2 = 0x32595559;
constexpr ULONG kCapsCompletionMarker = 0x20000;
constexpr ULONG kCapsAMotion = 0x8000, kCapsATransform = 0x20000, kCapsABitstream = 0x40000;
constexpr ULONG kCapsBRectangles = 0x2000;
// Blend registers.
constexpr ULONG kRegBlendPalette = 0x3C8, kRegBlendControl = 0x3C0, kRegBlendAddress = 0x3C4,
                kRegBlendRectFirst = 0x384, kRegBlendRectLast = 0x38C, kRegBlendFlags = 0x3D0;
// The packed alpha-colour sub-picture format (its control word takes 0x90000).
constexpr ULONG kFormatAyuv = 0x56555941;

VideoProcessor* Proc(LayerContext* ctx) { return ctx && ctx->video ? ctx->video->processor : nullptr; }

// Copies the whole value, arrays included, so output must have room for sizeof value: the five
// blend capability words take 20 bytes. A null output is refused.
template <class T>
ULONG Out(VideoParamRecord* r, const T& value) {
    if (!r->output) return kVideoRefused;
    std::memcpy(r->output, &value, sizeof value);
    return 0;
}

// The highest decode level the configuration offers; no driver option
// raises the limit, which then allows motion compensation only.
ULONG Level(const VideoDecoderConfig& c) {
    // The strongest capability bit wins, then the result is capped at 1: a bitstream-capable
    // configuration gives offered = 3 and still answers 1, and one without any of the bits answers
    // 0.
    const ULONG offered = c.caps_a & kCapsABitstream ? 3 : c.caps_a & kCapsATransform ? 2 : c.caps_a & kCapsAMotion ? 1 : 0;
    return offered < 1 ? offered : 1;
}

// One FE05 packet of the given pairs.
struct Pair {
    ULONG reg, value;
};
// The blend registers lie in the video engine's window: the packets add
// its register base.
ULONG WritePairs(LayerContext* ctx, const Pair* pairs, ULONG count) {
    CmdPacket packet = {};
    packet.kind = kCmdPacketVideoPairs;
    packet.flags = kCmdPacketVideoOffset;
    // The size grows by two for each pair, its register and its value, on top of a fixed 8.
    packet.size = 2 * count + 8;
    // A packet that could not be begun must not be filled or ended, so its status goes straight
    // back to the caller.
    if (const LayerStatus status = BeginPacket(ctx, &packet)) return status;
    for (ULONG i = 0; i < count; ++i) EmitRegister(pairs[i].reg, pairs[i].value, &packet);
    return EndPacket(ctx, &packet);
}

// Parameter 19: the processor opens and closes with the video-process
// devices. Its output ring is sized to the display mode (the largest
// window the overlay shows) and holds packed 4:2:2.
constexpr ULONG kFormatLayerYuy2 = 0x1023;
constexpr ULONG kOutputsFallbackWidth = 720, kOutputsFallbackHeight = 480;
ULONG ProcessorOptions(LayerContext* ctx, const VideoProcessor* p, VideoParamRecord* r) {
    // Without a processor the answer stays all zeros, whose first word says that the processor
    // does not open with the devices.
    ULONG answer[4] = {};
    if (p) {
        ULONG mode[kHwFormatBlockBytes / 4] = {};
        HwInfoRequest q = {kHwInfoFormat, ctx->unit, mode, sizeof mode};
        // Both dimensions must be non-zero; otherwise the two fall back together, so a real width
        // is never paired with the fallback height.
        const bool known = CtxGetHwInfo(ctx, &q) == kLayerOk && mode[kHwModeWidth] && mode[kHwModeHeight];
        answer[0] = 1;
        answer[1] = known ? mode[kHwModeWidth] : kOutputsFallbackWidth;
        answer[2] = known ? mode[kHwModeHeight] : kOutputsFallbackHeight;
        answer[3] = kFormatLayerYuy2;
    }
    return Out(r, answer);
}

// Packs x into bits 0-11 and y into bits 16-27: (100, 50) gives 0x00320064. Higher bits of either
// coordinate are dropped so that they cannot spill into the other field.
ULONG RectWord(LONG x, LONG y) { return (static_cast<ULONG>(x) & 0xFFF) | (static_cast<ULONG>(y) & 0xFFF) << 16; }

}  // namespace

// Most answers do not depend on a processor; those that read its configuration fall back to a
// fixed value when there is none.
ULONG VideoProcGetParam(LayerContext* ctx, VideoParamRecord* r) {
    VideoProcessor* p = Proc(ctx);
    if (!r) return kVideoRefused;
    switch (r->id) {
    case kVideoParamFormats: {
        if (!r->output) return kVideoRefused;
        // The caller receives a pointer to this list, not a copy, so it must outlive the call and
        // is static.
        static const ULONG kFormats[] = {kFourccNv12};
        auto* list = static_cast<VideoFormatListRecord*>(r->output);
        list->count = 1;
        list->formats = kFormats;
        return 0;
    }
    case kVideoParamSubpicture: return Out(r, ULONG{1});
    case kVideoParamBlendCaps: {
        const ULONG flags[5] = {1, p && (p->config.caps_b & kCapsBRectangles) ? 1u : 0u, 0, 0, 0};
        return Out(r, flags);
    }
    case kVideoParamProcessors: return Out(r, VideoProcessorList{{kVideoProgressiveDevice, kVideoBobDevice}, 520});
    case kVideoParamProcessorCaps: {
        if (!r->input) return kVideoRefused;
        // Only the bob GUID is recognised here; any other 16 bytes get the progressive device's
        // answer.
        const bool bob = std::memcmp(r->input, kVideoBobDevice, 16) == 0;
        return Out(r, VideoProcessorCaps{kFourccYuy2, 32, bob ? 4u : 1u, bob ? 134u : 151u});
    }
    case kVideoParamLevel: return Out(r, p ? Level(p->config) : ULONG{0});
    case kVideoParamAllBits: return Out(r, ~ULONG{0});
    case kVideoParamOne: return Out(r, ULONG{1});
    case kVideoParamOptions: return ProcessorOptions(ctx, p, r);
    case kVideoParamPair: {
        const ULONG pair[2] = {1, 2};
        return Out(r, pair);
    }
    case kVideoParamOutputs: return Out(r, p && (p->config.caps_a & 0x10) ? ULONG{2} : ULONG{1});
    default: return 0;  // unanswered: the output stays as it was
    }
}

ULONG VideoProcSetScrambler(LayerContext* ctx, ULONG_PTR word, ULONG_PTR flags) {
    VideoProcessor* p = Proc(ctx);
    if (!p) return kVideoRefused;
    VideoDecodeScratch& s = p->decode;
    s.scrambler_mode = static_cast<ULONG>(word) & 7;
    s.scrambler_on = s.scrambler_mode ? 1 : 0;
    // The word travels in the slice packets' control word above the mode,
    // so it keeps the 28 bits that fit there.
    s.scrambler_word = s.scrambler_on ? static_cast<ULONG>(word >> 4) & 0x0FFFFFFF : 0;
    // The flags pointer is optional. A value of 0x301 becomes 0x801, with the other bits kept.
    if (auto* f = reinterpret_cast<ULONG*>(flags)) *f = (*f & ~0x300u) | 0x800u;
    return 0;
}

ULONG VideoProcBeginFrame(LayerContext* ctx, VideoFrameRequest* request) {
    VideoProcessor* p = Proc(ctx);
    if (!p || !request) return kVideoRefused;
    VideoDecodeScratch& s = p->decode;
    ++s.frame_counter;
    // The index runs from 0 to 7 and wraps, while frame_counter goes on counting.
    s.frame_index = (s.frame_index + 1) & 7;
    // Drops the previous frame's marker and its busy count first, so that each early return below
    // leaves no surface marked.
    p->status = {};
    SurfaceObject* t = request->surface;
    if (!(p->config.caps_c & kCapsCompletionMarker) || !t || !t->data || !t->height) return 0;
    // The marker goes at the start of the target's last luma row; the
    // engine overwrites it when it decodes the picture's bottom row.
    const uint64_t at = uint64_t{t->height - 1} * t->pitch_bytes;
    // A surface too small to hold the marker stays unmarked, and the status query then answers
    // done at once. With height 480 and pitch 720 the marker starts at 479 * 720 = 344880.
    if (at + sizeof kVideoCompletionMarker > VideoSurfaceBytes(t)) return 0;
    std::memcpy(static_cast<UCHAR*>(t->data) + at, kVideoCompletionMarker, sizeof kVideoCompletionMarker);
    p->status.marked = t;
    p->status.marker_offset = at;
    return 0;
}

ULONG VideoProcQueryStatus(LayerContext* ctx, ULONG_PTR surface_word, ULONG_PTR status_word) {
    VideoObject* v = ctx ? ctx->video : nullptr;
    VideoProcessor* p = Proc(ctx);
    auto* status = reinterpret_cast<ULONG*>(status_word);
    auto* surface = reinterpret_cast<SurfaceObject*>(surface_word);
    if (!p || !status || !surface) return kVideoRefused;
    bool known = false;
    // The caller's word is only compared with the render targets until it matches one. The test
    // below checks this result first, so an unknown pointer is never dereferenced.
    for (ULONG i = 0; i < v->slots && !known; ++i) known = VideoRenderTarget(v, i) == surface;
    *status = kVideoStatusDone;
    if (!known || p->status.marked != surface || !surface->data) return 0;
    const UCHAR* at = static_cast<const UCHAR*>(surface->data) + p->status.marker_offset;
    // One changed byte is enough to count as done. Forgetting the mark makes later queries for
    // this surface answer done without reading its memory.
    if (std::memcmp(at, kVideoCompletionMarker, sizeof kVideoCompletionMarker) != 0) {
        p->status.busy_answers = 0;
        p->status.marked = nullptr;
        return 0;
    }
    // A marker that outlives the bounded wait is a timeout, never a
    // completion.
    if (++p->status.busy_answers > kVideoStatusMostBusy) {
        p->status.busy_answers = 0;
        *status = kVideoStatusTimedOut;
        return 0;
    }
    *status = kVideoStatusDrawing;
    return 0;
}

// Both kinds program the control and address words, and kind 2 adds the rectangle and flag
// registers. Switching off, or passing no sub-picture, changes only the enable bit and keeps the
// rest of the stored control word.
ULONG VideoProcAlphaBlend(LayerContext* ctx, const void* request) {
    VideoProcessor* p = Proc(ctx);
    const auto* r = static_cast<const VideoBlendRequest*>(request);
    if (!p || !r || (r->kind != 1 && r->kind != 2)) return kVideoRefused;
    VideoBlendState& b = p->blend;
    if (!r->enable || !r->subpicture) {
        b.control &= ~kVideoBlendOn;
        const Pair off[] = {{kRegBlendControl, b.control}};
        return WritePairs(ctx, off, 1);
    }
    const SurfaceObject* sub = r->subpicture;
    const bool packed = sub->format == kFormatAyuv;
    // The packed value 0x90000 contains the kVideoBlendOn bit 0x10000, so VideoProcStopBlend
    // recognises either format as on. A palettised sub-picture with pitch 720 (0x2D0) gives
    // 0x102D0.
    b.control = (sub->pitch_bytes & 0x1FF0) | (packed ? 0x90000u : kVideoBlendOn);
    b.address = sub->video_offset & 0x1FFFFFF0;
    // Sixteen palette entries, control, address and the three registers of kind 2 make 21 pairs,
    // the most that can be added.
    Pair pairs[16 + 5];
    ULONG n = 0;
    // A palettised sub-picture takes its 16 colours with their index.
    for (ULONG i = 0; i < 16 && !packed; ++i) {
        const ULONG colour = r->palette ? r->palette[i] & 0xFFFFFF : 0;
        // The colour fills the top 24 bits and the index sits in bits 4-7: entry 3 with colour
        // 0x102030 gives 0x10203037. Without a palette the colours are zero, but all 16 entries
        // are still written.
        b.palette[i] = colour << 8 | i * 16 | 7;
        pairs[n++] = {kRegBlendPalette, b.palette[i]};
    }
    pairs[n++] = {kRegBlendControl, b.control};
    pairs[n++] = {kRegBlendAddress, b.address};
    if (r->kind == 2) {
        pairs[n++] = {kRegBlendRectFirst, RectWord(r->dest.left, r->dest.top)};
        pairs[n++] = {kRegBlendRectLast, RectWord(r->dest.right, r->dest.bottom)};
        pairs[n++] = {kRegBlendFlags, r->enable};
    }
    return WritePairs(ctx, pairs, n);
}

void VideoProcStopBlend(LayerContext* ctx) {
    VideoProcessor* p = Proc(ctx);
    // With blending already off no packet is written, so repeated calls cost nothing.
    if (!p || !(p->blend.control & kVideoBlendOn)) return;
    p->blend.control &= ~kVideoBlendOn;
    const Pair off[] = {{kRegBlendControl, p->blend.control}};
    WritePairs(ctx, off, 1);
}
