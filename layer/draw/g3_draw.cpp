// The generation-3 row of the draw operations: the twelve per-primitive
// entries (checks, the state they force and put back, the choice of
// emitter) and the emitters, which write the vertices into draw packets,
// converting them where the format asks, culling triangles on the CPU,
// expanding sprites into quads and drawing wireframe fans with edge flags.
#include "layer/draw/g3_draw.h"

#include <cmath>
#include <cstring>

#include "layer/core/options.h"
#include "layer/draw/draw_internal.h"
#include "layer/draw/draw_writers.h"
#include "layer/draw/g4_draw_packets.h"
#include "layer/hw3d/g3_state.h"
#include "layer/hw3d/g4_state.h"
#include "nivra/g3_engine_words.h"

namespace {

constexpr ULONG kIdCull = 13;
constexpr ULONG kIdPrimitiveType = 162;
constexpr ULONG kG3FvfRhw = 0x004;
constexpr ULONG kG3FvfPointSize = 0x020;
constexpr ULONG kG3FvfDiffuse = 0x040;
constexpr ULONG kG3FvfSpecular = 0x080;

// Primitive-word values.
constexpr ULONG kPrimWordPoints = 0xEE000000;
constexpr ULONG kPrimWordLines = 0xEE010000;
constexpr ULONG kPrimWordLineStrip = 0xEE010060;
constexpr ULONG kPrimWordTriangles = 0xEE020000;
constexpr ULONG kPrimWordStripD3d = 0xEE020063;
constexpr ULONG kPrimWordStripGl = 0xEE020078;
constexpr ULONG kPrimWordFan = 0xEE02005C;
constexpr ULONG kPrimClassWire = 0x40000;

ULONG FloatBits(float f) {
    ULONG u;
    std::memcpy(&u, &f, 4);
    return u;
}
float BitsFloat(ULONG u) {
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

ULONG Patch(LayerContext* ctx) { return ctx->options ? ctx->options->NivraDW_GamePatchFlags_0L : 0; }
bool ClientGl(LayerContext* ctx) { return ctx->kind == kClientKindOpenGL; }

// Where the elements of one draw come from: element e is vertex e from the
// vertex address, or the vertex that index e names from the vertex base.
struct Src {
    const uint8_t* vertices = nullptr;
    const uint8_t* indices = nullptr;
    ULONG index_size = 0;   // 0: not indexed
    ULONG stride_bytes = 0; // effective source stride
    const ULONG* At(ULONG e) const {
        uint64_t n = e;
        if (index_size == 1) n = indices[e];
        else if (index_size == 2) n = static_cast<USHORT>(indices[2ull * e] | indices[2ull * e + 1] << 8);
        else if (index_size == 4) std::memcpy(&n, indices + 4ull * e, 4), n &= 0xFFFFFFFFu;
        return reinterpret_cast<const ULONG*>(vertices + n * stride_bytes);
    }
};

// Words one vertex may take in a packet, never below the emitters' budget.
ULONG VertexWords(const Gen3VertexFormat* f) {
    ULONG w = f->stride + f->extra_words + (f->sprite_coords ? 2 : 0);
    const ULONG converted = 6 + 4 * f->stage_count;
    if (converted > w) w = converted;
    return w > kG3WordsPerVertex ? w : kG3WordsPerVertex;
}

// One packet: a counted block of the table port (nivra/g3_engine_words.h)
// with the draw target, opened with the two register words, closed with the
// primitive word (twice when needed for 8-byte alignment) and filler to 16
// bytes; taken back when empty.
struct Packet {
    LayerContext* ctx;
    ULONG* begin = nullptr;
    ULONG* p = nullptr;
    ULONG* count = nullptr;
    ULONG* data = nullptr;
    ULONG* words = nullptr;  // the first word after the header
    ULONG prim = 0;
    // The header, its leading filler and the filler after the packet.
    static constexpr ULONG kBlockWords = nivra::kG3PortHeaderWords + 3 + 3;
    bool Open(ULONG vertices, const Gen3VertexFormat* f, const ULONG* image) {
        begin = G4ReserveBatch(ctx, vertices * VertexWords(f) + 8 + kBlockWords);
        if (!begin) return false;
        prim = image[0];
        p = begin;
        while (reinterpret_cast<uintptr_t>(p) & 15) *p++ = kG4Filler;
        *p++ = nivra::kG3PortHeader;
        count = p++;
        *p++ = nivra::kG3TargetDraw;
        *p++ = kG4Filler;
        ULONG* const first = p;
        *p++ = image[1];
        *p++ = image[0];
        data = p;
        words = first;
        return true;
    }
    void Close() {
        if (p == data) {
            p = begin;  // nothing of it reaches the stream
        } else {
            *p++ = prim | kG3PrimClose;
            if (reinterpret_cast<uintptr_t>(p) & 7) *p++ = prim | kG3PrimClose;
            *count = static_cast<ULONG>(p - words);
            while (reinterpret_cast<uintptr_t>(p) & 15) *p++ = kG4Filler;
        }
        G4CommitBatch(ctx, begin, p);
    }
};

ULONG* WriteOne(LayerContext* ctx, ULONG* p, const ULONG* v, const Gen3VertexFormat* f) {
    if (f->cpu_path) return Gen3CopyVertices(ctx, v, p, 1, f);
    std::memcpy(p, v, f->stride * 4);
    p += f->stride;
    // Words the format adds after a vertex of a straight copy carry no source data.
    const ULONG extra = (f->sprite_coords ? 2 : 0) + f->extra_words;
    std::memset(p, 0, extra * 4);
    return p + extra;
}

struct Emit {
    LayerContext* ctx;
    Hw3DContext* hw;
    Gen3VertexFormat* f;
    ULONG* image;
    Src src;
    bool failed = false;  // a packet found no command space
};

// Opens a packet for `vertices`; one that finds no command space fails the draw.
bool Open(Emit& e, Packet& pk, ULONG vertices, const Gen3VertexFormat* f) {
    if (pk.Open(vertices, f, e.image)) return true;
    e.failed = true;
    return false;
}

// The layout bits of the vertex-format word (nivra/g3_engine_words.h):
// what a vertex of the packet holds after its position, as WriteOne
// writes it.
ULONG LayoutBits(const Gen3VertexFormat* f) {
    const bool diffuse = (f->format_code & kG3FvfDiffuse) != 0;
    ULONG extra = 0, sets = 0;
    bool specular = false;
    if (f->cpu_path) {
        specular = (f->copy_flags & kG3CopyZeroSpecular) || (f->format_code & kG3FvfSpecular);
        sets = f->stage_count;
        extra = (diffuse ? 1 : 0) + (specular ? 1 : 0) + 2 * sets;
    } else {
        specular = (f->format_code & kG3FvfSpecular) != 0;
        sets = f->tex_sets;
        const ULONG words = f->stride + f->extra_words + (f->sprite_coords ? 2 : 0);
        extra = words > nivra::kG3PositionWords ? words - nivra::kG3PositionWords : 0;
    }
    if (extra > nivra::kG3FormatExtraBits) extra = nivra::kG3FormatExtraBits;
    if (sets > nivra::kG3FormatTexBits) sets = nivra::kG3FormatTexBits;
    return (diffuse ? nivra::kG3FormatDiffuse : 0) | (specular ? nivra::kG3FormatSpecular : 0) |
           sets << nivra::kG3FormatTexShift | extra << nivra::kG3FormatExtraShift;
}

// Sets up the two register words for a primitive.
void SetupWords(Emit& e, ULONG value, ULONG provoking_d3d, ULONG provoking_gl, bool lines) {
    ULONG* img = e.image;
    img[0] = (img[0] & ~0x000F01FFu) | value;
    img[1] &= ~0x3Fu;
    img[1] = (img[1] & ~nivra::kG3FormatLayoutMask) | LayoutBits(e.f);
    if (lines) {
        img[1] |= 0x10000;
        img[1] = (img[1] & ~0x8000u) | (e.hw->render_state[kRsEdgeAntialias] ? 0x8000u : 0u);
    }
    const ULONG provoking = ClientGl(e.ctx) ? provoking_gl : provoking_d3d;
    if (provoking && e.hw->render_state[kRsShadeMode] == 1 && (img[1] & 0x400))
        img[0] = (img[0] & ~0x1C00u) | (provoking << 10);
    if (e.hw->render_state[kRsFillMode] == 2 && (img[0] & 0xF0000) == 0x20000)
        img[0] = (img[0] & ~0xF0000u) | kPrimClassWire;
}

// Writes elements [first, first + n) in runs of at most `per_packet`, each
// later packet starting `overlap` elements back (and with the centre first
// for fans).
void EmitRuns(Emit& e, ULONG count, ULONG per_packet, ULONG overlap, bool fan) {
    ULONG h = fan ? 1 : 0;
    while (h < count) {
        ULONG n = count - h;
        if (n > per_packet) n = per_packet;
        Packet pk{e.ctx};
        if (!Open(e, pk, n + (fan ? 1 : 0), e.f)) return;
        if (fan) pk.p = WriteOne(e.ctx, pk.p, e.src.At(0), e.f);
        for (ULONG i = 0; i < n; ++i) pk.p = WriteOne(e.ctx, pk.p, e.src.At(h + i), e.f);
        pk.Close();
        if (h + n >= count) return;
        h += n - overlap;
    }
}

// Front-facing by the sign of the triangle's area (x, y the first two words).
bool Facing(const ULONG* a, const ULONG* b, const ULONG* c) {
    const float xa = BitsFloat(a[0]), ya = BitsFloat(a[1]);
    const float xb = BitsFloat(b[0]), yb = BitsFloat(b[1]);
    const float xc = BitsFloat(c[0]), yc = BitsFloat(c[1]);
    return (yc - ya) * (xb - xa) > (yb - ya) * (xc - xa);
}

// The three elements of triangle i of a list, strip or fan (strips in the
// order that keeps every triangle's winding).
void TriangleOf(ULONG type, ULONG i, ULONG* t) {
    if (type == kPrimTriangleList) t[0] = 3 * i, t[1] = 3 * i + 1, t[2] = 3 * i + 2;
    else if (type == kPrimTriangleStrip) t[0] = i, t[1] = i % 2 ? i + 2 : i + 1, t[2] = i % 2 ? i + 1 : i + 2;
    else t[0] = 0, t[1] = i + 1, t[2] = i + 2;
}

// True when triangle t is culled: its facing equals the cull side.
bool Culled(Emit& e, const ULONG* t) {
    const ULONG cull = e.hw->render_state[kRsCullMode];
    if (cull != 2 && cull != 3) return false;
    return Facing(e.src.At(t[0]), e.src.At(t[1]), e.src.At(t[2])) == (cull == 2);
}

// Triangles of a list, strip or fan culled on the CPU, three vertices each,
// the kept ones filling packets of 5734.
void EmitCulledTriangles(Emit& e, ULONG type, ULONG triangles) {
    for (ULONG i = 0; i < triangles;) {
        Packet pk{e.ctx};
        if (!Open(e, pk, 3 * kG3TrianglesPerPacket, e.f)) return;
        for (ULONG kept = 0; i < triangles && kept < kG3TrianglesPerPacket; ++i) {
            ULONG t[3];
            TriangleOf(type, i, t);
            if (Culled(e, t)) continue;
            for (ULONG j = 0; j < 3; ++j) pk.p = WriteOne(e.ctx, pk.p, e.src.At(t[j]), e.f);
            ++kept;
        }
        pk.Close();
    }
}

// A strip culled on the CPU: runs of kept triangles stay in one packet; a
// run that starts on an odd triangle opens with its first vertex twice (a
// triangle of no area), so that every triangle keeps its winding.
void EmitCulledStrip(Emit& e, ULONG triangles) {
    ULONG i = 0;
    while (i < triangles) {
        ULONG t[3];
        TriangleOf(kPrimTriangleStrip, i, t);
        if (Culled(e, t)) {
            ++i;
            continue;
        }
        ULONG end = i;
        while (end < triangles && end - i < kG3TrianglesPerPacket - 1) {
            TriangleOf(kPrimTriangleStrip, end, t);
            if (Culled(e, t)) break;
            ++end;
        }
        const bool odd = i % 2 != 0;
        Packet pk{e.ctx};
        if (!Open(e, pk, end - i + 3, e.f)) return;
        if (odd) pk.p = WriteOne(e.ctx, pk.p, e.src.At(i), e.f);
        for (ULONG v = i; v < end + 2; ++v) pk.p = WriteOne(e.ctx, pk.p, e.src.At(v), e.f);
        pk.Close();
        i = end;
    }
}

// Bit b of an edge-flag word; past its 32 bits an edge is drawn.
ULONG EdgeBit(ULONG flags, ULONG b) { return b < 32 ? (flags >> b) & 1 : 1; }

// A wireframe fan with edge flags: a packet per triangle; bit 14 of its
// primitive word draws the fan's outer edge (v[i + 1] to v[i + 2]), bit 15
// the edges from the centre that bound the polygon (the first triangle's
// edge 0-1, the last one's closing edge).
void Gen3EmitEdgeFlagFan(Emit& e, ULONG triangles, ULONG flags) {
    SetupWords(e, kPrimWordFan, 2, 2, false);
    e.image[0] = (e.image[0] & ~0xF0000u) | kPrimClassWire;
    for (ULONG i = 0; i < triangles; ++i) {
        ULONG bound = 0;
        if (i == 0) bound |= EdgeBit(flags, 0);
        if (i + 1 == triangles) bound |= EdgeBit(flags, i + 2);
        e.image[0] = (e.image[0] & ~0xC000u) | EdgeBit(flags, i + 1) << 14 | bound << 15;
        Packet pk{e.ctx};
        if (!Open(e, pk, 3, e.f)) return;
        const ULONG t[3] = {0, i + 1, i + 2};
        for (ULONG j = 0; j < 3; ++j) pk.p = WriteOne(e.ctx, pk.p, e.src.At(t[j]), e.f);
        pk.Close();
    }
}

// Point sprites: each point becomes a quad (two triangles) of its size.
ULONG g_corner[4][64];  // process-wide corner scratch; the host serialises draws
void Gen3EmitPointSprites(Emit& e, ULONG first, ULONG points, ULONG flat_colour, ULONG draw_type) {
    Gen3VertexFormat* f = e.f;
    if (f->stride == 0 || f->stride > 64 || !(f->format_code & kG3FvfRhw)) return;
    SetupWords(e, kPrimWordTriangles, 1, 1, false);
    const float min_size = BitsFloat(e.hw->render_state[kRsPointSizeMin]);
    float max_size = BitsFloat(e.hw->render_state[kRsPointSizeMax]);
    if (!(max_size <= 64.0f)) max_size = 64.0f;
    const ULONG per_packet = kG3TrianglesPerPacket / 2;
    for (ULONG done = 0; done < points;) {
        const ULONG n = points - done < per_packet ? points - done : per_packet;
        Packet pk{e.ctx};
        if (!Open(e, pk, 6 * n, f)) return;
        for (ULONG k = 0; k < n; ++k, ++done) {
            const ULONG* v = e.src.At(first + done);
            float size = (f->format_code & kG3FvfPointSize) ? BitsFloat(v[f->psize_offset])
                                                           : BitsFloat(e.hw->render_state[kRsPointSize]);
            if (!(size >= min_size)) size = min_size;
            if (!(size <= max_size)) size = max_size;
            const float h = size / 2;
            static const float kDx[4] = {-1, 1, 1, -1}, kDy[4] = {-1, -1, 1, 1};
            static const float kU[4] = {0, 1, 1, 0}, kV[4] = {0, 0, 1, 1};
            for (ULONG c = 0; c < 4; ++c) {
                std::memcpy(g_corner[c], v, f->stride * 4);
                g_corner[c][0] = FloatBits(BitsFloat(v[0]) + kDx[c] * h);
                g_corner[c][1] = FloatBits(BitsFloat(v[1]) + kDy[c] * h);
                if (e.hw->render_state[kRsPointSpriteEnable] && f->tex_sets) {
                    for (ULONG s = 0; s < f->tex_sets && s < 4; ++s) {
                        if (f->set_offset[s] + 1 >= f->stride) continue;
                        g_corner[c][f->set_offset[s]] = FloatBits(kU[c]);
                        g_corner[c][f->set_offset[s] + 1] = FloatBits(kV[c]);
                    }
                } else if ((f->copy_flags & kG3CopyZeroSpriteSet0) && f->tex_sets && f->set_offset[0] + 1 < f->stride) {
                    g_corner[c][f->set_offset[0]] = g_corner[c][f->set_offset[0] + 1] = 0;
                }
            }
            if (draw_type != kPrimPointList && e.hw->render_state[kRsShadeMode] == 1 && (f->format_code & kG3FvfDiffuse))
                g_corner[0][f->diffuse_offset] = flat_colour;
            static const ULONG kOrder[6] = {0, 1, 2, 0, 2, 3};
            for (ULONG c : kOrder) pk.p = WriteOne(e.ctx, pk.p, g_corner[c], f);
        }
        pk.Close();
    }
}

// Triangles drawn as their vertices, in point fill mode.
void EmitTrianglesAsPoints(Emit& e, ULONG type, ULONG triangles, bool sprites) {
    const ULONG cull = e.hw->render_state[kRsCullMode];
    const bool culling = cull == 2 || cull == 3;
    if (sprites) {
        for (ULONG i = 0; i < triangles; ++i) {
            ULONG t[3];
            TriangleOf(type, i, t);
            if (Culled(e, t)) continue;
            const ULONG flat = (e.f->format_code & kG3FvfDiffuse) ? e.src.At(t[0])[e.f->diffuse_offset] : 0;
            for (ULONG j = 0; j < 3; ++j) Gen3EmitPointSprites(e, t[j], 1, flat, type);
        }
        return;
    }
    e.image[0] = (e.image[0] & ~0x000F01FFu) | kPrimWordPoints;
    e.image[1] &= ~0x3Fu;
    if (!culling) {
        if (type == kPrimTriangleList) {
            EmitRuns(e, 3 * triangles, 3 * kG3TrianglesPerPacket, 0, false);
            return;
        }
        // Strips and fans: a batch's points run two vertices past its
        // triangles, so the vertices at each seam are written twice.
        for (ULONG done = 0; done < triangles;) {
            const ULONG n = triangles - done < kG3TrianglesPerPacket ? triangles - done : kG3TrianglesPerPacket;
            Packet pk{e.ctx};
            if (!Open(e, pk, n + 2, e.f)) return;
            for (ULONG v = 0; v < n + 2; ++v) pk.p = WriteOne(e.ctx, pk.p, e.src.At(done + v), e.f);
            pk.Close();
            done += n;
        }
        return;
    }
    EmitCulledTriangles(e, type, triangles);
}

// The emitter of a primitive type and fill mode.
void EmitDraw(Emit& e, ULONG type, ULONG primitives, bool sprites, ULONG edge_flags) {
    const ULONG fill = e.hw->render_state[kRsFillMode];
    if (fill < 1 || fill > 3) return;
    const ULONG count = VertexCountForPrimitives(type, primitives);
    const bool cull = e.hw->render_state[kRsCullMode] != 1;
    switch (type) {
    case kPrimPointList:
        if (sprites) {
            Gen3EmitPointSprites(e, 0, primitives, 0, type);
        } else {
            SetupWords(e, kPrimWordPoints, 0, 0, false);
            EmitRuns(e, count, kG3PointsPerPacket, 0, false);
        }
        return;
    case kPrimLineList:
        SetupWords(e, kPrimWordLines, 1, 1, true);
        EmitRuns(e, count, 2 * kG3LinesPerPacket, 0, false);
        return;
    case kPrimLineStrip:
        SetupWords(e, kPrimWordLineStrip, 1, 1, true);
        EmitRuns(e, count, kG3LinesPerPacket + 1, 1, false);
        return;
    default: break;
    }
    if (fill == 1) {
        EmitTrianglesAsPoints(e, type, primitives, sprites);
        return;
    }
    switch (type) {
    case kPrimTriangleList:
        SetupWords(e, kPrimWordTriangles, 1, 3, false);
        if (cull) EmitCulledTriangles(e, kPrimTriangleList, primitives);
        else EmitRuns(e, count, 3 * kG3TrianglesPerPacket, 0, false);
        return;
    case kPrimTriangleStrip:
        SetupWords(e, ClientGl(e.ctx) ? kPrimWordStripGl : kPrimWordStripD3d, 1, 3, false);
        if (cull) EmitCulledStrip(e, primitives);
        else EmitRuns(e, count, kG3TrianglesPerPacket + 2, 2, false);
        return;
    case kPrimTriangleFan:
        if (fill == 2 && edge_flags != kDrawNoEdgeFlags && !e.src.index_size) {
            Gen3EmitEdgeFlagFan(e, primitives, edge_flags);
            return;
        }
        SetupWords(e, kPrimWordFan, 2, 3, false);
        EmitRuns(e, count, kG3TrianglesPerPacket + 1, 1, true);
        return;
    default: return;
    }
}

bool CountOk(ULONG type, ULONG primitives) {
    const ULONG v = VertexCountForPrimitives(type, primitives);
    switch (type) {
    case kPrimTriangleList: return v != 0 && v % 3 == 0;
    case kPrimTriangleStrip:
    case kPrimTriangleFan: return v >= 3;
    case kPrimLineList: return v != 0 && v % 2 == 0;
    case kPrimLineStrip: return v >= 2;
    case kPrimPointList: return v != 0;
    default: return false;
    }
}

void SetPrimitiveType(Hw3DContext* hw, ULONG type) {
    if (hw->draw.primitive_type == type) return;
    hw->draw.primitive_type = type;
    DrawMark(hw, kIdPrimitiveType);
}

// The sprite case: sprites on, a point size other than 1.0, or a size in
// every vertex.
bool SpriteCase(Hw3DContext* hw, const Gen3VertexFormat* f) {
    return hw->render_state[kRsPointSpriteEnable] == 1 || !(BitsFloat(hw->render_state[kRsPointSize]) == 1.0f) ||
           (f->format_code & kG3FvfPointSize);
}

// The steps every entry shares; `source` fills the element source.
template <typename Source>
ULONG Entry(LayerContext* ctx, ULONG type, ULONG primitives, ULONG edge_flags, bool indexed, Source source) {
    Hw3DContext* hw = ctx ? ctx->current_3d : nullptr;
    if (!hw || !ctx->draw_ops || !G3Image(hw)) return kDrawNothing;
    // Primitive counts whose vertex count does not fit 32 bits are refused.
    if (G4VertexCount(type, primitives) == 0) return kDrawNothing;
    if (!CountOk(type, primitives)) return kDrawNothing;
    const bool lines = type == kPrimLineList || type == kPrimLineStrip;
    const ULONG saved_cull = hw->render_state[kRsCullMode];
    if (lines && saved_cull != 1) {
        hw->render_state[kRsCullMode] = 1;
        DrawMark(hw, kIdCull);
    }
    SetPrimitiveType(hw, type);
    if (CtxFlushIfSubmitted(ctx) != kLayerOk) {
        if (hw->render_state[kRsCullMode] != saved_cull) hw->render_state[kRsCullMode] = saved_cull, DrawMark(hw, kIdCull);
        return kDrawFailed;
    }
    Gen3VertexFormat* f = Gen3CurrentVertexFormat(ctx);
    bool sprites = false;
    if (!lines && SpriteCase(hw, f)) {
        f->cpu_path = 1;
        sprites = true;
    }
    if (indexed && (Patch(ctx) & kG3PatchPosition) && type != kPrimTriangleFan && type != kPrimPointList)
        f->cpu_path = 1;
    // The vertices are read on the CPU: a buffer renamed since it was bound
    // is read where its data now is, one in video memory through a read
    // lock held while the draw is written (the entry holds the indices').
    DrawRefreshedAddress(ctx, hw->stream_buffer[0], &hw->stream[0].address);
    const DrawReadLock stream_lock(ctx, hw->stream_buffer[0], &hw->stream[0]);
    Emit e{ctx, hw, f, G3Image(hw), {}};
    e.src.stride_bytes = 4 * (f->stride + (ClientGl(ctx) ? f->colour_offset : 0));
    // Sources outside their buffers drop the draw.
    const bool ok = source(hw, f, &e.src);
    if (ok) EmitDraw(e, type, primitives, sprites, edge_flags);
    const bool restore = lines || (type == kPrimTriangleStrip && !indexed);
    if (restore && hw->render_state[kRsCullMode] != saved_cull) {
        hw->render_state[kRsCullMode] = saved_cull;
        DrawMark(hw, kIdCull);
    }
    return ok && !e.failed ? kDrawDone : kDrawFailed;
}

const uint8_t* Ptr(uint64_t address) { return reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(address)); }

template <ULONG kType>
ULONG Gen3Draw(LayerContext* ctx, DrawRequest* r) {
    if (!r) return kDrawNothing;
    return Entry(ctx, kType, r->primitive_count, r->edge_flags, false,
                 [&](Hw3DContext* hw, const Gen3VertexFormat* f, Src* s) {
                     if (r->notification && r->vertices) {
                         s->vertices = static_cast<const uint8_t*>(r->vertices) + uint64_t{r->start} * f->byte_stride;
                     } else {
                         const uint8_t* cpu = Ptr(hw->stream[0].address);
                         if (!cpu) return false;
                         s->vertices = cpu + (r->start_is_offset ? uint64_t{r->start}
                                                                 : uint64_t{r->start} * hw->stream[0].stride);
                     }
                     // The stream's buffer must hold every vertex of the draw.
                     const ULONG count = VertexCountForPrimitives(kType, r->primitive_count);
                     if (!r->notification && hw->stream_buffer[0] && hw->stream[0].size) {
                         const uint64_t first = static_cast<uint64_t>(s->vertices - Ptr(hw->stream[0].address));
                         if (first + uint64_t{count - 1} * s->stride_bytes + 4ull * f->stride > hw->stream[0].size)
                             return false;
                     }
                     return true;
                 });
}

template <ULONG kType>
ULONG Gen3DrawIndexed(LayerContext* ctx, DrawIndexedRequest* r) {
    if (!r) return kDrawNothing;
    return Entry(ctx, kType, r->primitive_count, 0xFFFFFFFF, true,
                 [&](Hw3DContext* hw, const Gen3VertexFormat* f, Src* s) {
                     const bool bytes = r->extra_word != 0;
                     const uint8_t* cpu = Ptr(hw->stream[0].address);
                     if (!cpu) return false;
                     const uint64_t base = bytes ? uint64_t{r->base_vertex} : uint64_t{r->base_vertex} * hw->stream[0].stride;
                     s->vertices = cpu + base;
                     if (r->indices_prepared) {
                         if (!r->indices) return false;
                         s->indices = static_cast<const uint8_t*>(r->indices) + 2ull * r->start_index;
                         s->index_size = 2;
                     } else {
                         s->index_size = hw->index.stride;
                         if (s->index_size != 2 && s->index_size != 4) return false;
                         const uint8_t* ib = Ptr(hw->index.address);
                         if (!ib) return false;
                         const uint64_t first = bytes ? uint64_t{r->start_index} : uint64_t{r->start_index} * s->index_size;
                         const ULONG count = VertexCountForPrimitives(kType, r->primitive_count);
                         if (hw->index_buffer && hw->index.size && first + uint64_t{count} * s->index_size > hw->index.size)
                             return false;
                         s->indices = ib + first;
                     }
                     // Every index must name a vertex inside the stream's buffer.
                     if (hw->stream_buffer[0] && hw->stream[0].size) {
                         const ULONG count = VertexCountForPrimitives(kType, r->primitive_count);
                         for (ULONG i = 0; i < count; ++i) {
                             const uint64_t at = static_cast<uint64_t>(reinterpret_cast<const uint8_t*>(s->At(i)) - cpu);
                             if (at + 4ull * f->stride > hw->stream[0].size) return false;
                         }
                     }
                     return true;
                 });
}

// The chip takes screen-space vertices only: every draw of untransformed
// vertices takes the software road, whose processed vertices the writers
// then draw.
ULONG Gen3DrawOpsInit(LayerContext* ctx) {
    if (DriverOptions* o = ctx ? ctx->options : nullptr) o->NivraDW_ForceSWTLPath = 1;
    return 0;
}
ULONG Gen3DrawOpsDestroy(LayerContext*) { return 0; }

}  // namespace

