// Hardware access primitives of the simulated machine: port I/O, memory-
// mapped register access, the memory barrier and PCI configuration cycles.
// Every access is routed to the devices attached to the simulated bus (the
// chip model is one) and recorded in the access trace.
#pragma once
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace plat {

// A device on the simulated bus. Each hook returns false when the address is
// not the device's, so several devices can share the bus.
class BusDevice {
public:
    virtual ~BusDevice() = default;
    virtual bool PortRead(uint16_t port, unsigned width, uint32_t* value) { return false; }
    virtual bool PortWrite(uint16_t port, unsigned width, uint32_t value) { return false; }
    virtual bool MmioRead(uint64_t phys, unsigned width, uint64_t* value) { return false; }
    virtual bool MmioWrite(uint64_t phys, unsigned width, uint64_t value) { return false; }
    // Memory-like ranges (a frame-buffer aperture): host memory that backs
    // [phys, phys+len), or null when the range is not such memory.
    virtual void* MemoryBacking(uint64_t phys, size_t len) { return nullptr; }
    // PCI configuration space of (bus, device, function): bytes transferred.
    virtual size_t ConfigRead(uint32_t bus, uint32_t dev, uint32_t fn, uint32_t offset, void* buf,
                              size_t len) { return 0; }
    virtual size_t ConfigWrite(uint32_t bus, uint32_t dev, uint32_t fn, uint32_t offset,
                               const void* buf, size_t len) { return 0; }
    virtual void OnBarrier() {}
    // Whether OnBarrier has anything to do. The bus asks when a device is
    // attached or reports a change (BusListenersChanged); with no listener
    // and the trace off, a barrier is only the fence and its count.
    virtual bool ListensForBarriers() { return true; }
    // Offset of `phys` inside the device's own register range, for the
    // trace ("W8 0x83D4, 0x38"); false to show the physical address.
    virtual bool MmioOffset(uint64_t phys, uint64_t* offset) { return false; }
    // Whether the device has a PCI function at (bus, device, function); the
    // HAL asks it to tell an empty slot from a missing bus. The default
    // tries a configuration read.
    virtual bool PciPresent(uint32_t bus, uint32_t dev, uint32_t fn) {
        uint8_t id[2];
        return ConfigRead(bus, dev, fn, 0, id, sizeof(id)) > 0;
    }
};

// Devices are not owned by the bus. Attaching twice does nothing. Devices
// are asked in the order they were attached; the first one that claims an
// access handles it.
void BusAttach(BusDevice* dev);
void BusDetach(BusDevice* dev);
void BusDetachAll();
// A device's ListensForBarriers answer changed.
void BusListenersChanged();

// The lock around the bus (recursive). Every access runs with it held, so
// a device's hooks are serialised with each other; a device that offers
// direct accessors (tests, other components) takes it too.
std::recursive_mutex& BusMutex();

// Puts the HAL back to its starting state for test fixtures: clears the
// trace (and turns it on), the barrier count and the configuration address
// latch of port 0xCF8. Attached devices and live mappings stay.
void HalReset();

// Port I/O (IN/OUT). An unclaimed read returns all ones. Ports 0xCF8 (32-
// bit address latch) and 0xCFC-0xCFF are configuration mechanism #1: with
// bit 31 of the latch set, an access to 0xCFC+n is a configuration cycle to
// (bus, device, function, register + n); an absent device reads all ones.
uint8_t PortIn8(uint16_t port);
uint16_t PortIn16(uint16_t port);
uint32_t PortIn32(uint16_t port);
void PortOut8(uint16_t port, uint8_t v);
void PortOut16(uint16_t port, uint16_t v);
void PortOut32(uint16_t port, uint32_t v);
void PortOutString16(uint16_t port, const uint16_t* words, size_t count);

// Memory-mapped register access through an address returned by MmioMap.
// An address inside a register mapping goes to the bus device that claims
// its physical address (unclaimed: reads all ones, writes dropped); any
// other address (memory-like mappings, RAM) is a plain memory access.
// RegWriteRun16 copies the words to consecutive addresses.
uint8_t RegRead8(const volatile void* addr);
uint16_t RegRead16(const volatile void* addr);
uint32_t RegRead32(const volatile void* addr);
void RegWrite8(volatile void* addr, uint8_t v);
void RegWrite16(volatile void* addr, uint16_t v);
void RegWrite32(volatile void* addr, uint32_t v);
void RegWriteRun16(volatile void* addr, const uint16_t* words, size_t count);

// Full memory barrier hook; counted, traced, and handed to the devices that
// listen for it.
void MemoryBarrier();
uint64_t BarrierCount();

// Maps a physical range for the CPU. Memory-like ranges come back as the
// host memory behind them; register ranges as a reserved, inaccessible
// address range whose accesses must go through RegRead/RegWrite (a plain
// dereference faults at once instead of silently missing the device).
void* MmioMap(uint64_t phys, size_t len);
void MmioUnmap(void* addr, size_t len);
size_t MmioLiveMappings();
// Physical address behind a register mapping; false when not mapped.
bool MmioTranslate(const volatile void* addr, uint64_t* phys);

// PCI configuration cycles as the HAL performs them (bus, device, function):
// bytes transferred, 0 when no device answers. Fault points
// "hal.PciConfigRead" and "hal.PciConfigWrite" make a call transfer nothing.
size_t PciConfigRead(uint32_t bus, uint32_t dev, uint32_t fn, uint32_t offset, void* buf, size_t len);
size_t PciConfigWrite(uint32_t bus, uint32_t dev, uint32_t fn, uint32_t offset, const void* buf,
                      size_t len);

// The access trace. Entries read like "OUT 0x3D4, 0x38", "IN 0x3D5",
// "OUTW 0x3C4, 0x1106", "OUTD 0xCF8, 0x80000844", "IND 0xCFC",
// "W8 0x83D4, 0x38", "R8 0x83D5", "W32 0x200, 0x0", "MB",
// "CFGR 01:00.0 0x34 (4)", "CFGW 01:00.0 0x4 (2)". Register accesses show
// the offset inside the claiming device's register range (MmioOffset), else
// the physical address. With `with_value` a read also shows what it
// returned ("IN 0x3D5 -> 0x12").
struct TraceEntry {
    enum Kind { PortIn, PortOut, RegRead, RegWrite, Barrier, CfgRead, CfgWrite } kind;
    unsigned width;     // 8, 16, 32 (configuration entries: the byte count)
    uint64_t address;   // port number, physical address, or for configuration
                        // entries bus << 24 | device << 19 | function << 16 | offset
    uint64_t value;     // written or read value (configuration entries: 0)
    uint64_t offset = 0;      // register offset when has_offset
    bool has_offset = false;
    std::string ToString(bool with_value = false) const;
};
// Tracing is on after HalReset; the trace keeps at most kTraceLimit entries
// (later ones are dropped) so a long run cannot exhaust memory. While it is
// off nothing is recorded; turned on again, the trace continues with the
// accesses from then on.
constexpr size_t kTraceLimit = 1u << 20;
void TraceEnable(bool on);
// The entries so far; read it while no other thread accesses the bus.
const std::vector<TraceEntry>& Trace();
std::string TraceText(const char* sep = "; ", bool with_values = false);  // all entries joined
void TraceClear();

}  // namespace plat
