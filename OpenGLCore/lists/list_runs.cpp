// Vertex runs: the end-of-list pass over glBegin/glEnd sequences, the
// index generation and linking of runs, and their replay.
#include "OpenGLCore/lists/list_runs.h"

#include <cstring>

#include "OpenGLCore/core/gl_enums.h"
#include "OpenGLCore/lists/list_fetch.h"
#include "OpenGLCore/vertex/gl_arrays.h"

namespace {

constexpr int16_t kOpBegin = 9, kOpEnd = 15;
// Marks a slot the layout does not use. Entry kinds fit in 6 bits, so none can equal it.
constexpr uint32_t kNoCode = 0xFF;

// Arguments follow the node header directly; `at` is a byte offset. The copy avoids relying on the
// alignment of T.
template <class T>
T Arg(const DisplayListNode* n, size_t at) {
    T v;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(n + 1) + at, sizeof v);
    return v;
}

// An attribute or vertex node: its slot, its words and entry kind, where
// its values are; `vertex` when it closes a vertex.
struct Attr {
    // `words` counts 32-bit words, not components: a packed colour has four components in one
    // word.
    uint32_t slot, words, code;
    bool vertex;
    const uint8_t* values;
};
// Both kOther and kRefused make Sequence give up; the attribute is filled in only for kAttribute.
enum class Node { kOther, kAttribute, kRefused };

// The nodes a run can hold. A glVertexAttrib of index 0 is the position
// (four components), as it is for immediate mode and for the array fetch;
// one the execute entry would refuse (a unit or index out of range) and a
// node of an unexpected size keep the sequence as it is.
Node Describe(const DisplayListNode* n, Attr* a) {
    const uint8_t* args = reinterpret_cast<const uint8_t*>(n + 1);
    auto set = [&](uint32_t slot, uint32_t words, uint32_t code, bool vertex, uint32_t skip, uint32_t bytes) {
        if (n->argBytes != bytes) return Node::kRefused;
        *a = {slot, words, code, vertex, args + skip};
        return Node::kAttribute;
    };
    switch (n->opcode) {
    case 25: return set(kAttrPosition, 2, kKindVertex2, true, 0, 8);
    case 26: return set(kAttrPosition, 3, kKindVertex3, true, 0, 12);
    case 27: return set(kAttrPosition, 4, kKindVertex4, true, 0, 16);
    case 17: return set(kAttrNormal, 3, kKindNormal, false, 0, 12);
    case 11: return set(kAttrColor, 3, kKindColor3, false, 0, 12);
    case 12: return set(kAttrColor, 4, kKindColor4, false, 0, 16);
    case 13: return set(kAttrColor, 1, kKindColorPacked, false, 0, 4);
    case 177: return set(kAttrSecondary, 3, kKindSecondary, false, 0, 12);
    case 174: return set(kAttrFog, 1, kKindFog, false, 0, 4);
    case 22: return set(kAttrTexture0, 2, kKindTex2, false, 0, 8);
    case 23: return set(kAttrTexture0, 3, kKindTex3, false, 0, 12);
    case 24: return set(kAttrTexture0, 4, kKindTex4, false, 0, 16);
    case 159:
    case 160:
    case 161: {
        if (n->argBytes < 4) return Node::kRefused;
        // Unsigned on purpose: a value below GL_TEXTURE0 wraps to a huge number and fails the
        // range test too.
        const uint32_t unit = Arg<uint32_t>(n, 0) - GL_TEXTURE0;
        if (unit >= 8) return Node::kRefused;
        // Opcodes 159, 160 and 161 carry 2, 3 and 4 components. For 160 the node must hold 16
        // bytes: the unit word, then three floats.
        const uint32_t words = static_cast<uint32_t>(n->opcode - 157);
        const uint32_t code = (words == 2 ? kKindTex2 : words == 3 ? kKindTex3 : kKindTex4) + unit;
        return set(kAttrTexture0 + unit, words, code, false, 4, 4 + 4 * words);
    }
    case 207: {
        if (n->argBytes < 4) return Node::kRefused;
        const uint32_t index = Arg<uint32_t>(n, 0);
        if (index >= 16) return Node::kRefused;
        if (index == 0) return set(kAttrPosition, 4, kKindVertex4, true, 4, 20);
        return set(kAttrGeneric0 + index, 4, kKindGeneric + index, false, 4, 20);
    }
    default: return Node::kOther;
    }
}

