// S3TC block decoders: one block in the published layout becomes 16 texels
// row by row (slot = row x 4 + column), 3 bytes R, G, B for DXT1 without
// alpha, 4 bytes R, G, B, A for the others. Every input block decodes; no
// bit pattern is refused.
#pragma once
#include <cstdint>

// 5:6:5 fields widened to 8 bits by rounding v x 255 / (2^n - 1).
int __glExpand565Red(uint32_t color);
int __glExpand565Green(uint32_t color);
int __glExpand565Blue(uint32_t color);

void __glDecodeDxt1Block(const uint8_t* block, uint8_t* out);       // 8 bytes -> 16 x RGB
void __glDecodeDxt1AlphaBlock(const uint8_t* block, uint8_t* out);  // 8 bytes -> 16 x RGBA
void __glDecodeDxt3Block(const uint8_t* block, uint8_t* out);       // 16 bytes -> 16 x RGBA
void __glDecodeDxt5Block(const uint8_t* block, uint8_t* out);       // 16 bytes -> 16 x RGBA
