/*
 * Moves colours between float channels in buffer units and packed 16- or 32-bit pixels.
 * __glSoftInitColorBuffer derives shifts and maxima from the channel masks and installs the fetch,
 * store and span functions; the pick functions later refresh write masks and stores from the GL
 * state. Single fragments run through StorePixel, which blends, packs, applies the logic operation
 * and masks in that order, and spans either repeat this per pixel or take a shorter 16-bit path.
 * The mode word is read at draw time, but the fast span choice is not, so a change of mode needs a
 * new pick.
 */
#include "OpenGLCore/softrast/sr_color.h"

#include <cstring>

#include "OpenGLCore/core/gl_enums.h"
#include "OpenGLCore/core/gl_raster.h"
#include "OpenGLCore/softrast/sr_device.h"

const uint8_t __glDitherMatrix[16] = {0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5};
// Indexed by DitherIndex. The entries are centred on zero; with the half that DitherOffset adds
// they run from 1/32 to 31/32 and average 1/2, so dithering keeps the mean brightness of ordinary
// rounding.
const float __glDitherOffsets[16] = {
    1 / 32.f - .5f,  17 / 32.f - .5f, 5 / 32.f - .5f,  21 / 32.f - .5f, 25 / 32.f - .5f, 9 / 32.f - .5f,
    29 / 32.f - .5f, 13 / 32.f - .5f, 7 / 32.f - .5f,  23 / 32.f - .5f, 3 / 32.f - .5f,  19 / 32.f - .5f,
    31 / 32.f - .5f, 15 / 32.f - .5f, 27 / 32.f - .5f, 11 / 32.f - .5f,
};

