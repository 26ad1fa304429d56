// The command-buffer operations of a WDDM host: the command buffer, the
// allocation list and the patch-location list belong to the runtime; the
// layer context holds the current ones with their sizes. The row counts what
// was written and referenced, appends the commit tail (one behind each run
// of commits that share it, kCmdSpaceSharedTail), switches engines
// through the 3D context when the engine class changes, deduplicates
// allocation handles, writes the patch-location entries the kernel-mode
// driver's Render and Patch read, and hands the filled part to the host's
// render callback.
#pragma once
#include <cstddef>
#include <cstdint>
#include "layer/cmdbuf/cmdbuf_manager.h"

// The manager's counters (16 bytes), all zero after creation and after
// every successful flush.
struct CmdBufWddmCounters {
    ULONG used;         // words written and committed
    ULONG patches;      // entries of the patch-location list
    ULONG allocations;  // entries of the allocation list
    ULONG spare;        // compared by get space; nothing advances it
};
static_assert(sizeof(CmdBufWddmCounters) == 16);

// An allocation-list entry of the runtime (8 bytes).
struct CmdAllocListEntry {
    ULONG handle;
    ULONG flags;  // bit 0 write operation, bit 1 do not retire the instance
};
static_assert(sizeof(CmdAllocListEntry) == 8);
constexpr ULONG kCmdAllocWrite = 0x1;
constexpr ULONG kCmdAllocNoRetire = 0x2;

// A patch-location entry of the runtime (24 bytes).
struct CmdPatchListEntry {
    ULONG allocation_index;   // +0
    ULONG slot_id;            // +4 low 24 bits; reserved bits 0
    ULONG driver_id;          // +8 patch offset << 8 | the patch form (low byte of the slot word)
    ULONG allocation_offset;  // +12
    ULONG patch_offset;       // +16 bytes from the command buffer start
    ULONG split_offset;       // +20 bytes from the command buffer start
};
static_assert(sizeof(CmdPatchListEntry) == 24);
static_assert(offsetof(CmdPatchListEntry, driver_id) == 8);
static_assert(offsetof(CmdPatchListEntry, patch_offset) == 16);
static_assert(offsetof(CmdPatchListEntry, split_offset) == 20);

// Words kept free behind every reservation for the commit tail (at most 19).
constexpr ULONG kCmdWddmMarginWords = 64;
// Get space flushes when the spare counter is above this.
constexpr ULONG kCmdWddmSpareLimit = 768;
// Words of the commit tail behind a commit that ends on a 16-byte boundary.
constexpr ULONG kCmdWddmTailWords = 16;

extern const CmdBufRow kCmdBufWddmRow;
// The row's operations, also reachable through the manager's auxiliary table.
LayerStatus CmdBufWddmInit(LayerContext* ctx, CmdBufManager* manager);
void CmdBufWddmDestroy(LayerContext* ctx, CmdBufManager* manager);
LayerStatus CmdBufWddmGetSpace(LayerContext* ctx, CmdSpaceRequest* request);
LayerStatus CmdBufWddmCommit(LayerContext* ctx, const CmdCommitRecord* commit);
LayerStatus CmdBufWddmFlush(LayerContext* ctx);
LayerStatus CmdBufWddmFlushAndReset(LayerContext* ctx);
LayerStatus CmdBufWddmAddAllocation(LayerContext* ctx, const CmdAllocRef* ref);
// Finds or appends `handle` in the allocation list without a patch entry:
// its index, or kCmdNoAllocationIndex when the list has no room.
constexpr ULONG kCmdNoAllocationIndex = 0xFFFFFFFF;
ULONG CmdBufWddmFindAllocation(LayerContext* ctx, ULONG handle);

// Writes the commit tail at word `position` of `buffer` and returns the
// number of words written (at most 19).
ULONG CmdBufWriteCommitTail(ULONG* buffer, ULONG position);
