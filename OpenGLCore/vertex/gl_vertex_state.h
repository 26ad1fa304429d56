// The immediate-mode capture group, the current attribute values, the
// raster-position record and the draw description of a GL context: one
// block per context (GlContext::vtx), made at state initialisation.
#pragma once
#include <atomic>
#include <cstdint>

#include "OpenGLCore/core/gl_context.h"
#include "OpenGLCore/core/gl_enums.h"
#include "OpenGLCore/vertex/gl_texgen.h"
#include "OpenGLCore/vertex/gl_vertex_module.h"

struct GlQueryValues;

// ---- format attributes, entry kinds ----

// Format attributes 0-31 (the vertex-program aliasing order).
enum : uint32_t {
    kAttrPosition = 0,
    kAttrWeight = 1,
    kAttrNormal = 2,
    kAttrColor = 3,
    kAttrSecondary = 4,
    kAttrFog = 5,
    kAttrEdge = 6,
    kAttrTexture0 = 8,
    kAttrGeneric0 = 16,
};
constexpr uint32_t kFmtPosition = 0x1, kFmtNormal = 0x4, kFmtColor = 0x8, kFmtSecondary = 0x10, kFmtFog = 0x20,
                   kFmtEdge = 0x40;
// Loops over the attributes of a vertex skip position and edge flag.
constexpr uint32_t kFmtValues = ~0x41u;

// Entry kinds 0-50 (the bit of the 64-bit kind masks).
enum : uint32_t {
    kKindVertex2 = 0,
    kKindVertex3 = 1,
    kKindVertex4 = 2,
    kKindColor3 = 3,
    kKindColor4 = 4,
    kKindColorPacked = 5,
    kKindNormal = 6,
    kKindTex2 = 7,   // + unit
    kKindTex3 = 15,  // + unit
    kKindTex4 = 23,  // + unit
    kKindEdge = 31,
    kKindSecondary = 32,
    kKindFog = 33,
    kKindGeneric = 34,  // + index
    kKindVertexNormal = 50,
};
constexpr uint64_t Bit(uint32_t kind) { return uint64_t{1} << kind; }
constexpr uint64_t kKindsPosition = 0x7, kKindsColor = 0x38;

// The attribute a kind writes and the words it stores (the edge flag: 0).
uint32_t __glKindAttribute(uint32_t kind);
uint32_t __glKindComponents(uint32_t kind);
// Every kind of one attribute.
uint64_t __glAttributeKinds(uint32_t attribute);
// The count an attribute has in the widened layout.
uint32_t __glDefaultComponents(uint32_t attribute);
uint32_t __glKindsToFormat(uint64_t kinds);
uint64_t __glFormatToKinds(uint32_t format);

// ---- the capture group ----

// Capacity of one batch and of its buffers.
constexpr uint32_t kMaxBatchVertices = 8190;  // a count above it flushes
constexpr uint32_t kIndexCapacity = 24570;
constexpr uint32_t kVertexBufferWords = 1048320 / 4;
constexpr uint32_t kVertexLimitWords = 0xFFD00 / 4;
constexpr uint32_t kMergeVertexLimit = 200;  // small primitives merge below it

struct GlAttribSlot {
    float* base;     // the attribute in vertex 0
    float* last;     // the attribute in the last vertex that has a value
    uint32_t offset; // words within the vertex
    uint32_t count;  // vertices holding a value (widened layout, edge flags)
    uint32_t components;
};

// ---- the geometry cache ----

// A memory-tracking record: bits 0x1 and 0x4 while its page is watched,
// 0x40 once the page was written; a counter.
struct GlTrackRecord {
    std::atomic<uint32_t> flags;
    uint32_t counter;
};
// One record of a batch's call stream.
struct GlRecord {
    uint16_t opcode;
    uint16_t reserved;
    uint32_t argument;  // word offset in the vertex data, or a size in words
    const void* address;              // the caller's components, or null
    const GlTrackRecord* tracking;    // the tracking record of that address
};
enum : uint16_t {
    kRecBegin = 16,       // + mode
    kRecEnd = 26,
    kRecCompleted = 27,
    kRecDrawBegin = 256,   // + mode: a captured array draw (first, count)
    kRecDrawEnd = 266,
    kRecAttribute = 1024,  // + kind
    kRecVertexNormal = 1074,
};
// A draw-begin record keeps the draw's first vertex and count where other
// records keep an address and its tracking record.
inline uint32_t __glRecordFirst(const GlRecord& r) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(r.address)); }
inline uint32_t __glRecordCount(const GlRecord& r) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(r.tracking)); }
constexpr uint32_t kCacheMinVertices = 20;
constexpr size_t kGlRecordStreamBytes = 1310400;  // the record stream the context allocates
constexpr uint32_t kCacheBlockRecords = 2000;
enum : uint32_t { kCacheEmpty = 0, kCacheCandidate = 2, kCacheComplete = 4 };

