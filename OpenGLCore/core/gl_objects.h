// The records of shared GL objects that several GL folders read: the
// per-context reference records at the head of every bindable object, the
// buffer object and the buffer bindings of a context (vertex arrays and
// draws read them; the buffer-object module owns them).
#pragma once
#include <cstdint>

#include "OpenGLCore/core/gl_types.h"

struct GlContext;

// One context's record on an object's in-use or idle list.
struct GlObjectContextRef {
    GlContext* context;
    uintptr_t data;  // per-context data word, kept across rebinds
    GlObjectContextRef* next;
};
// The head of every bindable object.
struct GlSharedObjectHeader {
    GlObjectContextRef* in_use;  // contexts that have the object bound now
    GlObjectContextRef* idle;    // contexts that had it bound
};
constexpr uint32_t kGlObjectDeletePending = 0x1;

struct GlBufferObject {
    GlSharedObjectHeader head;
    uint32_t flags;         // bit 0 delete pending
    uint8_t data_valid;     // the back end accepted the last data, sub-data or unmap
    void* backend;          // the back end's buffer record (its bind hook creates it)
    uint32_t name;
    uint32_t size;          // bytes
    GLenum usage;
    GLenum access;
    uint8_t mapped;
    uintptr_t map_pointer;  // the mapped address, or the element offset of an element array
    uint8_t* data;          // system-memory copy (size bytes), null when size is 0
    // Vertex-array attachments of any context sharing the namespace: the
    // object stays while an array holds it, so a delete in another context
    // cannot leave that array pointing at freed memory.
    uint32_t array_refs;
};

constexpr uint32_t kGlArraySlots = 32;
struct GlBufferBindings {
    uint32_t bound_name[2];       // 0 GL_ARRAY_BUFFER, 1 GL_ELEMENT_ARRAY_BUFFER
    GlBufferObject* bound[2];
    GLenum element_type;          // the element array of the object-buffer interface (its enable: ctx->state.enables)
    const void* element_pointer;
    // The buffer attached to each vertex array (name, object).
    uint32_t array_name[kGlArraySlots];
    GlBufferObject* array_object[kGlArraySlots];
    const void* array_pointer[kGlArraySlots];  // each array's pointer word (an offset with a buffer)
};

// Attaches the buffer bound to GL_ARRAY_BUFFER (or none) to array slot
// `slot`, holding a reference; the one it replaces is released.
void __glAttachArrayBuffer(GlContext* ctx, uint32_t slot);
// Drops the array slot's buffer (name 0, no object).
void __glDetachArrayBuffer(GlContext* ctx, uint32_t slot);

// A texture image moved between client memory (under the pixel store
// modes) and a level's memory (tight rows of the level's stored layout):
// the region x, y, z, width, height, depth of the level, in stored texels
// (the border included).
struct GlTexImageTransfer {
    uint8_t pack;            // 0: client to level, 1: level to client
    GLenum format, type;     // client side
    const void* client;      // source when unpacking, destination when packing
    uint8_t* level;
    uint32_t level_width, level_height;
    GLenum level_format;     // the pixel path's format and type of the stored texels
    uint32_t level_type;
    uint32_t dims;           // 1, 2 or 3
    uint32_t x, y, z, width, height, depth;
};