namespace {

// An empty mask returns 0 at once, since the loop would not end on it. For example, 0xF800 gives
// 11 and 0x07E0 gives 5.
uint32_t TrailingZeros(uint32_t m) {
    if (!m) return 0;
    uint32_t n = 0;
    while (!(m & 1)) m >>= 1, ++n;
    return n;
}

// The pattern repeats every four pixels each way: x = 5, y = 2 gives 2 * 4 + 1 = 9. Masking also
// keeps negative coordinates in range, as -1 & 3 is 3.
inline uint32_t DitherIndex(int32_t x, int32_t y) { return (uint32_t(y & 3) << 2) | uint32_t(x & 3); }
inline float DitherOffset(int32_t x, int32_t y) { return __glDitherOffsets[DitherIndex(x, y)] + 0.5f; }

// v + offset truncated and limited to [0, top]; NaN gives 0.
inline uint32_t Channel(float v, float offset, uint32_t top) {
    const float t = v + offset;
    // Written as a negated comparison so that a NaN is caught here too.
    if (!(t > 0.0f)) return 0;
    // Compared as float before the conversion, because converting a float too large for uint32_t
    // is undefined. With top 31 and offset 0.5, 30.6 becomes 31.1 and is stored as 31.
    if (t >= float(top)) return top;
    const uint32_t k = uint32_t(t);
    return k < top ? k : top;
}

// The largest value the channel's bits can hold: 0xF800 >> 11 is 31. A channel without bits gives
// 0 and so packs as 0.
inline uint32_t Top(const SoftColorBuffer* c, int i) { return c->mask[i] >> c->shift[i]; }

// Each channel is limited to its own field before shifting, so a bright value cannot spill into
// its neighbour.
inline uint32_t Pack3(const SoftColorBuffer* c, const float* col, float offset) {
    return (Channel(col[0], offset, Top(c, 0)) << c->shift[0]) | (Channel(col[1], offset, Top(c, 1)) << c->shift[1]) |
           (Channel(col[2], offset, Top(c, 2)) << c->shift[2]);
}

// Two routes ask for the logic operation: its own mode bit, or blending with the GL_LOGIC_OP
// equation, which __glSoftPickBlend records in blendLogicOp.
inline bool LogicOn(const SoftRasterState* s) {
    return (s->modeWord & kModeLogicOp) || ((s->modeWord & kModeBlend) && s->blendLogicOp);
}

// One pixel through the whole store: the negative-coordinate test,
// blending, packing (with dithering on 16-bit buffers), the logic
// operation and the write and keep masks.
template <typename Pixel, bool Alpha>
inline void StorePixel(GlContext* ctx, SoftColorBuffer* c, const SoftFragment* f) {
    SoftRasterState* s = SoftState(ctx);
    const uint32_t mode = s->modeWord;
    // Must come before the pixel address is formed and used for reading and writing.
    if ((mode & kModeNegativeTest) && (f->x < 0 || f->y < 0)) return;
    const float* col = f->color;
    float blended[4];
    if ((mode & kModeBlend) && s->blendFragmentFn) {
        s->blendFragmentFn(ctx, c, f, blended);
        col = blended;
    }
    const bool dither16 = sizeof(Pixel) == 2 && (mode & kModeDither);
    // Without dithering the offset of 0.5 rounds to nearest; dithering replaces it by a threshold
    // that depends on the pixel's position.
    const float offset = dither16 ? DitherOffset(f->x, f->y) : 0.5f;
    uint32_t v = Pack3(c, col, offset);
    if (Alpha) v |= Channel(col[3], 0.5f, Top(c, 3)) << c->shift[3];
    uint8_t* p = SoftPixelAddress(c->loc, f->x, f->y);
    Pixel d;
    std::memcpy(&d, p, sizeof d);
    // Works on packed bits, after blending and rounding. Inverting operations also set bits
    // outside the channels, which the write mask below removes.
    if (LogicOn(s)) v = __glSoftLogicOp(ctx->state.raster.logic_op, v, d);
    // Channels that are masked off come back from the old pixel. With writeMask 0x07FF and
    // keepMask 0xF800, the top five bits survive. A bit in neither mask is written as 0.
    const Pixel out = Pixel((d & c->keepMask) | (v & c->writeMask));
    std::memcpy(p, &out, sizeof out);
}

template <typename Pixel>
inline void FetchPixel(const SoftColorBuffer* c, int32_t x, int32_t y, float* out, bool alpha) {
    Pixel p;
    std::memcpy(&p, SoftPixelAddress(c->loc, x, y), sizeof p);
    // The values stay in buffer units, not 0..1, which is what the blend combinations expect.
    for (int i = 0; i < 3; ++i) out[i] = float((p & c->mask[i]) >> c->shift[i]);
    // A buffer read without alpha reports the alpha maximum, so destination alpha normalises to 1,
    // fully opaque.
    out[3] = alpha ? float((uint32_t(p) & c->mask[3]) >> c->shift[3]) : c->alphaMax;
}

// The span's pixels, one fragment each, through `store`; masked: only the
// pixels whose mask bit is set.
template <bool Masked, typename Store>
inline void EachSpanPixel(GlContext* ctx, Store store) {
    const SoftSpan& sp = SoftState(ctx)->span;
    if (!sp.record || !sp.colors || (Masked && !sp.mask)) return;
    // Pixels beyond the span limit are ignored, whatever count says.
    const uint32_t n = sp.count < kSoftSpanMaxPixels ? sp.count : kSoftSpanMaxPixels;
    SoftFragment f{sp.x, sp.y, 0, {}};
    for (uint32_t i = 0; i < n; ++i) {
        // One bit per pixel, lowest bit first, in 32-bit words: pixel 37 is bit 5 of word 1.
        if (Masked && !(sp.mask[i >> 5] & (1u << (i & 31)))) continue;
        f.x = sp.x + int32_t(i);
        std::memcpy(f.color, sp.colors + 4 * i, sizeof f.color);
        store(sp.record, &f);
    }
}

// The 16-bit fast stores: every channel written, nothing blended or
// combined; `dither` adds the pixel's dither offset.
template <bool Dither>
void StoreSpan16Plain(GlContext* ctx) {
    // Replaces the whole 16-bit pixel without reading it, so it is right only when each channel is
    // writable and neither blending nor a logic operation is on. __glSoftPickColorStore16 checks
    // this before choosing it.
    const SoftRasterState* s = SoftState(ctx);
    const SoftSpan& sp = s->span;
    const SoftColorBuffer* c = sp.record;
    if (!c || !sp.colors) return;
    const uint32_t n = sp.count < kSoftSpanMaxPixels ? sp.count : kSoftSpanMaxPixels;
    const bool negative = (s->modeWord & kModeNegativeTest) != 0;
    // A span lies on one row, so a negative y rejects it whole, while x has to be tested per
    // pixel.
    if (negative && sp.y < 0) return;
    uint8_t* p = SoftPixelAddress(c->loc, sp.x, sp.y);
    const float* col = sp.colors;
    for (uint32_t i = 0; i < n; ++i, p += 2, col += 4) {
        const int32_t x = sp.x + int32_t(i);
        // The pointer and colour steps are in the loop header, so a skipped pixel still advances
        // both.
        if (negative && x < 0) continue;
        const float offset = Dither ? DitherOffset(x, sp.y) : 0.5f;
        const uint16_t v = uint16_t(Pack3(c, col, offset));
        std::memcpy(p, &v, 2);
    }
}

}  // namespace

