// The geometry cache: batches of 20 vertices or more are known by their
// position in the frame's sequence of batches; a batch seen twice with the
// same fingerprints keeps copies of its call records, vertices and
// indices, and later frames replay it: the calls are compared with the
// records instead of being captured, and a whole match draws the copy.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "OpenGLCore/core/gl_dispatch.h"
#include "OpenGLCore/core/gl_setter.h"
#include "OpenGLCore/vertex/gl_attrib_workers.h"
#include "OpenGLCore/vertex/gl_normal_vertex.h"
#include "OpenGLCore/vertex/gl_vertex_state.h"

namespace {

constexpr uint32_t kHookReleaseVertexBuffer = 29, kHookReleaseIndexBuffer = 30;
// The bits gather in frame_flags during a frame and are merged into acc_flags by the frame step,
// which tests kFrameHit to decide whether caching pays.
constexpr uint32_t kFrameRestarted = 0x2, kFrameCompleted = 0x4, kFrameHit = 0x8;
// A batch whose vertex data exceeds this is not cached (its records'
// offsets would not fit the record stream's design limit either).
constexpr uint32_t kMaxCachedWords = 65535;

GlGeometryCache& Gc(GlContext* ctx) { return Vtx(ctx).cap.gc; }

// ---- memory tracking ----
// Pages are not watched for writes here: every lookup answers the dummy
// record, so replay compares values. Tests mark pages through the hook.
constexpr uintptr_t kPageShift = 12;
// 0xFFFFFFF0 has neither bit of 0x5 set, so __glTrackedUnchanged answers false for the dummy and
// Matches goes on to compare values. It also gives records without an address a tracking pointer
// that can be followed.
GlTrackRecord g_dummy{{0xFFFFFFF0u}, 0};
// Guards the page map. The flags of a page are atomic and are read without this lock.
std::mutex g_track_lock;
std::unordered_map<uintptr_t, GlTrackRecord*>& TrackedPages() {
    static auto* pages = new std::unordered_map<uintptr_t, GlTrackRecord*>();  // lives as long as the process
    return *pages;
}

// Both pointers are cleared after the hooks run, so a second call for the same record releases
// nothing twice.
void ReleaseHardware(GlContext* ctx, GlCacheRecord& r) {
    if (r.hw_vertex) ctx->hooks.slot[kHookReleaseVertexBuffer](ctx, reinterpret_cast<uintptr_t>(r.hw_vertex), 0, 0, 0);
    if (r.hw_index) ctx->hooks.slot[kHookReleaseIndexBuffer](ctx, reinterpret_cast<uintptr_t>(r.hw_index), 0, 0, 0);
    r.hw_vertex = r.hw_index = nullptr;
}

// Reads the first word of the first vertex (which == 0) or the second word of the last one. With
// 20 vertices of stride 6 the latter is word 19 * 6 + 1 = 115. vc must be at least 1, or vc - 1
// wraps; __glReconcileCachedBatch turns small batches away before it gets here.
uint32_t Fingerprint(const GlVertexCapture& c, uint32_t vc, uint32_t which) {
    uint32_t w;
    std::memcpy(&w, which == 0 ? c.base : c.base + (vc - 1) * c.stride + 1, 4);
    return w;
}

// Mode, counts, declaration and fingerprints of the batch.
void Take(GlContext* ctx, GlCacheRecord& r) {
    GlVertexCapture& c = Vtx(ctx).cap;
    uint32_t vc = ctx->imm.vertex_count;
    r.mode = c.batch_mode;
    r.vertex_count = vc;
    r.index_count = c.indexed ? c.index_count : 0;
    r.declaration = c.declaration;
    r.fingerprint[0] = Fingerprint(c, vc, 0);
    r.fingerprint[1] = Fingerprint(c, vc, 1);
}

// A cheap test: of the vertex data just two words are looked at, so a true answer does not prove
// that the vertices are equal. A record whose copy is to be drawn in place of new data must also
// pass Compare.
bool SameBatch(GlContext* ctx, const GlCacheRecord& r) {
    GlVertexCapture& c = Vtx(ctx).cap;
    uint32_t vc = ctx->imm.vertex_count;
    return r.mode == c.batch_mode && r.vertex_count == vc && r.index_count == (c.indexed ? c.index_count : 0) &&
           r.declaration == c.declaration && r.fingerprint[0] == Fingerprint(c, vc, 0) &&
           r.fingerprint[1] == Fingerprint(c, vc, 1);
}

// Notes what the batch looks like without copying its data. The nullptr tells the caller that
// there is no copy to draw; the copies are made if the same batch turns up here again.
GlCacheRecord* Candidate(GlContext* ctx, GlCacheRecord& r) {
    GlGeometryCache& g = Gc(ctx);
    Take(ctx, r);
    g.frame_flags |= kFrameRestarted;
    r.state = kCacheCandidate;
    r.stamp = g.frame_stamp;
    return nullptr;
}

// The hardware buffers belong to the batch the record held before, so they go. The memory copies
// stay allocated, and Reserve can use them again for the next batch.
GlCacheRecord* Restart(GlContext* ctx, GlCacheRecord& r) {
    ReleaseHardware(ctx, r);
    return Candidate(ctx, r);
}

// Grows a copy to `bytes` (kept when large enough); false on failure.
template <class T>
bool Reserve(GlContext* ctx, T*& copy, uint32_t& size, uint32_t bytes) {
    GlGeometryCache& g = Gc(ctx);
    // size is the capacity, not the length in use. The old contents are not carried over when the
    // copy grows, so the caller must fill it afresh. A request for 0 bytes still allocates one,
    // which keeps nullptr as the sign of failure.
    if (copy && size >= bytes) return true;
    ctx->os.free(ctx, copy);
    // bytes_held follows each change of size: growing a copy from 400 to 600 bytes takes off 400
    // and adds 600. After a failed allocation the size is 0 and the copy null, so the next call
    // tries again.
    g.bytes_held -= size;
    copy = static_cast<T*>(ctx->os.alloc(ctx, bytes ? bytes : 1));
    size = copy ? bytes : 0;
    g.bytes_held += size;
    return copy != nullptr;
}

GlCacheRecord* Complete(GlContext* ctx, GlCacheRecord& r) {
    GlVertexCapture& c = Vtx(ctx).cap;
    GlGeometryCache& g = c.gc;
    uint32_t vc = ctx->imm.vertex_count;
    // Appended before the records are counted, so the copy ends with it. The replay loops rely on
    // this end mark to see that the batch is over before the cursor can run past the records.
    __glAppendRecord(ctx, kRecCompleted, vc * c.stride, nullptr);
    if (g.uncacheable) return Restart(ctx, r);  // the stream ran full
    uint32_t records = static_cast<uint32_t>(g.rec_write - g.rec_start);
    uint32_t indices = c.indexed ? c.index_count : 0;
    // Vertices trimmed at glEnd keep their records: the copy reaches every
    // value a record points at.
    uint32_t words = vc * c.stride;
    for (const GlRecord* rec = g.rec_start; rec != g.rec_write; ++rec) {
        if (rec->opcode == kRecVertexNormal) {
            // The normal at the argument and the position of its vertex.
            const uint32_t p = rec->argument - c.slot[kAttrNormal].offset + c.slot[kAttrPosition].offset;
            // The argument points at the normal, and the position lies in the same vertex. With
            // the normal at offset 3, the position at 0 and an argument of 45, the position is at
            // 42 and the data must reach 48.
            words = std::max({words, rec->argument + 3, p + 3});
            continue;
        }
        // The arguments of the remaining opcodes are not positions in the vertex data, so they
        // must not widen the copy.
        if (rec->opcode < kRecAttribute || rec->opcode >= kRecVertexNormal) continue;
        uint32_t k = rec->opcode - kRecAttribute;
        uint32_t n = k == kKindColorPacked ? 1 : __glKindComponents(k);
        // With 20 vertices of stride 6 words starts at 120; a three-component value recorded at
        // 126 raises it to 129.
        if (rec->argument + n > words) words = rec->argument + n;
    }
    // On failure the state is still kCacheCandidate, so the half-built copy is not replayed and a
    // later frame can try again.
    if (!Reserve(ctx, r.records, r.record_bytes, records * sizeof(GlRecord)) ||
        !Reserve(ctx, r.vertices, r.vertex_bytes, words * 4) ||
        !Reserve(ctx, r.indices, r.index_bytes, indices * 2)) {
        __glSetError(GL_OUT_OF_MEMORY);
        return nullptr;
    }
    // A batch without records or vertices has no source to copy from.
    if (records) std::memcpy(r.records, g.rec_start, records * sizeof(GlRecord));
    if (words) std::memcpy(r.vertices, c.base, words * 4);
    if (indices) std::memcpy(r.indices, c.indices, indices * 2);
    r.record_count = records;
    r.stride = c.stride;
    r.format = c.format;
    r.batch_kinds = c.batch_kinds;
    r.attribute_count = c.attribute_count;
    r.indexed = c.indexed;
    r.capture_set = c.capture_set;
    // Offsets are stored rather than the slots' pointers, because those point into the capture
    // buffer. __glLoadCaptureLayout works the pointers out again from the base in use.
    for (uint32_t a = 0; a < 32; ++a) {
        r.offset[a] = c.slot[a].offset;
        r.components[a] = c.slot[a].components;
    }
    g.frame_flags |= kFrameCompleted;
    // Set once the copies and the layout are in place, since __glStartReplay takes this state as
    // leave to read them.
    r.state = kCacheComplete;
    // __glStartReplay wants a stamp older than the current frame, so a record completed now is
    // replayed in the next frame at the earliest.
    r.stamp = g.frame_stamp;
    return &r;
}

bool FirstBlock(GlContext* ctx) {
    GlGeometryCache& g = Gc(ctx);
    if (g.first_block) return true;
    // The block comes zeroed, so its numbering starts at 0 and its records hold no copies yet.
    g.first_block = static_cast<GlCacheBlock*>(ctx->os.calloc(ctx, 1, sizeof(GlCacheBlock)));
    if (!g.first_block) {
        // Reported once; caching stops at the end of the frame.
        __glSetError(GL_OUT_OF_MEMORY);
        g.failed = 1;
        return false;
    }
    g.block = g.first_block;
    g.rec = g.first_block->rec;
    g.number = 0;
    return true;
}

bool Compare(const GlVertexCapture& c, uint32_t vc, const GlCacheRecord& r) {
    // The comparison is bitwise: 0.0 and -0.0 count as different, which costs a restart but cannot
    // draw wrong data. The caller must have checked the vertex count first, because memcmp reads
    // vc * stride words of the copy.
    return r.vertices && r.stride == c.stride && std::memcmp(c.base, r.vertices, 4u * vc * c.stride) == 0;
}

}  // namespace

