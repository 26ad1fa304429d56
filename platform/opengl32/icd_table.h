// The table of entry points a client driver hands the OpenGL runtime from
// DrvSetContext: a count of the entries the runtime takes (the OpenGL 1.1
// table, 336), then the entries. Defined once here; the driver's dispatch
// tables are laid out the same way.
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

}  // namespace gl32
