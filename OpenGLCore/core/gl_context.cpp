// Construction, the methods and destruction of the GL context, the
// make-current and lose-current protocol, errors, state-change marks and
// the working buffers of immediate mode.
#include "OpenGLCore/core/gl_context.h"

#include <cstring>

#include "OpenGLCore/core/gl_dispatch.h"
#include "OpenGLCore/core/gl_setter.h"
#include "OpenGLCore/core/gl_strings.h"
#include "platform/win32/win32.h"

int32_t __glMakeCurrentCount = 0;

uint64_t __glHwNoOp(GlContext*, uintptr_t, uintptr_t, uintptr_t, uintptr_t) { return 0; }

namespace {

uint64_t HookOne(GlContext*, uintptr_t, uintptr_t, uintptr_t, uintptr_t) { return 1; }

// ---- empty services of the subsystems not built yet ----
int ModuleOk(GlContext*) { return 1; }
void ModuleNone(GlContext*) {}
int ModuleShare(GlContext*, GlContext*) { return 1; }
int SoftAttach(GlContext* ctx) {
    ctx->soft = {&HookOne, &HookOne, &HookOne, nullptr};
    return 1;
}
// Without an immediate-mode module a pending batch is dropped.
void DropBatch(GlContext* ctx) {
    ctx->imm.begin_mode = 0;
    ctx->imm.vertex_count = 0;
}
void BreakNone(GlContext*, int) {}
void FillNone(GlEntry*, int) {}
void ReleaseNone(GlContext*, GlBufferObject*) {}
int FormatTypeOk(GlContext*, GLenum, GLenum) { return 1; }
int NoTexTransfer(GlContext*, const GlTexImageTransfer*) { return 0; }
int NoCopyTransfer(GlContext*, const GlTexImageTransfer*, int32_t, int32_t) { return 0; }
void ApplyDeferredNone(GlContext* ctx) {
    if (ctx->imm.deferred & 0x1) __glApplyRequestedEnables(ctx);
}
void DropDeferredColor(GlContext* ctx) { ctx->imm.deferred &= static_cast<uint16_t>(~0x8u); }
void* NoTexture(GlContext*, uint32_t, uint32_t) { return nullptr; }
int NotSameSurface(GlContext*, void*, void*) { return 0; }
void ReselectNone(GlContext* ctx, uint32_t what) {
    if (what & 0x1) ctx->imm.in_use_stale = 1;
}
int NoVariant(GlContext*, uint32_t) { return -1; }
int QueryNone(GlContext*, GLenum, GlQueryValues*) { return 0; }
int PointerNone(GlContext*, GLenum, void**) { return 0; }
size_t TextureUnitsNone(GlContext*, void*) { return 0; }
void RestoreTextureUnitsNone(GlContext*, const void*, int) {}
void CopyStipple(GlContext*, const uint8_t* mask, uint8_t* out) { std::memcpy(out, mask, 128); }
// Without the vertex state the queries read its defaults.
void CurrentNone(GlContext*, uint32_t attribute, float out[4]) {
    out[0] = out[1] = out[2] = 0.0f;
    out[3] = 1.0f;
    (void)attribute;
}
void RasterNone(GlContext*, GlRasterValues* out) {
    *out = GlRasterValues{};
    out->window[3] = out->color[0] = out->color[1] = out->color[2] = out->color[3] = out->texture[3] = 1.0f;
    out->valid = 1;
    out->edge_flag = 1;
}
void* RegionNone(GlContext*, uint32_t, size_t* bytes) {
    *bytes = 0;
    return nullptr;
}
void RestoreArraysNone(GlContext*, const void*) {}
void RegionRestoredNone(GlContext*, uint32_t) {}
int NoTexImage(GlContext*, void*, int) { return 0; }
const char* NoProgramError(GlContext*) { return ""; }
uint32_t FetchNothing(GlContext*, uint32_t, float*, float**, uint8_t**, uint32_t**) { return 0; }
void NoCompileEntries(GlEntry*) {}
const GlModuleServices kEmptyModules = {
    .init_list_state = &ModuleOk,
    .free_list_state = &ModuleNone,
    .share_list_state = &ModuleShare,
    .flush_pending_list_run = &ModuleNone,
    .release_list_resources = &ModuleNone,
    .fill_compile_entries = &NoCompileEntries,
    .init_program_state = &ModuleOk,
    .free_program_state = &ModuleNone,
    .share_program_state = &ModuleShare,
    .init_pixel_state = &ModuleOk,
    .free_pixel_state = &ModuleNone,
    .attach_soft_rasterizer = &SoftAttach,
    .create_clip_stage = &ModuleOk,
    .destroy_clip_stage = &ModuleNone,
    .flush_vertex_buffer = &DropBatch,
    .break_immediate_batch = &BreakNone,
    .init_vertex_state = &ModuleOk,
    .free_vertex_state = &ModuleNone,
    .fill_entries = &FillNone,
    .init_object_state = &ModuleOk,
    .free_object_state = &ModuleNone,
    .share_object_state = &ModuleShare,
    .release_buffer = &ReleaseNone,
    .check_pixel_format_type = &FormatTypeOk,
    .tex_image_transfer = &NoTexTransfer,
    .copy_tex_transfer = &NoCopyTransfer,
    .apply_deferred_attributes = &ApplyDeferredNone,
    .take_deferred_color = &DropDeferredColor,
    .geometry_cache_frame_step = &ModuleNone,
    .end_geometry_caching = &ModuleNone,
    .bind_tex_image = &NoTexImage,
    .release_tex_image = &NoTexImage,
    .complete_texture = &NoTexture,
    .same_texture_surface = &NotSameSurface,
    .reselect_draw_paths = &ReselectNone,
    .get_current_attribute = &CurrentNone,
    .get_raster_position = &RasterNone,
    .attrib_region = &RegionNone,
    .restore_client_arrays = &RestoreArraysNone,
    .attrib_region_restored = &RegionRestoredNone,
    .unpack_stipple = &CopyStipple,
    .pack_stipple = &CopyStipple,
    .variant_array_index = &NoVariant,
    .query_module_state = &QueryNone,
    .query_module_pointer = &PointerNone,
    .save_texture_units = &TextureUnitsNone,
    .restore_texture_units = &RestoreTextureUnitsNone,
    .program_error_string = &NoProgramError,
    .update_programs_in_force = &ModuleNone,
    .fetch_array_element = &FetchNothing,
};
const GlModuleServices* g_modules = &kEmptyModules;

// ---- the default back end: opens nothing, fills nothing ----
int DefaultOpen(const GlOsServices*, uint32_t) { return 1; }
void DefaultClose(uint32_t) {}
void ModeOpNone(void*) {}
int DefaultFill(GlContext* ctx) {
    ctx->impl.vendor = "Nivra Graphics, Incorporated";
    ctx->impl.renderer = "Nivra Graphics Parvex";
    ctx->impl.version = "1.4 15.51.09.01";
    return 1;
}
int DefaultAttach(GlContext*) {
    __glEnableBackEndExtensions();
    return 1;
}
int32_t DefaultClaim(uint32_t) { return 0; }
void DefaultRelease(int32_t) {}
uint32_t DefaultMemory() { return 0; }
void DefaultInitOps(GlAdapterRecord* r) {
    for (auto& op : r->display_mode_ops) op = &ModeOpNone;
    r->thread_attach = nullptr;
    r->thread_detach = nullptr;
    r->fill_implementation = &DefaultFill;
    r->attach_context = &DefaultAttach;
    r->claim_thread_slot = &DefaultClaim;
    r->release_thread_slot = &DefaultRelease;
    r->memory_value = &DefaultMemory;
}
const GlBackEndProcs kDefaultBackEnd = {&DefaultOpen, &DefaultClose, &DefaultInitOps};
const GlBackEndProcs* g_backend = &kDefaultBackEnd;
GlAdapterRecord g_adapter_records[2];

// ---- implementation record ----
void SetImplementationDefaults(GlImplementationRecord* r) {
    static const uint32_t kLimits[23] = {32, 6, 32, 2048, 2048, 8, 2048, 13, 12, 16, 3, 64,
                                         30, 16, 16, 128, 32, 16, 16, 16, 16, 32, 0xFFFF};
    std::memcpy(r->limits, kLimits, sizeof kLimits);
    r->reserved0 = 0;
    for (auto& m : r->masks) m = 0xFFFF;
    r->count256 = 256;
    r->point_size_granularity = 0.5f;
    r->point_size_max = 100.0f;
    r->line_granularity = 0.125f;
    r->smooth_line_min = 0.1f;
    r->line_width_max = 100.0f;
    r->line_width_granularity = 0.125f;
    r->flags[0] = r->flags[1] = 0;
    r->max_lights = r->limits[kImplLimitMaxLights];
    r->max_clip_planes = r->limits[kImplLimitClipPlanes];
    r->max_texture_units = 8;
}

void SetHookDefaults(GlContext* ctx) {
    static const uint32_t kZeroAnswer[] = {65, 107, 118, 132, 148, 149, 150, 151, 152, 153, 159, 160, 164, 165, 166, 170};
    for (uint32_t k = 0; k < kGlDeviceHookCount; ++k) ctx->hooks.slot[k] = &__glHwNoOp;
    ctx->hooks.slot[kHookMakeCurrent] = &HookOne;
    ctx->hooks.slot[kHookLoseCurrent] = &HookOne;
    for (uint32_t k : kZeroAnswer) ctx->hooks.slot[k] = &__glHwNoOp;
    ctx->hooks.slot[kHookDrawSelector] = nullptr;  // a word, 0: the alternate draw hooks are never chosen
    ctx->be.active_hooks = &ctx->hooks;
    ctx->be.raster_begin = ctx->be.raster_pos = ctx->be.raster_end = &__glHwNoOp;
    ctx->be.wait_last_fence = &HookOne;  // nothing submitted: nothing to wait for
}

// ---- the methods ----
int Destroy(GlContext* ctx);
int LoseCurrent(GlContext* ctx, void** saved);
int MakeCurrent(GlContext* ctx, int32_t slot, void** saved);

int ShareLists(GlContext* ctx, GlContext* source) {
    // Each module takes the source's namespaces by reference count.
    __glModules().share_list_state(ctx, source);
    __glModules().share_object_state(ctx, source);
    __glModules().share_program_state(ctx, source);
    return 1;
}
int CopyContext(GlContext* dst, GlContext* src, uint32_t mask) { return __glCopyContext(dst, src, mask); }
int SetDrawable(GlContext* ctx, const GlDrawableConfig* draw, const GlDrawableConfig* read) {
    ctx->draw_config = draw;
    ctx->read_config = read;
    return 1;
}
int NotifyDrawable(GlContext* ctx, uint32_t flags) {
    if (flags & kNotifyDrawableChanged) ctx->flags |= kCtxFlagDrawableChange;
    if (flags & kNotifySwap) __glModules().geometry_cache_frame_step(ctx);
    return 1;
}
int UpdateDrawableConfig(GlContext* ctx) {
    if (ctx->draw_config) ctx->config = *ctx->draw_config;
    __glMarkAllStateDirty(ctx);
    return 1;
}
int SwapInterval(GlContext* ctx, int set, int interval) {
    return static_cast<int>(ctx->hooks.slot[kHookSwapInterval](ctx, set == 1 ? 1 : 0, static_cast<uintptr_t>(interval), 0, 0) & 0xFF);
}
int BindTexImage(GlContext* ctx, void* pbuffer, int buffer) { return __glModules().bind_tex_image(ctx, pbuffer, buffer); }
int ReleaseTexImage(GlContext* ctx, void* pbuffer, int buffer) {
    return __glModules().release_tex_image(ctx, pbuffer, buffer);
}
int ReleaseDrawable(GlContext*, void*) { return 1; }
int QueryDrawableSupport(GlContext* ctx, uint32_t* answer) {
    *answer = 0;
    ctx->hooks.slot[kHookDrawableSupport](ctx, reinterpret_cast<uintptr_t>(answer), 0, 0, 0);
    return 1;
}

const GlContextMethods kMethods = {&Destroy,      &LoseCurrent,          &MakeCurrent,     &ShareLists,
                                   &CopyContext,  &SetDrawable,          &NotifyDrawable,  &UpdateDrawableConfig,
                                   &SwapInterval, &BindTexImage,         &ReleaseTexImage, &ReleaseDrawable,
                                   &QueryDrawableSupport};

void FreeStateModules(GlContext* ctx) {
    __glFreeTransformState(ctx);
    __glModules().free_list_state(ctx);
    __glModules().free_program_state(ctx);
    __glModules().free_object_state(ctx);
    __glModules().free_pixel_state(ctx);
    __glModules().free_vertex_state(ctx);
    __glModules().destroy_clip_stage(ctx);
    __glFreeImmediateBuffers(ctx);
    __glFreeDrawScratch(ctx);
    __glFreeSelectState(ctx);
    __glFreeAttribStacks(ctx);
}

int InitStateModules(GlContext* ctx) {
    ctx->flags = kCtxFlagFirstMakeCurrent;
    ctx->state.render_mode = GL_RENDER;
    ctx->state.current_color[0] = ctx->state.current_color[1] = ctx->state.current_color[2] = 1.0f;
    ctx->state.current_color[3] = 1.0f;
    ctx->state.current_normal[2] = 1.0f;
    ctx->state.draw_buffer = ctx->state.read_buffer = ctx->config.double_buffered ? GL_BACK : GL_FRONT;
    if (!__glInitTransformState(ctx)) return 0;
    __glInitRasterState(ctx);
    __glInitEnableState(ctx);
    __glInitLightingState(ctx);
    __glInitFogState(ctx);
    const GlModuleServices& m = __glModules();
    if (!m.init_pixel_state(ctx) || !m.init_list_state(ctx) || !m.init_program_state(ctx)) return 0;
    if (!m.init_object_state(ctx)) return 0;
    if (!__glAllocImmediateBuffers(ctx) || !__glAllocDrawScratch(ctx)) return 0;
    if (!m.init_vertex_state(ctx)) return 0;
    if (!m.create_clip_stage(ctx)) return 0;
    if (!__glInitSelectState(ctx)) return 0;
    __glAllocStatePointerStacks(ctx);
    __glInitFeedbackState(ctx);
    ctx->state.swap_interval = -1;
    ctx->state.summary |= 0x7C;
    ctx->state.acc_summary |= 0x7C;
    __glMarkAllStateDirty(ctx);
    return 1;
}

}  // namespace

