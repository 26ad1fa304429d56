// Renderbuffer, framebuffer and buffer-region hooks of the GL back end.
#include "OpenGLCore/backend/gl_hw_fbo.h"

#include <algorithm>
#include <cstring>

#include "OpenGLCore/backend/gl_hw_backend.h"
#include "OpenGLCore/backend/gl_hw_emit.h"
#include "OpenGLCore/backend/gl_hw_residency.h"
#include "OpenGLCore/core/gl_enums.h"
#include "layer/surface/format_codes.h"
#include "layer/surface/surface_object.h"

namespace {

// Keeps a heap record for a renderbuffer or buffer region, and allocates, replaces, fills and
// frees the surface behind it. Calls arrive through hook slots as four untyped words, which the
// Hook functions cast and pass on with the back end's state. The record hangs from a slot in the
// GL object that creation fills and deletion clears. Storage calls need that record first; a later
// framebuffer bind moves any contents held by the CPU into the surface. Regions share the record
// and the allocation path, and add blits to and from a drawable.
constexpr ULONG kGlHwSurfParamFormat = 35;

// A null slot and an empty slot both give null, so callers have one value to test.
GlHwRenderbuffer* Record(void** slot) { return slot ? static_cast<GlHwRenderbuffer*>(*slot) : nullptr; }

// Drops the surface but keeps the record, so new storage can be placed on it.
void FreeStorage(GlHwBackEndState* state, GlHwRenderbuffer* rb) {
    if (rb->buffer.surface && state) {
        // Queued commands may still name this surface, so they are submitted before its memory is
        // given back.
        __glHwFlushCommandBuffer(state->device);
        __glHwFreeSurface(state->device, rb->buffer.surface, 0, 0);
    }
    rb->buffer.surface = nullptr;
}

// Places the record's surface of its kind; one eviction round when the
// placement fails (only textures take the retried allocation's pools).
bool Allocate(GlContext* ctx, GlHwBackEndState* state, GlHwRenderbuffer* rb) {
    // The request points at the record's own buffer, so the buffer and kind must be filled in
    // before this runs.
    GlHwSurface request{&rb->buffer, rb->kind, 0, 0, 0, 0};
    if (__glHwAllocSurface(state, &request)) return true;
    // The second attempt is made only if the eviction reports success; a second failure is final.
    return __glHwEvictForAllocation(ctx, state) && __glHwAllocSurface(state, &request);
}

// Depth formats the blitter copies as colour of the same size.
uint32_t BlitFormat(uint32_t format) {
    // D16 and R5G6B5 are both 16 bits wide, D24S8 and A8R8G8B8 both 32, so a copy under the colour
    // name moves the bits unchanged. Other formats map to themselves, which tells RegionBlit that
    // no renaming is needed.
    switch (format) {
    case LF_D16: return LF_R5G6B5;
    case LF_D24X8:
    case LF_D24S8: return LF_A8R8G8B8;
    default: return format;
    }
}

bool RegionBlit(GlHwBackEndState* state, SurfaceObject* from, SurfaceObject* to, int32_t rect[4]) {
    // A region without storage has a null surface and ends here with false.
    if (!state || !from || !to) return false;
    const uint32_t from_format = from->format, to_format = to->format;
    const uint32_t as = BlitFormat(from_format);
    if (as != from_format) {
        // Both surfaces take the name derived from the source, so the blit sees equal formats.
        // With a D24S8 source, both sides are A8R8G8B8 during the copy.
        SetSurfaceParam(from, kGlHwSurfParamFormat, as);
        SetSurfaceParam(to, kGlHwSurfParamFormat, as);
    }
    int32_t src[4], dst[4];
    // Source and destination use the same rectangle, so pixels keep their position. Each side gets
    // its own copy of the caller's four values.
    std::memcpy(src, rect, sizeof src);
    std::memcpy(dst, rect, sizeof dst);
    const uint32_t status = __glHwBlitSurface(state, dst, src, to, from);
    // The real formats go back whether or not the blit succeeded; otherwise a depth surface would
    // go on being treated as colour.
    SetSurfaceParam(from, kGlHwSurfParamFormat, from_format);
    SetSurfaceParam(to, kGlHwSurfParamFormat, to_format);
    return status == 0;
}

// A renderbuffer's CPU copy goes into its surface, no more than fits.
void TakeSoftCopy(GlContext* ctx, GlHwBackEndState* state, GlHwRenderbuffer* rb) {
    // A renderbuffer attached for both depth and stencil has nothing left to copy the second time.
    if (!rb->soft_copy) return;
    void* data = nullptr;
    uint32_t pitch = 0;
    if (__glHwLockSurface(state, rb->buffer.surface, &data, &pitch)) {
        std::memcpy(data, rb->soft_copy, std::min<size_t>(rb->soft_bytes, rb->buffer.surface->size_bytes));
        __glHwUnlockSurface(state, rb->buffer.surface);
    }
    ctx->os.free(ctx, rb->soft_copy);
    rb->soft_copy = nullptr;
    rb->soft_bytes = 0;
}

// ---- hooks ----

GlHwBackEndState* StateOf(GlContext* ctx) { return __glHwState(ctx); }
void** Slot(uintptr_t w) { return reinterpret_cast<void**>(w); }
GlHwRenderbuffer* Rb(uintptr_t w) { return reinterpret_cast<GlHwRenderbuffer*>(w); }

// Every hook has the same four argument words; the ones it doesn't need stay unnamed, and a
// boolean result widens to 0 or 1.
uint64_t HookFramebuffer(GlContext* ctx, uintptr_t old_binding, uintptr_t new_binding, uintptr_t, uintptr_t) {
    return __glHwFramebufferChanged(ctx, StateOf(ctx), reinterpret_cast<const GlHwFramebufferBinding*>(old_binding),
                                    reinterpret_cast<const GlHwFramebufferBinding*>(new_binding));
}
uint64_t HookCreate(GlContext* ctx, uintptr_t slot, uintptr_t, uintptr_t, uintptr_t) {
    return __glHwCreateRenderbufferSurface(ctx, Slot(slot)) != nullptr;
}
uint64_t HookDelete(GlContext* ctx, uintptr_t slot, uintptr_t, uintptr_t, uintptr_t) {
    __glHwDeleteRenderbufferSurface(ctx, StateOf(ctx), Slot(slot));
    return 1;
}
uint64_t HookStorage(GlContext* ctx, uintptr_t rb, uintptr_t format, uintptr_t width, uintptr_t height) {
    return __glHwRenderbufferStorage(ctx, StateOf(ctx), Rb(rb), static_cast<GLenum>(format),
                                     static_cast<uint32_t>(width), static_cast<uint32_t>(height));
}
uint64_t HookRegionAlloc(GlContext* ctx, uintptr_t slot, uintptr_t type, uintptr_t width, uintptr_t height) {
    // An existing record is reused, so allocating a region again replaces its surface instead of
    // making a second record.
    GlHwRenderbuffer* r = __glHwCreateRenderbufferSurface(ctx, Slot(slot));
    return r && __glHwAllocRegionSurface(ctx, StateOf(ctx), r, static_cast<uint32_t>(type),
                                         static_cast<uint32_t>(width), static_cast<uint32_t>(height));
}
uint64_t HookRegionFree(GlContext* ctx, uintptr_t slot, uintptr_t, uintptr_t, uintptr_t) {
    __glHwFreeRegionSurface(ctx, StateOf(ctx), Slot(slot));
    return 1;
}
uint64_t HookRegionRead(GlContext* ctx, uintptr_t r, uintptr_t buffer, uintptr_t rect, uintptr_t) {
    return __glHwReadBufferRegion(StateOf(ctx), Rb(r), reinterpret_cast<SurfaceObject*>(buffer),
                                  reinterpret_cast<int32_t*>(rect));
}
uint64_t HookRegionDraw(GlContext* ctx, uintptr_t r, uintptr_t buffer, uintptr_t rect, uintptr_t) {
    return __glHwDrawBufferRegion(StateOf(ctx), Rb(r), reinterpret_cast<SurfaceObject*>(buffer),
                                  reinterpret_cast<int32_t*>(rect));
}

}  // namespace

