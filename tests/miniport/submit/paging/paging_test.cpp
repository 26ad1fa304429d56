// DxgkDdiBuildPagingBuffer: the packets of fills and transfers, multipass,
// the space checks, and what the driver refuses.
#include "miniport/submit/paging.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "miniport/core/adapter_context.h"
#include "miniport/core/hw_state.h"
#include "nivra/command_words.h"
#include "platform/base/platform_reset.h"
#include "tools/decoder/command_decoder.h"

namespace {

using namespace nivra;
using nivra_test::DecodeCommands;
using nivra_test::DecodedPacket;
using nivra_test::DecodedStream;
using nivra_test::DecodeOptions;
using nivra_test::DecodeRules;
using nivra_test::PacketKind;
using nivra_test::RegWrite;

// These tests call the paging builder directly on a hand-made context and check the words it
// leaves in memory, with no chip to run them. Helpers prepare the arguments, the builder moves
// pDmaBuffer past what it wrote, and Decode reads the stretch between the buffer's start and that
// pointer. Fills and Channels then turn the decoded packets into sizes and addresses that can be
// compared with a table. Arguments carry state from call to call: MultipassOffset holds the
// progress, so a test that reuses them must put the pointer back to the start itself.
constexpr uint32_t kPage = 4096;

uint32_t Misalign32(const void* p) { return uint32_t(reinterpret_cast<uintptr_t>(p) & 31); }

// An MDL over made-up page frames (the builder only reads the frame list).
struct HandMdl {
    std::vector<uint8_t> storage;
    MDL* mdl = nullptr;
    // The page frame array follows the MDL header directly, so one block holds both, and mdl
    // points into storage and is good only as long as this object lives. With bytes left at 0 the
    // MDL covers its whole pages, for example 16384 bytes for four frames.
    explicit HandMdl(const std::vector<PFN_NUMBER>& frames, ULONG bytes = 0) {
        storage.resize(sizeof(MDL) + frames.size() * sizeof(PFN_NUMBER));
        mdl = reinterpret_cast<MDL*>(storage.data());
        mdl->StartVa = reinterpret_cast<void*>(uintptr_t{0x10000000});
        mdl->ByteCount = bytes ? bytes : ULONG(frames.size() * kPage);
        mdl->ByteOffset = 0;
        mdl->Size = CSHORT(storage.size());
        std::memcpy(MmGetMdlPfnArray(mdl), frames.data(), frames.size() * sizeof(PFN_NUMBER));
    }
};

class PagingBuildTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::PlatformResetBase();
        // Segment 0 stands for system pages, 1 for video memory and 2 for the aperture. The
        // argument helpers below use these numbers directly. The aperture covers 0xD0000000 up to,
        // but not including, 0xE0000000.
        ctx.segment_system = 0;
        ctx.segment_local = 1;
        ctx.segment_aperture = 2;
        hw.agp_aperture_base = 0xD0000000;
        hw.agp_aperture_size = 0x10000000;
        // The context points at the fixture's own hw, so a test can change a flag or an aperture
        // size between calls and the next build sees it.
        ctx.hw = &hw;
        SetBuffer(0x10000);
    }

    // A buffer of `bytes` starting `misalign` bytes past a 32-byte boundary.
    void SetBuffer(uint32_t bytes, uint32_t misalign = 0) {
        // The 64 extra words leave room for the alignment step, the misalignment and a guard after
        // the end. They keep the 0xA5A5A5A5 pattern unless something writes there, which is how
        // the size tests notice an overrun. Assigning may move the storage, so arguments made
        // before this call must not be used after it.
        storage.assign(bytes / 4 + 64, 0xA5A5A5A5u);
        auto p = reinterpret_cast<uintptr_t>(storage.data());
        p = (p + 31) & ~uintptr_t{31};
        start = reinterpret_cast<uint32_t*>(p + misalign);
        size = bytes;
    }

    // Zeroed arguments mean a first call with no progress. The pointer is set to the buffer's
    // start, so building new arguments also rewinds the buffer; the private data is shared by the
    // whole test and keeps what earlier calls left in it.
    DXGKARG_BUILDPAGINGBUFFER Args(DXGK_BUILDPAGINGBUFFER_OPERATION op) {
        DXGKARG_BUILDPAGINGBUFFER a{};
        a.Operation = op;
        a.pDmaBuffer = start;
        a.DmaSize = size;
        a.pDmaBufferPrivateData = priv;
        a.DmaBufferPrivateDataSize = sizeof(priv);
        return a;
    }
    DXGKARG_BUILDPAGINGBUFFER Fill(uint64_t bytes, uint64_t destination = 0x100000, ULONG pattern = 0x11223344) {
        DXGKARG_BUILDPAGINGBUFFER a = Args(DXGK_OPERATION_FILL);
        a.Fill.FillSize = bytes;
        a.Fill.FillPattern = pattern;
        a.Fill.Destination.SegmentId = 1;
        a.Fill.Destination.SegmentAddress.QuadPart = int64_t(destination);
        return a;
    }
    DXGKARG_BUILDPAGINGBUFFER SystemToLocal(MDL* mdl, uint64_t bytes, uint64_t local = 0x200000) {
        DXGKARG_BUILDPAGINGBUFFER a = Args(DXGK_OPERATION_TRANSFER);
        a.Transfer.TransferSize = bytes;
        a.Transfer.Source.SegmentId = 0;
        a.Transfer.Source.pMdl = mdl;
        a.Transfer.Destination.SegmentId = 1;
        a.Transfer.Destination.SegmentAddress.QuadPart = int64_t(local);
        return a;
    }

    // The aperture address is absolute, not an offset from the aperture's base: 0xD0004000 appears
    // unchanged in the packet as the system address.
    DXGKARG_BUILDPAGINGBUFFER ApertureToLocal(uint64_t aperture, uint64_t bytes, uint64_t local = 0x200000) {
        DXGKARG_BUILDPAGINGBUFFER a = Args(DXGK_OPERATION_TRANSFER);
        a.Transfer.TransferSize = bytes;
        a.Transfer.Source.SegmentId = 2;
        a.Transfer.Source.SegmentAddress.QuadPart = int64_t(aperture);
        a.Transfer.Destination.SegmentId = 1;
        a.Transfer.Destination.SegmentAddress.QuadPart = int64_t(local);
        return a;
    }

    // The words written, by the CPU interpreter's rules.
    DecodedStream Decode(const DXGKARG_BUILDPAGINGBUFFER& a) const {
        DecodeOptions o;
        o.rules = DecodeRules::Cpu;
        const auto* end = static_cast<const uint32_t*>(a.pDmaBuffer);
        return DecodeCommands(start, size_t(end - start), o);
    }
    static std::vector<DecodedPacket> OfKind(const DecodedStream& s, PacketKind kind) {
        std::vector<DecodedPacket> out;
        for (const DecodedPacket& p : s.packets) {
            if (p.kind == kind) out.push_back(p);
        }
        return out;
    }
    // Returns the first write to the register. A packet without one is recorded as a test failure
    // and read as 0, so the caller's loop can go on.
    static uint32_t Written(const DecodedPacket& p, uint32_t reg) {
        for (const RegWrite& w : p.writes) {
            if (w.reg == reg) return w.value;
        }
        ADD_FAILURE() << "no write to 0x" << std::hex << reg << " in " << p.ToString();
        return 0;
    }
    // (width - 1, height - 1) of each fill packet, with its destination.
    struct FillPacketView {
        uint32_t lines, pixels, destination;
    };
    static std::vector<FillPacketView> Fills(const DecodedStream& s) {
        std::vector<FillPacketView> out;
        for (const DecodedPacket& p : OfKind(s, PacketKind::Pairs)) {
            EXPECT_EQ(Written(p, 0x00), 0xF0002001u);
            // Register 0x10 holds lines less one in the upper half and pixels less one in the
            // lower, and 0x34 holds the destination divided by 8. A size of 0x000103FF is thus 2
            // lines of 1024 pixels, and 0x8000 in 0x34 means address 0x40000.
            const uint32_t sz = Written(p, 0x10);
            out.push_back({(sz >> 16) + 1, (sz & 0xFFFF) + 1, Written(p, 0x34) << 3});
        }
        return out;
    }
    struct ChannelPacketView {
        uint32_t control, length, system, local;
    };
    // A channel packet opens and closes with a write to the same control register, and that
    // register tells the direction: 0xE90 brings system memory into video memory, 0xE94 goes the
    // other way. Each channel has its own length and address registers, so the control register
    // has to be read first to know which ones to look up.
    static std::vector<ChannelPacketView> Channels(const DecodedStream& s) {
        std::vector<ChannelPacketView> out;
        for (const DecodedPacket& p : OfKind(s, PacketKind::WaitPairs)) {
            EXPECT_EQ(p.writes.size(), 6u);
            const uint32_t control = p.writes.front().reg;
            EXPECT_EQ(p.writes.front().value, 0x19u);
            EXPECT_EQ(p.writes.back(), (RegWrite{control, 3}));
            const bool ch0 = control == 0xE90;
            out.push_back({control, Written(p, ch0 ? 0xE48 : 0xE58), Written(p, ch0 ? 0xE40 : 0xE50),
                           Written(p, ch0 ? 0xE44 : 0xE54)});
        }
        return out;
    }

    HwState hw{};
    AdapterContext ctx{};
    std::vector<uint32_t> storage;
    uint32_t* start = nullptr;
    uint32_t size = 0;
    uint8_t priv[16] = {};
};

