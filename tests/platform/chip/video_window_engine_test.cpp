// The chip model's video window: the processor's copy fed by register
// words (the colour conversion against BT.601 studio-range colours, the
// linear filter of an enlargement and of a reduction, NV12 sources), its
// refusals (memory, sizes) and the overlay engines' latches. (Blits
// through the driver are checked end to end in tests/e2e/d3d_video.)
#include <algorithm>
#include <cmath>
#include <cstring>

#include "nivra/video_engine_words.h"
#include "platform/chip/video_window_engine.h"
#include "tests/platform/chip/chip_fixture.h"

namespace {

using namespace nivra;

constexpr uint32_t kSource = 0x10000, kDest = 0x40000;

class VideoWindowTest : public ChipTest {
public:
    void SetUp() override {
        ChipTest::SetUp();
        Create();
        plat::ChipAddVideoWindow(chip);
        window = plat::ChipVideoWindowOf(chip);
        ASSERT_NE(window, nullptr);
        std::memset(chip->FrameBuffer() + kDest, 0x5A, 0x10000);
    }
    void W(uint32_t reg, uint32_t value) { chip->WindowWrite(kVwWindowBase + reg, value); }
    // One copy of bank 1: source (width x height at `pitch`, bytes a pixel)
    // into a destination of dw x dh, the scaling word given.
    void Copy(uint32_t format, uint32_t width, uint32_t height, uint32_t bytes, uint32_t pitch, uint32_t dw,
              uint32_t dh, uint32_t dpitch, uint32_t scaling, uint32_t chroma = kSource) {
        const VwProcessorBank& b = kVwBank1;
        W(b.colour[0], kVwColourNeutralA);
        W(b.colour[1], kVwColourNeutralB);
        W(b.origin, 0);
        W(b.luma, kSource);
        W(b.chroma, chroma);
        W(b.source_format, format);
        W(b.source_size, VwSourceSize(width * bytes, height));
        W(b.control2, VwControl2(dw));
        W(b.scaling, scaling);
        W(b.dest_pitch, VwDestPitch(dpitch, dh));
        W(b.source_pitch, pitch);
        W(b.dest_offset, kDest);
        W(b.start, kVwStart);
        W(b.start, kVwStart | kVwLatch);
    }
    uint8_t* Fb(uint32_t at) { return chip->FrameBuffer() + at; }

    plat::ChipVideoWindow* window = nullptr;
};

// BT.601 studio range, worked out here.
void Bt601(int y, int u, int v, int rgb[3]) {
    const double c[3] = {1.164 * (y - 16) + 1.596 * (v - 128), 1.164 * (y - 16) - 0.813 * (v - 128) - 0.391 * (u - 128),
                         1.164 * (y - 16) + 2.018 * (u - 128)};
    for (int i = 0; i < 3; ++i) rgb[i] = int(std::lround(std::clamp(c[i], 0.0, 255.0)));
}

TEST_F(VideoWindowTest, ConvertsYuy2ToX8R8G8B8) {
    // Black, white, a mid grey and a muted orange, one macropixel each. (The
    // neutral words hold the coefficients in eighths: saturated colours
    // land up to a few steps from the exact BT.601 values.)
    const uint8_t px[4][4] = {{16, 128, 16, 128}, {235, 128, 235, 128}, {81, 128, 81, 128}, {70, 118, 74, 140}};
    for (int i = 0; i < 4; ++i) std::memcpy(Fb(kSource + 4 * i), px[i], 4);
    Copy(kVwDestX8R8G8B8, 8, 1, 2, 32, 8, 1, 32, 0);
    EXPECT_TRUE(window->Faults().empty()) << window->FaultText();
    for (int x = 0; x < 8; ++x) {
        // Chroma is co-sited with the even pixels: an odd pixel takes the
        // mean of its pair's and the next pair's (the last pair repeated).
        const uint8_t* m = px[x / 2];
        const uint8_t* next = px[std::min(x / 2 + 1, 3)];
        const int u = x % 2 ? (m[1] + next[1] + 1) / 2 : m[1], v = x % 2 ? (m[3] + next[3] + 1) / 2 : m[3];
        int want[3];
        Bt601(m[x % 2 ? 2 : 0], u, v, want);
        const uint8_t* p = Fb(kDest + 4 * x);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[2 - c], want[c], 2) << "pixel " << x << " channel " << c;
        EXPECT_EQ(p[3], 0xFF);
    }
    EXPECT_EQ(window->Stats().copies, 1u);
}

