// Fixtures of the kernel-mode driver's tests: one simulated machine reset
// for every test (graphics kernel, kernel, HAL, base stand-ins), a chip on
// the bus, and an adapter of the driver added and started through the
// graphics kernel stand-in the way the graphics kernel does it.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "miniport/core/adapter_context.h"
#include "miniport/entry/driver_entry.h"
#include "miniport/core/hw_state.h"
#include "nivra/chip_ids.h"
#include "platform/base/alloc.h"
#include "platform/base/fault.h"
#include "platform/base/physmem.h"
#include "platform/base/platform_reset.h"
#include "platform/chip/chip_model.h"
#include "platform/chip/i2c_bus.h"
#include "platform/dxgkrnl/harness.h"
#include "platform/hal/io.h"
#include "platform/ntos/ntos.h"

namespace nivra_test {

// Puts every stand-in back to its starting state (the graphics kernel first:
// it still holds mappings of the kernel stand-in).
inline void ResetMachine() {
    dxgk::Reset();
    NtosReset();
    plat::PlatformResetBase();
    plat::BusDetachAll();
    plat::HalReset();
}

// What the driver holds of the machine, to compare before and after.
struct Holdings {
    size_t tracked_blocks;
    size_t phys_pages;
    size_t mmio_mappings;
    size_t io_mappings;
    size_t image_notify;
    size_t process_notify;
    size_t callback_registrations;
    size_t timers;
    size_t user_mappings;

    static Holdings Now() {
        const NtosCounters c = NtosGetCounters();
        return Holdings{plat::TrackedLiveCount(), plat::PhysLivePages(), plat::MmioLiveMappings(),
                        c.io_mappings, c.image_notify_routines, c.process_notify_routines,
                        c.callback_registrations, c.timers_set, c.user_mappings};
    }
    bool operator==(const Holdings&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Holdings& h) {
    return os << "{blocks " << h.tracked_blocks << ", pages " << h.phys_pages << ", mmio "
              << h.mmio_mappings << ", io " << h.io_mappings << ", image notify " << h.image_notify
              << ", process notify " << h.process_notify << ", callbacks "
              << h.callback_registrations << ", timers " << h.timers << ", user maps "
              << h.user_mappings << "}";
}

class KmdTest : public ::testing::Test {
protected:
    void SetUp() override { ResetMachine(); }
    void TearDown() override {
        dxgk::Reset();
        plat::ChipDestroy(chip);
        chip = nullptr;
        ResetMachine();
    }

    plat::ChipModel* CreateChip(const plat::ChipConfig& config = plat::ChipConfig()) {
        plat::ChipDestroy(chip);
        chip = plat::ChipCreate(config);
        return chip;
    }
    plat::ChipI2c* I2c() { return chip ? plat::ChipI2cOf(chip) : nullptr; }

    plat::ChipModel* chip = nullptr;
};

// A chip of the given device with the BAR layout of its family: the Molvar
// family (and the simulation model, which the driver presents as one of
// them) decodes its frame buffer through BAR 0 and its registers through
// BAR 1; the other families keep the model's default BARs.
inline plat::ChipConfig ChipWithBars(uint16_t device_id) {
    plat::ChipConfig c;
    c.device_id = device_id;
    if (nivra::ChipFamilyOf(device_id) == nivra::kFamilyMolvar || device_id == nivra::kDevCModel) {
        c.bars[0] = {plat::ChipBarKind::FrameBuffer, 0xC0000000, 0x08000000};
        c.bars[1] = {plat::ChipBarKind::Registers, 0xFE800000, 0x80000};
    }
    return c;
}

// A started adapter of the statically linked driver.
class StartedAdapterTest : public KmdTest {
protected:
    // Creates the chip, loads the driver, adds the adapter; no start.
    void Add(const plat::ChipConfig& chip_config = plat::ChipConfig(),
             dxgk::DeviceConfig config = dxgk::DeviceConfig()) {
        ASSERT_NE(CreateChip(chip_config), nullptr);
        NTSTATUS status = 0;
        driver = dxgk::LoadDriver(KmdDriverEntry, &status);
        ASSERT_NE(driver, nullptr) << std::hex << status;
        config.pci_bus = chip_config.bus;
        config.pci_device = chip_config.device;
        config.pci_function = chip_config.function;
        device = dxgk::AddDevice(driver, config, &status);
        ASSERT_NE(device, nullptr) << std::hex << status;
    }
    NTSTATUS Start() { return dxgk::StartDevice(device, &sources, &children); }
    // Add and start; the start must succeed.
    void Boot(const plat::ChipConfig& chip_config = plat::ChipConfig(),
              dxgk::DeviceConfig config = dxgk::DeviceConfig()) {
        Add(chip_config, config);
        ASSERT_EQ(Start(), STATUS_SUCCESS);
    }

    AdapterContext* Ctx() { return static_cast<AdapterContext*>(dxgk::MiniportContext(device)); }
    HwState* Hw() { return Ctx() ? Ctx()->hw : nullptr; }

    dxgk::Driver* driver = nullptr;
    dxgk::Device* device = nullptr;
    ULONG sources = 0;
    ULONG children = 0;
};

// A display with a valid EDID block (serial in the serial-number field).
inline std::vector<uint8_t> TestEdid(uint32_t serial, bool digital = false) {
    return plat::MakeTestEdid(serial, digital);
}

}  // namespace nivra_test
