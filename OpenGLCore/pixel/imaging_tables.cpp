// The colour tables: definition, sub-table updates, copies, reads and
// parameters of the three tables and their proxies.
#include <cstring>
#include <type_traits>

#include "OpenGLCore/core/gl_enums.h"
#include "OpenGLCore/core/gl_setter.h"
#include "OpenGLCore/pixel/imaging_state.h"
#include "OpenGLCore/pixel/pixel_desc.h"
#include "OpenGLCore/pixel/pixel_transfer.h"

namespace {

// Index of a non-proxy record among the three tables.
int TableIndex(const GlContext* ctx, const GlColorTable* t) {
    return static_cast<int>(t - ctx->pixel->imagingRecords->tables);
}

void ClearFormat(GlColorTable& t) {
    t.internalFormat = 0;
    t.width = 0;
    t.storageType = t.format = t.baseFormat = 0;
    t.redSize = t.greenSize = t.blueSize = t.alphaSize = t.luminanceSize = t.intensitySize = 0;
}

void SetSizes(GlColorTable& t, GLenum base) {
    t.redSize = t.greenSize = t.blueSize = t.alphaSize = t.luminanceSize = t.intensitySize = 0;
    switch (base) {
    case GL_ALPHA: t.alphaSize = 8; break;
    case GL_LUMINANCE: t.luminanceSize = 8; break;
    case GL_LUMINANCE_ALPHA: t.luminanceSize = t.alphaSize = 8; break;
    case GL_INTENSITY: t.intensitySize = 8; break;
    case GL_RGB: t.redSize = t.greenSize = t.blueSize = 8; break;
    default: t.redSize = t.greenSize = t.blueSize = t.alphaSize = 8; break;
    }
}

bool SetupTable(GlContext* ctx, GlColorTable& t, bool isProxy, GLenum internalFormat, GLsizei width) {
    const GLenum base = __glImagingBaseFormat(internalFormat);
    const int64_t bytes = static_cast<int64_t>(__glImagingComponents(base)) * width * 4;
    if (bytes > kImagingTableByteLimit) {
        ClearFormat(t);
        if (!isProxy) __glSetError(GL_TABLE_TOO_LARGE);
        return false;
    }
    if (!isProxy) {
        ctx->os.free(ctx, t.storage);
        t.storage = nullptr;
        if (bytes > 0) {
            t.storage = static_cast<float*>(ctx->os.calloc(ctx, 1, static_cast<size_t>(bytes)));
            if (!t.storage) {
                // No storage: the record reads as an empty table, never as a
                // table of the new size without entries.
                ClearFormat(t);
                __glSetError(GL_OUT_OF_MEMORY);
                return false;
            }
        }
    }
    t.width = width;
    t.internalFormat = internalFormat;
    t.format = t.baseFormat = base;
    t.storageType = GL_FLOAT;
    SetSizes(t, base);
    return true;
}

// Client entries into the table's storage from entry `start` on. The
// table's scale and bias travel with the descriptor but are not applied.
void TransferIn(GlContext* ctx, GlColorTable& t, GLsizei start, GLsizei count, GLenum format, GLenum type,
                const void* data) {
    if (count <= 0 || !data) return;
    PixelOpDesc* d = __glImagingDesc(ctx);
    if (!__glInitImageSource(ctx, d, count, 1, 1, format, type, data)) return;
    if (!__glInitPackedImageDestAt(ctx, d, start, 0, t.baseFormat, GL_FLOAT, t.storage)) return;
    d->srcClampable = 0;
    d->dstClampable = 1;
    __glRunImageTransfer(ctx, d, 0);
}

void Changed(GlContext* ctx, const GlColorTable* t) {
    // No back end here has colour-table hooks: only the software device's
    // change bit is set.
    __glImagingMarkChanged(ctx, kSoftColorTableChanged[TableIndex(ctx, t)]);
}

GlColorTable* Table(GlContext* ctx, GLenum target, bool* proxy) {
    return __glLookupColorTable(ctx, target, proxy);
}

template <class T>
void SetParameter(GLenum target, GLenum pname, const T* params) {
    GlContext* ctx = __glImagingCheckContext();
    if (!ctx) return;
    if (!params) return (void)__glSetError(GL_INVALID_VALUE);
    bool proxy = false;
    GlColorTable* t = Table(ctx, target, &proxy);
    if (!t) return;
    if (proxy) return (void)__glSetError(GL_INVALID_ENUM);
    float* dst = pname == GL_COLOR_TABLE_SCALE ? t->scale : (pname == GL_COLOR_TABLE_BIAS ? t->bias : nullptr);
    if (!dst) return (void)__glSetError(GL_INVALID_ENUM);
    __glFlushPendingWork(ctx);
    for (int i = 0; i < 4; ++i) dst[i] = static_cast<float>(params[i]);
}

int32_t Truncate(float v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(v);
}

template <class T>
void GetParameter(GLenum target, GLenum pname, T* params) {
    GlContext* ctx = __glImagingCheckContext();
    if (!ctx) return;
    if (!params) return (void)__glSetError(GL_INVALID_VALUE);
    bool proxy = false;
    const GlColorTable* t = Table(ctx, target, &proxy);
    if (!t) return;
    auto put4 = [&](const float* v) {
        for (int i = 0; i < 4; ++i) {
            if constexpr (std::is_floating_point_v<T>) params[i] = v[i];
            else params[i] = static_cast<T>(Truncate(v[i]));
        }
    };
    int32_t value;
    switch (pname) {
    case GL_COLOR_TABLE_SCALE:
    case GL_COLOR_TABLE_BIAS:
        if (proxy) return (void)__glSetError(GL_INVALID_ENUM);
        return put4(pname == GL_COLOR_TABLE_SCALE ? t->scale : t->bias);
    case GL_COLOR_TABLE_FORMAT: value = static_cast<int32_t>(t->internalFormat); break;
    case GL_COLOR_TABLE_WIDTH: value = t->width; break;
    case GL_COLOR_TABLE_RED_SIZE: value = t->redSize; break;
    case GL_COLOR_TABLE_GREEN_SIZE: value = t->greenSize; break;
    case GL_COLOR_TABLE_BLUE_SIZE: value = t->blueSize; break;
    case GL_COLOR_TABLE_ALPHA_SIZE: value = t->alphaSize; break;
    case GL_COLOR_TABLE_LUMINANCE_SIZE: value = t->luminanceSize; break;
    case GL_COLOR_TABLE_INTENSITY_SIZE: value = t->intensitySize; break;
    default: return (void)__glSetError(GL_INVALID_ENUM);
    }
    params[0] = static_cast<T>(value);
}

}  // namespace

