// The geometry cache through the entry stubs on a context with caching on
// (an adapter of 128 MB), frames ended as a swap ends them. The main check
// is differential: one script of frames drawn with caching on and off hands
// the back end the same primitives, vertices and indices.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

#include "OpenGLCore/core/gl_state_enums.h"
#include "OpenGLCore/vertex/gl_normal_vertex.h"
#include "tests/OpenGLCore/vertex/gl_call.h"

namespace nivra_test {
namespace {

constexpr GLenum kPoints = 0, kTriangles = 4, kTriangleStrip = 5, kQuads = 7;
using Gl3fv = void(GLAPIENTRY*)(const GLfloat*);

// What a draw handed the back end: per vertex the values of every
// attribute it reads, from the vertex or (not supplied) from the current
// normal and colour, whatever the layout.
struct DrawSeen {
    uint32_t primitive, vertex_count, index_count;
    std::vector<float> values;
    std::vector<uint16_t> indices;
    bool operator==(const DrawSeen&) const = default;
};
std::vector<DrawSeen> Seen(const GlRecordingBackEnd& b) {
    std::vector<DrawSeen> out;
    for (const GlDrawSnapshot& d : b.draws) {
        std::vector<float> values;
        for (uint32_t v = 0; v < d.desc.vertex_count; ++v) {
            for (uint32_t a = 0; a < 32; ++a) {
                std::vector<float> w = d.Attribute(v, a);
                if (w.empty() && (d.desc.not_supplied & (1u << a)) && a == kAttrNormal)
                    w.assign(d.current_normal, d.current_normal + 3);
                values.push_back(static_cast<float>(a));
                values.insert(values.end(), w.begin(), w.end());
            }
        }
        out.push_back({d.desc.primitive, d.desc.vertex_count, d.desc.index_count, values, d.indices});
    }
    return out;
}

class CacheTest : public ::testing::Test, public CachingContext {
public:
    void SetUp() override { Make(true); }
    void TearDown() override { __glSetCurrentContext(nullptr); }
    GlContext* ctx() const { return t->ctx; }
    GlGeometryCache& gc() const { return t->ctx->vtx->cap.gc; }
    // The end of a frame as the swap tells the context.
    void Swap() { ctx()->methods.notify_drawable(ctx(), kNotifySwap); }
    // A batch of n vertices, a colour and a position each.
    static void Batch(uint32_t n, float x0, GLenum mode = kPoints, float change_at = -1.0f) {
        Begin(mode);
        for (uint32_t i = 0; i < n; ++i) {
            Color3(0.01f * static_cast<float>(i % 50), 0.5f, 0.25f);
            float x = x0 + static_cast<float>(i);
            Vertex3(static_cast<float>(i) == change_at ? x + 0.5f : x, static_cast<float>(i % 7), 0);
        }
        End();
    }
    GlCacheRecord* Record(uint32_t n) const { return __glFindCacheRecord(ctx(), n, nullptr); }
};

// ---- the differential oracle ----

// Frames of batches of many sizes, with state changes between them, a
// batch inserted, one removed, a value changed mid-replay, client arrays
// rewritten with equal values and a batch of quads merged into strips.
void Script() {
    static float positions[60][3];
    for (int f = 0; f < 7; ++f) {
        if (f == 3) CacheTest::Batch(45, 500);  // inserted
        CacheTest::Batch(19, 0);
        CacheTest::Batch(20, 100);
        GLCALL(glEnable, GlE)(GL_TEXTURE_2D);   // what the pipeline reads changes: flushed
        CacheTest::Batch(100, 200, kTriangles, f == 4 ? 50.0f : -1.0f);
        GLCALL(glDisable, GlE)(GL_TEXTURE_2D);
        CacheTest::Batch(36, 300, kTriangleStrip);
        CacheTest::Batch(62, 600, kTriangles);  // two vertices trimmed at glEnd
        if (f != 5) CacheTest::Batch(24, 400, kQuads);  // removed in frame 5
        for (int i = 0; i < 60; ++i) positions[i][0] = static_cast<float>(i), positions[i][1] = 1, positions[i][2] = 2;
        Begin(kTriangles);
        for (int i = 0; i < 60; ++i) GLCALL(glVertex3fv, Gl3fv)(positions[i]);
        End();
        // One normal before glBegin (current state, not a column) and
        // positions by glVertex3fv; the normal changes in frame 4.
        GLCALL(glEnable, GlE)(GL_LIGHTING);
        GLCALL(glNormal3f, Gl3f)(0, f == 4 ? 1.0f : 0.0f, 1);
        Begin(kTriangles);
        for (int i = 0; i < 30; ++i) GLCALL(glVertex3fv, Gl3fv)(positions[i]);
        End();
        GLCALL(glDisable, GlE)(GL_LIGHTING);
        for (int b = 0; b < 3; ++b) {  // small quads merged into one indexed batch
            if (f == 6 && b == 1) GLCALL(glEnable, GlE)(GL_TEXTURE_2D);  // a flush in the middle of its replay
            Begin(kQuads);
            for (int i = 0; i < 12; ++i) Vertex3(static_cast<float>(b * 12 + i), 3, 0);
            End();
            Begin(kTriangleStrip);
            for (int i = 0; i < 4; ++i) Vertex3(static_cast<float>(i), 4, 0);
            End();
        }
        GLCALL(glDisable, GlE)(GL_TEXTURE_2D);
        Flush();
        GlContext* ctx = __glGetCurrentContext();
        ctx->methods.notify_drawable(ctx, kNotifySwap);
    }
}

TEST_F(CacheTest, CachingOnAndOffHandTheBackEndTheSameDraws) {
    ASSERT_EQ(ctx()->imm.caching[0], 1);
    Script();
    std::vector<DrawSeen> on = Seen(*backend);
    uint32_t hits = gc().acc_flags;
    Make(false);
    ASSERT_EQ(ctx()->imm.caching[0], 0);
    Script();
    std::vector<DrawSeen> off = Seen(*backend);
    ASSERT_EQ(on.size(), off.size());
    for (size_t i = 0; i < on.size(); ++i) EXPECT_TRUE(on[i] == off[i]) << "draw " << i;
    EXPECT_EQ(hits & 0xE, 0xEu);  // records were started, completed and found
}

// ---- sizes, states and replay ----

TEST_F(CacheTest, OnlyBatchesOfTwentyVerticesOrMoreTakeAPosition) {
    Batch(19, 0);
    Flush();
    EXPECT_EQ(gc().number, 0u);
    Batch(20, 0);
    Flush();
    EXPECT_EQ(gc().number, 1u);
    EXPECT_EQ(Record(0)->state, uint32_t{kCacheCandidate});
    EXPECT_EQ(Record(0)->vertex_count, 20u);
}

TEST_F(CacheTest, ABatchRepeatedOverThreeFramesIsReplayedFromItsCopy) {
    for (int frame = 1; frame <= 3; ++frame) {
        backend->draws.clear();
        Batch(102, 0);  // 34 triangles
        if (frame == 3) {
            // The whole batch matched at glEnd: the copy is drawn there.
            EXPECT_EQ(backend->draws.size(), 1u);
        }
        Flush();
        ASSERT_EQ(backend->draws.size(), 1u) << frame;
        const GlCacheRecord* r = Record(0);
        EXPECT_EQ(r->state, frame == 1 ? uint32_t{kCacheCandidate} : uint32_t{kCacheComplete}) << frame;
        if (frame == 3) {
            EXPECT_EQ(backend->draws[0].desc.stream[0].base, r->vertices);  // drawn from the copy
            EXPECT_EQ(gc().frame_flags & 0x8, 0x8u);
        }
        EXPECT_EQ(backend->draws[0].desc.vertex_count, 102u);
        Swap();
    }
    EXPECT_GT(gc().bytes_held, 0u);
}

// A colour per vertex drawn from the record (frame 2) and from the copy
// (frame 3): the stream names no buffer object (the record's own hardware
// buffer slot is not one), and every vertex keeps the colour it was given.
TEST_F(CacheTest, ARecordedBatchKeepsItsColourPerVertexAndReadsNoBufferObject) {
    const float corner[3][3] = {{1, 0.5f, 0}, {0, 1, 0.5f}, {0.5f, 0, 1}};
    for (int frame = 1; frame <= 3; ++frame) {
        SCOPED_TRACE(frame);
        backend->draws.clear();
        Begin(kTriangles);
        for (int v = 0; v < 24; ++v) {
            Color3(corner[v % 3][0], corner[v % 3][1], corner[v % 3][2]);
            Vertex3(static_cast<float>(v), static_cast<float>(v % 3), 0);
        }
        End();
        Flush();
        ASSERT_EQ(backend->draws.size(), 1u);
        const GlDrawSnapshot& d = backend->draws[0];
        EXPECT_EQ(d.desc.stream[0].buffer, nullptr);
        if (frame == 3) {
            EXPECT_EQ(d.desc.stream[0].base, Record(0)->vertices);
        }
        for (uint32_t v = 0; v < 24; ++v) {
            std::vector<float> c = d.Attribute(v, kAttrColor);
            ASSERT_GE(c.size(), 3u) << v;
            EXPECT_EQ(std::vector<float>(c.begin(), c.begin() + 3),
                      std::vector<float>(corner[v % 3], corner[v % 3] + 3)) << v;
        }
        Swap();
    }
}

TEST_F(CacheTest, LeavingAReplayKeepsWhatMatchedAndDrawsTheBatchOnce) {
    for (int frame = 1; frame <= 2; ++frame) {
        Batch(60, 0);
        Flush();
        Swap();
    }
    ASSERT_EQ(gc().replay, 1);
    backend->draws.clear();
    Batch(60, 0, kPoints, 41.0f);  // vertex 41 differs
    EXPECT_EQ(gc().replay, 0);
    EXPECT_EQ(gc().segment_changed, 1);
    Flush();
    ASSERT_EQ(backend->draws.size(), 1u);
    const GlDrawSnapshot& d = backend->draws[0];
    EXPECT_EQ(d.desc.vertex_count, 60u);
    for (uint32_t v = 0; v < 60; ++v)
        EXPECT_EQ(d.Attribute(v, kAttrPosition)[0], static_cast<float>(v) + (v == 41 ? 0.5f : 0.0f)) << v;
    EXPECT_EQ(d.Attribute(59, kAttrColor)[0], 0.01f * 9);
}

TEST_F(CacheTest, EqualValuesRewrittenIntoClientMemoryStillMatch) {
    static float data[30][3];
    auto frame = [&](float bump) {
        for (int i = 0; i < 30; ++i) data[i][0] = static_cast<float>(i) + bump, data[i][1] = 0, data[i][2] = 1;
        Begin(kTriangles);
        for (int i = 0; i < 30; ++i) GLCALL(glVertex3fv, Gl3fv)(data[i]);
        End();
    };
    for (int f = 0; f < 2; ++f) {
        frame(0);
        Flush();
        Swap();
    }
    // Tracking unavailable: every record carries the dummy, values decide.
    EXPECT_FALSE(__glTrackedUnchanged(__glLookupMemoryTracking(data)));
    backend->draws.clear();
    frame(0);  // the same values written again
    ASSERT_EQ(backend->draws.size(), 1u);
    EXPECT_EQ(backend->draws[0].desc.stream[0].base, Record(0)->vertices);
    Flush();
    Swap();
    EXPECT_EQ(gc().acc_flags & 0x8, 0x8u);
}

TEST_F(CacheTest, TheAddressRoadTrustsAnUnwrittenPageAndTheValueRoadAWrittenOne) {
    alignas(4096) static float data[1024][3];
    for (int i = 0; i < 30; ++i) data[i][0] = static_cast<float>(i), data[i][1] = 0, data[i][2] = 1;
    __glTrackingMarkPage(data, false);  // watched, not written
    auto frame = [&] {
        backend->draws.clear();
        Begin(kTriangles);
        for (int i = 0; i < 30; ++i) GLCALL(glVertex3fv, Gl3fv)(data[i]);
        End();
        Flush();
        Swap();
    };
    frame();
    frame();
    data[7][0] = 70.0f;  // the page is not marked written: the address matches
    frame();
    EXPECT_EQ(backend->draws[0].Attribute(7, kAttrPosition)[0], 7.0f);
    __glTrackingMarkPage(data, true);  // written: the values are compared
    frame();
    EXPECT_EQ(backend->draws[0].Attribute(7, kAttrPosition)[0], 70.0f);
    __glTrackingMarkPage(data, true);
}

// ---- the frame's sequence ----

TEST_F(CacheTest, AMissingBatchIsFoundAtTheNextPositionAndTheSequenceResynchronises) {
    for (int f = 0; f < 2; ++f) {
        for (uint32_t b = 0; b < 3; ++b) {
            Batch(30 + 10 * b, 100.0f * b);
            Flush();
        }
        Swap();
    }
    gc().frame_flags = 0;
    for (uint32_t b = 1; b < 3; ++b) {  // the first batch is gone
        Batch(30 + 10 * b, 100.0f * b);
        Flush();
    }
    EXPECT_EQ(gc().frame_flags & 0x8, 0x8u);
    EXPECT_EQ(gc().number, 3u);
    EXPECT_EQ(Record(2)->state, uint32_t{kCacheComplete});
    Swap();
    // An inserted batch takes the position it lands on; the next frames
    // learn the new sequence and replay it.
    for (int f = 0; f < 3; ++f) {
        backend->draws.clear();
        Batch(24, 900);
        Flush();
        Batch(40, 100);
        Flush();
        if (f == 2) {
            EXPECT_EQ(backend->draws[0].desc.stream[0].base, Record(0)->vertices);
        }
        Swap();
    }
}

TEST_F(CacheTest, FourFramesWithoutAHitTurnCachingOffForGood) {
    for (int f = 0; f < 5 && ctx()->imm.caching[0]; ++f) {
        Batch(30, static_cast<float>(f * 100));  // never the same twice
        Flush();
        Swap();
    }
    EXPECT_EQ(ctx()->imm.caching[0], 0);
    EXPECT_EQ(ctx()->imm.record_stream, nullptr);
    EXPECT_EQ(gc().first_block, nullptr);
    EXPECT_EQ(ctx()->outside.slots[kSlot_glBegin], __glExecuteDispatchTable().slots[kSlot_glBegin]);
    backend->draws.clear();
    Batch(30, 0);
    Flush();
    EXPECT_EQ(backend->draws.size(), 1u);
}

TEST_F(CacheTest, AFrameWithoutLargeBatchesFreesTheCopies) {
    for (int f = 0; f < 2; ++f) {
        Batch(90, 0);
        Flush();
        Swap();
    }
    ASSERT_GT(gc().bytes_held, 0u);
    Batch(9, 0);
    Flush();
    Swap();
    EXPECT_EQ(gc().bytes_held, 0u);
    EXPECT_EQ(Record(0)->state, uint32_t{kCacheEmpty});
}

TEST_F(CacheTest, ARestartedRecordReleasesTheBackEndsBuffers) {
    for (int f = 0; f < 2; ++f) {
        Batch(30, 0);
        Flush();
        Swap();
    }
    static uint32_t buffer[4] = {0};  // a hardware buffer the back end has not filled
    Record(0)->hw_vertex = buffer;
    Batch(30, 7);  // another batch at the position
    Flush();
    ASSERT_EQ(backend->CallsOf(29).size(), 1u);
    EXPECT_EQ(backend->CallsOf(29)[0].a, reinterpret_cast<uintptr_t>(buffer));
    EXPECT_EQ(Record(0)->hw_vertex, nullptr);
}

// ---- bad input ----

TEST_F(CacheTest, LimitsOfTheRecordStreamTheVertexDataAndTheBlocks) {
    // Many attribute calls per vertex (fourteen records each) run the record
    // stream (81,900 records of 16 bytes in the 32-bit tree) full: the batch
    // is drawn whole and takes no position.
    Begin(kTriangles);
    for (int i = 0; i < 6300; ++i) {
        for (int k = 0; k < 13; ++k) Color3(0.5f, 0.5f, static_cast<float>(k) / 13.0f);
        Vertex3(static_cast<float>(i), 0, 0);
    }
    End();
    Flush();
    ASSERT_EQ(backend->draws.size(), 1u);
    EXPECT_EQ(backend->draws[0].desc.vertex_count, 6300u);
    EXPECT_EQ(gc().number, 0u);
    // Vertex data beyond 65,535 words is not cached.
    backend->draws.clear();
    GLCALL(glEnable, GlE)(GL_LIGHTING);
    GLCALL(glEnable, GlE)(GL_COLOR_MATERIAL);
    Begin(kTriangles);
    for (int i = 0; i < 7200; ++i) {  // eleven words a vertex
        GLCALL(glNormal3f, Gl3f)(0, 0, 1);
        GLCALL(glColor4f, Gl4f)(1, 0, 0, 1);
        GLCALL(glVertex4f, Gl4f)(static_cast<float>(i), 0, 0, 1);
    }
    End();
    Flush();
    ASSERT_EQ(backend->draws.size(), 1u);
    EXPECT_EQ(backend->draws[0].desc.vertex_count, 7200u);
    EXPECT_EQ(backend->draws[0].desc.stream[0].stride, 44u);
    EXPECT_EQ(gc().number, 0u);
    GLCALL(glDisable, GlE)(GL_LIGHTING);
    Swap();
    // 2000 or more batches in a frame chain a second block and still replay.
    for (int f = 0; f < 3; ++f) {
        backend->draws.clear();
        for (int b = 0; b < 2100; ++b) {
            Batch(21, static_cast<float>(b));
            Flush();
        }
        EXPECT_EQ(gc().number, 2100u);
        Swap();
    }
    ASSERT_NE(gc().first_block->next, nullptr);
    EXPECT_EQ(Record(2050)->state, uint32_t{kCacheComplete});
    EXPECT_EQ(gc().acc_flags & 0x8, 0x8u);
}

TEST_F(CacheTest, ErrorsOfTheReplayEntriesAreTheCapturesErrors) {
    for (int f = 0; f < 2; ++f) {
        Batch(30, 0);
        Flush();
        Swap();
    }
    Begin(kPoints);
    ASSERT_EQ(gc().replay, 1);
    ASSERT_EQ(ctx()->imm.begin_mode, 1u);
    ASSERT_EQ(ctx()->selector, GlSelectorOf(ctx(), ctx()->replay));
    Begin(kPoints);
    EXPECT_EQ(ctx()->state.error, uint32_t{GL_INVALID_OPERATION});
    ctx()->state.error = 0;
    Begin(12);
    EXPECT_EQ(ctx()->state.error, uint32_t{GL_INVALID_ENUM});
    ctx()->state.error = 0;
    End();
    End();  // outside glBegin/glEnd
    EXPECT_EQ(Error(), GL_INVALID_OPERATION);
}

// A glBegin of another mode flushes the pending batch (new every frame),
// and the flush starts the replay of the next position: that glBegin is
// matched against the recording, so the next batch is replayed.
TEST_F(CacheTest, AGlBeginWhoseFlushStartsTheNextReplayIsMatched) {
    std::vector<DrawSeen> first;
    for (int f = 0; f < 4; ++f) {
        backend->draws.clear();
        Batch(30, 1000.0f * f, kTriangles);
        Batch(25, 100, kPoints);  // its glBegin flushes the triangles
        Flush();
        if (f == 0) first = Seen(*backend);
        Swap();
    }
    ASSERT_EQ(backend->draws.size(), 2u);
    ASSERT_NE(Record(1), nullptr);
    EXPECT_EQ(backend->draws[1].desc.stream[0].base, Record(1)->vertices);
    EXPECT_EQ(Seen(*backend)[1], first[1]);
    EXPECT_EQ(Error(), GL_NO_ERROR);
}

// The normal-and-vertex fast path: one normal before each glBegin and
// positions by glVertex3fv. With caching on the normal goes into a column
// of every vertex (one record, opcode 1074, per vertex), so primitives of
// different normals merge into one batch, which later frames replay; a
// normal changed in frame 3 leaves the replay and still reaches its vertices.
TEST_F(CacheTest, TheNormalAndVertexFastPathRecordsMergesAndReplays) {
    static float positions[30][3];
    for (int i = 0; i < 30; ++i) positions[i][0] = static_cast<float>(i), positions[i][1] = 1, positions[i][2] = 2;
    auto frame = [&](int f) {
        GLCALL(glEnable, GlE)(GL_LIGHTING);
        for (int p = 0; p < 3; ++p) {
            GLCALL(glNormal3f, Gl3f)(0, static_cast<float>(p) + (f == 3 && p == 1 ? 0.5f : 0.0f), 1);
            Begin(kTriangles);
            for (int i = 0; i < 9; ++i) GLCALL(glVertex3fv, Gl3fv)(positions[p * 9 + i]);
            End();
        }
        GLCALL(glDisable, GlE)(GL_LIGHTING);
        Flush();
        Swap();
    };
    // The normal of a vertex as the script gave it.
    auto normal_y = [](int f, uint32_t v) { return static_cast<float>(v / 9) + (f == 3 && v / 9 == 1 ? 0.5f : 0.0f); };
    for (int f = 0; f < 6; ++f) {
        SCOPED_TRACE(f);
        backend->draws.clear();
        frame(f);
        EXPECT_TRUE(__glNormalVertexPathInstalled(ctx(), 0));
        ASSERT_EQ(backend->draws.size(), 1u);  // the three primitives merged
        const GlDrawSnapshot& d = backend->draws[0];
        ASSERT_EQ(d.desc.vertex_count, 27u);
        for (uint32_t v = 0; v < 27; ++v) {
            EXPECT_EQ(d.Attribute(v, kAttrPosition), (std::vector<float>{static_cast<float>(v), 1, 2})) << v;
            EXPECT_EQ(d.Attribute(v, kAttrNormal), (std::vector<float>{0, normal_y(f, v), 1})) << v;
        }
        GlCacheRecord* r = Record(0);
        ASSERT_NE(r, nullptr);
        const bool from_copy = d.desc.stream[0].base == r->vertices;
        // Frame 3 leaves its replay, frame 4 makes the copies again.
        EXPECT_EQ(from_copy, f == 2 || f == 5);
        if (f == 1) {
            uint32_t combined = 0;
            for (uint32_t i = 0; i < r->record_count; ++i) combined += r->records[i].opcode == kRecVertexNormal;
            EXPECT_EQ(combined, 27u);
        }
    }
    EXPECT_EQ(Error(), GL_NO_ERROR);

    // A normal inside glBegin/glEnd puts the regular entries back first.
    GLCALL(glEnable, GlE)(GL_LIGHTING);
    GLCALL(glNormal3f, Gl3f)(0, 0, 1);
    Begin(kTriangles);
    GLCALL(glNormal3f, Gl3f)(1, 0, 0);
    EXPECT_FALSE(__glNormalVertexPathInstalled(ctx(), 0));
    for (int i = 0; i < 3; ++i) GLCALL(glVertex3fv, Gl3fv)(positions[i]);
    End();
    backend->draws.clear();
    Flush();
    ASSERT_EQ(backend->draws.size(), 1u);
    EXPECT_EQ(backend->draws[0].Attribute(2, kAttrNormal), (std::vector<float>{1, 0, 0}));

    // Caching off: the normal stays a current value and each primitive is a batch of its own.
    Make(false);
    backend->draws.clear();
    frame(0);
    EXPECT_FALSE(__glNormalVertexPathInstalled(ctx(), 0));
    EXPECT_EQ(backend->draws.size(), 3u);
}

}  // namespace
}  // namespace nivra_test
