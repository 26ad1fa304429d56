#include "OpenGLCore/pixel/imaging_convolve.h"

#include <cstring>

#include "OpenGLCore/core/gl_enums.h"
#include "OpenGLCore/pixel/imaging_stages.h"

namespace {

enum Border : int { kReduce, kIgnore, kConstant, kReplicate, kBorderCount };

int BorderIndex(GLenum mode) {
    switch (mode) {
    case GL_REDUCE: return kReduce;
    case GL_IGNORE_BORDER_HP: return kIgnore;
    case GL_CONSTANT_BORDER: return kConstant;
    case GL_REPLICATE_BORDER: return kReplicate;
    default: return -1;
    }
}

int32_t Mod(int64_t a, int32_t m) {
    const int64_t r = a % m;
    return static_cast<int32_t>(r < 0 ? r + m : r);
}

// The tap of column `col` of the input row under the border mode (the
// border colour outside the row for GL_CONSTANT_BORDER, or everywhere
// when the row itself lies outside the image).
template <int B>
const float* Tap(const float* in, int32_t col, int32_t width, bool rowInside, const float* border) {
    if (B == kReplicate) return in + 4 * static_cast<int64_t>(col < 0 ? 0 : (col >= width ? width - 1 : col));
    if (B == kConstant && (!rowInside || col < 0 || col >= width)) return border;
    return in + 4 * static_cast<int64_t>(col);
}

// The rows a filter has, and the half widths of the window.
struct Shape {
    int32_t W, H, hw, n, lead;
};
template <int B>
Shape ShapeOf(const GlConvolutionFilter* f) {
    const int32_t H = f->height < 1 ? 1 : f->height;
    Shape s{f->width, H, B == kReduce ? 0 : f->width / 2, B == kReduce ? 0 : H / 2, 0};
    s.lead = B == kReduce ? H - 1 : H - 1 - s.n;
    return s;
}

// Whether output row y of a GL_IGNORE_BORDER_HP convolution has its whole
// footprint of rows inside the image.
bool RowComplete(int32_t y, const Shape& s, int32_t height) { return y - s.n >= 0 && y + s.lead <= height - 1; }
bool WindowComplete(int32_t x, const Shape& s, int32_t width) { return x - s.hw >= 0 && x + s.W - s.hw - 1 < width; }

// Components a filter format does not convolve keep the source pixel at
// the output's own position: the one filter row `k` that lines the input
// row up with the output row (row 0 for GL_REDUCE, the centre row else)
// sets them.
template <int B>
bool PassesThrough(int32_t k, const Shape& s) {
    return k == (B == kReduce ? 0 : s.n);
}
template <int Fmt>
void SetPassed(float* a, const float* p) {
    for (int c = 0; c < 4; ++c)
        if (kImagingComponentOf[Fmt][c] < 0) a[c] = p[c];
}

// The sums of one filter row across the window of output pixel x, per
// convolved component.
template <int B, int Fmt>
void WindowSum(const float* in, int32_t x, int32_t width, bool rowInside, const Shape& s, const float* frow,
               const float* border, float sum[4]) {
    constexpr int kc = kImagingFormatComponents[Fmt];
    constexpr const int8_t* map = kImagingComponentOf[Fmt];
    sum[0] = sum[1] = sum[2] = sum[3] = 0.0f;
    for (int32_t j = 0; j < s.W; ++j) {
        const float* t = Tap<B>(in, x + j - s.hw, width, rowInside, border);
        const float* texel = frow + static_cast<int64_t>(j) * kc;
        for (int c = 0; c < 4; ++c)
            if (map[c] >= 0) sum[c] += texel[map[c]] * t[c];
    }
}

// A general (non-separable) filter: each filter row applied across the
// window of every output pixel.
template <int B, int Fmt>
void General(GlContext*, int32_t row, const GlConvolutionFilter* f, int32_t first, int32_t last, int32_t width,
             int32_t height, const float* in, int32_t ringBase, float** acc) {
    constexpr int kc = kImagingFormatComponents[Fmt];
    constexpr const int8_t* map = kImagingComponentOf[Fmt];
    const Shape s = ShapeOf<B>(f);
    const bool rowInside = row >= 0 && row < height;
    if (B == kIgnore && !rowInside) return;
    for (int32_t k = first; k <= last; ++k) {
        float* A = acc[Mod(static_cast<int64_t>(ringBase) + k, s.H)];
        const bool passRow = k == s.n;
        if (B == kIgnore && !RowComplete(row + s.n - k, s, height)) {
            if (passRow) std::memcpy(A, in, static_cast<size_t>(width) * 4 * sizeof(float));
            continue;
        }
        const float* frow = f->storage + static_cast<int64_t>(k) * s.W * kc;
        for (int32_t x = 0; x < width; ++x) {
            float* a = A + 4 * static_cast<int64_t>(x);
            const float* p = in + 4 * static_cast<int64_t>(x);
            if (B == kIgnore && !WindowComplete(x, s, width)) {
                if (passRow) std::memcpy(a, p, 4 * sizeof(float));
                continue;
            }
            float sum[4];
            WindowSum<B, Fmt>(in, x, width, rowInside, s, frow, f->borderColor, sum);
            for (int c = 0; c < 4; ++c)
                if (map[c] >= 0) a[c] += sum[c];
            if (PassesThrough<B>(k, s)) SetPassed<Fmt>(a, p);
        }
    }
}

// A separable filter: the row filter's horizontal sum formed once per
// pixel, then scaled by each column-filter value given.
template <int B, int Fmt>
void Separable(GlContext*, int32_t row, const GlConvolutionFilter* f, int32_t first, int32_t last, int32_t width,
               int32_t height, const float* in, int32_t ringBase, float** acc) {
    constexpr int kc = kImagingFormatComponents[Fmt];
    constexpr const int8_t* map = kImagingComponentOf[Fmt];
    const Shape s = ShapeOf<B>(f);
    const bool rowInside = row >= 0 && row < height;
    if (B == kIgnore && !rowInside) return;
    const float* rowF = f->storage;
    const float* colF = f->storage + static_cast<int64_t>(s.W) * kc;
    for (int32_t k = first; k <= last; ++k) {
        // Rows the filter cannot cover are the source unchanged.
        if (B == kIgnore && !RowComplete(row + s.n - k, s, height) && k == s.n)
            std::memcpy(acc[Mod(static_cast<int64_t>(ringBase) + k, s.H)], in,
                        static_cast<size_t>(width) * 4 * sizeof(float));
    }
    const int32_t firstSlot = Mod(static_cast<int64_t>(ringBase) + first, s.H);
    for (int32_t x = 0; x < width; ++x) {
        const float* p = in + 4 * static_cast<int64_t>(x);
        const bool window = B != kIgnore || WindowComplete(x, s, width);
        float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        if (window) WindowSum<B, Fmt>(in, x, width, rowInside, s, rowF, f->borderColor, sum);
        int32_t slot = firstSlot;  // (ringBase + k) mod H, stepped with k
        for (int32_t k = first; k <= last; ++k, slot = slot + 1 == s.H ? 0 : slot + 1) {
            if (B == kIgnore && !RowComplete(row + s.n - k, s, height)) continue;
            float* a = acc[slot] + 4 * static_cast<int64_t>(x);
            if (!window) {
                if (k == s.n) std::memcpy(a, p, 4 * sizeof(float));
                continue;
            }
            const float* cv = colF + static_cast<int64_t>(k) * kc;
            for (int c = 0; c < 4; ++c)
                if (map[c] >= 0) a[c] += sum[c] * cv[map[c]];
            if (PassesThrough<B>(k, s)) SetPassed<Fmt>(a, p);
        }
    }
}

template <bool Sep, int B, int Fmt>
constexpr ConvolutionKernel KernelOf() {
    return Sep ? &Separable<B, Fmt> : &General<B, Fmt>;
}
template <bool Sep, int B>
struct FormatRow {
    static constexpr ConvolutionKernel k[kImagingFormatCount] = {
        KernelOf<Sep, B, kImgA>(), KernelOf<Sep, B, kImgL>(),   KernelOf<Sep, B, kImgLA>(),
        KernelOf<Sep, B, kImgI>(), KernelOf<Sep, B, kImgRGB>(), KernelOf<Sep, B, kImgRGBA>()};
};
template <bool Sep>
const ConvolutionKernel* BorderRow(int b) {
    switch (b) {
    case kReduce: return FormatRow<Sep, kReduce>::k;
    case kIgnore: return FormatRow<Sep, kIgnore>::k;
    case kConstant: return FormatRow<Sep, kConstant>::k;
    default: return FormatRow<Sep, kReplicate>::k;
    }
}

// ---- the run's view of the filter ----

const GlConvolutionFilter* Filter(GlContext* ctx, const PixelOpDesc* d) {
    const PixelFilterInfo* info = d->conv.convFilter;
    const ptrdiff_t i = info - PixState(ctx).imaging.filters;
    return &Imaging(ctx).filters[i];
}

struct RunShape {
    const GlConvolutionFilter* f;
    ConvolutionKernel kernel;
    float** acc;
    int32_t H, n, lead, inWidth, outWidth;
};

// The output width of the list: the input width less what GL_REDUCE
// takes off.
int32_t OutputWidth(GlContext* ctx, const PixelOpDesc* d) {
    const PixelTransferDerived& der = PixState(ctx).derived;
    return d->width + (d->dstDimensions == 1 ? der.filter1DWidthDelta : der.filter2DWidthDelta);
}

RunShape ShapeOfRun(GlContext* ctx, const PixelOpDesc* d) {
    RunShape r{};
    r.f = Filter(ctx, d);
    r.kernel = reinterpret_cast<ConvolutionKernel>(d->conv.convKernel);
    r.acc = static_cast<float**>(d->conv.convRowBuffers);
    r.H = d->dstDimensions == 1 || r.f->height < 1 ? 1 : r.f->height;
    r.n = r.f->borderMode == GL_REDUCE ? 0 : r.H / 2;
    r.lead = d->conv.convLeadRows;
    r.inWidth = d->width;
    r.outWidth = OutputWidth(ctx, d);
    return r;
}

void ClearRow(float* a, int32_t width) { std::memset(a, 0, static_cast<size_t>(width) * 4 * sizeof(float)); }

// Copies the accumulator of output row y out and clears it for the row
// that reuses it.
void EmitRow(const RunShape& r, int64_t y, int32_t width, void* out) {
    float* a = r.acc[Mod(-y, r.H)];
    std::memcpy(out, a, static_cast<size_t>(width) * 4 * sizeof(float));
    ClearRow(a, width);
}

}  // namespace

