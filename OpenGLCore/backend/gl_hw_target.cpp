// Render targets and drawable surfaces of the GL back end.
#include "OpenGLCore/backend/gl_hw_target.h"

#include <algorithm>
#include <cstring>

#include "OpenGLCore/backend/gl_hw_backend.h"
#include "OpenGLCore/backend/gl_hw_residency.h"
#include "OpenGLCore/backend/gl_hw_soft_buffers.h"
#include "OpenGLCore/core/gl_enums.h"
#include "layer/context/ctx_hw3d.h"
#include "layer/core/hw3d_context.h"
#include "layer/core/layer_context.h"
#include "layer/hal/adapter_record.h"
#include "layer/hw3d/dirty_ids.h"
#include "layer/surface/surface_object.h"
#include "platform/win32/win32.h"

namespace {

// One surface is drawn or read at a time, so names that cover several buffers are settled here:
// GL_FRONT_AND_BACK counts as front, GL_LEFT and GL_RIGHT as back. A name in neither list selects
// no record.
bool IsFront(GLenum b) { return b == GL_FRONT_LEFT || b == GL_FRONT_RIGHT || b == GL_FRONT || b == GL_FRONT_AND_BACK; }
bool IsBack(GLenum b) { return b == GL_BACK_LEFT || b == GL_BACK_RIGHT || b == GL_BACK || b == GL_LEFT || b == GL_RIGHT; }

GlHwTargets& T(GlHwBackEndState* s) { return s->targets; }

// A rectangle {left, top, right, bottom} cut to 0..width x 0..height;
// false when nothing of it is left.
bool Clamp(int32_t r[4], int32_t width, int32_t height) {
    // Right and bottom are exclusive. {-10, 5, 100, 50} cut to 80 x 40 becomes {0, 5, 80, 40}. The
    // array is changed even when the result is false, so callers must drop it then.
    r[0] = std::max(r[0], 0);
    r[1] = std::max(r[1], 0);
    r[2] = std::min(r[2], width);
    r[3] = std::min(r[3], height);
    return r[0] < r[2] && r[1] < r[3];
}

// A null surface measures 0, which makes a following Clamp fail instead of reading through the
// pointer.
int32_t Width(const SurfaceObject* s) { return s ? static_cast<int32_t>(s->width) : 0; }
int32_t Height(const SurfaceObject* s) { return s ? static_cast<int32_t>(s->height) : 0; }

}  // namespace

// ---- display modes ----

GlHwDisplayProbe __glHwProbeDisplayModes() {
    // The answer when nothing can be queried: one mode, and the second display device is not the
    // primary.
    GlHwDisplayProbe p{1, 0};
    HMONITOR primary = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    MONITORINFOEXA info{};
    info.cbSize = sizeof info;
    if (!primary || !GetMonitorInfoA(primary, &info)) return p;
    // A second monitor beside the primary one, on either side.
    const POINT beside[] = {{info.rcMonitor.right, info.rcMonitor.top}, {info.rcMonitor.left - 1, info.rcMonitor.top},
                            {info.rcMonitor.left, info.rcMonitor.bottom}, {info.rcMonitor.left, info.rcMonitor.top - 1}};
    // The right and bottom of a monitor rectangle lie just outside it, so they are used as they
    // are, while left and top need one pixel less to leave the primary monitor.
    for (const POINT& at : beside) {
        HMONITOR other = MonitorFromPoint(at, MONITOR_DEFAULTTONULL);
        if (other && other != primary) p.modes = 2;
    }
    DISPLAY_DEVICEA second{};
    second.cb = sizeof second;
    // Device 1 in the enumeration can itself be the primary monitor. It is recognised by comparing
    // its device name with the one reported for the primary monitor.
    if (p.modes == 2 && EnumDisplayDevicesA(nullptr, 1, &second, 0) && std::strcmp(second.DeviceName, info.szDevice) == 0)
        p.second_primary = 1;
    return p;
}

