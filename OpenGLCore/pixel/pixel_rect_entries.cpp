// glDrawPixels, glReadPixels, glCopyPixels, glBitmap and glAccum: argument
// checks, the flushes every pixel operation needs, and the work through
// the pixel path over the pixel device the drawable supplies.
#include "OpenGLCore/pixel/pixel_rect_entries.h"

#include <cmath>

#include "OpenGLCore/core/gl_entries.h"
#include "OpenGLCore/core/gl_setter.h"
#include "OpenGLCore/pixel/pixel_desc.h"
#include "OpenGLCore/pixel/pixel_device.h"
#include "OpenGLCore/pixel/pixel_rect_capture.h"
#include "OpenGLCore/pixel/pixel_transfer.h"
#include "OpenGLCore/vertex/gl_vertex_state.h"

namespace {

// Slots of the pixel operations in the device sets (the software set
// answers them with the operation's feedback token).
enum PixelOpHook : uint32_t { kOpDrawPixels = 5, kOpReadPixels = 6, kOpCopyPixels = 7, kOpBitmap = 8 };

// Flushes pending work and applies deferred attributes.
void Prologue(GlContext* ctx) {
    __glFlushPendingWork(ctx);
    if (ctx->imm.deferred) __glModules().apply_deferred_attributes(ctx);
}

bool HasArea(GlContext* ctx, GlPixelBuffer which) {
    const GlPixelDevice* dev = PixState(ctx).device;
    GlPixelBufferDesc b{};
    if (dev && dev->describe(ctx, which, &b)) return b.width > 0 && b.height > 0;
    return ctx->config.width > 0 && ctx->config.height > 0;
}

bool RasterValid(GlContext* ctx) { return Vtx(ctx).raster.valid != 0; }

// The raster position keeps the drawable's rows (from the top when the
// drawable's rows run from the top, as the state query reads them); the
// pixel path works in GL's bottom-up window rows.
bool RowsFromTop(GlContext* ctx) { return (ctx->config.flags & kGlDrawableTopDown) != 0; }
float RasterX(GlContext* ctx) { return Vtx(ctx).raster.window[0]; }
float RasterY(GlContext* ctx) {
    const float y = Vtx(ctx).raster.window[1];
    return RowsFromTop(ctx) ? static_cast<float>(ctx->config.height) - y : y;
}

bool DepthWritesOff(GlContext* ctx) { return ctx->state.raster.depth_write == 0; }
bool StencilWritesOff(GlContext* ctx) { return ctx->state.raster.stencil_effective.front.write_mask == 0; }

// Pixel operations that make fragments: none in selection mode; in
// feedback mode the software device sends the operation's token.
bool MakesFragments(GlContext* ctx, PixelOpHook op) {
    if (ctx->state.render_mode == GL_RENDER) return true;
    if (ctx->state.render_mode == GL_FEEDBACK && ctx->soft.device) ctx->soft.device->slot[op](ctx, 0, 0, 0, 0);
    return false;
}

// The draw buffer's description (the context's size when the device has none).
GlPixelBufferDesc DrawBuffer(GlContext* ctx) {
    GlPixelBufferDesc b{};
    const GlPixelDevice* dev = PixState(ctx).device;
    if (!dev || !dev->describe(ctx, GlPixelBuffer::Draw, &b)) {
        b = GlPixelBufferDesc{};
        b.width = ctx->config.width;
        b.height = ctx->config.height;
    }
    return b;
}

// The read rectangle clipped against the read buffer: the pixels skipped
// on the left and below, and what is left; false when nothing is.
struct ReadRect {
    int64_t x, y, width, height, skipX, skipY;
};
bool ClipToReadBuffer(GlContext* ctx, ReadRect* r) {
    GlPixelBufferDesc b{};
    const GlPixelDevice* dev = PixState(ctx).device;
    if (!dev || !dev->describe(ctx, GlPixelBuffer::Read, &b)) b.width = ctx->config.width, b.height = ctx->config.height;
    r->skipX = r->x < 0 ? -r->x : 0;
    r->skipY = r->y < 0 ? -r->y : 0;
    const int64_t x1 = r->x + r->width < b.width ? r->x + r->width : b.width;
    const int64_t y1 = r->y + r->height < b.height ? r->y + r->height : b.height;
    r->x += r->skipX, r->y += r->skipY;
    r->width = x1 - r->x, r->height = y1 - r->y;
    return r->width > 0 && r->height > 0;
}

// A descriptor drawing at the raster position. The device's rows are the
// buffer's stored rows: in a buffer stored from the top the image is drawn
// from row height - y downwards (the y zoom negated).
PixelOpDesc* FramebufferDesc(GlContext* ctx) {
    PixelOpDesc* d = PixState(ctx).desc;
    __glResetPixelOpDesc(d);
    const GlPixelBufferDesc b = DrawBuffer(ctx);
    d->zoomX = PixState(ctx).transfer.zoomX;
    d->zoomY = b.topDown ? -PixState(ctx).transfer.zoomY : PixState(ctx).transfer.zoomY;
    d->rasterX = RasterX(ctx);
    d->rasterY = b.topDown ? static_cast<float>(b.height) - RasterY(ctx) : RasterY(ctx);
    d->dstType = GL_FLOAT;
    d->dstDimensions = 2;
    return d;
}

// The device's buffers mapped for one operation, under the drawable's
// lock, and released on every exit; the device in force is put back as it
// was when the operation began.
class DeviceAccess {
public:
    explicit DeviceAccess(GlContext* ctx) : ctx_(ctx), dev_(PixState(ctx).device), active_(ctx->be.active_hooks) {}
    ~DeviceAccess() {
        if (read_) dev_->unlock_buffer(ctx_, readFormat_, GlPixelBuffer::Read);
        if (draw_) dev_->unlock_buffer(ctx_, drawFormat_, GlPixelBuffer::Draw);
        if (locked_) dev_->unlock_drawable(ctx_);
        ctx_->be.active_hooks = active_;
    }
    DeviceAccess(const DeviceAccess&) = delete;
    DeviceAccess& operator=(const DeviceAccess&) = delete;
    // Maps the draw side for `drawFormat` and the read side for
    // `readFormat` (0: that side is not touched); false when the device
    // cannot, and nothing is drawn or read.
    bool Open(GLenum drawFormat, GLenum readFormat) {
        if (!dev_) return true;  // no device: the transfer reaches no buffer
        if (!dev_->lock_drawable(ctx_)) return false;
        locked_ = true;
        if (drawFormat) {
            if (!dev_->lock_buffer(ctx_, drawFormat, GlPixelBuffer::Draw)) return false;
            draw_ = true, drawFormat_ = drawFormat;
        }
        if (readFormat) {
            if (!dev_->lock_buffer(ctx_, readFormat, GlPixelBuffer::Read)) return false;
            read_ = true, readFormat_ = readFormat;
        }
        return true;
    }
    const GlPixelDevice* device() const { return dev_; }

private:
    GlContext* ctx_;
    const GlPixelDevice* dev_;
    GlDeviceHooks* active_;
    bool locked_ = false, draw_ = false, read_ = false;
    GLenum drawFormat_ = 0, readFormat_ = 0;
};

GLenum FramebufferFormat(GLenum format) {
    return format == GL_DEPTH_COMPONENT || format == GL_STENCIL_INDEX || format == GL_COLOR_INDEX ? format : GL_RGBA;
}

// Draws a tightly packed bitmap with its lower left corner at the raster
// position less the origin: as fragments when the device makes them,
// else each run of set bits written as a span of the raster colour.
void DrawBitmap(GlContext* ctx, const uint8_t* bits, int32_t width, int32_t height, float xorig, float yorig) {
    DeviceAccess access(ctx);
    if (!access.Open(GL_RGBA, 0)) return;
    const GlPixelDevice* dev = access.device();
    const GlPixelBufferDesc buffer = DrawBuffer(ctx);
    const int64_t x0 = static_cast<int64_t>(std::floor(RasterX(ctx) - xorig));
    const int64_t y0 = static_cast<int64_t>(std::floor(RasterY(ctx) - yorig));
    // GL row y0 + j is stored row height - 1 - (y0 + j) in a buffer stored from the top.
    const int64_t row0 = buffer.topDown ? buffer.height - 1 - y0 : y0;
    const int32_t step = buffer.topDown ? -1 : 1;
    if (dev->bitmap && dev->bitmap(ctx, bits, width, height, x0, row0, step)) return;
    float* line = PixState(ctx).desc->spans[0];
    const GlRasterPos& r = Vtx(ctx).raster;
    for (int32_t i = 0; i < kPixelSpanPixels; ++i)
        for (int c = 0; c < 4; ++c) line[i * 4 + c] = r.color[c];
    const int64_t rowBytes = (width + 7) / 8;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = bits + y * rowBytes;
        for (int32_t x = 0; x < width;) {
            if (!(row[x / 8] & (0x80 >> (x % 8)))) {
                ++x;
                continue;
            }
            int32_t end = x;
            while (end < width && end - x < kPixelSpanPixels && (row[end / 8] & (0x80 >> (end % 8)))) ++end;
            const int64_t wx = x0 + x, wy = row0 + int64_t(step) * y;
            if (wx >= INT32_MIN && wx <= INT32_MAX && wy >= INT32_MIN && wy <= INT32_MAX)
                dev->write_span(ctx, GL_RGBA, static_cast<int32_t>(wx), static_cast<int32_t>(wy), end - x, line);
            x = end;
        }
    }
}

}  // namespace

