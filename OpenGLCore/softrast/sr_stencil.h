// The software stencil buffer: the top byte of the 32-bit depth-stencil
// words, reached through the depth record, and the four tables (test and
// the three operations) the stencil state becomes, indexed by the stored
// byte, with the reference, value mask and write mask applied; the tables
// are the context's (SoftRasterState::stencilTables).
#pragma once
#include <cstdint>

#include "OpenGLCore/softrast/sr_state.h"

// Sets the record over the drawable's depth record; 0 (the record left
// unusable, the stencil test never turned on) when the stencil byte has no
// 32-bit depth word to live in.
int __glSoftInitStencilBuffer(SoftStencilBuffer* st, SoftDepthBuffer* depth, const GlDrawableConfig* config);
inline bool __glSoftStencilServed(const SoftStencilBuffer* st) { return st && st->depth; }
// The context's tables: the test table, then the three operation tables.
inline const uint8_t* __glSoftStencilTable(const SoftRasterState* s, uint32_t which) {
    return s->stencilTables ? s->stencilTables + 256 * which : nullptr;
}
// One operation table: entry v is the new byte for a stored byte v.
void __glSoftBuildStencilOpTable(uint8_t* table, GLenum op, int32_t ref, uint32_t writeMask, uint32_t valueMask);

uint8_t __glSoftFetchStencil(const SoftStencilBuffer* st, int32_t x, int32_t y);
void __glSoftStoreStencil(GlContext* ctx, SoftStencilBuffer* st, int32_t x, int32_t y, uint8_t value);
// True when the stencil test passes at (x, y); false without tables.
uint8_t __glSoftTestStencil(GlContext* ctx, const SoftStencilBuffer* st, int32_t x, int32_t y);
void __glSoftStencilOpFail(GlContext* ctx, SoftStencilBuffer* st, int32_t x, int32_t y);
void __glSoftStencilOpDepthFail(GlContext* ctx, SoftStencilBuffer* st, int32_t x, int32_t y);
void __glSoftStencilOpDepthPass(GlContext* ctx, SoftStencilBuffer* st, int32_t x, int32_t y);
