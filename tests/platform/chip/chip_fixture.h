// Chip-model tests start from an empty bus, a fresh HAL trace and no fault
// points; the chip a test creates is destroyed in TearDown. Create() builds
// the bare model, without the components that factories add to every chip
// ChipCreate makes (engines, I2C, clocks own registers of their own).
#pragma once
#include <gtest/gtest.h>

#include "platform/base/fault.h"
#include "platform/chip/chip_model.h"
#include "platform/hal/hal.h"
#include "platform/hal/io.h"

class ChipTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::FaultResetAll();
        plat::BusDetachAll();
        plat::HalReset();
    }
    void TearDown() override {
        UnmapWindow();
        plat::ChipDestroy(chip);
        chip = nullptr;
        plat::BusDetachAll();
        plat::HalReset();
    }

    plat::ChipModel* Create(const plat::ChipConfig& config = plat::ChipConfig()) {
        plat::ChipDestroy(chip);
        chip = new plat::ChipModel(config);
        chip->Attach();
        return chip;
    }

    // Maps the chip's register window (the first Registers BAR).
    uint8_t* MapWindow() {
        for (uint32_t i = 0; i < chip->Config().bar_count; ++i) {
            if (chip->Config().bars[i].kind == plat::ChipBarKind::Registers) {
                window_len = chip->BarSize(i);
                window = static_cast<uint8_t*>(plat::MmioMap(chip->BarAddress(i), window_len));
                return window;
            }
        }
        return nullptr;
    }
    void UnmapWindow() {
        if (window) plat::MmioUnmap(window, window_len);
        window = nullptr;
    }

    uint32_t Cfg32(uint32_t bus, uint32_t dev, uint32_t offset) {
        uint32_t v = 0;
        EXPECT_EQ(HalGetBusDataByOffset(PCIConfiguration, bus, PciSlotNumber(dev, 0), &v, offset, 4), 4u);
        return v;
    }
    void SetCfg32(uint32_t bus, uint32_t dev, uint32_t offset, uint32_t v) {
        EXPECT_EQ(HalSetBusDataByOffset(PCIConfiguration, bus, PciSlotNumber(dev, 0), &v, offset, 4), 4u);
    }

    plat::ChipModel* chip = nullptr;
    uint8_t* window = nullptr;
    size_t window_len = 0;
};
