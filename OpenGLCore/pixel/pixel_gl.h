// GL enums of the pixel path (formats, types, store and transfer names,
// the pixel maps) and its internal type codes.
#pragma once
#include "OpenGLCore/core/gl_types.h"

// Formats.
constexpr GLenum GL_COLOR_INDEX = 0x1900;
constexpr GLenum GL_STENCIL_INDEX = 0x1901;
constexpr GLenum GL_DEPTH_COMPONENT = 0x1902;
constexpr GLenum GL_RED = 0x1903;
constexpr GLenum GL_GREEN = 0x1904;
constexpr GLenum GL_BLUE = 0x1905;
constexpr GLenum GL_ALPHA = 0x1906;
constexpr GLenum GL_RGB = 0x1907;
constexpr GLenum GL_RGBA = 0x1908;
constexpr GLenum GL_LUMINANCE = 0x1909;
constexpr GLenum GL_LUMINANCE_ALPHA = 0x190A;
// Components run alpha, blue, green, red; __glPackFormatStage picks float components 3, 2, 1, 0 to
// get there.
constexpr GLenum GL_ABGR_EXT = 0x8000;
// As a base format, the pack side copies red into all four components; as a destination format, it
// keeps red alone.
constexpr GLenum GL_INTENSITY = 0x8049;
constexpr GLenum GL_BGR = 0x80E0;
constexpr GLenum GL_BGRA = 0x80E1;
// The S3TC internal formats, as the formats of block-compressed images.
constexpr GLenum GL_COMPRESSED_RGB_S3TC_DXT1_EXT = 0x83F0;
constexpr GLenum GL_COMPRESSED_RGBA_S3TC_DXT1_EXT = 0x83F1;
constexpr GLenum GL_COMPRESSED_RGBA_S3TC_DXT3_EXT = 0x83F2;
constexpr GLenum GL_COMPRESSED_RGBA_S3TC_DXT5_EXT = 0x83F3;
// The range test works because the four codes are consecutive, 0x83F0 to 0x83F3. A compressed
// format numbered elsewhere would need a test of its own.
inline bool PixIsS3tcFormat(GLenum f) { return f >= GL_COMPRESSED_RGB_S3TC_DXT1_EXT && f <= GL_COMPRESSED_RGBA_S3TC_DXT5_EXT; }

// Types.
constexpr GLenum GL_BYTE = 0x1400;
constexpr GLenum GL_SHORT = 0x1402;
constexpr GLenum GL_INT = 0x1404;
constexpr GLenum GL_UNSIGNED_INT = 0x1405;
// One bit per element, so row sizes round up to whole bytes: 10 pixels take 2 bytes.
constexpr GLenum GL_BITMAP = 0x1A00;
constexpr GLenum GL_UNSIGNED_BYTE_3_3_2 = 0x8032;
constexpr GLenum GL_UNSIGNED_SHORT_4_4_4_4 = 0x8033;
constexpr GLenum GL_UNSIGNED_SHORT_5_5_5_1 = 0x8034;
constexpr GLenum GL_UNSIGNED_INT_8_8_8_8 = 0x8035;
constexpr GLenum GL_UNSIGNED_INT_10_10_10_2 = 0x8036;
// The REV layouts put the first component in the lowest bits: here red has shift 0, against shift
// 5 in GL_UNSIGNED_BYTE_3_3_2.
constexpr GLenum GL_UNSIGNED_BYTE_2_3_3_REV = 0x8362;
constexpr GLenum GL_UNSIGNED_SHORT_5_6_5 = 0x8363;
constexpr GLenum GL_UNSIGNED_SHORT_5_6_5_REV = 0x8364;
constexpr GLenum GL_UNSIGNED_SHORT_4_4_4_4_REV = 0x8365;
constexpr GLenum GL_UNSIGNED_SHORT_1_5_5_5_REV = 0x8366;
constexpr GLenum GL_UNSIGNED_INT_8_8_8_8_REV = 0x8367;
constexpr GLenum GL_UNSIGNED_INT_2_10_10_10_REV = 0x8368;

// Internal type codes that extend the GL types inside the pixel path.
constexpr GLenum kPixTypeNibblePair = 0x1ffff;  // one byte, two 4-bit components
// The four block codes must stay adjacent in value, with DXT1 RGB lowest and DXT5 highest, because
// PixIsBlockType tests them as a range.
constexpr GLenum kPixTypeDxt1Rgb = 0x2ffff;
constexpr GLenum kPixTypeDxt1Rgba = 0x3ffff;
constexpr GLenum kPixTypeDxt3 = 0x4ffff;
constexpr GLenum kPixTypeDxt5 = 0x5ffff;
// Lies just above the block codes, so PixIsBlockType rejects it. The pack side writes it as one
// 32-bit word per pixel with the value in the low 24 bits.
constexpr GLenum kPixTypeDepthStencilWord = 0x6ffff;
constexpr GLenum kPixTypeIndexBuffer = 0xffffffffu;  // a colour-index framebuffer (-1)
// True from 0x2ffff to 0x5ffff; the nibble pair (0x1ffff) and the depth-stencil word (0x6ffff)
// fall outside. __glStageRowCopy relies on this to count bytes by blocks instead of by pixels.
inline bool PixIsBlockType(GLenum t) { return t >= kPixTypeDxt1Rgb && t <= kPixTypeDxt5; }

