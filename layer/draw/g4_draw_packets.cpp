// The generation-4 draw packet, the batch rules and the reservation of one
// batch's command space.
#include "layer/draw/g4_draw_packets.h"

#include <cstring>

#include "layer/cmdbuf/cmdbuf_manager.h"
#include "layer/context/ctx_hw3d.h"
#include "layer/core/layer_context.h"
#include "layer/core/mem_alloc.h"
#include "layer/draw/draw_internal.h"
#include "layer/hw3d/g4_state.h"
#include "layer/shader/objects/shader_objects.h"
#include "layer/shader/objects/vertex_layout.h"
#include "layer/surface/surface_place.h"

namespace {

// Padding goes by the address itself, not by a word count, so zero to three fillers are written
// and a pointer already on a 16-byte boundary comes back unchanged.
ULONG* PadTo16(ULONG* p) {
    while (reinterpret_cast<uintptr_t>(p) & 15) *p++ = kG4Filler;
    return p;
}

// A float's x or y snapped to a signed fixed-point number with 4 fraction
// bits: adding 1.5 * 2^19 leaves the value, in sixteenths, in the low 22
// bits of the sum.
int64_t Snap(float v) {
    // With v from -2^18 up to, but not including, 2^18 the sum stays between 2^19 and 2^20, where
    // neighbouring floats are exactly 1/16 apart, so the addition itself does the rounding. 1.5
    // leaves 24 in the low bits.
    const float sum = v + 786432.0f;
    uint32_t bits;
    std::memcpy(&bits, &sum, 4);
    // Shifting up by 10 drops the sign, the exponent and the top fraction bit; the signed shift
    // down then extends bit 21, so -1.0 (low bits 0x3FFFF0) comes out as -16.
    int32_t low = static_cast<int32_t>(bits << 10) >> 10;
    return low;
}

}  // namespace

ULONG* G4WritePacketHead(ULONG* p, ULONG count, ULONG data_words, const ULONG* setup) {
    p = PadTo16(p);
    p[0] = kG4PacketHeader;
    p[1] = kG4PortSelect;
    p[2] = kG4PortCommands;
    p[3] = kG4Filler;
    p += 4;
    if (setup) *p++ = *setup;
    *p++ = kG4DrawCommand | count;
    // One or two command words are padded to four, so the head has the same length with or without
    // a set-up word. From the same start it always ends at the same place, which lets
    // WriteCulledTriangles write the head again with a smaller count without moving the vertices
    // behind it.
    p = PadTo16(p);
    p[0] = kG4DataHeader;
    p[1] = data_words;
    p[2] = kG4PortData;
    p[3] = kG4Filler;
    return p + 4;
}

ULONG G4VertexCount(ULONG type, ULONG primitives) {
    // The product is formed in 64 bits so that it cannot wrap: 0x80000000 lines need 2^32
    // vertices, which the last line turns into 0 instead of a small wrong count.
    uint64_t n = primitives;
    switch (type) {
    case kPrimPointList: break;
    case kPrimLineList: n *= 2; break;
    case kPrimLineStrip: n += 1; break;
    case kPrimTriangleList: n *= 3; break;
    case kPrimTriangleStrip:
    case kPrimTriangleFan: n += 2; break;
    default: return 0;
    }
    return n > 0xFFFFFFFFull ? 0 : static_cast<ULONG>(n);
}

ULONG G4BatchPrimitives(ULONG type, ULONG capacity, ULONG remaining) {
    ULONG k = 0;
    switch (type) {
    case kPrimTriangleList: k = capacity / 3; break;
    case kPrimTriangleStrip:
        k = capacity > 2 ? capacity - 2 : 0;
        // The winding alternates along a strip, so the next batch has to begin on an even
        // triangle. Capacity 7 allows 5 triangles; with 9 remaining the batch takes 4, and the
        // last batch then takes the other 5.
        if (remaining > k) k &= ~1u;
        break;
    // The capacity includes the centre, which the batch loop writes again at the head of each
    // packet.
    case kPrimTriangleFan: k = capacity > 2 ? capacity - 2 : 0; break;
    case kPrimLineList: k = capacity / 2; break;
    case kPrimLineStrip: k = capacity > 1 ? capacity - 1 : 0; break;
    case kPrimPointList: k = capacity; break;
    default: return 0;
    }
    if (k == 0) return 0;
    return remaining < k ? remaining : k;
}

ULONG G4BatchElements(ULONG type, ULONG primitives) { return G4VertexCount(type, primitives); }

ULONG G4BatchAdvance(ULONG type, ULONG primitives) {
    switch (type) {
    case kPrimTriangleStrip:
    case kPrimTriangleFan:
    // Joined primitives share elements across the cut. A strip batch of 4 triangles uses elements
    // 0 to 5 and the next starts at 4; lists advance by everything they used, 12 elements for 4
    // triangles.
    case kPrimLineStrip: return primitives;
    default: return G4VertexCount(type, primitives);
    }
}

