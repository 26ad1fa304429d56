/*
 * Turns primitives into feedback tokens and values, or into depth hits for selection. The feedback
 * functions write a token and then send vertices through __glSoftFeedbackVertex, which brings
 * position and colour back to GL's units. Lines and triangles choose a colour by repointing the
 * vertices' colour references, and set them again before returning. The line tokens depend on
 * lineStippleContinues, the same flag that restarts the stipple when lines are drawn.
 */
#include "OpenGLCore/softrast/sr_feedback.h"

#include "OpenGLCore/core/gl_enums.h"
#include "OpenGLCore/core/gl_select.h"
#include "OpenGLCore/softrast/sr_device.h"

namespace {

void Token(GlContext* ctx, GLenum token) { __glFeedbackWrite(ctx, float(token)); }

void LineToken(GlContext* ctx, SoftRasterState* s) {
    // The first segment after a restart gets the reset token; setting the flag here gives the
    // following ones the plain token until something clears it.
    if (s->lineStippleContinues) {
        Token(ctx, GL_LINE_TOKEN);
    } else {
        Token(ctx, GL_LINE_RESET_TOKEN);
        s->lineStippleContinues = 1;
    }
}

bool Flat(const GlContext* ctx) { return ctx->state.lighting.shade_model == GL_FLAT; }

void Pixels(GlContext* ctx, GLenum token, const SoftVertex* v) {
    Token(ctx, token);
    __glSoftFeedbackVertex(ctx, v);
}

}  // namespace

float __glSoftTriangleArea(const SoftVertex* a, const SoftVertex* b, const SoftVertex* c) {
    // Both differences are taken from c, so the result is twice the signed area: (0,0), (1,0),
    // (0,1) gives 0 - (-1) = 1, and swapping the first two corners gives -1.
    const float ax = a->x - c->x, by = b->y - c->y, bx = b->x - c->x, ay = a->y - c->y;
    const float p = ax * by, q = bx * ay;
    return p - q;
}

void __glSoftFeedbackVertex(GlContext* ctx, const SoftVertex* v) {
    const GLenum type = ctx->feedback.type;
    if (type < GL_2D || type > GL_4D_COLOR_TEXTURE) return;
    const SoftRasterState* s = SoftState(ctx);
    // GL's window y grows upwards, so a bottom-up drawable has it mirrored: height 100 and y 30
    // give 70.
    const float y = __glSoftDrawableBottomUp(ctx) ? __glSoftDrawableHeight(ctx) - v->y : v->y;
    const float window[4] = {v->x, y, v->z / s->depthScale, v->w};
    float color[4];
    const SoftColorBuffer* c = s->drawColorBuffer;
    const float scales[4] = {s->redScale, s->greenScale, s->blueScale, s->alphaScale};
    // Without a draw buffer the full value is taken as 255 times the scale, so 127.5 at scale 1 is
    // reported as 0.5.
    for (int i = 0; i < 4; ++i)
        color[i] = v->color[i] * (c ? c->recipMax[i] : 1.0f / (255.0f * scales[i]));
    __glFeedbackVertex(ctx, window, color, v->texCoord[0]);
}

void __glSoftFeedbackPoint(GlContext* ctx, SoftVertex* v) {
    Token(ctx, GL_POINT_TOKEN);
    __glSoftFeedbackVertex(ctx, v);
}

void __glSoftFeedbackLine(GlContext* ctx, SoftVertex* v0, SoftVertex* v1) {
    SoftRasterState* s = SoftState(ctx);
    float* own = v0->color;
    if (Flat(ctx)) v0->color = v1->color;  // the provoking vertex's colour
    LineToken(ctx, s);
    __glSoftFeedbackVertex(ctx, v0);
    __glSoftFeedbackVertex(ctx, v1);
    v0->color = own;
}

