// A texture environment record for the fixed-function tests: the mode
// given, the GL_COMBINE parameters at their GL defaults except for
// SOURCE2 (the constant colour, by its alpha), scales 1.
#pragma once
#include "OpenGLCore/core/gl_enums.h"
#include "OpenGLCore/objects/gl_object_enums.h"
#include "OpenGLCore/objects/gl_texture.h"

namespace nivra_test {

inline GlTexEnvRecord FfEnv(GLenum mode) {
    GlTexEnvRecord e{};
    e.mode = mode;
    e.combine_rgb = e.combine_alpha = globj::kModulate;
    e.source_rgb[0] = e.source_alpha[0] = globj::kTextureTarget;
    e.source_rgb[1] = e.source_alpha[1] = globj::kPrevious;
    e.source_rgb[2] = e.source_alpha[2] = globj::kConstant;
    e.operand_rgb[0] = e.operand_rgb[1] = GL_SRC_COLOR;
    e.operand_rgb[2] = GL_SRC_ALPHA;
    e.operand_alpha[0] = e.operand_alpha[1] = e.operand_alpha[2] = GL_SRC_ALPHA;
    e.rgb_scale = e.alpha_scale = 1;
    return e;
}

}  // namespace nivra_test
