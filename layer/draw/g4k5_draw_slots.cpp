// The draw operations of the generation-4 chip of kind 5. It fetches one
// vertex stream per element group of the layout and keeps one vertex base
// per element, so its writers choose among six fetch modes: vertices of one
// stream copied in order (0) or through the indices (3), vertices assembled
// from several streams in order (4) or through the indices (5), and indices
// the engine fetches with: generated (2) or the draw's own (1). Every writer
// takes the Direct3D primitive type; the packet is the generation-4 one.
#include <cstring>

#include "layer/core/options.h"
#include "layer/draw/draw_internal.h"
#include "layer/draw/draw_writers.h"
#include "layer/draw/g4_draw_packets.h"
#include "layer/draw/g4k5_draw.h"
#include "layer/hw3d/g4_state.h"
#include "layer/shader/objects/shader_objects.h"
#include "layer/shader/driver/vs_compile_driver.h"

namespace {

constexpr ULONG kIdElementBases = 161;
constexpr ULONG kIdFetchMode = 142;
constexpr ULONG kIdPrimitiveType = 162;
constexpr ULONG kVertexBudgetWords = 0x3300;
constexpr ULONG kAssembledBudgetWords = 14080;
constexpr ULONG kIndexBudgetBytes = 56320;

// One stream record of the vertex: `length` bytes at `offset` of stream `stream`.
struct Run {
    const uint8_t* base;  // the draw's vertex 0 in this stream
    ULONG stride;
    ULONG length;
    uint64_t first;       // byte offset of `base` inside the stream's buffer
    ULONG stream;
};

struct K5Source {
    ULONG type = 0;
    ULONG count = 0;       // V
    ULONG mode = 0;
    Run run[kLayoutMaxElements];
    ULONG runs = 0;
    ULONG vertex_bytes = 0;  // bytes one vertex takes in the packet
    const uint8_t* indices = nullptr;
    ULONG index_size = 0;
};

bool IndexedMode(ULONG mode) { return mode == 1 || mode == 3 || mode == 5; }
bool IndexMode(ULONG mode) { return mode == 1 || mode == 2; }

ULONG IndexAt(const K5Source& s, ULONG e) {
    if (s.index_size == 4) {
        ULONG v;
        std::memcpy(&v, s.indices + 4ull * e, 4);
        return v;
    }
    USHORT v;
    std::memcpy(&v, s.indices + 2ull * e, 2);
    return v;
}

// The vertex of element e, assembled record by record.
ULONG* WriteVertex(const K5Source& s, ULONG* p, ULONG e) {
    const ULONG n = IndexedMode(s.mode) ? IndexAt(s, e) : e;
    uint8_t* out = reinterpret_cast<uint8_t*>(p);
    for (ULONG i = 0; i < s.runs; ++i) {
        std::memcpy(out, s.run[i].base + uint64_t{n} * s.run[i].stride, s.run[i].length);
        out += s.run[i].length;
    }
    return p + s.vertex_bytes / 4;
}

ULONG* WriteIndices(const K5Source& s, ULONG* p, bool centre, ULONG first, ULONG n, ULONG z) {
    const ULONG total = n + (centre ? 1 : 0);
    const ULONG words = z == 4 ? total : (2 * total + 2) >> 2;
    if (words) p[words - 1] = 0;
    ULONG at = 0;
    const auto value = [&](ULONG e) { return s.mode == 2 ? e : IndexAt(s, e); };
    const auto put = [&](ULONG v) {
        if (z == 4) {
            p[at++] = v;
        } else {
            const USHORT h = static_cast<USHORT>(v);
            std::memcpy(reinterpret_cast<uint8_t*>(p) + 2ull * at++, &h, 2);
        }
    };
    if (centre) put(value(0));
    for (ULONG i = 0; i < n; ++i) put(value(first + i));
    return p + words;
}

Hw3DContext* Hw(LayerContext* ctx) { return ctx ? ctx->current_3d : nullptr; }

void SetPrimitiveType(Hw3DContext* hw, ULONG type) {
    if (hw->draw.primitive_type == type) return;
    hw->draw.primitive_type = type;
    DrawMark(hw, kIdPrimitiveType);
}

// The fetched elements of the layout (fillers carry no data).
template <typename Fn>
void ForEachElement(const VertexLayout* l, Fn fn) {
    for (ULONG i = 0; i < l->element_count && i < kLayoutMaxElements; ++i)
        if (!l->element[i].filler) fn(l->element[i]);
}

bool AllInOneStream(const VertexLayout* l, ULONG* stream) {
    bool first = true, one = true;
    ForEachElement(l, [&](const VertexElement& e) {
        if (first) *stream = e.stream, first = false;
        else if (e.stream != *stream) one = false;
    });
    if (first) *stream = 0;
    return one;
}

}  // namespace

