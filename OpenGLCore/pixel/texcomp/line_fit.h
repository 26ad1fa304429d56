// The least-squares line through points grouped into K + 1 equally spaced
// levels, shared by the colour fit (three channels) and the alpha fit (one
// channel), and the single-point moves that both try once the levels are
// stable. Internal to the block encoder's fits.
#pragma once
#include <cstdint>

struct LineFit {
    double E0[3];
    double E1[3];
    double axis[3];  // the new (unnormalised) direction; three channels only
    double err;      // error up to a constant, compared as err / den
    double den;
};

// Endpoints of the level line of `count` centred points of `dims` channels
// (stored `dims` doubles apart). With `lo` and `hi` the endpoints are held
// inside [lo, hi] per channel (the bounded two-endpoint fit); without them
// the fit is the plain least-squares one. At least two levels must be used.
void __glFitLevelLine(int count, int K, const int32_t* levels, const double* centred, int dims, const double* lo,
                      const double* hi, LineFit* out);

// Levels of `count` points by their projections `t` on a segment from
// `first` to `last` carrying K + 1 equally spaced levels: each point's level
// is the number of the K boundaries (half-way between levels) at or below
// it. Fills `counts` per level and `nonempty`, the number of levels in use,
// and returns true when no point changed level.
bool __glAssignLevels(int count, int K, double first, double last, const double* t, int32_t* levels, int* counts,
                      int* nonempty);

// Single-point moves: for each used level its point of largest projection
// one level up (levels 0 to K - 1), then its point of smallest projection one
// level down (levels 1 to K). The first move whose fit beats `current`
// (strictly when `strict`, else when not worse) is kept: `levels` and
// `current` change and the function returns true.
bool __glTryLevelMoves(int count, int K, int32_t* levels, const double* projection, const int* levelCounts,
                       int nonempty, const double* centred, int dims, const double* lo, const double* hi, bool strict,
                       LineFit* current);
