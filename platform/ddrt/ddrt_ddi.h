// The older (DirectDraw-style) driver model's side of the Direct3D driver
// interface: the DrawPrimitives2 data record and command headers with the
// records of the commands, the surface records the surface callbacks take,
// the lock, blit, flip, wait, scan-line and overlay records, the callback
// table the runtime fills from the driver's list, and the flags and results
// both sides use. The natural layout of each build (64-bit or 32-bit) is
// the one used; the sizes of both forms are checked below.
#pragma once
#include <cstddef>
#include <cstdint>
#include "platform/base/status.h"
#include "platform/base/types.h"

// ---- results ----

constexpr HRESULT MakeDdResult(ULONG code) { return static_cast<HRESULT>(0x88760000u | code); }
constexpr HRESULT DD_OK = 0;
constexpr HRESULT DDERR_GENERIC = static_cast<HRESULT>(0x80004005);
constexpr HRESULT DDERR_INVALIDPARAMS = static_cast<HRESULT>(0x80070057);
constexpr HRESULT DDERR_UNSUPPORTED = static_cast<HRESULT>(0x80004001);
constexpr HRESULT DDERR_OUTOFMEMORY = static_cast<HRESULT>(0x8007000E);
constexpr HRESULT DDERR_CURRENTLYNOTAVAIL = MakeDdResult(40);
constexpr HRESULT DDERR_INVALIDCAPS = MakeDdResult(100);
constexpr HRESULT DDERR_INVALIDOBJECT = MakeDdResult(130);
constexpr HRESULT DDERR_INVALIDPIXELFORMAT = MakeDdResult(145);
constexpr HRESULT DDERR_NOCOLORKEYHW = MakeDdResult(220);
constexpr HRESULT DDERR_OUTOFVIDEOMEMORY = MakeDdResult(380);
constexpr HRESULT DDERR_VERTICALBLANKINPROGRESS = MakeDdResult(537);
constexpr HRESULT DDERR_WASSTILLDRAWING = MakeDdResult(540);
constexpr HRESULT DDERR_CANTLOCKSURFACE = MakeDdResult(610);
constexpr HRESULT D3DERR_COMMAND_UNPARSED = MakeDdResult(3000);

// Callback results.
constexpr ULONG DDHAL_DRIVER_NOTHANDLED = 0;
constexpr ULONG DDHAL_DRIVER_HANDLED = 1;

// ---- surfaces ----

struct DDPIXELFORMAT {
    ULONG dwSize;  // 32
    ULONG dwFlags;
    ULONG dwFourCC;
    ULONG dwRGBBitCount;
    ULONG dwRBitMask, dwGBitMask, dwBBitMask, dwRGBAlphaBitMask;
};
constexpr ULONG DDPF_ALPHAPIXELS = 0x1, DDPF_ALPHA = 0x2, DDPF_FOURCC = 0x4, DDPF_PALETTEINDEXED8 = 0x20,
                DDPF_RGB = 0x40, DDPF_YUV = 0x200, DDPF_ZBUFFER = 0x400, DDPF_STENCILBUFFER = 0x4000,
                DDPF_LUMINANCE = 0x20000, DDPF_BUMPLUMINANCE = 0x40000, DDPF_BUMPDUDV = 0x80000;

struct DDCOLORKEY {
    ULONG dwColorSpaceLowValue;
    ULONG dwColorSpaceHighValue;
};

struct DDSCAPS {
    ULONG dwCaps;
};
struct DDSCAPSEX {
    ULONG dwCaps2, dwCaps3, dwCaps4;
};
struct DDSCAPS2 {
    ULONG dwCaps, dwCaps2, dwCaps3, dwCaps4;
};
constexpr ULONG DDSCAPS_ALPHA = 0x2, DDSCAPS_BACKBUFFER = 0x4, DDSCAPS_COMPLEX = 0x8, DDSCAPS_FLIP = 0x10,
                DDSCAPS_FRONTBUFFER = 0x20, DDSCAPS_OFFSCREENPLAIN = 0x40, DDSCAPS_OVERLAY = 0x80,
                DDSCAPS_PALETTE = 0x100, DDSCAPS_PRIMARYSURFACE = 0x200, DDSCAPS_SYSTEMMEMORY = 0x800,
                DDSCAPS_TEXTURE = 0x1000, DDSCAPS_3DDEVICE = 0x2000, DDSCAPS_VIDEOMEMORY = 0x4000,
                DDSCAPS_VISIBLE = 0x8000, DDSCAPS_WRITEONLY = 0x10000, DDSCAPS_ZBUFFER = 0x20000,
                DDSCAPS_MIPMAP = 0x400000, DDSCAPS_EXECUTEBUFFER = 0x800000, DDSCAPS_LOCALVIDMEM = 0x10000000,
                DDSCAPS_NONLOCALVIDMEM = 0x20000000, DDSCAPS_VIDEOPORT = 0x8000000;
