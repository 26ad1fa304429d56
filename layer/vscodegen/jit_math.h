// The runtime math routines that generated code calls by absolute address
// (four lanes in xmm0, a power routine's exponent in xmm1, the result in
// xmm0). Not built yet: every routine's address is null, so a placeholder
// that stands for one is patched to 0 and no generated code calls it.
#pragma once
#include "platform/base/types.h"

enum JitMathId : ULONG {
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
