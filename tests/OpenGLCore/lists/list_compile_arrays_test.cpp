// Vertex-array draws compiled into lists, through the runtime's entry
// stubs: the runs they record (pieces, joins, the descriptor of an array
// set), their replay against the same draw made directly, glArrayElement
// recorded as its attribute commands, and bad input.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "OpenGLCore/core/gl_dispatch.h"
#include "OpenGLCore/core/gl_enums.h"
#include "OpenGLCore/lists/list_runs.h"
#include "tests/OpenGLCore/lists/list_runs_fixture.h"

namespace nivra_test {
namespace {

constexpr GLenum kArrayBuffer = 0x8892, kElementBuffer = 0x8893, kStaticDraw = 0x88E4, kWriteOnly = 0x88B9;

void Enable(GLenum a) { Gl(kSlot_glEnableClientState, a); }
void Disable(GLenum a) { Gl(kSlot_glDisableClientState, a); }
void NewList(GLuint n, GLenum mode = GL_COMPILE) { Gl(kSlot_glNewList, n, mode); }
void EndList() { Gl(kSlot_glEndList); }
// A small list's run may wait for the next one to join it: glFlush draws it.
void CallList(GLuint n) {
    Gl(kSlot_glCallList, n);
    Gl(kSlot_glFlush);
}
void DrawArrays(GLenum mode, GLint first, GLsizei count) { Gl(kSlot_glDrawArrays, mode, first, count); }

class ArrayListTest : public ListRunsFixture {
protected:
    // The tests use the result without a null check, so ask for a list here only after EndList has
    // defined it.
    DisplayList* List(GLuint n) { return __glLookupList(ctx, n); }
};

// Positions x = k, y = k / 2, z = -k.
std::vector<float> Positions(uint32_t n) {
    // Three tightly packed floats a vertex. The vertex counts used here stay far below 2^24, so k,
    // k / 2 and -k are exact floats and can be compared with EXPECT_EQ.
    std::vector<float> p(3 * n);
    for (uint32_t k = 0; k < n; ++k) p[3 * k] = float(k), p[3 * k + 1] = float(k) / 2, p[3 * k + 2] = -float(k);
    return p;
}

TEST_F(ArrayListTest, LongTriangleDrawsSplitIntoRunsOf65529) {
    // 100000 is 3 x 33333 + 1, so one vertex is left over and must be dropped from the list.
    const std::vector<float> pos = Positions(100000);
    Gl(kSlot_glVertexPointer, GLint{3}, GLenum{GL_FLOAT}, GLsizei{0}, static_cast<const void*>(pos.data()));
    Enable(GL_VERTEX_ARRAY);
    NewList(1);
    DrawArrays(GL_TRIANGLES, 0, 100000);
    EndList();
    EXPECT_EQ(List(1)->runCount, 2u);
    EXPECT_EQ(List(1)->vertexTotal, 99999u);  // whole triangles
    EXPECT_EQ(backend_->draws.size(), 0u);     // GL_COMPILE draws nothing
    CallList(1);
    ASSERT_EQ(backend_->draws.size(), 2u);
    // 65529 is 3 x 21843, so the cut falls between two triangles. The second piece holds the other
    // 34470 vertices, which is 3 x 11490.
    EXPECT_EQ(backend_->draws[0].desc.vertex_count, 65529u);
    EXPECT_EQ(backend_->draws[1].desc.vertex_count, 99999u - 65529u);
    // The second piece starts at element 65529, the one right after the last of the first piece,
    // so the cut neither repeats nor loses a vertex.
    EXPECT_EQ(backend_->draws[1].Attribute(0, kAttrPosition), (std::vector<float>{65529, 65529.0f / 2, -65529}));
    // Entries 0 and 1 are the least and greatest x, entry 4 the least z. The limit is 99998 and
    // not 99999 because the dropped vertex must not widen the box.
    EXPECT_EQ(List(1)->box[0], 0.0f);
    EXPECT_EQ(List(1)->box[1], 99998.0f);
    EXPECT_EQ(List(1)->box[4], -99998.0f);
}

TEST_F(ArrayListTest, ShortDrawsTrimJoinOrRecordNothing) {
    const std::vector<float> pos = Positions(16);
    Gl(kSlot_glVertexPointer, GLint{3}, GLenum{GL_FLOAT}, GLsizei{0}, static_cast<const void*>(pos.data()));
    Enable(GL_VERTEX_ARRAY);
    NewList(1);
    // Five vertices make two lines with one vertex over, so four are recorded.
    DrawArrays(GL_LINES, 0, 5);
    EndList();
    EXPECT_EQ(List(1)->vertexTotal, 4u);
    // Two point draws: one run, one continuation; one draw at replay.
    NewList(2);
    DrawArrays(GL_POINTS, 0, 3);
    DrawArrays(GL_POINTS, 5, 2);
    EndList();
    EXPECT_EQ(List(2)->runCount, 1u);
    EXPECT_EQ(List(2)->vertexTotal, 5u);
    CallList(2);
    ASSERT_EQ(backend_->draws.size(), 1u);
    EXPECT_EQ(backend_->draws[0].desc.vertex_count, 5u);
    // Vertex 3 of the joined draw is the first vertex of the second call, which started at element
    // 5.
    EXPECT_EQ(backend_->draws[0].Attribute(3, kAttrPosition), (std::vector<float>{5, 2.5f, -5}));
    // glMultiDrawArrays passes over a zero count.
    const GLint first[3] = {0, 4, 8};
    // The zero stands in the middle, so the entry after it must still be recorded: 3 + 0 + 3 = 6
    // vertices.
    const GLsizei count[3] = {3, 0, 3};
    NewList(3);
    Gl(kSlot_glMultiDrawArrays, GLenum{GL_TRIANGLES}, first, count, GLsizei{3});
    EndList();
    EXPECT_EQ(List(3)->vertexTotal, 6u);
    // Without the vertex array nothing is recorded.
    Disable(GL_VERTEX_ARRAY);
    // Leaving the draw out is not an error, neither here nor for the lists above, as the GetError
    // check at the end shows.
    NewList(4);
    DrawArrays(GL_TRIANGLES, 0, 3);
    EndList();
    EXPECT_EQ(List(4)->runCount, 0u);
    EXPECT_EQ(GetError(), GLenum{GL_NO_ERROR});
}

TEST_F(ArrayListTest, TheDescriptorOfAnArraySet) {
    // Just the layout is tested, so the array contents do not matter.
    static const float data[4 * 16] = {};
    static const uint8_t colours[16] = {};
    Gl(kSlot_glNormalPointer, GLenum{GL_FLOAT}, GLsizei{0}, static_cast<const void*>(data));
    Gl(kSlot_glColorPointer, GLint{4}, GLenum{GL_UNSIGNED_BYTE}, GLsizei{0}, static_cast<const void*>(colours));
    // Selects unit 1 for both the pointer call that follows and the later enable of
    // GL_TEXTURE_COORD_ARRAY. Both act on the client-active unit.
    Gl(kSlot_glClientActiveTexture, GLenum{GL_TEXTURE0 + 1});
    Gl(kSlot_glTexCoordPointer, GLint{3}, GLenum{GL_FLOAT}, GLsizei{0}, static_cast<const void*>(data));
    Gl(kSlot_glVertexPointer, GLint{4}, GLenum{GL_FLOAT}, GLsizei{0}, static_cast<const void*>(data));
    Gl(kSlot_glEdgeFlagPointer, GLsizei{0}, static_cast<const void*>(colours));
    for (GLenum a : {GL_NORMAL_ARRAY, GL_COLOR_ARRAY, GL_TEXTURE_COORD_ARRAY, GL_VERTEX_ARRAY, GL_EDGE_FLAG_ARRAY}) Enable(a);
    GlListRun h;
    // Lines carry no edge flags; triangles do (a flag, no words).
    for (uint32_t mode : {GL_LINES, GL_TRIANGLES}) {
        SCOPED_TRACE(mode);
        const bool edge = mode == GL_TRIANGLES;
        // The same record is filled twice, so the builder must overwrite and not add up: the
        // second pass expects 5 attributes, not 4 + 5.
        __glBuildArrayRunDescriptor(ctx, mode, 3, &h);
        // The declaration packs six-bit kind codes with the position in the lowest six bits and
        // the normal on top, at bits 18, 12, 6 and 0.
        const uint64_t codes = (uint64_t{kKindNormal} << 18) | (uint64_t{kKindColorPacked} << 12) |
                               (uint64_t{kKindTex3 + 1} << 6) | kKindVertex4;
        // The edge code goes in just above the position. Shifting right by 6 drops the position,
        // shifting left by 12 makes room for two codes, and then the edge and position codes are
        // put in.
        EXPECT_EQ(h.batch.declaration, edge ? (((codes >> 6) << 12) | (uint64_t{kKindEdge} << 6) | kKindVertex4) : codes);
        EXPECT_EQ(h.formatFlags, (uint64_t{1} << kKindNormal) | (uint64_t{1} << kKindColorPacked) |
                                     (uint64_t{1} << (kKindTex3 + 1)) | (uint64_t{1} << kKindVertex4) |
                                     (edge ? uint64_t{1} << kKindEdge : 0));
        // This mask has one bit for each attribute, whereas formatFlags above has one for each
        // kind code.
        EXPECT_EQ(h.batch.format, kFmtNormal | kFmtColor | (1u << (kAttrTexture0 + 1)) | kFmtPosition | (edge ? kFmtEdge : 0));
        // Counted in 32-bit words: normal 3, colour 1, three texture coordinates and four position
        // values make 11. The four colour bytes share one word, and the edge flag adds none, so
        // both modes have the same stride.
        EXPECT_EQ(h.batch.stride, 3u + 1u + 3u + 4u);
        EXPECT_EQ(h.batch.offset[kAttrNormal], 0u);
        EXPECT_EQ(h.batch.offset[kAttrColor], 3u);
        EXPECT_EQ(h.batch.offset[kAttrTexture0 + 1], 4u);
        EXPECT_EQ(h.batch.offset[kAttrPosition], 7u);
        EXPECT_EQ(h.batch.components[kAttrColor], 1u);
        // The edge flag counts as an attribute although it takes no words.
        EXPECT_EQ(h.batch.attribute_count, edge ? 5u : 4u);
        EXPECT_EQ(h.batch.mode, mode);
        EXPECT_EQ(h.batch.vertex_count, 3u);
    }
}

// The list draws what the direct draw draws: the same vertex words and
// indices reach the back end.
TEST_F(ArrayListTest, ReplayDrawsWhatTheDirectDrawDraws) {
    const std::vector<float> pos = Positions(8);
    static const uint8_t rgba[8 * 4] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 9, 8, 7, 6,
                                        1, 2, 3, 4, 5, 6, 7, 8, 10, 20, 30, 40, 50, 60, 70, 80};
    // The indices leave out 1 and 3 and end with 5 rather than the highest index, so a list that
    // stored the array in its own order, or took the colour from the last array element, would
    // fail.
    static const uint16_t indices[6] = {0, 2, 4, 7, 6, 5};
    Gl(kSlot_glVertexPointer, GLint{3}, GLenum{GL_FLOAT}, GLsizei{0}, static_cast<const void*>(pos.data()));
    Gl(kSlot_glColorPointer, GLint{4}, GLenum{GL_UNSIGNED_BYTE}, GLsizei{0}, static_cast<const void*>(rgba));
    Enable(GL_VERTEX_ARRAY);
    Enable(GL_COLOR_ARRAY);
    Gl(kSlot_glDrawElements, GLenum{GL_TRIANGLES}, GLsizei{6}, GLenum{GL_UNSIGNED_SHORT}, static_cast<const void*>(indices));
    ASSERT_EQ(backend_->draws.size(), 1u);
    // Copied, because the replay appends to the draws vector and could invalidate a reference into
    // it.
    const GlDrawSnapshot direct = backend_->draws[0];
    NewList(1);
    Gl(kSlot_glDrawElements, GLenum{GL_TRIANGLES}, GLsizei{6}, GLenum{GL_UNSIGNED_SHORT}, static_cast<const void*>(indices));
    EndList();
    CallList(1);
    ASSERT_EQ(backend_->draws.size(), 2u);
    const GlDrawSnapshot& listed = backend_->draws[1];
    // The direct draw indexes the arrays; the list holds the six vertices in order.
    for (uint32_t k = 0; k < 6; ++k) {
        EXPECT_EQ(listed.Attribute(k, kAttrPosition), direct.Attribute(indices[k], kAttrPosition));
        const uint8_t* c = rgba + 4 * indices[k];
        // The packed colour reads back as its byte values, 0 to 255. The current colour checked
        // below is the same bytes divided by 255.
        EXPECT_EQ(listed.Attribute(k, kAttrColor), (std::vector<float>{float(c[0]), float(c[1]), float(c[2]), float(c[3])}));
    }
    // The last vertex's colour is current after the run: element 5, bytes 5, 6, 7, 8.
    EXPECT_FLOAT_EQ(ctx->state.current_color[0], 5.0f / 255.0f);
    EXPECT_FLOAT_EQ(ctx->state.current_color[3], 8.0f / 255.0f);
}

// A triangle list of three vertices with edge flags 1, 1, 0 compiled into list 1.
void CompileEdgeFlaggedTriangle(const std::vector<float>& pos) {
    // Static because the edge-flag pointer stays set in the context after this function returns.
    // The list is left open too: the caller decides whether to end it.
    static const uint8_t flags[3] = {1, 1, 0};
    Gl(kSlot_glVertexPointer, GLint{3}, GLenum{GL_FLOAT}, GLsizei{0}, static_cast<const void*>(pos.data()));
    Gl(kSlot_glEdgeFlagPointer, GLsizei{0}, static_cast<const void*>(flags));
    Enable(GL_VERTEX_ARRAY);
    Enable(GL_EDGE_FLAG_ARRAY);
    NewList(1);
    DrawArrays(GL_TRIANGLES, 0, 3);
}

TEST_F(ArrayListTest, EdgeFlagsOfTrianglesReachTheDrawAndBecomeCurrent) {
    const std::vector<float> pos = Positions(3);
    CompileEdgeFlaggedTriangle(pos);
    EndList();
    // The run's last flag is 0, so starting from 1 shows that the replay really wrote the current
    // edge flag.
    ctx->vtx->current_edge = 1;
    CallList(1);
    ASSERT_EQ(backend_->draws.size(), 1u);
    EXPECT_EQ(backend_->draws[0].edges, (std::vector<uint8_t>{1, 1, 0}));
    EXPECT_EQ(ctx->vtx->current_edge, 0u);
}

// A context destroyed while a list is compiled frees what its run nodes hold.
TEST_F(ArrayListTest, AListLeftOpenFreesItsRunsWithTheContext) {
    const std::vector<float> pos = Positions(3);
    // No EndList follows, so the recorded run still belongs to the open list when the context is
    // destroyed.
    CompileEdgeFlaggedTriangle(pos);
    t_.reset();  // TearDown counts the blocks left
}

TEST_F(ArrayListTest, BadInputRecordsItsErrorAndNoHalfBuiltRun) {
    const std::vector<float> pos = Positions(4);
    // Buffer 3 holds 4 vertices, 4 x 12 = 48 bytes. With it bound, the null vertex pointer means
    // offset 0 in the buffer, and draws that reach past its end can be told from good ones.
    Gl(kSlot_glBindBuffer, kArrayBuffer, GLuint{3});
    Gl(kSlot_glBufferData, kArrayBuffer, intptr_t(4 * pos.size()), static_cast<const void*>(pos.data()), kStaticDraw);
    Gl(kSlot_glVertexPointer, GLint{3}, GLenum{GL_FLOAT}, GLsizei{0}, static_cast<const void*>(nullptr));
    Enable(GL_VERTEX_ARRAY);
    struct Case {
        const char* name;
        std::function<void()> draw;
        GLenum error;
    };
    // Index 4 is one past the last vertex, 3. The array is static so that the lambdas without
    // captures can use it.
    static const uint8_t far_index[3] = {0, 1, 4};
    // The first case reads vertices 2, 3 and 4, again one too many, so the bounds are tested right
    // at the edge.
    const Case cases[] = {
        {"a first beyond the buffer", [] { DrawArrays(GL_TRIANGLES, 2, 3); }, GL_INVALID_OPERATION},
        {"a negative first", [] { DrawArrays(GL_TRIANGLES, -1, 3); }, GL_INVALID_VALUE},
        {"a negative count", [] { DrawArrays(GL_TRIANGLES, 0, -3); }, GL_INVALID_VALUE},
        {"a mode above GL_POLYGON", [] { DrawArrays(GLenum{10}, 0, 3); }, GL_INVALID_ENUM},
        {"an index beyond the buffer",
         [] { Gl(kSlot_glDrawElements, GLenum{GL_TRIANGLES}, GLsizei{3}, GLenum{GL_UNSIGNED_BYTE}, static_cast<const void*>(far_index)); },
         GL_INVALID_OPERATION},
        {"an index type that is not one", [] { Gl(kSlot_glDrawElements, GLenum{GL_TRIANGLES}, GLsizei{3}, GLenum{GL_FLOAT}, static_cast<const void*>(far_index)); },
         GL_INVALID_ENUM},
        {"a range that ends before it starts",
         [] {
             Gl(kSlot_glDrawRangeElements, GLenum{GL_TRIANGLES}, GLuint{2}, GLuint{1}, GLsizei{3}, GLenum{GL_UNSIGNED_BYTE},
                static_cast<const void*>(far_index));
         },
         GL_INVALID_VALUE},
    };
    // Every case compiles into a list of its own, so a replay cannot show a node left by the case
    // before.
    GLuint name = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewList(name);
        c.draw();
        EndList();
        EXPECT_EQ(GetError(), GLenum{GL_NO_ERROR});  // raised at replay, not while compiling
        EXPECT_EQ(List(name)->runCount, 0u);
        CallList(name);
        EXPECT_EQ(GetError(), c.error);
        EXPECT_EQ(backend_->draws.size(), 0u);
        ++name;
    }
    // A mapped buffer: the same, and the list after it draws again.
    reinterpret_cast<void*(GLAPIENTRY*)(GLenum, GLenum)>(const_cast<void*>(__glGetProcTable()->slots[kSlot_glMapBuffer]))(
        kArrayBuffer, kWriteOnly);
    // Compiled while the buffer is still mapped. The error is held in the list and comes out at
    // the replay, as in the cases above.
    NewList(name);
    DrawArrays(GL_TRIANGLES, 0, 3);
    EndList();
    EXPECT_EQ(List(name)->runCount, 0u);
    CallList(name);
    EXPECT_EQ(GetError(), GLenum{GL_INVALID_OPERATION});
    // The buffer has to be unmapped before the next list is compiled, since that is when the
    // vertices are read. Vertices 1 to 3 then reach exactly to the end of the buffer.
    Gl(kSlot_glUnmapBuffer, kArrayBuffer);
    NewList(name + 1);
    DrawArrays(GL_TRIANGLES, 1, 3);
    EndList();
    CallList(name + 1);
    EXPECT_EQ(GetError(), GLenum{GL_NO_ERROR});
    ASSERT_EQ(backend_->draws.size(), 1u);
    EXPECT_EQ(backend_->draws[0].Attribute(0, kAttrPosition), (std::vector<float>{1, 0.5f, -1}));
}

