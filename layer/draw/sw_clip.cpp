// The software clip stage. Clip records hold a vertex in the homogeneous
// space of the processed vertices (X / W = (x - offset) / scale); each
// plane is one Sutherland-Hodgman step over the polygon, always
// interpolating from the inside vertex.
#include "layer/draw/sw_clip.h"

#include <cmath>

#include "layer/draw/sw_asm_frame.h"
#include "layer/hal/adapter_hal.h"
#include "layer/hw3d/g4_state.h"

namespace {

constexpr ULONG kRsClipPlaneEnable = 152;
constexpr ULONG kFillWireframe = 2;
constexpr ULONG kShadeFlat = 1;
constexpr ULONG kIdStreams = 141;
constexpr ULONG kLimitsPlanesAllowed = 0x1;
constexpr float kRangeLimit = 127.0f;


// Splits a colour word from the top byte down, so alpha lands in out[0]. For specular that slot is
// the fog factor, which the flat-shading copy in ClipLoadVertices leaves out.
void Unpack(ULONG c, float* out) {
    out[0] = static_cast<float>(c >> 24) / 255.0f;
    out[1] = static_cast<float>((c >> 16) & 0xFF) / 255.0f;
    out[2] = static_cast<float>((c >> 8) & 0xFF) / 255.0f;
    out[3] = static_cast<float>(c & 0xFF) / 255.0f;
}
ULONG Channel(float f) {
    // The negated test sends NaN to 0 along with zero and negative values, so the cast below only
    // sees numbers between 0 and 1.
    if (!(f > 0.0f)) return 0;
    if (f >= 1.0f) return 255;
    // Adding 0.5 rounds to the nearest step, so a byte that went through Unpack and was not
    // interpolated comes back unchanged. A channel of 0.5 gives 127.5 + 0.5 = 128.
    return static_cast<ULONG>(f * 255.0f + 0.5f);
}
ULONG Pack(const float* c) { return Channel(c[0]) << 24 | Channel(c[1]) << 16 | Channel(c[2]) << 8 | Channel(c[3]); }

float Lerp(float a, float b, float t) { return a + (b - a) * t; }

// The planes in the order they are clipped against, after the near plane.
struct Plane {
    ULONG bit;   // clip-word bit that asks for it
    ULONG made;  // code of the records it makes
    int kind;    // 0 near, 1 far, 2-5 guard left, right, lower, upper, 6 user
    ULONG user;
};

// Signed distance of a record from a plane, zero or positive on the kept side. It is linear in the
// homogeneous position, so the ratio of two distances gives the crossing directly, without
// dividing by W first. The far test W - Z >= 0, for instance, stands for Z / W <= 1 when W is
// positive.
float Distance(const ClipState* s, const Plane& p, const ClipVertex* v) {
    const float X = v->pos[0], Y = v->pos[1], Z = v->pos[2], Wv = v->pos[3];
    switch (p.kind) {
    case 0: return Z;
    case 1: return Wv - Z;
    case 2: return X - Wv * s->view.guard_left;
    case 3: return Wv * s->view.guard_right - X;
    case 4: return Y - Wv * s->view.guard_lower;
    case 5: return Wv * s->view.guard_upper - Y;
    default: {
        const float* q = s->plane_clip[p.user];
        return q[0] * X + q[1] * Y + q[2] * Z + q[3] * Wv;
    }
    }
}

// Hands out the next pool record, or null when all 24 are taken. The record still holds values
// from an earlier primitive; ClipInterpolate overwrites all of its fields. ClipTriangle and
// ClipLine rewind the pool, which ends the life of the records handed out before.
ClipVertex* Take(ClipState* s) { return s->pool_count < kClipPoolRecords ? &s->pool[s->pool_count++] : nullptr; }

// One polygon step: the new count, or 0 when the pool ran out.
ULONG PolygonStep(ClipState* s, const Plane& p, ClipVertex* const* in, ClipVertex** out, ULONG n) {
    // Walks the edges P to C in order and emits the kept part. With near distances 1, 1, -1 the
    // output is P0, P1, a record at t = 0.5 on edge 1-2 and a record at t = 0.5 on edge 2-0, so a
    // triangle becomes four vertices.
    ULONG m = 0;
    for (ULONG i = 0; i < n; ++i) {
        ClipVertex* P = in[i];
        ClipVertex* C = in[(i + 1) % n];
        const float a = Distance(s, p, P), b = Distance(s, p, C);
        // One edge adds at most two entries, so this check before the writes keeps `out` within
        // its 16 pointers. Returning 0 makes the caller drop the whole primitive.
        if (m + 2 > kClipMaxPolygon) return 0;
        if (a >= 0.0f) {
            out[m++] = P;
            if (b < 0.0f) {
                ClipVertex* r = Take(s);
                if (!r) return 0;
                // Leaving the kept side: the edge that starts at this record runs along the
                // cutting plane, so the record gets no kClipEdge. The divisor a - b is above zero
                // because a >= 0 and b < 0.
                ClipInterpolate(r, P, C, s, p.made, a / (a - b));
                out[m++] = r;
            }
        } else if (p.kind == 6 ? b > 0.0f : b >= 0.0f) {
            ClipVertex* r = Take(s);
            if (!r) return 0;
            // The edge that starts at this record is the rest of P to C, so it inherits P's edge
            // bit. Interpolation starts at C, the inside end, which is why t is b / (b - a).
            ClipInterpolate(r, C, P, s, p.made | (P->code & kClipEdge), b / (b - a));
            out[m++] = r;
        }
    }
    return m;
}

// One segment step: true when rejected.
bool SegmentStep(ClipState* s, const Plane& p, ClipVertex** ends) {
    const float d0 = Distance(s, p, ends[0]), d1 = Distance(s, p, ends[1]);
    if (d0 < 0.0f && d1 < 0.0f) return true;
    if (d0 >= 0.0f && d1 >= 0.0f) return false;
    ClipVertex* r = Take(s);
    if (!r) return true;
    // The distances have opposite signs here, so the quotient lies between 0 and 1 whichever end
    // is outside: d0 = -1 and d1 = 3 give -1 / -4 = 0.25. Only the outside end is replaced, so the
    // direction of the segment stays the same.
    ClipInterpolate(r, ends[0], ends[1], s, p.made, d0 / (d0 - d1));
    ends[d0 < 0.0f ? 0 : 1] = r;
    return false;
}

// The planes after the near plane, in order.
ULONG LaterPlanes(const ClipState* s, Plane* out) {
    // Lists the five fixed planes and then the enabled user planes, at most 11 entries, which is
    // the size callers must provide. The guard planes use one bit both as request and as made
    // code. A plane missing from s->planes is not listed, so its clip-word bit causes no step.
    ULONG n = 0;
    out[n++] = {kClipFar, kClipMadeFar, 1, 0};
    out[n++] = {kClipGuardLeft, kClipGuardLeft, 2, 0};
    out[n++] = {kClipGuardRight, kClipGuardRight, 3, 0};
    out[n++] = {kClipGuardLower, kClipGuardLower, 4, 0};
    out[n++] = {kClipGuardUpper, kClipGuardUpper, 5, 0};
    for (ULONG i = 0; i < kClipUserPlanes; ++i)
        if (s->planes & (1u << i)) out[n++] = {kClipUser0 << i, kClipMadeUser0 << i, 6, i};
    return n;
}
constexpr Plane kNear = {kClipNear, kClipMadeNear, 0, 0};

// The near-made records get their words again; the OR of the list.
ULONG Recode(ClipState* s, ClipVertex* const* list, ULONG n) {
    // Run after the near step, when vertices behind the plane have left the list. The new OR
    // therefore covers only survivors and fresh records, and planes that only removed vertices
    // asked for are skipped.
    ULONG any = 0;
    for (ULONG i = 0; i < n; ++i) {
        if (list[i]->code & kClipMadeNear) list[i]->code = ClipOutcode(s, list[i]);
        any |= list[i]->code;
    }
    return any;
}

// Inverse of ClipLoadVertices: divides by W, applies the viewport scale and offset, and stores the
// reciprocal of W as the fourth float. The memset clears bytes of the stride that the format does
// not cover, so `out` needs a full stride of room.
void WriteVertex(ClipState* s, const ClipVertex* v, uint8_t* out) {
    const ClipFormat& f = s->format;
    std::memset(out, 0, s->stride);
    const VpClipView& view = s->view;
    const float rw = 1.0f / v->pos[3];
    AsmSetFloat(out, 0, v->pos[0] * rw * view.scale[0] + view.offset[0]);
    AsmSetFloat(out, 4, v->pos[1] * rw * view.scale[1] + view.offset[1]);
    float z = v->pos[2] * rw * view.scale[2] + view.offset[2];
    // Keeps depth within 0 to 1, including small overshoots that interpolation and the division
    // leave on cut vertices.
    z = z < 0.0f ? 0.0f : z > 1.0f ? 1.0f : z;
    AsmSetFloat(out, 8, z);
    AsmSetFloat(out, 12, rw);
    if (f.point_size) AsmSetFloat(out, f.point_size, v->point_size);
    if (f.diffuse) {
        const ULONG c = Pack(v->diffuse);
        std::memcpy(out + f.diffuse, &c, 4);
    }
    if (f.specular) {
        const ULONG c = Pack(v->specular);
        std::memcpy(out + f.specular, &c, 4);
    }
    if (f.fog) AsmSetFloat(out, f.fog, v->fog);
    ULONG t = 0;
    for (ULONG i = 0; i < f.sets; ++i) {
        for (ULONG c = 0; c < f.set_floats[i]; ++c, ++t) {
            const float u = v->tex[t];
            // The flag is only ever set here, so it gathers over all pieces written during the
            // draw; SwClipDraw reads it after the walk. A coordinate of exactly 127 does not set
            // it.
            if (std::fabs(u) > kRangeLimit) s->range = true;
            AsmSetFloat(out, f.set_offset[i] + 4 * c, u);
        }
    }
}

}  // namespace

