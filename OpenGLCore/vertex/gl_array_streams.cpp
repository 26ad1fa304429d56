// Vertex arrays as the back end reads them: the arrays a draw uses grouped
// into streams (one per source, stride and interleaved block), and the
// indices of the draw.
#include <cstdlib>

#include "OpenGLCore/vertex/gl_vertex_state.h"

namespace {

constexpr uint32_t kHookBufferData = 106;

// The hook returns an integer that is taken as the address of the buffer's contents; callers add
// offsets to it.
const uint8_t* BufferData(GlContext* ctx, void* buffer) {
    return reinterpret_cast<const uint8_t*>(
        static_cast<uintptr_t>(ctx->hooks.slot[kHookBufferData](ctx, reinterpret_cast<uintptr_t>(buffer), 0, 0, 0)));
}

// Two client arrays always match, and the distance test in Regroup then decides. Two arrays of one
// buffer match only when it has a back-end buffer, so without one each array opens its own stream.
bool SameSource(const GlArrayRecord& a, const GlArrayRecord& b) {
    if (!a.buffer && !b.buffer) return true;
    return a.buffer == b.buffer && a.buffer_hw;
}

// Element slot of stream `s` kept sorted by offset.
void InsertElement(GlStreamDesc& s, const GlStreamElement& e) {
    // Insertion from the end: entries with a larger offset move up one place. Equal offsets keep
    // their order of arrival. The caller ensures room for one more element.
    uint32_t i = s.element_count++;
    while (i > 0 && s.element[i - 1].offset > e.offset) {
        s.element[i] = s.element[i - 1];
        --i;
    }
    s.element[i] = e;
}

void Regroup(GlContext* ctx, GlDrawDescription& d, GlArrayState& arrays) {
    // The old grouping is given up here; the next __glCheckArrayStreamReuse decides afresh.
    arrays.streams_reusable = 0;
    uint32_t taken = arrays.used & ~kFmtEdge;
    if (taken & (1u << kAttrGeneric0)) taken &= ~kFmtPosition;  // generic 0 aliases the position
    uint32_t count = 0;
    for (uint32_t j = 0; j < 32; ++j) {
        if (!(taken & (1u << j))) continue;
        const GlArrayRecord& r = arrays.array[j];
        if (r.stride == 0) {  // never specified: the current value serves
            d.supplied &= ~(1u << j);
            d.not_supplied |= 1u << j;
            continue;
        }
        // Offset and stream number are filled in below, once the stream is known.
        GlStreamElement e = {0, static_cast<uint8_t>(j), 0, r.size, r.type, r.normalized};
        uint32_t s = 0;
        for (; s < count; ++s) {
            GlStreamDesc& st = d.stream[s];
            // Only the element with the highest offset is compared, since InsertElement keeps the
            // stream sorted.
            const GlArrayRecord& last = arrays.array[st.element[st.element_count - 1].attribute];
            if (st.element_count < 16 && st.stride == r.stride && SameSource(last, r) &&
                static_cast<uint64_t>(std::llabs(static_cast<long long>(reinterpret_cast<intptr_t>(last.pointer) -
                                                                        reinterpret_cast<intptr_t>(r.pointer)))) <
                    r.stride)
                break;
        }
        // For a buffer array the pointer is already a byte offset. For a client array this is the
        // low half of an address, made relative in the second pass. Client pointers 0x1000 and
        // 0x100C with stride 24 share a stream and end with base 0x1000 and offsets 0 and 12.
        e.offset = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(r.pointer));
        if (s < count) {
            e.stream = static_cast<uint8_t>(s);
            InsertElement(d.stream[s], e);
            continue;
        }
        // An array that finds all sixteen streams taken is reported as not supplied, like one that
        // was never specified.
        if (count == 16) {  // no stream left
            d.supplied &= ~(1u << j);
            d.not_supplied |= 1u << j;
            continue;
        }
        GlStreamDesc& st = d.stream[count];
        e.stream = static_cast<uint8_t>(count);
        // The descriptor still holds the elements of an earlier draw, and InsertElement appends at
        // this count.
        st.element_count = 0;
        InsertElement(st, e);
        st.stride = r.stride;
        st.buffer = r.buffer && r.buffer_hw ? r.buffer_hw : nullptr;
        ++count;
    }
    // Bases wait until all arrays are placed, because a later array may have the lowest offset and
    // become element 0.
    for (uint32_t s = 0; s < count; ++s) {
        GlStreamDesc& st = d.stream[s];
        const GlArrayRecord& r = arrays.array[st.element[0].attribute];
        if (r.buffer) {
            st.base = BufferData(ctx, r.buffer);  // offsets stay offsets within the buffer
        } else {
            // Saved before the loop, which sets element 0's own offset to zero.
            uint32_t first = st.element[0].offset;
            st.base = r.pointer;
            for (uint32_t i = 0; i < st.element_count; ++i) st.element[i].offset -= first;
        }
    }
    d.stream_count = count;
}

