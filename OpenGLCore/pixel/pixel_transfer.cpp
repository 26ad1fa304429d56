// The transfer driver: the plan of one pixel operation, the general stage
// lists of both sides, the framebuffer readers and writers over the
// software device, the zoom runs, and the run functions of drawing,
// reading, copying, copying to a texture and image transfers.
#include "OpenGLCore/pixel/pixel_transfer.h"

#include <cmath>
#include <cstring>

#include "OpenGLCore/pixel/compressed_spans.h"
#include "OpenGLCore/pixel/imaging_convolve.h"
#include "OpenGLCore/pixel/pixel_codecs.h"
#include "OpenGLCore/pixel/pixel_convert.h"
#include "OpenGLCore/pixel/pixel_device.h"

namespace {

const PixelStageProviders* g_providers = &__glPixelCodecProviders;

bool IsColorFormat(GLenum f) {
    return (f >= GL_RED && f <= GL_LUMINANCE_ALPHA) || f == GL_ABGR_EXT || f == GL_INTENSITY || f == GL_BGR ||
           f == GL_BGRA || PixIsS3tcFormat(f);
}
// The S3TC formats expand like RGB (DXT1 without alpha) or RGBA.
GLenum ExpansionFormat(GLenum f) {
    if (!PixIsS3tcFormat(f)) return f;
    return f == GL_COMPRESSED_RGB_S3TC_DXT1_EXT ? GL_RGB : GL_RGBA;
}
bool IsUnsignedType(GLenum t) {
    return t == GL_UNSIGNED_BYTE || t == GL_UNSIGNED_SHORT || t == GL_UNSIGNED_INT || t == GL_BITMAP ||
           PixIsBlockType(t);
}
int BlockIndex(GLenum t) { return static_cast<int>((t >> 16) - 2); }

// Pixels of one side's span row: a row, or the part of it one chunk of the
// runner takes when a span carries four block rows.
int32_t BlockSpanRow(const PixelOpDesc* d) {
    return d->width < kPixelBlockSpanPixels ? d->width : kPixelBlockSpanPixels;
}
// Whether four rows must be gathered into (or scattered from) the span:
// unless the four rows of each chunk already lie one after another in
// memory (no row length beyond the width, no alignment padding, no chunks).
bool BlockRowsApart(const PixelOpDesc* d, int32_t rowLength, int64_t rowStride, int64_t pixelStride) {
    return d->width < rowLength || d->width > kPixelBlockSpanPixels || rowStride != d->width * pixelStride;
}
bool GatherRows(const PixelOpDesc* d) {
    return d->srcBlockRows == 4 && BlockRowsApart(d, d->srcRowLength, d->srcRowStride, d->srcPixelStride);
}
bool ScatterRows(const PixelOpDesc* d) {
    return d->dstBlockRows == 4 && BlockRowsApart(d, d->dstRowLength, d->dstRowStride, d->dstPixelStride);
}

// A type that carries its own component count only goes with a format of
// that many components (what the format/type checks of the entry points
// enforce for client images; internal callers are held to it here).
bool PairOk(GLenum format, GLenum type) {
    if (PixIsS3tcFormat(format) || PixIsBlockType(type)) return PixIsS3tcFormat(format) && PixIsBlockType(type);
    const int32_t components = __glSpanComponentCount(format, type);
    const int32_t elements = __glPixelElementCount(format, GL_UNSIGNED_BYTE);
    if (type == GL_BITMAP) return format == GL_COLOR_INDEX || format == GL_STENCIL_INDEX;
    if (type == kPixTypeDepthStencilWord) return format == GL_DEPTH_COMPONENT;
    if (__glPixelElementCount(format, type) == 1 && elements > 1) return components == elements;  // packed or block
    if (__glPixelElementCount(format, type) == 1 && components != 1) return false;  // packed into one component
    return true;
}

struct StageList {
    PixelOpDesc* d;
    bool overflow = false;
    void Add(PixelStage s) {
        if (!s) return;
        if (d->stageCount >= kPixelMaxStages) {
            overflow = true;
            return;
        }
        d->stages[d->stageCount++] = s;
    }
};

// ---- framebuffer readers and writers ----
const GlPixelDevice* Device(GlContext* ctx) { return PixState(ctx).device; }

GLenum FramebufferClass(GlContext* ctx, GLenum format) {
    if (format == GL_STENCIL_INDEX || format == GL_DEPTH_COMPONENT) return format;
    return ctx->config.pixel_type == 1 ? GL_COLOR_INDEX : GL_RGBA;
}
int32_t FloatsPerPixel(GLenum cls) { return cls == GL_RGBA ? 4 : 1; }

void WriteFramebuffer(GlContext* ctx, PixelOpDesc* d, const float* in);

// Clamps a window coordinate to a range where the integer is defined.
int64_t Window(long double v) {
    if (!(v == v)) return 0;
    if (v > 1e15L) return static_cast<int64_t>(1e15);
    if (v < -1e15L) return static_cast<int64_t>(-1e15);
    return static_cast<int64_t>(std::floor(v));
}

// Where a zoomed pixel's edge at window coordinate v falls among the
// pixels: a pixel from a to b covers the pixels whose centres it contains,
// those from CentreEdge(a) up to CentreEdge(b). Its extent is half-open
// towards the direction of the walk: [a, b) when the zoom steps forwards,
// (b, a] when it steps backwards (as a positive GL zoom does in a buffer
// stored from the top).
int64_t CentreEdge(long double v, bool backwards) { return backwards ? Window(v + 0.5L) : -Window(0.5L - v); }

// A window coordinate as a 32-bit integer (pixels beyond lie outside
// every buffer either way).
int32_t Coord(long double v) {
    const int64_t w = Window(v);
    return static_cast<int32_t>(w < -INT32_MAX ? -INT32_MAX : (w > INT32_MAX ? INT32_MAX : w));
}

// One source row of `count` pixels at column x: from the device, or from
// the staged rows of an overlapping copy.
void ReadRow(GlContext* ctx, const PixelOpDesc* d, GLenum cls, int64_t x, float y, int32_t count, float* out) {
    const int32_t per = FloatsPerPixel(cls);
    if (d->stagedRows) {
        const int64_t row = static_cast<int64_t>((y - d->stagedY0) * static_cast<float>(d->rowStep));
        for (int32_t i = 0; i < count; ++i) {
            const int64_t col = x + i - Window(d->x);
            const bool inside = row >= 0 && row < d->height && col >= 0 && col < d->width;
            for (int32_t c = 0; c < per; ++c)
                out[static_cast<int64_t>(i) * per + c] =
                    inside ? d->stagedRows[(row * d->width + col) * per + c] : 0.0f;
        }
        return;
    }
    if (const GlPixelDevice* dev = Device(ctx)) {
        dev->read_span(ctx, GlPixelBuffer::Read, cls, Coord(x), Coord(y), count, out);
    } else {
        std::memset(out, 0, static_cast<size_t>(count) * per * sizeof(float));
    }
}

// Reads row `y` from column `x` (plus the chunk's start); with four block
// rows per span, the four rows one after another.
void ReadFramebuffer(GlContext* ctx, PixelOpDesc* d, float* out) {
    const GLenum cls = FramebufferClass(ctx, d->srcFormat);
    const int64_t x = Window(d->x) + d->chunkStart;
    if (d->srcBlockRows == 4) {
        const int32_t w = d->spanWidth / 4;
        for (int r = 0; r < 4; ++r)
            ReadRow(ctx, d, cls, x, d->y + static_cast<float>(r * d->rowStep), w,
                    out + static_cast<int64_t>(r) * w * FloatsPerPixel(cls));
        return;
    }
    const GlPixelDevice* dev = d->stagedRows ? nullptr : Device(ctx);
    if (d->writeSpan == &WriteFramebuffer && d->zoomX > -1.0f && d->zoomX < 1.0f && (dev || d->stagedRows)) {
        // A copy under |zoom x| < 1: one source pixel per destination pixel,
        // the next one its run further on.
        int64_t at = x;
        const int32_t per = FloatsPerPixel(cls);
        for (int32_t i = 0; i < d->spanWidth; ++i) {
            ReadRow(ctx, d, cls, at, d->y, 1, out + static_cast<int64_t>(i) * per);
            at += d->zoomRuns[i] ? d->zoomRuns[i] : 1;
        }
    } else {
        ReadRow(ctx, d, cls, x, d->y, d->spanWidth, out);
    }
}


// Writes the span to the window rows [drawRow0, drawRow1). Pixel i covers
// zoomRuns[i] columns when |zoom x| >= 1, else one; the columns start at
// drawColumn and run in the zoom's direction. Only the part inside the draw
// buffer is written, a span's worth of columns at a time.
void WriteFramebuffer(GlContext* ctx, PixelOpDesc* d, const float* in) {
    const GlPixelDevice* dev = Device(ctx);
    if (!dev) return;
    GlPixelBufferDesc b{};
    if (!dev->describe(ctx, GlPixelBuffer::Draw, &b)) return;
    const GLenum cls = FramebufferClass(ctx, d->dstFormat);
    const int32_t per = FloatsPerPixel(cls);
    const int64_t row0 = d->drawRow0 < 0 ? 0 : d->drawRow0;
    const int64_t row1 = d->drawRow1 > b.height ? b.height : d->drawRow1;
    if (row0 >= row1 || d->spanWidth <= 0) return;
    const bool big = !(d->zoomX > -1.0f && d->zoomX < 1.0f);
    auto cover = [&](int32_t i) -> int64_t { return big ? d->zoomRuns[i] : 1; };
    int64_t total = 0;
    for (int32_t i = 0; i < d->spanWidth; ++i) total += cover(i);
    const int64_t start = Window(d->drawColumn);
    const int64_t left = d->colDir > 0 ? start : start - total + 1;  // leftmost covered column
    const int64_t lo = left < 0 ? 0 : left;
    const int64_t hi = left + total > b.width ? b.width : left + total;
    float* line = d->spans[2];
    for (int64_t base = lo; base < hi; base += kPixelSpanPixels) {
        const int64_t end = base + kPixelSpanPixels < hi ? base + kPixelSpanPixels : hi;
        int64_t c = d->colDir > 0 ? left : left + total;  // first column of pixel 0 (or one past its last)
        for (int32_t i = 0; i < d->spanWidth; ++i) {
            const int64_t n = cover(i);
            const int64_t c0 = d->colDir > 0 ? c : c - n;
            const int64_t c1 = c0 + n;
            c = d->colDir > 0 ? c1 : c0;
            for (int64_t k = c0 < base ? base : c0; k < c1 && k < end; ++k)
                std::memcpy(line + (k - base) * per, in + static_cast<int64_t>(i) * per,
                            static_cast<size_t>(per) * sizeof(float));
        }
        for (int64_t r = row0; r < row1; ++r)
            dev->write_span(ctx, cls, static_cast<int32_t>(base), static_cast<int32_t>(r),
                            static_cast<int32_t>(end - base), line);
    }
}
void WriteNothing(GlContext*, PixelOpDesc*, const float*) {}

// ---- stage lists ----

void SourceStages(GlContext* ctx, PixelOpDesc* d, const PixelTransferPlan& p, StageList& l, const PixelStageProviders& pv) {
    const bool block = PixIsBlockType(d->srcType);
    if (GatherRows(d)) l.Add(pv.blockGather);
    if (block) {
        l.Add(pv.blockDecode[BlockIndex(d->srcType)]);
        d->srcComponents = d->srcType == kPixTypeDxt1Rgb ? 3 : 4;
        l.Add(&__glStageBlockBytesToFloat);
    } else {
        const bool sampledBitmap = d->srcType == GL_BITMAP && !p.zoomBig;
        if (p.srcSwap)
            l.Add(__glUnpackSwapStage(d->srcComponentSize, p.zoomShrink));
        else if (p.zoomShrink)
            l.Add(__glUnpackSampleStage(d->srcComponentSize, false));
        if (p.srcToFloat) {
            PixelStage s = __glUnpackToFloatStage(d, d->srcFormat, d->srcType, sampledBitmap);
            if (!s) l.overflow = true;  // a type this format cannot be read as
            l.Add(s);
        } else if (d->rawIndices)
            l.Add(__glUnpackRawIndexStage());
    }
    if (p.srcClamp) l.Add(&__glStageClampSrc);
    (void)ctx;
}

// The source side's format stage; answers the floats per pixel after it.
int32_t SourceFormatStage(PixelOpDesc* d, const PixelTransferPlan& p, StageList& l, int32_t floats) {
    const GLenum f = ExpansionFormat(d->srcFormat);
    if (!p.srcFormatStage) return floats;
    if (f == GL_COLOR_INDEX) {
        l.Add(&__glTransferColorIndex);
        return d->dstFormat == GL_COLOR_INDEX ? 1 : 4;
    }
    if (f == GL_STENCIL_INDEX || f == GL_DEPTH_COMPONENT) {
        if (p.transfer) l.Add(__glTransferFormatStage(f));
        return 1;
    }
    if (f == GL_INTENSITY || !p.transfer) {
        l.Add(__glUnpackFormatStage(f));
    } else {
        l.Add(__glTransferFormatStage(f));
    }
    const bool noAlpha = f == GL_RED || f == GL_GREEN || f == GL_BLUE || f == GL_RGB || f == GL_BGR ||
                         f == GL_LUMINANCE || f == GL_INTENSITY || d->srcType == kPixTypeDxt1Rgb;
    if (d->dstClearAlpha && noAlpha) l.Add(&__glStageClearAlpha);
    return 4;
}

// The destination side's stages; answers the floats per pixel they take.
int32_t DestStages(PixelOpDesc* d, const PixelTransferPlan& p, StageList& l, const PixelStageProviders& pv,
                   bool* ok) {
    int32_t floats = d->dstComponents;
    const GLenum f = d->dstFormat;
    if (p.baseMask) l.Add(__glPackBaseStage(d->baseFormat));
    const bool reduces = p.dstFormatStage && IsColorFormat(f);
    if (reduces) l.Add(__glPackFormatStage(f, p.operation == kPixOpRead));
    if (p.dstClamp) l.Add(d->dstType == GL_FLOAT ? &__glStageClampDst : &__glStageClampDstSigned);
    if (PixIsBlockType(d->dstType)) {
        d->dstComponents = 4;
        floats = 4;
        l.Add(&__glStageFloatToBlockBytes);
    } else if (p.dstFromFloat) {
        PixelStage s = __glPackFromFloatStage(d, f, d->dstType);
        if (!s) *ok = false;
        l.Add(s);
        floats = d->dstComponents;
    } else if (d->rawIndices) {
        l.Add(__glPackRawIndexStage(d->dstType));
    }
    if (p.dstSwap) l.Add(__glPackSwapStage(d->dstComponentSize));
    if (PixIsBlockType(d->dstType)) {
        PixelStage enc = pv.blockEncode[BlockIndex(d->dstType)];
        if (!enc) *ok = false;
        l.Add(enc);
    }
    if (ScatterRows(d)) {
        if (!pv.blockScatter) *ok = false;
        l.Add(pv.blockScatter);
    }
    if (reduces) return 4;
    if (p.baseMask) return 4;
    return floats;
}

// The direct image path of an identical layout: no stage at all.
bool DirectImage(GlContext* ctx, PixelOpDesc* d, const PixelTransferPlan& p) {
    // The byte converters read and write memory order as it stands: a side
    // whose elements are byte-swapped takes the general lists. The clamps
    // the plan sets for packed types change nothing when the source is
    // unsigned and no transfer applies (every value is already in [0, 1]),
    // so they only rule out signed and float sources.
    const GLenum st = d->srcType;
    const bool signedSource = st == GL_BYTE || st == GL_SHORT || st == GL_INT || st == GL_FLOAT;
    if (p.zoomShrink || p.transfer || p.imaging || p.srcMisaligned || p.dstMisaligned || ((p.srcClamp || p.dstClamp) && signedSource) ||
        p.srcSwap || p.dstSwap)
        return false;
    if (d->srcType == d->dstType && !p.srcFormatStage && !p.baseMask && d->srcFormat == d->dstFormat &&
        d->srcSwapBytes == d->dstSwapBytes && d->srcLsbFirst == d->dstLsbFirst && !d->rawIndices &&
        d->srcType != GL_BITMAP) {
        d->stageCount = 0;
        return true;
    }
    const PixelStageProviders& pv = *g_providers;
    return pv.directImage && pv.directImage(ctx, d, &p);
}

}  // namespace

