// The clip-code tests per primitive mode: the decomposition of each mode
// into points, lines, triangles and quads, the reject, pass and clip
// decision on their codes, the edge flags of the GL_LINE polygon mode and
// the flushes.
#include "OpenGLCore/softrast/clip_tests.h"

#include "OpenGLCore/softrast/clip_clippers.h"

namespace {

// The vertex numbers of a batch: its own numbering, or the index list.
// An index outside the processed vertices names no vertex: the primitive
// that uses it is skipped.
template <bool Indexed>
struct Source {
    const ClipStageState* s;
    // For an indexed draw this is the number of indices, not of vertices; the modes below build
    // their primitives from this count.
    uint32_t Count() const { return Indexed ? s->indexCount : s->vertexCount; }
    bool At(uint32_t i, uint32_t* v) const {
        // Without indices, position i is the vertex number itself and needs no range test, as the
        // loops stay below Count().
        if (!Indexed) return *v = i, true;
        // The index is put together from single bytes, lowest first, so the list needs no
        // alignment: bytes 34 12 (hex) read as 0x1234.
        const uint8_t* p = s->indexData + size_t(i) * s->indexSize;
        *v = s->indexSize == 1 ? p[0] : s->indexSize == 2 ? uint32_t(p[0] | p[1] << 8)
                                                          : uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24);
        // This number later indexes codeData and the vertex buffer, so the range test here
        // protects both reads.
        return *v < s->vertexCount;
    }
    // Turns N positions into N vertex numbers and stops at the first bad one. After false, v is
    // only partly filled and must not be used.
    template <uint32_t N>
    bool Fetch(const uint32_t (&at)[N], uint32_t (&v)[N]) const {
        for (uint32_t k = 0; k < N; ++k)
            if (!At(at[k], &v[k])) return false;
        return true;
    }
};

// Takes one primitive at a time and decides by its clip codes whether to drop it, pass it on or
// clip it. The mode functions below only pick the vertices.
struct Walk {
    GlBackEndState* be;
    ClipStageState* s;
    bool edges;  // GL_LINE polygon mode: edge flags are written

