// The Direct3D runtime's side of the user-mode display driver interface:
// the argument blocks of OpenAdapter and of the adapter functions, the
// device callback table the runtime hands a device, the device function
// table the driver fills, and the constants both sides use. Written from
// what the driver and the runtime stand-in exchange; the natural layout of
// each build (64-bit or 32-bit) is the one used.
#pragma once
#include <cstddef>
#include <cstdint>
#include "platform/base/status.h"
#include "platform/base/d3dddi_format.h"
#include "platform/base/graphics_kernel.h"
#include "platform/base/types.h"

// ---- results the runtime and the driver exchange ----

constexpr HRESULT D3DDDIERR_NOTLOCKED = static_cast<HRESULT>(0x88760082);  // resource checks of lock and unlock
// Bit 31 is set, so this is a failure code, negative as a signed 32-bit HRESULT.
constexpr HRESULT D3DDDIERR_SURFACENOTLOCKED = static_cast<HRESULT>(0x88760248);  // unlock of a surface not locked
// Bit 31 is clear here and in the next code, so both pass as success. A caller that only tests for
// failure misses them and has to compare for equality.
constexpr HRESULT D3DDDI_RESIDENT_IN_SHARED = 0x08760876;
constexpr HRESULT D3DDDI_NOT_RESIDENT = 0x08760875;

// ---- adapter ----

struct D3DDDICB_QUERYADAPTERINFO {
    // The callback takes the block as const, yet this pointer is writable: the answer goes into
    // the buffer it names, up to the size below.
    void* pPrivateDriverData;
    ULONG PrivateDriverDataSize;
};

using PFND3DDDI_QUERYADAPTERINFOCB = HRESULT (*)(HANDLE hAdapter, const D3DDDICB_QUERYADAPTERINFO* args);
using PFND3DDDI_GETMULTISAMPLEMETHODLISTCB = HRESULT (*)(HANDLE hAdapter, void* args);

// These are called with the runtime's adapter handle, not with the one the driver hands out in
// OpenAdapter.
struct D3DDDI_ADAPTERCALLBACKS {
    PFND3DDDI_QUERYADAPTERINFOCB pfnQueryAdapterInfoCb;
    PFND3DDDI_GETMULTISAMPLEMETHODLISTCB pfnGetMultiSampleMethodListCb;
};

// One entry point serves all caps queries: Type picks the question (D3dDdiCapsType), pInfo carries
// its input where it has one, and the answer goes to pData within DataSize bytes.
struct D3DDDIARG_GETCAPS {
    ULONG Type;
    const void* pInfo;
    void* pData;
    ULONG DataSize;
};

// Declared ahead because the function table below names it, while its full definition needs the
// device callback and device function tables that come later.
struct D3DDDIARG_CREATEDEVICE;
// The driver fills this table through pAdapterFuncs. Its functions receive the driver's adapter
// handle.
struct D3DDDI_ADAPTERFUNCS {
    HRESULT (*pfnGetCaps)(HANDLE hAdapter, const D3DDDIARG_GETCAPS* args);
    HRESULT (*pfnCreateDevice)(HANDLE hAdapter, D3DDDIARG_CREATEDEVICE* args);
    HRESULT (*pfnCloseAdapter)(HANDLE hAdapter);
};

struct D3DDDIARG_OPENADAPTER {
    // One field carries both handles, so the driver has to save the runtime's before it stores its
    // own; the adapter callbacks still need the first.
    HANDLE hAdapter;      // in: the runtime's; out: the driver's
    ULONG Interface;
    ULONG Version;        // the runtime's interface version (see D3dDdiDeviceFuncSlots)
    const D3DDDI_ADAPTERCALLBACKS* pAdapterCallbacks;
    D3DDDI_ADAPTERFUNCS* pAdapterFuncs;
    // Filled in by the driver, in contrast to Version, which the runtime sets.
    ULONG DriverVersion;
};

using PFND3DDDI_OPENADAPTER = HRESULT (*)(D3DDDIARG_OPENADAPTER* args);

// ---- caps blocks the runtime reads ----

// The words the Direct3D 8 and 9 caps share (212 bytes: the whole
// Direct3D 8 block).
struct D3dCapsCommon {
    // The block is 53 members of four bytes each, 53 * 4 = 212, with no pointers, so the 32-bit
    // and 64-bit layouts are the same. Adding, dropping or reordering a member shifts what the
    // other side reads.
    ULONG DeviceType, AdapterOrdinal, Caps, Caps2, Caps3, PresentationIntervals, CursorCaps, DevCaps;
    ULONG PrimitiveMiscCaps, RasterCaps, ZCmpCaps, SrcBlendCaps, DestBlendCaps, AlphaCmpCaps, ShadeCaps;
    ULONG TextureCaps, TextureFilterCaps, CubeTextureFilterCaps, VolumeTextureFilterCaps, TextureAddressCaps;
    ULONG VolumeTextureAddressCaps, LineCaps, MaxTextureWidth, MaxTextureHeight, MaxVolumeExtent;
    ULONG MaxTextureRepeat, MaxTextureAspectRatio, MaxAnisotropy;
    float MaxVertexW, GuardBandLeft, GuardBandTop, GuardBandRight, GuardBandBottom, ExtentsAdjust;
    ULONG StencilCaps, FVFCaps, TextureOpCaps, MaxTextureBlendStages, MaxSimultaneousTextures;
    ULONG VertexProcessingCaps, MaxActiveLights, MaxUserClipPlanes, MaxVertexBlendMatrices;
    ULONG MaxVertexBlendMatrixIndex;
    float MaxPointSize;
    ULONG MaxPrimitiveCount, MaxVertexIndex, MaxStreams, MaxStreamStride, VertexShaderVersion;
    ULONG MaxVertexShaderConst, PixelShaderVersion;
    float MaxPixelShaderValue;
};
static_assert(sizeof(D3dCapsCommon) == 212);
using D3DCAPS8 = D3dCapsCommon;

// 16 bytes; the pixel shader block below has one more word and takes 20.
struct D3dVShaderCaps20 {
    ULONG Caps, DynamicFlowControlDepth, NumTemps, StaticFlowControlDepth;
};
struct D3dPShaderCaps20 {
    ULONG Caps, DynamicFlowControlDepth, NumTemps, StaticFlowControlDepth, NumInstructionSlots;
};

// Starts with the shared words, so its first 212 bytes read as a D3DCAPS8. The rest adds up as 212
// + 9 * 4 = 248 for VS20Caps, then 16 + 20 for the shader blocks and 5 * 4 for the last words, 304
// in all.
struct D3DCAPS9 {
    D3dCapsCommon common;
    ULONG DevCaps2;
    float MaxNpatchTessellationLevel;
    ULONG Reserved5, MasterAdapterOrdinal, AdapterOrdinalInGroup, NumberOfAdaptersInGroup, DeclTypes;
    ULONG NumSimultaneousRTs, StretchRectFilterCaps;
    D3dVShaderCaps20 VS20Caps;
    D3dPShaderCaps20 PS20Caps;
    ULONG VertexTextureFilterCaps, MaxVShaderInstructionsExecuted, MaxPShaderInstructionsExecuted;
    ULONG MaxVertexShader30InstructionSlots, MaxPixelShader30InstructionSlots;
};
static_assert(sizeof(D3DCAPS9) == 304);
// Pins the middle of the block too: two compensating changes before and after VS20Caps could leave
// the total size right and this offset wrong.
static_assert(offsetof(D3DCAPS9, VS20Caps) == 248);

