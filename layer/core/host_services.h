// What a host driver gives the layer. The layer never calls the operating
// system or the kernel-mode driver itself: every heap block, file mapping,
// debug line, host request and escape goes through the `HostServices` table
// that the host installs at module load. Two tables come with the layer: the
// Direct3D host's and the OpenGL host's (which differs in a few answers and
// keeps the shared state it is handed at adapter open).
#pragma once
#include <cstdarg>
#include <cstdint>
#include "layer/core/layer_status.h"
#include "platform/base/types.h"

struct LayerContext;
struct SysMemRequest;
struct SysMemBlock;

// {mapping handle, view address} of a file mapped by HostMapFile.
struct HostFileMapping {
    HANDLE mapping;
    void* view;
};

// The host's adapter record as the layer reads it through a context's host
// record: processor count, whether adapters are linked, the operating-system
// version word and the shared-range count and size.
struct HostAdapterRecord {
    ULONG processor_count;
    ULONG os_version;      // 0x501 = version 5.1
    ULONG range_count;
    ULONG range_size;
    UCHAR linked_adapters; // nonzero when adapters are linked
};

// The host's record for a layer context: the handle it wants back with every
// host request and its adapter record (null when it has none).
struct HostRecord {
    ULONG_PTR service_handle;
    const HostAdapterRecord* adapter;
    // The system-memory block pool of the host's contexts: made by the first
    // context that references it, released by the last.
    struct SysMemPool* pool = nullptr;
    // The surface-size statistics of the device: kept by the surface
    // managers of its contexts, freed by the last of them.
    struct SurfaceStatistics* surface_statistics = nullptr;
    ULONG surface_statistics_users = 0;
};

// Host request entry: result 0 served, 1 not served or sizes wrong, 87 for
// the OpenGL host's shared-record errors. `bytes_returned` may be null.
using HostRequestFn = ULONG (*)(ULONG_PTR host, ULONG code, const void* in, ULONG in_size, void* out,
                                ULONG out_size, ULONG* bytes_returned);

// The mode word a host gives its layer contexts: the WDDM host (the
// runtime's command buffer and callbacks; both hosts of this system) or
// the direct mode, where the adapter and command-buffer rows of the chip
// generation write to the layer's own command ring and fence memory.
constexpr ULONG kHostModeWddm = 1;
constexpr ULONG kHostModeDirect = 0;

struct HostServices {
    const char* name;
    int (*CreateHeap)();                                   // 1 created, 0 failed
    void (*DestroyHeap)();
    void* (*HeapAlloc)(ULONG flags, ULONG size, ULONG tag);  // zero-filled or null
    void (*HeapFree)(void* block);
    void* (*HeapAllocPlain)(ULONG size);                   // zero-filled or null
    void (*HeapFreePlain)(void* block);
    void (*QueryPerformanceCounter)(uint64_t* value);
    void (*QueryPerformanceFrequency)(uint64_t* value);
    void (*DebugPrint)(const char* prefix, const char* format, va_list args);
    void* (*MapFile)(const WCHAR* name, ULONG size, HostFileMapping** record);
    void (*UnmapFile)(HostFileMapping* record);
    BOOL (*DeleteFile)(const WCHAR* name);
    ULONG (*GetProcessId)();
    ULONG (*GetThreadId)();
    void (*FillStamp)(uint16_t words[8]);
    void (*NoOp)();
    HostRequestFn ServiceRequest;
    // The runtime's escape callback (the only road to the kernel-mode
    // driver); the host reads its runtime handles from the context. Returns
    // the callback's status (0 success). Null when the host has none.
    int32_t (*Escape)(LayerContext* ctx, void* data, ULONG size);
    // The registry key of the driver options, opened once for a whole
    // reading of the options (null when it cannot be opened): read answers
    // 1 and the value's first four bytes when the value exists, else 0;
    // write sets a binary value; failures are silent. A host without them
    // (null) is asked value by value through the option requests.
    void* (*OpenOptionKey)(ULONG_PTR host);
    int (*ReadOptionKey)(void* key, const WCHAR* name, ULONG* value);
    void (*WriteOptionKey)(void* key, const WCHAR* name, const void* data, ULONG size);
    void (*CloseOptionKey)(void* key);
    // The runtime's render callback: hands the first `length` bytes of the
    // context's current command buffer, with `allocations` entries of its
    // allocation list and `patches` entries of its patch-location list, to
    // the runtime and installs into the context the fresh buffers the
    // runtime returns (also when the call fails). Returns the callback's
    // status (0 success). Null when the host has none.
    int32_t (*Render)(LayerContext* ctx, ULONG length, ULONG allocations, ULONG patches) = nullptr;
    // The runtime's allocate and deallocate callbacks for system-memory
    // blocks: 0, 3 (an earlier callback error is pending) or the callback's
    // result; 120 means not implemented. Null when the host has none.
    ULONG (*Allocate)(LayerContext* ctx, SysMemRequest* request) = nullptr;
    ULONG (*Deallocate)(LayerContext* ctx, SysMemBlock* block) = nullptr;
    // The runtime's lock and unlock callbacks for a kernel allocation: the
    // lock takes the handle (updated in place), gives the CPU address and
    // is passed the layer's lock flags and the sub-resource word. 0 on
    // success. Null when the host has none.
    int32_t (*LockAllocation)(LayerContext* ctx, ULONG* allocation, void** data, ULONG layer_flags,
                              ULONG sub_resource) = nullptr;
    int32_t (*UnlockAllocation)(LayerContext* ctx, ULONG allocation) = nullptr;
    // The mode word of this host's contexts (kHostMode*).
    ULONG host_mode = kHostModeWddm;
};
// The mode word of the installed host.
ULONG HostMode();