ULONG Gen4K5SplitBatch(ULONG type, ULONG budget, ULONG remaining, ULONG* advance) {
    ULONG taken = remaining;
    ULONG step = remaining;
    if (uint64_t{remaining} + 2 > budget) {
        switch (type) {
        case kPrimPointList: taken = step = budget; break;
        case kPrimLineList: taken = step = budget & ~1u; break;
        case kPrimLineStrip: taken = budget, step = budget - 1; break;
        case kPrimTriangleList: taken = step = budget - budget % 3; break;
        // An even number of triangles a batch, so that the next batch's first
        // triangle keeps the winding it has in the whole strip.
        case kPrimTriangleStrip: taken = budget % 2 ? budget - 3 : budget - 4, step = taken - 2; break;
        case kPrimTriangleFan: taken = budget - 1, step = taken - 1; break;
        default: taken = step = 0; break;
        }
        // Never more than remain.
        if (taken > remaining) taken = step = remaining;
    }
    *advance = step;
    return taken;
}

LONG Gen4K5ChooseFetchMode(LayerContext* ctx, const VertexLayout* l, bool indexed, bool user_memory) {
    Hw3DContext* hw = Hw(ctx);
    ULONG seen = 0;
    bool missing = false;
    ULONG last_stream = 0;
    if (indexed || !user_memory) {
        ForEachElement(l, [&](const VertexElement& e) {
            const ULONG s = e.stream < kHw3DStreams ? e.stream : 0;
            if (!hw->stream_buffer[s] && !hw->stream[s].address) missing = true;
            seen |= hw->stream[s].placement;
            last_stream = s;
        });
        if (missing) return -1;
    } else {
        seen = 1;  // vertices in the application's memory: the engine cannot fetch them
    }
    ULONG one_stream = 0;
    ULONG g = AllInOneStream(l, &one_stream) ? 0 : 8;
    if (!(seen & (1 | 8))) g |= (seen & 2) && (seen & 4) ? 4 : 1;
    const bool packed = hw->stream[last_stream].stride == l->vertex_size;
    if (!indexed) {
        if (g == 0) return user_memory || packed ? 0 : 4;
        return g == 1 || g == 9 ? 2 : 4;
    }
    const USHORT at = hw->index.placement;
    if (!user_memory && !hw->index_buffer && at != 1 && at != 2 && at != 4) return -1;
    if (g == 0) return user_memory || packed ? 3 : 5;
    return g == 1 || g == 9 ? 1 : 5;
}

bool Gen4K5CheckNegativeStart(LayerContext* ctx, const VertexLayout* l, LONG start, bool bytes) {
    if (start >= 0) return true;
    Hw3DContext* hw = Hw(ctx);
    bool ok = true;
    ForEachElement(l, [&](const VertexElement& e) {
        const ULONG s = e.stream < kHw3DStreams ? e.stream : 0;
        const int64_t need = bytes ? -int64_t{start} : -int64_t{start} * hw->stream[s].stride;
        if (int64_t{e.offset} + hw->stream[s].gpu_offset + hw->stream[s].offset < need) ok = false;
    });
    return ok;
}

