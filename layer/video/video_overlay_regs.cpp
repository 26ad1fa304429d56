/*
 * Turns colour control and colour key requests into register and value pairs and hands them to
 * VideoEmitPairs in one call. Each request picks the primary or the secondary engine's registers,
 * and a null request is refused.
 */
#include "layer/video/video_overlay_regs.h"

#include "layer/video/video_engine_blt.h"
#include "layer/video/video_object.h"
#include "nivra/video_engine_words.h"

using namespace nivra;

ULONG VideoProgramColorControls(LayerContext* ctx, void* request) {
    const auto* q = static_cast<const VideoColourControlRequest*>(request);
    if (!q) return kVideoRefused;
    ULONG words[2];
    VideoColourControlWords(q->controls, words);
    const VwProcessorBank& b = q->secondary ? kVwBank2 : kVwBank1;
    const VideoEnginePair pairs[] = {{b.colour[0], words[0], 0, nullptr}, {b.colour[1], words[1], 0, nullptr}};
    return VideoEmitPairs(ctx, pairs, 2);
}

ULONG VideoProgramColorKey(LayerContext* ctx, void* request) {
    const auto* q = static_cast<const VideoColourKeyRequest*>(request);
    if (!q) return kVideoRefused;
    // Four pairs are the most one request can fill: two destination keys on the primary engine and
    // two source words.
    VideoEnginePair pairs[4];
    ULONG n = 0;
    if (q->flags & kVideoKeyIsDest) {
        const ULONG key = VideoColourKeyWord(q->flags & ~3u, q->key_low, q->ten_bit != 0);
        if (q->secondary) {
            pairs[n++] = {kOvSecondaryDestKey, key, 0, nullptr};
        } else {
            pairs[n++] = {kOvDestKey, key, 0, nullptr};
            pairs[n++] = {kOvDestKey2, key, 0, nullptr};
        }
    }
    if (q->flags & kVideoKeyIsSource) {
        const ULONG form = q->flags & ~3u;
        const ULONG low = VideoColourKeyWord(form, q->key_low, q->ten_bit != 0);
        // Whatever the conversion left in the engine-select bit is cleared first, so that only
        // q->secondary decides it.
        ULONG high = VideoColourKeyWord(form, q->key_high, q->ten_bit != 0) & ~kOvKeyHighSecondary;
        if (q->secondary) high |= kOvKeyHighSecondary;
        if (q->ten_bit) high |= kOvKeyHighTenBit;
        pairs[n++] = {kOvSourceKeyLow, low, 0, nullptr};
        pairs[n++] = {kOvSourceKeyHigh, high, 0, nullptr};
    }
    // With neither key flag set nothing is emitted and the call succeeds.
    return n ? VideoEmitPairs(ctx, pairs, n) : 0;
}
