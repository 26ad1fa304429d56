/*
 * Tests the simulated RAM allocator by asking it for contiguous blocks, lists of pages and
 * registrations of existing host memory, then checking the results through address translation in
 * both directions. A test that depends on layout first resets RAM to a known base and size,
 * because the allocator's state is global and blocks stay taken until they are freed or RAM is
 * reset. The live page count shows that frees, refused requests and unregistering leave nothing
 * reserved. Named fault points make an allocation fail although RAM is available.
 */
#include "platform/base/physmem.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "base_fixture.h"
#include "platform/base/fault.h"

namespace {

using PhysTest = BaseTest;
constexpr uint64_t kPage = plat::kPageSize;
constexpr uint64_t k4G = 0x100000000ull;

// Compares the boundary-sized blocks holding the first and the last byte. Using the last byte lets
// a range end exactly on a multiple: 0x10000 bytes at 0x10000 end at 0x1FFFF, and both divide to
// 1. A boundary of zero means no restriction, and size must not be zero.
bool Crosses(uint64_t phys, uint64_t size, uint64_t boundary) {
    return boundary && phys / boundary != (phys + size - 1) / boundary;
}

TEST_F(PhysTest, ContiguousHonoursLowestHighestAndBoundary) {
    // RAM reaches above 4 GB, so a "below 4 GB" request must be honoured.
    plat::PhysReset(0x100000, 6 * 0x40000000ull);
    struct Case { const char* name; size_t size; uint64_t lo; uint64_t hi; uint64_t boundary; };
    // Nothing is freed between the cases, so each one allocates from what the earlier ones left.
    // The narrow window spans exactly two 4 KB pages, so 0x200000 is its one possible answer and
    // earlier blocks must not have landed there.
    const Case cases[] = {
        {"highest below 4 GB", 3 * kPage, 0, k4G - 1, 0},
        {"anywhere", 5 * kPage, 0, UINT64_MAX, 0},
        {"lowest above 4 GB", kPage, k4G, UINT64_MAX, 0},
        {"below 16 MB", 10 * kPage, 0, 0xFFFFFF, 0},
        {"64 KB boundary", 0x9000, 0, k4G - 1, 0x10000},
        {"size equals boundary", 0x10000, 0, k4G - 1, 0x10000},
        {"narrow window", 2 * kPage, 0x200000, 0x201FFF, 0},
        {"unaligned size", 100, 0, k4G - 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint64_t phys = 0;
        void* p = plat::PhysAllocContiguous(c.size, c.lo, c.hi, c.boundary, &phys);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(phys % kPage, 0u);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % kPage, 0u);
        EXPECT_GE(phys, c.lo);
        // The upper limit is inclusive, so it is compared with the last byte and not with the end
        // address.
        EXPECT_LE(phys + c.size - 1, c.hi);
        EXPECT_FALSE(Crosses(phys, c.size, c.boundary));
        EXPECT_EQ(plat::HostToPhys(p), phys);
        auto* bytes = static_cast<unsigned char*>(p);
        // Blocks are handed out zero-filled, which callers may rely on.
        EXPECT_TRUE(std::all_of(bytes, bytes + c.size, [](unsigned char b) { return b == 0; }));
    }
}

TEST_F(PhysTest, BoundaryCrossingIsAvoided) {
    // The window ends 0x4000 past a 64 KB multiple: the topmost 0x8000 bytes
    // would cross it, so the block moves below the multiple.
    plat::PhysReset(0x100000, 0x34000);
    uint64_t phys = 0;
    ASSERT_NE(plat::PhysAllocContiguous(0x8000, 0, UINT64_MAX, 0x10000, &phys), nullptr);
    // RAM ends at 0x134000, so the topmost fit would start at 0x12C000 and cross 0x130000. Ending
    // just below that multiple gives 0x130000 - 0x8000 = 0x128000. The exact value also pins down
    // that the search runs from the top.
    EXPECT_EQ(phys, 0x128000u);
    // Start from empty RAM again: with the first block still in place only 0x4000 bytes would
    // remain above it, too few for this request.
    plat::PhysReset(0x100000, 0x34000);
    ASSERT_NE(plat::PhysAllocContiguous(0x8000, 0, UINT64_MAX, 0, &phys), nullptr);
    EXPECT_EQ(phys, 0x12C000u);  // without a boundary it may straddle
}

TEST_F(PhysTest, ContiguousRequestsThatCannotBeMet) {
    plat::PhysReset(0x100000, 16 * kPage);
    struct Case { const char* name; size_t size; uint64_t lo; uint64_t hi; uint64_t boundary; };
    // Each request fails for its own reason. Three pages cannot lie inside one two-page block
    // wherever they start, and rounding SIZE_MAX up to whole pages would overflow to zero if the
    // size were not checked first.
    const Case cases[] = {
        {"zero size", 0, 0, UINT64_MAX, 0},
        {"lowest above highest", kPage, 0x200000, 0x100000, 0},
        {"larger than RAM", 17 * kPage, 0, UINT64_MAX, 0},
        {"window outside RAM", kPage, k4G, UINT64_MAX, 0},
        {"larger than boundary", 3 * kPage, 0, UINT64_MAX, 2 * kPage},
        {"boundary not a page multiple", kPage, 0, UINT64_MAX, 100},
        {"size wraps", SIZE_MAX, 0, UINT64_MAX, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A nonzero start value proves that a failed call writes zero to the output and does not
        // just leave it alone.
        uint64_t phys = 123;
        EXPECT_EQ(plat::PhysAllocContiguous(c.size, c.lo, c.hi, c.boundary, &phys), nullptr);
        EXPECT_EQ(phys, 0u);
    }
    // A refused request must not keep pages it had looked at or reserved on the way.
    EXPECT_EQ(plat::PhysLivePages(), 0u);

    // Armed with a count of 1, the point fails the next allocation and then lets the following
    // identical one through.
    plat::FaultArm("phys.alloc", 1);
    EXPECT_EQ(plat::PhysAllocContiguous(kPage, 0, UINT64_MAX, 0), nullptr);
    EXPECT_NE(plat::PhysAllocContiguous(kPage, 0, UINT64_MAX, 0), nullptr);
}

TEST_F(PhysTest, FreedRangesAreReused) {
    plat::PhysReset(0x100000, 4 * kPage);
    void* a = plat::PhysAllocContiguous(4 * kPage, 0, UINT64_MAX, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(plat::PhysLivePages(), 4u);
    // The first block took all four pages, so even a single page is refused until it is freed.
    EXPECT_EQ(plat::PhysAllocContiguous(kPage, 0, UINT64_MAX, 0), nullptr);
    plat::PhysFreeContiguous(a);
    EXPECT_EQ(plat::PhysLivePages(), 0u);
    // Zero is the answer for an address with no translation. The freed pointer is used here as a
    // number and is not read through.
    EXPECT_EQ(plat::HostToPhys(a), 0u);
    void* b = plat::PhysAllocContiguous(4 * kPage, 0, UINT64_MAX, 0);
    EXPECT_NE(b, nullptr);
    int x;
    plat::PhysFreeContiguous(&x);  // not contiguous memory: ignored
    EXPECT_EQ(plat::PhysLivePages(), 4u);
}

TEST_F(PhysTest, TranslationBothWays) {
    uint64_t phys = 0;
    auto* p = static_cast<unsigned char*>(plat::PhysAllocContiguous(2 * kPage, 0, UINT64_MAX, 0, &phys));
    ASSERT_NE(p, nullptr);
    // Offset 5000 lies in the second page, 904 bytes in, so the translations below have to carry
    // an offset beyond the first page.
    p[5000] = 0x5A;
    EXPECT_EQ(plat::HostToPhys(p + 5000), phys + 5000);
    EXPECT_EQ(plat::PhysToHost(phys + 5000, 16), p + 5000);
    EXPECT_EQ(*static_cast<unsigned char*>(plat::PhysToHost(phys + 5000)), 0x5A);
    EXPECT_EQ(plat::PhysToHost(phys, 2 * kPage), p);
    // Starts 8 bytes before the end and asks for 16. The whole requested length must lie in the
    // block, not just its first byte.
    EXPECT_EQ(plat::PhysToHost(phys + 2 * kPage - 8, 16), nullptr);  // runs past the block
    EXPECT_EQ(plat::PhysToHost(phys + 2 * kPage), nullptr);
    EXPECT_EQ(plat::PhysToHost(0x10), nullptr);
    int on_stack = 0;
    EXPECT_EQ(plat::HostToPhys(&on_stack), 0u);
    // One past the last byte is already outside the block.
    EXPECT_EQ(plat::HostToPhys(p + 2 * kPage), 0u);
}

TEST_F(PhysTest, PhysicalAddressesAbove4GBWithAnyPointerWidth) {
    // RAM starts at 8 GB, so physical addresses need more than 32 bits even where a host pointer
    // has 32. They must be kept as uint64_t throughout.
    plat::PhysReset(0x200000000ull, 0x100000);
    uint64_t phys = 0;
    void* p = plat::PhysAllocContiguous(kPage, 0, UINT64_MAX, 0, &phys);
    ASSERT_NE(p, nullptr);
    EXPECT_GE(phys, 0x200000000ull);
    EXPECT_EQ(plat::PhysToHost(phys + 12), static_cast<char*>(p) + 12);
    EXPECT_EQ(plat::HostToPhys(static_cast<char*>(p) + 12), phys + 12);
    // All RAM lies above 4 GB here, so a request limited to lower addresses has nowhere to go.
    EXPECT_EQ(plat::PhysAllocContiguous(kPage, 0, k4G - 1, 0), nullptr);
}

TEST_F(PhysTest, PageListsPlainScatteredAndShort) {
    struct Case { const char* name; size_t size; bool scatter; size_t limit; size_t want; };
    // A limit of 0 means no limit; otherwise it caps the number of pages, so 8 wanted with a limit
    // of 3 gives 3. A size of three pages plus one byte takes four.
    const Case cases[] = {
        {"plain", 8 * kPage, false, 0, 8},
        {"rounded up", 3 * kPage + 1, false, 0, 4},
        {"scattered", 8 * kPage, true, 0, 8},
        {"limited", 8 * kPage, false, 3, 3},
        {"limited scattered", 8 * kPage, true, 5, 5},
    };
    const uint64_t lo = 0x1000000, hi = 0x2FFFFFF;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs fresh RAM, since the live page count is compared with this case's pages
        // alone.
        plat::PhysReset();
        auto pages = plat::PhysAllocPages(c.size, lo, hi, c.scatter, c.limit);
        ASSERT_EQ(pages.size(), c.want);
        EXPECT_EQ(plat::PhysLivePages(), c.want);
        for (size_t i = 0; i < pages.size(); ++i) {
            uint64_t pg = pages[i];
            EXPECT_EQ(pg % kPage, 0u);
            EXPECT_GE(pg, lo);
            EXPECT_LE(pg + kPage - 1, hi);
            auto* host = static_cast<unsigned char*>(plat::PhysToHost(pg, kPage));
            ASSERT_NE(host, nullptr);
            EXPECT_TRUE(std::all_of(host, host + kPage, [](unsigned char b) { return b == 0; }));
            EXPECT_EQ(plat::HostToPhys(host + 7), pg + 7);
            if (c.scatter && i > 0) {
                // Pages may come in descending order, so the larger address is put first to keep
                // the unsigned difference from wrapping. A distance above one page leaves a gap
                // between neighbours in the list; pages further apart in the list are not
                // compared.
                uint64_t d = pg > pages[i - 1] ? pg - pages[i - 1] : pages[i - 1] - pg;
                EXPECT_GT(d, kPage) << "pages " << i - 1 << " and " << i << " are adjacent";
            }
        }
        plat::PhysFreePages(pages);
        EXPECT_EQ(plat::PhysLivePages(), 0u);
    }
}

TEST_F(PhysTest, PageListIsShortWhenRamRunsOut) {
    plat::PhysReset(0x100000, 4 * kPage);
    // Running out of RAM gives a shorter list, not a failure: eight pages are asked for and four
    // come back. Callers therefore have to check the length.
    auto pages = plat::PhysAllocPages(8 * kPage, 0, UINT64_MAX);
    EXPECT_EQ(pages.size(), 4u);
    EXPECT_TRUE(plat::PhysAllocPages(kPage, 0, UINT64_MAX).empty());
    // Free the pages before arming the fault, so that the next empty list comes from the fault and
    // not from full RAM.
    plat::PhysFreePages(pages);
    plat::FaultArm("phys.pages", 1);
    EXPECT_TRUE(plat::PhysAllocPages(kPage, 0, UINT64_MAX).empty());
    EXPECT_TRUE(plat::PhysAllocPages(0, 0, UINT64_MAX).empty());
}

TEST_F(PhysTest, RegisteredHostMemoryKeepsItsPageOffset) {
    alignas(4096) static unsigned char area[3 * 4096];
    // The 5000 bytes cover offsets 100 to 5099 of the area and so touch two pages, which is why
    // two live pages are expected below although the size is not a page multiple.
    unsigned char* p = area + 100;
    uint64_t phys = plat::PhysRegisterHost(p, 5000);
    ASSERT_NE(phys, 0u);
    EXPECT_EQ(phys % kPage, 100u);
    EXPECT_EQ(plat::HostToPhys(p + 4999), phys + 4999);
    EXPECT_EQ(plat::HostToPhys(p + 5000), 0u);
    // The start of the area shares a page with the registration but was not registered itself, so
    // it has no translation.
    EXPECT_EQ(plat::HostToPhys(area), 0u);
    EXPECT_EQ(plat::PhysToHost(phys + 10, 4), p + 10);
    EXPECT_EQ(plat::PhysToHost(phys - 1), nullptr);  // reserved page, unmapped byte
    EXPECT_EQ(plat::PhysLivePages(), 2u);
    // Inside an earlier registration: the same address back.
    EXPECT_EQ(plat::PhysRegisterHost(p + 8, 16), phys + 8);
    // Overlapping its start from below: refused.
    EXPECT_EQ(plat::PhysRegisterHost(area, 200), 0u);
    // The nested registration above added no count of its own: this one call removes the mapping
    // and both pages.
    plat::PhysUnregisterHost(p);
    EXPECT_EQ(plat::HostToPhys(p), 0u);
    EXPECT_EQ(plat::PhysLivePages(), 0u);
    EXPECT_EQ(plat::PhysRegisterHost(nullptr, 8), 0u);
    EXPECT_EQ(plat::PhysRegisterHost(p, 0), 0u);
}

TEST_F(PhysTest, ConcurrentAllocationsGetDistinctRam) {
    constexpr int kThreads = 8, kEach = 50;
    // Sized before the threads start, so each thread appends to its own inner vector and the test
    // needs no lock. The main thread reads them after the joins.
    std::vector<std::vector<uint64_t>> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                uint64_t phys = 0;
                if (plat::PhysAllocContiguous(kPage, 0, UINT64_MAX, 0, &phys)) got[t].push_back(phys);
            }
        });
    for (auto& th : threads) th.join();
    std::vector<uint64_t> all;
    for (auto& v : got) all.insert(all.end(), v.begin(), v.end());
    std::sort(all.begin(), all.end());
    // Threads skip failed allocations, so a total below 400 reveals one.
    EXPECT_EQ(all.size(), size_t(kThreads * kEach));
    // Sorting puts equal addresses side by side, so a page given to two threads shows up as an
    // adjacent pair.
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
}

}  // namespace
