/*
 * Fills a triangle by turning it into horizontal spans for the span driver. The fill sorts the
 * vertices by y, derives a plane gradient per interpolated attribute, then walks the rows before
 * the middle vertex and those after it with two stepping edges. Edges, gradients and running
 * values live in the context's SoftSpanWork, so a context can have one triangle in progress at a
 * time. Gradients must exist before the left edge starts, its integer steps before the attribute
 * steps, and each row must be stepped even when nothing is drawn on it.
 */
#include "OpenGLCore/softrast/sr_tri.h"

#include <cmath>

#include "OpenGLCore/softrast/sr_span.h"
#include "OpenGLCore/softrast/sr_validate.h"

namespace {

// gx, gy of an attribute with values at a, b, c.
inline void Gradient(const SoftTriangleSetup* t, float va, float vb, float vc, float* gx, float* gy) {
    // Solves the plane through the three vertices relative to c. With a (0, 0), b (4, 0), c (0, 4)
    // the area is 16; values 0, 4, 0 give ac 0 and bc 4, so gx = -4 * (-4 / 16) = 1 and gy = 0.
    const float ac = va - vc, bc = vb - vc;
    *gx = ac * (t->dybc * t->k) - bc * (t->dyac * t->k);
    *gy = bc * (t->dxac * t->k) - ac * (t->dxbc * t->k);
}

uint32_t ColorSets(const SoftRasterState* s) { return (s->modeWord & kModeSpecular) ? 2 : 1; }
const float* SetColor(const SoftVertex* v, uint32_t set) { return set ? v->specular : v->color; }

// `carry` has to be the decision that moved leftEdge.x on this row, because the carry steps
// already hold one more pixel of x movement. Flat colours are left alone.
void StepValues(SoftSpanWork& w, const SoftRasterState* s, bool carry) {
    const uint32_t m = s->modeWord;
    if (m & kModeSmooth)
        for (uint32_t set = 0; set < ColorSets(s); ++set) {
            const float* d = carry ? w.colorGradients[set].rowStepCarry : w.colorGradients[set].rowStep;
            for (int k = 0; k < 4; ++k) w.spanColor[set][k] += d[k];
        }
    if (m & kModeTexture) {
        const uint32_t units = SoftTexturingUnits(s);
        for (uint32_t u = 0; u < kSoftTexUnits; ++u) {
            if (!(units & (1u << u))) continue;
            const float* d = carry ? w.texGradients[u].rowStepCarry : w.texGradients[u].rowStep;
            for (int k = 0; k < 5; ++k) w.texInterp[u][k] += d[k];
        }
    }
    // A negative step added as uint32_t wraps modulo 2^32, which subtracts as intended.
    if (m & kModeDepthCopy) w.spanDepth += uint32_t(carry ? w.depthGradient.rowStepCarry : w.depthGradient.rowStep);
    if (m & kModeDepth) w.spanDepthAddr += carry ? w.depthRowStepCarry : w.depthRowStep;
    if (m & kModeStencil) w.spanStencilAddr += carry ? w.stencilRowStepCarry : w.stencilRowStep;
}

}  // namespace

void __glSoftOrderByY(SoftVertex* p, SoftVertex* q, SoftVertex* r, SoftVertex** a, SoftVertex** b, SoftVertex** c) {
    SoftVertex *x, *y, *z;
    if (p->y < q->y) {
        if (q->y < r->y) x = p, y = q, z = r;
        else if (p->y < r->y) x = p, y = r, z = q;
        else x = r, y = p, z = q;
    } else if (q->y < r->y) {
        if (p->y < r->y) x = q, y = p, z = r;
        else x = q, y = r, z = p;
    } else {
        // Also taken when all three y are equal or a NaN makes both comparisons false; the result
        // is still a permutation of the inputs.
        x = r, y = q, z = p;
    }
    *a = x, *b = y, *c = z;
}