void __glSoftFeedbackTriangle(GlContext* ctx, SoftVertex* v0, SoftVertex* v1, SoftVertex* v2) {
    SoftRasterState* s = SoftState(ctx);
    const float a = __glSoftTriangleArea(v0, v1, v2);
    // A zero area counts as non-negative and takes entry 1. Culling returns before any colour
    // reference is changed, so nothing needs restoring there.
    const uint8_t face = s->faceByte[a >= 0 ? 1 : 0];
    if (face == s->cullFace) return;
    const bool back = (s->modeWord & kModeTwoSided) && face == 1;
    SoftVertex* v[3] = {v0, v1, v2};
    SoftVertex* pv = s->currentVertex;
    if (Flat(ctx) && pv) {
        float* c = back ? pv->backColor : pv->frontColor;
        for (SoftVertex* x : v) x->color = c;
    } else {
        for (SoftVertex* x : v) x->color = back ? x->backColor : x->frontColor;
    }
    switch (face ? s->backPolygonMode : s->frontPolygonMode) {
    case 0:
        for (SoftVertex* x : v)
            if (x->edgeFlag) __glSoftFeedbackPoint(ctx, x);
        break;
    case 1:
        for (int k = 0; k < 3; ++k) {
            // A vertex's flag governs the edge that starts at it; k = 2 closes the outline back to
            // v0.
            if (!v[k]->edgeFlag) continue;
            LineToken(ctx, s);
            __glSoftFeedbackVertex(ctx, v[k]);
            __glSoftFeedbackVertex(ctx, v[(k + 1) % 3]);
        }
        break;
    default:
        Token(ctx, GL_POLYGON_TOKEN);
        __glFeedbackWrite(ctx, 3.0f);
        for (SoftVertex* x : v) __glSoftFeedbackVertex(ctx, x);
        break;
    }
    // The vertices leave with the front colour selected, whatever the reference held on entry.
    for (SoftVertex* x : v) x->color = x->frontColor;
    if (pv) pv->color = pv->frontColor;
}

void __glSoftFeedbackDrawPixels(GlContext* ctx, const SoftVertex* v) { Pixels(ctx, GL_DRAW_PIXEL_TOKEN, v); }
void __glSoftFeedbackCopyPixels(GlContext* ctx, const SoftVertex* v) { Pixels(ctx, GL_COPY_PIXEL_TOKEN, v); }
void __glSoftFeedbackBitmap(GlContext* ctx, const SoftVertex* v) { Pixels(ctx, GL_BITMAP_TOKEN, v); }

void __glSoftSelectRasterPos(GlContext* ctx, SoftVertex* v) { __glSelectHit(ctx, v->z, SoftState(ctx)->depthScale); }

void __glSoftSelectLine(GlContext* ctx, SoftVertex* v0, SoftVertex* v1) {
    const float scale = SoftState(ctx)->depthScale;
    __glSelectHit(ctx, v0->z, scale);
    __glSelectHit(ctx, v1->z, scale);
}

void __glSoftSelectTriangle(GlContext* ctx, SoftVertex* v0, SoftVertex* v1, SoftVertex* v2) {
    if (ctx->state.enables.cull_face) {
        const GLenum cull = ctx->state.raster.cull_face;
        if (cull == GL_FRONT_AND_BACK) return;
        const bool nonNegative = __glSoftTriangleArea(v0, v1, v2) >= 0;
        // Counter-clockwise corners have a positive area when y runs up. A bottom-up drawable
        // reverses the sign, so with GL_CCW a negative area is then the front.
        const bool ccw = ctx->state.raster.front_face == GL_CCW;
        const bool front = (ccw != __glSoftDrawableBottomUp(ctx)) ? nonNegative : !nonNegative;
        if (cull == GL_FRONT && front) return;
        if (cull == GL_BACK && !front) return;
    }
    const float scale = SoftState(ctx)->depthScale;
    __glSelectHit(ctx, v0->z, scale);
    __glSelectHit(ctx, v1->z, scale);
    __glSelectHit(ctx, v2->z, scale);
}
