#include "miniport/submit/submit.h"

#include <cstring>
#include "miniport/core/adapter_context.h"
#include "miniport/adapter/adapter_info.h"
#include "miniport/adapter/adapter_services.h"
#include "miniport/submit/cpu_interpreter.h"
#include "miniport/core/engine_access.h"
#include "miniport/submit/fences.h"
#include "miniport/core/hw_state.h"
#include "miniport/submit/interrupts.h"
#include "miniport/submit/render.h"
#include "miniport/submit/ring.h"
#include "nivra/chip_ids.h"
#include "nivra/command_words.h"
#include "nivra/shared_fence_page.h"

namespace {

using namespace nivra;

// A 16-word aligned block that opens the data port on the register group
// `select`.
void PutDataSelect(uint32_t*& w, uint32_t select) {
    PutFillerTo(w, 16);
    PutWord(w, CmdHeader(kCmdFormStreamTail, kCmdPortData));
    PutWord(w, kCmdPortSelect);
    PutWord(w, select);
    PutWord(w, kCmdFiller);
}

// The fence write: value f to bus address p (memory) or the fence register.
void PutFence(uint32_t*& w, uint32_t op, uint32_t f, uint32_t p) {
    PutDataSelect(w, kCmdSelectFence);
    PutWord(w, kCmdFencePad);
    PutWord(w, CmdFenceAddressWord(p));
    PutWord(w, CmdFenceValueWord(f));
    PutWord(w, CmdFenceIssueWord(op, f, p));
}

// The indirect call of `dwords` words at bus address b.
void PutCall(uint32_t*& w, uint32_t b, uint32_t dwords) {
    PutDataSelect(w, kCmdSelectRingControl);
    PutWord(w, kCmdFiller);
    PutWord(w, CmdCallLow(b));
    PutWord(w, CmdCallHigh(b));
    PutWord(w, CmdCallUnits(dwords));
    PutFillerTo(w, 16);
    PutWord(w, kCmdCallEndHeader);
    PutWord(w, kCmdPortSelect);
    PutWord(w, kCmdSelectIdle);
    PutWord(w, kCmdFiller);
}

// Where the CPU reaches the submitted words: the kernel address of a
// system-memory buffer, else the start address Render recorded in the
// buffer's first private record.
const uint32_t* SubmittedWords(const DXGKARG_SUBMITCOMMAND* s, uint64_t bus) {
    if (s->DmaBufferSegmentId == kSegmentSystem) {
        return static_cast<const uint32_t*>(MmGetVirtualForPhysical(MakePhysical(bus)));
    }
    const uint64_t at = s->DmaBufferPrivateDataSubmissionStartOffset;
    if (!s->pDmaBufferPrivateData || at + sizeof(uint64_t) > s->DmaBufferPrivateDataSize) return nullptr;
    uint64_t start = 0;
    std::memcpy(&start, static_cast<const uint8_t*>(s->pDmaBufferPrivateData) + at, sizeof(start));
    if (start == 0) return nullptr;
    return reinterpret_cast<const uint32_t*>(static_cast<uintptr_t>(start) + s->DmaBufferSubmissionStartOffset);
}

// The submitted range of `s`: its dwords and its bus address. False for a
// range outside the buffer, not in whole 16-byte units, or beyond 4 GB.
bool SubmittedRange(const DXGKARG_SUBMITCOMMAND* s, uint32_t* n, uint64_t* bus) {
    if (s->DmaBufferSubmissionStartOffset > s->DmaBufferSubmissionEndOffset ||
        s->DmaBufferSubmissionEndOffset > s->DmaBufferSize) {
        return false;
    }
    const uint32_t bytes = s->DmaBufferSubmissionEndOffset - s->DmaBufferSubmissionStartOffset;
    *bus = static_cast<uint64_t>(s->DmaBufferPhysicalAddress.QuadPart) + s->DmaBufferSubmissionStartOffset;
    // The engine takes whole 16-byte units at a 32-bit bus address.
    if (bytes % 16 != 0 || (bytes && *bus % 16 != 0) || s->DmaBufferPhysicalAddress.QuadPart < 0 ||
        *bus + bytes > 0x100000000ull) {
        return false;
    }
    *n = bytes / 4;
    return true;
}

bool KernelBuilt(const DXGKARG_SUBMITCOMMAND* s) {
    return (s->Flags & (DXGK_SUBMITCOMMANDFLAGS_PAGING | DXGK_SUBMITCOMMANDFLAGS_PRESENT)) != 0;
}

}  // namespace

