// Kernel services of the simulated machine, under the names the miniport
// calls: pool, contiguous memory, memory descriptor lists and mappings,
// I/O-space mappings, the physical-memory section, processes, callback
// objects, notify routines, spin locks and the interrupt level, timers and
// DPCs on a simulated clock, the absolute registry writer, sandboxed files
// and counted strings.
//
// The machine has one address space: a kernel virtual address is the host
// address, and a user-mode mapping of locked pages is the same host range
// made valid for the user process in the user guard (platform/base/
// userguard.h) and recorded in that process. Misuse that would stop a real
// system (bad unmaps, interrupt-level violations, freeing memory that holds
// an armed timer) is recorded through plat::DebuggerStop and counted, and
// the call returns.
//
// Every injectable service runs a fault point named "ntos.<Service>"
// (plat::FaultArm in platform/base/fault.h); an armed point makes the call
// fail with the armed status where the service returns a status, or with
// null / FALSE where it returns a pointer or a flag.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include "platform/base/registry.h"
#include "platform/base/status.h"
#include "platform/base/types.h"

// ---------------------------------------------------------------------------
// Basic kernel types.

using CSHORT = int16_t;
using CCHAR = int8_t;
using KIRQL = UCHAR;
using KPRIORITY = LONG;
using ACCESS_MASK = ULONG;
using KSPIN_LOCK = ULONG_PTR;
using PFN_NUMBER = ULONG_PTR;
using PCWSTR = const WCHAR*;
using PWSTR = WCHAR*;
using PCSTR = const char*;

constexpr KIRQL PASSIVE_LEVEL = 0;
constexpr KIRQL APC_LEVEL = 1;
constexpr KIRQL DISPATCH_LEVEL = 2;
constexpr KIRQL HIGH_LEVEL = 15;

enum KPROCESSOR_MODE : CCHAR { KernelMode = 0, UserMode = 1 };

enum POOL_TYPE : ULONG {
    NonPagedPool = 0,
    PagedPool = 1,
    NonPagedPoolCacheAligned = 4,
    NonPagedPoolNx = 512,
};

enum MEMORY_CACHING_TYPE : ULONG {
    MmNonCached = 0,
    MmCached = 1,
    MmWriteCombined = 2,
    MmHardwareCoherentCached = 3,
    MmNonCachedUnordered = 4,
    MmUSWCCached = 5,
    MmMaximumCacheType = 6,
};

enum LOCK_OPERATION : ULONG { IoReadAccess = 0, IoWriteAccess = 1, IoModifyAccess = 2 };

enum MM_PAGE_PRIORITY : ULONG {
    LowPagePriority = 0,
    NormalPagePriority = 16,
    HighPagePriority = 32,
};

constexpr ULONG PAGE_SIZE = 4096;
constexpr ULONG PAGE_SHIFT = 12;

// Access rights.
constexpr ACCESS_MASK DELETE = 0x00010000;
constexpr ACCESS_MASK SYNCHRONIZE = 0x00100000;
constexpr ACCESS_MASK STANDARD_RIGHTS_REQUIRED = 0x000F0000;
constexpr ACCESS_MASK GENERIC_READ = 0x80000000;
constexpr ACCESS_MASK GENERIC_WRITE = 0x40000000;
constexpr ACCESS_MASK GENERIC_ALL = 0x10000000;
constexpr ACCESS_MASK FILE_READ_DATA = 0x0001;
constexpr ACCESS_MASK FILE_WRITE_DATA = 0x0002;
constexpr ACCESS_MASK FILE_APPEND_DATA = 0x0004;
constexpr ACCESS_MASK SECTION_QUERY = 0x0001;
constexpr ACCESS_MASK SECTION_MAP_WRITE = 0x0002;
constexpr ACCESS_MASK SECTION_MAP_READ = 0x0004;
constexpr ACCESS_MASK SECTION_MAP_EXECUTE = 0x0008;
constexpr ACCESS_MASK SECTION_EXTEND_SIZE = 0x0010;
constexpr ACCESS_MASK SECTION_ALL_ACCESS = STANDARD_RIGHTS_REQUIRED | SECTION_QUERY |
                                           SECTION_MAP_WRITE | SECTION_MAP_READ |
                                           SECTION_MAP_EXECUTE | SECTION_EXTEND_SIZE;

