// Software assembly of triangle lists, strips and fans: the solid,
// wireframe and point-fill groups. Triangles are taken in list order
// (A, B, C); runs of triangles without a clipped vertex go to the index
// list, every other triangle is handled by its group: cut at the near
// plane into the batch (solid), drawn at once as a clipped polygon with
// edge flags (wireframe), or reduced to its unclipped vertices as points
// when it survives the cull test (point fill).
#include "layer/draw/sw_asm_frame.h"
#include "layer/hw3d/g4_state.h"

namespace {

// What becomes of a triangle with a clipped vertex. Triangles with no clipped vertex take the same
// index-list path in all three groups.
enum class Group { Solid, Wireframe, PointFill };

// Compared with the kRsCullMode render state in PointFill; a state outside these three values
// fails the test there, and the triangle gives no points.
constexpr ULONG kCullNone = 1;
constexpr ULONG kCullClockwise = 2;
constexpr ULONG kCullCounterClockwise = 3;

// Holds vertex ids after the index lookup, not positions in the walk. Bit j of a clip mask speaks
// of v[j].
struct Tri {
    ULONG v[3];  // A, B, C: vertices of the draw
};

// Positions of triangle i in list order.
void TrianglePositions(ULONG type, ULONG i, ULONG* p) {
    if (type == kPrimTriangleList) {
        p[0] = 3 * i, p[1] = 3 * i + 1, p[2] = 3 * i + 2;
    } else if (type == kPrimTriangleStrip) {
        // Odd strip triangles swap their first two positions so that the winding stays the same
        // along the strip: i = 1 gives 2, 1, 3.
        p[0] = (i & 1) ? i + 1 : i, p[1] = (i & 1) ? i : i + 1, p[2] = i + 2;
    } else {
        // The fan's centre comes last, as C, so a clipped centre shows as mask bit 4. Triangle 0
        // is 1, 2, 0.
        p[0] = i + 1, p[1] = i + 2, p[2] = 0;
    }
}

Tri TriangleAt(const AsmFrame& f, ULONG type, ULONG i) {
    ULONG p[3];
    TrianglePositions(type, i, p);
    return {{f.At(p[0]), f.At(p[1]), f.At(p[2])}};
}

// Batch vertices kept free behind the draw threshold. Solid tests the threshold after it has
// emitted up to 6 vertices, so no margin may fall below 6. With room for 100, a fan draws above
// 94: a batch of 94 still takes one whole triangle.
ULONG BatchMargin(ULONG type) { return type == kPrimTriangleList ? 12 : type == kPrimTriangleStrip ? 30 : 6; }

// The state of one call's walk. Run sets capacity before anything is emitted, and sets v0 and
// centre just for a fan whose centre is clipped.
struct Walk {
    AsmFrame& f;
    ULONG type;
    Group group;
    ULONG capacity;      // batch vertices before a draw
    const uint8_t* v0;   // vertex 0 of a fan whose centre is clipped (its copy)
    ULONG centre;        // its vertex id

    // Maps a vertex id to its bytes. While v0 is null the centre id means nothing and the
    // processed vertices are read directly.
    const uint8_t* V(ULONG x) const { return v0 && x == centre ? v0 : f.Vertex(x); }

    // Does no bounds check; the room comes from the capacity test that closes Solid.
    void Emit(const uint8_t* v) { AsmCopy(AsmBatchSlot(&f), v, f.stride); }

