// Chip set-up routines of the display hardware code run during adapter
// initialisation and after start.
#pragma once
#include <cstdint>

struct AdapterContext;
struct CbiosContext;

// The chip initialisation sequence; also records the host bridge's
// subsystem vendor id in the hardware state.
void HwInitializeChip(AdapterContext* ctx);

// The host bridge's subsystem vendor id (bus 0 device 0, configuration
// offset 0x2C), 0 when it cannot be read.
uint16_t HwReadHostBridgeSubsystemVendor(AdapterContext* ctx);

// Molvar family: copies the extended sequencer and CRTC registers into the
// video-BIOS context.
void CbiosSnapshotRegisters(CbiosContext* cbios);

// Family set-up steps. The Ketrin engine set-up runs at start for a device
// enabled at boot, the output set-up after start.
void HwKetrinEngineSetup(AdapterContext* ctx);
void HwOutputSetup(AdapterContext* ctx);
