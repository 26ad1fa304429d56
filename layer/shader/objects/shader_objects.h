// The layer's shader objects: the entry points through which both hosts
// create, select and delete vertex shaders, vertex declarations and pixel
// shaders, the vertex-shader records and declaration layouts of a 3D
// context, its current selection, the constant store with its change marks,
// the list of vertex shaders that hold CPU code, and the upload of changed
// constants into a CPU-compiled shader. What depends on the chip generation
// is done by the 3D context's operation row; each entry point updates the
// tables and calls one slot.
#pragma once
#include <cstddef>
#include <cstdint>

#include "layer/core/hw3d_context.h"
#include "layer/core/layer_status.h"
#include "layer/core/subobjects.h"
#include "layer/shader/objects/vertex_layout.h"
#include "platform/base/types.h"

struct LayerContext;
struct JitShader;
struct JitMachine;
struct JitOutputFormat;
struct JitRoutineInfo;

// ---- records ----

// The CPU-compiled form of a vertex shader (allocated on first need).
struct CpuVertexShader {
    JitShader* jit;
    ULONG compiled;
    ULONG variant_mask;       // bits 0-2: variants compiled so far
    JitOutputFormat* output_format;  // kCpuOutputFormatBytes, allocated on the first compile
    ULONG code_size[3];       // of variants 0, 1 and 2
    ULONG mode;               // generation 5, Direct3D clients: 1 below interface index 5
    ULONG reserved[2];
};
static_assert(sizeof(CpuVertexShader) == (sizeof(void*) == 8 ? 48 : 40));
constexpr ULONG kCpuOutputFormatBytes = 64;

// A vertex-shader record, indexed by the shader handle.
struct VertexShaderRecord {
    ULONG created;            // set by the row's create; 0: nothing created under the handle
    CpuVertexShader* cpu;     // null until a draw path first needs CPU code
    void* tokens;             // the layer's copy of the token stream
    ULONG token_size;         // bytes of the copy (its allocated size)
    void* context_data;       // owned by the row's operations (freed by their delete)
    LONG cull_decision;       // kCull*
};
static_assert(sizeof(VertexShaderRecord) == (sizeof(void*) == 8 ? 48 : 24));
constexpr LONG kCullUndecided = 2, kCullPays = 1, kCullDoesNotPay = 0;

// ---- the constant store ----

struct ScIntConstant {
    int32_t value[4];
    uint16_t index;
    uint16_t flags;           // bit 0: changed
};
struct ScBoolConstant {
    uint16_t value;           // only the low byte counts
    uint16_t index;
    uint16_t flags;           // bit 0: changed
};
constexpr uint16_t kConstChanged = 1;
constexpr UCHAR kFloatChanged = 1;

// Counts are the limits block's (capped at the code generator's files).
struct ScConstantStore {
    ULONG float_count;
    ULONG bool_count;
    ULONG int_count;
    float (*floats)[4];
    UCHAR* float_changed;     // one byte per float constant
    ScIntConstant* ints;
    ScBoolConstant* bools;
};
// Words of the limits block that hold the vertex-shader constant counts.
constexpr ULONG kLimitsVsFloatWord = 5;
constexpr ULONG kLimitsVsBoolWord = 7;
constexpr ULONG kLimitsVsIntWord = 8;
constexpr ULONG kScMaxFloats = 8192, kScMaxInts = 2048, kScMaxBools = 2048;

// Bit of the shader dirty word: vertex-shader constants changed.
constexpr ULONG kShaderDirtyVertexConstants = 0x100;

// ---- the per-3D-context tables ----

constexpr ULONG kActiveShaderMax = 256;