constexpr ULONG DDSCAPS2_HINTDYNAMIC = 0x4, DDSCAPS2_CUBEMAP = 0x200, DDSCAPS2_ENABLEALPHACHANNEL = 0x100000,
                DDSCAPS2_VOLUME = 0x200000, DDSCAPS2_DISCARDBACKBUFFER = 0x10000000,
                DDSCAPS2_COMMANDBUFFER = 0x20000000;
constexpr ULONG DDSCAPS2_VERTEXBUFFER = 0x20, DDSCAPS2_INDEXBUFFER = 0x2;  // execute buffers' kinds

struct DD_SURFACE_LOCAL;
struct DD_SURFACE_MORE;
struct DD_ATTACHLIST {
    DD_ATTACHLIST* lpLink;
    DD_SURFACE_LOCAL* lpAttached;
};

// The surface global: its memory, size and the driver's private word.
struct DD_SURFACE_GLOBAL {
    LONG lSlicePitch;      // dwBlockSizeY
    // lpVidMemHeap, dwBlockSizeX; for a system-memory surface the bytes of
    // the caller's memory at fpVidMem (0: not known).
    ULONG_PTR dwUserMemSize;
    ULONG_PTR fpVidMem;
    LONG lPitch;           // dwLinearSize
    LONG yHint, xHint;
    ULONG wHeight, wWidth;
    ULONG_PTR dwReserved1;  // the driver's: its layer surface object
    DDPIXELFORMAT ddpfSurface;
    ULONG_PTR fpHeapOffset;
    HANDLE hCreatorProcess;
};

struct RECTL_DD {
    LONG left, top, right, bottom;
};

struct DD_SURFACE_LOCAL {
    DD_SURFACE_GLOBAL* lpGbl;
    ULONG dwFlags;
    DDSCAPS ddsCaps;
    ULONG_PTR dwReserved1;  // the device key of the Direct3D device functions
    DDCOLORKEY ddckCKSrcOverlay;   // also the source blit key
    DDCOLORKEY ddckCKDestOverlay;  // also the destination blit key
    DD_SURFACE_MORE* lpSurfMore;
    DD_ATTACHLIST* lpAttachList;
    DD_ATTACHLIST* lpAttachListFrom;
    RECTL_DD rcOverlaySrc;
};

struct DD_SURFACE_MORE {
    ULONG dwMipMapCount;
    void* lpVideoPort;
    ULONG dwOverlayFlags;
    DDSCAPSEX ddsCapsEx;
    ULONG dwSurfaceHandle;
};

struct DDSURFACEDESC {
    ULONG dwSize;
    ULONG dwFlags;
    ULONG dwHeight;
    ULONG dwWidth;
    LONG lPitch;
    ULONG dwBackBufferCount;
    ULONG dwMipMapCount;  // also the z-buffer bit depth and refresh rate
    ULONG dwAlphaBitDepth;
    ULONG dwReserved;
    void* lpSurface;
    DDCOLORKEY ddckCKDestOverlay, ddckCKDestBlt, ddckCKSrcOverlay, ddckCKSrcBlt;
    DDPIXELFORMAT ddpfPixelFormat;
    DDSCAPS ddsCaps;
};
constexpr ULONG DDSD_CKSRCBLT = 0x10000;

// The driver global of the older model (its driver's private record is
// what dhpdev leads to) and a process's local of it.
struct DD_DIRECTDRAW_GLOBAL {
    void* dhpdev;
    ULONG_PTR dwReserved1, dwReserved2;
    void* lpDDVideoPortCaps;
};
struct DD_DIRECTDRAW_LOCAL {
    DD_DIRECTDRAW_GLOBAL* lpGbl;
    ULONG dwCapsFlags;  // 0x10000: the object asks for write-only buffers
};

// ---- surface callbacks ----

struct DD_CANCREATESURFACEDATA {
    DD_DIRECTDRAW_GLOBAL* lpDD;
    DDSURFACEDESC* lpDDSurfaceDesc;
    ULONG bIsDifferentPixelFormat;
    HRESULT ddRVal;
    void* CanCreateSurface;
};
struct DD_CREATESURFACEDATA {
    DD_DIRECTDRAW_GLOBAL* lpDD;
    DDSURFACEDESC* lpDDSurfaceDesc;
    DD_SURFACE_LOCAL** lplpSList;
    ULONG dwSCnt;
    HRESULT ddRVal;
    void* CreateSurface;
};
struct DD_CREATESURFACEEXDATA {
    ULONG dwFlags;
    DD_DIRECTDRAW_LOCAL* lpDDLcl;
    DD_SURFACE_LOCAL* lpDDSLcl;
    HRESULT ddRVal;
};
struct DD_DESTROYSURFACEDATA {
    DD_DIRECTDRAW_GLOBAL* lpDD;
    DD_SURFACE_LOCAL* lpDDSurface;
    HRESULT ddRVal;
    void* DestroySurface;
};
struct DD_ADDATTACHEDSURFACEDATA {
    DD_DIRECTDRAW_GLOBAL* lpDD;
    DD_SURFACE_LOCAL* lpDDSurface;
    DD_SURFACE_LOCAL* lpSurfAttached;
    HRESULT ddRVal;
    void* AddAttachedSurface;
};

