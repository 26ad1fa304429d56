// Placement of new surfaces: the budget and linked-adapter rules, creation
// by kind, the chain's initial state, statistics, tiling eligibility and
// the sampler-visible words.
#include <algorithm>
#include <cstring>

#include "layer/context/ctx_hw3d.h"
#include "layer/core/mem_alloc.h"
#include "layer/hal/hw_ops.h"
#include "layer/surface/format_codes.h"
#include "layer/surface/surface_internal.h"
#include "layer/surface/surface_lock.h"
#include "layer/surface/surface_manager.h"
#include "layer/surface/surface_object.h"
#include "layer/surface/surface_place.h"

namespace {

// Per-application flag bits of the linked-adapter rule.
constexpr uint64_t kAppLinkedNonLocal = 1u << 10;
// Bits 10 and 11 say where a surface may go, bits 12 to 14 which kinds the rule covers;
// SurfLinkedPlacement needs one of each before it moves anything.
constexpr uint64_t kAppLinkedSystem = 1u << 11;
constexpr uint64_t kAppLinkedTextures = 1u << 12;
constexpr uint64_t kAppLinkedDepth = 1u << 13;
constexpr uint64_t kAppLinkedTargets = 1u << 14;
constexpr ULONG kKindStatCount = 32;

bool LayoutBit26Format(ULONG f) {
    return f == 0x80B || f == 0x80E || f == 0x815 || f == 0x1023 || f == 0x1027 || f == 0x102B || f == 0x2044;
}

bool TileableFormat(ULONG f) {
    return f == 0x802 || (f >= 0x1017 && f <= 0x101B) || f == 0x101D || f == 0x1022 || f == 0x1023 || f == 0x1028 ||
           f == 0x1029 || f == 0x102C || (f >= 0x2030 && f <= 0x2036) || (f >= 0x2038 && f <= 0x2041);
}

// The statistics of one placed head: raised (+1) at placement, lowered
// (-1) at release by the same entries.
void Account(LayerContext* ctx, SurfaceObject* head, int sign) {
    // The same members are read at placement and at release, so kind, location, sizes and
    // companions must not change in between, or the totals drift. Nothing is counted when the
    // option is off.
    SurfaceManager* sm = ctx ? ctx->surface_manager : nullptr;
    if (!sm || !sm->statistics || !SurfaceStatisticsOn(ctx)) return;
    const ULONG k = head->kind_flags;
    const ULONG loc = head->location;
    const ULONG bytes = head->allocation_size;
    if (loc == kSurfLocationLocal || loc == kSurfLocationNonLocal) {
        // A surface counts once under each kind bit it has: a 4 MB render-target texture in local
        // memory adds 4 MB to both of those bits, then to kSurfStatRtTexture and once to the
        // total.
        for (ULONG i = 0; i < kKindStatCount; ++i)
            if (k & (1u << i)) SurfaceStatisticsAccount(sm, i, loc, bytes, sign);
    }
    SurfaceObject* child = head->child;
    // The depth companions hang in a line, child and child's child, as AttachDepthCompanions
    // builds them, and each is counted by its own location because that can differ from the depth
    // surface's.
    if ((k & kSurfKindDepth) && child) {
        SurfaceStatisticsAccount(sm, kSurfStatZL1Buffer, child->location, child->allocation_size, sign);
        if (child->child)
            SurfaceStatisticsAccount(sm, kSurfStatSL1Buffer, child->child->location, child->child->allocation_size, sign);
    }
    if ((k & kSurfKindResampled) && head->companion)
        SurfaceStatisticsAccount(sm, kSurfStatResampled2, head->companion->location, head->companion->allocation_size,
                                 sign);
    if (k & kSurfKindTexture) {
        SurfaceStatisticsAccount(sm, (k & kSurfKindRenderTarget) ? kSurfStatRtTexture : kSurfStatTexNoRt, loc, bytes,
                                 sign);
        if (k & kSurfKindDepth) SurfaceStatisticsAccount(sm, kSurfStatDepthTexture, loc, bytes, sign);
    }
    SurfaceStatisticsAccount(sm, kSurfStatTotalMemory, loc, bytes, sign);
    if ((k & kSurfKindDepth) && child) {
        SurfaceStatisticsAccount(sm, kSurfStatTotalMemory, child->location, child->allocation_size, sign);
        if (child->child)
            SurfaceStatisticsAccount(sm, kSurfStatTotalMemory, child->child->location, child->child->allocation_size,
                                     sign);
    } else if ((k & kSurfKindResampled) && head->companion) {
        SurfaceStatisticsAccount(sm, kSurfStatTotalMemory, head->companion->location,
                                 head->companion->allocation_size, sign);
    }
}

ULONG DepthFormatOption(const LayerContext* ctx) {
    switch (NIVRA_SURF_OPT(ctx, NivraDW_ForceZDepth)) {
    case 1: return LF_D16;
    case 2: return LF_D24X8;
    case 4: return LF_D32;
    default: return 0;
    }
}

}  // namespace