// Lays the attributes out in a fixed order behind the 16 bytes of x, y, z and reciprocal w. As no
// attribute can start at offset 0, 0 serves as "absent". The word 0x1C0 gives diffuse at 16,
// specular at 20, one set of two floats at 24, and 32 bytes in all.
bool ClipFormatOf(uint64_t word, ULONG stride, ClipFormat* out) {
    static const ULONG kSetFloats[4] = {2, 3, 4, 1};
    *out = ClipFormat{};
    out->word = word;
    ULONG at = 16;
    if (word & 0x20) out->point_size = at, at += 4;
    if (word & 0x40) out->diffuse = at, at += 4;
    if (word & 0x80) out->specular = at, at += 4;
    if (word & 0x2000) out->fog = at, at += 4;
    out->sets = static_cast<ULONG>(word >> 8) & 0xF;
    // The count field can hold up to 15, but the set arrays have eight entries, so larger counts
    // must be refused before the loop.
    if (out->sets > 8) return false;
    ULONG floats = 0;
    for (ULONG i = 0; i < out->sets; ++i) {
        // Each set has a two-bit size code from bit 16 upwards, and the codes are not in order of
        // size: 0, 1, 2, 3 mean 2, 3, 4 and 1 floats.
        out->set_floats[i] = kSetFloats[(word >> (16 + 2 * i)) & 3];
        out->set_offset[i] = at;
        at += 4 * out->set_floats[i];
        floats += out->set_floats[i];
    }
    out->bytes = at;
    return floats <= kClipTexFloats && at <= stride;
}

