// The video processor behind a video object: its frame counts, the length
// of the buffer records' surface arrays, and the decode-notification
// callback. Created by operation slot 4, destroyed by slot 5.
#pragma once
#include "layer/core/subobjects.h"

struct VideoProcessorOps;
struct VideoProcessor {
    uint64_t reserved;
    const VideoProcessorOps* ops;   // the decoder operations (null: no decoder programming)
    ULONG reference_frames;
    ULONG surface_slots;            // entries of every surface array of the object
    ULONG second_frames;
    void (*decode_notify)(void* user, VideoObject* device);
    void* notify_user;
};

constexpr ULONG kVideoReferenceFrames = 3;
constexpr ULONG kVideoSurfaceSlots = 18;

// Slot 4: the processor of the current object and its surface arrays;
// frees everything it made on failure (3).
ULONG VideoCreateProcessor(LayerContext* ctx);
// Slot 5.
ULONG VideoDestroyProcessor(LayerContext* ctx);
// Slot 25 of decode modes 0, 75 and 10-13: the MPEG-2 execution. Fails
// (4): the decoder operations that program a picture are not built.
ULONG VideoMpeg2Execute(LayerContext* ctx, ULONG* word);
