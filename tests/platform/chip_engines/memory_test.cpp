// The DMA channels, the 2D solid fill and the aperture page table.
#include <vector>

#include "tests/platform/chip_engines/engines_fixture.h"

namespace engines_test {
namespace {

using plat::EngineFaultKind;

class MemoryTest : public EnginesTest {
public:
    // Runs `words` as a called buffer, as the ring runs a paging buffer.
    void RunCalled(const Words& words) {
        // The call takes whole groups of four words, so the buffer is padded first and the padded
        // size is passed on.
        Words padded = words;
        Pad16(&padded);
        const Block b = Buffer(padded);
        Ring r = MakeRing(0x1000);
        StartRing(r);
        Put(r, CallSequence(b.bus, uint32_t(padded.size())));
        Kick(r);
        eng->Run(100000);
        // The run must end with all work finished, so callers can check memory straight away.
        EXPECT_TRUE(eng->Idle());
    }

    // The paging buffer's channel packet.
    static Words ChannelPacket(unsigned ch, uint32_t system, uint32_t local, uint32_t bytes) {
        // Control comes first to prepare the channel and last to start it; the start uses the
        // registers written in between. The local address is cut to a multiple of 8 here, so
        // 0x10003 goes out as 0x10000.
        const plat::EngDmaRegs& c = plat::kEngDma[ch];
        return Pairs({{c.control, plat::kEngDmaPrepare}, {c.mode, 2}, {c.length, bytes}, {c.system, system},
                      {c.local, local & ~7u}, {c.control, plat::kEngDmaStart}},
                     nivra::kCmdFormWaitPairs);
    }

