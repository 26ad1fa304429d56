/*
 * Turns one triangle into alpha-weighted border fragments plus at most one span of fully covered
 * pixels per row. RasterTriangle orders and snaps the corners, gathers edge equations, sample grid
 * and attribute planes in one Setup, then passes WalkSpansAA to the half-triangle walker as a
 * callback. Coverage computed from the edges decides where a row's border ends and its interior
 * begins. Border colours come from the planes, interior ones from the span state stepped along
 * with the rows. The number of covered border pixels travels back up and decides whether a
 * triangle that hit no samples is replaced by a point.
 */
#include "OpenGLCore/softrast/sr_aapoly.h"

#include <algorithm>
#include <cmath>

#include "OpenGLCore/softrast/sr_point.h"
#include "OpenGLCore/softrast/sr_span.h"
#include "OpenGLCore/softrast/sr_tri.h"
#include "OpenGLCore/softrast/sr_validate.h"

namespace {

constexpr int32_t kSubpixelBits = 3;
// A border scan never runs further than this many pixels.
constexpr int32_t kScanLimit = 2 * int32_t(kSoftSpanCapacity);

// Cuts toward zero to eighths of a pixel: 10.30 * 8 = 82.4 is cut to 82 and gives 10.25, while
// -0.30 gives -0.25. Edges and area use snapped corners; the attribute planes use the unsnapped
// ones.
float Snap(float v) { return std::trunc(v * float(1 << kSubpixelBits)) / float(1 << kSubpixelBits); }

// The planes of one triangle: colours (primary, and secondary with the
// separate specular colour), s, t, r, q, rho of each sampling unit, depth.
struct Planes {
    SoftAAPlane color[2][4];
    SoftAAPlane tex[kSoftTexUnits][5];
    SoftAAPlane depth;
};

struct Setup {
    SoftTriangleSetup tri;
    SoftAAEdge edges[3];
    SoftAAGrid grid;
    Planes planes;
    // Bit u is set when texture unit u samples; the planes of the other units stay zero and are
    // not read.
    uint32_t units;
};

// One border pixel: counted unless stippled out, drawn when its moved
// centre lies in the clip rectangle; the return is its coverage.
float BorderPixel(GlContext* ctx, Setup& t, int32_t x, int32_t y, uint32_t* count) {
    SoftRasterState* s = SoftState(ctx);
    float cx = float(x) + 0.5f, cy = float(y) + 0.5f;
    // From here on cx and cy are the middle of the covered samples, so attributes are read near
    // the covered part instead of at a centre that may lie well outside the triangle.
    const float cov = __glSoftPixelCoverage(t.edges, &cx, &cy, &t.grid);
    if (cov <= 0.0f) return cov;
    const uint32_t m = s->modeWord;
    // A stippled-out pixel still returns its coverage, because a zero would end the caller's scan
    // at the first gap in the pattern.
    if ((m & kModeStipple) && !((__glSoftStippleRow(ctx, y) >> (uint32_t(x) & 31)) & 1)) return cov;
    // Counted before the clip test, so a triangle whose border lies outside the clip rectangle is
    // not mistaken for a sliver that hit no samples.
    ++*count;
    const int32_t* r = ctx->xform.clip_rect;
    if (!(cx >= float(r[0]) && cx < float(r[2]) && cy >= float(r[1]) && cy < float(r[3]))) return cov;
    SoftFragment f{SoftTrunc(cx), SoftTrunc(cy), 0, {}};
    if (m & kModeSmooth) {
        for (int k = 0; k < 4; ++k) f.color[k] = __glSoftPlaneEval(&t.planes.color[0][k], cx, cy);
    } else {
        const SoftVertex* pv = s->currentVertex ? s->currentVertex : t.tri.v[0];
        std::memcpy(f.color, pv->color, sizeof f.color);
    }
    float pre[4];
    std::memcpy(pre, f.color, sizeof pre);
    for (uint32_t u = 0; u < kSoftTexUnits; ++u) {
        if (!(t.units & (1u << u))) continue;
        const SoftAAPlane* p = t.planes.tex[u];
        const float q = __glSoftPlaneEval(&p[3], cx, cy);
        // The coordinates and rho are divided by q at this position: s = 3 with q = 0.5 samples at
        // 6. A q of zero gives 0 instead of infinity.
        const float wq = q != 0.0f ? 1.0f / q : 0.0f;
        const float coords[3] = {__glSoftPlaneEval(&p[0], cx, cy) * wq, __glSoftPlaneEval(&p[1], cx, cy) * wq,
                                 __glSoftPlaneEval(&p[2], cx, cy) * wq};
        s->texUnits[u].texSampleFn(ctx, f.color, pre, coords, __glSoftPlaneEval(&p[4], cx, cy) * wq, u);
    }
    if (m & kModeSpecular) {
        // The secondary colour is summed here as the interior's spans do.
        float top[3];
        SoftChannelMax(s, top);
        for (int k = 0; k < 3; ++k) {
            const float sec = (m & kModeSmooth) ? __glSoftPlaneEval(&t.planes.color[1][k], cx, cy)
                                                : (s->currentVertex ? s->currentVertex : t.tri.v[0])->specular[k];
            f.color[k] = std::min(f.color[k] + sec, top[k]);
        }
    }
    // Coverage scales alpha after texturing, which may itself have changed alpha: 200 with 4 of 16
    // samples covered becomes 50.
    f.color[3] *= cov;
    if (m & kModeDepthCopy) {
        const float z = __glSoftPlaneEval(&t.planes.depth, cx, cy);
        const SoftDepthBuffer* d = SoftDepthRecord(ctx);
        f.depth = d && d->depthBits <= 16 ? (z > 0.0f ? uint32_t(SoftTrunc(z)) : 0u) : SoftFragmentDepth(z);
    }
    s->fragmentFn(ctx, s->drawColorBuffer, &f);
    return cov;
}

// Draws rows first to end - 1 and returns the number of covered border pixels. With L = 10, R = 20
// and pixels 12 to 18 fully covered, the scans draw 10, 9... outward, then 11, stopping at F = 12,
// then 20, 21... outward, then 19, stopping at G = 18. The span is 12 to 18, seven pixels.
uint32_t WalkSpansAA(GlContext* ctx, int32_t first, int32_t end, Setup& t) {
    SoftRasterState* s = SoftState(ctx);
    SoftSpanWork& w = s->work;
    __glSoftStartSpanAddresses(ctx, first);
    const int32_t* r = ctx->xform.clip_rect;
    uint32_t count = 0;
    for (int32_t y = first; y < end; ++y) {
        const int32_t L = w.leftEdge.x, R = w.rightEdge.x;
        for (int32_t x = L, k = 0; k < kScanLimit && BorderPixel(ctx, t, x, y, &count) > 0.0f; --x, ++k) {
        }
        int32_t F = 0, G = 0;
        bool hasF = false, hasG = false;
        for (int32_t x = L + 1, k = 0; k < kScanLimit; ++x, ++k) {
            float cx = float(x) + 0.5f, cy = float(y) + 0.5f;
            if (__glSoftPixelCoverage(t.edges, &cx, &cy, &t.grid) >= 1.0f) {
                F = x, hasF = true;
                break;
            }
            if (BorderPixel(ctx, t, x, y, &count) <= 0.0f) break;
        }
        // Without a fully covered pixel the scan from L + 1 has already run across the row until
        // coverage ended, so scanning from R would blend the same pixels twice.
        if (hasF && F <= R) {
            for (int32_t x = R, k = 0; k < kScanLimit && BorderPixel(ctx, t, x, y, &count) > 0.0f; ++x, ++k) {
            }
            for (int32_t x = R - 1, k = 0; k < kScanLimit; --x, ++k) {
                float cx = float(x) + 0.5f, cy = float(y) + 0.5f;
                if (__glSoftPixelCoverage(t.edges, &cx, &cy, &t.grid) >= 1.0f) {
                    G = x, hasG = true;
                    break;
                }
                if (BorderPixel(ctx, t, x, y, &count) <= 0.0f) break;
            }
        }
        if (hasF && hasG && G - F + 1 > 0 && y >= r[1] && y < r[3]) {
            // The span state stands at pixel L, so it is moved to F for the span and moved back
            // afterwards; the edge step below counts on starting from L.
            __glSoftAdvanceAlongRow(ctx, F - L);
            w.spanX = F;
            w.spanY = y;
            w.spanLength = std::min(G - F + 1, int32_t(kSoftSpanCapacity));
            s->spanDriver(ctx);
            __glSoftAdvanceAlongRow(ctx, L - F);
        }
        __glSoftStepLeftEdge(ctx);
    }
    return count;
}

}  // namespace

