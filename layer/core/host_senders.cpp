// The layer operations that send host requests. Each reads the host handle
// from the layer context; answer records are cleared first, because a host
// may serve a request without writing its output.
#include <cstring>

#include "layer/core/host_requests.h"
#include "layer/core/host_services.h"
#include "layer/core/layer_context.h"

namespace {

// Turns the layer's sharing, mapping and query calls into fixed-size request records, passes them
// through Send to the installed host, and copies the answered fields back into the caller's
// record. A nonzero host result becomes kLayerRefused, or 0 in the value queries; only
// CtxSendCommandState hands the host's own status back. Answered addresses reach the caller's
// record only after the host has served the request, so a refusal leaves the old ones in place.
constexpr uint64_t kHostApertureSize = 0x8000000;  // 128 MB
constexpr ULONG kThreadKeyOsVersion = 0x501;

ULONG Send(LayerContext* ctx, ULONG code, const void* in, ULONG in_size, void* out, ULONG out_size) {
    ULONG returned = 0;
    return HostServiceRequest(CtxHostHandle(ctx), code, in, in_size, out, out_size, &returned);
}

}  // namespace

LayerStatus HostTranslateAddress(LayerContext* ctx, HostShareViewIn* record) {
    if (!record) return kLayerMissingPointer;
    HostShareViewIn in{record->process, record->view_offset, record->view_size, 0};
    HostShareViewOut out{};
    if (Send(ctx, kHostReqShareView, &in, sizeof in, &out, sizeof out) != kHostReqServed) return kLayerRefused;
    record->address = out.address;
    return kLayerOk;
}

LayerStatus HostReleaseAddress(LayerContext* ctx, const HostReleaseRecord* record) {
    if (!record) return kLayerMissingPointer;
    // Release reuses the share layout: the offset goes as 0, and the address field, sent as 0 when
    // sharing, names the view to release.
    HostShareViewIn in{record->process, 0, record->view_size, record->address};
    if (Send(ctx, kHostReqReleaseView, &in, sizeof in, nullptr, 0) != kHostReqServed) return kLayerRefused;
    return kLayerOk;
}

LayerStatus CtxShareRanges(LayerContext* ctx, HostShareList* list) {
    if (!list) return kLayerMissingPointer;
    const HostAdapterRecord* adapter = CtxHostAdapter(ctx);
    // Count and size are stored before the capacity test, so a caller whose list was too small can
    // read how many entries to provide. Without an adapter the count is 0 and the call succeeds
    // without sending anything.
    list->count = adapter ? adapter->range_count : 0;
    list->size = adapter ? adapter->range_size : 0;
    // Widened so that a large count cannot wrap in 32-bit builds: 0x0AAAAAAB entries need
    // 0x100000008 bytes, not 8. The 16-byte list head is not part of the capacity: 3 entries need
    // 72.
    const uint64_t need = static_cast<uint64_t>(list->count) * sizeof(HostShareEntry);
    if (list->capacity_bytes < need) return kLayerFailed;
    for (ULONG i = 0; i < list->count; ++i) {
        HostShareEntry* e = &list->entries[i];
        HostShareViewIn in{0, e->view_offset, list->size, 0};
        HostShareViewOut out{};
        // A refusal ends the loop at once; earlier entries already hold their answered addresses,
        // later ones are unchanged.
        if (Send(ctx, kHostReqShareView, &in, sizeof in, &out, sizeof out) != kHostReqServed) return kLayerRefused;
        e->address = out.address;
    }
    return kLayerOk;
}

LayerStatus CtxMapRange(LayerContext* ctx, HostRangeRecord* record) {
    if (!record) return kLayerMissingPointer;
    HostMapRangeIn in{};
    in.requested_address = record->requested;
    in.physical_base = record->physical_base;
    HostMapRangeOut out{};
    if (Send(ctx, kHostReqMapRange, &in, sizeof in, &out, sizeof out) != kHostReqServed) return kLayerRefused;
    record->mapped = out.mapped_address;
    record->second = out.second_address;
    return kLayerOk;
}

LayerStatus CtxUnmapRange(LayerContext* ctx, const uint64_t range[2]) {
    if (!range) return kLayerMissingPointer;
    HostUnmapRangeIn in{};
    // The words swap places: range[0] travels at +16 and range[1] at +0.
    in.second_word = range[1];
    in.first_word = range[0];
    if (Send(ctx, kHostReqUnmapRange, &in, sizeof in, nullptr, 0) != kHostReqServed) return kLayerRefused;
    return kLayerOk;
}

LayerStatus CtxQueryHostAperture(LayerContext* ctx, HostApertureRecord* record) {
    if (!record) return kLayerMissingPointer;
    record->base = 0;
    record->size = kHostApertureSize;
    return kLayerOk;
}

ULONG CtxQueryHostValue(LayerContext* ctx) {
    ULONG value = 0;
    if (Send(ctx, kHostReqQueryValue, nullptr, 0, &value, sizeof value) != kHostReqServed) return 0;
    return value;
}

uint64_t CtxGetThreadKey(LayerContext* ctx) {
    const HostAdapterRecord* adapter = CtxHostAdapter(ctx);
    // From version 5.1 on, the thread id itself is the key and no request is sent; an older
    // version or a missing adapter asks the host.
    if (adapter && adapter->os_version >= kThreadKeyOsVersion) return HostGetThreadId();
    uint64_t key = 0;
    if (Send(ctx, kHostReqThreadKey, nullptr, 0, &key, sizeof key) != kHostReqServed) return 0;
    return key;
}

ULONG CtxSendCommandState(LayerContext* ctx, void* record80, const HostSubmissionValues* submission) {
    if (!record80) return kHostReqNotServed;
    // Overwrites bytes 24 to 63 of the caller's own buffer (5 values of 8 bytes); the first 24 and
    // last 16 bytes stay as given.
    if (submission) std::memcpy(static_cast<uint8_t*>(record80) + 24, submission->values, sizeof submission->values);
    return Send(ctx, kHostReqCommandState, record80, kHostCommandStateBytes, nullptr, 0);
}