// glArrayElement is recorded as the commands of its tokens, through the
// compile entries (recorders stand in them here).
std::vector<std::vector<uint32_t>> g_calls;
// Comparing bit patterns keeps the checks exact. The copy through memcpy avoids reading a float
// through a pointer to another type.
uint32_t Bits(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}
// Stands in for the vector entry of slot S and logs the slot followed by the bits of its N floats.
// The signature must be that of the real entry, because it is called through a cast pointer.
template <uint32_t S, int N>
GLAPIENTRY void RecV(const GLfloat* v) {
    std::vector<uint32_t> c{S};
    for (int i = 0; i < N; ++i) c.push_back(Bits(v[i]));
    g_calls.push_back(c);
}
GLAPIENTRY void RecAttrib(GLuint index, const GLfloat* v) {
    g_calls.push_back({kSlot_glVertexAttrib4fv, index, Bits(v[0]), Bits(v[1]), Bits(v[2]), Bits(v[3])});
}

TEST_F(ArrayListTest, ArrayElementRecordsTheCommandsItStandsFor) {
    static const float normal[] = {0, 0, 1, 0, 1, 0};
    static const float pos[] = {1, 2, 3, 4};
    static const int16_t generic[] = {7, 8, 9, 10};
    Gl(kSlot_glNormalPointer, GLenum{GL_FLOAT}, GLsizei{0}, static_cast<const void*>(normal));
    Gl(kSlot_glVertexPointer, GLint{2}, GLenum{GL_FLOAT}, GLsizei{0}, static_cast<const void*>(pos));
    Gl(kSlot_glVertexAttribPointer, GLuint{2}, GLint{2}, GLenum{GL_SHORT}, GLboolean{0}, GLsizei{0},
       static_cast<const void*>(generic));
    Enable(GL_NORMAL_ARRAY);
    Enable(GL_VERTEX_ARRAY);
    Gl(kSlot_glEnableVertexAttribArray, GLuint{2});
    // The recorders go into the compile table before the list is opened. They log the commands
    // glArrayElement makes and put no nodes into the list.
    ctx->compile.slots[kSlot_glNormal3fv] = reinterpret_cast<GlEntry>(&RecV<kSlot_glNormal3fv, 3>);
    ctx->compile.slots[kSlot_glVertex2fv] = reinterpret_cast<GlEntry>(&RecV<kSlot_glVertex2fv, 2>);
    ctx->compile.slots[kSlot_glVertexAttrib4fv] = reinterpret_cast<GlEntry>(&RecAttrib);
    g_calls.clear();
    NewList(1);
    Gl(kSlot_glArrayElement, GLint{1});
    Gl(kSlot_glArrayElement, GLint{-1});
    EndList();
    // Element 1 gives normal (0, 1, 0), attribute 2 as (9, 10) filled up with 0 and 1, and vertex
    // (3, 4). The vertex command comes last because it is the one that completes a vertex. Element
    // -1 adds no call.
    EXPECT_EQ(g_calls, (std::vector<std::vector<uint32_t>>{
                           {kSlot_glNormal3fv, Bits(0), Bits(1), Bits(0)},
                           {kSlot_glVertexAttrib4fv, 2, Bits(9), Bits(10), Bits(0), Bits(1)},
                           {kSlot_glVertex2fv, Bits(3), Bits(4)},
                       }));
    CallList(1);
    EXPECT_EQ(GetError(), GLenum{GL_INVALID_VALUE});  // the negative element
}

}  // namespace
}  // namespace nivra_test
