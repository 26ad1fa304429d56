// The compile entries of the vertex-array draws: glDrawArrays,
// glDrawElements, glDrawRangeElements, the multi-draws and glArrayElement.
// The enabled arrays are read at once and stored as vertex runs (or, for
// glArrayElement, as the attribute commands the element stands for).
#include <cstring>

#include "OpenGLCore/core/gl_dispatch.h"
#include "OpenGLCore/core/gl_enable.h"
#include "OpenGLCore/core/gl_enums.h"
#include "OpenGLCore/core/gl_objects.h"
#include "OpenGLCore/lists/list_fetch.h"
#include "OpenGLCore/lists/list_module.h"
#include "OpenGLCore/lists/list_runs.h"
#include "OpenGLCore/vertex/gl_arrays.h"

namespace {

GlContext* Ctx() { return __glGetCurrentContext(); }
// The entries below test this first and, when it holds, run the command before recording it, so
// the immediate effect does not depend on what the recording makes of the arguments.
bool Executes(GlContext* ctx) { return __glListContext(ctx)->compileMode == GL_COMPILE_AND_EXECUTE; }

// Fn has to be the exact function type of the slot: the table holds untyped pointers, so the cast
// leaves the compiler nothing to check the arguments against.
template <class Fn, class... A>
void CallOutside(GlContext* ctx, uint32_t slot, A... a) {
    reinterpret_cast<Fn>(const_cast<void*>(ctx->outside.slots[slot]))(a...);
}

// Edge flags have meaning in GL for separate triangles, quads and polygons alone. For the other
// modes the format key is asked for without them, which also keeps those draws eligible for a fast
// fetcher and for joining.
bool EdgeMode(uint32_t mode) { return mode == GL_TRIANGLES || mode == GL_QUADS || mode == GL_POLYGON; }
// Relies on GL_LINES, GL_LINE_LOOP and GL_LINE_STRIP having the consecutive values 1, 2 and 3.
bool LineMode(uint32_t mode) { return mode >= GL_LINES && mode <= GL_LINE_STRIP; }

// Bit number of generic attribute 0 in the enabled-array mask. Generic attribute 0 can supply the
// vertex position, so a draw with this array and no position array is not dropped by the first
// test in CompileArrayDraw.
constexpr uint32_t kArrayGeneric0 = 16;

// The layout of one attribute of the enabled arrays: slot and words, in
// the order the fetch writes them.
void AddAttribute(GlListRun* h, uint32_t slot, uint32_t code, uint32_t words) {
    GlListBatch& b = h->batch;
    // Each call pushes its code in at the low end, so the declaration keeps the codes in call
    // order with the first one highest.
    b.declaration = (b.declaration << 6) | code;
    h->formatFlags |= uint64_t{1} << code;
    b.format |= 1u << slot;
    // Offsets count 4-byte words, and the old stride is the new attribute's offset. Adding three
    // words and then two gives offsets 0 and 3 and a stride of 5. The stride must be read here
    // before it grows below.
    b.offset[slot] = b.stride;
    b.components[slot] = words;
    b.stride += words;
    ++b.attribute_count;
}

}  // namespace

// The run header for the arrays enabled now: the format word (the key the
// fetch chooses its fast fetcher by), the slots and their offsets. The
// layout is derived from the array state at every draw, so no change of a
// pointer, size or type between two draws can leave a stale one.
void __glBuildArrayRunDescriptor(GlContext* ctx, uint32_t mode, uint32_t count, GlListRun* h) {
    __glInitRunHeader(h, mode);
    const uint64_t key = __glArrayFormatKey(ctx, EdgeMode(mode));
    // Codes from the highest 6-bit field down, each to its slot.
    int fields = 0;
    // Counts the 6-bit fields up to the highest non-zero one, so that the next loop can start at
    // the top.
    for (uint64_t k = key; k; k >>= 6) ++fields;
    // Going from the top down makes AddAttribute rebuild the declaration in the key's own field
    // order, and gives the attribute in the highest field the lowest offset.
    for (int f = fields - 1; f >= 0; --f) {
        const uint32_t code = static_cast<uint32_t>((key >> (6 * f)) & 63);
        if (code <= kKindVertex4) AddAttribute(h, kAttrPosition, code, code + 2);
        else if (code == kKindEdge) {
            // The edge flag gets a code and a format bit but no offset, component count or stride:
            // its values are kept outside the vertex data, one byte per vertex, in the array
            // CompileArrayDraw allocates.
            GlListBatch& b = h->batch;
            b.declaration = (b.declaration << 6) | code;
            h->formatFlags |= uint64_t{1} << code;
            b.format |= kFmtEdge;
            ++b.attribute_count;
        } else {
            AddAttribute(h, __glKindAttribute(code), code, __glKindComponents(code));
        }
    }
    h->batch.vertex_count = count;
}

