/*
 * Connects the software rasteriser to a GL context and to the drawables it renders into. Attaching
 * allocates the raster state and fills the hook table through which draws, pixel operations and
 * drawable changes arrive; making a drawable current creates its buffer records and picks the
 * colour records that later locks look up. A draw takes two hooks: the first validates state and
 * picks the batch function, the second maps the buffers, runs that function and unmaps them.
 * Locking is what refreshes the addresses in the records, so pixel code has to run between lock
 * and unlock.
 */
#include "OpenGLCore/softrast/sr_device.h"

#include <cstring>

#include "OpenGLCore/core/gl_enums.h"
#include "OpenGLCore/core/gl_raster.h"
#include "OpenGLCore/pixel/pixel_state.h"
#include "OpenGLCore/softrast/clip_stage.h"
#include "OpenGLCore/softrast/sr_batch.h"
#include "OpenGLCore/softrast/sr_color.h"
#include "OpenGLCore/softrast/sr_depth.h"
#include "OpenGLCore/softrast/sr_stencil.h"
#include "OpenGLCore/softrast/sr_feedback.h"
#include "OpenGLCore/softrast/sr_pixel_spans.h"
#include "OpenGLCore/softrast/sr_texsample.h"
#include "OpenGLCore/softrast/sr_validate.h"

