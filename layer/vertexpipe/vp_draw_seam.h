// The draw as the software vertex pipeline runs it: the draw paths' record
// (layer/draw/sw_draw_record.h) with the draw flags that select the
// pipeline's options, and the outputs in the pipeline's own terms.
#pragma once
#include <cstdint>
#include "platform/base/types.h"

struct LayerContext;

// Draw flags the software pipeline reads.
constexpr ULONG kSwDrawGuardBand = 0x1;       // the driver clips: viewport block, outcode array
constexpr ULONG kSwDrawNearFlags = 0x2;       // per-vertex near-plane flags and their OR
constexpr ULONG kSwDrawDeferredOutput = 0x4;  // output storage after the first batch
constexpr ULONG kSwDrawHostOutput = 0x8;      // ask the host for output storage first
constexpr ULONG kSwDrawTexCountFromFvf = 0x100;

struct VpDraw {
    ULONG primitive_type;
    const USHORT* indices;       // 16-bit indices, or null
    ULONG start_vertex;
    ULONG index_count;
    const void* user_vertices;   // application-memory vertices, or null
    LONG base_vertex;            // a byte offset when base_in_bytes is set
    ULONG vertex_count;          // written back for indexed draws
    ULONG base_in_bytes;
    ULONG flags;
    // Written by the software pipeline.
    ULONG out_texcoord_count;
    ULONG out_format;
    ULONG out_stride_bytes;
    void* out_buffer;            // vertex v at out_buffer + v x stride
    ULONG_PTR host_value;
    ULONG out_size_words;
    ULONG clip_or;
};