    // Looked up by vertex number, not by position in the index list. Without a flag array every
    // edge counts as a boundary.
    uint8_t Flag(uint32_t v) const { return s->edgeFlagData ? s->edgeFlagData[v] != 0 : 1; }
    // A bit survives only if every vertex is outside that same side. Codes 0x1, 0x3 and 0x1 leave
    // 0x1 and reject the triangle, while 0x1 and 0x2 leave 0, as the line may cross the view.
    template <uint32_t N>
    uint32_t And(const uint32_t (&v)[N]) const {
        uint32_t c = ~0u;
        for (uint32_t x : v) c &= s->codeData[x];
        return c;
    }
    // A bit is set if at least one vertex has it, which is what the clipping decision asks for.
    template <uint32_t N>
    uint32_t Or(const uint32_t (&v)[N]) const {
        uint32_t c = 0;
        for (uint32_t x : v) c |= s->codeData[x];
        return c;
    }
    void AfterPrimitive() const {
        // At most 3249 indices remain after this test, and a clipped primitive adds at most 75, so
        // the next one ends within the 3324 entries of the output areas. Skipping the call after a
        // primitive would break that bound.
        if (s->outIndexCount > s->flushThreshold) __glClipFlush(be);
    }
    // Room in the back end's buffer for what one clipped primitive appends;
    // a flush frees it.
    bool RoomToClip() const {
        // Flushing before the clip keeps the vertices of one primitive in the same group as its
        // indices.
        if (!__glClipHasVertexRoom(s)) __glClipFlush(be);
        // Still false when even an empty group cannot take a full list; the callers then skip the
        // primitive.
        return __glClipHasVertexRoom(s);
    }
    void Point(uint32_t v) const {
        // A point cannot be clipped, so one bit of the force mask drops it. A point outside only
        // the left, right, top or bottom side is still emitted.
        if (s->codeData[v] & kClipForceMask) return;
        __glClipEmitPoint(s, v);
        AfterPrimitive();
    }
    void Line(uint32_t a, uint32_t b) const {
        const uint32_t v[2] = {a, b};
        // Must come before the force test: a line wholly outside one side needs no clipping, even
        // if it also has force bits.
        if (And(v) & kClipRejectMask) return;
        // The four lowest side bits are not in this mask, so a line that merely crosses the left
        // side (0x1 with 0) goes out unclipped, while near (0x10) or a guard bit sends it to the
        // clipper.
        if (Or(v) & kClipForceMask) {
            if (!RoomToClip()) return;
            __glClipLine(s, a, b);
        } else {
            __glClipEmitLineIndices(s, a, b);
        }
        AfterPrimitive();
    }
    // A triangle (N 3) or a quad in boundary order (N 4): clipped as (v)
    // with `clipped` flags, else emitted as the triangles (u), possibly
    // rotated, with `unclipped` flags.
    template <uint32_t N, uint32_t U>
    void Polygon(const uint32_t (&v)[N], const uint8_t (&clipped)[N], const uint32_t (&u)[U],
                 const uint8_t (&unclipped)[U]) const {
        if (And(v) & kClipRejectMask) return;
        if (Or(v) & kClipForceMask) {
            if (!RoomToClip()) return;
            // A triangle has no fourth vertex; the 0 is a filler, and the last argument tells the
            // clipper which case it has.
            const uint32_t d = N == 4 ? v[N - 1] : 0;
            if (edges) {
                // Stored before the clipper runs, one flag for each boundary edge, starting at the
                // vertex of the same number.
                for (uint32_t k = 0; k < N; ++k) s->polygonEdgeFlags[k] = clipped[k];
                __glClipPolygonEdges(s, v[0], v[1], v[2], d, N == 4);
            } else {
                __glClipPolygon(s, v[0], v[1], v[2], d, N == 4);
            }
        } else {
            // Written before the indices, because each emit call moves outIndexCount on. With 30
            // indices out, a quad's six flags go to entries 30 to 35.
            if (edges)
                for (uint32_t k = 0; k < U; ++k) s->outEdgeFlags[s->outIndexCount + k] = unclipped[k];
            // One pass for a triangle, two for a quad that was split into six indices.
            for (uint32_t k = 0; k < U; k += 3) __glClipEmitTriangleIndices(s, u[k], u[k + 1], u[k + 2]);
        }
        AfterPrimitive();
    }
    // A plain triangle uses the same order and flags whether it is clipped or not.
    void Triangle(const uint32_t (&v)[3], const uint8_t (&flags)[3]) const { Polygon(v, flags, v, flags); }
};

// Runs `body(walk, source)` over a prepared batch and ends with the flush.
// A batch whose viewport has no area or whose layout the stage cannot
// read draws nothing.
template <bool Indexed, typename Body>
void Run(GlBackEndState* be, bool edges, Body body) {
    ClipStageState* s = be->clip_stage;
    if (!s) return;
    // The lambda receives a fresh walk and source; their shared state is in the stage record, so
    // __glClipStagePrepare must have run for this batch.
    if (!s->viewportEmpty && s->layout.usable) body(Walk{be, s, edges}, Source<Indexed>{s});
    // Hands over what stayed below the threshold. It does nothing if no index was written.
    __glClipFlush(be);
}

template <bool I>
void Points(GlBackEndState* be) {
    // Edge flags are off for points and for lines, which have no polygon edges to mark.
    Run<I>(be, false, [](const Walk& w, const Source<I>& src) {
        for (uint32_t i = 0, v; i < src.Count(); ++i)
            if (src.At(i, &v)) w.Point(v);
    });
}

// kind 0 lines, 1 loop, 2 strip
template <bool I, int Kind>
void Lines(GlBackEndState* be) {
    Run<I>(be, false, [](const Walk& w, const Source<I>& src) {
        const uint32_t n = src.Count();
        // Five vertices make 2 separate lines (the last vertex is left over), 5 loop lines or 4
        // strip lines. The tests on n keep the strip's n - 1 from wrapping at 0 and give no loop
        // for a single vertex.
        const uint32_t count = Kind == 0 ? n / 2 : Kind == 1 ? (n >= 2 ? n : 0) : (n >= 1 ? n - 1 : 0);
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t a = Kind == 0 ? 2 * i : i;
            // The modulus closes the loop: with five vertices the last line runs from 4 back to 0.
            const uint32_t b = Kind == 1 ? (i + 1) % n : a + 1;
            uint32_t v[2];
            // A bad index costs only the lines that use it; the strip or loop goes on behind it.
            if (src.Fetch({a, b}, v)) w.Line(v[0], v[1]);
        }
    });
}

