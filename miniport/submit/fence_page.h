// The shared fence page seen from user mode: the 32-byte fence-page escape
// (nivra/escape_fence.h) maps the page into the calling process and hands
// out and takes back the page's user slots (words 2..1023).
//
// The driver keeps one mapping per process: a second map request from the
// same process gets the same address, and the mapping is undone when the
// process exits (process notify routine) or the adapter stops. Each slot
// remembers the process it was given to: only that process can release it,
// and the slots of a process that exits are taken back.
#pragma once
#include <cstdint>
#include "nivra/shared_fence_page.h"
#include "platform/base/status.h"
#include "platform/base/types.h"
#include "platform/ntos/ntos.h"

struct AdapterContext;

constexpr uint32_t kFencePageMaxAdapters = 8;

// One process's mapping of the page.
struct FencePageMapping {
    FencePageMapping* next;
    HANDLE process;
    MDL* mdl;
    void* user_address;
};

// Per adapter, from start to stop (HwState::fence_page).
struct FencePageState {
    KSPIN_LOCK lock;                            // slots and mappings
    HANDLE owner[nivra::kFenceSlotCount];       // the process holding slot i; null when free
    FencePageMapping* mappings;
};

// Adapter start: the slot table and the registration for process exits (the
// notify routine goes in with the first adapter). STATUS_INSUFFICIENT_RESOURCES
// when the state cannot be allocated or no more adapters can be registered;
// the notify routine's status when it cannot be installed.
NTSTATUS FencePageStart(AdapterContext* ctx);
// Adapter stop: undoes every mapping in its process, frees the state and
// unregisters the adapter (the notify routine goes with the last one). Safe
// on an adapter that never started.
void FencePageStop(AdapterContext* ctx);
// Driver-wide reset at driver entry: forgets every registered adapter. The
// notify routine must not be installed.
void FencePageReset();

// The 32-byte fence-page escape, on the kernel's copy of the block.
// STATUS_SUCCESS, or STATUS_INVALID_PARAMETER for every failure (wrong size
// or kind, unknown operation, a failed map, no free slot, a slot outside
// 2..1023 or not held by the calling process).
NTSTATUS HandleFencePageEscape(AdapterContext* ctx, void* data, ULONG size);

// The process notify routine: on exit, the process's mappings are released
// (its address space is gone already) and its slots become free.
void FencePageProcessNotify(HANDLE parent_id, HANDLE process_id, BOOLEAN create);

// For tests and diagnostics.
uint32_t FencePageMappingCount(AdapterContext* ctx);
uint32_t FencePageSlotsHeld(AdapterContext* ctx, HANDLE process);  // null: by every process
