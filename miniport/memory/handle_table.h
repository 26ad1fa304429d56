// The per-adapter table of ids that the private control interface hands to
// user mode in place of kernel addresses. Where a request allocates
// something for its caller (a mapping, a buffer, contiguous memory, aperture
// pages, locked pages, a section) the driver keeps what it needs to undo it
// in an entry of this table and gives the caller the entry's id; the twin
// request names the id back. An entry belongs to the process that created
// it: no other process can find or release it, and it is released when that
// process exits (process notify routine) or when the adapter stops.
//
// Privileged callers may take any free entry. An ordinary process holds at
// most kHandleQuotaEntries entries pinning at most kHandleQuotaBytes of
// kernel memory, and never one of the last kHandleReserve free entries, so
// that no ordinary process can starve the others or the privileged
// requests.
#pragma once
#include <cstdint>
#include "platform/base/types.h"
#include "platform/ntos/ntos.h"

struct AdapterContext;
struct HwState;

enum HandleKind : uint32_t {
    kHandleFree = 0,
    kHandleUserBuffer = 1,   // 0x2325E0: a kernel buffer mapped into the caller
    kHandleContiguous = 2,   // 0x232620: contiguous memory
    kHandleAperture = 3,     // 0x2325C0: aperture pages
    kHandleLockedPages = 4,  // 0x232654: user pages locked into the aperture
    kHandleSection = 5,      // 0x2326DC: a section and its view in the caller
    kHandlePublicRange = 6,  // 0x230460: the register window mapped into the caller
    kHandleSharedView = 7,   // 0x230474 / 0x232660: a view of video memory
};

struct HandleEntry;

// Undoes what an entry holds. `process_ended` is true when the process that
// owns the entry has exited: its user mappings and views are gone already
// and only kernel-side resources remain to be released.
using HandleReleaseFn = void (*)(AdapterContext* ctx, HandleEntry* entry, bool process_ended);

struct HandleEntry {
    uint32_t id;               // 0 for a free entry
    uint32_t kind;             // HandleKind
    HANDLE process;            // the process the entry belongs to
    AdapterContext* view;      // the view the request came through
    HandleReleaseFn release;
    uint64_t pinned;           // bytes of kernel memory the entry keeps pinned for its process
    uint64_t word[10];         // what the request keeps to undo itself
};

constexpr uint32_t kHandleTableEntries = 256;
constexpr uint32_t kHandleReserve = 64;                   // entries only privileged callers reach
constexpr uint32_t kHandleQuotaEntries = 16;              // per ordinary process
constexpr uint64_t kHandleQuotaBytes = 16ull << 20;       // pinned memory per ordinary process

struct HandleTable {
    KSPIN_LOCK lock;
    uint32_t serial;           // upper bits of the next id (never 0)
    uint32_t live;
    HandleEntry entry[kHandleTableEntries];
};

// Driver-wide set-up (DriverEntry): forgets every registered adapter.
void HandleTablesReset();

// Adapter start: allocates the table and registers the adapter for the
// process notify routine (installed with the first adapter). Failure is not
// fatal: without a table the requests that need ids answer "not enough
// memory".
void HandleTableStart(AdapterContext* ctx);
// Adapter stop: releases every entry (undoing the mappings in their
// processes), frees the table and unregisters the adapter; the last adapter
// removes the notify routine. Safe on an adapter that never started.
void HandleTableStop(AdapterContext* ctx);

// Stores `entry` (its id, process and view are filled here: the calling
// process, `ctx`) and returns the new id, or 0 when there is no table, no
// free entry, or (for an ordinary caller) the entry would pass the calling
// process's quota or take the privileged reserve.
uint32_t HandleInsert(AdapterContext* ctx, const HandleEntry& entry, bool privileged);
// Whether HandleInsert would accept an entry pinning `pinned` bytes for the
// calling process now (requests test it before they allocate anything).
bool HandleRoom(AdapterContext* ctx, uint64_t pinned, bool privileged);
// Copies out the entry `id` of `kind` that belongs to the calling process;
// false when there is none.
bool HandleFind(AdapterContext* ctx, uint32_t id, uint32_t kind, HandleEntry* out);
// Like HandleFind, and removes the entry: the caller releases what it holds.
bool HandleTake(AdapterContext* ctx, uint32_t id, uint32_t kind, HandleEntry* out);
// Takes the calling process's entry of `kind` whose word `word` equals
// `value` (for requests whose twin names a user address, not an id).
bool HandleTakeByWord(AdapterContext* ctx, uint32_t kind, uint32_t word, uint64_t value, HandleEntry* out);
// Replaces the words of a live entry (same id, kind and process).
bool HandleUpdate(AdapterContext* ctx, const HandleEntry& entry);

// Entries held, by every process (process 0) or by one.
uint32_t HandleCount(const AdapterContext* ctx, HANDLE process = nullptr);

// The process notify routine: on exit releases the process's entries in
// every registered adapter.
void HandleProcessNotify(HANDLE parent_id, HANDLE process_id, BOOLEAN create);
