// What the assembly members share within one call: the processed vertices
// and their clip words, where the walked indices come from, the index list
// and the batch with their records, and the index-state override.
#pragma once
#include <cstdint>
#include <cstring>
#include "layer/draw/draw_internal.h"
#include "layer/draw/sw_assembly.h"

struct SurfaceObject;

// Unaligned float and word access inside a processed vertex.
inline float AsmFloat(const uint8_t* v, size_t off) {
    float x;
    std::memcpy(&x, v + off, 4);
    return x;
}
inline void AsmSetFloat(uint8_t* v, size_t off, float x) { std::memcpy(v + off, &x, 4); }
inline ULONG AsmWord(const uint8_t* v, size_t off) {
    ULONG x;
    std::memcpy(&x, v + off, 4);
    return x;
}
inline void AsmSetWord(uint8_t* v, size_t off, ULONG x) { std::memcpy(v + off, &x, 4); }

// Where the walked vertices come from.
enum AsmIndexKind : ULONG { kAsmNonIndexed = 0, kAsmIndex32 = 1, kAsmIndex16 = 2 };

struct AsmFrame {
    LayerContext* ctx = nullptr;
    Hw3DContext* hw = nullptr;
    const VertexLayout* layout = nullptr;  // safe_layout
    VertexLayout safe_layout = {};        // the current layout, elements inside the vertex only
    ULONG tex_sets = 0;     // texture sets SwClipEdgeNear interpolates
    ULONG stride = 0;       // bytes per processed vertex
    ULONG words = 0;
    uint8_t* vertices = nullptr;  // processed vertex 0
    const ULONG* clip = nullptr;  // clip word of vertex min_index
    ULONG min_index = 0;
    bool flat = false;
    // The walk: `count` positions, each naming a vertex.
    AsmIndexKind kind = kAsmNonIndexed;
    ULONG count = 0;
    const uint8_t* indices = nullptr;
    // The queues.
    ULONG* list = nullptr;
    ULONG list_count = 0;
    ULONG list_prims = 0;
    ULONG list_type = kPrimTriangleList;
    uint8_t* batch = nullptr;
    ULONG batch_count = 0;  // vertices
    DrawIndexedRequest indexed = {};
    DrawRequest plain = {};
    // The index state saved by the override.
    bool overridden = false;
    SurfaceObject* saved_surface = nullptr;
    ULONG saved_size = 0;
    uint64_t saved_address = 0;
    USHORT saved_placement = 0;
    ULONG_PTR saved_handle = 0;
    SurfaceObject* locked = nullptr;
    // Scratch vertices of the call.
    alignas(16) uint8_t small_buffer[4 * kAsmMaxVertexBytes] = {};  // vertices at the stride
    alignas(16) uint8_t centre[kAsmMaxVertexBytes] = {};
    alignas(16) uint8_t scratch_a[kAsmMaxVertexBytes] = {};
    alignas(16) uint8_t scratch_b[kAsmMaxVertexBytes] = {};

    ULONG At(ULONG k) const {
        if (kind == kAsmNonIndexed) return k;
        if (kind == kAsmIndex32) {
            ULONG v;
            std::memcpy(&v, indices + 4ull * k, 4);
            return v;
        }
        USHORT v;
        std::memcpy(&v, indices + 2ull * k, 2);
        return v;
    }
    uint8_t* Small(ULONG j) { return small_buffer + static_cast<size_t>(j) * stride; }
    const uint8_t* Vertex(ULONG x) const { return vertices + static_cast<size_t>(x) * stride; }
    bool Clipped(ULONG x) const { return clip[x - min_index] != 0; }
};

// Sets the frame up for one call: false when nothing can be drawn (no
// buffers, a vertex the limits do not allow, an index outside the draw's
// range, an index buffer that cannot be read). `request` is a DrawRequest
// for kAsmNonIndexed, else a DrawIndexedRequest.
bool AsmBegin(AsmFrame* f, LayerContext* ctx, ULONG type, SwDrawRecord* record, void* request, AsmIndexKind kind);
// Puts back the index state (when overridden) and unlocks the index buffer.
void AsmEnd(AsmFrame* f);
// Points the index state at the index list (once).
void AsmOverrideIndexState(AsmFrame* f);

// Appends `prims` primitives of `per` indices made by `emit` (which writes
// per x prims values at the given pointer) to the index list, drawing the
// pending list first when they would pass its limit. A run longer than the
// whole list goes in pieces.
template <typename Emit>
void AsmAppendRun(AsmFrame* f, ULONG prims, ULONG per, Emit emit);
void AsmDrawList(AsmFrame* f);
// Draws the batch as `type` (triangle, line or point list) and empties it.
void AsmDrawBatch(AsmFrame* f, ULONG type);
// Draws `prims` primitives of `type` from the small buffer, with edge flags.
void AsmDrawSmall(AsmFrame* f, ULONG type, ULONG prims, ULONG edge_flags);
// Copies a vertex into the batch.
inline uint8_t* AsmBatchSlot(AsmFrame* f) { return f->batch + static_cast<size_t>(f->batch_count++) * f->stride; }
inline void AsmCopy(uint8_t* dst, const uint8_t* src, ULONG stride) { std::memcpy(dst, src, stride); }
// I(x, y) into `out`: the copy of x, then the near-plane crossing.
inline void AsmNear(const AsmFrame* f, const uint8_t* x, const uint8_t* y, uint8_t* out) {
    if (out != x) std::memcpy(out, x, f->stride);
    SwClipEdgeNear(x, y, f->layout, f->tex_sets, f->flat, out);
}

template <typename Emit>
void AsmAppendRun(AsmFrame* f, ULONG prims, ULONG per, Emit emit) {
    if (prims == 0) return;
    AsmOverrideIndexState(f);
    if (f->list_count + uint64_t{prims} * per > kAsmIndexLimit) AsmDrawList(f);
    ULONG done = 0;
    while (done < prims) {
        const ULONG room = (kAsmIndexLimit - f->list_count) / per;
        if (room == 0) {
            AsmDrawList(f);
            continue;
        }
        const ULONG take = prims - done < room ? prims - done : room;
        emit(f->list + f->list_count, done, take);
        f->list_count += take * per;
        f->list_prims += take;
        done += take;
    }
}