struct ScShaderTables {
    VertexShaderRecord* vs_records;
    ULONG vs_capacity;        // records
    VertexLayout** decl_table;
    ULONG decl_capacity;      // pointers
    // Current selection.
    VertexLayout* current_layout;  // null when none
    ULONG current_input;      // declaration handle or format code
    ULONG current_vs;         // vertex-shader handle, 0 when none
    ULONG dirty;              // kShaderDirty*
    ScConstantStore constants;
    // Handles whose records hold CPU code, least recently used first.
    LONG active[kActiveShaderMax];
    ULONG active_count;
    FvfLayoutCache* fvf_cache;
    // When both are non-zero, format-code layouts carry second diffuse and
    // specular colours (the OpenGL host's two-sided lighting sets them).
    ULONG second_colour_words[2];
    // The generation-5 shader side (front end, slot table), when made.
    struct ScGen5Block* gen5;
    void (*release_gen5)(LayerContext* ctx, Hw3DContext* hw);  // installed with the block by the front end
};

// The context's tables, made on first use (null when out of memory or
// without a 3D context).
ScShaderTables* ScTablesOf(Hw3DContext* hw);
// The tables when they exist (never makes them).
inline ScShaderTables* ScTablesIfAny(const Hw3DContext* hw) { return hw ? hw->shader_tables : nullptr; }
inline VertexLayout* ScCurrentLayout(const Hw3DContext* hw) {
    const ScShaderTables* t = ScTablesIfAny(hw);
    return t ? t->current_layout : nullptr;
}
// The fixed-function vertex format of the current input, ignoring a
// vertex shader: an even input handle is the format code itself, a
// declaration gives the code its layout amounts to; 0 when there is none.
inline ULONG ScInputFormat(const Hw3DContext* hw) {
    const ScShaderTables* t = ScTablesIfAny(hw);
    if (!t) return 0;
    if (t->current_input && !(t->current_input & 1)) return t->current_input;
    return t->current_layout ? static_cast<ULONG>(t->current_layout->derived_code) : 0;
}
// The layout of the vertices the current input describes: a format code's
// own (even when a declaration was current before it), else the current
// layout; null when there is none.
VertexLayout* ScInputLayout(Hw3DContext* hw);
// The record of a handle, or null for a handle outside the table.
VertexShaderRecord* ScRecordOf(Hw3DContext* hw, LONG handle);
// The constant store (made with the tables; null when it cannot be had).
ScConstantStore* ScConstantsOf(Hw3DContext* hw);
// Frees everything of the tables (3D-context teardown).
void ScDestroyShaderObjects(LayerContext* ctx, Hw3DContext* hw);

// ---- argument records ----

// ScCreateVertexShader.
struct ScVsCreateArgs {
    LONG handle;
    const void* tokens;
    ULONG size;               // bytes
};
// ScSetVertexShader, ScSetVertexDecl, ScSelectVertexInput, ScDeleteVertexDecl,
// ScDeleteVertexShaderAndDecl.
struct ScHandleArgs {
    LONG handle;
};
// ScDeleteVertexShader.
struct ScVsDeleteArgs {
    LONG handle;
    ULONG force;              // non-zero: delete even when the row never marked it created
};
// ScCreateVertexDecl.
struct ScDeclCreateArgs {
    LONG handle;
    const D3dVertexElement9* elements;
    ULONG count;
};
// ScCreateVertexShaderDx8.
struct ScDx8CreateArgs {
    LONG handle;
    const ULONG* function;    // null for a declaration-only shader
    ULONG function_size;      // bytes
    const ULONG* declaration;
    ULONG declaration_size;   // bytes
};
// ScMarkVertexConstantsDirty.
struct ScConstRangeArgs {
    ULONG start;
    ULONG count;
};
// Slot 33's record.
struct ScOutputFormatNotice {
    VertexShaderRecord* record;
    const JitRoutineInfo* info;
    JitOutputFormat* format;
};

