// Points: each produces fragments one at a time for the per-fragment entry
// (never the span pipeline); a point's fragments always stay inside the
// clip rectangle.
#pragma once
#include "OpenGLCore/softrast/sr_state.h"

void __glSoftDrawPoint(GlContext* ctx, SoftVertex* v);
void __glSoftDrawPointTex(GlContext* ctx, SoftVertex* v);
void __glSoftDrawPointWide(GlContext* ctx, SoftVertex* v);
void __glSoftDrawPointSmooth(GlContext* ctx, SoftVertex* v);
// Coverage of a pixel whose lower-left corner is (dx, dy) from the centre
// by a disc of radius squared r2: 16 samples, 1/16 each.
float __glSoftPointCoverage(float dx, float dy, float r2);
