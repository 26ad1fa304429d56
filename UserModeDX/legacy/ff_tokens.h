// Writing Direct3D 9 shader tokens into a bounded buffer: operands, their
// masks, swizzles and modifiers, and instructions. A write past the buffer
// marks the stream failed instead of overrunning it.
#pragma once
#include <cstdint>
#include <initializer_list>

#include "layer/core/layer_context.h"

// Register types of the token format.
enum FfRegType : ULONG {
    kFfTemp = 0, kFfInputReg = 1, kFfConst = 2, kFfAddrTexture = 3, kFfRastOut = 4, kFfAttrOut = 5,
    kFfTexCoordOut = 6, kFfColorOut = 8, kFfSampler = 10,
};
// Opcodes used by the generators.
enum FfOpcode : ULONG {
    kOpMov = 1, kOpAdd = 2, kOpSub = 3, kOpMad = 4, kOpMul = 5, kOpRcp = 6, kOpRsq = 7, kOpDp3 = 8, kOpDp4 = 9,
    kOpMax = 11, kOpSlt = 12, kOpExp = 14, kOpLit = 16, kOpDst = 17, kOpLrp = 18, kOpM4x4 = 20, kOpM4x3 = 21,
    kOpM3x3 = 23, kOpDcl = 31, kOpAbs = 35, kOpTexKill = 65, kOpTexLd = 66, kOpDp2Add = 90,
};
constexpr ULONG kFfEndToken = 0x0000FFFF;

// One operand: register, write mask (destinations), swizzle (sources) and
// modifiers. Swizzle strings name the four components in order ("wxxz");
// a single letter replicates.
struct FfOperand {
    ULONG type = 0;
    ULONG number = 0;
    ULONG mask = 0xF;
    ULONG swizzle = 0xE4;
    ULONG source_modifier = 0;  // 1 negate, 6 complement, 2 bias, 4 signed scale
    ULONG result_modifier = 0;  // 1 saturate, 2 partial precision
    ULONG shift = 0;            // result shift: 1 = x2, 2 = x4

    FfOperand M(const char* components) const;
    FfOperand S(const char* components) const;
    FfOperand Neg() const { FfOperand o = *this; o.source_modifier = 1; return o; }
    FfOperand Complement() const { FfOperand o = *this; o.source_modifier = 6; return o; }
    FfOperand Bias() const { FfOperand o = *this; o.source_modifier = 2; return o; }
    FfOperand SignedScale() const { FfOperand o = *this; o.source_modifier = 4; return o; }
    FfOperand Sat() const { FfOperand o = *this; o.result_modifier |= 1; return o; }
    FfOperand Shift(ULONG s) const { FfOperand o = *this; o.shift = s; return o; }

    ULONG DestinationToken() const;
    ULONG SourceToken() const;
};
inline FfOperand FfReg(ULONG type, ULONG number) {
    FfOperand o;
    o.type = type;
    o.number = number;
    return o;
}
inline FfOperand R(ULONG n) { return FfReg(kFfTemp, n); }
inline FfOperand V(ULONG n) { return FfReg(kFfInputReg, n); }
inline FfOperand C(ULONG n) { return FfReg(kFfConst, n); }

// A token stream being written into `capacity` words.
class FfTokenWriter {
public:
    FfTokenWriter(ULONG* words, ULONG capacity) : words_(words), capacity_(capacity) {}
    void Word(ULONG w);
    // An instruction with its destination and sources; `length` goes into
    // bits 24-27 when set (ps_2_0 streams carry it).
    void Ins(ULONG opcode, const FfOperand& dst, std::initializer_list<FfOperand> sources, bool with_length = false,
             ULONG controls = 0);
    // A source-only instruction (texkill).
    void InsDst(ULONG opcode, const FfOperand& dst, bool with_length);
    // dcl of usage (index) on a destination register.
    void Dcl(ULONG usage, ULONG index, const FfOperand& dst);
    ULONG count() const { return count_; }
    bool failed() const { return failed_; }

private:
    ULONG* words_;
    ULONG capacity_;
    ULONG count_ = 0;
    bool failed_ = false;
};
