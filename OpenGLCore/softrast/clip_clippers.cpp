// Line and polygon clippers: loading, the per-plane functions of the
// polygon, edge-flag and line families, interpolation and the codes of new
// vertices.
#include "OpenGLCore/softrast/clip_clippers.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace {

using Real = long double;

// Interpolation receives just the vertex format, so the texture float count is derived here;
// loading reads the same kind of count from s->layout.
uint32_t TexFloats(uint32_t format) { return __glClipVertexLayout(format, 0).tex_floats; }

// The plane's clip-code bit.
uint32_t PlaneBit(uint32_t plane) {
    // Indexed by ClipPlaneId, so the entries must keep the enum's order up to kPlaneGuardYMin.
    // User planes are shifted instead: kPlaneUser0 + 2 gives kClipUserPlane0 << 2.
    static const uint32_t kBits[] = {kClipNear,       kClipFar,        kClipLeft,      kClipRight,     kClipBottom,
                                     kClipTop,        kClipGuardLeft,  kClipGuardRight, kClipGuardYMax, kClipGuardYMin};
    return plane < kPlaneUser0 ? kBits[plane] : kClipUserPlane0 << (plane - kPlaneUser0);
}

// Hands out pool vertices in sequence and frees none singly. The two path functions rewind
// newVertexCount for each primitive, so a vertex taken here lives until the next primitive starts.
ClipVertex* TakePoolVertex(ClipStageState* s) {
    return s->newVertexCount < kClipPoolSize ? &s->vertexPool[s->newVertexCount++] : nullptr;
}

// One plane against the working polygon. Walks the edges (p, c) from
// (last, first); inside means distance >= 0. A crossing whose inside end
// lies on the plane is that vertex itself, so no vertex is made for it.
// The w = 0 rule (every plane but the user planes): an outside vertex with
// w = 0 makes no crossing; the inside vertex of the edge stands in for it
// (its edge then has no length, flag 0).
uint32_t ClipPolygonAgainst(ClipStageState* s, ClipVertex** in, ClipVertex** out, uint32_t count, uint32_t plane,
                            int twoSided, bool edges) {
    // Needed before in[count - 1] is read below.
    if (count == 0) return 0;
    const bool wRule = plane < kPlaneUser0;
    // The new flags are gathered locally because polygonEdgeFlags is still being read for the
    // input edges while output is written.
    uint8_t flags[kClipListSize + 1];
    uint32_t n = 0;
    bool room = true;
    auto put = [&](ClipVertex* v, uint8_t flag) {
        if (n >= kClipListSize) return void(room = false);
        flags[n] = flag;
        out[n++] = v;
    };
    // The flag given to a new vertex describes the edge that starts at it. An exhausted pool
    // clears room, which ends the walk and drops the whole primitive.
    auto cross = [&](ClipVertex* from, ClipVertex* to, float t, uint8_t flag) {
        ClipVertex* v = TakePoolVertex(s);
        if (!v) return void(room = false);
        __glClipInterpolate(v, from, to, s->vertexFormat, t, twoSided);
        put(v, flag);
    };
    ClipVertex* p = in[count - 1];
    float dp = __glClipPlaneDistance(s, plane, p->pos);
    uint8_t fp = s->polygonEdgeFlags[count - 1];
    // Distances 1, 1, -1 for A, B, C: edge C-A enters and adds a crossing with C's flag, A-B adds
    // A, B-C adds B and a crossing with flag 0. The triangle becomes a quad whose last edge lies
    // on the plane.
    for (uint32_t i = 0; i < count && room; ++i) {
        ClipVertex* c = in[i];
        const float dc = __glClipPlaneDistance(s, plane, c->pos);
        if (dp < 0) {
            // With dc == 0 nothing is added, since c is itself the crossing and is output on the
            // next step as p. The negated test also lets a NaN distance count as inside.
            if (!(dc < 0) && dc != 0) {  // entering: the crossing continues the edge p->c
                // t runs from the inside vertex, here c, as it does when leaving. An edge shared
                // by two polygons and walked in opposite directions therefore gets the same t.
                // With dc = 3 and dp = -1, t is 3/4 of the way from c to p.
                if (wRule && p->pos[3] == 0) put(c, 0);
                else cross(c, p, float(Real(dc) / (Real(dc) - dp)), fp);
            }
        } else if (!(dc < 0)) {
            // Vertices are output as p, not c, so a polygon wholly inside comes out rotated by
            // one: A, B, C becomes C, A, B. The flags rotate with it.
            put(p, fp);
        } else if (dp == 0) {
            put(p, 0);  // p is the crossing: its edge now runs along the plane
        } else {
            put(p, fp);
            if (wRule && c->pos[3] == 0) put(p, 0);
            else cross(p, c, float(Real(dp) / (Real(dp) - dc)), 0);  // leaving: along the plane
        }
        p = c;
        dp = dc;
        fp = s->polygonEdgeFlags[i];
    }
    // polygonEdgeFlags is left as it was in this case, since the copy comes after the return.
    if (!room) return 0;  // a primitive the fixed lists cannot hold is dropped
    if (edges) std::memcpy(s->polygonEdgeFlags, flags, n);
    return n;
}

