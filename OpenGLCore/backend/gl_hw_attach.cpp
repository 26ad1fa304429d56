// Context attach and detach of the GL hardware back end: the back-end
// state, the device hooks, the per-chip choices and the software device
// that pixel operations and the raster position switch to.
#include <cstring>

#include "OpenGLCore/backend/gl_hw_backend.h"
#include "OpenGLCore/backend/gl_hw_buffers.h"
#include "OpenGLCore/backend/gl_hw_clear.h"
#include "OpenGLCore/backend/gl_hw_emit.h"
#include "OpenGLCore/backend/gl_hw_fbo.h"
#include "OpenGLCore/backend/gl_hw_residency.h"
#include "OpenGLCore/backend/gl_hw_soft_buffers.h"
#include "OpenGLCore/backend/gl_hw_teximage.h"
#include "OpenGLCore/backend/gl_ff_shaders.h"
#include "OpenGLCore/backend/gl_hw_surface.h"
#include "OpenGLCore/backend/gl_hw_sync.h"
#include "OpenGLCore/backend/gl_hw_validate.h"
#include "OpenGLCore/backend/gl_prog_arb.h"
#include "OpenGLCore/core/gl_strings.h"
#include "layer/cmdbuf/cmdbuf_manager.h"
#include "layer/context/context_create.h"
#include "layer/core/layer_context.h"
#include "layer/hal/adapter_record.h"

