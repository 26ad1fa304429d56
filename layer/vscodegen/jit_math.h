// The runtime math routines that generated code calls by absolute address:
// four lanes in xmm0 (a power routine's exponent in xmm1), the result in
// xmm0; they may change xmm1-xmm7, the MMX registers, rax, rcx, rdx and r8
// (eax, ecx, edx in the 32-bit build) and nothing else.
#pragma once
#include "platform/base/types.h"

enum JitMathId : ULONG {
    kJitMathSinPoly,
    kJitMathCosPoly,
    kJitMathSin,
    kJitMathCos,
    kJitMathExp2Mmx,
    kJitMathExp2Sse2,
    kJitMathLog2Mmx,
    kJitMathLog2Sse2,
    kJitMathPowMmx,
    kJitMathPowSse2,
    kJitMathPowLit,
};
const void* JitMathRoutine(JitMathId id);

extern "C" {
void JitMathSinPoly();
void JitMathCosPoly();
void JitMathSin();
void JitMathCos();
void JitMathExp2Mmx();
void JitMathExp2Sse2();
void JitMathLog2Mmx();
void JitMathLog2Sse2();
void JitMathPowMmx();
void JitMathPowSse2();
void JitMathPowLit();
}
