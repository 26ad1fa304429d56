/*
 * Sets up and walks lines for the software rasterizer, plain and antialiased. A setup function
 * picks the major axis and fills lineWalk with the first pixel, the steps and the pixel count; the
 * draw function then derives depth, texture and colour values and hands the run to RunPieces,
 * which calls lineRunFn for a span at a time. The walk, the gradients and the interpolated values
 * all live in the shared SoftSpanWork, so setup must come before the attributes and both before
 * the run. Wide antialiased lines repeat the run, one pixel further across for each pass.
 */
#include "OpenGLCore/softrast/sr_line.h"

#include <cmath>

#include "OpenGLCore/softrast/sr_span.h"
#include "OpenGLCore/softrast/sr_validate.h"

namespace {

// Nearest integer, ties to even.
inline float Rnd(float v) { return std::nearbyint(v); }
inline int32_t Sg(float v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }
inline int32_t Ind(bool c) { return c ? 1 : 0; }

// The start across the major axis: the integer part (rounded down, so a
// start a little below row 0 lies in row -1 with its own fraction) and
// the 31-bit fraction of the walk's error.
void StartMinor(SoftLineWalk& w, double m, float k, int32_t* start) {
    // For m = -0.25 the row is -1 and the fraction 0.75; truncating towards zero would give row 0
    // and a negative fraction.
    const double f = std::floor(m);
    *start = SoftTrunc(f);
    w.error = SoftFraction31(m - f);
    w.errorInc = SoftStep31(k);
}

uint32_t ColorSets(const SoftRasterState* s) { return (s->modeWord & kModeSpecular) ? 2 : 1; }

// Texture values, colours and the stipple reset shared by both line forms.
void LineAttributes(GlContext* ctx, const SoftVertex* v0, const SoftVertex* v1, float o, float r) {
    // r is the reciprocal of the major length and o the distance from v0 to the first pixel, so
    // (end - start) * r is a value's change for one major step.
    SoftRasterState* s = SoftState(ctx);
    SoftSpanWork& w = s->work;
    const uint32_t m = s->modeWord;
    if ((m & kModeLineStipple) && !s->lineStippleContinues) {
        w.stippleBit = w.stippleCount = 0;
        s->lineStippleContinues = 1;
    }
    if (m & kModeTexture) {
        const uint32_t units = SoftTexturingUnits(s);
        for (uint32_t u = 0; u < kSoftTexUnits; ++u) {
            if (!(units & (1u << u))) continue;
            float e[2][5];
            const SoftVertex* v[2] = {v0, v1};
            for (int i = 0; i < 2; ++i) {
                // In this mode the coordinates are multiplied by rhw, so that the values stepped
                // linearly along the line are the ones that are linear in window space.
                const float k = (m & kModeTextureCopy) ? v[i]->rhw : 1.0f;
                for (int c = 0; c < 4; ++c) e[i][c] = v[i]->texCoord[u][c] * k;
            }
            // The texture's footprint along the line, in projected coordinates.
            const float q0 = e[0][3] != 0.0f ? e[0][3] : 1.0f, q1 = e[1][3] != 0.0f ? e[1][3] : 1.0f;
            const float line[8] = {v0->x, v0->y, v1->x, v1->y, e[0][0] / q0, e[0][1] / q0, e[1][0] / q1, e[1][1] / q1};
            const float rho = s->texUnits[u].lineRhoSqFn(ctx, line, 0.0f, 0.0f, 1.0f, u);
            // rho is scaled by q like the coordinates, so dividing the interpolated fifth value by
            // the interpolated q gives rho again at every pixel.
            e[0][4] = rho * e[0][3];
            e[1][4] = rho * e[1][3];
            for (int c = 0; c < 5; ++c) {
                const float inc = (e[1][c] - e[0][c]) * r;
                w.texGradients[u].dx[c] = inc;
                w.texInterp[u][c] = e[0][c] + o * inc;
            }
        }
    }
    if (m & kModeSmooth) {
        for (uint32_t set = 0; set < ColorSets(s); ++set) {
            const float* c0 = set ? v0->specular : v0->color;
            const float* c1 = set ? v1->specular : v1->color;
            for (int k = 0; k < 4; ++k) {
                w.colorGradients[set].dx[k] = (c1[k] - c0[k]) * r;
                w.spanColor[set][k] = c0[k];
            }
        }
    } else {
        // A flat line takes both colour sets from its second vertex, the provoking one.
        std::memcpy(w.spanColor[0], v1->color, sizeof w.spanColor[0]);
        std::memcpy(w.spanColor[1], v1->specular, sizeof w.spanColor[1]);
    }
}

// The run of n pixels through the run entry, in pieces of at most the span
// capacity: each piece starts where the last one ended, with its values
// moved along.
void RunPieces(GlContext* ctx, int32_t n, bool aa) {
    SoftRasterState* s = SoftState(ctx);
    SoftSpanWork& w = s->work;
    while (n > 0) {
        const int32_t len = n > int32_t(kSoftSpanCapacity) ? int32_t(kSoftSpanCapacity) : n;
        w.spanLength = len;
        s->lineRunFn(ctx);
        n -= len;
        // After the last piece the work values stay at that piece's start, not at the line's end;
        // a caller that needs the run's start again has to save it first.
        if (n <= 0) break;
        SoftLineCursor c(w.lineWalk);
        // The pixels just drawn are stepped through again, because which steps carry into the next
        // row depends on the accumulated error. The antialiasing distances must follow the same
        // carries, or they would no longer belong to the pixel.
        for (int32_t i = 0; i < len; ++i) {
            const bool carry = c.Next();
            if (aa) {
                w.lineAA.along += carry ? w.lineAA.alongCarry : w.lineAA.alongStep;
                w.lineAA.across += carry ? w.lineAA.acrossCarry : w.lineAA.acrossStep;
            }
        }
        w.lineWalk.x = c.x, w.lineWalk.y = c.y, w.lineWalk.error = c.error;
        const float f = float(len);
        if (s->modeWord & kModeSmooth)
            for (uint32_t set = 0; set < ColorSets(s); ++set)
                for (int k = 0; k < 4; ++k) w.spanColor[set][k] += f * w.colorGradients[set].dx[k];
        const uint32_t units = (s->modeWord & kModeTexture) ? SoftTexturingUnits(s) : 0;
        for (uint32_t u = 0; u < kSoftTexUnits; ++u)
            if (units & (1u << u))
                for (int k = 0; k < 5; ++k) w.texInterp[u][k] += f * w.texGradients[u].dx[k];
        // The product is formed in unsigned arithmetic, so a negative gradient cannot overflow a
        // signed type: 3 pixels at -2 give the 32-bit pattern of -6.
        w.spanDepth += uint32_t(len) * uint32_t(w.depthGradient.dx);
    }
}

}  // namespace

