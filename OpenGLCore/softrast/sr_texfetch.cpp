// Texel fetch by format row: addressing (with or without border, 1D/2D or
// 3D), channel expansion to 8 bits and the S3TC block decodes.
#include "OpenGLCore/softrast/sr_texfetch.h"

#include <algorithm>
#include <cstring>

namespace {

// Channel expansions: the field times 255/max held in single precision,
// the product (kept wider than single precision) truncated, so that a
// full-scale 5-, 6- or 16-bit field gives 254 (10 bits: 255.0000007, 255).
constexpr double k5 = double(8.2258062f), k6 = double(4.0476189f), k10 = double(0.24926686f),
                 k16 = double(0.0038910506f);
// The factor must match the field's width. A wider field than the factor expects would exceed 255,
// where the cast to a byte is no longer defined. A 5-bit 16 gives 131.6, stored as 131.
inline uint8_t Expand(uint32_t v, double k) { return static_cast<uint8_t>(static_cast<double>(v) * k); }

// Built from single bytes, so the address needs no alignment and the low byte comes first on any
// host.
inline uint32_t Load16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
// The copy avoids an unaligned or aliased read. Unlike Load16, the value takes the host's byte
// order, so the field shifts applied to it assume a little-endian machine.
inline uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Which bytes a base format writes.
enum Kind { kAlpha, kLum, kInt, kLumAlpha, kRgb, kRgbOpaque, kRgba };

// K is a compile-time constant, so each decoder keeps only its own case. Bytes a case leaves out
// hold whatever the caller's buffer had before, which is why the linear sampler seeds its buffers
// first.
template <Kind K>
inline void Put(uint8_t* out, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    switch (K) {
        case kAlpha: out[3] = a; break;
        case kLum: out[0] = out[1] = out[2] = r; break;
        case kInt: out[0] = out[1] = out[2] = out[3] = r; break;
        case kLumAlpha: out[0] = out[1] = out[2] = r; out[3] = a; break;
        case kRgb: out[0] = r; out[1] = g; out[2] = b; break;
        // Differs from kRgb only in alpha: this one stores 255, while kRgb leaves the byte as it
        // was.
        case kRgbOpaque: out[0] = r; out[1] = g; out[2] = b; out[3] = 255; break;
        case kRgba: out[0] = r; out[1] = g; out[2] = b; out[3] = a; break;
    }
}

// Goes through the same Put as the decoders, so a border texel fills exactly the bytes a stored
// one would; luminance and intensity take the red component. The cast truncates without clamping
// and needs components in [0, 1]: 0.5 gives 127.
template <Kind K>
inline void PutBorder(const GlTextureObject* tex, uint8_t* out) {
    const float* c = tex->params.border;
    Put<K>(out, uint8_t(c[0] * 255.0f), uint8_t(c[1] * 255.0f), uint8_t(c[2] * 255.0f), uint8_t(c[3] * 255.0f));
}

// Decoders of one stored texel, by row.
struct Alpha8 { static constexpr Kind kind = kAlpha; static constexpr int bytes = 1;
    static void Do(const uint8_t* p, uint8_t* o) { Put<kind>(o, 0, 0, 0, p[0]); } };
struct Alpha16 { static constexpr Kind kind = kAlpha; static constexpr int bytes = 2;
    static void Do(const uint8_t* p, uint8_t* o) { Put<kind>(o, 0, 0, 0, Expand(Load16(p), k16)); } };
struct Lum8 { static constexpr Kind kind = kLum; static constexpr int bytes = 1;
    static void Do(const uint8_t* p, uint8_t* o) { Put<kind>(o, p[0], 0, 0, 0); } };
struct Lum16 { static constexpr Kind kind = kLum; static constexpr int bytes = 2;
    static void Do(const uint8_t* p, uint8_t* o) { Put<kind>(o, Expand(Load16(p), k16), 0, 0, 0); } };
struct Int8 { static constexpr Kind kind = kInt; static constexpr int bytes = 1;
    static void Do(const uint8_t* p, uint8_t* o) { Put<kind>(o, p[0], 0, 0, 0); } };
struct Int16 { static constexpr Kind kind = kInt; static constexpr int bytes = 2;
    static void Do(const uint8_t* p, uint8_t* o) { Put<kind>(o, Expand(Load16(p), k16), 0, 0, 0); } };
struct LumAlpha44 { static constexpr Kind kind = kLumAlpha; static constexpr int bytes = 1;
    // Luminance is the low nibble and alpha the high one. Multiplying by 17 repeats the nibble, so
    // 15 reaches a full 255: byte 0xC3 gives luminance 51 and alpha 204.
    static void Do(const uint8_t* p, uint8_t* o) { Put<kind>(o, uint8_t((p[0] & 15) * 17), 0, 0, uint8_t((p[0] >> 4) * 17)); } };
struct LumAlpha88 { static constexpr Kind kind = kLumAlpha; static constexpr int bytes = 2;
    static void Do(const uint8_t* p, uint8_t* o) { Put<kind>(o, p[0], 0, 0, p[1]); } };
struct LumAlpha1616 { static constexpr Kind kind = kLumAlpha; static constexpr int bytes = 4;
    static void Do(const uint8_t* p, uint8_t* o) { Put<kind>(o, Expand(Load16(p), k16), 0, 0, Expand(Load16(p + 2), k16)); } };
struct Rgb565 { static constexpr Kind kind = kRgb; static constexpr int bytes = 2;
    static void Do(const uint8_t* p, uint8_t* o) {
        const uint32_t v = Load16(p);
        Put<kind>(o, Expand(v >> 11, k5), Expand((v >> 5) & 63, k6), Expand(v & 31, k5), 0);
    } };
struct Rgba4444 { static constexpr Kind kind = kRgba; static constexpr int bytes = 2;
    static void Do(const uint8_t* p, uint8_t* o) {
        const uint32_t v = Load16(p);
        // Alpha sits in the top nibble, then red, green and blue downwards. These fields are
        // widened exactly, so full scale is 255 here and not 254.
        Put<kind>(o, uint8_t(((v >> 8) & 15) * 17), uint8_t(((v >> 4) & 15) * 17), uint8_t((v & 15) * 17),
                  uint8_t((v >> 12) * 17));
    } };
struct Rgba5551 { static constexpr Kind kind = kRgba; static constexpr int bytes = 2;
    static void Do(const uint8_t* p, uint8_t* o) {
        const uint32_t v = Load16(p);
        // The single alpha bit becomes 0 or 255, whereas a full 5-bit colour field ends at 254.
        Put<kind>(o, Expand((v >> 10) & 31, k5), Expand((v >> 5) & 31, k5), Expand(v & 31, k5),
                  uint8_t((v >> 15) * 255));
    } };
struct Bgra8 { static constexpr Kind kind = kRgba; static constexpr int bytes = 4;
    // Stored blue first; the swap of bytes 0 and 2 gives the R, G, B, A order that readers of a
    // fetch expect.
    static void Do(const uint8_t* p, uint8_t* o) { Put<kind>(o, p[2], p[1], p[0], p[3]); } };
struct Bgrx8 { static constexpr Kind kind = kRgbOpaque; static constexpr int bytes = 4;
    static void Do(const uint8_t* p, uint8_t* o) { Put<kind>(o, p[2], p[1], p[0], 255); } };
struct Rgba1010102 { static constexpr Kind kind = kRgba; static constexpr int bytes = 4;
    static void Do(const uint8_t* p, uint8_t* o) {
        const uint32_t v = Load32(p);
        // Two alpha bits times 85 give 0, 85, 170 or 255.
        Put<kind>(o, Expand((v >> 20) & 1023, k10), Expand((v >> 10) & 1023, k10), Expand(v & 1023, k10),
                  uint8_t((v >> 30) * 85));
    } };

// Rows are addressed with the stored row length (any width, not only powers
// of two).
template <class D>
void FetchPlain(const GlTextureLevel* l, const GlTextureObject* tex, int32_t, int32_t row, int32_t col, uint8_t* out) {
    // Wrap rules may hand in -1 or the image size on purpose; those indices end here as the border
    // colour. The test uses the image size, while the address below uses the stored row length.
    if (row < 0 || col < 0 || uint32_t(row) >= l->inner[1] || uint32_t(col) >= l->inner[0]) return PutBorder<D::kind>(tex, out);
    D::Do(l->memory + (size_t(row) * l->width + size_t(col)) * D::bytes, out);
}
template <class D>
void FetchVolume(const GlTextureLevel* l, const GlTextureObject* tex, int32_t slice, int32_t row, int32_t col, uint8_t* out) {
    if (row < 0 || col < 0 || slice < 0 || uint32_t(row) >= l->inner[1] || uint32_t(col) >= l->inner[0] ||
        uint32_t(slice) >= l->inner[2])
        return PutBorder<D::kind>(tex, out);
    // Both area and width count texels, not bytes; the texel size is applied once at the end.
    D::Do(l->memory + (size_t(slice) * l->area + size_t(row) * l->width + size_t(col)) * D::bytes, out);
}
// Bordered levels: -1 and the inner size address the stored border texels;
// indices are held to [-1, n] so that nothing reads outside the level. A 1D
// level is one stored row (height 1), read without a row offset.
inline size_t BorderIndex(int32_t v, uint32_t n) { return size_t(std::clamp<int64_t>(v, -1, int64_t(n)) + 1); }
template <class D>
void FetchBorder(const GlTextureLevel* l, const GlTextureObject*, int32_t, int32_t row, int32_t col, uint8_t* out) {
    // Every stored index is one higher than the image index: with an inner width of 4, columns -1
    // to 4 map to 0 to 5. For a single-row level that shift would turn row 0 into a second row
    // that isn't there.
    const size_t r = l->height > 1 ? BorderIndex(row, l->inner[1]) : 0;
    D::Do(l->memory + (r * l->width + BorderIndex(col, l->inner[0])) * D::bytes, out);
}
template <class D>
void FetchVolumeBorder(const GlTextureLevel* l, const GlTextureObject*, int32_t slice, int32_t row, int32_t col,
                       uint8_t* out) {
    // All three axes carry the border shift, so slice 0 of the image is the second stored slice.
    const size_t i = BorderIndex(slice, l->inner[2]) * l->area + BorderIndex(row, l->inner[1]) * l->width +
                     BorderIndex(col, l->inner[0]);
    D::Do(l->memory + i * D::bytes, out);
}

// ---- S3TC ----

// The colour half of a block: the end points expanded with the 5-6-5
// factors as floats, the interpolated entries truncated.
void DecodeDxtColor(const uint8_t* block, uint32_t code, bool four, uint8_t* rgb, bool* transparent) {
    // End points are kept as floating values until the blend is done, so truncation happens once
    // per channel rather than once per end point and again after mixing.
    const uint32_t c0 = Load16(block), c1 = Load16(block + 2);
    const double e0[3] = {double(c0 >> 11) * k5, double((c0 >> 5) & 63) * k6, double(c0 & 31) * k5};
    const double e1[3] = {double(c1 >> 11) * k5, double((c1 >> 5) & 63) * k6, double(c1 & 31) * k5};
    *transparent = false;
    // In three-colour mode code 3 is black. The flag only reports it; the caller decides whether
    // it becomes alpha 0 or is ignored.
    if (!four && code == 3) {
        rgb[0] = rgb[1] = rgb[2] = 0;
        *transparent = true;
        return;
    }
    for (int c = 0; c < 3; ++c) {
        // With red end points 31 and 0, four-colour codes 2 and 3 give 169 and 84 after
        // truncation, and the three-colour midpoint gives 127.
        const double v = code == 0 ? e0[c] : code == 1 ? e1[c]
                       : !four ? (e0[c] + e1[c]) / 2.0
                       : code == 2 ? (2.0 * e0[c] + e1[c]) / 3.0 : (e0[c] + 2.0 * e1[c]) / 3.0;
        rgb[c] = uint8_t(v);
    }
}
// One byte per block row, two bits per column, lowest bits first: byte 0xE4 gives codes 0, 1, 2, 3
// from left to right. The pointer must be at the colour half, which the 16-byte formats keep at
// offset 8.
inline uint32_t ColorCode(const uint8_t* block, int32_t r, int32_t c) { return (block[4 + r] >> (2 * c)) & 3; }

// The block of texel (row, column) and the position inside it; false
// (border colour) outside the level.
inline const uint8_t* Block(const GlTextureLevel* l, int32_t row, int32_t col, uint32_t bytes) {
    if (row < 0 || col < 0 || uint32_t(row) >= l->inner[1] || uint32_t(col) >= l->inner[0]) return nullptr;
    // Rounded up, so a level 5 texels wide has 2 blocks per row and one only 1 or 2 wide still has
    // a whole block.
    const size_t across = (size_t(l->inner[0]) + 3) / 4;
    // In a level 8 texels wide, row 5, column 6 lies in block 1 * 2 + 1 = 3. The caller then takes
    // the low two bits of each index for the place inside it.
    return l->memory + (size_t(row / 4) * across + size_t(col / 4)) * bytes;
}

void FetchDxt1(const GlTextureLevel* l, const GlTextureObject* tex, int32_t, int32_t row, int32_t col, uint8_t* out) {
    const uint8_t* b = Block(l, row, col, 8);
    if (!b) return PutBorder<kRgb>(tex, out);
    bool transparent;
    // The order of the packed end points selects the mode: first greater than second means four
    // colours, otherwise three plus black. The transparency flag is dropped and alpha is left
    // unwritten, as for other RGB rows.
    DecodeDxtColor(b, ColorCode(b, row & 3, col & 3), Load16(b) > Load16(b + 2), out, &transparent);
}
void FetchDxt1A(const GlTextureLevel* l, const GlTextureObject* tex, int32_t, int32_t row, int32_t col, uint8_t* out) {
    const uint8_t* b = Block(l, row, col, 8);
    if (!b) return PutBorder<kRgba>(tex, out);
    bool transparent;
    DecodeDxtColor(b, ColorCode(b, row & 3, col & 3), Load16(b) > Load16(b + 2), out, &transparent);
    // Alpha is 0 just for code 3 of a three-colour block, and 255 everywhere else.
    out[3] = transparent ? 0 : 255;
}
void FetchDxt3(const GlTextureLevel* l, const GlTextureObject* tex, int32_t, int32_t row, int32_t col, uint8_t* out) {
    const uint8_t* b = Block(l, row, col, 16);
    if (!b) return PutBorder<kRgba>(tex, out);
    bool transparent;
    // The colour half follows 8 bytes of alpha and is decoded with four colours whatever the order
    // of its end points.
    DecodeDxtColor(b + 8, ColorCode(b + 8, row & 3, col & 3), true, out, &transparent);
    // Each block row has 16 bits of alpha, 4 per column from the low end: row 2, column 1 is bits
    // 4 to 7 of the word at byte 4.
    out[3] = uint8_t(((Load16(b + 2 * (row & 3)) >> (4 * (col & 3))) & 15) * 17);
}
void FetchDxt5(const GlTextureLevel* l, const GlTextureObject* tex, int32_t, int32_t row, int32_t col, uint8_t* out) {
    const uint8_t* b = Block(l, row, col, 16);
    if (!b) return PutBorder<kRgba>(tex, out);
    bool transparent;
    DecodeDxtColor(b + 8, ColorCode(b + 8, row & 3, col & 3), true, out, &transparent);
    uint64_t bits = 0;
    // The 3-bit codes straddle byte boundaries, so the six bytes after the alpha end points are
    // joined into one 48-bit value, low byte first.
    for (int i = 0; i < 6; ++i) bits |= uint64_t(b[2 + i]) << (8 * i);
    // A row takes 12 bits; row 3, column 3 shifts by 45 and reads the last three of the 48.
    const uint32_t code = uint32_t(bits >> (12 * (row & 3) + 3 * (col & 3))) & 7;
    const int a0 = b[0], a1 = b[1];
    int a;
    // With a0 = 255 and a1 = 0, code 2 gives (6 * 255 + 3) / 7 = 219. When a0 is not greater,
    // equality included, there are four steps between the ends and codes 6 and 7 mean 0 and 255:
    // a0 = 0, a1 = 255, code 2 gives 257 / 5 = 51.
    if (code < 2) a = code ? a1 : a0;
    else if (a0 > a1) a = ((8 - int(code)) * a0 + (int(code) - 1) * a1 + 3) / 7;
    else if (code < 6) a = ((6 - int(code)) * a0 + (int(code) - 1) * a1 + 2) / 5;
    else a = code == 6 ? 0 : 255;
    out[3] = uint8_t(a);
}
// Fills the bordered slot of the compressed rows: the call is valid and the output keeps its
// earlier bytes.
void FetchNothing(const GlTextureLevel*, const GlTextureObject*, int32_t, int32_t, int32_t, uint8_t*) {}

// The slot order is the variant number: add 2 for volume and 1 for border. __glSoftLevelFetch
// computes its index from that rule, so the two must change together.
template <class D>
constexpr SoftTexelFetchFn kFour[4] = {&FetchPlain<D>, &FetchBorder<D>, &FetchVolume<D>, &FetchVolumeBorder<D>};
#define ROW4(D) {kFour<D>[0], kFour<D>[1], kFour<D>[2], kFour<D>[3]}
#define NONE {nullptr, nullptr, nullptr, nullptr}

// Indexed by the format row's id, so entries must stay in id order; a NONE entry holds a place and
// makes the lookup return null.
const SoftTexelFetchFn kRowFetch[kGlTextureFormatRows][4] = {
    ROW4(Alpha8), ROW4(Alpha16), NONE, NONE,
    ROW4(Lum8), ROW4(Lum16), NONE, NONE,
    ROW4(Int8), ROW4(Int16), NONE, NONE,
    ROW4(LumAlpha44), ROW4(LumAlpha88), ROW4(LumAlpha1616),
    ROW4(Rgb565), ROW4(Rgba4444), ROW4(Rgba5551), ROW4(Bgra8), ROW4(Bgrx8), ROW4(Rgba1010102),
    NONE, NONE, NONE,
    {&FetchDxt1, &FetchNothing, nullptr, nullptr},
    {&FetchDxt1A, &FetchNothing, nullptr, nullptr},
    {&FetchDxt3, &FetchNothing, nullptr, nullptr},
    {&FetchDxt5, &FetchNothing, nullptr, nullptr},
};
#undef ROW4
#undef NONE

}  // namespace

