// The emit handlers of generations 4 and 5, by the number the dirty-state
// tables give them (layer/hw3d/dirty_ids.h). Each takes the id, the
// sub-index bit and the 3D context, reads the context's API values and
// writes the register image and the texture-state image of its
// generation-4 block, marking what it touched.
#pragma once
#include "layer/core/subobjects.h"
#include "platform/base/types.h"

// The two 32-word kernel tables of the pyramidal and Gaussian quad filters.
extern const ULONG kG4PyramidalKernel[32];
extern const ULONG kG4GaussianKernel[32];
