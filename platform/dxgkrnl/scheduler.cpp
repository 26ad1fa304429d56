// The scheduler of the graphics kernel stand-in (scheduler.h).
#include "platform/dxgkrnl/scheduler.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include "platform/base/log.h"
#include "platform/base/physmem.h"
#include "platform/chip/engines.h"
#include "platform/dxgkrnl/allocations.h"
#include "platform/dxgkrnl/dxgk_state.h"
#include "platform/dxgkrnl/paging.h"

namespace dxgk {
namespace {

// These defaults stand in when the driver's device information gives zero. The first two are in
// bytes, the list size in patch-location entries.
constexpr ULONG kDefaultDmaBufferSize = 0x10000;
constexpr ULONG kDefaultPrivateSize = 3072;
constexpr ULONG kDefaultListSize = 3072;
// DMA buffers kept per device; with all of them in flight the oldest is
// waited for.
constexpr size_t kMaxDmaBuffers = 16;

// A buffer is free (fence 0, not leased), leased to one caller, or in flight under its fence.
// Completion does not touch it: TakeBuffer sees that the fence has been reached and frees it then.
struct DmaBuffer {
    void* cpu = nullptr;
    uint64_t bus = 0;
    ULONG size = 0;
    std::vector<uint8_t> private_data;
    ULONG fence = 0;     // the submission using it (0: free)
    bool leased = false; // handed out by AcquireDmaBuffer, not yet submitted
};

// Owns the DMA memory and frees it on destruction, so it has to outlive the driver's use of the
// buffers.
struct Sched {
    SchedulerConfig config;
    HANDLE driver_device = nullptr;
    DXGK_DEVICEINFO info{};
    std::vector<std::unique_ptr<DmaBuffer>> buffers;
    // Incremented before use, so the first fence is 1 and 0 stays available to mean no submission.
    ULONG next_fence = 0;
    ~Sched() {
        for (auto& b : buffers) plat::PhysFreeContiguous(b->cpu);
    }
};

// Per device; everything here is touched with S().mu held.
struct Records {
    std::vector<DXGKARGCB_NOTIFY_INTERRUPT_DATA> interrupts;
    size_t dpc_notifications = 0;
    // The highest fence the driver has reported complete; notifications only raise it.
    ULONG completed = 0;
    // Null until SchedulerAttach and after SchedulerDetach. Records can exist without it, because
    // a notification creates them.
    std::unique_ptr<Sched> sched;
};

std::map<const Device*, Records>& Table() {
    static std::map<const Device*, Records> table;
    return table;
}

// Uses find instead of operator[], so that a query does not create records for a device that has
// none.
Records* FindLocked(const Device* device) {
    auto it = Table().find(device);
    return it == Table().end() ? nullptr : &it->second;
}

Sched* SchedLocked(const Device* device) {
    Records* r = FindLocked(device);
    return r ? r->sched.get() : nullptr;
}

// What the scheduler needs of the device to call the driver.
struct Target {
    PVOID adapter = nullptr;
    DRIVER_INITIALIZATION_DATA table{};
    HANDLE driver_device = nullptr;
    SchedulerConfig config;
    DXGK_DEVICEINFO info{};
};

// Copies what a driver call needs under S().mu and releases it on return, so the driver runs
// unlocked and may call back. The device is looked up first, so a stale pointer is not
// dereferenced.
bool TargetOf(Device* device, Target* t) {
    std::lock_guard<std::mutex> lock(S().mu);
    if (!FindDeviceLocked(device) || !device->started || !device->driver) return false;
    t->adapter = device->context;
    t->table = device->driver->table;
    // Without a scheduler the call still succeeds with driver_device null; callers that need the
    // driver's device test for that.
    if (Sched* s = SchedLocked(device)) {
        t->driver_device = s->driver_device;
        t->config = s->config;
        t->info = s->info;
    }
    return true;
}

plat::ChipEngines* Engines(const SchedulerConfig& c) { return c.chip ? plat::ChipEnginesOf(c.chip) : nullptr; }

// A DMA buffer whose submission completed, or a new one; with every buffer
// in flight the oldest is run to completion first.
DmaBuffer* TakeBuffer(Device* device) {
    // The first pass may have to wait for a buffer, the second picks it up. With 16 buffers under
    // fences 5 to 20 and 4 completed, it waits for 5 and then reuses that buffer.
    for (int attempt = 0; attempt < 2; ++attempt) {
        ULONG oldest = 0;
        {
            std::lock_guard<std::mutex> lock(S().mu);
            Records* r = FindLocked(device);
            Sched* s = r ? r->sched.get() : nullptr;
            if (!s) return nullptr;
            for (auto& b : s->buffers) {
                // A leased buffer has not been submitted, so there is no fence to wait for.
                if (b->leased) continue;
                if (b->fence == 0 || b->fence <= r->completed) {
                    // Marked as leased under the same lock that found it free, so two callers
                    // cannot get the same buffer.
                    b->fence = 0;
                    b->leased = true;
                    return b.get();
                }
                if (oldest == 0 || b->fence < oldest) oldest = b->fence;
            }
            if (s->buffers.size() < kMaxDmaBuffers) {
                const ULONG size = s->info.DmaBufferSize ? s->info.DmaBufferSize : kDefaultDmaBufferSize;
                auto b = std::make_unique<DmaBuffer>();
                b->cpu = plat::PhysAllocContiguous(size, 0x1000, 0xFFFFFFFFull, 0, &b->bus);
                if (!b->cpu) return nullptr;
                b->size = size;
                b->private_data.assign(s->info.DmaBufferPrivateDataSize ? s->info.DmaBufferPrivateDataSize
                                                                         : kDefaultPrivateSize,
                                       0);
                b->leased = true;
                // The vector holds pointers, so callers can keep a DmaBuffer* while the vector
                // grows.
                s->buffers.push_back(std::move(b));
                return s->buffers.back().get();
            }
        }
        // An oldest fence of 0 means all the buffers are leased and waiting would not help. The
        // wait has to come after the block above, because WaitForFence takes S().mu itself.
        if (oldest == 0 || !WaitForFence(device, oldest)) return nullptr;
    }
    return nullptr;
}

// Ends the lease. Fence 0 makes the buffer free at once; any other keeps it in flight until that
// fence completes.
void ReleaseBuffer(Device* device, DmaBuffer* b, ULONG fence) {
    std::lock_guard<std::mutex> lock(S().mu);
    b->leased = false;
    b->fence = fence;
}

ULONG NextFence(Device* device) {
    std::lock_guard<std::mutex> lock(S().mu);
    Sched* s = SchedLocked(device);
    return s ? ++s->next_fence : 0;
}

// An empty stage means the request failed before a driver routine refused it; otherwise the stage
// names that routine.
Submission Failed(const char* stage, NTSTATUS status) {
    Submission r;
    r.stage = stage;
    r.status = status;
    return r;
}

// SubmitCommand of `bytes` of buffer `b`.
Submission Submit(Device* device, const Target& t, DmaBuffer* b, ULONG bytes, ULONG private_bytes, ULONG flags,
                  ULONG fence) {
    DXGKARG_SUBMITCOMMAND s{};
    s.hContext = t.driver_device;
    s.DmaBufferSegmentId = t.config.dma_segment_id;
    s.DmaBufferPhysicalAddress = MakePhysical(b->bus);
    s.DmaBufferSize = b->size;
    s.DmaBufferSubmissionStartOffset = 0;
    s.DmaBufferSubmissionEndOffset = bytes;
    s.pDmaBufferPrivateData = b->private_data.data();
    s.DmaBufferPrivateDataSize = static_cast<ULONG>(b->private_data.size());
    s.DmaBufferPrivateDataSubmissionStartOffset = 0;
    s.DmaBufferPrivateDataSubmissionEndOffset = private_bytes;
    s.SubmissionFenceId = fence;
    s.Flags = flags;
    Submission r;
    r.fence = fence;
    r.dma_bus = b->bus;
    // The commands are copied out before the call, while the lease still protects the buffer;
    // afterwards it may be reused. Whole words are kept, so 10 bytes give 2 words.
    r.dma.assign(static_cast<const uint32_t*>(b->cpu), static_cast<const uint32_t*>(b->cpu) + bytes / 4);
    r.status = t.table.DxgkDdiSubmitCommand(t.adapter, &s);
    if (!NT_SUCCESS(r.status)) r.stage = "SubmitCommand";
    // A refused submission never completes: its buffer is free again.
    ReleaseBuffer(device, b, NT_SUCCESS(r.status) ? fence : 0);
    return r;
}

// Paging buffers the paging operations built go the same way.
NTSTATUS SubmitPaging(Device* device, const PagingBuffer& p) {
    Target t;
    // The paging hook is shared by all devices, so it may be called for one with no scheduler
    // attached. Its buffers are then just built, and the operation goes on.
    if (!TargetOf(device, &t) || !t.driver_device || !t.table.DxgkDdiSubmitCommand) return STATUS_SUCCESS;
    DXGKARG_SUBMITCOMMAND s{};
    s.hContext = t.driver_device;
    s.DmaBufferSegmentId = p.segment;
    s.DmaBufferPhysicalAddress = MakePhysical(p.bus);
    s.DmaBufferSize = p.size;
    s.DmaBufferSubmissionEndOffset = p.used;
    s.pDmaBufferPrivateData = p.private_data;
    s.DmaBufferPrivateDataSize = p.private_size;
    s.DmaBufferPrivateDataSubmissionEndOffset = p.private_size;
    s.SubmissionFenceId = NextFence(device);
    s.Flags = DXGK_SUBMITCOMMANDFLAGS_PAGING;
    const NTSTATUS status = t.table.DxgkDdiSubmitCommand(t.adapter, &s);
    // A refused submission would never signal its fence, so waiting for it would be pointless.
    if (!NT_SUCCESS(status)) return status;
    // The contents must have moved before the operation counts as done.
    return WaitForFence(device, s.SubmissionFenceId) ? STATUS_SUCCESS : STATUS_IO_TIMEOUT;
}

}  // namespace

// --- records ---------------------------------------------------------------------

void NotifyInterruptLocked(Device* device, const DXGKARGCB_NOTIFY_INTERRUPT_DATA& data) {
    // Creates the records on the first notification, which may come before a scheduler is
    // attached.
    Records& r = Table()[device];
    r.interrupts.push_back(data);
    if (data.InterruptType == DXGK_INTERRUPT_DMA_COMPLETED) {
        // Taking the maximum keeps the value from falling: 7 followed by a late 5 stays 7.
        r.completed = std::max(r.completed, data.DmaCompleted.SubmissionFenceId);
    } else if (data.InterruptType == DXGK_INTERRUPT_DMA_PREEMPTED) {
        // A preemption counts the last fence that finished before it, not the preemption's own
        // fence.
        r.completed = std::max(r.completed, data.DmaPreempted.LastCompletedFenceId);
    }
}

void NotifyDpcLocked(Device* device) { ++Table()[device].dpc_notifications; }

// Erasing the records destroys the Sched too and frees its DMA buffers, without calling
// DestroyDevice; SchedulerDetach is the path that does.
void SchedulerReleaseLocked(Device* device) { Table().erase(device); }

void SchedulerResetLocked() { Table().clear(); }

std::vector<DXGKARGCB_NOTIFY_INTERRUPT_DATA> NotifiedInterrupts(const Device* device) {
    std::lock_guard<std::mutex> lock(S().mu);
    Records* r = FindLocked(device);
    return r ? r->interrupts : std::vector<DXGKARGCB_NOTIFY_INTERRUPT_DATA>{};
}

std::vector<DXGKARGCB_NOTIFY_INTERRUPT_DATA> NotifiedInterrupts(const Device* device, DXGK_INTERRUPT_TYPE type) {
    // The other overload takes the lock and returns a copy, so the filtering runs unlocked.
    std::vector<DXGKARGCB_NOTIFY_INTERRUPT_DATA> all = NotifiedInterrupts(device), out;
    for (const auto& d : all) {
        if (d.InterruptType == type) out.push_back(d);
    }
    return out;
}

size_t NotifyDpcCount(const Device* device) {
    std::lock_guard<std::mutex> lock(S().mu);
    Records* r = FindLocked(device);
    return r ? r->dpc_notifications : 0;
}

// The completed fence is kept, because TakeBuffer and WaitForFence measure against it.
void ClearNotifications(Device* device) {
    std::lock_guard<std::mutex> lock(S().mu);
    if (Records* r = FindLocked(device)) {
        r->interrupts.clear();
        r->dpc_notifications = 0;
    }
}

ULONG CompletedFence(const Device* device) {
    std::lock_guard<std::mutex> lock(S().mu);
    Records* r = FindLocked(device);
    return r ? r->completed : 0;
}

// --- attach ------------------------------------------------------------------------

NTSTATUS SchedulerAttach(Device* device, const SchedulerConfig& config) {
    // Render, Patch and SubmitCommand are required here since every command buffer needs them.
    // Routines such as DxgkDdiPreemptCommand are tested where they are called.
    Target t;
    if (!TargetOf(device, &t) || !t.table.DxgkDdiRender || !t.table.DxgkDdiPatch ||
        !t.table.DxgkDdiSubmitCommand) {
        return STATUS_INVALID_PARAMETER;
    }
    // Attaching again succeeds but ignores the new config; detach first to change it.
    if (SchedulerAttached(device)) return STATUS_SUCCESS;
    HANDLE driver_device = nullptr;
    DXGK_DEVICEINFO info{};
    // Called without S().mu and before anything is recorded, so a failure leaves nothing to undo.
    const NTSTATUS status = CreateDevice(device, &driver_device, &info);
    if (!NT_SUCCESS(status)) return status;
    if (config.chip) {
        // The engines are added once per chip and outlive a detach, so a later attach finds them.
        if (!plat::ChipEnginesOf(config.chip)) plat::ChipAddEngines(config.chip);
        plat::ChipEnginesOf(config.chip)->SetPollAdvance(config.poll_advance);
    }
    {
        std::lock_guard<std::mutex> lock(S().mu);
        auto s = std::make_unique<Sched>();
        s->config = config;
        s->driver_device = driver_device;
        s->info = info;
        Table()[device].sched = std::move(s);
    }
    // Installed last, when SubmitPaging can already find the scheduler it needs.
    SetPagingSubmit(SubmitPaging);
    return STATUS_SUCCESS;
}

void SchedulerDetach(Device* device) {
    std::unique_ptr<Sched> s;
    {
        std::lock_guard<std::mutex> lock(S().mu);
        Records* r = FindLocked(device);
        if (!r || !r->sched) return;
        // Moving the scheduler out under the lock makes the device count as detached at once,
        // while notifications and the completed fence stay in the records.
        s = std::move(r->sched);
    }
    if (plat::ChipEngines* e = Engines(s->config)) e->SetPollAdvance(0);
    // The driver's device is destroyed first; the buffers are freed afterwards, when s goes out of
    // scope.
    DestroyDevice(device, s->driver_device);
}

bool SchedulerAttached(const Device* device) {
    std::lock_guard<std::mutex> lock(S().mu);
    return SchedLocked(device) != nullptr;
}

HANDLE SchedulerDriverDevice(const Device* device) {
    std::lock_guard<std::mutex> lock(S().mu);
    Sched* s = SchedLocked(device);
    return s ? s->driver_device : nullptr;
}

// Returns the last fence handed out, which may belong to a preemption or to a submission the
// driver refused.
ULONG SubmittedFence(const Device* device) {
    std::lock_guard<std::mutex> lock(S().mu);
    Sched* s = SchedLocked(device);
    return s ? s->next_fence : 0;
}

// --- the road of a command buffer ---------------------------------------------------

Submission Render(Device* device, const RenderRequest& q) {
    // Takes a command through the driver's Render, Patch and SubmitCommand in one DMA buffer. Each
    // failure after TakeBuffer must release the buffer with fence 0, or it stays leased and is
    // lost to later work.
    Target t;
    if (!TargetOf(device, &t) || !t.driver_device) return Failed("", STATUS_INVALID_PARAMETER);
    std::vector<DXGK_ALLOCATIONLIST> allocations = q.allocations;
    // An explicit allocation list wins; handles are turned into one only when it is empty.
    if (allocations.empty() && !q.handles.empty()) {
        allocations.resize(q.handles.size());
        std::unique_ptr<bool[]> writes(new bool[q.handles.size()]);
        // A short writes list counts as false for the rest: three handles with writes {true} give
        // true, false, false.
        for (size_t i = 0; i < q.handles.size(); ++i) writes[i] = i < q.writes.size() && q.writes[i];
        const NTSTATUS s =
            BuildAllocationList(device, q.handles.data(), writes.get(), q.handles.size(), allocations.data());
        if (!NT_SUCCESS(s)) return Failed("", s);
    }
    DmaBuffer* b = TakeBuffer(device);
    if (!b) return Failed("", STATUS_NO_MEMORY);
    // A reused buffer still holds the previous submission's private data.
    std::fill(b->private_data.begin(), b->private_data.end(), 0);
    // The output list has room for at least as many entries as the input: with no size from the
    // driver and 5000 patches it gets 5000, not 3072.
    const ULONG list_size = std::max<ULONG>(t.info.PatchLocationListSize ? t.info.PatchLocationListSize
                                                                          : kDefaultListSize,
                                            static_cast<ULONG>(q.patches.size()));
    std::vector<D3DDDI_PATCHLOCATIONLIST> out(list_size);
    const std::vector<D3DDDI_PATCHLOCATIONLIST> in = q.patches;

    DXGKARG_RENDER r{};
    r.pCommand = q.command;
    r.CommandLength = q.length;
    r.pDmaBuffer = b->cpu;
    r.DmaSize = b->size;
    r.pDmaBufferPrivateData = b->private_data.data();
    r.DmaBufferPrivateDataSize = static_cast<ULONG>(b->private_data.size());
    r.pAllocationList = allocations.empty() ? nullptr : allocations.data();
    r.AllocationListSize = static_cast<ULONG>(allocations.size());
    r.pPatchLocationListIn = in.empty() ? nullptr : in.data();
    r.PatchLocationListInSize = static_cast<ULONG>(in.size());
    r.pPatchLocationListOut = out.data();
    r.PatchLocationListOutSize = list_size;
    r.DmaBufferSegmentId = t.config.dma_segment_id;
    r.DmaBufferPhysicalAddress = MakePhysical(b->bus);
    NTSTATUS status = t.table.DxgkDdiRender(t.driver_device, &r);
    if (!NT_SUCCESS(status)) {
        ReleaseBuffer(device, b, 0);
        return Failed("Render", status);
    }
    // Render reports its output by advancing the three pointers, so the sizes are differences from
    // their starts. One moved backwards by 4 turns into 0xFFFFFFFC and fails the range check
    // below.
    const auto used = static_cast<ULONG>(static_cast<uint8_t*>(r.pDmaBuffer) - static_cast<uint8_t*>(b->cpu));
    const auto private_used = static_cast<ULONG>(static_cast<uint8_t*>(r.pDmaBufferPrivateData) -
                                                 b->private_data.data());
    const auto patches = static_cast<ULONG>(r.pPatchLocationListOut - out.data());
    if (used > b->size || private_used > b->private_data.size() || patches > list_size) {
        ReleaseBuffer(device, b, 0);
        return Failed("Render", STATUS_INVALID_PARAMETER);
    }
    out.resize(patches);

    // The fence is taken once Render has succeeded. If Patch then fails, the number is simply
    // skipped.
    const ULONG fence = NextFence(device);
    DXGKARG_PATCH p{};
    p.hDevice = t.driver_device;
    p.DmaBufferSegmentId = t.config.dma_segment_id;
    p.DmaBufferPhysicalAddress = MakePhysical(b->bus);
    p.pDmaBuffer = b->cpu;
    p.DmaBufferSize = b->size;
    p.DmaBufferSubmissionEndOffset = used;
    p.pDmaBufferPrivateData = b->private_data.data();
    p.DmaBufferPrivateDataSize = static_cast<ULONG>(b->private_data.size());
    p.DmaBufferPrivateDataSubmissionEndOffset = private_used;
    p.pAllocationList = r.pAllocationList;
    p.AllocationListSize = r.AllocationListSize;
    p.pPatchLocationList = out.empty() ? nullptr : out.data();
    p.PatchLocationListSize = patches;
    p.PatchLocationListSubmissionLength = patches;
    p.SubmissionFenceId = fence;
    p.Flags = q.flags;
    status = t.table.DxgkDdiPatch(t.adapter, &p);
    if (!NT_SUCCESS(status)) {
        ReleaseBuffer(device, b, 0);
        // The patch list is returned with the failure so that the caller can see what the driver
        // refused.
        Submission f = Failed("Patch", status);
        f.patches = out;
        return f;
    }
    Submission s = Submit(device, t, b, used, private_used, q.flags, fence);
    s.patches = std::move(out);
    return s;
}

NTSTATUS AcquireDmaBuffer(Device* device, DmaBufferView* view) {
    Target t;
    if (!view || !TargetOf(device, &t) || !t.driver_device) return STATUS_INVALID_PARAMETER;
    // The buffer stays leased until SubmitDmaBuffer accepts it, so it is not handed out again
    // meanwhile.
    DmaBuffer* b = TakeBuffer(device);
    if (!b) return STATUS_NO_MEMORY;
    std::fill(b->private_data.begin(), b->private_data.end(), 0);
    view->cpu = b->cpu;
    view->bus = b->bus;
    view->size = b->size;
    view->segment_id = t.config.dma_segment_id;
    view->private_data = b->private_data.data();
    view->private_size = static_cast<ULONG>(b->private_data.size());
    return STATUS_SUCCESS;
}

Submission SubmitDmaBuffer(Device* device, const DmaBufferView& view, ULONG bytes, ULONG private_bytes,
                           ULONG flags) {
    Target t;
    if (!TargetOf(device, &t) || !t.driver_device) return Failed("", STATUS_INVALID_PARAMETER);
    DmaBuffer* b = nullptr;
    {
        std::lock_guard<std::mutex> lock(S().mu);
        if (Sched* s = SchedLocked(device)) {
            for (auto& x : s->buffers) {
                // Matching on the lease as well as the address means a view works for one
                // submission; submitting it again finds no leased buffer, unless it has been
                // handed out anew.
                if (x->cpu == view.cpu && x->leased) b = x.get();
            }
        }
    }
    // Sizes beyond the buffer are refused before a fence is used up, and the lease stays, so the
    // caller can submit again with correct ones.
    if (!b || bytes > b->size || private_bytes > b->private_data.size()) {
        return Failed("", STATUS_INVALID_PARAMETER);
    }
    return Submit(device, t, b, bytes, private_bytes, flags, NextFence(device));
}

NTSTATUS Preempt(Device* device, ULONG* fence) {
    Target t;
    if (!TargetOf(device, &t) || !t.driver_device || !t.table.DxgkDdiPreemptCommand) {
        return STATUS_INVALID_PARAMETER;
    }
    DXGKARG_PREEMPTCOMMAND p{};
    // Preemptions draw from the same sequence as submissions, so their fences order against each
    // other. *fence is set even if the driver then refuses.
    p.PreemptionFenceId = NextFence(device);
    p.LastCompletedFenceId = CompletedFence(device);
    if (fence) *fence = p.PreemptionFenceId;
    return t.table.DxgkDdiPreemptCommand(t.adapter, &p);
}

NTSTATUS QueryCurrentFence(Device* device, ULONG* current) {
    Target t;
    if (!TargetOf(device, &t) || !t.table.DxgkDdiQueryCurrentFence) return STATUS_INVALID_PARAMETER;
    DXGKARG_QUERYCURRENTFENCE q{};
    const NTSTATUS s = t.table.DxgkDdiQueryCurrentFence(t.adapter, &q);
    if (current) *current = q.CurrentFence;
    // Runs a DPC the driver may have queued while answering, so that its effects are in place when
    // the caller looks at the completed fence again.
    RunQueuedDpc(device);
    return s;
}

// --- running the chip -----------------------------------------------------------------

RunStats RunEngine(Device* device, uint64_t max_words) {
    // Alternates between running a chunk of engine work, servicing the interrupt line and running
    // DPCs, until the chip is idle, the word budget is spent or nothing moves. No lock is held,
    // since the driver's callbacks take S().mu.
    RunStats st;
    Target t;
    if (!TargetOf(device, &t)) return st;
    plat::ChipEngines* e = Engines(t.config);
    const uint32_t chunk = t.config.run_chunk ? t.config.run_chunk : 256;
    uint64_t left = max_words;
    for (;;) {
        uint32_t ran = 0;
        if (e && left > 0) {
            // The last chunk is cut to the budget: 300 words in chunks of 256 run as 256 and then
            // 44.
            ran = e->Run(static_cast<uint32_t>(std::min<uint64_t>(chunk, left)));
            st.words += ran;
            left -= ran;
        }
        // The interrupt line, as the interrupt controller sees it.
        uint32_t calls = 0;
        // The line is a level, not an event, so the routine is called again for as long as it
        // stays raised, whether or not the driver claimed the interrupt.
        while (t.config.chip && plat::ChipInterruptLine(t.config.chip) && t.table.DxgkDdiInterruptRoutine) {
            // Without this limit, a driver that does not clear its interrupt source would keep the
            // loop running forever.
            if (calls == t.config.interrupt_limit) {
                st.stuck_line = true;
                plat::LogPrintf(plat::LogSource::Platform,
                                "dxgk scheduler: interrupt line still raised after %u calls", calls);
                break;
            }
            KIRQL old = 0;
            // The interrupt routine runs at raised IRQL, as it would in the kernel, and the old
            // level is restored before any DPC runs.
            KeRaiseIrql(HIGH_LEVEL, &old);
            const BOOLEAN claimed = t.table.DxgkDdiInterruptRoutine(t.adapter, 0);
            KeLowerIrql(old);
            ++calls;
            ++st.interrupts;
            if (claimed) ++st.claimed;
        }
        while (RunQueuedDpc(device)) ++st.dpcs;
        st.dpcs += static_cast<uint32_t>(NtosRunQueuedDpcs());
        if (st.stuck_line) break;
        const bool idle = !e || e->Idle();
        // Idle also requires a low interrupt line, because a DPC may have raised it again; in that
        // case the loop goes round once more to service it.
        if (ran == 0 && idle && !(t.config.chip && plat::ChipInterruptLine(t.config.chip))) {
            st.idle = true;
            break;
        }
        if (left == 0 || (ran == 0 && !idle && e->Stuck())) break;
        if (ran == 0 && !idle) break;  // busy without progress (a DMA or fill held back)
    }
    return st;
}

bool WaitForFence(Device* device, ULONG fence, uint64_t max_words) {
    // Completion is cumulative, so a higher completed fence satisfies this one, and fence 0
    // returns true at once.
    if (CompletedFence(device) >= fence) return true;
    uint64_t left = max_words;
    bool asked = false;
    while (left > 0) {
        const RunStats st = RunEngine(device, left);
        // Clamped at zero, because the unsigned difference would otherwise wrap to a huge budget.
        left = st.words >= left ? 0 : left - st.words;
        if (CompletedFence(device) >= fence) return true;
        if (st.idle) {
            // The driver has already been asked and the chip is idle again, so nothing is left
            // that could complete the fence.
            if (asked) return false;
            // Idle and still not reported: ask the driver, once.
            ULONG current = 0;
            QueryCurrentFence(device, &current);
            asked = true;
            if (CompletedFence(device) >= fence) return true;
            continue;
        }
        // No words ran and the chip is not idle, so another round would not get further.
        if (st.words == 0) return false;
    }
    return CompletedFence(device) >= fence;
}

NTSTATUS ResetFromTimeout(Device* device) {
    Target t;
    if (!TargetOf(device, &t)) return STATUS_INVALID_PARAMETER;
    // Both routines are checked before the first is called, so a driver lacking Restart is not
    // left reset and stopped.
    if (!t.table.DxgkDdiResetFromTimeout || !t.table.DxgkDdiRestartFromTimeout) return STATUS_NOT_SUPPORTED;
    const NTSTATUS s = t.table.DxgkDdiResetFromTimeout(t.adapter);
    if (!NT_SUCCESS(s)) return s;
    {
        // The engine restarted: what was in flight will not complete, so
        // its buffers are free again (the graphics kernel resubmits work).
        std::lock_guard<std::mutex> lock(S().mu);
        if (Sched* sched = SchedLocked(device)) {
            for (auto& b : sched->buffers) {
                // Leased buffers were not submitted and still belong to their callers, so they are
                // left alone. Fence numbering goes on where it was.
                if (!b->leased) b->fence = 0;
            }
        }
    }
    return t.table.DxgkDdiRestartFromTimeout(t.adapter);
}

NTSTATUS GetScanLine(Device* device, DXGKARG_GETSCANLINE* args) {
    Target t;
    // Needs a started device but no attached scheduler; the same holds for SetSourceAddress and
    // Escape.
    if (!args || !TargetOf(device, &t)) return STATUS_INVALID_PARAMETER;
    if (!t.table.DxgkDdiGetScanLine) return STATUS_NOT_SUPPORTED;
    return t.table.DxgkDdiGetScanLine(t.adapter, args);
}

NTSTATUS SetSourceAddress(Device* device, const DXGKARG_SETVIDPNSOURCEADDRESS* args) {
    Target t;
    if (!args || !TargetOf(device, &t)) return STATUS_INVALID_PARAMETER;
    if (!t.table.DxgkDdiSetVidPnSourceAddress) return STATUS_NOT_SUPPORTED;
    return t.table.DxgkDdiSetVidPnSourceAddress(t.adapter, args);
}

NTSTATUS Escape(Device* device, void* data, ULONG size) {
    Target t;
    if (!TargetOf(device, &t)) return STATUS_INVALID_PARAMETER;
    if (!t.table.DxgkDdiEscape) return STATUS_NOT_SUPPORTED;
    // The driver works on a copy, not on the caller's memory. With a size but null data it sees
    // that many zero bytes, and nothing is copied back.
    std::vector<uint8_t> copy(size);
    if (size && data) std::memcpy(copy.data(), data, size);
    DXGKARG_ESCAPE e{};
    e.hDevice = t.driver_device;
    e.pPrivateDriverData = size ? copy.data() : nullptr;
    e.PrivateDriverDataSize = size;
    const NTSTATUS s = t.table.DxgkDdiEscape(t.adapter, &e);
    // Copied back whatever the status, so the caller also sees what a failing escape wrote.
    if (size && data) std::memcpy(data, copy.data(), size);
    return s;
}

}  // namespace dxgk