void __glTurnCachingOff(GlContext* ctx) {
    if (!ctx->imm.caching[0] && !ctx->imm.caching[1]) return;
    __glModules().end_geometry_caching(ctx);
    ctx->imm.caching[0] = ctx->imm.caching[1] = 0;
    __glInitBeginEndEntries(ctx->capture.slots);
    ctx->outside.slots[kSlot_glBegin] = __glExecuteDispatchTable().slots[kSlot_glBegin];
    ctx->os.free(ctx, ctx->imm.segment_table);
    ctx->os.free(ctx, ctx->imm.hash_table);
    ctx->os.free(ctx, ctx->imm.record_stream);
    ctx->imm.segment_table = ctx->imm.hash_table = ctx->imm.record_stream = nullptr;
}

namespace {

int MakeCurrent(GlContext* ctx, int32_t slot, void** saved) {
    if (ctx->draw_config) ctx->config = *ctx->draw_config;
    uint32_t support = 0;
    ctx->hooks.slot[kHookDrawableSupport](ctx, reinterpret_cast<uintptr_t>(&support), 0, 0, 0);
    if (support & kGlDrawableCanRender)
        ctx->state.draw_buffer = ctx->state.read_buffer = ctx->config.double_buffered ? GL_BACK : GL_FRONT;
    ctx->thread_slot = slot;
    bool first = (ctx->flags & kCtxFlagFirstMakeCurrent) != 0;
    if (first) {
        ctx->state.viewport[0] = ctx->state.viewport[1] = 0;
        ctx->state.viewport[2] = ctx->config.width;
        ctx->state.viewport[3] = ctx->config.height;
        for (int i = 0; i < 4; ++i) ctx->state.scissor[i] = ctx->state.viewport[i];
        ctx->flags &= ~kCtxFlagFirstMakeCurrent;
    }
    __glComputeWindowClipRect(ctx);
    if ((ctx->hooks.slot[kHookMakeCurrent](ctx, 0, 0, 0, 0) & 0xFFFFFFFFu) == 0) return 0;
    if ((ctx->soft.make_current(ctx, 0, 0, 0, 0) & 0xFFFFFFFFu) == 0) return 0;
    // The state this context had on this thread when it was last released
    // (the block belongs to the context, so another context never gets it).
    if (!first && saved && *saved) std::memcpy(&ctx->state, *saved, kGlSavedStateBytes);
    ctx->imm.in_use_stale = 1;
    __glMarkAllStateDirty(ctx);
    __glValidateState(ctx);
    if (__glMakeCurrentCount > 1) __glTurnCachingOff(ctx);
    ctx->flags &= ~kCtxFlagDrawableChange;
    return 1;
}

int LoseCurrent(GlContext* ctx, void** saved) {
    __glFlushPendingWork(ctx);
    if (ctx->imm.deferred) __glModules().apply_deferred_attributes(ctx);
    __glValidateState(ctx);
    if (saved) {
        if (!*saved) {
            *saved = ctx->os.alloc(ctx, kGlSavedStateBytes);
            if (!*saved) {
                __glSetError(GL_OUT_OF_MEMORY);
                return 0;
            }
        }
        std::memcpy(*saved, &ctx->state, kGlSavedStateBytes);
    }
    __glModules().release_list_resources(ctx);
    uint64_t hw = ctx->hooks.slot[kHookLoseCurrent](ctx, saved ? 1 : 0, 0, 0, 0);
    if ((hw & 0xFFFFFFFFu) == 0) return 0;
    if ((ctx->soft.lose_current(ctx, static_cast<uintptr_t>(hw >> 32), saved ? 1 : 0, 0, 0) & 0xFFFFFFFFu) == 0)
        return 0;
    ctx->draw_config = ctx->read_config = nullptr;
    ctx->thread_slot = -1;
    ctx->flags &= ~kCtxFlagBit7;
    return 1;
}

int Destroy(GlContext* ctx) {
    if (ctx->os.rc) {
        ctx->os.free(ctx, ctx->extension_string);
        ctx->extension_string = nullptr;
        FreeStateModules(ctx);
        ctx->hooks.slot[kHookDetach](ctx, 0, 0, 0, 0);  // the empty hook answers 0: no result to test
        if ((ctx->soft.detach(ctx, 0, 0, 0, 0) & 0xFFFFFFFFu) == 0) return 0;
    }
    ctx->os.free(ctx, ctx);
    return 1;
}

}  // namespace

