// Paging: the record of DxgkDdiBuildPagingBuffer and the graphics kernel
// stand-in's side of it. The stand-in asks the driver for the commands that
// move an allocation between segments (an eviction to system pages, a
// transfer back, a transfer between the aperture and local memory) or fill
// it, in paging buffers of the size the driver asked for in its segment
// query, calling again with a fresh buffer while the driver reports that
// the buffer ran out (multipass). Every filled buffer goes to the installed
// submit routine (the scheduler's); without one the buffers are only built.
//
// Addresses given to the driver: a local-memory side is the segment's
// BaseAddress plus the offset (an offset in video memory); an aperture side
// is its bus address in the AGP aperture; a system-memory side (segment 0)
// is an MDL of its pages.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>
#include "platform/base/types.h"
#include "platform/dxgkrnl/dxgkrnl.h"
#include "platform/ntos/ntos.h"

// ---------------------------------------------------------------------------
// DxgkDdiBuildPagingBuffer.

enum DXGK_BUILDPAGINGBUFFER_OPERATION : ULONG {
    DXGK_OPERATION_TRANSFER = 0,
    DXGK_OPERATION_FILL = 1,
    DXGK_OPERATION_DISCARD_CONTENT = 2,
    DXGK_OPERATION_READ_PHYSICAL = 3,
    DXGK_OPERATION_WRITE_PHYSICAL = 4,
    DXGK_OPERATION_MAP_APERTURE_SEGMENT = 5,
    DXGK_OPERATION_UNMAP_APERTURE_SEGMENT = 6,
    DXGK_OPERATION_SPECIAL_LOCK_TRANSFER = 7,
};

// One side of a transfer: segment 0 is system memory described by pMdl.
struct DXGK_TRANSFERLOCATION {
    ULONG SegmentId;
    union {
        PHYSICAL_ADDRESS SegmentAddress;
        MDL* pMdl;
    };
};

struct DXGK_BUILDPAGINGBUFFER_TRANSFER {
    HANDLE hAllocation;
    SIZE_T TransferOffset;  // bytes from the start of the allocation
    SIZE_T TransferSize;
    DXGK_TRANSFERLOCATION Source;
    DXGK_TRANSFERLOCATION Destination;
    ULONG Flags;
};

struct DXGK_BUILDPAGINGBUFFER_FILL {
    HANDLE hAllocation;
    SIZE_T FillSize;
    ULONG FillPattern;
    struct {
        ULONG SegmentId;
        PHYSICAL_ADDRESS SegmentAddress;
    } Destination;
};

struct DXGK_BUILDPAGINGBUFFER_DISCARDCONTENT {
    HANDLE hAllocation;
    ULONG Flags;
    ULONG SegmentId;
    PHYSICAL_ADDRESS SegmentAddress;
};

struct DXGKARG_BUILDPAGINGBUFFER {
    union {
        DXGK_BUILDPAGINGBUFFER_TRANSFER Transfer;
        DXGK_BUILDPAGINGBUFFER_FILL Fill;
        DXGK_BUILDPAGINGBUFFER_DISCARDCONTENT DiscardContent;
    };
    DXGK_BUILDPAGINGBUFFER_OPERATION Operation;
    void* pDmaBuffer;               // in: where to write; out: past what was written
    ULONG DmaSize;
    void* pDmaBufferPrivateData;
    ULONG DmaBufferPrivateDataSize;
    ULONG MultipassOffset;          // progress kept across the calls of one operation
};

// ---------------------------------------------------------------------------
// The stand-in's side.

namespace dxgk {

struct Device;

// One paging buffer the driver filled.
struct PagingBuffer {
    void* cpu;                  // start of the buffer
    uint64_t bus;               // its physical (bus) address
    ULONG size;                 // the buffer's size
    ULONG used;                 // bytes written (pDmaBuffer out - in)
    ULONG segment;              // the paging-buffer segment id of the segment query
    void* private_data;
    ULONG private_size;
    DXGK_BUILDPAGINGBUFFER_OPERATION operation;
};

// Submits one built paging buffer (the scheduler's routine). A failure ends
// the operation with that status.
using PagingSubmitFn = std::function<NTSTATUS(Device* device, const PagingBuffer& buffer)>;
// Installs (or, with an empty function, removes) the submit routine.
void SetPagingSubmit(PagingSubmitFn submit);

// What one operation did, for tests and the demonstration.
struct PagingRecord {
    const Device* device;
    DXGK_BUILDPAGINGBUFFER_OPERATION operation;
    NTSTATUS status;              // the operation's result
    uint32_t calls;               // DxgkDdiBuildPagingBuffer calls
    uint32_t buffers;             // buffers handed to the submit routine
    uint64_t bytes;               // bytes the driver wrote, over all buffers
};
std::vector<PagingRecord> PagingLog();
void ClearPagingLog();

// Runs one operation: `args` holds the operation and its fields (the
// buffer fields are the stand-in's). Calls the driver until it reports the
// operation complete; a call that fails otherwise, or reports the buffer
// too small without making progress, ends it with that status
// (STATUS_GRAPHICS_INSUFFICIENT_DMA_BUFFER for no progress). With `built`
// the buffers are also copied out (their words, in order).
// STATUS_INVALID_PARAMETER when the device has no started driver or no
// BuildPagingBuffer routine; STATUS_NO_MEMORY when no paging buffer can be
// had.
NTSTATUS BuildPaging(Device* device, const DXGKARG_BUILDPAGINGBUFFER& args,
                     std::vector<std::vector<uint8_t>>* built = nullptr);

// An allocation's contents as a transfer side.
struct PagingSide {
    ULONG segment;       // 0: system memory through `mdl`
    uint64_t address;    // local: offset in the segment; aperture: bus address
    MDL* mdl;
};
NTSTATUS PageTransfer(Device* device, HANDLE allocation, const PagingSide& source,
                      const PagingSide& destination, SIZE_T size, SIZE_T offset = 0,
                      std::vector<std::vector<uint8_t>>* built = nullptr);
NTSTATUS PageFill(Device* device, HANDLE allocation, ULONG segment, uint64_t address, SIZE_T size,
                  ULONG pattern, std::vector<std::vector<uint8_t>>* built = nullptr);

// Evicts a placed allocation: system pages (an MDL from
// MmAllocatePagesForMdl, scattered when the kernel stand-in hands out
// scattered pages) receive its contents through a transfer. The caller owns
// *backing (MmFreePagesFromMdl, then ExFreePoolWithTag). Restore moves the
// contents back and frees the pages.
NTSTATUS EvictAllocation(Device* device, D3DKMT_HANDLE allocation, MDL** backing);
NTSTATUS RestoreAllocation(Device* device, D3DKMT_HANDLE allocation, MDL* backing);

// Forgets the submit routine and the log.
void PagingReset();

}  // namespace dxgk
