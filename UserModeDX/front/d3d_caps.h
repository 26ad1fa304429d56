// Capabilities of the Direct3D driver: the caps blocks the runtime reads
// (Direct3D 9 and 8 caps, the Direct3D 7 device description, the extended
// caps), the FORMATOP list, the per-family capability descriptor built at
// device creation and at every caps query, and the caps query itself.
#pragma once
#include <cstddef>
#include <cstdint>

#include "layer/core/layer_context.h"
#include "platform/d3d9rt/d3d9_ddi.h"

// ---- caps blocks ----

// The Direct3D 9 and 8 caps blocks (D3DCAPS9, D3DCAPS8) are the runtime's
// records, in platform/d3d9rt/d3d9_ddi.h.

// The Direct3D 7 device description (172 bytes).
struct D3dDeviceDesc7 {
    ULONG Size, Flags, ColorModel, DevCaps;
    ULONG TransformCaps[2];  // size, caps
    ULONG Clipping;
    ULONG LightingCaps[4];
    ULONG LineCaps[14];
    ULONG TriCaps[14];
    ULONG DeviceRenderBitDepth, DeviceZBufferBitDepth, MaxBufferSize, MaxVertexCount;
};
static_assert(sizeof(D3dDeviceDesc7) == 172);

// The answer of GETD3D3CAPS (200 bytes in both builds).
struct D3dGlobalDriverData {
    ULONG Size;
    D3dDeviceDesc7 HwCaps;
    ULONG NumVertices;
    ULONG NumClipVertices;
    ULONG NumTextureFormats;
    ULONG Reserved;
    uint64_t TextureFormats;  // address of the texture-format list
};
static_assert(offsetof(D3dGlobalDriverData, TextureFormats) == 192);
static_assert(sizeof(D3dGlobalDriverData) == 200);

// The extended caps block (116 bytes; its first 36 and 84 bytes are the
// Direct3D 5 and 6 forms).
struct D3dExtendedCaps {
    ULONG Size;
    ULONG MinTextureWidth, MaxTextureWidth, MinTextureHeight, MaxTextureHeight;
    ULONG MinStippleWidth, MaxStippleWidth, MinStippleHeight, MaxStippleHeight;
    ULONG MaxTextureRepeat, MaxTextureAspectRatio, MaxAnisotropy;
    float GuardBandLeft, GuardBandTop, GuardBandRight, GuardBandBottom, ExtentsAdjust;
    ULONG StencilCaps, FVFCaps, TextureOpCaps;
    USHORT MaxTextureBlendStages, MaxSimultaneousTextures;
    ULONG MaxActiveLights;
    float MaxVertexW;
    USHORT MaxUserClipPlanes, MaxVertexBlendMatrices;
    ULONG VertexProcessingCaps;
    ULONG Reserved[4];
};
static_assert(sizeof(D3dExtendedCaps) == 116);
static_assert(offsetof(D3dExtendedCaps, MaxTextureRepeat) == 36);
static_assert(offsetof(D3dExtendedCaps, MaxActiveLights) == 84);

// A DirectDraw-style pixel format (32 bytes).
struct D3dPixelFormat {
    ULONG Size;       // 32
    ULONG Flags;
    ULONG FourCC;
    ULONG BitCount;
    ULONG RedMask, GreenMask, BlueMask, AlphaMask;
};
static_assert(sizeof(D3dPixelFormat) == 32);
constexpr ULONG kPfAlphaPixels = 0x1;
constexpr ULONG kPfFourCC = 0x4;
constexpr ULONG kPfRgb = 0x40;
constexpr ULONG kPfZBuffer = 0x400;
constexpr ULONG kPfStencil = 0x4000;
constexpr ULONG kPfLuminance = 0x20000;
constexpr ULONG kPfBumpDuDv = 0x80000;
constexpr ULONG kPfBumpLuminance = 0x40000;