namespace {

// The stream records of a draw: one per element (modes 4 and 5) or the whole
// vertex of the layout's one stream (modes 0 and 3). False when a record
// would read outside its stream's buffer.
bool BuildRuns(LayerContext* ctx, const VertexLayout* l, K5Source* s, int64_t start, bool bytes, const void* user) {
    Hw3DContext* hw = Hw(ctx);
    s->runs = 0;
    s->vertex_bytes = 0;
    const auto add = [&](ULONG stream, ULONG offset, ULONG length, ULONG stride, const uint8_t* user_base) {
        Run& r = s->run[s->runs++];
        r.stream = stream;
        r.stride = stride;
        r.length = length;
        if (user_base) {
            r.base = user_base + offset;
            r.first = 0;
        } else {
            const int64_t first = int64_t{hw->stream[stream].offset} + (bytes ? start : start * stride) + offset;
            r.first = static_cast<uint64_t>(first < 0 ? 0 : first);
            const uint8_t* cpu = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(hw->stream[stream].address));
            r.base = cpu ? cpu + first : nullptr;
            if (!cpu || first < 0) return false;
        }
        s->vertex_bytes += length;
        return true;
    };
    if (s->mode == 0 || s->mode == 3) {
        ULONG stream = 0;
        AllInOneStream(l, &stream);
        const uint8_t* u = user ? static_cast<const uint8_t*>(user) : nullptr;
        const ULONG stride = u ? l->stream0_stride : hw->stream[stream].stride;
        if (!add(stream, 0, l->vertex_size, stride, u)) return false;
    } else {
        bool ok = true;
        ForEachElement(l, [&](const VertexElement& e) {
            if (!ok || s->runs >= kLayoutMaxElements) return;
            const ULONG st = e.stream < kHw3DStreams ? e.stream : 0;
            ok = add(st, e.offset, e.size, hw->stream[st].stride, nullptr);
        });
        if (!ok) return false;
    }
    return s->vertex_bytes != 0 && (s->vertex_bytes & 3) == 0;
}

// True when vertex n of every record lies inside its stream's buffer.
bool RunsHold(LayerContext* ctx, const K5Source& s, uint64_t n) {
    Hw3DContext* hw = Hw(ctx);
    for (ULONG i = 0; i < s.runs; ++i) {
        const Run& r = s.run[i];
        if (!r.first && !hw->stream_buffer[r.stream]) continue;  // memory of the application
        const ULONG size = hw->stream[r.stream].size;
        if (hw->stream_buffer[r.stream] && size && r.first + n * r.stride + r.length > size) return false;
    }
    return true;
}

// True when the engine's fetch of vertices [0, count) of every element stays
// inside the element's stream buffer (streams without a size are not checked).
bool StreamsHold(LayerContext* ctx, const VertexLayout* l, int64_t start, bool bytes, ULONG count) {
    Hw3DContext* hw = Hw(ctx);
    bool ok = true;
    ForEachElement(l, [&](const VertexElement& e) {
        const ULONG st = e.stream < kHw3DStreams ? e.stream : 0;
        const Hw3DStreamRecord& r = hw->stream[st];
        if (!hw->stream_buffer[st] || !r.size) return;
        const int64_t first = int64_t{r.offset} + (bytes ? start : start * r.stride) + e.offset;
        if (first < 0 || first + int64_t{count - 1} * r.stride + e.size > int64_t{r.size}) ok = false;
    });
    return ok;
}

bool EmitState(LayerContext* ctx, Hw3DContext* hw, bool bases) {
    if (bases) DrawMark(hw, kIdElementBases);
    DrawMark(hw, kIdFetchMode);
    return CtxFlushIfSubmitted(ctx) == kLayerOk;
}

