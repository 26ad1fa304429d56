// The video processor behind a video object: its frame counts, the length
// of the buffer records' surface arrays, and the decode-notification
// callback. Created by operation slot 4, destroyed by slot 5.
#pragma once
#include "layer/core/subobjects.h"
#include "layer/video/video_decoder.h"

// The decoder's register shadow and per-picture state.
struct VideoDecodeScratch {
    ULONG level;  // 1 motion compensation, 2 with inverse transform, 3 bitstream
    ULONG mb_across, mb_down, mb_width, mb_height, mb_count;
    ULONG structure, second_field;
    ULONG pitch;
    ULONG addresses[6];  // target, forward, backward: luma and chroma each
    ULONG target_index;
    UCHAR matrix[2][64];      // intra, non-intra as last written
    ULONG matrix_changed[2];
    UCHAR pending[2][64];     // the picture's matrices, loaded by slot 8
    ULONG pending_load[2];
    ULONG scrambler_on, scrambler_mode, scrambler_word;
    ULONG scrambler_control;
    ULONG bitstream_length;
    ULONG frame_counter, frame_index, frame_pending;
};

// The completion marker of the last begin frame and the sub-picture blend.
struct VideoFrameStatus {
    SurfaceObject* marked;  // the target holding the marker (null: none)
    uint64_t marker_offset; // bytes from the surface's CPU address
    ULONG busy_answers;     // "still drawing" answers in a row
};
struct VideoBlendState {
    ULONG control;          // kVideoBlendOn: blending
    ULONG address;
    ULONG palette[16];
};

// What slots 19 and 20 open and close, the values of slot 22 and the
// state of the decode-surface queries of slot 6.
struct VideoProcessorSurfaces {
    ULONG flags;                   // kVideoProcessorOpen, kVideoProcessorDirty (video_gen_ops.h)
    SurfaceObject* outputs[3];     // the processor's output ring
    ULONG output_count;
    ULONG output_index;
    SurfaceObject* keys[2];        // the colour-key surfaces
    SurfaceObject* extra;          // the extended block's 5:6:5 surface
    SurfaceObject* frames[3];      // per-frame surfaces of the processing pass
    SurfaceObject* reference;
    ULONG frame_number;            // frames processed for the overlay (the marker's number)
    float values[2][4];            // slot 22's two records
};
struct VideoResidualRing {
    const SurfaceObject* surface;  // the ring's surface (null: not set up)
    ULONG length, count;           // its shape when it was set up
    uint64_t stride;
    ULONG index;
    ULONG busy_retries;            // busy answers in a row of the surface queries
};

struct VdecState;  // the decode command generation's state (video_codegen.h)
struct VideoProcessor {
    uint64_t reserved;
    const VideoProcessorOps* ops;   // the decoder operations (null: no decoder programming)
    ULONG reference_frames;
    ULONG surface_slots;            // entries of every surface array of the object
    ULONG second_frames;
    void (*decode_notify)(void* user, VideoObject* device);
    void* notify_user;
    VideoDecoderConfig config;
    VideoDecodeScratch decode;
    VideoFrameStatus status;
    VideoBlendState blend;
    VdecState* codegen;
    VideoProcessorSurfaces display;
    VideoResidualRing ring;
};

constexpr ULONG kVideoReferenceFrames = 3;
constexpr ULONG kVideoSurfaceSlots = 18;

// Slot 4: the processor of the current object and its surface arrays;
// frees everything it made on failure (3).
ULONG VideoCreateProcessor(LayerContext* ctx);
// Slot 5.
ULONG VideoDestroyProcessor(LayerContext* ctx);
// Slot 25 of decode modes 0, 75 and 10-13: the MPEG-2 execution, one
// picture of macroblock control records through the decoder operations.
ULONG VideoMpeg2Execute(LayerContext* ctx, ULONG* word);
