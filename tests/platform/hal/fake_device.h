// A small bus device for the HAL tests: a port range, a register range, a
// memory range and one PCI function, each recording what reached it.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "platform/base/fault.h"
#include "platform/base/log.h"
#include "platform/hal/io.h"

struct FakeDevice : plat::BusDevice {
    uint16_t port_first = 0x3C0, port_last = 0x3DF;
    // Writes do not change this map; they go to port_writes. A port reads back what the test put
    // here, or 0 when nothing was set.
    std::map<uint16_t, uint32_t> port_values;  // what reads answer
    std::vector<std::pair<uint16_t, uint32_t>> port_writes;

    uint64_t reg_base = 0xFE800000, reg_size = 0x10000;
    bool reports_offset = true;
    // Unlike ports, registers read back what was written. The key is the exact address and width
    // is ignored, so a 32-bit write at one address is not visible through the next byte's address.
    std::map<uint64_t, uint64_t> regs;  // by physical address

    uint64_t mem_base = 0xC0000000;
    // MemoryBacking hands out pointers into this vector, so resizing it while a range is mapped
    // would leave them dangling.
    std::vector<uint8_t> memory = std::vector<uint8_t>(0x4000);

    uint32_t bus = 1, dev = 0, fn = 0;
    uint8_t config[256] = {};
    int barriers = 0;

    bool PortRead(uint16_t port, unsigned width, uint32_t* value) override {
        if (port < port_first || port > port_last) return false;
        *value = port_values.count(port) ? port_values[port] : 0;
        return true;
    }
    bool PortWrite(uint16_t port, unsigned width, uint32_t value) override {
        if (port < port_first || port > port_last) return false;
        port_writes.emplace_back(port, value);
        return true;
    }
    bool MmioRead(uint64_t phys, unsigned width, uint64_t* value) override {
        // The lower bound is tested first so that the unsigned subtraction cannot wrap. With the
        // defaults the last accepted address is 0xFE80FFFF.
        if (phys < reg_base || phys - reg_base >= reg_size) return false;
        *value = regs.count(phys) ? regs[phys] : 0;
        return true;
    }
    bool MmioWrite(uint64_t phys, unsigned width, uint64_t value) override {
        if (phys < reg_base || phys - reg_base >= reg_size) return false;
        regs[phys] = value;
        return true;
    }
    bool MmioOffset(uint64_t phys, uint64_t* offset) override {
        if (!reports_offset || phys < reg_base || phys - reg_base >= reg_size) return false;
        *offset = phys - reg_base;
        return true;
    }
    void* MemoryBacking(uint64_t phys, size_t len) override {
        // The whole range must fit, not just its start: offset 0 with length 0x4001 exceeds the
        // 0x4000 bytes and gives null.
        if (phys < mem_base || phys - mem_base + len > memory.size()) return nullptr;
        return memory.data() + (phys - mem_base);
    }
    size_t ConfigRead(uint32_t b, uint32_t d, uint32_t f, uint32_t offset, void* buf,
                      size_t len) override {
        if (b != bus || d != dev || f != fn || offset >= 256) return 0;
        // The offset is already known to be below 256, so the difference is at least 1. Offset
        // 0xFD with length 8 copies 3 bytes.
        size_t n = std::min<size_t>(len, 256 - offset);
        std::memcpy(buf, config + offset, n);
        return n;
    }
    size_t ConfigWrite(uint32_t b, uint32_t d, uint32_t f, uint32_t offset, const void* buf,
                       size_t len) override {
        if (b != bus || d != dev || f != fn || offset >= 256) return 0;
        size_t n = std::min<size_t>(len, 256 - offset);
        std::memcpy(config + offset, buf, n);
        return n;
    }
    void OnBarrier() override { ++barriers; }
};

// Every HAL test starts from an empty bus and a fresh trace.
class HalTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::FaultResetAll();
        plat::DebuggerStopsClear();
        plat::BusDetachAll();
        // Also turns tracing back on, so a test that switched it off does not silence the next
        // one.
        plat::HalReset();
    }
    void TearDown() override {
        plat::BusDetachAll();
        plat::HalReset();
    }
};
