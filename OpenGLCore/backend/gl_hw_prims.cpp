// Draw packets, element patterns and the vertex-buffer emitters.
#include "OpenGLCore/backend/gl_hw_prims.h"

#include <cstring>

#include "OpenGLCore/core/gl_enums.h"
#include "layer/cmdbuf/cmdbuf_manager.h"
#include "layer/context/ctx_hw3d.h"
#include "layer/core/layer_context.h"
#include "layer/draw/draw_request.h"
#include "layer/draw/g4_draw_packets.h"

// ---- the command space ----

namespace {

// The port's callbacks receive the device as an untyped self pointer, the one __glHwLayerPort
// stores, and this cast turns it back.
LayerContext* Device(void* self) { return static_cast<LayerContext*>(self); }

// Both a failed status and a null write pointer become kGlHwNoSpace, so a 0 answer comes with a
// usable pointer.
uint32_t LayerAcquire(void* self, uint32_t words, uint32_t** write) {
    *write = nullptr;
    CmdSpaceRequest request = {words, kG4EngineClass3D, write, 0, kCmdSpaceSharedTail};
    const LayerStatus status = AcquireCmdSpace(Device(self), &request);
    return status == kLayerOk && *write ? 0 : kGlHwNoSpace;
}
void LayerCommit(void* self, uint32_t words) {
    const CmdCommitRecord commit = {words};
    CommitCmdSpace(Device(self), &commit);
}
// Bit 0 of the device flags is the submission mark that __glHwAcquirePacketSpace tests around each
// reservation.
bool LayerSubmitted(void* self) { return (Device(self)->flags & 1) != 0; }
void LayerClearSubmitted(void* self) {
    Device(self)->flags &= ~1u;
    Device(self)->stream_3d = nullptr;  // the state must go into the new buffer again
}
void LayerFlushState(void* self) { CtxFlushIfSubmitted(Device(self)); }

}  // namespace

// The two callbacks not assigned here, set_edge_mask and set_primitive, stay null, which means
// that no such state is kept.
GlHwCmdPort __glHwLayerPort(LayerContext* device) {
    GlHwCmdPort port{};
    port.self = device;
    port.acquire = &LayerAcquire;
    port.commit = &LayerCommit;
    port.submitted = &LayerSubmitted;
    port.clear_submitted = &LayerClearSubmitted;
    port.flush_state = &LayerFlushState;
    // The row's stream capacity, or the runtime's command buffer of a WDDM host.
    const uint64_t words = device ? CmdBufGetMarker(device, kCmdMarkerCapacity) : 0;
    const uint64_t bytes = words ? words * 4 : device && device->cmd_buffer ? device->cmd_buffer_size : 0;
    // The size is capped at the largest multiple of 4 that 32 bits hold. With a null device it is
    // 0, which leaves the packet loops no room and so draws nothing.
    port.buffer_bytes = bytes > 0xFFFFFFFCu ? 0xFFFFFFFCu : static_cast<uint32_t>(bytes);
    return port;
}

// Makes at most two attempts. A mark that is already set skips the first one, because the hardware
// state has to be flushed into the new buffer before a packet that depends on it.
uint32_t* __glHwAcquirePacketSpace(const GlHwCmdPort& port, uint32_t words) {
    uint32_t* write = nullptr;
    if (!port.submitted(port.self)) {
        const uint32_t status = port.acquire(port.self, words, &write);
        if (!port.submitted(port.self)) return status == 0 ? write : nullptr;
        // Committing zero words gives the reservation back, so that the state flush and the second
        // reservation start from the same place in the buffer.
        if (status == 0 && write) port.commit(port.self, 0);
    }
    port.clear_submitted(port.self);
    port.flush_state(port.self);
    write = nullptr;
    const uint32_t status = port.acquire(port.self, words, &write);
    if (port.submitted(port.self)) {
        // The state and the packet do not fit one buffer together: the mark
        // stays, so that the next draw writes the state again.
        if (status == 0 && write) port.commit(port.self, 0);
        return nullptr;
    }
    return status == 0 ? write : nullptr;
}

// ---- draw packets ----

uint32_t* __glHwPadPacket(uint32_t* p) {
    while (reinterpret_cast<uintptr_t>(p) & 15) *p++ = kG4Filler;
    // An address ending in 0x4 has taken three filler words by now, an aligned one none. The
    // pointer must be word-aligned, since steps of four bytes would otherwise miss the boundary.
    return p;
}