void __glSetPixelStageProviders(const PixelStageProviders* providers) {
    g_providers = providers ? providers : &__glPixelCodecProviders;
}
const PixelStageProviders& __glPixelStageProviders() { return *g_providers; }

bool __glPlanPixelTransfer(GlContext* ctx, PixelOpDesc* d, PixelTransferPlan* p) {
    const PixelStageProviders& pv = *g_providers;
    const int32_t op = p->operation;
    // Formats and types the pixel path does not know are refused before
    // any stage is chosen.
    auto known = [](GLenum f) {
        return IsColorFormat(f) || f == GL_COLOR_INDEX || f == GL_STENCIL_INDEX || f == GL_DEPTH_COMPONENT;
    };
    if (!known(d->srcFormat) || !known(d->dstFormat)) return false;
    if ((p->srcKind == kPixKindMemory && !PairOk(d->srcFormat, d->srcType)) ||
        (p->dstKind == kPixKindMemory && !PairOk(d->dstFormat, d->dstType)))
        return false;
    // Blocks into blocks is no pixel transfer (compressed images are copied
    // as they stand by their own calls).
    if (PixIsBlockType(d->srcType) && PixIsBlockType(d->dstType)) return false;
    if ((p->srcKind == kPixKindMemory && __glElementSize(d->srcType) == 0) ||
        (p->dstKind == kPixKindMemory && __glElementSize(d->dstType) == 0))
        return false;
    d->srcBlockRows = d->dstBlockRows = 1;
    d->spanWidth = d->width;
    if (op == kPixOpCopyTex || op == kPixOpImage) {
        if (PixIsBlockType(d->dstType)) d->srcBlockRows = 4;
        if (PixIsBlockType(d->srcType)) d->dstBlockRows = 4;
        if (d->srcBlockRows == 4 || d->dstBlockRows == 4) {
            d->spanWidth = 4 * d->width;
            // The runner takes a block row in chunks; every chunk's four
            // rows must fit one span, or the codec stages would refuse it.
            if (!__glBlockRowsFit(BlockSpanRow(d))) return false;
        }
    }
    if (d->applyTransfer) __glValidatePixelTransfer(ctx);
    const PixelTransferDerived& der = PixState(ctx).derived;
    if (p->dstKind == kPixKindFramebuffer) {
        const float zx = d->zoomX;
        p->zoomSmall = zx >= -1.0f && zx <= 1.0f;
        p->zoomBig = zx <= -1.0f || zx >= 1.0f;
        p->zoomShrink = !p->zoomBig && d->srcType != GL_BITMAP;
    } else {
        p->zoomSmall = p->zoomBig = 1;
        p->zoomShrink = 0;
    }
    p->srcSwap = d->srcSwapBytes && (d->srcComponentSize == 2 || d->srcComponentSize == 4);
    p->dstSwap = d->dstSwapBytes && (d->dstComponentSize == 2 || d->dstComponentSize == 4);
    auto misaligned = [](GLenum type, const void* a, int32_t align) {
        return type != GL_BITMAP && align > 0 && reinterpret_cast<uintptr_t>(a) % static_cast<uint32_t>(align) != 0;
    };
    p->srcMisaligned = p->srcKind == kPixKindMemory && misaligned(d->srcType, d->srcAddress, d->srcAlignment);
    p->dstMisaligned = p->dstKind == kPixKindMemory && misaligned(d->dstType, d->dstAddress, d->dstAlignment);
    p->srcToFloat = p->srcKind == kPixKindMemory && !(d->srcType == GL_FLOAT || d->rawIndices);
    p->dstFromFloat = p->dstKind == kPixKindMemory && !(d->dstType == GL_FLOAT || d->rawIndices);
    p->transfer = p->imaging = 0;
    if (d->applyTransfer) {
        const GLenum f = d->srcFormat;
        if (f == GL_COLOR_INDEX) {
            p->transfer = 1;
        } else if (f == GL_STENCIL_INDEX) {
            p->transfer = der.indexTransferActive != 0;
        } else if (f == GL_DEPTH_COMPONENT) {
            p->transfer = der.depthTransferActive != 0;
        } else if (IsColorFormat(f)) {
            p->transfer = der.colorTransferActive != 0;
            p->imaging = (der.imagingOps & kImagingInForceMask) != 0;
        }
    }
    if (op == kPixOpImage) {
        const GLenum s = d->srcFormat, t = d->dstFormat;
        const bool same = s == t || (s == GL_LUMINANCE && t == GL_RED) || (s == GL_RED && t == GL_LUMINANCE);
        p->srcFormatStage = p->dstFormatStage = !(!p->transfer && !p->imaging && same);
    } else {
        p->srcFormatStage = p->dstFormatStage = !(d->srcFormat == GL_DEPTH_COMPONENT && d->dstFormat == GL_DEPTH_COMPONENT);
    }
    auto clampRule = [&](uint8_t clampable, int32_t kind, GLenum type, GLenum format) -> uint8_t {
        if (!clampable || kind == kPixKindFramebuffer || IsUnsignedType(type)) return 0;
        if (format == GL_COLOR_INDEX || format == GL_STENCIL_INDEX) return 0;
        if (format == GL_DEPTH_COMPONENT && der.depthTransferActive && d->applyTransfer) return 0;
        if (IsColorFormat(format) && der.colorTransferActive && d->applyTransfer) return 0;
        return 1;
    };
    p->srcClamp = clampRule(d->srcClampable, p->srcKind, d->srcType, d->srcFormat);
    p->dstClamp = clampRule(d->dstClampable, p->dstKind, d->dstType, d->dstFormat);
    p->baseMask = op == kPixOpImage && d->baseFormat != 0 &&
                  __glSpanComponentCount(d->baseFormat, GL_UNSIGNED_BYTE) <
                      __glSpanComponentCount(d->dstFormat, GL_UNSIGNED_BYTE);
    d->conv.convFilter = nullptr;
    d->stageCount = 0;
    d->readSpan = nullptr;
    d->writeSpan = nullptr;
    if (op == kPixOpImage && DirectImage(ctx, d, *p)) return true;

    StageList l{d};
    bool ok = true;
    int32_t floats;
    if (p->srcKind == kPixKindFramebuffer || (p->srcKind == kPixKindMemory && op == kPixOpRead)) {
        d->readSpan = &ReadFramebuffer;
        const GLenum cls = FramebufferClass(ctx, d->srcFormat);
        floats = FloatsPerPixel(cls);
        if (cls == GL_COLOR_INDEX) {
            l.Add(&__glTransferColorIndex);
            floats = d->dstFormat == GL_COLOR_INDEX ? 1 : 4;
        } else if (p->transfer) {
            l.Add(__glTransferFormatStage(cls));
        }
    } else {
        SourceStages(ctx, d, *p, l, pv);
        if (PixIsBlockType(d->srcType) && !pv.blockDecode[BlockIndex(d->srcType)]) ok = false;
        if (GatherRows(d) && !pv.blockGather) ok = false;
        floats = SourceFormatStage(d, *p, l, d->srcComponents);
    }
    if (p->imaging) {
        if (!pv.imagingStages) {
            ok = false;
        } else if (pv.imagingStages(ctx, d, p)) {
            d->writeSpan = &WriteNothing;
            return !l.overflow && d->stageCount <= kPixelMaxStages;
        }
    }
    int32_t takes;
    if (p->dstKind == kPixKindFramebuffer || (p->dstKind == kPixKindMemory && op == kPixOpDraw && d->dstBuffer)) {
        d->writeSpan = &WriteFramebuffer;
        takes = FloatsPerPixel(FramebufferClass(ctx, d->dstFormat));
        if (floats == 4 && takes == 1 && d->dstFormat != GL_DEPTH_COMPONENT && d->dstFormat != GL_STENCIL_INDEX)
            takes = 4;
    } else {
        takes = DestStages(d, *p, l, pv, &ok);
    }
    // Both sides must agree on the floats of a pixel: a pair of formats that
    // cannot meet (depth into colour, say) is refused rather than run over
    // the end of a span or of client memory.
    if (floats != takes) ok = false;
    return ok && !l.overflow && d->stageCount <= kPixelMaxStages;
}

