// Register, port and PCI configuration access of the kernel-mode driver.
//
// All legacy register traffic goes through the six accessor slots of
// HwState::access, addressed as HwState::port_window + (port - 0x3C0):
// - the port set, installed first: the port window is the VGA I/O base
//   0x3C0 itself (a pointer whose value is the port number), and the
//   accessors turn the address back into a port for IN/OUT;
// - the memory set, once the register window is mapped: the port window is
//   register window + 0x83C0 (the chip mirrors its VGA registers at 0x8000 +
//   port), and every store is followed by a full memory barrier.
// 32-bit engine registers exist only in the memory set.
//
// The accessors are not locked; index/data sequences are issued by callers
// that are already serialised (start, stop, the DPC, control requests).
#pragma once
#include <cstdint>

#include "miniport/core/hw_state.h"
#include "platform/base/types.h"

struct AdapterContext;

// Legacy register offsets from the port window (port - 0x3C0).
constexpr uint32_t kPwAttribute = 0x00;     // 0x3C0
constexpr uint32_t kPwMiscWrite = 0x02;     // 0x3C2
constexpr uint32_t kPwSeqIndex = 0x04;      // 0x3C4
constexpr uint32_t kPwSeqData = 0x05;       // 0x3C5
constexpr uint32_t kPwDacWriteIndex = 0x08; // 0x3C8
constexpr uint32_t kPwDacData = 0x09;       // 0x3C9
constexpr uint32_t kPwMiscRead = 0x0C;      // 0x3CC
constexpr uint32_t kPwGrIndex = 0x0E;       // 0x3CE
constexpr uint32_t kPwGrData = 0x0F;        // 0x3CF
constexpr uint32_t kPwCrtcIndex = 0x14;     // 0x3D4
constexpr uint32_t kPwCrtcData = 0x15;      // 0x3D5
constexpr uint32_t kPwInputStatus1 = 0x1A;  // 0x3DA

constexpr uintptr_t kVgaIoBase = 0x3C0;
constexpr uint32_t kRegisterWindowVgaOffset = 0x83C0;
// The window must reach the mirrored VGA registers to replace the ports.
constexpr uint32_t kRegisterWindowMinLength = 0x83E0;

// Port set: port window at 0x3C0, register-window mode 0.
void HwInstallPortAccessors(HwState* hw);
// Memory set over a mapped register window of `length` bytes: port window
// = window + 0x83C0, register-window mode 1. Returns false and leaves the
// port set in place when there is no window or it is too short to hold the
// mirrored VGA registers.
bool HwInstallMemoryAccessors(HwState* hw, uint8_t* window, uint32_t length);

// Indexed register pairs through the accessors: `index_offset` is the
// port-window offset of the index port, the data port follows it. The read
// writes the index, then reads the data; the write is one 16-bit access
// (index in the low byte, data in the high byte).
uint8_t HwReadIndexed(HwState* hw, uint32_t index_offset, uint8_t index);
void HwWriteIndexed(HwState* hw, uint32_t index_offset, uint8_t index, uint8_t value);
// Read-modify-write: (old & ~clear) | set.
void HwModifyIndexed(HwState* hw, uint32_t index_offset, uint8_t index, uint8_t clear, uint8_t set);

inline uint8_t ReadCrtcRegister(HwState* hw, uint8_t index) { return HwReadIndexed(hw, kPwCrtcIndex, index); }
inline void WriteCrtcRegister(HwState* hw, uint8_t index, uint8_t value) {
    HwWriteIndexed(hw, kPwCrtcIndex, index, value);
}
inline void ModifyCrtcRegister(HwState* hw, uint8_t index, uint8_t clear, uint8_t set) {
    HwModifyIndexed(hw, kPwCrtcIndex, index, clear, set);
}
inline uint8_t ReadSequencerRegister(HwState* hw, uint8_t index) { return HwReadIndexed(hw, kPwSeqIndex, index); }
inline void WriteSequencerRegister(HwState* hw, uint8_t index, uint8_t value) {
    HwWriteIndexed(hw, kPwSeqIndex, index, value);
}
inline void ModifySequencerRegister(HwState* hw, uint8_t index, uint8_t clear, uint8_t set) {
    HwModifyIndexed(hw, kPwSeqIndex, index, clear, set);
}
uint8_t ReadMiscOutput(HwState* hw);

// 32-bit engine registers at a register-window offset (memory set only).
// False, and no access, when the window is not in use or the register is
// outside it (a read then gives 0).
bool ReadEngineRegister(HwState* hw, uint32_t offset, uint32_t* value);
bool WriteEngineRegister(HwState* hw, uint32_t offset, uint32_t value);

// --- PCI configuration space through the HAL (device 0 function 0 of `bus`)

// True when the HAL read a byte count other than 0 and 2 (a short read
// leaves the missing bytes 0).
bool ReadBusConfigDword(AdapterContext* ctx, ULONG bus, ULONG offset, ULONG* value);
// True when the HAL wrote any bytes.
bool WriteBusConfigDword(AdapterContext* ctx, ULONG bus, ULONG offset, ULONG value);
// ReadBusConfigDword on bus 0, the host bridge.
bool ReadPciConfigDword(AdapterContext* ctx, ULONG offset, ULONG* value);
// Walks the capability list from offset 0x34 to the AGP capability (id 2).
// False when the list ends, a read fails, or the walk exceeds the number of
// capabilities the space can hold (a looping list).
bool FindAgpCapability(AdapterContext* ctx, ULONG bus, ULONG* offset);
// AGP command register (capability + 8) = set_bits | (old & keep_mask);
// true at once when that is the old value, else the write's result.
bool UpdatePciConfigBits(AdapterContext* ctx, ULONG bus, ULONG keep_mask, ULONG set_bits);

struct AgpCapabilityRecord {
    ULONG header;   // id, next pointer, revision
    ULONG command;  // capability + 8
    ULONG status;   // capability + 4
};
// Finds the capability on bus 0 and reads it at that offset on `bus`.
bool ReadAgpCapability(AdapterContext* ctx, ULONG bus, AgpCapabilityRecord* record);

// --- PCI configuration space through ports 0xCF8/0xCFC (mechanism #1)

// Address 0x80000000 | bus << 16 | device << 11 | function << 8 | register
// to 0xCF8 (each field cut to its width, the register to a dword), then the
// value to 0xCFC. Always true.
bool WritePciConfigPort(ULONG bus, ULONG device, ULONG function, ULONG reg, ULONG value);
// Reads through the ports are not performed: always 0.
ULONG ReadPciConfigPort(ULONG bus, ULONG device, ULONG function, ULONG reg);
ULONG ReadPciConfigPortDword(ULONG bus, ULONG device, ULONG function, ULONG reg);
ULONG ReadPciConfigPortByteMasked(ULONG bus, ULONG device, ULONG function, ULONG reg);  // low byte cleared
ULONG WritePciConfigPortStub(ULONG bus, ULONG device, ULONG function, ULONG reg, ULONG value);