// Page protections of a view.
constexpr ULONG PAGE_NOACCESS = 0x01;
constexpr ULONG PAGE_READONLY = 0x02;
constexpr ULONG PAGE_READWRITE = 0x04;
constexpr ULONG PAGE_EXECUTE = 0x10;
constexpr ULONG PAGE_EXECUTE_READ = 0x20;
constexpr ULONG PAGE_EXECUTE_READWRITE = 0x40;
constexpr ULONG PAGE_NOCACHE = 0x200;
constexpr ULONG PAGE_WRITECOMBINE = 0x400;

// Registry value types as RtlWriteRegistryValue takes them.
using plat::REG_SZ;
using plat::REG_BINARY;
using plat::REG_DWORD;

// RtlWriteRegistryValue's RelativeTo: only absolute paths are served.
constexpr ULONG RTL_REGISTRY_ABSOLUTE = 0;
constexpr ULONG RTL_REGISTRY_OPTIONAL = 0x80000000;

// The handle of the calling process as ZwMapViewOfSection takes it.
inline HANDLE NtCurrentProcess() { return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)); }

// ---------------------------------------------------------------------------
// Counted strings.

struct ANSI_STRING {
    USHORT Length;         // bytes, without terminator
    USHORT MaximumLength;  // bytes
    char* Buffer;
};

void RtlInitUnicodeString(UNICODE_STRING* destination, PCWSTR source);
void RtlInitAnsiString(ANSI_STRING* destination, PCSTR source);
// Converts each byte to one wide character (bytes 0x80-0xFF keep their
// value). With `allocate` the buffer comes from pool (tag 'Ustr', fault
// point "ntos.RtlAnsiStringToUnicodeString") and is released with
// RtlFreeUnicodeString; without it the destination's buffer must hold the
// result (STATUS_BUFFER_OVERFLOW otherwise).
NTSTATUS RtlAnsiStringToUnicodeString(UNICODE_STRING* destination, const ANSI_STRING* source,
                                      BOOLEAN allocate);
void RtlFreeUnicodeString(UNICODE_STRING* s);

// Debugger output (plat::LogPrintf, kernel source).
ULONG DbgPrint(PCSTR format, ...) __attribute__((format(printf, 1, 2)));

// ---------------------------------------------------------------------------
// Object attributes and handles.

constexpr ULONG OBJ_INHERIT = 0x00000002;
constexpr ULONG OBJ_CASE_INSENSITIVE = 0x00000040;
constexpr ULONG OBJ_OPENIF = 0x00000080;
constexpr ULONG OBJ_KERNEL_HANDLE = 0x00000200;

struct OBJECT_ATTRIBUTES {
    ULONG Length;
    HANDLE RootDirectory;
    UNICODE_STRING* ObjectName;
    ULONG Attributes;
    PVOID SecurityDescriptor;
    PVOID SecurityQualityOfService;
};

inline void InitializeObjectAttributes(OBJECT_ATTRIBUTES* attributes, UNICODE_STRING* name,
                                       ULONG flags, HANDLE root, PVOID security) {
    attributes->Length = sizeof(OBJECT_ATTRIBUTES);
    attributes->RootDirectory = root;
    attributes->ObjectName = name;
    attributes->Attributes = flags;
    attributes->SecurityDescriptor = security;
    attributes->SecurityQualityOfService = nullptr;
}

struct NtosObjectType;
using POBJECT_TYPE = const NtosObjectType*;
// Object types accepted by ObReferenceObjectByHandle (null accepts any).
extern POBJECT_TYPE const MmSectionObjectType;
extern POBJECT_TYPE const PsProcessType;

struct OBJECT_HANDLE_INFORMATION {
    ULONG HandleAttributes;
    ACCESS_MASK GrantedAccess;
};

// Closes a section, file, key or process handle: STATUS_INVALID_HANDLE when the
// handle is not open.
NTSTATUS ZwClose(HANDLE handle);
NTSTATUS ObReferenceObjectByHandle(HANDLE handle, ACCESS_MASK desired, POBJECT_TYPE type,
                                   KPROCESSOR_MODE mode, PVOID* object,
                                   OBJECT_HANDLE_INFORMATION* info);
// Releases a reference taken by ObReferenceObjectByHandle, ExCreateCallback
// or PsLookupProcessByProcessId. An object without references is recorded
// as misuse.
void ObDereferenceObject(PVOID object);

// ---------------------------------------------------------------------------
// Pool and contiguous memory.