// ---- memory tracking ----

const GlTrackRecord* __glLookupMemoryTracking(const void* address) {
    if (!address) return &g_dummy;
    std::lock_guard<std::mutex> lock(g_track_lock);
    auto& pages = TrackedPages();
    // Addresses are looked up by 4096-byte page: 0x12345 and 0x12FFF both fall in page 0x12.
    auto it = pages.find(reinterpret_cast<uintptr_t>(address) >> kPageShift);
    return it == pages.end() ? &g_dummy : it->second;
}

bool __glTrackedUnchanged(const GlTrackRecord* r) {
    uint32_t f = r->flags.load(std::memory_order_relaxed);
    // Both bits of 0x5 must be set and 0x40 clear. A page marked 0x5 passes, while one marked 0x45
    // and the dummy fail.
    return (f & 0x5) == 0x5 && !(f & 0x40);
}

void __glTrackingMarkPage(const void* address, bool written) {
    std::lock_guard<std::mutex> lock(g_track_lock);
    // The subscript inserts a null pointer for a new page, which is filled in at once under the
    // same lock. Page records are not freed here, because call records keep pointers to them.
    GlTrackRecord*& r = TrackedPages()[reinterpret_cast<uintptr_t>(address) >> kPageShift];
    if (!r) r = new GlTrackRecord{{0}, 0};
    r->flags.store(written ? 0x45u : 0x5u, std::memory_order_relaxed);
}

