// Switching the active display devices through the video BIOS (OEM call
// AX 0x4F14, BX 0x8003, CX the device bits). On success the devices become
// the active-device word and are shared out between the views: the view
// that is not switching keeps those of its devices that stay, the
// switching view shows the rest (the first view shows them all without a
// second view). Each view's devices are its controller's (IGA1 for the
// first view, IGA2 for the second), and the controllers' output settings
// are recomputed. A controller whose device set changes has its old set
// powered off before the call and its new set powered on after it (the
// old set powered on again when the call is refused); the power calls'
// own results do not stop the switch (they are logged).
#pragma once
#include <cstdint>

struct AdapterContext;

// Every device bit a set-active-devices request may name.
constexpr uint32_t kSwitchableDevices = 0x37F;

// 0 on success; 87 without a started adapter; 1 when the video BIOS
// refuses the devices (nothing changes then). Before the call the
// switching view's requested per-IGA device sets hold the sets the switch
// asks for; afterwards they equal the sets in force. The last three
// arguments are reserved and must be 0.
uint32_t DispSwitchDevices(AdapterContext* ctx, uint32_t devices, uint32_t, uint32_t, uint32_t);

// The set-active-devices switch in device bits (control request 0x232404,
// and the TV output's mode changes): marks the TV and HDTV outputs wanted,
// keeps the devices as the pending configuration, sets the switch-requested
// flag and switches. A refused switch puts the running flags back. 0 on
// success; 87 for a set without a device bit of kSwitchableDevices; else
// the switch's status.
uint32_t DispSwitchActiveDevices(AdapterContext* ctx, uint32_t devices);
