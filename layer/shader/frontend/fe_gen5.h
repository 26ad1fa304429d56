// The generation-5 3D context's shader side: the table-driven front end it
// creates and destroys, its table of pixel-shader slots, and the three
// vertex-shader operations that compile on the CPU through the code
// generator. Generation 5 has no 3D-context row in this build; these are
// the operations such a row calls.
#pragma once
#include "layer/shader/frontend/fe_front.h"
#include "layer/shader/objects/shader_objects.h"

// A slot of the pixel-shader slot table: four owned buffers.
struct ScGen5ShaderSlot {
    void* buffer[4];
};
constexpr ULONG kGen5SlotCapacity = 16;

// The constant definitions a vertex shader's tokens carry.
struct ScGen5FloatDef {
    ULONG reg;
    float value[4];
};
struct ScGen5IntDef {
    ULONG reg;
    int32_t value[4];
};
struct ScGen5BoolDef {
    ULONG reg;
    ULONG value;
};
constexpr ULONG kGen5MaxFloatDefs = 256, kGen5MaxIntDefs = 16, kGen5MaxBoolDefs = 16;
struct ScGen5ScanBlock {
    ULONG float_count;
    ULONG int_count;
    ULONG bool_count;
    ScGen5FloatDef floats[kGen5MaxFloatDefs];
    ScGen5IntDef ints[kGen5MaxIntDefs];
    ScGen5BoolDef bools[kGen5MaxBoolDefs];
};

// The block the 3D context's shader tables hold for generation 5.
struct ScGen5Block {
    ScFrontEnd* front_end;
    ScGen5ShaderSlot* slot0;  // entry of handle 0
    ULONG positive_capacity;
    ULONG negative_capacity;
    LONG current_ps;
    LONG current_vs;
    ULONG vp_flag;         // vertex processing on the CPU
    ULONG output_nibbles;  // 8 nibbles of the selected shader's output format
};

ScGen5Block* ScGen5BlockOf(Hw3DContext* hw);
// Frees whatever the block still holds (3D-context teardown).
void ScGen5ReleaseBlock(LayerContext* ctx, Hw3DContext* hw);

ULONG ScAllocShaderSlotTable(Hw3DContext* hw);
void ScFreeShaderSlotTable(Hw3DContext* hw);
void ScFreeShaderSlot(Hw3DContext* hw, LONG handle);
ScGen5ShaderSlot* ScGen5SlotOf(Hw3DContext* hw, LONG handle);

// Scans a vertex shader's def / defi / defb within `size` bytes: 0, 1 for a
// stream that runs past its size or has more definitions than the block.
ULONG ScGen5ScanDefinitions(const ULONG* tokens, ULONG size, ScGen5ScanBlock* out);
LayerStatus ScGen5CreateVertexShader(LayerContext* ctx, const ScVsCreateArgs* args);
LayerStatus ScGen5SelectVertexShader(LayerContext* ctx, const ScHandleArgs* args);
LayerStatus ScGen5DeleteVertexShader(LayerContext* ctx, const ScHandleArgs* args);

// What a generation-5 3D-context row takes from here: the context's
// creation step (front end and slot table; 0, or 3 when out of memory,
// with nothing left behind), its release step, and slots 12, 15 and 22
// filled with the three vertex-shader operations.
ULONG ScGen5CreateShaderSide(LayerContext* ctx);
void ScGen5DestroyShaderSide(LayerContext* ctx);
void ScGen5FillRowSlots(Hw3DRow* row);
