// Texture residency of the GL back end.
#include "OpenGLCore/backend/gl_hw_residency.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "OpenGLCore/backend/gl_hw_backend.h"
#include "OpenGLCore/backend/gl_hw_teximage.h"
#include "OpenGLCore/objects/gl_texformat.h"
#include "OpenGLCore/objects/gl_texture.h"
#include "layer/core/subobjects.h"
#include "layer/surface/surface_object.h"

namespace {

// Decides which textures have their surface in graphics memory and moves them in and out. Listed
// textures sit in one process-wide slot array, threaded into a list by slot index, and carry the
// frame number of their last stamp. Making a texture resident places a chain of levels, evicting
// stale textures if there is no room, and then fills the levels whose mask bits are clear. Pool 0
// is system memory: a texture moved there leaves the list and loses its level bits, so its
// contents are loaded again on the next use. The list is reference counted by attach and detach.
constexpr uint32_t kStampWrap = 0xFFFFFFFFu, kStampHalf = 0x7FFFFFFFu;

// The list is shared by every context of the process, on any thread: one
// lock guards it (held again by the placement it runs while evicting).
struct ResidencyList {
    // One reference per attached back end state; the slot array is released when the last one
    // goes.
    int32_t references = 0;
    int32_t count = 0;
    int32_t capacity = 0;
    // Free slots are null. A texture's slot field is its index here, and its link field is the
    // slot of the next texture in the list.
    GlHwTexture** slots = nullptr;
    int32_t head = kGlHwListEnd;
    int32_t tail = kGlHwListEnd;
    // The clock that stamps are compared with: a texture whose stamp is below it counts as stale.
    uint32_t frame = 0;
    // Makes the next growth of a full array fail, once.
    bool fail_growth = false;
};
ResidencyList g_list;
std::recursive_mutex g_lock;
using Guard = std::lock_guard<std::recursive_mutex>;

GlHwTexture* Record(const GlTextureObject* t) { return t ? static_cast<GlHwTexture*>(t->surface) : nullptr; }

// Room for one more texture; false when the slot array cannot grow.
bool Reserve() {
    if (g_list.count < g_list.capacity) return true;
    if (g_list.fail_growth) {
        g_list.fail_growth = false;
        return false;
    }
    const int32_t grown = g_list.capacity + static_cast<int32_t>(kGlHwResidencyGrowth);
    // Zeroed memory matters, as Append and the walks over the array take null for a free slot. The
    // old array is dropped only after this succeeds, and entries keep their indices, so existing
    // links stay valid.
    auto* slots = static_cast<GlHwTexture**>(std::calloc(static_cast<size_t>(grown), sizeof(GlHwTexture*)));
    if (!slots) return false;
    if (g_list.slots) std::memcpy(slots, g_list.slots, sizeof(GlHwTexture*) * static_cast<size_t>(g_list.capacity));
    std::free(g_list.slots);
    g_list.slots = slots;
    g_list.capacity = grown;
    return true;
}

// The last level the texture uses, within the record's levels.
uint32_t LastLevel(const GlTextureObject* t) {
    const int32_t base = std::max(t->params.base_level, 0);
    const int32_t last = std::max(t->last_level, base);
    return static_cast<uint32_t>(std::min<int32_t>(last, static_cast<int32_t>(kGlHwMaxLevels) - 1));
}
uint32_t BaseLevel(const GlTextureObject* t) {
    return static_cast<uint32_t>(std::clamp<int32_t>(t->params.base_level, 0, kGlHwMaxLevels - 1));
}

// The record's surface description from the texture's level 0 of face 0.
bool Describe(GlHwTexture* r) {
    const GlTextureObject* t = r->object;
    if (!t || !t->faces[0]) return false;
    const GlTextureLevel& l = t->faces[0][0];
    if (!l.width || !l.height || !l.desc) return false;
    r->hw.width = l.width;
    r->hw.height = l.height;
    r->hw.depth = l.depth ? l.depth : 1;
    r->hw.format_index = l.desc->id;
    return true;
}

uint32_t KindFlags(const GlHwTexture* r) {
    uint32_t kind = kSurfKindTexture;
    if (r->faces == kGlHwFaces) kind |= kSurfKindCubeMap;
    if (r->object && r->object->target == kGlTexTarget3D) kind |= kSurfKindVolume;
    return kind;
}

// The CPU copy of the levels in the level mask from one chain to another;
// a level that cannot be copied loses its bit.
void CopyLevels(GlHwBackEndState* state, GlHwTexture* r, SurfaceObject* from, SurfaceObject* to, uint32_t levels) {
    for (uint32_t l = 0; l < kGlHwMaxLevels; ++l) {
        if (!(r->level_mask & (1u << l))) continue;
        // A level beyond the destination's count has nowhere to go. One failed face also drops the
        // level's bit for all faces, since the mask has no bits per face.
        bool ok = l < levels;
        for (uint32_t f = 0; ok && f < r->faces; ++f) {
            SurfaceObject* s = __glHwFindSubresource(from, f, l);
            SurfaceObject* d = __glHwFindSubresource(to, f, l);
            void *src = nullptr, *dst = nullptr;
            uint32_t sp = 0, dp = 0;
            ok = s && d && __glHwLockSurface(state, s, &src, &sp);
            // Nothing is locked for this face yet, so leaving the loop here skips no unlock.
            if (!ok) break;
            ok = __glHwLockSurface(state, d, &dst, &dp);
            if (ok) {
                // The two chains may differ in pitch: with 256 and 320 bytes, 256 are copied per
                // row while each pointer advances by its own pitch. A pitch of 0 yields no rows
                // instead of a division by zero.
                const uint32_t row = std::min(sp, dp);
                const uint64_t rows = std::min(sp ? __glHwLevelBytes(s, sp, 1) / sp : 0, dp ? __glHwLevelBytes(d, dp, 1) / dp : 0);
                for (uint64_t y = 0; y < rows; ++y)
                    std::memcpy(static_cast<uint8_t*>(dst) + uint64_t{y} * dp, static_cast<uint8_t*>(src) + uint64_t{y} * sp,
                                row);
                __glHwUnlockSurface(state, d);
            }
            // Also reached when the destination could not be locked, so the source lock is
            // released on both paths.
            __glHwUnlockSurface(state, s);
        }
        if (!ok) r->level_mask &= ~(1u << l);
    }
}

// The layer has no move of a surface between placements: a new chain is
// placed in the pool with the level count, the current levels copied, the
// old chain freed. On failure the texture keeps its old surface.
bool Move(GlHwBackEndState* state, GlHwTexture* r, uint32_t pool, uint32_t levels) {
    if (!Describe(r)) return false;
    // The request fills in this copy, so a failed allocation leaves the texture's own surface and
    // pool as they were.
    GlHwTextureRecord placed = r->hw;
    placed.surface = nullptr;
    placed.pool = pool;
    // Depth counts towards the number of levels only for single-faced textures. The requested
    // count is then kept between 1 and this full count.
    const uint32_t full = __glHwCountMipLevels(placed.width, placed.height, r->faces == 1 ? placed.depth : 1, 0);
    GlHwSurface request{&placed, kGlHwSurfTexture, static_cast<int32_t>(KindFlags(r)), 0,
                        static_cast<int32_t>(std::min(std::max(levels, 1u), full)), 0};
    if (!__glHwAllocSurface(state, &request) || !placed.surface) return false;
    if (r->hw.surface) {
        CopyLevels(state, r, r->hw.surface, placed.surface, static_cast<uint32_t>(request.level_count));
        // Must follow the copy, which still reads the old chain. The pool field is not updated
        // here; callers do that.
        __glHwFreeSurface(state->device, r->hw.surface, 0, 0);
    } else {
        r->level_mask = 0;
    }
    r->hw.surface = placed.surface;
    return true;
}

// Does nothing for a texture that is not listed, so callers need not check first.
void Unlink(GlHwTexture* r) {
    if (r->slot < 0) return;
    const int32_t i = r->slot;
    if (g_list.head == i) {
        g_list.head = r->link == kGlHwListEnd ? kGlHwListEnd : r->link;
        if (g_list.tail == i) g_list.head = g_list.tail = kGlHwListEnd;
    } else {
        // Links run forward only, so the predecessor is found by scanning for the slot that points
        // at i. With 0 -> 3 -> 5, removing 3 makes slot 0 point at 5; removing 5 makes 3 the tail.
        for (int32_t k = 0; k < g_list.capacity; ++k) {
            GlHwTexture* p = g_list.slots[k];
            if (!p || p->link != i) continue;
            p->link = r->link;
            if (g_list.tail == i) g_list.tail = k;
            break;
        }
    }
    --g_list.count;
    g_list.slots[i] = nullptr;
    r->slot = -1;
    r->link = kGlHwNotListed;
}

// Needs a free slot, which Reserve provides, and a texture not yet listed. The search for a null
// entry has no other bound. Slot order is not list order: if slot 1 of 0, 1 and 2 was freed, the
// newcomer takes it and the list reads 0 -> 2 -> 1.
void Append(GlHwTexture* r) {
    int32_t i = 0;
    while (g_list.slots[i]) ++i;
    g_list.slots[i] = r;
    ++g_list.count;
    r->slot = i;
    r->link = kGlHwListEnd;
    if (g_list.tail == kGlHwListEnd) {
        g_list.head = i;
    } else {
        g_list.slots[g_list.tail]->link = i;
    }
    g_list.tail = i;
}

// A null texture or one without a record is passed over.
void StampTexture(GlTextureObject* t) {
    if (GlHwTexture* r = Record(t)) r->stamp = g_list.frame;
}

// Placement in a pool, with the list's lock held.
bool Place(GlContext*, GlHwBackEndState* state, GlHwTexture* r, uint32_t pool, uint32_t levels) {
    // A texture already in the pool is accepted whatever its level count. A caller that needs more
    // levels must first move it to pool 0, as __glHwMakeTextureResident does.
    if (r->hw.surface && r->hw.pool == pool) return true;
    // Queued commands may still refer to the chain that Move is about to free.
    if (pool == 0) __glHwFlushCommandBuffer(state->device);
    // A texture going into graphics memory is listed: the slot is made
    // first, so that a failed growth leaves nothing placed.
    if (pool != 0 && r->slot < 0 && !Reserve()) return false;
    // System memory holds no current level: nothing is copied there.
    const uint32_t kept = r->level_mask;
    if (pool == 0) r->level_mask = 0;
    if (!Move(state, r, pool, levels)) {
        // The old chain is still in place after a failure, so the mask must describe its levels
        // again.
        r->level_mask = kept;
        return false;
    }
    if (pool != 0) {
        r->level_count = levels;
        // A texture moved between two nonzero pools is already listed and keeps its position.
        if (r->slot < 0) Append(r);
    } else {
        r->level_count = 0;
        r->level_mask = 0;
        Unlink(r);
    }
    r->hw.pool = pool;
    return true;
}

bool EvictForAllocation(GlContext* ctx, GlHwBackEndState* state) { return __glHwEvictTextures(ctx, state); }

// ---- hooks ----

GlHwBackEndState* StateOf(GlContext* ctx) { return __glHwState(ctx); }

// Reports 1 even if the record could not be allocated; __glHwMakeTextureResident tries again and
// fails there if it must.
uint64_t TextureBound(GlContext* ctx, uintptr_t object, uintptr_t, uintptr_t, uintptr_t) {
    auto* t = reinterpret_cast<GlTextureObject*>(object);
    if (t && !t->surface) __glHwInitTextureSurfaceRecord(ctx, t);
    return 1;
}
uint64_t TextureFreed(GlContext* ctx, uintptr_t object, uintptr_t, uintptr_t, uintptr_t) {
    __glHwFreeTextureSurfaceRecord(ctx, StateOf(ctx), reinterpret_cast<GlTextureObject*>(object));
    return 1;
}
uint64_t TextureResident(GlContext*, uintptr_t object, uintptr_t, uintptr_t, uintptr_t) {
    const GlHwTexture* r = Record(reinterpret_cast<GlTextureObject*>(object));
    Guard lock(g_lock);
    // A surface in pool 0 does not count as resident.
    return r && r->hw.surface && r->hw.pool != 0 ? 1 : 0;
}
uint64_t DrawableConfigChanged(GlContext* ctx, uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
    GlHwBackEndState* s = StateOf(ctx);
    // Levels only the chip holds (copied from the framebuffer) go back into
    // their client images first: an evicted texture keeps no level.
    if (s) {
        // This lock is released before the eviction below takes its own.
        Guard lock(g_lock);
        for (int32_t i = 0; i < g_list.capacity; ++i)
            if (GlHwTexture* r = g_list.slots[i]; r && r->object) __glHwSetupTexturePixelPath(ctx, s, r->object);
    }
    __glHwEvictAllTextures(s);
    return 1;
}

}  // namespace

