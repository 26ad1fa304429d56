// The Direct3D host: a private heap per process and the host request
// dispatcher, which answers every request inside the user-mode driver.
#include <atomic>
#include <cstring>

#include "layer/core/host_internal.h"
#include "layer/core/host_requests.h"
#include "layer/core/host_services.h"
#include "platform/win32/win32.h"

namespace {

constexpr SIZE_T kPrivateHeapInitialBytes = 0x10000;

// The process's private heap. Growable, no maximum, and not executable:
// generated code lives in executable memory of its own.
std::atomic<HANDLE> g_heap{nullptr};

int D3dCreateHeap() {
    HANDLE h = HeapCreate(0, kPrivateHeapInitialBytes, 0);
    if (!h) return 0;
    HANDLE old = g_heap.exchange(h);
    if (old) HeapDestroy(old);
    return 1;
}

void D3dDestroyHeap() {
    HANDLE h = g_heap.exchange(nullptr);
    if (h) HeapDestroy(h);
}

void* D3dHeapAlloc(ULONG flags, ULONG size, ULONG tag) {
    HANDLE h = g_heap.load();
    return h ? HeapAlloc(h, HEAP_ZERO_MEMORY, size) : nullptr;
}

void D3dHeapFree(void* block) {
    HANDLE h = g_heap.load();
    if (h && block) HeapFree(h, 0, block);
}

void* D3dHeapAllocPlain(ULONG size) {
    HANDLE h = g_heap.load();
    void* p = h ? HeapAlloc(h, 0, size) : nullptr;
    if (p) std::memset(p, 0, size);
    return p;
}

void* D3dRecordAlloc(ULONG size) { return D3dHeapAlloc(0, size, 0); }

void* D3dMapFile(const WCHAR* name, ULONG size, HostFileMapping** record) {
    return host_internal::MapFile(name, size, record, D3dRecordAlloc, D3dHeapFree);
}

void D3dUnmapFile(HostFileMapping* record) { host_internal::UnmapFile(record, D3dHeapFree); }

}  // namespace

ULONG HostNullRequest72(void* record) { return 0; }
ULONG HostNullRequest64(void* record) { return 0; }

// 0x2325C0 / 0x2325C4: both sizes must be the record's; the copied record
// goes through its handler and back out unchanged.
static ULONG NullRequest(const void* in, ULONG in_size, void* out, ULONG out_size, ULONG bytes,
                         ULONG (*handler)(void*)) {
    if (!in || !out || in_size != bytes || out_size != bytes) return kHostReqNotServed;
    uint8_t rec[kHostNull72Bytes];
    std::memcpy(rec, in, bytes);
    ULONG r = handler(rec);
    std::memcpy(out, rec, bytes);
    return r;
}

ULONG D3dHostServiceRequest(ULONG_PTR host, ULONG code, const void* in, ULONG in_size, void* out,
                            ULONG out_size, ULONG* bytes_returned) {
    switch (code) {
    case kHostReqMapRange:
    case kHostReqReleaseView:
    case kHostReqCreateShared:
    case kHostReqReferenceShared:
    case kHostReqReleaseShared: return kHostReqServed;
    case kHostReqShareView: {
        if (!in || !out || in_size < sizeof(HostShareViewIn) || out_size < sizeof(HostShareViewOut))
            return kHostReqNotServed;
        HostShareViewIn req;
        std::memcpy(&req, in, sizeof req);
        const uint64_t address = req.view_offset;
        std::memcpy(static_cast<uint8_t*>(out) + offsetof(HostShareViewOut, address), &address, sizeof address);
        return kHostReqServed;
    }
    case kHostReqReadOption:
        return host_internal::ReadOptionRequest(in, in_size, out, out_size, bytes_returned);
    case kHostReqWriteOption: return host_internal::WriteOptionRequest(in, in_size);
    case kHostReqAdapterBlock: {
        if (!out || out_size < kHostAdapterBlockBytes) return kHostReqNotServed;
        uint8_t block[kHostAdapterBlockBytes] = {};
        const uint16_t vendor_word = 0x5133, device_word = 0x1234;
        std::memcpy(block + 2, &vendor_word, 2);
        std::memcpy(block + 4, &device_word, 2);
        std::memcpy(out, block, sizeof block);
        return kHostReqServed;
    }
    case kHostReqNull72: return NullRequest(in, in_size, out, out_size, kHostNull72Bytes, HostNullRequest72);
    case kHostReqNull64: return NullRequest(in, in_size, out, out_size, kHostNull64Bytes, HostNullRequest64);
    case kHostReqAllocPages:
        return host_internal::AllocPagesRequest(in, in_size, out, out_size, bytes_returned, false);
    case kHostReqFreePages: return host_internal::FreePagesRequest(in, in_size);
    default: return kHostReqNotServed;
    }
}

const HostServices kHostServicesD3d = {
    "direct3d",
    D3dCreateHeap,
    D3dDestroyHeap,
    D3dHeapAlloc,
    D3dHeapFree,
    D3dHeapAllocPlain,
    D3dHeapFree,
    host_internal::QueryCounter,
    host_internal::QueryFrequency,
    host_internal::DebugPrint,
    D3dMapFile,
    D3dUnmapFile,
    host_internal::DeleteFile,
    host_internal::ProcessId,
    host_internal::ThreadId,
    host_internal::FillStamp,
    host_internal::NoOp,
    D3dHostServiceRequest,
    nullptr,  // the escape callback belongs to the device (set by the front end's table)
    host_internal::OpenOptionKey,
    host_internal::ReadOptionKey,
    host_internal::WriteOptionKey,
    host_internal::CloseOptionKey,
};