// The batch loop of every mode: a budget of elements a batch, the split of
// Gen4K5SplitBatch, a packet per batch. 0 when written, else 4.
ULONG WriteBatches(LayerContext* ctx, const K5Source& s, ULONG budget, ULONG index_size) {
    const bool fan = s.type == kPrimTriangleFan;
    ULONG h = fan ? 1 : 0;
    ULONG left = fan ? s.count - 1 : s.count;
    if (budget < 5) return kDrawFailed;  // not one primitive of every type fits
    while (left) {
        ULONG advance = 0;
        ULONG l = Gen4K5SplitBatch(s.type, budget, left, &advance);
        if (l == 0 || (advance == 0 && l < left)) return kDrawFailed;
        const ULONG n = l + (fan ? 1 : 0);
        ULONG data;
        if (IndexMode(s.mode)) data = index_size == 4 ? n : (2 * n + 2) >> 2;
        else data = n * (s.vertex_bytes / 4);
        ULONG* begin = G4ReserveBatch(ctx, data + kG4BatchSpareWords);
        if (!begin) return kDrawFailed;
        ULONG* p = G4WritePacketHead(begin, n, data, nullptr);
        if (IndexMode(s.mode)) {
            p = WriteIndices(s, p, fan, h, l, index_size);
        } else {
            if (fan) p = WriteVertex(s, p, 0);
            for (ULONG i = 0; i < l; ++i) p = WriteVertex(s, p, h + i);
        }
        G4CommitBatch(ctx, begin, p);
        if (l >= left) break;
        h += advance;
        left -= advance;
    }
    return kDrawDone;
}

// Bit b of an edge-flag word. The word holds the edges of a fan's first 32
// vertices; the edges of the triangles after them are drawn (as generation
// 4 draws them), so a longer fan is split into its triangles, not refused.
ULONG EdgeBit(ULONG flags, ULONG b) { return b < 32 ? (flags >> b) & 1 : 1; }

// A wireframe fan with edge flags, one packet per triangle: the vertices
// (`indices` false) or 16-bit indices the engine fetches with.
ULONG WriteEdgeFlagFan(LayerContext* ctx, const K5Source& s, ULONG flags, bool indices, ULONG index_size) {
    if (s.count < 3) return kDrawDone;
    if (indices && index_size != 2) return kDrawFailed;
    const ULONG triangles = s.count - 2;
    const ULONG image = ctx->draw_ops->writer.setup_word_image;
    for (ULONG t = 0; t < triangles; ++t) {
        ULONG edges = EdgeBit(flags, t + 1) << 1;
        if (t == 0) edges |= EdgeBit(flags, 0) << 2;
        if (t + 1 == triangles) edges |= EdgeBit(flags, t + 2);
        const ULONG setup = kG4SetupCommand | edges << 9 | (image & kG4SetupKeep);
        const ULONG data = indices ? 2 : 3 * (s.vertex_bytes / 4);
        ULONG* begin = G4ReserveBatch(ctx, data + kG4BatchSpareWords + (indices ? 2 : 0));
        if (!begin) return kDrawFailed;
        ULONG* p = G4WritePacketHead(begin, 3, data, &setup);
        if (indices) {
            *p++ = (t + 1) << 16;
            *p++ = t + 2;
        } else {
            p = WriteVertex(s, p, 0);
            p = WriteVertex(s, p, t + 1);
            p = WriteVertex(s, p, t + 2);
        }
        G4CommitBatch(ctx, begin, p);
    }
    return kDrawDone;
}

void SetBases(LayerContext* ctx, const VertexLayout* l, int64_t start, bool bytes) {
    Hw3DContext* hw = Hw(ctx);
    G4DrawFetchState& f = ctx->draw_ops->writer.fetch;
    f.element_bases = 0;
    ForEachElement(l, [&](const VertexElement& e) {
        if (f.element_bases >= 16) return;
        const ULONG st = e.stream < kHw3DStreams ? e.stream : 0;
        f.element_base[f.element_bases++] = static_cast<ULONG>(bytes ? start : start * hw->stream[st].stride);
    });
}

