// The layer's CPU access to surfaces: counted locks of a surface's kernel
// allocation through the runtime's lock callback (only the first lock and
// the last unlock reach the runtime), data pointers, mapped views of local
// memory, the replicated companion buffer, the auxiliary copy, the
// process-wide deferred-free list and ring of scratch command blocks, and
// the application's locks of resources.
#pragma once
#include <cstdint>
#include "layer/core/layer_status.h"
#include "layer/core/subobjects.h"
#include "platform/base/types.h"

// ---- counted locks ----

// 1 for a null surface; 3 when the runtime refuses (data cleared, count
// unchanged); else 0 with the count raised.
LayerStatus LockSurface(LayerContext* ctx, SurfaceObject* surface, ULONG flags);
// 1 for a null surface; 3 when the runtime refuses the last unlock (count
// and data kept); else 0.
LayerStatus UnlockSurface(LayerContext* ctx, SurfaceObject* surface);
LayerStatus UnlockSurfaceData(LayerContext* ctx, SurfaceObject* surface);
LayerStatus LockSurfaceData(LayerContext* ctx, SurfaceObject* surface, void** out);
// Bytes of the surface's data that a lock makes readable: its system
// copy's size where it has one, else its byte size.
uint64_t SurfaceDataSize(const SurfaceObject* surface);
LayerStatus GetSurfaceDataPointer(LayerContext* ctx, SurfaceObject* surface, void** out);
// The sub-resource word passed to the runtime's lock.
ULONG SurfaceSubResourceWord(const SurfaceObject* surface);
// One element at the probe offset: 8, 16 or 32 bits by the element width;
// 0xFFFFFFFF for another width or an offset outside the surface.
ULONG ReadSurfacePixel(LayerContext* ctx, SurfaceObject* surface, ULONG probe_offset);
LayerStatus SurfaceRowBytes(LayerContext* ctx, SurfaceObject* surface, ULONG rows, ULONG width, ULONG format,
                            ULONG* out);
constexpr ULONG SurfaceObjectSize() { return sizeof(SurfaceObject); }

// ---- the auxiliary copy ----

LayerStatus SaveSurfaceAuxBlock(LayerContext* ctx, SurfaceObject* surface, SurfaceObject** out);
void FreeSurfaceAuxBlock(LayerContext* ctx, SurfaceObject* surface);
void MarkSurfaceAuxBlock(LayerContext* ctx, SurfaceObject* surface);
void ResetSurfaceAuxBlock(LayerContext* ctx, SurfaceObject* surface);
ULONG HasSurfaceAuxBlock(LayerContext* ctx, const SurfaceObject* surface);
void ClearSurfaceBusyFlag(LayerContext* ctx, SurfaceObject* surface);
void GetSurfaceStaticRecord(void** out);
ULONG CallSurfaceManagerSlot40(LayerContext* ctx, const ULONG* request);
ULONG CallSurfaceManagerSlot49(LayerContext* ctx, SurfaceObject* surface, ULONG flags);
void SyncSurfaceForDraw(LayerContext* ctx, SurfaceObject* surface);
// Runs a pending resolve of the surface's sync count (a flush when the
// count is the open batch's) and clears it.
void RunPendingSurfaceResolve(LayerContext* ctx, SurfaceObject* surface);
void EndSurfaceMapping(LayerContext* ctx, SurfaceObject* surface);
inline ULONG SurfNoOp() { return 0; }

// ---- mapped views of local memory ----

struct MappedView {
    uint64_t base;
    ULONG video_offset;
    ULONG size;
    ULONG owner_id;
    ULONG ref_count;
    ULONG in_use;
    MappedView* next;
};
constexpr ULONG kSurfViewExists = 7;
MappedView* FindMappedView(LayerContext* ctx, uint64_t base);
MappedView* FindOwnerView(LayerContext* ctx, ULONG owner);
MappedView* FindViewAt(LayerContext* ctx, ULONG video_offset, ULONG owner);
LayerStatus AddMappedView(LayerContext* ctx, MappedView* view);
LayerStatus RemoveMappedView(LayerContext* ctx, MappedView* view);
void ReleaseOwnerViews(LayerContext* ctx, ULONG owner, ULONG_PTR data);
// The CPU address of a surface in local memory (see the source for the
// cases of `view_address`): 0, or 1 with *out null when no view fits.
LayerStatus MapSurfaceView(LayerContext* ctx, SurfaceObject* surface, void** out, uint64_t view_address);

