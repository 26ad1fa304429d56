// Buffer objects: binding, data, sub-data, map and unmap, queries, the
// object-buffer interface over the same records, and deletion by the
// namespace protocol.
#include "OpenGLCore/objects/gl_buffer.h"

#include <cstring>

#include "OpenGLCore/core/gl_dispatch.h"
#include "OpenGLCore/core/gl_entries.h"
#include "OpenGLCore/core/gl_setter.h"
#include "OpenGLCore/objects/gl_namespace.h"
#include "OpenGLCore/objects/gl_object_enums.h"

using namespace globj;

namespace {

GlNamespace* Ns(GlContext* ctx) { return static_cast<GlNamespace*>(ctx->ns.buffers); }

// Arguments a hook does not take go as 0. What the result means depends on the slot: data,
// sub-data and unmap answer nonzero for success, map answers an address, and the callers here
// ignore the rest.
uint64_t Hook(GlContext* ctx, uint32_t slot, uintptr_t a = 0, uintptr_t b = 0, uintptr_t c = 0, uintptr_t d = 0) {
    return ctx->hooks.slot[slot](ctx, a, b, c, d);
}
// Widens a pointer or an integer to a hook argument; the C-style cast is what lets one helper take
// both. Parameters come by value, so an array such as range decays and the hook gets its address,
// good for the length of the call.
template <class T>
uintptr_t W(T v) {
    return (uintptr_t)(v);
}

// The target index, or -1 after GL_INVALID_ENUM.
int TargetIndex(GLenum target) {
    // The result indexes bound and bound_name. The bind and delete code reaches the other target
    // as 1 - t, so a third target would need those places changed as well.
    if (target == kArrayBuffer) return 0;
    if (target == kElementArrayBuffer) return 1;
    __glSetError(GL_INVALID_ENUM);
    return -1;
}

// The nine usage values lie in three runs of three. 0x88E3 and 0x88E7 are the gaps between the
// runs, which a plain range test would let through.
bool ValidUsage(GLenum usage) {
    return usage >= kStreamDraw && usage <= kDynamicCopy && usage != 0x88E3 && usage != 0x88E7;
}

// The context of an entry that checks Begin/End and then its target; null
// after the error.
GlContext* TargetContext(GLenum target, int* t) {
    GlContext* ctx = __glGetCurrentContext();
    // Refuses 1 alone: the word is 2 while a batch of list vertices waits, and that state is legal
    // here. The entries that change state flush it themselves once their checks have passed.
    if (ctx->imm.begin_mode == 1) {
        __glSetError(GL_INVALID_OPERATION);
        return nullptr;
    }
    *t = TargetIndex(target);
    // After a bad target *t is -1, so callers must test the context before they index with it.
    return *t < 0 ? nullptr : ctx;
}

// The buffer bound to `target`, after the checks every data entry makes
// first; null after recording the error.
GlBufferObject* BoundBuffer(GlContext** out, GLenum target, int* t) {
    GlContext* ctx = TargetContext(target, t);
    *out = ctx;
    // *out is null after a context or target error but set when merely no buffer is bound, so
    // callers test the returned buffer and not the context.
    if (!ctx) return nullptr;
    GlBufferObject* b = ctx->buffers.bound[*t];
    if (!b) __glSetError(GL_INVALID_OPERATION);
    return b;
}

// The range [offset, offset + size) lies inside the buffer (no sum that
// can wrap).
bool RangeInside(const GlBufferObject* b, intptr_t offset, intptr_t size) {
    if (offset < 0 || size < 0) return false;
    // The first test keeps the subtraction from going below zero. With a buffer of 100 bytes,
    // offset 60 and size 40 pass (40 <= 40), size 41 fails, and offset 100 with size 0 passes as
    // an empty range.
    return static_cast<uint64_t>(offset) <= b->size && static_cast<uint64_t>(size) <= b->size - static_cast<uint64_t>(offset);
}

// Expects a record from calloc: the data pointer, the array references, the flags and data_valid
// are not set here and rely on being zero already.
void InitBufferObject(GlBufferObject* b, uint32_t name) {
    b->name = name;
    b->access = kReadWrite;
    b->mapped = 0;
    b->map_pointer = 0;
    b->usage = kStaticDraw;
    b->size = 0;
    b->backend = nullptr;
}

// ---- ARB entries ----

GLAPIENTRY void BindBuffer(GLenum target, GLuint name) {
    GlContext* ctx = __glSetterContext();
    if (!ctx) return;
    int t = TargetIndex(target);
    if (t < 0) return;
    // Vertices still waiting were issued under the old binding, so they are drawn before it
    // changes.
    __glFlushPendingWork(ctx);
    __glBindBufferObject(ctx, static_cast<uint32_t>(t), name);
}

// Names of 0 are skipped without an error. A buffer still used elsewhere survives the call:
// __glDeleteBufferObject, the namespace's delete callback, marks it and answers false, and
// __glReleaseBufferObject finishes the job later.
GLAPIENTRY void DeleteBuffers(GLsizei n, const GLuint* names) {
    GlContext* ctx = __glSetterContext();
    if (!ctx) return;
    if (n < 0) {
        __glSetError(GL_INVALID_VALUE);
        return;
    }
    __glFlushPendingWork(ctx);
    if (!names) return;
    for (GLsizei i = 0; i < n; ++i)
        if (names[i]) __glDeleteNamedObject(ctx, Ns(ctx), names[i]);
}

// Reserves names and makes no buffer records; the record of a name is created by
// __glBindBufferObject at its first bind.
GLAPIENTRY void GenBuffers(GLsizei n, GLuint* names) {
    GlContext* ctx = __glSetterContext();
    if (!ctx) return;
    if (n < 0) {
        __glSetError(GL_INVALID_VALUE);
        return;
    }
    __glGenObjectNames(ctx, Ns(ctx), n, names);
}

GLAPIENTRY GLboolean IsBuffer(GLuint name) {
    GlContext* ctx = __glSetterContext();
    if (!ctx) return 0;
    return __glIsNameUsed(ctx, Ns(ctx), name) ? 1 : 0;
}

GLAPIENTRY void BufferData(GLenum target, intptr_t size, const void* data, GLenum usage) {
    int t;
    GlContext* ctx = TargetContext(target, &t);
    if (!ctx) return;
    // Sizes are 32-bit in the buffer record: larger ones cannot be held.
    if (size < 0) {
        __glSetError(GL_INVALID_VALUE);
        return;
    }
    GlBufferObject* b = ctx->buffers.bound[t];
    if (!b) {
        __glSetError(GL_INVALID_OPERATION);
        return;
    }
    if (!ValidUsage(usage)) {
        __glSetError(GL_INVALID_ENUM);
        return;
    }
    // Comes after all the checks, so a rejected call leaves the waiting batch alone, and before
    // any byte changes, since waiting draws may read the old contents.
    __glFlushPendingWork(ctx);
    b->usage = usage;
    // Storage is replaced when the size changes. A call with the same size writes over the
    // existing block, and b->data keeps its address.
    if (static_cast<uint64_t>(size) != b->size) {
        ctx->os.free(ctx, b->data);
        // Pointer and size are cleared before the new allocation, so a failure below leaves a
        // consistent empty buffer and no pointer to the freed block.
        b->data = nullptr;
        b->size = 0;
        if (size) {
            // A size above 0x7FFFFFFF is not even tried and takes the same path as a failed
            // allocation. The cap also lets b->size fit the signed result of GetBufferParameteriv.
            b->data = static_cast<uint64_t>(size) > 0x7FFFFFFF
                          ? nullptr
                          : static_cast<uint8_t*>(ctx->os.alloc(ctx, static_cast<size_t>(size)));
            if (!b->data) {
                // The back end is told even on failure; it sees a size of 0 and no data, and so
                // can drop what it held for the old contents.
                Hook(ctx, kHookBufferData, W(b), W(t), W(data));
                b->data_valid = 0;
                __glSetError(GL_OUT_OF_MEMORY);
                return;
            }
            b->size = static_cast<uint32_t>(size);
        }
    }
    // Null data is legal and copies nothing: a block of unchanged size keeps its old bytes, a new
    // one has contents the caller must fill in.
    if (data && size) std::memcpy(b->data, data, static_cast<size_t>(size));
    // Runs after the copy, so the hook finds the record's size, usage and bytes already up to
    // date. Its answer decides whether the contents count as valid.
    b->data_valid = Hook(ctx, kHookBufferData, W(b), W(t), W(data)) ? 1 : 0;
    if (!b->data_valid) __glSetError(GL_OUT_OF_MEMORY);
}

// The buffer of a sub-data call after its checks: bound, the range inside
// it, not mapped; null after the error.
GlBufferObject* SubDataBuffer(GlContext** ctx, GLenum target, int* t, intptr_t offset, intptr_t size) {
    GlBufferObject* b = BoundBuffer(ctx, target, t);
    if (!b) return nullptr;
    // Tested before the mapped state, so a bad range on a mapped buffer reports GL_INVALID_VALUE.
    if (!RangeInside(b, offset, size)) {
        __glSetError(GL_INVALID_VALUE);
        return nullptr;
    }
    if (b->mapped) {
        __glSetError(GL_INVALID_OPERATION);
        return nullptr;
    }
    return b;
}

GLAPIENTRY void BufferSubData(GLenum target, intptr_t offset, intptr_t size, const void* data) {
    GlContext* ctx;
    int t;
    GlBufferObject* b = SubDataBuffer(&ctx, target, &t, offset, size);
    if (!b) return;
    __glFlushPendingWork(ctx);
    // Null data or a size of 0 is a quiet no-op once the checks have passed; b->data is null for a
    // buffer of size 0.
    if (!data || !size || !b->data) return;
    std::memcpy(b->data + offset, data, static_cast<size_t>(size));
    // Offset and size travel as one pointer to this pair, because the hook has four arguments and
    // the other three are taken. The last one is the caller's data, not the place in b->data.
    uintptr_t range[2] = {static_cast<uintptr_t>(offset), static_cast<uintptr_t>(size)};
    b->data_valid = Hook(ctx, kHookBufferSubData, W(b), W(t), W(range), W(data)) ? 1 : 0;
}

GLAPIENTRY void GetBufferSubData(GLenum target, intptr_t offset, intptr_t size, void* data) {
    GlContext* ctx;
    int t;
    GlBufferObject* b = SubDataBuffer(&ctx, target, &t, offset, size);
    if (!b || !data || !size) return;
    uintptr_t range[2] = {static_cast<uintptr_t>(offset), static_cast<uintptr_t>(size)};
    // The bytes are delivered by the back end and not copied from b->data here; unlike the
    // sub-data hook, this one gets no target index.
    Hook(ctx, kHookBufferGetSubData, W(b), W(range), W(data));
}

GLAPIENTRY void* MapBuffer(GLenum target, GLenum access) {
    GlContext* ctx;
    int t;
    GlBufferObject* b = BoundBuffer(&ctx, target, &t);
    if (!b) return nullptr;
    if (b->mapped) {
        __glSetError(GL_INVALID_OPERATION);
        return nullptr;
    }
    // Draws that wait may read this buffer, so they go out before the caller gets a pointer to
    // write through.
    __glFlushPendingWork(ctx);
    // The three access values are consecutive, so two comparisons cover them.
    if (access < kReadOnly || access > kReadWrite) {
        __glSetError(GL_INVALID_ENUM);
        return nullptr;
    }
    // Kept after the unmap, so a query then still answers the access of the latest map, or
    // read-write for a buffer not mapped yet.
    b->access = access;
    b->map_pointer = static_cast<uintptr_t>(Hook(ctx, kHookBufferMap, W(b)));
    b->mapped = 1;
    return reinterpret_cast<void*>(b->map_pointer);
}

GLAPIENTRY GLboolean UnmapBuffer(GLenum target) {
    GlContext* ctx;
    int t;
    GlBufferObject* b = BoundBuffer(&ctx, target, &t);
    if (!b) return 0;
    if (!b->mapped) {
        __glSetError(GL_INVALID_OPERATION);
        return 0;
    }
    __glFlushPendingWork(ctx);
    // A result of 0 tells the application that the contents were lost while mapped and must be
    // loaded again. The mapping ends either way, and data_valid follows the result.
    GLboolean result = Hook(ctx, kHookBufferUnmap, W(b)) ? 1 : 0;
    b->mapped = 0;
    b->map_pointer = 0;
    b->data_valid = result;
    return result;
}

GLAPIENTRY void GetBufferParameteriv(GLenum target, GLenum pname, GLint* params) {
    GlContext* ctx;
    int t;
    GlBufferObject* b = BoundBuffer(&ctx, target, &t);
    if (!b) return;
    GLint v;
    switch (pname) {
        case kBufferSize: v = static_cast<GLint>(b->size); break;
        case kBufferUsage: v = static_cast<GLint>(b->usage); break;
        case kBufferAccess: v = static_cast<GLint>(b->access); break;
        case kBufferMapped: v = b->mapped; break;
        default: __glSetError(GL_INVALID_ENUM); return;
    }
    if (params) *params = v;
}

GLAPIENTRY void GetBufferPointerv(GLenum target, GLenum pname, void** params) {
    int t;
    GlContext* ctx = TargetContext(target, &t);
    if (!ctx) return;
    // Checked before the binding, so a wrong pname reports GL_INVALID_ENUM even with no buffer
    // bound.
    if (pname != kBufferMapPointer) {
        __glSetError(GL_INVALID_ENUM);
        return;
    }
    GlBufferObject* b = ctx->buffers.bound[t];
    if (!b) {
        __glSetError(GL_INVALID_OPERATION);
        return;
    }
    if (params) *params = reinterpret_cast<void*>(b->map_pointer);
}

// ---- object-buffer entries ----

// Calls an entry of the execute table (the vertex-array setters).
template <class Fn, class... A>
void CallEntry(GlSlot slot, A... args) {
    // The cast is unchecked: Fn must be the exact signature of the entry in that slot. Going
    // through the table reuses the ordinary setters and draw calls with their own checks and state
    // changes.
    reinterpret_cast<Fn>(const_cast<void*>(__glExecuteDispatchTable().slots[slot]))(args...);
}

// Null for name 0 and for a name without a record, such as one generated but not yet bound;
// callers turn that into GL_INVALID_VALUE.
GlBufferObject* LookupBuffer(GlContext* ctx, uint32_t name) {
    return name ? static_cast<GlBufferObject*>(__glLookupName(ctx, Ns(ctx), name)) : nullptr;
}

// The array-buffer binding set directly (no hook, no context records).
void SetArrayBinding(GlContext* ctx, uint32_t name, GlBufferObject* b) {
    // Takes no reference on the buffer, so it suits a short span: callers set it, run one pointer
    // setter and clear it again before they return.
    ctx->buffers.bound_name[0] = name;
    ctx->buffers.bound[0] = b;
}

GLAPIENTRY GLuint NewObjectBufferATI(GLsizei size, const void* pointer, GLenum usage) {
    GlContext* ctx = __glSetterContext();
    if (!ctx) return 0;
    // A bad usage reports GL_INVALID_VALUE here, not GL_INVALID_ENUM as in BufferData.
    if (size < 1 || (usage != kStaticAti && usage != kDynamicAti)) {
        __glSetError(GL_INVALID_VALUE);
        return 0;
    }
    __glFlushPendingWork(ctx);
    uint32_t name = __glGenNames(ctx, Ns(ctx), 1);
    if (!name) {
        __glSetError(GL_OUT_OF_MEMORY);
        return 0;
    }
    // Binding the new name creates its record, and BufferData below works on whatever is bound. On
    // failure the bind has already recorded the error, so it remains to give the name back.
    if (!__glBindBufferObject(ctx, 0, name)) {
        __glDeleteNames(ctx, Ns(ctx), name, 1);
        return 0;
    }
    BufferData(kArrayBuffer, size, pointer, usage == kStaticAti ? kStaticDraw : kDynamicDraw);
    __glBindBufferObject(ctx, 0, 0);
    return name;
}

GLAPIENTRY GLboolean IsObjectBufferATI(GLuint buffer) { return IsBuffer(buffer); }

// The unnamed last argument is ignored: bytes outside the updated range are kept whatever it says.
GLAPIENTRY void UpdateObjectBufferATI(GLuint buffer, GLuint offset, GLsizei size, const void* pointer, GLenum) {
    GlContext* ctx = __glSetterContext();
    if (!ctx) return;
    __glFlushPendingWork(ctx);
    // Name 0 leaves nothing bound, so BufferSubData reports GL_INVALID_OPERATION. The range and
    // mapped checks are also left to it.
    if (!__glBindBufferObject(ctx, 0, buffer)) return;
    BufferSubData(kArrayBuffer, static_cast<intptr_t>(offset), size, pointer);
    __glBindBufferObject(ctx, 0, 0);
}

template <class T>
void GetObjectBuffer(GLuint buffer, GLenum pname, T* params) {
    GlContext* ctx = __glSetterContext();
    if (!ctx) return;
    int64_t v = __glGetObjectBufferValue(ctx, buffer, pname);
    // -1 stands for an unknown buffer as well as an unknown pname, so both report
    // GL_INVALID_VALUE. The 64-bit type keeps a large unsigned size apart from it.
    if (v < 0) {
        __glSetError(GL_INVALID_VALUE);
        return;
    }
    if (params) *params = static_cast<T>(v);
}
GLAPIENTRY void GetObjectBufferfvATI(GLuint buffer, GLenum pname, GLfloat* params) { GetObjectBuffer(buffer, pname, params); }
GLAPIENTRY void GetObjectBufferivATI(GLuint buffer, GLenum pname, GLint* params) { GetObjectBuffer(buffer, pname, params); }

GLAPIENTRY void FreeObjectBufferATI(GLuint buffer) { DeleteBuffers(1, &buffer); }

using PointerFn = GLAPIENTRY void (*)(GLint, GLenum, GLsizei, const void*);
using TypePointerFn = GLAPIENTRY void (*)(GLenum, GLsizei, const void*);
using EdgePointerFn = GLAPIENTRY void (*)(GLsizei, const void*);

GLAPIENTRY void ArrayObjectATI(GLenum array, GLint size, GLenum type, GLsizei stride, GLuint buffer, GLuint offset) {
    GlContext* ctx = __glSetterContext();
    if (!ctx) return;
    GlBufferObject* b = LookupBuffer(ctx, buffer);
    if (!b) {
        __glSetError(GL_INVALID_VALUE);
        return;
    }
    __glFlushPendingWork(ctx);
    // GL pointer setters take their buffer from the array binding and then read the pointer
    // argument as a byte offset into it. Binding the buffer around the call is thus all it takes
    // to attach it to the array.
    SetArrayBinding(ctx, buffer, b);
    const void* p = reinterpret_cast<const void*>(static_cast<uintptr_t>(offset));
    switch (array) {
        case kVertexArray: CallEntry<PointerFn>(kSlot_glVertexPointer, size, type, stride, p); break;
        case kNormalArray: CallEntry<TypePointerFn>(kSlot_glNormalPointer, type, stride, p); break;
        case kColorArray: CallEntry<PointerFn>(kSlot_glColorPointer, size, type, stride, p); break;
        case kTexCoordArray: CallEntry<PointerFn>(kSlot_glTexCoordPointer, size, type, stride, p); break;
        case kEdgeFlagArray: CallEntry<EdgePointerFn>(kSlot_glEdgeFlagPointer, stride, p); break;
        case kFogCoordArray: CallEntry<TypePointerFn>(kSlot_glFogCoordPointer, type, stride, p); break;
        case kSecondaryColorArray: CallEntry<PointerFn>(kSlot_glSecondaryColorPointer, size, type, stride, p); break;
        // Accepted without an error but without effect; __glGetArrayObjectValue accordingly
        // answers 0 for these two.
        case kIndexArray:
        case kWeightArray: break;
        case kElementArrayAti:
            // The element array has no pointer setter, so its state is written directly. The
            // offset goes into map_pointer, from which ElementSource and __glGetArrayObjectValue
            // read it back.
            b->map_pointer = offset;
            ctx->buffers.element_type = type;
            ctx->buffers.bound_name[1] = buffer;
            ctx->buffers.bound[1] = b;
            break;
        default: __glSetError(GL_INVALID_ENUM); break;
    }
    // Reached from every case, the error one included, so the temporary binding does not outlive
    // the call.
    SetArrayBinding(ctx, 0, nullptr);
}

template <class T>
void GetArrayObject(GLenum array, GLenum pname, T* params) {
    GlContext* ctx = __glSetterContext();
    if (!ctx) return;
    int64_t v = __glGetArrayObjectValue(ctx, array, pname);
    // -1 means a bad pname; an array that holds no buffer, or an unlisted one, answers 0 and is no
    // error.
    if (v == -1) {
        __glSetError(GL_INVALID_ENUM);
        return;
    }
    if (params) *params = static_cast<T>(v);
}
GLAPIENTRY void GetArrayObjectfvATI(GLenum array, GLenum pname, GLfloat* params) { GetArrayObject(array, pname, params); }
GLAPIENTRY void GetArrayObjectivATI(GLenum array, GLenum pname, GLint* params) { GetArrayObject(array, pname, params); }

// The checks the variant and attribute array-object entries share.
GlBufferObject* AttributeObjectBuffer(GlContext** out, GLenum type, GLsizei stride, GLuint buffer) {
    GlContext* ctx = __glSetterContext();
    *out = ctx;
    if (!ctx) return nullptr;
    // Checked in the order buffer, type, stride, and the first failure decides the error. The
    // flush comes last, so a refused call returns before it.
    GlBufferObject* b = LookupBuffer(ctx, buffer);
    if (!b) {
        __glSetError(GL_INVALID_VALUE);
        return nullptr;
    }
    if (type < kByte || type > kDouble) {
        __glSetError(GL_INVALID_ENUM);
        return nullptr;
    }
    if (stride < 0) {
        __glSetError(GL_INVALID_VALUE);
        return nullptr;
    }
    __glFlushPendingWork(ctx);
    return b;
}

using VariantPointerFn = GLAPIENTRY void (*)(GLuint, GLenum, GLuint, const void*);
using AttribPointerFn = GLAPIENTRY void (*)(GLuint, GLint, GLenum, GLboolean, GLsizei, const void*);

GLAPIENTRY void VariantArrayObjectATI(GLuint id, GLenum type, GLsizei stride, GLuint buffer, GLuint offset) {
    GlContext* ctx;
    GlBufferObject* b = AttributeObjectBuffer(&ctx, type, stride, buffer);
    if (!b) return;
    // Same pattern as ArrayObjectATI: the setter picks the buffer up from the array binding and
    // takes the offset as its pointer.
    SetArrayBinding(ctx, buffer, b);
    CallEntry<VariantPointerFn>(kSlot_glVariantPointerEXT, id, type, static_cast<GLuint>(stride),
                                reinterpret_cast<const void*>(static_cast<uintptr_t>(offset)));
    SetArrayBinding(ctx, 0, nullptr);
}

GLAPIENTRY void VertexAttribArrayObjectATI(GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride,
                                           GLuint buffer, GLuint offset) {
    GlContext* ctx;
    GlBufferObject* b = AttributeObjectBuffer(&ctx, type, stride, buffer);
    if (!b) return;
    SetArrayBinding(ctx, buffer, b);
    CallEntry<AttribPointerFn>(kSlot_glVertexAttribPointer, index, size, type, normalized, stride,
                               reinterpret_cast<const void*>(static_cast<uintptr_t>(offset)));
    SetArrayBinding(ctx, 0, nullptr);
}

// The buffer name or offset of an array slot, -1 for another pname.
int64_t SlotObjectValue(GlContext* ctx, uint32_t slot, GLenum pname) {
    if (pname != kArrayObjectBuffer && pname != kArrayObjectOffset) return -1;
    // A slot fed from client memory answers 0 for both values, so its client pointer is not
    // reported as an offset.
    if (!ctx->buffers.array_object[slot]) return 0;
    if (pname == kArrayObjectBuffer) return ctx->buffers.array_name[slot];
    return static_cast<int64_t>(reinterpret_cast<uintptr_t>(ctx->buffers.array_pointer[slot]));
}

template <class T>
void GetVertexAttribArrayObject(GLuint index, GLenum pname, T* params) {
    GlContext* ctx = __glSetterContext();
    if (!ctx) return;
    if (index >= 16) {
        __glSetError(GL_INVALID_VALUE);
        return;
    }
    // Generic attributes take the slots from 16 up, so index 3 reads slot 19. The conventional
    // arrays lie below, with texture coordinates ending at slot 15.
    int64_t v = SlotObjectValue(ctx, 16 + index, pname);
    if (v < 0) {
        __glSetError(GL_INVALID_ENUM);
        return;
    }
    if (params) *params = static_cast<T>(v);
}
GLAPIENTRY void GetVertexAttribArrayObjectfvATI(GLuint index, GLenum pname, GLfloat* params) {
    GetVertexAttribArrayObject(index, pname, params);
}
GLAPIENTRY void GetVertexAttribArrayObjectivATI(GLuint index, GLenum pname, GLint* params) {
    GetVertexAttribArrayObject(index, pname, params);
}

// A variant's array slot comes from the vertex-shader symbol tables.
template <class T>
void GetVariantArrayObject(GLuint id, GLenum pname, T* params) {
    GlContext* ctx = __glSetterContext();
    if (!ctx) return;
    // An id outside this range does not reach the module. The module's answer is checked at both
    // ends as well, because it indexes the slot arrays in SlotObjectValue.
    const int slot = id >= 0x20000000u && id <= 0x3FFFFFFFu ? __glModules().variant_array_index(ctx, id) : -1;
    if (slot < 0 || slot >= static_cast<int>(kGlArraySlots)) {
        __glSetError(GL_INVALID_VALUE);
        return;
    }
    int64_t v = SlotObjectValue(ctx, static_cast<uint32_t>(slot), pname);
    if (v < 0) {
        __glSetError(GL_INVALID_ENUM);
        return;
    }
    if (params) *params = static_cast<T>(v);
}
GLAPIENTRY void GetVariantArrayObjectfvATI(GLuint id, GLenum pname, GLfloat* params) { GetVariantArrayObject(id, pname, params); }
GLAPIENTRY void GetVariantArrayObjectivATI(GLuint id, GLenum pname, GLint* params) { GetVariantArrayObject(id, pname, params); }

GLAPIENTRY void ElementPointerATI(GLenum type, const void* pointer) {
    GlContext* ctx = __glSetterContext();
    if (!ctx) return;
    if (type != kUnsignedByte && type != kUnsignedShort && type != kUnsignedInt) {
        __glSetError(GL_INVALID_ENUM);
        return;
    }
    __glFlushPendingWork(ctx);
    ctx->buffers.element_type = type;
    ctx->buffers.element_pointer = pointer;
    // ElementSource prefers a bound element buffer over the client pointer, so the binding must be
    // cleared or the new pointer would be ignored.
    ctx->buffers.bound_name[1] = 0;
    ctx->buffers.bound[1] = nullptr;
}

// The element data of the object-buffer interface: the bound element
// buffer's offset, else the client pointer.
const void* ElementSource(GlContext* ctx) {
    // The offset is the one ArrayObjectATI stored. The draw entry reads it as an offset and not an
    // address because this buffer is the element binding.
    if (ctx->buffers.bound[1]) return reinterpret_cast<const void*>(ctx->buffers.bound[1]->map_pointer);
    return ctx->buffers.element_pointer;
}

using DrawElementsFn = GLAPIENTRY void (*)(GLenum, GLsizei, GLenum, const void*);
using DrawRangeElementsFn = GLAPIENTRY void (*)(GLenum, GLuint, GLuint, GLsizei, GLenum, const void*);

GlContext* ElementArrayContext() {
    GlContext* ctx = __glGetCurrentContext();
    // A disabled element array is refused with the same error as a call inside Begin/End.
    if (ctx->imm.begin_mode == 1 || !ctx->state.enables.element_array) {
        __glSetError(GL_INVALID_OPERATION);
        return nullptr;
    }
    return ctx;
}

GLAPIENTRY void DrawElementArrayATI(GLenum mode, GLsizei count) {
    GlContext* ctx = ElementArrayContext();
    if (!ctx) return;
    // Mode and count pass through unchecked here; the type is the one remembered by ArrayObjectATI
    // or ElementPointerATI.
    CallEntry<DrawElementsFn>(kSlot_glDrawElements, mode, count, ctx->buffers.element_type, ElementSource(ctx));
}

GLAPIENTRY void DrawRangeElementArrayATI(GLenum mode, GLuint start, GLuint end, GLsizei count) {
    GlContext* ctx = ElementArrayContext();
    if (!ctx) return;
    CallEntry<DrawRangeElementsFn>(kSlot_glDrawRangeElements, mode, start, end, count, ctx->buffers.element_type,
                                   ElementSource(ctx));
}

template <class F>
GlEntry E(F f) {
    return reinterpret_cast<GlEntry>(f);
}

// E drops the function type, so the compiler cannot catch a mismatch: each row must pair a slot
// with a function of the signature that slot is called with.
const GlExecEntry kEntries[] = {
    {kSlot_glBindBuffer, E(&BindBuffer)},
    {kSlot_glDeleteBuffers, E(&DeleteBuffers)},
    {kSlot_glGenBuffers, E(&GenBuffers)},
    {kSlot_glIsBuffer, E(&IsBuffer)},
    {kSlot_glBufferData, E(&BufferData)},
    {kSlot_glBufferSubData, E(&BufferSubData)},
    {kSlot_glGetBufferSubData, E(&GetBufferSubData)},
    {kSlot_glMapBuffer, E(&MapBuffer)},
    {kSlot_glUnmapBuffer, E(&UnmapBuffer)},
    {kSlot_glGetBufferParameteriv, E(&GetBufferParameteriv)},
    {kSlot_glGetBufferPointerv, E(&GetBufferPointerv)},
    {kSlot_glNewObjectBufferATI, E(&NewObjectBufferATI)},
    {kSlot_glIsObjectBufferATI, E(&IsObjectBufferATI)},
    {kSlot_glUpdateObjectBufferATI, E(&UpdateObjectBufferATI)},
    {kSlot_glGetObjectBufferfvATI, E(&GetObjectBufferfvATI)},
    {kSlot_glGetObjectBufferivATI, E(&GetObjectBufferivATI)},
    {kSlot_glFreeObjectBufferATI, E(&FreeObjectBufferATI)},
    {kSlot_glArrayObjectATI, E(&ArrayObjectATI)},
    {kSlot_glGetArrayObjectfvATI, E(&GetArrayObjectfvATI)},
    {kSlot_glGetArrayObjectivATI, E(&GetArrayObjectivATI)},
    {kSlot_glVariantArrayObjectATI, E(&VariantArrayObjectATI)},
    {kSlot_glGetVariantArrayObjectfvATI, E(&GetVariantArrayObjectfvATI)},
    {kSlot_glGetVariantArrayObjectivATI, E(&GetVariantArrayObjectivATI)},
    {kSlot_glVertexAttribArrayObjectATI, E(&VertexAttribArrayObjectATI)},
    {kSlot_glGetVertexAttribArrayObjectfvATI, E(&GetVertexAttribArrayObjectfvATI)},
    {kSlot_glGetVertexAttribArrayObjectivATI, E(&GetVertexAttribArrayObjectivATI)},
    {kSlot_glElementPointerATI, E(&ElementPointerATI)},
    {kSlot_glDrawElementArrayATI, E(&DrawElementArrayATI)},
    {kSlot_glDrawRangeElementArrayATI, E(&DrawRangeElementArrayATI)},
};

}  // namespace

