// CPU vertex-shader draw preparation: the culling decision, the
// position-only pre-pass, the triangle cull and compaction, the compacted
// indexed run and the ordinary run of the whole shader.
#include "layer/draw/sw_vs_prepare.h"

#include <cstring>

#include "layer/core/mem_alloc.h"
#include "layer/core/options.h"
#include "layer/draw/draw_internal.h"
#include "layer/hw3d/g4_state.h"
#include "layer/shader/objects/shader_objects.h"
#include "layer/surface/surface_lock.h"
#include "layer/vscodegen/jit_shader.h"

namespace {

// Non-zero results of CurrentShader and the ordinary run; 0 means the vertices were processed, or
// that there were none to process.
constexpr ULONG kStatusNoShader = 1;
constexpr ULONG kStatusOutOfMemory = 3;
constexpr ULONG kStatusFailed = 4;
constexpr ULONG kViewportChanged = 0x200;
constexpr ULONG kRsClipPlaneEnable = 152;
constexpr ULONG kCullClockwise = 2;
constexpr ULONG kCullCounterClockwise = 3;
// Bits of the shader's variant mask. All three together also hold bit 4, the indexed variant that
// ScRunCompactedIndexed tests for.
constexpr ULONG kVariantAll = 7;
constexpr ULONG kVariantPositions = 2;
constexpr ULONG kVariantFull = 1;

// Filled by CurrentShader. The pointers are borrowed from the shader's record and its CPU code, so
// they must not be used after ScReleaseCpuVertexShader has run for the same handle.
struct Shader {
    Hw3DContext* hw = nullptr;
    LONG handle = 0;
    VertexShaderRecord* record = nullptr;
    JitShader* jit = nullptr;
    JitOutputFormat* format = nullptr;
};

// The current vertex shader, compiled with `mask` when it has no CPU code:
// 0, or the status to return.
ULONG CurrentShader(LayerContext* ctx, ULONG mask, Shader* out) {
    Hw3DContext* hw = ctx ? ctx->current_3d : nullptr;
    const ScShaderTables* t = ScTablesIfAny(hw);
    if (!t || !t->current_vs) return kStatusNoShader;
    out->hw = hw;
    out->handle = static_cast<LONG>(t->current_vs);
    out->record = ScRecordOf(hw, out->handle);
    if (!out->record || !out->record->created) return kStatusNoShader;
    if (!out->record->tokens) return kStatusFailed;
    // The mask matters when code has to be made. A caller that needs a particular variant must
    // still test variant_mask, because existing code may have been made with a smaller mask.
    const LayerStatus s = ScEnsureCpuVertexShader(ctx, out->handle, mask);
    if (s == kLayerOutOfMemory) return kStatusOutOfMemory;
    if (s != kLayerOk || !out->record->cpu || !out->record->cpu->jit || !out->record->cpu->output_format)
        return kStatusFailed;
    out->jit = out->record->cpu->jit;
    out->format = out->record->cpu->output_format;
    return 0;
}

// The viewport block, made on first use and refreshed after a viewport change.
bool ViewportBlock(Hw3DContext* hw, VpClipView* view) {
    if (!hw->draw.viewport_block) {
        void* block = nullptr;
        if (HostAllocTagged(kVpViewportBlockBytes, kDrawViewportTag, &block) != kLayerOk || !block) return false;
        hw->draw.viewport_block = static_cast<VpViewportBlock*>(block);
        VpInitGuardBand(hw);
        VpUpdateViewportTransform(hw);
    }
    // The bit is cleared after the recomputation, so later draws reuse the stored transform until
    // the viewport changes again.
    if (hw->change_word & kViewportChanged) {
        VpUpdateViewportTransform(hw);
        hw->change_word &= ~kViewportChanged;
    }
    return VpGetClipView(hw, view);
}

// The streams of the layout at the draw's first vertex; what had to be
// locked is unlocked by the destructor.
struct Streams {
    LayerContext* ctx;
    // Holds just the buffers locked here; streams given by plain address leave their slot null. A
    // buffer bound to two streams is locked and unlocked once for each.
    SurfaceObject* locked[16] = {};
    explicit Streams(LayerContext* c) : ctx(c) {}
    ~Streams() {
        for (SurfaceObject* s : locked)
            if (s) UnlockSurfaceData(ctx, s);
    }
    // Points each stream of the mask at vertex `first`, so the routine counts its vertices from 0.
    // On false, the streams already locked are left to the destructor. The object must outlive the
    // routine's run, since the source addresses lie in locked memory.
    bool Set(Hw3DContext* hw, JitShader* jit, ULONG mask, uint64_t first, ULONG count) {
        for (ULONG i = 0; i < 16; ++i) {
            if (!(mask & (1u << i))) continue;
            const Hw3DStreamRecord& st = hw->stream[i];
            const uint8_t* data = nullptr;
            uint64_t size = st.size;
            if (SurfaceObject* s = hw->stream_buffer[i]) {
                void* p = nullptr;
                if (LockSurfaceData(ctx, s, &p) != kLayerOk || !p) return false;
                locked[i] = s;
                data = static_cast<const uint8_t*>(p);
                size = SurfaceDataSize(s);
            } else {
                data = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(st.address));
            }
            if (!data) return false;
            const uint64_t at = uint64_t{st.offset} + first * st.stride;
            // The last vertex must fit with its whole stride. With offset 16, first 10, stride 32
            // and count 4, the data starts at byte 336 and must end by 464. A size of 0 means the
            // extent is unknown and skips the test.
            if (size && at + uint64_t{count} * st.stride > size) return false;
            const JitStreamSource src = {reinterpret_cast<uintptr_t>(data + at), st.stride};
            JitSetStreamSource(jit, i, &src);
        }
        return true;
    }
};