template <bool I, bool E>
void Triangles(GlBackEndState* be) {
    Run<I>(be, E, [](const Walk& w, const Source<I>& src) {
        // The division drops an incomplete triangle at the end: 8 vertices give 2 triangles.
        for (uint32_t k = 0; k < src.Count() / 3; ++k) {
            uint32_t v[3];
            if (!src.Fetch({3 * k, 3 * k + 1, 3 * k + 2}, v)) continue;
            // The flag of a vertex describes the edge that leaves it, so f[2] is the edge from
            // v[2] back to v[0].
            const uint8_t f[3] = {w.Flag(v[0]), w.Flag(v[1]), w.Flag(v[2])};
            w.Triangle(v, f);
        }
    });
}

// Strips and fans draw every edge of their triangles in GL_LINE mode, clipped
// or not (edge flags apply to independent triangles, quads and polygons).
constexpr uint8_t kAllEdges[4] = {1, 1, 1, 1};
constexpr uint8_t kAllEdges3[3] = {1, 1, 1};

template <bool I, bool E>
void TriangleStrip(GlBackEndState* be) {
    Run<I>(be, E, [](const Walk& w, const Source<I>& src) {
        // Written as i + 2 < count, since count - 2 would wrap for fewer than two vertices.
        for (uint32_t i = 0; i + 2 < src.Count(); ++i) {
            uint32_t v[3];
            const bool odd = i & 1;
            // Every second triangle swaps its first two vertices to keep the winding: positions 0
            // to 3 give (0, 1, 2) and (2, 1, 3). The newest vertex stays last, where
            // provokingVertex 2 expects it.
            if (src.Fetch({odd ? i + 1 : i, odd ? i : i + 1, i + 2}, v)) w.Triangle(v, kAllEdges3);
        }
    });
}

// Also serves GL_POLYGON when no edge flags are needed. The stage then has provokingVertex 0,
// which picks the hub.
template <bool I, bool E>
void TriangleFan(GlBackEndState* be) {
    Run<I>(be, E, [](const Walk& w, const Source<I>& src) {
        for (uint32_t i = 0; i + 2 < src.Count(); ++i) {
            uint32_t v[3];
            // All triangles share position 0, so a bad index there leaves the whole fan undrawn.
            if (src.Fetch({0, i + 1, i + 2}, v)) w.Triangle(v, kAllEdges3);
        }
    });
}

template <bool I, bool E>
void Quads(GlBackEndState* be) {
    Run<I>(be, E, [](const Walk& w, const Source<I>& src) {
        // Up to three vertices left over at the end are ignored.
        for (uint32_t k = 0; k < src.Count() / 4; ++k) {
            uint32_t v[4];
            if (!src.Fetch({4 * k, 4 * k + 1, 4 * k + 2, 4 * k + 3}, v)) continue;
            const uint8_t f[4] = {w.Flag(v[0]), w.Flag(v[1]), w.Flag(v[2]), w.Flag(v[3])};
            // Split along the diagonal from v[1] to v[3]. Both triangles keep the quad's winding
            // and end in v[3], the vertex that provokingVertex 3 names for quads.
            const uint32_t t[6] = {v[0], v[1], v[3], v[1], v[2], v[3]};
            // Entry k flags the edge from t[k] to the next corner of its triangle. The two zeros
            // are the diagonal, seen once from each side; the other four are the quad's own edges.
            const uint8_t tf[6] = {f[0], 0, f[3], f[1], f[2], 0};
            w.Polygon(v, f, t, tf);
        }
    });
}