void ClipInterpolate(ClipVertex* out, const ClipVertex* a, const ClipVertex* b, const ClipState* s, ULONG word,
                     float t) {
    const ClipFormat& f = s->format;
    for (ULONG c = 0; c < 4; ++c) out->pos[c] = Lerp(a->pos[c], b->pos[c], t);
    // Attributes the format lacks are copied from `a` instead of interpolated, so each field of a
    // reused pool record ends up defined.
    out->point_size = f.point_size ? Lerp(a->point_size, b->point_size, t) : a->point_size;
    for (ULONG c = 0; c < 4; ++c) {
        out->diffuse[c] = f.diffuse ? Lerp(a->diffuse[c], b->diffuse[c], t) : a->diffuse[c];
        out->specular[c] = f.specular ? Lerp(a->specular[c], b->specular[c], t) : a->specular[c];
    }
    out->fog = f.fog ? Lerp(a->fog, b->fog, t) : a->fog;
    ULONG k = 0;
    for (ULONG i = 0; i < f.sets; ++i) {
        const bool wrap = s->wrap & (1u << i);
        for (ULONG c = 0; c < f.set_floats[i]; ++c, ++k) {
            float d = b->tex[k] - a->tex[k];
            if (wrap) {
                // The same step taken the other way round the wrap. From 0.9 to 0.1, d is -0.8 and
                // the alternative is 0.2, which is shorter and wins. At t = 0.75 that gives 0.9 +
                // 0.15 = 1.05, brought back to 0.05 below.
                const float other = d < 0.0f ? d + 1.0f : d > 0.0f ? d - 1.0f : d;
                if (std::fabs(other) < std::fabs(d)) d = other;
            }
            float u = a->tex[k] + d * t;
            if (wrap && u > 1.0f) u -= 1.0f;
            out->tex[k] = u;
        }
    }
    for (; k < kClipTexFloats; ++k) out->tex[k] = a->tex[k];
    // A point between two vertices that are both beyond a plane is beyond it too, so shared clip
    // bits carry over. The edge bit is masked out because only the caller knows whether the new
    // outgoing edge is an original one; it passes that in `word`.
    out->code = word | (a->code & b->code & ~kClipEdge);
}

