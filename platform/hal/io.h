// Hardware access primitives of the simulated machine: port I/O, memory-
// mapped register access, the memory barrier and PCI configuration cycles.
// Every access is routed to the devices attached to the simulated bus (the
// chip model is one) and recorded in the access trace.
#pragma once
#include <cstddef>
#include <cstdint>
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
};

void BusAttach(BusDevice* dev);
void BusDetach(BusDevice* dev);
void BusDetachAll();

// Port I/O (IN/OUT). An unclaimed read returns all ones.
uint8_t PortIn8(uint16_t port);
uint16_t PortIn16(uint16_t port);
uint32_t PortIn32(uint16_t port);
void PortOut8(uint16_t port, uint8_t v);
void PortOut16(uint16_t port, uint16_t v);
void PortOut32(uint16_t port, uint32_t v);
void PortOutString16(uint16_t port, const uint16_t* words, size_t count);

// Memory-mapped register access through an address returned by MmioMap.
uint8_t RegRead8(const volatile void* addr);
uint16_t RegRead16(const volatile void* addr);
uint32_t RegRead32(const volatile void* addr);
void RegWrite8(volatile void* addr, uint8_t v);
void RegWrite16(volatile void* addr, uint16_t v);
void RegWrite32(volatile void* addr, uint32_t v);
void RegWriteRun16(volatile void* addr, const uint16_t* words, size_t count);

// Full memory barrier hook; counted and traced.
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

// PCI configuration cycles as the HAL performs them (bus, device, function).
size_t PciConfigRead(uint32_t bus, uint32_t dev, uint32_t fn, uint32_t offset, void* buf, size_t len);
size_t PciConfigWrite(uint32_t bus, uint32_t dev, uint32_t fn, uint32_t offset, const void* buf,
                      size_t len);

// The access trace. Entries read like "OUT 0x3D4, 0x38", "IN 0x3D5 -> 0x12",
// "W8 0x83D4, 0x38" (register offsets relative to the start of their
// mapping's physical range owner, formatted by the device), "MB".
struct TraceEntry {
    enum Kind { PortIn, PortOut, RegRead, RegWrite, Barrier, CfgRead, CfgWrite } kind;
    unsigned width;     // 8, 16, 32
    uint64_t address;   // port number or physical address
    uint64_t value;
    std::string ToString() const;
};
void TraceEnable(bool on);
const std::vector<TraceEntry>& Trace();
std::string TraceText(const char* sep = "; ");  // all entries joined
void TraceClear();

}  // namespace plat