GlHwResidencySnapshot __glHwResidencySnapshot() {
    Guard lock(g_lock);
    return {g_list.references, g_list.count, g_list.capacity, g_list.head, g_list.tail, g_list.frame};
}

// Returns the number of listed textures, even when it exceeds max; only the first max are written,
// in list order. A call with max 0 therefore just counts.
uint32_t __glHwResidentTextures(GlHwTexture** out, uint32_t max) {
    Guard lock(g_lock);
    uint32_t n = 0;
    // The bound by count ends the walk even if the links formed a loop.
    for (int32_t i = g_list.head; i >= 0 && n < static_cast<uint32_t>(g_list.count); i = g_list.slots[i]->link) {
        if (n < max) out[n] = g_list.slots[i];
        ++n;
    }
    return n;
}

void __glHwSetResidencyFrame(uint32_t frame) {
    Guard lock(g_lock);
    g_list.frame = frame;
}
void __glHwFailResidencyGrowth(bool fail) {
    Guard lock(g_lock);
    g_list.fail_growth = fail;
}

void __glHwAttachResidencyList(GlContext* ctx, GlHwBackEndState* state) {
    if (!state) return;
    // The five default textures get their records, as a bind gives them.
    if (ctx && ctx->tex)
        for (GlTextureObject* t : ctx->tex->defaults) __glHwInitTextureSurfaceRecord(ctx, t);
    Guard lock(g_lock);
    // Only the first reference resets the list; later contexts join it with its textures in place.
    if (g_list.references++ == 0) {
        g_list.count = g_list.capacity = 0;
        g_list.slots = nullptr;
        g_list.head = g_list.tail = kGlHwListEnd;
    }
    __glHwSetEvictForAllocation(&EvictForAllocation);
}

