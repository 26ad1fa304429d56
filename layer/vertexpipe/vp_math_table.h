// The layer's math and copy routines, installed into the process-wide table
// (layer/core/subobjects.h) by the first layer context.
#pragma once
#include "layer/core/subobjects.h"

void VpFillMathRoutines(MathRoutineTable* table, ULONG cpu_features);