void __glSoftInitColorBuffer(SoftColorBuffer* c, const uint32_t masks[4], int32_t bitsPerPixel) {
    float* maxima[4] = {&c->redMax, &c->greenMax, &c->blueMax, &c->alphaMax};
    for (int i = 0; i < 4; ++i) {
        c->mask[i] = masks[i];
        c->shift[i] = TrailingZeros(masks[i]);
        *maxima[i] = float(masks[i] >> c->shift[i]);
    }
    // Gives an absent alpha channel a usable range. It must precede the reciprocals below, which
    // would otherwise be 0 for alpha and make normalised alpha 0 instead of 1.
    if (!masks[3]) c->alphaMax = 255.0f;
    for (int i = 0; i < 4; ++i) c->recipMax[i] = *maxima[i] > 0 ? 1.0f / *maxima[i] : 0.0f;
    // Until a store is picked from the GL state, every channel is writable and nothing is kept.
    c->writeMask = masks[0] | masks[1] | masks[2] | masks[3];
    c->keepMask = 0;
    c->loc.bitsPerPixel = bitsPerPixel;
    c->spanStore = &__glSoftStoreSpan;
    c->spanStoreMasked = &__glSoftStoreSpanMasked;
    if (bitsPerPixel == 16) {
        c->fetch = &__glSoftFetchColor16;
        c->pickStore = &__glSoftPickColorStore16;
        c->store = &__glSoftStoreColor16;
    } else {
        c->fetch = masks[3] ? &__glSoftFetchColor32A : &__glSoftFetchColor32;
        c->pickStore = &__glSoftPickColorStore;
        c->store = masks[3] ? &__glSoftStoreColor32A : &__glSoftStoreColor32;
    }
}

// Splits the channel bits between writeMask and keepMask by the GL colour mask, so that each
// channel bit is in exactly one of them. With no draw buffer nothing is written and the old pixel
// is kept.
void __glSoftPickColorStore(GlContext* ctx, SoftColorBuffer* c) {
    const uint8_t* m = ctx->state.raster.color_write;
    const uint32_t all = c->mask[0] | c->mask[1] | c->mask[2] | c->mask[3];
    uint32_t write = 0;
    for (int i = 0; i < 4; ++i)
        if (m[i]) write |= c->mask[i];
    if (ctx->state.draw_buffer == GL_NONE) write = 0;
    c->writeMask = write;
    c->keepMask = all & ~write;
    if (c->loc.bitsPerPixel == 16) c->store = &__glSoftStoreColor16;
    else c->store = c->mask[3] ? &__glSoftStoreColor32A : &__glSoftStoreColor32;
    ++c->storeChoices;
}

void __glSoftPickColorStore16(GlContext* ctx, SoftColorBuffer* c) {
    // Runs first because it computes the writeMask tested below.
    __glSoftPickColorStore(ctx, c);
    const uint32_t mode = SoftState(ctx)->modeWord;
    const uint32_t all = c->mask[0] | c->mask[1] | c->mask[2] | c->mask[3];
    // Set back to the general 16-bit span on each pick, so an earlier fast choice does not outlast
    // the state that allowed it.
    c->spanStore = &__glSoftStoreSpan16;
    if (c->writeMask == all && !(mode & (kModeBlend | kModeLogicOp)))
        c->spanStore = (mode & kModeDither) ? &__glSoftStoreSpan16Dither : &__glSoftStoreSpan16Fast;
}

