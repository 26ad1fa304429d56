// The draw operations of a layer context: the DrawOps object with its
// per-generation row of 18 slots, its creation, the choice of its row by
// chip generation and kind, its destruction, the export of its
// per-primitive slots to the legacy command path, and the four draw entry
// points a host calls.
#pragma once
#include <cstddef>
#include <cstdint>
#include "layer/draw/draw_request.h"
#include "layer/draw/draw_scratch.h"
#include "layer/draw/draw_stages.h"
#include "layer/draw/draw_writer_state.h"
#include "layer/draw/sw_draw_record.h"
#include "platform/base/types.h"

struct LayerContext;
struct LayerSubObjects;

// ---- the row ----

using DrawStateFn = ULONG (*)(LayerContext* ctx);
using DrawPrimFn = ULONG (*)(LayerContext* ctx, DrawRequest* request);
using DrawIndexedPrimFn = ULONG (*)(LayerContext* ctx, DrawIndexedRequest* request);
using DrawGenericFn = ULONG (*)(LayerContext* ctx, ULONG type, DrawRequest* request);
using DrawGenericIndexedFn = ULONG (*)(LayerContext* ctx, ULONG type, DrawIndexedRequest* request);

struct DrawOpsRow {
    DrawStateFn Initialise;            // 0 run once by CreateDrawOps
    DrawStateFn Release;               // 1 run by DestroyDrawOps
    DrawPrimFn TriangleList;           // 2
    DrawPrimFn TriangleStrip;          // 3
    DrawPrimFn TriangleFan;            // 4
    DrawPrimFn LineList;               // 5
    DrawPrimFn LineStrip;              // 6
    DrawPrimFn PointList;              // 7
    DrawIndexedPrimFn IndexedTriangleList;   // 8
    DrawIndexedPrimFn IndexedTriangleStrip;  // 9
    DrawIndexedPrimFn IndexedTriangleFan;    // 10
    DrawIndexedPrimFn IndexedLineList;       // 11
    DrawIndexedPrimFn IndexedLineStrip;      // 12
    DrawIndexedPrimFn IndexedPointList;      // 13
    DrawGenericFn DrawPrimitive;                // 14
    DrawGenericIndexedFn DrawIndexedPrimitive;  // 15
    DrawGenericFn DrawPrimitive2;               // 16
    DrawGenericIndexedFn DrawIndexedPrimitive2; // 17
};
constexpr ULONG kDrawRowSlots = 18;
constexpr ULONG kDrawSlotFirstPrim = 2;
constexpr ULONG kDrawSlotFirstIndexed = 8;
static_assert(sizeof(DrawOpsRow) == kDrawRowSlots * sizeof(void*));
static_assert(offsetof(DrawOpsRow, TriangleList) == 2 * sizeof(void*));
static_assert(offsetof(DrawOpsRow, IndexedTriangleList) == 8 * sizeof(void*));
static_assert(offsetof(DrawOpsRow, DrawPrimitive) == 14 * sizeof(void*));
static_assert(offsetof(DrawOpsRow, DrawIndexedPrimitive2) == 17 * sizeof(void*));

// The six rows: 0 and 1 serve generations 0 to 2, 2 generation 3, 3
// generation 4 except kind 5, 4 generation 5, 5 generation 4 kind 5.
constexpr ULONG kDrawRowCount = 6;
constexpr ULONG kDrawRowNone = 0xFFFFFFFF;
constexpr ULONG kDrawRowGen3 = 2;
constexpr ULONG kDrawRowGen4 = 3;
constexpr ULONG kDrawRowGen5 = 4;
constexpr ULONG kDrawRowGen4Kind5 = 5;
// The row index of a chip generation and kind, or kDrawRowNone.
ULONG DrawRowIndexFor(ULONG generation, ULONG chip_kind);
const DrawOpsRow* DrawRowAt(ULONG index);