uint32_t __glHwDisplayModeIndex(uint32_t buffer_index) {
    const GlHwDisplayProbe p = __glHwProbeDisplayModes();
    if (p.modes < 2) return 0;
    const uint32_t index = buffer_index ? 1 : 0;
    // Buffer 0 is to show the primary monitor. When that is display 1, the indices trade places:
    // buffer 0 gives 1 and buffer 1 gives 0. Any nonzero buffer index counts as 1.
    return p.second_primary ? 1 - index : index;
}

bool __glHwGetDisplayMode(GlHwBackEndState* state, uint32_t index, GlHwDisplayMode* mode) {
    if (!state || !state->device || !mode || index > 1) return false;
    // Zeroed first, so a word the query leaves unwritten reads as 0 and an empty width, height or
    // depth is caught by the check at the end.
    uint32_t block[kHwFormatBlockBytes / 4] = {};
    HwInfoRequest q{kHwInfoFormat, index, block, sizeof block};
    if (CtxGetHwInfo(state->device, &q) != kLayerOk) return false;
    mode->width = block[kHwModeWidth];
    mode->height = block[kHwModeHeight];
    mode->pitch = block[kHwModePitch];
    mode->bits = block[kHwModeBitsPerPixel];
    mode->offset = block[kGlHwModeOffsetWord];
    mode->words[0] = block[kGlHwModeOffsetWord + 1];
    mode->words[1] = block[kGlHwModeOffsetWord + 2];
    // The fields are already filled in here, so the caller must go by the result and not by the
    // contents of mode.
    return mode->width && mode->height && mode->bits;
}

// ---- choosing the targets ----

Hw3DContext* __glHwCurrent3D(GlHwBackEndState* state) {
    // Null is a normal answer, without a device or a current 3D context. The functions below then
    // still update the back end's own targets and skip the layer's state.
    Hw3DContext* hw = nullptr;
    if (!state || !state->device || CtxGetCurrentHw3DContext(state->device, &hw) != kLayerOk) return nullptr;
    return hw;
}

namespace {

// The render target the layer's 3D state binds: the engine reads slot 0,
// so it holds the surface drawn into (the sub-resource for a face or level
// other than 0, which the chain's sub-resource word keeps as well).
void BindColor(GlContext* ctx, Hw3DContext* hw, GlHwBackEndState* state, SurfaceObject* surface, uint32_t face,
               uint32_t level) {
    GlHwTargets& t = T(state);
    // The choice is recorded in the back end and the context before the 3D context is looked at,
    // so the software side and later validations see it even when hw is null.
    t.color_target = surface;
    t.face = face;
    t.level = level;
    ctx->be.color_buffer = surface;
    if (!hw) return;
    hw->render_target[0] = surface;
    hw->rt_face = face;
    hw->rt_level = level;
    // Stays null for face 0 of level 0, where the surface itself is the target.
    hw->rt_subresource = (face || level) ? surface : nullptr;
    __glHwMarkStateDirty(hw, HwStateRenderTarget);
}

SurfaceObject* Attached(const GlHwAttachment& a, uint32_t* face, uint32_t* level) {
    *face = *level = 0;
    if (a.type == GL_TEXTURE) {
        if (!a.texture) return nullptr;
        *face = a.face;
        *level = a.level;
        // The search starts at the texture's top surface. Face and level are passed back as well,
        // because the 3D state stores them next to the surface found.
        return __glHwFindSubresource(a.texture->surface, a.face, a.level);
    }
    if (a.type == GL_RENDERBUFFER_EXT) return a.renderbuffer;
    return nullptr;
}

}  // namespace