// Lock flags of execute buffers: keep the buffer the engine may read, or
// give up its contents.
constexpr ULONG DDLOCK_NOOVERWRITE = 0x1000, DDLOCK_DISCARDCONTENTS = 0x2000;
struct DD_LOCKDATA {
    DD_DIRECTDRAW_GLOBAL* lpDD;
    DD_SURFACE_LOCAL* lpDDSurface;
    ULONG bHasRect;
    RECTL_DD rArea;
    void* lpSurfData;
    HRESULT ddRVal;
    void* Lock;
    ULONG dwFlags;
    ULONG_PTR fpProcess;
};
struct DD_UNLOCKDATA {
    DD_DIRECTDRAW_GLOBAL* lpDD;
    DD_SURFACE_LOCAL* lpDDSurface;
    HRESULT ddRVal;
    void* Unlock;
};

struct DDBLTFX {
    ULONG dwSize;
    ULONG dwDDFX;
    ULONG dwROP;
    ULONG dwDDROP;
    ULONG dwRotationAngle;
    ULONG dwZBufferOpCode;
    ULONG dwZBufferLow, dwZBufferHigh;
    ULONG dwZBufferBaseDest;
    ULONG dwZDestConstBitDepth;
    ULONG dwZDestConst;
    ULONG dwZSrcConstBitDepth;
    ULONG dwZSrcConst;
    ULONG dwAlphaEdgeBlendBitDepth;
    ULONG dwAlphaEdgeBlend;
    ULONG dwReserved;
    ULONG dwAlphaDestConstBitDepth;
    ULONG dwAlphaDestConst;
    ULONG dwAlphaSrcConstBitDepth;
    ULONG dwAlphaSrcConst;
    ULONG dwFillColor;  // also dwFillDepth
    DDCOLORKEY ddckDestColorkey;
    DDCOLORKEY ddckSrcColorkey;
};
struct DD_BLTDATA {
    DD_DIRECTDRAW_GLOBAL* lpDD;
    DD_SURFACE_LOCAL* lpDDDestSurface;
    RECTL_DD rDest;
    DD_SURFACE_LOCAL* lpDDSrcSurface;
    RECTL_DD rSrc;
    ULONG dwFlags;
    ULONG dwROPFlags;
    DDBLTFX bltFX;
    HRESULT ddRVal;
    void* Blt;
    ULONG IsClipped;
    RECTL_DD rOrigDest, rOrigSrc;
    ULONG dwRectCnt;
    void* prDestRects;
};
constexpr ULONG DDBLT_COLORFILL = 0x400, DDBLT_DEPTHFILL = 0x2000000, DDBLT_KEYDESTOVERRIDE = 0x4000,
                DDBLT_KEYSRCOVERRIDE = 0x10000, DDBLT_ROP = 0x20000, DDBLT_WAIT = 0x1000000,
                DDBLT_PRESENTATION = 0x20000000, DDBLT_LAST_PRESENTATION = 0x40000000,
                DDBLT_EXTENDED_FLAGS = 0x40000000, DDBLT_EXTENDED_PRESENTATION_STRETCHFACTOR = 0x10;

struct DD_FLIPDATA {
    DD_DIRECTDRAW_GLOBAL* lpDD;
    DD_SURFACE_LOCAL* lpSurfCurr;
    DD_SURFACE_LOCAL* lpSurfTarg;
    ULONG dwFlags;
    HRESULT ddRVal;
    void* Flip;
    DD_SURFACE_LOCAL* lpSurfCurrLeft;
    DD_SURFACE_LOCAL* lpSurfTargLeft;
};
constexpr ULONG DDFLIP_WAIT = 0x1, DDFLIP_EVEN = 0x2, DDFLIP_ODD = 0x4, DDFLIP_NOVSYNC = 0x8;

struct DD_GETBLTSTATUSDATA {
    DD_DIRECTDRAW_GLOBAL* lpDD;
    DD_SURFACE_LOCAL* lpDDSurface;
    ULONG dwFlags;
    HRESULT ddRVal;
    void* GetBltStatus;
};
constexpr ULONG DDGBS_CANBLT = 0x1, DDGBS_ISBLTDONE = 0x2;
struct DD_GETFLIPSTATUSDATA {
    DD_DIRECTDRAW_GLOBAL* lpDD;
    DD_SURFACE_LOCAL* lpDDSurface;
    ULONG dwFlags;
    HRESULT ddRVal;
    void* GetFlipStatus;
};
constexpr ULONG DDGFS_CANFLIP = 0x1, DDGFS_ISFLIPDONE = 0x2;

