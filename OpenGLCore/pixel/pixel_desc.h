// The pixel-operation descriptor: source and destination (format, type,
// address and store modes), the raster and zoom state of framebuffer
// operations, the computed addressing of both sides, the stage list and
// the span buffers; the size rules of formats and types; the set-ups that
// fill one side.
#pragma once
#include <cstddef>
#include <cstdint>

#include "OpenGLCore/pixel/pixel_state.h"

// A stage converts one span: `spanWidth` pixels from `in` to `out`.
using PixelStage = void (*)(GlContext* ctx, PixelOpDesc* desc, const void* in, void* out);
// A framebuffer reader fills a float span; a writer takes one.
using PixelReadSpan = void (*)(GlContext* ctx, PixelOpDesc* desc, float* out);
using PixelWriteSpan = void (*)(GlContext* ctx, PixelOpDesc* desc, const float* in);

constexpr int32_t kPixelSpanPixels = 8192;      // pixels of four floats per span buffer
constexpr int32_t kPixelBlockSpanPixels = 2048;  // pixels per row when a span carries four block rows
constexpr int32_t kPixelMaxStages = 14;

// The convolution runner's control words (the convolution stages own them).
struct PixelConvolutionControl {
    uintptr_t unused;
    int32_t convRow, convLeadRows, convTailRows, convStageIndex;
    const PixelFilterInfo* convFilter;
    void* convRowBuffers;
    void* convKernel;
};

struct PixelOpDesc {
    GLenum srcFormat;
    GLenum srcType;
    int32_t width;
    int32_t height;
    int32_t depth;
    const uint8_t* srcAddress;
    float x;
    float y;
    int32_t rowStep;
    uint32_t srcSwapBytes, srcLsbFirst;
    int32_t srcSkipPixels, srcSkipRows, srcSkipImages;
    int32_t srcRowLength;
    int32_t srcImageHeight;
    int32_t srcAlignment;
    GLenum dstFormat, dstType;
    uint8_t* dstAddress;
    GLenum baseFormat;
    float rasterX;
    float rasterY;
    float zoomX, zoomY;
    uint32_t dstSwapBytes, dstLsbFirst;
    int32_t dstSkipPixels, dstSkipRows, dstSkipImages;
    int32_t dstRowLength;
    int32_t dstImageHeight;
    int32_t dstAlignment;
    int32_t dstDimensions;
    uint8_t srcClampable;
    uint8_t dstClampable;
    uint8_t dstClearAlpha;
    uint8_t rawIndices;
    uint8_t applyTransfer;
    const uint8_t* srcCursor;
    int64_t srcRowStride;
    int64_t srcPixelStride;
    int64_t srcImageStride;
    int32_t srcComponents;
    int32_t srcComponentSize;
    uint8_t srcPlain;
    int32_t srcBitOffset;
    uint8_t* dstCursor;
    int64_t dstRowStride;
    int64_t dstPixelStride;
    int64_t dstImageStride;
    int32_t dstComponents;
    int32_t dstComponentSize;
    uint8_t dstPlain;
    int32_t dstBitOffset;
    int32_t srcBlockRows;
    int32_t dstBlockRows;
    int32_t spanWidth;
    int32_t clipColumn0, clipRow0, clipColumnEnd, clipColumns, clipRows;
    int32_t overlapCopy;
    int32_t overlapRows[2];
    int32_t rowDir;
    int32_t colDir;
    float zoomXMagnitude;
    int32_t rasterZ;
    float overlapStartY[2];
    int32_t overlapSkipRows[2];
    int32_t overlapSourceY[2];
    int32_t stageCount;
    PixelReadSpan readSpan;
    PixelStage stages[kPixelMaxStages];
    PixelWriteSpan writeSpan;
    PixelConvolutionControl conv;
    const uint8_t* srcBuffer;
    GLenum srcBufferFormat, srcBufferType;
    uint8_t* dstBuffer;
    GLenum dstBufferFormat, dstBufferType;
    // ---- end of the header ----
    // Chunk of the current row the stages see (the runners split rows wider
    // than a span): first pixel of the chunk within the row.
    int32_t chunkStart;
    // Destination of the row being drawn: window rows [drawRow0, drawRow1)
    // and the window column of the chunk's first pixel.
    int32_t drawRow0, drawRow1;
    float drawColumn;
    // Bytes from each side's base address to the end of its last pixel
    // (set by the addressing; callers bound their buffers with them).
    int64_t srcExtent, dstExtent;
    // An overlapping copy's source rows, read before any row is written
    // (null otherwise), and the source y of its first row.
    const float* stagedRows;
    float stagedY0;
    alignas(16) float spans[3][kPixelSpanPixels * 4];
    uint16_t zoomRuns[kPixelSpanPixels];
};
constexpr size_t kPixelOpDescHeaderBytes = offsetof(PixelOpDesc, chunkStart);

// Size rules.
int32_t __glPixelElementCount(GLenum format, GLenum type);
int32_t __glSpanComponentCount(GLenum format, GLenum type);
int32_t __glElementSize(GLenum type);

// A descriptor from the context's allocator (about 400 KB: never on a
// thread's stack); null when out of memory.
PixelOpDesc* __glAllocPixelOpDesc(GlContext* ctx);
void __glFreePixelOpDesc(GlContext* ctx, PixelOpDesc* desc);
// Clears the header and sets its defaults (zoom 1, clampable, transfer on,
// one block row).
void __glResetPixelOpDesc(PixelOpDesc* desc);

void __glSetSourceStoreModes(GlContext* ctx, PixelOpDesc* desc);
void __glSetDestStoreModes(GlContext* ctx, PixelOpDesc* desc);
// Fill the cursor, strides, components and bit offset of one side; false
// (after recording GL_INVALID_VALUE) when an offset does not fit the
// address space.
bool __glSetupSourceAddressing(GlContext* ctx, PixelOpDesc* desc);
bool __glSetupDestAddressing(GlContext* ctx, PixelOpDesc* desc);

// A framebuffer rectangle read as floats.
void __glInitReadBufferSource(GlContext* ctx, PixelOpDesc* desc, GLint x, GLint y, GLsizei width, GLsizei height,
                              GLenum format);
// Clips the read rectangle against the read buffer; false when nothing is left.
bool __glClipReadRect(GlContext* ctx, PixelOpDesc* desc);

// The set-ups of the imaging and texture paths (false: an offset overflowed).
bool __glInitImageSource(GlContext* ctx, PixelOpDesc* desc, GLsizei width, GLsizei height, GLsizei depth,
                         GLenum format, GLenum type, const void* address);
bool __glInitPackedImageSource(GlContext* ctx, PixelOpDesc* desc, GLsizei width, GLsizei height, GLsizei depth,
                               GLenum format, GLenum type, const void* address);
bool __glInitImageDest(GlContext* ctx, PixelOpDesc* desc, GLenum format, GLenum type, void* address);
bool __glInitPackedImageDest(GlContext* ctx, PixelOpDesc* desc, GLenum format, GLenum type, void* address);
bool __glInitPackedImageDestAt(GlContext* ctx, PixelOpDesc* desc, GLint skipPixels, GLint skipRows, GLenum format,
                               GLenum type, void* address);
