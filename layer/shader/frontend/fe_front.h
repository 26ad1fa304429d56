// The table-driven pixel-shader front end of the generation-5 3D context:
// the object that carries it, the register files that map shader registers
// onto hardware indices, the flow-control tracker that resolves branch
// offsets, the per-version parsers and walkers with their opcode tables,
// the operand fields and record builders, and the arithmetic handlers.
// The 3D context creates and destroys the object; ScFrontEndCompile turns
// a ps_1_0 - ps_3_0 token stream into 16-byte hardware records.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/base/types.h"

// These declarations tie together one compile from D3D9 tokens to hardware records. The front-end
// object holds the version, the register files, the flow tracker and the per-version callbacks,
// while a separate compile state owns the tokens, constant definitions, instruction list and
// output. Handlers named in the opcode tables receive both along with one instruction node, build
// records and append them to the state's emit list. Return conventions differ: register-file calls
// give 0 for success, whereas mappers, builders, handlers and the flow tracker give 1, so results
// cannot be passed on unchanged between the two groups.
struct LayerContext;
struct Hw3DContext;
struct ScFrontEnd;
struct ScFeCompileState;
struct ScFeInstNode;

// ---- allocation ----

// Zeroed blocks counted in ScFeLiveBlocks: 0 success, 1 failure.
ULONG ScFeAlloc(uint64_t size, ULONG tag, void** out);
ULONG ScFeFree(void* block);
void ScFeCopy(void* dst, const void* src, size_t bytes);
LONG ScFeLiveBlockCount();
extern std::atomic<LONG> ScFeLiveBlocks;
// n x 20, n x 20, n x 8 or n bytes into *out: 1 on success, 0 on failure.
ULONG ScFeAllocArray20(void** out, ULONG n);
ULONG ScFeAllocArray20b(void** out, ULONG n);
ULONG ScFeAllocArray8(void** out, ULONG n);
ULONG ScFeAllocBytes(void** out, ULONG n);
ULONG ScFeTrue();
// The same allocations under the names the 3D context's side uses.
inline ULONG ScFeAllocDefs(void** out, ULONG n) { return ScFeAllocArray20(out, n); }
inline ULONG ScFeAllocDefs2(void** out, ULONG n) { return ScFeAllocArray20b(out, n); }
inline ULONG ScFeAllocPairs(void** out, ULONG n) { return ScFeAllocArray8(out, n); }

// ---- register files ----

constexpr ULONG kFeRegTemp = 1, kFeRegTexture = 2, kFeRegFile11 = 11, kFeRegFile12 = 12;
constexpr ULONG kFeRefusedType = 13, kFeNoIndex = 1024;
constexpr ULONG kFeLinkTexture = 256, kFeLinkAllocated = 512, kFeLinkOnBehalf = 768, kFeLinkReleased = 1024;
constexpr ULONG kFeNoUse = 0xFFFFFFFFu;

// Four plain words with no pointer, so the 16-byte size holds on every platform.
struct ScFeRegEntry {
    ULONG link;
    ULONG in_use;
    ULONG first_use;
    ULONG last_use;
};
static_assert(sizeof(ScFeRegEntry) == 16);

// The entries array is held by pointer with its length in entry_count. The two "none" markers are
// kFeNoIndex rather than 0, because 0 is a usable index.
struct ScFeRegFile {
    ULONG type;
    ScFeRegEntry* entries;
    ULONG cursor;   // last entry handed out, kFeNoIndex = none
    ULONG bound;
    ULONG highest;  // kFeNoIndex = none
    ULONG free_count;
    ULONG limit;
    ULONG entry_count;
    ScFeRegFile* linked;
    ULONG spare;
};

// One structure serves as question and answer: the caller fills type, number and value, and the
// ans_ members carry the result. The front end's callers set the answers to 0 and read ans_index
// only after a return of 0.
struct ScFeRegRequest {
    ULONG type;
    ULONG number;  // register number or index
    ULONG value;   // instruction id recorded as use
    ULONG ans_type;
    ULONG ans_index;
    ULONG ans_written;
};