// The fetch declaration of the layout for a shader. The layout puts each
// element in the fixed-function register of its usage (COLOR0 in 5); a
// shader that declares its inputs reads a usage in the register of its DCL
// (dcl_color v1 reads COLOR0 in v1), so the element goes there, and an
// element the shader declares no register for is not fetched.
void ShaderDeclaration(const VertexLayout* layout, const JitShader* jit, JitElement* decl) {
    // Start from the fixed-function registers; they stand when the shader declares no inputs.
    ScSetupVertexInputs(layout, decl);
    // The info words hold the DCL count at 23, then three tables of 16 entries: usages from 24,
    // usage indices from 40, registers from 56. Hence the cap at 16.
    const ULONG* w = jit && jit->info ? jit->info->word : nullptr;
    const ULONG dcls = w ? (w[23] < 16 ? w[23] : 16) : 0;
    if (dcls == 0) return;
    ULONG n = 0;
    for (ULONG i = 0; i < layout->element_count && i < kLayoutMaxElements && n < 16; ++i) {
        const VertexElement& e = layout->element[i];
        // Fillers must be skipped exactly as in ScSetupVertexInputs, or decl[n] would no longer
        // belong to element i.
        if (e.filler) continue;
        JitElement& d = decl[n++];
        bool declared = false;
        for (ULONG k = 0; k < dcls && !declared; ++k) {
            if (w[24 + k] != e.usage || w[40 + k] != e.usage_index) continue;
            d.reg = w[56 + k];
            declared = true;
        }
        if (!declared) d.unusable = 1;
    }
}

// Sends the declaration unconditionally and leaves kLayoutDeclSent alone. The ordinary run copes
// with that by comparing the declaration the shader holds with the one it needs.
bool Declare(Hw3DContext* hw, JitShader* jit, ULONG* stream_mask) {
    VertexLayout* layout = ScCurrentLayout(hw);
    if (!layout) return false;
    JitElement decl[16];
    ShaderDeclaration(layout, jit, decl);
    JitSetInputDeclaration(jit, decl, layout->stream_mask);
    *stream_mask = layout->stream_mask;
    return true;
}

ScCullScratch* CullScratch(Hw3DContext* hw) { return static_cast<ScCullScratch*>(hw->cull_block); }

// Returns the draw's first index, or null when the indices cannot be read as 16-bit values.
// `*locked` may be set even when null is returned, after a failed bounds test, so the caller
// unlocks in both cases.
const USHORT* DrawIndices(LayerContext* ctx, Hw3DContext* hw, const DrawIndexedRequest* r, ULONG count,
                          SurfaceObject** locked) {
    if (r->indices) return static_cast<const USHORT*>(r->indices) + r->start_index;
    if (hw->index.stride != 2) return nullptr;
    const uint8_t* base = nullptr;
    if (hw->index_buffer) {
        void* p = nullptr;
        if (LockSurfaceData(ctx, hw->index_buffer, &p) != kLayerOk || !p) return nullptr;
        *locked = hw->index_buffer;
        base = static_cast<const uint8_t*>(p);
    } else {
        base = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(hw->index.address));
    }
    // Two bytes per index: start index 6 with 12 indices covers bytes 12 to 36. As with the
    // streams, a size of 0 skips the bounds test.
    const uint64_t first = uint64_t{r->start_index} * 2;
    if (!base || (hw->index.size && first + uint64_t{count} * 2 > hw->index.size)) return nullptr;
    return reinterpret_cast<const USHORT*>(base + first);
}

