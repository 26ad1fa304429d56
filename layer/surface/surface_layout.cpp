// Generation-4 surface layout and memory operations of the manager's row.
#include "layer/surface/surface_layout.h"

#include <algorithm>
#include <cstring>

#include "layer/context/ctx_hw3d.h"
#include "layer/core/mem_alloc.h"
#include "layer/hal/adapter_record.h"
#include "layer/hal/hw_ops.h"
#include "layer/surface/format_codes.h"
#include "layer/surface/converters.h"
#include "layer/surface/surface_internal.h"
#include "layer/surface/surface_lock.h"
#include "layer/surface/surface_manager.h"
#include "layer/surface/surface_place.h"

using surf::AtLeast;
using surf::RoundUp;

// ---- shared helpers of the subsystem ----

namespace surf {

// The count is at least 1: no context, no adapter record and a stored 0 each read as one
// processor.
ULONG ProcessorCount(const LayerContext* ctx) {
    const ULONG n = ctx && ctx->adapter_record ? ctx->adapter_record->processor_count : 1;
    return n ? n : 1;
}
bool LinkedMode(const LayerContext* ctx) {
    return NIVRA_SURF_OPT(ctx, NivraDW_DEFAULT_MULTIG_MODE) != 0 && ProcessorCount(ctx) > 1;
}
bool SharedAdapter(const LayerContext* ctx) { return ctx && ctx->host_mode == kHostModeWddm; }
ULONG MaxLevels(LayerContext* ctx) {
    // The default stands in when there is no context, no hardware information or a zero in word12,
    // so callers get the reported limit or a usable one.
    const HwInfo* hw = ctx ? CtxFirstHwInfo(ctx) : nullptr;
    return hw && hw->word12 ? hw->word12 : kSurfDefaultMaxLevels;
}
const SurfaceManagerRow* Row(const LayerContext* ctx) {
    return ctx && ctx->surface_manager ? ctx->surface_manager->row : nullptr;
}

}  // namespace surf

namespace {

bool InList(ULONG f, std::initializer_list<ULONG> singles, std::initializer_list<std::pair<ULONG, ULONG>> ranges) {
    // Ranges include both of their ends: {0x1017, 0x101B} takes 0x1017 and 0x101B as well as what
    // lies between.
    for (ULONG s : singles)
        if (f == s) return true;
    for (const auto& r : ranges)
        if (f >= r.first && f <= r.second) return true;
    return false;
}

bool Compressed(ULONG kind) { return (kind & kSurfKindBlockMask) != 0; }

Gen4Private* Private(const LayerContext* ctx) {
    // Null without a context, a manager or a private block; the memory methods below test for it
    // before they touch the table.
    return ctx && ctx->surface_manager ? static_cast<Gen4Private*>(ctx->surface_manager->gen_private) : nullptr;
}

}  // namespace

SurfTiling SurfTilingOf(const LayerContext* ctx) {
    // The options are read into a plain record here so that SurfAdjustTiling decides from its
    // arguments alone. Of the display option only the bit of value 4 counts for record_bit2.
    SurfTiling t = {};
    t.enabled = NIVRA_SURF_OPT(ctx, TalvexVistaTiledEnable) != 0;
    t.render_targets = NIVRA_SURF_OPT(ctx, TalvexTiledRTEnable) != 0;
    t.textures = NIVRA_SURF_OPT(ctx, TalvexTiledTexEnable) != 0;
    t.depth = NIVRA_SURF_OPT(ctx, TalvexTiledZWEnable) != 0;
    t.record_bit2 = (NIVRA_SURF_OPT(ctx, TalvexTiledDisplayEnable) & 4) != 0;
    return t;
}

