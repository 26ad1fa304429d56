// The bound check every draw passes before a vertex or an index is read:
// each stream the vertex layout uses must hold the draw's vertices, every
// element of a vertex inside the stream's stride and the last vertex inside
// the stream's buffer; the indices must lie inside the index buffer and name
// only the vertices the draw said it uses. A draw that does not fit is
// refused as the runtime refuses an invalid call, and the refusal is logged.
#include "layer/draw/draw_bounds.h"

#include <algorithm>
#include <cstring>

#include "layer/core/host_services.h"
#include "layer/draw/draw_internal.h"
#include "layer/shader/objects/shader_objects.h"
#include "layer/surface/surface_lock.h"
#include "layer/surface/surface_object.h"

namespace {

// The most vertices or indices one draw may take: their count must fit
// the 32 bits the draw paths count them in.
constexpr uint64_t kMaxElements = 0xFFFFFFFFu;

// Bytes one vertex of each stream reaches: the end of its last element.
struct StreamExtents {
    uint64_t end[kHw3DStreams] = {};
};

// The layout the draw's vertices are read with: the current declaration's
// or that of the vertex format code. False when the format code's layout
// cannot be had (out of memory): the draw cannot go on then.
bool InputLayout(Hw3DContext* hw, const VertexLayout** out) {
    *out = ScCurrentLayout(hw);
    if (*out) return true;
    const ULONG code = DrawInputFixedFunctionFormat(hw);
    if (!code || (code & 1)) return true;
    VertexLayout* fvf = nullptr;
    if (ScLayoutForFvf(hw, code, &fvf) != kLayerOk) return false;
    *out = fvf;
    return true;
}

StreamExtents ExtentsOf(const VertexLayout* layout) {
    StreamExtents x;
    const ULONG n = layout->element_count < kLayoutMaxElements ? layout->element_count : kLayoutMaxElements;
    for (ULONG i = 0; i < n; ++i) {
        const VertexElement& e = layout->element[i];
        if (e.filler || e.stream >= kHw3DStreams) continue;
        const uint64_t end = uint64_t{e.offset} + e.size;
        if (end > x.end[e.stream]) x.end[e.stream] = end;
    }
    return x;
}

// The vertices (or indices) `n` primitives of `type` take, counted without
// wrapping; 0 for n = 0 or an unknown type.
uint64_t ElementsOf(ULONG type, ULONG n) {
    if (n == 0) return 0;
    switch (type) {
    case kPrimPointList: return n;
    case kPrimLineList: return 2ull * n;
    case kPrimLineStrip: return uint64_t{n} + 1;
    case kPrimTriangleList: return 3ull * n;
    case kPrimTriangleStrip:
    case kPrimTriangleFan: return uint64_t{n} + 2;
    default: return 0;
    }
}

// Sums and products that stop at the largest value instead of wrapping.
uint64_t AddSat(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }
uint64_t MulSat(uint64_t a, uint64_t b) { return a && b > UINT64_MAX / a ? UINT64_MAX : a * b; }

bool Refuse(const char* what, ULONG number) {
    HostDebugPrint("nivra: ", "draw refused (D3DERR_INVALIDCALL): %s %u", what, number);
    return false;
}

// The bytes of a bound buffer: the size the runtime created it with (a
// buffer's width counts bytes, its height rows of them), within its data
// size, else the size its binding recorded; 0 when none is known. The data
// size alone is no bound: it counts the width as pixels of the buffer's
// pixel format and so may exceed the runtime's memory of a system-memory
// buffer.
uint64_t BufferBytes(const SurfaceObject* buffer, ULONG recorded) {
    uint64_t bytes = SurfaceDataSize(buffer);
    if (!bytes) bytes = recorded;
    if (GetSurfaceKindFlags(buffer) & kSurfKindVertex) {
        const uint64_t created = uint64_t{GetSurfaceWidth(buffer)} * std::max<ULONG>(GetSurfaceHeight(buffer), 1);
        bytes = bytes ? std::min(bytes, created) : created;
    }
    return bytes;
}

// Vertices [first, first + count) of every used stream; for stream 0 the
// first vertex may be given as a byte offset instead (`byte_start`).
bool StreamsHold(Hw3DContext* hw, const StreamExtents& x, uint64_t first, uint64_t count,
                 const uint64_t* byte_start, bool stream0_in_request) {
    if (count == 0) return true;
    for (ULONG i = 0; i < kHw3DStreams; ++i) {
        const uint64_t end = x.end[i];
        if (end == 0) continue;
        if (i == 0 && stream0_in_request) continue;  // the caller's own memory, of the caller's size
        const Hw3DStreamRecord& s = hw->stream[i];
        const SurfaceObject* buffer = hw->stream_buffer[i];
        // Nothing bound: no data to read, and every reader draws nothing.
        if (!buffer && !s.address) continue;
        // An element past the stride would read the next vertex, and past
        // the last vertex the end of the data.
        if (s.stride && end > s.stride) return Refuse("vertex element past the stride of stream", i);
        if (!buffer) continue;  // application memory: the runtime gives no size
        const uint64_t bytes = BufferBytes(buffer, s.size);
        if (bytes == 0) return Refuse("buffer of unknown size on stream", i);
        const uint64_t start = i == 0 && byte_start ? *byte_start : MulSat(first, s.stride);
        const uint64_t last = AddSat(AddSat(AddSat(s.offset, start), MulSat(count - 1, s.stride)), end);
        if (last > bytes) return Refuse("vertices past the buffer of stream", i);
    }
    return true;
}

ULONG IndexAt(const uint8_t* p, ULONG size, uint64_t e) {
    if (size == 4) {
        ULONG v;
        std::memcpy(&v, p + 4 * e, 4);
        return v;
    }
    USHORT v;
    std::memcpy(&v, p + 2 * e, 2);
    return v;
}

}  // namespace

