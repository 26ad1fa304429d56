// Array element fetch: one element of every enabled client array read,
// converted to the stored form of a list (floats, or four bytes for a
// packed colour), with one attribute token per attribute written and the
// element's position widening a bounding box. The array-draw compile
// entries and the immediate glArrayElement use it.
#pragma once
#include <cstdint>

#include "OpenGLCore/core/gl_context.h"

// Attribute tokens: kGlTokenBase + the attribute's entry kind (0-2
// position, 3 colour3, 4 colour4, 5 packed colour, 6 normal, 7+u, 15+u,
// 23+u texture unit u of 2, 3, 4 components, 31 edge flag, 32 secondary
// colour, 33 fog, 34+i generic attribute i).
constexpr uint32_t kGlTokenBase = 1024, kGlTokenLast = 1073;
// Room one element may need.
constexpr uint32_t kGlFetchMaxFloats = 107, kGlFetchMaxTokens = 29;

// Reads element `index`. `bbox` (min x, max x, min y, max y, min z, max z)
// may be null; *edgeCursor null asks for no edge flag. Returns 0 or
// GL_INVALID_OPERATION: an enabled array reads a buffer object that is
// mapped, deleted or too small for the element (what was written for the
// element so far stays written).
uint32_t __glCompileArrayVertices(GlContext* ctx, uint32_t index, float* bbox, float** floatCursor,
                                  uint8_t** edgeCursor, uint32_t** tokenCursor);

// The box widened by a position of n components: two set the z range to
// 0, four divide by w (its reciprocal taken once).
void __glWidenRunBox(float* bbox, const float* p, uint32_t n);

// The format key of the enabled arrays: a 6-bit entry kind per attribute in
// the fetch's order, position last (the edge flag only when `withEdge`).
uint64_t __glArrayFormatKey(GlContext* ctx, bool withEdge);

// A fast fetcher: the same floats as __glCompileArrayVertices for one
// element of a fixed all-float layout, without buffers, tokens or edge flags.
using GlFastFetch = void (*)(GlContext* ctx, uint32_t index, float* bbox, float** floatCursor);
// The fast fetcher of the enabled arrays, or null when their layout needs
// the general fetch (a buffer-sourced array, a type or size other than the
// fetcher reads, generic attribute 0 as the position).
GlFastFetch __glChooseFastFetcher(GlContext* ctx, uint64_t key);
// The keys that have a fast fetcher, for tests and benchmarks.
const uint32_t* __glFastFetchKeys(uint32_t* count);