TEST_F(VideoWindowTest, EnlargesAndReducesWithTheLinearFilter) {
    // A luma ramp 0, 40, 80, 120 (chroma 128) of one row, enlarged to 7
    // pixels: the step 3 / 6 of 2048 lands every second pixel between two.
    const uint8_t ramp[8] = {20, 128, 60, 128, 100, 128, 140, 128};
    std::memcpy(Fb(kSource), ramp, 8);
    std::memcpy(Fb(kSource + 16), ramp, 8);
    Copy(kVwDestYuy2, 4, 2, 2, 16, 7, 2, 16, (0x800 | 1024) | (0 << 16));
    const uint8_t want[7] = {20, 40, 60, 80, 100, 120, 140};
    for (int x = 0; x < 7; ++x) EXPECT_EQ(Fb(kDest)[2 * x], want[x]) << x;
    // Reduced to 2 pixels: every second source pixel (the step 1 / 2).
    Copy(kVwDestYuy2, 4, 2, 2, 16, 2, 2, 16, (0x1800 | 1024));
    EXPECT_EQ(Fb(kDest)[0], 20);
    EXPECT_EQ(Fb(kDest)[2], 100);
}

TEST_F(VideoWindowTest, ReadsNv12ChromaBehindTheLuma) {
    // 4x2 NV12, luma 81, one chroma row (Cb 90, Cr 240): red in 5:6:5.
    std::memset(Fb(kSource), 81, 4 * 2);
    std::memset(Fb(kSource + 8 * 4), 0, 8);
    for (int i = 0; i < 2; ++i) Fb(kSource + 32)[2 * i] = 90, Fb(kSource + 32)[2 * i + 1] = 240;
    // Pitch 16: luma rows at 0 and 16, chroma at 32.
    std::memcpy(Fb(kSource + 16), Fb(kSource), 4);
    Copy(kVwDestR5G6B5 | kVwSourceNv12, 4, 2, 1, 16, 4, 2, 16, 0, kSource + 32);
    int want[3];
    Bt601(81, 90, 240, want);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            uint16_t p;
            std::memcpy(&p, Fb(kDest + 16 * y + 2 * x), 2);
            EXPECT_NEAR(p >> 11, want[0] >> 3, 1);
            EXPECT_NEAR((p >> 5) & 63, want[1] >> 2, 1);
            EXPECT_NEAR(p & 31, want[2] >> 3, 1);
        }
}

TEST_F(VideoWindowTest, RefusesCopiesOutsideMemory) {
    const uint32_t end = uint32_t(std::min<uint64_t>(chip->FrameBufferSize(), chip->MemorySize()));
    const VwProcessorBank& b = kVwBank1;
    Copy(kVwDestX8R8G8B8, 8, 8, 2, 16, 8, 8, 32, 0);
    window->ClearFaults();
    const uint32_t copies = uint32_t(window->Stats().copies);
    W(b.dest_offset, end - 64);  // 8 rows of 32 bytes do not fit
    W(b.start, kVwStart);
    EXPECT_EQ(window->Stats().copies, copies);
    ASSERT_EQ(window->Faults().size(), 1u);
    EXPECT_NE(window->Faults()[0].find("outside video memory"), std::string::npos);
    W(b.source_pitch, 0);
    W(b.dest_offset, kDest);
    W(b.start, kVwStart);
    EXPECT_EQ(window->Faults().size(), 2u);
}

TEST_F(VideoWindowTest, OverlayEnginesLatchOnTheirUpdateBits) {
    W(kOvPrimaryStart, 0x123400);
    W(kOvPrimaryPitch, 1440);
    W(kOvPrimaryWindowStart, OvCorner(10, 20));
    W(kOvPrimaryWindowEnd, OvCorner(330, 260));
    W(kOvDestKey, 0x00FF00);
    W(kOvPrimaryControl, kOvControlOn | kOvControlOutput1);
    EXPECT_FALSE(window->Shown(0).on) << "nothing shows before the update";
    W(kOvUpdate, kOvUpdatePrimary);
    const plat::OverlayShown s = window->Shown(0);
    EXPECT_TRUE(s.on);
    EXPECT_TRUE(s.output1);
    EXPECT_EQ(s.start, 0x123400u);
    EXPECT_EQ(s.window_start, OvCorner(10, 20));
    EXPECT_EQ(s.window_end, OvCorner(330, 260));
    EXPECT_EQ(s.dest_key, 0x00FF00u);
    EXPECT_FALSE(window->Shown(1).on);
    W(kOvSecondaryStart, 0x200000);
    W(kOvSecondaryControl, kOvControlOn);
    W(kOvUpdate, kOvUpdateSecondary);
    EXPECT_TRUE(window->Shown(1).on);
    EXPECT_EQ(window->Shown(1).start, 0x200000u);
    W(kOvPrimaryControl, 0);
    W(kOvUpdate, kOvUpdatePrimary);
    EXPECT_FALSE(window->Shown(0).on);
    EXPECT_TRUE(window->Shown(1).on);
}

}  // namespace
