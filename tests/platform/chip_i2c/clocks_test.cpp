// The chip's clock registers.
#include "platform/chip/clocks.h"

#include <gtest/gtest.h>

#include "platform/base/fault.h"
#include "platform/hal/io.h"
#include "tests/platform/chip/chip_fixture.h"

namespace {

// A chip with its factory components; its register window (BAR 0) mapped.
class ChipClocksTest : public ChipTest {
protected:
    // Assertions that fail in SetUp keep gtest from running the test body, so the tests use chip,
    // clocks and window without checking them again.
    void SetUp() override {
        ChipTest::SetUp();
        chip = plat::ChipCreate(plat::ChipConfig());
        ASSERT_NE(chip, nullptr);
        clocks = plat::ChipClocksOf(chip);
        ASSERT_NE(clocks, nullptr);
        ASSERT_NE(MapWindow(), nullptr);
    }
    // One 32-bit register per type, so type 4 lies 16 bytes past the base. The type is not
    // range-checked here.
    uint32_t Read(uint32_t type) { return plat::RegRead32(window + plat::kClockRegBase + 4 * type); }
    void Write(uint32_t type, uint32_t v) { plat::RegWrite32(window + plat::kClockRegBase + 4 * type, v); }

    plat::ChipClocks* clocks = nullptr;
};

TEST_F(ChipClocksTest, BootClocksByType) {
    const uint32_t expected[plat::kClockRegCount] = {266, 25, 25, 0, 200, 266, 0, 0};
    for (uint32_t t = 0; t < plat::kClockRegCount; ++t) {
        SCOPED_TRACE(t);
        EXPECT_EQ(Read(t), expected[t]);
    }
}

TEST_F(ChipClocksTest, ALoadSettlesAfterItsReads) {
    clocks->SetSettleReads(2);
    Write(0, plat::kClockRegLoad | 333);
    // Settling is counted in reads: with a count of 2, two reads still show the load bit and the
    // third shows the bare 333. An extra Read before these lines would shift the sequence.
    EXPECT_EQ(Read(0), plat::kClockRegLoad | 333);
    EXPECT_EQ(Read(0), plat::kClockRegLoad | 333);
    EXPECT_EQ(Read(0), 333u);
    EXPECT_EQ(clocks->Clock(0), 333u);
    EXPECT_EQ(clocks->Loads(), 1u);
}

TEST_F(ChipClocksTest, WritesThatDoNotLoadAreIgnored) {
    struct Case {
        uint32_t type, value;
    } cases[] = {
        {0, 400},                            // no load bit
        {0, plat::kClockRegLoad},            // no frequency
        {5, plat::kClockRegLoad | 300},      // the strapped clock is read only
        {3, plat::kClockRegLoad | 300},      // no clock of that type
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const uint32_t before = Read(c.type);
        Write(c.type, c.value);
        EXPECT_EQ(Read(c.type), before);
    }
    EXPECT_EQ(clocks->Loads(), 0u);
}

TEST_F(ChipClocksTest, AStuckClockNeverSettlesAndResetRestoresTheBootClocks) {
    clocks->SetStuck(true);
    Write(4, plat::kClockRegLoad | 250);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(Read(4), plat::kClockRegLoad | 250);
    // Cleared before the reset, so the 200 read below also shows that the pending load of 250 was
    // dropped.
    clocks->SetStuck(false);
    chip->Reset();
    EXPECT_EQ(Read(4), 200u);
}

TEST_F(ChipClocksTest, ByteAccessesReachThePlainRegisters) {
    // The boot value 266 is 0x10A. Had the byte been merged into the clock, it would be 0x112, or
    // 274.
    plat::RegWrite8(window + plat::kClockRegBase, 0x12);
    EXPECT_EQ(clocks->Clock(0), 266u);
}

}  // namespace