    // The same register order as ChannelPacket, written by the CPU. The local address goes out
    // uncut, so the channel itself has to round it down.
    void ProgramChannel(unsigned ch, uint32_t system, uint32_t local, uint32_t bytes) {
        const plat::EngDmaRegs& c = plat::kEngDma[ch];
        W(c.control, plat::kEngDmaPrepare);
        W(c.mode, 2);
        W(c.length, bytes);
        W(c.system, system);
        W(c.local, local);
        W(c.control, plat::kEngDmaStart);
    }
};

// Where the system address points: straight at RAM, or at aperture pages that the page table
// translates.
enum class SystemSide { Ram, Aperture };

// A transfer of 8 KB + 24 bytes in either direction, through RAM or through
// two aperture pages scattered over RAM, started by the CPU or by a buffer.
TEST_F(MemoryTest, DmaCopyLeavesTheDestinationEqualToTheSource) {
    // 8192 + 24 = 8216 bytes: two full pages and a short piece of a third, so the copy crosses two
    // page boundaries and ends inside a page.
    constexpr uint32_t kBytes = 2 * plat::kPageSize + 24;
    constexpr uint32_t kLocal = 0x10003;  // the channel uses 0x10000
    struct Case {
        unsigned channel;
        SystemSide side;
        bool from_buffer;
    };
    // Channel 0 copies from the system side to video memory and channel 1 the other way. The last
    // two cases start from a called buffer.
    const Case cases[] = {
        {0, SystemSide::Ram, false},      {0, SystemSide::Aperture, false}, {1, SystemSide::Ram, false},
        {1, SystemSide::Aperture, false}, {0, SystemSide::Ram, true},       {1, SystemSide::Aperture, true},
    };
    // The table lies at 2 MB, clear of the copied range at 0x10000.
    EnablePageTable(0x200000);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "channel " << c.channel << " aperture " << int(c.side)
                                        << " buffer " << c.from_buffer);
        uint8_t* video = chip->FrameBuffer() + 0x10000;
        // Covers 16 guard bytes on each side of the range, which the checks after the copy look
        // at.
        std::memset(video - 16, 0x5A, kBytes + 32);
        // The system side: one contiguous block, or three aperture pages
        // mapping three separate RAM pages in reverse order.
        uint32_t system = 0;
        // Host address of each system page in transfer order, whatever the order in RAM.
        std::vector<uint8_t*> pages;
        if (c.side == SystemSide::Ram) {
            const Block b = Alloc(kBytes);
            system = b.bus;
            for (uint32_t i = 0; i < 3; ++i) pages.push_back(b.host + i * plat::kPageSize);
        } else {
            for (uint32_t i = 0; i < 3; ++i) {
                const Block b = Alloc(plat::kPageSize);
                // Blocks are allocated for aperture pages 32, 31 and 30 in that order, while the
                // transfer runs upward from page 30.
                MapAperturePage(32 - i, b.bus);
                pages.push_back(b.host);
            }
            system = ApertureBase() + 30 * plat::kPageSize;
            // Puts the host pages back into transfer order: the block mapped at page 30 was pushed
            // last but is read or written first.
            std::swap(pages[0], pages[2]);
        }
        std::vector<uint8_t> expect(kBytes);
        // The sum is cut to a byte: byte 20 on channel 1 is 20 * 13 + 1 = 261, stored as 5.
        for (uint32_t i = 0; i < kBytes; ++i) expect[i] = uint8_t(i * 13 + c.channel);
        // Returns a reference, so it serves both to fill the source and to read the result. Byte
        // 4100 is byte 4 of the second page.
        auto system_byte = [&](uint32_t i) -> uint8_t& { return pages[i / plat::kPageSize][i % plat::kPageSize]; };
        for (uint32_t i = 0; i < kBytes; ++i) {
            // Only the source side gets the pattern, so a transfer that did nothing would fail the
            // comparison.
            if (c.channel == 0) system_byte(i) = expect[i];
            else video[i] = expect[i];
        }
        // Clears both completion bits, so the exact comparison below sees this case alone.
        W(plat::kEngRegInterrupt, plat::kEngIrqDma0 | plat::kEngIrqDma1);
        if (c.from_buffer) {
            RunCalled(ChannelPacket(c.channel, system, kLocal, kBytes));
        } else {
            ProgramChannel(c.channel, system, kLocal, kBytes);
        }
        for (uint32_t i = 0; i < kBytes; ++i) {
            const uint8_t got = c.channel == 0 ? video[i] : system_byte(i);
            // ASSERT stops at the first wrong byte; EXPECT could report thousands of them.
            ASSERT_EQ(got, expect[i]) << "byte " << i;
        }
        EXPECT_EQ(video[-1], 0x5A);
        EXPECT_EQ(video[kBytes], 0x5A);
        const uint32_t done = c.channel == 0 ? plat::kEngIrqDma0 : plat::kEngIrqDma1;
        // Exactly one completion bit may be set: the other channel's must stay clear.
        EXPECT_EQ(R(plat::kEngRegInterrupt) & (plat::kEngIrqDma0 | plat::kEngIrqDma1), done);
        EXPECT_EQ(eng->FaultText(), "");
    }
    EXPECT_EQ(eng->Stats().dma_transfers, 6u);
    // 6 * 8216 = 49296 bytes; the count is the programmed length, without rounding to pages.
    EXPECT_EQ(eng->Stats().dma_bytes, 6u * kBytes);
}

TEST_F(MemoryTest, DmaToAddressesThatAreNoMemoryIsAFaultButCompletes) {
    const Block b = Alloc(plat::kPageSize);
    std::memset(b.host, 0x77, plat::kPageSize);
    struct Case {
        unsigned channel;
        uint32_t system;
        uint32_t local;
    };
    // 0x800 bytes fit and the other 0x800 of the page would not.
    const uint32_t beyond = uint32_t(chip->MemorySize()) - 0x800;  // the copy would run past video memory
    // The first two cases have a bad system address and the last two a bad local range, one for
    // each channel.
    const Case cases[] = {{0, 0x80000000u, 0}, {1, 0x80000000u, 0}, {0, b.bus, beyond}, {1, b.bus, beyond}};
    for (const Case& c : cases) {
        eng->ClearFaults();
        W(plat::kEngRegInterrupt, plat::kEngIrqDma0 | plat::kEngIrqDma1);
        ProgramChannel(c.channel, c.system, c.local, plat::kPageSize);
        EXPECT_TRUE(HasFault(EngineFaultKind::BusAddress));
        // Completion is signalled despite the fault, so code waiting for the channel does not wait
        // forever.
        EXPECT_NE(R(plat::kEngRegInterrupt) & (c.channel == 0 ? plat::kEngIrqDma0 : plat::kEngIrqDma1), 0u);
    }
    EXPECT_EQ(chip->FrameBuffer()[0], 0);
    // Not even the half that would fit is copied: the range is refused as a whole.
    EXPECT_EQ(chip->FrameBuffer()[beyond], 0);
    // Channel 1 would have put zeros from video memory here.
    EXPECT_EQ(b.host[0], 0x77);
}