bool __glBindBufferObject(GlContext* ctx, uint32_t t, uint32_t name) {
    GlBufferBindings& bb = ctx->buffers;
    // Binding the same name again ends here, with no lookup and no hook call.
    if (name == bb.bound_name[t]) return true;
    GlNamespace* ns = Ns(ctx);
    GlBufferObject* b = nullptr;
    if (name) {
        b = static_cast<GlBufferObject*>(__glLookupName(ctx, ns, name));
        bool made = false;
        if (!b) {
            // A name bound for the first time gets its record here. The zeroed memory matters,
            // since InitBufferObject leaves the reference counts, flags and data pointer alone.
            b = static_cast<GlBufferObject*>(ctx->os.calloc(ctx, 1, sizeof(GlBufferObject)));
            if (!b) {
                __glSetError(GL_OUT_OF_MEMORY);
                return false;
            }
            InitBufferObject(b, name);
            made = true;
        }
        // The record and the map entry come before the binding changes, so
        // a failure leaves everything as it was.
        if (!__glBindObjectInContext(&b->head, ctx) || !__glMarkNameUsed(ctx, ns, name) ||
            (made && !__glStoreName(ctx, ns, name, b))) {
            // A record found in the namespace may be in use elsewhere and stays; one made by this
            // call has no other owner and is freed.
            if (made) {
                __glFreeObjectContextRefs(ctx, &b->head);
                ctx->os.free(ctx, b);
            }
            __glSetError(GL_OUT_OF_MEMORY);
            return false;
        }
    }
    GlBufferObject* old = bb.bound[t];
    // The new binding is stored before the old buffer is released, because that release may run a
    // delayed delete, which scans these bindings.
    bb.bound_name[t] = name;
    bb.bound[t] = b;
    // One context record covers both targets. With buffer 5 on both, binding 0 to the first keeps
    // the record, since the second still holds 5; clearing the second as well then drops it.
    if (old && old != b && bb.bound[1 - t] != old) {
        __glUnbindObjectInContext(&old->head, ctx);
        __glReleaseBufferObject(ctx, old);
    }
    // The back end hears of real buffers; binding 0 makes no call.
    if (b) Hook(ctx, kHookBufferBind, W(b), W(t));
    return true;
}

