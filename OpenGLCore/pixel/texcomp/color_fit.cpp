// Colour endpoint fit of a DXT1 colour block: a flat block takes the
// single-colour table; otherwise the points are clustered into equally
// spaced levels along their principal axis (refitted by least squares,
// within the colour cube when an endpoint leaves it) and the endpoints are
// rounded to 5:6:5 with a choice among palette variants. All arithmetic is
// in double precision, in the space where each channel is scaled by its
// weight.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "OpenGLCore/pixel/texcomp/endpoint_fit.h"
#include "OpenGLCore/pixel/texcomp/line_fit.h"

namespace {

constexpr int kChannelBits[3] = {5, 6, 5};
// Smaller than one byte step (1/255), so points made from bytes count as flat only when they are
// equal in all three channels.
constexpr double kFlatTolerance = 1.0 / 2048;

// 5- or 6-bit value to 8 bits by bit replication (the encoder's model).
int Replicate(int v, int bits) { return (v << (8 - bits)) | (v >> (2 * bits - 8)); }

double Dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// DXT1 palette entry per level: four levels 0, 2, 3, 1; three levels 0, 2, 1.
constexpr int kLevelEntry4[4] = {0, 2, 3, 1};
constexpr int kLevelEntry3[3] = {0, 2, 1};

// Palette of `size` entries on two 8-bit values, truncating division.
void Palette(int size, int c0, int c1, int out[4]) {
    out[0] = c0;
    out[1] = c1;
    if (size == 4) {
        // The added 1 makes the division round to nearest: 0 and 255 give 85 and 170. The midpoint
        // below has no such term and gives 127.
        out[2] = (2 * c0 + c1 + 1) / 3;
        out[3] = (c0 + 2 * c1 + 1) / 3;
    } else {
        out[2] = (c0 + c1) / 2;
        out[3] = 0;
    }
}

SingleColorTable g_table;
std::once_flag g_table_once;

// Tries every endpoint pair of a channel and records it under the three values it can produce.
// Among pairs reaching the same value the one with the closest endpoints stays, and on equal
// spread the one found first, which has the higher r because the loops run downwards.
void BuildSingleColorTable() {
    std::memset(&g_table, 0, sizeof g_table);
    for (int c = 0; c < 3; ++c) {
        const int bits = kChannelBits[c], top = (1 << bits) - 1, shift = 8 - bits;
        for (int r = top; r >= 0; --r) {
            for (int q = top; q >= 0; --q) {
                const int R = Replicate(r, bits), Qe = Replicate(q, bits);
                // These must agree with the palette formulas: R is colour 0, the second value is
                // index 2 of the three-colour palette and the third is index 3 of the four-colour
                // one.
                const int targets[3] = {R, (R + Qe) / 2, (R + 2 * Qe + 1) / 3};
                const int spread = std::abs(q - r);
                for (int kind = 0; kind < 3; ++kind) {
                    SingleColorEntry& e = g_table[targets[kind]][c][kind];
                    if (e.valid && spread >= std::abs((e.q >> shift) - (e.r >> shift))) continue;
                    // Stored top-aligned, so readers have to shift right by 8 minus the channel's
                    // bits to get the field back.
                    e = SingleColorEntry{1, uint8_t(r << shift), uint8_t(q << shift)};
                }
            }
        }
    }
}

// Bytes of a channel value x (0-255 scale) limited before conversion.
int ClampToByte(double x) { return int(std::clamp(x, 0.0, 255.0)); }

}  // namespace

const SingleColorTable& __glSingleColorTable() {
    // Threads arriving during the build wait for it; afterwards the table is only read, so no
    // further locking is needed.
    std::call_once(g_table_once, BuildSingleColorTable);
    return g_table;
}