struct DD_WAITFORVERTICALBLANKDATA {
    DD_DIRECTDRAW_GLOBAL* lpDD;
    ULONG dwFlags;
    ULONG bIsInVB;
    ULONG_PTR hEvent;
    HRESULT ddRVal;
    void* WaitForVerticalBlank;
};
constexpr ULONG DDWAITVB_I_TESTVB = 0x80000006, DDWAITVB_BLOCKBEGIN = 0x1, DDWAITVB_BLOCKEND = 0x4;
struct DD_GETSCANLINEDATA {
    DD_DIRECTDRAW_GLOBAL* lpDD;
    ULONG dwScanLine;
    HRESULT ddRVal;
    void* GetScanLine;
};

struct DDOVERLAYFX {
    ULONG dwSize;
    ULONG dwAlphaEdgeBlendBitDepth, dwAlphaEdgeBlend, dwReserved;
    ULONG dwAlphaDestConstBitDepth, dwAlphaDestConst;
    ULONG dwAlphaSrcConstBitDepth, dwAlphaSrcConst;
    DDCOLORKEY dckDestColorkey;
    DDCOLORKEY dckSrcColorkey;
    ULONG dwDDFX;
    ULONG dwFlags;
};
struct DD_UPDATEOVERLAYDATA {
    DD_DIRECTDRAW_GLOBAL* lpDD;
    DD_SURFACE_LOCAL* lpDDDestSurface;
    RECTL_DD rDest;
    DD_SURFACE_LOCAL* lpDDSrcSurface;
    RECTL_DD rSrc;
    ULONG dwFlags;
    DDOVERLAYFX overlayFX;
    HRESULT ddRVal;
    void* UpdateOverlay;
};
constexpr ULONG DDOVER_ALPHADEST = 0x1, DDOVER_ALPHADESTNEG = 0x2, DDOVER_ALPHASRC = 0x20,
                DDOVER_ALPHASRCNEG = 0x40, DDOVER_HIDE = 0x200, DDOVER_KEYDEST = 0x400,
                DDOVER_KEYDESTOVERRIDE = 0x800, DDOVER_KEYSRC = 0x1000, DDOVER_KEYSRCOVERRIDE = 0x2000,
                DDOVER_SHOW = 0x4000, DDOVER_INTERLEAVED = 0x800000, DDOVER_BOB = 0x200000;
struct DD_SETOVERLAYPOSITIONDATA {
    DD_DIRECTDRAW_GLOBAL* lpDD;
    DD_SURFACE_LOCAL* lpDDSrcSurface;
    DD_SURFACE_LOCAL* lpDDDestSurface;
    LONG lXPos;
    LONG lYPos;
    HRESULT ddRVal;
    void* SetOverlayPosition;
};

// ---- DrawPrimitives2 ----

struct D3DHAL_DRAWPRIMITIVES2DATA {
    ULONG_PTR dwhContext;
    ULONG dwFlags;
    ULONG dwVertexType;
    DD_SURFACE_LOCAL* lpDDCommands;
    ULONG dwCommandOffset;
    ULONG dwCommandLength;
    union {
        DD_SURFACE_LOCAL* lpDDVertex;
        void* lpVertices;
    };
    ULONG dwVertexOffset;
    ULONG dwVertexLength;  // vertices
    ULONG dwReqVertexBufSize;
    ULONG dwReqCommandBufSize;
    ULONG* lpdwRStates;
    union {
        ULONG dwVertexSize;  // read at the start
        HRESULT ddrval;      // written at the end
    };
    ULONG dwErrorOffset;
};
constexpr ULONG D3DHALDP2_USERMEMVERTICES = 0x1, D3DHALDP2_EXECUTEBUFFER = 0x2, D3DHALDP2_SWAPVERTEXBUFFER = 0x4;

struct D3DHAL_DP2COMMAND {
    UCHAR bCommand;
    UCHAR bReserved;
    USHORT wCount;  // wPrimitiveCount or wStateCount
};
static_assert(sizeof(D3DHAL_DP2COMMAND) == 4);