ULONG SurfAdjustTiling(const SurfTiling& t, bool shared_adapter, ULONG format, ULONG flags) {
    // The caller's tiled bit is dropped first and comes back only if a rule below grants it. The
    // rules are tried in order and the first that applies decides: shared adapter, tiling record,
    // no use bits, colour format, depth format.
    flags &= ~kSurfKindTiled;
    // On a shared adapter the format plays no part: a display-owned surface is tiled when tiling
    // is enabled, and others stay linear.
    if (shared_adapter) {
        if ((flags & kSurfKindDisplayOwned) && t.enabled) flags |= kSurfKindTiled;
        return flags;
    }
    if (flags & kSurfKindTilingRecord) {
        if (t.enabled && t.record_bit2) flags |= kSurfKindTiled;
        return flags;
    }
    constexpr ULONG kUses =
        kSurfKindTexture | kSurfKindRenderTarget | kSurfKindDepth | kSurfKindPlanar | kSurfKindHalfPitch;
    // Without a use bit the general option and a shorter format list decide. Format 0x802 follows
    // t.enabled here, but with the texture bit set it follows t.textures further down.
    if (!(flags & kUses)) {
        if (t.enabled && InList(format, {0x802, 0x2030, 0x2031}, {{0x1017, 0x101B}, {0x2038, 0x203B}}))
            flags |= kSurfKindTiled;
        return flags;
    }
    const bool colour = InList(format, {0x802, 0x805, 0x806, 0x813, 0x1028, 0x1029, 0x102C, 0x2030, 0x2031, 0x2041},
                               {{0x1017, 0x101B}, {0x1021, 0x1023}, {0x2034, 0x2036}, {0x2038, 0x203E}});
    if (colour) {
        // The texture bit outranks the render-target bit: a surface with both follows t.textures
        // alone and stays linear when that is off, even if t.render_targets is on.
        if (flags & kSurfKindTexture) {
            if (t.textures) flags |= kSurfKindTiled;
        } else if ((flags & kSurfKindRenderTarget) && t.render_targets) {
            flags |= kSurfKindTiled;
        }
        return flags;
    }
    // Depth tiling needs a listed format, the depth bit and the option together. A colour format
    // has already returned above, whatever its depth bit says.
    if (InList(format, {0x101D, 0x2032, 0x2033, 0x203F, 0x2040}, {}) && (flags & kSurfKindDepth) && t.depth)
        flags |= kSurfKindTiled;
    return flags;
}

void Gen4AdjustCreateFlags(LayerContext* ctx, ULONG format, ULONG* flags, ULONG* flags2) {
    (void)flags2;
    if (!flags) return;
    *flags = SurfAdjustTiling(SurfTilingOf(ctx), surf::SharedAdapter(ctx), format, *flags);
}

ULONG Gen4PitchForWidth(LayerContext*, ULONG width, ULONG format, ULONG create_flags) {
    // The product is taken in 64 bits, since a large width times the bits per pixel can pass 32
    // bits before the division by 8.
    const uint64_t bits = uint64_t{width} * LfBitsPerPixel(format);
    const uint64_t bytes = bits / 8;
    uint64_t pitch = 0;
    // For 100 pixels of 32 bits a row is 400 bytes: a unit of 16 keeps 400, a unit of 64 gives
    // 448, and the default unit of 32 at the end gives 416. A row of less than one byte, width 0
    // included, gets one whole unit.
    if (create_flags & kSurfKindLinearPitch) {
        const uint64_t unit = (format == 0x80B || format == 0x80E || format == 0x815) ? 64 : 16;
        pitch = bits < 8 ? unit : RoundUp(bytes, unit);
    } else if (create_flags & kSurfKindHalfPitch) {
        // The format is ignored here and two bytes per pixel are taken: width 100 gives 200 bytes,
        // then 208, then 224. The lower bound makes width 0 give 32.
        pitch = AtLeast(RoundUp(RoundUp(uint64_t{width} * 2, 16), 32), 32);
    } else {
        pitch = bits < 8 ? 32 : RoundUp(bytes, 32);
    }
    // A pitch that does not fit a word is refused by the caller (0).
    return surf::Fits32(pitch) ? static_cast<ULONG>(pitch) : 0;
}

