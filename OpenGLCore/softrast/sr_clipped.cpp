/*
 * Walks a batch that has vertices outside the view volume and sorts its primitives by their clip
 * codes into dropped, drawn directly, or sent through the clip stage. A ClipWalk binds the batch
 * to the stage, the per-mode functions feed it vertex numbers, and __glSoftClipFlush draws the
 * clipper's output right after each clipped primitive, which keeps submission order. Drawing goes
 * through the pointFn, lineFn and triangleFn slots with currentVertex set to the provoking vertex
 * beforehand. A triangle slot function here also resolves face, culling, colour side and polygon
 * mode.
 */
#include "OpenGLCore/softrast/sr_clipped.h"

#include <cmath>

#include "OpenGLCore/core/gl_enums.h"
#include "OpenGLCore/softrast/clip_clippers.h"
#include "OpenGLCore/softrast/sr_feedback.h"

namespace {

// The flush compares with kFlushLines alone and treats another kind as triangles.
constexpr uint32_t kFlushLines = 1, kFlushTriangles = 4;

// Provoking vertex of each GL mode for the clip stage's flat shading.
constexpr uint32_t kProvoking[kSoftModes] = {0, 1, 1, 1, 2, 2, 2, 3, 2, 0};

// Holds one batch's walk. LineMode makes the edge flags count; without it triangles are drawn with
// flags of 1. usable governs the clipped path alone: when it is false, primitives wholly inside
// are still drawn.
template <bool Indexed, bool LineMode>
struct ClipWalk {
    GlContext* ctx;
    SoftRasterState* s;
    ClipStageState* c;
    uint32_t n;
    bool usable;

    // Points the clip stage at the batch's own arrays without copying them, so they must stay in
    // place and unchanged until the walk ends. The stage's output is emptied first, so nothing
    // left from before is drawn with this batch.
    ClipWalk(GlContext* cx, uint32_t mode) : ctx(cx), s(SoftState(cx)), c(s->clipStage) {
        n = Indexed ? s->indexCount : s->vertexCount;
        usable = c != nullptr;
        if (!usable) return;
        c->outIndexCount = 0;
        c->nextVertexSlot = 0;
        c->vertexFormat = s->clipVertexFormat;
        c->codeData = s->clipCodes;
        c->vertexData = reinterpret_cast<const float*>(s->vertexData);
        // The batch counts its stride in bytes, the stage in floats: 64 bytes become 16.
        c->vertexStride = s->vertexStride / 4;
        c->vertexCount = s->vertexCount;
        c->indexData = s->indexData;
        c->indexSize = s->indexSize;
        c->indexCount = s->indexCount;
        c->edgeFlagData = s->edgeFlags;
        c->flatShading = ctx->state.lighting.shade_model == GL_FLAT;
        // Drops enable bits beyond the planes the stage supports; with six planes the mask would
        // be 0x3F.
        c->userPlaneMask = ctx->state.enables.clip_plane_mask & ((1u << kClipUserPlanes) - 1);
        c->clipPositions = nullptr;  // positions are rebuilt from window coordinates
        c->provokingVertex = kProvoking[mode];
        c->twoSided = ctx->state.enables.lighting && ctx->state.lighting.two_side;
        c->layout = __glClipVertexLayout(c->vertexFormat, c->twoSided);
        // The vertex buffer's capacity in vertices: bytes to floats, then floats per vertex. A
        // 4096-byte buffer with a stride of 16 floats would hold 64. The stride of 0 is replaced
        // by 1 to avoid dividing by zero.
        c->appendRoom = uint32_t(kClipInternalVertexBytes / 4 / (c->vertexStride ? c->vertexStride : 1));
        // The clipped vertices are written in the batch's layout: one that
        // does not fit, or a batch without codes, draws nothing clipped.
        // Nor does a viewport without area: no clip-space position can be
        // rebuilt from its window coordinates.
        usable = !c->viewportEmpty && c->layout.usable && c->layout.words <= c->vertexStride && c->codeData &&
                 size_t(kClipListSize) * c->vertexStride * 4 <= kClipInternalVertexBytes;
    }

