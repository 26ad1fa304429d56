// Records of the graphics kernel's command DDIs as the display miniport sees
// them: the patch-location list of a command buffer, Render, Patch,
// SubmitCommand, PreemptCommand, QueryCurrentFence, the interrupt
// notification and the escape. This platform's own definitions; the records
// that cross from user mode carry static_asserts on their layout.
//
// The allocation list (DXGK_ALLOCATIONLIST) is in dxgk_memory.h.
#pragma once
#include <cstddef>
#include <cstdint>
#include "platform/base/types.h"
#include "platform/dxgkrnl/dxgkrnl.h"

struct DXGK_ALLOCATIONLIST;

// ---------------------------------------------------------------------------
// One patch location of a command buffer, as the user-mode driver writes it
// (24 bytes, the same in 32-bit and 64-bit processes).

struct D3DDDI_PATCHLOCATIONLIST {
    ULONG AllocationIndex;   // index into the allocation list
    ULONG SlotId;            // bits 0-23 the slot id, bits 24-31 reserved
    ULONG DriverId;          // the driver's own word: the patch form in bits 0-7
    ULONG AllocationOffset;  // byte offset inside the allocation
    ULONG PatchOffset;       // byte offset of the patched word in the command buffer
    ULONG SplitOffset;       // byte offset of the split location in the command buffer
};
static_assert(sizeof(D3DDDI_PATCHLOCATIONLIST) == 24);
static_assert(offsetof(D3DDDI_PATCHLOCATIONLIST, AllocationIndex) == 0);
static_assert(offsetof(D3DDDI_PATCHLOCATIONLIST, SlotId) == 4);
static_assert(offsetof(D3DDDI_PATCHLOCATIONLIST, DriverId) == 8);
static_assert(offsetof(D3DDDI_PATCHLOCATIONLIST, AllocationOffset) == 12);
static_assert(offsetof(D3DDDI_PATCHLOCATIONLIST, PatchOffset) == 16);
static_assert(offsetof(D3DDDI_PATCHLOCATIONLIST, SplitOffset) == 20);

// ---------------------------------------------------------------------------
// DxgkDdiRender: turns a command buffer into a DMA buffer. The command
// buffer is user memory; the lists are the kernel's copies. On success the
// driver advances pDmaBuffer, pDmaBufferPrivateData and pPatchLocationListOut
// past what it wrote.

struct DXGKARG_RENDER {
    const void* pCommand;
    ULONG CommandLength;
    void* pDmaBuffer;
    ULONG DmaSize;
    void* pDmaBufferPrivateData;
    ULONG DmaBufferPrivateDataSize;
    DXGK_ALLOCATIONLIST* pAllocationList;
    ULONG AllocationListSize;
    const D3DDDI_PATCHLOCATIONLIST* pPatchLocationListIn;
    ULONG PatchLocationListInSize;
    D3DDDI_PATCHLOCATIONLIST* pPatchLocationListOut;
    ULONG PatchLocationListOutSize;
    ULONG MultipassOffset;
    ULONG DmaBufferSegmentId;
    PHYSICAL_ADDRESS DmaBufferPhysicalAddress;
};

// ---------------------------------------------------------------------------
// DxgkDdiPatch: writes the allocations' final addresses into a DMA buffer
// before it is submitted.

struct DXGKARG_PATCH {
    HANDLE hDevice;
    ULONG DmaBufferSegmentId;
    PHYSICAL_ADDRESS DmaBufferPhysicalAddress;
    void* pDmaBuffer;
    ULONG DmaBufferSize;
    ULONG DmaBufferSubmissionStartOffset;
    ULONG DmaBufferSubmissionEndOffset;
    void* pDmaBufferPrivateData;
    ULONG DmaBufferPrivateDataSize;
    ULONG DmaBufferPrivateDataSubmissionStartOffset;
    ULONG DmaBufferPrivateDataSubmissionEndOffset;
    const DXGK_ALLOCATIONLIST* pAllocationList;
    ULONG AllocationListSize;
    const D3DDDI_PATCHLOCATIONLIST* pPatchLocationList;
    ULONG PatchLocationListSize;
    ULONG PatchLocationListSubmissionStart;
    ULONG PatchLocationListSubmissionLength;
    ULONG SubmissionFenceId;
    ULONG Flags;  // DXGK_SUBMITCOMMANDFLAGS_*
};

// ---------------------------------------------------------------------------
// DxgkDdiSubmitCommand: hands a patched DMA buffer to the engine.

constexpr ULONG DXGK_SUBMITCOMMANDFLAGS_NULLRENDERING = 0x1;
constexpr ULONG DXGK_SUBMITCOMMANDFLAGS_PAGING = 0x2;
constexpr ULONG DXGK_SUBMITCOMMANDFLAGS_PRESENT = 0x4;

struct DXGKARG_SUBMITCOMMAND {
    HANDLE hContext;
    ULONG DmaBufferSegmentId;                 // 0: system memory
    PHYSICAL_ADDRESS DmaBufferPhysicalAddress;  // bus address of the DMA buffer
    ULONG DmaBufferSize;
    ULONG DmaBufferSubmissionStartOffset;
    ULONG DmaBufferSubmissionEndOffset;
    void* pDmaBufferPrivateData;
    ULONG DmaBufferPrivateDataSize;
    ULONG DmaBufferPrivateDataSubmissionStartOffset;
    ULONG DmaBufferPrivateDataSubmissionEndOffset;
    ULONG SubmissionFenceId;
    ULONG VidPnSourceId;
    ULONG FlipInterval;
    ULONG Flags;  // DXGK_SUBMITCOMMANDFLAGS_*
    ULONG NodeOrdinal;
    ULONG EngineOrdinal;
};

struct DXGKARG_PREEMPTCOMMAND {
    ULONG PreemptionFenceId;
    ULONG LastCompletedFenceId;
    ULONG NodeOrdinal;
    ULONG EngineOrdinal;
};

struct DXGKARG_QUERYCURRENTFENCE {
    ULONG NodeOrdinal;
    ULONG EngineOrdinal;
    ULONG CurrentFence;  // out
};

// ---------------------------------------------------------------------------
// DxgkCbNotifyInterrupt.

struct DXGKARGCB_NOTIFY_INTERRUPT_DATA {
    DXGK_INTERRUPT_TYPE InterruptType;
    union {
        struct {
            ULONG SubmissionFenceId;
            ULONG NodeOrdinal;
            ULONG EngineOrdinal;
        } DmaCompleted;
        struct {
            ULONG PreemptionFenceId;
            ULONG LastCompletedFenceId;
            ULONG NodeOrdinal;
            ULONG EngineOrdinal;
        } DmaPreempted;
        struct {
            ULONG FaultedFenceId;
            NTSTATUS Status;
            ULONG NodeOrdinal;
            ULONG EngineOrdinal;
        } DmaFaulted;
        struct {
            ULONG VidPnSourceId;
            PHYSICAL_ADDRESS PhysicalAddress;
        } CrtcVsync;
    };
    ULONG Flags;
};

// ---------------------------------------------------------------------------
// DxgkDdiEscape: the private data is the kernel's copy of the caller's block.

struct DXGKARG_ESCAPE {
    HANDLE hDevice;
    ULONG Flags;
    void* pPrivateDriverData;
    ULONG PrivateDriverDataSize;
    HANDLE hContext;
};