namespace {

// Reads element `i` of the draw's vertex k: the draw's own index rule.
template <class IndexOf>
void CompileArrayDraw(GlContext* ctx, uint32_t mode, uint32_t count, IndexOf indexOf) {
    GlListContext* lc = __glListContext(ctx);
    const uint32_t n = __glWholePrimitives(mode, count);
    if (!n) return;
    const uint32_t enabled = ctx->state.enables.enabled_arrays;
    // A draw without a source of positions records nothing and raises no error. This test is a
    // cheap way out before the header is built; the one on the finished format below decides.
    if (!(enabled & (kFmtPosition | (1u << kArrayGeneric0)))) return;
    GlListRun h;
    // The count is given as 0 because one draw may become several runs; each new run gets the size
    // of its own piece later.
    __glBuildArrayRunDescriptor(ctx, mode, 0, &h);
    if (!(h.batch.format & kFmtPosition)) return;
    const bool edges = (h.batch.format & kFmtEdge) != 0;
    // The fast fetchers take no edge pointer, so a layout with edge flags goes through the general
    // fetch.
    const GlFastFetch fast = edges ? nullptr : __glChooseFastFetcher(ctx, h.batch.declaration);
    const uint32_t stride = h.batch.stride;
    for (uint32_t done = 0; done < n;) {
        // Only separate triangles may be cut, since a strip, fan or loop would need vertices
        // repeated at the cut. kGlRunJoinLimit has to be a multiple of three for the cut to fall
        // between two triangles.
        const uint32_t piece = mode == GL_TRIANGLES && n - done > kGlRunJoinLimit ? kGlRunJoinLimit : n - done;
        GlListRun* last = lc->lastRun ? __glNodeRun(lc->lastRun) : nullptr;
        // Vertices may extend the previous run only if one header can describe both: the same
        // attribute formats, a compatible mode, no edge array on either side and a total below the
        // limit.
        const bool join = last && !edges && !last->extra && last->batch.vertex_count + piece < kGlRunJoinLimit &&
                          last->formatFlags == h.formatFlags &&
                          (last->batch.mode == mode || (LineMode(last->batch.mode) && LineMode(mode)));
        const size_t data = size_t{4} * stride * piece;
        // A continuation node holds vertex data alone, as the header it extends lives in the
        // earlier node.
        DisplayListNode* node = __glAllocListNode(ctx, data + (join ? 0 : sizeof(GlListRun)));
        if (!node) return;
        node->opcode = join ? kGlOpRunContinuation : kGlOpVertexRun;
        // The node keeps the mode of this draw, even where joining line draws changes the mode in
        // the shared header.
        node->aux = mode;
        GlListRun* run = join ? last : __glNodeRun(node);
        float box[6];
        // The bounds grow in a local copy. If an element fails halfway through a join, the earlier
        // run's box is still the one that fits its vertices.
        std::memcpy(box, join ? last->box : h.box, sizeof box);
        uint8_t* edge = nullptr;
        if (!join) {
            std::memcpy(run, &h, sizeof h);
            run->batch.vertex_count = piece;
            if (edges) {
                edge = static_cast<uint8_t*>(ctx->os.alloc(ctx, piece));
                if (!edge) return void(__glSetError(GL_OUT_OF_MEMORY));
            }
        }
        float* out = join ? reinterpret_cast<float*>(__glNodeArgs(node)) : __glRunData(run);
        uint8_t* e = edge;
        uint32_t tokens[kGlFetchMaxTokens];
        for (uint32_t k = 0; k < piece; ++k) {
            const uint32_t index = indexOf(done + k);
            // The fast fetcher reports no error, so this path has no way to abandon the node.
            if (fast) {
                fast(ctx, index, box, &out);
                continue;
            }
            // The tokens are reset for each vertex and not read afterwards; here the header
            // already describes the layout.
            uint32_t* t = tokens;
            if (const uint32_t error = __glCompileArrayVertices(ctx, index, box, &out, &e, &t)) {
                // The node is never appended: no half-built run stays in the list.
                ctx->os.free(ctx, edge);
                return __glRecordErrorNode(ctx, error);
            }
        }
        // The shared header changes only after every vertex of the piece has been fetched, so an
        // error return above leaves the earlier run intact.
        if (join) {
            last->batch.vertex_count += piece;
            ++last->batch.sub_primitives;
            if (LineMode(mode)) last->batch.mode = GL_LINE_STRIP;
            std::memcpy(last->box, box, sizeof box);
        } else {
            std::memcpy(run->box, box, sizeof box);
            // From here the run owns the edge array, and the node's free procedure is set along
            // with it. Before this point the error path must free the array itself.
            run->extra = edge;
            run->batch.edge_flags = edge;
            node->freeProc = &__glFreeRunResources;
            node->releaseProc = &__glReleaseRunBuffer;
        }
        __glAppendListNode(ctx, node);
        done += piece;
    }
}

GLAPIENTRY void CompileDrawArrays(GLenum mode, GLint first, GLsizei count) {
    GlContext* ctx = Ctx();
    if (Executes(ctx)) CallOutside<GlDrawArraysFn>(ctx, kSlot_glDrawArrays, mode, first, count);
    if (mode > GL_POLYGON) return __glRecordErrorNode(ctx, GL_INVALID_ENUM);
    if (count < 0 || first < 0) return __glRecordErrorNode(ctx, GL_INVALID_VALUE);
    const uint32_t start = static_cast<uint32_t>(first);
    if (uint64_t{start} + static_cast<uint32_t>(count) > 0xFFFFFFFFu) return __glRecordErrorNode(ctx, GL_INVALID_VALUE);
    CompileArrayDraw(ctx, mode, static_cast<uint32_t>(count), [start](uint32_t k) { return start + k; });
}

// Any type not named here counts as 4 bytes, so callers must have rejected invalid types first, as
// CompileElements does.
uint32_t IndexBytes(GLenum type) { return type == GL_UNSIGNED_BYTE ? 1 : type == GL_UNSIGNED_SHORT ? 2 : 4; }

void CompileElements(GlContext* ctx, GLenum mode, GLsizei count, GLenum type, const void* indices) {
    if (mode > GL_POLYGON) return __glRecordErrorNode(ctx, GL_INVALID_ENUM);
    if (type != GL_UNSIGNED_BYTE && type != GL_UNSIGNED_SHORT && type != GL_UNSIGNED_INT)
        return __glRecordErrorNode(ctx, GL_INVALID_ENUM);
    if (count < 0) return __glRecordErrorNode(ctx, GL_INVALID_VALUE);
    // The trimmed count is what gets drawn, so it is also what the buffer check below measures;
    // leftover indices at the end may lie outside the buffer.
    const uint32_t n = __glWholePrimitives(mode, static_cast<uint32_t>(count));
    if (!n) return;
    // Indices in the bound element buffer lie inside it, and it is not mapped.
    const uint8_t* data = static_cast<const uint8_t*>(indices);
    if (const GlBufferObject* e = ctx->buffers.bound[1]) {
        // With an element buffer bound, the pointer argument is a byte offset into it.
        const uint64_t offset = reinterpret_cast<uintptr_t>(indices);
        // The offset is compared first so that the subtraction cannot wrap. With a size of 100, an
        // offset of 90 and 6 short indices, 12 bytes are needed, 10 remain, and an
        // invalid-operation node is recorded.
        if (e->mapped || !e->data || offset > e->size || uint64_t{n} * IndexBytes(type) > e->size - offset)
            return __glRecordErrorNode(ctx, GL_INVALID_OPERATION);
        data = e->data + offset;
    }
    if (!data) return;
    const uint32_t bytes = IndexBytes(type);
    CompileArrayDraw(ctx, mode, n, [data, bytes](uint32_t k) {
        if (bytes == 1) return uint32_t{data[k]};
        // Client indices need not be aligned to their size, so wider ones are copied out rather
        // than read through a cast pointer.
        if (bytes == 2) {
            uint16_t v;
            std::memcpy(&v, data + 2 * size_t{k}, 2);
            return uint32_t{v};
        }
        uint32_t v;
        std::memcpy(&v, data + 4 * size_t{k}, 4);
        return v;
    });
}

GLAPIENTRY void CompileDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
    GlContext* ctx = Ctx();
    if (Executes(ctx)) CallOutside<GlDrawElementsFn>(ctx, kSlot_glDrawElements, mode, count, type, indices);
    CompileElements(ctx, mode, count, type, indices);
}

