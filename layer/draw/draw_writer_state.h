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

// The generation-3 vertex format of the draws: the layout of a vertex in
// words, built from the fixed-function vertex format code in force, and what
// the emitters do to each vertex.
struct Gen3VertexFormat {
    ULONG format_code;      // D3DFVF bits
    ULONG state;            // 2 while valid
    ULONG psize_offset;     // word offsets in a vertex
    ULONG diffuse_offset;
    ULONG specular_offset;
    ULONG first_tex_offset;
    ULONG tex_sets;
    ULONG stride;           // words
    ULONG byte_stride;
    ULONG set_offset[4];
    ULONG set_width[8];     // components of each texture set
    ULONG cpu_path;         // vertices go through the conversion, not a straight copy
    ULONG sprite_coords;    // two extra words follow each vertex of a straight copy
    ULONG stage_count;      // stages whose coordinates the conversion writes
    ULONG extra_words;
    ULONG copy_flags;
    float bias;
    float scale_u, scale_v;
    ULONG colour_select;
    ULONG colour_offset;
};

struct DrawWriterState {
    G4DrawFetchState fetch;
    Gen3VertexFormat g3_format;
    ULONG setup_word_image;  // register image of the primitive set-up word (command byte 0x23)
};
