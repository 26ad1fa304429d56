// Allocations from user-mode private data: placement to segment, the
// geometry read from the user-mode surface, resource lists, and private
// data or surfaces that must be refused with nothing left behind.
#include "tests/miniport/memory/allocations/allocation_fixture.h"

#include "miniport/adapter/adapter_info.h"

namespace {

using alloc_test::AllocationTest;
using alloc_test::UserSurface;

// Placement code to segment id and segment set, with and without an aperture.
TEST_F(AllocationTest, PlacementToSegment) {
    struct Case {
        uint64_t agp_size;
        uint32_t placement;
        uint32_t segment_id;  // in the record
        ULONG segment_set;    // read and write sets
        ULONG placed_in;      // where the graphics kernel put it
    };
    const Case cases[] = {
        {0x10000000, 0, 1, 1, 1}, {0x10000000, 1, 2, 2, 2}, {0x10000000, 2, 2, 2, 2},
        {0x10000000, 3, 0, 2, 2}, {0x10000000, 7, 1, 1, 1},
        // Without an aperture segment nothing shifts by -1: the aperture
        // placements and system memory land in local video memory.
        {0, 0, 1, 1, 1}, {0, 1, 1, 1, 1}, {0, 2, 1, 1, 1}, {0, 3, 0, 1, 1}, {0, 7, 1, 1, 1},
    };
    uint64_t booted_with = ~0ull;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "agp " << c.agp_size << " placement " << c.placement);
        if (booted_with != c.agp_size) {
            nivra_test::ResetMachine();
            BootWith(nivra::kDevBrenixHD, c.agp_size);
            booted_with = c.agp_size;
        }
        D3DKMT_HANDLE h = 0;
        ASSERT_EQ(Create(Private(c.placement, 8192, nullptr, nivra::kAllocFlagFromEnd, 0x10000), &h), STATUS_SUCCESS);
        const KmdAllocation* a = Record(h);
        EXPECT_EQ(a->segment_id, c.segment_id);
        EXPECT_EQ(a->from_end, 1u);
        EXPECT_EQ(a->size, 8192u);
        EXPECT_EQ(a->standard, 0u);
        const dxgk::AllocationView v = View(h);
        EXPECT_EQ(v.info.SupportedReadSegmentSet, c.segment_set);
        EXPECT_EQ(v.info.SupportedWriteSegmentSet, c.segment_set);
        EXPECT_EQ(v.info.EvictionSegmentSet, 0u);
        EXPECT_EQ(DxgkPreferredSegmentId0(v.info.PreferredSegment), c.segment_id);
        EXPECT_EQ(DxgkPreferredDirection0(v.info.PreferredSegment), 1u);
        EXPECT_EQ(v.info.Alignment, 0x10000u);
        EXPECT_EQ(v.info.AllocationPriority, 0x78000000u);
        EXPECT_EQ(v.info.Flags, DXGK_ALLOCFLAG_CPUVISIBLE);
        EXPECT_EQ(v.segment, c.placed_in);
        EXPECT_EQ(v.offset % 0x10000, 0u);
        EXPECT_EQ(dxgk::DestroyAllocations(device, {h}), STATUS_SUCCESS);
    }
}

