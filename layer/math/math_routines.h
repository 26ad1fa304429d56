// The process-wide math and copy routines (matrix and vector routines of the
// software vertex pipeline, block and float copies) and the calls that go
// through them.
#pragma once
#include "layer/core/subobjects.h"
#include "platform/base/types.h"

// The routine installed at `index` (null when none).
LayerMathFn LayerMathRoutine(ULONG index);
// Puts the table back to the layer's own copies only (test set-up).
void LayerResetMathRoutines();
// The processor features as the shared cell keeps them (kCpu* bits); 0 on
// builds other than i386.
ULONG LayerDetectCpuFeatures();

// Calls through the installed routines; nothing happens when none is installed.
void CopyFloatsFast(float* out, const float* source, ULONG count);
void CopyBytesFast(void* out, const void* source, ULONG bytes);
void MathTrampoline01(void* out, const void* a, const void* b, ULONG count);
void MathTrampoline02(void* out, const void* a, const void* b, ULONG count);
void MathTrampoline03(void* out, const void* a, const void* b, ULONG count);
void MathTrampoline04(void* out, const void* a, const void* b, ULONG count);
void MathTrampoline05(void* out, const void* a, const void* b, ULONG count);
void MathTrampoline06(void* out, const void* a, const void* b, ULONG count);
void MathTrampoline07(void* out, const void* a, const void* b, ULONG count);
void MathTrampoline08(void* out, const void* a, const void* b, ULONG count);
void MathTrampoline09(void* out, const void* a, const void* b, ULONG count);
void MathTrampoline10(void* out, const void* a, const void* b, ULONG count);
void MathTrampoline11(void* out, const void* a, const void* b, ULONG count);

struct SharedCell;
// Installs the process-wide math and copy routines (called with the shared
// cell by the first context).
void LayerInstallMathRoutines(SharedCell* cell);