// Clips in place: the outside endpoint is overwritten, so no pool vertex is used and the list
// keeps its order and size.
uint32_t ClipLineAgainst(ClipStageState* s, ClipVertex** list, uint32_t plane, int twoSided) {
    const float d0 = __glClipPlaneDistance(s, plane, list[0]->pos);
    const float d1 = __glClipPlaneDistance(s, plane, list[1]->pos);
    if (d0 < 0 && d1 < 0) return 0;
    if (d0 < 0 || d1 < 0) {
        // Measured from list[0] whichever end is outside. With d0 = -1 and d1 = 3, t = 0.25 and
        // list[0] moves. With d0 = 0 and d1 = -1, t = 0, so list[1] lands on list[0] and a line of
        // no length is kept.
        const float t = float(Real(d0) / (Real(d0) - d1));
        ClipVertex* moved = d0 < 0 ? list[0] : list[1];
        __glClipInterpolate(moved, list[0], list[1], s->vertexFormat, t, twoSided);
    }
    return 2;
}

// Rebuilds the OR after the near plane: new vertices get their codes.
template <typename Code>
uint32_t RecodeOr(const ClipStageState* s, ClipVertex* const* list, uint32_t count, Code code) {
    // The code function stores its result in the vertex, which clears kClipUncoded. Building the
    // OR afresh also sheds bits held only by vertices the near plane removed, so their planes are
    // skipped.
    uint32_t orCode = 0;
    for (uint32_t i = 0; i < count; ++i)
        orCode |= (list[i]->code & kClipUncoded) ? code(s, list[i]) : list[i]->code;
    return orCode;
}

// Near must stay first, because the codes of the vertices it makes decide which later planes run.
// Both order arrays need the same length: the path loops choose between them with ?:, which yields
// an iterable array only if the types match.
constexpr uint32_t kHwOrder[] = {kPlaneNear,      kPlaneFar,       kPlaneGuardLeft,  kPlaneGuardRight,
                                 kPlaneGuardYMax, kPlaneGuardYMin, kPlaneUser0,      kPlaneUser0 + 1,
                                 kPlaneUser0 + 2, kPlaneUser0 + 3, kPlaneUser0 + 4,  kPlaneUser0 + 5};
constexpr uint32_t kSwOrder[] = {kPlaneNear,      kPlaneFar,       kPlaneLeft,      kPlaneRight,
                                 kPlaneBottom,    kPlaneTop,       kPlaneUser0,     kPlaneUser0 + 1,
                                 kPlaneUser0 + 2, kPlaneUser0 + 3, kPlaneUser0 + 4, kPlaneUser0 + 5};

