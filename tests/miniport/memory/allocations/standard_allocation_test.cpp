// Standard allocations: the driver data of the shared primary, shadow and
// staging surfaces, the allocations made from it, and their description.
#include "tests/miniport/memory/allocations/allocation_fixture.h"

#include "miniport/adapter/adapter_info.h"

namespace {

using alloc_test::AllocationTest;

class StandardAllocationTest : public AllocationTest {
protected:
    D3DKMT_HANDLE Primary(ULONG width, ULONG height, D3DDDIFORMAT format, NTSTATUS expect = STATUS_SUCCESS) {
        D3DKMDT_SHAREDPRIMARYSURFACEDATA data{width, height, format, {75, 1}, 1};
        D3DKMT_HANDLE h = 0;
        EXPECT_EQ(dxgk::CreateStandardAllocation(device, D3DKMDT_STANDARDALLOCATION_SHAREDPRIMARYSURFACE,
                                                 &data, &h),
                  expect);
        return h;
    }
};

TEST_F(StandardAllocationTest, SizeQueryWithNullBuffersWritesOnlyTheSizes) {
    BootWith(nivra::kDevBrenixHD, 0x10000000);
    D3DKMDT_SHAREDPRIMARYSURFACEDATA data{1024, 768, D3DDDIFMT_A8R8G8B8, {60, 1}, 0};
    const D3DKMDT_SHAREDPRIMARYSURFACEDATA before = data;
    DXGKARG_GETSTANDARDALLOCATIONDRIVERDATA args{};
    args.StandardAllocationType = D3DKMDT_STANDARDALLOCATION_SHAREDPRIMARYSURFACE;
    args.pCreateSharedPrimarySurfaceData = &data;
    args.AllocationPrivateDriverDataSize = 7;
    args.ResourcePrivateDriverDataSize = 9;
    ASSERT_EQ(DxgkDdiGetStandardAllocationDriverData(Ctx(), &args), STATUS_SUCCESS);
    EXPECT_EQ(args.AllocationPrivateDriverDataSize, 136u);
    EXPECT_EQ(args.ResourcePrivateDriverDataSize, 0u);
    EXPECT_EQ(args.pAllocationPrivateDriverData, nullptr);
    EXPECT_EQ(std::memcmp(&data, &before, sizeof(data)), 0);
}

TEST_F(StandardAllocationTest, AShortPrivateBufferIsRefusedAndLeftAlone) {
    BootWith(nivra::kDevBrenixHD, 0x10000000);
    D3DKMDT_SHAREDPRIMARYSURFACEDATA data{1024, 768, D3DDDIFMT_A8R8G8B8, {60, 1}, 0};
    std::vector<uint8_t> buffer(136 + 8, 0xEE);
    DXGKARG_GETSTANDARDALLOCATIONDRIVERDATA args{};
    args.StandardAllocationType = D3DKMDT_STANDARDALLOCATION_SHAREDPRIMARYSURFACE;
    args.pCreateSharedPrimarySurfaceData = &data;
    args.pAllocationPrivateDriverData = buffer.data();
    args.AllocationPrivateDriverDataSize = 135;
    EXPECT_EQ(DxgkDdiGetStandardAllocationDriverData(Ctx(), &args), STATUS_INVALID_PARAMETER);
    for (uint8_t b : buffer) ASSERT_EQ(b, 0xEE);
    args.AllocationPrivateDriverDataSize = 136;
    EXPECT_EQ(DxgkDdiGetStandardAllocationDriverData(Ctx(), &args), STATUS_SUCCESS);
    EXPECT_EQ(buffer[136], 0xEE);
}

// The shared primary at 1024 x 768 and a size that shows the tile rounding,
// in each format, with the tiling switch off and on.
TEST_F(StandardAllocationTest, SharedPrimaryGeometry) {
    struct Case {
        ULONG width, height;
        D3DDDIFORMAT format;
        bool tiling;
        uint32_t bits, code, pitch, pitch_pixels, tiles_per_row, aligned_height, size, tiled;
    };
    const Case cases[] = {
        {1024, 768, D3DDDIFMT_P8, false, 8, 0x802, 1024, 1024, 16, 768, 786432, 0},
        {1024, 768, D3DDDIFMT_P8, true, 8, 0x802, 1024, 1024, 16, 768, 786432, 0},  // never tiled
        {1024, 768, D3DDDIFMT_R5G6B5, false, 16, 0x1018, 2048, 1024, 16, 768, 1572864, 0},
        {1024, 768, D3DDDIFMT_R5G6B5, true, 16, 0x1018, 2048, 1024, 16, 768, 1572864, 1},
        {1024, 768, D3DDDIFMT_A8R8G8B8, false, 32, 0x2030, 4096, 1024, 32, 768, 3145728, 0},
        {1024, 768, D3DDDIFMT_A8R8G8B8, true, 32, 0x2030, 4096, 1024, 32, 768, 3145728, 1},
        {1000, 700, D3DDDIFMT_R5G6B5, false, 16, 0x1018, 2016, 1008, 16, 700, 1413120, 0},
        {1000, 700, D3DDDIFMT_R5G6B5, true, 16, 0x1018, 2016, 1008, 16, 704, 1441792, 1},
        {640, 480, D3DDDIFMT_A8R8G8B8, false, 32, 0x2030, 2560, 640, 20, 480, 1228800, 0},
    };
    BootWith(nivra::kDevBrenixHD, 0x10000000);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " format " << c.format
                                        << " tiling " << c.tiling);
        Hw()->tiling = c.tiling;
        const D3DKMT_HANDLE h = Primary(c.width, c.height, c.format);
        ASSERT_NE(h, 0u);
        const KmdAllocation* a = Record(h);
        EXPECT_EQ(a->standard, 1u);
        EXPECT_EQ(a->standard_type, 1u);
        EXPECT_EQ(a->vidpn_source_id, 1u);
        EXPECT_EQ(a->refresh_numerator, 75u);
        EXPECT_EQ(a->bits_per_pixel, c.bits);
        EXPECT_EQ(a->format, c.code);
        EXPECT_EQ(a->width, c.width);
        EXPECT_EQ(a->height, c.height);
        EXPECT_EQ(a->pitch, c.pitch);
        EXPECT_EQ(a->pitch_pixels, c.pitch_pixels);
        EXPECT_EQ(a->tiles_per_row, c.tiles_per_row);
        EXPECT_EQ(a->aligned_height, c.aligned_height);
        EXPECT_EQ(a->size, c.size);
        EXPECT_EQ(a->tiled, c.tiled);
        EXPECT_EQ(a->segment_id, kSegmentLocal);
        EXPECT_EQ(a->adapter, Ctx());
        const dxgk::AllocationView v = View(h);
        EXPECT_EQ(v.info.Alignment, 4096u);
        EXPECT_EQ(v.info.Size, c.size);
        EXPECT_EQ(v.info.Flags, DXGK_ALLOCFLAG_CPUVISIBLE | (c.tiled ? DXGK_ALLOCFLAG_SWIZZLED : 0));
        EXPECT_EQ(v.info.SupportedReadSegmentSet, 1u);
        EXPECT_EQ(v.info.SupportedWriteSegmentSet, 1u);
        EXPECT_EQ(v.info.AllocationPriority, 0x78000000u);
        EXPECT_EQ(v.segment, 1u);
        EXPECT_EQ(dxgk::DestroyAllocations(device, {h}), STATUS_SUCCESS);
    }
}