void __glSoftTriangleGradients(GlContext* ctx, SoftTriangleSetup* t) {
    SoftRasterState* s = SoftState(ctx);
    SoftSpanWork& w = s->work;
    const uint32_t m = s->modeWord;
    if (m & kModeSmooth) {
        for (uint32_t set = 0; set < ColorSets(s); ++set)
            for (int k = 0; k < 4; ++k)
                Gradient(t, SetColor(t->v[0], set)[k], SetColor(t->v[1], set)[k], SetColor(t->v[2], set)[k],
                         &w.colorGradients[set].dx[k], &w.colorGradients[set].dy[k]);
    } else {
        // Flat colours are written once here; edge set-up and row steps skip them without
        // kModeSmooth. With no current vertex, the one with the smallest y supplies them.
        const SoftVertex* pv = s->currentVertex ? s->currentVertex : t->v[0];
        std::memcpy(w.spanColor[0], pv->color, sizeof w.spanColor[0]);
        std::memcpy(w.spanColor[1], pv->specular, sizeof w.spanColor[1]);
    }
    if (m & kModeTexture) {
        const uint32_t units = SoftTexturingUnits(s);
        for (uint32_t u = 0; u < kSoftTexUnits; ++u) {
            if (!(units & (1u << u))) continue;
            for (int i = 0; i < 3; ++i) {
                // Multiplying by rhw gives values that vary linearly across the window, which a
                // plane gradient needs.
                const float k = (m & kModeTextureCopy) ? t->v[i]->rhw : 1.0f;
                for (int c = 0; c < 4; ++c) t->tex[i][u][c] = t->v[i]->texCoord[u][c] * k;
            }
            SoftTexGradient& g = w.texGradients[u];
            for (int c = 0; c < 4; ++c) Gradient(t, t->tex[0][u][c], t->tex[1][u][c], t->tex[2][u][c], &g.dx[c], &g.dy[c]);
            const float deriv[8] = {g.dx[0], g.dx[1], g.dx[2], g.dx[3], g.dy[0], g.dy[1], g.dy[2], g.dy[3]};
            for (int i = 0; i < 3; ++i) {
                const float* v = t->tex[i][u];
                // Needs the finished gradients of the first four components, hence the second pass
                // over the vertices. The result is scaled by the vertex's q and interpolated as a
                // fifth component.
                t->tex[i][u][4] = s->texUnits[u].polyRhoSqFn(ctx, deriv, v[0], v[1], v[2], v[3], u) * v[3];
            }
            Gradient(t, t->tex[0][u][4], t->tex[1][u][4], t->tex[2][u][4], &g.dx[4], &g.dy[4]);
        }
    }
    if (m & kModeDepthCopy) {
        SoftDepthGradient& g = w.depthGradient;
        Gradient(t, t->v[0]->z, t->v[1]->z, t->v[2]->z, &g.dxF, &g.dyF);
        g.dx = SoftTrunc(g.dxF);
        // Shifted as unsigned because a left shift of a negative signed value was undefined before
        // C++20; dx -3 gives -96, the change over 32 pixels.
        g.dx32 = int32_t(uint32_t(g.dx) << 5);
    }
}

void __glSoftSetRightEdge(SoftEdge* e, float x, float slope) {
    // Snaps x to five decimals so that rounding noise does not pick the wrong pixel: 6.999998
    // becomes 7.0, which is pixel 7 with fraction 0 and not pixel 6 with a fraction near 1.
    const double xr = std::trunc(double(x) * 100000.0 + 0.5) / 100000.0;
    const double fl = std::floor(xr);
    e->x = SoftTrunc(fl);
    e->frac = SoftFraction31(xr - fl);
    const int32_t st = SoftTrunc(slope);
    e->step = st;
    // Tests slope and not st, because -0.5 truncates to 0. A slope of -1.25 gives step -1,
    // carryStep -2 and fracStep -0.25 * 2^31: one pixel left per row, two when the fraction
    // carries.
    if (slope < 0) {
        e->carryStep = st - 1;
        e->fracStep = -SoftTrunc((double(st) - slope) * 2147483648.0);
    } else {
        e->carryStep = st + 1;
        e->fracStep = SoftTrunc((double(slope) - st) * 2147483648.0);
    }
}

