// Expression graph of one arithmetic block: value-numbered four-lane nodes,
// one per component, built from three-address records; the translation of
// instructions into those records; the simplification passes; the node
// stack the walks share. The graph's memory comes from an arena of the layer
// heap, released whole at teardown; a failed allocation, an operand outside
// the slot tables or a walk deeper than its stack marks the graph failed and
// the block's compile ends with that status.
#pragma once
#include <cstdint>
#include "layer/vscodegen/jit_decode.h"

enum JitExprOpcode : ULONG {
    kExNop, kExLink, kExAdd, kExAssign, kExSub, kExMul, kExMax, kExMin, kExRcp, kExRsq, kExXor, kExLoad,
    kExLoadAddr, kExLoadClc, kExLoadAbs, kExF2i, kExI2f, kExAnd, kExOr, kExPow, kExCmpGt, kExCmpLt, kExCmpGe,
    kExCmpNe, kExCmpLe, kExCmpEq, kExExppx, kExExppz, kExLogpx, kExLogpy, kExLogpz, kExExp, kExLog, kExFloor,
    kExStoreAddr, kExSin, kExCos, kExLitz, kExGetRelAddr,
};

// Operand kinds.
enum : ULONG {
    kKindPlain = 1, kKindIndex = 2, kKindLoop = 3, kKindLoopOffset = 4, kKindVector = 5, kKindDest = 6,
    kKindTemp = 7,
};

// Constant vectors (numbers of the machine's table).
enum : ULONG {
    kVecOne = 1, kVecHalf = 2, kVecThree = 3, kVecTiny = 4, kVecLitMax = 5, kVecLitMin = 6, kVecZero = 7,
    kVecMinusOne = 8, kVecAbs = 9, kVecSign = 10, kVecAllOnes = 11, kVecInt127 = 12, kVecAbs2 = 13,
    kVecTwo24 = 14,
};
uint64_t JitVector(ULONG number);

struct JitOperationInfo {
    const char* name;
    uint8_t binary, commutative, opcode, predicate, latency;
};
extern const JitOperationInfo kJitOperations[kJitOperationCount];

struct JitExprOp {
    ULONG op;
    uint64_t dst, src1, src2;
    ULONG dst_kind, src1_kind, src2_kind;
    ULONG tag;
    uint8_t extra;
};

struct JitExprName {
    JitExprName* next;
    uint64_t value;
    uint8_t temporary;
    ULONG due;  // deferred stores: the position the store falls due
};

struct JitExprNode {
    ULONG op;
    JitExprNode* left;
    JitExprNode* right;
    JitExprName* names;
    JitExprName* deferred;
    uint8_t regs[16];  // registers that hold the value, most recent first
    uint8_t reg_count;
    uint8_t from_constant;
    uint8_t extra;
    uint8_t wide_regs[4];
    JitExprNode* wide[4];
    uint64_t value;
    LONG uses;
    uint64_t spill;
    ULONG state;
    ULONG tag;
    uint8_t kind4;
    uint16_t last_use, position;
    uint8_t temporary, stored, nonneg;
    ULONG index;  // creation order
    // Code generator: the node is in the schedule; a leaf whose memory a
    // store overwrote while it was still needed (it is read from its spill
    // slot from then on).
    uint8_t scheduled, clobbered;
};

struct JitArenaChunk;

struct JitNodeStack {
    static constexpr ULONG kCapacity = 8192;
    JitExprNode** items;
    ULONG top;
    bool overflow;
};
bool JitNodeStackInit(JitNodeStack* s);
void JitNodeStackFree(JitNodeStack* s);
void JitNodeStackPush(JitNodeStack* s, JitExprNode* n);
JitExprNode* JitNodeStackPop(JitNodeStack* s);
JitExprNode* JitNodeStackPeek(JitNodeStack* s);

constexpr ULONG kJitSlotRows = 33078;
constexpr ULONG kJitRegisterRows = 310;

struct JitExprTempBinding {
    uint64_t value;
    JitExprNode* node;
    ULONG kind;
};

// What a block binds to one register-file row or constant slot.
struct JitExprSlot {
    ULONG row;  // slot index + 1; 0: an empty entry
    JitExprNode* current;
    JitExprNode* last_writer;
    JitExprNode* first_reader;
};

