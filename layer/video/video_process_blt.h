// The layer's video-process blit: the request of a video-process device's
// blit turned into the target descriptor and sample records that the
// generation's slot 30 renders (background colour in the target's format,
// the mode word of the device and sample formats, the fill rectangle).
#pragma once
#include "layer/core/subobjects.h"
#include "layer/video/video_proc_ops.h"

// Sample formats of the runtime's extended format (its low byte).
constexpr ULONG kVideoSampleProgressive = 2, kVideoSampleEvenFirst = 3, kVideoSampleOddFirst = 4,
                kVideoSampleEvenField = 5, kVideoSampleOddField = 6;

struct VideoBltSample {
    SurfaceObject* surface;
    ULONG sample_format;
    VideoRect source, dest;
    float planar_alpha;  // 0..1
};
struct VideoBltRequest {
    SurfaceObject* target;
    VideoRect target_rect;
    ULONG has_background;
    UCHAR background_cr, background_cb, background_y;
    const UCHAR* device_guid;  // 16 bytes: the progressive or the bob device
    ULONG sample_count;
    const VideoBltSample* samples;
};

// What slot 30 receives: the target with its fill, the mode word and flags,
// the reference samples, and one record for every sample after them.
constexpr ULONG kVideoBltMostReferences = 3;
struct VideoBltTarget {
    SurfaceObject* target;
    VideoRect target_rect;
    ULONG has_fill;
    ULONG fill_colour;  // in the target's pixel format
    VideoRect fill_rect;
    ULONG mode;
    ULONG flags;
    ULONG references;
    const VideoBltSample* reference[kVideoBltMostReferences];
    ULONG record_count;
};
constexpr ULONG kVideoBltModeBase = 0x100, kVideoBltModeReferences = 0x40000;
constexpr ULONG kVideoBltFlagEvenField = 0x800, kVideoBltFlagOddField = 0x1000, kVideoBltFlagConvert = 0x2000;

// One sample record: 96 bytes in both bitnesses.
struct VideoBltRecord {
    LONG alpha256;
    ULONG background;
    union {
        SurfaceObject* target;
        uint64_t target_word;
    };
    VideoRect target_rect, source, dest;
    union {
        SurfaceObject* surface;
        uint64_t surface_word;
    };
    ULONG reserved[6];
};
static_assert(sizeof(VideoBltRecord) == 96);

constexpr ULONG kVideoBltTooFewSamples = 5;
constexpr ULONG kVideoBltMostSamples = 32;  // a reference and the runtime's sub-streams, with room
// 0, the slot's failure, 2 for a request without target, device or samples
// (or with more than kVideoBltMostSamples), or 5
// when a three-reference blit has fewer than three samples.
ULONG VideoProcessBlt(LayerContext* ctx, const VideoBltRequest* request);
// The background (8-bit Cr, Cb, Y) in layer format `format` (0 for formats
// without a fill form).
ULONG VideoBltBackground(ULONG format, UCHAR cr, UCHAR cb, UCHAR y);
