// Shared by the lighting stages and the validation that chooses them.
#pragma once
#include "layer/vertexpipe/vp_pipeline.h"

// base ^ power in single precision: 0 for a base of 0, else
// 2 ^ (power x log2(base)).
float VpPower(float base, float power);
// Fills the lighting slots and the light list from the render state and
// rebuilds the global ambient and base-colour terms.
void VpChooseLightingSlots(const VpPipeline* p, const Hw3DContext* hw, bool colourVertex);
