// Draw-time validation: the primitive table's cell, primitive type and draw
// path by chip and GL state; the clip codes' decision; refused draw ranges.
#include <gtest/gtest.h>

#include <vector>

#include "OpenGLCore/backend/gl_hw_validate.h"
#include "OpenGLCore/core/gl_enums.h"
#include "OpenGLCore/vertex/gl_vertex_state.h"

namespace nivra_test {
namespace {

// One row of the selection table test. The column has no field of its own because it must equal
// the GL mode in `in`, and `what` names the row when a check fails.
struct SelectCase {
    const char* what;
    GlHwSelectInput in;
    uint32_t row, type, path, edge_mask;
    bool points;
};

// Baseline input: zeroed first, then rendering mode and point size 1, so that a case deviates from
// a plain draw only in what it names.
GlHwSelectInput In(uint32_t chip, uint32_t mode, uint32_t front = GL_FILL, uint32_t back = GL_FILL, bool indexed = false) {
    GlHwSelectInput in{};
    in.chip_code = chip;
    in.mode = mode;
    in.front = front;
    in.back = back;
    in.indexed = indexed;
    in.render_mode = GL_RENDER;
    in.point_size = 1.0f;
    return in;
}
// Changes a copy of a baseline input. The callable has to take its argument by reference,
// otherwise its assignment would be lost before the copy is returned.
template <class F>
GlHwSelectInput With(GlHwSelectInput in, F f) {
    f(in);
    return in;
}

TEST(GlHwValidate, TheSelectionPicksCellTypeAndPathByChipAndState) {
    // The expected rows follow a pattern. Chip 5 starts at 0, 2 or 4 for point, line or fill, the
    // other chips at 8 or 10 for line or fill, and an indexed draw adds one: outlined indexed
    // quads on chip 4 give 8 + 1 = 9. Lines and points keep the fill row whatever the polygon
    // mode.
    const std::vector<SelectCase> cases = {
        {"chip 5 triangles", In(5, GL_TRIANGLES), 4, 4, 0, 7, false},
        {"chip 5 indexed", In(5, GL_TRIANGLES, GL_FILL, GL_FILL, true), 5, 4, 0, 7, false},
        {"chip 5 loop", In(5, GL_LINE_LOOP), 4, 3, 0, 7, false},
        {"chip 5 polygon", In(5, GL_POLYGON), 4, 6, 0, 7, false},
        {"chip 5 outlined quads", In(5, GL_QUADS, GL_LINE, GL_LINE), 2, 4, 0, 6, false},
        {"chip 5 fill front, line back", In(5, GL_POLYGON, GL_FILL, GL_LINE), 4, 6, 0, 6, false},
        {"chip 5 line front, fill back", In(5, GL_QUADS, GL_LINE, GL_FILL), 4, 4, 0, 6, false},
        {"chip 5 point polygons", In(5, GL_TRIANGLES, GL_POINT, GL_POINT), 0, 4, 0, 7, true},
        {"chip 5 lines ignore the polygon mode", In(5, GL_LINES, GL_POINT, GL_POINT), 4, 2, 0, 7, false},
        {"chip 5 big points on lines", With(In(5, GL_LINES), [](auto& i) { i.point_size = 2; }), 4, 2, 3, 7, false},
        {"chip 5 feedback", With(In(5, GL_TRIANGLES), [](auto& i) { i.render_mode = GL_FEEDBACK; }), 0, 0, 3, 7, false},
        {"chip 5 select", With(In(5, GL_POINTS), [](auto& i) { i.render_mode = GL_SELECT; }), 0, 0, 3, 7, false},
        {"chip 5 smooth lines", With(In(5, GL_LINE_STRIP), [](auto& i) { i.line_smooth = true; }), 4, 3, 3, 7, false},
        {"chip 5 texture", With(In(5, GL_POINTS), [](auto& i) { i.texture_needs_software = true; }), 4, 1, 3, 7, true},
        {"chip 4 triangles", In(4, GL_TRIANGLES), 10, 4, 1, 7, false},
        {"chip 6 indexed quads", In(6, GL_QUADS, GL_FILL, GL_FILL, true), 11, 4, 1, 7, false},
        {"chip 7 loop", In(7, GL_LINE_LOOP), 10, 3, 1, 7, false},
        {"chip 4 differing modes", In(4, GL_TRIANGLES, GL_FILL, GL_LINE), 10, 4, 3, 7, false},
        {"chip 4 lines with differing modes", In(4, GL_LINES, GL_FILL, GL_LINE), 10, 2, 1, 7, false},
        {"chip 4 outlined quads", In(4, GL_QUADS, GL_LINE, GL_LINE, true), 9, 4, 1, 7, false},
        {"chip 6 two-sided strip", With(In(6, GL_TRIANGLE_STRIP), [](auto& i) { i.two_sided_lighting = true; }), 10, 4,
         1, 7, false},
        {"chip 7 two-sided outlines", With(In(7, GL_TRIANGLES, GL_LINE, GL_LINE), [](auto& i) { i.two_sided_lighting = true; }),
         8, 4, 3, 7, false},
        {"chip 4 smooth polygons", With(In(4, GL_TRIANGLES), [](auto& i) { i.polygon_smooth = true; }), 10, 4, 3, 7, false},
        {"chip 4 smooth polygons in GL_LINE", With(In(4, GL_TRIANGLES, GL_LINE, GL_LINE), [](auto& i) { i.polygon_smooth = true; }),
         8, 4, 1, 7, false},
        {"chip 4 software points", With(In(4, GL_POINTS), [](auto& i) { i.software_points = true; }), 10, 1, 3, 7, true},
        {"chip 4 feedback", With(In(4, GL_LINES), [](auto& i) { i.render_mode = GL_FEEDBACK; }), 0, 0, 3, 7, false},
    };
    for (const SelectCase& c : cases) {
        const GlHwSelection s = __glHwSelectPrimitive(c.in);
        EXPECT_EQ(s.path, c.path) << c.what;
        // The path is compared before this skip. The zeros these rows hold for row and type are
        // placeholders, so comparing them would test nothing.
        if (c.path == kGlPathSoftware && c.type == 0) continue;  // feedback and selection draw nothing here
        EXPECT_EQ(s.row, c.row) << c.what;
        EXPECT_EQ(s.column, c.in.mode) << c.what;
        EXPECT_EQ(s.type, c.type) << c.what;
        EXPECT_EQ(s.edge_mask, c.edge_mask) << c.what;
        EXPECT_EQ(s.points, c.points) << c.what;
    }
}

// Feeds selections straight into the cell queries, so a change to the rows or columns of the
// selection shows up here as well.
TEST(GlHwValidate, CellsNameThePatternsTheirRowsDrawWith) {
    GlHwSelection loop = __glHwSelectPrimitive(In(5, GL_LINE_LOOP));
    EXPECT_EQ(__glHwCellPattern(loop, false), kGlPatNone);  // chip 5 draws no loops from vertex buffers
    EXPECT_EQ(__glHwCellPattern(__glHwSelectPrimitive(In(4, GL_LINE_LOOP)), false), kGlPatLineLoop);
    EXPECT_EQ(__glHwCellPattern(__glHwSelectPrimitive(In(5, GL_QUADS, GL_LINE, GL_LINE)), false), kGlPatQuadEdges);
    EXPECT_EQ(__glHwCellPattern(__glHwSelectPrimitive(In(5, GL_POLYGON)), false), kGlPatTriFan);
    EXPECT_EQ(__glHwCellPattern(__glHwSelectPrimitive(In(6, GL_TRIANGLE_FAN)), true), kGlPatFanTris);
    EXPECT_TRUE(__glHwCellUsesEdgeBuckets(__glHwSelectPrimitive(In(4, GL_POLYGON, GL_LINE, GL_LINE))));
    EXPECT_TRUE(__glHwCellUsesEdgeBuckets(__glHwSelectPrimitive(In(4, GL_TRIANGLES, GL_LINE, GL_LINE, true))));
    // Outlined separate triangles and polygons use edge buckets, while an outlined strip does not;
    // the filled quads below show that the line mode is needed too.
    EXPECT_FALSE(__glHwCellUsesEdgeBuckets(__glHwSelectPrimitive(In(4, GL_TRIANGLE_STRIP, GL_LINE, GL_LINE))));
    EXPECT_FALSE(__glHwCellUsesEdgeBuckets(__glHwSelectPrimitive(In(4, GL_QUADS))));
}

// The expected rows are the odd, indexed ones, and the column falls back to the basic list: fans
// and quads become triangles, a line strip becomes lines. The line strip stays in row 11 despite
// its GL_LINE front mode.
TEST(GlHwValidate, ClippedDrawsComeBackAsIndexedListsOfTheirFrontMode) {
    struct Case {
        uint32_t front, mode, row, column, type;
    } cases[] = {
        {GL_FILL, GL_TRIANGLE_FAN, 11, GL_TRIANGLES, 4},
        {GL_LINE, GL_QUADS, 9, GL_TRIANGLES, 4},
        {GL_LINE, GL_LINE_STRIP, 11, GL_LINES, 2},
        {GL_FILL, GL_POINTS, 11, GL_POINTS, 1},
    };
    for (const Case& c : cases) {
        const GlHwSelection s = __glHwSelectClippedPrimitive(c.front, c.mode);
        EXPECT_EQ(s.row, c.row) << c.mode;
        EXPECT_EQ(s.column, c.column) << c.mode;
        EXPECT_EQ(s.type, c.type) << c.mode;
    }
}

// The first argument holds the bits common to the vertices' codes, the second the bits set in at
// least one. The cases fix which bits count: 0x800 but not 0x1000 in the first, 0x10 and 0x8000
// but not 0xF in the second.
TEST(GlHwValidate, ClipCodesDrawSkipOrClip) {
    EXPECT_EQ(__glHwClipDecision(0, 0), kGlClipDraw);
    EXPECT_EQ(__glHwClipDecision(0x1, 0x1), kGlClipNothing);   // every vertex outside one plane
    EXPECT_EQ(__glHwClipDecision(0x800, 0xFFFF), kGlClipNothing);
    EXPECT_EQ(__glHwClipDecision(0, 0x10), kGlClipStage);       // some outside
    EXPECT_EQ(__glHwClipDecision(0, 0x8000), kGlClipStage);
    EXPECT_EQ(__glHwClipDecision(0x1000, 0xF), kGlClipDraw);    // bits outside the planes' words
}

// The steps build on one another: each changes a few fields of `d` and keeps the rest, so their
// order matters.
TEST(GlHwValidate, DrawParametersAreTakenAndBadRangesRefused) {
    const uint16_t shorts[4] = {0, 1, 2, 5};
    const uint8_t bytes[3] = {0, 1, 2};
    GlDrawDescription d{};
    d.kind = kDrawArrays;
    d.index_count = 3;
    d.index_type = GL_UNSIGNED_BYTE;
    d.index_pointer = bytes;
    d.vertex_count = 3;
    GlHwDrawParams p{};
    ASSERT_EQ(__glHwCopyDrawParams(d, &p), kGlDrawOk);
    EXPECT_EQ(p.index_size, 1u);
    EXPECT_EQ(p.count, 3u);

    d.index_type = GL_FLOAT;
    EXPECT_EQ(__glHwCopyDrawParams(d, &p), kGlDrawBadIndexType);
    d.index_type = GL_UNSIGNED_SHORT;
    d.index_pointer = nullptr;
    EXPECT_EQ(__glHwCopyDrawParams(d, &p), kGlDrawNoIndices);
    d.index_pointer = shorts;
    // The fourth index is 5, which needs six vertices. The same indices therefore fail with a
    // vertex count of 5 and pass with 6.
    d.index_count = 4;
    d.vertex_count = 5;  // index 5 names a sixth vertex
    EXPECT_EQ(__glHwCopyDrawParams(d, &p), kGlDrawIndexRange);
    d.vertex_count = 6;
    EXPECT_EQ(__glHwCopyDrawParams(d, &p), kGlDrawOk);
    // The offset counts bytes: 2 skips one 16-bit index, so reading starts at shorts[1], which is
    // 1. The count drops to 3 to stay inside the four-element array.
    d.index_offset = 2;  // an element buffer's offset
    d.index_count = 3;
    ASSERT_EQ(__glHwCopyDrawParams(d, &p), kGlDrawOk);
    EXPECT_EQ(__glHwReadIndex(p.indices, 2, 0), 1u);

    GlDrawDescription a{};
    a.kind = kDrawArrays;
    a.first_vertex = 4;
    a.vertex_count = 10;
    // The vertex count includes the vertices before the first one drawn: 10 - 4 leaves 6. With a
    // count of 4 nothing is left, which is reported as empty and not as an error.
    ASSERT_EQ(__glHwCopyDrawParams(a, &p), kGlDrawOk);
    EXPECT_EQ(p.first, 4u);
    EXPECT_EQ(p.count, 6u);
    a.vertex_count = 4;
    EXPECT_EQ(__glHwCopyDrawParams(a, &p), kGlDrawEmpty);

    // The size is (count - 1) x stride + element size: 0x10000 x 0x10000 + 16. A count of zero has
    // to be handled apart, since count - 1 would wrap.
    EXPECT_EQ(__glHwStreamBytes(0x10000, 0x10001, 16), 0x100000010ull);  // past 32 bits
    EXPECT_EQ(__glHwStreamBytes(32, 0, 16), 0u);
}

}  // namespace
}  // namespace nivra_test
