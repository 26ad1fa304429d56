/*
 * Maps a routine id to the address that generated code calls; the routines take their lanes in xmm
 * registers, so their C++ signatures show no arguments and serve only to obtain addresses.
 */
#include "layer/vscodegen/jit_math.h"

const void* JitMathRoutine(JitMathId id) {
    switch (id) {
    case kJitMathSinPoly: return reinterpret_cast<const void*>(&JitMathSinPoly);
    case kJitMathCosPoly: return reinterpret_cast<const void*>(&JitMathCosPoly);
    case kJitMathSin: return reinterpret_cast<const void*>(&JitMathSin);
    case kJitMathCos: return reinterpret_cast<const void*>(&JitMathCos);
    case kJitMathExp2Mmx: return reinterpret_cast<const void*>(&JitMathExp2Mmx);
    case kJitMathLog2Mmx: return reinterpret_cast<const void*>(&JitMathLog2Mmx);
    case kJitMathPowMmx: return reinterpret_cast<const void*>(&JitMathPowMmx);
    case kJitMathExp2Sse2: return reinterpret_cast<const void*>(&JitMathExp2Sse2);
    case kJitMathLog2Sse2: return reinterpret_cast<const void*>(&JitMathLog2Sse2);
    case kJitMathPowSse2: return reinterpret_cast<const void*>(&JitMathPowSse2);
    case kJitMathPowLit: return reinterpret_cast<const void*>(&JitMathPowLit);
    }
    // Every enumerator returns above, so only a value outside the enumeration gets null.
    return nullptr;
}
