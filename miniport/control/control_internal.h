// Shared pieces of the control request handlers: bounded access to the
// request's buffers and the request tables the dispatcher looks codes up in.
#pragma once
#include <cstdint>
#include <cstring>
#include <span>
#include "miniport/control/control.h"
#include "platform/base/status.h"

struct AdapterContext;
struct HwState;

namespace control {

// Input and output access never leaves the stated lengths: reads past the
// input give 0, writes past the output are dropped.
inline bool HasIn(const ControlRequest& r, uint32_t bytes) { return r.in && r.in_len >= bytes; }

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

// A length test that depends on the input (the request tables hold the
// others): ERROR_INSUFFICIENT_BUFFER with Information 0.
inline bool NeedOut(ControlRequest& r, uint32_t bytes) {
    if (r.out && r.out_len >= bytes) return true;
    Done(r, ERROR_INSUFFICIENT_BUFFER);
    return false;
}

// ---------------------------------------------------------------------------
// Request tables. Each group of requests describes its codes in a const
// table sorted by code: the lengths each buffer must have and who may send
// it. The dispatcher applies those checks once, in this order, before the
// handler runs: the gate (ERROR_ACCESS_DENIED for a privileged request from
// any other caller, ERROR_INVALID_FUNCTION for a TV request on an adapter
// without a TV or HDTV output), then the input length, then the output
// length (ERROR_INSUFFICIENT_BUFFER with Information 0). A buffer with a
// length rule must be present. Checks that depend on the input's contents
// stay in the handler.

struct Length {
    enum Rule : uint8_t { kAny, kAtLeast, kExactly, kEither };
    Rule rule;
    uint32_t bytes;
    uint32_t other;  // kEither: the second length accepted

    bool Accepts(const uint8_t* buffer, uint32_t length) const {
        switch (rule) {
            case kAny: return true;
            case kAtLeast: return buffer && length >= bytes;
            case kExactly: return buffer && length == bytes;
            case kEither: return buffer && (length == bytes || length == other);
        }
        return false;
    }
};
constexpr Length kAnyLength{Length::kAny, 0, 0};
constexpr Length AtLeast(uint32_t bytes) { return {Length::kAtLeast, bytes, 0}; }
constexpr Length Exactly(uint32_t bytes) { return {Length::kExactly, bytes, 0}; }
constexpr Length Either(uint32_t bytes, uint32_t other) { return {Length::kEither, bytes, other}; }

enum class Gate : uint8_t {
    kOpen,        // any caller
    kPrivileged,  // only a caller that holds the privilege (control.h)
    kTvOutput,    // only on an adapter with a TV or HDTV output
};

using RequestHandler = void (*)(AdapterContext* ctx, ControlRequest& r);

struct RequestDescriptor {
    uint32_t code;
    Length in;
    Length out;
    Gate gate;
    RequestHandler handler;
};
using RequestTable = std::span<const RequestDescriptor>;

// True when the codes rise strictly (sorted, none twice).
constexpr bool StrictlyRising(RequestTable table) {
    for (size_t i = 1; i < table.size(); ++i) {
        if (table[i - 1].code >= table[i].code) return false;
    }
    return true;
}

// The groups, in the order the dispatcher looks: first its own requests
// (standard video codes, private requests, memory sharing), then the display
// requests and the TV requests, which also answer every unknown code.
RequestTable StandardRequests();
RequestTable PrivateRequests();
RequestTable MemoryRequests();
RequestTable DisplayRequests();
RequestTable TvRequests();

// The row of `code` in `table`, or null.
const RequestDescriptor* FindRequest(RequestTable table, uint32_t code);
// True when every table rises strictly and no code is in two tables.
bool ControlTablesValid();

// Bytes of video memory a view shows: the memory left to the memory
// manager, halved while dual view shares it between two desktops.
uint32_t ControlVisibleMemory(const HwState* hw);

// The first view of the adapter (the one that owns the registry key that
// some requests always use).
AdapterContext* FirstView(AdapterContext* ctx);

// The display timer (0x232054 / 0x232058).
void TimerStart(AdapterContext* ctx);
void TimerStop(AdapterContext* ctx);

}  // namespace control
