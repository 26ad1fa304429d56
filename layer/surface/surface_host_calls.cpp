// The surface services of a host driver that move pixels or change what a
// surface is drawn with: its blit requests turned into BltSurface requests,
// its clear records into ClearSurfaces records, palette objects and the
// source colour key of a surface.
#include "layer/surface/surface_host_calls.h"

#include <cstddef>
#include <cstring>

#include "layer/core/mem_alloc.h"
#include "layer/surface/surface_blt.h"
#include "layer/surface/surface_internal.h"

// The host's blit and clear flags are the layer's operation and clear bits.
static_assert(kSurfBltColorKey == kBltOpSourceKey && kSurfBltCopy == kBltOpSameSizeCopy &&
              kSurfBltFill == kBltOpColorFill && kSurfBltConvert == kBltOpStretch && kSurfBltUpload == kBltOpUpload2 &&
              kSurfBltVolume == kBltOpSmOp46);
static_assert(kSurfBltExtraLocalCopy == kBltKindLocalCopy);
static_assert(kSurfClearQueueable == kClearQueueable);
static_assert(kSurfClearTargets == sizeof(ClearRequest::targets) / sizeof(SurfaceObject*));

// A palette object: the 256 entries a bound surface reads first, so that
// the surface's palette pointer is the object. It counts the surfaces bound
// to it: one destroyed while still bound lives on until the last of them
// lets go, so that no surface reads freed entries.
struct SurfacePaletteObject {
    SurfacePalette entries;
    ULONG kind;
    ULONG format;
    ULONG binds;
    bool destroyed;
};
static_assert(offsetof(SurfacePaletteObject, entries) == 0);

namespace {

constexpr ULONG kClearHostFlags = kClearTarget | kClearDepth | kClearStencil | kClearQueueable;

}  // namespace

ULONG BltFromHost(LayerContext* ctx, const SurfBltDesc* b) {
    if (!b || !b->destination) return kLayerBadArgument;
    BltParams params = {};
    params.operation = b->flags;
    params.color_key = b->color_key;
    BltRequest r = {};
    // A volume copy carries boxes: the slice ranges close them.
    LONG source_box[6] = {}, dest_box[6] = {};
    std::memcpy(source_box, b->source_rect, sizeof(b->source_rect));
    std::memcpy(dest_box, b->destination_rect, sizeof(b->destination_rect));
    if (b->flags & kSurfBltVolume) {
        source_box[4] = static_cast<LONG>(b->slice_first);
        source_box[5] = static_cast<LONG>(uint64_t{b->slice_first} + b->slice_count);
        dest_box[4] = static_cast<LONG>(b->dest_slice);
        dest_box[5] = static_cast<LONG>(uint64_t{b->dest_slice} + b->slice_count);
    }
    if (b->flags & kSurfBltFill) {
        r.fill_color = b->fill_value;
        r.write_mask = 0xFFFFFFFFu;
    } else {
        if (!b->source) return kLayerBadArgument;
        r.source = b->source;
        r.source_rect = source_box;
        r.source_data = const_cast<void*>(b->source_data);
    }
    r.destination = b->destination;
    r.dest_rect = dest_box;
    r.params = &params;
    r.kind = b->extra_flags;
    r.blit_flags = b->flag_byte;
    return BltSurface(ctx, &r);
}

void ClearFromHost(LayerContext* ctx, const SurfClearDesc* c) {
    if (!c) return;
    // The layer's clear writes one colour over its targets: targets of the
    // same colour share a clear, the depth and stencil ride with the first.
    LONG rect[4];
    std::memcpy(rect, c->rect, sizeof(rect));
    bool done[kSurfClearTargets] = {};
    ULONG rest = c->flags & kClearHostFlags;
    const bool targets = (c->flags & kClearTarget) != 0;
    for (ULONG i = 0; i <= kSurfClearTargets; ++i) {
        ClearRequest r = {};
        r.flags = rest;
        r.depth = c->depth;
        r.stencil = c->stencil;
        r.depth_surface = c->depth_surface;
        r.rect_count = 1;
        r.rects = rect;
        if (i < kSurfClearTargets) {
            if (!targets || done[i] || !c->target[i]) continue;
            r.color = c->color[i];
            for (ULONG k = i; k < kSurfClearTargets; ++k) {
                if (!done[k] && c->target[k] && c->color[k] == c->color[i]) {
                    r.targets[k] = c->target[k];
                    done[k] = true;
                }
            }
        } else {
            // No target took the depth and stencil: they are cleared alone.
            r.flags &= ~kClearTarget;
            if (!(r.flags & (kClearDepth | kClearStencil))) break;
        }
        ClearSurfaces(ctx, &r);
        rest &= ~(kClearDepth | kClearStencil);
    }
}

ULONG CreateSurfacePaletteObject(LayerContext*, ULONG kind, ULONG format, ULONG, void** out) {
    if (!out) return kLayerBadArgument;
    *out = nullptr;
    void* block = nullptr;
    if (HostAllocTagged(sizeof(SurfacePaletteObject), kTagLayer, &block) != kLayerOk || !block)
        return kLayerOutOfMemory;
    auto* p = static_cast<SurfacePaletteObject*>(block);
    std::memset(p, 0, sizeof(*p));
    p->kind = kind;
    p->format = format;
    *out = p;
    return kLayerOk;
}

void DestroySurfacePaletteObject(LayerContext*, void* palette) {
    auto* p = static_cast<SurfacePaletteObject*>(palette);
    if (!p || p->destroyed) return;
    if (p->binds == 0) {
        HostFree(p);
    } else {
        p->destroyed = true;
    }
}

ULONG SetSurfacePaletteEntries(LayerContext*, void* palette, ULONG first, ULONG count, const ULONG* entries) {
    if (!palette || first > kSurfPaletteEntries || count > kSurfPaletteEntries - first || (count && !entries))
        return kLayerBadArgument;
    if (count) std::memcpy(static_cast<SurfacePaletteObject*>(palette)->entries.entry + first, entries, count * 4);
    return kLayerOk;
}

void SetSurfacePaletteFormat(LayerContext*, void* palette, ULONG format) {
    if (palette) static_cast<SurfacePaletteObject*>(palette)->format = format;
}

ULONG GetSurfacePaletteFormat(const void* palette) {
    return palette ? static_cast<const SurfacePaletteObject*>(palette)->format : 0;
}

void BindSurfacePalette(LayerContext*, SurfaceObject* surface, void* palette) {
    if (!surface) return;
    auto* now = reinterpret_cast<SurfacePaletteObject*>(surface->palette);
    auto* next = static_cast<SurfacePaletteObject*>(palette);
    if (now == next) return;
    if (next) ++next->binds;
    surface->palette = next ? &next->entries : nullptr;
    if (now && now->binds && --now->binds == 0 && now->destroyed) HostFree(now);
}

void SetSurfaceColorKey(LayerContext*, SurfaceObject* surface, ULONG low, ULONG high) {
    if (!surface) return;
    SurfaceBltTail* tail = surf::BltTail(surface);
    tail->color_key_low = low;
    tail->color_key_high = high;
}

void GetSurfaceColorKey(const SurfaceObject* surface, ULONG* low, ULONG* high) {
    const SurfaceBltTail* tail = surface ? surf::BltTail(surface) : nullptr;
    if (low) *low = tail ? tail->color_key_low : 0;
    if (high) *high = tail ? tail->color_key_high : 0;
}