void __glSetModuleServices(const GlModuleServices* services) { g_modules = services ? services : &kEmptyModules; }
const GlModuleServices& __glModules() { return *g_modules; }
const GlModuleServices& __glEmptyModules() { return kEmptyModules; }

GlContext* __glSetterContext() {
    GlContext* ctx = __glGetCurrentContext();
    if (ctx->imm.begin_mode == 1) {
        __glSetError(GL_INVALID_OPERATION);
        return nullptr;
    }
    ctx->imm.in_use_stale = 1;  // any state change may change what the pipeline reads
    return ctx;
}

void __glFlushPendingListRun(GlContext* ctx) {
    if (ctx->imm.begin_mode == 2) {
        __glModules().flush_pending_list_run(ctx);
        if (ctx->imm.begin_mode == 2) ctx->imm.begin_mode = 0;
    }
}

void __glFlushPendingWork(GlContext* ctx) {
    __glFlushPendingListRun(ctx);
    if (ctx->imm.begin_mode == 3) __glModules().flush_vertex_buffer(ctx);
}
void __glSetBackEnd(const GlBackEndProcs* procs) { g_backend = procs ? procs : &kDefaultBackEnd; }
const GlBackEndProcs& __glBackEnd() { return *g_backend; }
const GlBackEndProcs& __glDefaultBackEnd() { return kDefaultBackEnd; }
GlAdapterRecord* __glAdapterRecord() { return &g_adapter_records[0]; }

