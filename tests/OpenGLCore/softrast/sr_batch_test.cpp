// The vertex batch: every GL mode's decomposition (vertices, provoking
// vertex, edge flags in GL_LINE polygon mode, line-stipple resets seen as
// feedback reset tokens), indexed batches, vertex conversion, and batches
// an application can make bad (indices beyond the vertices, w = 0 or NaN).
#include <cmath>

#include "tests/OpenGLCore/softrast/sr_fixture.h"

namespace nivra_test {
namespace {

// Vertex i at a point of a circle (no three in a line), identified by its
// depth i / 16.
std::vector<SoftBatchVertex> Ring(uint32_t n) {
    std::vector<SoftBatchVertex> v;
    for (uint32_t i = 0; i < n; ++i) {
        // Steps of 0.9 radians keep the angles distinct. Seven steps make 6.3, just past a full
        // turn, so in a ring of 8 vertex 7 falls close to vertex 0 without meeting it.
        const double a = 0.4 + 0.9 * i;
        v.push_back({float(32 + 12 * std::cos(a)), float(16 + 12 * std::sin(a)), float(i) / 16.0f});
    }
    return v;
}

// Turns the recorded rasteriser calls in `seen` back into vertex numbers. The tests compare whole
// lists after each draw, so they rely on `seen` holding the latest draw alone.
class SoftBatchTest : public SoftDeviceTest {
protected:
    // Undoes the depth scaling of the vertex conversion: vertex 3 enters with z 3/16, is recorded
    // as 3/16 x s_depth and comes back as 3. Rounding absorbs the float error of the scale.
    int Id(float z) const { return int(std::lround(z / s_depth * 16.0f)); }
    // One list per call of the named function, in call order and with the vertices in argument
    // order, so a changed winding or drawing order fails a comparison too.
    std::vector<std::vector<int>> Primitives(const char* name) {
        std::vector<std::vector<int>> out;
        for (const SoftSeen& c : seen) {
            if (c.name != name) continue;
            std::vector<int> ids;
            for (float z : c.z) ids.push_back(Id(z));
            out.push_back(ids);
        }
        return out;
    }
    // Same filter and order as Primitives, so entry k here belongs to primitive k there.
    std::vector<int> Provoking(const char* name) {
        std::vector<int> out;
        for (const SoftSeen& c : seen)
            if (c.name == name) out.push_back(Id(c.provoking_z));
        return out;
    }
    void SetUp() override {
        SoftDeviceTest::SetUp();
        // Cached once per test: a test that changed the depth scale afterwards would get wrong
        // numbers from Id.
        s_depth = s()->depthScale;
    }
    float s_depth = 1;
};

// One draw of Ring(n) in GL mode `mode`; provoking[k] is the vertex that primitives[k] takes its
// flat colour from.
struct Decomposition {
    uint32_t mode, n;
    std::vector<std::vector<int>> primitives;
    std::vector<int> provoking;
};

TEST_F(SoftBatchTest, FilledPrimitivesOfEveryModeWithTheirProvokingVertex) {
    // Odd strip triangles swap their first two vertices to keep the winding: 1, 2, 3 is drawn as
    // 2, 1, 3. Both halves of a quad share its last vertex as the provoking one. Fan and polygon
    // give the same triangles, but the fan takes each triangle's newest vertex and the polygon
    // takes vertex 0.
    const Decomposition cases[] = {
        {4, 7, {{0, 1, 2}, {3, 4, 5}}, {2, 5}},  // the trailing vertex is not drawn
        {5, 5, {{0, 1, 2}, {2, 1, 3}, {2, 3, 4}}, {2, 3, 4}},
        {6, 5, {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}}, {2, 3, 4}},
        {7, 8, {{0, 1, 3}, {1, 2, 3}, {4, 5, 7}, {5, 6, 7}}, {3, 3, 7, 7}},
        {8, 6, {{0, 1, 3}, {2, 0, 3}, {2, 3, 5}, {4, 2, 5}}, {3, 3, 5, 5}},
        {9, 5, {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}}, {0, 0, 0}},
    };
    for (const Decomposition& c : cases) {
        DrawBatch(c.mode, Ring(c.n));
        EXPECT_EQ(Primitives("__glSoftFillTriangle"), c.primitives) << c.mode;
        EXPECT_EQ(Provoking("__glSoftFillTriangle"), c.provoking) << c.mode;
    }
}

