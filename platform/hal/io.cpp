// The simulated bus: devices, port I/O with configuration mechanism #1,
// register mappings, the memory barrier, configuration cycles and the trace.
#include "platform/hal/io.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>

#include "platform/base/fault.h"
#include "platform/base/log.h"
#include "platform/hal/hal_internal.h"

namespace plat {
namespace {

constexpr uint16_t kConfigAddressPort = 0xCF8;
constexpr uint16_t kConfigDataPort = 0xCFC;
// While this bit is clear in the latch, accesses to 0xCFC-0xCFF are ordinary port I/O and go to
// the devices' PortRead and PortWrite.
constexpr uint32_t kConfigEnable = 0x80000000u;

// A mapping handed out by MmioMap for device registers. `host` keeps the offset of `phys` within
// its page, so it can lie past `reserve`; munmap needs `reserve` and `reserve_len`, not `host` and
// `len`.
struct RegisterMapping {
    uintptr_t host;      // first byte the caller got
    size_t len;
    uint64_t phys;
    void* reserve;       // the PROT_NONE reservation (page aligned)
    size_t reserve_len;
};

// Bookkeeping only: the memory belongs to the device that returned it from MemoryBacking. Several
// entries may have the same `host`, which is why these sit in a vector and not in a map keyed by
// address.
struct MemoryMapping {
    uintptr_t host;
    size_t len;
    uint64_t phys;
};

// Everything here is guarded by `mu` except the two atomics, which MemoryBarrier uses before it
// takes the lock.
struct Hal {
    // Recursive because locked functions call each other (PortOutString16 calls PortOut) and a
    // device hook, which runs with the lock held, may access the bus again.
    std::recursive_mutex mu;
    std::vector<BusDevice*> devices;
    // Map nodes stay in place when others are added or erased, so `last_register` can point into
    // one until that very entry is erased.
    std::map<uintptr_t, RegisterMapping> registers;  // keyed by host start
    const RegisterMapping* last_register = nullptr;  // the one found last (accesses come in runs)
    std::vector<MemoryMapping> memory;
    std::vector<TraceEntry> trace;
    bool trace_on = true;
    uint32_t config_address = 0;
    std::atomic<uint64_t> barriers{0};
    // The trace is on or a device listens for barriers (kept under `mu`).
    std::atomic<bool> barrier_listened{true};
};

// Never destroyed: devices may detach from static destructors.
Hal& H() {
    static Hal* h = new Hal;
    return *h;
}

uint32_t WidthMask(unsigned width) {
    // Shifting a 32-bit value by 32 is undefined, so full width is a separate case. Width 8 gives
    // 0xFF, width 16 gives 0xFFFF.
    return width >= 32 ? 0xFFFFFFFFu : ((1u << width) - 1);
}

// Recomputes the cached flag that lets MemoryBarrier return early. Run it after each change to
// `trace_on`, to the device list or to a device's answer; with a stale false, barriers would go
// untraced and listeners would not be told.
void UpdateListenersLocked() {
    Hal& h = H();
    bool listened = h.trace_on;
    for (BusDevice* d : h.devices) listened = listened || d->ListensForBarriers();
    h.barrier_listened.store(listened);
}

void RecordLocked(const TraceEntry& e) {
    Hal& h = H();
    // At the limit the earliest entries are kept and new ones are dropped.
    if (!h.trace_on || h.trace.size() >= kTraceLimit) return;
    h.trace.push_back(e);
}

size_t ConfigReadLocked(uint32_t bus, uint32_t dev, uint32_t fn, uint32_t offset, void* buf,
                        size_t len) {
    for (BusDevice* d : H().devices) {
        size_t n = d->ConfigRead(bus, dev, fn, offset, buf, len);
        // The first device that reports any bytes ends the search, even if it transferred fewer
        // than asked. The clamp keeps the result within `len` whatever the device reports.
        if (n > 0) return std::min(n, len);
    }
    return 0;
}

size_t ConfigWriteLocked(uint32_t bus, uint32_t dev, uint32_t fn, uint32_t offset,
                         const void* buf, size_t len) {
    for (BusDevice* d : H().devices) {
        size_t n = d->ConfigWrite(bus, dev, fn, offset, buf, len);
        if (n > 0) return std::min(n, len);
    }
    return 0;
}

// Configuration-data port access under mechanism #1: the bytes of the
// access that fall inside the addressed dword.
struct ConfigTarget {
    uint32_t bus, dev, fn, reg;
    size_t len;
};

// Splits the latch and the port into a configuration address. Latch 0x80000844 with a 16-bit
// access to 0xCFE gives bus 0, device 1, function 0, lane 2, register 0x46 and length 2. The port
// must satisfy IsConfigDataPort, or `lane` wraps.
ConfigTarget DecodeConfigAccess(uint32_t address, uint16_t port, unsigned width) {
    const uint32_t lane = port - kConfigDataPort;
    ConfigTarget t;
    t.bus = (address >> 16) & 0xFF;
    t.dev = (address >> 11) & 0x1F;
    t.fn = (address >> 8) & 0x7;
    t.reg = (address & 0xFC) + lane;
    // An access does not spill into the next dword: 32 bits at 0xCFE (lane 2) transfer only 2
    // bytes.
    t.len = std::min<size_t>(width / 8, 4 - lane);
    return t;
}

bool IsConfigDataPort(uint16_t port) { return port >= kConfigDataPort && port < kConfigDataPort + 4; }

uint32_t PortReadLocked(uint16_t port, unsigned width) {
    Hal& h = H();
    const uint32_t mask = WidthMask(width);
    // Only a 32-bit access reaches the latch; an 8- or 16-bit access to 0xCF8 is offered to the
    // devices like any other port.
    if (port == kConfigAddressPort && width == 32) return h.config_address;
    if (IsConfigDataPort(port) && (h.config_address & kConfigEnable)) {
        ConfigTarget t = DecodeConfigAccess(h.config_address, port, width);
        uint8_t bytes[4] = {0xFF, 0xFF, 0xFF, 0xFF};
        // A short transfer counts as no answer, so the buffer is refilled to wipe out bytes a
        // device may have written. On success the bytes beyond `t.len` are still 0xFF: a 32-bit
        // read at 0xCFE has all ones in its upper half.
        if (ConfigReadLocked(t.bus, t.dev, t.fn, t.reg, bytes, t.len) != t.len) {
            std::memset(bytes, 0xFF, sizeof(bytes));
        }
        uint32_t v = 0;
        std::memcpy(&v, bytes, 4);  // little-endian host
        return v & mask;
    }
    for (BusDevice* d : h.devices) {
        // A fresh zero for each device, so nothing left by one that declined reaches the result.
        uint32_t v = 0;
        if (d->PortRead(port, width, &v)) return v & mask;
    }
    return mask;
}

void PortWriteLocked(uint16_t port, unsigned width, uint32_t value) {
    Hal& h = H();
    value &= WidthMask(width);
    if (port == kConfigAddressPort && width == 32) {
        h.config_address = value;
        return;
    }
    if (IsConfigDataPort(port) && (h.config_address & kConfigEnable)) {
        ConfigTarget t = DecodeConfigAccess(h.config_address, port, width);
        uint8_t bytes[4];
        std::memcpy(bytes, &value, 4);
        // The low `t.len` bytes of the value are sent. The result is ignored: a write that no
        // device takes is dropped and is not offered to PortWrite.
        ConfigWriteLocked(t.bus, t.dev, t.fn, t.reg, bytes, t.len);
        return;
    }
    for (BusDevice* d : h.devices) {
        if (d->PortWrite(port, width, value)) return;
    }
}

uint32_t PortIn(uint16_t port, unsigned width) {
    std::lock_guard<std::recursive_mutex> lock(H().mu);
    uint32_t v = PortReadLocked(port, width);
    // Recorded after the read because the entry needs the value. Accesses a hook makes meanwhile
    // therefore come before this entry.
    RecordLocked(TraceEntry{TraceEntry::PortIn, width, port, v});
    return v;
}

void PortOut(uint16_t port, unsigned width, uint32_t value) {
    std::lock_guard<std::recursive_mutex> lock(H().mu);
    value &= WidthMask(width);
    // Recorded before the write, so accesses that a device makes while handling it follow it in
    // the trace.
    RecordLocked(TraceEntry{TraceEntry::PortOut, width, port, value});
    PortWriteLocked(port, width, value);
}

// The register mapping that contains `a`, or null.
const RegisterMapping* FindRegisterLocked(uintptr_t a) {
    Hal& h = H();
    // The subtraction is unsigned: an address below `host` wraps to a huge value and fails the one
    // comparison that also checks the end.
    if (const RegisterMapping* last = h.last_register; last && a - last->host < last->len) return last;
    auto& regs = h.registers;
    // upper_bound finds the first mapping that starts after `a`, so the one before it is the only
    // candidate. With starts 0x1000 and 0x3000, address 0x1010 finds 0x3000 and steps back to
    // 0x1000.
    auto it = regs.upper_bound(a);
    if (it == regs.begin()) return nullptr;
    --it;
    if (a - it->second.host >= it->second.len) return nullptr;
    h.last_register = &it->second;
    return h.last_register;
}

const MemoryMapping* FindMemoryLocked(uintptr_t a) {
    for (const MemoryMapping& m : H().memory) {
        if (a >= m.host && a - m.host < m.len) return &m;
    }
    return nullptr;
}

// Without a claiming device, or when it declines, `has_offset` stays false and ToString shows the
// physical address.
void FillOffset(BusDevice* claimed, uint64_t phys, TraceEntry* e) {
    uint64_t off = 0;
    if (claimed && claimed->MmioOffset(phys, &off)) {
        e->offset = off;
        e->has_offset = true;
    }
}

// A register read when `addr` is inside a register mapping; false otherwise.
bool RegReadBus(const volatile void* addr, unsigned width, uint64_t* out) {
    Hal& h = H();
    std::lock_guard<std::recursive_mutex> lock(h.mu);
    const RegisterMapping* m = FindRegisterLocked(reinterpret_cast<uintptr_t>(addr));
    if (!m) return false;
    const uint64_t phys = m->phys + (reinterpret_cast<uintptr_t>(addr) - m->host);
    // The value of an unclaimed read: all ones in the access width, 0xFF for 8 bits.
    uint64_t v = WidthMask(width);
    BusDevice* claimed = nullptr;
    for (BusDevice* d : h.devices) {
        uint64_t r = 0;
        if (d->MmioRead(phys, width, &r)) {
            v = r & WidthMask(width);
            claimed = d;
            break;
        }
    }
    // RecordLocked checks this too; testing here spares building the entry and the MmioOffset call
    // while the trace is off.
    if (h.trace_on) {
        TraceEntry e{TraceEntry::RegRead, width, phys, v};
        FillOffset(claimed, phys, &e);
        RecordLocked(e);
    }
    *out = v;
    return true;
}

// True means the address lies in a register mapping, even if no device claimed the write. RegWrite
// relies on this: storing to the PROT_NONE range instead would fault.
bool RegWriteBus(volatile void* addr, unsigned width, uint64_t value) {
    Hal& h = H();
    std::lock_guard<std::recursive_mutex> lock(h.mu);
    const RegisterMapping* m = FindRegisterLocked(reinterpret_cast<uintptr_t>(addr));
    if (!m) return false;
    const uint64_t phys = m->phys + (reinterpret_cast<uintptr_t>(addr) - m->host);
    value &= WidthMask(width);
    BusDevice* claimed = nullptr;
    for (BusDevice* d : h.devices) {
        if (d->MmioWrite(phys, width, value)) {
            claimed = d;
            break;
        }
    }
    if (h.trace_on) {
        TraceEntry e{TraceEntry::RegWrite, width, phys, value};
        FillOffset(claimed, phys, &e);
        RecordLocked(e);
    }
    return true;
}

template <typename T>
T RegRead(const volatile void* addr) {
    uint64_t v = 0;
    if (RegReadBus(addr, sizeof(T) * 8, &v)) return static_cast<T>(v);
    // Not a register mapping: an ordinary memory load.
    T t;
    // memcpy allows an unaligned address. This path runs without the bus lock and leaves no trace
    // entry.
    std::memcpy(&t, const_cast<const void*>(addr), sizeof(T));
    return t;
}

template <typename T>
void RegWrite(volatile void* addr, T v) {
    if (RegWriteBus(addr, sizeof(T) * 8, v)) return;
    std::memcpy(const_cast<void*>(addr), &v, sizeof(T));
}

}  // namespace

// --- internal (hal.cpp) -----------------------------------------------------

size_t PciConfigReadNoFault(uint32_t bus, uint32_t dev, uint32_t fn, uint32_t offset, void* buf,
                            size_t len) {
    std::lock_guard<std::recursive_mutex> lock(H().mu);
    // Recorded before the devices are asked, so a cycle nobody answers is traced too. Bus 2,
    // device 3, function 1, offset 0x10 packs to 0x02190010, which ToString unpacks as 02:03.1
    // 0x10. Configuration access through port 0xCFC does not pass here and is traced only as port
    // I/O.
    RecordLocked(TraceEntry{TraceEntry::CfgRead, static_cast<unsigned>(len),
                            (uint64_t{bus} << 24) | (uint64_t{dev} << 19) | (uint64_t{fn} << 16) |
                                (offset & 0xFFFF),
                            0});
    return ConfigReadLocked(bus, dev, fn, offset, buf, len);
}

size_t PciConfigWriteNoFault(uint32_t bus, uint32_t dev, uint32_t fn, uint32_t offset,
                             const void* buf, size_t len) {
    std::lock_guard<std::recursive_mutex> lock(H().mu);
    RecordLocked(TraceEntry{TraceEntry::CfgWrite, static_cast<unsigned>(len),
                            (uint64_t{bus} << 24) | (uint64_t{dev} << 19) | (uint64_t{fn} << 16) |
                                (offset & 0xFFFF),
                            0});
    return ConfigWriteLocked(bus, dev, fn, offset, buf, len);
}

// Tries all 32 devices with 8 functions each until one is present. PciPresent is called on the
// devices directly, so the probe itself adds no CFGR entries.
bool PciBusPresent(uint32_t bus) {
    if (bus == 0) return true;
    std::lock_guard<std::recursive_mutex> lock(H().mu);
    for (uint32_t dev = 0; dev < 32; ++dev) {
        for (uint32_t fn = 0; fn < 8; ++fn) {
            for (BusDevice* d : H().devices) {
                if (d->PciPresent(bus, dev, fn)) return true;
            }
        }
    }
    return false;
}

// --- bus ----------------------------------------------------------------------

void BusAttach(BusDevice* dev) {
    if (!dev) return;
    std::lock_guard<std::recursive_mutex> lock(H().mu);
    auto& v = H().devices;
    // A second entry for the same device would make it receive each barrier twice.
    if (std::find(v.begin(), v.end(), dev) == v.end()) v.push_back(dev);
    UpdateListenersLocked();
}

// An unknown or null device changes nothing. The dispatch loops iterate over this vector while
// calling hooks, and the recursive lock does not keep a hook out, so hooks must not attach or
// detach devices.
void BusDetach(BusDevice* dev) {
    std::lock_guard<std::recursive_mutex> lock(H().mu);
    auto& v = H().devices;
    v.erase(std::remove(v.begin(), v.end(), dev), v.end());
    UpdateListenersLocked();
}

void BusDetachAll() {
    std::lock_guard<std::recursive_mutex> lock(H().mu);
    H().devices.clear();
    UpdateListenersLocked();
}

void BusListenersChanged() {
    std::lock_guard<std::recursive_mutex> lock(H().mu);
    UpdateListenersLocked();
}

std::recursive_mutex& BusMutex() { return H().mu; }

void HalReset() {
    Hal& h = H();
    std::lock_guard<std::recursive_mutex> lock(h.mu);
    h.trace.clear();
    // clear() alone keeps the capacity, which can be large after a long trace.
    h.trace.shrink_to_fit();
    h.trace_on = true;
    h.config_address = 0;
    h.barriers = 0;
    UpdateListenersLocked();
}

// --- ports --------------------------------------------------------------------

uint8_t PortIn8(uint16_t port) { return static_cast<uint8_t>(PortIn(port, 8)); }
uint16_t PortIn16(uint16_t port) { return static_cast<uint16_t>(PortIn(port, 16)); }
uint32_t PortIn32(uint16_t port) { return PortIn(port, 32); }
void PortOut8(uint16_t port, uint8_t v) { PortOut(port, 8, v); }
void PortOut16(uint16_t port, uint16_t v) { PortOut(port, 16, v); }
void PortOut32(uint16_t port, uint32_t v) { PortOut(port, 32, v); }

void PortOutString16(uint16_t port, const uint16_t* words, size_t count) {
    if (!words) return;
    std::lock_guard<std::recursive_mutex> lock(H().mu);  // one uninterrupted run
    // PortOut takes the lock again, which the recursive mutex permits, and each word gets its own
    // trace entry.
    for (size_t i = 0; i < count; ++i) PortOut(port, 16, words[i]);
}

// --- registers ----------------------------------------------------------------

uint8_t RegRead8(const volatile void* addr) { return RegRead<uint8_t>(addr); }
uint16_t RegRead16(const volatile void* addr) { return RegRead<uint16_t>(addr); }
uint32_t RegRead32(const volatile void* addr) { return RegRead<uint32_t>(addr); }
void RegWrite8(volatile void* addr, uint8_t v) { RegWrite<uint8_t>(addr, v); }
void RegWrite16(volatile void* addr, uint16_t v) { RegWrite<uint16_t>(addr, v); }
void RegWrite32(volatile void* addr, uint32_t v) { RegWrite<uint32_t>(addr, v); }

void RegWriteRun16(volatile void* addr, const uint16_t* words, size_t count) {
    if (!words) return;
    auto* p = static_cast<volatile uint8_t*>(addr);
    std::lock_guard<std::recursive_mutex> lock(H().mu);
    // The step is in bytes: three words go to offsets 0, 2 and 4, each as a separate 16-bit write.
    for (size_t i = 0; i < count; ++i) RegWrite16(p + 2 * i, words[i]);
}

void MemoryBarrier() {
    Hal& h = H();
    // The count's sequentially consistent read-modify-write is the fence (a
    // locked instruction, a full barrier on the x86 hosts); a second fence
    // instruction would only double its cost.
    h.barriers.fetch_add(1, std::memory_order_seq_cst);
    // The count has already been raised, so BarrierCount includes barriers that return here
    // without taking the lock.
    if (!h.barrier_listened.load(std::memory_order_relaxed)) return;  // nobody to tell
    std::lock_guard<std::recursive_mutex> lock(h.mu);
    RecordLocked(TraceEntry{TraceEntry::Barrier, 0, 0, 0});
    for (BusDevice* d : h.devices) {
        // Asked again for each device, because the flag may be set only by the trace or by another
        // device.
        if (d->ListensForBarriers()) d->OnBarrier();
    }
}

uint64_t BarrierCount() { return H().barriers.load(); }

// --- mappings -------------------------------------------------------------------

void* MmioMap(uint64_t phys, size_t len) {
    // Rejects an empty range and one whose end wraps past the top of the 64-bit address space.
    if (len == 0 || phys + len < phys) return nullptr;
    Hal& h = H();
    std::lock_guard<std::recursive_mutex> lock(h.mu);
    for (BusDevice* d : h.devices) {
        // The first device to offer backing memory wins; the caller gets that pointer itself, and
        // the entry serves unmapping and translation.
        if (void* p = d->MemoryBacking(phys, len)) {
            h.memory.push_back(MemoryMapping{reinterpret_cast<uintptr_t>(p), len, phys});
            return p;
        }
    }
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t lead = static_cast<size_t>(phys % page);
    // Keeps the rounding below from overflowing.
    if (len > SIZE_MAX - lead - page) return nullptr;
    // With 4096-byte pages, physical 0xE0001010 and length 0x20 give a lead of 0x10 and one
    // reserved page; the caller gets base + 0x10.
    const size_t reserve_len = (lead + len + page - 1) / page * page;
    void* base = mmap(nullptr, reserve_len, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                      -1, 0);
    if (base == MAP_FAILED) return nullptr;
    const uintptr_t host = reinterpret_cast<uintptr_t>(base) + lead;
    h.registers.emplace(host, RegisterMapping{host, len, phys, base, reserve_len});
    return reinterpret_cast<void*>(host);
}

void MmioUnmap(void* addr, size_t len) {
    if (!addr) return;
    Hal& h = H();
    std::lock_guard<std::recursive_mutex> lock(h.mu);
    const uintptr_t a = reinterpret_cast<uintptr_t>(addr);
    // A register mapping is found only by the exact address MmioMap returned. `len` is not
    // consulted, and the whole reservation is released.
    auto it = h.registers.find(a);
    if (it != h.registers.end()) {
        munmap(it->second.reserve, it->second.reserve_len);
        // Must come before the erase, which destroys the entry; FindRegisterLocked would otherwise
        // read through a dangling pointer.
        if (h.last_register == &it->second) h.last_register = nullptr;
        h.registers.erase(it);
        return;
    }
    // Several mappings may share one backing: prefer the one of this length.
    auto mem = std::find_if(h.memory.begin(), h.memory.end(),
                            [&](const MemoryMapping& m) { return m.host == a && m.len == len; });
    // No entry has this length, so any entry with this start address is taken.
    if (mem == h.memory.end()) {
        mem = std::find_if(h.memory.begin(), h.memory.end(),
                           [&](const MemoryMapping& m) { return m.host == a; });
    }
    if (mem != h.memory.end()) {
        h.memory.erase(mem);
        return;
    }
    DebuggerStop("MmioUnmap: address is not mapped");
}

size_t MmioLiveMappings() {
    std::lock_guard<std::recursive_mutex> lock(H().mu);
    return H().registers.size() + H().memory.size();
}

// Handles memory-like mappings as well as register mappings. `phys` may be null to test only
// whether the address is mapped, and it is left untouched on false.
bool MmioTranslate(const volatile void* addr, uint64_t* phys) {
    std::lock_guard<std::recursive_mutex> lock(H().mu);
    const uintptr_t a = reinterpret_cast<uintptr_t>(addr);
    uint64_t p = 0;
    if (const RegisterMapping* m = FindRegisterLocked(a)) {
        p = m->phys + (a - m->host);
    } else if (const MemoryMapping* mm = FindMemoryLocked(a)) {
        p = mm->phys + (a - mm->host);
    } else {
        return false;
    }
    if (phys) *phys = p;
    return true;
}

// --- configuration cycles -------------------------------------------------------

size_t PciConfigRead(uint32_t bus, uint32_t dev, uint32_t fn, uint32_t offset, void* buf,
                     size_t len) {
    if (!buf || len == 0) return 0;
    // An injected failure returns before the cycle is recorded, so it leaves no trace entry.
    if (FaultHit("hal.PciConfigRead")) return 0;
    return PciConfigReadNoFault(bus, dev, fn, offset, buf, len);
}

size_t PciConfigWrite(uint32_t bus, uint32_t dev, uint32_t fn, uint32_t offset, const void* buf,
                      size_t len) {
    if (!buf || len == 0) return 0;
    if (FaultHit("hal.PciConfigWrite")) return 0;
    return PciConfigWriteNoFault(bus, dev, fn, offset, buf, len);
}

// --- trace ------------------------------------------------------------------------

std::string TraceEntry::ToString(bool with_value) const {
    // Built with snprintf: chains of string operator+ trip GCC's -Wrestrict
    // false positive at -O3.
    const char* suffix = width == 16 ? "W" : width == 32 ? "D" : "";
    const unsigned long long where = has_offset ? offset : address;
    // The casts match %llX, since uint64_t may be a different type of the same size.
    const unsigned long long a = address, v = value;
    char buf[96];
    switch (kind) {
        case PortIn:
            if (with_value) {
                std::snprintf(buf, sizeof(buf), "IN%s 0x%llX -> 0x%llX", suffix, a, v);
            } else {
                std::snprintf(buf, sizeof(buf), "IN%s 0x%llX", suffix, a);
            }
            return buf;
        case PortOut:
            std::snprintf(buf, sizeof(buf), "OUT%s 0x%llX, 0x%llX", suffix, a, v);
            return buf;
        case RegRead:
            if (with_value) {
                std::snprintf(buf, sizeof(buf), "R%u 0x%llX -> 0x%llX", width, where, v);
            } else {
                std::snprintf(buf, sizeof(buf), "R%u 0x%llX", width, where);
            }
            return buf;
        case RegWrite:
            std::snprintf(buf, sizeof(buf), "W%u 0x%llX, 0x%llX", width, where, v);
            return buf;
        case Barrier:
            return "MB";
        case CfgRead:
        case CfgWrite:
            std::snprintf(buf, sizeof(buf), "%s %02X:%02X.%X 0x%X (%u)", kind == CfgRead ? "CFGR" : "CFGW",
                          static_cast<unsigned>((address >> 24) & 0xFF),
                          static_cast<unsigned>((address >> 19) & 0x1F),
                          static_cast<unsigned>((address >> 16) & 0x7),
                          static_cast<unsigned>(address & 0xFFFF), width);
            return buf;
    }
    // Reached only when `kind` holds none of the enumerators.
    return "?";
}

void TraceEnable(bool on) {
    std::lock_guard<std::recursive_mutex> lock(H().mu);
    H().trace_on = on;
    UpdateListenersLocked();
}

// Returned without the lock and by reference: a later access may append and move the entries, so
// hold no iterator or element pointer across one.
const std::vector<TraceEntry>& Trace() { return H().trace; }

std::string TraceText(const char* sep, bool with_values) {
    std::lock_guard<std::recursive_mutex> lock(H().mu);
    std::string out;
    for (const TraceEntry& e : H().trace) {
        // A null separator joins the entries with nothing between them.
        if (!out.empty()) out += sep ? sep : "";
        out += e.ToString(with_values);
    }
    return out;
}

void TraceClear() {
    std::lock_guard<std::recursive_mutex> lock(H().mu);
    H().trace.clear();
}

}  // namespace plat
