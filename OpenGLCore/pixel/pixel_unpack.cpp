// Span unpack converters: raw byte stages (swap, zoom sampling), element
// to float by type, packed types, indices and GL_BITMAP, the source clamp
// and the expansion of each format to RGBA.
#include <cstring>
#include <mutex>
#include <utility>

#include "OpenGLCore/pixel/pixel_convert.h"
#include "OpenGLCore/pixel/pixel_packed.h"

float __glUnsignedByteToFloatTable[256];

// Must run before any span goes through UByteToFloat: until then the table is all zeros and every
// byte would convert to 0. Repeated or concurrent calls fill it only once.
void __glInitUnsignedByteTable() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The product is rounded to float only once, at the end. For 255 it is about 1.00000006,
        // which rounds to exactly 1.0f.
        for (int i = 0; i < 256; ++i)
            __glUnsignedByteToFloatTable[i] = static_cast<float>(static_cast<long double>(i) * 0.003921568859368563f);
    });
}

namespace {

// Elements per pixel of the raw source bytes.
int64_t RawElements(const PixelOpDesc* d) {
    // A component size of zero counts as one element, which also avoids the division by zero. A
    // stride of 8 with components of 2 gives 4.
    return d->srcComponentSize ? d->srcPixelStride / d->srcComponentSize : 1;
}

// ---- raw stages ----
template <int N>
void SwapElement(const uint8_t* in, uint8_t* out) {
    // The input is read while the output is written, so the two must not overlap: swapping in
    // place would lose the first half of the element.
    for (int b = 0; b < N; ++b) out[b] = in[N - 1 - b];
}
template <int N>
void StageSwap(GlContext*, PixelOpDesc* d, const void* in, void* out) {
    // Counts elements, not pixels, and widens before multiplying so a wide span cannot overflow 32
    // bits.
    const int64_t count = static_cast<int64_t>(d->spanWidth) * RawElements(d);
    auto* src = static_cast<const uint8_t*>(in);
    auto* dst = static_cast<uint8_t*>(out);
    for (int64_t i = 0; i < count; ++i) SwapElement<N>(src + i * N, dst + i * N);
}
// Sampled: after each pixel, (run - 1) source pixels are skipped. With
// Swap the elements are reversed, else copied (bytewise copies need no
// alignment: memcpy moves bytes).
template <int N, bool Swap>
void StageSample(GlContext*, PixelOpDesc* d, const void* in, void* out) {
    const int64_t elements = RawElements(d);
    const int64_t pixel = elements * N;
    auto* src = static_cast<const uint8_t*>(in);
    auto* dst = static_cast<uint8_t*>(out);
    for (int32_t i = 0; i < d->spanWidth; ++i) {
        if (Swap) {
            // Bytes are reversed within each element; the order of the elements in the pixel
            // stays.
            for (int64_t e = 0; e < elements; ++e) SwapElement<N>(src + e * N, dst + e * N);
        } else {
            std::memcpy(dst, src, static_cast<size_t>(pixel));
        }
        dst += pixel;
        // A run of 0 advances like a run of 1. Runs of 2, 1 and 3 read source pixels 0, 2 and 3
        // and write them side by side.
        src += pixel * (d->zoomRuns[i] ? d->zoomRuns[i] : 1);
    }
}

// ---- element to float ----
template <class T>
T Load(const uint8_t* p) {
    T v;
    // The copy lets the source sit at any address, where a cast pointer would need alignment for
    // T.
    std::memcpy(&v, p, sizeof v);
    return v;
}

constexpr float kInv255 = 0.003921568859368563f;
constexpr float kInv65535 = 1.5259021893143654e-05f;
constexpr double kInv4294967295 = 1.0 / 4294967295.0;

// Turns spanWidth x srcComponents packed elements into as many floats, so srcComponents must be
// right before the stage runs. With one- and two-byte elements the output outgrows the input, so
// converting in place would overwrite elements not yet read.
template <class T, class F>
void ConvertElements(const PixelOpDesc* d, const void* in, void* out, F f) {
    const int64_t count = static_cast<int64_t>(d->spanWidth) * d->srcComponents;
    auto* src = static_cast<const uint8_t*>(in);
    auto* dst = static_cast<float*>(out);
    for (int64_t i = 0; i < count; ++i) dst[i] = f(Load<T>(src + i * static_cast<int64_t>(sizeof(T))));
}

void UByteToFloat(GlContext*, PixelOpDesc* d, const void* in, void* out) {
    ConvertElements<uint8_t>(d, in, out, [](uint8_t v) { return __glUnsignedByteToFloatTable[v]; });
}
// Signed values map as (2v + 1) / 255, so both ends are reached: -128 gives -1 and 127 gives 1. No
// code gives exactly 0; the value 0 becomes 1/255.
void ByteToFloat(GlContext*, PixelOpDesc* d, const void* in, void* out) {
    ConvertElements<int8_t>(d, in, out, [](int8_t v) {
        return static_cast<float>(static_cast<long double>(2 * v + 1) * kInv255);
    });
}
void UShortToFloat(GlContext*, PixelOpDesc* d, const void* in, void* out) {
    ConvertElements<uint16_t>(d, in, out,
                              [](uint16_t v) { return static_cast<float>(static_cast<long double>(v) * kInv65535); });
}
void ShortToFloat(GlContext*, PixelOpDesc* d, const void* in, void* out) {
    ConvertElements<int16_t>(d, in, out, [](int16_t v) {
        // The same signed rule with 65535: -32768 gives -1 and 32767 gives 1.
        return static_cast<float>(static_cast<long double>(2 * v + 1) * kInv65535);
    });
}
void UIntToFloat(GlContext*, PixelOpDesc* d, const void* in, void* out) {
    ConvertElements<uint32_t>(d, in, out, [](uint32_t v) {
        return static_cast<float>(static_cast<long double>(v) * kInv4294967295);
    });
}
void IntToFloat(GlContext*, PixelOpDesc* d, const void* in, void* out) {
    ConvertElements<int32_t>(d, in, out, [](int32_t v) {
        // Widened before doubling, since 2 x 2147483647 + 1 = 4294967295 does not fit a signed
        // 32-bit integer.
        return static_cast<float>(static_cast<long double>(2 * static_cast<int64_t>(v) + 1) * kInv4294967295);
    });
}

// Indices and stencil values: the integer value as a float.
template <class T>
void IndexToFloat(GlContext*, PixelOpDesc* d, const void* in, void* out) {
    // No scaling here: index 5 becomes 5.0. Above 2^24 a float cannot hold every integer, so
    // 16777217 becomes 16777216.
    ConvertElements<T>(d, in, out, [](T v) { return static_cast<float>(v); });
}
// Reads 32-bit unsigned elements whatever source type the descriptor names.
void RawIndexToFloat(GlContext*, PixelOpDesc* d, const void* in, void* out) {
    ConvertElements<uint32_t>(d, in, out, [](uint32_t v) { return static_cast<float>(v); });
}

// Packed types: one element per pixel; each field / its maximum.
template <int K>
void UnpackPacked(GlContext*, PixelOpDesc* d, const void* in, void* out) {
    constexpr PixelPackedLayout kL = kPixelPackedLayouts[K];
    auto* src = static_cast<const uint8_t*>(in);
    auto* dst = static_cast<float*>(out);
    for (int32_t i = 0; i < d->spanWidth; ++i) {
        // The whole pixel is loaded as one integer first, so the shifts and widths of the layout
        // apply to its value and not to single bytes.
        const uint32_t v = PixelLoadPacked(src + static_cast<int64_t>(i) * kL.bytes, kL.bytes);
        for (int c = 0; c < kL.components; ++c) {
            // A 5-bit field has the maximum 31, so 31 becomes 1.0. The shift requires fields
            // narrower than 32 bits.
            const uint32_t max = (1u << kL.fields[c].bits) - 1;
            dst[i * kL.components + c] =
                static_cast<float>(static_cast<long double>((v >> kL.fields[c].shift) & max) / max);
        }
    }
}
// One instantiation per layout, in layout order, so the index from PixelPackedIndex selects the
// matching function.
template <int... K>
constexpr PixelStage kUnpackPackedStages[] = {&UnpackPacked<K>...};
template <size_t... K>
constexpr const PixelStage* UnpackTable(std::index_sequence<K...>) {
    return kUnpackPackedStages<static_cast<int>(K)...>;
}

// GL_BITMAP: one float per bit from bit (srcBitOffset + chunkStart) % 8 of
// the first byte; the sampled form advances the run of each pixel.
template <bool Sampled>
void BitmapToFloat(GlContext*, PixelOpDesc* d, const void* in, void* out) {
    auto* src = static_cast<const uint8_t*>(in);
    auto* dst = static_cast<float*>(out);
    // Only the bit within a byte is kept, so `in` must already point at the byte that holds the
    // first bit. Offset 3 with chunkStart 8 starts at bit 3.
    int64_t bit = (d->srcBitOffset + d->chunkStart) % 8;
    for (int32_t i = 0; i < d->spanWidth; ++i) {
        const uint8_t byte = src[bit >> 3];
        const int k = static_cast<int>(bit & 7);
        // With the most significant bit first, bit 0 of the span is reached by a shift of 7.
        const int shift = d->srcLsbFirst ? k : 7 - k;
        dst[i] = ((byte >> shift) & 1) ? 1.0f : 0.0f;
        bit += Sampled ? (d->zoomRuns[i] ? d->zoomRuns[i] : 1) : 1;
    }
}

// ---- format expansion ----
// Output R, G, B, A from the input's components: an index per output (-1:
// the constant `fill`), `n` input floats per pixel.
template <int N, int R, int G, int B, int A>
void Expand(GlContext*, PixelOpDesc* d, const void* in, void* out) {
    auto* src = static_cast<const float*>(in);
    auto* dst = static_cast<float*>(out);
    // Each pixel grows from N floats to four, so for N below 4 the output must not share the
    // input's buffer.
    for (int32_t i = 0; i < d->spanWidth; ++i, src += N, dst += 4) {
        dst[0] = R >= 0 ? src[R] : 0.0f;
        dst[1] = G >= 0 ? src[G] : 0.0f;
        dst[2] = B >= 0 ? src[B] : 0.0f;
        dst[3] = A >= 0 ? src[A] : 1.0f;
    }
}

}  // namespace

