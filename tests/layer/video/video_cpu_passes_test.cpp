// The CPU video passes on small fixtures: NV12 to YUY2, YUY2 to 5:6:5 and
// 8:8:8:8 against BT.601 colours, the ProcAmp pass, bob and in-place field
// interpolation of a 4-line picture (both fields, and the clamp), the 2x
// enlargement and the palettised sub-picture blend.
#include "layer/video/video_cpu_passes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "layer/video/byte_pairs.h"
#include "tools/layer_host/fake_host.h"

namespace {

constexpr ULONG kYuy2 = 0x1023, kNv12 = 0x80B, kR5G6B5 = 0x1018, kX8R8G8B8 = 0x2031, kA8R8G8B8 = 0x2030;

struct Picture {
    std::vector<UCHAR> bytes;
    VideoPlane plane;
    Picture(ULONG width, ULONG height, ULONG bytes_per_pixel, ULONG pad = 4)
        : bytes(static_cast<size_t>(width * bytes_per_pixel + pad) * height, 0xEE),
          plane{bytes.data(), width * bytes_per_pixel + pad, width, height} {}
    UCHAR* Row(ULONG y) { return plane.data + y * plane.pitch; }
    std::vector<UCHAR> Line(ULONG y, ULONG n) { return {Row(y), Row(y) + n}; }
};

TEST(VideoNv12ToYuy2, InterleavesLumaWithItsChromaRow) {
    // 4x2 NV12: two luma rows, one chroma row (Cb0 Cr0 Cb1 Cr1), pitch 8.
    std::vector<UCHAR> nv12(8 * 3, 0);
    const UCHAR luma[2][4] = {{10, 20, 30, 40}, {50, 60, 70, 80}}, chroma[4] = {100, 200, 110, 210};
    for (int y = 0; y < 2; ++y) std::memcpy(&nv12[y * 8], luma[y], 4);
    std::memcpy(&nv12[16], chroma, 4);
    SurfaceObject source{}, dest{};
    source.format = kNv12, source.width = 4, source.height = 2, source.aligned_height = 2, source.pitch_bytes = 8;
    source.size_bytes = 24, source.data = nv12.data();
    Picture out(4, 2, 2);
    dest.format = kYuy2, dest.width = 4, dest.height = 2, dest.pitch_bytes = out.plane.pitch, dest.data = out.plane.data;
    ASSERT_TRUE(VideoConvertNv12ToYuy2(&source, &dest));
    EXPECT_EQ(out.Line(0, 8), (std::vector<UCHAR>{10, 100, 20, 200, 30, 110, 40, 210}));
    EXPECT_EQ(out.Line(1, 8), (std::vector<UCHAR>{50, 100, 60, 200, 70, 110, 80, 210}));
    // A source whose chroma rows lie beyond its memory is refused.
    source.size_bytes = 20, source.height = 2;
    source.pitch_bytes = 8;
    SurfaceObject short_source = source;
    short_source.size_bytes = 16;
    EXPECT_FALSE(VideoConvertNv12ToYuy2(&short_source, &dest));
}

TEST(VideoSwapBytePairs, SwapsEachPixelsTwoBytes) {
    std::vector<UCHAR> m = {1, 2, 3, 4, 0xEE, 0xEE, 5, 6, 7, 8, 0xEE, 0xEE};
    SurfaceObject s{};
    s.width = 2, s.height = 2, s.pitch_bytes = 6, s.data = m.data();
    VideoSwapBytePairs(&s);
    EXPECT_EQ(m, (std::vector<UCHAR>{2, 1, 4, 3, 0xEE, 0xEE, 6, 5, 8, 7, 0xEE, 0xEE}));
}

// The RGB of a YUV colour by the conversion's coefficients, done here.
void Rgb(int y, int u, int v, int out[3]) {
    const double yy = 1.164 * (y - 16);
    const double c[3] = {yy + 1.793 * (v - 128), yy - 0.534 * (v - 128) - 0.213 * (u - 128), yy + 2.115 * (u - 128)};
    for (int i = 0; i < 3; ++i) out[i] = static_cast<int>(std::lround(std::clamp(c[i], 0.0, 255.0)));
}

TEST(VideoYuy2ToRgb, ConvertsBothPixelsOfAMacropixel) {
    // White (235), black (16), then two reds of different luma.
    const int colours[][4] = {{235, 128, 235, 128}, {16, 128, 16, 128}, {81, 90, 41, 240}};
    Picture in(6, 1, 2);
    for (int i = 0; i < 3; ++i) {
        const UCHAR m[4] = {UCHAR(colours[i][0]), UCHAR(colours[i][1]), UCHAR(colours[i][2]), UCHAR(colours[i][3])};
        std::memcpy(in.Row(0) + 4 * i, m, 4);
    }
    for (ULONG format : {kX8R8G8B8, kA8R8G8B8, kR5G6B5}) {
        const ULONG bytes = format == kR5G6B5 ? 2 : 4;
        Picture out(6, 1, bytes);
        ASSERT_TRUE(VideoYuy2ToRgb(in.plane, out.plane, format));
        for (int x = 0; x < 6; ++x) {
            const int* c = colours[x / 2];
            int e[3];
            Rgb(x % 2 ? c[2] : c[0], c[1], c[3], e);
            const UCHAR* p = out.Row(0) + x * bytes;
            if (bytes == 4) {
                EXPECT_EQ((std::vector<int>{p[2], p[1], p[0], p[3]}), (std::vector<int>{e[0], e[1], e[2], 0xFF})) << x;
            } else {
                const int word = p[0] | p[1] << 8;
                EXPECT_EQ(word, (e[0] >> 3) << 11 | (e[1] >> 2) << 5 | e[2] >> 3) << x;
            }
        }
    }
    // White stays white and black black.
    Picture out(6, 1, 4);
    VideoYuy2ToRgb(in.plane, out.plane, kX8R8G8B8);
    EXPECT_EQ(out.Line(0, 8), (std::vector<UCHAR>{255, 255, 255, 255, 255, 255, 255, 255}));
    EXPECT_EQ((std::vector<UCHAR>(out.Row(0) + 8, out.Row(0) + 11)), (std::vector<UCHAR>{0, 0, 0}));
    EXPECT_FALSE(VideoYuy2ToRgb(in.plane, out.plane, kYuy2));
}

TEST(VideoCpuProcAmp, AdjustsTheRectangleOnly) {
    Picture p(4, 2, 2);
    for (ULONG y = 0; y < 2; ++y)
        for (ULONG x = 0; x < 2; ++x) {
            const UCHAR m[4] = {116, 148, 116, 108};
            std::memcpy(p.Row(y) + 4 * x, m, 4);
        }
    // Y' = (116 - 16) x 1.5 + 10 + 16 = 176; (U, V) - 128 = (20, -20)
    // rotated by 90 degrees to (20, 20), times 1.5 x 0.5: (15, 15).
    VideoCpuProcAmp(p.plane, {2, 1, 4, 2}, {10, 1.5f, 90, 0.5f});
    EXPECT_EQ(p.Line(1, 8), (std::vector<UCHAR>{116, 148, 116, 108, 176, 143, 176, 143}));
    EXPECT_EQ(p.Line(0, 8), (std::vector<UCHAR>{116, 148, 116, 108, 116, 148, 116, 108}));
    // The neutral values change nothing; values clamp at 255.
    VideoCpuProcAmp(p.plane, {0, 0, 4, 2}, {0, 1, 0, 1});
    EXPECT_EQ(p.Line(1, 8), (std::vector<UCHAR>{116, 148, 116, 108, 176, 143, 176, 143}));
    VideoCpuProcAmp(p.plane, {0, 0, 2, 1}, {100, 10, 0, 10});
    EXPECT_EQ(p.Line(0, 4), (std::vector<UCHAR>{255, 255, 255, 0}));
}

TEST(VideoProcAmpInRange, Bounds) {
    EXPECT_TRUE(VideoProcAmpInRange({100, 10, -180, 0}));
    EXPECT_FALSE(VideoProcAmpInRange({101, 1, 0, 1}));
    EXPECT_FALSE(VideoProcAmpInRange({0, 1, 181, 1}));
    EXPECT_FALSE(VideoProcAmpInRange({0, 10.5f, 0, 1}));
    EXPECT_FALSE(VideoProcAmpInRange({0, 1, 0, -0.5f}));
}

// A picture of 2-pixel lines, every byte of line n set to values[n].
Picture Lines(std::vector<UCHAR> values) {
    Picture p(2, static_cast<ULONG>(values.size()), 2);
    for (ULONG y = 0; y < values.size(); ++y) std::memset(p.Row(y), values[y], 4);
    return p;
}
std::vector<UCHAR> Column(Picture& p) {
    std::vector<UCHAR> v;
    for (ULONG y = 0; y < p.plane.height; ++y) {
        for (int i = 1; i < 4; ++i) EXPECT_EQ(p.Row(y)[i], p.Row(y)[0]) << y;
        v.push_back(p.Row(y)[0]);
    }
    return v;
}

TEST(VideoFieldInterpolation, FillsTheMissingFieldBothWays) {
    // Lines 16, 64, 128, 240. Top field kept: line 1 = (9·16 + 9·128 - 16 -
    // 128) / 16 = 72 (lines above and below the picture reuse lines 0 and
    // 2), line 3 = (18·128 - 16 - 128) / 16 = 135. Bottom field kept:
    // line 0 = (18·64 - 64 - 240) / 16 = 53, line 2 = (9·64 + 9·240 - 64 -
    // 240) / 16 = 152.
    const struct {
        ULONG flags;
        std::vector<UCHAR> picture, want;
    } cases[] = {
        {kVideoFieldTop, {16, 64, 128, 240}, {16, 72, 128, 135}},
        {kVideoFieldBottom, {16, 64, 128, 240}, {53, 64, 152, 240}},
        // 9·255 + 9·255 over 16 is 286, held at 255; -255 / 16 held at 0.
        {kVideoFieldTop, {0, 1, 255, 1, 255, 1, 0, 1}, {0, 127, 255, 255, 255, 127, 0, 0}},
    };
    for (const auto& c : cases) {
        Picture in_place = Lines(c.picture);
        ASSERT_EQ(VideoCpuFieldInterpolate(in_place.plane, c.flags), 0u);
        EXPECT_EQ(Column(in_place), c.want) << "in place, flags " << c.flags;

        Picture source = Lines(c.picture), dest = Lines(std::vector<UCHAR>(c.picture.size(), 0xEE));
        VideoCpuBltRequest q{source.plane, dest.plane, 0, 0, {}, c.flags, nullptr};
        ASSERT_EQ(VideoCpuBobBlit(nullptr, &q, nullptr, 0), 0u);
        EXPECT_EQ(Column(dest), c.want) << "bob, flags " << c.flags;
        EXPECT_EQ(Column(source), c.picture) << "the source is left as it was";
    }
}

TEST(VideoCpuBobBlit, EnlargesTwiceThenInterpolates) {
    fake::Reset();  // the scratch comes from the layer heap
    Picture source(2, 2, 2), dest(4, 4, 2);
    const UCHAR rows[2][4] = {{10, 100, 20, 200}, {30, 110, 40, 210}};
    for (int y = 0; y < 2; ++y) std::memcpy(source.Row(y), rows[y], 4);
    VideoCpuBltRequest q{source.plane, dest.plane, 0, 0, {}, kVideoFieldTop, nullptr};
    ASSERT_EQ(VideoCpuBobBlit(nullptr, &q, nullptr, 0), 0u);
    // Each macropixel Y0 U Y1 V becomes Y0 U Y0 V, Y1 U Y1 V; the top
    // field's lines 0 and 2 are source rows 0 and 1; line 1 is (8 r0 + 8
    // r2) / 16, line 3 (17 r2 - r0) / 16 (lines beyond the picture reuse
    // line 2).
    const std::vector<UCHAR> r0 = {10, 100, 10, 200, 20, 100, 20, 200}, r2 = {30, 110, 30, 210, 40, 110, 40, 210};
    std::vector<UCHAR> r1, r3;
    for (int i = 0; i < 8; ++i) {
        r1.push_back(static_cast<UCHAR>((8 * r0[i] + 8 * r2[i]) / 16));
        r3.push_back(static_cast<UCHAR>((17 * r2[i] - r0[i]) / 16));
    }
    EXPECT_EQ(dest.Line(0, 8), r0);
    EXPECT_EQ(dest.Line(1, 8), r1);
    EXPECT_EQ(dest.Line(2, 8), r2);
    EXPECT_EQ(dest.Line(3, 8), r3);
}

TEST(VideoCpuBobBlit, FillsTheFillRectangleFirst) {
    Picture source = Lines({50, 50}), dest(4, 2, 2);
    VideoCpuBltRequest q{source.plane, dest.plane, 1, 0x80108010, {0, 0, 4, 2}, kVideoFieldTop, nullptr};
    ASSERT_EQ(VideoCpuBobBlit(nullptr, &q, nullptr, 0), 0u);
    // The field covers the left two pixels; the rest keeps the fill.
    EXPECT_EQ(dest.Line(1, 8), (std::vector<UCHAR>{50, 50, 50, 50, 0x10, 0x80, 0x10, 0x80}));
}

TEST(VideoSubpictureBlend, MixesByAlpha) {
    // Palette entry 3: Y 200, U 10, V 250.
    VideoSubpicture sp{};
    sp.palette[3] = 200u << 16 | 10u << 8 | 250u;
    const struct {
        UCHAR b0, b1;
        std::vector<UCHAR> want;
    } cases[] = {
        {0x03, 0x03, {100, 50, 100, 60}},   // alpha 0: unchanged
        {0xF3, 0xF3, {200, 10, 200, 250}},  // alpha 15: the palette colour
        // alpha 7: (200·8 + 100·8 + 8) >> 4 = 150, U (80 + 400 + 8) >> 4 =
        // 30, V (2000 + 480 + 8) >> 4 = 155; the second byte's alpha 0
        // leaves Y1.
        {0x73, 0x03, {150, 30, 100, 155}},
    };
    for (const auto& c : cases) {
        Picture d(2, 1, 2);
        const UCHAR m[4] = {100, 50, 100, 60};
        std::memcpy(d.Row(0), m, 4);
        const UCHAR bytes[2] = {c.b0, c.b1};
        sp.data = bytes, sp.pitch = 2, sp.source = {0, 0, 2, 1}, sp.dest = {0, 0, 2, 1};
        VideoSubpictureBlend(d.plane, &sp, 1);
        EXPECT_EQ(d.Line(0, 4), c.want) << int(c.b0);
    }
}

TEST(VideoCpuFieldBlit, SucceedsWhenThePaletteLoads) {
    Picture d = Lines({16, 0, 128, 0});
    VideoSubpicture sp{};
    sp.palette[0] = 0x01123456;  // an active entry
    ULONG words[16] = {};
    VideoCpuBltRequest q{d.plane, d.plane, 0, 0, {}, kVideoFieldTop, words};
    EXPECT_EQ(VideoCpuFieldBlit(nullptr, &q, &sp, 1), 0u);
    EXPECT_EQ(words[0], 0xFF123456u);
    EXPECT_EQ(words[1], 0xFF000000u);
    EXPECT_EQ(Column(d), (std::vector<UCHAR>{16, 72, 128, 135}));
    // Without sub-pictures the load has nothing to do and succeeds too.
    EXPECT_EQ(VideoCpuFieldBlit(nullptr, &q, nullptr, 0), 0u);
    // A plane without data fails.
    VideoCpuBltRequest none{};
    EXPECT_EQ(VideoCpuFieldBlit(nullptr, &none, nullptr, 0), 3u);
}

}  // namespace
