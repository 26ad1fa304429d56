/*
 * Converts common 8- and 16-bit-per-component pixel layouts straight to BGRA bytes, packed 16-bit
 * pixels or single red bytes. Templates over a byte layout generate the converters, and a table
 * maps source and destination formats to one of them. The path picker searches that table, then
 * adds a base-format fix when the image's base format needs one. The fix runs first and keeps the
 * source layout, so the converter that follows reads its output as if it were the source. All
 * converters are stateless and handle pixels in order from the first.
 */
#include "OpenGLCore/pixel/direct_spans.h"

#include <cstring>

#include "OpenGLCore/pixel/span_enums.h"

namespace {

// Writing byte by byte puts the low byte first and lets out have any alignment.
void Put16(uint8_t* out, uint32_t v) {
    out[0] = uint8_t(v);
    out[1] = uint8_t(v >> 8);
}

// Source byte positions of red, green, blue and alpha (alpha -1: 255).
struct Layout {
    // Size is the distance in bytes from one pixel to the next. For 16-bit components it counts
    // both bytes, though one of them is read.
    int size, r, g, b, a;
};
constexpr Layout kRgb{3, 0, 1, 2, -1};
constexpr Layout kBgr{3, 2, 1, 0, -1};
constexpr Layout kRgba{4, 0, 1, 2, 3};
constexpr Layout kBgra{4, 2, 1, 0, 3};
constexpr Layout kRgbaWord{4, 3, 2, 1, 0};  // 8:8:8:8 word, little-endian memory
constexpr Layout kBgraWord{4, 1, 2, 3, 0};
// The component 0x80FF lies in memory as FF 80, so byte 1 yields 0x80. The low byte is dropped
// without rounding.
constexpr Layout kRgba16{8, 1, 3, 5, 7};  // high bytes of 16-bit components
constexpr Layout kRgb16{6, 1, 3, 5, -1};

struct Rgba8 {
    uint32_t r, g, b, a;
};
// The result is in red, green, blue, alpha order whatever the source order, so the packers and
// ToBgra need no knowledge of the layout.
Rgba8 Read(const Layout& l, const uint8_t* p) {
    return {p[l.r], p[l.g], p[l.b], l.a < 0 ? 255u : p[l.a]};
}

// 16-bit packings of one pixel.
uint32_t Pack565(const Rgba8& c) { return (c.r >> 3) << 11 | (c.g >> 2) << 5 | c.b >> 3; }
// Alpha keeps its top bit: 127 becomes 0 and 128 becomes 1. Red, green and blue lose their low
// three bits.
uint32_t Pack1555(const Rgba8& c) { return (c.a >> 7) << 15 | (c.r >> 3) << 10 | (c.g >> 3) << 5 | c.b >> 3; }
// Green's top four bits already sit at bits 4 to 7, so masking replaces a shift down and back up.
uint32_t Pack4444(const Rgba8& c) { return (c.a >> 4) << 12 | (c.r >> 4) << 8 | (c.g & 0xF0) | c.b >> 4; }

// Layout and packer are template arguments, not parameters, so each instance has the plain
// DirectSpanConverter signature and can stand behind a function pointer.
template <const Layout& L, uint32_t (*Pack)(const Rgba8&)>
void To16(int pixels, const uint8_t* in, uint8_t* out) {
    for (int i = 0; i < pixels; ++i, in += L.size, out += 2) Put16(out, Pack(Read(L, in)));
}

// Accepts any Layout. Sources without alpha come out opaque, because Read supplies 255 for them.
template <const Layout& L>
void ToBgra(int pixels, const uint8_t* in, uint8_t* out) {
    for (int i = 0; i < pixels; ++i, in += L.size, out += 4) {
        const Rgba8 c = Read(L, in);
        out[0] = uint8_t(c.b);
        out[1] = uint8_t(c.g);
        out[2] = uint8_t(c.r);
        out[3] = uint8_t(c.a);
    }
}

// Base-format fixes, one source pixel at a time in the source's own layout.
enum class Fix { kAlpha, kRgb, kLuminance, kIntensity };

// Output pixels have the same size and byte order as the input. The memcpy carries over the
// components that the chosen fix leaves alone.
template <const Layout& L, Fix F>
void BaseFix(int pixels, const uint8_t* in, uint8_t* out) {
    for (int i = 0; i < pixels; ++i, in += L.size, out += L.size) {
        std::memcpy(out, in, size_t(L.size));
        const uint8_t red = in[L.r];
        switch (F) {
            case Fix::kAlpha:
                out[L.r] = out[L.g] = out[L.b] = 0;
                break;
            case Fix::kRgb:
                // This case has no test for a missing alpha, so it must be instantiated with
                // four-component layouts only, as the picker's table does. With an alpha position
                // of -1 it would write before the pixel.
                out[L.a] = 255;
                break;
            case Fix::kLuminance:
                out[L.r] = out[L.g] = out[L.b] = red;
                // A pixel of red 200, green 10, blue 30, alpha 40 becomes 200, 200, 200, 255 here
                // and 200, 200, 200, 200 under the intensity fix.
                if (L.a >= 0) out[L.a] = 255;
                break;
            case Fix::kIntensity:
                out[L.r] = out[L.g] = out[L.b] = red;
                if (L.a >= 0) out[L.a] = red;
                break;
        }
    }
}

// Both types put blue, green, red, alpha in that order in little-endian memory, so they can share
// converters.
bool IsBgraBytes(GLenum format, GLenum type) {
    return format == GL_BGRA && (type == GL_UNSIGNED_BYTE || type == GL_UNSIGNED_INT_8_8_8_8_REV);
}

// Rows of the direct paths: source format and type, destination format and
// type (0: any type with IsBgraBytes), the converter.
struct DirectRow {
    GLenum srcFormat, srcType, dstFormat, dstType;
    DirectSpanConverter convert;
};
// Zero is not the value of a GL pixel type, so it cannot be mistaken for a real destination type
// in the table.
constexpr GLenum kBgraBytes = 0;

// No two rows match the same request, so their order does not affect the result. A new row must
// keep this, since the search stops at the first match.
const DirectRow kDirectRows[] = {
    {GL_RGB, GL_UNSIGNED_BYTE, GL_BGR, GL_UNSIGNED_SHORT_5_6_5_REV, __glRgbBytesTo565},
    {GL_RGB, GL_UNSIGNED_BYTE, GL_BGRA, kBgraBytes, __glRgbBytesToBgra},
    {GL_RGBA, GL_UNSIGNED_BYTE, GL_LUMINANCE, GL_UNSIGNED_BYTE, __glRgbaBytesToRed},
    {GL_RGBA, GL_UNSIGNED_BYTE, GL_INTENSITY, GL_UNSIGNED_BYTE, __glRgbaBytesToRed},
    {GL_RGBA, GL_UNSIGNED_BYTE, GL_BGRA, kBgraBytes, __glRgbaBytesToBgra},
    {GL_RGBA, GL_UNSIGNED_BYTE, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, __glRgbaBytesTo4444},
    {GL_RGBA, GL_UNSIGNED_BYTE, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, __glRgbaBytesTo1555},
    {GL_BGR, GL_UNSIGNED_BYTE, GL_BGR, GL_UNSIGNED_SHORT_5_6_5_REV, __glBgrBytesTo565},
    {GL_BGR, GL_UNSIGNED_BYTE, GL_BGRA, kBgraBytes, __glBgrBytesToBgra},
    {GL_BGRA, GL_UNSIGNED_BYTE, GL_BGRA, kBgraBytes, __glCopyBgraPixels},
    {GL_BGRA, GL_UNSIGNED_BYTE, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, __glBgraBytesTo4444},
    {GL_BGRA, GL_UNSIGNED_BYTE, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, __glBgraBytesTo1555},
    {GL_RGBA, GL_UNSIGNED_INT_8_8_8_8, GL_BGRA, kBgraBytes, __glRgbaWordToBgra},
    {GL_BGRA, GL_UNSIGNED_INT_8_8_8_8, GL_BGRA, kBgraBytes, __glBgraWordToBgra},
    {GL_RGBA, GL_UNSIGNED_INT_8_8_8_8_REV, GL_BGRA, kBgraBytes, __glRgbaBytesToBgra},
    {GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, GL_BGRA, kBgraBytes, __glCopyBgraPixels},
    {GL_RGB, GL_UNSIGNED_SHORT, GL_BGRA, kBgraBytes, __glRgb16ToBgra},
    {GL_RGBA, GL_UNSIGNED_SHORT, GL_BGRA, kBgraBytes, __glRgba16ToBgra},
};

// These are the bases that need components overwritten. Another base leaves the path without a
// fix.
bool HasBase(GLenum base) {
    return base == GL_ALPHA || base == GL_RGB || base == GL_LUMINANCE || base == GL_INTENSITY;
}

}  // namespace

