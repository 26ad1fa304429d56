// The compile context of one hardware vertex shader: what the parse stage
// keeps of the token stream (definitions, declarations, intermediate
// records, the address-load and large-base lists, output bookkeeping), the
// flow-control record the encoders fill, the encoders' scratch state and
// the program buffer. A context is cleared at the start of every compile;
// every list is bounded and a compile that would pass a bound fails.
#pragma once
#include <cstdint>
#include "layer/core/layer_status.h"
#include "layer/shader/vertex/vs_hw_word.h"
#include "platform/base/types.h"

// ---- intermediate record ----
// word 0: opcode (0-15), control bits (16-23), instruction token bits 24-27, 31
// word 1: destination: number 0-10, type 11-15, mask 16-19, modifier 20-23, relative 28
// words 2-4: sources: number 0-10, type 11-15, swizzle 16-23, modifier 24-27, relative mode 28-30
// word 5: number of sources read (1 after an FRC fusion)
struct ScVsIrInst {
    ULONG op;
    ULONG dst;
    ULONG src[3];
    ULONG extra;
};
static_assert(sizeof(ScVsIrInst) == 24);

inline ULONG VsIrOpcode(const ScVsIrInst& i) { return i.op & 0xFFFF; }
inline ULONG VsIrRegNum(ULONG w) { return w & 0x7FF; }
inline ULONG VsIrRegType(ULONG w) { return (w >> 11) & 0x1F; }
inline ULONG VsIrMask(ULONG dst) { return (dst >> 16) & 0xF; }
inline ULONG VsIrSaturate(ULONG dst) { return (dst >> 20) & 1; }
inline ULONG VsIrSwizzle(ULONG src) { return (src >> 16) & 0xFF; }
inline ULONG VsIrSwz(ULONG src, ULONG lane) { return (src >> (16 + 2 * lane)) & 3; }
inline ULONG VsIrModifier(ULONG src) { return (src >> 24) & 0xF; }
inline ULONG VsIrNegate(ULONG src) { return (src >> 24) & 1; }
inline ULONG VsIrRelMode(ULONG src) { return (src >> 28) & 7; }

// Direct3D register types and opcodes the compiler names.
enum : ULONG {
    kD3dTemp = 0, kD3dInput = 1, kD3dConst = 2, kD3dAddr = 3, kD3dRastOut = 4, kD3dAttrOut = 5,
    kD3dTexCrdOut = 6, kD3dConstInt = 7, kD3dConstBool = 14, kD3dLoop = 15, kD3dLabel = 18,
};
enum : ULONG {
    kD3dNop = 0, kD3dMov = 1, kD3dAdd = 2, kD3dSub = 3, kD3dMad = 4, kD3dMul = 5, kD3dRcp = 6, kD3dRsq = 7,
    kD3dDp3 = 8, kD3dDp4 = 9, kD3dMin = 10, kD3dMax = 11, kD3dSlt = 12, kD3dSge = 13, kD3dExp = 14,
    kD3dLog = 15, kD3dLit = 16, kD3dDst = 17, kD3dLrp = 18, kD3dFrc = 19, kD3dM4x4 = 20, kD3dM4x3 = 21,
    kD3dM3x4 = 22, kD3dM3x3 = 23, kD3dM3x2 = 24, kD3dCall = 25, kD3dCallNz = 26, kD3dLoopOp = 27,
    kD3dRet = 28, kD3dEndLoop = 29, kD3dLabelOp = 30, kD3dDcl = 31, kD3dPow = 32, kD3dCrs = 33,
    kD3dSgn = 34, kD3dAbs = 35, kD3dNrm = 36, kD3dSinCos = 37, kD3dRep = 38, kD3dEndRep = 39, kD3dIf = 40,
    kD3dIfc = 41, kD3dElse = 42, kD3dEndIf = 43, kD3dBreak = 44, kD3dBreakc = 45, kD3dMova = 46,
    kD3dDefB = 47, kD3dDefI = 48, kD3dExpp = 78, kD3dLogp = 79, kD3dDef = 81,
    kD3dComment = 0xFFFE, kD3dEnd = 0xFFFF,
    // Driver-private operations.
    kVsDrvLoadA0 = 101, kVsDrvDph = 102, kVsDrvFloor = 103, kVsDrvMovSwizzled = 104, kVsDrvSlt = 107,
};

