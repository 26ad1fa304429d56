/*
 * Walks the rows by pitch and swaps neighbouring bytes up to the pixel width, leaving row padding
 * untouched; 64-bit products keep large widths and row offsets from wrapping, and the surface form
 * only forwards.
 */
#include "layer/video/byte_pairs.h"

#include <cstdint>
#include <utility>

void VideoSwapBytePairs(UCHAR* data, ULONG pitch, ULONG width, ULONG rows) {
    const uint64_t row_bytes = static_cast<uint64_t>(width) * 2;
    if (!data || row_bytes > pitch) return;
    for (ULONG y = 0; y < rows; ++y) {
        UCHAR* row = data + static_cast<uint64_t>(y) * pitch;
        for (uint64_t x = 0; x < row_bytes; x += 2) std::swap(row[x], row[x + 1]);
    }
}

void VideoSwapBytePairs(SurfaceObject* s) {
    if (s) VideoSwapBytePairs(static_cast<UCHAR*>(s->data), s->pitch_bytes, s->width, s->height);
}