namespace {

constexpr uint32_t kSlotFront = 0, kSlotBack = 2, kSlotExtra = 3, kSlotAux = 4, kSlotAccum = 5;
constexpr uint32_t kSlotDepth = 6, kSlotStencil = 7, kSlotExtended = 8;

// Also serves a failed attach, when some members are still unset. The state itself goes last
// because the other pointers are read from it.
void FreeState(GlContext* ctx, SoftRasterState* s) {
    for (uint8_t*& b : s->spanBuffers) {
        ctx->os.free(ctx, b);
        b = nullptr;
    }
    ctx->os.free(ctx, s->spanMask);
    s->spanMask = nullptr;
    ctx->os.free(ctx, s->alphaTable);
    s->alphaTable = nullptr;
    ctx->os.free(ctx, s->stencilTables);
    s->stencilTables = nullptr;
    ctx->os.free(ctx, s);
}

bool DoubleBuffered(const GlDrawableBuffers* d) { return d->config && d->config->double_buffered; }

// Which colour slots a drawable has records for, in the order they are made.
bool HasColorSlot(const GlDrawableBuffers* d, uint32_t slot) {
    switch (slot) {
    case 0: case 1: case kSlotAux: return true;
    case kSlotBack: return DoubleBuffered(d) || d->extra_color;
    case kSlotExtra: return d->extra_color != 0;
    case kSlotExtended: return d->extended_format != 0;
    default: return false;
    }
}

void FreeRecord(GlDrawableBuffers* d, uint32_t slot) {
    void* r = reinterpret_cast<void*>(static_cast<uintptr_t>(d->slot[slot].record));
    if (!r) return;
    d->free(r);
    // Clearing the slot makes a second call return early, so releasing the records again cannot
    // free the same memory twice.
    d->slot[slot].record = 0;
}

void ReleaseMarker(GlDrawableBuffers* d) {
    if (d->marker && d->free) d->free(d->marker);
    d->marker = nullptr;
}
int ReleaseDone(GlDrawableBuffers*) { return 1; }

void CopyGeometry(SoftBufferLocation& loc, const GlDrawableBuffer& b) {
    loc.width = b.width;
    loc.height = b.height;
    loc.bitsPerPixel = b.bits_per_pixel;
    loc.bytesPerPixel = b.bytes_per_pixel;
}

void InitColorBuffer(const GlDrawableBuffers* d, SoftColorBuffer* c, const GlDrawableBuffer& b) {
    CopyGeometry(c->loc, b);
    const GlDrawableConfig* f = d->config;
    // Without a config the pixel is taken as 8-8-8, with red in the highest of the three bytes and
    // no alpha.
    static const uint32_t kDefault[4] = {0xFF0000, 0xFF00, 0xFF, 0};
    const uint32_t masks[4] = {f ? f->red_mask : kDefault[0], f ? f->green_mask : kDefault[1],
                               f ? f->blue_mask : kDefault[2], f ? f->alpha_mask : kDefault[3]};
    __glSoftInitColorBuffer(c, masks, b.bits_per_pixel);
}

// The slot whose record `r` is, searched front first; -1 when none.
int SlotOf(const GlDrawableBuffers* d, const void* r) {
    static const uint32_t kOrder[] = {kSlotFront, kSlotBack, kSlotExtra, kSlotAux, 1, kSlotExtended};
    if (!d || !r) return -1;
    for (uint32_t s : kOrder)
        if (reinterpret_cast<const void*>(static_cast<uintptr_t>(d->slot[s].record)) == r) return int(s);
    return -1;
}

// The drawable a lock works on: a colour read goes to the read drawable
// once it has records of its own, everything else to the draw drawable.
GlDrawableBuffers* LockDrawable(GlContext* ctx, GLenum buffer, int read) {
    // The marker shows that a drawable has its records. This choice must agree with
    // __glSoftPickReadColorBuffer: if the two took different drawables, SlotOf would not find the
    // read record and nothing would be mapped.
    GlDrawableBuffers* r = ctx->read_drawable;
    return read && buffer == GL_RGBA && r && r->marker ? r : ctx->draw_drawable;
}

// Depth and stencil have fixed slots, but a colour buffer is found through the record picked
// earlier, so a pick must come before the first colour lock. A result of -1 means there is nothing
// to map.
int FindSlot(GlContext* ctx, const GlDrawableBuffers* d, GLenum buffer, int read) {
    if (!d) return -1;
    if (buffer == GL_STENCIL_INDEX) return d->slot[kSlotStencil].record ? int(kSlotStencil) : -1;
    if (buffer == GL_DEPTH_COMPONENT) return d->slot[kSlotDepth].record ? int(kSlotDepth) : -1;
    const SoftRasterState* s = SoftState(ctx);
    return SlotOf(d, read ? s->readColorBuffer : s->drawColorBuffer);
}

void MapSlot(GlContext* ctx, GlDrawableBuffers* d, uint32_t slot) {
    GlDrawableBuffer& b = d->slot[slot];
    // The record is read as a SoftBufferLocation whatever its kind, so that member must stay first
    // in the colour, depth and stencil records.
    auto* loc = reinterpret_cast<SoftBufferLocation*>(static_cast<uintptr_t>(b.record));
    // Null and zero remain if the hook sets neither, and __glSoftDraw takes a null base as a
    // failed mapping.
    uint8_t* address = nullptr;
    uint32_t pitch = 0;
    ctx->hooks.slot[kHookMapBuffer](ctx, reinterpret_cast<uintptr_t>(&b), reinterpret_cast<uintptr_t>(&address),
                                    reinterpret_cast<uintptr_t>(&pitch), 0);
    CopyGeometry(*loc, b);
    loc->base = loc->current = address;
    loc->pitchBytes = int32_t(pitch);
    // The shift is an exact division only for pixel sizes that are powers of two: a pitch of 4096
    // bytes at 4 bytes a pixel gives 1024 pixels.
    loc->pitchPixels = int32_t(pitch >> __glFloorLog2(uint32_t(b.bytes_per_pixel)));
}

void UnmapSlot(GlContext* ctx, GlDrawableBuffers* d, uint32_t slot) {
    ctx->hooks.slot[kHookUnmapBuffer](ctx, reinterpret_cast<uintptr_t>(&d->slot[slot]), 0, 0, 0);
}

// Drawing to both sides also writes the front buffer: it is mapped beside
// the draw record.
bool AlsoFront(GlContext* ctx, int read, int slot) {
    const GLenum db = ctx->state.draw_buffer;
    // GL_LEFT needs no double-buffer test of its own: on a single-buffered drawable it picks slot
    // 0, which the slot test already rules out.
    return !read && slot != int(kSlotFront) && ctx->draw_drawable->slot[kSlotFront].record &&
           (db == GL_LEFT || (db == GL_FRONT_AND_BACK && DoubleBuffered(ctx->draw_drawable)));
}

// Stencil counts too, because its byte is reached through the mapped depth word.
bool DepthLocked(const SoftRasterState* s) { return (s->lockMask & (kLockDepth | kLockStencil)) != 0; }

// Runs `work` with the draw drawable's sync mutex held (no drawable: no mutex).
template <typename Work>
void UnderMutex(GlContext* ctx, Work work) {
    GlDrawableBuffers* d = ctx->draw_drawable;
    // Without a mutex or a wait function the work still runs, unlocked; only a failed wait skips
    // it.
    const bool held = d && d->sync_mutex && ctx->os.wait_drawable_mutex;
    if (held && !ctx->os.wait_drawable_mutex(d->sync_mutex)) return;  // timed out: nothing is touched
    work();
    if (held && ctx->os.release_drawable_mutex) ctx->os.release_drawable_mutex(d->sync_mutex);
}

void ValidateIfDirty(GlContext* ctx) {
    if (__glSoftNeedsValidation(ctx)) __glSoftValidate(ctx);
}

void InstallHooks(SoftRasterState* s) {
    GlHook* h = s->hooks.slot;
    // The fill must come before the assignments below: a hook that is not set there stays callable
    // and does nothing.
    for (uint32_t k = 0; k < kGlDeviceHookCount; ++k) h[k] = &__glHwNoOp;
    h[kHookMakeCurrent] = &__glSoftMakeCurrent;
    h[kHookLoseCurrent] = &__glSoftLoseCurrent;
    h[kHookDetach] = &__glSoftDetach;
    h[kHookDrawNotify] = &__glSoftDraw;
    h[kSoftHookDrawPixels] = &__glSoftDrawPixelsHook;
    h[kSoftHookReadPixels] = &__glSoftReadPixelsHook;
    h[kSoftHookCopyPixels] = &__glSoftCopyPixelsHook;
    h[kSoftHookBitmap] = &__glSoftBitmapHook;
    h[kSoftHookRasterPos] = &__glSoftRasterPosHook;
    h[kSoftHookDrawableResized] = &__glSoftDrawableResized;
    h[kSoftHookDrawableChanged] = &__glSoftDrawableChanged;
    // This entry holds the state's address, not a function, so it must never be called.
    h[kSoftHookState] = reinterpret_cast<GlHook>(s);
    h[kSoftHookValidateBeforeDraw] = &__glSoftValidateBeforeDraw;
    h[kSoftHookTextureReleased] = &__glSoftFreeTexLod;
}

}  // namespace

