// The pixel-operation descriptor: size rules, store-mode copies, the
// addressing of both sides, the framebuffer read source and its clipping,
// and the set-ups of the imaging and texture paths.
#include "OpenGLCore/pixel/pixel_desc.h"

#include <cstring>

#include "OpenGLCore/pixel/pixel_device.h"

namespace {

bool IsPackedGlType(GLenum t) {
    return (t >= GL_UNSIGNED_BYTE_3_3_2 && t <= GL_UNSIGNED_INT_10_10_10_2) ||
           (t >= GL_UNSIGNED_BYTE_2_3_3_REV && t <= GL_UNSIGNED_INT_2_10_10_10_REV);
}
bool IsInternalCode(GLenum t) { return t >= kPixTypeNibblePair && t <= kPixTypeDepthStencilWord && (t & 0xffff) == 0xffff; }

int32_t FormatElements(GLenum format) {
    switch (format) {
    case GL_RGB: case GL_BGR: return 3;
    case GL_RGBA: case GL_ABGR_EXT: case GL_BGRA: return 4;
    case GL_LUMINANCE_ALPHA: return 2;
    default: return 1;
    }
}

// The largest byte extent one side of a transfer may cover: the driver is
// a 32-bit one, and both trees keep the same limit.
constexpr int64_t kMaxExtent = INT32_MAX;

bool Mul(int64_t a, int64_t b, int64_t* out) { return !__builtin_mul_overflow(a, b, out) && *out <= kMaxExtent; }
bool Add(int64_t a, int64_t b, int64_t* out) { return !__builtin_add_overflow(a, b, out) && *out <= kMaxExtent; }

// One side's store modes and results, so that both sides share the rules.
struct Side {
    GLenum type, format;
    int32_t width, height, depth;
    int32_t rowLength, imageHeight, alignment, skipPixels, skipRows, skipImages;
    uint32_t swapBytes;
    uintptr_t address;
    bool blockSkips;  // the destination counts its skips in blocks
    // results
    int64_t offset, rowStride, pixelStride, imageStride, extent;
    int32_t components, elementSize, bitOffset;
    uint8_t plain;
};

bool Address(Side& s) {
    const int32_t n = __glPixelElementCount(s.format, s.type);
    const int32_t e = __glElementSize(s.type);
    const bool block = PixIsBlockType(s.type);
    int64_t L = s.rowLength, H = s.imageHeight;
    int64_t skipPixels = s.skipPixels, skipRows = s.skipRows;
    int64_t rows = s.height, columns = s.width;
    if (block) {
        L = (L + 3) / 4;
        H = (H + 3) / 4;
        rows = (rows + 3) / 4;
        columns = (columns + 3) / 4;
        if (s.blockSkips) {
            skipPixels = (skipPixels + 3) / 4;
            skipRows = (skipRows + 3) / 4;
        }
    }
    int64_t stride = 0;
    if (s.type == GL_BITMAP) {
        stride = (L + 7) / 8;
    } else if (!Mul(n, L, &stride) || !Mul(stride, e, &stride)) {
        return false;
    }
    const int64_t a = s.alignment > 0 ? s.alignment : 1;
    if (stride % a) stride += a - stride % a;
    s.plain = !((s.type == GL_BITMAP && (skipPixels % 8) != 0) || (e > 1 && s.swapBytes));
    int64_t imageStride = 0, off = 0, t = 0;
    if (!Mul(H, stride, &imageStride) || !Mul(skipRows, stride, &off)) return false;
    if (s.type == GL_BITMAP) {
        if (!Add(off, skipPixels / 8, &off)) return false;
        s.bitOffset = static_cast<int32_t>(skipPixels % 8);
    } else {
        if (!Mul(s.skipImages, imageStride, &t) || !Add(off, t, &off)) return false;
        if (!Mul(skipPixels, static_cast<int64_t>(n) * e, &t) || !Add(off, t, &off)) return false;
        s.bitOffset = 0;
    }
    // The whole extent the rows and images reach must fit as well.
    int64_t end = off;
    if (s.depth > 1 && (!Mul(s.depth - 1, imageStride, &t) || !Add(end, t, &end))) return false;
    if (rows > 1 && (!Mul(rows - 1, stride, &t) || !Add(end, t, &end))) return false;
    if (s.type == GL_BITMAP) {
        t = (columns + s.bitOffset + 7) / 8;
    } else if (!Mul(columns, static_cast<int64_t>(n) * e, &t)) {
        return false;
    }
    if (!Add(end, t, &end)) return false;
    if (s.address && static_cast<uintptr_t>(end) > UINTPTR_MAX - s.address) return false;
    s.offset = off;
    s.extent = end;
    s.rowStride = stride;
    s.pixelStride = static_cast<int64_t>(n) * e;
    s.imageStride = imageStride;
    s.components = n;
    s.elementSize = e;
    return true;
}

void TightModes(PixelStoreModes* m, int32_t alignment, int32_t lsbFirst) {
    *m = {alignment, 0, lsbFirst, 0, 0, 0, 0, 0};
}

bool BadSize(const PixelOpDesc* d) { return d->width < 0 || d->height < 0 || d->depth < 0; }

}  // namespace

