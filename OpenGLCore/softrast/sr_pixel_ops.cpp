/*
 * Draws images and bitmaps into the current colour buffer. __glSoftDrawPixelsDirect checks the
 * state, format and zoom, clips the image as a range of source columns and rows, and hands each
 * visible row to one writer that packs 16-bit pixels straight into memory. Its refusals all come
 * before the first write, so a false result leaves the buffer as it was. __glSoftBitmapFragments
 * instead prepares one fragment with the raster position's colour, depth and fog and sends it
 * through fragmentFn for each set bit inside the clip bounds.
 */
#include "OpenGLCore/softrast/sr_pixel_ops.h"

#include <cmath>
#include <cstring>

#include "OpenGLCore/core/gl_enums.h"
#include "OpenGLCore/core/gl_transform.h"
#include "OpenGLCore/pixel/pixel_convert.h"
#include "OpenGLCore/softrast/sr_pixel_spans.h"
#include "OpenGLCore/softrast/sr_validate.h"
#include "OpenGLCore/vertex/gl_vertex_state.h"

const uint32_t __glDitherMatrix17[16] = {0, 136, 34, 170, 204, 68, 238, 102, 51, 187, 17, 153, 255, 119, 221, 85};

namespace {

// Each turn clears the lowest set bit, so the loop runs once per set bit: 0xF800 gives 5 and an
// empty mask 0.
uint32_t Bits(uint32_t mask) {
    uint32_t n = 0;
    for (; mask; mask &= mask - 1) ++n;
    return n;
}

void Put16(SoftColorBuffer* c, int32_t x, int32_t y, uint32_t v) {
    const uint16_t w = uint16_t(v);
    std::memcpy(SoftPixelAddress(c->loc, x, y), &w, 2);
}

// The three channels of a source pixel packed at the record's shifts, each
// reduced to its channel's bits (through `reduce`).
template <typename Reduce>
uint32_t Pack(const SoftColorBuffer* c, uint8_t r, uint8_t g, uint8_t b, Reduce reduce) {
    // Bits outside the three colour fields are written as 0. A reducer has to keep its result
    // within the given number of bits, since nothing is masked here.
    return (reduce(r, Bits(c->mask[0])) << c->shift[0]) | (reduce(g, Bits(c->mask[1])) << c->shift[1]) |
           (reduce(b, Bits(c->mask[2])) << c->shift[2]);
}

// Keeps the high bits: 200 in a 5-bit field becomes 200 >> 3 = 25.
uint32_t Truncated(uint32_t v, uint32_t bits) { return bits >= 8 ? v : v >> (8 - bits); }

// The first destination column (row) of a 1:1 image at raster coordinate
// r: the pixel whose centre the image's first pixel covers, [r, r + 1)
// stepping forwards and (r - 1, r] stepping backwards.
int64_t FirstPixel(float r, int32_t step) {
    // At r = 10 a forward image starts at column 10 and a backward one at column 9; at r = 10.5
    // both start at column 10, whose centre is exactly there. The limits below keep the cast to an
    // integer in range and leave room for adding image offsets.
    const double v = step > 0 ? std::ceil(double(r) - 0.5) : std::floor(double(r) + 0.5) - 1.0;
    return int64_t(v < -1e15 ? -1e15 : (v > 1e15 ? 1e15 : v));
}

// The source pixels [i0, i1) of n whose destination (first + step * i)
// lies in [lo, hi).
bool Visible(int64_t first, int32_t step, int64_t n, int64_t lo, int64_t hi, int64_t* i0, int64_t* i1) {
    // Going backwards the roles of the bounds swap: first = 9, n = 10 and the range [0, 5) give i0
    // = 5 and i1 = 10, that is columns 4 down to 0.
    if (step > 0) {
        *i0 = lo - first > 0 ? lo - first : 0;
        *i1 = hi - first < n ? hi - first : n;
    } else {
        *i0 = first - hi + 1 > 0 ? first - hi + 1 : 0;
        *i1 = first - lo + 1 < n ? first - lo + 1 : n;
    }
    return *i0 < *i1;
}

// 0 stands for any zoom other than 1 or -1 and makes the caller refuse the image.
int32_t UnitStep(float zoom) {
    if (zoom == 1.0f) return 1;
    if (zoom == -1.0f) return -1;
    return 0;
}

using DirectWriter = void (*)(GlContext*, SoftColorBuffer*, const uint8_t*, GLenum, int32_t, int32_t, int32_t, int32_t);
void WriteRgb(GlContext* ctx, SoftColorBuffer* c, const uint8_t* src, GLenum, int32_t x, int32_t step, int32_t y,
              int32_t n) {
    __glSoftDrawRgb16(ctx, c, src, x, step, y, n);
}
void WriteRgbDither(GlContext* ctx, SoftColorBuffer* c, const uint8_t* src, GLenum, int32_t x, int32_t step,
                    int32_t y, int32_t n) {
    __glSoftDrawRgbDither16(ctx, c, src, x, step, y, n);
}
void WriteRgbaAlpha(GlContext* ctx, SoftColorBuffer* c, const uint8_t* src, GLenum format, int32_t x, int32_t step,
                    int32_t y, int32_t n) {
    __glSoftDrawRgbaAlpha16(ctx, c, src, format, x, step, y, n);
}

// The direct writer for the state and format, null when the image needs
// the general path.
DirectWriter PickWriter(const SoftRasterState* s, GLenum format) {
    // Dithering together with the alpha test has no writer, and neither has a four-channel image
    // without the alpha test; both return null.
    const bool dither = (s->modeWord & kModeDither) != 0, alpha = (s->modeWord & kModeAlpha) != 0;
    if (!dither && alpha && s->alphaTable && (format == GL_RGBA || format == GL_ABGR_EXT || format == GL_BGRA))
        return &WriteRgbaAlpha;
    if (!alpha && format == GL_RGB) return dither ? &WriteRgbDither : &WriteRgb;
    return nullptr;
}

// The clip rectangle within the record: columns [lo, hi), rows [top, bottom).
void ClipBounds(GlContext* ctx, const SoftColorBuffer* c, int64_t b[4]) {
    // The result can be empty or inverted when the rectangle misses the record; Visible then finds
    // no pixels.
    const int32_t* r = ctx->xform.clip_rect;
    b[0] = r[0] > 0 ? r[0] : 0;
    b[1] = r[1] > 0 ? r[1] : 0;
    b[2] = r[2] < c->loc.width ? r[2] : c->loc.width;
    b[3] = r[3] < c->loc.height ? r[3] : c->loc.height;
}

}  // namespace

