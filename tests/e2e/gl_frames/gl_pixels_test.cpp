// Pixel rectangles on the simulated machine: the driver loaded by the
// OpenGL runtime stand-in, GL called through the entry stubs the runtime
// received, glDrawPixels, glReadPixels, glCopyPixels and glBitmap run by
// the software device into the window's surfaces in video memory, which
// are locked back through the layer and compared. The expected pixels
// follow GL 1.4: window row y is the surface's row height - 1 - y, an
// image's first pixel lands at the raster position, a triangle the chip's
// 3D engine drew reads back as the reference rasterizer draws it (with
// Direct3D's pixel centres, so its vertices move by half a pixel). A failed
// frame is written as PNG.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "OpenGLCore/backend/gl_hw_backend.h"
#include "OpenGLCore/backend/gl_hw_target.h"
#include "OpenGLCore/core/gl_enums.h"
#include "OpenGLCore/icd/icd_host.h"
#include "nivra/chip_ids.h"
#include "tests/e2e/gl_kernel/gl_png.h"
#include "tests/e2e/gl_kernel/gl_session.h"
#include "tests/support/ref_raster.h"
#include "tools/gl_host/gl_icd_exports.h"

namespace nivra_test {
namespace {

constexpr int kWidth = 64, kHeight = 48;
constexpr ref_raster::Tolerance kTolerance = {2, 4};  // the Direct3D frames' tolerance

template <class F>
F Gl(uint32_t slot) {
    return reinterpret_cast<F>(const_cast<void*>(gl32::TableEntry(slot)));
}
// The raster position at window (x, y): the projection maps object
// coordinates to window coordinates one to one.
void RasterPos(int x, int y) { Gl<void(GLAPIENTRY*)(GLint, GLint)>(kSlot_glRasterPos2i)(x, y); }
void DrawPixels(int w, int h, GLenum f, GLenum t, const void* p) {
    Gl<void(GLAPIENTRY*)(GLsizei, GLsizei, GLenum, GLenum, const void*)>(kSlot_glDrawPixels)(w, h, f, t, p);
}
void ReadPixels(int x, int y, int w, int h, GLenum f, GLenum t, void* p) {
    Gl<void(GLAPIENTRY*)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>(kSlot_glReadPixels)(x, y, w, h, f, t,
                                                                                                   p);
}
GLenum Error() { return Gl<GLenum(GLAPIENTRY*)()>(kSlot_glGetError)(); }

// A frame as 0xAARRGGBB words, rows from the top.
using Frame = std::vector<uint32_t>;

void WritePng(const std::string& name, const Frame& f) {
    std::vector<uint8_t> rgb(f.size() * 3);
    for (size_t i = 0; i < f.size(); ++i) {
        rgb[3 * i] = uint8_t(f[i] >> 16);
        rgb[3 * i + 1] = uint8_t(f[i] >> 8);
        rgb[3 * i + 2] = uint8_t(f[i]);
    }
    WriteRgbPng(::testing::TempDir() + "gl_pixels_" + name + ".png", kWidth, kHeight, rgb);
}

class GlPixels : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(session.Open(nivra::kDevBrenixHP, kWidth, kHeight, 1, true));  // 8888, D24S8
        Gl<void(GLAPIENTRY*)(float, float, float, float)>(kSlot_glClearColor)(0, 0, 0, 1);
        Gl<void(GLAPIENTRY*)(GLbitfield)>(kSlot_glClear)(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        Gl<void(GLAPIENTRY*)(GLenum, GLint)>(kSlot_glPixelStorei)(GL_UNPACK_ALIGNMENT, 1);
        Gl<void(GLAPIENTRY*)(GLenum, GLint)>(kSlot_glPixelStorei)(GL_PACK_ALIGNMENT, 1);
        Gl<void(GLAPIENTRY*)(GLenum)>(kSlot_glMatrixMode)(GL_PROJECTION);
        Gl<void(GLAPIENTRY*)()>(kSlot_glLoadIdentity)();
        Gl<void(GLAPIENTRY*)(double, double, double, double, double, double)>(kSlot_glOrtho)(0, kWidth, 0, kHeight, -1,
                                                                                           1);
        Gl<void(GLAPIENTRY*)(GLenum)>(kSlot_glMatrixMode)(GL_MODELVIEW);
        Gl<void(GLAPIENTRY*)()>(kSlot_glLoadIdentity)();
    }
    void TearDown() override {
        session.Close();
    }

