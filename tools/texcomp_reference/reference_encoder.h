// A simple S3TC reference encoder for comparisons: bounding-box endpoints
// (the per-channel minimum and maximum of the block) and for each texel the
// nearest palette entry, always the four-colour palette (and the
// eight-value alpha palette for DXT5). The encoder's benchmark and tests
// measure the driver's block encoders against it on the same blocks.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace texcomp_reference {

inline int Widen(int v, int bits) { return (v << (8 - bits)) | (v >> (2 * bits - 8)); }

// Colour block of 16 RGBA texels into 8 bytes.
inline void EncodeColor(const uint8_t* texels, uint8_t* out) {
    int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
    for (int i = 0; i < 16; ++i)
        for (int c = 0; c < 3; ++c) {
            lo[c] = std::min<int>(lo[c], texels[i * 4 + c]);
            hi[c] = std::max<int>(hi[c], texels[i * 4 + c]);
        }
    auto pack = [](const int* v) { return uint32_t((v[0] >> 3) << 11 | (v[1] >> 2) << 5 | (v[2] >> 3)); };
    uint32_t c0 = pack(hi), c1 = pack(lo);
    if (c0 < c1) std::swap(c0, c1);
    int pal[4][3];
    const int e0[3] = {Widen(int(c0 >> 11), 5), Widen(int(c0 >> 5) & 63, 6), Widen(int(c0) & 31, 5)};
    const int e1[3] = {Widen(int(c1 >> 11), 5), Widen(int(c1 >> 5) & 63, 6), Widen(int(c1) & 31, 5)};
    for (int c = 0; c < 3; ++c) {
        pal[0][c] = e0[c];
        pal[1][c] = e1[c];
        pal[2][c] = (2 * e0[c] + e1[c] + 1) / 3;
        pal[3][c] = (e0[c] + 2 * e1[c] + 1) / 3;
    }
    uint32_t bits = 0;
    for (int i = 0; i < 16; ++i) {
        int best = 0, bestD = 1 << 30;
        for (int k = 0; k < (c0 == c1 ? 1 : 4); ++k) {
            int d = 0;
            for (int c = 0; c < 3; ++c) d += (pal[k][c] - texels[i * 4 + c]) * (pal[k][c] - texels[i * 4 + c]);
            if (d < bestD) {
                bestD = d;
                best = k;
            }
        }
        bits |= uint32_t(best) << (2 * i);
    }
    const uint32_t words[4] = {c0, c1, bits & 0xFFFF, bits >> 16};
    for (int w = 0; w < 4; ++w) {
        out[2 * w] = uint8_t(words[w]);
        out[2 * w + 1] = uint8_t(words[w] >> 8);
    }
}

inline void EncodeDxt1(const uint8_t* texels, uint8_t* out) { EncodeColor(texels, out); }

// DXT5: alpha between the block's largest and smallest alpha, eight values.
inline void EncodeDxt5(const uint8_t* texels, uint8_t* out) {
    int lo = 255, hi = 0;
    for (int i = 0; i < 16; ++i) {
        lo = std::min<int>(lo, texels[i * 4 + 3]);
        hi = std::max<int>(hi, texels[i * 4 + 3]);
    }
    int pal[8] = {hi, lo};
    for (int k = 2; k < 8; ++k) pal[k] = hi > lo ? ((8 - k) * hi + (k - 1) * lo + 3) / 7 : hi;
    uint64_t bits = 0;
    for (int i = 0; i < 16; ++i) {
        int best = 0, bestD = 1 << 30;
        for (int k = 0; k < (hi > lo ? 8 : 1); ++k) {
            const int d = std::abs(pal[k] - texels[i * 4 + 3]);
            if (d < bestD) {
                bestD = d;
                best = k;
            }
        }
        bits |= uint64_t(best) << (3 * i);
    }
    out[0] = uint8_t(hi);
    out[1] = uint8_t(lo);
    for (int b = 0; b < 6; ++b) out[2 + b] = uint8_t(bits >> (8 * b));
    EncodeColor(texels, out + 8);
}

}  // namespace texcomp_reference