struct GlCacheRecord {
    uint32_t mode, vertex_count, index_count, state;
    uint32_t record_bytes, vertex_bytes, index_bytes;  // allocated sizes of the copies
    uint32_t stamp;  // frame stamp of the last change
    uint32_t format, attribute_count, stride, capture_set;
    uint8_t indexed;
    uint32_t fingerprint[2];
    uint32_t record_count;
    uint64_t declaration, batch_kinds;
    GlRecord* records;
    float* vertices;
    uint16_t* indices;
    void* hw_vertex;  // the back end's buffers, released through hooks 29 and 30
    void* hw_index;
    uint32_t offset[32], components[32];
};
struct GlCacheBlock {
    GlCacheBlock* next;
    GlCacheBlock* prev;
    uint32_t first;  // number of its first record
    GlCacheRecord rec[kCacheBlockRecords];
};
struct GlGeometryCache {
    GlCacheBlock* first_block;
    GlCacheBlock* block;   // current block
    GlCacheRecord* rec;    // current record
    uint32_t number;       // position of the next batch in the frame's sequence
    uint32_t frame_flags;  // 0x2 (re)started, 0x4 completed, 0x8 found
    uint32_t acc_flags;
    uint32_t frame_stamp, last_hit;
    uint64_t bytes_held;
    uint8_t segment_changed;
    uint8_t replay;
    uint8_t batch_caching;  // the caching flag latched at the batch's reset
    uint8_t uncacheable;    // the batch's records do not describe it whole
    uint8_t failed;         // a block could not be allocated: caching stops at the frame's end
    // The record stream of the batch being captured (null without caching).
    GlRecord* rec_start;
    GlRecord* rec_write;
    GlRecord* rec_end;
    // Replay: the next recorded call, the cached vertex data, its record.
    const GlRecord* cursor;
    const float* replay_data;
    GlCacheRecord* replay_rec;
    float* plain_base;
    uint16_t* plain_indices;
};

struct GlVertexCapture {
    uint32_t draw_counter;
    uint32_t index_count;
    uint32_t primitive_start;
    uint32_t in_use;       // format bits the pipeline reads
    uint32_t capture_set;  // in use, masked for the mode
    uint32_t format;       // attributes of the captured vertices
    uint32_t batch_start_format;
    uint32_t attribute_count;
    uint32_t batch_mode;   // the primitive mode is ctx->imm.primitive
    uint64_t declaration;
    uint64_t batch_kinds, layout_kinds, pending_kinds;
    uint8_t widened, indexed;
    // A line loop split by a full buffer: vertex 0 of the batch is the
    // loop's first vertex, which the last piece closes to.
    uint8_t loop_split;
    // 0x4 normal, 0x8 colour: the batch's last value of it is a deferred
    // one a captured array draw wrote into each of its vertices.
    uint8_t array_supplied;
    uint32_t carried_mode, tail_count, carried_count, carried[4];
    float* base;        // vertex buffer in use
    float* limit;
    float* write;
    float* vertex_start;  // where the vertex under construction begins
    uint16_t* indices;
    uint32_t stride;      // words per vertex
    GlAttribSlot slot[32];
    float deferred_normal[4];
    float deferred_color[4];
    // Broken batches: where the undrawn part starts, how many vertices
    // the breaks drew, and the glEnd entry the broken-batch end replaced.
    uint32_t break_start, broken_drawn;
    uint8_t broken;
    GlEntry saved_end;
    // The attributes-in-use override (mode 1: the mask replaces the set).
    uint32_t override_mode, override_mask;
    GlGeometryCache gc;
    uint8_t edge[kMaxBatchVertices + 2];  // one byte per vertex, up to the flushing one
};

