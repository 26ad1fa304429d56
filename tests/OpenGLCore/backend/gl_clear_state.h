// The GL state the clear tests set directly on a context: the clear colour
// and the colour write mask.
#pragma once
#include <cstdint>

#include "OpenGLCore/core/gl_context.h"

namespace nivra_test {

struct GlClearState {
    GlContext* ctx = nullptr;
    void Color(float r, float g, float b, float a) const {
        float* c = ctx->state.raster.clear_color;
        c[0] = r, c[1] = g, c[2] = b, c[3] = a;
    }
    void Mask(uint8_t r, uint8_t g, uint8_t b, uint8_t a) const {
        uint8_t* m = ctx->state.raster.color_write;
        m[0] = r, m[1] = g, m[2] = b, m[3] = a;
    }
};

}  // namespace nivra_test
