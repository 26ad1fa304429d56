// Software primitive assembly: the frame every member sets up, the index
// list and batch queues, the index-state override, the near-plane edge
// clip, the flat-colour copy, the winding test and the group entries.
#include "layer/draw/sw_assembly.h"

#include <initializer_list>

#include "layer/draw/sw_asm_frame.h"
#include "layer/hal/adapter_hal.h"
#include "layer/hw3d/g4_state.h"
#include "layer/surface/surface_lock.h"

namespace {

constexpr ULONG kShadeFlat = 1;
// Placement given to the index state while it points at the index list, which is plain memory and
// not a surface.
constexpr ULONG kIndexInCallerMemory = kHw3DPlacementNone;


// Truncates toward zero and then keeps the low byte, so it wraps and does not clamp. 10 to 20 at t
// = 0.25 is 12.5 and gives 12; 0 to 200 at t = 1.5 would be 300 and give 44.
ULONG LerpByte(ULONG a, ULONG b, float t) {
    const float fa = static_cast<float>(a), fb = static_cast<float>(b);
    return static_cast<ULONG>(static_cast<LONG>(fa + (fb - fa) * t)) & 0xFF;
}
// Blends the four bytes separately so that no carry passes from one channel to the next.
ULONG LerpColour(ULONG a, ULONG b, float t) {
    ULONG out = 0;
    for (ULONG s = 0; s < 32; s += 8) out |= LerpByte((a >> s) & 0xFF, (b >> s) & 0xFF, t) << s;
    return out;
}

// Offset 0 means the element is absent, as the position sits there. With a stride of 24 a 4-byte
// element fits at 20 but not at 24.
bool Fits(ULONG offset, ULONG bytes, ULONG stride) { return offset != 0 && offset + bytes <= stride; }

// The layout with every element that would reach past the vertex dropped.
void SafeLayout(const VertexLayout* in, ULONG stride, VertexLayout* out) {
    *out = in ? *in : VertexLayout{};
    // Zeroing an offset is enough to drop an element: SwClipEdgeNear and SwCopyFlatColours skip
    // those at 0.
    if (!Fits(out->diffuse_offset, 4, stride)) out->diffuse_offset = 0;
    if (!Fits(out->specular_offset, 4, stride)) out->specular_offset = 0;
    if (!Fits(out->fog_offset, 4, stride)) out->fog_offset = 0;
    for (ULONG i = 0; i < kLayoutTexSets; ++i) {
        if (out->tex_floats[i] > 4) out->tex_floats[i] = 4;
        if (!Fits(out->tex_offset[i], 4u * out->tex_floats[i], stride)) {
            // One bad set drops all later ones too, in step with SwClipEdgeNear, which stops at
            // the first zero offset.
            for (ULONG j = i; j < kLayoutTexSets; ++j) out->tex_offset[j] = 0;
            break;
        }
    }
}

// The index data of an indexed member, and its size; false when none can be read.
bool IndexSource(AsmFrame* f, const DrawIndexedRequest* r, ULONG size) {
    Hw3DContext* hw = f->hw;
    // Byte offset of the first index. A nonzero extra_word means start_index is already in bytes:
    // 6 stays 6, where otherwise 6 indices of 2 bytes give 12. The 64-bit product cannot overflow.
    const uint64_t first = r->extra_word ? uint64_t{r->start_index} : uint64_t{r->start_index} * size;
    // A 16-bit request may bring its own index pointer, which then replaces the context's index
    // buffer. A 32-bit request does not take this branch.
    if (size == 2 && r->indices) {
        f->indices = static_cast<const uint8_t*>(r->indices) + first;
        return true;
    }
    if (hw->index.stride != size) return false;
    const uint8_t* base = nullptr;
    if (hw->index_buffer) {
        void* p = nullptr;
        if (LockSurfaceData(f->ctx, hw->index_buffer, &p) != kLayerOk || !p) return false;
        // Recorded before the later checks can fail, so that AsmEnd unlocks the surface on those
        // paths as well.
        f->locked = hw->index_buffer;
        base = static_cast<const uint8_t*>(p);
    } else {
        base = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(hw->index.address));
    }
    if (!base) return false;
    // A recorded size of 0 skips the test. Otherwise all walked indices must lie inside: first 12
    // with six 2-byte indices needs 24 bytes.
    if (hw->index.size && first + uint64_t{f->count} * size > hw->index.size) return false;
    f->indices = base + first;
    return true;
}

}  // namespace

// ---- shared routines ----

