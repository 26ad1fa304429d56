// Submission to the engine: DxgkDdiSubmitCommand writes a short sequence
// into the ring for each DMA buffer (an indirect call of the buffer, or,
// for buffers the engine must not fetch, nothing after the CPU has run the
// buffer's register writes itself), then the fence write and the trailing
// end blocks. DxgkDdiPreemptCommand writes a preemption fence.
#pragma once
#include <cstdint>
#include "platform/base/status.h"
#include "platform/base/types.h"
#include "platform/dxgkrnl/dxgk_submit.h"

struct AdapterContext;

// Ring words a submission may need besides its buffer's dwords.
constexpr uint32_t kSubmitReserveExtra = 168;
// Trailing end blocks after every submission.
constexpr uint32_t kSubmitTrailingBlocks = 17;
// Fence ops (nivra/command_words.h).
constexpr uint32_t kSubmitFenceOp = 0x13;
constexpr uint32_t kSubmitFenceOpPolled = 0x11;  // the chip that raises no fence interrupt
constexpr uint32_t kSubmitFenceOpMemory = 0x04;

// Writes one submission into the ring, or with `submission` null one
// preemption fence. Returns
//   STATUS_SUCCESS               committed (a CPU-executed buffer that
//                                stopped at a word it does not know still
//                                gets its fence);
//   STATUS_DEVICE_NOT_READY      no ring (SubmitWithoutRing serves those adapters);
//   STATUS_INVALID_PARAMETER     a submitted range outside the buffer, not
//                                in whole 16-byte units, or a buffer the
//                                driver cannot reach;
//   STATUS_IO_TIMEOUT            the ring had no room, or the engine stayed
//                                busy, within the wait limits;
//   STATUS_ACCESS_VIOLATION      the CPU-executed buffer could not be read.
// Every failure leaves the ring as it was: nothing committed, no fence.
NTSTATUS SubmitToRing(AdapterContext* ctx, const DXGKARG_SUBMITCOMMAND* submission, ULONG preemption_fence);

// The submission road of an adapter without a command ring (the Ketrin
// parts): the CPU runs every buffer under the CPU interpreter's rules (a
// user buffer makes only the writes of a user buffer), and its fence is
// complete when the buffer has run; with `submission` null the preemption
// fence is complete at once. The fences are reported before it returns.
// Fails as SubmitToRing does, without STATUS_DEVICE_NOT_READY.
NTSTATUS SubmitWithoutRing(AdapterContext* ctx, const DXGKARG_SUBMITCOMMAND* submission, ULONG preemption_fence);

// Starts the ring on the first submission after the adapter start and after
// a display re-initialisation asked for it. STATUS_DEVICE_NOT_READY without
// ring memory (the driver then refuses to submit).
NTSTATUS EnsureRingStarted(AdapterContext* ctx);

// STATUS_SUCCESS or one of SubmitToRing's failures (the graphics kernel
// treats them as a hung engine and resets it).
NTSTATUS DxgkDdiSubmitCommand(HANDLE adapter, const DXGKARG_SUBMITCOMMAND* args);
// Waits for the engine to be idle, then writes the preemption fence.
NTSTATUS DxgkDdiPreemptCommand(HANDLE adapter, const DXGKARG_PREEMPTCOMMAND* args);
