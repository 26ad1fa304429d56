// Switching the active display devices through the video BIOS (OEM call
// AX 0x4F14, BX 0x8003, CX the device bits). On success the devices become
// the active-device word; the first view shows them (less those the second
// view shows, when there is one) and the controllers' output settings are
// recomputed.
#pragma once
#include <cstdint>

struct AdapterContext;

// 0 on success; 87 without a started adapter; 1 when the video BIOS
// refuses the devices (nothing changes then). The last three arguments are
// reserved and must be 0.
uint32_t DispSwitchDevices(AdapterContext* ctx, uint32_t devices, uint32_t, uint32_t, uint32_t);