namespace surf {
void AccountSurface(LayerContext* ctx, SurfaceObject* head, int sign) { Account(ctx, head, sign); }
}  // namespace surf

// Returns 0 for no budget. Only linked-shared textures that are neither render targets nor built
// with automatic mipmaps are limited; PlaceSurface compares the result with the manager's running
// total of local texture bytes.
ULONG SurfLocalTextureBudget(uint64_t app_flags, ULONG app_id, ULONG kind) {
    if (!(app_flags & kSurfBudgetFlag)) return 0;
    if (!(kind & kSurfKindLinkedShared) || !(kind & kSurfKindTexture)) return 0;
    if (kind & (kSurfKindRenderTarget | kSurfKindAutoGenMipmap)) return 0;
    return app_id == kSurfBudgetAppId ? kSurfBudgetLimitApp : kSurfBudgetLimit;
}

// Leaves *location alone when it returns false. Non-local wins when both destination bits are set.
// With bits 11 and 13 set and 10 clear, a plain depth surface goes to system memory; with 11 and
// 12 instead, a texture stays put, since textures pass system_allowed as false.
bool SurfLinkedPlacement(uint64_t f, ULONG kind, ULONG* location) {
    auto pick = [&](bool system_allowed) {
        if (f & kAppLinkedNonLocal) {
            *location = kSurfLocationNonLocal;
            return true;
        }
        if (system_allowed && (f & kAppLinkedSystem)) {
            *location = kSurfLocationSystem;
            return true;
        }
        return false;
    };
    // A depth texture matches none of the three tests, so it is not moved.
    if ((f & kAppLinkedDepth) && (kind & kSurfKindDepth) && !(kind & kSurfKindTexture)) return pick(true);
    if ((f & kAppLinkedTextures) && (kind & kSurfKindTexture) && !(kind & (kSurfKindAutoGenMipmap | kSurfKindDepth)))
        return pick(false);
    if ((f & kAppLinkedTargets) && (kind & kSurfKindRenderTarget) && !(kind & kSurfKindTexture)) return pick(true);
    return false;
}

// ---- one surface ----