// Converted nodes are marked rather than unlinked, so pointers held during the walk stay valid.
// The node passed in is itself returned when it is live.
DisplayListNode* NextLive(DisplayListNode* n) {
    while (n && n->opcode == kGlOpDropped) n = n->next;
    return n;
}

// Relies on GL_LINES, GL_LINE_LOOP and GL_LINE_STRIP being consecutive, 1 to 3.
bool LineKind(uint32_t kind) { return kind >= GL_LINES && kind <= GL_LINE_STRIP; }

void WidenInto(float* into, const float* box) {
    for (int a = 0; a < 3; ++a) {
        if (box[2 * a] < into[2 * a]) into[2 * a] = box[2 * a];
        if (box[2 * a + 1] > into[2 * a + 1]) into[2 * a + 1] = box[2 * a + 1];
    }
}

// A node of the given opcode and arguments spliced in after `at`.
DisplayListNode* InsertAfter(GlContext* ctx, DisplayListNode* at, int16_t opcode, size_t bytes) {
    // On failure the chain is untouched. Two insertions after the same node end up in reverse
    // order, which the triangle split uses.
    DisplayListNode* node = __glAllocListNode(ctx, bytes);
    if (!node) return nullptr;
    node->opcode = opcode;
    node->next = at->next;
    at->next = node;
    return node;
}

// kAbandoned leaves the sequence as commands, kDone has replaced it, and kStop means a node could
// not be allocated and ends the whole pass.
enum class Outcome { kAbandoned, kDone, kStop };

