// The clip-code tests: one per GL primitive mode and row of the back end's
// primitive table (rows 12-15: fill, fill indexed, GL_LINE polygon mode,
// GL_LINE indexed). Each walks the prepared batch primitive by primitive,
// rejects, passes or clips each one, and hands the output back through
// __glClipFlush.
#pragma once
#include <cstdint>

#include "OpenGLCore/softrast/clip_stage.h"

using GlClipTest = void (*)(GlBackEndState* be);
constexpr uint32_t kClipTestFirstRow = 12, kClipTestRows = 4, kClipTestModes = 10;
// Row r (12 + 1 when indexed + 2 in GL_LINE polygon mode) at [r - 12],
// column = GL mode.
extern const GlClipTest __glClipTestTable[kClipTestRows][kClipTestModes];

void __glClipTestPoints(GlBackEndState* be);
void __glClipTestPointsIndexed(GlBackEndState* be);
void __glClipTestLines(GlBackEndState* be);
void __glClipTestLinesIndexed(GlBackEndState* be);
void __glClipTestLineLoop(GlBackEndState* be);
void __glClipTestLineLoopIndexed(GlBackEndState* be);
void __glClipTestLineStrip(GlBackEndState* be);
void __glClipTestLineStripIndexed(GlBackEndState* be);
void __glClipTestTriangles(GlBackEndState* be);
void __glClipTestTrianglesIndexed(GlBackEndState* be);
void __glClipTestTrianglesEdges(GlBackEndState* be);
void __glClipTestTrianglesIndexedEdges(GlBackEndState* be);
void __glClipTestTriangleStrip(GlBackEndState* be);
void __glClipTestTriangleStripIndexed(GlBackEndState* be);
void __glClipTestTriangleStripEdges(GlBackEndState* be);
void __glClipTestTriangleStripIndexedEdges(GlBackEndState* be);
void __glClipTestTriangleFan(GlBackEndState* be);
void __glClipTestTriangleFanIndexed(GlBackEndState* be);
void __glClipTestTriangleFanEdges(GlBackEndState* be);
void __glClipTestTriangleFanIndexedEdges(GlBackEndState* be);
void __glClipTestQuads(GlBackEndState* be);
void __glClipTestQuadsIndexed(GlBackEndState* be);
void __glClipTestQuadsEdges(GlBackEndState* be);
void __glClipTestQuadsIndexedEdges(GlBackEndState* be);
void __glClipTestQuadStrip(GlBackEndState* be);
void __glClipTestQuadStripIndexed(GlBackEndState* be);
void __glClipTestQuadStripEdges(GlBackEndState* be);
void __glClipTestQuadStripIndexedEdges(GlBackEndState* be);
void __glClipTestPolygonEdges(GlBackEndState* be);
void __glClipTestPolygonIndexedEdges(GlBackEndState* be);