enum D3dDp2Op : UCHAR {
    D3DDP2OP_POINTS = 1, D3DDP2OP_INDEXEDLINELIST = 2, D3DDP2OP_INDEXEDTRIANGLELIST = 3,
    D3DDP2OP_RENDERSTATE = 8, D3DDP2OP_END_OF_BUFFER = 11, D3DDP2OP_LINELIST = 15, D3DDP2OP_LINESTRIP = 16,
    D3DDP2OP_INDEXEDLINESTRIP = 17, D3DDP2OP_TRIANGLELIST = 18, D3DDP2OP_TRIANGLESTRIP = 19,
    D3DDP2OP_INDEXEDTRIANGLESTRIP = 20, D3DDP2OP_TRIANGLEFAN = 21, D3DDP2OP_INDEXEDTRIANGLEFAN = 22,
    D3DDP2OP_TRIANGLEFAN_IMM = 23, D3DDP2OP_LINELIST_IMM = 24, D3DDP2OP_TEXTURESTAGESTATE = 25,
    D3DDP2OP_INDEXEDTRIANGLELIST2 = 26, D3DDP2OP_INDEXEDLINELIST2 = 27, D3DDP2OP_VIEWPORTINFO = 28,
    D3DDP2OP_WINFO = 29, D3DDP2OP_SETPALETTE = 30, D3DDP2OP_UPDATEPALETTE = 31, D3DDP2OP_ZRANGE = 32,
    D3DDP2OP_SETMATERIAL = 33, D3DDP2OP_SETLIGHT = 34, D3DDP2OP_CREATELIGHT = 35, D3DDP2OP_SETTRANSFORM = 36,
    D3DDP2OP_EXT = 37, D3DDP2OP_TEXBLT = 38, D3DDP2OP_STATESET = 39, D3DDP2OP_SETPRIORITY = 40,
    D3DDP2OP_SETRENDERTARGET = 41, D3DDP2OP_CLEAR = 42, D3DDP2OP_SETTEXLOD = 43, D3DDP2OP_SETCLIPPLANE = 44,
    D3DDP2OP_CREATEVERTEXSHADER = 45, D3DDP2OP_DELETEVERTEXSHADER = 46, D3DDP2OP_SETVERTEXSHADER = 47,
    D3DDP2OP_SETVERTEXSHADERCONST = 48, D3DDP2OP_SETSTREAMSOURCE = 49, D3DDP2OP_SETSTREAMSOURCEUM = 50,
    D3DDP2OP_SETINDICES = 51, D3DDP2OP_DRAWPRIMITIVE = 52, D3DDP2OP_DRAWINDEXEDPRIMITIVE = 53,
    D3DDP2OP_CREATEPIXELSHADER = 54, D3DDP2OP_DELETEPIXELSHADER = 55, D3DDP2OP_SETPIXELSHADER = 56,
    D3DDP2OP_SETPIXELSHADERCONST = 57, D3DDP2OP_CLIPPEDTRIANGLEFAN = 58, D3DDP2OP_DRAWPRIMITIVE2 = 59,
    D3DDP2OP_DRAWINDEXEDPRIMITIVE2 = 60, D3DDP2OP_DRAWRECTPATCH = 61, D3DDP2OP_DRAWTRIPATCH = 62,
    D3DDP2OP_VOLUMEBLT = 63, D3DDP2OP_BUFFERBLT = 64, D3DDP2OP_MULTIPLYTRANSFORM = 65,
    D3DDP2OP_ADDDIRTYRECT = 66, D3DDP2OP_ADDDIRTYBOX = 67, D3DDP2OP_CREATEVERTEXSHADERDECL = 71,
    D3DDP2OP_DELETEVERTEXSHADERDECL = 72, D3DDP2OP_SETVERTEXSHADERDECL = 73,
    D3DDP2OP_CREATEVERTEXSHADERFUNC = 74, D3DDP2OP_DELETEVERTEXSHADERFUNC = 75,
    D3DDP2OP_SETVERTEXSHADERFUNC = 76, D3DDP2OP_SETVERTEXSHADERCONSTI = 77, D3DDP2OP_SETSCISSORRECT = 79,
    D3DDP2OP_SETSTREAMSOURCE2 = 80, D3DDP2OP_BLT = 81, D3DDP2OP_COLORFILL = 82,
    D3DDP2OP_SETVERTEXSHADERCONSTB = 83, D3DDP2OP_CREATEQUERY = 84, D3DDP2OP_SETRENDERTARGET2 = 85,
    D3DDP2OP_SETDEPTHSTENCIL = 86, D3DDP2OP_RESPONSECONTINUE = 87, D3DDP2OP_RESPONSEQUERY = 88,
    D3DDP2OP_GENERATEMIPSUBLEVELS = 89, D3DDP2OP_DELETEQUERY = 90, D3DDP2OP_ISSUEQUERY = 91,
    D3DDP2OP_SETPIXELSHADERCONSTI = 93, D3DDP2OP_SETPIXELSHADERCONSTB = 94, D3DDP2OP_SETSTREAMSOURCEFREQ = 95,
    D3DDP2OP_SURFACEBLT = 96,
};

