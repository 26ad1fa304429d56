// RunSoftwareVertexPipeline: one draw of fixed-function vertices through the
// software pipeline into a buffer of hardware vertices.
#include <cstring>
#include <mutex>

#include "layer/core/layer_context.h"
#include "layer/draw/draw_scratch.h"
#include "layer/surface/surface_lock.h"
#include "layer/vertexpipe/vp_internal.h"
#include "layer/vertexpipe/vp_pipeline.h"


VpDrawState g_vpDraw;

// The stage table, registers and accumulators are process-wide: one run (or
// pool filling) at a time in the process.
std::mutex& VpRunLock() {
    static std::mutex lock;
    return lock;
}

bool VpMakeCurrent(VpPipeline* p);

namespace {


alignas(16) ULONG g_staging[4 * kVpMaxOutputStride];
// The viewport mapping of draws made before the context has a block.
VpViewportBlock g_fallbackViewport;

constexpr uint64_t kMaxOutputWords = 0x10000000;  // 1 GB of vertices

// The floating-point environment of a run on the 32-bit builds (all
// exceptions masked, flush to zero, round to nearest), restored after it.
struct FpEnvironment {
#if defined(__i386__)
    unsigned saved = 0;
    bool set = false;
    FpEnvironment() {
        if (__builtin_cpu_supports("sse")) {
            unsigned want = 0x9F80;
            __asm__ volatile("stmxcsr %0" : "=m"(saved));
            __asm__ volatile("ldmxcsr %0" : : "m"(want));
            set = true;
        }
    }
    ~FpEnvironment() {
        if (set) __asm__ volatile("ldmxcsr %0" : : "m"(saved));
    }
#endif
};

// Surfaces locked for this run; released when the run ends.
struct Locks {
    LayerContext* ctx;
    SurfaceObject* held[kHw3DDeclElements] = {};
    ULONG count = 0;
    explicit Locks(LayerContext* c) : ctx(c) {}
    ~Locks() {
        for (ULONG i = 0; i < count; ++i) UnlockSurfaceData(ctx, held[i]);
    }
    const UCHAR* Take(SurfaceObject* s) {
        void* data = nullptr;
        for (ULONG i = 0; i < count; ++i) {
            if (held[i] != s) continue;
            return GetSurfaceDataPointer(ctx, s, &data) == kLayerOk ? static_cast<const UCHAR*>(data) : nullptr;
        }
        // Every lock taken is recorded so that it is released at the end.
        if (count >= kHw3DDeclElements) return nullptr;
        if (LockSurfaceData(ctx, s, &data) != kLayerOk) return nullptr;
        held[count++] = s;
        return static_cast<const UCHAR*>(data);
    }
};

// Words the fetch stages read of an element with slot code `slot`.
ULONG ElementWords(const VpPipeline* p, ULONG slot) {
    switch (slot) {
    case 0: case 3: case 15: case 16: return 3;
    case 1: return p->blendCount ? p->blendCount : 1;
    case 2: case 4: case 5: case 6: return 1;
    default: return VpTexSizeWords(static_cast<ULONG>(p->inputFormat >> (16 + 2 * (slot - 7))));
    }
}

void SetSlot(VpPipeline* p, ULONG slot, const UCHAR* at, ULONG stride) {
    static const VpStreamSlot kSlots[7] = {kVpStreamPosition, kVpStreamWeights,   kVpStreamIndices, kVpStreamNormal,
                                           kVpStreamPointSize, kVpStreamDiffuse, kVpStreamSpecular};
    if (slot < 7) {
        p->stream[kSlots[slot]] = {at, at, stride};
    } else if (slot < 15) {
        p->texBase[slot - 7] = p->texCurrent[slot - 7] = at;
        p->texStride[slot - 7] = stride;
    } else if (slot == 15) {
        p->stream[kVpStreamPosition2] = {at, at, stride};
    } else {
        p->stream[kVpStreamNormal2] = {at, at, stride};
    }
}

// Streams of an application-memory draw laid out by the FVF bits.
bool BindUserMemory(VpPipeline* p, const VpDraw* d) {
    const Hw3DContext* hw = p->context;
    const ULONG strideBytes = hw->stream[0].stride;
    const ULONG stride = strideBytes / 4;
    const int64_t start = d->base_in_bytes ? int64_t{d->base_vertex} : int64_t{strideBytes} * d->base_vertex;
    if (start < 0 || !stride) return false;
    const UCHAR* v = static_cast<const UCHAR*>(d->user_vertices) + start;
    const uint64_t in = p->inputFormat;
    const ULONG kind = static_cast<ULONG>(in >> 1) & 7;
    for (VpStream& s : p->stream) s = {};
    ULONG b = 3;
    auto at = [&](ULONG word) { return v + 4ull * word; };
    p->stream[kVpStreamPosition] = {v, v, stride};
    if (kind != 1) {
        p->stream[kVpStreamWeights] = {at(3), at(3), stride};
        b = kind + 1;
    }
    if (in & (kVpInPackedIndex | kVpInIndexElement)) {
        if (in & kVpInPackedIndex) {
            p->stream[kVpStreamIndices] = {at(b - 1), at(b - 1), stride};
        } else {
            p->stream[kVpStreamIndices] = {at(b), at(b), stride};
            b += 1;
        }
    }
    if (in & 0x10) {
        p->stream[kVpStreamNormal] = {at(b), at(b), stride};
        b += 3;
    }
    if (in & 0x20) p->stream[kVpStreamPointSize] = {at(b), at(b), stride}, b += 1;
    if (in & 0x40) p->stream[kVpStreamDiffuse] = {at(b), at(b), stride}, b += 1;
    if (in & 0x80) p->stream[kVpStreamSpecular] = {at(b), at(b), stride}, b += 1;
    const ULONG sets = VpInputTexSets(p);
    for (ULONG i = 0; i < sets; ++i) {
        p->texBase[i] = p->texCurrent[i] = at(b);
        p->texStride[i] = stride;
        b += VpTexSizeWords(static_cast<ULONG>(in >> (16 + 2 * i)));
    }
    return b <= stride;  // every attribute inside the vertex
}

// Streams of a declaration; every element's last vertex must lie inside its buffer.
bool BindDeclaration(VpPipeline* p, const VpDraw* d, Locks* locks) {
    Hw3DContext* hw = p->context;
    const Hw3DVertexDecl& decl = hw->vp_decl;
    p->noNormal = 1;
    for (VpStream& s : p->stream) s = {};
    const ULONG elements = decl.element_count > kHw3DDeclElements ? kHw3DDeclElements : decl.element_count;
    for (ULONG e = 0; e < elements; ++e) {
        const Hw3DDeclElement& el = decl.element[e];
        if (el.skip) continue;
        if (el.stream >= kHw3DStreams || el.slot > 16) return false;
        const Hw3DStreamRecord& st = hw->stream[el.stream];
        SurfaceObject* vb = hw->stream_buffer[el.stream];
        const UCHAR* data = nullptr;
        uint64_t size = 0;
        if (vb) {
            data = locks->Take(vb);
            size = SurfaceDataSize(vb);
        } else {
            data = reinterpret_cast<const UCHAR*>(static_cast<uintptr_t>(st.address));
            size = st.size;
        }
        if (!data) return false;
        const int64_t base = d->base_in_bytes ? int64_t{d->base_vertex} : int64_t{st.stride} * d->base_vertex;
        if (base < 0) return false;
        // The last vertex of the draw, read through this element, inside the data.
        if (vb || size) {
            const uint64_t last = uint64_t(p->firstVertex) + p->vertexCount - 1;
            const uint64_t end = uint64_t(base) + st.offset + el.offset + last * st.stride + 4ull * ElementWords(p, el.slot);
            if (end > size) return false;
        }
        SetSlot(p, el.slot, data + base + st.offset + el.offset, st.stride / 4);
        if (el.slot == 3) p->noNormal = 0;
    }
    if (p->noNormal) p->stream[kVpStreamNormal] = {};
    return p->stream[kVpStreamPosition].base != nullptr;
}

ULONG HighestIndex(const USHORT* indices, ULONG count) {
    ULONG top = 0;
    for (ULONG i = 0; i < count; ++i)
        if (indices[i] > top) top = indices[i];
    return top;
}

ULONG OutputTexCount(LayerContext* ctx, const VpPipeline* p) {
    const Hw3DContext* hw = p->context;
    if ((g_vpDraw.drawFlags & kSwDrawTexCountFromFvf) || !hw->row || !hw->row->slot[kHw3DTexCoordCount])
        return static_cast<ULONG>(p->inputFormat >> 8) & 0xF;
    return static_cast<ULONG>(hw->row->slot[kHw3DTexCoordCount](ctx, 0, 0, 0));
}

ULONG Run(LayerContext* ctx, VpDraw* d) {
    Hw3DContext* hw = ctx->current_3d;
    auto* p = hw ? reinterpret_cast<VpPipeline*>(hw->pipeline) : nullptr;
    if (!p) return kVpCannotRun;
    p->context = hw;
    if (VpMakeCurrent(p)) hw->vp_dirty = kHw3DVpDirtyAll;

    p->primitiveType = d->primitive_type;
    VpDeclFromCurrentLayout(hw);
    p->inputFormat = hw->vp_decl.input_format;
    p->flags = ctx->host_interface_version >= 0x20000 ? kVpFogFloat : 0;

    // The viewport mapping: the context's block, refreshed whenever the
    // viewport changed; a process-wide one until the block exists.
    if (hw->draw.viewport_block) {
        // Also a block made after the last viewport change, still unset.
        if ((hw->vp_dirty & kHw3DVpDirtyViewport) || !hw->draw.viewport_block->valid) VpUpdateViewportTransform(hw);
        p->viewport = hw->draw.viewport_block;
    } else {
        if (d->flags & kSwDrawGuardBand) return kVpCannotRun;
        VpViewportBlock* keep = hw->draw.viewport_block;
        hw->draw.viewport_block = &g_fallbackViewport;
        VpInitGuardBand(hw);
        VpUpdateViewportTransform(hw);
        hw->draw.viewport_block = keep;
        p->viewport = &g_fallbackViewport;
    }

    p->twoPass = 1;
    p->texCoordCount = OutputTexCount(ctx, p);
    if (!VpValidatePipeline(p)) return kVpCannotRun;
    for (ULONG i = 0; i < kVpTexSets; ++i) p->texBase[i] = p->texCurrent[i] = nullptr;

    // Vertex range.
    if (d->index_count == 0) {
        p->firstVertex = 0;
        p->vertexCount = d->vertex_count;
    } else if (d->indices) {
        p->firstVertex = 0;
        p->vertexCount = HighestIndex(d->indices, d->index_count) + 1;
        d->vertex_count = p->vertexCount;
    } else {
        if (d->start_vertex > 0x7FFFFFFFu) return kVpCannotRun;
        p->firstVertex = static_cast<LONG>(d->start_vertex);
        p->vertexCount = d->vertex_count;
    }
    if (p->vertexCount == 0) return kVpNothingToDraw;

    Locks locks(ctx);
    if (d->user_vertices) {
        if (!BindUserMemory(p, d)) return kVpCannotRun;
    } else if (!BindDeclaration(p, d, &locks)) {
        return kVpCannotRun;
    }

    // Output storage: whole batches plus one.
    const uint64_t words = ((uint64_t{p->vertexCount} + 7) & ~3ull) * p->outputStride;
    const uint64_t reach = (uint64_t(p->firstVertex) + 8) * p->outputStride;
    if (words > kMaxOutputWords || reach > kMaxOutputWords) return kVpNoScratch;
    g_vpDraw.stagingArea = g_staging;
    g_vpDraw.staging = 0;
    if (d->flags & kSwDrawDeferredOutput) {
        g_vpDraw.staging = 1;
        p->outputBase = nullptr;
    } else {
        ULONG size = 0;
        if (!VpAllocateOutput(p, (d->flags & kSwDrawHostOutput) != 0, &size)) return kVpNoScratch;
    }
    if (g_vpDraw.staging) p->twoPass = 0;

    if (!VpBindVertexStreams(p)) return kVpCannotRun;

    g_vpDraw.nearAny = 0;
    g_vpDraw.guardOr = 0;
    if (d->flags & (kSwDrawGuardBand | kSwDrawNearFlags)) {
        // One word per vertex (outcodes), or per lane of every batch
        // (near-plane flags), from the first vertex processed: word k
        // belongs to vertex firstVertex + k, as the clip stage and the
        // software assembly read them.
        const uint64_t need = (uint64_t{p->vertexCount} + 3) & ~3ull;
        if (need > 0xFFFFFFFFull || !DrawReserveScratch(ctx, static_cast<ULONG>(need))) return kVpNoScratch;
        ULONG* scratch = DrawScratch(ctx);
        if (!scratch) return kVpNoScratch;
        g_vpDraw.outcodes = scratch;
        g_vpDraw.nearCursor = scratch;
    }

    p->largeTexCoord = 0;
    if (p->twoPass) {
        if (!VpProcessVerticesTwoPass(p)) return kVpNothingToDraw;
    } else if (VpProcessVertices(p, ctx) == 2) {
        return g_vpDraw.allocResult ? kVpNothingToDraw : kVpNoScratch;
    }

    d->out_format = p->outputFormat;
    d->out_stride_bytes = p->outputStride * 4;
    if (d->flags & kSwDrawNearFlags)
        d->clip_or = g_vpDraw.nearAny;
    else if (d->flags & kSwDrawGuardBand)
        d->clip_or = g_vpDraw.guardOr;
    d->out_texcoord_count = (p->flags & (kVpTexGen | kVpTexTransform)) ? p->texCoordCount : 0;
    return kVpDrawReady;
}

}  // namespace