void SwClipEdgeNear(const uint8_t* a, const uint8_t* b, const VertexLayout* l, ULONG tex_sets, bool flat,
                    uint8_t* out) {
    // Processed vertices hold x, y, z divided by w, and 1/w at byte 12. Multiplying by w undoes
    // the division, so that the edge is straight in t again and can be cut linearly.
    const float wa = 1.0f / AsmFloat(a, 12), wb = 1.0f / AsmFloat(b, 12);
    const float za = AsmFloat(a, 8) * wa, zb = AsmFloat(b, 8) * wb;
    // The crossing is where z reaches 0. The ends must lie on opposite sides, which keeps t
    // between 0 and 1 and the divisor away from 0. With za = -1 and zb = 3, t is 0.25.
    const float t = za / (za - zb);
    const float w = wa + (wb - wa) * t;
    const float xa = AsmFloat(a, 0) * wa, ya = AsmFloat(a, 4) * wa;
    const float x = xa + (AsmFloat(b, 0) * wb - xa) * t;
    const float y = ya + (AsmFloat(b, 4) * wb - ya) * t;
    // Flat shading keeps the colour of a, so the order of the two ends matters to callers.
    if (l->diffuse_offset) {
        const ULONG ca = AsmWord(a, l->diffuse_offset);
        AsmSetWord(out, l->diffuse_offset, flat ? ca : LerpColour(ca, AsmWord(b, l->diffuse_offset), t));
    }
    if (l->specular_offset) {
        const ULONG ca = AsmWord(a, l->specular_offset), cb = AsmWord(b, l->specular_offset);
        // The top byte is blended even under flat shading, while the colour below it stays that of
        // a. From 0x40112233 towards a top byte of 0xC0 at t = 0.25 the result is 0x60112233.
        const ULONG fog = LerpByte(ca >> 24, cb >> 24, t);
        AsmSetWord(out, l->specular_offset, flat ? (ca & 0xFFFFFF) | (fog << 24) : LerpColour(ca, cb, t));
    }
    if (l->fog_offset) {
        const float fa = AsmFloat(a, l->fog_offset);
        AsmSetFloat(out, l->fog_offset, fa + (AsmFloat(b, l->fog_offset) - fa) * t);
    }
    // Texture values blend directly with t, as t was measured before the division by w. The loop
    // ends at the first absent set.
    if ((l->derived_code >> 8) & 0xF) {
        for (ULONG i = 0; i < tex_sets && i < kLayoutTexSets && l->tex_offset[i]; ++i) {
            for (ULONG c = 0; c < l->tex_floats[i]; ++c) {
                const size_t off = l->tex_offset[i] + 4u * c;
                const float ua = AsmFloat(a, off);
                AsmSetFloat(out, off, ua + (AsmFloat(b, off) - ua) * t);
            }
        }
    }
    // Divides by the new w again and stores 1/w, the form the inputs had. The position goes out
    // last and was read first, so out may be the same vertex as a.
    AsmSetFloat(out, 0, x / w);
    AsmSetFloat(out, 4, y / w);
    AsmSetFloat(out, 8, 0.0f / w);
    AsmSetFloat(out, 12, 1.0f / w);
}

// The specular top byte stays that of dst, because it is blended per vertex even when flat. With
// dst 0x80112233 and src 0x10AABBCC the result is 0x80AABBCC.
void SwCopyFlatColours(uint8_t* dst, const uint8_t* src, const VertexLayout* l) {
    if (l->diffuse_offset) AsmSetWord(dst, l->diffuse_offset, AsmWord(src, l->diffuse_offset));
    if (l->specular_offset) {
        const ULONG keep = AsmWord(dst, l->specular_offset) & 0xFF000000u;
        AsmSetWord(dst, l->specular_offset, keep | (AsmWord(src, l->specular_offset) & 0xFFFFFF));
    }
}

// Compares the two halves of a cross product, with y pointing down the screen. (0,0), (1,0), (0,1)
// gives 1 > 0, so clockwise. A triangle without area compares equal and starts as not clockwise.
ULONG SwIsClockwise(const uint8_t* a, const uint8_t* b, const uint8_t* c) {
    const float xa = AsmFloat(a, 0), ya = AsmFloat(a, 4);
    ULONG cw = (AsmFloat(c, 4) - ya) * (AsmFloat(b, 0) - xa) > (AsmFloat(b, 4) - ya) * (AsmFloat(c, 0) - xa) ? 1 : 0;
    // A negative 1/w means the division mirrored that vertex through the origin, which reverses
    // the apparent winding. One such vertex flips the answer and two cancel out.
    for (const uint8_t* v : {a, b, c})
        if (AsmFloat(v, 12) < 0.0f) cw ^= 1;
    return cw;
}

// ---- the frame ----