// The vertex words of an index draw (modes 1 and 2): the layout's vertex
// as the engine fetches it, the words of every stream the layout uses (a
// vertex program's inputs name their streams), and the stream screen-space
// vertices are fetched from when all elements are in one stream.
void SetFetchWords(Hw3DContext* hw, const VertexLayout* l, ULONG type, ULONG index_size, int64_t start, bool bytes) {
    G4SetVertexWords(hw, G4ShapeOf(l, l->vertex_size, false), type,
                     index_size == 2 ? nivra::kG4DataIndex16 : nivra::kG4DataIndex32);
    const auto first_of = [&](const Hw3DStreamRecord& r) {
        return int64_t{r.offset} + (bytes ? start : start * int64_t{r.stride});
    };
    ULONG used = 0;
    ForEachElement(l, [&](const VertexElement& e) {
        if (e.stream < kHw3DStreams) used |= 1u << e.stream;
    });
    for (ULONG st = 0; st < kHw3DStreams; ++st) {
        const int64_t first = first_of(hw->stream[st]);
        if ((used >> st) & 1 && first >= 0) G4SetProgramStreamWords(hw, st, static_cast<uint64_t>(first));
    }
    ULONG stream = 0;
    if (!AllInOneStream(l, &stream) || stream >= kHw3DStreams) return;
    const Hw3DStreamRecord& r = hw->stream[stream];
    const int64_t first = first_of(r);
    if (first >= 0) G4SetStreamWords(hw, stream, static_cast<uint64_t>(first), r.stride);
}

// The declaration type of a layer element format (kDeclUnused for none).
ULONG DeclTypeOf(ULONG format) {
    for (ULONG t = 0; t < kDeclUnused; ++t)
        if (ElementFormatOfDeclType(t) == format) return t;
    return kDeclUnused;
}

}  // namespace

// The input words of the vertex program (nivra/g4_engine_words.h): each
// element the program reads, with its declaration type, at its offset in
// the vertex the engine gets: the packet's, assembled in element order
// (modes 4 and 5), else its stream's (named in the word).
void Gen4K5SetInputWords(LayerContext* ctx, Hw3DContext* hw, const VertexLayout* l, bool assembled) {
    G4State* s = G4Of(hw);
    ULONG* image = G4Image(hw);
    if (!s || !image) return;
    ULONG value[nivra::kG4VertexInputs] = {};
    ULONG at = 0;
    ForEachElement(l, [&](const VertexElement& e) {
        const ULONG offset = assembled ? at : e.offset;
        at += e.size;
        const LONG input = ScVertexInputOf(ctx, e);
        const ULONG type = DeclTypeOf(e.format);
        if (input < 0 || input >= LONG{nivra::kG4VertexInputs} || type == kDeclUnused ||
            offset > nivra::kG4VertexInputOffsetBits || value[input])
            return;
        const ULONG stream = assembled || e.stream >= kHw3DStreams ? 0 : e.stream;
        value[input] = offset | type << nivra::kG4VertexInputTypeShift |
                       stream << nivra::kG4VertexInputStreamShift | nivra::kG4VertexInputFed;
    });
    for (ULONG i = 0; i < nivra::kG4VertexInputs; ++i) {
        const ULONG n = nivra::kG4WordVertexInputs + i;
        if ((image[n] & kG4ValueMask) == value[i]) continue;
        G4SetField(image, n, 0, 24, value[i]);
        G4MarkWord(s, n);
    }
}

