// Inline vertex emission.
#include "OpenGLCore/backend/gl_hw_inline.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "OpenGLCore/core/gl_enums.h"
#include "layer/draw/draw_request.h"

namespace {

// Copies vertices straight into draw packets in the command buffer, splitting a draw so that no
// packet exceeds this size or the room in the buffer. A pattern turns the GL mode into vertex
// positions, the emitter resolves them to source vertices and writes the bytes, and the packet is
// padded and committed. Wide lines are drawn as several shifted copies, and two-sided colour picks
// one colour per triangle. GL_LINE polygon mode sorts triangles into seven buckets by their
// visible edges and draws one bucket at a time. Pending state is flushed before packet space is
// acquired.
constexpr uint32_t kInlinePacketBytes = 0x7000;
// Copies of one segment a wide line takes at most.
constexpr int32_t kMostLineCopies = 256;

bool IsLineMode(uint32_t mode) { return mode == GL_LINES || mode == GL_LINE_LOOP || mode == GL_LINE_STRIP; }
// Relies on the GL modes from GL_TRIANGLES to GL_POLYGON being consecutive values.
bool IsFilledMode(uint32_t mode) { return mode >= GL_TRIANGLES && mode <= GL_POLYGON; }

// Copying the bytes avoids alignment and aliasing trouble when reading a float from a byte stream.
float ReadFloat(const uint8_t* at) {
    float f;
    std::memcpy(&f, at, 4);
    return f;
}

// Where each emitted vertex comes from, and the bytes written for it.
struct Emitter {
    // Both references belong to the caller, so an emitter must not outlive the draw and source it
    // was built from.
    const GlHwInlineDraw& d;
    const GlHwInlineSource& s;
    uint32_t bytes;
    const GlTwoSidedColorLayout* two;  // in force, or null