TEST_F(AllocationTest, GeometryComesFromTheUserSurface) {
    BootWith(nivra::kDevBrenixHD, 0x10000000);
    UserSurface* s = NewSurface(256, 100, 32, nivra::kSurfFlagTiled | nivra::kSurfFlagOverlay);
    s->object.AlignedHeight = 128;
    s->object.TilesPerRow = 8;
    s->description.VidPnSourceId = 1;
    s->description.RefreshNumerator = 60000;
    s->description.RefreshDenominator = 1001;
    D3DKMT_HANDLE h = 0;
    ASSERT_EQ(Create(Private(0, 256 * 4 * 128, s), &h), STATUS_SUCCESS);
    const KmdAllocation* a = Record(h);
    EXPECT_EQ(a->tiled, 1u);
    EXPECT_EQ(a->width, 256u);
    EXPECT_EQ(a->height, 100u);
    EXPECT_EQ(a->pitch, 1024u);
    EXPECT_EQ(a->pitch_pixels, 256u);
    EXPECT_EQ(a->aligned_height, 128u);
    EXPECT_EQ(a->bits_per_pixel, 32u);
    EXPECT_EQ(a->tiles_per_row, 8u);
    EXPECT_EQ(a->format, nivra::kSurfFormatA8R8G8B8);
    EXPECT_EQ(a->vidpn_source_id, 1u);
    EXPECT_EQ(a->refresh_numerator, 60000u);
    EXPECT_EQ(a->refresh_denominator, 1001u);
    EXPECT_EQ(View(h).info.Flags, DXGK_ALLOCFLAG_CPUVISIBLE | DXGK_ALLOCFLAG_SWIZZLED | DXGK_ALLOCFLAG_OVERLAY);

    // The geometry was captured: later changes to user memory change nothing.
    s->object.PitchBytes = 1;
    s->object.BitsPerPixel = 7;
    EXPECT_EQ(Record(h)->pitch, 1024u);
    EXPECT_EQ(Record(h)->bits_per_pixel, 32u);

    UserSurface* hidden = NewSurface(64, 64, 16, nivra::kSurfFlagNotCpuVisible);
    ASSERT_EQ(Create(Private(0, 8192, hidden), &h), STATUS_SUCCESS);
    EXPECT_EQ(View(h).info.Flags, 0u);
    DXGKARG_DESCRIBEALLOCATION d{};
    ASSERT_EQ(dxgk::DescribeAllocation(device, h, &d), STATUS_SUCCESS);
    EXPECT_EQ(d.Format, D3DDDIFMT_R5G6B5);
}

// User private data of the standard record's size is user private data:
// the user road, with only the flags user data may set.
TEST_F(AllocationTest, PrivateDataOfTheStandardRecordsSizeTakesTheUserRoad) {
    BootWith(nivra::kDevBrenixHD, 0x10000000);
    UserSurface* s = NewSurface(64, 64, 32, nivra::kSurfFlagOverlay | 0xFFFFFFE5u);
    uint8_t data[kKmdAllocationSize] = {};
    const nivra::AllocationPrivateData pd = Private(0, 64 * 64 * 4, s);
    std::memcpy(data, &pd, sizeof(data));
    // A standard record's marker and type where the user data has its
    // placement and flags words: still user data.
    const uint32_t marker[2] = {1, D3DKMDT_STANDARDALLOCATION_SHAREDPRIMARYSURFACE};
    std::memcpy(data, marker, sizeof(marker));
    std::vector<D3DKMT_HANDLE> h;
    ASSERT_EQ(dxgk::CreateAllocations(device, {{data, sizeof(data)}}, false, &h), STATUS_SUCCESS);
    const KmdAllocation* a = Record(h[0]);
    EXPECT_EQ(a->standard, 0u);
    EXPECT_EQ(a->size, 64u * 64 * 4);
    EXPECT_EQ(a->rotation, 0u);
    EXPECT_EQ(a->swizzle_range, 0u);
    EXPECT_EQ(View(h[0]).info.Flags & ~kUserAllocationFlags, 0u);
    EXPECT_EQ(View(h[0]).info.Flags & DXGK_ALLOCFLAG_OVERLAY, DXGK_ALLOCFLAG_OVERLAY);
}

