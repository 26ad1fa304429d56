/*
 * Turns the chip's interrupts into reports to the graphics kernel. The interrupt routine takes one
 * snapshot of both status registers and passes it on to handlers that acknowledge their own bits
 * before doing their work. Register 0x200 mixes enables with status bits, so its writes here mask
 * the old value with kIrqKeepMask. The vsync_reporting flag drives the vertical-sync enables and
 * also gates the vertical-sync handler.
 */
#include "miniport/submit/interrupts.h"

#include <cstring>
#include "miniport/bios/cbios_i2c.h"
#include "miniport/core/adapter_context.h"
#include "miniport/core/engine_access.h"
#include "miniport/submit/fences.h"
#include "miniport/core/hw_state.h"
#include "nivra/chip_ids.h"
#include "platform/dxgkrnl/dxgk_submit.h"

namespace {

// `source_view` is the view whose display paths recorded the source id.
void NotifyVsync(AdapterContext* ctx, const AdapterContext* source_view, uint64_t address) {
    DXGKARGCB_NOTIFY_INTERRUPT_DATA data;
    std::memset(&data, 0, sizeof(data));
    data.InterruptType = DXGK_INTERRUPT_CRTC_VSYNC;
    data.CrtcVsync.VidPnSourceId = source_view->display.vidpn_source_id;
    data.CrtcVsync.PhysicalAddress = MakePhysical(address);
    if (ctx->dxgk.DxgkCbNotifyInterrupt) ctx->dxgk.DxgkCbNotifyInterrupt(ctx->dxgk.DeviceHandle, &data);
}

BOOLEAN VsyncInterrupt(AdapterContext* ctx, uint32_t status) {
    HwState* hw = ctx->hw;
    AcknowledgeInterrupt(ctx, status, kIrqVsync1 | kIrqVsync2);
    BOOLEAN reported = FALSE;
    if (status & kIrqVsync1) {
        // Shifted as a 32-bit word: the high part of the address is 0.
        NotifyVsync(ctx, ctx, static_cast<uint32_t>(EngineRead32(hw, kRegScanout1) << 1));
        QueueDpcWrapper(ctx);
        reported = TRUE;
    }
    if (status & kIrqVsync2) {
        // The second controller's view is the element right after ctx, so ctx must be the first of
        // at least two adjacent contexts. Only the source id comes from it; the callback and the
        // DPC stay with ctx.
        NotifyVsync(ctx, ctx + 1, EngineRead32(hw, kRegScanout2));
        QueueDpcWrapper(ctx);
        reported = TRUE;
    }
    return reported;
}

BOOLEAN HotPlugInterrupt(AdapterContext* ctx, uint32_t status) {
    HwState* hw = ctx->hw;
    AcknowledgeInterrupt(ctx, status, kIrqHotPlug | kIrqHotPlug2);
    KeStallExecutionProcessor(kHotPlugSettleMicroseconds);
    // Sensed only after the settle time. Without a cbios the output counts as absent, so a
    // recorded DVI device is then reported as disconnected.
    const uint32_t present = hw->cbios ? CbiosSenseDevicePresence(hw->cbios) : 0;
    const uint32_t recorded = (hw->connected_devices & kConnectedDvi) ? 1 : 0;
    if (present == recorded) return TRUE;
    if (present) {
        hw->connected_devices |= kConnectedDvi;
    } else {
        hw->connected_devices &= ~kConnectedDvi;
    }
    // The new state travels as the DPC's first argument, so HotPlugDpc need not read
    // connected_devices.
    KeInsertQueueDpc(&ctx->hot_plug_dpc, reinterpret_cast<PVOID>(static_cast<uintptr_t>(present)), nullptr);
    return TRUE;
}

void HotPlugDpc(KDPC*, PVOID context, PVOID argument1, PVOID) {
    auto* ctx = static_cast<AdapterContext*>(context);
    if (!ctx || !ctx->dxgk.DxgkCbIndicateChildStatus) return;
    DXGK_CHILD_STATUS status;
    std::memset(&status, 0, sizeof(status));
    status.Type = StatusConnection;
    status.ChildUid = kDviChildUid;
    status.HotPlug.Connected = reinterpret_cast<uintptr_t>(argument1) ? TRUE : FALSE;
    ctx->dxgk.DxgkCbIndicateChildStatus(ctx->dxgk.DeviceHandle, &status);
}

}  // namespace