// Shared body of the four polygon clippers. With edges set, polygonEdgeFlags must already hold the
// flags of a, b, c and d in that order; nothing on this path loads them.
uint32_t ClipPolygonPath(ClipStageState* s, uint32_t a, uint32_t b, uint32_t c, uint32_t d, int isQuad, bool hw,
                         bool edges) {
    s->newVertexCount = 0;
    const uint32_t sources[4] = {a, b, c, d};
    // For a triangle d is never loaded, so its value does not matter.
    const uint32_t k = isQuad ? 4 : 3;
    __glClipLoadVertices(s, sources, k, s->clipPositions);
    ClipVertex* input[4] = {&s->inputVertices[0], &s->inputVertices[1], &s->inputVertices[2], &s->inputVertices[3]};
    ClipVertex** work = input;
    ClipVertex** out = s->listA;
    uint32_t count = k;
    uint32_t orCode = 0;
    // A plane is visited if at least one vertex is outside it. An OR of zero leaves the input to
    // be emitted unclipped.
    for (uint32_t i = 0; i < k; ++i) orCode |= input[i]->code;
    for (uint32_t plane : hw ? kHwOrder : kSwOrder) {
        if (!(orCode & PlaneBit(plane))) continue;
        count = ClipPolygonAgainst(s, work, out, count, plane, s->twoSided, edges);
        // Covers polygons wholly outside as well as those that just touch the plane. Distances 0,
        // -1, -1 leave one vertex, which is no polygon.
        if (count < 3) return 0;
        work = out;
        // The lists alternate, input to A, A to B, B to A, because a plane writes its output while
        // still reading its input.
        out = out == s->listA ? s->listB : s->listA;
        if (plane == kPlaneNear)
            orCode = hw ? RecodeOr(s, work, count, __glClipComputeCodeHw) : RecodeOr(s, work, count, __glClipComputeCodeSoft);
    }
    if (edges) __glClipEmitPolygonEdges(s, work, count);
    else __glClipEmitPolygon(s, work, count);
    return count;
}

// Line counterpart of the polygon path. The list points into inputVertices, so each plane's result
// is there for the next one without a second list.
uint32_t ClipLinePath(ClipStageState* s, uint32_t a, uint32_t b, bool hw) {
    s->newVertexCount = 0;
    const uint32_t sources[2] = {a, b};
    __glClipLoadVertices(s, sources, 2, s->clipPositions);
    ClipVertex* list[2] = {&s->inputVertices[0], &s->inputVertices[1]};
    uint32_t orCode = list[0]->code | list[1]->code;
    for (uint32_t plane : hw ? kHwOrder : kSwOrder) {
        if (!(orCode & PlaneBit(plane))) continue;
        if (!ClipLineAgainst(s, list, plane, s->twoSided)) return 0;
        if (plane == kPlaneNear)
            orCode = hw ? RecodeOr(s, list, 2, __glClipComputeCodeHw) : RecodeOr(s, list, 2, __glClipComputeCodeSoft);
    }
    __glClipEmitLine(s, list, 2);
    return 2;
}

// The sign bit is tested rather than < 0, so a distance of -0.0 sets the bit. The clippers treat
// that vertex as inside, so the plane is visited but does not cut there.
uint32_t UserPlaneBits(const ClipStageState* s, const float pos[4]) {
    uint32_t code = 0;
    for (uint32_t i = 0; i < kClipUserPlanes; ++i)
        if ((s->userPlaneMask & (1u << i)) && std::signbit(__glClipPlaneDistance(s, kPlaneUser0 + i, pos)))
            code |= kClipUserPlane0 << i;
    return code;
}

}  // namespace

// Positions are biased, so the view volume is 0 <= x, y, z <= w and the distances need no division
// by w. Sums are formed in Real and rounded once, at the return.
float __glClipPlaneDistance(const ClipStageState* s, uint32_t plane, const float pos[4]) {
    const Real x = pos[0], y = pos[1], z = pos[2], w = pos[3];
    switch (plane) {
    case kPlaneNear: return float(z);
    case kPlaneFar: return float(w - z);
    case kPlaneLeft: return float(x);
    case kPlaneRight: return float(w - x);
    case kPlaneBottom: return float(y);
    case kPlaneTop: return float(w - y);
    case kPlaneGuardLeft: return float(x - w * s->guardXMinN);
    case kPlaneGuardRight: return float(w * s->guardXMaxN - x);
    // guardYMaxN bounds y / w from below and guardYMinN from above, the reverse of the x pair.
    case kPlaneGuardYMax: return float(y - w * s->guardYMaxN);
    case kPlaneGuardYMin: return float(w * s->guardYMinN - y);
    default: {
        // The modulo keeps the index inside the plane array. The coefficients are applied to
        // biased positions and must be expressed for them.
        const float* p = s->userPlanesClip[(plane - kPlaneUser0) % kClipUserPlanes];
        return float(p[0] * x + p[1] * y + p[2] * z + p[3] * w);
    }
    }
}

