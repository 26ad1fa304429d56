// Single-pixel converters between layer format codes and the table that
// holds one per pair of formats, indexed by converter index (source x 73 +
// destination). The table is constant data, the same for every process and
// device. Also the copy of a linear rectangle into a tiled buffer through a
// pair's converter.
#pragma once
#include <cstddef>
#include <cstdint>
#include "layer/core/layer_status.h"
#include "platform/base/types.h"

// Source pixel in the low bits, a zero word, the tile column and the column
// inside the tile (the converters of the table ignore the last three);
// returns the destination pixel in the low bits.
using PixelConverter = ULONG (*)(ULONG pixel, ULONG zero, ULONG tile_column, ULONG column_in_tile);

// Converts `count` pixels of a run for one pair, each read and written
// with exactly its format's bytes.
using SpanConverter = void (*)(const uint8_t* source, uint8_t* destination, ULONG count);

// The converter of (source, destination) format codes, or null where the
// pair has none (the caller fails with status 4). A code without a
// converter index uses column 0, which holds no converters.
PixelConverter LookupFormatConverter(ULONG source_format, ULONG destination_format);
// The entry of the table at converter indices (source, destination); null
// outside the table.
PixelConverter FormatConverterAt(ULONG source_index, ULONG destination_index);
// The run converter of the same pair, null where the pair has none.
SpanConverter LookupSpanConverter(ULONG source_format, ULONG destination_format);

// Reads exactly `bytes` (1 to 4) bytes of a pixel, little-endian, and
// stores exactly `bytes` bytes of one.
ULONG LoadPixel(const uint8_t* p, ULONG bytes);
void StorePixel(uint8_t* p, ULONG bytes, ULONG value);

// Converts `count` pixels from `source` into `destination`, each read and
// written with exactly its format's bytes: 0, or 4 when the pair has no
// converter (or a format has no whole bytes per pixel).
LayerStatus ConvertPixels(ULONG source_format, const void* source, ULONG destination_format, void* destination,
                          ULONG count);

// Copy of the rectangle [left, right) x [top, bottom) of a linear source
// into a tiled destination whose tiles are 32 bytes wide and 8 rows high
// (256 bytes, 32, 16 or 8 texels of 8, 16 or 32 bits), tiles in rows of
// ceil(width / texels per tile).
struct TiledCopy {
    const void* source;       // the source's first pixel
    uint64_t source_bytes;    // bytes readable from `source`
    ULONG source_pitch;
    ULONG source_format;
    void* destination;
    uint64_t destination_bytes;
    ULONG destination_width;  // texels
    ULONG destination_format;
    ULONG left, top, right, bottom;
};
// 0; 4 when the pair has no converter; 1 when the destination is not 8, 16
// or 32 bits per pixel, the rectangle is empty or inverted, or a pixel would
// be read or written outside the given sizes (nothing is written then).
LayerStatus ConvertLinearToTiled(const TiledCopy* copy);
