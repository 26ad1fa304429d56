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
    SurfaceObject* intermediate;  // the whole-source copy of an engine that cannot start at an offset
    void* palette;                // the sub-picture pass's palette
};
constexpr ULONG kVideoEngineOneLess = 0x1, kVideoEngineBlitted = 0x100;
// Options: the second register bank; the engine starts at a source offset;
// the sub-picture pass; an invalid sub-picture pitch word without one.
constexpr ULONG kVideoEngineBank2 = 0x800, kVideoEngineFromOffset = 0x4000, kVideoEngineSubpicture = 0x400000,
                kVideoEngineCoefficientRule = 0x2000000;
// The layer context's flag that sends a source starting at an offset
// through the intermediate surface (on an engine without the option).
constexpr ULONG kVideoCtxWholeSource = 0x4;
// A source's descriptor flag: its decode device's sub-picture words apply.
constexpr ULONG kVideoDescSubpicture = 0x40;
// Surface blits of the blit: the intermediate onto the target, a
// sub-picture onto the target.
constexpr ULONG kVideoBltIntermediate = 0x40100, kVideoBltSubpicture = 0x20000100;
// The engine state of the current object, made on first use (null
// without memory or object).
VideoEngineState* VideoEngineOf(LayerContext* ctx);
// Frees an object's engine state with its intermediate surface and palette.
void VideoEngineRelease(LayerContext* ctx, VideoObject* video);

// A surface placed in local video memory through the surface services
// (null when it cannot be made; a created but unplaced one is freed), and
// its release (null: nothing).
SurfaceObject* VideoPlaceSurface(LayerContext* ctx, ULONG width, ULONG height, ULONG format, ULONG kind);
void VideoFreeSurface(LayerContext* ctx, SurfaceObject* surface);

// A temporary YUY2 copy of a packed 4:2:2 source in the other byte order
// (UYVY) or of an NV12 one; the source stays as it was. Null when it
// cannot be made.
SurfaceObject* VideoYuy2Copy(LayerContext* ctx, SurfaceObject* source);
// Whether a source in the other byte order must be copied for the engine.
bool VideoSwappedPacked(ULONG format);

// Reads (or with `write` writes) `size` bytes at `offset` of a surface's
// memory through the surface services' lock; false when the surface has no
// CPU view or the bytes lie outside its rows.
bool VideoSurfaceBytesAt(LayerContext* ctx, SurfaceObject* surface, uint64_t offset, void* data, ULONG size,
                         bool write);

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
    ULONG invalid_pitch;  // without coefficients: coefficient_pitch written all the same (the rule)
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
    ULONG field = 0;  // kVwControlField*: only that field's lines of the source, over its height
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