namespace {

// The walk along the major axis M with the minor axis m: the ends' M and m
// (f*: their distances from the nearest integers), the start, the pixel
// count, the major length, the first pixel's offset from the first vertex
// and the slope; `majorStep` and `minorStep` receive the plain and carry
// steps of each axis.
struct MajorAxis {
    // count excludes the end pixel, and offset may be negative when the first pixel lies behind
    // the vertex.
    int32_t start, count;
    float length, offset, slope;
};
MajorAxis Major(float M0, float m0, float M1, float m1, int32_t* plainM, int32_t* carryM, int32_t* plainm,
                int32_t* carrym) {
    const float dM = M1 - M0, dm = m1 - m0;
    const float fM0 = M0 - Rnd(M0), fm0 = std::fabs(m0 - Rnd(m0)), fM1 = M1 - Rnd(M1), fm1 = std::fabs(m1 - Rnd(m1));
    const int32_t sign = dM > 0 ? 1 : -1;
    *plainM = *carryM = sign;
    *plainm = 0, *carrym = Sg(dm);
    MajorAxis a;
    // Forward the end rounds up past a diamond exit, backward down.
    const int32_t s0 = sign > 0 ? Ind(fm0 + fM0 > 0.5f) : -Ind(fm0 - fM0 > 0.5f);
    const int32_t s1 = sign > 0 ? Ind(fm1 + fM1 > 0.5f) : -Ind(fm1 - fM1 > 0.5f);
    a.start = SoftTrunc(Rnd(M0)) - 1 + s0;
    const int32_t end = SoftTrunc(Rnd(M1)) - 1 + s1;
    // From M0 = 1.25 to M1 = 4.75 with both minors on integers, start is 0 and end is 4, so 4
    // pixels are drawn. A following segment in the same direction applies the same test to the
    // shared vertex and begins at pixel 4, so it is not drawn twice.
    a.count = sign * (end - a.start);
    a.length = sign * dM;
    a.offset = sign > 0 ? float(a.start) + 1.0f - M0 : M0 - float(a.start) - 1.0f;
    a.slope = dm / a.length;
    return a;
}

}  // namespace

