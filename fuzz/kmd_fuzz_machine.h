// The simulated machine of the kernel-mode driver's fuzz targets, booted
// once per process: a Molvar-family chip with its engines, the driver
// loaded and started through the graphics kernel stand-in, its segments
// queried, a driver device and two placed allocations. Tidy() drops what
// the stand-ins record between inputs so a long run keeps a flat memory
// profile.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "miniport/core/adapter_context.h"
#include "miniport/entry/driver_entry.h"
#include "nivra/chip_ids.h"
#include "platform/base/log.h"
#include "platform/base/physmem.h"
#include "platform/base/platform_reset.h"
#include "platform/chip/chip_model.h"
#include "platform/chip/engines.h"
#include "platform/dxgkrnl/allocations.h"
#include "platform/dxgkrnl/harness.h"
#include "platform/dxgkrnl/scheduler.h"
#include "platform/hal/io.h"
#include "platform/ntos/ntos.h"

namespace kmd_fuzz {

constexpr uint64_t kRamBytes = 32ull << 20;
constexpr uint32_t kApertureBytes = 4u << 20;

struct Machine {
    plat::ChipModel* chip = nullptr;
    plat::ChipEngines* engines = nullptr;
    dxgk::Device* device = nullptr;
    AdapterContext* ctx = nullptr;
    HANDLE kmd_device = nullptr;                  // the driver's device (Render's context)
    std::vector<DXGK_ALLOCATIONLIST> allocations;  // placed allocations, as Render receives them
};

[[noreturn]] inline void BootFailed(const char* what, NTSTATUS status) {
    std::fprintf(stderr, "fuzz machine: %s failed (0x%08X)\n", what, unsigned(status));
    std::abort();
}

inline Machine& Boot() {
    static Machine m = [] {
        Machine b;
        dxgk::Reset();
        NtosReset();
        plat::PlatformResetBase();
        plat::BusDetachAll();
        plat::HalReset();
        plat::TraceEnable(false);
        // A small machine: what one input may have the driver allocate (RAM,
        // aperture pages) stays small, so that an input costs little.
        plat::PhysReset(0x00100000, kRamBytes);

        plat::ChipConfig c;
        c.device_id = nivra::kDevBrenixHD;
        c.aperture_size = kApertureBytes;
        c.bars[0] = {plat::ChipBarKind::FrameBuffer, 0xC0000000, 0x08000000};
        c.bars[1] = {plat::ChipBarKind::Registers, 0xFE800000, 0x80000};
        b.chip = plat::ChipCreate(c);
        b.chip->TraceEnable(false);  // nobody reads it: accesses and barriers stay cheap
        plat::ChipAddEngines(b.chip);
        b.engines = plat::ChipEnginesOf(b.chip);
        b.engines->LogWrites(false);

        NTSTATUS status = STATUS_SUCCESS;
        dxgk::Driver* driver = dxgk::LoadDriver(KmdDriverEntry, &status);
        if (!driver) BootFailed("loading the driver", status);
        dxgk::DeviceConfig config;
        config.pci_bus = c.bus;
        config.pci_device = c.device;
        config.pci_function = c.function;
        b.device = dxgk::AddDevice(driver, config, &status);
        if (!b.device) BootFailed("AddDevice", status);
        if ((status = dxgk::StartDevice(b.device)) != STATUS_SUCCESS) BootFailed("StartDevice", status);
        if ((status = dxgk::QuerySegments(b.device)) != STATUS_SUCCESS) BootFailed("the segment query", status);
        if ((status = dxgk::CreateDevice(b.device, &b.kmd_device)) != STATUS_SUCCESS) BootFailed("CreateDevice", status);
        b.ctx = static_cast<AdapterContext*>(dxgk::MiniportContext(b.device));

        D3DKMDT_SHAREDPRIMARYSURFACEDATA primary{1024, 768, D3DDDIFMT_A8R8G8B8, {60, 1}, 0};
        D3DKMDT_STAGINGSURFACEDATA staging{256, 256, 0};
        D3DKMT_HANDLE h[2] = {};
        if ((status = dxgk::CreateStandardAllocation(b.device, D3DKMDT_STANDARDALLOCATION_SHAREDPRIMARYSURFACE,
                                                     &primary, &h[0])) != STATUS_SUCCESS ||
            (status = dxgk::CreateStandardAllocation(b.device, D3DKMDT_STANDARDALLOCATION_STAGINGSURFACE, &staging,
                                                     &h[1])) != STATUS_SUCCESS) {
            BootFailed("the standard allocations", status);
        }
        b.allocations.resize(2);
        if ((status = dxgk::BuildAllocationList(b.device, h, nullptr, 2, b.allocations.data())) != STATUS_SUCCESS) {
            BootFailed("the allocation list", status);
        }
        return b;
    }();
    return m;
}

inline void Tidy(Machine& m) {
    m.engines->ClearFaults();
    m.engines->ClearWrites();
    m.chip->TraceClear();
    plat::TraceClear();
    plat::LogClear();
    plat::DebuggerStopsClear();
    dxgk::ClearCallLog();
    dxgk::ClearNotifications(m.device);
}

// Little-endian reads from the fuzzer's bytes.
struct Reader {
    const uint8_t* p;
    size_t left;
    uint8_t U8() {
        if (!left) return 0;
        --left;
        return *p++;
    }
    // Two bytes, low first (read in turn: the operands of one expression
    // would be read in no set order).
    uint32_t U16() {
        const uint32_t lo = U8();
        return lo | uint32_t{U8()} << 8;
    }
    uint32_t U32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= uint32_t{U8()} << (8 * i);
        return v;
    }
};

}  // namespace kmd_fuzz
