// The hardware vertex instruction (four 32-bit words: sources 0-2, then
// destination, opcode and relative addressing) and the record of one
// compiled vertex program. Field helpers write one field and keep every
// other bit of the word, reserved bits included.
#pragma once
#include <cstddef>
#include <cstdint>
#include "platform/base/types.h"

// ---- source operand word (words 0-2) ----
constexpr ULONG kVsSrcNegate = 1u << 0;
constexpr ULONG kVsSrcSelMask = 0x3FFCu;   // bits 2-13: four 3-bit selectors
constexpr ULONG kVsSrcIndexShift = 14;    // bits 14-18
constexpr ULONG kVsSrcIndexMask = 0x1Fu << kVsSrcIndexShift;
constexpr ULONG kVsSrcFileShift = 19;     // bits 19-22
constexpr ULONG kVsSrcFileMask = 0xFu << kVsSrcFileShift;
// Bits a source encoding writes (bit 1 and bits 23-31 are kept).
constexpr ULONG kVsSrcWritten = kVsSrcNegate | kVsSrcSelMask | kVsSrcIndexMask | kVsSrcFileMask;

// Selector codes.
constexpr ULONG kVsSelX = 0, kVsSelY = 1, kVsSelZ = 2, kVsSelW = 3;
constexpr ULONG kVsSelOne = 4;   // the constant 1.0
constexpr ULONG kVsSelZero = 5;  // the constant 0.0

// Register files.
constexpr ULONG kVsFileNone = 0;     // opcode 26 source 2: the latch
constexpr ULONG kVsFileInput = 1;
constexpr ULONG kVsFileTemp = 2;
constexpr ULONG kVsFileIntBool = 3;  // i n at n, b n at 16 + n
constexpr ULONG kVsFileSpecial = 4;  // index 0 the latch, index 1 the constant operand
constexpr ULONG kVsFileFlowA = 5;    // flow-control marker operands
constexpr ULONG kVsFileFlowB = 6;
constexpr ULONG kVsFileDriver = 7;   // driver constants: 0 scale, 1 offset, 9 sincos factor, 10+ bases
constexpr ULONG kVsFileConst = 8;    // 8-15: c0-c255 in banks of 32
// Driver register 9: (2, 0, 0.5, 1 / (2 pi)).
constexpr ULONG kVsDriverFactors = 9;

// Lane of a selector: x in bits 11-13, y 8-10, z 5-7, w 2-4.
constexpr ULONG VsSelShift(ULONG lane) { return 11 - 3 * lane; }
constexpr ULONG VsSelectors(ULONG x, ULONG y, ULONG z, ULONG w) {
    return (x << 11) | (y << 8) | (z << 5) | (w << 2);
}
constexpr ULONG kVsSelXyzw = VsSelectors(0, 1, 2, 3);  // 0x14C
constexpr ULONG kVsSelWwww = VsSelectors(3, 3, 3, 3);  // 0x1B6C
constexpr ULONG kVsSelXyz1 = VsSelectors(0, 1, 2, 4);  // 0x150
constexpr ULONG kVsSelXyz0 = VsSelectors(0, 1, 2, 5);  // 0x154
constexpr ULONG VsSelBroadcast(ULONG v) { return VsSelectors(v, v, v, v); }

inline ULONG VsSrcFile(ULONG w) { return (w >> kVsSrcFileShift) & 0xF; }
inline ULONG VsSrcIndex(ULONG w) { return (w >> kVsSrcIndexShift) & 0x1F; }
inline ULONG VsSrcSel(ULONG w, ULONG lane) { return (w >> VsSelShift(lane)) & 7; }
inline ULONG VsSetSrcIndex(ULONG w, ULONG index) {
    return (w & ~kVsSrcIndexMask) | ((index & 0x1F) << kVsSrcIndexShift);
}
inline ULONG VsSetSrcFile(ULONG w, ULONG file) {
    return (w & ~kVsSrcFileMask) | ((file & 0xF) << kVsSrcFileShift);
}
inline ULONG VsSetSrcSel(ULONG w, ULONG selectors) { return (w & ~kVsSrcSelMask) | (selectors & kVsSrcSelMask); }
// Writes file, index, selectors and negate; keeps bit 1 and bits 23-31.
inline ULONG VsSrcWord(ULONG old, ULONG file, ULONG index, ULONG selectors, ULONG negate) {
    return (old & ~kVsSrcWritten) | ((file & 0xF) << kVsSrcFileShift) | ((index & 0x1F) << kVsSrcIndexShift) |
           (selectors & kVsSrcSelMask) | (negate & 1);
}

