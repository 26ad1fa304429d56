// Four-lane routines of the software vertex pipeline.
#include "layer/vertexpipe/vp_kit.h"

#include <cmath>
#include <cstring>

namespace {

// Holds the arithmetic of the vertex stages, working on registers of four floats in which lane k
// belongs to vertex k. Points are row vectors multiplied by 4x4 matrices stored row by row, and
// the transform routines share the two helpers Row and Nrm. The clip, reflection and lighting
// routines handle each lane independently and keep no state between calls. Lane4GuardBandCodes is
// the one that builds on earlier results, extending the codes Lane4ClipCodes wrote.
inline bool SignSet(float v) { return std::signbit(v); }

}  // namespace

// ---- four-lane transforms ----

namespace {

// Gives component c of (x, y, z, 1) times the matrix, reading down column c. Elements 12-15 are
// added unscaled because the input w is taken as 1.
inline float Row(const float* m, int c, float x, float y, float z) {
    return x * m[c] + y * m[4 + c] + z * m[8 + c] + m[12 + c];
}
// Reads along row r, which multiplies by the transpose. Given an inverse matrix, this yields the
// inverse transpose that keeps normals perpendicular to scaled surfaces: for a scale of 2 in x,
// the inverse has 0.5 there and (1, 1, 0) becomes (0.5, 1, 0). The length is not restored.
inline float Nrm(const float* m, int r, float x, float y, float z) {
    return x * m[4 * r] + y * m[4 * r + 1] + z * m[4 * r + 2];
}

}  // namespace

void Lane4TransformPoint4(const float* x, const float* y, const float* z, const float* m, float* ox, float* oy,
                          float* oz, float* ow) {
    // Each output register is completed before the next is begun, so if ox were x, the later rows
    // would read transformed values.
    for (int k = 0; k < 4; ++k) ox[k] = Row(m, 0, x[k], y[k], z[k]);
    for (int k = 0; k < 4; ++k) oy[k] = Row(m, 1, x[k], y[k], z[k]);
    for (int k = 0; k < 4; ++k) oz[k] = Row(m, 2, x[k], y[k], z[k]);
    for (int k = 0; k < 4; ++k) ow[k] = Row(m, 3, x[k], y[k], z[k]);
}

// Lane k uses the 16 floats at m4 + 16 * k, so the four matrices must lie back to back, as the
// blend stages store them.
void Lane4TransformPoint4PerLane(const float* x, const float* y, const float* z, const float* m4, float* ox,
                                 float* oy, float* oz, float* ow) {
    for (int k = 0; k < 4; ++k) ox[k] = Row(m4 + 16 * k, 0, x[k], y[k], z[k]);
    for (int k = 0; k < 4; ++k) oy[k] = Row(m4 + 16 * k, 1, x[k], y[k], z[k]);
    for (int k = 0; k < 4; ++k) oz[k] = Row(m4 + 16 * k, 2, x[k], y[k], z[k]);
    for (int k = 0; k < 4; ++k) ow[k] = Row(m4 + 16 * k, 3, x[k], y[k], z[k]);
}

void Lane4TransformPoint3(const float* x, const float* y, const float* z, const float* m, float* ox, float* oy,
                          float* oz) {
    for (int k = 0; k < 4; ++k) ox[k] = Row(m, 0, x[k], y[k], z[k]);
    for (int k = 0; k < 4; ++k) oy[k] = Row(m, 1, x[k], y[k], z[k]);
    for (int k = 0; k < 4; ++k) oz[k] = Row(m, 2, x[k], y[k], z[k]);
}

void Lane4TransformPoint3PerLane(const float* x, const float* y, const float* z, const float* m4, float* ox,
                                 float* oy, float* oz) {
    for (int k = 0; k < 4; ++k) ox[k] = Row(m4 + 16 * k, 0, x[k], y[k], z[k]);
    for (int k = 0; k < 4; ++k) oy[k] = Row(m4 + 16 * k, 1, x[k], y[k], z[k]);
    for (int k = 0; k < 4; ++k) oz[k] = Row(m4 + 16 * k, 2, x[k], y[k], z[k]);
}