TEST_F(SoftBatchTest, PointsAndLinesOfEveryMode) {
    const Decomposition cases[] = {
        {1, 5, {{0, 1}, {2, 3}}, {1, 3}},
        {2, 3, {{0, 1}, {1, 2}, {2, 0}}, {1, 2, 0}},
        {3, 4, {{0, 1}, {1, 2}, {2, 3}}, {1, 2, 3}},
        {2, 2, {{0, 1}, {1, 0}}, {1, 0}},  // a loop of two draws both ways
    };
    for (const Decomposition& c : cases) {
        DrawBatch(c.mode, Ring(c.n));
        EXPECT_EQ(Primitives("__glSoftDrawLine"), c.primitives) << c.mode;
        EXPECT_EQ(Provoking("__glSoftDrawLine"), c.provoking) << c.mode;
    }
    DrawBatch(0, Ring(3));
    EXPECT_EQ(Primitives("__glSoftDrawPoint"), (std::vector<std::vector<int>>{{0}, {1}, {2}}));
}

TEST_F(SoftBatchTest, LineModeEdgesFollowTheEdgeFlags) {
    Gl<void, GLenum, GLenum>(kSlot_glPolygonMode)(GL_FRONT_AND_BACK, GL_LINE);
    struct Case {
        uint32_t mode, n;
        // One flag per vertex, for the edge that starts there; empty means that no flags are
        // supplied and every border edge is drawn.
        std::vector<uint8_t> edges;
        std::vector<std::vector<int>> lines;
    } cases[] = {
        {4, 6, {1, 0, 1, 1, 1, 1}, {{0, 1}, {2, 0}, {3, 4}, {4, 5}, {5, 3}}},
        {7, 4, {}, {{0, 1}, {3, 0}, {1, 2}, {2, 3}}},  // the diagonal is not drawn
        {8, 6, {}, {{0, 1}, {1, 3}, {2, 0}, {2, 3}, {3, 5}, {4, 2}, {5, 4}}},  // no edge twice
        {5, 5, {}, {{0, 1}, {2, 0}, {2, 1}, {1, 3}, {2, 3}, {3, 4}, {4, 2}}},
        {6, 5, {}, {{0, 1}, {1, 2}, {0, 2}, {2, 3}, {0, 3}, {3, 4}, {4, 0}}},
        {9, 5, {}, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 0}}},
        {9, 5, {1, 1, 0, 1, 1}, {{0, 1}, {1, 2}, {3, 4}, {4, 0}}},
    };
    for (const Case& c : cases) {
        // In the first case flag 1 is 0, so 1-2 is missing while 0-1 and 2-0 stay. The quad's
        // triangles 0, 1, 3 and 1, 2, 3 each leave out side 1-3, which gives the order 0-1, 3-0,
        // 1-2, 2-3.
        DrawBatch(c.mode, Ring(c.n), {}, c.edges);
        EXPECT_EQ(Primitives("__glSoftDrawLine"), c.lines) << c.mode;
    }
}

