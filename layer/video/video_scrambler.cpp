/*
 * Rotates a value left and XORs it with a word; the inverse XORs first, then rotates right by the
 * same amount.
 */
#include "layer/video/video_scrambler.h"

namespace {

// The rotation of each mode 1-7.
constexpr ULONG kRotation[8] = {0, 5, 9, 13, 17, 21, 25, 29};

// Needs n from 1 to 31, since a shift by 32 is undefined; the callers return early for mode 0.
ULONG RotateLeft(ULONG v, ULONG n) { return (v << n) | (v >> (32 - n)); }
ULONG RotateRight(ULONG v, ULONG n) { return (v >> n) | (v << (32 - n)); }

}  // namespace

ULONG ScrambleVideoValue(ULONG mode, ULONG word, ULONG value) {
    mode &= 7;
    return mode ? RotateLeft(value, kRotation[mode]) ^ word : value;
}

ULONG UnscrambleVideoValue(ULONG mode, ULONG word, ULONG value) {
    mode &= 7;
    return mode ? RotateRight(value ^ word, kRotation[mode]) : value;
}