void Gen4AlignSurfaceSize(SurfaceObject* s) {
    // Works from the width, height, kind and pixel size already in the object, so these must be
    // set first. Gen4AllocMemory later copies the aligned sizes, the pitch and the tiled bit into
    // the adapter's record.
    if (!s) return;
    uint64_t row = 0;
    if (Compressed(s->kind_flags)) {
        // A block-compressed surface is never tiled, so the bit is taken back here and later
        // readers of kind_flags see a linear surface.
        s->kind_flags &= ~kSurfKindTiled;
        // The cap is the largest multiple of 4 that fits 32 bits. Without it a width of 0xFFFFFFFE
        // would round up to 2^32 and be stored as 0.
        s->aligned_width = static_cast<ULONG>(std::min<uint64_t>(RoundUp(s->width, 4), 0xFFFFFFFCu));
        s->aligned_height = static_cast<ULONG>(std::min<uint64_t>(RoundUp(s->height, 4), 0xFFFFFFFCu));
        // One row of blocks covers 4 pixel rows, so its bytes are bits times width times 4 / 8. At
        // 4 bits, a width of 10 aligns to 12 and gives 24 bytes, which the pitch below rounds to
        // 32.
        row = uint64_t{s->bits_per_pixel} * s->aligned_width / 2;
    } else {
        row = uint64_t{s->width} * s->bytes_per_pixel;
        if (s->kind_flags & kSurfKindTiled) {
            // Each unit is 32 bytes of pixels: 32 of 8 bits, 16 of 16 bits or 8 of 32 bits. That
            // matches the 32-byte rounding of the pitch, so the pitch can be taken from the
            // unaligned width.
            const ULONG unit = s->bits_per_pixel == 8 ? 32 : s->bits_per_pixel == 16 ? 16 : s->bits_per_pixel == 32 ? 8 : 0;
            if (unit) s->aligned_width = static_cast<ULONG>(AtLeast(RoundUp(s->width, unit), unit));
            s->aligned_height = static_cast<ULONG>(AtLeast(RoundUp(s->height, kSurfTileRows), kSurfTileRows));
        } else {
            s->aligned_width = s->width;
            s->aligned_height = s->height;
        }
    }
    s->aligned_depth = s->depth;
    const uint64_t pitch = AtLeast(RoundUp(row, 32), 32);
    // A pitch beyond 32 bits is stored as 0 rather than cut short, and an empty row still gets 32
    // bytes.
    s->pitch_bytes = surf::Fits32(pitch) ? static_cast<ULONG>(pitch) : 0;
    // With no bytes per pixel the pitch in bytes is kept, which avoids a division by zero.
    s->pitch_pixels = s->bytes_per_pixel ? s->pitch_bytes / s->bytes_per_pixel : s->pitch_bytes;
}

SurfLevelSize Gen4LevelSize(ULONG kind, ULONG bpp, ULONG width, ULONG height, ULONG depth) {
    SurfLevelSize z = {};
    // For compressed kinds the rows are rows of blocks: 16 x 16 at 4 bits is 32 bytes by 4 rows,
    // 128 bytes. Otherwise rows round up to 8: 10 x 10 at 32 bits is 64 bytes by 16 rows, 1024
    // bytes.
    if (Compressed(kind)) {
        z.row_bytes = RoundUp(RoundUp(width, 4) * bpp / 2, 32);
        z.rows = (uint64_t{height} + 3) / 4;
    } else {
        const uint64_t bits = uint64_t{width} * bpp;
        z.row_bytes = bits < 8 ? 32 : RoundUp(bits / 8, 32);
        z.rows = AtLeast(RoundUp(height, 8), 8);
    }
    // Volumes are tested first, so a tiled volume counts its slices too, with a depth of 0 taken
    // as 1. Volumes and tiled levels end on 256 bytes; other levels are just rows times row bytes.
    if (kind & kSurfKindVolume)
        z.bytes = AtLeast(RoundUp(z.rows * AtLeast(depth, 1) * z.row_bytes, 256), 256);
    else if ((kind & kSurfKindTiled) && !Compressed(kind))
        z.bytes = AtLeast(RoundUp(z.rows * z.row_bytes, 256), 256);
    else
        z.bytes = z.rows * z.row_bytes;
    return z;
}

namespace {

// The sum of levels 0 .. levels-1 from (width, height), each halved down
// to 1; saturates at 0xFFFFFFFF so that an oversized chain is refused.
uint64_t SumLevels(ULONG kind, ULONG bpp, ULONG width, ULONG height, ULONG depth, ULONG levels) {
    uint64_t total = 0;
    // The loop ends at the first total beyond 32 bits, so such a result is only a partial sum that
    // tells "too large"; the callers pass it through Saturate.
    for (ULONG l = 0; l < levels && total <= 0xFFFFFFFFull; ++l) {
        // The depth goes in unchanged for each level; only width and height are halved. A linear
        // 64 x 64 chain at 32 bits adds 16384, 4096 and 1024 bytes for three levels, 21504 in all.
        total += Gen4LevelSize(kind, bpp, width, height, depth).bytes;
        width = std::max<ULONG>(1, width >> 1);
        height = std::max<ULONG>(1, height >> 1);
    }
    return total;
}

// 0xFFFFFFFF therefore stands for any size that does not fit.
ULONG Saturate(uint64_t v) { return surf::Fits32(v) ? static_cast<ULONG>(v) : 0xFFFFFFFFu; }

}  // namespace