void __glRgbBytesTo565(int pixels, const uint8_t* in, uint8_t* out) { To16<kRgb, Pack565>(pixels, in, out); }
void __glBgrBytesTo565(int pixels, const uint8_t* in, uint8_t* out) { To16<kBgr, Pack565>(pixels, in, out); }
void __glRgbaBytesTo1555(int pixels, const uint8_t* in, uint8_t* out) { To16<kRgba, Pack1555>(pixels, in, out); }
void __glBgraBytesTo1555(int pixels, const uint8_t* in, uint8_t* out) { To16<kBgra, Pack1555>(pixels, in, out); }
void __glRgbaBytesTo4444(int pixels, const uint8_t* in, uint8_t* out) { To16<kRgba, Pack4444>(pixels, in, out); }
void __glBgraBytesTo4444(int pixels, const uint8_t* in, uint8_t* out) { To16<kBgra, Pack4444>(pixels, in, out); }
void __glRgbaBytesToBgra(int pixels, const uint8_t* in, uint8_t* out) { ToBgra<kRgba>(pixels, in, out); }
void __glRgbBytesToBgra(int pixels, const uint8_t* in, uint8_t* out) { ToBgra<kRgb>(pixels, in, out); }
void __glBgrBytesToBgra(int pixels, const uint8_t* in, uint8_t* out) { ToBgra<kBgr>(pixels, in, out); }
void __glRgba16ToBgra(int pixels, const uint8_t* in, uint8_t* out) { ToBgra<kRgba16>(pixels, in, out); }
void __glRgb16ToBgra(int pixels, const uint8_t* in, uint8_t* out) { ToBgra<kRgb16>(pixels, in, out); }
void __glRgbaWordToBgra(int pixels, const uint8_t* in, uint8_t* out) { ToBgra<kRgbaWord>(pixels, in, out); }
void __glBgraWordToBgra(int pixels, const uint8_t* in, uint8_t* out) { ToBgra<kBgraWord>(pixels, in, out); }