// ---- records ----

void __glAppendRecord(GlContext* ctx, uint16_t opcode, uint32_t argument, const void* address) {
    GlGeometryCache& g = Gc(ctx);
    // A null write pointer means that nothing is being recorded, as during a replay or after
    // caching has ended.
    if (!g.rec_write) return;
    if (g.rec_write == g.rec_end || argument > kMaxCachedWords) {
        // The flag makes __glReconcileCachedBatch refuse the whole batch, since a stream with a
        // gap could not be replayed faithfully.
        g.uncacheable = 1;  // the stream is full: the batch is drawn without the cache
        return;
    }
    *g.rec_write++ = GlRecord{opcode, 0, argument, address, address ? __glLookupMemoryTracking(address) : &g_dummy};
}

void __glAppendDrawRecord(GlContext* ctx, uint16_t opcode, uint32_t argument, uint32_t first, uint32_t count) {
    // The address and tracking fields carry the numbers first and count here, not pointers. They
    // must be read through __glRecordFirst and __glRecordCount and not followed.
    GlGeometryCache& g = Gc(ctx);
    if (!g.rec_write) return;
    if (g.rec_write == g.rec_end || argument > kMaxCachedWords) {
        g.uncacheable = 1;
        return;
    }
    *g.rec_write++ = GlRecord{opcode, 0, argument, reinterpret_cast<const void*>(uintptr_t{first}),
                              reinterpret_cast<const GlTrackRecord*>(uintptr_t{count})};
}

// ---- records of the frame's sequence ----

bool __glAllocCacheRecord(GlContext* ctx) {
    GlGeometryCache& g = Gc(ctx);
    uint32_t next = g.number + 1;
    // In a block that starts at 0, kCacheBlockRecords - 1 is the last number that stays inside;
    // the next one moves on to a following block, which is linked in if there is none yet.
    if (next - g.block->first < kCacheBlockRecords) {
        g.rec = g.block->rec + (next - g.block->first);
    } else if (g.block->next) {
        g.block = g.block->next;
        g.rec = g.block->rec;
    } else {
        auto* b = static_cast<GlCacheBlock*>(ctx->os.calloc(ctx, 1, sizeof(GlCacheBlock)));
        if (!b) {
            __glSetError(GL_OUT_OF_MEMORY);
            g.failed = 1;
            // The number stays as it was, and the null record together with failed keeps later
            // batches of the frame from taking a position.
            g.rec = nullptr;
            return false;
        }
        b->first = g.block->first + kCacheBlockRecords;
        b->prev = g.block;
        g.block->next = b;
        g.block = b;
        g.rec = b->rec;
    }
    g.number = next;
    return true;
}

GlCacheRecord* __glFindCacheRecord(GlContext* ctx, uint32_t number, GlCacheBlock** out) {
    GlGeometryCache& g = Gc(ctx);
    // The current block and its two neighbours are enough for the callers, which ask for numbers
    // close to the current one. A number further away gives nullptr even if its block exists.
    for (GlCacheBlock* b : {g.block, g.block ? g.block->next : nullptr, g.block ? g.block->prev : nullptr}) {
        // The test against first comes before the subtraction, which would wrap for a smaller
        // number.
        if (b && number >= b->first && number - b->first < kCacheBlockRecords) {
            if (out) *out = b;
            return b->rec + (number - b->first);
        }
    }
    return nullptr;
}

