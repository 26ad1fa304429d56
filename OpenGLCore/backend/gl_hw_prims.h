// Primitive emission of the GL back end: the command space the emitters
// write through, the draw packets, the element patterns of the GL modes
// (which vertices each packet names, with the repeats at packet seams) and
// the emitters of vertex-buffer draws: indices the chip fetches by, or the
// vertices themselves copied into the command stream.
#pragma once
#include <cstdint>

struct LayerContext;

// ---- the command space ----

// What the emitters write through: a layer device's command buffer, or a
// test's. acquire answers 0 with *write set, or 5 with it null.
struct GlHwCmdPort {
    void* self;
    uint32_t (*acquire)(void* self, uint32_t words, uint32_t** write);
    void (*commit)(void* self, uint32_t words);
    bool (*submitted)(void* self);        // a buffer went out during a reservation
    void (*clear_submitted)(void* self);  // clears that mark and the stream's write pointer
    void (*flush_state)(void* self);      // writes the dirty hardware state ahead of the next packet
    void (*set_edge_mask)(void* self, uint32_t mask);  // the edge mask in force (null: none kept)
    void (*set_primitive)(void* self, uint32_t type);  // the primitive type in force (null: none kept)
    uint32_t buffer_bytes;                // the command buffer's size
};
constexpr uint32_t kGlHwNoSpace = 5;
// Headroom of every reservation beyond its data words.
constexpr uint32_t kGlHwPacketSpareWords = 256;
// Bytes of the command buffer the chunk limits keep free.
constexpr uint32_t kGlHwChunkReserveBytes = 1536;

// The port of a layer device's command buffer (3D engine requests).
GlHwCmdPort __glHwLayerPort(LayerContext* device);

// Reserves `words`. When the buffer was submitted during the reservation
// (or before it), the space is handed back empty, the state is flushed into
// the new buffer and the space reserved again. Null when none could be had.
uint32_t* __glHwAcquirePacketSpace(const GlHwCmdPort& port, uint32_t words);

// ---- draw packets ----

// Each advances past what it wrote; every group starts on a 16-byte boundary.
uint32_t* __glHwWriteDrawPacket(uint32_t* p, uint32_t count, uint32_t data_words);
uint32_t* __glHwWriteStippledDrawPacket(uint32_t* p, uint32_t count, uint32_t data_words, uint16_t stipple,
                                        int flag);
// The stippled packet whose count and data size are patched once the data
// is written. The positions belong to the caller's draw, so no two
// contexts ever share them.
struct GlHwEdgePacket {
    uint32_t* count_word;
    uint32_t* size_word;
};
uint32_t* __glHwWriteEdgeDrawPacket(uint32_t* p, uint16_t stipple, GlHwEdgePacket* edge);
void __glHwPatchEdgeDrawPacket(const GlHwEdgePacket& edge, uint32_t count, uint32_t data_words);
// Data words of `count` indices of `index_size` (2 or 4) bytes.
uint32_t __glHwIndexDataWords(uint32_t count, uint32_t index_size);

// ---- element patterns ----

// How a GL mode's vertices become the elements of packets. A unit is what
// a packet holds whole (a point, a pair, a triangle, a quad, one step of a
// strip); the strips' packets overlap by the vertices their seams repeat.
enum GlHwPattern : uint8_t {
    kGlPatNone,
    kGlPatPoints,
    kGlPatLines,
    kGlPatTriangles,
    kGlPatLineStrip,      // one vertex repeated at a seam
    kGlPatLineLoop,       // a line strip ending at the first vertex
    kGlPatTriStrip,       // two vertices repeated; packets start on even triangles
    kGlPatTriFan,         // the centre, then the fan from the seam on
    kGlPatQuads,          // (v0 v1 v3) (v1 v2 v3)
    kGlPatQuadStripTris,  // (v2k v2k+1 v2k+2) (v2k+1 v2k+3 v2k+2)
    kGlPatQuadStripPairs, // v, v+1, v+3, v+3, v+2, v
    kGlPatPolygonTris,    // (vk vk+1 v0)
    kGlPatStripTris,      // the strip as a list, winding kept
    kGlPatFanTris,        // (v0 vi vi+1)
    kGlPatTriangleEdges,  // line pairs of the edges whose first vertex is flagged
    kGlPatQuadEdges,
    kGlPatPolygonEdges,
};
// The edge flags of a draw: one per position, or one for all.
struct GlHwEdgeSource {
    const uint8_t* flags;  // null: `flag` for every position
    uint8_t flag;
    bool At(uint32_t position) const { return flags ? flags[position] != 0 : flag != 0; }
};
bool __glHwPatternIsList(GlHwPattern p);       // every element group is its own primitive
bool __glHwPatternIsEdges(GlHwPattern p);
// The whole units of a draw of `count` positions (remainders dropped).
uint32_t __glHwPatternUnits(GlHwPattern p, uint32_t count);
// Elements `n` units write at most.
uint64_t __glHwPatternElements(GlHwPattern p, uint32_t n);
// The units a packet of `room` elements takes of `remaining`; 0 when not
// even one fits.
uint32_t __glHwPatternPacketUnits(GlHwPattern p, uint32_t room, uint32_t remaining);
// The largest number of elements one unit block written by
// __glHwPatternWrite can hold.
constexpr uint32_t kGlHwPatternBlockUnits = 64;
constexpr uint32_t kGlHwPatternBlockElements = 8 * kGlHwPatternBlockUnits + 2;
// Writes the positions of units [first, first + n) of a draw of `count`
// positions (n at most kGlHwPatternBlockUnits); `lead` adds the elements a
// packet opens with (a strip's or fan's first vertices). Returns how many.
uint32_t __glHwPatternWrite(GlHwPattern p, uint32_t count, uint32_t first, uint32_t n, bool lead,
                            const GlHwEdgeSource& edges, uint32_t* out);

