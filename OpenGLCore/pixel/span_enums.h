// The GL formats, types and internal type codes that the compressed-format
// and direct span converters are chosen by.
#pragma once
#include <cstdint>

#include "OpenGLCore/core/gl_types.h"

constexpr GLenum GL_ALPHA = 0x1906;
constexpr GLenum GL_RGB = 0x1907;
constexpr GLenum GL_RGBA = 0x1908;
constexpr GLenum GL_LUMINANCE = 0x1909;
constexpr GLenum GL_INTENSITY = 0x8049;
constexpr GLenum GL_BGR = 0x80E0;
constexpr GLenum GL_BGRA = 0x80E1;

constexpr GLenum GL_UNSIGNED_INT_8_8_8_8 = 0x8035;
constexpr GLenum GL_UNSIGNED_SHORT_5_6_5_REV = 0x8364;
constexpr GLenum GL_UNSIGNED_SHORT_4_4_4_4_REV = 0x8365;
constexpr GLenum GL_UNSIGNED_SHORT_1_5_5_5_REV = 0x8366;
constexpr GLenum GL_UNSIGNED_INT_8_8_8_8_REV = 0x8367;

constexpr GLenum GL_COMPRESSED_RGB_S3TC_DXT1_EXT = 0x83F0;
constexpr GLenum GL_COMPRESSED_RGBA_S3TC_DXT1_EXT = 0x83F1;
constexpr GLenum GL_COMPRESSED_RGBA_S3TC_DXT3_EXT = 0x83F2;
constexpr GLenum GL_COMPRESSED_RGBA_S3TC_DXT5_EXT = 0x83F3;

// Internal type codes of the block formats (a 4x4 block per element).
constexpr uint32_t kPixelTypeDxt1Rgb = 0x2ffff;
constexpr uint32_t kPixelTypeDxt1Rgba = 0x3ffff;
constexpr uint32_t kPixelTypeDxt3 = 0x4ffff;
constexpr uint32_t kPixelTypeDxt5 = 0x5ffff;
