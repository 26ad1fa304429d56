// Display lists: the compile arena and its nodes, the finished list
// record, the list namespace shared between contexts, and the context's
// compile and replay state.
#pragma once
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "OpenGLCore/core/gl_context.h"
#include "OpenGLCore/lists/list_module.h"
#include "OpenGLCore/objects/gl_namespace.h"

// ---- compile arena ----

struct GlArenaBlock {
    size_t size;  // bytes of the data area
    size_t used;  // bytes handed out
    uint8_t* data;
    GlArenaBlock* next;
};
struct GlArena {
    GlContext* allocator;
    GlArenaBlock* firstBlock;
    GlArenaBlock* currentBlock;
};
constexpr size_t kGlArenaBlockBytes = 0x40000;

GlArena* __glArenaCreate(GlContext* allocator);
// `size` usable bytes; null when a new block is needed and cannot be had
// (or the rounded size would not fit), the arena then unchanged.
void* __glArenaAlloc(GlArena* arena, size_t size);
void __glArenaReset(GlArena* arena);
void __glArenaDestroy(GlArena* arena);
GlArenaBlock* __glArenaNewBlock(GlContext* allocator, size_t size);
void __glArenaFreeBlock(GlContext* allocator, GlArenaBlock* block);

// ---- nodes ----

using GlListResourceProc = void (*)(GlContext* ctx, void* args);
struct DisplayListNode {
    DisplayListNode* next;
    GlListResourceProc freeProc;     // when the list is deleted
    GlListResourceProc releaseProc;  // when the context releases all lists' hardware resources
    uint32_t argBytes;
    int16_t opcode;  // 0 dropped, 1-4 errors, 5 vertex run, 223 its continuation
    uint32_t aux;    // 1 when the arguments hold doubles
};
constexpr int16_t kGlOpDropped = 0, kGlOpInvalidValue = 1, kGlOpInvalidEnum = 2, kGlOpInvalidOperation = 3,
                  kGlOpTableTooLarge = 4, kGlOpVertexRun = 5, kGlOpCallList = 6, kGlOpCallLists = 7,
                  kGlOpRunContinuation = 223;
constexpr uint32_t kGlOpcodeCount = 223;
// A node's argument bytes follow its header.
inline uint8_t* __glNodeArgs(DisplayListNode* node) { return reinterpret_cast<uint8_t*>(node + 1); }

// argBytes plus the header from the context's arena; null after recording
// GL_OUT_OF_MEMORY. The caller writes the opcode.
DisplayListNode* __glAllocListNode(GlContext* ctx, size_t argBytes);
DisplayListNode* __glAppendListNode(GlContext* ctx, DisplayListNode* node);
// Error nodes (no arguments) replayed as their error.
void __glRecordErrorNode(GlContext* ctx, GLenum error);

// ---- finished lists ----

struct GlListRef {
    GlListRef* next;
    uint32_t name;
};
struct GlListResource {
    GlListResourceProc freeProc, releaseProc;
    void* args;
};
struct GlListResources {
    uint32_t count;
    GlListResource entry[1];
};
struct DisplayList {
    uint32_t name;
    uint32_t liveWord;
    uint8_t* code;  // replay words with their arguments; null for an empty list
    GlListResources* resources;
    GlListRef* callers;
    GlListRef* callees;
    float box[6];      // min x, max x, min y, max y, min z, max z of its own runs
    float treeBox[6];  // with the lists it calls
    uint8_t transforms;
    uint8_t replayedOnce;
    uint8_t cacheable;
    uint32_t cacheKind;
    void* cacheChain;
    uint32_t cacheKey;
    uint32_t vertexTotal;
    uint32_t runCount;
    uint32_t stamp;  // the namespace's content generation when this content was stored
};

// A replay function: its arguments in, the next replay word out.
using GlReplayFn = const uint8_t* (*)(const uint8_t* args);
// The replay table, one function per opcode (0-222).
const GlReplayFn* __glReplayTable();

// ---- namespace ----

// The list namespace: the name map, shared by reference count, with the
// lock that serialises the sharing contexts' compile, replay and delete.
struct GlListNamespace {
    GlNamespace* names;
    int32_t refs;
    uint8_t tearingDown;  // the last reference is going: lists' references are not followed
    uint32_t generation;  // moves on every list stored or deleted (the vertex caches check it)
    std::recursive_mutex lock;
};
constexpr uint32_t kGlListDirectSize = 1024, kGlListDirectLimit = 120000, kGlListBuckets = 16384;
constexpr uint32_t kGlMaxListNesting = 64;