TEST_F(PagingBuildTest, FillsAreWholeLinesThenAPartialLine) {
    struct Case {
        const char* what;
        uint64_t bytes;
        std::vector<FillPacketView> packets;
    };
    // A line is 1024 pixels of 4 bytes, or 4096 bytes, and a packet takes at most 2048 lines, or 8
    // MB. For 12 KB and 100 bytes, three whole lines end at 0x103000 and the remaining 100 bytes
    // make 25 pixels. With 6 bytes left over, rounding up gives 2 pixels, so the fill covers 2
    // bytes more than was asked.
    const Case cases[] = {
        {"16 MB: two packets of 2048 lines", 16u << 20,
         {{2048, 1024, 0x100000}, {2048, 1024, 0x100000 + (8u << 20)}}},
        {"12 KB: one packet of three lines", 12 * 1024, {{3, 1024, 0x100000}}},
        {"12 KB and 100 bytes end with a line of 25 pixels", 12 * 1024 + 100,
         {{3, 1024, 0x100000}, {1, 25, 0x103000}}},
        {"under one line", 3000, {{1, 750, 0x100000}}},
        {"a remainder that is not whole pixels is rounded up", 4096 + 6, {{1, 1024, 0x100000}, {1, 2, 0x101000}}},
    };
    for (const Case& c : cases) {
        DXGKARG_BUILDPAGINGBUFFER a = Fill(c.bytes);
        a.MultipassOffset = 0;
        EXPECT_EQ(DxgkDdiBuildPagingBuffer(&ctx, &a), STATUS_SUCCESS) << c.what;
        EXPECT_EQ(a.MultipassOffset, 0u) << c.what;
        const DecodedStream s = Decode(a);
        EXPECT_TRUE(s.complete) << c.what;
        const auto fills = Fills(s);
        ASSERT_EQ(fills.size(), c.packets.size()) << c.what;
        for (size_t i = 0; i < fills.size(); ++i) {
            EXPECT_EQ(fills[i].lines, c.packets[i].lines) << c.what << " packet " << i;
            EXPECT_EQ(fills[i].pixels, c.packets[i].pixels) << c.what << " packet " << i;
            EXPECT_EQ(fills[i].destination, c.packets[i].destination) << c.what << " packet " << i;
        }
        EXPECT_EQ(Misalign32(a.pDmaBuffer), 0u) << c.what;
    }
}

