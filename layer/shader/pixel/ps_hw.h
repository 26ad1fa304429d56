// The generation-4 hardware pixel instruction words and the machinery the
// lowering builds them with: operand packing, the written-channel sets that
// turn reads of never-written channels into constants, the read-port and
// source-modifier pre-passes, the projection divide and the two closing
// sequences of a ps_1_x program.
#pragma once
#include <cstdint>

#include "layer/shader/pixel/ps_front.h"
#include "layer/shader/program/sc_program.h"

// The 4-byte texture instruction word.
struct ScHwPsTexWord {
    uint32_t w;
};
static_assert(sizeof(ScHwPsTexWord) == 4);
static_assert(sizeof(ScHwPsAluInst) == 16);

// ALU opcodes (W3 bits 16-20).
enum ScHwPsOp : uint32_t {
    kHwMad = 0, kHwDp3 = 2, kHwDp4 = 3, kHwExp = 4, kHwLog = 5, kHwRcp = 6, kHwRsq = 7, kHwCmp = 9, kHwCnd = 10,
    kHwMax = 11, kHwMin = 12, kHwMov = 13, kHwFrc = 14, kHwSinCos = 15, kHwMadMod = 16, kHwLrp = 17,
};

// Texture operations (bits 20-22 of a texture word).
enum ScHwPsTexOp : uint32_t { kHwTexSample = 1, kHwTexBias = 3, kHwTexKill = 4, kHwTexProj = 7 };

// Source register files.
enum ScHwFile : uint32_t { kHwFileTemp = 0, kHwFileInput = 1, kHwFileConst = 2, kHwFileTex = 3, kHwFileLit = 5, kHwFileNone = 7 };
// Destination register files.
enum ScHwDstFile : uint32_t { kHwDstTemp = 0, kHwDstTex = 1, kHwDstOut = 2 };

// Component selects of the 12-bit ALU swizzle.
constexpr uint32_t kSelX = 0, kSelY = 1, kSelZ = 2, kSelW = 3, kSelOne = 4, kSelZero = 5;
constexpr uint32_t kHwSwzIdentity = 0x053, kHwSwzOne = 0x924, kHwSwzZero = 0xB6D;
constexpr uint32_t kHwTexSwzIdentity = 0x1B;
constexpr uint32_t kHwModNeg = 8;
// The driver's constant read by the bias / sign expansions (.y), the output
// gamma (.z) and the angle scale of SINCOS (.x).
constexpr uint32_t kHwConst22 = 22;

// Select c (0 x .. 3 w) of a 12-bit swizzle, and a swizzle of four selects.
constexpr uint32_t ScHwSel(uint32_t swz, uint32_t c) { return (swz >> (9 - 3 * c)) & 7; }
constexpr uint32_t ScHwSwz(uint32_t x, uint32_t y, uint32_t z, uint32_t w) { return x << 9 | y << 6 | z << 3 | w; }
constexpr uint32_t ScHwSwzAll(uint32_t s) { return ScHwSwz(s, s, s, s); }

// One source operand in unpacked form.
struct ScHwSrc {
    uint32_t file;
    uint32_t num;
    uint32_t swz;  // 12-bit ALU form
    uint32_t mod;
};
// One destination operand in unpacked form.
struct ScHwDst {
    uint32_t file;
    uint32_t num;
    uint32_t mask;
    uint32_t scale;
    uint32_t sat;
};

constexpr ScHwSrc kHwUnused{kHwFileNone, 0, kHwSwzIdentity, 0};
constexpr ScHwSrc kHwOne{kHwFileLit, 0, kHwSwzOne, 0};
constexpr ScHwSrc kHwZero{kHwFileLit, 0, kHwSwzZero, 0};

// Source s with its selects replaced: each of the four new selects is 0-3
// (a channel of s, composed with s's own selects) or kSelOne / kSelZero.
ScHwSrc ScHwCompose(const ScHwSrc& s, uint32_t x, uint32_t y, uint32_t z, uint32_t w);
ScHwSrc ScHwWithSwz(const ScHwSrc& s, uint32_t swz);
ScHwSrc ScHwNegated(const ScHwSrc& s);
// A temporary / constant / texture register with identity selects.
ScHwSrc ScHwTempSrc(uint32_t hw);
ScHwDst ScHwTempDst(uint32_t hw, uint32_t mask = 0xF);
// The selects of channels outside `mask` become ZERO.
ScHwSrc ScHwZeroOutside(const ScHwSrc& s, uint32_t mask);