GLAPIENTRY void __glim_DrawPixels(GLsizei width, GLsizei height, GLenum format, GLenum type, const void* pixels) {
    GlContext* ctx = __glSetterContext();
    if (!ctx || !__glCheckDrawPixelsArgs(ctx, width, height, format, type)) return;
    if (!RasterValid(ctx) || !HasArea(ctx, GlPixelBuffer::Draw)) return;
    Prologue(ctx);
    if ((format == GL_DEPTH_COMPONENT && DepthWritesOff(ctx)) || (format == GL_STENCIL_INDEX && StencilWritesOff(ctx)))
        return;
    if (!MakesFragments(ctx, kOpDrawPixels) || width == 0 || height == 0) return;
    PixelOpDesc* d = FramebufferDesc(ctx);
    if (!__glInitImageSource(ctx, d, width, height, 1, format, type, pixels)) return;
    d->dstFormat = FramebufferFormat(format);
    DeviceAccess access(ctx);
    if (!access.Open(d->dstFormat, 0)) return;
    const GlPixelDevice* dev = access.device();
    if (dev && dev->draw_direct && d->dstFormat == GL_RGBA && dev->draw_direct(ctx, d)) return;
    __glRunDrawPixels(ctx, d, kPixKindFramebuffer);
}

GLAPIENTRY void __glim_ReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                                  void* pixels) {
    GlContext* ctx = __glSetterContext();
    if (!ctx || !__glCheckReadPixelsArgs(ctx, width, height, format, type)) return;
    if (!HasArea(ctx, GlPixelBuffer::Read)) return;
    Prologue(ctx);
    if (ctx->soft.device && ctx->state.render_mode == GL_FEEDBACK) ctx->soft.device->slot[kOpReadPixels](ctx, 0, 0, 0, 0);
    if (width == 0 || height == 0 || !pixels) return;
    PixelOpDesc* d = PixState(ctx).desc;
    __glResetPixelOpDesc(d);
    __glInitReadBufferSource(ctx, d, x, y, width, height, format);
    if (!__glClipReadRect(ctx, d)) return;
    if (!__glInitImageDest(ctx, d, format, type, pixels)) return;
    DeviceAccess access(ctx);
    if (!access.Open(0, FramebufferFormat(format))) return;
    __glRunReadPixels(ctx, d, kPixKindFramebuffer);
}

