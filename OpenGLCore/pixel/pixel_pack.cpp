// Span pack converters: the base-format fix, the reduction of RGBA to the
// destination format, the destination clamp, float to element by type
// (wrapping, not saturating), packed types, indices and GL_BITMAP, and the
// byte swap.
#include <cstring>
#include <type_traits>
#include <utility>

#include "OpenGLCore/pixel/pixel_convert.h"
#include "OpenGLCore/pixel/pixel_packed.h"

namespace {

// Copies through memcpy because p may have any alignment. The bytes land in host order; swapping
// is left to the SwapOut stage.
template <class T>
void Store(uint8_t* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

// Truncation toward zero of an extended-precision value through a 64-bit
// integer. Values a 64-bit integer cannot hold (and NaN) are limited in
// the wide type first, so the conversion is always defined; every value
// inside the range keeps its exact wrap.
template <class Wide>
int64_t Trunc64(Wide v) {
    // NaN is the one value that differs from itself; it becomes 0.
    if (!(v == v)) return 0;
    // 2^63 is a power of two, so float, double and long double all hold it exactly, which
    // INT64_MAX would not be.
    constexpr Wide kLimit = static_cast<Wide>(9.2233720368547758e18L);  // 2^63
    // The test includes equality because 2^63 itself is one past the largest 64-bit integer. On
    // the negative side -2^63 does fit, and equality yields that same value.
    if (v >= kLimit) return INT64_MAX;
    if (v <= -kLimit) return INT64_MIN;
    return static_cast<int64_t>(v);
}
// The wide type of a product x * max + 0.5: a double holds it exactly
// while max has at most 16 bits (24 + 16 bits); wider maxima need the
// extended type.
template <int64_t Max>
using WideFor = std::conditional_t<(Max <= 65535), double, long double>;

// ---- base format and destination format ----
template <int R, int G, int B, int A>
void Base(GlContext*, PixelOpDesc* d, const void* in, void* out) {
    // Each output takes the input component named (-1: 0, -2: 1).
    auto* src = static_cast<const float*>(in);
    auto* dst = static_cast<float*>(out);
    for (int32_t i = 0; i < d->spanWidth; ++i, src += 4, dst += 4) {
        // The four inputs are copied before an output is written, so in and out may be the same
        // buffer even when components move.
        const float s[4] = {src[0], src[1], src[2], src[3]};
        dst[0] = R >= 0 ? s[R] : (R == -1 ? 0.0f : 1.0f);
        dst[1] = G >= 0 ? s[G] : (G == -1 ? 0.0f : 1.0f);
        dst[2] = B >= 0 ? s[B] : (B == -1 ? 0.0f : 1.0f);
        dst[3] = A >= 0 ? s[A] : (A == -1 ? 0.0f : 1.0f);
    }
}

// N is the number of floats written per pixel, and C0 to C3 name the input component for each;
// entries past N are padding. Components are written while the input is still being read, so an
// order such as BGR needs separate buffers: in place, writing the first output would destroy the
// red that the third one needs.
template <int N, int C0, int C1, int C2, int C3>
void Reduce(GlContext*, PixelOpDesc* d, const void* in, void* out) {
    constexpr int kIdx[4] = {C0, C1, C2, C3};
    auto* src = static_cast<const float*>(in);
    auto* dst = static_cast<float*>(out);
    for (int32_t i = 0; i < d->spanWidth; ++i, src += 4, dst += N)
        for (int c = 0; c < N; ++c) dst[c] = src[kIdx[c]];
}
// glReadPixels: luminance is the mean of red, green and blue.
float Mean(const float* p) {
    // The sum is formed in the extended type and rounded to float once, after the division. White
    // (1, 1, 1) gives 1, so the mean stays within the range of its inputs.
    return static_cast<float>((static_cast<long double>(p[0]) + p[1] + p[2]) / 3.0L);
}
void ReduceLuminanceSum(GlContext*, PixelOpDesc* d, const void* in, void* out) {
    auto* src = static_cast<const float*>(in);
    auto* dst = static_cast<float*>(out);
    for (int32_t i = 0; i < d->spanWidth; ++i) dst[i] = Mean(src + 4 * i);
}
// Writes two floats per pixel: the mean of the colours, then alpha unchanged.
void ReduceLuminanceAlphaSum(GlContext*, PixelOpDesc* d, const void* in, void* out) {
    auto* src = static_cast<const float*>(in);
    auto* dst = static_cast<float*>(out);
    for (int32_t i = 0; i < d->spanWidth; ++i) {
        dst[2 * i] = Mean(src + 4 * i);
        dst[2 * i + 1] = src[4 * i + 3];
    }
}

// Number of component floats in the span, widened before the multiplication. It depends on
// dstComponents matching what the earlier stages produce, which is why __glPackFromFloatStage
// updates that field for packed types.
int64_t Floats(const PixelOpDesc* d) { return static_cast<int64_t>(d->spanWidth) * d->dstComponents; }

// ---- float to element ----
template <class T, int64_t Max>
void FromFloat(GlContext*, PixelOpDesc* d, const void* in, void* out) {
    auto* src = static_cast<const float*>(in);
    auto* dst = static_cast<uint8_t*>(out);
    const int64_t n = Floats(d);
    for (int64_t i = 0; i < n; ++i) {
        using W = WideFor<Max>;
        // Adding 0.5 before truncating rounds non-negative values to nearest: 0.5 with a maximum
        // of 255 gives 128.0, stored as 128. Nothing is limited here: 1.5 gives 383, which wraps
        // to 127 in a byte. Values must pass a clamp stage first if wrapping is not wanted.
        const int64_t v = Trunc64(static_cast<W>(src[i]) * static_cast<W>(Max) + static_cast<W>(0.5));
        // Going through uint64_t makes the narrowing a plain modulo, for negative values too.
        Store<T>(dst + i * static_cast<int64_t>(sizeof(T)), static_cast<T>(static_cast<uint64_t>(v)));
    }
}

// Indices and stencil values, truncated and masked to the type.
template <class T, uint64_t Mask>
void IndexFromFloat(GlContext*, PixelOpDesc* d, const void* in, void* out) {
    auto* src = static_cast<const float*>(in);
    auto* dst = static_cast<uint8_t*>(out);
    const int64_t n = Floats(d);
    for (int64_t i = 0; i < n; ++i) {
        // There is no scaling or rounding, just the low bits: 300 masked with 0xff gives 44, and
        // -1 masked with 0x7f gives 127.
        const uint64_t v = static_cast<uint64_t>(Trunc64(src[i])) & Mask;
        Store<T>(dst + i * static_cast<int64_t>(sizeof(T)), static_cast<T>(v));
    }
}
// Raw values: truncated and stored in the type's width without masking.
template <class T>
void RawFromFloat(GlContext*, PixelOpDesc* d, const void* in, void* out) {
    // The context can be null because IndexFromFloat does not use it. With a full mask the
    // narrowing cast alone decides the result, so -1 stored in a byte is 0xFF, where the GL_BYTE
    // index stage would store 0x7F.
    IndexFromFloat<T, ~0ull>(nullptr, d, in, out);
}

// Packed types: each field trunc(x x its maximum), masked and shifted.
template <int K>
void PackPacked(GlContext*, PixelOpDesc* d, const void* in, void* out) {
    // The layout is a compile-time constant, so each packed type gets its own instance with fixed
    // shifts and field count.
    constexpr PixelPackedLayout kL = kPixelPackedLayouts[K];
    auto* src = static_cast<const float*>(in);
    auto* dst = static_cast<uint8_t*>(out);
    for (int32_t i = 0; i < d->spanWidth; ++i) {
        uint32_t word = 0;
        for (int c = 0; c < kL.components; ++c) {
            // The field's maximum doubles as its mask: 5 bits give 31.
            const uint32_t max = (1u << kL.fields[c].bits) - 1;
            // Fields have at most 10 bits: the double product is exact.
            const uint64_t v =
                static_cast<uint64_t>(Trunc64(static_cast<double>(src[i * kL.components + c]) * max));
            // The mask keeps an out-of-range value from spilling into neighbouring fields. No 0.5
            // is added, so values truncate: (1, 0.5, 0) as 5_6_5 gives 31, 31 and 0, and the word
            // is 31 << 11 | 31 << 5 = 0xFBE0.
            word |= (static_cast<uint32_t>(v) & max) << kL.fields[c].shift;
        }
        // PixelStorePacked writes the low byte first, whatever the host order or the alignment of
        // the address.
        PixelStorePacked(dst + static_cast<int64_t>(i) * kL.bytes, kL.bytes, word);
    }
}
template <int... K>
constexpr PixelStage kPackPackedStages[] = {&PackPacked<K>...};
// Builds one stage per entry of kPixelPackedLayouts, in the same order, so an index from
// PixelPackedIndex selects the matching converter. A layout added to that table gets its stage
// here without further change.
template <size_t... K>
constexpr const PixelStage* PackTable(std::index_sequence<K...>) {
    return kPackPackedStages<static_cast<int>(K)...>;
}

// Scales to 24 bits and truncates: 1.0 becomes 0xFFFFFF and 0.5 becomes 0x7FFFFF. The whole word
// is stored, so the top byte of the destination becomes zero and is not preserved.
void PackDepthStencilWord(GlContext*, PixelOpDesc* d, const void* in, void* out) {
    auto* src = static_cast<const float*>(in);
    auto* dst = static_cast<uint8_t*>(out);
    for (int32_t i = 0; i < d->spanWidth; ++i) {
        const uint64_t v = static_cast<uint64_t>(Trunc64(static_cast<long double>(src[i]) * 16777215.0L));
        Store<uint32_t>(dst + 4 * i, static_cast<uint32_t>(v) & 0x00FFFFFFu);
    }
}

// GL_BITMAP: partial leading and trailing bytes keep their other bits.
void PackBitmap(GlContext*, PixelOpDesc* d, const void* in, void* out) {
    auto* src = static_cast<const float*>(in);
    auto* dst = static_cast<uint8_t*>(out);
    // Position of the first pixel within its byte; out must already point at that byte. chunkStart
    // counts because a wide row arrives in several spans: offset 3 with chunk start 8192 is bit 3
    // again.
    int64_t bit = (d->dstBitOffset + d->chunkStart) % 8;
    int32_t i = 0;
    const int32_t n = d->spanWidth;
    // Mask of the k-th pixel of a byte: for k = 2 it is 0x04 with the least significant bit first,
    // otherwise 0x20.
    auto bitOf = [&](int k) { return static_cast<uint8_t>(d->dstLsbFirst ? 1u << k : 0x80u >> k); };
    // The lowest bit of the truncated value decides: 3.0 sets the pixel, 2.0 and 0.9 clear it.
    auto value = [&](int32_t p) { return (static_cast<uint64_t>(Trunc64(src[p])) & 1) != 0; };
    while (i < n) {
        uint8_t* byte = dst + (bit >> 3);
        const int k = static_cast<int>(bit & 7);
        if (k == 0 && n - i >= 8) {  // whole byte, written without reading
            uint8_t b = 0;
            for (int j = 0; j < 8; ++j)
                if (value(i + j)) b |= bitOf(j);
            *byte = b;
            i += 8;
            bit += 8;
            continue;
        }
        uint8_t b = *byte;
        // Stops at the end of the byte or of the span, whichever comes first. With 12 pixels
        // starting at bit 5, this loop writes 3, the whole-byte path 8, and this loop the last
        // one.
        for (int j = k; j < 8 && i < n; ++j, ++i, ++bit) {
            if (value(i))
                b |= bitOf(j);
            else
                b &= static_cast<uint8_t>(~bitOf(j));
        }
        *byte = b;
    }
}

template <int N>
void SwapOut(GlContext*, PixelOpDesc* d, const void* in, void* out) {
    // Elements per pixel come from the stride, so a packed pixel, whose stride equals its element
    // size, is swapped as one unit. A component size of zero would divide by zero and counts as
    // one element instead.
    const int64_t elements = d->dstComponentSize ? d->dstPixelStride / d->dstComponentSize : 1;
    const int64_t count = static_cast<int64_t>(d->spanWidth) * elements;
    auto* src = static_cast<const uint8_t*>(in);
    auto* dst = static_cast<uint8_t*>(out);
    // Bytes are read in mirrored order while the output is written, so in and out must be
    // different buffers.
    for (int64_t i = 0; i < count; ++i)
        for (int b = 0; b < N; ++b) dst[i * N + b] = src[i * N + N - 1 - b];
}

}  // namespace

PixelStage __glPackBaseStage(GLenum baseFormat) {
    switch (baseFormat) {
    case GL_RGB: return &Base<0, 1, 2, -2>;
    case GL_ALPHA: return &Base<-1, -1, -1, 3>;
    case GL_LUMINANCE: return &Base<0, 0, 0, -2>;
    case GL_INTENSITY: return &Base<0, 0, 0, 0>;
    default: return nullptr;
    }
}

// Chooses the stage that cuts four floats down to the components of the format, in its order. Null
// for GL_RGBA, which already has that shape, and for formats that are not colours.
PixelStage __glPackFormatStage(GLenum format, bool readPixels) {
    switch (format) {
    case GL_RED: case GL_INTENSITY: return &Reduce<1, 0, 0, 0, 0>;
    case GL_GREEN: return &Reduce<1, 1, 0, 0, 0>;
    case GL_BLUE: return &Reduce<1, 2, 0, 0, 0>;
    case GL_ALPHA: return &Reduce<1, 3, 0, 0, 0>;
    case GL_RGB: return &Reduce<3, 0, 1, 2, 0>;
    case GL_BGR: return &Reduce<3, 2, 1, 0, 0>;
    case GL_BGRA: return &Reduce<4, 2, 1, 0, 3>;
    case GL_ABGR_EXT: return &Reduce<4, 3, 2, 1, 0>;
    // With readPixels false, luminance is simply the red component.
    case GL_LUMINANCE: return readPixels ? &ReduceLuminanceSum : &Reduce<1, 0, 0, 0, 0>;
    case GL_LUMINANCE_ALPHA: return readPixels ? &ReduceLuminanceAlphaSum : &Reduce<2, 0, 3, 0, 0>;
    default: return nullptr;
    }
}

void __glStageClampDst(GlContext*, PixelOpDesc* d, const void* in, void* out) {
    auto* src = static_cast<const float*>(in);
    auto* dst = static_cast<float*>(out);
    const int64_t n = Floats(d);
    for (int64_t i = 0; i < n; ++i) {
        const float v = src[i];
        // The order of the comparisons matters: NaN fails both and ends as 0.
        dst[i] = v > 1.0f ? 1.0f : (v >= 0.0f ? v : 0.0f);
    }
}
void __glStageClampDstSigned(GlContext*, PixelOpDesc* d, const void* in, void* out) {
    auto* src = static_cast<const float*>(in);
    auto* dst = static_cast<float*>(out);
    const int64_t n = Floats(d);
    for (int64_t i = 0; i < n; ++i) dst[i] = src[i] < 0.0f ? 0.0f : src[i];
}

// Picks the last float-consuming stage, and may change d: packed types and the depth-stencil word
// set dstComponents to their own count, which Floats reads when the stages run. Index formats are
// tried first because their values must not be scaled by a type maximum. Null means no converter,
// as for GL_FLOAT or for GL_BITMAP with a format that is not an index.
PixelStage __glPackFromFloatStage(PixelOpDesc* d, GLenum format, GLenum type) {
    if (format == GL_COLOR_INDEX || format == GL_STENCIL_INDEX) {
        switch (type) {
        case GL_UNSIGNED_BYTE: return &IndexFromFloat<uint8_t, 0xff>;
        case GL_BYTE: return &IndexFromFloat<uint8_t, 0x7f>;
        case GL_UNSIGNED_SHORT: return &IndexFromFloat<uint16_t, 0xffff>;
        case GL_SHORT: return &IndexFromFloat<uint16_t, 0x7fff>;
        case GL_UNSIGNED_INT: return &IndexFromFloat<uint32_t, 0xffffffffull>;
        case GL_INT: return &IndexFromFloat<uint32_t, 0x7fffffff>;
        case GL_BITMAP: return &PackBitmap;
        default: break;
        }
    }
    if (const int k = PixelPackedIndex(type); k >= 0) {
        d->dstComponents = kPixelPackedLayouts[k].components;
        return PackTable(std::make_index_sequence<kPixelPackedLayoutCount>{})[k];
    }
    if (type == kPixTypeDepthStencilWord) {
        d->dstComponents = 1;
        return &PackDepthStencilWord;
    }
    switch (type) {
    case GL_UNSIGNED_BYTE: return &FromFloat<uint8_t, 255>;
    // Signed types scale by their positive maximum, so 1.0 becomes 127; the unsigned storage type
    // merely carries the bits.
    case GL_BYTE: return &FromFloat<uint8_t, 127>;
    case GL_UNSIGNED_SHORT: return &FromFloat<uint16_t, 65535>;
    case GL_SHORT: return &FromFloat<uint16_t, 32767>;
    case GL_UNSIGNED_INT: return &FromFloat<uint32_t, 4294967295ll>;
    case GL_INT: return &FromFloat<uint32_t, 2147483647>;
    default: return nullptr;
    }
}

// Signed and unsigned types share a stage since the stored bits are the same at equal width.
PixelStage __glPackRawIndexStage(GLenum type) {
    switch (type) {
    case GL_UNSIGNED_BYTE: case GL_BYTE: return &RawFromFloat<uint8_t>;
    case GL_UNSIGNED_SHORT: case GL_SHORT: return &RawFromFloat<uint16_t>;
    case GL_UNSIGNED_INT: case GL_INT: return &RawFromFloat<uint32_t>;
    default: return nullptr;
    }
}

// Null for one-byte elements, which have no order to swap, and for sizes other than 2 and 4.
PixelStage __glPackSwapStage(int32_t elementSize) {
    if (elementSize == 2) return &SwapOut<2>;
    if (elementSize == 4) return &SwapOut<4>;
    return nullptr;
}

void __glStageRowCopy(GlContext*, PixelOpDesc* d, const void* in, void* out) {
    int64_t bytes = 0;
    if (d->dstType == GL_BITMAP) {
        // Bit-exact copies of bitmaps go through the bitmap stages instead.
        bytes = (d->spanWidth + 7) / 8;
    } else if (PixIsBlockType(d->dstType)) {
        // A block span counts the pixels of four rows, so dividing by 4 gives the row width, and
        // rounding up to fours gives the blocks. A span of 40 pixels is 10 wide, hence 3 blocks of
        // dstComponentSize bytes.
        bytes = static_cast<int64_t>((d->spanWidth / 4 + 3) / 4) * d->dstComponentSize;
    } else {
        bytes = static_cast<int64_t>(d->spanWidth) * d->dstPixelStride;
    }
    // memmove, because the two ranges may overlap or coincide.
    std::memmove(out, in, static_cast<size_t>(bytes));
}
