// The first GL frames on the simulated machine: the driver loaded by the
// OpenGL runtime stand-in on a started adapter, GL called through the entry
// stubs the runtime received, the frame rendered by the chip model's 3D
// engine and the back buffer read back after glFinish. Each frame's pixels
// are worked out here from the GL 1.4 rules: window coordinates from the
// orthographic projection and the viewport, barycentric interpolation of
// the vertex colours (a triangle strip's triangles each of their own), the
// depth test and the depth range's window depth, GL_NEAREST texel
// selection with GL_MODULATE, the lighting equation of one directional
// light, and indexed triangles from vertex arrays. Chip code 5 runs the
// vertex program and fetches the vertices itself; chip codes 4, 6 and 7
// transform them on the CPU. Pixels within a pixel of an edge are not
// judged (the rasterisation rules leave their coverage to the sample
// point).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "OpenGLCore/backend/gl_hw_backend.h"
#include "OpenGLCore/backend/gl_hw_target.h"
#include "OpenGLCore/core/gl_enums.h"
#include "OpenGLCore/core/gl_types.h"
#include "nivra/chip_ids.h"
#include "platform/win32/d3dkmt.h"
#include "tests/e2e/gl_kernel/gl_machine.h"
#include "tests/e2e/gl_kernel/gl_png.h"
#include "tests/e2e/gl_kernel/gl_session.h"
#include "tools/gl_host/gl_icd_exports.h"