TEST_F(PagingBuildTest, FillPacketWords) {
    DXGKARG_BUILDPAGINGBUFFER a = Fill(2 * kPage, 0x40000, 0xCAFEF00D);
    ASSERT_EQ(DxgkDdiBuildPagingBuffer(&ctx, &a), STATUS_SUCCESS);
    // The packet is 4 header words and 8 register pairs, 20 words or 80 bytes. That is 16 bytes
    // past a 32-byte boundary, so the 16-byte end block brings the total to 96. The size pair
    // reads 2 lines of 1024 pixels for the two pages.
    const std::vector<uint32_t> expected = {
        kCmdFormPairs, 8, 0, kCmdFiller, 0x04, 0x80000300, 0x0C, 0, 0x10, (1u << 16) | 0x3FF, 0x18, 0xCAFEF00D,
        0x2C, 0, 0x34, 0x40000 >> 3, 0x38, 0x02000000, 0x00, 0xF0002001,
        // the closing end block, which ends on a 32-byte boundary
        kCmdEndBlock[0], kCmdEndBlock[1], kCmdEndBlock[2], kCmdEndBlock[3]};
    ASSERT_EQ(static_cast<uint32_t*>(a.pDmaBuffer) - start, ptrdiff_t(expected.size()));
    EXPECT_EQ(std::vector<uint32_t>(start, start + expected.size()), expected);
}

