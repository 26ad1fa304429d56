// Chip kind and generation of an adapter record's first processor, decided
// at adapter-record creation from the PCI device id (nivra/chip_ids.h) with
// the C-model option applied first. The row index that selects the
// per-generation operation tables is in layer/core/chip_row.h.
#pragma once
#include <cstdint>
#include "layer/core/chip_features.h"
#include "layer/core/chip_row.h"
#include "nivra/chip_ids.h"
#include "platform/base/types.h"

struct HwInfo;

// Decides kind and generation of `info` from its identity's device id and the
// C-model code; code 5 also replaces the device id. Returns the decision.
nivra::ChipDecision ChipDecideForHwInfo(HwInfo* info, ULONG cmodel_code);
