// The display devices' refresh rates kept across starts: saved from the
// video BIOS into the adapter's registry key and set through it again.
#pragma once
#include <cstdint>

struct AdapterContext;

// Sets the kept refresh of each device in `devices`, in the order CRT, DVI,
// second DVI, panel, second CRT, device 0x100, through the per-chip refresh
// operation: the registry value of the CRTs and DVIs ("CrtRefresh",
// "DVICrtRefresh", "DVI2CrtRefresh", "Crt2Refresh"), the display state's
// kept rate for the panel and device 0x100. A device with no kept rate is
// left alone. Returns `devices` & 8.
uint32_t DispApplyDeviceRefresh(AdapterContext* ctx, uint32_t devices);

// Reads each device's refresh in `devices` through the per-chip operation and
// keeps it: the CRTs and DVIs in their registry values, the panel and device
// 0x100 only in the display state. A device without a rate is not written.
void DispSaveDeviceRefresh(AdapterContext* ctx, uint32_t devices);
