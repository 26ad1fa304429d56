// The binding and deferred-deletion protocol every program-kind object
// follows (ARB programs, vertex shaders, fragment shaders): one record per
// context on the object's lists, creation on the first bind of a name, and
// deletion postponed while another context has the object bound.
#pragma once
#include <cstddef>
#include <cstdint>

#include "OpenGLCore/core/gl_context.h"
#include "OpenGLCore/objects/gl_namespace.h"

// The head of every program-kind object.
struct GlProgramKindHeader {
    GlSharedObjectHeader head;
    uint32_t flags;  // kGlObjectDeletePending
    uint32_t name;
};

// What the protocol needs of one kind.
struct GlProgramKind {
    size_t size;     // bytes of a new object
    uint32_t dirty;  // the kind's bit of the programs change word
    void (*init)(GlProgramKindHeader* object, uint32_t name, uintptr_t arg);
    // An existing object may be bound with `arg` (null: always).
    bool (*accept)(const GlProgramKindHeader* object, uintptr_t arg);
    // The back end's bind hook: true when the hardware binding changed.
    bool (*bind_hook)(GlContext* ctx, GlProgramKindHeader* object, uintptr_t* data);
    // After the object became current (rebind: the same name again); null none.
    void (*made_current)(GlContext* ctx, GlProgramKindHeader* object, uintptr_t arg, bool rebind);
};

// Marks bits of the programs change word (and its summary bit).
void __glMarkProgramState(GlContext* ctx, uint32_t bits);

// Binds `name` as the context's current object of a kind; `def` is the
// kind's default object (name 0), whose record heads its in-use list.
// False after the error was recorded (the old binding stays).
bool __glBindProgramKind(GlContext* ctx, GlNamespace* ns, GlProgramKindHeader** current, GlProgramKindHeader* def,
                         const GlProgramKind& kind, uint32_t name, uintptr_t arg);

// Releases one context's per-context data of a record being dropped.
using GlRecordRelease = void (*)(GlContext* owner, uintptr_t* data);

// What a kind's delete callback does besides the shared steps: unbind an
// object current in the calling context (binding name 0), and release the
// object's own parts before it is freed.
struct GlKindDelete {
    void (*unbind)(GlContext* ctx, GlProgramKindHeader* object);
    GlRecordRelease release_record;  // the idle records' per-context data
    void (*release)(GlContext* ctx, GlProgramKindHeader* object);
};

// A kind's delete callback: unbinds the object if it is current here
// (deletion pending cleared first), drops the context's record, keeps the
// object (deletion pending, false) while another context has it bound;
// otherwise releases the name and every idle record through its own
// context, then the object, and answers true.
bool __glDeleteProgramKindObject(GlContext* ctx, GlNamespace* ns, GlProgramKindHeader* object, bool current,
                                 const GlKindDelete& kind);

// A kind's namespace in `*slot`, made unless the context has one; false
// when out of memory.
bool __glMakeKindNamespace(GlContext* ctx, void** slot, uint32_t direct, uint32_t limit, uint32_t buckets,
                           GlDeleteObjectOp del, GlDetachOp detach);
// Drops the context's records from the objects of `*slot` and releases it.
void __glReleaseKindNamespace(GlContext* ctx, void** slot);
// Takes another context's namespace `theirs` in place of `*slot`; `unbind`
// (null: none) first lets go of the kind's named objects in this context.
void __glShareKindNamespace(GlContext* ctx, void** slot, void* theirs, void (*unbind)(GlContext* ctx));
// A default object's end with its context: its record's data through
// `release`, then its records.
void __glFreeDefaultObject(GlContext* ctx, GlProgramKindHeader* object, GlRecordRelease release);
// The default object's first record, and the object made current.
bool __glBindDefaultObject(GlContext* ctx, GlProgramKindHeader* object, GlProgramKindHeader** current);
// A shader kind's end with its context: a named current object is unbound
// (`unbind`), the namespace released, the default object freed (its
// record's data through `release`).
void __glFreeShaderKind(GlContext* ctx, void** slot, GlProgramKindHeader** current, GlProgramKindHeader* def,
                        void (*unbind)(GlContext* ctx), GlRecordRelease release);

// The object entries of the two shader extensions: glGen* hands out
// `range` names (0 and GL_INVALID_VALUE for none); glDelete* refuses
// name 0 and draws pending vertex work before deleting.
GLuint __glGenShaderKindNames(GlContext* ctx, void* ns, GLuint range);
void __glDeleteShaderKindName(GlContext* ctx, void* ns, GLuint id);

// Removes a name's map entry without deleting its object.
void __glForgetName(GlContext* ctx, GlNamespace* ns, uint32_t name);
