// The pixel converters: decode the source into 8-bit red, green, blue and
// alpha, encode the destination. Narrow channels widen by repeating their
// top bits; 8 to 5 and 6 bits truncate, 8 to 4 bits round (add 7, saturate,
// top nibble), 8 to 1 bit takes the top bit; grey is (r + g + b) x 85 >> 8.
// Between the two grey codes, and from alpha-only to the GL grey code, the
// byte is copied.
#include "layer/surface/converters.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "layer/surface/format_codes.h"

namespace {

struct Rgba {
    ULONG r, g, b, a;
};

constexpr ULONG Widen5(ULONG v) { return (v << 3) | (v >> 2); }
constexpr ULONG Widen6(ULONG v) { return (v << 2) | (v >> 4); }
constexpr ULONG Widen4(ULONG v) { return (v << 4) | v; }
constexpr ULONG Widen1(ULONG v) { return v ? 255 : 0; }
constexpr ULONG Round4(ULONG v) { return std::min<ULONG>(v + 7, 255) >> 4; }
constexpr ULONG Grey(const Rgba& c) { return ((c.r + c.g + c.b) * 85) >> 8; }
constexpr ULONG Byte(ULONG v, ULONG n) { return (v >> (8 * n)) & 0xFF; }

template <ULONG F>
constexpr Rgba Decode(ULONG p) {
    if constexpr (F == LF_L8_GL || F == LF_L8) {
        const ULONG v = p & 0xFF;
        return {v, v, v, 255};
    } else if constexpr (F == LF_L4A4) {
        const ULONG l = Widen4((p >> 4) & 0xF);
        return {l, l, l, Widen4(p & 0xF)};
    } else if constexpr (F == LF_A8) {
        return {255, 255, 255, p & 0xFF};
    } else if constexpr (F == LF_R5G6B5) {
        return {Widen5((p >> 11) & 0x1F), Widen6((p >> 5) & 0x3F), Widen5(p & 0x1F), 255};
    } else if constexpr (F == LF_A1R5G5B5) {
        return {Widen5((p >> 10) & 0x1F), Widen5((p >> 5) & 0x1F), Widen5(p & 0x1F), Widen1((p >> 15) & 1)};
    } else if constexpr (F == LF_A4R4G4B4) {
        return {Widen4((p >> 8) & 0xF), Widen4((p >> 4) & 0xF), Widen4(p & 0xF), Widen4((p >> 12) & 0xF)};
    } else if constexpr (F == LF_L8A8) {
        const ULONG l = Byte(p, 1);
        return {l, l, l, Byte(p, 0)};
    } else if constexpr (F == LF_B8G8R8) {
        return {Byte(p, 0), Byte(p, 1), Byte(p, 2), 255};
    } else if constexpr (F == LF_R8G8B8) {
        return {Byte(p, 2), Byte(p, 1), Byte(p, 0), 255};
    } else if constexpr (F == LF_A8R8G8B8) {
        return {Byte(p, 2), Byte(p, 1), Byte(p, 0), Byte(p, 3)};
    } else if constexpr (F == LF_A8B8G8R8) {
        return {Byte(p, 0), Byte(p, 1), Byte(p, 2), Byte(p, 3)};
    } else if constexpr (F == LF_X8B8G8R8) {
        return {Byte(p, 0), Byte(p, 1), Byte(p, 2), 255};
    } else {
        static_assert(F == LF_R8G8B8A8);
        return {Byte(p, 3), Byte(p, 2), Byte(p, 1), Byte(p, 0)};
    }
}

template <ULONG F>
constexpr ULONG Encode(const Rgba& c) {
    if constexpr (F == LF_L8_GL || F == LF_L8) {
        return Grey(c);
    } else if constexpr (F == LF_L4A4) {
        return (Round4(Grey(c)) << 4) | Round4(c.a);
    } else if constexpr (F == LF_A8) {
        return c.a;
    } else if constexpr (F == LF_R5G6B5) {
        return ((c.r >> 3) << 11) | ((c.g >> 2) << 5) | (c.b >> 3);
    } else if constexpr (F == LF_A1R5G5B5) {
        return ((c.a >> 7) << 15) | ((c.r >> 3) << 10) | ((c.g >> 3) << 5) | (c.b >> 3);
    } else if constexpr (F == LF_A4R4G4B4) {
        return (Round4(c.a) << 12) | (Round4(c.r) << 8) | (Round4(c.g) << 4) | Round4(c.b);
    } else if constexpr (F == LF_L8A8) {
        return (Grey(c) << 8) | c.a;
    } else if constexpr (F == LF_B8G8R8) {
        return c.r | (c.g << 8) | (c.b << 16);
    } else if constexpr (F == LF_A8R8G8B8) {
        return (c.a << 24) | (c.r << 16) | (c.g << 8) | c.b;
    } else if constexpr (F == LF_X8R8G8B8) {
        return (c.r << 16) | (c.g << 8) | c.b;
    } else if constexpr (F == LF_A8B8G8R8) {
        return (c.a << 24) | (c.b << 16) | (c.g << 8) | c.r;
    } else {
        static_assert(F == LF_R8G8B8A8);
        return (c.r << 24) | (c.g << 16) | (c.b << 8) | c.a;
    }
}

constexpr bool IsGrey(ULONG f) { return f == LF_L8_GL || f == LF_L8; }

template <ULONG S, ULONG D>
ULONG Convert(ULONG pixel, ULONG, ULONG, ULONG) {
    if constexpr ((IsGrey(S) && IsGrey(D)) || (S == LF_A8 && D == LF_L8_GL))
        return pixel & 0xFF;
    else
        return Encode<D>(Decode<S>(pixel));
}

constexpr ULONG BytesOf(ULONG f) { return (f >> 11) & 0x1F; }

// The pixel's own bytes only, little-endian. Three bytes are assembled in a
// register (a partial copy through memory stalls the following load).
template <ULONG N>
inline ULONG Load(const uint8_t* p) {
    if constexpr (N == 3) {
        return p[0] | (static_cast<ULONG>(p[1]) << 8) | (static_cast<ULONG>(p[2]) << 16);
    } else {
        ULONG v = 0;
        std::memcpy(&v, p, N);
        return v;
    }
}
template <ULONG N>
inline void Store(uint8_t* p, ULONG v) {
    if constexpr (N == 3) {
        p[0] = static_cast<uint8_t>(v);
        p[1] = static_cast<uint8_t>(v >> 8);
        p[2] = static_cast<uint8_t>(v >> 16);
    } else {
        std::memcpy(p, &v, N);
    }
}

// A run of pixels of one pair, with the pixel sizes known to the compiler.
template <ULONG S, ULONG D>
void ConvertSpan(const uint8_t* src, uint8_t* dst, ULONG count) {
    constexpr ULONG in = BytesOf(S), out = BytesOf(D);
    for (ULONG i = 0; i < count; ++i, src += in, dst += out) Store<out>(dst, Convert<S, D>(Load<in>(src), 0, 0, 0));
}

// The formats every ordered pair of which (but identical ones) converts.
constexpr ULONG kFull[] = {LF_L8_GL,  LF_L4A4, LF_L8,       LF_A8,       LF_R5G6B5,   LF_A1R5G5B5,
                           LF_A4R4G4B4, LF_L8A8, LF_B8G8R8, LF_A8R8G8B8, LF_A8B8G8R8, LF_R8G8B8A8};
constexpr size_t kFullCount = std::size(kFull);

struct Entry {
    ULONG source, destination;
    PixelConverter fn;
    SpanConverter span;
};

template <size_t I>
constexpr std::array<Entry, kFullCount> RowOf() {
    return [&]<size_t... J>(std::index_sequence<J...>) {
        return std::array<Entry, kFullCount>{Entry{kFull[I], kFull[J], &Convert<kFull[I], kFull[J]>, &ConvertSpan<kFull[I], kFull[J]>}...};
    }(std::make_index_sequence<kFullCount>{});
}

// The pairs outside the full set.
constexpr Entry kExtra[] = {
    {LF_R8G8B8, LF_A8R8G8B8, &Convert<LF_R8G8B8, LF_A8R8G8B8>, &ConvertSpan<LF_R8G8B8, LF_A8R8G8B8>},
    {LF_X8B8G8R8, LF_A8R8G8B8, &Convert<LF_X8B8G8R8, LF_A8R8G8B8>, &ConvertSpan<LF_X8B8G8R8, LF_A8R8G8B8>},
    {LF_X8B8G8R8, LF_A1R5G5B5, &Convert<LF_X8B8G8R8, LF_A1R5G5B5>, &ConvertSpan<LF_X8B8G8R8, LF_A1R5G5B5>},
    {LF_R5G6B5, LF_X8R8G8B8, &Convert<LF_R5G6B5, LF_A8R8G8B8>, &ConvertSpan<LF_R5G6B5, LF_A8R8G8B8>},  // the opaque alpha byte is kept
    {LF_A8R8G8B8, LF_X8R8G8B8, &Convert<LF_A8R8G8B8, LF_X8R8G8B8>, &ConvertSpan<LF_A8R8G8B8, LF_X8R8G8B8>},
};

// The converter index of a code at compile time (the table of the format
// codes is the one FormatConverterIndex reads at run time; a test checks
// that the two agree for every code used here).
constexpr ULONG IndexOf(ULONG code) {
    switch (code) {
    case LF_L8_GL: return 3;
    case LF_L4A4: return 4;
    case LF_L8: return 5;
    case LF_A8: return 6;
    case LF_R5G6B5: return 24;
    case LF_A1R5G5B5: return 25;
    case LF_A4R4G4B4: return 27;
    case LF_L8A8: return 32;
    case LF_B8G8R8: return 43;
    case LF_A8R8G8B8: return 45;
    case LF_X8R8G8B8: return 46;
    case LF_X8B8G8R8: return 54;
    case LF_A8B8G8R8: return 53;
    case LF_R8G8B8A8: return 63;
    case LF_R8G8B8: return 67;
    default: return 0;
    }
}

struct Table {
    std::array<PixelConverter, kFormatConverterColumns * kFormatConverterColumns> pixel{};
    std::array<SpanConverter, kFormatConverterColumns * kFormatConverterColumns> span{};
};

constexpr Table BuildTable() {
    Table t{};
    auto put = [&t](const Entry& e) {
        if (e.source == e.destination) return;
        const ULONG at = IndexOf(e.source) * kFormatConverterColumns + IndexOf(e.destination);
        t.pixel[at] = e.fn;
        t.span[at] = e.span;
    };
    [&]<size_t... I>(std::index_sequence<I...>) {
        ((([&] {
             for (const Entry& e : RowOf<I>()) put(e);
         })()),
         ...);
    }(std::make_index_sequence<kFullCount>{});
    for (const Entry& e : kExtra) put(e);
    return t;
}

// Built by the compiler: read-only data, nothing to fill or lock.
constexpr Table kConverterTable = BuildTable();

}  // namespace