GLAPIENTRY void __glim_CopyPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum type) {
    GlContext* ctx = __glSetterContext();
    if (!ctx) return;
    if (width < 0 || height < 0) {
        __glSetError(GL_INVALID_VALUE);
        return;
    }
    GLenum format = GL_RGBA;
    switch (type) {
    case GL_COLOR: format = ctx->config.pixel_type == 0 ? GL_RGBA : GL_COLOR_INDEX; break;
    case GL_DEPTH: format = GL_DEPTH_COMPONENT; break;
    case GL_STENCIL: format = GL_STENCIL_INDEX; break;
    default: __glSetError(GL_INVALID_ENUM); return;
    }
    if ((type == GL_DEPTH && ctx->config.depth_bits == 0) || (type == GL_STENCIL && ctx->config.stencil_bits == 0)) {
        __glSetError(GL_INVALID_OPERATION);
        return;
    }
    if (!RasterValid(ctx) || !HasArea(ctx, GlPixelBuffer::Draw) || !HasArea(ctx, GlPixelBuffer::Read)) return;
    Prologue(ctx);
    if ((type == GL_DEPTH && DepthWritesOff(ctx)) || (type == GL_STENCIL && StencilWritesOff(ctx))) return;
    if (!MakesFragments(ctx, kOpCopyPixels) || width == 0 || height == 0) return;
    // Only pixels inside the read buffer are copied; the destination moves
    // with the source pixels clipped on the left and below.
    ReadRect rect{x, y, width, height, 0, 0};
    if (!ClipToReadBuffer(ctx, &rect)) return;
    PixelOpDesc* d = FramebufferDesc(ctx);
    const float zoomX = PixState(ctx).transfer.zoomX;
    d->rasterX += static_cast<float>(rect.skipX) * zoomX;
    d->rasterY += static_cast<float>(rect.skipY) * d->zoomY;
    __glInitReadBufferSource(ctx, d, static_cast<GLint>(rect.x), static_cast<GLint>(rect.y),
                             static_cast<GLsizei>(rect.width), static_cast<GLsizei>(rect.height), format);
    d->dstFormat = format;
    DeviceAccess access(ctx);
    if (!access.Open(format, format)) return;
    __glRunCopyPixels(ctx, d);
}