// Record and word assembly.
ScHwPsAluInst ScHwMakeAlu(uint32_t op, const ScHwDst& d, const ScHwSrc& s0, const ScHwSrc& s1 = kHwUnused,
                          const ScHwSrc& s2 = kHwUnused, bool coissue = false);
ScHwPsTexWord ScHwMakeTex(uint32_t op, uint32_t sampler, uint32_t texSwz, uint32_t coord, uint32_t dst);
// Field readers of a record.
ScHwSrc ScHwAluSrc(const ScHwPsAluInst& a, uint32_t i);
ScHwDst ScHwAluDst(const ScHwPsAluInst& a);
uint32_t ScHwAluOp(const ScHwPsAluInst& a);
bool ScHwAluCoissue(const ScHwPsAluInst& a);

// Appends a record and marks the written channels of a temporary
// destination (all four when `allChannels`); a refused append is noted by
// the program's list.
void ScHwEmitAlu(ScShaderProgram* p, const ScHwPsAluInst& a, bool allChannels = false);
void ScHwEmitTex(ScShaderProgram* p, const ScHwPsTexWord& t);
void ScHwMarkWritten(ScShaderProgram* p, uint32_t hwTemp, uint32_t mask);
// Fails the compile of the program.
void ScHwFault(ScShaderProgram* p);
bool ScHwFaulted(const ScShaderProgram* p);

// Allocator calls through the slots of the back end; a failed call faults
// the compile and answers 0.
uint32_t ScHwTakeTemp(ScShaderProgram* p, bool upper = true);
uint32_t ScHwTakeTex(ScShaderProgram* p);
void ScHwReleaseTemp(ScShaderProgram* p, uint32_t hw);
void ScHwReleaseTex(ScShaderProgram* p, uint32_t hw);

// Packed operand words.
void ScPackSrcOperand(ScShaderProgram* p, uint32_t token, uint32_t* out, bool textureForm);
void ScPackDstOperand(ScShaderProgram* p, uint32_t token, uint32_t* out);
// The source packer of the driver's own shaders: ps_1_x modifiers as
// hardware modifier bits, constants c16 and above moved up by 16.
void ScPackSrcOperandInternal(ScShaderProgram* p, uint32_t token, uint32_t* out, bool textureForm);
ScHwSrc ScHwSrcFromPacked(uint32_t packed);
ScHwDst ScHwDstFromPacked(uint32_t packed);
// The packed word's 8-bit texture swizzle (texture form).
uint32_t ScHwTexSwzFromPacked(uint32_t packed);
// Shortcuts: pack and unpack in one step.
ScHwSrc ScHwPackSrc(ScShaderProgram* p, uint32_t token);
ScHwDst ScHwPackDst(ScShaderProgram* p, uint32_t token);

uint32_t ScFilterUnwrittenSelects(ScShaderProgram* p, uint32_t hwTemp, uint32_t swz);
void ScResolveReadPorts(ScShaderProgram* p, ScIrInst* copy);
void ScExpandSourceModifiers(ScShaderProgram* p, const ScIrInst* ir, ScIrInst* copy, bool textureStage);
void ScEmitTexProjection(ScShaderProgram* p, uint32_t stage, uint32_t hwTex);

// A source parameter token of a scratch temporary / texture register (id
// 32 + index) with identity swizzle and the given modifier.
uint32_t ScHwScratchToken(uint32_t type, uint32_t hw, uint32_t mod = 0);
// The absolute value (the most negative value wraps to itself) and the
// index of the highest set bit (-1 for 0).
int32_t ScAbsInt(int32_t v);
int32_t ScHighestSetBit(uint32_t v);

// The number of sources of a record, or the fault of a count above 3.
uint32_t ScHwSourceCount(ScShaderProgram* p, const ScIrInst& r);
