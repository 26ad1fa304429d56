// Client vertex arrays and the array draws.
#pragma once
#include <cstdint>

#include "OpenGLCore/core/gl_context.h"

void __glInitVertexArrayState(GlContext* ctx);
// Stores array j (format attribute order) as a pointer call leaves it,
// attaching the buffer bound to GL_ARRAY_BUFFER.
void __glSetArrayPointer(GlContext* ctx, uint32_t j, uint32_t size, GLenum type, uint8_t normalized, uint32_t stride,
                         const void* pointer);
// The used arrays of a draw of `mode`, the buffers behind them, the dirty bits latched.
void __glValidateArrays(GlContext* ctx, uint32_t mode);
void __glCheckArrayStreamReuse(GlContext* ctx);
// Minimum and end (maximum + 1) of `count` indices of `type`.
void __glScanIndexRange(const void* indices, uint32_t count, GLenum type, uint32_t* minimum, uint32_t* end);
void __glArrayElementGeneric(GlContext* ctx, uint32_t index);
// Calls, through `slots`, the command each attribute token of a fetched
// element names (tokens 1024 + entry kind) with its values, up to the
// position; `edge` is the element's edge flag.
void __glCallElementTokens(const GlEntry* slots, const float* values, const uint32_t* tokens, const uint32_t* end,
                           uint8_t edge);
// A draw's count cut to whole primitives of `mode`; 0 below its minimum.
uint32_t __glWholePrimitives(uint32_t mode, uint32_t count);
// The generic entries, and the forms chosen for the array combination in
// force (into the draw description's selected forms).
GLAPIENTRY void __glArrayElementEntry(GLint index);
using GlDrawArraysFn = GLAPIENTRY void (*)(GLenum, GLint, GLsizei);
using GlDrawElementsFn = GLAPIENTRY void (*)(GLenum, GLsizei, GLenum, const void*);
GlDrawArraysFn __glDrawArraysEntry();
GlDrawElementsFn __glDrawElementsEntry();
void __glSelectArrayPaths(GlContext* ctx);
// The captured glDrawArrays forms (caching on): recording, and compared
// with the recording while a replay runs.
extern const GlDrawArraysFn __glRecordDrawArraysV3, __glRecordDrawArraysN3V3Tracked, __glRecordDrawArraysT2N3V3;
extern const GlDrawArraysFn __glReplayDrawArraysV3, __glReplayDrawArraysN3V3Tracked, __glReplayDrawArraysT2N3V3;
GLAPIENTRY void __glDrawArraysSelect(GLenum mode, GLint first, GLsizei count);
GLAPIENTRY void __glDrawElementsSelect(GLenum mode, GLsizei count, GLenum type, const void* indices);
GLAPIENTRY void __glArrayElementSelect(GLint index);
// 0x2: the glDrawArrays and glDrawElements entries select again; 0x4 also glArrayElement.
void __glReselectArrayEntries(GlContext* ctx, uint32_t what);
// The module member behind state changes that alter draws: 0x1 marks the
// attributes in use stale, 0x2 and 0x4 reselect as above.
void __glReselectDrawPaths(GlContext* ctx, uint32_t what);
// The array of a vertex-shader variant id, -1 when it names none.
int __glVariantArrayIndex(GlContext* ctx, uint32_t id);
void __glArrayFillEntries(GlEntry* slots, int table);
