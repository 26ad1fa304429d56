// The routines with real work behind ChipOps members, by the code that
// implements them. Every other member holds a routine of chip_ops.cpp that
// does nothing (or answers the constant its family gives).
#pragma once
#include "miniport/core/chip_ops.h"

// Graphics aperture (aperture.cpp, aperture_c.cpp): variant A for the
// non-Molvar families, B for the Brenix HP, C for the other Molvar-family
// devices.
bool ApertureInitA(AdapterContext* ctx);
bool ApertureMapA(AdapterContext* ctx, ApertureRequest* request, uint32_t mode);
bool ApertureReleaseA(AdapterContext* ctx, ApertureRequest* request);
bool ApertureInitB(AdapterContext* ctx);
bool ApertureMapB(AdapterContext* ctx, ApertureRequest* request, uint32_t mode);
bool ApertureReleaseB(AdapterContext* ctx, ApertureRequest* request);
bool ApertureInitC(AdapterContext* ctx);
bool ApertureMapC(AdapterContext* ctx, ApertureRequest* request, uint32_t mode);
bool ApertureReleaseC(AdapterContext* ctx, ApertureRequest* request);

// Clocks (bios/chip_clock.cpp): every family programs the same registers.
uint32_t ChipClockRead(AdapterContext* ctx, uint32_t type, uint32_t* mhz);
uint32_t ChipClockProgram(AdapterContext* ctx, uint32_t type, uint32_t mhz);

// Display paths (display/display_configuration.cpp, display/memory_layout.cpp).
void DispRecomputeConfiguration(AdapterContext* ctx);
void DispChooseActiveDevices(AdapterContext* ctx);
void DispUpdateOutputFlags(AdapterContext* ctx);
bool DispSizeMemory(AdapterContext* ctx);
