/*
 * Carries out binding, deletion, sharing and teardown for objects that start with a
 * GlProgramKindHeader, leaving what differs between kinds to callbacks. An object has one record
 * per context, on its in-use list while bound there and on its idle list otherwise, and the in-use
 * list decides whether a deletion can finish. Binding a new name creates the object, stores it in
 * the namespace and attaches a record before it becomes current. Deleting an object that another
 * context still has bound only flags it, and the bind that later empties its in-use list completes
 * the deletion. Default objects have name 0 and live outside the namespace.
 */
#include "OpenGLCore/program/prog_namespace.h"

#include "OpenGLCore/core/gl_marks.h"
#include "OpenGLCore/core/gl_setter.h"

void __glMarkProgramState(GlContext* ctx, uint32_t bits) { __glMarkWord(ctx, 9, bits); }

// A direct table just has its slot cleared, and a name beyond its size is ignored. In the hashed
// form the lookup yields the address of the link that points to the node, so the first node of a
// chain and a later one are unlinked the same way.
void __glForgetName(GlContext* ctx, GlNamespace* ns, uint32_t name) {
    if (ns->direct) {
        if (name < ns->direct_size) ns->direct[name] = nullptr;
        return;
    }
    GlNameNode** link = __glFindHashedName(ctx, ns, name);
    if (!link) return;
    GlNameNode* node = *link;
    *link = node->next;
    ctx->os.free(ctx, node);
}

bool __glBindProgramKind(GlContext* ctx, GlNamespace* ns, GlProgramKindHeader** current, GlProgramKindHeader* def,
                         const GlProgramKind& kind, uint32_t name, uintptr_t arg) {
    GlProgramKindHeader* old = *current;
    // Binding the same name again leaves the record lists' owner and the current pointer alone.
    // Pending work is flushed and the state marked only if the back end reports a change.
    if (old && old->name == name) {
        if (kind.made_current) kind.made_current(ctx, old, arg, true);
        GlObjectContextRef* rec = old == def ? def->head.in_use : __glBindObjectInContext(&old->head, ctx);
        if (!rec) {
            __glSetError(GL_OUT_OF_MEMORY);
            return false;
        }
        if (kind.bind_hook(ctx, old, &rec->data)) {
            __glMarkProgramState(ctx, kind.dirty);
            __glFlushPendingWork(ctx);
        }
        return true;
    }
    // Pending work was issued under the old binding, so it must be drawn before the current object
    // changes.
    __glFlushPendingWork(ctx);
    GlProgramKindHeader* object = def;
    bool made = false;
    if (name != 0) {
        object = static_cast<GlProgramKindHeader*>(__glLookupName(ctx, ns, name));
        __glMarkNameUsed(ctx, ns, name);
        if (!object) {
            object = static_cast<GlProgramKindHeader*>(ctx->os.calloc(ctx, 1, kind.size));
            if (!object) {
                __glSetError(GL_OUT_OF_MEMORY);
                return false;
            }
            kind.init(object, name, arg);
            // Without a map entry the object could never be found again.
            if (!__glStoreName(ctx, ns, name, object)) {
                ctx->os.free(ctx, object);
                __glSetError(GL_OUT_OF_MEMORY);
                return false;
            }
            // For ARB programs this refuses a name under another target: if name 7 was first bound
            // with target 0, binding it with target 1 records GL_INVALID_OPERATION and leaves the
            // old binding in place.
            made = true;
        } else if (kind.accept && !kind.accept(object, arg)) {
            __glSetError(GL_INVALID_OPERATION);
            return false;
        }
    }
    GlObjectContextRef* rec = object == def ? def->head.in_use : __glBindObjectInContext(&object->head, ctx);
    if (!rec) {
        // No record: the binding cannot be kept; a new object goes again.
        if (made) {
            __glForgetName(ctx, ns, name);
            ctx->os.free(ctx, object);
        }
        __glSetError(GL_OUT_OF_MEMORY);
        return false;
    }
    // The new object is current before the old one may be deleted, so the
    // delete callback does not find the old one current and rebind.
    *current = object;
    // A postponed deletion finishes here. Say contexts A and B both have program 5 bound and A
    // deletes it: B's record keeps it alive with the flag set. When B binds something else, the
    // in-use list empties and the object is deleted.
    if (old && old != def) {
        __glUnbindObjectInContext(&old->head, ctx);
        if (!old->head.in_use && (old->flags & kGlObjectDeletePending)) __glDeleteNamedObject(ctx, ns, old->name);
    }
    if (kind.made_current) kind.made_current(ctx, object, arg, false);
    // The hook's answer is not needed here, since a change of object marks the state in any case.
    kind.bind_hook(ctx, object, &rec->data);
    __glMarkProgramState(ctx, kind.dirty);
    return true;
}

