// Client vertex arrays copied into the context's streaming vertex buffer
// until it wraps to its start, through the runtime's entry stubs: a draw
// made before the wrap must still show what it was given, so the wrap waits
// for the chip to be done with the buffer before writing over its start.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "OpenGLCore/backend/gl_hw_surface.h"
#include "tests/e2e/gl_frames/gl_frame_fixture.h"

namespace nivra_test::gl_frame {
namespace {

struct Vertex {
    float x, y, z;
    uint8_t rgba[4];
};

std::vector<Vertex> QuadVertices(float x0, float y0, float x1, float y1, uint8_t r, uint8_t g, uint8_t b) {
    const Vertex c[4] = {{x0, y0, 0, {r, g, b, 255}}, {x1, y0, 0, {r, g, b, 255}}, {x1, y1, 0, {r, g, b, 255}},
                         {x0, y1, 0, {r, g, b, 255}}};
    return {c[0], c[1], c[2], c[0], c[2], c[3]};
}

class GlStreamWrap : public Frame {};

TEST_F(GlStreamWrap, ADrawBeforeTheWrapKeepsItsVertices) {
    auto enable = Gl<void(GLAPIENTRY*)(GLenum)>(kSlot_glEnableClientState);
    auto vertex_pointer = Gl<void(GLAPIENTRY*)(GLint, GLenum, GLsizei, const void*)>(kSlot_glVertexPointer);
    auto color_pointer = Gl<void(GLAPIENTRY*)(GLint, GLenum, GLsizei, const void*)>(kSlot_glColorPointer);
    auto draw = Gl<void(GLAPIENTRY*)(GLenum, GLint, GLsizei)>(kSlot_glDrawArrays);
    enable(GL_VERTEX_ARRAY);
    enable(GL_COLOR_ARRAY);
    auto from = [&](const std::vector<Vertex>& v) {
        vertex_pointer(3, GL_FLOAT, sizeof(Vertex), &v[0].x);
        color_pointer(4, GL_UNSIGNED_BYTE, sizeof(Vertex), v[0].rgba);
    };

    // A red quad on the left, its vertices the first bytes of the buffer.
    const std::vector<Vertex> red = QuadVertices(4, 8, 28, 40, 255, 0, 0);
    from(red);
    draw(GL_TRIANGLES, 0, 6);
    // Then one draw of zero-area green triangles (they cover no pixel)
    // filling the buffer to its end, so the next draw wraps to its start.
    const size_t per_draw = (kGlHwStreamInitialBytes - red.size() * sizeof(Vertex)) / sizeof(Vertex) / 3 * 3;
    const std::vector<Vertex> filler(per_draw, Vertex{60, 2, 0, {0, 255, 0, 255}});
    from(filler);
    draw(GL_TRIANGLES, 0, GLsizei(per_draw));
    // A blue quad on the right, after the wrap.
    const std::vector<Vertex> blue = QuadVertices(36, 8, 60, 40, 0, 0, 255);
    from(blue);
    draw(GL_TRIANGLES, 0, 6);

    Expect("stream_wrap", [&](float px, float py) {
        const int left = RectSide(4, 8, 28, 40, px, py), right = RectSide(36, 8, 60, 40, px, py);
        if (left == 0 || right == 0) return Want{};
        if (left > 0) return Colour(1, 0, 0);
        if (right > 0) return Colour(0, 0, 1);
        return Colour(0, 0, 0);
    });
}

}  // namespace
}  // namespace nivra_test::gl_frame