// Finds the dominant eigenvector of the points' 3x3 scatter matrix by repeated squaring, which
// makes the largest eigenvalue outgrow the others until every row points along its direction.
void __glPrincipalAxis(int count, const double (*q)[3], double axis[3]) {
    double M[3][3] = {};
    for (int i = 0; i < count; ++i)
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) M[r][c] += q[i][r] * q[i][c];
    const double trace0 = M[0][0] + M[1][1] + M[2][2];
    if (!(trace0 > 0)) {  // no spread in the weighted space: no direction
        // With a zero axis all projections are 0, the clustering finds a single level and returns
        // K = 0, and the caller falls back to the single-colour fit.
        axis[0] = axis[1] = axis[2] = 0;
        return;
    }
    double P[3][3] = {};
    auto square = [](const double (*in)[3], double (*out)[3]) {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) out[r][c] = in[r][0] * in[0][c] + in[r][1] * in[1][c] + in[r][2] * in[2][c];
    };
    for (int round = 0; round < 3; ++round) {
        // Rescaling to a trace of 3.5 puts the largest eigenvalue between 3.5/3 and 3.5. The eight
        // squarings of a round raise it to the 256th power, at most about 1e139, so a double
        // neither overflows nor loses the matrix to zero.
        const double scale = 3.5 / (M[0][0] + M[1][1] + M[2][2]);
        for (auto& row : M)
            for (double& v : row) v *= scale;
        for (int k = 0; k < 4; ++k) {
            square(M, P);
            square(P, M);
        }
    }
    int n;
    // The row with the largest diagonal element is the longest one, which keeps the division below
    // away from zero. Ties go to the later channel.
    if (M[0][0] <= M[1][1])
        n = M[1][1] <= M[2][2] ? 2 : 1;
    else
        n = M[0][0] <= M[2][2] ? 2 : 0;
    // M is the square of the symmetric P, so M[n][n] is the squared length of row n of P and its
    // root normalises that row.
    const double len = std::sqrt(M[n][n]);
    for (int c = 0; c < 3; ++c) axis[c] = P[n][c] / len;
}

namespace {

// The clustering of both variants; `lo`/`hi` null for the unbounded one.
void Cluster(int* Kp, int count, const double (*q)[3], int32_t* level, double E0[3], double E1[3], double axis[3],
             const double* lo, const double* hi) {
    // K counts the intervals, one less than the levels. It is worked on locally and written back
    // at the exits.
    int K = *Kp;
    double t[kBlockTexels] = {};
    auto project = [&] {
        for (int i = 0; i < count; ++i) t[i] = Dot(axis, q[i]);
    };
    project();
    double tmin = *std::min_element(t, t + count), tmax = *std::max_element(t, t + count);
    for (int i = 0; i < count; ++i) level[i] = 0;
    // No real level is -1, so the first assignment always reports a change and a line is fitted
    // before the endpoints or the stored error are used.
    level[0] = -1;
    LineFit fit{};
    fit.den = 1;
    // Moves of equal error are accepted below, so the loop could go round in circles; the budget
    // ends it.
    int budget = 20;
    bool stable;
    do {
        int counts[4], nonempty;
        stable = __glAssignLevels(count, K, tmin, tmax, t, level, counts, &nonempty);
        // One level gives no line to fit, since the spread of levels the fit divides by would be
        // zero. K = 0 tells the caller, and the endpoints keep whatever they held.
        if (nonempty == 1) {
            *Kp = 0;
            return;
        }
        if (budget-- < 0) break;
        // A changed assignment calls for a new line. An unchanged one is tested by shifting single
        // points to a neighbouring level, and a successful shift counts as a change, so another
        // pass follows.
        if (!stable) {
            __glFitLevelLine(count, K, level, &q[0][0], 3, lo, hi, &fit);
        } else if (__glTryLevelMoves(count, K, level, t, counts, nonempty, &q[0][0], 3, lo, hi, false, &fit)) {
            stable = false;
        }
        if (!stable) {
            std::copy(fit.E0, fit.E0 + 3, E0);
            std::copy(fit.E1, fit.E1 + 3, E1);
            std::copy(fit.axis, fit.axis + 3, axis);
            // The fitted axis is not of unit length. That does no harm because the limits and the
            // projections are taken with the same axis and are only compared with each other.
            tmin = Dot(axis, E0);
            tmax = Dot(axis, E1);
            project();
        }
        // While the assignment still changes, the next pass starts here. The pass that brings the
        // budget to 0 goes on regardless, so empty end levels are handled even without
        // convergence.
        if (!stable && budget != 0) continue;
        // End adjustments: drop empty end levels.
        if (nonempty == 2 && (counts[0] == 0 || counts[K] == 0)) {
            int j1 = -1, j2 = -1;
            for (int l = 0; l <= K; ++l)
                if (counts[l]) (j1 < 0 ? j1 : j2) = l;
            // Pulls the endpoints onto the two occupied levels. With K = 3 and levels 1 and 3 in
            // use, f1 = 1/3 and f2 = 1: endpoint 0 moves a third of the way, and the next pass
            // renumbers level 1 as 0.
            const double f1 = double(j1) / K, f2 = double(j2) / K;
            for (int c = 0; c < 3; ++c) {
                const double e0 = E0[c], d = E1[c] - E0[c];
                E0[c] = e0 + f1 * d;
                E1[c] = e0 + f2 * d;
            }
            // The limits along the axis have to move with the endpoints, or the next assignment
            // would use the old level positions.
            const double t0 = tmin, dt = tmax - tmin;
            tmin = t0 + f1 * dt;
            tmax = t0 + f2 * dt;
            stable = false;
        } else if (K == 3 && nonempty == 3 && (counts[0] == 0 || counts[3] == 0)) {
            // Three neighbouring levels keep their spacing when the empty end is cut off: levels
            // 1, 2, 3 become 0, 1, 2 after endpoint 0 advances by a third. The next pass assigns
            // the new numbers.
            if (counts[0] == 0) {
                for (int c = 0; c < 3; ++c) E0[c] += (E1[c] - E0[c]) / 3;
                tmin += (tmax - tmin) / 3;
            } else {
                for (int c = 0; c < 3; ++c) E1[c] = E0[c] + 2 * (E1[c] - E0[c]) / 3;
                tmax = tmin + 2 * (tmax - tmin) / 3;
            }
            K = 2;
            stable = false;
        }
    } while (!stable);
    *Kp = K;
}

}  // namespace