    bool Number(uint32_t i, uint32_t* v) { return __glSoftBatchVertex(s, i, Indexed, v); }
    // An index out of range gets the flag 1, which has no effect, since the primitive is then
    // dropped when its vertex numbers are looked up.
    int Flag(uint32_t i) {
        uint32_t v;
        return Number(i, &v) ? __glSoftEdgeFlag(s, v) : 1;
    }
    // Does no range check; v must have come from a successful Number call.
    uint32_t Code(uint32_t v) { return s->clipCodes[v]; }
    // The size_t cast keeps the byte offset from wrapping at 32 bits in a large batch.
    bool Convert(uint32_t v, SoftVertex* out, int flag) {
        return __glSoftConvertVertex(ctx, out, s->vertexData + size_t(v) * s->vertexStride, flag);
    }

    // The codes of the primitive's vertices: rejected, clipped or drawn as is.
    enum Fate { kReject, kClip, kDraw };
    // A bit left in the AND means the vertices share an outside plane, so nothing can be visible;
    // a bit in the OR alone means the primitive may cross. For two reject bits, codes 1 and 3
    // share bit 1 and are rejected, while 1 and 2 share none and are clipped. k must not be 0, as
    // the untouched AND would reject.
    Fate FateOf(const uint32_t* v, uint32_t k) {
        uint32_t all = ~0u, any = 0;
        for (uint32_t i = 0; i < k; ++i) all &= Code(v[i]), any |= Code(v[i]);
        if (all & kClipRejectMask) return kReject;
        return (any & kClipRejectMask) ? kClip : kDraw;
    }

    void Line(uint32_t i0, uint32_t i1) {
        uint32_t v[2];
        if (!Number(i0, &v[0]) || !Number(i1, &v[1])) return;
        switch (FateOf(v, 2)) {
        case kReject: return;
        case kClip:
            if (!usable) return;
            __glSoftClipLine(c, v[0], v[1]);
            __glSoftClipFlush(ctx, kFlushLines);
            return;
        case kDraw: {
            SoftVertex a, b;
            if (!Convert(v[0], &a, 1) || !Convert(v[1], &b, 1)) return;
            // The second vertex is the provoking one of a line.
            s->currentVertex = &b;
            s->lineFn(ctx, &a, &b);
            return;
        }
        }
    }

    // A triangle (k = 3) or quad (k = 4) of batch vertices v through the
    // clippers, the line-mode rows with its edge flags f, drawn at once.
    void ClipPolygon(const uint32_t* v, const int* f, uint32_t k) {
        if (!usable) return;
        // A triangle has no fourth vertex; the 0 is a filler that goes with the false quad
        // argument.
        const uint32_t d = k == 4 ? v[3] : 0;
        if (LineMode) {
            // The clipper call takes no flags as arguments, so they travel in the stage and must
            // be stored before it.
            for (uint32_t j = 0; j < k; ++j) c->polygonEdgeFlags[j] = uint8_t(f[j]);
            __glSoftClipPolygonEdges(c, v[0], v[1], v[2], d, k == 4);
        } else {
            __glSoftClipPolygon(c, v[0], v[1], v[2], d, k == 4);
        }
        __glSoftClipFlush(ctx, kFlushTriangles);
    }

    // A triangle of submitted vertices i[0..2] drawn with flags f (unclipped
    // and, in the line-mode rows, the clipper's edge flags); `provoking` is
    // 0-2.
    void Triangle(const uint32_t* i, const int* f, uint32_t provoking) {
        uint32_t v[3];
        for (int k = 0; k < 3; ++k)
            if (!Number(i[k], &v[k])) return;
        switch (FateOf(v, 3)) {
        case kReject: return;
        case kClip: ClipPolygon(v, f, 3); return;
        case kDraw: {
            SoftVertex t[3];
            for (int k = 0; k < 3; ++k)
                if (!Convert(v[k], &t[k], LineMode ? f[k] : 1)) return;
            // Callers pass 2, the last vertex, for triangles, strips and fans, and 0, the first,
            // for polygons.
            s->currentVertex = &t[provoking];
            s->triangleFn(ctx, &t[0], &t[1], &t[2]);
            return;
        }
        }
    }