void __glSoftDrawRgb16(GlContext*, SoftColorBuffer* c, const uint8_t* src, int32_t x, int32_t step, int32_t y,
                       int32_t n) {
    for (int32_t i = 0; i < n; ++i, src += 3, x += step) Put16(c, x, y, Pack(c, src[0], src[1], src[2], &Truncated));
}

void __glSoftDrawRgbDither16(GlContext*, SoftColorBuffer* c, const uint8_t* src, int32_t x, int32_t step, int32_t y,
                             int32_t n) {
    for (int32_t i = 0; i < n; ++i, src += 3, x += step) {
        const uint32_t d = __glDitherMatrix17[uint32_t(y & 3) * 4 + uint32_t(x & 3)];
        // This is (v * (2^bits - 1) + d) >> 8. For v = 128 and 5 bits the product is 3968, so d =
        // 0 gives 15 and d = 255 gives 16. Even v = 255 with d = 255 gives 31, so the field cannot
        // overflow.
        auto dither = [d](uint32_t v, uint32_t bits) { return ((v << bits) + d - v) >> 8; };
        Put16(c, x, y, Pack(c, src[0], src[1], src[2], dither));
    }
}

void __glSoftDrawRgbaAlpha16(GlContext* ctx, SoftColorBuffer* c, const uint8_t* src, GLenum format, int32_t x,
                             int32_t step, int32_t y, int32_t n) {
    const SoftRasterState* s = SoftState(ctx);
    // Byte positions of R, G, B, A in the source pixel.
    static const int kOrder[3][4] = {{0, 1, 2, 3}, {3, 2, 1, 0}, {2, 1, 0, 3}};
    const int* at = kOrder[format == GL_ABGR_EXT ? 1 : format == GL_BGRA ? 2 : 0];
    for (int32_t i = 0; i < n; ++i, src += 4, x += step) {
        // Alpha is scaled from a byte to the buffer's own range, the one __glSoftAlphaIndex is
        // given; the table entry there decides whether the pixel is written.
        const float alpha = float(src[at[3]]) * (c->alphaMax / 255.0f);
        if (!s->alphaTable || !s->alphaTable[__glSoftAlphaIndex(s, alpha)]) continue;
        Put16(c, x, y, Pack(c, src[at[0]], src[at[1]], src[at[2]], &Truncated));
    }
}