PixelConverter FormatConverterAt(ULONG source_index, ULONG destination_index) {
    if (source_index >= kFormatConverterColumns || destination_index >= kFormatConverterColumns) return nullptr;
    return kConverterTable.pixel[source_index * kFormatConverterColumns + destination_index];
}

SpanConverter LookupSpanConverter(ULONG source_format, ULONG destination_format) {
    const ULONG s = FormatConverterIndex(source_format), d = FormatConverterIndex(destination_format);
    return s < kFormatConverterColumns && d < kFormatConverterColumns
               ? kConverterTable.span[s * kFormatConverterColumns + d]
               : nullptr;
}

PixelConverter LookupFormatConverter(ULONG source_format, ULONG destination_format) {
    return FormatConverterAt(FormatConverterIndex(source_format), FormatConverterIndex(destination_format));
}

ULONG LoadPixel(const uint8_t* p, ULONG bytes) {
    ULONG v = 0;
    for (ULONG i = 0; i < bytes && i < 4; ++i) v |= static_cast<ULONG>(p[i]) << (8 * i);
    return v;
}

void StorePixel(uint8_t* p, ULONG bytes, ULONG value) {
    for (ULONG i = 0; i < bytes && i < 4; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

LayerStatus ConvertPixels(ULONG source_format, const void* source, ULONG destination_format, void* destination,
                          ULONG count) {
    const SpanConverter span = LookupSpanConverter(source_format, destination_format);
    if (!span) return kLayerFailed;
    span(static_cast<const uint8_t*>(source), static_cast<uint8_t*>(destination), count);
    return kLayerOk;
}

LayerStatus ConvertLinearToTiled(const TiledCopy* c) {
    if (!c || !c->source || !c->destination) return kLayerBadArgument;
    const PixelConverter fn = LookupFormatConverter(c->source_format, c->destination_format);
    if (!fn) return kLayerFailed;
    const ULONG t = LfBitsPerPixel(c->destination_format);
    const ULONG h = t == 8 ? 32 : t == 16 ? 16 : t == 32 ? 8 : 0;  // texels per tile row
    const ULONG g = LfBytesPerPixel(c->source_format);
    if (h == 0 || g == 0 || g > 4 || c->right <= c->left || c->bottom <= c->top) return kLayerBadArgument;
    ULONG right = c->right;
    if (c->destination_format == LF_YUY2 && ((right - c->left) & 1)) ++right;  // whole pixel pairs

    // Every byte read and written is inside the given sizes.
    const uint64_t last_read = static_cast<uint64_t>(c->bottom - 1) * c->source_pitch + static_cast<uint64_t>(right) * g;
    const uint64_t tiles_per_row = (static_cast<uint64_t>(c->destination_width) + h - 1) / h;
    const uint64_t last_tile = (right - 1) / h + tiles_per_row * ((c->bottom - 1) / 8);
    if ((right - 1) / h >= tiles_per_row || last_read > c->source_bytes ||
        (last_tile + 1) * 256 > c->destination_bytes)
        return kLayerBadArgument;

    // Within a tile the texels of one row are contiguous: each row of the
    // rectangle is converted in runs of at most one tile's width.
    const SpanConverter span = LookupSpanConverter(c->source_format, c->destination_format);
    const uint8_t* src = static_cast<const uint8_t*>(c->source);
    uint8_t* dst = static_cast<uint8_t*>(c->destination);
    for (ULONG y = c->top; y < c->bottom; ++y) {
        const uint8_t* row = src + static_cast<uint64_t>(y) * c->source_pitch;
        for (ULONG x = c->left; x < right;) {
            const ULONG run = std::min(right - x, h - x % h);
            const uint64_t tile = x / h + tiles_per_row * (y / 8);
            const uint64_t byte = (static_cast<uint64_t>(t) * ((x % h) + h * (y % 8))) / 8;
            span(row + static_cast<uint64_t>(x) * g, dst + tile * 256 + byte, run);
            x += run;
        }
    }
    return kLayerOk;
}
