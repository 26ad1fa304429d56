// Placement of textures and render targets for rendering on two graphics
// processors: alternate frames (each processor owns the surfaces of its
// frames) or split frames (each renders part of the surface).
#include <cmath>

#include "layer/hal/adapter_hal.h"
#include "layer/hal/adapter_record.h"
#include "layer/context/ctx_hw3d_internal.h"
#include "layer/hal/hw_ops.h"
#include "layer/core/options.h"

namespace {

// Prepares the surface on processor `prepare`, then renders with `use`.
void PrepareThenUse(LayerContext* ctx, Hw3DContext* hw, LONG prepare, LONG use) {
    hw->engine_state = prepare;
    Hw3DCall(hw, kHw3DPrepareEngine, ctx);
    hw->engine_state = use;
}

// Split line: the split ratio of the height, rounded up to whole tiles and
// kept inside the surface.
ULONG SplitLine(float ratio, ULONG height, ULONG tile_height) {
    double line = static_cast<double>(ratio) * height;
    if (!(line > 0)) line = 0;  // also NaN
    if (line > height) line = height;
    const uint64_t tiles = static_cast<uint64_t>(std::ceil(line / tile_height));
    const uint64_t split = tiles * tile_height;
    return split > height ? height : static_cast<ULONG>(split);
}

}  // namespace

void CtxResolveSurface(LayerContext* ctx, SurfaceObject* surface) {
    Hw3DContext* hw = ctx ? ctx->current_3d : nullptr;
    if (!hw || !surface) return;
    static const DriverOptions kNoOptions = {};
    const DriverOptions& o = ctx->options ? *ctx->options : kNoOptions;

    const bool texture = (surface->kind_flags & kSurfKindTexture) != 0;
    const bool sub = surface->is_level && surface->parent;
    const bool face = sub && (surface->kind_flags & kSurfKindCubeMap);
    const bool mip = sub && texture && surface->level_index > 0;

    if (hw->linked_mode == kHw3DLinkedAlternate) {
        surface->dirty_state |= kSurfDirtyContents;
        if ((o.NivraDW_AFR_RENDER_TEX_BOTH && texture) || (o.NivraDW_AFR_RENDER_MIP_BOTH && mip)) {
            hw->engine_state = kHw3DEngineBoth;
            return;
        }
        surface->flags |= kSurfFlagPlacement | kSurfFlagAlternate | kSurfFlagPlaced;
        const bool odd = hw->frame & 1;
        const LONG owner = odd ? kHw3DEngineSecond : kHw3DEngineFirst;
        const LONG other = odd ? kHw3DEngineFirst : kHw3DEngineSecond;
        if (texture)
            PrepareThenUse(ctx, hw, other, owner);
        else
            hw->engine_state = owner;
        surface->flags |= odd ? kSurfFlagGpu1 : kSurfFlagGpu0;
    } else if (hw->linked_mode == kHw3DLinkedSplit) {
        surface->flags &= ~kSurfFlagAlternate;
        surface->dirty_state |= kSurfDirtyContents;
        if ((!o.NivraDW_SFR_SPLIT_TEX && texture) || (mip && o.NivraDW_SFR_NOT_SPLIT_MIPLEVEL)) {
            hw->engine_state = kHw3DEngineBoth;
            return;
        }
        if (face && o.NivraDW_SFR_ALTERNATE_CUBE) {
            surface->flags |= kSurfFlagAlternate;
            if (surface->face & 1) {
                PrepareThenUse(ctx, hw, kHw3DEngineSecond, kHw3DEngineFirst);
                surface->flags |= kSurfFlagPlacement | kSurfFlagPlaced | kSurfFlagGpu0;
            } else {
                PrepareThenUse(ctx, hw, kHw3DEngineFirst, kHw3DEngineSecond);
                surface->flags |= kSurfFlagPlacement | kSurfFlagPlaced | kSurfFlagGpu1;
            }
            surface->split_line = 0;
        } else {
            surface->flags |= kSurfFlagPlacement | kSurfFlagPlaced;
            ULONG tile_width = 0, tile_height = 0;
            SurfaceManager* sm = ctx->surface_manager;
            if (sm && sm->row && sm->row->SmFormatAlignUnits)
                sm->row->SmFormatAlignUnits(ctx, surface->format, &tile_width, &tile_height);
            if (tile_height && tile_height < surface->height) {
                surface->flags |= kSurfFlagGpu0 | kSurfFlagGpu1;
                surface->split_line = SplitLine(hw->split_ratio, surface->height, tile_height);
                if (texture) hw->engine_state = kHw3DEngineBoth;
            } else {
                surface->flags |= kSurfFlagGpu0;
                surface->split_line = surface->height;
            }
        }
    }

    if (texture && !(surface->flags & kSurfFlagSynchronised)) {
        SyncObject* sync = ctx->adapter_record ? static_cast<SyncObject*>(ctx->adapter_record->adapter_sync) : nullptr;
        if (sync) {
            CtxSignalSyncObject(ctx, sync);
            surface->fence_value = sync->fence_value;
        }
        surface->flags |= kSurfFlagSynchronised;
        surface->flags &= ~kSurfFlagLockExemptB;
    }

    if (sub) {
        SurfaceObject* parent = surface->parent;
        parent->flags |= kSurfFlagParentMarked;
        if (surface->level_index < kSurfMaskLevels)
            parent->sub_resource_mask |= 1u << (kSurfMaskLevelShift + surface->level_index);
        if (face && surface->face < kSurfMaskFaces) parent->sub_resource_mask |= 1u << (kSurfMaskFaceShift + surface->face);
    }
}