// One glBegin sequence; *resume is where the walk goes on.
Outcome Sequence(GlContext* ctx, DisplayListNode* begin, DisplayListNode* joinRun, DisplayListNode** resume) {
    *resume = begin->next;
    if (begin->argBytes < 4) return Outcome::kAbandoned;
    const uint32_t mode = Arg<uint32_t>(begin, 0);
    // The primitive modes run from 0 to GL_POLYGON. An invalid one stays a command, so replay
    // still issues that glBegin.
    if (mode > GL_POLYGON) return Outcome::kAbandoned;
    GlListRun h;
    __glInitRunHeader(&h, mode);
    GlListBatch& b = h.batch;
    uint32_t code_of[32];
    for (uint32_t& c : code_of) c = kNoCode;
    Attr a;
    // Layout: the attributes up to the first vertex, the position last.
    DisplayListNode* x = NextLive(begin->next);
    if (x && x->opcode == kOpEnd) {
        begin->opcode = x->opcode = kGlOpDropped;
        *resume = x->next;
        return Outcome::kDone;
    }
    for (; x; x = NextLive(x->next)) {
        if (Describe(x, &a) != Node::kAttribute) return Outcome::kAbandoned;
        // A repeat before the first vertex adds nothing to the layout if its kind matches. A
        // colour given with three and then four components has no single layout, so the sequence
        // is kept.
        if (code_of[a.slot] != kNoCode) {
            if (code_of[a.slot] != a.code) return Outcome::kAbandoned;
            continue;
        }
        code_of[a.slot] = a.code;
        b.declaration = (b.declaration << 6) | a.code;
        h.formatFlags |= uint64_t{1} << a.code;
        b.format |= 1u << a.slot;
        // Offsets and stride are in 32-bit words. A normal followed by a three-component position
        // gives offsets 0 and 3 and a stride of 6, or 24 bytes a vertex.
        b.offset[a.slot] = b.stride;
        b.components[a.slot] = a.words;
        b.stride += a.words;
        ++b.attribute_count;
        if (a.vertex) break;
    }
    if (!x) return Outcome::kAbandoned;
    // Count: every vertex with attributes of the layout only; a triangle
    // list is cut into runs a 16-bit index can address.
    uint32_t count = 0;
    // This pass drops nothing, so giving up here leaves the commands intact. The fill pass below
    // depends on every attribute having been checked.
    DisplayListNode* end = nullptr;
    for (DisplayListNode* y = NextLive(begin->next); y; y = NextLive(y->next)) {
        if (y->opcode == kOpEnd) {
            end = y;
            break;
        }
        // An attribute missing from the layout has kNoCode in its slot, so one comparison catches
        // both a new attribute and a changed kind.
        if (Describe(y, &a) != Node::kAttribute || code_of[a.slot] != a.code) return Outcome::kAbandoned;
        if (!a.vertex) continue;
        ++count;
        // The cut comes at vertex kGlRunSplitVertices + 1, so that number must be a multiple of 3
        // for triangles to stay whole. Nothing is cut when the glEnd follows at once.
        if (mode == GL_TRIANGLES && count > kGlRunSplitVertices) {
            DisplayListNode* next = NextLive(y->next);
            if (next && next->opcode != kOpEnd) {
                // The glBegin goes in first and the glEnd after the same vertex, giving vertex,
                // glEnd, glBegin. The counting loop then meets the new glEnd, and the rest is
                // handled as its own sequence later.
                DisplayListNode* again = InsertAfter(ctx, y, kOpBegin, 4);
                if (!again || !InsertAfter(ctx, y, kOpEnd, 0)) return Outcome::kStop;
                const uint32_t triangles = GL_TRIANGLES;
                std::memcpy(__glNodeArgs(again), &triangles, 4);
            }
        }
    }
    if (!end) return Outcome::kAbandoned;
    const uint32_t kept = __glWholePrimitives(mode, count);
    DisplayListNode* node = nullptr;
    GlListRun* run = nullptr;
    // With no whole primitive there is no run: the vertices are dropped below and the attributes
    // stay as commands.
    if (kept) {
        const uint32_t kind = joinRun ? __glNodeRun(joinRun)->batch.mode : 0;
        const GlListRun* r = joinRun ? __glNodeRun(joinRun) : nullptr;
        // Joining needs the same attributes in the same order, a total below the limit, no edge
        // flags on the earlier run, and the same mode or two line modes.
        const bool join = r && !r->extra && r->batch.vertex_count + kept < kGlRunJoinLimit &&
                          r->batch.declaration == b.declaration && r->formatFlags == h.formatFlags &&
                          (kind == mode || (LineKind(kind) && LineKind(mode)));
        // A continuation holds vertex data alone and uses the earlier run's header. With a stride
        // of 6 and 300 vertices the data takes 7200 bytes.
        const size_t data = size_t{4} * b.stride * kept;
        node = InsertAfter(ctx, begin, join ? kGlOpRunContinuation : kGlOpVertexRun, data + (join ? 0 : sizeof(GlListRun)));
        if (!node) return Outcome::kStop;
        // Keeps the sequence's own mode, which index generation needs once a joined run's shared
        // mode has become GL_LINE_STRIP.
        node->aux = mode;
        if (join) {
            run = __glNodeRun(joinRun);
            run->batch.vertex_count += kept;
            ++run->batch.sub_primitives;
            // Even two GL_LINES sequences become a strip here, which makes __glSetupRunSegment
            // build index pairs for them; loops, strips and separate lines can then share one
            // draw.
            if (LineKind(kind)) run->batch.mode = GL_LINE_STRIP;
        } else {
            node->freeProc = &__glFreeRunResources;
            node->releaseProc = &__glReleaseRunBuffer;
            b.vertex_count = kept;
            run = __glNodeRun(node);
            std::memcpy(run, &h, sizeof h);
        }
    }
    // Fill: each vertex takes the values given since the one before; the
    // attributes after the last whole primitive stay as commands, so that
    // they leave their values current as they did.
    float vertex[128] = {};
    float* out = node ? (node->opcode == kGlOpVertexRun ? __glRunData(run) : reinterpret_cast<float*>(__glNodeArgs(node)))
                      : nullptr;
    uint32_t k = 0;
    for (DisplayListNode* y = NextLive(begin->next); y != end; y = NextLive(y->next)) {
        // The new node was spliced in right after the glBegin, so this walk passes over it.
        if (y == node) continue;
        Describe(y, &a);
        if (k == kept) {
            if (a.vertex) y->opcode = kGlOpDropped;
            continue;
        }
        std::memcpy(vertex + b.offset[a.slot], a.values, 4 * a.words);
        y->opcode = kGlOpDropped;
        if (!a.vertex) continue;
        std::memcpy(out, vertex, 4 * b.stride);
        out += b.stride;
        // A fresh box per vertex, because a two-component position sets the z range to 0 outright
        // and would wipe out the z range gathered so far.
        float box[6] = {3.4028235e38f, -3.4028235e38f, 3.4028235e38f, -3.4028235e38f, 3.4028235e38f, -3.4028235e38f};
        __glWidenRunBox(box, vertex + b.offset[kAttrPosition], a.words);
        WidenInto(run->box, box);
        ++k;
    }
    // Resuming at the new node lets the caller's loop see it and remember it as the run the next
    // sequence may join.
    begin->opcode = end->opcode = kGlOpDropped;
    *resume = node ? node : end->next;
    return Outcome::kDone;
}