// Null means that no swap stage exists for the size; single bytes have no order to reverse.
PixelStage __glUnpackSwapStage(int32_t elementSize, bool sampled) {
    if (elementSize == 2) return sampled ? &StageSample<2, true> : &StageSwap<2>;
    if (elementSize == 4) return sampled ? &StageSample<4, true> : &StageSwap<4>;
    return nullptr;
}

PixelStage __glUnpackSampleStage(int32_t elementSize, bool) {
    // memcpy moves the bytes of an unaligned element as well.
    switch (elementSize) {
    case 1: return &StageSample<1, false>;
    case 2: return &StageSample<2, false>;
    case 4: return &StageSample<4, false>;
    case 8: return &StageSample<8, false>;
    case 16: return &StageSample<16, false>;
    default: return nullptr;
    }
}

// Picks the converter and, for packed types, also writes srcComponents, so it must be called
// before stages that size their loops by that field. `sampled` matters only for GL_BITMAP, whose
// pixels are bits that the bytewise sampling stages cannot step over. Null means the type is not
// handled.
PixelStage __glUnpackToFloatStage(PixelOpDesc* d, GLenum format, GLenum type, bool sampled) {
    // Tested first because indices keep their integer value; a packed type combined with an index
    // format gives null.
    if (format == GL_COLOR_INDEX || format == GL_STENCIL_INDEX) {
        switch (type) {
        case GL_UNSIGNED_BYTE: return &IndexToFloat<uint8_t>;
        case GL_BYTE: return &IndexToFloat<int8_t>;
        case GL_UNSIGNED_SHORT: return &IndexToFloat<uint16_t>;
        case GL_SHORT: return &IndexToFloat<int16_t>;
        case GL_UNSIGNED_INT: return &IndexToFloat<uint32_t>;
        case GL_INT: return &IndexToFloat<int32_t>;
        case GL_BITMAP: return sampled ? &BitmapToFloat<true> : &BitmapToFloat<false>;
        default: return nullptr;
        }
    }
    if (const int k = PixelPackedIndex(type); k >= 0) {
        // The layout decides how many floats each pixel yields, and UnpackPacked writes exactly
        // that many.
        d->srcComponents = kPixelPackedLayouts[k].components;
        return UnpackTable(std::make_index_sequence<kPixelPackedLayoutCount>{})[k];
    }
    switch (type) {
    case GL_UNSIGNED_BYTE: return &UByteToFloat;
    case GL_BYTE: return &ByteToFloat;
    case GL_UNSIGNED_SHORT: return &UShortToFloat;
    case GL_SHORT: return &ShortToFloat;
    case GL_UNSIGNED_INT: return &UIntToFloat;
    case GL_INT: return &IntToFloat;
    default: return nullptr;
    }
}