namespace {

constexpr uint32_t kStippleBlockWord = 0x00010000;
constexpr uint32_t kStippleCommand = 0x85800000, kStippleCommandPlain = 0x85000000;

}  // namespace

uint32_t* __glHwWriteDrawPacket(uint32_t* p, uint32_t count, uint32_t data_words) {
    return G4WritePacketHead(p, count, data_words, nullptr);
}

// Aligns first, then writes a five-word stipple block and the ordinary draw packet head behind it.
// The stipple can be OR-ed in because both command words have their low 16 bits clear. The
// returned pointer is where the vertex or index data goes.
uint32_t* __glHwWriteStippledDrawPacket(uint32_t* p, uint32_t count, uint32_t data_words, uint16_t stipple,
                                        int flag) {
    p = __glHwPadPacket(p);
    p[0] = kG4PacketHeader;
    p[1] = kG4PortSelect;
    p[2] = kStippleBlockWord;
    p[3] = kG4Filler;
    p[4] = (flag ? kStippleCommand : kStippleCommandPlain) | stipple;
    return __glHwWriteDrawPacket(p + 5, count, data_words);
}

// Writes the packet with a count and size of 0, because the number of flagged edges is known only
// after the elements are written. The two words are then located by stepping back from the data
// start.
uint32_t* __glHwWriteEdgeDrawPacket(uint32_t* p, uint16_t stipple, GlHwEdgePacket* edge) {
    uint32_t* data = __glHwWriteStippledDrawPacket(p, 0, 0, stipple, 1);
    // The data block header is the four words before the data; the count
    // word is the last word of the command block before its padding.
    edge->size_word = data - 3;
    // Four header words precede the data, so data - 5 is the last word before that header. Any
    // fillers there are alignment padding, and the walk stops at the draw command word.
    uint32_t* c = data - 5;
    while (*c == kG4Filler) --c;
    edge->count_word = c;
    return data;
}

// Rewrites the whole command word instead of OR-ing into it, so the placeholder count does not
// matter. Null positions are skipped, as in a zero-initialised patch.
void __glHwPatchEdgeDrawPacket(const GlHwEdgePacket& edge, uint32_t count, uint32_t data_words) {
    if (edge.count_word) *edge.count_word = kG4DrawCommand | count;
    if (edge.size_word) *edge.size_word = data_words;
}

// For 2-byte indices this rounds up to whole words: 3 indices give (6 + 2) / 4 = 2 words, 4 give
// 10 / 4 = 2. The 64-bit product keeps large counts from overflowing.
uint32_t __glHwIndexDataWords(uint32_t count, uint32_t index_size) {
    return index_size == 4 ? count : static_cast<uint32_t>((2ull * count + 2) / 4);
}

// ---- element patterns ----

bool __glHwPatternIsList(GlHwPattern p) {
    switch (p) {
    case kGlPatLineStrip:
    case kGlPatLineLoop:
    case kGlPatTriStrip:
    case kGlPatTriFan:
    case kGlPatNone: return false;
    default: return true;
    }
}

bool __glHwPatternIsEdges(GlHwPattern p) {
    return p == kGlPatTriangleEdges || p == kGlPatQuadEdges || p == kGlPatPolygonEdges;
}

// Incomplete primitives are dropped by the integer divisions: 7 quad-strip vertices give 7 / 2 - 1
// = 2 quads. Loops and polygon edges have as many units as vertices because the closing edge
// counts as one.
uint32_t __glHwPatternUnits(GlHwPattern p, uint32_t count) {
    switch (p) {
    case kGlPatPoints: return count;
    case kGlPatLines: return count / 2;
    case kGlPatTriangles:
    case kGlPatTriangleEdges: return count / 3;
    case kGlPatLineStrip: return count >= 2 ? count - 1 : 0;
    case kGlPatLineLoop: return count >= 2 ? count : 0;
    case kGlPatTriStrip:
    case kGlPatTriFan:
    case kGlPatPolygonTris:
    case kGlPatStripTris:
    case kGlPatFanTris: return count >= 3 ? count - 2 : 0;
    case kGlPatQuads:
    case kGlPatQuadEdges: return count / 4;
    case kGlPatQuadStripTris:
    case kGlPatQuadStripPairs: return count >= 4 ? count / 2 - 1 : 0;
    case kGlPatPolygonEdges: return count >= 3 ? count : 0;
    case kGlPatNone: break;
    }
    return 0;
}