// A fill larger than the buffer takes several calls; each call keeps its
// progress in MultipassOffset and the pieces add up to the whole.
TEST_F(PagingBuildTest, FillsResumeAcrossBuffers) {
    const uint64_t total = 40ull << 20;  // five packets
    // Five packets of 80 bytes need 400 bytes, so 200 cannot hold them and the fill has to be
    // split.
    SetBuffer(200);
    uint32_t calls = 0, lines = 0;
    ULONG offset = 0;
    NTSTATUS status;
    do {
        DXGKARG_BUILDPAGINGBUFFER a = Fill(total);
        a.MultipassOffset = offset;
        status = DxgkDdiBuildPagingBuffer(&ctx, &a);
        ASSERT_TRUE(status == STATUS_SUCCESS || status == STATUS_GRAPHICS_INSUFFICIENT_DMA_BUFFER);
        ASSERT_LE(static_cast<uint8_t*>(a.pDmaBuffer), reinterpret_cast<uint8_t*>(start) + size);
        for (const auto& f : Fills(Decode(a))) {
            // Lines counted over earlier buffers fix where the next packet must start. After one
            // full packet of 2048 lines that is 0x100000 plus 8 MB, or 0x900000, so a gap or an
            // overlap between calls shows up here.
            EXPECT_EQ(f.destination, 0x100000 + uint64_t(lines) * kPage);
            lines += f.lines;
        }
        if (status != STATUS_SUCCESS) {
            // A call that runs out of space must still have moved forward, or the caller would
            // repeat it forever. On success the offset returns to 0, which is checked after the
            // loop.
            ASSERT_GT(a.MultipassOffset, offset);
            EXPECT_EQ(a.MultipassOffset, uint64_t(lines) * kPage);
        }
        offset = a.MultipassOffset;
        ASSERT_LT(++calls, 100u);
    } while (status != STATUS_SUCCESS);
    EXPECT_EQ(uint64_t(lines) * kPage, total);
    EXPECT_EQ(offset, 0u);
    EXPECT_GT(calls, 1u);
}

TEST_F(PagingBuildTest, MdlTransfersWriteOnePacketPerPageRun) {
    struct Case {
        const char* what;
        std::vector<PFN_NUMBER> frames;
        uint64_t bytes;
        std::vector<ChannelPacketView> packets;
    };
    // A frame number times 4096 is the system address, so frame 0x300 is 0x300000. Neighbouring
    // frames join into one packet, and the local address moves on by the length of the run before
    // it. In the case of two runs, the first covers 2 pages, so the second starts at 0x200000 +
    // 0x2000 = 0x202000.
    const Case cases[] = {
        {"consecutive pages: one packet", {0x300, 0x301, 0x302, 0x303}, 4 * kPage,
         {{0xE90, 4 * kPage, 0x300000, 0x200000}}},
        {"scattered pages: one packet each", {0x300, 0x500, 0x302, 0x700}, 4 * kPage,
         {{0xE90, kPage, 0x300000, 0x200000},
          {0xE90, kPage, 0x500000, 0x201000},
          {0xE90, kPage, 0x302000, 0x202000},
          {0xE90, kPage, 0x700000, 0x203000}}},
        {"two runs", {0x300, 0x301, 0x800, 0x801, 0x802}, 5 * kPage,
         {{0xE90, 2 * kPage, 0x300000, 0x200000}, {0xE90, 3 * kPage, 0x800000, 0x202000}}},
        {"a size that is not whole pages ends with a short run", {0x300, 0x301, 0x900}, 2 * kPage + 100,
         {{0xE90, 2 * kPage, 0x300000, 0x200000}, {0xE90, 100, 0x900000, 0x202000}}},
        {"the transfer stops where its size ends", {0x300, 0x301, 0x302, 0x303}, 2 * kPage,
         {{0xE90, 2 * kPage, 0x300000, 0x200000}}},
    };
    for (const Case& c : cases) {
        HandMdl m(c.frames);
        DXGKARG_BUILDPAGINGBUFFER a = SystemToLocal(m.mdl, c.bytes);
        EXPECT_EQ(DxgkDdiBuildPagingBuffer(&ctx, &a), STATUS_SUCCESS) << c.what;
        const auto ch = Channels(Decode(a));
        ASSERT_EQ(ch.size(), c.packets.size()) << c.what;
        for (size_t i = 0; i < ch.size(); ++i) {
            EXPECT_EQ(ch[i].control, c.packets[i].control) << c.what << " packet " << i;
            EXPECT_EQ(ch[i].length, c.packets[i].length) << c.what << " packet " << i;
            EXPECT_EQ(ch[i].system, c.packets[i].system) << c.what << " packet " << i;
            EXPECT_EQ(ch[i].local, c.packets[i].local) << c.what << " packet " << i;
        }
    }
}