// Only the pointers moved: each stream's base follows its arrays.
void Refresh(GlContext* ctx, GlDrawDescription& d, const GlArrayState& arrays) {
    // Stream membership, strides and element order are kept from the last Regroup.
    for (uint32_t s = 0; s < d.stream_count; ++s) {
        GlStreamDesc& st = d.stream[s];
        const GlArrayRecord& r = arrays.array[st.element[0].attribute];
        if (r.buffer) {
            st.buffer = r.buffer_hw;
            st.base = BufferData(ctx, r.buffer);
            // Buffer offsets are absolute, so they are read again; client offsets are relative to
            // element 0 and stay valid when all arrays of the stream move together.
            for (uint32_t i = 0; i < st.element_count; ++i)
                st.element[i].offset =
                    static_cast<uint32_t>(reinterpret_cast<uintptr_t>(arrays.array[st.element[i].attribute].pointer));
        } else {
            st.base = r.pointer;
        }
    }
}

}  // namespace

// Needs draw.request filled in and __glCheckArrayStreamReuse already run for this draw.
void __glDescribeArrayStreams(GlContext* ctx) {
    GlVertexState& vs = Vtx(ctx);
    GlDrawDescription& d = vs.draw;
    GlArrayState& arrays = vs.arrays;
    d.declaration = 0;
    d.supplied = arrays.used & ~kFmtEdge;
    // Attributes the draw captures but no array in use provides.
    d.not_supplied = vs.cap.capture_set & ~kFmtEdge & ~d.supplied;
    const GlArrayRecord& edge = arrays.array[kAttrEdge];
    // Edge flags travel outside the streams, and only from client memory.
    d.edge_flags = (arrays.used & kFmtEdge) && !edge.buffer ? edge.pointer : nullptr;
    const GlArrayRequest& q = d.request;
    d.index_count = q.index_count;
    d.index_type = q.index_count ? q.index_type : 0;
    // With an element buffer bound, the request's pointer is a byte offset into it, not an
    // address.
    if (q.index_count && arrays.element_buffer) {
        d.element_buffer = arrays.element_buffer;
        d.index_pointer = BufferData(ctx, arrays.element_buffer);
        d.index_offset = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(q.pointer));
    } else {
        d.element_buffer = nullptr;
        d.index_pointer = q.pointer;
        d.index_offset = 0;
    }
    d.first_vertex = q.first;
    // This is the exclusive end of the range, not a count: a draw of 6 vertices from 10 stores 10
    // and 16.
    d.vertex_count = q.end;
    d.cached_hw_buffer = nullptr;
    // The kind is tested before it is set below: the streams left in the description can be
    // refreshed only if an array draw was the last to mark it.
    if (arrays.streams_reusable && d.kind == kDrawArrays) Refresh(ctx, d, arrays);
    else Regroup(ctx, d, arrays);
    d.kind = kDrawArrays;
    if (d.stream_count == 0) ctx->be.state_word |= 0x400;
}

// The array draws end here after filling in the request. The description must be complete before
// __glRunDraw starts.
void __glDrawVertexArrays(GlContext* ctx, uint32_t mode) {
    __glSetHardwarePrimitive(ctx, mode);
    __glDescribeArrayStreams(ctx);
    __glRunDraw(ctx);
}