namespace {

// Elements per unit of the list patterns; the strips' overhead otherwise.
uint32_t PerUnit(GlHwPattern p) {
    // The edge patterns are counted as if every edge were flagged, two elements per edge, so a
    // reservation made from these numbers holds the worst case. Strips and fans fall to the
    // default of one new vertex per unit.
    switch (p) {
    case kGlPatPoints: return 1;
    case kGlPatLines:
    case kGlPatPolygonEdges: return 2;
    case kGlPatTriangles:
    case kGlPatPolygonTris:
    case kGlPatStripTris:
    case kGlPatFanTris: return 3;
    case kGlPatQuads:
    case kGlPatQuadStripTris:
    case kGlPatQuadStripPairs:
    case kGlPatTriangleEdges: return 6;
    case kGlPatQuadEdges: return 8;
    default: return 1;
    }
}
// The vertices a strip or fan packet must open with before its first unit; __glHwPatternWrite
// emits them when lead is set.
uint32_t Overhead(GlHwPattern p) {
    if (p == kGlPatLineStrip || p == kGlPatLineLoop) return 1;
    if (p == kGlPatTriStrip || p == kGlPatTriFan) return 2;
    return 0;
}
bool KeepsWinding(GlHwPattern p) { return p == kGlPatTriStrip || p == kGlPatStripTris; }

}  // namespace

uint64_t __glHwPatternElements(GlHwPattern p, uint32_t n) {
    if (p == kGlPatNone || n == 0) return 0;
    return uint64_t{n} * PerUnit(p) + Overhead(p);
}

// Subtracts the opening vertices from the room, then divides by the unit size. A triangle strip
// with room for 13 elements and 20 triangles left computes 11, trims it to 10 and uses 12
// elements. The last packet takes whatever remains, odd or not, as no seam follows it.
uint32_t __glHwPatternPacketUnits(GlHwPattern p, uint32_t room, uint32_t remaining) {
    if (p == kGlPatNone) return 0;
    const uint32_t over = Overhead(p);
    uint32_t k = room > over ? (room - over) / PerUnit(p) : 0;
    if (k >= remaining) return remaining;
    // A strip's packets start on even triangles, so each keeps the winding.
    if (KeepsWinding(p)) k &= ~1u;
    return k;
}

namespace {

// The elements of a quad split into two triangles, from its first vertex.
constexpr uint8_t kQuadTris[6] = {0, 1, 3, 1, 2, 3};
// Strip vertices zigzag, so the outline of a quad runs 0, 1, 3, 2. Both triangles follow that
// direction and share the diagonal 1-2.
constexpr uint8_t kQuadStripTris[6] = {0, 1, 2, 1, 3, 2};
// The same outline split along the other diagonal, 0-3.
constexpr uint8_t kQuadStripPairs[6] = {0, 1, 3, 3, 2, 0};
uint32_t* Six(uint32_t* o, uint32_t base, const uint8_t (&offset)[6]) {
    for (uint32_t i = 0; i < 6; ++i) o[i] = base + offset[i];
    return o + 6;
}

}  // namespace