Gen3VertexFormat Gen3BuildVertexFormat(ULONG fvf) {
    Gen3VertexFormat f{};
    f.format_code = fvf;
    f.state = 2;
    ULONG w = 0;
    if (fvf & kG3FvfRhw) w = 4;
    else if ((fvf & 0xE) == 2) w = 3;
    if (fvf & kG3FvfPointSize) f.psize_offset = w++;
    if (fvf & kG3FvfDiffuse) f.diffuse_offset = w++;
    if (fvf & kG3FvfSpecular) f.specular_offset = w++;
    f.tex_sets = (fvf >> 8) & 0xF;
    if (f.tex_sets > 8) f.tex_sets = 8;
    f.first_tex_offset = w;
    for (ULONG s = 0; s < f.tex_sets; ++s) {
        static const ULONG kWidth[4] = {2, 3, 4, 1};
        f.set_width[s] = kWidth[(fvf >> (16 + 2 * s)) & 3];
        if (s < 4) f.set_offset[s] = w;
        w += f.set_width[s];
    }
    f.stage_count = f.tex_sets < 4 ? f.tex_sets : 4;
    f.stride = w;
    f.byte_stride = 4 * w;
    f.scale_u = f.scale_v = 1.0f;
    return f;
}

Gen3VertexFormat* Gen3CurrentVertexFormat(LayerContext* ctx) {
    Gen3VertexFormat* f = &ctx->draw_ops->writer.g3_format;
    Hw3DContext* hw = ctx->current_3d;
    G3State* s = G3Of(hw);
    ULONG fvf = s && s->fvf ? s->fvf : DrawInputFixedFunctionFormat(hw);
    if (f->state != 2 || f->format_code != fvf) *f = Gen3BuildVertexFormat(fvf);
    return f;
}

