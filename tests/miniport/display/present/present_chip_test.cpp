// Presents that reach the chip: blits and fills built by DxgkDdiPresent are
// submitted like any DMA buffer and executed by the chip model's engines,
// and the destination's video memory shows the result. The space checks
// stop a buffer before a sub-rectangle that does not fit, and the resumed
// calls finish the rest.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "miniport/display/scanout/present.h"
#include "platform/dxgkrnl/allocations.h"
#include "platform/dxgkrnl/dxgk_display.h"
#include "tests/miniport/submit/ring/ring_fixture.h"
#include "tools/decoder/command_decoder.h"

namespace ring_test {
namespace {

using nivra_test::DecodeCommands;
using nivra_test::PacketKind;

// Runs the driver's present call against a chip model with working engines and compares the frame
// buffer, the engine counters and the decoded packets with what the request should give. The
// fixture boots the ring and makes two surfaces, the source painted with its own coordinates and
// the destination cleared. Blt fills the arguments; Present passes them on with a fresh DMA
// buffer, submits what was written and waits for its fence, so pixels may be read as soon as it
// returns. Blt keeps its lists in the fixture, so arguments from one call go stale at the next.
constexpr ULONG kWidth = 64;
constexpr ULONG kHeight = 32;

// Every pixel gets its own value: x sits in the low 12 bits and y above it, so (3, 2) gives
// 0xFF002003. The set top byte keeps a copied pixel apart from the cleared destination's 0.
uint32_t Pattern(ULONG x, ULONG y) { return 0xFF000000u | y << 12 | x; }

class PresentChipTest : public RingAdapterTest {
protected:
    void SetUp() override {
        RingAdapterTest::SetUp();
        BootRing();
        table = dxgk::DriverTable(driver);
        src = Shadow();
        dst = Shadow();
        Paint(src, true);
        Paint(dst, false);
    }

    // The pitch goes in as 0 and is filled in by the call.
    D3DKMT_HANDLE Shadow() {
        D3DKMDT_SHADOWSURFACEDATA data{kWidth, kHeight, D3DDDIFMT_A8R8G8B8, 0};
        D3DKMT_HANDLE h = 0;
        EXPECT_EQ(dxgk::CreateStandardAllocation(device, D3DKMDT_STANDARDALLOCATION_SHADOWSURFACE, &data, &h),
                  STATUS_SUCCESS);
        // 64 pixels of 4 bytes make 256, with no padding between rows. The tests index pixels as y
        // * kWidth + x and would read the wrong ones with any other pitch.
        EXPECT_EQ(data.Pitch, kWidth * 4);
        return h;
    }
    // Looks the allocation up on each call instead of keeping a pointer. The offset counts from
    // the frame buffer's start only for the local segment, hence the segment check. The checks are
    // EXPECT because gtest's ASSERT needs a function returning void.
    uint32_t* Pixels(D3DKMT_HANDLE h) {
        dxgk::AllocationView v{};
        EXPECT_TRUE(dxgk::FindAllocation(device, h, &v));
        EXPECT_EQ(v.segment, kSegmentLocal);
        return reinterpret_cast<uint32_t*>(chip->FrameBuffer() + v.offset);
    }
    void Paint(D3DKMT_HANDLE h, bool pattern) {
        uint32_t* p = Pixels(h);
        for (ULONG y = 0; y < kHeight; ++y) {
            for (ULONG x = 0; x < kWidth; ++x) p[y * kWidth + x] = pattern ? Pattern(x, y) : 0;
        }
    }
    // Entry 0 is the source and entry 1 the destination. The same handle may stand in both, as in
    // the scroll test.
    std::vector<DXGK_ALLOCATIONLIST> List(D3DKMT_HANDLE source, D3DKMT_HANDLE destination) {
        const D3DKMT_HANDLE handles[2] = {source, destination};
        std::vector<DXGK_ALLOCATIONLIST> list(2);
        EXPECT_EQ(dxgk::BuildAllocationList(device, handles, nullptr, 2, list.data()), STATUS_SUCCESS);
        return list;
    }

