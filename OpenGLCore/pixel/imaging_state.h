// The imaging subset's records: the six colour tables, the three
// convolution filters, the histogram (with its proxy) and the minmax
// record of a context, reached through GlPixelState::imagingRecords; the
// argument checks and format rules they share; their entries.
#pragma once
#include <cstdint>

#include "OpenGLCore/pixel/pixel_state.h"

// No colour table or histogram storage exceeds this many bytes.
constexpr int32_t kImagingTableByteLimit = 131072;
// The implementation limit of every convolution width and height.
constexpr int32_t kMaxConvolutionSize = 65535;

struct GlColorTable {
    GLenum target;
    GLenum internalFormat;
    float* storage;
    int32_t width;
    GLenum storageType;
    GLenum format;
    GLenum baseFormat;
    int32_t redSize, greenSize, blueSize, alphaSize, luminanceSize, intensitySize;
    float scale[4];
    float bias[4];
};

struct GlConvolutionFilter {
    GLenum target;
    int32_t width;
    int32_t height;
    GLenum format;
    GLenum internalFormat;
    GLenum baseFormat;
    GLenum type;
    float* storage;
    float scale[4];
    float bias[4];
    GLenum borderMode;
    float borderColor[4];
};

struct GlHistogram {
    uint32_t* storage;
    int32_t byteSize;
    int32_t width;
    GLenum format;
    GLenum internalFormat;
    GLenum baseFormat;
    GLenum type;
    int32_t redSize, greenSize, blueSize, alphaSize, luminanceSize;
    uint32_t sink;  // 0 or 1 in the low byte
};

struct GlMinmax {
    float values[8];  // the k minima, then the k maxima
    GLenum format;
    GLenum internalFormat;
    GLenum baseFormat;
    GLenum type;
    uint32_t sink;
};

// Indices of the records.
enum ImagingTableIndex : int { kTableColor, kTablePostConvolution, kTablePostColorMatrix, kImagingTableCount = 6 };
enum ImagingFilterIndex : int { kFilter1D, kFilter2D, kFilterSeparable, kImagingFilterCount };

struct GlImagingState {
    GlColorTable tables[kImagingTableCount];  // the three tables, then their proxies
    GlConvolutionFilter filters[kImagingFilterCount];
    GlHistogram histogram;
    GlHistogram proxyHistogram;
    GlMinmax minmax;
};

// Bits of the software device's pixel change word the imaging calls set.
constexpr uint32_t kSoftColorTableChanged[3] = {0x20, 0x40, 0x80};
constexpr uint32_t kSoftFilterChanged[3] = {0x100, 0x200, 0x400};
constexpr uint32_t kSoftHistogramChanged = 0x800, kSoftMinmaxChanged = 0x1000;

inline GlImagingState& Imaging(GlContext* ctx) { return *PixState(ctx).imagingRecords; }

// Context life (from the pixel state's init and free): false when out of
// memory.
bool __glInitImagingState(GlContext* ctx);
void __glFreeImagingState(GlContext* ctx);
// Fills the pixel state's PixelImagingInputs from the enables and the
// records, before each transfer's validation.
void __glFillImagingInputs(GlContext* ctx);

// Format rules: the base format of an internal format (0 for an unknown
// one), the components a base format stores (0 for none).
GLenum __glImagingBaseFormat(GLenum internalFormat);
int32_t __glImagingComponents(GLenum baseFormat);
// The six base formats of tables and filters as indices (-1 for another
// value), and for each the stored component that feeds each of R, G, B, A
// (-1: the component is not looked up or convolved, it passes through).
enum ImagingFormatIndex : int { kImgA, kImgL, kImgLA, kImgI, kImgRGB, kImgRGBA, kImagingFormatCount };
int __glImagingFormatIndex(GLenum baseFormat);
constexpr int8_t kImagingComponentOf[kImagingFormatCount][4] = {
    {-1, -1, -1, 0}, {0, 0, 0, -1}, {0, 0, 0, 1}, {0, 0, 0, 0}, {0, 1, 2, -1}, {0, 1, 2, 3}};
constexpr int32_t kImagingFormatComponents[kImagingFormatCount] = {1, 1, 2, 1, 3, 4};
// The client formats and the plain client types of the imaging calls.
bool __glImagingClientFormat(GLenum format);
bool __glImagingPlainType(GLenum type);
// The client format and type check of the filter and statistics calls
// (plain types, and packed types with formats of their component count):
// 0 or the GL error.
GLenum __glImagingFormatTypeError(GLenum format, GLenum type);
// Records a check's error (0: none); true when there was none.
bool __glImagingCheck(GLenum error);
// An entry point as a slot value.
template <class F>
GlEntry ImagingEntry(F f) {
    return reinterpret_cast<GlEntry>(f);
}
// Marks a change for the software device (with the summary pixel bit).
void __glImagingMarkChanged(GlContext* ctx, uint32_t softBit);
// The context's descriptor cleared and preset for an imaging transfer.
PixelOpDesc* __glImagingDesc(GlContext* ctx);

// Entry preambles: the current context or null after GL_INVALID_OPERATION
// inside glBegin/glEnd; the full one then draws pending vertex work.
GlContext* __glImagingCheckContext();
GlContext* __glImagingFullContext();

// The record lookups.
GlColorTable* __glLookupColorTable(GlContext* ctx, GLenum target, bool* isProxy);
GlConvolutionFilter* __glLookupConvolutionFilter(GlContext* ctx, GLenum target);
GlHistogram* __glLookupHistogram(GlContext* ctx, GLenum target, bool* isProxy);
GlMinmax* __glLookupMinmax(GlContext* ctx, GLenum target);

// The argument checks (0 or the GL error code).
GLenum __glCheckColorTableArgs(GlContext* ctx, GLenum target, GLenum internalFormat, GLsizei width, GLenum format,
                               GLenum type);
GLenum __glCheckColorSubTableArgs(GlContext* ctx, GLenum target, GLsizei start, GLsizei count, GLenum format,
                                  GLenum type);
GLenum __glCheckConvolutionArgs(GlContext* ctx, GLenum target, GLsizei width, GLsizei height, GLenum internalFormat,
                                GLenum format, GLenum type);
GLenum __glCheckHistogramArgs(GlContext* ctx, GLenum target, GLsizei width, GLenum internalFormat);
GLenum __glCheckMinmaxArgs(GlContext* ctx, GLenum target, GLenum internalFormat);

// The entries of each half, written into the execute table.
void __glImagingFillEntries(GlEntry* slots, int table);
void __glColorTableFillEntries(GlEntry* slots);
void __glFilterFillEntries(GlEntry* slots);
void __glStatisticsFillEntries(GlEntry* slots);
