// Fences: where the engine's completed submission and preemption fences are
// read (the kernel's own fence page on chips that write fences to memory,
// else the engine's fence register and the last preemption the driver
// requested), their report to the graphics kernel, and
// DxgkDdiQueryCurrentFence.
#pragma once
#include <cstdint>
#include "platform/base/status.h"
#include "platform/base/types.h"
#include "platform/dxgkrnl/dxgk_submit.h"

struct AdapterContext;

constexpr uint32_t kRegCompletedFence = 0x474;  // where fences are not written to memory

// The completed and preemption fences as the engine left them.
void ReadEngineFences(AdapterContext* ctx, ULONG* completed, ULONG* preempted);

// Tells the graphics kernel what changed since the last report: a new
// preemption fence as DMA_PREEMPTED (with the completed fence; both are
// then recorded as reported), else a new completed fence as DMA_COMPLETED.
// A fence is taken only when it lies between the last one reported and the
// last one submitted (preemption: requested), in wrapping order; any other
// value is an engine fault (HwState::ring.fence_faults), logged and never
// reported. TRUE when it notified.
BOOLEAN ReportFences(AdapterContext* ctx, ULONG completed, ULONG preempted);

// Asks the graphics kernel to queue the DPC (DxgkCbQueueDpc); its result.
BOOLEAN QueueDpcWrapper(AdapterContext* ctx);

// Reports changed fences (and queues the DPC when it did) and returns the
// completed fence in CurrentFence. STATUS_INVALID_PARAMETER without an
// adapter or arguments, else STATUS_SUCCESS.
NTSTATUS DxgkDdiQueryCurrentFence(HANDLE adapter, DXGKARG_QUERYCURRENTFENCE* args);