void __glReleaseBufferObject(GlContext* ctx, GlBufferObject* b) {
    // Completes a delete that was put off, once no context binding and no array slot holds the
    // buffer. The caller must not touch b afterwards, as it may be gone.
    if (!b->head.in_use && !b->array_refs && (b->flags & kGlObjectDeletePending))
        __glDeleteNamedObject(ctx, Ns(ctx), b->name);
}

bool __glDeleteBufferObject(GlContext* ctx, void* object) {
    auto* b = static_cast<GlBufferObject*>(object);
    GlBufferBindings& bb = ctx->buffers;
    for (uint32_t t = 0; t < 2; ++t) {
        if (bb.bound[t] != b) continue;
        // The mark is cleared while this context lets go and is set again below if uses remain.
        b->flags &= ~kGlObjectDeletePending;
        bb.bound_name[t] = 0;
        bb.bound[t] = nullptr;
        // For a buffer on both targets the first pass still sees it on the second and keeps the
        // record; the second pass finds the first already null and drops it, so the unbind happens
        // once.
        if (bb.bound[1 - t] != b) __glUnbindObjectInContext(&b->head, ctx);
    }
    for (uint32_t s = 0; s < kGlArraySlots; ++s) {
        if (bb.array_object[s] != b) continue;
        bb.array_name[s] = 0;
        bb.array_object[s] = nullptr;
        // Each slot holds one reference, so a buffer feeding three arrays loses three here.
        --b->array_refs;
    }
    if (b->head.in_use || b->array_refs) {
        // What is left belongs to uses this loop could not reach, such as other contexts sharing
        // the namespace. The mark lets __glReleaseBufferObject delete the buffer when the last of
        // them ends, and false reports that it still exists.
        b->flags |= kGlObjectDeletePending;
        return false;
    }
    GlNamespace* ns = Ns(ctx);
    // The name goes first, so a lookup cannot find a record about to be freed. The record itself
    // goes last, because the hook and the context references still need it.
    if (ns) __glDeleteNames(ctx, ns, b->name, 1);
    ctx->os.free(ctx, b->data);
    Hook(ctx, kHookBufferDelete, W(b));
    __glFreeObjectContextRefs(ctx, &b->head);
    ctx->os.free(ctx, b);
    return true;
}