SoftTexelFetchFn __glSoftRowFetch(const TextureFormatDesc* row, uint32_t variant) {
    // The id and variant are checked before they index the table, and the shared empty row is
    // refused by address.
    if (!row || row == __glEmptyTextureFormat() || row->id >= kGlTextureFormatRows || variant > 3) return nullptr;
    return kRowFetch[row->id][variant];
}

void __glSoftRegisterTexelFetches() {
    // This array lives only for the duration of the call that receives it.
    const void* table[kGlTextureFormatRows][4];
    for (uint32_t r = 0; r < kGlTextureFormatRows; ++r)
        for (uint32_t v = 0; v < 4; ++v) table[r][v] = reinterpret_cast<const void*>(kRowFetch[r][v]);
    __glSetTextureFormatFetches(table);
}

SoftTexelFetchFn __glSoftLevelFetch(const GlTextureLevel* level, bool volume) {
    // A level without storage must not reach a decoder, since those read through its memory
    // pointer.
    if (!level || !level->memory) return &__glSoftFetchDefault;
    // The variant the texture code chose when it made the level, else the row's.
    const uint32_t variant = (volume ? 2u : 0u) + (level->border ? 1u : 0u);
    // The stored pointer is trusted only if it equals the row's slot for the variant needed now. A
    // level made for another target or border setting therefore falls back to the table, and a
    // missing row ends in the default texel.
    const SoftTexelFetchFn f = level->fetch && level->desc && level->desc->fetch[variant] == level->fetch
                                   ? reinterpret_cast<SoftTexelFetchFn>(const_cast<void*>(level->fetch))
                                   : __glSoftRowFetch(level->desc, variant);
    return f ? f : &__glSoftFetchDefault;
}

void __glSoftFetchDefault(const GlTextureLevel*, const GlTextureObject*, int32_t, int32_t, int32_t, uint8_t* out) {
    out[0] = out[1] = out[2] = 0;
    out[3] = 255;
}
