// The process-wide math and copy routine table and the calls that go
// through it (the layer's math trampolines and word copies).
#pragma once
#include "layer/core/subobjects.h"
#include "platform/base/types.h"

// The table as filled (entries null until the first context fills it).
const MathRoutineTable& LayerMathTable();
// Forgets the filling so that the next context fills the table again (test set-up).
void LayerResetMathRoutines();
// The processor features as the shared cell keeps them (kCpu* bits); 0 on
// builds other than i386.
ULONG LayerDetectCpuFeatures();

// Through CopyWordsIfChanged and SwapWordsIfChanged: 1 when any word differed.
ULONG CopyFloatsFast(float* out, const float* source, ULONG count);
ULONG CopyBytesFast(void* first, void* second, ULONG count);
// Each forwards to one entry; nothing happens while the entry is empty.
void MathTrampoline01(float* d, const double* s);                 // Mat4TransposeFromD
void MathTrampoline02(float* d, const float* s);                  // Mat4TransposeF
void MathTrampoline03(float* d, const double* s);                 // Mat4InverseF_D
void MathTrampoline04(double* d, const double* s);                // Mat4InverseD_D
void MathTrampoline05(double* d, const float* a, const double* b);  // Mat4MulD_FD
void MathTrampoline06(double* d, const float* a, const float* b);   // Mat4MulD_FF
void MathTrampoline07(float* d, const float* a, const double* b);   // Mat4MulTF_FD
void MathTrampoline08(float* out, const float* v, const float* m);  // Vec3TransformNormal
void MathTrampoline09(float* out, const float* v, const float* m);  // Vec3TransformPoint
void MathTrampoline10(float* v);                                  // Vec3Normalize
void MathTrampoline11(float* out, float a, float b);              // *out = MathPow(a, b)

struct SharedCell;
// Fills the table once per process (called with the shared cell by the
// first context); later calls leave it as it is.
void LayerInstallMathRoutines(SharedCell* cell);
