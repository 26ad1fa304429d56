// The software vertex path of the generic slots and the draw dispatcher:
// vertices are processed on the CPU into a buffer of processed vertices,
// stream 0 is pointed at them, and the dispatcher assembles primitives in
// software, clips them on the CPU or hands them to the row's per-primitive
// writers; afterwards everything the path changed is put back.
#include <cstring>

#include "layer/context/ctx_hw3d.h"
#include "layer/core/mem_alloc.h"
#include "layer/core/options.h"
#include "layer/draw/draw_internal.h"
#include "layer/hal/adapter_hal.h"
#include "layer/hw3d/g4_state.h"

// The count is made in 32 bits and wraps for a huge n. DrawFitsBuffers makes the same count in 64
// bits and refuses a draw above 0xFFFFFFFF. Four triangles take 12 vertices as a list and 6 as a
// strip or fan.
ULONG VertexCountForPrimitives(ULONG type, ULONG n) {
    // Without this test an empty strip or fan would still count the one or two vertices it starts
    // with.
    if (n == 0) return 0;
    switch (type) {
    case kPrimPointList: return n;
    case kPrimLineList: return 2 * n;
    case kPrimLineStrip: return n + 1;
    case kPrimTriangleList: return 3 * n;
    case kPrimTriangleStrip:
    case kPrimTriangleFan: return n + 2;
    default: return 0;
    }
}

// Returns 0 for a format it does not know, so a caller must test the result before dividing by it.
// One format has 4 bits, which a division by 8 would turn into 0 bytes.
ULONG SurfaceFormatBitsPerPixel(ULONG format) {
    constexpr ULONG kNv12 = 0x3231564E;  // 'NV12'
    switch (format) {
    case 2050: case 2053: case 2054: case 2062: case 2067: case 2068: case 133127: case 133129: return 8;
    case 4129: case 4130: case 4131: case 4132: case 4135: case 4136: case 4137: case 4140: case 8260: case kNv12:
        return 16;
    case 6191: return 24;
    case 8257: return 32;
    case 66560: return 4;
    default: break;
    }
    // The ranges are tried after the single codes. 8257 is answered by the switch, while 8255 and
    // 8256 lie between the range and that case and give 0.
    if (format >= 4120 && format <= 4125) return 16;
    if (format >= 8240 && format <= 8254) return 32;
    return 0;
}

namespace {

constexpr ULONG kFillPoint = 1;
constexpr ULONG kFillWireframe = 2;
constexpr ULONG kFillSolid = 3;
constexpr ULONG kRsClipPlaneEnable = 152;
constexpr ULONG kClipPlanes = 6;
constexpr ULONG kTexSets = 8;  // texture-coordinate sets of a vertex format
constexpr ULONG kPlacementNone = kHw3DPlacementNone;

// ---- the clip stage's per-plane values ----

bool ClipValuesWanted(LayerContext* ctx) {
    const ULONG* lim = CtxLimits(ctx);
    if (!lim) return false;
    const ULONG w = lim[kDrawLimitsClipWord];
    // The off bit wins when both bits are set.
    return (w & kDrawLimitsClipValues) && !(w & kDrawLimitsClipValuesOff);
}

ULONG PopCount(ULONG v) {
    ULONG n = 0;
    // Each round clears the lowest set bit, so the loop runs once per set bit: 101100 in binary
    // takes three rounds.
    for (; v; v &= v - 1) ++n;
    return n;
}

// D3DFVF_TEXTUREFORMAT size code of a set of `floats` floats (1 to 3).
uint64_t SizeCode(ULONG floats) { return floats == 1 ? 3 : floats == 2 ? 0 : 1; }

// Each set has a two-bit size code from bit 16 up. The old code is cleared first because OR alone
// would mix the two: set 2 with 3 floats clears bits 20 and 21, then writes 1 there.
uint64_t WithSet(uint64_t format, ULONG set, ULONG floats) {
    const ULONG shift = 16 + 2 * set;
    return (format & ~(uint64_t{3} << shift)) | (SizeCode(floats) << shift);
}

}  // namespace