    uint32_t VertexAt(uint32_t position) const {
        // An index is used as read; s.first is added only when there are no indices.
        return d.indices ? __glHwReadIndex(d.indices, d.index_size, position) : s.first + position;
    }
    // The product is taken in 64 bits, so a large index times the stride cannot wrap. Vertices at
    // or past the limit give null.
    const uint8_t* Source(uint32_t v) const { return v < s.vertex_limit ? s.base + uint64_t{v} * s.stride : nullptr; }
    uint8_t* Whole(uint8_t* out, uint32_t v) const {
        const uint8_t* src = Source(v);
        if (src) {
            std::memcpy(out, src, bytes);
        } else {
            // A vertex outside the source becomes zeros rather than being skipped, because the
            // packet header has already announced the size.
            std::memset(out, 0, bytes);
        }
        return out + bytes;
    }
    // One vertex with the front (or back) colour set.
    uint8_t* Sided(uint8_t* out, uint32_t v, bool front) const {
        const uint8_t* src = Source(v);
        if (!src) {
            std::memset(out, 0, bytes);
            return out + bytes;
        }
        // The source holds the front colour at [f, b), the back colour of equal size at [b, rest),
        // and then the remaining attributes. With f 12, b 16 and 24 source bytes, rest is 20 and
        // 20 bytes are written. The front side copies 0-15 and 20-23, the back side 0-11 and
        // 16-23, so either colour lands at offset 12.
        const uint32_t f = two->front, b = two->back, rest = 2 * b - f;
        if (front) {
            std::memcpy(out, src, b);
            if (two->source_size > rest) std::memcpy(out + b, src + rest, two->source_size - rest);
        } else {
            std::memcpy(out, src, f);
            std::memcpy(out + f, src + b, two->source_size - b);
        }
        return out + bytes;
    }
    bool FrontFacing(uint32_t v0, uint32_t v1, uint32_t v2) const {
        const uint8_t *a = Source(v0), *b = Source(v1), *c = Source(v2);
        // With a vertex missing no facing can be computed, so the triangle counts as front.
        if (!a || !b || !c) return true;
        const float x0 = ReadFloat(a), y0 = ReadFloat(a + 4), x1 = ReadFloat(b), y1 = ReadFloat(b + 4);
        const float x2 = ReadFloat(c), y2 = ReadFloat(c + 4);
        // Twice the signed area of the triangle. For (0,0), (1,0), (0,1) it is 1, which is front
        // facing under GL_CW and back facing otherwise. A zero area is front facing unless GL_CW
        // is set.
        const float area = (x2 - x1) * (y0 - y1) - (x0 - x1) * (y2 - y1);
        return d.front_face == GL_CW ? area > 0 : area <= 0;
    }
    // The elements of a block: triangles one colour set each, or whole
    // vertices (runs of neighbours in one copy when the stream is packed).
    uint8_t* Write(uint8_t* out, const uint32_t* e, uint32_t k) const {
        if (two) {
            // Facing is decided once per triangle and applied to its three vertices, so the
            // elements must be a plain triangle list.
            for (uint32_t i = 0; i + 2 < k; i += 3) {
                const uint32_t v[3] = {VertexAt(e[i]), VertexAt(e[i + 1]), VertexAt(e[i + 2])};
                const bool front = FrontFacing(v[0], v[1], v[2]);
                for (uint32_t j = 0; j < 3; ++j) out = Sided(out, v[j], front);
            }
            return out;
        }
        for (uint32_t i = 0; i < k;) {
            const uint32_t v = VertexAt(e[i]);
            uint32_t run = 1;
            // Neighbouring elements are adjacent in memory only if the stride has no gaps and no
            // indices reorder them. Elements 4, 5, 6, 9 become one copy of three vertices and one
            // single.
            if (s.stride == bytes && !d.indices) {
                while (i + run < k && e[i + run] == e[i] + run && v + run < s.vertex_limit) ++run;
            }
            if (run > 1 && v + run <= s.vertex_limit) {
                std::memcpy(out, s.base + uint64_t{v} * s.stride, uint64_t{run} * bytes);
                out += uint64_t{run} * bytes;
            } else {
                out = Whole(out, v);
                run = 1;
            }
            i += run;
        }
        return out;
    }
};

// Returns the place after the header, where the vertex data starts.
uint32_t* Header(uint32_t* p, bool stippled, uint32_t count, uint32_t words, uint16_t stipple) {
    return stippled ? __glHwWriteStippledDrawPacket(p, count, words, stipple, 1) : __glHwWriteDrawPacket(p, count, words);
}

// Wide lines: each segment `copies` times, moved across its major direction
// one pixel a copy. The copies are moved, never the source vertices.
void EmitWideLines(const GlHwCmdPort& port, const Emitter& em, int32_t copies) {
    const GlHwInlineDraw& d = em.d;
    const GlHwPattern p = d.mode == GL_LINES ? kGlPatLines : d.mode == GL_LINE_STRIP ? kGlPatLineStrip : kGlPatLineLoop;
    const uint32_t segments = __glHwPatternUnits(p, d.count);
    // Kept in 64 bits, since segments times up to 256 copies can exceed 32.
    const uint64_t pairs = uint64_t{segments} * static_cast<uint32_t>(copies);
    // Counts line pairs, two vertices each. A limit of 0x7000 bytes with 16-byte vertices gives
    // 896 pairs; for 3 copies the next step lowers that to 894.
    uint32_t most = __glHwInlinePacketLimit(port) / (2 * em.bytes);
    if (most == 0) return;
    if (most >= static_cast<uint32_t>(copies)) most -= most % static_cast<uint32_t>(copies);  // whole segments
    // Strips and loops are written out as separate segments, so the primitive type must change to
    // a line list before the first packet.
    if (d.mode != GL_LINES && port.set_primitive) port.set_primitive(port.self, kPrimLineList);
    // Byte offsets of x and y, the first two floats of a vertex.
    const uint32_t dx = 0, dy = 4;
    for (uint64_t q = 0; q < pairs;) {
        const uint32_t n = pairs - q < most ? static_cast<uint32_t>(pairs - q) : most;
        const uint32_t words = 2 * n * em.bytes / 4;
        uint32_t* begin = __glHwAcquirePacketSpace(port, words + kGlHwPacketSpareWords);
        if (!begin) return;
        auto* out = reinterpret_cast<uint8_t*>(Header(begin, true, 2 * n, words, d.stipple));
        for (uint32_t i = 0; i < n; ++i, ++q) {
            // q runs on across packets and encodes both numbers: with 3 copies, q = 7 is segment
            // 2, copy 1.
            const uint32_t segment = static_cast<uint32_t>(q / static_cast<uint32_t>(copies));
            const int32_t copy = static_cast<int32_t>(q % static_cast<uint32_t>(copies));
            uint32_t pos[2];
            __glHwPatternWrite(p, d.count, segment, 1, true, d.edges, pos);
            const uint32_t v0 = em.VertexAt(pos[0]), v1 = em.VertexAt(pos[1]);
            const uint8_t *a = em.Source(v0), *b = em.Source(v1);
            uint8_t* first = out;
            out = em.Whole(out, v0);
            out = em.Whole(out, v1);
            // Both ends have been written by now, so the packet keeps its size; only the move is
            // skipped when an end has no source.
            if (!a || !b) continue;
            // A mostly vertical line is widened in x, any other in y.
            const bool steep = std::fabs(ReadFloat(a + 4) - ReadFloat(b + 4)) > std::fabs(ReadFloat(a) - ReadFloat(b));
            const uint32_t axis = steep ? dx : dy;
            // Centres the copies on the line: 3 copies shift by -1, 0 and 1, and 4 copies by -2,
            // -1, 0 and 1.
            const float shift = static_cast<float>(-(copies >> 1) + copy);
            for (uint8_t* v : {first, first + em.bytes}) {
                const float moved = ReadFloat(v + axis) + shift;
                std::memcpy(v + axis, &moved, 4);
            }
        }
        uint32_t* end = __glHwPadPacket(reinterpret_cast<uint32_t*>(out));
        // The committed length is in words and includes the header and the padding.
        port.commit(port.self, static_cast<uint32_t>(end - begin));
    }
}

// Packet sizes are counted in 32-bit words, hence the multiple of 4. A zero size must be refused
// because it is later a divisor.
bool Usable(const GlHwInlineSource& s) { return s.base && s.vertex_bytes && s.vertex_bytes % 4 == 0; }

}  // namespace

