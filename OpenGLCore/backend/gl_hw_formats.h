// Surface formats of the GL hardware back end: layer format codes, the
// Direct3D 9 format numbers they stand for and the 32-byte pixel-format
// description (DirectDraw's layout) handed with a surface's placement; the
// colour and depth formats of window buffers by bit count, the texture
// format indices, mip-level counts and the memory pools.
#pragma once
#include <cstdint>

constexpr uint32_t GlHwFourCc(char a, char b, char c, char d) {
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) | (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8) |
           (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24);
}

// Direct3D 9 format numbers used by GL surfaces (150-156 are the layer's
// own codes, 74 and 76 private depth codes).
enum : uint32_t {
    kD3dFmtUnknown = 0,
    kD3dFmtR8G8B8 = 20, kD3dFmtA8R8G8B8 = 21, kD3dFmtX8R8G8B8 = 22, kD3dFmtR5G6B5 = 23,
    kD3dFmtX1R5G5B5 = 24, kD3dFmtA1R5G5B5 = 25, kD3dFmtA4R4G4B4 = 26, kD3dFmtA8 = 28,
    kD3dFmtX4R4G4B4 = 30, kD3dFmtA2B10G10R10 = 31, kD3dFmtA8B8G8R8 = 32, kD3dFmtX8B8G8R8 = 33,
    kD3dFmtG16R16 = 34, kD3dFmtA2R10G10B10 = 35, kD3dFmtP8 = 41, kD3dFmtL8 = 50, kD3dFmtA8L8 = 51,
    kD3dFmtA4L4 = 52, kD3dFmtV8U8 = 60, kD3dFmtL6V5U5 = 61, kD3dFmtX8L8V8U8 = 62, kD3dFmtQ8W8V8U8 = 63,
    kD3dFmtV16U16 = 64, kD3dFmtW11V11U10 = 65, kD3dFmtA2W10V10U10 = 67, kD3dFmtD16Lockable = 70,
    kD3dFmtD24S8 = 75, kD3dFmtD24X8 = 77, kD3dFmtD16 = 80, kD3dFmtL16 = 81, kD3dFmtIndex16 = 101,
    kD3dFmtR16F = 111, kD3dFmtG16R16F = 112, kD3dFmtR32F = 114,
    kD3dFmtLayer150 = 150, kD3dFmtLayer151 = 151, kD3dFmtLayer152 = 152, kD3dFmtLayer154 = 154,
    kD3dFmtLayer155 = 155, kD3dFmtLayer156 = 156,
};
constexpr uint32_t kD3dFmtAi44 = GlHwFourCc('A', 'I', '4', '4');
constexpr uint32_t kD3dFmtA4i4 = GlHwFourCc('A', '4', 'I', '4');
constexpr uint32_t kD3dFmtAyuv = GlHwFourCc('A', 'Y', 'U', 'V');
constexpr uint32_t kD3dFmtYuy2 = GlHwFourCc('Y', 'U', 'Y', '2');
constexpr uint32_t kD3dFmtUyvy = GlHwFourCc('U', 'Y', 'V', 'Y');
constexpr uint32_t kD3dFmtNv21 = GlHwFourCc('N', 'V', '2', '1');
constexpr uint32_t kD3dFmtKm40 = GlHwFourCc('K', 'm', '4', '0');  // the layer's code for 0x102B
constexpr uint32_t kD3dFmtDxt1 = GlHwFourCc('D', 'X', 'T', '1');
constexpr uint32_t kD3dFmtDxt2 = GlHwFourCc('D', 'X', 'T', '2');
constexpr uint32_t kD3dFmtDxt3 = GlHwFourCc('D', 'X', 'T', '3');
constexpr uint32_t kD3dFmtDxt4 = GlHwFourCc('D', 'X', 'T', '4');
constexpr uint32_t kD3dFmtDxt5 = GlHwFourCc('D', 'X', 'T', '5');

// The pixel-format description (DirectDraw's DDPIXELFORMAT layout).
struct GlHwPixelFormat {
    uint32_t size;       // 32
    uint32_t flags;      // kGlHwPf*
    uint32_t fourcc;
    uint32_t bit_count;
    uint32_t mask[4];    // red, green, blue, alpha (depth: stencil bits, depth, stencil, 0)
};
static_assert(sizeof(GlHwPixelFormat) == 32, "the layer reads eight words");
constexpr uint32_t kGlHwPfAlpha = 0x1, kGlHwPfPalette8 = 0x20, kGlHwPfRgb = 0x40, kGlHwPfDepth = 0x400,
                   kGlHwPfStencil = 0x4000, kGlHwPfLuminance = 0x20000, kGlHwPfBumpDuDv = 0x80000,
                   kGlHwPfBumpLuminance = 0x40000, kGlHwPfD3dFormat = 0x200000;

// The Direct3D format of a layer format code; 0 for a code without one.
uint32_t __glHwFormatFromInternalFormat(uint32_t layer_code);
// Fills `pf` from a Direct3D format: flags and masks where the format has
// a full description, the bit count alone for the rest; formats GL
// surfaces never use leave it untouched and answer false.
bool __glHwDescribeSurfaceFormat(uint32_t d3d_format, GlHwPixelFormat* pf);
// The colour and depth formats of window buffers and render textures by
// bit count: the layer code (0 for a count without one) with the masks and
// the RGB or depth flag added to pf's flags.
uint32_t __glHwColorFormatForBits(uint32_t bits, GlHwPixelFormat* pf);
uint32_t __glHwDepthFormatForBits(uint32_t bits, GlHwPixelFormat* pf);
// The layer code of a texture's format index (0-27); 0 outside. Indices
// 15-18 also fill pf (when given) and answer true.
constexpr uint32_t kGlHwTextureFormats = 28;
uint32_t __glHwTextureFormat(uint32_t index, GlHwPixelFormat* pf, bool* described);

// start plus the levels of a full mip chain of width x height x depth.
uint32_t __glHwCountMipLevels(uint32_t width, uint32_t height, uint32_t depth, uint32_t start);
// The layer's placement value of a pool index: 0 system (1), 1 local (2),
// 2 non-local (4), -1 for any other.
int32_t __glHwPoolFlags(uint32_t pool_index);
