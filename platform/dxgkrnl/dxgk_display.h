// Records of the graphics kernel's display and presentation DDIs as the
// display miniport sees them: present, the hardware pointer, scan-line
// queries, the palette, swizzling ranges, overlays, debug information, and
// the I2C interface a miniport hands out for its displays. This platform's
// own definitions.
//
// The allocation list (DXGK_ALLOCATIONLIST) is in dxgk_memory.h, the patch
// locations (D3DDDI_PATCHLOCATIONLIST) in dxgk_submit.h.
#pragma once
#include <cstddef>
#include <cstdint>
#include "platform/base/types.h"
#include "platform/dxgkrnl/dxgkrnl.h"

struct DXGK_ALLOCATIONLIST;
struct D3DDDI_PATCHLOCATIONLIST;

#ifndef NIVRA_RECT_DEFINED
#define NIVRA_RECT_DEFINED
// A rectangle of pixels: left and top inside, right and bottom one past.
struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};
#endif

// ---------------------------------------------------------------------------
// DxgkDdiPresent: a blit, a colour fill or a flip turned into a DMA buffer.
// Allocation-list entry 0 is the source, entry 1 the destination. The
// destination sub-rectangles lie inside DstRect; a blit copies the source
// area that matches each of them (SrcRect mapped onto DstRect).

constexpr ULONG DXGK_PRESENTFLAGS_BLT = 0x1;
constexpr ULONG DXGK_PRESENTFLAGS_COLORFILL = 0x2;
constexpr ULONG DXGK_PRESENTFLAGS_FLIP = 0x4;
constexpr ULONG DXGK_PRESENTFLAGS_FLIPWITHNOWAIT = 0x8;
constexpr ULONG DXGK_PRESENTFLAGS_SRCCOLORKEY = 0x10;
constexpr ULONG DXGK_PRESENTFLAGS_DSTCOLORKEY = 0x20;

constexpr ULONG DXGK_PRESENT_SOURCE_INDEX = 0;
constexpr ULONG DXGK_PRESENT_DESTINATION_INDEX = 1;

struct DXGKARG_PRESENT {
    void* pDmaBuffer;                          // in: where to write; out: past what was written
    ULONG DmaSize;                             // bytes left at pDmaBuffer
    void* pDmaBufferPrivateData;               // in/out like pDmaBuffer
    ULONG DmaBufferPrivateDataSize;
    DXGK_ALLOCATIONLIST* pAllocationList;
    ULONG AllocationListSize;
    D3DDDI_PATCHLOCATIONLIST* pPatchLocationListOut;  // in/out like pDmaBuffer
    ULONG PatchLocationListOutSize;            // entries left
    ULONG MultipassOffset;                     // the sub-rectangle to start with
    ULONG Color;                               // fill colour, or the colour key
    RECT SrcRect;
    RECT DstRect;
    ULONG SubRectCnt;
    const RECT* pDstSubRects;
    ULONG Flags;                               // DXGK_PRESENTFLAGS_*
    ULONG FlipInterval;
};

// ---------------------------------------------------------------------------
// The hardware pointer.

constexpr ULONG DXGK_POINTERFLAGS_MONOCHROME = 0x1;
constexpr ULONG DXGK_POINTERFLAGS_COLOR = 0x2;
constexpr ULONG DXGK_POINTERFLAGS_MASKEDCOLOR = 0x4;

// Monochrome: an AND mask of Height rows of Pitch bytes followed by the XOR
// mask of the same size, one bit per pixel, most significant bit first.
// Colour: Height rows of Pitch bytes, 32 bits per pixel.
struct DXGKARG_SETPOINTERSHAPE {
    ULONG Flags;   // DXGK_POINTERFLAGS_*
    ULONG Width;
    ULONG Height;
    ULONG Pitch;   // bytes per row of pPixels
    const void* pPixels;
    ULONG XHot;
    ULONG YHot;
    ULONG VidPnSourceId;
};

