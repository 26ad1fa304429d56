// GL enums of the pixel path (formats, types, store and transfer names,
// the pixel maps) and its internal type codes.
#pragma once
#include "OpenGLCore/core/gl_types.h"
#include "OpenGLCore/core/gl_enums.h"

// Formats.
// The S3TC internal formats, as the formats of block-compressed images.
inline bool PixIsS3tcFormat(GLenum f) { return f >= GL_COMPRESSED_RGB_S3TC_DXT1_EXT && f <= GL_COMPRESSED_RGBA_S3TC_DXT5_EXT; }

// Types.

// Internal type codes that extend the GL types inside the pixel path.
constexpr GLenum kPixTypeNibblePair = 0x1ffff;  // one byte, two 4-bit components
constexpr GLenum kPixTypeDxt1Rgb = 0x2ffff;
constexpr GLenum kPixTypeDxt1Rgba = 0x3ffff;
constexpr GLenum kPixTypeDxt3 = 0x4ffff;
constexpr GLenum kPixTypeDxt5 = 0x5ffff;
constexpr GLenum kPixTypeDepthStencilWord = 0x6ffff;
constexpr GLenum kPixTypeIndexBuffer = 0xffffffffu;  // a colour-index framebuffer (-1)
inline bool PixIsBlockType(GLenum t) { return t >= kPixTypeDxt1Rgb && t <= kPixTypeDxt5; }

// Pixel store.

// Pixel transfer.

// Pixel maps.

