// The compile entries of the state, list-call, primitive, raster-position,
// rectangle, clip-plane, matrix, viewport and evaluator commands, and the
// replay table. Each compile entry executes first in
// GL_COMPILE_AND_EXECUTE mode, then records its node; each replay function
// reads the stored form back and calls the execute entry in force.
#include <cstring>
#include <limits>
#include <tuple>
#include <type_traits>

#include "OpenGLCore/core/gl_dispatch.h"
#include "OpenGLCore/lists/list_record.h"
#include "OpenGLCore/lists/list_runs.h"
#include "OpenGLCore/lists/list_state.h"

using namespace gllist;

namespace {

// ---- floats converted from any type (raster positions, rectangles, index) ----

template <uint32_t S, int16_t Op, class... T>
GLAPIENTRY void CompileFloats(T... a) {
    // The arguments reach the execute entry in their own type; only the stored copy is narrowed to
    // float. Past 2^24 integers lose exactness: glIndexi(16777217) replays as 16777216.
    GlContext* ctx = Ctx();
    if (Executes(ctx)) __glListCallSlot(ctx, S, a...);
    // The comma fold stores the arguments from left to right, one 4-byte float each, so glRects
    // takes 16 bytes.
    Record(ctx, Op, 4 * sizeof...(T), 0, [&](uint8_t* p) { (Put(p, static_cast<float>(a)), ...); });
}
template <uint32_t S, int16_t Op, int N, class T>
GLAPIENTRY void CompileFloatsV(const T* v) {
    GlContext* ctx = Ctx();
    if (Executes(ctx)) __glListCallSlot(ctx, S, v);
    // A null vector still reaches the execute entry above, but leaves no node and no error in the
    // list.
    if (!v) return;
    Record(ctx, Op, 4 * N, 0, [&](uint8_t* p) {
        for (int i = 0; i < N; ++i) Put(p, static_cast<float>(v[i]));
    });
}

template <class T>
GLAPIENTRY void CompileRectV(const T* a, const T* b);

// ---- the table ----

struct Command {
    // Index into the entry table, which is also the slot the compile entry calls when it executes.
    uint32_t slot;
    GlEntry compile;
};

// Indexed by opcode and all null until __glReplayTable has run once, so readers must go through
// that function.
GlReplayFn g_replay[kGlOpcodeCount];

// Default for opcodes without a replay function. It returns the position unmoved, whereas the
// functions below that read arguments return the position just past them.
const uint8_t* ReplayNothing(const uint8_t* p) { return p; }
// Raises the error when the list is replayed, so a bad argument caught while compiling is reported
// again on each call of the list. The node has no arguments to step over.
template <GLenum Error>
const uint8_t* ReplayError(const uint8_t* p) {
    __glSetError(Error);
    return p;
}

}  // namespace