ULONG Gen4LevelEnd(LayerContext*, SurfaceObject* s, ULONG levels) {
    if (!s) return 0;
    // The end of the first `levels` levels is also where the level of index `levels` starts, so 0
    // gives 0. Gen4CreateBacking takes the size of a level as the difference of two such ends.
    return Saturate(SumLevels(s->kind_flags, s->bits_per_pixel, s->width, s->height, s->depth, levels));
}

ULONG Gen4LevelOffset(LayerContext* ctx, SurfaceObject* s, ULONG levels) {
    if (!s) return 0;
    // In system memory rows are padded to 4 bytes only, and neither the rows nor the level are
    // rounded further. A 5 x 5 level at 16 bits takes 12 bytes by 5 rows, 60 bytes, where
    // Gen4LevelSize gives 32 by 8, 256 bytes.
    if (s->kind_flags & kSurfKindSystemMemory) {
        uint64_t total = 0;
        ULONG w = s->width, h = s->height;
        for (ULONG l = 0; l < levels && total <= 0xFFFFFFFFull; ++l) {
            const bool c = Compressed(s->kind_flags);
            const uint64_t row =
                AtLeast(RoundUp(c ? RoundUp(w, 4) * s->bits_per_pixel / 2 : uint64_t{w} * s->bits_per_pixel / 8, 4), 4);
            // A compressed level counts rows of blocks, and a partial block counts as a whole one:
            // height 1 gives (1 + 3) / 4 = 1.
            const uint64_t rows = c ? (uint64_t{h} + 3) / 4 : h;
            total += row * rows * ((s->kind_flags & kSurfKindVolume) ? AtLeast(s->depth, 1) : 1);
            w = std::max<ULONG>(1, w >> 1);
            h = std::max<ULONG>(1, h >> 1);
        }
        return Saturate(total);
    }
    // Held in 64 bits because the cube rounding can step past 32: a saturated 0xFFFFFFFF rounds to
    // 0x100000000, and Saturate brings it back to the mark for "too large".
    const uint64_t end = Gen4LevelEnd(ctx, s, levels);
    if (s->kind_flags & kSurfKindCubeMap) return Saturate(AtLeast(RoundUp(end, 256), 256));
    return static_cast<ULONG>(end);
}

ULONG Gen4FaceLevelOffset(LayerContext*, SurfaceObject* object, SurfaceObject* first) {
    if (!object || !first) return 0;
    // The level sum starts from the first object's aligned sizes, not its width and height as in
    // Gen4LevelEnd, so Gen4AlignSurfaceSize must have run on it.
    const uint64_t levels = SumLevels(first->kind_flags, first->bits_per_pixel, first->aligned_width,
                                      first->aligned_height, first->depth, object->level_index);
    // Each face takes a sixth of the first object's allocation, divided before it is multiplied:
    // 6144 bytes and face 2 give 1024 * 2 = 2048, added to the levels before this one.
    return Saturate(levels + uint64_t{first->allocation_size} / 6 * object->face);
}

void Gen4FormatAlignUnits(LayerContext*, ULONG format, ULONG* width_unit, ULONG* height_unit) {
    // The adapter's alignment table, by the format's bytes-per-pixel field:
    // rows of whole tiles (32 bytes) and 8 rows.
    const ULONG bits = LfBitsPerPixel(format);
    // A tile row of 32 bytes is 256 bits, so 16 bits per pixel give 16 pixels, the unit
    // Gen4AlignSurfaceSize uses. A format of unknown size gets 1, and either output may be null.
    if (width_unit) *width_unit = bits ? std::max<ULONG>(1, kSurfTileBytes * 8 / bits) : 1;
    if (height_unit) *height_unit = kSurfTileRows;
}