TEST_F(PagingBuildTest, TransferDirectionsAndOffsets) {
    HandMdl m({0x300, 0x301});
    // Video memory to system pages: channel 1, the local side from the source.
    DXGKARG_BUILDPAGINGBUFFER a = Args(DXGK_OPERATION_TRANSFER);
    a.Transfer.TransferSize = 2 * kPage;
    // With system pages the offset moves the local side alone: the packet reads video memory from
    // 0x400010 but still starts at the MDL's first page, 0x300000.
    a.Transfer.TransferOffset = 0x10;
    a.Transfer.Source.SegmentId = 1;
    a.Transfer.Source.SegmentAddress.QuadPart = 0x400000;
    a.Transfer.Destination.SegmentId = 0;
    a.Transfer.Destination.pMdl = m.mdl;
    ASSERT_EQ(DxgkDdiBuildPagingBuffer(&ctx, &a), STATUS_SUCCESS);
    auto ch = Channels(Decode(a));
    ASSERT_EQ(ch.size(), 1u);
    EXPECT_EQ(ch[0].control, 0xE94u);
    EXPECT_EQ(ch[0].system, 0x300000u);
    EXPECT_EQ(ch[0].local, 0x400010u);

    // Aperture to video memory: one packet for the whole size.
    a = Args(DXGK_OPERATION_TRANSFER);
    a.Transfer.TransferSize = 64 * kPage;
    a.Transfer.Source.SegmentId = 2;
    a.Transfer.Source.SegmentAddress.QuadPart = 0xD0004000;
    a.Transfer.Destination.SegmentId = 1;
    a.Transfer.Destination.SegmentAddress.QuadPart = 0x800000;
    ASSERT_EQ(DxgkDdiBuildPagingBuffer(&ctx, &a), STATUS_SUCCESS);
    ch = Channels(Decode(a));
    ASSERT_EQ(ch.size(), 1u);
    EXPECT_EQ(ch[0].control, 0xE90u);
    EXPECT_EQ(ch[0].length, 64 * kPage);
    EXPECT_EQ(ch[0].system, 0xD0004000u);
    EXPECT_EQ(ch[0].local, 0x800000u);

    // Video memory to the aperture.
    std::swap(a.Transfer.Source, a.Transfer.Destination);
    // The previous build moved the pointer forward. Without this reset the new packet would land
    // behind the old one, and Decode, which begins at start, would find two.
    a.pDmaBuffer = start;
    ASSERT_EQ(DxgkDdiBuildPagingBuffer(&ctx, &a), STATUS_SUCCESS);
    ch = Channels(Decode(a));
    ASSERT_EQ(ch.size(), 1u);
    EXPECT_EQ(ch[0].control, 0xE94u);
    EXPECT_EQ(ch[0].system, 0xD0004000u);

    // One packet moves at most 0xFFFFF000 bytes (an aperture over the first 4 GB).
    hw.agp_aperture_base = 0;
    hw.agp_aperture_size = 0x100000000ull;
    a.Transfer.Source.SegmentAddress.QuadPart = 0;
    a.Transfer.Destination.SegmentAddress.QuadPart = 0;
    a.Transfer.TransferSize = 0xFFFFF000ull;
    a.pDmaBuffer = start;
    ASSERT_EQ(DxgkDdiBuildPagingBuffer(&ctx, &a), STATUS_SUCCESS);
    ch = Channels(Decode(a));
    ASSERT_EQ(ch.size(), 1u);
    EXPECT_EQ(ch[0].length, 0xFFFFF000u);
    a.Transfer.TransferSize = 0xFFFFF001ull;
    a.pDmaBuffer = start;
    EXPECT_EQ(DxgkDdiBuildPagingBuffer(&ctx, &a), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(a.pDmaBuffer, start);

    // Without an aperture segment, segment 2 names nothing this driver moves.
    ctx.segment_aperture = 0;
    a.pDmaBuffer = start;
    ASSERT_EQ(DxgkDdiBuildPagingBuffer(&ctx, &a), STATUS_SUCCESS);
    EXPECT_EQ(a.pDmaBuffer, start);
}

TEST_F(PagingBuildTest, EngineFetchModeUsesModeZeroAndTheTailPair) {
    // With this flag the mode register 0xE80 gets 0 instead of 2, and a further packet writes the
    // transfer's local address to register 0x6C. The second half of the test clears the flag and
    // expects that packet to be gone.
    hw.feature_flags = kFeatureEngineFetchesSystemMemory;
    HandMdl m({0x300});
    DXGKARG_BUILDPAGINGBUFFER a = SystemToLocal(m.mdl, kPage);
    ASSERT_EQ(DxgkDdiBuildPagingBuffer(&ctx, &a), STATUS_SUCCESS);
    const DecodedStream s = Decode(a);
    const auto waits = OfKind(s, PacketKind::WaitPairs);
    ASSERT_EQ(waits.size(), 1u);
    EXPECT_EQ(Written(waits[0], 0xE80), 0u);
    const auto pairs = OfKind(s, PacketKind::Pairs);
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].writes, (std::vector<RegWrite>{{0x6C, 0x200000}}));

    hw.feature_flags = 0;
    a = SystemToLocal(m.mdl, kPage);
    ASSERT_EQ(DxgkDdiBuildPagingBuffer(&ctx, &a), STATUS_SUCCESS);
    EXPECT_EQ(Written(OfKind(Decode(a), PacketKind::WaitPairs).at(0), 0xE80), 2u);
    EXPECT_TRUE(OfKind(Decode(a), PacketKind::Pairs).empty());
}