    // ---- solid ----
    void Solid(const Tri& t, ULONG mask) {
        // Mask bit 1 stands for A, 2 for B and 4 for C being clipped. AsmNear gets the clipped end
        // first, so a crossing starts as a copy of the clipped vertex and under flat shading keeps
        // its colours.
        const uint8_t* A = V(t.v[0]);
        const uint8_t* B = V(t.v[1]);
        const uint8_t* C = V(t.v[2]);
        uint8_t* i1 = f.scratch_a;
        uint8_t* i2 = f.scratch_b;
        // The output keeps the winding of A, B, C, and each emitted triangle opens with A or with
        // a crossing made from A. With flat shading its first vertex therefore carries A's colour;
        // keep that order when changing a case.
        switch (mask) {
        // One clipped vertex leaves a quad, sent as two triangles. Here it is i1 (on AB), B, C, i2
        // (on AC), split along the diagonal from i1 to C.
        case 1:
            AsmNear(&f, A, B, i1), AsmNear(&f, A, C, i2);
            Emit(i1), Emit(B), Emit(C), Emit(i1), Emit(C), Emit(i2);
            break;
        case 2:
            AsmNear(&f, B, A, i1), AsmNear(&f, B, C, i2);
            Emit(A), Emit(i1), Emit(i2), Emit(A), Emit(i2), Emit(C);
            break;
        case 4:
            AsmNear(&f, C, B, i1), AsmNear(&f, C, A, i2);
            Emit(A), Emit(B), Emit(i1), Emit(A), Emit(i1), Emit(i2);
            break;
        // Two clipped vertices leave one triangle: the crossings on AC and BC, then C.
        case 3:
            AsmNear(&f, A, C, i1), AsmNear(&f, B, C, i2);
            Emit(i1), Emit(i2), Emit(C);
            break;
        case 5:
            AsmNear(&f, A, B, i1), AsmNear(&f, C, B, i2);
            Emit(i1), Emit(B), Emit(i2);
            break;
        case 6:
            AsmNear(&f, B, A, i1), AsmNear(&f, C, A, i2);
            Emit(A), Emit(i1), Emit(i2);
            break;
        // Mask 7 lands here: the whole triangle is behind the near plane and adds nothing.
        default: return;
        }
        if (f.batch_count > capacity) AsmDrawBatch(&f, kPrimTriangleList);
    }

    // ---- wireframe ----
    // The polygon in front of the near plane, walked from `first` (0-2, in
    // list-order ids) around the triangle's winding; each polygon vertex
    // remembers the ids it came from.
    void Wireframe(const Tri& t, ULONG mask, ULONG first, bool rotate) {
        if (mask == 7) return;
        const uint8_t* P[3] = {V(t.v[0]), V(t.v[1]), V(t.v[2])};
        // A kept vertex has from equal to to; a crossing has the clipped end in from and the
        // unclipped end in to. One clipped vertex gives four entries, two give three, so four
        // slots are enough here and in the small buffer.
        ULONG from[4], to[4];
        ULONG n = 0;
        // Goes round the three edges, adding a kept start vertex and then a crossing where the
        // edge changes sides. With mask 1 and first 0 the result is 0-1, 1, 2, 0-2, where 0-1 is
        // the crossing between vertices 0 and 1.
        for (ULONG s = 0; s < 3; ++s) {
            const ULONG p = (first + s) % 3, q = (p + 1) % 3;
            const bool cp = mask >> p & 1, cq = mask >> q & 1;
            if (!cp) from[n] = to[n] = p, ++n;
            if (cp != cq) {
                from[n] = cp ? p : q;
                to[n] = cp ? q : p;
                ++n;
            }
        }
        if (rotate) {
            // The last vertex opens the polygon.
            const ULONG lf = from[n - 1], lt = to[n - 1];
            for (ULONG j = n - 1; j > 0; --j) from[j] = from[j - 1], to[j] = to[j - 1];
            from[0] = lf, to[0] = lt;
        }
        ULONG flags = 0;
        for (ULONG j = 0; j < n; ++j) {
            uint8_t* out = f.Small(j);
            if (from[j] == to[j])
                AsmCopy(out, P[from[j]], f.stride);
            else
                AsmNear(&f, P[from[j]], P[to[j]], out);
            const ULONG k = (j + 1) % n;
            // Edge j runs from polygon vertex j to the next one. It is flagged unless both ends
            // are crossings, since that edge lies along the cut and is not a side of the triangle.
            // Mask 1 from vertex 0 gives flags 7: the closing edge from 0-2 to 0-1 stays undrawn.
            if (from[j] == to[j] || from[k] == to[k]) flags |= 1u << j;
        }
        if (f.flat) {
            for (ULONG j = 0; j < n; ++j) {
                const bool gets = (mask == 6 && from[j] == 1 && to[j] == 0) || (mask == 5 && from[j] == 0 && to[j] == 1) ||
                                  (mask == 3 && from[j] == 1 && to[j] == 2) || (mask == 1 && from[j] == to[j]);
                // For mask 1 the crossings were made from A and already have its colours, so the
                // two kept vertices take them as well.
                if (gets) SwCopyFlatColours(f.Small(j), P[0], f.layout);
            }
        }
        // A fan of n vertices has n - 2 triangles, so one or two here. This goes through the small
        // buffer and leaves the batch untouched.
        AsmDrawSmall(&f, kPrimTriangleFan, n - 2, flags);
    }