// Pool blocks are tracked under their tag with kind "pool" and registered as
// simulated RAM, so MmGetPhysicalAddress and MDLs describe them.
PVOID ExAllocatePoolWithTag(POOL_TYPE type, SIZE_T bytes, ULONG tag);
// `tag` 0 frees a block of any tag; another tag must match the block's.
void ExFreePoolWithTag(PVOID p, ULONG tag);

// Physically contiguous RAM in [lowest, highest] not crossing a multiple of
// `boundary` (0: none); null for a cache type outside the range or when the
// constraints cannot be met. Counted as kind "contiguous".
PVOID MmAllocateContiguousMemorySpecifyCache(SIZE_T bytes, PHYSICAL_ADDRESS lowest,
                                             PHYSICAL_ADDRESS highest, PHYSICAL_ADDRESS boundary,
                                             MEMORY_CACHING_TYPE cache);
void MmFreeContiguousMemorySpecifyCache(PVOID p, SIZE_T bytes, MEMORY_CACHING_TYPE cache);

// 0 when the address is not simulated RAM.
PHYSICAL_ADDRESS MmGetPhysicalAddress(PVOID p);
// The kernel address of simulated RAM at `physical`; null when it is not
// simulated RAM.
PVOID MmGetVirtualForPhysical(PHYSICAL_ADDRESS physical);

// ---------------------------------------------------------------------------
// Memory descriptor lists.

constexpr CSHORT MDL_MAPPED_TO_SYSTEM_VA = 0x0001;
constexpr CSHORT MDL_PAGES_LOCKED = 0x0002;
constexpr CSHORT MDL_SOURCE_IS_NONPAGED_POOL = 0x0004;
constexpr CSHORT MDL_ALLOCATED_FIXED_SIZE = 0x0008;
constexpr CSHORT MDL_PARTIAL = 0x0010;
constexpr CSHORT MDL_PAGES_FROM_ALLOCATOR = 0x0040;  // MmAllocatePagesForMdl's pages
constexpr CSHORT MDL_IO_SPACE = 0x0800;

struct NtosProcess;
using PEPROCESS = NtosProcess*;

// The descriptor header; the page frame numbers follow it.
struct MDL {
    MDL* Next;
    CSHORT Size;  // header plus frame array, in bytes
    CSHORT MdlFlags;
    PEPROCESS Process;
    PVOID MappedSystemVa;
    PVOID StartVa;  // page-aligned start of the described range
    ULONG ByteCount;
    ULONG ByteOffset;  // offset of the range in its first page
};
#if UINTPTR_MAX == UINT64_MAX
static_assert(sizeof(MDL) == 48, "descriptor header of the 64-bit platform");
#endif

inline PFN_NUMBER* MmGetMdlPfnArray(MDL* mdl) { return reinterpret_cast<PFN_NUMBER*>(mdl + 1); }
inline PVOID MmGetMdlVirtualAddress(const MDL* mdl) {
    return static_cast<uint8_t*>(mdl->StartVa) + mdl->ByteOffset;
}
inline ULONG MmGetMdlByteCount(const MDL* mdl) { return mdl->ByteCount; }
inline ULONG MmGetMdlByteOffset(const MDL* mdl) { return mdl->ByteOffset; }
// Pages spanned by [va, va + size).
inline SIZE_T AddressAndSizeToSpanPages(const void* va, SIZE_T size) {
    const uintptr_t offset = reinterpret_cast<uintptr_t>(va) & (PAGE_SIZE - 1);
    return (offset + size + PAGE_SIZE - 1) >> PAGE_SHIFT;
}

struct IRP;

// An MDL for [va, va + length) from pool (tag 'Mdl '); null for a zero
// length, a range that wraps, or a failed allocation.
MDL* IoAllocateMdl(PVOID va, ULONG length, BOOLEAN secondary, BOOLEAN charge_quota, IRP* irp);
void IoFreeMdl(MDL* mdl);

// Locks the described pages and fills the frame array. In user mode the
// range must be valid for the access in the user guard; otherwise (the
// exception a real system raises) it returns STATUS_ACCESS_VIOLATION and
// locks nothing.
NTSTATUS MmProbeAndLockPages(MDL* mdl, KPROCESSOR_MODE mode, LOCK_OPERATION operation);
void MmUnlockPages(MDL* mdl);

// Fills the frame array of an MDL that describes non-paged pool.
void MmBuildMdlForNonPagedPool(MDL* mdl);