bool __glDepthFastReadOk(GlContext* ctx) {
    GlPixelBufferDesc b{};
    const GlPixelDevice* dev = Device(ctx);
    if (!dev || !dev->describe(ctx, GlPixelBuffer::Read, &b)) return false;
    const uint32_t v = b.depth.shift < 32 ? b.depth.mask >> b.depth.shift : 0;
    return v != 0 && (v & (v + 1)) == 0;
}

bool __glDepthFastDrawOk(GlContext* ctx) {
    if (!__glDepthFastReadOk(ctx)) return false;
    GlPixelBufferDesc b{};
    Device(ctx)->describe(ctx, GlPixelBuffer::Draw, &b);
    const uint32_t v = b.depth.secondMask;
    return (v & (v + 1)) == 0;
}

// ---- runners ----

namespace {

const uint8_t* SrcChunk(const PixelOpDesc* d, const uint8_t* row, int32_t start) {
    if (d->srcType == GL_BITMAP) return row + (d->srcBitOffset + start) / 8;
    if (PixIsBlockType(d->srcType)) return row + static_cast<int64_t>(start / 4) * d->srcComponentSize;
    return row + static_cast<int64_t>(start) * d->srcPixelStride;
}
uint8_t* DstChunk(const PixelOpDesc* d, uint8_t* row, int32_t start) {
    if (d->dstType == GL_BITMAP) return row + (d->dstBitOffset + start) / 8;
    if (PixIsBlockType(d->dstType)) return row + static_cast<int64_t>(start / 4) * d->dstComponentSize;
    return row + static_cast<int64_t>(start) * d->dstPixelStride;
}

// Runs the list on one span: `in` null reads through readSpan, `out` null
// writes through writeSpan.
void RunSpan(GlContext* ctx, PixelOpDesc* d, const void* in, void* out) {
    const int32_t n = d->stageCount;
    const void* cur = in;
    int next = 0;
    if (!cur) {
        float* s = (n == 0 && out) ? static_cast<float*>(out) : d->spans[0];
        d->readSpan(ctx, d, s);
        if (n == 0 && out) return;
        cur = s;
        next = 1;
    }
    for (int32_t k = 0; k < n; ++k) {
        void* o = (k == n - 1 && out) ? out : d->spans[next];
        d->stages[k](ctx, d, cur, o);
        cur = o;
        next ^= 1;
    }
    if (!out) d->writeSpan(ctx, d, static_cast<const float*>(cur));
}

int32_t ChunkPixels(const PixelOpDesc* d) {
    return d->srcBlockRows == 4 || d->dstBlockRows == 4 ? kPixelBlockSpanPixels : kPixelSpanPixels;
}

// One row (or block row) of a memory or framebuffer transfer, in chunks
// that fit the span buffers.
void RunRow(GlContext* ctx, PixelOpDesc* d, const uint8_t* srcRow, uint8_t* dstRow) {
    const int32_t chunk = ChunkPixels(d);
    const int32_t scale = chunk == kPixelBlockSpanPixels ? 4 : 1;
    for (int32_t start = 0; start < d->width; start += chunk) {
        const int32_t count = d->width - start < chunk ? d->width - start : chunk;
        d->chunkStart = start;
        d->spanWidth = count * scale;
        RunSpan(ctx, d, srcRow ? SrcChunk(d, srcRow, start) : nullptr, dstRow ? DstChunk(d, dstRow, start) : nullptr);
    }
    d->chunkStart = 0;
    d->spanWidth = d->width * scale;
}

int RunRows(GlContext* ctx, PixelOpDesc* d) {
    const bool blocks = d->srcBlockRows == 4 || d->dstBlockRows == 4;
    const int32_t rows = blocks ? (d->height + 3) / 4 : d->height;
    for (int32_t r = 0; r < rows; ++r) {
        RunRow(ctx, d, d->srcCursor, d->dstCursor);
        d->srcCursor += d->srcRowStride * d->srcBlockRows;
        d->dstCursor += d->dstRowStride * d->dstBlockRows;
    }
    return 0;
}

// Reads: each row from the framebuffer at `y` into memory; the cursor and
// `y` are where they started afterwards.
void RunReadRows(GlContext* ctx, PixelOpDesc* d) {
    uint8_t* const dst = d->dstCursor;
    const float y = d->y;
    const bool blocks = d->srcBlockRows == 4 || d->dstBlockRows == 4;
    const int32_t rows = blocks ? (d->height + 3) / 4 : d->height;
    for (int32_t r = 0; r < rows; ++r) {
        RunRow(ctx, d, nullptr, d->dstCursor);
        d->dstCursor += d->dstRowStride * d->dstBlockRows;
        d->y += static_cast<float>(d->rowStep * (blocks ? 4 : 1));
    }
    d->dstCursor = dst;
    d->y = y;
}

bool ZoomUsable(float z) { return std::isfinite(z) && z != 0.0f; }

// Zoomed rows: source row r covers the window rows whose centres lie
// between rasterY + r * zoomY and the next row's; rows that cover no
// centre are skipped. Columns go the same way: under |zoom x| >= 1 each
// source pixel covers the columns whose centres lie between its x and the
// next one's; under |zoom x| < 1 each destination column takes the
// first source pixel of its run. `source` supplies row r's client memory
// (null for a framebuffer source).
template <class Source>
void RunZoomedRows(GlContext* ctx, PixelOpDesc* d, Source source) {
    if (!ZoomUsable(d->zoomX) || !ZoomUsable(d->zoomY)) return;  // a step that never advances draws nothing
    const long double zy = d->zoomY, zx = d->zoomX;
    const long double y0 = d->rasterY, x0 = d->rasterX;
    const bool shrink = d->zoomX > -1.0f && d->zoomX < 1.0f;
    d->colDir = d->zoomX < 0 ? -1 : 1;
    d->rowDir = d->zoomY < 0 ? -1 : 1;
    auto column = [&](int64_t i) { return CentreEdge(x0 + zx * i, zx < 0); };
    for (int32_t r = 0; r < d->height; ++r, source.Advance()) {
        const int64_t a = CentreEdge(y0 + zy * r, zy < 0), b = CentreEdge(y0 + zy * (r + 1), zy < 0);
        d->rasterY = static_cast<float>(y0 + zy * r);
        if (a == b) continue;
        auto clampRow = [](int64_t v) { return static_cast<int32_t>(v < -INT32_MAX ? -INT32_MAX : (v > INT32_MAX ? INT32_MAX : v)); };
        d->drawRow0 = clampRow(a < b ? a : b);
        d->drawRow1 = clampRow(a < b ? b : a);
        const uint8_t* row = source(r);
        int32_t s = 0;
        while (s < d->width) {
            int32_t n = 0;
            const int32_t first = s;
            if (shrink) {
                while (n < kPixelSpanPixels && s < d->width) {
                    const int64_t xa = column(s);
                    int32_t t = s + 1;
                    while (t < d->width && t - s < 0xffff && column(t) == xa) ++t;
                    d->zoomRuns[n++] = static_cast<uint16_t>(t - s);
                    s = t;
                }
                d->zoomRuns[n - 1] = 1;
            } else {
                n = d->width - s < kPixelSpanPixels ? d->width - s : kPixelSpanPixels;
                for (int32_t i = 0; i < n; ++i) {
                    const int64_t ca = column(s + i), cb = column(s + i + 1);
                    const int64_t run = ca < cb ? cb - ca : ca - cb;
                    d->zoomRuns[i] = static_cast<uint16_t>(run > 0xffff ? 0xffff : run);
                }
                s += n;
            }
            d->chunkStart = first;
            d->spanWidth = n;
            d->drawColumn = static_cast<float>(column(first) - (d->colDir > 0 ? 0 : 1));
            RunSpan(ctx, d, row ? SrcChunk(d, row, first) : nullptr, nullptr);
        }
    }
    d->rasterY = static_cast<float>(y0);
    d->chunkStart = 0;
    d->spanWidth = d->width;
}

struct ClientRows {
    PixelOpDesc* d;
    const uint8_t* operator()(int32_t) const { return d->srcCursor; }
    void Advance() { d->srcCursor += d->srcRowStride; }
};
struct FramebufferRows {
    PixelOpDesc* d;
    const uint8_t* operator()(int32_t) const { return nullptr; }
    void Advance() { d->y += static_cast<float>(d->rowStep); }
};

bool Fail(GLenum error) {
    __glSetError(error);
    return false;
}

// A draw or copy under convolution: every source row is run through the
// stages up to the convolution into a float image of the result's size
// (so a copy reads all it needs before it writes), which is then drawn,
// zoomed, through the stages after the convolution.
bool RunConvolvedDraw(GlContext* ctx, PixelOpDesc* d) {
    int32_t ow = 0, oh = 0;
    __glConvolutionOutputSize(ctx, d, &ow, &oh);
    if (ow <= 0 || oh <= 0) return true;
    const uint64_t rowBytes = static_cast<uint64_t>(ow) * 4 * sizeof(float);
    const uint64_t bytes = rowBytes * static_cast<uint64_t>(oh);
    if (bytes > SIZE_MAX / 2) return Fail(GL_OUT_OF_MEMORY);
    auto* image = static_cast<uint8_t*>(ctx->os.alloc(ctx, static_cast<size_t>(bytes)));
    if (!image) return Fail(GL_OUT_OF_MEMORY);
    uint8_t saved[kPixelOpDescHeaderBytes];
    std::memcpy(saved, static_cast<const void*>(d), kPixelOpDescHeaderBytes);
    PixelStage stages[kPixelMaxStages];
    std::memcpy(stages, d->stages, sizeof stages);
    const int32_t total = d->stageCount, after = d->conv.convStageIndex + 1;
    const PixelWriteSpan write = d->writeSpan;
    d->stageCount = after;
    d->dstCursor = image;
    d->dstRowStride = static_cast<int64_t>(rowBytes);
    d->dstImageStride = 0;
    d->depth = 1;
    d->writeSpan = &WriteNothing;  // no zoomed reading while the rows are gathered
    bool ok = __glRunConvolutionImages(ctx, d);
    d->writeSpan = write;
    if (ok) {
        d->stageCount = total - after;
        for (int32_t k = 0; k < d->stageCount; ++k) d->stages[k] = stages[after + k];
        d->readSpan = nullptr;
        d->conv.convFilter = nullptr;
        d->srcCursor = image;
        d->srcRowStride = static_cast<int64_t>(rowBytes);
        d->srcPixelStride = 4 * sizeof(float);
        d->srcType = GL_FLOAT;
        d->width = ow;
        d->height = oh;
        d->stagedRows = nullptr;
        RunZoomedRows(ctx, d, ClientRows{d});
    }
    std::memcpy(static_cast<void*>(d), saved, kPixelOpDescHeaderBytes);
    ctx->os.free(ctx, image);
    return ok;
}

}  // namespace