    // ---- point fill ----
    void PointFill(const Tri& t, ULONG mask) {
        const uint8_t* P[3] = {V(t.v[0]), V(t.v[1]), V(t.v[2])};
        // The cull test has to happen here, on the whole triangle, because the points sent on have
        // no winding left to test.
        const ULONG cull = f.hw->render_state[kRsCullMode];
        const ULONG cw = SwIsClockwise(P[0], P[1], P[2]);
        const bool kept = cull == kCullNone || (cull == kCullClockwise && !cw) || (cull == kCullCounterClockwise && cw);
        if (!kept) return;
        for (ULONG j = 0; j < 3; ++j) {
            // No crossings are made: a clipped vertex is left out. Its colours can still be used,
            // as A supplies the flat colours even when A itself is clipped.
            if (mask >> j & 1) continue;
            uint8_t* slot = AsmBatchSlot(&f);
            AsmCopy(slot, P[j], f.stride);
            if (f.flat) SwCopyFlatColours(slot, P[0], f.layout);
        }
        // The triangle has at least one clipped vertex, so at most two points were added, which
        // matches the margin of 2 that Run takes off.
        if (f.batch_count > capacity) AsmDrawBatch(&f, kPrimPointList);
    }

    void Clipped(const Tri& t, ULONG mask, bool fan_centre) {
        switch (group) {
        case Group::Solid: Solid(t, mask); break;
        case Group::PointFill: PointFill(t, mask); break;
        case Group::Wireframe:
            // A fan's triangle (k-1, k, 0) opens at its centre.
            if (fan_centre)
                Wireframe(t, mask, 2, mask == 5);
            else
                Wireframe(t, mask, 0, false);
            break;
        }
    }

    // A nonzero clip word counts as clipped, whichever bits are set. A and C clipped give 1 | 4 =
    // 5.
    ULONG Mask(const Tri& t) const {
        ULONG m = 0;
        for (ULONG j = 0; j < 3; ++j)
            if (f.Clipped(t.v[j])) m |= 1u << j;
        return m;
    }

    // Writes triangles first to end - 1 as separate index triples, so strips and fans become a
    // list. Strip triangles 2 and 3 give 2, 3, 4 and 4, 3, 5 when not indexed. AsmAppendRun may
    // split the run, hence the offset by done.
    void Commit(ULONG first, ULONG end) {
        AsmAppendRun(&f, end - first, 3, [&](ULONG* out, ULONG done, ULONG take) {
            for (ULONG j = 0; j < take; ++j) {
                const Tri t = TriangleAt(f, type, first + done + j);
                out[3 * j] = t.v[0], out[3 * j + 1] = t.v[1], out[3 * j + 2] = t.v[2];
            }
        });
    }

    ULONG BatchType() const { return group == Group::PointFill ? kPrimPointList : kPrimTriangleList; }