extern const HostServices kHostServicesD3d;
extern const HostServices kHostServicesGl;

// Installs the table the named operations below go through (null: the
// Direct3D host's). The host does this once at module load; tests install
// a fake host.
void HostInstallServices(const HostServices* services);
const HostServices* HostGetServices();

// The host operations by name.
int HostCreateHeap();
void HostDestroyHeap();
void* HostHeapAlloc(ULONG flags, ULONG size, ULONG tag);
void HostHeapFree(void* block);
void* HostHeapAllocPlain(ULONG size);
void HostHeapFreePlain(void* block);
void HostQueryPerformanceCounter(uint64_t* value);
void HostQueryPerformanceFrequency(uint64_t* value);
void HostDebugPrint(const char* prefix, const char* format, ...) __attribute__((format(printf, 2, 3)));
void HostDebugPrintV(const char* prefix, const char* format, va_list args);
void* HostMapFile(const WCHAR* name, ULONG size, HostFileMapping** record);
void HostUnmapFile(HostFileMapping* record);
BOOL HostDeleteFile(const WCHAR* name);
ULONG HostGetProcessId();
ULONG HostGetThreadId();
void HostFillStamp(uint16_t words[8]);
void HostNoOp();
ULONG HostServiceRequest(ULONG_PTR host, ULONG code, const void* in, ULONG in_size, void* out,
                         ULONG out_size, ULONG* bytes_returned);
// The host's escape callback; -1 when the host has none.
int32_t HostEscape(LayerContext* ctx, void* data, ULONG size);
// The host's render callback; -1 when the host has none.
int32_t HostRender(LayerContext* ctx, ULONG length, ULONG allocations, ULONG patches);
// The host's allocate / deallocate callbacks; 120 (not implemented) when
// the host has none.
ULONG HostAllocate(LayerContext* ctx, SysMemRequest* request);
ULONG HostDeallocate(LayerContext* ctx, SysMemBlock* block);
// The host's lock / unlock of a kernel allocation; -1 when the host has none.
int32_t HostLockAllocation(LayerContext* ctx, ULONG* allocation, void** data, ULONG layer_flags, ULONG sub_resource);
int32_t HostUnlockAllocation(LayerContext* ctx, ULONG allocation);

// Operating-system class from the version information: 1, 2, 10 (9x
// family), 100, 110, 120 (NT family), 0 unknown.
ULONG HostGetOsClass();

// Registry key of the primary display device, lower-cased, relative to the
// local-machine root, and the PCI device id parsed from its device id
// text. Returns 1 when a primary device was found, else 0 (key empty).
constexpr size_t kHostDisplayKeyChars = 260;
int HostGetDisplayKey(char key[kHostDisplayKeyChars], ULONG* device_id);

// The OpenGL host's shared state, recorded at adapter open: where the
// shared-record table pointer and the record count live, and the private
// adapter information (116 bytes from its offset 2).
void HostSetSharedState(void** table_location, ULONG* count_location, const void* private_info);
// Type 1: the 120-byte adapter block; 2: the table pointer's address; 3:
// the count's address; others: null (and a debugger stop).
void* HostGetSharedState(ULONG type);
// The OpenGL driver's private heap the OpenGL host takes its blocks from
// (null: the C runtime's).
void HostGlSetHeap(HANDLE heap);
// Forgets the OpenGL host's shared state (module detach and tests).
void HostResetSharedState();
