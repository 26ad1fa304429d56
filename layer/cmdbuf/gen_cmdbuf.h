// The per-generation rows of the command-buffer manager, for hosts that are
// not WDDM hosts: they write into a buffer of their own described by the
// manager's stream state instead of the runtime's command buffer. Rows exist
// for generations 3 to 6; the rows of generations 0 to 2 are empty.
// Generations 3 and 4 take the generation-5 behaviour.
#pragma once
#include <cstddef>
#include <cstdint>
#include "layer/cmdbuf/cmdbuf_manager.h"

// One entry of the pending fence ring.
struct CmdFenceEntry {
    ULONG fence;    // fence value to wait for
    ULONG publish;  // value published when it has passed
    ULONG type;     // 1: second engine
};
constexpr ULONG kCmdFenceRingEntries = 3;

constexpr ULONG kCmdStreamStateBytes = 17704;
constexpr ULONG kCmdStreamAuxBytes = 40;
// Deferred words and the staging area share the space behind the markers.
constexpr ULONG kCmdDeferredWords = 2048;
constexpr ULONG kCmdStagingWords = 2048;

// Where a reservation of the per-generation rows went.
constexpr ULONG kCmdTargetNone = 0;     // no space
constexpr ULONG kCmdTargetCursor = 1;   // the write cursor of the buffer
constexpr ULONG kCmdTargetAside = 2;    // the staging or discard area, or the hardware base

// Stream modes of generation 5.
constexpr ULONG kCmdModeStaging = 0;   // the words go to the staging area
constexpr ULONG kCmdModeHardware = 1;  // the whole hardware buffer
constexpr ULONG kCmdModeModel = 2;     // the software model of the chip runs the words

struct CmdStreamState {
    ULONG capacity;         // words
    ULONG capacity_k;       // capacity / 1024
    ULONG usable;           // usable words
    ULONG in_kind4;         // 1: the buffer lies in memory kind 4
    ULONG* start;           // marker 1
    ULONG* start2;          // marker 4
    ULONG* end;             // marker 2
    ULONG* cursor;          // marker 3
    ULONG* marker5;         // marker 5
    ULONG engine_state;     // engine state of the last reservation
    ULONG hold;             // nonzero: an engine-state change does not flush
    ULONG mode;             // 1 or 2
    ULONG fence_start;
    ULONG fence_count;
    CmdFenceEntry fences[kCmdFenceRingEntries];
    ULONG deferred_count;
    void* hw_pointer;       // the hardware buffer's base from the hardware information
    ULONG discard_words;    // words behind `end` that take writes to be dropped
    ULONG last_target;      // where the last reservation went (kCmdTarget*)
    struct CmdStreamAux* aux;  // generation 5: the 40-byte block
    // The area behind the markers: the deferred words, then the staging area.
    ULONG deferred[kCmdDeferredWords];
    ULONG staging[kCmdStagingWords];
};
static_assert(sizeof(CmdStreamState) <= kCmdStreamStateBytes);

// The 40-byte block of generation 5: the hardware buffer base and three
// words 0x4000.
struct CmdStreamAux {
    uint64_t hw_base;
    ULONG words[3];
    ULONG reserved[5];
};
static_assert(sizeof(CmdStreamAux) == kCmdStreamAuxBytes);

// The software model of the chip, registered by a host that has one: runs
// `count` words. Without one the words are dropped.
using CmdSoftwareModelFn = void (*)(LayerContext* ctx, const ULONG* words, ULONG count);
void CmdGenSetSoftwareModel(CmdSoftwareModelFn model);

// The row of a chip generation (0 to 6), or null.
const CmdBufRow* CmdGenRow(ULONG generation);