void __glSoftLineSetup(GlContext* ctx, const SoftVertex* v0, const SoftVertex* v1) {
    SoftRasterState* s = SoftState(ctx);
    SoftLineWalk& w = s->work.lineWalk;
    const float h = float(SoftLineRounded(ctx)) * 0.5f;
    const float dx = v1->x - v0->x, dy = v1->y - v0->y;
    w.count = 0;
    // Leaving with a count of 0 keeps the slope and the caller's reciprocal from dividing by zero.
    // For other finite lines the major difference is the larger one and so not zero; equal
    // differences go to the y axis.
    if (dx == 0.0f && dy == 0.0f) return;
    w.yMajor = std::fabs(dx) > std::fabs(dy) ? 0 : 1;
    const MajorAxis a = w.yMajor ? Major(v0->y, v0->x, v1->y, v1->x, &w.dy, &w.dyCarry, &w.dx, &w.dxCarry)
                                 : Major(v0->x, v0->y, v1->x, v1->y, &w.dx, &w.dxCarry, &w.dy, &w.dyCarry);
    w.count = a.count < 0 ? 0 : a.count;
    w.majorLength = a.length;
    w.offset = a.offset;
    const float minor0 = w.yMajor ? v0->x : v0->y;
    (w.yMajor ? w.y : w.x) = a.start;
    // The minor start moves back by half the width to centre the passes on the line. With minor 3,
    // offset -0.25, slope 0.5 and width 1 it is 3 - 0.125 - 0.5 = 2.375: row 2, fraction 0.375.
    StartMinor(w, double(a.offset) * a.slope + minor0 - h, a.slope, w.yMajor ? &w.x : &w.y);
}

void __glSoftDrawLine(GlContext* ctx, SoftVertex* v0, SoftVertex* v1) {
    __glSoftReport(ctx, "__glSoftDrawLine", 2, v0, v1);
    SoftRasterState* s = SoftState(ctx);
    SoftSpanWork& w = s->work;
    __glSoftLineSetup(ctx, v0, v1);
    const int32_t n = w.lineWalk.count;
    if (n == 0) return;
    const float o = w.lineWalk.offset, r = 1.0f / w.lineWalk.majorLength;
    if (s->modeWord & kModeDepthCopy) {
        const float d = (v1->z - v0->z) * r;
        // The step is truncated to an integer, but the starting depth uses the untruncated slope.
        // The shift goes through an unsigned type, as the slope may be negative.
        w.depthGradient.dx = SoftTrunc(d);
        w.depthGradient.dx32 = int32_t(uint32_t(w.depthGradient.dx) << 5);
        w.spanDepth = SoftFragmentDepth(v0->z + o * d);
    }
    LineAttributes(ctx, v0, v1, o, r);
    w.widthPasses = SoftLineRounded(ctx);
    w.lineVertex[0] = v0, w.lineVertex[1] = v1;
    RunPieces(ctx, n, false);
}