void __glSoftSetLeftEdge(GlContext* ctx, float x, float slope) {
    SoftRasterState* s = SoftState(ctx);
    SoftSpanWork& w = s->work;
    __glSoftSetRightEdge(&w.leftEdge, x, slope);
    if (s->modeWord & kModeDepth) {
        const SoftBufferLocation& l = SoftDepthRecord(ctx)->loc;
        // The address moves down and sideways at once: with pitch 1024, 4 bytes per pixel and step
        // -2 it changes by 1016, or by 1012 on a carry.
        w.depthRowStep = l.pitchBytes + w.leftEdge.step * l.bytesPerPixel;
        w.depthRowStepCarry = l.pitchBytes + w.leftEdge.carryStep * l.bytesPerPixel;
    }
    if (s->modeWord & kModeStencil) {
        const SoftBufferLocation& l = SoftStencilRecord(ctx)->depth->loc;
        w.stencilRowStep = l.pitchBytes + w.leftEdge.step * l.bytesPerPixel;
        w.stencilRowStepCarry = l.pitchBytes + w.leftEdge.carryStep * l.bytesPerPixel;
    }
}

// Reads leftEdge.step and carryStep, so __glSoftSetLeftEdge must run first. With gx 2, gy 1 and
// step -1 a row adds 1 - 2 = -1; a carryStep of -2 makes it -3.
void __glSoftSetEdgeAttributes(GlContext* ctx, const SoftTriangleSetup* t, uint32_t vertex, float dx, float dy) {
    SoftRasterState* s = SoftState(ctx);
    SoftSpanWork& w = s->work;
    const uint32_t m = s->modeWord;
    const SoftVertex* v = t->v[vertex];
    const bool carryUp = w.leftEdge.carryStep > w.leftEdge.step;
    const float st = float(w.leftEdge.step);
    auto set = [&](float value, float gx, float gy, float* first, float* step, float* carry) {
        *first = value + dx * gx + dy * gy;
        *step = gy + st * gx;
        *carry = carryUp ? *step + gx : *step - gx;
    };
    if (m & kModeSmooth)
        for (uint32_t c = 0; c < ColorSets(s); ++c) {
            SoftColorGradient& g = w.colorGradients[c];
            for (int k = 0; k < 4; ++k)
                set(SetColor(v, c)[k], g.dx[k], g.dy[k], &w.spanColor[c][k], &g.rowStep[k], &g.rowStepCarry[k]);
        }
    if (m & kModeTexture) {
        const uint32_t units = SoftTexturingUnits(s);
        for (uint32_t u = 0; u < kSoftTexUnits; ++u) {
            if (!(units & (1u << u))) continue;
            SoftTexGradient& g = w.texGradients[u];
            for (int k = 0; k < 5; ++k)
                set(t->tex[vertex][u][k], g.dx[k], g.dy[k], &w.texInterp[u][k], &g.rowStep[k], &g.rowStepCarry[k]);
        }
    }
    if (m & kModeDepthCopy) {
        SoftDepthGradient& g = w.depthGradient;
        const float step = g.dyF + st * g.dxF;
        // The sum is formed in float and truncated last, so the fractions of both gradients still
        // count.
        g.rowStep = SoftTrunc(step);
        g.rowStepCarry = SoftTrunc(carryUp ? step + g.dxF : step - g.dxF);
        w.spanDepth = SoftFragmentDepth(v->z + dx * g.dxF + dy * g.dyF);
    }
}