bool __glHwRenderbufferFormat(GLenum f, GlHwRenderbufferFormat* out) {
    if (!out) return false;
    // The range tests in this function rely on the sized GL enums being consecutive values.
    const bool stencil = f == GL_STENCIL_INDEX || (f >= GL_STENCIL_INDEX1_EXT && f <= GL_STENCIL_INDEX16_EXT);
    const bool depth16 = f == GL_DEPTH_COMPONENT16;
    const bool depth24 = f == GL_DEPTH_COMPONENT || f == GL_DEPTH_COMPONENT24 || f == GL_DEPTH_COMPONENT32;
    const bool rgb = f == GL_RGB || f == GL_R3_G3_B2 || (f >= GL_RGB4 && f <= GL_RGB16);
    const bool rgba = f == GL_RGBA || (f >= GL_RGBA2 && f <= GL_RGBA16);
    // Stencil has no surface of its own: it is the top byte of a 32-bit surface that also holds 24
    // bits of depth. Requests are fitted to these five layouts, so GL_DEPTH_COMPONENT32 gets 24
    // depth bits and GL_RGB8 gets 5-6-5 in 16 bits.
    if (stencil) *out = {kGlHwSurfDepthStencil, 32, {0, 0xFFFFFF, 0xFF000000, 0}, {24, 8, 0, 0}};
    else if (depth24) *out = {kGlHwSurfDepth, 32, {0, 0xFFFFFF, 0, 0}, {24, 0, 0, 0}};
    else if (depth16) *out = {kGlHwSurfDepth, 16, {0, 0xFFFF, 0, 0}, {16, 0, 0, 0}};
    else if (rgb) *out = {kGlHwSurfBackBuffer, 16, {0xF800, 0x7E0, 0x1F, 0}, {5, 6, 5, 0}};
    else if (rgba) *out = {kGlHwSurfBackBuffer, 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, {8, 8, 8, 8}};
    else return false;
    return true;
}

