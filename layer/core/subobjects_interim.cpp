// The sub-objects of a generation whose subsystems are not built into the
// host driver: a surface manager without operations of its own, no draw
// operations, a 3D row with only the work-buffer sizes and a dirty-state table in which every
// id emits nothing, no video object, and no surface, draw or video
// services. A context of such a generation can be created, written to,
// flushed and destroyed; each subsystem replaces its part by installing
// its table.
#include "layer/core/subobjects.h"

#include "layer/core/hw3d_context.h"
#include "layer/core/layer_context.h"
#include "layer/core/chip_row.h"

namespace {

void TileSize(LayerContext*, ULONG, ULONG* w, ULONG* h) {
    if (w) *w = 1;
    if (h) *h = 1;
}
ULONG ReleaseBound(LayerContext*, SurfaceObject*) { return 0; }
ULONG LevelGeometry(LayerContext*, SurfaceObject* s, ULONG level, ULONG* pitch, ULONG* height) {
    if (pitch) *pitch = s ? s->pitch_bytes >> level : 0;
    if (height) *height = s ? s->height >> level : 0;
    return 0;
}
uint64_t TexelOffset(LayerContext*, SurfaceObject* s, ULONG x, ULONG y, ULONG) {
    return s ? uint64_t{y} * s->pitch_bytes + uint64_t{x} * (s->bits_per_pixel / 8) : 0;
}
void Unlock(LayerContext*, SurfaceObject*) {}

// Only the two slots the layer core calls (tile size, release of a bound
// surface); the surface subsystem's own manager replaces this one when the
// host installs it.
SurfaceManagerRow MakeSurfaceRow() {
    SurfaceManagerRow r = {};
    r.SmFormatAlignUnits = TileSize;
    r.SmSurfaceHook38 = ReleaseBound;
    return r;
}
const SurfaceManagerRow kRow = MakeSurfaceRow();
const SurfaceCoreCalls kCoreCalls = {LevelGeometry, TexelOffset, Unlock};
// Never written: every context shares it.
SurfaceManager MakeManager() {
    SurfaceManager m = {};
    m.row = &kRow;
    m.core_calls = &kCoreCalls;
    return m;
}
SurfaceManager g_manager = MakeManager();

ULONG CreateSurfaceManager(LayerContext*, SurfaceManager** out) {
    *out = &g_manager;
    return 0;
}
void DestroySurfaceManager(LayerContext*, SurfaceManager** manager) { *manager = nullptr; }
ULONG CreateDrawOps(LayerContext*) { return 0; }
void DestroyDrawOps(LayerContext*) {}
void FreeScratchStreams(LayerContext*) {}
ULONG VideoCreateObject(LayerContext*, VideoObject** out) {
    *out = nullptr;
    return 0;
}
void VideoDestroyObject(LayerContext*, VideoObject** object) { *object = nullptr; }

// The 3D row: only the work-buffer sizes a 3D context needs to exist.
constexpr ULONG kWorkBufferBytes = 256;
ULONG_PTR SizeBuffers(LayerContext* ctx, ULONG_PTR, ULONG_PTR, ULONG_PTR) {
    if (ctx && ctx->current_3d) {
        ctx->current_3d->size_b = kWorkBufferBytes;
        ctx->current_3d->size_c = kWorkBufferBytes;
        ctx->current_3d->size_d = 0;
    }
    return 0;
}
Hw3DRow MakeRow() {
    Hw3DRow r = {};
    r.slot[kHw3DSizeBuffers] = SizeBuffers;
    return r;
}

DirtyStateTable MakeDirtyTable() {
    DirtyStateTable t = {};
    for (DirtyStateEntry& e : t.entry) e = DirtyStateEntry{StateEmitNoOp, 0};
    return t;
}
const DirtyStateTable& DirtyTable() {
    static const DirtyStateTable t = MakeDirtyTable();
    return t;
}

LayerSubObjects MakeTable() {
    LayerSubObjects t = {};
    t.CreateSurfaceManager = CreateSurfaceManager;
    t.DestroySurfaceManager = DestroySurfaceManager;
    static const Hw3DRow row = MakeRow();
    t.hw3d_row = &row;
    t.dirty_table = &DirtyTable();
    t.CreateDrawOps = CreateDrawOps;
    t.DestroyDrawOps = DestroyDrawOps;
    t.FreeScratchStreams = FreeScratchStreams;
    t.VideoCreateObject = VideoCreateObject;
    t.VideoDestroyObject = VideoDestroyObject;
    return t;
}
}  // namespace

// Made on first use: a host installs it from its module load, which may run
// before the data of other files is initialised.
const LayerSubObjects* LayerInterimSubObjects() {
    static const LayerSubObjects t = MakeTable();
    return &t;
}

void LayerInstallInterimSubObjects() {
    for (ULONG row = 0; row < kChipRowCount; ++row) {
        if (!LayerSubObjectsForRow(row)) LayerInstallSubObjects(row, LayerInterimSubObjects());
    }
}