namespace {

// glColorMask: four bytes in one word.
GLAPIENTRY void CompileColorMask(GLboolean r, GLboolean g, GLboolean b, GLboolean a) {
    GlContext* ctx = Ctx();
    if (Executes(ctx)) __glListCallSlot(ctx, kSlot_glColorMask, r, g, b, a);
    // The values are kept as given, not reduced to 0 or 1, and ReplayColorMask reads the same four
    // bytes.
    Record(ctx, 70, 4, 0, [&](uint8_t* p) {
        p[0] = r;
        p[1] = g;
        p[2] = b;
        p[3] = a;
    });
}
const uint8_t* ReplayColorMask(const uint8_t* p) {
    Call<kSlot_glColorMask>(GLboolean{p[0]}, GLboolean{p[1]}, GLboolean{p[2]}, GLboolean{p[3]});
    return p + 4;
}

// The pixel maps and glPrioritizeTextures: a count checked at compile time
// (negative, or a byte size beyond 31 bits, becomes an invalid-value node).
template <uint32_t S, int16_t Op, class T>
GLAPIENTRY void CompilePixelMap(GLenum map, GLsizei size, const T* values) {
    GlContext* ctx = Ctx();
    if (Executes(ctx)) __glListCallSlot(ctx, S, map, size, values);
    // Both limits stand for 2^31 bytes of data: 2^30 two-byte entries or 2^29 four-byte ones. The
    // 64-bit type keeps the comparison free of overflow.
    constexpr int64_t limit = sizeof(T) == 2 ? (int64_t{1} << 30) : (int64_t{1} << 29);
    if (size < 0 || size >= limit) return __glRecordErrorNode(ctx, GL_INVALID_VALUE);
    // A null array is dropped only when entries were promised; a size of 0 is still recorded, as
    // the 8 header bytes alone.
    if (size > 0 && !values) return;
    // Rounds the data up to whole words: three GLushort values take 6 bytes and are stored in 8.
    // ReplayPixelMap repeats this formula, so the two must change together.
    const size_t data = (sizeof(T) * static_cast<size_t>(size) + 3) & ~size_t{3};
    Record(ctx, Op, 8 + data, 0, [&](uint8_t* p) {
        Put(p, map);
        Put(p, size);
        // Clearing first gives the padding after an odd number of GLushort values a defined
        // content, as node argument bytes start uninitialised.
        std::memset(p, 0, data);
        // With size 0 the pointer may be null, and memcpy must not be given a null pointer even
        // for zero bytes.
        if (size) std::memcpy(p, values, sizeof(T) * static_cast<size_t>(size));
    });
}
template <uint32_t S, class T>
const uint8_t* ReplayPixelMap(const uint8_t* p) {
    const GLenum map = Take<GLenum>(p);
    const GLsizei size = Take<GLsizei>(p);
    const size_t data = (sizeof(T) * static_cast<size_t>(size) + 3) & ~size_t{3};
    // The execute entry reads the values straight from the node, without a copy. They start 8
    // bytes into the arguments, behind the map and the size.
    Call<S>(map, size, reinterpret_cast<const T*>(p));
    return p + data;
}

GLAPIENTRY void CompilePrioritize(GLsizei n, const GLuint* textures, const GLclampf* priorities) {
    GlContext* ctx = Ctx();
    if (Executes(ctx)) __glListCallSlot(ctx, kSlot_glPrioritizeTextures, n, textures, priorities);
    // The bound also keeps the size computed below within 32 bits: the largest count gives 4 + 8 *
    // (2^29 - 1) = 2^32 - 4 bytes.
    if (n < 0 || n >= (GLsizei{1} << 29)) return __glRecordErrorNode(ctx, GL_INVALID_VALUE);
    if (n > 0 && (!textures || !priorities)) return;
    const size_t k = static_cast<size_t>(n);
    // The count comes first, then all the names, then all the priorities. For n = 2 that is 20
    // bytes, with names at offset 4 and priorities at offset 12.
    Record(ctx, 133, 4 + 8 * k, 0, [&](uint8_t* p) {
        Put(p, n);
        // Both arrays may be null when the count is 0, so the copies are skipped.
        if (!k) return;
        std::memcpy(p, textures, 4 * k);
        std::memcpy(p + 4 * k, priorities, 4 * k);
    });
}
const uint8_t* ReplayPrioritize(const uint8_t* p) {
    const GLsizei n = Take<GLsizei>(p);
    const size_t k = static_cast<size_t>(n);
    // Past the count, the priorities begin 4 * k bytes on, behind the k names; both arrays are
    // passed in place.
    Call<kSlot_glPrioritizeTextures>(n, reinterpret_cast<const GLuint*>(p), reinterpret_cast<const GLclampf*>(p + 4 * k));
    return p + 8 * k;
}

// ---- list calls ----

GLAPIENTRY void CompileCallList(GLuint list) {
    GlContext* ctx = Ctx();
    if (Executes(ctx)) __glListCallSlot(ctx, kSlot_glCallList, list);
    // List 0 is never a valid name, so the error is stored in place of a call and no callee is
    // noted.
    if (list == 0) return __glRecordErrorNode(ctx, GL_INVALID_VALUE);
    GlListContext* lc = __glListContext(ctx);
    // The node is built here by hand so that a failed allocation returns before the callee is
    // noted; __glAllocListNode has already set the error by then.
    DisplayListNode* node = __glAllocListNode(ctx, 4);
    if (!node) return;
    node->opcode = kGlOpCallList;
    uint8_t* p = __glNodeArgs(node);
    Put(p, list);
    __glAppendListNode(ctx, node);
    // The call is noted for glEndList; a callee not defined yet gets an
    // empty record now, so that it may be compiled later.
    for (uint32_t i = 0; i < lc->pendingCount; ++i)
        if (lc->pendingCallees[i] == list) return;
    GlListNamespace* ns = __glListNamespace(ctx);
    {
        // The namespace lock covers only the lookup or creation of the record; the pending array
        // belongs to the list context and is changed outside it.
        std::lock_guard<std::recursive_mutex> hold(ns->lock);
        // A failure at this point leaves the call node in the list, although its callee is not
        // noted.
        if (!__glListRecordFor(ctx, list)) return void(__glSetError(GL_OUT_OF_MEMORY));
    }
    if (lc->pendingCount == lc->pendingCapacity) {
        // Capacity goes 0, 8, 16, 32 and so on, so repeated appends seldom reallocate.
        const uint32_t grown = lc->pendingCapacity ? 2 * lc->pendingCapacity : 8;
        // The result goes to a separate pointer, so on failure the old array and its capacity stay
        // valid and the entries noted earlier are kept.
        auto* q = static_cast<uint32_t*>(ctx->os.realloc(ctx, lc->pendingCallees, size_t{grown} * sizeof(uint32_t)));
        if (!q) return void(__glSetError(GL_OUT_OF_MEMORY));
        lc->pendingCallees = q;
        lc->pendingCapacity = grown;
    }
    lc->pendingCallees[lc->pendingCount++] = list;
}
const uint8_t* ReplayCallList(const uint8_t* p) {
    GlContext* ctx = Ctx();
    GlListContext* lc = __glListContext(ctx);
    const uint32_t list = Take<uint32_t>(p);
    lc->cachingEnabled = 0;
    // At the nesting limit the call is skipped without an error. This is also what ends a list
    // that calls itself.
    if (lc->nestingDepth < kGlMaxListNesting) __glCallListByName(ctx, list);
    lc->cachingEnabled = 1;
    return p;
}

GLAPIENTRY void CompileCallLists(GLsizei n, GLenum type, const void* lists) {
    GlContext* ctx = Ctx();
    if (Executes(ctx)) __glListCallSlot(ctx, kSlot_glCallLists, n, type, lists);
    // The count is checked before the type, so a negative count with a bad type records
    // GL_INVALID_VALUE.
    if (n < 0) return __glRecordErrorNode(ctx, GL_INVALID_VALUE);
    if (!__glIsListNameType(type)) return __glRecordErrorNode(ctx, GL_INVALID_ENUM);
    if (n > 0 && !lists) return;
    // Computed in 64 bits because 4 + 4 * n can pass 32 bits. With n = 2^30, a 32-bit size would
    // wrap to 4 and the names would overrun the node; the maximum size passed instead is far above
    // what __glAllocListNode accepts.
    const uint64_t bytes = 4 + 4 * uint64_t{static_cast<uint32_t>(n)};
    Record(ctx, kGlOpCallLists, bytes > 0xFFFFFFFFu ? std::numeric_limits<size_t>::max() : static_cast<size_t>(bytes), 0,
           [&](uint8_t* p) {
               Put(p, n);
               for (uint32_t i = 0; i < static_cast<uint32_t>(n); ++i) {
                   // Names are decoded to 32 bits now, so neither the type nor the caller's array
                   // is needed at replay. The list base is not added here, which is why the
                   // callees cannot be noted as in CompileCallList.
                   uint32_t name = 0;
                   __glDecodeListName(type, lists, i, &name);
                   Put(p, name);
               }
           });
}
const uint8_t* ReplayCallLists(const uint8_t* p) {
    GlContext* ctx = Ctx();
    GlListContext* lc = __glListContext(ctx);
    // The base is read once, before any call, so a called list that changes it does not affect the
    // names still to come. The addition below is unsigned and wraps.
    const uint32_t base = lc->base;
    const uint32_t n = Take<uint32_t>(p);
    // The end is worked out up front, so the position returned is right even when the nesting
    // limit skips the loop.
    const uint8_t* end = p + 4 * size_t{n};
    lc->cachingEnabled = 0;
    if (lc->nestingDepth < kGlMaxListNesting)
        for (uint32_t i = 0; i < n; ++i) __glCallListByName(ctx, base + Take<uint32_t>(p));
    lc->cachingEnabled = 1;
    return end;
}

// ---- edge flag, index, rectangles, clip plane, matrices, map grids ----

GLAPIENTRY void CompileEdgeFlagv(const GLboolean* flag) {
    GlContext* ctx = Ctx();
    if (Executes(ctx)) __glListCallSlot(ctx, kSlot_glEdgeFlagv, flag);
    if (!flag) return;
    // Shares opcode 14 with glEdgeFlag, so the value must be stored in the form that ReplayFixed
    // reads back for a GLboolean.
    Record(ctx, 14, 4, 0, [&](uint8_t* p) { Put(p, *flag); });
}

template <class T>
GLAPIENTRY void CompileRectV(const T* a, const T* b) {
    GlContext* ctx = Ctx();
    // The slot follows from the element type; anything other than double, float or int falls to
    // the GLshort entry, so a new type needs its own case here.
    constexpr uint32_t slot = std::is_same_v<T, GLdouble>  ? kSlot_glRectdv
                              : std::is_same_v<T, GLfloat> ? kSlot_glRectfv
                              : std::is_same_v<T, GLint>   ? kSlot_glRectiv
                                                           : kSlot_glRectsv;
    if (Executes(ctx)) __glListCallSlot(ctx, slot, a, b);
    if (!a || !b) return;
    Record(ctx, 21, 16, 0, [&](uint8_t* p) {
        // Flattens the two corners into the layout of the scalar forms: glRectsv with {0, 1} and
        // {2, 3} replays as glRectf(0, 1, 2, 3).
        for (const T* v : {a, b})
            for (int i = 0; i < 2; ++i) Put(p, static_cast<float>(v[i]));
    });
}

GLAPIENTRY void CompileClipPlane(GLenum plane, const GLdouble* eq) {
    GlContext* ctx = Ctx();
    if (Executes(ctx)) __glListCallSlot(ctx, kSlot_glClipPlane, plane, eq);
    if (!eq) return;
    // The equation comes first, ahead of the plane, at offset 0; the plane is at 32 and a zero
    // word at 36 fills the node to 40, a multiple of 8. The last argument is 1 here and in the
    // other nodes below that hold doubles.
    Record(ctx, 28, 40, 1, [&](uint8_t* p) {
        std::memcpy(p, eq, 32);
        p += 32;
        Put(p, plane);
        Put(p, uint32_t{0});
    });
}
const uint8_t* ReplayClipPlane(const uint8_t* p) {
    // The equation is copied to a local array, so the execute entry gets properly aligned doubles
    // wherever the node lies.
    GLdouble eq[4];
    std::memcpy(eq, p, sizeof eq);
    // A second cursor reads the plane, leaving p at the start so that the return can step over all
    // 40 bytes, padding included.
    const uint8_t* q = p + 32;
    Call<kSlot_glClipPlane>(Take<GLenum>(q), static_cast<const GLdouble*>(eq));
    return p + 40;
}

GLAPIENTRY void CompileMapGrid1d(GLint un, GLdouble u1, GLdouble u2) {
    GlContext* ctx = Ctx();
    if (Executes(ctx)) __glListCallSlot(ctx, kSlot_glMapGrid1d, un, u1, u2);
    // The order differs from the call: doubles at offsets 0 and 8, the count at 16, and a zero
    // word at 20 to round the node up to 24 bytes.
    Record(ctx, 82, 24, 1, [&](uint8_t* p) {
        Put(p, u1);
        Put(p, u2);
        Put(p, un);
        Put(p, uint32_t{0});
    });
}
const uint8_t* ReplayMapGrid1d(const uint8_t* p) {
    // The doubles are read in declarations of their own, which run in order. Several reads inside
    // one argument list could run in any order and swap the values.
    const GLdouble u1 = Take<GLdouble>(p), u2 = Take<GLdouble>(p);
    Call<kSlot_glMapGrid1d>(Take<GLint>(p), u1, u2);
    // Steps over the zero word that follows the count.
    return p + 4;
}
GLAPIENTRY void CompileMapGrid2d(GLint un, GLdouble u1, GLdouble u2, GLint vn, GLdouble v1, GLdouble v2) {
    GlContext* ctx = Ctx();
    if (Executes(ctx)) __glListCallSlot(ctx, kSlot_glMapGrid2d, un, u1, u2, vn, v1, v2);
    // The two counts together fill the last 8 bytes, at offsets 32 and 36, so no padding word is
    // needed.
    Record(ctx, 84, 40, 1, [&](uint8_t* p) {
        for (GLdouble d : {u1, u2, v1, v2}) Put(p, d);
        Put(p, un);
        Put(p, vn);
    });
}
const uint8_t* ReplayMapGrid2d(const uint8_t* p) {
    const GLdouble u1 = Take<GLdouble>(p), u2 = Take<GLdouble>(p), v1 = Take<GLdouble>(p), v2 = Take<GLdouble>(p);
    // Both counts are read before the call for the same ordering reason; by then p is already at
    // the end of the node.
    const GLint un = Take<GLint>(p), vn = Take<GLint>(p);
    Call<kSlot_glMapGrid2d>(un, u1, u2, vn, v1, v2);
    return p;
}

// glEvalCoord: the scalar and vector forms of one size share a node.
template <uint32_t S, int16_t Op, class T, int N>
GLAPIENTRY void CompileEvalV(const T* u) {
    GlContext* ctx = Ctx();
    if (Executes(ctx)) __glListCallSlot(ctx, S, u);
    if (!u) return;
    // The values are copied in their own type, so doubles keep their precision, unlike the raster
    // positions. glEvalCoord2dv stores 16 bytes and glEvalCoord2fv stores 8.
    Record(ctx, Op, N * sizeof(T), sizeof(T) == 8 ? 1 : 0, [&](uint8_t* p) { std::memcpy(p, u, N * sizeof(T)); });
}
template <uint32_t S, int16_t Op, class... T>
GLAPIENTRY void CompileEval(T... u) {
    GlContext* ctx = Ctx();
    if (Executes(ctx)) __glListCallSlot(ctx, S, u...);
    // Must lay out the same bytes as CompileEvalV, because glEvalCoord2d and glEvalCoord2dv both
    // use opcode 88 and one replay function reads either.
    Record(ctx, Op, StoredBytes<T...>(), HasDouble<T...>() ? 1 : 0, [&](uint8_t* p) { (Put(p, u), ...); });
}

// The expansion ends in its own comma, so rows using it are written without one. The types listed
// must match the command's signature and its R row in BuildReplayTable, or the replay reads the
// arguments wrongly.
#define FIXED(name, op, ...)                                                   \
    Command{kSlot_##name, E(&CompileFixed<kSlot_##name, op, __VA_ARGS__>)},
// Commands without arguments need a separate form, because an empty list in FIXED would leave a
// stray comma in the template arguments.
#define FIXED0(name, op) Command{kSlot_##name, E(&CompileFixed<kSlot_##name, op>)},

// Each row ties a dispatch slot to its compile entry. Several slots may share an opcode when their
// stored form is the same, as the ten glIndex forms do with 16. An opcode used here must have its
// reader in BuildReplayTable, otherwise the command is recorded but replays as nothing.
const Command kCommands[] = {
    // state commands
    FIXED(glColorMaterial, 29, GLenum, GLenum)
    FIXED(glCullFace, 30, GLenum)
    FIXED(glFrontFace, 33, GLenum)
    FIXED(glHint, 34, GLenum, GLenum)
    FIXED(glLineStipple, 39, GLint, GLushort)
    FIXED(glLineWidth, 40, GLfloat)
    FIXED(glPointSize, 43, GLfloat)
    FIXED(glPolygonMode, 44, GLenum, GLenum)
    FIXED(glScissor, 46, GLint, GLint, GLsizei, GLsizei)
    FIXED(glShadeModel, 47, GLenum)
    FIXED0(glInitNames, 57)
    FIXED(glLoadName, 58, GLuint)
    FIXED(glPassThrough, 59, GLfloat)
    FIXED0(glPopName, 60)
    FIXED(glPushName, 61, GLuint)
    FIXED(glDrawBuffer, 62, GLenum)
    FIXED(glClear, 63, GLbitfield)
    FIXED(glClearAccum, 64, GLfloat, GLfloat, GLfloat, GLfloat)
    FIXED(glClearIndex, 65, GLfloat)
    FIXED(glClearColor, 66, GLclampf, GLclampf, GLclampf, GLclampf)
    FIXED(glClearStencil, 67, GLint)
    FIXED(glClearDepth, 68, GLclampd)
    FIXED(glStencilMask, 69, GLuint)
    Command{kSlot_glColorMask, E(&CompileColorMask)},
    FIXED(glDepthMask, 71, GLboolean)
    FIXED(glIndexMask, 72, GLuint)
    FIXED(glAccum, 73, GLenum, GLfloat)
    FIXED0(glPopAttrib, 76)
    FIXED(glPushAttrib, 77, GLbitfield)
    FIXED(glAlphaFunc, 94, GLenum, GLclampf)
    FIXED(glBlendFunc, 95, GLenum, GLenum)
    FIXED(glLogicOp, 96, GLenum)
    FIXED(glStencilFunc, 97, GLenum, GLint, GLuint)
    FIXED(glStencilOp, 98, GLenum, GLenum, GLenum)
    FIXED(glDepthFunc, 99, GLenum)
    FIXED(glPixelZoom, 100, GLfloat, GLfloat)
    FIXED(glPixelTransferf, 101, GLenum, GLfloat)
    FIXED(glPixelTransferi, 102, GLenum, GLint)
    Command{kSlot_glPixelMapfv, E(&CompilePixelMap<kSlot_glPixelMapfv, 103, GLfloat>)},
    Command{kSlot_glPixelMapuiv, E(&CompilePixelMap<kSlot_glPixelMapuiv, 104, GLuint>)},
    Command{kSlot_glPixelMapusv, E(&CompilePixelMap<kSlot_glPixelMapusv, 105, GLushort>)},
    FIXED(glReadBuffer, 106, GLenum)
    FIXED(glCopyPixels, 107, GLint, GLint, GLsizei, GLsizei, GLenum)
    FIXED(glDepthRange, 109, GLclampd, GLclampd)
    FIXED(glBindTexture, 127, GLenum, GLuint)
    FIXED(glPolygonOffset, 128, GLfloat, GLfloat)
    Command{kSlot_glPrioritizeTextures, E(&CompilePrioritize)},
    FIXED(glBlendColor, 136, GLclampf, GLclampf, GLclampf, GLclampf)
    FIXED(glBlendEquation, 137, GLenum)
    FIXED(glActiveTexture, 158, GLenum)
    FIXED(glBlendFuncSeparate, 173, GLenum, GLenum, GLenum, GLenum)
    FIXED(glBlendEquationSeparate, 182, GLenum, GLenum)
    FIXED(glStencilOpSeparate, 184, GLenum, GLenum, GLenum, GLenum)
    FIXED(glStencilFuncSeparate, 185, GLenum, GLenum, GLint, GLuint)
    FIXED(glStencilMaskSeparate, 186, GLenum, GLuint)
    FIXED(glDepthBoundsEXT, 222, GLclampd, GLclampd)
    // list calls, primitives, edge flag, index
    Command{kSlot_glCallList, E(&CompileCallList)},
    Command{kSlot_glCallLists, E(&CompileCallLists)},
    FIXED(glListBase, 8, GLuint)
    FIXED(glBegin, 9, GLenum)
    FIXED(glEdgeFlag, 14, GLboolean)
    Command{kSlot_glEdgeFlagv, E(&CompileEdgeFlagv)},
    FIXED0(glEnd, 15)
    Command{kSlot_glIndexd, E(&CompileFloats<kSlot_glIndexd, 16, GLdouble>)},
    Command{kSlot_glIndexf, E(&CompileFloats<kSlot_glIndexf, 16, GLfloat>)},
    Command{kSlot_glIndexi, E(&CompileFloats<kSlot_glIndexi, 16, GLint>)},
    Command{kSlot_glIndexs, E(&CompileFloats<kSlot_glIndexs, 16, GLshort>)},
    Command{kSlot_glIndexub, E(&CompileFloats<kSlot_glIndexub, 16, GLubyte>)},
    Command{kSlot_glIndexdv, E(&CompileFloatsV<kSlot_glIndexdv, 16, 1, GLdouble>)},
    Command{kSlot_glIndexfv, E(&CompileFloatsV<kSlot_glIndexfv, 16, 1, GLfloat>)},
    Command{kSlot_glIndexiv, E(&CompileFloatsV<kSlot_glIndexiv, 16, 1, GLint>)},
    Command{kSlot_glIndexsv, E(&CompileFloatsV<kSlot_glIndexsv, 16, 1, GLshort>)},
    Command{kSlot_glIndexubv, E(&CompileFloatsV<kSlot_glIndexubv, 16, 1, GLubyte>)},
    // rectangles, clip plane
    Command{kSlot_glRectd, E(&CompileFloats<kSlot_glRectd, 21, GLdouble, GLdouble, GLdouble, GLdouble>)},
    Command{kSlot_glRectf, E(&CompileFloats<kSlot_glRectf, 21, GLfloat, GLfloat, GLfloat, GLfloat>)},
    Command{kSlot_glRecti, E(&CompileFloats<kSlot_glRecti, 21, GLint, GLint, GLint, GLint>)},
    Command{kSlot_glRects, E(&CompileFloats<kSlot_glRects, 21, GLshort, GLshort, GLshort, GLshort>)},
    Command{kSlot_glRectdv, E(&CompileRectV<GLdouble>)},
    Command{kSlot_glRectfv, E(&CompileRectV<GLfloat>)},
    Command{kSlot_glRectiv, E(&CompileRectV<GLint>)},
    Command{kSlot_glRectsv, E(&CompileRectV<GLshort>)},
    Command{kSlot_glClipPlane, E(&CompileClipPlane)},
    // evaluators
    Command{kSlot_glMapGrid1d, E(&CompileMapGrid1d)},
    FIXED(glMapGrid1f, 83, GLint, GLfloat, GLfloat)
    Command{kSlot_glMapGrid2d, E(&CompileMapGrid2d)},
    FIXED(glMapGrid2f, 85, GLint, GLfloat, GLfloat, GLint, GLfloat, GLfloat)
    Command{kSlot_glEvalCoord1d, E(&CompileEval<kSlot_glEvalCoord1d, 86, GLdouble>)},
    Command{kSlot_glEvalCoord1dv, E(&CompileEvalV<kSlot_glEvalCoord1dv, 86, GLdouble, 1>)},
    Command{kSlot_glEvalCoord1f, E(&CompileEval<kSlot_glEvalCoord1f, 87, GLfloat>)},
    Command{kSlot_glEvalCoord1fv, E(&CompileEvalV<kSlot_glEvalCoord1fv, 87, GLfloat, 1>)},
    Command{kSlot_glEvalCoord2d, E(&CompileEval<kSlot_glEvalCoord2d, 88, GLdouble, GLdouble>)},
    Command{kSlot_glEvalCoord2dv, E(&CompileEvalV<kSlot_glEvalCoord2dv, 88, GLdouble, 2>)},
    Command{kSlot_glEvalCoord2f, E(&CompileEval<kSlot_glEvalCoord2f, 89, GLfloat, GLfloat>)},
    Command{kSlot_glEvalCoord2fv, E(&CompileEvalV<kSlot_glEvalCoord2fv, 89, GLfloat, 2>)},
    FIXED(glEvalMesh1, 90, GLenum, GLint, GLint)
    FIXED(glEvalPoint1, 91, GLint)
    FIXED(glEvalMesh2, 92, GLenum, GLint, GLint, GLint, GLint)
    FIXED(glEvalPoint2, 93, GLint, GLint)
    // transforms, viewport
    FIXED(glFrustum, 110, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble)
    FIXED0(glLoadIdentity, 111)
    Command{kSlot_glLoadMatrixf, E(&CompileMatrix<kSlot_glLoadMatrixf, 112, GLfloat>)},
    Command{kSlot_glLoadMatrixd, E(&CompileMatrix<kSlot_glLoadMatrixd, 113, GLdouble>)},
    FIXED(glMatrixMode, 114, GLenum)
    Command{kSlot_glMultMatrixf, E(&CompileMatrix<kSlot_glMultMatrixf, 115, GLfloat>)},
    Command{kSlot_glMultMatrixd, E(&CompileMatrix<kSlot_glMultMatrixd, 116, GLdouble>)},
    FIXED(glOrtho, 117, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble)
    FIXED0(glPopMatrix, 118)
    FIXED0(glPushMatrix, 119)
    FIXED(glRotated, 120, GLdouble, GLdouble, GLdouble, GLdouble)
    FIXED(glRotatef, 121, GLfloat, GLfloat, GLfloat, GLfloat)
    FIXED(glScaled, 122, GLdouble, GLdouble, GLdouble)
    FIXED(glScalef, 123, GLfloat, GLfloat, GLfloat)
    FIXED(glTranslated, 124, GLdouble, GLdouble, GLdouble)
    FIXED(glTranslatef, 125, GLfloat, GLfloat, GLfloat)
    FIXED(glViewport, 126, GLint, GLint, GLsizei, GLsizei)
};
#undef FIXED
#undef FIXED0

// Turns the component count into that many parameters of type T, so the entry has the exact
// signature of its slot. Any N other than 2 or 3 gives four parameters.
template <uint32_t Slot, int16_t Op, int N, class T>
GlEntry RasterScalars() {
    if constexpr (N == 2) return E(&CompileFloats<Slot, Op, T, T>);
    else if constexpr (N == 3) return E(&CompileFloats<Slot, Op, T, T, T>);
    else return E(&CompileFloats<Slot, Op, T, T, T, T>);
}

// The raster positions: every form of a size is one node of floats.
template <int16_t Op, int N, uint32_t D, uint32_t Dv, uint32_t F, uint32_t Fv, uint32_t I, uint32_t Iv, uint32_t S,
          uint32_t Sv>
void RasterForms(GlEntry* slots) {
    // The slot is both the index and a template argument: each form executes through its own
    // entry, while all eight record the same opcode.
    slots[D] = RasterScalars<D, Op, N, GLdouble>();
    slots[F] = RasterScalars<F, Op, N, GLfloat>();
    slots[I] = RasterScalars<I, Op, N, GLint>();
    slots[S] = RasterScalars<S, Op, N, GLshort>();
    slots[Dv] = E(&CompileFloatsV<Dv, Op, N, GLdouble>);
    slots[Fv] = E(&CompileFloatsV<Fv, Op, N, GLfloat>);
    slots[Iv] = E(&CompileFloatsV<Iv, Op, N, GLint>);
    slots[Sv] = E(&CompileFloatsV<Sv, Op, N, GLshort>);
}

// Pastes the size into the slot names, so RASTER(18, 2) covers glRasterPos2d to glRasterPos2sv.
// The slots are positional and must follow the order of the RasterForms parameters; the macro also
// expects a variable called slots where it is used.
#define RASTER(op, n)                                                                                              \
    RasterForms<op, n, kSlot_glRasterPos##n##d, kSlot_glRasterPos##n##dv, kSlot_glRasterPos##n##f,                 \
                kSlot_glRasterPos##n##fv, kSlot_glRasterPos##n##i, kSlot_glRasterPos##n##iv, kSlot_glRasterPos##n##s, \
                kSlot_glRasterPos##n##sv>(slots)

// The ## before the arguments drops the comma when there are none, so one macro serves commands
// with and without arguments.
#define R(op, name, ...) t[op] = &ReplayFixed<kSlot_##name, ##__VA_ARGS__>

void BuildReplayTable(GlReplayFn* t) {
    // Every opcode gets a harmless default before the real entries. This must stay first, as it
    // would wipe out anything set earlier.
    for (uint32_t i = 0; i < kGlOpcodeCount; ++i) t[i] = &ReplayNothing;
    // Indexes 1 to 7 are written as numbers but must equal the kGlOp constants used when
    // recording, such as kGlOpInvalidValue and kGlOpCallList.
    t[1] = &ReplayError<GL_INVALID_VALUE>;
    t[2] = &ReplayError<GL_INVALID_ENUM>;
    t[3] = &ReplayError<GL_INVALID_OPERATION>;
    t[4] = &ReplayError<GL_TABLE_TOO_LARGE>;
    t[5] = &__glReplayVertexRun;
    t[6] = &ReplayCallList;
    t[7] = &ReplayCallLists;
    R(8, glListBase, GLuint);
    R(9, glBegin, GLenum);
    R(14, glEdgeFlag, GLboolean);
    R(15, glEnd);
    // All the glIndex forms were converted to float when recorded, so a single float entry replays
    // them.
    R(16, glIndexf, GLfloat);
    // The raster positions replay through the float vector entry whichever form was compiled; the
    // component count must agree with the RASTER lines in __glListFillCompileEntries.
    t[18] = &ReplayVector<kSlot_glRasterPos2fv, 2, GLfloat>;
    t[19] = &ReplayVector<kSlot_glRasterPos3fv, 3, GLfloat>;
    t[20] = &ReplayVector<kSlot_glRasterPos4fv, 4, GLfloat>;
    // The eight rectangle forms all end here as four floats.
    R(21, glRectf, GLfloat, GLfloat, GLfloat, GLfloat);
    t[28] = &ReplayClipPlane;
    R(29, glColorMaterial, GLenum, GLenum);
    R(30, glCullFace, GLenum);
    R(33, glFrontFace, GLenum);
    R(34, glHint, GLenum, GLenum);
    R(39, glLineStipple, GLint, GLushort);
    R(40, glLineWidth, GLfloat);
    R(43, glPointSize, GLfloat);
    R(44, glPolygonMode, GLenum, GLenum);
    R(46, glScissor, GLint, GLint, GLsizei, GLsizei);
    R(47, glShadeModel, GLenum);
    R(57, glInitNames);
    R(58, glLoadName, GLuint);
    R(59, glPassThrough, GLfloat);
    R(60, glPopName);
    R(61, glPushName, GLuint);
    R(62, glDrawBuffer, GLenum);
    R(63, glClear, GLbitfield);
    R(64, glClearAccum, GLfloat, GLfloat, GLfloat, GLfloat);
    R(65, glClearIndex, GLfloat);
    R(66, glClearColor, GLclampf, GLclampf, GLclampf, GLclampf);
    R(67, glClearStencil, GLint);
    R(68, glClearDepth, GLclampd);
    R(69, glStencilMask, GLuint);
    t[70] = &ReplayColorMask;
    R(71, glDepthMask, GLboolean);
    R(72, glIndexMask, GLuint);
    R(73, glAccum, GLenum, GLfloat);
    R(76, glPopAttrib);
    R(77, glPushAttrib, GLbitfield);
    t[82] = &ReplayMapGrid1d;
    R(83, glMapGrid1f, GLint, GLfloat, GLfloat);
    t[84] = &ReplayMapGrid2d;
    R(85, glMapGrid2f, GLint, GLfloat, GLfloat, GLint, GLfloat, GLfloat);
    // Scalar and vector evaluator forms both replay through the vector entry, with float and
    // double on separate opcodes so that neither is converted.
    t[86] = &ReplayVector<kSlot_glEvalCoord1dv, 1, GLdouble>;
    t[87] = &ReplayVector<kSlot_glEvalCoord1fv, 1, GLfloat>;
    t[88] = &ReplayVector<kSlot_glEvalCoord2dv, 2, GLdouble>;
    t[89] = &ReplayVector<kSlot_glEvalCoord2fv, 2, GLfloat>;
    R(90, glEvalMesh1, GLenum, GLint, GLint);
    R(91, glEvalPoint1, GLint);
    R(92, glEvalMesh2, GLenum, GLint, GLint, GLint, GLint);
    R(93, glEvalPoint2, GLint, GLint);
    R(94, glAlphaFunc, GLenum, GLclampf);
    R(95, glBlendFunc, GLenum, GLenum);
    R(96, glLogicOp, GLenum);
    R(97, glStencilFunc, GLenum, GLint, GLuint);
    R(98, glStencilOp, GLenum, GLenum, GLenum);
    R(99, glDepthFunc, GLenum);
    R(100, glPixelZoom, GLfloat, GLfloat);
    // The float and integer forms keep separate opcodes, so the parameter goes back to the entry
    // of its own type.
    R(101, glPixelTransferf, GLenum, GLfloat);
    R(102, glPixelTransferi, GLenum, GLint);
    // Pixel maps vary in length, so their replay function works out the end of the data from the
    // stored size.
    t[103] = &ReplayPixelMap<kSlot_glPixelMapfv, GLfloat>;
    t[104] = &ReplayPixelMap<kSlot_glPixelMapuiv, GLuint>;
    t[105] = &ReplayPixelMap<kSlot_glPixelMapusv, GLushort>;
    R(106, glReadBuffer, GLenum);
    R(107, glCopyPixels, GLint, GLint, GLsizei, GLsizei, GLenum);
    R(109, glDepthRange, GLclampd, GLclampd);
    R(110, glFrustum, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble);
    R(111, glLoadIdentity);
    // Sixteen components in the type that was given; load and multiply each have one opcode for
    // float and one for double.
    t[112] = &ReplayVector<kSlot_glLoadMatrixf, 16, GLfloat>;
    t[113] = &ReplayVector<kSlot_glLoadMatrixd, 16, GLdouble>;
    R(114, glMatrixMode, GLenum);
    t[115] = &ReplayVector<kSlot_glMultMatrixf, 16, GLfloat>;
    t[116] = &ReplayVector<kSlot_glMultMatrixd, 16, GLdouble>;
    R(117, glOrtho, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble);
    R(118, glPopMatrix);
    R(119, glPushMatrix);
    R(120, glRotated, GLdouble, GLdouble, GLdouble, GLdouble);
    R(121, glRotatef, GLfloat, GLfloat, GLfloat, GLfloat);
    R(122, glScaled, GLdouble, GLdouble, GLdouble);
    R(123, glScalef, GLfloat, GLfloat, GLfloat);
    R(124, glTranslated, GLdouble, GLdouble, GLdouble);
    R(125, glTranslatef, GLfloat, GLfloat, GLfloat);
    R(126, glViewport, GLint, GLint, GLsizei, GLsizei);
    R(127, glBindTexture, GLenum, GLuint);
    R(128, glPolygonOffset, GLfloat, GLfloat);
    t[133] = &ReplayPrioritize;
    R(136, glBlendColor, GLclampf, GLclampf, GLclampf, GLclampf);
    R(137, glBlendEquation, GLenum);
    R(158, glActiveTexture, GLenum);
    R(173, glBlendFuncSeparate, GLenum, GLenum, GLenum, GLenum);
    R(182, glBlendEquationSeparate, GLenum, GLenum);
    R(184, glStencilOpSeparate, GLenum, GLenum, GLenum, GLenum);
    R(185, glStencilFuncSeparate, GLenum, GLenum, GLint, GLuint);
    R(186, glStencilMaskSeparate, GLenum, GLuint);
    R(222, glDepthBoundsEXT, GLclampd, GLclampd);
    // These add the opcodes of the other command families, and have to run after the default fill
    // above.
    __glListParamReplays(t);
    __glListAttribReplays(t);
    __glListImageReplays(t);
    __glListMiscReplays(t);
}
#undef R

}  // namespace

const GlReplayFn* __glReplayTable() {
    // The initialiser of a local static runs once, even when several threads arrive together, so
    // the table is complete before any caller receives it.
    static const bool built = (BuildReplayTable(g_replay), true);
    (void)built;
    return g_replay;
}

void __glListFillCompileEntries(GlEntry* slots) {
    // No default is written here: a slot that is not filled keeps whatever the caller put in it.
    // The array must reach at least the highest slot named in the table.
    for (const Command& c : kCommands) slots[c.slot] = c.compile;
    __glListFillArrayCompileEntries(slots);
    // Opcodes 18, 19 and 20 stand for 2, 3 and 4 components, and a mismatch with the replay table
    // would read the wrong number of floats.
    RASTER(18, 2);
    RASTER(19, 3);
    RASTER(20, 4);
    __glListFillParamEntries(slots);
    __glListFillAttribEntries(slots);
    __glListFillImageEntries(slots);
    __glListFillMiscEntries(slots);
}