GlHwRenderbuffer* __glHwCreateRenderbufferSurface(GlContext* ctx, void** slot) {
    if (!ctx || !slot) return nullptr;
    // Creation can be repeated: a filled slot gives back its record untouched.
    if (*slot) return Record(slot);
    // Zeroed memory is the empty state the other functions rely on: null surface, null soft copy,
    // kind 0.
    auto* rb = static_cast<GlHwRenderbuffer*>(ctx->os.calloc(ctx, 1, sizeof(GlHwRenderbuffer)));
    *slot = rb;
    return rb;
}

void __glHwDeleteRenderbufferSurface(GlContext* ctx, GlHwBackEndState* state, void** slot) {
    GlHwRenderbuffer* rb = Record(slot);
    if (!ctx || !rb) return;
    // The surface goes first because it is reached through the record freed below. The slot is
    // cleared at the end, so a second delete finds nothing to do.
    FreeStorage(state, rb);
    ctx->os.free(ctx, rb->soft_copy);
    ctx->os.free(ctx, rb);
    *slot = nullptr;
}

bool __glHwRenderbufferStorage(GlContext* ctx, GlHwBackEndState* state, GlHwRenderbuffer* rb, GLenum internal_format,
                               uint32_t width, uint32_t height) {
    GlHwRenderbufferFormat f;
    // The format is checked before the old storage goes.
    if (!ctx || !state || !rb || !__glHwRenderbufferFormat(internal_format, &f)) return false;
    // Zero sizes are turned away while the old surface still exists.
    if (!width || !height) return false;
    FreeStorage(state, rb);
    rb->buffer = GlHwBufferRequest{width, height, f.bits, nullptr};
    rb->kind = f.kind;
    rb->internal_format = internal_format;
    rb->masks = GlHwPixelFormat{};
    std::memcpy(rb->masks.mask, f.mask, sizeof f.mask);
    rb->masks.bit_count = f.bits;
    // New storage counts as not yet bound; the next framebuffer bind that attaches it sets 4.
    rb->state = 0;
    if (Allocate(ctx, state, rb)) return true;
    rb->kind = 0;
    return false;
}