uint16_t* Indices(GlListRun* run) { return const_cast<uint16_t*>(run->batch.indices); }

}  // namespace

// The caller fills in the layout. The box starts inverted so that the first position sets it.
void __glInitRunHeader(GlListRun* run, uint32_t kind) {
    std::memset(run, 0, sizeof *run);
    run->batch.mode = kind;
    run->batch.sub_primitives = 1;
    for (int a = 0; a < 3; ++a) {
        run->box[2 * a] = 3.4028235e38f;
        run->box[2 * a + 1] = -3.4028235e38f;
    }
}

void __glOptimizeListRuns(GlContext* ctx, DisplayListNode* chain) {
    // The run the nodes just before the current one belong to, if any.
    DisplayListNode* tailRun = nullptr;
    // The last node that has a run header. A continuation has none, so joins after it must go back
    // to this node.
    DisplayListNode* lastRun = nullptr;
    for (DisplayListNode* n = chain; n;) {
        switch (n->opcode) {
        case kGlOpDropped: n = n->next; continue;
        case kGlOpVertexRun: tailRun = lastRun = n; n = n->next; continue;
        case kGlOpRunContinuation: tailRun = lastRun; n = n->next; continue;
        case kOpBegin: break;
        // Another live command would replay between the two runs, so a later sequence must not
        // join across it.
        default: tailRun = nullptr; n = n->next; continue;
        }
        DisplayListNode* resume = nullptr;
        const Outcome o = Sequence(ctx, n, tailRun, &resume);
        if (o == Outcome::kStop) return;
        // The abandoned commands stay live and separate whatever follows from the earlier run.
        if (o == Outcome::kAbandoned) tailRun = nullptr;
        n = resume;
    }
}

// ---- index generation ----

