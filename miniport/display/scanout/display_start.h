// The display paths' part of adapter start: the views' controllers and
// sources, the outputs' DDC buses, which outputs the board has and which are
// connected, the application-detection notify routines and the display-path
// routines the TV output calls.
#pragma once

struct AdapterContext;

// Outputs every board of this build has, unless the display configuration
// set the supported-devices byte: the CRT and the DVI output.
constexpr unsigned kDefaultSupportedDevices = 0x01 | 0x20;

void DispStartDisplayPaths(AdapterContext* ctx);
// The memory and panel set-up that ends the display paths' start, once the
// memory layout stands: the TV output's start sequence. A failing step is
// logged and the start goes on (boards without a TV encoder answer the
// first query with a failure).
void DispSetUpMemoryAndPanel(AdapterContext* ctx);
// The stop twin: removes the notify routines (with the last adapter).
void DispStopDisplayPaths(AdapterContext* ctx);
