#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "miniport/core/adapter_context.h"
#include "miniport/core/hw_access.h"
#include "miniport/core/hw_state.h"
#include "platform/base/fault.h"
#include "platform/chip/chip_model.h"
#include "platform/hal/io.h"

namespace {

using plat::ChipConfig;
using plat::VgaFile;

// The bare chip model on the bus (no engine components: its registers are a
// plain file), a zeroed HwState with the port set installed, and the
// register window mapped (but not yet in use).
class HwAccessTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::FaultResetAll();
        plat::BusDetachAll();
        plat::HalReset();
        chip = NewChip(ChipConfig());
        hw = std::make_unique<HwState>();
        HwInstallPortAccessors(hw.get());
        window_len = chip->BarSize(0);
        window = static_cast<uint8_t*>(plat::MmioMap(chip->BarAddress(0), window_len));
        ASSERT_NE(window, nullptr);
        plat::TraceClear();
    }
    void TearDown() override {
        plat::MmioUnmap(window, window_len);
        plat::ChipDestroy(chip);
        plat::BusDetachAll();
        plat::HalReset();
    }
    static plat::ChipModel* NewChip(const ChipConfig& config) {
        auto* c = new plat::ChipModel(config);
        c->Attach();
        return c;
    }
    void UseWindow() {
        ASSERT_TRUE(HwInstallMemoryAccessors(hw.get(), window, window_len));
        plat::TraceClear();
    }

    plat::ChipModel* chip = nullptr;
    std::unique_ptr<HwState> hw;
    uint8_t* window = nullptr;
    uint32_t window_len = 0;
    AdapterContext ctx{};
};

TEST_F(HwAccessTest, PortSetUsesThePortWindowAtTheVgaBase) {
    EXPECT_EQ(reinterpret_cast<uintptr_t>(hw->port_window), 0x3C0u);
    EXPECT_EQ(hw->register_window_mode, 0u);
    EXPECT_EQ(hw->access.write32, nullptr);
    chip->SetVga(VgaFile::Crtc, 0x38, 0x48);
    EXPECT_EQ(ReadCrtcRegister(hw.get(), 0x38), 0x48);
    EXPECT_EQ(plat::TraceText(), "OUT 0x3D4, 0x38; IN 0x3D5");
}

TEST_F(HwAccessTest, MemorySetUsesTheMirrorInTheRegisterWindow) {
    UseWindow();
    EXPECT_EQ(hw->port_window, window + 0x83C0);
    EXPECT_EQ(hw->register_window_mode, 1u);
    EXPECT_EQ(hw->register_window, window);
    chip->SetVga(VgaFile::Crtc, 0x38, 0x48);
    EXPECT_EQ(ReadCrtcRegister(hw.get(), 0x38), 0x48);
    EXPECT_EQ(plat::TraceText(), "W8 0x83D4, 0x38; MB; R8 0x83D5");
}

TEST_F(HwAccessTest, MemorySetNeedsAWindowThatHoldsTheVgaMirror) {
    EXPECT_FALSE(HwInstallMemoryAccessors(hw.get(), nullptr, window_len));
    EXPECT_FALSE(HwInstallMemoryAccessors(hw.get(), window, 0x8000));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(hw->port_window), 0x3C0u);
    EXPECT_EQ(hw->register_window_mode, 0u);
    EXPECT_EQ(hw->access.write32, nullptr);
}

// The same operation through both sets: what goes out, and what the chip
// ends up holding.
struct AccessCase {
    const char* name;
    void (*run)(HwState* hw);
    const char* port_trace;
    const char* memory_trace;
    VgaFile file;
    uint8_t index;
    uint8_t expected;
};

