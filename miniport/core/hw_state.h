// HwState: the kernel-mode driver's hardware state, one block shared by both
// views of an adapter from start to stop. Fields are added by the code that
// owns them; keep related fields together and comment what sets them.
#pragma once
#include <cstddef>
#include <cstdint>
#include "platform/base/types.h"

struct AdapterContext;

// Register accessor slots, in their fixed order (see hw_access.h).
using HwWrite8Fn = void (*)(volatile void* address, uint8_t value);
using HwWrite16Fn = void (*)(volatile void* address, uint16_t value);
using HwWrite32Fn = void (*)(volatile void* address, uint32_t value);
using HwWriteRun16Fn = void (*)(volatile void* address, const uint16_t* words, uint32_t count);
using HwRead8Fn = uint8_t (*)(volatile void* address);
using HwRead16Fn = uint16_t (*)(volatile void* address);

struct HwAccessors {
    HwWrite8Fn write8;
    HwWrite16Fn write16;
    HwWrite32Fn write32;  // null in the port set
    HwWriteRun16Fn write_run16;
    HwRead8Fn read8;
    HwRead16Fn read16;
};

struct HwState {
    AdapterContext* view0;            // the adapter's first view
    // Register access (port set before the register window is mapped,
    // memory set after).
    uint8_t* port_window;             // legacy registers at port - 0x3C0
    uint8_t* register_window;         // CPU mapping of the register aperture
    HwAccessors access;

    // Frame-buffer aperture (physical base and length).
    uint64_t frame_buffer_base;
    uint64_t frame_buffer_length;
};

constexpr size_t kHwStateBlockSize = 18944;
static_assert(sizeof(HwState) <= kHwStateBlockSize, "HwState must fit its contiguous block");