ULONG ClipOutcode(const ClipState* s, const ClipVertex* v) {
    Plane planes[5 + kClipUserPlanes];
    const ULONG n = LaterPlanes(s, planes);
    // Clears the low 16 bits, the near bit among them, and builds them again from the record's
    // position. The near plane is not tested again, since the record was made on it.
    ULONG code = v->code & ~0xFFFFu;
    for (ULONG i = 0; i < n; ++i)
        if (Distance(s, planes[i], v) < 0.0f) code |= planes[i].bit;
    return code;
}

void ClipLoadVertices(ClipState* s, const uint8_t* const* v, const ULONG* words, ULONG count) {
    const ClipFormat& f = s->format;
    const VpClipView& view = s->view;
    for (ULONG i = 0; i < count; ++i) {
        ClipVertex& r = s->in[i];
        r = ClipVertex{};
        // The fourth float of a processed vertex is 1 / W. Multiplying the unscaled position by W
        // undoes the perspective division, which makes linear interpolation between records
        // perspective-correct.
        const float Wv = 1.0f / AsmFloat(v[i], 12);
        r.pos[0] = (AsmFloat(v[i], 0) - view.offset[0]) / view.scale[0] * Wv;
        r.pos[1] = (AsmFloat(v[i], 4) - view.offset[1]) / view.scale[1] * Wv;
        // With a depth scale of zero the original Z cannot be recovered. Z = 0 then passes the
        // near test and is written back as the offset, the depth such a viewport gives.
        r.pos[2] = view.scale[2] != 0.0f ? (AsmFloat(v[i], 8) - view.offset[2]) / view.scale[2] * Wv : 0.0f;
        r.pos[3] = Wv;
        if (f.point_size) r.point_size = AsmFloat(v[i], f.point_size);
        if (f.diffuse) Unpack(AsmWord(v[i], f.diffuse), r.diffuse);
        if (f.specular) Unpack(AsmWord(v[i], f.specular), r.specular);
        if (f.fog) r.fog = AsmFloat(v[i], f.fog);
        ULONG k = 0;
        for (ULONG j = 0; j < f.sets; ++j)
            for (ULONG c = 0; c < f.set_floats[j]; ++c) r.tex[k++] = AsmFloat(v[i], f.set_offset[j] + 4 * c);
        // At the start each vertex begins an edge of the input primitive, so all records get the
        // edge bit; PolygonStep leaves it off where a cut creates a new side.
        r.code = words[i] | kClipEdge;
    }
    // Colours are made equal before any cut, so interpolated records show the provoking colour as
    // well. The specular loop starts at 1 because channel 0 is the per-vertex fog factor, which
    // must keep varying.
    if (s->flat && s->provoking < count) {
        const ClipVertex& p = s->in[s->provoking];
        for (ULONG i = 0; i < count; ++i) {
            if (i == s->provoking) continue;
            for (ULONG c = 0; c < 4; ++c) s->in[i].diffuse[c] = p.diffuse[c];
            for (ULONG c = 1; c < 4; ++c) s->in[i].specular[c] = p.specular[c];
        }
    }
}