// newVertex may be from or to, as in line clipping. Attributes missing from the format are not
// written, so a reused pool vertex keeps old values in them.
void __glClipInterpolate(ClipVertex* newVertex, const ClipVertex* from, const ClipVertex* to, uint32_t vertexFormat,
                         float t, int twoSided) {
    // Each component depends on the same component of a and b and is read before it is written,
    // which is what permits dst to alias either one.
    auto mix = [t](float* dst, const float* a, const float* b, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) dst[i] = float(a[i] + Real(t) * (Real(b[i]) - a[i]));
    };
    newVertex->code = kClipUncoded;
    // When newVertex is to, the moved end of a line, it keeps its own point size; otherwise the
    // size comes from from.
    if (newVertex != to) newVertex->point_size = from->point_size;  // not interpolated
    mix(newVertex->pos, from->pos, to->pos, 4);
    if (vertexFormat & kVtxColor0) {
        mix(newVertex->color0, from->color0, to->color0, 4);
        if (twoSided) mix(newVertex->back0, from->back0, to->back0, 4);
    }
    if (vertexFormat & kVtxColor1) {
        mix(newVertex->color1, from->color1, to->color1, 4);
        if (twoSided) mix(newVertex->back1, from->back1, to->back1, 4);
    }
    if (vertexFormat & kVtxFog) mix(&newVertex->fog, &from->fog, &to->fog, 1);
    mix(newVertex->tex, from->tex, to->tex, TexFloats(vertexFormat));
}