TEST_F(SoftBatchTest, StippleResetsAsFeedbackResetTokens) {
    std::vector<GLfloat> buffer(512);
    // GL accepts a new feedback buffer only outside feedback mode, so this comes before the loop.
    Gl<void, GLsizei, GLenum, GLfloat*>(kSlot_glFeedbackBuffer)(GLsizei(buffer.size()), GL_2D, buffer.data());
    Gl<void, GLenum, GLenum>(kSlot_glPolygonMode)(GL_FRONT_AND_BACK, GL_LINE);
    struct Case {
        // Separate lines, triangles and quads restart the stipple for each primitive: 6 vertices
        // in mode 4 give 2 resets. Connected modes restart once per draw.
        uint32_t mode, n, resets, lines;
    } cases[] = {{1, 4, 2, 2}, {3, 4, 1, 3}, {2, 3, 1, 3}, {4, 6, 2, 6}, {5, 5, 1, 7},
                 {6, 4, 1, 5}, {7, 8, 2, 8}, {8, 6, 1, 7}, {9, 5, 1, 5}};
    for (const Case& c : cases) {
        Gl<GLint, GLenum>(kSlot_glRenderMode)(GL_FEEDBACK);
        DrawBatch(c.mode, Ring(c.n));
        // Leaving feedback mode returns the number of floats written, or a negative number if the
        // buffer overflowed, which the next check catches.
        const GLint count = Gl<GLint, GLenum>(kSlot_glRenderMode)(GL_RENDER);
        ASSERT_GT(count, 0) << c.mode;
        uint32_t resets = 0, lines = 0;
        // A GL_2D line takes five floats: its token and two x, y pairs. With any other record in
        // between, the walk would read a coordinate as a token.
        for (GLint k = 0; k < count; k += 5) {
            ASSERT_TRUE(buffer[k] == GL_LINE_TOKEN || buffer[k] == GL_LINE_RESET_TOKEN) << c.mode << " at " << k;
            // A reset token stands for a line as well, so it counts in both totals.
            resets += buffer[k] == GL_LINE_RESET_TOKEN;
            ++lines;
        }
        EXPECT_EQ(resets, c.resets) << c.mode;
        EXPECT_EQ(lines, c.lines) << c.mode;
        EXPECT_EQ(buffer[0], float(GL_LINE_RESET_TOKEN)) << c.mode;
    }
}

TEST_F(SoftBatchTest, IndexedBatchesReadThroughTheirIndices) {
    for (GLenum type : {GL_UNSIGNED_BYTE, GL_UNSIGNED_SHORT, GL_UNSIGNED_INT}) {
        // The same three indices in each width must give the same points, in index order rather
        // than vertex order.
        Batch(Ring(3), {2, 0, 1}, {}, type);
        Draw(0);
        EXPECT_EQ(Primitives("__glSoftDrawPoint"), (std::vector<std::vector<int>>{{2}, {0}, {1}})) << type;
    }
    Batch(Ring(4), {3, 1, 2, 0, 2, 1});
    Draw(4);
    EXPECT_EQ(Primitives("__glSoftFillTriangle"), (std::vector<std::vector<int>>{{3, 1, 2}, {0, 2, 1}}));
}

TEST_F(SoftBatchTest, AnIndexedBatchTakesEachVertexsOwnEdgeFlag) {
    Gl<void, GLenum, GLenum>(kSlot_glPolygonMode)(GL_FRONT_AND_BACK, GL_LINE);
    // Vertex 1 has flag 0: its edge is not drawn wherever the index list puts it.
    Batch(Ring(3), {2, 1, 0}, {1, 0, 1});
    Draw(4);
    // Edge 2-1 starts at vertex 2 and 0-2 at vertex 0, both flagged 1; 1-0 starts at vertex 1 and
    // is left out.
    EXPECT_EQ(Primitives("__glSoftDrawLine"), (std::vector<std::vector<int>>{{2, 1}, {0, 2}}));
}

TEST_F(SoftBatchTest, IndicesBeyondTheVerticesDrawNothingOfTheirPrimitive) {
    // With 3 vertices the valid indices are 0 to 2. The huge index would overflow 32 bits if
    // multiplied by the vertex stride.
    Batch(Ring(3), {0, 7, 1, 2, 0x7FFFFFFF});
    Draw(0);
    EXPECT_EQ(Primitives("__glSoftDrawPoint"), (std::vector<std::vector<int>>{{0}, {1}, {2}}));
    // Index 9 costs the whole second triangle, though its other two vertices are valid.
    Batch(Ring(4), {0, 1, 2, 0, 9, 3});
    Draw(4);
    EXPECT_EQ(Primitives("__glSoftFillTriangle"), (std::vector<std::vector<int>>{{0, 1, 2}}));
}

TEST_F(SoftBatchTest, VerticesWithoutAFiniteWindowPositionAreNotDrawn) {
    const float nan = std::nanf("");
    const float inf = INFINITY;
    for (int k = 0; k < 4; ++k) {
        // Only vertex 1 is spoilt, so triangle 0, 1, 2 goes and 3, 4, 5 shows that the rest of the
        // batch is still drawn.
        std::vector<SoftBatchVertex> v = Ring(6);
        if (k == 0) v[1].rhw = 0.0f;  // w = 0
        if (k == 1) v[1].x = nan;
        if (k == 2) v[1].y = inf;
        if (k == 3) v[1].rhw = nan;
        DrawBatch(4, v);
        EXPECT_EQ(Primitives("__glSoftFillTriangle"), (std::vector<std::vector<int>>{{3, 4, 5}})) << k;
    }
}

