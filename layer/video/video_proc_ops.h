// The video processor's operations beside the decoder programming: the
// parameter queries of slot 23, the completion marker of begin frame (32)
// and the status query (27), the sub-picture blend (28), the scrambler
// setting (29) and the stretch copy (37).
#pragma once
#include "layer/core/subobjects.h"

// Parameter ids slot 23 answers (the output each writes).
constexpr ULONG kVideoParamSubpicture = 3;   // ULONG: 1 "AI44", 3 "AYUV"
constexpr ULONG kVideoParamBlendCaps = 4;    // ULONG[5]
constexpr ULONG kVideoParamProcessors = 5;   // VideoProcessorList
constexpr ULONG kVideoParamProcessorCaps = 6;  // VideoProcessorCaps; input: the device GUID
constexpr ULONG kVideoParamLevel = 9;        // ULONG: 1 to 3
constexpr ULONG kVideoParamAllBits = 14, kVideoParamOne = 16, kVideoParamOptions = 19, kVideoParamPair = 20,
                kVideoParamOutputs = 26;

// Parameter 19 answers ULONG[4]: 1 when the processor opens with the
// video-process devices, then the width, height and layer format of its
// outputs (the words of slot 19's request).

struct VideoProcessorList {
    const void* guids[2];  // progressive, bob (16 bytes each)
    ULONG record_size;
};
struct VideoProcessorCaps {
    ULONG input_fourcc;
    ULONG record_size;
    ULONG references;
    ULONG operations;
};

// The GUIDs of the two video-process devices.
extern const UCHAR kVideoProgressiveDevice[16];
extern const UCHAR kVideoBobDevice[16];

ULONG VideoProcGetParam(LayerContext* ctx, VideoParamRecord* request);

// Slot 29: `word`'s low three bits select the scrambler mode (0: off), its
// bits 4-31 are the scrambler word; *flags loses 0x300 and gains 0x800.
ULONG VideoProcSetScrambler(LayerContext* ctx, ULONG_PTR word, ULONG_PTR flags);

// Slot 32: counts the frame; with capability word C bit 0x20000 plants the
// completion marker at the start of the target's last row.
ULONG VideoProcBeginFrame(LayerContext* ctx, VideoFrameRequest* request);
// Slot 27: (surface, ULONG* status) — kVideoStatus* into *status.
constexpr ULONG kVideoStatusDone = 0, kVideoStatusDrawing = 1, kVideoStatusTimedOut = 2;
constexpr ULONG kVideoStatusMostBusy = 1000;  // busy answers in a row before a timeout
ULONG VideoProcQueryStatus(LayerContext* ctx, ULONG_PTR surface, ULONG_PTR status);
constexpr UCHAR kVideoCompletionMarker[10] = {0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF};

// Slot 28: the sub-picture blend.
struct VideoRect {
    LONG left, top, right, bottom;
};
struct VideoBlendRequest {
    ULONG kind;    // 1 blend onto the target, 2 set the sub-picture
    ULONG enable;
    SurfaceObject* subpicture;
    SurfaceObject* target;
    VideoRect source, dest;
    const ULONG* palette;  // 16 colours 0x00RRGGBB, or null
};
constexpr ULONG kVideoBlendOn = 0x10000;
ULONG VideoProcAlphaBlend(LayerContext* ctx, const void* request);
// Writes the blend control word with blending off when it was on (destroy).
void VideoProcStopBlend(LayerContext* ctx);
