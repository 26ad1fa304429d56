// Records of the graphics kernel's memory-management DDIs as the display
// miniport sees them: adapter information (driver caps, segments), devices,
// allocations (create, destroy, describe, open, standard allocations) and
// the allocation list handed to Render and Patch. This platform's own
// definitions; the sizes the driver checks carry static_asserts for the
// 64-bit build, where the miniport runs.
#pragma once
#include <cstddef>
#include <cstdint>
#include "platform/base/d3dddi_format.h"
#include "platform/base/types.h"
#include "platform/dxgkrnl/dxgkrnl.h"

// ---------------------------------------------------------------------------
// Formats and small records shared with the runtimes.

struct D3DDDI_MULTISAMPLINGMETHOD {
    ULONG NumSamples;
    ULONG NumQualityLevels;
};

using D3DDDI_VIDEO_PRESENT_SOURCE_ID = ULONG;

// ---------------------------------------------------------------------------
// DxgkDdiQueryAdapterInfo.

enum DXGK_QUERYADAPTERINFOTYPE : ULONG {
    DXGKQAITYPE_UMDRIVERPRIVATE = 0,
    DXGKQAITYPE_DRIVERCAPS = 1,
    DXGKQAITYPE_QUERYSEGMENT = 2,
};

struct DXGKARG_QUERYADAPTERINFO {
    DXGK_QUERYADAPTERINFOTYPE Type;
    PVOID pInputData;
    ULONG InputDataSize;
    PVOID pOutputData;
    ULONG OutputDataSize;
};

// Bits of the capability words of DXGK_DRIVERCAPS.
constexpr ULONG DXGK_POINTERCAPS_MONOCHROME = 0x1;
constexpr ULONG DXGK_POINTERCAPS_COLOR = 0x2;
constexpr ULONG DXGK_POINTERCAPS_MASKEDCOLOR = 0x4;
constexpr ULONG DXGK_GAMMARAMPCAPS_RGB256x3x16 = 0x1;
constexpr ULONG DXGK_PRESENTATIONCAPS_NOSCREENTOSCREENBLT = 0x1;
constexpr ULONG DXGK_PRESENTATIONCAPS_NOOVERLAPSCREENBLT = 0x2;
constexpr ULONG DXGK_FLIPCAPS_FLIPONVSYNCWITHNOWAIT = 0x1;
constexpr ULONG DXGK_FLIPCAPS_FLIPONVSYNCMMIO = 0x2;
constexpr ULONG DXGK_FLIPCAPS_FLIPINTERVAL = 0x4;
constexpr ULONG DXGK_FLIPCAPS_FLIPIMMEDIATEMMIO = 0x8;
constexpr ULONG DXGK_SCHEDULINGCAPS_MULTIENGINEAWARE = 0x1;

struct DXGK_DRIVERCAPS {
    PHYSICAL_ADDRESS HighestAcceptableAddress;
    ULONG MaxAllocationListSlotId;
    SIZE_T ApertureSegmentCommitLimit;
    ULONG MaxPointerWidth;
    ULONG MaxPointerHeight;
    ULONG PointerCaps;              // DXGK_POINTERCAPS_*
    ULONG InterruptMessageNumber;
    ULONG NumberOfSwizzlingRanges;
    ULONG MaxOverlays;
    ULONG GammaRampCaps;            // DXGK_GAMMARAMPCAPS_*
    ULONG PresentationCaps;         // DXGK_PRESENTATIONCAPS_*
    ULONG MaxQueuedFlipOnVSync;
    ULONG FlipCaps;                 // DXGK_FLIPCAPS_*
    ULONG SchedulingCaps;           // DXGK_SCHEDULINGCAPS_*
    ULONG MemoryManagementCaps;
    ULONG GpuEngineTopology;        // number of asymmetric processing nodes
    ULONG Reserved[65];
};

// Segment flags.
constexpr ULONG DXGK_SEGMENTFLAGS_APERTURE = 0x1;
constexpr ULONG DXGK_SEGMENTFLAGS_AGP = 0x2;
constexpr ULONG DXGK_SEGMENTFLAGS_CPUVISIBLE = 0x4;
constexpr ULONG DXGK_SEGMENTFLAGS_USEBANKING = 0x8;
constexpr ULONG DXGK_SEGMENTFLAGS_CACHECOHERENT = 0x10;

struct DXGK_QUERYSEGMENTIN {
    PHYSICAL_ADDRESS AgpApertureBase;
    SIZE_T AgpApertureSize;
    ULONG AgpFlags;  // DXGK_SEGMENTFLAGS_*
};

