// The routines with work behind ChipOps members, declared here for the
// table's fill and defined by the code that implements them (the aperture
// variants in memory/, the display paths in display/; the clocks are
// declared in bios/chip_clock.h). Every other member holds a routine of
// chip_ops.cpp that does nothing or answers its family's constant.
#pragma once
#include <cstdint>

struct AdapterContext;
struct ApertureRequest;

// Graphics aperture: initialisation, mapping request (mode kApertureMap*)
// and release request, true on success. Variant A serves the non-Molvar
// families, B the Brenix HP, C the other Molvar-family devices.
bool ApertureInitA(AdapterContext* ctx);
bool ApertureMapA(AdapterContext* ctx, ApertureRequest* request, uint32_t mode);
bool ApertureReleaseA(AdapterContext* ctx, ApertureRequest* request);
bool ApertureInitB(AdapterContext* ctx);
bool ApertureMapB(AdapterContext* ctx, ApertureRequest* request, uint32_t mode);
bool ApertureReleaseB(AdapterContext* ctx, ApertureRequest* request);
bool ApertureInitC(AdapterContext* ctx);
bool ApertureMapC(AdapterContext* ctx, ApertureRequest* request, uint32_t mode);
bool ApertureReleaseC(AdapterContext* ctx, ApertureRequest* request);

// Display paths (display/display_configuration.cpp).
// Recomputes both controllers' output settings from the views' devices
// (control request 0x232520).
void DispRecomputeConfiguration(AdapterContext* ctx);
// Chooses the devices the next configuration shows (the pending devices that
// 0x232588 applies; control request 0x232524): the devices of
// "DisplaysActivePreference" (device bits) that are on the board and
// connected; without any, every connected device of the board; without any,
// the CRT when the board has one.
void DispChooseActiveDevices(AdapterContext* ctx);
// The post-switch operation (0x232590, 0x232604, 0x2324D4): records which
// controller drives the TV and the HDTV output and the output flags
// (kOutputFlag* of display_configuration.h).
void DispUpdateOutputFlags(AdapterContext* ctx);

// Memory sizing of a view (display/memory_layout.cpp; the memory-layout
// member of every family).
bool DispSizeMemory(AdapterContext* ctx);

// Output queries of the display paths (display/output_queries.cpp).
// Reads `length` bytes (at most 256) of the EDID of the output of
// `device_bit` over its DDC bus; false for an output without one.
bool DispReadOutputEdid(AdapterContext* ctx, uint32_t device_bit, uint8_t* out, uint32_t length);
