// Name allocation by used-name ranges, the direct table and its switch to
// hash chains, deletion through the kind's delete operation, the context
// reference lists of shared objects, and the release of a namespace.
#include "OpenGLCore/objects/gl_namespace.h"

#include <cstring>
#include <initializer_list>

namespace {

// Puts the new record in front of `next` but doesn't link it in; the caller stores the result in
// the preceding link. On null the list is as it was.
GlNameRange* NewRange(GlContext* ctx, GlNameRange* next, uint32_t first, uint32_t count) {
    auto* r = static_cast<GlNameRange*>(ctx->os.calloc(ctx, 1, sizeof(GlNameRange)));
    if (r) *r = {next, first, count};
    return r;
}

}  // namespace

// With `direct` 0 the table pointer stays null, which is what sends lookups to the chains.
// `buckets` must be a power of two because the mask is `buckets - 1`: with 512 buckets the mask is
// 511, so name 513 falls in bucket 1. The zeroed record leaves `context_data` and `detach` null
// for the caller to fill in.
GlNamespace* __glCreateNamespace(GlContext* ctx, uint32_t direct, uint32_t limit, uint32_t buckets,
                                 GlDeleteObjectOp del) {
    auto* ns = static_cast<GlNamespace*>(ctx->os.calloc(ctx, 1, sizeof(GlNamespace)));
    if (!ns) return nullptr;
    if (direct) {
        ns->direct = static_cast<void**>(ctx->os.calloc(ctx, direct, sizeof(void*)));
        if (!ns->direct) {
            ctx->os.free(ctx, ns);
            return nullptr;
        }
        ns->direct_size = direct;
        ns->direct_limit = limit;
    }
    ns->refs = 1;
    ns->bucket_count = buckets;
    ns->bucket_mask = buckets - 1;
    ns->delete_object = del;
    return ns;
}

// First-fit search for n consecutive unused names. Returns the first of them after marking them
// used, or 0 when n is below 1, no gap is large enough or no record can be allocated.
uint32_t __glGenNames(GlContext* ctx, GlNamespace* ns, int32_t n) {
    if (n < 1) return 0;
    const uint64_t count = static_cast<uint32_t>(n);
    GlNameRange* r = ns->ranges;
    if (!r) {
        ns->ranges = NewRange(ctx, nullptr, 1, static_cast<uint32_t>(count));
        return ns->ranges ? 1 : 0;
    }
    // Names 1 to count are free when the first used range starts above count. For 3 names, a range
    // starting at 4 is extended down to 1, while one starting at 5 leaves name 4 free and needs
    // its own record in front.
    if (r->first > count) {
        if (r->first == count + 1) {
            r->first = 1;
            r->count += static_cast<uint32_t>(count);
            return 1;
        }
        GlNameRange* head = NewRange(ctx, r, 1, static_cast<uint32_t>(count));
        if (!head) return 0;
        ns->ranges = head;
        return 1;
    }
    for (; r; r = r->next) {
        // `end` is one past the range. It is 64-bit because a range holding name 0xFFFFFFFF ends
        // at 2^32, which would wrap to 0 in 32 bits.
        const uint64_t end = uint64_t{r->first} + r->count;
        // The last name handed out must stay below 2^32 (and above 0).
        if (end + count > 0xFFFFFFFFull + 1) return 0;
        if (!r->next || end + count < r->next->first) {
            r->count += static_cast<uint32_t>(count);
            return static_cast<uint32_t>(end);
        }
        // The gap is filled exactly, so the two ranges become one record. With 1..4 and 8..9 used,
        // a request for 3 names returns 5 and leaves the single range 1..9.
        if (end + count == r->next->first) {
            GlNameRange* next = r->next;
            r->count += static_cast<uint32_t>(count) + next->count;
            r->next = next->next;
            ctx->os.free(ctx, next);
            return static_cast<uint32_t>(end);
        }
    }
    return 0;
}

bool __glIsNameUsed(GlContext*, GlNamespace* ns, uint32_t name) {
    // The list is sorted, so the walk stops at the first range that starts above the name.
    for (GlNameRange* r = ns->ranges; r && name >= r->first; r = r->next)
        if (uint64_t{name} < uint64_t{r->first} + r->count) return true;
    return false;
}