TEST_F(StandardAllocationTest, ShadowAndStagingPitches) {
    BootWith(nivra::kDevBrenixHD, 0x10000000);
    Hw()->tiling = 1;
    D3DKMDT_STAGINGSURFACEDATA staging{100, 50, 0};
    D3DKMT_HANDLE h = 0;
    ASSERT_EQ(dxgk::CreateStandardAllocation(device, D3DKMDT_STANDARDALLOCATION_STAGINGSURFACE, &staging, &h),
              STATUS_SUCCESS);
    EXPECT_EQ(staging.Pitch, 512u);
    const KmdAllocation* a = Record(h);
    EXPECT_EQ(a->pitch, 512u);
    EXPECT_EQ(a->tiles_per_row, 4u);
    EXPECT_EQ(a->format, 0x2031u);
    EXPECT_EQ(a->bits_per_pixel, 32u);
    EXPECT_EQ(a->tiled, 0u);
    EXPECT_EQ(a->size, 28672u);  // 512 x 50 rounded up to pages

    D3DKMDT_SHADOWSURFACEDATA shadow{641, 10, D3DDDIFMT_R5G6B5, 0};
    ASSERT_EQ(dxgk::CreateStandardAllocation(device, D3DKMDT_STANDARDALLOCATION_SHADOWSURFACE, &shadow, &h),
              STATUS_SUCCESS);
    EXPECT_EQ(shadow.Pitch, 1284u);
    a = Record(h);
    EXPECT_EQ(a->tiled, 0u) << "shadows are never tiled";
    EXPECT_EQ(a->format, 0x1018u);
    EXPECT_EQ(a->size, 16384u);
}