struct DXGK_SEGMENTDESCRIPTOR {
    PHYSICAL_ADDRESS BaseAddress;           // GPU address of the segment
    PHYSICAL_ADDRESS CpuTranslatedAddress;  // bus address the CPU reaches it at
    SIZE_T Size;
    ULONG NbOfBanks;
    ULONG* pBankRangeTable;
    SIZE_T CommitLimit;
    ULONG Flags;  // DXGK_SEGMENTFLAGS_*
};

// Descriptor i of pSegmentDescriptor describes segment id i + 1.
struct DXGK_QUERYSEGMENTOUT {
    ULONG NbSegment;
    DXGK_SEGMENTDESCRIPTOR* pSegmentDescriptor;
    ULONG PagingBufferSegmentId;
    ULONG PagingBufferSize;
    ULONG PagingBufferPrivateDataSize;
};

#if UINTPTR_MAX == UINT64_MAX
static_assert(sizeof(DXGK_DRIVERCAPS) == 336, "the driver caps are a 336-byte record");
static_assert(sizeof(DXGK_QUERYSEGMENTIN) == 24, "the segment query input is 24 bytes");
static_assert(sizeof(DXGK_QUERYSEGMENTOUT) == 32, "the segment query output is 32 bytes");
#endif

// ---------------------------------------------------------------------------
// Devices.

constexpr ULONG DXGK_DEVICEINFOFLAGS_GUARANTEEDDMABUFFERCONTRACT = 0x1;

struct DXGK_DEVICEINFO {
    ULONG DmaBufferSize;
    ULONG DmaBufferSegmentSet;
    ULONG DmaBufferPrivateDataSize;
    ULONG AllocationListSize;
    ULONG PatchLocationListSize;
    ULONG Flags;  // DXGK_DEVICEINFOFLAGS_*
};

struct DXGKARG_CREATEDEVICE {
    HANDLE hDevice;  // in: the graphics kernel's device handle; out: the driver's
    ULONG Flags;
    DXGK_DEVICEINFO* pInfo;
};

// ---------------------------------------------------------------------------
// Allocations.

// DXGK_ALLOCATIONINFOFLAGS bits.
constexpr ULONG DXGK_ALLOCFLAG_CPUVISIBLE = 0x1;
constexpr ULONG DXGK_ALLOCFLAG_PERMANENTSYSMEM = 0x2;
constexpr ULONG DXGK_ALLOCFLAG_CACHED = 0x4;
constexpr ULONG DXGK_ALLOCFLAG_FROMENDOFSEGMENT = 0x40;
constexpr ULONG DXGK_ALLOCFLAG_SWIZZLED = 0x80;
constexpr ULONG DXGK_ALLOCFLAG_OVERLAY = 0x100;

// A segment preference word: segment id in bits 0-4 and direction (1 = from
// the end of the segment) in bit 5, repeated for up to five choices.
constexpr ULONG DxgkSegmentPreference(ULONG segment_id, ULONG from_end) {
    return (segment_id & 0x1F) | ((from_end & 1) << 5);
}
constexpr ULONG DxgkPreferredSegmentId0(ULONG preference) { return preference & 0x1F; }
constexpr ULONG DxgkPreferredDirection0(ULONG preference) { return (preference >> 5) & 1; }

// Bit i of a segment set names segment id i + 1.
constexpr ULONG DxgkSegmentBit(ULONG segment_id) {
    return segment_id >= 1 && segment_id <= 32 ? 1u << (segment_id - 1) : 0;
}

struct DXGK_ALLOCATIONINFO {
    PVOID pPrivateDriverData;
    ULONG PrivateDriverDataSize;
    ULONG Alignment;
    SIZE_T Size;
    SIZE_T PitchAlignedSize;
    ULONG HintedBank;
    ULONG PreferredSegment;  // DxgkSegmentPreference
    ULONG SupportedReadSegmentSet;
    ULONG SupportedWriteSegmentSet;
    ULONG EvictionSegmentSet;
    ULONG MaximumRenamingListLength;
    HANDLE hAllocation;      // out: the driver's allocation handle
    ULONG Flags;             // DXGK_ALLOCFLAG_*
    PVOID pAllocationUsageHint;
    ULONG AllocationPriority;
};

constexpr ULONG DXGK_CREATEALLOCATIONFLAGS_RESOURCE = 0x1;

