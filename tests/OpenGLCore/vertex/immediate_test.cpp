// Immediate mode through the entry stubs: trimming, merging, the index
// tables of every mode, the split of a full buffer, the draw description,
// broken batches, clear, flush, finish, rectangles and bad input.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/OpenGLCore/vertex/gl_call.h"

namespace nivra_test {
namespace {

// These match the OpenGL enum values and run from 0 to 9 without a gap. One test loops from
// kPoints to kPolygon, and another uses 10 as the first invalid mode.
constexpr GLenum kPoints = 0, kLines = 1, kLineLoop = 2, kLineStrip = 3, kTriangles = 4, kStrip = 5, kFan = 6,
                 kQuads = 7, kQuadStrip = 8, kPolygon = 9;

class ImmediateTest : public ::testing::Test {
protected:
    void SetUp() override { __glSetCurrentContext(t.ctx); }
    // Declared before the context, so it is constructed first and destroyed last.
    // CachingContext::Make keeps the same order by hand.
    GlRecordingBackEnd backend;
    GlTestContext t;
    GlContext* ctx() { return t.ctx; }
    // Vertices at x = first, first + 1, ...
    void Vertices(int first, int n) {
        // The x coordinate doubles as the vertex's identity: Primitives reads it back, so a test
        // can tell which vertices a draw used even when its indices start again from 0.
        for (int i = first; i < first + n; ++i) Vertex3(static_cast<float>(i), 0.0f, 0.0f);
    }
};

TEST_F(ImmediateTest, TrimmingAndMergingOfPrimitives) {
    struct Case {
        const char* what;
        std::vector<std::pair<GLenum, int>> primitives;
        // The number of draws after the flush. The two fields below describe only the last of
        // them, so the points case lists just its line {2, 3}.
        uint32_t draws;
        uint32_t primitive;
        std::vector<std::vector<int>> drawn;  // by vertex x
    };
    const Case cases[] = {
        {"7 triangle vertices draw 2 triangles", {{kTriangles, 7}}, 1, kTriangles, {{0, 1, 2}, {3, 4, 5}}},
        {"3 quad vertices draw nothing", {{kQuads, 3}}, 0, 0, {}},
        {"two triangle pairs are one draw", {{kTriangles, 3}, {kTriangles, 3}}, 1, kTriangles, {{0, 1, 2}, {3, 4, 5}}},
        {"lines then a strip are one indexed line batch",
         {{kLines, 4}, {kLineStrip, 3}},
         1,
         kLines,
         {{0, 1}, {2, 3}, {4, 5}, {5, 6}}},
        {"a line loop of 3 closes", {{kLineLoop, 3}}, 1, kLines, {{0, 1}, {1, 2}, {2, 0}}},
        {"a polygon of 2 is dropped", {{kPolygon, 2}}, 0, 0, {}},
        {"points never merge with lines", {{kPoints, 2}, {kLines, 2}}, 2, kLines, {{2, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        backend.draws.clear();
        int x = 0;
        for (auto [mode, n] : c.primitives) {
            Begin(mode);
            for (int i = 0; i < n; ++i, ++x) {
                Color3(0.1f * static_cast<float>(x), 0.5f, 0.25f);
                Vertex3(static_cast<float>(x), 0.0f, 0.0f);
            }
            End();
        }
        // The case with two draws is left out because its points cannot wait to share a draw with
        // the lines that follow.
        if (c.draws < 2) {
            EXPECT_EQ(backend.draws.size(), 0u) << "nothing is drawn before the flush";
        }
        Flush();
        EXPECT_EQ(Error(), GL_NO_ERROR);
        ASSERT_EQ(backend.draws.size(), c.draws);
        // With no draws expected the list is empty, and back() on it would be undefined.
        if (!c.draws) continue;
        EXPECT_EQ(backend.draws.back().desc.primitive, c.primitive);
        EXPECT_EQ(Primitives(backend.draws.back()), c.drawn);
    }
}

TEST_F(ImmediateTest, CurrentValuesComeFromTheLastDrawnVertex) {
    Begin(kTriangles);
    for (int i = 0; i < 7; ++i) {
        // Red identifies the vertex: i = 5, the last of the second triangle, gives 0.5, while the
        // trimmed i = 6 would give 0.6.
        Color3(0.1f * static_cast<float>(i), 0.5f, 0.25f);
        Vertex3(static_cast<float>(i), 0.0f, 0.0f);
    }
    End();
    Flush();
    EXPECT_FLOAT_EQ(ctx()->state.current_color[0], 0.5f);  // vertex 6's colour; the 7th was dropped
}

// The decomposition the OpenGL rules give, winding kept.
std::vector<std::vector<int>> Reference(GLenum mode, int n) {
    std::vector<std::vector<int>> r;
    switch (mode) {
    case kLineLoop:
        for (int i = 0; i + 1 < n; ++i) r.push_back({i, i + 1});
        // The closing edge runs from the last vertex to the first, so n = 4 ends with {3, 0}.
        r.push_back({n - 1, 0});
        break;
    case kLineStrip:
        for (int i = 0; i + 1 < n; ++i) r.push_back({i, i + 1});
        break;
    case kStrip:
        // Each odd triangle swaps its first two vertices, or it would face the other way: i = 0
        // gives {0, 1, 2} and i = 1 gives {2, 1, 3}.
        for (int i = 0; i + 2 < n; ++i) r.push_back(i % 2 ? std::vector<int>{i + 1, i, i + 2} : std::vector<int>{i, i + 1, i + 2});
        break;
    case kFan:
    case kPolygon:
        // Every triangle shares vertex 0, so n = 4 gives {0, 1, 2} and {0, 2, 3}.
        for (int i = 1; i + 1 < n; ++i) r.push_back({0, i, i + 1});
        break;
    case kQuads:  // drawn as quads
        for (int q = 0; q + 3 < n; q += 4) r.push_back({q, q + 1, q + 2, q + 3});
        break;
    case kQuadStrip:  // quad (2i, 2i+1, 2i+3, 2i+2)
        for (int q = 0; q + 3 < n; q += 2) {
            // The first quad becomes {0, 1, 3} and {0, 3, 2}, which share the diagonal 0-3. A
            // split along 1-2 would cover the same quad but fail the comparison.
            r.push_back({q, q + 1, q + 3});
            r.push_back({q, q + 3, q + 2});
        }
        break;
    }
    // Index tables may start a triangle at any corner, so both sides of a comparison are rotated:
    // {2, 1, 3} becomes {1, 3, 2}. Lines and quads pass through unchanged, so their vertex order
    // must match exactly.
    for (auto& p : r) p = Normalised(p);
    return r;
}

std::vector<std::vector<int>> NormalisedAll(std::vector<std::vector<int>> v) {
    // Only the vertices inside a triangle rotate. The order of the primitives stays, so the
    // comparisons still check drawing order.
    for (auto& p : v) p = Normalised(p);
    return v;
}

TEST_F(ImmediateTest, IndexTablesOfEveryModeMatchTheReference) {
    for (GLenum mode : {kLineLoop, kLineStrip, kStrip, kFan, kQuads, kQuadStrip, kPolygon}) {
        // 7 is the count that leaves a remainder: quads keep 4 vertices and a quad strip keeps 6,
        // which is two quads.
        for (int n : {4, 7, 8}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << ", " << n << " vertices");
            backend.draws.clear();
            Begin(mode);
            Vertices(0, n);
            End();
            Flush();
            std::vector<std::vector<int>> drawn;
            for (const auto& d : backend.draws) {
                auto p = Primitives(d);
                drawn.insert(drawn.end(), p.begin(), p.end());
            }
            // Quads and quad strips trim to whole quads first.
            int whole = mode == kQuads ? n - n % 4 : mode == kQuadStrip ? n - n % 2 : n;
            EXPECT_EQ(NormalisedAll(drawn), Reference(mode, whole));
        }
    }
}

TEST_F(ImmediateTest, AFullBufferSplitsAStripWithItsWindingKept) {
    for (GLenum mode : {kStrip, kFan, kLineLoop, kQuadStrip}) {
        SCOPED_TRACE(mode);
        backend.draws.clear();
        Begin(mode);
        // 9000 is more than one draw may hold (8191), which forces a split. It is also even, so
        // the quad strip loses no vertex to trimming.
        Vertices(0, 9000);
        End();
        Flush();
        ASSERT_GE(backend.draws.size(), 2u);
        EXPECT_LE(backend.draws[0].desc.vertex_count, 8191u);
        std::vector<std::vector<int>> drawn;
        for (const auto& d : backend.draws) {
            auto p = Primitives(d);
            drawn.insert(drawn.end(), p.begin(), p.end());
        }
        // Joined together, the pieces must equal the unsplit primitive. A fan therefore needs
        // vertex 0 again in its later pieces, a strip must keep its odd and even turns, and a loop
        // must still close with {8999, 0}.
        EXPECT_EQ(NormalisedAll(drawn), Reference(mode, 9000));
    }
}

TEST_F(ImmediateTest, MoreVerticesThanTheBufferThroughEveryMode) {
    for (GLenum mode = kPoints; mode <= kPolygon; ++mode) {
        SCOPED_TRACE(mode);
        backend.draws.clear();
        Begin(mode);
        for (int i = 0; i < 20000; ++i) {
            Color3(1.0f, 0.0f, static_cast<float>(i % 2));
            Vertex3(static_cast<float>(i), 1.0f, 2.0f);
        }
        End();
        Flush();
        EXPECT_EQ(Error(), GL_NO_ERROR);
        // Two full draws hold at most 2 * 8191 = 16382 vertices, so 20000 need at least three.
        ASSERT_GE(backend.draws.size(), 3u);
        for (const auto& d : backend.draws) {
            EXPECT_LE(d.desc.vertex_count, 8191u);
            // A triangle strip that fills the buffer stays within this: 8191 vertices make 8189
            // triangles, or 24567 indices.
            EXPECT_LE(d.desc.index_count, 24570u);
            // Indices count from the start of their own draw, so one at or above vertex_count
            // would read past its vertices. ASSERT stops at the first bad index instead of
            // reporting thousands.
            for (uint16_t i : d.indices) ASSERT_LT(i, d.desc.vertex_count);
        }
    }
}

TEST_F(ImmediateTest, StreamsDescribeTheCapture) {
    // An indexed strip is drawn as GL_TRIANGLES with 16-bit indices.
    Begin(kStrip);
    Vertices(0, 4);
    End();
    Flush();
    ASSERT_EQ(backend.draws.size(), 1u);
    const GlDrawDescription& d = backend.draws[0].desc;
    EXPECT_EQ(d.primitive, kTriangles);
    EXPECT_EQ(d.index_type, GL_UNSIGNED_SHORT);
    // Four strip vertices make two triangles of three indices each.
    EXPECT_EQ(d.index_count, 6u);
    EXPECT_EQ(d.kind, kDrawImmediate);
    EXPECT_EQ(d.stream_count, 1u);
    // Colour is read but not given: it comes from the current value.
    EXPECT_EQ(d.supplied, kFmtPosition);
    EXPECT_EQ(d.not_supplied, kFmtColor);
    ASSERT_EQ(backend.CallsOf(kHookValidateDraw).size(), 1u);
    // The hook is given the primitive actually drawn, triangles (4), not the strip (5) passed to
    // glBegin.
    EXPECT_EQ(backend.CallsOf(kHookValidateDraw)[0].a, kTriangles);

    // A packed colour is four normalised unsigned bytes.
    backend.draws.clear();
    Begin(kTriangles);
    for (int i = 0; i < 3; ++i) {
        GLCALL(glColor4ub, void(GLAPIENTRY*)(GLubyte, GLubyte, GLubyte, GLubyte))(10, 20, 30, 40);
        Vertex3(static_cast<float>(i), 0, 0);
    }
    End();
    Flush();
    ASSERT_EQ(backend.draws.size(), 1u);
    const GlStreamDesc& s = backend.draws[0].desc.stream[0];
    ASSERT_EQ(s.element_count, 2u);
    // The order of the two elements is left open, so the colour is looked up by attribute. This
    // relies on the element count asserted above.
    const GlStreamElement* color = s.element[0].attribute == kAttrColor ? &s.element[0] : &s.element[1];
    EXPECT_EQ(color->type, GL_UNSIGNED_BYTE);
    EXPECT_EQ(color->components, 4u);
    EXPECT_EQ(color->normalized, 1);
    EXPECT_EQ(s.stride, 16u);  // one colour word and three position floats
    // The values come back as the raw bytes, not scaled to 0..1, although the element is marked
    // normalised.
    EXPECT_EQ(backend.draws[0].Attribute(2, kAttrColor), (std::vector<float>{10, 20, 30, 40}));
}

TEST_F(ImmediateTest, AChangeOfPrimitiveIsValidatedBeforeTheDraw) {
    auto draw = [&](GLenum mode, int n) {
        Begin(mode);
        Vertices(0, n);
        End();
        Flush();
    };
    // Drops the calls recorded so far. The counts below are running totals from here, so an
    // unchanged total means that the draw validated nothing.
    backend.ClearCalls();
    draw(kTriangles, 3);
    EXPECT_EQ(backend.CallsOf(kHookValidateState).size(), 1u);
    EXPECT_NE(ctx()->state.acc_group[2] & 0x8000, 0u);
    draw(kTriangles, 3);  // same primitive, no state changed: nothing to validate
    EXPECT_EQ(backend.CallsOf(kHookValidateState).size(), 1u);
    draw(kLines, 2);
    EXPECT_EQ(backend.CallsOf(kHookValidateState).size(), 2u);
    EXPECT_EQ(backend.draws.back().desc.primitive, kLines);
}

TEST_F(ImmediateTest, AMaterialChangeInsideAStripDrawsThePieces) {
    Begin(kStrip);
    Vertices(0, 4);
    End();  // pending
    Begin(kStrip);
    Vertices(100, 3);
    __glModules().break_immediate_batch(ctx(), 0);  // what glMaterial does inside a lit glBegin/glEnd
    // While the batch is broken, glEnd goes to a different function than the one in the execute
    // table. The next End must finish the pieces and put the usual entry back, as checked below.
    EXPECT_NE(ctx()->capture.slots[kSlot_glEnd], __glExecuteDispatchTable().slots[kSlot_glEnd]);
    Vertices(103, 3);
    End();
    EXPECT_EQ(ctx()->capture.slots[kSlot_glEnd], __glExecuteDispatchTable().slots[kSlot_glEnd]);
    EXPECT_EQ(ctx()->selector, GlSelectorOf(ctx(), ctx()->outside));
    EXPECT_EQ(ctx()->imm.begin_mode, 0u);
    // There is no Flush in this test: the break and the closing End have already drawn everything.
    ASSERT_EQ(backend.draws.size(), 3u);  // the strip before, then two pieces
    std::vector<std::vector<int>> first = NormalisedAll(Primitives(backend.draws[0]));
    EXPECT_EQ(first, Reference(kStrip, 4));
    std::vector<std::vector<int>> pieces;
    for (size_t i = 1; i < 3; ++i) {
        auto p = Primitives(backend.draws[i]);
        pieces.insert(pieces.end(), p.begin(), p.end());
    }
    // The six vertices 100 to 105 must still give four triangles. The second piece therefore needs
    // 101 and 102 again, and its first triangle is an odd one, {102, 101, 103}.
    auto expected = Reference(kStrip, 6);
    for (auto& tri : expected)
        for (int& v : tri) v += 100;
    EXPECT_EQ(NormalisedAll(pieces), expected);
    EXPECT_EQ(Primitives(backend.draws[1]).size(), 1u);  // the piece before the change
}

TEST_F(ImmediateTest, RectanglesClearFlushAndFinish) {
    GLCALL(glRecti, void(GLAPIENTRY*)(GLint, GLint, GLint, GLint))(1, 2, 3, 4);
    Flush();
    ASSERT_EQ(backend.draws.size(), 1u);
    const GlDrawSnapshot& d = backend.draws[0];
    EXPECT_EQ(d.desc.primitive, kQuads);
    const float expected[4][2] = {{1, 2}, {3, 2}, {3, 4}, {1, 4}};
    for (uint32_t v = 0; v < 4; ++v) {
        auto p = d.Attribute(v, kAttrPosition);
        EXPECT_EQ(p[0], expected[v][0]);
        EXPECT_EQ(p[1], expected[v][1]);
    }
    EXPECT_EQ(backend.CallsOf(kHookFlush).size(), 1u);

    // glClear: the accumulation bit of a drawable without one is removed.
    auto clear = GLCALL(glClear, void(GLAPIENTRY*)(GLbitfield));
    clear(0x4000 | 0x200);
    ASSERT_EQ(backend.CallsOf(kHookClear).size(), 1u);
    EXPECT_EQ(backend.CallsOf(kHookClear)[0].a, 0x4000u);
    clear(0x8000);
    EXPECT_EQ(Error(), GL_INVALID_VALUE);
    EXPECT_EQ(backend.CallsOf(kHookClear).size(), 1u);
    // A pending batch is drawn before the clear.
    Begin(kTriangles);
    Vertices(0, 3);
    End();
    // Cleared while the batch is still pending, so a draw found below must have been caused by
    // glClear.
    backend.ClearCalls();
    clear(0x100);
    // Taken once, because the two iterators can only be compared within the same list.
    auto calls = backend.calls();
    auto draw = std::find_if(calls.begin(), calls.end(), [](const GlHookCall& c) { return c.slot == kHookDraw; });
    auto cleared = std::find_if(calls.begin(), calls.end(), [](const GlHookCall& c) { return c.slot == kHookClear; });
    ASSERT_NE(draw, calls.end());
    EXPECT_LT(draw, cleared);

    // glFinish submits and then waits for the last fence; a timeout is not an error.
    GLCALL(glFinish, GlV)();
    EXPECT_EQ(backend.CallsOf(kHookFinish).size(), 1u);
    EXPECT_EQ(backend.CallsOf(kRecWaitFence).size(), 1u);
    backend.FailHook(kRecWaitFence);
    GLCALL(glFinish, GlV)();
    EXPECT_EQ(Error(), GL_NO_ERROR);
    // Inside glBegin/glEnd all three are errors.
    Begin(kTriangles);
    GLCALL(glFinish, GlV)();
    End();
    EXPECT_EQ(Error(), GL_INVALID_OPERATION);
}

TEST_F(ImmediateTest, ClearOfAnEmptyDrawableKeepsThePendingBatch) {
    Begin(kTriangles);
    Vertices(0, 3);
    End();
    // Set after End, when the triangle is already captured and waiting.
    ctx()->config.width = 0;
    GLCALL(glClear, void(GLAPIENTRY*)(GLbitfield))(0x4000);
    EXPECT_EQ(backend.draws.size(), 0u);
    EXPECT_EQ(backend.CallsOf(kHookClear).size(), 0u);
    // The batch still waits: begin_mode would be 0 if none did. The 3 is not the mode given to
    // glBegin, which was 4.
    EXPECT_EQ(ctx()->imm.begin_mode, 3u);
}

TEST_F(ImmediateTest, BadInputLeavesTheCaptureUsable) {
    Begin(10);
    EXPECT_EQ(Error(), GL_INVALID_ENUM);
    // The rejected glBegin opens nothing, which is why the End that follows is an error too.
    EXPECT_EQ(ctx()->imm.begin_mode, 0u);
    End();
    EXPECT_EQ(Error(), GL_INVALID_OPERATION);
    Begin(kTriangles);
    // The nested glBegin only records an error. The first one stays open and collects the three
    // vertices, which are drawn as usual.
    Begin(kTriangles);
    Vertices(0, 3);
    End();
    // Read only after End, since glGetError is itself an error between glBegin and glEnd.
    EXPECT_EQ(Error(), GL_INVALID_OPERATION);
    Flush();
    ASSERT_EQ(backend.draws.size(), 1u);
    EXPECT_EQ(backend.draws[0].desc.vertex_count, 3u);
}

}  // namespace
}  // namespace nivra_test