// Widens the current vertex layout by one float per enabled clip plane, stored as extra
// texture-coordinate sets. It changes the shared layout in place, so the caller must put back what
// `saved` holds once the draw is over. `saved->valid` stays 0 when there was no complete layout to
// save.
void SetupClipStreams(LayerContext* ctx, Hw3DContext* hw, SwDrawRecord* record, DrawClipSaved* saved) {
    saved->valid = 0;
    if (!ClipValuesWanted(ctx)) return;
    DrawLayoutRef layout = {};
    if (!DrawStagesOf(ctx)->CurrentLayout(hw, &layout) || !layout.stride || !layout.size || !layout.format) return;
    *saved = DrawClipSaved{1, *layout.stride, *layout.size, *layout.format, record->output_decl};
    // Only the bits of the six planes count. With none enabled the layout stays as it is, but
    // `saved` is already valid, and the caller's restore then writes the same values back.
    const ULONG c = PopCount(hw->render_state[kRsClipPlaneEnable] & ((1u << kClipPlanes) - 1));
    if (c == 0) return;
    uint64_t format = *layout.format;
    const ULONG d = static_cast<ULONG>((format >> 8) & 0xF);
    // A set takes at most three floats, so the count is rounded up: 3 planes need one set, 4 need
    // two.
    const ULONG added = (c + 2) / 3;
    // The values go into sets d and d + 1; a format that has no room for
    // them among the eight sets keeps its layout.
    if (d + added > kTexSets) return;
    *layout.size = static_cast<uint16_t>(*layout.size + 4 * c);
    *layout.stride = static_cast<uint16_t>(record->output_stride);
    // With d = 2 and 5 planes the vertex grows by 20 bytes and the format goes from 2 sets to 4:
    // set 2 gets 3 floats and set 3 the other 2.
    format = (format & ~uint64_t{0xF00}) | (uint64_t{d + added} << 8);
    if (c <= 3) {
        format = WithSet(format, d, c);
    } else {
        format = WithSet(format, d, 3);
        format = WithSet(format, d + 1, c - 3);
    }
    *layout.format = format;
    VpSetClipFormat(hw, format);
    // The size codes of the eight sets end at bit 31, so the cut to 32 bits keeps them all.
    record->output_decl = static_cast<ULONG>(format);
}

// ---- the dispatcher ----

namespace {

// Picks the index reader and the primitive group, then calls the stage's assembler. It has no
// result: a failed buffer reservation, an unknown type or an unknown fill mode drops the draw
// silently.
void Assemble(LayerContext* ctx, Hw3DContext* hw, SwDrawRecord* record, void* request, ULONG indexed) {
    ULONG assembler = kAssemblerNonIndexed;
    if (indexed) {
        const auto* r = static_cast<const DrawIndexedRequest*>(request);
        // 16-bit indices: the bound ones, or the caller's own (also the
        // culling pre-pass's rewrite).
        assembler = hw->index.stride == 2 || r->indices || r->indices_prepared ? kAssemblerIndexedSecond
                                                                             : kAssemblerIndexed;
    }
    if (!EnsureAssemblyBuffers(ctx)) return;
    const ULONG type = record->primitive_type;
    ULONG group;
    // The range tests rely on the point and line types, and likewise the triangle types, having
    // consecutive values.
    if (type >= kPrimPointList && type <= kPrimLineStrip) {
        group = kAsmGroupPointLine;
    } else if (type >= kPrimTriangleList && type <= kPrimTriangleFan) {
        // The fill mode matters to triangles only; points and lines were sorted out above.
        switch (hw->render_state[kRsFillMode]) {
        case kFillSolid: group = kAsmGroupSolid; break;
        case kFillWireframe: group = kAsmGroupWireframe; break;
        case kFillPoint: group = kAsmGroupPointFill; break;
        default: return;
        }
    } else {
        return;
    }
    DrawStagesOf(ctx)->Assemble[group](ctx, record, request, assembler);
}

// `indexed` must match the real type behind `request`, since the casts check nothing.
ULONG CallPrim(LayerContext* ctx, ULONG type, void* request, ULONG indexed) {
    return indexed ? DrawCallIndexedPrim(ctx, type, static_cast<DrawIndexedRequest*>(request))
                   : DrawCallPrim(ctx, type, static_cast<DrawRequest*>(request));
}

}  // namespace

