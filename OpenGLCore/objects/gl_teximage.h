// Texture images: the checks of the image-giving calls, the store of a
// level record and its memory, mipmap generation, compressed images, and
// the format classes of internal formats.
#pragma once
#include <cstdint>

#include "OpenGLCore/objects/gl_texture.h"

// Back-end hooks of texture images. Hook 68 takes (internal format,
// format, texture, address of {face, type, generate-mipmap byte}) and
// answers the descriptor row.
enum GlTexImageHook : uint32_t {
    kHookChooseTexFormat = 68,
    kHookCompressedFormats = 69,  // (destination or null): the count of compressed formats
    kHookGenerateMipmaps = 70,    // (texture, face, last level made)
    kHookTexImage1D = 71,         // (texture, level)
    kHookTexImage2D = 72,         // (texture, face, level)
    kHookTexImage3D = 73,         // (texture, level)
    kHookCompressedTexImage2D = 75,
    kHookCopyTexImage1D = 77,     // (texture, level, address of {x, y}): true when done in hardware
    kHookCopyTexImage2D = 78,     // (texture, face, level, address of {x, y})
    kHookTexSubImage1D = 79,      // (texture, level, address of {x, y, z, width, height, depth})
    kHookTexSubImage2D = 80,
    kHookTexSubImage3D = 81,
    kHookCompressedTexSubImage2D = 83,
    kHookCopyTexSubImage1D = 85,  // (texture, level, address of the box, address of {x, y})
    kHookCopyTexSubImage2D = 86,
    kHookCopyTexSubImage3D = 87,
    kHookPrepareLevelUpdate = 90,  // (texture, level)
};
struct GlChooseFormatArgs {
    uint32_t face;
    GLenum type;
    uint32_t generate_mipmap;
};
struct GlSubImageBox {
    int32_t x, y, z, width, height, depth;
    uint32_t face;
    uint32_t size;  // compressed bytes
};

// Largest image memory of one level (bytes); a larger level is
// GL_OUT_OF_MEMORY before any allocation.
constexpr uint64_t kGlMaxLevelBytes = 256ull << 20;

GLenum __glBaseInternalFormat(GLenum internal_format);
bool __glIsCompressedFormat(GLenum internal_format);
uint64_t __glCompressedImageSize(GLenum format, uint32_t width, uint32_t height);
bool __glStoreTexLevel(GlContext* ctx, GlTextureObject* tex, uint32_t face, uint32_t level, uint32_t row,
                       GLenum internal_format, uint32_t width, uint32_t height, uint32_t depth, uint32_t border,
                       bool proxy);
void __glClearTexLevel(GlContext* ctx, GlTextureLevel* level);
void __glGenerateMipLevels(GlContext* ctx, GlTextureObject* tex, uint32_t face, uint32_t level);

// The argument checks of glTexImage* (sizes with the border; the missing
// extents 2 x border + 1): false after recording the error, also false
// without one for an empty image.
bool __glCheckTexImageArgs(GlContext* ctx, GLenum target, GLint level, GLenum internal_format, GLsizei width,
                           GLsizei height, GLsizei depth, GLint border, GLenum format, GLenum type);

void __glTexImageFillEntries(GlEntry* slots, int table);