// ---- word 3 ----
constexpr ULONG kVsDstMaskBits = 0xFu;          // bits 0-3 write mask
constexpr ULONG kVsDstIndexShift = 4;           // bits 4-7
constexpr ULONG kVsDstIndexMask = 0xFu << kVsDstIndexShift;
constexpr ULONG kVsDstKindShift = 8;            // bits 8-9
constexpr ULONG kVsDstKindMask = 3u << kVsDstKindShift;
constexpr ULONG kVsDstAux = 1u << 10;           // first scratch write of an offset address load
constexpr ULONG kVsDstLatch = 1u << 11;         // the result (also) goes to the scalar latch
constexpr ULONG kVsDstSaturate = 1u << 14;      // saturate; in flow control: a subroutine call
constexpr ULONG kVsOpShift = 17;                // bits 17-21
constexpr ULONG kVsOpMask = 0x1Fu << kVsOpShift;
constexpr ULONG kVsDstReturn = 1u << 23;        // return after this instruction
constexpr ULONG kVsRelCompShift = 24;           // bits 24-25
constexpr ULONG kVsRelModeShift = 26;           // bits 26-27
constexpr ULONG kVsRelMask = 0xFu << kVsRelCompShift;
// Bits a destination encoding writes (12-13, 15-16, 22-23 and 28-31 are kept).
constexpr ULONG kVsDstWritten = kVsDstMaskBits | kVsDstIndexMask | kVsDstKindMask | kVsDstAux | kVsDstLatch |
                                kVsDstSaturate | kVsOpMask | kVsRelMask;

// Destination kinds.
constexpr ULONG kVsKindSpecial = 0;  // index 0 + latch bit: the latch; index 1: a0
constexpr ULONG kVsKindTemp = 1;
constexpr ULONG kVsKindOutput = 2;
constexpr ULONG kVsKindUnused = 3;   // never written; decoded as output 0

// Output numbers.
constexpr ULONG kVsOutPosition = 0;
constexpr ULONG kVsOutProjected = 1;
constexpr ULONG kVsOutColour0 = 2;   // 2-5 colours 0-3
constexpr ULONG kVsOutFog = 6;
constexpr ULONG kVsOutPointSize = 7;
constexpr ULONG kVsOutTexCoord0 = 8; // 8-15

// Opcodes.
constexpr ULONG kVsOpNop = 0;
constexpr ULONG kVsOpMad = 2;
constexpr ULONG kVsOpDot = 3;
constexpr ULONG kVsOpMov = 4;
constexpr ULONG kVsOpLoadA0 = 5;     // a0 <- round(source)
constexpr ULONG kVsOpFloor = 6;      // floor, the conversion of an address load
constexpr ULONG kVsOpFrc = 7;
constexpr ULONG kVsOpMax = 8;
constexpr ULONG kVsOpMin = 9;
constexpr ULONG kVsOpSge = 10;
constexpr ULONG kVsOpSlt = 11;
constexpr ULONG kVsOpSgn = 12;
constexpr ULONG kVsOpProject = 14;   // a step of the position epilogue
constexpr ULONG kVsOpExp = 16;
constexpr ULONG kVsOpExpp = 17;
constexpr ULONG kVsOpLog = 18;
constexpr ULONG kVsOpLogp = 19;
constexpr ULONG kVsOpRcp = 20;
constexpr ULONG kVsOpRsq = 21;
constexpr ULONG kVsOpSinCos = 22;
constexpr ULONG kVsOpLit = 24;
constexpr ULONG kVsOpMatrixLast = 26;
constexpr ULONG kVsOpLoopStart = 28; // loop and repeat heads
constexpr ULONG kVsOpBranch = 29;    // call, if and else