void __glHwDetachResidencyList(GlContext* ctx, GlHwBackEndState* state) {
    if (!state) return;
    Guard lock(g_lock);
    // The device goes with the context, and the surfaces it made with it:
    // their textures leave the list and are placed again when next used.
    for (int32_t i = 0; i < g_list.capacity; ++i) {
        GlHwTexture* r = g_list.slots[i];
        if (!r || !r->hw.surface || r->hw.surface->layer_context != state->device) continue;
        // Unlink comes before the fields are cleared. The surface pointer is only forgotten, not
        // freed, because it belongs to the departing device.
        Unlink(r);
        r->hw.surface = nullptr;
        r->hw.pool = 0;
        r->level_count = 0;
        r->level_mask = 0;
    }
    if (ctx && ctx->tex)
        for (GlTextureObject* t : ctx->tex->defaults) {
            // Default textures are visited separately, because one whose surface is in pool 0 is
            // not in the slot array.
            GlHwTexture* r = Record(t);
            if (r && r->hw.surface && r->hw.surface->layer_context == state->device) {
                r->hw.surface = nullptr;
                r->hw.pool = 0;
                r->level_count = r->level_mask = 0;
            }
        }
    if (g_list.references <= 0 || --g_list.references > 0) return;
    // Textures still listed here were not matched by the device test above; their indices must not
    // outlive the array.
    for (int32_t i = 0; i < g_list.capacity; ++i)
        if (GlHwTexture* r = g_list.slots[i]) r->slot = -1, r->link = kGlHwNotListed;
    std::free(g_list.slots);
    // Also sets the frame counter back to 0.
    g_list = ResidencyList{};
}

