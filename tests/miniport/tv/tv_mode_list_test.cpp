// The mode list from the video BIOS of the board's ROM: the walk keeps
// graphics modes of types 4 and 6 with at least 8 bits per pixel, one entry
// per refresh rate without the marker rates 0, 43 and 48; the list leaves
// out the 8-bit modes and stops at 430 entries.
#include "miniport/tv/tv_mode_list.h"
#include "nivra/control_codes.h"
#include "platform/base/fault.h"
#include "tests/miniport/tv/tv_fixture.h"

namespace nivra_test {
namespace {

using namespace nivra;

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

// The view's mode list through IOCTL_VIDEO_QUERY_NUM_AVAIL_MODES and
// IOCTL_VIDEO_QUERY_AVAIL_MODES: one VIDEO_MODE_INFORMATION (80 bytes) per
// mode and rate, the 8-bit modes left out. Stride, masks and bit counts
// follow the pixel formats: X1R5G5B5 for 15 bits, R5G6B5 for 16, X8R8G8B8
// and R8G8B8 for 32 and 24. The list is built at start and again by each
// device switch (0x232404).
TEST_F(TvModeListTest, ModeRequestsAnswerTheBiosList) {
    BootWithModes(nivra::kDevMolvarM400, kModes);
    const auto count = [this]() {
        std::vector<uint8_t> out;
        EXPECT_EQ(Request(IOCTL_VIDEO_QUERY_NUM_AVAIL_MODES, {}, 0, 8, &out).status, NO_ERROR);
        EXPECT_EQ(DwordAt(out, 1), 80u);
        return DwordAt(out, 0);
    };
    ASSERT_EQ(count(), 6u);
    std::vector<uint8_t> out;
    const auto a = Request(IOCTL_VIDEO_QUERY_AVAIL_MODES, {}, 0, 6 * 80, &out);
    ASSERT_EQ(a.status, NO_ERROR);
    EXPECT_EQ(a.info, 6u * 80);
    struct Want {
        uint32_t number, width, height, bpp, refresh, stride, red, green, blue, red_bits, green_bits;
    };
    const Want kWant[] = {
        {0x111, 640, 480, 16, 60, 640 * 2, 0xF800, 0x07E0, 0x001F, 5, 6},
        {0x111, 640, 480, 16, 75, 640 * 2, 0xF800, 0x07E0, 0x001F, 5, 6},
        {0x112, 800, 600, 32, 60, 800 * 4, 0xFF0000, 0xFF00, 0xFF, 8, 8},
        {0x112, 800, 600, 32, 85, 800 * 4, 0xFF0000, 0xFF00, 0xFF, 8, 8},
        // 1400 x 2 = 2800 bytes, rounded up to 32 on the encoder-bus chip.
        {0x115, 1400, 1050, 15, 60, 2816, 0x7C00, 0x03E0, 0x001F, 5, 5},
        {0x116, 1280, 1024, 24, 72, 1280 * 3, 0xFF0000, 0xFF00, 0xFF, 8, 8},
    };
    for (uint32_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const Want& w = kWant[i];
        const auto field = [&](uint32_t index) { return DwordAt(out, i * 20 + index); };
        EXPECT_EQ(field(0), 80u);  // Length
        EXPECT_EQ(field(1), w.number);
        EXPECT_EQ(field(2), w.width);
        EXPECT_EQ(field(3), w.height);
        EXPECT_EQ(field(4), w.stride);
        EXPECT_EQ(field(5), 1u);  // planes
        EXPECT_EQ(field(6), w.bpp);
        EXPECT_EQ(field(7), w.refresh);
        EXPECT_EQ(field(10), w.red_bits);
        EXPECT_EQ(field(11), w.green_bits);
        EXPECT_EQ(field(12), w.red_bits);  // blue as many bits as red
        EXPECT_EQ(field(13), w.red);
        EXPECT_EQ(field(14), w.green);
        EXPECT_EQ(field(15), w.blue);
        EXPECT_EQ(field(16), 0x6u);  // VIDEO_MODE_COLOR | VIDEO_MODE_GRAPHICS
    }
    // Room for five modes of six: nothing is copied.
    EXPECT_EQ(Request(IOCTL_VIDEO_QUERY_AVAIL_MODES, {}, 0, 5 * 80).status, ERROR_INSUFFICIENT_BUFFER);

    // A switch while the BIOS walks no list leaves the view without one;
    // the next switch builds it again.
    const auto switch_to_crt = [this]() {
        std::vector<uint8_t> answer;
        EXPECT_EQ(Request(kCtlSetActiveDevices, {0x1}, 4, 4, &answer).status, NO_ERROR);
        EXPECT_EQ(DwordAt(answer, 0), 1u);
    };
    plat::FaultArm("cbios.4f14.0202", 1, -1, true);
    switch_to_crt();
    EXPECT_EQ(count(), 0u);
    EXPECT_EQ(Request(IOCTL_VIDEO_QUERY_AVAIL_MODES, {}, 0, 6 * 80).status, ERROR_INVALID_PARAMETER);
    plat::FaultResetAll();
    switch_to_crt();
    EXPECT_EQ(count(), 6u);
}

// A BIOS with only 8-bit modes, or none: no list, 87.
TEST_F(TvModeListTest, WithoutModesTheRequestFails) {
    for (const auto& modes : {std::vector<plat::BiosModeRecord>{}, std::vector<plat::BiosModeRecord>{kModes[0]}}) {
        SCOPED_TRACE(modes.size());
        BootWithModes(nivra::kDevParvexP100, modes);
        EXPECT_EQ(Request(IOCTL_VIDEO_QUERY_AVAIL_MODES, {}, 0, 80).status, ERROR_INVALID_PARAMETER);
        std::vector<uint8_t> out;
        EXPECT_EQ(Request(IOCTL_VIDEO_QUERY_NUM_AVAIL_MODES, {}, 0, 8, &out).status, NO_ERROR);
        EXPECT_EQ(DwordAt(out, 0), 0u);
    }
}

}  // namespace
}  // namespace nivra_test