bool __glSoftDrawableBottomUp(const GlContext* ctx) {
    if (ctx->draw_drawable) return ctx->draw_drawable->bottom_up != 0;
    return (ctx->config.flags & kGlDrawableTopDown) != 0;
}

float __glSoftDrawableHeight(const GlContext* ctx) {
    return float(ctx->draw_drawable ? ctx->draw_drawable->height : ctx->config.height);
}

uint32_t __glFloorLog2(uint32_t v) {
    // Rounds down: 6 gives 2, and both 0 and 1 give 0.
    uint32_t r = 0;
    while (v > 1) v >>= 1, ++r;
    return r;
}

int __glAttachSoftwareRasterizer(GlContext* ctx) {
    // The zero fill leaves alphaTable and stencilTables null, which later code reads as not built
    // yet.
    auto* s = static_cast<SoftRasterState*>(ctx->os.calloc(ctx, 1, sizeof(SoftRasterState)));
    if (!s) {
        __glSetError(GL_OUT_OF_MEMORY);
        return 0;
    }
    s->clipStage = ctx->clip_stage;
    s->pixelFragmentFn = &__glSoftPixelFragment;
    for (uint8_t*& b : s->spanBuffers) b = static_cast<uint8_t*>(ctx->os.alloc(ctx, kSoftSpanBufferBytes));
    s->spanMask = static_cast<uint8_t*>(ctx->os.alloc(ctx, kSoftSpanMaskBytes));
    if (!s->spanBuffers[0] || !s->spanBuffers[1] || !s->spanMask) {
        FreeState(ctx, s);
        __glSetError(GL_OUT_OF_MEMORY);
        return 0;
    }
    s->alphaTableSize = kSoftAlphaTableSize;
    s->pixelBias = 0.0f;
    s->pixelHalf = 0.5f;
    s->depthScale = kSoftDefaultDepthScale;
    // Relates the default depth scale to the full 32-bit range; __glSoftUpdateScales replaces both
    // values once a drawable with a served depth buffer is current.
    s->depthFactor2 = kSoftDefaultDepthScale / 4294967296.0f;
    s->redScale = s->greenScale = s->blueScale = s->alphaScale = 1.0f;
    s->alphaToIndex = 1.0f;
    s->cullFace = 2;
    s->one = 1;
    InstallHooks(s);
    ctx->soft.make_current = &__glSoftMakeCurrent;
    ctx->soft.lose_current = &__glSoftLoseCurrent;
    ctx->soft.detach = &__glSoftDetach;
    // The hook table lives inside the state, so this pointer must be cleared before the state is
    // freed, as __glSoftDetach does.
    ctx->soft.device = &s->hooks;
    // Everything is chosen at the first validation.
    ctx->soft_dirty.summary = ~0u;
    for (uint32_t& g : ctx->soft_dirty.group) g = ~0u;
    return 1;
}

