// Thin wrappers over the kernel services the miniport calls. They fix the
// arguments the driver never varies (pool tag, cache types, access modes,
// priorities) and add a small policy where noted: page rounding, fallbacks
// and argument checks. No wrapper raises; each returns the kernel's status
// or the small codes 87 (invalid argument) and 8 (out of memory).
#pragma once
#include <cstddef>
#include <cstdint>
#include "nivra/user_mapping.h"
#include "platform/base/status.h"
#include "platform/ntos/ntos.h"

struct AdapterContext;

// Pool tag of the driver's blocks ('DKmg').
constexpr ULONG kDriverPoolTag = 0x676D4B44;

// ---------------------------------------------------------------------------
// Memory.

// Physically contiguous memory. A cache type of MmMaximumCacheType (6) or
// above allocates nothing and never reaches the kernel.
void* AllocateContiguous(AdapterContext* ctx, SIZE_T size, uint64_t lowest, uint64_t highest,
                         uint64_t boundary, ULONG cache_type);
// Null-tolerant; a cache type of 6 or above frees nothing.
void FreeContiguous(AdapterContext* ctx, void* p, SIZE_T size, ULONG cache_type);
uint64_t GetPhysicalAddress(const void* p);

void* AllocateTaggedPool(POOL_TYPE pool_type, SIZE_T size, ULONG tag = kDriverPoolTag);
void FreeTaggedPool(void* p);  // null-tolerant

// Whole pages: 0 stays 0, and a size that does not fit in 32 bits once
// rounded (above 0xFFFFF000) gives 0 as well; callers treat 0 as failure.
ULONG RoundUpToPage(ULONG size);

// The 64-bit system time from the kernel's shared user data page.
void QuerySystemTime(LARGE_INTEGER* time);

// ---------------------------------------------------------------------------
// Memory descriptor lists and mappings.

MDL* AllocateMdl(void* address, ULONG length);
void FreeMdl(MDL* mdl);
// Fills an MDL in place for (address, length): no next descriptor, size 48 +
// 8 per page spanned, no flags. The storage must hold that size.
void InitializeMdl(MDL* mdl, void* address, ULONG length);
// Locks the pages for modify access; the status of the probe (a user range
// that is not valid gives STATUS_ACCESS_VIOLATION).
NTSTATUS ProbeAndLockPages(MDL* mdl, KPROCESSOR_MODE access_mode);
void UnlockPages(MDL* mdl);
MDL* AllocatePagesForMdl(uint64_t lowest, uint64_t highest, uint64_t skip, SIZE_T total_bytes);
// Returns the pages and frees the descriptor itself (null-tolerant).
void FreePagesAndMdl(MDL* mdl);
void BuildMdlForNonPagedPool(MDL* mdl);
// No requested address, null on failure instead of stopping the system,
// high priority.
void* MapLockedPages(MDL* mdl, KPROCESSOR_MODE access_mode, MEMORY_CACHING_TYPE cache_type);
void UnmapLockedPages(void* address, MDL* mdl);
// Unmaps a user mapping that process `process_id` holds: directly when that
// is the current process, else attached to it. When the process cannot be
// found nothing is unmapped; the failure is printed, counted
// (UnmapLockedPagesInProcessFailures) and returned.
NTSTATUS UnmapLockedPagesInProcess(HANDLE process_id, void* address, MDL* mdl);
uint64_t UnmapLockedPagesInProcessFailures();

void* MapIoSpace(uint64_t physical, SIZE_T length, MEMORY_CACHING_TYPE cache_type);
// Write-combined, and non-cached when that fails.
void* MapIoSpaceWriteCombined(uint64_t physical, SIZE_T length);
void UnmapIoSpace(void* address, SIZE_T length);  // null-tolerant

// ---------------------------------------------------------------------------
// Mapping kernel memory into the calling process.

// Describes `buffer` by an MDL (stored in record->Mdl), locks it for write
// and maps it cached into the current process. Null on failure, with nothing
// left allocated and record->Mdl cleared.
void* MapBufferToUserSpace(void* buffer, ULONG size, nivra::UserMappingRecord* record);

// Maps a buffer for the caller of a user-mapping request: 0, 87 (no record,
// size 0 or too large, or a kernel buffer that is not one this code mapped
// before), 8 (no memory) or STATUS_INSUFFICIENT_RESOURCES (no user
// address). Without a kernel buffer, one of the rounded size is allocated
// below 4 GB. The driver keeps every mapping it makes (in the hardware
// state) so that the record, which the caller can change, is only trusted
// where it names a mapping that exists.
NTSTATUS MapBufferForUser(AdapterContext* ctx, nivra::UserMappingRecord* record);
// Undoes MapBufferForUser: 87 for no record, a first saved word of 0, or a
// record that names no live mapping; else 0. The buffer is freed with its
// last mapping.
NTSTATUS UnmapBufferForUser(AdapterContext* ctx, nivra::UserMappingRecord* record);

