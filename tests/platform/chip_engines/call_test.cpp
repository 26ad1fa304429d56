// Indirect calls: the ring calls a DMA buffer, the front end executes its
// packets and comes back to the ring.
#include <cstdio>
#include <string>

#include "tests/platform/chip_engines/engines_fixture.h"
#include "tools/decoder/command_decoder.h"

namespace engines_test {
namespace {

using plat::EngineFaultKind;

// A command buffer as the layer writes it.
Words LayerBuffer() {
    Words w = Pairs({{0x1100, 1}, {0x1104, 2}, {0x1108, 3}});
    Append(&w, {nivra::CmdHeader(nivra::kCmdFormStream, 0x1200), 2, nivra::kCmdStreamWord2, 0, 0xA, 0xB, 0, 0});
    Append(&w, {nivra::CmdShortPairWord(0x1300), 5, nivra::CmdShortPairWord(0x1304), 6});
    Append(&w, {nivra::CmdHeader(nivra::kCmdFormIndexedStream, 0x1400), 2, 7, 0, 8, 9, 0, 0});
    Append(&w, {nivra::CmdHeader(nivra::kCmdFormUpperStream, 0x6C), 1, 0, 0, 0xC, 0, 0, 0});
    return w;
}

constexpr const char* kLayerWrites =
    "0x1100=0x1; 0x1104=0x2; 0x1108=0x3; 0x1200=0xA; 0x1200=0xB; 0x1300=0x5; 0x1304=0x6; "
    "0x1400=0x7; 0x1404=0x8; 0x1404=0x9; 0x20006C=0xC";

class CallTest : public EnginesTest {
public:
    // Calls `bus` for `dwords` words, then writes fence 0x1234 into 0x474.
    void CallAndFence(uint32_t bus, uint32_t dwords) {
        Ring r = MakeRing(0x1000);
        StartRing(r);
        Put(r, CallSequence(bus, dwords));
        Put(r, FenceSequence(0, 0x1234, nivra::kCmdFenceOp));
        Put(r, EndBlock());
        Kick(r);
        eng->Run(100000);
        EXPECT_TRUE(eng->Idle());
        EXPECT_EQ(R(plat::kEngRegReadAddress), r.Bus(r.wp));
    }
};

enum class Placement { Ram, Aperture, VideoMemory };

TEST_F(CallTest, CalledBufferRunsItsRegisterWrites) {
    const Words buffer = LayerBuffer();
    for (Placement where : {Placement::Ram, Placement::Aperture, Placement::VideoMemory}) {
        SCOPED_TRACE(int(where));
        eng->ClearWrites();
        uint32_t bus = 0;
        if (where == Placement::Ram) {
            bus = Buffer(buffer).bus;
        } else if (where == Placement::VideoMemory) {
            std::memcpy(chip->FrameBuffer() + 0x40000, buffer.data(), buffer.size() * 4);
            bus = uint32_t(chip->BarAddress(1)) + 0x40000;
        } else {
            // Across two aperture pages that map two RAM pages in the other order.
            EnablePageTable(0x100000);
            Block a = Alloc(plat::kPageSize), b = Alloc(plat::kPageSize);
            MapAperturePage(10, b.bus);
            MapAperturePage(11, a.bus);
            const size_t first = 64;  // bytes in the first page
            std::memcpy(b.host + plat::kPageSize - first, buffer.data(), first);
            std::memcpy(a.host, reinterpret_cast<const uint8_t*>(buffer.data()) + first, buffer.size() * 4 - first);
            bus = ApertureBase() + 11 * plat::kPageSize - first;
        }
        CallAndFence(bus, uint32_t(buffer.size()));
        EXPECT_EQ(eng->WritesText(true), kLayerWrites);
        EXPECT_EQ(eng->UpperRegister(0x6C), 0xCu);
        EXPECT_EQ(chip->Register(0x1404), 9u);
        EXPECT_EQ(chip->Register(plat::kEngRegFence), 0x1234u);
        EXPECT_EQ(eng->FaultText(), "");
    }
    EXPECT_EQ(eng->Stats().calls, 3u);
    // The decoder reads the buffer the same way.
    EXPECT_EQ(nivra_test::DecodeCommands(buffer).Writes().size(), 11u);
}

// Thousands of pair packets across three pages, among fillers, with writes
// to handled registers, to the VGA mirror and above 0x8000 in between: the
// engine writes exactly what the buffer says in order, whether it runs all
// at once or a few words per run.
TEST_F(CallTest, LongRunsOfPairPacketsWriteExactlyWhatTheBufferSays) {
    Words buffer;
    std::string expected;
    char text[40];
    for (uint32_t k = 0; buffer.size() < 3 * plat::kPageSize / 4 - 32; ++k) {
        const uint32_t count = 1 + k % 9;
        Words w = {nivra::kCmdFormPairs, count, 0, nivra::kCmdPairsWord3};
        for (uint32_t j = 0; j < count; ++j) {
            uint32_t reg = 0x1000 + 4 * ((k * 7 + j) % 0x200);
            if ((k + j) % 37 == 0) reg = nivra::kCmdPortSelect;  // a handled register
            if ((k + j) % 53 == 0) reg = 0x83C8;                  // the VGA mirror
            if ((k + j) % 41 == 0) reg = 0x9000 + 4 * j;          // above 0x8000
            const uint32_t value = reg == nivra::kCmdPortSelect ? nivra::kCmdSelectIdle : k * 0x10000 + j;
            w.push_back(reg);
            w.push_back(value);
            std::snprintf(text, sizeof(text), "%s0x%X=0x%X", expected.empty() ? "" : "; ", reg, value);
            expected += text;
        }
        while (w.size() % 4) w.push_back(0);
        Append(&buffer, w);
        if (k % 5 == 0) Append(&buffer, {nivra::kCmdFiller, nivra::kCmdFiller, nivra::kCmdFiller, nivra::kCmdFiller});
    }
    const Block b = Buffer(buffer);
    for (uint32_t per_run : {100000u, 5u, 3u}) {
        SCOPED_TRACE(per_run);
        eng->ClearWrites();
        Ring r = MakeRing(0x1000);
        StartRing(r);
        Put(r, CallSequence(b.bus, uint32_t(buffer.size())));
        Put(r, EndBlock());
        Kick(r);
        for (int i = 0; i < 100000 && !eng->Idle(); ++i) eng->Run(per_run);
        EXPECT_TRUE(eng->Idle());
        EXPECT_EQ(eng->WritesText(true), expected);
        EXPECT_EQ(eng->FaultText(), "");
    }
    EXPECT_EQ(eng->Stats().call_words, 3 * buffer.size());
}

struct BadCallCase {
    const char* name;
    Words buffer;  // empty: call an address that is no memory
    EngineFaultKind kind;
    const char* writes;  // what the buffer still wrote
};

TEST_F(CallTest, BadCalledBufferStopsButTheFenceIsWritten) {
    Words unknown = Pairs({{0x1100, 1}});
    Append(&unknown, {0xFE060000, 0, 0, 0});
    Append(&unknown, Pairs({{0x1104, 2}}));
    Words nested = Pairs({{0x1100, 1}});
    Append(&nested, CallSequence(0x200000, 16));
    Append(&nested, Pairs({{0x1104, 2}}));
    const BadCallCase cases[] = {
        {"an unknown header", unknown, EngineFaultKind::UnknownWord, "0x1100=0x1"},
        {"a count past the end", {0xFE000000, 100, 0, 0, 0x1100, 1, 0, 0}, EngineFaultKind::PacketOverrun, ""},
        {"a stream whose header does not fit", {0xCC000000, 0xCC000000, 0xFE040880, 1}, EngineFaultKind::PacketOverrun,
         ""},
        {"a call from a called buffer", nested, EngineFaultKind::NestedCall,
         "0x1100=0x1; 0x41C=0x100000; 0x420=0x69200001; 0x420=0x6A000000; 0x420=0x6B000004; 0x41C=0x300000; "
         "0x1104=0x2"},
        {"no memory at the address", {}, EngineFaultKind::BusAddress, ""},
    };
    for (const BadCallCase& c : cases) {
        SCOPED_TRACE(c.name);
        eng->ClearFaults();
        eng->ClearWrites();
        chip->SetRegister(plat::kEngRegFence, 0);
        const uint32_t bus = c.buffer.empty() ? 0x80000000u : Buffer(c.buffer).bus;
        const uint32_t dwords = c.buffer.empty() ? 16 : uint32_t(c.buffer.size());
        CallAndFence(bus, dwords);
        EXPECT_TRUE(HasFault(c.kind)) << eng->FaultText();
        EXPECT_EQ(eng->WritesText(true), c.writes);
        EXPECT_EQ(chip->Register(plat::kEngRegFence), 0x1234u);
    }
}

TEST_F(CallTest, UnmappedAperturePageIsAFault) {
    EnablePageTable(0x100000);
    CallAndFence(ApertureBase() + 20 * plat::kPageSize, 16);
    EXPECT_TRUE(HasFault(EngineFaultKind::BusAddress));
    EXPECT_EQ(chip->Register(plat::kEngRegFence), 0x1234u);
}

}  // namespace
}  // namespace engines_test