uint64_t __glSoftDetach(GlContext* ctx, uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
    SoftRasterState* s = SoftState(ctx);
    if (!s) return 1;
    ctx->soft.device = nullptr;
    FreeState(ctx, s);
    return 1;
}

uint64_t __glSoftLoseCurrent(GlContext*, uintptr_t, uintptr_t, uintptr_t, uintptr_t) { return 1; }

int __glSoftCreateBufferRecords(GlDrawableBuffers* d) {
    if (!d->alloc || !d->free) return 0;
    // The marker is allocated first and stands for the whole set: __glSoftMakeCurrent creates
    // records only while it is null.
    d->marker = d->alloc(4);
    if (!d->marker) return 0;
    // The drawable carries its own release functions, which take no context, so its records can be
    // freed without one.
    d->release_marker = &ReleaseMarker;
    d->release_records = &__glSoftFreeBufferRecords;
    d->release_done = &ReleaseDone;
    auto make = [d](uint32_t slot, size_t bytes) {
        void* r = d->alloc(bytes);
        if (!r) return false;
        // The zero fill leaves base null until the first lock maps the buffer.
        std::memset(r, 0, bytes);
        d->slot[slot].record = reinterpret_cast<uintptr_t>(r);
        return true;
    };
    bool ok = true;
    for (uint32_t slot : {kSlotFront, 1u, kSlotAux, kSlotBack, kSlotExtra})
        if (ok && HasColorSlot(d, slot)) ok = make(slot, sizeof(SoftColorBuffer));
    if (ok && d->config && d->config->depth_bits) ok = make(kSlotDepth, sizeof(SoftDepthBuffer));
    if (ok && d->config && d->config->stencil_bits) ok = make(kSlotStencil, sizeof(SoftStencilBuffer));
    if (ok && HasColorSlot(d, kSlotExtended)) ok = make(kSlotExtended, sizeof(SoftColorBuffer));
    // All or nothing: after a failure the marker is null again and the drawable keeps no
    // callbacks, so a later make-current can start afresh.
    if (!ok) {
        __glSoftFreeBufferRecords(d);
        ReleaseMarker(d);
        d->release_marker = nullptr;
        d->release_records = nullptr;
        d->release_done = nullptr;
    }
    return ok ? 1 : 0;
}

void __glSoftFreeBufferRecords(GlDrawableBuffers* d) {
    if (!d->free) return;
    for (uint32_t slot : {kSlotFront, 1u, kSlotBack, kSlotExtra, kSlotAux, kSlotDepth, kSlotStencil, kSlotAccum,
                          kSlotExtended})
        FreeRecord(d, slot);
}

void __glSoftInitBufferRecords(GlContext*, GlDrawableBuffers* d) {
    for (uint32_t slot : {kSlotFront, 1u, kSlotAux, kSlotBack, kSlotExtra, kSlotExtended})
        if (auto* c = SoftRecord<SoftColorBuffer>(d, slot)) InitColorBuffer(d, c, d->slot[slot]);
    auto* z = SoftRecord<SoftDepthBuffer>(d, kSlotDepth);
    if (z) {
        // Geometry goes first because __glSoftInitDepthBuffer refuses a format whose word size
        // differs from bytesPerPixel.
        CopyGeometry(z->loc, d->slot[kSlotDepth]);
        __glSoftInitDepthBuffer(z, d->config);
    }
    if (auto* st = SoftRecord<SoftStencilBuffer>(d, kSlotStencil)) {
        CopyGeometry(st->loc, d->slot[kSlotStencil]);
        // The depth record is passed along and may be null; when present it has to be set up
        // before this call.
        __glSoftInitStencilBuffer(st, z, d->config);
    }
}

