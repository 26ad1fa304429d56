// The per-generation rows of the command-buffer manager.
#include "layer/cmdbuf/gen_cmdbuf.h"

#include <atomic>
#include <cstring>

#include "layer/hal/adapter_hal.h"
#include "layer/hal/adapter_record.h"
#include "layer/core/layer_context.h"
#include "layer/core/mem_alloc.h"
#include "layer/core/options.h"
#include "layer/core/slot_noop.h"
#include "nivra/command_words.h"

namespace {

// Shared by every context in the process. It is atomic because a host can register a model while
// another thread is inside RunModel.
std::atomic<CmdSoftwareModelFn> g_model{nullptr};

// Null until Init has stored a stream, so callers test the result or pass it to Valid, which
// accepts null.
CmdStreamState* Stream(LayerContext* ctx) { return ctx && ctx->cmd_buf ? ctx->cmd_buf->stream : nullptr; }

// The markers describe a buffer and the cursor lies inside it.
bool Valid(const CmdStreamState* s) {
    return s && s->start && s->end && s->cursor && s->start <= s->cursor && s->cursor <= s->end;
}

// Call it only after Valid: with a cursor behind the end, the negative difference would turn into
// a huge count.
ULONG Room(const CmdStreamState* s) { return static_cast<ULONG>(s->end - s->cursor); }

// Runs the words from the buffer start to the cursor through the software
// model and starts the buffer over.
void RunModel(LayerContext* ctx, CmdStreamState* s) {
    if (!Valid(s)) return;
    const ULONG count = static_cast<ULONG>(s->cursor - s->start);
    // Loaded once, so the null test and the call use the same pointer even if the model is
    // replaced in between. The cursor goes back to the start with or without a model.
    CmdSoftwareModelFn model = g_model.load();
    if (count && model) model(ctx, s->start, count);
    s->cursor = s->start;
}

// Pads the cursor to a 16-byte boundary, never past the buffer end.
void Pad(CmdStreamState* s, bool cycle) {
    // The test is on the address, not on the distance from the buffer start. A cursor 4 bytes past
    // a boundary takes three filler words, an aligned one none.
    for (ULONG i = 0; (reinterpret_cast<uintptr_t>(s->cursor) & 15) != 0 && s->cursor < s->end; ++i) {
        *s->cursor++ = cycle ? nivra::CmdCycleFiller(i) : nivra::kCmdFiller;
    }
}

void* AllocTyped(LayerContext* ctx, ULONG kind, ULONG size) {
    void* block = nullptr;
    TypedBlockRequest req = {kind, size, kTagCmdBuf, nullptr, &block};
    return CtxAllocTypedBlock(ctx, &req) == kLayerOk ? block : nullptr;
}

void FreeTyped(LayerContext* ctx, ULONG kind, void* block) {
    if (!block) return;
    TypedBlockFree req = {kind, &block};
    CtxFreeTypedBlock(ctx, &req);
}

// ---- generation 5 (also 3 and 4) ----

LayerStatus Gen5Init(LayerContext* ctx, CmdBufManager* m) {
    auto* s = static_cast<CmdStreamState*>(AllocTyped(ctx, kTypedCmdBuf0, kCmdStreamStateBytes));
    auto* aux = static_cast<CmdStreamAux*>(AllocTyped(ctx, kTypedCmdBuf1, kCmdStreamAuxBytes));
    // Both allocations are tried before the test, so one failure path serves both; FreeTyped
    // ignores the null one. The manager's stream is not touched on this path.
    if (!s || !aux) {
        FreeTyped(ctx, kTypedCmdBuf0, s);
        FreeTyped(ctx, kTypedCmdBuf1, aux);
        return kLayerNoSpace;
    }
    const DriverOptions* o = ctx->options;
    const bool model_type =
        o && (o->TalvexCModelType || o->TalvexVideoLomarCModelType || o->TalvexVideoDecoderCModelType);
    // The mode is decided per stream: two adapters of a process may differ.
    s->mode = model_type || (o && o->TalvexForceAGPDB) ? kCmdModeModel : kCmdModeHardware;

    HalAdapterState* hal = CtxHalState(ctx);
    HwInfo* info = CtxFirstHwInfo(ctx);
    ULONG* ring = hal ? static_cast<ULONG*>(hal->ring) : nullptr;
    const ULONG ring_words = ring && info ? HwHal(info)->ring_size / 4 : 0;
    // Null when there is no ring or its size is 0. ModeOf then answers staging, whatever mode was
    // stored above.
    s->hw_pointer = ring_words ? ring : nullptr;
    if (!ring_words) {
        // No hardware buffer: every reservation goes to the staging area.
        s->start = s->staging;
        s->capacity = 0;
    } else if (s->mode == kCmdModeHardware) {
        s->start = ring;
        s->capacity = ring_words;
        if (o && o->TalvexHWNull) {
            // The buffer is twice its size: writes that the chip must not
            // see go to the second half.
            s->capacity = ring_words / 2;
            // A ring of 1024 words gives 512 usable and 512 discard words. The subtraction leaves
            // the extra word of an odd size to the discard half.
            s->discard_words = ring_words - s->capacity;
        }
    } else if (model_type) {
        // The model's buffer starts 16 bytes in and ends with the block.
        s->start = ring + 4;
        s->capacity = ring_words - 4;
    } else {
        s->start = ring;
        s->capacity = ring_words / 2;
    }
    s->capacity_k = s->capacity / 1024;
    s->usable = s->capacity;
    s->in_kind4 = info && HwHal(info)->memory_type == 4 ? 1 : 0;
    // Derived from the capacity chosen above, so the two agree. Without hardware the end equals
    // the start and the buffer is empty, though still valid.
    s->end = s->start + s->capacity;
    s->cursor = s->start2 = s->marker5 = s->start;
    s->engine_state = 1;
    aux->hw_base = reinterpret_cast<uintptr_t>(s->hw_pointer);
    aux->words[0] = aux->words[1] = aux->words[2] = 0x4000;
    s->aux = aux;
    // Stored last, so the manager never points at a half-filled stream.
    m->stream = s;
    return kLayerOk;
}

void Gen5Release(LayerContext* ctx, CmdBufManager* m) {
    CmdStreamState* s = m->stream;
    if (!s) return;
    // Words still waiting must run before their stream is freed. The aux block goes before the
    // stream because its pointer is kept there.
    if (s->mode == kCmdModeModel && s->hw_pointer) RunModel(ctx, s);
    FreeTyped(ctx, kTypedCmdBuf1, s->aux);
    FreeTyped(ctx, kTypedCmdBuf0, s);
    m->stream = nullptr;
}

// Worked out on each call, so TalvexForcePCI diverts reservations to staging without changing the
// stored mode. Flush and release read the stored mode instead.
ULONG ModeOf(LayerContext* ctx, const CmdStreamState* s) {
    const DriverOptions* o = ctx->options;
    if (!s->hw_pointer || (o && o->TalvexForcePCI)) return kCmdModeStaging;
    return s->mode;
}

// A refusal is a null write pointer with kLayerOk, so callers must test the pointer, not the
// status. last_target tells the later commit whether the cursor has to move.
LayerStatus Gen5GetSpace(LayerContext* ctx, CmdSpaceRequest* r) {
    CmdBufManager* m = ctx->cmd_buf;
    CmdStreamState* s = Stream(ctx);
    *r->write_ptr = nullptr;
    if (!s) return kLayerOk;
    s->last_target = kCmdTargetNone;
    const ULONG mode = ModeOf(ctx, s);
    m->status = mode ? mode : 1;
    if (r->engine_class == 0) {
        // The hardware buffer's base, for a writer that fills it directly.
        if (s->hw_pointer && r->words <= s->capacity && s->cursor == s->start) {
            *r->write_ptr = static_cast<ULONG*>(s->hw_pointer);
            r->available = s->capacity;
            s->last_target = kCmdTargetAside;
        }
        return kLayerOk;
    }
    if (mode == kCmdModeStaging) {
        if (r->words > kCmdStagingWords) return kLayerOk;
        *r->write_ptr = s->staging;
        r->available = kCmdStagingWords;
        s->last_target = kCmdTargetAside;
        return kLayerOk;
    }
    if (!Valid(s)) return kLayerOk;
    r->available = static_cast<ULONG>(s->end - s->start);
    const DriverOptions* o = ctx->options;
    if (mode == kCmdModeHardware && o && o->TalvexHWNull && (ctx->kind & 0xC)) {
        if (r->words > s->discard_words) return kLayerOk;
        *r->write_ptr = s->end;
        r->available = s->discard_words;
        s->last_target = kCmdTargetAside;
        return kLayerOk;
    }
    // The reservation and its padding (at most 3 words) must fit the buffer.
    if (uint64_t{r->words} + 3 > s->capacity) return kLayerOk;
    if (mode == kCmdModeModel) {
        // The model wants 64 words of slack where the hardware needs 3. With a capacity of 1020, a
        // request for 1000 words runs the model first (1064 > 1020) and is then granted (1003
        // fits). The 64-bit sum keeps a huge request from wrapping to a small one.
        if (uint64_t{r->words} + 64 > Room(s)) RunModel(ctx, s);
    } else if (uint64_t{r->words} + 3 > Room(s)) {
        // With 12 words left, a request for 20 needs 23, so it starts over at the front and
        // overwrites older words.
        s->cursor = s->start;  // the hardware buffer wraps
    }
    if (uint64_t{r->words} + 3 > Room(s)) return kLayerOk;
    *r->write_ptr = s->cursor;
    s->last_target = kCmdTargetCursor;
    return kLayerOk;
}

LayerStatus Gen5Commit(LayerContext* ctx, const CmdCommitRecord* c) {
    CmdStreamState* s = Stream(ctx);
    if (!s || s->last_target != kCmdTargetCursor || !Valid(s)) return kLayerOk;
    // An oversized commit leaves the cursor where it was. Staging, discard and base reservations
    // have already returned above.
    if (c->words > Room(s)) return kLayerBadArgument;
    s->cursor += c->words;
    Pad(s, true);
    // In model mode the words run at each commit, which puts the cursor back at the start.
    if (ModeOf(ctx, s) == kCmdModeModel) RunModel(ctx, s);
    return kLayerOk;
}

LayerStatus Gen5Flush(LayerContext* ctx) {
    CmdStreamState* s = Stream(ctx);
    if (s && s->mode == kCmdModeModel && s->hw_pointer) RunModel(ctx, s);
    return kLayerOk;
}

// Generations 3 and 4: the deferred words are reserved and committed as
// any other words.
LayerStatus Gen4ReserveDeferred(LayerContext* ctx, ULONG words, ULONG** write_ptr) {
    CmdSpaceRequest r = {words, kCmdClassPacket, write_ptr, 0};
    // A refusal shows as a null *write_ptr, as in Gen5GetSpace. The row pairs this with Gen5Commit
    // as its deferred commit.
    return Gen5GetSpace(ctx, &r);
}

// ---- generation 6 ----

LayerStatus Gen6GetSpace(LayerContext* ctx, CmdSpaceRequest* r) {
    CmdBufManager* m = ctx->cmd_buf;
    CmdStreamState* s = Stream(ctx);
    *r->write_ptr = nullptr;
    m->status = 1;
    if (!Valid(s)) return kLayerOk;
    s->last_target = kCmdTargetNone;
    const ULONG span = static_cast<ULONG>(s->end - s->start);
    // The smaller of the two counts, so neither a stale capacity nor the markers alone can grant
    // too much.
    const ULONG capacity = s->capacity < span ? s->capacity : span;
    if (uint64_t{r->words} + 3 > capacity) return kLayerOk;
    if (uint64_t{r->words} + 3 > Room(s)) {
        // Called through the manager's row, so the flush installed there decides whether the
        // cursor moves.
        m->row->Flush(ctx);
        // What the flush did not make room for is refused.
        if (!Valid(s) || uint64_t{r->words} + 3 > Room(s)) return kLayerOk;
    }
    *r->write_ptr = s->cursor;
    // The room left from the cursor, whereas generation 5 reports the whole buffer.
    r->available = Room(s);
    s->last_target = kCmdTargetCursor;
    return kLayerOk;
}

LayerStatus Gen6Commit(LayerContext* ctx, const CmdCommitRecord* c) {
    CmdStreamState* s = Stream(ctx);
    if (!s || s->last_target != kCmdTargetCursor || !Valid(s)) return kLayerOk;
    if (c->words > Room(s)) return kLayerBadArgument;
    s->cursor += c->words;
    // Pads with the plain filler, not the cycling one of generation 5, and runs nothing.
    Pad(s, false);
    return kLayerOk;
}

LayerStatus Gen6Pending(LayerContext* ctx) {
    CmdStreamState* s = Stream(ctx);
    return Valid(s) && s->cursor != s->start ? 1 : 0;
}

template <typename Fn>
constexpr Fn NoOp = kSlotNoOp<Fn>;
using Row = CmdBufRow;

// Entries are positional and must follow the member order of CmdBufRow. Every slot is filled, so
// callers can call it without a null test.
const CmdBufRow kEmptyRow = {
    NoOp<decltype(Row::Init)>,          NoOp<decltype(Row::Release)>,
    NoOp<decltype(Row::GetSpace)>,      NoOp<decltype(Row::Commit)>,
    NoOp<decltype(Row::ReserveDeferred)>, NoOp<decltype(Row::CommitDeferred)>,
    CmdBufNoOp,                         CmdBufNoOp,
    CmdBufNoOp,                         NoOp<decltype(Row::AddAllocation)>,
    CmdBufNoOp,
};

const CmdBufRow kGen4Row = {
    Gen5Init,   Gen5Release, Gen5GetSpace, Gen5Commit, Gen4ReserveDeferred, Gen5Commit,
    Gen5Flush,  CmdBufNoOp,  CmdBufNoOp,   NoOp<decltype(Row::AddAllocation)>, CmdBufNoOp,
};

const CmdBufRow kGen5Row = {
    Gen5Init,   Gen5Release, Gen5GetSpace, Gen5Commit, NoOp<decltype(Row::ReserveDeferred)>,
    NoOp<decltype(Row::CommitDeferred)>, Gen5Flush, CmdBufNoOp, CmdBufNoOp,
    NoOp<decltype(Row::AddAllocation)>, CmdBufNoOp,
};

// Init does nothing here, so the stream must be set up elsewhere; until then Gen6GetSpace refuses
// and Gen6Pending returns 0.
const CmdBufRow kGen6Row = {
    NoOp<decltype(Row::Init)>, NoOp<decltype(Row::Release)>, Gen6GetSpace, Gen6Commit,
    NoOp<decltype(Row::ReserveDeferred)>, NoOp<decltype(Row::CommitDeferred)>, CmdBufNoOp, CmdBufNoOp,
    Gen6Pending, NoOp<decltype(Row::AddAllocation)>, CmdBufNoOp,
};

}  // namespace

// Takes effect at the next RunModel; null removes the model.
void CmdGenSetSoftwareModel(CmdSoftwareModelFn model) { g_model.store(model); }

// The rows are constant tables that callers must not free. Generations 0 to 2 get a callable empty
// row, but above 6 the result is null and must be tested.
const CmdBufRow* CmdGenRow(ULONG generation) {
    switch (generation) {
    case 0:
    case 1:
    case 2: return &kEmptyRow;
    case 3:
    case 4: return &kGen4Row;
    case 5: return &kGen5Row;
    case 6: return &kGen6Row;
    default: return nullptr;
    }
}
