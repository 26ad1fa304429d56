/*
 * Maintains the table from list names to list records and the call graph between those lists.
 * Contexts that share lists hold one counted namespace, and the last to let go frees the table.
 * Edges of the graph are stored as names on both ends, callees on the caller and callers on the
 * callee, so either side can be walked and a list can be called before it is defined. A list's own
 * box and its callees must be in place before its box is propagated, since that step reads the
 * callees' tree boxes and then climbs through the callers.
 */
#include <new>

#include "OpenGLCore/lists/list_state.h"

namespace {

void FreeRefs(GlContext* ctx, GlListRef** set) {
    for (GlListRef* r = *set; r;) {
        GlListRef* next = r->next;
        ctx->os.free(ctx, r);
        r = next;
    }
    *set = nullptr;
}

// Walks the links rather than the records, so unlinking the head needs no special case. It stops
// at the first match, which is enough because AddRef keeps a name in a set once; an absent name
// changes nothing.
void RemoveRef(GlContext* ctx, GlListRef** set, uint32_t name) {
    for (GlListRef** link = set; *link; link = &(*link)->next) {
        if ((*link)->name != name) continue;
        GlListRef* r = *link;
        *link = r->next;
        ctx->os.free(ctx, r);
        return;
    }
}

// Adds a name to a set once; false when a record cannot be had.
bool AddRef(GlContext* ctx, GlListRef** set, uint32_t name) {
    for (GlListRef* r = *set; r; r = r->next)
        if (r->name == name) return true;
    auto* r = static_cast<GlListRef*>(ctx->os.alloc(ctx, sizeof(GlListRef)));
    if (!r) return false;
    r->name = name;
    r->next = *set;
    *set = r;
    return true;
}

void DropNamespace(GlContext* ctx, GlListNamespace* ns) {
    {
        // The mutex lives inside the namespace, so the guard's block has to close before the
        // destructor below runs.
        std::lock_guard<std::recursive_mutex> hold(ns->lock);
        if (--ns->refs > 0) return;
        ns->tearingDown = 1;
        __glFreeNamespace(ctx, ns->names);
    }
    ns->~GlListNamespace();
    ctx->os.free(ctx, ns);
}

// Boxes are min/max pairs per axis. An empty box (min huge, max hugely negative) changes nothing
// as the source and takes over the other's values as the target: {1, 2} merged into an empty axis
// gives {1, 2}.
void Merge(float* into, const float* box) {
    for (int a = 0; a < 3; ++a) {
        if (box[2 * a] < into[2 * a]) into[2 * a] = box[2 * a];
        if (box[2 * a + 1] > into[2 * a + 1]) into[2 * a + 1] = box[2 * a + 1];
    }
}

}  // namespace

// Returns 1 on success and 0 when memory runs out. List state made before a failure stays attached
// to the context, where __glFreeListState finds it.
int __glCreateListNamespace(GlContext* ctx) {
    if (!ctx->list_state) {
        ctx->list_state = static_cast<GlListContext*>(ctx->os.calloc(ctx, 1, sizeof(GlListContext)));
        if (!ctx->list_state) return 0;
    }
    GlListContext* lc = ctx->list_state;
    lc->cullSwitch = 1;
    lc->cullThreshold = 100;
    const GlAdapterRecord* adapter = __glAdapterRecord();
    // Caching needs an adapter record that offers memory_value and reports at least 0x8000000; if
    // either is absent it stays off.
    lc->cachingEnabled = adapter && adapter->memory_value && adapter->memory_value() >= 0x8000000u ? 1 : 0;
    if (ctx->ns.lists) return 1;
    void* mem = ctx->os.calloc(ctx, 1, sizeof(GlListNamespace));
    if (!mem) return 0;
    // Built in place because the mutex needs its constructor. The memory came from the context's
    // allocator, so it is given back by an explicit destructor call and os.free, not by delete.
    auto* ns = new (mem) GlListNamespace();
    ns->names = __glCreateNamespace(ctx, kGlListDirectSize, kGlListDirectLimit, kGlListBuckets, &__glDeleteListObject);
    if (!ns->names) {
        ns->~GlListNamespace();
        ctx->os.free(ctx, mem);
        return 0;
    }
    ns->refs = 1;
    ctx->ns.lists = ns;
    return 1;
}