// Endpoints are ordered by y, then x, so two triangles sharing an edge compute identical A, B and
// C and differ in the inside flag. A sample exactly on the edge evaluates to 0 and goes to the
// triangle whose flag is 0, so it is neither counted twice nor lost.
void __glSoftEdgeSetup(SoftAAEdge* e, const float* p0, const float* p1, const float* p2) {
    const float* a = p0;
    const float* b = p1;
    if (b[1] < a[1] || (b[1] == a[1] && b[0] < a[0])) std::swap(a, b);
    e->A = -(b[1] - a[1]);
    e->B = b[0] - a[0];
    e->C = (b[1] - a[1]) * a[0] - (b[0] - a[0]) * a[1];
    e->inside = e->A * p2[0] + e->B * p2[1] + e->C > 0.0f ? 1 : 0;
}

// The cross product of the two edge vectors in (x, y, attribute) space gives the plane's normal.
// nz is twice the signed area and divides everything, so the corners must not be collinear.
void __glSoftPlaneSetup(GlContext*, SoftAAPlane* plane, const SoftVertex* v0, const SoftVertex* v1,
                        const SoftVertex* v2, float a0, float a1, float a2) {
    const float dx1 = v1->x - v0->x, dy1 = v1->y - v0->y, da1 = a1 - a0;
    const float dx2 = v2->x - v0->x, dy2 = v2->y - v0->y, da2 = a2 - a0;
    const float nx = dy1 * da2 - da1 * dy2;
    const float ny = da1 * dx2 - dx1 * da2;
    const float nz = dx1 * dy2 - dy1 * dx2;
    const float d = (v0->x - 0.5f) * nx + (v0->y - 0.5f) * ny + a0 * nz;
    plane->P = nx / nz;
    plane->Q = ny / nz;
    plane->one = 1.0f;
    plane->S = -d / nz;
}

