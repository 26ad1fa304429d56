// The normal-and-vertex fast path of the caching tables: an application
// that gives one normal before glBegin and then positions by glVertex3fv
// gets a combined glVertex3fv that writes that normal into a normal column
// of each vertex (so that primitives with different normals merge into one
// batch) and records one call (opcode 1074) per vertex; the replay table's
// form compares it. Any other glNormal3 or glVertex3 call puts the regular
// entries back first.
#include <cstring>
#include <mutex>

#include "OpenGLCore/core/gl_dispatch.h"
#include "OpenGLCore/core/gl_entries.h"
#include "OpenGLCore/vertex/gl_attrib_workers.h"
#include "OpenGLCore/vertex/gl_normal_vertex.h"

namespace {

// The slots the fast path takes over: glVertex3fv first, then the other
// glVertex3 forms and every glNormal3 form.
constexpr GlSlot kSlots[] = {kSlot_glVertex3fv, kSlot_glVertex3d,  kSlot_glVertex3dv, kSlot_glVertex3f,
                             kSlot_glVertex3i,  kSlot_glVertex3iv, kSlot_glVertex3s,  kSlot_glVertex3sv,
                             kSlot_glNormal3b,  kSlot_glNormal3bv, kSlot_glNormal3d,  kSlot_glNormal3dv,
                             kSlot_glNormal3f,  kSlot_glNormal3fv, kSlot_glNormal3i,  kSlot_glNormal3iv,
                             kSlot_glNormal3s,  kSlot_glNormal3sv};
constexpr size_t kSlotCount = sizeof kSlots / sizeof kSlots[0];

// The tables' own entries of those slots (the capture form serves the
// recording table, the replay form the replay table).
struct OwnEntries {
    GlEntry capture[kSlotCount], replay[kSlotCount];
};
const OwnEntries& Own() {
    static const OwnEntries own = [] {
        OwnEntries o{};
        static GlEntry scratch[kGlSlotCount];
        __glAttribFillEntries(scratch, static_cast<int>(GlEntryVariant::CachingCapture));
        for (size_t i = 0; i < kSlotCount; ++i) o.capture[i] = scratch[kSlots[i]];
        __glAttribFillEntries(scratch, static_cast<int>(GlEntryVariant::Replay));
        for (size_t i = 0; i < kSlotCount; ++i) o.replay[i] = scratch[kSlots[i]];
        return o;
    }();
    return own;
}

GlContext* Ctx() { return __glGetCurrentContext(); }

// The normal the combined entry writes: a normal deferred since the last
// glBegin becomes current first (a merged batch keeps it per vertex).
void TakeNormal(GlContext* ctx, float n[4]) {
    GlVertexCapture& c = Vtx(ctx).cap;
    if (ctx->imm.deferred & 0x4) {
        __glSetCurrent(ctx, kAttrNormal, c.deferred_normal);
        ctx->imm.deferred &= static_cast<uint16_t>(~0x4u);
    }
    __glGetCurrent(ctx, kAttrNormal, n);
    n[3] = 1.0f;
}

GLAPIENTRY void CombinedCapture(const GLfloat* v);
GLAPIENTRY void CombinedReplay(const GLfloat* v);

void Restore(GlContext* ctx, GlDispatchTable& t) {
    const OwnEntries& own = Own();
    const bool replay = &t == &ctx->replay;
    for (size_t i = 0; i < kSlotCount; ++i) t.slots[kSlots[i]] = replay ? own.replay[i] : own.capture[i];
}

template <size_t I, class... A>
GLAPIENTRY void Restoring(A... a) {
    GlContext* ctx = Ctx();
    const GlEntry* in_force = GlSlotsInForce(ctx);
    GlDispatchTable& t = in_force == ctx->replay.slots ? ctx->replay : ctx->capture;
    Restore(ctx, t);
    reinterpret_cast<GLAPIENTRY void (*)(A...)>(const_cast<void*>(t.slots[kSlots[I]]))(a...);
}

// The restoring entries, in the order of kSlots (index 0 is the combined one).
using B = GLbyte;
using D = GLdouble;
using F = GLfloat;
using Int = GLint;
using S = GLshort;
const GlEntry kRestoring[kSlotCount] = {
    nullptr,
    reinterpret_cast<GlEntry>(&Restoring<1, D, D, D>),
    reinterpret_cast<GlEntry>(&Restoring<2, const D*>),
    reinterpret_cast<GlEntry>(&Restoring<3, F, F, F>),
    reinterpret_cast<GlEntry>(&Restoring<4, Int, Int, Int>),
    reinterpret_cast<GlEntry>(&Restoring<5, const Int*>),
    reinterpret_cast<GlEntry>(&Restoring<6, S, S, S>),
    reinterpret_cast<GlEntry>(&Restoring<7, const S*>),
    reinterpret_cast<GlEntry>(&Restoring<8, B, B, B>),
    reinterpret_cast<GlEntry>(&Restoring<9, const B*>),
    reinterpret_cast<GlEntry>(&Restoring<10, D, D, D>),
    reinterpret_cast<GlEntry>(&Restoring<11, const D*>),
    reinterpret_cast<GlEntry>(&Restoring<12, F, F, F>),
    reinterpret_cast<GlEntry>(&Restoring<13, const F*>),
    reinterpret_cast<GlEntry>(&Restoring<14, Int, Int, Int>),
    reinterpret_cast<GlEntry>(&Restoring<15, const Int*>),
    reinterpret_cast<GlEntry>(&Restoring<16, S, S, S>),
    reinterpret_cast<GlEntry>(&Restoring<17, const S*>),
};

// Installs the fast path in one table when its glVertex3fv is still its own.
void Install(GlContext* ctx, GlDispatchTable& t) {
    const OwnEntries& own = Own();
    const bool replay = &t == &ctx->replay;
    if (t.slots[kSlot_glVertex3fv] != (replay ? own.replay[0] : own.capture[0])) return;
    t.slots[kSlot_glVertex3fv] = reinterpret_cast<GlEntry>(replay ? &CombinedReplay : &CombinedCapture);
    for (size_t i = 1; i < kSlotCount; ++i) t.slots[kSlots[i]] = kRestoring[i];
}

void RecordCombined(GlContext* ctx, const GlRecord* before, const GLfloat* v) {
    GlGeometryCache& g = Vtx(ctx).cap.gc;
    // The normal's and the position's records become one.
    if (!g.rec_write || g.rec_write != before + 2 || before[0].opcode != uint32_t{kRecAttribute} + kKindNormal ||
        before[1].opcode != uint32_t{kRecAttribute} + kKindVertex3)
        return;
    GlRecord* r = g.rec_write - 2;
    r->opcode = kRecVertexNormal;
    r->address = v;
    r->tracking = before[1].tracking;
    g.rec_write = r + 1;
}

GLAPIENTRY void CombinedCapture(const GLfloat* v) {
    if (!v) return;
    GlContext* ctx = Ctx();
    float n[4];
    TakeNormal(ctx, n);
    const GlRecord* before = Vtx(ctx).cap.gc.rec_write;
    __glCaptureValue(ctx, kKindNormal, n, 0, nullptr);
    const float p[4] = {v[0], v[1], v[2], 1.0f};
    __glCaptureVertex(ctx, kKindVertex3, p, v);
    RecordCombined(ctx, before, v);
}

GLAPIENTRY void CombinedReplay(const GLfloat* v) {
    if (!v) return;
    GlContext* ctx = Ctx();
    GlGeometryCache& g = Vtx(ctx).cap.gc;
    using Vec = GLAPIENTRY void (*)(const GLfloat*);
    auto again = [&] { reinterpret_cast<Vec>(const_cast<void*>(GlSlotsInForce(ctx)[kSlot_glVertex3fv]))(v); };
    if (!g.replay) {
        if (ctx->imm.begin_mode == 1) CombinedCapture(v);
        return;
    }
    float n[4];
    TakeNormal(ctx, n);
    const float p[4] = {v[0], v[1], v[2], 1.0f};
    const GlRecord& r = *g.cursor;
    if (r.opcode == kRecVertexNormal && __glVertexNormalMatches(g, r, n, p, v)) {
        ++g.cursor;
        return;
    }
    if (r.opcode == kRecCompleted) {
        __glReplayCachedBatch(ctx, kRecVertexNormal);
        again();
        return;
    }
    if (ctx->imm.begin_mode != 1) return;  // a vertex outside glBegin/glEnd does nothing
    __glLeaveReplay(ctx, kRecVertexNormal);
    again();
}

}  // namespace

