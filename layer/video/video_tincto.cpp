/*
 * Answers one request at a time, chosen by its sub-code: two queries computed from constants and
 * the configuration word, and a set and get pair that share the mode, level and colour in the
 * context's options. A set gathers its pairs into locals first and writes the options, in memory
 * and through the option writer, once all of them have passed. A get rebuilds pairs from the
 * options, one for each bit of the mode.
 */
#include "layer/video/video_tincto.h"

#include <cstring>

#include "layer/core/layer_context.h"
#include "layer/core/options.h"
#include "layer/video/video_object.h"

namespace {

// The levels each feature takes: below this.
ULONG MostLevel(ULONG feature) {
    switch (feature) {
    case 1:
    case 8: return 3;
    case 16: return 2;
    case 32: return 32;
    case 256: return 8;
    default: return 0;  // 512, 1024 and unknown features are refused
    }
}

ULONG Range(ULONG feature) {
    switch (feature) {
    case 1:
    case 8: return 2;
    case 16: return 1;
    case 32: return 31;
    case 512: return 7;
    default: return 0;
    }
}

void Store(LayerContext* ctx, const WCHAR* name, ULONG value) {
    const OptWriteRecord record = {kHostWriteOptionFlagWrite, name, &value, sizeof value};
    OptWriteValue(ctx, &record);
}

}  // namespace

ULONG VideoTinctoCommand(LayerContext* ctx, ULONG_PTR request_word, ULONG_PTR config) {
    auto* q = reinterpret_cast<VideoTinctoRequest*>(request_word);
    if (!ctx || !q) return kVideoRefused;
    switch (q->sub_code) {
    case kVideoTinctoCaps:
        if (!q->result) return kVideoRefused;
        *q->result = ((config & kVideoTinctoConfigBase) ? 0x39u : 0u) | ((config & kVideoTinctoConfigColour) ? 0x100u : 0u);
        return 0;
    case kVideoTinctoRange: {
        if (!q->result || !q->data || !q->size || *q->size < sizeof(ULONG)) return kVideoRefused;
        ULONG feature;
        std::memcpy(&feature, q->data, sizeof feature);
        *q->result = Range(feature);
        return 0;
    }
    case kVideoTinctoSet: {
        if (!ctx->options || !q->data || !q->size) return kVideoRefused;
        // The size is in bytes and a trailing part of a pair is ignored. With no whole pair the
        // loop is skipped, so mode and level are stored as 0 and the colour stays.
        const ULONG pairs = *q->size / 8;
        if (pairs > kVideoTinctoMostPairs) return 4;
        // Mode and level start from zero, so a set replaces them, while the colour survives unless
        // feature 32 is among the pairs.
        ULONG mode = 0, level = 0, colour = ctx->options->NivraDW_TinctoColor;
        for (ULONG i = 0; i < pairs; ++i) {
            ULONG p[2];
            std::memcpy(p, static_cast<const UCHAR*>(q->data) + 8 * i, sizeof p);
            // Feature 0 drops the mode and level gathered so far; a colour already taken from an
            // earlier pair stays.
            if (p[0] == 0) {
                mode = level = 0;
                continue;
            }
            // A level at or above the feature's maximum, or a feature
            // without levels: nothing is stored.
            if (p[1] >= MostLevel(p[0])) return 4;
            // Feature 32 has its own value; the others share one level and the last one wins. {1,
            // 2} then {32, 5} gives mode 33, level 2, colour 5.
            mode |= p[0];
            if (p[0] == 32) colour = p[1];
            else level = p[1];
        }
        ctx->options->NivraDW_TinctoMode = mode;
        ctx->options->NivraDW_TinctoLevel = level;
        ctx->options->NivraDW_TinctoColor = colour;
        Store(ctx, u"NivraDW_TinctoMode", mode);
        Store(ctx, u"NivraDW_TinctoLevel", level);
        Store(ctx, u"NivraDW_TinctoColor", colour);
        return 0;
    }
    case kVideoTinctoGet: {
        if (!ctx->options || !q->data || !q->size || *q->size < sizeof(ULONG)) return kVideoRefused;
        auto* out = static_cast<UCHAR*>(q->data);
        // The count takes the first ULONG, which the size check above ensures, so the subtraction
        // can't wrap: 20 bytes leave room for 2 pairs.
        const ULONG room = (*q->size - sizeof(ULONG)) / 8;
        const ULONG mode = ctx->options->NivraDW_TinctoMode;
        ULONG n = 0;
        auto put = [&](ULONG feature, ULONG value) {
            // Pairs that don't fit are dropped without an error; n counts those written.
            if (n >= room || n >= kVideoTinctoMostPairs) return;
            const ULONG p[2] = {feature, value};
            std::memcpy(out + sizeof(ULONG) + 8 * n++, p, sizeof p);
        };
        if (!mode) put(0, 0);
        for (ULONG bit = 0; bit < 32; ++bit)
            if (mode & (1u << bit))
                put(1u << bit, (1u << bit) == 32 ? ctx->options->NivraDW_TinctoColor : ctx->options->NivraDW_TinctoLevel);
        std::memcpy(out, &n, sizeof n);
        if (q->result) *q->result = n;
        return 0;
    }
    default: return kVideoRefused;
    }
}