void __glHwEmitFramebufferColorTarget(GlContext* ctx, Hw3DContext* hw, GlHwBackEndState* state) {
    GlHwTargets& t = T(state);
    uint32_t face = 0, level = 0;
    SurfaceObject* s = t.framebuffer ? Attached(t.framebuffer->color, &face, &level) : nullptr;
    // A GL_NONE draw buffer may have set this flag while the window was bound; the framebuffer
    // path never reaches the code that clears it for drawables.
    t.flags &= ~kGlHwTargetNoColorWrites;
    // No drawable record stands behind a framebuffer's surface, and a stale one would still point
    // at the window's buffer.
    t.draw_record = nullptr;
    BindColor(ctx, hw, state, s, face, level);
}

void __glHwEmitColorTarget(GlContext* ctx, Hw3DContext* hw, GlHwBackEndState* state) {
    GlHwTargets& t = T(state);
    const GlHwRenderTexture& rt = t.drawable.render_texture;
    uint32_t face = 0, level = 0;
    if (rt.bound) {
        // The six cube faces have consecutive enum values, so positive X plus 2 gives face 2. A
        // target outside that range leaves face 0.
        if (rt.cube_map && rt.target >= GL_TEXTURE_CUBE_MAP_POSITIVE_X && rt.target < GL_TEXTURE_CUBE_MAP_POSITIVE_X + 6)
            face = rt.target - GL_TEXTURE_CUBE_MAP_POSITIVE_X;
        if (rt.mipmapped) level = rt.level;
    }
    // Relies on draw_record having been set by the validation. A null record binds a null colour
    // target.
    SurfaceObject* s = t.draw_record ? t.draw_record->surface : nullptr;
    if (s && (face || level)) s = __glHwFindSubresource(s, face, level);
    BindColor(ctx, hw, state, s, face, level);
}

void __glHwValidateRenderTargets(GlContext* ctx, Hw3DContext* hw, GlHwBackEndState* state) {
    if (!ctx || !state) return;
    GlHwTargets& t = T(state);
    // A bound framebuffer object takes precedence, and the context's draw buffer name is not
    // consulted for it.
    if (t.framebuffer) {
        __glHwEmitFramebufferColorTarget(ctx, hw, state);
        return;
    }
    GlHwDrawable& d = t.drawable;
    const GLenum buffer = ctx->state.draw_buffer;
    if (buffer == GL_NONE) {
        // No colour writes; no surface is touched.
        t.flags |= kGlHwTargetNoColorWrites;
        if (hw) __glHwMarkStateDirty(hw, HwStateColorWrite);
        // Returning here leaves the previous colour target and draw record bound; only the flag
        // tells that colour is not to be written.
        return;
    }
    t.flags &= ~kGlHwTargetNoColorWrites;
    GlHwBufferRequest* record = nullptr;
    if (d.kind == kGlHwDrawablePbuffer) {
        // A pbuffer has a single colour buffer, so it is used whichever draw buffer is named.
        record = &d.color[kGlHwPrimary0];
    } else if (IsFront(buffer)) {
        t.flags |= kGlHwTargetFrontDrawing;
        // Front drawing goes to an off-screen surface. The screen's pixels are copied in first, so
        // areas the application does not draw keep what the window shows.
        if (d.color[kGlHwPrimary0].surface && d.color[kGlHwFrontRender].surface)
            __glHwLoadFrontRenderSurface(ctx, state);
        record = &d.color[kGlHwFrontRender];
    } else if (IsBack(buffer)) {
        t.flags &= ~kGlHwTargetFrontDrawing;
        record = &d.color[kGlHwBackColor];
    }
    if (d.flags & kGlHwDrawStencil)
        t.flags |= kGlHwTargetStencil;
    else
        t.flags &= ~kGlHwTargetStencil;
    // Must be stored before the call below, which takes its surface from this record.
    t.draw_record = record;
    __glHwEmitColorTarget(ctx, hw, state);
}

