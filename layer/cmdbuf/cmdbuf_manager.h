// The command-buffer manager of a layer context. Every writer of command
// words reserves space, writes its words and commits them through this
// manager; flushes, allocation references and stream markers go through it
// too. The manager is a small record with a row of eleven operations chosen
// at creation: the WDDM row for a context of a WDDM host, otherwise the row
// of the chip generation.
#pragma once
#include <cstddef>
#include <cstdint>
#include "layer/hal/adapter_hal.h"
#include "layer/core/layer_status.h"
#include "platform/base/types.h"

struct LayerContext;
struct CmdBufManager;
struct CmdStreamState;
struct CmdBufWddmCounters;
struct SurfaceObject;
struct SyncObject;

// Reservation request, filled by the writer: size in words, engine class,
// the writer's write-pointer variable (set by the operation, left null when
// there is no space) and the available count written back.
using CmdSpaceRequest = HalCmdSpaceRequest;

// Engine classes of reservations.
constexpr ULONG kCmdClassFence = 1;     // fence packets
constexpr ULONG kCmdClassPacket = 3;    // register-write packets
constexpr ULONG kCmdClassSwitchFirst = 6;  // classes 6..10 share one engine
constexpr ULONG kCmdClassSwitchLast = 10;

// Request flag: the reserved words open with a block header and are 3D
// engine state or draws, which need no commit tail of their own. Their
// commit ends on a 16-byte boundary with filler, and one tail follows a run
// of such commits: at the next reservation without the flag, or at the
// submission. Every other commit is framed by tails as before, so a commit
// that opens without a header never lands in a run's open stream.
constexpr ULONG kCmdSpaceSharedTail = 1;

// Commit record: the number of words written since the reservation.
struct CmdCommitRecord {
    ULONG words;
};

// Allocation reference, filled by the writer.
struct CmdAllocRef {
    ULONG direct;             // 1: `handle` is the allocation handle
    ULONG handle;             // allocation handle (direct)
    SurfaceObject* surface;   // else: the surface whose allocation is used (may be null)
    ULONG offset;             // offset within the allocation
    ULONG slot;               // low 24 bits: slot id; low 8 bits: patch form
    const ULONG* split;       // split location in the command buffer
    const ULONG* patch;       // patch location in the command buffer
};

// The manager's operation row. Every slot takes the context first; a row
// fills the slots it does not provide with the no-op of the slot's
// signature (`CmdBufNoOp` for the single-argument slots), so no slot is null.
struct CmdBufRow {
    LayerStatus (*Init)(LayerContext* ctx, CmdBufManager* manager);
    void (*Release)(LayerContext* ctx, CmdBufManager* manager);
    LayerStatus (*GetSpace)(LayerContext* ctx, CmdSpaceRequest* request);
    LayerStatus (*Commit)(LayerContext* ctx, const CmdCommitRecord* commit);
    // Space for the deferred words: stores the write pointer in *write_ptr,
    // or leaves it null when there is no space.
    LayerStatus (*ReserveDeferred)(LayerContext* ctx, ULONG words, ULONG** write_ptr);
    // Commits the words written into the space of ReserveDeferred.
    LayerStatus (*CommitDeferred)(LayerContext* ctx, const CmdCommitRecord* commit);
    LayerStatus (*Flush)(LayerContext* ctx);
    // No operation of this system calls it; every row holds the no-op.
    LayerStatus (*Spare)(LayerContext* ctx);
    // Submits what is pending where the row can (the WDDM row flushes) and
    // answers 1 when words are still pending, else 0.
    LayerStatus (*SubmitPending)(LayerContext* ctx);
    LayerStatus (*AddAllocation)(LayerContext* ctx, const CmdAllocRef* ref);
    LayerStatus (*FlushAndReset)(LayerContext* ctx);
};
constexpr ULONG kCmdBufRowSlots = 11;
static_assert(sizeof(CmdBufRow) == kCmdBufRowSlots * sizeof(void*));