void __glSoftStoreColor16(GlContext* ctx, SoftColorBuffer* c, const SoftFragment* f) {
    StorePixel<uint16_t, false>(ctx, c, f);
}
void __glSoftStoreColor32A(GlContext* ctx, SoftColorBuffer* c, const SoftFragment* f) {
    StorePixel<uint32_t, true>(ctx, c, f);
}
void __glSoftStoreColor32(GlContext* ctx, SoftColorBuffer* c, const SoftFragment* f) {
    StorePixel<uint32_t, false>(ctx, c, f);
}

void __glSoftFetchColor16(GlContext*, const SoftColorBuffer* c, int32_t x, int32_t y, float* out) {
    FetchPixel<uint16_t>(c, x, y, out, false);
}
void __glSoftFetchColor32A(GlContext*, const SoftColorBuffer* c, int32_t x, int32_t y, float* out) {
    FetchPixel<uint32_t>(c, x, y, out, true);
}
void __glSoftFetchColor32(GlContext*, const SoftColorBuffer* c, int32_t x, int32_t y, float* out) {
    FetchPixel<uint32_t>(c, x, y, out, false);
}

// Calls through c->store for each pixel, so it follows whichever store was last picked for the
// buffer.
void __glSoftStoreSpan(GlContext* ctx) {
    EachSpanPixel<false>(ctx, [ctx](SoftColorBuffer* c, const SoftFragment* f) { c->store(ctx, c, f); });
}
void __glSoftStoreSpanMasked(GlContext* ctx) {
    EachSpanPixel<true>(ctx, [ctx](SoftColorBuffer* c, const SoftFragment* f) { c->store(ctx, c, f); });
}
// Names the 16-bit pixel store directly, which spares an indirect call per pixel while keeping
// blending, logic operation and masks.
void __glSoftStoreSpan16(GlContext* ctx) {
    EachSpanPixel<false>(ctx, [ctx](SoftColorBuffer* c, const SoftFragment* f) { StorePixel<uint16_t, false>(ctx, c, f); });
}
void __glSoftStoreSpan16Fast(GlContext* ctx) { StoreSpan16Plain<false>(ctx); }
void __glSoftStoreSpan16Dither(GlContext* ctx) { StoreSpan16Plain<true>(ctx); }

bool __glSoftPixelNonNegative(GlContext*, int32_t x, int32_t y) { return x >= 0 && y >= 0; }

// Takes integers already in buffer units and limits them without rounding or dithering: with five
// red bits, 40 becomes 31 and -5 becomes 0. Alpha bits are left 0.
uint32_t __glSoftPackColor(GlContext*, const SoftColorBuffer* c, int32_t r, int32_t g, int32_t b) {
    auto limit = [c](int32_t v, int i) {
        const int32_t top = int32_t(Top(c, i));
        return uint32_t(v < 0 ? 0 : v > top ? top : v) << c->shift[i];
    };
    return limit(r, 0) | limit(g, 1) | limit(b, 2);
}

// Relies on the sixteen GL tokens being consecutive from GL_CLEAR. A token below GL_CLEAR wraps to
// a large unsigned value and, like one above the range, returns the source. Results are full
// 32-bit words, so the caller must mask them to the channels.
uint32_t __glSoftLogicOp(GLenum op, uint32_t s, uint32_t d) {
    switch (op - GL_CLEAR) {
    case 0x0: return 0;             // GL_CLEAR
    case 0x1: return s & d;         // GL_AND
    case 0x2: return s & ~d;        // GL_AND_REVERSE
    case 0x3: return s;             // GL_COPY
    case 0x4: return ~s & d;        // GL_AND_INVERTED
    case 0x5: return d;             // GL_NOOP
    case 0x6: return s ^ d;         // GL_XOR
    case 0x7: return s | d;         // GL_OR
    case 0x8: return ~(s | d);      // GL_NOR
    case 0x9: return ~(s ^ d);      // GL_EQUIV
    case 0xA: return ~d;            // GL_INVERT
    case 0xB: return s | ~d;        // GL_OR_REVERSE
    case 0xC: return ~s;            // GL_COPY_INVERTED
    case 0xD: return ~s | d;        // GL_OR_INVERTED
    case 0xE: return ~(s & d);      // GL_NAND
    case 0xF: return ~0u;           // GL_SET
    default: return s;
    }
}
