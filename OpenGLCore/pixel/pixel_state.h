// The per-context pixel state: pack and unpack store modes, transfer
// scales, biases, zoom and index shift/offset, the ten pixel maps, the
// colour scale tables of the span writers, the derived transfer state and
// the lookup tables of the fast draw path. One block per context, reached
// through GlContext::pixel.
#pragma once
#include <cstdint>

#include "OpenGLCore/core/gl_context.h"
#include "OpenGLCore/pixel/pixel_gl.h"

struct PixelOpDesc;
struct GlPixelDevice;

struct PixelStoreModes {
    int32_t alignment;
    int32_t swapBytes;
    int32_t lsbFirst;
    int32_t rowLength;
    int32_t skipRows;
    int32_t skipPixels;
    int32_t skipImages;
    int32_t imageHeight;
};
static_assert(sizeof(PixelStoreModes) == 32);

struct PixelTransferState {
    float redScale, greenScale, blueScale, alphaScale, depthScale;
    float redBias, greenBias, blueBias, alphaBias, depthBias;
    float zoomX, zoomY;
    int32_t indexShift;
    int32_t indexOffset;
    float postConvolutionScale[4];
    float postConvolutionBias[4];
    float postColorMatrixScale[4];
    float postColorMatrixBias[4];
};

// One pixel map: `size` 4-byte entries (integers for I_TO_I and S_TO_S,
// floats in [0, 1] for the others).
struct PixelMap {
    int32_t size;
    uint32_t reserved;  // never read
    void* data;
};
constexpr int kPixelMapCount = 10;
enum PixelMapIndex : int { kMapItoI, kMapStoS, kMapItoR, kMapItoG, kMapItoB, kMapItoA, kMapRtoR, kMapGtoG, kMapBtoB, kMapAtoA };
// Largest map accepted (entries): the implementation's GL_MAX_PIXEL_MAP_TABLE.
constexpr int32_t kPixelMapMaxSize = 65536;

// What the imaging subset reports to the transfer validation: its enables
// and the sizes of its records (all zero until the imaging tables exist).
struct PixelFilterInfo {
    int32_t width, height;
    GLenum borderMode;
};
struct PixelImagingInputs {
    uint8_t colorTable, postConvolutionColorTable, postColorMatrixColorTable;
    uint8_t convolution1D, convolution2D, separable2D, histogram, minmax;
    int32_t colorTableWidth[3];  // GL_COLOR_TABLE, post-convolution, post-colour-matrix
    int32_t histogramWidth;
    PixelFilterInfo filters[3];  // 1D, 2D, separable
};

// Bits of PixelTransferDerived::imagingOps.
constexpr uint32_t kImagingColorTable = 0x40, kImagingConvolution = 0x80, kImagingPostConvScaleBias = 0x100,
                   kImagingPostConvTable = 0x200, kImagingPostMatrixScaleBias = 0x800,
                   kImagingPostMatrixTable = 0x1000, kImagingHistogram = 0x2000, kImagingMinmax = 0x4000;
constexpr uint32_t kImagingInForceMask = 0x7fc0;

// The condensed transfer and imaging state, rebuilt before every transfer
// that applies the transfer modes.
struct PixelTransferDerived {
    const PixelFilterInfo* filter1D;
    int32_t filter1DWidthDelta;
    const PixelFilterInfo* filter2D;
    int32_t filter2DWidthDelta;
    int32_t filter2DHeightDelta;
    uint32_t imagingOps;
    int32_t colorTransferActive;
    int32_t depthTransferActive;
    int32_t indexTransferActive;
    float transferredDefaultColor[4];
    const float* fastLut[4];
    uint8_t colorLutValid;
    float* colorLut[4];
    uint8_t indexLutValid;
    float* indexLut[4];
};

// Bits of the software device's pixel change word.
constexpr uint32_t kSoftPixelStoreChanged = 0x4, kSoftPixelTransferChanged = 0x8, kSoftPixelZoomChanged = 0x10;
// The summary dirty word's pixel bit.
constexpr uint32_t kDirtyPixelState = 0x100;

// Hook slots the setters notify (each takes the context; the map hook also
// the GL type of the values given).
constexpr uint32_t kHookPixelStoreChanged = 34;
constexpr uint32_t kHookPixelTransferChanged = 35;
constexpr uint32_t kHookPixelMapChanged = 36;
constexpr uint32_t kHookPixelZoomChanged = 37;