    // A quad a, b, c, d in boundary order, clipped whole; unclipped as the
    // triangles (a, b, d) and (b, c, d) or, for quad strips, (a, b, d) and (c', a, d).
    void Quad(const uint32_t* i, bool strip) {
        uint32_t v[4];
        for (int k = 0; k < 4; ++k)
            if (!Number(i[k], &v[k])) return;
        const int f[4] = {Flag(i[0]), Flag(i[1]), Flag(i[2]), Flag(i[3])};
        switch (FateOf(v, 4)) {
        case kReject: return;
        case kClip: ClipPolygon(v, f, 4); return;
        case kDraw: {
            SoftVertex t[4];
            for (int k = 0; k < 4; ++k)
                if (!Convert(v[k], &t[k], LineMode ? f[k] : 1)) return;
            // Strip quads arrive in boundary order, so the last submitted vertex, 2k+3, sits at
            // position 2; in a plain quad it is at position 3. Both triangles of the split contain
            // it.
            s->currentVertex = &t[strip ? 2 : 3];
            if (!strip) {
                // (a, b, d) and (b, c, d): the diagonal b-d carries flag 0.
                Draw3(t[0], t[1], t[3], f[0], 0, f[3]);
                Draw3(t[1], t[2], t[3], f[1], f[2], 0);
            } else {
                // Boundary order 2k, 2k+1, 2k+3, 2k+2: (2k, 2k+1, 2k+3) and (2k+2, 2k, 2k+3).
                Draw3(t[0], t[1], t[2], f[0], f[1], 0);
                // Here the shared diagonal is the edge from t[0] to t[2], so t[0] gets 0. Across
                // both triangles each boundary edge is flagged from its own vertex once, and the
                // diagonal is not outlined.
                Draw3(t[3], t[0], t[2], f[3], 0, f[2]);
            }
            return;
        }
        }
    }

    // A vertex's flag belongs to the edge that starts at it, so a vertex shared by both halves of
    // a quad needs different flags in each. They are set just before the draw and put back to 1
    // after it.
    void Draw3(SoftVertex& a, SoftVertex& b, SoftVertex& d, int fa, int fb, int fd) {
        if (LineMode) a.edgeFlag = fa, b.edgeFlag = fb, d.edgeFlag = fd;
        else a.edgeFlag = b.edgeFlag = d.edgeFlag = 1;
        s->triangleFn(ctx, &a, &b, &d);
        a.edgeFlag = b.edgeFlag = d.edgeFlag = 1;
    }
};

template <bool I>
void PointsClipped(GlContext* ctx) {
    SoftRasterState* s = SoftState(ctx);
    const uint32_t n = I ? s->indexCount : s->vertexCount;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t v;
        // A point is not cut: one whose position is outside is dropped whole, so the clip stage is
        // not involved.
        if (!__glSoftBatchVertex(s, i, I, &v) || (s->clipCodes[v] & kClipRejectMask)) continue;
        SoftVertex p;
        if (!__glSoftConvertVertex(ctx, &p, s->vertexData + size_t(v) * s->vertexStride, 1)) continue;
        s->currentVertex = &p;
        s->pointFn(ctx, &p);
    }
}

template <bool I>
void LinesClipped(GlContext* ctx) {
    ClipWalk<I, false> w(ctx, 1);
    for (uint32_t i = 0; i + 1 < w.n; i += 2) {
        // The stipple pattern starts again for each separate line. The loop condition drops an odd
        // last vertex: five vertices give two lines.
        w.s->lineStippleContinues = 0;
        w.Line(i, i + 1);
    }
}

template <bool I, bool Loop>
void StripClipped(GlContext* ctx) {
    ClipWalk<I, false> w(ctx, Loop ? 2 : 3);
    if (w.n < 2) return;
    // Reset once for the whole strip, so the pattern runs on across its segments.
    w.s->lineStippleContinues = 0;
    for (uint32_t i = 0; i + 1 < w.n; ++i) w.Line(i, i + 1);
    // The closing segment comes last and continues the stipple. A loop of two vertices therefore
    // draws 0-1 and then 1-0.
    if (Loop) w.Line(w.n - 1, 0);
}

