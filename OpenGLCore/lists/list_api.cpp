/*
 * Implements the display-list calls: compiling, linking, replaying, naming and deleting lists.
 * NewList switches the context to the compile entries, and recorded commands gather as a chain of
 * arena nodes; EndList links that chain into one block of replay-function words, each followed by
 * its arguments, and files it under the list's name. Calling a list looks the name up and walks
 * that block until a null word, choosing on the way how vertex runs are culled. The namespace may
 * be shared between contexts, so lookups, replays and changes to it run under its recursive lock.
 */
#include <cmath>
#include <cstring>

#include "OpenGLCore/core/gl_dispatch.h"
#include "OpenGLCore/core/gl_setter.h"
#include "OpenGLCore/core/gl_transform.h"
#include "OpenGLCore/lists/list_runs.h"
#include "OpenGLCore/lists/list_state.h"
#include "OpenGLCore/lists/list_vcache.h"

namespace {

using Hold = std::lock_guard<std::recursive_mutex>;

// Code words are function pointers, so linked code has 4-byte words in a 32-bit build and 8-byte
// words in a 64-bit one.
constexpr size_t kWordBytes = sizeof(GlReplayFn);

// The immediate-mode geometry-cache switch and its companion byte are off
// while a list is compiled or replayed.
void SaveCaching(GlContext* ctx, uint8_t saved[2]) {
    saved[0] = ctx->imm.caching[0];
    saved[1] = ctx->imm.caching[1];
    ctx->imm.caching[0] = ctx->imm.caching[1] = 0;
}
void RestoreCaching(GlContext* ctx, const uint8_t saved[2]) {
    ctx->imm.caching[0] = saved[0];
    ctx->imm.caching[1] = saved[1];
}

// Back out of compile mode: the saved selector, mode and name, caching.
void LeaveCompileMode(GlContext* ctx) {
    // Undoes what NewList set up and must run however EndList's link went, or the context would go
    // on recording. Clearing compileName is what lets the next NewList through; EndList therefore
    // reads the name and the pending callees before coming here.
    GlListContext* lc = __glListContext(ctx);
    ctx->selector = ctx->saved_selector;
    lc->compileName = 0;
    lc->compileMode = 0;
    lc->pendingCount = 0;
    RestoreCaching(ctx, lc->savedCaching);
    lc->cachingEnabled = 1;
}

// A hit sets the list's transforms flag at link time. One test of the whole box under the matrices
// in force at the start would not hold for such a list, so __glExecuteList has its runs tested one
// by one.
bool IsTransformOpcode(int16_t op) {
    return op == kGlOpCallLists || (op >= 110 && op <= 113) || (op >= 115 && op <= 118) || (op >= 120 && op <= 125) ||
           (op >= 162 && op <= 165);
}

GLAPIENTRY void NewList(GLuint list, GLenum mode) {
    GlContext* ctx = __glGetCurrentContext();
    GlListContext* lc = __glListContext(ctx);
    if (ctx->imm.begin_mode == 1) return void(__glSetError(GL_INVALID_OPERATION));
    if (mode != GL_COMPILE && mode != GL_COMPILE_AND_EXECUTE) return void(__glSetError(GL_INVALID_ENUM));
    // A nonzero compileName marks a list as open, so a second NewList before EndList is refused.
    // The argument checks come before any state changes, which leaves an erroneous call without
    // effect on the compile state.
    if (lc->compileName) return void(__glSetError(GL_INVALID_OPERATION));
    if (list == 0) return void(__glSetError(GL_INVALID_VALUE));
    __glFlushPendingWork(ctx);
    SaveCaching(ctx, lc->savedCaching);
    // While this is 0, __glCallListByName skips the cached path and replays lists command by
    // command.
    lc->cachingEnabled = 0;
    GlListNamespace* ns = __glListNamespace(ctx);
    {
        Hold hold(ns->lock);
        if (!__glMarkNameUsed(ctx, ns->names, list)) __glSetError(GL_OUT_OF_MEMORY);
    }
    if (!lc->arena) {
        lc->arena = __glArenaCreate(ctx);
        if (!lc->arena) {
            // Not compiling: the caching switches come back at once.
            RestoreCaching(ctx, lc->savedCaching);
            lc->cachingEnabled = 1;
            return void(__glSetError(GL_OUT_OF_MEMORY));
        }
    }
    // From here on the context's calls go to the compile entries. The old selector is kept first
    // because LeaveCompileMode puts it back.
    ctx->saved_selector = ctx->selector;
    ctx->selector = GlSelectorOf(ctx, ctx->compile);
    lc->compileName = list;
    lc->compileMode = mode;
    lc->nodeHead = lc->nodeTail = lc->lastRun = nullptr;
    lc->pendingCount = 0;
}

GLAPIENTRY void EndList() {
    GlContext* ctx = __glGetCurrentContext();
    GlListContext* lc = __glListContext(ctx);
    if (ctx->imm.begin_mode == 1 || !lc->compileName) return void(__glSetError(GL_INVALID_OPERATION));
    GlListNamespace* ns = __glListNamespace(ctx);
    // Held from linking until the new content is stored and stamped, so a sharing context sees
    // either the earlier list or the complete new one.
    Hold hold(ns->lock);
    __glOptimizeListRuns(ctx, lc->nodeHead);
    DisplayList* fresh = __glLinkDisplayList(ctx, lc->nodeHead);
    // The nodes can go at once, even after a failed link: the linked code holds copies of their
    // arguments.
    __glArenaReset(lc->arena);
    lc->nodeHead = lc->nodeTail = lc->lastRun = nullptr;
    if (fresh) {
        // A record already under the name (an earlier list, or the empty
        // one a caller's glCallList made) keeps its callers and takes the
        // new content; the old content goes only now, so a failed link
        // above leaves the earlier list in force.
        DisplayList* rec = __glLookupList(ctx, lc->compileName);
        if (rec) {
            __glFreeListContent(ctx, rec);
            std::memcpy(rec->box, fresh->box, sizeof rec->box);
            rec->code = fresh->code;
            rec->resources = fresh->resources;
            rec->transforms = fresh->transforms;
            rec->cacheable = fresh->cacheable;
            rec->vertexTotal = fresh->vertexTotal;
            rec->runCount = fresh->runCount;
            // The new content counts as never replayed, so its first replay is drawn without
            // culling.
            rec->replayedOnce = 0;
            // Only the shell is freed; its code and resources now belong to rec.
            ctx->os.free(ctx, fresh);
        } else if (__glStoreName(ctx, ns->names, lc->compileName, fresh)) {
            rec = fresh;
        } else {
            __glFreeListContent(ctx, fresh);
            ctx->os.free(ctx, fresh);
            __glSetError(GL_OUT_OF_MEMORY);
        }
        if (rec) {
            // Each definition takes a new generation number, so a stamp remembered from the
            // earlier content no longer matches.
            rec->stamp = ++ns->generation;
            __glSetListCallees(ctx, rec, lc->pendingCallees, lc->pendingCount);
            __glPropagateListBox(ctx, rec);
        }
    }
    LeaveCompileMode(ctx);
}

// A list call draws the pending immediate batch first; a pending run of
// lists waits, for the next list may join it.
void FlushImmediateBatch(GlContext* ctx) {
    if (ctx->imm.begin_mode == 3) __glModules().flush_vertex_buffer(ctx);
}

GLAPIENTRY void CallList(GLuint list) {
    GlContext* ctx = __glGetCurrentContext();
    if (list == 0) return void(__glSetError(GL_INVALID_VALUE));
    FlushImmediateBatch(ctx);
    // The copy is local and not lc->savedCaching, which holds the values from before NewList and
    // must survive a list call made during compilation.
    uint8_t saved[2];
    SaveCaching(ctx, saved);
    // __glCallListByName does not check the depth itself. At the limit the call is dropped without
    // an error, which ends a list that calls itself.
    if (__glListContext(ctx)->nestingDepth < kGlMaxListNesting) __glCallListByName(ctx, list);
    RestoreCaching(ctx, saved);
}

GLAPIENTRY void CallLists(GLsizei n, GLenum type, const void* lists) {
    GlContext* ctx = __glGetCurrentContext();
    // The checks come before the flush, so a refused call leaves the pending batch as it was.
    if (!__glCallListsChecked(ctx, n, type, lists)) return;
    GlListContext* lc = __glListContext(ctx);
    FlushImmediateBatch(ctx);
    uint8_t saved[2];
    SaveCaching(ctx, saved);
    for (uint32_t i = 0; i < static_cast<uint32_t>(n); ++i) {
        uint32_t name = 0;
        __glDecodeListName(type, lists, i, &name);
        __glCallListByName(ctx, lc->base + name);  // wraps, as unsigned addition does
    }
    RestoreCaching(ctx, saved);
}

GLAPIENTRY GLuint GenLists(GLsizei range) {
    GlContext* ctx = __glGetCurrentContext();
    if (ctx->imm.begin_mode == 1) return __glSetError(GL_INVALID_OPERATION), 0;
    if (range < 0) return __glSetError(GL_INVALID_VALUE), 0;
    if (range == 0) return 0;
    GlListNamespace* ns = __glListNamespace(ctx);
    Hold hold(ns->lock);
    const uint32_t first = __glGenNames(ctx, ns->names, range);
    if (!first) return __glSetError(GL_OUT_OF_MEMORY), 0;
    // The sum is formed in 64 bits because first plus range can pass 2^32 near the top of the name
    // range.
    if (ns->names->direct) __glGrowNamespaceArray(ctx, ns->names, uint64_t{first} + static_cast<uint32_t>(range));
    return first;
}

// Deletes the list objects whose names lie in [first, last]: name by name
// for a short range, else by one pass over the map (a range of 2^31 names
// costs what the namespace holds, not what the range spans).
void DeleteListObjects(GlContext* ctx, GlNamespace* ns, uint32_t first, uint32_t last) {
    // The counter is 64 bits wide since a 32-bit one could never exceed a last of 0xFFFFFFFF and
    // the loop would not end.
    if (last - first < 4096) {
        for (uint64_t n = first; n <= last; ++n) __glDeleteNamedObject(ctx, ns, static_cast<uint32_t>(n));
        return;
    }
    uint32_t capacity = 0, count = 0;
    uint32_t* names = nullptr;
    // Collects names instead of deleting at once, because a deletion would change the table or
    // chain being walked. The array starts at 64 entries and doubles; false means it could not
    // grow, which stops the walk.
    auto note = [&](uint32_t name) {
        if (name < first || name > last) return true;
        if (count == capacity) {
            const uint32_t grown = capacity ? 2 * capacity : 64;
            auto* p = static_cast<uint32_t*>(ctx->os.realloc(ctx, names, size_t{grown} * sizeof(uint32_t)));
            if (!p) return false;
            names = p;
            capacity = grown;
        }
        names[count++] = name;
        return true;
    };
    bool ok = true;
    if (ns->direct)
        for (uint32_t i = 0; i < ns->direct_size && ok; ++i)
            if (ns->direct[i]) ok = note(i);
    if (ns->buckets)
        for (uint32_t b = 0; b < ns->bucket_count && ok; ++b)
            for (GlNameNode* node = ns->buckets[b]; node && ok; node = node->next) ok = note(node->name);
    if (!ok) __glSetError(GL_OUT_OF_MEMORY);
    for (uint32_t i = 0; i < count; ++i) __glDeleteNamedObject(ctx, ns, names[i]);
    ctx->os.free(ctx, names);
}

GLAPIENTRY void DeleteLists(GLuint list, GLsizei range) {
    GlContext* ctx = __glGetCurrentContext();
    if (ctx->imm.begin_mode == 1) return void(__glSetError(GL_INVALID_OPERATION));
    if (range < 0) return void(__glSetError(GL_INVALID_VALUE));
    if (range == 0) return;
    // Lists waiting in the pending run are drawn before their objects can go away.
    __glFlushPendingListRun(ctx);
    // The last name is list + range - 1, clamped at the top of the name range.
    const uint64_t end = uint64_t{list} + static_cast<uint32_t>(range) - 1;
    // With list 0xFFFFFFF0 and range 32, end is 0x10000000F, last becomes 0xFFFFFFFF and 16 names
    // are deleted; without the clamp the range would wrap round to the low names.
    const uint32_t last = end > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(end);
    GlListNamespace* ns = __glListNamespace(ctx);
    Hold hold(ns->lock);
    // Names and objects go in two steps under one hold of the lock, so no other holder finds a
    // name released while its object is still there.
    __glDeleteNames(ctx, ns->names, list, static_cast<int32_t>(last - list + 1 > 0x7FFFFFFFu ? 0x7FFFFFFF : last - list + 1));
    DeleteListObjects(ctx, ns->names, list, last);
}

GLAPIENTRY void ListBase(GLuint base) {
    GlContext* ctx = __glGetCurrentContext();
    if (ctx->imm.begin_mode == 1) return void(__glSetError(GL_INVALID_OPERATION));
    __glListContext(ctx)->base = base;
}

GLAPIENTRY GLboolean IsList(GLuint list) {
    GlContext* ctx = __glGetCurrentContext();
    if (ctx->imm.begin_mode == 1) return __glSetError(GL_INVALID_OPERATION), GLboolean{0};
    GlListNamespace* ns = __glListNamespace(ctx);
    Hold hold(ns->lock);
    return __glIsNameUsed(ctx, ns->names, list) ? 1 : 0;
}

template <class F>
GlEntry E(F f) {
    return reinterpret_cast<GlEntry>(f);
}

}  // namespace

