#include "layer/vscodegen/jit_math.h"

const void* JitMathRoutine(JitMathId) { return nullptr; }