template <bool I, bool E>
void QuadStrip(GlBackEndState* be) {
    Run<I>(be, E, [](const Walk& w, const Source<I>& src) {
        const uint32_t n = src.Count();
        // n / 2 - 1 would wrap for n below 2, so n >= 4 is tested first. Seven vertices give 2
        // quads and the odd one is ignored.
        for (uint32_t k = 0; n >= 4 && k < n / 2 - 1; ++k) {
            uint32_t v[4];
            // The last two are swapped to walk around the boundary: k = 0 takes 0, 1, 3, 2 and k =
            // 1 takes 2, 3, 5, 4. In strip order the outline would cross itself.
            if (!src.Fetch({2 * k, 2 * k + 1, 2 * k + 3, 2 * k + 2}, v)) continue;
            // (2k, 2k+1, 2k+2) and (2k+1, 2k+3, 2k+2): the shared diagonal is not drawn.
            const uint32_t t[6] = {v[0], v[1], v[3], v[1], v[2], v[3]};
            // The zeros in places 1 and 5 are the shared diagonal; the other four edges are always
            // drawn, whatever the application's edge flags say.
            static const uint8_t kFlags[6] = {1, 0, 1, 1, 1, 0};
            w.Polygon(v, kAllEdges, t, kFlags);
        }
    });
}

// GL_LINE polygon: fan triangles whose boundary edges keep their flags;
// unclipped ones are rotated to (i + 1, i + 2, 0).
template <bool I>
void PolygonEdges(GlBackEndState* be) {
    Run<I>(be, true, [](const Walk& w, const Source<I>& src) {
        const uint32_t n = src.Count();
        // Every fan triangle goes through the clipper separately, so the inner diagonals must be
        // marked before clipping.
        for (uint32_t i = 0; i + 2 < n; ++i) {
            uint32_t v[3];
            if (!src.Fetch({0, i + 1, i + 2}, v)) continue;
            const bool first = i == 0, last = i + 3 == n;
            // With five vertices and flags F0 to F4 the triangles get (F0, F1, 0), (0, F2, 0) and
            // (0, F3, F4). With three vertices the only triangle is first and last and keeps all
            // its flags.
            const uint8_t f[3] = {uint8_t(first ? w.Flag(v[0]) : 0), w.Flag(v[1]), uint8_t(last ? w.Flag(v[2]) : 0)};
            // A rotation leaves the winding as it is. The clipper gets the unrotated v, in which
            // provokingVertex 0 still means the polygon's first vertex.
            const uint32_t u[3] = {v[1], v[2], v[0]};
            // Rotated by the same step as the vertices, so each flag stays with its edge.
            const uint8_t uf[3] = {f[1], f[2], f[0]};
            w.Polygon(v, f, u, uf);
        }
    });
}

}  // namespace

