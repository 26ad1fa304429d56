// Output settings of the two display controllers: which devices each one
// drives (from the views' devices) and which of them the scaler expands
// (panel, digital and HDTV outputs named in the scaling-device word). The
// per-chip output-setting operation (ChipOps slot 36) programs each
// controller with (controller, devices, scaled devices).
#pragma once
#include <cstdint>

struct AdapterContext;

// The outputs whose image the scaler can expand.
constexpr uint32_t kScalableDevices = 0x02 | 0x08 | 0x10 | 0x20;

void DispUpdateIgaOutputSettings(AdapterContext* ctx);
