// Engine registers the adapter core uses, and value-returning forms of the
// engine register accessors: before the register window is mapped nothing is
// written and reads give 0.
#pragma once
#include <cstdint>
#include "miniport/core/bios_regs.h"
#include "miniport/core/hw_access.h"
#include "miniport/core/hw_state.h"

// Engine registers used by the adapter core.
constexpr uint32_t kRegInterruptEnable = 0x200;   // interrupt sources
constexpr uint32_t kRegScanoutBase0 = 0x214;      // first controller's scan-out address
constexpr uint32_t kRegEngineStatus = 0x400;      // busy bits
constexpr uint32_t kRegCommandSelect = 0x41C;     // command port select
constexpr uint32_t kRegCommandData = 0x420;       // command port data
constexpr uint32_t kRegRingPosition = 0x43C;      // ring read position (bus address)
constexpr uint32_t kRegRingSetup = 0x440;
constexpr uint32_t kRegRingStatus = 0x444;        // bit 31: the ring runs

constexpr uint32_t kEngineBusyMask = 0x00101FF3;
constexpr uint32_t kRingRunning = 0x80000000u;
// Hot-plug interrupt sources of the DVI output.
constexpr uint32_t kInterruptHotPlug = 0xC0010000u;

// Value-returning forms of the engine register accessors.
inline uint32_t EngineRead32(HwState* hw, uint32_t offset) {
    uint32_t value = 0;
    ReadEngineRegister(hw, offset, &value);
    return value;
}

inline void EngineWrite32(HwState* hw, uint32_t offset, uint32_t value) {
    WriteEngineRegister(hw, offset, value);
}
