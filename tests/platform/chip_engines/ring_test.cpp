// The ring consumer: fetch from the start to the tail, the wrap point, the
// read-address register, the copies of kicked words, drains.
#include "tests/platform/chip_engines/engines_fixture.h"

namespace engines_test {
namespace {

using plat::EngineFaultKind;

TEST_F(EnginesTest, RingRunsFromStartToTailOnlyWhenRun) {
    Ring r = MakeRing(0x1000);
    StartRing(r);
    EXPECT_EQ(R(plat::kEngRegRingStatus), 0x80000000u);
    EXPECT_EQ(R(plat::kEngRegReadAddress), r.Bus(0));

    Put(r, Pairs({{0x1000, 0x11}, {0x1004, 0x22}, {0x1008, 0x33}}));
    Put(r, {nivra::kCmdFiller, nivra::kCmdFiller});
    Kick(r);
    // Nothing happens between runs.
    EXPECT_EQ(chip->Register(0x1000), 0u);
    EXPECT_NE(R(plat::kEngRegStatus) & plat::kEngBusyMask, 0u);

    // The header and the first pair: six words.
    EXPECT_EQ(eng->Run(6), 6u);
    EXPECT_EQ(chip->Register(0x1000), 0x11u);
    EXPECT_EQ(chip->Register(0x1004), 0u);
    EXPECT_EQ(R(plat::kEngRegReadAddress), r.Bus(6));

    EXPECT_EQ(eng->Run(1000), r.wp - 6);
    EXPECT_EQ(chip->Register(0x1004), 0x22u);
    EXPECT_EQ(chip->Register(0x1008), 0x33u);
    EXPECT_EQ(R(plat::kEngRegReadAddress), r.Bus(r.wp));
    EXPECT_EQ(R(plat::kEngRegStatus) & plat::kEngBusyMask, 0u);
    EXPECT_TRUE(eng->Idle());
    EXPECT_EQ(eng->Run(1000), 0u);
    EXPECT_EQ(eng->Stats().ring_words, r.wp);
    EXPECT_EQ(eng->FaultText(), "");
    // What the ring executed is in the engine's write log, not the CPU trace.
    EXPECT_EQ(eng->WritesText(), "0x1000=0x11; 0x1004=0x22; 0x1008=0x33");
}

// Enough submissions to pass the ring's end several times; each lap ends with
// the wrap point programmed before the new tail.
TEST_F(EnginesTest, RingWrapsAtTheWrapPointLapAfterLap) {
    struct Case {
        uint32_t ring_bytes;
        uint32_t submissions;
        bool run_each;  // run after every kick, or let several kicks queue up
    };
    const Case cases[] = {{0x400, 100, true}, {0x400, 100, false}, {0x1000, 400, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ring_bytes << " bytes, " << c.submissions);
        eng->ClearFaults();
        eng->ClearWrites();
        Ring r = MakeRing(c.ring_bytes);
        StartRing(r);
        uint32_t laps = 0;
        for (uint32_t i = 1; i <= c.submissions; ++i) {
            const Words packet = Pairs({{0x1000, i}, {0x1004, ~i}});  // 8 words
            // Room for the packet and the lap's end (end block and padding).
            if (r.wp + packet.size() + 16 > r.words) {
                // The engine must be past the old lap before it is reused.
                eng->Run(100000);
                Wrap(r);
                ++laps;
            }
            Put(r, packet);
            Kick(r);
            if (c.run_each || i % 3 == 0) {
                eng->Run(100000);
                EXPECT_EQ(chip->Register(0x1000), i);
            }
        }
        eng->Run(100000);
        EXPECT_GE(laps, 3u);
        EXPECT_EQ(chip->Register(0x1000), c.submissions);
        EXPECT_EQ(chip->Register(0x1004), ~c.submissions);
        size_t counter_writes = 0;
        for (const plat::EngineWrite& w : eng->Writes()) counter_writes += w.offset == 0x1000;
        EXPECT_EQ(counter_writes, c.submissions);
        EXPECT_EQ(R(plat::kEngRegReadAddress), r.Bus(r.wp));
        EXPECT_TRUE(eng->Idle());
        EXPECT_EQ(eng->FaultText(), "");
    }
}

TEST_F(EnginesTest, ReadAddressReturnsToTheStartAfterTheWrap) {
    Ring r = MakeRing(0x400);
    StartRing(r);
    Put(r, Words(0x80, nivra::kCmdFiller));  // a lap that ends early
    Kick(r);
    eng->Run(1000);
    Wrap(r);
    eng->Run(1000);
    EXPECT_EQ(R(plat::kEngRegReadAddress), r.Bus(0));
    EXPECT_TRUE(eng->Idle());
    EXPECT_EQ(eng->Ring().wrap, nivra::kCmdNoWrap);  // one lap only
}

struct RingFaultCase {
    const char* name;
    void (*act)(EnginesTest* t, EnginesTest::Ring& r);  // after one kicked packet
    EngineFaultKind kind;
};

// The consumer catches a writer that overwrites unread words.
TEST_F(EnginesTest, WriterOverwritingUnreadWordsIsAFault) {
    const RingFaultCase cases[] = {
        {"a kicked word changed before the engine read it",
         [](EnginesTest*, EnginesTest::Ring& r) { r.mem.words()[5] = 0x77; }, EngineFaultKind::RingOverwrite},
        {"a tail that laps the unread words",
         [](EnginesTest* t, EnginesTest::Ring& r) {
             while (r.wp + 8 < r.words) t->Put(r, Pairs({{0x1010, 1}}));
             r.wp = 4;  // round the end, over the unread packet
             t->Kick(r);
         },
         EngineFaultKind::RingOverwrite},
        {"a tail outside the ring",
         [](EnginesTest* t, EnginesTest::Ring& r) {
             r.wp = r.words + 64;
             t->Kick(r);
         },
         EngineFaultKind::RingSetup},
    };
    for (const RingFaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        eng->ClearFaults();
        plat::LogClear();
        Ring r = MakeRing(0x400);
        StartRing(r);
        Put(r, Pairs({{0x1000, 1}, {0x1004, 2}}));
        Kick(r);
        c.act(this, r);
        eng->Run(100000);
        EXPECT_TRUE(HasFault(c.kind)) << eng->FaultText();
        EXPECT_TRUE(plat::LogContains("chip engine: ring"));
    }
}

TEST_F(EnginesTest, DrainMovesTheTailBackToTheReadAddress) {
    Ring r = MakeRing(0x1000);
    StartRing(r);
    Put(r, Pairs({{0x1000, 1}}));
    Put(r, Pairs({{0x1000, 2}}));
    Kick(r);
    eng->Run(10);  // the first packet and half of the next header
    ASSERT_EQ(chip->Register(0x1000), 1u);
    const uint32_t p = R(plat::kEngRegReadAddress);
    EXPECT_EQ(p, r.Bus(10));
    EXPECT_EQ(eng->Ring().pending_words, 6u);

    const uint32_t t = p - 16;
    Port(nivra::kCmdSelectRingControl, {nivra::CmdAddressLow(nivra::kCmdTagTailLow, t),
                                        nivra::CmdAddressHigh(nivra::kCmdTagTailHigh, t) | nivra::kCmdTailDrain});
    EXPECT_EQ(R(plat::kEngRegStatus) & plat::kEngBusyMask, 0u);
    eng->Run(1000);
    EXPECT_EQ(chip->Register(0x1000), 1u);  // the second packet was dropped
    EXPECT_EQ(eng->FaultText(), "");

    // Fetch off stops the ring; a restart begins again at the start.
    Port(nivra::kCmdSelectRingControl, {nivra::kCmdFetchOff});
    EXPECT_EQ(R(plat::kEngRegRingStatus), 0u);
    StartRing(r);
    EXPECT_EQ(R(plat::kEngRegReadAddress), r.Bus(0));
    Put(r, Pairs({{0x1000, 3}}));
    Kick(r);
    eng->Run(1000);
    EXPECT_EQ(chip->Register(0x1000), 3u);
    EXPECT_EQ(eng->FaultText(), "");
}

TEST_F(EnginesTest, SpinningOnTheStatusRegisterAdvancesOnlyWhenAsked) {
    Ring r = MakeRing(0x1000);
    StartRing(r);
    for (uint32_t i = 0; i < 16; ++i) Put(r, Pairs({{0x1000, i}}));
    Kick(r);
    auto spin = [this] {
        for (int i = 0; i < 1000; ++i) {
            if ((R(plat::kEngRegStatus) & plat::kEngBusyMask) == 0) return i;
        }
        return -1;
    };
    EXPECT_EQ(spin(), -1);  // a bounded wait on a model that is not run times out
    eng->SetPollAdvance(16);
    EXPECT_EQ(spin(), 7);   // 128 words at 16 a read
    EXPECT_EQ(chip->Register(0x1000), 15u);
}

}  // namespace
}  // namespace engines_test