// Both the vertex data and positions are indexed by batch vertex number, while inputVertices is
// filled from slot 0. count must not be zero, since count - 1 is used below.
void __glClipLoadVertices(ClipStageState* s, const uint32_t* sources, uint32_t count, const float* positions) {
    const ClipVertexLayout& l = s->layout;
    const uint32_t format = s->vertexFormat;
    // With height 100, offset 10 and scale 50, yBase is 40: window y 40 maps back to 0 and 90 to
    // w.
    const Real yBase = Real(s->drawableHeight) - s->viewportOffsetY - s->viewportScaleY;
    // A zero depth scale would make this infinite, and a z equal to depthOffset would then give 0
    // times infinity, a NaN. FLT_MAX gives 0 there.
    const Real invDepth = s->depthScale == 0 ? Real(FLT_MAX) : 1 / Real(s->depthScale);
    // Clamped to the last vertex, so a provoking index of 3 becomes 2 for a triangle and 1 for a
    // line.
    const uint32_t provoking = s->provokingVertex < count ? s->provokingVertex : count - 1;
    auto word = [](const float* at) {
        uint32_t v;
        std::memcpy(&v, at, 4);
        return v;
    };
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t v = sources[k];
        const float* src = s->vertexData + size_t(v) * s->vertexStride;
        ClipVertex& cv = s->inputVertices[k];
        if (positions) {
            const float* p = positions + size_t(v) * 4;
            // Maps -w..w to 0..w: with w = 2, x = -2 becomes 0 and x = 2 stays 2.
            for (int i = 0; i < 3; ++i) cv.pos[i] = float(0.5L * p[i] + 0.5L * p[3]);
            cv.pos[3] = p[3];
        } else {
            // Window vertices carry 1 / w in their fourth float, so w is recovered first and then
            // multiplied back into x, y and z.
            const Real w = 1 / Real(src[3]);
            cv.pos[0] = float((Real(src[0]) - s->viewportOffsetX) / s->viewportScaleX * w);
            cv.pos[1] = float((yBase - src[1]) / -Real(s->viewportScaleY) * w);
            cv.pos[2] = float((Real(src[2]) - s->depthOffset) * invDepth * w);
            cv.pos[3] = float(w);
        }
        if (format & kVtxPointSize) cv.point_size = src[l.point_size];
        if (format & kVtxFog) cv.fog = src[l.fog];
        if (format & kVtxColor0) __glClipUnpackColor(word(src + l.color0), cv.color0);
        if (format & kVtxColor1) __glClipUnpackColor(word(src + l.color1), cv.color1);
        if (s->twoSided && (format & kVtxColor0)) __glClipUnpackColor(word(src + l.back0), cv.back0);
        if (s->twoSided && (format & kVtxColor1)) __glClipUnpackColor(word(src + l.back1), cv.back1);
        std::memcpy(cv.tex, src + l.tex, 4 * l.tex_floats);
        // The code is taken over from the batch, not recomputed, and it alone decides which planes
        // the path functions visit first.
        cv.code = s->codeData[v];
    }
    // Done before clipping, so interpolating between equal colours gives new vertices the flat
    // colour too.
    if (!s->flatShading) return;
    // Flat shading: every vertex takes the provoking vertex's colours; colour
    // 1 keeps its own most significant byte, which carries fog.
    const ClipVertex& pv = s->inputVertices[provoking];
    for (uint32_t k = 0; k < count; ++k) {
        if (k == provoking) continue;
        ClipVertex& cv = s->inputVertices[k];
        std::memcpy(cv.color0, pv.color0, sizeof cv.color0);
        std::memcpy(cv.back0, pv.back0, sizeof cv.back0);
        std::memcpy(cv.color1 + 1, pv.color1 + 1, 3 * sizeof(float));
        std::memcpy(cv.back1 + 1, pv.back1 + 1, 3 * sizeof(float));
    }
}

// There is no near test, because the path functions recode right after the near plane has been
// applied. The result replaces the whole code, kClipUncoded included.
uint32_t __glClipComputeCodeHw(const ClipStageState* s, ClipVertex* v) {
    static const struct {
        uint32_t plane, bit;
    } kTests[] = {{kPlaneGuardLeft, kClipGuardLeft}, {kPlaneGuardRight, kClipGuardRight},
                  {kPlaneGuardYMin, kClipGuardYMin}, {kPlaneGuardYMax, kClipGuardYMax},
                  {kPlaneFar, kClipFar}};
    uint32_t code = UserPlaneBits(s, v->pos);
    for (const auto& t : kTests)
        if (std::signbit(__glClipPlaneDistance(s, t.plane, v->pos))) code |= t.bit;
    return v->code = code;
}

// As the hardware form, with the view volume's sides in place of the guard band.
uint32_t __glClipComputeCodeSoft(const ClipStageState* s, ClipVertex* v) {
    static const struct {
        uint32_t plane, bit;
    } kTests[] = {{kPlaneLeft, kClipLeft}, {kPlaneRight, kClipRight}, {kPlaneTop, kClipTop},
                  {kPlaneBottom, kClipBottom}, {kPlaneFar, kClipFar}};
    uint32_t code = UserPlaneBits(s, v->pos);
    for (const auto& t : kTests)
        if (std::signbit(__glClipPlaneDistance(s, t.plane, v->pos))) code |= t.bit;
    return v->code = code;
}

// ---- the clippers ----