// Swaps the context's namespace for the other's. Having nothing to share, or sharing it already,
// counts as success and takes no second reference, so repeated calls leave the count right.
int __glShareListNamespace(GlContext* ctx, GlContext* other) {
    GlListNamespace* theirs = __glListNamespace(other);
    GlListNamespace* mine = __glListNamespace(ctx);
    if (!theirs || theirs == mine) return 1;
    {
        std::lock_guard<std::recursive_mutex> hold(theirs->lock);
        ++theirs->refs;
    }
    ctx->ns.lists = theirs;
    if (mine) DropNamespace(ctx, mine);
    return 1;
}

void __glFreeListState(GlContext* ctx) {
    if (GlListContext* lc = ctx->list_state) {
        // A list still being compiled: its nodes' own arrays (the edge flags of array runs) go with it.
        for (DisplayListNode* n = lc->compileName ? lc->nodeHead : nullptr; n; n = n->next)
            if (n->freeProc && n->opcode == kGlOpVertexRun) n->freeProc(ctx, __glNodeArgs(n));
        __glArenaDestroy(lc->arena);
        ctx->os.free(ctx, lc->pendingCallees);
        ctx->os.free(ctx, lc);
        ctx->list_state = nullptr;
    }
    if (GlListNamespace* ns = __glListNamespace(ctx)) {
        // Detached first, so the context does not keep a pointer to a namespace that the drop may
        // free.
        ctx->ns.lists = nullptr;
        DropNamespace(ctx, ns);
    }
}

// Runs the release procedures but not the free procedures: hardware resources go while the lists,
// their code and their resource entries stay. The lock keeps the table still while both its direct
// array and its hash buckets are walked.
void __glReleaseAllListResources(GlContext* ctx) {
    GlListNamespace* lns = __glListNamespace(ctx);
    if (!lns) return;
    std::lock_guard<std::recursive_mutex> hold(lns->lock);
    auto release = [ctx](void* object) {
        auto* list = static_cast<DisplayList*>(object);
        if (!list || !list->resources) return;
        for (uint32_t i = 0; i < list->resources->count; ++i) {
            const GlListResource& r = list->resources->entry[i];
            if (r.releaseProc) r.releaseProc(ctx, r.args);
        }
    };
    GlNamespace* ns = lns->names;
    if (ns->direct)
        for (uint32_t i = 0; i < ns->direct_size; ++i) release(ns->direct[i]);
    if (ns->buckets)
        for (uint32_t b = 0; b < ns->bucket_count; ++b)
            for (GlNameNode* n = ns->buckets[b]; n; n = n->next) release(n->object);
}

// Resource entries are freed before the code because their arguments can point into it, as a
// linked vertex run's header does. The record itself survives with both pointers null.
void __glFreeListContent(GlContext* ctx, DisplayList* list) {
    if (GlListResources* res = list->resources) {
        for (uint32_t i = 0; i < res->count; ++i)
            if (res->entry[i].freeProc) res->entry[i].freeProc(ctx, res->entry[i].args);
        ctx->os.free(ctx, res);
        list->resources = nullptr;
    }
    ctx->os.free(ctx, list->code);
    list->code = nullptr;
}

bool __glDeleteListObject(GlContext* ctx, void* object) {
    auto* list = static_cast<DisplayList*>(object);
    // The vertex caches of every context sharing the lists see the change
    // by the generation and drop the entries that hold this list.
    if (GlListNamespace* ns = __glListNamespace(ctx)) ++ns->generation;
    // Done while the record still has its name and both sets, which are needed to find the other
    // end of each edge.
    __glDropListReferences(ctx, list);
    __glFreeListContent(ctx, list);
    ctx->os.free(ctx, list);
    return true;
}

// The record is not in the name table yet; the caller stores it or frees it. Its boxes start
// inverted so that the first merge replaces them.
DisplayList* __glNewListShell(GlContext* ctx, uint32_t name) {
    auto* list = static_cast<DisplayList*>(ctx->os.calloc(ctx, 1, sizeof(DisplayList)));
    if (!list) return nullptr;
    list->name = name;
    list->liveWord = 1;
    list->cacheable = 1;
    for (int a = 0; a < 3; ++a) {
        list->box[2 * a] = list->treeBox[2 * a] = 3.402823466e38f;
        list->box[2 * a + 1] = list->treeBox[2 * a + 1] = -3.402823466e38f;
    }
    return list;
}

// Finds or creates. An undefined callee thus gets an empty record that can hold its callers until
// it is compiled.
DisplayList* __glListRecordFor(GlContext* ctx, uint32_t name) {
    if (DisplayList* l = __glLookupList(ctx, name)) return l;
    DisplayList* list = __glNewListShell(ctx, name);
    if (!list) return nullptr;
    if (!__glStoreName(ctx, __glListNamespace(ctx)->names, name, list)) {
        // A plain free is enough, as a new shell has no code, resources or references.
        ctx->os.free(ctx, list);
        return nullptr;
    }
    return list;
}