// The viewport transform of the ordinary run (the OpenGL host maps depth
// from -1 to 1).
void ViewportParams(const Hw3DContext* hw, bool gl, JitInputParamRecord* p) {
    // Entries 0 and 1 are half extents, 2 and 3 the corner, 4 and 5 the depth scale and offset.
    // For depth 0 to 1 the last two are 1 and 0, or 0.5 and 0.5 for the OpenGL host, where z -1
    // then gives 0 and z 1 gives 1.
    const Hw3DViewport& v = hw->viewport;
    p->viewport[0] = static_cast<float>(v.width) * 0.5f;
    p->viewport[1] = static_cast<float>(v.height) * 0.5f;
    p->viewport[2] = static_cast<float>(v.x);
    p->viewport[3] = static_cast<float>(v.y);
    p->viewport[4] = gl ? (v.max_z - v.min_z) * 0.5f : v.max_z - v.min_z;
    p->viewport[5] = gl ? (v.min_z + v.max_z) * 0.5f : v.min_z;
}

// Runs the full variant over the draw's vertex range and fills the record's output fields. `ops`
// asks for every variant, `gl` for the OpenGL depth mapping. A non-zero status means the output
// fields were not filled.
ULONG OrdinaryRun(LayerContext* ctx, SwDrawRecord* record, bool ops, bool gl) {
    Shader sh;
    Hw3DContext* hw = ctx ? ctx->current_3d : nullptr;
    if (!hw || !record) return kStatusFailed;
    // The generation rows' operations want the whole shader: code made for
    // the pre-pass alone is made again with every variant.
    if (ops) {
        const ScShaderTables* t = ScTablesIfAny(hw);
        const VertexShaderRecord* r = t ? ScRecordOf(hw, static_cast<LONG>(t->current_vs)) : nullptr;
        if (r && r->cpu && r->cpu->compiled && !(r->cpu->variant_mask & kVariantFull))
            ScReleaseCpuVertexShader(hw, static_cast<LONG>(t->current_vs));
    }
    if (ULONG s = CurrentShader(ctx, ops ? kVariantAll : kVariantFull, &sh)) return s;
    ScTouchActiveShader(hw, sh.handle);
    const ULONG stride = sh.format->stride;
    // Sizes below are counted in 32-bit words, so a stride that is not a multiple of four cannot
    // be expressed.
    if (stride == 0 || (stride & 3)) return kStatusFailed;
    const bool indexed = record->index_count != 0;
    // For an indexed draw start_vertex is the base vertex: min_index 100 with base 50 starts
    // reading the streams at vertex 150.
    const uint64_t first = indexed ? uint64_t{record->min_index} + record->start_vertex : record->start_vertex;
    const ULONG count = record->vertex_count;
    // An empty draw succeeds without touching the output fields.
    if (count == 0) return 0;
    // The declaration goes once per layout, and again to a shader that
    // holds another one (the flag is the layout's, the declaration the
    // shader's: a second shader or a new compile over the same layout).
    VertexLayout* layout = ScCurrentLayout(hw);
    if (!layout) return kStatusFailed;
    ULONG mask = layout->stream_mask;
    JitElement decl[16];
    ShaderDeclaration(layout, sh.jit, decl);
    const JitRunParams* params = sh.jit->params;
    // The whole array can be compared because ScSetupVertexInputs zeroes it first, which makes
    // unused entries equal.
    const bool held = params && params->decl_stream_mask == mask && std::memcmp(params->decl, decl, sizeof decl) == 0;
    if (!(layout->flags & kLayoutDeclSent) || !held) {
        JitSetInputDeclaration(sh.jit, decl, mask);
        layout->flags |= kLayoutDeclSent;
    }
    // Room is taken for whole groups of four vertices: 5 vertices of stride 32 reserve 8 x 8 = 64
    // words. The limit below keeps the size in bytes within 32 bits.
    const uint64_t words = ((uint64_t{count} + 3) & ~3ull) * (stride / 4);
    if (words > 0x3FFFFFFF) return kStatusOutOfMemory;
    auto* out = static_cast<uint8_t*>(DrawGetScratchVertices(hw, static_cast<ULONG>(words)));
    if (!out) return kStatusOutOfMemory;

    JitInputParamRecord p = {};
    ViewportParams(hw, gl, &p);
    ULONG flags = kJitParamViewport;
    if (record->path_flags & kDrawPathSwAssembly) {
        // The software assembly clips against the near plane alone: one
        // mask word per vertex (non-zero: z below 0) in the draw scratch,
        // from the draw's first vertex, and their OR in the result words.
        if (!DrawReserveScratch(ctx, static_cast<ULONG>((uint64_t{count} + 3) & ~3ull))) return kStatusOutOfMemory;
        p.clip_buffer = reinterpret_cast<uintptr_t>(DrawScratch(ctx));
        // Software assembly takes precedence: with both path flags set, near-plane masks are
        // written and no guard-band clip codes are made.
        flags |= kJitParamNearMask;
    } else if (record->path_flags & kDrawPathClipStage) {
        VpClipView view = {};
        if (!ViewportBlock(hw, &view) || !DrawReserveScratch(ctx, count)) return kStatusOutOfMemory;
        // The codes are made with the same guard-band factors that the view hands to the clip
        // stage, so both agree on what lies inside.
        std::memcpy(p.limits, view.guard_factor, sizeof p.limits);
        p.clip_buffer = reinterpret_cast<uintptr_t>(DrawScratch(ctx));
        flags |= kJitParamClipCodes;
        const ULONG planes = hw->render_state[kRsClipPlaneEnable] & 0x3F;
        if (planes) {
            flags |= kJitParamUserPlanes | kJitParamPlaneRecord;
            p.plane_mask = planes;
            // All six planes are copied and plane_mask picks the enabled ones. Each takes the
            // first 16 bytes of a six-entry slot; the remainder stays zero.
            for (ULONG i = 0; i < 6; ++i) std::memcpy(&p.planes[6 * i], hw->clip_plane[i], 16);
        }
    }
    if (sh.format->point_size) {
        flags |= kJitParamPointSize;
        // The render state keeps the float's bits in an integer word, so they are copied and not
        // converted.
        std::memcpy(&p.viewport[6], &hw->render_state[kRsPointSize], 4);
    }
    JitSetInputParams(sh.jit, flags, &p);
    // Declared at function scope so that the buffers stay locked until the routine has run.
    Streams streams(ctx);
    if (!streams.Set(hw, sh.jit, mask, first, count)) return kStatusFailed;
    JitSetVertexCount(sh.jit, count);
    UploadShaderConstants(sh.jit, hw);
    JitSetOutputBuffer(sh.jit, out);
    if (JitRunVertexRoutine(sh.jit, kVsRunFull) != 0) return kStatusFailed;
    // With software assembly the OR of the near-plane masks says whether
    // any vertex needs clipping.
    if (record->path_flags & kDrawPathSwAssembly) {
        ULONG result = 0;
        JitGetResultFlags(sh.jit, &result);
        record->assemble = result;
    }
    // Vertex x of the draw at output + x x stride, as the writers index it.
    const uintptr_t below = indexed ? static_cast<uintptr_t>(uint64_t{record->min_index} * stride) : 0;
    // The writers use the draw's own indices, so the base is moved back by min_index vertices.
    // With min_index 100 and stride 32 it lies 3200 bytes before the buffer, and index 100 lands
    // on its first byte. Memory below that vertex must not be read through this pointer.
    record->output = reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(out) - below);
    record->output_stride = stride;
    // Measured from the shifted base: min_index 100 and 20 vertices of stride 32 give 3840 bytes,
    // although 640 were produced.
    record->output_size = static_cast<ULONG>((indexed ? uint64_t{record->min_index} + count : count) * stride);
    record->output_decl = ScOutputFormatCode(sh.format);
    record->output_in_staging = 0;
    return 0;
}

}  // namespace

