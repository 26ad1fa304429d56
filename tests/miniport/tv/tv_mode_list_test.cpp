// The mode list from the video BIOS of the board's ROM: the walk keeps
// graphics modes of types 4 and 6 with at least 8 bits per pixel, one entry
// per refresh rate without the marker rates 0, 43 and 48; the list leaves
// out the 8-bit modes and stops at 430 entries.
#include "miniport/tv/tv_mode_list.h"
#include "platform/base/fault.h"
#include "tests/miniport/tv/tv_fixture.h"

namespace nivra_test {
namespace {

struct Expected {
    uint32_t number, width, height, bpp, refresh, pitch;
};

class TvModeListTest : public TvTest {
protected:
    void BootWithModes(uint16_t device, std::vector<plat::BiosModeRecord> modes) {
        TearDown();
        StartedAdapterTest::SetUp();
        plat::ChipConfig c = TvBoard(device, 1);
        c.bios_modes = std::move(modes);
        BootTv(c);
    }
    std::vector<BiosModeEntry> List(uint32_t* status, uint32_t capacity = 600) {
        std::vector<BiosModeEntry> out(capacity);
        uint32_t count = 0xDEAD;
        *status = DispBuildModeList(Ctx(), out.data(), capacity, &count);
        out.resize(count);
        return out;
    }
};

const std::vector<plat::BiosModeRecord> kModes = {
    {0x101, 640, 480, 8, 4, {60, 0, 0, 0}},      // listed by the walk, left out of the list
    {0x111, 640, 480, 16, 4, {60, 75, 43, 48}},  // the markers are no rates
    {0x102, 800, 600, 4, 4, {60, 0, 0, 0}},      // below 8 bits per pixel
    {0x112, 800, 600, 32, 6, {0, 60, 85, 0}},
    {0x113, 1024, 768, 16, 5, {60, 0, 0, 0}},    // another type
    {0x115, 1400, 1050, 15, 6, {60, 0, 0, 0}},
    {0x116, 1280, 1024, 24, 4, {72, 0, 0, 0}},
};

TEST_F(TvModeListTest, ModesRatesAndBytesPerLine) {
    const struct {
        uint16_t device;
        uint32_t pitch_1400;  // 1400 x 2 bytes, rounded up to 32 on the encoder-bus chips
    } kBoards[] = {{nivra::kDevParvexP100, 2800}, {nivra::kDevMolvarM400, 2816}};
    for (const auto& b : kBoards) {
        SCOPED_TRACE(b.device);
        BootWithModes(b.device, kModes);
        BiosModeEntry walk[16];
        EXPECT_EQ(DispEnumBiosModes(Ctx(), walk, 16), 7u);  // 8-bit 60, 16-bit 60 and 75, ...
        uint32_t status = 0;
        const std::vector<BiosModeEntry> list = List(&status);
        ASSERT_EQ(status, 0u);
        const Expected kWant[] = {
            {0x111, 640, 480, 16, 60, 1280},  {0x111, 640, 480, 16, 75, 1280},
            {0x112, 800, 600, 32, 60, 3200},  {0x112, 800, 600, 32, 85, 3200},
            {0x115, 1400, 1050, 15, 60, b.pitch_1400}, {0x116, 1280, 1024, 24, 72, 3840},
        };
        ASSERT_EQ(list.size(), std::size(kWant));
        for (size_t i = 0; i < list.size(); ++i) {
            SCOPED_TRACE(i);
            const BiosModeEntry& e = list[i];
            const Expected& w = kWant[i];
            EXPECT_EQ(e.mode_number, w.number);
            EXPECT_EQ(e.width, w.width);
            EXPECT_EQ(e.height, w.height);
            EXPECT_EQ(e.bits_per_pixel, w.bpp);
            EXPECT_EQ(e.refresh, w.refresh);
            EXPECT_EQ(e.pitch, w.pitch);
        }
    }
}

// 500 modes, and 200 modes of four rates each: the work list stops at 430.
TEST_F(TvModeListTest, WorkListStopsAt430) {
    for (const uint32_t rates : {1u, 4u}) {
        SCOPED_TRACE(rates);
        std::vector<plat::BiosModeRecord> modes;
        for (uint16_t i = 0; i < (rates == 1 ? 500 : 200); ++i) {
            modes.push_back({static_cast<uint16_t>(0x200 + i), 640, 480, 16, 4,
                             {60, static_cast<uint8_t>(rates > 1 ? 70 : 0), static_cast<uint8_t>(rates > 1 ? 72 : 0),
                              static_cast<uint8_t>(rates > 1 ? 75 : 0)}});
        }
        BootWithModes(nivra::kDevParvexP100, modes);
        uint32_t status = 0;
        const std::vector<BiosModeEntry> list = List(&status);
        EXPECT_EQ(status, 0u);
        EXPECT_EQ(list.size(), kBiosModeListLimit);
        EXPECT_EQ(list.back().mode_number, rates == 1 ? 0x200u + 429 : 0x200u + 107);
    }
}

// No mode described: 87 (a ROM without a mode table, a walk the BIOS
// refuses); no work list: kModeListNoMemory. Nothing is listed either way.
TEST_F(TvModeListTest, FailuresListNothing) {
    uint32_t status = 0;
    BootWithModes(nivra::kDevParvexP100, {});
    EXPECT_TRUE(List(&status).empty());
    EXPECT_EQ(status, 87u);
    BootWithModes(nivra::kDevParvexP100, kModes);
    plat::FaultArm("cbios.4f14.0202", 1, -1, true);
    EXPECT_TRUE(List(&status).empty());
    EXPECT_EQ(status, 87u);
    plat::FaultResetAll();
    plat::FaultArm("ntos.ExAllocatePoolWithTag", 1, -1, false);
    EXPECT_TRUE(List(&status).empty());
    EXPECT_EQ(status, kModeListNoMemory);
    plat::FaultResetAll();
    EXPECT_EQ(List(&status).size(), 6u);
}

}  // namespace
}  // namespace nivra_test