bool AsmBegin(AsmFrame* f, LayerContext* ctx, ULONG type, SwDrawRecord* record, void* request, AsmIndexKind kind) {
    // A false return at any stage leaves a frame that AsmEnd can take: it touches hw only after an
    // override and unlocks only a recorded surface.
    Hw3DContext* hw = ctx ? ctx->current_3d : nullptr;
    if (!hw || !record || !request || !ctx->draw_ops) return false;
    if (!EnsureAssemblyBuffers(ctx)) return false;
    f->ctx = ctx;
    f->hw = hw;
    f->kind = kind;
    f->list = static_cast<ULONG*>(DrawAssemblyBuffer(ctx, 0));
    f->batch = static_cast<uint8_t*>(DrawAssemblyBuffer(ctx, 1));
    const Hw3DStreamRecord& s0 = hw->stream[0];
    f->stride = s0.stride;
    // The scratch and small buffers are sized for kAsmMaxVertexBytes, and the batch capacity is
    // worked out in whole 4-byte words, hence both limits.
    if (f->stride == 0 || f->stride > kAsmMaxVertexBytes || (f->stride & 3)) return false;
    f->words = f->stride / 4;
    f->vertices = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(s0.address)) + s0.offset;
    if (!s0.address) return false;
    SafeLayout(static_cast<const VertexLayout*>(DrawStagesOf(ctx)->LayoutToken(hw)), f->stride, &f->safe_layout);
    f->layout = &f->safe_layout;
    const ULONG* lim = CtxLimits(ctx);
    // Without limits, or with a larger first entry, the layout's own number of sets applies.
    f->tex_sets = lim && lim[0] < kLayoutTexSets ? lim[0] : kLayoutTexSets;
    f->flat = hw->render_state[kRsShadeMode] == kShadeFlat;

    ULONG range = 0;
    f->indexed = DrawIndexedRequest{};
    if (kind == kAsmNonIndexed) {
        const auto* r = static_cast<const DrawRequest*>(request);
        f->count = VertexCountForPrimitives(type, r->primitive_count);
        // A non-indexed walk names vertices 0 to count - 1, so the range is the count itself.
        f->min_index = 0;
        range = f->count;
    } else {
        const auto* r = static_cast<const DrawIndexedRequest*>(request);
        f->count = VertexCountForPrimitives(type, r->primitive_count);
        f->min_index = r->min_index;
        range = r->vertex_count;
        // The count must be set before this call, as IndexSource uses it for its size test.
        if (f->count == 0 || !IndexSource(f, r, kind == kAsmIndex32 ? 4 : 2)) return false;
        f->indexed.indices_prepared = r->indices_prepared;
    }
    if (f->count == 0 || range == 0) return false;
    // Every named vertex has its clip word and its processed vertex.
    const uint64_t end = uint64_t{f->min_index} + range;
    ULONG capacity = 0;
    f->clip = DrawScratch(ctx, &capacity);
    // Clip words start at min_index while processed vertices start at 0, so the two checks differ.
    // With min_index 100 and a range of 20, 20 clip words are needed but 120 vertices of output.
    if (!f->clip || range > capacity || end > 0xFFFFFFFFull) return false;
    // An output_size of 0 skips this check.
    if (record->output_size && end * f->stride > record->output_size) return false;
    // Checks the walked indices once, up front. Clipped and Vertex have no checks of their own and
    // depend on this loop; with min_index 100 and range 20 it admits 100 to 119.
    if (kind != kAsmNonIndexed) {
        for (ULONG k = 0; k < f->count; ++k) {
            const ULONG x = f->At(k);
            if (x < f->min_index || x >= end) return false;
        }
    }
    // Fields shared by the list draws of this call; AsmDrawList fills in the primitive count and
    // start.
    f->indexed.min_index = f->min_index;
    f->indexed.vertex_count = range;
    f->indexed.unread6 = 0xFFFFFFFF;
    f->indexed.edge_flags = kDrawNoEdgeFlags;
    f->indexed.one = 1;
    f->plain = DrawRequest{};
    f->plain.edge_flags = kDrawNoEdgeFlags;
    f->plain.vertices = f->batch;
    f->plain.one = 1;
    return true;
}

// Safe to repeat: a second save would store the override itself as the caller's state. The stride
// becomes 4 even for 16-bit draws, because the list holds ULONGs. The walk goes on reading the
// caller's indices through f->indices, fetched earlier.
void AsmOverrideIndexState(AsmFrame* f) {
    if (f->overridden) return;
    Hw3DContext* hw = f->hw;
    f->saved_surface = hw->index_buffer;
    f->saved_size = hw->index.stride;
    f->saved_address = hw->index.address;
    f->saved_placement = hw->index.placement;
    f->saved_handle = hw->index.value;
    hw->index_buffer = nullptr;
    hw->index.stride = 4;
    hw->index.address = reinterpret_cast<uintptr_t>(f->list);
    hw->index.placement = kIndexInCallerMemory;
    hw->index.value = 0;
    DrawMark(hw, kAsmIdIndexBuffer);
    f->overridden = true;
}

