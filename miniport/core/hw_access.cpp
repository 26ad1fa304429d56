#include "miniport/core/hw_access.h"

#include <cstring>

#include "platform/hal/hal.h"
#include "platform/hal/io.h"

namespace {

constexpr uint16_t kPciConfigAddressPort = 0xCF8;
constexpr uint16_t kPciConfigDataPort = 0xCFC;
constexpr ULONG kPciConfigEnable = 0x80000000u;
constexpr ULONG kPciCapabilityPointer = 0x34;
constexpr ULONG kPciCapabilityIdAgp = 2;
constexpr ULONG kAgpStatusOffset = 4;
constexpr ULONG kAgpCommandOffset = 8;
// Capabilities start after the 64-byte header and take at least 4 bytes.
constexpr unsigned kMaxCapabilities = (256 - 64) / 4;

// --- port set: the address is the port number ---------------------------------

uint16_t PortOf(volatile void* address) {
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(address));
}

void PortWrite8(volatile void* address, uint8_t value) { plat::PortOut8(PortOf(address), value); }
void PortWrite16(volatile void* address, uint16_t value) { plat::PortOut16(PortOf(address), value); }
void PortWriteRun16(volatile void* address, const uint16_t* words, uint32_t count) {
    if (words) plat::PortOutString16(PortOf(address), words, count);
}
uint8_t PortRead8(volatile void* address) { return plat::PortIn8(PortOf(address)); }
uint16_t PortRead16(volatile void* address) { return plat::PortIn16(PortOf(address)); }

// --- memory set: stores to the register window, each followed by a barrier ----

void MemWrite8(volatile void* address, uint8_t value) {
    plat::RegWrite8(address, value);
    plat::MemoryBarrier();
}
void MemWrite16(volatile void* address, uint16_t value) {
    plat::RegWrite16(address, value);
    plat::MemoryBarrier();
}
void MemWrite32(volatile void* address, uint32_t value) {
    plat::RegWrite32(address, value);
    plat::MemoryBarrier();
}
// Every word goes to the same register, as the port set's string output
// does: a run of index/data pairs lands in the indexed register file.
void MemWriteRun16(volatile void* address, const uint16_t* words, uint32_t count) {
    if (!words) return;
    for (uint32_t i = 0; i < count; ++i) {
        plat::RegWrite16(address, words[i]);
        plat::MemoryBarrier();
    }
}
uint8_t MemRead8(volatile void* address) { return plat::RegRead8(address); }
uint16_t MemRead16(volatile void* address) { return plat::RegRead16(address); }

constexpr HwAccessors kPortSet = {PortWrite8, PortWrite16, nullptr, PortWriteRun16, PortRead8, PortRead16};
constexpr HwAccessors kMemorySet = {MemWrite8, MemWrite16, MemWrite32, MemWriteRun16, MemRead8, MemRead16};

bool AccessReady(const HwState* hw) {
    return hw && hw->port_window && hw->access.write8 && hw->access.write16 && hw->access.read8;
}

bool EngineRegisterInWindow(const HwState* hw, uint32_t offset) {
    if (!hw || hw->register_window_mode != 1 || !hw->register_window) return false;
    const uint32_t len = hw->register_window_length;
    return len >= 4 && offset <= len - 4;
}

}  // namespace

// --- accessor sets -----------------------------------------------------------------

void HwInstallPortAccessors(HwState* hw) {
    if (!hw) return;
    hw->access = kPortSet;
    hw->port_window = reinterpret_cast<uint8_t*>(kVgaIoBase);
    hw->register_window_mode = 0;
}

bool HwInstallMemoryAccessors(HwState* hw, uint8_t* window, uint32_t length) {
    if (!hw || !window || length < kRegisterWindowMinLength) return false;
    hw->register_window = window;
    hw->register_window_length = length;
    hw->port_window = window + kRegisterWindowVgaOffset;
    hw->access = kMemorySet;
    hw->register_window_mode = 1;
    return true;
}

// --- indexed registers -------------------------------------------------------------

uint8_t HwReadIndexed(HwState* hw, uint32_t index_offset, uint8_t index) {
    if (!AccessReady(hw)) return 0;
    hw->access.write8(hw->port_window + index_offset, index);
    return hw->access.read8(hw->port_window + index_offset + 1);
}

void HwWriteIndexed(HwState* hw, uint32_t index_offset, uint8_t index, uint8_t value) {
    if (!AccessReady(hw)) return;
    hw->access.write16(hw->port_window + index_offset,
                       static_cast<uint16_t>(index | (value << 8)));
}

void HwModifyIndexed(HwState* hw, uint32_t index_offset, uint8_t index, uint8_t clear, uint8_t set) {
    const uint8_t old = HwReadIndexed(hw, index_offset, index);
    HwWriteIndexed(hw, index_offset, index, static_cast<uint8_t>((old & ~clear) | set));
}