ULONG Gen4InitFormatDefaults(SurfaceObject* s) {
    if (!s) return 0;
    // Formats other than these four keep the clear value they had.
    if (s->format == LF_D16 || s->format == LF_D32) s->clear_value = kSurfClearDepth16;
    if (s->format == LF_D24X8 || s->format == LF_D24S8) s->clear_value = kSurfClearDepth24;
    return 0;
}

// ---- memory records ----

HalRangeRequest* Gen4AllocationEntry(LayerContext* ctx, ULONG index) {
    Gen4Private* p = Private(ctx);
    // An index outside the table reads as no entry, so callers can pass a surface's
    // allocation_index without testing it.
    return p && index < kSurfAllocTableEntries ? p->table[index] : nullptr;
}

namespace {

ULONG ElementCode(ULONG bytes_per_pixel) {
    // The code is one more than the power of two of the size; sizes such as 3 have no code and
    // give 0.
    switch (bytes_per_pixel) {
    case 1: return 1;
    case 2: return 2;
    case 4: return 3;
    case 8: return 4;
    default: return 0;
    }
}

}  // namespace

ULONG Gen4AllocMemory(LayerContext* ctx, SurfaceObject* s) {
    if (!s) return kLayerBadArgument;
    // A surface that already has memory only gets its address word: no use is counted and no
    // adapter record is made.
    if (s->dirty_state & kSurfStateHasMemory) {
        s->allocation_block.word = s->video_offset;
        return kLayerOk;
    }
    s->allocation_block.word = s->video_offset + ((s->kind_flags & kSurfKindSystemMemory) ? 0 : s->level_offset);
    if (s->location != kSurfLocationLocal) return kLayerOk;
    // Only the first use makes a record; later calls just raise the count, and Gen4FreeMemory must
    // be called as often to let go. The failure paths below lower it again, so that a later call
    // starts over as the first use.
    if (s->use_count++ != 0) return kLayerOk;
    if (s->kind_flags & kSurfKindDisplayOwned) {
        // For a display-owned surface the index is the context's unit, not a table slot.
        // Gen4FreeMemory tests the same kind bit so that it does not free whatever record sits at
        // that number.
        s->allocation_index = ctx ? ctx->unit : 0;
        return kLayerOk;
    }
    Gen4Private* p = Private(ctx);
    if (!p) return kLayerOk;  // a generation without an allocation table
    // The table size doubles as "no free slot"; the loop stops at the first empty entry.
    ULONG index = kSurfAllocTableEntries;
    for (ULONG i = 0; i < kSurfAllocTableEntries && index == kSurfAllocTableEntries; ++i)
        if (!p->table[i]) index = i;
    void* block = nullptr;
    if (HostAllocTagged(sizeof(HalRangeRequest), kTagSurface, &block) != kLayerOk || !block) {
        --s->use_count;
        return kSurfAllocationFailed;
    }
    auto* r = static_cast<HalRangeRequest*>(block);
    r->offset = s->video_offset;
    r->pitch = s->pitch_bytes;
    r->width = s->aligned_width;
    r->height = s->aligned_height;
    r->format = ElementCode(s->bytes_per_pixel);
    r->tiled = (s->kind_flags & kSurfKindTiled) ? 1 : 0;
    // A full table is caught before the adapter is called, so the adapter never holds a range that
    // no slot could record.
    if (index == kSurfAllocTableEntries || CtxHalAllocSurfaceMemory(ctx, r) != kLayerOk) {
        HostFree(r);
        --s->use_count;
        return kSurfAllocationFailed;
    }
    // The table owns the record from here on, and allocation_index is the way Gen4FreeMemory finds
    // it again.
    p->table[index] = r;
    s->allocation_index = index;
    return kLayerOk;
}

ULONG Gen4FreeMemory(LayerContext* ctx, SurfaceObject* s) {
    if (!s) return kLayerOk;
    // Taken before the count drops. A count that is already 0 is not the last use, so a surplus
    // call changes nothing.
    const bool last = s->use_count == 1;
    if (s->use_count) --s->use_count;
    if (last && !(s->kind_flags & kSurfKindDisplayOwned)) {
        Gen4Private* p = Private(ctx);
        if (p && s->allocation_index < kSurfAllocTableEntries && p->table[s->allocation_index]) {
            // The record describes the range to the adapter, so it is handed over before it is
            // freed. Emptying the slot then lets Gen4AllocMemory use it again.
            CtxHalSurfaceMemOp(ctx, p->table[s->allocation_index]);
            HostFree(p->table[s->allocation_index]);
            p->table[s->allocation_index] = nullptr;
        }
    }
    // This runs for display-owned surfaces too, though they had no record to free.
    if (last) {
        s->allocation_block.word = 0;
        s->allocation_index = kSurfNoAllocationIndex;
    }
    return kLayerOk;
}