ConvolutionKernel __glConvolutionKernel(bool separable, GLenum borderMode, GLenum baseFormat) {
    const int b = BorderIndex(borderMode), f = __glImagingFormatIndex(baseFormat);
    if (b < 0 || f < 0) return nullptr;
    return separable ? BorderRow<true>(b)[f] : BorderRow<false>(b)[f];
}

bool __glAddConvolutionStages(GlContext* ctx, PixelOpDesc* d, PixelTransferPlan*) {
    const PixelTransferDerived& der = PixState(ctx).derived;
    const PixelFilterInfo* info;
    if (d->dstDimensions == 1)
        info = der.filter1D;
    else if (d->dstDimensions == 2 || d->dstDimensions == 3)
        info = der.filter2D;
    else
        return false;
    d->conv.convFilter = nullptr;
    // A filter enabled but never defined, or left without storage, has
    // size 0 here: no convolution.
    if (!info || info->width <= 0 || info->height <= 0) return true;
    d->conv.convFilter = info;
    const GlConvolutionFilter* f = Filter(ctx, d);
    const ConvolutionKernel k = __glConvolutionKernel(f->target == GL_SEPARABLE_2D, f->borderMode, f->baseFormat);
    if (!k) {
        d->conv.convFilter = nullptr;
        return true;
    }
    d->conv.convKernel = reinterpret_cast<void*>(k);
    d->conv.convStageIndex = d->stageCount;
    const int32_t H = f->height;
    if (d->dstDimensions == 1) {
        __glImagingAddStage(d, &__glConvolve1DRows);
        d->conv.convLeadRows = d->conv.convTailRows = 0;
    } else if (f->borderMode == GL_REDUCE) {
        __glImagingAddStage(d, &__glConvolve2DReduceRows);
        d->conv.convLeadRows = H - 1;
        d->conv.convTailRows = 0;
    } else {
        __glImagingAddStage(d, &__glConvolve2DBorderRows);
        d->conv.convLeadRows = d->conv.convTailRows = H - H / 2 - 1;
    }
    if (der.imagingOps & kImagingPostConvScaleBias) __glImagingAddStage(d, &__glPostConvolutionScaleBiasStage);
    return true;
}

