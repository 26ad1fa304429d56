/*
 * Checks what a driver sees of the chip's registers and memory: the VGA register files, engine
 * registers, configuration mirror, access traces, frame buffer and ROM. VgaTest runs each of its
 * cases twice, with Out8, Out16 and In8 sending the same port number either to port I/O or to the
 * mapped window. The other tests build a chip, often from an adjusted ChipConfig, and go through
 * the bus directly. Many results are compared both with a read over the bus and with the chip's
 * own accessors, such as Vga and Register.
 */
#include <cstring>
#include <string>

#include "tests/platform/chip/chip_fixture.h"

namespace {

using plat::ChipConfig;
using plat::VgaFile;

// The VGA registers reached through the ports or through the window mirror
// at 0x8000 + port: the same tests run over both.
enum class Path { Ports, Window };

// The parameter picks the path, and the window is mapped just for Path::Window. Test bodies should
// therefore use the helpers below and not touch window themselves.
class VgaTest : public ChipTest, public ::testing::WithParamInterface<Path> {
protected:
    void SetUp() override {
        ChipTest::SetUp();
        Create();
        if (GetParam() == Path::Window) {
            ASSERT_NE(MapWindow(), nullptr);
        }
    }
    void Out8(uint16_t port, uint8_t v) {
        if (GetParam() == Path::Ports) {
            plat::PortOut8(port, v);
        } else {
            // Port 0x3D4, for example, lands at window offset 0x83D4.
            plat::RegWrite8(window + 0x8000 + port, v);
        }
    }
    void Out16(uint16_t port, uint16_t v) {
        if (GetParam() == Path::Ports) {
            plat::PortOut16(port, v);
        } else {
            plat::RegWrite16(window + 0x8000 + port, v);
        }
    }
    uint8_t In8(uint16_t port) {
        return GetParam() == Path::Ports ? plat::PortIn8(port) : plat::RegRead8(window + 0x8000 + port);
    }
};

TEST_P(VgaTest, IndexedRegisterFiles) {
    struct Case {
        VgaFile file;
        uint16_t index_port;
        uint8_t index;
    };
    const Case cases[] = {
        {VgaFile::Sequencer, 0x3C4, 0x2A},
        {VgaFile::Crtc, 0x3D4, 0x38},
        {VgaFile::Crtc, 0x3D4, 0xC2},
        {VgaFile::Graphics, 0x3CE, 0x06},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index_port);
        Out8(c.index_port, c.index);
        Out8(c.index_port + 1, 0x5A);
        EXPECT_EQ(chip->Vga(c.file, c.index), 0x5A);
        EXPECT_EQ(In8(c.index_port), c.index);
        EXPECT_EQ(In8(c.index_port + 1), 0x5A);
        // One 16-bit write: index in the low byte, data in the high byte.
        Out16(c.index_port, uint16_t(0xA500 | uint8_t(c.index + 1)));
        // For the first case the word is 0xA52B: it selects index 0x2B and stores 0xA5 there. The
        // index stays selected afterwards.
        EXPECT_EQ(chip->Vga(c.file, uint8_t(c.index + 1)), 0xA5);
        EXPECT_EQ(chip->VgaIndex(c.file), uint8_t(c.index + 1));
    }
}

TEST_P(VgaTest, MiscOutputIsWrittenAt3C2AndReadAt3CC) {
    EXPECT_EQ(In8(0x3CC), 0x67);  // boot state of an enabled chip
    Out8(0x3C2, 0x23);
    EXPECT_EQ(In8(0x3CC), 0x23);
    EXPECT_EQ(chip->Vga(VgaFile::Misc, 0), 0x23);
}

