/*
 * Translates a blit request into a VideoBltTarget and an array of VideoBltRecord, both on the
 * stack, and passes them to the generation's ProcessBlt. The device GUID and the first sample's
 * format decide how many leading samples are references; the samples after them become records.
 * The target keeps pointers into the caller's sample array, so that array must stay valid until
 * the call returns.
 */
#include "layer/video/video_process_blt.h"

#include <algorithm>
#include <cstring>

#include "layer/core/layer_context.h"
#include "layer/video/video_object.h"

namespace {

// Layer formats of the fill colour.
constexpr ULONG kFormatR5G6B5 = 0x1018, kFormatX1R5G5B5 = 0x101A, kFormatYuy2 = 0x1023, kFormatA8R8G8B8 = 0x2030,
                kFormatX8R8G8B8 = 0x2031;

// Clamping comes before the cast because converting a negative double to an unsigned type is
// undefined; fractions are cut off.
ULONG Channel(double v) { return static_cast<ULONG>(std::clamp(v, 0.0, 255.0)); }

// Rectangles that do not overlap give zero width or height, never a reversed rectangle.
VideoRect Intersect(const VideoRect& a, const VideoRect& b) {
    VideoRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    return r;
}

bool IsInterleaved(ULONG format) { return format == kVideoSampleEvenFirst || format == kVideoSampleOddFirst; }

// Field-order bits of a reference sample: its format, and whether it is
// the blit's current surface (the first sample's) or a neighbour.
ULONG FieldBits(const VideoBltSample& s, const SurfaceObject* current, ULONG* flags) {
    // For interleaved samples a neighbour adds 0x20 to the order bit, as in 0x8 and 0x28. Single
    // fields also set a flag for their parity, and progressive samples add nothing.
    const bool same = s.surface == current;
    switch (s.sample_format) {
    case kVideoSampleEvenFirst: return same ? 0x8 : 0x28;
    case kVideoSampleOddFirst: return same ? 0x10 : 0x30;
    case kVideoSampleEvenField: *flags |= kVideoBltFlagEvenField; return 0x8;
    case kVideoSampleOddField: *flags |= kVideoBltFlagOddField; return 0x10;
    default: return 0;
    }
}

}  // namespace

ULONG VideoBltBackground(ULONG format, UCHAR cr, UCHAR cb, UCHAR y) {
    // Video range maps to full range: Y 16 with both chroma values at 128 gives 0, 0, 0, and Y 235
    // gives 255 in each channel.
    const ULONG r = Channel(1.16439 * y + 1.59603 * cr - 222.920745);
    const ULONG g = Channel(1.16439 * y - 0.391758 * cb - 0.812966 * cr + 135.57381);
    const ULONG b = Channel(1.16439 * y + 2.01722 * cb - 276.8331);
    switch (format) {
    case kFormatR5G6B5: return (r >> 3) << 11 | (g & 0xFC) << 3 | b >> 3;
    case kFormatX1R5G5B5: return (r >> 3) << 10 | (g & 0xF8) << 2 | b >> 3;
    // This format takes the YCbCr bytes directly, with Y repeated for both pixels: Y 16 and chroma
    // 128 give 0x80108010.
    case kFormatYuy2: return ULONG{y} | ULONG{cb} << 8 | ULONG{y} << 16 | ULONG{cr} << 24;
    case kFormatA8R8G8B8:
    case kFormatX8R8G8B8: return r << 16 | g << 8 | b;
    default: return 0;
    }
}

ULONG VideoProcessBlt(LayerContext* ctx, const VideoBltRequest* q) {
    VideoObject* v = ctx ? ctx->video : nullptr;
    if (!v || !q || !q->target || !q->samples || !q->sample_count || q->sample_count > kVideoBltMostSamples ||
        !q->device_guid)
        return kVideoRefused;
    VideoBltTarget t = {};
    t.target = q->target;
    t.target_rect = q->target_rect;
    t.fill_rect = q->target_rect;
    if (q->has_background) {
        t.has_fill = 1;
        t.fill_colour = VideoBltBackground(q->target->format, q->background_cr, q->background_cb, q->background_y);
    }

    // The mode word: the progressive device blits its first sample; the bob
    // device references one sample, or three (the previous, current and
    // next) for interleaved fields.
    t.mode = kVideoBltModeBase;
    t.references = 1;
    const VideoBltSample& first = q->samples[0];
    if (std::memcmp(q->device_guid, kVideoBobDevice, 16) == 0) {
        t.mode = kVideoBltModeBase | kVideoBltModeReferences;
        if (IsInterleaved(first.sample_format)) t.references = 3;
        // Tested before the loop below, which would otherwise read past the caller's samples.
        if (q->sample_count < t.references) return kVideoBltTooFewSamples;
    } else if (std::memcmp(q->device_guid, kVideoProgressiveDevice, 16) != 0) {
        return kVideoRefused;
    }
    // The bits of all references are combined. Three even-first samples on different surfaces give
    // 0x8 and twice 0x28, so the mode becomes 0x40128.
    for (ULONG i = 0; i < t.references; ++i) {
        t.reference[i] = &q->samples[i];
        t.mode |= FieldBits(q->samples[i], first.surface, &t.flags);
    }
    if (first.sample_format == kVideoSampleProgressive && q->sample_count == 1 && first.surface &&
        first.surface->format != kFormatYuy2)
        t.flags |= kVideoBltFlagConvert;
    // The fill is limited to the last reference's destination, which is the third sample's when
    // there are three.
    t.fill_rect = Intersect(q->target_rect, t.reference[t.references - 1]->dest);

    // A record for each sample after the references.
    t.record_count = q->sample_count - t.references;
    VideoBltRecord records[kVideoBltMostSamples] = {};
    for (ULONG i = 0; i < t.record_count; ++i) {
        const VideoBltSample& s = q->samples[t.references + i];
        VideoBltRecord& r = records[i];
        // Opacity becomes a fraction of 256: 0.5 gives 128 and 1.0 gives 256.
        r.alpha256 = static_cast<LONG>(s.planar_alpha * 256.0f);
        r.background = t.fill_colour;
        r.target = q->target;
        r.target_rect = q->target_rect;
        r.source = s.source;
        r.dest = s.dest;
        r.surface = s.surface;
    }
    // With no samples beyond the references the slot gets a null pointer instead of an empty
    // array; its result is returned unchanged.
    return v->row->ProcessBlt(ctx, &t, t.record_count ? records : nullptr);
}