float __glSoftPlaneEval(const SoftAAPlane* p, float x, float y) { return -(p->P * x + p->Q * y + p->S); }

// n = 4 gives a step of 0.25, offsets -0.375, -0.125, 0.125 and 0.375, and a weight of 1/16.
// Larger n is cut to 4, the size of the offset array.
void __glSoftSampleGridSetup(SoftAAGrid* g, uint32_t n) {
    g->n = n > 4 ? 4 : n;
    g->step = 1.0f / float(g->n);
    g->first = -0.5f + g->step * 0.5f;
    g->last = 0.5f - g->step * 0.5f;
    g->weight = 1.0f / float(g->n * g->n);
    for (uint32_t i = 0; i < g->n; ++i) g->offset[i] = g->first + g->step * float(i);
}

float __glSoftPixelCoverage(const SoftAAEdge* edges, float* x, float* y, const SoftAAGrid* g) {
    uint32_t count = 0;
    float minX = 0, maxX = 0, minY = 0, maxY = 0;
    for (uint32_t j = 0; j < g->n; ++j) {
        const float sy = *y + g->offset[j];
        for (uint32_t i = 0; i < g->n; ++i) {
            const float sx = *x + g->offset[i];
            bool in = true;
            for (int e = 0; e < 3 && in; ++e)
                in = (edges[e].A * sx + edges[e].B * sy + edges[e].C > 0.0f) == (edges[e].inside != 0);
            if (!in) continue;
            if (!count) minX = maxX = sx, minY = maxY = sy;
            minX = std::min(minX, sx), maxX = std::max(maxX, sx);
            minY = std::min(minY, sy), maxY = std::max(maxY, sy);
            ++count;
        }
    }
    // This is the middle of the covered samples' bounding box, not their average. With the two
    // left columns covered, x moves by -0.25 and the result is 8/16 = 0.5. With nothing covered
    // the position stays put.
    if (count) *x = (minX + maxX) * 0.5f, *y = (minY + maxY) * 0.5f;
    return count == g->n * g->n ? 1.0f : float(count) * g->weight;
}

