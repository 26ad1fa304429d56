// Powering a display controller's (IGA's) devices on or off through the
// video BIOS: device power on 0x4F60 / off 0x4F61, EBX the controller, ECX
// the device set.
#pragma once
#include <cstdint>

struct AdapterContext;

// Powers `devices` on the controller `iga` (0 or 1) on or off through the
// video BIOS (0x4F60 / 0x4F61, EBX = iga, ECX = devices). NO_ERROR; 87 when
// the BIOS answered without 0x004F; any other failure of the call as it is.
uint32_t DispPowerDevices(AdapterContext* ctx, uint32_t iga, uint32_t devices, bool on);

// For IGA1 then IGA2: on nonzero powers the controller's devices on (the set
// of the hardware state, DisplayHwState::iga_output), on = 0 powers the set
// the context asked for off (DisplayPathBlock::requested_iga_devices). Empty
// sets are skipped.
uint32_t DispPowerIgaDevices(AdapterContext* ctx, uint32_t on);
// The same for the controllers whose two sets differ: on = 1 powers the
// requested set on, on = 0 the hardware state's set off.
// Both try every controller and return the first failure, else NO_ERROR.
uint32_t DispPowerChangedIgaDevices(AdapterContext* ctx, uint32_t on);