// Units are numbered over the whole draw, so any block can be written without knowing the ones
// before it. Except for edge patterns the result is exactly n units plus the lead; edge patterns
// may return less, down to 0.
uint32_t __glHwPatternWrite(GlHwPattern p, uint32_t count, uint32_t first, uint32_t n, bool lead,
                            const GlHwEdgeSource& edges, uint32_t* out) {
    uint32_t* o = out;
    const uint32_t end = first + n;
    auto edge = [&](uint32_t a, uint32_t b) {
        // The flag of an edge's first vertex decides for the pair. A triangle flagged 1, 0, 1
        // yields b, b+1, b+2, b and leaves out the middle edge.
        if (!edges.At(a)) return;
        *o++ = a;
        *o++ = b;
    };
    switch (p) {
    case kGlPatPoints:
        for (uint32_t u = first; u < end; ++u) *o++ = u;
        break;
    case kGlPatLines:
        for (uint32_t u = first; u < end; ++u) o[0] = 2 * u, o[1] = 2 * u + 1, o += 2;
        break;
    case kGlPatTriangles:
        for (uint32_t u = first; u < end; ++u) o[0] = 3 * u, o[1] = 3 * u + 1, o[2] = 3 * u + 2, o += 3;
        break;
    case kGlPatLineStrip:
        // Each unit adds only its end vertex, so a packet resuming at unit 4 must open with vertex
        // 4: two units then give 4, 5, 6.
        if (lead) *o++ = first;
        for (uint32_t u = first; u < end; ++u) *o++ = u + 1;
        break;
    case kGlPatLineLoop:
        if (lead) *o++ = first;
        // The last unit wraps to vertex 0: a loop of 4 comes out as 0, 1, 2, 3, 0.
        for (uint32_t u = first; u < end; ++u) *o++ = u + 1 == count ? 0 : u + 1;
        break;
    case kGlPatTriStrip:
        // A packet resuming at triangle 10 opens with 10 and 11, and its first unit adds 12.
        if (lead) o[0] = first, o[1] = first + 1, o += 2;
        for (uint32_t u = first; u < end; ++u) *o++ = u + 2;
        break;
    case kGlPatTriFan:
        // A fan packet resuming at unit 10 opens with the centre 0 and vertex 11, then adds 12.
        if (lead) o[0] = 0, o[1] = first + 1, o += 2;
        for (uint32_t u = first; u < end; ++u) *o++ = u + 2;
        break;
    case kGlPatQuads:
        for (uint32_t u = first; u < end; ++u) o = Six(o, 4 * u, kQuadTris);
        break;
    case kGlPatQuadStripTris:
        for (uint32_t u = first; u < end; ++u) o = Six(o, 2 * u, kQuadStripTris);
        break;
    case kGlPatQuadStripPairs:
        for (uint32_t u = first; u < end; ++u) o = Six(o, 2 * u, kQuadStripPairs);
        break;
    case kGlPatPolygonTris:
        // The shared vertex comes last here and first in kGlPatFanTris. The one order is a
        // rotation of the other, so the winding is equal.
        for (uint32_t u = first; u < end; ++u) o[0] = u + 1, o[1] = u + 2, o[2] = 0, o += 3;
        break;
    case kGlPatStripTris:
        for (uint32_t u = first; u < end; ++u) {
            // Odd triangles swap their first two vertices to face the same way as even ones:
            // triangle 2 is 2, 3, 4 and triangle 3 is 4, 3, 5.
            o[0] = u & 1 ? u + 1 : u;
            o[1] = u & 1 ? u : u + 1;
            o[2] = u + 2;
            o += 3;
        }
        break;
    case kGlPatFanTris:
        for (uint32_t u = first; u < end; ++u) o[0] = 0, o[1] = u + 1, o[2] = u + 2, o += 3;
        break;
    case kGlPatTriangleEdges:
        for (uint32_t u = first; u < end; ++u) {
            const uint32_t b = 3 * u;
            edge(b, b + 1), edge(b + 1, b + 2), edge(b + 2, b);
        }
        break;
    case kGlPatQuadEdges:
        for (uint32_t u = first; u < end; ++u) {
            const uint32_t b = 4 * u;
            edge(b, b + 1), edge(b + 1, b + 2), edge(b + 2, b + 3), edge(b + 3, b);
        }
        break;
    case kGlPatPolygonEdges:
        for (uint32_t u = first; u < end; ++u) edge(u, u + 1 == count ? 0 : u + 1);
        break;
    case kGlPatNone: break;
    }
    return static_cast<uint32_t>(o - out);
}

// ---- vertex-buffer draws ----

uint32_t __glHwReadIndex(const void* indices, uint32_t size, uint32_t position) {
    switch (size) {
    case 1: return static_cast<const uint8_t*>(indices)[position];
    case 2: {
        uint16_t v;
        std::memcpy(&v, static_cast<const uint8_t*>(indices) + 2ull * position, 2);
        return v;
    }
    default: {
        uint32_t v;
        std::memcpy(&v, static_cast<const uint8_t*>(indices) + 4ull * position, 4);
        return v;
    }
    }
}