    // glFinish, and the chip's engine run until the fence of the work sent
    // has passed (the simulated engine runs when the kernel is waited on),
    // so the CPU reaches the surfaces after the chip.
    static void Settle() {
        Gl<void(GLAPIENTRY*)()>(kSlot_glFinish)();
        if (const uint32_t fence = gl_machine::SubmittedFence()) {
            EXPECT_TRUE(gl_machine::WaitForFence(fence)) << gl_machine::EngineFaults();
        }
    }
    // The back buffer's surface locked through the layer, rows from the top,
    // once the chip has done its work.
    Frame Surface() {
        Settle();
        Frame out(size_t{kWidth} * kHeight);
        GlHwBackEndState* s = __glHwState(__glGetCurrentContext());
        SurfaceObject* back = s ? s->targets.drawable.color[kGlHwBackColor].surface : nullptr;
        void* at = nullptr;
        uint32_t pitch = 0;
        EXPECT_TRUE(back && __glHwLockSurface(s, back, &at, &pitch));
        if (!at) return out;
        for (int row = 0; row < kHeight; ++row)
            std::memcpy(&out[size_t(row) * kWidth], static_cast<uint8_t*>(at) + size_t(row) * pitch, kWidth * 4);
        __glHwUnlockSurface(s, back);
        return out;
    }
    // The whole window through glReadPixels, rows from the top.
    Frame Read() {
        Frame gl(size_t{kWidth} * kHeight), out(gl.size());
        ReadPixels(0, 0, kWidth, kHeight, GL_BGRA, GL_UNSIGNED_BYTE, gl.data());
        for (int y = 0; y < kHeight; ++y)
            std::memcpy(&out[size_t(kHeight - 1 - y) * kWidth], &gl[size_t(y) * kWidth], kWidth * 4);
        return out;
    }
    void ExpectFrame(const std::string& name, const Frame& got, const Frame& want) {
        int wrong = 0;
        for (size_t i = 0; i < got.size(); ++i)
            if (got[i] != want[i] && wrong++ < 5)
                ADD_FAILURE() << name << " at " << i % kWidth << "," << i / kWidth << ": " << std::hex << got[i]
                              << " not " << want[i];
        if (wrong) WritePng(name, got), WritePng(name + "_expected", want);
    }