GLAPIENTRY void __glim_Bitmap(GLsizei width, GLsizei height, GLfloat xorig, GLfloat yorig, GLfloat xmove,
                              GLfloat ymove, const GLubyte* bitmap) {
    GlContext* ctx = __glSetterContext();
    if (!ctx) return;
    if (width < 0 || height < 0) {
        __glSetError(GL_INVALID_VALUE);
        return;
    }
    if (!RasterValid(ctx) || !HasArea(ctx, GlPixelBuffer::Draw)) return;
    Prologue(ctx);
    GlRasterPos& r = Vtx(ctx).raster;
    if (MakesFragments(ctx, kOpBitmap) && width > 0 && height > 0 && bitmap && PixState(ctx).device) {
        // The bitmap tightly packed, then drawn in the raster colour.
        const int64_t bytes = __glImageByteSize(width, height, GL_COLOR_INDEX, GL_BITMAP);
        uint8_t* bits = bytes < 0 ? nullptr : static_cast<uint8_t*>(ctx->os.alloc(ctx, static_cast<size_t>(bytes)));
        if (!bits) {
            __glSetError(GL_OUT_OF_MEMORY);
            return;
        }
        __glCaptureClientImage(ctx, width, height, GL_COLOR_INDEX, GL_BITMAP, bitmap, bits);
        DrawBitmap(ctx, bits, width, height, xorig, yorig);
        ctx->os.free(ctx, bits);
    }
    r.window[0] += xmove;
    r.window[1] += RowsFromTop(ctx) ? -ymove : ymove;
}

GLAPIENTRY void __glim_Accum(GLenum op, GLfloat) {
    GlContext* ctx = __glSetterContext();
    if (!ctx) return;
    if (ctx->config.accum_bits == 0) {
        __glSetError(GL_INVALID_OPERATION);
        return;
    }
    switch (op) {
    case GL_ACCUM: case GL_LOAD: case GL_RETURN: case GL_MULT: case GL_ADD: break;
    default: __glSetError(GL_INVALID_ENUM); return;
    }
    Prologue(ctx);
    // No device of this system keeps an accumulation buffer.
}

void __glPixelRectFillEntries(GlEntry* slots, int table) {
    if (table != kGlExecuteEntries) return;
    slots[kSlot_glDrawPixels] = __glEntryOf(&__glim_DrawPixels);
    slots[kSlot_glReadPixels] = __glEntryOf(&__glim_ReadPixels);
    slots[kSlot_glCopyPixels] = __glEntryOf(&__glim_CopyPixels);
    slots[kSlot_glBitmap] = __glEntryOf(&__glim_Bitmap);
    slots[kSlot_glAccum] = __glEntryOf(&__glim_Accum);
}
