// gdi32's graphics-kernel thunks (the D3DKMT entry points): their argument
// blocks, written from what a user-mode driver fills and reads, and the
// stand-in's side. The thunks run over the graphics kernel's side the
// test installs (Win32SetGraphicsKernel); without one every thunk that
// needs the kernel answers STATUS_DEVICE_NOT_READY.
//
// Each thunk runs the fault point "win32.<name>" (the status armed is the
// one returned) and records its name and a copy of its argument block.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/graphics_kernel.h"
#include "platform/win32/win32.h"

struct D3DKMT_LUID {
    ULONG LowPart;
    LONG HighPart;
};

struct D3DKMT_RECT {
    LONG left, top, right, bottom;
};

struct D3DKMT_OPENADAPTERFROMHDC {
    HDC hDc;
    D3DKMT_HANDLE_UM hAdapter;  // out
    D3DKMT_LUID AdapterLuid;    // out
    ULONG VidPnSourceId;        // out
};

struct D3DKMT_CLOSEADAPTER {
    D3DKMT_HANDLE_UM hAdapter;
};

struct D3DKMT_CREATEDEVICE {
    D3DKMT_HANDLE_UM hAdapter;
    ULONG Flags;
    D3DKMT_HANDLE_UM hDevice;  // out
    void* pCommandBuffer;      // out
    ULONG CommandBufferSize;
    void* pAllocationList;
    ULONG AllocationListSize;
    void* pPatchLocationList;
    ULONG PatchLocationListSize;
};

struct D3DKMT_DESTROYDEVICE {
    D3DKMT_HANDLE_UM hDevice;
};

constexpr ULONG KMTQAITYPE_UMDRIVERPRIVATE = 0;

struct D3DKMT_QUERYADAPTERINFO {
    D3DKMT_HANDLE_UM hAdapter;
    ULONG Type;
    void* pPrivateDriverData;
    ULONG PrivateDriverDataSize;
};

struct D3DKMT_CREATECONTEXT {
    D3DKMT_HANDLE_UM hDevice;
    ULONG NodeOrdinal;
    ULONG EngineAffinity;
    ULONG Flags;
    void* pPrivateDriverData;
    ULONG PrivateDriverDataSize;
    ULONG ClientHint;
    D3DKMT_HANDLE_UM hContext;  // out
    void* pCommandBuffer;       // out
    ULONG CommandBufferSize;    // bytes
    void* pAllocationList;      // 8-byte entries
    ULONG AllocationListSize;   // entries
    void* pPatchLocationList;   // 24-byte entries
    ULONG PatchLocationListSize;
};

struct D3DKMT_DESTROYCONTEXT {
    D3DKMT_HANDLE_UM hContext;
};

constexpr ULONG D3DKMT_RENDER_PRESENT_REDIRECTED = 0x10;  // Flags.PresentRedirected

struct D3DKMT_RENDER {
    D3DKMT_HANDLE_UM hContext;
    ULONG CommandOffset;
    ULONG CommandLength;
    ULONG AllocationCount;
    ULONG PatchLocationCount;
    void* pNewCommandBuffer;      // out
    ULONG NewCommandBufferSize;
    void* pNewAllocationList;
    ULONG NewAllocationListSize;
    void* pNewPatchLocationList;
    ULONG NewPatchLocationListSize;
    ULONG Flags;
    uint64_t PresentHistoryToken;
    ULONG BroadcastContextCount;
    D3DKMT_HANDLE_UM BroadcastContext[64];
    ULONG QueuedBufferCount;      // out
};

// D3DDDICB_LOCKFLAGS
constexpr ULONG D3DDDILOCK_READONLY = 0x1;
constexpr ULONG D3DDDILOCK_WRITEONLY = 0x2;
constexpr ULONG D3DDDILOCK_DONOTWAIT = 0x4;
constexpr ULONG D3DDDILOCK_IGNORESYNC = 0x8;
constexpr ULONG D3DDDILOCK_LOCKENTIRE = 0x10;
constexpr ULONG D3DDDILOCK_DONOTENABLESWIZZLING = 0x20;
constexpr ULONG D3DDDILOCK_ACQUIREAPERTURE = 0x40;
constexpr ULONG D3DDDILOCK_DISCARD = 0x80;
constexpr ULONG D3DDDILOCK_NOEXISTINGREFERENCE = 0x100;

struct D3DKMT_LOCK {
    D3DKMT_HANDLE_UM hDevice;
    D3DKMT_HANDLE_UM hAllocation;  // in/out
    ULONG PrivateDriverData;
    ULONG NumPages;
    const ULONG* pPages;
    void* pData;                   // out
    ULONG Flags;                   // D3DDDILOCK_*
};

struct D3DKMT_UNLOCK {
    D3DKMT_HANDLE_UM hDevice;
    ULONG NumAllocations;
    const D3DKMT_HANDLE_UM* phAllocations;
};

constexpr ULONG D3DKMT_CREATEALLOCATION_RESOURCE = 0x1;  // Flags.CreateResource

struct D3DKMT_CREATEALLOCATION {
    D3DKMT_HANDLE_UM hDevice;
    D3DKMT_HANDLE_UM hResource;     // in/out
    D3DKMT_HANDLE_UM hGlobalShare;  // out
    const void* pPrivateRuntimeData;
    ULONG PrivateRuntimeDataSize;
    const void* pPrivateDriverData;  // the resource's
    ULONG PrivateDriverDataSize;
    ULONG NumAllocations;
    D3DDDI_ALLOCATIONINFO* pAllocationInfo;
    ULONG Flags;
};

