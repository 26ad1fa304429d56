// The records of the pixel-shader compiler: the intermediate instruction
// (one Direct3D 9 instruction with its parameter tokens), the growable array
// beneath the instruction lists, and the pixel-program record kept per
// shader handle with its program state (the two hardware instruction lists,
// the bit sets of their interleaving and the usage words of the passes).
#pragma once
#include <cstddef>
#include <cstdint>

// ---- intermediate instructions ----

constexpr uint32_t kScIrMaxRecords = 128;

// Pairing word (word 8).
constexpr uint32_t kScPairFirst = 0x1;
constexpr uint32_t kScPairSecond = 0x2;
constexpr uint32_t kScPairCodeShift = 2;   // bits 2-7: ordering code
constexpr uint32_t kScPairCodeMask = 0xFC;
constexpr uint32_t kScPairHwCoissue = 0x100;
constexpr uint32_t kScOrderInOrder = 0, kScOrderReversed = 1, kScOrderThroughTemp = 2;

struct ScIrInst {
    uint32_t w[9];  // 0 instruction token, 1 destination, 2-5 sources, 6 count, 7 position, 8 pairing
};
static_assert(sizeof(ScIrInst) == 36);

// ---- growable arrays ----

struct ScArray {
    uint8_t* data;
    uint32_t elementSize;
    uint32_t capacityBytes;
    int32_t capacity;  // in elements
};

// ---- hardware instruction lists ----

constexpr uint32_t kScMaxAlu = 96;
constexpr uint32_t kScMaxTex = 32;
constexpr uint32_t kScAluInitial = 32;
constexpr uint32_t kScTexInitial = 11;
constexpr uint32_t kScKindBitsPerWord = 24;
constexpr uint32_t kScAluKindWords = 6;
constexpr uint32_t kScTexKindWords = 2;

// programFlags bits.
constexpr uint32_t kScFlagClassLow = 0x8000;    // bit 15: register class
constexpr uint32_t kScFlagClassHigh = 0x10000;  // bit 16: register class
constexpr uint32_t kScFlagFoldConstants = 0x20000;  // bit 17: c32-39 count as c0-7
constexpr uint32_t kScFlagBeginsWithAlu = 0x40000;  // bit 18

constexpr uint32_t kScKindNone = 0, kScKindAlu = 1, kScKindTex = 2;

struct ScRegRange {
    uint32_t min;
    uint32_t max;  // count after ScRegRangeCounts
};

struct ScHwPsAluInst {
    uint32_t w[4];
};
static_assert(sizeof(ScHwPsAluInst) == 16);

struct ScShaderProgram;

// The program state: the instruction lists and what the passes record of
// them. An alternative program has the same layout.
struct ScProgramState {
    ScShaderProgram* self;      // the record that holds the state
    ScHwPsAluInst* aluData;
    uint32_t aluCount;
    ScArray* aluArray;
    uint32_t* texData;
    uint32_t texCount;
    ScArray* texArray;
    uint32_t programFlags;
    uint32_t lowered;
    uint32_t registerCount;
    uint32_t registerClass;     // class value of the finishing pass
    int32_t texDeclCount;
    uint32_t texRegMask;
    uint32_t tempRegMask;
    uint32_t aluKindBits[kScAluKindWords];
    uint32_t texKindBits[kScTexKindWords];
    uint32_t lastKind;
    uint32_t colorOutputCount;  // distinct colour outputs written
    uint32_t depthWritten;
    uint32_t version;
    uint32_t variantFlag;       // the closing fixed instructions are wanted
    uint32_t isAltProgram;      // 1 in an alternative program
    uint32_t readsMiscRegister;
    uint32_t extraInput;        // lowering used the extra interpolated input
    ScRegRange regRanges[5];
    uint32_t texOutputFlag;
    // Usage words of the finishing pass.
    uint32_t writtenMask;
    uint32_t texOutputMask;
    uint32_t consumedTempMask;  // bits 8 and up: first-bank temporaries whose last write was read
    uint32_t inputCount;
    uint32_t tempCount;         // highest temporary + 1
    uint32_t texCoordCount;
    uint32_t refusedAppends;    // appends refused since the lists were prepared
    // Texture use recorded by the lowering.
    uint32_t texStagesUsed;     // bit per sampler stage
    uint32_t projectedStages;   // bit per stage whose coordinates are divided
    uint32_t projectionCodes;   // 2 bits a stage: divide by .y, .z, .w, or none (3)
    uint32_t texKill;           // 1 once a texkill is lowered
};

constexpr uint32_t kScDefsSmall = 8;   // ps_1_x, ps_1_4
constexpr uint32_t kScDefsLarge = 32;  // ps_2_0

