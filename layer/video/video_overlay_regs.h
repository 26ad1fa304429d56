// The overlay engines' colour registers: the colour controls (slot 17)
// and the colour keys (slot 12), each one packet of the video window.
#pragma once
#include "layer/core/subobjects.h"
#include "layer/video/video_engine_math.h"

struct VideoColourControlRequest {
    ULONG unit;
    VideoColourControls controls;
    ULONG secondary;  // the secondary engine's pair 0x2C4/0x2C8
};
// Slot 17: the two colour words into 0x284/0x288 (or 0x2C4/0x2C8).
ULONG VideoProgramColorControls(LayerContext* ctx, void* request);

// Key flags: 2 destination key, 1 source key (converted by its form).
constexpr ULONG kVideoKeyIsSource = 0x1, kVideoKeyIsDest = 0x2;
struct VideoColourKeyRequest {
    ULONG flags;  // kVideoKeyIs* | the form (kVideoKey555, kVideoKey565, kVideoKey32)
    ULONG key_low, key_high;
    ULONG secondary;  // the secondary engine's registers
    ULONG ten_bit;    // 10-bit components
};
// Slot 12: the destination key into 0x220 and 0x264 (the secondary: 0x280),
// the source key into 0x228 and 0x22C, whose bit 31 names the secondary
// engine (bit 30 the 10-bit form).
ULONG VideoProgramColorKey(LayerContext* ctx, void* request);
