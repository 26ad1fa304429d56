// The display paths' part of adapter start: the views' controllers and
// sources, the outputs' DDC buses, which outputs the board has and which are
// connected, and the application-detection notify routines.
#pragma once

struct AdapterContext;

// Outputs every board of this build has, unless the display configuration
// set the supported-devices byte: the CRT and the DVI output.
constexpr unsigned kDefaultSupportedDevices = 0x01 | 0x20;

void DispStartDisplayPaths(AdapterContext* ctx);
// The stop twin: removes the notify routines (with the last adapter).
void DispStopDisplayPaths(AdapterContext* ctx);