bool __glSoftDrawPixelsDirect(GlContext* ctx, const PixelOpDesc* d) {
    SoftRasterState* s = SoftState(ctx);
    SoftColorBuffer* c = s ? s->drawColorBuffer : nullptr;
    if (!c || c->loc.bytesPerPixel != 2 || !c->loc.base || d->srcType != GL_UNSIGNED_BYTE) return false;
    if ((s->modeWord & kSoftDirectDrawBlockers) || s->fragmentStoreFn != &__glSoftStoreFragment) return false;
    const int32_t sx = UnitStep(d->zoomX), sy = UnitStep(d->zoomY);
    if (!sx || !sy || !d->srcCursor) return false;
    // Pixel maps, scales and biases, index shifts and the imaging stages
    // all change the colours: those images take the general path.
    __glValidatePixelTransfer(ctx);
    // Read only after the validation above, which brings the derived transfer state up to date.
    const PixelTransferDerived& der = PixState(ctx).derived;
    if (der.colorTransferActive || (der.imagingOps & kImagingInForceMask)) return false;
    const DirectWriter write = PickWriter(s, d->srcFormat);
    if (!write) return false;
    int64_t b[4];
    ClipBounds(ctx, c, b);
    const int64_t x0 = FirstPixel(d->rasterX, sx), y0 = FirstPixel(d->rasterY, sy);
    int64_t i0, i1, j0, j1;
    if (!Visible(x0, sx, d->width, b[0], b[2], &i0, &i1) || !Visible(y0, sy, d->height, b[1], b[3], &j0, &j1))
        return true;  // clipped away
    for (int64_t j = j0; j < j1; ++j) {
        // Clipped columns are skipped in the source too, so row and destination both start at
        // pixel i0. The source always advances forwards; a negative zoom only reverses the
        // destination.
        const uint8_t* row = d->srcCursor + j * d->srcRowStride + i0 * d->srcPixelStride;
        write(ctx, c, row, d->srcFormat, int32_t(x0 + sx * i0), sx, int32_t(y0 + sy * j), int32_t(i1 - i0));
    }
    return true;
}

void __glSoftFogPixelFragment(GlContext* ctx, SoftFragment* f) {
    const SoftRasterState* s = SoftState(ctx);
    if (s && (s->modeWord & kModeFog) && s->fogPixelFn) s->fogPixelFn(ctx, f, Vtx(ctx).raster.fog);
}

bool __glSoftBitmapFragments(GlContext* ctx, const uint8_t* bits, int32_t width, int32_t height, int64_t x, int64_t y,
                             int32_t yStep) {
    SoftRasterState* s = SoftState(ctx);
    SoftColorBuffer* c = s ? s->drawColorBuffer : nullptr;
    if (!c || !s->fragmentFn) return false;
    if (!c->loc.base) return true;  // nothing mapped: nothing to write
    SoftFragment f{0, 0, __glSoftRasterDepth(ctx), {}};
    // Colour comes before fog, because fog is blended into the finished raster colour.
    __glSoftShadeRasterColor(ctx, c, f.color);
    __glSoftFogPixelFragment(ctx, &f);  // every fragment has the raster position's fog
    int64_t b[4];
    ClipBounds(ctx, c, b);
    // Rows are packed to whole bytes with no further padding: a width of 10 takes 2 bytes.
    const int64_t rowBytes = (int64_t(width) + 7) / 8;
    for (int32_t j = 0; j < height; ++j) {
        // Positions stay in 64 bits until they are known to be inside the bounds; only then do
        // they fit the fragment's 32-bit fields.
        const int64_t wy = y + int64_t(j) * yStep;
        if (wy < b[1] || wy >= b[3]) continue;
        const uint8_t* row = bits + j * rowBytes;
        for (int32_t i = 0; i < width; ++i) {
            const int64_t wx = x + i;
            // The leftmost pixel is the highest bit of a byte: i = 9 tests 0x40 in byte 1.
            if (wx < b[0] || wx >= b[2] || !(row[i >> 3] & (0x80 >> (i & 7)))) continue;
            f.x = int32_t(wx);
            f.y = int32_t(wy);
            s->fragmentFn(ctx, c, &f);
        }
    }
    return true;
}