// Red is byte 0 of each four-byte RGBA pixel. A luminance or intensity destination stores that one
// value.
void __glRgbaBytesToRed(int pixels, const uint8_t* in, uint8_t* out) {
    for (int i = 0; i < pixels; ++i) out[i] = in[4 * i];
}

void __glCopyBgraPixels(int pixels, const uint8_t* in, uint8_t* out) {
    // A negative count would turn into a huge size_t, so it is filtered out before the conversion.
    if (pixels > 0) std::memcpy(out, in, size_t(pixels) * 4);
}

void __glCopySpanBytes(size_t bytes, const uint8_t* in, uint8_t* out) {
    if (bytes) std::memcpy(out, in, bytes);
}

DirectSpanConverter __glPickDirectBaseFix(GLenum srcFormat, GLenum srcType, GLenum baseFormat) {
    const bool word = srcType == GL_UNSIGNED_INT_8_8_8_8;
    const bool bytes = srcType == GL_UNSIGNED_BYTE || srcType == GL_UNSIGNED_INT_8_8_8_8_REV;
    const bool rgba = srcFormat == GL_RGBA, bgra = srcFormat == GL_BGRA;
    if ((rgba || bgra) && (bytes || word)) {
        // Indexed by word order, then BGRA, then fix. The last index must follow the numbering of
        // the conditional chain below, where -1 stands for a base without a fix.
        static constexpr DirectSpanConverter kFour[2][2][4] = {
            {{BaseFix<kRgba, Fix::kAlpha>, BaseFix<kRgba, Fix::kRgb>, BaseFix<kRgba, Fix::kLuminance>,
              BaseFix<kRgba, Fix::kIntensity>},
             {BaseFix<kBgra, Fix::kAlpha>, BaseFix<kBgra, Fix::kRgb>, BaseFix<kBgra, Fix::kLuminance>,
              BaseFix<kBgra, Fix::kIntensity>}},
            {{BaseFix<kRgbaWord, Fix::kAlpha>, BaseFix<kRgbaWord, Fix::kRgb>, BaseFix<kRgbaWord, Fix::kLuminance>,
              BaseFix<kRgbaWord, Fix::kIntensity>},
             {BaseFix<kBgraWord, Fix::kAlpha>, BaseFix<kBgraWord, Fix::kRgb>, BaseFix<kBgraWord, Fix::kLuminance>,
              BaseFix<kBgraWord, Fix::kIntensity>}},
        };
        const int fix = baseFormat == GL_ALPHA       ? 0
                        : baseFormat == GL_RGB       ? 1
                        : baseFormat == GL_LUMINANCE ? 2
                        : baseFormat == GL_INTENSITY ? 3
                                                     : -1;
        return fix < 0 ? nullptr : kFour[word][bgra][fix];
    }
    // Three-byte sources have no alpha to set, so only the two bases that spread red over the
    // other colours have a fix here.
    if ((srcFormat == GL_RGB || srcFormat == GL_BGR) && srcType == GL_UNSIGNED_BYTE) {
        const bool bgr = srcFormat == GL_BGR;
        if (baseFormat == GL_LUMINANCE)
            return bgr ? BaseFix<kBgr, Fix::kLuminance> : BaseFix<kRgb, Fix::kLuminance>;
        if (baseFormat == GL_INTENSITY)
            return bgr ? BaseFix<kBgr, Fix::kIntensity> : BaseFix<kRgb, Fix::kIntensity>;
    }
    return nullptr;
}