ULONG ClipTriangle(ClipState* s, const uint8_t* a, const uint8_t* b, const uint8_t* c, ULONG wa, ULONG wb, ULONG wc,
                   ClipVertex*** out, ULONG* edges) {
    const uint8_t* v[3] = {a, b, c};
    const ULONG w[3] = {wa, wb, wc};
    ClipLoadVertices(s, v, w, 3);
    // Frees the records of the previous primitive. The polygon returned through `out` points into
    // s->in, s->pool and s->list, so it must be written out before the next ClipTriangle or
    // ClipLine on the same state.
    s->pool_count = 0;
    ClipVertex** cur = s->list[0];
    ClipVertex** next = s->list[1];
    for (ULONG i = 0; i < 3; ++i) cur[i] = &s->in[i];
    ULONG n = 3;
    ULONG any = wa | wb | wc;
    if (any & kClipNear) {
        n = PolygonStep(s, kNear, cur, next, n);
        if (n < 3) return 0;
        std::swap(cur, next);
        any = Recode(s, cur, n);
    }
    Plane planes[5 + kClipUserPlanes];
    const ULONG count = LaterPlanes(s, planes);
    for (ULONG i = 0; i < count; ++i) {
        // `any` is not refreshed after later cuts. A bit left over from a removed vertex costs
        // only an extra step, because PolygonStep decides by distance and passes a polygon that is
        // fully inside through.
        if (!(any & planes[i].bit)) continue;
        n = PolygonStep(s, planes[i], cur, next, n);
        if (n < 3) return 0;
        std::swap(cur, next);
    }
    // Bit i stands for the edge from vertex i to the next one. For a triangle whose last vertex
    // was cut off, leaving P0, P1 and two new records, the side along the plane starts at entry 2,
    // so the mask is 1 + 2 + 8 = 11.
    ULONG mask = 0;
    for (ULONG i = 0; i < n; ++i)
        if (cur[i]->code & kClipEdge) mask |= 1u << i;
    *edges = mask;
    *out = cur;
    return n;
}

ULONG ClipLine(ClipState* s, const uint8_t* a, const uint8_t* b, ULONG wa, ULONG wb, ClipVertex** out) {
    const uint8_t* v[2] = {a, b};
    const ULONG w[2] = {wa, wb};
    ClipLoadVertices(s, v, w, 2);
    s->pool_count = 0;
    out[0] = &s->in[0];
    out[1] = &s->in[1];
    ULONG any = wa | wb;
    if (any & kClipNear) {
        if (SegmentStep(s, kNear, out)) return 0;
        any = Recode(s, out, 2);
    }
    Plane planes[5 + kClipUserPlanes];
    const ULONG count = LaterPlanes(s, planes);
    for (ULONG i = 0; i < count; ++i)
        if ((any & planes[i].bit) && SegmentStep(s, planes[i], out)) return 0;
    return 1;
}

ULONG ClipWritePolygon(ClipState* s, ClipVertex* const* list, uint8_t* out, ULONG count) {
    for (ULONG i = 0; i < count; ++i) WriteVertex(s, list[i], out + static_cast<size_t>(i) * s->stride);
    return count * (s->stride / 4);
}

ULONG ClipWriteTriangles(ClipState* s, ClipVertex* const* list, uint8_t* out, ULONG count) {
    ULONG at = 0;
    // Fans the polygon around list[0] but writes that vertex last: four vertices give 1, 2, 0 and
    // 2, 3, 0. This is a rotation of 0, 1, 2, so the winding is unchanged. `out` needs room for 3
    // x (count - 2) vertices.
    for (ULONG k = 0; k + 2 < count; ++k) {
        WriteVertex(s, list[k + 1], out + static_cast<size_t>(at++) * s->stride);
        WriteVertex(s, list[k + 2], out + static_cast<size_t>(at++) * s->stride);
        WriteVertex(s, list[0], out + static_cast<size_t>(at++) * s->stride);
    }
    return at * (s->stride / 4);
}