// Render states (D3DDDIARG_RENDERSTATE::State): the Direct3D 9 numbers,
// with the Direct3D 8 ones the runtime still passes.
enum D3dRenderStateType : ULONG {
    // The numbers are part of the interface and have gaps, so a table indexed by state needs room
    // up to 209 and a rule for the numbers not named here.
    D3DRS_ZENABLE = 7,
    D3DRS_FILLMODE = 8,
    D3DRS_SHADEMODE = 9,
    // One of the Direct3D 8 numbers, as are ZVISIBLE, EDGEANTIALIAS and ZBIAS below.
    D3DRS_LINEPATTERN = 10,
    D3DRS_ZWRITEENABLE = 14,
    D3DRS_ALPHATESTENABLE = 15,
    D3DRS_LASTPIXEL = 16,
    D3DRS_SRCBLEND = 19,
    D3DRS_DESTBLEND = 20,
    D3DRS_CULLMODE = 22,
    D3DRS_ZFUNC = 23,
    D3DRS_ALPHAREF = 24,
    D3DRS_ALPHAFUNC = 25,
    D3DRS_DITHERENABLE = 26,
    D3DRS_ALPHABLENDENABLE = 27,
    D3DRS_FOGENABLE = 28,
    D3DRS_SPECULARENABLE = 29,
    D3DRS_ZVISIBLE = 30,
    D3DRS_FOGCOLOR = 34,
    D3DRS_FOGTABLEMODE = 35,
    // Takes a float passed as its bit pattern in the 32-bit Value, as do the fog end, fog density
    // and point size states: 1.0 arrives as 0x3F800000.
    D3DRS_FOGSTART = 36,
    D3DRS_FOGEND = 37,
    D3DRS_FOGDENSITY = 38,
    D3DRS_EDGEANTIALIAS = 40,
    D3DRS_ZBIAS = 47,
    D3DRS_RANGEFOGENABLE = 48,
    D3DRS_STENCILENABLE = 52,
    D3DRS_STENCILFAIL = 53,
    D3DRS_STENCILZFAIL = 54,
    D3DRS_STENCILPASS = 55,
    D3DRS_STENCILFUNC = 56,
    D3DRS_STENCILREF = 57,
    D3DRS_STENCILMASK = 58,
    D3DRS_STENCILWRITEMASK = 59,
    D3DRS_TEXTUREFACTOR = 60,
    // The wrap states come in two runs: WRAP0 to WRAP7 are 128 + n, WRAP8 to WRAP15 are 190 + n.
    // WRAP8 is therefore 198, not 136, which is CLIPPING.
    D3DRS_WRAP0 = 128,
    D3DRS_WRAP1 = 129,
    D3DRS_WRAP2 = 130,
    D3DRS_WRAP3 = 131,
    D3DRS_WRAP4 = 132,
    D3DRS_WRAP5 = 133,
    D3DRS_WRAP6 = 134,
    D3DRS_WRAP7 = 135,
    D3DRS_CLIPPING = 136,
    D3DRS_LIGHTING = 137,
    D3DRS_AMBIENT = 139,
    D3DRS_FOGVERTEXMODE = 140,
    D3DRS_COLORVERTEX = 141,
    D3DRS_LOCALVIEWER = 142,
    D3DRS_NORMALIZENORMALS = 143,
    D3DRS_DIFFUSEMATERIALSOURCE = 145,
    D3DRS_SPECULARMATERIALSOURCE = 146,
    D3DRS_AMBIENTMATERIALSOURCE = 147,
    D3DRS_EMISSIVEMATERIALSOURCE = 148,
    D3DRS_VERTEXBLEND = 151,
    // A mask with one bit for each user clip plane, bit n for the plane set with Index n.
    D3DRS_CLIPPLANEENABLE = 152,
    D3DRS_SOFTWAREVERTEXPROCESSING = 153,
    D3DRS_POINTSIZE = 154,
    D3DRS_POINTSIZE_MIN = 155,
    D3DRS_POINTSPRITEENABLE = 156,
    D3DRS_POINTSCALEENABLE = 157,
    D3DRS_POINTSCALE_A = 158,
    D3DRS_POINTSCALE_B = 159,
    D3DRS_POINTSCALE_C = 160,
    D3DRS_MULTISAMPLEANTIALIAS = 161,
    D3DRS_MULTISAMPLEMASK = 162,
    D3DRS_PATCHEDGESTYLE = 163,
    D3DRS_PATCHSEGMENTS = 164,
    D3DRS_DEBUGMONITORTOKEN = 165,
    D3DRS_POINTSIZE_MAX = 166,
    D3DRS_INDEXEDVERTEXBLENDENABLE = 167,
    // Covers render target 0 only. Targets 1 to 3 have states 190 to 192, so the state number
    // can't be had by adding the target index to 168.
    D3DRS_COLORWRITEENABLE = 168,
    D3DRS_TWEENFACTOR = 170,
    D3DRS_BLENDOP = 171,
    D3DRS_POSITIONDEGREE = 172,
    D3DRS_NORMALDEGREE = 173,
    D3DRS_SCISSORTESTENABLE = 174,
    D3DRS_SLOPESCALEDEPTHBIAS = 175,
    D3DRS_ANTIALIASEDLINEENABLE = 176,
    D3DRS_MINTESSELLATIONLEVEL = 178,
    D3DRS_MAXTESSELLATIONLEVEL = 179,
    D3DRS_ADAPTIVETESS_X = 180,
    D3DRS_ADAPTIVETESS_Y = 181,
    D3DRS_ADAPTIVETESS_Z = 182,
    D3DRS_ADAPTIVETESS_W = 183,
    D3DRS_ENABLEADAPTIVETESSELLATION = 184,
    // When on, states 186 to 189 rule the counterclockwise faces, while the reference value and
    // both masks stay shared with states 57 to 59.
    D3DRS_TWOSIDEDSTENCILMODE = 185,
    D3DRS_CCW_STENCILFAIL = 186,
    D3DRS_CCW_STENCILZFAIL = 187,
    D3DRS_CCW_STENCILPASS = 188,
    D3DRS_CCW_STENCILFUNC = 189,
    D3DRS_COLORWRITEENABLE1 = 190,
    D3DRS_COLORWRITEENABLE2 = 191,
    D3DRS_COLORWRITEENABLE3 = 192,
    D3DRS_BLENDFACTOR = 193,
    D3DRS_SRGBWRITEENABLE = 194,
    // A float's bit pattern, unlike the older ZBIAS, which is a small integer; the two can't share
    // one decoding.
    D3DRS_DEPTHBIAS = 195,
    D3DRS_WRAP8 = 198,
    D3DRS_WRAP9 = 199,
    D3DRS_WRAP10 = 200,
    D3DRS_WRAP11 = 201,
    D3DRS_WRAP12 = 202,
    D3DRS_WRAP13 = 203,
    D3DRS_WRAP14 = 204,
    D3DRS_WRAP15 = 205,
    D3DRS_SEPARATEALPHABLENDENABLE = 206,
    D3DRS_SRCBLENDALPHA = 207,
    D3DRS_DESTBLENDALPHA = 208,
    D3DRS_BLENDOPALPHA = 209,
};

// Caps query types.
enum D3dDdiCapsType : ULONG {
    D3DDDICAPS_DDRAW = 1,
    D3DDDICAPS_DDRAW_MODE_SPECIFIC = 2,
    // Several queries come as a pair, a count and then the data. The count sizes the caller's
    // array, so both answers have to agree: 10 formats mean 10 FORMATOP rows, or 200 bytes.
    D3DDDICAPS_GETFORMATCOUNT = 3,
    D3DDDICAPS_GETFORMATDATA = 4,
    D3DDDICAPS_GETMULTISAMPLEQUALITYLEVELS = 5,
    D3DDDICAPS_GETD3DQUERYCOUNT = 6,
    D3DDDICAPS_GETD3DQUERYDATA = 7,
    // Types 8 to 13 ask for one caps block for each Direct3D generation. The last two are answered
    // with the 212-byte D3DCAPS8 and the 304-byte D3DCAPS9.
    D3DDDICAPS_GETD3D3CAPS = 8,
    D3DDDICAPS_GETD3D5CAPS = 9,
    D3DDDICAPS_GETD3D6CAPS = 10,
    D3DDDICAPS_GETD3D7CAPS = 11,
    D3DDDICAPS_GETD3D8CAPS = 12,
    D3DDDICAPS_GETD3D9CAPS = 13,
    D3DDDICAPS_GETDECODEGUIDCOUNT = 14,
    D3DDDICAPS_GETDECODEGUIDS = 15,
    D3DDDICAPS_GETDECODERTFORMATCOUNT = 16,
    D3DDDICAPS_GETDECODERTFORMATS = 17,
    // From here to type 21 the pInfo input is a DXVADDI_DECODEINPUT, as the answers depend on the
    // decoder GUID and the video description.
    D3DDDICAPS_GETDECODECOMPRESSEDBUFFERINFOCOUNT = 18,
    D3DDDICAPS_GETDECODECOMPRESSEDBUFFERINFO = 19,
    D3DDDICAPS_GETDECODECONFIGURATIONCOUNT = 20,
    D3DDDICAPS_GETDECODECONFIGURATIONS = 21,
    D3DDDICAPS_GETVIDEOPROCESSORDEVICEGUIDCOUNT = 22,
    D3DDDICAPS_GETVIDEOPROCESSORDEVICEGUIDS = 23,
    D3DDDICAPS_GETVIDEOPROCESSORRTFORMATCOUNT = 24,
    D3DDDICAPS_GETVIDEOPROCESSORRTFORMATS = 25,
    D3DDDICAPS_GETVIDEOPROCESSORRTSUBSTREAMFORMATCOUNT = 26,
    D3DDDICAPS_GETVIDEOPROCESSORRTSUBSTREAMFORMATS = 27,
    D3DDDICAPS_GETVIDEOPROCESSORCAPS = 28,
    // Types 29 and 30 answer with a DXVADDI_VALUERANGE and need the longer input blocks that name
    // one control or one filter setting.
    D3DDDICAPS_GETPROCAMPRANGE = 29,
    D3DDDICAPS_FILTERPROPERTYRANGE = 30,
    D3DDDICAPS_GETEXTENSIONGUIDCOUNT = 31,
    D3DDDICAPS_GETEXTENSIONGUIDS = 32,
    D3DDDICAPS_GETEXTENSIONCAPS = 33,
    D3DDDICAPS_GETGAMMARAMPCAPS = 34,
};