struct ScConstDef {
    uint32_t reg;
    float v[4];
};
static_assert(sizeof(ScConstDef) == 20);

// Work fields of the alternative program's build.
struct ScAltWork {
    uint32_t writtenMask;
    uint32_t snapshot[128];
    uint32_t texReg[128];
    uint32_t count;
};

struct ScVariantKey {
    uint64_t key;   // low: stages needing a format fix-up; high: 2-bit code per stage
    uint32_t flag;
};

struct ScIrArea;

struct ScShaderProgram {
    int32_t handle;
    ScIrArea* ir;               // the work area's IR while a compile runs
    uint32_t defCount;
    ScConstDef* defs;
    uint32_t defCapacity;
    ScProgramState state;
    int32_t handleCopy;
    uint32_t hasAltProgram;
    ScProgramState altProgram;
    ScAltWork altWork;
    uint32_t budgetClass;       // 0-3
    ScShaderProgram* nextVariant;
    ScShaderProgram* prevVariant;
    void* keyPointer;           // the variant key (pool records: their key block)
    uint32_t keyLength;         // words
    uint32_t inUse;
    uint32_t* tokens;           // private copy of the token stream
    uint32_t tokenLength;       // bytes
    uint32_t stageMask;
    ScVariantKey variantKey;
    uint32_t isInternal;        // negative handle
    uint8_t substituteParams[72];  // parameter blocks of an installed substitute
};

// ---- records and lists ----

struct Hw3DContext;
struct ScCompileWorkArea;

// The array operations. ScAllocArray gives zeroed data of size x count bytes.
ScArray* ScAllocArray(uint32_t elementSize, uint32_t count);
void ScFreeArray(ScArray* array);
// Doubles the capacity (new half zeroed): 1, or 0 when out of memory
// (array unchanged).
int ScGrowArray(ScArray* array);
void* ScArrayAt(ScArray* array, uint32_t index);
void* ScArrayAtIfPresent(ScArray* array, uint32_t index);

// Appends to the lists of a program state; null when full (96 / 32) or out
// of memory, nothing changed.
ScHwPsAluInst* ScEmitAluInst(ScProgramState* p, const ScHwPsAluInst* inst);
uint32_t* ScEmitTexInst(ScProgramState* p, uint32_t word);

int ScTestAluKindBit(const ScProgramState* p, uint32_t i);
void ScSetAluKindBit(ScProgramState* p, uint32_t i);
void ScClearAluKindBit(ScProgramState* p, uint32_t i);
int ScTestTexKindBit(const ScProgramState* p, uint32_t i);
void ScSetTexKindBit(ScProgramState* p, uint32_t i);
void ScClearTexKindBit(ScProgramState* p, uint32_t i);
void ScInsertAluKindBit(ScProgramState* p, uint32_t i);
void ScInsertAluKindBitSet(ScProgramState* p, uint32_t i);
// Kind-bit access on a bare set of `words` words of 24 bits.
int ScKindBitTest(const uint32_t* set, uint32_t words, uint32_t i);
void ScKindBitPut(uint32_t* set, uint32_t words, uint32_t i, int value);

void ScResetRegRanges(ScProgramState* p);
void ScNoteRegister(ScProgramState* p, uint32_t n);
uint32_t ScRegRangeCounts(ScProgramState* p);
void ScNoOp();

// The program order of a state in the control words of a generation-4
// program (nivra/g4_engine_words.h): control words 31 (the start, bit 0),
// 27-28 (the texture set) and 23-26 (the ALU set), which the validation
// sends as 0x91, 0x93-0x94 and 0x97-0x9A; the other words stay.
void ScProgramOrderControl(const ScProgramState* p, uint32_t control[32]);

// Program order of a state's two lists: the position of each instruction
// in the interleaved order.
struct ScOrderEntry {
    uint8_t kind;    // kScKindAlu or kScKindTex
    uint8_t index;
};
constexpr uint32_t kScMaxOrder = kScMaxAlu + kScMaxTex;
// Fills `out` (room for kScMaxOrder) in program order; the entry count.
uint32_t ScProgramOrder(const ScProgramState* p, ScOrderEntry* out);
// Bits [lo, lo + width) of a word.
inline uint32_t ScBits(uint32_t w, uint32_t lo, uint32_t width) { return (w >> lo) & ((1u << width) - 1); }
inline void ScSetBits(uint32_t* w, uint32_t lo, uint32_t width, uint32_t v) {
    const uint32_t m = ((1u << width) - 1) << lo;
    *w = (*w & ~m) | ((v << lo) & m);
}