struct ScFeRegFileSet;
struct ScFeUsedBits {
    ULONG words;
    ULONG* bits;
};
using ScFeRegFn = ULONG (*)(ScFeRegFileSet*, ScFeRegRequest*);
// The four files are held by value, so the set is part of the front-end object and lives as long
// as it does. Its function pointers share one signature apart from used_bits and free_files.
struct ScFeRegFileSet {
    ScFeRegFile texture;  // type 2
    ScFeRegFile temp;     // type 1
    ScFeRegFile file11;
    ScFeRegFile file12;
    ScFeUsedBits used_temp;
    ScFeUsedBits used_texture;
    ScFeRegFn bind_used;
    ScFeUsedBits* (*used_bits)(ScFeRegFileSet*, ULONG type);
    void (*free_files)(ScFeRegFileSet*);
    ScFeRegFn is_written;
    ScFeRegFn resolve;
    ScFeRegFn use;
    ScFeRegFn release;
    ScFeRegFn allocate;
    ScFeRegFn release_from;
    ScFeRegFn release_all;
};

// 0 for the generation-5 chip kind (12), 1 for others (callbacks only).
ULONG ScInitRegisterFiles(ScFeRegFileSet* set, ULONG chip_kind);
// Limits and used-bit sets of a version: 0, 1 for another token or no memory.
ULONG ScSetupRegisterFiles(ScFeRegFileSet* set, ULONG version);
// Frees what a compile made and gives the fixed files back fresh.
void ScFreeRegisterFiles(ScFeRegFileSet* set);
// Frees everything, the fixed files included (object teardown).
void ScReleaseRegisterFiles(ScFeRegFileSet* set);
ScFeRegFile* ScFeFileOf(ScFeRegFileSet* set, ULONG type);
ULONG ScRegFileBindUsed(ScFeRegFileSet* set, ScFeRegRequest* r);
ScFeUsedBits* ScRegFileUsedBits(ScFeRegFileSet* set, ULONG type);
ULONG ScRegFileIsWritten(ScFeRegFileSet* set, ScFeRegRequest* r);
ULONG ScRegFileResolve(ScFeRegFileSet* set, ScFeRegRequest* r);
// Returns 0 on success. The register mapper tests for that and turns any other value into its own
// failure, which is 0.
ULONG ScRegFileUse(ScFeRegFileSet* set, ScFeRegRequest* r);
ULONG ScRegFileRelease(ScFeRegFileSet* set, ScFeRegRequest* r);
// Also 0 on success, with the new index in ans_index. That index goes into number of a fresh
// request when the register is released.
ULONG ScRegFileAllocate(ScFeRegFileSet* set, ScFeRegRequest* r);
ULONG ScRegFileReleaseFrom(ScFeRegFileSet* set, ScFeRegRequest* r);
ULONG ScRegFileReleaseAll(ScFeRegFileSet* set, ScFeRegRequest* r);

// ---- flow tracker ----

constexpr ULONG kFeLabels = 2048;
// Applies to each stack on its own: four open loops and four open conditionals can exist together.
constexpr ULONG kFeMaxNesting = 4;

// A node sits on two lists at once. Through next it is on the tracker's list, which owns it;
// through chain_next it is linked to the nodes that share its target.
struct ScFlowNode {
    ULONG sequence;
    ULONG opcode;
    // Index of the record in the output list, the base from which the offset is measured.
    ULONG position;
    ULONG offset;
    // Set only for a conditional whose flag is nonzero; elsewhere it stays 0.
    ULONG nesting_id;
    ULONG flag;
    ScFlowNode* next;
    ScFlowNode* chain_next;
};
// A refs of 0 marks an unused slot. The chain collects the calls to this label, and they get their
// offsets together when the label is recorded.
struct ScFlowLabel {
    ULONG label;
    ULONG refs;
    ScFlowNode* first;
    ScFlowNode* last;
};
// The first node is the instruction that opened the construct; breaks recorded inside a loop
// follow it. An else gets a new frame in place of the one its if had.
struct ScFlowFrame {
    ULONG spare;
    ScFlowNode* first;
    ScFlowNode* last;
    ScFlowFrame* below;
};
// Frames are linked downward through below, and depth counts them so that the nesting limit can be
// tested before a node is made. Popping changes top and depth only.
struct ScFlowStack {
    ScFlowFrame* top;
    ScFlowNode* first;
    ScFlowNode* last;
    ULONG depth;
};
// The label is read for calls and labels, and the flag matters for conditionals; other opcodes
// need just the opcode and position.
struct ScFlowRequest {
    ULONG opcode;
    ULONG position;
    ULONG label;
    ULONG flag;
};
// Entry i is the amount to add for a node at position i, so length has to exceed the highest
// recorded position for a shift to happen.
struct ScFlowShiftTable {
    const ULONG* values;
    ULONG length;
};
struct ScFlowTracker;
// The label table is stored inline and dominates the size: 2048 slots of 24 bytes make 49152 of
// the 49288 bytes on a 64-bit build. A reset clears the whole table, and the object is too large
// to be a casual local.
struct ScFlowTracker {
    ScFlowNode* first;
    ScFlowNode* last;
    ULONG count;
    ScFlowLabel labels[kFeLabels];
    UCHAR spare[8];
    ScFlowStack loops;
    ScFlowStack ifs;
    ULONG cond_counter;
    void (*reset)(ScFlowTracker*);
    void (*free_nodes)(ScFlowTracker*);
    ULONG (*record)(ScFlowTracker*, const ScFlowRequest*);
    ScFlowTracker* (*shift)(ScFlowTracker*, const ScFlowShiftTable*);
};

