// The video conversions and passes the CPU runs over mapped surfaces:
// planar 4:2:0 to packed 4:2:2, packed 4:2:2 to RGB, the ProcAmp pass of a
// blit through a temporary surface, and the bob and field interpolation
// with the palettised sub-picture blend of the software blit.
#pragma once
#include "layer/core/subobjects.h"
#include "layer/video/video_engine_math.h"
#include "layer/video/video_proc_ops.h"

// A view of pixel rows: `width` pixels of `height` rows at `pitch` bytes.
struct VideoPlane {
    UCHAR* data;
    ULONG pitch;
    ULONG width;
    ULONG height;
};
// The plane of a mapped surface (null data when it has none, or when its
// rows do not fit their pitch at `bytes` a pixel).
VideoPlane VideoSurfacePlane(const SurfaceObject* surface, ULONG bytes);

// NV12 (luma rows, then interleaved Cb Cr rows at the same pitch) to
// YUY2: each output row takes its luma row and chroma row y / 2. `chroma`
// points at the first chroma row. False when a plane is too small.
bool VideoNv12ToYuy2(const UCHAR* luma, const UCHAR* chroma, ULONG source_pitch, const VideoPlane& dest);
// The surface form: the NV12 surface's chroma rows lie behind its aligned
// luma rows. Both mapped, the destination YUY2.
bool VideoConvertNv12ToYuy2(const SurfaceObject* source, SurfaceObject* dest);

// YUY2 to R5G6B5 (layer format 0x1018) or B, G, R, A bytes (0x2030,
// 0x2031; alpha 0xFF), by Y' = 1.164 (Y - 16), R = Y' + 1.793 (V - 128),
// G = Y' - 0.534 (V - 128) - 0.213 (U - 128), B = Y' + 2.115 (U - 128).
bool VideoYuy2ToRgb(const VideoPlane& source, const VideoPlane& dest, ULONG dest_format);
bool VideoConvertYuy2ToRgb(const SurfaceObject* source, SurfaceObject* dest);

// The ranges the ProcAmp values may take (brightness -100..100, contrast
// and saturation 0..10, hue -180..180).
bool VideoProcAmpInRange(const VideoProcAmp& amp);
// The ProcAmp pass over rectangle `rect` of a YUY2 plane (hue in degrees;
// the rectangle is clipped to the plane, its left edge to an even pixel).
void VideoCpuProcAmp(const VideoPlane& plane, const VideoRect& rect, const VideoProcAmp& amp);

// The software blit of one field (YUY2 planes).
constexpr ULONG kVideoFieldTop = 0x100, kVideoFieldBottom = 0x10;
struct VideoSubpicture {
    ULONG palette[16];   // byte 2 Y, byte 1 U, byte 0 V; byte 3 the entry's kind (1 active)
    const UCHAR* data;   // one byte a pixel: index in bits 0-3, alpha in bits 4-7
    ULONG pitch;
    VideoRect source, dest;
};
struct VideoCpuBltRequest {
    VideoPlane source, dest;
    ULONG has_fill;
    ULONG fill_word;  // two YUY2 pixels
    VideoRect fill_rect;
    ULONG field_flags;  // kVideoFieldTop: keep the top field's lines (else the bottom field's)
    ULONG* palette_words;  // 16 command words the sub-picture palette loads into (may be null)
};
// Fill, 2x enlargement (when the destination is twice the source both
// ways), field interpolation into the destination, then the sub-picture
// blend. 0, or kVideoRefused for planes that do not fit.
ULONG VideoCpuBobBlit(LayerContext* ctx, const VideoCpuBltRequest* request, const VideoSubpicture* list, ULONG count);
// The missing field's lines of a plane interpolated in place (flags: top
// or bottom field kept).
ULONG VideoCpuFieldInterpolate(const VideoPlane& plane, ULONG flags);
// Loads the palette of the first sub-picture with an active entry into the
// request's palette words: 1 (loaded or nothing to load), kVideoRefused
// for a list without data.
constexpr ULONG kVideoSubpictureLoaded = 1;
ULONG VideoSubpictureLoad(LayerContext* ctx, const VideoCpuBltRequest* request, const VideoSubpicture* list,
                          ULONG count);
// Interpolates the destination in place and loads the sub-picture: 0, or 3.
ULONG VideoCpuFieldBlit(LayerContext* ctx, const VideoCpuBltRequest* request, const VideoSubpicture* list,
                        ULONG count);
// Blends sub-pictures onto a YUY2 plane.
void VideoSubpictureBlend(const VideoPlane& dest, const VideoSubpicture* list, ULONG count);
