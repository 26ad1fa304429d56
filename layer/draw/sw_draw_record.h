// The record that describes one draw on the CPU path: the draw entry points
// fill its first part from the request, the CPU vertex processing (the
// fixed-function pipeline or the CPU vertex shader) fills its outputs, and
// the dispatcher reads both. One record per layer context, held in its
// draw-operations object and zeroed at the start of every software draw.
#pragma once
#include <cstddef>
#include <cstdint>
#include "platform/base/types.h"

// Draw-path flags (filled by the 3D context's draw-path query).
constexpr ULONG kDrawPathClipStage = 0x1;    // draw through the software clip stage
constexpr ULONG kDrawPathSwAssembly = 0x2;   // software primitive assembly

struct SwDrawRecord {
    ULONG primitive_type;     // D3DPRIMITIVETYPE of the draw
    const USHORT* indices;    // 16-bit indices of an indexed draw; null otherwise
    ULONG min_index;
    ULONG start_index;
    ULONG index_count;        // VertexCountForPrimitives (indexed draws), 0 otherwise
    const void* vertices;     // vertex data in CPU memory (non-indexed), else null
    ULONG start_vertex;       // the request's start or base vertex
    ULONG vertex_count;       // vertices of the primitives (non-indexed) or the request's count
    // Written by the vertex processing.
    ULONG output_sets;        // texture-coordinate sets of the processed vertices
    ULONG output_decl;        // declaration handle (or vertex format code) of the processed vertices
    ULONG output_stride;      // bytes per processed vertex
    void* output;             // first processed vertex
    ULONG output_in_staging;  // non-zero: the processed vertices lie in the staging buffer
    ULONG output_size;        // bytes of processed vertices written
    ULONG assemble;           // non-zero: the dispatcher assembles primitives in software
    ULONG extra_word;         // the indexed request's extra word
    ULONG path_flags;         // kDrawPath* from the draw-path query
    ULONG vertex_shader;      // vertex-shader handle in force when the draw started
};
static_assert(sizeof(SwDrawRecord) <= 128);
