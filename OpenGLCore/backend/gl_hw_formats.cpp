// Format tables of the GL hardware back end.
#include "OpenGLCore/backend/gl_hw_formats.h"

#include "layer/surface/format_codes.h"

namespace {

// Translates surface format codes through constant tables and fills in pixel-format descriptions.
// A layer code is looked up to get a Direct3D number, and that number is searched first among the
// fully described formats, then among those with a bit count alone. Other functions choose
// window-buffer formats by bit count and texture codes by index, writing to the same description
// structure. No state is kept, so the calls need no order, but several write just part of the
// description and leave the rest to the caller.
struct CodeRow {
    uint32_t layer_code;
    uint32_t d3d_format;
};
// Searched from the top, one row per layer code. The three hexadecimal rows are compressed formats
// and yield DXT1, DXT2 and DXT4; DXT3 and DXT5 never come out of this table.
constexpr CodeRow kCodeRows[] = {
    {LF_P8, kD3dFmtP8},
    {LF_L8, kD3dFmtL8},
    {LF_A8, kD3dFmtA8},
    {LF_VD_MACROBLOCK, kD3dFmtLayer151},
    {LF_AI44, kD3dFmtAi44},
    {LF_VD_PICPARAMS, kD3dFmtLayer150},
    {LF_VD_INVQUANT, kD3dFmtLayer154},
    {LF_VD_SLICECTRL, kD3dFmtLayer155},
    {LF_A4L4, kD3dFmtA4L4},
    {LF_VD_BITSTREAM, kD3dFmtLayer156},
    {LF_R5G6B5, kD3dFmtR5G6B5},
    {LF_A1R5G5B5, kD3dFmtA1R5G5B5},
    {LF_X1R5G5B5, kD3dFmtX1R5G5B5},
    {LF_A4R4G4B4, kD3dFmtA4R4G4B4},
    {LF_X4R4G4B4, kD3dFmtX4R4G4B4},
    {LF_D16, kD3dFmtD16},
    {LF_V8U8, kD3dFmtV8U8},
    {LF_L6V5U5, kD3dFmtL6V5U5},
    {LF_YUY2, kD3dFmtYuy2},
    {LF_UYVY, kD3dFmtUyvy},
    {LF_NV21, kD3dFmtNv21},
    {LF_L16, kD3dFmtL16},
    {LF_A8L8, kD3dFmtA8L8},
    {LF_KM40, kD3dFmtKm40},
    {LF_R16F, kD3dFmtR16F},
    {LF_VD_RESIDUAL, kD3dFmtLayer152},
    {LF_R8G8B8, kD3dFmtR8G8B8},
    {LF_A8R8G8B8, kD3dFmtA8R8G8B8},
    {LF_X8R8G8B8, kD3dFmtX8R8G8B8},
    {LF_D24X8, kD3dFmtD24X8},
    {LF_D24S8, kD3dFmtD24S8},
    {LF_X8L8V8U8, kD3dFmtX8L8V8U8},
    {LF_Q8W8V8U8, kD3dFmtQ8W8V8U8},
    {LF_V16U16, kD3dFmtV16U16},
    {LF_W11V11U10, kD3dFmtW11V11U10},
    {LF_A8B8G8R8, kD3dFmtA8B8G8R8},
    {LF_X8B8G8R8, kD3dFmtX8B8G8R8},
    {LF_A2R10G10B10, kD3dFmtA2R10G10B10},
    {LF_A2B10G10R10, kD3dFmtA2B10G10R10},
    {LF_G16R16, kD3dFmtG16R16},
    {LF_G16R16F, kD3dFmtG16R16F},
    {LF_R32F, kD3dFmtR32F},
    {LF_A2W10V10U10, kD3dFmtA2W10V10U10},
    {LF_AYUV, kD3dFmtAyuv},
    {0x10400, kD3dFmtDxt1},
    {0x20807, kD3dFmtDxt2},
    {0x20809, kD3dFmtDxt4},
};

// Formats with a full description.
struct FullRow {
    uint32_t d3d_format;
    uint32_t bits;
    // A sum of kGlHwPf bits: 0x41 is RGB with alpha, 0x4400 is depth with stencil, 0xC0000 is bump
    // du/dv with luminance.
    uint32_t flags;
    // The meaning follows the flags. For depth formats the words are stencil bit count, depth mask
    // and stencil mask, so D24S8 starts with 8, which is a count and not a mask.
    uint32_t mask[4];
};
constexpr FullRow kFullRows[] = {
    {kD3dFmtA8R8G8B8, 32, 0x41, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}},
    {kD3dFmtX8R8G8B8, 32, 0x40, {0xFF0000, 0xFF00, 0xFF, 0}},
    {kD3dFmtR5G6B5, 16, 0x40, {0xF800, 0x7E0, 0x1F, 0}},
    {kD3dFmtX1R5G5B5, 16, 0x40, {0x7C00, 0x3E0, 0x1F, 0}},
    {kD3dFmtA1R5G5B5, 16, 0x41, {0x7C00, 0x3E0, 0x1F, 0x8000}},
    {kD3dFmtA4R4G4B4, 16, 0x41, {0xF00, 0xF0, 0xF, 0xF000}},
    {kD3dFmtP8, 8, 0x60, {0, 0, 0, 0}},
    {kD3dFmtL8, 8, 0x20000, {0xFF, 0, 0, 0}},
    {kD3dFmtV8U8, 16, 0x80000, {0xFF, 0xFF00, 0, 0}},
    {kD3dFmtL6V5U5, 16, 0xC0000, {0x1F, 0x3E0, 0xFC00, 0}},
    {kD3dFmtX8L8V8U8, 32, 0x240000, {0xFF, 0xFF00, 0xFF0000, 0}},
    {kD3dFmtD24S8, 32, 0x4400, {8, 0xFFFFFF, 0xFF000000, 0}},
    {kD3dFmtD24X8, 32, 0x400, {0, 0xFFFFFF, 0, 0}},
    {kD3dFmtD16, 16, 0x400, {0, 0xFFFF, 0, 0}},
};

