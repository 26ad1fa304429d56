#include "miniport/entry/adapter_lifecycle.h"

#include <cstring>
#include "miniport/bios/cbios_context.h"
#include "miniport/bios/device_space.h"
#include "miniport/bios/registry_params.h"
#include "miniport/core/adapter_context.h"
#include "miniport/adapter/adapter_init.h"
#include "miniport/adapter/adapter_services.h"
#include "miniport/entry/adapter_windows.h"
#include "miniport/memory/allocations.h"
#include "miniport/display/outputs/children.h"
#include "miniport/core/engine_access.h"
#include "miniport/submit/fence_page.h"
#include "miniport/memory/aperture.h"
#include "miniport/memory/handle_table.h"
#include "miniport/core/hw_access.h"
#include "miniport/core/hw_state.h"
#include "miniport/core/kernel_services.h"
#include "miniport/submit/ring.h"
#include "miniport/display/scanout/display_start.h"
#include "nivra/chip_ids.h"

uint32_t g_kmd_os_version = 0;

namespace {

AdapterContext* Adapter(PVOID context) { return static_cast<AdapterContext*>(context); }

void FreeFencePage(AdapterContext* ctx) {
    if (ctx->shared_fence_page) {
        FreeContiguous(ctx, ctx->shared_fence_page, kSharedFencePageSize, MmCached);
    }
    if (ctx->kernel_fence_page) {
        FreeContiguous(ctx, ctx->kernel_fence_page, kSharedFencePageSize, MmCached);
    }
    for (uint32_t v = 0; v < kAdapterViewCount; ++v) {
        ctx[v].shared_fence_page = nullptr;
        ctx[v].shared_fence_page_phys = 0;
        ctx[v].kernel_fence_page = nullptr;
        ctx[v].kernel_fence_page_phys = 0;
    }
}

// A zeroed fence page the engine can write: contiguous, below 4 GB.
void* AllocateFencePage(AdapterContext* ctx, uint64_t* phys) {
    void* page = AllocateContiguous(ctx, kSharedFencePageSize, 0x1000, 0xFFFFFFFF, kSharedFencePageSize, MmCached);
    if (!page) return nullptr;
    std::memset(page, 0, kSharedFencePageSize);
    *phys = GetPhysicalAddress(page);
    return page;
}

// Pool blocks that other parts of the driver attach to the hardware state
// or to a view; each is tested for null and cleared.
void FreeAttachedBlocks(AdapterContext* ctx) { ReleaseChildren(ctx); }

void ReturnRing(AdapterContext* ctx, HwState* hw) {
    if (hw->ring_virtual) {
        if (hw->agp_valid && hw->agp.AgpFreePool) hw->agp.AgpFreePool(hw->agp.Context, hw->ring_virtual);
    }
    hw->ring_virtual = nullptr;
    hw->ring_physical = 0;
}

// Start failed after the hardware state existed: undo everything, as a stop
// would, so that nothing stays allocated.
NTSTATUS FailStart(AdapterContext* ctx, NTSTATUS status) {
    StopAdapter(ctx);
    return status;
}

}  // namespace

void StopAdapter(AdapterContext* ctx) {
    if (!ctx) return;
    HwState* hw = ctx->hw;
    if (hw) {
        // A running ring is ended with the ring's own drain: it writes only
        // once the engine has read every word it was given, and a busy
        // engine leaves the ring as it is.
        RingDrain(ctx);
        WaitEngineIdle(ctx);
        EngineWrite32(hw, kRegInterruptEnable, 0);
        EngineWrite32(hw, kRegCommandSelect, 0x00110000);
        EngineWrite32(hw, kRegCommandData, 0x12000000);
        EngineWrite32(hw, kRegScanoutBase0, 0);
        if (BiosWindowReady(hw)) ModifyCrtcRegister(hw, 0x33, 0x80, 0);
    }
    DispStopDisplayPaths(ctx);
    KeCancelTimer(&ctx->display_timer);
    if (!hw) {
        FreeFencePage(ctx);
        return;
    }
    // User mappings of the fence page go before the page.
    FencePageStop(ctx);
    // What the control interface handed to processes, then every user
    // mapping still made through the kernel service wrappers.
    HandleTableStop(ctx);
    ReleaseUserMappings(ctx);
    FreeAttachedBlocks(ctx);
    FreeFencePage(ctx);
    UnmapAdapterWindows(ctx);
    // The aperture of the post-start initialisation, while the register
    // window and the companion link are still there; then the power-state
    // callback, the two-adapter link and the register window.
    ApertureRelease(ctx);
    AdapterInitRelease(ctx);
    if (hw->cbios) FreeContiguous(ctx, hw->cbios, kCbiosContextSize, MmCached);
    hw->cbios = nullptr;
    ReturnRing(ctx, hw);
    AdapterContext* view1 = hw->view1;
    FreeContiguous(ctx, hw, kHwStateBlockSize, MmCached);
    ctx->hw = nullptr;
    ctx[1].hw = nullptr;
    if (view1 && view1 != ctx + 1) view1->hw = nullptr;
}

NTSTATUS StartStatusOfInit(uint32_t init_result) {
    switch (init_result) {
    case kInitNoDevice: return STATUS_NO_SUCH_DEVICE;
    case kInitMappingFailed: return STATUS_INSUFFICIENT_RESOURCES;
    default: return kStartFailed;
    }
}