TEST_F(StandardAllocationTest, UnsupportedFormatIsRefused) {
    BootWith(nivra::kDevBrenixHD, 0x10000000);
    EXPECT_EQ(Primary(1024, 768, D3DDDIFMT_X8R8G8B8, STATUS_INVALID_PARAMETER), 0u);
    EXPECT_EQ(Primary(0, 768, D3DDDIFMT_A8R8G8B8, STATUS_INVALID_PARAMETER), 0u);
    EXPECT_EQ(Primary(0x40000000, 768, D3DDDIFMT_A8R8G8B8, STATUS_INVALID_PARAMETER), 0u);
    EXPECT_EQ(dxgk::LiveAllocations(device), 0u);
}

// The driver's own answer, before the graphics kernel makes anything of it:
// each refused description is refused by the driver data call itself.
TEST_F(StandardAllocationTest, DriverDataRefusesWhatItCannotDescribe) {
    BootWith(nivra::kDevBrenixHD, 0x10000000);
    D3DKMDT_SHAREDPRIMARYSURFACEDATA bad_primary{1024, 768, D3DDDIFMT_X8R8G8B8, {60, 1}, 0};
    D3DKMDT_SHADOWSURFACEDATA bad_shadow{1024, 768, D3DDDIFMT_X8R8G8B8, 0};
    D3DKMDT_SHADOWSURFACEDATA empty_shadow{0, 0, D3DDDIFMT_A8R8G8B8, 0};
    D3DKMDT_STAGINGSURFACEDATA empty_staging{0, 0, 0};
    struct Case {
        const char* what;
        D3DKMDT_STANDARDALLOCATION_TYPE type;
        void* data;
    };
    const Case cases[] = {
        {"primary without its data", D3DKMDT_STANDARDALLOCATION_SHAREDPRIMARYSURFACE, nullptr},
        {"primary of a format the driver lacks", D3DKMDT_STANDARDALLOCATION_SHAREDPRIMARYSURFACE, &bad_primary},
        {"shadow without its data", D3DKMDT_STANDARDALLOCATION_SHADOWSURFACE, nullptr},
        {"shadow of a format the driver lacks", D3DKMDT_STANDARDALLOCATION_SHADOWSURFACE, &bad_shadow},
        {"shadow of no size", D3DKMDT_STANDARDALLOCATION_SHADOWSURFACE, &empty_shadow},
        {"staging without its data", D3DKMDT_STANDARDALLOCATION_STAGINGSURFACE, nullptr},
        {"staging of no size", D3DKMDT_STANDARDALLOCATION_STAGINGSURFACE, &empty_staging},
        {"an unknown type", static_cast<D3DKMDT_STANDARDALLOCATION_TYPE>(9), &bad_primary},
    };
    for (const Case& c : cases) {
        uint8_t record[kKmdAllocationSize] = {};
        DXGKARG_GETSTANDARDALLOCATIONDRIVERDATA a{};
        a.StandardAllocationType = c.type;
        a.pCreateSharedPrimarySurfaceData = static_cast<D3DKMDT_SHAREDPRIMARYSURFACEDATA*>(c.data);
        a.pAllocationPrivateDriverData = record;
        a.AllocationPrivateDriverDataSize = sizeof(record);
        EXPECT_EQ(DxgkDdiGetStandardAllocationDriverData(Ctx(), &a), STATUS_INVALID_PARAMETER) << c.what;
    }
    // A buffer smaller than the record, and no arguments at all.
    D3DKMDT_STAGINGSURFACEDATA staging{64, 64, 0};
    uint8_t record[kKmdAllocationSize] = {};
    DXGKARG_GETSTANDARDALLOCATIONDRIVERDATA a{};
    a.StandardAllocationType = D3DKMDT_STANDARDALLOCATION_STAGINGSURFACE;
    a.pCreateStagingSurfaceData = &staging;
    a.pAllocationPrivateDriverData = record;
    a.AllocationPrivateDriverDataSize = sizeof(record) - 1;
    EXPECT_EQ(DxgkDdiGetStandardAllocationDriverData(Ctx(), &a), STATUS_INVALID_PARAMETER);
    a.AllocationPrivateDriverDataSize = sizeof(record);
    EXPECT_EQ(DxgkDdiGetStandardAllocationDriverData(Ctx(), &a), STATUS_SUCCESS);
    EXPECT_EQ(DxgkDdiGetStandardAllocationDriverData(Ctx(), nullptr), STATUS_INVALID_PARAMETER);
    DXGKARG_CREATEALLOCATION none{};
    EXPECT_EQ(DxgkDdiCreateAllocation(Ctx(), &none), STATUS_INVALID_PARAMETER);  // no allocations
    none.NumAllocations = 1;
    EXPECT_EQ(DxgkDdiCreateAllocation(Ctx(), &none), STATUS_INVALID_PARAMETER);  // no array
    EXPECT_EQ(DxgkDdiCreateAllocation(Ctx(), nullptr), STATUS_INVALID_PARAMETER);
    DXGKARG_DESCRIBEALLOCATION describe{};
    EXPECT_EQ(DxgkDdiDescribeAllocation(Ctx(), &describe), STATUS_INVALID_PARAMETER);
}