// The GL type constants from GL_BYTE to GL_4_BYTES are consecutive, and each of the ten has a case
// in __glDecodeListName.
bool __glIsListNameType(GLenum type) { return type >= GL_BYTE && type <= GL_4_BYTES; }

// False without an error means there is nothing to replay: a count of zero, the nesting limit
// reached, or a null array.
bool __glCallListsChecked(GlContext* ctx, GLsizei n, GLenum type, const void* lists) {
    if (n < 0) return __glSetError(GL_INVALID_VALUE), false;
    if (n == 0 || __glListContext(ctx)->nestingDepth >= kGlMaxListNesting) return false;
    if (!__glIsListNameType(type)) return __glSetError(GL_INVALID_ENUM), false;
    return lists != nullptr;
}

// Element i is read by memcpy, so the array needs no alignment. Signed types are sign-extended: a
// GL_BYTE of -1 gives 0xFFFFFFFF, which added to a list base of 10 wraps to 9. An unknown type
// returns false and leaves the name untouched.
bool __glDecodeListName(GLenum type, const void* lists, uint32_t i, uint32_t* name) {
    const auto* b = static_cast<const uint8_t*>(lists);
    auto read = [&](auto v, size_t size) {
        std::memcpy(&v, b + size_t{i} * size, sizeof v);
        return v;
    };
    switch (type) {
    case GL_BYTE: *name = static_cast<uint32_t>(static_cast<int32_t>(read(int8_t{}, 1))); return true;
    case GL_UNSIGNED_BYTE: *name = read(uint8_t{}, 1); return true;
    case GL_SHORT: *name = static_cast<uint32_t>(static_cast<int32_t>(read(int16_t{}, 2))); return true;
    case GL_UNSIGNED_SHORT: *name = read(uint16_t{}, 2); return true;
    case GL_INT:
    case GL_UNSIGNED_INT: *name = read(uint32_t{}, 4); return true;
    case GL_FLOAT: {
        // Truncation toward zero, saturated to the 32-bit range (NaN names 0).
        const float f = read(0.0f, 4);
        int32_t v = 0;
        if (f >= 2147483647.0f) v = 2147483647;
        else if (f <= -2147483648.0f) v = -2147483647 - 1;
        else if (f == f) v = static_cast<int32_t>(f);
        *name = static_cast<uint32_t>(v);
        return true;
    }
    case GL_2_BYTES:
    case GL_3_BYTES:
    case GL_4_BYTES: {
        // k is the bytes per name, 2 to 4, taken from the consecutive constants. The first byte is
        // the most significant: 1, 2 as GL_2_BYTES gives 1 * 256 + 2 = 258.
        const uint32_t k = type - GL_2_BYTES + 2;
        uint32_t v = 0;
        for (uint32_t j = 0; j < k; ++j) v = (v << 8) | b[size_t{i} * k + j];
        *name = v;
        return true;
    }
    default: return false;
    }
}