NTSTATUS DxgkDdiAddDevice(DEVICE_OBJECT*, PVOID* miniport_device_context) {
    g_kmd_os_version = kKmdOsVersion;
    if (!miniport_device_context) return STATUS_INVALID_PARAMETER;
    *miniport_device_context = nullptr;
    void* block = AllocateTaggedPool(NonPagedPool, kAdapterContextBlockSize);
    if (!block) return STATUS_INSUFFICIENT_RESOURCES;
    std::memset(block, 0, kAdapterContextBlockSize);
    // Every operation is callable from creation on; start fills the chip's own.
    for (uint32_t v = 0; v < kAdapterViewCount; ++v)
        ChipOpsFill(static_cast<AdapterContext*>(block) + v, nivra::kFamilyNone);
    *miniport_device_context = block;
    return STATUS_SUCCESS;
}

NTSTATUS DxgkDdiStartDevice(PVOID context, DXGK_START_INFO*, DXGKRNL_INTERFACE* iface,
                            ULONG* sources, ULONG* children) {
    AdapterContext* ctx = Adapter(context);
    if (!ctx || !iface || !sources || !children || iface->Size < sizeof(DXGKRNL_INTERFACE)) {
        return STATUS_INVALID_PARAMETER;
    }
    if (ctx->hw) return STATUS_INVALID_DEVICE_STATE;  // already started
    *sources = 1;
    *children = 2;

    std::memcpy(&ctx->dxgk, iface, sizeof(DXGKRNL_INTERFACE));
    ctx->device_handle = iface->DeviceHandle;
    if (ctx->dxgk.DxgkCbGetDeviceInformation) {
        ctx->dxgk.DxgkCbGetDeviceInformation(ctx->dxgk.DeviceHandle, &ctx->device_info);
    }

    StandardRecordsReset(ctx);
    ctx->shared_fence_page = AllocateFencePage(ctx, &ctx->shared_fence_page_phys);
    if (ctx->shared_fence_page) ctx->kernel_fence_page = AllocateFencePage(ctx, &ctx->kernel_fence_page_phys);
    if (!ctx->kernel_fence_page) {
        FreeFencePage(ctx);
        return STATUS_INSUFFICIENT_RESOURCES;
    }

    AdapterContext* view1 = ctx + 1;
    std::memcpy(&view1->dxgk, iface, sizeof(DXGKRNL_INTERFACE));
    WriteRegistryDword(ctx, u"SupportSAMM", 1);

    if (const uint32_t r = AdapterInitialize(ctx); r != kInitOk) {
        // The initialisation released the hardware state; the page is ours.
        FreeFencePage(ctx);
        return StartStatusOfInit(r);
    }
    HwState* hw = ctx->hw;
    if (!hw) {
        FreeFencePage(ctx);
        return kStartFailed;
    }
    // Fences go on from the last ones reported before a stop.
    hw->ring.last_submitted = ctx->reported_completed_fence;
    hw->ring.last_preemption_requested = ctx->reported_preemption_fence;
    hw->agp_aperture_size = ctx->device_info.AgpApertureSize;
    hw->agp_aperture_base = static_cast<uint64_t>(ctx->device_info.AgpApertureBase.QuadPart);
    const NTSTATUS fence_status = FencePageStart(ctx);
    if (!NT_SUCCESS(fence_status)) return FailStart(ctx, fence_status);
    HandleTableStart(ctx);

    if (!AdapterPostStartInitialize(ctx)) return FailStart(ctx, kStartFailed);
    if (!MapAdapterWindows(ctx)) return FailStart(ctx, kStartFailed);

    const nivra::ChipDecision chip = nivra::DecideChipAtStart(hw->device_id);
    ctx->chip_kind = chip.kind;
    ctx->chip_generation = chip.generation;

    DispStartDisplayPaths(ctx);
    DispSetUpMemoryAndPanel(ctx);

    if (ctx->chip_features.ring_window_at_start) {
        EngineWrite32(hw, kRegRingPosition, 0x00FE0000);
        EngineWrite32(hw, kRegRingSetup, ((hw->memory_size >> 20) << 12) | 0x01000000);
    }

    ULONG count = 0;
    const NTSTATUS status = CountChildren(ctx, &count);
    if (!NT_SUCCESS(status)) return FailStart(ctx, status);
    *children = count;
    *sources = count > 1 ? 2 : 1;
    hw->source_count = *sources;
    return status;
}

NTSTATUS DxgkDdiStopDevice(PVOID context) {
    AdapterContext* ctx = Adapter(context);
    if (!ctx) return STATUS_INVALID_PARAMETER;
    StopAdapter(ctx);
    return STATUS_SUCCESS;
}

NTSTATUS DxgkDdiRemoveDevice(PVOID context) {
    AdapterContext* ctx = Adapter(context);
    if (!ctx) return STATUS_INVALID_PARAMETER;
    if (ctx->hw || ctx->shared_fence_page) StopAdapter(ctx);
    FreeTaggedPool(ctx);
    return STATUS_SUCCESS;
}

NTSTATUS DxgkDdiNotifyAcpiEvent(PVOID, DXGK_EVENT_TYPE, ULONG, PVOID, ULONG*) {
    return STATUS_SUCCESS;
}

void DxgkDdiUnload() {}