void __glSoftStartLeftEdge(GlContext* ctx, const SoftTriangleSetup* t, uint32_t vertex, float x, float slope,
                           int32_t row) {
    __glSoftSetLeftEdge(ctx, x, slope);
    const SoftSpanWork& w = SoftState(ctx)->work;
    const SoftVertex* v = t->v[vertex];
    // Offsets start from the integer pixel, not the exact edge x. Vertex (5.5, 2.25) with left
    // pixel 6 on row 3 gives (1.5, 1.75).
    __glSoftSetEdgeAttributes(ctx, t, vertex, float(w.leftEdge.x + 1) - v->x, float(row + 1) - v->y);
}

void __glSoftStepLeftEdge(GlContext* ctx) {
    SoftRasterState* s = SoftState(ctx);
    SoftSpanWork& w = s->work;
    SoftEdge& l = w.leftEdge;
    // One carry decision moves both the pixel and the values, which keeps the values at pixel l.x.
    const bool carry = SoftCarry(&l.frac, l.fracStep);
    l.x += carry ? l.carryStep : l.step;
    StepValues(w, s, carry);
    SoftEdge& r = w.rightEdge;
    r.x += SoftCarry(&r.frac, r.fracStep) ? r.carryStep : r.step;
}

void __glSoftAdvanceAlongRow(GlContext* ctx, int32_t n) {
    SoftRasterState* s = SoftState(ctx);
    SoftSpanWork& w = s->work;
    const uint32_t m = s->modeWord;
    const float f = float(n);
    if (m & kModeSmooth)
        for (uint32_t set = 0; set < ColorSets(s); ++set)
            for (int k = 0; k < 4; ++k) w.spanColor[set][k] += f * w.colorGradients[set].dx[k];
    if (m & kModeTexture) {
        const uint32_t units = SoftTexturingUnits(s);
        for (uint32_t u = 0; u < kSoftTexUnits; ++u)
            if (units & (1u << u))
                for (int k = 0; k < 5; ++k) w.texInterp[u][k] += f * w.texGradients[u].dx[k];
    }
    if (m & kModeDepthCopy) w.spanDepth += uint32_t(n * w.depthGradient.dx);
    if (m & kModeDepth) w.spanDepthAddr += ptrdiff_t(n) * SoftDepthRecord(ctx)->loc.bytesPerPixel;
    if (m & kModeStencil) w.spanStencilAddr += ptrdiff_t(n) * SoftStencilRecord(ctx)->depth->loc.bytesPerPixel;
}

void __glSoftStartSpanAddresses(GlContext* ctx, int32_t row) {
    SoftRasterState* s = SoftState(ctx);
    SoftSpanWork& w = s->work;
    if (s->modeWord & kModeDepth) w.spanDepthAddr = SoftPixelAddress(SoftDepthRecord(ctx)->loc, w.leftEdge.x, row);
    if (s->modeWord & kModeStencil) {
        const SoftStencilBuffer* st = SoftStencilRecord(ctx);
        w.spanStencilAddr = SoftPixelAddress(st->depth->loc, w.leftEdge.x, row) + st->bitOffset / 8;
    }
    w.spanColorBuffer = s->drawColorBuffer;
}

void __glSoftWalkSpans(GlContext* ctx, int32_t first, int32_t end) {
    SoftRasterState* s = SoftState(ctx);
    SoftSpanWork& w = s->work;
    __glSoftStartSpanAddresses(ctx, first);
    const int32_t* r = ctx->xform.clip_rect;
    for (int32_t y = first; y < end; ++y) {
        // The right pixel is exclusive: left 3 and right 7 draw pixels 3 to 6, and equal or
        // crossed edges draw nothing. The 64-bit difference cannot overflow.
        const int64_t n = int64_t(w.rightEdge.x) - w.leftEdge.x;
        if (n > 0 && y >= r[1] && y < r[3]) {
            w.spanX = w.leftEdge.x;
            w.spanY = y;
            // Spans never exceed the span buffers.
            w.spanLength = n > int64_t(kSoftSpanCapacity) ? int32_t(kSoftSpanCapacity) : int32_t(n);
            s->spanDriver(ctx);
        }
        // Skipped rows are stepped too. After the last row the edges stand at `end`, where the
        // second half picks up the long edge.
        __glSoftStepLeftEdge(ctx);
    }
}