GlCacheRecord* __glReconcileCachedBatch(GlContext* ctx) {
    GlVertexCapture& c = Vtx(ctx).cap;
    GlGeometryCache& g = c.gc;
    uint32_t vc = ctx->imm.vertex_count;
    // Batches turned away here or just below take no number. Numbering must depend on the batches
    // alone, or the same batch would meet a different record in the next frame.
    if (vc < kCacheMinVertices || !ctx->imm.caching[0] || g.failed) return nullptr;
    // Batches whose records do not describe them whole (layout changes,
    // broken or split batches, edge flags, a full stream, too much data)
    // take no position.
    if (g.uncacheable || (c.format & kFmtEdge) || c.carried_count || vc * c.stride > kMaxCachedWords) return nullptr;
    if (!FirstBlock(ctx) || !g.rec) return nullptr;
    // The record is held by reference before the position moves on. Blocks are linked and not
    // reallocated, so the reference stays good when a new one is added.
    GlCacheRecord& r = *g.rec;
    uint32_t n = g.number;
    GlCacheBlock* at = g.block;
    // The position advances before the state is looked at, so each outcome below leaves the next
    // batch at the following record.
    if (!__glAllocCacheRecord(ctx)) return nullptr;
    switch (r.state) {
    case kCacheEmpty: return Candidate(ctx, r);
    case kCacheCandidate: return SameBatch(ctx, r) ? Complete(ctx, r) : Restart(ctx, r);
    default: break;
    }
    // The batch came out of a replay of this very record: its calls were already matched one by
    // one, so the vertices need no second comparison.
    if (g.replay && g.replay_rec == &r) {
        g.frame_flags |= kFrameHit;
        g.last_hit = g.frame_stamp;
        return &r;
    }
    GlCacheRecord* cand = nullptr;
    uint32_t cand_number = n;
    uint32_t index_count = c.indexed ? c.index_count : 0;
    // This picks a candidate by its counts alone; mode, declaration and vertices are checked
    // further down.
    if (r.vertex_count == vc && r.index_count == index_count) {
        cand = &r;
    } else {
        (void)at;
        // A batch added to or dropped from the frame shifts those after it by a place or two. For
        // n = 7 the order tried is 6, 5, 8, 9.
        for (int delta : {-1, -2, 1, 2}) {
            // Keeps the number from dropping below 0: for n = 1 the delta -2 is skipped.
            if (delta < 0 && n < static_cast<uint32_t>(-delta)) continue;
            uint32_t m = n + static_cast<uint32_t>(delta);
            GlCacheRecord* o = __glFindCacheRecord(ctx, m, nullptr);
            if (o && o->state == kCacheComplete && SameBatch(ctx, *o)) {
                cand = o;
                cand_number = m;
                break;
            }
        }
    }
    // After a replay was left with calls already matched, segment_changed bars the batch's own
    // record even if the vertices agree. It is restarted and recorded anew, since the old records
    // would make the next replay stop at the same call.
    if (cand && (cand != &r || !g.segment_changed) && cand->mode == c.batch_mode && cand->vertex_count == vc &&
        cand->index_count == index_count && cand->declaration == c.declaration && Compare(c, vc, *cand)) {
        if (cand != &r) {
            // The sequence goes on after the record that matched: if batch 7 was found at 8, the
            // next batch is compared with 9. Without this each later batch would have to search
            // its neighbours again.
            g.number = cand_number + 1;
            GlCacheBlock* b = nullptr;
            g.rec = __glFindCacheRecord(ctx, g.number, &b);
            if (g.rec) g.block = b;
            else {
                // One past a block's end: step into the next block.
                g.number = cand_number;
                g.rec = __glFindCacheRecord(ctx, cand_number, &b);
                g.block = b;
                __glAllocCacheRecord(ctx);
            }
        }
        g.frame_flags |= kFrameHit;
        g.last_hit = g.frame_stamp;
        return cand;
    }
    return Restart(ctx, r);
}

// ---- freeing ----

void __glFreeGeometryCache(GlContext* ctx) {
    GlGeometryCache& g = Gc(ctx);
    for (GlCacheBlock* b = g.first_block; b; b = b->next) {
        for (GlCacheRecord& r : b->rec) {
            ReleaseHardware(ctx, r);
            ctx->os.free(ctx, r.records);
            ctx->os.free(ctx, r.vertices);
            ctx->os.free(ctx, r.indices);
            r.records = nullptr;
            r.vertices = nullptr;
            r.indices = nullptr;
            // The sizes must go to 0 along with the pointers, because Reserve takes the old size
            // off bytes_held, which is reset below.
            r.record_bytes = r.vertex_bytes = r.index_bytes = 0;
            r.vertex_count = r.index_count = r.state = 0;
        }
    }
    if (g.first_block) {
        GlCacheBlock* b = g.first_block->next;
        while (b) {
            // The link is read before the block that holds it is freed.
            GlCacheBlock* next = b->next;
            ctx->os.free(ctx, b);
            b = next;
        }
        // The first block survives with emptied records, so block and rec still point at valid
        // memory. __glEndGeometryCaching frees it afterwards.
        g.first_block->next = nullptr;
        g.block = g.first_block;
        g.rec = g.first_block->rec;
        g.number = 0;
    }
    g.frame_flags = g.acc_flags = 0;
    g.bytes_held = 0;
    // Gives the emptied cache a fresh run of frames before the frame step may judge it useless.
    g.last_hit = g.frame_stamp;
}

void __glEndGeometryCaching(GlContext* ctx) {
    if (!ctx->vtx) return;
    GlGeometryCache& g = Gc(ctx);
    if (g.replay) {
        ctx->imm.begin_mode = 0;
        __glResetVertexBuffer(ctx, 0);
    }
    __glFreeGeometryCache(ctx);
    ctx->os.free(ctx, g.first_block);
    g.first_block = g.block = nullptr;
    g.rec = nullptr;
    g.rec_start = g.rec_write = g.rec_end = nullptr;
    g.batch_caching = 0;
}

// ---- the frame step ----

