// Alpha endpoint fit of a DXT5 alpha block: up to five candidate encodings
// (eight levels; six levels; six levels with the explicit codes for 0, for
// 255 or for both), each a one-dimensional level clustering held to [0, 1],
// and the candidate of least squared error on the 0-255 scale wins.
#include <algorithm>
#include <cmath>

#include "OpenGLCore/pixel/texcomp/endpoint_fit.h"
#include "OpenGLCore/pixel/texcomp/line_fit.h"

namespace {

// An endpoint on the 0-255 scale, limited before conversion.
int32_t AlphaByte(double fraction) { return int32_t(std::floor(std::clamp(fraction * 255 + 0.5, 0.0, 255.0))); }

}  // namespace

// Fits two endpoints for n evenly spaced levels by alternating level assignment and line fitting,
// then rounds them to bytes. Needs count of at least 1, since the mean divides by it, and n of at
// most 8 for the local arrays. Returns the squared error on the 0-255 scale.
double __glFitAlphaLevels(int n, int count, const double* v, int32_t endpoints[2], int32_t* indices) {
    const int K = n - 1;
    double mean = 0;
    for (int i = 0; i < count; ++i) mean += v[i];
    mean /= count;
    double x[kBlockTexels] = {};
    for (int i = 0; i < count; ++i) x[i] = v[i] - mean;
    // The values are centred on the mean, so the limits 0 and 1 shift by the same amount.
    const double lo = -mean, hi = 1 - mean;
    LineFit fit{};
    fit.E0[0] = *std::min_element(x, x + count);
    fit.E1[0] = *std::max_element(x, x + count);
    fit.den = 1;
    int32_t level[kBlockTexels] = {};
    // Bounds the refinement, so the loop ends even if the assignment never settles.
    int budget = 64;
    bool stable;
    do {
        int counts[8], nonempty;
        stable = __glAssignLevels(count, K, fit.E0[0], fit.E1[0], x, level, counts, &nonempty);
        // One occupied level cannot determine two endpoints, so the current ones stand.
        if (nonempty == 1 || budget == 0) break;
        --budget;
        __glFitLevelLine(count, K, level, x, 1, &lo, &hi, &fit);
        // Single moves are tried only on a settled assignment; a successful one forces another
        // round.
        if (stable && __glTryLevelMoves(count, K, level, x, counts, nonempty, x, 1, &lo, &hi, true, &fit))
            stable = false;
    } while (!stable);

    const int e0 = AlphaByte(fit.E0[0] + mean), e1 = AlphaByte(fit.E1[0] + mean);
    endpoints[0] = e0;
    endpoints[1] = e1;
    int L[8] = {e0, e1};
    // Uses the decoder's integer rounding: with n = 8, endpoints 255 and 0 give 219 for code 2.
    for (int k = 2; k < n; ++k) L[k] = ((n - k) * e0 + (k - 1) * e1 + (n - 2) / 2) / (n - 1);
    double err = 0;
    // Indices are chosen again against the rounded palette, so the error describes what will be
    // decoded. Ties take the lower code.
    for (int i = 0; i < count; ++i) {
        const double target = 255 * v[i];
        int best = 0;
        double bestDist = std::fabs(L[0] - target);
        for (int k = 1; k < n; ++k) {
            const double d = std::fabs(L[k] - target);
            if (d < bestDist) {
                bestDist = d;
                best = k;
            }
        }
        indices[i] = best;
        err += bestDist * bestDist;
    }
    return err;
}

void __glFitDxt5Alpha(AlphaBlockFit* fit) {
    struct Candidate {
        int levels;
        bool code0;  // value 0 takes the explicit code 6
        bool code1;  // value 1 takes the explicit code 7
        int count = 0;
        double values[kBlockTexels];
        int32_t endpoints[2];
        int32_t indices[kBlockTexels];
        double err = 0;
    };
    Candidate cand[5] = {{8, false, false}, {6, false, false}, {6, true, false}, {6, false, true}, {6, true, true}};
    // At least one value is always read, even for a count of 0.
    const int n = std::clamp(fit->count, 1, kBlockTexels);
    bool hasZero = false, hasOne = false;
    for (int i = 0; i < n; ++i) {
        const double a = fit->values[i];
        hasZero = hasZero || a == 0;
        hasOne = hasOne || a == 1;
        for (Candidate& c : cand)
            if (!(c.code0 && a == 0) && !(c.code1 && a == 1)) c.values[c.count++] = a;
    }
    const bool tried[5] = {true, true, hasZero, hasOne, hasZero || hasOne};
    int best = 0;
    for (int k = 0; k < 5; ++k) {
        Candidate& c = cand[k];
        // A candidate whose values were all taken by explicit codes has nothing to fit. Candidate
        // 0 keeps every value, so `best` always starts from a real result.
        if (!tried[k] || c.count == 0) continue;
        c.err = __glFitAlphaLevels(c.levels, c.count, c.values, c.endpoints, c.indices);
        // Strictly less, so a tie keeps the earlier candidate.
        if (k > 0 && c.err < cand[best].err) best = k;
    }
    const Candidate& w = cand[best];
    fit->mode = w.levels;
    fit->endpoints[0] = w.endpoints[0];
    fit->endpoints[1] = w.endpoints[1];
    // Walks the winner's shortened index list. The tests must match those that filled `values`: 0,
    // 0.5, 1 with both explicit codes gives 6, the first fitted index, then 7.
    int next = 0;
    for (int i = 0; i < n; ++i) {
        const double a = fit->values[i];
        if (w.code0 && a == 0)
            fit->indices[i] = 6;
        else if (w.code1 && a == 1)
            fit->indices[i] = 7;
        else
            fit->indices[i] = w.indices[next++];
    }
}