struct GlPixelState {
    PixelStoreModes pack;
    PixelStoreModes unpack;
    PixelTransferState transfer;
    uint8_t mapColor;
    uint8_t mapStencil;
    uint8_t abgrEnabled;             // GL_EXT_abgr (enabled with the context)
    uint8_t scaleTablesNeedRebuild;  // set when the drawable's channels change; cleared by each build
    PixelMap maps[kPixelMapCount];
    float* scaleTables[5];  // red, green, blue, alpha, index: 256 floats each
    PixelTransferDerived derived;
    PixelImagingInputs imaging;
    uint32_t softPixelDirty;  // the software device's pixel change word
    PixelOpDesc* desc;        // the context's own descriptor (draw, read, copy)
    // The framebuffer the readers and writers work on (the software
    // device's; null until a device attaches one).
    const GlPixelDevice* device;
    struct GlEvalState* eval;  // evaluator maps and grids (eval_state.h)
    struct GlImagingState* imagingRecords;  // colour tables, filters, histogram, minmax (imaging_state.h)
};

inline GlPixelState& PixState(GlContext* ctx) { return *ctx->pixel; }

// Context life (the module members init_pixel_state / free_pixel_state).
int __glInitPixelState(GlContext* ctx);
struct GlQueryValues;
// The pixel store, transfer and zoom queries and the map sizes; 0 for
// another name.
int __glPixelQueryState(GlContext* ctx, GLenum name, GlQueryValues* out);
// The attribute stacks' regions of the pixel state: 2 the transfer modes
// with the map flags (GL_PIXEL_MODE_BIT), 3 the pack and unpack store
// modes (GL_CLIENT_PIXEL_STORE_BIT); and the marks after one is restored.
void* __glPixelAttribRegion(GlContext* ctx, uint32_t which, size_t* bytes);
void __glPixelRegionRestored(GlContext* ctx, uint32_t which);
// The 32x32 polygon stipple (rows of four bytes, first pixel in the high
// bit) read from client memory under the unpack modes, or written to it
// under the pack modes.
void __glPixelUnpackStipple(GlContext* ctx, const uint8_t* mask, uint8_t* out128);
void __glPixelPackStipple(GlContext* ctx, const uint8_t* stipple128, uint8_t* out);
void __glFreePixelState(GlContext* ctx);
// The five colour scale tables: allocated on first use and filled from
// the drawable configuration's channel masks; false when out of memory.
bool __glInitColorScaleTables(GlContext* ctx);
// Refills them from the draw buffer (when a device describes one).
void __glBuildColorScaleTables(GlContext* ctx);

// Format/type checks shared by the pixel and texture image calls; each
// records the error and answers false.
bool __glCheckPixelFormatType(GlContext* ctx, GLenum format, GLenum type);
bool __glCheckDrawPixelsArgs(GlContext* ctx, GLsizei width, GLsizei height, GLenum format, GLenum type);
bool __glCheckReadPixelsArgs(GlContext* ctx, GLsizei width, GLsizei height, GLenum format, GLenum type);

// The entries of this module, written into the execute table.
void __glPixelFillEntries(GlEntry* slots, int table);

// Entry points by their GL signatures.
GLAPIENTRY void __glim_PixelStorei(GLenum pname, GLint param);
GLAPIENTRY void __glim_PixelStoref(GLenum pname, GLfloat param);
GLAPIENTRY void __glim_PixelTransferf(GLenum pname, GLfloat param);
GLAPIENTRY void __glim_PixelTransferi(GLenum pname, GLint param);
GLAPIENTRY void __glim_PixelZoom(GLfloat xfactor, GLfloat yfactor);
GLAPIENTRY void __glim_PixelMapfv(GLenum map, GLsizei mapsize, const GLfloat* values);
GLAPIENTRY void __glim_PixelMapuiv(GLenum map, GLsizei mapsize, const GLuint* values);
GLAPIENTRY void __glim_PixelMapusv(GLenum map, GLsizei mapsize, const GLushort* values);
GLAPIENTRY void __glim_GetPixelMapfv(GLenum map, GLfloat* values);
GLAPIENTRY void __glim_GetPixelMapuiv(GLenum map, GLuint* values);
GLAPIENTRY void __glim_GetPixelMapusv(GLenum map, GLushort* values);
