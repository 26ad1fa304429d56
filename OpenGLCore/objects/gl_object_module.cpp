/*
 * Runs each step of a context's object state, from set-up and sharing to release, on the texture
 * half first and then on the buffer half.
 */
#include "OpenGLCore/objects/gl_object_module.h"

#include "OpenGLCore/objects/gl_buffer.h"
#include "OpenGLCore/objects/gl_teximage.h"
#include "OpenGLCore/objects/gl_texture.h"

// A texture failure skips the buffer set-up, and the result is 0.
int __glInitObjectState(GlContext* ctx) { return __glInitTextureState(ctx) && __glInitBufferObjectState(ctx); }

void __glFreeObjectState(GlContext* ctx) {
    __glFreeTextureState(ctx);
    __glFreeBufferObjectState(ctx);
}

int __glShareObjectState(GlContext* ctx, GlContext* source) {
    __glShareTextureNamespace(ctx, source);
    __glShareBufferNamespace(ctx, source);
    return 1;
}

void __glObjectFillEntries(GlEntry* slots, int table) {
    __glBufferFillEntries(slots, table);
    __glTextureFillEntries(slots, table);
    __glTexImageFillEntries(slots, table);
}
