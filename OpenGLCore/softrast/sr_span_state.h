// The software rasterizer's working records for one primitive: the current
// span (first-pixel values, gradients, addresses, the all-rejected flag and
// the colour record the stores write), the two triangle edges, the line
// walk with its stipple counters and antialiasing values, and the save
// areas of the front-and-back and wide-line drivers. Everything here is
// rewritten by each primitive; only the stipple counters live on across
// the segments of a strip.
#pragma once
#include <cstdint>

struct SoftColorBuffer;
struct SoftVertex;

constexpr uint32_t kSoftSpanCapacity = 2048;
constexpr uint32_t kSoftSpanMaskWords = kSoftSpanCapacity / 32;

// An edge of the triangle walk: x + frac / 2^31 at the current row.
struct SoftEdge {
    int32_t step, carryStep, fracStep;
    int32_t x, frac;
};

// Per channel R, G, B, A: row step, row step after a carry, per pixel in x,
// per row in y.
struct SoftColorGradient {
    float rowStep[4], rowStepCarry[4], dx[4], dy[4];
};
struct SoftDepthGradient {
    int32_t rowStep, rowStepCarry;  // fragment-depth units
    int32_t dx, dx32;               // per pixel (truncated), per 32 pixels
    float dyF, dxF;
};
// Per texture value s, t, r, q, rho.
struct SoftTexGradient {
    float rowStep[5], rowStepCarry[5], dx[5], dy[5];
};

// The line walk: the first pixel, the plain and carry steps, the error as a
// 31-bit fraction and its increment.
struct SoftLineWalk {
    uint8_t yMajor;
    int32_t count;
    float offset, majorLength;
    int32_t x, y;
    int32_t dx, dxCarry, dy, dyCarry;
    int32_t error, errorInc;
};
struct SoftLineAAValues {
    float length, ux, uy, nx, ny;
    float alongStep, acrossStep, alongCarry, acrossCarry;  // per plain and per carry step
    float along, across;                                   // at the run's first pixel
    float stippleOffset, stippleScale;
};

struct SoftSpanWork {
    int32_t spanX, spanY, spanLength;
    uint32_t spanDepth;
    float spanColor[2][4];
    float texInterp[8][5];
    SoftColorGradient colorGradients[2];
    SoftDepthGradient depthGradient;
    SoftTexGradient texGradients[8];
    uint8_t* spanDepthAddr;
    uint8_t* spanStencilAddr;
    int32_t depthRowStep, depthRowStepCarry, stencilRowStep, stencilRowStepCarry;  // bytes
    uint8_t spanRejected;
    SoftColorBuffer* spanColorBuffer;
    SoftEdge leftEdge, rightEdge;

    // lines
    uint32_t stippleBit, stippleCount;
    SoftLineWalk lineWalk;
    int32_t widthPasses;
    SoftVertex* lineVertex[2];
    SoftLineAAValues lineAA;

    // The colours (and mask) the front-and-back and wide-line drivers
    // restore between their passes.
    float saveColors[kSoftSpanCapacity * 4];
    uint32_t saveMask[kSoftSpanMaskWords];
    uint32_t passMask[kSoftSpanMaskWords];

    // A run's start: the walk position and the first-pixel values.
    struct Snapshot {
        SoftLineWalk walk;
        float along, across;
        uint32_t depth;
        float color[2][4];
        float tex[8][5];
    };
    Snapshot Save() const {
        Snapshot t{lineWalk, lineAA.along, lineAA.across, spanDepth, {}, {}};
        for (int i = 0; i < 2; ++i)
            for (int k = 0; k < 4; ++k) t.color[i][k] = spanColor[i][k];
        for (int u = 0; u < 8; ++u)
            for (int k = 0; k < 5; ++k) t.tex[u][k] = texInterp[u][k];
        return t;
    }
    void Restore(const Snapshot& t) {
        lineWalk = t.walk, lineAA.along = t.along, lineAA.across = t.across, spanDepth = t.depth;
        for (int i = 0; i < 2; ++i)
            for (int k = 0; k < 4; ++k) spanColor[i][k] = t.color[i][k];
        for (int u = 0; u < 8; ++u)
            for (int k = 0; k < 5; ++k) texInterp[u][k] = t.tex[u][k];
    }
};
