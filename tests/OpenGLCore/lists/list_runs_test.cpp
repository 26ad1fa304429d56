// Vertex runs of glBegin/glEnd sequences: a list opened and closed through
// the runtime's entry stubs, its attribute nodes appended in the stored
// forms the attribute compile entries record, the runs glEndList makes
// from them, and the draws their replay hands the back end; the index
// sequences of every indexed mode, worked out from the primitive rules.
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


// A small list's run may wait for the next one to join it: glFlush draws it.
void CallList(GLuint n) {
    Gl(kSlot_glCallList, n);
    Gl(kSlot_glFlush);
}

class RunsTest : public ListRunsFixture {
protected:
public:
    // A node of the list being compiled, as a compile entry records it.
    template <class... W>
    void Node(int16_t op, W... words) {
        const uint32_t w[] = {0u, static_cast<uint32_t>(words)...};
        DisplayListNode* n = __glAllocListNode(ctx, 4 * sizeof...(W));
        ASSERT_NE(n, nullptr);
        n->opcode = op;
        std::memcpy(__glNodeArgs(n), w + 1, 4 * sizeof...(W));
        __glAppendListNode(ctx, n);
    }
    static uint32_t F(float f) {
        uint32_t w;
        std::memcpy(&w, &f, 4);
        return w;
    }
protected:
    void Begin(uint32_t mode) { Node(9, mode); }
    void End() { Node(15); }
    void Vertex3(float x, float y, float z) { Node(26, F(x), F(y), F(z)); }
    void Normal(float x, float y, float z) { Node(17, F(x), F(y), F(z)); }
    // The first run of a finished list (its header, aligned after the first word).
    const GlListRun* FirstRun(GLuint name) {
        DisplayList* l = __glLookupList(ctx, name);
        if (!l || !l->code || !l->runCount) return nullptr;
        auto p = reinterpret_cast<uintptr_t>(l->code) + sizeof(GlReplayFn);
        return reinterpret_cast<const GlListRun*>((p + kGlRunAlign - 1) & ~uintptr_t{kGlRunAlign - 1});
    }
};

// Whole primitives are kept; a sequence below the mode's minimum vanishes.
TEST_F(RunsTest, SequencesKeepTheirWholePrimitives) {
    struct Case {
        uint32_t mode, vertices, kept;
    };
    const Case cases[] = {{GL_TRIANGLES, 7, 6}, {GL_TRIANGLES, 2, 0}, {GL_LINES, 5, 4},   {GL_QUADS, 7, 4},
                          {GL_POINTS, 1, 1},    {GL_QUAD_STRIP, 5, 4}, {GL_POLYGON, 5, 5}, {GL_LINE_LOOP, 1, 0}};
    GLuint name = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", " << c.vertices << " vertices");
        Gl(kSlot_glNewList, name, GLenum{GL_COMPILE});
        Begin(c.mode);
        for (uint32_t v = 0; v < c.vertices; ++v) Vertex3(static_cast<float>(v), 1.0f, 0.0f);
        End();
        Gl(kSlot_glEndList);
        const DisplayList* l = __glLookupList(ctx, name);
        ASSERT_NE(l, nullptr);
        const GlListRun* run = FirstRun(name);
        if (!c.kept) {
            // Nothing but the end word is left.
            EXPECT_EQ(l->runCount, 0u);
            GlReplayFn first;
            std::memcpy(&first, l->code, sizeof first);
            EXPECT_EQ(first, nullptr);
        } else {
            ASSERT_NE(run, nullptr);
            EXPECT_EQ(run->batch.vertex_count, c.kept);
            EXPECT_EQ(run->batch.mode, c.mode);
            EXPECT_EQ(l->vertexTotal, c.kept);
            EXPECT_TRUE(l->cacheable);
            // The box of the kept positions only.
            EXPECT_EQ(run->box[1], static_cast<float>(c.kept - 1));
        }
        ++name;
    }
}

TEST_F(RunsTest, AnAttributeGivenOnceReachesEveryVertexAndReplaysAsOneDraw) {
    Gl(kSlot_glNewList, GLuint{1}, GLenum{GL_COMPILE});
    Begin(GL_TRIANGLES);
    Normal(0, 0, 1);
    Vertex3(0, 0, 0);
    Vertex3(1, 0, 0);
    Vertex3(0, 1, 0);
    End();
    Gl(kSlot_glEndList);
    const GlListRun* run = FirstRun(1);
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(run->batch.format, kFmtNormal | kFmtPosition);
    EXPECT_EQ(run->batch.declaration, (uint64_t{kKindNormal} << 6) | kKindVertex3);
    EXPECT_EQ(run->formatFlags, (uint64_t{1} << kKindNormal) | (uint64_t{1} << kKindVertex3));
    EXPECT_EQ(run->batch.stride, 6u);
    for (uint32_t v = 0; v < 3; ++v)
        EXPECT_EQ(std::vector<float>(__glRunData(run) + 6 * v, __glRunData(run) + 6 * v + 3), (std::vector<float>{0, 0, 1}));

    CallList(1);
    ASSERT_EQ(backend_->draws.size(), 1u);
    const GlDrawSnapshot& d = backend_->draws[0];
    EXPECT_EQ(d.desc.kind, kDrawList);
    EXPECT_EQ(d.desc.vertex_count, 3u);
    EXPECT_EQ(d.Attribute(2, kAttrPosition), (std::vector<float>{0, 1, 0}));
    EXPECT_EQ(d.Attribute(1, kAttrNormal), (std::vector<float>{0, 0, 1}));
    // The run's last values are current after it.
    EXPECT_EQ(std::vector<float>(ctx->state.current_normal, ctx->state.current_normal + 3), (std::vector<float>{0, 0, 1}));
}