uint8_t ReadMiscOutput(HwState* hw) {
    if (!AccessReady(hw)) return 0;
    return hw->access.read8(hw->port_window + kPwMiscRead);
}

bool ReadEngineRegister(HwState* hw, uint32_t offset, uint32_t* value) {
    if (value) *value = 0;
    if (!value || !EngineRegisterInWindow(hw, offset)) return false;
    *value = plat::RegRead32(hw->register_window + offset);
    return true;
}

bool WriteEngineRegister(HwState* hw, uint32_t offset, uint32_t value) {
    if (!EngineRegisterInWindow(hw, offset) || !hw->access.write32) return false;
    hw->access.write32(hw->register_window + offset, value);
    return true;
}

// --- configuration space through the HAL -------------------------------------------

bool ReadBusConfigDword(AdapterContext* ctx, ULONG bus, ULONG offset, ULONG* value) {
    (void)ctx;
    if (!value) return false;
    uint8_t bytes[4] = {};
    const ULONG n = HalGetBusDataByOffset(PCIConfiguration, bus, PciSlotNumber(0, 0), bytes, offset,
                                          sizeof(bytes));
    ULONG v;
    std::memcpy(&v, bytes, sizeof(v));
    *value = v;
    return n != 0 && n != 2;
}

bool WriteBusConfigDword(AdapterContext* ctx, ULONG bus, ULONG offset, ULONG value) {
    (void)ctx;
    return HalSetBusDataByOffset(PCIConfiguration, bus, PciSlotNumber(0, 0), &value, offset,
                                 sizeof(value)) != 0;
}

bool ReadPciConfigDword(AdapterContext* ctx, ULONG offset, ULONG* value) {
    return ReadBusConfigDword(ctx, 0, offset, value);
}

bool FindAgpCapability(AdapterContext* ctx, ULONG bus, ULONG* offset) {
    if (!offset) return false;
    ULONG v = 0;
    if (!ReadBusConfigDword(ctx, bus, kPciCapabilityPointer, &v)) return false;
    ULONG ptr = v & 0xFC;  // the low two bits of a pointer are reserved
    for (unsigned steps = 0; ptr != 0 && steps < kMaxCapabilities; ++steps) {
        if (!ReadBusConfigDword(ctx, bus, ptr, &v)) return false;
        if ((v & 0xFF) == kPciCapabilityIdAgp) {
            *offset = ptr;
            return true;
        }
        ptr = (v >> 8) & 0xFC;
    }
    return false;
}

bool UpdatePciConfigBits(AdapterContext* ctx, ULONG bus, ULONG keep_mask, ULONG set_bits) {
    ULONG cap = 0;
    if (!FindAgpCapability(ctx, bus, &cap)) return false;
    ULONG old = 0;
    if (!ReadBusConfigDword(ctx, bus, cap + kAgpCommandOffset, &old)) return false;
    const ULONG value = set_bits | (old & keep_mask);
    if (value == old) return true;
    return WriteBusConfigDword(ctx, bus, cap + kAgpCommandOffset, value);
}

bool ReadAgpCapability(AdapterContext* ctx, ULONG bus, AgpCapabilityRecord* record) {
    if (!record) return false;
    ULONG cap = 0;
    if (!FindAgpCapability(ctx, 0, &cap)) return false;
    if (!ReadBusConfigDword(ctx, bus, cap, &record->header)) return false;
    if (!ReadBusConfigDword(ctx, bus, cap + kAgpCommandOffset, &record->command)) return false;
    return ReadBusConfigDword(ctx, bus, cap + kAgpStatusOffset, &record->status);
}

// --- configuration space through the ports -------------------------------------------

bool WritePciConfigPort(ULONG bus, ULONG device, ULONG function, ULONG reg, ULONG value) {
    const ULONG address = kPciConfigEnable | (bus & 0xFF) << 16 | (device & 0x1F) << 11 |
                          (function & 0x7) << 8 | (reg & 0xFC);
    plat::PortOut32(kPciConfigAddressPort, address);
    plat::PortOut32(kPciConfigDataPort, value);
    return true;
}

ULONG ReadPciConfigPort(ULONG bus, ULONG device, ULONG function, ULONG reg) {
    (void)bus;
    (void)device;
    (void)function;
    (void)reg;
    return 0;
}

ULONG ReadPciConfigPortDword(ULONG bus, ULONG device, ULONG function, ULONG reg) {
    return ReadPciConfigPort(bus, device, function, reg);
}

ULONG ReadPciConfigPortByteMasked(ULONG bus, ULONG device, ULONG function, ULONG reg) {
    return ReadPciConfigPort(bus, device, function, reg) & ~0xFFu;
}

ULONG WritePciConfigPortStub(ULONG bus, ULONG device, ULONG function, ULONG reg, ULONG value) {
    (void)value;
    (void)ReadPciConfigPort(bus, device, function, reg);
    return 0;
}