void __glConvolve1DRows(GlContext* ctx, PixelOpDesc* d, const void* in, void* out) {
    const RunShape r = ShapeOfRun(ctx, d);
    if (!in || r.outWidth <= 0) return;
    ClearRow(r.acc[0], r.outWidth);
    r.kernel(ctx, 0, r.f, 0, 0, r.f->borderMode == GL_REDUCE ? r.outWidth : r.inWidth, 1,
             static_cast<const float*>(in), 0, r.acc);
    std::memcpy(out, r.acc[0], static_cast<size_t>(r.outWidth) * 4 * sizeof(float));
}

void __glConvolve2DReduceRows(GlContext* ctx, PixelOpDesc* d, const void* in, void* out) {
    const RunShape r = ShapeOfRun(ctx, d);
    const int32_t row = d->conv.convRow;
    if (r.outWidth <= 0 || d->height < r.H) return;
    if (row == 0)
        for (int32_t i = 0; i < r.H; ++i) ClearRow(r.acc[i], r.outWidth);
    if (row < d->height && in) {
        // Input row `row` feeds output rows row - k for filter rows k that
        // land inside 0..height-H.
        const int32_t lastOut = d->height - r.H;
        const int32_t first = row - lastOut > 0 ? row - lastOut : 0;
        const int32_t last = row < r.H - 1 ? row : r.H - 1;
        r.kernel(ctx, row, r.f, first, last, r.outWidth, d->height, static_cast<const float*>(in), Mod(-row, r.H),
                 r.acc);
    }
    if (row >= r.lead) EmitRow(r, row - r.lead, r.outWidth, out);
}