// ---- the pure steps ----

LONG ScCullDecisionFor(const DriverOptions* o, const ULONG* s) {
    // The sizes follow the variant bits: s[0] full, s[1] positions, s[2] indexed. On the forced
    // path culling must cost less than the full shader. For sizes 1000, 300 and 800, ratio 50 and
    // constant 100, the cost is 400 + 100 + 300 = 800, which pays; ratio 75 gives 1000, which does
    // not.
    if (o && o->NivraDW_ForceSWTLPath) {
        const ULONG cost = o->NivraDW_SWCULLRATIOSWVS * s[2] / 100 + o->NivraDW_SWCULLCONSTSWVS + s[1];
        return cost >= s[0] ? kCullDoesNotPay : kCullPays;
    }
    // Without the forced path only the position code counts, and a size equal to the limit already
    // does not pay.
    const ULONG limit = o ? o->NivraDW_SWCULLMAXOPOSHWVS : 1536;
    return s[1] >= limit ? kCullDoesNotPay : kCullPays;
}

// Copies the surviving triangles to cs->compacted with their original indices and marks each
// vertex used. The caller must provide room for index_count entries, clear marks, and low and high
// reset to an empty range. Any cull mode but clockwise is treated as counter-clockwise.
ULONG ScCullTriangleList(ScCullScratch* cs, const USHORT* indices, ULONG index_count, ULONG min_index,
                         ULONG vertex_count, const float* pos, ULONG cull_mode) {
    ULONG written = 0;
    const bool cw_culled = cull_mode == kCullClockwise;
    // Indices left over after the last whole triangle are ignored: 7 indices make 2 triangles.
    for (ULONG k = 0; k + 3 <= index_count; k += 3) {
        ULONG rel[3];
        bool inside = true;
        for (ULONG j = 0; j < 3; ++j) {
            rel[j] = static_cast<ULONG>(indices[k + j]) - min_index;
            // The subtraction is unsigned and wraps for an index below min_index, so that case is
            // tested on the index itself.
            if (indices[k + j] < min_index || rel[j] >= vertex_count || rel[j] >= kVsCullVertices) inside = false;
        }
        if (!inside) continue;  // names a vertex the draw did not process
        const ULONG c0 = cs->clip_codes[rel[0]], c1 = cs->clip_codes[rel[1]], c2 = cs->clip_codes[rel[2]];
        // A bit common to all three codes means the whole triangle lies outside one boundary.
        if (c0 & c1 & c2) continue;
        // Winding is tested only when no vertex has a clip code. A vertex at or behind the eye
        // would give a meaningless projected position, so such triangles are kept for later
        // stages.
        if ((c0 | c1 | c2) == 0) {
            const float* p0 = pos + 4 * rel[0];
            const float* p1 = pos + 4 * rel[1];
            const float* p2 = pos + 4 * rel[2];
            // True for a clockwise triangle with y pointing up. (0,0), (1,0), (0,1) compares 0 >
            // 1, which is false: it survives clockwise culling and is dropped by counter-clockwise
            // culling. A zero-area triangle also gives false and is treated likewise.
            const bool test = (p1[1] - p0[1]) * (p2[0] - p0[0]) > (p2[1] - p0[1]) * (p1[0] - p0[0]);
            if (test == cw_culled) continue;
        }
        for (ULONG j = 0; j < 3; ++j) {
            const USHORT v = indices[k + j];
            cs->compacted[written++] = v;
            // Marks are indexed by the original index, so a shared vertex is counted once however
            // many triangles use it.
            if (cs->marks[v]) continue;
            cs->marks[v] = 1;
            if (v < cs->low) cs->low = v;
            if (v > cs->high) cs->high = v;
        }
    }
    return written;
}

