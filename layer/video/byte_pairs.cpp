#include "layer/video/byte_pairs.h"

#include <cstdint>
#include <utility>

void VideoSwapBytePairs(SurfaceObject* s) {
    if (!s || !s->data) return;
    const uint64_t row_bytes = static_cast<uint64_t>(s->width) * 2;
    if (row_bytes > s->pitch_bytes) return;
    auto* base = static_cast<uint8_t*>(s->data);
    for (ULONG y = 0; y < s->height; ++y) {
        uint8_t* row = base + static_cast<uint64_t>(y) * s->pitch_bytes;
        for (uint64_t x = 0; x + 1 < row_bytes; x += 2) std::swap(row[x], row[x + 1]);
    }
}
