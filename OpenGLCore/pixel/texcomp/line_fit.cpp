/*
 * Fits a line of K + 1 equally spaced levels to centred points by least squares and improves the
 * assignment of points to those levels. A caller alternates between sorting projections into
 * levels and refitting the line, then tries single-point moves once the sorting settles. Errors
 * are kept as a fraction of `err` over `den`, without the constant part, so they serve only to
 * compare fits of the same points. The points must have zero mean and occupy at least two levels,
 * or the divisor becomes zero.
 */
#include "OpenGLCore/pixel/texcomp/line_fit.h"

#include <cmath>

namespace {

// t limited to [p, q] (p <= q) without a branch.
double Clamp(double t, double p, double q) { return ((q - std::fabs(q - t)) + (p + std::fabs(p - t))) / 2; }

}  // namespace

void __glFitLevelLine(int count, int K, const int32_t* levels, const double* centred, int dims, const double* lo,
                      const double* hi, LineFit* out) {
    double s1 = 0, s2 = 0, P[3] = {0, 0, 0};
    for (int i = 0; i < count; ++i) {
        const double j = levels[i];
        s1 += j;
        s2 += j * j;
        for (int c = 0; c < dims; ++c) P[c] += j * centred[i * dims + c];
    }
    const double n = count;
    const double m = s1 / n;
    // Sum of squared level deviations from the mean. Levels 0, 0, 3 give m = 1 and S = 6; with K =
    // 3 and centred values -1, -1, 2, P is 6 and the endpoints come out as -1 and 2.
    const double S = s2 - n * m * m;
    const double a = -m, b = K - m;
    for (int c = 0; c < 3; ++c) out->axis[c] = c < dims ? P[c] : 0;
    if (!lo) {
        out->err = 0;
        for (int c = 0; c < dims; ++c) {
            out->E0[c] = a * P[c] / S;
            out->E1[c] = b * P[c] / S;
            out->err -= P[c] * P[c];
        }
        out->den = S;
        return;
    }
    // Endpoint 0's correction into its room, carried over to endpoint 1 by
    // the regression of one endpoint on the other, then endpoint 0 again.
    const double A = n * a * a + S, B = n * a * b + S, C = n * b * b + S, Q = A * C;
    const double k2 = double(K) * K;
    out->err = 0;
    for (int c = 0; c < dims; ++c) {
        // The room each endpoint has up to its bounds, scaled by positive factors so that the
        // limits keep their order. Without a violation all corrections are 0 and the result equals
        // the unbounded fit.
        const double x0 = lo[c] * S - a * P[c], y0 = hi[c] * S - a * P[c];
        const double x1 = (lo[c] * S - b * P[c]) * A, y1 = (hi[c] * S - b * P[c]) * A;
        const double z = Clamp(0, x0, y0) * B;
        const double w = Clamp(z, x1, y1);
        const double z2 = w * B, w2 = w * C;
        const double v = Clamp(z2, x0 * Q, y0 * Q);
        out->E0[c] = (a * P[c] + v / Q) / S;
        out->E1[c] = (b * P[c] + w2 / Q) / S;
        // Cost of the correction: d stands for the line's shift at the mean level, e for its
        // change of slope.
        const double d = a * w2 - b * v, e = v - w2;
        out->err += n * d * d + S * e * e - P[c] * P[c] * k2 * S * Q * Q;
    }
    out->den = k2 * S * S * Q * Q;
}

bool __glAssignLevels(int count, int K, double first, double last, const double* t, int32_t* levels, int* counts,
                      int* nonempty) {
    double B[7];
    // Borders lie halfway between levels: 0 to 3 with K = 3 gives 0.5, 1.5, 2.5. A value on a
    // border goes to the upper level.
    for (int j = 0; j < K; ++j) B[j] = first + (j + 0.5) * (last - first) / K;
    for (int l = 0; l <= K; ++l) counts[l] = 0;
    bool stable = true;
    for (int i = 0; i < count; ++i) {
        int l = 0;
        for (int j = 0; j < K; ++j) l += B[j] <= t[i];
        if (l != levels[i]) stable = false;
        levels[i] = l;
        ++counts[l];
    }
    *nonempty = 0;
    for (int l = 0; l <= K; ++l) *nonempty += counts[l] > 0;
    return stable;
}

bool __glTryLevelMoves(int count, int K, int32_t* levels, const double* projection, const int* levelCounts,
                       int nonempty, const double* centred, int dims, const double* lo, const double* hi, bool strict,
                       LineFit* current) {
    int smallest[8], largest[8];
    for (int l = 0; l <= K; ++l) smallest[l] = largest[l] = -1;
    for (int i = 0; i < count; ++i) {
        const int l = levels[i];
        if (smallest[l] < 0 || projection[i] < projection[smallest[l]]) smallest[l] = i;
        if (largest[l] < 0 || projection[i] > projection[largest[l]]) largest[l] = i;
    }
    for (int dir = 1; dir >= -1; dir -= 2) {
        const int first = dir > 0 ? 0 : 1, last = dir > 0 ? K - 1 : K;
        for (int l = first; l <= last; ++l) {
            // Moving the lone point of one of two occupied levels could leave a single level and a
            // zero divisor.
            if (levelCounts[l] == 0 || (levelCounts[l] == 1 && nonempty <= 2)) continue;
            const int point = dir > 0 ? largest[l] : smallest[l];
            // The move is made in place and undone below if it does not help. The first acceptable
            // move ends the search.
            levels[point] += dir;
            LineFit trial;
            __glFitLevelLine(count, K, levels, centred, dims, lo, hi, &trial);
            // Cross-multiplying compares the two fractions without dividing; it is valid because
            // both denominators are positive.
            const double lhs = trial.err * current->den, rhs = current->err * trial.den;
            if (strict ? lhs < rhs : lhs <= rhs) {
                *current = trial;
                return true;
            }
            levels[point] -= dir;
        }
    }
    return false;
}
