// The per-version callbacks of the pixel-shader compile: parsers of the
// Direct3D 9 token streams into intermediate records, the register analysis
// with the register budget and the pairing of co-issued instructions, and
// the lowering drivers that hand each record to the lowering member of its
// opcode.
#pragma once
#include <cstdint>

#include "layer/shader/pixel/sc_work_area.h"

// ---- token format ----

constexpr uint32_t kD3dEndToken = 0x0000FFFF;
constexpr uint32_t kD3dCommentOp = 0xFFFE;
constexpr uint32_t kD3dPhaseOp = 0xFFFD;
constexpr uint32_t kD3dParamBit = 0x80000000u;
constexpr uint32_t kD3dCoissueBit = 0x40000000u;

enum D3dRegType : uint32_t {
    kD3dRegTemp = 0, kD3dRegInput = 1, kD3dRegConst = 2, kD3dRegTexture = 3, kD3dRegColorOut = 8,
    kD3dRegSampler = 10, kD3dRegMisc = 17,
};

enum D3dOp : uint32_t {
    kOpNop = 0, kOpMov = 1, kOpAdd = 2, kOpSub = 3, kOpMad = 4, kOpMul = 5, kOpRcp = 6, kOpRsq = 7, kOpDp3 = 8,
    kOpDp4 = 9, kOpMin = 10, kOpMax = 11, kOpSlt = 12, kOpSge = 13, kOpExp = 14, kOpLog = 15, kOpLit = 16,
    kOpDst = 17, kOpLrp = 18, kOpFrc = 19, kOpM4x4 = 20, kOpM4x3 = 21, kOpM3x4 = 22, kOpM3x3 = 23, kOpM3x2 = 24,
    kOpDcl = 31, kOpPow = 32, kOpCrs = 33, kOpAbs = 35, kOpNrm = 36, kOpSinCos = 37, kOpTexCoord = 64,
    kOpTexKill = 65, kOpTex = 66, kOpTexDepth = 87, kOpCnd = 80, kOpDef = 81, kOpCmp = 88, kOpBem = 89,
    kOpDp2Add = 90,
};

inline uint32_t D3dOpcode(uint32_t token) { return token & 0xFFFF; }
inline uint32_t D3dRegTypeOf(uint32_t token) { return ((token >> 28) & 7) | ((token >> 8) & 0x18); }
inline uint32_t D3dRegNum(uint32_t token) { return token & 0x7FF; }
inline uint32_t D3dWriteMask(uint32_t token) { return (token >> 16) & 0xF; }
inline uint32_t D3dSrcMod(uint32_t token) { return (token >> 24) & 0xF; }
inline uint32_t D3dSwizzle(uint32_t token) { return (token >> 16) & 0xFF; }

// ---- callbacks ----

bool ScParsePs1Tokens(const ScPsCreateRecord* record, ScShaderProgram* program);
bool ScParsePs14Tokens(const ScPsCreateRecord* record, ScShaderProgram* program);
bool ScParsePs2Tokens(const ScPsCreateRecord* record, ScShaderProgram* program);
bool ScAnalysePs1x(ScShaderProgram* program);
bool ScAnalysePs14(ScShaderProgram* program);
bool ScAnalysePs20(ScShaderProgram* program);
bool ScLowerPs1xProgram(ScShaderProgram* program);
bool ScLowerPs14Program(ScShaderProgram* program);
bool ScLowerPs2Program(ScShaderProgram* program);
bool ScLowerPs2ProgramInternal(ScShaderProgram* program);
bool ScLowerPs1Dispatch(ScShaderProgram* program, const ScIrInst* record);
bool ScLowerPs14Dispatch(ScShaderProgram* program, const ScIrInst* record);
bool ScLowerPs2Dispatch(ScShaderProgram* program, const ScIrInst* record);
bool ScLowerPs2DispatchInternal(ScShaderProgram* program, const ScIrInst* record);
void ScChooseRegisterBudgetFamily4(ScShaderProgram* program);
void ScChooseRegisterBudgetFamily5(ScShaderProgram* program);

// Lowers one fixed record, a mov from v0 to oC0 with full write mask.
bool ScLowerPassThroughPs2(ScShaderProgram* program);
// True when bit 30 of a token is set and bit 31 clear.
bool ScIsCoissuedToken(uint32_t token);
void ScMakeIrInst(ScShaderProgram* program, ScIrInst* out, uint32_t op, uint32_t dst, uint32_t s0, uint32_t s1,
                  uint32_t s2, uint32_t count, uint32_t position);
// Expands a hardware co-issued pair whose sources carry modifiers the
// hardware pair cannot apply: moves into driver temporaries first, then
// the pair. `temps` receives the temporaries taken (-1 elsewhere). The
// list length.
uint32_t ScSplitSourceModifiers(ScShaderProgram* program, const ScIrInst* a, const ScIrInst* b, ScIrInst* list,
                                uint32_t room, int32_t* temps, uint32_t tempRoom);
