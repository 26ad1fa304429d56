// A chip on the bus and a hardware state driving it, without an adapter
// start: the display-hardware routines run on either accessor set.
#pragma once
#include <gtest/gtest.h>

#include <memory>

#include "miniport/bios/cbios_context.h"
#include "miniport/core/adapter_context.h"
#include "miniport/core/chip_ops.h"
#include "miniport/core/hw_access.h"
#include "miniport/core/hw_state.h"
#include "nivra/chip_ids.h"
#include "platform/base/platform_reset.h"
#include "platform/chip/chip_model.h"
#include "platform/chip/clocks.h"
#include "platform/chip/i2c_bus.h"
#include "platform/hal/io.h"
#include "platform/ntos/ntos.h"

// Gives display-hardware tests a simulated chip and hand-linked state structures. Set-up resets
// the platform and links the structures; a test then calls Start to create the chip, choose port
// or memory-window access and fill the per-chip table. Tests that need no chip can skip Start.
enum class Access { Ports, Window };

class BiosTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::PlatformResetBase();
        NtosReset();
        plat::BusDetachAll();
        plat::HalReset();
        hw = std::make_unique<HwState>();
        ctx = std::make_unique<AdapterContext[]>(2);
        cbios = std::make_unique<CbiosContext>();
        // These links are plain pointers in both directions, while the fixture owns the objects.
        // Only element 0 of the two contexts is connected to the hardware state.
        ctx[0].hw = hw.get();
        hw->view0 = &ctx[0];
        hw->cbios = cbios.get();
        cbios->header.view0 = &ctx[0];
    }
    void TearDown() override {
        // The window maps the chip's BAR, so it is unmapped before the chip is destroyed. It is
        // null after port access or without Start.
        if (hw->register_window) plat::MmioUnmap(hw->register_window, hw->register_window_length);
        plat::ChipDestroy(chip);
        plat::BusDetachAll();
        plat::HalReset();
    }

    // Creates the chip and installs the accessor set; the per-chip table is
    // filled for the chip's family.
    void Start(Access access, plat::ChipConfig config = plat::ChipConfig()) {
        chip = plat::ChipCreate(config);
        ASSERT_NE(chip, nullptr);
        hw->device_id = config.device_id;
        hw->family_code = nivra::ChipFamilyOf(config.device_id);
        HwInstallPortAccessors(hw.get());
        if (access == Access::Window) {
            const uint32_t size = chip->BarSize(0);
            auto* window = static_cast<uint8_t*>(plat::MmioMap(chip->BarAddress(0), size));
            ASSERT_NE(window, nullptr);
            // Stored before the accessors are installed, so that tear-down still unmaps the window
            // if that assertion fails.
            hw->register_window = window;
            hw->register_window_length = size;
            ASSERT_TRUE(HwInstallMemoryAccessors(hw.get(), window, size));
        }
        ChipOpsFill(&ctx[0], hw->family_code);
    }

    plat::ChipI2c* I2c() { return plat::ChipI2cOf(chip); }
    plat::ChipClocks* Clocks() { return plat::ChipClocksOf(chip); }

    plat::ChipModel* chip = nullptr;
    std::unique_ptr<HwState> hw;
    std::unique_ptr<AdapterContext[]> ctx;
    std::unique_ptr<CbiosContext> cbios;
};