// The raster position and what it carries.
struct GlRasterPos {
    float window[4];  // x, y, z, clip w
    float color[4];
    float secondary[4];
    float fog;
    float texture[5][4];
    uint8_t valid;
};

// ---- the draw description ----

struct GlStreamElement {
    uint8_t stream;
    uint8_t attribute;
    uint32_t offset;  // bytes within the vertex
    uint32_t components;
    uint32_t type;
    uint8_t normalized;
};
struct GlStreamDesc {
    GlStreamElement element[16];
    uint32_t element_count;
    uint32_t stride;  // bytes
    const void* base;
    void* buffer;     // hardware buffer reference, or null
};
enum : uint32_t { kDrawImmediate = 0, kDrawList = 1, kDrawArrays = 2 };
// An array draw as the draw calls ask for it.
struct GlArrayRequest {
    uint32_t index_count;  // 0 for a draw without indices
    uint32_t first;        // first or minimum index
    uint32_t end;          // last index plus one
    const void* pointer;   // indices, or their offset in the element buffer
    uint32_t index_type;
};
struct GlDrawDescription {
    GlArrayRequest request;
    uint32_t primitive;  // the GL mode last handed to the back end
    uint32_t stream_count;
    GlStreamDesc stream[16];
    uint32_t index_type;
    const void* index_pointer;
    void* element_buffer;
    uint32_t index_offset;
    const uint8_t* edge_flags;
    uint64_t declaration;
    uint32_t not_supplied;  // in use, taken from the current values
    uint32_t supplied;
    uint32_t index_count, first_vertex, vertex_count;
    uint32_t kind;
    void* cached_hw_buffer;
    // The forms chosen for the current array combination.
    GlEntry selected_draw_arrays, selected_draw_elements, selected_array_element;
};

// The vertex-shader symbol tables (class = top three bits of an id): the
// tables of the bound shader and the context, 16-byte records each.
struct GlVsSymbolTables {
    const uint8_t* table[6];  // classes 001 to 110
    uint32_t highest[6];      // highest valid index of each
};

// One client vertex array (format attribute order) and the array group's
// flags the draw reads; the vertex-array entries keep them.
struct GlArrayRecord {
    const uint8_t* pointer;  // client address, or the offset in its buffer
    uint32_t stride;         // bytes; 0 while the array was never specified
    uint32_t size;           // components
    uint32_t type;
    uint8_t normalized;
    void* buffer;            // the buffer object it reads, or null
    void* buffer_hw;         // that buffer's hardware part, null without storage
};
struct GlArrayState {
    GlArrayRecord array[32];
    uint32_t used;            // arrays the draw reads (format bits)
    void* element_buffer;     // bound element buffer, or null
    uint8_t streams_reusable; // only the pointers moved since the last grouping
    uint8_t replay_fallback;  // set by the back end: replay through glArrayElement
    // The array entries' own words: the strides as given, the array dirty
    // bits and those latched for the draw, the buffer-sourced arrays, the
    // compiled-array lock and the back end's need of the index range.
    uint32_t given_stride[32];
    uint32_t dirty, latched, buffer_sourced;
    uint8_t locked, index_range_flag;
    uint32_t lock_first, lock_count;
};

// A display-list vertex batch, followed in memory by its inline vertex data.
struct GlListBatch {
    const float* const* data;  // per sub-primitive
    const uint32_t* counts;    // per sub-primitive
    const uint16_t* indices;
    void* hw_slot;
    void* hw_companion;
    const uint8_t* edge_flags;  // one per vertex of the whole batch, or null
    uint32_t index_count;
    uint64_t declaration;
    uint32_t format;
    uint32_t mode;
    uint32_t attribute_count;
    uint32_t vertex_count;
    uint32_t sub_primitives;
    uint32_t stride;           // words
    uint32_t offset[32];       // words
    uint32_t components[32];
    const float* Inline() const { return reinterpret_cast<const float*>(this + 1); }
};