// Frees the names from a up to, but not including, e = a + count. The span may cross several
// ranges and unused gaps; names that aren't in use are passed over.
void __glDeleteNames(GlContext* ctx, GlNamespace* ns, uint32_t a, int32_t count) {
    if (count < 1) return;
    const uint64_t e = uint64_t{a} + static_cast<uint32_t>(count);
    GlNameRange** link = &ns->ranges;
    while (GlNameRange* q = *link) {
        const uint64_t c = q->first, d = c + q->count;
        if (c >= e) return;
        if (a >= d) {
            link = &q->next;
            continue;
        }
        // The hole starts inside this range, so its lower part stays. Freeing 4..6 from 1..10 cuts
        // the record to 1..3 and adds a tail for 7..10. If the hole reaches the range's end, no
        // tail is needed.
        if (a > c) {
            q->count = static_cast<uint32_t>(a - c);
            if (e < d) {
                GlNameRange* tail = NewRange(ctx, q->next, static_cast<uint32_t>(e), static_cast<uint32_t>(d - e));
                // Without a record the names above the hole stay marked used
                // (the ranges remain sorted and disjoint).
                if (!tail) {
                    q->count = static_cast<uint32_t>(d - c);
                    return;
                }
                q->next = tail;
                link = &tail->next;
            } else {
                link = &q->next;
            }
            continue;
        }
        // The hole covers the start of this range. The record goes if the hole also covers its
        // end; otherwise it is trimmed to begin at e.
        if (e >= d) {
            *link = q->next;
            ctx->os.free(ctx, q);
        } else {
            q->first = static_cast<uint32_t>(e);
            q->count = static_cast<uint32_t>(d - e);
            link = &q->next;
        }
    }
}

// Serves names that did not come from __glGenNames. Name 0 reports success without a record, so it
// stays out of the ranges, and a name already in use changes nothing.
bool __glMarkNameUsed(GlContext* ctx, GlNamespace* ns, uint32_t name) {
    if (name == 0) return true;
    GlNameRange** link = &ns->ranges;
    GlNameRange* prev = nullptr;
    while (*link && (*link)->first <= name) {
        GlNameRange* r = *link;
        const uint64_t end = uint64_t{r->first} + r->count;
        if (name < end) return true;
        prev = r;
        link = &r->next;
    }
    GlNameRange* next = *link;
    const bool joins_prev = prev && uint64_t{prev->first} + prev->count == name;
    const bool joins_next = next && uint64_t{name} + 1 == next->first;
    // The name fills a one-name gap, so three pieces become one: 1..4, name 5 and 6..9 give first
    // 1 and count 4 + 1 + 4 = 9.
    if (joins_prev && joins_next) {
        prev->count += 1 + next->count;
        prev->next = next->next;
        ctx->os.free(ctx, next);
    } else if (joins_prev) {
        prev->count += 1;
    } else if (joins_next) {
        next->first = name;
        next->count += 1;
    } else {
        GlNameRange* r = NewRange(ctx, next, name, 1);
        if (!r) return false;
        *link = r;
    }
    return true;
}

// Returns the address of the pointer to the node rather than the node, so a caller can unlink it
// without walking the chain again. Null means that the name has no node.
GlNameNode** __glFindHashedName(GlContext*, GlNamespace* ns, uint32_t name) {
    if (!ns->buckets) return nullptr;
    for (GlNameNode** link = &ns->buckets[name & ns->bucket_mask]; *link; link = &(*link)->next)
        if ((*link)->name == name) return link;
    return nullptr;
}

// The bucket array is allocated on the first add. A new node goes to the head of its chain with a
// null object, which the caller must fill in.
GlNameNode* __glFindOrAddHashedName(GlContext* ctx, GlNamespace* ns, uint32_t name) {
    if (!ns->buckets) {
        ns->buckets = static_cast<GlNameNode**>(ctx->os.calloc(ctx, ns->bucket_count, sizeof(GlNameNode*)));
        if (!ns->buckets) return nullptr;
    }
    if (GlNameNode** link = __glFindHashedName(ctx, ns, name)) return *link;
    auto* node = static_cast<GlNameNode*>(ctx->os.calloc(ctx, 1, sizeof(GlNameNode)));
    if (!node) return nullptr;
    GlNameNode*& head = ns->buckets[name & ns->bucket_mask];
    *node = {head, name, nullptr};
    head = node;
    return node;
}