NTSTATUS SubmitWithoutRing(AdapterContext* ctx, const DXGKARG_SUBMITCOMMAND* s, ULONG preemption_fence) {
    HwState* hw = ctx ? ctx->hw : nullptr;
    if (!hw) return STATUS_DEVICE_NOT_READY;
    if (!s) {
        // Nothing is ever in flight: the preemption is done at once.
        hw->ring.last_preemption_requested = preemption_fence;
    } else {
        uint32_t n = 0;
        uint64_t bus = 0;
        if (!SubmittedRange(s, &n, &bus)) return STATUS_INVALID_PARAMETER;
        if (n > 0 && !(s->Flags & DXGK_SUBMITCOMMANDFLAGS_NULLRENDERING)) {
            const uint32_t* words = SubmittedWords(s, bus);
            if (!words) return STATUS_INVALID_PARAMETER;
            // The rules of the buffer's origin hold as on the ring's CPU road;
            // a word the walk does not know ends it and the fence completes.
            const NTSTATUS r =
                CpuExecuteBuffer(ctx, words, n, KernelBuilt(s) ? kCpuBufferKernel : kCpuBufferUser, nullptr, true);
            if (r == STATUS_ACCESS_VIOLATION || r == STATUS_IO_TIMEOUT) return r;
        }
        hw->ring.last_submitted = s->SubmissionFenceId;
        hw->ring.cpu_completed = s->SubmissionFenceId;
    }
    FenceInterrupt(ctx);
    return STATUS_SUCCESS;
}

NTSTATUS SubmitToRing(AdapterContext* ctx, const DXGKARG_SUBMITCOMMAND* s, ULONG preemption_fence) {
    HwState* hw = ctx ? ctx->hw : nullptr;
    if (!hw || !hw->ring.start) return STATUS_DEVICE_NOT_READY;
    const bool memory_fences = (hw->feature_flags & kFeatureFencesInMemory) != 0;
    // The kernel's own fence page: no process maps it.
    const uint64_t page = ctx->kernel_fence_page_phys;
    uint32_t n = 0;
    uint64_t bus = 0;
    uint32_t fence = preemption_fence;
    uint64_t fence_address = page + 4 * kFenceWordPreemption;
    if (s) {
        if (!SubmittedRange(s, &n, &bus)) return STATUS_INVALID_PARAMETER;
        fence = s->SubmissionFenceId;
        fence_address = page + 4 * kFenceWordSubmission;
    }

    NTSTATUS status = STATUS_SUCCESS;
    uint32_t* const reserved = RingReserve(ctx, n + kSubmitReserveExtra, &status);
    if (!reserved) return status;
    uint32_t* w = reserved;

    if (n > 0 && !(s->Flags & DXGK_SUBMITCOMMANDFLAGS_NULLRENDERING)) {
        const uint32_t* words = SubmittedWords(s, bus);
        if (!words) return STATUS_INVALID_PARAMETER;
        const bool paging = (s->Flags & DXGK_SUBMITCOMMANDFLAGS_PAGING) != 0;
        const bool kernel_built = KernelBuilt(s);
        const bool cpu = !(hw->feature_flags & kFeatureEngineFetchesSystemMemory) &&
                         (s->DmaBufferSegmentId == kSegmentSystem || paging || words[0] == kCmdCpuMarker);
        if (cpu) {
            // Nothing of the buffer enters the ring: the CPU performs its
            // register writes now. A word it does not know ends the walk
            // and the fence is still written; a fault or a hung engine
            // abandons the submission.
            const NTSTATUS r =
                CpuExecuteBuffer(ctx, words, n, kernel_built ? kCpuBufferKernel : kCpuBufferUser, nullptr);
            if (r == STATUS_ACCESS_VIOLATION || r == STATUS_IO_TIMEOUT) return r;
        } else {
            PutCall(w, static_cast<uint32_t>(bus), n);
        }
    }

    // Without fences in memory a preemption fence is only remembered.
    if (s || memory_fences) {
        uint32_t op = ctx->chip_features.fence_completion_polled ? kSubmitFenceOpPolled : kSubmitFenceOp;
        if (memory_fences) op |= kSubmitFenceOpMemory;
        PutFence(w, op, fence, static_cast<uint32_t>(fence_address));
    }
    for (uint32_t i = 0; i < kSubmitTrailingBlocks; ++i) {
        PutFillerTo(w, 16);
        PutEndBlock(w);
        PutWord(w, kCmdRingBlockMark);
    }
    // Known before the engine can complete it: the interrupt routine reports
    // only fences the driver submitted.
    if (!s) hw->ring.last_preemption_requested = preemption_fence;
    else hw->ring.last_submitted = fence;
    RingCommit(ctx, static_cast<uint32_t>(w - reserved));
    // The chip without a fence interrupt: report what completed at once.
    if (ctx->chip_features.fence_completion_polled) FenceInterrupt(ctx);
    return STATUS_SUCCESS;
}

