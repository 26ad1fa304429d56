// Vertex streams of the GL back end: the vertex declaration and streams of
// a draw built from the GL core's draw description (arrays the chip can
// read as they are, arrays converted to floats or packed, one stride-0
// stream of the current values of attributes no array supplies), the
// declaration handed to the layer only when it changed, and the clip codes
// of the CPU vertex path.
#pragma once
#include <cstddef>
#include <cstdint>

#include "layer/shader/objects/vertex_layout.h"

struct GlDrawDescription;
struct LayerContext;

// Bytes of one component of a GL type; 0 for another type.
uint32_t __glHwTypeSize(uint32_t type);
// The usage and usage index of an attribute (format attribute order);
// false for the attributes that are no vertex data (the edge flag, 7).
bool __glHwAttributeUsage(uint32_t attribute, uint8_t* usage, uint8_t* usage_index);
// The declaration type the chip reads an array of (GL type, size 1-4,
// normalized) with, or kDeclUnused when it must be converted to floats.
uint8_t __glHwElementType(uint32_t type, uint32_t size, bool normalized);
// One array's components as floats, `count` vertices from `source` (vertex
// 0's first component) at `stride`, into `out` (size floats a vertex).
void __glHwConvertArray(const uint8_t* source, uint32_t stride, uint32_t type, uint32_t size, bool normalized,
                        uint32_t count, float* out);

// Streams wider than this are packed first.
constexpr uint32_t kGlHwMostStride = 2048;
constexpr uint32_t kGlHwMaxStreams = kLayoutMaxStreams;
constexpr uint32_t kGlHwMaxElements = kLayoutMaxElements;

struct GlHwStream {
    const uint8_t* base;  // vertex 0 (the address may lie before the data of a range that starts later)
    uint32_t stride;      // 0: the same vertex for every vertex
    void* buffer;         // the buffer object's hardware part it reads, or null
    uint8_t packed;       // written by the back end (converted or packed)
};
struct GlHwStreamLayout {
    D3dVertexElement9 element[kGlHwMaxElements + 1];  // and the closing element
    uint32_t element_count;
    uint32_t element_size[kGlHwMaxElements];          // bytes the chip reads of each
    GlHwStream stream[kGlHwMaxStreams];
    uint32_t stream_count;
    uint32_t constant_elements;                       // elements of the constant stream
    float constants[kGlHwMaxElements][4];             // its values
};
// Memory for converted and packed arrays: `bytes`, or null.
struct GlHwScratch {
    void* self;
    void* (*reserve)(void* self, size_t bytes);
};
// The streams of a draw over vertices first .. end - 1; `current` gives
// the current value of each attribute (null: 0, 0, 0, 1). False when there
// is no position, too many streams or elements, or no scratch memory.
bool __glHwBuildStreams(const GlDrawDescription& d, uint32_t first, uint32_t end, const float (*current)[4],
                        const GlHwScratch& scratch, GlHwStreamLayout* out);

// The declaration last handed to the layer.
struct GlHwDeclCache {
    D3dVertexElement9 element[kGlHwMaxElements + 1];
    uint32_t count;
    bool valid;
};
// True (and the cache updated) when the elements differ from the last ones.
bool __glHwDeclarationChanged(GlHwDeclCache* cache, const D3dVertexElement9* elements, uint32_t count);
// Creates and selects declaration handle 1 when it changed: 0, or the
// layer's failure (the cache then forgets it).
uint32_t __glHwSetVertexDeclaration(LayerContext* device, GlHwDeclCache* cache, const GlHwStreamLayout& layout);

// ---- clip codes of the CPU vertex path ----

// Sets bit 64 << plane in codes[i] for each enabled plane the clip-space
// position (x, y, z, w floats at positions + i * stride) lies outside of:
// the plane's dot product (0 within 0.0001) has the sign opposite to w.
void __glHwUserClipCodes(const uint8_t* positions, uint32_t stride, uint32_t count, const float (*planes)[4],
                         uint32_t enabled, uint32_t* codes);
// The AND and OR of the codes.
void __glHwClipSummary(const uint32_t* codes, uint32_t count, uint32_t* and_codes, uint32_t* or_codes);

// ---- the run of the CPU vertex processor ----

struct SwDrawRecord;
// The layer's run record for vertices first .. end - 1 of a draw of
// primitive type `type`: the processor runs over the range (indices are
// the emitters' business afterwards).
void __glHwFillSoftwareRun(uint32_t type, uint32_t first, uint32_t end, SwDrawRecord* record);
// Bytes the processed vertices of the range take: for the clip stage
// (count rounded up to 4, plus the vertices before the range), else with
// 27 spare vertices; 0 when that does not fit 32 bits.
uint32_t __glHwSoftwareOutputBytes(uint32_t vertex_bytes, uint32_t first, uint32_t end, bool clip_path);
