/*
 * Builds the imaging part of a pixel transfer's stage list and holds the span functions for colour
 * tables, scale and bias, histogram and minmax. __glImagingStages appends the stages in the order
 * GL applies them, and the bits of imagingOps decide which ones go in. Table lookups and
 * statistics are templates per base format, picked through arrays of function pointers. The list
 * holds only such pointers, so a stage fetches its table, factors or counters from the context
 * when it runs. Spans are four floats per pixel throughout.
 */
#include "OpenGLCore/pixel/imaging_stages.h"

#include <cstring>

#include "OpenGLCore/core/gl_enums.h"
#include "OpenGLCore/pixel/imaging_convolve.h"

namespace {

const float* In(const void* p) { return static_cast<const float*>(p); }
float* Out(void* p) { return static_cast<float*>(p); }

// ---- colour tables ----

template <int Fmt>
void Lookup(const GlColorTable& t, int32_t n, const float* in, float* out) {
    // Needs a table with storage and a width above zero, which __glColorTableLookup checks. Each
    // channel is read before the same channel is written, so `in` and `out` may be the same span.
    constexpr int k = kImagingFormatComponents[Fmt];
    const float* e = t.storage;
    const int32_t w = t.width;
    for (int32_t i = 0; i < n; ++i, in += 4, out += 4)
        for (int c = 0; c < 4; ++c) {
            constexpr const int8_t* map = kImagingComponentOf[Fmt];
            // A negative map entry means the format does not replace this channel, which then
            // passes through. Otherwise the value picks an entry and the map a component in it:
            // entry 5 of a three-component table, component 2, is e[17].
            out[c] = map[c] < 0 ? in[c] : e[__glImagingIndex(in[c], w) * k + map[c]];
        }
}

using LookupFn = void (*)(const GlColorTable&, int32_t, const float*, float*);
// Indexed by __glImagingFormatIndex, so the order has to follow the kImg constants.
constexpr LookupFn kLookups[kImagingFormatCount] = {&Lookup<kImgA>,  &Lookup<kImgL>,   &Lookup<kImgLA>,
                                                    &Lookup<kImgI>, &Lookup<kImgRGB>, &Lookup<kImgRGBA>};

// The table number is a template argument because a stage is a bare function pointer with no room
// for extra data.
template <int Table>
void TableStage(GlContext* ctx, PixelOpDesc* d, const void* in, void* out) {
    __glColorTableLookup(ctx, &Imaging(ctx).tables[Table], d, In(in), Out(out));
}

// ---- scale and bias ----

template <bool PostConvolution>
void ScaleBias(GlContext* ctx, PixelOpDesc* d, const void* in, void* out) {
    const PixelTransferState& t = PixState(ctx).transfer;
    const float* s = PostConvolution ? t.postConvolutionScale : t.postColorMatrixScale;
    const float* b = PostConvolution ? t.postConvolutionBias : t.postColorMatrixBias;
    const float* src = In(in);
    float* dst = Out(out);
    for (int32_t i = 0; i < d->spanWidth; ++i, src += 4, dst += 4)
        for (int c = 0; c < 4; ++c) {
            // Nothing is clamped: scale 2 and bias -0.5 turn 0.75 into 1.0 and 0.1 into -0.3.
            const float p = s[c] * src[c];
            dst[c] = b[c] + p;
        }
}

// ---- histogram and minmax ----

// The span channels a statistics format counts, in its component order.
constexpr int8_t kStatChannels[kImagingFormatCount][4] = {
    {3, -1, -1, -1}, {0, -1, -1, -1}, {0, 3, -1, -1}, {-1, -1, -1, -1}, {0, 1, 2, -1}, {0, 1, 2, 3}};

// Hands the span on unchanged when a statistics stage is not a sink. memmove allows the two
// buffers to overlap.
void CopySpan(const PixelOpDesc* d, const void* in, void* out) {
    if (in != out) std::memmove(out, in, static_cast<size_t>(d->spanWidth) * 4 * sizeof(float));
}

template <int Fmt, bool Sink>
void HistogramStage(GlContext* ctx, PixelOpDesc* d, const void* in, void* out) {
    constexpr int k = kImagingFormatComponents[Fmt];
    GlHistogram& h = Imaging(ctx).histogram;
    uint32_t* counts = h.storage;
    const int32_t w = h.width;
    if (!counts || w <= 0) return;
    const float* src = In(in);
    for (int32_t i = 0; i < d->spanWidth; ++i, src += 4)
        for (int c = 0; c < k; ++c)
            ++counts[static_cast<int64_t>(__glImagingIndex(src[kStatChannels[Fmt][c]], w)) * k + c];
    if (!Sink) CopySpan(d, in, out);
}

template <int Fmt, bool Sink>
void MinmaxStage(GlContext* ctx, PixelOpDesc* d, const void* in, void* out) {
    // The k minima come first and the k maxima after them, so luminance-alpha uses values[0..1]
    // and values[2..3].
    constexpr int k = kImagingFormatComponents[Fmt];
    GlMinmax& m = Imaging(ctx).minmax;
    const float* src = In(in);
    for (int32_t i = 0; i < d->spanWidth; ++i, src += 4)
        for (int c = 0; c < k; ++c) {
            const float v = src[kStatChannels[Fmt][c]];
            // Two separate tests, since one value can be both the new minimum and the new maximum
            // while the stored minimum is still above the stored maximum. A NaN fails both and
            // changes nothing.
            if (v < m.values[c]) m.values[c] = v;
            if (v > m.values[k + c]) m.values[k + c] = v;
        }
    if (!Sink) CopySpan(d, in, out);
}

// [format][sink]; intensity has no statistics record.
constexpr PixelStage kHistogramStages[kImagingFormatCount][2] = {
    {&HistogramStage<kImgA, false>, &HistogramStage<kImgA, true>},
    {&HistogramStage<kImgL, false>, &HistogramStage<kImgL, true>},
    {&HistogramStage<kImgLA, false>, &HistogramStage<kImgLA, true>},
    {nullptr, nullptr},
    {&HistogramStage<kImgRGB, false>, &HistogramStage<kImgRGB, true>},
    {&HistogramStage<kImgRGBA, false>, &HistogramStage<kImgRGBA, true>}};
// The second index is the sink flag. The null row keeps the -1 channels of intensity from being
// used as an index.
constexpr PixelStage kMinmaxStages[kImagingFormatCount][2] = {
    {&MinmaxStage<kImgA, false>, &MinmaxStage<kImgA, true>},
    {&MinmaxStage<kImgL, false>, &MinmaxStage<kImgL, true>},
    {&MinmaxStage<kImgLA, false>, &MinmaxStage<kImgLA, true>},
    {nullptr, nullptr},
    {&MinmaxStage<kImgRGB, false>, &MinmaxStage<kImgRGB, true>},
    {&MinmaxStage<kImgRGBA, false>, &MinmaxStage<kImgRGBA, true>}};

uint32_t Ops(GlContext* ctx) { return PixState(ctx).derived.imagingOps; }

}  // namespace