// Row slots the entry points call.
enum ScRowSlot : ULONG {
    kScSlotAfterDx8Create = 10,
    kScSlotCreateDecl = 11,
    kScSlotCreateVs = 12,
    kScSlotSelectInput = 13,
    kScSlotSetDecl = 14,
    kScSlotSetVs = 15,
    kScSlotCreatePs = 18,
    kScSlotSetPs = 19,
    kScSlotDeleteDx8Vs = 20,
    kScSlotDeleteDecl = 21,
    kScSlotDeleteVs = 22,
    kScSlotDeletePs = 23,
    kScSlotAllocLayout = 26,
    kScSlotOutputFormat = 33,
    kScSlotInvalidatePs = 37,
    kScSlotActiveStages = 42,
};

// Handles at or above this limit are refused (as negative and unknown ones).
constexpr ULONG kScHandleLimit = 1u << 24;

// Calls a slot of the 3D context's row; a missing slot answers 0.
ULONG_PTR ScRowCall(LayerContext* ctx, Hw3DContext* hw, ULONG slot, ULONG_PTR a = 0, ULONG_PTR b = 0,
                    ULONG_PTR c = 0);

// ---- entry points ----
// Each takes the layer context and the host's argument record and returns
// 0, 1 bad argument, 3 out of memory or 4 failure (or the slot's result).

LayerStatus ScCreateVertexShader(LayerContext* ctx, const ScVsCreateArgs* args);
LayerStatus ScSetVertexShader(LayerContext* ctx, const ScHandleArgs* args);
LayerStatus ScDeleteVertexShader(LayerContext* ctx, const ScVsDeleteArgs* args);
LayerStatus ScCreateVertexDecl(LayerContext* ctx, const ScDeclCreateArgs* args);
LayerStatus ScSetVertexDecl(LayerContext* ctx, const ScHandleArgs* args);
LayerStatus ScSelectVertexInput(LayerContext* ctx, const ScHandleArgs* args);
LayerStatus ScDeleteVertexDecl(LayerContext* ctx, const ScHandleArgs* args);
LayerStatus ScCreateVertexShaderDx8(LayerContext* ctx, const ScDx8CreateArgs* args);
LayerStatus ScDeleteVertexShaderAndDecl(LayerContext* ctx, const ScHandleArgs* args);
LayerStatus ScCreatePixelShader(LayerContext* ctx, const void* record);
LayerStatus ScSetPixelShader(LayerContext* ctx, const void* record);
LayerStatus ScDeletePixelShader(LayerContext* ctx, const void* record);
LayerStatus ScInvalidatePixelShaderState(LayerContext* ctx, const void* record);
ULONG ScGetActiveStageCount(LayerContext* ctx);
LayerStatus ScMarkVertexConstantsDirty(LayerContext* ctx, const ScConstRangeArgs* args);
// The host's values of vertex-shader constants into the store, marked
// changed (floats also mark the dirty word): 0, 1 for a range outside the
// store, 3 when the store cannot be had.
LayerStatus ScStoreVertexConstants(LayerContext* ctx, ULONG type, ULONG first, ULONG count, const void* values);

// ---- what the CPU vertex-shader draw preparation uses ----

// Sends the marked constants to a compiled shader in index order and clears
// their marks.
void UploadShaderConstants(JitShader* shader, Hw3DContext* hw);
// The shader's CPU code is about to be used: moves it to the end of the
// active list, evicting the least recently used one when the list is full.
void ScTouchActiveShader(Hw3DContext* hw, LONG handle);
// Releases a handle's CPU code: 0, 1 when it has none.
LayerStatus ScReleaseCpuVertexShader(Hw3DContext* hw, LONG handle);
// First-use compile with a variant mask: 0, 1 bad handle, 3 out of memory,
// 4 compile failure.
LayerStatus ScEnsureCpuVertexShader(LayerContext* ctx, LONG handle, ULONG variant_mask);

// ---- the hosts' services ----

// The shader services a host calls (ShaderServices of the sub-object table).
const ShaderServices* ScHostServices();
// Sets the shader members of a sub-object table.
void ShaderFillSubObjects(LayerSubObjects* table);
// Fills every installed row's table with the shader members.
void ShaderInstallSubObjects();