void AcknowledgeInterrupt(AdapterContext* ctx, uint32_t status, uint32_t bits) {
    // With status 0x800A0009 and the two vertical-sync bits this writes 0x800A8008: the enables
    // survive, and the pending hot plug in bit 0 is written as 0 and so stays pending.
    EngineWrite32(ctx->hw, kRegInterruptEnable, (status & kIrqKeepMask) | kIrqMasterEnable | bits);
}

void SetInterruptEnables(HwState* hw, uint32_t bits) {
    // Can add enables but not clear them; a status bit passed in `bits` would be acknowledged.
    EngineWrite32(hw, kRegInterruptEnable, (EngineRead32(hw, kRegInterruptEnable) & kIrqKeepMask) | bits);
}

void ApplyInterruptEnables(AdapterContext* ctx) {
    HwState* hw = ctx ? ctx->hw : nullptr;
    if (!hw) return;
    uint32_t v = (EngineRead32(hw, kRegInterruptEnable) & kIrqKeepMask) | kIrqMasterEnable;
    if (hw->vsync_reporting) {
        v |= kIrqVsyncEnables;
    } else {
        // Needed because the keep mask carries over vertical-sync enables that were already set.
        v &= ~kIrqVsyncEnables;
    }
    EngineWrite32(hw, kRegInterruptEnable, v);
}

BOOLEAN FenceInterrupt(AdapterContext* ctx) {
    // Acknowledged before the fences are read, so a fence completing after the read can raise the
    // bit again instead of being wiped unseen.
    EngineWrite32(ctx->hw, kRegInterruptStatus2, kIrq2Fence);
    ULONG completed = 0, preempted = 0;
    ReadEngineFences(ctx, &completed, &preempted);
    if (ReportFences(ctx, completed, preempted)) QueueDpcWrapper(ctx);
    return TRUE;
}

void InitHotPlugDpc(AdapterContext* ctx) {
    // Must run before the first hot plug, since HotPlugInterrupt queues this DPC without checking
    // it.
    if (ctx) KeInitializeDpc(&ctx->hot_plug_dpc, HotPlugDpc, ctx);
}

BOOLEAN DxgkDdiInterruptRoutine(PVOID context, ULONG) {
    auto* ctx = static_cast<AdapterContext*>(context);
    if (!ctx || !ctx->hw) return FALSE;
    HwState* hw = ctx->hw;
    const uint32_t status = EngineRead32(hw, kRegInterruptEnable);
    const uint32_t status2 = EngineRead32(hw, kRegInterruptStatus2);
    BOOLEAN result = FALSE;
    if ((status & (kIrqVsync1 | kIrqVsync2)) && hw->vsync_reporting) result = VsyncInterrupt(ctx, status);
    if (status2 & kIrq2Fence) result = FenceInterrupt(ctx);
    // This chip raises no fence interrupt: its fences are looked at on
    // every interrupt (and after every submission).
    if (ctx->chip_features.fence_completion_polled) result = FenceInterrupt(ctx);
    // Runs last because it stalls for a millisecond; vertical syncs and fences have been reported
    // by then.
    if (status & (kIrqHotPlug | kIrqHotPlug2)) result = HotPlugInterrupt(ctx, status);
    return result;
}

void DxgkDdiDpcRoutine(PVOID context) {
    auto* ctx = static_cast<AdapterContext*>(context);
    if (ctx && ctx->dxgk.DxgkCbNotifyDpc) ctx->dxgk.DxgkCbNotifyDpc(ctx->dxgk.DeviceHandle);
}

NTSTATUS DxgkDdiControlInterrupt(HANDLE adapter, DXGK_INTERRUPT_TYPE interrupt_type, BOOLEAN enable) {
    auto* ctx = static_cast<AdapterContext*>(adapter);
    if (interrupt_type != DXGK_INTERRUPT_CRTC_VSYNC) return STATUS_NOT_IMPLEMENTED;
    if (!ctx || !ctx->hw) return STATUS_INVALID_PARAMETER;
    // Stored first, because ApplyInterruptEnables chooses the enables from this flag.
    ctx->hw->vsync_reporting = enable ? 1 : 0;
    ApplyInterruptEnables(ctx);
    return STATUS_SUCCESS;
}
