// The surface-manager rows of the chip generations. Generation 4 has its
// private block (SmInit, SmDestroy) and the fence-lag query here; its
// memory, layout, blit, copy, clear and present operations answer "not
// handled" (2) or do nothing until they are filled in. Generations 3 and 5
// share generation 4's operations with their own stubs, which is what a
// context of those generations needs to create and destroy its manager and
// surfaces. Generations 0-2 and 6 have a row that does nothing.
#include <type_traits>

#include "layer/hal/adapter_hal.h"
#include "layer/hal/adapter_record.h"
#include "layer/context/ctx_hw3d.h"
#include "layer/hal/hw_ops.h"
#include "layer/core/layer_context.h"
#include "layer/core/mem_alloc.h"
#include "layer/surface/surface_internal.h"
#include "layer/surface/surface_blt.h"
#include "layer/surface/surface_gen4_blt.h"
#include "layer/surface/surface_layout.h"
#include "layer/surface/surface_manager.h"
#include "layer/surface/surface_place.h"

namespace {

constexpr ULONG kNotHandled = kSurfNotHandled;
constexpr ULONG kChipKindGen4Kind7 = 7;

// A slot that returns V (or does nothing for a slot without a result).
template <ULONG V, typename R, typename... A>
R ReturnValue(A...) {
    if constexpr (!std::is_void_v<R>) return static_cast<R>(V);
}
template <ULONG V, typename R, typename... A>
constexpr auto Stub(R (*)(A...)) -> R (*)(A...) {
    return &ReturnValue<V, R, A...>;
}
// Fills every slot of `r` with a stub returning V.
template <ULONG V>
constexpr void FillAll(SurfaceManagerRow& r) {
#define NIVRA_SLOT(m) r.m = Stub<V>(r.m);
    NIVRA_SLOT(SmInit) NIVRA_SLOT(SmDestroy) NIVRA_SLOT(SmCopySurface) NIVRA_SLOT(SmStretchCopy)
    NIVRA_SLOT(SmFillRect) NIVRA_SLOT(SmBltKind9) NIVRA_SLOT(SmBltEngine) NIVRA_SLOT(SmBltVideoFormat)
    NIVRA_SLOT(SmBltExtra8) NIVRA_SLOT(SmBltExtra9) NIVRA_SLOT(SmPresent) NIVRA_SLOT(SmQueryFenceLag)
    NIVRA_SLOT(SmAttachDisplayAlloc) NIVRA_SLOT(SmReleaseUse) NIVRA_SLOT(SmAllocMemory) NIVRA_SLOT(SmFreeMemory)
    NIVRA_SLOT(SmSurfaceHook16) NIVRA_SLOT(SmSurfaceHook17) NIVRA_SLOT(SmCreateBacking) NIVRA_SLOT(SmDestroyBacking)
    NIVRA_SLOT(SmAdjustCreateFlags) NIVRA_SLOT(SmPitchForWidth) NIVRA_SLOT(SmPrepareLayout)
    NIVRA_SLOT(SmAlignSurfaceSize) NIVRA_SLOT(SmLevelSizeHook) NIVRA_SLOT(SmLayoutFlag25) NIVRA_SLOT(SmSwizzledPitch)
    NIVRA_SLOT(SmLevelOffset) NIVRA_SLOT(SmFaceLevelOffset) NIVRA_SLOT(SmLevelEnd) NIVRA_SLOT(SmFormatAlignUnits)
    NIVRA_SLOT(SmFormatMinWidth) NIVRA_SLOT(SmFormatMinHeight) NIVRA_SLOT(SmSurfaceHook33)
    NIVRA_SLOT(SmSetSurfaceRect) NIVRA_SLOT(SmInitFormatDefaults) NIVRA_SLOT(SmCompanionHook)
    NIVRA_SLOT(SmSurfaceHook37) NIVRA_SLOT(SmSurfaceHook38) NIVRA_SLOT(SmCopyRegion) NIVRA_SLOT(SmDrawHook)
    NIVRA_SLOT(SmBlt3D) NIVRA_SLOT(SmClear) NIVRA_SLOT(SmSurfaceHook43) NIVRA_SLOT(SmUnlockWriteBack)
    NIVRA_SLOT(SmBeforePlace) NIVRA_SLOT(SmBltEngine2) NIVRA_SLOT(SmBltHook47) NIVRA_SLOT(SmBltThroughEngine)
    NIVRA_SLOT(SmLockHook) NIVRA_SLOT(SmSyncLinkedCopy) NIVRA_SLOT(SmAttachCompanion) NIVRA_SLOT(SmReleaseCompanion)
    NIVRA_SLOT(SmUploadLevels)
#undef NIVRA_SLOT
}

// ---- generation 4 ----

ULONG Gen4SmInit(LayerContext* ctx, SurfaceManager* sm) {
    void* block = nullptr;
    if (HostAllocTagged(kGen4PrivateBytes, kTagLayer, &block) != kLayerOk || !block) return kLayerOutOfMemory;
    auto* priv = static_cast<Gen4Private*>(block);
    priv->blit_context = nullptr;
    priv->scratch[0] = priv->scratch[1] = nullptr;
    // Host data (a copy's rows carried in the command stream) goes to the
    // engine's upper window, which the kernel refuses in the command buffers
    // of a user-mode host: copies take the CPU road.
    priv->host_data = 0;
    priv->deferred_color_clears = 0;
    priv->clear_id_mask = 0;
    priv->depth_clear_word = 0;
    for (HalRangeRequest*& e : priv->table) e = nullptr;
    sm->gen_private = priv;
    const HwInfo* hw = CtxFirstHwInfo(ctx);
    if (hw && hw->identity.chip_generation == 4 && hw->identity.chip_kind == kChipKindGen4Kind7)
        sm->row = &kSurfaceRowGen4Kind7;
    return kLayerOk;
}

ULONG Gen4SmDestroy(LayerContext* ctx, SurfaceManager* sm) {
    auto* priv = static_cast<Gen4Private*>(sm->gen_private);
    if (!priv) return kLayerOk;
    for (SurfaceObject*& s : priv->scratch) {
        SurfaceRelease r = {s, kSurfReleaseChain, 0, 0};
        if (s) FreeSurface(ctx, &r);
        s = nullptr;
    }
    for (HalRangeRequest*& e : priv->table) {
        if (e) {
            CtxHalSurfaceMemOp(ctx, e);
            HostFree(e);
        }
        e = nullptr;
    }
    if (priv->blit_context) CtxDestroyHw3DContext(ctx, &priv->blit_context);
    HostFree(priv);
    sm->gen_private = nullptr;
    return kLayerOk;
}

// 0 when the manager's fence is done, else how far it lags.
ULONG SmQueryFenceLag(LayerContext* ctx, ULONG* lag) {
    SurfaceManager* sm = ctx ? ctx->surface_manager : nullptr;
    SyncObject* fence = sm ? sm->fence : nullptr;
    if (!lag) return kLayerBadArgument;
    *lag = 0;
    if (!fence) return kLayerOk;
    CtxPollSyncObject(ctx, fence);
    if (!fence->done) {
        const ULONG first = fence->fence_value, second = fence->observed;
        *lag = first - second - (first < second ? 1 : 0);
    }
    return kLayerOk;
}

// The slots with the same stub in every generation.
constexpr void CommonStubs(SurfaceManagerRow& r) {
    r.SmBltExtra8 = Stub<kNotHandled>(r.SmBltExtra8);
    r.SmBltExtra9 = Stub<kNotHandled>(r.SmBltExtra9);
    r.SmReleaseUse = Stub<0>(r.SmReleaseUse);
    r.SmSurfaceHook16 = Stub<0>(r.SmSurfaceHook16);
    r.SmSurfaceHook17 = Stub<0>(r.SmSurfaceHook17);
    r.SmDestroyBacking = Stub<0>(r.SmDestroyBacking);
    r.SmPrepareLayout = Stub<0>(r.SmPrepareLayout);
    r.SmLevelSizeHook = Stub<0>(r.SmLevelSizeHook);
    r.SmSwizzledPitch = Stub<0>(r.SmSwizzledPitch);
    r.SmFormatMinWidth = Stub<1>(r.SmFormatMinWidth);
    r.SmFormatMinHeight = Stub<1>(r.SmFormatMinHeight);
    r.SmSurfaceHook33 = Stub<0>(r.SmSurfaceHook33);
    r.SmCompanionHook = Stub<0>(r.SmCompanionHook);
    r.SmSurfaceHook37 = Stub<0>(r.SmSurfaceHook37);
    r.SmSurfaceHook38 = Stub<0>(r.SmSurfaceHook38);
    r.SmSurfaceHook43 = Stub<0>(r.SmSurfaceHook43);
    r.SmBeforePlace = Stub<0>(r.SmBeforePlace);
    // Hooks a generation may leave out: doing nothing is what their callers
    // do without them.
    r.SmBltHook47 = Stub<0>(r.SmBltHook47);
    r.SmSyncLinkedCopy = Stub<0>(r.SmSyncLinkedCopy);
}

constexpr SurfaceManagerRow MakeGen4Row() {
    SurfaceManagerRow r = {};
    FillAll<kNotHandled>(r);  // the blit, copy, clear and present operations still to be filled in
    // Layout and memory.
    r.SmAdjustCreateFlags = Gen4AdjustCreateFlags;
    r.SmPitchForWidth = Gen4PitchForWidth;
    r.SmAlignSurfaceSize = Gen4AlignSurfaceSize;
    r.SmLevelOffset = Gen4LevelOffset;
    r.SmFaceLevelOffset = Gen4FaceLevelOffset;
    r.SmLevelEnd = Gen4LevelEnd;
    r.SmFormatAlignUnits = Gen4FormatAlignUnits;
    r.SmSetSurfaceRect = Gen4SetSurfaceRect;
    r.SmInitFormatDefaults = Gen4InitFormatDefaults;
    r.SmDrawHook = Gen4DrawHook;
    r.SmReleaseCompanion = SurfReleaseCompanion;
    r.SmAttachCompanion = SurfAttachCompanion;
    r.SmLockHook = Stub<0>(r.SmLockHook);
    r.SmAttachDisplayAlloc = Gen4AttachDisplayAlloc;
    r.SmAllocMemory = Gen4AllocMemory;
    r.SmFreeMemory = Gen4FreeMemory;
    r.SmCreateBacking = Gen4CreateBacking;
    r.SmUnlockWriteBack = Gen4UnlockWriteBack;
    r.SmUploadLevels = Gen4UploadLevels;
    r.SmCopySurface = Gen4CopySurface;
    r.SmBltEngine2 = BltCpuVolumeCopy;  // volume copies: the CPU, slice by slice
    r.SmFillRect = Gen4FillRect;
    r.SmStretchCopy = Gen4StretchCopy;
    r.SmBltEngine = Gen4BltThrough3D;
    r.SmBltVideoFormat = Gen4BltThrough3D;
    r.SmClear = Gen4Clear;
    r.SmInit = Gen4SmInit;
    r.SmDestroy = Gen4SmDestroy;
    r.SmQueryFenceLag = SmQueryFenceLag;
    CommonStubs(r);
    r.SmLayoutFlag25 = Stub<1>(r.SmLayoutFlag25);
    return r;
}

constexpr SurfaceManagerRow MakeGen4Kind7Row() {
    // Slots 2, 4 and 6 take the kind-7 copy, fill and engine blit; the fill
    // and the engine blit hand their work to the CPU.
    SurfaceManagerRow r = MakeGen4Row();
    r.SmCopySurface = Gen4CopySurfaceKind7;
    r.SmFillRect = Stub<kNotHandled>(r.SmFillRect);
    r.SmBltEngine = Stub<kNotHandled>(r.SmBltEngine);
    return r;
}

// ---- generations 3 and 5: generation 4's operations with their stubs ----

ULONG GenNoPrivate(LayerContext*, SurfaceManager*) { return kLayerOk; }

constexpr SurfaceManagerRow MakeGen3Row() {
    SurfaceManagerRow r = MakeGen4Row();
    r.SmInit = GenNoPrivate;
    r.SmDestroy = GenNoPrivate;
    // The 2D-engine packets are generation 4's: fills and copies go to the
    // CPU, clears do nothing.
    r.SmCopySurface = Stub<kNotHandled>(r.SmCopySurface);
    r.SmFillRect = Stub<kNotHandled>(r.SmFillRect);
    r.SmClear = Stub<kNotHandled>(r.SmClear);
    r.SmStretchCopy = Stub<kNotHandled>(r.SmStretchCopy);
    r.SmBltKind9 = Stub<kNotHandled>(r.SmBltKind9);
    // The engine copies are drawn by generation 4's 3D engine.
    r.SmBltEngine = Stub<kNotHandled>(r.SmBltEngine);
    r.SmBltVideoFormat = Stub<kNotHandled>(r.SmBltVideoFormat);
    r.SmAttachDisplayAlloc = Stub<0>(r.SmAttachDisplayAlloc);
    r.SmAdjustCreateFlags = Stub<0>(r.SmAdjustCreateFlags);
    r.SmLayoutFlag25 = Stub<0>(r.SmLayoutFlag25);
    r.SmSetSurfaceRect = Stub<0>(r.SmSetSurfaceRect);
    r.SmCopyRegion = Stub<kNotHandled>(r.SmCopyRegion);
    r.SmDrawHook = Stub<0>(r.SmDrawHook);
    r.SmUnlockWriteBack = Stub<kNotHandled>(r.SmUnlockWriteBack);
    // No blit through the engine: callers take their own path; no lock
    // hook. Volume copies stay generation 4's CPU copy.
    r.SmBltThroughEngine = Stub<kNotHandled>(r.SmBltThroughEngine);
    r.SmLockHook = Stub<0>(r.SmLockHook);
    return r;
}

constexpr SurfaceManagerRow MakeGen5Row() {
    SurfaceManagerRow r = MakeGen4Row();
    r.SmInit = GenNoPrivate;
    r.SmDestroy = GenNoPrivate;
    // The 2D-engine packets are generation 4's: fills and copies go to the
    // CPU, clears do nothing.
    r.SmCopySurface = Stub<kNotHandled>(r.SmCopySurface);
    r.SmFillRect = Stub<kNotHandled>(r.SmFillRect);
    r.SmClear = Stub<kNotHandled>(r.SmClear);
    r.SmStretchCopy = Stub<kNotHandled>(r.SmStretchCopy);
    r.SmBltKind9 = Stub<kNotHandled>(r.SmBltKind9);
    r.SmBltVideoFormat = Stub<kNotHandled>(r.SmBltVideoFormat);
    r.SmBltEngine = Stub<kNotHandled>(r.SmBltEngine);  // the engine copies are generation 4's
    r.SmPresent = Stub<kNotHandled>(r.SmPresent);
    r.SmQueryFenceLag = SmQueryFenceLag;
    r.SmAttachDisplayAlloc = Stub<0>(r.SmAttachDisplayAlloc);
    r.SmAllocMemory = Stub<0>(r.SmAllocMemory);
    r.SmFreeMemory = Stub<0>(r.SmFreeMemory);
    r.SmCreateBacking = Stub<0>(r.SmCreateBacking);
    r.SmFaceLevelOffset = Gen4FaceLevelOffset;  // cube maps lay out as on generation 4
    r.SmSetSurfaceRect = Stub<0>(r.SmSetSurfaceRect);
    r.SmCopyRegion = Stub<kNotHandled>(r.SmCopyRegion);
    r.SmBlt3D = Stub<kNotHandled>(r.SmBlt3D);
    r.SmLockHook = Stub<0>(r.SmLockHook);
    return r;
}

// The row of a generation without surface operations: the manager is made
// and destroyed, every operation answers "not handled" or does nothing.
constexpr SurfaceManagerRow MakeEmptyRow() {
    SurfaceManagerRow r = {};
    FillAll<kNotHandled>(r);
    r.SmInit = GenNoPrivate;
    r.SmDestroy = GenNoPrivate;
    r.SmQueryFenceLag = SmQueryFenceLag;
    CommonStubs(r);
    return r;
}

constexpr SurfaceManagerRow kGen3Row = MakeGen3Row();
constexpr SurfaceManagerRow kGen4Row = MakeGen4Row();
constexpr SurfaceManagerRow kGen5Row = MakeGen5Row();
constexpr SurfaceManagerRow kEmptyRow = MakeEmptyRow();

}  // namespace

constexpr SurfaceManagerRow kSurfaceRowGen4Kind7 = MakeGen4Kind7Row();

const SurfaceManagerRow* SurfaceRowFor(ULONG row_index) {
    switch (row_index) {
    case 3: return &kGen3Row;
    case 4: return &kGen4Row;
    case 5: return &kGen5Row;
    default: return &kEmptyRow;
    }
}