ULONG TriangleOrientationCode(const void* v0, const void* v1, const void* v2) {
    float p[3][2];
    std::memcpy(p[0], v0, 8);
    std::memcpy(p[1], v1, 8);
    std::memcpy(p[2], v2, 8);
    const int64_t x0 = Snap(p[0][0]), y0 = Snap(p[0][1]);
    const int64_t x1 = Snap(p[1][0]), y1 = Snap(p[1][1]);
    const int64_t x2 = Snap(p[2][0]), y2 = Snap(p[2][1]);
    // Twice the signed area, in units of 1/256. Integer arithmetic on the snapped positions makes
    // the zero test exact, and 64 bits hold the products.
    const int64_t a = (x1 - x0) * (y2 - y0) - (x2 - x0) * (y1 - y0);
    // (0,0), (1,0), (0,1) gives 256 and so code 2; swapping two vertices gives 3. The culling
    // writer is called with modes 2 and 3 only, so degenerate triangles stay in its batches.
    return a == 0 ? 4 : a > 0 ? 2 : 3;
}

ULONG* G4ReserveBatch(LayerContext* ctx, ULONG words) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Cleared on each attempt, so a pointer from the first reservation cannot be taken for one
        // from the second.
        ULONG* wp = nullptr;
        // Draw packets open with their command block: one tail for the run.
        CmdSpaceRequest request = {words, kG4EngineClass3D, &wp, 0, kCmdSpaceSharedTail};
        const LayerStatus status = AcquireCmdSpace(ctx, &request);
        if (!(ctx->flags & 1)) return status == kLayerOk ? wp : nullptr;
        // The reservation submitted the buffer: nothing of this batch is
        // in the new one yet, the state must go first.
        if (status == kLayerOk && wp) {
            // A commit of zero words closes the reservation just made, so that the state can be
            // emitted ahead of the batch.
            const CmdCommitRecord none = {0};
            CommitCmdSpace(ctx, &none);
        }
        if (CtxFlushIfSubmitted(ctx) != kLayerOk) return nullptr;
    }
    // The state and the batch do not fit one buffer together.
    return nullptr;
}

void G4CommitBatch(LayerContext* ctx, const ULONG* begin, const ULONG* end) {
    // The length is in words and may be zero: the culling writer passes `begin` twice to give back
    // a batch in which no triangle was kept.
    const CmdCommitRecord commit = {static_cast<ULONG>(end - begin)};
    CommitCmdSpace(ctx, &commit);
}

G4VertexShape G4ShapeOf(const VertexLayout* l, ULONG vertex_bytes, bool assembled) {
    G4VertexShape v;
    v.words = vertex_bytes / 4;
    ULONG at = 0;
    for (ULONG i = 0; l && i < l->element_count && i < kLayoutMaxElements; ++i) {
        const VertexElement& e = l->element[i];
        // Fillers are skipped before `at` advances, so they take no room in an assembled vertex.
        if (e.filler) continue;
        const ULONG offset = assembled ? at : e.offset;
        at += e.size;
        // `at` has already advanced here, so an element left out of the shape still moves those
        // after it.
        if (offset % 4 || offset / 4 >= v.words) continue;
        const ULONG word = offset / 4;
        if (e.usage == kUsageColor && e.usage_index == 0) v.diffuse = word;
        if (e.usage == kUsageColor && e.usage_index == 1) v.specular = word;
        // The point size has a 4-bit field in which 0xF means none, so word 15 cannot be named.
        if (e.usage == kUsagePointSize && word < 0xF) v.point_size = word;
        if (e.usage == kUsageTexCoord && e.usage_index < 8 && word < 64) {
            const ULONG components = e.size / 4;
            v.coord_word[e.usage_index] = word;
            v.coord_size[e.usage_index] = components < 1 ? 1 : components > 4 ? 4 : components;
            // This is the highest index plus one, not a count: a layout with only set 2 gives 3,
            // and sets 0 and 1 keep word 0 and size 0.
            if (e.usage_index + 1u > v.coords) v.coords = e.usage_index + 1u;
        }
    }
    return v;
}

namespace {

// Sets image word n's value; marks it when it changed.
void SetWord(G4State* s, ULONG* image, ULONG n, ULONG value, bool force = false) {
    value &= kG4ValueMask;
    // Both sides are masked, so a difference in the image word's other bits does not count as a
    // change.
    if (!force && (image[n] & kG4ValueMask) == value) return;
    G4SetField(image, n, 0, 24, value);
    G4MarkWord(s, n);
}

}  // namespace