void __glSoftLineSetupAA(GlContext* ctx, const SoftVertex* v0, const SoftVertex* v1) {
    SoftRasterState* s = SoftState(ctx);
    SoftLineWalk& w = s->work.lineWalk;
    SoftLineAAValues& a = s->work.lineAA;
    const float W = SoftLineWidth(ctx);
    const float X0 = v0->x - 0.5f, Y0 = v0->y - 0.5f, X1 = v1->x - 0.5f, Y1 = v1->y - 0.5f;
    const float dx = X1 - X0, dy = Y1 - Y0;
    // A zero major length is what tells __glSoftDrawLineAA that the line has no direction and must
    // be skipped.
    w.majorLength = 0.0f;
    w.count = 0;
    if (dx == 0.0f && dy == 0.0f) return;
    a.length = std::sqrt(dx * dx + dy * dy);
    a.ux = dx / a.length, a.uy = dy / a.length;
    a.nx = -a.uy, a.ny = a.ux;
    // Along the major axis M, across it m.
    const bool yMajor = !(std::fabs(dx) > std::fabs(dy));
    const float dM = yMajor ? dy : dx, dm = yMajor ? dx : dy, M0 = yMajor ? Y0 : X0, m0 = yMajor ? X0 : Y0;
    const int32_t sign = dM > 0 ? 1 : -1;
    (yMajor ? w.dy : w.dx) = sign, (yMajor ? w.dyCarry : w.dxCarry) = sign;
    (yMajor ? w.dx : w.dy) = 0, (yMajor ? w.dxCarry : w.dyCarry) = Sg(dm);
    w.yMajor = yMajor ? 1 : 0;
    w.count = SoftTrunc(std::ceil(std::fabs(dM))) + 1;
    w.majorLength = std::fabs(dM);
    // J is the line's width measured along the minor axis, rounded up. For dx = 3, dy = 4 and
    // width 1 it is ceil(5 * 1 / 4) = 2, so the walk starts one pixel back from the centre and
    // makes 3 passes.
    const int32_t J = SoftTrunc(std::ceil(a.length * W / std::fabs(dM)));
    const int32_t start = SoftTrunc(M0);
    (yMajor ? w.y : w.x) = start;
    w.offset = sign > 0 ? float(start) + 0.5f - M0 : M0 - (float(start) + 0.5f);
    const float k = dm / std::fabs(dM);
    StartMinor(w, double(m0) + double(w.offset) * k - J * 0.5, k, yMajor ? &w.x : &w.y);
    s->work.widthPasses = J + 1;
    // These are a pixel step's components along and across the line. Both along steps are
    // positive, because the major step follows the line's direction; the alignment loops in
    // __glSoftDrawLineAA rely on that to end.
    a.alongStep = float(w.dx) * a.ux + float(w.dy) * a.uy;
    a.acrossStep = float(w.dx) * a.nx + float(w.dy) * a.ny;
    a.alongCarry = float(w.dxCarry) * a.ux + float(w.dyCarry) * a.uy;
    a.acrossCarry = float(w.dxCarry) * a.nx + float(w.dyCarry) * a.ny;
}

