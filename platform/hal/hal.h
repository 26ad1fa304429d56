// HAL bus-data calls of the simulated machine: PCI configuration space by
// bus number and slot, as the kernel's HAL offers it to drivers.
//
// Fault points "hal.PciConfigRead" / "hal.PciConfigWrite" (plat::FaultArm)
// make a call transfer nothing and return 0.
#pragma once
#include "platform/base/types.h"

enum BUS_DATA_TYPE : int32_t {
    ConfigurationSpaceUndefined = -1,
    Cmos = 0,
    EisaConfiguration = 1,
    Pos = 2,
    CbusConfiguration = 3,
    PCIConfiguration = 4,
    VMEConfiguration = 5,
    NuBusConfiguration = 6,
    PCMCIAConfiguration = 7,
    MPIConfiguration = 8,
    MPSAConfiguration = 9,
    PNPISAConfiguration = 10,
    SgiInternalConfiguration = 11,
    MaximumBusDataType = 12,
};

// Slot number of a PCI function: device in bits 0-4, function in bits 5-7.
constexpr ULONG PciSlotNumber(ULONG device, ULONG function) {
    return (device & 0x1F) | ((function & 0x7) << 5);
}

constexpr ULONG kPciConfigSpaceSize = 256;
constexpr USHORT PCI_INVALID_VENDORID = 0xFFFF;

// Reads `Length` bytes of configuration space from `Offset` (cut at the end
// of the 256-byte space). Returns the bytes read; for a bus that exists but
// has no device in the slot, 2 (and PCI_INVALID_VENDORID in the first bytes
// of the buffer); 0 for a bus that does not exist, another bus type, an
// offset past the space, no buffer or a zero length.
ULONG HalGetBusDataByOffset(BUS_DATA_TYPE BusDataType, ULONG BusNumber, ULONG SlotNumber,
                            PVOID Buffer, ULONG Offset, ULONG Length);

// Writes configuration space; returns the bytes written, 0 when nothing
// was (no device, another bus type, bad arguments).
ULONG HalSetBusDataByOffset(BUS_DATA_TYPE BusDataType, ULONG BusNumber, ULONG SlotNumber,
                            PVOID Buffer, ULONG Offset, ULONG Length);