    struct Result {
        NTSTATUS status;
        ULONG multipass;
        std::vector<uint32_t> words;
    };
    // One call into a fresh DMA buffer of `dma_size` bytes; what it wrote
    // is submitted and run to its fence.
    Result Present(DXGKARG_PRESENT a, ULONG dma_size) {
        // The arguments came in by value, so the driver's changes to the buffer pointers and
        // MultipassOffset stay in this copy. A caller that resumes a present has to carry the
        // offset itself.
        dxgk::DmaBufferView buf{};
        EXPECT_EQ(dxgk::AcquireDmaBuffer(device, &buf), STATUS_SUCCESS);
        EXPECT_LE(dma_size, buf.size);
        a.pDmaBuffer = buf.cpu;
        a.DmaSize = dma_size;
        a.pDmaBufferPrivateData = buf.private_data;
        a.DmaBufferPrivateDataSize = buf.private_size;
        // A braced list is evaluated from left to right, so MultipassOffset is read after the
        // driver has updated it.
        Result r{table->DxgkDdiPresent(SchedulerDriverDevice(), &a), a.MultipassOffset, {}};
        // The driver moves both pointers past what it wrote; their distance from the buffers'
        // starts gives the lengths to submit.
        const auto bytes = ULONG(static_cast<uint8_t*>(a.pDmaBuffer) - static_cast<uint8_t*>(buf.cpu));
        const auto priv = ULONG(static_cast<uint8_t*>(a.pDmaBufferPrivateData) -
                                static_cast<uint8_t*>(buf.private_data));
        // With nothing written there is no submission and no fence to wait for, and words stays
        // empty.
        if (bytes) {
            EXPECT_LE(bytes, dma_size);
            const auto* w = static_cast<const uint32_t*>(buf.cpu);
            // Copied before the buffer is handed over, so that the tests decode what the driver
            // wrote.
            r.words.assign(w, w + bytes / 4);
            const dxgk::Submission s =
                dxgk::SubmitDmaBuffer(device, buf, bytes, priv, DXGK_SUBMITCOMMANDFLAGS_PRESENT);
            EXPECT_EQ(s.status, STATUS_SUCCESS) << s.stage;
            EXPECT_TRUE(dxgk::WaitForFence(device, s.fence));
        }
        return r;
    }
    HANDLE SchedulerDriverDevice() { return dxgk::SchedulerDriverDevice(device); }

    DXGKARG_PRESENT Blt(const RECT& s, const RECT& d, const std::vector<RECT>& subrects,
                        const std::vector<DXGK_ALLOCATIONLIST>& list) {
        // The arguments hold bare pointers, while callers pass temporaries. The copies in the
        // fixture keep the rectangles and allocations alive until Present has run.
        rects = subrects;
        allocations = list;
        DXGKARG_PRESENT a{};
        a.pAllocationList = allocations.data();
        a.AllocationListSize = static_cast<ULONG>(allocations.size());
        a.SrcRect = s;
        a.DstRect = d;
        a.SubRectCnt = static_cast<ULONG>(rects.size());
        a.pDstSubRects = rects.data();
        a.Flags = DXGK_PRESENTFLAGS_BLT;
        return a;
    }