struct D3DKMT_DESTROYALLOCATION {
    D3DKMT_HANDLE_UM hDevice;
    D3DKMT_HANDLE_UM hResource;
    const D3DKMT_HANDLE_UM* phAllocationList;
    ULONG AllocationCount;
};

struct D3DKMT_GETSHAREDPRIMARYHANDLE {
    D3DKMT_HANDLE_UM hAdapter;
    ULONG VidPnSourceId;
    D3DKMT_HANDLE_UM hSharedPrimary;  // out
};

struct D3DKMT_QUERYRESOURCEINFO {
    D3DKMT_HANDLE_UM hDevice;
    D3DKMT_HANDLE_UM hGlobalShare;
    void* pPrivateRuntimeData;
    ULONG PrivateRuntimeDataSize;         // out
    ULONG TotalPrivateDriverDataSize;     // out
    ULONG ResourcePrivateDriverDataSize;  // out
    ULONG NumAllocations;                 // out
};

struct D3DKMT_OPENRESOURCE {
    D3DKMT_HANDLE_UM hDevice;
    D3DKMT_HANDLE_UM hGlobalShare;
    ULONG NumAllocations;
    D3DDDI_OPENALLOCATIONINFO* pOpenAllocationInfo;
    void* pPrivateRuntimeData;
    ULONG PrivateRuntimeDataSize;
    void* pResourcePrivateDriverData;
    ULONG ResourcePrivateDriverDataSize;
    void* pTotalPrivateDriverDataBuffer;
    ULONG TotalPrivateDriverDataBufferSize;
    D3DKMT_HANDLE_UM hResource;  // out
};

constexpr ULONG D3DKMT_ESCAPE_DRIVERPRIVATE = 0;

struct D3DKMT_ESCAPE {
    D3DKMT_HANDLE_UM hAdapter;
    D3DKMT_HANDLE_UM hDevice;
    ULONG Type;
    ULONG Flags;
    void* pPrivateDriverData;
    ULONG PrivateDriverDataSize;
    D3DKMT_HANDLE_UM hContext;
};

constexpr ULONG D3DKMT_PRESENT_BLT = 0x1;
constexpr ULONG D3DKMT_PRESENT_FLIP = 0x4;

struct D3DKMT_PRESENT {
    D3DKMT_HANDLE_UM hContext;
    HWND hWindow;
    ULONG VidPnSourceId;
    D3DKMT_HANDLE_UM hSource;
    D3DKMT_HANDLE_UM hDestination;
    ULONG Color;
    D3DKMT_RECT DstRect;
    D3DKMT_RECT SrcRect;
    ULONG SubRectCnt;
    const D3DKMT_RECT* pSrcSubRects;
    ULONG PresentCount;
    ULONG FlipInterval;
    ULONG Flags;  // D3DKMT_PRESENT_*
    uint64_t PresentHistoryToken;
};

struct D3DKMT_SETDISPLAYMODE {
    D3DKMT_HANDLE_UM hDevice;
    D3DKMT_HANDLE_UM hPrimaryAllocation;
    ULONG ScanLineOrdering;    // 1 progressive
    ULONG DisplayOrientation;  // 1 identity
    ULONG PrivateDriverFormatAttribute;
    ULONG Flags;
};

constexpr ULONG D3DKMT_VIDPNSOURCEOWNER_EXCLUSIVE = 2;

struct D3DKMT_SETVIDPNSOURCEOWNER {
    D3DKMT_HANDLE_UM hDevice;
    const ULONG* pType;
    const ULONG* pVidPnSourceId;
    ULONG VidPnSourceCount;
};

// The entry points, as a caller binds them.
using PFND3DKMT_GENERIC = NTSTATUS (*)(void* args);
using PFND3DKMT_CHECKEXCLUSIVEOWNERSHIP = BOOLEAN (*)();

// ---- the stand-in's side ----

// The graphics kernel the thunks reach (null: none). Not owned.
void Win32SetGraphicsKernel(plat::GraphicsKernel* kernel);

// One thunk call: its name and its argument block as it came in.
struct Win32KmtCall {
    std::string name;
    std::vector<uint8_t> args;
};
std::vector<Win32KmtCall> Win32KmtCalls();
void Win32KmtClearCalls();
// Copies the argument block of the last call of `name`; false when none.
bool Win32KmtLastArgBytes(const char* name, void* out, size_t size);
template <typename T>
bool Win32KmtLastArgs(const char* name, T* out) {
    return Win32KmtLastArgBytes(name, out, sizeof *out);
}
size_t Win32KmtCallCount(const char* name);

// A resource made on the stand-in's side (another process's, or the
// desktop's redirection surface): one allocation with its private data,
// shared under the global handle returned (0 on failure).
D3DKMT_HANDLE_UM Win32KmtShareResource(const void* private_data, ULONG size, const void* resource_data,
                                       ULONG resource_size, D3DKMT_HANDLE_UM* allocation);
// The source rectangles the last present carried.
std::vector<D3DKMT_RECT> Win32KmtLastPresentRects();
// The source's exclusive owner (0 when none) and its live contexts.
D3DKMT_HANDLE_UM Win32KmtExclusiveOwner();
size_t Win32KmtLiveContexts();
// The device name of the DC the adapter was last opened from.
std::string Win32KmtAdapterDevice();

// The thunk names in gdi32's table.
constexpr int kWin32KmtThunkCount = 50;
extern const char* const kWin32KmtThunkNames[kWin32KmtThunkCount];
