// The processed-vertex batch the back end's CPU vertex processing writes
// into the context, and the two hooks through which the clip stage hands
// its output back to the back end.
#pragma once
#include <cstddef>
#include <cstdint>

struct GlBackEndState;

// Per-vertex words: window x, window y counted from the top of the
// drawable, window z, 1/w, then the attributes the format word names.
struct GlSoftBatch {
    uint8_t valid;
    uint32_t vertex_format;  // processed-vertex format word (0x20 point size, 0x40 colour, ...)
    float* vertices;             // the back end's buffer: the clip stage appends after the batch
    const uint32_t* clip_codes;  // one per vertex
    uint32_t nothing_to_draw;    // the AND of the codes has a view-volume or user-plane bit
    uint32_t needs_clipping;     // the OR has a near, far, user-plane or guard-band bit
    uint32_t vertex_count;
    uint32_t stride;             // bytes
    uint8_t has_point_size, has_color, has_specular, has_fog, has_texture[8];
    uint32_t point_size_offset, color_offset, specular_offset, back_color_offset, back_specular_offset, fog_offset;
    uint32_t texture_offset[8];
    uint8_t texture_components[8];
    uint32_t clip_and, clip_or;
    // Vertices that fit after the batch's own in its buffer, where the clip
    // stage appends the vertices it makes.
    uint32_t append_room;
};

// The back end's side of the clip stage's output: the source hook points
// the back end's draw at the stage's index list, the emitter draws it.
using GlClipHandBackFn = void (*)(GlBackEndState* be);
struct GlClipHandBack {
    GlClipHandBackFn source, emitter;
};

// The drawable as the software device sees it: its configuration, size,
// orientation and nine buffer slots, each with the software record the
// device made for it. The window-system side owns the record and its
// surfaces; the device only makes, describes and frees the software records.
constexpr uint32_t kGlDrawableSlots = 9;
struct GlDrawableBuffer {
    int32_t width, height;
    int32_t bits_per_pixel, bytes_per_pixel;
    uint64_t record;  // the software record (a pointer), 0 none
    void* surface;    // what the map hook maps (the window-system side's)
};
struct GlDrawableBuffers {
    const struct GlDrawableConfig* config;  // double-buffered, depth and stencil bits, channel bits
    uint32_t extra_color;    // the extra colour set (slot 3)
    uint32_t extended_format;  // non-zero: slot 8 exists
    int32_t width, height;
    int32_t bottom_up;       // window y runs opposite to GL y
    int32_t front_buffer_mode;
    GlDrawableBuffer slot[kGlDrawableSlots];
    void* sync_mutex;
    void* (*alloc)(size_t bytes);
    void (*free)(void* block);
    void* marker;            // the software records exist
    // Run when the drawable goes away: the marker, the records, and one that answers true.
    void (*release_marker)(GlDrawableBuffers* d);
    void (*release_records)(GlDrawableBuffers* d);
    int (*release_done)(GlDrawableBuffers* d);
};

// The software device's copies of the change words (summary, groups 1-9,
// the texture units' pairs), ORed in by every state validation and cleared
// by the device's own.
struct GlSoftDirty {
    uint32_t summary;
    uint32_t group[9];
    uint64_t unit[8];
};
