// The row of the per-generation tables (the sub-object tables and the
// adapter operation rows) that a chip generation and kind select.
#pragma once
#include "nivra/chip_ids.h"
#include "platform/base/types.h"

constexpr ULONG kChipRowCount = 7;  // generations 0..6

// The effective generation, which selects the row of every per-generation
// table: the generation, except that generation 0 with chip kind 2 (the
// simulation model) counts as generation 2. The one place this rule lives.
constexpr ULONG ChipEffectiveGeneration(ULONG generation, ULONG kind) {
    return (generation == nivra::kChipGen0 && kind == nivra::kChipKindSim) ? nivra::kChipGen2 : generation;
}
