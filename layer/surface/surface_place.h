// Creation, placement and release of surfaces: chains of surface objects
// (one per mip level and cube face), the placement that gives a new surface
// its memory (the layer heap for system memory, the runtime's allocation
// callback for video memory, so that the CPU and the chip see the same
// bytes), the per-application memory budgets and linked-adapter rules, the
// surface-size statistics, and the release of everything placement made.
#pragma once
#include <cstdint>
#include "layer/core/layer_status.h"
#include "layer/core/subobjects.h"
#include "platform/base/types.h"

// Create flags of a placement request.
constexpr ULONG kSurfCreateChainOnly = 0x1;  // textures: create the chain only
constexpr ULONG kSurfCreateFillOnly = 0x2;   // textures: the chain exists, fill it
// Second flag words read by placement.
constexpr ULONG kSurfFlag2NoSwizzle = 1u << 9;
constexpr ULONG kSurfFlag2SubAllocation = 1u << 29;
// Companion flags of SmAttachCompanion.
constexpr ULONG kSurfCompanionWanted = 0x8;
constexpr ULONG kSurfCompanionFresh = 0x10;

// The placement request (the create description of a surface).
struct SurfacePlaceDesc {
    ULONG location;       // kSurfLocation* wish (9: system memory of either kind)
    ULONG width, height;
    ULONG depth;          // 0 means 1
    ULONG levels;         // mip levels (the low 16 bits are used)
    ULONG sub_level;      // first object to fill
    ULONG pitch;          // 0: derived
    ULONG format;         // layer format code
    void* memory;         // the caller's memory, or null
    const ULONG* pixel_format;  // eight words of the D3D-style description (word 2 the format), or null
    ULONG kind;           // kind flags
    ULONG create_flags;   // kSurfCreate*
    ULONG flags2;         // second flag word
    ULONG create_word;
    uint64_t owner;       // copied into every object of the chain
    uint64_t kernel_handle;  // an existing kernel allocation (opened shared resources), or 0
    SurfaceObject** out;  // receives the head
    uint64_t caller_value;   // the runtime resource, passed to the allocation
    ULONG companions_inside;
    ULONG companion_flags;   // kSurfCompanion*
    const SurfCreateDesc* host;  // the host's description: kept in each object for the kernel
};

// Statuses.
constexpr LayerStatus kSurfNoLocation = 2;

// ---- chains (one resource) ----

// Allocates and links the objects of a chain: 0, or 3 when out of memory
// (nothing remains, *desc->out stays null).
LayerStatus CreateSurfaceChain(LayerContext* ctx, SurfacePlaceDesc* desc);
// Fills the chain *desc->out and gets its memory: 0, 1 for a size that
// does not fit (sides above the caps' largest, sizes beyond 32 bits), 3
// when the memory is not obtained.
LayerStatus InitSurfaceChain(LayerContext* ctx, SurfacePlaceDesc* desc);
LayerStatus CreateTextureSurface(LayerContext* ctx, SurfacePlaceDesc* desc);
LayerStatus ReleaseSurfaceLevel(LayerContext* ctx, SurfaceObject* surface, ULONG level);
// Flags: 1 every object from `surface` to the end of the chain; 4 only
// within its face.
constexpr ULONG kSurfDestroyChain = 0x1;
constexpr ULONG kSurfDestroyFace = 0x4;
LayerStatus DestroySurfaceChain(LayerContext* ctx, SurfaceObject* surface, ULONG flags, ULONG extra);

// ---- placement ----

LayerStatus PlaceSurface(LayerContext* ctx, SurfacePlaceDesc* desc);
LayerStatus CreateSurfaceObject(LayerContext* ctx, SurfacePlaceDesc* desc);
LayerStatus CreatePlainSurface(LayerContext* ctx, SurfacePlaceDesc* desc);
LayerStatus CreateDepthSurface(LayerContext* ctx, SurfacePlaceDesc* desc);
LayerStatus CreateSubSurface(LayerContext* ctx, SurfacePlaceDesc* desc, SurfaceObject* parent);
LayerStatus PlaceDepthCompanions(LayerContext* ctx, SurfacePlaceDesc* desc, SurfaceObject* surface);
LayerStatus RecordLinkedSurfaceCopy(LayerContext* ctx, SurfaceObject* surface);