void ScInitFlowTracker(ScFlowTracker* t);
void ScFlowTrackerReset(ScFlowTracker* t);
void ScFlowTrackerFree(ScFlowTracker* t);
// 1 success, 0 failure.
ULONG ScFlowTrackerRecord(ScFlowTracker* t, const ScFlowRequest* r);
ScFlowTracker* ScFlowTrackerShift(ScFlowTracker* t, const ScFlowShiftTable* table);

// ---- compile state and nodes ----

struct ScFeInstNode {
    // The instruction is kept as raw D3D9 tokens. In dst, bits 16 to 19 are the write mask, bit 20
    // asks for saturation and bits 24 to 27 hold the result scale.
    ULONG inst;
    ULONG dst;
    ULONG src[4];
    // Read only when predicated is nonzero: bits 16 to 23 are its swizzle and bits 24 to 27 its
    // modifier.
    ULONG pred;
    ULONG dst_count;
    ULONG src_count;
    ULONG predicated;
    ULONG id;
    ULONG flags;
    ScFeInstNode* prev;
    ScFeInstNode* next;
};
struct ScFeInstList {
    ScFeInstNode* first;
    ScFeInstNode* last;
    ULONG count;
};
// One record on the output list, with the four words copied from an ScFeRecord. The kind tells
// which of the two layouts the words follow.
struct ScFeEmitNode {
    ULONG kind;  // 1 ALU, 0 texture
    ULONG w[4];
    ScFeEmitNode* prev;
    ScFeEmitNode* next;
    // Pads the node to 64 bytes for both pointer sizes: 40 + 24 with 8-byte pointers and 28 + 36
    // with 4-byte ones. A new member has to be taken out of both figures.
    UCHAR spare[sizeof(void*) == 8 ? 24 : 36];
};
static_assert(sizeof(ScFeEmitNode) == 64);
// The count is also the index of the next record, and the flow code depends on that when it notes
// positions.
struct ScFeEmitList {
    ScFeEmitNode* first;
    ScFeEmitNode* last;
    ScFeEmitNode* cursor;
    ULONG count;
};
// The register number and four components make 20 bytes, the element size of ScFeAllocArray20, so
// a change here has to be matched there.
struct ScFeConstDef {
    ULONG reg;
    float value[4];
};
static_assert(sizeof(ScFeConstDef) == 20);
struct ScFeIntDef {
    ULONG reg;
    int32_t value[4];
};
struct ScFeBoolDef {
    ULONG reg;
    ULONG value;
};
// Runs parallel to the output list: entry i belongs to record i. ScFeRecordFlow fills the two
// flags and the opcode, and ScFeFlowNeedsClose later reads the opcode of the last record.
struct ScFeFixup {
    ULONG kind;
    ULONG word1_flag;
    ULONG word0_flag;
    ULONG flow_opcode;
};
// Bounds both the emit list and the fixup array, which keeps every record index valid in each. It
// also enters the asserted size of ScFeCompileState: 512 fixups of 16 bytes are 8192 of its 8312
// bytes.
constexpr ULONG kFeMaxRecords = 512;
constexpr ULONG kFeIntDefs = 16, kFeBoolDefs = 16;