// Produces just the first two components, but z still contributes to both.
void Lane4TransformPoint2(const float* x, const float* y, const float* z, const float* m, float* ox, float* oy) {
    for (int k = 0; k < 4; ++k) ox[k] = Row(m, 0, x[k], y[k], z[k]);
    for (int k = 0; k < 4; ++k) oy[k] = Row(m, 1, x[k], y[k], z[k]);
}

void Lane4TransformPoint1(const float* x, const float* y, const float* z, const float* m, float* ox) {
    for (int k = 0; k < 4; ++k) ox[k] = Row(m, 0, x[k], y[k], z[k]);
}

void Lane4TransformVector4(const float* x, const float* y, const float* z, const float* w, const float* m, float* ox,
                           float* oy, float* oz, float* ow) {
    float* out[4] = {ox, oy, oz, ow};
    // Here w comes from the input, so the translation row is scaled by it; a lane with w = 0 is
    // moved by no translation.
    for (int c = 0; c < 4; ++c)
        for (int k = 0; k < 4; ++k) out[c][k] = x[k] * m[c] + y[k] * m[4 + c] + z[k] * m[8 + c] + w[k] * m[12 + c];
}

void Lane4TransformNormal(const float* x, const float* y, const float* z, const float* m, float* ox, float* oy,
                          float* oz) {
    for (int k = 0; k < 4; ++k) ox[k] = Nrm(m, 0, x[k], y[k], z[k]);
    for (int k = 0; k < 4; ++k) oy[k] = Nrm(m, 1, x[k], y[k], z[k]);
    for (int k = 0; k < 4; ++k) oz[k] = Nrm(m, 2, x[k], y[k], z[k]);
}

void Lane4TransformNormalPerLane(const float* x, const float* y, const float* z, const float* m4, float* ox,
                                 float* oy, float* oz) {
    for (int k = 0; k < 4; ++k) ox[k] = Nrm(m4 + 16 * k, 0, x[k], y[k], z[k]);
    for (int k = 0; k < 4; ++k) oy[k] = Nrm(m4 + 16 * k, 1, x[k], y[k], z[k]);
    for (int k = 0; k < 4; ++k) oz[k] = Nrm(m4 + 16 * k, 2, x[k], y[k], z[k]);
}

// ---- four-lane vector routines ----

void Lane4Normalize3(float* ox, float* oy, float* oz, const float* x, const float* y, const float* z) {
    for (int k = 0; k < 4; ++k) {
        // Copying the lane to locals first is what lets the outputs be the inputs.
        const float a = x[k], b = y[k], c = z[k];
        const float l = a * a + b * b + c * c;
        const float s = l > 0.0f ? 1.0f / std::sqrt(l) : 0.0f;  // a zero vector stays zero
        ox[k] = a * s;
        oy[k] = b * s;
        oz[k] = c * s;
    }
}

void Lane4Lerp3(float* ax, float* ay, float* az, const float* t, const float* bx, const float* by, const float* bz) {
    // One factor serves all four lanes and is not clamped. Going from 2 to 6 at 0.25 gives 3, and
    // a factor of 0 leaves finite values of a unchanged.
    const float f = *t;
    for (int k = 0; k < 4; ++k) {
        ax[k] = (bx[k] - ax[k]) * f + ax[k];
        ay[k] = (by[k] - ay[k]) * f + ay[k];
        az[k] = (bz[k] - az[k]) * f + az[k];
    }
}

void Lane4ClipCodes(ULONG* codes, const float* x, const float* y, const float* z, const float* w) {
    for (int k = 0; k < 4; ++k) {
        // The volume is 0 to w on each axis, not -w to w. The y bits run high side first, 0x4 for
        // y above w and 0x8 for y below 0, unlike x and z. With w = 2, x = 3 sets 0x2, while x = 2
        // gives a difference of +0 and sets nothing.
        codes[k] = (SignSet(x[k]) ? 0x1u : 0) | (SignSet(w[k] - x[k]) ? 0x2u : 0) | (SignSet(w[k] - y[k]) ? 0x4u : 0) |
                   (SignSet(y[k]) ? 0x8u : 0) | (SignSet(z[k]) ? 0x10u : 0) | (SignSet(w[k] - z[k]) ? 0x20u : 0);
    }
}