namespace {

ULONG VertexBudget(const K5Source& s) {
    const ULONG words = s.vertex_bytes / 4;
    if (!words) return 0;
    return (s.mode == 0 || s.mode == 3 ? kVertexBudgetWords : kAssembledBudgetWords) / words;
}

// Common checks: 0 to go on, else the slot's result (+0x100: nothing to do).
ULONG Prepare(LayerContext* ctx, ULONG type, ULONG primitives, const VertexLayout** l, K5Source* s) {
    Hw3DContext* hw = Hw(ctx);
    *l = G4DrawLayout(hw);
    if (!ctx || !ctx->draw_ops || !*l || primitives == 0) return 0x100;
    s->type = type;
    s->count = G4VertexCount(type, primitives);
    if (s->count == 0) return kDrawFailed;
    const ULONG least = type >= kPrimTriangleList ? 3 : type == kPrimPointList ? 1 : 2;
    if (s->count < least) return kDrawNothing;
    return 0;
}

template <ULONG kType>
ULONG Gen4K5DrawPrimitiveSlot(LayerContext* ctx, DrawRequest* r) {
    const VertexLayout* l = nullptr;
    K5Source s;
    if (!r) return kDrawNothing;
    if (const ULONG p = Prepare(ctx, kType, r->primitive_count, &l, &s)) return p == 0x100 ? kDrawDone : p;
    Hw3DContext* hw = Hw(ctx);
    const bool user = r->vertices != nullptr;
    LONG mode = Gen4K5ChooseFetchMode(ctx, l, false, user);
    if (mode < 0) return kDrawDone;  // a stream without data: nothing to draw
    const LONG start = static_cast<LONG>(r->start);
    const bool bytes = r->start_is_offset != 0;
    if (!Gen4K5CheckNegativeStart(ctx, l, start, bytes) && mode == 2) mode = 4;
    s.mode = static_cast<ULONG>(mode);
    G4DrawFetchState& f = ctx->draw_ops->writer.fetch;
    SetPrimitiveType(hw, kType);
    f.draw_is_indexed = 0;
    const bool edge_fan = kType == kPrimTriangleFan && hw->render_state[kRsFillMode] == 2 &&
                          r->edge_flags != kDrawNoEdgeFlags;
    if (s.mode == 2) {
        if (!StreamsHold(ctx, l, start, bytes, s.count)) return kDrawFailed;
        f.inline_indices = 1;
        f.index_range_min = 0;
        f.index_range_limit = s.count;
        f.generated_index_size = s.count < 0x10000 ? 2 : 4;
        SetBases(ctx, l, start, bytes);
        SetFetchWords(hw, l, kType, f.generated_index_size, start, bytes);
        Gen4K5SetInputWords(ctx, hw, l, false);
        if (!EmitState(ctx, hw, true)) return kDrawFailed;
        if (edge_fan) return WriteEdgeFlagFan(ctx, s, r->edge_flags, true, f.generated_index_size);
        const ULONG z = f.generated_index_size;
        return WriteBatches(ctx, s, kIndexBudgetBytes / z, z);
    }
    f.inline_indices = 0;
    if (!BuildRuns(ctx, l, &s, user ? 0 : start, bytes, user ? r->vertices : nullptr)) return kDrawFailed;
    if (!RunsHold(ctx, s, 0) || !RunsHold(ctx, s, s.count - 1)) return kDrawFailed;
    G4SetVertexWords(hw, G4ShapeOf(l, s.vertex_bytes, s.mode == 4), kType, nivra::kG4DataInline);
    Gen4K5SetInputWords(ctx, hw, l, s.mode == 4);
    if (!EmitState(ctx, hw, false)) return kDrawFailed;
    if (edge_fan) return WriteEdgeFlagFan(ctx, s, r->edge_flags, false, 0);
    return WriteBatches(ctx, s, VertexBudget(s), 0);
}

template <ULONG kType>
ULONG Gen4K5DrawIndexedPrimitiveSlot(LayerContext* ctx, DrawIndexedRequest* r) {
    const VertexLayout* l = nullptr;
    K5Source s;
    if (!r) return kDrawNothing;
    if (const ULONG p = Prepare(ctx, kType, r->primitive_count, &l, &s)) return p == 0x100 ? kDrawDone : p;
    Hw3DContext* hw = Hw(ctx);
    const bool user = r->indices != nullptr;
    // Indices SetIndicesUm left in the application's memory are read here
    // as the draw's own are (the engine cannot fetch them).
    const bool caller_indices = !user && !hw->index_buffer && hw->index.address != 0;
    LONG mode = Gen4K5ChooseFetchMode(ctx, l, true, user || caller_indices);
    if (mode < 0) return kDrawDone;
    const LONG base = static_cast<LONG>(r->base_vertex);
    const bool bytes = r->extra_word != 0;
    if (!Gen4K5CheckNegativeStart(ctx, l, base, bytes) && mode == 1) mode = 5;
    s.mode = static_cast<ULONG>(mode);
    // The index source, inside its buffer.
    s.index_size = user ? 2 : hw->index.stride;
    if (s.index_size != 2 && s.index_size != 4) return kDrawFailed;
    const uint64_t first = bytes ? uint64_t{r->start_index} : uint64_t{r->start_index} * s.index_size;
    if (user) {
        s.indices = static_cast<const uint8_t*>(r->indices) + 2ull * r->start_index;
    } else {
        const uint8_t* cpu = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(hw->index.address));
        if (!cpu) return kDrawFailed;
        if (hw->index_buffer && hw->index.size && first + uint64_t{s.count} * s.index_size > hw->index.size)
            return kDrawFailed;
        s.indices = cpu + first;
    }
    if (s.mode != 1 && !BuildRuns(ctx, l, &s, base, bytes, nullptr)) return kDrawFailed;
    // Every index must name a vertex the draw said it uses, inside the buffers.
    const uint64_t limit = uint64_t{r->min_index} + r->vertex_count;
    for (ULONG e = 0; e < s.count; ++e) {
        const ULONG i = IndexAt(s, e);
        if (i < r->min_index || i >= limit) return kDrawFailed;
        if (s.mode != 1 && !RunsHold(ctx, s, i)) return kDrawFailed;
    }
    G4DrawFetchState& f = ctx->draw_ops->writer.fetch;
    SetPrimitiveType(hw, kType);
    f.draw_is_indexed = 1;
    if (s.mode == 1) {
        f.inline_indices = 1;
        f.index_range_min = r->min_index;
        f.index_range_limit = static_cast<ULONG>(limit);
        f.generated_index_size = s.index_size;
        SetBases(ctx, l, base, bytes);
        SetFetchWords(hw, l, kType, s.index_size, base, bytes);
        Gen4K5SetInputWords(ctx, hw, l, false);
        if (!EmitState(ctx, hw, true)) return kDrawFailed;
        return WriteBatches(ctx, s, kIndexBudgetBytes / s.index_size, s.index_size);
    }
    f.inline_indices = 0;
    G4SetVertexWords(hw, G4ShapeOf(l, s.vertex_bytes, s.mode == 5), kType, nivra::kG4DataInline);
    Gen4K5SetInputWords(ctx, hw, l, s.mode == 5);
    if (!EmitState(ctx, hw, false)) return kDrawFailed;
    return WriteBatches(ctx, s, VertexBudget(s), 0);
}