struct FillCase {
    const char* name;
    uint32_t depth;  // mode register bits 8-9
    uint32_t bytes_per_pixel;
    // Base and pitch are in bytes; x, y, width and height are in pixels and lines.
    uint32_t base, x, y, width, height, pitch;
    uint32_t color;
    bool from_buffer;
};

TEST_F(MemoryTest, SolidFillWritesTheRectangleAndNothingElse) {
    const FillCase cases[] = {
        // The paging fill: 3 lines of 1024 pixels of 32 bits, pitch 4096.
        {"paging fill", 0x300, 4, 0x20000, 0, 0, 1024, 3, 4096, 0xDEADBEEF, true},
        {"16 bpp rectangle", 0x100, 2, 0x8000, 3, 2, 5, 4, 64, 0xABCD, false},
        {"8 bpp rectangle", 0x000, 1, 0x9000, 7, 1, 9, 3, 32, 0xE1, false},
    };
    for (const FillCase& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t* fb = chip->FrameBuffer();
        // The rows above the rectangle, the rectangle and one row below. For the 16 bpp case that
        // is 64 * (2 + 4 + 1) = 448 bytes.
        const uint32_t area = c.pitch * (c.y + c.height + 1);
        std::memset(fb + c.base, 0x5A, area);
        // Position and size carry the vertical part in the upper half, and sizes are stored less
        // one. Base and pitch are in units of 8 bytes. The 16 bpp case gives position 0x00020003,
        // size 0x00030004, base 0x1000 and pitch 8 << 16. The command comes last because writing
        // it starts the fill.
        const std::vector<std::pair<uint32_t, uint32_t>> regs = {
            {plat::kEng2dMode, 0x80000000u | c.depth},
            {plat::kEng2dDestPos, c.y << 16 | c.x},
            {plat::kEng2dSize, (c.height - 1) << 16 | (c.width - 1)},
            {plat::kEng2dColor, c.color},
            {0x2C, 0},
            {plat::kEng2dDestBase, c.base >> 3},
            {plat::kEng2dPitch, (c.pitch / 8) << 16},
            {plat::kEng2dCommand, 0xF0002001u},
        };
        if (c.from_buffer) {
            // The header is built by hand because Pairs takes only an initializer list. Eight
            // pairs and the header make 20 words, already a multiple of four.
            Words w = {nivra::kCmdFormPairs, uint32_t(regs.size()), 0, nivra::kCmdFiller};
            for (const auto& r : regs) Append(&w, {r.first, r.second});
            RunCalled(w);
        } else {
            for (const auto& r : regs) W(r.first, r.second);
        }
        for (uint32_t row = 0; row < c.y + c.height + 1; ++row) {
            for (uint32_t col = 0; col < c.pitch; ++col) {
                // Columns are counted in bytes: x = 3 and width 5 at 2 bytes per pixel cover
                // columns 6 to 15.
                const bool inside = row >= c.y && row < c.y + c.height && col >= c.x * c.bytes_per_pixel &&
                                    col < (c.x + c.width) * c.bytes_per_pixel;
                const uint32_t k = col % c.bytes_per_pixel;
                // Pixels are stored low byte first, so 0xABCD gives 0xCD in even columns and 0xAB
                // in odd ones.
                const uint8_t want = inside ? uint8_t(c.color >> (8 * k)) : 0x5A;
                ASSERT_EQ(fb[c.base + row * c.pitch + col], want) << "row " << row << " col " << col;
            }
        }
        EXPECT_EQ(eng->FaultText(), "");
    }
    EXPECT_EQ(eng->Stats().fills, 3u);
}