// Numbers the marked vertices from 0 in ascending order, rewrites the list to match and builds the
// fetch offsets in cs->source. Vertices 10, 12, 13, 20 and 25 become 0 to 4, with offsets 0, 2, 3,
// 10, then 15, 0, 0, 0. Returns the number of vertices without the padding.
ULONG ScCompactMarked(ScCullScratch* cs, USHORT* list, ULONG count) {
    ULONG next = 0;
    ULONG group_start = cs->low;
    cs->source_count = 0;
    // Low above high is the empty range set before the cull: nothing survived.
    if (cs->low > cs->high) return 0;
    for (ULONG i = cs->low; i <= cs->high; ++i) {
        if (!cs->marks[i]) continue;
        // Clearing in passing leaves the marks ready for the next draw without wiping the whole
        // table.
        cs->marks[i] = 0;
        const ULONG slot = next % 4;
        if (slot == 0) {
            // The first entry of a group is relative to the start of the previous group, the other
            // three to their own group's start. The base must therefore move after this entry is
            // stored.
            cs->source[cs->source_count++] = static_cast<USHORT>(i - group_start);
            group_start = i;
        } else {
            cs->source[cs->source_count++] = static_cast<USHORT>(i - group_start);
        }
        cs->renumber[i] = static_cast<USHORT>(next++);
    }
    while (cs->source_count % 4) cs->source[cs->source_count++] = 0;
    // Safe to do in place, since every index in the list was marked when it was added and so has a
    // new number.
    for (ULONG k = 0; k < count; ++k) list[k] = cs->renumber[list[k]];
    return next;
}