// Transfers between video memory and itself, discards and the other
// operations write nothing of their own.
TEST_F(PagingBuildTest, OperationsWithoutCommands) {
    // Starting 16 bytes past a boundary makes the alignment visible. A transfer within video
    // memory writes just the end block that reaches the next 32-byte boundary, while the
    // operations further down and the empty fill leave even this misaligned pointer where it was.
    SetBuffer(0x1000, 16);
    DXGKARG_BUILDPAGINGBUFFER a = Args(DXGK_OPERATION_TRANSFER);
    a.Transfer.TransferSize = kPage;
    a.Transfer.Source.SegmentId = 1;
    a.Transfer.Destination.SegmentId = 1;
    ASSERT_EQ(DxgkDdiBuildPagingBuffer(&ctx, &a), STATUS_SUCCESS);
    const DecodedStream s = Decode(a);
    EXPECT_EQ(s.Commands().size(), 1u);  // the end block that aligns the buffer
    EXPECT_EQ(s.Count(PacketKind::StreamTail), 1u);
    EXPECT_EQ(Misalign32(a.pDmaBuffer), 0u);

    for (auto op : {DXGK_OPERATION_DISCARD_CONTENT, DXGK_OPERATION_MAP_APERTURE_SEGMENT,
                    DXGK_OPERATION_READ_PHYSICAL}) {
        a = Args(op);
        EXPECT_EQ(DxgkDdiBuildPagingBuffer(&ctx, &a), STATUS_SUCCESS);
        EXPECT_EQ(a.pDmaBuffer, start);
    }
    a = Fill(0);
    EXPECT_EQ(DxgkDdiBuildPagingBuffer(&ctx, &a), STATUS_SUCCESS);
    EXPECT_EQ(a.pDmaBuffer, start);
}

