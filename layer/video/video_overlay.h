// The overlay: one video surface shown in a window of the desktop on the
// display outputs that carry it, by the primary overlay engine and, for a
// second output, the secondary one. Its state hangs off the context's own
// video object; create, update, flip, move, key changes, refresh after an
// unlock and destroy drive the generation's overlay slots (8 output
// choice, 9 program, 10 off, 11 flip, 12 colour key, 13 the video
// processor, 14 output rectangles, 15 and 16 parameters, 17 colour
// controls, 18 output query, 22 processor values) through that object's row.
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
// Formats whose video flags an unlock clears: the private video format
// and NV12.
constexpr ULONG kOverlayFormatPrivate = 0x102B, kOverlayFormatNv12 = 0x80B;
// Description flag 0x1: the video processor shows the video (the engines stay off).
constexpr ULONG kOverlayFlagProcessor = 0x1;
// Video flags of a surface: field content (bit 0), half-width content (bit 1).
constexpr ULONG kVideoFlagField = 0x1, kVideoFlagHalfWidth = 0x2;
// Flip flags: 2 the even field, 4 the odd one; the state's field bits.
constexpr ULONG kOverlayFlipEven = 0x2, kOverlayFlipOdd = 0x4;
constexpr ULONG kOverlayFieldEven = 0x10, kOverlayFieldOdd = 0x20;

// Mirror flags of the description's flags word (the front end's).
constexpr ULONG kOverlayMirrorUpDown = 0x4, kOverlayMirrorLeftRight = 0x8;

// The display outputs: each display controller's devices (the hardware
// state's device bits: 0x01 CRT, 0x02 panel, 0x04 TV, 0x08 HDTV, 0x20
// digital), its mode size (0 when unknown) and whether dual view is on.
struct VideoDisplayOutputs {
    ULONG devices[2];
    ULONG width[2], height[2];
    ULONG dual_view;
};
constexpr ULONG kOverlayOutputs = 2;
constexpr ULONG kOverlayRingSurfaces = 4;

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
    // The outputs and which carry the overlay (bit i: output i), the
    // device bit chosen, and the shadows of the engines' control words.
    VideoDisplayOutputs outputs;
    ULONG carriers;
    ULONG device;
    ULONG control[kOverlayOutputs];  // 0x230 (bit 31: output 1), 0x2A0
    ULONG scaler_flags;              // 8: exactly one output width a power of two below 4096
    bool params_ready;               // slot 15 ran since the last reset
    // Per output: the rectangles in the output's space.
    OverlayRect out_source[kOverlayOutputs], out_dest[kOverlayOutputs];
    ULONG rotation;  // of the processed surface: 3 turned round, 16 and 19 a quarter turn
    // Panel option: show through a copy of the output's size in the ring.
    ULONG panel;
    SurfaceObject* ring[kOverlayRingSurfaces];
    ULONG ring_shown;  // bit i: output i shows the ring's first surface
    ULONG gamma[3];    // red, green, blue in hundredths (100: 1.0)
};

// The overlay state of the context (null when none was ever created).
VideoOverlayState* VideoOverlayOf(LayerContext* ctx);
// Frees the state of an object (its destruction).
void VideoOverlayRelease(VideoObject* video);

// Copies the description; for packed 4:2:2 an odd left or right source
// edge is moved one down. 0, or 2 for a request without a surface or with
// empty rectangles.
ULONG VideoAlignOverlayRect(LayerContext* ctx, const OverlayDescription* desc);
// The current description (flags, keys, rectangles, surface) and whether
// the overlay is shared between the views of a dual-view adapter (may be
// null). 0, or 2 without an overlay.
ULONG VideoGetOverlayInfo(LayerContext* ctx, OverlayDescription* out, ULONG* shared);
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