GLenum __glCheckColorTableArgs(GlContext*, GLenum target, GLenum internalFormat, GLsizei width, GLenum format,
                               GLenum type) {
    if (target < GL_COLOR_TABLE || target > GL_PROXY_POST_COLOR_MATRIX_COLOR_TABLE) return GL_INVALID_ENUM;
    const GLenum base = __glImagingBaseFormat(internalFormat);
    if (base == 0) return GL_INVALID_ENUM;
    if (width < 0 || (width & (width - 1)) != 0) return GL_INVALID_VALUE;
    if (!__glImagingPlainType(type)) return GL_INVALID_ENUM;
    if (static_cast<int64_t>(width) * __glElementSize(type) * __glImagingComponents(base) > kImagingTableByteLimit)
        return GL_TABLE_TOO_LARGE;
    if (!__glImagingClientFormat(format)) return GL_INVALID_ENUM;
    return 0;
}

GLenum __glCheckColorSubTableArgs(GlContext*, GLenum target, GLsizei start, GLsizei count, GLenum format,
                                  GLenum type) {
    if (target < GL_COLOR_TABLE || target > GL_PROXY_POST_COLOR_MATRIX_COLOR_TABLE) return GL_INVALID_ENUM;
    if (start < 0 || count < 0) return GL_INVALID_VALUE;
    if (!__glImagingClientFormat(format) || !__glImagingPlainType(type)) return GL_INVALID_ENUM;
    return 0;
}