namespace {

// Puts the hardware back end into a GL context's hook table and takes it out again. The
// per-context state sits in one of the hook slots, and the hooks here fetch it from there without
// a check, so they may run only between attach and detach. Pixel operations and the raster
// position do not rewrite that table: they point the active-table pointers at a copy of the
// software device's set, and their end calls point them back. Attach writes the hooks before it
// creates the device and restores them if that fails; detach releases the device after the objects
// built on it and frees the state last.
GlHwBackEndState* StateOf(GlContext* ctx) { return reinterpret_cast<GlHwBackEndState*>(ctx->hooks.slot[kHookBackEndState]); }

// The state and the context each hold a pointer to the table in force, so both are set together
// and name the same one.
void ActivateHardware(GlContext* ctx, GlHwBackEndState* s) {
    s->active = &ctx->hooks;
    ctx->be.active_hooks = &ctx->hooks;
}
// The software table lives inside the state, so these pointers must not outlast it. ctx->hooks
// itself stays as it was, which is why StateOf still finds the state while the software set is
// active.
void ActivateSoftware(GlContext* ctx, GlHwBackEndState* s) {
    s->active = &s->soft_device;
    ctx->be.active_hooks = &s->soft_device;
}

uint64_t MakeCurrent(GlContext* ctx, uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
    GlHwBackEndState* s = StateOf(ctx);
    s->drawable = ctx->draw_config;
    __glHwTargetsMakeCurrent(ctx, s);
    return 1;
}

uint64_t LoseCurrent(GlContext* ctx, uintptr_t flag, uintptr_t, uintptr_t, uintptr_t) {
    GlHwBackEndState* s = StateOf(ctx);
    // Only the low byte of the argument counts: 0x100 is treated as zero.
    if (flag & 0xFF) {
        __glHwFlushCommandBuffer(s->device);
    } else if (s->engine != -1 && s->device) {
        // Hands the engine's reserved space back.
        CmdBufSetMarker(s->device, 3, reinterpret_cast<void*>(CmdBufGetMarker(s->device, 1)));
    }
    s->drawable = nullptr;
    return 1;
}

// Kinds outside 1 to 4 leave the active table alone and still answer 1.
uint64_t PixelsBegin(GlContext* ctx, uintptr_t kind, uintptr_t, uintptr_t, uintptr_t) {
    if (kind >= 1 && kind <= 4) ActivateSoftware(ctx, StateOf(ctx));
    return 1;
}
// Switches back whether or not PixelsBegin switched. There is no nesting count, so the first end
// call, of pixels or raster, returns the context to the hardware table.
uint64_t PixelsEnd(GlContext* ctx, uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
    ActivateHardware(ctx, StateOf(ctx));
    return 1;
}
uint64_t RasterBegin(GlContext* ctx, uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
    ActivateSoftware(ctx, StateOf(ctx));
    return 1;
}
uint64_t RasterEnd(GlContext* ctx, uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
    ActivateHardware(ctx, StateOf(ctx));
    return 1;
}

// glFlush and glFinish: the context's command buffer goes to the kernel.
uint64_t Flush(GlContext* ctx, uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
    return static_cast<uint64_t>(__glHwFlushCommandBuffer(StateOf(ctx)->device));
}

// The caller's answer must have room for 32 bits; a zero address skips the write and still returns
// 1.
uint64_t Capability(GlContext* ctx, uintptr_t answer, uintptr_t, uintptr_t, uintptr_t) {
    if (answer) *reinterpret_cast<uint32_t*>(answer) = StateOf(ctx)->capability;
    return 1;
}

void WriteHooks(GlContext* ctx, GlHwBackEndState* s) {
    GlHook* h = ctx->hooks.slot;
    h[kHookMakeCurrent] = &MakeCurrent;
    h[kHookLoseCurrent] = &LoseCurrent;
    h[kHookDetach] = &__glHwDetachContext;
    for (uint32_t k = 5; k <= 8; ++k) h[k] = &__glHwNoOp;  // no hardware pixel operations: false
    // This slot carries a data pointer in a function pointer's type and must never be called.
    h[kHookBackEndState] = reinterpret_cast<GlHook>(s);
    h[kHookValidateDraw] = &__glHwValidateBeforeDraw;
    h[kHookValidateState] = &__glHwValidateState;
    h[kHookDrawNotify] = &__glHwRunDrawFunction;
    h[kHookDraw] = &__glHwAfterDraw;
    h[kHookPixelsBegin] = &PixelsBegin;
    h[kHookPixelsEnd] = &PixelsEnd;
    h[kHookRasterBegin] = &RasterBegin;
    h[kHookRasterEnd] = &RasterEnd;
    h[kHookFlush] = &Flush;
    h[kHookFinish] = &Flush;
    h[kHookClear] = &__glHwClear;
    h[kHookSwapInterval] = &__glHwNoOpTrue;
    h[kHookDrawableSupport] = &Capability;
    // The installers run after the assignments above, so in a slot that both write, the
    // installer's entry stays.
    __glHwInstallTargetHooks(ctx);
    __glHwInstallBufferHooks(ctx);
    __glHwInstallResidencyHooks(ctx);
    __glHwInstallTexImageHooks(ctx);
    __glHwInstallFramebufferHooks(ctx);
    __glHwInstallSoftBufferHooks(ctx);
    ctx->be.raster_begin = &RasterBegin;
    ctx->be.raster_end = &RasterEnd;
    ctx->be.raster_pos = &__glHwTransformRasterPos;
    ctx->be.wait_last_fence = &__glHwWaitLastFence;
    // Each slot gets a callable entry first, so switching over is possible even when the context
    // has no software device. The copy that follows is a snapshot: later changes to the software
    // device's own set do not reach it.
    for (GlHook& k : s->soft_device.slot) k = &__glHwNoOp;
    if (ctx->soft.device) s->soft_device = *ctx->soft.device;  // the software device's set, attached before
    ActivateHardware(ctx, s);
}

// The two capability words the hardware-kind pair depends on.
void CapabilityWords(LayerContext* device, uint32_t words[2]) {
    uint8_t block[sizeof(HwInfo{}.capability)] = {};
    HwInfoRequest q{kHwInfoCapability, 0, block, sizeof block};
    // Cleared before the query, so a failed one reads as no capability at all.
    words[0] = words[1] = 0;
    if (CtxGetHwInfo(device, &q) == kLayerOk) std::memcpy(words, block, 2 * sizeof(uint32_t));
}

// With both capability words nonzero, chips 4 and 6 end with the rows {0,0} and {1,2}; otherwise
// with {0,1} and {1,1}. Chip 5 gets {1,2} or {1,1} in row 0 and keeps {1,2} in row 1. Other codes
// keep {1,2} in both rows.
void SetKindPair(GlHwBackEndState* s) {
    s->kind_pair[0][0] = s->kind_pair[1][0] = 1;
    s->kind_pair[0][1] = s->kind_pair[1][1] = 2;
    uint32_t caps[2];
    CapabilityWords(s->device, caps);
    const bool both = caps[0] && caps[1];
    switch (__glHwGetChipCode(0)) {
        case 4:
        case 6:
            s->kind_pair[0][0] = s->kind_pair[0][1] = 0;
            if (!both) s->kind_pair[0][1] = s->kind_pair[1][1] = 1;
            break;
        case 5:
            s->kind_pair[0][0] = 1;
            s->kind_pair[0][1] = both ? 2 : 1;
            break;
        default:
            break;
    }
}

}  // namespace