int32_t __glPixelElementCount(GLenum format, GLenum type) {
    if (IsPackedGlType(type) || IsInternalCode(type)) return 1;
    return FormatElements(format);
}

int32_t __glSpanComponentCount(GLenum format, GLenum type) {
    switch (type) {
    case GL_UNSIGNED_BYTE_3_3_2: case GL_UNSIGNED_BYTE_2_3_3_REV: case GL_UNSIGNED_SHORT_5_6_5:
    case GL_UNSIGNED_SHORT_5_6_5_REV: case kPixTypeDxt1Rgb:
        return 3;
    case kPixTypeNibblePair:
        return 2;
    case kPixTypeDxt1Rgba: case kPixTypeDxt3: case kPixTypeDxt5:
        return 4;
    default:
        break;
    }
    if (IsPackedGlType(type)) return 4;
    return __glPixelElementCount(format, type);
}

int32_t __glElementSize(GLenum type) {
    switch (type) {
    case GL_BYTE: case GL_UNSIGNED_BYTE: case GL_BITMAP: case GL_UNSIGNED_BYTE_3_3_2: case GL_UNSIGNED_BYTE_2_3_3_REV:
    case kPixTypeNibblePair:
        return 1;
    case GL_SHORT: case GL_UNSIGNED_SHORT: case GL_UNSIGNED_SHORT_4_4_4_4: case GL_UNSIGNED_SHORT_5_5_5_1:
    case GL_UNSIGNED_SHORT_5_6_5: case GL_UNSIGNED_SHORT_5_6_5_REV: case GL_UNSIGNED_SHORT_4_4_4_4_REV:
    case GL_UNSIGNED_SHORT_1_5_5_5_REV:
        return 2;
    case GL_INT: case GL_UNSIGNED_INT: case GL_FLOAT: case GL_UNSIGNED_INT_8_8_8_8: case GL_UNSIGNED_INT_10_10_10_2:
    case GL_UNSIGNED_INT_8_8_8_8_REV: case GL_UNSIGNED_INT_2_10_10_10_REV: case kPixTypeDepthStencilWord:
        return 4;
    case kPixTypeDxt1Rgb: case kPixTypeDxt1Rgba:
        return 8;
    case kPixTypeDxt3: case kPixTypeDxt5:
        return 16;
    default:
        return 0;
    }
}

PixelOpDesc* __glAllocPixelOpDesc(GlContext* ctx) {
    auto* d = static_cast<PixelOpDesc*>(ctx->os.calloc(ctx, 1, sizeof(PixelOpDesc)));
    if (d) __glResetPixelOpDesc(d);
    return d;
}
void __glFreePixelOpDesc(GlContext* ctx, PixelOpDesc* desc) { ctx->os.free(ctx, desc); }

