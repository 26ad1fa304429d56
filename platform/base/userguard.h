// User-address guard: the stand-in for structured exception handling around
// user buffers and for ProbeForRead / ProbeForWrite. Tests (and the runtime
// stand-ins) register the ranges a "user process" may touch with their
// rights; the driver copies through the guarded routines, which return a
// fault code instead of crashing when a range is missing, lacks the right or
// was invalidated.
#pragma once
#include <cstddef>
#include <cstdint>
#include "platform/base/types.h"

namespace plat {

enum UserAccess : uint32_t { USER_READ = 1, USER_WRITE = 2, USER_RW = 3 };

// Adding replaces whatever part of older ranges it overlaps and makes an
// invalidated span inside it valid again. Adjacent ranges together cover a
// buffer that spans them.
void UserRangeAdd(const void* base, size_t size, uint32_t access);
void UserRangeRemove(const void* base);  // removes the range starting at base
void UserRangeInvalidate(const void* base, size_t size);  // later access faults
void UserRangesClear();

// True when [p, p+size) lies inside registered ranges with `access`; false
// when p + size wraps around the address space.
bool UserRangeValid(const void* p, size_t size, uint32_t access);

// ProbeForRead / ProbeForWrite: STATUS_SUCCESS or STATUS_ACCESS_VIOLATION
// (STATUS_DATATYPE_MISALIGNMENT is not modelled; a misaligned address with
// alignment > 1 gives STATUS_ACCESS_VIOLATION too). Size 0 always succeeds.
NTSTATUS ProbeForRead(const void* p, size_t size, uint32_t alignment);
NTSTATUS ProbeForWrite(void* p, size_t size, uint32_t alignment);

// Guarded copies: STATUS_SUCCESS or STATUS_ACCESS_VIOLATION, copying nothing
// on a fault.
NTSTATUS CopyFromUser(void* dst, const void* user_src, size_t size);
NTSTATUS CopyToUser(void* user_dst, const void* src, size_t size);

}  // namespace plat
