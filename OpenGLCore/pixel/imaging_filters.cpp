// The convolution filters: definition, copies, reads and parameters of the
// one-dimensional, two-dimensional and separable filters.
#include <cstring>
#include <type_traits>

#include "OpenGLCore/core/gl_enums.h"
#include "OpenGLCore/core/gl_setter.h"
#include "OpenGLCore/pixel/imaging_state.h"
#include "OpenGLCore/pixel/pixel_desc.h"
#include "OpenGLCore/pixel/pixel_transfer.h"

namespace {

// GL_CONVOLUTION_1D, GL_CONVOLUTION_2D and GL_SEPARABLE_2D are consecutive enum values, so the
// difference is 0, 1 or 2. Any other target gives an index out of range, so check the target
// before calling.
int FilterIndex(GLenum target) { return static_cast<int>(target - GL_CONVOLUTION_1D); }

// Step one and two of a definition or copy: the new size and formats,
// then zero-filled storage of width x height RGBA texels. False after
// GL_OUT_OF_MEMORY (the filter then has no storage).
bool PrepareFilter(GlContext* ctx, GlConvolutionFilter& f, GLsizei width, GLsizei height, GLenum internalFormat) {
    // Size and formats are stored before the allocation is tried. After a failure the filter
    // therefore has its new size but null storage, and a reader has to test the storage as well as
    // the size.
    f.width = width;
    f.height = height;
    f.format = f.baseFormat = __glImagingBaseFormat(internalFormat);
    f.internalFormat = internalFormat;
    f.type = GL_FLOAT;
    // The old image goes first, so a definition that then runs out of memory does not bring the
    // previous filter back.
    ctx->os.free(ctx, f.storage);
    f.storage = nullptr;
    // Sixteen bytes are four floats per texel, whatever the base format; 7 x 7 texels take 784
    // bytes. The product is formed in 64 bits so that it cannot wrap where size_t has 32.
    const uint64_t bytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 16;
    // A zero width or height counts as success: no error is recorded and the storage stays null.
    if (bytes == 0) return true;
    // The bound keeps the narrowing to size_t lossless. calloc supplies the zeros that remain when
    // no image is transferred afterwards.
    if (bytes <= SIZE_MAX / 2) f.storage = static_cast<float*>(ctx->os.calloc(ctx, 1, static_cast<size_t>(bytes)));
    if (!f.storage) {
        __glSetError(GL_OUT_OF_MEMORY);
        return false;
    }
    return true;
}

// A client image of width x height into the storage from float `offset`
// on, nothing applied and nothing clamped. The filter's scale and bias
// travel with the descriptor but are not applied.
void TransferIn(GlContext* ctx, GlConvolutionFilter& f, int64_t offset, GLsizei width, GLsizei height, GLenum format,
                GLenum type, const void* image) {
    // A null image is no error: the filter keeps its new size and the zeros from PrepareFilter.
    if (!image || width <= 0 || height <= 0) return;
    PixelOpDesc* d = __glImagingDesc(ctx);
    if (!__glInitImageSource(ctx, d, width, height, 1, format, type, image)) return;
    // The destination is tightly packed floats in the filter's base format, so `offset` counts
    // floats and not texels.
    if (!__glInitPackedImageDest(ctx, d, f.baseFormat, GL_FLOAT, f.storage + offset)) return;
    // Cleared after both set-up calls and before the run, since filter weights may lie outside
    // 0..1, such as the -4 in the middle of an edge kernel.
    d->srcClampable = d->dstClampable = 0;
    __glRunImageTransfer(ctx, d, 0);
}

// The reverse of TransferIn: the packed storage is the source and the client image the
// destination. The storage is tested too, because a filter whose allocation failed still reports a
// size.
void TransferOut(GlContext* ctx, const GlConvolutionFilter& f, int64_t offset, GLsizei width, GLsizei height,
                 GLenum format, GLenum type, void* image) {
    if (!image || width <= 0 || height <= 0 || !f.storage) return;
    PixelOpDesc* d = __glImagingDesc(ctx);
    if (!__glInitPackedImageSource(ctx, d, width, height, 1, f.baseFormat, GL_FLOAT, f.storage + offset)) return;
    if (!__glInitImageDest(ctx, d, format, type, image)) return;
    d->srcClampable = d->dstClampable = 0;
    __glRunImageTransfer(ctx, d, 0);
}

// The preamble of the defining calls: context, target, check, flush.
GlConvolutionFilter* Define(GLenum target, GLenum required, GLsizei width, GLsizei height, GLenum internalFormat,
                            GLenum format, GLenum type, GlContext** out) {
    GlContext* ctx = __glImagingCheckContext();
    if (!ctx) return nullptr;
    // The shared argument check accepts all three filter targets, so this test is what keeps a 2D
    // target out of the 1D call.
    if (target != required) return (void)__glSetError(GL_INVALID_ENUM), nullptr;
    if (!__glImagingCheck(__glCheckConvolutionArgs(ctx, target, width, height, internalFormat, format, type)))
        return nullptr;
    // Flushed only once the arguments are accepted, but before the caller changes the filter, so
    // that work already queued is not run with the new one.
    __glFlushPendingWork(ctx);
    *out = ctx;
    return __glLookupConvolutionFilter(ctx, target);
}

// Sets the change bit that belongs to this target's filter. The defining calls run it last, after
// size, formats and storage have their new values.
void Changed(GlContext* ctx, GLenum target) {
    // No back end here has filter hooks: only the change bit is set.
    __glImagingMarkChanged(ctx, kSoftFilterChanged[FilterIndex(target)]);
}

GLAPIENTRY void ConvolutionFilter1D(GLenum target, GLenum internalformat, GLsizei width, GLenum format, GLenum type,
                                    const void* image) {
    GlContext* ctx = nullptr;
    GlConvolutionFilter* f = Define(target, GL_CONVOLUTION_1D, width, 1, internalformat, format, type, &ctx);
    if (!f) return;
    // A one-dimensional filter is kept as an image of height 1, so it shares storage and transfer
    // code with the 2D filter.
    if (PrepareFilter(ctx, *f, width, 1, internalformat)) TransferIn(ctx, *f, 0, width, 1, format, type, image);
    // Reached after GL_OUT_OF_MEMORY as well, because by then the old filter is already gone.
    Changed(ctx, target);
}

GLAPIENTRY void ConvolutionFilter2D(GLenum target, GLenum internalformat, GLsizei width, GLsizei height,
                                    GLenum format, GLenum type, const void* image) {
    GlContext* ctx = nullptr;
    GlConvolutionFilter* f = Define(target, GL_CONVOLUTION_2D, width, height, internalformat, format, type, &ctx);
    if (!f) return;
    if (PrepareFilter(ctx, *f, width, height, internalformat))
        TransferIn(ctx, *f, 0, width, height, format, type, image);
    Changed(ctx, target);
}

GLAPIENTRY void SeparableFilter2D(GLenum target, GLenum internalformat, GLsizei width, GLsizei height, GLenum format,
                                  GLenum type, const void* row, const void* column) {
    GlContext* ctx = nullptr;
    GlConvolutionFilter* f = Define(target, GL_SEPARABLE_2D, width, height, internalformat, format, type, &ctx);
    if (!f) return;
    if (PrepareFilter(ctx, *f, width, height, internalformat)) {
        // Row and column are transferred separately, so a null pointer for one leaves that half
        // zero and does not stop the other.
        TransferIn(ctx, *f, 0, width, 1, format, type, row);
        // The column follows the row, counted in packed components: with width 5 and a
        // three-component base format it starts at float 15. GetSeparableFilter computes the same
        // offset, and the two have to change together.
        TransferIn(ctx, *f, static_cast<int64_t>(width) * __glImagingComponents(f->baseFormat), height, 1, format,
                   type, column);
    }
    Changed(ctx, target);
}

GLAPIENTRY void CopyConvolutionFilter1D(GLenum target, GLenum internalformat, GLint, GLint, GLsizei width) {
    GlContext* ctx = nullptr;
    // A copy has no client format or type; GL_RGBA and GL_FLOAT are passed only to get through the
    // argument check that Define shares with the other calls.
    GlConvolutionFilter* f = Define(target, GL_CONVOLUTION_1D, width, 1, internalformat, GL_RGBA, GL_FLOAT, &ctx);
    if (!f) return;
    // No back end provides a copy hook: the filter stays zero-filled.
    PrepareFilter(ctx, *f, width, 1, internalformat);
    Changed(ctx, target);
}

GLAPIENTRY void CopyConvolutionFilter2D(GLenum target, GLenum internalformat, GLint, GLint, GLsizei width,
                                        GLsizei height) {
    GlContext* ctx = nullptr;
    GlConvolutionFilter* f =
        Define(target, GL_CONVOLUTION_2D, width, height, internalformat, GL_RGBA, GL_FLOAT, &ctx);
    if (!f) return;
    // The result can be ignored: an allocation failure has already recorded its error, and the
    // change bit is due in both cases.
    PrepareFilter(ctx, *f, width, height, internalformat);
    Changed(ctx, target);
}

GLAPIENTRY void GetConvolutionFilter(GLenum target, GLenum format, GLenum type, void* image) {
    GlContext* ctx = __glImagingCheckContext();
    if (!ctx) return;
    // The argument check below would let GL_SEPARABLE_2D through, but that filter holds two images
    // and is read by GetSeparableFilter.
    if (target != GL_CONVOLUTION_1D && target != GL_CONVOLUTION_2D) return (void)__glSetError(GL_INVALID_ENUM);
    // The zero sizes and GL_RGBA always pass, which leaves the client's format and type as the
    // only things tested.
    if (!__glImagingCheck(__glCheckConvolutionArgs(ctx, target, 0, 0, GL_RGBA, format, type))) return;
    const GlConvolutionFilter* f = __glLookupConvolutionFilter(ctx, target);
    TransferOut(ctx, *f, 0, f->width, f->height, format, type, image);
}

// The unnamed last parameter is GL's `span`, which is reserved and ignored here.
GLAPIENTRY void GetSeparableFilter(GLenum target, GLenum format, GLenum type, void* row, void* column, void*) {
    GlContext* ctx = __glImagingCheckContext();
    if (!ctx) return;
    if (target != GL_SEPARABLE_2D) return (void)__glSetError(GL_INVALID_ENUM);
    if (!__glImagingCheck(__glCheckConvolutionArgs(ctx, target, 0, 0, GL_RGBA, format, type))) return;
    const GlConvolutionFilter* f = __glLookupConvolutionFilter(ctx, target);
    TransferOut(ctx, *f, 0, f->width, 1, format, type, row);
    // The column is read from where SeparableFilter2D put it. A null `row` or `column` skips just
    // that half.
    TransferOut(ctx, *f, static_cast<int64_t>(f->width) * __glImagingComponents(f->baseFormat), f->height, 1, format,
                type, column);
}

// Takes 64 bits so that a large value from a float parameter is compared as it is and cannot wrap
// round to a valid mode.
bool IsBorderMode(int64_t m) {
    return m == GL_REDUCE || m == GL_IGNORE_BORDER_HP || m == GL_CONSTANT_BORDER || m == GL_REPLICATE_BORDER;
}

// Integers of the border colour: c to (2c + 1) / (2^32 - 1).
float SignedToFloat(GLint c) {
    // The ends map exactly: 2147483647 gives 1 and -2147483648 gives -1, while 0 gives a tiny
    // positive value. Doubling in long double avoids the overflow that 2 * c would have in int.
    return static_cast<float>((2.0L * c + 1.0L) / 4294967295.0L);
}

// Converting a NaN or an out-of-range float to an integer is undefined in C++, so those cases are
// answered first. The limits lie just inside the int64_t range; other values lose their fraction,
// 2.9 giving 2 and -2.9 giving -2.
int64_t TruncToInt(float v) {
    if (!(v == v)) return 0;
    if (v >= 9.2e18f) return INT64_MAX;
    if (v <= -9.2e18f) return INT64_MIN;
    return static_cast<int64_t>(v);
}

// Shared by the integer and float setters. The border mode reads one element of `params`, the
// other names read four, so the array has to be that long.
template <class T>
void SetParameter(GLenum target, GLenum pname, const T* params) {
    GlContext* ctx = __glImagingCheckContext();
    if (!ctx) return;
    if (!params) return (void)__glSetError(GL_INVALID_VALUE);
    GlConvolutionFilter* f = __glLookupConvolutionFilter(ctx, target);
    if (!f) return (void)__glSetError(GL_INVALID_ENUM);
    __glFlushPendingWork(ctx);
    switch (pname) {
    case GL_CONVOLUTION_BORDER_MODE: {
        int64_t m;
        // Enum values are small enough for a float to hold exactly: GL_REDUCE passed as 32790.0
        // comes back as 32790.
        if constexpr (std::is_floating_point_v<T>) m = TruncToInt(params[0]);
        else m = params[0];
        // A refused mode leaves the old one in force.
        if (!IsBorderMode(m)) return (void)__glSetError(GL_INVALID_ENUM);
        f->borderMode = static_cast<GLenum>(m);
        return;
    }
    case GL_CONVOLUTION_FILTER_SCALE:
    case GL_CONVOLUTION_FILTER_BIAS: {
        float* dst = pname == GL_CONVOLUTION_FILTER_SCALE ? f->scale : f->bias;
        // Integers are taken at face value here, 2 becoming 2.0, unlike the border colour, whose
        // integers are mapped to -1..1.
        for (int i = 0; i < 4; ++i) dst[i] = static_cast<float>(params[i]);
        return;
    }
    case GL_CONVOLUTION_BORDER_COLOR:
        for (int i = 0; i < 4; ++i) {
            if constexpr (std::is_floating_point_v<T>) f->borderColor[i] = params[i];
            else f->borderColor[i] = SignedToFloat(params[i]);
        }
        return;
    default: return (void)__glSetError(GL_INVALID_ENUM);
    }
}

template <class T>
void SetParameter1(GLenum target, GLenum pname, T param) {
    GlContext* ctx = __glGetCurrentContext();
    // The scalar forms accept the border mode alone, as the other names need four values. Without
    // a context, or while begin_mode is 1, this test is skipped and SetParameter's own context
    // check comes first.
    if (ctx && ctx->imm.begin_mode != 1 && pname != GL_CONVOLUTION_BORDER_MODE)
        return (void)__glSetError(GL_INVALID_ENUM);
    const T four[4] = {param, 0, 0, 0};  // the single value, in the vector forms' shape
    SetParameter(target, pname, four);
}

template <class T>
void GetParameter(GLenum target, GLenum pname, T* params) {
    GlContext* ctx = __glImagingCheckContext();
    if (!ctx) return;
    if (!params) return (void)__glSetError(GL_INVALID_VALUE);
    const GlConvolutionFilter* f = __glLookupConvolutionFilter(ctx, target);
    if (!f) return (void)__glSetError(GL_INVALID_ENUM);
    // Floats go out unchanged. Integers are truncated and then held to the 32-bit range: 0.5 reads
    // as 0 and 3e9 as 2147483647.
    auto put4 = [&](const float* v) {
        for (int i = 0; i < 4; ++i) {
            if constexpr (std::is_floating_point_v<T>) params[i] = v[i];
            else params[i] = static_cast<T>(TruncToInt(v[i]) > INT32_MAX ? INT32_MAX
                                            : TruncToInt(v[i]) < INT32_MIN ? INT32_MIN
                                                                           : TruncToInt(v[i]));
        }
    };
    // Set by each case that breaks; the four-value cases and the default return before it is read.
    int32_t v;
    switch (pname) {
    case GL_CONVOLUTION_BORDER_MODE: v = static_cast<int32_t>(f->borderMode); break;
    case GL_CONVOLUTION_FILTER_SCALE: return put4(f->scale);
    case GL_CONVOLUTION_FILTER_BIAS: return put4(f->bias);
    case GL_CONVOLUTION_BORDER_COLOR: return put4(f->borderColor);
    case GL_CONVOLUTION_FORMAT: v = static_cast<int32_t>(f->format); break;
    case GL_CONVOLUTION_WIDTH: v = f->width; break;
    case GL_CONVOLUTION_HEIGHT: v = f->height; break;
    case GL_MAX_CONVOLUTION_WIDTH: v = kMaxConvolutionSize; break;
    // A 1D filter has no height to limit, so the answer is 0 although its stored height is 1.
    case GL_MAX_CONVOLUTION_HEIGHT: v = target == GL_CONVOLUTION_1D ? 0 : kMaxConvolutionSize; break;
    default: return (void)__glSetError(GL_INVALID_ENUM);
    }
    params[0] = static_cast<T>(v);
}

GLAPIENTRY void ConvolutionParameteri(GLenum t, GLenum p, GLint v) { SetParameter1(t, p, v); }
GLAPIENTRY void ConvolutionParameterf(GLenum t, GLenum p, GLfloat v) { SetParameter1(t, p, v); }
GLAPIENTRY void ConvolutionParameteriv(GLenum t, GLenum p, const GLint* v) { SetParameter(t, p, v); }
GLAPIENTRY void ConvolutionParameterfv(GLenum t, GLenum p, const GLfloat* v) { SetParameter(t, p, v); }
GLAPIENTRY void GetConvolutionParameteriv(GLenum t, GLenum p, GLint* v) { GetParameter(t, p, v); }
GLAPIENTRY void GetConvolutionParameterfv(GLenum t, GLenum p, GLfloat* v) { GetParameter(t, p, v); }

}  // namespace

