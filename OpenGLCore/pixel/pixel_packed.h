// The packed pixel types: for each, its element size and the fields of its
// components, first component (of the format's order) first. Shared by the
// unpack and pack converters.
#pragma once
#include <cstdint>

#include "OpenGLCore/pixel/pixel_gl.h"

struct PixelPackedField {
    uint8_t shift, bits;
};
struct PixelPackedLayout {
    GLenum type;
    int32_t bytes;
    int32_t components;
    PixelPackedField fields[4];
};
inline constexpr PixelPackedLayout kPixelPackedLayouts[] = {
    {GL_UNSIGNED_BYTE_3_3_2, 1, 3, {{5, 3}, {2, 3}, {0, 2}, {}}},
    {GL_UNSIGNED_BYTE_2_3_3_REV, 1, 3, {{0, 3}, {3, 3}, {6, 2}, {}}},
    {GL_UNSIGNED_SHORT_5_6_5, 2, 3, {{11, 5}, {5, 6}, {0, 5}, {}}},
    {GL_UNSIGNED_SHORT_5_6_5_REV, 2, 3, {{0, 5}, {5, 6}, {11, 5}, {}}},
    {GL_UNSIGNED_SHORT_4_4_4_4, 2, 4, {{12, 4}, {8, 4}, {4, 4}, {0, 4}}},
    {GL_UNSIGNED_SHORT_4_4_4_4_REV, 2, 4, {{0, 4}, {4, 4}, {8, 4}, {12, 4}}},
    {GL_UNSIGNED_SHORT_5_5_5_1, 2, 4, {{11, 5}, {6, 5}, {1, 5}, {0, 1}}},
    {GL_UNSIGNED_SHORT_1_5_5_5_REV, 2, 4, {{0, 5}, {5, 5}, {10, 5}, {15, 1}}},
    {GL_UNSIGNED_INT_8_8_8_8, 4, 4, {{24, 8}, {16, 8}, {8, 8}, {0, 8}}},
    {GL_UNSIGNED_INT_8_8_8_8_REV, 4, 4, {{0, 8}, {8, 8}, {16, 8}, {24, 8}}},
    {GL_UNSIGNED_INT_10_10_10_2, 4, 4, {{22, 10}, {12, 10}, {2, 10}, {0, 2}}},
    {GL_UNSIGNED_INT_2_10_10_10_REV, 4, 4, {{0, 10}, {10, 10}, {20, 10}, {30, 2}}},
    {kPixTypeNibblePair, 1, 2, {{0, 4}, {4, 4}, {}, {}}},
};
inline constexpr int kPixelPackedLayoutCount = sizeof(kPixelPackedLayouts) / sizeof(kPixelPackedLayouts[0]);

// The layout of a packed type; -1 when the type is not one.
inline int PixelPackedIndex(GLenum type) {
    for (int i = 0; i < kPixelPackedLayoutCount; ++i)
        if (kPixelPackedLayouts[i].type == type) return i;
    return -1;
}

// Loads and stores one packed element of 1, 2 or 4 bytes.
inline uint32_t PixelLoadPacked(const uint8_t* p, int32_t bytes) {
    uint32_t v = 0;
    for (int32_t b = 0; b < bytes; ++b) v |= static_cast<uint32_t>(p[b]) << (8 * b);
    return v;
}
inline void PixelStorePacked(uint8_t* p, int32_t bytes, uint32_t v) {
    for (int32_t b = 0; b < bytes; ++b) p[b] = static_cast<uint8_t>(v >> (8 * b));
}
