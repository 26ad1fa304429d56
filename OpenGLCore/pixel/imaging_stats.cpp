// Histogram and minmax: definition, reset, read and parameter queries.
#include <cstring>
#include <type_traits>

#include "OpenGLCore/core/gl_enums.h"
#include "OpenGLCore/core/gl_setter.h"
#include "OpenGLCore/pixel/imaging_state.h"
#include "OpenGLCore/pixel/pixel_desc.h"
#include "OpenGLCore/pixel/pixel_transfer.h"

namespace {

// Implements the histogram and minmax calls on the records held in the context's imaging state. A
// defining call checks its arguments, flushes pending work, rewrites the record, clears its
// results and marks the change for the software device. The reading calls send the stored results
// through the pixel transfer path into client memory and can reset them afterwards. Base format
// and width determine how much of a record is in use, so they must be set before anything is
// cleared.
constexpr uint32_t kFloatMaxBits = 0x7F7FFFFF, kFloatLowestBits = 0xFF7FFFFF;

float FromBits(uint32_t b) {
    float f;
    // Copying the bytes reinterprets the bits without breaking the aliasing rules, which a pointer
    // cast would do.
    std::memcpy(&f, &b, sizeof f);
    return f;
}

// The base formats of histograms and minmax (intensity has none).
GLenum StatBase(GLenum internalFormat) {
    const GLenum b = __glImagingBaseFormat(internalFormat);
    // Returning 0 makes intensity look like an unknown format, so both argument checks reject it
    // with GL_INVALID_ENUM.
    return b == GL_INTENSITY ? 0 : b;
}

// Storage, byte size and sink are left alone; only what describes the bins is zeroed.
void ClearSizes(GlHistogram& h) {
    h.width = 0;
    h.format = h.internalFormat = h.baseFormat = h.type = 0;
    h.redSize = h.greenSize = h.blueSize = h.alphaSize = h.luminanceSize = 0;
}

void SetSizes(GlHistogram& h, GLenum base) {
    h.redSize = h.greenSize = h.blueSize = h.alphaSize = h.luminanceSize = 0;
    switch (base) {
    // Sizes are in bits: each bin counter is a uint32_t, so a component that is present reports 32
    // and an absent one 0.
    case GL_ALPHA: h.alphaSize = 32; break;
    case GL_LUMINANCE: h.luminanceSize = 32; break;
    case GL_LUMINANCE_ALPHA: h.luminanceSize = h.alphaSize = 32; break;
    case GL_RGB: h.redSize = h.greenSize = h.blueSize = 32; break;
    default: h.redSize = h.greenSize = h.blueSize = h.alphaSize = 32; break;
    }
}

// Defines a real or proxy histogram and returns whether the record now holds the requested
// definition. The arguments must already have passed __glCheckHistogramArgs, because the base
// format is not tested again here.
bool SetupHistogram(GlContext* ctx, GlHistogram& h, bool isProxy, GLsizei width, GLenum internalFormat,
                    GLboolean sink) {
    const GLenum base = StatBase(internalFormat);
    // The product is taken in 64 bits because a large width would overflow 32. With GL_RGBA, 8192
    // entries need 8192 * 4 * 4 = 131072 bytes, exactly the limit and accepted; 16384 entries need
    // 262144 and are refused.
    const int64_t bytes = static_cast<int64_t>(width) * __glImagingComponents(base) * 4;
    if (bytes > kImagingTableByteLimit) {
        ClearSizes(h);
        // A proxy reports the refusal through its zeroed width and sizes, without a GL error.
        if (!isProxy) __glSetError(GL_TABLE_TOO_LARGE);
        return false;
    }
    if (!isProxy) {
        ctx->os.free(ctx, h.storage);
        // The pointer is cleared at once, so neither a failed allocation nor a width of 0 leaves
        // it pointing at freed memory.
        h.storage = nullptr;
        h.byteSize = 0;
        if (bytes > 0) {
            h.storage = static_cast<uint32_t*>(ctx->os.alloc(ctx, static_cast<size_t>(bytes)));
            if (!h.storage) {
                ClearSizes(h);
                __glSetError(GL_OUT_OF_MEMORY);
                return false;
            }
        }
    }
    h.width = width;
    h.internalFormat = internalFormat;
    h.format = h.baseFormat = base;
    h.type = GL_UNSIGNED_INT;
    SetSizes(h, base);
    h.sink = sink ? 1 : 0;
    // The narrowing cannot lose bits, since the byte count has passed the limit test. A proxy owns
    // no storage and so records 0.
    h.byteSize = isProxy ? 0 : static_cast<int32_t>(bytes);
    return true;
}

void ClearHistogram(GlHistogram& h) {
    // The size is computed from the current width and base format, so a new definition must be
    // stored before this runs.
    if (h.storage && h.width > 0)
        std::memset(h.storage, 0, static_cast<size_t>(h.width) * __glImagingComponents(h.baseFormat) * 4);
}

void ResetMinmaxValues(GlMinmax& m) {
    const int32_t k = __glImagingComponents(m.baseFormat);
    for (int32_t i = 0; i < k; ++i) {
        // Minima start at the largest finite float and maxima at the lowest, so the first ordinary
        // value replaces both. The maxima follow directly after the k minima: GL_LUMINANCE uses
        // slots 0 and 1, GL_RGBA uses 0 to 3 and 4 to 7.
        m.values[i] = FromBits(kFloatMaxBits);
        m.values[k + i] = FromBits(kFloatLowestBits);
    }
}

// The read of glGetHistogram and glGetMinmax: `width` pixels of the
// source in its format and type into client memory under the pack modes.
void ReadOut(GlContext* ctx, GLsizei width, GLenum srcFormat, GLenum srcType, const void* src, bool raw,
             GLenum format, GLenum type, void* values) {
    PixelOpDesc* d = __glImagingDesc(ctx);
    if (!__glInitPackedImageSource(ctx, d, width, 1, 1, srcFormat, srcType, src)) return;
    if (!__glInitImageDest(ctx, d, format, type, values)) return;
    // These flags are written after both set-up calls, so they override whatever those calls
    // stored in the descriptor.
    d->srcClampable = d->dstClampable = 0;
    d->rawIndices = raw ? 1 : 0;
    __glRunImageTransfer(ctx, d, 0);
}

template <class T>
void Put(T* params, int32_t v) {
    // An enum is returned as its numeric value even in the float queries: GL_RGBA, 0x1908, becomes
    // 6408.0.
    params[0] = static_cast<T>(v);
}

GLAPIENTRY void Histogram(GLenum target, GLsizei width, GLenum internalformat, GLboolean sink) {
    GlContext* ctx = __glImagingCheckContext();
    // The checks come before the flush, so a rejected call neither draws pending work nor touches
    // a record.
    if (!ctx || !__glImagingCheck(__glCheckHistogramArgs(ctx, target, width, internalformat))) return;
    __glFlushPendingWork(ctx);
    bool proxy = false;
    GlHistogram* h = __glLookupHistogram(ctx, target, &proxy);
    // SetupHistogram must stay the first operand: it updates proxy and zero-width records too, and
    // only then do those cases leave, having no bins to clear.
    if (!SetupHistogram(ctx, *h, proxy, width, internalformat, sink) || proxy || width == 0) return;
    ClearHistogram(*h);
    // No back end here has histogram hooks: only the change bit is set.
    __glImagingMarkChanged(ctx, kSoftHistogramChanged);
}

GLAPIENTRY void ResetHistogram(GLenum target) {
    GlContext* ctx = __glImagingCheckContext();
    if (!ctx) return;
    if (target != GL_HISTOGRAM) return (void)__glSetError(GL_INVALID_ENUM);
    __glFlushPendingWork(ctx);
    ClearHistogram(Imaging(ctx).histogram);
    __glImagingMarkChanged(ctx, kSoftHistogramChanged);
}

GLAPIENTRY void GetHistogram(GLenum target, GLboolean reset, GLenum format, GLenum type, void* values) {
    GlContext* ctx = __glImagingCheckContext();
    if (!ctx) return;
    if (target != GL_HISTOGRAM) return (void)__glSetError(GL_INVALID_ENUM);
    if (!__glImagingCheck(__glImagingFormatTypeError(format, type))) return;
    GlHistogram& h = Imaging(ctx).histogram;
    // An undefined histogram is no error; the call returns and leaves client memory untouched.
    if (!h.storage || h.width <= 0) return;
    // A null destination skips only the copy, so a caller can still use the call to reset the
    // bins. The counters are read as unsigned integers with the raw flag set.
    if (values) ReadOut(ctx, h.width, h.baseFormat, GL_UNSIGNED_INT, h.storage, true, format, type, values);
    if (reset) ClearHistogram(h);
}

template <class T>
void GetHistogramParameter(GLenum target, GLenum pname, T* params) {
    GlContext* ctx = __glImagingCheckContext();
    if (!ctx) return;
    __glFlushPendingWork(ctx);
    bool proxy = false;
    const GlHistogram* h = __glLookupHistogram(ctx, target, &proxy);
    // A bad target has already recorded its error in the lookup; a null destination is ignored
    // silently.
    if (!h || !params) return;
    switch (pname) {
    case GL_HISTOGRAM_WIDTH: return Put(params, h->width);
    case GL_HISTOGRAM_FORMAT: return Put(params, static_cast<int32_t>(h->internalFormat));
    case GL_HISTOGRAM_RED_SIZE: return Put(params, h->redSize);
    case GL_HISTOGRAM_GREEN_SIZE: return Put(params, h->greenSize);
    case GL_HISTOGRAM_BLUE_SIZE: return Put(params, h->blueSize);
    case GL_HISTOGRAM_ALPHA_SIZE: return Put(params, h->alphaSize);
    case GL_HISTOGRAM_LUMINANCE_SIZE: return Put(params, h->luminanceSize);
    case GL_HISTOGRAM_SINK: return Put(params, (h->sink & 0xff) ? 1 : 0);
    default:
        __glSetError(GL_INVALID_ENUM);
        // An unknown name still writes 0 after the error, whereas GetMinmaxParameter leaves the
        // destination unchanged.
        return Put(params, 0);
    }
}

GLAPIENTRY void Minmax(GLenum target, GLenum internalformat, GLboolean sink) {
    GlContext* ctx = __glImagingCheckContext();
    if (!ctx || !__glImagingCheck(__glCheckMinmaxArgs(ctx, target, internalformat))) return;
    __glFlushPendingWork(ctx);
    GlMinmax& m = Imaging(ctx).minmax;
    // The base format has to be stored before ResetMinmaxValues, which derives from it how many
    // slots to fill.
    m.format = m.baseFormat = StatBase(internalformat);
    m.internalFormat = internalformat;
    m.type = GL_FLOAT;
    m.sink = sink ? 1 : 0;
    ResetMinmaxValues(m);
    __glImagingMarkChanged(ctx, kSoftMinmaxChanged);
}

GLAPIENTRY void ResetMinmax(GLenum target) {
    GlContext* ctx = __glImagingCheckContext();
    if (!ctx) return;
    if (target != GL_MINMAX) return (void)__glSetError(GL_INVALID_ENUM);
    __glFlushPendingWork(ctx);
    ResetMinmaxValues(Imaging(ctx).minmax);
    // The minmax record changed, not the histogram.
    __glImagingMarkChanged(ctx, kSoftMinmaxChanged);
}

GLAPIENTRY void GetMinmax(GLenum target, GLboolean reset, GLenum format, GLenum type, void* values) {
    GlContext* ctx = __glImagingCheckContext();
    if (!ctx) return;
    if (target != GL_MINMAX) return (void)__glSetError(GL_INVALID_ENUM);
    if (!__glImagingCheck(__glImagingFormatTypeError(format, type))) return;
    // Pending work is drawn before the values are read or reset.
    __glFlushPendingWork(ctx);
    GlMinmax& m = Imaging(ctx).minmax;
    if (values) {
        // The minima and maxima as two pixels, copied out first so that the
        // read never aliases the record it may reset.
        float pair[8];
        std::memcpy(pair, m.values, sizeof pair);
        // The two pixels lie back to back in the record's base format. For GL_RGB, floats 0 to 2
        // are the minima and 3 to 5 the maxima; the last two copied floats are not used.
        ReadOut(ctx, 2, m.baseFormat, GL_FLOAT, pair, false, format, type, values);
    }
    if (reset) ResetMinmaxValues(m);
}

template <class T>
void GetMinmaxParameter(GLenum target, GLenum pname, T* params) {
    GlContext* ctx = __glImagingCheckContext();
    if (!ctx) return;
    const GlMinmax* m = __glLookupMinmax(ctx, target);
    if (!m || !params) return;
    switch (pname) {
    case GL_MINMAX_FORMAT: return Put(params, static_cast<int32_t>(m->internalFormat));
    case GL_MINMAX_SINK: return Put(params, (m->sink & 0xff) ? 1 : 0);
    default: return (void)__glSetError(GL_INVALID_ENUM);
    }
}

// These wrappers give each template instance a plain function with the GL calling convention,
// whose address can go into a slot.
GLAPIENTRY void GetHistogramParameteriv(GLenum t, GLenum p, GLint* v) { GetHistogramParameter(t, p, v); }
GLAPIENTRY void GetHistogramParameterfv(GLenum t, GLenum p, GLfloat* v) { GetHistogramParameter(t, p, v); }
GLAPIENTRY void GetMinmaxParameteriv(GLenum t, GLenum p, GLint* v) { GetMinmaxParameter(t, p, v); }
GLAPIENTRY void GetMinmaxParameterfv(GLenum t, GLenum p, GLfloat* v) { GetMinmaxParameter(t, p, v); }

}  // namespace

