#include "tools/layer_host/layer_stubs.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "layer/context/ctx_hw3d.h"
#include "layer/core/layer_context.h"
#include "layer/core/chip_row.h"
#include "layer/core/mem_alloc.h"
#include "layer/draw/draw_internal.h"
#include "layer/draw/draw_ops.h"
#include "layer/hw3d/hw3d_tables.h"
#include "layer/surface/surface_manager.h"
#include "layer/vscodegen/jit_machine.h"
#include "platform/base/alloc.h"
#include "platform/base/fault.h"

namespace layer_stubs {
namespace {

Config g_cfg;
std::vector<std::string> g_events;
std::vector<ULONG> g_slots;
SlotCall g_last[kHw3DRowSlots];
int g_live = 0;
Hw3DRow g_row;
DirtyStateTable g_dirty;
LayerSubObjects g_table;
LayerSubObjects g_table_gen4;  // the same with the layer's own 3D context
LayerSubObjects g_table_gen3;

bool Fails(const char* name) { return plat::FaultHit(std::string("stub.") + name); }
void Log(std::string s) { g_events.push_back(std::move(s)); }

void* NewObject(size_t size) {
    void* p = plat::TrackedAlloc(size, plat::MakeTag("stub"), "stub");
    if (p) ++g_live;
    return p;
}
void DeleteObject(void* p) {
    if (p && plat::TrackedFree(p)) --g_live;
}

// ---- surfaces ----

void TileSize(LayerContext*, ULONG, ULONG* w, ULONG* h) {
    Log("TileSize");
    if (w) *w = g_cfg.tile_width;
    if (h) *h = g_cfg.tile_height;
}
ULONG ReleaseBound(LayerContext*, SurfaceObject*) {
    Log("ReleaseBound");
    return 0;
}
ULONG LevelGeometry(LayerContext*, SurfaceObject* s, ULONG level, ULONG* pitch, ULONG* height) {
    Log("LevelGeometry");
    if (pitch) *pitch = s ? s->pitch_bytes >> level : 0;
    if (height) *height = s ? s->height >> level : 0;
    return 0;
}
uint64_t TexelOffset(LayerContext*, SurfaceObject*, ULONG x, ULONG y, ULONG plane) {
    Log("TexelOffset");
    return 1000000ull * plane + 1000ull * y + x;
}
SurfaceManagerRow MakeSurfaceRow() {
    SurfaceManagerRow r = {};
    r.SmFormatAlignUnits = TileSize;
    r.SmSurfaceHook38 = ReleaseBound;
    return r;
}
const SurfaceManagerRow kSurfaceRow = MakeSurfaceRow();
void UnlockCall(LayerContext*, SurfaceObject* s) {
    if (s && s->lock_count) --s->lock_count;
}
const SurfaceCoreCalls kSurfaceCalls = {LevelGeometry, TexelOffset, UnlockCall};

ULONG CreateSurfaceManager(LayerContext* ctx, SurfaceManager** out) {
    Log("CreateSurfaceManager");
    if (Fails("CreateSurfaceManager")) return 1;
    if (!g_cfg.recording_surface_manager) return ::CreateSurfaceManager(ctx, out);
    auto* sm = static_cast<SurfaceManager*>(NewObject(sizeof(SurfaceManager)));
    if (!sm) return 1;
    sm->row = &kSurfaceRow;
    sm->core_calls = &kSurfaceCalls;
    *out = sm;
    return 0;
}
void DestroySurfaceManager(LayerContext* ctx, SurfaceManager** sm) {
    Log("DestroySurfaceManager");
    if (*sm && (*sm)->row != &kSurfaceRow) {
        ::DestroySurfaceManager(ctx, sm);
        return;
    }
    DeleteObject(*sm);
    *sm = nullptr;
}

// ---- draws ----

// A whole zeroed record: the draw buffers (scratch, assembly, staging)
// live in it and are freed with it; without a row the draw entry points
// refuse every draw.
ULONG CreateDrawOps(LayerContext* ctx) {
    Log("CreateDrawOps");
    if (Fails("CreateDrawOps")) return 1;
    void* p = NewObject(sizeof(DrawOps));
    if (!p) return 1;
    ctx->draw_ops = static_cast<DrawOps*>(p);
    return 0;
}
void DestroyDrawOps(LayerContext* ctx) {
    Log("DestroyDrawOps");
    if (ctx->draw_ops) DrawFreeBuffers(ctx->draw_ops);
    DeleteObject(ctx->draw_ops);
    ctx->draw_ops = nullptr;
}
void FreeScratchStreams(LayerContext*) { Log("FreeScratchStreams"); }

// ---- shaders ----

ULONG ScDeleteVertexShader(LayerContext*, const ScHandleRecord* r) {
    Log("ScDeleteVertexShader " + std::to_string(r ? r->handle : 0));
    return 0;
}
ULONG GenerateFfps(Hw3DContext*) {
    Log("GenerateFixedFunctionPixelShader");
    return g_cfg.generate_result;
}

// ---- vertex pipeline and machine ----

ULONG BuildVertexPipeline(Hw3DContext*, ULONG value) {
    Log("BuildVertexPipeline " + std::to_string(value));
    return Fails("BuildVertexPipeline") ? 0 : 1;
}
void VpForgetPipeline(VpPipeline*) { Log("VpForgetPipeline"); }
// The code generator's machine is the real one; the log and the failure
// switch stay for the context tests.
void JitInitialize() {
    Log("JitInitialize");
    JitInitializeEntry();
}
ULONG JitCreateMachine(JitMachine** out) {
    Log("JitCreateMachine");
    if (Fails("JitCreateMachine")) return 1;
    return ::JitCreateMachine(out);
}
void JitDestroyMachine(JitMachine** m) {
    Log("JitDestroyMachine");
    JitDestroyMachineEntry(m);
}

// ---- video ----

ULONG_PTR VideoSlot22(LayerContext*, ULONG_PTR a, ULONG_PTR b) {
    Log("VideoSlot22");
    return a + b;
}
VideoOps MakeVideoRow() {
    VideoOps r = {};
    r.SetupStep = VideoSlot22;
    return r;
}
const VideoOps kVideoRow = MakeVideoRow();

ULONG VideoCreateObject(LayerContext*, VideoObject** out) {
    Log("VideoCreateObject");
    if (Fails("VideoCreateObject")) return 1;
    auto* v = static_cast<VideoObject*>(NewObject(sizeof(VideoObject)));
    if (!v) return 1;
    v->row = &kVideoRow;
    *out = v;
    return 0;
}
void VideoDestroyObject(LayerContext*, VideoObject** v) {
    Log("VideoDestroyObject");
    DeleteObject(*v);
    *v = nullptr;
}

// ---- the 3D row ----

template <ULONG N>
ULONG_PTR Slot(LayerContext* ctx, ULONG_PTR a, ULONG_PTR b, ULONG_PTR c) {
    g_slots.push_back(N);
    g_last[N] = SlotCall{ctx, a, b, c};
    Hw3DContext* hw = ctx ? ctx->current_3d : nullptr;
    if constexpr (N == kHw3DSizeBuffers) {
        if (hw) {
            hw->size_b = g_cfg.size_b;
            hw->size_c = g_cfg.size_c;
            hw->size_d = g_cfg.size_d;
        }
    }
    if constexpr (N == kHw3DDrawPath) {
        if (a) *reinterpret_cast<ULONG_PTR*>(a) = g_cfg.draw_value;
    }
    return g_cfg.slot_result[N];
}

template <ULONG... N>
void FillRow(std::integer_sequence<ULONG, N...>) {
    ((g_row.slot[N] = &Slot<N>), ...);
}

}  // namespace

void Install(ThreeD three_d) {
    g_cfg = Config{};
    g_cfg.slot_result[kHw3DShaderStage] = 1;
    ClearLogs();
    g_live = 0;
    FillRow(std::make_integer_sequence<ULONG, kHw3DRowSlots>{});
    for (DirtyStateEntry& e : g_dirty.entry) e = DirtyStateEntry{StateEmitNoOp, 0, 0};
    g_table = LayerSubObjects{};
    g_table.CreateSurfaceManager = CreateSurfaceManager;
    g_table.DestroySurfaceManager = DestroySurfaceManager;
    g_table.hw3d_row = &g_row;
    g_table.dirty_table = &g_dirty;
    g_table.CreateDrawOps = CreateDrawOps;
    g_table.DestroyDrawOps = DestroyDrawOps;
    g_table.FreeScratchStreams = FreeScratchStreams;
    g_table.ScDeleteVertexShader = ScDeleteVertexShader;
    g_table.GenerateFixedFunctionPixelShader = GenerateFfps;
    g_table.BuildVertexPipeline = BuildVertexPipeline;
    g_table.VpForgetPipeline = VpForgetPipeline;
    g_table.JitInitialize = JitInitialize;
    g_table.JitCreateMachine = JitCreateMachine;
    g_table.JitDestroyMachine = JitDestroyMachine;
    g_table.VideoCreateObject = VideoCreateObject;
    g_table.VideoDestroyObject = VideoDestroyObject;
    InstallServices(&g_table);
    LayerInstallSubObjects(kSubObjectsAllRows, &g_table);
    if (three_d == ThreeD::kReal) {
        g_table_gen4 = g_table;
        Hw3DFillSubObjects(&g_table_gen4, nivra::kChipGen4);
        // The layer's own draw operations, which need the real 3D context.
        DrawFillSubObjects(&g_table_gen4);
        LayerInstallSubObjects(ChipEffectiveGeneration(nivra::kChipGen4, 0), &g_table_gen4);
        g_table_gen3 = g_table;
        Hw3DFillSubObjects(&g_table_gen3, nivra::kChipGen3);
        LayerInstallSubObjects(ChipEffectiveGeneration(nivra::kChipGen3, nivra::kChipKindKetrin), &g_table_gen3);
    }
}

void Uninstall() { LayerInstallSubObjects(kSubObjectsAllRows, nullptr); }

Config& Cfg() { return g_cfg; }
std::vector<std::string>& Events() { return g_events; }
std::vector<ULONG>& Slots() { return g_slots; }
void ClearLogs() {
    g_events.clear();
    Clears().clear();
    StagedCopies().clear();
    Blts().clear();
    g_slots.clear();
    for (SlotCall& s : g_last) s = SlotCall{};
}
int LiveObjects() { return g_live; }
Hw3DRow& Row() { return g_row; }
DirtyStateTable& Dirty() { return g_dirty; }
const LayerSubObjects& Table() { return g_table; }
SlotCall LastCall(ULONG slot) { return slot < kHw3DRowSlots ? g_last[slot] : SlotCall{}; }
const SurfaceManagerRow& SurfaceRow() { return kSurfaceRow; }
int Count(const std::string& name) {
    return static_cast<int>(std::count(g_events.begin(), g_events.end(), name));
}

}  // namespace layer_stubs
