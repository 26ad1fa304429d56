// Inline vertex emission: on the chips that transform vertices on the CPU,
// the transformed vertices are copied into the command stream inside draw
// packets of at most 0x7000 bytes of vertex data, with wide lines widened,
// the front or back colours chosen per triangle for two-sided lighting and
// GL_LINE-mode polygons drawn per edge mask.
#pragma once
#include <cstddef>
#include <cstdint>

#include "OpenGLCore/backend/gl_hw_prims.h"

// The layout of the CPU vertex processor's output when two colour sets are
// present: a source vertex is bytes [0, front) (position and what precedes
// the colours), [front, back) the front colours, [back, 2 back - front) the
// back colours, then the rest up to source_size. An emitted vertex keeps
// one colour set.
struct GlTwoSidedColorLayout {
    uint8_t enabled[2];  // lighting, two-sided lighting: both set for two colour sets
    uint32_t front;
    uint32_t back;
    uint32_t source_size;
};
// Whether the layout is in force and fits its vertex.
bool __glHwTwoSidedInForce(const GlTwoSidedColorLayout* layout);

// The transformed vertices: window x and y are the first two floats.
struct GlHwInlineSource {
    const uint8_t* base;
    uint32_t stride;        // bytes from one source vertex to the next
    uint32_t vertex_bytes;  // bytes of one emitted vertex
    uint32_t first;         // vertex number of position 0 of a draw without indices
    uint32_t vertex_limit;  // vertex numbers at or past it are written as zeros
};

// The edge-mask buckets of GL_LINE polygon mode: lists 1-7 by the mask of
// the triangles they hold, in one block allocated on first use.
constexpr uint32_t kGlEdgeBucketEntries = 512;
constexpr uint32_t kGlEdgeBucketBlockBytes = 7 * kGlEdgeBucketEntries * 4;  // 0x3800
struct GlEdgeBuckets {
    uint32_t* list[8];   // [1..7]
    uint32_t count[8];
    void* block;
    void* (*alloc)(void* owner, size_t bytes);  // zeroed memory, or null
    void* owner;
};
bool __glHwAllocEdgeBuckets(GlEdgeBuckets* buckets);

struct GlHwInlineDraw {
    uint32_t mode;           // GL_POINTS .. GL_POLYGON
    uint32_t count;          // vertices, or indices
    const void* indices;     // null: no indices
    uint32_t index_size;     // 1, 2 or 4 with indices
    GlHwEdgeSource edges;    // per position (per index position when indexed)
    uint16_t stipple;        // the line-stipple word
    float line_width;
    uint32_t front_face;     // GL_CW or GL_CCW
    const GlTwoSidedColorLayout* two_sided;  // null: one colour set
};

// Most vertex bytes a packet holds: 0x7000, less when the command buffer
// could not take that with the reservation's spare words.
uint32_t __glHwInlinePacketLimit(const GlHwCmdPort& port);
// The pattern the rows 6-11 emitters draw a mode with.
GlHwPattern __glHwInlinePattern(uint32_t mode, bool two_sided);

// Rows 6, 7, 10, 11 and the columns of rows 8 and 9 they share.
void __glHwInlineEmit(const GlHwCmdPort& port, const GlHwInlineDraw& d, const GlHwInlineSource& source);
// The GL_LINE-mode columns of rows 8 and 9: GL_TRIANGLES, GL_QUADS,
// GL_QUAD_STRIP and GL_POLYGON sorted into the buckets and drawn per mask.
// A bucket block that cannot be allocated drops the draw.
void __glHwInlineEmitEdges(const GlHwCmdPort& port, const GlHwInlineDraw& d, const GlHwInlineSource& source,
                           GlEdgeBuckets* buckets);
// Draws one bucket under its edge mask and empties it.
void __glHwFlushEdgeBucket(const GlHwCmdPort& port, const GlHwInlineSource& source, GlEdgeBuckets* buckets,
                           uint32_t mask);
