// Set-up and rasterization of the generation-4 3D engine: triangles in the
// solid, wireframe and point fills, lines and points, with Direct3D 9's
// rules (engine3d.h), each covered pixel handed on as a fragment with its
// perspective-correct values.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdlib>

#include "platform/chip/engine3d_internal.h"

namespace plat {

namespace {

constexpr double kPointSizeLimit = 1 << 20;  // pixels; the clip rectangle bounds the work anyway

// One edge a -> b of a triangle of positive area: E(p) > 0 inside.
struct Edge {
    int64_t dx = 0, dy = 0, ax = 0, ay = 0;
    bool top_left = false;
    int64_t At(int64_t px, int64_t py) const { return dx * (py - ay) - dy * (px - ax); }
};

Edge MakeEdge(const Eng3dVertex& a, const Eng3dVertex& b) {
    Edge e;
    e.dx = b.x - a.x;
    e.dy = b.y - a.y;
    e.ax = a.x;
    e.ay = a.y;
    // Clockwise on screen (y down): a left edge runs upwards, a top edge
    // runs to the right.
    e.top_left = e.dy < 0 || (e.dy == 0 && e.dx > 0);
    return e;
}

bool Inside(const Edge& e, int64_t v) { return v > 0 || (v == 0 && e.top_left); }

int64_t CeilDiv16(int64_t v) { return -((-v) >> 4); }
int64_t FloorDiv16(int64_t v) { return v >> 4; }
int64_t FloorDiv(int64_t n, int64_t d) { return n / d - ((n % d != 0) && ((n < 0) != (d < 0))); }  // d != 0

bool Perspective(std::initializer_list<const Eng3dVertex*> vs) {
    for (const Eng3dVertex* v : vs)
        if (!(std::isfinite(v->rhw) && v->rhw > 0.0f)) return false;
    return true;
}

// The fragment's colours, texture coordinates and fog from n vertices and
// their weights (summing to 1); flat: the colours of v[0].
// Which values of a primitive's vertices differ (bit t: texture coordinate
// t; bits 8, 9: the diffuse and specular colours; bit 10: fog). A value
// equal at every vertex is the fragment's as it stands, set once.
constexpr uint32_t kVaryColor = 1u << 8, kVaryFog = 1u << 10;
uint32_t VaryingOf(const Eng3dVertex* const* v, int n) {
    uint32_t mask = 0;
    for (int i = 1; i < n; ++i) {
        for (uint32_t t = 0; t < kEng3dTexCoords; ++t)
            if (std::memcmp(v[i]->tex[t], v[0]->tex[t], sizeof v[0]->tex[t]) != 0) mask |= 1u << t;
        for (uint32_t k = 0; k < 2; ++k)
            if (std::memcmp(v[i]->color[k], v[0]->color[k], sizeof v[0]->color[k]) != 0) mask |= kVaryColor << k;
        if (v[i]->fog != v[0]->fog) mask |= kVaryFog;
    }
    return mask;
}

// The values of the first vertex: the constant ones of a primitive (and
// the colours of a flat one).
void TakeFirst(Eng3dFragment* f, const Eng3dVertex& v) {
    std::memcpy(f->color, v.color, sizeof f->color);
    std::memcpy(f->tex, v.tex, sizeof f->tex);
    f->fog = v.fog;
}

// The varying values at weights w (summing to 1) of the n vertices.
void Interpolate(Eng3dFragment* f, const Eng3dVertex* const* v, const double* w, int n, bool flat, uint32_t varying) {
    auto mix = [&](auto get) {
        double sum = 0.0;
        for (int i = 0; i < n; ++i) sum += w[i] * get(*v[i]);
        return static_cast<float>(sum);
    };
    for (int k = 0; k < 2 && !flat; ++k)
        if (varying & (kVaryColor << k))
            for (int c = 0; c < 4; ++c) f->color[k][c] = mix([&](const Eng3dVertex& x) { return x.color[k][c]; });
    for (uint32_t t = 0; t < kEng3dTexCoords; ++t)
        if (varying & (1u << t))
            for (int c = 0; c < 4; ++c) f->tex[t][c] = mix([&](const Eng3dVertex& x) { return x.tex[t][c]; });
    if (varying & kVaryFog) f->fog = mix([](const Eng3dVertex& x) { return x.fog; });
}

bool InClip(const Eng3dPixelState& ps, int64_t x, int64_t y) {
    return x >= ps.left && x < ps.right && y >= ps.top && y < ps.bottom;
}

void Emit(Eng3d& e, const Eng3dPixelState& ps, const Eng3dFragment& f) {
    if (e.binding.probe) e.binding.probe(e.binding.probe_user, f);
    Eng3dShade(e, ps, f);
}

// Counts the triangle and drops it when it has no area or is culled;
// *area is its signed area (positive: clockwise).
bool SetUp(Eng3d& e, const Eng3dVertex& v0, const Eng3dVertex& v1, const Eng3dVertex& v2, int64_t* area) {
    ++e.stats.triangles;
    *area = (v1.x - v0.x) * (v2.y - v0.y) - (v2.x - v0.x) * (v1.y - v0.y);
    if (*area == 0) {
        ++e.stats.degenerate;
        return false;
    }
    if (e.image[kEng3dRegControl1] & kEng3dCullOn) {
        const bool ccw = (e.image[kEng3dWordBlendMode] & kEng3dCullCcw) != 0;
        if ((*area > 0) != ccw) {  // positive area is clockwise
            ++e.stats.culled;
            return false;
        }
    }
    return true;
}

// The triangle's maximum depth slope: the larger of |dz/dx| and |dz/dy| of
// its depth plane, z per pixel (the positions are in 1/16 pixel).
float DepthSlope(const Eng3dVertex& v0, const Eng3dVertex& v1, const Eng3dVertex& v2) {
    const double x1 = double(v1.x - v0.x), y1 = double(v1.y - v0.y), x2 = double(v2.x - v0.x),
                 y2 = double(v2.y - v0.y);
    const double z1 = double(v1.z) - double(v0.z), z2 = double(v2.z) - double(v0.z);
    const double area = x1 * y2 - x2 * y1;  // not 0: set-up dropped those
    const double dzdx = 16.0 * (z1 * y2 - z2 * y1) / area, dzdy = 16.0 * (z2 * x1 - z1 * x2) / area;
    return static_cast<float>(std::max(std::fabs(dzdx), std::fabs(dzdy)));
}

void Solid(Eng3d& e, const Eng3dPixelState& ps, Eng3dVertex v0, Eng3dVertex v1, Eng3dVertex v2, int64_t area,
           bool flat) {
    const bool back = area < 0;
    if (back) std::swap(v1, v2);  // v0, the flat colour's vertex, stays
    const double total = static_cast<double>(back ? -area : area);
    const Edge e12 = MakeEdge(v1, v2), e20 = MakeEdge(v2, v0), e01 = MakeEdge(v0, v1);

    const int64_t x0 = std::max(ps.left, CeilDiv16(std::min({v0.x, v1.x, v2.x})));
    const int64_t x1 = std::min(ps.right - 1, FloorDiv16(std::max({v0.x, v1.x, v2.x})));
    const int64_t y0 = std::max(ps.top, CeilDiv16(std::min({v0.y, v1.y, v2.y})));
    const int64_t y1 = std::min(ps.bottom - 1, FloorDiv16(std::max({v0.y, v1.y, v2.y})));
    if (x0 > x1 || y0 > y1) return;

    const bool perspective = Perspective({&v0, &v1, &v2});
    const double q0 = perspective ? v0.rhw : 1.0, q1 = perspective ? v1.rhw : 1.0, q2 = perspective ? v2.rhw : 1.0;
    const Eng3dVertex* const v[3] = {&v0, &v1, &v2};

    Eng3dFragment f;
    TakeFirst(&f, v0);
    const uint32_t varying = VaryingOf(v, 3);
    // The texture coordinates' planes give the sampler its derivatives.
    Eng3dTexPlanes planes;
    if (Eng3dTexPlanesOf(v0, v1, v2, perspective, &planes)) f.planes = &planes;
    f.back = back;
    f.depth_slope = DepthSlope(v0, v1, v2);
    for (int64_t py = y0; py <= y1; ++py) {
        for (int64_t px = x0; px <= x1; ++px) {
            const int64_t sx = px * 16, sy = py * 16;
            const int64_t w0 = e12.At(sx, sy), w1 = e20.At(sx, sy), w2 = e01.At(sx, sy);
            if (!Inside(e12, w0) || !Inside(e20, w1) || !Inside(e01, w2)) continue;
            f.x = px;
            f.y = py;
            // Depth is interpolated linearly in screen space, the rest with
            // the reciprocal w.
            const double l0 = w0 / total, l1 = w1 / total, l2 = w2 / total;
            f.z = static_cast<float>(l0 * v0.z + l1 * v1.z + l2 * v2.z);
            const double b0 = l0 * q0, b1 = l1 * q1, b2 = l2 * q2;
            const double sum = b0 + b1 + b2;
            f.w = perspective ? static_cast<float>(1.0 / sum) : f.z;
            const double w[3] = {b0 / sum, b1 / sum, b2 / sum};
            Interpolate(&f, v, w, 3, flat, varying);
            Emit(e, ps, f);
        }
    }
}

// A line from a to b (engine3d.h: the major-axis rule). Along the major
// axis it covers the pixel centres from a's on, b's excluded; in each the
// pixel whose centre is nearest the line on the minor axis.
void Line(Eng3d& e, const Eng3dPixelState& ps, const Eng3dVertex& a, const Eng3dVertex& b, bool flat, bool back,
          float slope = 0.0f) {
    const int64_t dx = b.x - a.x, dy = b.y - a.y;
    if (dx == 0 && dy == 0) return;
    const bool x_major = std::llabs(dx) >= std::llabs(dy);
    const int64_t au = x_major ? a.x : a.y, aw = x_major ? a.y : a.x;
    const int64_t du = x_major ? dx : dy, dw = x_major ? dy : dx;
    int64_t c0, c1;  // the centres on the major axis, both included
    if (du > 0) {
        c0 = CeilDiv16(au);
        c1 = CeilDiv16(au + du) - 1;
    } else {
        c0 = FloorDiv16(au + du) + 1;
        c1 = FloorDiv16(au);
    }
    c0 = std::max(c0, x_major ? ps.left : ps.top);
    c1 = std::min(c1, (x_major ? ps.right : ps.bottom) - 1);
    const bool perspective = Perspective({&a, &b});
    const double qa = perspective ? a.rhw : 1.0, qb = perspective ? b.rhw : 1.0;
    const Eng3dVertex* const v[2] = {&a, &b};
    Eng3dFragment f;
    TakeFirst(&f, a);
    const uint32_t varying = VaryingOf(v, 2);
    f.back = back;
    f.depth_slope = slope;
    for (int64_t c = c0; c <= c1; ++c) {
        // The minor coordinate at centre c plus half a pixel, rounded down:
        // (aw + (16c - au) dw / du + 8) / 16.
        int64_t num = aw * du + (16 * c - au) * dw + 8 * du, den = 16 * du;
        if (den < 0) num = -num, den = -den;
        const int64_t m = FloorDiv(num, den);
        f.x = x_major ? c : m;
        f.y = x_major ? m : c;
        if (!InClip(ps, f.x, f.y)) continue;
        const double t = static_cast<double>(16 * c - au) / static_cast<double>(du);
        f.z = static_cast<float>((1.0 - t) * a.z + t * b.z);
        const double ba = (1.0 - t) * qa, bb = t * qb;
        f.w = perspective ? static_cast<float>(1.0 / (ba + bb)) : f.z;
        const double w[2] = {ba / (ba + bb), bb / (ba + bb)};
        Interpolate(&f, v, w, 2, flat, varying);
        Emit(e, ps, f);
    }
}

// A point: the square of its size around it, covering the pixel centres
// with left/top <= centre < right/bottom.
void Point(Eng3d& e, const Eng3dPixelState& ps, const Eng3dPrimState& p, const Eng3dVertex& v, bool back,
           float slope = 0.0f) {
    double size = v.point_size;
    if (!(size >= p.point_min)) size = p.point_min;
    if (!(size <= p.point_max)) size = p.point_max;
    if (!(size > 0.0)) return;
    size = std::min(size, kPointSizeLimit);
    const double left = static_cast<double>(v.x) / 16.0 - size / 2, top = static_cast<double>(v.y) / 16.0 - size / 2;
    const int64_t x0 = static_cast<int64_t>(std::max<double>(static_cast<double>(ps.left), std::ceil(left)));
    const int64_t x1 =
        static_cast<int64_t>(std::min<double>(static_cast<double>(ps.right), std::ceil(left + size))) - 1;
    const int64_t y0 = static_cast<int64_t>(std::max<double>(static_cast<double>(ps.top), std::ceil(top)));
    const int64_t y1 =
        static_cast<int64_t>(std::min<double>(static_cast<double>(ps.bottom), std::ceil(top + size))) - 1;
    Eng3dFragment f;
    f.back = back;
    f.depth_slope = slope;
    f.z = v.z;
    f.w = Perspective({&v}) ? 1.0f / v.rhw : v.z;
    TakeFirst(&f, v);
    for (int64_t py = y0; py <= y1; ++py) {
        for (int64_t px = x0; px <= x1; ++px) {
            f.x = px;
            f.y = py;
            if (p.sprite) {  // the whole texture over the square, (0, 0) at its top left
                for (uint32_t t = 0; t < kEng3dTexCoords; ++t) {
                    f.tex[t][0] = static_cast<float>((static_cast<double>(px) - left) / size);
                    f.tex[t][1] = static_cast<float>((static_cast<double>(py) - top) / size);
                    f.tex[t][2] = 0.0f;
                    f.tex[t][3] = 1.0f;
                }
            }
            Emit(e, ps, f);
        }
    }
}

// Cylindrical wrap (words 1830-1831, engine3d.h): each wrapped component
// of v1 and v2 moved by whole units to within half a unit of v0's, so that
// the primitive interpolates the shorter way round.
void Wrap(const Eng3d& e, const Eng3dVertex& v0, std::initializer_list<Eng3dVertex*> others) {
    for (uint32_t t = 0; t < kEng3dTexCoords; ++t) {
        const uint32_t code = (Eng3dWord(e, kEng3dWordWrap + t / 4) >> (2 + 4 * (t % 4))) & 3;
        for (int c = 0; c < 2; ++c) {
            if (!((code >> (1 - c)) & 1)) continue;  // bit 1 u, bit 0 v
            for (Eng3dVertex* v : others) {
                const float d = v->tex[t][c] - v0.tex[t][c];
                if (std::isfinite(d)) v->tex[t][c] -= std::nearbyint(d);
            }
        }
    }
}

}  // namespace

void Eng3dTriangle(Eng3d& e, const Eng3dPixelState& ps, Eng3dVertex v0, Eng3dVertex v1, Eng3dVertex v2, bool flat) {
    int64_t area = 0;
    if (!SetUp(e, v0, v1, v2, &area)) return;
    Wrap(e, v0, {&v1, &v2});
    Solid(e, ps, v0, v1, v2, area, flat);
}

void Eng3dTriangleFill(Eng3d& e, const Eng3dPixelState& ps, const Eng3dPrimState& p, Eng3dVertex v0, Eng3dVertex v1,
                       Eng3dVertex v2, uint32_t edges) {
    int64_t area = 0;
    if (!SetUp(e, v0, v1, v2, &area)) return;
    Wrap(e, v0, {&v1, &v2});
    if (p.fill != 1 && p.fill != 2) {
        Solid(e, ps, v0, v1, v2, area, p.flat);
        return;
    }
    const bool back = area < 0;
    const float slope = DepthSlope(v0, v1, v2);  // the triangle's, for the depth bias
    if (p.flat) {  // the first vertex's colours on every edge and corner
        for (Eng3dVertex* v : {&v1, &v2}) std::copy(&v0.color[0][0], &v0.color[0][0] + 8, &v->color[0][0]);
    }
    if (p.fill == 2) {
        if (edges & 1) Line(e, ps, v0, v1, false, back, slope);
        if (edges & 2) Line(e, ps, v1, v2, false, back, slope);
        if (edges & 4) Line(e, ps, v2, v0, false, back, slope);
    } else {
        for (const Eng3dVertex* v : {&v0, &v1, &v2}) Point(e, ps, p, *v, back, slope);
    }
}

void Eng3dLine(Eng3d& e, const Eng3dPixelState& ps, const Eng3dPrimState& p, const Eng3dVertex& a,
               const Eng3dVertex& b) {
    Eng3dVertex wrapped = b;
    Wrap(e, a, {&wrapped});
    Line(e, ps, a, wrapped, p.flat, false);
}

void Eng3dPoint(Eng3d& e, const Eng3dPixelState& ps, const Eng3dPrimState& p, const Eng3dVertex& v) {
    Point(e, ps, p, v, false);
}

}  // namespace plat