ULONG Gen4AttachDisplayAlloc(LayerContext* ctx, SurfaceObject* s) {
    HalRangeRequest* e = s ? Gen4AllocationEntry(ctx, s->allocation_index) : nullptr;
    if (!e) return kLayerOk;
    const bool a = NIVRA_SURF_OPT(ctx, TalvexDirectAccessFB) != 0;
    const bool b = NIVRA_SURF_OPT(ctx, TalvexTiledDisplayEnable) != 0;
    const bool c = NIVRA_SURF_OPT(ctx, NivraDW_FBRender) != 0;
    // The third option is enough by itself. Otherwise the surface must be tiled, with tiled
    // display on and direct access off.
    if ((!a && b && (s->kind_flags & kSurfKindTiled)) || c) s->allocation_block.word = e->offset;
    return kLayerOk;
}

ULONG Gen4CreateBacking(LayerContext* ctx, SurfaceObject* s, ULONG level) {
    if (!s) return kLayerBadArgument;
    SurfaceObject* head = s->head ? s->head : s;
    // The sizes come from the head of the chain, whatever level `s` is. For a linear 64 x 64 head
    // at 32 bits, level 1 is 20480 - 16384 = 4096 bytes. When both ends saturate the difference is
    // 0, which is refused below.
    const uint64_t end = Gen4LevelEnd(ctx, head, level + 1);
    const uint64_t start = Gen4LevelEnd(ctx, head, level);
    const uint64_t size = end > start ? end - start : 0;
    if (!surf::Fits32(size) || size == 0) return kLayerOutOfMemory;
    // A block of the right size is kept with its contents, so repeated calls are cheap; another
    // size is freed and replaced.
    if (s->backing && s->backing_size != size) {
        HostFree(s->backing);
        s->backing = nullptr;
    }
    if (!s->backing) {
        void* block = nullptr;
        if (HostAllocTagged(size, kTagLayer, &block) != kLayerOk || !block) return kLayerOutOfMemory;
        s->backing = block;
        s->backing_size = static_cast<ULONG>(size);
    }
    // The location changes only once the memory is there; a failed call leaves it as it was.
    s->location = kSurfLocationSystem;
    return kLayerOk;
}

ULONG Gen4UnlockWriteBack(LayerContext* ctx, void* record) {
    auto* r = static_cast<SurfWriteBack*>(record);
    // The record is checked in full before the lock, so a refusal leaves nothing locked.
    if (!r || !r->surface || !r->source) return kLayerBadArgument;
    // The copy stays inside the surface: an offset or count beyond its
    // size writes nothing.
    if (uint64_t{r->offset} + r->count > r->surface->size_bytes) return kLayerBadArgument;
    const LayerStatus lock = LockSurface(ctx, r->surface, kSurfLockReadOnly);
    if (lock != kLayerOk) return lock;  // nothing was written back
    // Engine work may still use the surface's bytes, so the wait must come before the copy.
    CtxWaitIdle(ctx, nullptr);
    // memmove: a buffer written back from itself may overlap.
    if (r->surface->data && r->count)
        std::memmove(static_cast<uint8_t*>(r->surface->data) + r->offset, r->source, r->count);
    // Nothing returns between the lock and here, so each successful lock is paired, even when
    // there was no data to copy.
    return UnlockSurface(ctx, r->surface);
}

