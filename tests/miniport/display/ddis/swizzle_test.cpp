// Swizzling ranges: the register values per rotation, depth and tiling,
// sub-surfaces (mip levels, cube faces, volume slices), the reciprocal, and
// the requests that are refused without a register write.
#include <vector>

#include "miniport/adapter/adapter_info.h"
#include "miniport/memory/allocations.h"
#include "miniport/memory/swizzle.h"
#include "tests/miniport/display/ddis/ddis_fixture.h"

namespace ddi_test {
namespace {

// Acquires and releases swizzling ranges for one made-up allocation and reads the range's
// registers back from the chip model. The fixture describes a 256 by 64 surface of 32 bits per
// pixel, and each test changes only the fields it is about. An acquired range keeps its registers
// until it is released, so the tables release it before they acquire it again. The driver also
// writes into the allocation, which is therefore a member of the fixture and not a local of the
// helper.
constexpr uint32_t kRange = 3;
constexpr uint64_t kAllocationOffset = 0x10000;  // where the allocation sits in video memory

class SwizzleTest : public DdiTest {
protected:
    // The fields have to agree with one another: 256 pixels of 4 bytes give a pitch of 1024, and
    // 64 rows of it give the size of 0x10000. RefusalsWriteNothing calls this again for each row.
    void SetUp() override {
        DdiTest::SetUp();
        alloc = KmdAllocation{};
        alloc.width = 256;
        alloc.height = 64;
        alloc.aligned_height = 64;
        alloc.pitch_pixels = 256;
        alloc.pitch = 1024;
        alloc.bits_per_pixel = 32;
        alloc.size = 1024 * 64;
    }
    // The callback takes a CPU address, so the offset is added to the frame buffer base here and
    // the register checks expect the plain offset back.
    NTSTATUS Acquire(ULONG range = kRange, ULONG data = 0, ULONG segment = kSegmentLocal,
                     uint64_t offset = kAllocationOffset) {
        DXGKARG_ACQUIRESWIZZLINGRANGE a{&alloc, data, range, segment, {}};
        a.CPUTranslatedAddress.QuadPart = static_cast<int64_t>(Hw()->frame_buffer_base + offset);
        return table->DxgkDdiAcquireSwizzlingRange(Ctx(), &a);
    }
    NTSTATUS Release(ULONG range = kRange) {
        DXGKARG_RELEASESWIZZLINGRANGE a{&alloc, 0, range};
        return table->DxgkDdiReleaseSwizzlingRange(Ctx(), &a);
    }
    // Reads one register of a range's block; by default it is the range that Acquire and Release
    // use.
    uint32_t Field(uint32_t field, uint32_t range = kRange) { return chip->Register(SwizzleRegister(range, field)); }

