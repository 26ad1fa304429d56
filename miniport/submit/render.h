// DxgkDdiRender and DxgkDdiPatch: a user command buffer becomes a DMA buffer
// (the command words, then a tail of end blocks the engine stops on), its
// patch locations are copied to the kernel's output list and the ones whose
// allocation is already placed are patched; Patch writes the rest before
// submission. The tail and the private record are shared with the other
// builders of DMA buffers (Present).
#pragma once
#include <cstdint>
#include "platform/base/status.h"
#include "platform/base/types.h"
#include "platform/dxgkrnl/dxgk_submit.h"

// Bytes of the tail that follows a command ending at `end`: filler to 16
// bytes, an end block, the word 0xCC123456, filler to 16 bytes, a second end
// block, then pairs 0xCC0000CC until 32-byte aligned. At most 76 bytes.
constexpr uint32_t kRenderTailMaxBytes = 76;
uint32_t RenderTailBytes(const uint32_t* end);
// Writes that tail at `p`; returns the position after it (32-byte aligned).
uint32_t* RenderAppendTail(uint32_t* p);

// The 16-byte record appended to the DMA buffer's private data when at least
// 16 bytes are left: the CPU address where the builder began writing, then
// a zero word; bytes 12-15 are left as they are. SubmitCommand reads the
// address back for buffers outside system memory.
constexpr uint32_t kDmaPrivateRecordSize = 16;
struct DmaPrivateRecord {
    uint64_t start;     // CPU address of the DMA buffer position
    uint32_t zero;
    uint32_t untouched;
};
static_assert(sizeof(DmaPrivateRecord) == kDmaPrivateRecordSize);
// True when it wrote the record (pointer given, size at least 16).
bool WriteDmaPrivateRecord(void* private_data, ULONG private_size, const void* start);

// The context handle is the driver's device (KmdDevice). The command is
// checked as a user buffer (miniport/submit/user_commands.h) whichever road it
// will take. Statuses: STATUS_ILLEGAL_INSTRUCTION (empty or unaligned
// command, no room for the command and its whole tail, a first word without
// the 0xFE header byte, a packet or write a user buffer may not make, no
// allocation list, a patch word that is not a plain data word of the command
// or a split location outside it, a patch that fails), STATUS_INVALID_HANDLE
// (allocation index out of range), STATUS_GRAPHICS_INSUFFICIENT_DMA_BUFFER
// (output patch list too small), STATUS_PRIVILEGED_INSTRUCTION (the command
// buffer cannot be read), STATUS_INVALID_PARAMETER (missing arguments),
// STATUS_NO_MEMORY (no pool for the patch check). A failure leaves the
// argument's pointers unchanged and no word of the command in the DMA
// buffer.
NTSTATUS DxgkDdiRender(HANDLE context, DXGKARG_RENDER* args);
// Patches the submitted patch-list range. STATUS_INVALID_PARAMETER for a
// range outside the lists or the buffer, a patch of an allocation that is
// not placed or a patch that fails; STATUS_INVALID_HANDLE for an allocation
// index out of range.
NTSTATUS DxgkDdiPatch(HANDLE adapter, const DXGKARG_PATCH* args);
