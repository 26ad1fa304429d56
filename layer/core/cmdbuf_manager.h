// The command-buffer manager of a layer context. Every writer of command
// words reserves space, writes its words and commits them through this
// manager; flushes, allocation references and stream markers go through it
// too. The manager is a small record with a row of eleven operations chosen
// at creation: the WDDM row for a context of a WDDM host, otherwise the row
// of the chip generation.
#pragma once
#include <cstdint>
#include "layer/core/adapter_hal.h"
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

// The manager's operation row. Every slot takes the context first.
struct CmdBufRow {
    LayerStatus (*Init)(LayerContext* ctx, CmdBufManager* manager);                   // 0
    void (*Release)(LayerContext* ctx, CmdBufManager* manager);                       // 1
    LayerStatus (*GetSpace)(LayerContext* ctx, CmdSpaceRequest* request);             // 2
    LayerStatus (*Commit)(LayerContext* ctx, const CmdCommitRecord* commit);          // 3
    LayerStatus (*Call4)(LayerContext* ctx, ULONG_PTR a, ULONG_PTR b);                // 4
    LayerStatus (*Call5)(LayerContext* ctx, void* record);                            // 5
    LayerStatus (*Flush)(LayerContext* ctx);                                          // 6
    LayerStatus (*Call7)(LayerContext* ctx);                                          // 7
    LayerStatus (*Call8)(LayerContext* ctx);                                          // 8
    LayerStatus (*AddAllocation)(LayerContext* ctx, const CmdAllocRef* ref);          // 9
    LayerStatus (*FlushAndReset)(LayerContext* ctx);                                  // 10
};
constexpr ULONG kCmdBufRowSlots = 11;
static_assert(sizeof(CmdBufRow) == kCmdBufRowSlots * sizeof(void*));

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
    // The row the manager was created with, copied so that a flush hook set
    // on one context does not change the flush of the others.
    const CmdBufRow* base_row;
    CmdBufRow own_row;
};

// Creates the context's manager: 0, or 5 when it cannot be created (*out
// null, nothing left allocated).
LayerStatus CmdBufCreate(LayerContext* ctx, CmdBufManager** out);
// Releases the fence object and the row's state, frees the manager and
// clears *manager. Nothing to do when it is null. 0.
LayerStatus CmdBufDestroy(LayerContext* ctx, CmdBufManager** manager);
