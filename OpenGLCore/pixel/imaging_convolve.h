// The convolution stages of a transfer: the builder that picks the filter
// and kernel, the row stages over a ring of row accumulators, the kernels
// (per filter kind, border mode and base format), the post-convolution
// scale and bias, and the run function that streams the rows.
#pragma once
#include "OpenGLCore/pixel/imaging_state.h"
#include "OpenGLCore/pixel/pixel_transfer.h"

// A kernel adds the contribution of one input row (row index `row`,
// outside 0..height-1 for a virtual border row) through filter rows
// first..last to the accumulators (ringBase + k) mod H, for `width`
// output pixels.
using ConvolutionKernel = void (*)(GlContext* ctx, int32_t row, const GlConvolutionFilter* filter, int32_t first,
                                   int32_t last, int32_t width, int32_t height, const float* in, int32_t ringBase,
                                   float** acc);
// The kernel of a filter kind (separable or not), border mode and base
// format; null for a mode or format no filter has.
ConvolutionKernel __glConvolutionKernel(bool separable, GLenum borderMode, GLenum baseFormat);

// Appends the row stage (and the post-convolution scale and bias) when
// the destination's dimensions select a usable filter. False when the
// dimensions select no filter at all (then no post-convolution table
// either).
bool __glAddConvolutionStages(GlContext* ctx, PixelOpDesc* desc, PixelTransferPlan* plan);

// The row stages (`in` the current input row or null for a flush row,
// `out` the finished output row).
void __glConvolve1DRows(GlContext* ctx, PixelOpDesc* desc, const void* in, void* out);
void __glConvolve2DReduceRows(GlContext* ctx, PixelOpDesc* desc, const void* in, void* out);
void __glConvolve2DBorderRows(GlContext* ctx, PixelOpDesc* desc, const void* in, void* out);
void __glPostConvolutionScaleBiasStage(GlContext* ctx, PixelOpDesc* desc, const void* in, void* out);

// Runs one image through the list (0), or records the error and answers
// 1: GL_OUT_OF_MEMORY when the accumulators cannot be allocated,
// GL_INVALID_VALUE for rows wider than a span.
int __glRunConvolutionTransfer(GlContext* ctx, PixelOpDesc* desc);
// The size of the convolution's result: the image's, less what GL_REDUCE
// takes off (zero or negative when the filter is larger than the image).
void __glConvolutionOutputSize(GlContext* ctx, const PixelOpDesc* desc, int32_t* width, int32_t* height);
// Every image of a transfer whose list convolves (rows from client memory,
// or through readSpan from the framebuffer); false after an error.
bool __glRunConvolutionImages(GlContext* ctx, PixelOpDesc* desc);