    void Run() {
        const ULONG n = f.count;
        // Also keeps n - 2 below from wrapping round, as the count is unsigned.
        if (n < 3) return;
        const ULONG tris = type == kPrimTriangleList ? n / 3 : n - 2;
        const ULONG room = kAsmBatchWords / f.words;
        capacity = group == Group::PointFill ? room - 2 : room - BatchMargin(type);
        if (type == kPrimTriangleFan && f.Clipped(f.At(0))) {
            // Every triangle shares the clipped centre: no index runs.
            centre = f.At(0);
            // The copy has its own buffer because scratch_a and scratch_b are overwritten by each
            // cut triangle.
            AsmCopy(f.centre, f.Vertex(centre), f.stride);
            v0 = f.centre;
            for (ULONG i = 0; i < tris; ++i) {
                const Tri t = TriangleAt(f, type, i);
                Clipped(t, Mask(t), true);
            }
            // This path fills no index list, so the index state is not overridden and the batch
            // alone is flushed. For wireframe the batch is empty and nothing is drawn.
            AsmDrawBatch(&f, BatchType());
            return;
        }
        AsmOverrideIndexState(&f);
        ULONG run = 0;
        bool in_run = false;
        // Collects neighbouring unclipped triangles into one run and commits it when a clipped one
        // arrives. Masks 0, 0, 1, 0 commit triangles 0-1, handle 2, and commit 3 after the loop.
        for (ULONG i = 0; i < tris; ++i) {
            const Tri t = TriangleAt(f, type, i);
            const ULONG mask = Mask(t);
            if (mask == 0) {
                if (!in_run) run = i, in_run = true;
                continue;
            }
            if (in_run) Commit(run, i), in_run = false;
            Clipped(t, mask, false);
        }
        if (in_run) Commit(run, tris);
        // Both queues hold leftovers at this point. Wireframe polygons were already drawn inside
        // the loop, so draws do not follow list order.
        AsmDrawList(&f);
        AsmDrawBatch(&f, BatchType());
    }
};

void Assemble(LayerContext* ctx, ULONG type, SwDrawRecord* record, void* request, AsmIndexKind kind, Group group) {
    // Relies on list, strip and fan having consecutive values in that order.
    if (type < kPrimTriangleList || type > kPrimTriangleFan) return;
    AsmFrame f;
    if (AsmBegin(&f, ctx, type, record, request, kind)) {
        f.list_type = kPrimTriangleList;
        // The zero capacity is a placeholder that Run replaces.
        Walk w{f, type, group, 0, nullptr, 0};
        w.Run();
    }
    // Runs after a failed AsmBegin too, since that may already have locked the index buffer.
    AsmEnd(&f);
}

}  // namespace

// In these entries the index kind must match the request type: AsmBegin casts the untyped pointer
// by the kind alone.
void SwAssembleSolid(LayerContext* ctx, ULONG type, SwDrawRecord* record, DrawRequest* request) {
    Assemble(ctx, type, record, request, kAsmNonIndexed, Group::Solid);
}
void SwAssembleSolid32(LayerContext* ctx, ULONG type, SwDrawRecord* record, DrawIndexedRequest* request) {
    Assemble(ctx, type, record, request, kAsmIndex32, Group::Solid);
}
void SwAssembleSolid16(LayerContext* ctx, ULONG type, SwDrawRecord* record, DrawIndexedRequest* request) {
    Assemble(ctx, type, record, request, kAsmIndex16, Group::Solid);
}
void SwAssembleWireframe(LayerContext* ctx, ULONG type, SwDrawRecord* record, DrawRequest* request) {
    Assemble(ctx, type, record, request, kAsmNonIndexed, Group::Wireframe);
}
void SwAssembleWireframe32(LayerContext* ctx, ULONG type, SwDrawRecord* record, DrawIndexedRequest* request) {
    Assemble(ctx, type, record, request, kAsmIndex32, Group::Wireframe);
}
void SwAssembleWireframe16(LayerContext* ctx, ULONG type, SwDrawRecord* record, DrawIndexedRequest* request) {
    Assemble(ctx, type, record, request, kAsmIndex16, Group::Wireframe);
}
void SwAssemblePointFill(LayerContext* ctx, ULONG type, SwDrawRecord* record, DrawRequest* request) {
    Assemble(ctx, type, record, request, kAsmNonIndexed, Group::PointFill);
}
void SwAssemblePointFill32(LayerContext* ctx, ULONG type, SwDrawRecord* record, DrawIndexedRequest* request) {
    Assemble(ctx, type, record, request, kAsmIndex32, Group::PointFill);
}
void SwAssemblePointFill16(LayerContext* ctx, ULONG type, SwDrawRecord* record, DrawIndexedRequest* request) {
    Assemble(ctx, type, record, request, kAsmIndex16, Group::PointFill);
}