// Pixel store.
constexpr GLenum GL_UNPACK_SWAP_BYTES = 0x0CF0;
constexpr GLenum GL_UNPACK_LSB_FIRST = 0x0CF1;
// Zero means the image width is the row length. A larger value lengthens the stride but not the
// number of pixels copied.
constexpr GLenum GL_UNPACK_ROW_LENGTH = 0x0CF2;
constexpr GLenum GL_UNPACK_SKIP_ROWS = 0x0CF3;
constexpr GLenum GL_UNPACK_SKIP_PIXELS = 0x0CF4;
// Row strides round up to a multiple of this: a 9-byte row at alignment 4 takes 12 bytes.
constexpr GLenum GL_UNPACK_ALIGNMENT = 0x0CF5;
constexpr GLenum GL_PACK_SWAP_BYTES = 0x0D00;
constexpr GLenum GL_PACK_LSB_FIRST = 0x0D01;
constexpr GLenum GL_PACK_ROW_LENGTH = 0x0D02;
constexpr GLenum GL_PACK_SKIP_ROWS = 0x0D03;
constexpr GLenum GL_PACK_SKIP_PIXELS = 0x0D04;
constexpr GLenum GL_PACK_ALIGNMENT = 0x0D05;
constexpr GLenum GL_PACK_SKIP_IMAGES = 0x806B;
constexpr GLenum GL_PACK_IMAGE_HEIGHT = 0x806C;
constexpr GLenum GL_UNPACK_SKIP_IMAGES = 0x806D;
constexpr GLenum GL_UNPACK_IMAGE_HEIGHT = 0x806E;

// Pixel transfer.
constexpr GLenum GL_MAP_COLOR = 0x0D10;
constexpr GLenum GL_MAP_STENCIL = 0x0D11;
constexpr GLenum GL_INDEX_SHIFT = 0x0D12;
constexpr GLenum GL_INDEX_OFFSET = 0x0D13;
constexpr GLenum GL_RED_SCALE = 0x0D14;
constexpr GLenum GL_RED_BIAS = 0x0D15;
constexpr GLenum GL_GREEN_SCALE = 0x0D18;
constexpr GLenum GL_GREEN_BIAS = 0x0D19;
constexpr GLenum GL_BLUE_SCALE = 0x0D1A;
constexpr GLenum GL_BLUE_BIAS = 0x0D1B;
constexpr GLenum GL_ALPHA_SCALE = 0x0D1C;
constexpr GLenum GL_ALPHA_BIAS = 0x0D1D;
constexpr GLenum GL_DEPTH_SCALE = 0x0D1E;
constexpr GLenum GL_DEPTH_BIAS = 0x0D1F;
// The post-convolution names are consecutive: scales for red, green, blue and alpha from 0x801C,
// then the four biases up to 0x8023. Just the two ends are named here.
constexpr GLenum GL_POST_CONVOLUTION_RED_SCALE = 0x801C;
constexpr GLenum GL_POST_CONVOLUTION_ALPHA_BIAS = 0x8023;
constexpr GLenum GL_POST_COLOR_MATRIX_RED_SCALE = 0x80B4;

// Pixel maps.
constexpr GLenum GL_PIXEL_MAP_I_TO_I = 0x0C70;
constexpr GLenum GL_PIXEL_MAP_S_TO_S = 0x0C71;
constexpr GLenum GL_PIXEL_MAP_I_TO_R = 0x0C72;
constexpr GLenum GL_PIXEL_MAP_I_TO_G = 0x0C73;
constexpr GLenum GL_PIXEL_MAP_I_TO_B = 0x0C74;
constexpr GLenum GL_PIXEL_MAP_I_TO_A = 0x0C75;
constexpr GLenum GL_PIXEL_MAP_R_TO_R = 0x0C76;
constexpr GLenum GL_PIXEL_MAP_G_TO_G = 0x0C77;
constexpr GLenum GL_PIXEL_MAP_B_TO_B = 0x0C78;
constexpr GLenum GL_PIXEL_MAP_A_TO_A = 0x0C79;

constexpr GLenum GL_REDUCE = 0x8016;