void ClipPlanesTransform(ClipState* s, const float (*planes)[4], ULONG mask) {
    const VpClipView& v = s->view;
    s->planes = mask & ((1u << kClipUserPlanes) - 1);
    for (ULONG i = 0; i < kClipUserPlanes; ++i) {
        if (!(s->planes & (1u << i))) continue;
        const float* p = planes[i];
        // Clip space x and y run from -w to w where the records run from 0 to w.
        float* c = s->plane_clip[i];
        // From X = (x + w) / 2 follows x = 2X - w, and likewise for y; substituting this doubles
        // the first two coefficients and moves -p0 - p1 into the last. The plane (1, 0, 0, 1), x
        // >= -w, becomes (2, 0, 0, 0), which is X >= 0.
        c[0] = 2.0f * p[0];
        c[1] = 2.0f * p[1];
        c[2] = p[2];
        c[3] = p[3] - p[0] - p[1];
        // The same plane over screen positions (divided by w).
        float* q = s->plane_screen[i];
        // A zero depth scale would divide by zero; 1 takes its place.
        const float sz = v.scale[2] != 0.0f ? v.scale[2] : 1.0f;
        q[0] = c[0] / v.scale[0];
        q[1] = c[1] / v.scale[1];
        q[2] = c[2] / sz;
        q[3] = c[3] - q[0] * v.offset[0] - q[1] * v.offset[1] - q[2] * v.offset[2];
    }
}

void ClipPlanesMarkVertices(const ClipState* s, const uint8_t* vertices, ULONG stride, ULONG* words, ULONG count) {
    for (ULONG i = 0; i < kClipUserPlanes; ++i) {
        if (!(s->planes & (1u << i))) continue;
        const float* q = s->plane_screen[i];
        for (ULONG k = 0; k < count; ++k) {
            const uint8_t* v = vertices + static_cast<size_t>(k) * stride;
            const float l = q[0] * AsmFloat(v, 0) + q[1] * AsmFloat(v, 4) + q[2] * AsmFloat(v, 8) + q[3];
            const float rhw = AsmFloat(v, 12);
            // `l` is the plane distance already divided by W, so a negative W turns its sign
            // round. Comparing with the sign of the reciprocal w restores the real side. Bits are
            // only added, and a vertex exactly on the plane gets none.
            if ((l < 0.0f && rhw > 0.0f) || (l > 0.0f && rhw < 0.0f)) words[k] |= kClipUser0 << i;
        }
    }
}

// ---- the walk ----

namespace {

// Number of complete primitives in n vertices or indices; leftovers are dropped, so a list of 7
// gives two triangles. The tests on n stop the unsigned subtraction from wrapping to a huge count
// on short strips and fans.
ULONG PrimitivesOf(ULONG type, ULONG n) {
    switch (type) {
    case kPrimPointList: return n;
    case kPrimLineList: return n / 2;
    case kPrimLineStrip: return n >= 2 ? n - 1 : 0;
    case kPrimTriangleList: return n / 3;
    case kPrimTriangleStrip:
    case kPrimTriangleFan: return n >= 3 ? n - 2 : 0;
    default: return 0;
    }
}

// Sorts primitives by the OR of their clip words: those without a kClipNeeded bit are queued as
// indices to the processed vertices, the others are cut and written to the batch buffer as new
// vertices. Run must be the entry point, because it sets the capacity that Room tests against.
struct ClipWalk {
    AsmFrame& f;
    ClipState& s;
    ULONG type;
    ULONG capacity;  // output vertices

    // The clip words start at the draw's lowest vertex, so an index has to be rebased first: with
    // min_index 100, vertex 103 has word 3.
    ULONG Word(ULONG x) const { return f.clip[x - f.min_index]; }

    void Queue(const ULONG* v, ULONG per) {
        // Draws the list before it would overflow, so the indices of one primitive are never split
        // over two draws.
        if (f.list_count + per > kAsmIndexLimit) AsmDrawList(&f);
        for (ULONG j = 0; j < per; ++j) f.list[f.list_count++] = v[j];
        ++f.list_prims;
    }

    void Room(ULONG vertices, ULONG draw_type) {
        // Has to run before the output address is computed from batch_count, because drawing the
        // batch changes where the next vertex goes.
        if (f.batch_count + vertices > capacity) AsmDrawBatch(&f, draw_type);
    }