int __glRunOneStage(GlContext* ctx, PixelOpDesc* d) { return RunRows(ctx, d); }
int __glRunTwoStages(GlContext* ctx, PixelOpDesc* d) { return RunRows(ctx, d); }
int __glRunStageChain(GlContext* ctx, PixelOpDesc* d) { return RunRows(ctx, d); }

void __glRunTransferImages(GlContext* ctx, PixelOpDesc* d, PixelRunFn run) {
    const uint8_t* src0 = d->srcCursor;
    uint8_t* dst0 = d->dstCursor;
    const int32_t images = d->depth < 1 ? 1 : d->depth;
    for (int32_t i = 0; i < images; ++i) {
        run(ctx, d);
        d->srcCursor = src0 + (i + 1) * d->srcImageStride;
        d->dstCursor = dst0 + (i + 1) * d->dstImageStride;
    }
}

bool __glRunImageTransfer(GlContext* ctx, PixelOpDesc* d, uint8_t applyTransfer) {
    PixelTransferPlan plan{kPixKindMemory, kPixKindMemory, kPixOpImage};
    d->applyTransfer = applyTransfer;
    d->stageCount = 0;
    if (d->width == 0 || d->height == 0 || d->depth == 0) return true;
    if (!d->srcCursor || !d->dstCursor) return Fail(GL_INVALID_OPERATION);
    if (!__glPlanPixelTransfer(ctx, d, &plan)) return Fail(GL_INVALID_OPERATION);
    if (d->stageCount == 0) d->stages[d->stageCount++] = &__glStageRowCopy;
    if (d->conv.convFilter) return __glRunConvolutionImages(ctx, d);
    const uint8_t* src = d->srcCursor;
    uint8_t* dst = d->dstCursor;
    uint8_t* srcTemp = nullptr;
    // A block-compressed destination is written four source rows at a time:
    // a source with fewer rows gets them from a zero-filled copy whose
    // missing rows repeat its last row.
    if (d->srcBlockRows == 4 && d->srcImageHeight - d->srcSkipRows < ((d->height + 3) & ~3)) {
        const int64_t rows = (d->height + 3) & ~3;
        srcTemp = static_cast<uint8_t*>(ctx->os.calloc(ctx, static_cast<size_t>(rows), static_cast<size_t>(d->srcRowStride)));
        if (!srcTemp) return Fail(GL_OUT_OF_MEMORY);
        const int64_t rowBytes = d->width * d->srcPixelStride;  // the pixels of a row, not its padding
        for (int64_t r = 0; r < rows; ++r) {
            const int64_t from = r < d->height ? r : d->height - 1;
            std::memcpy(srcTemp + r * d->srcRowStride, src + from * d->srcRowStride, static_cast<size_t>(rowBytes));
        }
        d->srcCursor = srcTemp;
    }
    const PixelRunFn run = d->stageCount == 1 ? &__glRunOneStage
                           : d->stageCount == 2 ? &__glRunTwoStages
                                                : &__glRunStageChain;
    if (d->dstBlockRows == 4 && (d->height & 3)) {
        // Decoded block rows come four at a time: the last ones go to a
        // temporary of whole block rows, and only the rows that exist are
        // copied into the destination.
        const int64_t rows = (d->height + 3) & ~3;
        uint8_t* temp = static_cast<uint8_t*>(ctx->os.calloc(ctx, static_cast<size_t>(rows), static_cast<size_t>(d->dstRowStride)));
        if (!temp) {
            ctx->os.free(ctx, srcTemp);
            d->srcCursor = src;
            return Fail(GL_OUT_OF_MEMORY);
        }
        const int32_t images = d->depth < 1 ? 1 : d->depth;
        for (int32_t i = 0; i < images; ++i) {
            d->srcCursor = (srcTemp ? srcTemp : src) + i * d->srcImageStride;
            d->dstCursor = temp;
            run(ctx, d);
            for (int64_t r = 0; r < d->height; ++r)
                std::memcpy(dst + i * d->dstImageStride + r * d->dstRowStride, temp + r * d->dstRowStride,
                            static_cast<size_t>(d->width * d->dstPixelStride));
        }
        ctx->os.free(ctx, temp);
    } else if (d->depth >= 2) {
        __glRunTransferImages(ctx, d, run);
    } else {
        run(ctx, d);
    }
    ctx->os.free(ctx, srcTemp);
    d->srcCursor = src;
    d->dstCursor = dst;
    return true;
}

