// DMA buffers of DxgkDdiPresent on the driver's own records: the private
// record, the 3D-engine builder for stretches, conversions and video
// formats, address words and their patch locations, and the requests that
// are refused with nothing handed back.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "miniport/adapter/adapter_info.h"
#include "miniport/memory/allocations.h"
#include "miniport/submit/engine_reset.h"
#include "miniport/display/scanout/present.h"
#include "miniport/submit/render.h"
#include "miniport/submit/patch_location.h"
#include "tests/miniport/submit/ring/ring_fixture.h"
#include "tools/decoder/command_decoder.h"

namespace ring_test {
namespace {

using nivra_test::DecodeCommands;
using nivra_test::PacketKind;

// Fills the DMA buffer before each call, so a word the driver did not write can be recognised.
constexpr uint32_t kSentinel = 0x5A5A5A5A;
// Both addresses are multiples of 8, because the command words carry them shifted right by three:
// 0x100000 becomes 0x20000 and 0x200000 becomes 0x40000.
constexpr uint64_t kSrcAddress = 0x100000;
constexpr uint64_t kDstAddress = 0x200000;

// Builds an allocation record by hand. A pitch of 0 means tightly packed rows: 64 pixels of 32
// bits give 256 bytes, and 32 rows a size of 8192. An explicit pitch changes the byte pitch and
// the size, while pitch_pixels stays at the width.
KmdAllocation Surface(uint32_t width, uint32_t height, uint32_t bpp, uint32_t format, uint32_t pitch = 0) {
    KmdAllocation a{};
    a.segment_id = kSegmentLocal;
    a.width = width;
    a.height = height;
    a.bits_per_pixel = bpp;
    a.pitch = pitch ? pitch : width * bpp / 8;
    a.pitch_pixels = width;
    a.aligned_height = height;
    a.size = a.pitch * height;
    a.format = format;
    return a;
}

// Reinterprets the bits of a command word, which a cast would convert as an integer instead.
// memcpy does this without breaking the aliasing rules.
float AsFloat(uint32_t w) {
    float f = 0;
    std::memcpy(&f, &w, sizeof(f));
    return f;
}

// Fixture that holds a complete blit request and calls DxgkDdiPresent on it directly. The argument
// structure is both input and result: the driver moves its buffer, private data and patch list
// pointers past what it used, and the tests compare them with the start of the arrays kept here.
// Members are public because the change functions work through a PresentBuildTest reference, which
// a derived test class could not use to reach protected members.
class PresentBuildTest : public nivra_test::StartedAdapterTest {
public:  // the cases' changes reach the records
    // Also called inside tests to start over with a fresh adapter and request, so each member a
    // test may change has to be reset here. Changes to the request belong after this call, or they
    // are lost.
    void SetUp() override {
        nivra_test::StartedAdapterTest::SetUp();
        Boot(MolvarChip());
        dev = KmdDevice{nullptr, Ctx()};
        dma.fill(kSentinel);
        priv.assign(64, 0xEE);
        src = Surface(64, 32, 32, kFormatA8R8G8B8);
        dst = Surface(64, 32, 32, kFormatA8R8G8B8);
        Place(true);
        patches.assign(16, D3DDDI_PATCHLOCATIONLIST{0xAAAA, 0, 0, 0, 0, 0xBBBB});
        rects = {{0, 0, 16, 8}};
        a = DXGKARG_PRESENT{};
        a.pDmaBuffer = dma.data();
        a.DmaSize = sizeof(dma);
        a.pDmaBufferPrivateData = priv.data();
        // The array has 64 bytes but the driver is told of 16, just enough for one record.
        a.DmaBufferPrivateDataSize = 16;
        a.pAllocationList = list.data();
        a.AllocationListSize = 2;
        a.pPatchLocationListOut = patches.data();
        a.PatchLocationListOutSize = static_cast<ULONG>(patches.size());
        a.SrcRect = {0, 0, 64, 32};
        a.DstRect = {0, 0, 64, 32};
        a.SubRectCnt = 1;
        a.pDstSubRects = rects.data();
        a.Flags = DXGK_PRESENTFLAGS_BLT;
    }
    // Both allocations placed in local video memory, or neither.
    void Place(bool placed) {
        // The list points at src and dst themselves. A test can therefore assign a new surface to
        // either without calling Place again. An unplaced allocation has segment 0 and address 0.
        list[0] = DXGK_ALLOCATIONLIST{&src, 0, placed ? kSegmentLocal : 0, {}};
        list[1] = DXGK_ALLOCATIONLIST{&dst, 0, placed ? kSegmentLocal : 0, {}};
        list[0].PhysicalAddress.QuadPart = placed ? kSrcAddress : 0;
        list[1].PhysicalAddress.QuadPart = placed ? kDstAddress : 0;
    }
    NTSTATUS Call() { return DxgkDdiPresent(&dev, &a); }
    // Distance the driver has moved the buffer pointer, in 32-bit words. It has a meaning only
    // while pDmaBuffer points into dma, so not for a request with a null buffer.
    size_t WordsWritten() const { return static_cast<const uint32_t*>(a.pDmaBuffer) - dma.data(); }
    std::vector<uint32_t> Written() const { return std::vector<uint32_t>(dma.data(), dma.data() + WordsWritten()); }