namespace nivra_test {
namespace {

constexpr int kWidth = 64, kHeight = 48;
constexpr int kTolerance = 3;
// GL texture enumerants the test passes (GL 1.1 values).
constexpr GLenum kTexMinFilter = 0x2801, kTexMagFilter = 0x2800, kNearest = 0x2600, kTexEnv = 0x2300,
                 kTexEnvMode = 0x2200, kModulate = 0x2100;  // of 255: rounding of the interpolated and converted values

struct Chip {
    uint16_t device;
    uint32_t code;
};

template <class F>
F Gl(uint32_t slot) {
    return reinterpret_cast<F>(const_cast<void*>(gl32::TableEntry(slot)));
}

// A pixel the frame must hold (judged), in 0-1 channels.
struct Want {
    bool judged = false;
    float rgb[3] = {0, 0, 0};
};
using Frame = std::vector<Want>;  // by GL window row (row 0 at the bottom)

Want Colour(float r, float g, float b) {
    Want w;
    w.judged = true;
    w.rgb[0] = r, w.rgb[1] = g, w.rgb[2] = b;
    return w;
}

// Signed distances of a pixel centre from the three edges of a
// counter-clockwise triangle (positive inside), and its barycentric weights.
struct Tri {
    float x[3], y[3];
    float Edge(int i, float px, float py) const {
        const int j = (i + 1) % 3;
        const float ex = x[j] - x[i], ey = y[j] - y[i];
        return ((px - x[i]) * ey - (py - y[i]) * ex) / -std::sqrt(ex * ex + ey * ey);
    }
    // Inside by at least a pixel (1), outside by a pixel (-1), else 0.
    int Side(float px, float py) const {
        float m = 1e9f;
        for (int i = 0; i < 3; ++i) m = std::fmin(m, Edge(i, px, py));
        return m >= 1.0f ? 1 : m <= -1.0f ? -1 : 0;
    }
    void Weights(float px, float py, float w[3]) const {
        const float area = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
        for (int i = 0; i < 3; ++i) {
            const int j = (i + 1) % 3, k = (i + 2) % 3;
            w[i] = ((x[k] - x[j]) * (py - y[j]) - (y[k] - y[j]) * (px - x[j])) / area;
        }
    }
};

// A rectangle of window coordinates: inside by a pixel (1), outside by a
// pixel (-1), else 0.
int RectSide(float x0, float y0, float x1, float y1, float px, float py) {
    const float m = std::fmin(std::fmin(px - x0, x1 - px), std::fmin(py - y0, y1 - py));
    return m >= 1.0f ? 1 : m <= -1.0f ? -1 : 0;
}

void WritePng(const std::string& path, const std::vector<uint32_t>& pixels) {
    std::vector<uint8_t> rgb(size_t{kWidth} * kHeight * 3);
    for (size_t i = 0; i < pixels.size(); ++i) {
        rgb[3 * i] = static_cast<uint8_t>(pixels[i] >> 16);
        rgb[3 * i + 1] = static_cast<uint8_t>(pixels[i] >> 8);
        rgb[3 * i + 2] = static_cast<uint8_t>(pixels[i]);
    }
    WriteRgbPng(path, kWidth, kHeight, rgb);
}

class GlFrames : public ::testing::TestWithParam<Chip> {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(session.Open(GetParam().device, kWidth, kHeight, 1, true));  // 32-bit colour, 24-bit depth
        ASSERT_EQ(__glHwGetChipCode(0), GetParam().code);
        // Window coordinates are object coordinates: x 0-64, y 0-48, and
        // z in -1..1 to depth (1 - z) / 2.
        Gl<void(GLAPIENTRY*)(GLenum)>(kSlot_glMatrixMode)(GL_PROJECTION);
        Gl<void(GLAPIENTRY*)()>(kSlot_glLoadIdentity)();
        Gl<void(GLAPIENTRY*)(double, double, double, double, double, double)>(kSlot_glOrtho)(0, kWidth, 0, kHeight,
                                                                                           -1, 1);
        Gl<void(GLAPIENTRY*)(GLenum)>(kSlot_glMatrixMode)(GL_MODELVIEW);
        Gl<void(GLAPIENTRY*)()>(kSlot_glLoadIdentity)();
        Gl<void(GLAPIENTRY*)(float, float, float, float)>(kSlot_glClearColor)(0, 0, 0, 1);
        Gl<void(GLAPIENTRY*)(GLbitfield)>(kSlot_glClear)(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    void TearDown() override {
        session.Close();
    }

    // glFinish, the chip's fence, and the back buffer by GL window row.
    std::vector<uint32_t> Finish() {
        Gl<void(GLAPIENTRY*)()>(kSlot_glFinish)();
        EXPECT_EQ(Gl<GLenum(GLAPIENTRY*)()>(kSlot_glGetError)(), 0u);
        if (const uint32_t fence = gl_machine::SubmittedFence()) {
            EXPECT_TRUE(gl_machine::WaitForFence(fence)) << gl_machine::EngineFaults();
        }
        std::vector<uint32_t> out(size_t{kWidth} * kHeight);
        GlHwBackEndState* s = __glHwState(__glGetCurrentContext());
        if (!s) return out;
        SurfaceObject* back = s->targets.drawable.color[kGlHwBackColor].surface;
        void* at = nullptr;
        uint32_t pitch = 0;
        EXPECT_TRUE(back && __glHwLockSurface(s, back, &at, &pitch));
        if (!at) return out;
        for (int row = 0; row < kHeight; ++row) {
            const int y = kHeight - 1 - row;  // the surface's rows run from the top
            std::memcpy(&out[size_t(y) * kWidth], static_cast<uint8_t*>(at) + size_t(row) * pitch, kWidth * 4);
        }
        __glHwUnlockSurface(s, back);
        return out;
    }

    // The frame against the pixels the GL rules give.
    void Expect(const std::string& name, const std::function<Want(float px, float py)>& rule) {
        const std::vector<uint32_t> got = Finish();
        int wrong = 0, judged = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const Want w = rule(x + 0.5f, y + 0.5f);
                if (!w.judged) continue;
                ++judged;
                const uint32_t p = got[size_t(y) * kWidth + x];
                const int c[3] = {int(p >> 16 & 0xFF), int(p >> 8 & 0xFF), int(p & 0xFF)};
                bool ok = true;
                for (int i = 0; i < 3; ++i) ok = ok && std::abs(c[i] - int(std::lround(w.rgb[i] * 255.0f))) <= kTolerance;
                if (!ok && wrong++ < 5)
                    ADD_FAILURE() << name << " at " << x << "," << y << ": " << std::hex << (p & 0xFFFFFF) << std::dec
                                  << " not " << std::lround(w.rgb[0] * 255) << "," << std::lround(w.rgb[1] * 255) << ","
                                  << std::lround(w.rgb[2] * 255);
            }
        EXPECT_GT(judged, 0);
        EXPECT_EQ(gl_machine::EngineFaults(), "");
        if (wrong) {
            ADD_FAILURE() << "the 3D engine ran " << gl_machine::Engine3dCounts();
            WritePng(::testing::TempDir() + "gl_frame_" + name + "_chip" + std::to_string(GetParam().code) + ".png", got);
        }
    }