// Chooses one of three routes: software assembly first, then the clip stage, else straight to the
// row's primitive call. Assembly is taken only when the record also has an assembler set.
ULONG DispatchDraw(LayerContext* ctx, SwDrawRecord* record, void* request, ULONG indexed) {
    Hw3DContext* hw = ctx ? ctx->current_3d : nullptr;
    if (!hw || !record || !request || !ctx->draw_ops) return kDrawFailed;
    const ULONG type = record->primitive_type;
    if ((record->path_flags & kDrawPathSwAssembly) && record->assemble) {
        Assemble(ctx, hw, record, request, indexed);
        // Assemble reports nothing back, so this is the result whatever it did.
        return kDrawNothing;
    }
    if (!(record->path_flags & kDrawPathClipStage)) return CallPrim(ctx, type, request, indexed);

    // The layout has to be widened before ClipDraw runs, since the clip stage works with the
    // record and layout set up here.
    DrawClipSaved saved = {};
    SetupClipStreams(ctx, hw, record, &saved);
    ctx->draw_ops->clip_mode = record->output_in_staging;
    ULONG result = kDrawNothing;
    // A nonzero result of ClipDraw means no primitive call follows. The restore below runs in both
    // cases, so do not return early here.
    if (DrawStagesOf(ctx)->ClipDraw(ctx, record) == 0) result = CallPrim(ctx, type, request, indexed);
    if (saved.valid) {
        DrawLayoutRef layout = {};
        // The layout is looked up again and may be unavailable; the record's declaration and the
        // clip format are reset even then.
        if (DrawStagesOf(ctx)->CurrentLayout(hw, &layout) && layout.stride && layout.size && layout.format) {
            *layout.stride = saved.stride;
            *layout.size = saved.size;
            *layout.format = saved.format;
        }
        record->output_decl = saved.output_decl;
        VpSetClipFormat(hw, 0);
    }
    return result;
}

// ---- drawing the processed vertices ----