TEST_F(MemoryTest, FillWriteDisableBitsKeepTheirBytes) {
    // The packet of the layer's rectangle fill: write-disable word before
    // the command, cleared after it.
    struct Case {
        uint32_t disable;
        uint32_t want;
    } cases[] = {{0, 0xAABBCCDD}, {0x80000000u, 0x11BBCCDD}, {0xE0000000u, 0x112233DD}, {0x50000000u, 0xAA22CC44}};
    // Bits 31 to 28 protect the bytes of a pixel from the highest to the lowest. 0x50000000 sets
    // bits 30 and 28, so 0x22 and 0x44 stay and 0xAA and 0xCC are written.
    uint8_t* fb = chip->FrameBuffer();
    for (const Case& c : cases) {
        const uint32_t base = 0x4000, pitch = 64;
        for (uint32_t i = 0; i < pitch * 4; i += 4) {
            const uint32_t old = 0x11223344;
            std::memcpy(fb + base + i, &old, 4);
        }
        // A fill of 2 by 2 pixels at column 1, row 1. The last pair clears the write-disable word
        // so that later fills do not inherit it.
        Words w = Pairs({{plat::kEng2dMode, 0x80000300u},
                         {plat::kEng2dWriteDisable, c.disable},
                         {plat::kEng2dColor, 0xAABBCCDD},
                         {plat::kEng2dDestBase, base >> 3},
                         {plat::kEng2dSize, 1u << 16 | 1},
                         {plat::kEng2dDestPos, 1u << 16 | 1},
                         {plat::kEng2dPitch, (pitch / 8) << 16 | 0x80000000u},
                         {plat::kEng2dCommand, 0xF0002001u},
                         {plat::kEng2dWriteDisable, 0}});
        RunCalled(w);
        uint32_t inside, outside;
        // Pixel (1, 1) is at 64 + 4 = 68 bytes from the base, the first one filled; pixel (0, 0)
        // must keep the old value.
        std::memcpy(&inside, fb + base + pitch + 4, 4);
        std::memcpy(&outside, fb + base, 4);
        EXPECT_EQ(inside, c.want) << std::hex << c.disable;
        EXPECT_EQ(outside, 0x11223344u);
        EXPECT_EQ(eng->FaultText(), "");
    }
}