void __glSoftDrawLineAA(GlContext* ctx, SoftVertex* v0, SoftVertex* v1) {
    __glSoftReport(ctx, "__glSoftDrawLineAA", 2, v0, v1);
    SoftRasterState* s = SoftState(ctx);
    SoftSpanWork& w = s->work;
    SoftLineWalk& lw = w.lineWalk;
    SoftLineAAValues& a = w.lineAA;
    __glSoftLineSetupAA(ctx, v0, v1);
    if (lw.majorLength == 0.0f) return;
    const float o = lw.offset, r = 1.0f / lw.majorLength;
    if (s->modeWord & kModeDepthCopy) {
        const int32_t inc = SoftTrunc((v1->z - v0->z) * r);
        w.depthGradient.dx = inc;
        w.depthGradient.dx32 = int32_t(uint32_t(inc) << 5);
        w.spanDepth = SoftFragmentDepth(float(inc) * o + v0->z);
    }
    LineAttributes(ctx, v0, v1, o, r);
    // A factor of 0 counts as 1, since the pattern arithmetic divides by it.
    const uint32_t repeat = ctx->state.raster.stipple_factor ? ctx->state.raster.stipple_factor : 1;
    const bool stipple = (s->modeWord & kModeLineStipple) != 0;
    if (stipple) {
        // The position in the pattern is counted in pixels: repeat 2, bit 3 and count 1 give 7,
        // less the half pixel 6.5.
        a.stippleOffset = float(repeat * w.stippleBit + w.stippleCount) - 0.5f;
        a.stippleScale = 1.0f / float(repeat);
    }
    a.along = (float(lw.x) + 0.5f - v0->x) * a.ux + (float(lw.y) + 0.5f - v0->y) * a.uy;
    a.across = (float(lw.x) + 0.5f - v0->x) * a.nx + (float(lw.y) + 0.5f - v0->y) * a.ny;
    w.lineVertex[0] = v0, w.lineVertex[1] = v1;
    // The values of the first pass's start: every pass starts from them moved across.
    const SoftSpanWork::Snapshot start = w.Save();
    for (int32_t pass = 0; pass < w.widthPasses; ++pass) {
        // Back until the first pixel lies before the line's start, then
        // forward to the first one on it.
        while (a.along > -0.5f) {
            // Takes one step back. A set top bit after the subtraction means the fraction went
            // below zero, so the step to undo was a carry: 0.25 less 0.5 becomes 0.75 with a
            // borrow. The mask keeps the error to 31 bits.
            const uint32_t e = uint32_t(lw.error) - uint32_t(lw.errorInc);
            const bool borrow = (e & 0x80000000u) != 0;
            lw.error = int32_t(e & 0x7FFFFFFFu);
            lw.x -= borrow ? lw.dxCarry : lw.dx;
            lw.y -= borrow ? lw.dyCarry : lw.dy;
            a.along -= borrow ? a.alongCarry : a.alongStep;
            a.across -= borrow ? a.acrossCarry : a.acrossStep;
        }
        while (a.along <= -0.5f) {
            SoftLineCursor c(lw);
            const bool carry = c.Next();
            lw.x = c.x, lw.y = c.y, lw.error = c.error;
            a.along += carry ? a.alongCarry : a.alongStep;
            a.across += carry ? a.acrossCarry : a.acrossStep;
        }
        const SoftSpanWork::Snapshot run = w.Save();
        RunPieces(ctx, lw.count, true);
        // RunPieces may have moved the walk and its values, so they return to this pass's aligned
        // start before the shift to the next row or column. The next pass then aligns itself
        // again, as that shift also changes the distance along the line.
        w.Restore(run);
        if (lw.yMajor) lw.x += 1, a.along += a.ux, a.across += a.nx;
        else lw.y += 1, a.along += a.uy, a.across += a.ny;
    }
    w.Restore(start);
    if (stipple) {
        // The pattern advances once for the whole line, not once per pass. With repeat 2, bit 15,
        // count 1 and a length rounded up to 3, p is 34, which wraps to bit 1 and count 0 for the
        // next segment.
        const uint32_t E = uint32_t(SoftTrunc(std::ceil(a.length)));
        const uint32_t p = w.stippleBit * repeat + w.stippleCount + E;
        w.stippleBit = (p / repeat) & 15;
        w.stippleCount = p % repeat;
    }
}

uint8_t __glSoftLineRun(GlContext* ctx) {
    SoftRasterState* s = SoftState(ctx);
    SoftSpanWork& w = s->work;
    w.spanColorBuffer = s->drawColorBuffer;
    w.spanRejected = 0;
    bool masked = false;
    // A false result from the stages ends the run before any pass driver is called. Otherwise
    // masked, which the stages may set, selects the driver. RunPieces ignores the returned value.
    if (!__glSoftRunStages(ctx, s->lineStages, s->lineStagesMasked, 0, s->lineStageFirst, &masked)) return 1;
    return masked ? s->linePassDriverMasked(ctx) : s->linePassDriver(ctx);
}

uint8_t __glSoftLineRun3(GlContext* ctx) {
    SoftRasterState* s = SoftState(ctx);
    SoftSpanWork& w = s->work;
    w.spanColorBuffer = s->drawColorBuffer;
    w.spanRejected = 0;
    bool masked = false;
    // This form calls no pass driver afterwards: the stages do the whole run, and 0 reports that
    // they completed.
    return __glSoftRunStages(ctx, s->lineStages, s->lineStagesMasked, 0, 3, &masked) ? 0 : 1;
}