// One row of the format-operation list (20 bytes).
struct FORMATOP {
    D3DDDIFORMAT Format;
    // A bit mask of what the format can be used for.
    ULONG Operations;
    ULONG FlipMsTypes;
    ULONG BltMsTypes;
    ULONG PrivateFormatBitCount;
};
static_assert(sizeof(FORMATOP) == 20);

struct DDRAW_CAPS {
    ULONG Caps, Caps2, CKeyCaps, FxCaps, MaxVideoPorts;
};
static_assert(sizeof(DDRAW_CAPS) == 20);

struct DDRAW_MODE_SPECIFIC_CAPS {
    ULONG Head, Caps, CKeyCaps, FxCaps, MaxVisibleOverlays, MinOverlayStretch, MaxOverlayStretch;
};
static_assert(sizeof(DDRAW_MODE_SPECIFIC_CAPS) == 28);

// This block carries its question as well as its answer: format, flip and type come in, and the
// driver writes QualityLevels.
struct DDIMULTISAMPLEQUALITYLEVELSDATA {
    D3DDDIFORMAT Format;
    ULONG Flip;
    ULONG MsType;
    ULONG QualityLevels;
};
static_assert(sizeof(DDIMULTISAMPLEQUALITYLEVELSDATA) == 16);
// The multisample type whose variants are told apart by quality level rather than by sample count.
constexpr ULONG D3DDDIMULTISAMPLE_NONMASKABLE = 1;

// ---- device callbacks ----


struct D3DDDICB_ALLOCATE {
    const void* pPrivateDriverData;  // resource-level data
    ULONG PrivateDriverDataSize;
    // The runtime's resource handle, the one passed in at creation, not the driver's own.
    HANDLE hResource;
    // Kernel handles are four bytes in both builds, while a HANDLE has pointer size; the list
    // assertions below depend on it.
    D3DKMT_HANDLE_UM hKMResource;    // out
    ULONG NumAllocations;
    D3DDDI_ALLOCATIONINFO* pAllocationInfo;
};

// Names what to free either by its resource or by a list of NumAllocations kernel handles.
struct D3DDDICB_DEALLOCATE {
    HANDLE hResource;
    ULONG NumAllocations;
    const D3DKMT_HANDLE_UM* HandleList;
};

struct D3DDDICB_SETPRIORITY {
    HANDLE hResource;
    ULONG NumAllocations;
    const D3DKMT_HANDLE_UM* HandleList;
    // Runs parallel to HandleList: entry i is the priority of allocation i.
    const ULONG* pPriorities;
};

// The numbers grow as the memory gets farther from the GPU, so the largest status in a list is its
// worst: 1, 2, 1 comes down to 2.
enum D3dDdiResidency : ULONG {
    D3DDDI_RESIDENCYSTATUS_RESIDENTINGPUMEMORY = 1,
    D3DDDI_RESIDENCYSTATUS_RESIDENTINSHAREDMEMORY = 2,
    D3DDDI_RESIDENCYSTATUS_NOTRESIDENT = 3,
};

struct D3DDDICB_QUERYRESIDENCY {
    HANDLE hResource;
    ULONG NumAllocations;
    const D3DKMT_HANDLE_UM* HandleList;
    // The output array, one D3dDdiResidency value for each handle. The caller provides it with
    // room for NumAllocations entries.
    ULONG* pResidencyStatus;
};

struct D3DDDICB_SETDISPLAYMODE {
    D3DKMT_HANDLE_UM hPrimaryAllocation;
};

// Takes kernel allocation handles, while pfnPresent is given resources and subresource indices, so
// the driver has to translate one into the other.
struct D3DDDICB_PRESENT {
    D3DKMT_HANDLE_UM hSrcAllocation;
    D3DKMT_HANDLE_UM hDstAllocation;
    HANDLE hContext;
};

// One entry of the runtime's allocation list (8 bytes) and of its
// patch-location list (24 bytes).
struct D3DDDI_ALLOCATIONLIST {
    D3DKMT_HANDLE_UM hAllocation;
    // The write bit tells the kernel which allocations a submission changes, so leaving it out
    // hides a dependency from later readers.
    ULONG Flags;  // bit 0 write operation
};
static_assert(sizeof(D3DDDI_ALLOCATIONLIST) == 8);

// Marks a place in the command buffer that needs an allocation's address. With AllocationIndex 2,
// AllocationOffset 0x100 and PatchOffset 0x40, the address of allocation 2 plus 0x100 belongs at
// byte 0x40.
struct D3DDDI_PATCHLOCATIONLIST_UM {
    // An index into the allocation list of the same submission, not a handle.
    ULONG AllocationIndex;
    ULONG SlotId;
    ULONG DriverId;
    ULONG AllocationOffset;
    ULONG PatchOffset;
    ULONG SplitOffset;
};
static_assert(sizeof(D3DDDI_PATCHLOCATIONLIST_UM) == 24);

// Submits recorded commands and gets the next buffers back in the same block, so it is both input
// and output. The first set of buffers comes with D3DDDIARG_CREATEDEVICE.
struct D3DDDICB_RENDER {
    ULONG CommandLength;
    ULONG CommandOffset;
    ULONG NumAllocations;
    ULONG NumPatchLocations;
    // From this call on the driver records into the buffer and lists returned here. The sizes come
    // back with them and may differ from the last ones, so limits have to be taken afresh each
    // time.
    void* pNewCommandBuffer;         // out
    ULONG NewCommandBufferSize;      // out
    D3DDDI_ALLOCATIONLIST* pNewAllocationList;          // out
    ULONG NewAllocationListSize;                        // out
    D3DDDI_PATCHLOCATIONLIST_UM* pNewPatchLocationList; // out
    ULONG NewPatchLocationListSize;                     // out
    ULONG Flags;
    HANDLE hContext;
};

// D3DDDICB_LOCK flags.
constexpr ULONG D3DDDICB_LOCK_READONLY = 0x1;
// The lock flags are single bits joined with OR. Only READONLY and WRITEONLY have the same values
// as their D3DDDILOCK_* namesakes.
constexpr ULONG D3DDDICB_LOCK_WRITEONLY = 0x2;
constexpr ULONG D3DDDICB_LOCK_DONOTWAIT = 0x4;
// Gives access without waiting for the GPU, so the caller must itself keep away from data still in
// use.
constexpr ULONG D3DDDICB_LOCK_IGNORESYNC = 0x8;
constexpr ULONG D3DDDICB_LOCK_LOCKENTIRE = 0x10;
constexpr ULONG D3DDDICB_LOCK_DONOTEVICT = 0x20;
constexpr ULONG D3DDDICB_LOCK_ACQUIREAPERTURE = 0x40;
// Discarding may swap the allocation for a fresh one, which is why the lock callback takes its
// block as writable.
constexpr ULONG D3DDDICB_LOCK_DISCARD = 0x80;
constexpr ULONG D3DDDICB_LOCK_NOEXISTINGREFERENCE = 0x100;

struct D3DDDICB_LOCK {
    // In and out: after a discard it holds the handle to use from then on, and keeping the old one
    // would point commands at the wrong memory.
    D3DKMT_HANDLE_UM hAllocation;
    ULONG PrivateDriverData;
    ULONG NumPages;
    // Page numbers within the allocation, NumPages of them; with LOCKENTIRE the whole allocation
    // is meant instead.
    const ULONG* pPages;
    void* pData;  // out
    ULONG Flags;  // D3DDDICB_LOCK_*
};

// Releases several allocations in one call, while the lock callback takes one at a time.
struct D3DDDICB_UNLOCK {
    ULONG NumAllocations;
    const D3DKMT_HANDLE_UM* phAllocations;
};

struct D3DDDICB_ESCAPE {
    // Carried in the block because the escape callback's first parameter is the adapter, unlike
    // that of the other device callbacks.
    HANDLE hDevice;
    ULONG Flags;
    void* pPrivateDriverData;
    ULONG PrivateDriverDataSize;
};

using PFND3DDDI_ALLOCATECB = HRESULT (*)(HANDLE hDevice, D3DDDICB_ALLOCATE* args);
using PFND3DDDI_DEALLOCATECB = HRESULT (*)(HANDLE hDevice, const D3DDDICB_DEALLOCATE* args);
using PFND3DDDI_SETPRIORITYCB = HRESULT (*)(HANDLE hDevice, D3DDDICB_SETPRIORITY* args);
using PFND3DDDI_QUERYRESIDENCYCB = HRESULT (*)(HANDLE hDevice, const D3DDDICB_QUERYRESIDENCY* args);
using PFND3DDDI_SETDISPLAYMODECB = HRESULT (*)(HANDLE hDevice, D3DDDICB_SETDISPLAYMODE* args);
using PFND3DDDI_PRESENTCB = HRESULT (*)(HANDLE hDevice, D3DDDICB_PRESENT* args);
using PFND3DDDI_RENDERCB = HRESULT (*)(HANDLE hDevice, D3DDDICB_RENDER* args);
using PFND3DDDI_LOCKCB = HRESULT (*)(HANDLE hDevice, D3DDDICB_LOCK* args);
using PFND3DDDI_UNLOCKCB = HRESULT (*)(HANDLE hDevice, const D3DDDICB_UNLOCK* args);
using PFND3DDDI_ESCAPECB = HRESULT (*)(HANDLE hAdapter, const D3DDDICB_ESCAPE* args);
using PFND3DDDI_UNUSEDCB = HRESULT (*)(HANDLE hDevice, void* args);

