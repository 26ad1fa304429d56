// The video-process interface's debug printers: each line as the host's
// debug output receives it.
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "layer/core/host_services.h"
#include "layer/video/video_debug_print.h"
#include "tools/layer_host/fake_host.h"

namespace {

std::vector<std::string> g_lines;
void Capture(const char*, const char* format, va_list args) {
    char line[256];
    std::vsnprintf(line, sizeof line, format, args);
    g_lines.emplace_back(line);
}

class VideoDebugPrintTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake::Reset();
        services_ = *HostGetServices();
        services_.DebugPrint = Capture;
        HostInstallServices(&services_);
        g_lines.clear();
    }
    void TearDown() override { fake::Reset(); }
    HostServices services_ = {};
};

using Lines = std::vector<std::string>;

TEST_F(VideoDebugPrintTest, ProcAmpValuesByControl) {
    // Brightness -1.5 (value -2, fraction 0x8000), contrast 1, hue 0, saturation 2.25.
    VideoPrintProcAmp({{0x8000, -2}, {0, 1}, {0, 0}, {0x4000, 2}});
    const Lines want = {
        "DXVADDI_PROCAMPVALUES  Brightness.Fraction 8000 Brightness.Value FFFE\r\n",
        "DXVADDI_PROCAMPVALUES  Contrast.Fraction 0 Contrast.Value 1\r\n",
        "DXVADDI_PROCAMPVALUES  Hue.Fraction 0 Hue.Value 0\r\n",
        "DXVADDI_PROCAMPVALUES  Saturation.Fraction 4000 Saturation.Value 2\r\n",
    };
    EXPECT_EQ(g_lines, want);
}

TEST_F(VideoDebugPrintTest, FlagWordsOneLineEachSetFlag) {
    VideoPrintBltFlags(0x1 | 0x8 | 0x30000);
    VideoPrintSampleFlags(0x2 | 0x10 | 0x10000);
    VideoPrintBltFlags(0);
    const Lines want = {
        "VIDEOPROCESSBLTFLAGS   1(BackgroundChanged) \r\n",
        "VIDEOPROCESSBLTFLAGS   8(AlphaChanged) \r\n",
        "VIDEOPROCESSBLTFLAGS   30000(DestData) \r\n",
        "VIDEOSAMPLEFLAGS   2(SrcRectChanged) \r\n",
        "VIDEOSAMPLEFLAGS   16(PlanarAlphaChanged) \r\n",
        "VIDEOSAMPLEFLAGS   65536(SampleData) \r\n",
    };
    EXPECT_EQ(g_lines, want);
}

TEST_F(VideoDebugPrintTest, ExtendedFormatFieldsByName) {
    struct Case {
        const char* name;
        ULONG format;
        Lines lines;
    };
    const Case cases[] = {
        // Progressive, MPEG-2 chroma, 16-235, BT.601, dim, BT.709
        // primaries, transfer function 709.
        {"named",
         2 | 5u << 8 | 2u << 12 | 2u << 15 | 3u << 18 | 2u << 22 | 5u << 27,
         {"VideoTransferMatrix   2(DXVADDI_VideoTransferMatrix_BT601) from Y'Cb'Cr' to R'G'B\r\n",
          "NominalRange   2(DXVADDI_NominalRange_16_235)\r\n", "SampleFormat   2(DXVADDI_SampleProgressiveFrame)\r\n",
          "VideoLighting   3(DXVADDI_VideoLighting_dim)\r\n", "VideoTransferFunction   5(DXVADDI_VideoTransFunc_709)\r\n",
          "VideoChromaSubsampling   5(DXVADDI_VideoChromaSubsampling_MPEG2)\r\n",
          "VideoPrimaries   2(DXVADDI_VideoPrimaries_BT709)\r\n"}},
        // Sample format 1, chroma code 3, range 7, matrix 7, lighting 15,
        // primaries 31 and transfer function 31 have no name.
        {"unnamed",
         1 | 3u << 8 | 7u << 12 | 7u << 15 | 15u << 18 | 31u << 22 | 31u << 27,
         {"VideoTransferMatrix   7(ERROR)\r\n", "NominalRange   7(ERROR)\r\n", "SampleFormat   1(ERROR)\r\n",
          "VideoLighting   15(ERROR)\r\n", "VideoTransferFunction   31(ERROR)\r\n",
          "VideoChromaSubsampling   3(ERROR)\r\n", "VideoPrimaries   31(ERROR)\r\n"}},
    };
    for (const Case& c : cases) {
        g_lines.clear();
        VideoPrintExtendedFormat(c.format);
        EXPECT_EQ(g_lines, c.lines) << c.name;
    }
}

}  // namespace