// Chooses the read surface by the same rules as the draw target, but only records it: no pixels
// are copied and the layer's 3D state is left alone.
void __glHwResolveColorSurface(GlContext* ctx, GlHwBackEndState* state) {
    if (!ctx || !state) return;
    GlHwTargets& t = T(state);
    if (t.framebuffer) {
        // Filled in because Attached writes through both pointers; the returned surface is already
        // the right face and level.
        uint32_t face, level;
        t.read_record = nullptr;
        t.read_surface = Attached(t.framebuffer->color, &face, &level);
        return;
    }
    GlHwDrawable& d = t.drawable;
    const GLenum buffer = ctx->state.read_buffer;
    GlHwBufferRequest* record = nullptr;
    if (d.kind == kGlHwDrawablePbuffer)
        record = &d.color[kGlHwPrimary0];
    else if (IsFront(buffer))
        record = &d.color[kGlHwFrontRender];
    else if (IsBack(buffer))
        record = &d.color[kGlHwBackColor];
    t.read_record = record;
    t.read_surface = record ? record->surface : nullptr;
}

void __glHwResolveDepthStencilSurfaces(GlContext* ctx, Hw3DContext* hw, GlHwBackEndState* state) {
    if (!ctx || !state) return;
    GlHwTargets& t = T(state);
    if (t.framebuffer) {
        uint32_t face, level;
        t.depth[0] = Attached(t.framebuffer->depth, &face, &level);
        t.stencil[0] = Attached(t.framebuffer->stencil, &face, &level);
    } else {
        const GlHwDrawable& d = t.drawable;
        // The drawable's flags decide, not the pointer: a surface shared by depth and stencil is
        // offered only for the parts the format asked for.
        t.depth[0] = (d.flags & kGlHwDrawDepth) ? d.depth.surface : nullptr;
        t.stencil[0] = (d.flags & kGlHwDrawStencil) ? d.stencil.surface : nullptr;
    }
    // Both entries of each pair name the same surface, and the release code clears both.
    t.depth[1] = t.depth[0];
    t.stencil[1] = t.stencil[0];
    if (!hw) return;
    // The layer binds one depth-stencil surface. A format with stencil but no depth still needs it
    // bound, so the stencil surface stands in.
    hw->depth = t.depth[0] ? t.depth[0] : t.stencil[0];
    __glHwMarkStateDirty(hw, HwStateRenderTarget);
}

void __glHwDescribeDrawableSurfaces(GlHwDrawable* d, GlHwDrawableHw* hw) {
    if (!d || !hw) return;
    // The pbuffer keeps its colour in this slot too, so the description works for both kinds of
    // drawable.
    hw->color = d->color[kGlHwPrimary0].surface;
    hw->color_address = hw->color ? hw->color->data : nullptr;
    hw->depth = d->depth.surface;
    hw->stencil = d->stencil.surface;
    hw->aux = nullptr;
}

// ---- drawable surfaces ----

void __glHwDescribeWindowDrawable(GlContext* ctx, GlHwBackEndState* state, GlHwDrawable* d) {
    const GlDrawableConfig& c = ctx->draw_config ? *ctx->draw_config : ctx->config;
    d->kind = kGlHwDrawableWindow;
    d->width = c.width;
    d->height = c.height;
    // Only 16 and 32 bits are used for colour; a 24-bit format gets 32.
    d->color_bits = c.color_bits == 16 ? 16 : 32;
    d->alpha_bits = c.alpha_bits;
    d->flags = (c.double_buffered ? kGlHwDrawDouble : 0) | (c.depth_bits ? kGlHwDrawDepth : 0) |
               (c.stencil_bits ? kGlHwDrawStencil : 0);
    // Depth is rounded to a supported size: 0 to 16 bits give 16, more gives 24. With 0 bits the
    // depth flag above stays clear, so the 16 does not by itself cause an allocation.
    d->depth_bits = c.depth_bits > 16 ? 24 : 16;
    // A chip that asks for 24-bit depth gets it for 16-bit formats too.
    if (d->depth_bits == 16 && (state->chip_flags & kGlHwChipFlagCapability)) d->depth_bits = 24;
    const uint32_t bits[4] = {c.red_bits, c.green_bits, c.blue_bits, c.alpha_bits};
    const uint32_t shift[4] = {c.red_shift, c.green_shift, c.blue_shift, c.alpha_shift};
    for (int i = 0; i < 4; ++i) {
        // The cap keeps the shift below the width of the integer. The scale is the channel's
        // largest value: 8 bits give 255, 5 bits give 31, and 0 bits give 0.
        const uint32_t b = std::min<uint32_t>(bits[i], 31);
        d->scale[i] = static_cast<float>((1u << b) - 1);
        d->shift[i] = shift[i] & 31;
    }
    for (uint32_t i = 0; i < kGlHwColorRecords; ++i) {
        GlHwBufferRequest& r = d->color[i];
        // A negative size becomes 0 before the conversion, which would otherwise turn it into a
        // huge unsigned number.
        r.width = static_cast<uint32_t>(std::max(c.width, 0));
        r.height = static_cast<uint32_t>(std::max(c.height, 0));
        r.bits = d->color_bits;
        r.bytes_per_pixel = r.bits / 8;
    }
    for (GlHwBufferRequest* r : {&d->depth, &d->stencil}) {
        r->width = d->color[0].width;
        r->height = d->color[0].height;
        r->bits = d->depth_bits == 24 ? 32 : 16;
        r->bytes_per_pixel = r->bits / 8;
    }
}