// Kind 5 runs vertex programs on the chip: the software vertex path is not
// forced on (only the option itself turns it on).
ULONG Gen4K5DrawOpsInit(LayerContext* ctx) {
    ULONG* limits = ctx ? static_cast<ULONG*>(ctx->limits_block) : nullptr;
    if (!limits) return 0;
    ULONG& w = limits[kDrawLimitsClipWord];
    if (ctx->kind == 4 && ctx->options && ctx->options->NivraDW_ForceSWTLPath)
        w |= kDrawLimitsClipValues | kDrawLimitsClipValuesOff;
    else
        w &= ~kDrawLimitsClipValues;
    return 0;
}

ULONG Gen4K5DrawOpsDestroy(LayerContext* ctx) { return G4DrawOpsDestroy(ctx); }

}  // namespace

const DrawWriterSlots kWritersGen4Kind5 = {
    Gen4K5DrawOpsInit,
    Gen4K5DrawOpsDestroy,
    {Gen4K5DrawPrimitiveSlot<kPrimTriangleList>, Gen4K5DrawPrimitiveSlot<kPrimTriangleStrip>,
     Gen4K5DrawPrimitiveSlot<kPrimTriangleFan>, Gen4K5DrawPrimitiveSlot<kPrimLineList>,
     Gen4K5DrawPrimitiveSlot<kPrimLineStrip>, Gen4K5DrawPrimitiveSlot<kPrimPointList>},
    {Gen4K5DrawIndexedPrimitiveSlot<kPrimTriangleList>, Gen4K5DrawIndexedPrimitiveSlot<kPrimTriangleStrip>,
     Gen4K5DrawIndexedPrimitiveSlot<kPrimTriangleFan>, Gen4K5DrawIndexedPrimitiveSlot<kPrimLineList>,
     Gen4K5DrawIndexedPrimitiveSlot<kPrimLineStrip>, Gen4K5DrawIndexedPrimitiveSlot<kPrimPointList>},
};