// Undoes every mapping above that is still live (adapter stop): each is
// unmapped in the process that holds it and its memory and references are
// released.
void ReleaseUserMappings(AdapterContext* ctx);

// Maps [*physical, *physical + size) of the frame-buffer aperture into the
// current process through "\Device\PhysicalMemory". A range that is empty or
// not inside the aperture gives STATUS_INVALID_PARAMETER before anything is
// opened. On success *section_object holds a reference the caller releases
// through UnmapShareMemory, *address the view, and *physical the page-aligned
// start of the view.
NTSTATUS MapShareMemory(AdapterContext* ctx, SIZE_T size, PHYSICAL_ADDRESS* physical,
                        PVOID* section_object, PVOID* address);
NTSTATUS UnmapShareMemory(AdapterContext* ctx, PVOID address, HANDLE process, PVOID section_object);
// Drops the record and the section reference of a view made by
// MapShareMemory whose process has ended (its view went with it). False
// when no such view is recorded.
bool ForgetShareMemory(AdapterContext* ctx, PVOID address, PVOID section_object);

// ---------------------------------------------------------------------------
// Registry, spin lock, power-state callback.

NTSTATUS WriteAbsoluteRegistryDword(PCWSTR key_path, PCWSTR value_name, const ULONG* value);

// The driver's spin lock, handed to the companion component. A non-zero
// first argument takes (or releases) nothing and prints the "wrong" message
// with the two words; so does a release while the lock is not held.
void VIPAcquireSpinLock(ULONG wrong, ULONG unused, ULONG word1, ULONG word2);
void VIPReleaseSpinLock(ULONG wrong, ULONG unused, ULONG word1, ULONG word2);

// The power-state context: on-battery is 1 when the last AC-status
// notification reported no AC power, changed is set by every AC-status
// notification. The display paths read and clear them.
struct PowerStateContext {
    uint8_t on_battery;
    uint8_t changed;
};
static_assert(sizeof(PowerStateContext) == 2);

// Registers PowerStateCallback on "\Callback\PowerState" with `context`.
NTSTATUS RegisterPowerStateCallback(PVOID* registration, PowerStateContext* context);
// Removes the registration (null-tolerant) and clears it; the context must
// not be freed before this.
void UnregisterPowerStateCallback(PVOID* registration);
void PowerStateCallback(PVOID context, PVOID argument1, PVOID argument2);

// ---------------------------------------------------------------------------
// File operations (paths are ANSI strings). A path with a ".." component is
// refused with STATUS_OBJECT_PATH_SYNTAX_BAD; one the sandbox refuses gives
// STATUS_ACCESS_DENIED.

using KernelFileCreateFn = NTSTATUS (*)(HANDLE* handle, const char* path, BOOLEAN overwrite,
                                        BOOLEAN directory);
using KernelFileCloseFn = NTSTATUS (*)(HANDLE handle);
using KernelFileOpenFn = NTSTATUS (*)(HANDLE* handle, const char* path);
using KernelFileReadFn = NTSTATUS (*)(HANDLE handle, void* buffer, ULONG length, ULONG* bytes);
using KernelFileWriteFn = NTSTATUS (*)(HANDLE handle, const void* buffer, ULONG length, ULONG* bytes);

// The table handed to a caller, five slots in this order.
struct KernelFileOps {
    KernelFileCreateFn create_for_append;
    KernelFileCloseFn close;
    KernelFileOpenFn open_for_reading;
    KernelFileReadFn read;
    KernelFileWriteFn write;
};
#if UINTPTR_MAX == UINT64_MAX
static_assert(sizeof(KernelFileOps) == 40, "five pointer slots");
#endif

NTSTATUS KernelFileCreateForAppend(HANDLE* handle, const char* path, BOOLEAN overwrite,
                                   BOOLEAN directory);
NTSTATUS KernelFileClose(HANDLE handle);
NTSTATUS KernelFileOpenForReading(HANDLE* handle, const char* path);
NTSTATUS KernelFileRead(HANDLE handle, void* buffer, ULONG length, ULONG* bytes);
NTSTATUS KernelFileWrite(HANDLE handle, const void* buffer, ULONG length, ULONG* bytes);
void FillKernelFileOps(KernelFileOps* table);