// Frees the surfaces after removing every reference the targets and the current 3D context hold.
// It does not flush, so callers submit pending commands first.
void __glHwReleaseDrawableSurfaces(GlHwBackEndState* state, GlHwDrawable* d) {
    if (!state || !d) return;
    GlHwTargets& t = T(state);
    Hw3DContext* hw = __glHwCurrent3D(state);
    auto forget = [](SurfaceObject*& k, const SurfaceObject* s) {
        if (k == s) k = nullptr;
    };
    auto drop = [&](SurfaceObject*& s) {
        if (!s) return;
        // Nothing keeps a surface that is gone: the targets and the layer's
        // 3D state.
        forget(t.color_target, s);
        forget(t.read_surface, s);
        for (SurfaceObject*& k : t.depth) forget(k, s);
        for (SurfaceObject*& k : t.stencil) forget(k, s);
        if (hw) {
            for (SurfaceObject*& k : hw->render_target) forget(k, s);
            forget(hw->depth, s);
            forget(hw->rt_subresource, s);
        }
        __glHwFreeSurface(state->device, s, 0, 0);
        s = nullptr;
    };
    for (GlHwBufferRequest& r : d->color) drop(r.surface);
    // Must come before the drops: once depth is freed its pointer is null, the two would no longer
    // compare equal, and the shared surface would be freed a second time.
    if (d->stencil.surface == d->depth.surface) d->stencil.surface = nullptr;  // shared with depth
    drop(d->depth.surface);
    drop(d->stencil.surface);
    // The recorded size returns to zero with the rest, so the next allocation does not take the
    // old surfaces for current ones.
    d->hw = GlHwDrawableHw{};
}

