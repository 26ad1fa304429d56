// The draws the back end hands to the software rasteriser, on the simulated
// machine: the driver loaded by the OpenGL runtime stand-in, GL called
// through the entry stubs the runtime received, on chip codes 4 to 7 (on
// code 5 the vertices of the draws sent to software are processed on the
// CPU by the vertex program's CPU code). Antialiased triangles and smooth
// points (not on code 5, which draws them itself) are drawn by
// the software device into the window's surface in video memory, between
// triangles the chip's 3D engine draws in the same frame (wide lines stay
// on these chips, which draw them as copies); the surface is locked back
// through the layer.
// The software pixels are worked out here from the rasterization rules (the
// same pixels as the software device's own tests); the chip's triangles are
// compared with the reference rasterizer (Direct3D's pixel centres, so
// their vertices move by half a pixel). A failed frame is written as PNG.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "tests/e2e/gl_frames/gl_frame_fixture.h"
#include "tests/support/ref_raster.h"

namespace nivra_test {
namespace {

using gl_frame::Chip;
using gl_frame::Gl;
using gl_frame::kHeight;
using gl_frame::kWidth;

constexpr ref_raster::Tolerance kTolerance = {2, 4};  // the Direct3D frames' tolerance
constexpr uint32_t kBlack = 0xFF000000u;

void Enable(GLenum cap) { Gl<void(GLAPIENTRY*)(GLenum)>(kSlot_glEnable)(cap); }
void Disable(GLenum cap) { Gl<void(GLAPIENTRY*)(GLenum)>(kSlot_glDisable)(cap); }
void Color(float r, float g, float b) { Gl<void(GLAPIENTRY*)(float, float, float)>(kSlot_glColor3f)(r, g, b); }

struct Point2 {
    float x, y;
};
void Draw(GLenum mode, const std::vector<Point2>& points) {
    Gl<void(GLAPIENTRY*)(GLenum)>(kSlot_glBegin)(mode);
    for (const Point2& p : points) Gl<void(GLAPIENTRY*)(float, float)>(kSlot_glVertex2f)(p.x, p.y);
    Gl<void(GLAPIENTRY*)()>(kSlot_glEnd)();
}

// Frames as 0xAARRGGBB words: by GL window row (row 0 at the bottom) as
// Finish reads them, and rows from the top as the reference draws them.
using Pixels = std::vector<uint32_t>;
size_t At(int x, int y) { return size_t(y) * kWidth + size_t(x); }
size_t FromTop(int x, int y) { return size_t(kHeight - 1 - y) * kWidth + size_t(x); }

void WritePng(const std::string& name, const Pixels& rows_from_bottom) {
    std::vector<uint8_t> rgb(rows_from_bottom.size() * 3);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const uint32_t p = rows_from_bottom[At(x, y)];
            uint8_t* out = &rgb[FromTop(x, y) * 3];
            out[0] = uint8_t(p >> 16), out[1] = uint8_t(p >> 8), out[2] = uint8_t(p);
        }
    WriteRgbPng(::testing::TempDir() + "gl_soft_road_" + name + ".png", kWidth, kHeight, rgb);
}

using Tri = std::array<Point2, 3>;

// Of window pixel (i, j)'s 16 samples (4 x 4 at 1/8, 3/8, 5/8, 7/8 of the
// pixel), those strictly inside the triangle: an antialiased polygon's
// coverage.
int Samples(const Tri& t, int i, int j) {
    int n = 0;
    for (int b = 0; b < 4; ++b)
        for (int a = 0; a < 4; ++a) {
            const double x = i + 0.125 + 0.25 * a, y = j + 0.125 + 0.25 * b;
            int pos = 0, neg = 0;
            for (int k = 0; k < 3; ++k) {
                const Point2& p = t[size_t(k)];
                const Point2& q = t[size_t((k + 1) % 3)];
                const double c = (double(q.x) - p.x) * (y - p.y) - (double(q.y) - p.y) * (x - p.x);
                (c > 0 ? pos : neg)++;
            }
            n += (pos == 0 || neg == 0) ? 1 : 0;
        }
    return n;
}

class GlSoftRoad : public gl_frame::Frame, public ::testing::WithParamInterface<Chip> {
protected:
    GlSoftRoad() { chip = GetParam(); }
};

// A smooth-shaded triangle of the chip, in window coordinates, and its
// reference: GL window (x, y) is Direct3D's screen (x - 0.5, height - y - 0.5).
struct ChipTriangle {
    Tri at;
    float colour[3][3];
    void Draw() const {
        Gl<void(GLAPIENTRY*)(GLenum)>(kSlot_glBegin)(GL_TRIANGLES);
        for (int i = 0; i < 3; ++i) {
            Color(colour[i][0], colour[i][1], colour[i][2]);
            Gl<void(GLAPIENTRY*)(float, float)>(kSlot_glVertex2f)(at[size_t(i)].x, at[size_t(i)].y);
        }
        Gl<void(GLAPIENTRY*)()>(kSlot_glEnd)();
    }
    void Reference(ref_raster::Image* image) const {
        std::vector<ref_raster::Vertex> list(3);
        for (int i = 0; i < 3; ++i) {
            list[size_t(i)].x = at[size_t(i)].x - 0.5;
            list[size_t(i)].y = kHeight - at[size_t(i)].y - 0.5;
            list[size_t(i)].z = 0.5;
            list[size_t(i)].diffuse = {colour[i][0], colour[i][1], colour[i][2], 1};
        }
        ref_raster::DrawTriangles(image, ref_raster::State{}, list);
    }
};

TEST_P(GlSoftRoad, SoftwareDrawsLandBetweenTheChipsTrianglesWithoutOverlap) {
    // The right half holds the chip's two triangles, one drawn before and
    // one after the software draws; the left half the software's.
    const ChipTriangle before{{{{36, 3}, {62, 6}, {48, 22}}}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    const ChipTriangle after{{{{36, 26}, {62, 28}, {50, 45}}}, {{0, 1, 1}, {1, 0, 1}, {1, 1, 0}}};
    const Tri smooth = {{{2.25f, 1.5f}, {29.0f, 9.5f}, {7.5f, 30.5f}}};  // vertices on the 1/8 grid
    before.Draw();

    Color(1, 0, 0);
    Enable(GL_POLYGON_SMOOTH);
    Draw(GL_TRIANGLES, {smooth[0], smooth[1], smooth[2]});
    Disable(GL_POLYGON_SMOOTH);

    // Chip code 5 draws smooth points itself: the point is left out there.
    const bool soft_point = chip.code != 5;
    if (soft_point) {
        Color(0, 0, 1);
        Enable(GL_POINT_SMOOTH);
        Draw(GL_POINTS, {{20, 40}});
        Disable(GL_POINT_SMOOTH);
    }

    after.Draw();
    const Pixels got = Finish();

    // The software's pixels, exact.
    Pixels want(size_t{kWidth} * kHeight, kBlack);
    // Coverage n / 16 of each pixel goes to alpha, 255 n / 16 rounded; the
    // colour is not scaled.
    for (int j = 0; j < 32; ++j)
        for (int i = 0; i < 32; ++i)
            if (const int n = Samples(smooth, i, j))
                want[At(i, j)] = uint32_t(255.0 * n / 16 + 0.5) << 24 | 0xFF0000u;
    // A smooth point of size 1 on a pixel corner: three of each of the four
    // pixels' samples lie within radius 1/2, alpha 255 x 3/16 = 47.8, stored 48.
    for (int y : {39, 40})
        for (int x : {19, 20})
            if (soft_point) want[At(x, y)] = 48u << 24 | 0x0000FFu;
    int wrong = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < 32; ++x)
            if (got[At(x, y)] != want[At(x, y)] && wrong++ < 6)
                ADD_FAILURE() << "software pixel " << x << "," << y << ": " << std::hex << got[At(x, y)] << " not "
                              << want[At(x, y)];

    // The chip's pixels within the reference's tolerance, the software's
    // half of the frame taken as the reference has it (black).
    ref_raster::Image reference(kWidth, kHeight, true);
    reference.Clear(kBlack, 1.0);
    before.Reference(&reference);
    after.Reference(&reference);
    Pixels chip_half(got.size());
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            chip_half[FromTop(x, y)] = x < 32 ? reference.argb[FromTop(x, y)] : got[At(x, y)];
    const ref_raster::Comparison c = ref_raster::Compare(reference, chip_half, kTolerance);
    EXPECT_TRUE(c.Within(kTolerance)) << c.report;
    if (wrong || !c.Within(kTolerance)) {
        WritePng("frame_chip" + std::to_string(chip.code), got);
        WritePng("expected_chip" + std::to_string(chip.code), want);
    }
}

// The software device draws from the vertices the CPU processes: on chip
// codes 4, 6 and 7 those of every draw, on chip code 5 those of the draws
// sent to software, run through the CPU code of its vertex program.
const Chip kChips[] = {{nivra::kDevBrenixHP, 5}, {nivra::kDevMolvarM400, 4}, {nivra::kDevBrenixHD, 6}, {nivra::kDevBrenixHC, 7}};

INSTANTIATE_TEST_SUITE_P(Chips, GlSoftRoad, ::testing::ValuesIn(kChips),
                         [](const ::testing::TestParamInfo<Chip>& info) {
                             return "ChipCode" + std::to_string(info.param.code);
                         });

}  // namespace
}  // namespace nivra_test