// The runtime's device callback table (22 entries).
struct D3DDDI_DEVICECALLBACKS {
    // The driver finds each callback by its position, so the order counts as much as the types.
    // Ten entries have their own argument types, and the twelve from pfnCreateOverlayCb on share
    // an untyped one.
    PFND3DDDI_ALLOCATECB pfnAllocateCb;
    PFND3DDDI_DEALLOCATECB pfnDeallocateCb;
    PFND3DDDI_SETPRIORITYCB pfnSetPriorityCb;
    PFND3DDDI_QUERYRESIDENCYCB pfnQueryResidencyCb;
    PFND3DDDI_SETDISPLAYMODECB pfnSetDisplayModeCb;
    PFND3DDDI_PRESENTCB pfnPresentCb;
    PFND3DDDI_RENDERCB pfnRenderCb;
    PFND3DDDI_LOCKCB pfnLockCb;
    PFND3DDDI_UNLOCKCB pfnUnlockCb;
    PFND3DDDI_ESCAPECB pfnEscapeCb;
    PFND3DDDI_UNUSEDCB pfnCreateOverlayCb;
    PFND3DDDI_UNUSEDCB pfnUpdateOverlayCb;
    PFND3DDDI_UNUSEDCB pfnFlipOverlayCb;
    PFND3DDDI_UNUSEDCB pfnDestroyOverlayCb;
    PFND3DDDI_UNUSEDCB pfnCreateContextCb;
    PFND3DDDI_UNUSEDCB pfnDestroyContextCb;
    PFND3DDDI_UNUSEDCB pfnCreateSynchronizationObjectCb;
    PFND3DDDI_UNUSEDCB pfnDestroySynchronizationObjectCb;
    PFND3DDDI_UNUSEDCB pfnWaitForSynchronizationObjectCb;
    PFND3DDDI_UNUSEDCB pfnSignalSynchronizationObjectCb;
    PFND3DDDI_UNUSEDCB pfnSetAsyncCallbacksCb;
    PFND3DDDI_UNUSEDCB pfnSetDisplayPrivateDriverFormatCb;
};
// Ensures the table is pointers and nothing else: 176 bytes in a 64-bit build, 88 in a 32-bit one.
static_assert(sizeof(D3DDDI_DEVICECALLBACKS) == 22 * sizeof(void*));

// ---- device functions ----

// Every device function receives the driver's device handle and one
// argument (an argument block, a handle or nothing, by slot); the table is
// an array of 99 slots. Slot numbers count from 1.
using PFND3DDDI_DEVICEFUNC = HRESULT (*)(HANDLE hDevice, const void* args);
constexpr ULONG kD3dDeviceFuncSlots = 99;
// Slots a runtime of the first interface version provides; later versions
// add the asynchronous lock, unlock and rename slots.
constexpr ULONG kD3dDeviceFuncSlotsVista = 96;
// The versions are compared by order, so a number above 2 also gets the full table.
constexpr ULONG kD3dRuntimeVersionVista = 1;
constexpr ULONG kD3dRuntimeVersionAsync = 2;

// The number of device-function slots a runtime of `version` has room for.
constexpr ULONG D3dDdiDeviceFuncSlots(ULONG version) {
    // A driver that filled all 99 slots for a version 1 runtime would write three pointers past
    // the end of its table. Version 1 gives 96 slots, or 768 bytes in a 64-bit build; version 2
    // gives 99, or 792.
    return version >= kD3dRuntimeVersionAsync ? kD3dDeviceFuncSlots : kD3dDeviceFuncSlotsVista;
}

struct D3DDDI_DEVICEFUNCS {
    // Slot numbers start at 1 and the array at 0, so a function goes to slot[number - 1]:
    // kSlotLock, 36, is slot[35]. The driver should write only as many entries as
    // D3dDdiDeviceFuncSlots allows.
    PFND3DDDI_DEVICEFUNC slot[kD3dDeviceFuncSlots];
};

// The numbers are table positions fixed by the interface, so new names can't be inserted between
// them. Taking one off by one would call a function with another's argument block.
enum D3dDdiSlot : ULONG {
    kSlotSetRenderState = 1, kSlotUpdateWInfo = 2, kSlotValidateDevice = 3, kSlotSetTextureStageState = 4,
    kSlotSetTexture = 5, kSlotSetPixelShader = 6, kSlotSetPixelShaderConst = 7, kSlotSetStreamSourceUm = 8,
    kSlotSetIndices = 9, kSlotSetIndicesUm = 10, kSlotDrawPrimitive = 11, kSlotDrawIndexedPrimitive = 12,
    kSlotDrawRectPatch = 13, kSlotDrawTriPatch = 14, kSlotDrawPrimitive2 = 15, kSlotDrawIndexedPrimitive2 = 16,
    kSlotVolBlt = 17, kSlotBufBlt = 18, kSlotTexBlt = 19, kSlotStateSet = 20, kSlotSetPriority = 21,
    kSlotClear = 22, kSlotUpdatePalette = 23, kSlotSetPalette = 24, kSlotSetVertexShaderConst = 25,
    kSlotMultiplyTransform = 26, kSlotSetTransform = 27, kSlotSetViewport = 28, kSlotSetZRange = 29,
    kSlotSetMaterial = 30, kSlotSetLight = 31, kSlotCreateLight = 32, kSlotDestroyLight = 33,
    kSlotSetClipPlane = 34, kSlotGetInfo = 35, kSlotLock = 36, kSlotUnlock = 37, kSlotCreateResource = 38,
    kSlotDestroyResource = 39, kSlotSetDisplayMode = 40, kSlotPresent = 41, kSlotFlush = 42,
    kSlotCreateVertexShaderFunc = 43, kSlotDeleteVertexShaderFunc = 44, kSlotSetVertexShaderFunc = 45,
    kSlotCreateVertexShaderDecl = 46, kSlotDeleteVertexShaderDecl = 47, kSlotSetVertexShaderDecl = 48,
    kSlotSetVertexShaderConstI = 49, kSlotSetVertexShaderConstB = 50, kSlotSetScissorRect = 51,
    kSlotSetStreamSource = 52, kSlotSetStreamSourceFreq = 53, kSlotSetConvolutionKernelMono = 54,
    kSlotComposeRects = 55, kSlotBlt = 56, kSlotColorFill = 57, kSlotDepthFill = 58, kSlotCreateQuery = 59,
    kSlotDestroyQuery = 60, kSlotIssueQuery = 61, kSlotGetQueryData = 62, kSlotSetRenderTarget = 63,
    kSlotSetDepthStencil = 64, kSlotGenerateMipSubLevels = 65, kSlotSetPixelShaderConstI = 66,
    kSlotSetPixelShaderConstB = 67, kSlotCreatePixelShader = 68, kSlotDeletePixelShader = 69,
    // Slots 70 to 76 belong to decoding: a device is created, given a render target, and then fed
    // between begin and end frame.
    kSlotCreateDecodeDevice = 70, kSlotDestroyDecodeDevice = 71, kSlotSetDecodeRenderTarget = 72,
    kSlotDecodeBeginFrame = 73, kSlotDecodeEndFrame = 74, kSlotDecodeExecute = 75,
    kSlotDecodeExtensionExecute = 76, kSlotCreateVideoProcessDevice = 77, kSlotDestroyVideoProcessDevice = 78,
    kSlotVideoProcessBeginFrame = 79, kSlotVideoProcessEndFrame = 80, kSlotSetVideoProcessRenderTarget = 81,
    kSlotVideoProcessBlt = 82, kSlotCreateExtensionDevice = 83, kSlotDestroyExtensionDevice = 84,
    kSlotExtensionExecute = 85, kSlotCreateOverlay = 86, kSlotUpdateOverlay = 87, kSlotFlipOverlay = 88,
    kSlotGetOverlayColorControls = 89, kSlotSetOverlayColorControls = 90, kSlotDestroyOverlay = 91,
    kSlotDestroyDevice = 92, kSlotQueryResourceResidency = 93, kSlotOpenResource = 94,
    // kSlotCaptureToSysMem, 96, is the last slot a version 1 table holds; kSlotLockAsync is the
    // first one beyond it.
    kSlotGetCaptureAllocationHandle = 95, kSlotCaptureToSysMem = 96, kSlotLockAsync = 97,
    // The highest slot equals kD3dDeviceFuncSlots, so the two have to change together.
    kSlotUnlockAsync = 98, kSlotRename = 99,
};

