// The hardware vertex-shader compile driver of generation-4 contexts whose
// adapter runs vertex shaders in hardware: two pools of per-handle compile
// contexts (positive handles for application shaders, negative ones for
// the driver's), the create / set / delete operations of the context's row,
// the draw-time fetch of the current program, and a four-entry cache of
// fixed-function vertex programs keyed by the vertex format.
#pragma once
#include <cstdint>

#include "layer/core/layer_status.h"
#include "layer/hw3d/g4_vertex_upload.h"
#include "layer/shader/fixed/ff_vs_gen.h"
#include "layer/shader/vertex/vs_hw_context.h"

struct LayerContext;
struct Hw3DContext;
struct Hw3DRow;
struct VertexElement;

constexpr ULONG kVsPoolBlock = 40;
// Handle indices at or above this are refused: the pools grow only so far.
constexpr ULONG kVsMaxHandleIndex = 1u << 16;
constexpr ULONG kVsFfCacheEntries = 4;

struct ScVsHandleContext {
    ULONG inUse;
    LONG handle;
    ULONG blockStart;          // first context of an allocated block
    ScVsContext* state;        // the stages' compile state (with the program)
    ScVsProgram* program;      // the hardware program (5416 bytes)
    ULONG hasAlt;
    ScVsProgram* alt;
    ULONG stamp;               // moves with every compile of the handle
};

struct ScFfVsCacheEntry {
    ScVsProgram program;
    ULONG useCount;
    ULONG key;                 // vertex format code, 0 free
    ULONG stamp;               // moves with every program generated into the entry
    // The state the program was generated for (a format's program no
    // longer serves once the state changes); a pre-transformed program has
    // none and reads no constants.
    ULONG transformed;
    ScFfVsKey state;
    ScFfVsContext stages;
    ScFfVsLights lights;
};

// What the chip's vertex memories hold, as this context last sent them:
// every register of the constant memory (see g4_vertex_upload.h).
struct ScVsSentState {
    const ScVsProgram* program;
    ULONG stamp;               // 0: no program sent
    ULONG constantsValid;      // the copy below is what the chip holds
    ULONG words[4 * kG4VertexConstantRegisters];
};

struct ScVsCompiler {
    ULONG creation[2];         // the request's words; [1] the hardware level
    ULONG capacity[2];         // [0] positive, [1] negative pool
    ScVsHandleContext** pool[2];
    const ScVsStageRow* row;
    LONG currentHandle;        // 0: fixed function
    const ScVsProgram* currentProgram;
    ScFfVsCacheEntry ff[kVsFfCacheEntries];
    ScFfVsBuild build;         // the generator's input and output
    ScFfVsContext ffContext;
    ULONG lastPositionKind;
    ULONG outputCount, instCount, lastPosWrite;
    const ScVsProgram* loaded;        // the vertex program the last validation loaded
    ULONG loadedStamp;
    ULONG fetchedStamp;               // the stamp of the program the last fetch gave
    ULONG nextStamp;
    ScVsSentState sent;
    const struct ScShaderProgram* loadedPixel;  // the fixed-function pixel program it loaded
    ScVsDeviceState device;
    float driverConstants[kVsLargeBaseFloat + kVsMaxLargeBases];
};

struct ScVsPoolRequest {
    ULONG word;
    ULONG level;
    ScVsCompiler** out;
};

// 0, or 3 with everything freed.
LayerStatus ScCreateVsContextPools(const ScVsPoolRequest* request);
void ScDestroyVsContextPools(ScVsCompiler* c);
// 0; 3 out of memory or a handle past the cap (pools unchanged); else the
// status of a failing stage.
LayerStatus ScCompileVertexShaderHw(ScVsCompiler* c, const ScVsCompileRequest* request, bool negative);
// The context of a handle in use, or null.
ScVsHandleContext* ScVsContextOf(ScVsCompiler* c, LONG handle);

// The draw-time fetch: 1 (fixed function) / 0 (current shader) with the
// program, 5 when the current handle has no program.
ULONG ScGetFixedFunctionVertexProgram(LayerContext* ctx, const ScVsProgram** out);
ULONG ScGetCurrentVertexProgram(LayerContext* ctx, const ScVsProgram** out);

// Makes `program` (of `stamp`) the context's current hardware vertex
// program and sends what the chip does not hold yet: the instructions when
// the program or its stamp changed, the constant registers whose values
// changed; everything again after a switch or loss of the context. The
// registers are the application's constants, with, for a program
// generated for the fixed-function transform, the registers it reads made
// from the transform state, and the driver registers (the viewport
// mapping and factors; the clip planes of the fixed-function program, the
// large bases of a compiled one). 0; 1 without a compiler or program; 5
// when no command space was granted (the next validation sends it).
LayerStatus ScLoadVertexProgram(LayerContext* ctx, const ScVsProgram* program, ULONG stamp);

// True when a draw of this context must have its vertices processed by
// the software road: no vertex shader is current and the fixed-function
// program cannot be generated for the state (a program past the chip's
// limits).
// False for pre-transformed vertices and contexts without hardware
// vertex shaders.
bool ScFixedFunctionOnSoftwareRoad(LayerContext* ctx);

// The input register of the hardware vertex program the next validation
// loads (the current shader's, else the fixed-function one) that element
// `e` of the draw's layout feeds: a compiled shader's input i is its i-th
// declaration (usage and usage index), the fixed-function program's the
// element's input register; -1 when the program reads none from it.
LONG ScVertexInputOf(LayerContext* ctx, const VertexElement& e);

// The pass-through program of a pre-transformed vertex format.
void ScGenFfVertexProgramRhw(ULONG fvf, ScFfVsBuild* b);

// Installs the operations into a context's own row (slots 10-12, 15 and
// 20-22, and the validation of slot 9 that fetches the programs) and makes
// the pools; 0 or 3.
LayerStatus ScInstallHwVertexShaders(LayerContext* ctx, Hw3DRow* row);
void ScRemoveHwVertexShaders(LayerContext* ctx);
// Slot 6: the compile work area with these operations installed when the
// adapter has hardware vertex shaders; 0, or 3 when an allocation failed.
uint32_t ScSetupCompileWorkArea(LayerContext* ctx);
