// Vertex input layouts: the decoded form of a Direct3D 9 vertex declaration,
// an older-style declaration token stream or a fixed-function vertex format
// code, with the elements, their offsets, the vertex size, the streams used
// and the equivalent fixed-function format code. The draw paths read a
// layout's elements, vertex size and stream map.
#pragma once
#include <cstddef>
#include <cstdint>

#include "layer/core/layer_status.h"
#include "platform/base/types.h"

struct LayerContext;
struct Hw3DContext;

// ---- the record ----

constexpr ULONG kVertexLayoutBytes = 952;
constexpr ULONG kLayoutMaxElements = 32;
constexpr ULONG kLayoutMaxStreams = 16;
constexpr ULONG kLayoutTexSets = 8;
constexpr ULONG kLayoutFillerMax = 16;  // bytes one filler element covers at most

// One element (16 bytes).
struct VertexElement {
    uint8_t stream;
    uint8_t spare;
    uint16_t size;        // bytes
    uint16_t offset;      // within the vertex
    uint8_t format;       // element format code (kElemFormat*)
    uint8_t method;
    uint8_t usage;        // Direct3D 9 declaration usage
    uint8_t usage_index;
    uint8_t filler;       // 1: covers a gap and carries no data
    uint8_t reg;          // input register (kInputReg*)
    uint8_t first_at_offset;  // OpenGL host: index of the first element at this offset
    uint8_t alias;            // OpenGL host: shares the offset of an earlier element
    uint8_t spare2[2];
};
static_assert(sizeof(VertexElement) == 16);

// One run of the stream map: bytes [offset, offset + length) of a stream.
struct VertexStreamRun {
    uint8_t stream;
    uint8_t spare;
    uint16_t offset;
    uint16_t length;
};
static_assert(sizeof(VertexStreamRun) == 6);

// Flag byte.
constexpr uint8_t kLayoutDecoded = 0x1;       // the layout is valid
constexpr uint8_t kLayoutOutOfOrder = 0x2;    // elements not in ascending input-register order
constexpr uint8_t kLayoutDeclSent = 0x4;      // handed to the CPU vertex shader already

// A pointer kept in a 64-bit slot, so that the record has one size in both trees.
template <typename T>
union LayoutPointer {
    T* p;
    uint64_t bits;
};

struct VertexLayout {
    ULONG code;                                   // the format code, or the declaration handle
    VertexElement element[kLayoutMaxElements];    // declaration order, fillers included
    alignas(8) uint64_t derived_code;             // equivalent fixed-function format code
    uint16_t blend_count;
    uint16_t normal_offset;
    uint16_t psize_offset;
    uint16_t diffuse_offset;
    uint16_t specular_offset;
    uint16_t fog_offset;
    uint16_t tex_offset[kLayoutTexSets];
    uint8_t tex_floats[kLayoutTexSets];           // floats per texture-coordinate set
    uint8_t tex_stream[kLayoutTexSets];
    uint16_t vertex_size;                         // total bytes of a vertex (all streams)
    uint16_t stream0_stride;                      // bytes of a vertex in stream 0
    uint16_t map_size;                            // bytes the stream map covers
    uint8_t flags;                                // kLayout*
    uint8_t declaration_only;                     // no shader function / pre-transformed position
    uint8_t stream_count;
    uint8_t spare_a[3];
    ULONG stream_mask;                            // bit n: stream n used
    uint8_t element_count;                        // fillers included
    uint8_t data_element_count;                   // fillers left out
    uint16_t run_count;
    VertexStreamRun run[kLayoutMaxElements];      // the stream map
    // The older-style decoder's constant definitions: records of four words
    // and their register numbers, allocated on first use.
    LayoutPointer<ULONG> const_values;            // kLayoutConstValueBytes
    LayoutPointer<ULONG> const_registers;         // kLayoutConstRegisterBytes
    ULONG const_count;
    uint8_t reserved[148];
};
static_assert(sizeof(VertexLayout) == kVertexLayoutBytes);
static_assert(offsetof(VertexLayout, element) == 4);
static_assert(offsetof(VertexLayout, derived_code) == 520);

constexpr ULONG kLayoutConstValueBytes = 4096;
constexpr ULONG kLayoutConstRegisterBytes = 1024;
constexpr ULONG kLayoutConstRecords = kLayoutConstValueBytes / 16;

// Bits of the derived code above the standard format bits.
constexpr uint64_t kDerivedPosition2 = 1ull << 34;
constexpr uint64_t kDerivedNormal2 = 1ull << 35;
constexpr uint64_t kDerivedBlendIndices = 1ull << 36;

// ---- fixed-function vertex format codes ----

constexpr ULONG kFvfPositionMask = 0x400E;
constexpr ULONG kFvfXyz = 0x2;
constexpr ULONG kFvfXyzRhw = 0x4;
constexpr ULONG kFvfXyzB1 = 0x6;
constexpr ULONG kFvfXyzB5 = 0xE;
constexpr ULONG kFvfXyzW = 0x4002;
constexpr ULONG kFvfReserved0 = 0x1;
constexpr ULONG kFvfNormal = 0x10;
constexpr ULONG kFvfPointSize = 0x20;
constexpr ULONG kFvfDiffuse = 0x40;
constexpr ULONG kFvfSpecular = 0x80;
constexpr ULONG kFvfTexCountShift = 8;
constexpr ULONG kFvfTexCountMask = 0xF00;
constexpr ULONG kFvfFog = 0x2000;  // the layer's fog element bit
constexpr ULONG kFvfTexSizeShift = 16;