// Everything that belongs to a single compile. The emit list has to exist before anything is
// appended or recorded; without it those calls return 0.
struct ScFeCompileState {
    UCHAR leading[8];
    ULONG* tokens;
    ULONG token_bytes;
    ULONG def_count;
    ScFeConstDef* defs;
    ULONG int_count;
    ScFeIntDef* ints;
    ULONG bool_count;
    ScFeBoolDef* bools;
    ScFeInstList* insts;
    ScFeEmitList* emits;
    ULONG next_id;
    // At the limit of 512 records this is 2048 words, or 8192 bytes.
    ULONG* flat;  // 4 words a record
    ULONG flat_count;
    ScFeFixup fixup[kFeMaxRecords];
    void* extra;
    ULONG def_capacity;  // entries of defs
    ULONG spare;
};

// The ps_3_0 extra block.
struct ScFeV3Input {
    ULONG declared;
    ULONG usage;
    ULONG usage_index;
    UCHAR mask;
    UCHAR spare[3];
};
struct ScFeV3Sampler {
    ULONG declared;
    ULONG texture_type;
};
// Room for the ten inputs and sixteen samplers of ps_3_0: 10 x 16 + 16 x 8 + 8 = 296 bytes. It
// holds no pointers, so the assertion below is the same for every platform.
struct ScFeV3Extra {
    ScFeV3Input inputs[10];
    ScFeV3Sampler samplers[16];
    ULONG position;
    ULONG face;
};
static_assert(sizeof(ScFeV3Extra) == 296);

// ---- the object ----

using ScFeParseFn = ULONG (*)(const struct ScFeShaderDesc*, ScFeCompileState*);
using ScFePrepFn = ULONG (*)(ScFrontEnd*, ScFeCompileState*);
using ScFeWalkFn = ULONG (*)(ScFeCompileState*, ScFrontEnd*);
using ScFeExtraFn = ULONG (*)(ScFeCompileState*);
// The register files and the flow tracker live here and not in the compile state, so compiles on
// the same object share them and must not overlap.
struct ScFrontEnd {
    // Has to hold a known version token before registers are mapped; the mappers refuse any other
    // value.
    ULONG version;
    ULONG owner;
    ScFeRegFileSet regs;
    UCHAR spare[8];
    ScFlowTracker flow;
    ScFeCompileState* (*create_state)(ScFrontEnd*);
    void (*free_state)(ScFrontEnd*, ScFeCompileState*);
    ScFeParseFn parse;
    ScFePrepFn prepare;
    // The walker takes the state first and the object second, the reverse of prepare above.
    ScFeWalkFn walk;
    ScFeExtraFn alloc_extra;
    ScFeExtraFn free_extra;
};
#if UINTPTR_MAX > 0xFFFFFFFFu
// These sizes hold for 64-bit builds only, since the structures contain pointers. Adding a member
// to a nested one moves several of them together.
static_assert(sizeof(ScFeRegFile) == 56);
static_assert(sizeof(ScFeRegFileSet) == 336);
static_assert(sizeof(ScFlowTracker) == 49288);
static_assert(sizeof(ScFlowNode) == 40);
static_assert(sizeof(ScFlowFrame) == 32);
static_assert(sizeof(ScFrontEnd) == 49696);
static_assert(sizeof(ScFeInstNode) == 64);
static_assert(sizeof(ScFeInstList) == 24);
static_assert(sizeof(ScFeEmitList) == 32);
static_assert(sizeof(ScFeCompileState) == 8312);
#endif

struct ScFeShaderDesc {
    ULONG value;
    const ULONG* tokens;
    ULONG size;  // bytes
};

// Handler of an opcode-table row: 1 when the records were appended.
using ScFeHandler = ULONG (*)(void* reserved, ScFeCompileState* state, ScFeInstNode* node, ScFrontEnd* fe);
// The opcode and kind are 64 bits wide, so a row has no padding around the handler pointer on a
// 64-bit build.
struct ScOpcodeTableRow {
    uint64_t opcode;
    ScFeHandler handler;
    uint64_t kind;
};
constexpr ULONG kFeTableRows = 112;
// A separate numbering from the kind of an emit node: texture is 2 here but 0 there.
enum ScFeOpKind : ULONG { kFeKindDecl = 0, kFeKindArith = 1, kFeKindTexture = 2, kFeKindFlow = 3,
                          kFeKindNotPixel = 4, kFeKindNone = 5 };
