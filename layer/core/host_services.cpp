// The installed host table and the host operations by name.
#include "layer/core/host_services.h"

#include <atomic>

namespace {

// Keeps one process-wide pointer to the host table and forwards the named operations through it.
// It starts at the Direct3D table, so calls made before an install already have a target. Function
// entries may be null: the wrappers test them first and otherwise do nothing or return a fixed
// failure value. Only the pointer is stored, so an installed table must outlive its use.
std::atomic<const HostServices*> g_services{&kHostServicesD3d};

// The acquire load pairs with the release store in HostInstallServices: a thread that sees a new
// pointer also sees the table contents written before it was installed.
const HostServices& S() { return *g_services.load(std::memory_order_acquire); }

}  // namespace

void HostInstallServices(const HostServices* services) {
    // Null is replaced here because S() dereferences the pointer without a test.
    g_services.store(services ? services : &kHostServicesD3d, std::memory_order_release);
}

const HostServices* HostGetServices() { return &S(); }
ULONG HostMode() { return S().host_mode; }

int HostCreateHeap() { return S().CreateHeap ? S().CreateHeap() : 0; }
void HostDestroyHeap() {
    if (S().DestroyHeap) S().DestroyHeap();
}
void* HostHeapAlloc(ULONG flags, ULONG size, ULONG tag) {
    return S().HeapAlloc ? S().HeapAlloc(flags, size, tag) : nullptr;
}
void HostHeapFree(void* block) {
    // Null blocks stop here, so the host's free entry is not called for them.
    if (block && S().HeapFree) S().HeapFree(block);
}
void* HostHeapAllocPlain(ULONG size) { return S().HeapAllocPlain ? S().HeapAllocPlain(size) : nullptr; }
void HostHeapFreePlain(void* block) {
    if (block && S().HeapFreePlain) S().HeapFreePlain(block);
}
void HostQueryPerformanceCounter(uint64_t* value) {
    // Without a host entry the caller's value stays unwritten, so it needs an initial value if it
    // is read afterwards.
    if (value && S().QueryPerformanceCounter) S().QueryPerformanceCounter(value);
}
void HostQueryPerformanceFrequency(uint64_t* value) {
    if (value && S().QueryPerformanceFrequency) S().QueryPerformanceFrequency(value);
}
void HostDebugPrint(const char* prefix, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    HostDebugPrintV(prefix, format, ap);
    va_end(ap);
}
void HostDebugPrintV(const char* prefix, const char* format, va_list args) {
    // Only the format is tested; a null prefix is passed on to the host as it is.
    if (format && S().DebugPrint) S().DebugPrint(prefix, format, args);
}
void* HostMapFile(const WCHAR* name, ULONG size, HostFileMapping** record) {
    // When the entry is missing, the record pointer is not written either; the null return is the
    // only sign of failure.
    return S().MapFile ? S().MapFile(name, size, record) : nullptr;
}
void HostUnmapFile(HostFileMapping* record) {
    if (record && S().UnmapFile) S().UnmapFile(record);
}
BOOL HostDeleteFile(const WCHAR* name) { return S().DeleteFile ? S().DeleteFile(name) : FALSE; }
ULONG HostGetProcessId() { return S().GetProcessId ? S().GetProcessId() : 0; }
ULONG HostGetThreadId() { return S().GetThreadId ? S().GetThreadId() : 0; }
void HostFillStamp(uint16_t words[8]) {
    if (words && S().FillStamp) S().FillStamp(words);
}
void HostNoOp() {
    if (S().NoOp) S().NoOp();
}
ULONG HostServiceRequest(ULONG_PTR host, ULONG code, const void* in, ULONG in_size, void* out, ULONG out_size,
                         ULONG* bytes_returned) {
    // The same value as kHostReqNotServed, so the senders see a missing entry as an ordinary
    // refusal: CtxMapRange, for example, returns kLayerRefused and leaves its record alone.
    if (!S().ServiceRequest) return 1;
    return S().ServiceRequest(host, code, in, in_size, out, out_size, bytes_returned);
}
int32_t HostEscape(LayerContext* ctx, void* data, ULONG size) {
    return S().Escape ? S().Escape(ctx, data, size) : -1;
}
int32_t HostRender(LayerContext* ctx, ULONG length, ULONG allocations, ULONG patches) {
    return S().Render ? S().Render(ctx, length, allocations, patches) : -1;
}
ULONG HostAllocate(LayerContext* ctx, SysMemRequest* request) {
    // These two report a missing entry as 120, not -1, because their results are unsigned codes in
    // which 0 is success and 3 a pending earlier error.
    return S().Allocate ? S().Allocate(ctx, request) : 120;
}
ULONG HostDeallocate(LayerContext* ctx, SysMemBlock* block) {
    return S().Deallocate ? S().Deallocate(ctx, block) : 120;
}
int32_t HostLockAllocation(LayerContext* ctx, ULONG* allocation, void** data, ULONG layer_flags, ULONG sub_resource) {
    // On the -1 path neither the handle nor the data pointer is touched.
    return S().LockAllocation ? S().LockAllocation(ctx, allocation, data, layer_flags, sub_resource) : -1;
}
int32_t HostUnlockAllocation(LayerContext* ctx, ULONG allocation) {
    return S().UnlockAllocation ? S().UnlockAllocation(ctx, allocation) : -1;
}
