// The software vertex batch: the back end's processed vertices described
// to the software state, turned into SoftVertex records and split into the
// points, lines and triangles of each GL primitive, with the provoking
// vertex, edge flags and line-stipple resets GL asks for.
#pragma once
#include <cstdint>

#include "OpenGLCore/softrast/sr_state.h"

// False when the batch record is not valid.
bool __glSoftLoadBatch(GlContext* ctx);
void __glSoftPickDrawBatch(GlContext* ctx, uint32_t mode);
// False (the record filled as far as it goes) when the vertex cannot be
// drawn: a position or reciprocal w that is not finite, or w = 0.
bool __glSoftConvertVertex(GlContext* ctx, SoftVertex* out, const uint8_t* processed, int edgeFlag);
void __glSoftRasterPos(GlContext* ctx);
void __glSoftDrawNothing(GlContext* ctx);

constexpr uint32_t kSoftModes = 10;
// [indexed][mode]
extern const SoftBatchFn __glSoftPrimitiveTable[2][kSoftModes];

void __glSoftDrawPoints(GlContext*);
void __glSoftDrawPointsIndexed(GlContext*);
void __glSoftDrawLines(GlContext*);
void __glSoftDrawLinesIndexed(GlContext*);
void __glSoftDrawLineLoop(GlContext*);
void __glSoftDrawLineLoopIndexed(GlContext*);
void __glSoftDrawLineStrip(GlContext*);
void __glSoftDrawLineStripIndexed(GlContext*);
void __glSoftDrawTriangles(GlContext*);
void __glSoftDrawTrianglesIndexed(GlContext*);
void __glSoftDrawTriangleStrip(GlContext*);
void __glSoftDrawTriangleStripIndexed(GlContext*);
void __glSoftDrawTriangleFan(GlContext*);
void __glSoftDrawTriangleFanIndexed(GlContext*);
void __glSoftDrawQuads(GlContext*);
void __glSoftDrawQuadsIndexed(GlContext*);
void __glSoftDrawQuadStrip(GlContext*);
void __glSoftDrawQuadStripIndexed(GlContext*);
void __glSoftDrawPolygon(GlContext*);
void __glSoftDrawPolygonIndexed(GlContext*);

// Vertex i of the batch (through the index list when indexed); false for
// an index beyond the batch's vertices.
bool __glSoftBatchVertex(const SoftRasterState* s, uint32_t i, bool indexed, uint32_t* vertex);
// The edge flag of batch vertex `vertex` (the flags go with the vertices,
// as the clip stage reads them; 1 without an edge-flag array).
int __glSoftEdgeFlag(const SoftRasterState* s, uint32_t vertex);
// Whether a triangle primitive resets the line stipple (GL_LINE polygon mode).
bool __glSoftLineModePolygons(const GlContext* ctx);