LayerStatus CreateSurfaceObject(LayerContext* ctx, SurfacePlaceDesc* d) {
    if (!d || !d->out) return kLayerBadArgument;
    if (d->location == 0) return kSurfNoLocation;
    if (!(d->kind & kSurfKindVertex) && (d->width > kSurfMaxSide || d->height > kSurfMaxSide)) return kLayerBadArgument;
    const SurfaceManagerRow* row = surf::Row(ctx);
    void* block = nullptr;
    // The steps below OR bits into words such as layout_bits and dirty_state and leave child
    // untouched, so they rely on the block arriving zeroed. Once the block is stored in *d->out, a
    // later error return leaves the half-made surface there for the caller to free.
    if (HostAllocTagged(sizeof(SurfaceObject), kTagSurface, &block) != kLayerOk || !block) return kLayerOutOfMemory;
    auto* s = static_cast<SurfaceObject*>(block);
    *d->out = s;
    s->allocation_record = &s->allocation_block;
    s->head = s;
    s->layer_context = ctx;
    s->allocation_index = kSurfNoAllocationIndex;
    s->level_count = 1;
    s->width = std::max<ULONG>(1, d->width);
    s->height = std::max<ULONG>(1, d->height);
    s->depth = d->depth ? d->depth : 1;
    s->location = d->location;
    s->kind_flags = d->kind;
    s->kind_flags2 = d->flags2;
    s->create_word = d->create_word;
    s->owner_id = d->owner;
    if (d->pixel_format) std::memcpy(s->rect_block, d->pixel_format, sizeof(s->rect_block));
    ULONG format = d->format;
    const bool video = d->location == kSurfLocationLocal || d->location == kSurfLocationNonLocal;
    // The forced format applies to depth surfaces in video memory alone and is skipped for OpenGL
    // clients. D24S8 is left as asked, as none of the forced formats has stencil. This must come
    // before bits_per_pixel is derived from the format.
    if (video && (d->kind & kSurfKindDepth) && format != LF_D24S8 && ctx && ctx->kind != kClientKindOpenGL) {
        if (const ULONG forced = DepthFormatOption(ctx)) format = forced;
    }
    s->format = format;
    s->bits_per_pixel = LfBitsPerPixel(format);
    s->bytes_per_pixel = s->bits_per_pixel / 8;
    if ((format == LF_X8R8G8B8 || format == LF_X1R5G5B5) && video && !(ctx && (ctx->host_caps & kHostCapDepthSwizzle)))
        s->kind_flags2 |= kSurfFlag2NoSwizzle;
    // Runs before the tiling bits are settled, because the row may change both flag words; the two
    // tests after it then strip kSurfKindTiled from a surface that must not be tiled, and the
    // pitch is asked for with the settled kinds.
    if (row) row->SmAdjustCreateFlags(ctx, format, &s->kind_flags, &s->kind_flags2);
    if (s->kind_flags & kSurfKindNoTiling) s->kind_flags &= ~kSurfKindTiled;
    if (s->kind_flags2 & kSurfFlag2NoSwizzle) s->kind_flags &= ~kSurfKindTiled;
    surf::KeepHostDesc(s, d);

    ULONG wu = 1, hu = 1;
    if (row) row->SmFormatAlignUnits(ctx, format, &wu, &hu);
    if (s->kind_flags & (kSurfKindRenderTarget | kSurfKindDepth)) {
        // Marks a target or depth surface whose width or height is at most half its alignment
        // unit. With a width unit of 16, width 8 gives 16 <= 16 and sets the bits, while width 9
        // does not. The 64-bit product cannot wrap.
        if (uint64_t{s->width} * 2 <= wu || uint64_t{s->height} * 2 <= hu) s->layout_bits |= kSurfLayoutSizeBits;
    }
    const ULONG pitch = d->pitch ? d->pitch : row ? row->SmPitchForWidth(ctx, s->width, format, s->kind_flags) : 0;
    if (pitch == 0) return kLayerBadArgument;
    s->pitch_bytes = s->requested_pitch = pitch;
    // Formats under 8 bits a pixel have bytes_per_pixel 0, so the division is avoided and the
    // pitch itself is kept.
    s->pitch_pixels = s->bytes_per_pixel ? pitch / s->bytes_per_pixel : pitch;
    s->aligned_width = static_cast<ULONG>(surf::RoundUp(s->width, wu));
    s->aligned_height = static_cast<ULONG>(surf::RoundUp(s->height, hu));
    if (uint64_t{s->width} * s->bytes_per_pixel > pitch) return kLayerBadArgument;
    s->tiles_per_row = static_cast<ULONG>(surf::RoundUp(pitch, kSurfTileBytes) / kSurfTileBytes);
    s->height_units = s->aligned_height / (hu ? hu : 1);
    s->aligned_depth = s->depth;
    if (s->kind_flags & kSurfKindTiled) s->flags |= kSurfFlagTiled;
    // The 4:2:0 planar formats keep their chroma rows (half as many, at
    // the same pitch) behind the luma rows.
    const bool planar420 = format == LF_NV12 || format == LF_YV12;
    // An odd luma height rounds its chroma rows up: 480 rows become 720, and 481 become 481 + 241
    // = 722. The arithmetic is 64-bit so that Fits32 sees the true size before it is narrowed.
    const uint64_t rows = s->aligned_height + (planar420 ? (uint64_t{s->aligned_height} + 1) / 2 : 0);
    const uint64_t size = uint64_t{pitch} * rows * s->depth;
    if (!surf::Fits32(size)) return kLayerBadArgument;
    s->size_bytes = s->allocation_size = static_cast<ULONG>(size);
    const bool target = (s->kind_flags & (kSurfKindRenderTarget | kSurfKindDepth | kSurfKindBackBuffer |
                                          kSurfKindPrimary)) != 0;
    s->allocation_alignment = target ? 512 : 256;
    // Render targets and primaries of linked adapters live on every processor.
    if (surf::ProcessorCount(ctx) > 1 && (s->kind_flags & (kSurfKindRenderTarget | kSurfKindPrimary)))
        s->flags |= kSurfFlagGpu0 | kSurfFlagGpu1;
    if (format == LF_KM40) s->kind_flags2 |= (1u << 13) | (1u << 26);

    // Memory from the creator is only described: nothing is allocated, and the state bit and
    // kSurfKindCreatorMemory record that ownership. It also takes precedence over a kernel handle.
    if (d->memory) {
        s->kind_flags |= kSurfKindCreatorMemory;
        s->dirty_state |= 1;  // state bit 0: the memory is the creator's
        s->data = d->memory;
        s->allocation_block.pointer = d->memory;
        return kLayerOk;
    }
    if (d->kernel_handle) {
        s->allocation_handle = static_cast<ULONG>(d->kernel_handle);
        return kLayerOk;
    }
    // The hint bits add up: a primary that is also a render target gets 0x100 and 0x400, so 0x500;
    // with context kind 1 an ordinary depth surface gets 0x101.
    ULONG hint = 0;
    if (s->kind_flags & (kSurfKindDepth | kSurfKindRenderTarget)) hint |= 0x100;
    if (ctx && ctx->kind == 1 && !(s->kind_flags & kSurfKindPrimary)) hint |= 0x1;
    if (s->kind_flags & kSurfKindPrimary) hint |= 0x400;
    return surf::AllocateMemory(ctx, s, size, s->allocation_alignment, d, hint);
}