bool DrawFitsBuffers(LayerContext* ctx, ULONG type, const DrawRequest* r) {
    Hw3DContext* hw = ctx ? ctx->current_3d : nullptr;
    if (!hw || !r) return true;
    const uint64_t count = ElementsOf(type, r->primitive_count);
    const VertexLayout* layout = nullptr;
    if (count == 0) return true;  // nothing is read
    if (count > kMaxElements) return Refuse("primitive count", r->primitive_count);
    if (!InputLayout(hw, &layout)) return false;
    if (!layout) return true;
    const StreamExtents x = ExtentsOf(layout);
    if (!r->start_is_offset) return StreamsHold(hw, x, r->start, count, nullptr, r->vertices != nullptr);
    // A byte offset in stream 0; the other streams from the vertex it starts.
    const ULONG stride0 = hw->stream[0].stride;
    const uint64_t bytes = r->start;
    return StreamsHold(hw, x, stride0 ? bytes / stride0 : 0, count, &bytes, r->vertices != nullptr);
}

bool DrawFitsBuffers(LayerContext* ctx, ULONG type, const DrawIndexedRequest* r) {
    Hw3DContext* hw = ctx ? ctx->current_3d : nullptr;
    if (!hw || !r) return true;
    const uint64_t indices = ElementsOf(type, r->primitive_count);
    const VertexLayout* layout = nullptr;
    if (indices == 0) return true;
    if (indices > kMaxElements) return Refuse("primitive count", r->primitive_count);
    if (!InputLayout(hw, &layout)) return false;
    if (!layout) return true;
    // The draw's indices: the caller's, or those of the bound index buffer
    // (without one no index is read, and the readers draw nothing).
    const uint8_t* data = static_cast<const uint8_t*>(r->indices);
    const bool bound = hw->index_buffer || hw->index.address;
    const ULONG size = data ? 2 : hw->index.stride;
    if ((data || bound) && size != 2 && size != 4) return Refuse("index size", size);
    if (data) {
        data += 2ull * r->start_index;
    } else if (bound) {
        const uint64_t first_byte = r->extra_word ? uint64_t{r->start_index} : uint64_t{r->start_index} * size;
        if (hw->index_buffer) {
            const uint64_t bytes = BufferBytes(hw->index_buffer, hw->index.size);
            if (bytes == 0) return Refuse("index buffer of unknown size, index size", size);
            if (first_byte + indices * size > bytes) return Refuse("indices past the index buffer from", r->start_index);
        }
        const uint8_t* base = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(hw->index.address));
        data = base ? base + first_byte : nullptr;
    }
    // Every index names a vertex of [min, min + vertex count).
    const uint64_t limit = uint64_t{r->min_index} + r->vertex_count;
    for (uint64_t e = 0; data && e < indices; ++e) {
        const ULONG i = IndexAt(data, size, e);
        if (i < r->min_index || i >= limit) return Refuse("index outside the draw's vertices:", i);
    }
    const StreamExtents x = ExtentsOf(layout);
    if (r->extra_word) {
        // The base vertex as a byte offset in stream 0. The readers add it
        // unsigned: a negative offset would take them far past the data.
        if (static_cast<LONG>(r->base_vertex) < 0)
            return Refuse("negative base vertex byte offset", r->base_vertex);
        const ULONG stride0 = hw->stream[0].stride;
        const uint64_t bytes = uint64_t{r->base_vertex} + uint64_t{r->min_index} * stride0;
        const uint64_t first = (stride0 ? r->base_vertex / stride0 : 0) + uint64_t{r->min_index};
        return StreamsHold(hw, x, first, r->vertex_count, &bytes, false);
    }
    const int64_t first = int64_t{static_cast<LONG>(r->base_vertex)} + r->min_index;
    if (first < 0 && r->vertex_count) return Refuse("first vertex below the stream, base vertex", r->base_vertex);
    return StreamsHold(hw, x, static_cast<uint64_t>(first), r->vertex_count, nullptr, false);
}