// Returns the error without recording it; callers pass it to __glImagingCheck. The height is
// ignored for GL_CONVOLUTION_1D, and zero sizes are valid.
GLenum __glCheckConvolutionArgs(GlContext*, GLenum target, GLsizei width, GLsizei height, GLenum internalFormat,
                                GLenum format, GLenum type) {
    if (target == GL_CONVOLUTION_1D) {
        if (width < 0 || width > kMaxConvolutionSize) return GL_INVALID_VALUE;
    } else if (target == GL_CONVOLUTION_2D || target == GL_SEPARABLE_2D) {
        if (width < 0 || width > kMaxConvolutionSize || height < 0 || height > kMaxConvolutionSize)
            return GL_INVALID_VALUE;
    } else {
        return GL_INVALID_ENUM;
    }
    // Because of this test, PrepareFilter is not reached with an internal format that has no base
    // format.
    if (__glImagingBaseFormat(internalFormat) == 0) return GL_INVALID_ENUM;
    return __glImagingFormatTypeError(format, type);
}

// Writes just the slots named here and leaves the rest of the array alone.
void __glFilterFillEntries(GlEntry* slots) {
    slots[kSlot_glConvolutionFilter1D] = ImagingEntry(&ConvolutionFilter1D);
    slots[kSlot_glConvolutionFilter2D] = ImagingEntry(&ConvolutionFilter2D);
    slots[kSlot_glSeparableFilter2D] = ImagingEntry(&SeparableFilter2D);
    slots[kSlot_glCopyConvolutionFilter1D] = ImagingEntry(&CopyConvolutionFilter1D);
    slots[kSlot_glCopyConvolutionFilter2D] = ImagingEntry(&CopyConvolutionFilter2D);
    slots[kSlot_glGetConvolutionFilter] = ImagingEntry(&GetConvolutionFilter);
    slots[kSlot_glGetSeparableFilter] = ImagingEntry(&GetSeparableFilter);
    slots[kSlot_glConvolutionParameteri] = ImagingEntry(&ConvolutionParameteri);
    slots[kSlot_glConvolutionParameterf] = ImagingEntry(&ConvolutionParameterf);
    slots[kSlot_glConvolutionParameteriv] = ImagingEntry(&ConvolutionParameteriv);
    slots[kSlot_glConvolutionParameterfv] = ImagingEntry(&ConvolutionParameterfv);
    slots[kSlot_glGetConvolutionParameteriv] = ImagingEntry(&GetConvolutionParameteriv);
    slots[kSlot_glGetConvolutionParameterfv] = ImagingEntry(&GetConvolutionParameterfv);
}
