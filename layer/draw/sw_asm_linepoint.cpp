// Software assembly of point lists, line lists and line strips. Unclipped
// points and lines go to the index list (line strips as a line list);
// clipped points are dropped; a line with one clipped end is cut at the
// near plane, and the one or two cut lines that meet a run of clipped
// vertices are drawn at once from the small buffer.
#include "layer/draw/sw_asm_frame.h"

namespace {

struct LineWalk {
    AsmFrame& f;
    ULONG type;
    ULONG small = 0;  // cut lines pending in the small buffer

    void DrawSmall() {
        if (small) AsmDrawSmall(&f, kPrimLineList, small, kDrawNoEdgeFlags);
        small = 0;
    }
    // The line (a, b) with one clipped end, cut where it meets the near plane.
    void Cut(ULONG a, ULONG b, bool a_clipped) {
        uint8_t* out = f.Small(2 * small);
        const uint8_t* A = f.Vertex(a);
        const uint8_t* B = f.Vertex(b);
        if (a_clipped) {
            AsmNear(&f, A, B, out);
            AsmCopy(f.Small(2 * small + 1), B, f.stride);
        } else {
            AsmCopy(out, A, f.stride);
            AsmNear(&f, B, A, f.Small(2 * small + 1));
        }
        ++small;
    }

    // Positions of segment j.
    void Ends(ULONG j, ULONG* p, ULONG* q) const {
        if (type == kPrimLineList)
            *p = 2 * j, *q = 2 * j + 1;
        else
            *p = j, *q = j + 1;
    }

    void Commit(ULONG first, ULONG end) {
        if (type == kPrimPointList) {
            AsmAppendRun(&f, end - first, 1, [&](ULONG* out, ULONG done, ULONG take) {
                for (ULONG j = 0; j < take; ++j) out[j] = f.At(first + done + j);
            });
            return;
        }
        AsmAppendRun(&f, end - first, 2, [&](ULONG* out, ULONG done, ULONG take) {
            for (ULONG j = 0; j < take; ++j) {
                ULONG p, q;
                Ends(first + done + j, &p, &q);
                out[2 * j] = f.At(p), out[2 * j + 1] = f.At(q);
            }
        });
    }

    void Run() {
        const ULONG n = f.count;
        AsmOverrideIndexState(&f);
        ULONG run = 0;
        bool in_run = false;
        if (type == kPrimPointList) {
            f.list_type = kPrimPointList;
            for (ULONG k = 0; k < n; ++k) {
                if (!f.Clipped(f.At(k))) {
                    if (!in_run) run = k, in_run = true;
                    continue;
                }
                if (in_run) Commit(run, k), in_run = false;
            }
            if (in_run) Commit(run, n);
            AsmDrawList(&f);
            return;
        }
        f.list_type = kPrimLineList;
        const ULONG lines = type == kPrimLineList ? n / 2 : (n >= 2 ? n - 1 : 0);
        for (ULONG j = 0; j < lines; ++j) {
            ULONG p, q;
            Ends(j, &p, &q);
            const ULONG a = f.At(p), b = f.At(q);
            const bool ca = f.Clipped(a), cb = f.Clipped(b);
            // An unclipped first end closes the clipped run before it.
            if (!ca) DrawSmall();
            if (!ca && !cb) {
                if (!in_run) run = j, in_run = true;
                continue;
            }
            if (in_run) Commit(run, j), in_run = false;
            if (ca && cb) continue;
            Cut(a, b, ca);
            if (ca) DrawSmall();
        }
        if (in_run) Commit(run, lines);
        DrawSmall();
        AsmDrawList(&f);
    }
};

void Assemble(LayerContext* ctx, ULONG type, SwDrawRecord* record, void* request, AsmIndexKind kind) {
    if (type < kPrimPointList || type > kPrimLineStrip) return;
    AsmFrame f;
    if (AsmBegin(&f, ctx, type, record, request, kind)) {
        LineWalk w{f, type};
        w.Run();
    }
    AsmEnd(&f);
}

}  // namespace

void SwAssembleLinePoint(LayerContext* ctx, ULONG type, SwDrawRecord* record, DrawRequest* request) {
    Assemble(ctx, type, record, request, kAsmNonIndexed);
}
void SwAssembleLinePoint32(LayerContext* ctx, ULONG type, SwDrawRecord* record, DrawIndexedRequest* request) {
    Assemble(ctx, type, record, request, kAsmIndex32);
}
void SwAssembleLinePoint16(LayerContext* ctx, ULONG type, SwDrawRecord* record, DrawIndexedRequest* request) {
    Assemble(ctx, type, record, request, kAsmIndex16);
}