const AccessCase kAccessCases[] = {
    {"SequencerWriteIsOne16BitAccess",
     [](HwState* hw) { WriteSequencerRegister(hw, 0x2A, 0x04); },
     "OUTW 0x3C4, 0x42A", "W16 0x83C4, 0x42A; MB", VgaFile::Sequencer, 0x2A, 0x04},
    {"CrtcModify",
     [](HwState* hw) { ModifyCrtcRegister(hw, 0x33, 0x80, 0x01); },
     "OUT 0x3D4, 0x33; IN 0x3D5; OUTW 0x3D4, 0x333",
     "W8 0x83D4, 0x33; MB; R8 0x83D5; W16 0x83D4, 0x333; MB", VgaFile::Crtc, 0x33, 0x03},
    {"MiscOutputRead",
     [](HwState* hw) { EXPECT_EQ(ReadMiscOutput(hw), 0x67); },
     "IN 0x3CC", "R8 0x83CC", VgaFile::Misc, 0, 0x67},
    {"ByteWrites",
     [](HwState* hw) {
         hw->access.write8(hw->port_window + kPwGrIndex, 0x06);
         hw->access.write8(hw->port_window + kPwGrData, 0x0C);
     },
     "OUT 0x3CE, 0x6; OUT 0x3CF, 0xC", "W8 0x83CE, 0x6; MB; W8 0x83CF, 0xC; MB",
     VgaFile::Graphics, 0x06, 0x0C},
    {"WordRead",
     [](HwState* hw) {
         hw->access.write8(hw->port_window + kPwSeqIndex, 0x01);
         EXPECT_EQ(hw->access.read16(hw->port_window + kPwSeqIndex), 0x0001);
     },
     "OUT 0x3C4, 0x1; INW 0x3C4", "W8 0x83C4, 0x1; MB; R16 0x83C4", VgaFile::Sequencer, 0x01, 0x00},
    {"WordRunGoesToOnePort",
     [](HwState* hw) {
         const uint16_t words[] = {0x1106, 0x2207};
         hw->access.write_run16(hw->port_window + kPwSeqIndex, words, 2);
     },
     "OUTW 0x3C4, 0x1106; OUTW 0x3C4, 0x2207",
     "W16 0x83C4, 0x1106; MB; W16 0x83C4, 0x2207; MB", VgaFile::Sequencer, 0x07, 0x22},
};

void PrintTo(const AccessCase& c, std::ostream* os) { *os << c.name; }

class AccessSetTest : public HwAccessTest, public ::testing::WithParamInterface<AccessCase> {};

TEST_P(AccessSetTest, PortSet) {
    const AccessCase& c = GetParam();
    chip->SetVga(VgaFile::Crtc, 0x33, 0x82);
    c.run(hw.get());
    EXPECT_EQ(plat::TraceText(), c.port_trace);
    EXPECT_EQ(chip->Vga(c.file, c.index), c.expected);
}

TEST_P(AccessSetTest, MemorySetWithABarrierAfterEveryWrite) {
    const AccessCase& c = GetParam();
    UseWindow();
    chip->SetVga(VgaFile::Crtc, 0x33, 0x82);
    const uint64_t barriers = plat::BarrierCount();
    c.run(hw.get());
    EXPECT_EQ(plat::TraceText(), c.memory_trace);
    EXPECT_EQ(chip->Vga(c.file, c.index), c.expected);
    const auto& trace = plat::Trace();
    uint64_t writes = 0;
    for (size_t i = 0; i < trace.size(); ++i) {
        if (trace[i].kind != plat::TraceEntry::RegWrite) continue;
        ++writes;
        ASSERT_LT(i + 1, trace.size());
        EXPECT_EQ(trace[i + 1].kind, plat::TraceEntry::Barrier) << "after entry " << i;
    }
    EXPECT_EQ(plat::BarrierCount() - barriers, writes);
}