    void Triangle(ULONG a, ULONG b, ULONG c) {
        const ULONG wa = Word(a), wb = Word(b), wc = Word(c);
        if (!((wa | wb | wc) & kClipNeeded)) {
            const ULONG v[3] = {a, b, c};
            Queue(v, 3);
            return;
        }
        ClipVertex** poly = nullptr;
        ULONG edges = 0;
        const ULONG n = ClipTriangle(&s, f.Vertex(a), f.Vertex(b), f.Vertex(c), wa, wb, wc, &poly, &edges);
        if (n < 3) return;
        if (s.wireframe) {
            // Each polygon at once, as a fan with its edge mask.
            ClipWritePolygon(&s, poly, f.batch, n);
            f.plain.vertices = f.batch;
            f.plain.start = 0;
            f.plain.primitive_count = n - 2;
            f.plain.edge_flags = edges;
            DrawCallPrim(f.ctx, kPrimTriangleFan, &f.plain);
            // The same request structure is used again, so the mask must not stay in it for later
            // draws.
            f.plain.edge_flags = kDrawNoEdgeFlags;
            return;
        }
        Room(3 * (n - 2), kPrimTriangleList);
        ClipWriteTriangles(&s, poly, f.batch + static_cast<size_t>(f.batch_count) * f.stride, n);
        f.batch_count += 3 * (n - 2);
    }

    void Line(ULONG a, ULONG b) {
        const ULONG wa = Word(a), wb = Word(b);
        if (!((wa | wb) & kClipNeeded)) {
            const ULONG v[2] = {a, b};
            Queue(v, 2);
            return;
        }
        ClipVertex* ends[2];
        if (!ClipLine(&s, f.Vertex(a), f.Vertex(b), wa, wb, ends)) return;
        Room(2, kPrimLineList);
        ClipWritePolygon(&s, ends, f.batch + static_cast<size_t>(f.batch_count) * f.stride, 2);
        f.batch_count += 2;
    }

    void Run() {
        const ULONG n = f.count;
        // Whole vertices that fit in the batch buffer; at 8 words each, 460800 / 8 = 57600.
        capacity = kAsmBatchWords / f.words;
        AsmOverrideIndexState(&f);
        DrawMark(f.hw, kIdStreams);
        ULONG out_type = kPrimTriangleList;
        switch (type) {
        case kPrimPointList:
            f.list_type = kPrimPointList;
            for (ULONG k = 0; k < n; ++k) {
                const ULONG x = f.At(k);
                // A point has nothing to cut: any needed clip bit drops it entirely, so the batch
                // stays empty for point lists.
                if (!(Word(x) & kClipNeeded)) Queue(&x, 1);
            }
            break;
        case kPrimLineList:
        case kPrimLineStrip:
            f.list_type = out_type = kPrimLineList;
            for (ULONG j = 0; j < PrimitivesOf(type, n); ++j) {
                const ULONG p = type == kPrimLineList ? 2 * j : j;
                Line(f.At(p), f.At(p + 1));
            }
            break;
        default:
            f.list_type = kPrimTriangleList;
            // Odd strip triangles swap their first two vertices to keep the winding of the even
            // ones: triangle 1 is read as 2, 1, 3. Fan triangles put the shared vertex last.
            for (ULONG i = 0; i < PrimitivesOf(type, n); ++i) {
                if (type == kPrimTriangleList)
                    Triangle(f.At(3 * i), f.At(3 * i + 1), f.At(3 * i + 2));
                else if (type == kPrimTriangleStrip)
                    Triangle(f.At((i & 1) ? i + 1 : i), f.At((i & 1) ? i : i + 1), f.At(i + 2));
                else
                    Triangle(f.At(i + 1), f.At(i + 2), f.At(0));
            }
            break;
        }
        // Queue and Room draw only when a buffer is full, so whatever remains after the last
        // primitive has to be drawn here.
        AsmDrawList(&f);
        AsmDrawBatch(&f, out_type);
        DrawMark(f.hw, kIdStreams);
    }
};

// Walks the draw: false when it cannot be walked.
bool Walk(LayerContext* ctx, SwDrawRecord* record, ClipState* s, bool indexed) {
    Hw3DContext* hw = ctx->current_3d;
    const ULONG type = record->primitive_type;
    AsmFrame f;
    bool ok;
    if (!indexed) {
        DrawRequest r = {};
        r.primitive_count = PrimitivesOf(type, record->vertex_count);
        ok = AsmBegin(&f, ctx, type, record, &r, kAsmNonIndexed);
    } else {
        DrawIndexedRequest r = {};
        // The count comes from the indices, while vertex_count stays the size of the vertex range
        // that starts at min_index.
        r.primitive_count = PrimitivesOf(type, record->index_count);
        r.min_index = record->min_index;
        r.vertex_count = record->vertex_count;
        // The CPU vertex-shader path hands the indices from their start.
        r.start_index = hw->draw.vertex_path == kHw3DVertexPathCpuShader && record->indices ? 0 : record->start_index;
        r.indices = record->indices;
        ok = AsmBegin(&f, ctx, type, record, &r, record->indices || hw->index.stride == 2 ? kAsmIndex16 : kAsmIndex32);
    }
    if (ok) {
        // User-plane bits must be in the clip words before Run reads them, or a primitive crossing
        // only a user plane would be queued as unclipped. An indexed draw marks its whole vertex
        // range, so shared vertices are tested once.
        if (s->planes) {
            const ULONG range = indexed ? record->vertex_count : f.count;
            ClipPlanesMarkVertices(s, f.Vertex(f.min_index), f.stride, DrawScratch(ctx), range);
        }
        ClipWalk w{f, *s, type, 0};
        w.Run();
    }
    // Runs on both outcomes, so a failed AsmBegin is also followed by AsmEnd.
    AsmEnd(&f);
    return ok;
}

}  // namespace

