// The hardware vertex-shader encoders and what they share: register
// mapping, operand and destination encoding, appending instructions with a
// bound on the program, and the recording of temporary uses, position
// writes and address-register loads in the context's scratch state.
// Encoders report nothing; a passed limit sets the scratch state's failure
// flag and the encode stage fails the compile.
#pragma once
#include "layer/shader/vertex/vs_hw_context.h"

// ---- register mapping ----
// false for a type or number outside the tables (kind/file unset).
bool ScMapVsDestRegister(ULONG type, ULONG number, ULONG* kind, ULONG* index);
bool ScMapVsSourceRegister(ULONG type, ULONG number, ULONG* file, ULONG* index);
struct ScVsRel {
    ULONG mode;
    ULONG comp;
};
ScVsRel ScMapVsRelativeMode(ScVsContext* ctx, ULONG ir_mode);

// ---- shared encoding ----
// The relative fields of the first relatively addressed source among those
// placed (bit i of `placed`: source i); maps (and counts) that one only.
ScVsRel VsRelOf(ScVsContext* ctx, const ScVsIrInst& inst, ULONG placed);
// The selectors of a Direct3D swizzle; one lane's selector.
ULONG VsIrSelectors(ULONG ir_src);
inline ULONG VsIrSel(ULONG ir_src, ULONG lane) { return VsIrSwz(ir_src, lane); }
// A source word from an intermediate source: its register (number + add),
// the given selectors and negate.
ULONG VsSrcOf(ULONG old, ULONG ir_src, ULONG selectors, ULONG negate, ULONG add = 0);
inline ULONG VsSrcPlain(ULONG old, ULONG ir_src) {
    return VsSrcOf(old, ir_src, VsIrSelectors(ir_src), VsIrNegate(ir_src));
}
ULONG VsSrcOne(ULONG old);
ULONG VsSrcZero(ULONG old);
ULONG VsSrcLatch(ULONG old, ULONG selectors, ULONG negate = 0);
ULONG VsSrcDriver(ULONG old, ULONG reg, ULONG selectors);
ULONG VsSrcTemp(ULONG old, ULONG index, ULONG selectors);
// The Direct3D destination (mask, saturate) under an opcode.
ULONG VsDstOf(ULONG old, ULONG ir_dst, ULONG op, ScVsRel rel, ULONG mask_override = ~0u);
// The latch (kind 0, index 0, latch bit) and a0 (kind 0, index 1).
ULONG VsDstLatch(ULONG old, ULONG mask, ULONG op, ScVsRel rel);
ULONG VsDstA0(ULONG old, ULONG mask, ULONG saturate, ULONG op, ScVsRel rel);
ULONG VsDstTemp(ULONG old, ULONG index, ULONG mask, ULONG op);

// Room for n instructions at the count: the first slot, or null (failure set).
ScVsHwInst* VsReserve(ScVsContext* ctx, ULONG n);
// Recording of one written slot: bit 0 the destination, bits 1-3 source words 0-2.
constexpr ULONG kVsRecDst = 1, kVsRecW0 = 2, kVsRecW1 = 4, kVsRecW2 = 8;
constexpr ULONG kVsRecAll = kVsRecDst | kVsRecW0 | kVsRecW1 | kVsRecW2;
void VsRecordSlot(ScVsContext* ctx, ULONG slot, ULONG what = kVsRecAll);
// Records the n slots from the count and advances the count by n.
void VsCommit(ScVsContext* ctx, ULONG n);
void ScVsNoteTempUse(ScVsContext* ctx, ULONG d3d_number, ULONG use);
void VsFail(ScVsContext* ctx);

// ---- temporary packing and the position epilogue ----
struct ScVsOperandPair {
    bool present;
    ULONG kind_or_file;
    ULONG index;
};
void ScVsRecordTempUses(ScVsContext* ctx, ScVsOperandPair dst, ScVsOperandPair s0, ScVsOperandPair s1,
                        ScVsOperandPair s2, ULONG slot);
void ScVsPackTemps(ScVsContext* ctx);
void ScVsRenameTemps(ScVsContext* ctx, ScVsHwInst* inst, ULONG count);
void ScVsAppendPositionEpilogue(ScVsContext* ctx);
// Writes the six-instruction epilogue at the count with temporary `b`.
void VsWriteTempEpilogue(ScVsContext* ctx, ULONG b);
void ScVsPatchAddressLoads(ScVsContext* ctx);