struct GlVertexState {
    GlVertexCapture cap;
    GlVsSymbolTables symbols;  // filled by the vertex-shader front end
    float current[32][4];  // attributes other than colour and normal (ctx->state)
    uint8_t current_edge;
    GlRasterPos raster;
    GlDrawDescription draw;
    GlArrayState arrays;
    GlTexGenPath texgen;  // coordinate generation of a CPU vertex path
};

inline GlVertexState& Vtx(GlContext* ctx) { return *ctx->vtx; }

// The unsigned-byte table: entry i is i times the single-precision 1/255.
extern const float* const __glUbyteToFloat;

// Current value of a format attribute (colour and normal live in the
// state groups; the normal's w reads as 1).
void __glGetCurrent(GlContext* ctx, uint32_t attribute, float out[4]);
// The state queries' readers (module services).
void __glQueryCurrentAttribute(GlContext* ctx, uint32_t attribute, float out[4]);
void __glQueryRasterPosition(GlContext* ctx, GlRasterValues* out);
void* __glAttribRegion(GlContext* ctx, uint32_t which, size_t* bytes);
void __glRestoreClientArrays(GlContext* ctx, const void* saved);
// The array queries (sizes, types, strides, buffer bindings) and the array
// pointers of glGetPointerv; 0 for another name.
int __glVertexQueryState(GlContext* ctx, GLenum name, GlQueryValues* out);
int __glVertexQueryPointer(GlContext* ctx, GLenum name, void** out);
void __glSetCurrent(GlContext* ctx, uint32_t attribute, const float v[4]);
// A float colour as the packed bytes (clamped to [0, 1]).
uint32_t __glPackColor(const float c[4]);
void __glUnpackColor(uint32_t packed, float out[4]);
// A column's value at a vertex as four floats (missing components 0, the
// fourth 1), and four floats written into `components` words (a packed
// colour when the colour column is one word).
void __glReadColumn(const GlAttribSlot& s, uint32_t attribute, const float* at, float out[4]);
void __glWriteColumn(uint32_t attribute, uint32_t components, float* at, const float v[4]);

// ---- operations of the capture (vertex/) ----

int __glInitVertexState(GlContext* ctx);
void __glFreeVertexState(GlContext* ctx);
void __glComputeAttributesInUse(GlContext* ctx);
void __glSelectCaptureAttributes(GlContext* ctx, uint32_t mode);
void __glComputeVertexFormat(GlContext* ctx);
void __glFlushVertexBuffer(GlContext* ctx);
void __glResetVertexBuffer(GlContext* ctx, int reuse);
void __glUpdateCurrentFromVertexBuffer(GlContext* ctx);
void __glPropagateAttributes(GlContext* ctx);
void __glFillAttributeColumns(GlContext* ctx);
void __glGenerateIndices(GlContext* ctx);
void __glFlushFullVertexBuffer(GlContext* ctx);
void __glCompleteVertex(GlContext* ctx);
// Layout changes and broken batches.
void __glRestartBatchAtVertex(GlContext* ctx);
// False when the copy of the vertices could not be made: GL_OUT_OF_MEMORY,
// the current primitive is dropped.
bool __glAddCaptureAttribute(GlContext* ctx, uint32_t kind);
bool __glWidenCaptureFormat(GlContext* ctx);
void __glRestartBrokenBatch(GlContext* ctx);
void __glBreakImmediateBatch(GlContext* ctx, int final);
GLAPIENTRY void __glEndBrokenBatch();
// Draw execution.
void __glDrawImmediateBatch(GlContext* ctx);
void __glDescribeCaptureStreams(GlContext* ctx, uint32_t mode, void* hw_slot);
void __glRunDraw(GlContext* ctx);
void __glDrawListBatch(GlContext* ctx, const GlListBatch* batch);
void __glDescribeListStreams(GlContext* ctx, const GlListBatch* batch, const float* data, uint32_t vertex_count,
                             uint32_t index_count, const uint16_t* indices, void* hw_slot);