void Lane4GuardBandCodes(ULONG* codes, const float* x, const float* y, const float* w, const float* p, const float* q,
                         const float* r, const float* s) {
    for (int k = 0; k < 4; ++k) {
        // Codes are read as well as written, so Lane4ClipCodes has to run first. Lanes outside
        // only in z are skipped, as the guard band concerns x and y.
        if (!(codes[k] & 0xF)) continue;
        // The scale and offset map the guard band onto 0 to w. With p = 0.5, q = 0.25 and w = 1, x
        // = -0.25 gives 0.125 and adds no bit, whereas x = -1 gives -0.25 and adds 0x1000.
        const float gx = x[k] * *p + w[k] * *q;
        const float gy = y[k] * *r + w[k] * *s;
        // The new bits repeat the order of bits 0-3, shifted up by 12.
        codes[k] |= (SignSet(gx) ? 0x1000u : 0) | (SignSet(w[k] - gx) ? 0x2000u : 0) |
                    (SignSet(w[k] - gy) ? 0x4000u : 0) | (SignSet(gy) ? 0x8000u : 0);
    }
}

void Lane4Reflect(float* ox, float* oy, float* oz, const float* ex, const float* ey, const float* ez, const float* nx,
                  const float* ny, const float* nz) {
    for (int k = 0; k < 4; ++k) {
        // This is a true mirror only for a unit normal. For e = (1, -1, 0) and n = (0, 1, 0), d2
        // is -2 and the result is (1, 1, 0).
        const float d2 = 2.0f * (nx[k] * ex[k] + ny[k] * ey[k] + nz[k] * ez[k]);
        ox[k] = ex[k] - d2 * nx[k];
        oy[k] = ey[k] - d2 * ny[k];
        oz[k] = ez[k] - d2 * nz[k];
    }
}

void Lane4SphereMap(float* ou, float* ov, float* ow, const float* ex, const float* ey, const float* ez,
                    const float* nx, const float* ny, const float* nz) {
    float rx[4], ry[4], rz[4];
    Lane4Reflect(rx, ry, rz, ex, ey, ez, nx, ny, nz);
    for (int k = 0; k < 4; ++k) {
        // Subtracting 1 from z adds the direction to the viewer, (0, 0, -1), to the reflection. A
        // reflection of (1, 0, 0) gives m = 1.414 and h = 0.354, hence u = 0.854 and v = 0.5.
        const float zz = rz[k] - 1.0f;
        const float m = std::sqrt(rx[k] * rx[k] + ry[k] * ry[k] + zz * zz);
        // A reflection straight back at the viewer maps to the centre.
        const float h = m > 0.0f ? 0.5f / m : 0.0f;
        ou[k] = rx[k] * h + 0.5f;
        ov[k] = ry[k] * h + 0.5f;
        ow[k] = 1.0f;
    }
}

void Lane4HalfwayLocal(float* ox, float* oy, float* oz, const float* lx, const float* ly, const float* lz,
                       const float* px, const float* py, const float* pz) {
    // Collecting the sums in local arrays leaves the inputs intact until every lane has been read.
    float hx[4], hy[4], hz[4];
    for (int k = 0; k < 4; ++k) {
        const float l = px[k] * px[k] + py[k] * py[k] + pz[k] * pz[k];
        // The eye sits at the origin, so -P / |P| points from the vertex to the viewer. A vertex
        // at the origin has no such direction, and the result is then just L normalised.
        const float p = l > 0.0f ? 1.0f / std::sqrt(l) : 0.0f;
        hx[k] = lx[k] - px[k] * p;
        hy[k] = ly[k] - py[k] * p;
        hz[k] = lz[k] - pz[k] * p;
    }
    Lane4Normalize3(ox, oy, oz, hx, hy, hz);
}

void Lane4Transpose4(const float* const* records, float* ox, float* oy, float* oz, float* ow) {
    // All four record pointers are dereferenced, so each must be readable for four floats even
    // when fewer lanes matter.
    for (int k = 0; k < 4; ++k) {
        ox[k] = records[k][0];
        oy[k] = records[k][1];
        oz[k] = records[k][2];
        ow[k] = records[k][3];
    }
}
