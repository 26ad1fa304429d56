// The span converters: unpack stages (raw bytes to floats, format
// expansion to RGBA), pack stages (RGBA floats to the destination's format
// and type), and the transfer-aware format stages with the transfer
// validation and the fast draw path's lookup tables. The driver picks them
// through the selectors below.
#pragma once
#include "OpenGLCore/pixel/pixel_desc.h"

// ---- unpack ----
// The process-wide table of byte / 255 (filled once, before any context).
extern float __glUnsignedByteToFloatTable[256];
void __glInitUnsignedByteTable();

PixelStage __glUnpackSwapStage(int32_t elementSize, bool sampled);  // null for size 1 without sampling
PixelStage __glUnpackSampleStage(int32_t elementSize, bool byteWise);
// Element to float by type; for GL_COLOR_INDEX and GL_STENCIL_INDEX the
// index forms (GL_BITMAP with a sampled form). Sets desc->srcComponents
// for packed types. Null when the type needs no stage (GL_FLOAT).
PixelStage __glUnpackToFloatStage(PixelOpDesc* desc, GLenum format, GLenum type, bool sampled);
PixelStage __glUnpackRawIndexStage();
void __glStageClampSrc(GlContext*, PixelOpDesc*, const void*, void*);
// Format expansion to RGBA without transfer (null: none for this format).
PixelStage __glUnpackFormatStage(GLenum format);
void __glStageClearAlpha(GlContext*, PixelOpDesc*, const void*, void*);

// ---- pack ----
PixelStage __glPackBaseStage(GLenum baseFormat);
PixelStage __glPackFormatStage(GLenum format, bool readPixels);
void __glStageClampDst(GlContext*, PixelOpDesc*, const void*, void*);
void __glStageClampDstSigned(GlContext*, PixelOpDesc*, const void*, void*);
PixelStage __glPackFromFloatStage(PixelOpDesc* desc, GLenum format, GLenum type);
PixelStage __glPackRawIndexStage(GLenum type);
PixelStage __glPackSwapStage(int32_t elementSize);
// Copies one row of `desc->spanWidth` pixels of the destination's layout.
void __glStageRowCopy(GlContext*, PixelOpDesc*, const void*, void*);

// ---- transfer ----
void __glValidatePixelTransfer(GlContext* ctx);
// The transfer-aware format stage of a source format (null: none).
PixelStage __glTransferFormatStage(GLenum format);
void __glTransferColorIndex(GlContext*, PixelOpDesc*, const void*, void*);
void __glTransferStencilIndex(GlContext*, PixelOpDesc*, const void*, void*);
void __glTransferDepth(GlContext*, PixelOpDesc*, const void*, void*);
// The lookup tables of the fast draw path; false when a table could not
// be allocated (the tables stay invalid).
bool __glBuildColorTransferLuts(GlContext* ctx, PixelTransferDerived* d);
bool __glBuildIndexTransferLuts(GlContext* ctx, PixelTransferDerived* d);
// The colour-map lookup of a value (index rounded to even and clamped).
float __glColorMapLookup(const PixelMap& map, float v);
// Round to nearest, ties to even, by the 1.5 x 2^23 addition.
int32_t __glRoundIndex(float v);
