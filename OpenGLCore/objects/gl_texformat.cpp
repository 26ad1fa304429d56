// The descriptor table of stored texel layouts.
#include "OpenGLCore/objects/gl_texformat.h"

#include "OpenGLCore/core/gl_enums.h"

namespace {

// Keeps one descriptor row for each stored texel layout and picks a row from a requested internal
// format. The number that __glChooseTextureFormatRow returns can go straight to __glTextureFormat,
// because a row's position in the table equals its id. Callers receive pointers into static
// storage, so a texture level can keep its descriptor without owning it. The fetch slots are the
// one part that changes at run time, and they are shared by the whole process.
constexpr GLenum A = 0x1906, L = 0x1909, I = 0x8049, LA = 0x190A, BGR = 0x80E0, BGRA = 0x80E1, DEPTH = 0x1902;
constexpr uint32_t UB = 0x1401, US = 0x1403, F = 0x1406, U32 = 0x6FFFF;

// The fetch slots are the software rasterizer's, set once by the driver's
// module set before any context exists.
constexpr TextureFormatDesc kEmpty{};
// The order must match the ids, since lookup is by index. element_bytes is bits / 8 in each row:
// compressed row 24 has 64 bits, so 8 bytes per block, and row 20 has 32 bits, so 4 bytes per
// texel.
TextureFormatDesc kRows[kGlTextureFormatRows] = {
    {0, 0, 0, {0, 0, 0, 8, 0, 0}, 0, 8, A, UB, 1, {}},
    {1, 0, 0, {0, 0, 0, 16, 0, 0}, 0, 16, A, US, 2, {}},
    {2, 0, 0, {0, 0, 0, 32, 0, 0}, 0, 32, A, U32, 4, {}},
    {3, 0, 0, {0, 0, 0, 32, 0, 0}, 0, 32, A, F, 4, {}},
    {4, 0, 0, {0, 0, 0, 0, 8, 0}, 0, 8, L, UB, 1, {}},
    {5, 0, 0, {0, 0, 0, 0, 16, 0}, 0, 16, L, US, 2, {}},
    {6, 0, 0, {0, 0, 0, 0, 32, 0}, 0, 32, L, U32, 4, {}},
    {7, 0, 0, {0, 0, 0, 0, 32, 0}, 0, 32, L, F, 4, {}},
    {8, 0, 0, {0, 0, 0, 0, 0, 8}, 0, 8, I, UB, 1, {}},
    {9, 0, 0, {0, 0, 0, 0, 0, 16}, 0, 16, I, US, 2, {}},
    {10, 0, 0, {0, 0, 0, 0, 0, 32}, 0, 32, I, U32, 4, {}},
    {11, 0, 0, {0, 0, 0, 0, 0, 32}, 0, 32, I, F, 4, {}},
    {12, 0, 0, {0, 0, 0, 4, 4, 0}, 0, 8, LA, 0x1FFFF, 1, {}},
    {13, 0, 0, {0, 0, 0, 8, 8, 0}, 0, 16, LA, UB, 2, {}},
    {14, 0, 0, {0, 0, 0, 16, 16, 0}, 0, 32, LA, US, 4, {}},
    {15, 0, 0, {5, 6, 5, 0, 0, 0}, 0, 16, BGR, 0x8364, 2, {}},
    {16, 0, 0, {4, 4, 4, 4, 0, 0}, 0, 16, BGRA, 0x8365, 2, {}},
    {17, 0, 0, {5, 5, 5, 1, 0, 0}, 0, 16, BGRA, 0x8366, 2, {}},
    {18, 0, 8, {8, 8, 8, 8, 0, 0}, 0, 32, BGRA, UB, 4, {}},
    {19, 0, 8, {8, 8, 8, 0, 0, 0}, 0, 32, BGR, UB, 4, {}},
    {20, 0, 0, {10, 10, 10, 2, 0, 0}, 0, 32, BGRA, 0x8368, 4, {}},
    {21, 0, 0, {0, 0, 0, 0, 0, 0}, 0, 32, DEPTH, U32, 4, {}},
    {22, 0, 0, {0, 0, 0, 0, 0, 0}, 0, 32, DEPTH, U32, 4, {}},
    {23, 0, 0, {0, 0, 0, 0, 0, 0}, 0, 32, DEPTH, F, 4, {}},
    {24, 1, 0, {5, 5, 5, 0, 0, 0}, 0, 64, 0x83F0, 0x2FFFF, 8, {}},
    {25, 1, 0, {5, 5, 5, 1, 0, 0}, 0, 64, 0x83F1, 0x3FFFF, 8, {}},
    {26, 1, 0, {5, 5, 5, 8, 0, 0}, 0, 128, 0x83F2, 0x4FFFF, 16, {}},
    {27, 1, 0, {5, 5, 5, 8, 0, 0}, 0, 128, 0x83F3, 0x5FFFF, 16, {}},
};

}  // namespace

