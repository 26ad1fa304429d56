// Display lists on the simulated machine: a scene of 100 small lists (a
// flat-coloured quad each, compiled from a vertex-array draw) called twice
// through the OpenGL runtime stand-in's entry stubs, against the same
// quads drawn in immediate mode. Every frame is rendered by the chip
// model's 3D engine and read back; its pixels are the colours the GL rules
// give (each quad covers the pixel centres inside its integer corners) and
// match the reference rasterizer's image of the same triangles within the
// frame tests' tolerance. The command stream of each frame is decoded: the
// lists' frames set up as many triangles as the immediate one, in no more
// draw packets (the first call joins the 100 runs into one deferred draw,
// the second draws the copy the list vertex cache kept, no vertex copied),
// where the same lists called from inside a list take a packet each. Chip
// code 5 only: the CPU vertex-path codes draw nothing yet (the gaps of the
// first GL frames).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "OpenGLCore/backend/gl_hw_backend.h"
#include "OpenGLCore/backend/gl_hw_target.h"
#include "OpenGLCore/core/gl_enums.h"
#include "OpenGLCore/core/gl_types.h"
#include "OpenGLCore/icd/icd_host.h"
#include "OpenGLCore/lists/list_vcache.h"
#include "nivra/chip_ids.h"
#include "platform/base/graphics_kernel.h"
#include "platform/win32/d3dkmt.h"
#include "tests/e2e/gl_frames/gl_forwarding_kernel.h"
#include "tests/e2e/gl_kernel/gl_machine.h"
#include "tests/e2e/gl_kernel/gl_session.h"
#include "tests/support/ref_raster.h"
#include "tools/decoder/draw_packets.h"
#include "tools/gl_host/gl_icd_exports.h"

namespace nivra_test {
namespace {

constexpr int kWidth = 160, kHeight = 120, kColumns = 10, kRows = 10;
constexpr ref_raster::Tolerance kTolerance = {2, 4};

// The command buffers the driver hands the graphics kernel, recorded on the way.
class RecordingKernel : public ForwardingKernel {
public:
    using ForwardingKernel::ForwardingKernel;
    HRESULT Render(const void* command, ULONG length, const void* allocations, ULONG allocation_count,
                   const void* patches, ULONG patch_count, ULONG* fence) override {
        const auto* w = static_cast<const uint32_t*>(command);
        words.insert(words.end(), w, w + length / 4);
        return k_->Render(command, length, allocations, allocation_count, patches, patch_count, fence);
    }
    std::vector<uint32_t> words;
};

template <class F>
F Gl(uint32_t slot) {
    return reinterpret_cast<F>(const_cast<void*>(gl32::TableEntry(slot)));
}

// Quad k of the grid: integer corners, a colour of its own.
struct Quad {
    float x0, y0, x1, y1;
    uint8_t rgba[4];
};
std::vector<Quad> Scene() {
    std::vector<Quad> q;
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kColumns; ++c)
            q.push_back({16.0f * c + 2, 12.0f * r + 2, 16.0f * c + 14, 12.0f * r + 10,
                         {uint8_t(20 + 25 * c), uint8_t(20 + 25 * r), uint8_t(c + r < 9 ? 200 : 90), 255}});
    return q;
}

// The triangles of the frame, three vertices each: two per quad, counter-clockwise.
struct Arrays {
    std::vector<float> pos;
    std::vector<uint8_t> rgba;
};
Arrays Triangles(const std::vector<Quad>& scene) {
    Arrays a;
    for (const Quad& q : scene) {
        const float c[6][2] = {{q.x0, q.y0}, {q.x1, q.y0}, {q.x1, q.y1}, {q.x0, q.y0}, {q.x1, q.y1}, {q.x0, q.y1}};
        for (const auto& v : c) {
            a.pos.insert(a.pos.end(), {v[0], v[1], 0.0f});
            a.rgba.insert(a.rgba.end(), q.rgba, q.rgba + 4);
        }
    }
    return a;
}

uint64_t Count(const std::string& counts, const char* what) {
    const size_t at = counts.find(what);
    return at == std::string::npos ? 0 : std::stoull(counts.substr(at + std::strlen(what) + 1));
}

class GlListFrames : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(session.Open(nivra::kDevBrenixHP, kWidth, kHeight, 1, true, [this](plat::GraphicsKernel* k) {
            kernel = std::make_unique<RecordingKernel>(k);
            return kernel.get();
        }));
        ASSERT_EQ(__glHwGetChipCode(0), 5u);
        Gl<void(GLAPIENTRY*)(GLenum)>(kSlot_glMatrixMode)(GL_PROJECTION);
        Gl<void(GLAPIENTRY*)()>(kSlot_glLoadIdentity)();
        Gl<void(GLAPIENTRY*)(double, double, double, double, double, double)>(kSlot_glOrtho)(0, kWidth, 0, kHeight, -1, 1);
        Gl<void(GLAPIENTRY*)(GLenum)>(kSlot_glMatrixMode)(GL_MODELVIEW);
        Gl<void(GLAPIENTRY*)()>(kSlot_glLoadIdentity)();
        Gl<void(GLAPIENTRY*)(float, float, float, float)>(kSlot_glClearColor)(0, 0, 0, 1);
    }
    void TearDown() override {
        session.Close();
    }
    void Clear() {
        Gl<void(GLAPIENTRY*)()>(kSlot_glFinish)();
        kernel->words.clear();
        start_counts = gl_machine::Engine3dCounts();
        Gl<void(GLAPIENTRY*)(GLbitfield)>(kSlot_glClear)(GL_COLOR_BUFFER_BIT);
    }
    // glFinish, the fence, and the back buffer with its rows from the top.
    std::vector<uint32_t> Finish() {
        Gl<void(GLAPIENTRY*)()>(kSlot_glFinish)();
        EXPECT_EQ(Gl<GLenum(GLAPIENTRY*)()>(kSlot_glGetError)(), 0u);
        if (const uint32_t fence = gl_machine::SubmittedFence()) {
            EXPECT_TRUE(gl_machine::WaitForFence(fence)) << gl_machine::EngineFaults();
        }
        std::vector<uint32_t> out(size_t{kWidth} * kHeight);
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
    // The frame's draw packets and the triangles the engine set up for it.
    struct Drawn {
        size_t packets;
        uint64_t triangles;
        std::vector<uint32_t> pixels;
    };
    Drawn Frame() {
        Drawn d;
        d.pixels = Finish();
        d.packets = DecodeDrawPackets(kernel->words).size();
        const std::string end = gl_machine::Engine3dCounts();
        d.triangles = Count(end, "triangles") - Count(start_counts, "triangles");
        return d;
    }

    GlWindowSession session;
    std::unique_ptr<RecordingKernel> kernel;
    std::string start_counts;
};