bool __glHwTwoSidedInForce(const GlTwoSidedColorLayout* l) {
    if (!l || !l->enabled[0] || !l->enabled[1]) return false;
    // 2 * back - front is where the back colour ends. Keeping it inside the vertex keeps the
    // subtractions in Sided from going below zero.
    return l->front <= l->back && uint64_t{2} * l->back - l->front <= l->source_size;
}

uint32_t __glHwInlinePacketLimit(const GlHwCmdPort& port) {
    // A result of 0 means not even one packet fits; callers then emit nothing.
    if (port.buffer_bytes <= kGlHwChunkReserveBytes) return 0;
    const uint32_t room = port.buffer_bytes - kGlHwChunkReserveBytes;
    return room < kInlinePacketBytes ? room : kInlinePacketBytes;
}

GlHwPattern __glHwInlinePattern(uint32_t mode, bool two_sided) {
    switch (mode) {
    case GL_POINTS: return kGlPatPoints;
    case GL_LINES: return kGlPatLines;
    case GL_LINE_LOOP: return kGlPatLineLoop;
    case GL_LINE_STRIP: return kGlPatLineStrip;
    case GL_TRIANGLES: return kGlPatTriangles;
    // With two-sided colour a vertex shared by two triangles may need a different colour in each,
    // so strips and fans are broken into separate triangles.
    case GL_TRIANGLE_STRIP: return two_sided ? kGlPatStripTris : kGlPatTriStrip;
    case GL_TRIANGLE_FAN: return two_sided ? kGlPatFanTris : kGlPatTriFan;
    case GL_QUADS: return kGlPatQuads;
    case GL_QUAD_STRIP: return kGlPatQuadStripTris;
    case GL_POLYGON: return kGlPatPolygonTris;
    default: return kGlPatNone;
    }
}

