// What the per-generation draw packet writers keep for their context between
// draws: the generation-4 fetch state the state handlers turn into register
// writes, and the register image of the primitive set-up word.
#pragma once
#include "platform/base/types.h"

struct SurfaceObject;

// The fetch state of a generation-4 draw.
struct G4DrawFetchState {
    ULONG inline_indices;        // 1: the packet carries indices, the engine fetches stream 0
    ULONG draw_is_indexed;       // 1 for indexed draws
    ULONG generated_index_size;  // 2 or 4
    ULONG vertex_base_offset;    // byte offset of vertex 0 in stream 0
    ULONG index_range_min;       // lowest index
    ULONG index_range_limit;     // one past the highest index
    SurfaceObject* internal_surface;  // a driver-internal surface of the 3D context
    // Kind 5: one vertex base per fetched layout element, in element order.
    ULONG element_base[16];
    ULONG element_bases;
};

struct DrawWriterState {
    G4DrawFetchState fetch;
    ULONG setup_word_image;  // register image of the primitive set-up word (command byte 0x23)
};