GlHwTexture* __glHwTextureRecord(const GlTextureObject* texture) { return Record(texture); }

// Creates the record once and returns the existing one on later calls. It is allocated through the
// context's allocator and released by __glHwFreeTextureSurfaceRecord.
GlHwTexture* __glHwInitTextureSurfaceRecord(GlContext* ctx, GlTextureObject* t) {
    if (!ctx || !t) return nullptr;
    if (t->surface) return Record(t);
    auto* r = static_cast<GlHwTexture*>(ctx->os.calloc(ctx, 1, sizeof(GlHwTexture)));
    if (!r) return nullptr;
    r->object = t;
    r->faces = t->target == kGlTexTargetCube ? kGlHwFaces : 1;
    r->link = kGlHwNotListed;
    // The zeroed record would otherwise claim slot 0, and Unlink would clear another texture's
    // entry.
    r->slot = -1;
    for (auto& face : r->level)
        for (GlHwLevelRecord& l : face) l.value = 28, l.owner = r;
    t->surface = r;
    return r;
}

void __glHwFreeTextureSurfaceRecord(GlContext* ctx, GlHwBackEndState* state, GlTextureObject* t) {
    GlHwTexture* r = Record(t);
    if (!ctx || !r) return;
    {
        Guard lock(g_lock);
        // Done first, so that no other thread's walk of the list meets a record about to be freed.
        Unlink(r);
    }
    if (r->hw.surface && state) {
        __glHwFlushCommandBuffer(state->device);
        __glHwFreeSurface(state->device, r->hw.surface, 0, 0);
    }
    // With the pointer cleared, a later bind creates a new record.
    t->surface = nullptr;
    ctx->os.free(ctx, r);
}

