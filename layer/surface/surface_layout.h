// Generation-4 surface layout and memory: creation flags, pitch and
// alignment, level and face offsets, the adapter's format table, placement
// and release of memory records, companions, system-memory backing and the
// write-back of an application unlock. These are the generation-4 entries of
// the surface manager's row; generations 3 and 5 share them.
#pragma once
#include <cstdint>
#include "layer/core/subobjects.h"
#include "platform/base/types.h"

// Kind-flag bits read by the layout rules. Bits 12 and 13 carry the block
// compression of the level (4-bit and 8-bit blocks of 4 x 4 pixels); the
// same bits are kSurfLayoutTiled2 and kSurfLayoutTiled4 to the front end.
constexpr ULONG kSurfKindBlock4Bit = 0x1000;  // same bit as kSurfLayoutTiled2
constexpr ULONG kSurfKindBlock8Bit = 0x2000;  // same bit as kSurfLayoutTiled4
constexpr ULONG kSurfKindBlockMask = kSurfKindBlock4Bit | kSurfKindBlock8Bit;
// Bit 3 of the create flags is the primary kind; to the layout rules of a
// shared adapter's context and to memory placement it is "the display's own
// surface" (it takes the context's unit as its allocation index).
constexpr ULONG kSurfKindDisplayOwned = 0x8;  // same bit as kSurfKindPrimary
constexpr ULONG kSurfKindTilingRecord = 0x10;  // same bit as kSurfKindOverlay: tiling by the adapter record
constexpr ULONG kSurfKindPlanar = 0x4000;
constexpr ULONG kSurfKindLinearPitch = 0x8000;  // same bit as kSurfKindScanOut: pitch rounded to 16 or 64
constexpr ULONG kSurfKindHalfPitch = 0x200000;

// The adapter's tile: 32 bytes by 8 rows.
constexpr ULONG kSurfTileBytes = 32;
constexpr ULONG kSurfTileRows = 8;
constexpr ULONG kSurfTileSize = kSurfTileBytes * kSurfTileRows;  // 256
// The largest side of a surface the caps offer (textures, render targets);
// sizes of larger surfaces are refused before any product is formed.
constexpr ULONG kSurfMaxSide = 4096;
// The largest mip-level count when the hardware information gives none.
constexpr ULONG kSurfDefaultMaxLevels = 13;

// Clear values of the depth formats.
constexpr ULONG kSurfClearDepth16 = 0xFFFFFFFF;
constexpr ULONG kSurfClearDepth24 = 0xFFFFFF00;

// Tiling capabilities of the context's unit and the tiling option.
struct SurfTiling {
    bool enabled;        // the option that enables tiled surfaces
    bool render_targets; // tiled render targets allowed
    bool textures;       // tiled textures allowed
    bool depth;          // tiled depth buffers allowed
    bool record_bit2;    // the adapter's tiling record, bit 2
};
SurfTiling SurfTilingOf(const LayerContext* ctx);
// The tiled-bit decision of SmAdjustCreateFlags for a context of the
// shared-adapter kind or not.
ULONG SurfAdjustTiling(const SurfTiling& t, bool shared_adapter, ULONG format, ULONG flags);

// Row slots (the layer context first unless the signature says otherwise).
void Gen4AdjustCreateFlags(LayerContext* ctx, ULONG format, ULONG* flags, ULONG* flags2);
ULONG Gen4PitchForWidth(LayerContext* ctx, ULONG width, ULONG format, ULONG create_flags);
void Gen4AlignSurfaceSize(SurfaceObject* surface);
ULONG Gen4LevelOffset(LayerContext* ctx, SurfaceObject* surface, ULONG levels);
ULONG Gen4FaceLevelOffset(LayerContext* ctx, SurfaceObject* object, SurfaceObject* first);
ULONG Gen4LevelEnd(LayerContext* ctx, SurfaceObject* surface, ULONG levels);
void Gen4FormatAlignUnits(LayerContext* ctx, ULONG format, ULONG* width_unit, ULONG* height_unit);
ULONG Gen4InitFormatDefaults(SurfaceObject* surface);
ULONG Gen4AllocMemory(LayerContext* ctx, SurfaceObject* surface);
ULONG Gen4FreeMemory(LayerContext* ctx, SurfaceObject* surface);
ULONG Gen4AttachDisplayAlloc(LayerContext* ctx, SurfaceObject* surface);
ULONG Gen4CreateBacking(LayerContext* ctx, SurfaceObject* surface, ULONG level);
ULONG Gen4UnlockWriteBack(LayerContext* ctx, void* record);
ULONG Gen4DrawHook(LayerContext* ctx, const ULONG* draw_record);
void Gen4SetSurfaceRect(LayerContext* ctx, SurfaceObject* surface, ULONG a, ULONG b, const ULONG* rect);
ULONG SurfAttachCompanion(LayerContext* ctx, void* create_description);
void SurfReleaseCompanion(LayerContext* ctx, SurfaceObject* surface);
ULONG Gen4UploadLevels(LayerContext* ctx, SurfaceObject* chain, ULONG location, ULONG staged, ULONG levels,
                       ULONG faces);

// The record of SmUnlockWriteBack.
struct SurfWriteBack {
    const void* source;
    SurfaceObject* surface;
    ULONG offset;
    ULONG count;
};

// Level geometry as SmLevelEnd sums it: row bytes, rows and bytes of one
// level of `width` x `height` with the layout bits of `kind`.
struct SurfLevelSize {
    uint64_t row_bytes;
    uint64_t rows;
    uint64_t bytes;
};
SurfLevelSize Gen4LevelSize(ULONG kind, ULONG bits_per_pixel, ULONG width, ULONG height, ULONG depth);

// The memory records of the allocation table kept by the generation's
// private block (SmAllocMemory, SmFreeMemory).
constexpr ULONG kSurfAllocTableEntries = 1024;
struct HalRangeRequest;
HalRangeRequest* Gen4AllocationEntry(LayerContext* ctx, ULONG index);