bool __glRunReadPixels(GlContext* ctx, PixelOpDesc* d, int32_t srcKind) {
    PixelTransferPlan plan{srcKind, kPixKindMemory, kPixOpRead};
    d->stageCount = 0;
    if (d->width <= 0 || d->height <= 0) return true;
    if (!d->dstCursor) return Fail(GL_INVALID_OPERATION);
    if (!__glPlanPixelTransfer(ctx, d, &plan)) return Fail(GL_INVALID_OPERATION);
    if (d->conv.convFilter) return Fail(GL_INVALID_OPERATION);  // reads into memory are not convolved
    RunReadRows(ctx, d);
    return true;
}

bool __glRunDrawPixels(GlContext* ctx, PixelOpDesc* d, int32_t dstKind) {
    PixelTransferPlan plan{kPixKindMemory, dstKind, kPixOpDraw};
    d->applyTransfer = 1;
    d->stageCount = 0;
    if (d->width <= 0 || d->height <= 0) return true;
    if (!d->srcCursor) return Fail(GL_INVALID_OPERATION);
    if (!__glPlanPixelTransfer(ctx, d, &plan)) return Fail(GL_INVALID_OPERATION);
    if (d->conv.convFilter) return RunConvolvedDraw(ctx, d);
    const uint8_t* src = d->srcCursor;
    RunZoomedRows(ctx, d, ClientRows{d});
    d->srcCursor = src;
    return true;
}