TEST_F(RunsTest, OtherCommandsInsideKeepTheSequenceAsItIs) {
    // glEdgeFlag, glMaterialfv, and a glMultiTexCoord of a unit the execute entry refuses.
    struct Case {
        const char* name;
        std::function<void(RunsTest*)> node;
    };
    const Case cases[] = {
        {"glEdgeFlag", [](RunsTest* t) { t->Node(14, 0u); }},
        {"glMaterialfv", [](RunsTest* t) { t->Node(41, GLenum{GL_FRONT}, GLenum{GL_DIFFUSE}, F(1), F(0), F(0), F(1)); }},
        {"a texture unit beyond the last", [](RunsTest* t) { t->Node(159, GLenum{GL_TEXTURE0 + 8}, F(0), F(0)); }},
    };
    GLuint name = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Gl(kSlot_glNewList, name, GLenum{GL_COMPILE});
        Begin(GL_TRIANGLES);
        c.node(this);
        Vertex3(0, 0, 0);
        Vertex3(1, 0, 0);
        Vertex3(0, 1, 0);
        End();
        Gl(kSlot_glEndList);
        EXPECT_EQ(__glLookupList(ctx, name)->runCount, 0u);
        EXPECT_FALSE(__glLookupList(ctx, name)->cacheable);
        ++name;
    }
}

// A glVertexAttrib of index 0 is the position, as for immediate mode and
// the array fetch: it closes the vertex with four components.
TEST_F(RunsTest, GenericAttributeZeroIsThePosition) {
    Gl(kSlot_glNewList, GLuint{1}, GLenum{GL_COMPILE});
    Begin(GL_POINTS);
    Node(207, 3u, F(1), F(1), F(1), F(1));  // generic attribute 3
    Node(207, 0u, F(4), F(6), F(8), F(2));
    Node(207, 0u, F(2), F(2), F(2), F(1));
    End();
    Gl(kSlot_glEndList);
    const GlListRun* run = FirstRun(1);
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(run->batch.vertex_count, 2u);
    EXPECT_EQ(run->batch.declaration, (uint64_t{kKindGeneric + 3} << 6) | kKindVertex4);
    EXPECT_EQ(run->batch.format, kFmtPosition | (1u << (kAttrGeneric0 + 3)));
    EXPECT_EQ(std::vector<float>(run->box, run->box + 6), (std::vector<float>{2, 2, 2, 3, 2, 4}));
}

// The codes and flag bits of a glBegin run are those of an array draw's
// run of the same attributes (four-component colour code 4, a texture
// unit's bit 7 + unit), so the glBegin run joins the array run before it.
TEST_F(RunsTest, BeginRunsJoinArrayRunsOfTheSameAttributes) {
    static const float pos[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    static const float colour[12] = {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1};
    static const float tex[6] = {0, 0, 1, 0, 0, 1};
    struct Case {
        const char* name;
        std::function<void()> arrays;
        std::function<void(RunsTest*)> attribute;
    };
    const Case cases[] = {
        {"colour of four",
         [] {
             Gl(kSlot_glColorPointer, GLint{4}, GLenum{GL_FLOAT}, GLsizei{0}, static_cast<const void*>(colour));
             Gl(kSlot_glEnableClientState, GLenum{GL_COLOR_ARRAY});
         },
         [](RunsTest* t) { t->Node(12, F(1), F(1), F(0), F(1)); }},
        {"texture unit 1 of two",
         [] {
             Gl(kSlot_glClientActiveTexture, GLenum{GL_TEXTURE0 + 1});
             Gl(kSlot_glTexCoordPointer, GLint{2}, GLenum{GL_FLOAT}, GLsizei{0}, static_cast<const void*>(tex));
             Gl(kSlot_glEnableClientState, GLenum{GL_TEXTURE_COORD_ARRAY});
         },
         [](RunsTest* t) { t->Node(159, GLenum{GL_TEXTURE0 + 1}, F(0.5f), F(0.5f)); }},
    };
    GLuint name = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        Gl(kSlot_glVertexPointer, GLint{3}, GLenum{GL_FLOAT}, GLsizei{0}, static_cast<const void*>(pos));
        Gl(kSlot_glEnableClientState, GLenum{GL_VERTEX_ARRAY});
        c.arrays();
        Gl(kSlot_glNewList, name, GLenum{GL_COMPILE});
        Gl(kSlot_glDrawArrays, GLenum{GL_TRIANGLES}, GLint{0}, GLsizei{3});
        Begin(GL_TRIANGLES);
        c.attribute(this);
        Vertex3(5, 5, 0);
        Vertex3(6, 5, 0);
        Vertex3(5, 6, 0);
        End();
        Gl(kSlot_glEndList);
        const DisplayList* l = __glLookupList(ctx, name);
        EXPECT_EQ(l->runCount, 1u);
        EXPECT_EQ(l->vertexTotal, 6u);
        CallList(name);
        ASSERT_EQ(backend_->draws.size(), 1u);
        EXPECT_EQ(backend_->draws[0].desc.vertex_count, 6u);
        EXPECT_EQ(backend_->draws[0].Attribute(5, kAttrPosition), (std::vector<float>{5, 6, 0}));
    }
}