namespace {

// A 65536-byte buffer leaves 64000 bytes, or 32000 two-byte indices. The reserve exceeds the 1024
// bytes of spare words that EmitPackets adds to each reservation. A result of 0 ends the draw
// before any packet.
uint32_t RoomElements(const GlHwCmdPort& port, uint32_t element_bytes) {
    if (!element_bytes || port.buffer_bytes <= kGlHwChunkReserveBytes) return 0;
    return (port.buffer_bytes - kGlHwChunkReserveBytes) / element_bytes;
}

// Packs indices two to a word (the first in the low half) or one a word.
struct IndexWriter {
    uint32_t* p;
    uint32_t size;
    // Set while the word at p holds only its low index; p advances when the second one arrives.
    // The first store assigns the whole word, which clears the high half for the later OR.
    bool half = false;
    void Put(uint32_t v) {
        if (size == 4) {
            *p++ = v;
        } else if (!half) {
            *p = v & 0xFFFF;
            half = true;
        } else {
            *p++ |= v << 16;
            half = false;
        }
    }
    uint32_t* End() { return half ? p + 1 : p; }  // an odd count's high half is already 0
};

// The packet loop every vertex-buffer path shares: per packet, the units
// that fit `room` elements, `data_words(elements)` reserved (+ the spare
// words), the header, the elements through `put`, the commit.
template <class DataWords, class Put>
void EmitPackets(const GlHwCmdPort& port, const GlHwBufDraw& d, uint32_t room, bool stippled, DataWords data_words,
                 Put put) {
    // Each pass reserves for the worst case, writes the header, streams the elements block by
    // block through scratch and commits only the words used. Packets already committed stay when a
    // later one finds no space.
    const GlHwPattern p = d.pattern;
    const uint32_t units = __glHwPatternUnits(p, d.count);
    const bool edges = __glHwPatternIsEdges(p);
    uint32_t done = 0;
    // Large enough for a block of 64 quads with every edge flagged, 64 * 8, plus two opening
    // vertices.
    uint32_t scratch[kGlHwPatternBlockElements];
    while (done < units) {
        const uint32_t n = __glHwPatternPacketUnits(p, room, units - done);
        if (n == 0) return;  // not one primitive fits the buffer
        const uint32_t worst = static_cast<uint32_t>(__glHwPatternElements(p, n));
        uint32_t* begin = __glHwAcquirePacketSpace(port, data_words(worst) + kGlHwPacketSpareWords);
        if (!begin) return;  // no space: the draw ends here
        GlHwEdgePacket patch{};
        uint32_t* w;
        if (edges) {
            w = __glHwWriteEdgeDrawPacket(begin, d.stipple, &patch);
        } else if (stippled) {
            w = __glHwWriteStippledDrawPacket(begin, worst, data_words(worst), d.stipple, 1);
        } else {
            w = __glHwWriteDrawPacket(begin, worst, data_words(worst));
        }
        uint32_t written = 0;
        for (uint32_t u = done; u < done + n; u += kGlHwPatternBlockUnits) {
            const uint32_t block = done + n - u < kGlHwPatternBlockUnits ? done + n - u : kGlHwPatternBlockUnits;
            // Only the first block of a packet asks for the lead. Later blocks continue the same
            // strip, and repeating the vertices there would break it.
            const uint32_t k = __glHwPatternWrite(p, d.count, u, block, u == done, d.edges, scratch);
            w = put(w, scratch, k, u == done);
            written += k;
        }
        // Must come after the last block, when the number of flagged edges is known. Other
        // patterns write exactly the worst count, so their header is already right.
        if (edges) __glHwPatchEdgeDrawPacket(patch, written, data_words(written));
        // The chip reads data blocks in whole 16-byte groups.
        w = __glHwPadPacket(w);
        port.commit(port.self, static_cast<uint32_t>(w - begin));
        done += n;
    }
}

}  // namespace

// Generated indices run from 0 to count - 1, so 65535 vertices still fit 16 bits.
uint32_t __glHwBufIndexSize(const GlHwBufDraw& d) {
    if (d.indices) return d.index_size;
    return d.count > 0xFFFF ? 4 : 2;
}

bool __glHwEmitBuffered(const GlHwCmdPort& port, const GlHwBufDraw& d) {
    const uint32_t size = __glHwBufIndexSize(d);
    if (size != 2 && size != 4) return false;
    auto words = [size](uint32_t n) { return __glHwIndexDataWords(n, size); };
    IndexWriter out{nullptr, size};
    EmitPackets(port, d, RoomElements(port, size), false, words,
                [&](uint32_t* w, const uint32_t* e, uint32_t k, bool first) {
                    // The writer outlives the single put calls so that a half-filled word carries
                    // over between blocks, and is rebuilt at each packet's data start.
                    if (first) out = IndexWriter{w, size};  // a block may end in a half-filled word
                    for (uint32_t i = 0; i < k; ++i)
                        out.Put(d.indices ? __glHwReadIndex(d.indices, size, e[i]) : e[i]);
                    return out.End();
                });
    // True tells that this path took the draw, even if it ended early for lack of space.
    return true;
}

