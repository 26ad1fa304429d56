// Basic fixed-width types of the simulated Windows platform. Widths follow
// the platform's data model (LLP64): ULONG is always 32 bits, pointers and
// ULONG_PTR follow the build (64 bits in the host tree, 32 in the i386 one).
#pragma once
#include <cstddef>
#include <cstdint>

using UCHAR = uint8_t;
using USHORT = uint16_t;
using ULONG = uint32_t;
using LONG = int32_t;
using ULONG64 = uint64_t;
using LONG64 = int64_t;
using ULONGLONG = uint64_t;
using LONGLONG = int64_t;
using ULONG_PTR = uintptr_t;
using LONG_PTR = intptr_t;
using SIZE_T = size_t;
using BOOLEAN = uint8_t;
using BOOL = int32_t;
using WCHAR = char16_t;
using DWORD = uint32_t;
using WORD = uint16_t;
using BYTE = uint8_t;
using HANDLE = void*;
using PVOID = void*;

using NTSTATUS = int32_t;
using HRESULT = int32_t;

union LARGE_INTEGER {
    struct {
        uint32_t LowPart;
        int32_t HighPart;
    } u;
    int64_t QuadPart;
};
static_assert(sizeof(LARGE_INTEGER) == 8);

using PHYSICAL_ADDRESS = LARGE_INTEGER;

inline PHYSICAL_ADDRESS MakePhysical(uint64_t v) {
    PHYSICAL_ADDRESS p;
    p.QuadPart = static_cast<int64_t>(v);
    return p;
}

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// Globally unique identifier (interface and adapter ids).
struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
static_assert(sizeof(GUID) == 16);

// Counted wide string as the kernel passes names around.
struct UNICODE_STRING {
    USHORT Length;         // bytes, without terminator
    USHORT MaximumLength;  // bytes
    WCHAR* Buffer;
};
