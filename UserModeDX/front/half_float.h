// The 16-bit float of the fill and clear formats.
#pragma once
#include <cstdint>

// Rounds to nearest even; values too large for a half become infinity,
// values too small zero (through the half's subnormals); a NaN stays a NaN.
uint16_t D3dFloatToHalf(float value);
