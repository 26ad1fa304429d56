/*
 * Drives named fault points through their cycle: FaultArm chooses which call fails, FaultHit
 * counts a call and tells whether it fails, and disarming or resetting ends it. Arming and counts
 * are kept per name in state the whole process shares, so the fixture's reset lets every test
 * reuse the name "p".
 */
#include "platform/base/fault.h"

#include <atomic>
#include <thread>
#include <vector>

#include "base_fixture.h"

namespace {

using FaultTest = BaseTest;

struct ArmCase {
    const char* name;
    uint32_t nth;
    bool sticky;
    // Its length also sets how many calls the test makes.
    const char* pattern;  // one char per call: F fails, . passes
};

TEST_F(FaultTest, FailsTheNthCallOnceOrSticky) {
    const ArmCase cases[] = {
        {"next once", 1, false, "F...."},
        {"third once", 3, false, "..F.."},
        {"zero is next", 0, false, "F...."},
        {"second sticky", 2, true, ".FFFF"},
        {"next sticky", 1, true, "FFFFF"},
    };
    for (const ArmCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the previous case's arming and count; otherwise a sticky point would stay armed
        // and FaultCalls would exceed this case's five calls.
        plat::FaultResetAll();
        plat::FaultArm("p", c.nth, 0x1234, c.sticky);
        std::string got;
        for (size_t i = 0; c.pattern[i]; ++i) {
            int32_t st = 0;
            bool fail = plat::FaultHit("p", &st);
            got += fail ? 'F' : '.';
            if (fail) {
                EXPECT_EQ(st, 0x1234);
            }
        }
        EXPECT_EQ(got, c.pattern);
        EXPECT_EQ(plat::FaultCalls("p"), got.size());
    }
}

TEST_F(FaultTest, PointsAreIndependentAndCountWhenUnarmed) {
    plat::FaultArm("a", 1);
    EXPECT_FALSE(plat::FaultHit("b"));
    EXPECT_FALSE(plat::FaultHit("b"));
    int32_t st = 0;
    EXPECT_TRUE(plat::FaultHit("a", &st));
    EXPECT_EQ(st, -1);  // default status
    EXPECT_EQ(plat::FaultCalls("a"), 1u);
    EXPECT_EQ(plat::FaultCalls("b"), 2u);
    EXPECT_EQ(plat::FaultCalls("never"), 0u);
}

TEST_F(FaultTest, DisarmAndResetAll) {
    plat::FaultArm("p", 1, -1, true);
    EXPECT_TRUE(plat::FaultArmed("p"));
    EXPECT_TRUE(plat::FaultHit("p"));
    plat::FaultDisarm("p");
    EXPECT_FALSE(plat::FaultArmed("p"));
    EXPECT_FALSE(plat::FaultHit("p"));
    EXPECT_EQ(plat::FaultCalls("p"), 2u);  // disarm keeps the count

    // Armed for the second call, so two hits are needed after the reset: had it cleared only the
    // count, the second one would fail.
    plat::FaultArm("p", 2);
    plat::FaultResetAll();
    EXPECT_EQ(plat::FaultCalls("p"), 0u);
    EXPECT_FALSE(plat::FaultHit("p"));
    EXPECT_FALSE(plat::FaultHit("p"));
}

TEST_F(FaultTest, OncePointDisarmsItselfAfterFiring) {
    plat::FaultArm("p", 1);
    EXPECT_TRUE(plat::FaultHit("p"));
    EXPECT_FALSE(plat::FaultArmed("p"));
}

TEST_F(FaultTest, ConcurrentCallersSeeExactlyOneFailure) {
    constexpr int kThreads = 8, kCalls = 1000;
    // Call 4321 lies within the 8000 made in total but beyond the 1000 of any one thread, so the
    // failure comes only if all threads advance one shared count.
    plat::FaultArm("p", 4321);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kCalls; ++i)
                if (plat::FaultHit("p")) ++failures;
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures.load(), 1);
    EXPECT_EQ(plat::FaultCalls("p"), uint32_t(kThreads * kCalls));
}

}  // namespace