TEST_F(SoftBatchTest, ConversionOfColoursTextureSetsAndSpecular) {
    GlSoftBatch& b = ctx()->soft_batch;
    // x y z rhw, colour, texture set 0 (one float), texture set 1 (two floats)
    std::vector<float> words = {3, 4, 0.5f, 0.5f, 0, 0.25f, 0.5f, 0.75f};
    const uint32_t color = 0x80FF4000;  // A 0x80, R 0xFF, G 0x40, B 0
    // Copies the colour's bits; an assignment would store its numeric value as a float instead.
    std::memcpy(&words[4], &color, 4);
    Batch({{3, 4}});
    // These settings replace what Batch described, so they must follow it. The batch points into
    // `words`, which has to outlive the conversion. Eight floats make the stride of 32 bytes, and
    // the texture sets start at words 5 and 6, bytes 20 and 24.
    b.vertices = words.data();
    b.stride = 32;
    b.has_texture[0] = b.has_texture[1] = 1;
    b.texture_offset[0] = 20;
    b.texture_offset[1] = 24;
    b.texture_components[0] = 1;
    b.texture_components[1] = 2;
    // Loading comes first: the conversion below reads the vertexData it leaves.
    ASSERT_TRUE(__glSoftLoadBatch(ctx()));
    EXPECT_EQ(s()->vertexFormat, 0x1u | 0x4u | 0x20u | 0x40u | (1u << 15) | (2u << 29));
    EXPECT_EQ(s()->attributeCount, 4u);
    SoftVertex v{};
    ASSERT_TRUE(__glSoftConvertVertex(ctx(), &v, s()->vertexData, 1));
    EXPECT_EQ(v.z, 0.5f * s()->depthScale);
    // w is the reciprocal of rhw: 1 / 0.5.
    EXPECT_EQ(v.w, 2.0f);
    EXPECT_EQ(std::vector<float>(v.frontColor, v.frontColor + 4), (std::vector<float>{255, 64, 0, 128}));
    // Without two-sided lighting the back face gets the front colour. Channels stay in 0 to 255,
    // ordered R, G, B, A.
    EXPECT_EQ(std::vector<float>(v.backColor, v.backColor + 4), (std::vector<float>{255, 64, 0, 128}));
    EXPECT_EQ(std::vector<float>(v.frontSpecular, v.frontSpecular + 4), (std::vector<float>{0, 0, 0, 255}));
    // Components that are not supplied become 0, and the fourth becomes 1.
    EXPECT_EQ(std::vector<float>(v.texCoord[0], v.texCoord[0] + 4), (std::vector<float>{0.25f, 0, 0, 1}));
    EXPECT_EQ(std::vector<float>(v.texCoord[1], v.texCoord[1] + 4), (std::vector<float>{0.5f, 0.75f, 0, 1}));
    // Compares addresses: the current colour points into the vertex itself, so a plain copy of a
    // SoftVertex would still point at the original.
    EXPECT_EQ(v.color, v.frontColor);
}

TEST_F(SoftBatchTest, TwoSidedLightingReadsTheBackColour) {
    enable(GL_LIGHTING);
    Gl<void, GLenum, GLint>(kSlot_glLightModeli)(GL_LIGHT_MODEL_TWO_SIDE, 1);
    std::vector<SoftBatchVertex> v = {{3, 4}};
    // Every colour byte differs between front and back, so a swapped face or channel shows.
    v[0].color = 0xFF112233;
    v[0].back = 0xFF445566;
    Batch(v);
    ASSERT_TRUE(__glSoftLoadBatch(ctx()));
    SoftVertex out{};
    ASSERT_TRUE(__glSoftConvertVertex(ctx(), &out, s()->vertexData, 1));
    EXPECT_EQ(out.frontColor[0], float(0x11));
    EXPECT_EQ(out.backColor[0], float(0x44));
    EXPECT_EQ(out.backColor[2], float(0x66));
}

}  // namespace
}  // namespace nivra_test