void __glHwStampBoundTextures(GlContext* ctx, GlHwBackEndState*) {
    if (!ctx || !ctx->tex) return;
    Guard lock(g_lock);
    const uint32_t units = std::min<uint32_t>(ctx->impl.max_texture_units, kGlTextureUnits);
    for (uint32_t u = 0; u < units; ++u) {
        const uint32_t target = ctx->state.enables.unit[u].target_in_force;  // 0 none, else index + 1
        // target_in_force is one above the index: 3 selects bound[2]. With 0 or an out-of-range
        // value the 2D binding is stamped.
        const uint32_t index = target >= 1 && target <= kGlTextureTargets ? target - 1 : kGlTexTarget2D;
        StampTexture(ctx->tex->unit[u].bound[index].object);
    }
}

// Stamps the bindings of every target, then advances the frame. A texture stamped at 7 is stale
// once the frame is 8, unless __glHwStampBoundTextures stamps it again before an eviction.
void __glHwAgeTextures(GlContext* ctx, GlHwBackEndState*) {
    if (!ctx || !ctx->tex) return;
    Guard lock(g_lock);
    const uint32_t units = std::min<uint32_t>(ctx->impl.max_texture_units, kGlTextureUnits);
    for (uint32_t u = 0; u < units; ++u)
        for (const GlTexUnitBinding& b : ctx->tex->unit[u].bound) StampTexture(b.object);
    // At the wrap the latest stamp, 0xFFFFFFFE, halves to 0x7FFFFFFF and equals the new frame, so
    // a texture just used does not turn stale. Neighbouring stamps may become equal.
    if (++g_list.frame == kStampWrap) {
        // Halving keeps the order of the stamps.
        g_list.frame = kStampHalf;
        for (int32_t i = 0; i < g_list.capacity; ++i)
            if (GlHwTexture* r = g_list.slots[i]) r->stamp >>= 1;
    }
}

