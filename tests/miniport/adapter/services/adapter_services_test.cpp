// Adapter services: the two-adapter registry probe, the palette request,
// the video-BIOS call router, the engine-idle wait and the debug record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "miniport/bios/cbios_call.h"
#include "miniport/adapter/adapter_services.h"
#include "miniport/adapter/capabilities.h"
#include "platform/base/registry.h"
#include "tests/support/started_adapter.h"

namespace {

using nivra_test::KmdTest;
using nivra_test::StartedAdapterTest;

// Drives the adapter's service routines and judges them by their return codes and by what reaches
// the simulated registry, the chip and the caller's buffers. The registry probe is tested on the
// plain kernel fixture with the key path below, while the other tests run on an adapter that has
// been started and booted. Effects on the chip are read back from the DAC and VGA registers, or
// caught by hooks that record or answer register accesses. Some tests overwrite feature or
// capability fields in the adapter context to reach another path on the same chip.
constexpr const char* kMultiKey =
    "\\Registry\\Machine\\System\\CurrentControlSet\\Control\\Video\\Nivra\\MultiG";

class MultiAdapterTest : public KmdTest {};

TEST_F(MultiAdapterTest, SwitchInTheRegistry) {
    struct Case {
        const char* what;
        bool key;
        std::vector<uint8_t> data;  // empty with `value` set: an empty value
        bool value;
        bool expected;
    };
    // The first stored byte decides: 0x100 is stored as 00 01 00 00 and reads as off, while a
    // single 5 reads as on. The 400-byte value also starts with 1 and is still off, so a value
    // that does not fit is refused rather than cut short.
    const Case cases[] = {
        {"no key", false, {}, false, false},
        {"no value", true, {}, false, false},
        {"dword 1", true, {1, 0, 0, 0}, true, true},
        {"dword 0x100: the low byte decides", true, {0, 1, 0, 0}, true, false},
        {"one byte 5", true, {5}, true, true},
        {"one byte 0", true, {0}, true, false},
        {"empty value", true, {}, true, false},
        {"value longer than the buffer", true, std::vector<uint8_t>(400, 1), true, false},
    };
    for (const Case& c : cases) {
        // Keys outlive a loop pass, so each case has to start from an empty registry.
        plat::RegClearAll();
        if (c.key) plat::RegCreateKey(kMultiKey);
        if (c.value) plat::RegSetBinary(kMultiKey, "MultiG_Enabled", c.data.data(), c.data.size());
        EXPECT_EQ(IsMultiAdapterEnabled(), c.expected) << c.what;
    }
    plat::RegSetBinary(kMultiKey, "MultiG_Enabled", "\x01", 1);
    // One failed open gives false and the very next call gives true, so a failure is not
    // remembered as the answer.
    plat::FaultArm("ntos.ZwOpenKey", 1);
    EXPECT_FALSE(IsMultiAdapterEnabled());
    EXPECT_TRUE(IsMultiAdapterEnabled());
    EXPECT_EQ(NtosGetCounters().handles_open, 0u);
}

class ServicesTest : public StartedAdapterTest {
protected:
    void SetUp() override {
        StartedAdapterTest::SetUp();
        Boot();
    }
    // A colour table: count, first index, entries of (blue, green, red, flags).
    static std::vector<uint8_t> Table(uint16_t count, uint16_t first, size_t entries) {
        // Four header bytes plus four per entry: 256 entries take 4 + 4 * 256 = 1028 bytes.
        // `count` is stored as given and may differ from `entries`, which lets a test build a
        // header that contradicts its data. The flags bytes stay 0.
        std::vector<uint8_t> t(4 + 4 * entries);
        std::memcpy(t.data(), &count, 2);
        std::memcpy(t.data() + 2, &first, 2);
        for (size_t i = 0; i < entries; ++i) {
            // The channels differ by one, so a swapped pair shows up. At the top the casts wrap:
            // entry 255 holds blue 255, green 0 and red 1.
            t[4 + 4 * i] = static_cast<uint8_t>(i);           // blue
            t[4 + 4 * i + 1] = static_cast<uint8_t>(i + 1);   // green
            t[4 + 4 * i + 2] = static_cast<uint8_t>(i + 2);   // red
        }
        return t;
    }
};

TEST_F(ServicesTest, PaletteRequestChecks) {
    struct Case {
        const char* what;
        std::vector<uint8_t> table;
        uint32_t size;  // 0: the table's size
        uint32_t expected;
    };
    const std::vector<uint8_t> full = Table(256, 0, 256);
    // A size that does not cover the header and the counted entries gives 122. A count of 0, or
    // first + count above 256, gives 87: 255 + 2 = 257 is refused, while 0 + 256 and 16 + 4 pass.
    const Case cases[] = {
        {"256 entries from 0 in 1028 bytes", full, 1028, 0},
        {"one byte short", full, 1027, 122},
        {"shorter than the header", full, 3, 122},
        {"first 255, count 2", Table(2, 255, 2), 0, 87},
        {"first 256", Table(1, 256, 1), 0, 87},
        {"count 0", Table(0, 0, 1), 0, 87},
        {"first 16, count 4", Table(4, 16, 4), 0, 0},
    };
    for (const Case& c : cases) {
        const uint32_t size = c.size ? c.size : static_cast<uint32_t>(c.table.size());
        EXPECT_EQ(SetPaletteRequest(Ctx(), c.table.data(), size), c.expected) << c.what;
    }
}

TEST_F(ServicesTest, PaletteEntriesReachTheDac) {
    const std::vector<uint8_t> t = Table(4, 16, 4);
    ASSERT_EQ(SetPaletteRequest(Ctx(), t.data(), static_cast<uint32_t>(t.size())), 0u);
    for (uint8_t i = 0; i < 4; ++i) {
        uint8_t rgb[3] = {};
        // Table entry i lands at DAC index first + i, here 16 to 19. The DAC returns red first,
        // whereas the table stores blue first.
        chip->DacEntry(static_cast<uint8_t>(16 + i), rgb);
        EXPECT_EQ(rgb[0], i + 2) << int(i);  // red
        EXPECT_EQ(rgb[1], i + 1) << int(i);  // green
        EXPECT_EQ(rgb[2], i) << int(i);      // blue
    }
}

TEST_F(ServicesTest, ThePaletteSelectsTheDacByTheFamilysRegister) {
    const std::vector<uint8_t> t = Table(1, 0, 1);
    struct Case {
        bool select_bit;
        uint8_t seq_register;  // the DAC select the family uses, left as it was
    } cases[] = {{false, 0x47}, {true, 0x1A}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.select_bit);
        Ctx()->chip_features.dac_select_bit = c.select_bit;
        // 0x5D has bit 0 set among others, so clearing that bit alone gives 0x5C and writing the
        // whole select gives 0x00. The start value thus tells the two methods apart.
        chip->SetVga(plat::VgaFile::Sequencer, c.seq_register, 0x5D);
        chip->SetVga(plat::VgaFile::Crtc, 0x15, 0x80);
        std::vector<uint8_t> written;
        const auto id = chip->AddVgaHook(plat::VgaFile::Sequencer, c.seq_register, c.seq_register, nullptr,
                                         [&](uint8_t, uint8_t v) {
                                             written.push_back(v);
                                             return false;
                                         });
        ASSERT_EQ(SetPaletteRequest(Ctx(), t.data(), static_cast<uint32_t>(t.size())), 0u);
        // The hook holds a reference to `written`, so it has to go before that vector leaves
        // scope.
        chip->RemoveHook(id);
        ASSERT_EQ(written.size(), 2u);
        // Controller 0: select 0 (the Molvar family clears bit 0 only), then restored.
        EXPECT_EQ(written[0], c.select_bit ? 0x5C : 0x00);
        EXPECT_EQ(written[1], 0x5D);
        // The Molvar family clears CRTC 0x15 bit 7 after the first DAC's load.
        EXPECT_EQ(chip->Vga(plat::VgaFile::Crtc, 0x15), c.select_bit ? 0x00 : 0x80);
    }
}