constexpr ULONG DXGK_SETPOINTERPOSITIONFLAGS_VISIBLE = 0x1;

struct DXGKARG_SETPOINTERPOSITION {
    ULONG VidPnSourceId;
    LONG X;
    LONG Y;
    ULONG Flags;  // DXGK_SETPOINTERPOSITIONFLAGS_*
};

// ---------------------------------------------------------------------------
// Scan line of a target (its child uid).

struct DXGKARG_GETSCANLINE {
    ULONG VidPnTargetId;
    BOOLEAN InVerticalBlank;  // out
    ULONG ScanLine;           // out
};

// ---------------------------------------------------------------------------
// Palette of a source: entries of red, green, blue and a reserved byte.

struct D3DKMDT_PALETTEDATA {
    UCHAR Red;
    UCHAR Green;
    UCHAR Blue;
    UCHAR Reserved;
};
static_assert(sizeof(D3DKMDT_PALETTEDATA) == 4);

struct DXGKARG_SETPALETTE {
    ULONG VidPnSourceId;
    ULONG FirstEntry;
    ULONG NumEntries;
    const D3DKMDT_PALETTEDATA* pLUTEntries;
};

// ---------------------------------------------------------------------------
// Swizzling ranges: CPU access to a tiled or rotated allocation through one
// of the chip's unswizzling apertures.

struct DXGKARG_ACQUIRESWIZZLINGRANGE {
    HANDLE hAllocation;
    ULONG PrivateDriverData;  // the driver's selection of a sub-surface
    ULONG RangeId;
    ULONG SegmentId;
    PHYSICAL_ADDRESS CPUTranslatedAddress;  // where the CPU reaches the allocation
};

struct DXGKARG_RELEASESWIZZLINGRANGE {
    HANDLE hAllocation;
    ULONG PrivateDriverData;
    ULONG RangeId;
};

// ---------------------------------------------------------------------------
// Overlays and debug information.

struct DXGKARG_CREATEOVERLAY {
    ULONG VidPnSourceId;
    HANDLE hOverlay;  // out
};

struct DXGKARG_COLLECTDBGINFO {
    ULONG Reason;
    void* pBuffer;
    SIZE_T BufferSize;
};

// ---------------------------------------------------------------------------
// The I2C interface of the displays (DxgkDdiQueryInterface): transfers to
// the display's own I2C devices over the output's DDC bus, addressed by the
// child uid of the output.

// {2564AA4F-DDDB-4495-B497-6AD4A84163D7}
inline constexpr GUID GUID_DXGK_I2C_INTERFACE = {
    0x2564AA4F, 0xDDDB, 0x4495, {0xB4, 0x97, 0x6A, 0xD4, 0xA8, 0x41, 0x63, 0xD7}};
constexpr USHORT DXGK_I2C_INTERFACE_VERSION_1 = 1;

using DXGKDDI_I2C_TRANSMIT_DATA_TO_DISPLAY = NTSTATUS (*)(PVOID miniport_device_context,
                                                          ULONG vidpn_target_id,
                                                          ULONG seven_bit_address,
                                                          ULONG data_length, const void* data);
using DXGKDDI_I2C_RECEIVE_DATA_FROM_DISPLAY = NTSTATUS (*)(PVOID miniport_device_context,
                                                           ULONG vidpn_target_id,
                                                           ULONG seven_bit_address,
                                                           ULONG data_length, void* data);

struct DXGK_I2C_INTERFACE {
    USHORT Size;
    USHORT Version;
    PVOID Context;
    PINTERFACE_REFERENCE InterfaceReference;
    PINTERFACE_DEREFERENCE InterfaceDereference;
    DXGKDDI_I2C_TRANSMIT_DATA_TO_DISPLAY DxgkDdiI2CTransmitDataToDisplay;
    DXGKDDI_I2C_RECEIVE_DATA_FROM_DISPLAY DxgkDdiI2CReceiveDataFromDisplay;
};
#if UINTPTR_MAX == UINT64_MAX
static_assert(sizeof(DXGK_I2C_INTERFACE) == 48, "the I2C interface is a 48-byte record");
#endif

