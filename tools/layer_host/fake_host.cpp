#include "tools/layer_host/fake_host.h"

#include <cstring>

#include "layer/core/mem_alloc.h"
#include "nivra/escape_fence.h"
#include "platform/base/alloc.h"
#include "platform/base/fault.h"
#include "platform/base/registry.h"

namespace fake {
namespace {

Host g_host;
CmdStream g_stream;

void* HeapAlloc(ULONG, ULONG size, ULONG) { return plat::TrackedAlloc(size ? size : 1, plat::MakeTag("fake"), "heap"); }
void HeapFree(void* p) { plat::TrackedFree(p); }
void* HeapAllocPlain(ULONG size) { return HeapAlloc(0, size, 0); }
int CreateHeap() { return 1; }
void Nothing() {}

bool ReadValue(const std::string& name, ULONG* value) {
    auto v = plat::RegGetValue(kOptionsKey, name);
    if (!v || v->data.empty()) return false;
    ULONG x = 0;
    std::memcpy(&x, v->data.data(), v->data.size() < 4 ? v->data.size() : 4);
    *value = x;
    return true;
}

ULONG Request(ULONG_PTR, ULONG code, const void* in, ULONG in_size, void* out, ULONG out_size, ULONG* returned) {
    if (code == kHostReqReadOption) {
        ++g_host.option_requests;
        ULONG v = 0;
        if (ReadValue(Narrow(static_cast<const WCHAR*>(in)), &v) && out && out_size >= 4) {
            std::memcpy(out, &v, 4);
            if (returned) *returned = 4;
        }
        return 0;
    }
    if (code == kHostReqWriteOption) {
        ++g_host.option_requests;
        if (in_size != sizeof(HostWriteOptionIn)) return 1;
        const HostWriteOptionIn* w = static_cast<const HostWriteOptionIn*>(in);
        if (w->flags & 1) plat::RegSetBinary(kOptionsKey, Narrow(w->name), w->data, w->size);
        return 0;
    }
    return 1;
}

void* OpenKey(ULONG_PTR) {
    ++g_host.key_opens;
    return &g_host;
}
int ReadKey(void*, const WCHAR* name, ULONG* value) { return ReadValue(Narrow(name), value) ? 1 : 0; }
void WriteKey(void*, const WCHAR* name, const void* data, ULONG size) {
    plat::RegSetBinary(kOptionsKey, Narrow(name), data, size);
}
void CloseKey(void*) {}

int32_t Escape(LayerContext*, void* data, ULONG size) {
    constexpr int32_t kInvalid = static_cast<int32_t>(0xC000000D);
    if (size != sizeof(nivra::FencePageEscape) || !data) return kInvalid;
    auto* e = static_cast<nivra::FencePageEscape*>(data);
    if (e->Kind != nivra::kFenceEscapeKind) return kInvalid;
    switch (e->Operation) {
    case nivra::kFenceEscapeMapPage:
        ++g_host.map_calls;
        if (g_host.map_status) return g_host.map_status;
        e->Result = g_host.map_null ? 0 : reinterpret_cast<uintptr_t>(g_host.page);
        e->PhysicalAddress = g_host.page_phys;
        return 0;
    case nivra::kFenceEscapeAllocSlot:
        ++g_host.alloc_calls;
        if (g_host.alloc_status) return g_host.alloc_status;
        if (g_host.forced_slot) {
            e->Result = g_host.forced_slot;
            return 0;
        }
        for (ULONG i = 2; i < 1024; ++i) {
            if (g_host.slot_used[i]) continue;
            g_host.slot_used[i] = 1;
            g_host.page[i] = 0;
            e->Result = i;
            return 0;
        }
        return kInvalid;
    case nivra::kFenceEscapeReleaseSlot:
        ++g_host.release_calls;
        if (e->Slot < 2 || e->Slot >= 1024) return kInvalid;
        g_host.slot_used[e->Slot] = 0;
        g_host.released.push_back(e->Slot);
        return 0;
    default: return kInvalid;
    }
}

HostServices MakeServices(bool key_ops) {
    HostServices s = {};
    s.name = "fake";
    s.CreateHeap = CreateHeap;
    s.DestroyHeap = Nothing;
    s.HeapAlloc = HeapAlloc;
    s.HeapFree = HeapFree;
    s.HeapAllocPlain = HeapAllocPlain;
    s.HeapFreePlain = HeapFree;
    s.NoOp = Nothing;
    s.ServiceRequest = Request;
    s.Escape = Escape;
    if (key_ops) {
        s.OpenOptionKey = OpenKey;
        s.ReadOptionKey = ReadKey;
        s.WriteOptionKey = WriteKey;
        s.CloseOptionKey = CloseKey;
    }
    return s;
}

HostServices g_with_key = MakeServices(true);
HostServices g_without_key = MakeServices(false);

LayerStatus StreamAcquire(LayerContext*, HalCmdSpaceRequest* r) {
    ++g_stream.acquires;
    if (g_stream.fail || g_stream.used + r->words > 4096) {
        *r->write_ptr = nullptr;
        return 5;
    }
    *r->write_ptr = g_stream.buffer + g_stream.used;
    r->available = 4096 - g_stream.used;
    return 0;
}
void StreamCommit(LayerContext*, ULONG words) {
    g_stream.commits.push_back(words);
    g_stream.used += words;
}
void StreamFlush(LayerContext*) { ++g_stream.flushes; }
void StreamKick(LayerContext*) { ++g_stream.kicks; }
const HalCmdStreamOps kStreamOps = {StreamAcquire, StreamCommit, StreamFlush, StreamKick};

}  // namespace

Host& GetHost() { return g_host; }

void SetHostMode(ULONG mode) {
    g_with_key.host_mode = mode;
    g_without_key.host_mode = mode;
}
CmdStream& GetStream() { return g_stream; }

void Reset(bool key_ops) {
    plat::RegClearAll();
    plat::FaultResetAll();
    plat::TrackedResetAll();
    TypedBlockStatsReset();
    g_host.~Host();
    new (&g_host) Host();
    std::memset(g_host.page, 0, sizeof(g_host.page));
    std::memset(g_host.slot_used, 0, sizeof(g_host.slot_used));
    g_host.key_ops = key_ops;
    SetHostMode(kHostModeWddm);
    HostInstallServices(key_ops ? &g_with_key : &g_without_key);
    ResetStream();
}

void ResetStream(ULONG offset) {
    g_stream.used = offset;
    g_stream.fail = false;
    g_stream.acquires = 0;
    g_stream.flushes = 0;
    g_stream.kicks = 0;
    g_stream.commits.clear();
    std::memset(g_stream.buffer, 0, sizeof(g_stream.buffer));
    HalInstallCmdStream(&kStreamOps);
}

void SetOption(const std::string& name, uint32_t value) { plat::RegSetDword(kOptionsKey, name, value); }
bool HasValue(const std::string& name) { return plat::RegGetValue(kOptionsKey, name).has_value(); }

std::string Narrow(const WCHAR* name) {
    std::string s;
    for (; name && *name; ++name) s.push_back(static_cast<char>(*name));
    return s;
}

}  // namespace fake
