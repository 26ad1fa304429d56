// Aperture variant C: the chipset's table in system memory, sized from the
// host bridge, with reservations, commitments and the mapping requests.
#include "tests/miniport/memory/aperture/aperture_fixture.h"

#include "miniport/core/hw_state.h"

namespace {

using aperture_test::ApertureTest;
using aperture_test::ChipWithBars;

class ChipsetTableTest : public ApertureTest {
protected:
    // Boots a Molvar-family part with the host bridge's aperture size code.
    void BootWithSizeCode(uint32_t code, uint64_t agp_size = 0x10000000) {
        dxgk::DeviceConfig config;
        config.agp_aperture_size = agp_size;
        Add(ChipWithBars(nivra::kDevBrenixHD), config);
        chip->ConfigWrite(0x94, &code, 4, true, true);
        ASSERT_EQ(Start(), STATUS_SUCCESS);
    }
    uint32_t Entry(uint32_t index) { return Hw()->aperture_c.table[index]; }
};

TEST_F(ChipsetTableTest, SizeFromTheHostBridge) {
    struct Case {
        uint32_t code;
        uint64_t agp_size;
        uint32_t mb;
    };
    const Case cases[] = {
        {0xF3F, 0x10000000, 4},   {0xF38, 0x10000000, 32}, {0x1F30, 0x10000000, 64},  // low 12 bits
        {0xE00, 0x10000000, 512}, {0xC00, 0x10000000, 1024},
        {0x123, 0x08000000, 128},  // unknown code: the graphics kernel's aperture
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.code);
        nivra_test::ResetMachine();
        BootWithSizeCode(c.code, c.agp_size);
        const HwState* hw = Hw();
        ASSERT_EQ(hw->aperture_initialized, 1);
        EXPECT_EQ(hw->aperture_size_mb, c.mb);
        EXPECT_EQ(hw->aperture.page_count, c.mb * 256);
        EXPECT_EQ(hw->aperture.free_pages, c.mb * 256);
        EXPECT_EQ(hw->aperture_c.aperture_base, chip->Config().aperture_base);
        EXPECT_EQ(hw->aperture_c.table_bytes, c.mb * 1024);
        EXPECT_EQ(hw->aperture_c.table, nullptr) << "the table is made on first use";
        dxgk::Reset();
        plat::ChipDestroy(chip);
        chip = nullptr;
    }
}

TEST_F(ChipsetTableTest, MappingReservesCommitsAndReleases) {
    BootWithSizeCode(0xF3F);  // 4 MB: 1024 pages
    NtosSetCurrentProcess(42);
    const size_t blocks = plat::TrackedLiveCount();
    const size_t pages = plat::PhysLivePages();
    plat::TraceClear();
    ApertureRequest r = Request(3);
    ASSERT_TRUE(Map(&r, 1));
    const HwState* hw = Hw();
    ASSERT_NE(hw->aperture_c.table, nullptr);
    const ApertureMappingC* m = hw->aperture_c_mappings;
    ASSERT_NE(m, nullptr);
    const ApertureReservationC* res = m->reservation;
    EXPECT_EQ(res->type, 2u);
    EXPECT_EQ(res->page_count, 3u);
    EXPECT_EQ(res->committed, 3u);
    EXPECT_EQ(res->aperture_address, chip->Config().aperture_base) << "type 2 from the start";
    EXPECT_EQ(r.word0, reinterpret_cast<uintptr_t>(res));
    EXPECT_EQ(r.word8, reinterpret_cast<uintptr_t>(res));
    EXPECT_EQ(r.aperture_address, res->aperture_address);
    EXPECT_EQ(r.mapped, reinterpret_cast<uintptr_t>(m->user_address));
    EXPECT_EQ(r.user_mapped, r.mapped);
    for (uint32_t i = 0; i < 3; ++i) {
        const uint32_t e = Entry(i);
        EXPECT_EQ(e & 0xF, 1u) << "committed";
        EXPECT_NE(e & 0xFFFFF000u, 0u);
    }
    EXPECT_EQ(Entry(3), 0u);
    size_t serialising = 0;
    for (const plat::TraceEntry& e : plat::Trace())
        if (e.kind == plat::TraceEntry::CfgRead && e.address == 0x90) ++serialising;
    EXPECT_EQ(serialising, 2u + 2 * 3) << "two for the first commit, two around each entry";

    EXPECT_FALSE(Release(&(r.word8 += 8, r))) << "an unknown reservation";
    r.word8 -= 8;
    ASSERT_TRUE(Release(&r));
    EXPECT_EQ(r.word8, 0u);
    EXPECT_EQ(Entry(0), 0u);
    EXPECT_EQ(hw->aperture_c_mappings, nullptr);
    EXPECT_EQ(hw->aperture.free_pages, 1024u);
    EXPECT_EQ(plat::PhysLivePages(), pages + 1) << "only the table stays";
    EXPECT_EQ(plat::TrackedLiveCount(), blocks + 1);
    EXPECT_EQ(NtosUserMappingCount(42), 0u);
}

