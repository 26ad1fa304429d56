// Fog of the software rasterizer: the fog colour blended into a colour with
// a known fog factor (the per-vertex wrappers of lines and triangles fog
// each vertex's colour so fog reaches the fragments through the
// interpolated colours), and one pixel-path fragment fogged from its fog
// distance. Colours are in buffer units.
#pragma once
#include "OpenGLCore/softrast/sr_state.h"

// The fog factor of a fog distance by the context's fog mode, in [0, 1].
float __glSoftFogFactor(const GlContext* ctx, float distance);
// Fogs the fragment's R, G and B from its fog coordinate; alpha is untouched.
void __glSoftFogFragment(GlContext* ctx, SoftFragment* f, float fog);
// out = in with the fog colour blended in by factor f (clamped to [0, 1]).
void __glSoftFogColor(GlContext* ctx, float* out, const float* in, float f);

// Per-vertex fog wrappers: installed as lineFn (polygonFillFn) with the
// wrapped function in lineFnSaved (polygonFillFnSaved).
void __glSoftFogLineFlat(GlContext* ctx, SoftVertex* v0, SoftVertex* v1);
void __glSoftFogLineSmooth(GlContext* ctx, SoftVertex* v0, SoftVertex* v1);
void __glSoftFogTriangleFlat(GlContext* ctx, SoftVertex* v0, SoftVertex* v1, SoftVertex* v2);
void __glSoftFogTriangleSmooth(GlContext* ctx, SoftVertex* v0, SoftVertex* v1, SoftVertex* v2);
