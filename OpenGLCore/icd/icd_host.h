// The layer's host calls in the OpenGL driver: lock, unlock, kick-off,
// escape and release of kernel allocations, answered through the
// kernel-thunk services of the GL context that owns the layer context
// (its host handle; 0: the process-wide table). The last host status is
// the layer context's error word.
#pragma once
#include <cstdint>

#include "OpenGLCore/core/gl_services.h"
#include "OpenGLCore/icd/icd_drawable.h"
#include "layer/core/host_services.h"
#include "nivra/gl_alloc_request.h"

struct SurfaceObject;

// The host table the driver installs for its layer contexts: the OpenGL
// host's with these calls behind render, lock, unlock and escape.
const HostServices& __wglHostServices();

// The layer's allocation record of a kernel allocation.
struct GlHostAllocation {
    uint32_t unset[4];    // 0xFFFFFFFF each
    uint32_t size;
    uint32_t kind;
    uint32_t alignment;
    uint32_t surface_word;  // surface property 54
    uint32_t resource;      // destroyed with the record, 0 when none
    uint32_t allocation;    // 0 when none
};
static_assert(sizeof(GlHostAllocation) == 40);

// The kernel's lock flags of the layer's.
uint32_t GlKernelLockFlags(ULONG layer_flags);

int32_t LH_LockAllocation(LayerContext* ctx, ULONG* allocation, void** address, ULONG layer_flags, ULONG sub_resource);
int32_t LH_UnlockAllocation(LayerContext* ctx, ULONG allocation);
int32_t LH_KickoffDMA(LayerContext* ctx, ULONG length, ULONG allocations, ULONG patches);
int32_t LH_Escape(LayerContext* ctx, void* block, ULONG size);
int32_t LH_Deallocate(LayerContext* ctx, GlHostAllocation* record);
// The layer's memory blocks of surfaces in video memory as kernel
// allocations (the host's allocate and deallocate callbacks): 0, the
// "not implemented" answer for blocks of the layer's own heap, or the
// kernel's status.
ULONG LH_AllocateSurfaceBlock(LayerContext* ctx, SysMemRequest* request);
ULONG LH_FreeSurfaceBlock(LayerContext* ctx, SysMemBlock* block);
// Creates the kernel allocation of a layer request (its Record is a
// GlHostAllocation), wraps an existing one or makes the shared primary:
// 0, 3 after an earlier host failure, or the kernel's status.
int32_t LH_CreateAlloc(LayerContext* ctx, nivra::GlAllocRequest* request);
// A new layer surface over an existing kernel allocation, described by its
// creator's private data (`source`, `source_size` bytes as the kernel hands
// it back), or null. The old surface, when given, is freed first.
SurfaceObject* __glHwWrapAllocation(LayerContext* ctx, const void* source, uint32_t source_size,
                                    uint32_t allocation, uint32_t resource, SurfaceObject* old_surface);

// Writes to *out the allocation handle (surface property 56) of one
// buffer: `which` 0 the context's current colour buffer, 1-3 the set's;
// 0 without a context or a surface there, or for `which` above 3.
void __glHwGetBufferAllocation(GlContext* ctx, const WglBufferSet* buffers, uint32_t which, uint32_t* out);

// The messages the host calls log.
extern const char kLhLockFail[];
extern const char kLhUnlockFail[];
extern const char kLhPrimaryFail[];
extern const char kLhDriverMismatch[];
extern const char kLhRenderFailed[];
