// The generation's video-process blit on the video engine (slot 30), the
// finishing pass of a blit through a temporary YUY2 surface (slot 31), the
// engine's scaled copy of one surface into another (the stretch copy of
// slot 37 and the present conversion), and the engine state each video
// object keeps for them.
#pragma once
#include "layer/core/subobjects.h"
#include "layer/video/video_engine_math.h"
#include "layer/video/video_process_blt.h"

// The engine state of a video object.
struct VideoEngineState {
    ULONG flags;        // kVideoScale* of the last computation, kVideoEngineOneLess, kVideoEngineBlitted
    ULONG options;      // kVideoEngine* options
    ULONG frame_index;  // 0..7, advanced by every blit
};
constexpr ULONG kVideoEngineOneLess = 0x1, kVideoEngineBlitted = 0x100;
// Options: the second register bank; the sub-picture pass.
constexpr ULONG kVideoEngineBank2 = 0x800, kVideoEngineSubpicture = 0x400000;
// The engine state of the current object, made on first use (null
// without memory or object).
VideoEngineState* VideoEngineOf(LayerContext* ctx);
// Frees an object's engine state.
void VideoEngineRelease(VideoObject* video);

// One write of a blit packet; `patch` the patch form of an address word
// (0 for a plain value).
struct VideoEnginePair {
    ULONG reg, value, patch;
    SurfaceObject* surface;  // the surface an address word names
};
constexpr ULONG kVideoPatchSource = 11, kVideoPatchDest = 12;
// What a blit programs, as the words slot 30 composes.
struct VideoEngineProgram {
    ULONG bank2;
    ULONG has_coefficients;
    ULONG coefficient[16], coefficient_pitch, coefficient_offset;
    SurfaceObject* reference;
    ULONG reference_pitch, reference_luma, reference_chroma;
    SurfaceObject* source;
    ULONG origin, luma, chroma, source_format, source_size, control2, scaling;
    SurfaceObject* dest;
    ULONG dest_pitch, source_pitch, dest_offset, control;
};
constexpr ULONG kVideoEngineMostPairs = 48;
// Emits writes in one packet of the video window (the base flag set),
// each address word with its allocation reference. 0 or failure.
ULONG VideoEmitPairs(LayerContext* ctx, const VideoEnginePair* pairs, ULONG count);
// The packet's writes in the engine's order; their count.
ULONG VideoEngineBltPairs(const VideoEngineProgram& program, VideoEnginePair out[kVideoEngineMostPairs]);

// Slot 30: (VideoBltTarget*, VideoBltRecord* or null). 0, 2 for a request
// the engine cannot take (rectangles, formats), 4 when a temporary
// surface cannot be made.
ULONG VideoEngineProcessBlt(LayerContext* ctx, const void* target, const void* records);

// Slot 31.
struct VideoFinishRequest {
    SurfaceObject* temporary;
    SurfaceObject* target;
    VideoRect source, dest;
    VideoProcAmp amp;
};
// 0, 2 for ProcAmp values out of range (nothing touched), 5 when the copy
// fails.
ULONG VideoEngineFinishBlt(LayerContext* ctx, const void* request);

// The scaled copy (slot 37): source YUY2 or NV12 into YUY2, R5G6B5 or
// X8R8G8B8/A8R8G8B8 with the default colour words. 0, or 2.
struct VideoScaleRequest {
    SurfaceObject* source;
    SurfaceObject* dest;
    VideoRect source_rect, dest_rect;
};
ULONG VideoProgramScaleBlt(LayerContext* ctx, const VideoScaleRequest* request);
ULONG VideoEngineStretchBlt(LayerContext* ctx, const void* request);

// Whether a layer format is one of the video formats a present converts.
bool VideoNeedsPresentConversion(ULONG format);
// The present conversion: a YUY2 or NV12 surface is copied by the engine
// into an X8R8G8B8 shadow of its size (kept in the surface's child slot,
// remade when its size changes) returned through *out; other surfaces
// stay. 0, or 4 when no shadow can be made.
ULONG VideoConvertForPresent(LayerContext* ctx, SurfaceObject* surface, SurfaceObject** out);
