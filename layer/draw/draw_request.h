// The draw request a host fills for one draw and hands, with the Direct3D
// primitive type, to the layer's draw entry points and the DrawOps slots.
// It has a non-indexed and an indexed form; words no draw path reads are
// zero from the Direct3D front end.
#pragma once
#include <cstddef>
#include <cstdint>
#include "platform/base/types.h"

// Direct3D primitive types (D3DPRIMITIVETYPE values).
constexpr ULONG kPrimPointList = 1;
constexpr ULONG kPrimLineList = 2;
constexpr ULONG kPrimLineStrip = 3;
constexpr ULONG kPrimTriangleList = 4;
constexpr ULONG kPrimTriangleStrip = 5;
constexpr ULONG kPrimTriangleFan = 6;

// Results of the draw operations.
constexpr ULONG kDrawDone = 0;
constexpr ULONG kDrawNothing = 1;  // zero count, unknown type, or drawn by the clip stage
constexpr ULONG kDrawFailed = 4;
constexpr ULONG kDrawNotAvailable = 5;  // the chip generation has no draw packets: nothing can be drawn

constexpr ULONG kDrawNoEdgeFlags = 0xFFFFFFFF;
// The minimum index that asks DrawIndexedPrimitive to take the vertex count
// from the bound streams.
constexpr ULONG kDrawMinIndexFromStreams = 0xFFFFFFFF;

// The extra word of an indexed request whose base vertex and start index
// are byte offsets (DrawIndexedPrimitive2 sets it).
constexpr ULONG kDrawOffsetsInBytes = 1;

// Non-indexed form (DrawPrimitive, DrawPrimitive2).
struct DrawRequest {
    ULONG start;            // first vertex, or byte offset in stream 0 (DrawPrimitive2)
    ULONG primitive_count;
    ULONG edge_flags;       // first edge-flag value; kDrawNoEdgeFlags when none
    ULONG zero3;
    const void* vertices;   // vertex data in CPU memory for the software path; null from the front end
    ULONG start_is_offset;  // 1 for DrawPrimitive2
    ULONG notification;     // handed to the surface manager after a draw that emitted commands
    ULONG one;              // the front end writes 1
    ULONG zero9;
    ULONG writer_word;      // cleared by the generic slot before the per-primitive writer runs
    ULONG zero11[2];
};

// Indexed form (DrawIndexedPrimitive, DrawIndexedPrimitive2).
struct DrawIndexedRequest {
    ULONG base_vertex;      // base vertex index, or base-vertex byte offset (DrawIndexedPrimitive2)
    ULONG start_index;      // first index, or its byte offset (DrawIndexedPrimitive2)
    ULONG vertex_count;     // vertices the indices reach
    ULONG primitive_count;
    ULONG min_index;        // kDrawMinIndexFromStreams: take the count from the streams
    ULONG unread6;
    uint64_t edge_flags;    // 0xFFFFFFFF, or the runtime's edge-flag buffer (DrawIndexedPrimitive2)
    const void* indices;    // index data in CPU memory; null: the bound index buffer
    ULONG unread9[2];
    ULONG extra_word;       // kDrawOffsetsInBytes: base vertex and start index are byte offsets
    ULONG indices_prepared; // 1 once the culling pre-pass rewrote the indices; the notification word
    ULONG one;              // the front end writes 1
    ULONG zero14[2];
    ULONG unread16[2];
    ULONG writer_word;      // cleared by the generic slot before the per-primitive writer runs
};

// The number of vertices `n` primitives of `type` use: 0 for n = 0 or an
// unknown type.
ULONG VertexCountForPrimitives(ULONG type, ULONG n);