// The budget of local texture memory for a shared texture: 0 when no
// budget applies, else the limit in bytes (50 MB for the application of
// id 93, 64 MB for every other, with per-application flag bit 16).
constexpr ULONG kSurfBudgetAppId = 93;
constexpr ULONG kSurfBudgetFlag = 1u << 16;
constexpr ULONG kSurfBudgetLimitApp = 0x3200000;
constexpr ULONG kSurfBudgetLimit = 0x4000000;
ULONG SurfLocalTextureBudget(uint64_t app_flags, ULONG app_id, ULONG kind);
// The linked-adapter rule for a shared request in local memory: true with
// *location set when a rule fits, false when none does.
bool SurfLinkedPlacement(uint64_t app_flags, ULONG kind, ULONG* location);

// ---- release ----

// The release record: the surface, kSurfRelease* flags, the level and the
// level count of a one-level release.
constexpr ULONG kSurfReleaseChain = 0x1;
constexpr ULONG kSurfReleaseLevel = 0x2;
struct SurfaceRelease {
    SurfaceObject* surface;
    ULONG flags;
    ULONG level;
    ULONG level_count;
};
// 1 for a null surface; else the status of the memory release. A surface
// the runtime still holds locked is unlocked first; when that unlock is
// refused the surface is kept (3) rather than freeing memory in use.
LayerStatus FreeSurface(LayerContext* ctx, SurfaceRelease* release);
LayerStatus ReleaseSurfaceMemory(LayerContext* ctx, SurfaceObject* surface);
LayerStatus ReleaseSurfaceObjects(LayerContext* ctx, SurfaceObject* surface);
LayerStatus ReleaseSurfaceUse(LayerContext* ctx, SurfaceObject* surface);
// The access record: the surface and the out flag (set when the access
// ended).
struct SurfaceAccessRelease {
    SurfaceObject* surface;
    ULONG reserved;
    ULONG* out_flag;
};
LayerStatus ReleaseSurfaceAccess(LayerContext* ctx, SurfaceAccessRelease* record);

// The lock path's release of the source and destination of a staged copy:
// lock flags bit 0 the source, bit 1 the destination, 0x20 and 0x40 keep
// the source or the destination locked; the record's surface ends its
// access when only one side was locked.
constexpr ULONG kSurfPairSource = 0x1;
constexpr ULONG kSurfPairDestination = 0x2;
constexpr ULONG kSurfPairKeepSource = 0x20;
constexpr ULONG kSurfPairKeepDestination = 0x40;
struct SurfaceLockRecord {
    ULONG flags;
    SurfaceObject* surface;
};
LayerStatus ReleaseLockedPair(LayerContext* ctx, const SurfBltDesc* blt, SurfaceLockRecord* record);

// ---- linked-adapter copies ----

struct LinkedSurfaceCopy;
LinkedSurfaceCopy* FindLinkedSurfaceCopy(LayerContext* ctx, SurfaceObject* surface);
LayerStatus RemoveLinkedSurfaceCopy(LayerContext* ctx, SurfaceObject* surface);
LayerStatus RestoreLinkedSurfaceCopy(LayerContext* ctx, LinkedSurfaceCopy* record);
constexpr ULONG kSurfStagingLocal = 0x2;
constexpr ULONG kSurfStagingSubAllocation = 0x10;
LayerStatus CreateLinkedStagingSurface(LayerContext* ctx, SurfaceObject* surface, ULONG flags, SurfaceObject** out);
LayerStatus UpdateLinkedSurfaceCopies(LayerContext* ctx, SurfaceObject* surface);
LayerStatus FreeLinkedSharedBlocks(LayerContext* ctx);
// Live records of the manager's linked-copy list.
ULONG LinkedSurfaceCopyCount(const LayerContext* ctx);