    GlWindowSession session;
};

using Vertex3 = void(GLAPIENTRY*)(float, float, float);
using Color3 = void(GLAPIENTRY*)(float, float, float);

TEST_P(GlFrames, SmoothShadedTriangleInterpolatesItsVertexColours) {
    auto begin = Gl<void(GLAPIENTRY*)(GLenum)>(kSlot_glBegin);
    auto end = Gl<void(GLAPIENTRY*)()>(kSlot_glEnd);
    auto color = Gl<Color3>(kSlot_glColor3f);
    auto vertex = Gl<Vertex3>(kSlot_glVertex3f);
    const Tri t{{6, 58, 30}, {5, 9, 43}};
    const float c[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    begin(GL_TRIANGLES);
    for (int i = 0; i < 3; ++i) {
        color(c[i][0], c[i][1], c[i][2]);
        vertex(t.x[i], t.y[i], 0);
    }
    end();
    Expect("smooth", [&](float px, float py) {
        const int side = t.Side(px, py);
        if (side < 0) return Colour(0, 0, 0);
        if (side == 0) return Want{};
        float w[3];
        t.Weights(px, py, w);
        return Colour(w[0], w[1], w[2]);
    });
}

TEST_P(GlFrames, ATriangleStripInterpolatesEachOfItsTriangles) {
    // Six vertices of a band: GL's strip draws triangle i of (i, i+1, i+2)
    // for even i and (i+1, i, i+2) for odd i, each interpolating its own
    // three vertices' colours.
    auto begin = Gl<void(GLAPIENTRY*)(GLenum)>(kSlot_glBegin);
    auto end = Gl<void(GLAPIENTRY*)()>(kSlot_glEnd);
    auto color = Gl<Color3>(kSlot_glColor3f);
    auto vertex = Gl<Vertex3>(kSlot_glVertex3f);
    const float x[6] = {4, 4, 30, 30, 60, 60}, y[6] = {8, 40, 8, 40, 8, 40};
    const float c[6][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    begin(GL_TRIANGLE_STRIP);
    for (int i = 0; i < 6; ++i) {
        color(c[i][0], c[i][1], c[i][2]);
        vertex(x[i], y[i], 0);
    }
    end();
    struct Piece {
        Tri t;
        int v[3];
    };
    std::vector<Piece> pieces;
    for (int i = 0; i < 4; ++i) {
        int v[3] = {i % 2 ? i + 1 : i, i % 2 ? i : i + 1, i + 2};
        // Counter-clockwise for the edge test, the colours following.
        if ((x[v[1]] - x[v[0]]) * (y[v[2]] - y[v[0]]) - (x[v[2]] - x[v[0]]) * (y[v[1]] - y[v[0]]) < 0) std::swap(v[1], v[2]);
        pieces.push_back({Tri{{x[v[0]], x[v[1]], x[v[2]]}, {y[v[0]], y[v[1]], y[v[2]]}}, {v[0], v[1], v[2]}});
    }
    Expect("strip", [&](float px, float py) {
        for (const Piece& p : pieces) {
            const int side = p.t.Side(px, py);
            if (side == 0) return Want{};
            if (side < 0) continue;
            float w[3], rgb[3] = {0, 0, 0};
            p.t.Weights(px, py, w);
            for (int i = 0; i < 3; ++i)
                for (int k = 0; k < 3; ++k) rgb[k] += w[i] * c[p.v[i]][k];
            return Colour(rgb[0], rgb[1], rgb[2]);
        }
        return Colour(0, 0, 0);
    });
}

TEST_P(GlFrames, DepthTestKeepsTheNearerOfTwoOverlappingQuads) {
    auto begin = Gl<void(GLAPIENTRY*)(GLenum)>(kSlot_glBegin);
    auto end = Gl<void(GLAPIENTRY*)()>(kSlot_glEnd);
    auto color = Gl<Color3>(kSlot_glColor3f);
    auto vertex = Gl<Vertex3>(kSlot_glVertex3f);
    Gl<void(GLAPIENTRY*)(GLenum)>(kSlot_glEnable)(GL_DEPTH_TEST);
    Gl<void(GLAPIENTRY*)(GLenum)>(kSlot_glDepthFunc)(GL_LESS);
    auto quad = [&](float x0, float y0, float x1, float y1, float z) {
        vertex(x0, y0, z), vertex(x1, y0, z), vertex(x1, y1, z), vertex(x0, y1, z);
    };
    // The green quad is nearer (object z 0.5, depth 0.25) and drawn first;
    // the red one behind it (z -0.5, depth 0.75) shows only around it.
    begin(GL_QUADS);
    color(0, 1, 0);
    quad(24, 16, 56, 40, 0.5f);
    color(1, 0, 0);
    quad(8, 6, 40, 30, -0.5f);
    end();
    Expect("depth", [&](float px, float py) {
        const int green = RectSide(24, 16, 56, 40, px, py), red = RectSide(8, 6, 40, 30, px, py);
        if (green == 0 || red == 0) return Want{};
        if (green > 0) return Colour(0, 1, 0);
        if (red > 0) return Colour(1, 0, 0);
        return Colour(0, 0, 0);
    });
}

TEST_P(GlFrames, WindowDepthIsTheDepthRangeMapOfTheNormalisedDepth) {
    // GL's window depth is n + (f - n) (z_ndc + 1) / 2: with the ortho
    // projection z_ndc is minus the object z. Against a cleared depth of
    // 0.6 with GL_LESS, a quad at z 0.5 (depth 0.25) is drawn, one at z
    // -0.5 (depth 0.75) is not, and the same quad under glDepthRange(0,
    // 0.5) (depth 0.375) is.
    auto begin = Gl<void(GLAPIENTRY*)(GLenum)>(kSlot_glBegin);
    auto end = Gl<void(GLAPIENTRY*)()>(kSlot_glEnd);
    auto color = Gl<Color3>(kSlot_glColor3f);
    auto vertex = Gl<Vertex3>(kSlot_glVertex3f);
    Gl<void(GLAPIENTRY*)(double)>(kSlot_glClearDepth)(0.6);
    Gl<void(GLAPIENTRY*)(GLbitfield)>(kSlot_glClear)(GL_DEPTH_BUFFER_BIT);
    Gl<void(GLAPIENTRY*)(GLenum)>(kSlot_glEnable)(GL_DEPTH_TEST);
    Gl<void(GLAPIENTRY*)(GLenum)>(kSlot_glDepthFunc)(GL_LESS);
    auto quad = [&](float x0, float x1, float z) {
        begin(GL_QUADS);
        vertex(x0, 8, z), vertex(x1, 8, z), vertex(x1, 40, z), vertex(x0, 40, z);
        end();
    };
    color(1, 0, 0);
    quad(4, 20, 0.5f);
    color(0, 1, 0);
    quad(24, 40, -0.5f);
    Gl<void(GLAPIENTRY*)(double, double)>(kSlot_glDepthRange)(0.0, 0.5);
    color(0, 0, 1);
    quad(44, 60, -0.5f);
    Expect("depth_range", [&](float px, float py) {
        const int left = RectSide(4, 8, 20, 40, px, py), middle = RectSide(24, 8, 40, 40, px, py),
                  right = RectSide(44, 8, 60, 40, px, py);
        if (left == 0 || middle == 0 || right == 0) return Want{};
        if (left > 0) return Colour(1, 0, 0);
        if (right > 0) return Colour(0, 0, 1);
        return Colour(0, 0, 0);  // the middle quad fails the depth test
    });
}

TEST_P(GlFrames, ElementsOfArraysDrawTheirIndexedTriangles) {
    // A rectangle of two indexed triangles (0 1 2) and (2 1 3) over four
    // corners of their own colours (unsigned bytes, normalised): from
    // arrays in the application's memory with 16-bit indices, then from a
    // buffer object with 32-bit indices, given by the application and then
    // in an element buffer. Each
    // triangle interpolates its vertices' colours.
    constexpr GLenum kArrayBuffer = 0x8892, kElementBuffer = 0x8893, kStaticDraw = 0x88E4;
    struct Vertex {
        float x, y, z;
        uint8_t rgba[4];
    };
    const Vertex v[4] = {{8, 6, 0, {255, 0, 0, 255}},
                         {56, 6, 0, {0, 255, 0, 255}},
                         {8, 42, 0, {0, 0, 255, 255}},
                         {56, 42, 0, {255, 255, 255, 255}}};
    const uint16_t short_indices[6] = {0, 1, 2, 2, 1, 3};
    const uint32_t int_indices[6] = {0, 1, 2, 2, 1, 3};
    auto enable = Gl<void(GLAPIENTRY*)(GLenum)>(kSlot_glEnableClientState);
    auto vertex_pointer = Gl<void(GLAPIENTRY*)(GLint, GLenum, GLsizei, const void*)>(kSlot_glVertexPointer);
    auto color_pointer = Gl<void(GLAPIENTRY*)(GLint, GLenum, GLsizei, const void*)>(kSlot_glColorPointer);
    auto draw = Gl<void(GLAPIENTRY*)(GLenum, GLsizei, GLenum, const void*)>(kSlot_glDrawElements);
    // The buffer entries are past the runtime's table: the driver hands them out by name.
    auto bind = reinterpret_cast<void(GLAPIENTRY*)(GLenum, GLuint)>(session.runtime->GetProcAddress("glBindBuffer"));
    auto data = reinterpret_cast<void(GLAPIENTRY*)(GLenum, intptr_t, const void*, GLenum)>(
        session.runtime->GetProcAddress("glBufferData"));
    auto gen = reinterpret_cast<void(GLAPIENTRY*)(GLsizei, GLuint*)>(session.runtime->GetProcAddress("glGenBuffers"));
    ASSERT_TRUE(bind && data && gen);
    enable(GL_VERTEX_ARRAY);
    enable(GL_COLOR_ARRAY);
    const Tri a{{v[0].x, v[1].x, v[2].x}, {v[0].y, v[1].y, v[2].y}};
    const Tri b{{v[2].x, v[1].x, v[3].x}, {v[2].y, v[1].y, v[3].y}};
    auto rule = [&](float px, float py) {
        const int in_a = a.Side(px, py), in_b = b.Side(px, py);
        if (in_a == 0 || in_b == 0) return Want{};
        if (in_a < 0 && in_b < 0) return Colour(0, 0, 0);
        const Tri& t = in_a > 0 ? a : b;
        const int corner[2][3] = {{0, 1, 2}, {2, 1, 3}};
        float w[3], c[3] = {0, 0, 0};
        t.Weights(px, py, w);
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 3; ++k) c[k] += w[i] * v[corner[in_a > 0 ? 0 : 1][i]].rgba[k] / 255.0f;
        return Colour(c[0], c[1], c[2]);
    };

    vertex_pointer(3, GL_FLOAT, sizeof(Vertex), &v[0].x);
    color_pointer(4, GL_UNSIGNED_BYTE, sizeof(Vertex), v[0].rgba);
    draw(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, short_indices);
    Expect("elements_client", rule);

    Gl<void(GLAPIENTRY*)(GLbitfield)>(kSlot_glClear)(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    GLuint name = 0;
    gen(1, &name);
    bind(kArrayBuffer, name);
    data(kArrayBuffer, sizeof v, v, kStaticDraw);
    vertex_pointer(3, GL_FLOAT, sizeof(Vertex), nullptr);
    color_pointer(4, GL_UNSIGNED_BYTE, sizeof(Vertex), reinterpret_cast<const void*>(offsetof(Vertex, rgba)));
    draw(GL_TRIANGLES, 6, GL_UNSIGNED_INT, int_indices);
    Expect("elements_buffer", rule);

    // The same indices from an element buffer.
    Gl<void(GLAPIENTRY*)(GLbitfield)>(kSlot_glClear)(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    GLuint elements = 0;
    gen(1, &elements);
    bind(kElementBuffer, elements);
    data(kElementBuffer, sizeof int_indices, int_indices, kStaticDraw);
    draw(GL_TRIANGLES, 6, GL_UNSIGNED_INT, nullptr);
    Expect("elements_element_buffer", rule);
}

TEST_P(GlFrames, ATriangleCrossingTheNearPlaneIsClippedThere) {
    // Object z is minus z_ndc here: the near plane is z = 1. The triangle's
    // third vertex lies at z 3, so along each edge towards it the triangle
    // ends where z reaches 1, a third of the way: what is drawn is the
    // quadrilateral cut at that line. With w 1 everywhere the colours of the
    // part drawn are the whole triangle's barycentric mix.
    auto begin = Gl<void(GLAPIENTRY*)(GLenum)>(kSlot_glBegin);
    auto end = Gl<void(GLAPIENTRY*)()>(kSlot_glEnd);
    auto color = Gl<Color3>(kSlot_glColor3f);
    auto vertex = Gl<Vertex3>(kSlot_glVertex3f);
    const float x[3] = {4, 60, 32}, y[3] = {6, 6, 42}, z[3] = {0, 0, 3};
    const float c[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    begin(GL_TRIANGLES);
    for (int i = 0; i < 3; ++i) {
        color(c[i][0], c[i][1], c[i][2]);
        vertex(x[i], y[i], z[i]);
    }
    end();
    const Tri t{{x[0], x[1], x[2]}, {y[0], y[1], y[2]}};
    const float cut = y[0] + (y[2] - y[0]) / 3.0f;  // z = 1 on this line
    Expect("near_clip", [&](float px, float py) {
        const int side = t.Side(px, py);
        if (side == 0 || std::fabs(py - cut) < 1.0f) return Want{};
        if (side < 0 || py > cut) return Colour(0, 0, 0);
        float w[3];
        t.Weights(px, py, w);
        return Colour(w[0], w[1], w[2]);
    });
}

TEST_P(GlFrames, NearestTexelsModulateTheQuadColour) {
    // A 4 x 4 texture of distinct texels, row 0 at t = 0.
    uint8_t texels[4][4][4];
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
            texels[j][i][0] = static_cast<uint8_t>(60 + 60 * i);
            texels[j][i][1] = static_cast<uint8_t>(240 - 60 * j);
            texels[j][i][2] = static_cast<uint8_t>((i + j) % 2 ? 200 : 40);
            texels[j][i][3] = 255;
        }
    GLuint name = 0;
    Gl<void(GLAPIENTRY*)(GLsizei, GLuint*)>(kSlot_glGenTextures)(1, &name);
    Gl<void(GLAPIENTRY*)(GLenum, GLuint)>(kSlot_glBindTexture)(GL_TEXTURE_2D, name);
    auto parameter = Gl<void(GLAPIENTRY*)(GLenum, GLenum, GLint)>(kSlot_glTexParameteri);
    parameter(GL_TEXTURE_2D, kTexMinFilter, kNearest);
    parameter(GL_TEXTURE_2D, kTexMagFilter, kNearest);
    Gl<void(GLAPIENTRY*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>(
        kSlot_glTexImage2D)(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    Gl<void(GLAPIENTRY*)(GLenum, GLenum, GLint)>(kSlot_glTexEnvi)(kTexEnv, kTexEnvMode, kModulate);
    Gl<void(GLAPIENTRY*)(GLenum)>(kSlot_glEnable)(GL_TEXTURE_2D);
    auto begin = Gl<void(GLAPIENTRY*)(GLenum)>(kSlot_glBegin);
    auto end = Gl<void(GLAPIENTRY*)()>(kSlot_glEnd);
    auto tex = Gl<void(GLAPIENTRY*)(float, float)>(kSlot_glTexCoord2f);
    auto vertex = Gl<Vertex3>(kSlot_glVertex3f);
    const float x0 = 16, y0 = 8, x1 = 48, y1 = 40, col[3] = {1.0f, 0.5f, 0.75f};
    Gl<Color3>(kSlot_glColor3f)(col[0], col[1], col[2]);
    begin(GL_QUADS);
    tex(0, 0), vertex(x0, y0, 0);
    tex(1, 0), vertex(x1, y0, 0);
    tex(1, 1), vertex(x1, y1, 0);
    tex(0, 1), vertex(x0, y1, 0);
    end();
    Expect("texture", [&](float px, float py) {
        const int side = RectSide(x0, y0, x1, y1, px, py);
        if (side < 0) return Colour(0, 0, 0);
        if (side == 0) return Want{};
        // GL_NEAREST: the texel floor(u w), floor(v h) of the interpolated
        // coordinates; GL_MODULATE: texel times fragment colour.
        const int i = static_cast<int>((px - x0) / (x1 - x0) * 4), j = static_cast<int>((py - y0) / (y1 - y0) * 4);
        const uint8_t* t = texels[j][i];
        return Colour(t[0] / 255.0f * col[0], t[1] / 255.0f * col[1], t[2] / 255.0f * col[2]);
    });
}

TEST_P(GlFrames, LitTriangleTakesTheLightingEquation) {
    // One directional light (GL_LIGHT0: white diffuse from +z), a diffuse
    // material and a tilted normal; GL's defaults give the ambient terms.
    const float diffuse[4] = {0.8f, 0.4f, 0.2f, 1.0f};
    Gl<void(GLAPIENTRY*)(GLenum, GLenum, const float*)>(kSlot_glMaterialfv)(GL_FRONT, GL_DIFFUSE, diffuse);
    Gl<void(GLAPIENTRY*)(GLenum)>(kSlot_glEnable)(GL_LIGHTING);
    Gl<void(GLAPIENTRY*)(GLenum)>(kSlot_glEnable)(GL_LIGHT0);
    auto begin = Gl<void(GLAPIENTRY*)(GLenum)>(kSlot_glBegin);
    auto end = Gl<void(GLAPIENTRY*)()>(kSlot_glEnd);
    auto vertex = Gl<Vertex3>(kSlot_glVertex3f);
    const float n[3] = {0.0f, 0.6f, 0.8f};
    const Tri t{{8, 56, 20}, {6, 12, 42}};
    Gl<void(GLAPIENTRY*)(float, float, float)>(kSlot_glNormal3f)(n[0], n[1], n[2]);
    begin(GL_TRIANGLES);
    for (int i = 0; i < 3; ++i) vertex(t.x[i], t.y[i], 0);
    end();
    // emission + ambient_model x ambient_material + ambient_light x
    // ambient_material + max(N.L, 0) diffuse_light x diffuse_material; the
    // material's specular is black.
    const float ndotl = n[2];  // the light's direction is (0, 0, 1)
    float lit[3];
    for (int i = 0; i < 3; ++i) lit[i] = std::fmin(1.0f, 0.2f * 0.2f + 0.0f * 0.2f + ndotl * 1.0f * diffuse[i]);
    Expect("lit", [&](float px, float py) {
        const int side = t.Side(px, py);
        if (side < 0) return Colour(0, 0, 0);
        if (side == 0) return Want{};
        return Colour(lit[0], lit[1], lit[2]);
    });
}

// Two-sided lighting: a polygon's facing comes from its window winding
// under GL_FRONT_FACE; a back-facing one takes the back material with its
// normal negated, a front-facing one the front material. GL_LIGHT0 shines
// from +z (direction (0, 0, 1)) with a grey ambient term, so a face whose
// normal points away from the light keeps its ambient term alone.
// The chips that transform vertices on the CPU choose the colour set per
// triangle as they copy the vertices into the command stream.
class GlCpuVertexFrames : public GlFrames {};

TEST_P(GlCpuVertexFrames, TwoSidedLightingLightsBackFacesWithTheBackMaterial) {
    auto materialv = Gl<void(GLAPIENTRY*)(GLenum, GLenum, const float*)>(kSlot_glMaterialfv);
    auto enable = Gl<void(GLAPIENTRY*)(GLenum)>(kSlot_glEnable);
    auto begin = Gl<void(GLAPIENTRY*)(GLenum)>(kSlot_glBegin);
    auto end = Gl<void(GLAPIENTRY*)()>(kSlot_glEnd);
    auto vertex = Gl<Vertex3>(kSlot_glVertex3f);
    auto normal = Gl<void(GLAPIENTRY*)(float, float, float)>(kSlot_glNormal3f);
    struct Material {
        float ambient[4], diffuse[4];
    };
    const Material front{{0.2f, 0.2f, 0.2f, 1}, {0.8f, 0, 0, 1}};
    const Material back{{0, 0.6f, 0, 1}, {0, 0.5f, 0, 1}};
    materialv(GL_FRONT, GL_AMBIENT, front.ambient);
    materialv(GL_FRONT, GL_DIFFUSE, front.diffuse);
    materialv(GL_BACK, GL_AMBIENT, back.ambient);
    materialv(GL_BACK, GL_DIFFUSE, back.diffuse);
    const float light_ambient[4] = {0.5f, 0.5f, 0.5f, 1};
    Gl<void(GLAPIENTRY*)(GLenum, GLenum, const float*)>(kSlot_glLightfv)(GL_LIGHT0, GL_AMBIENT, light_ambient);
    enable(GL_LIGHTING);
    enable(GL_LIGHT0);
    // emission (black) + model ambient (0.2) x ambient + light ambient x
    // ambient + max(N.L, 0) x light diffuse (white) x diffuse, clamped;
    // the materials' specular is black. N.L is the normal's z.
    auto lit = [&](const Material& m, float nz, float out[3]) {
        for (int i = 0; i < 3; ++i)
            out[i] = std::fmin(1.0f, (0.2f + light_ambient[i]) * m.ambient[i] + std::fmax(nz, 0.0f) * m.diffuse[i]);
    };
    // A is wound counter-clockwise in the window, B and C clockwise; A and
    // B have a normal towards the viewer (and the light), C away from it.
    const Tri tris[3] = {{{4, 28, 4}, {4, 4, 28}}, {{36, 36, 60}, {4, 28, 4}}, {{20, 20, 44}, {30, 46, 30}}};
    const float nz[3] = {1, 1, -1};
    const bool ccw[3] = {true, false, false};
    // The triangles counter-clockwise, as Tri::Side reads them.
    Tri area[3];
    for (int k = 0; k < 3; ++k) {
        area[k] = tris[k];
        if (!ccw[k]) std::swap(area[k].x[1], area[k].x[2]), std::swap(area[k].y[1], area[k].y[2]);
    }
    struct Case {
        const char* name;
        GLint two_side;
        GLenum front_face;
    } cases[] = {
        {"two_sided_ccw", 1, GL_CCW},
        {"two_sided_cw", 1, GL_CW},
        {"one_sided", 0, GL_CCW},
    };
    for (const Case& c : cases) {
        Gl<void(GLAPIENTRY*)(GLbitfield)>(kSlot_glClear)(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        Gl<void(GLAPIENTRY*)(GLenum, GLint)>(kSlot_glLightModeli)(GL_LIGHT_MODEL_TWO_SIDE, c.two_side);
        Gl<void(GLAPIENTRY*)(GLenum)>(kSlot_glFrontFace)(c.front_face);
        float want[3][3];
        for (int k = 0; k < 3; ++k) {
            const bool facing = ccw[k] == (c.front_face == GL_CCW);
            if (c.two_side && !facing) lit(back, -nz[k], want[k]);
            else lit(front, nz[k], want[k]);
        }
        begin(GL_TRIANGLES);
        for (int k = 0; k < 3; ++k) {
            normal(0, 0, nz[k]);
            for (int i = 0; i < 3; ++i) vertex(tris[k].x[i], tris[k].y[i], 0);
        }
        end();
        Expect(c.name, [&](float px, float py) {
            bool edge = false;
            for (int k = 0; k < 3; ++k) {
                const int side = area[k].Side(px, py);
                if (side > 0) return Colour(want[k][0], want[k][1], want[k][2]);
                edge = edge || side == 0;
            }
            return edge ? Want{} : Colour(0, 0, 0);
        });
    }
}

// Two-sided lighting over the other ways a draw reaches the chip: a strip
// (its odd triangles reversed, the strip's facing one), a quad, a triangle
// cut by the near plane in the clip stage, a smooth quad (which the
// software rasteriser draws from the processed vertices), and a textured
// line, which is no polygon: it takes the front colours, and its texture
// coordinate (s 0.75: the white texel of a black-and-white texture) is
// read after them. GL_LIGHT0 (white, direction (0, 0, 1)), the
// normal towards it, front diffuse red and back diffuse green: a front
// face is lit (0.04 + 0.8, 0.04, 0.04), a back face keeps its ambient term
// (0, 0.12, 0) (model ambient 0.2 x back ambient 0.6).
TEST_P(GlCpuVertexFrames, TwoSidedLightingChoosesPerPrimitiveOnEveryRoute) {
    auto materialv = Gl<void(GLAPIENTRY*)(GLenum, GLenum, const float*)>(kSlot_glMaterialfv);
    auto begin = Gl<void(GLAPIENTRY*)(GLenum)>(kSlot_glBegin);
    auto end = Gl<void(GLAPIENTRY*)()>(kSlot_glEnd);
    auto vertex = Gl<Vertex3>(kSlot_glVertex3f);
    const float front_diffuse[4] = {0.8f, 0, 0, 1}, back_ambient[4] = {0, 0.6f, 0, 1}, back_diffuse[4] = {0, 1, 0, 1};
    materialv(GL_FRONT, GL_DIFFUSE, front_diffuse);
    materialv(GL_BACK, GL_AMBIENT, back_ambient);
    materialv(GL_BACK, GL_DIFFUSE, back_diffuse);
    Gl<void(GLAPIENTRY*)(GLenum)>(kSlot_glEnable)(GL_LIGHTING);
    Gl<void(GLAPIENTRY*)(GLenum)>(kSlot_glEnable)(GL_LIGHT0);
    Gl<void(GLAPIENTRY*)(GLenum, GLint)>(kSlot_glLightModeli)(GL_LIGHT_MODEL_TWO_SIDE, 1);
    Gl<void(GLAPIENTRY*)(float, float, float)>(kSlot_glNormal3f)(0, 0, 1);
    const Want front = Colour(0.2f * 0.2f + 0.8f, 0.2f * 0.2f, 0.2f * 0.2f), back = Colour(0, 0.2f * 0.6f, 0);
    // Window rectangle 8..56 x 8..40, wound clockwise (a back face).
    auto in_rect = [](float px, float py) { return RectSide(8, 8, 56, 40, px, py); };
    auto rect_rule = [&](float px, float py) {
        const int side = in_rect(px, py);
        return side > 0 ? back : side < 0 ? Colour(0, 0, 0) : Want{};
    };
    // Clockwise, its third vertex behind the near plane (z 3 is depth
    // (1 - 3) / 2 < 0): the part nearer than a third of the way to it is drawn.
    const Tri cut{{8, 56, 8}, {8, 8, 40}};  // counter-clockwise, as Tri::Side reads it
    struct Case {
        const char* name;
        GLenum mode;
        std::vector<std::array<float, 3>> vertices;
        std::function<Want(float, float)> rule;
        bool smooth = false, textured = false;
    } cases[] = {
        {"strip", GL_TRIANGLE_STRIP, {{8, 8, 0}, {8, 40, 0}, {56, 8, 0}, {56, 40, 0}}, rect_rule},
        {"quad", GL_QUADS, {{8, 8, 0}, {8, 40, 0}, {56, 40, 0}, {56, 8, 0}}, rect_rule},
        {"smooth_quad", GL_QUADS, {{8, 8, 0}, {8, 40, 0}, {56, 40, 0}, {56, 8, 0}}, rect_rule, true},
        {"clipped",
         GL_TRIANGLES,
         {{8, 8, 0}, {8, 40, 3}, {56, 8, 0}},
         [&](float px, float py) {
             const int side = cut.Side(px, py);
             if (side < 0) return Colour(0, 0, 0);
             if (side == 0) return Want{};
             float w[3];
             cut.Weights(px, py, w);  // w[2] is the weight of the vertex at z 3
             return w[2] < 1.0f / 3 - 0.05f ? back : w[2] > 1.0f / 3 + 0.05f ? Colour(0, 0, 0) : Want{};
         }},
        {"textured_line",
         GL_LINES,
         {{4, 24.5f, 0}, {60, 24.5f, 0}},
         [&](float px, float py) {
             if (std::fabs(py - 24.5f) > 2) return Colour(0, 0, 0);
             return py == 24.5f && px > 8 && px < 56 ? front : Want{};
         },
         false,
         true},
    };
    const uint8_t black_white[2 * 4] = {0, 0, 0, 255, 255, 255, 255, 255};
    GLuint name = 0;
    Gl<void(GLAPIENTRY*)(GLsizei, GLuint*)>(kSlot_glGenTextures)(1, &name);
    Gl<void(GLAPIENTRY*)(GLenum, GLuint)>(kSlot_glBindTexture)(GL_TEXTURE_2D, name);
    Gl<void(GLAPIENTRY*)(GLenum, GLenum, GLint)>(kSlot_glTexParameteri)(GL_TEXTURE_2D, 0x2800, GL_NEAREST);  // mag
    Gl<void(GLAPIENTRY*)(GLenum, GLenum, GLint)>(kSlot_glTexParameteri)(GL_TEXTURE_2D, 0x2801, GL_NEAREST);  // min
    Gl<void(GLAPIENTRY*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>(
        kSlot_glTexImage2D)(GL_TEXTURE_2D, 0, GL_RGBA, 2, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, black_white);
    Gl<void(GLAPIENTRY*)(float, float)>(kSlot_glTexCoord2f)(0.75f, 0.5f);
    for (const Case& c : cases) {
        Gl<void(GLAPIENTRY*)(GLbitfield)>(kSlot_glClear)(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        Gl<void(GLAPIENTRY*)(GLenum)>(c.smooth ? kSlot_glEnable : kSlot_glDisable)(GL_POLYGON_SMOOTH);
        Gl<void(GLAPIENTRY*)(GLenum)>(c.textured ? kSlot_glEnable : kSlot_glDisable)(GL_TEXTURE_2D);
        begin(c.mode);
        for (const auto& v : c.vertices) vertex(v[0], v[1], v[2]);
        end();
        Expect(c.name, c.rule);
    }
}

// Chip code 5 runs the vertex program on the chip; the others transform
// the vertices on the CPU and copy them into the command stream.
const Chip kChips[] = {
    {nivra::kDevMolvarM400, 4},
    {nivra::kDevBrenixHP, 5},
    {nivra::kDevBrenixHD, 6},
    {nivra::kDevBrenixHC, 7},
};

std::string ChipName(const ::testing::TestParamInfo<Chip>& info) { return "ChipCode" + std::to_string(info.param.code); }

INSTANTIATE_TEST_SUITE_P(Chips, GlFrames, ::testing::ValuesIn(kChips), ChipName);
INSTANTIATE_TEST_SUITE_P(Chips, GlCpuVertexFrames,
                         ::testing::Values(kChips[0], kChips[2], kChips[3]), ChipName);

}  // namespace
}  // namespace nivra_test
