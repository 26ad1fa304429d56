/*
 * Stands in for the GL back end and records what the core asks of it. The constructor publishes
 * itself in g_instance and installs the tables; attaching a context then points its hooks at Hook,
 * which passes the call to Record, where it is logged and answered. The module doubles count their
 * calls, and most go on to the driver's own module. Plain function pointers carry no object, so
 * they reach the back end through g_instance, which must be set while contexts live. The heap
 * behind Services is global and shared by the contexts made with it.
 */
#include "tools/gl_host/gl_recording_backend.h"

#include "OpenGLCore/core/gl_strings.h"

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>

#include "OpenGLCore/core/gl_strings.h"
#include "OpenGLCore/icd/icd_kernel.h"
#include "OpenGLCore/icd/icd_modules.h"
#include "platform/win32/win32.h"

namespace nivra_test {

namespace {

GlRecordingBackEnd* g_instance = nullptr;
// The blocks handed out and not yet freed. The constructor does not clear it, so a leak test
// should compare LiveBlocks before and after rather than expect 0.
std::set<void*> g_blocks;
// Counts down to the failing allocation, with 0 meaning off: set to 3, two requests succeed, the
// third fails, and later ones succeed again.
uint32_t g_fail_nth = 0;

void* Alloc(GlContext*, size_t bytes) {
    // Tested before the countdown, so an empty request does not use up a step of it.
    if (bytes == 0) return nullptr;
    if (g_fail_nth && --g_fail_nth == 0) return nullptr;
    // Memory comes zeroed from the plain alloc service too, not just from calloc.
    void* p = std::calloc(1, bytes);
    if (p) g_blocks.insert(p);
    return p;
}
void* Calloc(GlContext* ctx, size_t count, size_t size) { return count && size ? Alloc(ctx, count * size) : nullptr; }
// Counted like an allocation; the old block stays whole when it fails.
void* Realloc(GlContext* ctx, void* block, size_t bytes) {
    if (!block) return Alloc(ctx, bytes);
    // A size of 0 does not free: the block stays allocated and tracked. Blocks from another heap
    // are refused.
    if (bytes == 0 || !g_blocks.count(block)) return nullptr;
    if (g_fail_nth && --g_fail_nth == 0) return nullptr;
    void* p = std::realloc(block, bytes);
    // The set changes only on success, because a failed realloc leaves the old block valid and
    // still owned by the caller. Unlike in Alloc, added bytes are not zeroed.
    if (p) {
        g_blocks.erase(block);
        g_blocks.insert(p);
    }
    return p;
}
void Free(GlContext*, void* p) {
    // The erase doubles as the ownership test: a pointer not in the set, such as one already
    // freed, is ignored.
    if (p && g_blocks.erase(p)) std::free(p);
}
void LogNone(GlContext*, const char*) {}
int FatalNone(GlContext*, const char*) { return 0; }
void SetTableNone(GlContext*, const void*) {}
void MutexNone(void*) {}
int WaitNone(void*) { return 1; }
void LockNone() {}
HANDLE WindowNone(GlContext*) { return nullptr; }
HANDLE DcNone(WglRenderContext*) { return nullptr; }
void DeleteDcNone(WglRenderContext*, HANDLE) {}
int PresentNone(GlContext*) { return 0; }
void ModeNone(uint32_t* w, uint32_t* h, uint32_t* b) { *w = *h = *b = 0; }
void* BufferNone(HANDLE, uint32_t) { return nullptr; }
void ChangedNone(GlContext*) {}

// Each hook slot gets its own recorder.
template <uint32_t K>
uint64_t Hook(GlContext* ctx, uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d) {
    // The slot number is compiled in as K, since a hook's arguments do not tell which slot was
    // called.
    return g_instance->Record(ctx, K, a, b, c, d);
}
// The fold expands to one assignment per index, giving slot K the address of its own Hook
// instance.
template <uint32_t... K>
void FillHooks(GlContext* ctx, std::integer_sequence<uint32_t, K...>) {
    ((ctx->hooks.slot[K] = &Hook<K>), ...);
}

uint64_t SoftOk(GlContext*, uintptr_t, uintptr_t, uintptr_t, uintptr_t) { return 1; }
uint64_t SoftDetach(GlContext*, uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
    // Each failing call uses up one of the failures set by FailSoftDetach; at 0 the detach
    // succeeds again.
    if (g_instance->soft_detach_fail_) {
        --g_instance->soft_detach_fail_;
        return 0;
    }
    return 1;
}

void Count(const char* name) { ++g_instance->module_calls[name]; }
// The display-list state is built: counted, then made by the driver's module.
int InitList(GlContext* ctx) { return Count("init_list_state"), __wglGlModules().init_list_state(ctx); }
void FreeList(GlContext* ctx) {
    Count("free_list_state");
    __wglGlModules().free_list_state(ctx);
}
int ShareList(GlContext* ctx, GlContext* source) {
    return Count("share_list_state"), __wglGlModules().share_list_state(ctx, source);
}
void FlushRun(GlContext* ctx) {
    Count("flush_pending_list_run");
    __wglGlModules().flush_pending_list_run(ctx);
}
void ReleaseList(GlContext* ctx) {
    Count("release_list_resources");
    __wglGlModules().release_list_resources(ctx);
}
// The program state is built: counted, then made by the driver's module.
int InitProgram(GlContext* ctx) { return Count("init_program_state"), __wglGlModules().init_program_state(ctx); }
void FreeProgram(GlContext* ctx) {
    Count("free_program_state");
    __wglGlModules().free_program_state(ctx);
}
int ShareProgram(GlContext* ctx, GlContext* source) {
    return Count("share_program_state"), __wglGlModules().share_program_state(ctx, source);
}
// The pixel state is built: counted, then made by the driver's module.
int InitPixel(GlContext* ctx) { return Count("init_pixel_state"), __wglGlModules().init_pixel_state(ctx); }
void FreePixel(GlContext* ctx) {
    Count("free_pixel_state");
    __wglGlModules().free_pixel_state(ctx);
}
int AttachSoft(GlContext* ctx) {
    Count("attach_soft_rasterizer");
    ctx->soft = {&SoftOk, &SoftOk, &SoftDetach};
    return 1;
}
// Reports success without building a stage, so code run on these contexts must not count on one
// made here.
int ClipStage(GlContext*) { return Count("create_clip_stage"), 1; }
// The driver's modules, with counting doubles of those not built yet.
const GlModuleServices& Modules() {
    static const GlModuleServices modules = [] {
        // Starts from a copy of the driver's table, so entries not replaced below keep the
        // driver's functions. The static is built once and lives on, which matters because only
        // its address is handed to __glSetModuleServices.
        GlModuleServices m = __wglGlModules();
        m.init_list_state = &InitList;
        m.free_list_state = &FreeList;
        m.share_list_state = &ShareList;
        m.flush_pending_list_run = &FlushRun;
        m.release_list_resources = &ReleaseList;
        m.init_program_state = &InitProgram;
        m.free_program_state = &FreeProgram;
        m.share_program_state = &ShareProgram;
        m.init_pixel_state = &InitPixel;
        m.free_pixel_state = &FreePixel;
        m.attach_soft_rasterizer = &AttachSoft;
        m.create_clip_stage = &ClipStage;
        return m;
    }();
    return modules;
}

void ModeOp(void*) {}
int Fill(GlContext* ctx) {
    ctx->impl.vendor = "recording back end";
    return 1;
}
int AttachCtx(GlContext* ctx) {
    // An injected failure returns before a hook is written, leaving the context's hook table as it
    // was.
    if (g_instance->attach_fail_) {
        --g_instance->attach_fail_;
        return 0;
    }
    FillHooks(ctx, std::make_integer_sequence<uint32_t, kGlDeviceHookCount>{});
    // These operations lie outside the hook table and use pseudo slots from 1000 up, so FailHook
    // and SetAnswer work on them as on real slots.
    ctx->be.raster_begin = &Hook<kRecRasterBegin>;
    ctx->be.raster_pos = &Hook<kRecRasterPos>;
    ctx->be.raster_end = &Hook<kRecRasterEnd>;
    ctx->be.wait_last_fence = &Hook<kRecWaitFence>;
    __glEnableBackEndExtensions();
    return 1;
}
uint32_t Memory() { return g_instance->memory_value_; }
int32_t Claim(uint32_t) { return 3; }
void ReleaseSlot(int32_t) {}
int Open(const GlOsServices*, uint32_t) { return 1; }
void Close(uint32_t) {}
// Copies the adapter as it is at the time of the call, so a test's edits to the public member take
// effect if made before then.
void InitOps(GlAdapterRecord* r) { *r = g_instance->adapter; }
const GlBackEndProcs kProcs = {&Open, &Close, &InitOps};

}  // namespace

GlRecordingBackEnd::GlRecordingBackEnd() {
    // Set first, because the functions installed below look the back end up through it. The
    // adapter in turn must be filled before it is copied into the driver's record.
    g_instance = this;
    for (auto& op : adapter.display_mode_ops) op = &ModeOp;
    adapter.fill_implementation = &Fill;
    adapter.attach_context = &AttachCtx;
    adapter.claim_thread_slot = &Claim;
    adapter.release_thread_slot = &ReleaseSlot;
    adapter.memory_value = &Memory;
    *__glAdapterRecord() = adapter;
    __glSetBackEnd(&kProcs);
    __glSetModuleServices(&Modules());
    // Clears a countdown that an earlier test set but did not use up.
    g_fail_nth = 0;
    __glMakeCurrentCount = 0;
}

// Contexts have to be destroyed first: their hooks keep pointing at Hook, which dereferences
// g_instance.
GlRecordingBackEnd::~GlRecordingBackEnd() {
    __glSetBackEnd(nullptr);
    __glSetModuleServices(nullptr);
    __glSetCurrentContext(nullptr);
    g_instance = nullptr;
}

GlRecordingBackEnd* GlRecordingBackEnd::Instance() { return g_instance; }

namespace {

GlDrawSnapshot Snapshot(const GlContext* ctx) {
    GlDrawSnapshot snap{};
    const GlDrawDescription& d = ctx->vtx->draw;
    // A shallow copy: the pointers inside still refer to the caller's arrays, which may be gone
    // later. Read the copied words, indices and edges instead.
    snap.desc = d;
    std::memcpy(snap.current_normal, ctx->state.current_normal, sizeof snap.current_normal);
    std::memcpy(snap.current_color, ctx->state.current_color, sizeof snap.current_color);
    const GlStreamDesc& s = d.stream[0];
    if (d.stream_count && s.base) {
        const float* base = static_cast<const float*>(s.base);
        // The stride is in bytes and the copy in floats: 3 vertices of stride 16 give 3 * 4 = 12
        // floats.
        snap.words.assign(base, base + static_cast<size_t>(d.vertex_count) * (s.stride / 4));
    }
    if (d.index_count && d.index_pointer) {
        const uint16_t* idx = static_cast<const uint16_t*>(d.index_pointer);
        snap.indices.assign(idx, idx + d.index_count);
    }
    if (d.edge_flags) snap.edges.assign(d.edge_flags, d.edge_flags + d.vertex_count);
    return snap;
}

}  // namespace

std::vector<float> GlDrawSnapshot::Attribute(uint32_t v, uint32_t a) const {
    const GlStreamDesc& s = desc.stream[0];
    for (uint32_t i = 0; i < s.element_count; ++i) {
        const GlStreamElement& e = s.element[i];
        if (e.attribute != a) continue;
        // Byte position turned into a float index: vertex 2 with stride 24 and offset 12 gives (48
        // + 12) / 4 = 15. There is no range check, so v must be below the draw's vertex_count and
        // stream 0 must have been captured.
        size_t at = (static_cast<size_t>(v) * s.stride + e.offset) / 4;
        if (e.type == 0x1401) {  // packed bytes
            uint32_t packed;
            // Copies the bits rather than converting the float. The lowest byte comes first:
            // 0xFF000080 gives 128, 0, 0, 255.
            std::memcpy(&packed, &words[at], 4);
            return {float(packed & 0xFF), float((packed >> 8) & 0xFF), float((packed >> 16) & 0xFF), float(packed >> 24)};
        }
        return std::vector<float>(words.begin() + at, words.begin() + at + e.components);
    }
    return {};
}

uint64_t GlRecordingBackEnd::Record(GlContext* ctx, uint32_t slot, uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d) {
    // Logged before the outcome is chosen, so calls that are made to fail appear in the record and
    // still take their snapshots.
    calls_.push_back(
        {slot, a, b, c, d, ctx ? ctx->imm.primitive : 0, ctx ? ctx->imm.vertex_count : 0, ctx ? ctx->be.state_word : 0});
    if (slot == kHookDraw && ctx && ctx->vtx) draws.push_back(Snapshot(ctx));
    if (slot == kRecRasterPos && ctx && ctx->vtx) {
        GlDrawSnapshot snap = Snapshot(ctx);
        // For this slot the first argument is the address of four floats, copied now because the
        // record outlasts the call.
        std::memcpy(snap.raster, reinterpret_cast<const float*>(a), sizeof snap.raster);
        raster_positions.push_back(snap);
    }
    auto f = fail_.find(slot);
    // An injected failure wins over a set answer and returns before the drawable-support word is
    // written.
    if (f != fail_.end() && f->second) {
        --f->second;
        return 0;
    }
    auto it = answer_.find(slot);
    // A set answer is used even when it is 0. Without one, the slots up to kHookLoseCurrent and
    // the fence wait report success and the rest give 0.
    uint64_t value = it != answer_.end() ? it->second : (slot <= kHookLoseCurrent || slot == kRecWaitFence ? 1 : 0);
    if (slot == kHookDrawableSupport && a) *reinterpret_cast<uint32_t*>(a) = static_cast<uint32_t>(value);
    return value;
}

std::vector<GlHookCall> GlRecordingBackEnd::CallsOf(uint32_t slot) const {
    std::vector<GlHookCall> v;
    for (const GlHookCall& c : calls_)
        if (c.slot == slot) v.push_back(c);
    return v;
}

uint32_t GlRecordingBackEnd::ModuleCalls(const char* name) const {
    // Uses find because operator[] is not available on a const map; a name not yet counted gives
    // 0.
    auto it = module_calls.find(name);
    return it == module_calls.end() ? 0 : it->second;
}

GlOsServices GlRecordingBackEnd::Services(WglRenderContext* rc) {
    GlOsServices s{};
    s.alloc = &Alloc;
    s.calloc = &Calloc;
    s.realloc = &Realloc;
    s.free = &Free;
    s.log_warning = &LogNone;
    s.log_fatal = &FatalNone;
    s.set_proc_table = &SetTableNone;
    s.wait_drawable_mutex = &WaitNone;
    s.release_drawable_mutex = &MutexNone;
    s.enter_lock = &LockNone;
    s.leave_lock = &LockNone;
    s.get_drawable_window = &WindowNone;
    s.create_display_dc = &DcNone;
    s.delete_dc = &DeleteDcNone;
    s.present_locked = &PresentNone;
    s.get_display_mode = &ModeNone;
    s.get_window_buffer = &BufferNone;
    s.display_mode_changed = &ChangedNone;
    __wglFillKernelServices(&s);  // unbound thunks: every service answers failure
    // Points at the driver's shared record that the constructor filled, so a back end has to exist
    // before the table is used.
    s.adapter = __glAdapterRecord();
    s.rc = rc;
    return s;
}

void GlRecordingBackEnd::FailAllocation(uint32_t nth) { g_fail_nth = nth; }
size_t GlRecordingBackEnd::LiveBlocks() { return g_blocks.size(); }

GlDrawableConfig GlTestContext::DefaultConfig() {
    GlDrawableConfig c{};
    c.width = 640;
    c.height = 480;
    c.double_buffered = 1;
    c.color_bits = 32;
    c.red_bits = c.green_bits = c.blue_bits = c.alpha_bits = 8;
    c.depth_bits = 24;
    c.stencil_bits = 8;
    c.pixel_format = 1;
    return c;
}

GlTestContext::GlTestContext(const GlDrawableConfig& cfg) : config(cfg) {
    // The storage merely lends a distinct address as the rendering context; it holds no real
    // object.
    GlOsServices os = GlRecordingBackEnd::Services(reinterpret_cast<WglRenderContext*>(rc_storage));
    // Passes the member copy, not cfg, because cfg may be a temporary from the default argument
    // that dies once construction ends.
    ctx = __glCreateContext(&os, &config);
    // On failure ctx stays null and the thread's current context is untouched, so a test that
    // injects failures must check ctx.
    if (!ctx) return;
    ctx->methods.set_drawable(ctx, &config, &config);
    __glSetCurrentContext(ctx);
    ctx->methods.make_current(ctx, 0, &saved);
}

GlTestContext::~GlTestContext() {
    if (__glGetCurrentContext() == ctx) __glSetCurrentContext(nullptr);
    if (!ctx) return;
    // Goes through the context's own services, so it has to come before destroy. Free accepts null
    // when nothing was saved.
    ctx->os.free(ctx, saved);
    ctx->methods.destroy(ctx);
}

}  // namespace nivra_test