int64_t __glGetObjectBufferValue(GlContext* ctx, uint32_t name, GLenum pname) {
    GlBufferObject* b = LookupBuffer(ctx, name);
    if (!b) return -1;
    if (pname == kBufferSize) return b->size;
    if (pname != kBufferUsage) return -1;
    if (b->usage == kStaticDraw) return kStaticAti;
    if (b->usage == kDynamicDraw) return kDynamicAti;
    // Other usages (set through glBufferData) report as dynamic.
    return kDynamicAti;
}

int64_t __glGetArrayObjectValue(GlContext* ctx, GLenum array, GLenum pname) {
    if (pname != kArrayObjectBuffer && pname != kArrayObjectOffset) return -1;
    // The element array has no slot of its own and is answered from the element binding.
    if (array == kElementArrayAti) {
        GlBufferObject* e = ctx->buffers.bound[1];
        if (!e) return 0;
        return pname == kArrayObjectBuffer ? int64_t{ctx->buffers.bound_name[1]} : static_cast<int64_t>(e->map_pointer);
    }
    uint32_t slot;
    switch (array) {
        case kVertexArray: slot = 0; break;
        case kNormalArray: slot = 2; break;
        case kColorArray: slot = 3; break;
        case kSecondaryColorArray: slot = 4; break;
        case kFogCoordArray: slot = 5; break;
        case kEdgeFlagArray: slot = 6; break;
        // Texture units map to slots 8 to 15 by the active client unit: unit 3 gives 11. The
        // remainder keeps the result below slot 16, where the generic attributes start.
        case kTexCoordArray: slot = 8 + ctx->state.enables.client_active_unit % 8; break;
        default: return 0;  // the index and weight arrays hold no buffer
    }
    return SlotObjectValue(ctx, slot, pname);
}