uint32_t __glSoftWalkHalves(GlContext* ctx, const SoftTriangleSetup* t, float area, SoftHalfWalk walk, void* user) {
    SoftSpanWork& w = SoftState(ctx)->work;
    const SoftVertex *a = t->v[0], *b = t->v[1];
    // Row j samples y = j + 1, so y values 2.25, 5.5 and 8 give rows 2 to 4 for the first half and
    // 5 to 7 for the second.
    const int32_t ya = SoftTrunc(a->y), yb = SoftTrunc(b->y), yc = SoftTrunc(t->v[2]->y);
    const float longSlope = t->dxac / t->dyac;
    const float longX = a->x + (float(ya + 1) - a->y) * longSlope;
    // With a and b on one y this divides by zero, but then ya equals yb and the values go unused;
    // the lower slope is covered the same way by yb and yc.
    const float upperSlope = (a->x - b->x) / (a->y - b->y);
    const float upperX = a->x + (float(ya + 1) - a->y) * upperSlope;
    const float lowerSlope = t->dxbc / t->dybc;
    const float lowerX = b->x + (float(yb + 1) - b->y) * lowerSlope;
    uint32_t n = 0;
    // The sign tells the side of b: a (0, 0), b (4, 2), c (0, 4) has area 16 and its long edge on
    // the left. That edge is started once and serves both halves, attributes included.
    if (!std::signbit(area)) {
        // The long edge on the left.
        __glSoftStartLeftEdge(ctx, t, 0, longX, longSlope, ya);
        if (ya != yb) {
            __glSoftSetRightEdge(&w.rightEdge, upperX, upperSlope);
            n += walk(ctx, ya, yb, user);
        }
        if (yb != yc) {
            __glSoftSetRightEdge(&w.rightEdge, lowerX, lowerSlope);
            n += walk(ctx, yb, yc, user);
        }
    } else {
        __glSoftSetRightEdge(&w.rightEdge, longX, longSlope);
        if (ya != yb) {
            __glSoftStartLeftEdge(ctx, t, 0, upperX, upperSlope, ya);
            n += walk(ctx, ya, yb, user);
        }
        if (yb != yc) {
            // The left edge turns at b, so position and attributes restart from vertex 1 while the
            // long right edge carries on.
            __glSoftStartLeftEdge(ctx, t, 1, lowerX, lowerSlope, yb);
            n += walk(ctx, yb, yc, user);
        }
    }
    return n;
}

void __glSoftFillTriangle(GlContext* ctx, SoftVertex* v0, SoftVertex* v1, SoftVertex* v2) {
    __glSoftReport(ctx, "__glSoftFillTriangle", 3, v0, v1, v2);
    SoftVertex *a, *b, *c;
    __glSoftOrderByY(v0, v1, v2, &a, &b, &c);
    SoftTriangleSetup t{};
    t.v[0] = a, t.v[1] = b, t.v[2] = c;
    t.dxac = a->x - c->x, t.dxbc = b->x - c->x, t.dyac = a->y - c->y, t.dybc = b->y - c->y;
    const float area = t.dxac * t.dybc - t.dxbc * t.dyac;
    // Rejects triangles without area and those with infinite or NaN coordinates before the
    // division; it also rules out dyac being 0, which the long slope divides by.
    if (area == 0.0f || !std::isfinite(area)) return;
    t.k = 1.0f / area;
    __glSoftTriangleGradients(ctx, &t);
    __glSoftWalkHalves(ctx, &t, area, [](GlContext* c, int32_t first, int32_t end, void*) {
        __glSoftWalkSpans(c, first, end);
        return 0u;
    }, nullptr);
}