struct DXGKARG_CREATEALLOCATION {
    const void* pPrivateDriverData;  // the resource's private data
    ULONG PrivateDriverDataSize;
    ULONG NumAllocations;
    DXGK_ALLOCATIONINFO* pAllocationInfo;
    HANDLE hResource;                // in/out
    ULONG Flags;                     // DXGK_CREATEALLOCATIONFLAGS_*
};

constexpr ULONG DXGK_DESTROYALLOCATIONFLAGS_DESTROYRESOURCE = 0x1;

struct DXGKARG_DESTROYALLOCATION {
    ULONG NumAllocations;
    const HANDLE* pAllocationList;
    HANDLE hResource;
    ULONG Flags;  // DXGK_DESTROYALLOCATIONFLAGS_*
};

struct DXGKARG_DESCRIBEALLOCATION {
    HANDLE hAllocation;
    ULONG Width;
    ULONG Height;
    D3DDDIFORMAT Format;
    D3DDDI_MULTISAMPLINGMETHOD MultisampleMethod;
    D3DDDI_RATIONAL RefreshRate;
};

enum D3DKMDT_STANDARDALLOCATION_TYPE : ULONG {
    D3DKMDT_STANDARDALLOCATION_SHAREDPRIMARYSURFACE = 1,
    D3DKMDT_STANDARDALLOCATION_SHADOWSURFACE = 2,
    D3DKMDT_STANDARDALLOCATION_STAGINGSURFACE = 3,
};

struct D3DKMDT_SHAREDPRIMARYSURFACEDATA {
    ULONG Width;
    ULONG Height;
    D3DDDIFORMAT Format;
    D3DDDI_RATIONAL RefreshRate;
    D3DDDI_VIDEO_PRESENT_SOURCE_ID VidPnSourceId;
};

struct D3DKMDT_SHADOWSURFACEDATA {
    ULONG Width;
    ULONG Height;
    D3DDDIFORMAT Format;
    ULONG Pitch;  // out
};

struct D3DKMDT_STAGINGSURFACEDATA {
    ULONG Width;
    ULONG Height;
    ULONG Pitch;  // out
};

struct DXGKARG_GETSTANDARDALLOCATIONDRIVERDATA {
    D3DKMDT_STANDARDALLOCATION_TYPE StandardAllocationType;
    union {
        D3DKMDT_SHAREDPRIMARYSURFACEDATA* pCreateSharedPrimarySurfaceData;
        D3DKMDT_SHADOWSURFACEDATA* pCreateShadowSurfaceData;
        D3DKMDT_STAGINGSURFACEDATA* pCreateStagingSurfaceData;
    };
    PVOID pAllocationPrivateDriverData;      // null: answer the size
    ULONG AllocationPrivateDriverDataSize;   // in/out
    PVOID pResourcePrivateDriverData;        // null: answer the size
    ULONG ResourcePrivateDriverDataSize;     // in/out
};

struct DXGK_OPENALLOCATIONINFO {
    D3DKMT_HANDLE hAllocation;
    PVOID pPrivateDriverData;
    ULONG PrivateDriverDataSize;
    HANDLE hDeviceSpecificAllocation;  // out
};

struct DXGKARG_OPENALLOCATION {
    ULONG NumAllocations;
    DXGK_OPENALLOCATIONINFO* pOpenAllocation;
    PVOID pPrivateDriverData;
    ULONG PrivateDriverDataSize;
    ULONG Flags;
};

// DxgkCbGetHandleData.
enum DXGK_HANDLE_TYPE : ULONG {
    DXGK_HANDLE_ALLOCATION = 1,
    DXGK_HANDLE_RESOURCE = 2,
};

struct DXGKARGCB_GETHANDLEDATA {
    D3DKMT_HANDLE hObject;
    DXGK_HANDLE_TYPE Type;
    ULONG Flags;
};

// ---------------------------------------------------------------------------
// The allocation list of a command buffer (Render, Patch, Present): one entry
// per allocation the buffer references, with where the allocation lives at
// the time of the call. PhysicalAddress is the segment's BaseAddress plus the
// allocation's offset in the segment; SegmentId 0 means not resident.

constexpr ULONG DXGK_ALLOCATIONLIST_WRITEOPERATION = 0x1;

struct DXGK_ALLOCATIONLIST {
    HANDLE hDeviceSpecificAllocation;
    ULONG Flags;  // DXGK_ALLOCATIONLIST_*
    ULONG SegmentId;
    PHYSICAL_ADDRESS PhysicalAddress;
};
#if UINTPTR_MAX == UINT64_MAX
static_assert(sizeof(DXGK_ALLOCATIONLIST) == 24, "allocation list entries are 24 bytes");
#endif
