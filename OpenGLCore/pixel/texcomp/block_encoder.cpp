// The four S3TC block encoders. The colour endpoints come from the colour
// fit and the DXT5 alpha endpoints from the alpha fit; this file walks the
// slots, applies the equal-endpoint and ordering rules of each palette and
// packs the bits.
#include "OpenGLCore/pixel/texcomp/block_encoder.h"

#include <algorithm>
#include <cmath>

#include "OpenGLCore/pixel/texcomp/endpoint_fit.h"

namespace {

// Stores the low byte first whatever the host's byte order, as the S3TC layout requires.
void PutWord16(uint8_t* out, uint32_t v) {
    out[0] = uint8_t(v);
    out[1] = uint8_t(v >> 8);
}

// The block's rectangle limited to the 4x4 slots.
int Extent(int n) { return std::clamp(n, 0, 4); }

// The colour block of every format; `alphaCut` marks texels whose alpha is
// below 128 transparent (DXT1 with alpha).
uint8_t* EncodeColor(int width, int height, const uint8_t* texels, uint8_t* out, bool alphaCut, bool fourColorOnly) {
    ColorBlockFit fit;
    fit.count = 0;
    bool transparent = false;
    width = Extent(width);
    height = Extent(height);
    for (int slot = 0; slot < kBlockTexels; ++slot) {
        const int row = slot / 4, column = slot % 4;
        fit.texelMap[slot] = -1;
        if (row >= height || column >= width) continue;
        const uint8_t* t = texels + slot * 4;
        // A transparent texel still takes a point, so its colour takes part in the fit, although
        // its slot stays at -1 and refers to no point.
        const int point = fit.count++;
        for (int c = 0; c < 3; ++c) fit.points[point][c] = float(t[c]) * kByteToUnit;
        if (alphaCut && t[3] < 128)
            transparent = true;
        else
            fit.texelMap[slot] = point;
    }
    for (int c = 0; c < 3; ++c) fit.weights[c] = kColorFitWeights[c];
    // Index 3 means transparent only in the three-colour palette, so a single transparent texel
    // rules out the four-colour one.
    fit.requestedSize = transparent ? 3 : 4;
    fit.fourColorOnly = fourColorOnly;
    uint32_t color[2] = {0, 0};
    int size = 4;
    if (fit.count > 0) {
        __glFitColorEndpoints(&fit);
        size = fit.chosenSize;
        for (int e = 0; e < 2; ++e)
            color[e] = uint32_t(fit.endpoints[e][0] << 11 | fit.endpoints[e][1] << 5 | fit.endpoints[e][2]);
    }
    // Equal words cannot express the four-colour order, so the block turns three-colour with its
    // points on index 0. The increment wraps: 0xFFFF twice becomes 0xFFFF and 0, which the
    // ordering step swaps to 0 and 0xFFFF with index 1, still white. A block without points also
    // comes through here and ends as 0 and 1.
    if (color[0] == color[1]) {
        color[1] = (color[1] + 1) & 0xFFFF;
        std::fill(fit.indices, fit.indices + fit.count, 0);
        size = 3;
    }
    // The format has no mode bit for DXT1: colour 0 above colour 1 selects four colours, any other
    // order three plus transparent.
    const bool ordered = size == 4 ? color[0] > color[1] : color[0] <= color[1];
    if (!ordered) {
        std::swap(color[0], color[1]);
        // Exchanged endpoints need renamed indices. With four colours 0 and 1 trade places and so
        // do 2 and 3; with three, index 2 is the midpoint and stays.
        for (int i = 0; i < fit.count; ++i)
            fit.indices[i] = size == 4 ? fit.indices[i] ^ 1 : fit.indices[i] < 2 ? fit.indices[i] ^ 1 : fit.indices[i];
    }
    uint32_t bits = 0;
    for (int slot = 0; slot < kBlockTexels; ++slot) {
        const int point = fit.texelMap[slot];
        // Slots without a point get index 3, which is the transparent entry of the three-colour
        // palette. Slot 0 sits in the lowest two bits.
        bits |= uint32_t(point < 0 ? 3 : fit.indices[point]) << (2 * slot);
    }
    PutWord16(out, color[0]);
    PutWord16(out + 2, color[1]);
    PutWord16(out + 4, bits & 0xFFFF);
    PutWord16(out + 6, bits >> 16);
    return out + 8;
}

}  // namespace