void __glConvolve2DBorderRows(GlContext* ctx, PixelOpDesc* d, const void* in, void* out) {
    const RunShape r = ShapeOfRun(ctx, d);
    const int32_t row = d->conv.convRow, height = d->height, width = r.inWidth;
    if (width <= 0) return;
    // Row v (real, or virtual above or below the image) feeds output rows
    // v + n - k for the filter rows k that land inside the image.
    auto feed = [&](int32_t v, const float* src) {
        int64_t first = static_cast<int64_t>(v) + r.n - (height - 1), last = static_cast<int64_t>(v) + r.n;
        if (first < 0) first = 0;
        if (last > r.H - 1) last = r.H - 1;
        if (first > last) return;
        r.kernel(ctx, v, r.f, static_cast<int32_t>(first), static_cast<int32_t>(last), width, height, src,
                 Mod(-(static_cast<int64_t>(v) + r.n), r.H), r.acc);
    };
    if (row < height && in) {
        const float* src = static_cast<const float*>(in);
        if (row == 0) {
            for (int32_t i = 0; i < r.H; ++i) ClearRow(r.acc[i], width);
            for (int32_t v = -r.n; v < 0; ++v) feed(v, src);  // the first row stands in above the image
        }
        feed(row, src);
        if (row == height - 1)
            for (int32_t v = height; v < height + r.lead; ++v) feed(v, src);  // the last row below it
    }
    if (row >= r.lead) EmitRow(r, row - r.lead, width, out);
}

void __glConvolutionOutputSize(GlContext* ctx, const PixelOpDesc* d, int32_t* width, int32_t* height) {
    const GlConvolutionFilter* f = Filter(ctx, d);
    *width = OutputWidth(ctx, d);
    *height = f->borderMode == GL_REDUCE && d->dstDimensions != 1 ? d->height - f->height + 1 : d->height;
}