// Pages of RAM in [lowest, highest] for up to `total_bytes`; may return
// fewer pages than asked, or pages that are not contiguous (see
// NtosSetPagesForMdlBehaviour). Unscattered pages come as one physical run
// when one is free. The MDL is a pool block: MmFreePagesFromMdl returns the
// pages, ExFreePoolWithTag the MDL. Null when no page is free.
MDL* MmAllocatePagesForMdl(PHYSICAL_ADDRESS lowest, PHYSICAL_ADDRESS highest,
                           PHYSICAL_ADDRESS skip, SIZE_T total_bytes);
void MmFreePagesFromMdl(MDL* mdl);

// Maps the pages of a locked, non-paged or allocated MDL. Kernel mode gives
// the system address; user mode makes the range valid for the current
// process and records the mapping there. Pages from MmAllocatePagesForMdl
// are mapped only when they form one physical run (the stand-in cannot give
// scattered pages one virtual range). Null on failure (with
// `bugcheck_on_failure` the failure is also recorded as a stop).
PVOID MmMapLockedPagesSpecifyCache(MDL* mdl, KPROCESSOR_MODE mode, MEMORY_CACHING_TYPE cache,
                                   PVOID requested_address, ULONG bugcheck_on_failure,
                                   ULONG priority);
// Undoes a mapping. A user mapping must be undone in the process that holds
// it (attach first); anything else is recorded as a bad unmap.
void MmUnmapLockedPages(PVOID base, MDL* mdl);

// ---------------------------------------------------------------------------
// I/O space.

// Simulated RAM is returned directly; other ranges go through plat::MmioMap.
PVOID MmMapIoSpace(PHYSICAL_ADDRESS physical, SIZE_T bytes, MEMORY_CACHING_TYPE cache);
void MmUnmapIoSpace(PVOID base, SIZE_T bytes);

// ---------------------------------------------------------------------------
// The physical-memory section.

enum SECTION_INHERIT : ULONG { ViewShare = 1, ViewUnmap = 2 };

// Opens "\Device\PhysicalMemory" (STATUS_OBJECT_NAME_NOT_FOUND for any other
// name; the comparison ignores case only with OBJ_CASE_INSENSITIVE).
NTSTATUS ZwOpenSection(HANDLE* section, ACCESS_MASK desired, OBJECT_ATTRIBUTES* attributes);
// Maps physical [*offset, *offset + *view_size) into the process (only the
// current process is served). The offset is rounded down and the size up to
// whole pages, as the real service reports them back. The view is valid for
// the user process in the user guard.
NTSTATUS ZwMapViewOfSection(HANDLE section, HANDLE process, PVOID* base, ULONG_PTR zero_bits,
                            SIZE_T commit_size, LARGE_INTEGER* offset, SIZE_T* view_size,
                            SECTION_INHERIT inherit, ULONG allocation_type, ULONG protect);
// STATUS_NOT_MAPPED_VIEW when `base` is not a view of the process.
NTSTATUS ZwUnmapViewOfSection(HANDLE process, PVOID base);

// Pagefile-backed sections. Without a file, ZwCreateSection makes a section
// of `*maximum_size` zeroed bytes (at most kNtosMaxPagefileSection),
// committed at once (SEC_COMMIT is required), with the page protection
// given. ZwMapViewOfSection on it maps [offset, offset + view size) of the
// section (a view size of 0 maps the rest); a view may not ask for more
// than the section allows (no write on a read-only or execute-only section,
// no execute on a section without it: STATUS_SECTION_PROTECTION). The
// memory stays while a handle or a view holds the section. Fault point
// "ntos.ZwCreateSection".
constexpr ULONG SEC_COMMIT = 0x08000000;
constexpr SIZE_T kNtosMaxPagefileSection = 0x10000000;
NTSTATUS ZwCreateSection(HANDLE* section, ACCESS_MASK desired, OBJECT_ATTRIBUTES* attributes,
                         LARGE_INTEGER* maximum_size, ULONG page_protection,
                         ULONG allocation_attributes, HANDLE file);

// ---------------------------------------------------------------------------
// Processes.

struct KAPC_STATE {
    PEPROCESS SavedProcess;  // the process the thread was in before attaching
    BOOLEAN Attached;
};

HANDLE PsGetCurrentProcessId();
PEPROCESS PsGetCurrentProcess();
HANDLE PsGetProcessId(PEPROCESS process);
HANDLE PsGetCurrentThreadId();
// A referenced process (release with ObDereferenceObject);
// STATUS_INVALID_PARAMETER for an unknown or ended process.
NTSTATUS PsLookupProcessByProcessId(HANDLE process_id, PEPROCESS* process);
void KeStackAttachProcess(PEPROCESS process, KAPC_STATE* state);
void KeUnstackDetachProcess(KAPC_STATE* state);

