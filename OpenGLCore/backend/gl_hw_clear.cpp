// Clears of the GL back end.
#include "OpenGLCore/backend/gl_hw_clear.h"

#include <algorithm>

#include "OpenGLCore/backend/gl_hw_backend.h"
#include "OpenGLCore/backend/gl_hw_target.h"
#include "OpenGLCore/core/gl_enums.h"
#include "layer/surface/format_codes.h"
#include "layer/surface/surface_blt.h"
#include "layer/surface/surface_object.h"

namespace {

// A colour channel of a format: full-scale value, bit shift and mask.
struct Channel {
    float scale;
    uint32_t shift, mask;
};
// The channel order matches the indexes of the context's clear_color and color_write arrays, so
// one loop index serves all three. A channel the format lacks has mask 0, which
// __glHwPackClearColor uses to skip it.
struct ColorLayout {
    uint32_t format;
    Channel c[4];  // r, g, b, a
};
// The 2-10-10-10 format's alpha is its top two bits.
constexpr ColorLayout kLayouts[] = {
    {LF_R5G6B5, {{31, 11, 0xF800}, {63, 5, 0x07E0}, {31, 0, 0x001F}, {0, 0, 0}}},
    {LF_A1R5G5B5, {{31, 10, 0x7C00}, {31, 5, 0x03E0}, {31, 0, 0x001F}, {1, 15, 0x8000}}},
    {LF_A4R4G4B4, {{15, 8, 0x0F00}, {15, 4, 0x00F0}, {15, 0, 0x000F}, {15, 12, 0xF000}}},
    {LF_A8R8G8B8, {{255, 16, 0x00FF0000}, {255, 8, 0x0000FF00}, {255, 0, 0x000000FF}, {255, 24, 0xFF000000}}},
    {LF_A2R10G10B10, {{1023, 20, 0x3FF00000}, {1023, 10, 0x000FFC00}, {1023, 0, 0x000003FF}, {3, 30, 0xC0000000}}},
};

// A clear component (already in 0..1) times its full-scale value, truncated.
uint32_t Scaled(float value, float scale) {
    // Clamping comes first, so the product stays within the channel's field: 0.5 in an 8-bit
    // channel is 127.5 and becomes 127, and 1.5 becomes 255.
    const float v = std::min(std::max(value, 0.0f), 1.0f) * scale;
    return static_cast<uint32_t>(v);
}

// Surface rectangles are top-down; GL's window coordinates start at the
// bottom row. The scissor box cut to the surface, or the whole surface.
bool ClearRect(GlContext* ctx, int32_t width, int32_t height, int32_t r[4]) {
    if (width <= 0 || height <= 0) return false;
    // The whole surface is stored before the scissor is looked at, so r holds a full rectangle
    // even when an empty box makes the function return false. Callers must test the result before
    // they use r.
    r[0] = 0, r[1] = 0, r[2] = width, r[3] = height;
    if (!ctx->state.enables.scissor_test) return true;
    const int32_t* s = ctx->state.scissor;
    if (s[2] <= 0 || s[3] <= 0) return false;
    // The sums are made in 64 bits because a box origin plus its size can pass the 32-bit range.
    // After the cut to the surface the values fit in 32 bits again.
    const int64_t x0 = std::max<int64_t>(s[0], 0), x1 = std::min<int64_t>(int64_t{s[0]} + s[2], width);
    const int64_t y0 = std::max<int64_t>(s[1], 0), y1 = std::min<int64_t>(int64_t{s[1]} + s[3], height);
    if (x0 >= x1 || y0 >= y1) return false;
    r[0] = static_cast<int32_t>(x0);
    r[2] = static_cast<int32_t>(x1);
    // The flip also swaps the two edges: on a surface 100 rows high, a box at y 10 with height 20
    // has y0 10 and y1 30, which gives top 70 and bottom 90.
    r[1] = static_cast<int32_t>(height - y1);
    r[3] = static_cast<int32_t>(height - y0);
    return true;
}

int32_t W(const SurfaceObject* s) { return s ? static_cast<int32_t>(s->width) : 0; }
int32_t H(const SurfaceObject* s) { return s ? static_cast<int32_t>(s->height) : 0; }

const uint8_t* ColorWrites(GlContext* ctx) { return ctx->state.raster.color_write; }
// Clears use the front face's stencil write mask for the whole surface; the back face's mask plays
// no part.
uint32_t StencilWriteMask(GlContext* ctx) { return ctx->state.raster.stencil_effective.front.write_mask & 0xFF; }
uint32_t StencilValue(GlContext* ctx) { return static_cast<uint32_t>(ctx->state.raster.stencil_clear) & 0xFF; }

}  // namespace