GLAPIENTRY void CompileDrawRangeElements(GLenum mode, GLuint start, GLuint end, GLsizei count, GLenum type,
                                         const void* indices) {
    GlContext* ctx = Ctx();
    // The range is checked for order alone; indices outside it are not looked for. An executing
    // list must raise the error here, because the draw entry that would run the command is not
    // reached.
    if (end < start) {
        if (Executes(ctx)) __glSetError(GL_INVALID_VALUE);
        return __glRecordErrorNode(ctx, GL_INVALID_VALUE);
    }
    CompileDrawElements(mode, count, type, indices);
}

GLAPIENTRY void CompileMultiDrawArrays(GLenum mode, const GLint* first, const GLsizei* count, GLsizei primcount) {
    if (!first || !count) return;
    // Each part goes through the single-draw entry, which executes, checks and records it, so
    // neighbouring parts can join into one run. Parts with a count of zero or less are passed
    // over.
    for (GLsizei i = 0; i < primcount; ++i)
        if (count[i] > 0) CompileDrawArrays(mode, first[i], count[i]);
}

GLAPIENTRY void CompileMultiDrawElements(GLenum mode, const GLsizei* count, GLenum type, const void* const* indices,
                                         GLsizei primcount) {
    if (!count || !indices) return;
    for (GLsizei i = 0; i < primcount; ++i)
        if (count[i] > 0) CompileDrawElements(mode, count[i], type, indices[i]);
}