ULONG* Gen3CopyVertices(LayerContext* ctx, const ULONG* src, ULONG* out, ULONG count, const Gen3VertexFormat* f) {
    const ULONG patch = Patch(ctx);
    const ULONG colour = f->colour_select ? f->colour_offset : 0;
    Hw3DContext* hw = ctx->current_3d;
    for (ULONG n = 0; n < count; ++n) {
        if (f->format_code & kG3FvfRhw) {
            ULONG x = src[0], y = src[1];
            if ((patch & kG3PatchPosition) && ((x & ~0xFu) == 0x42F50CC0 || (x & ~0xFu) == 0x42F50000)) {
                x = 0x42F4CCCC;
            } else if (f->copy_flags & kG3CopyClampXY) {
                if ((x & 0x7FFFFFFF) > 0x45000000) x = (x & 0x80000000) | 0x45000000;
                if ((y & 0x7FFFFFFF) > 0x45000000) y = (y & 0x80000000) | 0x45000000;
            }
            *out++ = x;
            *out++ = y;
            *out++ = src[2];
            *out++ = src[3];
        }
        if (f->format_code & kG3FvfDiffuse) *out++ = src[f->diffuse_offset + colour];
        if (f->copy_flags & kG3CopyZeroSpecular) *out++ = 0;
        else if (f->format_code & kG3FvfSpecular) *out++ = src[f->specular_offset + colour];
        for (ULONG j = 0; j < f->stage_count; ++j) {
            ULONG index = hw->stage_state[(f->copy_flags & kG3CopyStage1Index) ? 1 : j][kTssTexCoordIndex] & 0xFFFF;
            if ((f->tex_sets && index >= f->tex_sets) || index >= 4) {
                *out++ = 0;
                *out++ = 0;
                continue;
            }
            const ULONG* set = src + f->set_offset[index];
            const ULONG width = f->set_width[index];
            if (width == 1) {
                *out++ = set[0];
                *out++ = 0;
            } else if (f->copy_flags & kG3CopyWholeSet) {
                if (patch & kG3PatchBias) {
                    *out++ = FloatBits(BitsFloat(set[0]) + f->bias);
                    *out++ = set[1];
                    *out++ = width > 2 ? set[2] : 0;
                    *out++ = 0;
                } else {
                    for (ULONG k = 0; k < width; ++k) *out++ = set[k];
                }
            } else if (patch & kG3PatchBias) {
                *out++ = FloatBits(BitsFloat(set[0]) + f->bias);
                *out++ = set[1];
            } else if ((f->copy_flags & kG3CopySubtractBias) && j == 0) {
                *out++ = FloatBits(BitsFloat(set[0]) - f->bias);
                *out++ = set[1];
            } else if (f->copy_flags & kG3CopyScaleSet0) {
                *out++ = FloatBits(BitsFloat(set[0]) * f->scale_u);
                *out++ = FloatBits(BitsFloat(set[1]) * f->scale_v);
            } else {
                *out++ = set[0];
                *out++ = set[1];
            }
        }
        src += f->stride + f->colour_offset;
    }
    return out;
}

const DrawWriterSlots kWritersGen3 = {
    Gen3DrawOpsInit,
    Gen3DrawOpsDestroy,
    {Gen3Draw<kPrimTriangleList>, Gen3Draw<kPrimTriangleStrip>, Gen3Draw<kPrimTriangleFan>,
     Gen3Draw<kPrimLineList>, Gen3Draw<kPrimLineStrip>, Gen3Draw<kPrimPointList>},
    {Gen3DrawIndexed<kPrimTriangleList>, Gen3DrawIndexed<kPrimTriangleStrip>, Gen3DrawIndexed<kPrimTriangleFan>,
     Gen3DrawIndexed<kPrimLineList>, Gen3DrawIndexed<kPrimLineStrip>, Gen3DrawIndexed<kPrimPointList>},
};