    KmdDevice dev{};
    alignas(64) std::array<uint32_t, 1024> dma{};
    std::vector<uint8_t> priv;
    KmdAllocation src{}, dst{};
    std::array<DXGK_ALLOCATIONLIST, 2> list{};
    std::vector<D3DDDI_PATCHLOCATIONLIST> patches;
    std::vector<RECT> rects;
    DXGKARG_PRESENT a{};
};

// The record takes 16 bytes: the start address of the DMA buffer in the first eight, zero in the
// next four, and four left as they were. With 15 bytes the present still succeeds, but no record
// is written and the pointer stays.
TEST_F(PresentBuildTest, PrivateRecordOnlyWithSixteenBytes) {
    ASSERT_EQ(Call(), STATUS_SUCCESS);
    uint64_t start = 0;
    std::memcpy(&start, priv.data(), 8);
    EXPECT_EQ(start, reinterpret_cast<uintptr_t>(dma.data()));
    // The OR of the four bytes is zero only if each of them is.
    EXPECT_EQ(priv[8] | priv[9] | priv[10] | priv[11], 0);
    EXPECT_EQ(priv[12], 0xEE);  // bytes 12-15 stay
    EXPECT_EQ(a.pDmaBufferPrivateData, priv.data() + 16);

    SetUp();
    a.DmaBufferPrivateDataSize = 15;
    ASSERT_EQ(Call(), STATUS_SUCCESS);
    EXPECT_EQ(priv[0], 0xEE);
    EXPECT_EQ(a.pDmaBufferPrivateData, priv.data());
}

TEST_F(PresentBuildTest, ThreeDimensionalBuilderTakesWhatTheCopyCannot) {
    struct Case {
        const char* what;
        KmdAllocation source;
        RECT src_rect, dst_rect;
        uint32_t filter;  // state word 7
    };
    // Each source departs in one respect from the 64 x 32 A8R8G8B8 destination: its size, its
    // format or its pitch. The last one has rows of 260 bytes where 256 would be packed. Only the
    // stretch asks for the filter.
    const Case cases[] = {
        {"stretch", Surface(32, 16, 32, kFormatA8R8G8B8), {0, 0, 32, 16}, {0, 0, 64, 32}, 1},
        {"video format", Surface(64, 32, 16, kFormatVideo1), {0, 0, 64, 32}, {0, 0, 64, 32}, 0},
        {"second video format", Surface(64, 32, 16, kFormatVideo2), {0, 0, 64, 32}, {0, 0, 64, 32}, 0},
        {"depth conversion", Surface(64, 32, 16, kFormatR5G6B5), {0, 0, 64, 32}, {0, 0, 64, 32}, 0},
        {"pitch the 2D engine cannot take", Surface(64, 32, 32, kFormatA8R8G8B8, 260), {0, 0, 64, 32},
         {0, 0, 64, 32}, 0},
    };
    for (const Case& c : cases) {
        SetUp();
        src = c.source;
        a.SrcRect = c.src_rect;
        a.DstRect = c.dst_rect;
        rects = {{8, 4, 24, 12}};
        // Taken again after the assignment, since a vector may move its storage when it is
        // assigned to.
        a.pDstSubRects = rects.data();
        ASSERT_EQ(Call(), STATUS_SUCCESS) << c.what;
        const auto decoded = DecodeCommands(Written());
        EXPECT_TRUE(decoded.complete) << c.what;
        // The 2D copy is made of register pairs, so finding none shows that the other path was
        // taken.
        EXPECT_EQ(decoded.Count(PacketKind::Pairs), 0u) << c.what;
        const auto commands = decoded.Commands();
        ASSERT_GE(commands.size(), 2u) << c.what;
        const auto& state = commands[0];
        EXPECT_EQ(state.header, k3dStateHeader) << c.what;
        EXPECT_EQ(state.word2, k3dStateSelect) << c.what;
        // Destination base, pitch and format, then the same three for the source, then the source
        // size and the filter. Width and height share a word, height in the upper half: 64 x 32 is
        // 0x200040.
        const std::vector<uint32_t> want_state = {uint32_t(kDstAddress >> 3), dst.pitch,      dst.format,
                                                  uint32_t(kSrcAddress >> 3), src.pitch,      src.format,
                                                  src.width | src.height << 16,           c.filter};
        EXPECT_EQ(state.data, want_state) << c.what;
        const auto& vertices = commands[1];
        EXPECT_EQ(vertices.header, k3dVertexHeader) << c.what;
        EXPECT_EQ(vertices.count, kRegTableSelect) << c.what;
        EXPECT_EQ(vertices.word2, k3dVertexSelect) << c.what;
        ASSERT_EQ(vertices.data.size(), k3dVertexWords) << c.what;
        // Corners: top left, top right, bottom left, bottom right.
        const double sx = double(c.src_rect.right) / c.dst_rect.right, sy = double(c.src_rect.bottom) / c.dst_rect.bottom;
        // Both rectangles start at 0, so dividing their right and bottom edges gives the scale.
        // Bit 0 of the corner number picks x and bit 1 picks y, which makes corner 2 the point (8,
        // 12). Each corner has four floats: the destination point, then the source point as a
        // fraction of the source size. For the stretch, x = 24 gives 24 * 0.5 / 32 = 0.375.
        const LONG xs[2] = {8, 24}, ys[2] = {4, 12};
        for (int corner = 0; corner < 4; ++corner) {
            const LONG x = xs[corner & 1], y = ys[corner >> 1];
            EXPECT_FLOAT_EQ(AsFloat(vertices.data[4 * corner]), float(x)) << c.what;
            EXPECT_FLOAT_EQ(AsFloat(vertices.data[4 * corner + 1]), float(y)) << c.what;
            EXPECT_FLOAT_EQ(AsFloat(vertices.data[4 * corner + 2]), float(x * sx / src.width)) << c.what;
            EXPECT_FLOAT_EQ(AsFloat(vertices.data[4 * corner + 3]), float(y * sy / src.height)) << c.what;
        }
    }
}

// Source and destination share format, size and pitch, so each case stays on the 2D copy. Its
// first register pair sets the mode, with the depth field combined with the enable bit. For codes
// without an entry of their own, the depth comes from bits_per_pixel.
TEST_F(PresentBuildTest, TheCopysDepthFieldFollowsTheFormat) {
    struct Case {
        uint32_t format, bpp, depth;
    } cases[] = {
        {kFormatP8, 8, kPresentDepth8},
        {kFormatR5G6B5, 16, kPresentDepth16},
        {kFormatA8R8G8B8, 32, kPresentDepth32},
        {kFormatStaging, 32, kPresentDepth32},
        // Other codes draw at their own depth: with the 8-bit field a row of
        // a wider surface would move only part of its bytes.
        {0x1015, 16, kPresentDepth16},
        {0x2040, 32, kPresentDepth32},
        {0x0850, 8, kPresentDepth8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.format);
        SetUp();
        src = Surface(64, 32, c.bpp, c.format);
        dst = Surface(64, 32, c.bpp, c.format);
        ASSERT_EQ(Call(), STATUS_SUCCESS);
        const auto commands = DecodeCommands(Written()).Commands();
        ASSERT_FALSE(commands.empty());
        ASSERT_EQ(commands[0].kind, PacketKind::Pairs);
        EXPECT_EQ(commands[0].writes.front().reg, kReg2dMode);
        EXPECT_EQ(commands[0].writes.front().value, k2dModeEnable | c.depth);
    }
}

TEST_F(PresentBuildTest, ColourKeyFlagsReachTheCopyAndTheStretch) {
    struct Case {
        ULONG flags;
        uint32_t copy_bits;
    } cases[] = {{0, 0},
                 {DXGK_PRESENTFLAGS_SRCCOLORKEY, k2dSourceColourKey},
                 {DXGK_PRESENTFLAGS_DSTCOLORKEY, k2dDestColourKey},
                 {DXGK_PRESENTFLAGS_SRCCOLORKEY | DXGK_PRESENTFLAGS_DSTCOLORKEY, k2dSourceColourKey | k2dDestColourKey}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        // The same flags go down both paths. Shrinking the source to 32 x 16 against a 64 x 32
        // destination is enough to leave the 2D copy.
        for (bool stretch : {false, true}) {
            SetUp();
            a.Flags = DXGK_PRESENTFLAGS_BLT | c.flags;
            if (stretch) a.SrcRect = {0, 0, 32, 16};
            ASSERT_EQ(Call(), STATUS_SUCCESS);
            const auto commands = DecodeCommands(Written()).Commands();
            ASSERT_FALSE(commands.empty());
            if (!stretch) {
                // The command register closes the run of pairs. Here the present flags are
                // translated into the engine's own bits, while the 3D state word below takes them
                // with their present values.
                ASSERT_EQ(commands[0].writes.back().reg, kReg2dCommand);
                EXPECT_EQ(commands[0].writes.back().value, k2dCopy | c.copy_bits);
            } else {
                ASSERT_EQ(commands[0].header, k3dStateHeader);
                // Guards the access to word 7 that follows.
                ASSERT_EQ(commands[0].data.size(), 8u);
                // State word 7: the filter bit and the colour-key flags.
                EXPECT_EQ(commands[0].data[7], 1u | (c.flags & (DXGK_PRESENTFLAGS_SRCCOLORKEY |
                                                               DXGK_PRESENTFLAGS_DSTCOLORKEY)));
            }
        }
    }
}

// An address that is not known yet is written as zero and recorded in the patch list, and
// DxgkDdiPatch fills it in later. The test follows both words through the two calls, then checks
// that placed allocations need no second step.
TEST_F(PresentBuildTest, AddressWordsCarryPatchLocations) {
    Place(false);
    ASSERT_EQ(Call(), STATUS_SUCCESS);
    ASSERT_EQ(a.pPatchLocationListOut, patches.data() + 2);
    // The count shrinks as the pointer moves, from 16 entries to 14, so that the caller can go on
    // with the rest of the list.
    EXPECT_EQ(a.PatchLocationListOutSize, patches.size() - 2);
    // Source base, then destination base, each after its register word.
    const uint32_t regs[2] = {kReg2dSourceBase, kReg2dDestBase};
    for (uint32_t i = 0; i < 2; ++i) {
        const D3DDDI_PATCHLOCATIONLIST& p = patches[i];
        EXPECT_EQ(p.AllocationIndex, i);
        EXPECT_EQ(p.DriverId, kPatchForm2dBase);
        EXPECT_EQ(p.AllocationOffset, 0u);
        EXPECT_EQ(p.SplitOffset, 0u);
        // PatchOffset counts bytes from the start of the buffer and must name a whole word.
        // Divided by 4 it indexes the address word, and one less gives the register word before
        // it.
        ASSERT_EQ(p.PatchOffset % 4, 0u);
        EXPECT_EQ(dma[p.PatchOffset / 4 - 1], regs[i]);
        EXPECT_EQ(dma[p.PatchOffset / 4], 0u);  // not placed yet
    }
    // DxgkDdiPatch writes them once the allocations are placed.
    Place(true);
    DXGKARG_PATCH patch{};
    patch.pDmaBuffer = dma.data();
    patch.DmaBufferSize = sizeof(dma);
    // The patch call takes byte offsets, so the number of words is multiplied by four.
    patch.DmaBufferSubmissionEndOffset = static_cast<ULONG>(WordsWritten() * 4);
    patch.pAllocationList = list.data();
    patch.AllocationListSize = 2;
    patch.pPatchLocationList = patches.data();
    patch.PatchLocationListSize = 2;
    patch.PatchLocationListSubmissionLength = 2;
    ASSERT_EQ(DxgkDdiPatch(Ctx(), &patch), STATUS_SUCCESS);
    EXPECT_EQ(dma[patches[0].PatchOffset / 4], kSrcAddress >> 3);
    EXPECT_EQ(dma[patches[1].PatchOffset / 4], kDstAddress >> 3);

    // Placed allocations are written at once, also without a patch list.
    SetUp();
    a.pPatchLocationListOut = nullptr;
    a.PatchLocationListOutSize = 0;
    ASSERT_EQ(Call(), STATUS_SUCCESS);
    const auto writes = DecodeCommands(Written()).Writes();
    // The two base writes are looked for anywhere in the stream, so the check does not depend on
    // their place among the other registers.
    bool src_base = false, dst_base = false;
    for (const auto& w : writes) {
        src_base |= w.reg == kReg2dSourceBase && w.value == kSrcAddress >> 3;
        dst_base |= w.reg == kReg2dDestBase && w.value == kDstAddress >> 3;
    }
    EXPECT_TRUE(src_base && dst_base);
}

// Each blit needs two patch entries. With three, the first fits and the second does not, so the
// driver stops between blits and does not leave half of one behind. MultipassOffset becomes 1, the
// sub-rectangle to resume with, and the third entry stays unused.
TEST_F(PresentBuildTest, PatchListRunningOutStopsLikeTheSpace) {
    rects = {{0, 0, 8, 8}, {8, 0, 16, 8}};
    a.SubRectCnt = 2;
    // Two rectangles may not fit the storage made for one, so the old pointer could be stale.
    a.pDstSubRects = rects.data();
    a.PatchLocationListOutSize = 3;  // room for one blit's two addresses
    EXPECT_EQ(Call(), STATUS_GRAPHICS_INSUFFICIENT_DMA_BUFFER);
    EXPECT_EQ(a.MultipassOffset, 1u);
    EXPECT_EQ(a.pPatchLocationListOut, patches.data() + 2);
    EXPECT_EQ(DecodeCommands(Written()).Count(PacketKind::Pairs), 1u);
}

// A request refused for its contents must leave the DMA, private data and patch list pointers
// where they were, so that nothing half built is submitted.
TEST_F(PresentBuildTest, RequestsThatCannotBeBuiltHandNothingBack) {
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing. They get the
        // fixture as an argument and change it after SetUp.
        void (*change)(PresentBuildTest& t);
        NTSTATUS status;
    };
    // The limits are missed narrowly where a rectangle is at fault: 65 on a width of 64, 33 on a
    // height of 32. Missing sub-rectangles are the one case here answered with
    // STATUS_INVALID_PARAMETER.
    const Case cases[] = {
        {"sub-rectangle outside the destination", [](PresentBuildTest& t) { t.rects[0] = {60, 0, 65, 4}; },
         STATUS_ILLEGAL_INSTRUCTION},
        {"negative sub-rectangle", [](PresentBuildTest& t) { t.rects[0] = {-1, 0, 4, 4}; },
         STATUS_ILLEGAL_INSTRUCTION},
        {"source area outside the source",
         [](PresentBuildTest& t) {
             // Source and destination are equally large, so this is no stretch but a shift by 40.
             // The sub-rectangle from 30 to 64 reads source columns 70 to 104, beyond the width of
             // 64, although it lies inside the destination.
             t.a.SrcRect = {40, 0, 104, 32};
             t.rects[0] = {30, 0, 64, 8};
         },
         STATUS_ILLEGAL_INSTRUCTION},
        {"one allocation", [](PresentBuildTest& t) { t.a.AllocationListSize = 1; }, STATUS_ILLEGAL_INSTRUCTION},
        {"no allocation list", [](PresentBuildTest& t) { t.a.pAllocationList = nullptr; },
         STATUS_ILLEGAL_INSTRUCTION},
        {"no allocation record", [](PresentBuildTest& t) { t.list[0].hDeviceSpecificAllocation = nullptr; },
         STATUS_ILLEGAL_INSTRUCTION},
        {"source in the aperture", [](PresentBuildTest& t) { t.list[0].SegmentId = kSegmentAperture; },
         STATUS_ILLEGAL_INSTRUCTION},
        {"unknown depth", [](PresentBuildTest& t) { t.src = Surface(64, 32, 24, 0x1234); },
         STATUS_ILLEGAL_INSTRUCTION},
        {"unplaced without a patch list",
         [](PresentBuildTest& t) {
             // With no address and no list to record the gap in, the word could not be completed
             // later.
             t.Place(false);
             t.a.pPatchLocationListOut = nullptr;
         },
         STATUS_ILLEGAL_INSTRUCTION},
        {"empty source rectangle", [](PresentBuildTest& t) { t.a.SrcRect = {0, 0, 0, 32}; },
         STATUS_ILLEGAL_INSTRUCTION},
        {"no operation", [](PresentBuildTest& t) { t.a.Flags = 0; }, STATUS_ILLEGAL_INSTRUCTION},
        {"sub-rectangles missing", [](PresentBuildTest& t) { t.a.pDstSubRects = nullptr; },
         STATUS_INVALID_PARAMETER},
        {"fill outside", [](PresentBuildTest& t) {
             t.a.Flags = DXGK_PRESENTFLAGS_COLORFILL;
             t.rects[0] = {0, 30, 4, 33};
         },
         STATUS_ILLEGAL_INSTRUCTION},
        {"fill of a pitch the 2D engine cannot take", [](PresentBuildTest& t) {
             t.a.Flags = DXGK_PRESENTFLAGS_COLORFILL;
             t.dst = Surface(64, 32, 32, kFormatA8R8G8B8, 260);
         },
         STATUS_ILLEGAL_INSTRUCTION},
    };
    for (const Case& c : cases) {
        SetUp();
        c.change(*this);
        EXPECT_EQ(Call(), c.status) << c.what;
        EXPECT_EQ(a.pDmaBuffer, dma.data()) << c.what;
        EXPECT_EQ(a.pDmaBufferPrivateData, priv.data()) << c.what;
        // The case without a patch list sets this pointer to null itself, so null counts as
        // unchanged too.
        EXPECT_EQ(a.pPatchLocationListOut == nullptr || a.pPatchLocationListOut == patches.data(), true) << c.what;
    }
    EXPECT_EQ(DxgkDdiPresent(&dev, nullptr), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(DxgkDdiPresent(nullptr, &a), STATUS_INVALID_PARAMETER);
}

// A flip succeeds even with no buffer or one that is too small, while a blit and a fill ask for a
// larger one. The last case has exactly the minimum size, which takes the closing commands but no
// blit.
TEST_F(PresentBuildTest, SmallBuffersAnswerByOperation) {
    struct Case {
        ULONG flags;
        bool buffer;
        ULONG size;
        NTSTATUS status;
    };
    const Case cases[] = {
        {DXGK_PRESENTFLAGS_FLIP, false, 4096, STATUS_SUCCESS},
        {DXGK_PRESENTFLAGS_FLIP, true, kPresentMinDmaSize - 1, STATUS_SUCCESS},
        {DXGK_PRESENTFLAGS_BLT, false, 4096, STATUS_GRAPHICS_INSUFFICIENT_DMA_BUFFER},
        {DXGK_PRESENTFLAGS_BLT, true, kPresentMinDmaSize - 1, STATUS_GRAPHICS_INSUFFICIENT_DMA_BUFFER},
        {DXGK_PRESENTFLAGS_COLORFILL, true, kPresentMinDmaSize - 1, STATUS_GRAPHICS_INSUFFICIENT_DMA_BUFFER},
        // Room for the tail but not for one blit: nothing drawn, resume at 0.
        {DXGK_PRESENTFLAGS_BLT, true, kPresentMinDmaSize, STATUS_GRAPHICS_INSUFFICIENT_DMA_BUFFER},
    };
    for (const Case& c : cases) {
        SetUp();
        a.Flags = c.flags;
        a.pDmaBuffer = c.buffer ? dma.data() : nullptr;
        a.DmaSize = c.size;
        EXPECT_EQ(Call(), c.status) << c.flags << " " << c.size;
        // Only the case with the minimum size gets here. Commands are written, but no blit is
        // among them, and the offset of 0 makes the next call start with the first sub-rectangle.
        if (c.buffer && c.size >= kPresentMinDmaSize) {
            EXPECT_EQ(a.MultipassOffset, 0u);
            EXPECT_EQ(DecodeCommands(Written()).Count(PacketKind::Pairs), 0u);
            EXPECT_LE(WordsWritten() * 4, c.size);
        } else if (c.buffer) {
            // Below the minimum the buffer is left alone, for the flip as well, although that one
            // reports success.
            EXPECT_EQ(dma[0], kSentinel);
        }
    }
}

}  // namespace
}  // namespace ring_test