bool __glVertexNormalMatches(const GlGeometryCache& g, const GlRecord& r, const float n[4], const float p[4],
                             const void* src) {
    const GlCacheRecord* rec = g.replay_rec;
    if (!rec) return false;
    const float* normal = g.replay_data + r.argument;
    const float* position = normal - rec->offset[kAttrNormal] + rec->offset[kAttrPosition];
    if (std::memcmp(normal, n, 12) != 0) return false;
    if (src && r.address == src && __glTrackedUnchanged(r.tracking)) return true;
    return std::memcmp(position, p, 12) == 0;
}

void __glInstallNormalVertexPath(GlContext* ctx) {
    if (!ctx->imm.caching[0]) return;
    Install(ctx, ctx->capture);
    Install(ctx, ctx->replay);
}

void __glAlignNormalVertexPath(GlContext* ctx) {
    const bool combined = ctx->replay.slots[kSlot_glVertex3fv] == reinterpret_cast<GlEntry>(&CombinedReplay);
    const bool capture = ctx->capture.slots[kSlot_glVertex3fv] == reinterpret_cast<GlEntry>(&CombinedCapture);
    if (combined && !capture) Install(ctx, ctx->capture);
    if (!combined && capture) Restore(ctx, ctx->capture);
}

bool __glNormalVertexPathInstalled(const GlContext* ctx, int replay) {
    return replay ? ctx->replay.slots[kSlot_glVertex3fv] == reinterpret_cast<GlEntry>(&CombinedReplay)
                  : ctx->capture.slots[kSlot_glVertex3fv] == reinterpret_cast<GlEntry>(&CombinedCapture);
}