void __glSoftUpdateScales(GlContext* ctx) {
    SoftRasterState* s = SoftState(ctx);
    const SoftColorBuffer* c = SoftRecord<SoftColorBuffer>(ctx->draw_drawable, kSlotFront);
    if (c) {
        // alphaMax times this factor lands on the table's last entry, size - 1, so an alpha within
        // range does not index past the end.
        s->alphaToIndex = float(s->alphaTableSize - 1) / c->alphaMax;
        // Takes a channel from 0 to 255 into the buffer's range: with a redMax of 31, the value
        // 255 becomes 31.
        s->redScale = c->redMax / 255.0f;
        s->greenScale = c->greenMax / 255.0f;
        s->blueScale = c->blueMax / 255.0f;
        s->alphaScale = c->alphaMax / 255.0f;
    }
    const SoftDepthBuffer* z = SoftRecord<SoftDepthBuffer>(ctx->draw_drawable, kSlotDepth);
    // An unserved depth buffer has a depthMax of 0 and takes the defaults, like a drawable without
    // a depth record.
    if (z && z->depthMax > 0) {
        s->depthScale = z->depthMax;
        s->depthFactor2 = z->unitFactor;
    } else {
        s->depthScale = kSoftDefaultDepthScale;
        s->depthFactor2 = kSoftDefaultDepthScale / 4294967296.0f;
    }
}

namespace {

// The colour slot a draw or read buffer names on drawable `d`.
int ColorSlotOf(const GlDrawableBuffers* d, GLenum buffer) {
    const bool dbl = DoubleBuffered(d);
    switch (buffer) {
    case GL_FRONT: case GL_FRONT_LEFT: return kSlotFront;
    // When both sides are named, the back record is the main target; a lock for drawing maps the
    // front one beside it through AlsoFront.
    case GL_LEFT: case GL_FRONT_AND_BACK: return dbl ? kSlotBack : kSlotFront;
    case GL_BACK: case GL_BACK_LEFT: return dbl ? kSlotBack : kSlotFront;
    case GL_FRONT_RIGHT: case GL_RIGHT: return 1;
    case GL_BACK_RIGHT: return d->extra_color ? kSlotExtra : 1;
    default:
        if (buffer >= GL_AUX0 && buffer <= GL_AUX3) return kSlotAux;
        return kSlotFront;  // GL_NONE and the rest: the front record (nothing is stored)
    }
}

SoftColorBuffer* PickColor(GlDrawableBuffers* d, GLenum buffer) {
    if (!d) return nullptr;
    SoftColorBuffer* c = SoftRecord<SoftColorBuffer>(d, uint32_t(ColorSlotOf(d, buffer)));
    // A named slot without a record falls back to the front one; null remains only when that is
    // missing too.
    return c ? c : SoftRecord<SoftColorBuffer>(d, kSlotFront);
}

}  // namespace

void __glSoftPickDrawColorBuffer(GlContext* ctx) {
    SoftRasterState* s = SoftState(ctx);
    s->drawColorBuffer = PickColor(ctx->draw_drawable, ctx->state.draw_buffer);
    __glSoftRepickColorStores(ctx);
}

void __glSoftPickReadColorBuffer(GlContext* ctx) {
    // A read drawable without records of its own reads through the draw
    // drawable's records until it has been made current for drawing.
    GlDrawableBuffers* r = ctx->read_drawable && ctx->read_drawable->marker ? ctx->read_drawable : ctx->draw_drawable;
    SoftState(ctx)->readColorBuffer = PickColor(r, ctx->state.read_buffer);
}

uint64_t __glSoftMakeCurrent(GlContext* ctx, uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
    GlDrawableBuffers* d = ctx->draw_drawable;
    if (d) {
        // Records that already exist are kept and only set up again, so making the same drawable
        // current repeatedly allocates no new ones.
        if (!d->marker && !__glSoftCreateBufferRecords(d)) return 0;
        __glSoftInitBufferRecords(ctx, d);
    }
    // A separate read drawable gets its records too, so reads never reach
    // a drawable without them.
    GlDrawableBuffers* r = ctx->read_drawable;
    if (r && r != d) {
        if (!r->marker && !__glSoftCreateBufferRecords(r)) return 0;
        __glSoftInitBufferRecords(ctx, r);
    }
    if (!SoftState(ctx)) return 1;
    __glSoftInstallPixelDevice(ctx);
    // Both picks look records up by slot, so they must follow the creation and set-up above.
    __glSoftPickDrawColorBuffer(ctx);
    __glSoftPickReadColorBuffer(ctx);
    __glSoftUpdateScales(ctx);
    __glSoftChooseDepthTest(ctx);  // the records start with their own defaults
    // Tables made for the last drawable follow this one's stencil bits.
    if (SoftState(ctx)->stencilTables) __glSoftBuildStencilTables(ctx);
    return 1;
}