// Moves the window to (left, top), keeping its size, and shows it again.
ULONG VideoSetOverlayPosition(LayerContext* ctx, LONG left, LONG top);
// After an application's unlock of `surface`: its video flags renewed and,
// when the overlay shows it, shown again as by a flip. 0, or 4.
ULONG VideoRefreshOverlaySurface(LayerContext* ctx, SurfaceObject* surface);
// Shows the overlay through the ring of four surfaces of output `output`'s
// size (kinds kOverlayShow*): 0, 2 for a refused request, 4 when a ring
// surface cannot be made (the ring is freed).
constexpr ULONG kOverlayShowHide = 0, kOverlayShowConvert = 1, kOverlayShow = 2;
ULONG VideoShowOverlaySurface(LayerContext* ctx, ULONG output, ULONG kind);

// The output-space rectangle of `r` on an output of `width` x `height`
// for a processed surface's rotation (3: both axes mirrored; 16 and 19:
// axes swapped, one mirrored; others: unchanged).
OverlayRect VideoRotateOverlayRect(const OverlayRect& r, ULONG width, ULONG height, ULONG rotation);
// The outputs that carry the overlay (bit i: output i) for the devices of
// the two outputs and a wanted device mask: the outputs whose devices meet
// it; when the driver chooses and none does, the first by the priority
// 0x02, 0x20, 0x08, 0x04, 0x01; else the first output with a device (with
// none, output 0). `found` (may be null) gets the device bit.
ULONG VideoOverlayCarriers(const ULONG devices[2], ULONG wanted, bool choose, ULONG* found);
// The outputs as the kernel-mode driver reports them; false when it
// cannot be asked (the outputs then read as without devices).
bool VideoReadDisplayOutputs(LayerContext* ctx, VideoDisplayOutputs* out);

// The generation slots behind it.
// Slot 9: {surface, pitch, source, dest, engine, mode bits} into the
// engine's window, start and control words (0 primary, 1 secondary).
struct OverlayProgramRequest {
    SurfaceObject* surface;
    ULONG pitch;
    OverlayRect source, dest;
    ULONG engine;
    ULONG control;  // kOvControlOutput1, mirror and field bits of the control word
};
ULONG VideoProgramOverlay(LayerContext* ctx, void* request);
// Slot 10: {engine mask: bit 0 primary, bit 1 secondary} or null for both;
// the engines turned off.
ULONG VideoOverlayOff(LayerContext* ctx, void* request);
// Slot 11: the start and control words of a new surface (same request as slot 9).
ULONG VideoFlipOverlaySurface(LayerContext* ctx, void* request);
// Slot 8: {unit, device mask (0: the driver chooses), carriers out}.
struct OverlaySelectRequest {
    ULONG unit;
    ULONG mask;
    ULONG carriers;
};
ULONG VideoSelectOverlayOutput(LayerContext* ctx, void* request);
// Slot 14: {output index}: the output rectangles of that output.
// Slot 15: {output index}: the engine chosen, the colour controls programmed.
// Slot 16: none: the parameters reset.
struct OverlayOutputRequest {
    ULONG output;
};
ULONG VideoAdjustOverlayRect(LayerContext* ctx, void* request);
ULONG VideoInitOverlayParams(LayerContext* ctx, void* request);
ULONG VideoResetOverlayParams(LayerContext* ctx, void* request);
// Slot 18: query 1 (does output `overlay` carry the overlay) and query 2
// (does it show the ring's copy); the answer in `active`.
constexpr ULONG kOverlayQueryCarries = 1, kOverlayQueryRing = 2;
ULONG VideoQueryOverlayOutput(LayerContext* ctx, VideoOverlayQuery* query);
// The engine of output `output` (0 primary, 1 secondary): the secondary
// serves output 1 when both outputs carry the overlay or in dual view.
ULONG VideoOverlayEngine(const VideoOverlayState* s, ULONG output);
// The calls of the video services' DeviceCall that the overlay answers
// (the refresh after an unlock); 0 for the rest.
int32_t VideoOverlayDeviceCall(LayerContext* ctx, ULONG call, const void* args);