TEST_P(VgaTest, DacAutoIncrementsOverComponentsAndEntries) {
    Out8(0x3C8, 0xFF);  // the last entry, then wrap to 0
    const uint8_t rgb[] = {1, 2, 3, 4, 5, 6, 7};
    // Three bytes fill an entry before the index moves on: 1, 2, 3 go to entry 0xFF, 4, 5, 6 to
    // entry 0 after the wrap, and 7 starts entry 1.
    for (uint8_t v : rgb) Out8(0x3C9, v);
    uint8_t e[3];
    chip->DacEntry(0xFF, e);
    EXPECT_EQ(e[0], 1);
    EXPECT_EQ(e[2], 3);
    chip->DacEntry(0x00, e);
    EXPECT_EQ(e[0], 4);
    EXPECT_EQ(e[2], 6);
    chip->DacEntry(0x01, e);
    EXPECT_EQ(e[0], 7);  // a started entry keeps its first component
    EXPECT_EQ(In8(0x3C7), 0x00);  // write mode
    // Entry 1 has received one of its three components, so the index has not moved past it.
    EXPECT_EQ(In8(0x3C8), 0x01);

    // Writing the index to 0x3C7 instead of 0x3C8 starts a read sequence. It returns the six bytes
    // of entries 0xFF and 0 in the order they were written, across the same wrap.
    Out8(0x3C7, 0xFF);
    EXPECT_EQ(In8(0x3C7), 0x03);  // read mode
    for (uint8_t v : {1, 2, 3, 4, 5, 6}) EXPECT_EQ(In8(0x3C9), v);

    Out8(0x3C6, 0x0F);
    EXPECT_EQ(In8(0x3C6), 0x0F);
}

TEST_P(VgaTest, AttributeFlipFlopAlternatesAndIsResetBy3DA) {
    In8(0x3DA);
    EXPECT_FALSE(chip->AttributeExpectsData());
    Out8(0x3C0, 0x10);  // index (palette source clear)
    EXPECT_TRUE(chip->AttributeExpectsData());
    Out8(0x3C0, 0x41);  // data
    // 0x32 is register 0x12 plus bit 0x20. The data therefore lands in register 0x12, while
    // reading 0x3C0 gives back the whole index byte with the bit included.
    Out8(0x3C0, 0x32);  // index with the palette source bit
    Out8(0x3C0, 0x07);  // data
    EXPECT_EQ(chip->Vga(VgaFile::Attribute, 0x10), 0x41);
    EXPECT_EQ(chip->Vga(VgaFile::Attribute, 0x12), 0x07);
    EXPECT_EQ(In8(0x3C0), 0x32);
    EXPECT_EQ(In8(0x3C1), 0x07);

    // A stray index write leaves the flip-flop at data; reading 0x3DA realigns it.
    Out8(0x3C0, 0x11);
    In8(0x3DA);
    // Without the read of 0x3DA, this 0x13 would be taken as data for register 0x11, and 0x99 as
    // the next index. The two checks below rule out both.
    Out8(0x3C0, 0x13);
    Out8(0x3C0, 0x99);
    EXPECT_EQ(chip->Vga(VgaFile::Attribute, 0x13), 0x99);
    EXPECT_EQ(chip->Vga(VgaFile::Attribute, 0x11), 0x00);
}

TEST_P(VgaTest, InputStatusChangesBetweenReads) {
    const uint8_t a = In8(0x3DA);
    const uint8_t b = In8(0x3DA);
    // Bits 0 and 3 both flip from one read to the next, so a loop that polls for either state of
    // them comes to an end.
    EXPECT_EQ(a ^ b, 0x09);
}

INSTANTIATE_TEST_SUITE_P(BothPaths, VgaTest, ::testing::Values(Path::Ports, Path::Window),
                         [](const auto& info) {
                             return std::string(info.param == Path::Ports ? "Ports" : "Window");
                         });

