// Shared pieces of the control request handlers: bounded access to the
// request's buffers and the handler groups the dispatcher calls.
#pragma once
#include <cstdint>
#include <cstring>
#include "miniport/control/control.h"
#include "platform/base/status.h"

struct AdapterContext;
struct HwState;

namespace control {

// Input and output access never leaves the stated lengths: reads past the
// input give 0, writes past the output are dropped.
inline bool HasIn(const ControlRequest& r, uint32_t bytes) { return r.in && r.in_len >= bytes; }
inline bool HasOut(const ControlRequest& r, uint32_t bytes) { return r.out && r.out_len >= bytes; }

inline uint32_t In32(const ControlRequest& r, uint32_t offset) {
    uint32_t v = 0;
    if (r.in && offset <= r.in_len && r.in_len - offset >= 4) std::memcpy(&v, r.in + offset, 4);
    return v;
}
inline uint64_t In64(const ControlRequest& r, uint32_t offset) {
    uint64_t v = 0;
    if (r.in && offset <= r.in_len && r.in_len - offset >= 8) std::memcpy(&v, r.in + offset, 8);
    return v;
}
// Dword `index` of the input.
inline uint32_t InDword(const ControlRequest& r, uint32_t index) { return In32(r, index * 4); }

inline bool OutBytes(ControlRequest& r, uint32_t offset, const void* data, uint32_t bytes) {
    if (!r.out || offset > r.out_len || r.out_len - offset < bytes) return false;
    std::memcpy(r.out + offset, data, bytes);
    if (offset + bytes > r.written) r.written = offset + bytes;
    return true;
}
inline bool Out16(ControlRequest& r, uint32_t offset, uint16_t v) { return OutBytes(r, offset, &v, 2); }
inline bool Out32(ControlRequest& r, uint32_t offset, uint32_t v) { return OutBytes(r, offset, &v, 4); }
inline bool Out64(ControlRequest& r, uint32_t offset, uint64_t v) { return OutBytes(r, offset, &v, 8); }
inline bool OutDword(ControlRequest& r, uint32_t index, uint32_t v) { return Out32(r, index * 4, v); }
// Zeroes the first `bytes` of the output (at most its length).
inline void OutZero(ControlRequest& r, uint32_t bytes) {
    if (!r.out) return;
    if (bytes > r.out_len) bytes = r.out_len;
    std::memset(r.out, 0, bytes);
    if (bytes > r.written) r.written = bytes;
}

inline void Done(ControlRequest& r, uint32_t status, ULONG_PTR info = 0) {
    r.status = status;
    r.info = status == NO_ERROR ? info : 0;
}

// The usual length test: ERROR_INSUFFICIENT_BUFFER with Information 0.
inline bool NeedIn(ControlRequest& r, uint32_t bytes) {
    if (HasIn(r, bytes)) return true;
    Done(r, ERROR_INSUFFICIENT_BUFFER);
    return false;
}
inline bool NeedOut(ControlRequest& r, uint32_t bytes) {
    if (HasOut(r, bytes)) return true;
    Done(r, ERROR_INSUFFICIENT_BUFFER);
    return false;
}
inline bool NeedInExactly(ControlRequest& r, uint32_t bytes) {
    if (r.in && r.in_len == bytes) return true;
    Done(r, ERROR_INSUFFICIENT_BUFFER);
    return false;
}
inline bool NeedOutExactly(ControlRequest& r, uint32_t bytes) {
    if (r.out && r.out_len == bytes) return true;
    Done(r, ERROR_INSUFFICIENT_BUFFER);
    return false;
}
// Privileged requests: ERROR_ACCESS_DENIED for any other caller.
inline bool NeedPrivilege(ControlRequest& r) {
    if (r.privileged) return true;
    Done(r, ERROR_ACCESS_DENIED);
    return false;
}

// Bytes of video memory a view shows: the memory left to the memory
// manager, halved while dual view shares it between two desktops.
uint32_t ControlVisibleMemory(const HwState* hw);

// The first view of the adapter (the one that owns the registry key that
// some requests always use).
AdapterContext* FirstView(AdapterContext* ctx);

// Handler groups; each returns false for a code it does not serve.
bool HandleStandard(AdapterContext* ctx, ControlRequest& r);  // 0x230xxx
bool HandlePrivate(AdapterContext* ctx, ControlRequest& r);   // 0x232008-0x2320C0, misc
bool HandleMemory(AdapterContext* ctx, ControlRequest& r);    // sharing, sections, aperture
// The display requests: always handled (unknown codes answer 1).
void HandleDisplay(AdapterContext* ctx, ControlRequest& r);

// The display timer (0x232054 / 0x232058).
void TimerStart(AdapterContext* ctx);
void TimerStop(AdapterContext* ctx);

}  // namespace control