TEST_F(PagingBuildTest, BufferSizes) {
    HandMdl m({0x300, 0x400});
    // One byte less than the 120 that the next case accepts: the call fails before it writes a
    // word or makes any progress.
    SetBuffer(119);
    DXGKARG_BUILDPAGINGBUFFER a = SystemToLocal(m.mdl, 2 * kPage);
    EXPECT_EQ(DxgkDdiBuildPagingBuffer(&ctx, &a), STATUS_GRAPHICS_INSUFFICIENT_DMA_BUFFER);
    EXPECT_EQ(a.pDmaBuffer, start);
    EXPECT_EQ(a.MultipassOffset, 0u);

    // 120 bytes hold one channel packet; the second page needs another buffer.
    SetBuffer(120);
    a = SystemToLocal(m.mdl, 2 * kPage);
    EXPECT_EQ(DxgkDdiBuildPagingBuffer(&ctx, &a), STATUS_GRAPHICS_INSUFFICIENT_DMA_BUFFER);
    EXPECT_EQ(a.MultipassOffset, kPage);
    EXPECT_EQ(Channels(Decode(a)).size(), 1u);
    // Only the pointer is put back. MultipassOffset keeps its 4096 from the first call, so the
    // second one resumes at frame 0x400 and local address 0x201000.
    a.pDmaBuffer = start;
    EXPECT_EQ(DxgkDdiBuildPagingBuffer(&ctx, &a), STATUS_SUCCESS);
    EXPECT_EQ(a.MultipassOffset, 0u);
    const auto ch = Channels(Decode(a));
    ASSERT_EQ(ch.size(), 1u);
    EXPECT_EQ(ch[0].system, 0x400000u);
    EXPECT_EQ(ch[0].local, 0x201000u);

    // A misaligned 120-byte buffer still holds its opening end block and
    // one packet.
    SetBuffer(120, 20);
    a = SystemToLocal(m.mdl, 2 * kPage);
    EXPECT_EQ(DxgkDdiBuildPagingBuffer(&ctx, &a), STATUS_GRAPHICS_INSUFFICIENT_DMA_BUFFER);
    EXPECT_EQ(a.MultipassOffset, kPage);
    // Word 30 is the first one after the 120 bytes, so the fill pattern must still be there.
    EXPECT_EQ(start[120 / 4], 0xA5A5A5A5u);

    // Nothing is ever written past the end: the longer packet of the
    // engine-fetch mode and its closing end block do not fit 120 bytes.
    hw.feature_flags = kFeatureEngineFetchesSystemMemory;
    SetBuffer(120);
    a = SystemToLocal(m.mdl, 2 * kPage);
    EXPECT_EQ(DxgkDdiBuildPagingBuffer(&ctx, &a), STATUS_GRAPHICS_INSUFFICIENT_DMA_BUFFER);
    EXPECT_EQ(a.MultipassOffset, 0u);
    EXPECT_LE(static_cast<uint8_t*>(a.pDmaBuffer), reinterpret_cast<uint8_t*>(start) + 120);
    EXPECT_EQ(start[120 / 4], 0xA5A5A5A5u);
}

// The smallest buffer that takes the whole transfer is filled to its last
// word: a packet and its closing end block may end exactly at the end.
TEST_F(PagingBuildTest, APacketMayEndExactlyAtTheBufferEnd) {
    HandMdl m({0x300, 0x400});
    // Sizes grow a word at a time, so the first success is the smallest buffer that works. If the
    // space check asked for more than is really written, the pointer would stop short of the end
    // and the comparison would fail.
    for (uint32_t bytes = 64; bytes <= 512; bytes += 4) {
        SetBuffer(bytes);
        DXGKARG_BUILDPAGINGBUFFER a = SystemToLocal(m.mdl, 2 * kPage);
        if (DxgkDdiBuildPagingBuffer(&ctx, &a) != STATUS_SUCCESS) continue;
        EXPECT_EQ(static_cast<uint8_t*>(a.pDmaBuffer), reinterpret_cast<uint8_t*>(start) + bytes) << bytes;
        EXPECT_EQ(Channels(Decode(a)).size(), 2u);
        return;
    }
    ADD_FAILURE() << "no buffer size took the transfer";
}

TEST_F(PagingBuildTest, PrivateDataKeepsTheLowestStart) {
    DXGKARG_BUILDPAGINGBUFFER a = Fill(kPage);
    const uint64_t mine = reinterpret_cast<uintptr_t>(start);
    const uint64_t lower = mine - 0x1000, higher = mine + 0x1000;
    // The first 8 private bytes keep the lowest buffer start seen so far, with 0 meaning that none
    // is recorded yet. So 0 and a higher address are both replaced by this buffer's start, and a
    // lower one stays.
    for (uint64_t before : {uint64_t{0}, lower, higher}) {
        std::memcpy(priv, &before, 8);
        a = Fill(kPage);
        ASSERT_EQ(DxgkDdiBuildPagingBuffer(&ctx, &a), STATUS_SUCCESS);
        uint64_t after = 0;
        std::memcpy(&after, priv, 8);
        EXPECT_EQ(after, before == lower ? lower : mine);
    }
}