template <bool I, bool L>
void TrianglesClipped(GlContext* ctx) {
    ClipWalk<I, L> w(ctx, 4);
    for (uint32_t i = 0; i + 2 < w.n; i += 3) {
        if (L) w.s->lineStippleContinues = 0;
        const uint32_t t[3] = {i, i + 1, i + 2};
        const int f[3] = {w.Flag(i), w.Flag(i + 1), w.Flag(i + 2)};
        w.Triangle(t, f, 2);
    }
}

template <bool I, bool L>
void TriangleStripClipped(GlContext* ctx) {
    ClipWalk<I, L> w(ctx, 5);
    for (uint32_t i = 0; i + 2 < w.n; ++i) {
        // Odd triangles exchange their first two vertices to keep the winding of the strip: i = 1
        // gives (2, 1, 3). The newest vertex stays last and remains the provoking one.
        const uint32_t t[3] = {i % 2 ? i + 1 : i, i % 2 ? i : i + 1, i + 2};
        const int f[3] = {w.Flag(t[0]), w.Flag(t[1]), w.Flag(t[2])};
        w.Triangle(t, f, 2);
    }
}

template <bool I, bool L, bool Polygon>
void FanClipped(GlContext* ctx) {
    ClipWalk<I, L> w(ctx, Polygon ? 9 : 6);
    if (w.n < 3) return;
    for (uint32_t i = 0; i + 2 < w.n; ++i) {
        const uint32_t t[3] = {0, i + 1, i + 2};
        int f[3] = {w.Flag(0), w.Flag(i + 1), w.Flag(i + 2)};
        if (Polygon) {
            // Only the polygon's own boundary: v0's edge in the first
            // triangle, the closing edge in the last.
            if (i != 0) f[0] = 0;
            // With five vertices, (0,1,2) keeps the flags of 0 and 1, (0,2,3) only that of 2, and
            // (0,3,4) those of 3 and 4: five boundary edges and no inner ones.
            if (i + 3 != w.n) f[2] = 0;
        }
        w.Triangle(t, f, Polygon ? 0 : 2);
    }
}

template <bool I, bool L>
void QuadsClipped(GlContext* ctx) {
    ClipWalk<I, L> w(ctx, 7);
    for (uint32_t i = 0; i + 3 < w.n; i += 4) {
        if (L) w.s->lineStippleContinues = 0;
        const uint32_t q[4] = {i, i + 1, i + 2, i + 3};
        w.Quad(q, false);
    }
}

template <bool I, bool L>
void QuadStripClipped(GlContext* ctx) {
    ClipWalk<I, L> w(ctx, 8);
    if (w.n < 4) return;
    // The early return for fewer than four vertices matters, as n / 2 - 1 would wrap around for 0
    // or 1. Seven vertices give two quads and leave the last vertex unused.
    const uint32_t quads = w.n / 2 - 1;
    for (uint32_t k = 0; k < quads; ++k) {
        const uint32_t q[4] = {2 * k, 2 * k + 1, 2 * k + 3, 2 * k + 2};
        w.Quad(q, true);
    }
}

// The entries follow the numeric order of the GL modes, GL_POINTS (0) to GL_POLYGON (9), because
// the mode indexes the row. Points and lines have no polygon outline and ignore L.
#define SOFT_ROW(I, L)                                                                                             \
    {&PointsClipped<I>,           &LinesClipped<I>,          &StripClipped<I, true>, &StripClipped<I, false>,     \
     &TrianglesClipped<I, L>,     &TriangleStripClipped<I, L>, &FanClipped<I, L, false>, &QuadsClipped<I, L>,     \
     &QuadStripClipped<I, L>,     &FanClipped<I, L, true>}

}  // namespace

void __glSoftDrawPointsClipped(GlContext* ctx) { PointsClipped<false>(ctx); }
void __glSoftDrawLinesClipped(GlContext* ctx) { LinesClipped<false>(ctx); }

const SoftBatchFn __glSoftClippedBatchTable[4][kSoftModes] = {
    SOFT_ROW(false, false),
    SOFT_ROW(true, false),
    SOFT_ROW(false, true),
    SOFT_ROW(true, true),
};

