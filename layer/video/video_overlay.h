// The overlay: one video surface shown in a window of the desktop by the
// primary overlay engine. Its state hangs off the context's own video
// object; create, update, flip, key changes and destroy drive the
// generation's overlay slots (9 program, 10 off, 11 flip, 12 colour key,
// 17 colour controls) through that object's row.
#pragma once
#include "layer/core/subobjects.h"
#include "layer/video/video_engine_math.h"

// A rectangle of the overlay: left, top, right, bottom.
struct OverlayRect {
    LONG left, top, right, bottom;
};

// What the Direct3D front end hands the layer for a create or update.
struct OverlayDescription {
    ULONG key_kind;  // kVideoKeyIs* | the key form (video_engine_math.h)
    ULONG key_low, key_high;
    OverlayRect source, dest;
    ULONG flags;
    SurfaceObject* surface;
    ULONG pitch;   // bytes per line of the surface
    ULONG format;  // layer format of the surface
};

// Packed 4:2:2 (its source edges are kept even).
constexpr ULONG kOverlayFormatPacked422 = 0x1023;  // the layer format of YUY2
// Flip flags: 2 the even field, 4 the odd one; the state's field bits.
constexpr ULONG kOverlayFlipEven = 0x2, kOverlayFlipOdd = 0x4;
constexpr ULONG kOverlayFieldEven = 0x10, kOverlayFieldOdd = 0x20;

struct VideoOverlayState {
    OverlayDescription desc;      // the current request
    OverlayRect shown_source, shown_dest;
    SurfaceObject* shown_surface;
    ULONG field;                  // kOverlayField*
    bool shown;
    // The unit's record: colour controls, use count, owner and format.
    VideoColourControls controls;
    ULONG uses;
    bool active;
    SurfaceObject* owner;
    ULONG owner_format;
};

// The overlay state of the context (null when none was ever created).
VideoOverlayState* VideoOverlayOf(LayerContext* ctx);
// Frees the state of an object (its destruction).
void VideoOverlayRelease(VideoObject* video);

// Copies the description; for packed 4:2:2 an odd left or right source
// edge is moved one down. 0, or 2 for a request without a surface or with
// empty rectangles.
ULONG VideoAlignOverlayRect(LayerContext* ctx, const OverlayDescription* desc);
// The unit's colour controls set to their defaults and programmed; one more
// use of the overlay, marked active with the surface's owner and format.
ULONG VideoInitOverlayColorControls(LayerContext* ctx);
// Shows the current description on the overlay engine and flushes.
ULONG VideoUpdateOverlay(LayerContext* ctx);
// Shows `surface` (pitch in bytes) in the current window; flags kOverlayFlip*.
ULONG VideoFlipOverlay(LayerContext* ctx, SurfaceObject* surface, ULONG pitch, ULONG flags);
// Stores and programs the colour keys.
ULONG VideoSetOverlayParams(LayerContext* ctx, ULONG key_kind, ULONG key_low, ULONG key_high);
// Colour controls of the unit: read, or stored and programmed.
ULONG VideoGetOverlayColorControls(LayerContext* ctx, VideoColourControls* out);
ULONG VideoSetOverlayColorControls(LayerContext* ctx, const VideoColourControls& controls);
// One use fewer; at zero the engine is turned off and the state cleared.
ULONG VideoDestroyOverlay(LayerContext* ctx);

// The generation slots behind it (primary engine, no video processor).
// Slot 9: {surface, pitch, source, dest} into the window and start words.
struct OverlayProgramRequest {
    SurfaceObject* surface;
    ULONG pitch;
    OverlayRect source, dest;
};
ULONG VideoProgramOverlay(LayerContext* ctx, void* request);
// Slot 10: turns the engine off.
ULONG VideoOverlayOff(LayerContext* ctx, void* request);
// Slot 11: the start word of a new surface (same request as slot 9).
ULONG VideoFlipOverlaySurface(LayerContext* ctx, void* request);