void __glDropListReferences(GlContext* ctx, DisplayList* list) {
    // While the whole namespace goes the other lists may be freed already.
    const GlListNamespace* lns = __glListNamespace(ctx);
    if (lns && !lns->tearingDown) {
        // A list that calls itself is skipped here: removing its name from its own set could free
        // the very record this loop is about to step from. FreeRefs below clears both sets anyway.
        for (GlListRef* r = list->callers; r; r = r->next)
            if (DisplayList* c = __glLookupList(ctx, r->name); c && c != list) RemoveRef(ctx, &c->callees, list->name);
        for (GlListRef* r = list->callees; r; r = r->next)
            if (DisplayList* c = __glLookupList(ctx, r->name); c && c != list) RemoveRef(ctx, &c->callers, list->name);
    }
    FreeRefs(ctx, &list->callers);
    FreeRefs(ctx, &list->callees);
}

// Replaces the callee set: the old edges are taken out on both ends before the new ones go in.
// Repeated names give one edge, so {7, 7} stores 7 once.
void __glSetListCallees(GlContext* ctx, DisplayList* list, const uint32_t* names, uint32_t count) {
    for (GlListRef* r = list->callees; r; r = r->next)
        if (DisplayList* c = __glLookupList(ctx, r->name)) RemoveRef(ctx, &c->callers, list->name);
    FreeRefs(ctx, &list->callees);
    for (uint32_t i = 0; i < count; ++i) {
        DisplayList* callee = __glListRecordFor(ctx, names[i]);
        if (!callee) continue;
        if (!AddRef(ctx, &list->callees, names[i])) continue;
        // An edge must exist on both ends or on neither, so a failed second half undoes the first.
        if (!AddRef(ctx, &callee->callers, list->name)) RemoveRef(ctx, &list->callees, names[i]);
    }
}

// The list's tree box from its own box and its callees', merged into every
// list that calls it directly or through others, each once (a diamond of
// calls is walked in linear time), up to the nesting limit of levels.
void __glPropagateListBox(GlContext* ctx, DisplayList* list) {
    // Starts again from the list's own box, so what earlier callees contributed does not linger.
    for (int i = 0; i < 6; ++i) list->treeBox[i] = list->box[i];
    for (GlListRef* r = list->callees; r; r = r->next) {
        DisplayList* c = __glLookupList(ctx, r->name);
        if (!c || c == list) continue;
        Merge(list->treeBox, c->treeBox);
        list->transforms |= c->transforms;
    }
    // Breadth first over the callers; `seen` holds every name queued.
    uint32_t capacity = 16, count = 0;
    auto* seen = static_cast<uint32_t*>(ctx->os.alloc(ctx, capacity * sizeof(uint32_t)));
    // The list's own tree box is already complete at this point; without the queue its callers
    // just stay as they were.
    if (!seen) return;
    // Queued first so that a cycle of calls leading back to this list finds it known and stops. If
    // A calls B and C, and both call D, then starting from D the queue becomes D, B, C, A, with A
    // merged once.
    seen[count++] = list->name;
    uint32_t level_begin = 0;
    for (uint32_t depth = 0; depth < kGlMaxListNesting && level_begin < count; ++depth) {
        const uint32_t level_end = count;
        for (uint32_t q = level_begin; q < level_end; ++q) {
            DisplayList* l = __glLookupList(ctx, seen[q]);
            if (!l) continue;
            for (GlListRef* r = l->callers; r; r = r->next) {
                bool known = false;
                for (uint32_t k = 0; k < count && !known; ++k) known = seen[k] == r->name;
                if (known) continue;
                DisplayList* c = __glLookupList(ctx, r->name);
                if (!c) continue;
                if (count == capacity) {
                    auto* grown = static_cast<uint32_t*>(ctx->os.realloc(ctx, seen, 2 * capacity * sizeof(uint32_t)));
                    if (!grown) {
                        ctx->os.free(ctx, seen);
                        return;
                    }
                    seen = grown;
                    capacity *= 2;
                }
                seen[count++] = r->name;
                // The starting list's box goes straight into every caller reached, so the result
                // does not depend on the order within a level.
                Merge(c->treeBox, list->treeBox);
                c->transforms |= list->transforms;
            }
        }
        level_begin = level_end;
    }
    ctx->os.free(ctx, seen);
}