bool __glSetupRunSegment(GlContext* ctx, uint32_t segment, uint32_t count, uint32_t firstVertex, GlListRun* run,
                         uint32_t mode, const float* dataStart) {
    GlListBatch& b = run->batch;
    const uint32_t kind = b.mode;
    // These modes draw straight from consecutive vertices without indices, so joined segments
    // merge by themselves: triangle lists of 3 and 6 vertices are one list of 9.
    if (kind == GL_POINTS || kind == GL_LINES || kind == GL_TRIANGLES || kind == GL_QUADS) {
        b.sub_primitives = 1;
        return true;
    }
    if (segment == 0) {
        b.index_count = 0;
        // Three 16-bit indices per vertex plus one spare, enough for every mode that gets here. A
        // five-vertex strip has room for 16 indices and uses 9; a line loop needs two per vertex.
        b.indices = static_cast<uint16_t*>(ctx->os.alloc(ctx, size_t{b.vertex_count} * 6 + 2));
        if (!b.indices) return false;
        if (b.sub_primitives > 1 && kind > GL_LINE_STRIP) {
            b.data = static_cast<const float**>(ctx->os.calloc(ctx, b.sub_primitives, sizeof(float*)));
            b.counts = static_cast<uint32_t*>(ctx->os.calloc(ctx, b.sub_primitives, sizeof(uint32_t)));
            // Arrays already allocated stay in the header, where __glFreeRunResources finds them.
            if (!b.data || !b.counts) return false;
        }
    }
    if (b.data && segment < b.sub_primitives) {
        const_cast<const float**>(b.data)[segment] = dataStart;
        const_cast<uint32_t*>(b.counts)[segment] = count;
    }
    __glGenerateRunIndices(ctx, count, firstVertex, run, mode);
    return true;
}

// Appends one segment's indices after those already there. `mode` is the segment's own mode, which
// can differ from the batch's for joined lines. The vertex total must stay within 16 bits, since
// indices are cut to that width.
void __glGenerateRunIndices(GlContext*, uint32_t count, uint32_t firstVertex, GlListRun* run, uint32_t mode) {
    // Needed because `last` would wrap below the first vertex.
    if (count == 0) return;
    uint16_t* out = Indices(run) + run->batch.index_count;
    uint16_t* const start = out;
    const uint32_t f = firstVertex, last = f + count - 1;
    auto put = [&](uint32_t i) { *out++ = static_cast<uint16_t>(i); };
    switch (mode) {
    case GL_LINES:
        for (uint32_t q = f; q + 1 <= last; q += 2) put(q), put(q + 1);
        break;
    case GL_LINE_LOOP:
    case GL_LINE_STRIP:
        for (uint32_t k = f + 1; k <= last; ++k) put(k - 1), put(k);
        // The closing edge: vertices 10 to 12 give 10-11, 11-12 and 12-10. A single vertex gets
        // none.
        if (mode == GL_LINE_LOOP && count > 1) put(last), put(f);
        break;
    case GL_TRIANGLES:
        for (uint32_t q = f; q + 2 <= last; q += 3) put(q), put(q + 1), put(q + 2);
        break;
    case GL_TRIANGLE_STRIP:
        for (uint32_t k = f + 2; k <= last; ++k) {
            // Odd triangles swap their first two corners to keep the winding: vertices 0 to 3 give
            // (0, 1, 2) and (2, 1, 3).
            if ((k - f - 2) & 1) put(k - 1), put(k - 2), put(k);
            else put(k - 2), put(k - 1), put(k);
        }
        break;
    case GL_TRIANGLE_FAN:
        for (uint32_t k = f + 2; k <= last; ++k) put(f), put(k - 1), put(k);
        break;
    case GL_QUADS:
        // Both triangles end with the quad's fourth vertex, from which OpenGL takes the
        // flat-shaded colour: (0, 1, 3) and (1, 2, 3).
        for (uint32_t q = f; q + 3 <= last; q += 4) put(q), put(q + 1), put(q + 3), put(q + 1), put(q + 2), put(q + 3);
        break;
    case GL_QUAD_STRIP:
        // The same rule for strips: the first quad gives (0, 1, 3) and (2, 0, 3), both ending with
        // its last vertex.
        for (uint32_t q = f; q + 3 <= last; q += 2) put(q), put(q + 1), put(q + 3), put(q + 2), put(q), put(q + 3);
        break;
    case GL_POLYGON:
        // A polygon takes its flat colour from its first vertex, so each triangle ends there: (1,
        // 2, 0), then (2, 3, 0).
        if (count >= 3) put(f + 1), put(f + 2), put(f);
        for (uint32_t k = f + 3; k <= last; ++k) put(k - 1), put(k), put(f);
        break;
    default: break;
    }
    run->batch.index_count += static_cast<uint32_t>(out - start);
}