PixelStage __glUnpackRawIndexStage() { return &RawIndexToFloat; }

// Works on the source components, before any expansion to RGBA, and may run in place. A NaN fails
// both comparisons and passes through unchanged.
void __glStageClampSrc(GlContext*, PixelOpDesc* d, const void* in, void* out) {
    const int64_t count = static_cast<int64_t>(d->spanWidth) * d->srcComponents;
    auto* src = static_cast<const float*>(in);
    auto* dst = static_cast<float*>(out);
    for (int64_t i = 0; i < count; ++i) {
        const float v = src[i];
        dst[i] = v > 1.0f ? 1.0f : (v < 0.0f ? 0.0f : v);
    }
}

// The template arguments give the input floats per pixel, then the input index for R, G, B and A.
// GL_LUMINANCE_ALPHA turns (L, A) into (L, L, L, A), while GL_RED gives (R, 0, 0, 1).
PixelStage __glUnpackFormatStage(GLenum format) {
    switch (format) {
    case GL_RED: return &Expand<1, 0, -1, -1, -1>;
    case GL_GREEN: return &Expand<1, -1, 0, -1, -1>;
    case GL_BLUE: return &Expand<1, -1, -1, 0, -1>;
    case GL_ALPHA: return &Expand<1, -1, -1, -1, 0>;
    case GL_RGB: return &Expand<3, 0, 1, 2, -1>;
    case GL_BGR: return &Expand<3, 2, 1, 0, -1>;
    case GL_BGRA: return &Expand<4, 2, 1, 0, 3>;
    case GL_ABGR_EXT: return &Expand<4, 3, 2, 1, 0>;
    case GL_LUMINANCE: return &Expand<1, 0, 0, 0, -1>;
    case GL_LUMINANCE_ALPHA: return &Expand<2, 0, 0, 0, 1>;
    case GL_INTENSITY: return &Expand<1, 0, 0, 0, 0>;
    default: return nullptr;  // GL_RGBA needs none; indices, stencil and depth have their own
    }
}

// Expects four floats per pixel, so it belongs after the expansion to RGBA. It may run in place.
void __glStageClearAlpha(GlContext*, PixelOpDesc* d, const void* in, void* out) {
    auto* src = static_cast<const float*>(in);
    auto* dst = static_cast<float*>(out);
    for (int32_t i = 0; i < d->spanWidth; ++i) {
        dst[4 * i] = src[4 * i];
        dst[4 * i + 1] = src[4 * i + 1];
        dst[4 * i + 2] = src[4 * i + 2];
        dst[4 * i + 3] = 0.0f;
    }
}