// glArrayElement: the element's attributes recorded through the compile
// entries of the commands they stand for, the position last.
GLAPIENTRY void CompileArrayElement(GLint i) {
    GlContext* ctx = Ctx();
    if (Executes(ctx)) __glListCallSlot(ctx, kSlot_glArrayElement, i);
    if (i < 0) return __glRecordErrorNode(ctx, GL_INVALID_VALUE);
    float values[kGlFetchMaxFloats];
    uint32_t tokens[kGlFetchMaxTokens];
    uint8_t edge = 0;
    float* f = values;
    uint32_t* t = tokens;
    uint8_t* e = &edge;
    // The whole element is read into local arrays before any attribute is recorded, so a failed
    // read leaves just an error node. No bounds are gathered, hence the null box.
    if (const uint32_t error = __glCompileArrayVertices(ctx, static_cast<uint32_t>(i), nullptr, &f, &e, &t))
        return __glRecordErrorNode(ctx, error);
    // t now points past the last token written and so marks the end of the sequence.
    __glCallElementTokens(ctx->compile.slots, values, tokens, t, edge);
}

template <class F>
GlEntry E(F f) {
    return reinterpret_cast<GlEntry>(f);
}

}  // namespace

void __glListFillArrayCompileEntries(GlEntry* slots) {
    slots[kSlot_glDrawArrays] = E(&CompileDrawArrays);
    slots[kSlot_glDrawElements] = E(&CompileDrawElements);
    slots[kSlot_glDrawRangeElements] = E(&CompileDrawRangeElements);
    slots[kSlot_glMultiDrawArrays] = E(&CompileMultiDrawArrays);
    slots[kSlot_glMultiDrawElements] = E(&CompileMultiDrawElements);
    slots[kSlot_glArrayElement] = E(&CompileArrayElement);
}