// Plain functions over the templates, so that the table can hold their addresses. The first
// template argument chooses between the batch's own numbering and the index list.
void __glClipTestPoints(GlBackEndState* be) { Points<false>(be); }
void __glClipTestPointsIndexed(GlBackEndState* be) { Points<true>(be); }
// The second argument is the line kind: 0 separate, 1 loop, 2 strip.
void __glClipTestLines(GlBackEndState* be) { Lines<false, 0>(be); }
void __glClipTestLinesIndexed(GlBackEndState* be) { Lines<true, 0>(be); }
void __glClipTestLineLoop(GlBackEndState* be) { Lines<false, 1>(be); }
void __glClipTestLineLoopIndexed(GlBackEndState* be) { Lines<true, 1>(be); }
void __glClipTestLineStrip(GlBackEndState* be) { Lines<false, 2>(be); }
void __glClipTestLineStripIndexed(GlBackEndState* be) { Lines<true, 2>(be); }
void __glClipTestTriangles(GlBackEndState* be) { Triangles<false, false>(be); }
void __glClipTestTrianglesIndexed(GlBackEndState* be) { Triangles<true, false>(be); }
// From the triangles on, the second argument turns on the writing of edge flags.
void __glClipTestTrianglesEdges(GlBackEndState* be) { Triangles<false, true>(be); }
void __glClipTestTrianglesIndexedEdges(GlBackEndState* be) { Triangles<true, true>(be); }
void __glClipTestTriangleStrip(GlBackEndState* be) { TriangleStrip<false, false>(be); }
void __glClipTestTriangleStripIndexed(GlBackEndState* be) { TriangleStrip<true, false>(be); }
void __glClipTestTriangleStripEdges(GlBackEndState* be) { TriangleStrip<false, true>(be); }
void __glClipTestTriangleStripIndexedEdges(GlBackEndState* be) { TriangleStrip<true, true>(be); }
void __glClipTestTriangleFan(GlBackEndState* be) { TriangleFan<false, false>(be); }
void __glClipTestTriangleFanIndexed(GlBackEndState* be) { TriangleFan<true, false>(be); }
void __glClipTestTriangleFanEdges(GlBackEndState* be) { TriangleFan<false, true>(be); }
void __glClipTestTriangleFanIndexedEdges(GlBackEndState* be) { TriangleFan<true, true>(be); }
void __glClipTestQuads(GlBackEndState* be) { Quads<false, false>(be); }
void __glClipTestQuadsIndexed(GlBackEndState* be) { Quads<true, false>(be); }
void __glClipTestQuadsEdges(GlBackEndState* be) { Quads<false, true>(be); }
void __glClipTestQuadsIndexedEdges(GlBackEndState* be) { Quads<true, true>(be); }
void __glClipTestQuadStrip(GlBackEndState* be) { QuadStrip<false, false>(be); }
void __glClipTestQuadStripIndexed(GlBackEndState* be) { QuadStrip<true, false>(be); }
void __glClipTestQuadStripEdges(GlBackEndState* be) { QuadStrip<false, true>(be); }
void __glClipTestQuadStripIndexedEdges(GlBackEndState* be) { QuadStrip<true, true>(be); }
// Polygons have their own function only with edge flags; without them the table names the fan.
void __glClipTestPolygonEdges(GlBackEndState* be) { PolygonEdges<false>(be); }
void __glClipTestPolygonIndexedEdges(GlBackEndState* be) { PolygonEdges<true>(be); }

// Columns follow the GL primitive numbers from points (0) to polygon (9), the same numbers
// __glClipStagePrepare switches on. Rows are plain, indexed, plain with edges and indexed with
// edges, so row 3, column 7 is the indexed quad test with edges. Points and lines repeat in the
// last two rows, as they have no edge variant. The order is the contract with whoever indexes the
// table.
const GlClipTest __glClipTestTable[kClipTestRows][kClipTestModes] = {
    {&__glClipTestPoints, &__glClipTestLines, &__glClipTestLineLoop, &__glClipTestLineStrip, &__glClipTestTriangles,
     &__glClipTestTriangleStrip, &__glClipTestTriangleFan, &__glClipTestQuads, &__glClipTestQuadStrip,
     &__glClipTestTriangleFan},
    {&__glClipTestPointsIndexed, &__glClipTestLinesIndexed, &__glClipTestLineLoopIndexed,
     &__glClipTestLineStripIndexed, &__glClipTestTrianglesIndexed, &__glClipTestTriangleStripIndexed,
     &__glClipTestTriangleFanIndexed, &__glClipTestQuadsIndexed, &__glClipTestQuadStripIndexed,
     &__glClipTestTriangleFanIndexed},
    {&__glClipTestPoints, &__glClipTestLines, &__glClipTestLineLoop, &__glClipTestLineStrip,
     &__glClipTestTrianglesEdges, &__glClipTestTriangleStripEdges, &__glClipTestTriangleFanEdges,
     &__glClipTestQuadsEdges, &__glClipTestQuadStripEdges, &__glClipTestPolygonEdges},
    {&__glClipTestPointsIndexed, &__glClipTestLinesIndexed, &__glClipTestLineLoopIndexed,
     &__glClipTestLineStripIndexed, &__glClipTestTrianglesIndexedEdges, &__glClipTestTriangleStripIndexedEdges,
     &__glClipTestTriangleFanIndexedEdges, &__glClipTestQuadsIndexedEdges, &__glClipTestQuadStripIndexedEdges,
     &__glClipTestPolygonIndexedEdges},
};
