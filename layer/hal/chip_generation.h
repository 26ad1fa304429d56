// Chip kind and generation of an adapter record's first processor, decided
// at adapter-record creation from the PCI device id (nivra/chip_ids.h) with
// the C-model option applied first, and the row index that selects the
// per-generation operation tables.
#pragma once
#include <cstdint>
#include "nivra/chip_ids.h"
#include "platform/base/types.h"

struct HwInfo;

constexpr ULONG kChipRowCount = 7;  // generations 0..6

// Row of the per-generation tables: the generation, except that generation
// 0 with chip kind 2 (the simulation model) takes row 2.
constexpr ULONG ChipRowIndex(ULONG generation, ULONG kind) {
    return (generation == nivra::kChipGen0 && kind == nivra::kChipKindSim) ? nivra::kChipGen2 : generation;
}

// Decides kind and generation of `info` from its identity's device id and the
// C-model code; code 5 also replaces the device id. Returns the decision.
nivra::ChipDecision ChipDecideForHwInfo(HwInfo* info, ULONG cmodel_code);