void __glGeometryCacheFrameStep(GlContext* ctx) {
    if (!ctx->vtx) return;
    GlGeometryCache& g = Gc(ctx);
    // A batch still pending after its glEnd is drawn first, so that it takes its number in the
    // frame that is ending, before the count goes back to 0.
    if (ctx->imm.begin_mode == 3) __glFlushVertexBuffer(ctx);
    if (g.number == 0) {
        // A frame without cacheable batches does not count against the cache. Otherwise, with the
        // last hit at stamp 10 and no hit on note, caching stays on through stamp 13 and is turned
        // off at 14.
        g.last_hit = g.frame_stamp;
        if (g.bytes_held) __glFreeGeometryCache(ctx);
    } else if (ctx->imm.caching[0] &&
               ((g.frame_stamp - g.last_hit > 3 && !((g.acc_flags | g.frame_flags) & kFrameHit)) || g.failed)) {
        // Caching never paid (or its memory ran out): off for good.
        __glTurnCachingOff(ctx);
        __glModules().reselect_draw_paths(ctx, 0x2);
    }
    // A hit stays on note here until the cache is freed, so one hit is enough to keep the test for
    // missing hits from firing in later frames.
    g.acc_flags |= g.frame_flags;
    g.frame_flags = 0;
    g.number = 0;
    ctx->vtx->cap.draw_counter = 0;
    // Before the stamp can wrap, the records go back to 0 and the frame to 1. Records with old,
    // large stamps would otherwise look newer than the frame and __glStartReplay would refuse
    // them.
    if (g.frame_stamp == 0xFFFFFFFEu) {
        for (GlCacheBlock* b = g.first_block; b; b = b->next)
            for (GlCacheRecord& r : b->rec) r.stamp = 0;
        g.frame_stamp = g.last_hit = 1;
    } else {
        ++g.frame_stamp;
    }
    if (g.first_block) {
        g.block = g.first_block;
        g.rec = g.first_block->rec;
    }
    // Inside glBegin the vertex buffer is in use, so it is left alone.
    if (ctx->imm.begin_mode != 1) __glResetVertexBuffer(ctx, ctx->imm.caching[0]);
}

// ---- replay ----

void __glLoadCaptureLayout(GlContext* ctx, const GlCacheRecord* r, int32_t last) {
    // The slot pointers are worked out from c.base, so the caller must have pointed it at the
    // right vertex data first.
    GlVertexCapture& c = Vtx(ctx).cap;
    c.batch_mode = r->mode;
    c.stride = r->stride;
    c.batch_kinds = r->batch_kinds;
    c.declaration = r->declaration;
    c.format = r->format;
    c.attribute_count = r->attribute_count;
    c.indexed = r->indexed;
    for (uint32_t a = 0; a < 32; ++a) {
        GlAttribSlot& s = c.slot[a];
        s.offset = r->offset[a];
        s.components = r->components[a];
        s.base = c.base + s.offset;
        // With last = -1 the pointer lies one stride before the first vertex, as before a batch
        // has vertices; with last = 19 and stride 6 it lies 114 words past the base. The cast
        // keeps the product signed, as an unsigned stride would turn -1 into a huge step.
        s.last = s.base + last * static_cast<int32_t>(c.stride);
    }
}

bool __glStartReplay(GlContext* ctx) {
    GlVertexCapture& c = Vtx(ctx).cap;
    GlGeometryCache& g = c.gc;
    GlCacheRecord* r = g.rec;
    if (!ctx->imm.caching[0] || !r || r->state != kCacheComplete || r->stamp >= g.frame_stamp || !r->records ||
        r->record_count == 0)
        return false;
    g.rec_start = r->records;
    g.rec_write = nullptr;  // nothing is recorded while replaying
    g.cursor = r->records;
    // From here on the base points into the record's copy, not the capture buffer. __glLeaveReplay
    // must put plain_base back before anything is captured again.
    c.base = r->vertices;
    g.replay_data = r->vertices;
    g.replay_rec = r;
    c.indices = r->indices;
    g.replay = 1;
    g.segment_changed = 0;
    __glLoadCaptureLayout(ctx, r, -1);
    ctx->imm.begin_selector = GlSelectorOf(ctx, ctx->replay);
    ctx->outside.slots[kSlot_glBegin] = reinterpret_cast<GlEntry>(&__glBeginReplayOutside);
    return true;
}