extern const ScOpcodeTableRow kFeTablePs1x[kFeTableRows];
extern const ScOpcodeTableRow kFeTablePs14[kFeTableRows];
extern const ScOpcodeTableRow kFeTablePs20[kFeTableRows];
extern const ScOpcodeTableRow kFeTablePsV3[kFeTableRows];

// Object lifetime on a 3D context (its shader block): 0, or 3 / 1.
ULONG ScCreateFrontEnd(LayerContext* ctx);
ULONG ScDestroyFrontEnd(LayerContext* ctx);
ScFrontEnd* ScGetFrontEnd(LayerContext* ctx);
// Makes / frees an object outside a 3D context (the same steps).
ScFrontEnd* ScFeNewObject(ULONG chip_kind);
void ScFeDeleteObject(ScFrontEnd* fe);
void ScInstallFrontEndCallbacks(ULONG owner, ScFrontEnd* fe);
void ScSelectVersionParsers(ULONG version, ScFrontEnd* fe);
ScFeCompileState* ScFrontEndCompile(LayerContext* ctx, const ScFeShaderDesc* desc);
// The compile on a given object (what ScFrontEndCompile runs).
ScFeCompileState* ScFrontEndCompileOn(ScFrontEnd* fe, const ScFeShaderDesc* desc);
ScFeCompileState* ScCreateCompileState(ScFrontEnd* fe);
void ScFreeCompileState(ScFrontEnd* fe, ScFeCompileState* state);

// ---- parsers, preparation, walkers ----

constexpr ULONG kFePs10 = 0xFFFF0100, kFePs13 = 0xFFFF0103, kFePs14 = 0xFFFF0104, kFePs20 = 0xFFFF0200,
                kFePs30 = 0xFFFF0300;
// ps_1_1 and ps_1_2 have no constant of their own; their tokens, 0xFFFF0101 and 0xFFFF0102, lie in
// the range from kFePs10 to kFePs13. ps_1_4 is outside that range because its texture registers
// are mapped differently.
ULONG ScParsePs1x(const ScFeShaderDesc* d, ScFeCompileState* s);
ULONG ScParsePs14(const ScFeShaderDesc* d, ScFeCompileState* s);
ULONG ScParsePs20(const ScFeShaderDesc* d, ScFeCompileState* s);
ULONG ScParsePsV3(const ScFeShaderDesc* d, ScFeCompileState* s);
ULONG ScPrepPs1x(ScFrontEnd* fe, ScFeCompileState* s);
ULONG ScPrepPs14(ScFrontEnd* fe, ScFeCompileState* s);
ULONG ScPrepPs20(ScFrontEnd* fe, ScFeCompileState* s);
ULONG ScPrepPsV3(ScFrontEnd* fe, ScFeCompileState* s);
ULONG ScWalkPs1x(ScFeCompileState* s, ScFrontEnd* fe);
ULONG ScWalkPs14(ScFeCompileState* s, ScFrontEnd* fe);
ULONG ScWalkPs20(ScFeCompileState* s, ScFrontEnd* fe);
ULONG ScWalkPsV3(ScFeCompileState* s, ScFrontEnd* fe);
ULONG ScAllocPs1Extra(ScFeCompileState* s);
ULONG ScFreePs1Extra(ScFeCompileState* s);
ULONG ScAllocPsV3Extra(ScFeCompileState* s);
ULONG ScFreePsV3Extra(ScFeCompileState* s);
ScFeInstNode* ScAppendInstNodes(ScFeInstList* list, ULONG* next_id, ULONG n);
// 0 success, 1 refused (a register past the one-word sets or the files).
ULONG ScMarkUsedRegisters(ScFrontEnd* fe, ScFeCompileState* s);
void ScPairCoissue(ScFeCompileState* s);
ScFeInstNode* ScSkipEmptyFlow(ScFeInstNode* node);
ULONG ScExpandCoissue(ScFeCompileState* s, ScFrontEnd* fe, ScFeInstNode* first);
void ScFinalizeEmitRecord(ScFeEmitNode* n);
ULONG ScFlattenEmitList(ScFeCompileState* s);
void ScPatchFlowOffsets(ScFeCompileState* s, ScFrontEnd* fe);

// Instruction-node flags.
constexpr ULONG kFePairFirst = 3;
constexpr ULONG kFePairModeShift = 2;
// The two shifts are four apart, the width of a D3D9 write mask.
constexpr ULONG kFeMaskBShift = 9, kFeMaskAShift = 13;