TEST_F(ChipTest, BootStateOfTheVgaRegistersFollowsTheConfig) {
    Create();
    EXPECT_EQ(chip->Vga(VgaFile::Misc, 0), 0x67);
    EXPECT_EQ(chip->Vga(VgaFile::Sequencer, 0x04), 0x02);
    EXPECT_EQ(chip->Vga(VgaFile::Crtc, 0x01), 0x4F);
    ChipConfig c;
    c.enabled_at_boot = false;
    Create(c);
    EXPECT_EQ(chip->Vga(VgaFile::Misc, 0), 0x00);
    EXPECT_EQ(chip->Vga(VgaFile::Crtc, 0x01), 0x00);
}

TEST_F(ChipTest, EngineRegistersAnswerWithWhatWasWrittenOrTheirResetValue) {
    ChipConfig c;
    // Pairs of register offset and reset value. Offsets not listed, such as 0x43C, start at 0.
    c.register_reset = {{0x400, 0x00101FF3}, {0x444, 0x80000000}};
    Create(c);
    ASSERT_NE(MapWindow(), nullptr);
    EXPECT_EQ(plat::RegRead32(window + 0x400), 0x00101FF3u);
    EXPECT_EQ(plat::RegRead32(window + 0x444), 0x80000000u);
    EXPECT_EQ(plat::RegRead32(window + 0x43C), 0u);
    plat::RegWrite32(window + 0x200, 0xC0010000);
    EXPECT_EQ(plat::RegRead32(window + 0x200), 0xC0010000u);
    // Registers are little-endian in the window: of 0xC0010000 at 0x200, the byte at 0x203 is the
    // top one, 0xC0, and the 16-bit word at 0x202 is the upper half, 0xC001.
    EXPECT_EQ(plat::RegRead8(window + 0x203), 0xC0);
    EXPECT_EQ(plat::RegRead16(window + 0x202), 0xC001);
    EXPECT_EQ(chip->Register(0x200), 0xC0010000u);
    plat::RegWrite32(window + 0x8574, 0x1E0);
    EXPECT_EQ(chip->Register(0x8574), 0x1E0u);
    chip->SetRegister(0x41C, 0x00110000);
    EXPECT_EQ(plat::RegRead32(window + 0x41C), 0x00110000u);
    // Reset undoes driver writes but keeps the configured values: 0x200 falls back to 0 and 0x400
    // still holds what register_reset gave it.
    chip->Reset();
    EXPECT_EQ(chip->Register(0x200), 0u);
    EXPECT_EQ(chip->Register(0x400), 0x00101FF3u);
}

TEST_F(ChipTest, WindowMirrorsTheConfigurationHeader) {
    ChipConfig c;
    c.enabled_at_boot = true;
    Create(c);
    ASSERT_NE(MapWindow(), nullptr);
    // Configuration offset n appears at window offset 0x8000 + n. The first word carries the
    // device id 0x3104 in its upper half and the vendor id in its lower half.
    EXPECT_EQ(plat::RegRead32(window + 0x8000), 0x31045A51u);
    EXPECT_EQ(plat::RegRead32(window + 0x8080) & 0xFF, 0x02u);  // AGP capability
    EXPECT_EQ(plat::RegRead32(window + 0x8088), c.agp_command);
    plat::RegWrite32(window + 0x8088, c.agp_command & ~0x200u);
    EXPECT_EQ(chip->ConfigRead32(0x88), c.agp_command & ~0x200u);
    // Bus mastering through the 16-bit command register of the mirror.
    plat::RegWrite16(window + 0x8004, 0x0003);
    // The low three bits of the command register enable I/O decoding, memory decoding and bus
    // mastering. The value 0x3 leaves mastering off, and 0x7 turns it on.
    EXPECT_EQ(chip->ConfigRead32(0x04) & 0x7, 0x3u);
    plat::RegWrite16(window + 0x8004, 0x0007);
    EXPECT_EQ(chip->ConfigRead32(0x04) & 0x7, 0x7u);
}