TEST_F(AllocationTest, DescribeOfABufferWithoutDepthFails) {
    BootWith(nivra::kDevBrenixHD, 0x10000000);
    D3DKMT_HANDLE h = 0;
    ASSERT_EQ(Create(Private(0, 4096), &h), STATUS_SUCCESS);
    DXGKARG_DESCRIBEALLOCATION d{};
    EXPECT_EQ(dxgk::DescribeAllocation(device, h, &d), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(d.RefreshRate.Numerator, 60u) << "the other fields are still filled";
}

// Private data and surfaces that must be refused; every refusal leaves no
// record behind.
TEST_F(AllocationTest, BadPrivateDataIsRefused) {
    BootWith(nivra::kDevBrenixHD, 0x10000000);
    struct Case {
        const char* what;
        uint32_t size;        // allocation size in the private data
        uint32_t alignment;
        ULONG private_size;
        void (*surface)(nivra::SurfaceKernelFields*);  // damage, or null for no surface
    };
    auto none = [](nivra::SurfaceKernelFields*) {};
    const Case cases[] = {
        {"71 bytes", 4096, 4096, 71, nullptr},
        {"size 0", 0, 4096, 200, nullptr},
        {"alignment 3", 4096, 3, 200, nullptr},
        {"alignment 0x3000", 0x10000, 0x3000, 200, nullptr},
        {"24 bits per pixel", 0x10000, 4096, 200, [](nivra::SurfaceKernelFields* s) { s->BitsPerPixel = 24; }},
        {"size below pitch x aligned height", 0x10000 - 4, 4096, 200, none},
        {"aligned height below height",  0x10000, 4096, 200,
         [](nivra::SurfaceKernelFields* s) { s->AlignedHeight = s->Height - 1; }},
        {"pitch below the row", 0x10000, 4096, 200, [](nivra::SurfaceKernelFields* s) { s->PitchBytes = 100; }},
        {"huge pitch", 0x10000, 4096, 200, [](nivra::SurfaceKernelFields* s) { s->PitchBytes = 0x80000000u; }},
    };
    const size_t blocks = plat::TrackedLiveCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UserSurface* s = nullptr;
        if (c.surface) {
            s = NewSurface(128, 128, 32);  // 512-byte rows: 0x10000 bytes
            c.surface(&s->object);
        }
        D3DKMT_HANDLE h = 0;
        EXPECT_EQ(Create(Private(0, c.size, s, 0, c.alignment), &h, c.private_size), STATUS_INVALID_PARAMETER);
        // The driver refuses it itself, not only the graphics kernel after it.
        EXPECT_EQ(DriverCreate(Private(0, c.size, s, 0, c.alignment), c.private_size), STATUS_INVALID_PARAMETER);
        EXPECT_EQ(plat::TrackedLiveCount(), blocks);
        EXPECT_EQ(dxgk::LiveAllocations(device), 0u);
    }
    std::vector<D3DKMT_HANDLE> h;
    EXPECT_EQ(dxgk::CreateAllocations(device, {{nullptr, 0}}, false, &h), STATUS_INVALID_PARAMETER);
    // The edge that passes: exactly 72 bytes, rows that exactly fill the size.
    UserSurface* s = NewSurface(128, 128, 32);
    D3DKMT_HANDLE ok = 0;
    EXPECT_EQ(Create(Private(0, 0x10000, s), &ok, 72), STATUS_SUCCESS);
    // A surface without depth or geometry describes a plain buffer.
    UserSurface* plain = NewSurface(128, 128, 32);
    plain->object.BitsPerPixel = 0;
    plain->object.Width = plain->object.Height = plain->object.AlignedHeight = plain->object.PitchBytes = 0;
    D3DKMT_HANDLE buffer = 0;
    EXPECT_EQ(Create(Private(0, 0x10000, plain), &buffer), STATUS_SUCCESS);
}