uint64_t __glSoftDrawableResized(GlContext* ctx, uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
    GlDrawableBuffers* d = ctx->draw_drawable;
    if (!d) return 1;
    // Only size and pixel layout are refreshed; addresses and pitch keep their old values until
    // the next lock sets them.
    for (uint32_t slot = 0; slot < kGlDrawableSlots; ++slot)
        if (slot != kSlotAccum)
            if (auto* loc = SoftRecord<SoftBufferLocation>(d, slot)) CopyGeometry(*loc, d->slot[slot]);
    return 1;
}

uint64_t __glSoftDrawableChanged(GlContext* ctx, uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
    GlDrawableBuffers* d = ctx->draw_drawable;
    if (!d || !d->slot[kSlotFront].record) return 1;
    // The records are set up in place, so colour record pointers picked earlier still point at
    // them.
    __glSoftInitBufferRecords(ctx, d);
    __glSoftUpdateScales(ctx);
    if (SoftState(ctx)) {  // the records start with their own defaults
        __glSoftRepickColorStores(ctx);
        __glSoftChooseDepthTest(ctx);
    }
    if (ctx->pixel) __glBuildColorScaleTables(ctx);  // the pixel path's tables follow the channels
    return 1;
}

void __glSoftLockBuffer(GlContext* ctx, GLenum buffer, int read) {
    GlDrawableBuffers* d = LockDrawable(ctx, buffer, read);
    const int slot = FindSlot(ctx, d, buffer, read);
    if (slot < 0) return;
    MapSlot(ctx, d, uint32_t(slot));
    if (buffer == GL_RGBA && AlsoFront(ctx, read, slot)) MapSlot(ctx, d, kSlotFront);
    if (buffer == GL_DEPTH_COMPONENT) {
        // The stencil byte lives in the depth word: its record shares the mapping.
        auto* st = SoftRecord<SoftStencilBuffer>(ctx->draw_drawable, kSlotStencil);
        auto* z = SoftRecord<SoftDepthBuffer>(ctx->draw_drawable, kSlotDepth);
        if (st && z) {
            // The stencil base is the depth base itself, not an address moved to the stencil byte,
            // so stencil code must find its byte within the word.
            st->loc.base = st->loc.current = z->loc.base;
            st->loc.pitchBytes = z->loc.pitchBytes;
            st->loc.pitchPixels = z->loc.pitchPixels;
        }
    }
}

void __glSoftUnlockBuffer(GlContext* ctx, GLenum buffer, int read) {
    // Repeats the lookup made by the lock, so the draw buffer, the read drawable and the picked
    // records must not change between the two calls, or a different slot would be unmapped.
    GlDrawableBuffers* d = LockDrawable(ctx, buffer, read);
    const int slot = FindSlot(ctx, d, buffer, read);
    if (slot < 0) return;
    UnmapSlot(ctx, d, uint32_t(slot));
    if (buffer == GL_RGBA && AlsoFront(ctx, read, slot)) UnmapSlot(ctx, d, kSlotFront);
}

void __glSoftSetClipOutput(GlContext* ctx) {
    ClipStageState* c = SoftState(ctx)->clipStage;
    if (!c) return;
    c->outVertexBase = reinterpret_cast<float*>(c->internalVertexArea);
    c->outIndices = c->internalIndexArea;
    c->outEdgeFlags = c->internalEdgeFlagArea;
}