// Finds the format's row in kLayouts and packs each channel by its scale, shift and mask. For
// LF_A8R8G8B8 the colour (1, 0.5, 0, 1) gives 0xFFFF7F00. Channels with writes off are still
// packed into the colour; only the write mask leaves them out.
bool __glHwPackClearColor(GlContext* ctx, uint32_t format, uint32_t* packed, uint32_t* write_mask) {
    *packed = 0;
    *write_mask = 0;
    const ColorLayout* layout = nullptr;
    for (const ColorLayout& l : kLayouts)
        if (l.format == format) layout = &l;
    if (!layout) return false;
    const float* color = ctx->state.raster.clear_color;
    const uint8_t* writes = ColorWrites(ctx);
    for (int i = 0; i < 4; ++i) {
        const Channel& ch = layout->c[i];
        if (!ch.mask) continue;
        *packed |= (Scaled(color[i], ch.scale) << ch.shift) & ch.mask;
        if (writes[i]) *write_mask |= ch.mask;
    }
    return true;
}

// Scale and shift come from the drawable, but the write masks come from two fixed layouts: 5-6-5
// for 16 bits and 8-8-8-8 for any other depth. The drawable's shifts have to agree with these
// layouts for the mask to cover the right bits.
void __glHwPackWindowColor(GlContext* ctx, GlHwBackEndState* state, uint32_t bits, uint32_t* packed,
                           uint32_t* write_mask) {
    const GlHwDrawable& d = state->targets.drawable;
    const float* color = ctx->state.raster.clear_color;
    const uint8_t* writes = ColorWrites(ctx);
    static constexpr uint32_t k16[4] = {0xF800, 0x07E0, 0x001F, 0};
    static constexpr uint32_t k32[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    const uint32_t* masks = bits == 16 ? k16 : k32;
    uint32_t value = 0, mask = 0;
    for (int i = 0; i < 4; ++i) {
        // The shift is kept below 32, as a larger one is undefined for a 32-bit value. Without
        // alpha bits no alpha value is added, though an enabled alpha write still puts the top
        // byte of a 32-bit pixel into the mask.
        if (i < 3 || d.alpha_bits) value += Scaled(color[i], d.scale[i]) << (d.shift[i] & 31);
        if (writes[i]) mask |= masks[i];
    }
    *packed = value;
    *write_mask = mask;
}

uint32_t __glHwFillSurface(GlHwBackEndState* state, SurfaceObject* destination, uint32_t color, uint32_t write_mask,
                           const int32_t* rect) {
    if (!state || !destination) return 1;
    BltParams params{kBltOpColorFill, 0, 0, 0};
    BltRequest r{};
    r.fill_color = color;
    r.write_mask = write_mask;
    r.destination = destination;
    // The caller's rectangle is const and the request takes a writable pointer, hence the copy.
    // The copy and the parameter block are locals that stay valid until BltSurface has returned.
    int32_t whole[4] = {0, 0, W(destination), H(destination)};
    if (rect) std::copy(rect, rect + 4, whole);
    r.dest_rect = reinterpret_cast<LONG*>(whole);
    r.params = &params;
    return BltSurface(state->device, &r);
}

uint32_t __glHwClearSurfaceRect(GlContext* ctx, GlHwBackEndState* state, SurfaceObject* target, const int32_t* rect,
                                uint32_t color, uint32_t write_mask) {
    // Nothing to clear counts as success: a write mask of 0 returns 0 before the layer is called.
    if (!state || !target || !write_mask) return 0;
    const uint32_t bits = LfBitsPerPixel(target->format);
    // A shift by 32 would be undefined, so 32-bit pixels get their mask directly; 16 bits give
    // 0xFFFF. With LF_R5G6B5, red, green and blue writes add up to 0xFFFF and take the layer's
    // clear, while green switched off leaves 0xF81F and takes the masked fill.
    const uint32_t all = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
    // The layer's clear writes every bit of a pixel; a narrower mask is a
    // masked fill.
    if ((write_mask & all) != all) return __glHwFillSurface(state, target, color, write_mask, rect);
    int32_t r[4] = {0, 0, W(target), H(target)};
    if (rect) std::copy(rect, rect + 4, r);
    ClearRequest c{};
    c.flags = kClearTarget;
    c.color = color;
    c.targets[0] = target;
    c.rect_count = 1;
    c.rects = reinterpret_cast<LONG*>(r);
    return ClearSurfaces(state->device, &c);
}

uint32_t __glHwClearDepthStencilRect(GlHwBackEndState* state, SurfaceObject* surface, const int32_t* rect, float depth,
                                     uint32_t stencil, uint32_t stencil_mask, uint32_t flags) {
    if (!state || !surface) return 0;
    int32_t r[4] = {0, 0, W(surface), H(surface)};
    if (rect) std::copy(rect, rect + 4, r);
    stencil &= 0xFF;
    stencil_mask &= 0xFF;
    // Depth is taken over as requested, while the stencil bit is added below only if the surface
    // has a stencil plane and the mask allows a write. If neither remains, no layer call is made
    // and the result is 0.
    uint32_t layer_flags = flags & kClearDepth;
    const bool stencil_plane = LfIsDepthStencil(surface->format) && surface->format == LF_D24S8;
    bool masked_stencil = false;
    if ((flags & kClearStencil) && stencil_mask && stencil_plane) {
        // A full mask lets stencil share one layer clear with depth. A partial mask, such as 0x0F
        // with value 0x5A, goes to the fill below, which sets the low four bits to 0xA and keeps
        // the others.
        if (stencil_mask == 0xFF)
            layer_flags |= kClearStencil;
        else
            masked_stencil = true;
    }
    uint32_t status = 0;
    if (layer_flags) {
        ClearRequest c{};
        c.flags = layer_flags;
        c.depth = std::min(std::max(depth, 0.0f), 1.0f);
        c.stencil = stencil;
        c.depth_surface = surface;
        c.rect_count = 1;
        c.rects = reinterpret_cast<LONG*>(r);
        status = ClearSurfaces(state->device, &c);
    }
    // The stencil keeps its bits outside the write mask: a fill of its byte
    // (bits 0-7 of the 32-bit depth-stencil pixel) under the mask.
    if (masked_stencil) {
        const uint32_t s = __glHwFillSurface(state, surface, stencil, stencil_mask, r);
        // The fill runs even after a failed clear, and the first failing status is the one
        // returned.
        if (!status) status = s;
    }
    return status;
}

namespace {

void ClearFramebuffer(GlContext* ctx, GlHwBackEndState* state, const GlHwFramebuffer& fb, uint32_t mask) {
    if (!fb.width || !fb.height) return;
    // The framebuffer's whole area, cut by the scissor when it is on.
    int32_t rect[4];
    if (!ClearRect(ctx, static_cast<int32_t>(fb.width), static_cast<int32_t>(fb.height), rect)) return;
    const GlHwTargets& t = state->targets;
    if ((mask & GL_COLOR_BUFFER_BIT) && t.color_target) {
        // A target whose format has no row in kLayouts is left as it was, since no packed colour
        // can be made for it.
        uint32_t packed = 0, write_mask = 0;
        if (__glHwPackClearColor(ctx, t.color_target->format, &packed, &write_mask))
            __glHwClearSurfaceRect(ctx, state, t.color_target, rect, packed, write_mask);
    }
    const GlRasterState& r = ctx->state.raster;
    // The depth and stencil attachments are separate pointers and get separate calls, unlike the
    // window path in __glHwClear, which joins both flags in one call.
    if ((mask & GL_STENCIL_BUFFER_BIT) && t.stencil[0] && StencilWriteMask(ctx))
        __glHwClearDepthStencilRect(state, t.stencil[0], rect, r.depth_clear, StencilValue(ctx), StencilWriteMask(ctx),
                                    kClearStencil);
    if ((mask & GL_DEPTH_BUFFER_BIT) && t.depth[0] && r.depth_write)
        __glHwClearDepthStencilRect(state, t.depth[0], rect, r.depth_clear, 0, 0, kClearDepth);
}

// GL_FRONT_AND_BACK, GL_LEFT and GL_RIGHT satisfy both this test and SelectsBack, so such a draw
// buffer fills two window surfaces; GL_NONE satisfies neither.
bool SelectsFront(GLenum b) {
    return b == GL_FRONT_LEFT || b == GL_FRONT_RIGHT || b == GL_FRONT || b == GL_FRONT_AND_BACK || b == GL_LEFT ||
           b == GL_RIGHT;
}
bool SelectsBack(GLenum b) {
    return b == GL_BACK_LEFT || b == GL_BACK_RIGHT || b == GL_BACK || b == GL_FRONT_AND_BACK || b == GL_LEFT ||
           b == GL_RIGHT;
}

// The window fill of one colour surface: the scissor box (or the whole
// surface), nothing for an empty box or a cleared write mask.
void FillWindowSurface(GlContext* ctx, GlHwBackEndState* state, const GlHwBufferRequest& record) {
    SurfaceObject* s = record.surface;
    if (!s || !s->width || !s->height) return;
    const GlHwDrawable& d = state->targets.drawable;
    int32_t rect[4];
    // The smaller of surface and drawable bounds the fill, and its height is also the base of the
    // row flip in ClearRect.
    if (!ClearRect(ctx, std::min(W(s), d.width), std::min(H(s), d.height), rect)) return;
    uint32_t packed = 0, write_mask = 0;
    __glHwPackWindowColor(ctx, state, record.bits, &packed, &write_mask);
    if (!write_mask) return;
    __glHwFillSurface(state, s, packed, write_mask, rect);
}

}  // namespace

uint64_t __glHwClear(GlContext* ctx, uintptr_t mask, uintptr_t, uintptr_t, uintptr_t) {
    GlHwBackEndState* state = __glHwState(ctx);
    if (!state) return 0;
    GlHwTargets& t = state->targets;
    // A bound framebuffer object takes the whole clear, and the window drawable's surfaces are not
    // touched.
    if (t.framebuffer) {
        ClearFramebuffer(ctx, state, *t.framebuffer, static_cast<uint32_t>(mask));
        return 1;
    }
    GlHwDrawable& d = t.drawable;
    if (mask & GL_COLOR_BUFFER_BIT) {
        const GLenum buffer = ctx->state.draw_buffer;
        if (d.kind == kGlHwDrawablePbuffer) {
            if (buffer != GL_NONE) FillWindowSurface(ctx, state, d.color[kGlHwPrimary0]);
        } else {
            if (SelectsFront(buffer)) FillWindowSurface(ctx, state, d.color[kGlHwFrontRender]);
            if (SelectsBack(buffer)) FillWindowSurface(ctx, state, d.color[kGlHwBackColor]);
        }
    }
    const bool depth = (mask & GL_DEPTH_BUFFER_BIT) && (d.flags & kGlHwDrawDepth);
    const bool stencil = (mask & GL_STENCIL_BUFFER_BIT) && (d.flags & kGlHwDrawStencil);
    SurfaceObject* z = d.depth.surface;
    if ((!depth && !stencil) || !z || !z->width || !z->height) return 1;
    int32_t rect[4];
    if (!ClearRect(ctx, std::min(W(z), d.width), std::min(H(z), d.height), rect)) return 1;
    uint32_t flags = 0;
    if (depth && ctx->state.raster.depth_write) flags |= kClearDepth;
    if (stencil && StencilWriteMask(ctx)) flags |= kClearStencil;
    // Depth with its write off and stencil with a zero mask have dropped out by now; what remains
    // goes in one call. The layer's status is not passed on: the hook answers 1 once a back-end
    // state exists.
    if (flags)
        __glHwClearDepthStencilRect(state, z, rect, ctx->state.raster.depth_clear, StencilValue(ctx),
                                    StencilWriteMask(ctx), flags);
    return 1;
}