// The 136-byte standard data comes back through a buffer: only a record the
// driver handed out is a standard allocation, once; one that was changed,
// forged or used already is not, whatever its size.
TEST_F(StandardAllocationTest, OnlyRecordsTheDriverHandedOutAreStandardAllocations) {
    BootWith(nivra::kDevBrenixHD, 0x10000000);
    D3DKMDT_SHAREDPRIMARYSURFACEDATA data{800, 600, D3DDDIFMT_A8R8G8B8, {60, 1}, 0};
    DXGKARG_GETSTANDARDALLOCATIONDRIVERDATA args{};
    args.StandardAllocationType = D3DKMDT_STANDARDALLOCATION_SHAREDPRIMARYSURFACE;
    args.pCreateSharedPrimarySurfaceData = &data;
    KmdAllocation good{};
    args.pAllocationPrivateDriverData = &good;
    args.AllocationPrivateDriverDataSize = sizeof(good);
    ASSERT_EQ(DxgkDdiGetStandardAllocationDriverData(Ctx(), &args), STATUS_SUCCESS);

    struct Damage {
        const char* what;
        void (*apply)(KmdAllocation*);
    };
    const Damage damages[] = {
        {"marker", [](KmdAllocation* a) { a->standard = 0; }},
        {"type", [](KmdAllocation* a) { a->standard_type = 4; }},
        {"size", [](KmdAllocation* a) { a->size = 4096; }},
        {"depth", [](KmdAllocation* a) { a->bits_per_pixel = 24; }},
        {"segment", [](KmdAllocation* a) { a->segment_id = 2; }},
        // What a process would forge: the driver's own flags, rotation and
        // swizzling fields, with the geometry intact.
        {"flags, rotation and swizzling range",
         [](KmdAllocation* a) {
             a->flags |= DXGK_ALLOCFLAG_PERMANENTSYSMEM | DXGK_ALLOCFLAG_CACHED;
             a->rotation = 90;
             a->swizzle_range = 3;
         }},
        {"the owning adapter", [](KmdAllocation* a) { a->adapter = nullptr; }},
    };
    const size_t blocks = plat::TrackedLiveCount();
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        KmdAllocation bad = good;
        d.apply(&bad);
        std::vector<D3DKMT_HANDLE> h;
        EXPECT_EQ(dxgk::CreateAllocations(device, {{&bad, sizeof(bad)}}, false, &h), STATUS_INVALID_PARAMETER);
        EXPECT_EQ(plat::TrackedLiveCount(), blocks);
    }
    // The untouched data is accepted, its links are the driver's own.
    good.next = reinterpret_cast<KmdAllocation*>(0x1234);
    std::vector<D3DKMT_HANDLE> h;
    ASSERT_EQ(dxgk::CreateAllocations(device, {{&good, sizeof(good)}}, false, &h), STATUS_SUCCESS);
    EXPECT_EQ(Record(h[0])->standard, 1u);
    EXPECT_EQ(Record(h[0])->next, nullptr);
    EXPECT_EQ(Record(h[0])->resource, nullptr);
    // Once: the same record again is no standard allocation.
    std::vector<D3DKMT_HANDLE> again;
    EXPECT_EQ(dxgk::CreateAllocations(device, {{&good, sizeof(good)}}, false, &again), STATUS_INVALID_PARAMETER);
    // Nor is a record the driver never handed out: after a restart the
    // driver knows none.
    ASSERT_EQ(DxgkDdiGetStandardAllocationDriverData(Ctx(), &args), STATUS_SUCCESS);
    ASSERT_EQ(dxgk::DestroyAllocations(device, h), STATUS_SUCCESS);
    ASSERT_EQ(dxgk::StopDevice(device), STATUS_SUCCESS);
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    ASSERT_EQ(dxgk::QuerySegments(device), STATUS_SUCCESS);
    good.adapter = Ctx();
    EXPECT_EQ(dxgk::CreateAllocations(device, {{&good, sizeof(good)}}, false, &again), STATUS_INVALID_PARAMETER);
}

