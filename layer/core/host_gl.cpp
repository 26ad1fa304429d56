// The OpenGL host: blocks come from the OpenGL driver's private heap (the
// C runtime until the driver hands its heap over), and the dispatcher also
// keeps the shared-record table and the adapter block it is handed at
// adapter open.
#include <atomic>
#include <cstring>
#include <mutex>

#include "layer/core/host_internal.h"
#include "layer/core/host_requests.h"
#include "layer/core/host_services.h"
#include "platform/base/log.h"
#include "platform/win32/win32.h"

namespace {

constexpr ULONG kSharedRecordBytes = sizeof(HostSharedRecord);

// Process-wide shared state; the lock keeps two contexts on different
// threads from tearing the table.
struct GlShared {
    std::mutex mu;
    void** table_location = nullptr;
    ULONG* count_location = nullptr;
    uint8_t adapter_block[kHostAdapterBlockBytes] = {};
};

GlShared& Shared() {
    // Released with the library (a driver the runtime unloads leaves nothing).
    static GlShared state;
    return state;
}

// The driver's private heap, null until it is handed over. A block goes
// back to the heap it came from: the driver hands its heap over before
// its first layer context and takes it back after the last.
std::atomic<HANDLE> g_heap{nullptr};

void* Alloc(size_t size) {
    HANDLE heap = g_heap.load();
    if (!heap) return host_internal::CrtAlloc(size);
    return size ? ::HeapAlloc(heap, HEAP_ZERO_MEMORY, size) : nullptr;
}
void Free(void* block) {
    HANDLE heap = g_heap.load();
    if (!block) return;
    if (heap)
        ::HeapFree(heap, 0, block);
    else
        host_internal::CrtFree(block);
}

int GlCreateHeap() { return 1; }
void GlDestroyHeap() {}
void* GlHeapAlloc(ULONG flags, ULONG size, ULONG tag) { return Alloc(size); }
void GlHeapFree(void* block) { Free(block); }
void* GlHeapAllocPlain(ULONG size) { return Alloc(size); }
void* GlRecordAlloc(ULONG size) { return Alloc(size); }

void* GlMapFile(const WCHAR* name, ULONG size, HostFileMapping** record) {
    return host_internal::MapFile(name, size, record, GlRecordAlloc, GlHeapFree);
}
void GlUnmapFile(HostFileMapping* record) { host_internal::UnmapFile(record, GlHeapFree); }

HostSharedRecord* Records(GlShared& s) {
    return s.table_location ? static_cast<HostSharedRecord*>(*s.table_location) : nullptr;
}
ULONG RecordCount(GlShared& s) {
    return s.count_location && Records(s) ? *s.count_location : 0;
}

ULONG CreateShared(const void* in, ULONG in_size) {
    if (!in || in_size < sizeof(ULONG)) return kHostReqNotServed;
    GlShared& s = Shared();
    std::lock_guard<std::mutex> lock(s.mu);
    if (!s.table_location || !s.count_location) return kHostReqServed;
    // A second table would orphan the first one's blocks.
    if (*s.table_location) return kHostReqSharedError;
    ULONG count;
    std::memcpy(&count, in, sizeof count);
    const uint64_t bytes = static_cast<uint64_t>(count) * kSharedRecordBytes;
    if (bytes > 0xFFFFFFFFu) return kHostReqSharedError;
    void* table = Alloc(static_cast<size_t>(bytes));
    if (!table) return kHostReqSharedError;
    *s.table_location = table;
    *s.count_location = count;
    return kHostReqServed;
}

ULONG ReferenceShared(const void* in, ULONG in_size, void* out, ULONG out_size) {
    if (!in || in_size < sizeof(HostReferenceSharedIn) || !out || out_size < sizeof(void*))
        return kHostReqNotServed;
    HostReferenceSharedIn req;
    std::memcpy(&req, in, sizeof req);
    void* answer = nullptr;
    GlShared& s = Shared();
    std::lock_guard<std::mutex> lock(s.mu);
    if (req.index < RecordCount(s)) {
        if (req.index == kSharedRecordFreshBlockIndex) {
            answer = Alloc(req.size);
        } else {
            HostSharedRecord* rec = &Records(s)[req.index];
            if (++rec->ref_count == 1) {
                rec->size = req.size;
                rec->value = req.value;
                void* block = Alloc(req.size);
                if (block)
                    HostSharedRecordSetBlock(rec, block);
                else
                    std::memset(rec, 0, sizeof *rec);
            }
            answer = HostSharedRecordBlock(rec);
        }
    }
    std::memcpy(out, &answer, sizeof answer);
    return kHostReqServed;
}

ULONG ReleaseShared(const void* in, ULONG in_size) {
    if (!in || in_size < sizeof(ULONG)) return kHostReqNotServed;
    ULONG index;
    std::memcpy(&index, in, sizeof index);
    GlShared& s = Shared();
    std::lock_guard<std::mutex> lock(s.mu);
    if (index >= RecordCount(s)) return kHostReqSharedError;
    if (index == kSharedRecordFreshBlockIndex) {
        if (in_size < kReleaseSharedBlockOffset + sizeof(void*)) return kHostReqNotServed;
        void* block = nullptr;
        std::memcpy(&block, static_cast<const uint8_t*>(in) + kReleaseSharedBlockOffset, sizeof block);
        if (block) Free(block);
        return kHostReqServed;
    }
    HostSharedRecord* rec = &Records(s)[index];
    if (rec->ref_count == 0) return kHostReqSharedError;
    if (--rec->ref_count == 0) {
        void* block = HostSharedRecordBlock(rec);
        if (block) Free(block);
        std::memset(rec, 0, sizeof *rec);
    }
    return kHostReqServed;
}

}  // namespace