struct D3DDDIARG_CREATEDEVICE {
    // As with the adapter, the driver must keep the runtime's handle before overwriting it, since
    // the device callbacks expect that one.
    HANDLE hDevice;  // in: the runtime's; out: the driver's (0 on failure)
    ULONG Interface;
    ULONG Version;
    const D3DDDI_DEVICECALLBACKS* pCallbacks;
    // The first command buffer and its two lists, good until the first render callback hands out
    // others. Sizes of the lists count entries, not bytes.
    void* pCommandBuffer;
    ULONG CommandBufferSize;
    D3DDDI_ALLOCATIONLIST* pAllocationList;
    ULONG AllocationListSize;
    D3DDDI_PATCHLOCATIONLIST_UM* pPatchLocationList;
    ULONG PatchLocationListSize;
    // Memory of the runtime. Its type always spans 99 slots, but an older runtime has provided
    // only 96 of them.
    D3DDDI_DEVICEFUNCS* pDeviceFuncs;
    ULONG Flags;
};

// ---- argument blocks of the device functions built here ----

struct D3DDDIARG_RENDERSTATE {
    // State picks how Value is read: as an integer, an enumeration, a packed colour or the bits of
    // a float.
    ULONG State;
    ULONG Value;
};

// Describes one subresource. A cube map with 3 mip levels has 6 * 3 = 18 of these, with the levels
// of one face next to each other.
struct D3DDDI_SURFACEINFO {
    ULONG Width;
    ULONG Height;
    ULONG Depth;
    // Existing system memory for the surface, laid out by the two pitches below.
    const void* pSysMem;
    ULONG SysMemPitch;
    ULONG SysMemSlicePitch;
};

// D3DDDI_RESOURCEFLAGS bits.
constexpr ULONG D3DDDIRF_RENDERTARGET = 1u << 0;
// The resource flags are single bits, and a resource may carry several, such as TEXTURE with
// RENDERTARGET. The numbers have gaps, so other bits may be set in a word and should be tested
// around.
constexpr ULONG D3DDDIRF_ZBUFFER = 1u << 1;
constexpr ULONG D3DDDIRF_DYNAMIC = 1u << 2;
constexpr ULONG D3DDDIRF_HINTSTATIC = 1u << 3;
constexpr ULONG D3DDDIRF_AUTOGENMIPMAP = 1u << 4;
// A shared resource can be opened again from another device, which receives it through
// D3DDDIARG_OPENRESOURCE.
constexpr ULONG D3DDDIRF_SHAREDRESOURCE = 1u << 10;
constexpr ULONG D3DDDIRF_DISCARDRENDERTARGET = 1u << 11;
constexpr ULONG D3DDDIRF_PRIMARY = 1u << 14;
constexpr ULONG D3DDDIRF_TEXTURE = 1u << 15;
constexpr ULONG D3DDDIRF_CUBEMAP = 1u << 16;
constexpr ULONG D3DDDIRF_VOLUME = 1u << 17;
constexpr ULONG D3DDDIRF_VERTEXBUFFER = 1u << 18;
constexpr ULONG D3DDDIRF_INDEXBUFFER = 1u << 19;
constexpr ULONG D3DDDIRF_MIGHTDRAWFROMLOCKED = 1u << 24;
constexpr ULONG D3DDDIRF_OVERLAY = 1u << 25;
constexpr ULONG D3DDDIRF_TEXTAPI = 1u << 28;
// The unsigned 1u matters here, because shifting a signed 1 into bit 31 would reach the sign bit.
constexpr ULONG D3DDDIRF_NOTLOCKABLE = 1u << 31;

enum D3dDdiPool : ULONG {
    D3DDDIPOOL_SYSTEMMEM = 1,
    D3DDDIPOOL_VIDEOMEMORY = 2,
    // Local memory is the adapter's own; the non-local kind below is system memory the GPU can
    // reach.
    D3DDDIPOOL_LOCALVIDMEM = 3,
    D3DDDIPOOL_NONLOCALVIDMEM = 4,
};

struct D3DDDIARG_CREATERESOURCE {
    D3DDDIFORMAT Format;
    ULONG Pool;
    ULONG MultisampleType;
    ULONG MultisampleQuality;
    const D3DDDI_SURFACEINFO* pSurfList;
    // The length of pSurfList, all faces and mip levels counted; MipLevels below is the number of
    // levels in one face.
    ULONG SurfCount;
    ULONG MipLevels;
    ULONG Fvf;
    ULONG VidPnSourceId;
    D3DDDI_RATIONAL RefreshRate;
    // The runtime's handle is needed again in D3DDDICB_ALLOCATE::hResource, so it must be used or
    // saved before the driver's replaces it.
    HANDLE hResource;  // in: the runtime's; out: the driver's
    ULONG Flags;       // D3DDDIRF_*
    ULONG Rotation;
};

struct D3DDDIARG_OPENRESOURCE {
    ULONG NumAllocations;
    D3DDDI_OPENALLOCATIONINFO* pOpenAllocationInfo;
    D3DKMT_HANDLE_UM hKMResource;
    // The private data stored when the resource was created, which lets the opening driver rebuild
    // its description, as this block has no format or size.
    void* pPrivateDriverData;
    ULONG PrivateDriverDataSize;
    HANDLE hResource;  // in: the runtime's; out: the driver's
    ULONG Rotation;
    ULONG Flags;
};

struct D3DDDI_RECT {
    // The right and bottom edges lie outside: 0, 0, 640, 480 is 640 by 480 pixels.
    LONG left, top, right, bottom;
};

// D3DDDI_LOCKFLAGS bits.
constexpr ULONG D3DDDILOCK_READONLY = 1u << 0;
// These bits aren't those of D3DDDICB_LOCK_*: DISCARD is 0x8 here and 0x80 there, and DONOTWAIT
// here, 0x100, would read there as NOEXISTINGREFERENCE. A driver has to translate them one by one.
constexpr ULONG D3DDDILOCK_WRITEONLY = 1u << 1;
// The caller promises to leave data already used by draws alone, so no wait is needed; DISCARD
// gives up the old contents instead.
constexpr ULONG D3DDDILOCK_NOOVERWRITE = 1u << 2;
constexpr ULONG D3DDDILOCK_DISCARD = 1u << 3;
constexpr ULONG D3DDDILOCK_RANGEVALID = 1u << 4;
constexpr ULONG D3DDDILOCK_AREAVALID = 1u << 5;
constexpr ULONG D3DDDILOCK_BOXVALID = 1u << 6;
constexpr ULONG D3DDDILOCK_NOTIFYONLY = 1u << 7;
constexpr ULONG D3DDDILOCK_DONOTWAIT = 1u << 8;

struct D3DDDIARG_LOCK {
    HANDLE hResource;
    ULONG SubResourceIndex;
    // Flags tells which member is valid. Reading the other one would take a rectangle's left and
    // top for an offset and a size.
    union {
        D3DDDI_RECT Area;   // AREAVALID
        ULONG Range[2];     // RANGEVALID: offset, size
    };
    void* pSurfData;        // out
    // Bytes from one row to the next, which may exceed the width's own bytes; SlicePitch does the
    // same for the slices of a volume.
    ULONG Pitch;            // out
    ULONG SlicePitch;       // out
    ULONG Flags;            // D3DDDILOCK_*
};

constexpr ULONG D3DDDIUNLOCK_NOTIFYONLY = 1u << 0;
struct D3DDDIARG_UNLOCK {
    HANDLE hResource;
    ULONG SubResourceIndex;
    ULONG Flags;
};

struct D3DDDIARG_PRESENT {
    HANDLE hSrcResource;
    ULONG SrcSubResourceIndex;
    HANDLE hDstResource;
    ULONG DstSubResourceIndex;
    ULONG Flags;
    // How many vertical refreshes a flip should wait for.
    ULONG FlipInterval;
};

struct D3DDDIARG_SETDISPLAYMODE {
    HANDLE hResource;
    ULONG SubResourceIndex;
};

struct D3DDDIARG_SETPRIORITY {
    HANDLE hResource;
    ULONG Priority;
};

// There is no output field: the answer is the return value, plain success or one of the two D3DDDI
// residency codes above.
struct D3DDDIARG_QUERYRESOURCERESIDENCY {
    const HANDLE* pHandleList;
    ULONG NumResources;
};

constexpr ULONG D3DDDIQUERYTYPE_EVENT = 8;
struct D3DDDIARG_CREATEQUERY {
    ULONG QueryType;
    HANDLE hQuery;  // out
};

// END is the lower bit and BEGIN the higher, the reverse of the order in use. An event query is
// issued with END alone.
constexpr ULONG D3DDDIISSUE_END = 0x1;
constexpr ULONG D3DDDIISSUE_BEGIN = 0x2;
struct D3DDDIARG_ISSUEQUERY {
    HANDLE hQuery;
    ULONG Flags;
};

struct D3DDDIARG_GETQUERYDATA {
    HANDLE hQuery;
    // No size comes with it, so the query's type decides how many bytes are written here.
    void* pData;
};