inline ULONG VsOpcode(ULONG w3) { return (w3 >> kVsOpShift) & 0x1F; }
inline ULONG VsDstKind(ULONG w3) { return (w3 >> kVsDstKindShift) & 3; }
inline ULONG VsDstIndex(ULONG w3) { return (w3 >> kVsDstIndexShift) & 0xF; }
inline ULONG VsDstMask(ULONG w3) { return w3 & kVsDstMaskBits; }
inline ULONG VsRelMode(ULONG w3) { return (w3 >> kVsRelModeShift) & 3; }
inline ULONG VsRelComp(ULONG w3) { return (w3 >> kVsRelCompShift) & 3; }
inline ULONG VsSetOpcode(ULONG w3, ULONG op) { return (w3 & ~kVsOpMask) | ((op & 0x1F) << kVsOpShift); }
inline ULONG VsSetDstIndex(ULONG w3, ULONG index) {
    return (w3 & ~kVsDstIndexMask) | ((index & 0xF) << kVsDstIndexShift);
}
// Writes mask, index, kind, latch bit, saturate, opcode and relative
// fields; clears bit 10; keeps the reserved bits.
inline ULONG VsDstWord(ULONG old, ULONG kind, ULONG index, ULONG mask, ULONG latch, ULONG saturate, ULONG op,
                       ULONG rel_mode, ULONG rel_comp) {
    return (old & ~kVsDstWritten) | (mask & 0xF) | ((index & 0xF) << kVsDstIndexShift) |
           ((kind & 3) << kVsDstKindShift) | (latch ? kVsDstLatch : 0) | (saturate ? kVsDstSaturate : 0) |
           ((op & 0x1F) << kVsOpShift) | ((rel_comp & 3) << kVsRelCompShift) | ((rel_mode & 3) << kVsRelModeShift);
}

// Flow-control distances: bits 10-18 of word 1 (branches) or word 2.
constexpr ULONG kVsFlowDistShift = 10;
constexpr ULONG kVsFlowDistMask = 0x1FFu << kVsFlowDistShift;
constexpr ULONG kVsFlowDistMax = 0x1FF;
inline ULONG VsFlowDist(ULONG w) { return (w >> kVsFlowDistShift) & kVsFlowDistMax; }
inline ULONG VsSetFlowDist(ULONG w, ULONG d) {
    return (w & ~kVsFlowDistMask) | ((d & kVsFlowDistMax) << kVsFlowDistShift);
}

// ---- one instruction and the program record ----
struct ScVsHwInst {
    ULONG w[4];
};
static_assert(sizeof(ScVsHwInst) == 16);

constexpr ULONG kVsProgramSlots = 272;
constexpr ULONG kVsProgramBlocks = 128;
constexpr ULONG kVsProgramBytes = 5416;

// Pass mask bits.
constexpr ULONG kVsPassRemoveRedundants = 1;
constexpr ULONG kVsPassRemoveMoves = 2;
constexpr ULONG kVsPassReorder = 4;

struct ScVsBlock {
    ULONG first;
    ULONG last;
};

struct ScVsProgram {
    ULONG temp_count;       // temporaries after renumbering
    ULONG shader_flags;
    ULONG unused;
    ULONG option_bits;      // bits 6 and 7: colour-2 and colour-3 outputs (vs_2_0)
    ULONG last_input_read;  // last instruction that reads an input
    ULONG body_length;      // instructions before the closing pair (the epilogue mark)
    LONG position_temp;     // temporary read by the closing pair, -1: the latch
    ULONG pass_mask;
    ULONG block_count;
    ScVsBlock blocks[kVsProgramBlocks];
    ULONG inst_count;       // the next free slot; closing pair included
    ScVsHwInst inst[kVsProgramSlots];
};
static_assert(sizeof(ScVsProgram) == kVsProgramBytes);
static_assert(offsetof(ScVsProgram, blocks) == 36);
static_assert(offsetof(ScVsProgram, inst_count) == 1060);
static_assert(offsetof(ScVsProgram, inst) == 1064);