// Clipped vertices have the batch's own layout and stride, so the ordinary vertex conversion reads
// them as well. A vertex that cannot be converted costs only its own line or triangle.
// currentVertex is saved and restored, since it is pointed at locals of the loops here.
void __glSoftClipFlush(GlContext* ctx, uint32_t kind) {
    SoftRasterState* s = SoftState(ctx);
    ClipStageState* c = s->clipStage;
    if (!c || c->outIndexCount == 0 || c->nextVertexSlot == 0) return;
    SoftVertex* const saved = s->currentVertex;
    auto convert = [&](uint32_t index, SoftVertex* out, int flag) {
        if (index >= c->nextVertexSlot) return false;
        const float* at = c->outVertexBase + size_t(index) * c->vertexStride;
        return __glSoftConvertVertex(ctx, out, reinterpret_cast<const uint8_t*>(at), flag);
    };
    if (kind == kFlushLines) {
        for (uint32_t k = 0; k + 1 < c->outIndexCount; k += 2) {
            SoftVertex a, b;
            if (!convert(c->outIndices[k], &a, 1) || !convert(c->outIndices[k + 1], &b, 1)) continue;
            s->currentVertex = &b;
            s->lineFn(ctx, &a, &b);
        }
    } else {
        for (uint32_t k = 0; k + 2 < c->outIndexCount; k += 3) {
            SoftVertex t[3];
            bool ok = true;
            // Edge flags are stored per index, not per vertex, so a vertex shared by two output
            // triangles can carry a different flag in each.
            for (uint32_t j = 0; j < 3; ++j) ok = ok && convert(c->outIndices[k + j], &t[j], c->outEdgeFlags[k + j]);
            if (!ok) continue;
            s->currentVertex = &t[2];
            s->triangleFn(ctx, &t[0], &t[1], &t[2]);
        }
    }
    s->currentVertex = saved;
    c->outIndexCount = 0;
    c->nextVertexSlot = 0;
}

// The sign of the area chooses the face value; nonzero selects the back colours and back polygon
// mode. Colours are written into the caller's vertices before drawing and reset to the front ones
// afterwards.
void __glSoftTriangleByPolygonMode(GlContext* ctx, SoftVertex* a, SoftVertex* b, SoftVertex* c) {
    SoftRasterState* s = SoftState(ctx);
    const float area = __glSoftTriangleArea(a, b, c);
    const uint8_t face = std::signbit(area) ? s->frontFaceCcwFlag : s->frontFaceCwFlag;
    if (face == s->cullFace) return;
    SoftVertex* v[3] = {a, b, c};
    SoftVertex* pv = s->currentVertex;
    const bool specular = (s->modeWord & kModeSpecular) != 0;
    // With this bit each vertex takes its own colours for the chosen face; without it the three
    // take those of the provoking vertex in currentVertex.
    if (s->modeWord & kModeSmoothFog) {
        for (SoftVertex* x : v) {
            x->color = face ? x->backColor : x->frontColor;
            if (specular) x->specular = face ? x->backSpecular : x->frontSpecular;
        }
    } else if (pv) {
        for (SoftVertex* x : v) {
            x->color = face ? pv->backColor : pv->frontColor;
            if (specular) x->specular = face ? pv->backSpecular : pv->frontSpecular;
        }
    }
    switch (face ? s->backPolygonMode : s->frontPolygonMode) {
    case 0:
        for (SoftVertex* x : v)
            if (x->edgeFlag) s->pointFn(ctx, x);
        break;
    case 1:
        // Flag k controls the edge from vertex k to the next: flags 1, 0, 1 draw a-b and c-a.
        for (int k = 0; k < 3; ++k)
            if (v[k]->edgeFlag) s->lineFn(ctx, v[k], v[(k + 1) % 3]);
        break;
    default:
        // A triangle without area has nothing to fill, though the point and line modes above still
        // draw it.
        if (area != 0.0f && s->polygonFillFn) s->polygonFillFn(ctx, a, b, c);
        break;
    }
    // The caller may use these vertices again, as the two halves of a quad do, so back or
    // provoking colours must not remain in them.
    for (SoftVertex* x : v) x->color = x->frontColor, x->specular = x->frontSpecular;
    if (pv) pv->color = pv->frontColor, pv->specular = pv->frontSpecular;
}