bool __glDeleteProgramKindObject(GlContext* ctx, GlNamespace* ns, GlProgramKindHeader* object, bool current,
                                 const GlKindDelete& kind) {
    // Unbinding runs __glBindProgramKind with name 0, which deletes an old object that is flagged
    // and no longer in use. With the flag still set, that would free the object in the middle of
    // this function.
    if (current) {
        object->flags &= ~kGlObjectDeletePending;
        kind.unbind(ctx, object);
    }
    __glReleaseObjectContextRef(ctx, ns, &object->head);
    // Another context still has it bound. The name is not released either, so it keeps finding
    // this object until the deletion completes.
    if (object->head.in_use) {
        object->flags |= kGlObjectDeletePending;
        return false;
    }
    __glDeleteNames(ctx, ns, object->name, 1);
    // Each record is unlinked before it is freed, and its data is released through the context
    // that made it, which need not be the calling one.
    while (GlObjectContextRef* rec = object->head.idle) {
        object->head.idle = rec->next;
        kind.release_record(rec->context, &rec->data);
        // The record came from its own context's allocator.
        rec->context->os.free(rec->context, rec);
    }
    kind.release(ctx, object);
    ctx->os.free(ctx, object);
    return true;
}

bool __glMakeKindNamespace(GlContext* ctx, void** slot, uint32_t direct, uint32_t limit, uint32_t buckets,
                           GlDeleteObjectOp del, GlDetachOp detach) {
    if (*slot) return true;
    GlNamespace* ns = __glCreateNamespace(ctx, direct, limit, buckets, del);
    if (!ns) return false;
    ns->context_data = &__glLookupContextData;
    ns->detach = detach;
    *slot = ns;
    return true;
}

// Records are dropped before the namespace goes, since the namespace is what leads to the objects
// holding them.
void __glReleaseKindNamespace(GlContext* ctx, void** slot) {
    auto* ns = static_cast<GlNamespace*>(*slot);
    if (!ns) return;
    __glReleaseAllObjectContextRefs(ctx, ns);
    __glFreeNamespace(ctx, ns);
    *slot = nullptr;
}

// Unbinding must come while `*slot` still holds the old namespace, because letting go of an object
// may delete it there by name. Nothing is unbound when there is nothing to take or both already
// share.
void __glShareKindNamespace(GlContext* ctx, void** slot, void* theirs, void (*unbind)(GlContext* ctx)) {
    if (!theirs || *slot == theirs) return;
    if (unbind) unbind(ctx);
    if (*slot) __glReleaseAllObjectContextRefs(ctx, static_cast<GlNamespace*>(*slot));
    __glShareNamespace(ctx, reinterpret_cast<GlNamespace**>(slot), static_cast<GlNamespace*>(theirs));
}

bool __glBindDefaultObject(GlContext* ctx, GlProgramKindHeader* object, GlProgramKindHeader** current) {
    if (!__glBindObjectInContext(&object->head, ctx)) return false;
    *current = object;
    return true;
}

void __glFreeShaderKind(GlContext* ctx, void** slot, GlProgramKindHeader** current, GlProgramKindHeader* def,
                        void (*unbind)(GlContext* ctx), GlRecordRelease release) {
    // Falling back to the default object needs the default's record, so this precedes freeing it.
    if (*current && (*current)->name != 0) unbind(ctx);
    __glReleaseKindNamespace(ctx, slot);
    __glFreeDefaultObject(ctx, def, release);
    *current = nullptr;
}

GLuint __glGenShaderKindNames(GlContext* ctx, void* ns, GLuint range) {
    if (range == 0) {
        __glSetError(GL_INVALID_VALUE);
        return 0;
    }
    return __glGenNames(ctx, static_cast<GlNamespace*>(ns), static_cast<int32_t>(range));
}

void __glDeleteShaderKindName(GlContext* ctx, void* ns, GLuint id) {
    if (id == 0) {
        __glSetError(GL_INVALID_VALUE);
        return;
    }
    __glFlushPendingWork(ctx);
    __glDeleteNamedObject(ctx, static_cast<GlNamespace*>(ns), id);
}

void __glFreeDefaultObject(GlContext* ctx, GlProgramKindHeader* object, GlRecordRelease release) {
    // A default object serves a single context, so the head of the in-use list is its only record.
    // It is null if setup never got that far.
    if (GlObjectContextRef* rec = object->head.in_use) release(ctx, &rec->data);
    __glFreeObjectContextRefs(ctx, &object->head);
}
