// Chip kind and generation of an adapter record's first processor, decided
// at adapter-record creation from the PCI device id (nivra/chip_ids.h) with
// the C-model option applied first, and the row index that selects the
// per-generation operation tables.
#pragma once
#include <cstdint>
#include "nivra/chip_ids.h"
#include "platform/base/types.h"

struct HwInfo;

// The labels of four generation-3 chips, where an operation depends on the model.
enum ChipG3Label : ULONG {
    kChipG3None = 0,
    kChipG3A,  // nivra::kDevKetrinK100
    kChipG3B,  // nivra::kDevKetrinK200
    kChipG3C,  // nivra::kDevKetrinK300
    kChipG3D,  // nivra::kDevKetrinK400
};

// What the layer does differently by chip, decided once from the chip kind
// and device id when the adapter record is made. Adding a chip changes
// this function and nothing else.
struct ChipFeatures {
    bool feature_block;      // the adapter rows keep a feature block (kinds 3-7)
    bool vertex_queue;       // the vertex-queue feature can be on (kinds 4-7)
    bool sync_packets;       // the adapter row has the sync-packet operations (kinds 5-7)
    bool caps_limit_1024;    // word 3 of the capability limits record is 1024, not 256 (kind 5)
    bool cinematic_default;  // the cinematic-mode option defaults to on (kind 1)
    bool sps_workaround;     // the per-application workarounds may turn the SPS option on (kinds 4-6)
    bool hw_reset_off;       // the hardware-reset option is forced off (kind 11)
    bool adapter_info_words; // identity words come from the private adapter information (kind 9)
    ChipG3Label g3_label;
};

constexpr ChipFeatures ChipFeaturesOf(ULONG kind, ULONG device_id) {
    ChipFeatures f = {};
    f.feature_block = kind >= nivra::kChipKindKetrin && kind <= nivra::kChipKindBrenixHC;
    f.vertex_queue = kind >= nivra::kChipKindM400 && kind <= nivra::kChipKindBrenixHC;
    f.sync_packets = kind >= nivra::kChipKindBrenixHP && kind <= nivra::kChipKindBrenixHC;
    f.caps_limit_1024 = kind == nivra::kChipKindBrenixHP;
    f.cinematic_default = kind == nivra::kChipKindP100;
    f.sps_workaround = kind >= nivra::kChipKindM400 && kind <= nivra::kChipKindBrenixHD;
    f.hw_reset_off = kind == nivra::kChipKindS300;
    f.adapter_info_words = kind == nivra::kChipKindS100;
    if (kind == nivra::kChipKindKetrin) {
        switch (device_id) {
        case nivra::kDevKetrinK100: f.g3_label = kChipG3A; break;
        case nivra::kDevKetrinK200: f.g3_label = kChipG3B; break;
        case nivra::kDevKetrinK300: f.g3_label = kChipG3C; break;
        case nivra::kDevKetrinK400: f.g3_label = kChipG3D; break;
        default: break;
        }
    }
    return f;
}

constexpr ULONG kChipRowCount = 7;  // generations 0..6

// The effective generation, which selects the row of every per-generation
// table: the generation, except that generation 0 with chip kind 2 (the
// simulation model) counts as generation 2. The one place this rule lives.
constexpr ULONG ChipEffectiveGeneration(ULONG generation, ULONG kind) {
    return (generation == nivra::kChipGen0 && kind == nivra::kChipKindSim) ? nivra::kChipGen2 : generation;
}

// Decides kind and generation of `info` from its identity's device id and the
// C-model code; code 5 also replaces the device id. Returns the decision.
nivra::ChipDecision ChipDecideForHwInfo(HwInfo* info, ULONG cmodel_code);
