/*
 * Lends the window's hardware surfaces to the software device. Linking copies their sizes and
 * depths into the state's GlDrawableBuffers record and makes it the context's draw and read
 * drawable. The two hooks then take a pointer to one of the record's slots, find the surface
 * behind it in the current targets, and lock or unlock it. Linking has to be repeated when the
 * targets change, and unlinking must come while the record's release callbacks are still set.
 */
#include "OpenGLCore/backend/gl_hw_soft_buffers.h"

#include <cstdlib>

#include "OpenGLCore/backend/gl_hw_backend.h"
#include "OpenGLCore/backend/gl_hw_target.h"
#include "OpenGLCore/core/gl_raster.h"

namespace {

constexpr uint32_t kHookMap = 168, kHookUnmap = 169;
constexpr uint32_t kSlotFront = 0, kSlotBack = 2, kSlotDepth = 6, kSlotStencil = 7;

// Zeroed memory, so a record the software device makes through d.alloc starts with null pointers
// and zero counts.
void* RecordAlloc(size_t bytes) { return std::calloc(1, bytes); }
void RecordFree(void* block) { std::free(block); }

// The surface behind slot `b` of the state's record, looked up in the
// drawable's current surfaces (they are remade when the window changes).
SurfaceObject* SurfaceOf(GlHwBackEndState* s, const GlDrawableBuffer* b) {
    // The buffer arrives from a hook as a bare integer, so a pointer outside this state's own
    // slots, such as one from another context's record, answers null before any index is formed
    // from it.
    const GlDrawableBuffers& d = s->soft_buffers;
    if (b < d.slot || b >= d.slot + kGlDrawableSlots) return nullptr;
    GlHwDrawable& w = s->targets.drawable;
    switch (b - d.slot) {
    case kSlotFront: return w.color[kGlHwFrontRender].surface;
    case kSlotBack: return w.color[kGlHwBackColor].surface;
    case kSlotDepth: return w.depth.surface;
    // Without a stencil surface of its own the drawable keeps stencil in the depth surface, so
    // both slots then map the same memory.
    case kSlotStencil: return w.stencil.surface ? w.stencil.surface : w.depth.surface;
    default: return nullptr;
    }
}

// (ctx, buffer, out address, out pitch): the chip's queued work is sent and
// the surface locked, which waits until the chip no longer uses it. A
// buffer that cannot be mapped answers a null address.
uint64_t MapBuffer(GlContext* ctx, uintptr_t buffer, uintptr_t address, uintptr_t pitch, uintptr_t) {
    GlHwBackEndState* s = __glHwState(ctx);
    auto* out = reinterpret_cast<uint8_t**>(address);
    auto* outPitch = reinterpret_cast<uint32_t*>(pitch);
    // Cleared before any test, so each early return leaves a null address and pitch 0. The return
    // value is 1 either way, and the null address is the sign of failure.
    if (out) *out = nullptr;
    if (outPitch) *outPitch = 0;
    SurfaceObject* surface = s ? SurfaceOf(s, reinterpret_cast<const GlDrawableBuffer*>(buffer)) : nullptr;
    if (!surface || !out) return 1;
    __glHwFlushCommandBuffer(s->device);
    void* data = nullptr;
    uint32_t p = 0;
    if (!__glHwLockSurface(s, surface, &data, &p)) return 1;
    *out = static_cast<uint8_t*>(data);
    if (outPitch) *outPitch = p;
    return 1;
}

// The surface is looked up again, not remembered from the map, so the targets must stay the same
// between the two calls.
uint64_t UnmapBuffer(GlContext* ctx, uintptr_t buffer, uintptr_t, uintptr_t, uintptr_t) {
    GlHwBackEndState* s = __glHwState(ctx);
    SurfaceObject* surface = s ? SurfaceOf(s, reinterpret_cast<const GlDrawableBuffer*>(buffer)) : nullptr;
    if (surface) __glHwUnlockSurface(s, surface);
    return 1;
}

void Describe(GlDrawableBuffer& slot, const GlHwBufferRequest& r) {
    slot.width = static_cast<int32_t>(r.width);
    slot.height = static_cast<int32_t>(r.height);
    slot.bits_per_pixel = static_cast<int32_t>(r.bits);
    slot.bytes_per_pixel = static_cast<int32_t>(r.bytes_per_pixel);
    slot.surface = r.surface;
}

}  // namespace

void __glHwInstallSoftBufferHooks(GlContext* ctx) {
    ctx->hooks.slot[kHookMap] = &MapBuffer;
    ctx->hooks.slot[kHookUnmap] = &UnmapBuffer;
}

void __glHwLinkSoftDrawable(GlContext* ctx, GlHwBackEndState* s) {
    if (!ctx || !s || !ctx->draw_config) return;
    GlDrawableBuffers& d = s->soft_buffers;
    const GlHwDrawable& w = s->targets.drawable;
    d.config = ctx->draw_config;
    d.width = w.width;
    d.height = w.height;
    // Window rows are stored from the top, opposite to GL's.
    d.bottom_up = (ctx->draw_config->flags & kGlDrawableTopDown) ? 1 : 0;
    // The record's memory comes from this pair, so a block taken with d.alloc has to go back
    // through d.free.
    d.alloc = &RecordAlloc;
    d.free = &RecordFree;
    Describe(d.slot[kSlotFront], w.color[kGlHwFrontRender]);
    Describe(d.slot[kSlotBack], w.color[kGlHwBackColor]);
    Describe(d.slot[kSlotDepth], w.depth);
    Describe(d.slot[kSlotStencil], w.depth);
    ctx->draw_drawable = ctx->read_drawable = &d;
}

void __glHwUnlinkSoftDrawable(GlContext* ctx, GlHwBackEndState* s) {
    if (!s) return;
    GlDrawableBuffers& d = s->soft_buffers;
    // The callbacks run first because the reset at the end wipes their pointers along with
    // everything they release.
    if (d.release_records) d.release_records(&d);
    if (d.release_marker) d.release_marker(&d);
    // The context may have moved on to another drawable, which must stay linked.
    if (ctx && ctx->draw_drawable == &d) ctx->draw_drawable = nullptr;
    if (ctx && ctx->read_drawable == &d) ctx->read_drawable = nullptr;
    d = GlDrawableBuffers{};
}