// A device function with an object handle as its argument block: the
// handle field the driver writes for the create functions.
struct D3DDDIARG_HANDLE {
    HANDLE hObject;
};

// pfnCreatePixelShader and pfnCreateVertexShaderFunc: the handle the
// driver hands out, and the token stream with its size in bytes.
struct D3DDDIARG_CREATESHADER {
    HANDLE hShader;  // out
    // Counts bytes, not tokens: a stream of 25 tokens has a CodeSize of 100.
    ULONG CodeSize;
    const ULONG* pCode;
};
// One element of a vertex declaration (8 bytes).
struct D3DDDIVERTEXELEMENT {
    // Two 16-bit and four 8-bit fields make 8 bytes with no padding, so a declaration can be
    // walked as a plain array. Offset is in bytes within the stream's vertex.
    USHORT Stream;
    USHORT Offset;
    UCHAR Type, Method, Usage, UsageIndex;
};
static_assert(sizeof(D3DDDIVERTEXELEMENT) == 8);
// pfnCreateVertexShaderDecl: the handle handed out and the elements.
struct D3DDDIARG_CREATEVERTEXSHADERDECL {
    HANDLE hShader;  // out
    ULONG NumVertexElements;
    const D3DDDIVERTEXELEMENT* pVertexElements;
};
// The constant calls of both shader kinds: first register, register
// count and the values (four floats or four integers per register, or one
// 32-bit boolean per register).
struct D3DDDIARG_SETSHADERCONST {
    // The data's length follows from Count and the slot called: 3 float or integer registers take
    // 48 bytes, 3 boolean ones 12.
    ULONG Register;
    ULONG Count;
    const void* pRegisters;
};

struct D3DDDIARG_DESTROYLIGHT {
    ULONG Index;
};

struct D3DDDIARG_VIDEOPROCESSENDFRAME {
    HANDLE* pHandleComplete;
};

// ---- video decode ----

struct DXVADDI_FREQUENCY {
    // A ratio, so that rates like 30000 / 1001 stay exact.
    ULONG Numerator;
    ULONG Denominator;
};
// Ten four-byte words, 40 bytes in both builds; the size sums of the blocks that embed it below
// start from that figure.
struct DXVADDI_VIDEODESC {
    ULONG SampleWidth;
    ULONG SampleHeight;
    ULONG SampleFormat;  // the extended-format word
    D3DDDIFORMAT Format;
    DXVADDI_FREQUENCY InputSampleFreq;
    DXVADDI_FREQUENCY OutputFrameFreq;
    ULONG UABProtectionLevel;
    ULONG Reserved;
};
static_assert(sizeof(DXVADDI_VIDEODESC) == 40);

// The input of caps types 18-21.
struct DXVADDI_DECODEINPUT {
    // The pointer comes first, so the description sits at offset 8 or 4 and the block takes 48 or
    // 44 bytes.
    const GUID* pGuid;
    DXVADDI_VIDEODESC VideoDesc;
};
static_assert(sizeof(DXVADDI_DECODEINPUT) == sizeof(void*) + 40);
static_assert(offsetof(DXVADDI_DECODEINPUT, VideoDesc) == sizeof(void*));

// One compressed-buffer kind of caps type 19.
struct DXVADDI_DECODEBUFFERINFO {
    ULONG CompressedBufferType;  // 150-156
    ULONG CreationWidth;
    ULONG CreationHeight;
    ULONG CreationPool;
};
static_assert(sizeof(DXVADDI_DECODEBUFFERINFO) == 16);

// One decode configuration of caps type 21.
struct DXVADDI_CONFIGPICTUREDECODE {
    // Three GUIDs take 48 bytes, twelve ULONG words another 48, and two USHORT values bring it
    // from 96 to 100. The assertions fix both the total and the start of that last pair.
    GUID guidConfigBitstreamEncryption;
    GUID guidConfigMBcontrolEncryption;
    GUID guidConfigResidDiffEncryption;
    ULONG ConfigBitstreamRaw;
    ULONG ConfigMBcontrolRasterOrder;
    ULONG ConfigResidDiffHost;
    ULONG ConfigSpatialResid8;
    ULONG ConfigResid8Subtraction;
    ULONG ConfigSpatialHost8or9Clipping;
    ULONG ConfigSpatialResidInterleaved;
    ULONG ConfigIntraResidUnsigned;
    ULONG ConfigResidDiffAccelerator;
    ULONG ConfigHostInverseScan;
    ULONG ConfigSpecificIDCT;
    ULONG Config4GroupedCoefs;
    USHORT ConfigMinRenderTargetBuffCount;
    USHORT ConfigDecoderSpecific;
};
static_assert(sizeof(DXVADDI_CONFIGPICTUREDECODE) == 100);
static_assert(offsetof(DXVADDI_CONFIGPICTUREDECODE, ConfigMinRenderTargetBuffCount) == 96);

// 8 + 40 + 8 + 8 = 64 bytes with 64-bit pointers and 4 + 40 + 4 + 4 = 52 with 32-bit ones.
struct D3DDDIARG_CREATEDECODEDEVICE {
    const GUID* pGuid;
    DXVADDI_VIDEODESC VideoDesc;
    const DXVADDI_CONFIGPICTUREDECODE* pConfig;
    HANDLE hDecode;  // out
};
static_assert(offsetof(D3DDDIARG_CREATEDECODEDEVICE, VideoDesc) == sizeof(void*));
static_assert(sizeof(D3DDDIARG_CREATEDECODEDEVICE) == (sizeof(void*) == 8 ? 64 : 52));

struct D3DDDIARG_SETDECODERENDERTARGET {
    HANDLE hDecode;
    HANDLE hRenderTarget;
    // The decoder writes to one surface of the resource, so arrays of surfaces are told apart
    // here. In a 64-bit build four padding bytes follow it, which makes 24.
    ULONG SubResourceIndex;
};
static_assert(sizeof(D3DDDIARG_SETDECODERENDERTARGET) == (sizeof(void*) == 8 ? 24 : 12));

struct D3DDDIARG_DECODEBEGINFRAME {
    HANDLE hDecode;
    void* pPVPSetKey;
};
static_assert(sizeof(D3DDDIARG_DECODEBEGINFRAME) == 2 * sizeof(void*));

struct D3DDDIARG_DECODEENDFRAME {
    HANDLE hDecode;
    HANDLE* pHandleComplete;
};
static_assert(sizeof(D3DDDIARG_DECODEENDFRAME) == 2 * sizeof(void*));

// One compressed buffer of an execute call.
struct DXVADDI_DECODEBUFFERDESC {
    // Nine four-byte fields follow the handle: 4 + 36 = 40 bytes in a 32-bit build, and 8 + 36 =
    // 44 padded to 48 in a 64-bit one, which is also the stride of the array.
    HANDLE hBuffer;
    ULONG CompressedBufferType;
    ULONG BufferIndex;
    // The data to decode is DataSize bytes from this byte offset on, not the whole buffer.
    ULONG DataOffset;
    ULONG DataSize;
    ULONG FirstMBaddress;
    ULONG NumMBsInBuffer;
    ULONG Width;
    ULONG Height;
    ULONG Stride;
};
static_assert(sizeof(DXVADDI_DECODEBUFFERDESC) == (sizeof(void*) == 8 ? 48 : 40));
static_assert(offsetof(DXVADDI_DECODEBUFFERDESC, CompressedBufferType) == sizeof(void*));

struct D3DDDIARG_DECODEEXECUTE {
    HANDLE hDecode;
    const void* pMMIOControl;
    // In a 64-bit build four bytes of padding follow, so that the pointer below starts at offset
    // 24.
    ULONG NumCompBuffers;
    const DXVADDI_DECODEBUFFERDESC* pCompressedBuffers;
};
static_assert(sizeof(D3DDDIARG_DECODEEXECUTE) == (sizeof(void*) == 8 ? 32 : 16));


// ---- video processing ----

constexpr bool kDdi64 = sizeof(void*) == 8;

// A signed fixed-point value: Value + Fraction / 65536.
struct DXVADDI_FIXED32 {
    // The fraction always adds, for negative values too: -1.25 is Value -2 and Fraction 49152.
    // With the fraction first, a little-endian machine can read the pair as one 16.16 integer.
    USHORT Fraction;
    int16_t Value;
};
static_assert(sizeof(DXVADDI_FIXED32) == 4);
struct DXVADDI_VALUERANGE {
    DXVADDI_FIXED32 MinValue, MaxValue, DefaultValue, StepSize;
};
static_assert(sizeof(DXVADDI_VALUERANGE) == 16);

