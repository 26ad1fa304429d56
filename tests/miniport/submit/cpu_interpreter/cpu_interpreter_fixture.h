// A chip with its engines on a fresh bus, the register window mapped and in
// use through the memory accessors of a bare HwState, and the register
// writes the CPU made, read back from the chip's trace.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "miniport/core/adapter_context.h"
#include "miniport/core/hw_access.h"
#include "miniport/core/hw_state.h"
#include "platform/base/platform_reset.h"
#include "platform/chip/chip_model.h"
#include "platform/chip/engines.h"
#include "platform/hal/io.h"
#include "platform/ntos/ntos.h"

namespace cpu_test {

using Words = std::vector<uint32_t>;

struct Write {
    uint32_t reg;
    uint32_t value;
    bool operator==(const Write& o) const { return reg == o.reg && value == o.value; }
};
using Writes = std::vector<Write>;

inline std::string ToString(const Writes& writes) {
    std::string out;
    char buf[40];
    for (const Write& w : writes) {
        snprintf(buf, sizeof(buf), "%s0x%X=0x%X", out.empty() ? "" : "; ", w.reg, w.value);
        out += buf;
    }
    return out;
}

// A register BAR of 4 MB reaches the upper window at 0x200000.
inline plat::ChipConfig WideWindowChip() {
    plat::ChipConfig c;
    c.bars[0] = {plat::ChipBarKind::Registers, 0xF8000000, 0x400000};
    return c;
}

class EngineWindowTest : public ::testing::Test {
protected:
    void SetUp() override { Boot(WideWindowChip()); }
    void TearDown() override {
        Shutdown();
        plat::BusDetachAll();
        plat::HalReset();
        NtosReset();
    }

    void Boot(const plat::ChipConfig& config) {
        Shutdown();
        plat::PlatformResetBase();
        NtosReset();
        plat::BusDetachAll();
        plat::HalReset();
        chip = plat::ChipCreate(config);
        plat::ChipAddEngines(chip);
        eng = plat::ChipEnginesOf(chip);
        ASSERT_NE(eng, nullptr);
        window_len = chip->BarSize(0);
        window = static_cast<uint8_t*>(plat::MmioMap(chip->BarAddress(0), window_len));
        ASSERT_NE(window, nullptr);
        hw = std::make_unique<HwState>();
        HwInstallPortAccessors(hw.get());
        ASSERT_TRUE(HwInstallMemoryAccessors(hw.get(), window, window_len));
        ctx = AdapterContext{};
        ctx.hw = hw.get();
        chip->TraceClear();
    }
    void Shutdown() {
        if (window) plat::MmioUnmap(window, window_len);
        window = nullptr;
        plat::ChipDestroy(chip);
        chip = nullptr;
        eng = nullptr;
        hw.reset();
    }

    // The 32-bit register writes that reached the chip since the last clear.
    Writes CpuWrites() const {
        Writes out;
        for (const plat::TraceEntry& e : chip->Trace()) {
            if (e.kind == plat::TraceEntry::RegWrite && e.width == 32) {
                out.push_back({uint32_t(e.has_offset ? e.offset : e.address), uint32_t(e.value)});
            }
        }
        return out;
    }

    plat::ChipModel* chip = nullptr;
    plat::ChipEngines* eng = nullptr;
    uint8_t* window = nullptr;
    uint32_t window_len = 0;
    std::unique_ptr<HwState> hw;
    AdapterContext ctx{};
};

}  // namespace cpu_test