ULONG DrawProcessedVertices(LayerContext* ctx, Hw3DContext* hw, SwDrawRecord* record, void* request,
                            ULONG indexed, ULONG type, bool cpu_shader, DrawProcessedFn draw) {
    const DrawStages* st = DrawStagesOf(ctx);
    // Step 7: the output declaration, and what stream 0 held.
    const ULONG saved_input = st->CurrentInput(hw);
    // Both the input and the layout token must be read before SetVertexDecl replaces the current
    // declaration.
    void* const saved_layout = st->LayoutToken(hw);
    st->SetVertexDecl(ctx, record->output_decl);
    // A copy by value, because s0 below refers to the same record and overwrites it.
    const Hw3DStreamRecord saved_stream = hw->stream[0];
    SurfaceObject* const saved_buffer = hw->stream_buffer[0];

    // Step 8: stream 0 reads the processed vertices.
    Hw3DStreamRecord& s0 = hw->stream[0];
    // With no buffer bound, the stream is described by the address in its record alone.
    hw->stream_buffer[0] = nullptr;
    s0.value = 0;
    s0.offset = 0;
    s0.stride = record->output_stride;
    s0.address = reinterpret_cast<uintptr_t>(record->output);
    if (record->output_in_staging) {
        s0.gpu_offset = StagingOffsetOf(ctx, record->output);
        s0.placement = DrawStagingOf(ctx)->kind;
    } else {
        s0.placement = kPlacementNone;
        // For output outside staging the record also gets a vertex count: 640 bytes at stride 32
        // give 20. A zero stride gives 0 instead of a division by zero.
        s0.vertex_count = record->output_stride ? record->output_size / record->output_stride : 0;
    }
    DrawMark(hw, kDrawIdStreams);
    // The software paths already moved the start into record->start_vertex, and the processed
    // vertices begin at the new address, so a start left here would be applied twice. The caller's
    // request is changed for good; it is not put back below.
    if (indexed) {
        static_cast<DrawIndexedRequest*>(request)->base_vertex = 0;
    } else {
        auto* r = static_cast<DrawRequest*>(request);
        r->vertices = nullptr;
        r->start = 0;
    }

    // Step 9: the vertex shader, or the stage texture-coordinate indices.
    record->vertex_shader = st->CurrentVertexShader(hw);
    // Kept in a local, so the restore does not depend on what the draw does to the record.
    const ULONG saved_shader = record->vertex_shader;
    ULONG saved_index[kTexSets] = {};
    const ULONG sets = record->output_sets < kTexSets ? record->output_sets : kTexSets;
    if (cpu_shader) {
        // The vertices have already been through the shader on the CPU, so it must not be applied
        // to them again.
        st->SetVertexShader(ctx, 0);
    } else {
        // Stage i now reads set i of the processed vertex. `sets` is capped at 8, the size of
        // saved_index.
        for (ULONG i = 0; i < sets; ++i) {
            saved_index[i] = hw->stage_state[i][kTssTexCoordIndex];
            hw->stage_state[i][kTssTexCoordIndex] = i;
            DrawMark(hw, kDrawIdTexCoordIndex, i);
        }
    }

    const ULONG result = draw(ctx, record, request, indexed, type);
    // The space is given back only after the draw has used the vertices, and before the state is
    // restored.
    if (record->output_in_staging) ReleaseStagingVertices(ctx, record->output_size);

    // Step 12: everything back.
    st->SetVertexDecl(ctx, saved_input);
    // The token goes back after SetVertexDecl, so the saved layout has the last word.
    st->RestoreLayout(hw, saved_layout);
    hw->stream[0] = saved_stream;
    hw->stream_buffer[0] = saved_buffer;
    DrawMark(hw, kDrawIdStreams);
    if (cpu_shader) {
        st->SetVertexShader(ctx, saved_shader);
    } else {
        // Counting down with an unsigned index: 2 sets run as 1 then 0, and 0 sets skip the loop.
        for (ULONG i = sets; i-- > 0;) {
            hw->stage_state[i][kTssTexCoordIndex] = saved_index[i];
            DrawMark(hw, kDrawIdTexCoordIndex, i);
        }
    }
    return result;
}

namespace {

// Fits DispatchDraw to DrawProcessedFn. The type is dropped because the record already carries it.
ULONG Dispatch(LayerContext* ctx, SwDrawRecord* record, void* request, ULONG indexed, ULONG) {
    return DispatchDraw(ctx, record, request, indexed);
}

// Step 3: the buffers the draw path needs: 0, or kDrawFailed.
ULONG PrepareBuffers(LayerContext* ctx, Hw3DContext* hw, SwDrawRecord* record) {
    if (record->path_flags & kDrawPathSwAssembly) return DrawReserveScratch(ctx, record->vertex_count) ? 0 : kDrawFailed;
    // The block is allocated on the first draw that needs it and kept in the context, so the guard
    // band is set up once, after the pointer is stored.
    if ((record->path_flags & kDrawPathClipStage) && !hw->draw.viewport_block) {
        void* block = nullptr;
        if (HostAllocTagged(kVpViewportBlockBytes, kDrawViewportTag, &block) != kLayerOk || !block) return kDrawFailed;
        hw->draw.viewport_block = static_cast<VpViewportBlock*>(block);
        VpInitGuardBand(hw);
    }
    return 0;
}

// Step 4: the vertex processing: 0 to go on, else the draw's result.
ULONG Process(LayerContext* ctx, Hw3DContext* hw, SwDrawRecord* record, bool ff) {
    const DrawStages* st = DrawStagesOf(ctx);
    if (ff) {
        hw->draw.vertex_path = kHw3DVertexPathFixedFunction;
        const ULONG r = st->RunPipeline(ctx, record);
        if (r == kVpNothingToDraw || r == kVpNothingToDraw2) return kDrawNothing;
        // A failed run leaves no processed vertices to draw.
        if (r == kDrawFailed) return kDrawFailed;
        return 0;
    }
    hw->draw.vertex_path = kHw3DVertexPathCpuShader;
    return st->PrepareVertexShader(ctx, record) != 0 ? kDrawFailed : 0;
}

// The 3D row's draw-path query writes a pointer-sized word: it lands in a
// word of that size, and the record keeps the flags.
void QueryDrawPath(LayerContext* ctx, SwDrawRecord* record) {
    // Starts at 0, so a query that writes nothing selects no special path.
    ULONG_PTR flags = 0;
    CtxQueryDrawPath(ctx, &flags);
    record->path_flags = static_cast<ULONG>(flags);
}

// There is one record per draw_ops, cleared and reused by every software draw; a pointer to it is
// good only until the next one starts. Deferred depth clears are applied first so that the draw
// comes after them.
SwDrawRecord* StartRecord(LayerContext* ctx, ULONG type) {
    DrawStagesOf(ctx)->ApplyDeferredDepthClears(ctx);
    SwDrawRecord* record = &ctx->draw_ops->sw_record;
    std::memset(record, 0, sizeof *record);
    record->primitive_type = type;
    return record;
}

bool LayoutStreamMapped(const DrawStages* st, Hw3DContext* hw) {
    DrawLayoutRef layout = {};
    return st->CurrentLayout(hw, &layout) && layout.stream_mapped;
}

}  // namespace

