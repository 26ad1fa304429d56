// The scrambler of the decoder's register programming: chosen register
// values are rotated and XORed with a scrambler word. Its mode and word
// travel in the command stream beside the values, so it only obscures
// them; it is no protection of any kind.
#pragma once
#include "platform/base/types.h"

// Mode: the low three bits (0: off, the value unchanged).
ULONG ScrambleVideoValue(ULONG mode, ULONG word, ULONG value);
// The inverse: UnscrambleVideoValue(m, w, ScrambleVideoValue(m, w, v)) == v.
ULONG UnscrambleVideoValue(ULONG mode, ULONG word, ULONG value);