// Slot positions of the row.
enum CmdBufSlot : ULONG {
    kCmdBufSlotInit = 0,
    kCmdBufSlotRelease = 1,
    kCmdBufSlotGetSpace = 2,
    kCmdBufSlotCommit = 3,
    kCmdBufSlotReserveDeferred = 4,
    kCmdBufSlotCommitDeferred = 5,
    kCmdBufSlotFlush = 6,
    kCmdBufSlotSpare = 7,
    kCmdBufSlotSubmitPending = 8,
    kCmdBufSlotAddAllocation = 9,
    kCmdBufSlotFlushAndReset = 10,
};
#define NIVRA_CMDBUF_SLOT(member, slot) \
    static_assert(offsetof(CmdBufRow, member) == (slot) * sizeof(void*), #member)
NIVRA_CMDBUF_SLOT(Init, kCmdBufSlotInit);
NIVRA_CMDBUF_SLOT(Release, kCmdBufSlotRelease);
NIVRA_CMDBUF_SLOT(GetSpace, kCmdBufSlotGetSpace);
NIVRA_CMDBUF_SLOT(Commit, kCmdBufSlotCommit);
NIVRA_CMDBUF_SLOT(ReserveDeferred, kCmdBufSlotReserveDeferred);
NIVRA_CMDBUF_SLOT(CommitDeferred, kCmdBufSlotCommitDeferred);
NIVRA_CMDBUF_SLOT(Flush, kCmdBufSlotFlush);
NIVRA_CMDBUF_SLOT(Spare, kCmdBufSlotSpare);
NIVRA_CMDBUF_SLOT(SubmitPending, kCmdBufSlotSubmitPending);
NIVRA_CMDBUF_SLOT(AddAllocation, kCmdBufSlotAddAllocation);
NIVRA_CMDBUF_SLOT(FlushAndReset, kCmdBufSlotFlushAndReset);
#undef NIVRA_CMDBUF_SLOT

// Manager status after a reservation that got no space.
constexpr ULONG kCmdBufStatusNoSpace = 4;

struct CmdBufManager {
    const CmdBufRow* row;          // &own_row: this manager's copy of its row
    const void* row_aux;           // WDDM row: its static operation table
    ULONG status;
    ULONG engine_class;            // class of the last reservation (WDDM row)
    CmdStreamState* stream;        // per-generation stream state (null for WDDM)
    uint64_t zero_qword;
    CmdBufWddmCounters* wddm;      // WDDM counters record
    ULONG last_size;               // words of the last successful reservation
    SyncObject* fence;             // the manager's fence object
    // 1 between a successful reservation and its commit.
    ULONG open;
    // 1 when an allocation reference of the open reservation was refused:
    // its commit is dropped, so that no packet reaches the chip with an
    // unpatched address.
    ULONG refused;
    // WDDM list counts when the open reservation was made.
    ULONG open_patches;
    ULONG open_allocations;
    // The row the manager was created with, copied so that a flush hook set
    // on one context does not change the flush of the others.
    const CmdBufRow* base_row;
    CmdBufRow own_row;
};

// Creates the context's manager: 0, kLayerNoSpace when it cannot be
// allocated, kLayerBadRequest without a context or out pointer (*out null,
// nothing left allocated).
LayerStatus CmdBufCreate(LayerContext* ctx, CmdBufManager** out);
// Releases the fence object and the row's state, frees the manager and
// clears *manager. Nothing to do when it is null. 0.
LayerStatus CmdBufDestroy(LayerContext* ctx, CmdBufManager** manager);

// The row a new manager takes: the WDDM row for host mode 1, else the row
// of the chip generation (generation 0 with chip kind 2 counts as 2); the
// rows of generations 0 to 2 are empty. Null for other generations.
const CmdBufRow* CmdBufSelectRow(ULONG host_mode, ULONG generation, ULONG kind);

// The manager as the adapter rows' command stream (reserve, commit, flush).
// Creating a manager installs it when no stream is installed yet.
const HalCmdStreamOps* CmdBufHalStream();

// ---- writing ----

// Reserves space: 0, or kLayerNoSpace when the row gave no write pointer
// (the manager's status then reads 4 and *request->write_ptr stays null);
// kLayerBadRequest without a request, write-pointer variable or manager.
LayerStatus AcquireCmdSpace(LayerContext* ctx, CmdSpaceRequest* request);
// Commits the words written since the reservation (0 words: nothing is
// committed) and clears the adapter's pending-command word. 0, or the
// row's failure when the commit was refused.
LayerStatus CommitCmdSpace(LayerContext* ctx, const CmdCommitRecord* commit);
// Submits what was committed: 0, or the row's failure (the commands are
// kept for another flush; the callback's code is in the context's error word).
LayerStatus FlushCmdBuffer(LayerContext* ctx);
// Whether words committed and not yet submitted may use the surface: its
// allocation is in the buffer's allocation list, or the answer cannot be
// told (no allocation lists, a surface without an allocation, a buffer that
// is not empty). False when nothing is pending.
bool CmdBufMayReference(LayerContext* ctx, const SurfaceObject* surface);
// Whether words committed and not yet submitted may use host memory of the
// layer they do not hold, a shader's program say. False when nothing is
// pending, and for the runtime's buffers: their writers copy programs and
// constants into the words, and other memory is reached only through the
// allocation list. True for a row that cannot tell (its own streams and
// deferred words).
bool CmdBufMayReferenceHostMemory(LayerContext* ctx);
// Adds an allocation reference for a patch location of the command buffer.
// A surface that is still locked by the application is unlocked first.
// 0, or nonzero when the reference was refused.
LayerStatus CmdBufReferenceAllocation(LayerContext* ctx, const CmdAllocRef* ref);
// Submits the batch once when `stamp` is the adapter's current batch. 0.
LayerStatus CmdBufFlushOnCount(LayerContext* ctx, ULONG stamp);
// Space for deferred words through the row (see CmdBufRow::ReserveDeferred).
LayerStatus CmdBufReserveDeferred(LayerContext* ctx, ULONG words, ULONG** write_ptr);
// Commits deferred words through the row, then clears the adapter's
// pending-command word.
LayerStatus CmdBufCommitDeferred(LayerContext* ctx, const CmdCommitRecord* commit);
// The row's SubmitPending: 1 when words are still pending, else 0.
LayerStatus CmdBufSubmitPending(LayerContext* ctx);
LayerStatus CmdBufFlushAndReset(LayerContext* ctx);
// Replaces the flush of this context's manager. 0 (1 without a manager).
using CmdBufFlushFn = LayerStatus (*)(LayerContext* ctx);
LayerStatus CmdBufSetFlushHook(LayerContext* ctx, CmdBufFlushFn routine);

// ---- stream markers of the per-generation rows ----

enum CmdMarkerKind : ULONG {
    kCmdMarkerStart = 1,
    kCmdMarkerEnd = 2,
    kCmdMarkerCursor = 3,
    kCmdMarkerFour = 4,
    kCmdMarkerFive = 5,
    kCmdMarkerCapacity = 6,  // read only
    kCmdMarkerStream = 7,    // the stream-state pointer itself
};
LayerStatus CmdBufSetMarker(LayerContext* ctx, ULONG kind, void* pointer);
ULONG_PTR CmdBufGetMarker(LayerContext* ctx, ULONG kind);
// {address of the area behind the markers, the hardware pointer word}.
struct CmdStreamInfo {
    void* area;
    void* hw_pointer;
};
LayerStatus CmdBufGetStreamInfo(LayerContext* ctx, CmdStreamInfo* out);

// ---- legacy fences of the per-generation rows ----

// The adapter's legacy fence words, kept in the adapter state area of the
// adapter record.
struct CmdBufAdapterFences {
    ULONG publish;            // last fence value published
    ULONG completed[2];       // completed fence of the first and second engine
    ULONG pending;            // fence value last submitted
    ULONG address[2];         // the two fence address words
    ULONG batch;              // current batch number
    ULONG batch_published;    // batch number as published to the engine
    ULONG batch_flushed;      // 1 once the current batch was flushed
    ULONG reserved[3];
    ULONG* fence_surface_flags;  // flags word of the adapter's fence surface, or null
};
static_assert(sizeof(CmdBufAdapterFences) <= 124);
CmdBufAdapterFences* CmdBufFences(LayerContext* ctx);

constexpr ULONG kCmdFenceSurfaceBusy = 0x200000;
// Polls before a legacy fence or batch wait gives up.
constexpr ULONG kCmdFenceWaitLimit = 1u << 20;

// True when fence value `fence` is passed by completed value `completed`.
bool CmdFenceValuePassed(ULONG fence, ULONG completed);
// Retires the passed entries of the pending fence ring (with `wait`, waits
// for the ones it must): 1 or 0 (see the definition), kLayerTimeout (6)
// when a wait ran out.
ULONG CmdBufRetireFences(LayerContext* ctx, ULONG wait);
ULONG CmdBufFencePassed(LayerContext* ctx);
LayerStatus CmdBufFlushDeferred(LayerContext* ctx, ULONG_PTR a, ULONG_PTR b);
ULONG CmdBufDeferredCount(LayerContext* ctx);
ULONG* CmdBufDeferredCursor(LayerContext* ctx);
// Adds `count` words to the deferred count: 0, or 1 when they do not fit.
LayerStatus CmdBufAddDeferred(LayerContext* ctx, ULONG count);
LayerStatus CmdBufFlushIfBatchDone(LayerContext* ctx);
// 0, or kLayerTimeout when the batch did not complete in time.
LayerStatus CmdBufWaitBatch(LayerContext* ctx);
// The new batch number (the old one when a wait ran out).
ULONG CmdBufNewBatch(LayerContext* ctx);
// The empty routine of the single-argument slots.
LayerStatus CmdBufNoOp(LayerContext* ctx);
