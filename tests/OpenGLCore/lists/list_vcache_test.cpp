// Deferred list runs and the list vertex cache, through the runtime's
// entry stubs: small lists compiled from array draws, called in sequence,
// drawn at the next state change as one draw, kept and drawn again from
// the copy; broken sequences, deletion in a sharing context, the limits of
// a batch, lose-current with a sequence pending, and culling.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "OpenGLCore/core/gl_dispatch.h"
#include "OpenGLCore/core/gl_enums.h"
#include "OpenGLCore/lists/list_vcache.h"
#include "tests/OpenGLCore/lists/list_runs_fixture.h"

namespace nivra_test {
namespace {

void CallList(GLuint n) { Gl(kSlot_glCallList, n); }
void Flush() { Gl(kSlot_glFlush); }

class VertexCacheTest : public ListRunsFixture {
protected:
    VertexCacheTest() : ListRunsFixture(256u << 20) {}
    void SetUp() override {
        ListRunsFixture::SetUp();
        ASSERT_EQ(__glListContext(ctx)->cachingEnabled, 1u);
        // Vertex v of the arrays at (v, 0.5, 0).
        pos_.resize(3 * 8192);
        for (uint32_t v = 0; v < 8192; ++v) pos_[3 * v] = float(v), pos_[3 * v + 1] = 0.5f, pos_[3 * v + 2] = 0.0f;
        Gl(kSlot_glVertexPointer, GLint{3}, GLenum{GL_FLOAT}, GLsizei{0}, static_cast<const void*>(pos_.data()));
        Gl(kSlot_glEnableClientState, GLenum{GL_VERTEX_ARRAY});
    }
    // List `name`: one draw of `count` vertices from `first`.
    void Define(GLuint name, GLenum mode, GLint first, GLsizei count) {
        Gl(kSlot_glNewList, name, GLenum{GL_COMPILE});
        Gl(kSlot_glDrawArrays, mode, first, count);
        Gl(kSlot_glEndList);
    }
    // Lists 1 and 2 of a triangle each, called once: the cache keeps them.
    void KeepPair() {
        Define(1, GL_TRIANGLES, 0, 3);
        Define(2, GL_TRIANGLES, 3, 3);
        CallList(1);
        CallList(2);
        Flush();
        DrawnCounts();
    }
    GlListVertexCache* Cache() { return __glListVertexCache(ctx); }
    uint32_t Entries() {
        uint32_t n = 0;
        if (Cache())
            for (ListCacheEntry* b : Cache()->buckets)
                for (ListCacheEntry* e = b; e; e = e->next) ++n;
        return n;
    }
    std::vector<uint32_t> DrawnCounts() {
        std::vector<uint32_t> c;
        for (const GlDrawSnapshot& d : backend_->draws) c.push_back(d.desc.vertex_count);
        backend_->draws.clear();
        return c;
    }
    std::vector<float> pos_;
};

TEST_F(VertexCacheTest, ConsecutiveListsDrawOnceAndAgainFromTheCache) {
    Define(1, GL_TRIANGLES, 0, 3);
    Define(2, GL_TRIANGLES, 3, 6);
    CallList(1);
    CallList(2);
    EXPECT_TRUE(backend_->draws.empty());  // pending until a state change
    EXPECT_EQ(ctx->imm.begin_mode, 2u);
    Gl(kSlot_glEnable, GLenum{GL_DEPTH_TEST});
    ASSERT_EQ(DrawnCounts(), (std::vector<uint32_t>{9}));
    EXPECT_EQ(Entries(), 1u);
    const uint32_t copies = Cache()->vertexCopies;
    // The same sequence again: the kept batch, no vertex copied.
    for (int round = 0; round < 2; ++round) {
        CallList(1);
        CallList(2);
        Flush();
        ASSERT_EQ(backend_->draws.size(), 1u);
        EXPECT_EQ(backend_->draws[0].desc.vertex_count, 9u);
        EXPECT_EQ(backend_->draws[0].Attribute(8, kAttrPosition), (std::vector<float>{8, 0.5f, 0}));
        backend_->draws.clear();
    }
    // And called by one glCallLists.
    const GLuint names[2] = {1, 2};
    Gl(kSlot_glCallLists, GLsizei{2}, GLenum{GL_UNSIGNED_INT}, static_cast<const void*>(names));
    Flush();
    EXPECT_EQ(DrawnCounts(), (std::vector<uint32_t>{9}));
    EXPECT_EQ(Cache()->vertexCopies, copies);
    EXPECT_EQ(ctx->outside.slots[kSlot_glCallList], __glExecuteDispatchTable().slots[kSlot_glCallList]);
}

TEST_F(VertexCacheTest, ABrokenSequenceDrawsItsPartThenGoesOn) {
    KeepPair();
    Define(3, GL_TRIANGLES, 6, 3);
    CallList(1);  // the kept sequence starts
    CallList(3);  // and breaks: list 1's part is drawn, list 3 waits
    EXPECT_EQ(DrawnCounts(), (std::vector<uint32_t>{3}));
    Flush();
    ASSERT_EQ(backend_->draws.size(), 1u);
    EXPECT_EQ(backend_->draws[0].Attribute(0, kAttrPosition), (std::vector<float>{6, 0.5f, 0}));
    backend_->draws.clear();
    // List 3 flushed alone lost its cacheable flag: it now draws at its call.
    EXPECT_EQ(__glLookupList(ctx, 3)->cacheable, 0u);
    CallList(3);
    EXPECT_EQ(DrawnCounts(), (std::vector<uint32_t>{3}));
}

TEST_F(VertexCacheTest, DeletingAListInASharingContextDropsTheEntriesThatHoldIt) {
    KeepPair();
    ASSERT_EQ(Entries(), 1u);
    {
        GlTestContext other;
        ASSERT_NE(other.ctx, nullptr);
        ASSERT_TRUE(__glShareListNamespace(other.ctx, ctx));
        Gl(kSlot_glDeleteLists, GLuint{2}, GLsizei{1});
        __glSetCurrentContext(nullptr);
    }
    __glSetCurrentContext(ctx);
    CallList(1);
    CallList(2);  // deleted: draws nothing, and the kept copy of it is not drawn either
    Flush();
    EXPECT_EQ(DrawnCounts(), (std::vector<uint32_t>{3}));
    EXPECT_EQ(Entries(), 0u);
    // Redefining a list of a kept sequence drops it the same way.
    Define(2, GL_TRIANGLES, 3, 3);
    Define(4, GL_TRIANGLES, 6, 3);
    CallList(4);
    CallList(2);
    Flush();
    DrawnCounts();
    ASSERT_EQ(Entries(), 1u);
    Define(2, GL_TRIANGLES, 0, 6);
    CallList(4);
    CallList(2);
    Flush();
    // The new content of list 2 (six vertices from 0), not the kept three from 3.
    ASSERT_EQ(DrawnCounts(), (std::vector<uint32_t>{9}));
    EXPECT_EQ(Entries(), 1u);
}

TEST_F(VertexCacheTest, BatchesStopAtTheirLimits) {
    // 1000 lists at most: the 1001st starts a new batch.
    for (GLuint n = 1; n <= 1001; ++n) Define(n, GL_POINTS, GLint(n), 1);
    for (GLuint n = 1; n <= 1001; ++n) CallList(n);
    Flush();
    EXPECT_EQ(DrawnCounts(), (std::vector<uint32_t>{1000, 1}));
    // 8189 vertices at most.
    Define(2000, GL_POINTS, 0, 4095);
    Define(2001, GL_POINTS, 0, 4094);
    Define(2002, GL_POINTS, 0, 4095);
    CallList(2000);
    CallList(2001);  // 8189: joins
    CallList(2002);  // 12284: a new batch
    Flush();
    EXPECT_EQ(DrawnCounts(), (std::vector<uint32_t>{8189, 4095}));
}

TEST_F(VertexCacheTest, BatchesStopAtTheirByteLimit) {
    // 32 words a vertex: a position of four and seven texture units of four.
    static std::vector<float> wide(32 * 8192, 0.25f);
    Gl(kSlot_glVertexPointer, GLint{4}, GLenum{GL_FLOAT}, GLsizei{128}, static_cast<const void*>(wide.data()));
    for (GLenum u = 0; u < 7; ++u) {
        Gl(kSlot_glClientActiveTexture, GLenum{GL_TEXTURE0 + u});
        Gl(kSlot_glTexCoordPointer, GLint{4}, GLenum{GL_FLOAT}, GLsizei{128}, static_cast<const void*>(wide.data() + 4 + 4 * u));
        Gl(kSlot_glEnableClientState, GLenum{GL_TEXTURE_COORD_ARRAY});
    }
    Define(1, GL_POINTS, 0, 4093);
    Define(2, GL_POINTS, 0, 4094);
    Define(3, GL_POINTS, 0, 4094);
    CallList(1);
    CallList(2);  // 8187 x 128 = 1047936 bytes: joins
    Flush();
    CallList(2);
    CallList(3);  // 8188 x 128 = 1048064 bytes: above 1047967
    Flush();
    EXPECT_EQ(DrawnCounts(), (std::vector<uint32_t>{8187, 4094, 4094}));
}

TEST_F(VertexCacheTest, LoseCurrentDrawsThePendingPartAndPutsTheCallSlotsBack) {
    KeepPair();
    CallList(1);
    ASSERT_NE(ctx->outside.slots[kSlot_glCallList], __glExecuteDispatchTable().slots[kSlot_glCallList]);
    ASSERT_TRUE(ctx->methods.lose_current(ctx, &t_->saved));
    EXPECT_EQ(DrawnCounts(), (std::vector<uint32_t>{3}));
    EXPECT_EQ(ctx->outside.slots[kSlot_glCallList], __glExecuteDispatchTable().slots[kSlot_glCallList]);
    EXPECT_EQ(Entries(), 0u);
    EXPECT_NE(ctx->imm.begin_mode, 2u);
    ctx->methods.set_drawable(ctx, &t_->config, &t_->config);
    ASSERT_TRUE(ctx->methods.make_current(ctx, 0, &t_->saved));
    CallList(1);
    CallList(2);
    Flush();
    EXPECT_EQ(DrawnCounts(), (std::vector<uint32_t>{6}));
}

// A list above 100 vertices wholly outside the view: drawn at its first
// replay, culled from the second; the same list in view always drawn.
TEST_F(VertexCacheTest, ListsOutsideTheViewAreCulledFromTheirSecondReplay) {
    // Two runs (a strip and points) make the list not cacheable.
    Gl(kSlot_glNewList, GLuint{1}, GLenum{GL_COMPILE});
    Gl(kSlot_glDrawArrays, GLenum{GL_TRIANGLE_STRIP}, GLint{100}, GLsizei{150});
    Gl(kSlot_glDrawArrays, GLenum{GL_POINTS}, GLint{100}, GLsizei{10});
    Gl(kSlot_glEndList);
    ASSERT_EQ(__glLookupList(ctx, 1)->cacheable, 0u);
    // x from 100 to 249: outside x <= w under the identity.
    for (int replay = 0; replay < 3; ++replay) CallList(1);
    EXPECT_EQ(DrawnCounts(), (std::vector<uint32_t>{150, 10}));
    // Scaled by 1/1000 the list lies inside.
    const float m[16] = {0.001f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    Gl(kSlot_glLoadMatrixf, m);
    CallList(1);
    EXPECT_EQ(DrawnCounts(), (std::vector<uint32_t>{150, 10}));

    // With a matrix command inside, each run is tested on its own, under the
    // matrix the list set: the strip moved out of view is culled, the ten
    // points (not above 100 vertices) are drawn.
    Gl(kSlot_glLoadIdentity);
    Gl(kSlot_glNewList, GLuint{2}, GLenum{GL_COMPILE});
    Gl(kSlot_glPushMatrix);
    Gl(kSlot_glTranslatef, -100.0f, 0.0f, 0.0f);
    Gl(kSlot_glDrawArrays, GLenum{GL_TRIANGLE_STRIP}, GLint{200}, GLsizei{150});  // moved to x 100-249: outside
    Gl(kSlot_glDrawArrays, GLenum{GL_POINTS}, GLint{100}, GLsizei{10});           // moved to x 0-9: inside
    Gl(kSlot_glPopMatrix);
    Gl(kSlot_glEndList);
    CallList(2);
    EXPECT_EQ(DrawnCounts(), (std::vector<uint32_t>{150, 10}));
    CallList(2);
    EXPECT_EQ(DrawnCounts(), (std::vector<uint32_t>{10}));
}

}  // namespace
}  // namespace nivra_test