TEST_F(ChipTest, DecodingFollowsTheCommandRegister) {
    ChipConfig c;
    c.enabled_at_boot = false;
    Create(c);
    auto* w = static_cast<uint8_t*>(plat::MmioMap(chip->BarAddress(0), chip->BarSize(0)));
    ASSERT_NE(w, nullptr);
    plat::PortOut8(0x3D4, 0x38);
    // A read that no device answers returns all ones, here for a port and below for a memory word.
    EXPECT_EQ(plat::PortIn8(0x3D4), 0xFF);  // I/O decoding off
    plat::RegWrite32(w + 0x200, 1);
    EXPECT_EQ(plat::RegRead32(w + 0x200), 0xFFFFFFFFu);  // memory decoding off
    EXPECT_EQ(chip->TraceText(), "");

    // Bits 0 and 1 turn on I/O and memory decoding. They are set through configuration space,
    // which answers even while the chip decodes neither.
    uint16_t cmd = 0x0003;
    EXPECT_EQ(HalSetBusDataByOffset(PCIConfiguration, 1, 0, &cmd, 0x04, 2), 2u);
    plat::PortOut8(0x3D4, 0x38);
    EXPECT_EQ(plat::PortIn8(0x3D4), 0x38);
    plat::RegWrite32(w + 0x200, 1);
    EXPECT_EQ(plat::RegRead32(w + 0x200), 1u);
    plat::MmioUnmap(w, chip->BarSize(0));
}

TEST_F(ChipTest, ChipTraceShowsPortsWindowOffsetsAndBarriers) {
    Create();
    ASSERT_NE(MapWindow(), nullptr);
    plat::PortOut8(0x3D4, 0x38);
    plat::PortIn8(0x3D5);
    plat::RegWrite8(window + 0x83D4, 0x38);
    plat::MemoryBarrier();
    plat::RegRead8(window + 0x83D5);
    plat::RegWrite16(window + 0x83C4, 0x0106);
    plat::PortIn8(0x80);  // not the chip's
    // Values print in hex without leading zeros, so 0x0106 becomes 0x106, and reads show just
    // their address. Port 0x80 appears only in the bus trace further down.
    EXPECT_EQ(chip->TraceText(),
              "OUT 0x3D4, 0x38; IN 0x3D5; W8 0x83D4, 0x38; MB; R8 0x83D5; W16 0x83C4, 0x106");
    EXPECT_EQ(plat::TraceText(),
              "OUT 0x3D4, 0x38; IN 0x3D5; W8 0x83D4, 0x38; MB; R8 0x83D5; W16 0x83C4, 0x106; IN 0x80");
    chip->TraceClear();
    EXPECT_EQ(chip->TraceText(), "");
}

// Both traces off, then on again in the middle of the run: each holds
// exactly the accesses after its switch, barriers included, and a barrier
// nobody listens for still counts.
TEST_F(ChipTest, ATraceTurnedOnMidRunRecordsExactlyWhatFollows) {
    Create();
    ASSERT_NE(MapWindow(), nullptr);
    plat::TraceEnable(false);
    chip->TraceEnable(false);
    plat::PortOut8(0x3D4, 0x11);
    plat::RegWrite32(window + 0x100, 1);
    plat::MemoryBarrier();
    plat::RegRead32(window + 0x100);
    EXPECT_EQ(plat::Trace().size(), 0u);
    EXPECT_EQ(chip->TraceText(), "");
    EXPECT_EQ(plat::BarrierCount(), 1u);

    chip->TraceEnable(true);  // the chip's trace first
    plat::RegWrite32(window + 0x104, 2);
    plat::MemoryBarrier();
    plat::TraceEnable(true);  // then the bus trace
    plat::PortIn8(0x3D5);
    plat::MemoryBarrier();
    plat::RegRead32(window + 0x104);
    // The first barrier fell between the two switches, so the chip's text has two MB entries and
    // the bus's text one.
    EXPECT_EQ(chip->TraceText(), "W32 0x104, 0x2; MB; IN 0x3D5; MB; R32 0x104");
    EXPECT_EQ(plat::TraceText(), "IN 0x3D5; MB; R32 0x104");
    EXPECT_EQ(plat::BarrierCount(), 3u);

    // The chip's trace off again while the bus's stays on.
    chip->TraceEnable(false);
    plat::RegWrite32(window + 0x108, 3);
    plat::MemoryBarrier();
    EXPECT_EQ(chip->TraceText(), "W32 0x104, 0x2; MB; IN 0x3D5; MB; R32 0x104");
    EXPECT_EQ(plat::TraceText(), "IN 0x3D5; MB; R32 0x104; W32 0x108, 0x3; MB");
    EXPECT_EQ(chip->Register(0x108), 3u);  // what is not traced still happens
}