GlContext* __glGetCurrentContext() { return static_cast<GlContext*>(Win32TebGlContext); }
void __glSetCurrentContext(GlContext* ctx) { Win32TebGlContext = ctx; }

GlContext* __glSetError(GLenum code) {
    GlContext* ctx = __glGetCurrentContext();
    if (ctx && ctx->state.error == GL_NO_ERROR) ctx->state.error = code;
    return ctx;
}

GlContext* __glCreateContext(const GlOsServices* os, const GlDrawableConfig* config) {
    auto* ctx = static_cast<GlContext*>(os->calloc(nullptr, 1, sizeof(GlContext)));
    if (!ctx) return nullptr;
    ctx->os = *os;
    if (config) ctx->config = *config;
    ctx->thread_slot = -1;
    ctx->methods = kMethods;
    if (!ctx->os.rc) return ctx;  // the null context: no state, no copies until the null table

    GlAdapterRecord* adapter = ctx->os.adapter;
    if (adapter && adapter->memory_value && adapter->memory_value() > 0x7FFFFFF)
        ctx->imm.caching[0] = ctx->imm.caching[1] = 1;
    SetImplementationDefaults(&ctx->impl);
    if (adapter && adapter->fill_implementation) adapter->fill_implementation(ctx);
    if (!InitStateModules(ctx) || !__glModules().attach_soft_rasterizer(ctx)) {
        FreeStateModules(ctx);
        ctx->os.free(ctx, ctx);
        return nullptr;
    }
    SetHookDefaults(ctx);
    if (adapter && adapter->attach_context && !adapter->attach_context(ctx)) {
        ctx->soft.detach(ctx, 0, 0, 0, 0);
        FreeStateModules(ctx);
        ctx->os.free(ctx, ctx);
        return nullptr;
    }
    if (!__glBuildExtensionString(ctx)) {  // glGetString cannot go without it: no context
        ctx->hooks.slot[kHookDetach](ctx, 0, 0, 0, 0);
        ctx->soft.detach(ctx, 0, 0, 0, 0);
        FreeStateModules(ctx);
        ctx->os.free(ctx, ctx);
        return nullptr;
    }
    __glInitDispatchCopies(ctx);
    if (!ctx->imm.caching[0]) {
        __glModules().end_geometry_caching(ctx);
        ctx->imm.caching[1] = 0;
        ctx->os.free(ctx, ctx->imm.segment_table);
        ctx->os.free(ctx, ctx->imm.hash_table);
        ctx->os.free(ctx, ctx->imm.record_stream);
        ctx->imm.segment_table = ctx->imm.hash_table = ctx->imm.record_stream = nullptr;
    }
    return ctx;
}