// Makes room for `needed` direct entries, or moves the namespace to the chains for good once the
// limit is reached. It reports nothing: callers test `direct` and `direct_size` afterwards.
void __glGrowNamespaceArray(GlContext* ctx, GlNamespace* ns, uint64_t needed) {
    if (!ns->direct) return;
    // A name of limit - 1 or more moves the namespace to the chains (the
    // table never holds more than limit entries).
    if (needed < ns->direct_limit) {
        if (needed <= ns->direct_size) return;
        // The spare 500 entries save a copy for each new name. With a limit of 1024, a need of 300
        // gives 800 entries, and a need of 600 is capped at 1024.
        const uint64_t size = needed + 500 < ns->direct_limit ? needed + 500 : ns->direct_limit;
        auto* table = static_cast<void**>(ctx->os.calloc(ctx, static_cast<size_t>(size), sizeof(void*)));
        if (!table) return;  // the old table stays in force
        std::memcpy(table, ns->direct, ns->direct_size * sizeof(void*));
        ctx->os.free(ctx, ns->direct);
        ns->direct = table;
        ns->direct_size = static_cast<uint32_t>(size);
        return;
    }
    // Move every object to the chains; the table goes only when all moved.
    for (uint32_t i = 0; i < ns->direct_size; ++i) {
        if (!ns->direct[i]) continue;
        GlNameNode* node = __glFindOrAddHashedName(ctx, ns, i);
        if (!node) return;
        node->object = ns->direct[i];
    }
    // Clearing `direct` is the switch itself, because lookup, store and delete all test it before
    // they turn to the chains.
    ctx->os.free(ctx, ns->direct);
    ns->direct = nullptr;
    ns->direct_size = 0;
}

void* __glLookupName(GlContext* ctx, GlNamespace* ns, uint32_t name) {
    if (ns->direct) return name < ns->direct_size ? ns->direct[name] : nullptr;
    GlNameNode** link = __glFindHashedName(ctx, ns, name);
    return link ? (*link)->object : nullptr;
}

// Does not mark the name as used; that is left to __glGenNames or __glMarkNameUsed. An object
// already stored under the name is overwritten without being deleted.
bool __glStoreName(GlContext* ctx, GlNamespace* ns, uint32_t name, void* object) {
    // An index of `name` needs name + 1 entries. This call may drop the direct table, so `direct`
    // must be tested after it and not before.
    __glGrowNamespaceArray(ctx, ns, uint64_t{name} + 1);
    if (ns->direct) {
        if (name >= ns->direct_size) return false;  // the table could not grow
        ns->direct[name] = object;
        return true;
    }
    GlNameNode* node = __glFindOrAddHashedName(ctx, ns, name);
    if (!node) return false;
    node->object = object;
    return true;
}

// The map entry goes only if the delete operation returns true; an object that refuses stays
// reachable by its name. The used-name ranges are not touched here.
void __glDeleteNamedObject(GlContext* ctx, GlNamespace* ns, uint32_t name) {
    if (ns->direct) {
        if (name < ns->direct_size && ns->direct[name] && ns->delete_object(ctx, ns->direct[name]))
            ns->direct[name] = nullptr;
        return;
    }
    GlNameNode** link = __glFindHashedName(ctx, ns, name);
    if (!link) return;
    GlNameNode* node = *link;
    if (!ns->delete_object(ctx, node->object)) return;
    // The delete operation may have changed the chain: find the node again.
    link = __glFindHashedName(ctx, ns, name);
    // The pointer is compared as well as the name, since the delete operation could have removed
    // this node and left another under the same name.
    if (!link || *link != node) return;
    *link = node->next;
    ctx->os.free(ctx, node);
}

void __glGenObjectNames(GlContext* ctx, GlNamespace* ns, GLsizei n, GLuint* names) {
    if (!names || n < 1) return;
    uint32_t first = __glGenNames(ctx, ns, n);
    if (!first) {
        // Exhausted (or no range record): no names are handed out.
        for (GLsizei i = 0; i < n; ++i) names[i] = 0;
        __glSetError(GL_OUT_OF_MEMORY);
        return;
    }
    for (GLsizei i = 0; i < n; ++i) names[i] = first + static_cast<uint32_t>(i);
    // Grows the table once for the whole block: the largest new name is first + n - 1. A failure
    // needs no report here, because __glStoreName tries again for each name.
    if (ns->direct) __glGrowNamespaceArray(ctx, ns, uint64_t{first} + static_cast<uint32_t>(n));
}

