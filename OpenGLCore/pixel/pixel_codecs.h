// The pixel path's own block-codec and one-pass stages: thin stage
// wrappers over the compressed-format and direct span converters, and the
// provider set the transfer driver uses unless another one is installed.
#pragma once
#include "OpenGLCore/pixel/pixel_transfer.h"

// Block rows of the uncompressed side: four rows of the span's width.
void __glStageGatherBlockRows(GlContext*, PixelOpDesc* desc, const void* in, void* out);
void __glStageScatterBlockRows(GlContext*, PixelOpDesc* desc, const void* in, void* out);
// Decoded texel bytes to floats, and floats to the bytes the encoders take.
void __glStageBlockBytesToFloat(GlContext*, PixelOpDesc* desc, const void* in, void* out);
void __glStageFloatToBlockBytes(GlContext*, PixelOpDesc* desc, const void* in, void* out);
// The byte base-format fix and the converter of a direct image path (the
// descriptor's directFix and directConvert).
void __glStageDirectFix(GlContext*, PixelOpDesc* desc, const void* in, void* out);
void __glStageDirectConvert(GlContext*, PixelOpDesc* desc, const void* in, void* out);

// Installs the one-pass converter of an image transfer whose plan allows
// it; false when the pair takes the general lists.
bool __glInstallDirectImagePath(GlContext* ctx, PixelOpDesc* desc, const PixelTransferPlan* plan);

// Block gather, scatter, decoders, encoders, the direct image paths and
// the imaging stages.
extern const PixelStageProviders __glPixelCodecProviders;