struct LUID {
    ULONG LowPart;
    LONG HighPart;
};
constexpr LUID SeLoadDriverPrivilege() { return LUID{10, 0}; }
constexpr LUID SeTcbPrivilege() { return LUID{7, 0}; }
// Kernel mode always holds every privilege; a user-mode caller holds them
// when its process is marked privileged (NtosSetProcessPrivileged).
BOOLEAN SeSinglePrivilegeCheck(LUID privilege, KPROCESSOR_MODE mode);

// ---------------------------------------------------------------------------
// Callback objects.

constexpr ULONG_PTR PO_CB_SYSTEM_POWER_POLICY = 0;
constexpr ULONG_PTR PO_CB_AC_STATUS = 1;
constexpr ULONG_PTR PO_CB_BUTTON_COLLISION = 2;
constexpr ULONG_PTR PO_CB_SYSTEM_STATE_LOCK = 3;

struct NtosCallbackObject;
using PCALLBACK_OBJECT = NtosCallbackObject*;
using PCALLBACK_FUNCTION = void (*)(PVOID context, PVOID argument1, PVOID argument2);

// "\Callback\PowerState" always exists; other names exist once created.
// Returns a referenced object (release with ObDereferenceObject).
NTSTATUS ExCreateCallback(PCALLBACK_OBJECT* object, OBJECT_ATTRIBUTES* attributes, BOOLEAN create,
                          BOOLEAN allow_multiple);
// A registration handle, or null when refused.
PVOID ExRegisterCallback(PCALLBACK_OBJECT object, PCALLBACK_FUNCTION function, PVOID context);
void ExUnregisterCallback(PVOID registration);
// Calls every function registered on the object.
void ExNotifyCallback(PCALLBACK_OBJECT object, PVOID argument1, PVOID argument2);

// ---------------------------------------------------------------------------
// Image-load and process notify routines (at most eight of each).

struct IMAGE_INFO {
    ULONG Properties;
    PVOID ImageBase;
    ULONG ImageSelector;
    SIZE_T ImageSize;
    ULONG ImageSectionNumber;
};
using PLOAD_IMAGE_NOTIFY_ROUTINE = void (*)(UNICODE_STRING* full_image_name, HANDLE process_id,
                                            IMAGE_INFO* image_info);
using PCREATE_PROCESS_NOTIFY_ROUTINE = void (*)(HANDLE parent_id, HANDLE process_id,
                                                BOOLEAN create);

NTSTATUS PsSetLoadImageNotifyRoutine(PLOAD_IMAGE_NOTIFY_ROUTINE routine);
// STATUS_PROCEDURE_NOT_FOUND when the routine is not registered.
NTSTATUS PsRemoveLoadImageNotifyRoutine(PLOAD_IMAGE_NOTIFY_ROUTINE routine);
NTSTATUS PsSetCreateProcessNotifyRoutine(PCREATE_PROCESS_NOTIFY_ROUTINE routine, BOOLEAN remove);

// ---------------------------------------------------------------------------
// Interrupt level and spin locks.

KIRQL KeGetCurrentIrql();
void KeRaiseIrql(KIRQL new_irql, KIRQL* old_irql);
void KeLowerIrql(KIRQL new_irql);
void KeInitializeSpinLock(KSPIN_LOCK* lock);
// Raises to dispatch level and takes the lock. Taking a lock the thread
// already holds is recorded as misuse and returns without waiting.
void KeAcquireSpinLock(KSPIN_LOCK* lock, KIRQL* old_irql);
void KeReleaseSpinLock(KSPIN_LOCK* lock, KIRQL new_irql);

// ---------------------------------------------------------------------------
// Dispatcher objects, timers and DPCs. Time is in 100-nanosecond units on
// the simulated clock; a negative due time is relative, a positive one an
// absolute system time.

enum : UCHAR {
    NtosTimerNotificationObject = 8,
    NtosTimerSynchronizationObject = 9,
    NtosMutexObject = 2,
};

struct DISPATCHER_HEADER {
    UCHAR Type;
    UCHAR Signaled;
    UCHAR Inserted;
    UCHAR Reserved;
};

