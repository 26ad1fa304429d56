// The generation-4 row of the draw operations (every chip kind but 5): its
// initialisation and release and the twelve per-primitive slots, which turn
// one draw request into draw packets. A packet carries either the vertices
// themselves (copied in order or gathered through the indices) or indices
// (generated, or the draw's own) for the engine to fetch stream 0 with; a
// draw that does not fit one packet is split into batches, strips and fans
// restarted so that the picture is the same.
#include <cstring>
#include <optional>

#include "layer/core/mem_alloc.h"
#include "layer/core/options.h"
#include "layer/draw/draw_internal.h"
#include "layer/draw/draw_writers.h"
#include "layer/draw/g4_draw_packets.h"
#include "layer/hw3d/g4_state.h"
#include "layer/shader/objects/shader_objects.h"
#include "layer/surface/surface_lock.h"

namespace {

constexpr ULONG kIdFetchMode = 142;
constexpr ULONG kIdPrimitiveType = 162;
constexpr ULONG kSurfShadowOnly = 0x20;

enum class Feed { InOrder, Gathered, Generated, Copied };

// Where one draw's elements come from: element e is vertex e of the draw
// (non-indexed) or the draw's index e (indexed).
struct Source {
    const uint8_t* vertices = nullptr;  // vertex 0 of the draw (non-indexed) or the vertex base
    ULONG stride = 0;                   // T
    ULONG size = 0;                     // S, whole words
    const uint8_t* indices = nullptr;   // the draw's first index
    ULONG index_size = 0;               // 2 or 4
    ULONG out_index_size = 0;           // Z of the packet's index data
    ULONG count = 0;                    // V
    ULONG type = 0;
    Feed feed = Feed::InOrder;
};

ULONG IndexAt(const Source& s, ULONG e) {
    if (s.index_size == 4) {
        ULONG v;
        std::memcpy(&v, s.indices + 4ull * e, 4);
        return v;
    }
    USHORT v;
    std::memcpy(&v, s.indices + 2ull * e, 2);
    return v;
}

const uint8_t* VertexOf(const Source& s, ULONG e) {
    const ULONG n = s.feed == Feed::Gathered ? IndexAt(s, e) : e;
    return s.vertices + uint64_t{n} * s.stride;
}

bool Indices(Feed f) { return f == Feed::Generated || f == Feed::Copied; }

// Writes the elements [first, first + n) at p; returns the end.
ULONG* WriteRun(const Source& s, ULONG* p, ULONG first, ULONG n) {
    switch (s.feed) {
    case Feed::InOrder:
        if (s.size == s.stride) {
            std::memcpy(p, VertexOf(s, first), size_t{n} * s.size);
            return p + size_t{n} * s.size / 4;
        }
        [[fallthrough]];
    case Feed::Gathered:
        for (ULONG i = 0; i < n; ++i) {
            std::memcpy(p, VertexOf(s, first + i), s.size);
            p += s.size / 4;
        }
        return p;
    default: break;
    }
    return p;
}

// The index data of a batch: the centre (fans) then [first, first + n).
ULONG* WriteIndexRun(const Source& s, ULONG* p, bool centre, ULONG first, ULONG n) {
    const ULONG total = n + (centre ? 1 : 0);
    const ULONG words = (total * s.out_index_size + 3) / 4;
    p[words - 1] = 0;
    ULONG at = 0;
    auto put = [&](ULONG value) {
        if (s.out_index_size == 4) {
            p[at++] = value;
        } else {
            const USHORT v = static_cast<USHORT>(value);
            std::memcpy(reinterpret_cast<uint8_t*>(p) + 2ull * at++, &v, 2);
        }
    };
    const auto value = [&](ULONG e) { return s.feed == Feed::Generated ? e : IndexAt(s, e); };
    if (centre) put(value(0));
    for (ULONG i = 0; i < n; ++i) put(value(first + i));
    return p + words;
}


// The batch loop of the packet writers: non-zero when every batch was written.
bool WriteBatches(LayerContext* ctx, const Source& s, ULONG primitives) {
    const ULONG unit = Indices(s.feed) ? s.out_index_size : s.size;
    const ULONG capacity = kG4DataBudget / unit;
    const bool fan = s.type == kPrimTriangleFan;
    ULONG h = fan ? 1 : 0;
    ULONG remaining = primitives;
    while (remaining) {
        const ULONG k = G4BatchPrimitives(s.type, capacity, remaining);
        if (k == 0) return false;
        const ULONG elements = G4BatchElements(s.type, k);
        const ULONG run = fan ? elements - 1 : elements;
        const ULONG data =
            Indices(s.feed) ? (elements * s.out_index_size + 3) / 4 : elements * (s.size / 4);
        ULONG* begin = G4ReserveBatch(ctx, data + kG4BatchSpareWords);
        if (!begin) return false;
        ULONG* p = G4WritePacketHead(begin, elements, data, nullptr);
        if (Indices(s.feed)) {
            p = WriteIndexRun(s, p, fan, h, run);
        } else {
            if (fan) p = WriteRun(s, p, 0, 1);
            p = WriteRun(s, p, h, run);
        }
        G4CommitBatch(ctx, begin, p);
        h += G4BatchAdvance(s.type, k);
        remaining -= k;
    }
    return true;
}

// One packet per triangle (wireframe lists and edge-flag fans): at most
// 0x7000 / (3S + 96) triangles a batch. `tri(t, v)` gives the three element
// numbers of triangle t; `setup(t)` its set-up word, or null.
template <typename Tri, typename Setup>
bool WriteTriangles(LayerContext* ctx, const Source& s, ULONG triangles, Tri tri, Setup setup) {
    const ULONG per_batch = kG4TriangleBudget / (3 * s.size + kG4TriangleOverhead);
    if (per_batch == 0) return false;
    const ULONG data = 3 * (s.size / 4);
    for (ULONG t = 0; t < triangles;) {
        const ULONG k = triangles - t < per_batch ? triangles - t : per_batch;
        ULONG* begin = G4ReserveBatch(ctx, k * (data + 24));
        if (!begin) return false;
        ULONG* p = begin;
        for (ULONG i = 0; i < k; ++i, ++t) {
            ULONG e[3];
            tri(t, e);
            ULONG word = 0;
            const bool has_setup = setup(t, &word);
            p = G4WritePacketHead(p, 3, data, has_setup ? &word : nullptr);
            for (ULONG j = 0; j < 3; ++j) p = WriteRun(s, p, e[j], 1);
        }
        G4CommitBatch(ctx, begin, p);
    }
    return true;
}

// The indexed triangle list with CPU culling: each batch's packet keeps only
// the triangles whose winding is not the culled one; a batch with none left
// is taken back whole.
bool WriteCulledTriangles(LayerContext* ctx, const Source& s, ULONG triangles, ULONG cull_mode) {
    const ULONG k_max = kG4DataBudget / (3 * s.size);
    if (k_max == 0) return false;
    for (ULONG t = 0; t < triangles;) {
        const ULONG k = triangles - t < k_max ? triangles - t : k_max;
        const ULONG data = 3 * k * (s.size / 4);
        ULONG* begin = G4ReserveBatch(ctx, data + kG4BatchSpareWords);
        if (!begin) return false;
        ULONG* head = G4WritePacketHead(begin, 3 * k, data, nullptr);
        ULONG* p = head;
        ULONG kept = 0;
        for (ULONG i = 0; i < k; ++i, ++t) {
            const uint8_t* v[3] = {VertexOf(s, 3 * t), VertexOf(s, 3 * t + 1), VertexOf(s, 3 * t + 2)};
            if (TriangleOrientationCode(v[0], v[1], v[2]) == cull_mode) continue;
            for (ULONG j = 0; j < 3; ++j) {
                std::memcpy(p, v[j], s.size);
                p += s.size / 4;
            }
            kept += 3;
        }
        if (kept == 0) {
            G4CommitBatch(ctx, begin, begin);
            continue;
        }
        // The head again at the same place, with the count that was kept.
        G4WritePacketHead(begin, kept, kept * (s.size / 4), nullptr);
        G4CommitBatch(ctx, begin, p);
    }
    return true;
}

// Bit b of an edge-flag word; beyond the word's 32 bits an edge is drawn.
ULONG EdgeBit(ULONG flags, ULONG b) { return b < 32 ? (flags >> b) & 1 : 1; }

bool Gen4WriteEdgeFlagFan(LayerContext* ctx, const Source& s, ULONG triangles, ULONG flags, ULONG image) {
    const auto tri = [](ULONG t, ULONG* e) {
        e[0] = 0;
        e[1] = t + 1;
        e[2] = t + 2;
    };
    const auto setup = [&](ULONG t, ULONG* word) {
        ULONG edges = EdgeBit(flags, t + 1) << 1;            // edge 1-2
        if (t == 0) edges |= EdgeBit(flags, 0) << 2;          // edge 0-1
        if (t + 1 == triangles) edges |= EdgeBit(flags, t + 2);  // edge 2-0
        *word = kG4SetupCommand | edges << 9 | (image & kG4SetupKeep);
        return true;
    };
    return WriteTriangles(ctx, s, triangles, tri, setup);
}

bool WriteWireframeList(LayerContext* ctx, const Source& s, ULONG triangles) {
    const auto tri = [](ULONG t, ULONG* e) {
        e[0] = 3 * t;
        e[1] = 3 * t + 1;
        e[2] = 3 * t + 2;
    };
    return WriteTriangles(ctx, s, triangles, tri, [](ULONG, ULONG*) { return false; });
}

Hw3DContext* Hw(LayerContext* ctx) { return ctx ? ctx->current_3d : nullptr; }
G4DrawFetchState& Fetch(LayerContext* ctx) { return ctx->draw_ops->writer.fetch; }

// True when the engine can fetch stream 0 itself: a buffer in video memory
// that is not only a shadow.
bool HardwareFetch(Hw3DContext* hw) {
    const USHORT at = hw->stream[0].placement;
    if (at != 2 && at != 4) return false;
    const SurfaceObject* b = hw->stream_buffer[0];
    return !(b && (b->dirty_state & kSurfShadowOnly));
}

// True when vertices [first, first + count) of stream 0 lie inside its
// buffer (a stream without a buffer size is not checked).
bool StreamHolds(Hw3DContext* hw, uint64_t first_byte, uint64_t count, ULONG stride, ULONG size) {
    if (!hw->stream_buffer[0] || !hw->stream[0].size || count == 0) return true;
    return first_byte + (count - 1) * stride + size <= hw->stream[0].size;
}

// Application memory has no size here: the runtime's vertices are `stride`
// bytes apart, so a copied vertex larger than that would read past the last
// one. (A buffer's size is checked by StreamHolds.)
bool VertexFitsStride(const Hw3DContext* hw, const Source& s) {
    return hw->stream_buffer[0] || s.stride == 0 || s.size <= s.stride;
}

void SetPrimitiveType(Hw3DContext* hw, ULONG type) {
    if (hw->draw.primitive_type == type) return;
    hw->draw.primitive_type = type;
    DrawMark(hw, kIdPrimitiveType);
}

// Runs the state step after the fetch mode is set: false when it failed.
bool EmitState(LayerContext* ctx, Hw3DContext* hw, bool hardware) {
    DrawMark(hw, kIdFetchMode);
    if (hardware) DrawMark(hw, kDrawIdStreams);
    return CtxFlushIfSubmitted(ctx) == kLayerOk;
}

// Checks common to both slot forms: the layout, the count and the vertex
// size. 0 to go on, else the slot's result.
ULONG Prepare(LayerContext* ctx, ULONG type, ULONG primitives, Source* s, const VertexLayout** layout) {
    Hw3DContext* hw = Hw(ctx);
    *layout = G4DrawLayout(hw);
    if (!ctx || !ctx->draw_ops || !*layout) return kDrawNothing;
    if (primitives == 0) return kDrawDone + 0x100;  // nothing to draw, and nothing wrong
    s->type = type;
    // A vertex is copied, or fetched by the engine, as one run of stream 0:
    // the application's vertices spread over other streams too cannot be
    // written (the run would read past stream 0's vertices).
    if (((*layout)->stream_mask & ~1u) && hw->draw.vertex_path == kHw3DVertexPathHardware) return kDrawFailed;
    s->size = (*layout)->vertex_size;
    // A vertex of no size, or not of whole words, cannot be batched.
    if (s->size == 0 || (s->size & 3)) return kDrawFailed;
    s->count = G4VertexCount(type, primitives);
    if (s->count == 0) return kDrawFailed;  // more vertices than 32 bits count
    const ULONG least = type >= kPrimTriangleList ? 3 : type == kPrimPointList ? 1 : 2;
    if (s->count < least) return kDrawNothing;
    return 0;
}

ULONG Finish(ULONG prepared) { return prepared == kDrawDone + 0x100 ? kDrawDone : prepared; }

template <ULONG kType>
ULONG Gen4DrawPrimitiveSlot(LayerContext* ctx, DrawRequest* r) {
    Source s;
    const VertexLayout* layout = nullptr;
    if (!r) return kDrawNothing;
    if (const ULONG p = Prepare(ctx, kType, r->primitive_count, &s, &layout)) return Finish(p);
    Hw3DContext* hw = Hw(ctx);
    G4DrawFetchState& f = Fetch(ctx);
    f.draw_is_indexed = 0;
    SetPrimitiveType(hw, kType);

    const bool user = r->vertices != nullptr;
    s.stride = user ? layout->stream0_stride : hw->stream[0].stride;
    if (!VertexFitsStride(hw, s)) return kDrawFailed;
    const uint64_t start_bytes = r->start_is_offset ? uint64_t{r->start} : uint64_t{r->start} * s.stride;
    const uint64_t first = user ? 0 : uint64_t{hw->stream[0].offset} + start_bytes;
    if (!user && !StreamHolds(hw, first, s.count, s.stride, s.size)) return kDrawFailed;
    const uint8_t* cpu = user ? static_cast<const uint8_t*>(r->vertices) + uint64_t{r->start} * s.stride
                              : DrawRefreshedAddress(ctx, hw->stream_buffer[0], &hw->stream[0].address);
    const uint8_t* vertices = user ? cpu : (cpu ? cpu + first : nullptr);

    const G4VertexShape shape = G4ShapeOf(layout, s.size, false);
    if (kType == kPrimTriangleFan && hw->render_state[kRsFillMode] == 2 && r->edge_flags != kDrawNoEdgeFlags) {
        if (!vertices) return kDrawFailed;
        s.vertices = vertices;
        s.feed = Feed::InOrder;
        f.inline_indices = 0;
        G4SetVertexWords(hw, shape, kType, nivra::kG4DataInline);
        if (!EmitState(ctx, hw, false)) return kDrawFailed;
        return Gen4WriteEdgeFlagFan(ctx, s, r->primitive_count, r->edge_flags, ctx->draw_ops->writer.setup_word_image)
                   ? kDrawDone
                   : kDrawFailed;
    }

    if (!user && HardwareFetch(hw)) {
        s.feed = Feed::Generated;
        s.out_index_size = s.count <= 0x10000 ? 2 : 4;
        f.inline_indices = 1;
        f.generated_index_size = s.out_index_size;
        f.index_range_min = 0;
        f.index_range_limit = s.count;
        f.vertex_base_offset = static_cast<ULONG>(start_bytes);
        G4SetVertexWords(hw, shape, kType, s.out_index_size == 2 ? nivra::kG4DataIndex16 : nivra::kG4DataIndex32);
        G4SetStreamWords(hw, 0, first, s.stride);
        if (EmitState(ctx, hw, true) && WriteBatches(ctx, s, r->primitive_count)) return kDrawDone;
    }
    // Inline vertices, from the first primitive.
    if (!vertices) return kDrawFailed;
    s.vertices = vertices;
    s.feed = Feed::InOrder;
    f.inline_indices = 0;
    G4SetVertexWords(hw, shape, kType, nivra::kG4DataInline);
    if (!EmitState(ctx, hw, false)) return kDrawFailed;
    return WriteBatches(ctx, s, r->primitive_count) ? kDrawDone : kDrawFailed;
}

template <ULONG kType>
ULONG Gen4DrawIndexedPrimitiveSlot(LayerContext* ctx, DrawIndexedRequest* r) {
    Source s;
    const VertexLayout* layout = nullptr;
    if (!r) return kDrawNothing;
    if (const ULONG p = Prepare(ctx, kType, r->primitive_count, &s, &layout)) return Finish(p);
    Hw3DContext* hw = Hw(ctx);
    G4DrawFetchState& f = Fetch(ctx);
    f.draw_is_indexed = 1;
    SetPrimitiveType(hw, kType);
    // The indexed triangle list reads a buffer without a CPU address
    // through a lock held for the whole draw.
    std::optional<DrawReadLock> lock;
    if (kType == kPrimTriangleList) lock.emplace(ctx, hw->stream_buffer[0], &hw->stream[0]);

    const bool bytes = r->extra_word != 0;
    const bool user_indices = r->indices != nullptr;
    s.index_size = user_indices ? 2 : hw->index.stride;
    if (s.index_size != 2 && s.index_size != 4) return kDrawFailed;
    const uint64_t index_first = bytes ? uint64_t{r->start_index} : uint64_t{r->start_index} * s.index_size;
    if (user_indices) {
        s.indices = static_cast<const uint8_t*>(r->indices) + 2ull * r->start_index;
    } else {
        if (hw->index_buffer && hw->index.size && index_first + uint64_t{s.count} * s.index_size > hw->index.size)
            return kDrawFailed;
        const uint8_t* base = DrawRefreshedAddress(ctx, hw->index_buffer, &hw->index.address);
        if (!base) return kDrawFailed;
        s.indices = base + index_first;
    }
    s.stride = user_indices ? layout->stream0_stride : hw->stream[0].stride;
    if (!VertexFitsStride(hw, s)) return kDrawFailed;
    const uint64_t base_bytes = bytes ? uint64_t{r->base_vertex} : uint64_t{r->base_vertex} * s.stride;

    const G4VertexShape shape = G4ShapeOf(layout, s.size, false);
    // Every index must name a vertex the draw said it uses, inside the
    // stream's buffer: a draw that names another is dropped.
    const uint64_t limit = uint64_t{r->min_index} + r->vertex_count;
    const uint64_t first = uint64_t{hw->stream[0].offset} + base_bytes;
    for (ULONG e = 0; e < s.count; ++e) {
        const ULONG i = IndexAt(s, e);
        if (i < r->min_index || i >= limit) return kDrawFailed;
        if (!StreamHolds(hw, first + uint64_t{i} * s.stride, 1, s.stride, s.size)) return kDrawFailed;
    }

    if (HardwareFetch(hw)) {
        s.feed = Feed::Copied;
        s.out_index_size = s.index_size;
        f.inline_indices = 1;
        f.generated_index_size = s.index_size;
        f.index_range_min = r->min_index;
        f.index_range_limit = static_cast<ULONG>(limit);
        f.vertex_base_offset = static_cast<ULONG>(base_bytes);
        G4SetVertexWords(hw, shape, kType, s.index_size == 2 ? nivra::kG4DataIndex16 : nivra::kG4DataIndex32);
        G4SetStreamWords(hw, 0, first, s.stride);
        if (!EmitState(ctx, hw, true)) return kDrawFailed;
        return WriteBatches(ctx, s, r->primitive_count) ? kDrawDone : kDrawFailed;
    }
    const uint8_t* cpu = DrawRefreshedAddress(ctx, hw->stream_buffer[0], &hw->stream[0].address);
    if (!cpu) return kDrawFailed;
    s.vertices = cpu + first;
    s.feed = Feed::Gathered;
    f.inline_indices = 0;
    G4SetVertexWords(hw, shape, kType, nivra::kG4DataInline);
    if (!EmitState(ctx, hw, false)) return kDrawFailed;
    bool ok;
    const ULONG cull = hw->render_state[kRsCullMode];
    if (kType == kPrimTriangleList && hw->render_state[kRsFillMode] == 2)
        ok = WriteWireframeList(ctx, s, r->primitive_count);
    else if (kType == kPrimTriangleList && ctx->options && ctx->options->TalvexEnableSWCulling &&
             (cull == 2 || cull == 3))
        ok = WriteCulledTriangles(ctx, s, r->primitive_count, cull);
    else
        ok = WriteBatches(ctx, s, r->primitive_count);
    return ok ? kDrawDone : kDrawFailed;
}

ULONG Gen4DrawOpsInit(LayerContext* ctx) { return DrawInitForceSoftwarePath(ctx); }

ULONG Gen4DrawOpsDestroy(LayerContext* ctx) { return G4DrawOpsDestroy(ctx); }

}  // namespace