// The packets of the layer's host-data copy: the registers, the command,
// then the rows as values of upper-window register 0, one packet of rows
// after another with the top edge moved on.
TEST_F(MemoryTest, HostDataCopyWritesTheRowsItIsSent) {
    struct Case {
        const char* name;
        uint32_t mode, bpp, width;
        uint32_t write;  // the write-disable register of the copy
        uint32_t key;
        std::vector<uint32_t> want;  // the first row as written, pixel by pixel
    };
    const uint32_t old = 0x11223344;
    // The keyed case leaves the middle pixel alone because its source equals the key. The stencil
    // case writes only the low byte, so 0x00FF00FF turns the old pixel into 0x112233FF.
    const Case cases[] = {
        {"32 bits per pixel", 0x80000300u, 4, 3, 0, 0, {0xA0000001, 0x00FF00FF, 0xA0000003}},
        {"keyed", 0x80000300u, 4, 3, 0x4000, 0x00FF00FF, {0xA0000001, old, 0xA0000003}},
        {"stencil byte only", 0x80000300u, 4, 3, 0xE0000000u, 0, {0x11223301, 0x112233FF, 0x11223303}},
        {"16 bits, odd width padded", 0x80000100u, 2, 3, 0, 0, {0x0001, 0x00FF, 0x0003}},
    };
    uint8_t* fb = chip->FrameBuffer();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        eng->ClearFaults();
        const uint32_t base = 0x8000, pitch = 64;
        // Eight rows of old pixels, more than the six that are checked.
        for (uint32_t i = 0; i < pitch * 8; i += 4) std::memcpy(fb + base + i, &old, 4);
        // Rows 1-4 at column 1 in two packets of two rows; every row is
        // 0xA0000001, the key 0x00FF00FF, 0xA0000003 (cut to the depth).
        const uint32_t words = (c.width * c.bpp + 3) / 4;
        Words w;
        // The rectangle is always two rows high; the top edge goes from 1 to 3 and covers rows 1
        // to 4.
        for (uint32_t top = 1; top < 5; top += 2) {
            Words regs = Pairs({{plat::kEng2dKey, c.key},
                                {plat::kEng2dMode, c.mode},
                                {plat::kEng2dDestBase, base >> 3},
                                {plat::kEng2dPitch, (pitch / 8) << 16},
                                {plat::kEng2dWriteDisable, c.write},
                                {plat::kEng2dSourcePos, 0},
                                {plat::kEng2dDestPos, top << 16 | 1},
                                {plat::kEng2dSize, 1u << 16 | (c.width - 1)},
                                {plat::kEng2dCommand, 0xCC002041u}});
            Append(&w, regs);
            // The count covers only the data of both rows, not the filler after them: 6 words at
            // 32 bits per pixel and 4 at 16 bits.
            Append(&w, {nivra::kCmdFormUpperStream, 2 * words, 0, nivra::kCmdFiller});
            for (uint32_t n = 0; n < 2; ++n) {
                // Starts as zeros, so the padding bytes at the end of an odd row have a known
                // value.
                std::vector<uint8_t> row(words * 4);
                for (uint32_t x = 0; x < c.width; ++x) {
                    const uint32_t v = x == 1 ? 0x00FF00FFu : 0xA0000000u | (x + 1);
                    // Copies the low bytes only, which cuts the value to the depth: at 16 bits
                    // 0xA0000001 becomes 0x0001 and 0x00FF00FF becomes 0x00FF.
                    std::memcpy(&row[x * c.bpp], &v, c.bpp);
                }
                for (uint32_t i = 0; i < words; ++i) {
                    uint32_t v;
                    std::memcpy(&v, &row[i * 4], 4);
                    w.push_back(v);
                }
            }
            // The stream data need not end on a group of four words, but the next packet has to
            // start on one. Six data words and the header are 10 words, padded to 12.
            Pad16(&w);
            Append(&w, Pairs({{plat::kEng2dWriteDisable, 0}}));
        }
        RunCalled(w);
        EXPECT_EQ(eng->FaultText(), "");
        // Looks one row above and below the copy and one column to each side, where the old pixels
        // must remain.
        for (uint32_t y = 0; y < 6; ++y)
            for (uint32_t x = 0; x < c.width + 2; ++x) {
                uint32_t got = 0, want = 0;
                std::memcpy(&got, fb + base + y * pitch + x * c.bpp, c.bpp);
                // At 16 bits the old word splits into two pixels: even columns hold 0x3344 and odd
                // ones 0x1122.
                std::memcpy(&want, reinterpret_cast<const uint8_t*>(&old) + x * c.bpp % 4, c.bpp);
                if (y >= 1 && y < 5 && x >= 1 && x <= c.width) want = c.want[x - 1];
                EXPECT_EQ(got, want) << std::hex << x << "," << y;
            }
    }
    // Host data with no copy waiting for it is refused.
    eng->ClearFaults();
    // One data word, 5, with zeros to fill the group. Each copy above received all its rows, so
    // none is still waiting.
    RunCalled({nivra::kCmdFormUpperStream, 1, 0, nivra::kCmdFiller, 5, 0, 0, 0});
    EXPECT_TRUE(HasFault(EngineFaultKind::BadCommand)) << eng->FaultText();
}