    GlWindowSession session;
};

TEST_F(GlPixels, DrawnImageLandsInTheWindowSurfaceAndReadsBack) {
    // A 16 x 8 RGBA image of distinct pixels at window (10, 8).
    std::vector<uint8_t> image(16 * 8 * 4);
    for (int j = 0; j < 8; ++j)
        for (int i = 0; i < 16; ++i) {
            uint8_t* p = &image[size_t(j * 16 + i) * 4];
            p[0] = uint8_t(16 * i), p[1] = uint8_t(32 * j), p[2] = uint8_t(255 - 8 * i), p[3] = 255;
        }
    Settle();  // the clear is done before the CPU writes
    RasterPos(10, 8);
    DrawPixels(16, 8, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
    EXPECT_EQ(Error(), 0u);
    Frame want(size_t{kWidth} * kHeight, 0xFF000000u);
    for (int j = 0; j < 8; ++j)
        for (int i = 0; i < 16; ++i) {
            const uint8_t* p = &image[size_t(j * 16 + i) * 4];
            want[size_t(kHeight - 1 - (8 + j)) * kWidth + 10 + i] =
                0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        }
    ExpectFrame("draw_surface", Surface(), want);
    ExpectFrame("draw_read", Read(), want);
    // The image comes back as it went in.
    std::vector<uint8_t> back(image.size());
    ReadPixels(10, 8, 16, 8, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
    EXPECT_EQ(back, image);
    EXPECT_EQ(Error(), 0u);
}

TEST_F(GlPixels, BitmapLandsInTheRasterColour) {
    Settle();
    Gl<void(GLAPIENTRY*)(float, float, float)>(kSlot_glColor3f)(0, 1, 0);
    RasterPos(20, 30);
    const GLubyte bits[] = {0xF0, 0x0F};  // two rows of 8
    Gl<void(GLAPIENTRY*)(GLsizei, GLsizei, GLfloat, GLfloat, GLfloat, GLfloat, const GLubyte*)>(kSlot_glBitmap)(
        8, 2, 0, 0, 0, 0, bits);
    Frame want(size_t{kWidth} * kHeight, 0xFF000000u);
    for (int i = 0; i < 4; ++i) {
        want[size_t(kHeight - 1 - 30) * kWidth + 20 + i] = 0xFF00FF00u;
        want[size_t(kHeight - 1 - 31) * kWidth + 24 + i] = 0xFF00FF00u;
    }
    ExpectFrame("bitmap", Surface(), want);
}

// A smooth-shaded triangle the chip's 3D engine draws, in window
// coordinates.
class GlChipFramePixels : public GlPixels {
protected:
    void SetUp() override {
        GlPixels::SetUp();
        if (HasFatalFailure()) return;
        auto color = Gl<void(GLAPIENTRY*)(float, float, float)>(kSlot_glColor3f);
        auto vertex = Gl<void(GLAPIENTRY*)(float, float, float)>(kSlot_glVertex3f);
        Gl<void(GLAPIENTRY*)(GLenum)>(kSlot_glBegin)(GL_TRIANGLES);
        for (int i = 0; i < 3; ++i) {
            color(kColour[i][0], kColour[i][1], kColour[i][2]);
            vertex(kX[i], kY[i], 0);
        }
        Gl<void(GLAPIENTRY*)()>(kSlot_glEnd)();
    }
    // The reference: GL window (x, y) is Direct3D's screen (x - 0.5,
    // height - y - 0.5), rows from the top.
    static ref_raster::Image ReferenceImage() {
        ref_raster::Image image(kWidth, kHeight, true);
        image.Clear(0xFF000000u, 1.0);
        std::vector<ref_raster::Vertex> list(3);
        for (int i = 0; i < 3; ++i) {
            list[i].x = kX[i] - 0.5;
            list[i].y = kHeight - kY[i] - 0.5;
            list[i].z = 0.5;
            list[i].diffuse = {kColour[i][0], kColour[i][1], kColour[i][2], 1};
        }
        ref_raster::DrawTriangles(&image, ref_raster::State{}, list);
        return image;
    }
    static constexpr float kX[3] = {6, 58, 30}, kY[3] = {5, 9, 43};
    static constexpr float kColour[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
};

TEST_F(GlChipFramePixels, ReadPixelsReturnsWhatTheEngineDrew) {
    const Frame surface = Surface();  // the engine's work has completed: its fence passed
    const Frame read = Read();
    ExpectFrame("chip_read", read, surface);
    const ref_raster::Image reference = ReferenceImage();
    const ref_raster::Comparison c = ref_raster::Compare(reference, read, kTolerance);
    EXPECT_TRUE(c.Within(kTolerance)) << c.report;
    if (!c.Within(kTolerance)) WritePng("chip_read_reference", reference.argb);
    EXPECT_EQ(Error(), 0u);
}

TEST_F(GlChipFramePixels, CopyPixelsOfTheFrameEqualsACopyMadeHere) {
    const Frame before = Surface();
    // Window rectangle (8, 6)-(40, 30) copied to (20, 14): the rectangles
    // overlap, so every source pixel must be read before it is written.
    const int sx = 8, sy = 6, w = 32, h = 24, dx = 20, dy = 14;
    RasterPos(dx, dy);
    Gl<void(GLAPIENTRY*)(GLint, GLint, GLsizei, GLsizei, GLenum)>(kSlot_glCopyPixels)(sx, sy, w, h, GL_COLOR);
    EXPECT_EQ(Error(), 0u);
    Frame want = before;
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            const int tx = dx + i, ty = dy + j;
            if (tx >= kWidth || ty >= kHeight) continue;
            want[size_t(kHeight - 1 - ty) * kWidth + tx] = before[size_t(kHeight - 1 - (sy + j)) * kWidth + sx + i];
        }
    ExpectFrame("chip_copy", Surface(), want);
}

}  // namespace
}  // namespace nivra_test