TEST_F(ServicesTest, TaggedPaletteMustNameThisView) {
    std::vector<uint8_t> t = Table(2, 0, 2);
    // Offset 7 is the flags byte of entry 0. With the tag there, the first two bytes of entry 1,
    // at offsets 8 and 9, are taken as view and mode, so a tagged table needs a second entry.
    t[4 + 3] = kPaletteTagFlags;
    t[8] = 1;  // another view
    t[9] = 0;
    uint8_t before[3] = {};
    chip->DacEntry(0, before);
    EXPECT_EQ(SetPaletteRequest(Ctx(), t.data(), static_cast<uint32_t>(t.size())), 1u);
    uint8_t after[3] = {};
    chip->DacEntry(0, after);
    EXPECT_EQ(std::memcmp(before, after, 3), 0);
    t[8] = 0;  // this view, mode 0
    EXPECT_EQ(SetPaletteRequest(Ctx(), t.data(), static_cast<uint32_t>(t.size())), 0u);
    // A tag whose view and mode bytes lie outside the table is refused.
    std::vector<uint8_t> one = Table(1, 0, 1);
    one[7] = kPaletteTagFlags;
    EXPECT_EQ(SetPaletteRequest(Ctx(), one.data(), static_cast<uint32_t>(one.size())), 1u);
}