// Fills the record, queries the path, reserves buffers, processes the vertices and draws them. The
// path flags must be known before PrepareBuffers, which reads them to decide what to reserve.
ULONG DrawWithSoftwareVertices(LayerContext* ctx, ULONG type, DrawRequest* request) {
    Hw3DContext* hw = ctx ? ctx->current_3d : nullptr;
    if (!hw || !request || !ctx->draw_ops) return kDrawFailed;
    const DrawStages* st = DrawStagesOf(ctx);
    SwDrawRecord* record = StartRecord(ctx, type);
    record->vertices = request->vertices;
    // DrawPrimitive2 starts at a byte offset in stream 0: the vertex there.
    const ULONG stride = hw->stream[0].stride;
    // Byte offset 96 at stride 32 is vertex 3; an offset inside a vertex rounds down.
    record->start_vertex = !request->start_is_offset ? request->start : stride ? request->start / stride : 0;
    record->vertex_count = VertexCountForPrimitives(type, request->primitive_count);
    QueryDrawPath(ctx, record);
    if (ULONG r = PrepareBuffers(ctx, hw, record)) return r;
    const bool ff = st->FixedFunctionFormat(hw) != 0;
    if (ULONG r = Process(ctx, hw, record, ff)) return r;
    // No primitives or an unknown type gives zero vertices, and such a draw ends here.
    if (record->vertex_count == 0) return kDrawNothing;
    if (ff && (!st->CurrentVertexShader(hw) || !LayoutStreamMapped(st, hw))) {
        DrawMark(hw, kDrawIdVertexDecl);
        // Only the low two bits are replaced; the rest of draw_state is kept.
        hw->draw.draw_state = (hw->draw.draw_state & ~3u) | 1;
    }
    return DrawProcessedVertices(ctx, hw, record, request, 0, type, !ff, Dispatch);
}

namespace {

// The culling pre-pass applies: 16-bit indices of a solid triangle list
// drawn with a CPU vertex shader, and a request the pre-pass has not seen.
bool CullingApplies(LayerContext* ctx, Hw3DContext* hw, ULONG type, const DrawIndexedRequest* r) {
    const DrawStages* st = DrawStagesOf(ctx);
    const DriverOptions* o = ctx->options;
    const ULONG shader = st->CurrentVertexShader(hw);
    DrawLayoutRef layout = {};
    // The signed test rejects shader values with the top bit set as well as 0. Byte-offset
    // requests are left out through extra_word, and CurrentLayout is called only to learn whether
    // a layout exists.
    return o && o->NivraDW_SwCull && type == kPrimTriangleList && shader != 0 && static_cast<LONG>(shader) > 0 &&
           st->HasCpuRoutine(ctx, shader) && st->CullingAllowed(hw) && hw->render_state[kRsFillMode] == kFillSolid &&
           st->CurrentLayout(hw, &layout) && r->vertex_count != 0 && r->indices_prepared == 0 && r->extra_word == 0 &&
           hw->index.stride == 2;
}

}  // namespace

