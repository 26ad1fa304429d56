// Adapter initialisation driven through the graphics-kernel harness: a
// small test driver whose start copies the interface and the device
// information as the lifecycle does, runs the adapter initialisation and
// the post-start initialisation, and whose stop releases what they leave.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "miniport/bios/cbios_context.h"
#include "miniport/bios/registry_params.h"
#include "miniport/core/adapter_context.h"
#include "miniport/adapter/adapter_init.h"
#include "miniport/core/hw_state.h"
#include "miniport/core/kernel_services.h"
#include "nivra/chip_ids.h"
#include "platform/base/alloc.h"
#include "platform/base/fault.h"
#include "platform/base/log.h"
#include "platform/base/platform_reset.h"
#include "platform/base/registry.h"
#include "platform/chip/chip_model.h"
#include "platform/chip/clocks.h"
#include "platform/chip/i2c_bus.h"
#include "platform/dxgkrnl/harness.h"
#include "platform/hal/io.h"
#include "platform/ntos/ntos.h"

struct TestDriverState {
    bool write_samm = true;
    bool run_post_start = true;
    uint32_t init_result = 0xFFFF;
    int post_start_result = -1;  // -1 not run, else 0/1
};
TestDriverState& TestDriver();

NTSTATUS TestDriverEntry(DRIVER_OBJECT* driver, UNICODE_STRING* registry_path);

// Releases what a start left: the same blocks the stop sequence frees.
void TestDriverRelease(AdapterContext* ctx);

class AdapterInitTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Creates the chip and adds the adapter (not started).
    void Boot(const plat::ChipConfig& config, dxgk::DeviceConfig device = dxgk::DeviceConfig());
    NTSTATUS Start() { return dxgk::StartDevice(device); }
    // Removes the adapter and destroys its chip, for a case that boots anew.
    void Remove() {
        if (device) dxgk::RemoveDevice(device);
        device = nullptr;
        plat::ChipDestroy(chip);
        chip = nullptr;
    }

    AdapterContext* View(uint32_t i) const {
        return static_cast<AdapterContext*>(dxgk::MiniportContext(device)) + i;
    }
    HwState* Hw() const { return View(0)->hw; }

    std::optional<uint32_t> RegDword(const std::string& name,
                                     const std::string& key = kDxgkAdapterRegistryKey) const;
    std::optional<std::u16string> RegWide(const std::string& name, size_t* bytes = nullptr) const;

    dxgk::Driver* driver = nullptr;
    dxgk::Device* device = nullptr;
    plat::ChipModel* chip = nullptr;
};

// Chip configurations of the fixtures.
plat::ChipConfig ChipFor(uint16_t device_id);
