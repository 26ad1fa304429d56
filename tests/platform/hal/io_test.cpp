/*
 * Tests the HAL's port, register-mapping, barrier and trace functions by attaching fake devices to
 * the bus and comparing what they recorded with the trace text. Accesses go to the device that
 * claims the address; unclaimed reads give all ones and unclaimed writes are dropped, yet both are
 * traced. Mappings either dispatch register accesses to a device or point straight at its memory,
 * which bypasses the trace. Bus, trace, barrier count and address latch are shared state, so the
 * bus tests build on HalTest, which resets them around each test.
 */
#include <atomic>
#include <thread>

#include "tests/platform/hal/fake_device.h"

namespace {

using plat::TraceEntry;

TEST(HalTraceFormat, EntriesPrintAsTheDriverWroteThem) {
    struct Case {
        TraceEntry entry;
        bool with_value;
        const char* text;
    };
    TraceEntry reg_write{TraceEntry::RegWrite, 8, 0xFE8083D4, 0x38};
    // An entry carries both the physical address and an optional device offset; the offset is
    // printed only when has_offset is set.
    reg_write.offset = 0x83D4;
    reg_write.has_offset = true;
    TraceEntry reg_read{TraceEntry::RegRead, 32, 0xFE800400, 0x5};
    reg_read.offset = 0x400;
    reg_read.has_offset = true;
    // Port and register entries give their width in bits, configuration entries in bytes. A
    // configuration address packs bus, device and function at bits 24, 19 and 16 above the
    // register, so (1 << 19) | (2 << 16) | 0x4 prints as 00:01.2 0x4. Writes show their value
    // regardless of with_value; reads need it set.
    const Case cases[] = {
        {{TraceEntry::PortOut, 8, 0x3D4, 0x38}, false, "OUT 0x3D4, 0x38"},
        {{TraceEntry::PortIn, 8, 0x3D5, 0x12}, false, "IN 0x3D5"},
        {{TraceEntry::PortIn, 8, 0x3D5, 0x12}, true, "IN 0x3D5 -> 0x12"},
        {{TraceEntry::PortOut, 16, 0x3C4, 0x1106}, false, "OUTW 0x3C4, 0x1106"},
        {{TraceEntry::PortOut, 32, 0xCF8, 0x80000844}, false, "OUTD 0xCF8, 0x80000844"},
        {{TraceEntry::PortIn, 32, 0xCFC, 0}, false, "IND 0xCFC"},
        {reg_write, false, "W8 0x83D4, 0x38"},
        {reg_read, true, "R32 0x400 -> 0x5"},
        {{TraceEntry::RegWrite, 32, 0xFE800200, 0}, false, "W32 0xFE800200, 0x0"},
        {{TraceEntry::Barrier, 0, 0, 0}, false, "MB"},
        {{TraceEntry::CfgRead, 4, (1u << 24) | 0x34, 0}, false, "CFGR 01:00.0 0x34 (4)"},
        {{TraceEntry::CfgWrite, 2, (0u << 24) | (1u << 19) | (2u << 16) | 0x4, 0}, false,
         "CFGW 00:01.2 0x4 (2)"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.entry.ToString(c.with_value), c.text);
}

TEST_F(HalTest, PortsGoToTheClaimingDeviceAndUnclaimedReadsAreAllOnes) {
    FakeDevice dev;
    dev.port_values[0x3C5] = 0x42;
    plat::BusAttach(&dev);
    plat::BusAttach(&dev);  // twice is once

    plat::PortOut8(0x3C4, 0x01);
    EXPECT_EQ(plat::PortIn8(0x3C5), 0x42);
    // Port 0x100 lies outside the device's 0x3C0 to 0x3DF range, and the all-ones answer follows
    // the access width.
    EXPECT_EQ(plat::PortIn8(0x100), 0xFF);
    EXPECT_EQ(plat::PortIn16(0x100), 0xFFFF);
    EXPECT_EQ(plat::PortIn32(0x100), 0xFFFFFFFFu);
    plat::PortOut16(0x100, 0x1234);  // dropped

    // One recorded write shows that the repeated attach did not double the delivery and that the
    // write to 0x100 never reached the device.
    ASSERT_EQ(dev.port_writes.size(), 1u);
    EXPECT_EQ(dev.port_writes[0], std::make_pair(uint16_t{0x3C4}, uint32_t{0x01}));
    EXPECT_EQ(plat::TraceText(), "OUT 0x3C4, 0x1; IN 0x3C5; IN 0x100; INW 0x100; IND 0x100; OUTW 0x100, 0x1234");
    // The first 28 characters end just after the arrow, which is enough to show the custom
    // separator and that read values are now included.
    EXPECT_EQ(plat::TraceText(" | ", true).substr(0, 28), "OUT 0x3C4, 0x1 | IN 0x3C5 ->");

    plat::BusDetach(&dev);
    EXPECT_EQ(plat::PortIn8(0x3C5), 0xFF);
}

TEST_F(HalTest, StringOutputWritesEveryWordToTheSamePort) {
    FakeDevice dev;
    plat::BusAttach(&dev);
    const uint16_t words[] = {0x0106, 0x0207, 0x0308};
    plat::PortOutString16(0x3C4, words, 3);
    ASSERT_EQ(dev.port_writes.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(dev.port_writes[i].first, 0x3C4);
        EXPECT_EQ(dev.port_writes[i].second, words[i]);
    }
    EXPECT_EQ(plat::TraceText(), "OUTW 0x3C4, 0x106; OUTW 0x3C4, 0x207; OUTW 0x3C4, 0x308");
}

TEST_F(HalTest, ConfigurationMechanismOneThroughPorts) {
    FakeDevice dev;
    // Each byte equals its offset, so a result names the registers it came from. The device keeps
    // its default place at bus 1, device 0, function 0.
    for (int i = 0; i < 256; ++i) dev.config[i] = uint8_t(i);
    plat::BusAttach(&dev);

    struct Case {
        const char* name;
        uint32_t address;
        uint16_t port;
        unsigned width;
        uint32_t expected;
    };
    // 0x80010040 is the enable bit, bus 1, device 0, function 0 and register 0x40. The data port's
    // low two bits choose the byte within that dword: 0xCFE gives registers 0x42 and 0x43, read
    // little-endian as 0x4342. With the enable bit clear no device claims 0xCFC, hence all ones.
    const Case cases[] = {
        {"dword", 0x80010040, 0xCFC, 32, 0x43424140},
        {"word in the upper half", 0x80010040, 0xCFE, 16, 0x4342},
        {"byte lane 3", 0x80010040, 0xCFF, 8, 0x43},
        {"register low bits ignored", 0x80010043, 0xCFC, 32, 0x43424140},
        {"absent device", 0x80020040, 0xCFC, 32, 0xFFFFFFFF},
        {"absent function", 0x80010140, 0xCFC, 32, 0xFFFFFFFF},
        {"enable bit clear: an ordinary port", 0x00010040, 0xCFC, 32, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plat::PortOut32(0xCF8, c.address);
        // The latch returns the address exactly as written, including low bits that the data
        // access ignores.
        EXPECT_EQ(plat::PortIn32(0xCF8), c.address);
        uint32_t v = c.width == 32 ? plat::PortIn32(c.port)
                     : c.width == 16 ? plat::PortIn16(c.port)
                                     : plat::PortIn8(c.port);
        EXPECT_EQ(v, c.expected);
    }

    // Writes land in the addressed register; a byte write only in its lane.
    plat::PortOut32(0xCF8, 0x80010048);
    plat::PortOut32(0xCFC, 0xAABBCCDD);
    // Lane 1 of register 0x48 is byte 0x49, so only the 0xCC stored there is replaced.
    plat::PortOut8(0xCFD, 0x11);
    EXPECT_EQ(dev.config[0x48], 0xDD);
    EXPECT_EQ(dev.config[0x49], 0x11);
    EXPECT_EQ(dev.config[0x4A], 0xBB);
    EXPECT_EQ(dev.config[0x4B], 0xAA);

    // A byte access to 0xCF8 is not the address latch.
    plat::PortOut8(0xCF8, 0);
    EXPECT_EQ(plat::PortIn32(0xCF8), 0x80010048u);
}

TEST_F(HalTest, RegisterMappingTranslatesAndDispatchesToTheDevice) {
    FakeDevice dev;
    plat::BusAttach(&dev);
    // Later checks compare with this starting count, so mappings that already exist do not matter.
    const size_t live = plat::MmioLiveMappings();

    // An unaligned physical start keeps its page offset in the mapping.
    auto* p = static_cast<uint8_t*>(plat::MmioMap(dev.reg_base + 0x10, 0x100));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 4096, 0x10u);
    EXPECT_EQ(plat::MmioLiveMappings(), live + 1);
    uint64_t phys = 0;
    ASSERT_TRUE(plat::MmioTranslate(p + 0x20, &phys));
    EXPECT_EQ(phys, dev.reg_base + 0x30);
    // The end is exclusive: 0x100 bytes were mapped, so p + 0x100 does not translate even though
    // it lies in the same page.
    EXPECT_FALSE(plat::MmioTranslate(p + 0x100, &phys));

    plat::RegWrite32(p + 0x20, 0xABCD);
    plat::RegWrite16(p + 0x24, 0x1234);
    plat::RegWrite8(p + 0x26, 0x56);
    EXPECT_EQ(dev.regs[dev.reg_base + 0x30], 0xABCDu);
    EXPECT_EQ(plat::RegRead32(p + 0x20), 0xABCDu);
    EXPECT_EQ(plat::RegRead16(p + 0x24), 0x1234);
    EXPECT_EQ(plat::RegRead8(p + 0x26), 0x56);
    const uint16_t words[] = {1, 2};
    // The run advances two bytes per word. The mapping starts at device offset 0x10, so p + 0x40
    // is offset 0x50 and the second word lands at 0x52.
    plat::RegWriteRun16(p + 0x40, words, 2);
    EXPECT_EQ(dev.regs[dev.reg_base + 0x50], 1u);
    EXPECT_EQ(dev.regs[dev.reg_base + 0x52], 2u);

    EXPECT_EQ(plat::TraceText(),
              "W32 0x30, 0xABCD; W16 0x34, 0x1234; W8 0x36, 0x56; R32 0x30; R16 0x34; R8 0x36; "
              "W16 0x50, 0x1; W16 0x52, 0x2");

    // Without an offset from the device the trace shows the physical address.
    dev.reports_offset = false;
    plat::TraceClear();
    // p stands for reg_base + 0x10, which gives 0xFE800010.
    plat::RegRead32(p);
    EXPECT_EQ(plat::TraceText(), "R32 0xFE800010");

    plat::MmioUnmap(p, 0x100);
    EXPECT_EQ(plat::MmioLiveMappings(), live);
    EXPECT_FALSE(plat::MmioTranslate(p, &phys));
}

TEST_F(HalTest, UnclaimedRegistersReadAllOnes) {
    auto* p = static_cast<uint8_t*>(plat::MmioMap(0xF0000000, 0x1000));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(plat::RegRead32(p), 0xFFFFFFFFu);
    EXPECT_EQ(plat::RegRead8(p + 1), 0xFF);
    plat::RegWrite32(p, 0);  // dropped, still traced
    EXPECT_EQ(plat::TraceText(), "R32 0xF0000000; R8 0xF0000001; W32 0xF0000000, 0x0");
    plat::MmioUnmap(p, 0x1000);
}

using HalDeathTest = HalTest;

TEST_F(HalDeathTest, PlainDereferenceOfARegisterMappingFaults) {
    // In this style the child process re-runs the test from the start instead of continuing from a
    // fork, which matters when other threads may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Volatile keeps the compiler from dropping the unused read that is meant to fault. Register
    // mappings must go through the Reg functions.
    auto* p = static_cast<volatile uint32_t*>(plat::MmioMap(0xF0000000, 0x1000));
    ASSERT_NE(p, nullptr);
    EXPECT_DEATH({ (void)*p; }, "");
    // The fault happens in the child process, so the parent still owns the mapping and has to
    // release it.
    plat::MmioUnmap(const_cast<uint32_t*>(p), 0x1000);
}

TEST_F(HalTest, MemoryLikeRangesMapToTheirBacking) {
    FakeDevice dev;
    plat::BusAttach(&dev);
    const size_t live = plat::MmioLiveMappings();
    auto* a = static_cast<uint8_t*>(plat::MmioMap(dev.mem_base + 0x100, 0x200));
    auto* b = static_cast<uint8_t*>(plat::MmioMap(dev.mem_base + 0x100, 0x100));
    ASSERT_EQ(a, dev.memory.data() + 0x100);
    ASSERT_EQ(b, a);
    // Two mappings of the same start share one pointer but are counted separately, so each needs
    // its own unmap.
    EXPECT_EQ(plat::MmioLiveMappings(), live + 2);
    uint64_t phys = 0;
    ASSERT_TRUE(plat::MmioTranslate(a + 4, &phys));
    EXPECT_EQ(phys, dev.mem_base + 0x104);

    // Register access to memory is a plain load/store, not bus traffic.
    plat::RegWrite32(a, 0x11223344);
    // The lowest byte comes first in memory, so 0x11223344 puts 0x44 at the start.
    EXPECT_EQ(dev.memory[0x100], 0x44);
    EXPECT_EQ(plat::RegRead32(a), 0x11223344u);
    EXPECT_EQ(plat::TraceText(), "");

    // A range that runs past the backing is not memory.
    void* c = plat::MmioMap(dev.mem_base, dev.memory.size() + 1);
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c, dev.memory.data());

    plat::MmioUnmap(a, 0x200);
    plat::MmioUnmap(b, 0x100);
    plat::MmioUnmap(c, dev.memory.size() + 1);
    EXPECT_EQ(plat::MmioLiveMappings(), live);
    EXPECT_EQ(plat::DebuggerStopCount(), 0u);
    // Unmapping something no longer mapped raises a debugger stop that the test can count; it does
    // not end the process.
    plat::MmioUnmap(a, 0x200);  // not mapped any more
    EXPECT_EQ(plat::DebuggerStopCount(), 1u);
}

TEST_F(HalTest, MapRejectsEmptyAndWrappingRanges) {
    EXPECT_EQ(plat::MmioMap(0x1000, 0), nullptr);
    // The start is 11 below 2^64, so adding 100 wraps round to 0x59.
    EXPECT_EQ(plat::MmioMap(~uint64_t{0} - 10, 100), nullptr);
}

TEST_F(HalTest, BarrierIsCountedTracedAndSeenByDevices) {
    FakeDevice dev;
    plat::BusAttach(&dev);
    plat::MemoryBarrier();
    plat::MemoryBarrier();
    EXPECT_EQ(plat::BarrierCount(), 2u);
    EXPECT_EQ(dev.barriers, 2);
    EXPECT_EQ(plat::TraceText(), "MB; MB");
}

TEST_F(HalTest, ResetClearsTraceBarriersAndTheAddressLatch) {
    plat::PortOut32(0xCF8, 0x80000000);
    plat::MemoryBarrier();
    plat::TraceEnable(false);
    plat::HalReset();
    EXPECT_EQ(plat::BarrierCount(), 0u);
    // This must come before the port read below, which adds a trace entry itself.
    EXPECT_TRUE(plat::Trace().empty());
    EXPECT_EQ(plat::PortIn32(0xCF8), 0u);
    EXPECT_EQ(plat::Trace().size(), 1u);  // tracing is on again

    plat::TraceEnable(false);
    plat::PortIn8(0x80);
    // The count stays at the single entry from the latch read, because the access to 0x80 happened
    // with tracing off.
    EXPECT_EQ(plat::Trace().size(), 1u);
}

// A device that does not listen is not handed barriers; once it says it
// listens (BusListenersChanged) it is, even with the trace off.
struct QuietDevice : FakeDevice {
    bool listens = false;
    bool ListensForBarriers() override { return listens; }
};

TEST_F(HalTest, BarriersReachOnlyDevicesThatListen) {
    QuietDevice quiet;
    FakeDevice loud;
    plat::BusAttach(&quiet);
    // With tracing off, a barrier can reach a device only because that device listens.
    plat::TraceEnable(false);
    plat::MemoryBarrier();
    EXPECT_EQ(quiet.barriers, 0);
    plat::BusAttach(&loud);
    plat::MemoryBarrier();
    EXPECT_EQ(loud.barriers, 1);
    EXPECT_EQ(quiet.barriers, 0);
    plat::BusDetach(&loud);
    quiet.listens = true;
    // Changing the flag is not enough by itself; the bus is told before the next barrier.
    plat::BusListenersChanged();
    plat::MemoryBarrier();
    EXPECT_EQ(quiet.barriers, 1);
    // All three barriers count, including the first, which no device received.
    EXPECT_EQ(plat::BarrierCount(), 3u);
    EXPECT_TRUE(plat::Trace().empty());
}

// A device that counts accesses without locking: the bus lock must
// serialise them.
struct CountingDevice : plat::BusDevice {
    uint64_t count = 0;
    bool PortWrite(uint16_t port, unsigned, uint32_t) override {
        if (port != 0x80) return false;
        // Splitting the increment around a yield widens the gap between load and store, so two
        // unserialised writers would very likely lose an update.
        uint64_t c = count;
        std::this_thread::yield();
        count = c + 1;
        return true;
    }
};

TEST_F(HalTest, ConcurrentAccessesAreSerialised) {
    CountingDevice dev;
    plat::BusAttach(&dev);
    constexpr int kThreads = 4, kEach = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < kEach; ++i) plat::PortOut8(0x80, uint8_t(i));
        });
    }
    // The joins must finish before count is read, since it is a plain integer with no
    // synchronisation of its own.
    for (auto& th : threads) th.join();
    EXPECT_EQ(dev.count, uint64_t{kThreads * kEach});
    // All 4 * 500 = 2000 accesses must also appear in the trace, so recording an entry has to
    // survive concurrent callers too.
    EXPECT_EQ(plat::Trace().size(), size_t{kThreads * kEach});
}

}  // namespace
