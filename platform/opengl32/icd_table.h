// The table of entry points a client driver hands the OpenGL runtime from
// DrvSetContext: a count of the entries the runtime takes (the OpenGL 1.1
// table, 336), then the entries; and the two records of a present (the
// driver's request and the runtime's answer). Defined once here; the
// driver's dispatch tables are laid out the same way.
#pragma once
#include <cstddef>
#include <cstdint>

namespace gl32 {

constexpr uint32_t kTableSlots = 336;

struct IcdProcTable {
    uint32_t count;
    const void* entries[kTableSlots];
};
constexpr size_t kIcdTableEntriesOffset = offsetof(IcdProcTable, entries);
#if defined(__i386__)
static_assert(kIcdTableEntriesOffset == 4);
#else
static_assert(kIcdTableEntriesOffset == 8);
#endif

// The present request a driver hands the runtime's present callback.
struct IcdPresentRequest {
    uint32_t version;    // 2
    uint32_t sync;       // 0
    uint32_t luid_low;   // the adapter
    uint32_t luid_high;
    void* private_data;  // the driver's, handed back in IcdPresentBuffers
    int32_t left, top, right, bottom;  // the update rectangle
};
// What the runtime hands the driver's DrvPresentBuffers: the window's
// redirection surface by its global handle (0 when the window has none),
// the adapter, the present token and the request's private data.
struct IcdPresentBuffers {
    uint32_t shared_handle;
    uint32_t luid_low;
    uint32_t luid_high;
    uint32_t reserved;
    uint64_t token;
    void* private_data;
};
static_assert(offsetof(IcdPresentRequest, luid_low) == 8);
static_assert(offsetof(IcdPresentRequest, private_data) == 16);
static_assert(offsetof(IcdPresentBuffers, luid_low) == 4);
static_assert(offsetof(IcdPresentBuffers, token) == 16);
static_assert(offsetof(IcdPresentBuffers, private_data) == 24);
#if defined(__i386__)
static_assert(offsetof(IcdPresentRequest, left) == 20);
static_assert(sizeof(IcdPresentRequest) == 36);
#endif

}  // namespace gl32