constexpr ULONG kVsVersion10 = 0xFFFE0100;
constexpr ULONG kVsVersion11 = 0xFFFE0101;
constexpr ULONG kVsVersion20 = 0xFFFE0200;

// ---- limits ----
constexpr ULONG kVsMaxRecords = 256;
constexpr ULONG kVsMaxFloatDefs = 256;
constexpr ULONG kVsMaxIntDefs = 16;
constexpr ULONG kVsMaxBoolDefs = 16;
constexpr ULONG kVsMaxDecls = 16;
constexpr ULONG kVsMaxLargeBases = 87;   // file 7 registers 10-31 hold them
constexpr ULONG kVsMaxFlowEntries = 20;
constexpr ULONG kVsMaxTempRecords = 16;
constexpr ULONG kVsMaxTempUses = 256;
constexpr ULONG kVsMaxHwTemps = 16;      // codes 16 and 17 name the latch and a0 in the graph
constexpr ULONG kVsLargeBaseFloat = 2339;  // driver constant float of large base 0

// ---- encoders' scratch state ----
constexpr ULONG kVsUseDst = 0x10000;
constexpr ULONG kVsUseSrc0 = 0x20000;
constexpr ULONG kVsUseSrc1 = 0x40000;
constexpr ULONG kVsUseSrc2 = 0x80000;
constexpr ULONG kVsUseSlotMask = 0xFFFF;  // slot numbers up to 271 fit

struct ScVsTempRecord {
    ULONG d3d_number;
    ULONG hw_number;
    ULONG use_count;
    ULONG uses[kVsMaxTempUses];
};

struct ScVsCondEntry {
    ULONG if_slot;
    ULONG else_slot;  // ~0 without an else
    ULONG spare;
};

struct ScVsEncodeState {
    ULONG temp_count;
    ULONG hw_temps;
    ScVsTempRecord temps[kVsMaxTempRecords];
    ULONG pos_write_count;
    ULONG pos_writes[kVsMaxTempUses];
    ULONG addr_load_count;
    ULONG addr_load_slot[kVsMaxTempUses];
    ULONG addr_load_flag[kVsMaxTempUses];
    // Other words naming the scratch temporary: slot << 2 | word (3 the
    // destination, 0-2 a source).
    ULONG scratch_use_count;
    ULONG scratch_use[kVsMaxTempUses];
    LONG rel_marker;
    ULONG rel_count;
    ScVsCondEntry cond[kVsMaxFlowEntries];
    ULONG cond_depth;
    // Open loops and repeats, innermost last: bit 31 marks a repeat, the
    // rest is the entry of its list (~0 for a loop that is not recorded).
    ULONG loop_stack[kVsMaxFlowEntries * 2];
    ULONG loop_depth;
    ULONG block_open;       // a straight-line block is open
    ULONG block_first;
    ULONG failed;           // a limit was passed: the compile fails
};

// ---- flow-control record ----
struct ScVsCallRecord {
    ULONG call_slot;
    ULONG target_slot;  // ~0 until the label is met
    ULONG label;
};
struct ScVsLoopRecord {
    ULONG start;
    ULONG end;          // ~0 until closed
};
struct ScVsIfRecord {
    ULONG if_slot;
    ULONG else_slot;    // ~0 without an else
    ULONG endif_slot;
};
struct ScVsFlowRecord {
    ScVsCallRecord calls[kVsMaxFlowEntries];
    ULONG call_count;
    ULONG ret_count;
    ULONG epilogue_slot;
    ULONG epilogue_emitted;  // the first RET wrote the position epilogue
    ScVsLoopRecord loops[kVsMaxFlowEntries];
    ULONG loop_count;
    ScVsLoopRecord reps[kVsMaxFlowEntries];
    ULONG rep_count;
    ScVsIfRecord ifs[kVsMaxFlowEntries];
    ULONG if_count;
};

