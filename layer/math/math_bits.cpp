// Arithmetic and bit helpers; bit sets grow through the layer's growable
// arrays.
#include "layer/math/math_bits.h"

#include <cmath>
#include <cstring>

#include "layer/core/mem_alloc.h"

ULONG IsPowerOfTwo(ULONG v) { return (v & (v - 1)) == 0 ? 1 : 0; }

ULONG CeilLog2(ULONG v) {
    if (v <= 1) return 0;
    return BitLength(v - 1);
}

ULONG HighestSetBit(ULONG v) { return v <= 1 ? 0 : 31 - static_cast<ULONG>(__builtin_clz(v)); }

ULONG BitLength(ULONG v) { return v == 0 ? 0 : 32 - static_cast<ULONG>(__builtin_clz(v)); }

ULONG LowestSetBit(ULONG v) { return v == 0 ? 32 : static_cast<ULONG>(__builtin_ctz(v)); }

ULONG LowestClearBit(ULONG v) { return LowestSetBit(~v); }

ULONG ClearBit(ULONG v, ULONG n) { return v & ~(1u << (n & 31)); }

ULONG SetBit(ULONG v, ULONG n) { return v | (1u << (n & 31)); }

LayerStatus BitSetSet(ULONG** words, ULONG* bit_count, ULONG bit) {
    if (!words || !bit_count) return kLayerMissingPointer;
    if (bit >= *bit_count || !*words) {
        ULONG count = *words ? *bit_count / 32 : 0;
        const uint64_t needed = static_cast<uint64_t>(bit) / 32 + 1;
        uint64_t add = needed > count ? needed - count : 0;
        add = (add + kBitSetGrowWords - 1) / kBitSetGrowWords * kBitSetGrowWords;
        if (add == 0) add = kBitSetGrowWords;
        if ((count + add) * 32 > 0xFFFFFFFFu) return kLayerOutOfMemory;
        void* array = *words;
        if (HostGrowArray(&array, &count, static_cast<ULONG>(add), sizeof(ULONG)) != kLayerOk)
            return kLayerOutOfMemory;
        *words = static_cast<ULONG*>(array);
        *bit_count = count * 32;
    }
    (*words)[bit / 32] |= 1u << (bit % 32);
    return kLayerOk;
}

ULONG BitSetTest(const ULONG* words, ULONG bit_count, ULONG bit) {
    if (!words || bit >= bit_count) return 0;
    return (words[bit / 32] >> (bit % 32)) & 1;
}

LayerStatus BitSetClear(ULONG* words, ULONG bit_count, ULONG bit) {
    if (!words || bit >= bit_count) return kLayerFailed;
    words[bit / 32] &= ~(1u << (bit % 32));
    return kLayerOk;
}

LayerStatus BitSetZero(ULONG* words, ULONG bit_count) {
    if (!words) return kLayerBadArgument;
    std::memset(words, 0, (static_cast<size_t>(bit_count) + 31) / 32 * sizeof(ULONG));
    return kLayerOk;
}

float MinFloat(float a, float b) { return a > b ? b : a; }
float MaxFloat(float a, float b) { return a > b ? a : b; }

LONG AbsInt(LONG v) {
    return v < 0 ? static_cast<LONG>(0u - static_cast<ULONG>(v)) : v;
}

void AbsFloatVec(float* out, const float* in, ULONG count) {
    if (!out || !in) return;
    for (ULONG i = 0; i < count; ++i) out[i] = std::fabs(in[i]);
}

float CosF(float v) { return std::cos(v); }
float SinF(float v) { return std::sin(v); }
float SqrtF(float v) { return std::sqrt(v); }
float LogF(float v) { return std::log(v); }
float PowF(float base, float exponent) { return std::pow(base, exponent); }
float ExpF(float v) { return std::exp(v); }
