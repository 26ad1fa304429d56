// The user-mapping record of the private control requests that map a kernel
// buffer into the calling process and undo it. The caller lays it out; the
// same 40 bytes in 64-bit and 32-bit processes (every address field is
// 64-bit).
//
//   +0  on input two 32-bit caller words; on output the memory descriptor
//   +8  size in bytes (in; out rounded up to whole pages)
//   +16 kernel buffer (in, optional; out)
//   +24 the first caller word, moved here from +0
//   +28 the second caller word, moved here from +4
//   +32 the user address (out)
#pragma once
#include <cstddef>
#include <cstdint>

namespace nivra {

struct UserMappingRecord {
    union {
        uint32_t CallerWords[2];  // input
        uint64_t Mdl;             // output
    };
    uint32_t Size;
    uint32_t Reserved;
    uint64_t KernelBuffer;
    uint32_t SavedWord0;
    uint32_t SavedWord1;
    uint64_t UserAddress;
};

static_assert(sizeof(UserMappingRecord) == 40);
static_assert(offsetof(UserMappingRecord, CallerWords) == 0);
static_assert(offsetof(UserMappingRecord, Mdl) == 0);
static_assert(offsetof(UserMappingRecord, Size) == 8);
static_assert(offsetof(UserMappingRecord, KernelBuffer) == 16);
static_assert(offsetof(UserMappingRecord, SavedWord0) == 24);
static_assert(offsetof(UserMappingRecord, SavedWord1) == 28);
static_assert(offsetof(UserMappingRecord, UserAddress) == 32);

}  // namespace nivra
