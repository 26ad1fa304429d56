/*
 * Compares what TrackedAlloc and TrackedFree return with the allocator's own record of live
 * blocks, bytes, tags and kinds. That record and the fault points are shared by the whole process,
 * so the tests can expect absolute counts only because the fixture resets the platform around each
 * of them. Failures are forced by arming a fault point before allocating, and the point's call
 * counter then shows that the allocator consulted it.
 */
#include "platform/base/alloc.h"

#include <thread>
#include <vector>

#include "base_fixture.h"
#include "platform/base/fault.h"
#include "platform/base/log.h"

namespace {

using AllocTest = BaseTest;

TEST_F(AllocTest, TagsReadInPlatformOrder) {
    uint32_t t = plat::MakeTag("DKmg");
    EXPECT_EQ(t & 0xFF, uint32_t('D'));
    EXPECT_EQ(t >> 24, uint32_t('g'));
    EXPECT_EQ(plat::TagName(t), "DKmg");
    // The zero byte fills the fourth place of the tag, and TagName leaves it out of the name.
    EXPECT_EQ(plat::TagName(plat::MakeTag("DKm\0")), "DKm");
}

TEST_F(AllocTest, BlocksAreZeroedAlignedAndRecorded) {
    struct Case { size_t size; size_t align; size_t want_align; };
    // The last two rows are the edges: a requested alignment of 1 still gives the alignment of
    // max_align_t, and a size of 0 gives a real block that is live, has size 0 and must be freed.
    const Case cases[] = {
        {1, 16, 16}, {100, 64, 64}, {5000, 4096, 4096}, {8, 1, alignof(std::max_align_t)}, {0, 16, 16},
    };
    uint32_t tag = plat::MakeTag("Test");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        auto* p = static_cast<unsigned char*>(plat::TrackedAlloc(c.size, tag, "pool", c.align));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % c.want_align, 0u);
        for (size_t i = 0; i < c.size; ++i) ASSERT_EQ(p[i], 0) << i;
        EXPECT_TRUE(plat::TrackedIsLive(p));
        EXPECT_EQ(plat::TrackedSize(p), c.size);
        EXPECT_EQ(plat::TrackedTag(p), tag);
        EXPECT_TRUE(plat::TrackedFree(p));
        EXPECT_FALSE(plat::TrackedIsLive(p));
    }
    EXPECT_EQ(plat::TrackedLiveCount(), 0u);
}

// Each refusal is a null pointer and leaves no entry in the record. SIZE_MAX would wrap to a small
// number if anything were added to it before the limit is checked.
TEST_F(AllocTest, UnsatisfiableRequestsReturnNull) {
    EXPECT_EQ(plat::TrackedAlloc(16, 0, "pool", 48), nullptr);  // not a power of two
    EXPECT_EQ(plat::TrackedAlloc(plat::kTrackedMaxBlock + 1, 0, "pool"), nullptr);
    EXPECT_EQ(plat::TrackedAlloc(SIZE_MAX, 0, "pool"), nullptr);
    EXPECT_EQ(plat::TrackedLiveCount(), 0u);
}

// Each pattern holds one character per allocation, F for a null result. Arming "alloc" affects
// both kinds, while "alloc.pool" leaves heap allocations alone.
TEST_F(AllocTest, FailsTheNthAllocationThroughEitherPoint) {
    struct Case { const char* point; const char* kind; bool sticky; const char* pattern; };
    const Case cases[] = {
        {"alloc", "pool", false, "..F.."},
        {"alloc", "heap", true, "..FFF"},
        {"alloc.pool", "pool", false, "..F.."},
        {"alloc.pool", "heap", false, "....."},  // another allocator's point
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.point) + " " + c.kind);
        // Without this reset the sticky "alloc" of the second case would still be failing
        // allocations in the third, and the call counts would run on past 5.
        plat::PlatformResetBase();
        plat::FaultArm(c.point, 3, 0, c.sticky);
        std::string got;
        std::vector<void*> blocks;
        for (int i = 0; i < 5; ++i) {
            void* p = plat::TrackedAlloc(32, 0, c.kind);
            got += p ? '.' : 'F';
            if (p) blocks.push_back(p);
        }
        EXPECT_EQ(got, c.pattern);
        EXPECT_EQ(plat::TrackedLiveCount(), blocks.size());
        EXPECT_EQ(plat::FaultCalls("alloc"), 5u);
        // Both points count all five calls, including those the other point made fail, so neither
        // check may be skipped when the first one fires.
        EXPECT_EQ(plat::FaultCalls(std::string("alloc.") + c.kind), 5u);
        for (void* p : blocks) plat::TrackedFree(p);
    }
}