// ---- resources ----

namespace {
constexpr uint32_t kHookReleaseVertexBuffer = 29, kHookReleaseIndexBuffer = 30;
}

// Gives up the hardware buffers and leaves the vertex data and indices. Clearing both pointers
// makes a second call do nothing, which matters because __glFreeRunResources calls this again
// after a release.
void __glReleaseRunBuffer(GlContext* ctx, void* args) {
    GlListBatch& b = static_cast<GlListRun*>(args)->batch;
    if (b.hw_slot) ctx->hooks.slot[kHookReleaseVertexBuffer](ctx, reinterpret_cast<uintptr_t>(b.hw_slot), 0, 0, 0);
    if (b.hw_companion) ctx->hooks.slot[kHookReleaseIndexBuffer](ctx, reinterpret_cast<uintptr_t>(b.hw_companion), 0, 0, 0);
    b.hw_slot = b.hw_companion = nullptr;
}

void __glFreeRunResources(GlContext* ctx, void* args) {
    auto* run = static_cast<GlListRun*>(args);
    __glReleaseRunBuffer(ctx, args);
    ctx->os.free(ctx, const_cast<uint16_t*>(run->batch.indices));
    ctx->os.free(ctx, const_cast<const float**>(run->batch.data));
    ctx->os.free(ctx, const_cast<uint32_t*>(run->batch.counts));
    ctx->os.free(ctx, run->extra);
    run->batch.edge_flags = nullptr;
    run->batch.indices = nullptr;
    run->batch.data = nullptr;
    run->batch.counts = nullptr;
    run->extra = nullptr;
}

// ---- linking ----

namespace {
// Rounds up to a multiple of kGlRunAlign, which must be a power of two. With an alignment of 16,
// 0x1009 becomes 0x1010.
uint8_t* AlignRun(uint8_t* p) {
    return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(p) + kGlRunAlign - 1) & ~uintptr_t{kGlRunAlign - 1});
}
}  // namespace

// Copies a node into the linked code at `p` and returns the position after it, or null when index
// arrays could not be allocated. A run must be linked before its continuations, as `link` carries
// its header and vertex count to them.
uint8_t* __glLinkRunNode(GlContext* ctx, DisplayList* list, GlRunLink* link, DisplayListNode* node, uint8_t* p) {
    if (node->opcode == kGlOpVertexRun) {
        const GlReplayFn fn = __glReplayTable()[kGlOpVertexRun];
        std::memcpy(p, &fn, sizeof fn);
        // Replay finds the header by the same rounding from the end of the function pointer, so
        // the code must not move to an address of different alignment.
        p = AlignRun(p + sizeof fn);
        // Registered before the index arrays exist, so they are freed with the list even if the
        // setup below fails.
        if (node->freeProc) list->resources->entry[list->resources->count++] = {node->freeProc, node->releaseProc, p};
        std::memcpy(p, __glNodeArgs(node), node->argBytes);
        auto* run = reinterpret_cast<GlListRun*>(p);
        run->batch.indices = nullptr;
        run->batch.data = nullptr;
        run->batch.counts = nullptr;
        run->batch.index_count = 0;
        link->run = run;
        link->segment = 0;
        const uint32_t stride = run->batch.stride ? run->batch.stride : 1;
        // Taken from the node's size because the header's count already includes continuations: a
        // run of 300 joined by 200 says 500 there, but its first segment has 300.
        link->vertices = (node->argBytes - static_cast<uint32_t>(sizeof(GlListRun))) / (4 * stride);
        list->vertexTotal += run->batch.vertex_count;
        ++list->runCount;
        WidenInto(list->box, run->box);
        if (!__glSetupRunSegment(ctx, 0, link->vertices, 0, run, node->aux, __glRunData(run))) return nullptr;
        return p + node->argBytes;
    }
    // A continuation: its data follows the run's directly.
    std::memcpy(p, __glNodeArgs(node), node->argBytes);
    GlListRun* run = link->run;
    if (!run) return p + node->argBytes;
    const uint32_t count = node->argBytes / (4 * (run->batch.stride ? run->batch.stride : 1));
    // `link->vertices` is the segment's first vertex: after a run of 300, a continuation of 200 is
    // indexed from 300 and the next one from 500.
    if (!__glSetupRunSegment(ctx, ++link->segment, count, link->vertices, run, node->aux,
                             reinterpret_cast<const float*>(p)))
        return nullptr;
    link->vertices += count;
    return p + node->argBytes;
}