// ---- vector operations ----
void ScEncodeVsAdd(ScVsContext* ctx, const ScVsIrInst& inst);
void ScEncodeVsSub(ScVsContext* ctx, const ScVsIrInst& inst);
void ScEncodeVsMad(ScVsContext* ctx, const ScVsIrInst& inst);
void ScEncodeVsMul(ScVsContext* ctx, const ScVsIrInst& inst);
void ScEncodeVsDp3(ScVsContext* ctx, const ScVsIrInst& inst);
void ScEncodeVsDp4(ScVsContext* ctx, const ScVsIrInst& inst);
void ScEncodeVsMin(ScVsContext* ctx, const ScVsIrInst& inst);
void ScEncodeVsMax(ScVsContext* ctx, const ScVsIrInst& inst);
void ScEncodeVsSlt(ScVsContext* ctx, const ScVsIrInst& inst);
void ScEncodeVsSge(ScVsContext* ctx, const ScVsIrInst& inst);
void ScEncodeVsDst(ScVsContext* ctx, const ScVsIrInst& inst);
void ScEncodeVsAbs(ScVsContext* ctx, const ScVsIrInst& inst);
void ScEncodeVsDph(ScVsContext* ctx, const ScVsIrInst& inst);
void ScEncodeVsFrc(ScVsContext* ctx, const ScVsIrInst& inst);
void ScEncodeVsLit(ScVsContext* ctx, const ScVsIrInst& inst);
void ScEncodeVsSgn(ScVsContext* ctx, const ScVsIrInst& inst);
void ScEncodeVsFloor(ScVsContext* ctx, const ScVsIrInst& inst);
void ScEncodeVsMov(ScVsContext* ctx, const ScVsIrInst& inst, bool load_a0_directly);
void ScEncodeVsMovSwizzled(ScVsContext* ctx, const ScVsIrInst& inst);
// FRC followed by ADD that completes a floor: rewrites `next` into the
// driver floor operation and answers true (the FRC is then not encoded).
bool ScFuseFrcFloor(const ScVsIrInst& frc, ScVsIrInst* next);

// ---- scalar operations and macros ----
void ScEncodeVsScalar(ScVsContext* ctx, const ScVsIrInst& inst, ULONG op);
void ScEncodeVsRcp(ScVsContext* ctx, const ScVsIrInst& inst);
void ScEncodeVsRsq(ScVsContext* ctx, const ScVsIrInst& inst);
void ScEncodeVsExp(ScVsContext* ctx, const ScVsIrInst& inst);
void ScEncodeVsExpp(ScVsContext* ctx, const ScVsIrInst& inst);
void ScEncodeVsLog(ScVsContext* ctx, const ScVsIrInst& inst);
void ScEncodeVsLogp(ScVsContext* ctx, const ScVsIrInst& inst);
void ScEncodeVsPow(ScVsContext* ctx, const ScVsIrInst& inst);
void ScEncodeVsNrm(ScVsContext* ctx, const ScVsIrInst& inst);
void ScEncodeVsSinCos(ScVsContext* ctx, const ScVsIrInst& inst);
void ScEncodeVsLrp(ScVsContext* ctx, const ScVsIrInst& inst);
void ScEncodeVsCrs(ScVsContext* ctx, const ScVsIrInst& inst);
void ScEncodeVsMatrix(ScVsContext* ctx, const ScVsIrInst& inst, ULONG rows, ULONG four_components);
void ScEncodeVsM4x4(ScVsContext* ctx, const ScVsIrInst& inst);
void ScEncodeVsM4x3(ScVsContext* ctx, const ScVsIrInst& inst);
void ScEncodeVsM3x4(ScVsContext* ctx, const ScVsIrInst& inst);
void ScEncodeVsM3x3(ScVsContext* ctx, const ScVsIrInst& inst);
void ScEncodeVsM3x2(ScVsContext* ctx, const ScVsIrInst& inst);
void ScEncodeVsMova(ScVsContext* ctx, const ScVsIrInst& inst, bool load_a0_directly);

// ---- flow control ----
bool VsIsFlowOpcode(ULONG d3d_opcode);
// `next` and `prev` are the neighbouring records (null at the ends).
void ScEncodeVsCall(ScVsContext* ctx, const ScVsIrInst& inst, const ScVsIrInst* next);
void ScEncodeVsCallNz(ScVsContext* ctx, const ScVsIrInst& inst, const ScVsIrInst* next);
void ScEncodeVsLabel(ScVsContext* ctx, const ScVsIrInst& inst);
void ScEncodeVsRet(ScVsContext* ctx, const ScVsIrInst& inst, const ScVsIrInst* prev);
void ScEncodeVsIf(ScVsContext* ctx, const ScVsIrInst& inst);
void ScEncodeVsElse(ScVsContext* ctx, const ScVsIrInst& inst);
void ScEncodeVsEndIf(ScVsContext* ctx, const ScVsIrInst& inst);
void ScEncodeVsLoop(ScVsContext* ctx, const ScVsIrInst& inst);
void ScEncodeVsRep(ScVsContext* ctx, const ScVsIrInst& inst);
void ScEncodeVsEndLoop(ScVsContext* ctx, const ScVsIrInst& inst, const ScVsIrInst* prev);
void ScEncodeVsEndRep(ScVsContext* ctx, const ScVsIrInst& inst, const ScVsIrInst* prev);
void ScEncodeVsNop(ScVsContext* ctx, const ScVsIrInst& inst);
void ScEncodeVsLoadA0(ScVsContext* ctx, const ScVsIrInst& inst);