TEST_F(RunsTest, LineSequencesJoinIntoOneIndexedRun) {
    Gl(kSlot_glNewList, GLuint{1}, GLenum{GL_COMPILE});
    for (int s = 0; s < 2; ++s) {
        Begin(GL_LINES);
        for (int v = 0; v < 4; ++v) Vertex3(static_cast<float>(s * 4 + v), 0, 0);
        End();
    }
    Gl(kSlot_glEndList);
    const DisplayList* l = __glLookupList(ctx, 1);
    const GlListRun* run = FirstRun(1);
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(l->runCount, 1u);
    EXPECT_EQ(run->batch.sub_primitives, 2u);
    EXPECT_EQ(run->batch.mode, GL_LINE_STRIP);
    CallList(1);
    ASSERT_EQ(backend_->draws.size(), 1u);
    EXPECT_EQ(backend_->draws[0].desc.primitive, GL_LINES);
    EXPECT_EQ(backend_->draws[0].indices, (std::vector<uint16_t>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST_F(RunsTest, LongTriangleSequencesSplitBelowTheIndexLimit) {
    constexpr uint32_t kVertices = 65529 + 6;
    Gl(kSlot_glNewList, GLuint{1}, GLenum{GL_COMPILE});
    Begin(GL_TRIANGLES);
    for (uint32_t v = 0; v < kVertices; ++v) Vertex3(static_cast<float>(v % 7), 0, 0);
    End();
    Gl(kSlot_glEndList);
    const DisplayList* l = __glLookupList(ctx, 1);
    EXPECT_EQ(l->runCount, 2u);
    EXPECT_EQ(l->vertexTotal, kVertices);
    EXPECT_EQ(FirstRun(1)->batch.vertex_count, 65529u);
    EXPECT_FALSE(l->cacheable);
    CallList(1);
    ASSERT_EQ(backend_->draws.size(), 2u);
    EXPECT_EQ(backend_->draws[1].desc.vertex_count, 6u);
}

// Indices of one segment by the rules of each mode: strips alternate their
// winding, fans and polygons turn around their first vertex, quads and
// quad strips become two triangles each, a loop closes to its first vertex.
TEST_F(RunsTest, IndexSequencesOfTheIndexedModes) {
    struct Case {
        uint32_t mode, count;
        std::vector<uint16_t> indices;
    };
    const Case cases[] = {
        {GL_TRIANGLE_STRIP, 5, {0, 1, 2, 2, 1, 3, 2, 3, 4}},
        {GL_TRIANGLE_FAN, 5, {0, 1, 2, 0, 2, 3, 0, 3, 4}},
        {GL_POLYGON, 5, {1, 2, 0, 2, 3, 0, 3, 4, 0}},
        {GL_QUAD_STRIP, 6, {0, 1, 3, 2, 0, 3, 2, 3, 5, 4, 2, 5}},
        {GL_QUADS, 4, {0, 1, 3, 1, 2, 3}},
        {GL_LINE_LOOP, 4, {0, 1, 1, 2, 2, 3, 3, 0}},
        {GL_LINE_STRIP, 4, {0, 1, 1, 2, 2, 3}},
        {GL_TRIANGLE_STRIP, 6, {0, 1, 2, 2, 1, 3, 2, 3, 4, 4, 3, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        GlListRun run;
        __glInitRunHeader(&run, c.mode);
        run.batch.vertex_count = c.count + 2;
        std::vector<uint16_t> room(3 * (c.count + 2));
        run.batch.indices = room.data();
        // The segment starts at vertex 2 of the run.
        __glGenerateRunIndices(ctx, c.count, 2, &run, c.mode);
        std::vector<uint16_t> got(room.begin(), room.begin() + run.batch.index_count);
        for (uint16_t& i : got) i = static_cast<uint16_t>(i - 2);
        EXPECT_EQ(got, c.indices);
    }
}

}  // namespace
}  // namespace nivra_test