// Index `position` of a list of 1-, 2- or 4-byte indices.
uint32_t __glHwReadIndex(const void* indices, uint32_t index_size, uint32_t position);
// Fills with 0xCC000000 up to the next 16-byte boundary.
uint32_t* __glHwPadPacket(uint32_t* p);

// ---- vertex-buffer draws ----

struct GlHwBufDraw {
    GlHwPattern pattern;
    uint32_t first;          // first vertex number of a draw without indices
    uint32_t count;          // vertices, or indices
    const void* indices;     // null: no indices
    uint32_t index_size;     // 1, 2 or 4 with indices
    GlHwEdgeSource edges;
    uint16_t stipple;        // the line-stipple word
    bool stippled;           // the copy path opens with the stippled packet
};
// Index size of the packets of a draw: 32-bit past 65535 vertices.
uint32_t __glHwBufIndexSize(const GlHwBufDraw& d);
// The buffered path: packets of indices into the streams. False (nothing
// written) for 1-byte indices, which the copy path draws.
bool __glHwEmitBuffered(const GlHwCmdPort& port, const GlHwBufDraw& d);

// The vertices of the copy path: per element, where vertex 0's bytes are,
// the stream's stride and the element's bytes.
constexpr uint32_t kGlHwCopyElements = 32;
struct GlHwCopyElement {
    const uint8_t* start;
    uint32_t stride;
    uint32_t size;
};
struct GlHwCopySource {
    GlHwCopyElement element[kGlHwCopyElements];
    uint32_t count;
    uint32_t vertex_bytes;  // the sum of the element sizes
    uint32_t vertex_limit;  // vertex numbers at or past it are written as zeros
};
// The copy path: packets of whole vertices, in the same orders.
void __glHwEmitCopied(const GlHwCmdPort& port, const GlHwBufDraw& d, const GlHwCopySource& source);

// The pattern of a vertex-buffer row (0-3; rows 4 and 5 are rows 0 and 1)
// and GL mode for the primitive type in force; kGlPatNone draws nothing.
GlHwPattern __glHwBufPattern(uint32_t row, uint32_t mode, uint32_t hw_type);

// ---- the chip's fetch of a buffered draw ----

constexpr uint32_t kGlHwRangeSizes = 16;
// Whether the chip fetches a buffered draw's streams: 0 it does; 3 for
// 1-byte indices; 2 when the streams' flags (OR-ed over the elements)
// have bit 0 or 3; 1 when they have bits 1 and 2; 4 for more elements
// than the range record names. Anything but 0 draws on the copy path.
uint32_t __glHwBufferedFetch(uint32_t index_size, uint32_t stream_flags, uint32_t elements);
// The vertex-range record: 1, 1, first, end - 1, the index size, the
// number n of elements, then their n byte sizes. False past 16 elements
// or for an empty range.
struct GlHwVertexRange {
    uint32_t word[6 + kGlHwRangeSizes];
    uint32_t words;
};
bool __glHwVertexRangeRecord(uint32_t first, uint32_t end, uint32_t index_size, const uint32_t* sizes, uint32_t n,
                             GlHwVertexRange* out);