void __glClusterAlongAxis(int* K, int count, const double (*q)[3], int32_t* levels, double E0[3], double E1[3],
                          double axis[3]) {
    Cluster(K, count, q, levels, E0, E1, axis, nullptr, nullptr);
}

void __glClusterAlongAxisBounded(int* K, int count, const double (*q)[3], int32_t* levels, double E0[3], double E1[3],
                                 double axis[3], const double lo[3], const double hi[3]) {
    Cluster(K, count, q, levels, E0, E1, axis, lo, hi);
}

void __glFitSingleColor(int* size, int count, const double (*p)[3], const double w[3], bool fourColorOnly,
                        int32_t endpoints[2][3], int32_t* indices) {
    const SingleColorTable& T = __glSingleColorTable();
    const int requested = *size;
    int kinds[3], kindCount = 0;
    if (fourColorOnly) {
        // The midpoint, kind 1, exists only in the three-colour palette and is therefore left out
        // here.
        kinds[kindCount++] = 0;
        kinds[kindCount++] = 2;
    } else {
        // A requested size of 3 tries kinds 0 and 1, a size of 4 tries all three.
        for (int k = 0; k <= requested - 2; ++k) kinds[kindCount++] = k;
    }
    double total[3] = {};
    int target[3][3] = {};
    for (int n = 0; n < kindCount; ++n) {
        const int kind = kinds[n];
        for (int c = 0; c < 3; ++c) {
            // Takes the weight out again to get the colour on the 0-255 scale; a channel of weight
            // 0 is treated as 0.
            const double x = w[c] > 0 ? p[0][c] * 255 / w[c] : 0;
            const int t = ClampToByte(std::floor(x + 0.5));
            auto valid = [&](int v) { return T[v][c][kind].valid != 0; };
            int up = t, down = t;
            // Looks for the nearest reachable values on both sides of x. The searches may stop at
            // 255 and 0 without a test, because equal endpoints at either extreme reach those
            // values for every kind.
            if (!(valid(t) && x <= t))
                for (up = std::min(t + 1, 255); up < 255 && !valid(up); ++up) {
                }
            if (!(valid(t) && x >= t))
                for (down = std::max(t - 1, 0); down > 0 && !valid(down); --down) {
                }
            double errUp = 0, errDown = 0;
            // The error covers all points, not just the first, since blocks that collapsed to one
            // level during clustering also end up here.
            for (int i = 0; i < count; ++i) {
                const double u = up * w[c] - 255 * p[i][c], d = down * w[c] - 255 * p[i][c];
                errUp += u * u;
                errDown += d * d;
            }
            // On equal error an even t goes down and an odd one up.
            const bool takeDown = errDown < errUp || (errDown == errUp && t % 2 == 0);
            target[kind][c] = takeDown ? down : up;
            total[kind] += takeDown ? errDown : errUp;
        }
    }
    int best = 0;
    if (fourColorOnly) {
        if (total[2] < total[0]) best = 2;
    } else {
        // Strict comparisons let the lower kind win a tie.
        if (kindCount > 1 && total[1] < total[0]) best = 1;
        if (kindCount > 2 && total[2] < total[best]) best = 2;
    }
    for (int c = 0; c < 3; ++c) {
        const SingleColorEntry& e = T[target[best][c]][c][best];
        endpoints[0][c] = e.r >> (8 - kChannelBits[c]);
        endpoints[1][c] = e.q >> (8 - kChannelBits[c]);
    }
    // Kinds 0, 1 and 2 map to palette indices 1, 2 and 3. Index 1 is right for kind 0 because its
    // closest pair has both endpoints equal.
    for (int i = 0; i < count; ++i) indices[i] = best + 1;
    *size = best == 1 ? 3 : best == 2 ? 4 : requested;
}