// Arguments the builder cannot use are refused and leave the buffer pointer.
TEST_F(PagingBuildTest, RefusedArguments) {
    // The cases below store pointers to these MDLs, so the MDLs are declared first and live until
    // the loop has run.
    HandMdl two({0x300, 0x301});
    HandMdl high({PFN_NUMBER{0x100000}});  // a page at 4 GB
    HandMdl offset_mdl({0x300, 0x301});
    offset_mdl.mdl->ByteOffset = 0x10;
    struct Case {
        const char* what;
        DXGKARG_BUILDPAGINGBUFFER args;
    };
    std::vector<Case> cases;
    cases.push_back({"no MDL", SystemToLocal(nullptr, kPage)});
    cases.push_back({"an MDL shorter than the transfer", SystemToLocal(two.mdl, 3 * kPage)});
    cases.push_back({"a page the channel cannot address", SystemToLocal(high.mdl, kPage)});
    cases.push_back({"an MDL that does not start on a page", SystemToLocal(offset_mdl.mdl, kPage)});
    // The sum is 0x100001000, which no longer fits in 32 bits.
    cases.push_back({"a local address past 4 GB", SystemToLocal(two.mdl, kPage, 0xFFFFF000ull + 0x2000)});
    cases.push_back({"an aperture address below the aperture", ApertureToLocal(0x100000, kPage)});
    cases.push_back({"an aperture range past the aperture's end", ApertureToLocal(0xDFFFF000, 2 * kPage)});
    {
        // The address alone would fit, but the offset of 0x2000 brings it to 0xE0000000, the first
        // byte after the aperture. The offset therefore has to be counted in the range check, and
        // swapping the two sides tests the same in the other direction.
        DXGKARG_BUILDPAGINGBUFFER a = ApertureToLocal(0xDFFFE000, kPage);
        a.Transfer.TransferOffset = 2 * kPage;
        cases.push_back({"an aperture offset past the aperture's end", a});
        std::swap(a.Transfer.Source, a.Transfer.Destination);
        cases.push_back({"video memory to past the aperture's end", a});
    }
    // The packet stores the destination divided by 8, so an address ending in 4 could not be
    // expressed.
    cases.push_back({"a fill destination not on 8 bytes", Fill(kPage, 0x100004)});
    cases.push_back({"a fill larger than 4 GB", Fill(0x100000000ull)});
    {
        DXGKARG_BUILDPAGINGBUFFER a = Fill(kPage);
        a.MultipassOffset = 2 * kPage;
        cases.push_back({"progress past the size", a});
    }
    for (Case& c : cases) {
        const ULONG offset = c.args.MultipassOffset;
        EXPECT_EQ(DxgkDdiBuildPagingBuffer(&ctx, &c.args), STATUS_INVALID_PARAMETER) << c.what;
        // A refusal must leave both the pointer and the progress as they were. This also lets the
        // cases share one buffer without rewinding it.
        EXPECT_EQ(c.args.pDmaBuffer, start) << c.what;
        EXPECT_EQ(c.args.MultipassOffset, offset) << c.what;
    }
    // The last page of the aperture is taken.
    DXGKARG_BUILDPAGINGBUFFER last = ApertureToLocal(0xDFFFF000, kPage);
    EXPECT_EQ(DxgkDdiBuildPagingBuffer(&ctx, &last), STATUS_SUCCESS);
    // The chip's own aperture runs from 0 to its size.
    ctx.segment_own_aperture = 2;
    hw.aperture_size_mb = 64;
    last = ApertureToLocal(0x3FFF000, kPage);
    EXPECT_EQ(DxgkDdiBuildPagingBuffer(&ctx, &last), STATUS_SUCCESS);
    last = ApertureToLocal(0x4000000, kPage);
    EXPECT_EQ(DxgkDdiBuildPagingBuffer(&ctx, &last), STATUS_INVALID_PARAMETER);
    ctx.segment_own_aperture = 0;
    // The largest fill is taken.
    DXGKARG_BUILDPAGINGBUFFER a = Fill(0xFFFFFFFFull);
    EXPECT_EQ(DxgkDdiBuildPagingBuffer(&ctx, &a), STATUS_SUCCESS);
    EXPECT_FALSE(Fills(Decode(a)).empty());
    // A transfer of nothing succeeds and writes nothing.
    a = SystemToLocal(two.mdl, 0);
    EXPECT_EQ(DxgkDdiBuildPagingBuffer(&ctx, &a), STATUS_SUCCESS);
    EXPECT_EQ(a.pDmaBuffer, start);
    a = Fill(kPage);
    a.pDmaBuffer = nullptr;
    EXPECT_EQ(DxgkDdiBuildPagingBuffer(&ctx, &a), STATUS_INVALID_PARAMETER);
    a = Fill(kPage);
    // Commands are 32-bit words, so a buffer that starts 2 bytes into a word is refused.
    a.pDmaBuffer = reinterpret_cast<uint8_t*>(start) + 2;
    EXPECT_EQ(DxgkDdiBuildPagingBuffer(&ctx, &a), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(DxgkDdiBuildPagingBuffer(nullptr, &a), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(DxgkDdiBuildPagingBuffer(&ctx, nullptr), STATUS_INVALID_PARAMETER);
}

}  // namespace