inline bool GuidEqual(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i) {
        if (a.Data4[i] != b.Data4[i]) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Video present networks (VidPNs). A VidPN handle is an opaque value of the
// graphics kernel; the null handle is the empty VidPN, which has no paths.
// The kernel's VidPN object interface is not modelled here.

using D3DKMDT_HVIDPN = HANDLE;
inline constexpr D3DKMDT_HVIDPN D3DKMDT_HVIDPN_EMPTY = nullptr;

struct DXGKARG_ISSUPPORTEDVIDPN {
    D3DKMDT_HVIDPN hDesiredVidPn;
    BOOLEAN IsVidPnSupported;  // out
};

struct DXGKARG_RECOMMENDFUNCTIONALVIDPN {
    ULONG PrivateDriverDataSize;
    const void* pPrivateDriverData;
    D3DKMDT_HVIDPN hRecommendedFunctionalVidPn;
};

struct DXGKARG_RECOMMENDVIDPNTOPOLOGY {
    D3DKMDT_HVIDPN hVidPn;
    ULONG VidPnSourceId;
    ULONG RequestReason;
};

// What a cofunctional-modality enumeration holds fixed.
constexpr ULONG D3DKMDT_EPT_UNINITIALIZED = 0;
constexpr ULONG D3DKMDT_EPT_VIDPNSOURCE = 1;
constexpr ULONG D3DKMDT_EPT_VIDPNTARGET = 2;
constexpr ULONG D3DKMDT_EPT_SCALING = 3;
constexpr ULONG D3DKMDT_EPT_ROTATION = 4;
constexpr ULONG D3DKMDT_EPT_NOPIVOT = 5;

struct DXGKARG_ENUMVIDPNCOFUNCMODALITY {
    D3DKMDT_HVIDPN hConstrainingVidPn;
    ULONG EnumPivotType;  // D3DKMDT_EPT_*
    ULONG VidPnSourceId;  // the pivot's source (source, scaling and rotation pivots)
    ULONG VidPnTargetId;  // the pivot's target, a child uid (target, scaling and rotation pivots)
};

struct DXGKARG_COMMITVIDPN {
    D3DKMDT_HVIDPN hFunctionalVidPn;
    ULONG AffectedVidPnSourceId;
    ULONG MonitorConnectivityChecks;
    ULONG Flags;
};

// One present path of the active VidPN: a source shown on a target.
struct D3DKMDT_VIDPN_PRESENT_PATH {
    ULONG VidPnSourceId;
    ULONG VidPnTargetId;  // a child uid
    ULONG ImportanceOrdinal;
    ULONG Scaling;
    ULONG Rotation;
};

struct DXGKARG_UPDATEACTIVEVIDPNPRESENTPATH {
    D3DKMDT_VIDPN_PRESENT_PATH VidPnPresentPathInfo;
};

constexpr ULONG DXGK_SETVIDPNSOURCEADDRESS_MODECHANGE = 0x1;
constexpr ULONG DXGK_SETVIDPNSOURCEADDRESS_FLIPIMMEDIATE = 0x2;

// The primary a source scans out from, at PrimaryAddress of PrimarySegment.
struct DXGKARG_SETVIDPNSOURCEADDRESS {
    ULONG VidPnSourceId;
    ULONG PrimarySegment;
    PHYSICAL_ADDRESS PrimaryAddress;
    HANDLE hAllocation;
    ULONG Flags;  // DXGK_SETVIDPNSOURCEADDRESS_*
};

struct DXGKARG_SETVIDPNSOURCEVISIBILITY {
    ULONG VidPnSourceId;
    BOOLEAN Visible;
};