double __glQuantizeColorEndpoints(int size, int count, const double (*p)[3], const double w[3], const double E0[3],
                                  const double E1[3], int32_t endpoints[2][3], const int32_t* levels,
                                  int32_t* indices) {
    const int* levelEntry = size == 4 ? kLevelEntry4 : kLevelEntry3;
    // Count and sum per level are enough to compare candidates: the squared error of a level is
    // count x entry² - 2 x entry x sum plus a term that does not depend on the entry.
    int levelCount[4] = {};
    double levelSum[4][3] = {};
    for (int i = 0; i < count; ++i) {
        ++levelCount[levels[i]];
        for (int c = 0; c < 3; ++c) levelSum[levels[i]][c] += p[i][c];
    }
    int chosen[2][3];  // kept 8-bit values of colour 0 and colour 1
    for (int c = 0; c < 3; ++c) {
        const int bits = kChannelBits[c], step = 1 << (8 - bits);
        auto expand = [bits](int v) { return v + (v >> bits); };
        int down[2], up[2];
        for (int e = 0; e < 2; ++e) {
            const double x = w[c] > 0 ? (e ? E1 : E0)[c] / w[c] * 255 : 0;
            // Out-of-range endpoints are limited here; above 255 the top field value is taken,
            // which expands to 255.
            const int f = x < 0 ? 0 : x > 255 ? 256 - step : int(std::floor(x));
            int d = f & ~(step - 1);
            // Expansion can lift the truncated value above x. For 5 bits, x = 98 truncates to 96,
            // which expands to 99, so the lower neighbour becomes 88, expanded 90, and the upper
            // one 99.
            if (x < expand(d) && d >= step) d -= step;
            down[e] = expand(d);
            up[e] = d + step < 256 ? expand(d + step) : expand(d);
        }
        // Each channel picks its own roundings, since its share of the error depends on no other
        // channel.
        const int combos[4][2] = {{down[0], down[1]}, {down[0], up[1]}, {up[0], down[1]}, {up[0], up[1]}};
        double bestErr = 0;
        for (int k = 0; k < 4; ++k) {
            int pal[4];
            Palette(size, combos[k][0], combos[k][1], pal);
            double err = 0;
            for (int l = 0; l < size; ++l) {
                const double entry = pal[levelEntry[l]] * w[c] * kByteToUnit;
                // The constant term is dropped, so this value may be negative and serves only for
                // comparison.
                err += levelCount[l] * entry * entry - 2 * entry * levelSum[l][c];
            }
            if (k == 0 || err < bestErr) {
                bestErr = err;
                chosen[0][c] = combos[k][0];
                chosen[1][c] = combos[k][1];
            }
        }
        endpoints[0][c] = chosen[0][c] >> (8 - bits);
        endpoints[1][c] = chosen[1][c] >> (8 - bits);
    }
    double entries[4][3];
    for (int c = 0; c < 3; ++c) {
        int pal[4];
        Palette(size, chosen[0][c], chosen[1][c], pal);
        for (int k = 0; k < size; ++k) entries[k][c] = pal[k] * w[c] * kByteToUnit;
    }
    double total = 0;
    // Twice the largest squared distance possible between two weighted colours in the unit cube,
    // so the first entry of the palette is accepted for such points.
    const double bound = 2 * (w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
    for (int i = 0; i < count; ++i) {
        double best = bound;
        int bestIndex = 0;
        // Points go to the nearest rounded entry, which may differ from their clustered level.
        // Stopping at `size` keeps index 3 out of three-colour results.
        for (int k = 0; k < size; ++k) {
            double d = 0;
            for (int c = 0; c < 3; ++c) d += (p[i][c] - entries[k][c]) * (p[i][c] - entries[k][c]);
            if (d < best) {
                best = d;
                bestIndex = k;
            }
        }
        indices[i] = bestIndex;
        total += best;
    }
    return total;
}

void __glRefineColorPalette(int levelCount, int* size, int requestedSize, bool fourColorOnly, int count,
                            const double (*p)[3], const double w[3], const double E0[3], const double E1[3],
                            int32_t endpoints[2][3], const int32_t* levels, int32_t* indices) {
    bool have = false;
    double bestErr = 0;
    auto consider = [&](int candSize, const double* e0, const double* e1, const int32_t* candLevels) {
        // Results go to scratch arrays first, so a losing candidate leaves the best one untouched;
        // on equal error the earlier candidate stays.
        int32_t candEndpoints[2][3], candIndices[kBlockTexels];
        const double err =
            __glQuantizeColorEndpoints(candSize, count, p, w, e0, e1, candEndpoints, candLevels, candIndices);
        if (have && !(err < bestErr)) return;
        have = true;
        bestErr = err;
        *size = candSize;
        std::memcpy(endpoints, candEndpoints, sizeof candEndpoints);
        std::copy(candIndices, candIndices + count, indices);
    };
    if (levelCount == 4) {
        consider(4, E0, E1, levels);
        return;
    }
    const bool fourOnly = fourColorOnly && requestedSize == 4;
    if (!fourOnly) consider(3, E0, E1, levels);
    if (requestedSize == 4) {
        double e0[3], e1[3];
        int32_t raised[kBlockTexels];
        // Three levels also fit a four-colour palette with one end unused. Extending endpoint 0 by
        // half the span does this: ends at 0 and 2 become -1 and 2, and the old levels 0, 1, 2
        // turn into 1, 2, 3.
        for (int c = 0; c < 3; ++c) e0[c] = 1.5 * E0[c] - 0.5 * E1[c];
        for (int i = 0; i < count; ++i) raised[i] = levels[i] + 1;
        consider(4, e0, E1, raised);
        // The mirrored case extends endpoint 1, so 0 and 2 become 0 and 3 and the level numbers
        // stay as they are.
        for (int c = 0; c < 3; ++c) e1[c] = -0.5 * E0[c] + 1.5 * E1[c];
        consider(4, E0, e1, levels);
    }
}

void __glFitColorEndpoints(ColorBlockFit* fit) {
    const int n = std::clamp(fit->count, 1, kBlockTexels);
    const int requested = fit->requestedSize == 3 ? 3 : 4;
    const bool fourOnly = fit->fourColorOnly != 0;
    double w[3], p[kBlockTexels][3];
    // A negative weight becomes 0, which removes the channel from the error.
    for (int c = 0; c < 3; ++c) w[c] = fit->weights[c] > 0 ? fit->weights[c] : 0;
    bool flat = true;
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c) {
            p[i][c] = double(fit->points[i][c]) * w[c];
            if (std::fabs(double(fit->points[i][c]) - double(fit->points[0][c])) >= kFlatTolerance) flat = false;
        }
    int size = requested;
    if (flat) {
        __glFitSingleColor(&size, n, p, w, fourOnly, fit->endpoints, fit->indices);
        fit->chosenSize = size;
        return;
    }
    double m[3] = {}, q[kBlockTexels][3], lo[3], hi[3];
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c) m[c] += p[i][c];
    for (int c = 0; c < 3; ++c) {
        m[c] /= n;
        // The weighted colour cube [0, w], shifted by the mean like the points, so that it can be
        // compared with centred endpoints.
        lo[c] = -m[c];
        hi[c] = w[c] - m[c];
    }
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c) q[i][c] = p[i][c] - m[c];
    double axis[3], E0[3] = {}, E1[3] = {};
    int32_t levels[kBlockTexels];
    __glPrincipalAxis(n, q, axis);
    int K = requested - 1;
    __glClusterAlongAxis(&K, n, q, levels, E0, E1, axis);
    bool outside = false;
    for (int c = 0; c < 3; ++c)
        outside = outside || E0[c] < lo[c] || E0[c] > hi[c] || E1[c] < lo[c] || E1[c] > hi[c];
    if (outside) {
        // The first run may have lowered K, so it is reset. The axis is kept as that run left it
        // and serves as the starting direction.
        K = requested - 1;
        __glClusterAlongAxisBounded(&K, n, q, levels, E0, E1, axis, lo, hi);
    }
    for (int c = 0; c < 3; ++c) {
        E0[c] += m[c];
        E1[c] += m[c];
    }
    // Points that share one level have no usable line even though they are not flat.
    if (K == 0) {
        __glFitSingleColor(&size, n, p, w, fourOnly, fit->endpoints, fit->indices);
    } else {
        __glRefineColorPalette(K + 1, &size, requested, fourOnly, n, p, w, E0, E1, fit->endpoints, levels,
                               fit->indices);
    }
    fit->chosenSize = size;
}