struct JitExprGraph {
    JitCompileUnit* unit;
    JitInstruction* block;
    JitConstantFile* constants;
    uintptr_t float_base;
    // Nodes in creation order (the newest is the last).
    JitExprNode** nodes;
    ULONG node_count, node_cap;
    JitExprNode** roots;
    ULONG root_count, root_cap;
    // Bindings of register-file rows and constants, by slot: a table of the
    // slots the block touches (JitExprFindSlot).
    JitExprSlot* slots;
    ULONG slot_cap, slot_used;
    uint8_t* written;
    uint8_t* read_first;
    // Bindings of every other operand (temporaries, loop-relative
    // addresses, constant vectors).
    JitExprTempBinding* others;
    ULONG other_count, other_cap;
    JitExprOp* ops;
    ULONG op_count, op_cap;
    ULONG temp_counter;
    JitArenaChunk* arena;
    ULONG status;
    // While the graph is built (no node changes then): the nodes by
    // operation and resolved children, the newest of each, so that value
    // numbering finds a node without scanning them all.
    JitExprNode** vn_slots;
    ULONG vn_cap, vn_used;
};

ULONG JitExprGraphInit(JitExprGraph* g, JitCompileUnit* unit, JitInstruction* block);
// The bindings of a slot (below kJitSlotRows), or null when the block has none.
const JitExprSlot* JitExprFindSlot(const JitExprGraph* g, ULONG slot);
void JitExprGraphDestroy(JitExprGraph* g);
ULONG JitExprGraphBuild(JitExprGraph* g, JitDecodedArray* records);
void JitExprFail(JitExprGraph* g, ULONG status);

void JitExprAppendUnary(JitExprGraph* g, uint64_t dst, ULONG dst_kind, uint64_t src, ULONG src_kind, ULONG op,
                        ULONG tag);
void JitExprAppendBinary(JitExprGraph* g, uint64_t dst, ULONG dst_kind, uint64_t s1, ULONG k1, uint64_t s2,
                         ULONG k2, ULONG op, ULONG tag);
void JitExprAppendSelect(JitExprGraph* g, uint64_t dst, ULONG dst_kind, uint64_t s1, ULONG k1, uint64_t s2,
                         ULONG k2, ULONG op, ULONG tag, uint8_t extra);

JitExprNode* JitExprFindBinding(JitExprGraph* g, uint64_t value, ULONG kind);
JitExprNode* JitExprNewLeaf(JitExprGraph* g, uint64_t value, ULONG kind, ULONG tag);
JitExprNode* JitExprNewNode(JitExprGraph* g, ULONG op, JitExprNode* left, JitExprNode* right, ULONG tag);
JitExprNode* JitExprFindNode(JitExprGraph* g, ULONG op, JitExprNode* a, JitExprNode* b);
JitExprNode* JitExprResolve(JitExprNode* n);
JitExprNode* JitExprLeft(JitExprNode* n);
JitExprNode* JitExprRight(JitExprNode* n);
ULONG JitExprNegationSide(JitExprGraph* g, JitExprNode* n);
bool JitExprIsConstantVector(JitExprNode* n, uint64_t address);
void JitExprSwapChildren(JitExprNode* n);
ULONG JitExprMarkLive(JitExprGraph* g);
ULONG JitExprStoredCount(const JitExprGraph* g);
const uint8_t* JitExprDefBits(const JitExprGraph* g);
const uint8_t* JitExprUseBits(const JitExprGraph* g);
// Slot of a register-file offset or constant address; kJitSlotRows when
// the value lies in neither.
ULONG JitExprSlotIndex(const JitExprGraph* g, uint64_t value);
void JitExprResetCodegen(JitExprGraph* g);
bool JitExprAddRoot(JitExprGraph* g, JitExprNode* n);
void JitExprRemoveRoot(JitExprGraph* g, JitExprNode* n);
JitExprName* JitExprNewName(JitExprGraph* g, uint64_t value, uint8_t temporary);
void* JitExprArenaAlloc(JitExprGraph* g, size_t size);

// Translation of one decoded instruction into records.
void JitTranslateInstruction(JitExprGraph* g, const JitDecodedInstruction* r);

// Simplification.
void JitExprOptimize(JitExprGraph* g);
void JitExprMarkNonNegative(JitExprGraph* g, JitExprNode* root);
void JitExprSimplify(JitExprGraph* g, JitExprNode* root);
void JitExprRemoveLinks(JitExprGraph* g, JitExprNode* root);
