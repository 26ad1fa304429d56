// The software depth buffer: the record's format settings, the conversion
// of a fragment depth to stored units, and the two 32-entry families of
// depth tests (address and pointer forms) chosen by one index:
// (function - GL_NEVER) + 8 with depth writes off + 16 for a 32-bit word.
#pragma once
#include <cstdint>

#include "OpenGLCore/softrast/sr_state.h"

// Sets the record for 16-, 24- or 32-bit depth; 0 (the record left without
// operations, the depth test never turned on) for any other size or for a
// buffer whose pixel size does not fit the format.
int __glSoftInitDepthBuffer(SoftDepthBuffer* z, const GlDrawableConfig* config);
// Whether the record has a format and can serve the depth test.
inline bool __glSoftDepthServed(const SoftDepthBuffer* z) { return z && z->test; }

uint32_t __glSoftDepthValue(const SoftDepthBuffer* z, uint32_t depth);
void __glSoftPickDepthTest(GlContext* ctx, SoftDepthBuffer* z, uint32_t index);

uint8_t __glSoftStoreDepth16(SoftDepthBuffer* z, int32_t x, int32_t y, uint32_t depth);
uint8_t __glSoftStoreDepth24(SoftDepthBuffer* z, int32_t x, int32_t y, uint32_t depth);
uint32_t __glSoftFetchDepth16(const SoftDepthBuffer* z, int32_t x, int32_t y);
uint32_t __glSoftFetchDepth24(const SoftDepthBuffer* z, int32_t x, int32_t y);

extern const SoftDepthTestAtFn __glDepthTestAtTable[32];
extern const SoftDepthTestPtrFn __glDepthTestPtrTable[32];