void RasterTriangle(GlContext* ctx, SoftVertex* v0, SoftVertex* v1, SoftVertex* v2) {
    __glSoftReport(ctx, "RasterTriangle", 3, v0, v1, v2);
    SoftRasterState* s = SoftState(ctx);
    SoftVertex *a, *b, *c;
    __glSoftOrderByY(v0, v1, v2, &a, &b, &c);
    const float pa[2] = {Snap(a->x), Snap(a->y)}, pb[2] = {Snap(b->x), Snap(b->y)}, pc[2] = {Snap(c->x), Snap(c->y)};
    Setup t{};
    SoftTriangleSetup& tri = t.tri;
    tri.v[0] = a, tri.v[1] = b, tri.v[2] = c;
    tri.dxac = pa[0] - pc[0], tri.dxbc = pb[0] - pc[0], tri.dyac = pa[1] - pc[1], tri.dybc = pb[1] - pc[1];
    const float area = tri.dxac * tri.dybc - tri.dxbc * tri.dyac;
    // Stops collinear and non-finite corners before the division below.
    if (area == 0.0f || !std::isfinite(area)) return;
    tri.k = 1.0f / area;
    __glSoftEdgeSetup(&t.edges[0], pa, pb, pc);
    __glSoftEdgeSetup(&t.edges[1], pb, pc, pa);
    __glSoftEdgeSetup(&t.edges[2], pc, pa, pb);
    __glSoftSampleGridSetup(&t.grid, 4);
    // Must run before the texture planes are built, since they read tri.tex, which is still zero
    // from the initialiser at this point.
    __glSoftTriangleGradients(ctx, &tri);
    const uint32_t m = s->modeWord;
    t.units = (m & kModeTexture) ? SoftTexturingUnits(s) : 0;
    auto plane = [&](SoftAAPlane* p, float va, float vb, float vc) { __glSoftPlaneSetup(ctx, p, a, b, c, va, vb, vc); };
    if (m & kModeSmooth)
        for (int set = 0; set < ((m & kModeSpecular) ? 2 : 1); ++set)
            for (int k = 0; k < 4; ++k) {
                const float* ca = set ? a->specular : a->color;
                const float* cb = set ? b->specular : b->color;
                const float* cc = set ? c->specular : c->color;
                plane(&t.planes.color[set][k], ca[k], cb[k], cc[k]);
            }
    for (uint32_t u = 0; u < kSoftTexUnits; ++u)
        if (t.units & (1u << u))
            for (int k = 0; k < 5; ++k) plane(&t.planes.tex[u][k], tri.tex[0][u][k], tri.tex[1][u][k], tri.tex[2][u][k]);
    if (m & kModeDepthCopy) plane(&t.planes.depth, a->z, b->z, c->z);

    uint32_t count = __glSoftWalkHalves(ctx, &tri, area, [](GlContext* cx, int32_t first, int32_t end, void* user) {
        return WalkSpansAA(cx, first, end, *static_cast<Setup*>(user));
    }, &t);
    const int32_t yc = SoftTrunc(c->y);
    // The rows end where the bottom vertex's row begins, but that row's
    // upper samples can lie inside: its border pixels are found from the
    // triangle's extent over the row.
    if (c->y > float(yc)) {
        float lo = c->x, hi = c->x;
        const SoftVertex* v[3] = {a, b, c};
        for (int i = 0; i < 3; ++i) {
            const SoftVertex* p = v[i];
            const SoftVertex* q = v[(i + 1) % 3];
            if (p->y >= float(yc)) lo = std::min(lo, p->x), hi = std::max(hi, p->x);
            // A strictly negative product means the edge crosses the row's top line, which also
            // keeps q->y - p->y from being zero.
            if ((p->y - float(yc)) * (q->y - float(yc)) < 0.0f) {
                const float x = p->x + (float(yc) - p->y) * (q->x - p->x) / (q->y - p->y);
                lo = std::min(lo, x), hi = std::max(hi, x);
            }
        }
        const int32_t* r = ctx->xform.clip_rect;
        const int32_t x0 = std::max(SoftTrunc(std::floor(lo)) - 1, r[0] - 1);
        const int32_t x1 = std::min(SoftTrunc(std::floor(hi)) + 1, r[2]);
        for (int32_t x = x0; x <= x1; ++x) BorderPixel(ctx, t, x, yc, &count);
    }
    // area is twice the triangle's area, so the truncated test lets through slivers of at least
    // one pixel in area and drops smaller ones.
    if (count == 0 && std::fabs(std::trunc(area)) > 1.0f) {
        // A sliver between the samples: one smooth point at its centroid.
        SoftVertex p = *v0;
        p.x = (v0->x + v1->x + v2->x) / 3.0f;
        p.y = (v0->y + v1->y + v2->y) / 3.0f;
        p.z = (v0->z + v1->z + v2->z) / 3.0f;
        p.color = v0->color;
        p.specular = v0->specular;
        __glSoftDrawPointSmooth(ctx, &p);
    }
}