// The input of caps types 24-30: the device GUID, the video and the
// render-target format; types 29 and 30 add the control or filter asked.
struct DXVADDI_VIDEOPROCESSORINPUT {
    // The sum is 8 + 40 + 4 = 52, padded to 56 in a 64-bit build, and 48 in a 32-bit one.
    const GUID* pVideoProcGuid;
    DXVADDI_VIDEODESC VideoDesc;
    D3DDDIFORMAT RenderTargetFormat;
};
static_assert(sizeof(DXVADDI_VIDEOPROCESSORINPUT) == (kDdi64 ? 56 : 48));
static_assert(offsetof(DXVADDI_VIDEOPROCESSORINPUT, RenderTargetFormat) == sizeof(void*) + 40);
// In a 64-bit build the extra word fills the padding of the shorter input, so both are 56 bytes
// and a size check can't tell them apart; the caps type has to.
struct DXVADDI_QUERYPROCAMPINPUT {
    const GUID* pVideoProcGuid;
    DXVADDI_VIDEODESC VideoDesc;
    D3DDDIFORMAT RenderTargetFormat;
    ULONG ProcAmpCap;  // 1 brightness, 2 contrast, 4 hue, 8 saturation
};
static_assert(sizeof(DXVADDI_QUERYPROCAMPINPUT) == (kDdi64 ? 56 : 52));
struct DXVADDI_QUERYFILTERPROPERTYRANGEINPUT {
    const GUID* pVideoProcGuid;
    DXVADDI_VIDEODESC VideoDesc;
    D3DDDIFORMAT RenderTargetFormat;
    ULONG FilterSetting;
};
static_assert(sizeof(DXVADDI_QUERYFILTERPROPERTYRANGEINPUT) == (kDdi64 ? 56 : 52));

// The answer of caps type 28.
struct DXVADDI_VIDEOPROCESSORCAPS {
    ULONG InputPool;
    // How many earlier and later frames the processor wants beside the current one, which sets how
    // many samples a blit should bring.
    ULONG NumForwardRefSamples;
    ULONG NumBackwardRefSamples;
    ULONG Reserved;
    ULONG DeinterlaceTechnology;
    ULONG ProcAmpControlCaps;
    ULONG VideoProcessorOperations;
    ULONG NoiseFilterTechnology;
    ULONG DetailFilterTechnology;
};
static_assert(sizeof(DXVADDI_VIDEOPROCESSORCAPS) == 36);

struct D3DDDIARG_CREATEVIDEOPROCESSDEVICE {
    const GUID* pVideoProcGuid;
    DXVADDI_VIDEODESC VideoDesc;
    D3DDDIFORMAT RenderTargetFormat;
    ULONG MaxSubStreams;
    HANDLE hVideoProcess;  // out
};
static_assert(sizeof(D3DDDIARG_CREATEVIDEOPROCESSDEVICE) == (kDdi64 ? 64 : 56));
// Two four-byte fields after the description keep the handle aligned: 8 + 40 + 8 = 56, or 4 + 40 +
// 8 = 52.
static_assert(offsetof(D3DDDIARG_CREATEVIDEOPROCESSDEVICE, hVideoProcess) == (kDdi64 ? 56 : 52));

struct D3DDDIARG_SETVIDEOPROCESSRENDERTARGET {
    HANDLE hVideoProcess;
    HANDLE hRenderTarget;
    ULONG SubResourceIndex;
};
static_assert(sizeof(D3DDDIARG_SETVIDEOPROCESSRENDERTARGET) == (kDdi64 ? 24 : 12));

// Byte order in memory, Cr first. Read as a little-endian word, video black with Y 16, both chroma
// at 128 and full alpha is 0xFF108080.
struct DXVADDI_AYUVSAMPLE8 {
    UCHAR Cr, Cb, Y, Alpha;
};
static_assert(sizeof(DXVADDI_AYUVSAMPLE8) == 4);
struct DXVADDI_PROCAMPVALUES {
    DXVADDI_FIXED32 Brightness, Contrast, Hue, Saturation;
};
static_assert(sizeof(DXVADDI_PROCAMPVALUES) == 16);

// One source sample of a video-process blit.
struct DXVADDI_VIDEOSAMPLE {
    // In a 64-bit build SampleFormat ends at 20 and the handle moves to 24, which puts SrcRect at
    // 40 and the total of 140 up to 144. The 32-bit figure of 132 needs int64_t to align to 4
    // bytes; with 8 it would round up to 136.
    int64_t Start;
    int64_t End;
    ULONG SampleFormat;  // the extended-format word
    HANDLE SrcResource;
    ULONG SrcSubResourceIndex;
    ULONG SampleFlags;
    D3DDDI_RECT SrcRect;
    D3DDDI_RECT DstRect;
    DXVADDI_AYUVSAMPLE8 Pal[16];
    DXVADDI_FIXED32 PlanarAlpha;
};
static_assert(sizeof(DXVADDI_VIDEOSAMPLE) == (kDdi64 ? 144 : 132));
static_assert(offsetof(DXVADDI_VIDEOSAMPLE, SrcRect) == (kDdi64 ? 40 : 32));

struct D3DDDIARG_VIDEOPROCESSBLT {
    HANDLE hVideoProcess;
    // The time of the output frame, to be matched with the Start and End of the samples.
    int64_t TargetFrame;
    D3DDDI_RECT TargetRect;
    LONG ConstrictionWidth, ConstrictionHeight;
    ULONG StreamingFlags;
    DXVADDI_AYUVSAMPLE8 BackgroundColor;
    ULONG DestFormat;  // the extended-format word of the target
    ULONG DestFlags;
    DXVADDI_PROCAMPVALUES ProcAmpValues;
    DXVADDI_FIXED32 Alpha;
    const DXVADDI_VIDEOSAMPLE* pSrcSurfaces;
    ULONG NumSrcSurfaces;
};
static_assert(sizeof(D3DDDIARG_VIDEOPROCESSBLT) == (kDdi64 ? 96 : 80));
// In a 64-bit build the fields before the pointer end at 76 and four bytes of padding follow. The
// 32-bit offset of 72 again counts on 4-byte alignment of int64_t.
static_assert(offsetof(D3DDDIARG_VIDEOPROCESSBLT, pSrcSurfaces) == (kDdi64 ? 80 : 72));

// ---- overlays ----

// Colour-key and mirror flags of the overlay information.
constexpr ULONG DXVADDI_OVERLAY_DESTKEY = 0x1, DXVADDI_OVERLAY_DESTKEYRANGE = 0x2,
                DXVADDI_OVERLAY_SRCKEY = 0x4, DXVADDI_OVERLAY_SRCKEYRANGE = 0x8,
                DXVADDI_OVERLAY_MIRROR_LEFTRIGHT = 0x10, DXVADDI_OVERLAY_MIRROR_UPDOWN = 0x20;
struct DXVADDI_OVERLAYINFO {
    HANDLE hResource;
    ULONG SubResourceIndex;
    D3DDDI_RECT DstRect;
    D3DDDI_RECT SrcRect;
    // One pair of key values serves source and destination alike, so the flags decide which side
    // it applies to and whether it is a range.
    ULONG ColorKeyLow;
    ULONG ColorKeyHigh;
    ULONG Flags;
};
static_assert(sizeof(DXVADDI_OVERLAYINFO) == (kDdi64 ? 56 : 52));
// In a 64-bit build the source id is padded to 8 bytes, as the nested block starts with a handle:
// 8 + 56 + 8 = 72. A 32-bit build has 4 + 52 + 4 = 60.
struct D3DDDIARG_CREATEOVERLAY {
    ULONG VidPnSourceId;
    DXVADDI_OVERLAYINFO OverlayInfo;
    HANDLE hOverlay;  // out
};
static_assert(sizeof(D3DDDIARG_CREATEOVERLAY) == (kDdi64 ? 72 : 60));
struct D3DDDIARG_UPDATEOVERLAY {
    HANDLE hOverlay;
    DXVADDI_OVERLAYINFO OverlayInfo;
};
static_assert(sizeof(D3DDDIARG_UPDATEOVERLAY) == (kDdi64 ? 64 : 56));
// The field bits start at 0x2, and a flip with neither of them shows the whole frame.
constexpr ULONG DXVADDI_FLIPOVERLAY_EVEN = 0x2, DXVADDI_FLIPOVERLAY_ODD = 0x4;
struct D3DDDIARG_FLIPOVERLAY {
    HANDLE hOverlay;
    HANDLE hSource;
    ULONG SourceSubResourceIndex;
    ULONG Flags;
};
static_assert(sizeof(D3DDDIARG_FLIPOVERLAY) == (kDdi64 ? 24 : 16));
struct DXVADDI_OVERLAYCOLORCONTROLS {
    // Says which of the seven values are meant.
    ULONG Flags;
    LONG Brightness, Contrast, Hue, Saturation, Sharpness, Gamma, ColorEnable;
};
static_assert(sizeof(DXVADDI_OVERLAYCOLORCONTROLS) == 32);
struct D3DDDIARG_OVERLAYCOLORCONTROLS {
    HANDLE hOverlay;
    DXVADDI_OVERLAYCOLORCONTROLS ColorControls;
};
static_assert(sizeof(D3DDDIARG_OVERLAYCOLORCONTROLS) == (kDdi64 ? 40 : 36));
struct D3DDDIARG_DESTROYOVERLAY {
    HANDLE hOverlay;
};