// Restores the saved fields and marks the state again so that the change back is noticed like the
// override was. Clearing the flag and the locked pointer makes a second call do nothing.
void AsmEnd(AsmFrame* f) {
    Hw3DContext* hw = f->hw;
    if (f->overridden) {
        hw->index_buffer = f->saved_surface;
        hw->index.stride = f->saved_size;
        hw->index.address = f->saved_address;
        hw->index.placement = f->saved_placement;
        hw->index.value = f->saved_handle;
        DrawMark(hw, kAsmIdIndexBuffer);
        f->overridden = false;
    }
    if (f->locked) UnlockSurfaceData(f->ctx, f->locked);
    f->locked = nullptr;
}

// The list is filled from its start and holds final vertex ids, so start and base are 0. Counts
// are reset even when nothing was drawn. The index state must be overridden before a non-empty
// list gets here.
void AsmDrawList(AsmFrame* f) {
    if (f->list_prims) {
        f->indexed.primitive_count = f->list_prims;
        f->indexed.start_index = 0;
        f->indexed.base_vertex = 0;
        DrawCallIndexedPrim(f->ctx, f->list_type, &f->indexed);
    }
    f->list_count = 0;
    f->list_prims = 0;
}

void AsmDrawBatch(AsmFrame* f, ULONG type) {
    if (f->batch_count) {
        f->plain.vertices = f->batch;
        f->plain.start = 0;
        f->plain.edge_flags = kDrawNoEdgeFlags;
        // The batch holds separate primitives: 12 vertices are 4 triangles, 6 lines or 12 points.
        f->plain.primitive_count = type == kPrimTriangleList ? f->batch_count / 3
                                    : type == kPrimLineList   ? f->batch_count / 2
                                                              : f->batch_count;
        DrawCallPrim(f->ctx, type, &f->plain);
    }
    f->batch_count = 0;
}

// Borrows the plain request and puts the batch pointer and edge flags back afterwards. The
// primitive count stays changed, but both users set it before drawing.
void AsmDrawSmall(AsmFrame* f, ULONG type, ULONG prims, ULONG edge_flags) {
    f->plain.vertices = f->small_buffer;
    f->plain.start = 0;
    f->plain.edge_flags = edge_flags;
    f->plain.primitive_count = prims;
    DrawCallPrim(f->ctx, type, &f->plain);
    f->plain.vertices = f->batch;
    f->plain.edge_flags = kDrawNoEdgeFlags;
}

// ---- the group entries ----

namespace {

using PlainMember = void (*)(LayerContext*, ULONG, SwDrawRecord*, DrawRequest*);
using IndexedMember = void (*)(LayerContext*, ULONG, SwDrawRecord*, DrawIndexedRequest*);

// Chooses the member by assembler and takes the primitive type from the record. The assembler also
// decides the cast, so it must agree with what request points to; an unknown value draws nothing.
void Pick(LayerContext* ctx, SwDrawRecord* record, void* request, ULONG assembler, PlainMember plain,
          IndexedMember m32, IndexedMember m16) {
    if (!record || !request) return;
    const ULONG type = record->primitive_type;
    switch (assembler) {
    case kAssemblerNonIndexed: plain(ctx, type, record, static_cast<DrawRequest*>(request)); break;
    case kAssemblerIndexed: m32(ctx, type, record, static_cast<DrawIndexedRequest*>(request)); break;
    case kAssemblerIndexedSecond: m16(ctx, type, record, static_cast<DrawIndexedRequest*>(request)); break;
    default: break;
    }
}

}  // namespace

// The four group entries differ only in the three members they hand to Pick.
void SwAssembleSolidGroup(LayerContext* ctx, SwDrawRecord* record, void* request, ULONG assembler) {
    Pick(ctx, record, request, assembler, SwAssembleSolid, SwAssembleSolid32, SwAssembleSolid16);
}
void SwAssembleWireframeGroup(LayerContext* ctx, SwDrawRecord* record, void* request, ULONG assembler) {
    Pick(ctx, record, request, assembler, SwAssembleWireframe, SwAssembleWireframe32, SwAssembleWireframe16);
}
void SwAssemblePointFillGroup(LayerContext* ctx, SwDrawRecord* record, void* request, ULONG assembler) {
    Pick(ctx, record, request, assembler, SwAssemblePointFill, SwAssemblePointFill32, SwAssemblePointFill16);
}
void SwAssembleLinePointGroup(LayerContext* ctx, SwDrawRecord* record, void* request, ULONG assembler) {
    Pick(ctx, record, request, assembler, SwAssembleLinePoint, SwAssembleLinePoint32, SwAssembleLinePoint16);
}
