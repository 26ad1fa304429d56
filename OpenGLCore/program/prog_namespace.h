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

// The shared steps of a kind's delete callback, after the kind unbound the
// object from the calling context: drops the context's record; keeps the
// object (deletion pending, false) while another context has it bound;
// otherwise releases the name and every idle record through its own
// context's `release` and answers true: the caller frees the object.
bool __glDeleteProgramKindObject(GlContext* ctx, GlNamespace* ns, GlProgramKindHeader* object,
                                 GlRecordRelease release);

// Removes a name's map entry without deleting its object.
void __glForgetName(GlContext* ctx, GlNamespace* ns, uint32_t name);
