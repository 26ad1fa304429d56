// Small arithmetic and bit helpers of the layer and the Direct3D front end:
// power-of-two and logarithm helpers, bit positions, growable bit sets and
// single-precision math wrappers.
#pragma once
#include "layer/core/layer_status.h"
#include "platform/base/types.h"

// 1 when v has at most one bit set (0 counts), else 0.
ULONG IsPowerOfTwo(ULONG v);
// Base-2 logarithm rounded up: the smallest n with 2^n >= v (0 for 0 and 1).
ULONG CeilLog2(ULONG v);
// Index of the highest set bit; 0 for 0 and 1.
ULONG HighestSetBit(ULONG v);
// 32 minus the leading zero bits (0 for 0).
ULONG BitLength(ULONG v);
// Index 0..31 of the lowest set (clear) bit, 32 when there is none.
ULONG LowestSetBit(ULONG v);
ULONG LowestClearBit(ULONG v);
// v with bit n (modulo 32) cleared or set.
ULONG ClearBit(ULONG v, ULONG n);
ULONG SetBit(ULONG v, ULONG n);

// ---- bit sets ----
// A bit set is an array of 32-bit words from the layer heap and its size in
// bits (always words x 32 once grown). The owner frees the words with
// HostFree.

// Sets `bit`, first growing the set in steps of 64 words until the bit fits
// (a single step may not be enough). 0; 3 when the set cannot grow (the set
// is then unchanged), also for a bit so high that the size in bits would no
// longer fit 32 bits; 8 for missing pointers.
LayerStatus BitSetSet(ULONG** words, ULONG* bit_count, ULONG bit);
// The bit (0 or 1); 0 beyond the size or for a null set.
ULONG BitSetTest(const ULONG* words, ULONG bit_count, ULONG bit);
// Clears the bit: 0, or 4 beyond the size or for a null set.
LayerStatus BitSetClear(ULONG* words, ULONG bit_count, ULONG bit);
// Clears every word of the set: 0, or 1 for a null set.
LayerStatus BitSetZero(ULONG* words, ULONG bit_count);

constexpr ULONG kBitSetGrowWords = 64;

// ---- single-precision math ----

// b when a > b, else a (so a NaN in either place gives a).
float MinFloat(float a, float b);
// a when a > b, else b.
float MaxFloat(float a, float b);
// |v|; the most negative value stays itself (its magnitude has no 32-bit form).
LONG AbsInt(LONG v);
// out[i] = |in[i]| for `count` floats (out may equal in).
void AbsFloatVec(float* out, const float* in, ULONG count);
float CosF(float v);
float SinF(float v);
float SqrtF(float v);
float LogF(float v);
float PowF(float base, float exponent);
float ExpF(float v);