ULONG SwClipDrawNonIndexed(LayerContext* ctx, SwDrawRecord* record, ClipState* s) {
    return Walk(ctx, record, s, false) ? 1 : 0;
}
ULONG SwClipDrawIndexed(LayerContext* ctx, SwDrawRecord* record, ClipState* s) {
    return Walk(ctx, record, s, true) ? 1 : 0;
}

ULONG SwClipDraw(LayerContext* ctx, SwDrawRecord* record) {
    Hw3DContext* hw = ctx ? ctx->current_3d : nullptr;
    if (!hw || !record || !ctx->draw_ops) return 0;
    if (record->primitive_type < kPrimPointList || record->primitive_type > kPrimTriangleFan) return 0;
    // All refusals up to the walk return 0 before anything is drawn, which leaves the caller free
    // to draw the whole primitive range another way.
    if (!EnsureAssemblyBuffers(ctx)) return 0;
    ClipState state = {};
    ClipState* s = &state;
    if (!VpGetClipView(hw, &s->view)) return 0;
    s->stride = hw->stream[0].stride;
    if (!ClipFormatOf(record->output_decl, s->stride, &s->format)) return 0;
    s->flat = hw->render_state[kRsShadeMode] == kShadeFlat;
    s->provoking = 0;
    s->wireframe = hw->render_state[kRsFillMode] == kFillWireframe;
    for (ULONG i = 0; i < 8; ++i)
        if (hw->render_state[kRsWrap0 + i]) s->wrap |= 1u << i;
    // The stage clips against the user planes itself when the clip values
    // do not travel with the vertices.
    const ULONG* lim = CtxLimits(ctx);
    const ULONG flags = lim ? lim[kDrawLimitsClipWord] : 0;
    if ((flags & kDrawLimitsClipValues) && (flags & kDrawLimitsClipValuesOff) && (flags & kLimitsPlanesAllowed)) {
        const ULONG mask = hw->render_state[kRsClipPlaneEnable] & ((1u << kClipUserPlanes) - 1);
        if (mask) {
            ClipPlanesTransform(s, hw->clip_plane, mask);
            hw->plane_mask[kHw3DClipPlaneDirty] = 0;
        }
    }
    const ULONG drawn = record->index_count == 0 ? SwClipDrawNonIndexed(ctx, record, s)
                                                 : SwClipDrawIndexed(ctx, record, s);
    if (!drawn) return 0;
    // Has to follow the walk, since s->range is complete only when the last cut piece has been
    // written. It is passed on when false too, so the setting follows the latest draw.
    VpSetLargeTexCoord(hw, s->range);
    return 1;
}