bool __glHwFramebufferChanged(GlContext* ctx, GlHwBackEndState* state, const GlHwFramebufferBinding* old_binding,
                              const GlHwFramebufferBinding* new_binding) {
    if (!ctx || !state) return false;
    // Rendering queued for the previous target is submitted before the attachments or the target
    // state change.
    __glHwFlushCommandBuffer(state->device);
    bool ok = true;
    if (new_binding && new_binding->name) {
        for (const GlHwBindingAttachment& a : new_binding->attachment) {
            if (a.type == GL_TEXTURE && a.object) {
                // A texture that fails clears ok, but the loop goes on, so the remaining
                // attachments are still prepared.
                ok &= __glHwMakeTextureResident(ctx, state, static_cast<GlTextureObject*>(a.object), true);
            } else if (a.type == GL_RENDERBUFFER_EXT && a.object) {
                auto* rb = static_cast<GlHwRenderbuffer*>(a.object);
                // Without a surface the soft copy has nowhere to go, so it is kept for a later
                // bind.
                if (!rb->buffer.surface) continue;
                TakeSoftCopy(ctx, state, rb);
                rb->state = 4;
            }
        }
    }
    // The window-system framebuffer's rows are mirrored, an object's not.
    state->emit.fbo_bound = new_binding && new_binding->name ? 1 : 0;
    // Viewport and scissor depend on which kind of framebuffer is bound, so both are sent again,
    // after fbo_bound has its new value in the state they are given.
    if (Hw3DContext* hw = __glHwContext3D(state)) {
        __glHwEmitViewport(ctx, hw, state, kGlHwRasterViewport | kGlHwRasterDepthRange);
        __glHwEmitScissor(ctx, hw, state, kGlHwRasterScissorBox | kGlHwRasterViewport);
    }
    (void)old_binding;
    return ok;
}

bool __glHwAllocRegionSurface(GlContext* ctx, GlHwBackEndState* state, GlHwRenderbuffer* region, uint32_t type,
                              uint32_t width, uint32_t height) {
    if (!ctx || !state || !region || type > 3 || !width || !height) return false;
    FreeStorage(state, region);
    region->region_type = type;
    // Types 0 and 1 both get a back-buffer surface; only region_type tells them apart afterwards.
    region->kind = type == 2 ? kGlHwSurfDepth : type == 3 ? kGlHwSurfDepthStencil : kGlHwSurfBackBuffer;
    // The drawable's configuration picks the size: 24 depth bits give 24 and 16 give 16, while 24
    // colour bits give 32. Depth-stencil is 32 whatever the configuration.
    const uint32_t bits = region->kind == kGlHwSurfDepth ? (ctx->config.depth_bits > 16 ? 24 : 16)
                          : region->kind == kGlHwSurfBackBuffer ? (ctx->config.color_bits > 16 ? 32 : 16)
                                                                : 32;
    region->buffer = GlHwBufferRequest{width, height, bits, nullptr};
    if (Allocate(ctx, state, region)) return true;
    // Kind 0 marks the record as having no storage.
    region->kind = 0;
    return false;
}

void __glHwFreeRegionSurface(GlContext* ctx, GlHwBackEndState* state, void** slot) {
    __glHwDeleteRenderbufferSurface(ctx, state, slot);
}

bool __glHwReadBufferRegion(GlHwBackEndState* state, GlHwRenderbuffer* region, SurfaceObject* drawable_buffer,
                            int32_t rect[4]) {
    // Reading saves the drawable's pixels into the region; drawing is the same blit with the two
    // surfaces swapped.
    return region && rect && RegionBlit(state, drawable_buffer, region->buffer.surface, rect);
}

bool __glHwDrawBufferRegion(GlHwBackEndState* state, GlHwRenderbuffer* region, SurfaceObject* drawable_buffer,
                            int32_t rect[4]) {
    return region && rect && RegionBlit(state, region->buffer.surface, drawable_buffer, rect);
}

void __glHwInstallFramebufferHooks(GlContext* ctx) {
    GlHook* h = ctx->hooks.slot;
    // The slot numbers must stay matched to the argument words listed in the header, since each
    // hook casts its words without being able to check them.
    h[156] = &HookFramebuffer;
    h[157] = &HookCreate;
    h[158] = &HookDelete;
    h[159] = &HookStorage;
    h[160] = &HookRegionAlloc;
    h[161] = &HookRegionFree;
    h[162] = &HookRegionRead;
    h[163] = &HookRegionDraw;
}