NTSTATUS EnsureRingStarted(AdapterContext* ctx) {
    HwState* hw = ctx ? ctx->hw : nullptr;
    if (!hw) return STATUS_INVALID_PARAMETER;
    if (!RingPresent(hw)) return STATUS_DEVICE_NOT_READY;
    if (hw->ring_restart_request) {
        hw->ring_restart_request = 0;
        hw->ring.live = 0;
    }
    if (hw->ring.live) return STATUS_SUCCESS;
    // Enable the engine's interrupts without acknowledging pending ones.
    SetInterruptEnables(hw, kRingInterruptEnables);
    hw->ring.live = 1;
    const NTSTATUS s = RingInit(ctx);
    if (s == STATUS_DEVICE_NOT_READY) hw->ring.live = 0;
    return s == STATUS_DEVICE_NOT_READY ? s : STATUS_SUCCESS;
}

NTSTATUS DxgkDdiSubmitCommand(HANDLE adapter, const DXGKARG_SUBMITCOMMAND* args) {
    auto* ctx = static_cast<AdapterContext*>(adapter);
    if (!ctx || !args) return STATUS_INVALID_PARAMETER;
    if (ctx->hw && !RingPresent(ctx->hw)) return SubmitWithoutRing(ctx, args, 0);
    const NTSTATUS started = EnsureRingStarted(ctx);
    if (!NT_SUCCESS(started)) return started;
    return SubmitToRing(ctx, args, 0);
}

NTSTATUS DxgkDdiPreemptCommand(HANDLE adapter, const DXGKARG_PREEMPTCOMMAND* args) {
    auto* ctx = static_cast<AdapterContext*>(adapter);
    if (!ctx || !args) return STATUS_INVALID_PARAMETER;
    if (ctx->hw && !RingPresent(ctx->hw)) return SubmitWithoutRing(ctx, nullptr, args->PreemptionFenceId);
    const NTSTATUS started = EnsureRingStarted(ctx);
    if (!NT_SUCCESS(started)) return started;
    if (!WaitEngineIdle(ctx)) return STATUS_IO_TIMEOUT;
    return SubmitToRing(ctx, nullptr, args->PreemptionFenceId);
}
