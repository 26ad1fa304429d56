// Buffer objects: the vertex-buffer-object and object-buffer entries, the
// binding of a name to a target, and the namespace's delete operation.
#pragma once
#include "OpenGLCore/core/gl_context.h"
#include "OpenGLCore/core/gl_objects.h"

// Back-end buffer hooks: 103 (object, target), 104 (object, target, data),
// 105 (object, target, {offset, size}, data), 106 and 107 (object), 108
// (object), 109 (object, {offset, size}, destination); a {offset, size}
// pair is the address of two words.
enum GlBufferHook : uint32_t {
    kHookBufferBind = 103,
    kHookBufferData = 104,
    kHookBufferSubData = 105,
    kHookBufferMap = 106,
    kHookBufferUnmap = 107,
    kHookBufferDelete = 108,
    kHookBufferGetSubData = 109,
};

int __glInitBufferObjectState(GlContext* ctx);
void __glFreeBufferObjectState(GlContext* ctx);
int __glShareBufferNamespace(GlContext* ctx, GlContext* source);
// False after GL_OUT_OF_MEMORY (binding unchanged).
bool __glBindBufferObject(GlContext* ctx, uint32_t target, uint32_t name);
bool __glDeleteBufferObject(GlContext* ctx, void* object);
// Completes a pending delete of a buffer no array and no context holds.
void __glReleaseBufferObject(GlContext* ctx, GlBufferObject* buffer);
// The object-buffer queries: -1 for a pname they do not answer.
int64_t __glGetObjectBufferValue(GlContext* ctx, uint32_t name, GLenum pname);
int64_t __glGetArrayObjectValue(GlContext* ctx, GLenum array, GLenum pname);

void __glBufferFillEntries(GlEntry* slots, int table);