uint64_t __glSoftValidateBeforeDraw(GlContext* ctx, uintptr_t mode, uintptr_t, uintptr_t, uintptr_t) {
    SoftRasterState* s = SoftState(ctx);
    s->clipStage = ctx->clip_stage;  // made with the context's state, after attach
    // Returning before validation keeps the dirty state for the next draw that goes to a drawable.
    if (ctx->draw_framebuffer != 0) {  // nothing is drawn into framebuffer objects here
        s->drawBatch = &__glSoftDrawNothing;
        return 1;
    }
    ValidateIfDirty(ctx);
    if (!__glSoftLoadBatch(ctx)) return 1;
    __glSoftPickDrawBatch(ctx, uint32_t(mode));
    // The replacement follows the pick so that it has the last word; it holds for this draw, and
    // the next one picks afresh.
    if (!__glSoftTextureLodsReady(ctx)) s->drawBatch = &__glSoftDrawNothing;
    // The alpha test cannot run without its table: the draw does nothing
    // (the failed allocation recorded GL_OUT_OF_MEMORY) and the next one retries.
    const SoftColorBuffer* front = SoftRecord<SoftColorBuffer>(ctx->draw_drawable, kSlotFront);
    // The order of the conditions matters: the build is tried only with the alpha mode on, a front
    // record present and no table yet, so later draws reuse the one already made.
    if ((s->modeWord & kModeAlpha) && front && !s->alphaTable && !__glSoftBuildAlphaTable(ctx))
        s->drawBatch = &__glSoftDrawNothing;
    return 1;
}

uint64_t __glSoftDraw(GlContext* ctx, uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
    SoftRasterState* s = SoftState(ctx);
    if (s->batchEmpty || !s->drawBatch) return 1;
    if (s->batchNeedsClip) __glSoftSetClipOutput(ctx);
    UnderMutex(ctx, [&] {
        // Read once, so that the depth lock and unlock stay paired even if lockMask changes while
        // the batch runs.
        const bool depth = DepthLocked(s);
        __glSoftLockBuffer(ctx, GL_RGBA, 0);
        if (depth) __glSoftLockBuffer(ctx, GL_DEPTH_COMPONENT, 0);
        // A buffer the back end could not map is not drawn into.
        const SoftColorBuffer* c = s->drawColorBuffer;
        const SoftDepthBuffer* z = SoftRecord<SoftDepthBuffer>(ctx->draw_drawable, kSlotDepth);
        // Feedback and selection store no pixels, so outside GL_RENDER the batch runs even when a
        // buffer has no address.
        const bool mapped = ctx->state.render_mode != GL_RENDER ||
                            ((!c || c->loc.base) && (!depth || !z || z->loc.base));
        if (mapped) s->drawBatch(ctx);
        // The unlocks run even when the batch was skipped, to balance the lock calls above.
        __glSoftUnlockBuffer(ctx, GL_RGBA, 0);
        if (depth) __glSoftUnlockBuffer(ctx, GL_DEPTH_COMPONENT, 0);
    });
    return 1;
}

uint64_t __glSoftRasterPosHook(GlContext* ctx, uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
    ValidateIfDirty(ctx);
    if (!__glSoftLoadBatch(ctx)) return 1;
    // Prepares state and batch as a draw does and holds the same mutex, but locks no buffer here,
    // since no pixels are drawn.
    UnderMutex(ctx, [&] { __glSoftRasterPos(ctx); });
    return 1;
}

// The pixel operations themselves are the software pixel path's; in
// feedback mode the raster position goes out as the operation's token.
namespace {
uint64_t PixelHook(GlContext* ctx, void (*feedback)(GlContext*, const SoftVertex*)) {
    ValidateIfDirty(ctx);
    SoftRasterState* s = SoftState(ctx);
    // An invalid raster position produces no token. Reading pixels passes a null callback, because
    // GL has no feedback token for it.
    if (feedback && ctx->state.render_mode == GL_FEEDBACK && s->rasterPosValid) feedback(ctx, &s->rasterPos);
    return 1;
}
}  // namespace

uint64_t __glSoftDrawPixelsHook(GlContext* ctx, uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
    return PixelHook(ctx, &__glSoftFeedbackDrawPixels);
}
uint64_t __glSoftCopyPixelsHook(GlContext* ctx, uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
    return PixelHook(ctx, &__glSoftFeedbackCopyPixels);
}
uint64_t __glSoftReadPixelsHook(GlContext* ctx, uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
    return PixelHook(ctx, nullptr);
}
uint64_t __glSoftBitmapHook(GlContext* ctx, uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
    return PixelHook(ctx, &__glSoftFeedbackBitmap);
}
