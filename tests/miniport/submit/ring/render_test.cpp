// DxgkDdiRender and DxgkDdiPatch on the driver's own records: the DMA buffer
// is the command plus the exact tail, the room check covers the whole tail,
// patch locations are copied, checked and patched, bad input is refused with
// the stated status and nothing advanced.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <thread>
#include <vector>

#include "miniport/adapter/adapter_info.h"
#include "miniport/memory/allocations.h"
#include "miniport/submit/render.h"
#include "miniport/submit/patch_location.h"
#include "miniport/submit/user_commands.h"
#include "tests/miniport/submit/ring/ring_fixture.h"

namespace ring_test {
namespace {

constexpr uint32_t kSentinel = 0x5A5A5A5A;

// The tail the engine stops on, from its description: filler to 16 bytes,
// end block, the tail mark, filler to 16 bytes, end block, tail-pad pairs to
// 32 bytes. `at` is the command's length in words (the buffer starts on a
// 32-byte boundary).
Words ExpectedTail(size_t at) {
    Words t;
    auto pos = [&] { return at + t.size(); };
    auto end_block = [&] {
        for (uint32_t w : nivra::kCmdEndBlock) t.push_back(w);
    };
    while (pos() % 4) t.push_back(nivra::kCmdFiller);
    end_block();
    t.push_back(nivra::kCmdTailMark);
    while (pos() % 4) t.push_back(nivra::kCmdFiller);
    end_block();
    while (pos() % 8) {
        t.push_back(nivra::kCmdTailPad);
        t.push_back(nivra::kCmdTailPad);
    }
    return t;
}

// A command a user buffer may give: a stream of (words - 4) rounded down to
// four values into a video-engine register, then filler; below four words
// the marker and filler.
Words Command(size_t words) {
    Words w(words, nivra::kCmdFiller);
    if (words < 4) {
        w[0] = nivra::kCmdCpuMarker;
        return w;
    }
    const uint32_t values = static_cast<uint32_t>((words - 4) / 4 * 4);
    w[0] = nivra::CmdHeader(nivra::kCmdFormStream, 0x2100);
    w[1] = values;
    w[2] = nivra::kCmdStreamWord2;
    w[3] = 0;
    for (uint32_t i = 0; i < values; ++i) w[4 + i] = i + 1;
    return w;
}

class RenderTest : public nivra_test::StartedAdapterTest {
protected:
    void SetUp() override {
        nivra_test::StartedAdapterTest::SetUp();
        Boot(MolvarChip());
        dev = KmdDevice{nullptr, Ctx()};
        dma.fill(kSentinel);
        priv.assign(64, 0xEE);
        out.assign(8, D3DDDI_PATCHLOCATIONLIST{0xAAAA, 0, 0, 0, 0, 0xBBBB});
        alloc.size = 0x10000;
    }

