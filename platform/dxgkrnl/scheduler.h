// The graphics kernel's scheduler, as far as the stand-in plays it: one
// engine node per adapter, fence ids, the road of a command buffer (Render,
// then Patch, then SubmitCommand), running the chip model, calling the
// driver's interrupt routine whenever the chip raises its line and then the
// DPC it queued, and the records of what the driver reported
// (DxgkCbNotifyInterrupt, DxgkCbNotifyDpc) that tests read.
//
// DMA buffers are the stand-in's: physically contiguous RAM below 4 GB
// whose bus address is its physical address (as the AGP pool gives the
// ring), placed in the segment the configuration names. A buffer is reused
// once its submission's fence was reported complete.
//
// The chip moves only inside the scheduler's runs, and while the driver
// polls the engine's status (SchedulerConfig::poll_advance), so a fence or
// an interrupt happens at a known point.
//
// Every routine calls the driver with the stand-in's mutex released.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>
#include "platform/dxgkrnl/dxgk_memory.h"
#include "platform/dxgkrnl/dxgk_submit.h"
#include "platform/dxgkrnl/dxgkrnl.h"

namespace plat {
class ChipModel;
}

namespace dxgk {

struct Device;

// --- what the driver reported ---------------------------------------------------

// The DxgkCbNotifyInterrupt records of the device, in order.
std::vector<DXGKARGCB_NOTIFY_INTERRUPT_DATA> NotifiedInterrupts(const Device* device);
// The records of one type.
std::vector<DXGKARGCB_NOTIFY_INTERRUPT_DATA> NotifiedInterrupts(const Device* device, DXGK_INTERRUPT_TYPE type);
// DxgkCbNotifyDpc calls of the device.
size_t NotifyDpcCount(const Device* device);
void ClearNotifications(Device* device);
// The highest submission fence the driver reported complete (through
// DMA_COMPLETED, or as the last completed fence of DMA_PREEMPTED).
ULONG CompletedFence(const Device* device);

// --- the scheduler of one adapter -------------------------------------------------

struct SchedulerConfig {
    plat::ChipModel* chip = nullptr;  // the chip behind the adapter; its engines are added when missing
    ULONG dma_segment_id = 0;         // segment of the DMA buffers: 0 system memory
    uint32_t poll_advance = 64;       // engine words each poll of an engine register runs (0: none)
    uint32_t run_chunk = 256;         // engine words between two looks at the interrupt line
    uint32_t interrupt_limit = 64;    // interrupt routine calls per look before the line counts as stuck
};

// Creates the driver's device (DxgkDdiCreateDevice) and takes the chip. A
// started adapter with the Render, Patch and SubmitCommand routines is
// needed (STATUS_INVALID_PARAMETER otherwise); the device's failure status
// when it refuses.
NTSTATUS SchedulerAttach(Device* device, const SchedulerConfig& config);
// Destroys the driver's device and frees the DMA buffers; the engines'
// polling is switched off again.
void SchedulerDetach(Device* device);
bool SchedulerAttached(const Device* device);
// The driver's device handle (what Render receives), or null.
HANDLE SchedulerDriverDevice(const Device* device);

// A command buffer on its way: the caller's user-mode buffer (registered
// with the user guard) and its lists. The allocation list is `allocations`
// as given, or, when empty, built from `handles` (BuildAllocationList).
struct RenderRequest {
    const void* command = nullptr;
    ULONG length = 0;
    std::vector<DXGK_ALLOCATIONLIST> allocations;
    std::vector<D3DKMT_HANDLE> handles;
    std::vector<bool> writes;                      // per handle, optional
    std::vector<D3DDDI_PATCHLOCATIONLIST> patches;
    ULONG flags = 0;                                // DXGK_SUBMITCOMMANDFLAGS_*
};

// What became of one submission.
struct Submission {
    NTSTATUS status = STATUS_SUCCESS;  // the first failure, or success
    std::string stage;                 // "Render", "Patch", "SubmitCommand" or "" (the stand-in)
    ULONG fence = 0;                   // the SubmissionFenceId (0 when it never reached SubmitCommand)
    uint64_t dma_bus = 0;              // bus address of the DMA buffer
    std::vector<uint32_t> dma;         // the DMA buffer's words as submitted
    std::vector<D3DDDI_PATCHLOCATIONLIST> patches;  // Render's output list
};

// Render, Patch and SubmitCommand for one command buffer. The chip does not
// run (beyond the driver's own polls).
Submission Render(Device* device, const RenderRequest& request);

// A DMA buffer of the device, for builders other than Render (paging,
// present): free for writing until it is submitted.
struct DmaBufferView {
    void* cpu = nullptr;
    uint64_t bus = 0;
    ULONG size = 0;
    ULONG segment_id = 0;
    void* private_data = nullptr;
    ULONG private_size = 0;
};
NTSTATUS AcquireDmaBuffer(Device* device, DmaBufferView* buffer);
// SubmitCommand of the first `bytes` of an acquired buffer (and
// `private_bytes` of its private data) with a new fence.
Submission SubmitDmaBuffer(Device* device, const DmaBufferView& buffer, ULONG bytes, ULONG private_bytes,
                           ULONG flags);

// DxgkDdiPreemptCommand with a new fence id (returned in *fence).
NTSTATUS Preempt(Device* device, ULONG* fence = nullptr);
// DxgkDdiQueryCurrentFence.
NTSTATUS QueryCurrentFence(Device* device, ULONG* current);

struct RunStats {
    uint64_t words = 0;        // engine words executed
    uint32_t interrupts = 0;   // interrupt routine calls
    uint32_t claimed = 0;      // calls that returned TRUE
    uint32_t dpcs = 0;         // DPC routine calls (and the driver's own DPCs)
    bool idle = false;         // the engines had nothing left to do
    bool stuck_line = false;   // the line stayed raised past the interrupt limit
};
// Runs the engines for up to `max_words` words, servicing the interrupt
// line between chunks: the interrupt routine (at interrupt level) while the
// line is raised, then the queued DPCs. Ends early when the engines are
// idle and the line is low.
RunStats RunEngine(Device* device, uint64_t max_words = 1u << 22);
// Runs until the driver reports `fence` complete or the budget ends. Once
// the engines are idle without that report, the driver is asked for the
// current fence (as the graphics kernel does when a fence is late). True
// when the fence was reported.
bool WaitForFence(Device* device, ULONG fence, uint64_t max_words = 1u << 22);
// The last fence id handed out.
ULONG SubmittedFence(const Device* device);
// What the graphics kernel does about a fence that does not come: the
// driver's DxgkDdiResetFromTimeout, then DxgkDdiRestartFromTimeout when the
// reset succeeded; the DMA buffers of the lost submissions are free again.
// STATUS_NOT_SUPPORTED without those routines.
NTSTATUS ResetFromTimeout(Device* device);

// DxgkDdiEscape on a kernel copy of `data` (copied back afterwards).
// STATUS_NOT_SUPPORTED when the driver has no escape routine.
NTSTATUS Escape(Device* device, void* data, ULONG size);
// DxgkDdiGetScanLine of the device's adapter (args->VidPnTargetId in).
NTSTATUS GetScanLine(Device* device, DXGKARG_GETSCANLINE* args);
// DxgkDdiSetVidPnSourceAddress: the source scans out from the address.
NTSTATUS SetSourceAddress(Device* device, const DXGKARG_SETVIDPNSOURCEADDRESS* args);

// Stand-in internals (dxgk_state.h's mutex held).
void NotifyInterruptLocked(Device* device, const DXGKARGCB_NOTIFY_INTERRUPT_DATA& data);
void NotifyDpcLocked(Device* device);
void SchedulerReleaseLocked(Device* device);
void SchedulerResetLocked();

}  // namespace dxgk
