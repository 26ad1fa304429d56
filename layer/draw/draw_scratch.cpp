// The draw buffers of a layer context's DrawOps and the staging helpers.
#include "layer/draw/draw_scratch.h"

#include "layer/context/ctx_hw3d.h"
#include "layer/core/mem_alloc.h"
#include "layer/draw/draw_internal.h"
#include "layer/hal/adapter_record.h"

namespace {

// Keeps a context's three kinds of draw buffer and moves its staging cursor, all as state in the
// DrawOps object. A buffer is held as a raw block, the pointer that gets freed, and an aligned
// pointer into it, which callers use; the two are set and cleared together. The shared scratch and
// the vertex scratch are replaced when a request exceeds their capacity, without copying the old
// contents, so a pointer obtained before a larger request must not be used after it.
constexpr ULONG kAlign = 16;
// Largest word count whose block (words * 4 + 16 bytes) the heap can give.
constexpr ULONG kMaxWords = (0xFFFFFFFFu - kAlign) / 4;

// Rounds up to the next multiple of 16: 0x1008 becomes 0x1010, and 0x1010 stays. At most 15 bytes
// are skipped, which the slack added by NewBlock covers.
void* Aligned(void* block) {
    const uintptr_t p = reinterpret_cast<uintptr_t>(block);
    return reinterpret_cast<void*>((p + kAlign - 1) & ~uintptr_t{kAlign - 1});
}

// A block of `bytes` plus the alignment slack; null when out of memory.
void* NewBlock(uint64_t bytes) {
    void* block = nullptr;
    if (HostAllocTagged(bytes + kAlign, kDrawBufferTag, &block) != kLayerOk) return nullptr;
    return block;
}

DrawOps* OpsOf(LayerContext* ctx) { return ctx ? ctx->draw_ops : nullptr; }

constexpr ULONG kPrepareBeforeRelease = 4;

}  // namespace

ULONG DrawReserveScratch(LayerContext* ctx, ULONG words) {
    DrawOps* ops = OpsOf(ctx);
    if (!ops || words > kMaxWords) return 0;
    if (ops->scratch && ops->scratch_capacity >= words) return 1;
    // The old block goes before the new one is requested, so the two never exist together. The
    // fields are cleared first because a failed allocation returns with them as they stand.
    HostFree(ops->scratch_block);
    ops->scratch_block = nullptr;
    ops->scratch = nullptr;
    ops->scratch_capacity = 0;
    if (words < kDrawScratchMinWords) words = kDrawScratchMinWords;
    void* block = NewBlock(uint64_t{words} * 4);
    if (!block) return 0;
    ops->scratch_block = block;
    ops->scratch = static_cast<ULONG*>(Aligned(block));
    ops->scratch_capacity = words;
    return 1;
}

ULONG* DrawScratch(LayerContext* ctx, ULONG* capacity) {
    DrawOps* ops = OpsOf(ctx);
    if (capacity) *capacity = ops ? ops->scratch_capacity : 0;
    return ops ? ops->scratch : nullptr;
}

void* DrawGetScratchVertices(Hw3DContext* hw, ULONG words) {
    LayerContext* ctx = hw ? hw->layer : nullptr;
    DrawOps* ops = OpsOf(ctx);
    // The limit is 16 words lower here because the block is sized for words + 16.
    if (!ops || words > kMaxWords - kAlign) return nullptr;
    // Runs ahead of the capacity test, so a context that merely reuses the existing block is
    // marked as well.
    Hw3DReferenceScratch(hw, 0);
    if (ops->vertex_scratch && ops->vertex_capacity >= words) return ops->vertex_scratch;
    // n + 16 words for a request of n words.
    void* block = NewBlock((uint64_t{words} + kAlign) * 4);
    if (!block) return nullptr;
    // Unlike the shared scratch, the old block is freed only once the new one exists; a failed
    // request leaves it usable.
    HostFree(ops->vertex_block);
    ops->vertex_block = block;
    ops->vertex_scratch = Aligned(block);
    ops->vertex_capacity = words;
    return ops->vertex_scratch;
}

