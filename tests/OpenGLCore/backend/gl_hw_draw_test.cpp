// The draw hooks of an attached context: a draw through the runtime's
// entries is validated, its cell and path chosen, and on chip code 5 its
// vertices reach the context's command buffer; a draw refused for its range
// leaves the next one whole.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "OpenGLCore/backend/gl_hw_surface.h"
#include "OpenGLCore/backend/gl_hw_validate.h"
#include "OpenGLCore/core/gl_enums.h"
#include "OpenGLCore/vertex/gl_vertex_state.h"
#include "layer/cmdbuf/cmdbuf_manager.h"
#include "layer/cmdbuf/wddm_cmdbuf.h"
#include "layer/core/layer_context.h"
#include "nivra/chip_ids.h"
#include "platform/opengl32/opengl32.h"
#include "tests/OpenGLCore/backend/gl_backend_fixture.h"
#include "tools/decoder/draw_packets.h"

namespace nivra_test {
namespace {

class GlHwDraw : public GlBackEndTest {
protected:
    // The words of the context's command buffer committed and not sent yet.
    std::vector<uint32_t> Words(GlContext* ctx) {
        LayerContext* device = __glHwState(ctx)->device;
        if (!device->cmd_buf || !device->cmd_buf->wddm || !device->cmd_buffer) return {};
        auto* start = static_cast<const uint32_t*>(device->cmd_buffer);
        return std::vector<uint32_t>(start, start + device->cmd_buf->wddm->used);
    }
    // The words from the first draw packet's command block on (the state
    // blocks before it are the layer's).
    static std::vector<uint32_t> DrawHeads(const std::vector<uint32_t>& w) {
        for (size_t i = 0; i + 2 < w.size(); ++i) {
            if (w[i] == 0xFE020440u && w[i + 1] == 0x43Cu && (w[i + 2] == 0x40000u || w[i + 2] == 0x10000u))
                return std::vector<uint32_t>(w.begin() + i, w.end());
        }
        return {};
    }
    static void Triangle(float z) {
        gl32::glBegin(GL_TRIANGLES);
        gl32::glColor3f(1, 0, 0);
        gl32::glVertex3f(-0.5f, -0.5f, z);
        gl32::glVertex3f(0.5f, -0.5f, z);
        gl32::glVertex3f(0.0f, 0.5f, z);
        gl32::glEnd();
        gl32::glFlush();
    }
};

TEST_F(GlHwDraw, ATriangleOnChipCode5IsOnePacketOfIndicesIntoItsStreamInTheStreamBuffer) {
    ASSERT_NO_FATAL_FAILURE(Load(nivra::kDevBrenixHP));
    GlContext* ctx = Current();
    GlHwBackEndState* s = __glHwState(ctx);
    ASSERT_NE(s, nullptr);
    const size_t before = DecodeDrawPackets(DrawHeads(Words(ctx))).size();
    gl32::glBegin(GL_TRIANGLES);
    gl32::glColor3f(1, 0, 0);
    gl32::glVertex3f(-0.5f, -0.5f, 0.25f);
    gl32::glVertex3f(0.5f, -0.5f, 0.25f);
    gl32::glVertex3f(0.0f, 0.5f, 0.25f);
    gl32::glEnd();
    __glFlushVertexBuffer(ctx);  // the pending batch is drawn; the command buffer stays unsent
    const std::vector<uint32_t> words = Words(ctx);
    const GlHwDrawReport r = __glHwLastDraw(ctx);
    EXPECT_EQ(r.check, kGlDrawOk);
    EXPECT_EQ(r.selection.row, 4u);
    EXPECT_EQ(r.selection.type, 4u);
    EXPECT_EQ(r.selection.path, 0u);
    ASSERT_TRUE(r.emitted);
    EXPECT_TRUE(r.fetched);
    const auto packets = DecodeDrawPackets(DrawHeads(words));
    ASSERT_EQ(packets.size(), before + 1);
    const DrawPacketInfo& p = packets.back();
    // Three 16-bit indices, two a word (the first in the low half), the
    // odd count's last half 0; the data block padded to 16 bytes.
    EXPECT_EQ(p.count, 3u);
    ASSERT_GE(p.data.size(), 2u);
    EXPECT_EQ(p.data[0], 0x00010000u);
    EXPECT_EQ(p.data[1], 0x00000002u);
    // The vertices the indices name were copied into the stream buffer,
    // each with its position whole.
    const GlHwStreamBuffer slot = __glHwStreamSlot(s);
    ASSERT_NE(slot.buffer.cpu, nullptr);
    const auto* at = static_cast<const uint8_t*>(slot.buffer.cpu);
    const float expected[3][3] = {{-0.5f, -0.5f, 0.25f}, {0.5f, -0.5f, 0.25f}, {0.0f, 0.5f, 0.25f}};
    for (uint32_t v = 0; v < 3; ++v) {
        bool found = false;
        for (const uint8_t* q = at; q + sizeof expected[v] <= slot.write && !found; q += 4)
            found = std::memcmp(q, expected[v], sizeof expected[v]) == 0;
        EXPECT_TRUE(found) << "vertex " << v;
    }
    EXPECT_EQ(gl32::glGetError(), 0u);
}

TEST_F(GlHwDraw, AnArrayLineLoopOnChipCode5IsDrawnClosed) {
    ASSERT_NO_FATAL_FAILURE(Load(nivra::kDevBrenixHP));
    GlContext* ctx = Current();
    Triangle(0.0f);  // a draw of another declaration before it
    ASSERT_TRUE(__glHwLastDraw(ctx).emitted);
    const size_t before = DecodeDrawPackets(DrawHeads(Words(ctx))).size();
    // An array draw of three positions as the array entries describe it.
    const float positions[3][3] = {{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0.0f, 0.5f, 0}};
    GlDrawDescription& d = ctx->vtx->draw;
    const GlDrawDescription saved = d;
    d = GlDrawDescription{};
    d.kind = kDrawArrays;
    d.vertex_count = 3;
    d.supplied = kFmtPosition;
    d.stream_count = 1;
    d.stream[0].base = positions;
    d.stream[0].stride = sizeof positions[0];
    d.stream[0].element[0] = {0, kAttrPosition, 0, 3, GL_FLOAT, 0};
    d.stream[0].element_count = 1;
    ctx->hooks.slot[kHookValidateDraw](ctx, GL_LINE_LOOP, 0, 0, 0);
    ctx->hooks.slot[kHookDrawNotify](ctx, 0, 0, 0, 0);
    ctx->hooks.slot[kHookDraw](ctx, 0, 0, 0, 0);
    d = saved;
    const GlHwDrawReport r = __glHwLastDraw(ctx);
    EXPECT_EQ(r.selection.column, GL_LINE_LOOP);  // a cell chip code 5's vertex buffers leave empty
    ASSERT_TRUE(r.emitted);
    const auto packets = DecodeDrawPackets(DrawHeads(Words(ctx)));
    ASSERT_EQ(packets.size(), before + 1);
    const DrawPacketInfo& p = packets.back();
    ASSERT_EQ(p.count, 4u);  // a strip of three segments that ends where it began
    ASSERT_EQ(r.vertex_bytes, 12u);
    EXPECT_EQ(std::memcmp(&p.data[9], positions[0], 12), 0);
}

TEST_F(GlHwDraw, ADrawWhoseIndicesPassItsVerticesIsRefusedAndTheNextDrawIsWhole) {
    ASSERT_NO_FATAL_FAILURE(Load(nivra::kDevBrenixHP));
    GlContext* ctx = Current();
    GlDrawDescription& d = ctx->vtx->draw;
    // The hook as a draw calls it, with an index past the draw's vertices.
    const uint16_t indices[3] = {0, 1, 9};
    const GlDrawDescription saved = d;
    d.index_count = 3;
    d.index_type = GL_UNSIGNED_SHORT;
    d.index_pointer = indices;
    d.index_offset = 0;
    d.first_vertex = 0;
    d.vertex_count = 3;
    ctx->hooks.slot[kHookValidateDraw](ctx, GL_TRIANGLES, 0, 0, 0);
    ctx->hooks.slot[kHookDrawNotify](ctx, 0, 0, 0, 0);
    ctx->hooks.slot[kHookDraw](ctx, 0, 0, 0, 0);
    EXPECT_EQ(__glHwLastDraw(ctx).check, kGlDrawIndexRange);
    EXPECT_FALSE(__glHwLastDraw(ctx).emitted);
    d = saved;
    Triangle(0.5f);
    EXPECT_EQ(__glHwLastDraw(ctx).check, kGlDrawOk);
    EXPECT_TRUE(__glHwLastDraw(ctx).emitted);
}

TEST_F(GlHwDraw, IndicesPastABufferObjectsVerticesAreRefusedOnEveryPath) {
    // Arrays the chip reads from a buffer object come without the range of
    // their indices: the back end takes it from the indices and refuses
    // those past the buffer's vertices, on the fetch path (chip code 5) and
    // the CPU path (chip code 4) alike; a draw inside the buffer is drawn.
    constexpr GLenum kArrayBuffer = 0x8892, kStaticDraw = 0x88E4;
    for (uint16_t device : {nivra::kDevBrenixHP, nivra::kDevMolvarM400}) {
        ASSERT_NO_FATAL_FAILURE(Load(device));
        GlContext* ctx = Current();
        auto slot = [](uint32_t n) { return const_cast<void*>(gl32::TableEntry(n)); };
        auto gen = reinterpret_cast<void(GLAPIENTRY*)(GLsizei, GLuint*)>(runtime->GetProcAddress("glGenBuffers"));
        auto bind = reinterpret_cast<void(GLAPIENTRY*)(GLenum, GLuint)>(runtime->GetProcAddress("glBindBuffer"));
        auto data = reinterpret_cast<void(GLAPIENTRY*)(GLenum, intptr_t, const void*, GLenum)>(
            runtime->GetProcAddress("glBufferData"));
        ASSERT_TRUE(gen && bind && data);
        const float positions[4][3] = {{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0, 0.5f, 0}, {0.5f, 0.5f, 0}};
        GLuint name = 0;
        gen(1, &name);
        bind(kArrayBuffer, name);
        data(kArrayBuffer, sizeof positions, positions, kStaticDraw);
        reinterpret_cast<void(GLAPIENTRY*)(GLenum)>(slot(kSlot_glEnableClientState))(GL_VERTEX_ARRAY);
        reinterpret_cast<void(GLAPIENTRY*)(GLint, GLenum, GLsizei, const void*)>(slot(kSlot_glVertexPointer))(
            3, GL_FLOAT, 12, nullptr);
        auto draw = reinterpret_cast<void(GLAPIENTRY*)(GLenum, GLsizei, GLenum, const void*)>(slot(kSlot_glDrawElements));
        const uint16_t outside[3] = {0, 1, 7}, inside[3] = {1, 3, 2};
        draw(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, outside);
        EXPECT_EQ(__glHwLastDraw(ctx).check, kGlDrawIndexRange) << device;
        EXPECT_FALSE(__glHwLastDraw(ctx).emitted) << device;
        draw(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, inside);
        EXPECT_EQ(__glHwLastDraw(ctx).check, kGlDrawOk) << device;
        EXPECT_TRUE(__glHwLastDraw(ctx).emitted) << device;
        EXPECT_EQ(gl32::glGetError(), 0u);
    }
}

int g_soft_before_draw = 0;
uint64_t CountSoftBeforeDraw(GlContext*, uintptr_t mode, uintptr_t, uintptr_t, uintptr_t) {
    g_soft_before_draw = static_cast<int>(mode) + 100;
    return 1;
}

TEST_F(GlHwDraw, FeedbackDrawsThroughTheSoftwareDeviceAndTheHardwareOneIsBackAfterwards) {
    ASSERT_NO_FATAL_FAILURE(Load(nivra::kDevBrenixHP));
    GlContext* ctx = Current();
    GlHwBackEndState* s = __glHwState(ctx);
    s->soft_device.slot[kHookValidateDraw] = &CountSoftBeforeDraw;
    g_soft_before_draw = 0;
    ctx->state.render_mode = GL_FEEDBACK;
    gl32::glBegin(GL_TRIANGLES);
    gl32::glVertex3f(0, 0, 0);
    gl32::glVertex3f(1, 0, 0);
    gl32::glVertex3f(0, 1, 0);
    gl32::glEnd();
    __glFlushVertexBuffer(ctx);
    ctx->state.render_mode = GL_RENDER;
    EXPECT_EQ(g_soft_before_draw, 100 + int(GL_TRIANGLES));
    EXPECT_EQ(__glHwLastDraw(ctx).selection.path, kGlPathSoftware);
    EXPECT_FALSE(__glHwLastDraw(ctx).emitted);
    EXPECT_EQ(ctx->be.active_hooks, &ctx->hooks);
    EXPECT_EQ(s->active, &ctx->hooks);
    Triangle(0.0f);
    EXPECT_TRUE(__glHwLastDraw(ctx).emitted);
}

TEST_F(GlHwDraw, OnTheOtherChipsTheDrawGoesToTheCpuVertexPath) {
    for (uint16_t device : {nivra::kDevMolvarM400, nivra::kDevBrenixHD, nivra::kDevBrenixHC}) {
        ASSERT_NO_FATAL_FAILURE(Load(device));
        GlContext* ctx = Current();
        Triangle(0.0f);
        const GlHwDrawReport r = __glHwLastDraw(ctx);
        EXPECT_EQ(r.check, kGlDrawOk) << device;
        EXPECT_EQ(r.selection.row, 10u) << device;
        EXPECT_EQ(r.selection.path, kGlPathSoftwareVertex) << device;
        // The vertex shader's CPU routine made window coordinates (x, y, z,
        // 1/w and what follows), which went into the command stream.
        EXPECT_TRUE(r.emitted) << device;
        EXPECT_GE(r.vertex_bytes, 16u) << device;
        EXPECT_EQ(r.vertex_bytes % 4, 0u) << device;
        // Every vertex beyond the far plane: the clip codes share a bit and
        // nothing is drawn.
        Triangle(3.0f);
        EXPECT_EQ(__glHwLastDraw(ctx).check, kGlDrawOk) << device;
        EXPECT_FALSE(__glHwLastDraw(ctx).emitted) << device;
        EXPECT_EQ(gl32::glGetError(), 0u);
    }
}

}  // namespace
}  // namespace nivra_test
