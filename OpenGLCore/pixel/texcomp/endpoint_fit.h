// Endpoint fits of the S3TC block encoder: the colour fit chooses the
// palette size, the two 5:6:5 endpoints and each point's index of a DXT1
// colour block; the alpha fit chooses the mode, the two 8-bit endpoints and
// the 3-bit indices of a DXT5 alpha block. Both work on fixed-size records
// on the caller's stack and allocate nothing; the one lasting table (the
// single-colour endpoints) is built once per process.
#pragma once
#include <cstdint>

constexpr int kBlockTexels = 16;

// One DXT1 colour block's points and the fit's result.
struct ColorBlockFit {
    int32_t count;              // points: texels inside the block's rectangle
    float points[16][3];        // R, G, B of each point, byte x (1/255)
    float weights[3];           // weight of each channel in the error metric
    int32_t requestedSize;      // 4: either palette; 3: the three-colour one
    int32_t fourColorOnly;      // non-zero: never a three-colour result
    int32_t chosenSize;         // out: 3 or 4
    int32_t endpoints[2][3];    // out: colour 0 and 1 as 5-bit R, 6-bit G, 5-bit B
    int32_t indices[16];        // out: each point's DXT1 palette index
    int32_t texelMap[16];       // encoder's own: slot -> point, or -1
};

// One DXT5 alpha block's values and the fit's result.
struct AlphaBlockFit {
    int32_t count;              // values
    float values[16];           // alpha as a fraction (1.0 exactly for 255)
    int32_t mode;               // out: 8 (alpha 0 > alpha 1) or 6
    int32_t endpoints[2];       // out: 8-bit alpha endpoints
    int32_t indices[16];        // out: per value, index in the fit's level order
    int32_t texelMap[16];       // encoder's own: slot -> value, or -1
};

// The channel weights and the byte scale the encoders hand the colour fit.
constexpr float kColorFitWeights[3] = {0.309f, 0.609f, 0.082f};
constexpr float kByteToUnit = 1.0f / 255.0f;

// Colour fit of a record with count >= 1 (fills chosenSize, endpoints and
// indices). The four-colour-only flag travels in the record.
void __glFitColorEndpoints(ColorBlockFit* fit);

// Alpha fit of a record with count >= 1 (fills mode, endpoints, indices).
void __glFitDxt5Alpha(AlphaBlockFit* fit);

// One-dimensional fit of `n` levels (8 or 6) to `count` values in [0, 1]:
// endpoints and per-value level indices (fit order), returning the squared
// error on the 0-255 scale.
double __glFitAlphaLevels(int n, int count, const double* values, int32_t endpoints[2], int32_t* indices);

// The pieces of the colour fit, exposed for the encoder's tests.
// Unit principal axis of `count` centred (weighted) points.
void __glPrincipalAxis(int count, const double (*centred)[3], double axis[3]);

// Clustering of centred points into K + 1 equally spaced levels along the
// axis, without and with the per-channel bounds [lo, hi] on the endpoints.
// On return K is 0 when every point fell into one level, 2 when four levels
// were reduced to three, else unchanged.
void __glClusterAlongAxis(int* K, int count, const double (*centred)[3], int32_t* levels, double E0[3], double E1[3],
                          double axis[3]);
void __glClusterAlongAxisBounded(int* K, int count, const double (*centred)[3], int32_t* levels, double E0[3],
                                 double E1[3], double axis[3], const double lo[3], const double hi[3]);

// Single-colour fit: the first point's colour from the single-colour table.
// `size` is the requested palette size on entry and the chosen one on exit.
void __glFitSingleColor(int* size, int count, const double (*weighted)[3], const double weights[3],
                        bool fourColorOnly, int32_t endpoints[2][3], int32_t* indices);

// Palette choice after the clustering, for `levelCount` (3 or 4) levels.
void __glRefineColorPalette(int levelCount, int* size, int requestedSize, bool fourColorOnly, int count,
                            const double (*weighted)[3], const double weights[3], const double E0[3],
                            const double E1[3], int32_t endpoints[2][3], const int32_t* levels, int32_t* indices);

// Rounds the float endpoints of a palette of `size` entries to 5:6:5 and
// reassigns the points; returns the candidate's weighted squared error.
double __glQuantizeColorEndpoints(int size, int count, const double (*weighted)[3], const double weights[3],
                                  const double E0[3], const double E1[3], int32_t endpoints[2][3],
                                  const int32_t* levels, int32_t* indices);

// One entry of the single-colour table: for an 8-bit target, a channel and
// a kind (0 endpoint, 1 midpoint, 2 one-third point), whether some pair of
// endpoints reaches it and that pair, each top-aligned in its byte.
struct SingleColorEntry {
    uint8_t valid;
    uint8_t r;
    uint8_t q;
};
using SingleColorTable = SingleColorEntry[256][3][3];

// The table, built on first use exactly once whatever the number of
// threads asking.
const SingleColorTable& __glSingleColorTable();