// An id of 28 or more gives kEmpty, whose sizes are zero, so the result can be read without a null
// test.
const TextureFormatDesc* __glTextureFormat(uint32_t id) { return id < kGlTextureFormatRows ? &kRows[id] : &kEmpty; }
const TextureFormatDesc* __glEmptyTextureFormat() { return &kEmpty; }

// Writes all four slots of each row. __glStoreTexLevel copies a slot into the level it stores, so
// a later change here does not reach levels stored before it.
void __glSetTextureFormatFetches(const void* const fetches[kGlTextureFormatRows][4]) {
    for (uint32_t r = 0; r < kGlTextureFormatRows; ++r)
        for (uint32_t v = 0; v < 4; ++v) kRows[r].fetch[v] = fetches ? fetches[r][v] : nullptr;
}

// Generating mipmaps can change the layout: GL_COMPRESSED_RGB_S3TC_DXT1_EXT gives row 24 with mip
// 0, but uncompressed row 15 with mip set.
uint32_t __glChooseTextureFormatRow(GLenum f, GLenum client, uint32_t mip) {
    // Row with mipmap generation off, and on.
    auto rows = [mip](uint32_t off, uint32_t on) { return mip ? on : off; };
    // Formats without a case, such as GL_RGB8 and GL_RGBA8, end in the default row 18, 32-bit
    // BGRA.
    switch (f) {
    case GL_ALPHA: case GL_ALPHA4: case GL_ALPHA8: case GL_ALPHA12: case GL_ALPHA16: case GL_COMPRESSED_ALPHA:
        return rows(0, 18);
    case 1: case GL_LUMINANCE: case GL_LUMINANCE4: case GL_LUMINANCE8: case GL_COMPRESSED_LUMINANCE: case 0x83A3:
        return rows(4, 5);
    case GL_LUMINANCE12: case GL_LUMINANCE16: return 5;
    case GL_INTENSITY: case GL_INTENSITY4: case GL_INTENSITY8: case GL_INTENSITY12: case GL_INTENSITY16:
    case GL_COMPRESSED_INTENSITY:
        return rows(8, 18);
    case GL_LUMINANCE4_ALPHA4: return rows(12, 13);
    case 2: case GL_LUMINANCE_ALPHA: case GL_LUMINANCE6_ALPHA2: case GL_LUMINANCE8_ALPHA8: case GL_LUMINANCE12_ALPHA4:
    case GL_LUMINANCE12_ALPHA12: case GL_LUMINANCE16_ALPHA16: case GL_COMPRESSED_LUMINANCE_ALPHA: case 0x83A4:
        return 13;
    case GL_R3_G3_B2: case GL_RGB4: case GL_RGB5: return 15;
    case GL_RGBA2: case GL_RGBA4: return 16;
    case GL_RGB5_A1: return 17;
    case GL_RGB10_A2: return 20;
    case GL_COMPRESSED_RGB_S3TC_DXT1_EXT: case GL_COMPRESSED_RGB: case 0x83A0: case 0x83A1: return rows(24, 15);
    case GL_COMPRESSED_RGBA_S3TC_DXT1_EXT: return rows(25, 17);
    case GL_COMPRESSED_RGBA_S3TC_DXT3_EXT: case 0x83A6: return rows(26, 16);
    case GL_COMPRESSED_RGBA_S3TC_DXT5_EXT: case GL_COMPRESSED_RGBA: case 0x83A2: case 0x83A5: return rows(27, 18);
    case GL_DEPTH_COMPONENT: case GL_DEPTH_COMPONENT16: case GL_DEPTH_COMPONENT24: case GL_DEPTH_COMPONENT32:
        // The client format decides here: a depth internal format with any other client format
        // gets colour row 18.
        if (client == GL_DEPTH_COMPONENT) return 21;
        return 18;
    default: return 18;
    }
}
