// The texture environment of the software rasterizer: a sampled texel
// combined with the fragment colour (floats in the draw colour buffer's
// scale) by the unit's environment mode and the texture's base format.
#pragma once
#include <cstdint>

#include "OpenGLCore/core/gl_context.h"
#include "OpenGLCore/softrast/sr_texunit.h"

// The function of an environment mode and base format; null for any other
// pair (the unit then applies nothing).
SoftTexEnvFn __glSoftPickTexEnv(GLenum mode, GLenum base);
// GL_COMBINE over the unit's combine state.
void __glSoftTexEnvCombine(GlContext* ctx, float* color, const float* primary, const uint8_t* texel, uint32_t unit);