// ---- per-context state ----

struct GlListContext {
    uint32_t nestingDepth;
    uint32_t compileMode;  // 0, GL_COMPILE or GL_COMPILE_AND_EXECUTE
    uint32_t compileName;
    DisplayListNode* nodeHead;
    DisplayListNode* nodeTail;
    DisplayListNode* lastRun;
    GlArena* arena;
    uint32_t base;
    uint8_t cachingEnabled;
    uint8_t cullSwitch;
    uint8_t savedCaching[2];  // the immediate-mode geometry-cache bytes while compiling
    uint32_t cullMode;
    uint32_t cullThreshold;
    // The lists the list being compiled calls (glCallList nodes), each once.
    uint32_t* pendingCallees;
    uint32_t pendingCount, pendingCapacity;
    struct GlListVertexCache* vcache;  // deferred runs and the list vertex cache, made at the first deferred call
};

inline GlListContext* __glListContext(GlContext* ctx) { return ctx->list_state; }
inline GlListNamespace* __glListNamespace(GlContext* ctx) { return static_cast<GlListNamespace*>(ctx->ns.lists); }
inline DisplayList* __glLookupList(GlContext* ctx, uint32_t name) {
    return static_cast<DisplayList*>(__glLookupName(ctx, __glListNamespace(ctx)->names, name));
}

// Module members (context construction, sharing, destruction, release).
int __glCreateListNamespace(GlContext* ctx);
int __glShareListNamespace(GlContext* ctx, GlContext* other);
void __glFreeListState(GlContext* ctx);
void __glReleaseAllListResources(GlContext* ctx);
bool __glDeleteListObject(GlContext* ctx, void* list);

// Linking and replay.
DisplayList* __glLinkDisplayList(GlContext* ctx, DisplayListNode* chain);
void __glCallListByName(GlContext* ctx, uint32_t name);
void __glExecuteList(GlContext* ctx, DisplayList* list);
// The value a glCallLists name array holds at index i for a type (the
// list base not added); false for an unknown type.
bool __glDecodeListName(GLenum type, const void* lists, uint32_t i, uint32_t* name);
bool __glIsListNameType(GLenum type);
// glCallLists' checks in their order (errors recorded); false: nothing to call.
bool __glCallListsChecked(GlContext* ctx, GLsizei n, GLenum type, const void* lists);
// The record under a name, made empty and stored when there is none; null
// when it cannot be had.
DisplayList* __glListRecordFor(GlContext* ctx, uint32_t name);
// A record holding nothing (empty boxes, cacheable), not stored.
DisplayList* __glNewListShell(GlContext* ctx, uint32_t name);
// Runs the resources' free procedures and frees the code and the table.
void __glFreeListContent(GlContext* ctx, DisplayList* list);
// The compiled list's calls become its callees (the old ones dropped).
void __glSetListCallees(GlContext* ctx, DisplayList* list, const uint32_t* names, uint32_t count);
void __glDropListReferences(GlContext* ctx, DisplayList* list);
void __glPropagateListBox(GlContext* ctx, DisplayList* list);
int __glListCullTestBox(GlContext* ctx, const float box[6]);
int __glRunCullTestBox(GlContext* ctx, const float box[6]);

// The execute table in force for the commands a list runs (the copy the
// compile copy replaced while compiling).
inline const GlEntry* __glListExecSlots(GlContext* ctx) {
    const uint32_t sel = ctx->selector == GlSelectorOf(ctx, ctx->compile) ? ctx->saved_selector : ctx->selector;
    return reinterpret_cast<const GlEntry*>(reinterpret_cast<const char*>(ctx) + sel);
}
// Runs a command's execute entry with the execute table in force, as the
// application's call would; a selector change it makes (glBegin, glEnd)
// is kept for when compiling ends.
template <class... A>
void __glListCallSlot(GlContext* ctx, uint32_t slot, A... a) {
    const uint32_t compile = GlSelectorOf(ctx, ctx->compile);
    const bool compiling = ctx->selector == compile;
    if (compiling) ctx->selector = ctx->saved_selector;
    const GlEntry e = reinterpret_cast<const GlEntry*>(reinterpret_cast<const char*>(ctx) + ctx->selector)[slot];
    reinterpret_cast<void(GLAPIENTRY*)(A...)>(const_cast<void*>(e))(a...);
    if (compiling) {
        ctx->saved_selector = ctx->selector;
        ctx->selector = compile;
    }
}