// ---- context records ----

GlObjectContextRef* __glBindObjectInContext(GlSharedObjectHeader* object, GlContext* ctx) {
    // A context has at most one record per object, so binding again returns the record that is
    // already in use.
    for (GlObjectContextRef* r = object->in_use; r; r = r->next)
        if (r->context == ctx) return r;
    GlObjectContextRef* rec = nullptr;
    // A record left by an earlier unbind is moved back instead of allocated, so the context's
    // `data` survives between binds.
    for (GlObjectContextRef** link = &object->idle; *link; link = &(*link)->next) {
        if ((*link)->context == ctx) {
            rec = *link;
            *link = rec->next;
            break;
        }
    }
    if (!rec) {
        rec = static_cast<GlObjectContextRef*>(ctx->os.calloc(ctx, 1, sizeof(GlObjectContextRef)));
        if (!rec) return nullptr;
        rec->context = ctx;
    }
    rec->next = object->in_use;
    object->in_use = rec;
    return rec;
}

// Moves the record to the idle list and keeps its data. The record is freed later, by
// __glReleaseObjectContextRef or together with the object.
void __glUnbindObjectInContext(GlSharedObjectHeader* object, GlContext* ctx) {
    for (GlObjectContextRef** link = &object->in_use; *link; link = &(*link)->next) {
        if ((*link)->context != ctx) continue;
        GlObjectContextRef* rec = *link;
        *link = rec->next;
        rec->next = object->idle;
        object->idle = rec;
        return;
    }
}

// Searches the idle list only, so a record still in use is left alone; the context must unbind the
// object first.
void __glReleaseObjectContextRef(GlContext* ctx, GlNamespace* ns, GlSharedObjectHeader* object) {
    for (GlObjectContextRef** link = &object->idle; *link; link = &(*link)->next) {
        if ((*link)->context != ctx) continue;
        GlObjectContextRef* rec = *link;
        // The detach operation gets the address of the data while the record still exists, so it
        // has to run before the free.
        if (ns->detach) ns->detach(ctx, &rec->data);
        *link = rec->next;
        ctx->os.free(ctx, rec);
        return;
    }
}

void __glReleaseAllObjectContextRefs(GlContext* ctx, GlNamespace* ns) {
    if (ns->direct) {
        for (uint32_t i = 0; i < ns->direct_size; ++i)
            if (ns->direct[i]) __glReleaseObjectContextRef(ctx, ns, static_cast<GlSharedObjectHeader*>(ns->direct[i]));
    }
    if (ns->buckets) {
        for (uint32_t b = 0; b < ns->bucket_count; ++b)
            for (GlNameNode* n = ns->buckets[b]; n; n = n->next)
                if (n->object) __glReleaseObjectContextRef(ctx, ns, static_cast<GlSharedObjectHeader*>(n->object));
    }
}

// Frees the records of all contexts without calling the detach operation.
void __glFreeObjectContextRefs(GlContext* ctx, GlSharedObjectHeader* object) {
    for (GlObjectContextRef** list : {&object->in_use, &object->idle}) {
        while (GlObjectContextRef* r = *list) {
            *list = r->next;
            ctx->os.free(ctx, r);
        }
    }
}

// A result of 0 means either that the context has no record here or that its data is 0.
uintptr_t __glLookupContextData(GlContext* ctx, GlObjectContextRef** list) {
    for (GlObjectContextRef* r = *list; r; r = r->next)
        if (r->context == ctx) return r->data;
    return 0;
}

// ---- release and sharing ----

