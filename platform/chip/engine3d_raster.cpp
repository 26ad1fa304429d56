// Triangle set-up and rasterization of the generation-4 3D engine: Direct3D
// 9's rules (engine3d.h), each covered pixel handed on as a fragment with
// its perspective-correct values.
#include <algorithm>
#include <cmath>

#include "platform/chip/engine3d_internal.h"

namespace plat {

namespace {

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

}  // namespace

void Eng3dTriangle(Eng3d& e, const Eng3dPixelState& ps, Eng3dVertex v0, Eng3dVertex v1, Eng3dVertex v2, bool flat) {
    ++e.stats.triangles;
    const int64_t area = (v1.x - v0.x) * (v2.y - v0.y) - (v2.x - v0.x) * (v1.y - v0.y);
    if (area == 0) {
        ++e.stats.degenerate;
        return;
    }
    if (e.image[kEng3dRegControl1] & kEng3dCullOn) {
        const bool ccw = (e.image[kEng3dRegBlendMode] & kEng3dCullCcw) != 0;
        if ((area > 0) != ccw) {  // positive area is clockwise
            ++e.stats.culled;
            return;
        }
    }
    const bool back = area < 0;
    if (back) std::swap(v1, v2);  // v0, the flat colour's vertex, stays
    const double total = static_cast<double>(back ? -area : area);
    const Edge e12 = MakeEdge(v1, v2), e20 = MakeEdge(v2, v0), e01 = MakeEdge(v0, v1);

    const int64_t x0 = std::max(ps.left, CeilDiv16(std::min({v0.x, v1.x, v2.x})));
    const int64_t x1 = std::min(ps.right - 1, FloorDiv16(std::max({v0.x, v1.x, v2.x})));
    const int64_t y0 = std::max(ps.top, CeilDiv16(std::min({v0.y, v1.y, v2.y})));
    const int64_t y1 = std::min(ps.bottom - 1, FloorDiv16(std::max({v0.y, v1.y, v2.y})));
    if (x0 > x1 || y0 > y1) return;

    bool perspective = true;
    for (const Eng3dVertex* v : {&v0, &v1, &v2}) perspective &= std::isfinite(v->rhw) && v->rhw > 0.0f;
    const double q0 = perspective ? v0.rhw : 1.0, q1 = perspective ? v1.rhw : 1.0, q2 = perspective ? v2.rhw : 1.0;

    Eng3dFragment f;
    f.back = back;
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
            auto mix = [&](float a, float b, float c) { return static_cast<float>((b0 * a + b1 * b + b2 * c) / sum); };
            for (int k = 0; k < 2; ++k)
                for (int c = 0; c < 4; ++c)
                    f.color[k][c] = flat ? v0.color[k][c] : mix(v0.color[k][c], v1.color[k][c], v2.color[k][c]);
            for (uint32_t t = 0; t < kEng3dTexCoords; ++t)
                for (int c = 0; c < 4; ++c) f.tex[t][c] = mix(v0.tex[t][c], v1.tex[t][c], v2.tex[t][c]);
            Eng3dShade(e, ps, f);
        }
    }
}

}  // namespace plat