// ---- argument blocks whose checks the device functions make ----

struct D3DDDIBOX_UM {
    // The depth pair comes last, after both corners of the rectangle, so the six values can't be
    // filled as two x, y, z points.
    ULONG Left, Top, Right, Bottom, Front, Back;
};
struct D3DDDIARG_VOLUMEBLT {
    HANDLE hDstResource;
    HANDLE hSrcResource;
    // Only a corner is given for the destination; the extent is that of SrcBox, so this blit can't
    // scale.
    ULONG DstX, DstY, DstZ;
    D3DDDIBOX_UM SrcBox;
    ULONG Flags;
};
struct D3DDDIARG_BUFFERBLT {
    HANDLE hDstResource;
    HANDLE hSrcResource;
    ULONG DstOffset;
    ULONG SrcOffset;
    // Bytes, as are both offsets, so no vertex or index size enters into it.
    ULONG SrcSize;
};
struct D3DDDIARG_TEXBLT {
    HANDLE hDstResource;
    HANDLE hSrcResource;
    LONG DstX, DstY;
    D3DDDI_RECT SrcRect;
    // Picks the face of a cube map destination.
    ULONG CubeMapFace;
};
// pfnClear's block with its rectangles.
struct D3DDDIARG_CLEAR_UM {
    // Says which of the three fill values apply, so FillDepth and FillStencil may hold anything
    // when their bits are clear.
    ULONG Flags;
    ULONG FillColor;
    float FillDepth;
    ULONG FillStencil;
    ULONG NumRect;
    const D3DDDI_RECT* pRect;
};
struct D3DDDIARG_SETPALETTE {
    ULONG PaletteHandle;
    ULONG PaletteFlags;
    HANDLE hResource;
};
// pfnUpdatePalette's block with its entries (four bytes each).
struct D3DDDIARG_UPDATEPALETTE {
    ULONG PaletteHandle;
    // An update may cover part of a palette. StartIndex + NumEntries must stay within its 256
    // entries: 240 and 16 is the last full step.
    ULONG StartIndex;
    ULONG NumEntries;
    const ULONG* pEntries;
};
struct D3DDDIARG_SETSTREAMSOURCE {
    ULONG Stream;
    HANDLE hVertexBuffer;
    // Byte offset of vertex 0, so vertex n lies at Offset + n * Stride.
    ULONG Offset;
    ULONG Stride;
};
// Both rectangles are given, so unlike the texture and volume blits above this one can stretch.
struct D3DDDIARG_BLT {
    HANDLE hSrcResource;
    ULONG SrcSubResourceIndex;
    D3DDDI_RECT SrcRect;
    HANDLE hDstResource;
    ULONG DstSubResourceIndex;
    D3DDDI_RECT DstRect;
    ULONG ColorKey;
    ULONG Flags;
};
struct D3DDDIARG_COLORFILL {
    HANDLE hResource;
    ULONG SubResourceIndex;
    D3DDDI_RECT DstRect;
    ULONG Color;
    ULONG Flags;
};
struct D3DDDIARG_DEPTHFILL {
    HANDLE hResource;
    ULONG SubResourceIndex;
    D3DDDI_RECT DstRect;
    // An integer in the depth surface's own format, whereas the clear block gives depth as a
    // float.
    ULONG Depth;
};
struct D3DDDIARG_SETRENDERTARGET {
    ULONG RenderTargetIndex;
    HANDLE hRenderTarget;
    ULONG SubResourceIndex;
};
struct D3DDDIARG_SETDEPTHSTENCIL {
    // No subresource index comes with it, in contrast to a render target.
    HANDLE hZBuffer;
};
struct D3DDDIARG_GENERATEMIPSUBLEVELS {
    HANDLE hResource;
    ULONG FilterType;
};
struct D3DDDIARG_TEXTURESTAGESTATE {
    // The two runs don't touch, so an array indexed by stage needs a mapping, such as 257 to 260
    // onto entries 16 to 19.
    ULONG Stage;  // 0-15 texture stages, 257-260 vertex samplers
    ULONG State;
    ULONG Value;
};
struct D3DDDIARG_SETTEXTURE {  // the stage and texture of pfnSetTexture
    ULONG Stage;
    HANDLE hTexture;
};
struct D3DDDIARG_VIEWPORTINFO {
    ULONG X, Y, Width, Height;
};
struct D3DDDIARG_ZRANGE {
    // The viewport's depth range arrives on its own, through pfnSetZRange, since the viewport
    // block above holds only the rectangle.
    float MinZ, MaxZ;
};
struct D3DDDIARG_WINFO {
    float WNear, WFar;
};
struct D3DDDIARG_STATESET {
    ULONG Operation;  // 0 begin, 1 end, 2 delete, 3 apply, 4 capture, 5 create
    ULONG Type;       // block kind: 1 all, 2 pixel, 3 vertex, other: recorded
    HANDLE hStateBlock;
};
struct D3DDDIARG_CREATELIGHT {
    ULONG Index;
};
struct D3DDDI_LIGHT {  // 104 bytes
    ULONG Type;  // 1 point, 2 spot, 3 directional
    // Four-component colours. The block is 1 word, 12 colour floats, 6 for position and direction
    // and 7 more, 26 * 4 = 104 bytes.
    float Diffuse[4], Specular[4], Ambient[4];
    float Position[3], Direction[3];
    float Range, Falloff, Attenuation0, Attenuation1, Attenuation2, Theta, Phi;
};
struct D3DDDIARG_SETLIGHT {  // with the light data pfnSetLight is given
    ULONG Index;
    ULONG Type;  // 0 enable, 1 disable, 2 data
    // Only Type 2 has data to read here; enabling and disabling need just the index.
    const D3DDDI_LIGHT* pLightData;
};
struct D3DDDIARG_SETMATERIAL {
    // Flat order: diffuse at 0, ambient at 4, specular at 8, emissive at 12 and the power at 16.
    float Value[17];  // diffuse, ambient, specular, emissive RGBA, power
};
struct D3DDDIARG_SETTRANSFORM {
    ULONG State;
    // In Direct3D's row-vector order, the translation of a world matrix sits in elements 12 to 14.
    float Matrix[16];
};
struct D3DDDIARG_SETCLIPPLANE {
    ULONG Index;
    // The four plane coefficients; points where their sum with x, y, z and w is negative are cut
    // away.
    float Plane[4];
};
struct D3DDDIARG_VALIDATEDEVICE {
    ULONG NumPasses;  // out
};
// The user-memory counterpart of D3DDDIARG_SETSTREAMSOURCE. It has no length, so the draw call
// decides how much is read.
struct D3DDDIARG_SETSTREAMSOURCEUM {
    ULONG Stream;
    ULONG Stride;
    const void* pUMBuffer;  // the application's vertices
};
// pfnDrawPrimitive2: vertices in the user memory of stream 0, the first
// one at a byte offset.
struct D3DDDIARG_DRAWPRIMITIVE2 {
    // The vertex count isn't passed and follows from type and count: 4 triangles need 12 vertices
    // as a list and 6 as a strip.
    ULONG PrimitiveType;
    ULONG FirstVertexOffset;
    ULONG PrimitiveCount;
};
// pfnDrawIndexedPrimitive2: the vertices in the user memory of stream 0,
// vertex 0 at a byte offset (negative too), the first index at a byte offset
// into the index data handed with the draw.
struct D3DDDIARG_DRAWINDEXEDPRIMITIVE2 {
    ULONG PrimitiveType;
    // Bytes, not vertices: base vertex -2 with a stride of 32 arrives as -64, which is why the
    // type is signed.
    LONG BaseVertexOffset;
    ULONG MinIndex;
    ULONG NumVertices;
    // Also bytes: starting at index 6 is 12 with 16-bit indices and 24 with 32-bit ones.
    ULONG StartIndexOffset;
    ULONG PrimitiveCount;
};
// Its block with what the runtime hands beside it: the index size (2 or
// 4), the indices and the edge-flag buffer (or none).
struct D3DDDIARG_DRAWINDEXEDPRIMITIVE2_UM {
    D3DDDIARG_DRAWINDEXEDPRIMITIVE2 Draw;
    // Scales the walk through pIndexBuffer, which starts at Draw.StartIndexOffset bytes.
    ULONG IndicesSize;
    const void* pIndexBuffer;
    const ULONG* pFlagBuffer;
};
struct D3DDDIARG_SETINDICES {
    HANDLE hIndexBuffer;
    // The size of one index, 2 or 4 bytes.
    ULONG Stride;
};
struct D3DDDIARG_SETINDICESUM {
    ULONG IndexSize;
    const void* pUMBuffer;
};
struct D3DDDIARG_SETSTREAMSOURCEFREQ {
    ULONG Stream;
    // The top two bits are flags of Direct3D instancing and the rest is the number: 0x40000064
    // marks indexed data drawn for 100 instances.
    ULONG Divider;
};