void __glHwInlineEmit(const GlHwCmdPort& port, const GlHwInlineDraw& d, const GlHwInlineSource& s) {
    // Runs even if the source turns out to be unusable.
    port.flush_state(port.self);
    if (!Usable(s)) return;
    const GlTwoSidedColorLayout* l = d.two_sided;
    // The emitted vertex must be exactly one colour shorter than the source vertex, 20 bytes for
    // 24 in the layout above; otherwise vertices are copied whole.
    const bool two = IsFilledMode(d.mode) && __glHwTwoSidedInForce(l) &&
                     l->source_size - (l->back - l->front) == s.vertex_bytes;
    const Emitter em{d, s, s.vertex_bytes, two ? l : nullptr};
    // The comparison comes before the conversion, so a huge width is never cast. The fraction is
    // dropped: 2.7 draws 2 copies and 1.9 an ordinary line.
    const int32_t width = d.line_width >= kMostLineCopies ? kMostLineCopies : static_cast<int32_t>(d.line_width);
    // Moving a line needs x and y, hence at least 8 bytes.
    if (IsLineMode(d.mode) && width >= 2 && s.vertex_bytes >= 8) {
        EmitWideLines(port, em, width);
        return;
    }
    const GlHwPattern p = __glHwInlinePattern(d.mode, two);
    const bool stippled = IsLineMode(d.mode) && (!d.indices || d.mode == GL_LINES);
    const uint32_t room = __glHwInlinePacketLimit(port) / s.vertex_bytes;
    const uint32_t units = __glHwPatternUnits(p, d.count);
    uint32_t scratch[kGlHwPatternBlockElements];
    for (uint32_t done = 0; done < units;) {
        const uint32_t n = __glHwPatternPacketUnits(p, room, units - done);
        // Without this stop, a packet too small for one unit would leave done unchanged and the
        // loop would not end.
        if (n == 0) return;
        const uint32_t elements = static_cast<uint32_t>(__glHwPatternElements(p, n));
        const uint32_t words = static_cast<uint32_t>(uint64_t{elements} * s.vertex_bytes / 4);
        uint32_t* begin = __glHwAcquirePacketSpace(port, words + kGlHwPacketSpareWords);
        if (!begin) return;
        auto* out = reinterpret_cast<uint8_t*>(Header(begin, stippled, elements, words, d.stipple));
        // A packet is filled in blocks because scratch holds only one block of positions. The flag
        // u == done marks the block that opens the packet.
        for (uint32_t u = done; u < done + n; u += kGlHwPatternBlockUnits) {
            const uint32_t block = done + n - u < kGlHwPatternBlockUnits ? done + n - u : kGlHwPatternBlockUnits;
            const uint32_t k = __glHwPatternWrite(p, d.count, u, block, u == done, d.edges, scratch);
            out = em.Write(out, scratch, k);
        }
        uint32_t* end = __glHwPadPacket(reinterpret_cast<uint32_t*>(out));
        port.commit(port.self, static_cast<uint32_t>(end - begin));
        done += n;
    }
}

// ---- GL_LINE polygon mode ----

bool __glHwAllocEdgeBuckets(GlEdgeBuckets* b) {
    // The block is allocated once and reused by later draws.
    if (b->block) return true;
    if (!b->alloc) return false;
    b->block = b->alloc(b->owner, kGlEdgeBucketBlockBytes);
    if (!b->block) return false;
    for (uint32_t k = 1; k <= 7; ++k) {
        // One block is cut into seven equal lists; mask 3 starts two lists in. Mask 0 has no list,
        // as it means no visible edge.
        b->list[k] = static_cast<uint32_t*>(b->block) + (k - 1) * kGlEdgeBucketEntries;
        b->count[k] = 0;
    }
    return true;
}

void __glHwFlushEdgeBucket(const GlHwCmdPort& port, const GlHwInlineSource& s, GlEdgeBuckets* b, uint32_t mask) {
    if (mask < 1 || mask > 7 || !b->block) return;
    const uint32_t n = b->count[mask];
    // Cleared before the checks below, so the bucket ends up empty even when nothing can be drawn.
    b->count[mask] = 0;
    if (!n || !Usable(s)) return;
    // The mask is set before the flush, so that it is part of the state this packet is drawn with.
    if (port.set_edge_mask) port.set_edge_mask(port.self, mask);
    port.flush_state(port.self);
    const uint32_t words = static_cast<uint32_t>(uint64_t{n} * s.vertex_bytes / 4);
    uint32_t* begin = __glHwAcquirePacketSpace(port, words + kGlHwPacketSpareWords);
    if (!begin) return;
    auto* out = reinterpret_cast<uint8_t*>(__glHwWriteDrawPacket(begin, n, words));
    // The list holds vertex numbers already resolved by add, so the emitter needs the source but
    // no draw parameters.
    GlHwInlineDraw none{};
    const Emitter em{none, s, s.vertex_bytes, nullptr};
    for (uint32_t i = 0; i < n; ++i) out = em.Whole(out, b->list[mask][i]);
    uint32_t* end = __glHwPadPacket(reinterpret_cast<uint32_t*>(out));
    port.commit(port.self, static_cast<uint32_t>(end - begin));
}