void ScSetupVertexInputs(const VertexLayout* layout, JitElement* out) {
    std::memset(out, 0, 16 * sizeof(JitElement));
    ULONG n = 0;
    for (ULONG i = 0; layout && i < layout->element_count && i < kLayoutMaxElements && n < 16; ++i) {
        const VertexElement& e = layout->element[i];
        if (e.filler) continue;
        out[n++] = JitElement{e.stream, e.offset, e.size, e.format, e.reg, e.stream >= 16 ? 1u : 0u, 0};
    }
    // Sixteen elements leave no room for an end entry, so a reader must also stop at 16. A null
    // layout gives an end in entry 0.
    if (n < 16) out[n].end = 1;
}

ULONG ScOutputFormatCode(const JitOutputFormat* f) {
    static const ULONG kSizeCode[5] = {0, 3, 0, 1, 2};  // floats -> D3DFVF_TEXTUREFORMAT
    ULONG code = kFvfXyzRhw;
    if (!f) return code;
    if (f->point_size) code |= kFvfPointSize;
    if (f->color[0]) code |= kFvfDiffuse;
    if (f->color[1]) code |= kFvfSpecular;
    // An offset of 0 ends the count, because offset 0 cannot be a texture set behind the position.
    ULONG sets = 0;
    while (sets < 8 && f->texture[sets]) ++sets;
    code |= sets << 8;
    // With the shader's component counts the sizes follow the offsets.
    for (ULONG i = 0; i < sets; ++i) {
        // A set reaches to the next one, the last to the stride. Offsets 24 and 32 with stride 44
        // give 2 and 3 floats, so codes 0 and 1 at bits 16 and 18. Offsets that do not ascend
        // count as 2 floats.
        const ULONG next = i + 1 < sets ? f->texture[i + 1] : f->stride;
        const ULONG floats = next > f->texture[i] ? (next - f->texture[i]) / 4 : 2;
        code |= (floats <= 4 ? kSizeCode[floats] : 0) << (16 + 2 * i);
    }
    return code;
}

// ---- the runs ----

ULONG ScCullPrepass(LayerContext* ctx, float* positions, SwDrawRecord* record, const DrawIndexedRequest* r) {
    // Runs the positions variant and returns 1 once positions and cs->clip_codes are filled, 0 to
    // decline. A decline leaves the draw to the ordinary run.
    Hw3DContext* hw = ctx ? ctx->current_3d : nullptr;
    ScCullScratch* cs = hw ? CullScratch(hw) : nullptr;
    const ScShaderTables* t = ScTablesIfAny(hw);
    if (!cs || !t || !t->current_vs || !record || !r) return 0;
    const LONG handle = static_cast<LONG>(t->current_vs);
    VertexShaderRecord* vs = ScRecordOf(hw, handle);
    if (!vs || !vs->created || vs->cull_decision == kCullDoesNotPay) return 0;
    const DriverOptions* o = ctx->options;
    const bool force = o && o->NivraDW_ForceSWTLPath;
    Shader sh;
    // The decision is kept in the shader's record, so the code sizes are weighed once and later
    // draws skip straight to the run.
    if (vs->cull_decision == kCullUndecided) {
        if (CurrentShader(ctx, force ? kVariantAll : kVariantPositions, &sh) != 0) return 0;
        vs->cull_decision = ScCullDecisionFor(o, vs->cpu->code_size);
        if (vs->cull_decision == kCullDoesNotPay) {
            // Code made for the positions alone is of no use to the ordinary run. On the forced
            // path every variant was requested, so the code is kept for it.
            if (!force) ScReleaseCpuVertexShader(hw, handle);
            return 0;
        }
    } else if (CurrentShader(ctx, force ? kVariantAll : kVariantPositions, &sh) != 0) {
        return 0;
    }
    if (!(vs->cpu->variant_mask & kVariantPositions)) return 0;
    ScTouchActiveShader(hw, handle);
    if (!vs->cpu || !vs->cpu->jit) return 0;
    VpClipView view = {};
    if (!ViewportBlock(hw, &view)) return 0;
    JitInputParamRecord p = {};
    std::memcpy(p.limits, view.guard_factor, sizeof p.limits);
    p.clip_buffer = reinterpret_cast<uintptr_t>(cs->clip_codes);
    JitSetInputParams(sh.jit, kJitParamDivideOnly | kJitParamClipCodes, &p);
    ULONG mask = 0;
    if (!Declare(hw, sh.jit, &mask)) return 0;
    const ULONG count = r->vertex_count;
    // The clip codes go to a table of kVsCullVertices entries, one per vertex.
    if (count == 0 || count > kVsCullVertices) return 0;
    Streams streams(ctx);
    // Output entry 0 is therefore the vertex of index min_index, which is why the cull subtracts
    // min_index before it looks up positions and codes.
    if (!streams.Set(hw, sh.jit, mask, uint64_t{r->min_index} + r->base_vertex, count)) return 0;
    JitSetVertexCount(sh.jit, count);
    JitSetOutputFormat(sh.jit, sh.format);
    UploadShaderConstants(sh.jit, hw);
    JitSetOutputBuffer(sh.jit, positions);
    return JitRunVertexRoutine(sh.jit, kVsRunPositions) == 0 ? 1 : 0;
}

