// Buffer-object hooks of the GL back end: the back-end record of each GL
// buffer object and its layer surface, made, filled, mapped, read and freed
// through device hooks 103-109.
#pragma once
#include <cstdint>

#include "OpenGLCore/backend/gl_hw_surface.h"

struct GlContext;
struct GlBufferObject;
struct SyncObject;

struct GlHwBufferRecord {
    GlHwBufferSurface storage;  // surface, offset, CPU pointer, pool (0: none), size
    uint32_t allocated;         // bytes of the storage, 0 until an allocation succeeded
    SyncObject* fence;          // the context's stream fence at the allocation
    uint32_t second;            // cleared at each allocation
};

uint64_t __glHwNewBufferObject(GlContext* ctx, uintptr_t object, uintptr_t, uintptr_t, uintptr_t);
uint64_t __glHwBufferData(GlContext* ctx, uintptr_t object, uintptr_t target, uintptr_t data, uintptr_t);
uint64_t __glHwBufferSubData(GlContext* ctx, uintptr_t object, uintptr_t target, uintptr_t range, uintptr_t data);
uint64_t __glHwMapBuffer(GlContext* ctx, uintptr_t object, uintptr_t, uintptr_t, uintptr_t);
uint64_t __glHwUnmapBuffer(GlContext* ctx, uintptr_t object, uintptr_t, uintptr_t, uintptr_t);
uint64_t __glHwDeleteBufferObject(GlContext* ctx, uintptr_t object, uintptr_t, uintptr_t, uintptr_t);
uint64_t __glHwGetBufferSubData(GlContext* ctx, uintptr_t object, uintptr_t range, uintptr_t destination, uintptr_t);

// Writes hooks 103-109 into the context's hook table.
void __glHwInstallBufferHooks(GlContext* ctx);