// A format record of the legacy command path: pixel format and operations.
struct D3dFormatRecord {
    D3dPixelFormat format;  // operations word in place of the size word
};
static_assert(sizeof(D3dFormatRecord) == 32);

// The DirectDraw caps record that mode-specific answers come from.
struct D3dDDrawCapsRecord {
    ULONG caps;
    ULONG caps2;
    ULONG color_key_caps;
    ULONG effect_caps;
};

// ---- the capability descriptor and the caps record ----

constexpr ULONG kFormatOps = 41;
constexpr ULONG kFormatRecords = 42;
constexpr ULONG kTextureFormats = 16;
constexpr ULONG kCapsDescriptorCopies = 4;
constexpr ULONG kAdapterCapsBytes = 112;

struct D3dCapsDescriptor {
    D3DCAPS9* caps9;
    D3DCAPS8* caps8;
    const ULONG* query_types;
    ULONG query_count;
    const D3dFormatRecord* formats;
    ULONG format_count;
    const D3dDDrawCapsRecord* ddraw;
    const ULONG* fourcc;
    ULONG fourcc_count;
    const D3dPixelFormat* texture_formats;
    ULONG texture_format_count;
    D3dDeviceDesc7* d3d7;
    D3dExtendedCaps* extended;
    ULONG flags;  // bit 0, bit 1 (see the family builders)
};

// What the caps blocks hold; the descriptors point into it.
struct D3dCapsStorage {
    D3DCAPS9 caps9;
    D3DCAPS8 caps8;
    D3dDeviceDesc7 d3d7;
    D3dExtendedCaps extended;
    D3dDDrawCapsRecord ddraw;
};

struct D3dCapsRecord {
    D3dCapsDescriptor descriptor[kCapsDescriptorCopies];
    uint8_t adapter_caps[kAdapterCapsBytes];  // copy of the layer's adapter capability block
    D3dCapsStorage storage;
};

constexpr ULONG kDescriptorFlagPrimary = 0x1;
constexpr ULONG kDescriptorFlagSecond = 0x2;

// FORMATOP operation bits.
constexpr ULONG kFopTexture = 0x1;
constexpr ULONG kFopVolumeTexture = 0x2;
constexpr ULONG kFopCubeTexture = 0x4;
constexpr ULONG kFopOffscreenRenderTarget = 0x8;
constexpr ULONG kFopZStencil = 0x40;
constexpr ULONG kFopZStencilAnyColorDepth = 0x80;
constexpr ULONG kFopDisplayMode = 0x400;
constexpr ULONG kFop3DAcceleration = 0x800;
constexpr ULONG kFopConvertToArgb = 0x2000;
constexpr ULONG kFopOffscreenPlain = 0x4000;
constexpr ULONG kFopSrgbRead = 0x8000;
constexpr ULONG kFopBumpMap = 0x10000;
constexpr ULONG kFopNoFilter = 0x40000;
constexpr ULONG kFopMemberOfGroupArgb = 0x80000;
constexpr ULONG kFopSrgbWrite = 0x100000;
constexpr ULONG kFopNoAlphaBlend = 0x200000;
constexpr ULONG kFopAutogenMipmap = 0x400000;

// The static FORMATOP table.
extern const FORMATOP kFormatOpTable[kFormatOps];

// Builds the descriptor set of the device's family into `record` (variant
// 0 at device creation, 1 at every caps query).
struct D3dDevice;
void D3dBuildCapsDescriptors(D3dDevice* device, ULONG variant);
// The largest surface side of a family: what the caps report and what
// resource creation allows.
ULONG D3dMaxSurfaceSide(ULONG family);
// The caps query on the internal caps device.
HRESULT D3dGetCaps(D3dDevice* device, const D3DDDIARG_GETCAPS* args);
// The depth-format substitution of the legacy command path: chosen once per
// process by the first family set-up; the format it gives for `format`.
void D3dSelectLegacyDepthFormats(ULONG family);
D3DDDIFORMAT D3dLegacyDepthFormat(D3DDDIFORMAT format);