// Formats whose description carries the bit count alone.
struct BitsRow {
    uint32_t d3d_format;
    uint32_t bits;
};
// No format appears both here and in the full rows. Some numbers the code table yields, such as
// kD3dFmtAyuv and kD3dFmtLayer152, are in neither, so describing them answers false.
constexpr BitsRow kBitsRows[] = {
    {kD3dFmtR8G8B8, 24},      {kD3dFmtA8, 8},           {kD3dFmtA4L4, 8},         {85, 8},
    {kD3dFmtLayer150, 8},     {kD3dFmtLayer151, 8},     {153, 8},                 {kD3dFmtLayer154, 8},
    {kD3dFmtLayer155, 8},     {kD3dFmtX4R4G4B4, 16},    {kD3dFmtA8L8, 16},        {kD3dFmtD16Lockable, 16},
    {kD3dFmtL16, 16},         {kD3dFmtIndex16, 16},     {kD3dFmtR16F, 16},        {kD3dFmtLayer156, 16},
    {kD3dFmtYuy2, 16},        {kD3dFmtUyvy, 16},        {kD3dFmtA8B8G8R8, 32},    {kD3dFmtX8B8G8R8, 32},
    {kD3dFmtG16R16, 32},      {kD3dFmtQ8W8V8U8, 32},    {kD3dFmtV16U16, 32},      {kD3dFmtW11V11U10, 32},
    {kD3dFmtA2W10V10U10, 32}, {74, 32},                 {76, 32},                 {82, 32},
    {84, 32},                 {100, 32},                {102, 32},                {kD3dFmtG16R16F, 32},
    {kD3dFmtR32F, 32},        {kD3dFmtA2B10G10R10, 32}, {kD3dFmtA2R10G10B10, 32}, {kD3dFmtNv21, 12},
    {kD3dFmtDxt1, 4},         {kD3dFmtDxt2, 4},         {kD3dFmtDxt3, 4},         {kD3dFmtDxt4, 4},
    {kD3dFmtDxt5, 4},
};

// Writes the four masks only; size, flags, FourCC and bit count keep their values.
void SetMasks(GlHwPixelFormat* pf, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    pf->mask[0] = r;
    pf->mask[1] = g;
    pf->mask[2] = b;
    pf->mask[3] = a;
}

// The position is the texture format index, so rows must not be reordered. Indices 24 and 25 share
// the code 0x10400, which means an index cannot be recovered from its code.
constexpr uint32_t kTextureCodes[kGlHwTextureFormats] = {
    0x806,  0x10A5, 0x18A6, 0x20A7, 0x805,  0x1028, 0x18A8,  0x20A9,  0x8AA,   0x10AB,
    0x18A3, 0x20A2, 0x813,  0x1029, 0x20A4, 0x1018, 0x101B,  0x1019,  0x2030,  0x2031,
    0x203A, 0x2032, 0x2033, 0x2040, 0x10400, 0x10400, 0x20807, 0x20809,
};

}  // namespace

uint32_t __glHwFormatFromInternalFormat(uint32_t layer_code) {
    for (const CodeRow& row : kCodeRows)
        if (row.layer_code == layer_code) return row.d3d_format;
    return kD3dFmtUnknown;
}

