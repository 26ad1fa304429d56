// The stored texel layouts of texture levels: 28 rows chosen by the back
// end, and the empty row of a level without an image.
#pragma once
#include <cstdint>

#include "OpenGLCore/core/gl_types.h"

struct TextureFormatDesc {
    uint32_t id;
    uint32_t compressed;
    uint32_t size8;              // 8 in the two 8-bit-per-channel rows 18 and 19
    uint32_t component_bits[6];  // red, green, blue, alpha, luminance, intensity
    uint32_t depth_bits;         // 0 in every row
    uint32_t bits;               // per texel, or per 4x4 block when compressed
    GLenum format;               // the pixel path's format and type of the stored texels
    uint32_t type;
    uint32_t element_bytes;
    const void* fetch[4];        // 1D/2D, 1D/2D with border, 3D, 3D with border
};
constexpr uint32_t kGlTextureFormatRows = 28;

// Row `id` (0-27); the empty row for any other id.
const TextureFormatDesc* __glTextureFormat(uint32_t id);
const TextureFormatDesc* __glEmptyTextureFormat();
// Sets the rows' fetch slots (by row: plain, border, volume, volume with
// border; null clears them). Process-wide: called once, by the driver's
// module set, before any context exists.
void __glSetTextureFormatFetches(const void* const fetches[kGlTextureFormatRows][4]);

// The row of a level made without the hardware back end: the rows its
// chooser gives, from the requested internal format, the client format
// (depth rows only for GL_DEPTH_COMPONENT images) and whether the texture
// generates its mipmaps.
uint32_t __glChooseTextureFormatRow(GLenum internal_format, GLenum client_format, uint32_t generate_mipmap);