namespace {

// Goes through the retrying allocator, which may evict textures to make room.
bool Alloc(GlContext* ctx, GlHwBackEndState* state, GlHwBufferRequest* r, int32_t kind, int32_t flags) {
    GlHwSurface request{r, kind, flags, 0, 0, 0};
    return __glHwRetryAllocSurface(ctx, state, &request);
}

// The window's buffers in their order: the two primaries, the front render
// surface, the back buffers, depth.
bool AllocWindow(GlContext* ctx, GlHwBackEndState* state, GlHwDrawable& d) {
    bool all = true;
    // The primaries show the display modes; a missing mode leaves them empty.
    Alloc(ctx, state, &d.color[kGlHwPrimary0], kGlHwSurfPrimary, 0);
    Alloc(ctx, state, &d.color[kGlHwPrimary1], kGlHwSurfPrimary, 1);
    // The results are joined with &= rather than &&, so a failure does not stop the later buffers
    // from being tried. The caller gets what could be made and a result of false.
    all &= Alloc(ctx, state, &d.color[kGlHwFrontRender], kGlHwSurfBackBuffer, 0);
    if (d.flags & (kGlHwDrawDouble | kGlHwDrawTriple))
        all &= Alloc(ctx, state, &d.color[kGlHwBackColor], kGlHwSurfBackBuffer, 0);
    if (d.flags & kGlHwDrawTriple) all &= Alloc(ctx, state, &d.color[kGlHwBackColor2], kGlHwSurfBackBuffer, 0);
    if (d.flags & (kGlHwDrawDepth | kGlHwDrawStencil)) {
        const bool stencil = (d.flags & kGlHwDrawStencil) != 0;
        // The request names the depth size itself, 16 or 24, in place of the 16 or 32 storage bits
        // that describing the window put here.
        d.depth.bits = d.depth_bits;
        all &= Alloc(ctx, state, &d.depth, stencil ? kGlHwSurfDepthStencil : kGlHwSurfDepth, 0);
        d.depth.bytes_per_pixel = d.depth_bits == 24 ? 4 : 2;
        if (d.depth_bits == 24) {
            // Depth in the upper 24 bits; the stencil shares the surface.
            d.depth.masks[0] = 0xFFFFFF00u;
            d.depth.masks[1] = 8;
            // An alias, not a second allocation; the release code depends on the two pointers
            // being equal to free the surface once.
            d.stencil.surface = d.depth.surface;
            d.stencil.masks[0] = 0;
            d.stencil.masks[1] = 0xFF;
        } else {
            d.depth.masks[0] = 0xFFFF;
            d.depth.masks[1] = 0;
        }
    }
    return all;
}

}  // namespace

int __glHwAllocPbufferSurfaces(GlContext* ctx, GlHwDrawable* d) {
    GlHwBackEndState* state = __glHwState(ctx);
    if (!state || !d) return 0;
    GlHwBufferRequest& color = d->color[kGlHwPrimary0];
    bool ok;
    if (d->render_texture.bound) {
        GlHwSurface request{&color, kGlHwSurfRenderTexture, 0, 0, 0, 0};
        // A render texture is asked for directly, without the retry and its evictions that the
        // plain colour buffer gets.
        ok = __glHwAllocSurface(state, &request);
    } else {
        ok = Alloc(ctx, state, &color, kGlHwSurfBackBuffer, 0);
    }
    if (d->flags & (kGlHwDrawDepth | kGlHwDrawStencil)) {
        const bool stencil = (d->flags & kGlHwDrawStencil) != 0;
        d->depth.bits = d->depth_bits;
        ok &= Alloc(ctx, state, &d->depth, stencil ? kGlHwSurfDepthStencil : kGlHwSurfDepth, 0);
        if (stencil) d->stencil.surface = d->depth.surface;
    }
    d->hw.width = d->width;
    d->hw.height = d->height;
    __glHwDescribeDrawableSurfaces(d, &d->hw);
    return ok ? 1 : 0;
}

int __glHwAllocDrawableSurfaces(GlContext* ctx) {
    GlHwBackEndState* state = __glHwState(ctx);
    if (!state) return 0;
    GlHwDrawable& d = T(state).drawable;
    // Refreshes the wanted size from the context's configuration. A pbuffer keeps the description
    // it already has.
    if (d.kind != kGlHwDrawablePbuffer) __glHwDescribeWindowDrawable(ctx, state, &d);
    const bool made = d.color[kGlHwFrontRender].surface || d.color[kGlHwPrimary0].surface;
    // d.hw holds the size the surfaces were made for. A window that is still 800 x 600 keeps them;
    // going to 1024 x 768 releases and rebuilds the whole set.
    if (made && d.hw.width == d.width && d.hw.height == d.height) return 1;
    // The chip may still draw into the old surfaces.
    __glHwFlushCommandBuffer(state->device);
    __glHwReleaseDrawableSurfaces(state, &d);
    // An empty window, as when minimised, is no error: it is left without surfaces, and the next
    // call with a real size allocates them.
    if (d.width <= 0 || d.height <= 0) return 1;
    if (d.kind == kGlHwDrawablePbuffer) return __glHwAllocPbufferSurfaces(ctx, &d);
    const bool all = AllocWindow(ctx, state, d);
    d.hw.width = d.width;
    d.hw.height = d.height;
    __glHwDescribeDrawableSurfaces(&d, &d.hw);
    return all ? 1 : 0;
}