void __glDrawVertexArrays(GlContext* ctx, uint32_t mode);
void __glDescribeArrayStreams(GlContext* ctx);
void __glApplyDeferredAttributes(GlContext* ctx);
// After a state change that alters how draws run (0x1: what the pipeline
// reads may differ).
void __glReselectDrawPaths(GlContext* ctx, uint32_t what);
// The deferred colour (flag 0x8) becomes current; the flag is cleared.
void __glTakeDeferredColor(GlContext* ctx);
// With colour material enabled, the current colour reaches the materials
// of its face and mode.
void __glColorMaterialFollows(GlContext* ctx);
void __glSetHardwarePrimitive(GlContext* ctx, uint32_t primitive);
void __glValidatePendingState(GlContext* ctx);
const uint8_t* __glLookupVertexShaderSymbol(const GlVsSymbolTables& tables, uint32_t id);
// The per-mode table.
uint32_t __glModeMinimum(uint32_t mode);
uint32_t __glIndexedPrimitive(uint32_t batch_mode);

// The geometry cache.
GlCacheRecord* __glReconcileCachedBatch(GlContext* ctx);
bool __glAllocCacheRecord(GlContext* ctx);
GlCacheRecord* __glFindCacheRecord(GlContext* ctx, uint32_t number, GlCacheBlock** block);
void __glFreeGeometryCache(GlContext* ctx);
void __glGeometryCacheFrameStep(GlContext* ctx);
// Frees every block and copy and puts the capture back on the plain entries.
void __glEndGeometryCaching(GlContext* ctx);
// Starts the replay of the current record when it is complete and older than the frame.
bool __glStartReplay(GlContext* ctx);
void __glLeaveReplay(GlContext* ctx, uint32_t opcode);
void __glReplayCachedBatch(GlContext* ctx, uint32_t opcode);
void __glLoadCaptureLayout(GlContext* ctx, const GlCacheRecord* r, int32_t last);
// Appends a record to the batch's stream; stops recording the batch when the stream is full.
void __glAppendRecord(GlContext* ctx, uint16_t opcode, uint32_t argument, const void* address);
void __glAppendDrawRecord(GlContext* ctx, uint16_t opcode, uint32_t argument, uint32_t first, uint32_t count);
// Captured array draws: the start of one whose vertices give the entry
// kinds `kinds` (0: merged as the recording was) in the capture (0 a fresh
// batch, 1 merged into the pending one, 2 a replay started instead:
// nothing begun), and its end.
int __glBeginCapturedArrays(GlContext* ctx, uint32_t mode, uint32_t first, uint32_t count, uint64_t kinds);
void __glEndCapturedArrays(GlContext* ctx);
// While a replay runs: the draw-begin record of this draw at the cursor
// is passed (1), or the replay was left or a cached batch drawn (0: the
// caller starts the draw again); and the end of a replayed draw.
int __glMatchReplayDrawBegin(GlContext* ctx, uint32_t mode, uint32_t first, uint32_t count);
// The deferred-value checks of a replayed glBegin or draw; false: the
// replay must be left.
bool __glReplayDeferredChecks(GlContext* ctx);
void __glEndReplayDraw(GlContext* ctx);
// Records an attribute or vertex call whose value was stored at `stored`.
inline void __glRecordStored(GlContext* ctx, uint32_t kind, const float* stored, const void* address) {
    GlVertexCapture& c = ctx->vtx->cap;
    if (c.gc.rec_write)
        __glAppendRecord(ctx, static_cast<uint16_t>(kRecAttribute + kind), static_cast<uint32_t>(stored - c.base), address);
}
// Memory tracking: the record of an address's page, or the dummy record
// that never reports unchanged data (tracking is not available).
const GlTrackRecord* __glLookupMemoryTracking(const void* address);
bool __glTrackedUnchanged(const GlTrackRecord* r);
// Test hook: the page of `address` is watched, written or not.
void __glTrackingMarkPage(const void* address, bool written);
GLAPIENTRY void __glBeginReplayOutside(GLenum mode);
GLAPIENTRY void __glBeginReplay(GLenum mode);
GLAPIENTRY void __glEndReplay();

GLAPIENTRY void __glim_Begin(GLenum mode);
GLAPIENTRY void __glim_End();
GLAPIENTRY void __glEndOutside();

// The vertex module's GL entries, written over a table being built
// (kGlExecuteEntries or a GlEntryVariant).
void __glVertexFillEntries(GlEntry* slots, int table);
void __glAttribFillEntries(GlEntry* slots, int table);
void __glRasterFillEntries(GlEntry* slots, int table);