// The row slot (2-13) of a Direct3D primitive type, or 0 for a type outside 1-6.
ULONG DrawSlotForType(ULONG type, bool indexed);
// The per-primitive slot of a type, or null for a type outside 1-6.
DrawPrimFn DrawPrimSlot(const DrawOpsRow* row, ULONG type);
DrawIndexedPrimFn DrawIndexedPrimSlot(const DrawOpsRow* row, ULONG type);
// Calls the per-primitive slot of the type with the request: its result, or
// kDrawNothing for a type outside 1-6.
ULONG DrawCallPrim(LayerContext* ctx, ULONG type, DrawRequest* request);
ULONG DrawCallIndexedPrim(LayerContext* ctx, ULONG type, DrawIndexedRequest* request);

// ---- the object ----

// The generation-3 two-pass record: a state (0-3), a saved surface and
// eight saved words.
struct G3TwoPass {
    ULONG state;
    void* saved_surface;
    void* saved_companion;
    ULONG saved[8];
};

struct DrawOps {
    const DrawOpsRow* row;
    ULONG chip_kind;      // first word of the adapter's identity
    ULONG option_word;    // hardware-information query 15; unanswered, stays 0
    // The CPU-path draw record of the context.
    SwDrawRecord sw_record;
    G3TwoPass two_pass;
    ULONG pass_flags;  // draw-pass flags 0x20 and 0x40 of the generation-3 two-pass draw
    // The draw buffers of the context (layer/draw/draw_scratch.h).
    void* scratch_block;
    ULONG* scratch;
    ULONG scratch_capacity;  // words
    void* vertex_block;
    void* vertex_scratch;
    ULONG vertex_capacity;   // words
    void* assembly_block[2];
    void* assembly[2];
    DrawStaging staging;
    // The clip stage's mode word: the output-in-staging word of the draw.
    ULONG clip_mode;
    // What the draw paths call around them (DrawDefaultStages unless a test
    // puts in its own).
    const DrawStages* stages;
    // What the generation's draw packet writers keep between draws.
    DrawWriterState writer;
};

constexpr ULONG kDrawOpsTag = 0x346D4B44;      // "DKm4"
constexpr ULONG kDrawBufferTag = 0x316D4B44;   // "DKm1"
constexpr ULONG kDrawViewportTag = 0x206D4B44; // "DKm "

// Creates the context's DrawOps: 0, 3 out of memory, 4 no row for the chip,
// or the value of a failing slot 0 (the object is freed then).
ULONG CreateDrawOps(LayerContext* ctx);
// 4 without a DrawOps; else runs slot 1, frees the object and its buffers: 0.
ULONG DestroyDrawOps(LayerContext* ctx);
// Frees the context's vertex scratch (the last 3D context stopped using it).
void DrawFreeScratchStreams(LayerContext* ctx);
// Copies the twelve per-primitive slots into the legacy command path's
// table (entries 3-5, 7-9, 13-15, 17-19): 0. `table` holds 20 entries.
constexpr ULONG kLegacyDrawTableEntries = 20;
ULONG ExportDrawOps(LayerContext* ctx, void** table);

// ---- the entry points ----

ULONG DrawPrimitive(LayerContext* ctx, ULONG type, DrawRequest* request);
ULONG DrawIndexedPrimitive(LayerContext* ctx, ULONG type, DrawIndexedRequest* request);
ULONG DrawPrimitive2(LayerContext* ctx, ULONG type, DrawRequest* request);
ULONG DrawIndexedPrimitive2(LayerContext* ctx, ULONG type, DrawIndexedRequest* request);

// Fills the draw members of a sub-object table: the DrawOps creation and
// destruction, the scratch release and the entry points a host calls.
void DrawFillSubObjects(LayerSubObjects* table);
// Installs the draw operations into every chip-generation row (each row's
// installed table copied with the draw members replaced). The host calls it
// at load, before contexts are created.
void DrawInstallSubObjects();