GLenum __glCheckHistogramArgs(GlContext*, GLenum target, GLsizei width, GLenum internalFormat) {
    if (target != GL_HISTOGRAM && target != GL_PROXY_HISTOGRAM) return GL_INVALID_ENUM;
    if (StatBase(internalFormat) == 0) return GL_INVALID_ENUM;
    // A power of two shares no bit with its predecessor: 256 & 255 is 0, while 300 & 299 is 296
    // and fails. Zero passes as a valid empty histogram. The sign test comes first, so the
    // subtraction never runs on a negative width. The storage limit is left to SetupHistogram.
    if (width < 0 || (width & (width - 1)) != 0) return GL_INVALID_VALUE;
    return 0;
}

GLenum __glCheckMinmaxArgs(GlContext*, GLenum target, GLenum internalFormat) {
    // Minmax has no proxy target, so a single value is accepted.
    if (target != GL_MINMAX) return GL_INVALID_ENUM;
    if (StatBase(internalFormat) == 0) return GL_INVALID_ENUM;
    return 0;
}

void __glStatisticsFillEntries(GlEntry* slots) {
    // ImagingEntry casts the signature away, so the compiler cannot detect a function stored in
    // the wrong slot; each slot name must match its function.
    slots[kSlot_glHistogram] = ImagingEntry(&Histogram);
    slots[kSlot_glResetHistogram] = ImagingEntry(&ResetHistogram);
    slots[kSlot_glGetHistogram] = ImagingEntry(&GetHistogram);
    slots[kSlot_glGetHistogramParameteriv] = ImagingEntry(&GetHistogramParameteriv);
    slots[kSlot_glGetHistogramParameterfv] = ImagingEntry(&GetHistogramParameterfv);
    slots[kSlot_glMinmax] = ImagingEntry(&Minmax);
    slots[kSlot_glResetMinmax] = ImagingEntry(&ResetMinmax);
    slots[kSlot_glGetMinmax] = ImagingEntry(&GetMinmax);
    slots[kSlot_glGetMinmaxParameteriv] = ImagingEntry(&GetMinmaxParameteriv);
    slots[kSlot_glGetMinmaxParameterfv] = ImagingEntry(&GetMinmaxParameterfv);
}
