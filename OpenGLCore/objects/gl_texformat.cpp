// The descriptor table of stored texel layouts.
#include "OpenGLCore/objects/gl_texformat.h"

namespace {

constexpr GLenum A = 0x1906, L = 0x1909, I = 0x8049, LA = 0x190A, BGR = 0x80E0, BGRA = 0x80E1, DEPTH = 0x1902;
constexpr uint32_t UB = 0x1401, US = 0x1403, F = 0x1406, U32 = 0x6FFFF;

// Software-rasteriser fetch functions are filled when that rasteriser exists.
constexpr TextureFormatDesc kEmpty{};
constexpr TextureFormatDesc kRows[kGlTextureFormatRows] = {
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

const TextureFormatDesc* __glTextureFormat(uint32_t id) { return id < kGlTextureFormatRows ? &kRows[id] : &kEmpty; }
const TextureFormatDesc* __glEmptyTextureFormat() { return &kEmpty; }