void __glHwInlineEmitEdges(const GlHwCmdPort& port, const GlHwInlineDraw& d, const GlHwInlineSource& s,
                           GlEdgeBuckets* b) {
    if (!Usable(s)) return;
    const bool flags = d.edges.flags != nullptr;
    // Without an edge flag array, one flag covers all vertices. If it is set, triangles show all
    // their edges and need no sorting. Quad strips ignore the flag and always continue to the
    // buckets.
    if (!flags && d.mode != GL_QUAD_STRIP) {
        if (!d.edges.flag) return;  // no edge is visible
        if (d.mode == GL_TRIANGLES) {
            __glHwInlineEmit(port, d, s);
            return;
        }
    }
    const uint32_t limit = __glHwInlinePacketLimit(port);
    const bool quads = d.mode == GL_QUADS || d.mode == GL_QUAD_STRIP;
    const uint32_t unit = (quads ? 6 : 3) * s.vertex_bytes;
    // The number of indices that fill one packet in whole triangles or quads. With a limit of
    // 28672 and 16-byte vertices, triangles give 3 * 597 = 1791.
    uint32_t threshold = (quads ? 6 : 3) * (limit / unit);
    // Counts grow by three, so the first one to reach kGlEdgeBucketEntries - 2 still fits the
    // list.
    if (threshold > kGlEdgeBucketEntries) threshold = kGlEdgeBucketEntries - 2;
    if (threshold < 3 || !__glHwAllocEdgeBuckets(b)) return;
    const Emitter em{d, s, s.vertex_bytes, nullptr};
    auto add = [&](uint32_t p0, uint32_t p1, uint32_t p2, uint32_t mask) {
        // Mask bit 4 is the edge p0-p1, 2 is p1-p2 and 1 is p2-p0. A triangle with no visible edge
        // is dropped.
        if (!mask) return;
        if (b->count[mask] + 3 > kGlEdgeBucketEntries) __glHwFlushEdgeBucket(port, s, b, mask);  // never past the list
        uint32_t* list = b->list[mask] + b->count[mask];
        list[0] = em.VertexAt(p0), list[1] = em.VertexAt(p1), list[2] = em.VertexAt(p2);
        b->count[mask] += 3;
        if (b->count[mask] >= threshold) __glHwFlushEdgeBucket(port, s, b, mask);
    };
    auto e = [&](uint32_t position) { return d.edges.At(position); };
    const uint32_t n = d.count;
    switch (d.mode) {
    case GL_TRIANGLES:
        for (uint32_t v = 0; v + 2 < n; v += 3) add(v, v + 1, v + 2, (e(v) ? 4 : 0) | (e(v + 1) ? 2 : 0) | (e(v + 2) ? 1 : 0));
        break;
    case GL_QUADS:
        for (uint32_t v = 0; v + 3 < n; v += 4) {
            // The quad is split along v+1 to v+3, and neither half ever sets the bit of that
            // diagonal. Masks 5 and 6 together show the four outer edges.
            add(v, v + 1, v + 3, flags ? (e(v) ? 4 : 0) | (e(v + 3) ? 1 : 0) : 5);
            add(v + 1, v + 2, v + 3, flags ? (e(v + 1) ? 4 : 0) | (e(v + 2) ? 2 : 0) : 6);
        }
        break;
    case GL_QUAD_STRIP:
        for (uint32_t v = 0; v + 3 < n; v += 2) {
            // Here the hidden diagonal runs from v+1 to v+2.
            add(v, v + 1, v + 2, 5);
            add(v + 1, v + 3, v + 2, 6);
        }
        break;
    case GL_POLYGON:
        if (n < 3) break;
        if (n == 3) {  // one triangle: its three edges
            add(1, 2, 0, flags ? (e(1) ? 4 : 0) | (e(2) ? 2 : 0) | (e(0) ? 1 : 0) : 7);
            break;
        }
        // The polygon is a fan around vertex 0 in which only outer edges show. For 5 vertices,
        // (1,2,0) shows 1-2 and 0-1, (2,3,0) shows 2-3, and (3,4,0) shows 3-4 and 4-0.
        add(1, 2, 0, flags ? (e(1) ? 4 : 0) | (e(0) ? 1 : 0) : 5);
        for (uint32_t i = 2; i + 3 <= n; ++i) add(i, i + 1, 0, !flags || e(i) ? 4 : 0);
        add(n - 2, n - 1, 0, flags ? (e(n - 2) ? 4 : 0) | (e(n - 1) ? 2 : 0) : 6);
        break;
    default: break;
    }
    // Draws what stayed below the threshold, so no bucket carries vertices over into the next
    // draw.
    for (uint32_t k = 1; k <= 7; ++k) __glHwFlushEdgeBucket(port, s, b, k);
}
