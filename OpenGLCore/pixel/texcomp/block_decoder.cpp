/*
 * Expands 4x4 DXT blocks to bytes, row by row. Every format shares one colour routine, which
 * builds a four-entry palette from two 565 endpoints and looks up a 2-bit index per texel. The
 * formats with separate alpha keep it in the first 8 bytes and colour in the last 8; their colour
 * pass runs first and the alpha pass then overwrites each fourth byte.
 */
#include "OpenGLCore/pixel/texcomp/block_decoder.h"

#include <array>

namespace {

// floor(v x 255 / max + 0.5), worked out once per field width.
template <int Max>
constexpr std::array<uint8_t, Max + 1> WideningTable() {
    std::array<uint8_t, Max + 1> t{};
    // The cast truncates, so adding 0.5 rounds to nearest: 15 of 31 is 123.39 and gives 123.
    for (int v = 0; v <= Max; ++v) t[v] = uint8_t(int(double(v) * 255.0 / Max + 0.5));
    return t;
}
constexpr auto kWiden5 = WideningTable<31>();
constexpr auto kWiden6 = WideningTable<63>();

// Assembles the low byte first, whatever the host's byte order.
uint32_t Word16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }

// The colour half: palette per the word order (or always four entries) and
// the 2-bit indices. `out` gets `stride` bytes per texel; with alpha the
// fourth byte is 255, 0 for the black entry of the three-colour palette.
void DecodeColor(const uint8_t* block, uint8_t* out, int stride, bool alwaysFour) {
    const uint32_t c0 = Word16(block), c1 = Word16(block + 2);
    const int e0[3] = {__glExpand565Red(c0), __glExpand565Green(c0), __glExpand565Blue(c0)};
    const int e1[3] = {__glExpand565Red(c1), __glExpand565Green(c1), __glExpand565Blue(c1)};
    uint8_t pal[4][4];
    // The raw 565 words are compared, not the widened colours.
    const bool four = alwaysFour || c0 > c1;
    for (int c = 0; c < 3; ++c) {
        pal[0][c] = uint8_t(e0[c]);
        pal[1][c] = uint8_t(e1[c]);
        // Thirds are rounded but the midpoint is truncated: 255 and 0 give 170 and 127.
        pal[2][c] = uint8_t(four ? (2 * e0[c] + e1[c] + 1) / 3 : (e0[c] + e1[c]) / 2);
        pal[3][c] = uint8_t(four ? (e0[c] + 2 * e1[c] + 1) / 3 : 0);
    }
    pal[0][3] = pal[1][3] = pal[2][3] = 255;
    pal[3][3] = four ? 255 : 0;
    for (int row = 0; row < 4; ++row) {
        // One byte per row, with the leftmost texel in the low two bits: 0xE4 selects entries 0,
        // 1, 2, 3.
        const uint8_t bits = block[4 + row];
        for (int column = 0; column < 4; ++column) {
            const uint8_t* e = pal[(bits >> (2 * column)) & 3];
            uint8_t* t = out + (row * 4 + column) * stride;
            for (int c = 0; c < stride; ++c) t[c] = e[c];
        }
    }
}

}  // namespace

int __glExpand565Red(uint32_t color) { return kWiden5[(color >> 11) & 31]; }
int __glExpand565Green(uint32_t color) { return kWiden6[(color >> 5) & 63]; }
int __glExpand565Blue(uint32_t color) { return kWiden5[color & 31]; }

void __glDecodeDxt1Block(const uint8_t* block, uint8_t* out) { DecodeColor(block, out, 3, false); }

void __glDecodeDxt1AlphaBlock(const uint8_t* block, uint8_t* out) { DecodeColor(block, out, 4, false); }

void __glDecodeDxt3Block(const uint8_t* block, uint8_t* out) {
    // Must precede the alpha loop, since it writes 255 to every alpha byte.
    DecodeColor(block + 8, out, 4, true);
    for (int row = 0; row < 4; ++row) {
        // Four bits per texel; multiplying by 17 takes 15 to 255 and 8 to 136.
        const uint32_t word = Word16(block + 2 * row);
        for (int column = 0; column < 4; ++column)
            out[(row * 4 + column) * 4 + 3] = uint8_t(((word >> (4 * column)) & 15) * 17);
    }
}

void __glDecodeDxt5Block(const uint8_t* block, uint8_t* out) {
    DecodeColor(block + 8, out, 4, true);
    const int a0 = block[0], a1 = block[1];
    int pal[8] = {a0, a1};
    // Endpoint order selects the palette; equal endpoints take the six-level one with explicit 0
    // and 255.
    if (a0 > a1) {
        for (int k = 2; k < 8; ++k) pal[k] = ((8 - k) * a0 + (k - 1) * a1 + 3) / 7;
    } else {
        for (int k = 2; k < 6; ++k) pal[k] = ((6 - k) * a0 + (k - 1) * a1 + 2) / 5;
        pal[6] = 0;
        pal[7] = 255;
    }
    for (int half = 0; half < 2; ++half) {
        const uint8_t* g = block + 2 + 3 * half;
        // Three bytes hold eight 3-bit codes, two rows of texels, lowest bits first.
        const uint32_t group = uint32_t(g[0]) | uint32_t(g[1]) << 8 | uint32_t(g[2]) << 16;
        for (int t = 0; t < 8; ++t) out[(half * 8 + t) * 4 + 3] = uint8_t(pal[(group >> (3 * t)) & 7]);
    }
}
