// Test images for the block codec: generated RGBA8 images, block cutting,
// and per-channel errors of a decoded image against its original.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "OpenGLCore/pixel/texcomp/block_decoder.h"
#include "OpenGLCore/pixel/texcomp/block_encoder.h"

namespace texcomp_test {

struct Image {
    int width, height;
    std::vector<uint8_t> rgba;
    uint8_t* At(int x, int y) { return &rgba[(size_t(y) * width + x) * 4]; }
    const uint8_t* At(int x, int y) const { return &rgba[(size_t(y) * width + x) * 4]; }
};

// Smooth ramps in every channel, alpha included.
inline Image Gradient(int w, int h) {
    Image im{w, h, std::vector<uint8_t>(size_t(w) * h * 4)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = im.At(x, y);
            p[0] = uint8_t(x * 255 / (w - 1));
            p[1] = uint8_t(y * 255 / (h - 1));
            p[2] = uint8_t((x + y) * 255 / (w + h - 2));
            p[3] = uint8_t(255 - x * 255 / (w - 1));
        }
    return im;
}

// Uniform noise in every channel.
inline Image Noise(int w, int h, unsigned seed) {
    Image im{w, h, std::vector<uint8_t>(size_t(w) * h * 4)};
    std::mt19937 rng(seed);
    for (uint8_t& b : im.rgba) b = uint8_t(rng());
    return im;
}

// Two flat colours split by a diagonal edge that crosses blocks.
inline Image HardEdge(int w, int h) {
    Image im{w, h, std::vector<uint8_t>(size_t(w) * h * 4)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = im.At(x, y);
            const bool a = x > y + 1;
            const uint8_t c[4] = {uint8_t(a ? 230 : 20), uint8_t(a ? 40 : 200), uint8_t(a ? 60 : 90),
                                  uint8_t(a ? 255 : 0)};
            std::copy(c, c + 4, p);
        }
    return im;
}

// The 4x4 block at block column bx, block row by (whole blocks only).
inline void CutBlock(const Image& im, int bx, int by, uint8_t block[64]) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) std::copy(im.At(bx * 4 + c, by * 4 + r), im.At(bx * 4 + c, by * 4 + r) + 4, block + (r * 4 + c) * 4);
}

using Encoder = uint8_t* (*)(int, int, const uint8_t*, uint8_t*);
using Decoder = void (*)(const uint8_t*, uint8_t*);

// decode(encode(im)) with the given block functions (RGBA decoders).
inline Image RoundTrip(const Image& im, Encoder encode, Decoder decode) {
    Image out{im.width, im.height, std::vector<uint8_t>(im.rgba.size())};
    for (int by = 0; by < im.height / 4; ++by)
        for (int bx = 0; bx < im.width / 4; ++bx) {
            uint8_t block[64], packed[16], texels[64];
            CutBlock(im, bx, by, block);
            encode(4, 4, block, packed);
            decode(packed, texels);
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c)
                    std::copy(texels + (r * 4 + c) * 4, texels + (r * 4 + c) * 4 + 4, out.At(bx * 4 + c, by * 4 + r));
        }
    return out;
}

struct ChannelErrors {
    int maxAbs[4] = {};
    double rms[4] = {};
};

inline ChannelErrors Compare(const Image& a, const Image& b) {
    ChannelErrors e;
    double sum[4] = {};
    const size_t n = a.rgba.size() / 4;
    for (size_t i = 0; i < n; ++i)
        for (int c = 0; c < 4; ++c) {
            const int d = int(a.rgba[i * 4 + c]) - int(b.rgba[i * 4 + c]);
            e.maxAbs[c] = std::max(e.maxAbs[c], std::abs(d));
            sum[c] += double(d) * d;
        }
    for (int c = 0; c < 4; ++c) e.rms[c] = std::sqrt(sum[c] / double(n));
    return e;
}

}  // namespace texcomp_test