int __glHwRevalidateDrawable(GlContext* ctx) {
    GlHwBackEndState* state = __glHwState(ctx);
    if (!state) return 0;
    // Allocation comes first because the steps below read the surface pointers from the drawable's
    // records. They run even when it failed, so the targets follow whatever surfaces now exist.
    const int ok = __glHwAllocDrawableSurfaces(ctx);
    Hw3DContext* hw = __glHwCurrent3D(state);
    __glHwValidateRenderTargets(ctx, hw, state);
    __glHwResolveColorSurface(ctx, state);
    __glHwResolveDepthStencilSurfaces(ctx, hw, state);
    __glHwLinkSoftDrawable(ctx, state);
    return ok;
}

// ---- copies ----

void __glHwLoadFrontRenderSurface(GlContext* ctx, GlHwBackEndState* state) {
    if (!ctx || !state) return;
    GlHwDrawable& d = T(state).drawable;
    SurfaceObject* screen = d.color[kGlHwPrimary0].surface;
    SurfaceObject* front = d.color[kGlHwFrontRender].surface;
    if (!screen || !front) return;
    // The window's rectangle on the screen, cut to the screen, lands at the
    // matching place of the front render surface.
    int32_t source[4] = {d.x, d.y, d.x + d.width, d.y + d.height};
    if (!Clamp(source, Width(screen), Height(screen))) return;
    // Screen coordinates become window coordinates. A 100 wide window at x = -20 has source 0 to
    // 80 and lands at 20 to 100.
    int32_t dest[4] = {source[0] - d.x, source[1] - d.y, source[2] - d.x, source[3] - d.y};
    if (!Clamp(dest, Width(front), Height(front))) return;
    // The front surface can be smaller than the visible part. The source is shrunk to the same
    // size, so the copy never scales.
    source[2] = source[0] + (dest[2] - dest[0]);
    source[3] = source[1] + (dest[3] - dest[1]);
    __glHwBlitSurface(state, dest, source, front, screen);
}

void __glHwSyncFrontBuffer(GlContext* ctx, GlHwBackEndState* state) {
    if (!ctx || !state) return;
    GlHwTargets& t = T(state);
    SurfaceObject* front = t.drawable.color[kGlHwFrontRender].surface;
    // Refreshes the front surface only when it is read but not drawn into. If it were the colour
    // target, the copy from the screen would overwrite the drawing.
    if (front && t.read_surface == front && t.color_target != front) __glHwLoadFrontRenderSurface(ctx, state);
}

uint32_t __glHwPresentRect(GlContext* ctx, GlHwDrawable* d, SurfaceObject* destination) {
    GlHwBackEndState* state = __glHwState(ctx);
    if (!state || !d || !destination) return 1;
    SurfaceObject* color = T(state).color_target;
    if (!color) return 1;
    // The copy is limited to the smaller of window and colour surface, which can differ between a
    // resize and the next allocation.
    int32_t source[4] = {0, 0, std::min(d->width, Width(color)), std::min(d->height, Height(color))};
    int32_t dest[4] = {d->x, d->y, d->x + source[2], d->y + source[3]};
    // What lies outside the destination is not copied.
    if (!Clamp(dest, Width(destination), Height(destination))) return 0;
    // Moves the cut back to the source: a 100 wide window at x = 1900 on a 1920 wide destination
    // writes 1900 to 1920 from source columns 0 to 20.
    source[0] = dest[0] - d->x;
    source[1] = dest[1] - d->y;
    source[2] = dest[2] - d->x;
    source[3] = dest[3] - d->y;
    const uint32_t status = __glHwBlitSurface(state, dest, source, destination, color);
    // Submits the copy now instead of leaving it queued until later commands fill the buffer.
    __glHwFlushDevice(state->device);
    return status;
}