ULONG ScCullTriangles(LayerContext* ctx, ULONG type, SwDrawRecord* record, const DrawIndexedRequest* r,
                      ULONG* out_count) {
    Hw3DContext* hw = ctx ? ctx->current_3d : nullptr;
    ScCullScratch* cs = hw ? CullScratch(hw) : nullptr;
    if (!cs || !r || !out_count || type != kPrimTriangleList) return 0;
    const ULONG count = r->vertex_count;
    const ULONG indices = 3 * r->primitive_count;
    if (count == 0 || count > kVsCullVertices || indices == 0) return 0;
    // Positions: four floats a vertex, whole groups of four.
    const uint64_t words = ((uint64_t{count} + 3) & ~3ull) * 4;
    // The positions stay in the draw scratch after this returns, and DrawCullingPrePass reads them
    // from there. Nothing in between may reserve the scratch for another use.
    if (!DrawReserveScratch(ctx, static_cast<ULONG>(words))) return 0;
    auto* positions = reinterpret_cast<float*>(DrawScratch(ctx));
    if (cs->compacted_capacity < indices) {
        void* block = nullptr;
        if (HostAllocTagged(uint64_t{indices} * 2, kDrawBufferTag, &block) != kLayerOk || !block) return 0;
        // The old list is freed once the new one exists, so a failed allocation leaves the old
        // block and its capacity valid.
        HostFree(cs->compacted);
        cs->compacted = static_cast<USHORT*>(block);
        cs->compacted_capacity = indices;
    }
    if (!ScCullPrepass(ctx, positions, record, r)) return 0;
    SurfaceObject* locked = nullptr;
    const USHORT* list = DrawIndices(ctx, hw, r, indices, &locked);
    if (!list) {
        if (locked) UnlockSurfaceData(ctx, locked);
        return 0;
    }
    // An empty range, which the first surviving vertex replaces.
    cs->low = 0xFFFFFFFF;
    cs->high = 0;
    *out_count = ScCullTriangleList(cs, list, indices, r->min_index, count, positions,
                                    hw->render_state[kRsCullMode]);
    if (locked) UnlockSurfaceData(ctx, locked);
    // Success even with a count of 0, so that the caller can tell a fully culled draw from a
    // declined one.
    return 1;
}