const uint8_t* DrawRefreshedAddress(LayerContext* ctx, SurfaceObject* buffer, uint64_t* address) {
    void* data = nullptr;
    if (buffer && GetSurfaceDataPointer(ctx, buffer, &data) == kLayerOk && data)
        *address = reinterpret_cast<uintptr_t>(data);
    return reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(*address));
}

const DrawWriterSlots kWritersGen4 = {
    Gen4DrawOpsInit,
    Gen4DrawOpsDestroy,
    {Gen4DrawPrimitiveSlot<kPrimTriangleList>, Gen4DrawPrimitiveSlot<kPrimTriangleStrip>,
     Gen4DrawPrimitiveSlot<kPrimTriangleFan>, Gen4DrawPrimitiveSlot<kPrimLineList>,
     Gen4DrawPrimitiveSlot<kPrimLineStrip>, Gen4DrawPrimitiveSlot<kPrimPointList>},
    {Gen4DrawIndexedPrimitiveSlot<kPrimTriangleList>, Gen4DrawIndexedPrimitiveSlot<kPrimTriangleStrip>,
     Gen4DrawIndexedPrimitiveSlot<kPrimTriangleFan>, Gen4DrawIndexedPrimitiveSlot<kPrimLineList>,
     Gen4DrawIndexedPrimitiveSlot<kPrimLineStrip>, Gen4DrawIndexedPrimitiveSlot<kPrimPointList>},
};