// Works in two passes over the chain: the first adds up an upper bound of the size, the second
// writes the code into a single block. Dropped nodes are skipped in both, which must agree on what
// takes space. On failure everything allocated here is freed, the error is set and null is
// returned.
DisplayList* __glLinkDisplayList(GlContext* ctx, DisplayListNode* chain) {
    GlListContext* lc = __glListContext(ctx);
    DisplayList* list = __glNewListShell(ctx, lc->compileName);
    if (!list) return __glSetError(GL_OUT_OF_MEMORY), nullptr;
    // An empty list is a valid result and not a failure: the shell goes back with no code written
    // for it.
    if (!chain) {
        list->cacheable = 0;
        return list;
    }
    uint64_t bytes = kWordBytes;  // the end-of-list word
    uint32_t resources = 0;
    for (DisplayListNode* n = chain; n; n = n->next) {
        if (n->opcode == kGlOpDropped) continue;
        // A continuation adds to the run before it and has no function word. In a 64-bit build a
        // plain node with 12 argument bytes takes 20, and with the end word the list needs 28.
        bytes += n->argBytes + (n->opcode == kGlOpRunContinuation ? 0 : kWordBytes);
        if (n->opcode == kGlOpVertexRun) bytes += kGlRunAlign - 1;  // its header starts aligned
        if (n->freeProc) ++resources;
    }
    if (bytes > 0x7FFFFFFFu) {
        ctx->os.free(ctx, list);
        return __glSetError(GL_OUT_OF_MEMORY), nullptr;
    }
    list->code = static_cast<uint8_t*>(ctx->os.alloc(ctx, static_cast<size_t>(bytes)));
    if (resources)
        list->resources = static_cast<GlListResources*>(
            ctx->os.calloc(ctx, 1, sizeof(GlListResources) + (resources - 1) * sizeof(GlListResource)));
    if (!list->code || (resources && !list->resources)) {
        ctx->os.free(ctx, list->code);
        ctx->os.free(ctx, list->resources);
        ctx->os.free(ctx, list);
        return __glSetError(GL_OUT_OF_MEMORY), nullptr;
    }
    const GlReplayFn* table = __glReplayTable();
    uint8_t* p = list->code;
    GlRunLink runs{};
    for (DisplayListNode* n = chain; n; n = n->next) {
        const int16_t op = n->opcode;
        if (op == kGlOpDropped) continue;
        // Run nodes are written by __glLinkRunNode, which returns the next write position or null
        // on failure; runs carries its state from one node to the next.
        if (op == kGlOpVertexRun || op == kGlOpRunContinuation) {
            p = __glLinkRunNode(ctx, list, &runs, n, p);
            if (p) continue;
            __glFreeListContent(ctx, list);
            ctx->os.free(ctx, list);
            return __glSetError(GL_OUT_OF_MEMORY), nullptr;
        }
        if (op != kGlOpRunContinuation) {
            // An opcode outside the table falls back to entry 0, so a bad value cannot index past
            // the table.
            const GlReplayFn fn = op > 0 && static_cast<uint32_t>(op) < kGlOpcodeCount ? table[op] : table[0];
            std::memcpy(p, &fn, kWordBytes);
            p += kWordBytes;
            // p already points past the function word, so the entry keeps the address of the
            // arguments in the linked code, not of the arena node that is about to be reset.
            if (n->freeProc) list->resources->entry[list->resources->count++] = {n->freeProc, n->releaseProc, p};
        }
        std::memcpy(p, __glNodeArgs(n), n->argBytes);
        p += n->argBytes;
        if (IsTransformOpcode(op)) list->transforms = 1;
        // Any command besides vertex runs rules out the cached path; what is left must also be a
        // single run of at most 4095 vertices.
        if (op != kGlOpVertexRun && op != kGlOpRunContinuation) list->cacheable = 0;
    }
    // The null word is the only end mark; __glExecuteList has no length to stop at.
    const GlReplayFn end = nullptr;
    std::memcpy(p, &end, kWordBytes);
    if (list->cacheable && (list->runCount > 1 || list->vertexTotal > 4095)) list->cacheable = 0;
    return list;
}