TEST_F(StandardAllocationTest, DescribeAllocation) {
    BootWith(nivra::kDevBrenixHD, 0x10000000);
    struct Case {
        D3DDDIFORMAT format;
        D3DDDI_RATIONAL refresh;
        D3DDDI_RATIONAL described;
    };
    const Case cases[] = {
        {D3DDDIFMT_P8, {75, 1}, {75, 1}},
        {D3DDDIFMT_R5G6B5, {0, 1}, {60, 1}},
        {D3DDDIFMT_A8R8G8B8, {60000, 0}, {60, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        D3DKMDT_SHAREDPRIMARYSURFACEDATA data{800, 600, c.format, c.refresh, 0};
        D3DKMT_HANDLE h = 0;
        ASSERT_EQ(dxgk::CreateStandardAllocation(device, D3DKMDT_STANDARDALLOCATION_SHAREDPRIMARYSURFACE, &data, &h),
                  STATUS_SUCCESS);
        DXGKARG_DESCRIBEALLOCATION d{};
        ASSERT_EQ(dxgk::DescribeAllocation(device, h, &d), STATUS_SUCCESS);
        EXPECT_EQ(d.Width, 800u);
        EXPECT_EQ(d.Height, 600u);
        EXPECT_EQ(d.Format, c.format);
        EXPECT_EQ(d.RefreshRate.Numerator, c.described.Numerator);
        EXPECT_EQ(d.RefreshRate.Denominator, c.described.Denominator);
    }
}

TEST_F(StandardAllocationTest, OpenAllocationSharesTheRecord) {
    BootWith(nivra::kDevBrenixHD, 0x10000000);
    const D3DKMT_HANDLE h = Primary(640, 480, D3DDDIFMT_A8R8G8B8);
    HANDLE dev = nullptr;
    ASSERT_EQ(dxgk::CreateDevice(device, &dev), STATUS_SUCCESS);
    std::vector<HANDLE> opened;
    ASSERT_EQ(dxgk::OpenAllocations(device, dev, {h, 0x7777}, &opened), STATUS_SUCCESS);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], View(h).driver_allocation);
    EXPECT_EQ(opened[1], nullptr) << "an unknown handle opens nothing";
    EXPECT_EQ(dxgk::DestroyDevice(device, dev), STATUS_SUCCESS);
}

}  // namespace
