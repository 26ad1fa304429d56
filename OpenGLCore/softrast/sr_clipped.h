// Clipped batches of the software path: batches with vertices outside the
// view volume are walked primitive by primitive; primitives wholly inside
// go straight to the primitive functions, the others through the clip
// stage's software clippers, whose output is drawn at once. Also the
// software triangle function that applies facing, culling, two-sided
// colours and the polygon mode.
#pragma once
#include <cstdint>

#include "OpenGLCore/softrast/sr_batch.h"

// Rows: 0 not indexed, 1 indexed, 2 and 3 the same with GL_LINE as a polygon mode.
extern const SoftBatchFn __glSoftClippedBatchTable[4][kSoftModes];

// kind 1 lines, 4 triangles: draws the clip stage's output and empties it.
void __glSoftClipFlush(GlContext* ctx, uint32_t kind);
void __glSoftTriangleByPolygonMode(GlContext* ctx, SoftVertex* a, SoftVertex* b, SoftVertex* c);

void __glSoftDrawPointsClipped(GlContext* ctx);
void __glSoftDrawLinesClipped(GlContext* ctx);