// A surface pointer user mode cannot read fails the call; in a call of
// several allocations the ones made before it and the resource go too.
TEST_F(AllocationTest, UnreadableSurfaceIsRefusedWithNothingLeaked) {
    BootWith(nivra::kDevBrenixHD, 0x10000000);
    UserSurface* good = NewSurface(64, 64, 32);
    UserSurface* bad = NewSurface(64, 64, 32);
    const size_t blocks = plat::TrackedLiveCount();
    struct Case {
        const char* what;
        void (*spoil)(UserSurface*);
    };
    const Case cases[] = {
        {"invalidated object", [](UserSurface* s) { plat::UserRangeInvalidate(&s->object, sizeof(s->object)); }},
        {"object cut short", [](UserSurface* s) {
             plat::UserRangeRemove(&s->object);
             plat::UserRangeAdd(&s->object, 424, plat::USER_READ);
         }},
        {"unreadable description",
         [](UserSurface* s) { plat::UserRangeInvalidate(&s->description, sizeof(s->description)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        plat::UserRangeAdd(&bad->object, sizeof(bad->object), plat::USER_READ);
        plat::UserRangeAdd(&bad->description, sizeof(bad->description), plat::USER_READ);
        c.spoil(bad);
        const nivra::AllocationPrivateData p1 = Private(0, 0x4000, good);
        const nivra::AllocationPrivateData p2 = Private(0, 0x4000, bad);
        std::vector<D3DKMT_HANDLE> h;
        D3DKMT_HANDLE resource = 0;
        EXPECT_EQ(dxgk::CreateAllocations(device, {{&p1, sizeof(p1)}, {&p2, sizeof(p2)}}, true, &h, &resource),
                  STATUS_INVALID_PARAMETER);
        EXPECT_TRUE(h.empty());
        EXPECT_EQ(plat::TrackedLiveCount(), blocks);
        EXPECT_EQ(DriverCreate(p2), STATUS_INVALID_PARAMETER);
    }
    nivra::AllocationPrivateData wild = Private(0, 0x4000);
    wild.SurfaceObject = 0xFFFF800000001000ull;  // a kernel address
    EXPECT_EQ(Create(wild, nullptr), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(plat::TrackedLiveCount(), blocks);
}

TEST_F(AllocationTest, AFailedCallHandsNoAllocationBack) {
    BootWith(nivra::kDevBrenixHD, 0x10000000);
    const nivra::AllocationPrivateData good = Private(0, 0x4000);
    const uint8_t bad[3] = {};
    const size_t blocks = plat::TrackedLiveCount();
    DXGK_ALLOCATIONINFO infos[2] = {};
    infos[0].pPrivateDriverData = const_cast<nivra::AllocationPrivateData*>(&good);
    infos[0].PrivateDriverDataSize = sizeof(good);
    infos[1].pPrivateDriverData = const_cast<uint8_t*>(bad);
    infos[1].PrivateDriverDataSize = sizeof(bad);
    DXGKARG_CREATEALLOCATION args{};
    args.NumAllocations = 2;
    args.pAllocationInfo = infos;
    EXPECT_EQ(DxgkDdiCreateAllocation(Ctx(), &args), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(infos[0].hAllocation, nullptr) << "the record made first is freed and not handed back";
    EXPECT_EQ(plat::TrackedLiveCount(), blocks);
}

TEST_F(AllocationTest, PoolExhaustionFreesWhatTheCallMade) {
    BootWith(nivra::kDevBrenixHD, 0x10000000);
    const nivra::AllocationPrivateData p = Private(0, 0x4000);
    const size_t blocks = plat::TrackedLiveCount();
    // The resource list, the first record, the second record.
    for (uint32_t nth = 1; nth <= 3; ++nth) {
        SCOPED_TRACE(nth);
        plat::FaultArm("alloc", nth);
        std::vector<D3DKMT_HANDLE> h;
        EXPECT_EQ(dxgk::CreateAllocations(device, {{&p, sizeof(p)}, {&p, sizeof(p)}}, true, &h),
                  STATUS_NO_MEMORY);
        plat::FaultDisarm("alloc");
        EXPECT_EQ(plat::TrackedLiveCount(), blocks);
    }
}

TEST_F(AllocationTest, ResourceListLinksAndUnlinks) {
    BootWith(nivra::kDevBrenixHD, 0x10000000);
    const nivra::AllocationPrivateData p = Private(0, 0x4000);
    const size_t blocks = plat::TrackedLiveCount();
    std::vector<D3DKMT_HANDLE> h;
    D3DKMT_HANDLE resource = 0;
    ASSERT_EQ(dxgk::CreateAllocations(device, {{&p, sizeof(p)}, {&p, sizeof(p)}, {&p, sizeof(p)}}, true, &h,
                                      &resource),
              STATUS_SUCCESS);
    ASSERT_EQ(h.size(), 3u);
    const KmdAllocation* a0 = Record(h[0]);
    const KmdAllocation* a1 = Record(h[1]);
    const KmdAllocation* a2 = Record(h[2]);
    KmdResourceList* list = a0->resource;
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count, 3u);
    EXPECT_EQ(list->oldest, a0);
    EXPECT_EQ(list->newest, a2);
    EXPECT_EQ(a1->prev, a0);
    EXPECT_EQ(a1->next, a2);
    EXPECT_EQ(plat::TrackedLiveCount(), blocks + 4);

    ASSERT_EQ(dxgk::DestroyAllocations(device, {h[1]}), STATUS_SUCCESS);
    EXPECT_EQ(list->count, 2u);
    EXPECT_EQ(a0->next, a2);
    EXPECT_EQ(a2->prev, a0);
    ASSERT_EQ(dxgk::DestroyAllocations(device, {h[2]}), STATUS_SUCCESS);
    EXPECT_EQ(list->newest, a0);
    EXPECT_EQ(a0->next, nullptr);

    ASSERT_EQ(dxgk::DestroyResource(device, resource), STATUS_SUCCESS);
    EXPECT_EQ(plat::TrackedLiveCount(), blocks);
    EXPECT_EQ(dxgk::LiveAllocations(device), 0u);
}

TEST_F(AllocationTest, DestroyingAllocationsOfAResourceKeepsTheResource) {
    BootWith(nivra::kDevBrenixHD, 0x10000000);
    const nivra::AllocationPrivateData p = Private(0, 0x4000);
    std::vector<D3DKMT_HANDLE> h;
    D3DKMT_HANDLE resource = 0;
    ASSERT_EQ(dxgk::CreateAllocations(device, {{&p, sizeof(p)}, {&p, sizeof(p)}}, true, &h, &resource),
              STATUS_SUCCESS);
    KmdAllocation* a1 = const_cast<KmdAllocation*>(Record(h[1]));
    KmdResourceList* list = a1->resource;
    ASSERT_NE(list, nullptr);
    const size_t blocks = plat::TrackedLiveCount();
    // The resource named without the destroy-resource flag: only the listed
    // allocation goes.
    HANDLE listed[1] = {a1};
    DXGKARG_DESTROYALLOCATION args{};
    args.NumAllocations = 1;
    args.pAllocationList = listed;
    args.hResource = list;
    ASSERT_EQ(DxgkDdiDestroyAllocation(Ctx(), &args), STATUS_SUCCESS);
    EXPECT_EQ(plat::TrackedLiveCount(), blocks - 1);
    EXPECT_EQ(list->count, 1u);
    args.NumAllocations = 0;
    args.pAllocationList = nullptr;
    args.Flags = DXGK_DESTROYALLOCATIONFLAGS_DESTROYRESOURCE;
    ASSERT_EQ(DxgkDdiDestroyAllocation(Ctx(), &args), STATUS_SUCCESS);
    EXPECT_EQ(plat::TrackedLiveCount(), blocks - 3) << "the last allocation and the list";
}

TEST_F(AllocationTest, AllocationListCarriesSegmentAndAddress) {
    BootWith(nivra::kDevBrenixHD, 0x10000000);
    D3DKMT_HANDLE local = 0, aperture = 0;
    ASSERT_EQ(Create(Private(0, 0x3000), &local), STATUS_SUCCESS);
    ASSERT_EQ(Create(Private(1, 0x2000), &aperture), STATUS_SUCCESS);
    const D3DKMT_HANDLE handles[] = {local, aperture};
    const bool writes[] = {true, false};
    DXGK_ALLOCATIONLIST list[2];
    ASSERT_EQ(dxgk::BuildAllocationList(device, handles, writes, 2, list), STATUS_SUCCESS);
    EXPECT_EQ(list[0].hDeviceSpecificAllocation, View(local).driver_allocation);
    EXPECT_EQ(list[0].SegmentId, 1u);
    EXPECT_EQ(static_cast<uint64_t>(list[0].PhysicalAddress.QuadPart), View(local).offset);
    EXPECT_EQ(list[0].Flags, DXGK_ALLOCATIONLIST_WRITEOPERATION);
    EXPECT_EQ(list[1].SegmentId, 2u);
    EXPECT_EQ(list[1].Flags, 0u);
    EXPECT_EQ(View(aperture).bus_address, 0xD0000000u + View(aperture).offset);
    EXPECT_EQ(View(local).bus_address, Hw()->frame_buffer_base + View(local).offset);
    const D3DKMT_HANDLE unknown[] = {0x1234};
    EXPECT_EQ(dxgk::BuildAllocationList(device, unknown, nullptr, 1, list), STATUS_INVALID_HANDLE);
}

TEST_F(AllocationTest, FullSegmentIsReportedAndNothingStays) {
    BootWith(nivra::kDevBrenixHD, 0);
    const uint64_t local = dxgk::Segments(device).segments[0].size;
    const nivra::AllocationPrivateData big = Private(0, static_cast<uint32_t>(local));
    D3DKMT_HANDLE h = 0;
    ASSERT_EQ(Create(big, &h), STATUS_SUCCESS);
    const size_t blocks = plat::TrackedLiveCount();
    EXPECT_EQ(Create(Private(0, 4096), nullptr), STATUS_GRAPHICS_NO_VIDEO_MEMORY);
    EXPECT_EQ(plat::TrackedLiveCount(), blocks);
    ASSERT_EQ(dxgk::DestroyAllocations(device, {h}), STATUS_SUCCESS);
    EXPECT_EQ(Create(Private(0, 4096), nullptr), STATUS_SUCCESS) << "space comes back";
}

}  // namespace