// Vertices must be whole words, as packet sizes are counted in words: 3 vertices of 20 bytes take
// 15. Element sizes must add up to vertex_bytes, because the header is sized from the one and the
// output advances by the other.
void __glHwEmitCopied(const GlHwCmdPort& port, const GlHwBufDraw& d, const GlHwCopySource& src) {
    const uint32_t bytes = src.vertex_bytes;
    if (!bytes || bytes % 4 || src.count > kGlHwCopyElements) return;
    auto words = [bytes](uint32_t n) { return static_cast<uint32_t>(uint64_t{bytes} * n / 4); };
    // Indexed draws use the stippled packet whatever the flag says.
    const bool stippled = d.stippled || d.indices;
    EmitPackets(port, d, RoomElements(port, bytes), stippled, words, [&](uint32_t* w, const uint32_t* e, uint32_t k, bool) {
        auto* out = reinterpret_cast<uint8_t*>(w);
        for (uint32_t i = 0; i < k; ++i) {
            const uint32_t v = d.indices ? __glHwReadIndex(d.indices, d.index_size, e[i]) : d.first + e[i];
            // A vertex number past the limit is not read from the streams; its zeros keep the
            // following vertices at their offsets.
            if (v >= src.vertex_limit) {
                std::memset(out, 0, bytes);
                out += bytes;
                continue;
            }
            for (uint32_t j = 0; j < src.count; ++j) {
                const GlHwCopyElement& el = src.element[j];
                std::memcpy(out, el.start + uint64_t{v} * el.stride, el.size);
                out += el.size;
            }
        }
        return reinterpret_cast<uint32_t*>(out);
    });
}

// Rows 4 to 7 fold onto 0 to 3, where bit 0 means indexed and rows 2 and 3 are line mode. A result
// of kGlPatNone has zero units, so the emitters write no packet.
GlHwPattern __glHwBufPattern(uint32_t row, uint32_t mode, uint32_t hw_type) {
    if (row >= 4) row -= 4;
    if (row >= 4 || mode > GL_POLYGON) return kGlPatNone;
    const bool indexed = row & 1, line = row >= 2;
    // Strip-like modes follow the primitive type in force, since the elements must match what the
    // chip will assemble.
    auto strip = [hw_type]() {
        switch (hw_type) {
        case kPrimPointList: return kGlPatPoints;
        case kPrimLineStrip: return kGlPatLineStrip;
        case kPrimTriangleStrip: return kGlPatTriStrip;
        case kPrimTriangleFan: return kGlPatTriFan;
        case kPrimTriangleList: return kGlPatTriangles;
        default: return kGlPatNone;
        }
    };
    switch (mode) {
    case GL_POINTS: return kGlPatPoints;
    case GL_LINES: return kGlPatLines;
    case GL_LINE_LOOP: return kGlPatNone;
    case GL_LINE_STRIP: return kGlPatLineStrip;
    case GL_TRIANGLES: return line ? kGlPatTriangleEdges : kGlPatTriangles;
    case GL_TRIANGLE_STRIP:
    case GL_TRIANGLE_FAN: return strip();
    case GL_QUADS:
        if (!line) return kGlPatQuads;
        return indexed ? kGlPatNone : kGlPatQuadEdges;
    case GL_QUAD_STRIP:
        if (indexed) return kGlPatNone;
        return line ? kGlPatQuadStripPairs : strip();
    case GL_POLYGON:
        if (!line) return strip();
        return indexed ? kGlPatNone : kGlPatPolygonEdges;
    default: return kGlPatNone;
    }
}

// ---- the chip's fetch of a buffered draw ----

uint32_t __glHwBufferedFetch(uint32_t index_size, uint32_t flags, uint32_t elements) {
    // The first matching test wins: flags 0x7 satisfy both masks and answer 2. The third test
    // needs both of its bits, so 0x2 alone passes it.
    if (index_size == 1) return 3;
    if (flags & 0x9) return 2;
    if ((flags & 0x6) == 0x6) return 1;
    if (elements > kGlHwRangeSizes) return 4;
    return 0;
}

bool __glHwVertexRangeRecord(uint32_t first, uint32_t end, uint32_t index_size, const uint32_t* sizes, uint32_t n,
                             GlHwVertexRange* out) {
    *out = GlHwVertexRange{};
    // The record is cleared before this check, so a refused call leaves words at 0.
    if (n > kGlHwRangeSizes || end <= first) return false;
    // The end is exclusive and the record's last vertex inclusive: vertices 10 to 20 with 3 sizes
    // store 10 and 19 and fill 9 words.
    const uint32_t head[6] = {1, 1, first, end - 1, index_size, n};
    std::memcpy(out->word, head, sizeof head);
    std::memcpy(out->word + 6, sizes, n * sizeof *sizes);
    out->words = 6 + n;
    return true;
}