namespace {

// A companion of a surface: `format`, `width` x `height`, in `location`,
// without kind flags, its allocation made for the request's resource. A
// companion left half made is freed.
LayerStatus CreateCompanion(LayerContext* ctx, const SurfacePlaceDesc* d, ULONG format, ULONG width, ULONG height,
                            ULONG location, SurfaceObject** out) {
    // Goes to CreateSurfaceObject directly, so a companion gets no block tags or depth companions
    // of its own. With no kind bits, the forced depth format does not touch it either.
    SurfacePlaceDesc c = {};
    c.location = location;
    c.width = width;
    c.height = height;
    c.depth = 1;
    c.format = format;
    c.owner = d->owner;
    c.caller_value = d->caller_value;
    c.out = out;
    *out = nullptr;
    const LayerStatus st = CreateSurfaceObject(ctx, &c);
    if (st == kLayerOk) return kLayerOk;
    // CreateSurfaceObject may fail after storing the block, so the partial surface is released and
    // the pointer cleared; the owner is not left holding a dead companion. Every failure is
    // reported as out of memory.
    if (*out) {
        SurfaceRelease r = {*out, 0, 0, 0};
        FreeSurface(ctx, &r);
        *out = nullptr;
    }
    return kLayerOutOfMemory;
}

// The block-tag companion: one byte of format L8 for every 512 bytes of the
// surface, in rows of at most the largest side.
constexpr ULONG kBlockTagBytes = 512;
constexpr ULONG kBlockTagKinds = kSurfKindRenderTarget | kSurfKindDepth | kSurfKindHalfPitch;
LayerStatus AttachBlockTags(LayerContext* ctx, const SurfacePlaceDesc* d, SurfaceObject* s) {
    if (!ctx || !(ctx->host_caps & kHostCapBlockTags)) return kLayerOk;
    if (!(d->kind & kBlockTagKinds) && !(d->flags2 & kSurfFlag2SubAllocation)) return kLayerOk;
    // At least one byte keeps `width` above 0, which divides below. A surface of 65,536 bytes
    // needs 128 tags: one row of 128, if the side limit allows it; beyond the limit the tags fold
    // into further rows, rounded up.
    const ULONG bytes = std::max<ULONG>(1, s->size_bytes / kBlockTagBytes);
    const ULONG width = std::min(bytes, kSurfMaxSide);
    return CreateCompanion(ctx, d, LF_L8, width, (bytes + width - 1) / width, d->location, &s->tag_companion);
}

// The depth companions, each an allocation of its own: the hierarchical
// depth (one 32-bit word for each 8x8 block) as the surface's child, and
// for depth with stencil the stencil companion (one byte a pixel, in 8x8
// tiles) as the child's child.
constexpr ULONG kDepthBlock = 8;
LayerStatus AttachDepthCompanions(LayerContext* ctx, const SurfacePlaceDesc* d, SurfaceObject* z) {
    if (!ctx || !(ctx->host_caps & kHostCapHierarchicalDepth) || !NIVRA_SURF_OPT(ctx, NivraDW_ZL1Buffer))
        return kLayerOk;
    const ULONG location = NIVRA_SURF_OPT(ctx, NivraDW_ForceZL1SL1InAGP) && d->location == kSurfLocationLocal
                               ? kSurfLocationNonLocal
                               : d->location;
    // Partial blocks count as whole: 100x50 gives 13x7 words of hierarchical depth, and the
    // stencil companion is then 104x56 bytes, not 100x50.
    const ULONG bw = (z->width + kDepthBlock - 1) / kDepthBlock, bh = (z->height + kDepthBlock - 1) / kDepthBlock;
    LayerStatus st = CreateCompanion(ctx, d, LF_D24X8, bw, bh, location, &z->child);
    // The first companion must exist before this point, since the stencil one is stored in its
    // child. If the second fails, the first stays attached to the surface, which the caller must
    // free.
    if (st != kLayerOk || z->format != LF_D24S8 || !(ctx->host_caps & kHostCapStencilCompanion) ||
        !NIVRA_SURF_OPT(ctx, NivraDW_SL1Buffer))
        return st;
    return CreateCompanion(ctx, d, LF_L8, bw * kDepthBlock, bh * kDepthBlock, location, &z->child->child);
}

}  // namespace