    // Render arguments for `cmd` with DmaSize `dma_size`.
    DXGKARG_RENDER Args(const UserBuffer& cmd, ULONG dma_size) {
        DXGKARG_RENDER a{};
        a.pCommand = cmd.data();
        a.CommandLength = cmd.bytes();
        a.pDmaBuffer = dma.data();
        a.DmaSize = dma_size;
        a.pDmaBufferPrivateData = priv.data();
        a.DmaBufferPrivateDataSize = static_cast<ULONG>(priv.size());
        a.pAllocationList = allocations;
        a.AllocationListSize = 2;
        a.pPatchLocationListIn = in.empty() ? nullptr : in.data();
        a.PatchLocationListInSize = static_cast<ULONG>(in.size());
        a.pPatchLocationListOut = out.data();
        a.PatchLocationListOutSize = static_cast<ULONG>(out.size());
        return a;
    }

public:  // the case tables' set-up routines change these
    KmdDevice dev{};
    alignas(64) std::array<uint32_t, 0x1000> dma;
    Words unreadable = Command(8);  // never registered as user memory
    std::vector<uint8_t> priv;
    std::vector<D3DDDI_PATCHLOCATIONLIST> in;
    std::vector<D3DDDI_PATCHLOCATIONLIST> out;
    KmdAllocation alloc{};
    DXGK_ALLOCATIONLIST allocations[2] = {
        {nullptr, 0, 0, MakePhysical(0)},
        {&alloc, 0, 1, MakePhysical(0x00340000)},
    };
};

TEST_F(RenderTest, DmaBufferIsTheCommandAndItsExactTail) {
    for (size_t words : {1, 4, 5, 7, 8, 60, 62, 63}) {
        SCOPED_TRACE(words);
        std::fill(dma.begin(), dma.end(), kSentinel);
        UserBuffer cmd(Command(words));
        DXGKARG_RENDER a = Args(cmd, 0x4000);
        ASSERT_EQ(DxgkDdiRender(&dev, &a), STATUS_SUCCESS);
        Words expected = cmd.words();
        const Words tail = ExpectedTail(words);
        expected.insert(expected.end(), tail.begin(), tail.end());
        const size_t used = static_cast<uint32_t*>(a.pDmaBuffer) - dma.data();
        ASSERT_EQ(used, expected.size());
        EXPECT_EQ(Words(dma.begin(), dma.begin() + used), expected);
        EXPECT_EQ(dma[used], kSentinel);
        EXPECT_EQ(used % 8, 0u);  // ends on 32 bytes
        EXPECT_EQ(RenderTailBytes(dma.data() + words), tail.size() * 4);
        // The private record: where the buffer starts, then a zero word; the
        // pointer moved past it.
        uint64_t start = 0;
        uint32_t zero = 1;
        std::memcpy(&start, priv.data(), 8);
        std::memcpy(&zero, priv.data() + 8, 4);
        EXPECT_EQ(start, reinterpret_cast<uintptr_t>(dma.data()));
        EXPECT_EQ(zero, 0u);
        EXPECT_EQ(priv[12], 0xEE);
        EXPECT_EQ(a.pDmaBufferPrivateData, priv.data() + 16);
    }
    // One tail spelt out: five command words.
    const Words five = {0xCC000000, 0xCC000000, 0xCC000000, 0xFE020420, 0x41C,      0x300000,
                        0xCC000000, 0xCC123456, 0xCC000000, 0xCC000000, 0xCC000000, 0xFE020420,
                        0x41C,      0x300000,   0xCC000000, 0xCC0000CC, 0xCC0000CC, 0xCC0000CC,
                        0xCC0000CC};
    EXPECT_EQ(ExpectedTail(5), five);
}

TEST_F(RenderTest, RoomIsCheckedForTheWholeTail) {
    struct Case {
        size_t words;
        int slack;  // DmaSize = command + tail + slack bytes
        NTSTATUS status;
    };
    // 60 words end on 16 bytes (a 48-byte tail), 62 words need the longest
    // tail but one (72 bytes); 32 bytes of room was the old, short check.
    const Case cases[] = {{60, 0, STATUS_SUCCESS}, {60, -4, STATUS_ILLEGAL_INSTRUCTION},
                          {62, 0, STATUS_SUCCESS}, {62, -40, STATUS_ILLEGAL_INSTRUCTION},
                          {62, -4, STATUS_ILLEGAL_INSTRUCTION}, {61, 0, STATUS_SUCCESS}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.words << " words, slack " << c.slack);
        std::fill(dma.begin(), dma.end(), kSentinel);
        UserBuffer cmd(Command(c.words));
        const ULONG size = static_cast<ULONG>(c.words * 4 + RenderTailBytes(dma.data() + c.words) + c.slack);
        DXGKARG_RENDER a = Args(cmd, size);
        EXPECT_EQ(DxgkDdiRender(&dev, &a), c.status);
        if (c.status == STATUS_SUCCESS) {
            EXPECT_EQ(static_cast<uint8_t*>(a.pDmaBuffer) - reinterpret_cast<uint8_t*>(dma.data()), size);
            EXPECT_EQ(dma[size / 4], kSentinel);
        } else {
            // Refused before anything is copied.
            EXPECT_EQ(a.pDmaBuffer, dma.data());
            EXPECT_EQ(dma[0], kSentinel);
        }
    }
}

TEST_F(RenderTest, BadInputIsRefusedAndNothingAdvances) {
    struct Case {
        const char* name;
        void (*setup)(RenderTest* t, DXGKARG_RENDER* a);
        NTSTATUS status;
        bool no_header = false;
    };
    const Case cases[] = {
        {"empty command", [](RenderTest*, DXGKARG_RENDER* a) { a->CommandLength = 0; }, STATUS_ILLEGAL_INSTRUCTION},
        {"part of a word", [](RenderTest*, DXGKARG_RENDER* a) { a->CommandLength = 30; }, STATUS_ILLEGAL_INSTRUCTION},
        {"no packet header", [](RenderTest*, DXGKARG_RENDER*) {}, STATUS_ILLEGAL_INSTRUCTION, true},
        {"command not readable", [](RenderTest* t, DXGKARG_RENDER* a) { a->pCommand = t->unreadable.data(); },
         STATUS_PRIVILEGED_INSTRUCTION},
        {"output list too small", [](RenderTest*, DXGKARG_RENDER* a) { a->PatchLocationListOutSize = 0; },
         STATUS_GRAPHICS_INSUFFICIENT_DMA_BUFFER},
        {"no allocation list", [](RenderTest*, DXGKARG_RENDER* a) { a->pAllocationList = nullptr; },
         STATUS_ILLEGAL_INSTRUCTION},
        {"allocation index out of range", [](RenderTest* t, DXGKARG_RENDER*) { t->in[0].AllocationIndex = 2; },
         STATUS_INVALID_HANDLE},
        {"patch word past the command", [](RenderTest* t, DXGKARG_RENDER*) { t->in[0].PatchOffset = 32; },
         STATUS_ILLEGAL_INSTRUCTION},
        {"patch word across the command's end", [](RenderTest* t, DXGKARG_RENDER*) { t->in[0].PatchOffset = 30; },
         STATUS_ILLEGAL_INSTRUCTION},
        {"patch offset wrapping", [](RenderTest* t, DXGKARG_RENDER*) { t->in[0].PatchOffset = 0xFFFFFFFE; },
         STATUS_ILLEGAL_INSTRUCTION},
        {"patch word on the packet header", [](RenderTest* t, DXGKARG_RENDER*) { t->in[0].PatchOffset = 0; },
         STATUS_ILLEGAL_INSTRUCTION},
        {"patch word on the packet's count", [](RenderTest* t, DXGKARG_RENDER*) { t->in[0].PatchOffset = 4; },
         STATUS_ILLEGAL_INSTRUCTION},
        {"patch word not on a word boundary", [](RenderTest* t, DXGKARG_RENDER*) { t->in[0].PatchOffset = 18; },
         STATUS_ILLEGAL_INSTRUCTION},
        {"split offset past the command", [](RenderTest* t, DXGKARG_RENDER*) { t->in[0].SplitOffset = 0x1000; },
         STATUS_ILLEGAL_INSTRUCTION},
        {"unknown patch form", [](RenderTest* t, DXGKARG_RENDER*) { t->in[0].DriverId = 0x1007; },
         STATUS_ILLEGAL_INSTRUCTION},
        {"offset outside the allocation", [](RenderTest* t, DXGKARG_RENDER*) { t->in[0].AllocationOffset = 0x10000; },
         STATUS_ILLEGAL_INSTRUCTION},
        {"no DMA buffer", [](RenderTest*, DXGKARG_RENDER* a) { a->pDmaBuffer = nullptr; }, STATUS_INVALID_PARAMETER},
        {"a DMA buffer off a word boundary",
         [](RenderTest*, DXGKARG_RENDER* a) { a->pDmaBuffer = static_cast<uint8_t*>(a->pDmaBuffer) + 2; },
         STATUS_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        in = {D3DDDI_PATCHLOCATIONLIST{1, 0, 0, 0x40, 16, 12}};
        Words words = Command(8);
        if (c.no_header) words[0] = 0xCD000000u;
        UserBuffer cmd(words);
        DXGKARG_RENDER a = Args(cmd, 0x1000);
        c.setup(this, &a);
        if (!a.pPatchLocationListIn && !in.empty()) a.pPatchLocationListIn = in.data();
        const DXGKARG_RENDER before = a;
        EXPECT_EQ(DxgkDdiRender(&dev, &a), c.status);
        EXPECT_EQ(a.pDmaBuffer, before.pDmaBuffer);
        EXPECT_EQ(a.pDmaBufferPrivateData, before.pDmaBufferPrivateData);
        EXPECT_EQ(a.pPatchLocationListOut, before.pPatchLocationListOut);
    }
    EXPECT_EQ(DxgkDdiRender(nullptr, nullptr), STATUS_INVALID_PARAMETER);
}

// A patch may replace only the value of a counted write to a plain
// register: a header, count, register word, command-port word or a word of
// an open stream would change what the engine reads after the check.
TEST_F(RenderTest, PatchesOnlyReplacePlainDataWords) {
    using namespace nivra;
    const uint32_t F = kCmdFiller;
    const Words words = {
        kCmdFormPairs, 2, 0, kCmdPairsWord3, 0x2100, 0, kCmdPortSelect, kCmdSelectIdle,  // pairs
        CmdHeader(kCmdFormStreamTail, 0x2104), 0x2108, 0, F, 5, F, F, F,                // stream tail
        CmdHeader(kCmdFormIndexedStream, 0x210C), 1, 0, 0, 7, 0, 0, 0,                  // indexed stream
        CmdShortPairWord(0x2110), 9, F, F,                                              // short pair
    };
    struct Case {
        uint32_t word;
        NTSTATUS status;
    };
    const Case cases[] = {
        {5, STATUS_SUCCESS},               // a pair's value
        {0, STATUS_ILLEGAL_INSTRUCTION},   // the header
        {1, STATUS_ILLEGAL_INSTRUCTION},   // the count
        {4, STATUS_ILLEGAL_INSTRUCTION},   // a register word
        {7, STATUS_ILLEGAL_INSTRUCTION},   // a command-port select's value
        {9, STATUS_ILLEGAL_INSTRUCTION},   // the stream tail's register word
        {10, STATUS_SUCCESS},              // its counted value
        {12, STATUS_ILLEGAL_INSTRUCTION},  // a word of its open stream
        {18, STATUS_SUCCESS},              // the indexed stream's first value
        {20, STATUS_SUCCESS},              // its counted values
        {21, STATUS_ILLEGAL_INSTRUCTION},  // padding after them
        {25, STATUS_SUCCESS},              // the short pair's value
        {24, STATUS_ILLEGAL_INSTRUCTION},  // the short pair's register word
        {26, STATUS_ILLEGAL_INSTRUCTION},  // filler
    };
    UserBuffer cmd(words);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        in = {D3DDDI_PATCHLOCATIONLIST{1, 0, kPatchFormAddress, 0x40, c.word * 4, 0}};
        DXGKARG_RENDER a = Args(cmd, 0x1000);
        EXPECT_EQ(DxgkDdiRender(&dev, &a), c.status);
        if (c.status == STATUS_SUCCESS) {
            EXPECT_EQ(dma[c.word], 0x00340040u);
        } else {
            // Nothing of the refused command stays in the DMA buffer.
            EXPECT_EQ(std::count(dma.begin(), dma.begin() + words.size(), nivra::kCmdFiller),
                      static_cast<long>(words.size()));
        }
    }
}

// The map of data words the patch check uses is the adapter's own, reused:
// each Render sees only its own command's words, and a command too large
// for the reused map is checked the same way.
TEST_F(RenderTest, EachRenderChecksPatchesAgainstItsOwnCommand) {
    using namespace nivra;
    const uint32_t F = kCmdFiller;
    auto render = [&](const Words& words, uint32_t patched, uint32_t* buffer, ULONG size) {
        UserBuffer cmd(words);
        in = {D3DDDI_PATCHLOCATIONLIST{1, 0, kPatchFormAddress, 0x40, patched * 4, 0}};
        DXGKARG_RENDER a = Args(cmd, size);
        a.pDmaBuffer = buffer;
        return DxgkDdiRender(&dev, &a);
    };
    const Words stream = Command(64);  // words 4..63 are counted values
    const Words pairs = {kCmdFormPairs, 4, 0, kCmdPairsWord3, 0x2100, 1, 0x2104, 2, 0x2108, 3, 0x210C, 4, F, F, F, F};
    EXPECT_EQ(render(stream, 10, dma.data(), 0x1000), STATUS_SUCCESS);
    EXPECT_EQ(render(pairs, 10, dma.data(), 0x1000), STATUS_ILLEGAL_INSTRUCTION);  // a register word here
    EXPECT_EQ(render(pairs, 11, dma.data(), 0x1000), STATUS_SUCCESS);

    const size_t big = 0x5000;  // 80 KB
    std::vector<uint32_t> large(big + 64, kSentinel);
    const Words command = Command(big);
    EXPECT_EQ(render(command, uint32_t(big - 1), large.data(), ULONG(large.size() * 4)), STATUS_SUCCESS);
    EXPECT_EQ(large[big - 1], 0x00340040u);
    EXPECT_EQ(render(command, 3, large.data(), ULONG(large.size() * 4)), STATUS_ILLEGAL_INSTRUCTION);
}

// Two Renders at once (two contexts of the adapter): one takes the reused
// map, the other a map of its own, and neither sees the other's words.
TEST_F(RenderTest, ConcurrentRendersCheckTheirOwnPatches) {
    using namespace nivra;
    const uint32_t F = kCmdFiller;
    UserBuffer stream(Command(64));  // word 10 is a counted value
    UserBuffer pairs(Words{kCmdFormPairs, 4, 0, kCmdPairsWord3, 0x2100, 1, 0x2104, 2, 0x2108, 3, 0x210C, 4, F, F, F,
                           F});  // word 10 is a register word
    auto run = [&](const UserBuffer& cmd, NTSTATUS expected, int* mismatches) {
        std::vector<uint32_t> buffer(0x400);
        std::vector<D3DDDI_PATCHLOCATIONLIST> list_in = {{1, 0, kPatchFormAddress, 0x40, 40, 0}};
        std::vector<D3DDDI_PATCHLOCATIONLIST> list_out(1);
        std::vector<uint8_t> private_data(64);
        for (int i = 0; i < 3000; ++i) {
            DXGKARG_RENDER a{};
            a.pCommand = cmd.data();
            a.CommandLength = cmd.bytes();
            a.pDmaBuffer = buffer.data();
            a.DmaSize = ULONG(buffer.size() * 4);
            a.pDmaBufferPrivateData = private_data.data();
            a.DmaBufferPrivateDataSize = ULONG(private_data.size());
            a.pAllocationList = allocations;
            a.AllocationListSize = 2;
            a.pPatchLocationListIn = list_in.data();
            a.PatchLocationListInSize = 1;
            a.pPatchLocationListOut = list_out.data();
            a.PatchLocationListOutSize = 1;
            if (DxgkDdiRender(&dev, &a) != expected) ++*mismatches;
        }
    };
    int stream_mismatches = 0, pairs_mismatches = 0;
    std::thread a([&] { run(stream, STATUS_SUCCESS, &stream_mismatches); });
    std::thread b([&] { run(pairs, STATUS_ILLEGAL_INSTRUCTION, &pairs_mismatches); });
    a.join();
    b.join();
    EXPECT_EQ(stream_mismatches, 0);
    EXPECT_EQ(pairs_mismatches, 0);
}

TEST_F(RenderTest, PatchesLandAtTheirOffsetsInTheirForm) {
    Words words = Command(16);
    for (uint32_t i = 4; i < 8; ++i) words[i] = 0xDEAD0000u + i;
    UserBuffer cmd(words);
    // Allocation 1 is placed (segment 1 at 0x340000): patched by Render.
    // Allocation 0 is not placed yet: left for Patch.
    in = {
        D3DDDI_PATCHLOCATIONLIST{1, 0x000100, (16u << 8) | kPatchFormAddress, 0x80, 16, 40},
        D3DDDI_PATCHLOCATIONLIST{1, 0x000105, (20u << 8) | kPatchForm2dBase, 0x100, 20, 44},
        D3DDDI_PATCHLOCATIONLIST{0, 0x000100, (24u << 8) | kPatchFormAddress, 0x8, 24, 0},
        D3DDDI_PATCHLOCATIONLIST{1, 0x00010A, (28u << 8) | kPatchFormVideoY, 0x10, 28, 0},
    };
    DXGKARG_RENDER a = Args(cmd, 0x1000);
    a.PatchLocationListOutSize = 4;  // just the room the list needs
    ASSERT_EQ(DxgkDdiRender(&dev, &a), STATUS_SUCCESS);
    EXPECT_EQ(dma[4], 0x00340080u);
    EXPECT_EQ(dma[5], (0x00340000u + 0x100) >> 3);
    EXPECT_EQ(dma[6], 0xDEAD0006u);
    EXPECT_EQ(dma[7], 0x00340010u);
    // The output list: the entries as given with the split offset cleared.
    ASSERT_EQ(a.pPatchLocationListOut, out.data() + 4);
    for (size_t i = 0; i < in.size(); ++i) {
        D3DDDI_PATCHLOCATIONLIST expected = in[i];
        expected.SplitOffset = 0;
        EXPECT_EQ(std::memcmp(&out[i], &expected, sizeof(expected)), 0) << i;
    }
    EXPECT_EQ(out[4].AllocationIndex, 0xAAAAu);  // untouched past the list

    // Patch, once allocation 0 is placed too.
    KmdAllocation other{};
    other.size = 0x1000;
    const DXGK_ALLOCATIONLIST placed[2] = {{&other, 0, 2, MakePhysical(0x00800000)}, allocations[1]};
    DXGKARG_PATCH p{};
    p.pDmaBuffer = dma.data();
    p.DmaBufferSize = 0x1000;
    p.DmaBufferSubmissionEndOffset = 0x100;
    p.pAllocationList = placed;
    p.AllocationListSize = 2;
    p.pPatchLocationList = out.data();
    p.PatchLocationListSize = 4;
    p.PatchLocationListSubmissionLength = 4;
    ASSERT_EQ(DxgkDdiPatch(Ctx(), &p), STATUS_SUCCESS);
    EXPECT_EQ(dma[6], 0x00800008u);
    EXPECT_EQ(dma[4], 0x00340080u);
}

// A 3D register word keeps its register number: the low form takes the
// address's bits 0-23, the high form its bits 24-31.
TEST_F(RenderTest, RegisterWordPatchesKeepTheRegisterNumber) {
    Words words = Command(8);
    words[4] = 0x4E000000u | 0xABCDEF;
    words[5] = 0x4F000000u | 0x777777;
    UserBuffer cmd(words);
    allocations[1].PhysicalAddress = MakePhysical(0x12345670);
    in = {
        D3DDDI_PATCHLOCATIONLIST{1, 0, (16u << 8) | kPatchForm3dLow, 0x10, 16, 0},
        D3DDDI_PATCHLOCATIONLIST{1, 0, (20u << 8) | kPatchForm3dHigh, 0x10, 20, 0},
    };
    DXGKARG_RENDER a = Args(cmd, 0x1000);
    ASSERT_EQ(DxgkDdiRender(&dev, &a), STATUS_SUCCESS);
    EXPECT_EQ(dma[4], 0x4E345680u);
    EXPECT_EQ(dma[5], 0x4F000012u);
}

// A generation-3 address word keeps its register number and takes the
// address in 16-byte units; an address the word cannot hold (not 16-byte
// aligned, or past 256 MiB) refuses the buffer rather than name other
// memory.
TEST_F(RenderTest, Generation3AddressPatchesTakeSixteenByteUnitsWithinTheirRange) {
    struct Case {
        uint64_t address;
        NTSTATUS status;
        uint32_t word;
    };
    const Case cases[] = {
        {0x01234560, STATUS_SUCCESS, 0x10123456u},
        {0x0FFFFFF0, STATUS_SUCCESS, 0x10FFFFFFu},
        {0x01234568, STATUS_ILLEGAL_INSTRUCTION, 0},
        {0x10000000, STATUS_ILLEGAL_INSTRUCTION, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        Words words = Command(8);
        words[4] = 0x10000000u | 0xABCDEF;
        UserBuffer cmd(words);
        allocations[1].PhysicalAddress = MakePhysical(c.address);
        in = {D3DDDI_PATCHLOCATIONLIST{1, 0, (16u << 8) | kPatchFormG3Address16, 0, 16, 0}};
        DXGKARG_RENDER a = Args(cmd, 0x1000);
        ASSERT_EQ(DxgkDdiRender(&dev, &a), c.status);
        if (c.status == STATUS_SUCCESS) {
            EXPECT_EQ(dma[4], c.word);
        }
    }
}

TEST_F(RenderTest, PatchRefusesWhatLiesOutsideItsLists) {
    D3DDDI_PATCHLOCATIONLIST list[2] = {{1, 0, 0, 0, 16, 0}, {1, 0, 0, 0, 20, 0}};
    struct Case {
        const char* name;
        void (*setup)(DXGKARG_PATCH* p, D3DDDI_PATCHLOCATIONLIST* list);
        NTSTATUS status;
    };
    const Case cases[] = {
        {"range past the list", [](DXGKARG_PATCH* p, D3DDDI_PATCHLOCATIONLIST*) { p->PatchLocationListSubmissionStart = 1; },
         STATUS_INVALID_PARAMETER},
        {"huge range", [](DXGKARG_PATCH* p, D3DDDI_PATCHLOCATIONLIST*) {
             p->PatchLocationListSubmissionStart = 0xFFFFFFFF;
         }, STATUS_INVALID_PARAMETER},
        {"allocation index out of range", [](DXGKARG_PATCH*, D3DDDI_PATCHLOCATIONLIST* l) { l[1].AllocationIndex = 7; },
         STATUS_INVALID_HANDLE},
        {"allocation not placed", [](DXGKARG_PATCH*, D3DDDI_PATCHLOCATIONLIST* l) { l[1].AllocationIndex = 0; },
         STATUS_INVALID_PARAMETER},
        {"word past the buffer", [](DXGKARG_PATCH*, D3DDDI_PATCHLOCATIONLIST* l) { l[0].PatchOffset = 0xFFE; },
         STATUS_INVALID_PARAMETER},
        {"submission past the buffer", [](DXGKARG_PATCH* p, D3DDDI_PATCHLOCATIONLIST*) {
             p->DmaBufferSubmissionEndOffset = 0x1004;
         }, STATUS_INVALID_PARAMETER},
        {"submission ending before it starts", [](DXGKARG_PATCH* p, D3DDDI_PATCHLOCATIONLIST*) {
             p->DmaBufferSubmissionStartOffset = 0x104;
         }, STATUS_INVALID_PARAMETER},
        {"an empty submission", [](DXGKARG_PATCH* p, D3DDDI_PATCHLOCATIONLIST*) {
             p->DmaBufferSubmissionStartOffset = 0x100;
         }, STATUS_SUCCESS},
        {"allocation index at the list's end", [](DXGKARG_PATCH*, D3DDDI_PATCHLOCATIONLIST* l) { l[1].AllocationIndex = 2; },
         STATUS_INVALID_HANDLE},
        {"an address past 4 GB", [](DXGKARG_PATCH* p, D3DDDI_PATCHLOCATIONLIST*) {
             static const DXGK_ALLOCATIONLIST high[2] = {{nullptr, 0, 0, MakePhysical(0)},
                                                         {nullptr, 0, 1, MakePhysical(0x100000000ull)}};
             p->pAllocationList = high;
         }, STATUS_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        D3DDDI_PATCHLOCATIONLIST l[2] = {list[0], list[1]};
        DXGKARG_PATCH p{};
        p.pDmaBuffer = dma.data();
        p.DmaBufferSize = 0x1000;
        p.DmaBufferSubmissionEndOffset = 0x100;
        p.pAllocationList = allocations;
        p.AllocationListSize = 2;
        p.pPatchLocationList = l;
        p.PatchLocationListSize = 2;
        p.PatchLocationListSubmissionLength = 2;
        c.setup(&p, l);
        std::fill(dma.begin(), dma.end(), kSentinel);
        EXPECT_EQ(DxgkDdiPatch(Ctx(), &p), c.status);
        EXPECT_EQ(dma[0x3FF], kSentinel);
    }
    DXGKARG_PATCH p{};
    EXPECT_EQ(DxgkDdiPatch(Ctx(), nullptr), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(DxgkDdiPatch(Ctx(), &p), STATUS_INVALID_PARAMETER);  // no DMA buffer
}

// The scan's reading of the last words of a command: a packet that ends
// exactly at the command's end is whole, one word short is truncated.
TEST(UserCommandScanTest, PacketsEndingAtTheCommandsEnd) {
    using namespace nivra;
    const uint32_t pairs[] = {0xFE000000u, 1, 0, kCmdPairsWord3, 0x10, 1, kCmdFiller, kCmdFiller};
    struct Case {
        const char* name;
        std::vector<uint32_t> tail;
        UserScanStop stop;
    };
    const Case cases[] = {
        {"a legacy fence to the end", {kCmdLegacyFence, 1, 1, 0}, kUserScanOk},
        {"a legacy fence one word short", {kCmdLegacyFence, 1, 1}, kUserScanTruncated},
        {"a short pair to the end", {CmdShortPairWord(0x14), 2}, kUserScanOk},
        {"a short pair without its value", {CmdShortPairWord(0x14)}, kUserScanTruncated},
        {"an empty stream to the end", {0xFE040010u, 0, kCmdStreamWord2, 0}, kUserScanOk},
        {"a header one word short", {0xFE040010u, 0, kCmdStreamWord2}, kUserScanTruncated},
        {"a stream naming an aliased register", {0xFE040011u, 0, kCmdStreamWord2, 0}, kUserScanRefused},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> words(std::begin(pairs), std::end(pairs));
        words.insert(words.end(), c.tail.begin(), c.tail.end());
        const UserScanResult r = UserCommandScan(nullptr, words.data(), static_cast<uint32_t>(words.size()), nullptr);
        EXPECT_EQ(r.stop, c.stop) << c.name;
        EXPECT_EQ(r.word, c.stop == kUserScanOk ? words.size() : std::size(pairs)) << c.name;
    }
    // Every block header ends an open stream, 0xFE07 too: its writes are
    // checked as its own.
    const uint32_t tail_then_wait_pairs[] = {0xFE020010u, 0x14, 5, kCmdFiller, 0xFE070000u, 1, 0, 0,
                                             0xE90, 3, kCmdFiller, kCmdFiller};
    const UserScanResult r = UserCommandScan(nullptr, tail_then_wait_pairs, 12, nullptr);
    EXPECT_EQ(r.stop, kUserScanRefused);
    EXPECT_EQ(r.word, 4u);
}

}  // namespace
}  // namespace ring_test
