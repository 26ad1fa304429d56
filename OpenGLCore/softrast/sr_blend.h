// Blending on colours in buffer units: the blend state becomes the five
// blend slots of the SoftRasterState (fragment form, combination, source
// and destination factor operations, equation); the colour store calls the
// fragment form for every fragment it writes while blending is on.
#pragma once
#include <cstdint>

#include "OpenGLCore/softrast/sr_state.h"

// (__glSoftPickBlend is declared with the other choosers in sr_validate.h.)
void __glSoftPickBlendSeparate(GlContext* ctx);

// The fragment forms: the reading one fetches the pixel under the fragment.
void __glSoftBlendFragmentRead(GlContext* ctx, SoftColorBuffer* c, const SoftFragment* f, float* out);
void __glSoftBlendFragment(GlContext* ctx, SoftColorBuffer* c, const SoftFragment* f, float* out);

// Combinations.
void __glSoftBlendNothing(GlContext*, const SoftColorBuffer*, const float*, const float*, float*);
void __glSoftBlendSource(GlContext*, const SoftColorBuffer*, const float* s, const float*, float* out);
void __glSoftBlendSrcAlphaZero(GlContext*, const SoftColorBuffer* c, const float* s, const float* d, float* out);
void __glSoftBlendSrcAlphaOne(GlContext*, const SoftColorBuffer* c, const float* s, const float* d, float* out);
void __glSoftBlendSrcAlphaInvSrcAlpha(GlContext*, const SoftColorBuffer* c, const float* s, const float* d, float* out);
void __glSoftBlendInvSrcAlphaSrcAlpha(GlContext*, const SoftColorBuffer* c, const float* s, const float* d, float* out);
void __glSoftBlendGeneral(GlContext*, const SoftColorBuffer* c, const float* s, const float* d, float* out);
void __glSoftBlendGeneralUnlimited(GlContext*, const SoftColorBuffer* c, const float* s, const float* d, float* out);
void __glSoftBlendSeparate(GlContext*, const SoftColorBuffer* c, const float* s, const float* d, float* out);