struct KDPC;
using PKDEFERRED_ROUTINE = void (*)(KDPC* dpc, PVOID context, PVOID argument1, PVOID argument2);

struct KDPC {
    PKDEFERRED_ROUTINE DeferredRoutine;
    PVOID DeferredContext;
    PVOID SystemArgument1;
    PVOID SystemArgument2;
    BOOLEAN Queued;
};

enum TIMER_TYPE : ULONG { NotificationTimer = 0, SynchronizationTimer = 1 };

struct KTIMER {
    DISPATCHER_HEADER Header;
    LONGLONG DueTime;  // absolute, once set
    LONG Period;       // milliseconds, 0 for a one-shot timer
    KDPC* Dpc;
};

struct KMUTEX {
    DISPATCHER_HEADER Header;
    PVOID OwnerThread;
    LONG Count;
};

enum KWAIT_REASON : ULONG { Executive = 0 };

void KeInitializeDpc(KDPC* dpc, PKDEFERRED_ROUTINE routine, PVOID context);
// FALSE when the DPC is already queued.
BOOLEAN KeInsertQueueDpc(KDPC* dpc, PVOID argument1, PVOID argument2);

void KeInitializeTimer(KTIMER* timer);  // a notification timer
void KeInitializeTimerEx(KTIMER* timer, TIMER_TYPE type);
// TRUE when the timer was already set (it is re-armed).
BOOLEAN KeSetTimer(KTIMER* timer, LARGE_INTEGER due_time, KDPC* dpc);
BOOLEAN KeSetTimerEx(KTIMER* timer, LARGE_INTEGER due_time, LONG period_ms, KDPC* dpc);
// TRUE when the timer was set.
BOOLEAN KeCancelTimer(KTIMER* timer);
BOOLEAN KeReadStateTimer(KTIMER* timer);

void KeInitializeMutex(KMUTEX* mutex, ULONG level);
LONG KeReleaseMutex(KMUTEX* mutex, BOOLEAN wait);

// Waits on a timer or a mutex. A wait on a set timer advances the simulated
// clock to its due time (the timer fires: its DPC is queued, to run when
// NtosRunQueuedDpcs is called); with a timeout that ends first, the clock
// advances by the timeout and the result is STATUS_TIMEOUT. A wait that
// could never end (a timer that is not set, no timeout) is recorded as
// misuse and returns STATUS_TIMEOUT. A mutex owned by another thread is
// waited for in real time, bounded by the timeout (or 10 seconds).
NTSTATUS KeWaitForSingleObject(PVOID object, KWAIT_REASON reason, KPROCESSOR_MODE mode,
                               BOOLEAN alertable, LARGE_INTEGER* timeout);

// Advances the simulated clock; never sleeps and runs no timer.
void KeStallExecutionProcessor(ULONG microseconds);
void KeQuerySystemTime(LARGE_INTEGER* time);
ULONGLONG KeQueryInterruptTime();

// The kernel's shared user data page (the fields the driver reads).
struct KSYSTEM_TIME {
    ULONG LowPart;
    LONG High1Time;
    LONG High2Time;
};
struct KUSER_SHARED_DATA {
    ULONG TickCountLowDeprecated;
    ULONG TickCountMultiplier;
    volatile KSYSTEM_TIME InterruptTime;
    volatile KSYSTEM_TIME SystemTime;
    volatile KSYSTEM_TIME TimeZoneBias;
    uint8_t Rest[4096 - 0x2C];
};
static_assert(offsetof(KUSER_SHARED_DATA, InterruptTime) == 0x08);
static_assert(offsetof(KUSER_SHARED_DATA, SystemTime) == 0x14);
static_assert(sizeof(KUSER_SHARED_DATA) == 4096);
extern KUSER_SHARED_DATA* const SharedUserData;

// ---------------------------------------------------------------------------
// Registry.

// Writes a value under an absolute key path ("\Registry\Machine\..."); the
// key must exist (STATUS_OBJECT_NAME_NOT_FOUND). Other RelativeTo values
// give STATUS_INVALID_PARAMETER.
NTSTATUS RtlWriteRegistryValue(ULONG relative_to, PCWSTR path, PCWSTR value_name, ULONG value_type,
                               PVOID value_data, ULONG value_length);