    KmdAllocation alloc{};
};

TEST_F(SwizzleTest, RegistersPerRotationDepthAndTiling) {
    struct Case {
        uint32_t rotation, bpp, tiled;
        uint32_t pitch_word, control, reciprocal;
    };
    // Unrotated, both halves of the pitch word are the pitch in 32-byte units, 1024 / 32 = 0x20.
    // Rotated, they are pixel counts, 0x40 over 0x100 at 90 and 270 degrees. The reciprocal is
    // 2^22 over the low half: 0x20 gives 0x20000 and 0x100 gives 0x4000. In the control word bit 0
    // is set throughout, bits 1-2 are 0, 1 or 2 for 8, 16 or 32 bits, and bits 3-4 count quarter
    // turns. Tiling adds 0x20 unrotated and 0x40 rotated, so 90 degrees tiled is 0x0D + 0x40 =
    // 0x4D.
    const Case cases[] = {
        {0, 32, 0, 0x00200020, 0x05, 0x20000},
        {90, 32, 0, 0x00400100, 0x0D, 0x4000},
        {180, 32, 0, 0x01000100, 0x15, 0x4000},
        {270, 32, 0, 0x00400100, 0x1D, 0x4000},
        {0, 32, 1, 0x00200020, 0x25, 0x20000},
        {90, 32, 1, 0x00400100, 0x4D, 0x4000},
        {0, 16, 0, 0x00200020, 0x03, 0x20000},
        {180, 8, 1, 0x01000100, 0x51, 0x4000},
    };
    for (const Case& c : cases) {
        alloc.rotation = c.rotation;
        alloc.bits_per_pixel = c.bpp;
        alloc.tiled = c.tiled;
        // Without the release the range would still be in use, and the acquire would succeed but
        // keep the previous row's registers.
        ASSERT_EQ(Release(), STATUS_SUCCESS);
        chip->TraceClear();
        ASSERT_EQ(Acquire(), STATUS_SUCCESS) << c.rotation << " " << c.bpp;
        EXPECT_EQ(Field(kSwizzleStart), kAllocationOffset);
        // The end is exclusive: 0x10000 plus 64 rows of 1024 bytes is 0x20000.
        EXPECT_EQ(Field(kSwizzleEnd), kAllocationOffset + 64 * 1024);
        EXPECT_EQ(Field(kSwizzlePitch), c.pitch_word) << c.rotation << " " << c.bpp;
        EXPECT_EQ(Field(kSwizzleReciprocal), c.reciprocal) << c.rotation << " " << c.bpp;
        EXPECT_EQ(Field(kSwizzleSize), 256u | 64u << 16);
        EXPECT_EQ(Field(kSwizzleControl), c.control) << c.rotation << " " << c.bpp;
        // The control word goes last, after start, end, pitch, reciprocal, size.
        const auto w = Writes();
        // rfind with position 0 tests for a prefix. Writing the control word last means the range
        // is enabled only when its other five registers are complete.
        ASSERT_EQ(w.size(), 6u);
        EXPECT_EQ(w[0].rfind("W32 0x1E64,", 0), 0u) << w[0];
        EXPECT_EQ(w[5].rfind("W32 0x1E60,", 0), 0u) << w[5];
        // The driver notes the range and the address in the allocation itself.
        EXPECT_EQ(alloc.swizzle_range, kRange);
        EXPECT_EQ(alloc.swizzle_address, Hw()->frame_buffer_base + kAllocationOffset);
    }
}

TEST_F(SwizzleTest, SubSurfaces) {
    struct Case {
        const char* what;
        uint32_t data, size;
        uint64_t start;
        uint32_t rows, pitch, pixels;
    };
    // Level 2 lies behind level 0 (64 rows of 1024) and level 1 (32 rows of 512), at 0x14000, and
    // has 16 rows of 256 bytes. Faces and slices are full surfaces of 0x10000 bytes, so face 3
    // starts at 0x30000 and slice 2 at 0x20000. The size grows with each row because a sub-surface
    // must fit inside the allocation.
    const Case cases[] = {
        {"mip level 2", 2u << kSwizzleLevelShift, 0x20000, 64 * 1024 + 32 * 512, 16, 256, 64},
        {"cube face 3", kSwizzleCube | 3, 6 * 0x10000, 3 * 0x10000, 64, 1024, 256},
        {"volume slice 2 of 4", kSwizzleVolume | 4u << kSwizzleDepthShift | 2, 4 * 0x10000, 2 * 0x10000, 64,
         1024, 256},
    };
    for (const Case& c : cases) {
        alloc.size = c.size;
        ASSERT_EQ(Release(), STATUS_SUCCESS);
        ASSERT_EQ(Acquire(kRange, c.data), STATUS_SUCCESS) << c.what;
        EXPECT_EQ(Field(kSwizzleStart), kAllocationOffset + c.start) << c.what;
        EXPECT_EQ(Field(kSwizzleEnd), kAllocationOffset + c.start + c.rows * c.pitch) << c.what;
        EXPECT_EQ(Field(kSwizzlePitch), (c.pitch / 32) | (c.pitch / 32) << 16) << c.what;
        EXPECT_EQ(Field(kSwizzleSize), c.pixels | c.rows << 16) << c.what;
    }
}

TEST_F(SwizzleTest, ReciprocalIsTwoToTheTwentySecondOverThePitch) {
    // A pitch of 0 yields 0 instead of a division by zero. Other results are truncated: 2^22 / 3
    // is 1398101.33 and gives 1398101.
    const std::pair<uint32_t, uint32_t> cases[] = {{0, 0},          {1, 1u << 22}, {3, 1398101}, {32, 131072},
                                                   {100, 41943}, {0xFFFF, 64}};
    for (const auto& [x, want] : cases) EXPECT_EQ(SwizzleReciprocal(x), want) << x;
}

TEST_F(SwizzleTest, RefusalsWriteNothing) {
    struct Case {
        const char* what;
        // A plain function pointer is enough because none of the lambdas captures anything.
        void (*change)(KmdAllocation& a);
        ULONG range, data, segment;
        uint64_t offset;
        NTSTATUS status;
    };
    auto none = [](KmdAllocation&) {};
    // A pitch of 16 is refused because it is 0 in units of 32 bytes. Slice 2 of a depth of 2 is
    // out, as slices count from 0. Level 1 would start at 0x10000, exactly where the allocation
    // ends. The last row starts 0x8000 below 0x08000000 and needs 0x10000 bytes, so half of it
    // would lie beyond.
    const Case cases[] = {
        {"range id 16", none, kSwizzleRangeCount, 0, kSegmentLocal, kAllocationOffset, STATUS_INVALID_PARAMETER},
        {"range id far out", none, 0xFFFFFFFF, 0, kSegmentLocal, kAllocationOffset, STATUS_INVALID_PARAMETER},
        {"aperture segment", none, kRange, 0, kSegmentAperture, kAllocationOffset,
         STATUS_GRAPHICS_UNSWIZZLING_APERTURE_UNSUPPORTED},
        {"pitch 0", [](KmdAllocation& a) { a.pitch = 0; }, kRange, 0, kSegmentLocal, kAllocationOffset,
         STATUS_INVALID_PARAMETER},
        {"pitch below 32 bytes", [](KmdAllocation& a) { a.pitch = 16; }, kRange, 0, kSegmentLocal,
         kAllocationOffset, STATUS_INVALID_PARAMETER},
        {"no pixels per row", [](KmdAllocation& a) { a.pitch_pixels = 0; }, kRange, 0, kSegmentLocal,
         kAllocationOffset, STATUS_INVALID_PARAMETER},
        {"rotation 45", [](KmdAllocation& a) { a.rotation = 45; }, kRange, 0, kSegmentLocal, kAllocationOffset,
         STATUS_INVALID_PARAMETER},
        {"cube face 6", none, kRange, kSwizzleCube | 6, kSegmentLocal, kAllocationOffset, STATUS_INVALID_PARAMETER},
        {"slice past the depth", none, kRange, kSwizzleVolume | 2u << kSwizzleDepthShift | 2, kSegmentLocal,
         kAllocationOffset, STATUS_INVALID_PARAMETER},
        {"mip level past the allocation", none, kRange, 1u << kSwizzleLevelShift, kSegmentLocal,
         kAllocationOffset, STATUS_INVALID_PARAMETER},
        {"range past the frame buffer", none, kRange, 0, kSegmentLocal, 0x08000000 - 0x8000,
         STATUS_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        // Restores the allocation, which the row before may have changed.
        SetUp();
        c.change(alloc);
        chip->TraceClear();
        EXPECT_EQ(Acquire(c.range, c.data, c.segment, c.offset), c.status) << c.what;
        EXPECT_TRUE(Writes().empty()) << c.what;
    }
    // An address below the frame buffer.
    DXGKARG_ACQUIRESWIZZLINGRANGE a{&alloc, 0, kRange, kSegmentLocal, {}};
    // Taking the base from this address gives a negative offset, which must not pass as a large
    // unsigned one.
    a.CPUTranslatedAddress.QuadPart = static_cast<int64_t>(Hw()->frame_buffer_base - 0x1000);
    EXPECT_EQ(table->DxgkDdiAcquireSwizzlingRange(Ctx(), &a), STATUS_INVALID_PARAMETER);
    a.hAllocation = nullptr;
    EXPECT_EQ(table->DxgkDdiAcquireSwizzlingRange(Ctx(), &a), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(table->DxgkDdiAcquireSwizzlingRange(Ctx(), nullptr), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(Release(kSwizzleRangeCount), STATUS_INVALID_PARAMETER);
}

TEST_F(SwizzleTest, RangeInUseStaysAndReleaseClearsTheEnable) {
    ASSERT_EQ(Acquire(), STATUS_SUCCESS);
    const uint32_t control = Field(kSwizzleControl);
    // The rotation changes while the range is held. The second acquire succeeds but must not apply
    // it, so the control word stays as it was.
    alloc.rotation = 90;
    chip->TraceClear();
    EXPECT_EQ(Acquire(), STATUS_SUCCESS);
    EXPECT_TRUE(Writes().empty());
    EXPECT_EQ(Field(kSwizzleControl), control);

    ASSERT_EQ(Release(), STATUS_SUCCESS);
    // Release clears the enable bit alone and leaves the rest of the control word in place.
    EXPECT_EQ(Field(kSwizzleControl), control & ~kSwizzleEnable);
    EXPECT_EQ(Hw()->display.swizzle_range_used[kRange], 0);
    chip->TraceClear();
    EXPECT_EQ(Release(), STATUS_SUCCESS);  // already free: nothing written
    EXPECT_TRUE(Writes().empty());
    EXPECT_EQ(Acquire(), STATUS_SUCCESS);
    // Only now, after a release, does the 90-degree rotation reach the register: 0x05 becomes
    // 0x0D.
    EXPECT_EQ(Field(kSwizzleControl), 0x0Du);
}

}  // namespace
}  // namespace ddi_test