ULONG* VpAllocateOutput(VpPipeline* p, bool, ULONG* size_words) {
    // The host's output-storage hook supplies nothing: the draw scratch
    // serves every draw.
    const uint64_t words = ((uint64_t{p->vertexCount} + 7) & ~3ull) * p->outputStride;
    const uint64_t reach = (uint64_t(p->firstVertex) + 8) * p->outputStride;
    if (words > kMaxOutputWords || reach > kMaxOutputWords) return nullptr;
    auto* buffer = static_cast<ULONG*>(DrawGetScratchVertices(p->context, static_cast<ULONG>(words)));
    if (!buffer) return nullptr;
    *size_words = static_cast<ULONG>(words);
    VpDraw* d = g_vpDraw.draw;
    p->outputBase = VpStep(buffer, -(static_cast<int64_t>(p->firstVertex) - 4) * 4 * p->outputStride);
    d->out_buffer = p->outputBase;
    d->host_value = 0;
    d->out_size_words = *size_words;
    return buffer;
}

ULONG VpRunDraw(LayerContext* ctx, VpDraw* d) {
    if (!ctx || !d) return kVpCannotRun;
    std::lock_guard<std::mutex> guard(VpRunLock());
    [[maybe_unused]] FpEnvironment fp;
    g_vpDraw.drawFlags = d->flags;
    g_vpDraw.draw = d;
    g_vpDraw.layer = ctx;
    return Run(ctx, d);
}