// ---- element formats, usages and registers ----

// Direct3D 9 declaration types.
enum DeclType : uint8_t {
    kDeclFloat1 = 0, kDeclFloat2, kDeclFloat3, kDeclFloat4, kDeclColor, kDeclUbyte4, kDeclShort2, kDeclShort4,
    kDeclUbyte4N, kDeclShort2N, kDeclShort4N, kDeclUshort2N, kDeclUshort4N, kDeclUdec3, kDeclDec3N,
    kDeclFloat16x2, kDeclFloat16x4, kDeclUnused,
};
// Direct3D 9 declaration usages.
enum DeclUsage : uint8_t {
    kUsagePosition = 0, kUsageBlendWeight, kUsageBlendIndices, kUsageNormal, kUsagePointSize, kUsageTexCoord,
    kUsageTangent, kUsageBinormal, kUsageTessFactor, kUsagePositionT, kUsageColor, kUsageFog, kUsageDepth,
    kUsageSample,
};
// The layer's element formats used here (the full size table is ElementFormatSize).
constexpr uint8_t kElemFloat1 = 0, kElemFloat2 = 1, kElemFloat3 = 2, kElemFloat4 = 3, kElemColor = 4;
constexpr ULONG kElementFormats = 60;
// Input registers.
enum InputReg : uint8_t {
    kRegPosition = 0, kRegBlendWeight = 1, kRegBlendIndices = 2, kRegNormal = 3, kRegPointSize = 4,
    kRegDiffuse = 5, kRegSpecular = 6, kRegTexCoord0 = 7, kRegPosition2 = 15, kRegNormal2 = 16, kRegFog = 17,
    kRegDiffuse2 = 18, kRegSpecular2 = 19, kRegTangent = 20, kRegBinormal = 21, kRegGlBlendIndices0 = 22,
};

// The layer's element format of a declaration type; 0xFF for none.
uint8_t ElementFormatOfDeclType(ULONG type);
// Bytes of an element format (0 for a code out of the table).
ULONG ElementFormatSize(ULONG format);

// A Direct3D 9 vertex element as the runtime hands it (8 bytes).
struct D3dVertexElement9 {
    uint16_t stream;
    uint16_t offset;
    uint8_t type;
    uint8_t method;
    uint8_t usage;
    uint8_t usage_index;
};
static_assert(sizeof(D3dVertexElement9) == 8);
constexpr uint16_t kDeclEndStream = 0xFF;  // stream of the closing element

// ---- the cache of format-code layouts ----

// One per 3D context (allocated on first use), so that two devices never
// share a slot that one of them holds as its current layout.

constexpr ULONG kFvfCacheSlots = 512;
constexpr ULONG kFvfDirectSlots = 288;
constexpr ULONG kFvfSearchedSlots = kFvfCacheSlots - kFvfDirectSlots;  // 224
struct FvfLayoutCache {
    VertexLayout slot[kFvfCacheSlots];
    ULONG fill_count;
    ULONG replace_index;
};

// ---- interfaces ----

// The cache slot of a format code (never null for a context's cache) and its
// valid bit; the caller decodes into the slot when the bit is 0. 3 when the
// cache cannot be had.
LayerStatus LookupFvfLayout(Hw3DContext* hw, ULONG code, VertexLayout** out, ULONG slot_size, bool* valid);
// The whole lookup of a format code: lookup, decode on a miss, set the valid
// bit (left clear for OpenGL contexts, which decode on every lookup).
LayerStatus ScLayoutForFvf(Hw3DContext* hw, ULONG code, VertexLayout** out);
// The cache slot index a code takes directly (below kFvfDirectSlots), or
// kFvfCacheSlots for a searched code.
ULONG FvfDirectSlot(ULONG code);
// Frees the context's cache (3D-context teardown).
void ScFreeFvfCache(Hw3DContext* hw);

void ScDecodeFvf(Hw3DContext* hw, VertexLayout* layout, ULONG code);
// The declaration-table entry of a handle, created through operation slot 26
// when empty: 0, 1 for a bad handle, 3 when out of memory.
LayerStatus ScGetOrCreateLayout(Hw3DContext* hw, LONG handle, VertexLayout** out);
// Declarations of the Direct3D host and of the OpenGL host: 0, or 1 for an
// invalid element (the layout is then left empty).
LayerStatus ScDecodeDecl9(LayerContext* ctx, const D3dVertexElement9* elements, ULONG count, VertexLayout* layout);
LayerStatus ScDecodeDeclGl(LayerContext* ctx, const D3dVertexElement9* elements, ULONG count, VertexLayout* layout);
// An older-style declaration of `tokens` words: 0, 1 for an invalid token
// or one that does not end within the words, 3 when out of memory.
LayerStatus ScDecodeDeclDx8(LayerContext* ctx, const ULONG* tokens, ULONG token_count, VertexLayout* layout,
                            bool declaration_only);
// One element's usage: its input register and derived-code bits. 1 for a
// usage, index or type that has no register.
LayerStatus ScMapDeclUsage(VertexLayout* layout, VertexElement* element, ULONG type, bool gl_host, ULONG* tex_mask);
void ScResetVertexStreamMap(VertexLayout* layout, bool reset);
// Frees a layout's constant-definition buffers.
void ScFreeLayoutBuffers(LayerContext* ctx, VertexLayout* layout);