// Reading keys. Only read access is served (STATUS_ACCESS_DENIED for any
// other right); a missing key gives STATUS_OBJECT_NAME_NOT_FOUND. The handle
// is closed with ZwClose. Fault point "ntos.ZwOpenKey".
constexpr ACCESS_MASK KEY_QUERY_VALUE = 0x0001;
constexpr ACCESS_MASK KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr ACCESS_MASK KEY_NOTIFY = 0x0010;
constexpr ACCESS_MASK KEY_READ = 0x00020019;

enum KEY_VALUE_INFORMATION_CLASS : ULONG {
    KeyValueBasicInformation = 0,
    KeyValueFullInformation = 1,
    KeyValuePartialInformation = 2,
};

struct KEY_VALUE_PARTIAL_INFORMATION {
    ULONG TitleIndex;
    ULONG Type;
    ULONG DataLength;
    UCHAR Data[1];  // DataLength bytes
};
constexpr ULONG kKeyValuePartialHeader = 12;  // bytes before Data

NTSTATUS ZwOpenKey(HANDLE* key, ACCESS_MASK desired, OBJECT_ATTRIBUTES* attributes);
// Only KeyValuePartialInformation. *result_length receives the bytes the
// whole answer needs; a buffer shorter than the header gives
// STATUS_BUFFER_TOO_SMALL, one shorter than the answer the header and
// STATUS_BUFFER_OVERFLOW; an absent value STATUS_OBJECT_NAME_NOT_FOUND.
NTSTATUS ZwQueryValueKey(HANDLE key, UNICODE_STRING* value_name,
                         KEY_VALUE_INFORMATION_CLASS information_class, PVOID information,
                         ULONG length, ULONG* result_length);

// ---------------------------------------------------------------------------
// Files, confined to the sandbox (plat::SandboxResolve): a path that the
// sandbox refuses gives STATUS_ACCESS_DENIED. Share modes are accepted and
// not enforced; all I/O is synchronous.

struct IO_STATUS_BLOCK {
    union {
        NTSTATUS Status;
        PVOID Pointer;
    };
    ULONG_PTR Information;
};

constexpr ULONG FILE_SHARE_READ = 0x1;
constexpr ULONG FILE_SHARE_WRITE = 0x2;
constexpr ULONG FILE_SHARE_DELETE = 0x4;
constexpr ULONG FILE_ATTRIBUTE_NORMAL = 0x80;

// Create dispositions.
constexpr ULONG FILE_SUPERSEDE = 0;
constexpr ULONG FILE_OPEN = 1;
constexpr ULONG FILE_CREATE = 2;
constexpr ULONG FILE_OPEN_IF = 3;
constexpr ULONG FILE_OVERWRITE = 4;
constexpr ULONG FILE_OVERWRITE_IF = 5;

// Create options.
constexpr ULONG FILE_DIRECTORY_FILE = 0x01;
constexpr ULONG FILE_SYNCHRONOUS_IO_ALERT = 0x10;
constexpr ULONG FILE_SYNCHRONOUS_IO_NONALERT = 0x20;
constexpr ULONG FILE_NON_DIRECTORY_FILE = 0x40;

// Create results in IO_STATUS_BLOCK::Information.
constexpr ULONG_PTR FILE_SUPERSEDED = 0;
constexpr ULONG_PTR FILE_OPENED = 1;
constexpr ULONG_PTR FILE_CREATED = 2;
constexpr ULONG_PTR FILE_OVERWRITTEN = 3;

enum FILE_INFORMATION_CLASS : ULONG {
    FileStandardInformation = 5,
    FilePositionInformation = 14,
};

struct FILE_STANDARD_INFORMATION {
    LARGE_INTEGER AllocationSize;
    LARGE_INTEGER EndOfFile;
    ULONG NumberOfLinks;
    BOOLEAN DeletePending;
    BOOLEAN Directory;
};
struct FILE_POSITION_INFORMATION {
    LARGE_INTEGER CurrentByteOffset;
};

NTSTATUS ZwCreateFile(HANDLE* file, ACCESS_MASK desired, OBJECT_ATTRIBUTES* attributes,
                      IO_STATUS_BLOCK* io_status, LARGE_INTEGER* allocation_size,
                      ULONG file_attributes, ULONG share_access, ULONG create_disposition,
                      ULONG create_options, PVOID ea_buffer, ULONG ea_length);
// Reads at *byte_offset, or at the file position when it is null; the
// position moves past the bytes transferred. STATUS_END_OF_FILE at or past
// the end.
NTSTATUS ZwReadFile(HANDLE file, HANDLE event, PVOID apc_routine, PVOID apc_context,
                    IO_STATUS_BLOCK* io_status, PVOID buffer, ULONG length,
                    LARGE_INTEGER* byte_offset, ULONG* key);