uint8_t* __glEncodeDxt1Block(int width, int height, const uint8_t* texels, uint8_t* out) {
    return EncodeColor(width, height, texels, out, false, false);
}

uint8_t* __glEncodeDxt1AlphaBlock(int width, int height, const uint8_t* texels, uint8_t* out) {
    return EncodeColor(width, height, texels, out, true, false);
}

uint8_t* __glEncodeDxt3Block(int width, int height, const uint8_t* texels, uint8_t* out) {
    const int w = Extent(width), h = Extent(height);
    for (int row = 0; row < 4; ++row) {
        uint32_t word = 0;
        for (int column = 0; column < 4 && row < h; ++column) {
            if (column >= w) continue;
            const float a = float(texels[(row * 4 + column) * 4 + 3]);
            // Rounds to the nearest of 16 steps: alpha 128 gives 7.53 + 0.5, stored as 8. Column 0
            // takes the lowest nibble, and texels outside the rectangle stay 0.
            word |= uint32_t(std::floor(a * kByteToUnit * 15.0f + 0.5f)) << (4 * column);
        }
        PutWord16(out + 2 * row, word);
    }
    return EncodeColor(width, height, texels, out + 8, false, true);
}

uint8_t* __glEncodeDxt5Block(int width, int height, const uint8_t* texels, uint8_t* out) {
    AlphaBlockFit fit;
    fit.count = 0;
    const int w = Extent(width), h = Extent(height);
    for (int slot = 0; slot < kBlockTexels; ++slot) {
        fit.texelMap[slot] = -1;
        if (slot / 4 >= h || slot % 4 >= w) continue;
        const uint8_t a = texels[slot * 4 + 3];
        fit.texelMap[slot] = fit.count;
        fit.values[fit.count++] = a == 255 ? 1.0f : float(a / 255.0);
    }
    int e[2] = {0, 0};
    int mode = 8;
    if (fit.count > 0) {
        __glFitDxt5Alpha(&fit);
        mode = fit.mode;
        e[0] = fit.endpoints[0];
        e[1] = fit.endpoints[1];
    }
    // Same rule as for colours, but the neighbour must stay within a byte: 40 and 40 become 40 and
    // 41, while 255 and 255 become 255 and 254 and are then swapped, moving the values to index 1.
    if (e[0] == e[1]) {
        e[1] = e[1] == 255 ? e[0] - 1 : e[0] + 1;
        std::fill(fit.indices, fit.indices + fit.count, 0);
        mode = 6;
    }
    const bool ordered = mode == 8 ? e[0] > e[1] : e[0] <= e[1];
    if (!ordered) {
        std::swap(e[0], e[1]);
        // Interpolated entries run from endpoint 0 to endpoint 1, so a swap mirrors them: 2 to 7
        // by 9 - k in mode 8, 2 to 5 by 7 - k in mode 6. Entries 6 and 7 of mode 6 are the
        // constants 0 and 255 and keep their index.
        for (int i = 0; i < fit.count; ++i) {
            const int k = fit.indices[i];
            if (k < 2)
                fit.indices[i] = k ^ 1;
            else if (mode == 8)
                fit.indices[i] = 9 - k;
            else if (k <= 5)
                fit.indices[i] = 7 - k;
        }
    }
    out[0] = uint8_t(e[0]);
    out[1] = uint8_t(e[1]);
    uint64_t bits = 0;
    for (int slot = 0; slot < kBlockTexels; ++slot) {
        const int value = fit.texelMap[slot];
        if (value >= 0) bits |= uint64_t(fit.indices[value] & 7) << (3 * slot);
    }
    // The 48 index bits go out lowest byte first, so an index may straddle two bytes; slot 5 holds
    // bits 15 to 17.
    for (int b = 0; b < 6; ++b) out[2 + b] = uint8_t(bits >> (8 * b));
    return EncodeColor(width, height, texels, out + 8, false, true);
}