// Like the non-indexed path, but the vertex count comes from the request, not from the primitives,
// and a culling pre-pass may replace the whole processing step.
ULONG DrawIndexedWithSoftwareVertices(LayerContext* ctx, ULONG type, DrawIndexedRequest* request) {
    Hw3DContext* hw = ctx ? ctx->current_3d : nullptr;
    if (!hw || !request || !ctx->draw_ops) return kDrawFailed;
    const DrawStages* st = DrawStagesOf(ctx);
    SwDrawRecord* record = StartRecord(ctx, type);
    record->indices = static_cast<const USHORT*>(request->indices);
    record->min_index = request->min_index;
    record->index_count = VertexCountForPrimitives(type, request->primitive_count);
    record->vertex_count = request->vertex_count;
    if (request->extra_word == kDrawOffsetsInBytes) {
        // DrawIndexedPrimitive2's byte offsets: the record counts vertices
        // of stream 0 and indices (the request keeps its offsets for the
        // readers of the processed vertices' indices).
        const ULONG stride = hw->stream[0].stride;
        const ULONG index_size = request->indices ? 2 : hw->index.stride;
        // Base offset 256 at stride 32 is vertex 8, and index offset 12 with 2-byte indices is
        // index 6. The caller's own indices count as 2 bytes each.
        record->start_vertex = stride ? request->base_vertex / stride : 0;
        record->start_index = index_size ? request->start_index / index_size : 0;
    } else {
        record->start_index = request->start_index;
        record->start_vertex = request->base_vertex;
        record->extra_word = request->extra_word;
    }
    QueryDrawPath(ctx, record);

    // Tried before PrepareBuffers because a culled draw clears both path flags and needs neither
    // buffer.
    if (CullingApplies(ctx, hw, type, request)) {
        DrawCullResult cull = {};
        const ULONG r = st->CullingPrePass(ctx, request, record, &cull);
        if (r == kCullNothingLeft) return kDrawDone;
        // Any other result falls through to the ordinary path below.
        if (r == 0) {
            request->indices = cull.indices;
            request->start_index = 0;
            request->min_index = 0;
            request->base_vertex = 0;
            // The pre-pass leaves a triangle list: 36 indices are 12 triangles.
            request->primitive_count = cull.index_count / 3;
            request->vertex_count = cull.vertex_count;
            // Keeps the pre-pass from running on its own output, and tells Assemble that the
            // indices are 16-bit.
            request->indices_prepared = 1;
            // With both flags clear, DispatchDraw goes straight to the indexed primitive call.
            record->path_flags &= ~(kDrawPathClipStage | kDrawPathSwAssembly);
            hw->draw.vertex_path = kHw3DVertexPathCpuShader;
            return DrawProcessedVertices(ctx, hw, record, request, 1, type, true, Dispatch);
        }
    }

    if (ULONG r = PrepareBuffers(ctx, hw, record)) return r;
    const bool ff = st->FixedFunctionFormat(hw) != 0;
    // Only the CPU shader path gets the bound indices in the record. With 4-byte indices the
    // pointer stays null, since it is typed for 16-bit ones.
    if (!ff && !record->indices && hw->index.stride == 2 && hw->index.address) {
        record->indices = reinterpret_cast<const USHORT*>(static_cast<uintptr_t>(hw->index.address)) +
                          request->start_index;
    }
    if (ULONG r = Process(ctx, hw, record, ff)) return r;
    if (record->vertex_count == 0) return kDrawNothing;
    // Unlike the non-indexed path, a value already in the low two bits is respected. Otherwise 2
    // stands for input read through a shader and 1 for the fixed-function case.
    if ((hw->draw.draw_state & 3u) == 0) {
        const bool shader_input = !ff || (st->CurrentVertexShader(hw) && LayoutStreamMapped(st, hw));
        DrawMark(hw, kDrawIdVertexDecl);
        hw->draw.draw_state = (hw->draw.draw_state & ~3u) | (shader_input ? 2u : 1u);
    }
    return DrawProcessedVertices(ctx, hw, record, request, 1, type, !ff, Dispatch);
}
