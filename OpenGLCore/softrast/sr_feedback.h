// Feedback and selection output: the primitive functions validation
// installs in GL_FEEDBACK and GL_SELECT render modes. They receive the same
// vertices the rasterizer would (clipped, with edge flags, provoking vertex
// and stipple resets applied) and write feedback tokens and values, or
// widen the pending selection hit.
#pragma once
#include "OpenGLCore/softrast/sr_state.h"

void __glSoftFeedbackVertex(GlContext* ctx, const SoftVertex* v);
void __glSoftFeedbackPoint(GlContext* ctx, SoftVertex* v);
void __glSoftFeedbackLine(GlContext* ctx, SoftVertex* v0, SoftVertex* v1);
void __glSoftFeedbackTriangle(GlContext* ctx, SoftVertex* v0, SoftVertex* v1, SoftVertex* v2);
void __glSoftFeedbackDrawPixels(GlContext* ctx, const SoftVertex* v);
void __glSoftFeedbackCopyPixels(GlContext* ctx, const SoftVertex* v);
void __glSoftFeedbackBitmap(GlContext* ctx, const SoftVertex* v);

void __glSoftSelectRasterPos(GlContext* ctx, SoftVertex* v);
void __glSoftSelectLine(GlContext* ctx, SoftVertex* v0, SoftVertex* v1);
void __glSoftSelectTriangle(GlContext* ctx, SoftVertex* v0, SoftVertex* v1, SoftVertex* v2);

// The signed area of the window triangle, each difference rounded to float.
float __glSoftTriangleArea(const SoftVertex* a, const SoftVertex* b, const SoftVertex* c);
