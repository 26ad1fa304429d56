// Texel fetch of the software rasterizer: one stored texel of a texture
// level turned into four bytes R, G, B, A, by the level's format row. A
// fetch writes only the bytes its base format defines.
#pragma once
#include <cstdint>

#include "OpenGLCore/objects/gl_texformat.h"
#include "OpenGLCore/objects/gl_texture.h"

// (level, texture, slice, row, column, out R G B A); the indices are
// signed texel indices (the slice is ignored by the 1D/2D forms).
using SoftTexelFetchFn = void (*)(const GlTextureLevel* level, const GlTextureObject* tex, int32_t slice,
                                  int32_t row, int32_t column, uint8_t* out);

// Variants of a row: 1D/2D, 1D/2D with border, 3D, 3D with border.
constexpr uint32_t kSoftFetchPlain = 0, kSoftFetchBorder = 1, kSoftFetchVolume = 2, kSoftFetchVolumeBorder = 3;

// The row's fetch of a variant; null where the row has none (depth rows,
// the volume slots of the compressed rows, the empty row).
SoftTexelFetchFn __glSoftRowFetch(const TextureFormatDesc* row, uint32_t variant);
// The fetch a level is read through: the row's variant for the target
// (3D or not) and the level's border, or, where the row has no fetch or
// the level no memory, the default texel (opaque black), never null.
SoftTexelFetchFn __glSoftLevelFetch(const GlTextureLevel* level, bool volume);
// Hands the fetches of every row to the texture format table (its fetch
// slots), which the texture code copies into each level it makes.
void __glSoftRegisterTexelFetches();
// The default texel: R = G = B = 0, A = 255.
void __glSoftFetchDefault(const GlTextureLevel* level, const GlTextureObject* tex, int32_t slice, int32_t row,
                          int32_t column, uint8_t* out);
