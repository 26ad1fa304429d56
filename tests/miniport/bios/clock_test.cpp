// ChipGetClock / ChipSetClock through the per-chip table over the chip's
// clock registers.
#include "miniport/bios/chip_clock.h"

#include "platform/base/status.h"
#include "tests/miniport/bios/bios_fixture.h"

namespace {

// Reads and programs clocks through the per-chip table and compares the results with the simulated
// clock unit. Set-up starts a chip with the device id given as the parameter, so each
// parameterised test runs once per listed device, with the same expectations. The last test uses
// the plain fixture, because this one opens a register window.
class ClockTest : public BiosTest, public ::testing::WithParamInterface<uint16_t> {
protected:
    void SetUp() override {
        BiosTest::SetUp();
        plat::ChipConfig config;
        config.device_id = GetParam();
        Start(Access::Window, config);
        ASSERT_NE(Clocks(), nullptr);
    }
};

TEST_P(ClockTest, ReadsEveryClockTypeTheChipHas) {
    struct Case {
        uint32_t type;
        uint32_t result;
        uint32_t mhz;
    } cases[] = {
        {kClockMemory, NO_ERROR, 266}, {kClockPixel1, NO_ERROR, 25}, {kClockPixel2, NO_ERROR, 25},
        {3, ERROR_INVALID_PARAMETER, 0xBAD}, {kClockEngine, NO_ERROR, 200},
        {kClockMemoryStrap, NO_ERROR, 266}, {6, ERROR_INVALID_PARAMETER, 0xBAD},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // The marker 0xBAD shows that a refused type, such as 3 or 6, leaves the caller's value
        // alone.
        uint32_t v = 0xBAD;
        EXPECT_EQ(ChipGetClock(&ctx[0], c.type, &v), c.result);
        EXPECT_EQ(v, c.mhz);
    }
    EXPECT_EQ(ChipGetClock(&ctx[0], kClockMemory, nullptr), ERROR_INVALID_PARAMETER);
}

TEST_P(ClockTest, ProgramsAClockAndWaitsForItToSettle) {
    EXPECT_EQ(ChipSetClock(&ctx[0], kClockMemory, 300), NO_ERROR);
    EXPECT_EQ(Clocks()->Clock(kClockMemory), 300u);
    // Memory and its strap both read 266 at first. Programming memory moves only the former, so
    // the strap keeps telling the starting clock.
    EXPECT_EQ(Clocks()->Clock(kClockMemoryStrap), 266u);
    uint32_t v = 0;
    EXPECT_EQ(ChipGetClock(&ctx[0], kClockMemory, &v), NO_ERROR);
    EXPECT_EQ(v, 300u);
    EXPECT_EQ(Clocks()->Loads(), 1u);
}

TEST_P(ClockTest, RefusesWhatCannotBeProgrammed) {
    struct Case {
        uint32_t type;
        uint32_t mhz;
    } cases[] = {{kClockMemoryStrap, 300}, {3, 300}, {kClockEngine, 0}, {kClockEngine, 4096}};
    // The strap can be read but not set, and type 3 does not exist. For the engine, 0 and 4096 MHz
    // fall outside the accepted range. None of these may reach the chip, hence the load count of
    // 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(ChipSetClock(&ctx[0], c.type, c.mhz), ERROR_INVALID_PARAMETER);
    }
    EXPECT_EQ(Clocks()->Loads(), 0u);
}

TEST_P(ClockTest, AClockThatNeverSettlesTimesOut) {
    Clocks()->SetStuck(true);
    // System time counts in units of 100 ns, so 10,000,000 units are one second.
    const LONGLONG before = NtosSystemTime();
    EXPECT_EQ(ChipSetClock(&ctx[0], kClockEngine, 250), ERROR_TIMEOUT);
    EXPECT_LT(NtosSystemTime() - before, 10'000'000);  // bounded well under a second
    EXPECT_EQ(Clocks()->Clock(kClockEngine), 200u);
}

INSTANTIATE_TEST_SUITE_P(Families, ClockTest,
                         ::testing::Values(nivra::kDevParvexP100, nivra::kDevKetrinK100,
                                           nivra::kDevBrenixHD));

TEST_F(BiosTest, ClocksNeedTheRegisterWindow) {
    Start(Access::Ports);
    uint32_t v = 0xBAD;
    EXPECT_EQ(ChipGetClock(&ctx[0], kClockMemory, &v), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(v, 0xBADu);
    // Without the window a set is refused before it changes anything: memory stays at 266.
    EXPECT_EQ(ChipSetClock(&ctx[0], kClockMemory, 300), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(Clocks()->Clock(kClockMemory), 266u);
}

}  // namespace