void __glMarkAllStateDirty(GlContext* ctx) {
    GlStateGroups& s = ctx->state;
    GlChangeMarks& m = ctx->marks;
    s.summary = s.acc_summary = 0xFFFFFFFFu;
    for (int i = 0; i < 9; ++i) s.group[i] = s.acc_group[i] = 0xFFFFFFFFu;
    auto low_bits = [](uint32_t n) { return n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1; };
    const uint32_t planes = low_bits(ctx->impl.max_clip_planes);
    s.group[5] = s.acc_group[5] = planes | (planes << 16);
    s.group[6] = s.acc_group[6] = low_bits(ctx->impl.max_texture_units);
    for (uint32_t u = 0; u < 8; ++u)
        for (int k = 0; k < 2; ++k) m.unit[u][k] = m.acc_unit[u][k] = m.be_unit[u][k] = 0xFFFFFFFFu;
    s.group[4] = s.acc_group[4] = low_bits(ctx->impl.max_lights);
    for (uint32_t i = 0; i < 32; ++i) m.light[i] = m.acc_light[i] = 0xFFFFFFFFu;
}

void __glAccumulateSoftDirty(GlContext* ctx) {
    GlStateGroups& s = ctx->state;
    GlSoftDirty& d = ctx->soft_dirty;
    for (int i = 0; i < 9; ++i) d.group[i] |= s.group[i];
    for (uint32_t u = 0; u < 8; ++u) d.unit[u] |= ctx->marks.unit[u][0] | uint64_t(ctx->marks.unit[u][1]) << 32;
    for (uint32_t w : d.group) d.summary |= w;
}

