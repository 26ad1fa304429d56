// Client vertex arrays through the entry stubs: the pointer calls and
// glInterleavedArrays, the draw calls with their index ranges and locks,
// arrays in buffer objects, and the replay through glArrayElement.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "OpenGLCore/vertex/gl_arrays.h"
#include "OpenGLCore/vertex/gl_vertex_state.h"
#include "tests/OpenGLCore/vertex/gl_call.h"

namespace nivra_test {
namespace {

constexpr GLenum kVertexArray = 0x8074, kColorArray = 0x8076, kNormalArray = 0x8075, kTexCoordArray = 0x8078;
constexpr GLenum kFloat = 0x1406, kUByte = 0x1401, kUShort = 0x1403, kUInt = 0x1405, kDouble = 0x140A;
constexpr GLenum kArrayBuffer = 0x8892, kElementBuffer = 0x8893, kStaticDraw = 0x88E4;
constexpr GLenum kTriangles = 4, kQuads = 7, kPoints = 0;

void Enable(GLenum array) { GLCALL(glEnableClientState, GlE)(array); }
// The last argument is an address in client memory, or a byte offset when a buffer is bound to
// GL_ARRAY_BUFFER at the time of the call.
void VertexPointer(GLint size, GLenum type, GLsizei stride, const void* p) {
    GLCALL(glVertexPointer, void(GLAPIENTRY*)(GLint, GLenum, GLsizei, const void*))(size, type, stride, p);
}
void ColorPointer(GLint size, GLenum type, GLsizei stride, const void* p) {
    GLCALL(glColorPointer, void(GLAPIENTRY*)(GLint, GLenum, GLsizei, const void*))(size, type, stride, p);
}
void DrawArrays(GLenum mode, GLint first, GLsizei count) {
    GLCALL(glDrawArrays, void(GLAPIENTRY*)(GLenum, GLint, GLsizei))(mode, first, count);
}
// With an element buffer bound, indices is a byte offset into that buffer; otherwise it is the
// address of the index list.
void DrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
    GLCALL(glDrawElements, void(GLAPIENTRY*)(GLenum, GLsizei, GLenum, const void*))(mode, count, type, indices);
}
void BindBuffer(GLenum target, GLuint name) { GLCALL(glBindBuffer, void(GLAPIENTRY*)(GLenum, GLuint))(target, name); }
// The data goes to whatever buffer is bound to target, so BindBuffer has to come first.
void BufferData(GLenum target, intptr_t size, const void* data) {
    GLCALL(glBufferData, void(GLAPIENTRY*)(GLenum, intptr_t, const void*, GLenum))(target, size, data, kStaticDraw);
}

// Members are destroyed in reverse order of declaration, so the context t goes before the back end
// that records its draws.
class ArrayTest : public ::testing::Test {
protected:
    void SetUp() override {
        __glSetCurrentContext(t.ctx);
        backend.SetAnswer(104, 1);  // the back end takes buffer data
    }
    // Gives the live records of the context, so a test can see values glGet does not return, such
    // as the computed stride.
    GlArrayState& arrays() { return t.ctx->vtx->arrays; }
    GlRecordingBackEnd backend;
    GlTestContext t;
};

TEST_F(ArrayTest, PointerCallsCheckTheirArguments) {
    float p[12] = {};
    // A position takes two to four components, so size 1 is refused.
    VertexPointer(1, kFloat, 0, p);
    EXPECT_EQ(Error(), GL_INVALID_VALUE);
    // Unsigned bytes are a legal colour type but not a legal position type.
    VertexPointer(3, kUByte, 0, p);
    EXPECT_EQ(Error(), GL_INVALID_ENUM);
    VertexPointer(3, kFloat, -4, p);
    EXPECT_EQ(Error(), GL_INVALID_VALUE);
    VertexPointer(3, kFloat, 0, p);
    EXPECT_EQ(Error(), GL_NO_ERROR);
    // A given stride of 0 means tightly packed: the record holds the computed step, 3 floats * 4
    // bytes = 12. The stride query still reports the 0 that was given.
    EXPECT_EQ(arrays().array[kAttrPosition].stride, 12u);
    EXPECT_EQ(arrays().array[kAttrPosition].pointer, reinterpret_cast<const uint8_t*>(p));
    VertexPointer(4, kDouble, 40, p);
    // A non-zero stride is kept as given, although four doubles fill only 32 of the 40 bytes.
    EXPECT_EQ(arrays().array[kAttrPosition].stride, 40u);
    // Generic attributes run from 0 to 15, so index 16 is the first one refused.
    GLCALL(glVertexAttribPointer, void(GLAPIENTRY*)(GLuint, GLint, GLenum, GLboolean, GLsizei, const void*))(
        16, 4, kFloat, 0, 0, p);
    EXPECT_EQ(Error(), GL_INVALID_VALUE);
    // The draw entries select again after a layout change.
    EXPECT_EQ(t.ctx->outside.slots[kSlot_glDrawArrays], reinterpret_cast<GlEntry>(&__glDrawArraysSelect));
}

TEST_F(ArrayTest, InterleavedArraysByFormat) {
    // One format and the layout it must set up. A tex_size of 0 means the texture array is off,
    // and color_type is not looked at when color_offset is -1.
    struct Case {
        GLenum format;
        uint32_t stride;
        int32_t color_offset, normal_offset, vertex_offset;  // -1: array off
        uint32_t vertex_size, tex_size;
        GLenum color_type;
    };
    // Offsets and strides are in bytes and follow from the order in the format's name. For
    // GL_T2F_C4F_N3F_V3F the texture takes 8, the colour 16, the normal 12 and the position 12:
    // colour at 8, normal at 24, position at 36, stride 48.
    const Case cases[] = {
        {0x2A20, 8, -1, -1, 0, 2, 0, 0},            // GL_V2F
        {0x2A23, 16, 0, -1, 4, 3, 0, kUByte},       // GL_C4UB_V3F
        {0x2A25, 24, -1, 0, 12, 3, 0, 0},           // GL_N3F_V3F
        {0x2A29, 24, 8, -1, 12, 3, 2, kUByte},      // GL_T2F_C4UB_V3F
        {0x2A2C, 48, 8, 24, 36, 3, 2, kFloat},      // GL_T2F_C4F_N3F_V3F
        {0x2A2D, 60, 16, 32, 44, 4, 4, kFloat},     // GL_T4F_C4F_N3F_V4F
    };
    alignas(8) uint8_t block[256] = {};
    // All rows run on one context without a reset, so each format must also switch off what the
    // one before left on. GL_C4UB_V3F enables colours, and GL_N3F_V3F right after it must show
    // them disabled.
    for (const Case& k : cases) {
        GLCALL(glInterleavedArrays, void(GLAPIENTRY*)(GLenum, GLsizei, const void*))(k.format, 0, block);
        ASSERT_EQ(Error(), GL_NO_ERROR) << std::hex << k.format;
        // One bit per array, numbered by attribute; the position is bit 0.
        const uint32_t on = t.ctx->state.enables.enabled_arrays;
        const GlArrayRecord& v = arrays().array[kAttrPosition];
        EXPECT_TRUE(on & 1u);
        EXPECT_EQ(v.pointer, block + k.vertex_offset) << std::hex << k.format;
        EXPECT_EQ(v.stride, k.stride) << std::hex << k.format;
        EXPECT_EQ(v.size, k.vertex_size);
        EXPECT_EQ(bool(on & (1u << kAttrColor)), k.color_offset >= 0) << std::hex << k.format;
        if (k.color_offset >= 0) {
            EXPECT_EQ(arrays().array[kAttrColor].pointer, block + k.color_offset);
            EXPECT_EQ(arrays().array[kAttrColor].type, k.color_type);
            EXPECT_EQ(arrays().array[kAttrColor].stride, k.stride);
        }
        EXPECT_EQ(bool(on & (1u << kAttrNormal)), k.normal_offset >= 0);
        if (k.normal_offset >= 0) {
            EXPECT_EQ(arrays().array[kAttrNormal].pointer, block + k.normal_offset);
        }
        EXPECT_EQ(bool(on & (1u << kAttrTexture0)), k.tex_size != 0);
        if (k.tex_size) {
            EXPECT_EQ(arrays().array[kAttrTexture0].size, k.tex_size);
        }
    }
    // A given stride replaces the default one.
    GLCALL(glInterleavedArrays, void(GLAPIENTRY*)(GLenum, GLsizei, const void*))(0x2A23, 32, block);
    EXPECT_EQ(arrays().array[kAttrColor].stride, 32u);
    // One past 0x2A2D, the last interleaved format.
    GLCALL(glInterleavedArrays, void(GLAPIENTRY*)(GLenum, GLsizei, const void*))(0x2A2E, 0, block);
    EXPECT_EQ(Error(), GL_INVALID_ENUM);
}

TEST_F(ArrayTest, CountsAreCutToWholePrimitives) {
    float p[3 * 8] = {};
    VertexPointer(3, kFloat, 0, p);
    Enable(kVertexArray);
    // Seven vertices hold one whole quad, and the other three are dropped without an error.
    DrawArrays(kQuads, 0, 7);
    ASSERT_EQ(backend.draws.size(), 1u);
    // The descriptor's vertex_count is the end of the range, not a length, so the number drawn is
    // the end minus first_vertex.
    EXPECT_EQ(backend.draws[0].desc.vertex_count - backend.draws[0].desc.first_vertex, 4u);  // one quad
    // Two vertices make no triangle: the count is cut to 0, nothing reaches the back end and no
    // error is set.
    DrawArrays(kTriangles, 0, 2);
    EXPECT_EQ(backend.draws.size(), 1u);
    EXPECT_EQ(Error(), GL_NO_ERROR);
    DrawArrays(kTriangles, -1, 3);
    EXPECT_EQ(Error(), GL_INVALID_VALUE);
    // Mode 10 comes right after GL_POLYGON, which is 9.
    DrawArrays(10, 0, 3);
    EXPECT_EQ(Error(), GL_INVALID_ENUM);
    // Only the first entry draws, taking the total from one to two. The count of -2 must not raise
    // an error here.
    const GLint first[3] = {0, 3, 5};
    const GLsizei count[3] = {3, 0, -2};
    GLCALL(glMultiDrawArrays, void(GLAPIENTRY*)(GLenum, const GLint*, const GLsizei*, GLsizei))(kTriangles, first,
                                                                                                 count, 3);
    EXPECT_EQ(backend.draws.size(), 2u);  // the empty and negative entries skipped
    EXPECT_EQ(Error(), GL_NO_ERROR);
}

TEST_F(ArrayTest, IndexRangeScanAndLocks) {
    float p[3 * 200] = {};
    VertexPointer(3, kFloat, 0, p);
    Enable(kVertexArray);
    const uint16_t idx[3] = {5, 2, 9};
    DrawElements(kTriangles, 3, kUShort, idx);
    ASSERT_EQ(backend.draws.size(), 1u);
    // The indices 5, 2, 9 give a lowest vertex of 2 and a highest of 9.
    EXPECT_EQ(backend.draws[0].desc.first_vertex, 2u);
    EXPECT_EQ(backend.draws[0].desc.vertex_count, 10u);  // the end, exclusive
    EXPECT_EQ(backend.draws[0].desc.index_count, 3u);
    // The lock covers vertices 4 up to 104. It is used as the range even though index 2 lies below
    // it.
    GLCALL(glLockArraysEXT, void(GLAPIENTRY*)(GLint, GLsizei))(4, 100);
    DrawElements(kTriangles, 3, kUShort, idx);
    EXPECT_EQ(backend.draws[1].desc.first_vertex, 4u);  // the lock, not the scan
    EXPECT_EQ(backend.draws[1].desc.vertex_count, 104u);
    // Unlocked first, because locking arrays that are already locked is an error of its own and
    // would hide the check of the negative start.
    GLCALL(glUnlockArraysEXT, GlV)();
    GLCALL(glLockArraysEXT, void(GLAPIENTRY*)(GLint, GLsizei))(-1, 4);
    EXPECT_EQ(Error(), GL_INVALID_VALUE);
    // The start of the range, 9, is above its end, 2.
    GLCALL(glDrawRangeElements, void(GLAPIENTRY*)(GLenum, GLuint, GLuint, GLsizei, GLenum, const void*))(
        kTriangles, 9, 2, 3, kUShort, idx);
    EXPECT_EQ(Error(), GL_INVALID_VALUE);
    // 0x1402 is GL_SHORT; indices must be of an unsigned type.
    DrawElements(kTriangles, 3, 0x1402, idx);
    EXPECT_EQ(Error(), GL_INVALID_ENUM);

    struct Scan {
        GLenum type;
        std::vector<uint32_t> values;
        uint32_t min, end;
    };
    // The end is the highest index plus one, so 65535 gives 65536, which no longer fits in 16
    // bits. An empty list gives 65535 and 1, a start above the end, so a caller cannot take the
    // result for a real range without looking at the count.
    for (const Scan& s : {Scan{kUByte, {5, 2, 9}, 2, 10}, Scan{kUShort, {65535, 7}, 7, 65536},
                          Scan{kUInt, {70000, 3, 12}, 3, 70001}, Scan{kUShort, {}, 65535, 1}}) {
        // The values are laid out lowest byte first at the width of the type: 70000 as
        // GL_UNSIGNED_INT becomes 0x70, 0x11, 0x01, 0x00.
        std::vector<uint8_t> raw;
        for (uint32_t v : s.values)
            for (uint32_t b = 0; b < (s.type == kUByte ? 1u : s.type == kUShort ? 2u : 4u); ++b)
                raw.push_back(static_cast<uint8_t>(v >> (8 * b)));
        uint32_t lo = 0, end = 0;
        __glScanIndexRange(raw.data(), static_cast<uint32_t>(s.values.size()), s.type, &lo, &end);
        EXPECT_EQ(lo, s.min);
        EXPECT_EQ(end, s.end);
    }
}

TEST_F(ArrayTest, InterleavedArraysShareOneStreamAndFarApartTwo) {
    std::vector<float> block(7 * 6, 0.0f), far(4 * 6 + 4096, 0.0f);
    // Each 28-byte record holds three position floats and then four colour floats, starting at
    // byte 12. Both arrays have the same stride and lie within one record, so one stream can serve
    // them.
    VertexPointer(3, kFloat, 28, block.data());
    ColorPointer(4, kFloat, 28, block.data() + 3);
    Enable(kVertexArray);
    Enable(kColorArray);
    DrawArrays(kTriangles, 0, 3);
    ASSERT_EQ(backend.draws.size(), 1u);
    EXPECT_EQ(backend.draws[0].desc.stream_count, 1u);
    // The colours now sit in a separate allocation with a stride of 16 against 12, so the arrays
    // can no longer share a stream.
    ColorPointer(4, kFloat, 16, far.data() + 4096);
    VertexPointer(3, kFloat, 12, block.data());
    DrawArrays(kTriangles, 0, 3);
    ASSERT_EQ(backend.draws.size(), 2u);
    EXPECT_EQ(backend.draws[1].desc.stream_count, 2u);
}

TEST_F(ArrayTest, ElementBuffersAndTheirBounds) {
    float p[3 * 16] = {};
    VertexPointer(3, kFloat, 0, p);
    Enable(kVertexArray);
    const uint16_t idx[6] = {0, 1, 2, 9, 8, 7};
    BindBuffer(kElementBuffer, 3);
    BufferData(kElementBuffer, sizeof idx, idx);
    // The indices come from the buffer at the offset given as the pointer.
    DrawElements(kTriangles, 3, kUShort, reinterpret_cast<const void*>(uintptr_t{6}));
    ASSERT_EQ(Error(), GL_NO_ERROR);
    ASSERT_EQ(backend.draws.size(), 1u);
    // Byte offset 6 skips three 16-bit indices, leaving 9, 8, 7: lowest 7, end 10.
    EXPECT_EQ(backend.draws[0].desc.first_vertex, 7u);
    EXPECT_EQ(backend.draws[0].desc.vertex_count, 10u);
    EXPECT_EQ(backend.draws[0].desc.index_offset, 6u);
    // One index past the end of the buffer, and an offset beyond it.
    DrawElements(kTriangles, 3, kUShort, reinterpret_cast<const void*>(uintptr_t{8}));
    // Offset 8 plus three 2-byte indices ends at byte 14, but the buffer has 12.
    EXPECT_EQ(Error(), GL_INVALID_OPERATION);
    DrawElements(kTriangles, 3, kUShort, reinterpret_cast<const void*>(uintptr_t{1} << 20));
    EXPECT_EQ(Error(), GL_INVALID_OPERATION);
    // 9 + 3 = 12 is exactly the size of the buffer, so the end check must accept equality.
    DrawElements(kTriangles, 3, kUByte, reinterpret_cast<const void*>(uintptr_t{9}));  // the last three bytes: inside
    EXPECT_EQ(Error(), GL_NO_ERROR);
    // Only the two accepted draws were recorded; the refused ones never reached the back end.
    EXPECT_EQ(backend.draws.size(), 2u);
}

TEST_F(ArrayTest, ArraysInBuffersAreCheckedAgainstTheBuffer) {
    const float verts[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    BindBuffer(kArrayBuffer, 5);
    BufferData(kArrayBuffer, sizeof verts, verts);
    // The array takes the buffer bound at this moment, so unbinding it on the next line does not
    // change where the vertices come from.
    VertexPointer(3, kFloat, 0, nullptr);  // offset 0 in buffer 5
    BindBuffer(kArrayBuffer, 0);
    Enable(kVertexArray);
    DrawArrays(kTriangles, 0, 3);
    EXPECT_EQ(Error(), GL_NO_ERROR);
    EXPECT_EQ(backend.draws.size(), 1u);
    // Vertices 1 to 3 end at byte 4 * 12 = 48, and the buffer holds 36.
    DrawArrays(kTriangles, 1, 3);  // one vertex past the buffer
    EXPECT_EQ(Error(), GL_INVALID_OPERATION);
    // The indices 0 to 2 would fit, but the check goes by the locked range: four vertices need 48
    // bytes of the 36.
    GLCALL(glLockArraysEXT, void(GLAPIENTRY*)(GLint, GLsizei))(0, 4);
    const uint8_t idx[3] = {0, 1, 2};
    DrawElements(kTriangles, 3, kUByte, idx);  // the locked range runs past the buffer
    EXPECT_EQ(Error(), GL_INVALID_OPERATION);
    GLCALL(glUnlockArraysEXT, GlV)();
    // Deleting the buffer here detaches the array: its draws are refused.
    const GLuint five = 5;
    GLCALL(glDeleteBuffers, void(GLAPIENTRY*)(GLsizei, const GLuint*))(1, &five);
    // The same draw passed at the start of the test, so the refusal comes from the deletion alone.
    DrawArrays(kTriangles, 0, 3);
    EXPECT_EQ(Error(), GL_INVALID_OPERATION);
    EXPECT_EQ(backend.draws.size(), 1u);
}

TEST_F(ArrayTest, ABufferDeletedByAnotherContextStaysForThisOnesArray) {
    GlTestContext other;
    // The two contexts share their objects, so a delete in one reaches a buffer made in the other.
    ASSERT_EQ(other.ctx->methods.share_lists(other.ctx, t.ctx), 1);
    __glSetCurrentContext(t.ctx);
    const float verts[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    BindBuffer(kArrayBuffer, 2);
    BufferData(kArrayBuffer, sizeof verts, verts);
    VertexPointer(3, kFloat, 0, nullptr);
    BindBuffer(kArrayBuffer, 0);
    Enable(kVertexArray);
    __glSetCurrentContext(other.ctx);
    const GLuint two = 2;
    // A delete detaches the arrays of the context that makes the call, as the test before shows,
    // but not those of other contexts.
    GLCALL(glDeleteBuffers, void(GLAPIENTRY*)(GLsizei, const GLuint*))(1, &two);
    __glSetCurrentContext(t.ctx);
    DrawArrays(kTriangles, 0, 3);  // the array's buffer is still there
    EXPECT_EQ(Error(), GL_NO_ERROR);
    ASSERT_EQ(backend.draws.size(), 1u);
    // The array's own hold on the buffer object keeps the data alive after its name was deleted
    // elsewhere.
    ASSERT_NE(t.ctx->buffers.array_object[kAttrPosition], nullptr);
    EXPECT_EQ(t.ctx->buffers.array_object[kAttrPosition]->size, sizeof verts);
    VertexPointer(3, kFloat, 0, verts);  // client memory now: the buffer goes
    EXPECT_EQ(t.ctx->buffers.array_object[kAttrPosition], nullptr);
    EXPECT_FALSE(GLCALL(glIsBuffer, GLboolean(GLAPIENTRY*)(GLuint))(2));
}

// The back end asks for the replay through glArrayElement on every array draw.
uint64_t AskReplay(GlContext* ctx, uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
    // Limited to array draws because the replay itself arrives as a kDrawImmediate batch, which
    // must not ask for another replay.
    if (ctx->vtx->draw.kind == kDrawArrays) ctx->vtx->arrays.replay_fallback = 1;
    return 0;
}

TEST_F(ArrayTest, TheReplayFallbackGivesTheSameVertices) {
    const float pos[6 * 3] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 2, 2, 0, 3, 2, 0, 2, 3, 0};
    const uint8_t col[6 * 4] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255,
                                10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
    VertexPointer(3, kFloat, 0, pos);
    ColorPointer(4, kUByte, 0, col);
    Enable(kVertexArray);
    Enable(kColorArray);
    DrawArrays(kTriangles, 0, 6);
    ASSERT_EQ(backend.draws.size(), 1u);
    // A copy, not a reference: later draws append to the vector and may move its elements.
    const GlDrawSnapshot direct = backend.draws[0];
    // Set only after the first draw, so that one goes the direct way and serves as the comparison.
    t.ctx->hooks.slot[kHookValidateDraw] = &AskReplay;
    DrawArrays(kTriangles, 0, 6);
    Flush();  // the replayed batch is drawn
    // One draw from the direct call and two after the hook was set, the replayed batch being the
    // last.
    ASSERT_EQ(backend.draws.size(), 3u);
    const GlDrawSnapshot& replayed = backend.draws[2];
    EXPECT_EQ(replayed.desc.kind, kDrawImmediate);
    ASSERT_EQ(replayed.desc.vertex_count, 6u);
    for (uint32_t v = 0; v < 6; ++v) {
        std::vector<float> want(pos + 3 * v, pos + 3 * v + 3);
        std::vector<float> got = replayed.Attribute(v, kAttrPosition);
        // The replayed position may carry a fourth component, so only x, y and z are compared.
        got.resize(3);
        EXPECT_EQ(got, want) << v;
        // The direct stream reads the same position.
        std::vector<float> d(reinterpret_cast<const float*>(direct.desc.stream[0].base) + 3 * v,
                             reinterpret_cast<const float*>(direct.desc.stream[0].base) + 3 * v + 3);
        EXPECT_EQ(d, want) << v;
        // Colours as bytes scaled to [0, 1] and back.
        std::vector<float> c = replayed.Attribute(v, kAttrColor);
        ASSERT_FALSE(c.empty());
        for (int k = 0; k < 4; ++k) {
            // The batch may hold colours as bytes or as floats up to 1, and a component above 1 is
            // taken as a byte. For the byte 10 both 10 and 0.0392 * 255 give 10. A packed byte of
            // exactly 1 would be misread as 255, so the colours of this test must not contain a 1.
            float byte = c.size() == 4 && c[k] > 1.0f ? c[k] : c[k] * 255.0f;
            EXPECT_NEAR(byte, col[4 * v + k], 0.5) << v << " " << k;
        }
    }
    // The request lasts for one draw: the flag is back at 0, and the hook has to set it again for
    // the next.
    EXPECT_EQ(t.ctx->vtx->arrays.replay_fallback, 0);
}

}  // namespace
}  // namespace nivra_test