ULONG Gen4DrawHook(LayerContext* ctx, const ULONG* record) {
    if (!record || (record[1] && record[0] == 0)) return kLayerOk;
    Hw3DContext* hw = ctx ? ctx->current_3d : nullptr;
    if (!hw) return kLayerOk;
    // The declared count is held to the size of the stream arrays, and each stream number is
    // checked again before it is used as an index.
    const ULONG n = std::min(hw->decl_stream_count, kHw3DStreams);
    ULONG flags = 0;
    for (ULONG i = 0; i < n; ++i) {
        const ULONG stream = hw->decl_stream[i];
        if (stream < kHw3DStreams) flags |= hw->stream[stream].divider;  // the stream's state word
    }
    // The test is on the union of all declared streams: one with 0x2 and another with 0x4 together
    // stop the hook, while 0x2 alone does not.
    if ((flags & 0x1) || (flags & 0x8) || ((flags & 0x2) && (flags & 0x4))) return kLayerOk;
    // A second pass, because the busy marks may go only after every stream has been looked at:
    // either all the declared buffers lose the mark or none does.
    for (ULONG i = 0; i < n; ++i) {
        const ULONG stream = hw->decl_stream[i];
        if (stream < kHw3DStreams && hw->stream_buffer[stream])
            hw->stream_buffer[stream]->dirty_state &= ~kSurfStateBusy;
    }
    return kLayerOk;
}

void Gen4SetSurfaceRect(LayerContext*, SurfaceObject* s, ULONG, ULONG, const ULONG* rect) {
    if (s && rect) std::memcpy(s->rect_block, rect, 4 * sizeof(ULONG));
}

// ---- companions of resampled targets ----

ULONG SurfAttachCompanion(LayerContext* ctx, void* record) {
    auto* d = static_cast<SurfacePlaceDesc*>(record);
    SurfaceObject* s = d && d->out ? *d->out : nullptr;
    if (!s) return kLayerOk;
    const ULONG k = s->kind_flags;
    // Only a resampled render target or depth surface that is not also a texture gets a companion.
    // Others lose the resampled bit, which makes SurfReleaseCompanion pass over them.
    if (!(k & kSurfKindResampled) || !(k & (kSurfKindRenderTarget | kSurfKindDepth)) || (k & kSurfKindTexture)) {
        s->kind_flags &= ~kSurfKindResampled;
        return kLayerOk;
    }
    const SurfaceManagerRow* row = surf::Row(ctx);
    if (row && row->SmCompanionHook(ctx, record) != 0) return kLayerOutOfMemory;
    SurfaceManager* sm = ctx ? ctx->surface_manager : nullptr;
    const bool depth = (k & kSurfKindDepth) != 0;
    // The manager keeps one slot for depth and one for colour. A companion left in its slot is
    // shared by the surfaces attached after it.
    SurfaceObject** slot = sm ? &sm->companion_slot[depth ? 0 : 1] : nullptr;
    if (slot && !*slot && (d->companion_flags & kSurfCompanionWanted)) {
        SurfacePlaceDesc c = {};
        c.location = s->location;
        c.width = s->width;
        c.height = s->height;
        c.format = s->format;
        // The kind carries no resampled bit, so the companion does not qualify for a companion of
        // its own.
        c.kind = depth ? kSurfKindDepth : kSurfKindTexture;
        SurfaceObject* made = nullptr;
        c.out = &made;
        if (PlaceSurface(ctx, &c) != kLayerOk || !made) return kLayerOutOfMemory;
        if (!depth) {
            // The new surface is not in the slot yet, so on a failed lock it must be freed here or
            // nothing would refer to it. Only a colour companion is filled with zeros.
            if (LockSurface(ctx, made, kSurfLockWriteOnly) != kLayerOk) {
                SurfaceRelease rel = {made, kSurfReleaseChain, 0, 0};
                FreeSurface(ctx, &rel);
                return kLayerOutOfMemory;
            }
            if (made->data) std::memset(made->data, 0, made->size_bytes);
            UnlockSurface(ctx, made);
        }
        *slot = made;
    }
    if (slot && *slot) {
        s->companion = *slot;
        // The count covers attached surfaces, not the slot. With the fresh flag the slot is
        // emptied afterwards: this surface keeps its companion and the next one gets another.
        ++(*slot)->companion_refs;
        if (d->companion_flags & kSurfCompanionFresh) *slot = nullptr;
    }
    return kLayerOk;
}