bool __glHwAddResident(GlContext*, GlHwBackEndState*, GlHwTexture* r) {
    if (!r) return false;
    Guard lock(g_lock);
    // Listing a texture twice would break the links, so this counts as success.
    if (r->slot >= 0) return true;
    if (!Reserve()) return false;
    Append(r);
    return true;
}

// Changes the list only; the surface, pool and level mask stay as they are.
void __glHwRemoveResident(GlContext*, GlHwBackEndState*, GlHwTexture* r) {
    if (!r) return;
    Guard lock(g_lock);
    Unlink(r);
}

bool __glHwPlaceTextureSurface(GlContext* ctx, GlHwBackEndState* state, GlHwTexture* r, uint32_t pool,
                               uint32_t level_count) {
    // A negative result from __glHwPoolFlags rejects the pool before the lock is taken.
    if (!state || !r || __glHwPoolFlags(pool) < 0) return false;
    Guard lock(g_lock);
    return Place(ctx, state, r, pool, level_count);
}

bool __glHwEvictTextures(GlContext* ctx, GlHwBackEndState* state) {
    if (!state) return false;
    // Textures in use get the current frame number and so fail the stale test below.
    __glHwStampBoundTextures(ctx, state);
    Guard lock(g_lock);
    // Stale textures (not used this frame) whose every current level the
    // client image holds too: moving them loses nothing.
    std::vector<GlHwTexture*> candidates;
    for (int32_t i = g_list.head; i >= 0; i = g_list.slots[i]->link) {
        GlHwTexture* r = g_list.slots[i];
        // A count of 32 needs its own case, since shifting a 32-bit value by 32 is undefined. Four
        // levels give 0b1111.
        const uint32_t allocated = r->level_count >= 32 ? ~0u : (1u << r->level_count) - 1;
        const uint32_t client = r->object ? r->object->level_mask : 0;
        // With level mask 0b0111 and client mask 0b0011, level 2 exists only in the surface, so
        // the texture stays. Candidates are collected first because Place unlinks them, which
        // would cut this walk short.
        if (r->stamp < g_list.frame && !(r->level_mask & allocated & ~client)) candidates.push_back(r);
        if (r->link == kGlHwListEnd) break;
    }
    // Oldest stamps first; equal stamps keep their list order.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const GlHwTexture* a, const GlHwTexture* b) { return a->stamp < b->stamp; });
    // One call moves an eighth of the candidates: 20 give 2, while 7 or fewer give none and the
    // call reports false.
    const size_t moves = candidates.size() / 8;
    if (!moves) return false;
    __glHwFlushCommandBuffer(state->device);
    bool moved = false;
    for (size_t i = 0; i < moves; ++i) moved |= Place(ctx, state, candidates[i], 0, candidates[i]->level_count);
    return moved;
}

void __glHwEvictAllTextures(GlHwBackEndState* state) {
    if (!state) return;
    Guard lock(g_lock);
    if (g_list.count) __glHwFlushCommandBuffer(state->device);
    // Walks the slots rather than the links, so each link can be reset on the way. The array
    // itself is kept for reuse.
    for (int32_t i = 0; i < g_list.capacity; ++i) {
        GlHwTexture* r = g_list.slots[i];
        if (!r) continue;
        Move(state, r, 0, r->level_count);  // a failed move keeps the old chain
        r->stamp = 0;
        r->link = kGlHwNotListed;
        r->slot = -1;
        r->hw.pool = 0;
        r->level_count = 0;
        r->level_mask = 0;
        g_list.slots[i] = nullptr;
    }
    g_list.count = 0;
    g_list.head = g_list.tail = kGlHwListEnd;
}