// Unknown names and lists without code are ignored without an error. The caller must have checked
// the nesting limit. The lock has to be recursive because a replayed command may call another list
// on the same thread.
void __glCallListByName(GlContext* ctx, uint32_t name) {
    GlListNamespace* ns = __glListNamespace(ctx);
    // The lock stays held through the replay: a sharing context on another
    // thread cannot delete or redefine the list while it runs.
    Hold hold(ns->lock);
    DisplayList* list = __glLookupList(ctx, name);
    if (!list || !list->code) return;
    GlListContext* lc = __glListContext(ctx);
    if (list->cacheable && lc->cachingEnabled && list->runCount == 1 && __glCallCachedList(ctx, list)) return;
    // Saved and put back so that, after a nested call, the calling list is again the one marked as
    // executing.
    const void* executing = ctx->list_executing;
    ctx->list_executing = list;
    ++lc->nestingDepth;
    __glExecuteList(ctx, list);
    --lc->nestingDepth;
    ctx->list_executing = executing;
}

namespace {

// The clip code of a point: bit 0 X > W, 1 X < -W, 2 Y > W, 3 Y < -W
// (depth not tested), through the modelview and projection in force.
uint32_t ClipCode(GlContext* ctx, float x, float y, float z) {
    const float v[4] = {x, y, z, 1.0f};
    float eye[4], clip[4];
    __glTransformPoint(eye, v, &ctx->xform.modelview_top->matrix);
    __glTransformPoint(clip, eye, &ctx->xform.projection_top->matrix);
    const float w = clip[3];
    // Comparing against w avoids the divide. A clip point (3, 0, 0, 2) gives 1. With a negative w
    // opposite bits can both be set: (0, 0, 0, -1) gives 15.
    return (clip[0] > w ? 1u : 0u) | (clip[0] < -w ? 2u : 0u) | (clip[1] > w ? 4u : 0u) | (clip[1] < -w ? 8u : 0u);
}
// The bits of k pick the x, y and z ends from the pairs in box: k = 5 takes box[1], box[2] and
// box[5].
uint32_t CornerCode(GlContext* ctx, const float box[6], int k) {
    return ClipCode(ctx, box[(k & 1) ? 1 : 0], box[(k & 2) ? 3 : 2], box[(k & 4) ? 5 : 4]);
}

}  // namespace