TEST_F(ChipsetTableTest, RangedDecommitStaysInsideTheReservationAndItsRuns) {
    BootWithSizeCode(0xF3F);
    ApertureRequest r = Request(3);
    ASSERT_TRUE(Map(&r, 0));
    ApertureReservationC* res = Hw()->aperture_c_mappings->reservation;
    ASSERT_EQ(res->committed, 3u);
    const size_t pages = plat::PhysLivePages();
    struct Refused {
        uint32_t index, count;
    } refused[] = {{0, 4}, {3, 1}, {4, 0}, {1, 0xFFFFFFFF}, {1, 1}, {0, 2}};  // outside, or cutting the run
    for (const Refused& x : refused) {
        SCOPED_TRACE(testing::Message() << x.index << "+" << x.count);
        EXPECT_FALSE(ApertureDecommitC(Ctx(), res, x.index, x.count));
        EXPECT_EQ(res->committed, 3u);
        EXPECT_EQ(Entry(0) & 0xF, 1u);
    }
    EXPECT_TRUE(ApertureDecommitC(Ctx(), res, 3, 0)) << "an empty range at the end";
    ASSERT_TRUE(ApertureDecommitC(Ctx(), res, 0, 3));
    EXPECT_EQ(res->committed, 0u);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(Entry(i), 4u) << "reserved for type 2 again";
    EXPECT_LE(plat::PhysLivePages() + 3, pages) << "the committed pages are given back";
    ASSERT_TRUE(Release(&r));
    EXPECT_EQ(Entry(0), 0u);
    EXPECT_EQ(Hw()->aperture.free_pages, 1024u);
}

TEST_F(ChipsetTableTest, RefusedRequests) {
    BootWithSizeCode(0xF3F);
    ApertureRequest big = Request(1025);
    EXPECT_FALSE(Map(&big, 0)) << "more pages than the aperture holds";
    ApertureRequest zero = Request(0);
    EXPECT_FALSE(Map(&zero, 0));
    ApertureRequest r = Request(1024);
    ASSERT_TRUE(Map(&r, 0));
    ApertureRequest more = Request(1);
    EXPECT_FALSE(Map(&more, 0)) << "no free entry left";
    ASSERT_TRUE(Release(&r));
    // A failed commit gives its pages and the reservation back.
    const size_t pages = plat::PhysLivePages();
    plat::FaultArm("ntos.MmAllocatePagesForMdl", 1);
    ApertureRequest f = Request(2);
    EXPECT_FALSE(Map(&f, 0));
    EXPECT_EQ(plat::PhysLivePages(), pages);
    EXPECT_EQ(Entry(0), 0u);
    EXPECT_EQ(Hw()->aperture.free_pages, 1024u);
}

}  // namespace