int __glRunConvolutionTransfer(GlContext* ctx, PixelOpDesc* d) {
    if (d->width > kPixelSpanPixels) {
        __glSetError(GL_INVALID_VALUE);
        return 1;
    }
    const GlConvolutionFilter* f = Filter(ctx, d);
    const int32_t H = d->dstDimensions == 1 || f->height < 1 ? 1 : f->height;
    const int32_t outWidth = OutputWidth(ctx, d);
    // GL_REDUCE with a filter larger than the image leaves nothing.
    if (outWidth <= 0 || (f->borderMode == GL_REDUCE && d->dstDimensions != 1 && d->height < H)) return 0;
    // One accumulator row per filter row, as wide as the input row.
    const uint64_t rowFloats = static_cast<uint64_t>(d->width < 1 ? 1 : d->width) * 4;
    const uint64_t bytes = static_cast<uint64_t>(H) * (rowFloats * sizeof(float) + sizeof(float*));
    if (bytes > SIZE_MAX / 2) {
        __glSetError(GL_OUT_OF_MEMORY);
        return 1;
    }
    auto* block = static_cast<uint8_t*>(ctx->os.alloc(ctx, static_cast<size_t>(bytes)));
    if (!block) {
        __glSetError(GL_OUT_OF_MEMORY);
        return 1;
    }
    auto** acc = reinterpret_cast<float**>(block);
    auto* rows = reinterpret_cast<float*>(block + sizeof(float*) * static_cast<size_t>(H));
    for (int32_t i = 0; i < H; ++i) acc[i] = rows + static_cast<size_t>(i) * rowFloats;
    d->conv.convRowBuffers = acc;

    const int32_t n = d->stageCount, ci = d->conv.convStageIndex, lead = d->conv.convLeadRows;
    const int32_t total = d->height + d->conv.convTailRows;
    // Rows come from client memory, or from the framebuffer through the
    // reader (a copy to a texture), whose row then advances by its step.
    const bool framebuffer = d->readSpan != nullptr;
    const float y0 = d->y;
    const uint8_t* src = d->srcCursor;
    uint8_t* dst = d->dstCursor;
    d->chunkStart = 0;
    for (int32_t i = 0; i < total; ++i) {
        d->conv.convRow = i;
        // Rows of the image feed the stages from the first; flush rows start
        // at the convolution; output leaves only once the lead rows are in.
        const int32_t lo = i < d->height ? 0 : ci;
        const int32_t hi = i >= lead ? n : ci + 1;
        const void* cur = lo == 0 ? src : nullptr;
        int next = 0;
        if (lo == 0 && framebuffer) {
            d->spanWidth = d->width;
            d->readSpan(ctx, d, d->spans[0]);
            cur = d->spans[0];
            next = 1;
        }
        for (int32_t k = lo; k < hi; ++k) {
            d->spanWidth = k <= ci ? d->width : outWidth;
            void* o = k == n - 1 ? static_cast<void*>(dst) : static_cast<void*>(d->spans[next]);
            d->stages[k](ctx, d, cur, o);
            cur = o;
            next ^= 1;
        }
        if (i < d->height && framebuffer) d->y += static_cast<float>(d->rowStep);
        if (i < d->height && !framebuffer) src += d->srcRowStride;
        if (i >= lead) dst += d->dstRowStride;
    }
    d->spanWidth = d->width;
    d->y = y0;
    d->conv.convRowBuffers = nullptr;
    ctx->os.free(ctx, block);
    return 0;
}

bool __glRunConvolutionImages(GlContext* ctx, PixelOpDesc* d) {
    if (d->srcBlockRows == 4 || d->dstBlockRows == 4) {
        // Block-compressed destinations and sources are not convolved.
        __glSetError(GL_INVALID_OPERATION);
        return false;
    }
    const uint8_t* src0 = d->srcCursor;
    uint8_t* dst0 = d->dstCursor;
    const int32_t images = d->depth < 1 ? 1 : d->depth;
    bool ok = true;
    for (int32_t i = 0; i < images && ok; ++i) {
        d->srcCursor = src0 + i * d->srcImageStride;
        d->dstCursor = dst0 + i * d->dstImageStride;
        ok = __glRunConvolutionTransfer(ctx, d) == 0;
    }
    d->srcCursor = src0;
    d->dstCursor = dst0;
    return ok;
}