// ---- replication ----

// Fills the surface's replica with `count` copies of `bytes` bytes read at
// `source_offset` of the surface: 0, 1 for a block outside the surface or a
// size beyond 32 bits, 3 out of memory, a failed lock's status, or 4 when
// nothing could be copied (a lock without memory, a companion too small).
LayerStatus ReplicateSurfaceBlock(LayerContext* ctx, SurfaceObject* surface, ULONG count, ULONG bytes,
                                  ULONG source_offset);

// ---- the deferred-free list (process-wide, guarded) ----

LayerStatus QueueSurfaceDeferredFree(LayerContext* ctx, SurfaceObject* surface);
// Frees every queued surface of the current owner; others stay in order. 1.
LayerStatus FlushDeferredSurfaceFrees(LayerContext* ctx);
ULONG DeferredSurfaceFreeCount();

// ---- the ring of scratch command blocks (process-wide, guarded) ----

constexpr ULONG kScratchBlocks = 64;
constexpr ULONG kScratchMinBytes = 0x400000;
constexpr ULONG kScratchDefaultBytes = 0x1000000;
struct ScratchRing {
    ULONG dword_count;
    uint8_t* base;
    uint8_t* write_pointer;
    uint8_t* read_pointer;
    uint8_t* end;
    uint8_t memory_block[88];     // the system-memory allocation record
    SyncObject* sync_objects[kScratchBlocks];
    void* owners[kScratchBlocks];
    void* last_owner;
    LONG oldest;                  // -1: empty
    LONG current;                 // -1: none
    ULONG used_in_current;
};
// 1 when made (or there already), 0 when no block of at least 4 MB or a
// fence object could be made (nothing is left then).
ULONG CreateScratchStreams(LayerContext* ctx, ULONG bytes);
// Retires the finished blocks from the oldest on: 0, or kLayerTimeout when
// `wait` is set and the oldest block did not finish within the bound.
LayerStatus RetireScratchStreams(LayerContext* ctx, void** out_owner, bool wait = false);
LayerStatus BeginScratchStream(LayerContext* ctx, void* owner, ULONG dwords);
void FreeScratchStreams(LayerContext* ctx);
// A copy of the ring's indexes (for tests): oldest, current, used words.
struct ScratchRingState {
    bool exists;
    LONG oldest;
    LONG current;
    ULONG used_in_current;
    ULONG dword_count;
    void* owners[kScratchBlocks];
    SyncObject* sync_objects[kScratchBlocks];
};
ScratchRingState ScratchStreamsState();

// ---- the front end's release of a surface use ----

struct SurfaceFrontRelease {
    SurfaceObject* surface;
    SurfaceObject* second;
};
LayerStatus ReleaseSurfaceForFrontEnd(LayerContext* ctx, SurfaceFrontRelease* request);
ULONG SurfaceFrontReleaseCount();

// ---- application locks ----

// The lock record of LockSurfaceForApp.
struct SurfaceAppLock {
    SurfaceObject* surface;
    ULONG flags;        // kept as the surface's last lock flags; 0x2000: no engine synchronisation
    ULONG* out_flag;    // set to 1 when locked
    void** out_data;
    ULONG level;
    const LONG* origin;  // {x, y}, or null
};
constexpr ULONG kSurfAppLockNoSync = 0x2000;
// 0; the status of LockSurface; 1 for a system-memory surface without CPU
// memory or an origin outside the surface.
LayerStatus LockSurfaceForApp(LayerContext* ctx, SurfaceAppLock* lock);
// The staged-update record of UnlockSurfaceFromApp.
struct SurfaceStagedUpdate {
    const void* source;
    SurfaceObject* target;
    SurfaceObject* staging;
    ULONG offset;
    const ULONG* update_flags;  // 0x40 and 0x100 let the manager write back
    ULONG count;
};
constexpr ULONG kSurfUpdateWriteBack = 0x40 | 0x100;
// 0, 1 for an offset and count outside the target, or the status of a
// failed lock or unlock.
LayerStatus UnlockSurfaceFromApp(LayerContext* ctx, SurfaceStagedUpdate* update);