// Bits are only added, never cleared. Application id 277 with bit 0x400 in the first capability
// word adds 2 and 1, so chip_flags gains 3; id 225 touches generator_flags instead.
void __glHwSetChipFlags(GlHwBackEndState* s) {
    const ULONG code = s->device->application_id;
    if (code == 95 || code == 96 || code == 97) s->chip_flags |= kGlHwChipFlagDevice;
    if (code == 277 || code == 351) s->chip_flags |= kGlHwChipFlagApplication;
    if (code == 225 || code == 226) s->generator_flags |= 0x10;
    uint32_t caps[2];
    CapabilityWords(s->device, caps);
    if (caps[0] & 0x400) s->chip_flags |= kGlHwChipFlagCapability;
}

// The detach hook serves as the mark of attachment, so this also works before attach and after
// detach, where StateOf would return something that is not a state.
GlHwBackEndState* __glHwState(GlContext* ctx) {
    if (!ctx || ctx->hooks.slot[kHookDetach] != &__glHwDetachContext) return nullptr;
    return StateOf(ctx);
}

int __glHwAttachContext(GlContext* ctx) {
    auto* s = static_cast<GlHwBackEndState*>(ctx->os.calloc(ctx, 1, sizeof(GlHwBackEndState)));
    if (!s) return 0;  // the hooks keep their defaults
    static_assert(sizeof(GlHwBackEndState) <= kGlHwStateBytes);
    // WriteHooks overwrites both structures, so both are copied first for the failure path.
    const GlDeviceHooks saved = ctx->hooks;
    const GlBackEndState saved_be = ctx->be;
    // The zeroed allocation would otherwise read as engine 0, and LoseCurrent would take that for
    // a real engine.
    s->engine = -1;
    WriteHooks(ctx, s);

    const uint32_t code = __glHwGetChipCode(0);
    // Chip 5 is tested first because it is a hardware chip too and would otherwise take the second
    // branch. Code 0 takes neither and keeps the zeroed fields.
    if (code == 5) {
        ctx->imm.caching[0] = 1;
        s->lighting_stage = 1;
    } else if (GlHwIsHardwareChip(code)) {
        ctx->imm.caching[0] = 0;
        s->context_flag = 1;
        s->lighting_stage = 1;
    }

    if (!__glHwCreateContextDevice(ctx, s, &ctx->os)) {
        // The hook slot and the active-table pointers lead into the state, so they are restored
        // before it is freed.
        ctx->hooks = saved;
        ctx->be = saved_be;
        ctx->os.free(ctx, s);
        return 0;
    }
    // Needs the device made just above, since it queries the capability words through it.
    SetKindPair(s);
    __glHwEmitInitialState(ctx, __glHwContext3D(s), s, 0);
    __glHwAttachResidencyList(ctx, s);
    __glHwInitProgramState(ctx, s);  // without it programs do not compile; the context still draws
    s->config = ctx->draw_config;
    ctx->hooks.slot[kHookValidateState](ctx, 0, 0, 0, 0);
    // Marked after the validation run, so that run cannot use up the marks and the first draw
    // starts with everything dirty.
    __glMarkAllStateDirty(ctx);
    __glHwSetChipFlags(s);
    // Set after the validation above, which therefore runs without this mark and without the bits
    // from __glHwSetChipFlags.
    s->first_validation = 1;
    __glEnableBackEndExtensions();  // the rows every attached context offers
    return 1;
}

uint64_t __glHwDetachContext(GlContext* ctx, uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
    GlHwBackEndState* s = __glHwState(ctx);
    // A context that is not attached, or was already detached, counts as success.
    if (!s) return 1;
    ctx->os.free(ctx, s->extra);
    __glHwFreeProgramState(ctx, s);
    __glHwFreeFixedFunctionShaders(ctx, s);
    __glHwDestroyStreamBuffer(ctx, s);
    __glHwReleaseDrawableSurfaces(s, &s->targets.drawable);
    __glHwUnlinkSoftDrawable(ctx, s);
    ctx->be.color_buffer = nullptr;
    __glHwDetachResidencyList(ctx, s);
    __glHwFreeDrawState(ctx, s);
    __glHwDestroyFinishFence(s);
    // The calls above receive the state and can still reach its device, so the device is released
    // after them.
    __glHwReleaseContextDevice(s);
    // The active pointers may still name the software table inside the state, which is about to be
    // freed.
    ActivateHardware(ctx, s);
    ctx->hooks.slot[kHookBackEndState] = &__glHwNoOp;
    // From here on __glHwState answers null for this context, so a repeated detach stops at its
    // first check.
    ctx->hooks.slot[kHookDetach] = &__glHwNoOp;
    ctx->os.free(ctx, s);
    return 1;
}