namespace {
// Whether the rows and columns a copy writes meet those it reads (both in
// the stored rows of the buffer).
bool CopyOverlaps(const PixelOpDesc* d) {
    auto span = [](long double a, long double b, int64_t* lo, int64_t* hi) {
        *lo = Window(a < b ? a : b);
        *hi = Window(a < b ? b : a);
    };
    int64_t c0, c1, r0, r1;
    span(d->rasterX, d->rasterX + static_cast<long double>(d->zoomX) * d->width, &c0, &c1);
    span(d->rasterY, d->rasterY + static_cast<long double>(d->zoomY) * d->height, &r0, &r1);
    const int64_t sx0 = Window(d->x), sx1 = sx0 + d->width;
    const int64_t sy = Window(d->y), syEnd = sy + static_cast<int64_t>(d->rowStep) * (d->height - 1);
    const int64_t sy0 = sy < syEnd ? sy : syEnd, sy1 = (sy < syEnd ? syEnd : sy) + 1;
    return c0 <= sx1 && sx0 <= c1 && r0 <= sy1 && sy0 <= r1;
}
}  // namespace

bool __glRunCopyPixels(GlContext* ctx, PixelOpDesc* d) {
    PixelTransferPlan plan{kPixKindFramebuffer, kPixKindFramebuffer, kPixOpCopy};
    d->stageCount = 0;
    d->stagedRows = nullptr;
    if (d->width <= 0 || d->height <= 0) return true;
    if (!__glPlanPixelTransfer(ctx, d, &plan)) return Fail(GL_INVALID_OPERATION);
    if (d->conv.convFilter) return RunConvolvedDraw(ctx, d);
    float* staged = nullptr;
    if (ZoomUsable(d->zoomX) && ZoomUsable(d->zoomY) && CopyOverlaps(d)) {
        // Overlapping rectangles: every source row is read before the first
        // row is written, so the copy equals one through a separate buffer.
        const GLenum cls = FramebufferClass(ctx, d->srcFormat);
        const int32_t per = FloatsPerPixel(cls);
        staged = static_cast<float*>(ctx->os.calloc(ctx, static_cast<size_t>(d->width) * static_cast<size_t>(d->height),
                                                    static_cast<size_t>(per) * sizeof(float)));
        if (!staged) return Fail(GL_OUT_OF_MEMORY);
        for (int32_t r = 0; r < d->height; ++r)
            ReadRow(ctx, d, cls, Window(d->x), d->y + static_cast<float>(r * d->rowStep), d->width,
                    staged + static_cast<int64_t>(r) * d->width * per);
        d->stagedRows = staged;
        d->stagedY0 = d->y;
    }
    const float y = d->y;
    RunZoomedRows(ctx, d, FramebufferRows{d});
    d->y = y;
    d->stagedRows = nullptr;
    ctx->os.free(ctx, staged);
    return true;
}

