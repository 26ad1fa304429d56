// What the layer does differently by chip, decided once from the chip kind
// and device id. The adapter record keeps the answer for its first
// processor; the options, which read the identity only, ask the same
// function.
#pragma once
#include "nivra/chip_ids.h"
#include "platform/base/types.h"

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
    bool hw_vertex_shaders;  // vertex programs run on the chip (kind 5, whose 3D row uploads them)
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
    f.hw_vertex_shaders = kind == nivra::kChipKindBrenixHP;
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