void __glColorTableLookup(GlContext*, const GlColorTable* t, const PixelOpDesc* d, const float* in, float* out) {
    const int f = __glImagingFormatIndex(t->baseFormat);
    // A table that cannot be used acts as identity: the colours are copied through and no error is
    // raised.
    if (!t->storage || t->width <= 0 || f < 0) {
        if (in != out) std::memmove(out, in, static_cast<size_t>(d->spanWidth) * 4 * sizeof(float));
        return;
    }
    kLookups[f](*t, d->spanWidth, in, out);
}

void __glImagingAddStage(PixelOpDesc* d, PixelStage s) {
    if (d->stageCount >= kPixelMaxStages) {
        // One more than the maximum marks an overfull list, which would otherwise look the same as
        // an exactly full one. Later calls come back here, so the mark stays and nothing is
        // written past the array.
        d->stageCount = kPixelMaxStages + 1;
        return;
    }
    d->stages[d->stageCount++] = s;
}

void __glAddColorTableStage(GlContext* ctx, PixelOpDesc* d, PixelTransferPlan*) {
    if (Ops(ctx) & kImagingColorTable) __glImagingAddStage(d, &TableStage<kTableColor>);
}

void __glAddPostConvolutionTableStage(GlContext* ctx, PixelOpDesc* d, PixelTransferPlan*) {
    if (Ops(ctx) & kImagingPostConvTable) __glImagingAddStage(d, &TableStage<kTablePostConvolution>);
}

void __glAddPostColorMatrixStages(GlContext* ctx, PixelOpDesc* d, PixelTransferPlan*) {
    // Scale and bias go in before the table, so the table is indexed with the scaled colours.
    if (Ops(ctx) & kImagingPostMatrixScaleBias) __glImagingAddStage(d, &ScaleBias<false>);
    if (Ops(ctx) & kImagingPostMatrixTable) __glImagingAddStage(d, &TableStage<kTablePostColorMatrix>);
}

// Gives the template, which is local to this file, a name that the convolution code can put in its
// list.
void __glPostConvolutionScaleBiasStage(GlContext* ctx, PixelOpDesc* d, const void* in, void* out) {
    ScaleBias<true>(ctx, d, in, out);
}

// True means that a sink ended the list and no pixels go further. A histogram sink also keeps
// minmax from being added, as it would receive nothing.
bool __glAddHistogramMinmaxStages(GlContext* ctx, PixelOpDesc* d, PixelTransferPlan*) {
    const GlImagingState& s = Imaging(ctx);
    if (Ops(ctx) & kImagingHistogram) {
        const int f = __glImagingFormatIndex(s.histogram.baseFormat);
        // Only the low byte of the flag counts. The comparison yields a bool, so it can serve as
        // index 0 or 1.
        const bool sink = (s.histogram.sink & 0xff) != 0;
        // A base format without a statistics record is skipped without an error, and the pixels
        // carry on.
        if (f >= 0 && kHistogramStages[f][0]) {
            __glImagingAddStage(d, kHistogramStages[f][sink]);
            if (sink) return true;
        }
    }
    if (Ops(ctx) & kImagingMinmax) {
        const int f = __glImagingFormatIndex(s.minmax.baseFormat);
        const bool sink = (s.minmax.sink & 0xff) != 0;
        if (f >= 0 && kMinmaxStages[f][0]) {
            __glImagingAddStage(d, kMinmaxStages[f][sink]);
            if (sink) return true;
        }
    }
    return false;
}

bool __glImagingStages(GlContext* ctx, PixelOpDesc* d, PixelTransferPlan* p) {
    // With no imaging records there is no state to read, so no stage is added and the pixels go on
    // to the destination.
    if (!ctx->pixel->imagingRecords) return false;
    __glAddColorTableStage(ctx, d, p);
    if (__glAddConvolutionStages(ctx, d, p)) __glAddPostConvolutionTableStage(ctx, d, p);
    __glAddPostColorMatrixStages(ctx, d, p);
    return __glAddHistogramMinmaxStages(ctx, d, p);
}