void __glFreeNamespace(GlContext* ctx, GlNamespace* ns) {
    if (!ns) return;
    // Other contexts still hold the namespace, so only the count drops and the objects stay.
    if (ns->refs > 1) {
        --ns->refs;
        return;
    }
    // The delete operations remove names from the ranges: the objects go
    // first, the range records last.
    if (ns->direct) {
        for (uint32_t i = 0; i < ns->direct_size; ++i) {
            void* object = ns->direct[i];
            // The entry is cleared before the delete operation runs, so a lookup made from inside
            // it no longer finds the object.
            ns->direct[i] = nullptr;
            if (object) ns->delete_object(ctx, object);
        }
        ctx->os.free(ctx, ns->direct);
        ns->direct = nullptr;
    }
    if (ns->buckets) {
        for (uint32_t b = 0; b < ns->bucket_count; ++b) {
            while (GlNameNode* n = ns->buckets[b]) {
                // The node is unlinked first for the same reason, and the loop rereads the bucket
                // head on each pass in case the chain has changed.
                ns->buckets[b] = n->next;
                if (n->object) ns->delete_object(ctx, n->object);
                ctx->os.free(ctx, n);
            }
        }
        ctx->os.free(ctx, ns->buckets);
        ns->buckets = nullptr;
    }
    while (GlNameRange* r = ns->ranges) {
        ns->ranges = r->next;
        ctx->os.free(ctx, r);
    }
    ctx->os.free(ctx, ns);
}

void __glShareNamespace(GlContext* ctx, GlNamespace** mine, GlNamespace* theirs) {
    // Taking the namespace already held must do nothing: with a single reference, the release
    // below would free the very record about to be stored.
    if (!theirs || *mine == theirs) return;
    __glFreeNamespace(ctx, *mine);
    *mine = theirs;
    ++theirs->refs;
}

// ---- the programmable pipeline's namespaces ----

namespace {

// Program and shader objects begin with the shared header; one that is
// bound in another context stays.
bool DeleteProgramObject(GlContext* ctx, void* object) {
    auto* head = static_cast<GlSharedObjectHeader*>(object);
    // Any record in use blocks the delete, including one of the calling context. False tells the
    // namespace to keep the map entry.
    if (head->in_use) return false;
    __glFreeObjectContextRefs(ctx, head);
    ctx->os.free(ctx, object);
    return true;
}

// `slot` is a pointer to a GlNamespaces member, so one loop can create or free every kind. A
// `direct` of 0 starts the kind on hash chains.
struct ProgramKind {
    void* GlNamespaces::* slot;
    uint32_t direct, limit, buckets;
};
constexpr ProgramKind kProgramKinds[] = {
    {&GlNamespaces::programs, 256, 1024, 512},
    {&GlNamespaces::shader_objects, 256, 1024, 512},
    {&GlNamespaces::fragment_shaders, 0, 0, 2048},
    {&GlNamespaces::vertex_shaders, 0, 0, 2048},
};

}  // namespace

// Slots already filled are skipped. On failure the namespaces made so far stay in the context,
// where __glFreeProgramNamespaces can release them.
int __glCreateProgramNamespaces(GlContext* ctx) {
    for (const ProgramKind& k : kProgramKinds) {
        if (ctx->ns.*k.slot) continue;
        GlNamespace* ns = __glCreateNamespace(ctx, k.direct, k.limit, k.buckets, &DeleteProgramObject);
        if (!ns) return 0;
        ns->context_data = &__glLookupContextData;
        ctx->ns.*k.slot = ns;
    }
    return 1;
}

void __glFreeProgramNamespaces(GlContext* ctx) {
    for (const ProgramKind& k : kProgramKinds) {
        auto* ns = static_cast<GlNamespace*>(ctx->ns.*k.slot);
        if (!ns) continue;
        // This context's idle records must go before its reference does. A namespace shared with
        // another context lives on, and would otherwise keep records pointing at this one.
        __glReleaseAllObjectContextRefs(ctx, ns);
        __glFreeNamespace(ctx, ns);
        ctx->ns.*k.slot = nullptr;
    }
}

int __glShareProgramNamespaces(GlContext* ctx, GlContext* source) {
    // Shader objects stay per context; programs, fragment and vertex shaders are shared.
    for (void* GlNamespaces::* slot : {&GlNamespaces::programs, &GlNamespaces::fragment_shaders,
                                        &GlNamespaces::vertex_shaders}) {
        auto** mine = reinterpret_cast<GlNamespace**>(&(ctx->ns.*slot));
        __glShareNamespace(ctx, mine, static_cast<GlNamespace*>(source->ns.*slot));
    }
    return 1;
}