LayerStatus CreatePlainSurface(LayerContext* ctx, SurfacePlaceDesc* d) {
    if (!d) return kLayerBadArgument;
    if ((d->kind & kSurfKindScanOut) && d->width >= 1920) {
        // Large scan-out surfaces on small adapters re-read the
        // per-application options first.
        CtxReadAppValues(ctx);
    }
    if (d->format != LF_UYVY_DD) {
        // When the tags fail, the surface itself stays in *d->out and the caller releases it, as
        // PlaceSurface does.
        const LayerStatus st = CreateSurfaceObject(ctx, d);
        return st == kLayerOk ? AttachBlockTags(ctx, d, *d->out) : st;
    }
    // A legacy UYVY surface is made of two: the main one as YUY2 and its
    // second plane.
    SurfacePlaceDesc main = *d;
    // The copies start with the same `out`, so the YUY2 surface lands in *d->out while the second
    // is redirected to a local pointer. If the second fails, only its own remains are freed here;
    // the main surface stays in *d->out for the caller.
    main.format = LF_YUY2;
    LayerStatus st = CreateSurfaceObject(ctx, &main);
    if (st != kLayerOk) return st;
    SurfaceObject* plane = nullptr;
    SurfacePlaceDesc second = *d;
    second.out = &plane;
    st = CreateSurfaceObject(ctx, &second);
    if (st != kLayerOk) {
        if (plane) {
            SurfaceRelease r = {plane, 0, 0, 0};
            FreeSurface(ctx, &r);
        }
        return st;
    }
    (*d->out)->second_plane = plane;
    return kLayerOk;
}

LayerStatus CreateDepthSurface(LayerContext* ctx, SurfacePlaceDesc* d) {
    if (!d) return kLayerBadArgument;
    // Changes the request itself, so the companions created from the same request follow the
    // surface into non-local memory.
    if (NIVRA_SURF_OPT(ctx, NivraDW_ForceZInAGP) && d->location == kSurfLocationLocal) d->location = kSurfLocationNonLocal;
    if (d->companions_inside) {
        const LayerStatus st = CreateSurfaceObject(ctx, d);
        return st != kLayerOk ? st : PlaceDepthCompanions(ctx, d, *d->out);
    }
    const LayerStatus st = CreatePlainSurface(ctx, d);
    return st != kLayerOk ? st : AttachDepthCompanions(ctx, d, *d->out);
}

LayerStatus CreateSubSurface(LayerContext* ctx, SurfacePlaceDesc* d, SurfaceObject* parent) {
    if (!d || !parent) return kLayerBadArgument;
    SurfacePlaceDesc sub = *d;
    sub.memory = nullptr;
    // The sub-surface is described inside the parent's memory.
    sub.memory = parent->data;
    const LayerStatus st = CreatePlainSurface(ctx, &sub);
    if (st == kLayerOk && *d->out) {
        (*d->out)->parent = parent;
        (*d->out)->allocation_handle = parent->allocation_handle;
        (*d->out)->kind_flags |= kSurfKindSuppliedMemory;
    }
    return st;
}

