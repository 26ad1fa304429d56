// The imaging stages of a transfer: the three colour-table lookups, the
// post-colour-matrix scale and bias, histogram and minmax (with their
// sinks), and the provider that appends them in the GL order around the
// convolution stages (imaging_convolve.h).
#pragma once
#include "OpenGLCore/pixel/imaging_state.h"
#include "OpenGLCore/pixel/pixel_transfer.h"

// Appends a stage; on a full list the count is pushed past the limit, so
// the transfer driver refuses the plan.
void __glImagingAddStage(PixelOpDesc* desc, PixelStage stage);

void __glAddColorTableStage(GlContext* ctx, PixelOpDesc* desc, PixelTransferPlan* plan);
// The post-convolution table's stage (when its table is in force).
void __glAddPostConvolutionTableStage(GlContext* ctx, PixelOpDesc* desc, PixelTransferPlan* plan);
void __glAddPostColorMatrixStages(GlContext* ctx, PixelOpDesc* desc, PixelTransferPlan* plan);
// True when a sink stage ends the list.
bool __glAddHistogramMinmaxStages(GlContext* ctx, PixelOpDesc* desc, PixelTransferPlan* plan);

// The provider of PixelStageProviders::imagingStages.
bool __glImagingStages(GlContext* ctx, PixelOpDesc* desc, PixelTransferPlan* plan);

// The lookup of one table over a span of RGBA floats (components are
// clamped to [0, 1] before they become indices).
void __glColorTableLookup(GlContext* ctx, const GlColorTable* table, const PixelOpDesc* desc, const float* in,
                          float* out);
// A histogram bin limited to 0..last.
inline int32_t __glHistogramBin(int32_t bin, int32_t last) { return bin < 0 ? 0 : (bin < last ? bin : last); }
// The index of a component value in a table or histogram of `width`
// entries: clamped to [0, 1] first (NaN as 0), then scaled, plus 0.5,
// truncated.
inline int32_t __glImagingIndex(float c, int32_t width) {
    if (!(c > 0.0f)) return 0;  // negative and NaN
    if (c > 1.0f) c = 1.0f;
    return __glHistogramBin(static_cast<int32_t>(c * static_cast<float>(width - 1) + 0.5f), width - 1);
}