bool __glHwDescribeSurfaceFormat(uint32_t d3d_format, GlHwPixelFormat* pf) {
    if (!pf) return false;
    for (const FullRow& row : kFullRows) {
        if (row.d3d_format != d3d_format) continue;
        // A described format never keeps a stale FourCC or alpha mask.
        pf->size = sizeof(GlHwPixelFormat);
        pf->flags = row.flags;
        pf->fourcc = 0;
        pf->bit_count = row.bits;
        SetMasks(pf, row.mask[0], row.mask[1], row.mask[2], row.mask[3]);
        return true;
    }
    for (const BitsRow& row : kBitsRows) {
        if (row.d3d_format != d3d_format) continue;
        // Size, flags, FourCC and the other masks keep what the caller had in them, so pf should
        // be initialised before the call.
        pf->bit_count = row.bits;
        // The 10-bit formats carry their two alpha bits.
        if (d3d_format == kD3dFmtA2B10G10R10 || d3d_format == kD3dFmtA2R10G10B10) pf->mask[3] = 0xC0000000u;
        return true;
    }
    // Unknown formats and those GL surfaces never use are left undescribed.
    return false;
}

// For a supported count pf must not be null. An unsupported count returns 0 and leaves pf as it
// was.
uint32_t __glHwColorFormatForBits(uint32_t bits, GlHwPixelFormat* pf) {
    uint32_t code = 0;
    switch (bits) {
    // The 8-bit masks split the byte into 3 bits of red, 3 of green and 2 of blue.
    case 8: code = LF_L8_GL; SetMasks(pf, 0xE0, 0x1C, 0x3, 0); break;
    case 16: code = LF_R5G6B5; SetMasks(pf, 0xF800, 0x7E0, 0x1F, 0); break;
    case 32: code = LF_A8R8G8B8; SetMasks(pf, 0xFF0000, 0xFF00, 0xFF, 0xFF000000); break;
    case 128: code = 0x8048; SetMasks(pf, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF); break;
    default: return 0;
    }
    // The flag is added to those already set, so pf->flags needs a defined value on entry.
    pf->flags |= kGlHwPfRgb;
    return code;
}

uint32_t __glHwDepthFormatForBits(uint32_t bits, GlHwPixelFormat* pf) {
    uint32_t code = 0;
    switch (bits) {
    case 16: code = LF_D16; SetMasks(pf, 0x1F0000, 0x3F00, 0x1F, 0); break;
    // 24 and 32 bits share one layout, because 24-bit depth is stored in a 32-bit pixel.
    case 24:
    case 32: code = LF_D24X8; SetMasks(pf, 0xFF0000, 0xFF00, 0xFF, 0); break;
    default: return 0;
    }
    pf->flags |= kGlHwPfDepth;
    return code;
}

uint32_t __glHwTextureFormat(uint32_t index, GlHwPixelFormat* pf, bool* described) {
    if (described) *described = false;
    if (index >= kGlHwTextureFormats) return 0;
    static constexpr uint32_t kDescribed[4] = {kD3dFmtR5G6B5, kD3dFmtA4R4G4B4, kD3dFmtA1R5G5B5, kD3dFmtA8R8G8B8};
    // Without pf the code is still returned, but described stays false. Index 16 picks entry 1,
    // A4R4G4B4.
    if (index >= 15 && index <= 18 && pf) {
        // The result can be ignored because all four formats have a full row.
        __glHwDescribeSurfaceFormat(kDescribed[index - 15], pf);
        if (described) *described = true;
    }
    return kTextureCodes[index];
}

uint32_t __glHwCountMipLevels(uint32_t width, uint32_t height, uint32_t depth, uint32_t start) {
    // A zero dimension counts as 1, so a 2D texture may pass depth 0.
    uint32_t w = width ? width : 1, h = height ? height : 1, d = depth ? depth : 1;
    uint32_t levels = 1;
    // The largest dimension decides the count, since the smaller ones stop at 1. For 8x2x1 the
    // sizes go 8x2, 4x1, 2x1, 1x1, which is 4 levels, and start is added to that.
    while (w > 1 || h > 1 || d > 1) {
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
        d = d > 1 ? d / 2 : 1;
        ++levels;
    }
    return start + levels;
}

int32_t __glHwPoolFlags(uint32_t pool_index) {
    static constexpr int32_t kPlacement[3] = {1, 2, 4};
    // Each pool has its own bit, 1 shifted left by the index; -1 has all bits set and must be
    // tested for before it is used as flags.
    return pool_index < 3 ? kPlacement[pool_index] : -1;
}
