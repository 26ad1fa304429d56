// Marks of changed state: group word n (1-9) with the summary bit that
// announces it, a light's own change word, a texture unit's pair.
#pragma once
#include "OpenGLCore/core/gl_context.h"

inline void __glMarkWord(GlContext* ctx, int word, uint32_t bits) {
    ctx->state.group[word - 1] |= bits;
    ctx->state.summary |= 1u << word;
}
inline void __glMarkLight(GlContext* ctx, uint32_t light, uint32_t bits) {
    ctx->marks.light[light] |= bits;
    __glMarkWord(ctx, 5, 1u << light);
}
// Unit word A (the texture flag word) and its unit bit of word 7.
inline void __glMarkUnit(GlContext* ctx, uint32_t unit, uint32_t a_bits, uint32_t b_bits = 0) {
    ctx->marks.unit[unit][0] |= a_bits;
    ctx->marks.unit[unit][1] |= b_bits;
    __glMarkWord(ctx, 7, 1u << unit);
}
// The back set, marked directly (draw and read buffers, imaging enables).
inline void __glMarkBackWord(GlContext* ctx, int word, uint32_t bits) {
    ctx->state.acc_group[word - 1] |= bits;
    ctx->state.acc_summary |= 1u << word;
}
