// The generation's video operations beside the blit and the overlay
// engine: the decode-surface status query (slot 6), the video processor's
// opening and closing with its output and colour-key surfaces (slots 19
// and 20) and its value records (slot 22).
#pragma once
#include "layer/core/subobjects.h"
#include "layer/video/video_proc_ops.h"

// Slot 6: {flags, surface, busy out, address out}; the residual ring's
// shape comes with the query of a residual surface.
struct VideoDecodeSurfaceQuery {
    ULONG flags;             // the lock flags of the surface
    SurfaceObject* surface;
    ULONG* busy;             // 1 while the surface cannot be handed out
    UCHAR** address;         // residual surfaces: the next ring entry
    ULONG ring_length;       // entries of the residual ring
    ULONG count;             // buffers an entry holds
    ULONG pending;           // entries the engine has not consumed (a signed byte)
};
constexpr ULONG kVideoQueryLockAsync = 0x4000, kVideoQueryLockVideo = 0x10000000, kVideoQueryLockNoWait = 0x2000;
constexpr ULONG kVideoStillBusy = 8;
constexpr ULONG kVideoMostBusyRetries = 10;  // the tenth busy answer in a row waits for the engine
// 0, 8 while busy (*busy 1), 2 for a query without surface or out words,
// or a residual ring of length 0 or whose entries do not fit in the
// surface.
ULONG VideoQueryDecodeSurface(LayerContext* ctx, void* request);

// Slot 19: {create flag, width, height, format, colour-key surfaces}.
struct VideoOpenProcessorRequest {
    ULONG create;
    ULONG width, height;
    ULONG format;        // the video's layer format
    ULONG key_surfaces;  // nonzero: the two colour-key surfaces too
};
// The configuration bits slot 19 sets and reads.
constexpr ULONG kVideoConfigAPrimary = 0x1, kVideoConfigASecondary = 0x2, kVideoConfigAOwnOutputs = 0x200,
                kVideoConfigASecondValues = 0x80000000;
constexpr ULONG kVideoConfigBExtended = 0x2000;
constexpr ULONG kVideoConfigCCsc1 = 0x8, kVideoConfigCCsc2 = 0x10, kVideoConfigCCsc4 = 0x20,
                kVideoConfigCVerify = 0x80000000;
constexpr ULONG kVideoConfigDSecondEngine = 0x20;
constexpr ULONG kVideoProcessorOpen = 0x4001, kVideoProcessorDirty = 0x2;
constexpr ULONG kVideoProcessorOutputs = 3;
constexpr ULONG kVideoOutputKind = 0x8010;  // placement flags of the processor's surfaces
// 0, or 4 when a surface cannot be made (those made before it freed).
ULONG VideoOpenProcessor(LayerContext* ctx, const void* request);
// Slot 20: frees every surface of the processor; clears its open flags and
// the parameters-dirty bit. 0.
ULONG VideoCloseProcessor(LayerContext* ctx, const void* request);

// Slot 22 (`values` a VideoProcessorValues*, second argument unused):
// stored into the processor's record (the second one with config A bit 31)
// for its next register block; 0, or 2 without values or processor.
struct VideoProcessorValues {
    float value[4];  // the gamma of red, green and blue, and the fourth of the block (1.0 neutral)
};
ULONG_PTR VideoSetProcessorValues(LayerContext* ctx, ULONG_PTR values, ULONG_PTR unused);

// Slot 13: the overlay's frame processed by the video processor into the
// next surface of its output ring. With a null request the overlay state
// of the current object gives the surface and rectangles and receives the
// processed frame as its shown surface and source rectangle.
struct VideoProcessFrameRequest {
    SurfaceObject* source;
    VideoRect source_rect;      // the overlay's source rectangle
    VideoRect dest_rect;        // its window on the output
    ULONG mode_width, mode_height;  // the output's mode, scaled by its panel ratio (0: no clip)
    ULONG field;                // kOverlayFieldEven or kOverlayFieldOdd: one field shown, de-interlaced
    SurfaceObject* shown;       // out: the processed frame (null: the source is shown as it is)
    VideoRect shown_rect;       // out: its rectangle in that surface
};
// With config C bit 31 a marker and the frame number go into the output's
// last processed row first; the ring advances onto the output only when the
// engine wrote over them, else the previous output stays shown.
constexpr uint64_t kVideoFrameMarker = 0xFF00FF00FF00FF00ull;
// 0 (also without processor outputs: nothing to do), 2 for a request the
// engine cannot take, 4 when a temporary copy cannot be made.
ULONG VideoProcessToOverlay(LayerContext* ctx, void* request);
