// The vertex arrays' references to buffer objects.
#include "OpenGLCore/core/gl_objects.h"

#include "OpenGLCore/core/gl_context.h"

// The slot is emptied before the count drops, so release_buffer runs with the slot already clear.
// The test for a non-zero count keeps it from wrapping below zero.
void __glDetachArrayBuffer(GlContext* ctx, uint32_t slot) {
    GlBufferBindings& b = ctx->buffers;
    GlBufferObject* old = b.array_object[slot];
    b.array_name[slot] = 0;
    b.array_object[slot] = nullptr;
    if (old && old->array_refs && --old->array_refs == 0) __glModules().release_buffer(ctx, old);
}

void __glAttachArrayBuffer(GlContext* ctx, uint32_t slot) {
    GlBufferBindings& b = ctx->buffers;
    GlBufferObject* now = b.bound[0];
    // Attaching the same object again refreshes the name and leaves its count unchanged.
    if (b.array_object[slot] == now) {
        b.array_name[slot] = b.bound_name[0];
        return;
    }
    if (now) ++now->array_refs;
    __glDetachArrayBuffer(ctx, slot);
    b.array_name[slot] = now ? b.bound_name[0] : 0;
    b.array_object[slot] = now;
}
