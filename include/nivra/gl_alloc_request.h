// The OpenGL driver's allocation request: the layer's 72-byte record that
// opens the allocation private data (nivra/allocation_private_data.h); the
// 128-byte surface description behind it is the layer's own create
// description. The first 16 bytes are the kernel's placement, flags, size
// and alignment. The 32-bit tree keeps its pointers as 32-bit words;
// the host tree keeps them as 64-bit words, with the surface and the
// description at the offsets the kernel reads and the second reference in
// the layer's own bytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include "nivra/allocation_private_data.h"

namespace nivra {

constexpr uint32_t kGlAllocRequestSize = kAllocationPrivateDataMinSize;

struct GlAllocRequest {
    uint32_t Kind;       // 0 AllocationPlacement
    uint32_t Flags;      // 4
    uint32_t Size;       // 8 bytes
    uint32_t Alignment;  // 12 bytes
#if UINTPTR_MAX == 0xFFFFFFFFu
    uint8_t Layer[24];         // 16 the layer's own
    void* Record;              // 40 the layer's allocation record to fill
    uint32_t Reserved44;
    uint32_t Resource;         // 48 resource handle of an existing resource
    uint32_t Reserved52;
    void* Surface;             // 56 the layer surface object, or null
    void* SecondReference;     // 60
    void* Description;         // 64 the 128-byte surface description, or null
    uint32_t Reserved68;
#else
    uint8_t Layer[16];         // 16 the layer's own
    void* SecondReference;     // 32
    void* Record;              // 40 the layer's allocation record to fill
    uint32_t Resource;         // 48 resource handle of an existing resource
    uint32_t Reserved52;
    void* Surface;             // 56 the layer surface object, or null
    void* Description;         // 64 the 128-byte surface description, or null
#endif
};

static_assert(sizeof(GlAllocRequest) == kGlAllocRequestSize);
static_assert(offsetof(GlAllocRequest, Kind) == offsetof(AllocationPrivateData, Placement));
static_assert(offsetof(GlAllocRequest, Size) == offsetof(AllocationPrivateData, Size));
static_assert(offsetof(GlAllocRequest, Alignment) == offsetof(AllocationPrivateData, Alignment));
static_assert(offsetof(GlAllocRequest, Record) == 40);
static_assert(offsetof(GlAllocRequest, Resource) == 48);
static_assert(offsetof(GlAllocRequest, Surface) == 56);
static_assert(offsetof(GlAllocRequest, Description) == 64);
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(offsetof(GlAllocRequest, SecondReference) == 60);
#else
static_assert(offsetof(GlAllocRequest, SecondReference) == 32);
static_assert(offsetof(GlAllocRequest, Surface) == offsetof(AllocationPrivateData, SurfaceObject));
static_assert(offsetof(GlAllocRequest, Description) == offsetof(AllocationPrivateData, SurfaceDescription));
#endif

}  // namespace nivra