namespace {

// Issues a recorded call again through the capture, with the value the
// cached vertex data holds for it.
void Rewalk(GlContext* ctx, const GlRecord& r, const float* data, const GlCacheRecord* rec) {
    // The mode is the distance from kRecBegin, so kRecBegin + 4 begins GL_TRIANGLES again.
    if (r.opcode >= kRecBegin && r.opcode < kRecEnd) {
        __glim_Begin(r.opcode - kRecBegin);
        return;
    }
    if (r.opcode == kRecEnd) {
        __glim_End();
        return;
    }
    if (r.opcode >= kRecDrawBegin && r.opcode < kRecDrawEnd) {
        __glBeginCapturedArrays(ctx, r.opcode - kRecDrawBegin, __glRecordFirst(r), __glRecordCount(r), 0);
        return;
    }
    if (r.opcode == kRecDrawEnd) {
        __glEndCapturedArrays(ctx);
        return;
    }
    if (r.opcode == kRecVertexNormal) {
        float n[4] = {0.0f, 0.0f, 0.0f, 1.0f}, p[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        const float* at = data + r.argument;
        std::memcpy(n, at, 12);
        std::memcpy(p, at - rec->offset[kAttrNormal] + rec->offset[kAttrPosition], 12);
        // The normal goes first, because a vertex takes the attribute values current at the time
        // it is given.
        __glCaptureValue(ctx, kKindNormal, n, 0, nullptr);
        __glCaptureVertex(ctx, kKindVertex3, p, r.address);
        return;
    }
    uint32_t k = r.opcode - kRecAttribute;
    float v[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    const float* at = data + r.argument;
    if (k == kKindColorPacked) {
        // The colour is held as one packed word. It is passed on both unpacked and packed, so that
        // it can be recorded again in its packed form.
        uint32_t packed;
        std::memcpy(&packed, at, 4);
        __glUnpackColor(packed, v);
        __glCaptureValue(ctx, k, v, packed, r.address);
        return;
    }
    // Components the kind does not have keep the defaults 0, 0, 0, 1 set above.
    std::memcpy(v, at, 4 * __glKindComponents(k));
    if (k <= kKindVertex4) __glCaptureVertex(ctx, k, v, r.address);
    else __glCaptureValue(ctx, k, v, 0, r.address);
}

}  // namespace

void __glLeaveReplay(GlContext* ctx, uint32_t) {
    GlVertexCapture& c = Vtx(ctx).cap;
    GlGeometryCache& g = c.gc;
    if (!g.replay) return;
    // Where the replay stood is saved first, since the steps below clear the replay state and the
    // captured calls go through the same cache.
    const GlRecord* from = g.rec_start;
    const GlRecord* to = g.cursor;
    const float* data = g.replay_data;
    const GlCacheRecord* rec = g.replay_rec;
    // Back to the plain buffers and the capture entries.
    g.replay = 0;
    g.replay_rec = nullptr;
    c.base = g.plain_base;
    c.indices = g.plain_indices;
    ctx->imm.begin_selector = GlSelectorOf(ctx, ctx->capture);
    ctx->outside.slots[kSlot_glBegin] = reinterpret_cast<GlEntry>(&__glim_Begin);
    ctx->imm.begin_mode = 0;
    __glResetVertexBuffer(ctx, 0);
    __glAlignNormalVertexPath(ctx);
    // No call was matched yet, so there is nothing to capture again.
    if (to == from) return;
    // The calls matched so far are captured (and recorded) again from the
    // recording, so nothing they gave is lost.
    g.segment_changed = 1;
    // Deferred values given since, and a state change whose setter is
    // flushing now, belong after the matched calls.
    uint16_t deferred = ctx->imm.deferred;
    uint8_t stale = ctx->imm.in_use_stale;
    // Cleared for the rewalk, or the recaptured glBegin could apply a value that the program gave
    // only after these calls.
    ctx->imm.deferred = 0;
    for (const GlRecord* r = from; r != to; ++r) Rewalk(ctx, *r, data, rec);
    // Merged rather than assigned, so that anything the rewalk itself deferred is kept.
    ctx->imm.deferred = static_cast<uint16_t>(ctx->imm.deferred | deferred);
    ctx->imm.in_use_stale = static_cast<uint8_t>(ctx->imm.in_use_stale | stale);
    // Set once more so that it holds whatever the recaptured calls did to it.
    g.segment_changed = 1;
}

void __glReplayCachedBatch(GlContext* ctx, uint32_t) {
    GlVertexCapture& c = Vtx(ctx).cap;
    GlGeometryCache& g = c.gc;
    GlCacheRecord* r = g.replay_rec;
    // Nothing was counted while calls were only compared, so the counts come from the record.
    ctx->imm.vertex_count = r->vertex_count;
    c.index_count = r->index_count;
    __glLoadCaptureLayout(ctx, r, static_cast<int32_t>(r->vertex_count) - 1);
    c.widened = 0;
    c.carried_count = 0;
    __glDrawImmediateBatch(ctx);
    // Matched calls did not touch the current values. They are taken from the last vertex of the
    // copy, which the layout loaded above points at, before the buffer is reset.
    __glUpdateCurrentFromVertexBuffer(ctx);
    if (ctx->imm.begin_mode == 1) ctx->imm.begin_mode = 3;
    __glResetVertexBuffer(ctx, ctx->imm.caching[0]);
}

namespace {

GlContext* Ctx() { return __glGetCurrentContext(); }

using BeginFn = void(GLAPIENTRY*)(GLenum);
using EndFn = void(GLAPIENTRY*)();
// The entry is looked up at the moment of the call, because leaving or finishing a replay may have
// changed the table.
void BeginInForce(GlContext* ctx, GLenum mode) { reinterpret_cast<BeginFn>(const_cast<void*>(GlSlotsInForce(ctx)[kSlot_glBegin]))(mode); }

void MatchBeginRecord(GlContext* ctx, GLenum mode) {
    GlGeometryCache& g = Gc(ctx);
    for (;;) {
        const GlRecord& r = *g.cursor;
        if (r.opcode == uint32_t{kRecBegin} + mode) {
            ++g.cursor;
            ctx->imm.primitive = mode;
            ctx->imm.begin_mode = 1;
            ctx->selector = ctx->imm.begin_selector;
            return;
        }
        // The recorded batch ended before this glBegin: its copy is drawn, and the call then
        // starts the next batch through the entry now in force.
        if (r.opcode == kRecCompleted) {
            __glReplayCachedBatch(ctx, uint32_t{kRecBegin} + mode);
            BeginInForce(ctx, mode);
            return;
        }
        // Looking one record ahead is fine, since a begin record is always followed by at least
        // the end mark. An empty pair adds no vertices, so skipping it does not change what is
        // drawn.
        if (r.opcode >= kRecBegin && r.opcode < kRecEnd && g.cursor[1].opcode == kRecEnd) {
            g.cursor += 2;  // an empty pair of another mode
            continue;
        }
        __glLeaveReplay(ctx, uint32_t{kRecBegin} + mode);
        BeginInForce(ctx, mode);
        return;
    }
}

}  // namespace

bool __glReplayDeferredChecks(GlContext* ctx) {
    GlVertexCapture& c = Vtx(ctx).cap;
    uint16_t& d = ctx->imm.deferred;
    if (!d) return true;
    // No primitive has been matched yet, so the values can simply become current.
    if (ctx->imm.begin_mode == 0) {
        __glApplyDeferredAttributes(ctx);
        return true;
    }
    // Between replayed primitives: as glBegin with a pending batch, a
    // deferred normal or colour the batch carries per vertex waits for its
    // vertices (which compare it); one it does not carry must equal the
    // current value.
    if (d & 0x1) return false;
    const uint64_t kinds = c.gc.replay_rec->batch_kinds;
    if ((d & 0x4) && !(kinds & Bit(kKindNormal))) {
        float cur[4];
        __glGetCurrent(ctx, kAttrNormal, cur);
        if (std::memcmp(cur, c.deferred_normal, 12) != 0) return false;
        // The value equals the current one, so there is nothing to apply and the bit can go. If
        // the colour test below fails, losing this bit does no harm.
        d &= static_cast<uint16_t>(~0x4u);
    }
    if ((d & 0x8) && !(kinds & kKindsColor)) {
        if (std::memcmp(ctx->state.current_color, c.deferred_color, 16) != 0) return false;
        d &= static_cast<uint16_t>(~0x8u);
    }
    return true;
}

namespace {

// glBegin while a replay waits for its first begin or between primitives:
// a deferred value it cannot take or a changed capture set leaves the replay first.
void BeginChecked(GlContext* ctx, GLenum mode) {
    GlVertexCapture& c = Vtx(ctx).cap;
    if (!__glReplayDeferredChecks(ctx)) {
        __glLeaveReplay(ctx, uint32_t{kRecBegin} + mode);
        BeginInForce(ctx, mode);
        return;
    }
    __glSelectCaptureAttributes(ctx, mode);
    // With another set of captured attributes the records would not line up with the calls to
    // come, even if the mode matched.
    if (c.capture_set != c.gc.replay_rec->capture_set) {
        __glLeaveReplay(ctx, uint32_t{kRecBegin} + mode);
        BeginInForce(ctx, mode);
        return;
    }
    MatchBeginRecord(ctx, mode);
}

}  // namespace

GLAPIENTRY void __glBeginReplayOutside(GLenum mode) {
    GlContext* ctx = Ctx();
    if (mode > GL_POLYGON) {
        __glSetError(GL_INVALID_ENUM);
        return;
    }
    // The entry can still be reached once the replay has ended; the call is then captured as
    // usual.
    if (!Gc(ctx).replay) {
        __glim_Begin(mode);
        return;
    }
    if (ctx->imm.begin_mode == 2) __glFlushPendingWork(ctx);
    BeginChecked(ctx, mode);
}

GLAPIENTRY void __glBeginReplay(GLenum mode) {
    GlContext* ctx = Ctx();
    if (mode > GL_POLYGON) {
        __glSetError(GL_INVALID_ENUM);
        return;
    }
    if (ctx->imm.begin_mode == 1) {
        __glSetError(GL_INVALID_OPERATION);
        return;
    }
    if (!Gc(ctx).replay) {
        __glim_Begin(mode);
        return;
    }
    BeginChecked(ctx, mode);
}

GLAPIENTRY void __glEndReplay() {
    GlContext* ctx = Ctx();
    GlGeometryCache& g = Gc(ctx);
    if (ctx->imm.begin_mode != 1) {
        __glSetError(GL_INVALID_OPERATION);
        return;
    }
    if (!g.replay) {
        __glim_End();
        return;
    }
    if (g.cursor->opcode == kRecEnd) {
        ++g.cursor;
        ctx->imm.begin_mode = 3;
        // The recorded batch ended here: draw the copy now, as the capture
        // would have at glEnd or at the next flush (no draw comes between).
        if (g.cursor->opcode == kRecCompleted) __glReplayCachedBatch(ctx, kRecEnd);
        return;
    }
    __glLeaveReplay(ctx, kRecEnd);
    // __glLeaveReplay has captured the open glBegin and its vertices again, so this glEnd closes a
    // real primitive.
    reinterpret_cast<EndFn>(const_cast<void*>(GlSlotsInForce(ctx)[kSlot_glEnd]))();
}

// ---- captured array draws during a replay ----

int __glMatchReplayDrawBegin(GlContext* ctx, uint32_t mode, uint32_t first, uint32_t count) {
    GlVertexCapture& c = Vtx(ctx).cap;
    GlGeometryCache& g = c.gc;
    const uint32_t opcode = kRecDrawBegin + mode;
    // A result of 1 means the start of the draw matched and its elements are to be compared next;
    // 0 means that it did not match a record.
    if (!g.replay) return 0;
    // As a replayed glBegin: a deferred value is applied outside a batch
    // and leaves the replay inside one; another capture set leaves it.
    if (!__glReplayDeferredChecks(ctx)) {
        __glLeaveReplay(ctx, opcode);
        return 0;
    }
    if (ctx->imm.begin_mode == 2) __glFlushPendingWork(ctx);
    __glSelectCaptureAttributes(ctx, mode);
    if (c.capture_set != g.replay_rec->capture_set) {
        __glLeaveReplay(ctx, opcode);
        return 0;
    }
    for (;;) {
        const GlRecord& r = *g.cursor;
        // The range must agree as well as the mode: a draw of 36 vertices from 0 does not match a
        // record of 30 from 0 and leaves the replay.
        if (r.opcode == opcode && __glRecordFirst(r) == first && __glRecordCount(r) == count) {
            ++g.cursor;
            ctx->imm.primitive = mode;
            ctx->imm.begin_mode = 1;
            ctx->selector = ctx->imm.begin_selector;
            return 1;
        }
        if (r.opcode == kRecCompleted) {
            __glReplayCachedBatch(ctx, opcode);
            return 0;
        }
        if (r.opcode >= kRecBegin && r.opcode < kRecEnd && g.cursor[1].opcode == kRecEnd) {
            g.cursor += 2;  // an empty pair of another mode
            continue;
        }
        __glLeaveReplay(ctx, opcode);
        return 0;
    }
}

void __glEndReplayDraw(GlContext* ctx) {
    GlGeometryCache& g = Gc(ctx);
    if (g.replay && g.cursor->opcode == kRecDrawEnd) {
        ++g.cursor;
        ctx->imm.begin_mode = 3;
        ctx->selector = GlSelectorOf(ctx, ctx->outside);
        if (g.cursor->opcode == kRecCompleted) __glReplayCachedBatch(ctx, kRecDrawEnd);
        return;
    }
    // Leaving captures the start of the draw again, so the call below has an open draw to end.
    // Without a replay the draw was captured from the start and ends the same way.
    if (g.replay) __glLeaveReplay(ctx, kRecDrawEnd);
    __glEndCapturedArrays(ctx);
}

// ---- the replay forms of the attribute entries ----

namespace {

bool Matches(const GlGeometryCache& g, uint32_t kind, const float v[4], uint32_t packed, const void* src) {
    const GlRecord& r = *g.cursor;
    if (r.opcode != uint32_t{kRecAttribute} + kind) return false;
    // The same address on a page known to be unwritten proves the value without reading it. In
    // other cases the value is compared with the copy.
    if (src && r.address == src && __glTrackedUnchanged(r.tracking)) return true;
    const float* at = g.replay_data + r.argument;
    if (kind == kKindColorPacked) return std::memcmp(at, &packed, 4) == 0;
    // Only the components the kind has are compared, bit for bit; the rest of v is padding.
    return std::memcmp(at, v, 4 * __glKindComponents(kind)) == 0;
}

}  // namespace

void __glReplayValue(GlContext* ctx, uint32_t kind, const float v[4], uint32_t packed, const void* src) {
    GlVertexCapture& c = Vtx(ctx).cap;
    GlGeometryCache& g = c.gc;
    if (!g.replay) {
        if (ctx->imm.begin_mode == 1) __glCaptureValue(ctx, kind, v, packed, src);
        else __glOutsideValue(ctx, kind, v);
        return;
    }
    if (Matches(g, kind, v, packed, src)) {
        // A match just moves the cursor. The value reaches the current state when the copy is
        // drawn, or through the rewalk if the replay is left.
        ++g.cursor;
        uint32_t a = __glKindAttribute(kind);
        // The matched value replaces one deferred earlier, which must not be applied after it.
        if (a == kAttrNormal) ctx->imm.deferred &= static_cast<uint16_t>(~0x4u);
        if (a == kAttrColor) ctx->imm.deferred &= static_cast<uint16_t>(~0x8u);
        if (a == kAttrNormal || a == kAttrColor) c.array_supplied &= static_cast<uint8_t>(a == kAttrNormal ? ~0x4u : ~0x8u);
        return;
    }
    if (g.cursor->opcode == kRecCompleted) {
        __glReplayCachedBatch(ctx, uint32_t{kRecAttribute} + kind);
        __glReplayValue(ctx, kind, v, packed, src);  // through the form now in force
        return;
    }
    uint32_t a = __glKindAttribute(kind);
    // An attribute outside the capture set is not part of the vertex data and has no record, so it
    // becomes current and the replay goes on.
    if (ctx->imm.begin_mode == 1 && !(c.capture_set & (1u << a))) {
        __glSetCurrent(ctx, a, v);
        if (a == kAttrColor) __glColorMaterialFollows(ctx);
        return;
    }
    if (ctx->imm.begin_mode == 1) {
        // The matched calls are captured again first, so this value lands after them in the new
        // batch.
        __glLeaveReplay(ctx, uint32_t{kRecAttribute} + kind);
        __glCaptureValue(ctx, kind, v, packed, src);
        return;
    }
    __glOutsideValue(ctx, kind, v);  // between replayed primitives
}

void __glReplayVertex(GlContext* ctx, uint32_t kind, const float v[4], const void* src) {
    GlGeometryCache& g = Gc(ctx);
    if (!g.replay) {
        if (ctx->imm.begin_mode == 1) __glCaptureVertex(ctx, kind, v, src);
        return;
    }
    if (Matches(g, kind, v, 0, src)) {
        ++g.cursor;
        return;
    }
    if (ctx->imm.begin_mode != 1) return;  // a vertex outside glBegin/glEnd does nothing
    __glLeaveReplay(ctx, uint32_t{kRecAttribute} + kind);
    __glCaptureVertex(ctx, kind, v, src);
}

void __glReplayEdge(GlContext* ctx, uint8_t flag) {
    // Edge flags are not recorded: a batch that gives one is captured.
    if (ctx->imm.begin_mode == 1) {
        // Returns at once when no replay is running, so the capture below is right in both cases.
        __glLeaveReplay(ctx, uint32_t{kRecAttribute} + kKindEdge);
        __glCaptureEdge(ctx, flag);
    } else {
        __glOutsideEdge(ctx, flag);
    }
}
