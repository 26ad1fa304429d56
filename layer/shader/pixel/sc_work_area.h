// The compile work area of a generation-4 3D context: one per context,
// shared by its compiles (which run one at a time). It holds the IR area of
// the shader being compiled with the register-allocator slots and the
// version and family callbacks, the pass masks and dependency graph of the
// optimiser, the pixel-program handle table, the compiled-program pool, the
// pixel-shader state of the context and the context's own copy of the
// operation row.
#pragma once
#include <cstdint>

#include "layer/core/subobjects.h"
#include "layer/hw3d/g4_state.h"
#include "layer/shader/objects/sc_lru.h"
#include "layer/shader/program/sc_program.h"

struct LayerContext;
struct ScDepGraph;
struct ScShaderProgram;

// The key and recency list of the fixed-function pixel-program cache (in
// the compile work area): two key words for each of up to eight stages.
constexpr uint32_t kScFfKeyWords = 16;  // the 16-word key block of a pool record
constexpr uint32_t kScFfCacheEntries = 64;
struct ScFfPsCache {
    uint32_t key[kScFfKeyWords];   // the current state's key
    uint32_t stageCount;           // of the current key (0-8)
    ScLruPair lru[kScFfCacheEntries + 1];
    uint32_t used;                 // entries in use, 0-64
    uint32_t started;              // the list words hold -1
};

// The creation record of a pixel shader: handle (negative for shaders the
// driver generates), the token stream (first token the version) and its
// length in bytes.
struct ScPsCreateRecord {
    int32_t handle;
    const uint32_t* tokens;
    uint32_t length;
};

using ScParseFn = bool (*)(const ScPsCreateRecord* record, ScShaderProgram* program);
using ScProgramFn = bool (*)(ScShaderProgram* program);
// Register-allocator callbacks of the back end (-1: none found / free).
using ScAllocRegFn = int32_t (*)(ScShaderProgram* program, int32_t reg);
using ScFreeRegFn = void (*)(ScShaderProgram* program, int32_t reg);
using ScFindRegFn = int32_t (*)(ScShaderProgram* program, int32_t reg);
using ScBudgetFn = void (*)(ScShaderProgram* program);

struct ScRegSlot {
    uint32_t reg;
    uint8_t inUse;
};

struct ScIrArea {
    ScIrInst records[kScIrMaxRecords];
    uint32_t recordCount;
    ScRegSlot texSlots[10];
    uint32_t lastTexWriter[8];
    uint32_t texCounters[5];   // first free entry (the shader's own below), rover, in use, handed out, spare
    ScRegSlot tempSlots[16];
    uint32_t tempCounters[7];  // as texCounters, then [4] the rover of the upper temporaries
    uint32_t tempSlotCount;
    uint32_t tempExtraCount;
    uint32_t texSlotCount;
    uint32_t tempDirectBase;
    uint32_t texLimit;
    uint32_t tempLimit;
    uint32_t backEndWords[2];
    ScParseFn parse;
    ScProgramFn analyse;
    ScProgramFn lower;
    ScAllocRegFn allocTex;
    ScAllocRegFn allocTemp;
    ScFreeRegFn freeTex;
    ScFreeRegFn freeTemp;
    ScFindRegFn findTex;
    ScFindRegFn findTemp;
    ScBudgetFn chooseBudget;
    // Flags of the back end's lowering, cleared with the area.
    uint32_t keepW;        // w selects of temporary sources are not filtered
    uint32_t dotProduct;   // a DP3 is packing its operands
    uint32_t lowerFault;   // a record could not be lowered: the compile fails
    uint32_t matrixRows;   // rows done of a texm3x2 / texm3x3 sequence
    uint32_t matrixAcc;    // hardware temporary collecting the rows
};

// The context's pixel-shader state, read by the set operation.
constexpr uint32_t kScPixelConstants = 32;
struct ScPixelState {
    int32_t currentHandle;
    uint32_t currentVersion;   // 0: none
    uint32_t active;
    uint32_t registerCount;
    float constants[kScPixelConstants][4];
    uint32_t constantReg[kScPixelConstants];
    uint8_t definedByShader[kScPixelConstants];
    // The application's values, which a register takes back when the bound
    // shader does not define it.
    float appConstants[kScPixelConstants][4];
};

// The pixel-program handle table: records -negCap .. posCap-1, contiguous.
struct ScProgramTable {
    ScShaderProgram* zero;     // entry of handle 0, null when no table
    uint32_t posCap;
    uint32_t negCap;
};

constexpr uint32_t kScRegisterMapEntries = 130;
constexpr uint32_t kScPoolRecords = 64;

// Capability word bits.
constexpr uint32_t ScCapsVertexLevel(uint32_t caps) { return caps & 0xF; }
constexpr uint32_t ScCapsPixelRevision(uint32_t caps) { return (caps >> 4) & 0xF; }
constexpr uint32_t ScCapsSlot36(uint32_t caps) { return (caps >> 16) & 0xF; }
// The word of an adapter without hardware vertex shaders, pixel revision 1
// (the adapter record's word, kShaderCaps*, says what the adapter has).
constexpr uint32_t kScDefaultCapsWord = 0x10;

struct ScCompileWorkArea {
    uint32_t registerMap[kScRegisterMapEntries];
    void* vsContextPools;
    void (*releaseVsContextPools)(void* pools);  // installed with the pools by the vertex compile driver
    void* programUploadBuffer;
    uint32_t constantsDirty;
    uint32_t coarseZEnabled;
    uint32_t psPassMask;       // 9 bits
    uint32_t vsPassMask;       // 3 bits
    ScDepGraph* depGraph;
    uint32_t pixelShaderWasActive;
    const uint32_t* capsWord;
    uint32_t capsValue;        // the word capsWord points at
    uint32_t stageFixupMask;
    int32_t loadedHandle;
    uint32_t reloadProgram;
    uint32_t constantsChanged;
    ScIrArea ir;
    // Beside the fields above.
    uint32_t crcTable[256];
    uint32_t ffWorkCounts[3];  // the fixed-function generator's work lists
    ScProgramTable table;
    ScShaderProgram* pool;     // kScPoolRecords records
    ScPixelState ps;
    uint32_t programCounter;
    LayerContext* layer;       // the context whose compiles use the area
    uint32_t chipKind;
    Hw3DRow row;               // the context's own copy of the operation row
    G4PixelProgram image;      // the bound program as the validation loads it
    ScFfPsCache ffPs;          // the fixed-function pixel-program cache's key and list
};

// The work area of a layer context's current 3D context, or null.
ScCompileWorkArea* ScWorkAreaOf(LayerContext* ctx);