// The colour each pixel centre takes: the quad whose corners enclose it, else the clear colour.
uint32_t Expected(const std::vector<Quad>& scene, int x, int row) {
    const float px = x + 0.5f, py = (kHeight - 1 - row) + 0.5f;  // GL window y from the bottom
    for (const Quad& q : scene)
        if (px > q.x0 && px < q.x1 && py > q.y0 && py < q.y1)
            return 0xFF000000u | uint32_t(q.rgba[0]) << 16 | uint32_t(q.rgba[1]) << 8 | q.rgba[2];
    return 0xFF000000u;
}

TEST_F(GlListFrames, HundredListsCalledTwiceDrawTheImmediateFrame) {
    const std::vector<Quad> scene = Scene();
    const Arrays a = Triangles(scene);
    // The reference: the same triangles in Direct3D 9's screen space (pixel
    // centres at integers: GL window x - 0.5, rows from the top).
    ref_raster::Image reference(kWidth, kHeight, false);
    reference.Clear(0xFF000000u, 1.0);
    std::vector<ref_raster::Vertex> list;
    for (size_t v = 0; v < a.pos.size() / 3; ++v) {
        ref_raster::Vertex r;
        r.x = a.pos[3 * v] - 0.5;
        r.y = kHeight - a.pos[3 * v + 1] - 0.5;
        r.diffuse = {a.rgba[4 * v] / 255.0, a.rgba[4 * v + 1] / 255.0, a.rgba[4 * v + 2] / 255.0, 1.0};
        list.push_back(r);
    }
    ref_raster::DrawTriangles(&reference, ref_raster::State{}, list);
    for (int row = 0; row < kHeight; ++row)
        for (int x = 0; x < kWidth; ++x)
            ASSERT_EQ(reference.At(x, row) | 0xFF000000u, Expected(scene, x, row)) << x << "," << row;

    auto check = [&](const char* name, const Drawn& d) {
        SCOPED_TRACE(name);
        int wrong = 0;
        for (int row = 0; row < kHeight; ++row)
            for (int x = 0; x < kWidth; ++x) {
                const uint32_t got = d.pixels[size_t(row) * kWidth + x] | 0xFF000000u;
                if (got != Expected(scene, x, row) && wrong++ < 4)
                    ADD_FAILURE() << x << "," << row << ": " << std::hex << got << " not " << Expected(scene, x, row);
            }
        const ref_raster::Comparison c = ref_raster::Compare(reference, d.pixels, kTolerance);
        EXPECT_TRUE(c.Within(kTolerance)) << c.report;
        EXPECT_EQ(d.triangles, 2u * scene.size()) << gl_machine::Engine3dCounts();
        EXPECT_EQ(gl_machine::EngineFaults(), "");
    };

    // Immediate mode: one glBegin/glEnd per quad.
    Clear();
    auto begin = Gl<void(GLAPIENTRY*)(GLenum)>(kSlot_glBegin);
    auto end = Gl<void(GLAPIENTRY*)()>(kSlot_glEnd);
    auto color = Gl<void(GLAPIENTRY*)(const GLubyte*)>(kSlot_glColor4ubv);
    auto vertex = Gl<void(GLAPIENTRY*)(const GLfloat*)>(kSlot_glVertex3fv);
    for (size_t q = 0; q < scene.size(); ++q) {
        begin(GL_TRIANGLES);
        for (size_t v = 6 * q; v < 6 * q + 6; ++v) color(&a.rgba[4 * v]), vertex(&a.pos[3 * v]);
        end();
    }
    const Drawn immediate = Frame();
    check("immediate", immediate);

    // The lists: one array draw of a quad each.
    Gl<void(GLAPIENTRY*)(GLint, GLenum, GLsizei, const void*)>(kSlot_glVertexPointer)(3, GL_FLOAT, 0, a.pos.data());
    Gl<void(GLAPIENTRY*)(GLint, GLenum, GLsizei, const void*)>(kSlot_glColorPointer)(4, GL_UNSIGNED_BYTE, 0, a.rgba.data());
    Gl<void(GLAPIENTRY*)(GLenum)>(kSlot_glEnableClientState)(GL_VERTEX_ARRAY);
    Gl<void(GLAPIENTRY*)(GLenum)>(kSlot_glEnableClientState)(GL_COLOR_ARRAY);
    const GLuint first = Gl<GLuint(GLAPIENTRY*)(GLsizei)>(kSlot_glGenLists)(GLsizei(scene.size()));
    ASSERT_NE(first, 0u);
    for (size_t q = 0; q < scene.size(); ++q) {
        Gl<void(GLAPIENTRY*)(GLuint, GLenum)>(kSlot_glNewList)(first + GLuint(q), GL_COMPILE);
        Gl<void(GLAPIENTRY*)(GLenum, GLint, GLsizei)>(kSlot_glDrawArrays)(GL_TRIANGLES, GLint(6 * q), 6);
        Gl<void(GLAPIENTRY*)()>(kSlot_glEndList)();
    }
    Gl<void(GLAPIENTRY*)(GLenum)>(kSlot_glDisableClientState)(GL_VERTEX_ARRAY);
    Gl<void(GLAPIENTRY*)(GLenum)>(kSlot_glDisableClientState)(GL_COLOR_ARRAY);
    ASSERT_TRUE(__glListContext(__glGetCurrentContext())->cachingEnabled) << "the adapter's memory enables list caching";
    Drawn called[2];
    uint32_t copies[2];
    for (int i = 0; i < 2; ++i) {
        Clear();
        for (size_t q = 0; q < scene.size(); ++q) Gl<void(GLAPIENTRY*)(GLuint)>(kSlot_glCallList)(first + GLuint(q));
        called[i] = Frame();
        copies[i] = __glListVertexCache(__glGetCurrentContext())->vertexCopies;
    }
    check("first call", called[0]);
    check("second call", called[1]);
    // The first call joins the 100 runs into one deferred draw; the second
    // draws the kept copy, no vertex copied.
    EXPECT_EQ(copies[1], copies[0]);
    EXPECT_LE(called[0].packets, immediate.packets);
    EXPECT_LE(called[1].packets, called[0].packets);
    EXPECT_GE(called[1].packets, 1u);
    // Called from inside a list, the same lists are not deferred: a draw each.
    const GLuint outer = first + GLuint(scene.size());
    std::vector<GLuint> names(scene.size());
    for (size_t q = 0; q < scene.size(); ++q) names[q] = first + GLuint(q);
    Gl<void(GLAPIENTRY*)(GLuint, GLenum)>(kSlot_glNewList)(outer, GL_COMPILE);
    Gl<void(GLAPIENTRY*)(GLsizei, GLenum, const void*)>(kSlot_glCallLists)(GLsizei(names.size()), GL_UNSIGNED_INT, names.data());
    Gl<void(GLAPIENTRY*)()>(kSlot_glEndList)();
    Clear();
    Gl<void(GLAPIENTRY*)(GLuint)>(kSlot_glCallList)(outer);
    const Drawn nested = Frame();
    check("nested", nested);
    EXPECT_GT(nested.packets, called[1].packets);
    std::printf("draw packets: immediate %zu, lists %zu then %zu, nested %zu\n", immediate.packets, called[0].packets,
                called[1].packets, nested.packets);
}

}  // namespace
}  // namespace nivra_test