TEST_F(AllocTest, LiveCountsPerTagKindAndBytes) {
    uint32_t a = plat::MakeTag("DKm0"), b = plat::MakeTag("DKm1");
    void* a1 = plat::TrackedAlloc(10, a, "pool");
    void* a2 = plat::TrackedAlloc(20, a, "heap");
    void* b1 = plat::TrackedAlloc(30, b, "pool");
    EXPECT_EQ(plat::TrackedLiveCount(), 3u);
    EXPECT_EQ(plat::TrackedLiveCount(a), 2u);
    EXPECT_EQ(plat::TrackedLiveCount(b), 1u);
    EXPECT_EQ(plat::TrackedLiveCount(plat::MakeTag("none")), 0u);
    EXPECT_EQ(plat::TrackedLiveCountKind("pool"), 2u);
    EXPECT_EQ(plat::TrackedLiveCountKind("heap"), 1u);
    // Bytes are the sizes asked for, 10 + 20 + 30, with no padding or bookkeeping added; freeing
    // the first block leaves 50.
    EXPECT_EQ(plat::TrackedLiveBytes(), 60u);
    plat::TrackedFree(a1);
    EXPECT_EQ(plat::TrackedLiveCount(a), 1u);
    EXPECT_EQ(plat::TrackedLiveCountKind("pool"), 1u);
    EXPECT_EQ(plat::TrackedLiveBytes(), 50u);
    plat::TrackedFree(a2);
    plat::TrackedFree(b1);
    EXPECT_EQ(plat::TrackedLiveCount(), 0u);
    EXPECT_EQ(plat::TrackedLiveBytes(), 0u);
}

TEST_F(AllocTest, BadFreesAreCountedAndRefused) {
    void* live = plat::TrackedAlloc(64, 0, "pool");
    void* gone = plat::TrackedAlloc(64, 0, "pool");
    // Nothing is allocated between this free and the second one below, so the address cannot have
    // been handed out again and become live.
    ASSERT_TRUE(plat::TrackedFree(gone));
    int on_stack = 0;
    struct Case { const char* name; void* p; };
    const Case cases[] = {
        {"double free", gone},
        {"foreign pointer", &on_stack},
        {"interior pointer", static_cast<char*>(live) + 8},
    };
    uint64_t expected = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(plat::TrackedFree(c.p));
        EXPECT_EQ(plat::TrackedBadFrees(), ++expected);
    }
    EXPECT_TRUE(plat::TrackedIsLive(live));  // untouched by the interior free
    EXPECT_TRUE(plat::LogContains("not live"));
    // Freeing null succeeds and does not count as a bad free.
    EXPECT_TRUE(plat::TrackedFree(nullptr));
    EXPECT_EQ(plat::TrackedBadFrees(), expected);
    EXPECT_TRUE(plat::TrackedFree(live));
}

TEST_F(AllocTest, ResetFreesEverythingAndClearsBadFrees) {
    // The pointer is not kept, so only the reset can release this block. The free of a stack
    // address below raises the bad-free count first, which gives the reset something to clear.
    plat::TrackedAlloc(8, 0, "pool");
    int x;
    plat::TrackedFree(&x);
    plat::TrackedResetAll();
    EXPECT_EQ(plat::TrackedLiveCount(), 0u);
    EXPECT_EQ(plat::TrackedLiveBytes(), 0u);
    EXPECT_EQ(plat::TrackedBadFrees(), 0u);
}

// Each thread uses its index as the tag, so the total and a single thread's share can both be
// checked after the join: 8 x 500 / 2 = 2000 blocks and 250 for tag 3.
TEST_F(AllocTest, ConcurrentAllocatorsKeepCountsExact) {
    constexpr int kThreads = 8, kRounds = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            std::vector<void*> mine;
            for (int i = 0; i < kRounds; ++i) mine.push_back(plat::TrackedAlloc(16 + i % 32, uint32_t(t), "heap"));
            // Frees indices 0, 2, ... 498, half of the blocks. kRounds has to stay even: with 501
            // each thread would keep 250, 2000 in all, while the expected total would come to
            // 2004.
            for (size_t i = 0; i < mine.size(); i += 2) plat::TrackedFree(mine[i]);
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(plat::TrackedLiveCount(), size_t(kThreads * kRounds / 2));
    EXPECT_EQ(plat::TrackedLiveCount(uint32_t(3)), size_t(kRounds / 2));
    EXPECT_EQ(plat::TrackedBadFrees(), 0u);
}

}  // namespace
