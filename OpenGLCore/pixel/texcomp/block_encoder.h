// S3TC block encoders: one 4x4 block of 8-bit RGBA texels (16 slots, row by
// row, 4 bytes each) becomes one block in the published layout. `width` and
// `height` (1 to 4) say how many columns and rows of the block hold image
// texels; the other slots are never read. Each returns the address behind
// the block it wrote.
#pragma once
#include <cstdint>

// GL_COMPRESSED_RGB_S3TC_DXT1_EXT (8 bytes).
uint8_t* __glEncodeDxt1Block(int width, int height, const uint8_t* texels, uint8_t* out);
// GL_COMPRESSED_RGBA_S3TC_DXT1_EXT: alpha below 128 is transparent (8 bytes).
uint8_t* __glEncodeDxt1AlphaBlock(int width, int height, const uint8_t* texels, uint8_t* out);
// GL_COMPRESSED_RGBA_S3TC_DXT3_EXT: explicit 4-bit alpha, then the colour block (16 bytes).
uint8_t* __glEncodeDxt3Block(int width, int height, const uint8_t* texels, uint8_t* out);
// GL_COMPRESSED_RGBA_S3TC_DXT5_EXT: interpolated alpha, then the colour block (16 bytes).
uint8_t* __glEncodeDxt5Block(int width, int height, const uint8_t* texels, uint8_t* out);