// Records of the commands (each follows its header, count of them).
struct D3DHAL_DP2POINTS { USHORT wCount, wVStart; };
struct D3DHAL_DP2STARTVERTEX { USHORT wVStart; };  // line list/strip, triangle list/strip/fan
struct D3DHAL_DP2INDEXEDLINELIST { USHORT wV1, wV2; };
struct D3DHAL_DP2INDEXEDTRIANGLELIST { USHORT wV1, wV2, wV3, wFlags; };
struct D3DHAL_DP2INDEXEDTRIANGLELIST2 { USHORT wV1, wV2, wV3; };
struct D3DHAL_DP2TRIANGLEFAN_IMM { ULONG dwEdgeFlags; };
struct D3DHAL_DP2RENDERSTATE { ULONG RenderState, dwState; };
struct D3DHAL_DP2TEXTURESTAGESTATE { USHORT wStage, TSState; ULONG dwValue; };
struct D3DHAL_DP2VIEWPORTINFO { ULONG dwX, dwY, dwWidth, dwHeight; };
struct D3DHAL_DP2WINFO { float dvWNear, dvWFar; };
struct D3DHAL_DP2ZRANGE { float dvMinZ, dvMaxZ; };
struct D3DHAL_DP2SETPALETTE { ULONG dwPaletteHandle, dwPaletteFlags, dwSurfaceHandle; };
struct D3DHAL_DP2UPDATEPALETTE { ULONG dwPaletteHandle; USHORT wStartIndex, wNumEntries; };  // + entries
struct D3DHAL_DP2SETMATERIAL { float Value[17]; };  // diffuse, ambient, specular, emissive, power
struct D3DHAL_DP2SETLIGHT { ULONG dwIndex, dwDataType; };  // + the light under type 2
constexpr ULONG D3DHAL_SETLIGHT_ENABLE = 0, D3DHAL_SETLIGHT_DISABLE = 1, D3DHAL_SETLIGHT_DATA = 2;
struct D3DLIGHT7 {
    ULONG dltType;
    float dcvDiffuse[4], dcvSpecular[4], dcvAmbient[4];
    float dvPosition[3], dvDirection[3];
    float dvRange, dvFalloff, dvAttenuation0, dvAttenuation1, dvAttenuation2, dvTheta, dvPhi;
};
struct D3DHAL_DP2CREATELIGHT { ULONG dwIndex; };
struct D3DHAL_DP2SETTRANSFORM { ULONG xfrmType; float matrix[16]; };
struct D3DHAL_DP2TEXBLT { ULONG dwDDDestSurface, dwDDSrcSurface; LONG pDestX, pDestY; RECTL_DD rSrc; ULONG dwFlags; };
struct D3DHAL_DP2STATESET { ULONG dwOperation, dwParam, sbType; };
struct D3DHAL_DP2SETRENDERTARGET { ULONG hRenderTarget, hZBuffer; };
struct D3DHAL_DP2CLEAR { ULONG dwFlags, dwFillColor; float dvFillDepth; ULONG dwFillStencil; };  // + rectangles
struct D3DHAL_DP2SETCLIPPLANE { ULONG dwIndex; float plane[4]; };
struct D3DHAL_DP2CREATEVERTEXSHADER { ULONG dwHandle, dwDeclSize, dwCodeSize; };  // + declaration, code
struct D3DHAL_DP2VERTEXSHADER { ULONG dwHandle; };  // also the pixel shader, declaration and function handles
struct D3DHAL_DP2SETVERTEXSHADERCONST { ULONG dwRegister, dwCount; };  // + values
struct D3DHAL_DP2SETSTREAMSOURCE { ULONG dwStream, dwVBHandle, dwStride; };
struct D3DHAL_DP2SETSTREAMSOURCEUM { ULONG dwStream, dwStride; };
struct D3DHAL_DP2SETINDICES { ULONG dwVBHandle, dwStride; };
struct D3DHAL_DP2DRAWPRIMITIVE { ULONG primType, VStart, PrimitiveCount; };
struct D3DHAL_DP2DRAWINDEXEDPRIMITIVE { ULONG primType; LONG BaseVertexIndex; ULONG MinIndex, NumVertices, StartIndex, PrimitiveCount; };
struct D3DHAL_DP2CREATEPIXELSHADER { ULONG dwHandle, dwCodeSize; };  // + code
struct D3DHAL_CLIPPEDTRIANGLEFAN { ULONG FirstVertexOffset, dwEdgeFlags, PrimitiveCount; };
struct D3DHAL_DP2DRAWPRIMITIVE2 { ULONG primType, FirstVertexOffset, PrimitiveCount; };
struct D3DHAL_DP2DRAWINDEXEDPRIMITIVE2 { ULONG primType; LONG BaseVertexOffset; ULONG MinIndex, NumVertices, StartIndexOffset, PrimitiveCount; };
struct D3DHAL_DP2DRAWPATCH { ULONG Handle, Flags; };  // + optional blocks by Flags
struct D3DHAL_DP2VOLUMEBLT { ULONG dwDDDestSurface, dwDDSrcSurface, dwDestX, dwDestY, dwDestZ; ULONG srcBox[6]; ULONG dwFlags; };
struct D3DHAL_DP2BUFFERBLT { ULONG dwDDDestSurface, dwDDSrcSurface, dwOffset, rSrcOffset, rSrcSize, dwFlags; };
struct D3DHAL_DP2CREATEVERTEXSHADERDECL { ULONG dwHandle, dwNumVertexElements; };  // + elements (8 bytes)
struct D3DHAL_DP2CREATEVERTEXSHADERFUNC { ULONG dwHandle, dwSize; };  // + tokens
struct D3DHAL_DP2SETSCISSORRECT { RECTL_DD rect; };
struct D3DHAL_DP2SETSTREAMSOURCE2 { ULONG dwStream, dwVBHandle, dwOffset, dwStride; };
struct D3DHAL_DP2BLT { ULONG dwSource; RECTL_DD rSource; ULONG dwSourceMipLevel, dwDest; RECTL_DD rDest; ULONG dwDestMipLevel, Flags; };
struct D3DHAL_DP2COLORFILL { ULONG dwSurface; RECTL_DD rRect; ULONG Color; };
struct D3DHAL_DP2CREATEQUERY { ULONG dwQueryID, QueryType; };
struct D3DHAL_DP2SETRENDERTARGET2 { ULONG RTIndex, hRenderTarget; };
struct D3DHAL_DP2SETDEPTHSTENCIL { ULONG hZBuffer; };
struct D3DHAL_DP2GENERATEMIPSUBLEVELS { ULONG hSurface, Filter; };
struct D3DHAL_DP2DELETEQUERY { ULONG dwQueryID; };
struct D3DHAL_DP2ISSUEQUERY { ULONG dwQueryID, dwFlags; };
struct D3DHAL_DP2SETSTREAMSOURCEFREQ { ULONG dwStream, dwDivider; };
struct D3DHAL_DP2RESPONSEQUERY { ULONG dwQueryID, dwSize; };  // + the answer
// Skipped records: SETPRIORITY and SETTEXLOD (8 bytes), MULTIPLYTRANSFORM (68).
constexpr ULONG kDp2SetPriorityBytes = 8, kDp2SetTexLodBytes = 8, kDp2MultiplyTransformBytes = 68;