// ---- operand fields and record builders ----

constexpr uint64_t kFeConstOne = 0xBD9240, kFeConstMinusOne = 0xBD9248, kFeConstZero = 0xBDB6D0,
                   kFeConstZeroAlt = 0xBEB6D0, kFeSinCosScaleField = 0x1160530;
// An ALU record read as 128 bits, low word first: third source 0 to 27, second 28 to 55, first 56
// to 82, destination 83 to 94, saturate 95, shift 96 to 98, op 99 to 103, flow mark 104, predicate
// mask 105 to 108 and its inversion 109. Texture records keep the op and destination places but
// arrange their operands differently.
struct ScFeRecord {
    ULONG w[4];
};
// The result has the same form as the kFeConst values above, so those can stand in any source
// slot. For example kFeSinCosScaleField is what kind 15, number 22, read as xyzw, gives: (278 <<
// 16) | 0x530.
uint64_t ScFeSrcField(ULONG kind, ULONG number, ULONG x, ULONG y, ULONG z, ULONG w, ULONG modifier);
ULONG ScFeDstField(ULONG kind, ULONG number, ULONG mask);
uint64_t ScFeLabelField(ULONG n);
uint64_t ScFeLabelFieldAlt(ULONG n);
// Register mappers: 1 with kind and number, 0 when refused.
ULONG ScFeMapSrcRegister(ULONG token, ScFeCompileState* s, ScFrontEnd* fe, ULONG* kind, ULONG* number);
ULONG ScFeMapDstRegister(ULONG token, ScFeCompileState* s, ScFrontEnd* fe, ULONG* kind, ULONG* number);
// Modifier code of a D3D9 source modifier; -1 for DZ, DW and the undefined 14 and 15.
LONG ScFeSrcModifierCode(ULONG d3d_modifier);
// 1 with the field, 0 when the register or a DZ/DW temporary is refused.
ULONG ScFeSrcFromToken(ULONG token, ScFeCompileState* s, ScFrontEnd* fe, uint64_t* field);
ULONG ScFeDstFromToken(ULONG token, ScFeCompileState* s, ScFrontEnd* fe, ULONG* field);
ULONG ScFeTexRegFromToken(ULONG token, ScFeCompileState* s, ScFrontEnd* fe, ULONG* field);
ULONG ScFeTexSrcFromToken(ULONG token, ScFeCompileState* s, ScFrontEnd* fe, uint64_t* field);
// Differs from ScFeSrcField for samplers and relative inputs. A sampler field needs 40 bits, so it
// must not be narrowed to a ULONG on the way to ScFePackTexOperands.
uint64_t ScFeTexSrcField(ULONG kind, ULONG number, ULONG x, ULONG y, ULONG z, ULONG w, ULONG modifier);
void ScFeAluSkeleton(ScFeRecord* r, ULONG op, ULONG shift, ULONG saturate);
// Includes the skeleton step, so it also clears the record and comes first.
void ScFeAluFromInst(ScFeRecord* r, ULONG op, const ScFeInstNode* node);
void ScFeSetAluDest(ULONG field, ScFeRecord* r);
void ScFeSetTexDest(ULONG field, ScFeRecord* r);
// Slots past the third are ignored, and a shorter count leaves the remaining places as they were,
// which is zero after a skeleton.
void ScFePackAluSources(const uint64_t* slots, ULONG count, ScFeRecord* r);
void ScFePackTexOperands(const uint64_t* slots, ULONG count, ScFeRecord* r);
void ScFeTexSkeleton(ScFeRecord* r, ULONG op);
ULONG ScFeTexOpCode(ULONG texture_kind);
// 1 appended, 0 when the node cannot be had or the list holds 512 records.
ULONG ScFeAppendEmit(ULONG kind, const ScFeRecord* r, ScFeCompileState* s);
// The record is complete by the time of this call: the list takes a copy, so later changes to the
// caller's record do not reach it.
ULONG ScFeAppendAlu(const ScFeRecord* r, ScFeCompileState* s);
ULONG ScFeAppendTex(const ScFeRecord* r, ScFeCompileState* s);
uint64_t ScFeToggleNegate(uint64_t field);
uint64_t ScFeSetAbsolute(uint64_t field);
void ScFeFlowKindBits(ULONG opcode, ULONG* word);
ULONG ScFeRecordFlow(ULONG opcode, ULONG label, ScFeCompileState* s, ScFrontEnd* fe, ULONG word1_flag,
                     ULONG word0_flag);