void G4SetVertexWords(Hw3DContext* hw, const G4VertexShape& v, ULONG type, ULONG form) {
    G4State* s = G4Of(hw);
    ULONG* image = G4Image(hw);
    if (!s || !image) return;
    SetWord(s, image, nivra::kG4WordVertexLayout, (v.words & 0xFF) | (type & 0xF) << 8 | (form & 7) << 12);
    SetWord(s, image, nivra::kG4WordVertexColors,
            (v.diffuse & 0xFF) | (v.specular & 0xFF) << 8 | (v.coords & 0xF) << 16 | (v.point_size & 0xF) << 20);
    ULONG words[2] = {}, sizes = 0;
    for (ULONG i = 0; i < v.coords && i < 8; ++i) {
        // Four 6-bit positions fill one word: coordinate 5 lands in the second word at bits 6 to
        // 11.
        words[i / 4] |= (v.coord_word[i] & 0x3F) << (6 * (i % 4));
        // Sizes are stored less one in 2 bits each; an unset size of 0 counts as 1 so that the
        // subtraction cannot wrap.
        sizes |= ((v.coord_size[i] ? v.coord_size[i] : 1) - 1) << (2 * i);
    }
    SetWord(s, image, nivra::kG4WordTexCoordWords, words[0]);
    SetWord(s, image, nivra::kG4WordTexCoordWords + 1, words[1]);
    SetWord(s, image, nivra::kG4WordTexCoordSizes, sizes);
}

namespace {

// The address words (low, high) of `stream`'s data at `offset`; a new buffer
// needs its reference, even at the same offset, so `moved` marks them anyway.
void SetStreamAddress(G4State* s, ULONG* image, const Hw3DContext* hw, ULONG stream, uint64_t offset, ULONG low,
                      bool moved) {
    const SurfaceObject* buffer = hw->stream_buffer[stream];
    const uint64_t address = offset + (buffer ? buffer->video_offset : 0);
    SetWord(s, image, low, static_cast<ULONG>(address), moved);
    // The address is split at bit 24, the width of the field SetWord writes: 0x12345678 becomes
    // 0x345678 and 0x12.
    SetWord(s, image, low + 1, static_cast<ULONG>(address >> 24), moved);
}

}  // namespace

void G4SetStreamWords(Hw3DContext* hw, ULONG stream, uint64_t offset, ULONG stride) {
    G4State* s = G4Of(hw);
    ULONG* image = G4Image(hw);
    if (!s || !image || stream >= kHw3DStreams) return;
    const SurfaceObject* buffer = hw->stream_buffer[stream];
    // One set of words serves whichever stream was set last, so a change of stream forces the
    // address out as a change of buffer does.
    const bool moved = s->fetch_stream != stream || s->fetch_buffer != buffer;
    s->fetch_stream = stream;
    s->fetch_buffer = buffer;
    SetStreamAddress(s, image, hw, stream, offset, nivra::kG4WordStreamLow, moved);
    SetWord(s, image, nivra::kG4WordStreamStride, stride);
}

void G4SetProgramStreamWords(Hw3DContext* hw, ULONG stream, uint64_t offset) {
    G4State* s = G4Of(hw);
    ULONG* image = G4Image(hw);
    if (!s || !image || stream >= nivra::kG4Streams) return;
    const Hw3DStreamRecord& r = hw->stream[stream];
    // Here each stream has its own words, so the buffer last written is remembered per stream.
    const bool moved = s->stream_word_buffer[stream] != hw->stream_buffer[stream];
    s->stream_word_buffer[stream] = hw->stream_buffer[stream];
    SetStreamAddress(s, image, hw, stream, offset, nivra::G4StreamWord(stream, nivra::kG4StreamAddressLow), moved);
    SetWord(s, image, nivra::G4StreamWord(stream, nivra::kG4StreamStride), r.stride);
    // D3DSTREAMSOURCE_INDEXEDDATA (bit 30) and _INSTANCEDATA (bit 31) move
    // down to bits 22 and 23 beside the divider.
    constexpr ULONG kIndexedData = 1u << 30, kInstanceData = 1u << 31;
    const ULONG d = r.divider;
    SetWord(s, image, nivra::G4StreamWord(stream, nivra::kG4StreamFrequency),
            (d & nivra::kG4StreamDividerBits) | (d & kIndexedData ? nivra::kG4StreamIndexedData : 0) |
                (d & kInstanceData ? nivra::kG4StreamInstanceData : 0));
}

ULONG G4DrawOpsDestroy(LayerContext* ctx) {
    if (!ctx || !ctx->draw_ops || !ctx->current_3d) return 0;
    // Taken by reference so that the assignment below clears the fetch state's own pointer, and a
    // second call finds nothing to destroy.
    SurfaceObject*& internal = ctx->draw_ops->writer.fetch.internal_surface;
    if (internal) DestroySurfaceChain(ctx, internal, kSurfDestroyChain, HostGetOwnerId());
    internal = nullptr;
    return 0;
}

const VertexLayout* G4DrawLayout(Hw3DContext* hw) { return ScInputLayout(hw); }