void __glValidateState(GlContext* ctx) {
    GlStateGroups& s = ctx->state;
    GlStateGroups* app = &ctx->state;
    GlStateGroups* valid = &ctx->validated;
    using Derive = void (*)(GlContext*, GlStateGroups*, GlStateGroups*);
    // Group word index and its derivation, in the order of validation.
    static const struct {
        int group;
        Derive derive;
    } kSteps[] = {{0, &__glDeriveRasterState},    {1, &__glDerivePrimitiveState}, {2, &__glDeriveTransformState},
                  {3, &__glDeriveLightingState},  {4, &__glDeriveLightState},     {5, &__glDeriveClipPlaneState},
                  {8, &__glDeriveProgramState},   {6, &__glDeriveTextureUnitState}};
    for (const auto& step : kSteps)
        if (s.group[step.group]) step.derive(ctx, app, valid);
    __glAccumulateSoftDirty(ctx);
    if (s.summary == 0) return;
    s.acc_summary |= s.summary;
    s.acc_group[7] |= s.group[7];  // the word no derivation narrows
    ctx->hooks.slot[kHookValidateState](ctx, 0, 0, 0, 0);
    // Only material and colour-material changes keep the cached draw.
    if (!(s.summary == 0x10 && (s.group[3] & ~0x3FFC0u) == 0)) ctx->be.cached_draw = nullptr;
    s.summary = 0;
    for (auto& g : s.group) g = 0;
    std::memset(ctx->marks.light, 0, sizeof ctx->marks.light);
    std::memset(ctx->marks.unit, 0, sizeof ctx->marks.unit);
    ctx->marks.be_pending = 0;
}