bool __glRunCopyTexTransfer(GlContext* ctx, PixelOpDesc* d) {
    PixelTransferPlan plan{kPixKindFramebuffer, kPixKindMemory, kPixOpCopyTex};
    d->stageCount = 0;
    if (d->width <= 0 || d->height <= 0) return true;
    if (!d->dstCursor) return Fail(GL_INVALID_OPERATION);
    const GlPixelDevice* dev = Device(ctx);
    if (dev && !dev->lock_drawable(ctx)) return Fail(GL_OUT_OF_MEMORY);
    bool mapped = false;
    bool ok = true;
    if (dev) {
        mapped = dev->lock_buffer(ctx, d->srcFormat, GlPixelBuffer::Read);
        ok = mapped;
    }
    if (ok) ok = __glPlanPixelTransfer(ctx, d, &plan);
    bool failed = false;  // the convolution run recorded its own error
    if (ok && d->conv.convFilter)
        failed = !__glRunConvolutionImages(ctx, d);
    else if (ok)
        RunReadRows(ctx, d);
    if (mapped) dev->unlock_buffer(ctx, d->srcFormat, GlPixelBuffer::Read);
    if (dev) dev->unlock_drawable(ctx);
    if (!ok) return Fail(GL_INVALID_OPERATION);
    return !failed;
}