ULONG RunSoftwareVertexPipeline(LayerContext* ctx, SwDrawRecord* record) {
    if (!ctx || !record) return kVpCannotRun;
    // The draw paths' record: the start vertex is the base vertex, and the
    // clip stage's path flag is the driver's guard-band clipping. An indexed
    // draw is processed from its minimum index over its vertex count (the
    // index values are not read here): its processed vertices and clip words
    // start at the minimum index, as the clip stage and the assembly index
    // them, whether the indices lie in a buffer or in the caller's memory.
    VpDraw d{};
    d.primitive_type = record->primitive_type;
    d.index_count = record->index_count;
    d.start_vertex = record->index_count ? record->min_index : 0;
    d.user_vertices = record->vertices;
    d.base_vertex = static_cast<LONG>(record->start_vertex);
    d.vertex_count = record->vertex_count;
    d.flags = (record->path_flags & kDrawPathClipStage) ? kSwDrawGuardBand : 0;
    const ULONG result = VpRunDraw(ctx, &d);
    if (result != kVpDrawReady) return result;
    record->output_sets = d.out_texcoord_count;
    record->output_decl = d.out_format;
    record->output_stride = d.out_stride_bytes;
    record->output = d.out_buffer;
    record->output_in_staging = static_cast<ULONG>(d.host_value);
    // Bytes from vertex 0 (the record's output pointer) to the end of the
    // storage, which begins four vertex slots before the first vertex.
    const int64_t from_zero =
        int64_t{d.out_size_words} * 4 + (int64_t{d.start_vertex} - 4) * int64_t{d.out_stride_bytes};
    record->output_size = from_zero > 0 && from_zero <= 0xFFFFFFFFll ? static_cast<ULONG>(from_zero) : 0;
    if (d.clip_or) record->assemble = 1;
    return result;
}