TEST_F(ChipTest, FrameBufferMapsToHostMemory) {
    ChipConfig c;
    c.bars[1].size = 0x01000000;  // 16 MB
    Create(c);
    ASSERT_EQ(chip->FrameBufferSize(), 0x01000000u);
    auto* fb = static_cast<uint8_t*>(plat::MmioMap(chip->BarAddress(1) + 0x1000, 0x10000));
    // The mapping is the frame buffer itself and not a copy, so the plain store below is visible
    // through FrameBuffer() at 0x1000 + 5.
    ASSERT_EQ(fb, chip->FrameBuffer() + 0x1000);
    fb[5] = 0x77;
    EXPECT_EQ(chip->FrameBuffer()[0x1005], 0x77);
    plat::MmioUnmap(fb, 0x10000);
    // A mapping that runs past the BAR is not memory.
    void* past = plat::MmioMap(chip->BarAddress(1) + 0x00FFF000, 0x2000);
    // 0x00FFF000 + 0x2000 is 0x01001000, which is 0x1000 past the 16 MB BAR. The whole mapping
    // then loses direct access, including the part that would have fitted.
    EXPECT_NE(past, chip->FrameBuffer() + 0x00FFF000);
    plat::MmioUnmap(past, 0x2000);
}

TEST_F(ChipTest, RomImageWithAndWithoutSignature) {
    struct Case {
        bool signature;
        uint16_t first_word;
    };
    for (const Case& k : {Case{true, 0xAA55}, Case{false, 0x0000}}) {
        SCOPED_TRACE(k.signature);
        ChipConfig c;
        c.rom_signature = k.signature;
        c.rom_size = 0x8000;
        Create(c);
        uint8_t b[2];
        ASSERT_EQ(chip->RomRead(0, b, 2), 2u);
        EXPECT_EQ(uint16_t(b[0] | b[1] << 8), k.first_word);
        if (k.signature) {
            const auto& rom = chip->RomImage();
            ASSERT_EQ(rom.size(), 0x8000u);
            // 0x40 blocks of 512 bytes are 0x8000 bytes, the configured rom_size. The bytes of the
            // whole image must also add up to 0 modulo 256, which the loop below checks.
            EXPECT_EQ(rom[2], 0x40);  // length in 512-byte blocks
            uint8_t sum = 0;
            for (uint8_t v : rom) sum = uint8_t(sum + v);
            EXPECT_EQ(sum, 0);
            EXPECT_EQ(std::memcmp(&rom[0x40], "PCIR", 4), 0);
        }
        uint8_t tail[2];
        // Starts at the last byte of the image, so the second byte lies outside it. The read still
        // reports two bytes and fills the missing one with 0xFF.
        ASSERT_EQ(chip->RomRead(0x7FFF, tail, 2), 2u);
        EXPECT_EQ(tail[1], 0xFF);  // past the image
    }
}