void ScFeMarkFlowRecord(ScFeRecord* r);
// Writes the top bit of the second and of the third ALU source slot, so it follows the packing of
// the sources.
void ScFeSetFlowBits(ScFeRecord* r, ULONG a, ULONG b);
ULONG ScFeFlowNeedsClose(ULONG opcode, const ScFeCompileState* s);
ULONG ScFeCompareCode(ULONG comparison);

// ---- arithmetic handlers ----

ULONG ScFeNop(void*, ScFeCompileState* s, ScFeInstNode* n, ScFrontEnd* fe);
ULONG ScFeMov(void*, ScFeCompileState* s, ScFeInstNode* n, ScFrontEnd* fe);
ULONG ScFeAdd(void*, ScFeCompileState* s, ScFeInstNode* n, ScFrontEnd* fe);
ULONG ScFeSub(void*, ScFeCompileState* s, ScFeInstNode* n, ScFrontEnd* fe);
ULONG ScFeMad(void*, ScFeCompileState* s, ScFeInstNode* n, ScFrontEnd* fe);
ULONG ScFeMul(void*, ScFeCompileState* s, ScFeInstNode* n, ScFrontEnd* fe);
ULONG ScFeDp3(void*, ScFeCompileState* s, ScFeInstNode* n, ScFrontEnd* fe);
ULONG ScFeDp4(void*, ScFeCompileState* s, ScFeInstNode* n, ScFrontEnd* fe);
ULONG ScFeLrp(void*, ScFeCompileState* s, ScFeInstNode* n, ScFrontEnd* fe);
ULONG ScFeCnd(void*, ScFeCompileState* s, ScFeInstNode* n, ScFrontEnd* fe);
ULONG ScFeCmp(void*, ScFeCompileState* s, ScFeInstNode* n, ScFrontEnd* fe);

// The other handler sets, by name (X(name) for each).
#define FE_HANDLERS_TEXADDR(X) \
    X(TexCoord) X(Ps1TexKill) X(Ps1Tex) X(TexBem) X(TexBemL) X(TexReg2Ar) X(TexReg2Gb) X(TexReg2Rgb) \
    X(TexM3x2Pad) X(TexM3x2Tex) X(TexM3x2Depth) X(TexM3x3Pad) X(TexM3x3Tex) X(TexM3x3) X(TexM3x3Spec) \
    X(TexM3x3VSpec) X(TexDp3Tex) X(TexDp3)
#define FE_HANDLERS_PS20(X) \
    X(Rcp) X(Rsq) X(Min) X(Max) X(Exp) X(Log) X(Frc) X(Dsx) X(Dsy) X(Abs) X(Setp) X(M4x4) X(M4x3) X(M3x4) \
    X(M3x3) X(M3x2) X(Pow) X(Crs) X(Nrm) X(SinCos) X(Dp2Add) X(Ps14TexCoord) X(Ps14Tex) X(Bem) X(TexKill) \
    X(Ps2Tex) X(TexLdd) X(TexLdl) X(TexDepth)
#define FE_HANDLERS_FLOW(X) \
    X(Call) X(CallNz) X(Ret) X(Label) X(Rep) X(EndRep) X(If) X(Ifc) X(Else) X(EndIf) X(Break) X(BreakC) \
    X(BreakP) X(Loop) X(EndLoop)
// The ps_3_0 set: the same records as the shared handlers of the name.
#define FE_HANDLERS_PS30(X) \
    X(Nop) X(Mov) X(Add) X(Sub) X(Mad) X(Mul) X(Dp3) X(Dp4) X(Cmp) X(Lrp) X(Rcp) X(Rsq) X(Min) X(Max) X(Exp) \
    X(Log) X(Frc) X(Dsx) X(Dsy) X(Abs) X(Setp) X(M4x4) X(M4x3) X(M3x4) X(M3x3) X(M3x2) X(Pow) X(Crs) X(Nrm) \
    X(Dp2Add) X(SinCos) X(TexKill) X(Call) X(CallNz) X(If) X(Ifc) X(Else) X(Loop) X(Rep) X(Break) X(BreakC) \
    X(BreakP) X(Ret) X(Label) X(EndIf) X(EndLoop) X(EndRep) X(Tex) X(TexLdd) X(TexLdl)