// ---- immediate-mode and draw buffers ----

namespace {
constexpr size_t kVertexBufferBytes = 1048320, kIndexBufferBytes = 49140, kThirdBufferBytes = 8190;
constexpr size_t kRecordStreamBytes = 1310400, kSegmentTableBytes = 752016, kHashTableBytes = 131072;
constexpr size_t kScratchBytes[2] = {65520, 262080};
}  // namespace

int __glAllocImmediateBuffers(GlContext* ctx) {
    GlCapture& c = ctx->imm;
    c.vertex_buffer = static_cast<uint8_t*>(ctx->os.alloc(ctx, kVertexBufferBytes));
    c.index_buffer = static_cast<uint8_t*>(ctx->os.alloc(ctx, kIndexBufferBytes));
    c.third_buffer = static_cast<uint8_t*>(ctx->os.alloc(ctx, kThirdBufferBytes));
    if (!c.vertex_buffer || !c.index_buffer || !c.third_buffer) {
        __glSetError(GL_OUT_OF_MEMORY);
        return 0;
    }
    if (c.caching[0]) {
        c.record_stream = static_cast<uint8_t*>(ctx->os.alloc(ctx, kRecordStreamBytes));
        c.segment_table = static_cast<uint8_t*>(ctx->os.alloc(ctx, kSegmentTableBytes));
        c.hash_table = static_cast<uint8_t*>(ctx->os.alloc(ctx, kHashTableBytes));
        if (!c.record_stream || !c.segment_table || !c.hash_table) {
            __glSetError(GL_OUT_OF_MEMORY);
            return 0;
        }
    }
    c.vertex_count = 0;
    return 1;
}

void __glFreeImmediateBuffers(GlContext* ctx) {
    GlCapture& c = ctx->imm;
    for (uint8_t** p : {&c.vertex_buffer, &c.index_buffer, &c.third_buffer, &c.record_stream, &c.segment_table,
                        &c.hash_table}) {
        ctx->os.free(ctx, *p);
        *p = nullptr;
    }
}

int __glAllocDrawScratch(GlContext* ctx) {
    for (int i = 0; i < 2; ++i) {
        ctx->imm.scratch[i] = static_cast<uint8_t*>(ctx->os.alloc(ctx, kScratchBytes[i]));
        if (!ctx->imm.scratch[i]) {
            __glSetError(GL_OUT_OF_MEMORY);
            return 0;
        }
        ctx->imm.scratch_size[i] = kScratchBytes[i];
    }
    return 1;
}

void __glFreeDrawScratch(GlContext* ctx) {
    for (int i = 0; i < 3; ++i) {
        ctx->os.free(ctx, ctx->imm.scratch[i]);
        ctx->imm.scratch[i] = nullptr;
        ctx->imm.scratch_size[i] = 0;
    }
}