bool __glPickDirectSpanPath(GLenum srcFormat, GLenum srcType, GLenum dstFormat, GLenum dstType, GLenum baseFormat,
                            DirectSpanPath* path) {
    *path = DirectSpanPath{nullptr, nullptr};
    const DirectRow* row = nullptr;
    for (const DirectRow& r : kDirectRows) {
        if (r.srcFormat != srcFormat || r.srcType != srcType || r.dstFormat != dstFormat) continue;
        // The placeholder type accepts either BGRA byte type; other rows need the exact
        // destination type.
        if (r.dstType == kBgraBytes ? IsBgraBytes(dstFormat, dstType) : r.dstType == dstType) {
            row = &r;
            break;
        }
    }
    // Both pointers are still null here, and they are also null at the later false returns, so a
    // refused path holds no stale converter.
    if (!row) return false;
    const bool threeBytes = (srcFormat == GL_RGB || srcFormat == GL_BGR) && srcType == GL_UNSIGNED_BYTE;
    if (srcType == GL_UNSIGNED_SHORT) {
        // Sixteen-bit sources have no byte base fix: RGB ones only skip the
        // luminance and intensity bases, RGBA ones every base with a fix.
        if (srcFormat == GL_RGBA ? HasBase(baseFormat) : baseFormat == GL_LUMINANCE || baseFormat == GL_INTENSITY)
            return false;
    } else if (HasBase(baseFormat)) {
        // For RGBA bytes to BGRA bytes with a luminance base, this picks the RGBA luminance fix
        // and the row supplies __glRgbaBytesToBgra. The pixel 200, 10, 30, 40 becomes 200, 200,
        // 200, 255, which the converter then reorders.
        path->baseFix = __glPickDirectBaseFix(srcFormat, srcType, baseFormat);
        // A three-byte source is already opaque for an RGB base; an alpha
        // base has no byte fix for it.
        if (!path->baseFix && !(threeBytes && baseFormat == GL_RGB)) return false;
    }
    // BGRA bytes on both sides need no converter beyond the base fix; with
    // the same type and no fix the rows are copied as they stand.
    if (IsBgraBytes(srcFormat, srcType) && IsBgraBytes(dstFormat, dstType))
        path->convert = path->baseFix || srcType == dstType ? nullptr : __glCopyBgraPixels;
    else
        path->convert = row->convert;
    return true;
}