// Pastes the name after ScFe, so Rcp in a list declares ScFeRcp with the handler signature.
#define FE_DECLARE_HANDLER(name) ULONG ScFe##name(void*, ScFeCompileState* s, ScFeInstNode* n, ScFrontEnd* fe);
// The P30 infix keeps the ps_3_0 set apart from the shared one, so ScFeMov and ScFeP30Mov can
// exist side by side.
#define FE_DECLARE_P30(name) ULONG ScFeP30##name(void*, ScFeCompileState* s, ScFeInstNode* n, ScFrontEnd* fe);
// The two declaring macros are dropped after use, but the name lists stay defined and can be
// expanded again with another macro. A name added to a list is declared here at once and needs a
// definition as soon as something refers to it.
FE_HANDLERS_TEXADDR(FE_DECLARE_HANDLER)
FE_HANDLERS_PS20(FE_DECLARE_HANDLER)
FE_HANDLERS_FLOW(FE_DECLARE_HANDLER)
FE_HANDLERS_PS30(FE_DECLARE_P30)
#undef FE_DECLARE_HANDLER
#undef FE_DECLARE_P30

// D3D9 opcodes the front end names.
enum ScFeOp : ULONG {
    // The values are the D3D9 opcode numbers found in the low 16 bits of an instruction token, so
    // they are fixed by that format and must not be renumbered. The entries are not in numeric
    // order.
    kFeOpNop = 0, kFeOpMov = 1, kFeOpAdd = 2, kFeOpSub = 3, kFeOpMad = 4, kFeOpMul = 5, kFeOpDp3 = 8,
    kFeOpDp4 = 9, kFeOpRcp = 6, kFeOpRsq = 7, kFeOpMin = 10, kFeOpMax = 11, kFeOpExp = 14, kFeOpLog = 15,
    kFeOpFrc = 19, kFeOpM4x4 = 20, kFeOpM4x3 = 21, kFeOpM3x4 = 22, kFeOpM3x3 = 23, kFeOpM3x2 = 24,
    kFeOpPow = 32, kFeOpCrs = 33, kFeOpAbs = 35, kFeOpNrm = 36, kFeOpTexBem = 67, kFeOpTexBemL = 68,
    kFeOpTexReg2Ar = 69, kFeOpTexReg2Gb = 70, kFeOpTexM3x2Pad = 71, kFeOpTexM3x2Tex = 72, kFeOpTexM3x3Pad = 73,
    kFeOpTexM3x3Tex = 74, kFeOpTexM3x3Spec = 76, kFeOpTexM3x3VSpec = 77, kFeOpTexReg2Rgb = 82,
    kFeOpTexDp3Tex = 83, kFeOpTexM3x2Depth = 84, kFeOpTexDp3 = 85, kFeOpTexM3x3 = 86, kFeOpDp2Add = 90,
    kFeOpDsx = 91, kFeOpDsy = 92, kFeOpTexLdd = 93, kFeOpTexLdl = 95, kFeOpLrp = 18, kFeOpCall = 25, kFeOpCallNz = 26, kFeOpLoop = 27, kFeOpRet = 28,
    kFeOpEndLoop = 29, kFeOpLabel = 30, kFeOpDcl = 31, kFeOpSinCos = 37, kFeOpRep = 38, kFeOpEndRep = 39,
    kFeOpIf = 40, kFeOpIfc = 41, kFeOpElse = 42, kFeOpEndIf = 43, kFeOpBreak = 44, kFeOpBreakC = 45,
    kFeOpDefB = 47, kFeOpDefI = 48, kFeOpTexCoord = 64, kFeOpTexKill = 65, kFeOpTex = 66, kFeOpCnd = 80,
    // kFeOpSetP and kFeOpSetp are one value, 94, so a switch can use only one of them as a case
    // label.
    kFeOpDef = 81, kFeOpTexDepth = 87, kFeOpCmp = 88, kFeOpBem = 89, kFeOpSetP = 94, kFeOpSetp = kFeOpSetP, kFeOpBreakP = 96,
    // Both are markers and not instructions: a comment token carries its length in the upper bits,
    // and the end token closes the stream.
    kFeOpComment = 0xFFFE, kFeOpEnd = 0xFFFF,
};
