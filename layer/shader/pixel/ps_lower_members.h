// The lowering members of the back end, one per intermediate opcode and
// version family, that the dispatchers call; the closing fixed
// instructions; and the register-allocator callbacks the back-end set-up
// installs. Each member appends the hardware instructions of one record
// with ScEmitAluInst / ScEmitTexInst and answers 0.
#pragma once
#include <cstdint>

#include "layer/shader/pixel/sc_work_area.h"

using ScLowerFn = uint32_t (*)(ScShaderProgram* program, const ScIrInst* record);

#define SC_PS1_MEMBERS(X)                                                                                        \
    X(ScLowerPs1Mov) X(ScLowerPs1Add) X(ScLowerPs1Sub) X(ScLowerPs1Mad) X(ScLowerPs1Mul) X(ScLowerPs1Dp3)         \
    X(ScLowerPs1Dp4) X(ScLowerPs1Lrp) X(ScLowerPs1TexCoord) X(ScLowerPs1TexKill) X(ScLowerPs1Tex)                \
    X(ScLowerPs1TexBem) X(ScLowerPs1TexBemL) X(ScLowerPs1TexReg2Ar) X(ScLowerPs1TexReg2Gb)                       \
    X(ScLowerPs1TexM3x2Pad) X(ScLowerPs1TexM3x2Tex) X(ScLowerPs1TexM3x3Pad) X(ScLowerPs1TexM3x3Tex)             \
    X(ScLowerPs1TexM3x3Spec) X(ScLowerPs1TexM3x3VSpec) X(ScLowerPs1TexReg2Rgb) X(ScLowerPs1TexDp3Tex)           \
    X(ScLowerPs1TexM3x2Depth) X(ScLowerPs1TexDp3) X(ScLowerPs1TexM3x3) X(ScLowerPs1Cnd) X(ScLowerPs1Cmp)

#define SC_PS14_MEMBERS(X)                                                                                       \
    X(ScLowerPs14Mov) X(ScLowerPs14Add) X(ScLowerPs14Sub) X(ScLowerPs14Mad) X(ScLowerPs14Mul) X(ScLowerPs14Dp3)  \
    X(ScLowerPs14Dp4) X(ScLowerPs14Lrp) X(ScLowerPs14TexCoord) X(ScLowerPs14TexKill) X(ScLowerPs14Tex)           \
    X(ScLowerPs14Cnd) X(ScLowerPs14TexDepth) X(ScLowerPs14Cmp) X(ScLowerPs14Bem)

#define SC_PS2_MEMBERS(X)                                                                                        \
    X(ScLowerPs2Mov) X(ScLowerPs2Add) X(ScLowerPs2Sub) X(ScLowerPs2Mad) X(ScLowerPs2Mul) X(ScLowerPs2Dp3)         \
    X(ScLowerPs2Dp4) X(ScLowerPs2Lrp) X(ScLowerPs2TexKill) X(ScLowerPs2Tex) X(ScLowerPs2TexProj)                 \
    X(ScLowerPs2TexBias) X(ScLowerPs2Cmp) X(ScLowerPs2Rcp) X(ScLowerPs2Rsq) X(ScLowerPs2Min) X(ScLowerPs2Max)     \
    X(ScLowerPs2Sge) X(ScLowerPs2Exp) X(ScLowerPs2Log) X(ScLowerPs2Dst) X(ScLowerPs2Frc) X(ScLowerPs2M4x4)       \
    X(ScLowerPs2M4x3) X(ScLowerPs2M3x4) X(ScLowerPs2M3x3) X(ScLowerPs2M3x2) X(ScLowerPs2Pow) X(ScLowerPs2Crs)     \
    X(ScLowerPs2Abs) X(ScLowerPs2Nrm) X(ScLowerPs2SinCos) X(ScLowerPs2Dp2Add) X(ScLowerPs2PrivateOp102)          \
    X(ScLowerPs2PrivateOp103) X(ScLowerPs2PrivateOp104) X(ScLowerPs2PrivateOp105) X(ScLowerPs2PrivateOp107)      \
    X(ScLowerPs2MovInternal) X(ScLowerPs2AddInternal) X(ScLowerPs2SubInternal) X(ScLowerPs2MadInternal)          \
    X(ScLowerPs2MulInternal) X(ScLowerPs2Dp3Internal) X(ScLowerPs2LrpInternal) X(ScLowerPs2Dp2AddInternal)

#define SC_DECLARE_LOWER(name) uint32_t name(ScShaderProgram* program, const ScIrInst* record);
SC_PS1_MEMBERS(SC_DECLARE_LOWER)
SC_PS14_MEMBERS(SC_DECLARE_LOWER)
SC_PS2_MEMBERS(SC_DECLARE_LOWER)
#undef SC_DECLARE_LOWER

// The closing instruction of a ps_1_x / ps_1_4 program, given the last
// record handled (null when none).
void ScEmitPs1FixedInstA(ScShaderProgram* program, const ScIrInst* last);
// The output-gamma sequence, used when the output-gamma flag is set.
void ScEmitPs1FixedInstB(ScShaderProgram* program);

// Register-allocator callbacks: the common texture set, the family-4 and
// the family-5 temporary sets.
int32_t ScAllocTexCommon(ScShaderProgram* program, int32_t reg);
void ScFreeTexCommon(ScShaderProgram* program, int32_t reg);
int32_t ScFindTexCommon(ScShaderProgram* program, int32_t reg);
int32_t ScAllocTempFamily4(ScShaderProgram* program, int32_t reg);
void ScFreeTempFamily4(ScShaderProgram* program, int32_t reg);
int32_t ScFindTempFamily4(ScShaderProgram* program, int32_t reg);
int32_t ScAllocTempFamily5(ScShaderProgram* program, int32_t reg);
void ScFreeTempFamily5(ScShaderProgram* program, int32_t reg);
int32_t ScFindTempFamily5(ScShaderProgram* program, int32_t reg);
