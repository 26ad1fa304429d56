#include "miniport/submit/fences.h"

#include <cstring>
#include "miniport/core/adapter_context.h"
#include "miniport/core/engine_access.h"
#include "miniport/core/hw_state.h"
#include "miniport/submit/ring.h"
#include "nivra/shared_fence_page.h"
#include "platform/ntos/ntos.h"

namespace {

void Notify(AdapterContext* ctx, const DXGKARGCB_NOTIFY_INTERRUPT_DATA& data) {
    if (ctx->dxgk.DxgkCbNotifyInterrupt) ctx->dxgk.DxgkCbNotifyInterrupt(ctx->dxgk.DeviceHandle, &data);
}

// The fence the engine claims, when it lies between the last one reported
// and the last one the driver asked for (in wrapping order); else an engine
// fault, logged and counted once per value, and the last reported fence.
ULONG ExpectedFence(HwState* hw, const char* what, ULONG value, ULONG reported, ULONG asked) {
    if (!hw || value - reported <= asked - reported) return value;
    if (value != hw->ring.last_refused_fence) {
        hw->ring.last_refused_fence = value;
        ++hw->ring.fence_faults;
        DbgPrint("NivraKMD: engine fault: %s fence 0x%X lies outside 0x%X..0x%X; not reported\n", what, value,
                 reported, asked);
    }
    return reported;
}

}  // namespace

void ReadEngineFences(AdapterContext* ctx, ULONG* completed, ULONG* preempted) {
    HwState* hw = ctx ? ctx->hw : nullptr;
    ULONG c = 0, p = 0;
    if (hw && !RingPresent(hw)) {
        // Without a ring the CPU ran every buffer before its fence was taken.
        c = hw->ring.cpu_completed;
        p = hw->ring.last_preemption_requested;
    } else if (hw && (hw->feature_flags & kFeatureFencesInMemory)) {
        if (ctx->kernel_fence_page) {
            c = *nivra::FencePageWord(ctx->kernel_fence_page, nivra::kFenceWordSubmission);
            p = *nivra::FencePageWord(ctx->kernel_fence_page, nivra::kFenceWordPreemption);
        }
    } else if (hw) {
        c = EngineRead32(hw, kRegCompletedFence);
        p = hw->ring.last_preemption_requested;
    }
    if (completed) *completed = c;
    if (preempted) *preempted = p;
}

BOOLEAN ReportFences(AdapterContext* ctx, ULONG completed, ULONG preempted) {
    if (HwState* hw = ctx->hw) {
        completed = ExpectedFence(hw, "completed", completed, ctx->reported_completed_fence, hw->ring.last_submitted);
        preempted = ExpectedFence(hw, "preemption", preempted, ctx->reported_preemption_fence,
                                  hw->ring.last_preemption_requested);
    }
    DXGKARGCB_NOTIFY_INTERRUPT_DATA data;
    std::memset(&data, 0, sizeof(data));
    if (preempted != ctx->reported_preemption_fence) {
        ctx->reported_preemption_fence = preempted;
        // The graphics kernel learns the completed fence with it.
        ctx->reported_completed_fence = completed;
        data.InterruptType = DXGK_INTERRUPT_DMA_PREEMPTED;
        data.DmaPreempted.PreemptionFenceId = preempted;
        data.DmaPreempted.LastCompletedFenceId = completed;
        Notify(ctx, data);
        return TRUE;
    }
    if (completed != ctx->reported_completed_fence) {
        ctx->reported_completed_fence = completed;
        data.InterruptType = DXGK_INTERRUPT_DMA_COMPLETED;
        data.DmaCompleted.SubmissionFenceId = completed;
        Notify(ctx, data);
        return TRUE;
    }
    return FALSE;
}

BOOLEAN QueueDpcWrapper(AdapterContext* ctx) {
    if (!ctx || !ctx->dxgk.DxgkCbQueueDpc) return FALSE;
    return ctx->dxgk.DxgkCbQueueDpc(ctx->dxgk.DeviceHandle);
}

NTSTATUS DxgkDdiQueryCurrentFence(HANDLE adapter, DXGKARG_QUERYCURRENTFENCE* args) {
    auto* ctx = static_cast<AdapterContext*>(adapter);
    if (!ctx || !ctx->hw || !args) return STATUS_INVALID_PARAMETER;
    ULONG completed = 0, preempted = 0;
    ReadEngineFences(ctx, &completed, &preempted);
    if (ReportFences(ctx, completed, preempted)) QueueDpcWrapper(ctx);
    // The completed fence as taken: a value outside the window is not one.
    args->CurrentFence = ctx->reported_completed_fence;
    return STATUS_SUCCESS;
}