// ---- replay ----

void __glSetCurrentFromRun(GlContext* ctx, const GlListRun* run) {
    const GlListBatch& b = run->batch;
    if (!b.vertex_count) return;
    // Pending older values are applied first, so that the run's last values end up on top of them.
    if (ctx->imm.deferred) __glApplyDeferredAttributes(ctx);
    const float* last = __glRunData(run) + size_t{b.vertex_count - 1} * b.stride;
    const uint32_t mask = b.format & kFmtValues;
    for (uint32_t a = 0; a < 32; ++a) {
        if (!(mask & (1u << a))) continue;
        // Components the run does not store take these defaults, so a three-component colour gets
        // alpha 1.
        float v[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        const float* at = last + b.offset[a];
        // One component here means a packed colour, four bytes rather than one float, converted
        // through the table.
        if (a == kAttrColor && b.components[a] == 1) {
            uint8_t rgba[4];
            std::memcpy(rgba, at, 4);
            for (int i = 0; i < 4; ++i) v[i] = __glUbyteToFloat[rgba[i]];
        } else {
            std::memcpy(v, at, 4 * (b.components[a] < 4 ? b.components[a] : 4));
        }
        __glSetCurrent(ctx, a, v);
    }
    if (mask & kFmtColor) __glColorMaterialFollows(ctx);
    if (run->extra && (b.format & kFmtEdge)) ctx->vtx->current_edge = run->extra[b.vertex_count - 1];
}

void __glDrawRun(GlContext* ctx, const GlListRun* run) {
    // A run called inside glBegin/glEnd: its glBegin would have been refused.
    if (ctx->imm.begin_mode == 1) return void(__glSetError(GL_INVALID_OPERATION));
    __glDrawListBatch(ctx, &run->batch);
}

// `args` is the position just after the function pointer; the header may start a few padding bytes
// later.
const uint8_t* __glReplayVertexRun(const uint8_t* args) {
    const auto* run = reinterpret_cast<const GlListRun*>(AlignRun(const_cast<uint8_t*>(args)));
    GlContext* ctx = __glGetCurrentContext();
    const GlListContext* lc = __glListContext(ctx);
    // Mode 0 draws without a test. Mode 2 draws runs of up to cullThreshold vertices directly and
    // tests the box of larger ones, skipping them on a result of 1. Other modes draw nothing.
    bool draw = lc->cullMode == 0;
    if (lc->cullMode == 2)
        draw = run->batch.vertex_count <= lc->cullThreshold || __glRunCullTestBox(ctx, run->box) != 1;
    if (draw) __glDrawRun(ctx, run);
    // Done for culled runs too, since later commands depend on the current values and not on what
    // was visible.
    __glSetCurrentFromRun(ctx, run);
    // The run's size covers its continuations, whose data follows directly, so replay goes on at
    // the next command.
    return reinterpret_cast<const uint8_t*>(run) + __glRunBytes(run);
}