ULONG ScRunCompactedIndexed(LayerContext* ctx, const float* positions, USHORT* list, ULONG count,
                            SwDrawRecord* record, const DrawIndexedRequest* r, ULONG* out_vertices) {
    Hw3DContext* hw = ctx ? ctx->current_3d : nullptr;
    ScCullScratch* cs = hw ? CullScratch(hw) : nullptr;
    if (!cs || !record || !r) return 0;
    const ULONG low = cs->low;
    // Compaction comes before the other steps that can fail, so the marks are cleared even if the
    // run is then declined. The record is not written until the run has succeeded.
    const ULONG vertices = ScCompactMarked(cs, list, count);
    if (out_vertices) *out_vertices = vertices;
    if (vertices == 0) return 0;
    Shader sh;
    if (CurrentShader(ctx, kVariantAll, &sh) != 0) return 0;
    // Bit 4 is the indexed variant; code made earlier for the positions alone lacks it.
    if (!(sh.record->cpu->variant_mask & 4)) return 0;
    const ULONG stride = sh.format->stride;
    if (stride == 0 || (stride & 3)) return 0;
    const uint64_t words = ((uint64_t{vertices} + 3) & ~3ull) * (stride / 4);
    auto* out = static_cast<uint8_t*>(DrawGetScratchVertices(hw, static_cast<ULONG>(words)));
    if (!out) return 0;
    ULONG mask = 0;
    if (!Declare(hw, sh.jit, &mask)) return 0;
    // The streams start at the lowest surviving vertex, the positions too.
    Streams streams(ctx);
    const uint64_t first = uint64_t{low} + r->base_vertex;
    // The range spans the gaps between survivors: low 10 and high 25 need 16 readable vertices
    // even if 5 are processed.
    if (!streams.Set(hw, sh.jit, mask, first, cs->high - low + 1)) return 0;
    JitSetIndexBuffer(sh.jit, cs->source, vertices);
    // The positions begin at min_index with four floats each: low 10 and min_index 4 skip 24
    // floats.
    JitSetAuxBuffer(sh.jit, positions + 4ull * (low - r->min_index));
    JitInputParamRecord p = {};
    ViewportParams(hw, false, &p);
    JitSetInputParams(sh.jit, kJitParamViewport, &p);
    UploadShaderConstants(sh.jit, hw);
    JitSetOutputBuffer(sh.jit, out);
    if (JitRunVertexRoutine(sh.jit, kVsRunIndexed) != 0) return 0;
    // No shift by min_index here, because the list now counts from 0. The vertex count below
    // likewise becomes that of the survivors.
    record->output = out;
    record->output_stride = stride;
    record->output_size = vertices * stride;
    record->output_decl = ScOutputFormatCode(sh.format);
    record->output_in_staging = 0;
    record->vertex_count = vertices;
    return 1;
}

ULONG ScPrepareVertexShaderForDraw(LayerContext* ctx, SwDrawRecord* record) {
    return OrdinaryRun(ctx, record, false, false);
}
ULONG ScPrepareVertexShaderForDrawOps(LayerContext* ctx, SwDrawRecord* record) {
    return OrdinaryRun(ctx, record, true, false);
}
// Makes the code if needed but runs nothing. The format belongs to the shader's CPU code and goes
// away with it.
const JitOutputFormat* ScGetCpuVertexShaderRoutine(LayerContext* ctx) {
    Shader sh;
    return CurrentShader(ctx, kVariantFull, &sh) == 0 ? sh.format : nullptr;
}
ULONG ScPrepareVertexShaderVariant(LayerContext* ctx, SwDrawRecord* record) {
    return OrdinaryRun(ctx, record, false, true);
}

// ---- the stage entries ----

ULONG DrawCullingPrePass(LayerContext* ctx, DrawIndexedRequest* request, SwDrawRecord* record, DrawCullResult* out) {
    Hw3DContext* hw = ctx ? ctx->current_3d : nullptr;
    ScCullScratch* cs = hw ? CullScratch(hw) : nullptr;
    ULONG n = 0;
    if (!cs || !out || !ScCullTriangles(ctx, kPrimTriangleList, record, request, &n)) return kCullDeclined;
    // No vertex was marked in this case, so there is nothing to clear.
    if (n == 0) return kCullNothingLeft;
    ULONG vertices = 0;
    const auto* positions = reinterpret_cast<const float*>(DrawScratch(ctx));
    if (!ScRunCompactedIndexed(ctx, positions, cs->compacted, n, record, request, &vertices)) {
        // The marks are cleared by the compaction; any left by a failed
        // run before it are cleared here.
        std::memset(cs->marks, 0, sizeof cs->marks);
        return kCullDeclined;
    }
    // Borrowed from the context's cull scratch; the next culled draw overwrites or replaces the
    // list.
    out->indices = cs->compacted;
    out->index_count = n;
    out->vertex_count = vertices;
    return 0;
}

// The pre-pass needs the context's compaction scratch and code machine, and
// culling in force.
bool DrawCullingAllowed(Hw3DContext* hw) {
    if (!hw || !hw->cull_block || !hw->machine) return false;
    // With any other mode the triangle cull would drop faces as if counter-clockwise culling were
    // set, so those draws are refused here.
    const ULONG cull = hw->render_state[kRsCullMode];
    return cull == kCullClockwise || cull == kCullCounterClockwise;
}
