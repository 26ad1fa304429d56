// A chip model with its engines and 3D engine on a fresh bus and its
// register window mapped, for the 3D engine's benchmark and fuzz target
// (the unit tests have their own fixture).
#pragma once
#include <cstdint>

#include "nivra/chip_ids.h"
#include "platform/base/platform_reset.h"
#include "platform/chip/chip_model.h"
#include "platform/chip/engines.h"
#include "platform/hal/io.h"

namespace chip3d_rig {

struct Rig {
    plat::ChipModel* chip = nullptr;
    plat::ChipEngines* eng = nullptr;
    uint8_t* window = nullptr;

    // A generation-4 chip unless the caller says otherwise: the engine the
    // rig drives takes the generation-4 image words.
    static plat::ChipConfig Gen4Config() {
        plat::ChipConfig config;
        config.device_id = nivra::kDevMolvarM400;
        return config;
    }
    explicit Rig(const plat::ChipConfig& config = Gen4Config()) {
        plat::PlatformResetBase();
        plat::BusDetachAll();
        plat::HalReset();
        chip = plat::ChipCreate(config);
        plat::ChipAddEngine3d(chip);
        eng = plat::ChipEnginesOf(chip);
        window = static_cast<uint8_t*>(plat::MmioMap(chip->BarAddress(0), chip->BarSize(0)));
    }
    ~Rig() {
        if (window) plat::MmioUnmap(window, chip->BarSize(0));
        plat::ChipDestroy(chip);
        plat::BusDetachAll();
        plat::HalReset();
    }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;
    bool ok() const { return eng && window; }
    void W(uint32_t offset, uint32_t value) { plat::RegWrite32(window + offset, value); }
};

}  // namespace chip3d_rig