void __glResetPixelOpDesc(PixelOpDesc* d) {
    std::memset(static_cast<void*>(d), 0, kPixelOpDescHeaderBytes);
    d->zoomX = d->zoomY = 1.0f;
    d->srcClampable = d->dstClampable = d->applyTransfer = 1;
    d->srcBlockRows = d->dstBlockRows = 1;
    d->rowStep = d->rowDir = d->colDir = 1;
}

namespace {

// The fields of one side of the descriptor, so both sides share one
// store-mode copy and one addressing.
template <class Address>
struct SideFields {
    GLenum PixelOpDesc::*type;
    GLenum PixelOpDesc::*format;
    Address PixelOpDesc::*address;
    uint32_t PixelOpDesc::*swapBytes;
    uint32_t PixelOpDesc::*lsbFirst;
    int32_t PixelOpDesc::*skipPixels;
    int32_t PixelOpDesc::*skipRows;
    int32_t PixelOpDesc::*skipImages;
    int32_t PixelOpDesc::*rowLength;
    int32_t PixelOpDesc::*imageHeight;
    int32_t PixelOpDesc::*alignment;
    Address PixelOpDesc::*cursor;
    int64_t PixelOpDesc::*rowStride;
    int64_t PixelOpDesc::*pixelStride;
    int64_t PixelOpDesc::*imageStride;
    int32_t PixelOpDesc::*components;
    int32_t PixelOpDesc::*componentSize;
    uint8_t PixelOpDesc::*plain;
    int32_t PixelOpDesc::*bitOffset;
    int64_t PixelOpDesc::*extent;
    bool blockSkips;  // the destination counts its skips in blocks
};
using D = PixelOpDesc;
constexpr SideFields<const uint8_t*> kSource = {
    &D::srcType, &D::srcFormat, &D::srcAddress, &D::srcSwapBytes, &D::srcLsbFirst, &D::srcSkipPixels,
    &D::srcSkipRows, &D::srcSkipImages, &D::srcRowLength, &D::srcImageHeight, &D::srcAlignment, &D::srcCursor,
    &D::srcRowStride, &D::srcPixelStride, &D::srcImageStride, &D::srcComponents, &D::srcComponentSize,
    &D::srcPlain, &D::srcBitOffset, &D::srcExtent, false};
constexpr SideFields<uint8_t*> kDest = {
    &D::dstType, &D::dstFormat, &D::dstAddress, &D::dstSwapBytes, &D::dstLsbFirst, &D::dstSkipPixels,
    &D::dstSkipRows, &D::dstSkipImages, &D::dstRowLength, &D::dstImageHeight, &D::dstAlignment, &D::dstCursor,
    &D::dstRowStride, &D::dstPixelStride, &D::dstImageStride, &D::dstComponents, &D::dstComponentSize,
    &D::dstPlain, &D::dstBitOffset, &D::dstExtent, true};

template <class A>
void CopyStoreModes(GlContext* ctx, PixelOpDesc* d, const SideFields<A>& f, PixelStoreModes m) {
    if (ctx->list_executing) TightModes(&m, 1, 0);  // captured images are tightly packed
    d->*f.alignment = m.alignment;
    d->*f.swapBytes = static_cast<uint32_t>(m.swapBytes);
    d->*f.lsbFirst = static_cast<uint32_t>(m.lsbFirst);
    d->*f.skipPixels = m.skipPixels;
    d->*f.skipRows = m.skipRows;
    d->*f.skipImages = m.skipImages;
    d->*f.rowLength = m.rowLength > 0 ? m.rowLength : d->width;
    d->*f.imageHeight = m.imageHeight > 0 ? m.imageHeight : d->height;
}

template <class A>
bool SetupAddressing(PixelOpDesc* d, const SideFields<A>& f) {
    Side s{d->*f.type, d->*f.format, d->width, d->height, d->depth < 1 ? 1 : d->depth, d->*f.rowLength,
           d->*f.imageHeight, d->*f.alignment, d->*f.skipPixels, d->*f.skipRows, d->*f.skipImages, d->*f.swapBytes,
           reinterpret_cast<uintptr_t>(d->*f.address), f.blockSkips, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    if (BadSize(d) || !Address(s)) {
        __glSetError(GL_INVALID_VALUE);
        return false;
    }
    d->*f.cursor = d->*f.address ? d->*f.address + s.offset : nullptr;
    d->*f.extent = s.extent;
    d->*f.rowStride = s.rowStride;
    d->*f.pixelStride = s.pixelStride;
    d->*f.imageStride = s.imageStride;
    d->*f.components = s.components;
    d->*f.componentSize = s.elementSize;
    d->*f.plain = s.plain;
    d->*f.bitOffset = s.bitOffset;
    return true;
}

// A side tightly packed: no skips, no swap, LSB-first 1, rows of the
// image's width, alignment of the element size.
template <class A>
void TightSide(PixelOpDesc* d, const SideFields<A>& f, GLenum format, GLenum type, A address, int32_t skipPixels,
               int32_t skipRows) {
    d->*f.format = format;
    d->*f.type = type;
    d->*f.address = address;
    d->*f.skipPixels = skipPixels;
    d->*f.skipRows = skipRows;
    d->*f.skipImages = 0;
    d->*f.swapBytes = 0;
    d->*f.lsbFirst = 1;
    d->*f.rowLength = d->width;
    d->*f.imageHeight = d->height;
    d->*f.alignment = __glElementSize(type);
}

}  // namespace

void __glSetSourceStoreModes(GlContext* ctx, PixelOpDesc* d) { CopyStoreModes(ctx, d, kSource, PixState(ctx).unpack); }
void __glSetDestStoreModes(GlContext* ctx, PixelOpDesc* d) { CopyStoreModes(ctx, d, kDest, PixState(ctx).pack); }

bool __glSetupSourceAddressing(GlContext*, PixelOpDesc* d) { return SetupAddressing(d, kSource); }

bool __glSetupDestAddressing(GlContext*, PixelOpDesc* d) {
    if (!SetupAddressing(d, kDest)) return false;
    d->srcClampable = d->dstClampable = 1;
    d->dstClearAlpha = d->rawIndices = 0;
    return true;
}

namespace {
GlPixelBufferDesc BufferOf(GlContext* ctx, GlPixelBuffer which) {
    GlPixelBufferDesc b{};
    const GlPixelDevice* dev = ctx->pixel ? ctx->pixel->device : nullptr;
    if (!dev || !dev->describe(ctx, which, &b)) {
        b.width = ctx->config.width;
        b.height = ctx->config.height;
    }
    return b;
}
}  // namespace

void __glInitReadBufferSource(GlContext* ctx, PixelOpDesc* d, GLint x, GLint y, GLsizei width, GLsizei height,
                              GLenum format) {
    const GlPixelBufferDesc b = BufferOf(ctx, GlPixelBuffer::Read);
    d->x = static_cast<float>(x);
    d->y = static_cast<float>(b.topDown ? b.height - y - 1 : y);
    d->rowStep = b.topDown ? -1 : 1;
    d->srcFormat = format;
    d->srcType = GL_FLOAT;
    d->width = width;
    d->height = height;
    d->srcAlignment = 1;
    d->srcSkipPixels = d->srcSkipRows = d->srcSkipImages = 0;
    d->srcSwapBytes = d->srcLsbFirst = 0;
    d->srcRowLength = width;
    d->srcImageHeight = height;
    d->srcComponentSize = 4;
    d->srcComponents = format == GL_RGBA ? 4 : __glPixelElementCount(format, GL_FLOAT);
    d->srcAddress = nullptr;
    d->srcPlain = 0;
}

bool __glClipReadRect(GlContext* ctx, PixelOpDesc* d) {
    const GlPixelBufferDesc b = BufferOf(ctx, GlPixelBuffer::Read);
    const int64_t W = b.width, H = b.height;
    int64_t x0 = static_cast<int64_t>(d->x), y0 = static_cast<int64_t>(d->y);
    int64_t width = d->width, height = d->height;
    const int64_t x1 = x0 + width;
    if (x0 < 0) {
        if (width < -x0) return false;
        d->dstSkipPixels += static_cast<int32_t>(-x0);
        d->x = 0;
        x0 = 0;
        width = x1;
    }
    if (x1 > W) {
        if (width < x1 - W) return false;
        width -= x1 - W;
    }
    if (d->rowStep > 0) {
        if (y0 < 0) {
            if (height < -y0) return false;
            d->dstSkipRows += static_cast<int32_t>(-y0);
            d->y = 0;
            height += y0;
            y0 = 0;  // the top is clipped from the clipped start
        }
        if (y0 + height > H) {
            const int64_t excess = y0 + height - H;
            if (height < excess) return false;
            height -= excess;
        }
    } else {
        if (y0 >= H) {
            const int64_t e = y0 + 1 - H;
            if (height < e) return false;
            d->dstSkipRows += static_cast<int32_t>(e);
            d->y = static_cast<float>(H - 1);
            height -= e;
            y0 = H - 1;
        }
        if (y0 - height < -1) {
            const int64_t e = -(y0 - height) - 1;
            if (height < e) return false;
            height -= e;
        }
    }
    d->width = static_cast<int32_t>(width);
    d->height = static_cast<int32_t>(height);
    return true;
}

bool __glInitImageSource(GlContext* ctx, PixelOpDesc* d, GLsizei width, GLsizei height, GLsizei depth,
                         GLenum format, GLenum type, const void* address) {
    d->width = width;
    d->height = height;
    d->depth = depth;
    d->srcFormat = format;
    d->srcType = type;
    d->srcAddress = static_cast<const uint8_t*>(address);
    __glSetSourceStoreModes(ctx, d);
    return __glSetupSourceAddressing(ctx, d);
}

bool __glInitPackedImageSource(GlContext* ctx, PixelOpDesc* d, GLsizei width, GLsizei height, GLsizei depth,
                               GLenum format, GLenum type, const void* address) {
    d->width = width;
    d->height = height;
    d->depth = depth;
    TightSide(d, kSource, format, type, static_cast<const uint8_t*>(address), 0, 0);
    d->dstDimensions = 0;
    return __glSetupSourceAddressing(ctx, d);
}

bool __glInitImageDest(GlContext* ctx, PixelOpDesc* d, GLenum format, GLenum type, void* address) {
    d->dstFormat = format;
    d->dstType = type;
    d->dstAddress = static_cast<uint8_t*>(address);
    __glSetDestStoreModes(ctx, d);
    if (!__glSetupDestAddressing(ctx, d)) return false;
    d->rasterX = 0;
    d->zoomX = 1.0f;
    return true;
}

bool __glInitPackedImageDestAt(GlContext* ctx, PixelOpDesc* d, GLint skipPixels, GLint skipRows, GLenum format,
                               GLenum type, void* address) {
    TightSide(d, kDest, format, type, static_cast<uint8_t*>(address), skipPixels, skipRows);
    if (skipPixels < 0 || skipRows < 0) {
        __glSetError(GL_INVALID_VALUE);
        return false;
    }
    return __glSetupDestAddressing(ctx, d);
}

bool __glInitPackedImageDest(GlContext* ctx, PixelOpDesc* d, GLenum format, GLenum type, void* address) {
    if (!__glInitPackedImageDestAt(ctx, d, 0, 0, format, type, address)) return false;
    d->dstDimensions = 0;
    return true;
}
