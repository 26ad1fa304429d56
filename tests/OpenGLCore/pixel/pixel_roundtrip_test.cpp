// Round trips of every (format, type) pair through the image-transfer run:
// a client image into RGBA float storage (index float storage for indices,
// stencil and depth) and back into client memory, under the store modes of
// a table. The expected bytes are worked out here from the GL rules: the
// addressing of the store modes, the element-to-float and float-to-element
// conversions and the clamps; bytes outside the pixels stay untouched.
#include <cmath>
#include <random>

#include "tests/OpenGLCore/pixel/pixel_fixture.h"

namespace nivra_test {
namespace {

struct Pair {
    GLenum format, type;
};

// Depth is left out on purpose: it also uses one float per pixel, but it is clamped and scaled
// like a colour.
bool IsIndex(GLenum f) { return f == GL_COLOR_INDEX || f == GL_STENCIL_INDEX; }
// The default covers single channels, luminance, indices and depth.
int Components(GLenum f) {
    switch (f) {
    case GL_RGB: case GL_BGR: return 3;
    case GL_RGBA: case GL_BGRA: case GL_ABGR_EXT: return 4;
    case GL_LUMINANCE_ALPHA: return 2;
    default: return 1;
    }
}
// Describes a type that puts a whole pixel into one word. Shifts count from the low bit of that
// word after any byte swap.
struct PackedInfo {
    GLenum type;
    int bytes;
    std::vector<std::pair<int, int>> fields;  // shift, bits, first component first
};
// Returns null for a plain type, which callers use as the test for packed pixels. The table is
// static, so the pointer stays valid.
const PackedInfo* Packed(GLenum t) {
    static const std::vector<PackedInfo> k = {
        {GL_UNSIGNED_BYTE_3_3_2, 1, {{5, 3}, {2, 3}, {0, 2}}},
        {GL_UNSIGNED_BYTE_2_3_3_REV, 1, {{0, 3}, {3, 3}, {6, 2}}},
        {GL_UNSIGNED_SHORT_5_6_5, 2, {{11, 5}, {5, 6}, {0, 5}}},
        {GL_UNSIGNED_SHORT_5_6_5_REV, 2, {{0, 5}, {5, 6}, {11, 5}}},
        {GL_UNSIGNED_SHORT_4_4_4_4, 2, {{12, 4}, {8, 4}, {4, 4}, {0, 4}}},
        {GL_UNSIGNED_SHORT_4_4_4_4_REV, 2, {{0, 4}, {4, 4}, {8, 4}, {12, 4}}},
        {GL_UNSIGNED_SHORT_5_5_5_1, 2, {{11, 5}, {6, 5}, {1, 5}, {0, 1}}},
        {GL_UNSIGNED_SHORT_1_5_5_5_REV, 2, {{0, 5}, {5, 5}, {10, 5}, {15, 1}}},
        {GL_UNSIGNED_INT_8_8_8_8, 4, {{24, 8}, {16, 8}, {8, 8}, {0, 8}}},
        {GL_UNSIGNED_INT_8_8_8_8_REV, 4, {{0, 8}, {8, 8}, {16, 8}, {24, 8}}},
        {GL_UNSIGNED_INT_10_10_10_2, 4, {{22, 10}, {12, 10}, {2, 10}, {0, 2}}},
        {GL_UNSIGNED_INT_2_10_10_10_REV, 4, {{0, 10}, {10, 10}, {20, 10}, {30, 2}}},
    };
    for (const PackedInfo& p : k)
        if (p.type == t) return &p;
    return nullptr;
}
// For a packed type this is the size of the whole pixel. GL_BITMAP would fall into the default 4,
// so the test handles it separately.
int ElementBytes(GLenum t) {
    if (const PackedInfo* p = Packed(t)) return p->bytes;
    switch (t) {
    case GL_BYTE: case GL_UNSIGNED_BYTE: return 1;
    case GL_SHORT: case GL_UNSIGNED_SHORT: return 2;
    default: return 4;
    }
}

// ---- the GL rules, worked out here ----
// Rounds to a 32-bit float through memory (the 32-bit tree's x87 keeps
// wider values in registers otherwise).
float F(long double v) {
    // The volatile store forces the value down to 32 bits; without it, expected values could carry
    // extra precision and differ in the last bit.
    volatile float f = static_cast<float>(v);
    return f;
}
// Element (as a 64-bit pattern) to its float value.
float ToFloat(GLenum type, uint64_t bits) {
    switch (type) {
    case GL_UNSIGNED_BYTE: return F(static_cast<long double>(bits) * (1.0f / 255.0f));
    // Signed elements map by (2c + 1) / 255, so -128 gives -1 and 127 gives 1, and zero becomes
    // 1/255. The factor is a rounded float reciprocal, which can differ in the last bit from a
    // true division.
    case GL_BYTE: return F((2.0L * static_cast<int8_t>(bits) + 1) * (1.0f / 255.0f));
    case GL_UNSIGNED_SHORT: return F(static_cast<long double>(bits) * (1.0f / 65535.0f));
    case GL_SHORT: return F((2.0L * static_cast<int16_t>(bits) + 1) * (1.0f / 65535.0f));
    // The 32-bit types use a double reciprocal; a float one would lose too many bits for them.
    case GL_UNSIGNED_INT: return F(static_cast<long double>(bits) * (1.0 / 4294967295.0));
    case GL_INT: return F((2.0L * static_cast<int32_t>(bits) + 1) * (1.0 / 4294967295.0));
    default: {
        float f;
        const uint32_t w = static_cast<uint32_t>(bits);
        std::memcpy(&f, &w, 4);
        return f;
    }
    }
}
uint64_t FromFloat(GLenum type, float x) {
    // Adding a half and truncating rounds to nearest only for values that are not negative, which
    // the earlier clamp ensures. 0.5 as an unsigned byte gives 127.5 + 0.5 = 128. The 64-bit step
    // is needed because 4294967295 does not fit in a signed 32-bit integer.
    auto round = [&](long double max) { return static_cast<uint64_t>(static_cast<int64_t>(x * max + 0.5L)); };
    switch (type) {
    case GL_UNSIGNED_BYTE: return round(255) & 0xff;
    // Packing scales by 127 and does not invert (2c + 1) / 255, but the rounding still restores
    // small values: 1 becomes 3/255, then 1.49 + 0.5, which truncates to 1.
    case GL_BYTE: return round(127) & 0xff;
    case GL_UNSIGNED_SHORT: return round(65535) & 0xffff;
    case GL_SHORT: return round(32767) & 0xffff;
    case GL_UNSIGNED_INT: return round(4294967295.0L) & 0xffffffff;
    case GL_INT: return round(2147483647.0L) & 0xffffffff;
    default: {
        uint32_t w;
        std::memcpy(&w, &x, 4);
        return w;
    }
    }
}
float Clamp01(float v) { return v > 1 ? 1 : (v < 0 ? 0 : v); }
bool IsSignedOrFloat(GLenum t) { return t == GL_BYTE || t == GL_SHORT || t == GL_INT || t == GL_FLOAT; }

// One element's round trip by the rules: unpack (clamped for signed and
// float types), RGBA float storage (clamped on the way back in), pack.
uint64_t ColorRoundTrip(GLenum type, uint64_t bits) {
    // Negative elements do not survive: the byte -128 becomes -1, is clamped to 0 and is packed as
    // 0.
    float f = ToFloat(type, bits);
    if (IsSignedOrFloat(type)) f = Clamp01(f);
    f = Clamp01(f);
    return FromFloat(type, f);
}
// Indices become floats (a 32-bit index keeps the float's precision) and
// are truncated and masked to the type on the way out.
uint64_t IndexRoundTrip(GLenum type, uint64_t bits) {
    int64_t v = 0;
    // A float holds 24 significant bits, so 16777217 comes back as 16777216. The 8-bit and 16-bit
    // cases skip this step because they fit exactly.
    auto viaFloat = [](int64_t i) { return static_cast<uint64_t>(static_cast<int64_t>(F(i))); };
    switch (type) {
    case GL_UNSIGNED_BYTE: v = static_cast<uint8_t>(bits); return static_cast<uint64_t>(v) & 0xff;
    // Signed types lose the sign bit to the mask: -1 comes back as 0x7F.
    case GL_BYTE: v = static_cast<int8_t>(bits); return static_cast<uint64_t>(v) & 0x7f;
    case GL_UNSIGNED_SHORT: v = static_cast<uint16_t>(bits); return static_cast<uint64_t>(v) & 0xffff;
    case GL_SHORT: v = static_cast<int16_t>(bits); return static_cast<uint64_t>(v) & 0x7fff;
    // 0xFFFFFFFF rounds up to 4294967296 as a float, and the mask then leaves 0.
    case GL_UNSIGNED_INT: v = static_cast<uint32_t>(bits); return viaFloat(v) & 0xffffffff;
    case GL_INT: v = static_cast<int32_t>(bits); return viaFloat(v) & 0x7fffffff;
    default: return bits;  // GL_FLOAT: the index as it stands
    }
}
uint32_t PackedRoundTrip(const PackedInfo& p, uint32_t word) {
    uint32_t out = 0;
    for (auto [shift, bits] : p.fields) {
        const uint32_t max = (1u << bits) - 1;
        const float f = F(static_cast<long double>((word >> shift) & max) / max);
        // Packed fields are truncated, not rounded. In a 5-bit field 1/31 as a float lies just
        // below the true value, so times 31 it is 0.99999997 and the expected field is 0, not 1.
        // Adding a half here would change the expected bytes.
        out |= (static_cast<uint32_t>(static_cast<int64_t>(static_cast<long double>(f) * max)) & max) << shift;
    }
    return out;
}

struct Modes {
    const char* name;
    // Filled by position in the table below, so the order of the members in PixelStoreModes
    // matters.
    PixelStoreModes store;
    int32_t width, height, depth;
};

// Reads n bytes, lowest first, or highest first with swap: the bytes 12 34 give 0x3412 or 0x1234.
// Working by bytes also allows addresses that are not aligned for the type. StoreBytes is the
// exact inverse.
uint64_t Load(const uint8_t* p, int n, bool swap) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v |= static_cast<uint64_t>(p[swap ? n - 1 - i : i]) << (8 * i);
    return v;
}
void StoreBytes(uint8_t* p, int n, bool swap, uint64_t v) {
    for (int i = 0; i < n; ++i) p[swap ? n - 1 - i : i] = static_cast<uint8_t>(v >> (8 * i));
}

class PixelRoundTripTest : public PixelTest {};

// For each mode and pair, the test fills a client image, works out the expected bytes, runs client
// to float storage and back into a second buffer, and compares that buffer whole.
TEST_F(PixelRoundTripTest, EveryFormatAndTypeUnderTheStoreModes) {
    std::vector<Pair> pairs;
    const GLenum colorFormats[] = {GL_RED, GL_GREEN, GL_BLUE,     GL_ALPHA,          GL_RGB,  GL_RGBA,
                                   GL_LUMINANCE, GL_LUMINANCE_ALPHA, GL_BGR, GL_BGRA, GL_ABGR_EXT};
    const GLenum plainTypes[] = {GL_UNSIGNED_BYTE, GL_BYTE, GL_UNSIGNED_SHORT, GL_SHORT, GL_UNSIGNED_INT, GL_INT, GL_FLOAT};
    for (GLenum f : colorFormats)
        for (GLenum t : plainTypes) pairs.push_back({f, t});
    for (GLenum f : {GL_COLOR_INDEX, GL_STENCIL_INDEX, GL_DEPTH_COMPONENT})
        for (GLenum t : plainTypes) pairs.push_back({f, t});
    // GL accepts three-field types only with three-component formats, and four-field types, in the
    // next loop, only with four-component ones.
    for (GLenum t : {GL_UNSIGNED_BYTE_3_3_2, GL_UNSIGNED_BYTE_2_3_3_REV, GL_UNSIGNED_SHORT_5_6_5,
                     GL_UNSIGNED_SHORT_5_6_5_REV})
        for (GLenum f : {GL_RGB, GL_BGR}) pairs.push_back({f, t});
    for (GLenum t : {GL_UNSIGNED_SHORT_4_4_4_4, GL_UNSIGNED_SHORT_4_4_4_4_REV, GL_UNSIGNED_SHORT_5_5_5_1,
                     GL_UNSIGNED_SHORT_1_5_5_5_REV, GL_UNSIGNED_INT_8_8_8_8, GL_UNSIGNED_INT_8_8_8_8_REV,
                     GL_UNSIGNED_INT_10_10_10_2, GL_UNSIGNED_INT_2_10_10_10_REV})
        for (GLenum f : {GL_RGBA, GL_BGRA, GL_ABGR_EXT}) pairs.push_back({f, t});
    // GL_BITMAP holds one bit per pixel and is valid only for the two index formats.
    pairs.push_back({GL_COLOR_INDEX, GL_BITMAP});
    pairs.push_back({GL_STENCIL_INDEX, GL_BITMAP});

    const Modes modes[] = {
        {"tight", {1, 0, 0, 0, 0, 0, 0, 0}, 3, 2, 1},
        {"align 2", {2, 0, 0, 0, 0, 0, 0, 0}, 3, 3, 1},
        {"align 4", {4, 0, 0, 0, 0, 0, 0, 0}, 5, 2, 1},
        {"align 8 and row length", {8, 0, 0, 7, 0, 0, 0, 0}, 3, 2, 1},
        {"skips", {4, 0, 0, 9, 2, 3, 0, 0}, 4, 2, 1},
        {"images", {4, 0, 0, 0, 1, 1, 1, 5}, 3, 2, 2},
        {"swap bytes", {2, 1, 0, 0, 0, 0, 0, 0}, 3, 2, 1},
        {"lsb first", {1, 0, 1, 0, 0, 5, 0, 0}, 11, 2, 1},
    };
    // The fixed seed gives the same images on each run, so a failure can be repeated.
    std::mt19937 rng(51);
    for (const Modes& m : modes) {
        for (const Pair& pr : pairs) {
            SCOPED_TRACE(::testing::Message() << m.name << " format " << std::hex << pr.format << " type " << pr.type);
            const bool bitmap = pr.type == GL_BITMAP;
            if (bitmap && m.depth > 1) continue;  // bitmaps are two-dimensional: no image skips
            const PackedInfo* packed = Packed(pr.type);
            // A packed pixel counts as one element whatever its format, so swapping reverses the
            // whole word.
            const int n = packed || bitmap ? 1 : Components(pr.format);
            const int e = bitmap ? 1 : ElementBytes(pr.type);
            const bool swap = m.store.swapBytes && e > 1;
            // The layout by the GL rules.
            const int64_t L = m.store.rowLength ? m.store.rowLength : m.width;
            const int64_t H = m.store.imageHeight ? m.store.imageHeight : m.height;
            // Bitmap rows are rounded up to whole bytes: 11 pixels take 2.
            int64_t stride = bitmap ? (L + 7) / 8 : n * e * L;
            const int64_t a = m.store.alignment;
            // Rounds up to the alignment: three RGB byte pixels take 9 bytes, and 10 with
            // alignment 2.
            stride = (stride + a - 1) / a * a;
            const int64_t images = m.store.skipImages + m.depth;
            // Deliberately larger than the image needs, with 64 bytes behind it, so that a write
            // past the end lands in memory that is compared.
            const size_t bytes = static_cast<size_t>((images * H + m.store.skipRows + m.height) * stride + 64);
            // Both outputs start with the same filler, so a byte that should be left alone
            // compares equal only if nothing wrote to it.
            std::vector<uint8_t> client(bytes), out(bytes, 0xEE), expect(bytes, 0xEE);
            for (auto& b : client) b = static_cast<uint8_t>(rng());
            // Byte offset of a pixel, skips included. Bitmaps address single bits and work out
            // their own offset below.
            auto pixelAt = [&](int64_t img, int64_t row, int64_t px) {
                return (m.store.skipImages + img) * H * stride + (m.store.skipRows + row) * stride +
                       (m.store.skipPixels + px) * n * e;
            };
            for (int64_t img = 0; img < m.depth; ++img)
                for (int64_t row = 0; row < m.height; ++row)
                    for (int64_t px = 0; px < m.width; ++px) {
                        if (bitmap) {
                            const int64_t bit = m.store.skipPixels + px;
                            const int64_t at = (m.store.skipImages + img) * H * stride +
                                               (m.store.skipRows + row) * stride + bit / 8;
                            const int k = static_cast<int>(bit % 8);
                            const uint8_t mask = static_cast<uint8_t>(m.store.lsbFirst ? 1u << k : 0x80u >> k);
                            // Only this pixel's bit is taken from the client; the other bits of
                            // the byte keep the filler, since packing must not disturb its
                            // neighbours. Bit 5 has the mask 0x20 with LSB first and 0x04
                            // otherwise.
                            expect[at] = static_cast<uint8_t>((expect[at] & ~mask) | (client[at] & mask));
                            continue;
                        }
                        for (int c = 0; c < n; ++c) {
                            uint8_t* src = client.data() + pixelAt(img, row, px) + c * e;
                            uint8_t* dst = expect.data() + pixelAt(img, row, px) + c * e;
                            if (pr.type == GL_FLOAT) {  // floats in range and out of it
                                // Gives -0.25 to 1.245, so both clamps are used. The random bytes
                                // are replaced because they could form NaNs or huge values. This
                                // changes the client image, so the loop has to finish before the
                                // transfer reads it.
                                const float f = static_cast<float>(static_cast<int>(rng() % 300) - 50) / 200.0f;
                                uint32_t w;
                                std::memcpy(&w, &f, 4);
                                StoreBytes(src, 4, swap, w);
                            }
                            const uint64_t v = Load(src, e, swap);
                            uint64_t r;
                            // The order matters: float colour indices must be caught before the
                            // general index rule, which would leave them unrounded, as it does for
                            // float stencil. 0.6 becomes 1. Rounding -0.25 gives -0, and adding
                            // 0.0f clears the sign bit that the byte comparison would see.
                            if (packed)
                                r = PackedRoundTrip(*packed, static_cast<uint32_t>(v));
                            else if (pr.format == GL_COLOR_INDEX && pr.type == GL_FLOAT)
                                r = FromFloat(GL_FLOAT, std::nearbyint(ToFloat(GL_FLOAT, v)) + 0.0f);  // rounded to even, as an integer
                            else if (IsIndex(pr.format))
                                r = IndexRoundTrip(pr.type, v);
                            else
                                r = ColorRoundTrip(pr.type, v);
                            StoreBytes(dst, e, swap, r);
                        }
                    }
            // Indices and depth keep their own format with one float per pixel; every colour
            // format passes through RGBA.
            const GLenum storageFormat = IsIndex(pr.format) || pr.format == GL_DEPTH_COMPONENT ? pr.format : GL_RGBA;
            const int storageFloats = storageFormat == GL_RGBA ? 4 : 1;
            // Sized exactly for the pixels, without skips or padding, so the packed side of both
            // transfers must ignore the store modes.
            std::vector<float> storage(static_cast<size_t>(m.width * m.height * m.depth * storageFloats));
            P().unpack = m.store;
            // The same descriptor serves both directions and every pair, so it is reset before
            // each setup to drop what the last transfer left in it.
            __glResetPixelOpDesc(desc);
            ASSERT_TRUE(__glInitImageSource(ctx, desc, m.width, m.height, m.depth, pr.format, pr.type, client.data()));
            ASSERT_TRUE(__glInitPackedImageDest(ctx, desc, storageFormat, GL_FLOAT, storage.data()));
            ASSERT_TRUE(__glRunImageTransfer(ctx, desc, 1));
            // The pack modes apply to the way back only. Using the same modes puts each pixel at
            // the offset it was read from, which is what expect assumes.
            P().pack = m.store;
            __glResetPixelOpDesc(desc);
            ASSERT_TRUE(__glInitPackedImageSource(ctx, desc, m.width, m.height, m.depth, storageFormat, GL_FLOAT,
                                                  storage.data()));
            ASSERT_TRUE(__glInitImageDest(ctx, desc, pr.format, pr.type, out.data()));
            ASSERT_TRUE(__glRunImageTransfer(ctx, desc, 1));
            // Both transfers must also leave no GL error behind, not merely return true.
            ASSERT_EQ(PixelGl::GetError(), GL_NO_ERROR);
            // The comparison covers skipped rows, row padding and the tail as well as the pixels;
            // the assertion stops at the first wrong byte.
            for (size_t i = 0; i < bytes; ++i) ASSERT_EQ(out[i], expect[i]) << "byte " << std::dec << i << " stride " << stride << " of " << bytes;
        }
    }
}

}  // namespace
}  // namespace nivra_test