void SurfReleaseCompanion(LayerContext* ctx, SurfaceObject* s) {
    if (!s || !(s->kind_flags & kSurfKindResampled) || !s->companion) return;
    SurfaceObject* c = s->companion;
    // Unlinked first, so a second call for the same surface returns at once and does not lower the
    // count twice.
    s->companion = nullptr;
    // With two surfaces attached, the first release takes the count from 2 to 1 and returns; the
    // second reaches 0 and goes on to free.
    if (c->companion_refs && --c->companion_refs) return;
    if (SurfaceManager* sm = ctx ? ctx->surface_manager : nullptr) {
        // A slot that still names the companion must forget it before the free, or
        // SurfAttachCompanion would hand out a freed surface.
        for (SurfaceObject*& slot : sm->companion_slot)
            if (slot == c) slot = nullptr;
    }
    SurfaceRelease rel = {c, kSurfReleaseChain, 0, 0};
    FreeSurface(ctx, &rel);
}

// ---- upload of staged levels ----

ULONG Gen4UploadLevels(LayerContext* ctx, SurfaceObject* chain, ULONG location, ULONG staged, ULONG levels,
                       ULONG faces) {
    if (!chain || levels == 0 || faces == 0 || faces > 6) return kLayerBadArgument;
    // One block holds all faces, each face_size bytes apart, with the levels of a face one after
    // another.
    const uint64_t face_size = Gen4LevelOffset(ctx, chain, levels);
    const uint64_t total = face_size * faces;
    if (face_size == 0 || !surf::Fits32(total)) return kLayerOutOfMemory;
    void* block = nullptr;
    if (HostAllocTagged(total, kTagSurface, &block) != kLayerOk || !block) return kLayerOutOfMemory;
    auto* base = static_cast<uint8_t*>(block);
    SurfaceObject* s = chain;
    for (ULONG f = 0; f < faces && s; ++f) {
        // The list must run through all levels of one face before the next face, since `s` moves
        // on in step with the offsets. A shorter list ends both loops early.
        for (ULONG l = 0; l < levels && s; ++l, s = s->next) {
            const uint64_t offset = f * face_size + Gen4LevelOffset(ctx, chain, l);
            const SurfLevelSize z = Gen4LevelSize(chain->kind_flags | kSurfKindSystemMemory, s->bits_per_pixel,
                                                  s->width, s->height, s->depth);
            uint8_t* dst = base + offset;
            const uint64_t dst_pitch = AtLeast(RoundUp(uint64_t{s->width} * s->bits_per_pixel / 8, 4), 4);
            // A level reaches to the start of the next one, and the last level to the end of the
            // face.
            const uint64_t dst_bytes = (l + 1 < levels ? Gen4LevelOffset(ctx, chain, l + 1) : face_size) -
                                       Gen4LevelOffset(ctx, chain, l);
            // Each level is pointed into the block before the staging test, so levels without
            // staged data have valid memory too.
            s->data = dst;
            s->pitch_bytes = static_cast<ULONG>(dst_pitch);
            s->location = location;
            s->size_bytes = static_cast<ULONG>(dst_bytes);
            const auto* src = static_cast<const uint8_t*>(s->sys_copy);
            if (l >= staged || !src) continue;
            // The staged level: rows of width x bytes per pixel, packed.
            const uint64_t src_row = uint64_t{s->width} * s->bits_per_pixel / 8;
            // The destination bounds the rows: a level of 60 bytes with a pitch of 12 takes at
            // most 5.
            const uint64_t rows = z.rows ? std::min<uint64_t>(s->height, dst_bytes / AtLeast(dst_pitch, 1)) : 0;
            if (src_row * rows > s->sys_copy_size) continue;  // a short staging copy is not read past its end
            if ((s->kind_flags & kSurfKindTiled) && location == kSurfLocationNonLocal) {
                // Tiled levels for non-local memory are rearranged by the converter, which gets
                // both buffer sizes; other levels are copied row by row below.
                TiledCopy c = {src, s->sys_copy_size, static_cast<ULONG>(src_row), s->format, dst, dst_bytes,
                               s->width, s->format, 0, 0, s->width, s->height};
                ConvertLinearToTiled(&c);
                continue;
            }
            for (uint64_t y = 0; y < rows; ++y) {
                // An odd-width YUY2 row is written as a whole pixel pair, but
                // only the staged row's own bytes are read.
                std::memcpy(dst + y * dst_pitch, src + y * src_row, std::min(src_row, dst_pitch));
            }
        }
    }
    // The head of the chain alone records the block; the other levels only point into it and must
    // not outlive it.
    chain->own_block = block;
    chain->own_memory = kSurfLocationSystem;
    return kLayerOk;
}