TEST_F(MemoryTest, FillsTheEngineCannotDoAreFaults) {
    struct Case {
        const char* name;
        uint32_t base, command, mode;
        EngineFaultKind kind;
    };
    // Only the first line of 4096 bytes fits between here and the end of video memory.
    const uint32_t last = uint32_t(chip->MemorySize()) - 4096;  // 2048 lines do not fit there
    const Case cases[] = {
        {"past the end of video memory", last, 0xF0002001u, 0x300, EngineFaultKind::BusAddress},
        {"a copy raster operation", 0, 0xCC002001u, 0x300, EngineFaultKind::BadCommand},
        {"24 bits per pixel", 0, 0xF0002001u, 0x200, EngineFaultKind::BadCommand},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        eng->ClearFaults();
        W(plat::kEng2dMode, c.mode);
        W(plat::kEng2dDestPos, 0);
        // 2048 lines of 1024 pixels. At 4 bytes each a line is 4096 bytes, the same as the pitch
        // of 512 * 8.
        W(plat::kEng2dSize, 2047u << 16 | 0x3FF);
        W(plat::kEng2dColor, 0xFFFFFFFF);
        W(plat::kEng2dDestBase, c.base >> 3);
        W(plat::kEng2dPitch, 512u << 16);
        W(plat::kEng2dCommand, c.command);
        EXPECT_TRUE(HasFault(c.kind)) << eng->FaultText();
        // The first line would fit in the first case, so an unchanged first byte shows the fill is
        // checked before anything is written.
        EXPECT_EQ(chip->FrameBuffer()[c.base], 0);
    }
    // A command word without the start bit (the reset clears the registers) does nothing.
    eng->ClearFaults();
    W(plat::kEng2dCommand, 0);
    EXPECT_EQ(eng->FaultText(), "");
    // Neither the refused fills nor the command without a start bit are counted.
    EXPECT_EQ(eng->Stats().fills, 0u);
}

TEST_F(MemoryTest, AperturePageTableTranslatesMappedPagesOnly) {
    const uint32_t base = ApertureBase();
    uint64_t phys = 0;
    EXPECT_FALSE(eng->ApertureTranslate(base, &phys));  // no table in use
    // An address outside the aperture is passed through unchanged, with or without a table.
    EXPECT_TRUE(eng->ApertureTranslate(0x00300010, &phys));  // outside the aperture
    EXPECT_EQ(phys, 0x00300010u);

    EnablePageTable(0x100000);
    // The entry holds 0x12345; with the offset 0x10 inside the page the address becomes
    // 0x12345010.
    MapAperturePage(5, 0x12345000);
    EXPECT_TRUE(eng->ApertureTranslate(base + 5 * plat::kPageSize + 0x10, &phys));
    EXPECT_EQ(phys, 0x12345010u);
    // Page 6 still holds the unused marker from EnablePageTable, so the translation fails.
    EXPECT_FALSE(eng->ApertureTranslate(base + 6 * plat::kPageSize, &phys));
    W(plat::kEngRegPageTable, 36);  // what the driver writes when no page is in use
    // Entry 5 is still in video memory, but the table is no longer in use.
    EXPECT_FALSE(eng->ApertureTranslate(base + 5 * plat::kPageSize, &phys));

    // The other source: the table's offset from the frame-buffer base in
    // sequencer 0x6A (bits 12-19), 0x6B (bits 20-27) and 0x6C bit 0 (bit 28).
    eng->SetApertureTableSource(plat::ApertureTableSource::SequencerOffset);
    // Split over the registers, 0x00345000 gives 0x45 in 0x6A, as the cast drops the higher bits
    // of 0x345, and 0x03 in 0x6B.
    const uint32_t small = 0x00345000;
    chip->SetVga(plat::VgaFile::Sequencer, 0x6A, uint8_t(small >> 12));
    chip->SetVga(plat::VgaFile::Sequencer, 0x6B, uint8_t(small >> 20));
    chip->SetVga(plat::VgaFile::Sequencer, 0x6C, 0x80);  // bit 28 clear; the other bits are not the offset's
    uint32_t* t2 = reinterpret_cast<uint32_t*>(chip->FrameBuffer() + small);
    // Page frame 0x54321 plus offset 4 gives 0x54321004. The entry format is the same as with the
    // other table source.
    t2[7] = 0x00054321;
    EXPECT_TRUE(eng->ApertureTranslate(base + 7 * plat::kPageSize + 4, &phys));
    EXPECT_EQ(phys, 0x54321004u);
    // The entry is changed after a successful lookup, so this also shows that translation reads
    // the table again each time.
    t2[7] = plat::kEngPageUnused;
    EXPECT_FALSE(eng->ApertureTranslate(base + 7 * plat::kPageSize, &phys));
}

}  // namespace
}  // namespace engines_test