uint32_t __glClipLine(ClipStageState* s, uint32_t a, uint32_t b) { return ClipLinePath(s, a, b, true); }
// Differs from the hardware form in the plane order and in the function that recodes new vertices.
uint32_t __glSoftClipLine(ClipStageState* s, uint32_t a, uint32_t b) { return ClipLinePath(s, a, b, false); }
uint32_t __glClipPolygon(ClipStageState* s, uint32_t a, uint32_t b, uint32_t c, uint32_t d, int isQuad) {
    return ClipPolygonPath(s, a, b, c, d, isQuad, true, false);
}
// Overwrites polygonEdgeFlags at each plane visited, so the caller must set the flags again for
// every primitive.
uint32_t __glClipPolygonEdges(ClipStageState* s, uint32_t a, uint32_t b, uint32_t c, uint32_t d, int isQuad) {
    return ClipPolygonPath(s, a, b, c, d, isQuad, true, true);
}
uint32_t __glSoftClipPolygon(ClipStageState* s, uint32_t a, uint32_t b, uint32_t c, uint32_t d, int isQuad) {
    return ClipPolygonPath(s, a, b, c, d, isQuad, false, false);
}
uint32_t __glSoftClipPolygonEdges(ClipStageState* s, uint32_t a, uint32_t b, uint32_t c, uint32_t d, int isQuad) {
    return ClipPolygonPath(s, a, b, c, d, isQuad, false, true);
}

// ---- the per-plane functions by name ----

#define NIVRA_CLIP_PLANE_FUNCTIONS(Name, plane)                                                                     \
    uint32_t __glClipPolygon##Name(ClipStageState* s, ClipVertex** in, ClipVertex** out, uint32_t n, int two) {     \
        return ClipPolygonAgainst(s, in, out, n, plane, two, false);                                                \
    }                                                                                                               \
    uint32_t __glClipPolygonEdges##Name(ClipStageState* s, ClipVertex** in, ClipVertex** out, uint32_t n, int two) { \
        return ClipPolygonAgainst(s, in, out, n, plane, two, true);                                                 \
    }                                                                                                               \
    uint32_t __glClipLine##Name(ClipStageState* s, ClipVertex** list, int two) {                                    \
        return ClipLineAgainst(s, list, plane, two);                                                                \
    }
// These run one plane without the path's setup: newVertexCount is not rewound, no vertex is
// recoded, and plane bits are not consulted. The polygon forms need in and out to be different
// arrays, with room in out for kClipListSize entries.
NIVRA_CLIP_PLANE_FUNCTIONS(Left, kPlaneLeft)
NIVRA_CLIP_PLANE_FUNCTIONS(Right, kPlaneRight)
NIVRA_CLIP_PLANE_FUNCTIONS(Bottom, kPlaneBottom)
NIVRA_CLIP_PLANE_FUNCTIONS(Top, kPlaneTop)
NIVRA_CLIP_PLANE_FUNCTIONS(Far, kPlaneFar)
NIVRA_CLIP_PLANE_FUNCTIONS(Near, kPlaneNear)
NIVRA_CLIP_PLANE_FUNCTIONS(GuardLeft, kPlaneGuardLeft)
NIVRA_CLIP_PLANE_FUNCTIONS(GuardRight, kPlaneGuardRight)
NIVRA_CLIP_PLANE_FUNCTIONS(GuardYMax, kPlaneGuardYMax)
NIVRA_CLIP_PLANE_FUNCTIONS(GuardYMin, kPlaneGuardYMin)
#undef NIVRA_CLIP_PLANE_FUNCTIONS

uint32_t __glClipPolygonUserPlane(ClipStageState* s, ClipVertex** in, ClipVertex** out, uint32_t n, uint32_t plane,
                                  int two) {
    // plane is a user plane index counted from 0, not a ClipPlaneId; an index past the last wraps
    // round.
    return ClipPolygonAgainst(s, in, out, n, kPlaneUser0 + plane % kClipUserPlanes, two, false);
}
uint32_t __glClipPolygonEdgesUserPlane(ClipStageState* s, ClipVertex** in, ClipVertex** out, uint32_t n,
                                       uint32_t plane, int two) {
    return ClipPolygonAgainst(s, in, out, n, kPlaneUser0 + plane % kClipUserPlanes, two, true);
}
// The unnamed count is ignored; list must hold two vertices.
uint32_t __glClipLineUserPlane(ClipStageState* s, ClipVertex** list, uint32_t, uint32_t plane, int two) {
    return ClipLineAgainst(s, list, kPlaneUser0 + plane % kClipUserPlanes, two);
}