// ---- parse results ----
struct ScVsFloatDef {
    ULONG reg;
    float v[4];
};
struct ScVsIntDef {
    ULONG reg;
    LONG v[4];
};
struct ScVsBoolDef {
    ULONG reg;
    ULONG value;
};
struct ScVsDecl {
    LONG usage;
    LONG usage_index;
    ULONG reg;
};
struct ScVsLargeBase {
    USHORT base;
    USHORT record;
};

struct ScVsContext {
    ULONG version;
    ULONG float_def_count;
    ScVsFloatDef float_defs[kVsMaxFloatDefs];
    ULONG int_def_count;
    ScVsIntDef int_defs[kVsMaxIntDefs];
    ULONG bool_def_count;
    ScVsBoolDef bool_defs[kVsMaxBoolDefs];
    ULONG decl_count;
    ScVsDecl decls[kVsMaxDecls];
    ULONG record_count;
    ScVsIrInst records[kVsMaxRecords];
    ULONG a0_load_count;
    ULONG a0_loads[kVsMaxRecords];
    ULONG large_base_count;
    ScVsLargeBase large_bases[kVsMaxLargeBases];
    ScVsFlowRecord flow;
    ULONG shader_flags;
    ULONG colour2_option;
    ULONG colour3_option;
    ULONG output_size;
    ULONG has_flow_control;
    ULONG has_labels;        // subroutines follow the main program's RET
    ScVsProgram* program;
    ScVsEncodeState enc;  // per compile, so two contexts can compile at once
};

// The compile request: the shader handle, the token stream and the device
// state the stages use (the driver-constant floats the large bases go to,
// and the vertex-optimiser pass mask).
struct ScDepGraph;
struct ScVsDeviceState {
    float* driver_constants;
    ULONG driver_constant_count;  // floats in the array
    ULONG vs_pass_mask;
    ScDepGraph* graph;            // the work area's dependency graph, or null
};
struct ScVsCompileRequest {
    LONG handle;
    ULONG token_bytes;
    const ULONG* tokens;
    ScVsDeviceState* device;
};

// ---- stage table ----
using ScVsStageFn = LayerStatus (*)(ScVsContext* ctx, const ScVsCompileRequest* request);
struct ScVsStageRow {
    ScVsStageFn parse;
    ScVsStageFn bind;
    ScVsStageFn encode;
    ScVsStageFn finish;
};
extern const ScVsStageRow ScVsStageTable[2];
// Row of a version token: 0 vs_1_0/vs_1_1, 1 vs_2_0, -1 another version.
int ScVsStageRowOf(ULONG version);

LayerStatus ScVsParseTokens1x(ScVsContext* ctx, const ScVsCompileRequest* request);
LayerStatus ScVsParseTokens20(ScVsContext* ctx, const ScVsCompileRequest* request);
LayerStatus ScVsBindRelativeBases1x(ScVsContext* ctx, const ScVsCompileRequest* request);
LayerStatus ScVsBindRelativeBases20(ScVsContext* ctx, const ScVsCompileRequest* request);
LayerStatus ScVsEncode1x(ScVsContext* ctx, const ScVsCompileRequest* request);
LayerStatus ScVsEncode20(ScVsContext* ctx, const ScVsCompileRequest* request);
LayerStatus ScVsFinishProgram(ScVsContext* ctx, const ScVsCompileRequest* request);
void ScVsRemapInputs(ScVsContext* ctx);