ULONG EnsureAssemblyBuffers(LayerContext* ctx) {
    DrawOps* ops = OpsOf(ctx);
    if (!ops) return 0;
    if (ops->assembly[0] && ops->assembly[1]) return 1;
    // Both or neither: the next assembled draw tries again.
    void* a = NewBlock(kDrawAssemblyBytesA);
    void* b = a ? NewBlock(kDrawAssemblyBytesB) : nullptr;
    if (!a || !b) {
        HostFree(a);
        return 0;
    }
    ops->assembly_block[0] = a;
    ops->assembly_block[1] = b;
    ops->assembly[0] = Aligned(a);
    ops->assembly[1] = Aligned(b);
    return 1;
}

void* DrawAssemblyBuffer(LayerContext* ctx, ULONG which) {
    DrawOps* ops = OpsOf(ctx);
    return ops && which < 2 ? ops->assembly[which] : nullptr;
}

void DrawFreeScratchStreams(LayerContext* ctx) {
    DrawOps* ops = OpsOf(ctx);
    if (!ops) return;
    HostFree(ops->vertex_block);
    ops->vertex_block = nullptr;
    ops->vertex_scratch = nullptr;
    ops->vertex_capacity = 0;
}

// Staging memory is not freed here, since whoever provides it owns it.
void DrawFreeBuffers(DrawOps* ops) {
    HostFree(ops->scratch_block);
    HostFree(ops->vertex_block);
    HostFree(ops->assembly_block[0]);
    HostFree(ops->assembly_block[1]);
    ops->scratch_block = ops->vertex_block = nullptr;
    ops->assembly_block[0] = ops->assembly_block[1] = nullptr;
    ops->scratch = nullptr;
    ops->vertex_scratch = nullptr;
    ops->assembly[0] = ops->assembly[1] = nullptr;
    ops->scratch_capacity = ops->vertex_capacity = 0;
}

// ---- staging ----

DrawStaging* DrawStagingOf(LayerContext* ctx) {
    DrawOps* ops = OpsOf(ctx);
    return ops ? &ops->staging : nullptr;
}

ULONG StagingOffsetOf(LayerContext* ctx, const void* p) {
    const DrawStaging* s = DrawStagingOf(ctx);
    if (!s) return 0;
    // With gpu_base 0x1000, a pointer 0x40 bytes past cpu_base gives 0x1040, and StagingPointerAt
    // turns that back into cpu_base + 0x40.
    const uintptr_t delta = reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(s->cpu_base);
    return static_cast<ULONG>(delta) + s->gpu_base;
}

void* StagingPointerAt(LayerContext* ctx, ULONG offset) {
    const DrawStaging* s = DrawStagingOf(ctx);
    return s ? s->cpu_base + (offset - s->gpu_base) : nullptr;
}

ULONG ReleaseStagingVertices(LayerContext* ctx, ULONG bytes) {
    DrawStaging* s = DrawStagingOf(ctx);
    if (bytes == 0 || !s) return 1;
    Hw3DContext* hw = ctx->current_3d;
    const bool linked = ctx->adapter_record && ctx->adapter_record->processor_count >= 2 && hw;
    // Read before the switch to both engines, so that the state can be put back once the scratch
    // stream has begun.
    const LONG saved = linked ? hw->engine_state : 0;
    if (linked) CtxSetEngineState(ctx, kHw3DEngineBoth);
    CtxPrepareEngine(ctx, kPrepareBeforeRelease);
    // Rounds down to whole words: 30 bytes advance the cursor by 28 and pass 7 words. The cursor
    // moves first because the stream call takes its new position.
    const ULONG step = bytes & ~3u;
    s->cursor += step;
    DrawStagesOf(ctx)->BeginScratchStream(ctx, s->cursor, step / 4);
    if (linked) CtxSetEngineState(ctx, saved);
    return 1;
}