static_assert(sizeof(D3DHAL_DP2INDEXEDTRIANGLELIST) == 8 && sizeof(D3DHAL_DP2INDEXEDTRIANGLELIST2) == 6);
static_assert(sizeof(D3DHAL_DP2TEXTURESTAGESTATE) == 8 && sizeof(D3DHAL_DP2SETMATERIAL) == 68);
static_assert(sizeof(D3DLIGHT7) == 104 && sizeof(D3DHAL_DP2SETTRANSFORM) == 68);
static_assert(sizeof(D3DHAL_DP2TEXBLT) == 36 && sizeof(D3DHAL_DP2CLEAR) == 16 && sizeof(D3DHAL_DP2SETCLIPPLANE) == 20);
static_assert(sizeof(D3DHAL_DP2DRAWINDEXEDPRIMITIVE) == 24 && sizeof(D3DHAL_DP2DRAWINDEXEDPRIMITIVE2) == 24);
static_assert(sizeof(D3DHAL_DP2VOLUMEBLT) == 48 && sizeof(D3DHAL_DP2BUFFERBLT) == 24);
static_assert(sizeof(D3DHAL_DP2BLT) == 52 && sizeof(D3DHAL_DP2COLORFILL) == 24);

// The runtime's parse-unknown-command callback: the command, out the
// address of the next one; an HRESULT.
using PFND3DPARSEUNKNOWNCOMMAND = HRESULT (*)(const void* command, void** next);

// ---- the callback table ----

// What the runtime fills from the driver's callback list; a missing entry
// is one the runtime emulates itself.
struct DdrtCallbacks {
    ULONG (*DrawPrimitives2)(D3DHAL_DRAWPRIMITIVES2DATA*);
    ULONG (*CanCreateSurface)(DD_CANCREATESURFACEDATA*);
    ULONG (*CreateSurface)(DD_CREATESURFACEDATA*);
    ULONG (*CreateSurfaceEx)(DD_CREATESURFACEEXDATA*);
    ULONG (*DestroySurface)(DD_DESTROYSURFACEDATA*);
    ULONG (*AddAttachedSurface)(DD_ADDATTACHEDSURFACEDATA*);
    ULONG (*Lock)(DD_LOCKDATA*);
    ULONG (*Unlock)(DD_UNLOCKDATA*);
    ULONG (*Blt)(DD_BLTDATA*);
    ULONG (*Flip)(DD_FLIPDATA*);
    ULONG (*GetBltStatus)(DD_GETBLTSTATUSDATA*);
    ULONG (*GetFlipStatus)(DD_GETFLIPSTATUSDATA*);
    ULONG (*WaitForVerticalBlank)(DD_WAITFORVERTICALBLANKDATA*);
    ULONG (*GetScanLine)(DD_GETSCANLINEDATA*);
    ULONG (*CanCreateExecuteBuffer)(DD_CANCREATESURFACEDATA*);
    ULONG (*CreateExecuteBuffer)(DD_CREATESURFACEDATA*);
    ULONG (*DestroyExecuteBuffer)(DD_DESTROYSURFACEDATA*);
    ULONG (*LockExecuteBuffer)(DD_LOCKDATA*);
    ULONG (*UnlockExecuteBuffer)(DD_UNLOCKDATA*);
    ULONG (*UpdateOverlay)(DD_UPDATEOVERLAYDATA*);
    ULONG (*SetOverlayPosition)(DD_SETOVERLAYPOSITIONDATA*);
};