namespace {

GLAPIENTRY void ColorTable(GLenum target, GLenum internalformat, GLsizei width, GLenum format, GLenum type,
                           const void* table) {
    GlContext* ctx = __glImagingCheckContext();
    if (!ctx || !__glImagingCheck(__glCheckColorTableArgs(ctx, target, internalformat, width, format, type))) return;
    __glFlushPendingWork(ctx);
    bool proxy = false;
    GlColorTable* t = Table(ctx, target, &proxy);
    if (!SetupTable(ctx, *t, proxy, internalformat, width) || proxy || width == 0) return;
    TransferIn(ctx, *t, 0, width, format, type, table);
    Changed(ctx, t);
}

GLAPIENTRY void ColorSubTable(GLenum target, GLsizei start, GLsizei count, GLenum format, GLenum type,
                              const void* data) {
    GlContext* ctx = __glImagingCheckContext();
    if (!ctx || !__glImagingCheck(__glCheckColorSubTableArgs(ctx, target, start, count, format, type))) return;
    __glFlushPendingWork(ctx);
    bool proxy = false;
    GlColorTable* t = Table(ctx, target, &proxy);
    if (proxy) return (void)__glSetError(GL_INVALID_ENUM);
    if (static_cast<int64_t>(start) + count > t->width) return (void)__glSetError(GL_INVALID_VALUE);
    if (!t->storage) return;
    TransferIn(ctx, *t, start, count, format, type, data);
    Changed(ctx, t);
}

GLAPIENTRY void CopyColorTable(GLenum target, GLenum internalformat, GLint, GLint, GLsizei width) {
    GlContext* ctx = __glImagingCheckContext();
    if (!ctx || !__glImagingCheck(__glCheckColorTableArgs(ctx, target, internalformat, width, GL_RGBA, GL_FLOAT)))
        return;
    __glFlushPendingWork(ctx);
    bool proxy = false;
    GlColorTable* t = Table(ctx, target, &proxy);
    if (proxy) return (void)__glSetError(GL_INVALID_ENUM);
    if (!SetupTable(ctx, *t, false, internalformat, width) || width == 0) return;
    // No back end provides a copy hook: the table keeps its zero-filled
    // storage.
    Changed(ctx, t);
}

GLAPIENTRY void CopyColorSubTable(GLenum target, GLsizei start, GLint, GLint, GLsizei width) {
    GlContext* ctx = __glImagingCheckContext();
    if (!ctx || !__glImagingCheck(__glCheckColorSubTableArgs(ctx, target, start, width, GL_RGBA, GL_FLOAT))) return;
    __glFlushPendingWork(ctx);
    bool proxy = false;
    GlColorTable* t = Table(ctx, target, &proxy);
    if (proxy) return (void)__glSetError(GL_INVALID_ENUM);
    // The range must lie inside the table, as for glColorSubTable.
    if (static_cast<int64_t>(start) + width > t->width) return (void)__glSetError(GL_INVALID_VALUE);
    Changed(ctx, t);
}

GLAPIENTRY void GetColorTable(GLenum target, GLenum format, GLenum type, void* table) {
    GlContext* ctx = __glImagingCheckContext();
    if (!ctx || !__glImagingCheck(__glCheckColorTableArgs(ctx, target, GL_RGB, 0, format, type))) return;
    bool proxy = false;
    const GlColorTable* t = Table(ctx, target, &proxy);
    if (proxy) return (void)__glSetError(GL_INVALID_ENUM);
    if (!t->storage || t->width <= 0 || !table) return;
    PixelOpDesc* d = __glImagingDesc(ctx);
    if (!__glInitPackedImageSource(ctx, d, t->width, 1, 1, t->baseFormat, GL_FLOAT, t->storage)) return;
    if (!__glInitImageDest(ctx, d, format, type, table)) return;
    d->srcClampable = d->dstClampable = 0;
    __glRunImageTransfer(ctx, d, 0);
}

GLAPIENTRY void ColorTableParameteriv(GLenum target, GLenum pname, const GLint* params) {
    SetParameter(target, pname, params);
}
GLAPIENTRY void ColorTableParameterfv(GLenum target, GLenum pname, const GLfloat* params) {
    SetParameter(target, pname, params);
}
GLAPIENTRY void GetColorTableParameteriv(GLenum target, GLenum pname, GLint* params) {
    GetParameter(target, pname, params);
}
GLAPIENTRY void GetColorTableParameterfv(GLenum target, GLenum pname, GLfloat* params) {
    GetParameter(target, pname, params);
}

}  // namespace

void __glColorTableFillEntries(GlEntry* slots) {
    slots[kSlot_glColorTable] = ImagingEntry(&ColorTable);
    slots[kSlot_glColorSubTable] = ImagingEntry(&ColorSubTable);
    slots[kSlot_glCopyColorTable] = ImagingEntry(&CopyColorTable);
    slots[kSlot_glCopyColorSubTable] = ImagingEntry(&CopyColorSubTable);
    slots[kSlot_glGetColorTable] = ImagingEntry(&GetColorTable);
    slots[kSlot_glColorTableParameteriv] = ImagingEntry(&ColorTableParameteriv);
    slots[kSlot_glColorTableParameterfv] = ImagingEntry(&ColorTableParameterfv);
    slots[kSlot_glGetColorTableParameteriv] = ImagingEntry(&GetColorTableParameteriv);
    slots[kSlot_glGetColorTableParameterfv] = ImagingEntry(&GetColorTableParameterfv);
}