void HostGlSetHeap(HANDLE heap) { g_heap.store(heap); }

void* HostSharedRecordBlock(const HostSharedRecord* record) {
    void* block = nullptr;
    std::memcpy(&block, record->block_bytes, sizeof block);
    return block;
}

void HostSharedRecordSetBlock(HostSharedRecord* record, void* block) {
    std::memcpy(record->block_bytes, &block, sizeof block);
}

void HostSetSharedState(void** table_location, ULONG* count_location, const void* private_info) {
    GlShared& s = Shared();
    std::lock_guard<std::mutex> lock(s.mu);
    s.table_location = table_location;
    s.count_location = count_location;
    std::memset(s.adapter_block, 0, sizeof s.adapter_block);
    if (private_info)
        std::memcpy(s.adapter_block + 2, static_cast<const uint8_t*>(private_info) + 2, kHostAdapterBlockBytes - 2);
}

void* HostGetSharedState(ULONG type) {
    GlShared& s = Shared();
    std::lock_guard<std::mutex> lock(s.mu);
    switch (type) {
    case 1: return s.adapter_block;
    case 2: return s.table_location;
    case 3: return s.count_location;
    default: plat::DebuggerStop("unknown shared-state type"); return nullptr;
    }
}

void HostResetSharedState() {
    GlShared& s = Shared();
    std::lock_guard<std::mutex> lock(s.mu);
    s.table_location = nullptr;
    s.count_location = nullptr;
    std::memset(s.adapter_block, 0, sizeof s.adapter_block);
}

ULONG GlHostServiceRequest(ULONG_PTR host, ULONG code, const void* in, ULONG in_size, void* out, ULONG out_size,
                           ULONG* bytes_returned) {
    switch (code) {
    case kHostReqMapRange:
    case kHostReqUnmapRange:
    case kHostReqShareView:
    case kHostReqReleaseView: return kHostReqServed;
    case kHostReqReadOption:
        return host_internal::ReadOptionRequest(in, in_size, out, out_size, bytes_returned);
    case kHostReqWriteOption: return host_internal::WriteOptionRequest(in, in_size);
    case kHostReqAdapterBlock: {
        if (!out || out_size < kHostAdapterBlockBytes) return kHostReqNotServed;
        GlShared& s = Shared();
        std::lock_guard<std::mutex> lock(s.mu);
        std::memcpy(out, s.adapter_block, kHostAdapterBlockBytes);
        return kHostReqServed;
    }
    case kHostReqCreateShared: return CreateShared(in, in_size);
    case kHostReqReferenceShared: return ReferenceShared(in, in_size, out, out_size);
    case kHostReqReleaseShared: return ReleaseShared(in, in_size);
    case kHostReqAllocPages:
        return host_internal::AllocPagesRequest(in, in_size, out, out_size, bytes_returned, true);
    case kHostReqFreePages: return host_internal::FreePagesRequest(in, in_size);
    default: return kHostReqNotServed;
    }
}

const HostServices kHostServicesGl = {
    "opengl",
    GlCreateHeap,
    GlDestroyHeap,
    GlHeapAlloc,
    GlHeapFree,
    GlHeapAllocPlain,
    GlHeapFree,
    host_internal::QueryCounter,
    host_internal::QueryFrequency,
    host_internal::DebugPrint,
    GlMapFile,
    GlUnmapFile,
    host_internal::DeleteFile,
    host_internal::ProcessId,
    host_internal::ThreadId,
    host_internal::FillStamp,
    host_internal::NoOp,
    GlHostServiceRequest,
    nullptr,
    host_internal::OpenOptionKey,
    host_internal::ReadOptionKey,
    host_internal::WriteOptionKey,
    host_internal::CloseOptionKey,
};