// With upload false the texture is only placed. A false return may still leave it placed, with
// some levels filled.
bool __glHwMakeTextureResident(GlContext* ctx, GlHwBackEndState* state, GlTextureObject* t, bool upload) {
    if (!ctx || !state || !t) return false;
    if (t->pbuffer_buffer) return true;  // the bound pbuffer image is the surface
    GlHwTexture* r = __glHwInitTextureSurfaceRecord(ctx, t);
    if (!r) return false;
    Guard lock(g_lock);
    const uint32_t last = LastLevel(t), base = BaseLevel(t);
    // The chain always starts at level 0, so a base of 2 and a last level of 4 need 5 levels, not
    // 3.
    const uint32_t needed = last + 1;
    // Too short a chain goes to pool 0 first, because Place would accept it unchanged in its
    // present pool. This clears the level mask, so the wanted levels are loaded again.
    if (r->hw.surface && r->hw.pool != 0 && r->level_count < needed && !Place(ctx, state, r, 0, r->level_count))
        return false;
    bool fresh = false;
    if (!r->hw.surface || r->hw.pool == 0) {
        const uint32_t first = state->kind_pair[1][0], second = state->kind_pair[1][1];
        const bool had = r->hw.surface != nullptr;
        auto place = [&] { return Place(ctx, state, r, first, needed) || Place(ctx, state, r, second, needed); };
        // Both pools are tried, then one eviction is made and both are tried again.
        if (!place() && (!__glHwEvictTextures(ctx, state) || !place())) return false;
        fresh = !had || r->level_mask == 0;
    }
    uint32_t want = 0;
    // Base 1 and last 3 give 0b1110; levels below the base are not loaded.
    for (uint32_t l = base; l <= last; ++l) want |= 1u << l;
    if (!upload || (r->level_mask & want) == want) return true;
    for (uint32_t l = base; l <= last; ++l) {
        if (r->level_mask & (1u << l)) continue;
        for (uint32_t f = 0; f < r->faces; ++f) {
            // A rendered or copied level is refreshed from its source, unless
            // the surface is new: then only the client image has it.
            const bool copied = r->level[f][l].source && !fresh;
            const bool ok = copied ? __glHwCopyIntoTextureLevel(state, r->hw.surface, f, l)
                                   : __glHwUploadClientLevel(state, t, f, l);
            if (!ok) return false;
        }
        // Set only after all faces succeeded, so a level that failed halfway is loaded whole next
        // time.
        r->level_mask |= 1u << l;
    }
    return true;
}

// The first pass needs both face and level to match; the second matches the level alone and asks
// that surface for the face. Returns null if neither finds one.
SurfaceObject* __glHwFindSubresource(SurfaceObject* texture, uint32_t face, uint32_t level) {
    // The chain holds each face's levels in order, faces one after another
    // (at most six faces of 32 levels).
    constexpr uint32_t kMaxLinks = 6 * 32;
    uint32_t steps = 0;
    for (SurfaceObject* s = texture; s && steps < kMaxLinks; s = s->next, ++steps)
        if (s->face == face && s->level_index == level) return s;
    // Cube levels name their faces.
    steps = 0;
    for (SurfaceObject* s = texture; s && steps < kMaxLinks; s = s->next, ++steps)
        if (s->level_index == level)
            if (SurfaceObject* f = GetSurfaceFaceSurface(s, face)) return f;
    return nullptr;
}

// Replaces four entries of the context's hook table and leaves the others alone.
void __glHwInstallResidencyHooks(GlContext* ctx) {
    GlHook* h = ctx->hooks.slot;
    h[15] = &DrawableConfigChanged;
    h[kHookTextureBind] = &TextureBound;
    h[kHookTextureDelete] = &TextureFreed;
    h[kHookTextureResident] = &TextureResident;
}