// Returns 0 when all corners are inside, 1 when all lie beyond one same plane, else 2. Corner
// codes 1 and 5 share bit 0 and give 1 if every corner has it; codes 1 and 2 share nothing and
// give 2, since the box may still cross the view.
int __glListCullTestBox(GlContext* ctx, const float box[6]) {
    uint32_t any = 0, all = 0xF;
    for (int k = 0; k < 8; ++k) {
        const uint32_t c = CornerCode(ctx, box, k);
        any |= c;
        all &= c;
    }
    return any == 0 ? 0 : all ? 1 : 2;
}

int __glRunCullTestBox(GlContext* ctx, const float box[6]) {
    uint32_t all = 0xF;
    for (int k = 0; k < 8; ++k) {
        const uint32_t c = CornerCode(ctx, box, k);
        // One corner inside already settles that the run must be drawn, so the rest are not
        // transformed. Unlike the list test, this one never reports 0.
        if (c == 0) return 2;
        all &= c;
    }
    return all ? 1 : 2;
}

void __glExecuteList(GlContext* ctx, DisplayList* list) {
    __glFlushPendingListRun(ctx);
    // The run-culling mode of this replay (0 draw every run, 1 skip
    // drawing, 2 test each run), read by the replay of vertex runs.
    GlListContext* lc = __glListContext(ctx);
    const uint32_t inherited = lc->cullMode;
    uint32_t mode = 0;
    // Culling is tried only in render mode, since feedback and selection need the geometry
    // processed, and only from the second replay on for lists above the vertex threshold.
    if (ctx->state.render_mode == GL_RENDER && list->replayedOnce && lc->cullSwitch &&
        list->vertexTotal > lc->cullThreshold) {
        if (list->transforms) {
            mode = 2;
        } else {
            mode = inherited;
            // Depth is 1 for an outermost list because the caller has already raised it. A nested
            // list tests its own box only if its caller's result was undecided; a 0 or 1 from the
            // caller is taken over.
            if (lc->nestingDepth == 1 || inherited == 2) {
                const int test = __glListCullTestBox(ctx, list->treeBox);
                // A box that straddles the view gives 2, but with a single run there is nothing to
                // sort out, so the run is drawn untested.
                mode = test == 2 && list->runCount == 1 ? 0 : static_cast<uint32_t>(test);
            }
        }
    }
    lc->cullMode = mode;
    const uint8_t* p = list->code;
    for (;;) {
        GlReplayFn fn;
        // Copied by memcpy because arguments of any length can leave the next word unaligned.
        std::memcpy(&fn, p, kWordBytes);
        if (!fn) break;
        // Each replay function receives the address of its arguments and returns that of the next
        // word, so it must step over exactly what the link step wrote.
        p = fn(p + kWordBytes);
    }
    // The caller's mode comes back for the runs that follow this list in the calling list.
    lc->cullMode = inherited;
    list->replayedOnce = 1;
}

void __glListFillEntries(GlEntry* slots, int table) {
    // Only the execute table gets these entries; for another table the slots stay as they were.
    if (table != kGlExecuteEntries) return;
    slots[kSlot_glNewList] = E(&NewList);
    slots[kSlot_glEndList] = E(&EndList);
    slots[kSlot_glCallList] = E(&CallList);
    slots[kSlot_glCallLists] = E(&CallLists);
    slots[kSlot_glGenLists] = E(&GenLists);
    slots[kSlot_glDeleteLists] = E(&DeleteLists);
    slots[kSlot_glListBase] = E(&ListBase);
    slots[kSlot_glIsList] = E(&IsList);
}