// What the older model's driver initialisation hands the driver for an
// adapter: the display's format, the visible primary's memory, whether the
// desktop rows are padded, the flip interval and whether overlays are off.
struct DdrtDisplayInfo {
    ULONG bits_per_pixel;
    DDPIXELFORMAT pixel_format;
    void* primary_memory;
    ULONG rows_padded;
    ULONG flip_interval;
    ULONG overlay_disabled;
};

// The driver's entry the runtime calls once per adapter: it fills the
// table and the driver global `*global` (which dhpdev then names) from the
// display information and the Direct3D device whose layer context the
// callbacks' surfaces are made through. 0 on success.
// The kernel's scan-line service as the runtime reaches it: where the
// display controller showing the adapter's primary scans; an HRESULT.
using PFNDDRTSCANLINE = HRESULT (*)(void* context, ULONG* line, ULONG* in_vertical_blank);
// The kernel's flip as the runtime reaches it: once the work submitted
// before has run, the display controller showing the adapter's primary
// scans out the kernel allocation; an HRESULT.
using PFNDDRTFLIP = HRESULT (*)(void* context, ULONG allocation);

struct DdrtDriverInit {
    const DdrtDisplayInfo* display;
    HANDLE d3d_device;               // the driver's device handle (of the Direct3D runtime stand-in)
    PFND3DPARSEUNKNOWNCOMMAND parse_unknown;  // or null
    PFNDDRTSCANLINE scan_line;       // or null: no scan-line service
    void* scan_context;
    DdrtCallbacks* callbacks;        // out
    void* global;                    // out: the driver global
    PFNDDRTFLIP flip;                // or null: no flip service
    void* flip_context;
    // The DirectDraw local of the process the Direct3D device draws for:
    // the surface handles CreateSurfaceEx binds for it are the device's.
    DD_DIRECTDRAW_LOCAL* local;
};
using PFNDDRTDRIVERINIT = HRESULT (*)(DdrtDriverInit* init);
using PFNDDRTDRIVERFREE = void (*)(void* global);

// ---- sizes of both forms ----

constexpr bool kDdrt64 = sizeof(void*) == 8;
static_assert(sizeof(D3DHAL_DRAWPRIMITIVES2DATA) == (kDdrt64 ? 72 : 56));
static_assert(offsetof(D3DHAL_DRAWPRIMITIVES2DATA, dwVertexSize) == (kDdrt64 ? 64 : 48));
static_assert(offsetof(D3DHAL_DRAWPRIMITIVES2DATA, lpdwRStates) == (kDdrt64 ? 56 : 44));
static_assert(sizeof(DDPIXELFORMAT) == 32 && sizeof(DDSCAPSEX) == 12);
static_assert(sizeof(DD_SURFACE_GLOBAL) == (kDdrt64 ? 104 : 76));
static_assert(offsetof(DD_SURFACE_GLOBAL, fpVidMem) == (kDdrt64 ? 16 : 8));
static_assert(offsetof(DD_SURFACE_GLOBAL, dwReserved1) == (kDdrt64 ? 48 : 32));
static_assert(sizeof(DD_SURFACE_LOCAL) == (kDdrt64 ? 80 : 60));
static_assert(offsetof(DD_SURFACE_LOCAL, lpSurfMore) == (kDdrt64 ? 40 : 32));
static_assert(sizeof(DD_SURFACE_MORE) == (kDdrt64 ? 40 : 28));
static_assert(sizeof(DDSURFACEDESC) == (kDdrt64 ? 120 : 108));
static_assert(sizeof(DDBLTFX) == 100 && sizeof(DDOVERLAYFX) == 56);
static_assert(sizeof(DD_BLTDATA) == (kDdrt64 ? 224 : 204));
static_assert(sizeof(DD_LOCKDATA) == (kDdrt64 ? 80 : 48));
static_assert(sizeof(DD_FLIPDATA) == (kDdrt64 ? 56 : 32));
static_assert(sizeof(DD_UPDATEOVERLAYDATA) == (kDdrt64 ? 128 : 112));
static_assert(sizeof(DD_SETOVERLAYPOSITIONDATA) == (kDdrt64 ? 48 : 28));