LayerStatus PlaceDepthCompanions(LayerContext*, SurfacePlaceDesc*, SurfaceObject* surface) {
    // The companions are made only with the host's depth-companion
    // capabilities; this host offers none, so the surface keeps its size.
    return surface ? kLayerOk : kLayerBadArgument;
}

// ---- placement ----

LayerStatus PlaceSurface(LayerContext* ctx, SurfacePlaceDesc* d) {
    if (!ctx || !d || !d->out) return kLayerBadArgument;
    SurfaceManager* sm = ctx->surface_manager;
    const SurfaceManagerRow* row = surf::Row(ctx);
    // 1. The budget of local texture memory.
    if (const ULONG limit = SurfLocalTextureBudget(ctx->app_flags, ctx->application_id, d->kind)) {
        // This must precede the linked-adapter rule, which may clear the kSurfKindLinkedShared bit
        // the budget tests. A texture moved to non-local here no longer qualifies there, so it
        // loses that bit.
        if (sm && sm->placement_count > limit) d->location = kSurfLocationNonLocal;
    }
    // 2. The linked-adapter rule.
    if (d->kind & kSurfKindLinkedShared) {
        ULONG location = d->location;
        const bool applies = surf::LinkedMode(ctx) && d->location == kSurfLocationLocal;
        if (applies && SurfLinkedPlacement(ctx->app_flags, d->kind, &location))
            d->location = location;
        else
            d->kind &= ~kSurfKindLinkedShared;
    }
    // 3. The manager's hook.
    if (row) row->SmBeforePlace(ctx, nullptr);
    // 4. Creation by kind.
    LayerStatus st = kLayerOk;
    // Read before the next line clears *d->out, where the caller passed the parent in. A fill-only
    // texture keeps its pointer, because no chain is created for it here.
    SurfaceObject* parent = d->out && (d->flags2 & kSurfFlag2SubAllocation) ? *d->out : nullptr;
    if (!(d->kind & kSurfKindTexture) || !(d->create_flags & kSurfCreateFillOnly)) *d->out = nullptr;
    if (d->kind & kSurfKindTexture) {
        if (d->create_flags & kSurfCreateChainOnly) {
            st = CreateSurfaceChain(ctx, d);
        } else if (d->create_flags & kSurfCreateFillOnly) {
            st = CreateTextureSurface(ctx, d);
        } else {
            st = CreateSurfaceChain(ctx, d);
            if (st == kLayerOk) st = CreateTextureSurface(ctx, d);
        }
        SurfaceObject* head = *d->out;
        // Chain-only requests add nothing to the budget; the later fill does. The sum stops at
        // 0xFFFFFFFF rather than wrapping to a small number that would reopen the budget.
        if (st == kLayerOk && head && sm && head->location == kSurfLocationLocal &&
            !(d->create_flags & kSurfCreateChainOnly))
            sm->placement_count = static_cast<ULONG>(
                std::min<uint64_t>(uint64_t{sm->placement_count} + head->allocation_size, 0xFFFFFFFFu));
    } else if (d->kind & kSurfKindVertex) {
        // The copy forces one level without changing the caller's request; its `out` is the same,
        // so the head still arrives in *d->out.
        SurfacePlaceDesc buffer = *d;
        buffer.levels = 1;
        st = CreateSurfaceChain(ctx, &buffer);
        if (st == kLayerOk) st = InitSurfaceChain(ctx, &buffer);
    } else if (d->kind & kSurfKindDepth) {
        st = CreateDepthSurface(ctx, d);
        if (st == kLayerOk && row) st = row->SmAllocMemory(ctx, *d->out);
    } else if (d->companions_inside && parent) {
        st = CreateSubSurface(ctx, d, parent);
        if (st == kLayerOk && row) st = row->SmAllocMemory(ctx, *d->out);
    } else {
        st = CreatePlainSurface(ctx, d);
        if (st == kLayerOk && row) st = row->SmAllocMemory(ctx, *d->out);
    }
    if (st != kLayerOk) {
        // Releases the whole chain, including one that was handed in for a fill-only request, so
        // the caller must not use its old pointer after a failure.
        if (*d->out) {
            SurfaceRelease r = {*d->out, kSurfReleaseChain, 0, 0};
            FreeSurface(ctx, &r);
        }
        *d->out = nullptr;
        return st;
    }
    SurfaceObject* head = *d->out;
    if (!head) return kLayerOk;
    // A bare chain stops here: state, statistics and sampler words are set when a fill-only
    // request later completes it, which keeps it from being counted twice.
    if ((d->kind & kSurfKindTexture) && (d->create_flags & kSurfCreateChainOnly)) return kLayerOk;

    // 5. The head's first state.
    head->dirty_state |= kSurfStateContentValid;
    head->last_level = head;
    // A depth buffer keeps its companions.
    if (!(head->kind_flags & kSurfKindDepth)) head->child = nullptr;
    head->attach_link0 = head->attach_link1 = nullptr;
    if (!(head->kind_flags & kSurfKindVertex)) {
        if (LayoutBit26Format(head->format)) head->layout_bits |= kSurfLayoutBit26;
        else head->layout_bits &= ~kSurfLayoutBit26;
    }
    head->owner_id = d->owner;
    if (head->kind_flags & kSurfKindTexture)
        for (SurfaceObject* s = head->next; s; s = s->next) s->owner_id = d->owner;
    if (row) row->SmInitFormatDefaults(head);
    // A resampled target gets its shared companion.
    if (row && (head->kind_flags & kSurfKindResampled) && row->SmAttachCompanion(ctx, d) != kLayerOk) {
        // The companion is attached before the statistics because Account reads head->companion. A
        // failure here undoes the placement while the statistics are still unraised.
        SurfaceRelease r = {head, kSurfReleaseChain, 0, 0};
        FreeSurface(ctx, &r);
        *d->out = nullptr;
        return kLayerOutOfMemory;
    }
    // 6. The linked-adapter copies.
    if (surf::LinkedMode(ctx) && (head->kind_flags & kSurfKindLinkedShared)) {
        for (SurfaceObject* s = head; s; s = s->next) RecordLinkedSurfaceCopy(ctx, s);
    }
    // 7. Statistics.
    Account(ctx, head, +1);
    // 8. Tiling eligibility.
    if (TileableFormat(head->format)) {
        for (SurfaceObject* s = head; s; s = s->next) {
            // Formats without a bit count are treated as 8 bits, which also avoids a division by
            // zero. At 32 bits a pixel, tile_w is kSurfTileBytes / 4 pixels.
            const ULONG bits = s->bits_per_pixel ? s->bits_per_pixel : 8;
            const ULONG tile_w = kSurfTileBytes * 8 / bits;
            // Step 5 marked only the head as valid, so a lower level qualifies only if its
            // creation set that bit.
            if ((s->dirty_state & kSurfStateContentValid) && s->location == kSurfLocationLocal &&
                s->pitch_bytes > 32 && !(s->kind_flags & kSurfKindNoTiling) && s->width >= tile_w &&
                s->height >= kSurfTileRows && !(s->layout_bits & (1u << 21)))
                s->kind_flags2 |= kSurfFlag2Tileable;
        }
    }
    // 9. The sampler-visible words.
    std::memset(head->sampler_words, 0, sizeof(head->sampler_words));
    // The bits gather on the head. Only cube maps and volumes are walked further; the break comes
    // after the tests, so other surfaces contribute their head alone. A chain with faces 0 to 5
    // gives 0x200 plus 0xFC00, or 0xFE00.
    for (SurfaceObject* s = head; s; s = s->next) {
        if (s->kind_flags & kSurfKindTexture) head->sampler_words[0] |= 0x1000;
        if (s->kind_flags & kSurfKindRenderTarget) head->sampler_words[0] |= 0x2000;
        // Face 3 gives 0x200 | 0x2000 = 0x2200. Capping the face at 5 keeps the shift from going
        // past 0x8000.
        if (s->kind_flags & kSurfKindCubeMap) head->sampler_words[1] |= 0x200 | (0x400u << std::min<ULONG>(s->face, 5));
        if (s->kind_flags & kSurfKindVolume) head->sampler_words[1] |= 0x200000;
        if (!(s->kind_flags & (kSurfKindCubeMap | kSurfKindVolume))) break;
    }
    return kLayerOk;
}