TEST_F(ChipTest, RomBarDecodesOnlyWhenEnabled) {
    Create();
    auto* rom = static_cast<uint8_t*>(plat::MmioMap(0xFEA00000, 0x10000));
    ASSERT_NE(rom, nullptr);
    EXPECT_EQ(plat::RegRead16(rom), 0xFFFF);
    // Bit 0 of the ROM BAR is its enable bit and the upper bits are the address. The mapping made
    // earlier starts to answer without being made again.
    SetCfg32(1, 0, 0x30, 0xFEA00001);
    EXPECT_EQ(plat::RegRead16(rom), 0xAA55);
    EXPECT_EQ(plat::RegRead8(rom + 0x40), 'P');
    plat::MmioUnmap(rom, 0x10000);
}

TEST_F(ChipTest, ExplicitRomImageIsUsedAsGiven) {
    ChipConfig c;
    c.rom_image = {0x55, 0xAA, 0x01, 0x42};
    Create(c);
    EXPECT_EQ(chip->RomImage().size(), 4u);
    EXPECT_EQ(Cfg32(1, 0, 0x30) & 0xFFFFF800u, 0xFEA00000u);
    // The usual size probe: write all ones and see which address bits stick. 0xFFFFF801 keeps bits
    // 11 and up, so the BAR spans 2048 bytes even for a 4-byte image; bit 0 is the enable bit.
    SetCfg32(1, 0, 0x30, 0xFFFFFFFF);
    EXPECT_EQ(Cfg32(1, 0, 0x30), 0xFFFFF801u);  // 2 KB ROM BAR
}

TEST_F(ChipTest, LegacyRomShadowOnlyForAChipEnabledAtBoot) {
    Create();
    auto* shadow = static_cast<uint8_t*>(plat::MmioMap(plat::kLegacyRomBase, 0x10000));
    ASSERT_NE(shadow, nullptr);
    EXPECT_EQ(shadow[0], 0x55);  // plain memory: a dereference is fine
    EXPECT_EQ(shadow[1], 0xAA);
    plat::MmioUnmap(shadow, 0x10000);

    ChipConfig c;
    c.enabled_at_boot = false;
    Create(c);
    auto* none = static_cast<uint8_t*>(plat::MmioMap(plat::kLegacyRomBase, 0x10000));
    ASSERT_NE(none, nullptr);
    // Read through RegRead16, as no memory is behind this mapping; the plain dereference used for
    // the shadow above does not apply here.
    EXPECT_EQ(plat::RegRead16(none), 0xFFFF);  // nothing answers
    plat::MmioUnmap(none, 0x10000);
}

TEST_F(ChipTest, SecondChipWithoutHostBridgeAnswersAtItsOwnLocation) {
    Create();
    ChipConfig c;
    c.bus = 2;
    c.device_id = 0x3108;
    // Both chips sit on the bus together, so the second needs its own bus number and address
    // ranges and leaves the host bridge on bus 0 to the first.
    c.host_bridge = false;
    c.enabled_at_boot = false;
    c.bars[0].base = 0xFD800000;
    c.bars[1].base = 0xA0000000;
    c.rom_base = 0xFD700000;
    auto* second = new plat::ChipModel(c);
    second->Attach();
    EXPECT_EQ(Cfg32(1, 0, 0) >> 16, 0x3104u);
    EXPECT_EQ(Cfg32(2, 0, 0) >> 16, 0x3108u);
    EXPECT_EQ(Cfg32(0, 0, 0) & 0xFFFF, 0x5A51u);  // the first chip's bridge
    // The VGA ports belong to the chip that decodes them.
    plat::PortOut8(0x3D4, 0x11);
    // The second chip was not enabled at boot and so does not decode I/O; its CRTC index stays 0.
    EXPECT_EQ(chip->VgaIndex(VgaFile::Crtc), 0x11);
    EXPECT_EQ(second->VgaIndex(VgaFile::Crtc), 0x00);
    plat::ChipDestroy(second);
    // Destroying the second chip must take only its own device off the bus.
    EXPECT_EQ(Cfg32(1, 0, 0) >> 16, 0x3104u);
}

}  // namespace