INSTANTIATE_TEST_SUITE_P(Operations, AccessSetTest, ::testing::ValuesIn(kAccessCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HwAccessTest, EngineRegistersOnlyThroughTheWindow) {
    uint32_t v = 1;
    EXPECT_FALSE(WriteEngineRegister(hw.get(), 0x200, 0xC0010000));
    EXPECT_FALSE(ReadEngineRegister(hw.get(), 0x400, &v));
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(plat::TraceText(), "");

    UseWindow();
    EXPECT_TRUE(WriteEngineRegister(hw.get(), 0x200, 0xC0010000));
    EXPECT_EQ(chip->Register(0x200), 0xC0010000u);
    chip->SetRegister(0x400, 0x00101FF3);
    EXPECT_TRUE(ReadEngineRegister(hw.get(), 0x400, &v));
    EXPECT_EQ(v, 0x00101FF3u);
    EXPECT_EQ(plat::TraceText(), "W32 0x200, 0xC0010000; MB; R32 0x400");

    // Outside the window nothing is accessed.
    plat::TraceClear();
    EXPECT_FALSE(WriteEngineRegister(hw.get(), window_len - 2, 1));
    EXPECT_FALSE(ReadEngineRegister(hw.get(), 0xFFFFFFFF, &v));
    EXPECT_TRUE(ReadEngineRegister(hw.get(), window_len - 4, &v));
    EXPECT_EQ(plat::Trace().size(), 1u);
}

// --- PCI configuration through the ports ----------------------------------------

TEST_F(HwAccessTest, WritePciConfigPortUsesMechanismOne) {
    EXPECT_TRUE(WritePciConfigPort(0, 1, 0, 0x44, 0x12345678));
    EXPECT_EQ(plat::TraceText(), "OUTD 0xCF8, 0x80000844; OUTD 0xCFC, 0x12345678");

    // The write reaches the addressed function (the chip at 1:0.0).
    EXPECT_TRUE(WritePciConfigPort(1, 0, 0, 0x40, 0xDEADBEEF));
    EXPECT_EQ(chip->ConfigRead32(0x40), 0xDEADBEEFu);

    // Out-of-range fields cannot spill into the neighbouring ones.
    plat::TraceClear();
    WritePciConfigPort(0x101, 0x21, 0x9, 0x1FF, 0);
    EXPECT_EQ(plat::TraceText(), "OUTD 0xCF8, 0x800109FC; OUTD 0xCFC, 0x0");
}

TEST_F(HwAccessTest, PortConfigurationReadsAreNeverPerformed) {
    chip->ConfigWrite(0x40, "\x11\x22\x33\x44", 4);
    struct Case {
        ULONG bus, dev, fn, reg;
    };
    for (const Case& c : {Case{0, 0, 0, 0}, Case{1, 0, 0, 0x40}, Case{0, 1, 0, 0x44}, Case{0xFF, 0x1F, 7, 0xFC}}) {
        EXPECT_EQ(ReadPciConfigPort(c.bus, c.dev, c.fn, c.reg), 0u);
        EXPECT_EQ(ReadPciConfigPortDword(c.bus, c.dev, c.fn, c.reg), 0u);
        EXPECT_EQ(ReadPciConfigPortByteMasked(c.bus, c.dev, c.fn, c.reg), 0u);
        EXPECT_EQ(WritePciConfigPortStub(c.bus, c.dev, c.fn, c.reg, 0xFFFFFFFF), 0u);
    }
    EXPECT_EQ(plat::TraceText(), "");
    EXPECT_EQ(chip->ConfigRead32(0x40), 0x44332211u);
}

// --- PCI configuration through the HAL ------------------------------------------

TEST_F(HwAccessTest, BusConfigDwordReadsDeviceZeroOfTheBus) {
    ULONG v = 0;
    EXPECT_TRUE(ReadBusConfigDword(&ctx, 1, 0, &v));
    EXPECT_EQ(v, 0x31045A51u);
    EXPECT_TRUE(ReadPciConfigDword(&ctx, 0x2C, &v));  // the host bridge
    EXPECT_EQ(v, chip->ConfigRead32(0x2C, true));
    EXPECT_FALSE(ReadBusConfigDword(&ctx, 5, 0, &v));  // no such bus: 0 bytes

    // A short read still counts; the missing bytes are 0.
    EXPECT_TRUE(ReadBusConfigDword(&ctx, 1, 0xFD, &v));
    EXPECT_EQ(v >> 24, 0u);

    plat::FaultArm("hal.PciConfigRead", 1);
    EXPECT_FALSE(ReadBusConfigDword(&ctx, 1, 0, &v));

    EXPECT_TRUE(WriteBusConfigDword(&ctx, 1, 0x44, 0xA5A5A5A5));
    EXPECT_EQ(chip->ConfigRead32(0x44), 0xA5A5A5A5u);
    EXPECT_FALSE(WriteBusConfigDword(&ctx, 5, 0x44, 0));
    plat::FaultArm("hal.PciConfigWrite", 1);
    EXPECT_FALSE(WriteBusConfigDword(&ctx, 1, 0x44, 0));
}

TEST_F(HwAccessTest, EmptySlotOnALiveBusIsAFailedRead) {
    plat::ChipDestroy(chip);
    ChipConfig c;
    c.host_bridge = false;
    chip = NewChip(c);
    ULONG v = 0;
    EXPECT_FALSE(ReadPciConfigDword(&ctx, 0, &v));  // HAL answers 2 bytes
}

struct AgpCase {
    const char* name;
    ChipConfig config;
    ULONG bus;
    const char* fault;  // fault point armed, or null
    uint32_t fault_nth;
    bool found;
    ULONG offset;
};

ChipConfig NoAgp() {
    ChipConfig c;
    c.agp = false;
    c.host_bridge_agp = false;
    return c;
}

void PrintTo(const AgpCase& c, std::ostream* os) { *os << c.name; }

class FindAgpTest : public HwAccessTest, public ::testing::WithParamInterface<AgpCase> {};

TEST_P(FindAgpTest, WalksTheCapabilityList) {
    const AgpCase& c = GetParam();
    plat::ChipDestroy(chip);
    chip = NewChip(c.config);
    if (c.fault) plat::FaultArm(c.fault, c.fault_nth);
    ULONG offset = 0xEEEE;
    EXPECT_EQ(FindAgpCapability(&ctx, c.bus, &offset), c.found);
    if (c.found) {
        EXPECT_EQ(offset, c.offset);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FindAgpTest,
    ::testing::Values(
        AgpCase{"ChipAfterPowerManagement", ChipConfig(), 1, nullptr, 0, true, 0x80},
        AgpCase{"HostBridge", ChipConfig(), 0, nullptr, 0, true, 0xA0},
        AgpCase{"ChipWithoutAgp", NoAgp(), 1, nullptr, 0, false, 0},
        AgpCase{"BridgeWithoutCapabilities", NoAgp(), 0, nullptr, 0, false, 0},
        AgpCase{"PointerReadFails", ChipConfig(), 1, "hal.PciConfigRead", 1, false, 0},
        AgpCase{"FirstCapabilityReadFails", ChipConfig(), 1, "hal.PciConfigRead", 2, false, 0},
        AgpCase{"AgpCapabilityReadFails", ChipConfig(), 1, "hal.PciConfigRead", 3, false, 0},
        AgpCase{"NoDevice", ChipConfig(), 4, nullptr, 0, false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HwAccessTest, LoopingCapabilityListEndsTheWalk) {
    const uint8_t self = 0x60;  // power management points at itself
    chip->ConfigWrite(0x61, &self, 1, false, /*force=*/true);
    ULONG offset = 0;
    plat::FaultResetAll();
    EXPECT_FALSE(FindAgpCapability(&ctx, 1, &offset));
    EXPECT_LE(plat::FaultCalls("hal.PciConfigRead"), 1u + (256 - 64) / 4);
}

TEST_F(HwAccessTest, UpdatePciConfigBitsKeepsMaskedBitsAndSetsNewOnes) {
    // Bridge AGP command starts at 0.
    ULONG cmd = 0;
    EXPECT_TRUE(UpdatePciConfigBits(&ctx, 0, 0, 0x00000304));
    ASSERT_TRUE(ReadBusConfigDword(&ctx, 0, 0xA8, &cmd));
    EXPECT_EQ(cmd, 0x00000304u);

    EXPECT_TRUE(UpdatePciConfigBits(&ctx, 0, 0xFFFFFCFF, 0x00000100));
    ASSERT_TRUE(ReadBusConfigDword(&ctx, 0, 0xA8, &cmd));
    EXPECT_EQ(cmd, 0x00000104u);

    // No change: no write at all.
    plat::TraceClear();
    EXPECT_TRUE(UpdatePciConfigBits(&ctx, 0, 0xFFFFFFFF, 0x00000100));
    EXPECT_EQ(plat::TraceText().find("CFGW"), std::string::npos);

    // A failed write is reported.
    plat::FaultArm("hal.PciConfigWrite", 1);
    EXPECT_FALSE(UpdatePciConfigBits(&ctx, 0, 0, 0x00000004));
    // The command read fails (pointer, PM capability... then the command).
    plat::FaultArm("hal.PciConfigRead", 3);
    EXPECT_FALSE(UpdatePciConfigBits(&ctx, 0, 0, 0x00000004));
}

TEST_F(HwAccessTest, UpdatePciConfigBitsWithoutAgpFails) {
    plat::ChipDestroy(chip);
    chip = NewChip(NoAgp());
    EXPECT_FALSE(UpdatePciConfigBits(&ctx, 1, 0, 1));
}

TEST_F(HwAccessTest, ReadAgpCapabilityReadsHeaderCommandStatusInThatOrder) {
    AgpCapabilityRecord r{};
    ASSERT_TRUE(WriteBusConfigDword(&ctx, 0, 0xA8, 0x1F000104));
    plat::TraceClear();
    ASSERT_TRUE(ReadAgpCapability(&ctx, 0, &r));
    EXPECT_EQ(r.header & 0xFF, 0x02u);
    EXPECT_EQ(r.command, 0x1F000104u);
    EXPECT_EQ(r.status, chip->Config().host_bridge_agp_status);
    EXPECT_EQ(plat::TraceText(),
              "CFGR 00:00.0 0x34 (4); CFGR 00:00.0 0xA0 (4); "
              "CFGR 00:00.0 0xA0 (4); CFGR 00:00.0 0xA8 (4); CFGR 00:00.0 0xA4 (4)");

    for (uint32_t nth = 1; nth <= 5; ++nth) {
        SCOPED_TRACE(nth);
        plat::FaultResetAll();
        plat::FaultArm("hal.PciConfigRead", nth);
        EXPECT_FALSE(ReadAgpCapability(&ctx, 0, &r));
    }
}

}  // namespace