void __glHwSwapBufferPointers(GlContext* ctx, GlHwDrawable* d) {
    GlHwBackEndState* state = __glHwState(ctx);
    if (!state || !d) return;
    // Only the pointers trade places; no pixels move. The bound colour target and the 3D state
    // keep their surface until the targets are validated again.
    std::swap(d->color[kGlHwPrimary0].surface, d->color[kGlHwBackColor].surface);
    __glHwDescribeDrawableSurfaces(d, &d->hw);
}

void __glHwWindowColorBuffers(GlContext* ctx, SurfaceObject* out[3]) {
    // Cleared before the checks, so a pbuffer or a missing state yields three nulls. Entries stay
    // null for back buffers the format lacks.
    out[0] = out[1] = out[2] = nullptr;
    GlHwBackEndState* state = ctx ? __glHwState(ctx) : nullptr;
    if (!state || state->targets.drawable.kind != kGlHwDrawableWindow) return;
    const GlHwDrawable& d = state->targets.drawable;
    out[0] = d.color[kGlHwFrontRender].surface;
    out[1] = d.color[kGlHwBackColor].surface;
    out[2] = d.color[kGlHwBackColor2].surface;
}

// ---- hooks ----

namespace {

uint64_t DrawBufferHook(GlContext* ctx, uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
    GlHwBackEndState* state = __glHwState(ctx);
    // Depth and stencil do not depend on the draw buffer, so only the colour target is chosen
    // again.
    if (state) __glHwValidateRenderTargets(ctx, __glHwCurrent3D(state), state);
    return 1;
}
uint64_t ReadBufferHook(GlContext* ctx, uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
    GlHwBackEndState* state = __glHwState(ctx);
    if (state) __glHwResolveColorSurface(ctx, state);
    return 1;
}
uint64_t DrawableSizeHook(GlContext* ctx, uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
    return static_cast<uint64_t>(__glHwRevalidateDrawable(ctx));
}
uint64_t DrawableGoneHook(GlContext* ctx, uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
    GlHwBackEndState* state = __glHwState(ctx);
    if (!state) return 1;
    // Commands still queued may name these surfaces, so they are submitted before the release.
    __glHwFlushCommandBuffer(state->device);
    __glHwReleaseDrawableSurfaces(state, &T(state).drawable);
    // The release works without the context and cannot clear this copy of the colour target, which
    // would otherwise point at a freed surface.
    ctx->be.color_buffer = nullptr;
    return 1;
}

constexpr uint32_t kHookDrawableSize = 10, kHookDrawableBuffers = 12, kHookDrawBuffer = 31, kHookReadBuffer = 32,
                   kHookDrawableGone = 167;

}  // namespace

void __glHwInstallTargetHooks(GlContext* ctx) {
    GlHook* h = ctx->hooks.slot;
    h[kHookDrawableSize] = &DrawableSizeHook;
    // A change of buffers and a change of size need the same work, so both slots share one
    // handler.
    h[kHookDrawableBuffers] = &DrawableSizeHook;
    h[kHookDrawBuffer] = &DrawBufferHook;
    h[kHookReadBuffer] = &ReadBufferHook;
    h[kHookDrawableGone] = &DrawableGoneHook;
}

int __glHwTargetsMakeCurrent(GlContext* ctx, GlHwBackEndState* state) {
    // Without a drawable configuration there is nothing to size the surfaces from, so this
    // succeeds and leaves the targets as they are.
    if (!ctx || !state || !ctx->draw_config) return 1;
    return __glHwRevalidateDrawable(ctx);
}
