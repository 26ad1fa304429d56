// Object namespaces: the map from 32-bit names to object records of one
// object kind, the used-name ranges, the per-context reference lists of
// shared objects, and sharing by reference count.
#pragma once
#include <cstdint>

#include "OpenGLCore/core/gl_context.h"
#include "OpenGLCore/core/gl_objects.h"

// A used-name range {first, count}; the list is sorted and disjoint.
struct GlNameRange {
    GlNameRange* next;
    uint32_t first;
    uint32_t count;
};
// A hash chain node.
struct GlNameNode {
    GlNameNode* next;
    uint32_t name;
    void* object;
};

using GlDeleteObjectOp = bool (*)(GlContext* ctx, void* object);
using GlContextDataOp = uintptr_t (*)(GlContext* ctx, GlObjectContextRef** list);
using GlDetachOp = void (*)(GlContext* ctx, uintptr_t* data);

struct GlNamespace {
    void** direct;             // null without a direct table or after the switch to chains
    GlNameNode** buckets;      // null until the first node
    GlNameRange* ranges;
    int32_t refs;
    uint32_t direct_size;
    uint32_t direct_limit;
    uint32_t bucket_count;     // a power of two
    uint32_t bucket_mask;
    GlDeleteObjectOp delete_object;  // true: released, remove the map entry
    GlContextDataOp context_data;
    GlDetachOp detach;
};

// A namespace record; direct 0 means hash chains from the start.
GlNamespace* __glCreateNamespace(GlContext* ctx, uint32_t direct, uint32_t limit, uint32_t buckets,
                                 GlDeleteObjectOp del);

uint32_t __glGenNames(GlContext* ctx, GlNamespace* ns, int32_t n);
bool __glIsNameUsed(GlContext* ctx, GlNamespace* ns, uint32_t name);
void __glDeleteNames(GlContext* ctx, GlNamespace* ns, uint32_t first, int32_t count);
// Adds one name to the used ranges; false when a record cannot be had.
bool __glMarkNameUsed(GlContext* ctx, GlNamespace* ns, uint32_t name);
GlNameNode** __glFindHashedName(GlContext* ctx, GlNamespace* ns, uint32_t name);
GlNameNode* __glFindOrAddHashedName(GlContext* ctx, GlNamespace* ns, uint32_t name);
// `needed` is 64-bit: name + 1 of the largest name never wraps.
void __glGrowNamespaceArray(GlContext* ctx, GlNamespace* ns, uint64_t needed);
void* __glLookupName(GlContext* ctx, GlNamespace* ns, uint32_t name);
// False when the object could not be stored (no chain node).
bool __glStoreName(GlContext* ctx, GlNamespace* ns, uint32_t name, void* object);
void __glDeleteNamedObject(GlContext* ctx, GlNamespace* ns, uint32_t name);
// What every glGen* does with its namespace: n consecutive names into
// `names`; when none can be had, zeros and GL_OUT_OF_MEMORY.
void __glGenObjectNames(GlContext* ctx, GlNamespace* ns, GLsizei n, GLuint* names);

// The calling context's record on an object's lists.
GlObjectContextRef* __glBindObjectInContext(GlSharedObjectHeader* object, GlContext* ctx);
void __glUnbindObjectInContext(GlSharedObjectHeader* object, GlContext* ctx);
void __glReleaseObjectContextRef(GlContext* ctx, GlNamespace* ns, GlSharedObjectHeader* object);
void __glReleaseAllObjectContextRefs(GlContext* ctx, GlNamespace* ns);
// Frees every record of both lists (the object is being freed).
void __glFreeObjectContextRefs(GlContext* ctx, GlSharedObjectHeader* object);
uintptr_t __glLookupContextData(GlContext* ctx, GlObjectContextRef** list);

// Drops one reference; the last deletes every object and the record.
void __glFreeNamespace(GlContext* ctx, GlNamespace* ns);
// `*mine` is released and replaced by `theirs`, which gains a reference.
void __glShareNamespace(GlContext* ctx, GlNamespace** mine, GlNamespace* theirs);

// The namespaces of the programmable pipeline (ARB programs, shader
// objects, fragment shaders, vertex shaders), on the same records.
int __glCreateProgramNamespaces(GlContext* ctx);
void __glFreeProgramNamespaces(GlContext* ctx);
int __glShareProgramNamespaces(GlContext* ctx, GlContext* source);