    const DRIVER_INITIALIZATION_DATA* table = nullptr;
    D3DKMT_HANDLE src = 0, dst = 0;
    std::vector<RECT> rects;
    std::vector<DXGK_ALLOCATIONLIST> allocations;
};

TEST_F(PresentChipTest, BltCopiesEachSubRectangleThroughTheChip) {
    // Both rectangles are 32 by 16 and lie (8, 4) apart, so destination pixel (16, 8) must show
    // source pixel (8, 4). The sub-rectangles are in destination coordinates and do not overlap.
    const RECT s{8, 4, 40, 20}, d{16, 8, 48, 24};
    const std::vector<RECT> subrects = {{16, 8, 24, 12}, {30, 10, 48, 24}, {20, 20, 28, 24}};
    const Result r = Present(Blt(s, d, subrects, List(src, dst)), 0x10000);
    ASSERT_EQ(r.status, STATUS_SUCCESS);
    EXPECT_EQ(r.multipass, 0u);
    EXPECT_EQ(eng->FaultText(), "");
    EXPECT_EQ(eng->Stats().copies, 3u);

    const uint32_t* out = Pixels(dst);
    for (ULONG y = 0; y < kHeight; ++y) {
        for (ULONG x = 0; x < kWidth; ++x) {
            bool inside = false;
            // Right and bottom edges are exclusive: {16, 8, 24, 12} covers columns 16 to 23 and
            // rows 8 to 11.
            for (const RECT& q : subrects) inside |= LONG(x) >= q.left && LONG(x) < q.right && LONG(y) >= q.top && LONG(y) < q.bottom;
            // The unsigned subtraction cannot wrap, because it is evaluated only inside a
            // sub-rectangle, where x is at least 16 and y at least 8.
            const uint32_t want = inside ? Pattern(x - 8, y - 4) : 0;
            ASSERT_EQ(out[y * kWidth + x], want) << x << "," << y;
        }
    }

    // One copy packet and one flush per sub-rectangle, then the tail.
    const auto decoded = DecodeCommands(r.words);
    EXPECT_TRUE(decoded.complete);
    const auto commands = decoded.Commands();
    ASSERT_GE(commands.size(), 6u);
    for (size_t i = 0; i < subrects.size(); ++i) {
        const auto& copy = commands[2 * i];
        EXPECT_EQ(copy.kind, PacketKind::Pairs);
        ASSERT_FALSE(copy.writes.empty());
        // The mode is the packet's first write and the command its last, with the coordinates'
        // writes between them left unchecked here.
        EXPECT_EQ(copy.writes.back().reg, kReg2dCommand);
        // The source lies above and to the left: bottom to top, right to left.
        EXPECT_EQ(copy.writes.back().value, k2dCopy | k2dRightToLeft | k2dBottomToTop);
        EXPECT_EQ(copy.writes.front().value, k2dModeEnable | kPresentDepth32);
        const auto& flush = commands[2 * i + 1];
        EXPECT_EQ(flush.header, k2dFlushHeader);
    }
}

// Source and destination overlap in one surface, so the copy direction matters. Moving down by 3
// from the top row on would overwrite row 3 before it is copied to row 6, and the first three rows
// would repeat down the surface.
TEST_F(PresentChipTest, ScrollsInsideOneSurfaceKeepEveryRow) {
    struct Case {
        const char* what;
        RECT s, d;
    };
    const Case cases[] = {
        {"down", {0, 0, kWidth, kHeight - 3}, {0, 3, kWidth, kHeight}},
        {"up", {0, 3, kWidth, kHeight}, {0, 0, kWidth, kHeight - 3}},
        {"right", {0, 0, kWidth - 5, kHeight}, {5, 0, kWidth, kHeight}},
        {"left", {5, 0, kWidth, kHeight}, {0, 0, kWidth - 5, kHeight}},
    };
    for (const Case& c : cases) {
        // The case before has moved the pixels, so the pattern is painted afresh.
        Paint(src, true);
        const Result r = Present(Blt(c.s, c.d, {c.d}, List(src, src)), 0x10000);
        ASSERT_EQ(r.status, STATUS_SUCCESS) << c.what;
        const uint32_t* out = Pixels(src);
        // The step from a destination pixel back to its source. For "down" dy is 0 - 3 = -3, so
        // row 3 expects the pattern of row 0, while rows 0 to 2 lie outside the destination and
        // keep their own.
        const LONG dx = c.s.left - c.d.left, dy = c.s.top - c.d.top;
        for (LONG y = 0; y < LONG(kHeight); ++y) {
            for (LONG x = 0; x < LONG(kWidth); ++x) {
                const bool moved = x >= c.d.left && x < c.d.right && y >= c.d.top && y < c.d.bottom;
                const uint32_t want = moved ? Pattern(x + dx, y + dy) : Pattern(x, y);
                ASSERT_EQ(out[y * kWidth + x], want) << c.what << " " << x << "," << y;
            }
        }
    }
    EXPECT_EQ(eng->FaultText(), "");
}

TEST_F(PresentChipTest, ColorFillFillsEachSubRectangle) {
    // Both outer rectangles are empty: a fill is placed by its sub-rectangles alone. The second
    // one ends exactly at the surface's bottom right corner.
    DXGKARG_PRESENT a = Blt({}, {}, {{0, 0, 4, 2}, {60, 30, 64, 32}}, List(src, dst));
    a.Flags = DXGK_PRESENTFLAGS_COLORFILL;
    a.Color = 0x00C0FFEE;
    const Result r = Present(a, 0x10000);
    ASSERT_EQ(r.status, STATUS_SUCCESS);
    const uint32_t* out = Pixels(dst);
    for (ULONG y = 0; y < kHeight; ++y) {
        for (ULONG x = 0; x < kWidth; ++x) {
            // The second rectangle needs no upper bounds here, since the loops end at its right
            // and bottom edges.
            const bool in = (x < 4 && y < 2) || (x >= 60 && y >= 30);
            ASSERT_EQ(out[y * kWidth + x], in ? 0x00C0FFEEu : 0u) << x << "," << y;
        }
    }
    EXPECT_EQ(eng->Stats().fills, 2u);
    const auto commands = DecodeCommands(r.words).Commands();
    ASSERT_GE(commands.size(), 2u);
    EXPECT_EQ(commands[0].writes.back().value, k2dSolidFill);
}

// Each call takes as many sub-rectangles as its space allows; MultipassOffset
// resumes the rest, and all of them reach the destination once.
TEST_F(PresentChipTest, SpaceChecksStopAndMultipassResumes) {
    struct Case {
        const char* what;
        ULONG flags;
        ULONG dma_size;
        std::vector<ULONG> per_call;  // sub-rectangles each call writes
    };
    // The sizes probe the limit: 128 bytes beyond the space for one blit admit a second, 127 do
    // not. With room for two, five rectangles take calls of 2, 2 and 1. The length of per_call is
    // also the number of calls expected.
    const Case cases[] = {
        {"blit, room for one", DXGK_PRESENTFLAGS_BLT, kPresentBltSpace, {1, 1, 1, 1, 1}},
        {"blit, one byte short of two", DXGK_PRESENTFLAGS_BLT, kPresentBltSpace + 127, {1, 1, 1, 1, 1}},
        {"blit, room for two", DXGK_PRESENTFLAGS_BLT, kPresentBltSpace + 128, {2, 2, 1}},
        {"fill, room for one", DXGK_PRESENTFLAGS_COLORFILL, kPresentFillSpace, {1, 1, 1, 1, 1}},
        {"fill, room for three", DXGK_PRESENTFLAGS_COLORFILL, kPresentFillSpace + 160, {3, 2}},
        {"blit, room for all", DXGK_PRESENTFLAGS_BLT, 0x1000, {5}},
    };
    std::vector<RECT> rows;
    for (LONG y = 0; y < 5; ++y) rows.push_back({0, y, 16, y + 1});
    for (const Case& c : cases) {
        Paint(dst, false);
        // The source starts ten rows down, so destination row 0 shows source row 10. Fill cases
        // reuse these arguments with other flags.
        DXGKARG_PRESENT a = Blt({0, 10, kWidth, kHeight}, {0, 0, kWidth, kHeight - 10}, rows, List(src, dst));
        a.Flags = c.flags;
        a.Color = 0x77;
        ULONG offset = 0;
        for (size_t call = 0; call < c.per_call.size(); ++call) {
            a.MultipassOffset = offset;
            const Result r = Present(a, c.dma_size);
            const bool last = call + 1 == c.per_call.size();
            ASSERT_EQ(r.status, last ? STATUS_SUCCESS : STATUS_GRAPHICS_INSUFFICIENT_DMA_BUFFER)
                << c.what << " call " << call;
            // Each blit or fill is one Pairs packet, so flushes and the tail do not enter the
            // count.
            const size_t drawn = DecodeCommands(r.words).Count(PacketKind::Pairs);
            EXPECT_EQ(drawn, c.per_call[call]) << c.what << " call " << call;
            offset += c.per_call[call];
            // The offset counts from the first sub-rectangle, not from the last call: with room
            // for two it reads 2, then 4, and goes back to 0 when the list is done.
            EXPECT_EQ(r.multipass, last ? 0u : offset) << c.what << " call " << call;
        }
        const uint32_t* out = Pixels(dst);
        // One row and one column more than the rectangles cover, to catch drawing past their
        // edges.
        for (ULONG y = 0; y < 6; ++y) {
            for (ULONG x = 0; x < 17; ++x) {
                const bool in = y < 5 && x < 16;
                const uint32_t want = !in ? 0 : c.flags == DXGK_PRESENTFLAGS_BLT ? Pattern(x, y + 10) : 0x77u;
                ASSERT_EQ(out[y * kWidth + x], want) << c.what << " " << x << "," << y;
            }
        }
    }
    EXPECT_EQ(eng->FaultText(), "");
}

TEST_F(PresentChipTest, FlipNeedsNoBuffer) {
    DXGKARG_PRESENT a{};
    a.Flags = DXGK_PRESENTFLAGS_FLIP;
    // The DMA buffer pointer is null here, and the driver must neither refuse the flip nor set the
    // pointer.
    EXPECT_EQ(table->DxgkDdiPresent(SchedulerDriverDevice(), &a), STATUS_SUCCESS);
    EXPECT_EQ(a.pDmaBuffer, nullptr);
    // With a buffer only the tail is written, and the engine runs it.
    const Result r = Present(a, 0x1000);
    EXPECT_EQ(r.status, STATUS_SUCCESS);
    const auto commands = DecodeCommands(r.words).Commands();
    // Without this check an empty buffer would pass the loop below unnoticed.
    ASSERT_FALSE(commands.empty());
    for (const auto& p : commands) EXPECT_EQ(p.kind, PacketKind::StreamTail);
    EXPECT_EQ(eng->FaultText(), "");
}

}  // namespace
}  // namespace ring_test