NTSTATUS ZwWriteFile(HANDLE file, HANDLE event, PVOID apc_routine, PVOID apc_context,
                     IO_STATUS_BLOCK* io_status, const void* buffer, ULONG length,
                     LARGE_INTEGER* byte_offset, ULONG* key);
NTSTATUS ZwQueryInformationFile(HANDLE file, IO_STATUS_BLOCK* io_status, PVOID information,
                                ULONG length, FILE_INFORMATION_CLASS information_class);
NTSTATUS ZwSetInformationFile(HANDLE file, IO_STATUS_BLOCK* io_status, PVOID information,
                              ULONG length, FILE_INFORMATION_CLASS information_class);

// ---------------------------------------------------------------------------
// Test hooks and accounting.

// Forgets every handle, object, process, mapping, registration, timer and
// queued DPC of the stand-in, closes its files, releases the ranges it
// registered with the user guard, the RAM registry and the register
// mappings, and resets the clock and the calling thread's interrupt level.
// Pool and contiguous blocks are left to plat::TrackedResetAll and
// plat::PhysReset.
void NtosReset();

struct NtosCounters {
    size_t handles_open;        // every kind
    size_t section_handles;
    size_t file_handles;
    size_t key_handles;
    size_t views_mapped;        // section views in every process
    size_t user_mappings;       // MDL mappings in user processes
    size_t kernel_mappings;     // MDLs mapped to system addresses
    size_t locked_mdls;         // MDLs whose pages are locked
    size_t io_mappings;         // MmMapIoSpace mappings
    size_t object_references;   // references taken and not yet released
    size_t callback_registrations;
    size_t image_notify_routines;
    size_t process_notify_routines;
    size_t timers_set;
    size_t dpcs_queued;
    size_t locks_held;          // spin locks held on every thread
    uint64_t bad_unmaps;        // unmaps of something not mapped there
    uint64_t bad_frees;         // pool or contiguous frees of unknown blocks / wrong tags
    uint64_t irql_violations;   // interrupt-level misuse
    uint64_t misuse;            // every other recorded misuse
};
NtosCounters NtosGetCounters();

// Processes. Process 4 is the system (privileged) and process 0x100 the
// default one (unprivileged), from the first use of the stand-in on and
// again after NtosReset. Every thread belongs to one process, as on the
// real system: a thread is in process 0x100 until it joins another with
// NtosSetCurrentProcess, and two threads can be two processes at once.
// Creating fires the process notify routines.
void NtosCreateProcess(ULONG process_id, ULONG parent_id = 4, bool privileged = false);
// Ends a process: its remaining user mappings and views are dropped (and
// counted in the return value), then the notify routines run.
size_t NtosExitProcess(ULONG process_id);
// The calling thread joins the process (created when unknown).
void NtosSetCurrentProcess(ULONG process_id);
void NtosSetProcessPrivileged(ULONG process_id, bool privileged);
bool NtosProcessPrivileged(ULONG process_id);
size_t NtosUserMappingCount(ULONG process_id);  // MDL mappings and views of the process
// The protection a view at `base` of the process was mapped with (0: none).
ULONG NtosViewProtection(ULONG process_id, const void* base);
// Pagefile-backed sections alive (held by a handle or a view).
size_t NtosPagefileSectionCount();
bool NtosIsProcessAttached();                   // the calling thread is attached

// Fires a notification on a named callback object ("\Callback\PowerState").
void NtosNotifyCallback(const std::u16string& name, PVOID argument1, PVOID argument2);
void NtosFireImageLoad(const std::u16string& full_image_name, ULONG process_id,
                       PVOID image_base = nullptr, SIZE_T image_size = 0);

// MmAllocatePagesForMdl behaviour: `scatter` spreads the pages apart,
// `limit_pages` (0: none) returns at most that many pages.
void NtosSetPagesForMdlBehaviour(bool scatter, size_t limit_pages);

// The simulated clock (100 ns units). Advancing runs nothing.
LONGLONG NtosSystemTime();
void NtosAdvanceClock(LONGLONG units);
// Fires every set timer whose due time has come (periodic timers are
// re-armed, their DPCs queued); returns the number fired.
size_t NtosRunDueTimers();
// Runs the queued DPCs in order at dispatch level, including DPCs queued
// while they run; returns the number run.
size_t NtosRunQueuedDpcs();