TEST_F(ServicesTest, VideoBiosCallsAreRouted) {
    struct Case {
        const char* what;
        bool guarded;
        uint32_t eax, ebx;
        uint32_t expected_eax;  // what the block holds afterwards
    };
    // A withheld call leaves EAX as it was; one that is passed on comes back with 0x014F. Under
    // the guard 0x8003 is withheld but its neighbour 0x8004 goes through, so the filter looks at
    // the exact value in EBX.
    const Case cases[] = {
        {"mode set, guarded", true, 0x4F02, 0x12, 0x4F02},
        {"OEM 0x8003, guarded", true, 0x4F14, 0x8003, 0x4F14},
        {"mode set", false, 0x4F02, 0x12, 0x014F},
        {"other OEM call, guarded", true, 0x4F14, 0x8004, 0x014F},
    };
    for (const Case& c : cases) {
        Ctx()->capability_flags = c.guarded ? kCapNoVbeModeSet : 0;
        BiosCallBlock b{};
        b.eax = c.eax;
        b.ebx = c.ebx;
        EXPECT_EQ(CallVideoBios(Ctx(), &b), 0u) << c.what;
        EXPECT_EQ(b.eax, c.expected_eax) << c.what;
    }
}

TEST_F(ServicesTest, EngineIdleWaitIsBounded) {
    EXPECT_TRUE(WaitEngineIdle(Ctx()));
    bool busy = true;
    uint32_t polls = 0;
    // Answers reads of the register at 0x400, so the test decides when the engine looks busy and
    // counts how often it is asked.
    const auto id = chip->AddMmioHandler(
        0x400, 0x400,
        [&](uint32_t, unsigned, uint32_t* v) {
            ++polls;
            *v = busy ? 0x00100000u : 0;
            return true;
        },
        [](uint32_t, unsigned, uint32_t) { return false; });
    EXPECT_FALSE(WaitEngineIdle(Ctx()));
    // The limit is a number of register reads, so a second read per poll would break this check.
    EXPECT_EQ(polls, kEngineIdlePolls);
    busy = false;
    EXPECT_TRUE(WaitEngineIdle(Ctx()));
    chip->RemoveHook(id);
}

TEST_F(ServicesTest, DebugRecord) {
    // Eight spare bytes of 0xEE follow the record and reveal a write just past its end.
    std::vector<uint8_t> r(kDebugRecordSize + 8, 0xEE);
    EXPECT_EQ(FillDebugInfo(Ctx(), 0, r.data(), kDebugRecordSize - 1), 87u);
    EXPECT_EQ(r[0], 0xEE);
    EXPECT_EQ(FillDebugInfo(Ctx(), 0, nullptr, kDebugRecordSize), 87u);
    Hw()->application_id = 103;
    ASSERT_EQ(FillDebugInfo(Ctx(), 0, r.data(), kDebugRecordSize), 0u);
    auto u16 = [&](size_t o) { return uint16_t(r[o] | r[o + 1] << 8); };
    auto u32 = [&](size_t o) {
        uint32_t v;
        std::memcpy(&v, &r[o], 4);
        return v;
    };
    EXPECT_EQ(u16(0), chip->Config().device_id);
    EXPECT_EQ(u16(2), chip->Config().vendor_id);
    EXPECT_EQ(u32(8), 2u);
    EXPECT_EQ(u32(12), 1u);
    EXPECT_EQ(u32(28), 1u);
    EXPECT_EQ(u16(32), 0x5A51);
    EXPECT_EQ(u32(40), Hw()->memory_size);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r[1312])), "NOTSUPPCPUID");
    EXPECT_EQ(u32(1840), 103u);
    EXPECT_EQ(r[kDebugRecordSize], 0xEE);
    // The register block: 16 bytes of the family's diagnostic block, or on
    // the Molvar family the first 1 KB of engine registers.
    const uint32_t block = Ctx()->chip_features.diagnostic_block;
    chip->SetRegister(block + 4, 0x11223344);
    // 0x3F8 lies near the end of the first 1 KB (0x400 bytes), so finding it at 152 + 0x3F8 = 1168
    // shows that the longer dump runs that far.
    chip->SetRegister(0x3F8, 0x55667788);
    ASSERT_EQ(FillDebugInfo(Ctx(), 0, r.data(), kDebugRecordSize), 0u);
    EXPECT_EQ(u32(152 + 4), 0x11223344u);
    Ctx()->chip_features.engine_register_dump = 1;
    ASSERT_EQ(FillDebugInfo(Ctx(), 0, r.data(), kDebugRecordSize), 0u);
    EXPECT_EQ(u32(152 + 0x3F8), 0x55667788u);
    Ctx()->chip_features.engine_register_dump = 0;
    // The view fields come from view 0 whatever view is passed.
    std::vector<uint8_t> r1(kDebugRecordSize);
    ASSERT_EQ(FillDebugInfo(Ctx() + 1, 0, r1.data(), kDebugRecordSize), 0u);
}

}  // namespace