int __glInitBufferObjectState(GlContext* ctx) {
    // A namespace already present, whether created earlier or shared, is kept, so calling again
    // does no harm.
    if (ctx->ns.buffers) return 1;
    ctx->ns.buffers = __glCreateNamespace(ctx, 1024, 16000, 8192, &__glDeleteBufferObject);
    return ctx->ns.buffers ? 1 : 0;
}

void __glFreeBufferObjectState(GlContext* ctx) {
    GlNamespace* ns = Ns(ctx);
    if (!ns) return;
    // This context lets go of its bindings and arrays first, so no object
    // keeps a record or a reference of a context that is gone.
    for (uint32_t s = 0; s < kGlArraySlots; ++s) __glDetachArrayBuffer(ctx, s);
    // Binding 0 may finish a delayed delete, which works through the namespace, so this must
    // precede freeing it.
    for (uint32_t t = 0; t < 2; ++t) __glBindBufferObject(ctx, t, 0);
    __glReleaseAllObjectContextRefs(ctx, ns);
    __glFreeNamespace(ctx, ns);
    // Cleared so that a second call returns at the null test above.
    ctx->ns.buffers = nullptr;
}

int __glShareBufferNamespace(GlContext* ctx, GlContext* source) {
    auto** mine = reinterpret_cast<GlNamespace**>(&ctx->ns.buffers);
    GlNamespace* theirs = static_cast<GlNamespace*>(source->ns.buffers);
    // Nothing to share, or already shared: the context keeps what it has, and this too counts as
    // success.
    if (!theirs || *mine == theirs) return 1;
    // Slots and bindings still point at buffers of the old namespace, so they are let go before it
    // is replaced; otherwise the names would be looked up in one namespace and the objects come
    // from another.
    for (uint32_t s = 0; s < kGlArraySlots; ++s) __glDetachArrayBuffer(ctx, s);
    for (uint32_t t = 0; t < 2; ++t) __glBindBufferObject(ctx, t, 0);
    if (*mine) __glReleaseAllObjectContextRefs(ctx, *mine);
    __glShareNamespace(ctx, mine, theirs);
    return 1;
}

void __glBufferFillEntries(GlEntry* slots, int table) {
    // The other tables are left untouched; these functions belong to immediate execution.
    if (table != kGlExecuteEntries) return;
    for (const GlExecEntry& e : kEntries) slots[e.slot] = e.entry;
}
